// Drawing in the main window's preview pane with the real pointer (XTest) on the real
// engine: with the drawing tool open, a drag draws a red line of size 6 that is in
// the composed picture and nowhere else, over a picture that stays where it is and
// is not selected; the eraser and "清空" take it away; once the tool is closed, the same drag moves the
// picture. libobs is one per process, so the story is one case.
#include "DialogTestSupport.h"
#include "EngineWindowTestSupport.h"
#include "ListScene.h"
#include "LumTVWnd.h"
#include "StartupTestSupport.h"
#include "WndSubVideo.h"

#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPoint>

#include <algorithm>
#include <memory>

using namespace DuiLib;
using namespace dialog_test;
using startup_test::PumpUntil;

namespace {

const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlack(0, 0, 0);

// Counts the button releases the program's windows receive, so that a drag is known
// to have arrived before the next step changes the tool. Made once the application is.
class CReleaseCounter final : public QObject {
public:
    CReleaseCounter() { qApp->installEventFilter(this); }
    ~CReleaseCounter() override { qApp->removeEventFilter(this); }
    int Count() const { return m_count; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) ++m_count;
        return false;
    }

private:
    int m_count = 0;
};

} // namespace

class PreviewDrawingOnTheEngine : public CEngineWindowTest {
protected:
    // The pane's point that shows canvas point (x, y), as the engine fits the canvas
    // into the pane; and back, where the engine takes the pane's point to lie.
    QPoint ToPane(int x, int y) const
    {
        return QPoint(m_left + (int)std::lround((double)x * m_width / m_canvasWidth),
                      m_top + (int)std::lround((double)y * m_height / m_canvasHeight));
    }
    QPoint ToCanvas(QPoint pane) const
    {
        return QPoint((int)((double)(pane.x() - m_left) * m_canvasWidth / m_width),
                      (int)((double)(pane.y() - m_top) * m_canvasHeight / m_height));
    }
    bool MeasurePane()
    {
        m_pReleases = std::make_unique<CReleaseCounter>();
        m_hPane = m_pWnd->GetSubVideo() ? m_pWnd->GetSubVideo()->GetHWND() : nullptr;
        RECT client{};
        if (!m_hPane || !GetClientRect(m_hPane, &client)) return false;
        m_canvasWidth = m_pEngine->GetVideoWidth();
        m_canvasHeight = m_pEngine->GetVideoHeight();
        double scale = std::min((double)client.right / m_canvasWidth, (double)client.bottom / m_canvasHeight);
        m_width = (int)(m_canvasWidth * scale);
        m_height = (int)(m_canvasHeight * scale);
        m_left = (client.right - m_width) / 2;
        m_top = (client.bottom - m_height) / 2;
        return m_width > 100 && m_height > 50;
    }
    // A left-button drag across the pane with the pointer, in steps; true once the
    // release has reached the program.
    bool Drag(QPoint from, QPoint to)
    {
        int before = m_pReleases->Count();
        POINT start{from.x(), from.y()};
        ClientToScreen(m_hPane, &start);
        startup_test::PointerTo(start.x, start.y);
        startup_test::LeftButton(true);
        for (int step = 1; step <= 8; ++step) {
            POINT at{from.x() + (to.x() - from.x()) * step / 8, from.y() + (to.y() - from.y()) * step / 8};
            ClientToScreen(m_hPane, &at);
            startup_test::PointerTo(at.x, at.y);
        }
        startup_test::LeftButton(false);
        return PumpUntil([&] { return m_pReleases->Count() > before; }, 30000);
    }
    // Red pixels of the composed picture: in the whole canvas, and within the band.
    bool RedOnlyWithin(QRect band, int* inBand, int* everywhere)
    {
        bool same = false;
        PumpUntil([&] {
            int rowBytes = 0, rows = 0;
            std::vector<uint8_t> picture = GrabPicture(m_pEngine, &rowBytes, &rows);
            *inBand = CountNear(picture, rowBytes, rows, band, kRed);
            *everywhere = CountNear(picture, rowBytes, rows, QRect(0, 0, m_canvasWidth, rows), kRed);
            return same = *inBand > 0 && *inBand == *everywhere;
        }, 60000);
        return same;
    }

    std::unique_ptr<CReleaseCounter> m_pReleases;
    HWND m_hPane = nullptr;
    int m_canvasWidth = 0, m_canvasHeight = 0, m_left = 0, m_top = 0, m_width = 0, m_height = 0;
};

TEST_F(PreviewDrawingOnTheEngine, ADragDrawsWithTheToolOpenAndMovesTheSourceAfter)
{
    ASSERT_TRUE(Open()) << "the window or the engine did not start";
    ASSERT_TRUE(MeasurePane());
    std::wstring file = WritePicture(m_folders.Root(), "green.png", 200, 200, kGreen);
    std::wstring green = m_pEngine->AddImageSource(file.c_str(), 100, false, 0, 0, 0, 0);
    ASSERT_FALSE(green.empty());
    ASSERT_TRUE(m_pWnd->AddSource(green.c_str(), false, true, 0, 0)) << "listed, so a click could select it";
    ASSERT_EQ(m_pEngine->SetSourcePosition(green.c_str(), 200, 300), 1);
    m_pWnd->ClearListSelection();
    m_pEngine->ClearSelection();
    std::string report;
    ASSERT_TRUE(PixelsShow({{300, 400, kGreen}, {700, 400, kBlack}}, &report)) << report;

    // The drawing tool, moved off the pane; the pen at "五号".
    Click(m_pWnd, L"ID_BTN_MAIN_DRAW");
    HWND tool = nullptr;
    CWndBase* dialog = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        tool = FindWindowW(nullptr, L"星澜绘画");
        dialog = tool ? dynamic_cast<CWndBase*>(WindowProcOf(tool)) : nullptr;
        return dialog && dialog->GetPaintManager()->IsWindowInitSent();
    }));
    RECT pane{}, away{};
    GetWindowRect(m_hPane, &pane);
    SetWindowPos(tool, nullptr, 1900 - 300, 1060 - 240, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(tool, &away);
    ASSERT_TRUE(away.left >= pane.right || away.top >= pane.bottom) << "the tool covers the pane";
    Click(dialog, L"ID_BTN_DRAW_PEN");
    In<CComboUI>(dialog, L"ID_COMBO_DRAW_SIZE")->SelectItem(4, true);
    ASSERT_EQ(m_pEngine->GetDrawSize(), 6);

    // From the picture's middle rightwards, over the black canvas.
    QPoint from = ToPane(300, 400), to = ToPane(700, 400);
    ASSERT_TRUE(Drag(from, to));
    QPoint start = ToCanvas(from), end = ToCanvas(to);
    int y = start.y();
    ASSERT_TRUE(PixelsShow({{400, y, kRed}, {600, y, kRed}, {500, y - 2, kRed}, {500, y + 2, kRed},
                            {500, y - 7, kBlack}, {500, y + 7, kBlack}, {250, y - 20, kGreen}, {350, y + 20, kGreen}},
                           &report))
        << "a red line of size 6 over the picture, which stays: " << report;
    int inBand = 0, everywhere = 0;
    EXPECT_TRUE(RedOnlyWithin(QRect(start.x() - 6, y - 5, end.x() - start.x() + 12, 11), &inBand, &everywhere))
        << inBand << " red pixels on the line, " << everywhere << " in the picture";

    QImage shot = startup_test::GrabWindow(WidgetFromHandle(m_pWnd->GetHWND())->winId());
    if (!shot.isNull()) shot.save(QString::fromStdString(BuildFolder() + "preview_drawing.png"));

    // The eraser takes the middle away, "清空" the rest.
    Click(dialog, L"ID_BTN_DRAW_ERASER");
    ASSERT_TRUE(Drag(ToPane(450, 400), ToPane(550, 400)));
    EXPECT_TRUE(PixelsShow({{500, y, kBlack}, {380, y, kRed}, {620, y, kRed}}, &report)) << report;
    Click(dialog, L"ID_BTN_DRAW_EMPTY");
    EXPECT_TRUE(PixelsShow({{380, y, kGreen}, {620, y, kBlack}}, &report)) << report;

    // A stroke that ends on the picture selects nothing under it.
    Click(dialog, L"ID_BTN_DRAW_PEN");
    ASSERT_TRUE(Drag(ToPane(220, 320), ToPane(380, 480)));
    wchar_t selected[kObsTextChars] = {};
    m_pEngine->GetSelectedSourceName(selected, kObsTextChars);
    EXPECT_STREQ(selected, L"") << "a stroke selects nothing under it";
    EXPECT_LT(m_pWnd->GetListScene()->GetCurSel(), 0);
    Click(dialog, L"ID_BTN_DRAW_EMPTY");

    // Closing the tool ends drawing: the same drag moves the picture by as much.
    Click(dialog, L"ID_SELECT_BTN_CLOSE");
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(tool); }));
    EXPECT_EQ(m_pWnd->GetDrawMode(), 2);
    ASSERT_TRUE(Drag(from, to));
    int dx = end.x() - start.x();
    EXPECT_TRUE(PixelsShow({{300 + dx, 400, kGreen}, {300, 400, kBlack}}, &report))
        << "moved by " << dx << ": " << report;
    int rowBytes = 0, rows = 0;
    std::vector<uint8_t> picture = GrabPicture(m_pEngine, &rowBytes, &rows);
    EXPECT_EQ(CountNear(picture, rowBytes, rows, QRect(0, 0, m_canvasWidth, rows), kRed), 0) << "nothing drawn";
}
