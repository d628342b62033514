// KavroLive's entry: the chat window beside KavroTVPlus's main window. A start with
// the browser engine's "type" switch ends at once; Chromium's own helpers do that
// work here. Every other start returns 0, failures included.
#include "FileHelpers.h"
#include "InstanceGuard.h"
#include "LiveArgs.h"
#include "Log.h"
#include "TextHelpers.h"
#include "WebApp.h"
#include "WndMain.h"
#include "win32/CommonDialogs.h"
#include "win32/Kernel.h"
#include "win32/Process.h"
#include "win32/Session.h"

#include <ctime>
#include <string>
#include <vector>

using namespace DuiLib;

namespace {

const wchar_t* const kTitle = L"星澜助手在线互动";

CefSettings LiveSettings()
{
    std::wstring webData = GetAppDataPath() + L"/TALVERN/WebData";
    CefSettings settings;
    settings.cache_path = webData + L"/WebCache/";
    settings.user_data_path = webData + L"/UserData/";
    settings.locale = L"zh-cn";
    std::wstring logFolder = webData + L"/WebLog";
    // Made before the engine starts, so its first line has a place.
    CreateDirectoryChain(logFolder + L"/");
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    settings.log_file = logFolder + L"/" + WebLogFileName(local);
    settings.log_filter = [](const std::wstring& line) { return MaskSecrets(line); };
    return settings;
}

int RunBrowserProcess(int argc, char** argv, const std::wstring& chatUrl)
{
    CefRefPtr<CWebBrowserApp> app = std::make_shared<CWebBrowserApp>(L"");
    if (!CefInitialize(CefMainArgs{argc, argv}, LiveSettings(), app)) {
        LogLiveEnd(L"the browser engine did not start");
        MessageBoxW(nullptr, L"网络插件初始化失败, 请重新启动程序？", kTitle, MB_OK);
        return 0;
    }
    // A termination request or the display's loss closes the chat window and ends
    // the program (its browser's helpers go with the browser engine). Nothing is
    // kept at its end, so a close held up (a repaint on a going display) is cut short.
    stSessionEnd sessionEnd;
    sessionEnd.displayLossBoundMs = kLiveEndBoundMs;
    sessionEnd.endRequestBoundMs = kLiveEndBoundMs;
    sessionEnd.boundExitCode = 0;
    WatchSessionEnd(sessionEnd);
    // KavroTVPlus's guard with this program's names: a second start raises the
    // running chat window and ends.
    CInstanceGuard guard(kTitle, L"KavroLive", {{L"CWndMain", kTitle}});
    if (guard.Acquire() != CInstanceGuard::INSTANCE_FIRST) {
        LogLiveEnd(L"another KavroLive runs in " + GetUserObjectFolder() + L": it was told to show itself");
        CefShutdown();
        return 0;
    }
    CPaintManagerUI::SetInstance(nullptr);
    CPaintManagerUI::SetResourceZip(L"skin.zip");
    if (chatUrl.empty()) {
        LogLiveEnd(L"no chat page in its argument");
        MessageBoxW(nullptr, L"参数错误", kTitle, MB_OK);
        CefShutdown();
        return 0;
    }
    auto* window = new CWndMain(L"WndMain.xml", L"skin");
    window->m_strUrl = chatUrl;
    if (window->Create(nullptr, kTitle, WS_THICKFRAME, WS_EX_TOOLWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                       CW_USEDEFAULT)) {
        window->CenterWindow();
        window->ShowWindow(true, true);
        guard.StartAnswering();
        CefRunMessageLoop();
    } else {
        LogLiveEnd(L"the chat window could not be made");
    }
    // Without a window no browser would ever end the loop: the start ends here.
    CPaintManagerUI::Term();
    CefShutdown();
    delete window;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    IgnoreBrokenPipe();
    if (HasEngineTypeSwitch(argc, argv)) return 0;
    // Started by KavroTVPlus, the chat window is its companion: it ends when that
    // program ends, however that ends, and does not start after it has gone.
    if (!FollowStarter()) return 0;
    InstallDailyLog();
    std::vector<std::wstring> args;
    for (int i = 1; i < argc; ++i) args.push_back(Utf8ToWide(std::string(argv[i])));
    std::wstring chatUrl = ParseChatUrl(ChatArguments(TakeChatArgFromEnvironment(), args));
    // From here on the token is masked wherever it would be written.
    std::wstring token = TokenOfChatUrl(chatUrl);
    if (!token.empty()) AddSecretValue(token);
    return RunBrowserProcess(argc, argv, chatUrl);
}
