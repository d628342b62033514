// A decoration pack fetched, stored and unpacked: the main window's zip downloader
// against curl writing the zip and unzip unpacking it, on the same 200 MB pack of
// 2000 files served from memory by a loopback HTTP server.
//
//   bench_packdownload [folder]    work in a fresh folder under /tmp, or in folder
//
// After a warm-up run of each, the two sides take turns for five timed runs and
// the medians are compared (a shared machine makes single runs noisy); both results
// are compared file by file. Printed: our time over theirs (target at most 1.0).
#include "BenchSupport.h"
#include "DownloadZipThread.h"
#include "FileHelpers.h"
#include "Log.h"
#include "TextHelpers.h"

#include <httplib.h>
#include <minizip/zip.h>

#include <condition_variable>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const int kFiles = 2000;
const size_t kFileBytes = 100 * 1024;

// Pictures and frames hardly compress: six bits of noise in every byte, stored.
std::string MakePack(const std::string& path)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return "";
    std::vector<unsigned char> bytes(kFileBytes);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    bool ok = true;
    for (int i = 0; ok && i < kFiles; ++i) {
        for (unsigned char& b : bytes) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            b = (unsigned char)(0x40 + (state & 0x3F));
        }
        char name[64];
        snprintf(name, sizeof name, "frames/%02d/%04d.png", i / 100, i);
        zip_fileinfo info = {};
        ok = zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, bytes.data(), (unsigned)bytes.size()) == ZIP_OK && zipCloseFileInZip(zip) == ZIP_OK;
    }
    if (zipClose(zip, nullptr) != ZIP_OK || !ok) return "";
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Spawn(std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The completion of the one task of a run.
std::mutex g_lock;
std::condition_variable g_done;
int g_result = -1;
void OnDone(stDownloadTask*, bool ok)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_result = ok ? 1 : 0;
    g_done.notify_all();
}

bool RunOurs(DownloadZipThread& downloader, const stDownloadTask& task)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_result = -1;
    }
    downloader.AddTask(&task);
    std::unique_lock<std::mutex> lock(g_lock);
    g_done.wait(lock, [] { return g_result >= 0; });
    return g_result == 1;
}

template <typename Fn>
double Seconds(Fn run, bool* ok)
{
    auto start = std::chrono::steady_clock::now();
    *ok = run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool SameTrees(const fs::path& a, const fs::path& b)
{
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(a)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream left(entry.path(), std::ios::binary), right(b / fs::relative(entry.path(), a), std::ios::binary);
        std::string x((std::istreambuf_iterator<char>(left)), std::istreambuf_iterator<char>());
        std::string y((std::istreambuf_iterator<char>(right)), std::istreambuf_iterator<char>());
        if (!right || x != y) return false;
        ++files;
    }
    return files == kFiles;
}

}  // namespace

int main(int argc, char** argv)
{
    bool own = false;
    std::string folder = BenchFolder(argc, argv, "packdownload", &own);
    if (folder.empty()) return 1;
    // The downloader replaces folders only inside the data folder.
    setenv("KAVRO_APPDATA", folder.c_str(), 1);
    InstallDailyLog();   // a failure says why in the folder's log
    std::string packs = folder + "/TALVERN/download/pictures/backanimator";
    fs::create_directories(packs);
    std::string source = folder + "/source.zip";
    std::string pack = MakePack(source);
    if (pack.empty()) {
        fprintf(stderr, "bench_packdownload: cannot make the pack\n");
        return 1;
    }

    httplib::Server server;
    server.Get("/pack.zip", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(pack.size(), "application/zip",
                                      [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                          return sink.write(pack.data() + offset, std::min<size_t>(length, 1 << 20));
                                      });
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/pack.zip";

    DownloadZipThread downloader;
    stDownloadTask task;
    task.strUrl = url;
    task.strName = L"1_bench";
    task.strFolder = Utf8ToWide(packs + "/1_bench");
    task.strCheckCode = FileMd5Hex(Utf8ToWide(source));
    task.pDone = OnDone;
    std::string zip = folder + "/theirs.zip", unpacked = folder + "/theirs";
    auto runOurs = [&] { return RunOurs(downloader, task); };
    auto runTheirs = [&] {
        return Spawn({"curl", "-s", "-f", "-o", zip, url}) && Spawn({"unzip", "-q", "-o", zip, "-d", unpacked});
    };
    bool ours = runOurs(), theirs = runTheirs();
    std::vector<double> ourRuns, theirRuns;
    for (int i = 0; i < 5 && ours && theirs; ++i) {
        ourRuns.push_back(Seconds(runOurs, &ours));
        theirRuns.push_back(Seconds(runTheirs, &theirs));
    }
    double ourSeconds = Median(ourRuns), theirSeconds = Median(theirRuns);
    bool same = ours && theirs && SameTrees(unpacked, packs + "/1_bench") &&
                FileMd5Hex(Utf8ToWide(packs + "/1_bench.zip")) == task.strCheckCode;

    server.stop();
    serving.join();
    std::error_code ignored;
    if (own) fs::remove_all(folder, ignored);

    printf("bench_packdownload: a %.0f MB pack of %d files over loopback, fetched, stored and unpacked; median "
           "of five runs of each side\n",
           (double)pack.size() / 1e6, kFiles);
    if (!ours || !theirs) {
        printf("  %s failed\n", !ours ? "DownloadZipThread" : "curl + unzip");
        return 1;
    }
    printf("  DownloadZipThread: %8.1f MB/s  (%.3f s)\n", pack.size() / 1e6 / ourSeconds, ourSeconds);
    printf("  curl + unzip:      %8.1f MB/s  (%.3f s)\n", pack.size() / 1e6 / theirSeconds, theirSeconds);
    if (!same) {
        printf("  the results differ\n");
        return 1;
    }
    printf("ratio: %.2f (ours / theirs, target <= 1.0)\n", ourSeconds / theirSeconds);
    return 0;
}
