// Real screen pictures of the splash (while its worker waits for the site) and of
// the login window, saved beside the test program for a person to look at; the
// Chinese texts must be drawn where their labels are.
#include "StartupTestSupport.h"
#include "WndLogin.h"
#include "WndSplash.h"

#include "UIlib.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

using namespace DuiLib;
using namespace startup_test;

namespace {

// Returns a null image when the handle has no widget or the window is not exposed in time; the
// tests check for that with isNull.
QImage Grab(HWND window)
{
    QWidget* widget = WidgetFromHandle(window);
    if (!widget || !PumpUntil([&] { return widget->windowHandle() && widget->windowHandle()->isExposed(); })) return QImage();
    // The predicate never holds, so each of the 20 calls runs its event loop to the limit instead
    // of returning early.
    for (int i = 0; i < 20; ++i) PumpUntil([] { return false; }, 10);   // let the paints reach the screen
    RECT rc{};
    GetWindowRect(window, &rc);
    // Window id 0 grabs the screen itself rather than the widget, so the picture holds what was
    // really painted there, including anything lying over the window.
    return widget->screen()->grabWindow(0, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top).toImage();
}

// No separator is put between folder and name, so the instance path has to end in one.
std::string SavePath(const char* name)
{
    return QString::fromStdWString(CPaintManagerUI::GetInstancePath().Str()).toStdString() + name;
}

// Pixels in the rectangle that differ clearly from its background colour.
int InkIn(const QImage& shot, RECT rc)
{
    // Right and bottom are exclusive, so they may equal the image size. The -1 fails the callers'
    // "more than 60" checks just as missing text does.
    if (rc.left < 0 || rc.top < 0 || rc.right > shot.width() || rc.bottom > shot.height()) return -1;
    // The top left pixel stands for the background, so callers pass a rectangle whose corner
    // carries no text or border.
    QRgb background = shot.pixel(rc.left, rc.top);
    int ink = 0;
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x) {
            QRgb p = shot.pixel(x, y);
            // White text on pure blue has greys 255 and 39, a difference of 216, and counts; a
            // difference of exactly 60 does not.
            ink += std::abs(qGray(p) - qGray(background)) > 60;
        }
    return ink;
}

class StartupScreenshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip or a failed assertion here also keeps the test body from running.
        if (!UsePrivateDisplay()) GTEST_SKIP() << "needs Xvfb";
        ASSERT_TRUE(m_folders.Ready());
        ASSERT_TRUE(OpenProgramSkin(true));
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    }
    CTestFolders m_folders;
};

} // namespace

TEST_F(StartupScreenshot, TheSplashShowsItsNoticeAndStatus)
{
    CSiteSimulator sim;
    if (!sim.Start()) GTEST_SKIP() << "the site simulator needs node";
    // The port follows the last colon, since the scheme has a colon too: a base ending in ":8123"
    // gives 8123.
    m_folders.PointSiteAt(std::stoi(sim.Base().substr(sim.Base().rfind(':') + 1)));
    // The logo pack comes late, so the splash stays up showing its status.
    Json::Value slow;
    slow["path"] = "/download/KavroPlusLogo.zip";
    slow["delayMs"] = 4000;
    ASSERT_TRUE(sim.Script(slow));

    auto* splash = new CWndSplash(L"WndSplash.xml", L"skin", nullptr, true);
    ASSERT_TRUE(splash->CreateWnd(nullptr, L"星澜启动界面", 0x00040000, 0x00000100));
    splash->CenterWindow();
    HWND window = splash->GetHWND();
    RECT copyright{}, status{};
    QImage shot;
    // Queued before ShowModal, which blocks, so the lambda runs inside the modal loop. An
    // assertion failing in it leaves the lambda alone; the null shot then stops the test below.
    QTimer::singleShot(0, [&] {
        CControlUI* label = splash->GetPaintManager()->FindControl(L"ID_SPLASH_LBE_DES");
        ASSERT_TRUE(PumpUntil([&] { return label->GetText() == L"检查新版本...."; }));
        shot = Grab(window);
        copyright = splash->GetPaintManager()->FindControl(L"ID_SPLASH_COPYRIGHT_INFO")->GetPos();
        status = label->GetPos();
    });
    // Nothing in the lambda closes the splash; it ends by itself with 2.
    EXPECT_EQ(splash->ShowModal(), 2u);
    ASSERT_FALSE(shot.isNull());
    std::string out = SavePath("splash_screenshot.png");
    EXPECT_TRUE(shot.save(QString::fromStdString(out)));
    EXPECT_EQ(shot.width(), 481);
    EXPECT_EQ(shot.height(), 280);
    EXPECT_GT(InkIn(shot, status), 60) << "the status text is drawn; see " << out;
    EXPECT_GT(InkIn(shot, copyright), 60) << "the notice is drawn; see " << out;
}

TEST_F(StartupScreenshot, TheLoginWindowShowsItsTexts)
{
    auto* login = new CLoginWnd(L"WndLoginMany.xml", L"skin");
    login->SetOfflineAllowed(true);
    ASSERT_TRUE(login->Create(nullptr, L"星澜登录", 0x00040000, 0x00000100));
    login->CenterWindow();
    HWND window = login->GetHWND();
    QImage shot;
    RECT landing{}, account{};
    QTimer::singleShot(0, [&] {
        shot = Grab(window);
        landing = login->GetPaintManager()->FindControl(L"ID_LOGIN_BTN_LANDING")->GetPos();
        account = login->GetPaintManager()->FindControl(L"ID_LOGIN_COMBO_USER_ACCOUNT")->GetPos();
        ::PostMessageW(window, WM_CLOSE, 2, 0);
    });
    EXPECT_EQ(login->ShowModal(), 2u);
    // The picture and both rectangles are local copies, so they outlive the window.
    delete login;
    ASSERT_FALSE(shot.isNull());
    std::string out = SavePath("login_screenshot.png");
    EXPECT_TRUE(shot.save(QString::fromStdString(out)));
    EXPECT_EQ(shot.width(), 321);
    EXPECT_EQ(shot.height(), 420);
    // "登    陆" in white on the blue button, and the account placeholder.
    RECT inner{landing.left + 4, landing.top + 4, landing.right - 4, landing.bottom - 4};
    // The 4 pixel inset keeps InkIn's background sample off the button's edge.
    EXPECT_GT(InkIn(shot, inner), 80) << "see " << out;
    EXPECT_GT(InkIn(shot, RECT{account.left + 8, account.top + 4, account.right - 4, account.bottom - 4}), 80) << "see " << out;
}
