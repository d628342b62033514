/*
 * Turns the start's inputs into values: the environment's text and the command line are joined
 * into one list, the address is picked from that list, and the token is cut from the address.
 * Order matters, since the last "url=" wins.
 */
#include "LiveArgs.h"

#include "CefApp.h"
#include "ChatLink.h"
#include "TextHelpers.h"

#include <cstdio>
#include <cstdlib>

bool HasEngineTypeSwitch(int argc, const char* const* argv)
{
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    line->InitFromArgv(argc, argv);
    return line->HasSwitch(L"type");
}

std::wstring ParseChatUrl(const std::vector<std::wstring>& args)
{
    std::wstring url;
    for (std::wstring arg : args) {
        // Cleaned before the split, on a copy, so "url = a b" in quotes is read as url=ab.
        ReplaceAll(arg, L"\"", L"");
        ReplaceAll(arg, L" ", L"");
        size_t eq = arg.find(L'=');
        if (eq == std::wstring::npos) continue;
        // The key must match whole: "myurl=x" is passed over, while "url=a=b" gives "a=b".
        if (arg.compare(0, eq, L"url") == 0) url = arg.substr(eq + 1);
    }
    return url;
}

std::wstring TakeChatArgFromEnvironment()
{
    const char* value = std::getenv(KAVRO_LIVE_ARG_ENV);
    if (!value) return std::wstring();
    std::wstring text = Utf8ToWide(value);
    // Removed only after the text is copied, as getenv's pointer may not outlive the variable.
    unsetenv(KAVRO_LIVE_ARG_ENV);
    return text;
}

std::vector<std::wstring> ChatArguments(const std::wstring& fromEnvironment, const std::vector<std::wstring>& commandLine)
{
    std::vector<std::wstring> args;
    if (!fromEnvironment.empty()) args.push_back(fromEnvironment);
    args.insert(args.end(), commandLine.begin(), commandLine.end());
    return args;
}

std::wstring WebLogFileName(const std::tm& local)
{
    char name[64];
    std::snprintf(name, sizeof(name), "Weblog_%04d_%02d_%02d_%02d%02d%02d.log", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return Utf8ToWide(name);
}

std::wstring TokenOfChatUrl(const std::wstring& url)
{
    const std::wstring marker = L"token/";
    size_t at = url.find(marker);
    return at == std::wstring::npos ? std::wstring() : url.substr(at + marker.size());
}
