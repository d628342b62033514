// The room cover dialog on the real engine: a picture file shown on the canvas is
// what the dialog's snapshot puts into the cover, and OK brings it to the site. The
// uploaded JPEG is decoded on the site's side and compared with the file that went in.
#include "DialogTestSupport.h"
#include "EngineWindowTestSupport.h"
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

class RoomCoverOnTheEngine : public CEngineWindowTest {
protected:
    void SetUp() override
    {
        if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
        ASSERT_TRUE(m_folders.Ready());
        m_folders.PointSiteAt(m_site.Port());
        ASSERT_TRUE(OpenProgramSkin(true));
        SkipStartQuestions(m_folders.Talvern(), kRoom);
    }

    CRoomSite m_site;
};

TEST_F(RoomCoverOnTheEngine, SnapshotOfTheCanvasIsTheUploadedCover)
{
    ASSERT_TRUE(Open(kToken)) << "the window or the engine did not start";
    ASSERT_NO_FATAL_FAILURE(ShowPattern());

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
