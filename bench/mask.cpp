// Secret masking speed: MaskSecrets over a 4 MiB failed login reply (the login's
// reply cap) against memcpy of the same bytes in the same run, and the time per
// byte at 1 MiB against 4 MiB, which stays about the same when masking is linear.
// Then a web page's text as a log line takes it (PageTextForLog, which searches at
// most 16 K characters of a line): plain console text against texts built to make
// a scan go back over what it has read, each at 4 K and 16 K characters; the time
// per character stays about the same when the scan is one pass.
//
//   bench_mask
//
// The reply is the worst the masking meets: secret fields back to back, so every
// few bytes start a mask, with the typed password quoted between them.
#include "TextHelpers.h"
#ifdef KAVRO_BENCH_PAGE_LOG
#include "guard/PageLog.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const size_t kMiB = 1024 * 1024;
const int kRounds = 5;

std::string Repeated(const std::string& piece, size_t bytes)
{
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes)
        text += piece;
    text.resize(bytes);
    return text;
}

std::string HostileReply(size_t bytes)
{
    return Repeated("key=v&password=Pa55word&\"token\":\"abc\",Pa55word ", bytes);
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

#ifdef KAVRO_BENCH_PAGE_LOG
double PageLineSeconds(const std::string& piece, size_t chars)
{
    QString text = QString::fromStdString(Repeated(piece, chars));
    volatile int sink = 0;
    return BestSeconds([&] { sink = sink + PageTextForLog(text, 200).size(); });
}

// Page texts: a console line of plain words and one address, then the inputs that
// each made a step of the page rule read the rest of the text again.
void PageLines()
{
    const struct {
        const char* what;
        const char* piece;
    } texts[] = {
        {"plain console text", "Uncaught TypeError: x is undefined at https://h.example/app.js:12 (room 10001) "},
        {"\"basic/\" repeated", "basic/"},
        {"\"bearer \" repeated", "bearer "},
        {"\"//:x \" repeated", "//:x "},
        {"\"http://a:b \" repeated", "http://a:b "},
        {"\"a=\" repeated", "a="},
        {"\"token=\\\"\" repeated", "token=\""},
        {"one name of letters, then =", "x"},
    };
    printf("bench_mask: a page's text as a log line, best of %d runs\n", kRounds);
    printf("  %-30s %10s %10s %10s  %s\n", "text", "4 K ms", "16 K ms", "16K/4K", "(time per character, 1 when linear)");
    for (const auto& t : texts) {
        std::string piece = t.piece;
        double small = 0, large = 0;
        if (piece == "x") {
            small = PageLineSeconds(std::string(4096 - 1, 'x') + "=", 4096);
            large = PageLineSeconds(std::string(16384 - 1, 'x') + "=", 16384);
        } else {
            small = PageLineSeconds(piece, 4096);
            large = PageLineSeconds(piece, 16384);
        }
        printf("  %-30s %10.3f %10.3f %10.2f\n", t.what, small * 1e3, large * 1e3, (large / 4) / small);
    }
}
#endif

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
#ifdef KAVRO_BENCH_PAGE_LOG
    PageLines();
#endif
    return 0;
}
