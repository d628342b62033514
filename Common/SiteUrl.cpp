// Site addresses from "site.ini", read once and kept until ReloadSiteConfig.
#include "SiteUrl.h"

#include "FileHelpers.h"
#include "TextHelpers.h"
#include "win32/FileSys.h"
#include "win32/Profile.h"
#include "win32/Shell.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace {

const char* const kDefaultHost = "http://127.0.0.1:18080";
const char* const kDefaultChatHost = "127.0.0.1";
// In the order of the SiteHost values.
const wchar_t* const kHostKeys[] = {L"web", L"rest", L"ipecho", L"anchorflow", L"scheduler",
                                    L"library", L"video", L"guess"};
const int kHostCount = sizeof(kHostKeys) / sizeof(kHostKeys[0]);

struct stSiteConfig {
    bool bLoaded = false;
    std::string strHosts[kHostCount];
    std::string strChat;
    std::string strPush;
    std::string strPull;
};

std::mutex g_lock;
stSiteConfig g_config;

std::wstring SiteIniPath()
{
    const char* fromEnvironment = getenv("KAVRO_SITE_INI");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0')
        return Utf8ToWide(fromEnvironment);
    // The one file lies beside KavroTVPlus; programs in a subfolder of the install
    // folder (the updater, the barrage tool, the browser host) read it one level up.
    std::wstring folder = GetExeFolder();
    if (!PathFileExistsW((folder + L"KavroTVPlus").c_str()) && folder.size() > 1) {
        std::wstring parent = folder.substr(0, folder.rfind(L'/', folder.size() - 2) + 1);
        if (!parent.empty() && PathFileExistsW((parent + L"KavroTVPlus").c_str())) folder = parent;
    }
    return folder + L"site.ini";
}

std::string ReadValue(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                      const char* defaultValue)
{
    wchar_t buffer[1024] = {};
    GetPrivateProfileStringW(section, key, L"", buffer, sizeof(buffer) / sizeof(buffer[0]), file.c_str());
    // An empty value names no host, so it means the default as a missing key does.
    if (buffer[0] == L'\0')
        return defaultValue;
    return WideToUtf8(std::wstring(buffer));
}

// A copy of the configuration, read from the file on first use.
stSiteConfig Config()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_config.bLoaded) {
        std::wstring file = SiteIniPath();
        for (int i = 0; i < kHostCount; ++i)
            g_config.strHosts[i] = ReadValue(file, L"Hosts", kHostKeys[i], kDefaultHost);
        g_config.strChat = ReadValue(file, L"Hosts", L"chat", kDefaultChatHost);
        g_config.strPush = ReadValue(file, L"Ingest", L"push", "");
        g_config.strPull = ReadValue(file, L"Ingest", L"pull", "");
        g_config.bLoaded = true;
    }
    return g_config;
}

bool HasScheme(const std::string& text)
{
    return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
}

bool HasScheme(const std::wstring& text)
{
    return text.rfind(L"http://", 0) == 0 || text.rfind(L"https://", 0) == 0;
}

struct stOrigin {
    std::string scheme, host, port;
};

// "scheme://host[:port]" of an absolute http(s) address; false for anything else
// (user names are refused: "http://site@elsewhere/" names elsewhere).
bool ParseOrigin(const std::string& url, stOrigin& origin)
{
    size_t colon = url.find("://");
    if (colon == std::string::npos) return false;
    origin.scheme = url.substr(0, colon);
    for (char& c : origin.scheme) c = (char)std::tolower((unsigned char)c);
    if (origin.scheme != "http" && origin.scheme != "https") return false;
    size_t start = colon + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (authority.empty() || authority.find('@') != std::string::npos) return false;
    size_t portAt = authority.rfind(':');
    if (portAt != std::string::npos && authority.find(']', portAt) == std::string::npos) {
        origin.port = authority.substr(portAt + 1);
        authority.resize(portAt);
    } else {
        origin.port.clear();
    }
    if (origin.port.empty()) origin.port = origin.scheme == "https" ? "443" : "80";
    if (origin.port.find_first_not_of("0123456789") != std::string::npos) return false;
    origin.port.erase(0, std::min(origin.port.find_first_not_of('0'), origin.port.size() - 1));
    for (char& c : authority) c = (char)std::tolower((unsigned char)c);
    origin.host = authority;
    return !origin.host.empty();
}

} // namespace

bool IsOnSiteHost(const std::string& url, std::initializer_list<SiteHost> hosts)
{
    stOrigin page;
    if (!ParseOrigin(url, page)) return false;
    for (SiteHost host : hosts) {
        stOrigin site;
        if (ParseOrigin(GetSiteHost(host), site) && site.scheme == page.scheme && site.host == page.host &&
            site.port == page.port)
            return true;
    }
    return false;
}

std::string GetSiteHost(SiteHost host)
{
    if ((int)host < 0 || (int)host >= kHostCount)
        return kDefaultHost;
    return MakeHttpUrl(Config().strHosts[host]);
}

std::string GetChatHost()
{
    return Config().strChat;
}

std::vector<std::string> GetIngestPrefix(const std::string& key)
{
    stSiteConfig config = Config();
    std::string list = key == "push" ? config.strPush : key == "pull" ? config.strPull : std::string();
    std::vector<std::string> pieces, prefixes;
    SplitString(list, ",", pieces);
    for (const std::string& piece : pieces) {
        size_t first = piece.find_first_not_of(" \t");
        if (first != std::string::npos)
            prefixes.push_back(piece.substr(first, piece.find_last_not_of(" \t") - first + 1));
    }
    return prefixes;
}

void ReloadSiteConfig()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_config = stSiteConfig();
}

std::string MakeHttpUrl(const std::string& hostAndPath)
{
    if (HasScheme(hostAndPath))
        return hostAndPath;
    return "http://" + hostAndPath;
}

std::wstring MakeHttpUrlW(const std::wstring& hostAndPath)
{
    if (HasScheme(hostAndPath))
        return hostAndPath;
    return L"http://" + hostAndPath;
}

std::string MakeHostUrl(SiteHost host, const std::string& path)
{
    return GetSiteHost(host) + path;
}

std::string MakeSiteUrl(const std::string& path)
{
    return MakeHostUrl(HOST_WEB, path);
}

std::wstring MakeSiteUrlW(const std::wstring& path)
{
    return Utf8ToWide(GetSiteHost(HOST_WEB)) + path;
}

std::string MakeRoomEventAddress(const std::string& socketUrl)
{
    std::string host = socketUrl;
    const std::string scheme = "http://";
    if (host.compare(0, scheme.size(), scheme) == 0) host.erase(0, scheme.size());
    while (!host.empty() && host.back() == '/') host.pop_back();
    if (host.empty()) return std::string();
    // The site's own servers take the default port; a given port (the simulator's) is kept.
    if (host.find(':') == std::string::npos) host += ":" + std::to_string(kRoomEventPort);
    return scheme + host;
}

int RoomEventPort(const std::string& address)
{
    std::string rest = address;
    size_t scheme = rest.find("://");
    if (scheme != std::string::npos) rest.erase(0, scheme + 3);
    size_t colon = rest.find(':');
    if (rest.empty() || colon == 0) return 0;
    if (colon == std::string::npos) return kRoomEventPort;
    std::string digits = rest.substr(colon + 1);
    while (!digits.empty() && (digits.back() == '/')) digits.pop_back();
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return 0;
    int port = std::stoi(digits);
    return port > 0 && port < 65536 ? port : 0;
}

std::string MakeRestUrl(const std::string& path)
{
    return MakeHostUrl(HOST_REST, path);
}

void OpenSitePage(const std::wstring& path)
{
    ShellExecuteW(nullptr, L"open", MakeSiteUrlW(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
