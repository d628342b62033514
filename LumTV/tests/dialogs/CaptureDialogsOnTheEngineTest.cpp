// The window capture and standby picture dialogs on the real engine: OK puts the
// chosen window, and the chosen standby pack's picture, into the composed picture.
// A solid green window of another program is captured; the standby pack comes from
// the site simulator. libobs is one per process, so the story is one case.
#include "DialogTestSupport.h"
#include "EngineWindowTestSupport.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "SiteSimulator.h"
#include "TextHelpers.h"
#include "dialogs/WndSelectImageStandby.h"
#include "dialogs/WndSelectWnd.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <QWidget>

using namespace DuiLib;
using namespace startup_test;
using namespace dialog_test;

namespace {

const wchar_t* const kRoom = L"10001";
const QColor kGreen(0, 200, 0);
const char* const kWindowTitle = "星澜捕获测试窗口";

// Whether the engine's window list offers the title.
bool Listed(IObsCore* core, const std::wstring& title)
{
    std::vector<std::vector<wchar_t>> texts(2 * kObsEnumEntries, std::vector<wchar_t>(kObsWindowTextChars, 0));
    std::vector<wchar_t*> titles, classes;
    for (int i = 0; i < kObsEnumEntries; ++i) {
        titles.push_back(texts[(size_t)i].data());
        classes.push_back(texts[(size_t)(kObsEnumEntries + i)].data());
    }
    int values[kObsEnumEntries] = {};
    int count = kObsEnumEntries;
    core->EnumCaptureWindows(titles.data(), classes.data(), values, &count);
    for (int i = 0; i < count; ++i)
        if (title == titles[(size_t)i]) return true;
    return false;
}

} // namespace

class CaptureDialogsOnTheEngine : public CEngineWindowTest {
protected:
    void SetUp() override
    {
        if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
        ASSERT_TRUE(m_folders.Ready());
        if (!m_sim.Start()) GTEST_SKIP() << "the site simulator needs node";
        m_folders.PointSiteAt(std::stoi(m_sim.Base().substr(m_sim.Base().rfind(':') + 1)));
        ASSERT_TRUE(OpenProgramSkin(true));
        SkipStartQuestions(m_folders.Talvern(), kRoom);
    }
    void TearDown() override
    {
        CEngineWindowTest::TearDown();
        m_pColoured.reset();
    }

    CSiteSimulator m_sim;
    std::unique_ptr<CChildProgram> m_pColoured;
};

TEST_F(CaptureDialogsOnTheEngine, OkPutsTheWindowAndTheStandbyPictureIntoThePicture)
{
    // Away from where the main window and its dialogs open: without a window manager
    // the capture is the part of the screen the window covers.
    m_pColoured = std::make_unique<CChildProgram>(ColouredWindowArgs(kWindowTitle, kGreen, 1580, 40, 300, 200));
    ASSERT_TRUE(Open()) << "the window or the engine did not start";
    IObsCore* core = m_pEngine;
    const std::wstring title = Utf8ToWide(kWindowTitle);
    ASSERT_TRUE(PumpUntil([&] { return Listed(core, title); }, 60000)) << "the other program's window shows";

    // The window dialog lists the test's window; choosing it captures it at once.
    int listedAt = -1;
    int result = RunModal(new CWndSelectWnd(L"select_windows.xml", L"skin", m_pWnd, L""), m_pWnd->GetHWND(),
                          L"星澜窗口", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW, [&](CWndBase* dialog) {
                              auto* combo = static_cast<CComboUI*>(ControlOf(dialog, L"ID_Lum_Combo_Select_WindowsUI"));
                              for (int i = 0; i < combo->GetCount() && listedAt < 0; ++i)
                                  if (combo->GetItemAt(i)->GetText() == title.c_str()) listedAt = i;
                              if (listedAt > 0) combo->SelectItem(listedAt, true);
                              Click(dialog, L"ID_Lum_Button_OK_UI");
                          });
    EXPECT_EQ(result, 1);
    ASSERT_GE(listedAt, 0) << "the test's window is listed";
    std::vector<std::wstring> sources = SceneSourceNames(core, nullptr);
    ASSERT_EQ(sources.size(), 1u);
    std::wstring capture = sources[0];
    EXPECT_EQ(core->GetSourceType(capture.c_str()), OBS_KIND_WINDOW);
    ASSERT_EQ(core->SetSourcePosition(capture.c_str(), 700, 400), 1);
    std::string report;
    EXPECT_TRUE(PixelsShow({{850, 500, kGreen}, {690, 500, QColor(0, 0, 0)}}, &report)) << report;

    // The standby dialog: the packs arrive, the first is chosen, OK adds its picture.
    result = RunModal(new CWndSelectImageStandby(L"select_image_standby.xml", L"skin", m_pWnd, L""), m_pWnd->GetHWND(),
                      kStandbyTitle, WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW, [&](CWndBase* base) {
                          auto* dialog = static_cast<CWndSelectImageStandby*>(base);
                          CControlUI* cell = nullptr;
                          PumpUntil([&] {
                              CListUI* list = dialog->GetPictureList();
                              cell = list && list->GetCount() > 0
                                         ? dialog->GetPaintManager()->FindSubControlByName(
                                               list->GetItemAt(0), L"ID_OPT_LIST_STANDBY_PICTURE_1")
                                         : nullptr;
                              return cell && cell->IsVisible() && cell->GetPos().right > cell->GetPos().left;
                          });
                          if (cell) MouseClick(dialog, cell);
                          Click(dialog, L"ID_Lum_Button_OK_UI");
                      });
    EXPECT_EQ(result, 1);
    sources = SceneSourceNames(core, nullptr);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0], L"稍后回来") << "on top, named after its title";
    EXPECT_EQ(core->GetSourceTag(L"稍后回来", nullptr), 61);
    QImage picture(QString::fromStdWString(Utf8ToWide(m_folders.Talvern()) +
                                           L"/download/pictures/standby/71_稍后回来/standbypicture.jpg"));
    ASSERT_FALSE(picture.isNull());
    // Applied as the standby picture, it covers the whole canvas, the capture too.
    int width = core->GetVideoWidth(), height = core->GetVideoHeight();
    auto stretched = [&](int x, int y) {
        return stExpectedPixel{x, y, picture.pixelColor(x * picture.width() / width, y * picture.height() / height)};
    };
    std::vector<stExpectedPixel> expected = {stretched(width / 2, height / 2), stretched(850, 500),
                                             stretched(width - 8, height - 8)};
    EXPECT_TRUE(PixelsShow(expected, &report)) << report;
}
