// The text dialog on the real engine: a red text typed and confirmed with OK is in
// the composed picture where its source stands, with its row in the scene list.
// libobs is one per process, so this is the program's only case.
#include "EngineWindowTestSupport.h"
#include "ScriptedCommonDialogs.h"
#include "dialogs/WndSelectFont.h"

using namespace startup_test;
using namespace DuiLib;

class TextDialogOnTheEngine : public CEngineWindowTest {};

TEST_F(TextDialogOnTheEngine, OkPutsTheTypedTextIntoThePicture)
{
    ASSERT_TRUE(Open()) << "the window or the engine did not start";
    CScriptedDialogs host;
    host.colour = RGB(255, 0, 0);
    bool closed = RunMenuDialog<CWndSelectFont>(
        L"ID_SELECT_IMG_TEXT", L"星澜普通文字", [](CWndSelectFont* dialog) { return dialog->IsPrepared(); },
        [](CWndSelectFont* dialog) {
            CPaintManagerUI* manager = dialog->GetPaintManager();
            static_cast<CRichEditUI*>(manager->FindControl(L"ID_Lum_Edit_Export_WritingUI"))->SetText(L"HHHH");
            static_cast<CComboUI*>(manager->FindControl(L"ID_Lum_Combo_Select_FONT_SIZE"))->SelectItem(40);   // 100
            static_cast<COptionUI*>(manager->FindControl(L"ID_Lum_OptionWriting_RuleUI"))->Selected(true);
            manager->SendNotify(manager->FindControl(L"ID_BTN_DIS_COLOR"), L"click");
            manager->SendNotify(manager->FindControl(L"ID_Lum_Button_OK_UI"), L"click");
        });
    EXPECT_TRUE(closed) << "OK closed the dialog";

    const std::vector<stSceneItem>& items = m_pWnd->GetSceneItems(m_pWnd->GetCurrentSceneKey());
    ASSERT_EQ(items.size(), 1u);
    std::wstring name = items[0].name.GetData();
    EXPECT_EQ(m_pEngine->GetSourceType(name.c_str()), OBS_KIND_TEXT);
    wchar_t text[kObsTextChars] = {}, face[kObsTextChars] = {}, path[kObsTextChars] = {};
    stTextInfo read;
    read.pText = text;
    read.pFontFace = face;
    read.pFilePath = path;
    ASSERT_GE(m_pEngine->GetTextSource(name.c_str(), &read), 0);
    EXPECT_STREQ(text, L"HHHH");
    EXPECT_EQ(read.nFontSize, 100);
    EXPECT_EQ(read.dwColor, 0xFFFF0000u);

    // Moved to a place of its own: the red is there and nowhere before it.
    ASSERT_EQ(m_pEngine->SetSourcePosition(name.c_str(), 600, 400), 1);
    const QRect source(600, 400, 500, 160), elsewhere(0, 0, 600, 400);
    int inside = 0, outside = -1;
    PumpUntil([&] {
        int rowBytes = 0, height = 0;
        std::vector<uint8_t> picture = GrabPicture(m_pEngine, &rowBytes, &height);
        if (picture.empty() || height < source.bottom() + 1) return false;
        inside = CountNear(picture, rowBytes, height, source, Qt::red);
        outside = CountNear(picture, rowBytes, height, elsewhere, Qt::red);
        return inside > 500 && outside == 0;
    }, 10000);
    EXPECT_GT(inside, 500) << "the text's red where the source stands";
    EXPECT_EQ(outside, 0) << "and none elsewhere";
}
