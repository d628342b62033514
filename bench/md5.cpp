// File digest speed: FileMd5Hex against md5sum on the same 1 GiB file.
//
//   bench_md5 [folder]      the file is made in a fresh folder under /tmp, or in folder
//
// The page cache cannot be dropped without root, so each side runs twice and the
// second (warm) run is timed: both then read from memory and the digest speed counts.
#include "BenchSupport.h"
#include "FileHelpers.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const uint64_t kFileBytes = 1ull << 30;

bool WriteTestFile(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    // Varied content, so no layer can shortcut runs of equal bytes.
    std::vector<uint64_t> block((1 << 20) / sizeof(uint64_t));
    uint64_t state = 0x9E3779B97F4A7C15ull;
    bool ok = true;
    for (uint64_t written = 0; ok && written < kFileBytes; written += block.size() * sizeof(uint64_t)) {
        for (uint64_t& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        ok = fwrite(block.data(), sizeof(uint64_t), block.size(), file) == block.size();
    }
    return fclose(file) == 0 && ok;
}

std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string Md5sum(const std::string& path)
{
    std::string out;
    FILE* pipe = popen(("md5sum " + ShellQuote(path)).c_str(), "r");
    if (!pipe)
        return out;
    char buffer[256];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, count);
    if (pclose(pipe) != 0)
        return "";
    return out.substr(0, out.find(' '));
}

std::string OurMd5(const std::string& path)
{
    std::wstring digest = FileMd5Hex(std::wstring(path.begin(), path.end()));
    return std::string(digest.begin(), digest.end());
}

} // namespace

int main(int argc, char** argv)
{
    bool ownFolder = false;
    std::string folder = BenchFolder(argc, argv, "md5", &ownFolder);
    if (folder.empty()) return 1;
    // Only ASCII folders: the wide path is made byte by byte.
    std::string path = folder + "/bench_md5_" + std::to_string(getpid()) + ".bin";
    if (!WriteTestFile(path)) {
        fprintf(stderr, "bench_md5: cannot write %s\n", path.c_str());
        return 1;
    }

    std::string ours, reference;
    double ourSeconds = WarmSeconds([&] { return OurMd5(path); }, &ours);
    double referenceSeconds = WarmSeconds([&] { return Md5sum(path); }, &reference);
    unlink(path.c_str());
    if (ownFolder)
        rmdir(folder.c_str());

    double megabytes = (double)kFileBytes / 1e6;
    double ourSpeed = megabytes / ourSeconds;
    double referenceSpeed = megabytes / referenceSeconds;
    printf("bench_md5: MD5 of a 1 GiB file; each side ran twice, the second (warm cache) run timed\n");
    printf("  FileMd5Hex: %8.1f MB/s  %s\n", ourSpeed, ours.c_str());
    printf("  md5sum:     %8.1f MB/s  %s\n", referenceSpeed, reference.c_str());
    if (ours.empty() || ours != reference) {
        printf("  digests differ: FileMd5Hex is wrong or failed\n");
        return 1;
    }
    printf("ratio: %.2f (target >= 0.9)\n", ourSpeed / referenceSpeed);
    return 0;
}
