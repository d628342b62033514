// The main window on the real engine (OBS.so, one per process), for tests that check
// in the composed picture what the window and its dialogs did.
#pragma once
#include "DialogTestSupport.h"
#include "EngineTestSupport.h"
#include "MainWndTestSupport.h"
#include "RoomTestSupport.h"
#include "TextHelpers.h"
#include "StartupTestSupport.h"

#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QRect>
#include <QScreen>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

// Readies an offline host's data folder before each case (skipped without an X
// display), opens the host window on the engine on request and ends it after.
// Fixtures that serve a site replace SetUp.
class CEngineWindowTest : public ::testing::Test {
protected:
    explicit CEngineWindowTest(const wchar_t* room = L"10001") : m_room(room) {}

    void SetUp() override
    {
        if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
        ASSERT_TRUE(main_wnd_test::PrepareOfflineHost(m_folders, m_room));
    }
    void TearDown() override { main_wnd_test::EndMainWnd(m_pWnd); }

    // False when the window or the engine did not start.
    bool Open(const char* token = nullptr)
    {
        return main_wnd_test::OpenHostWnd(m_pWnd, [this]() -> IObsCore* { return m_pEngine = LoadEngine(m_loader); },
                                          m_room, 30000, token) && m_pEngine;
    }

    // Keeps the UI thread's loop running while the engine composes.
    bool PixelsShow(const std::vector<stExpectedPixel>& expected, std::string* report)
    {
        bool shown = false;
        startup_test::PumpUntil([&] { return shown = WaitForPixels(m_pEngine, expected, report, 50); }, 60000);
        return shown;
    }

    // Covers the canvas with the test pattern (a picture source the canvas's size) and
    // waits until the engine composes it.
    void ShowPattern()
    {
        int width = m_pEngine->GetVideoWidth(), height = m_pEngine->GetVideoHeight();
        ASSERT_GT(width, 0);
        ASSERT_GT(height, 0);
        std::string file = m_folders.Root() + "/pattern.png";
        ASSERT_TRUE(room_test::PatternPicture(width, height).save(QString::fromStdString(file), "PNG"));
        const wchar_t* added = m_pEngine->AddImageSource(Utf8ToWide(file).c_str(), 100, false, 0, 0, 0, 0);
        ASSERT_TRUE(added && *added);
        std::string report;
        ASSERT_TRUE(PixelsShow({{width / 2, height / 20, room_test::PatternAt(0.5, 0.05)},
                                {width / 4, height / 2, room_test::PatternAt(0.25, 0.5)},
                                {width * 3 / 4, height / 2, room_test::PatternAt(0.75, 0.5)}},
                               &report))
            << report;
    }

    // Moves the dialog to the right of the window's preview (as far as the screen
    // allows) and keeps a picture of the window and the dialog side by side in the
    // build folder, for a person to look at; false when no picture could be taken.
    bool ShootBesideThePreview(HWND dialog, const char* name)
    {
        RECT main{}, own{};
        GetWindowRect(m_pWnd->GetHWND(), &main);
        GetWindowRect(dialog, &own);
        int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
        SetWindowPos(dialog, nullptr, std::min<int>(main.right, screenWidth - (own.right - own.left)), main.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER);
        QImage left = dialog_test::ShootWindow(m_pWnd->GetHWND(), m_folders.Root() + "/main.png");
        QImage right = dialog_test::ShootWindow(dialog, m_folders.Root() + "/dialog.png");
        if (left.isNull() || right.isNull()) return false;
        QImage both(left.width() + right.width(), std::max(left.height(), right.height()), QImage::Format_RGB32);
        both.fill(Qt::white);
        QPainter painter(&both);
        painter.drawImage(0, 0, left);
        painter.drawImage(left.width(), 0, right);
        painter.end();
        return both.save(QString::fromStdString(dialog_test::BuildFolder() + name), "PNG");
    }

    // Opens the dialog titled title with the main menu's command and, once ready(dialog)
    // holds, lets steps work on it (ending it, as OK does); true when the window closed.
    template <class T>
    bool RunMenuDialog(const wchar_t* command, const wchar_t* title, const std::function<bool(T*)>& ready,
                       const std::function<void(T*)>& steps, int closeMs = 5000)
    {
        bool closed = false;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            HWND window = FindWindowW(nullptr, title);
            T* dialog = window ? dynamic_cast<T*>(WindowProcOf(window)) : nullptr;
            if (!dialog || !ready(dialog)) return;
            timer.stop();
            steps(dialog);
            closed = !IsWindow(window) || startup_test::PumpUntil([window] { return !IsWindow(window); }, closeMs);
            if (IsWindow(window)) PostMessageW(window, WM_CLOSE, 0, 0);
        });
        timer.start();
        m_pWnd->OnMenuCommand((WPARAM) new DuiLib::CDuiString(command), 0);
        return closed;
    }

    startup_test::CTestFolders m_folders;
    CDllLoader m_loader;
    IObsCore* m_pEngine = nullptr;
    CLumTVWnd* m_pWnd = nullptr;

private:
    const wchar_t* m_room;
};

// How many pixels of the picture's rectangle are near the colour; rows beyond the
// picture count none.
inline int CountNear(const std::vector<uint8_t>& picture, int rowBytes, int rows, QRect area, QColor colour,
                     int tolerance = 40)
{
    int count = 0;
    for (int y = area.top(); !picture.empty() && y <= area.bottom() && y < rows; ++y)
        for (int x = area.left(); x <= area.right(); ++x) count += Near(PixelAt(picture, rowBytes, x, y), colour, tolerance);
    return count;
}
