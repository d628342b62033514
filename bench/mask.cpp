// Secret masking speed: MaskSecrets over a 4 MiB failed login reply (the login's
// reply cap) against memcpy of the same bytes in the same run, and the time per
// byte at 1 MiB against 4 MiB, which stays about the same when masking is linear.
//
//   bench_mask
//
// The reply is the worst the masking meets: secret fields back to back, so every
// few bytes start a mask, with the typed password quoted between them.
#include "TextHelpers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const size_t kMiB = 1024 * 1024;
const int kRounds = 5;

std::string HostileReply(size_t bytes)
{
    const std::string piece = "key=v&password=Pa55word&\"token\":\"abc\",Pa55word ";
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes)
        text += piece;
    text.resize(bytes);
    return text;
}

template <typename F>
double BestSeconds(F&& run)
{
    double best = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

double MaskSeconds(const std::string& text, size_t& outSize)
{
    return BestSeconds([&] { outSize = MaskSecrets(text).size(); });
}

double WideMaskSeconds(const std::wstring& text, size_t& outSize)
{
    return BestSeconds([&] { outSize = MaskSecrets(text).size(); });
}

double CopySeconds(const std::string& text)
{
    std::vector<char> target(text.size());
    volatile char sink = 0;
    // A copy is far quicker than the clock's resolution is coarse: time many.
    const int copies = 100;
    double seconds = BestSeconds([&] {
        for (int i = 0; i < copies; ++i) {
            std::memcpy(target.data(), text.data(), text.size());
            sink = sink + target[(size_t)i % target.size()];
        }
    });
    return seconds / copies;
}

} // namespace

int main()
{
    AddSecretValue(L"Pa55word");
    std::string small = HostileReply(kMiB);
    std::string large = HostileReply(4 * kMiB);
    size_t smallOut = 0, largeOut = 0, wideOut = 0;
    double smallSeconds = MaskSeconds(small, smallOut);
    double largeSeconds = MaskSeconds(large, largeOut);
    double copySeconds = CopySeconds(large);
    std::wstring wide(large.begin(), large.end());
    double wideSeconds = WideMaskSeconds(wide, wideOut);
    double cutSeconds = BestSeconds([&] { wideOut = MaskSecretsAndCut(wide, 1001).size(); });

    printf("bench_mask: secret masking of a hostile reply, best of %d runs\n", kRounds);
    printf("  MaskSecrets 1 MiB:         %8.2f ms  (%zu bytes out)\n", smallSeconds * 1e3, smallOut);
    printf("  MaskSecrets 4 MiB:         %8.2f ms  (%zu bytes out)\n", largeSeconds * 1e3, largeOut);
    printf("  MaskSecrets 4 MiB wide:    %8.2f ms\n", wideSeconds * 1e3);
    printf("  cut to 1001 of 4 MiB wide: %8.3f ms\n", cutSeconds * 1e3);
    printf("  memcpy 4 MiB:              %8.3f ms\n", copySeconds * 1e3);
    printf("linearity: 4 MiB / 1 MiB time per byte = %.2f (target within 0.2 .. 5)\n",
           (largeSeconds / 4) / smallSeconds);
    printf("ratio: masking 4 MiB takes %.0f times a memcpy of it\n", largeSeconds / copySeconds);
    return 0;
}
