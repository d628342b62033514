// The text dialog on the real engine: a red text typed and confirmed with OK is in
// the composed picture where its source stands, with its row in the scene list; then
// edited in the dialog, its background, outline, area, alignment, underline and
// vertical text show in the picture at once (pictures of the window and the dialog
// side by side are kept for a person to look at). libobs is one per process, so
// this is the program's only case.
#include "EngineWindowTestSupport.h"
#include "ScriptedCommonDialogs.h"
#include "dialogs/WndSelectFont.h"

using namespace startup_test;
using namespace DuiLib;

class TextDialogOnTheEngine : public CEngineWindowTest {
protected:
    // How many pixels of the canvas's corner (where the edited text stands) are near
    // the colour, while the UI thread's loop runs.
    bool CornerShows(QColor colour, int atLeast)
    {
        return startup_test::PumpUntil([&] {
            int rowBytes = 0, height = 0;
            std::vector<uint8_t> picture = GrabPicture(m_pEngine, &rowBytes, &height);
            return !picture.empty() &&
                   CountNear(picture, rowBytes, height, QRect(0, 0, 760, 400), colour) >= atLeast;
        }, kEngineWaitMs);
    }
};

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
    }, kEngineWaitMs);
    EXPECT_GT(inside, 500) << "the text's red where the source stands";
    EXPECT_EQ(outside, 0) << "and none elsewhere";

    // Edited: each setting shows in the picture while the dialog is open.
    ASSERT_EQ(m_pEngine->SetSourcePosition(name.c_str(), 0, 0), 1);
    ASSERT_EQ(m_pEngine->SelectSource(name.c_str()), 1);
    using dialog_test::Click;
    using dialog_test::In;
    using dialog_test::Notify;
    bool blueBackground = false, yellowOutline = false, vertical = false;
    int shots = 0;
    RunMenuDialog<CWndSelectFont>(
        L"ID_SELECT_IMG_TEXT", L"星澜普通文字", [](CWndSelectFont* dialog) { return dialog->IsPrepared(); },
        [&](CWndSelectFont* dialog) {
            auto enter = [&](const wchar_t* edit, const wchar_t* text) {
                In<CEditUI>(dialog, edit)->SetText(text);
                Notify(dialog, edit, L"killfocus");
            };
            enter(L"ID_Lum_Edit_Export_WritingUI", L"欢迎来到直播间");
            In<COptionUI>(dialog, L"ID_Lum_Option_Use_ExtentsUI")->Selected(true);
            enter(L"ID_Lum_Edit_Text_Extent_WidthUI", L"700");
            enter(L"ID_Lum_Edit_Text_Extent_HeightUI", L"300");
            In<COptionUI>(dialog, L"ID_Lum_Option_WrapUI")->Selected(true);
            In<CComboUI>(dialog, L"ID_Lum_Combo_AlignUI")->SelectItem(1);
            In<COptionUI>(dialog, L"ID_Lum_Option_Scroll_ModeUI")->Selected(true);
            In<COptionUI>(dialog, L"ID_Lum_Option_UnderlineUI")->Selected(true);
            host.colour = RGB(0, 0, 255);
            Click(dialog, L"ID_Lum_Button_Background_ColorUI");
            enter(L"ID_Lum_Edit_Background_OpacityUI", L"100");
            blueBackground = CornerShows(Qt::blue, 700 * 300 / 2);
            In<COptionUI>(dialog, L"ID_Lum_Option_Use_OutlineUI")->Selected(true);
            host.colour = RGB(255, 255, 0);
            Click(dialog, L"ID_Lum_Button_Outline_ColorUI");
            enter(L"ID_Lum_Edit_Text_Outline_SizeUI", L"5");
            yellowOutline = CornerShows(Qt::yellow, 500);
            shots += ShootBesideThePreview(dialog->GetHWND(), "text_dialog_edit_on_engine.png");
            // One column without wrap, centred in the area and clipped at its foot.
            In<COptionUI>(dialog, L"ID_Lum_Option_WrapUI")->Selected(false);
            In<COptionUI>(dialog, L"ID_Lum_Option_VerticalUI")->Selected(true);
            vertical = startup_test::PumpUntil([&] {
                int rowBytes = 0, height = 0;
                std::vector<uint8_t> picture = GrabPicture(m_pEngine, &rowBytes, &height);
                auto red = [&](QRect area) { return CountNear(picture, rowBytes, height, area, Qt::red); };
                return !picture.empty() && red(QRect(280, 0, 140, 300)) > 200 && red(QRect(0, 0, 250, 400)) == 0 &&
                       red(QRect(450, 0, 300, 400)) == 0 && red(QRect(0, 305, 760, 95)) == 0;
            }, kEngineWaitMs);
            shots += ShootBesideThePreview(dialog->GetHWND(), "text_dialog_vertical_on_engine.png");
            Click(dialog, L"ID_Lum_Button_OK_UI");
        });
    EXPECT_TRUE(blueBackground) << "the background over the whole area";
    EXPECT_TRUE(yellowOutline) << "the outline in its colour";
    EXPECT_TRUE(vertical) << "the text in columns, centred";
    EXPECT_EQ(shots, 2) << "pictures of the window and the dialog";
}
