// The end of a main window a test made.
#pragma once
#include "LumTVWnd.h"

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

} // namespace main_wnd_test
