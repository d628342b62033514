// The media file, network stream and play list dialogs on the recording fake engine,
// opened by the main window's openers and driven through their controls inside their
// modal loops: add and edit modes with the records the engine receives read back
// field by field, the live volume, Cancel in both modes, the refusals and the play
// list's rows; and a picture of each dialog under the build folder.
#include "LoopbackServer.h"
#include "EngineWindowTestSupport.h"
#include "FakeEngineWindowTestSupport.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "MsgBoxAnswerer.h"
#include "ScriptedCommonDialogs.h"
#include "SiteUrl.h"
#include "StartupTestSupport.h"
#include "TextHelpers.h"
#include "dialogs/ListVideo.h"
#include "dialogs/WndSelectVideo.h"
#include "dialogs/WndSelectVideoList.h"
#include "dialogs/WndSelectVideoStream.h"

#include "win32/CommonDialogs.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <QCoreApplication>
#include <QImage>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <thread>

using namespace startup_test;
using namespace DuiLib;

namespace {

// Drives the video file, stream and play list dialogs as a host would and compares the records
// that reach the engine. RunDialog starts an opener of the main window, which blocks in the
// dialog's modal loop, and a timer inside that loop runs the test's steps. The steps set controls
// and send notifies; the fake engine keeps the records, which Decode turns into comparable stMedia
// values. Whether a dialog adds or edits depends on the source selected in the engine, so tests
// select or clear before opening. The last fixture repeats the OK path on the real engine and
// looks at composed pixels.
const wchar_t* const kRoom = L"10001";
const wchar_t* const kScene = L"场景一";
const wchar_t* const kSceneTab = L"OptionUI7";
const wchar_t* const kVideoTitle = L"星澜单视频";
const wchar_t* const kStreamTitle = L"星澜直播流";
const wchar_t* const kListTitle = L"星澜多视频";

// What a media record holds, for comparing with what a test expects.
struct stMedia {
    std::vector<std::wstring> paths;
    int volume = 0;
    int type = 0;
    bool replay = false;
    // The reverse of the dialog's ID_VIDEO_AUDIO_STREAMUI option: option selected gives false
    // here, option off gives true.
    bool noLocalMonitor = false;
    std::wstring ext;
    // A field added to the struct has to be added here, in PrintTo and in Decode as well, or a
    // wrong value in it would pass the comparisons unnoticed.
    bool operator==(const stMedia& o) const
    {
        return paths == o.paths && volume == o.volume && type == o.type && replay == o.replay &&
               noLocalMonitor == o.noLocalMonitor && ext == o.ext;
    }
};

// GoogleTest finds this by its name and argument type and uses it when an EXPECT_EQ on two stMedia
// fails, so the message shows the fields instead of raw bytes. It has to stay in the namespace of
// stMedia to be found.
void PrintTo(const stMedia& m, std::ostream* out)
{
    *out << "{paths:";
    for (const std::wstring& p : m.paths) *out << " " << WideToUtf8(p);
    *out << ", volume " << m.volume << ", type " << m.type << ", replay " << m.replay << ", noLocalMonitor "
         << m.noLocalMonitor << ", ext " << WideToUtf8(m.ext) << "}";
}

// Copies the paths and texts into strings of its own, so the result stays valid after the engine's
// record is overwritten or goes out of scope.
stMedia Decode(const stVideoListInfo& record)
{
    stMedia m;
    for (int i = 0; i < record.nCount; ++i) m.paths.push_back(record.GetItem(i));
    m.volume = record.nVolume;
    m.type = record.nSourceType;
    m.replay = record.bReplay;
    m.noLocalMonitor = record.bNoLocalMonitor;
    m.ext = record.szExtInfo;
    return m;
}

// Gives null for a name the layout does not have. SetPath, PathShown, Slider and Option use the
// result directly, so their names must exist in the dialog's layout.
CControlUI* Find(WindowImplBase& dialog, const wchar_t* name)
{
    return dialog.GetPaintManager()->FindControl(name);
}

// Sends the click notify straight to the dialog instead of moving a mouse, so the control's
// position and visibility play no part. The notify is handled before the call returns, which lets
// tests check message texts and engine calls on the next line. The ASSERT leaves this helper
// alone; the calling test goes on.
void ClickIn(WindowImplBase& dialog, const wchar_t* name)
{
    CControlUI* control = Find(dialog, name);
    ASSERT_NE(control, nullptr) << WideToUtf8(name);
    dialog.GetPaintManager()->SendNotify(control, L"click");
}

void SetPath(WindowImplBase& dialog, const std::wstring& text)
{
    Find(dialog, L"ID_VIDEO_Path_NameUI")->SetText(text.c_str());
}

std::wstring PathShown(WindowImplBase& dialog)
{
    return Find(dialog, L"ID_VIDEO_Path_NameUI")->GetText().GetData();
}

// The cast is unchecked: the control of this name has to be a slider in the layout of whichever
// dialog is passed.
CSliderUI* Slider(WindowImplBase& dialog)
{
    return static_cast<CSliderUI*>(Find(dialog, L"ID_VIDEO_SLIDER_AUDIO"));
}

COptionUI* Option(WindowImplBase& dialog, const wchar_t* name)
{
    return static_cast<COptionUI*>(Find(dialog, name));
}

// The host drags the volume slider: the window has had mouse input over it, then
// the slider reports its new value.
void HostMovesSlider(WindowImplBase& dialog, int value)
{
    CSliderUI* slider = Slider(dialog);
    const RECT& at = slider->GetPos();
    // Sent and not posted, so the dialog has handled the mouse move before the value changes. The
    // edit test shows why it is needed: a valuechanged that arrives before any mouse input is not
    // applied to the engine. The point is the slider's middle, for example x = 200 for a slider
    // from 100 to 300.
    SendMessageW(dialog.GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM((at.left + at.right) / 2, (at.top + at.bottom) / 2));
    // The value goes in before the notify, because the handler has to find the new value on the
    // slider when it applies.
    slider->SetValue(value);
    dialog.GetPaintManager()->SendNotify(slider, L"valuechanged");
}

// Lets posted messages (a Close) reach the window.
bool StillOpenAfterPosts(HWND window)
{
    // Several rounds, since handling one posted message can post another; a single pass could
    // report a closing dialog as still open.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    return IsWindow(window);
}

// Reads the paths back from the row controls in the order shown, so a test sees what the host sees
// and not the dialog's own bookkeeping. A dialog without a list gives an empty vector. Along the
// way it checks the tooltip of the rows it visits.
std::vector<std::wstring> RowPaths(CWndSelectVideoList& dialog)
{
    std::vector<std::wstring> paths;
    CListVideo* list = dialog.GetList();
    for (int i = 0; list && i < list->GetCount(); ++i) {
        auto* row = static_cast<CContainerUI*>(list->GetItemAt(i)->GetInterface(L"Container"));
        CControlUI* text = row->FindSubControl(L"ID_SCENE_LIST_ITEM_TEXT");
        paths.push_back(text->GetText().GetData());
        EXPECT_EQ(std::wstring(text->GetToolTip().GetData()), paths.back()) << "the tooltip is the full path";
    }
    return paths;
}

// Opens the dialog of that title with its opener; the steps run inside its modal
// loop. One still open after them is destroyed by a WM_CLOSE of the program (no
// Cancel). False when the dialog never came.
template <class TDialog>
bool RunDialog(const wchar_t* title, const std::function<void()>& opener,
               const std::function<void(TDialog&, HWND)>& steps)
{
    bool ran = false;
    // The opener does not return until the dialog is closed, so the steps cannot simply follow it.
    // The timer fires from the event loop that the modal dialog itself runs.
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        HWND window = FindWindowW(nullptr, title);
        // Until the window exists and its object is of the wanted type, the tick does nothing and
        // the next one, 10 ms later, looks again. The dynamic_cast also turns away another window
        // that happens to carry the same title.
        auto* dialog = window ? dynamic_cast<TDialog*>(WindowProcOf(window)) : nullptr;
        if (ran || !dialog) return;
        // Set before the steps run, and the timer is stopped too: the steps process events
        // themselves, as StillOpenAfterPosts does, and a further tick in there would start them a
        // second time.
        ran = true;
        timer.stop();
        steps(*dialog, window);
        // Posted, so that this handler has returned before the window is destroyed. Steps that
        // ended with OK or Cancel may have closed the window already, hence the IsWindow check.
        if (IsWindow(window)) PostMessageW(window, WM_CLOSE, 0, 0);
    });
    timer.start();
    opener();
    EXPECT_FALSE(FindWindowW(nullptr, title)) << "the modal loop ended with the dialog";
    return ran;
}

// Base of the tests on the fake engine. Tests put sources in with AddMedia, open dialogs with
// RunVideo, RunStream or RunList, and then look from three sides: the record last sent, the record
// the engine stores, and the main window's scene rows. Sources for edit tests are added before
// Open, and are found on the window's rows after it.
class MediaDialogs : public CFakeEngineWindowTest {
protected:
    MediaDialogs() : CFakeEngineWindowTest(kRoom, kScene) {}
    // A file of that name in the test's folder (the fake engine plays any file).
    std::wstring MakeFile(const std::string& name)
    {
        std::string path = m_folders.Root() + "/" + name;
        EXPECT_TRUE(WriteFile(path, "clip"));
        return Utf8ToWide(path);
    }
    // Gives a source to the engine directly, past the dialogs, and returns the name the engine
    // chose for it. These calls are recorded like any other, so a later count of AddMediaSource
    // includes them unless the test clears the calls first.
    std::wstring AddMedia(const std::vector<std::wstring>& paths, int type, int volume, bool replay,
                          bool noLocalMonitor, const wchar_t* ext = L"")
    {
        stVideoListInfo record;
        for (const std::wstring& p : paths) record.AddItem(p.c_str(), (int)p.size());
        record.nSourceType = type;
        record.nVolume = volume;
        record.bReplay = replay;
        record.bNoLocalMonitor = noLocalMonitor;
        record.SetExtInfo(ext, -1);
        // Type 60 is the engine's media list and has an add call of its own; the other types used
        // here, 53, 56 and 62, go in as media sources.
        return type == 60 ? m_engine.AddMediaListSource(&record) : m_engine.AddMediaSource(nullptr, &record);
    }
    // What the engine holds for the source now. This can differ from Received, the last record
    // handed over: an update sent with type 0 leaves a stored 53 as it is.
    stMedia Stored(const std::wstring& name)
    {
        stVideoListInfo record;
        EXPECT_EQ(m_engine.GetMediaSource(name.c_str(), &record), 1) << WideToUtf8(name);
        return Decode(record);
    }
    stMedia Received() { return Decode(m_engine.LastMediaRecord()); }
    std::vector<stSceneItem> Items() { return m_pWnd->GetSceneItems(kSceneTab); }
    // The volume slider of the scene row of that source; -1 when there is no row.
    int RowVolume(const std::wstring& name)
    {
        // Rows are matched by the source name the list gives for their slider, not by position,
        // since new sources change the order. Rows without a volume slider are passed over.
        CListScene* list = m_pWnd->GetListScene();
        for (int i = 0; i < list->GetCount(); ++i) {
            auto* row = static_cast<CContainerUI*>(list->GetItemAt(i)->GetInterface(L"Container"));
            auto* slider = static_cast<CSliderUI*>(row->FindSubControl(L"ID_PLAY_PANEL_AUDIO_PROCESS"));
            if (slider && list->GetRowSourceName(slider).Str() == name) return slider->GetValue();
        }
        return -1;
    }

    // Ties the opener to the window title RunDialog searches for. The two have to match: with a
    // wrong title the steps would not run and nothing would close the dialog.
    bool RunVideo(const std::function<void(CWndSelectVideo&, HWND)>& steps)
    {
        return RunDialog<CWndSelectVideo>(kVideoTitle, [this] { m_pWnd->OpenVideoDialog(); }, steps);
    }
    bool RunStream(const std::function<void(CWndSelectVideoStream&, HWND)>& steps)
    {
        return RunDialog<CWndSelectVideoStream>(kStreamTitle, [this] { m_pWnd->OpenStreamDialog(); }, steps);
    }
    bool RunList(const std::function<void(CWndSelectVideoList&, HWND)>& steps)
    {
        return RunDialog<CWndSelectVideoList>(kListTitle, [this] { m_pWnd->OpenVideoListDialog(); }, steps);
    }

    // Answers the system's file dialog with the paths put in files, and keeps the folder, filter
    // and multiple-choice flag it was asked with.
    CScriptedDialogs m_files;
};

} // namespace

// Add mode: nothing is made before a usable file; the first apply (the host's volume
// move, a file chosen, OK) makes one type-53 source and registers it, later applies
// update it, Cancel deletes it.
TEST_F(MediaDialogs, VideoAddModeMakesOneSourceAndCancelRemovesIt)
{
    ASSERT_TRUE(Open());
    std::wstring clip = MakeFile("clip.mp4");
    CBoxAnswerer boxes;
    // Kept outside the steps because the dialog is gone by the time the name is checked.
    std::wstring made;
    ASSERT_TRUE(RunVideo([&](CWndSelectVideo& dialog, HWND window) {
        EXPECT_EQ(PathShown(dialog), L"");
        EXPECT_EQ(Slider(dialog)->GetValue(), 100);
        EXPECT_TRUE(Option(dialog, L"ID_VIDEO_OPT_REPLAY")->IsSelected());
        EXPECT_TRUE(Option(dialog, L"ID_VIDEO_AUDIO_STREAMUI")->IsSelected());

        ClickIn(dialog, L"ID_Lum_Button_OK_UI");
        EXPECT_EQ(boxes.texts, std::vector<std::wstring>{L"请选择视频文件！"});
        EXPECT_TRUE(StillOpenAfterPosts(window)) << "an empty path keeps the dialog open";
        // The move to 50 makes no source, yet the slider keeps the value: the first record, sent
        // when a file is chosen, carries volume 50 and not the opening 100.
        HostMovesSlider(dialog, 50);
        EXPECT_EQ(boxes.texts.size(), 1u) << "a live change with no file says nothing";
        EXPECT_EQ(m_engine.CountCalls("AddMediaSource"), 0);

        m_files.files = {clip};
        ClickIn(dialog, L"ID_Lum_Button_Select_VideoUI");
        EXPECT_EQ(PathShown(dialog), clip);
        // No video yet: where the system's open dialog starts, never the working folder.
        EXPECT_TRUE(std::filesystem::is_directory(m_files.seenFolder)) << WideToUtf8(m_files.seenFolder);
        EXPECT_NE(m_files.seenFolder, std::filesystem::current_path().wstring());
        EXPECT_EQ(m_files.seenFilter,
                  L"视频文件 (*.rmvb; *.wmv; *.avi; *.mp4; *.mkv; *.flv; *.ts; *.mov) (*.rmvb *.wmv *.avi *.mp4 "
                  L"*.mkv *.flv *.ts  *.mov);; 所有文件(*.*) (*.*)");
        EXPECT_FALSE(m_files.seenMultiple);
        ASSERT_EQ(m_engine.CountCalls("AddMediaSource"), 1) << "a chosen file is applied at once";
        made = dialog.GetSourceName().GetData();
        // Path from the chosen file, volume from the earlier slider move, loop and local listening
        // from the dialog's opening state. Both options are on, which gives replay true and
        // noLocalMonitor false.
        EXPECT_EQ(Received(), (stMedia{{clip}, 50, 53, true, false, L""}));

        HostMovesSlider(dialog, 30);
        EXPECT_EQ(m_engine.CountCalls("AddMediaSource"), 1) << "later applies update";
        EXPECT_EQ(Received(), (stMedia{{clip}, 30, 53, true, false, L""}));
        EXPECT_EQ(RowVolume(made), 30) << "the scene row follows";
        // With no file to give, this browse serves to read the folder it starts in.
        m_files.files.clear();
        ClickIn(dialog, L"ID_Lum_Button_Select_VideoUI");
        EXPECT_EQ(m_files.seenFolder, std::filesystem::path(clip).parent_path().wstring())
            << "the next browse opens in the video's folder";
        ClickIn(dialog, L"ID_Lum_Button_Cancel_UI");
    }));
    // Needed for the checks below to mean something: the scene would also be empty if the dialog
    // had made no source in the first place.
    ASSERT_FALSE(made.empty());
    EXPECT_TRUE(m_engine.GetSourceNames(kScene).empty()) << "Cancel removed what the dialog made";
    EXPECT_TRUE(Items().empty());
}

TEST_F(MediaDialogs, VideoOkRegistersTheSourceWithTheDialogsValues)
{
    ASSERT_TRUE(Open());
    std::wstring clip = MakeFile("clip.mkv");
    // The same steps for both players. Neither source is removed, so the scene ends with two
    // items.
    for (bool vlc : {false, true}) {
        SCOPED_TRACE(vlc ? "the other player" : "the default player");
        m_pWnd->SetUsingVlc(vlc);
        m_engine.ClearCalls();
        // A selected source would make the opener edit it. Clearing the selection makes the second
        // round add again instead of changing the first round's source.
        m_engine.ClearSelection();
        ASSERT_TRUE(RunVideo([&](CWndSelectVideo& dialog, HWND window) {
            // Setting the text is not choosing a file, so nothing is applied yet, and the slider
            // value below is set without a notify. The click on OK is therefore the one apply,
            // which the counts of 1 rely on.
            SetPath(dialog, clip);
            Option(dialog, L"ID_VIDEO_OPT_REPLAY")->Selected(false);
            Option(dialog, L"ID_VIDEO_AUDIO_STREAMUI")->Selected(false);
            Slider(dialog)->SetValue(60);
            ClickIn(dialog, L"ID_Lum_Button_OK_UI");
            EXPECT_FALSE(StillOpenAfterPosts(window));
        }));
        EXPECT_EQ(m_engine.CountCalls("AddVlcMediaSource"), vlc ? 1 : 0);
        EXPECT_EQ(m_engine.CountCalls("AddMediaSource"), vlc ? 0 : 1);
        // Local listening was switched off in the dialog, so noLocalMonitor is true.
        EXPECT_EQ(Received(), (stMedia{{clip}, 60, 53, false, true, L""}));
        ASSERT_FALSE(Items().empty());
        EXPECT_EQ(Items().front().type, 53);
        EXPECT_EQ(Items().front().volume, 60);
    }
    EXPECT_EQ(Items().size(), 2u);
}

// Refusals of the video file dialog: a picture chosen (by its exact ending), a path
// the engine would not play, and an engine that gives no name.
TEST_F(MediaDialogs, VideoRefusesPicturesUnusablePathsAndAnEmptyEngineName)
{
    ASSERT_TRUE(Open());
    std::wstring lower = MakeFile("still.jpg"), upper = MakeFile("STILL.JPG"), folder = Utf8ToWide(m_folders.Root());
    CBoxAnswerer boxes;
    ASSERT_TRUE(RunVideo([&](CWndSelectVideo& dialog, HWND window) {
        struct {
            std::wstring chosen;
            bool refused;
            const char* why;
        } choices[] = {
            {lower, true, "jpg in small letters is a picture"},
            {MakeFile("a.png"), true, "png"},
            {MakeFile("a.jpeg"), true, "jpeg"},
            {MakeFile("a.bmp"), true, "bmp"},
            {upper, false, "the ending is compared exactly: JPG passes"},
        };
        // The accepted file comes last on purpose: the path is still empty through the four
        // refusals, and the one AddMediaSource counted afterwards belongs to STILL.JPG.
        for (const auto& c : choices) {
            SCOPED_TRACE(c.why);
            boxes.texts.clear();
            // Taken before the browse, so a refusal can be shown to leave the path field as it
            // was.
            std::wstring before = PathShown(dialog);
            m_files.files = {c.chosen};
            ClickIn(dialog, L"ID_Lum_Button_Select_VideoUI");
            if (c.refused) {
                EXPECT_EQ(boxes.texts, std::vector<std::wstring>{L"选择的不是视频文件，请选择正确文件！"});
                EXPECT_EQ(PathShown(dialog), before);
            } else {
                EXPECT_TRUE(boxes.texts.empty());
                EXPECT_EQ(PathShown(dialog), c.chosen);
            }
        }
        EXPECT_EQ(m_engine.CountCalls("AddMediaSource"), 1) << "only the accepted file was applied";
        // A name here proves that a source existed before Cancel, so the empty scene checked after
        // the dialog is Cancel's doing.
        std::wstring made = dialog.GetSourceName().GetData();
        ClickIn(dialog, L"ID_Lum_Button_Cancel_UI");
        EXPECT_FALSE(made.empty());
    }));
    EXPECT_TRUE(m_engine.GetSourceNames(kScene).empty());

    m_engine.ClearCalls();
    m_engine.ClearSelection();
    ASSERT_TRUE(RunVideo([&](CWndSelectVideo& dialog, HWND window) {
        for (const std::wstring& bad : {folder, folder + L"/missing.mp4", std::wstring(L"gopher://127.0.0.1/a"),
                                        std::wstring(L"file://") + upper, std::wstring(L"http://")}) {
            SCOPED_TRACE(WideToUtf8(bad));
            boxes.texts.clear();
            SetPath(dialog, bad);
            ClickIn(dialog, L"ID_Lum_Button_OK_UI");
            EXPECT_EQ(boxes.texts, std::vector<std::wstring>{L"请选择视频文件！"});
            EXPECT_TRUE(StillOpenAfterPosts(window));
        }
        EXPECT_EQ(m_engine.CountCalls("AddMediaSource"), 0);

        // The engine gives no name: nothing is registered, the dialog stays, and the
        // next apply tries again.
        m_engine.SetAddFails(true);
        // The video dialog also takes a network address as its path, so the attempt gets past the
        // path check and reaches the engine's add call.
        SetPath(dialog, L"rtmp://127.0.0.1/live/a");
        ClickIn(dialog, L"ID_Lum_Button_OK_UI");
        EXPECT_TRUE(StillOpenAfterPosts(window));
        EXPECT_TRUE(Items().empty());
        m_engine.SetAddFails(false);
        ClickIn(dialog, L"ID_Lum_Button_OK_UI");
        EXPECT_FALSE(StillOpenAfterPosts(window));
    }));
    // The attempt that gave no name is recorded as well: one failed call and one good one, but a
    // single scene item.
    EXPECT_EQ(m_engine.CountCalls("AddMediaSource"), 2);
    ASSERT_EQ(Items().size(), 1u);
    EXPECT_EQ(Items().front().type, 53);
}

// Edit mode: the dialog opens with the source's values, applies to it, and Cancel writes back what it opened with, the scene row too.
TEST_F(MediaDialogs, VideoEditModeUpdatesAndCancelRestores)
{
    std::wstring first = MakeFile("first.mp4"), second = MakeFile("second.mp4");
    // Loop on and local listening off, so the dialog has to show one option selected and the other
    // not; defaults, which are both on, would be noticed.
    std::wstring name = AddMedia({first}, 53, 40, true, true, L"kept");
    ASSERT_TRUE(Open());
    ASSERT_EQ(m_engine.SelectSource(name.c_str()), 1);
    ASSERT_EQ(RowVolume(name), 40);

    ASSERT_TRUE(RunVideo([&](CWndSelectVideo& dialog, HWND window) {
        EXPECT_EQ(dialog.GetSourceName().GetData(), name);
        EXPECT_EQ(PathShown(dialog), first);
        EXPECT_EQ(Slider(dialog)->GetValue(), 40);
        EXPECT_TRUE(Option(dialog, L"ID_VIDEO_OPT_REPLAY")->IsSelected());
        EXPECT_FALSE(Option(dialog, L"ID_VIDEO_AUDIO_STREAMUI")->IsSelected());

        Option(dialog, L"ID_VIDEO_OPT_REPLAY")->Selected(false);
        // Clicking the loop option off sends nothing by itself. The slider move that follows sends
        // the whole record, so replay false arrives together with volume 70.
        EXPECT_EQ(m_engine.CountCalls("UpdateMediaSource"), 0) << "the loop applies only with the next apply";
        HostMovesSlider(dialog, 70);
        EXPECT_EQ(Received(), (stMedia{{first}, 70, 53, false, true, L""}));
        EXPECT_EQ(RowVolume(name), 70);
        ClickIn(dialog, L"ID_Lum_Button_Cancel_UI");
    }));
    // The record written back carries type 0, and the stored one below still says 53: an update
    // with type 0 does not change the source's type.
    EXPECT_EQ(Received(), (stMedia{{first}, 40, 0, true, true, L""})) << "what it opened with";
    EXPECT_EQ(Stored(name), (stMedia{{first}, 40, 53, true, true, L""})) << "the source keeps its type";
    EXPECT_EQ(RowVolume(name), 40) << "the row shows the engine's volume again";
    // The one call is AddMedia's at the top of the test.
    EXPECT_EQ(m_engine.CountCalls("AddMediaSource"), 1) << "nothing new was made";

    // The source is still selected, so the next opening edits it again, now with the restored
    // values.
    m_engine.ClearCalls();
    ASSERT_TRUE(RunVideo([&](CWndSelectVideo& dialog, HWND window) {
        SetPath(dialog, second);
        Slider(dialog)->SetValue(25);   // set from code: no mouse input yet, so no apply
        dialog.GetPaintManager()->SendNotify(Slider(dialog), L"valuechanged");
        EXPECT_EQ(m_engine.CountCalls("UpdateMediaSource"), 0) << "a change before any mouse input is not the host's";
        Option(dialog, L"ID_VIDEO_AUDIO_STREAMUI")->Selected(true);
        ClickIn(dialog, L"ID_Lum_Button_OK_UI");
        EXPECT_FALSE(StillOpenAfterPosts(window));
    }));
    // OK takes what the controls show at that moment, so the 25 that was not applied live is sent
    // now. The listening option was switched on, so noLocalMonitor turned false.
    EXPECT_EQ(Received(), (stMedia{{second}, 25, 53, true, false, L""}));
    EXPECT_EQ(RowVolume(name), 25) << "OK puts the new volume on the row";
    EXPECT_EQ(Items().size(), 1u);
}

// The stream dialog takes the addresses the engine's player plays, and no other
// text; a new stream goes through the default player whatever the settings say.
TEST_F(MediaDialogs, StreamAcceptsTheEnginesSchemesOnly)
{
    ASSERT_TRUE(Open());
    // With this setting the video dialog uses AddVlcMediaSource. The zero count of that call
    // further down shows that a new stream does not follow it.
    m_pWnd->SetUsingVlc(true);
    std::wstring file = MakeFile("local.flv");
    struct {
        std::wstring address;
        bool accepted;
        const char* why;
    } cases[] = {
        {L"rtmp://127.0.0.1/live/a", true, "rtmp"},
        {L"rtmps://127.0.0.1/live/a", true, "rtmps"},
        {L"http://127.0.0.1:8080/a.flv", true, "http"},
        {L"https://127.0.0.1/a.m3u8", true, "https"},
        {L"rtsp://127.0.0.1/cam", true, "rtsp"},
        {L"RTMP://127.0.0.1/live/b", true, "schemes ignore letter case"},
        {file, true, "an existing file, as the video dialog"},
        {L"srt://127.0.0.1:9000", true, "srt"},
        {L"udp://127.0.0.1:1234", true, "udp"},
        {L"rtp://127.0.0.1:5004", true, "rtp"},
        {L"rtmpt://127.0.0.1/live/a", true, "rtmp over http"},
        {L"", false, "empty"},
        {L"gopher://127.0.0.1/a", false, "a scheme the engine does not play"},
        {L"ftp://127.0.0.1/a.flv", false, "ftp"},
        {L"file:///etc/passwd", false, "file"},
        {L"concat:/a.flv|/b.flv", false, "an ffmpeg protocol"},
        {L"rtmp://", false, "no host"},
        {L"127.0.0.1/live/a", false, "no scheme and no file"},
    };
    CBoxAnswerer boxes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        boxes.texts.clear();
        m_engine.ClearCalls();
        // An accepted address leaves its stream in the scene. Without a selection the next case
        // opens in add mode instead of editing that stream.
        m_engine.ClearSelection();
        ASSERT_TRUE(RunStream([&](CWndSelectVideoStream& dialog, HWND window) {
            EXPECT_FALSE(Find(dialog, L"ID_Lum_Button_Select_VideoUI")->IsVisible());
            EXPECT_FALSE(Find(dialog, L"ID_VIDEO_AUDIO_STREAMUI")->IsVisible());
            SetPath(dialog, c.address);
            Option(dialog, L"ID_VIDEO_OPT_REPLAY")->Selected(false);   // not read for a new stream
            Slider(dialog)->SetValue(80);
            ClickIn(dialog, L"ID_Lum_Button_OK_UI");
            // A refused address leaves the dialog open, and RunDialog then closes it, so the next
            // case starts with a fresh one.
            EXPECT_EQ(StillOpenAfterPosts(window), !c.accepted);
        }));
        EXPECT_EQ(m_engine.CountCalls("AddVlcMediaSource"), 0);
        if (!c.accepted) {
            // An empty field has a message of its own; the other refused texts, whether a wrong
            // scheme, a missing host or no scheme at all, share the second one.
            const wchar_t* told = c.address.empty() ? L"直播流为空，请填写正确的流地址后再添加！"
                                                    : L"无法播放此直播流地址，请填写 rtmp、http、srt 等正确的流地址后再添加！";
            EXPECT_EQ(boxes.texts, std::vector<std::wstring>{told});
            EXPECT_EQ(m_engine.CountCalls("AddMediaSource"), 0);
            continue;
        }
        EXPECT_TRUE(boxes.texts.empty());
        // The loop option was switched off above and the record still says replay true: a new
        // stream is sent with the loop on whatever the option shows. The address is passed on
        // letter for letter, RTMP in capitals included.
        EXPECT_EQ(Received(), (stMedia{{c.address}, 80, 56, true, false, L""}));
        EXPECT_EQ(Items().front().type, 56);
    }
}

// With the best-address option on, a new stream on the site's own pull host is
// moved to the host the scheduler suggests before the engine gets it.
TEST_F(MediaDialogs, StreamOnThePullHostGoesToTheSuggestedHost)
{
    CLoopbackServer scheduler;
    scheduler.Server().Get("/varnelget", [](const httplib::Request&, httplib::Response& reply) {
        reply.set_content(R"({"sug":["10.0.0.9"]})", "application/json");
    });
    scheduler.Start();
    // Has to come before the file is read below: the new section is appended to a site.ini that
    // already points at this server's port.
    m_folders.PointSiteAt(scheduler.Port());
    std::string ini = m_folders.Root() + "/site.ini";
    ASSERT_TRUE(WriteFile(ini, ReadFile(ini) + "[Ingest]\npush=\npull=pull.test/live\n"));
    // The settings are read again after the file has changed and before the window opens, so that
    // the dialog works with the pull host set here.
    ReloadSiteConfig();
    ASSERT_TRUE(Open());
    m_pWnd->FunSetUsingBestIp(true);
    ASSERT_TRUE(RunStream([&](CWndSelectVideoStream& dialog, HWND) {
        SetPath(dialog, L"rtmp://pull.test/live/room1");
        ClickIn(dialog, L"ID_Lum_Button_OK_UI");
    }));
    EXPECT_EQ(Received().paths, std::vector<std::wstring>{L"rtmp://10.0.0.9/pull.test/live/room1"});
}

// Editing a stream: updates carry no source type and always listen locally; Cancel
// writes back the address, volume and loop it opened with, listening locally.
TEST_F(MediaDialogs, StreamEditModeUpdatesAndCancelRestores)
{
    // Starts with local listening off, so that the false seen in the update records must come from
    // the dialog and not from the source.
    std::wstring name = AddMedia({L"rtmp://127.0.0.1/live/a"}, 56, 45, true, true);
    ASSERT_TRUE(Open());
    ASSERT_EQ(m_engine.SelectSource(name.c_str()), 1);
    ASSERT_TRUE(RunStream([&](CWndSelectVideoStream& dialog, HWND) {
        EXPECT_EQ(PathShown(dialog), L"rtmp://127.0.0.1/live/a");
        EXPECT_EQ(Slider(dialog)->GetValue(), 45);
        SetPath(dialog, L"rtmp://127.0.0.1/live/b");
        Option(dialog, L"ID_VIDEO_OPT_REPLAY")->Selected(false);
        HostMovesSlider(dialog, 20);
        // In an edit the loop option does count, unlike in add mode: switched off here, it arrives
        // as replay false.
        EXPECT_EQ(Received(), (stMedia{{L"rtmp://127.0.0.1/live/b"}, 20, 0, false, false, L""}));
        // The close button in the corner goes the same way as Cancel: the checks after it expect
        // the opening values written back.
        ClickIn(dialog, L"ID_SELECT_BTN_CLOSE");
    }));
    EXPECT_EQ(Received(), (stMedia{{L"rtmp://127.0.0.1/live/a"}, 45, 0, true, false, L""}));
    EXPECT_EQ(Stored(name).type, 56);
    EXPECT_EQ(RowVolume(name), 45);

    ASSERT_TRUE(RunStream([&](CWndSelectVideoStream& dialog, HWND window) {
        SetPath(dialog, L"http://127.0.0.1/c.flv");
        Slider(dialog)->SetValue(90);
        ClickIn(dialog, L"ID_Lum_Button_OK_UI");
        EXPECT_FALSE(StillOpenAfterPosts(window));
    }));
    // Type 56 is still stored although updates do not carry it, and replay is true because the
    // first run's close restored it.
    EXPECT_EQ(Stored(name), (stMedia{{L"http://127.0.0.1/c.flv"}, 90, 56, true, false, L""}));
    EXPECT_EQ(RowVolume(name), 90);
    EXPECT_EQ(m_engine.CountCalls("AddMediaSource"), 1) << "only the test's own";
}

// The play list's rows: files from the open-file dialog (one or several, up to 20),
// moved and deleted, and nothing sent to the engine before OK.
TEST_F(MediaDialogs, ListRowsAreAddedMovedAndDeleted)
{
    ASSERT_TRUE(Open());
    std::string folder = m_folders.Root();
    // Not in alphabetical order, so that a list which sorted its files would fail the comparison.
    std::vector<std::wstring> three = {MakeFile("c.mp4"), MakeFile("a.mp4"), MakeFile("b.mp4")};
    CBoxAnswerer boxes;
    ASSERT_TRUE(RunList([&](CWndSelectVideoList& dialog, HWND) {
        EXPECT_FALSE(Option(dialog, L"ID_VIDEO_AUDIO_STREAMUI")->IsSelected()) << "a new list does not listen locally";
        EXPECT_TRUE(Option(dialog, L"ID_VIDEO_OPT_REPLAY")->IsSelected());
        EXPECT_EQ(Slider(dialog)->GetValue(), 100);

        m_files.files = three;
        ClickIn(dialog, L"ID_Lum_Button_Select_VideoUI");
        EXPECT_TRUE(m_files.seenMultiple);
        EXPECT_EQ(RowPaths(dialog), three) << "folder, separator and name, in the order chosen";
        m_files.files = {MakeFile("single.ts")};
        ClickIn(dialog, L"ID_Lum_Button_Select_VideoUI");
        EXPECT_EQ(RowPaths(dialog).back(), m_files.files[0]);
        // An ASSERT, because the table of moves below selects rows up to index 3 and indexes into
        // the paths read here.
        ASSERT_EQ(dialog.GetList()->GetCount(), 4);

        // Moving and deleting without a selection is told.
        ClickIn(dialog, L"ID_VIDEO_LIST_BTN_MOVE_UP");
        ClickIn(dialog, L"ID_VIDEO_LIST_BTN_DELETE");
        EXPECT_EQ(boxes.texts, (std::vector<std::wstring>{L"列表中没有选中视频，不能移动", L"列表中没有选中视频，不能删除"}));

        std::vector<std::wstring> before = RowPaths(dialog);
        // The orders refer to the rows as they were before the first move, not to the previous
        // step. Moving row 1 down gives 0, 2, 1, 3; moving up again with the selection untouched
        // gives back 0, 1, 2, 3, which works only if the selection followed the row to index 2.
        struct {
            int selected;             // -1: the selection stays where it is
            const wchar_t* button;
            std::vector<int> order;   // indexes into the rows before
            const char* why;
        } moves[] = {
            {0, L"ID_VIDEO_LIST_BTN_MOVE_UP", {0, 1, 2, 3}, "the first row up: nothing"},
            {3, L"ID_VIDEO_LIST_BTN_MOVE_DOWN", {0, 1, 2, 3}, "the last row down: stays last"},
            {1, L"ID_VIDEO_LIST_BTN_MOVE_DOWN", {0, 2, 1, 3}, "down one"},
            {-1, L"ID_VIDEO_LIST_BTN_MOVE_UP", {0, 1, 2, 3}, "and up again: the selection went along"},
        };
        for (const auto& m : moves) {
            SCOPED_TRACE(m.why);
            if (m.selected >= 0) dialog.GetList()->SelectItem(m.selected);
            ClickIn(dialog, m.button);
            std::vector<std::wstring> expected;
            for (int i : m.order) expected.push_back(before[(size_t)i]);
            EXPECT_EQ(RowPaths(dialog), expected);
        }
        dialog.GetList()->SelectItem(1);
        // Deleting index 1 removes before[1] because the moves above have restored the starting
        // order.
        ClickIn(dialog, L"ID_VIDEO_LIST_BTN_DELETE");
        EXPECT_EQ(RowPaths(dialog), (std::vector<std::wstring>{before[0], before[2], before[3]}));
        // Still the two messages from the start: a move at either end of the list does nothing,
        // without a message.
        EXPECT_EQ(boxes.texts.size(), 2u);

        // A path longer than an engine entry is not taken.
        EXPECT_FALSE(dialog.AddVideoItem(std::wstring(kObsTextChars, L'a').c_str()));
        // The longest path that fits is one character short of the entry size. No such file
        // exists, so AddVideoItem checks the length and not the file. With the three rows left
        // after the delete, this makes four.
        EXPECT_TRUE(dialog.AddVideoItem(std::wstring(kObsTextChars - 1, L'a').c_str()));
        EXPECT_EQ(dialog.GetList()->GetCount(), 4);
        ClickIn(dialog, L"ID_Lum_Button_Cancel_UI");
    }));
    for (const char* op : {"AddMediaSource", "AddMediaListSource", "UpdateMediaSource", "UpdateMediaList"})
        EXPECT_EQ(m_engine.CountCalls(op), 0) << op << ": Cancel leaves the engine as it was";
    EXPECT_TRUE(Items().empty());
}

TEST_F(MediaDialogs, ListStopsAtTwentyRows)
{
    ASSERT_TRUE(Open());
    CBoxAnswerer boxes;
    ASSERT_TRUE(RunList([&](CWndSelectVideoList& dialog, HWND) {
        // Filled directly and not by browsing, to stop two short of the limit.
        for (int i = 0; i < 18; ++i) ASSERT_TRUE(dialog.AddVideoItem(MakeFile("v" + std::to_string(i) + ".mp4").c_str()));
        std::vector<std::wstring> five;
        for (int i = 0; i < 5; ++i) five.push_back(MakeFile("w" + std::to_string(i) + ".mp4"));
        // Five files for two free places: the first two are taken in order, 18 + 2 = 20, the other
        // three are dropped, and one message covers them together.
        m_files.files = five;
        ClickIn(dialog, L"ID_Lum_Button_Select_VideoUI");
        std::vector<std::wstring> rows = RowPaths(dialog);
        ASSERT_EQ(rows.size(), 20u);
        EXPECT_EQ(rows[18], five[0]);
        EXPECT_EQ(rows[19], five[1]);
        EXPECT_EQ(boxes.texts, std::vector<std::wstring>{L"列表中添加的视频数不能超过20条"});

        // With the list already full a single file is refused too, and the message comes a second
        // time.
        m_files.files = {five[4]};
        ClickIn(dialog, L"ID_Lum_Button_Select_VideoUI");
        EXPECT_EQ(dialog.GetList()->GetCount(), 20);
        EXPECT_EQ(boxes.texts.size(), 2u);
        ClickIn(dialog, L"ID_Lum_Button_OK_UI");
    }));
    // Twenty entries reach the engine, so the limit itself still goes through OK.
    EXPECT_EQ(Received().paths.size(), 20u);
}

// A new list is the engine's media list (60) with the other player chosen, else a
// media source with several paths (62); an empty list is refused with its message.
TEST_F(MediaDialogs, ListOkMakesTheKindOfTheChosenPlayer)
{
    ASSERT_TRUE(Open());
    std::vector<std::wstring> files = {MakeFile("a.mp4"), MakeFile("b.mp4"), MakeFile("c.mp4")};
    CBoxAnswerer boxes;
    for (bool vlc : {true, false}) {
        SCOPED_TRACE(vlc ? "60" : "62");
        m_pWnd->SetUsingVlc(vlc);
        m_engine.ClearCalls();
        // The list made in the first round must not be selected, or the second round would edit it
        // and keep its kind instead of making a 62.
        m_engine.ClearSelection();
        boxes.texts.clear();
        ASSERT_TRUE(RunList([&](CWndSelectVideoList& dialog, HWND window) {
            EXPECT_EQ(dialog.IsVlcList(), vlc);
            ClickIn(dialog, L"ID_Lum_Button_OK_UI");
            EXPECT_EQ(boxes.texts, std::vector<std::wstring>{L"列表中没有视频文件，请添加视频后确认！"});
            EXPECT_TRUE(StillOpenAfterPosts(window));
            m_files.files = files;
            ClickIn(dialog, L"ID_Lum_Button_Select_VideoUI");
            // Removing the first file shows that OK builds its record from the rows left in the
            // list, files[1] and files[2], and not from what was once chosen.
            dialog.GetList()->SelectItem(0);
            ClickIn(dialog, L"ID_VIDEO_LIST_BTN_DELETE");
            // A new list opens with local listening off, so this has to be switched on for
            // noLocalMonitor to come out false.
            Option(dialog, L"ID_VIDEO_AUDIO_STREAMUI")->Selected(true);
            Slider(dialog)->SetValue(35);
            ClickIn(dialog, L"ID_Lum_Button_OK_UI");
            EXPECT_FALSE(StillOpenAfterPosts(window));
        }));
        EXPECT_EQ(m_engine.CountCalls("AddMediaListSource"), vlc ? 1 : 0);
        EXPECT_EQ(m_engine.CountCalls("AddMediaSource"), vlc ? 0 : 1);
        EXPECT_EQ(Received(), (stMedia{{files[1], files[2]}, 35, vlc ? 60 : 62, true, false, L""}));
        ASSERT_FALSE(Items().empty());
        EXPECT_EQ(Items().front().volume, 35);
        // The engine reports the same kind for both, so this value cannot tell a 60 from a 62; the
        // record's type does.
        EXPECT_EQ(m_engine.GetSourceType(Items().front().name), OBS_KIND_PLAYLIST);
    }
}

// An existing list keeps its kind whatever the player choice is now; the engine's
// media list keeps its extra text through the update.
TEST_F(MediaDialogs, ListEditKeepsItsKind)
{
    std::vector<std::wstring> files = {MakeFile("a.mp4"), MakeFile("b.mp4")};
    std::wstring list60 = AddMedia(files, 60, 55, false, false, L"host/video/base");
    std::wstring list62 = AddMedia(files, 62, 65, true, true);
    ASSERT_TRUE(Open());
    // The opened record serves twice: first for what the controls must show on opening, then, with
    // one path added, for the record that OK sends. The type is part of that record, 60 or 62, and
    // so is the extra text of the media list.
    struct {
        std::wstring name;
        bool vlcNow;
        const char* update;
        stMedia opened;
        const char* why;
    } cases[] = {
        {list60, false, "UpdateMediaList", {files, 55, 60, false, false, L"host/video/base"}, "60 with the default player now"},
        {list62, true, "UpdateMediaSource", {files, 65, 62, true, true, L""}, "62 with the other player now"},
    };
    std::wstring added = MakeFile("c.mp4");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Set to the opposite of what would make this kind of list, so a dialog that went by the
        // current choice would use the wrong update call.
        m_pWnd->SetUsingVlc(c.vlcNow);
        m_engine.ClearCalls();
        ASSERT_EQ(m_engine.SelectSource(c.name.c_str()), 1);
        ASSERT_TRUE(RunList([&](CWndSelectVideoList& dialog, HWND window) {
            EXPECT_EQ(dialog.GetSourceName(), c.name);
            EXPECT_EQ(dialog.IsVlcList(), c.opened.type == 60);
            EXPECT_EQ(RowPaths(dialog), files);
            EXPECT_EQ(Slider(dialog)->GetValue(), c.opened.volume);
            EXPECT_EQ(Option(dialog, L"ID_VIDEO_OPT_REPLAY")->IsSelected(), c.opened.replay);
            EXPECT_EQ(Option(dialog, L"ID_VIDEO_AUDIO_STREAMUI")->IsSelected(), !c.opened.noLocalMonitor);
            EXPECT_TRUE(dialog.AddVideoItem(added.c_str()));
            ClickIn(dialog, L"ID_Lum_Button_OK_UI");
            EXPECT_FALSE(StillOpenAfterPosts(window));
        }));
        EXPECT_EQ(m_engine.CountCalls(c.update), 1);
        EXPECT_EQ(m_engine.CountCalls("AddMediaListSource") + m_engine.CountCalls("AddMediaSource"), 0);
        // Loop, volume, listening and extra text must come through unchanged; the added file at
        // the end is the one difference.
        stMedia expected = c.opened;
        expected.paths.push_back(added);
        EXPECT_EQ(Received(), expected);
    }
}

// A picture of each dialog, as the host sees it, beside the build's program folder.
TEST_F(MediaDialogs, Screenshots)
{
    if (!getenv("DISPLAY")) GTEST_SKIP() << "pictures need a screen";
    std::wstring clip = MakeFile("演示视频.mp4");
    // Made before the window opens but not selected until the list dialog's turn, so the two
    // dialogs before it open in add mode.
    std::wstring list = AddMedia({clip, MakeFile("第二段.mp4"), MakeFile("第三段.mp4")}, 62, 70, true, false);
    ASSERT_TRUE(Open());
    auto shoot = [&](HWND window, const char* file) {
        ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(window); }));
        // The condition is never true, so this simply handles events for 300 ms.
        PumpUntil([] { return false; }, 300);   // the first paint
        RECT at{};
        ASSERT_TRUE(GetWindowRect(window, &at));
        std::string out = DistDir() + "/../" + file;
        // Grabs the window's rectangle from the screen, so anything lying over it would be in the
        // picture. A window at 100,50 of 629 by 419 on display :0 gives -video_size 629x419 -i
        // ':0+100,50'.
        std::string command = "ffmpeg -loglevel error -y -f x11grab -video_size " + std::to_string(at.right - at.left) +
                              "x" + std::to_string(at.bottom - at.top) + " -i '" + getenv("DISPLAY") + "+" +
                              std::to_string(at.left) + "," + std::to_string(at.top) + "' -frames:v 1 '" + out + "'";
        EXPECT_EQ(system(command.c_str()), 0) << command;
        QImage shot(QString::fromStdString(out));
        // Catches a layout that came up in another size, as well as a file that could not be read
        // as a picture.
        EXPECT_EQ(shot.size(), QSize(629, 419)) << out;
    };
    ASSERT_TRUE(RunVideo([&](CWndSelectVideo& dialog, HWND window) {
        SetPath(dialog, clip);
        Slider(dialog)->SetValue(70);
        shoot(window, "media_video_dialog.png");
    }));
    ASSERT_TRUE(RunStream([&](CWndSelectVideoStream& dialog, HWND window) {
        SetPath(dialog, L"rtmp://127.0.0.1:1935/live/room10001");
        Slider(dialog)->SetValue(70);
        shoot(window, "media_stream_dialog.png");
    }));
    // The selected source makes the opener fill the rows from the engine, which puts the three
    // files into the picture.
    ASSERT_EQ(m_engine.SelectSource(list.c_str()), 1);
    ASSERT_TRUE(RunList([&](CWndSelectVideoList& dialog, HWND window) {
        dialog.GetList()->SelectItem(1);
        shoot(window, "media_list_dialog.png");
    }));
}

// The dialogs' OK on the real engine (OBS.so loaded here, one per process): a solid
// red clip chosen in the video dialog shows in the composed picture, and a blue clip
// served over HTTP on loopback, typed into the stream dialog, plays over it.
class MediaDialogsOnTheEngine : public CEngineWindowTest {
protected:
    // Keeps the window's loop running while the engine composes. Solid clips come
    // through the player's colour conversion, so "red" is a strong red channel and
    // weak others.
    bool Shows(int x, int y, int strongChannel, std::string* report)
    {
        // Samples again and again until the colour is right or the time is up, as the first
        // composed frames may come before the clip does. strongChannel is 0 for red, 1 for green,
        // 2 for blue. The report keeps the last sample, so a failure can print what was there
        // instead.
        return PumpUntil([&] {
            int rowBytes = 0, height = 0;
            std::vector<uint8_t> picture = GrabPicture(m_pEngine, &rowBytes, &height);
            if (picture.empty()) return false;
            stPixel p = PixelAt(picture, rowBytes, x, y);
            int channels[3] = {p.r, p.g, p.b};
            *report = "rgb " + std::to_string(p.r) + " " + std::to_string(p.g) + " " + std::to_string(p.b);
            // The strong channel must be above 200 and the other two at most 50. With channel 0
            // wanted, 230 20 10 passes, and 230 120 10 fails because of the 120.
            for (int i = 0; i < 3; ++i)
                if ((i == strongChannel) != (channels[i] > 200) || (i != strongChannel && channels[i] > 50)) return false;
            return true;
        }, kEngineWaitMs);
    }

    CScriptedDialogs m_files;
};

TEST_F(MediaDialogsOnTheEngine, OkPutsTheChosenClipAndTheTypedStreamIntoThePicture)
{
    std::string red = m_folders.Root() + "/red.mp4", blue = m_folders.Root() + "/blue.mp4";
    ASSERT_TRUE(MakeClip(red, "color=c=red:size=320x240:rate=25", 3) &&
                MakeClip(blue, "color=c=blue:size=320x240:rate=25", 3))
        << "ffmpeg could not make the clips";
    ASSERT_TRUE(Open()) << "the window or the engine did not start";

    m_files.files = {Utf8ToWide(red)};
    ASSERT_TRUE(RunDialog<CWndSelectVideo>(kVideoTitle, [this] { m_pWnd->OpenVideoDialog(); },
                                           [](CWndSelectVideo& dialog, HWND) {
                                               // Choosing the file already makes the source, and OK
                                               // then applies to the same one, which is why a
                                               // single item is expected afterwards.
                                               ClickIn(dialog, L"ID_Lum_Button_Select_VideoUI");
                                               ClickIn(dialog, L"ID_Lum_Button_OK_UI");
                                           }));
    std::vector<stSceneItem> items = m_pWnd->GetSceneItems(kSceneTab);
    // items[0] is read next, so the test stops here if the count is wrong.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].type, 53);
    EXPECT_EQ(m_pEngine->GetSourceType(items[0].name), OBS_KIND_VIDEO_FILE);
    std::string report;
    EXPECT_TRUE(Shows(160, 120, 0, &report)) << "red: " << report;

    httplib::Server server;
    ASSERT_TRUE(server.set_mount_point("/", m_folders.Root()));
    // Binding first gives a free port to build the address with; listening starts afterwards on a
    // thread of its own because it blocks.
    int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    // From here to the join the checks are EXPECT and not ASSERT: an early return would destroy a
    // thread that has not been joined, and that ends the whole program.
    std::thread serving([&] { server.listen_after_bind(); });
    std::wstring address = L"http://127.0.0.1:" + std::to_wstring(port) + L"/blue.mp4";
    EXPECT_TRUE(RunDialog<CWndSelectVideoStream>(kStreamTitle, [this] { m_pWnd->OpenStreamDialog(); },
                                                 [&](CWndSelectVideoStream& dialog, HWND) {
                                                     SetPath(dialog, address);
                                                     ClickIn(dialog, L"ID_Lum_Button_OK_UI");
                                                 }));
    items = m_pWnd->GetSceneItems(kSceneTab);
    EXPECT_EQ(items.size(), 2u);
    // Guards the access to items[0] without leaving the test, for the sake of the thread above.
    if (!items.empty()) {
        // The newest source is first in the item list: the stream stands here, ahead of the video
        // file added before it.
        EXPECT_EQ(items[0].type, 56);
        EXPECT_EQ(m_pEngine->GetSourceType(items[0].name), OBS_KIND_MEDIA);
        EXPECT_TRUE(PumpUntil([&] { return m_pEngine->GetMediaState(items[0].name) == 3; }, 10000))
            << "state " << m_pEngine->GetMediaState(items[0].name);
    }
    // The same point that was red before. Blue there shows both that the stream plays and that the
    // newer source lies on top.
    EXPECT_TRUE(Shows(160, 120, 2, &report)) << "blue: " << report;
    main_wnd_test::EndMainWnd(m_pWnd);   // the engine lets go of the stream before the server stops
    server.stop();
    // Has to follow stop, since the thread ends when listening does; joined earlier, it would wait
    // for ever.
    serving.join();
}
