// The application object for tests of windows: one per test program, made on the
// main thread before the first window. Offscreen unless a test asks for a display.
#pragma once
#include "win32/Application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>

inline QApplication* EnsureUiTestApp(bool needDisplay = false)
{
    const char* platform = "xcb";
    if (!needDisplay || !std::getenv("DISPLAY")) {
        const char* chosen = std::getenv("QT_QPA_PLATFORM");
        platform = chosen && *chosen ? chosen : "offscreen";
    }
    static int argc = 1;
    static char name[] = "uitest";
    static char* argv[] = {name, nullptr};
    return EnsureQtApplication(&argc, argv, platform);
}

// Runs the event loop until the condition holds or the bound passes (not a timing
// check: the bound only keeps a failing test from hanging, so it leaves room for a
// machine loaded many times over).
template <class F>
inline bool PumpUntil(F condition, int boundMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > boundMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
        if (!condition()) QThread::msleep(1);
    }
    return true;
}
