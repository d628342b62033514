// A real screen picture of the message box under X (Xvfb in tests): the two-line
// Chinese text must show in the text area.
#include "WndMsgBoxUI.h"
#include "tests/ToolkitTestWindow.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QWindow>

using namespace DuiLib;

TEST(MsgBoxScreenshot, TheTwoLineChineseTextIsDrawnInTheTextArea)
{
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test.sh starts Xvfb)";
    EnsureUiTestApp(true);
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_TRUE(OpenTestSkin(L"common_ui_test_skin.zip"));

    auto* box = new CWndMsgBoxUI(1);
    ASSERT_TRUE(box->CreateWnd(nullptr, L"星澜提示框", 0x10CF0000u, WS_EX_APPWINDOW | WS_EX_TOPMOST));
    box->SetContent(1, L"网络断开，是否需要重新链接？\n请检查网络后再试", L"星澜助手");
    box->CenterWindow();
    box->ShowWindow(true, true);
    HWND window = box->GetHWND();
    QWidget* widget = WidgetFromHandle(window);
    ASSERT_TRUE(PumpUntil([&] { return widget->windowHandle() && widget->windowHandle()->isExposed(); }));
    // Let the first paints reach the screen.
    for (int i = 0; i < 20; ++i) PumpUntil([] { return false; }, 10);

    RECT rc{};
    GetWindowRect(window, &rc);
    QImage shot = widget->screen()->grabWindow(0, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top).toImage();
    ASSERT_FALSE(shot.isNull());
    std::string out = CPaintManagerUI::GetInstancePath().Str().empty()
                          ? std::string("msgbox_screenshot.png")
                          : QString::fromStdWString(CPaintManagerUI::GetInstancePath().Str()).toStdString() + "msgbox_screenshot.png";
    EXPECT_TRUE(shot.save(QString::fromStdString(out)));

    RECT text = box->GetPaintManager()->FindControl(L"ID_MESSAGE_BOX_TEXT_PORMPT_INFO_UI")->GetPos();
    int dark = 0;
    int rows = 0;
    int lastInkRow = -10;
    for (int y = text.top; y < text.bottom && y < shot.height(); ++y) {
        bool ink = false;
        for (int x = text.left; x < text.right && x < shot.width(); ++x) {
            if (qGray(shot.pixel(x, y)) < 128) {
                ++dark;
                ink = true;
            }
        }
        // Count separate bands of ink: two lines of text make two bands.
        if (ink && y - lastInkRow > 3) ++rows;
        if (ink) lastInkRow = y;
    }
    EXPECT_GT(dark, 200) << "the text area is blank; see " << out;
    EXPECT_EQ(rows, 2) << "expected two lines of text; see " << out;
    DestroyWindow(window);
}
