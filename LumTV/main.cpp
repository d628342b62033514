// The entry of KavroTVPlus: one copy per user, the splash with its checks, the
// login, and the hand-over of the login data. Its exit code is always 0.
#include "AppStartup.h"
#include "Log.h"
#include "LumTVWnd.h"
#include "SingleInstance.h"
#include "TextHelpers.h"
#include "UIlib.h"
#include "UploadLog.h"
#include "WndLogin.h"
#include "WndSplash.h"
#include "browser/CefApp.h"
#include "win32/Kernel.h"
#include "win32/Process.h"
#include "win32/Session.h"
#include "win32/Time.h"

#include <curl/curl.h>

#include <cstdlib>
#include <unistd.h>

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
    if (!splash->CreateWnd(nullptr, L"星澜启动界面", 0x00040000, 0x00000100)) return true;   // gone with it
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

// Generous: every worker's transfer stops at its flag; only a stuck one takes this long.
const DWORD kThreadsEndWaitMs = 10000;

// Workers left by bounded waits may still use the transfer library and the log: the
// libraries go only after every thread has ended. One that does not end within the
// bound leaves the process without any teardown rather than under a running thread.
void EndWorkersThenTransfers()
{
    CUploadLog::End();
    if (!WaitForThreadsToEnd(kThreadsEndWaitMs)) {
        LogSay(L"Workers still running after %ls ms: exit without teardown\r\n",
               std::to_wstring(kThreadsEndWaitMs).c_str());
        _exit(0);
    }
    curl_global_cleanup();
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
    // A termination request or the display's loss ends the program as a close does,
    // without questions. After the loss no loop runs again: the main window has run
    // its close's steps when this finish comes, and what follows the loop, less the
    // windows and the browser engine (both on the lost display), ends the program.
    stSessionEnd sessionEnd;
    sessionEnd.finish = [&guard] {
        LogSay(L"The display is gone: the program ends after its close's steps\r\n");
        EndWorkersThenTransfers();
        guard.Release();
        LogSay(L"All Exit :%ls\r\n", std::to_wstring(GetTickCount()).c_str());
        return 0;
    };
    WatchSessionEnd(sessionEnd);
    CPaintManagerUI::SetInstance(instance);
    CPaintManagerUI::SetResourceZip(L"skin.zip");
    // Pack pictures, the host's pictures and the pictures the site names (heads,
    // decorations) pass the one door and are decoded in a decoder child.
    HandOutsidePicturesToToolkit();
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
        EndWorkersThenTransfers();
        CefShutdown();
        return 0;
    }

    stLoginHandOver data;
    if (!RunLogin(switches.bOfflineAllowed, data)) {
        guard.Release();
        EndWorkersThenTransfers();
        CefShutdown();
        return 0;
    }
    LogSay(L"%ls\r\n", DescribeLoginHandOver(data).c_str());

    g_pMainWnd = new CLumTVWnd(remoteMode);
    if (!g_pMainWnd->Create(nullptr, L"星澜助手", 0x00040000, 0x00040000)) {
        delete g_pMainWnd;
        g_pMainWnd = nullptr;
        guard.Release();
        EndWorkersThenTransfers();
        CefShutdown();
        return 0;
    }
    g_pMainWnd->SetPushStream(data.strPushUrl, data.strStreamKey);
    g_pMainWnd->SetRoomUrl(data.strRoomUrl);
    g_pMainWnd->SetHeadImagePath(data.strHeadImagePath);
    g_pMainWnd->SetToken(WideToUtf8(data.strToken));
    g_pMainWnd->SetUserName(data.strUserName);
    g_pMainWnd->SetAccount(data.strAccount);
    g_pMainWnd->SetRoomNum(data.strRoomNum);
    g_pMainWnd->SetSocketUrl(data.strSocketUrl);
    g_pMainWnd->SetOfficialAccount(data.bOfficialAccount);
    g_pMainWnd->SetIsHoster(data.bHoster);
    g_pMainWnd->SetOfflineLogin(data.bOfflineLogin);
    // The big initialisation runs on the first paint inside the loop, so it sees
    // the whole login data.
    g_pMainWnd->CenterWindow();
    ShowWindow(g_pMainWnd->GetHWND(), SW_SHOW);
    CPaintManagerUI::MessageLoop();

    auto tickLine = [](const wchar_t* format) { LogSay(format, std::to_wstring(GetTickCount()).c_str()); };
    tickLine(L"CPaintManagerUI MessageLoop Exit :%ls\r\n");
    CPaintManagerUI::Term();
    tickLine(L"CPaintManagerUI Term :%ls\r\n");
    delete g_pMainWnd;
    g_pMainWnd = nullptr;
    tickLine(L"g_pMainWnd Destroy :%ls\r\n");
    EndWorkersThenTransfers();
    tickLine(L"curl_global_cleanup :%ls\r\n");
    // No ATL module, OLE, COM or rich-edit library exists here; their lines keep
    // the order of the teardown in the log.
    tickLine(L"_Module.Term() :%ls\r\n");
    tickLine(L"OleUninitialize :%ls\r\n");
    CefShutdown();
    tickLine(L"CoUninitialize :%ls\r\n");
    tickLine(L"FreeLibrary hInstRich :%ls\r\n");
    guard.Release();
    tickLine(L"All Exit :%ls\r\n");
    return 0;
}

int main(int argc, char** argv)
{
    IgnoreBrokenPipe();
    ReturnFreedMemory();
    // X11 only, and Qt on EGL as the engine is: two GL set-ups in one process fail
    // to switch contexts. A choice the user made is kept.
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    setenv("QT_XCB_GL_INTEGRATION", "xcb_egl", 0);
    InstallDailyLog();
    std::vector<std::wstring> args;
    for (int i = 0; i < argc; ++i) args.push_back(AnsiToWide(argv[i], -1).c_str());
    return WinMain(nullptr, args);
}
