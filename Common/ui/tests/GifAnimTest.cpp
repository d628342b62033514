// The frame-animation control: frame order, the start on the first paint, the
// pause while hidden, and the picture it draws.
#include "GifAnimUI.h"
#include "tests/ToolkitTestWindow.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace DuiLib;

namespace {

class GifAnim : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OpenTestSkin(L"common_ui_test_skin.zip"));
        wnd = new CRecordingWnd(L"TestGifAnim.xml");
        wnd->factory = [](LPCTSTR cls) -> CControlUI* {
            if (CDuiString(cls).CompareNoCase(L"GifAnim") == 0) return new CGifAnimUI(12, 50);
            if (CDuiString(cls).CompareNoCase(L"ListScene") == 0) return new CListUI;
            return nullptr;
        };
        ASSERT_TRUE(wnd->Create(nullptr, L"gif", WS_POPUP, 0));
        gif = static_cast<CGifAnimUI*>(wnd->Find(L"ID_GIF_OBS_ONLINE_WAIT"));
        ASSERT_TRUE(gif);
    }
    void TearDown() override
    {
        DestroyWindow(wnd->GetHWND());
        delete wnd;
    }
    void Tick(WPARAM id = 100)
    {
        TEventUI event;
        event.Type = UIEVENT_TIMER;
        event.wParam = id;
        gif->DoEvent(event);
    }
    QImage Picture()
    {
        wnd->GetPaintManager()->UpdateLayout();
        return gif->GetWidget()->grab().toImage();
    }
    CRecordingWnd* wnd = nullptr;
    CGifAnimUI* gif = nullptr;
};

int OpaquePixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0 && image.pixel(x, y) != 0xFFFFFFFF;
    return n;
}

} // namespace

TEST_F(GifAnim, ShowsTheTwelveFramesInTurnAndStartsAgainAtZero)
{
    std::vector<int> frames;
    for (int i = 0; i < 13; ++i) {
        Tick();
        frames.push_back(gif->GetFrame());
    }
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1}));
    Tick(101);   // other timers do nothing
    EXPECT_EQ(gif->GetFrame(), 1);
    EXPECT_STREQ(gif->GetClass(), L"GifAnimUI");
    EXPECT_EQ(gif->GetInterface(L"GifAnim"), gif);
    EXPECT_TRUE(gif->GetInterface(L"Label"));
}

TEST_F(GifAnim, HidingTheContainerFreezesTheFrameAndShowingResumesFromIt)
{
    Tick();
    Tick();
    ASSERT_EQ(gif->GetFrame(), 2);
    CControlUI* container = wnd->Find(L"ID_GIF_OBS_ONLINE_WAIT_CONTAINER");
    container->SetVisible(false);
    Tick();
    Tick();
    EXPECT_EQ(gif->GetFrame(), 2);
    container->SetVisible(true);
    Tick();
    EXPECT_EQ(gif->GetFrame(), 3);
}

TEST_F(GifAnim, TheFirstPaintStartsTheTimerAndEachFrameDrawsItsOwnPicture)
{
    wnd->ShowWindow(true, false);
    EXPECT_FALSE(wnd->GetPaintManager()->KillTimer(gif, 100));   // nothing runs before a paint
    QImage first = Picture();
    EXPECT_GT(OpaquePixels(first), 20);
    // The timer now runs by itself (the bound only stops a hanging test).
    ASSERT_TRUE(PumpUntil([&] { return gif->GetFrame() != 0; }));
    while (gif->GetFrame() != 3) Tick();
    QImage third = Picture();
    EXPECT_NE(first, third);
}
