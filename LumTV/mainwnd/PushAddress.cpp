/*
 * Rewrites stream URLs so that they lead to an address a scheduler picked, with the original host
 * kept as the first path segment. The push and pull entry points both test the URL against their
 * own ingest prefixes, then ask the scheduler, whose reply must pass a strict IPv4 check before it
 * is inserted. Nothing is kept between calls. The push side returns a new string, while the pull
 * side edits its argument and logs each refusal.
 */
#include "PushAddress.h"

#include "SiteUrl.h"
#include "TextHelpers.h"
#include "WndLogin.h"
#include "win32/LogSink.h"

#include <cwctype>

namespace {

const std::wstring kRtmp = L"rtmp://";

#define PUSHLOG(level, ...) LogAt(__FILEW__, __LINE__)(level, __VA_ARGS__)

// A scheme of two or more characters before a ':', as a URL begins.
bool HasUrlScheme(const std::wstring& url)
{
    size_t colon = url.find(L':');
    // A colon at index 1 is refused, so a drive path such as C:\clip does not pass for a URL; in
    // "rtmp:" the colon is at 4.
    if (colon == std::wstring::npos || colon < 2 || !std::iswalpha(url[0]))
        return false;
    for (size_t i = 1; i < colon; ++i)
        if (!std::iswalnum(url[i]) && url[i] != L'+' && url[i] != L'-' && url[i] != L'.')
            return false;
    return true;
}

// Digits only, at least one, at most maxDigits; the value in *value.
bool ReadNumber(const std::wstring& text, size_t& pos, size_t maxDigits, long* value)
{
    size_t start = pos;
    *value = 0;
    while (pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9' && pos - start < maxDigits)
        *value = *value * 10 + (text[pos++] - L'0');
    // A digit still waiting means the number is longer than maxDigits: "1234" with a limit of 3
    // stops at the 4 and fails instead of being read as 123.
    return pos > start && (pos == text.size() || text[pos] < L'0' || text[pos] > L'9');
}

} // namespace

bool ContainsIngestPrefix(const std::wstring& url, const std::vector<std::string>& prefixes)
{
    for (const std::string& prefix : prefixes)
        if (!prefix.empty() && url.find(Utf8ToWide(prefix)) != std::wstring::npos)
            return true;
    return false;
}

bool IsUsableSuggestion(const std::wstring& address)
{
    size_t pos = 0;
    long value = 0;
    for (int part = 0; part < 4; ++part) {
        // The test itself steps over the dot, so ReadNumber starts on the first digit of the next
        // part.
        if (part > 0 && (pos >= address.size() || address[pos++] != L'.'))
            return false;
        if (!ReadNumber(address, pos, 3, &value) || value > 255)
            return false;
    }
    if (pos == address.size())
        return true;
    if (address[pos++] != L':')
        return false;
    return ReadNumber(address, pos, 5, &value) && pos == address.size() && value >= 1 && value <= 65535;
}

std::wstring AskScheduler(const char* path)
{
    std::wstring address = Utf8ToWide(GetSuggestedIp(MakeHostUrl(HOST_SCHEDULER, path)));
    return IsUsableSuggestion(address) ? address : std::wstring();
}

std::wstring InsertSuggestedAddress(const std::wstring& url, const std::wstring& address)
{
    size_t slashes = url.find(L"//");
    if (slashes == std::wstring::npos || address.empty())
        return url;
    size_t at = slashes + 2;
    return url.substr(0, at) + address + L"/" + url.substr(at);
}

std::wstring MakeBestPushUrl(const std::wstring& url)
{
    // Only an address that the rewrite would change is worth a scheduler request.
    if (!ContainsIngestPrefix(url, GetIngestPrefix("push")) || url.find(L"//") == std::wstring::npos)
        return url;
    return InsertSuggestedAddress(url, AskScheduler("/varnelpush"));
}

bool MakeBestStreamUrl(std::wstring& url)
{
    if (url.empty() || !HasUrlScheme(url) || !ContainsIngestPrefix(url, GetIngestPrefix("pull"))) {
        PUSHLOG(LOG_ERROR, L"FunGetBestStreamUrl The stream \" %ls \" is  empty or an invalid url ", url.c_str());
        return false;
    }
    if (url.compare(0, kRtmp.size(), kRtmp) != 0) {
        PUSHLOG(LOG_ERROR, L"FunGetBestStreamUrl The stream \" %ls \" is not \" %ls \" protocol ", url.c_str(), L"rtmp");
        return false;
    }
    ReplaceAll(url, L"\\", L"/");
    // The search starts behind the scheme's own slashes, so first marks the end of the host.
    // Backslashes had to be turned before this, or the host would run on past them.
    size_t first = url.find(L'/', kRtmp.size());
    if (first == std::wstring::npos) {
        PUSHLOG(LOG_ERROR, L"FunGetBestStreamUrl The stream \" %ls \" is  an invalid stream ", url.c_str());
        return false;
    }
    // A host that is an address already needs no suggestion.
    if (IsIpv4Literal(url.substr(kRtmp.size(), first - kRtmp.size())))
        return true;
    if (url.find(L'/', first + 1) == std::wstring::npos) {
        PUSHLOG(LOG_ERROR, L"FunGetBestStreamUrl The stream \" %ls \" is  an invalid stream ", url.c_str());
        return false;
    }
    std::wstring address = AskScheduler("/varnelget");
    if (address.empty()) {
        PUSHLOG(LOG_ERROR, L"FunGetBestStreamUrl The best ip of pulling stream \" %ls \" is empty", url.c_str());
        // Having no suggestion is logged but still succeeds: url keeps its own host.
        return true;
    }
    ReplaceAll(url, kRtmp, kRtmp + address + L"/");
    PUSHLOG(LOG_SAY, L"FunGetBestStreamUrl : %ls", url.c_str());
    return true;
}
