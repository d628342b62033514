// The entry of KavroTVPlus: one copy per user, the splash with its checks, the
// login, and the hand-over of the login data. Its exit code is always 0.
#include "AppStartup.h"
#include "Log.h"
#include "SingleInstance.h"
#include "TextHelpers.h"
#include "UIlib.h"
#include "WndLogin.h"
#include "WndSplash.h"
#include "browser/CefApp.h"
#include "win32/Time.h"

#include <curl/curl.h>

#include <string>
#include <vector>

using namespace DuiLib;

namespace {

void LogSay(const wchar_t* format, const wchar_t* text = L"")
{
    LogAt(__FILEW__, __LINE__)(LOG_SAY, format, text);
}

// Splash and update check; true when the program goes on to the login.
bool RunSplash(bool checkUpdate)
{
    // The splash deletes itself once its window is gone.
    auto* splash = new CWndSplash(L"WndSplash.xml", L"skin", nullptr, checkUpdate);
    if (!splash->CreateWnd(nullptr, L"星澜启动界面", 0x00040000, 0x00000100)) {
        delete splash;
        return true;
    }
    splash->CenterWindow();
    return splash->ShowModal() == 2;
}

bool RunLogin(bool offlineAllowed, stLoginHandOver& data)
{
    auto* login = new CLoginWnd(L"WndLoginMany.xml", L"skin");
    login->SetOfflineAllowed(offlineAllowed);
    bool loggedIn = false;
    if (login->Create(nullptr, L"星澜登录", 0x00040000, 0x00000100)) {
        login->CenterWindow();
        loggedIn = login->ShowModal() == 1;
    }
    if (loggedIn) {
        data.strPushUrl = login->GetPushUrl();
        data.strStreamKey = login->GetStreamKey();
        data.strRoomUrl = login->GetRoomUrl();
        data.strToken = login->GetToken();
        data.strHeadImagePath = login->GetHeadImagePath();
        data.strUserName = login->GetUserName();
        data.strAccount = login->GetAccount();
        data.strRoomNum = login->GetRoomNum();
        data.strSocketUrl = login->GetSocketUrl();
        data.bOfficialAccount = login->IsOfficialAccount();
        data.bHoster = login->IsHoster();
        data.bOfflineLogin = login->IsOfflineLogin();
    }
    delete login;
    return loggedIn;
}

} // namespace

int WinMain(HINSTANCE instance, const std::vector<std::wstring>& args)
{
    LogSay(L"\n\n%ls\r\nApp Start \r\n", std::wstring(80, L'*').c_str());

    CSingleInstance guard;
    if (guard.Acquire() != CSingleInstance::INSTANCE_FIRST) return 0;

    // The account pages' browser engine makes the application object, so it starts
    // before the window toolkit; its profile stays in memory.
    static char name[] = "KavroTVPlus";
    static char* engineArgv[] = {name, nullptr};
    CefSettings settings;
    settings.locale = L"zh-cn";
    CefInitialize(CefMainArgs{1, engineArgv}, settings, nullptr);
    CPaintManagerUI::SetInstance(instance);
    CPaintManagerUI::SetResourceZip(L"skin.zip");
    // Requests that later starts queued meanwhile are answered from here on.
    guard.StartAnswering();

    bool remoteMode = ReadRemoteMode();
    stStartupSwitches switches = ParseStartupSwitches(args);
    bool checkUpdate = !switches.bNoNeedUpdate;
    if (checkUpdate && ReadUpdateDeferred()) checkUpdate = false;
    if (remoteMode) checkUpdate = false;
    curl_global_init(CURL_GLOBAL_ALL);

    if (!RunSplash(checkUpdate)) {
        MarkUpdateHandedOver();
        guard.Release();
        curl_global_cleanup();
        CefShutdown();
        return 0;
    }

    stLoginHandOver data;
    if (!RunLogin(switches.bOfflineAllowed, data)) {
        guard.Release();
        curl_global_cleanup();
        CefShutdown();
        return 0;
    }
    // The main window takes the login data from here; until it exists the run ends
    // once they are handed over.
    LogSay(L"%ls\r\n", DescribeLoginHandOver(data).c_str());

    guard.Release();
    curl_global_cleanup();
    CefShutdown();
    LogSay(L"All Exit :%ls\r\n", std::to_wstring(GetTickCount()).c_str());
    return 0;
}

int main(int argc, char** argv)
{
    InstallDailyLog();
    std::vector<std::wstring> args;
    for (int i = 0; i < argc; ++i) args.push_back(AnsiToWide(argv[i], -1).c_str());
    return WinMain(nullptr, args);
}
