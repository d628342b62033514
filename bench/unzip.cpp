// Pack extraction speed: CZipExtract against `unzip -q -o` on the same 200 MB pack
// of 2000 files.
//
//   bench_unzip [folder]    the pack is made in a fresh folder under /tmp, or in folder
//
// Each side extracts twice into fresh folders and the second (warm cache) run is
// timed; the results are compared file by file.
#include "ZipExtract.h"
#include "win32/FileSys.h"

#include <minizip/zip.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const int kFiles = 2000;
const size_t kFileBytes = 100 * 1024;

// Pictures and frames compress a little: six bits of noise in every byte.
void FillFile(std::vector<unsigned char>& bytes, uint64_t& state)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes[i] = (unsigned char)(0x40 + (state & 0x3F));
    }
}

bool WritePack(const std::string& path)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    std::vector<unsigned char> bytes(kFileBytes);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    bool ok = true;
    for (int i = 0; ok && i < kFiles; ++i) {
        char name[64];
        snprintf(name, sizeof name, "frames/%02d/%04d.png", i / 100, i);
        FillFile(bytes, state);
        zip_fileinfo info = {};
        ok = zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, bytes.data(), (unsigned)bytes.size()) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

bool RunUnzip(const std::string& pack, const std::string& folder)
{
    std::vector<std::string> words = {"unzip", "-q", "-o", pack, "-d", folder};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "unzip", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RunOurs(const std::string& pack, const std::string& folder)
{
    return CZipExtract::ExtractFile(PathFromNarrow(pack), PathFromNarrow(folder)) == ZIP_OK;
}

// Runs twice into fresh folders and returns the seconds of the second run, or -1.
template <typename Fn>
double WarmSeconds(Fn run, const std::string& folder)
{
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (!run(folder))
        return -1;
    fs::remove_all(folder, ignored);
    sync();
    auto start = std::chrono::steady_clock::now();
    if (!run(folder))
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool SameTrees(const fs::path& a, const fs::path& b)
{
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(a)) {
        if (!entry.is_regular_file())
            continue;
        fs::path other = b / fs::relative(entry.path(), a);
        std::ifstream left(entry.path(), std::ios::binary), right(other, std::ios::binary);
        std::string x((std::istreambuf_iterator<char>(left)), std::istreambuf_iterator<char>());
        std::string y((std::istreambuf_iterator<char>(right)), std::istreambuf_iterator<char>());
        if (!right || x != y)
            return false;
        ++files;
    }
    return files == kFiles;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string folder;
    bool ownFolder = argc < 2;
    if (ownFolder) {
        char pattern[] = "/tmp/bench-unzip-XXXXXX";
        if (!mkdtemp(pattern)) {
            perror("bench_unzip: mkdtemp");
            return 1;
        }
        folder = pattern;
    } else {
        folder = argv[1];
    }
    std::string pack = folder + "/pack_" + std::to_string(getpid()) + ".zip";
    std::string ourFolder = folder + "/ours_" + std::to_string(getpid());
    std::string unzipFolder = folder + "/unzip_" + std::to_string(getpid());
    if (!WritePack(pack)) {
        fprintf(stderr, "bench_unzip: cannot write %s\n", pack.c_str());
        return 1;
    }

    double ourSeconds = WarmSeconds([&](const std::string& to) { return RunOurs(pack, to); }, ourFolder);
    double unzipSeconds = WarmSeconds([&](const std::string& to) { return RunUnzip(pack, to); }, unzipFolder);
    bool same = ourSeconds > 0 && unzipSeconds > 0 && SameTrees(unzipFolder, ourFolder);
    uintmax_t packBytes = fs::file_size(pack);

    std::error_code ignored;
    fs::remove_all(ourFolder, ignored);
    fs::remove_all(unzipFolder, ignored);
    fs::remove(pack, ignored);
    if (ownFolder)
        fs::remove(folder, ignored);

    double megabytes = (double)kFiles * kFileBytes / 1e6;
    printf("bench_unzip: %d files, %.0f MB unpacked from a %.0f MB pack; each side ran twice into fresh "
           "folders, the second (warm cache) run timed\n",
           kFiles, megabytes, (double)packBytes / 1e6);
    if (ourSeconds < 0 || unzipSeconds < 0) {
        printf("  %s failed\n", ourSeconds < 0 ? "CZipExtract" : "unzip");
        return 1;
    }
    printf("  CZipExtract: %8.1f MB/s  (%.3f s)\n", megabytes / ourSeconds, ourSeconds);
    printf("  unzip -q -o: %8.1f MB/s  (%.3f s)\n", megabytes / unzipSeconds, unzipSeconds);
    if (!same) {
        printf("  the unpacked files differ\n");
        return 1;
    }
    printf("ratio: %.2f (target >= 0.8)\n", unzipSeconds / ourSeconds);
    return 0;
}
