// The application object for tests of windows: one per test program, made on the
// main thread before the first window. Offscreen unless a test asks for a display.
#pragma once
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>

inline QApplication* EnsureUiTestApp(bool needDisplay = false)
{
    static QApplication* app = nullptr;
    if (!app) {
        if (!needDisplay || !std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
        else setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "uitest";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    return app;
}

// Runs the event loop until the condition holds or the bound passes (not a timing
// check: the bound only keeps a failing test from hanging).
template <class F>
inline bool PumpUntil(F condition, int boundMs = 5000)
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
