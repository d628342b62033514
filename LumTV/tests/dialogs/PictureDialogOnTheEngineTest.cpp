// The picture dialog on the real engine: a PNG chosen in the open-file dialog and
// confirmed with OK is in the composed picture, with its row in the scene list.
// libobs is one per process, so this is the program's only case.
#include "EngineWindowTestSupport.h"
#include "ScriptedCommonDialogs.h"
#include "TextHelpers.h"
#include "dialogs/WndSelectImg.h"

#include <QImage>
#include <QPainter>

using namespace startup_test;
using namespace DuiLib;

class PictureDialogOnTheEngine : public CEngineWindowTest {};

TEST_F(PictureDialogOnTheEngine, OkPutsTheChosenPictureIntoThePicture)
{
    ASSERT_TRUE(Open()) << "the window or the engine did not start";
    int width = m_pEngine->GetVideoWidth(), height = m_pEngine->GetVideoHeight();
    // Left half red, right half blue, the canvas' size: wherever the new source is
    // placed or fitted, each half is seen at its own side.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QPainter(&image).fillRect(0, 0, width / 2, height, Qt::red);
    std::string file = m_folders.Root() + "/两色.png";
    ASSERT_TRUE(image.save(QString::fromStdString(file), "PNG"));
    CScriptedDialogs host;
    host.files = {Utf8ToWide(file)};

    bool closed = RunMenuDialog<CWndSelectImg>(
        L"ID_SELECT_IMG_IMG", L"星澜图片", [](CWndSelectImg* dialog) { return dialog->IsPrepared(); },
        [](CWndSelectImg* dialog) {
            CPaintManagerUI* manager = dialog->GetPaintManager();
            manager->SendNotify(manager->FindControl(L"ID_Lum_Button_Select_ImageUI"), L"click");
            manager->SendNotify(manager->FindControl(L"ID_Lum_Button_OK_UI"), L"click");
        });
    EXPECT_TRUE(closed) << "OK closed the dialog";

    const std::vector<stSceneItem>& items = m_pWnd->GetSceneItems(m_pWnd->GetCurrentSceneKey());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(m_pEngine->GetSourceType(items[0].name), 3);
    wchar_t path[kObsTextChars] = {};
    int opacity = 0, similarity = 0, smoothness = 0;
    bool keyOn = true;
    uint32_t keyColor = 0;
    ASSERT_GT(m_pEngine->GetImageSource(items[0].name, path, &opacity, &keyOn, &keyColor, &similarity, &smoothness), 0);
    EXPECT_EQ(std::wstring(path), Utf8ToWide(file));
    EXPECT_EQ(opacity, 100);
    EXPECT_FALSE(keyOn);

    std::string report;
    EXPECT_TRUE(PixelsShow({{width / 4, height / 2, Qt::red}, {width * 3 / 4, height / 2, Qt::blue}}, &report)) << report;
}
