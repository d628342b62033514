// Shared by the benchmarks that time a job against a reference tool on files of
// their own.
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

// Runs twice and returns the seconds of the second, warm run; its result is kept.
template <typename Fn, typename TResult>
double WarmSeconds(Fn run, TResult* result)
{
    *result = run();
    auto start = std::chrono::steady_clock::now();
    *result = run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The folder given as the first argument, or a fresh one under /tmp (own is then
// true: the benchmark removes it). Empty when none could be made.
inline std::string BenchFolder(int argc, char** argv, const char* name, bool* own)
{
    *own = argc < 2;
    if (!*own) return argv[1];
    std::string pattern = std::string("/tmp/bench-") + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        perror(name);
        return "";
    }
    return pattern;
}
