// The end of a main window a test made.
#pragma once
#include "LumTVWnd.h"
#include "StartupTestSupport.h"

#include "win32/Window.h"

#include <QCoreApplication>

namespace main_wnd_test {

// Destroys a test's window and then its object. The window's end asks the loop to
// quit; that request is forgotten so that later modal loops run again.
inline void EndMainWnd(CLumTVWnd*& wnd)
{
    if (!wnd) return;
    if (IsWindow(wnd->GetHWND())) DestroyWindow(wnd->GetHWND());
    delete wnd;
    wnd = nullptr;
    ResetQuitForTest();
    QCoreApplication::processEvents();
}

// A fresh data folder that names no reachable site, the program's skin on the X
// server and the start questions answered for the room: what a test's offline host
// window needs before it opens.
inline bool PrepareOfflineHost(startup_test::CTestFolders& folders, const wchar_t* room)
{
    if (!folders.Ready()) return false;
    folders.PointSiteAt(0);
    if (!startup_test::OpenProgramSkin(true)) return false;
    startup_test::SkipStartQuestions(folders.Talvern(), room);
    return true;
}

// A main window on the engine the factory gives, logged in offline (with the token,
// when one is given) as the host of the room, centred, shown and initialised; false
// when it did not come up in time.
inline bool OpenHostWnd(CLumTVWnd*& wnd, std::function<IObsCore*()> engine, const wchar_t* room,
                        int boundMs = 15000, const char* token = nullptr, bool hoster = true)
{
    wnd = new CLumTVWnd(false, std::move(engine));
    if (!wnd->Create(nullptr, L"星澜助手", 0x00040000, 0x00040000)) return false;
    if (token) wnd->SetToken(token);
    wnd->SetRoomNum(room);
    wnd->SetOfflineLogin(true);
    wnd->SetIsHoster(hoster);
    wnd->CenterWindow();
    ShowWindow(wnd->GetHWND(), SW_SHOW);
    return startup_test::PumpUntil([wnd] { return wnd->IsInitialised(); }, boundMs);
}

} // namespace main_wnd_test
