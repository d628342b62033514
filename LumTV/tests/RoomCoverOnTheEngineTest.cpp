// The room cover dialog on the real engine: a picture file shown on the canvas is
// what the dialog's snapshot puts into the cover, and OK brings it to the site. The
// uploaded JPEG is decoded on the site's side and compared with the file that went in.
#include "DialogTestSupport.h"
#include "EngineTestSupport.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "RoomTestSupport.h"
#include "TextHelpers.h"
#include "dialogs/WndSetObsThumb.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

using namespace DuiLib;
using namespace startup_test;
using namespace dialog_test;
using namespace room_test;

namespace {

const wchar_t* const kRoom = L"10001";
const char* const kToken = "token-abc";

} // namespace

class RoomCoverOnTheEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
        ASSERT_TRUE(m_folders.Ready());
        m_folders.PointSiteAt(m_site.Port());
        ASSERT_TRUE(OpenProgramSkin(true));
        SkipStartQuestions(m_folders.Talvern(), kRoom);
    }
    void TearDown() override { main_wnd_test::EndMainWnd(m_pWnd); }
    bool Open()
    {
        return main_wnd_test::OpenHostWnd(m_pWnd, [this]() -> IObsCore* { return m_pEngine = LoadEngine(m_loader); },
                                          kRoom, 30000, kToken) && m_pEngine;
    }

    CTestFolders m_folders;
    CRoomSite m_site;
    CDllLoader m_loader;
    IObsCore* m_pEngine = nullptr;
    CLumTVWnd* m_pWnd = nullptr;
};

TEST_F(RoomCoverOnTheEngine, SnapshotOfTheCanvasIsTheUploadedCover)
{
    ASSERT_TRUE(Open()) << "the window or the engine did not start";
    int width = m_pEngine->GetVideoWidth(), height = m_pEngine->GetVideoHeight();
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    // The pattern as a file the size of the canvas, so that it covers all of it.
    std::string file = m_folders.Root() + "/pattern.png";
    ASSERT_TRUE(PatternPicture(width, height).save(QString::fromStdString(file), "PNG"));
    const wchar_t* added = m_pEngine->AddImageSource(Utf8ToWide(file).c_str(), 100, false, 0, 0, 0, 0);
    ASSERT_TRUE(added && *added);
    std::string report;
    bool shown = false;
    PumpUntil([&] {
        return shown = WaitForPixels(m_pEngine,
                                     {{width / 2, height / 20, PatternAt(0.5, 0.05)},
                                      {width / 4, height / 2, PatternAt(0.25, 0.5)},
                                      {width * 3 / 4, height / 2, PatternAt(0.75, 0.5)}},
                                     &report, 50);
    }, 10000);
    ASSERT_TRUE(shown) << report;

    int result = RunModal(new CWndSetObsThumb(L"Selete_Thumbnail.xml", L"skin", m_pWnd), m_pWnd->GetHWND(),
                          L"星澜房间海报", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW, [](CWndBase* dialog) {
                              Click(dialog, L"ID_Lum_Button_Thumbnail_Screenshot_PicturesUI");
                              Click(dialog, L"ID_Lum_Button_OK_UI");
                          });
    EXPECT_EQ(result, 1);
    std::vector<std::string> uploads = m_site.Bodies(std::string("/app/room/notify/act/upimg/token/") + kToken);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_TRUE(ShowsPattern(DecodeJpeg(uploads[0])));
    EXPECT_EQ(uploads[0], ReadFile(WideToUtf8(CLumTVWnd::RoomPicturePath())));
}
