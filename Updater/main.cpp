// The updater's entry: it runs only beside an "Update.dat" that KavroTVPlus wrote,
// shows its window and runs the update job. Its exit code is always 0.
#include "FileHelpers.h"
#include "Log.h"
#include "TextHelpers.h"
#include "UIlib.h"
#include "UpdateJob.h"
#include "WndMain.h"
#include "win32/CommonDialogs.h"
#include "win32/FileSys.h"
#include "win32/Kernel.h"
#include "win32/Process.h"

#include <string>
#include <vector>

using namespace DuiLib;

int WinMain(HINSTANCE instance, const std::vector<std::wstring>& args)
{
    // Made and never examined: a second updater runs as well.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"星澜升级助手");
    // The application object comes first: the message boxes need it too.
    CPaintManagerUI::SetInstance(instance);
    std::wstring manifest = GetExeFolder() + kUpdateManifestName;
    if (!PathFileExistsW(manifest.c_str())) {
        MessageBoxW(nullptr, L"请从星澜开启升级软件", L"星澜升级助手", MB_OK);
        if (mutex) CloseHandle(mutex);
        return 0;
    }
    CPaintManagerUI::SetResourceZip(L"skin.zip");

    auto* window = new CWndMain(L"WndMain.xml", L"skin");
    window->SetUpdateFile(manifest);
    window->SetQuitOnDestroy(true);
    if (window->Create(nullptr, L"星澜升级助手", WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX,
                       WS_EX_WINDOWEDGE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT)) {
        window->CenterWindow();
        window->ShowWindow(true, true);
        CPaintManagerUI::MessageLoop();
    }   // else the window object went with its failed create
    CPaintManagerUI::Term();
    if (mutex) CloseHandle(mutex);
    return 0;
}

int main(int argc, char** argv)
{
    IgnoreBrokenPipe();
    InstallDailyLog();
    std::vector<std::wstring> args;
    for (int i = 0; i < argc; ++i) args.push_back(AnsiToWide(argv[i], -1).c_str());
    return WinMain(nullptr, args);
}
