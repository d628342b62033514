// The camera source dialog on the recording fake engine, driven through the
// toolkit: add and edit modes, live apply, Cancel, the device, format and sound
// lists, the chroma-key number keys, the colour panel, the border packs (against
// the site simulator and hostile descriptors), the engine's camera failure and a
// screen picture.
#include "FakeObsCore.h"
#include "FileHelpers.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "MsgBoxAnswerer.h"
#include "ScriptedCommonDialogs.h"
#include "SiteSimulator.h"
#include "StartupTestSupport.h"
#include "TextHelpers.h"
#include "dialogs/WndSelectCame.h"

#include "win32/CommonDialogs.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

using namespace startup_test;
using namespace DuiLib;

namespace {

const wchar_t* const kRoom = L"10001";
const wchar_t* const kTitle = L"星澜摄像头";

// The 17 camera values as the fake records them, for comparing whole calls.
struct stSent {
    std::wstring device, path;
    int width, height;
    bool keyOn;
    uint32_t keyColor;
    int similarity, blend, spill;
    float gamma;
    int opacity;
    bool flipH, flipV, border;
    std::wstring picture;
    int left, top;
    std::vector<std::wstring> Args() const
    {
        auto b = [](bool v) { return std::wstring(v ? L"1" : L"0"); };
        auto n = [](long long v) { return std::to_wstring(v); };
        wchar_t g[32];
        swprintf(g, 32, L"%g", (double)gamma);
        return {device, path, n(width), n(height), b(keyOn), n(keyColor), n(similarity), n(blend), n(spill), g,
                n(opacity), b(flipH), b(flipV), b(border), picture, n(left), n(top)};
    }
};

std::vector<std::wstring> Tail(const stFakeCall& call)
{
    return call.args.empty() ? call.args : std::vector<std::wstring>(call.args.begin() + 1, call.args.end());
}

class WndSelectCame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!UsePrivateDisplay()) GTEST_SKIP() << "needs Xvfb";
        ASSERT_TRUE(main_wnd_test::PrepareOfflineHost(m_folders, kRoom));
        m_engine.AddScene(L"场景一");
        m_engine.SelectScene(L"场景一");
        m_engine.SetVideoDevices({{L"USB Camera", L"/dev/video0", {{1280, 720}, {640, 480}}},
                                  {L"HD Webcam", L"/dev/video2", {{1920, 1080}, {1280, 720}, {320, 240}}}});
        m_engine.SetAudioCaptureDevices({{L"内置麦克风", L"alsa_input.0"}, {L"USB 麦克风", L"alsa_input.1"}});
    }
    void TearDown() override
    {
        if (m_hDialog && IsWindow(m_hDialog)) DestroyWindow(m_hDialog);
        main_wnd_test::EndMainWnd(m_pWnd);
    }
    bool OpenMain()
    {
        return main_wnd_test::OpenHostWnd(m_pWnd, [this]() -> IObsCore* { return &m_engine; }, kRoom, 15000);
    }
    // The dialog as its opener makes it, but without the modal loop, so that the test
    // drives it; true once its opening ran. Mouse input has reached it, as when a
    // host works with it (notifications before that are the window's own filling).
    bool OpenDialog(const std::wstring& name = L"")
    {
        auto* dialog = new CWndSelectCame(L"select_came.xml", L"skin", m_pWnd, name.c_str());
        if (!dialog->CreateWnd(m_pWnd->GetHWND(), kTitle, WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW))
            return false;
        m_hDialog = dialog->GetHWND();
        dialog->CenterWindow();
        dialog->ShowWindow(true, true);
        if (!PumpUntil([this] { return !IsWindow(m_hDialog) || Manager()->IsWindowInitSent(); })) return false;
        if (IsWindow(m_hDialog)) SendMessageW(m_hDialog, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
        return true;
    }
    bool DialogOpen() const { return m_hDialog && IsWindow(m_hDialog); }
    CPaintManagerUI* Manager()
    {
        auto* dialog = dynamic_cast<WindowImplBase*>(WindowProcOf(m_hDialog));
        return dialog ? dialog->GetPaintManager() : nullptr;
    }
    template <class T = CControlUI>
    T* Find(const wchar_t* name) { return static_cast<T*>(Manager()->FindControl(name)); }
    void Click(const wchar_t* name) { Manager()->SendNotify(Find(name), L"click"); }
    void Slide(const wchar_t* name, int value)
    {
        Find<CSliderUI>(name)->SetValue(value);
        Manager()->SendNotify(Find(name), L"valuechanged");
    }
    void Select(const wchar_t* combo, int index) { Find<CComboUI>(combo)->SelectItem(index); }
    void Toggle(const wchar_t* option, bool on) { Find<COptionUI>(option)->Selected(on); }
    std::wstring Text(const wchar_t* name) { return Find(name)->GetText().GetData(); }
    std::vector<std::wstring> Items(const wchar_t* combo)
    {
        std::vector<std::wstring> items;
        auto* list = Find<CComboUI>(combo);
        for (int i = 0; i < list->GetCount(); ++i) items.push_back(list->GetItemAt(i)->GetText().GetData());
        return items;
    }
    // A key pressed in a chroma-key edit, as the keyboard gives it.
    void Key(const wchar_t* edit, Qt::Key key, const QString& text)
    {
        auto* control = Find<CRichEditUI>(edit);
        control->SetFocus();
        auto* input = control->GetWidget()->findChild<QPlainTextEdit*>();
        ASSERT_NE(input, nullptr);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(input, &press);
    }
    bool Closes() { return PumpUntil([this] { return !IsWindow(m_hDialog); }, 5000); }
    std::vector<std::wstring> Rows()
    {
        std::vector<std::wstring> names;
        for (const stSceneItem& item : m_pWnd->GetSceneItems(m_pWnd->GetCurrentSceneKey()))
            names.push_back(item.name.GetData());
        return names;
    }
    // A camera the engine holds with these values and sound.
    std::wstring AddCamera(const stSent& v, const wchar_t* sound, const wchar_t* id, int output, float volume)
    {
        std::wstring name = m_engine.AddCameraSource(v.device.c_str(), v.path.c_str(), v.width, v.height, v.keyOn,
                                                     v.keyColor, v.similarity, v.blend, v.spill, v.gamma, v.opacity,
                                                     v.flipH, v.flipV, v.border, v.picture.c_str(), v.left, v.top);
        m_engine.SetCameraAudio(name.c_str(), sound, id, output, volume, 7, true);
        return name;
    }
    std::wstring BorderFolder() const { return Utf8ToWide(m_folders.Talvern()) + L"/download/pictures/cameborder/"; }
    // A downloaded pack: its folder with the descriptor and picture, and its thumbnail.
    void MakePack(const std::wstring& key, const std::string& descriptor)
    {
        std::string folder = WideToUtf8(BorderFolder() + key);
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(WriteFile(folder + "/border.json", descriptor));
        QImage picture(32, 18, QImage::Format_ARGB32);
        picture.fill(Qt::yellow);
        picture.save(QString::fromStdString(folder + "/border.png"), "PNG");
        picture.save(QString::fromStdString(folder + ".png"), "PNG");
    }
    std::wstring Log() { return LogText(m_folders.AppData()); }

    CTestFolders m_folders;
    CFakeObsCore m_engine;
    CLumTVWnd* m_pWnd = nullptr;
    HWND m_hDialog = nullptr;
};

const stSent kDefaults = {L"USB Camera", L"/dev/video0", 1280, 720, false, 0xFFFFFFFF, 20, 20, 0, 1.0f, 100,
                          false, false, false, L"", 0, 0};

} // namespace

// Add mode: the skin's defaults go to the engine with OK, which creates the source
// and registers it with the main window; the sound defaults follow.
TEST_F(WndSelectCame, AddModeOkCreatesAndRegistersTheSource)
{
    ASSERT_TRUE(OpenMain());
    ASSERT_TRUE(OpenDialog());
    EXPECT_EQ(Items(L"ID_Lum_Combo_Select_GameUI"), (std::vector<std::wstring>{L"USB Camera", L"HD Webcam"}));
    EXPECT_EQ(Items(L"ID_Lum_Combo_Select_CAME_SIZE"), (std::vector<std::wstring>{L"1280 x 720", L"640 x 480"}));
    EXPECT_EQ(Items(L"ID_CAME_COMBO_SELECT_AUDIO"), (std::vector<std::wstring>{L"停用", L"内置麦克风", L"USB 麦克风"}));
    EXPECT_EQ(Text(L"ID_Lum_Combo_Select_CAME_SIZE"), L"1280 x 720");
    EXPECT_EQ(Text(L"ID_LBE_IMG_GAMMA_VALUE"), L"(1.00)");
    EXPECT_EQ(Find<CSliderUI>(L"ID_CAME_SLIDER_GAMMA")->GetValue(), 40);
    EXPECT_EQ(Find<CSliderUI>(L"ID_CAME_SLIDER_OPACITY")->GetValue(), 0);
    EXPECT_EQ(Text(L"ID_LBE_IMG_OPACITY_VALUE"), L"( 0 )");
    EXPECT_EQ(Text(L"ID_CAME_LBE_AUDIO_VOLUME"), L"100%");
    EXPECT_TRUE(Find<COptionUI>(L"ID_CAME_OPT_OUTPUT_STREAM")->IsSelected());
    EXPECT_EQ(Text(L"ID_EDIT_COLOR_OVERFLOW"), L"0");
    EXPECT_EQ(m_engine.CountCalls("AddCameraSource"), 0) << "nothing before an apply";

    Click(L"ID_Lum_Button_OK_UI");
    ASSERT_EQ(m_engine.CountCalls("AddCameraSource"), 1);
    EXPECT_EQ(m_engine.LastCall("AddCameraSource").args, kDefaults.Args());
    std::vector<std::wstring> sources = m_engine.GetSourceNames(L"场景一");
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(m_engine.LastCall("SetCameraAudio").args,
              (std::vector<std::wstring>{sources[0], L"<null>", L"<null>", L"1", L"1", L"0", L"0"}));
    EXPECT_EQ(Rows(), sources) << "registered with the main window";
    EXPECT_TRUE(Closes());
    EXPECT_NE(Log().find(L"SelectCame click Btn Name: ID_Lum_Button_OK_UI End"), std::wstring::npos);
}

// "调整画质" is offered for the open camera of a device that reports picture controls:
// not before the camera is opened, not for a device without any, at once in edit
// mode; a click asks the engine to show them. Without an engine it is never offered.
TEST_F(WndSelectCame, PictureControlsAreOfferedOnlyForAnOpenCameraThatHasThem)
{
    m_engine.SetVideoDevices({{L"USB Camera", L"/dev/video0", {{1280, 720}}, 3},
                              {L"HD Webcam", L"/dev/video2", {{1920, 1080}}, 0}});
    ASSERT_TRUE(OpenMain());
    ASSERT_TRUE(OpenDialog());
    auto* adjust = Find<CButtonUI>(L"ID_BTN_ADJUST_CAME_PIC");
    EXPECT_FALSE(adjust->IsEnabled()) << "no camera open yet";
    Click(L"ID_Lum_Button_OpenUI");
    ASSERT_EQ(m_engine.CountCalls("AddCameraSource"), 1);
    EXPECT_TRUE(adjust->IsEnabled());
    Click(L"ID_BTN_ADJUST_CAME_PIC");
    EXPECT_EQ(m_engine.LastCall("ShowVideoDeviceProperties").args,
              (std::vector<std::wstring>{L"USB Camera", L"/dev/video0", L"<ptr>"}));
    Select(L"ID_Lum_Combo_Select_GameUI", 1);
    EXPECT_EQ(m_engine.LastCall("UpdateCameraSource").args[2], L"/dev/video2");
    EXPECT_FALSE(adjust->IsEnabled()) << "the camera now captures a device without controls";
    Select(L"ID_Lum_Combo_Select_GameUI", 0);
    EXPECT_TRUE(adjust->IsEnabled());
    Click(L"ID_Lum_Button_OK_UI");
    ASSERT_TRUE(Closes());

    ASSERT_TRUE(OpenDialog(m_engine.GetSourceNames(L"场景一").at(0)));
    EXPECT_TRUE(Find<CButtonUI>(L"ID_BTN_ADJUST_CAME_PIC")->IsEnabled()) << "edit mode: the camera is open";
    Click(L"ID_Lum_Button_Cancel_UI");
    ASSERT_TRUE(Closes());

    auto* alone = new CWndSelectCame(L"select_came.xml", L"skin", nullptr, L"");
    ASSERT_TRUE(alone->CreateWnd(nullptr, kTitle, WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW));
    m_hDialog = alone->GetHWND();
    alone->ShowWindow(true, true);
    ASSERT_TRUE(PumpUntil([this] { return Manager()->IsWindowInitSent(); }));
    EXPECT_FALSE(Find<CButtonUI>(L"ID_BTN_ADJUST_CAME_PIC")->IsEnabled()) << "no engine";
}

// Add mode: "打开摄像头" creates the source, later changes update it at once, and
// Cancel takes it away again.
TEST_F(WndSelectCame, AddModeCancelRemovesTheSourceMadeHere)
{
    ASSERT_TRUE(OpenMain());
    ASSERT_TRUE(OpenDialog());
    Click(L"ID_Lum_Button_OpenUI");
    ASSERT_EQ(m_engine.CountCalls("AddCameraSource"), 1);
    std::wstring name = m_engine.GetSourceNames(L"场景一").at(0);
    Toggle(L"ID_CAME_OPT_IMG_H_SWITCH", true);
    ASSERT_EQ(m_engine.CountCalls("UpdateCameraSource"), 1);
    EXPECT_EQ(m_engine.LastCall("UpdateCameraSource").args[0], name);
    EXPECT_EQ(m_engine.LastCall("UpdateCameraSource").args[12], L"1") << "horizontal flip";
    EXPECT_EQ(m_engine.CountCalls("AddCameraSource"), 1) << "created once";

    Click(L"ID_Lum_Button_Cancel_UI");
    EXPECT_TRUE(Closes());
    EXPECT_TRUE(m_engine.GetSourceNames(L"场景一").empty());
    EXPECT_TRUE(Rows().empty());
}

// A camera the engine cannot open makes no source: OK keeps the dialog open and the
// engine's failure notice is told there.
TEST_F(WndSelectCame, AFailedAddKeepsTheDialogOpenForTheFailureNotice)
{
    ASSERT_TRUE(OpenMain());
    ASSERT_TRUE(OpenDialog());
    m_engine.SetAddFails(true);
    Click(L"ID_Lum_Button_OK_UI");
    EXPECT_EQ(m_engine.CountCalls("AddCameraSource"), 1);
    EXPECT_EQ(m_engine.CountCalls("SetCameraAudio"), 0);
    EXPECT_TRUE(Rows().empty());
    CBoxAnswerer boxes;
    ::PostMessageW(m_hDialog, WM_OBS_CAMERA_FAILED, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return boxes.texts.size() == 1; }));
    EXPECT_EQ(boxes.texts[0], L"打开摄像头失败，请检查设备是否被占用");
    EXPECT_TRUE(DialogOpen());
}

// Add mode with nothing applied: Cancel and the close button remove nothing.
TEST_F(WndSelectCame, AddModeCloseWithoutApplyTouchesNothing)
{
    ASSERT_TRUE(OpenMain());
    ASSERT_TRUE(OpenDialog());
    Click(L"ID_SELECT_CAME_BTN_CLOSE");
    EXPECT_TRUE(Closes());
    EXPECT_EQ(m_engine.CountCalls("AddCameraSource"), 0);
    EXPECT_EQ(m_engine.CountCalls("RemoveSource"), 0);
}

// Without an engine the dialog shows its skin and sends nothing: OK stays open,
// Cancel only closes.
TEST_F(WndSelectCame, WithoutAnEngineNothingIsApplied)
{
    m_engine.ClearCalls();
    auto* dialog = new CWndSelectCame(L"select_came.xml", L"skin", nullptr, L"摄像头");
    ASSERT_TRUE(dialog->CreateWnd(nullptr, kTitle, WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW));
    m_hDialog = dialog->GetHWND();
    dialog->ShowWindow(true, true);
    ASSERT_TRUE(PumpUntil([this] { return Manager()->IsWindowInitSent(); }));
    EXPECT_TRUE(Items(L"ID_Lum_Combo_Select_GameUI").empty());
    EXPECT_EQ(Text(L"ID_LBE_IMG_GAMMA_VALUE"), L"（ 0.5 ）") << "the skin's text";
    CBoxAnswerer boxes;
    Click(L"ID_Lum_Button_OK_UI");
    Click(L"ID_Lum_Button_OpenUI");
    PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(DialogOpen());
    EXPECT_TRUE(boxes.texts.empty()) << "refused before any question";
    Click(L"ID_Lum_Button_Cancel_UI");
    EXPECT_TRUE(Closes());
    EXPECT_TRUE(m_engine.GetCalls().empty());
}

// Edit mode: the dialog shows what the engine holds; every change goes to the
// engine at once, and Cancel writes back all 17 values and the sound as read.
TEST_F(WndSelectCame, EditModeCancelRestoresTheValuesReadAtOpen)
{
    stSent stored = {L"HD Webcam", L"/dev/video2", 320, 240, true, 0xFF10FF20, 300, 45, 9, 1.5f, 70,
                     true, false, true, L"/some/pack/border.png", 8, 6};
    std::wstring name = AddCamera(stored, L"USB 麦克风", L"alsa_input.1", 2, 0.4f);
    ASSERT_TRUE(OpenMain());
    ASSERT_TRUE(OpenDialog(name));
    EXPECT_EQ(Text(L"ID_Lum_Combo_Select_GameUI"), L"HD Webcam");
    EXPECT_EQ(Text(L"ID_Lum_Combo_Select_CAME_SIZE"), L"320 x 240");
    EXPECT_TRUE(Find<COptionUI>(L"ID_OPT_COLOR_IS_USER")->IsSelected());
    EXPECT_EQ(Find(L"ID_BTN_SELECT_COLOR_DIS")->GetBkColor(), 0xFF10FF20u);
    EXPECT_EQ(Text(L"ID_EDIT_COLOR_MIXEDNESS"), L"300");
    EXPECT_EQ(Text(L"ID_EDIT_COLOR_SEMBLANCE"), L"45");
    EXPECT_EQ(Text(L"ID_EDIT_COLOR_OVERFLOW"), L"0") << "spill reduction is never read back";
    EXPECT_EQ(Text(L"ID_LBE_IMG_GAMMA_VALUE"), L"(1.50)");
    EXPECT_EQ(Find<CSliderUI>(L"ID_CAME_SLIDER_GAMMA")->GetValue(), 80);
    EXPECT_EQ(Find<CSliderUI>(L"ID_CAME_SLIDER_OPACITY")->GetValue(), 30);
    EXPECT_EQ(Text(L"ID_LBE_IMG_OPACITY_VALUE"), L"( 30 )");
    EXPECT_TRUE(Find<COptionUI>(L"ID_CAME_OPT_IMG_H_SWITCH")->IsSelected());
    EXPECT_FALSE(Find<COptionUI>(L"ID_CAME_OPT_IMG_V_SWITCH")->IsSelected());
    EXPECT_TRUE(Find<COptionUI>(L"ID_OPT_CAME_BORDER")->IsSelected());
    EXPECT_EQ(Text(L"ID_CAME_COMBO_SELECT_AUDIO"), L"USB 麦克风");
    EXPECT_EQ(Find<CSliderUI>(L"ID_CAME_SLI_AUDIO_VOLUME")->GetValue(), 40);
    EXPECT_EQ(Text(L"ID_CAME_LBE_AUDIO_VOLUME"), L"40%");
    EXPECT_TRUE(Find<COptionUI>(L"ID_CAME_OPT_OUTPUT_DESKTOP")->IsSelected());
    EXPECT_EQ(m_engine.CountCalls("UpdateCameraSource"), 0) << "opening sends nothing";
    EXPECT_EQ(m_engine.CountCalls("SetCameraAudio"), 1) << "only the test's own";

    // Live changes, each one sent at once.
    Slide(L"ID_CAME_SLIDER_GAMMA", 100);
    EXPECT_EQ(Text(L"ID_LBE_IMG_GAMMA_VALUE"), L"( 1.75 )");
    EXPECT_EQ(m_engine.LastCall("UpdateCameraSource").args[10], L"1.75");
    Slide(L"ID_CAME_SLIDER_OPACITY", 55);
    EXPECT_EQ(Text(L"ID_LBE_IMG_OPACITY_VALUE"), L"( 55 )");
    EXPECT_EQ(m_engine.LastCall("UpdateCameraSource").args[11], L"45") << "opacity is 100 minus transparency";
    Toggle(L"ID_CAME_OPT_IMG_V_SWITCH", true);
    EXPECT_EQ(m_engine.LastCall("UpdateCameraSource").args[13], L"1");
    Select(L"ID_Lum_Combo_Select_CAME_SIZE", 0);
    EXPECT_EQ(m_engine.LastCall("UpdateCameraSource").args[3], L"1920");
    Slide(L"ID_CAME_SLI_AUDIO_VOLUME", 80);
    EXPECT_EQ(Text(L"ID_CAME_LBE_AUDIO_VOLUME"), L"80%");
    EXPECT_EQ(m_engine.LastCall("SetCameraAudio").args,
              (std::vector<std::wstring>{name, L"USB 麦克风", L"alsa_input.1", L"2", L"0.8", L"0", L"0"}));
    Toggle(L"ID_CAME_OPT_OUTPUT_STREAM", true);
    EXPECT_EQ(m_engine.LastCall("SetCameraAudio").args[3], L"1");
    Select(L"ID_CAME_COMBO_SELECT_AUDIO", 0);
    EXPECT_EQ(m_engine.LastCall("SetCameraAudio").args[1], L"<null>") << "\"停用\": no device";
    int updates = m_engine.CountCalls("UpdateCameraSource");
    EXPECT_EQ(updates, 4);

    Click(L"ID_Lum_Button_Cancel_UI");
    EXPECT_TRUE(Closes());
    ASSERT_EQ(m_engine.CountCalls("UpdateCameraSource"), updates + 1);
    stSent restored = stored;
    restored.spill = 0;
    EXPECT_EQ(Tail(m_engine.LastCall("UpdateCameraSource")), restored.Args());
    EXPECT_EQ(m_engine.LastCall("SetCameraAudio").args,
              (std::vector<std::wstring>{name, L"USB 麦克风", L"alsa_input.1", L"2", L"0.4", L"7", L"1"}));
    EXPECT_EQ(m_engine.GetSourceNames(L"场景一"), std::vector<std::wstring>{name}) << "an edited source stays";
}

// A camera without a sound device gets none back on Cancel.
TEST_F(WndSelectCame, EditModeCancelKeepsASoundlessCameraSoundless)
{
    std::wstring name = AddCamera(kDefaults, nullptr, nullptr, 1, 1.0f);
    ASSERT_TRUE(OpenMain());
    ASSERT_TRUE(OpenDialog(name));
    EXPECT_EQ(Text(L"ID_CAME_COMBO_SELECT_AUDIO"), L"停用");
    Click(L"ID_SELECT_CAME_BTN_CLOSE");
    EXPECT_TRUE(Closes());
    EXPECT_EQ(m_engine.LastCall("SetCameraAudio").args,
              (std::vector<std::wstring>{name, L"<null>", L"<null>", L"1", L"1", L"7", L"1"}));
}

// The stored gamma is shown within 0.5 to 1.75; the slider is its place on that range.
TEST_F(WndSelectCame, StoredGammaIsShownClamped)
{
    ASSERT_TRUE(OpenMain());
    struct stCase {
        float gamma;
        const wchar_t* label;
        int slider;
    } cases[] = {{2.0f, L"(1.75)", 100}, {0.2f, L"(0.50)", 0}, {1.0f, L"(1.00)", 40}, {0.75f, L"(0.75)", 20}};
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.gamma);
        stSent stored = kDefaults;
        stored.gamma = c.gamma;
        std::wstring name = AddCamera(stored, nullptr, nullptr, 1, 1.0f);
        ASSERT_TRUE(OpenDialog(name));
        EXPECT_EQ(Text(L"ID_LBE_IMG_GAMMA_VALUE"), c.label);
        EXPECT_EQ(Find<CSliderUI>(L"ID_CAME_SLIDER_GAMMA")->GetValue(), c.slider);
        DestroyWindow(m_hDialog);
        ASSERT_TRUE(Closes());
    }
}

// Choosing another device asks for its sizes, takes the first one, switches the
// sound off and applies.
TEST_F(WndSelectCame, AnotherDeviceResetsTheFormatAndTheSound)
{
    std::wstring name = AddCamera(kDefaults, L"内置麦克风", L"alsa_input.0", 1, 1.0f);
    ASSERT_TRUE(OpenMain());
    ASSERT_TRUE(OpenDialog(name));
    Select(L"ID_Lum_Combo_Select_CAME_SIZE", 1);
    EXPECT_EQ(Text(L"ID_CAME_COMBO_SELECT_AUDIO"), L"内置麦克风");
    m_engine.ClearCalls();

    Select(L"ID_Lum_Combo_Select_GameUI", 1);
    ASSERT_EQ(m_engine.CountCalls("EnumVideoFormats"), 1);
    stFakeCall asked = m_engine.LastCall("EnumVideoFormats");
    EXPECT_EQ(asked.args[0], L"HD Webcam");
    EXPECT_EQ(asked.args[1], L"/dev/video2");
    EXPECT_EQ(asked.args[3], L"0") << "the count after a change";
    EXPECT_EQ(Items(L"ID_Lum_Combo_Select_CAME_SIZE"),
              (std::vector<std::wstring>{L"1920 x 1080", L"1280 x 720", L"320 x 240"}));
    EXPECT_EQ(Text(L"ID_Lum_Combo_Select_CAME_SIZE"), L"1920 x 1080");
    EXPECT_EQ(Text(L"ID_CAME_COMBO_SELECT_AUDIO"), L"停用");
    stSent expected = kDefaults;
    expected.device = L"HD Webcam";
    expected.path = L"/dev/video2";
    expected.width = 1920;
    expected.height = 1080;
    EXPECT_EQ(Tail(m_engine.LastCall("UpdateCameraSource")), expected.Args());
    EXPECT_EQ(m_engine.LastCall("SetCameraAudio").args[1], L"<null>");
}

// The engine's lists never overrun the dialog's 20 entries of 512 characters; no
// device or no size is told and nothing is sent; a failed device list closes.
TEST_F(WndSelectCame, DeviceListsAreBoundedAndEmptyOnesRefuseToApply)
{
    ASSERT_TRUE(OpenMain());
    std::vector<CFakeObsCore::stDeviceEntry> many;
    for (int i = 0; i < 25; ++i) {
        std::vector<stVideoFormat> formats;
        for (int f = 0; f < 25; ++f) formats.push_back({100 + f, 50 + f});
        many.push_back({L"Camera " + std::to_wstring(i), L"/dev/video" + std::to_wstring(i), formats});
    }
    std::wstring longName(600, L'长');
    std::vector<std::pair<std::wstring, std::wstring>> sounds(25, {L"麦克风", L"id"});
    struct stCase {
        const char* why;
        std::vector<CFakeObsCore::stDeviceEntry> devices;
        int result;
        size_t deviceItems, formatItems;
        std::vector<std::wstring> boxes;   // told on open and on OK
        bool closesAtOpen;
    } cases[] = {
        {"no camera", {}, 0, 0, 0, {L"请选择摄像头！"}, false},
        {"a camera with no sizes", {{L"Cam", L"/dev/video0", {}}}, 0, 1, 0, {L"请选择当前摄像头分辨率！"}, false},
        {"more than 20 of each", many, 0, 20, 20, {}, false},
        {"a 600-character name", {{longName, L"/dev/video0", {{640, 480}}}}, 0, 1, 1, {}, false},
        {"the device list fails", {{L"Cam", L"/dev/video0", {{640, 480}}}}, -1, 0, 0,
         {L"摄像头初始化失败，请确定是否有可用摄像头设备!"}, true},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        m_engine.SetVideoDevices(c.devices, c.result);
        m_engine.SetAudioCaptureDevices(sounds);
        m_engine.ClearCalls();
        CBoxAnswerer boxes;
        ASSERT_TRUE(OpenDialog());
        if (c.closesAtOpen) {
            EXPECT_TRUE(Closes());
            EXPECT_EQ(boxes.texts, c.boxes);
            EXPECT_EQ(m_engine.CountCalls("EnumAudioCaptureDevices"), 0);
            continue;
        }
        EXPECT_EQ(Items(L"ID_Lum_Combo_Select_GameUI").size(), c.deviceItems);
        EXPECT_EQ(Items(L"ID_Lum_Combo_Select_CAME_SIZE").size(), c.formatItems);
        EXPECT_EQ(Items(L"ID_CAME_COMBO_SELECT_AUDIO").size(), 21u) << "\"停用\" and 20 inputs";
        if (c.formatItems == 20) {
            EXPECT_EQ(Items(L"ID_Lum_Combo_Select_CAME_SIZE").back(), L"119 x 69");
        }
        bool longOne = !c.devices.empty() && c.devices[0].name == longName;
        if (longOne) {
            EXPECT_EQ(Items(L"ID_Lum_Combo_Select_GameUI")[0], longName.substr(0, kObsTextChars - 1));
        }
        Click(L"ID_Lum_Button_OK_UI");
        EXPECT_EQ(boxes.texts, c.boxes);
        if (!c.boxes.empty()) {
            EXPECT_TRUE(DialogOpen()) << "a refused OK stays open";
            EXPECT_EQ(m_engine.CountCalls("AddCameraSource"), 0);
            DestroyWindow(m_hDialog);
            continue;
        }
        ASSERT_TRUE(Closes());
        stFakeCall added = m_engine.LastCall("AddCameraSource");
        ASSERT_FALSE(added.op.empty());
        EXPECT_EQ(added.args[0], c.devices[0].name.substr(0, kObsTextChars - 1)) << "cut to its buffer";
        for (const std::wstring& source : m_engine.GetSourceNames(L"场景一")) m_pWnd->DeleteSourceByName(source.c_str());
    }
}

// Only digits reach the chroma-key numbers, and only while the number stays at most
// 1000; Backspace works. Keys that change a number apply it (in add mode the first
// one creates the source).
TEST_F(WndSelectCame, ChromaKeyNumbersTakeOnlyDigitsUpTo1000)
{
    ASSERT_TRUE(OpenMain());
    ASSERT_TRUE(OpenDialog());
    struct stCase {
        const char* why;
        const wchar_t* before;
        int selFrom, selTo;      // -1: caret at the end
        Qt::Key key;
        const char* text;
        const wchar_t* after;
    } cases[] = {
        {"a digit at the end", L"20", -1, -1, Qt::Key_0, "0", L"200"},
        {"up to 1000", L"100", -1, -1, Qt::Key_0, "0", L"1000"},
        {"past 1000", L"1000", -1, -1, Qt::Key_1, "1", L"1000"},
        {"past 1000 at the front", L"200", 0, 0, Qt::Key_9, "9", L"200"},
        {"a letter", L"20", -1, -1, Qt::Key_A, "a", L"20"},
        {"a sign", L"20", -1, -1, Qt::Key_Minus, "-", L"20"},
        {"in place of the selection", L"20", 0, 1, Qt::Key_9, "9", L"90"},
        // Only the selection is replaced: "0101" with its second "0" selected becomes
        // "0191", which is allowed, though "9191" is not.
        {"a selection whose text recurs", L"0101", 2, 3, Qt::Key_9, "9", L"0191"},
        {"backspace", L"250", -1, -1, Qt::Key_Backspace, "\b", L"25"},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        auto* edit = Find<CRichEditUI>(L"ID_EDIT_COLOR_MIXEDNESS");
        edit->SetText(c.before);
        edit->SetFocus();
        long end = (long)wcslen(c.before);
        edit->SetSel(c.selFrom >= 0 ? c.selFrom : end, c.selFrom >= 0 ? c.selTo : end);
        Key(L"ID_EDIT_COLOR_MIXEDNESS", c.key, QString::fromLatin1(c.text));
        EXPECT_EQ(Text(L"ID_EDIT_COLOR_MIXEDNESS"), c.after);
        if (std::wstring(c.before) != c.after) {
            stFakeCall sent = m_engine.LastCall(m_engine.CountCalls("UpdateCameraSource") ? "UpdateCameraSource"
                                                                                         : "AddCameraSource");
            ASSERT_FALSE(sent.op.empty()) << "a changed number is applied";
            EXPECT_EQ(sent.args[sent.op == "AddCameraSource" ? 6 : 7], std::to_wstring(std::stoi(c.after)));
        }
    }
    EXPECT_EQ(m_engine.CountCalls("AddCameraSource"), 1) << "the first change created the source";

    // The blend edit obeys the same keys.
    Find<CRichEditUI>(L"ID_EDIT_COLOR_SEMBLANCE")->SetText(L"99");
    Key(L"ID_EDIT_COLOR_SEMBLANCE", Qt::Key_X, "x");
    EXPECT_EQ(Text(L"ID_EDIT_COLOR_SEMBLANCE"), L"99");
    EXPECT_NE(Log().find(L"CWndSelectCame::CheckEditDigit L: "), std::wstring::npos);
}

// The colour panel starts at 0x373737; its choice (0x00BBGGRR) becomes the key
// colour 0xFFRRGGBB and goes with the next apply, not at once.
TEST_F(WndSelectCame, TheColourPanelsChoiceGoesWithTheNextApply)
{
    CScriptedDialogs colours;
    ASSERT_TRUE(OpenMain());
    ASSERT_TRUE(OpenDialog());
    Click(L"ID_Lum_Button_OpenUI");
    int updates = m_engine.CountCalls("UpdateCameraSource");

    colours.colour = RGB(0x11, 0x22, 0x33);
    Click(L"ID_BTN_OPEN_COLOR_PANEL");
    EXPECT_EQ(Find(L"ID_BTN_SELECT_COLOR_DIS")->GetBkColor(), 0xFF112233u);
    EXPECT_EQ(m_engine.CountCalls("UpdateCameraSource"), updates) << "nothing sent by the panel";
    colours.colour = 0;
    Click(L"ID_BTN_SELECT_COLOR_DIS");
    EXPECT_EQ(Find(L"ID_BTN_SELECT_COLOR_DIS")->GetBkColor(), 0xFF112233u) << "a cancelled panel changes nothing";
    EXPECT_EQ(colours.seenInitial, (std::vector<COLORREF>{0x373737, 0x373737}));
    EXPECT_EQ(colours.colourOwners[0], m_hDialog);

    Toggle(L"ID_OPT_COLOR_IS_USER", true);
    stFakeCall sent = m_engine.LastCall("UpdateCameraSource");
    EXPECT_EQ(sent.args[5], L"1");
    EXPECT_EQ(sent.args[6], std::to_wstring(0xFF112233u));
}

// "吸管" holds the mouse: a press over another program's window takes that pixel's
// colour as the key colour, a press on the dialog's own button picks without
// pressing it, and the release lets the mouse go and applies.
TEST_F(WndSelectCame, TheStrawPicksAScreenPixelAndAppliesOnRelease)
{
    std::wstring name = AddCamera(kDefaults, nullptr, nullptr, 1, 1.0f);
    ASSERT_TRUE(OpenMain());
    ASSERT_TRUE(OpenDialog(name));
    MoveWindow(m_hDialog, 100, 100, 652, 419, TRUE);
    ASSERT_TRUE(PumpUntil([this] { return IsWindowOnScreen(m_hDialog); }, 5000));
    unsigned long red = ColouredWindow(900, 600, 120, 80, 0xD02010);
    auto press = [&](int x, int y) {
        PointerTo(x, y);
        PumpUntil([] { return false; }, 60);
        LeftButton(true);
        PumpUntil([] { return false; }, 100);
        LeftButton(false);
        return PumpUntil([] { return GetCapture() == nullptr; }, 3000);
    };

    Click(L"ID_BTN_OPEN_STRAW");
    EXPECT_EQ(GetCapture(), m_hDialog);
    m_engine.ClearCalls();
    ASSERT_TRUE(press(960, 640));
    EXPECT_EQ(Find(L"ID_BTN_SELECT_COLOR_DIS")->GetBkColor(), 0xFFD02010u);
    ASSERT_EQ(m_engine.CountCalls("UpdateCameraSource"), 1) << "applied on release";
    EXPECT_EQ(m_engine.LastCall("UpdateCameraSource").args[6], std::to_wstring(0xFFD02010u));

    // A press on the dialog's own OK button picks; the button is not pressed.
    RECT ok = Find(L"ID_Lum_Button_OK_UI")->GetPos();
    Click(L"ID_BTN_OPEN_STRAW");
    ASSERT_TRUE(press(100 + ok.left + 8, 100 + (ok.top + ok.bottom) / 2));   // clear of its text
    EXPECT_TRUE(DialogOpen()) << "OK was not pressed";
    const uint32_t kHotOk = 0xFF1A5FB4;   // the OK button as it shows under the pointer
    EXPECT_EQ(Find(L"ID_BTN_SELECT_COLOR_DIS")->GetBkColor(), kHotOk);
    EXPECT_TRUE(Find(L"ID_Lum_Button_OK_UI")->IsMouseEnabled());
    EXPECT_EQ(m_engine.CountCalls("UpdateCameraSource"), 2);

    // Without "吸管" a press elsewhere picks nothing.
    ASSERT_TRUE(press(960, 640));
    EXPECT_EQ(Find(L"ID_BTN_SELECT_COLOR_DIS")->GetBkColor(), kHotOk);
    EXPECT_EQ(m_engine.CountCalls("UpdateCameraSource"), 2);
    DestroyXWindow(red);
}

// The engine's camera failure reaches the dialog through the main window, which
// keeps the dialog's window from its opener; the dialog tells and stays open.
TEST_F(WndSelectCame, TheOpenerKeepsTheWindowForTheCameraFailure)
{
    std::wstring name = AddCamera(kDefaults, nullptr, nullptr, 1, 1.0f);
    ASSERT_TRUE(OpenMain());
    ASSERT_EQ(m_engine.SelectSource(name.c_str()), 1);
    CBoxAnswerer boxes;
    bool stayedOpen = false;
    HWND seen = nullptr;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        HWND dialog = FindWindowW(nullptr, kTitle);
        if (!seen && dialog) {
            seen = dialog;
            ::PostMessageW(m_pWnd->GetHWND(), WM_OBS_CAMERA_FAILED, 0, 0);
        } else if (seen && boxes.texts.size() == 1 && !stayedOpen) {
            stayedOpen = IsWindow(seen);
            ::PostMessageW(seen, WM_CLOSE, 0, 0);
        }
    });
    watch.start();
    m_pWnd->OpenCameraDialog();
    watch.stop();
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(m_pWnd->GetCameraDialogWindow(), seen);
    EXPECT_EQ(boxes.texts, (std::vector<std::wstring>{L"打开摄像头失败，请检查设备是否被占用"}));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(m_engine.LastCall("GetCameraSource").args, std::vector<std::wstring>{name}) << "edit mode";
}

// Border packs the main window lists: a stored border is chosen at open even while
// other packs still wait for their download; the pack's descriptor gives the
// picture and the insets; a broken or escaping descriptor gives neither.
TEST_F(WndSelectCame, TheChosenPacksDescriptorGivesPictureAndInsets)
{
    ASSERT_TRUE(OpenMain());
    MakePack(L"1_红框", R"({"borderLeft":8,"borderTop":6,"borderRight":8,"borderBottom":6,"pngFilePath":"border.png"})");
    MakePack(L"2_蓝框", R"({"borderLeft":3,"borderTop":4,"pngFilePath":"../1_红框/border.png"})");
    MakePack(L"3_绿框", "not json");
    MakePack(L"4_框", R"({"pngFilePath":"border.png"})");   // its title occurs in every other path
    DecorationMap& map = m_pWnd->GetCameBorderMap();
    map[L"0_待下载"] = {"http://127.0.0.1:1/0.zip", true, L""};
    map[L"1_红框"] = {"http://127.0.0.1:1/1.zip", false, L""};
    map[L"2_蓝框"] = {"http://127.0.0.1:1/2.zip", false, L""};
    map[L"3_绿框"] = {"http://127.0.0.1:1/3.zip", false, L""};
    map[L"4_框"] = {"http://127.0.0.1:1/4.zip", false, L""};
    stSent stored = kDefaults;
    stored.border = true;
    stored.picture = BorderFolder() + L"2_蓝框/border.png";
    std::wstring name = AddCamera(stored, nullptr, nullptr, 1, 1.0f);
    ASSERT_TRUE(OpenDialog(name));
    EXPECT_EQ(Items(L"ID_COMBO_CAME_IMAGE_LIST"), (std::vector<std::wstring>{L"红框", L"蓝框", L"绿框", L"框"}));
    EXPECT_EQ(Text(L"ID_COMBO_CAME_IMAGE_LIST"), L"蓝框") << "the stored border's folder, not a title within it";
    EXPECT_EQ(std::wstring(Find(L"ID_LAB_CAME_IMAGE_BACK")->GetBkImage()), L"file='" + BorderFolder() + L"2_蓝框.png'");
    EXPECT_EQ(m_engine.CountCalls("UpdateCameraSource"), 0);

    struct stCase {
        int item;
        const wchar_t* picture;   // after the border folder
        int left, top;
        const char* why;
    } cases[] = {
        {0, L"1_红框/border.png", 8, 6, "a sound descriptor"},
        {1, L"2_蓝框/", 0, 0, "a picture outside its pack is refused"},
        {2, L"3_绿框/", 0, 0, "no JSON"},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        Select(L"ID_COMBO_CAME_IMAGE_LIST", c.item);
        stFakeCall sent = m_engine.LastCall("UpdateCameraSource");
        ASSERT_FALSE(sent.op.empty()) << "choosing a pack with the border on applies";
        EXPECT_EQ(sent.args[14], L"1");
        EXPECT_EQ(sent.args[15], BorderFolder() + c.picture);
        EXPECT_EQ(sent.args[16], std::to_wstring(c.left));
        EXPECT_EQ(sent.args[17], std::to_wstring(c.top));
    }
    EXPECT_NE(Log().find(L"CWndSelectCame::GetCameBorderInfo End: border.png:"), std::wstring::npos);

    // With the border off a pack change is only remembered.
    Toggle(L"ID_OPT_CAME_BORDER", false);
    int updates = m_engine.CountCalls("UpdateCameraSource");
    Select(L"ID_COMBO_CAME_IMAGE_LIST", 0);
    EXPECT_EQ(m_engine.CountCalls("UpdateCameraSource"), updates);

    // Deleting the chosen pack removes its files, marks it for download and lists the rest.
    Click(L"ID_BTN_CAME_DELETE_BORDER");
    EXPECT_FALSE(Exists(WideToUtf8(BorderFolder()) + "1_红框"));
    EXPECT_TRUE(map[L"1_红框"].bNeedDownload);
    EXPECT_EQ(Items(L"ID_COMBO_CAME_IMAGE_LIST"), (std::vector<std::wstring>{L"蓝框", L"绿框", L"框"}));
    EXPECT_EQ(Text(L"ID_COMBO_CAME_IMAGE_LIST"), L"蓝框");
}

// The descriptor from the pack: values are checked and the picture must stay a
// file of the pack folder.
TEST_F(WndSelectCame, BorderDescriptorsThatAreBrokenOrEscapeAreRefused)
{
    std::wstring pack = Utf8ToWide(m_folders.Root()) + L"/pack/";
    std::filesystem::create_directories(WideToUtf8(pack) + "sub");
    std::filesystem::create_symlink("/etc", WideToUtf8(pack) + "outside");
    struct stCase {
        std::string json;
        bool read;
        const wchar_t* picture;
        const char* why;
    } cases[] = {
        {R"({"borderLeft":8,"borderTop":6,"borderRight":1,"borderBottom":2,"pngFilePath":"border.png"})", true,
         L"border.png", "sound"},
        {R"({"pngFilePath":"sub/border.png"})", true, L"sub/border.png", "a file in a sub-folder"},
        {"", false, nullptr, "empty"},
        {"{\"pngFilePath\":", false, nullptr, "cut short"},
        {R"(["border.png"])", false, nullptr, "no object"},
        {R"({"borderLeft":8})", false, nullptr, "no picture"},
        {R"({"pngFilePath":""})", false, nullptr, "an empty picture"},
        {R"({"pngFilePath":7})", false, nullptr, "a picture that is no text"},
        {R"({"pngFilePath":"../border.png"})", false, nullptr, "climbs out"},
        {R"({"pngFilePath":"sub/../../border.png"})", false, nullptr, "climbs out on the way"},
        {R"({"pngFilePath":"/etc/passwd"})", false, nullptr, "absolute"},
        {R"({"pngFilePath":"outside/passwd"})", false, nullptr, "through a link out of the pack"},
        {"{\"pngFilePath\":\"" + std::string(600, 'a') + ".png\"}", false, nullptr, "longer than 512 characters"},
        {R"({"borderLeft":-1,"pngFilePath":"border.png"})", false, nullptr, "a negative inset"},
        {R"({"borderTop":99999,"pngFilePath":"border.png"})", false, nullptr, "a huge inset"},
        {R"({"borderTop":"6","pngFilePath":"border.png"})", false, nullptr, "an inset that is text"},
        {R"({"borderLeft":1e30,"pngFilePath":"border.png"})", false, nullptr, "an inset beyond int"},
        {"{\"pngFilePath\":\"border.png\"}" + std::string(70000, ' '), false, nullptr, "too large a file"},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(WriteFile(WideToUtf8(pack) + "border.json", c.json));
        stCameBorderInfo info;
        info.nLeft = 5;
        bool read = ReadCameBorderInfo(pack, info);
        EXPECT_EQ(read, c.read);
        if (!read) {
            EXPECT_EQ(info.strPicture, L"");
            EXPECT_EQ(info.nLeft, 5) << "unchanged";
            continue;
        }
        EXPECT_EQ(info.strPicture, pack + c.picture);
        if (std::string(c.why) == "sound") {
            EXPECT_EQ((std::vector<int>{info.nLeft, info.nTop, info.nRight, info.nBottom}),
                      (std::vector<int>{8, 6, 1, 2}));
        }
    }
    unlink((WideToUtf8(pack) + "border.json").c_str());
    stCameBorderInfo info;
    EXPECT_FALSE(ReadCameBorderInfo(pack, info)) << "missing";
}

// The border list against the site simulator: the list comes when the dialog is
// made and its first pack is fetched; the notice refills the combo keeping the
// chosen pack; "刷新" fetches the list again; a failing list leaves it empty.
class WndSelectCameSite : public WndSelectCame {
protected:
    static void SetUpTestSuite()
    {
        s_pSim = new CSiteSimulator();
        if (!s_pSim->Start()) {
            delete s_pSim;
            s_pSim = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_pSim;
        s_pSim = nullptr;
    }
    void SetUp() override
    {
        WndSelectCame::SetUp();
        if (IsSkipped()) return;
        if (!s_pSim) GTEST_SKIP() << "the site simulator needs node";
        ASSERT_TRUE(s_pSim->Reset());
        m_folders.PointSiteAt(std::stoi(s_pSim->Base().substr(s_pSim->Base().rfind(':') + 1)));
    }
    static inline CSiteSimulator* s_pSim = nullptr;
};

TEST_F(WndSelectCameSite, TheBorderListComesFromTheSiteAndKeepsTheChosenPack)
{
    ASSERT_TRUE(OpenMain());
    ASSERT_TRUE(OpenDialog());
    EXPECT_EQ(s_pSim->RequestPaths("/app/Decoration/list/id/10").size(), 1u);
    // The first pack comes by itself, and its notice fills the combo.
    ASSERT_TRUE(PumpUntil([&] { return Items(L"ID_COMBO_CAME_IMAGE_LIST").size() == 1; }, 15000));
    EXPECT_EQ(Text(L"ID_COMBO_CAME_IMAGE_LIST"), L"金色边框");
    EXPECT_TRUE(s_pSim->RequestPaths("/decoration/10/92/pack.zip").empty()) << "later packs wait for the shop";

    // A second pack arrives while the first is chosen: the choice stays.
    m_pWnd->DownloadDecoration({L"92_简约边框", s_pSim->Base() + "/decoration/10/92/pack.zip", DECORATION_KIND_CAMEBORDER,
                                L""});
    ASSERT_TRUE(PumpUntil([&] { return Items(L"ID_COMBO_CAME_IMAGE_LIST").size() == 2; }, 15000));
    EXPECT_EQ(Text(L"ID_COMBO_CAME_IMAGE_LIST"), L"金色边框");
    Select(L"ID_COMBO_CAME_IMAGE_LIST", 1);
    ::PostMessageW(m_hDialog, WM_CAMEBORDER_READY, 0, 0);
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(Text(L"ID_COMBO_CAME_IMAGE_LIST"), L"简约边框") << "a refill keeps the choice";

    // OK sends the chosen pack's picture and insets (the simulator's packs: 8, 6).
    Toggle(L"ID_OPT_CAME_BORDER", true);
    Click(L"ID_Lum_Button_OK_UI");
    ASSERT_TRUE(Closes());
    stFakeCall added = m_engine.LastCall("AddCameraSource");
    ASSERT_FALSE(added.op.empty());
    EXPECT_EQ(added.args[13], L"1");
    EXPECT_EQ(added.args[14], BorderFolder() + L"92_简约边框/border.png");
    EXPECT_TRUE(Exists(WideToUtf8(added.args[14])));
    EXPECT_EQ(added.args[15], L"8");
    EXPECT_EQ(added.args[16], L"6");
}

TEST_F(WndSelectCameSite, RefreshAndAFailingList)
{
    Json::Value failing;
    failing["path"] = "/app/Decoration/list/id/10";
    failing["status"] = 500;
    failing["body"] = "busy";
    ASSERT_TRUE(s_pSim->Script(failing));
    ASSERT_TRUE(OpenMain());
    ASSERT_TRUE(OpenDialog());
    PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(m_pWnd->GetCameBorderMap().empty());
    EXPECT_TRUE(Items(L"ID_COMBO_CAME_IMAGE_LIST").empty()) << "the list request failed";

    // "刷新" asks again; with the empty combo the first pack of the new list is chosen
    // once it is there.
    Click(L"ID_BTN_CAME_REFRESH");
    EXPECT_EQ(s_pSim->RequestPaths("/app/Decoration/list/id/10").size(), 2u);
    EXPECT_EQ(m_pWnd->GetCameBorderMap().size(), 2u);
    ASSERT_TRUE(PumpUntil([&] { return Items(L"ID_COMBO_CAME_IMAGE_LIST").size() == 1; }, 15000));
    EXPECT_EQ(Text(L"ID_COMBO_CAME_IMAGE_LIST"), L"金色边框");
    EXPECT_EQ(std::wstring(Find(L"ID_LAB_CAME_IMAGE_BACK")->GetBkImage()), L"file='" + BorderFolder() + L"91_金色边框.png'");
}

// A picture of the open dialog, saved into the build folder for a person to look at.
TEST_F(WndSelectCame, ScreenPicture)
{
    ASSERT_TRUE(OpenMain());
    MakePack(L"1_红框", R"({"borderLeft":8,"borderTop":6,"pngFilePath":"border.png"})");
    m_pWnd->GetCameBorderMap()[L"1_红框"] = {"http://127.0.0.1:1/1.zip", false, L""};
    ASSERT_TRUE(OpenDialog());
    SetForegroundWindow(m_hDialog);
    PumpUntil([] { return false; }, 500);
    RECT rc{};
    ASSERT_TRUE(GetWindowRect(m_hDialog, &rc));
    EXPECT_EQ(rc.right - rc.left, 652);
    EXPECT_EQ(rc.bottom - rc.top, 419);
    std::string path = DistDir() + "/../select_came.png";
    unlink(path.c_str());
    CChild ffmpeg;
    ASSERT_TRUE(ffmpeg.Start("/usr/bin/ffmpeg", {"-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                                                 std::to_string(rc.right - rc.left) + "x" +
                                                     std::to_string(rc.bottom - rc.top),
                                                 "-i",
                                                 std::string(getenv("DISPLAY")) + "+" + std::to_string(rc.left) +
                                                     "," + std::to_string(rc.top),
                                                 "-frames:v", "1", path}));
    ASSERT_EQ(ffmpeg.Wait(20000), 0);
    QImage shot(QString::fromStdString(path));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(652, 419));
    EXPECT_EQ(QColor(shot.pixel(200, 20)), QColor(0x1F, 0x6F, 0xD1)) << "the caption bar";
}
