// Shared by the fuzz targets: a scratch folder of the process's own and a way to
// report a broken property so that both libFuzzer and the replay stop on it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fuzz {

[[noreturn]] inline void Fail(const char* what)
{
    fprintf(stderr, "fuzz target property broken: %s\n", what);
    fflush(stderr);
    abort();
}

// A fresh folder under the temporary folder, removed when the process ends.
inline const std::string& ScratchDir()
{
    static const std::string dir = [] {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kavro-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            Fail("no scratch folder");
        static std::string removeAtExit;
        removeAtExit = pattern;
        atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return pattern;
    }();
    return dir;
}

inline void WriteBytes(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), (std::streamsize)size);
    if (!out)
        Fail("cannot write a scratch file");
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Splits the input into pieces at a separator byte, for targets that take several texts.
inline std::string TakePiece(const uint8_t*& data, size_t& size, char separator = '\n')
{
    size_t n = 0;
    while (n < size && data[n] != (uint8_t)separator)
        ++n;
    std::string piece(reinterpret_cast<const char*>(data), n);
    size_t used = n < size ? n + 1 : n;
    data += used;
    size -= used;
    return piece;
}

} // namespace fuzz

// The address sanitizer refuses single allocations beyond 512 MiB in these
// programs: no input may make a parser ask for more, and a refusal is a finding.
// Each target includes this header once, in its one source file.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options()
{
    return "max_allocation_size_mb=512";
}
