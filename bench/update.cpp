// The updater's check of an install against its manifest (every file's digest,
// nothing needed) against "md5sum -c" of the same list, on 500 files of about
// 200 MB in all (4 KB to 800 KB each, varied bytes).
//
//   bench_update [folder]      the files are made in a fresh folder under /tmp, or in folder
//
// Each side runs twice and the second (warm cache) run is timed.
#include "BenchSupport.h"
#include "FileHelpers.h"
#include "TextHelpers.h"
#include "UpdateJob.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const int kFiles = 500;

bool WriteFile(const std::string& path, const std::vector<char>& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

int main(int argc, char** argv)
{
    bool ownFolder = false;
    std::string folder = BenchFolder(argc, argv, "update", &ownFolder);
    if (folder.empty()) return 1;
    std::string install = folder + "/install/";
    std::filesystem::create_directories(install + "lib");
    // Sizes spread over 4 KB .. 800 KB; the bytes vary from file to file.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::string manifest = "{\"status\":200,\"data\":{\"version\":\"2.2.1.2\",\"files\":[";
    std::string sums;
    uint64_t total = 0;
    for (int i = 0; i < kFiles; ++i) {
        size_t size = 4096 + (size_t)(next() % (800 * 1024 - 4096));
        std::vector<char> bytes(size);
        for (size_t j = 0; j < size; j += 8) {
            uint64_t word = next();
            for (size_t k = 0; k < 8 && j + k < size; ++k) bytes[j + k] = (char)(word >> (8 * k));
        }
        std::string name = "lib/file" + std::to_string(i) + ".bin";
        if (!WriteFile(install + name, bytes)) {
            fprintf(stderr, "bench_update: cannot write %s\n", name.c_str());
            return 1;
        }
        std::string key = WideToUtf8(FileMd5Hex(Utf8ToWide(install + name)));
        manifest += std::string(i ? "," : "") + "{\"fname\":\"/" + name + "\",\"fkey\":\"" + key + "\"}";
        sums += key + "  " + name + "\n";
        total += size;
    }
    manifest += "]}}";
    std::string sumsPath = folder + "/sums.md5";
    if (!WriteFile(sumsPath, std::vector<char>(sums.begin(), sums.end()))) return 1;

    bool oursOk = false, referenceOk = false;
    double ours = WarmSeconds([&] {
        std::vector<stUpdateFile> list;
        std::string version;
        int needed = -1;
        return GetUpdateFileName(manifest, Utf8ToWide(install), list, version, needed) && needed == 0 &&
               list.size() == (size_t)kFiles;
    }, &oursOk);
    double reference = WarmSeconds([&] {
        std::string command = "cd " + ShellQuote(install) + " && md5sum -c --quiet " + ShellQuote(sumsPath) + " >/dev/null";
        return std::system(command.c_str()) == 0;
    }, &referenceOk);
    std::filesystem::remove_all(ownFolder ? folder : folder + "/install");
    if (!ownFolder) std::filesystem::remove(sumsPath);

    printf("bench_update: the updater's check of %d files (%.0f MB) against md5sum -c; warm run timed\n", kFiles,
           (double)total / 1e6);
    printf("  updater check: %7.3f s%s\n", ours, oursOk ? "" : "  (WRONG: a file was found needed)");
    printf("  md5sum -c:     %7.3f s%s\n", reference, referenceOk ? "" : "  (FAILED)");
    if (!oursOk || !referenceOk) return 1;
    printf("cores: %u\n", std::thread::hardware_concurrency());
    printf("ratio: %.2f (md5sum's time over ours; target >= 0.9, >= 2 with four or more cores)\n", reference / ours);
    return 0;
}
