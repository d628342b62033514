// The source dialogs' eyedropper on a virtual X server driven through XTest: the
// dialog holds the mouse, so a press anywhere on the screen reads the pixel there,
// and a press on the dialog's own button picks without pressing it.
#include "ScriptedCommonDialogs.h"
#include "StartupTestSupport.h"
#include "WndBase.h"
#include "dialogs/ScreenColorPicker.h"
#include "tests/UiTestApp.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using namespace startup_test;

namespace {

void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

// Any small layout with a button serves: the login set-up's, with its close button.
class CPickDialog : public CWndBase {
public:
    CPickDialog() : CWndBase(L"select_login_setup.xml", L"skin", nullptr, false) {}
    CEyedropper eyedropper;
    std::vector<DWORD> picked;
    int clicks = 0;

    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override
    {
        if (uMsg == WM_LBUTTONDOWN) {
            DWORD color;
            POINT at{(short)LOWORD(lParam), (short)HIWORD(lParam)};
            if (eyedropper.OnLButtonDown(&m_PaintManager, at, &color)) picked.push_back(color);
        } else if (uMsg == WM_LBUTTONUP) {
            LRESULT result = CWndBase::HandleMessage(uMsg, wParam, lParam);
            eyedropper.OnLButtonUp(&m_PaintManager);
            return result;
        } else if (uMsg == WM_SETCURSOR && eyedropper.OnSetCursor()) {
            return TRUE;
        }
        return CWndBase::HandleMessage(uMsg, wParam, lParam);
    }
    CPaintManagerUI* Manager() { return &m_PaintManager; }

protected:
    void OnClick(TNotifyUI&) override { ++clicks; }
};

class Eyedropper : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!UsePrivateDisplay()) GTEST_SKIP() << "needs Xvfb";
        ASSERT_TRUE(OpenProgramSkin(true));
        m_dialog.Create(nullptr, L"取色", WS_VISIBLE | WS_POPUP, 0);
        ASSERT_NE(m_dialog.GetHWND(), nullptr);
        MoveWindow(m_dialog.GetHWND(), 100, 100, 320, 180, TRUE);
        ShowWindow(m_dialog.GetHWND(), SW_SHOW);
        ASSERT_TRUE(PumpUntil([this] { return IsWindowOnScreen(m_dialog.GetHWND()); }, 5000));
        m_red = ColouredWindow(700, 500, 120, 80, 0xD02010);
    }
    void TearDown() override
    {
        DestroyXWindow(m_red);
        DestroyWindow(m_dialog.GetHWND());
    }
    // A press and release at a screen point, the events handled before it returns.
    bool PressAt(int x, int y, size_t picksBefore)
    {
        PointerTo(x, y);
        PumpFor(60);
        LeftButton(true);
        bool seen = PumpUntil([&] { return m_dialog.picked.size() > picksBefore; }, 3000);
        LeftButton(false);
        return PumpUntil([] { return GetCapture() == nullptr; }, 3000) && seen;
    }

    CPickDialog m_dialog;
    unsigned long m_red = 0;
};

} // namespace

TEST_F(Eyedropper, APressOverAnotherProgramsWindowReadsItsPixelAndLetsTheMouseGo)
{
    ASSERT_TRUE(m_dialog.eyedropper.Start(m_dialog.Manager()));
    EXPECT_TRUE(m_dialog.eyedropper.IsPicking());
    EXPECT_EQ(GetCapture(), m_dialog.GetHWND());

    ASSERT_TRUE(PressAt(760, 540, 0));
    EXPECT_EQ(0xFFD02010u, m_dialog.picked.back());
    EXPECT_FALSE(m_dialog.eyedropper.IsPicking());
    EXPECT_EQ(0, m_dialog.clicks);

    // Without a pick, a press elsewhere reaches nobody here.
    PointerTo(760, 540);
    LeftButton(true);
    LeftButton(false);
    PumpFor(200);
    EXPECT_EQ(1u, m_dialog.picked.size());
}

TEST_F(Eyedropper, APressOnTheDialogsOwnButtonPicksWithoutPressingIt)
{
    CControlUI* close = m_dialog.Manager()->FindControl(L"ID_BTN_CLOSE");
    ASSERT_NE(close, nullptr);
    RECT rc = close->GetPos();
    int x = 100 + (rc.left + rc.right) / 2, y = 100 + (rc.top + rc.bottom) / 2;

    ASSERT_TRUE(m_dialog.eyedropper.Start(m_dialog.Manager()));
    ASSERT_TRUE(PressAt(x, y, 0));
    EXPECT_EQ(0, m_dialog.clicks) << "the picking press must not click the button";
    EXPECT_EQ(0xFF000000u, m_dialog.picked.back() & 0xFF000000u);
    EXPECT_TRUE(close->IsMouseEnabled()) << "the release gives the button the mouse back";

    // The next ordinary press clicks it.
    ClickAt(x, y);
    EXPECT_TRUE(PumpUntil([this] { return m_dialog.clicks == 1; }, 3000));
}

TEST(ColourDialog, OpensOnTheGivenColourAndGivesOpaqueRedGreenBlue)
{
    CScriptedDialogs dialog;
    DWORD argb = 0x12345678;
    dialog.colour = RGB(0x11, 0x22, 0x33);
    EXPECT_TRUE(ChooseColorArgb(nullptr, 0x00FFFFFF, &argb));
    EXPECT_EQ(0x00FFFFFFu, dialog.LastInitial());
    EXPECT_EQ(0xFF112233u, argb);

    dialog.colour = 0;
    EXPECT_FALSE(ChooseColorArgb(nullptr, 0x373737, &argb));
    EXPECT_EQ(0x373737u, dialog.LastInitial());
    EXPECT_EQ(0xFF112233u, argb) << "a cancelled dialog leaves the colour";
}
