// The scene list: rows from the row layout, the play panel, and the media poll
// against the recording fake engine, in a real toolkit window.
#include "FakeObsCore.h"
#include "ListScene.h"
#include "StartupTestSupport.h"
#include "tests/ToolkitTestWindow.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace DuiLib;

namespace {

// The ListScene tag is not a toolkit control: the factory set in SetUp turns it into a CListScene.
// SetUp then finds the list by the name given here, so the two must stay the same.
const wchar_t kHostSkin[] =
    L"<Window size=\"640,200\"><VerticalLayout>"
    L"<ListScene name=\"ID_MAIN_SCENE1_LIST\" vscrollbar=\"true\" />"
    L"</VerticalLayout></Window>";

class CTestOwner : public IListSceneOwner {
public:
    // Null means there is no engine. The list reaches the engine through FunGetObsCore, so a test
    // can take it away in mid-life by changing this one pointer.
    IObsCore* engine = nullptr;
    IObsCore* FunGetObsCore() override { return engine; }
};

// Builds the stored side of a row only; nothing is added to the engine. volume keeps its value
// when muted is true, which is what lets a muted row later return to, say, 45 instead of 0.
stSceneItem Item(const std::wstring& name, int type, int volume = 0, bool muted = false)
{
    stSceneItem item;
    item.name = name;
    item.type = type;
    item.volume = volume;
    item.muted = muted;
    return item;
}

// Holds a real window with one CListScene in it, fed by the fake engine and by a clock the tests
// move by hand. Tests add a source and its row, set the engine's state, call Poll and then compare
// the controls, the nodes and the recorded engine calls. The engine and owner are members because
// the list keeps using them until TearDown destroys the window.
class ListScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startup_test::OpenProgramSkin());
        owner.engine = &engine;
        // The media calls further down carry no scene name, so a scene is added and selected
        // before any source is.
        engine.AddScene(L"场景一");
        engine.SelectScene(L"场景一");
        // One file per process: ctest runs the cases side by side.
        clip = ::testing::TempDir() + "list_scene_clip_" + std::to_string(getpid()) + ".mp4";
        std::ofstream(clip) << "not decoded by the fake";
        wnd = new CRecordingWnd(kHostSkin);
        // Must be set before Create, since the skin's tags are turned into controls while the
        // window is being created. The null returned for any other class leaves that tag to the
        // toolkit.
        wnd->factory = [this](LPCTSTR cls) -> CControlUI* {
            if (CDuiString(cls).CompareNoCase(L"ListScene") == 0) return new CListScene(&owner);
            return nullptr;
        };
        ASSERT_TRUE(wnd->Create(nullptr, L"list", WS_POPUP, 0));
        list = static_cast<CListScene*>(wnd->Find(L"ID_MAIN_SCENE1_LIST"));
        ASSERT_TRUE(list);
        // The lambda reads now at the moment of each call, so adding to now between two polls
        // stands for waiting, and no test has to sleep for twenty seconds.
        list->SetClock([this] { return now; });
    }
    void TearDown() override
    {
        // The window goes first, while owner and engine still exist, because the list inside it
        // holds a pointer to owner.
        DestroyWindow(wnd->GetHWND());
        delete wnd;
        std::remove(clip.c_str());
    }

    // A media source in the engine; its name as the engine gave it.
    std::wstring AddMedia(const std::wstring& name, const std::wstring& entry, int type, int volume = 0)
    {
        // Use the returned name, not the one passed in, for the row and for later engine calls:
        // the engine decides what the source is called, and a row under another name would not
        // reach its source.
        stVideoListInfo info;
        info.AddItem(entry.c_str(), (int)entry.size());
        info.nSourceType = type;
        info.nVolume = volume;
        return engine.AddMediaSource(name.c_str(), &info);
    }
    // Widens char by char, which gives the right path as long as the temporary directory's name is
    // plain ASCII.
    std::wstring Clip() const { return std::wstring(clip.begin(), clip.end()); }
    // A playing, shown media row at the end, built while the engine reports it active.
    CControlUI* AddMediaRow(const std::wstring& name, const std::wstring& entry, int type, int volume = 0)
    {
        // The source has to exist before AddRow, because building a shown media row already talks
        // to the engine about it. EXPECT is used since gtest's ASSERT macros need a function that
        // returns void.
        std::wstring added = AddMedia(name, entry, type, volume);
        EXPECT_TRUE(list->AddRow(Item(added, type, volume), nullptr, -1, type));
        return list->GetItemAt(list->GetCount() - 1);
    }
    // Searches below the given row, because the rows come from one layout and repeat the same
    // control names; a search of the whole window could not tell them apart. Visible, Text and
    // Slider use the result unchecked, so the name must exist in the row, and for Slider it must
    // be a slider.
    CControlUI* In(CControlUI* row, const wchar_t* name) { return wnd->GetPaintManager()->FindSubControlByName(row, name); }
    bool Visible(CControlUI* row, const wchar_t* name) { return In(row, name)->IsVisible(); }
    CSliderUI* Slider(CControlUI* row, const wchar_t* name) { return static_cast<CSliderUI*>(In(row, name)); }
    std::wstring Text(CControlUI* row, const wchar_t* name) { return In(row, name)->GetText().Str(); }
    std::vector<std::wstring> RowNames()
    {
        std::vector<std::wstring> names;
        for (int i = 0; i < list->GetCount(); ++i) names.push_back(Text(list->GetItemAt(i), L"ID_SCENE_LIST_ITEM_TEXT"));
        return names;
    }
    // Reads the data side of the list: the root's children must match the rows in number and
    // order. Comparing this with RowNames shows whether an insert, move or removal changed one
    // side and not the other.
    std::vector<std::wstring> NodeNames()
    {
        std::vector<std::wstring> names;
        CListNode* root = list->GetRootNode();
        for (int i = 0; i < root->GetChildCount(); ++i) names.push_back(root->GetChild(i)->GetData().name.Str());
        return names;
    }
    // One tick of the list's timer 20, as the toolkit delivers it.
    void Poll(int times = 1)
    {
        // The event goes straight into DoEvent, so the number of polls is exact and needs no
        // message loop. wParam is what marks it as the poll timer's tick.
        for (int i = 0; i < times; ++i) {
            TEventUI event;
            event.Type = UIEVENT_TIMER;
            event.wParam = CListScene::kPollTimer;
            list->DoEvent(event);
        }
    }

    CFakeObsCore engine;
    CTestOwner owner;
    std::string clip;
    CRecordingWnd* wnd = nullptr;
    CListScene* list = nullptr;
    // Milliseconds, as the list's clock returns them. The tests look at differences, so the
    // starting value itself carries no meaning for them.
    DWORD now = 100000;
};

} // namespace

TEST_F(ListScene, RowsComeFromTheLayoutWithPlayPanelOnlyForPlayableTypes)
{
    EXPECT_STREQ(list->GetClass(), L"ListSceneUI");
    EXPECT_EQ(list->GetListMode(), 1);
    ASSERT_TRUE(list->AddRow(Item(L"图片", 0), nullptr, -1, 0));
    CControlUI* media = AddMediaRow(L"视频", Clip(), 53);
    CControlUI* picture = list->GetItemAt(0);

    EXPECT_EQ(picture->GetFixedHeight(), 25);
    EXPECT_EQ(Text(picture, L"ID_SCENE_LIST_ITEM_TEXT"), L"图片");
    EXPECT_EQ(In(picture, L"ID_SCENE_LIST_BTN_DELETE")->GetToolTip().Str(), L"删除该资源");
    EXPECT_TRUE(static_cast<COptionUI*>(In(picture, L"ID_SCENE_LIST_OPT_SELECT"))->IsSelected());
    // The gap and the play panel stand in for each other: a row shows the gap when it has no panel
    // and hides it when it has one.
    EXPECT_TRUE(Visible(picture, L"ID_GAP_1"));
    EXPECT_FALSE(Visible(picture, L"ID_PLAY_PANEL"));
    EXPECT_TRUE(Visible(media, L"ID_PLAY_PANEL"));
    EXPECT_FALSE(Visible(media, L"ID_GAP_1"));
    EXPECT_EQ(Text(media, L"ID_PLAY_PANEL_TIME_PROCESS"), L"00:00");

    // Every control of a row leads to the row and its node.
    EXPECT_EQ(list->RowIndexOfControl(In(media, L"ID_PLAY_PANEL_BTN_PLAY")), 1);
    EXPECT_EQ(list->RowIndexOfControl(In(picture, L"ID_SCENE_LIST_BTN_DELETE")), 0);
    EXPECT_EQ(list->GetRowSourceName(In(media, L"ID_PLAY_PANEL_AUDIO_PROCESS")).Str(), L"视频");
    EXPECT_EQ(list->RowIndexOfControl(nullptr), -1);
    EXPECT_EQ(list->GetRowSourceName(In(picture, L"ID_SCENE_LIST_ITEM_TEXT")).Str(), L"");   // untagged label
    // A shown, playing media row is started when the engine does not play it yet;
    // the poll timer runs once a playable row exists.
    EXPECT_EQ(engine.LastCall("PlayMedia").args, std::vector<std::wstring>{L"视频"});
    // Killing a timer succeeds only if it was set, so this call serves as the check that the poll
    // timer was running.
    EXPECT_TRUE(wnd->GetPaintManager()->KillTimer(list, CListScene::kPollTimer));

    list->RemoveAt(1);
    EXPECT_EQ(list->GetCount(), 1);
    EXPECT_EQ(NodeNames(), std::vector<std::wstring>{L"图片"});
}

// Rows and nodes are two parallel lists that share an index. Every change here is checked on both,
// since a node left behind would make a row act on another row's source.
TEST_F(ListScene, AddAtAnIndexPastTheEndAppendsAndMovesKeepNodesInRowOrder)
{
    for (const wchar_t* name : {L"A", L"B", L"C"}) list->AddRow(Item(name, 0), nullptr, -1, 0);
    ASSERT_TRUE(list->AddRow(Item(L"D", 0), nullptr, 7, 0));   // 7 of 3: appended as row 3
    ASSERT_TRUE(list->AddRow(Item(L"T", 0), nullptr, 0, 0));
    EXPECT_EQ(RowNames(), (std::vector<std::wstring>{L"T", L"A", L"B", L"C", L"D"}));
    EXPECT_EQ(NodeNames(), RowNames());

    // The moves run one after another on the same list, so each starts from the result before it.
    // The target is the index the row has afterwards: in A D B C T, moving 1 to 3 takes D out,
    // leaving A B C T, and puts it in at 3, giving A B C D T.
    struct stMove {
        int to, from;
        std::vector<std::wstring> after;
        const char* why;
    } moves[] = {
        {5, 0, {L"A", L"B", L"C", L"D", L"T"}, "a target equal to the count is the last place"},
        {1, 3, {L"A", L"D", L"B", L"C", L"T"}, "up"},
        {3, 1, {L"A", L"B", L"C", L"D", L"T"}, "down: the node lands where the row lands"},
        {6, 0, {L"A", L"B", L"C", L"D", L"T"}, "target past the count: nothing"},
        {0, 5, {L"A", L"B", L"C", L"D", L"T"}, "source past the end: nothing"},
    };
    for (const stMove& move : moves) {
        list->MoveRow(move.to, move.from);
        EXPECT_EQ(RowNames(), move.after) << move.why;
        EXPECT_EQ(NodeNames(), move.after) << move.why;
    }

    EXPECT_TRUE(list->RenameRow(L"新名字", 2));
    EXPECT_EQ(Text(list->GetItemAt(2), L"ID_SCENE_LIST_ITEM_TEXT"), L"新名字");
    EXPECT_EQ(NodeNames()[2], L"新名字");
    // There are five rows, so 5 is the first index past the end.
    EXPECT_FALSE(list->RenameRow(L"x", 5));
    EXPECT_FALSE(list->SetRowShown(-1, false));
    EXPECT_TRUE(list->SetRowShown(1, false));
    EXPECT_FALSE(static_cast<COptionUI*>(In(list->GetItemAt(1), L"ID_SCENE_LIST_OPT_SELECT"))->IsSelected());

    list->RemoveAll();
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->GetRootNode()->GetChildCount(), 0);
}

// Both rows get the same state, position and length from the engine, so any difference between
// them comes from the row's type. The stream ignores its length of 3600 and shows 01:15, while the
// file shows 01:15/60:00; minutes run on past 59 instead of turning into hours.
TEST_F(ListScene, StreamRowsShowNoPlayButtonsAndOnlyTheElapsedTime)
{
    CControlUI* stream = AddMediaRow(L"直播", L"rtmp://127.0.0.1/live/a", 5);
    CControlUI* file = AddMediaRow(L"视频", Clip(), 53);
    engine.SetMediaState(L"直播", 3);
    engine.SetMediaTime(L"直播", 75);
    engine.SetMediaLength(L"直播", 3600);
    engine.SetMediaState(L"视频", 3);
    engine.SetMediaTime(L"视频", 75);
    engine.SetMediaLength(L"视频", 3600);
    Poll();

    EXPECT_FALSE(Visible(stream, L"ID_PLAY_PANEL_BTN_PLAY"));
    EXPECT_FALSE(Visible(stream, L"ID_PLAY_PANEL_BTN_PAUSE"));
    EXPECT_FALSE(In(stream, L"ID_PLAY_PANEL_PROCESS")->IsMouseEnabled());
    EXPECT_EQ(Text(stream, L"ID_PLAY_PANEL_TIME_PROCESS"), L"01:15");

    EXPECT_FALSE(Visible(file, L"ID_PLAY_PANEL_BTN_PLAY"));
    EXPECT_TRUE(Visible(file, L"ID_PLAY_PANEL_BTN_PAUSE"));
    EXPECT_TRUE(In(file, L"ID_PLAY_PANEL_PROCESS")->IsMouseEnabled());
    EXPECT_EQ(Text(file, L"ID_PLAY_PANEL_TIME_PROCESS"), L"01:15/60:00");
    EXPECT_EQ(Slider(file, L"ID_PLAY_PANEL_PROCESS")->GetValue(), 2);   // 75 of 3600 seconds
}

TEST_F(ListScene, TimeText)
{
    CControlUI* row = AddMediaRow(L"视频", Clip(), 53);
    // The cases share one row and run in order, so each begins with the text and bar the last one
    // left. That is why the two negative cases expect 60:00/60:00 and 100, the values from the
    // fourth. The bar is a percentage: 75 * 100 / 3600 gives 2. The label is 69 wide for the
    // elapsed time alone and 80 with the length.
    struct stCase {
        int position, length;
        bool moveBar;
        const wchar_t* text;
        int bar;
        int width;
    } cases[] = {
        {75, 0, true, L"01:15", 0, 69},            // length unknown: elapsed only, bar stays
        {75, 3600, false, L"01:15/60:00", 0, 80},  // the bar only moves when asked
        {75, 3600, true, L"01:15/60:00", 2, 80},
        {3600, 3600, true, L"60:00/60:00", 100, 80},
        {-1, 3600, true, L"60:00/60:00", 100, 80},  // negative: nothing changes
        {10, -5, true, L"60:00/60:00", 100, 80},
    };
    for (const stCase& c : cases) {
        list->SetRowTimeText(row, c.position, c.length, c.moveBar);
        EXPECT_EQ(Text(row, L"ID_PLAY_PANEL_TIME_PROCESS"), c.text) << c.position << "/" << c.length;
        EXPECT_EQ(Slider(row, L"ID_PLAY_PANEL_PROCESS")->GetValue(), c.bar) << c.position << "/" << c.length;
        EXPECT_EQ(In(row, L"ID_PLAY_PANEL_TIME_PROCESS")->GetFixedWidth(), c.width) << c.position << "/" << c.length;
    }
}

// The text is worked out from the slider's percentage and the engine's length, not from the
// engine's position of 75: 50 of 100 over 3600 seconds is 1800, shown as 30:00. The calls are not
// cleared in this test, so the count of zero seeks covers all three values.
TEST_F(ListScene, ProgressSliderAtItsMaximumMovesTheTextButDoesNotSeek)
{
    CControlUI* row = AddMediaRow(L"视频", Clip(), 53);
    engine.SetMediaTime(L"视频", 75);
    engine.SetMediaLength(L"视频", 3600);
    CSliderUI* progress = Slider(row, L"ID_PLAY_PANEL_PROCESS");
    struct stCase {
        int value;
        const wchar_t* text;
    } cases[] = {{100, L"60:00/60:00"}, {50, L"30:00/60:00"}, {0, L"00:00/60:00"}};
    for (const stCase& c : cases) {
        progress->SetValue(c.value);
        list->OnRowSlider(progress);
        EXPECT_EQ(Text(row, L"ID_PLAY_PANEL_TIME_PROCESS"), c.text) << c.value;
        EXPECT_EQ(progress->GetValue(), c.value);
    }
    EXPECT_EQ(engine.CountCalls("SeekMedia"), 0);
    EXPECT_EQ(list->GetCurSel(), 0);
}

// OnRowButton returns the volume that now applies: 0 when sound goes off, the remembered volume
// when it comes back. The remembered value is the slider's last one, 60, and not the 30 the row
// was built with.
TEST_F(ListScene, MutingRemembersTheSliderVolumeAndRestoresExactlyIt)
{
    CControlUI* row = AddMediaRow(L"视频", Clip(), 53, 30);
    CSliderUI* volume = Slider(row, L"ID_PLAY_PANEL_AUDIO_PROCESS");
    EXPECT_EQ(volume->GetValue(), 30);
    EXPECT_TRUE(Visible(row, L"ID_PLAY_PANEL_BTN_AUDIO_NORMAL"));

    volume->SetValue(60);
    list->OnRowSlider(volume);
    EXPECT_EQ(list->OnRowButton(In(row, L"ID_PLAY_PANEL_BTN_AUDIO_NORMAL")), 0);   // sound off
    EXPECT_EQ(volume->GetValue(), 0);
    EXPECT_TRUE(Visible(row, L"ID_PLAY_PANEL_BTN_AUDIO_SILENT"));
    EXPECT_FALSE(Visible(row, L"ID_PLAY_PANEL_BTN_AUDIO_NORMAL"));
    EXPECT_EQ(list->OnRowButton(In(row, L"ID_PLAY_PANEL_BTN_AUDIO_SILENT")), 60);  // sound on
    EXPECT_EQ(volume->GetValue(), 60);
    EXPECT_TRUE(Visible(row, L"ID_PLAY_PANEL_BTN_AUDIO_NORMAL"));

    // The volume slider at 0 shows the sound-off button; a muted item starts at 0.
    volume->SetValue(0);
    list->OnRowSlider(volume);
    EXPECT_TRUE(Visible(row, L"ID_PLAY_PANEL_BTN_AUDIO_SILENT"));
    std::wstring quiet = AddMedia(L"静音", Clip(), 53, 0);
    ASSERT_TRUE(list->AddRow(Item(quiet, 53, 45, true), nullptr, -1, 53));
    CControlUI* muted = list->GetItemAt(1);
    EXPECT_EQ(Slider(muted, L"ID_PLAY_PANEL_AUDIO_PROCESS")->GetValue(), 0);
    EXPECT_TRUE(Visible(muted, L"ID_PLAY_PANEL_BTN_AUDIO_SILENT"));
    // The 45 can only come from the item, since the slider stands at 0 and the source was added
    // with volume 0.
    EXPECT_EQ(list->OnRowButton(In(muted, L"ID_PLAY_PANEL_BTN_AUDIO_SILENT")), 45);

    // Play and pause swap the buttons and the playing flag the poll reads.
    EXPECT_EQ(list->OnRowButton(In(row, L"ID_PLAY_PANEL_BTN_PAUSE")), 0);
    EXPECT_TRUE(Visible(row, L"ID_PLAY_PANEL_BTN_PLAY"));
    EXPECT_FALSE(list->GetRootNode()->GetChild(0)->GetData().playing);
    EXPECT_EQ(list->OnRowButton(In(row, L"ID_PLAY_PANEL_BTN_PLAY")), 0);
    EXPECT_TRUE(Visible(row, L"ID_PLAY_PANEL_BTN_PAUSE"));
    // -1 means the control is not a row button, which keeps it apart from 0, a valid answer for
    // mute, play and pause.
    EXPECT_EQ(list->OnRowButton(In(row, L"ID_SCENE_LIST_ITEM_TEXT")), -1);   // no row in its tag
}

// The limit counts polls, not time: now does not move here. At 0 a stream counts from the first
// poll and restarts at 40 and 80. A file at 5 spends the first poll on noting the new position,
// counts polls 2 to 41 and restarts at 41; the noted position stays, so the next restart comes 40
// polls later, at 81.
TEST_F(ListScene, PollRestartsAtTheFortiethStillPollWhereThePositionCounts)
{
    struct stCase {
        const char* why;
        bool rtmp;
        int type;
        int position;
        std::vector<int> restartsAt;   // poll numbers within 100 polls
    } cases[] = {
        {"rtmp stream at 0", true, 56, 0, {40, 80}},
        {"rtmp live stream at 0", true, 5, 0, {40, 80}},
        {"local file at 0: may still be opening", false, 53, 0, {}},
        {"local file stuck at 5 (the first poll records the position)", false, 53, 5, {41, 81}},
    };
    for (const stCase& c : cases) {
        list->RemoveAll();
        // Removing the row leaves the source in the engine, so it is removed too; otherwise the
        // next case would add a second source under a name already taken.
        engine.RemoveSource(L"媒体", nullptr);
        std::wstring name = AddMedia(L"媒体", c.rtmp ? L"rtmp://127.0.0.1/live/a" : Clip(), c.type);
        ASSERT_TRUE(list->AddRow(Item(name, c.type), nullptr, -1, c.type));
        engine.SetMediaState(name.c_str(), 3);
        engine.SetMediaTime(name.c_str(), c.position);
        std::vector<int> restarts;
        for (int poll = 1; poll <= 100; ++poll) {
            // Cleared before each poll, so that a restart is put down to the poll that caused it.
            engine.ClearCalls();
            Poll();
            if (engine.CountCalls("RestartMedia") > 0) restarts.push_back(poll);
        }
        EXPECT_EQ(restarts, c.restartsAt) << c.why;
    }
}

TEST_F(ListScene, InactiveMediaIsRestartedAfterMoreThanTwentySeconds)
{
    // The limit is exclusive: 20000 ms is still waiting, 20001 ms restarts. now is not set back
    // between the cases, which is harmless because the first poll of each case takes a new
    // starting time.
    struct stCase {
        DWORD waited;
        bool restarted;
    } cases[] = {{20000, false}, {20001, true}};
    for (const stCase& c : cases) {
        list->RemoveAll();
        engine.RemoveSource(L"视频", nullptr);
        AddMediaRow(L"视频", Clip(), 53);
        engine.SetMediaState(L"视频", 4);
        Poll();   // the inactivity is timed from here
        engine.ClearCalls();
        now += c.waited;
        Poll();
        EXPECT_EQ(engine.CountCalls("RestartMedia"), c.restarted ? 1 : 0) << c.waited;
        EXPECT_TRUE(Visible(list->GetItemAt(0), L"ID_PLAY_PANEL_BTN_PLAY")) << c.waited;
    }
    // After a restart it is timed again from the next poll.
    engine.SetMediaState(L"视频", 4);
    // The row is still the one from the second case, whose restart must be cleared from the record
    // before counting again.
    engine.ClearCalls();
    Poll();
    now += 20000;
    Poll();
    EXPECT_EQ(engine.CountCalls("RestartMedia"), 0);
    now += 1;
    Poll();
    EXPECT_EQ(engine.CountCalls("RestartMedia"), 1);
}

TEST_F(ListScene, AFileThatEndedIsNotRestartedAtTheNextPoll)
{
    // The last position seen (30 s) must not count as the time the media stopped.
    AddMediaRow(L"视频", Clip(), 53);
    engine.SetMediaState(L"视频", 3);
    engine.SetMediaTime(L"视频", 30);
    // These polls leave 30 as the last position. Were it taken for the stopping time, the wait
    // would come out as 100000 - 30 = 99970 ms, well past the limit, and the file would restart at
    // once.
    Poll(3);
    engine.SetMediaState(L"视频", 6);
    engine.ClearCalls();
    Poll();
    now += 500;
    Poll();
    EXPECT_EQ(engine.CountCalls("RestartMedia"), 0);
    // Together with the 500 ms above this makes 20001 ms since the first poll that saw state 6,
    // just over the limit.
    now += 19501;
    Poll();
    EXPECT_EQ(engine.CountCalls("RestartMedia"), 1);

    // Playing again in between starts the inactivity anew.
    engine.SetMediaState(L"视频", 4);
    Poll();
    now += 15000;
    engine.SetMediaState(L"视频", 3);
    Poll();
    engine.SetMediaState(L"视频", 4);
    now += 10000;
    // From the first stop, 25000 ms have passed at the next poll and 35000 at the one after, so
    // either would restart if the poll in state 3 had not dropped the old time. Timed anew, the
    // wait is only 10000 ms at the end.
    engine.ClearCalls();
    Poll();
    now += 10000;
    Poll();
    EXPECT_EQ(engine.CountCalls("RestartMedia"), 0);
}

TEST_F(ListScene, AnEndedPlayListGetsItsNextEntryAndEndsTheRound)
{
    std::wstring list62 = AddMedia(L"播放列表", Clip(), 62);
    ASSERT_TRUE(list->AddRow(Item(list62, 62), nullptr, -1, 62));
    AddMediaRow(L"视频", Clip(), 53);
    engine.SetMediaState(list62.c_str(), 6);
    engine.SetMediaState(L"视频", 4);
    engine.ClearCalls();
    Poll();
    EXPECT_EQ(engine.LastCall("PlayNextMedia").args, std::vector<std::wstring>{list62});
    // One state query for two playable rows shows that the round stopped at the play list. The
    // video in state 4 is simply reached by a later tick.
    EXPECT_EQ(engine.CountCalls("GetMediaState"), 1);   // the later row waits for the next round

    // A type-53 file in state 6 is only timed, not advanced.
    list->MoveRow(0, 1);
    // The video is now the first row, so if state 6 ended the round for type 53 as well, the play
    // list behind it would not be asked. The two state queries below show that it is.
    engine.SetMediaState(L"视频", 6);
    engine.SetMediaState(list62.c_str(), 3);
    engine.ClearCalls();
    Poll();
    EXPECT_EQ(engine.CountCalls("PlayNextMedia"), 0);
    EXPECT_EQ(engine.CountCalls("GetMediaState"), 2);
}

TEST_F(ListScene, RowsThatArePausedHiddenOrNotPlayableAreNotPolled)
{
    ASSERT_TRUE(list->AddRow(Item(L"图片", 0), nullptr, -1, 0));
    CControlUI* paused = AddMediaRow(L"暂停", Clip(), 53);
    CControlUI* hidden = AddMediaRow(L"隐藏", Clip(), 53);
    list->OnRowButton(In(paused, L"ID_PLAY_PANEL_BTN_PAUSE"));
    auto* eye = static_cast<COptionUI*>(In(hidden, L"ID_SCENE_LIST_OPT_SELECT"));
    // This flips the box itself; OnEyeBoxChanged is then handed the control and carries its new
    // state over to the row. Both steps are needed before the poll leaves the row out.
    eye->Selected(false);
    EXPECT_TRUE(list->OnEyeBoxChanged(eye));
    EXPECT_EQ(list->GetCurSel(), 2);
    engine.ClearCalls();
    Poll();
    EXPECT_EQ(engine.CountCalls("GetMediaState"), 0);

    eye->Selected(true);
    list->OnEyeBoxChanged(eye);
    Poll();
    EXPECT_EQ(engine.LastCall("GetMediaState").args, std::vector<std::wstring>{L"隐藏"});
    EXPECT_FALSE(list->OnEyeBoxChanged(nullptr));
}

// How a row is hidden depends on its type: a file is paused, an animation has calls of its own,
// and a stream is not stopped but set to volume 0, then back to its stored 70 when shown. For
// files the state before matters, so it is 3 where a pause is expected and 4 where a play is.
TEST_F(ListScene, ShowingAndHidingFollowTheSourceType)
{
    struct stCase {
        int type;
        bool show;
        int stateBefore;
        const char* call;
        std::vector<std::wstring> args;
    } cases[] = {
        {53, false, 3, "PauseMedia", {L"源"}},
        {53, true, 4, "PlayMedia", {L"源"}},
        {5, false, 3, "UpdateMediaSource", {L"源", L"0"}},
        {5, true, 3, "UpdateMediaSource", {L"源", L"70"}},
        {58, false, 0, "PauseAnimSource", {L"源"}},
        {58, true, 0, "PlayAnimSource", {L"源"}},
    };
    for (const stCase& c : cases) {
        list->RemoveAll();
        engine.RemoveSource(L"源", nullptr);
        std::wstring entry = c.type == 5 ? L"rtmp://127.0.0.1/live/a" : Clip();
        AddMedia(L"源", entry, c.type, 70);
        ASSERT_TRUE(list->AddRow(Item(L"源", c.type, 70), nullptr, -1, c.type));
        engine.SetMediaState(L"源", c.stateBefore);
        // Building the row makes engine calls of its own, so they are cleared to leave just those
        // of SetRowPlaying. With no control given, the row is found by its index, 0.
        engine.ClearCalls();
        list->SetRowPlaying(nullptr, 0, c.show);
        EXPECT_EQ(engine.LastCall(c.call).args, c.args) << c.type << " " << c.show;
    }
    // An active file is not played again, a paused one not paused again.
    engine.SetMediaState(L"源", 3);
    list->RemoveAll();
    ASSERT_TRUE(list->AddRow(Item(L"源", 53), nullptr, -1, 53));
    engine.ClearCalls();
    list->SetRowPlaying(nullptr, 0, true);
    EXPECT_EQ(engine.CountCalls("PlayMedia"), 0);
}

TEST_F(ListScene, LeavingASceneSilencesStreamsAndPausesActiveFiles)
{
    AddMediaRow(L"直播", L"rtmp://127.0.0.1/live/a", 5, 80);
    AddMediaRow(L"视频", Clip(), 53);
    AddMediaRow(L"停着", Clip(), 53);
    list->AddRow(Item(L"图片", 0), nullptr, -1, 0);
    engine.SetMediaState(L"视频", 3);
    engine.SetMediaState(L"停着", 4);
    engine.ClearCalls();
    // Four rows, three outcomes: the stream is silenced, the file in state 3 is paused, and the
    // file in state 4 and the picture are left alone. That makes exactly one PauseMedia.
    list->PauseAllMedia();
    EXPECT_EQ(engine.CountCalls("PauseMedia"), 1);
    EXPECT_EQ(engine.LastCall("PauseMedia").args, std::vector<std::wstring>{L"视频"});
    EXPECT_EQ(engine.LastCall("UpdateMediaSource").args, (std::vector<std::wstring>{L"直播", L"0"}));
    stVideoListInfo info;
    ASSERT_EQ(engine.GetMediaSource(L"直播", &info), 1);
    EXPECT_EQ(info.nVolume, 0);

    // Building the row again restores the stream's stored volume.
    list->RemoveAll();
    // The engine still has the stream at volume 0, so the 80 read back below has to come from the
    // item handed to AddRow.
    ASSERT_TRUE(list->AddRow(Item(L"直播", 5, 80), nullptr, -1, 5));
    ASSERT_EQ(engine.GetMediaSource(L"直播", &info), 1);
    EXPECT_EQ(info.nVolume, 80);
    EXPECT_EQ(info.nTimeMs, 3000);
}

TEST_F(ListScene, WithoutTheEngineRowsAreBuiltAndNothingIsAsked)
{
    // This hides the engine from the list only. AddMediaRow still adds its source to the fake
    // directly, which is why the calls are cleared before the polls.
    owner.engine = nullptr;
    CControlUI* row = AddMediaRow(L"视频", Clip(), 53);
    engine.ClearCalls();
    Poll(50);
    int position = -1, length = -1;
    EXPECT_FALSE(list->GetRowPlayTimes(row, position, length));
    EXPECT_FALSE(list->IsMediaPlaying(L"视频"));
    EXPECT_TRUE(engine.GetCalls().empty());
    EXPECT_TRUE(Visible(row, L"ID_PLAY_PANEL"));
}

TEST_F(ListScene, MediaIsPlayingWhileOpeningBufferingOrPlaying)
{
    AddMedia(L"视频", Clip(), 53);
    // The range runs past both ends of 1 to 3, so the edges 0 and 4 are covered. IsMediaActive is
    // given the state and needs no name, while IsMediaPlaying asks the engine by name; the two
    // must agree.
    for (int state = 0; state <= 8; ++state) {
        engine.SetMediaState(L"视频", state);
        EXPECT_EQ(list->IsMediaPlaying(L"视频"), state >= 1 && state <= 3) << state;
        EXPECT_EQ(list->IsMediaActive(nullptr, state), state >= 1 && state <= 3) << state;
    }
    EXPECT_FALSE(list->IsMediaPlaying(nullptr));
    EXPECT_FALSE(list->IsMediaPlaying(L"没有"));   // the fake answers -1
    EXPECT_TRUE(list->UpdateInfo(nullptr, L"标志"));
    CControlUI* picture = nullptr;
    list->AddRow(Item(L"图片", 0), nullptr, -1, 0);
    picture = list->GetItemAt(0);
    int position = 0, length = 0;
    EXPECT_FALSE(list->GetRowPlayTimes(picture, position, length));
}

// A picture of a picture row and two media rows for a person to look at, beside
// the test program; the drawn glyphs must sit in their controls.
TEST_F(ListScene, ScreenshotOfPictureAndMediaRows)
{
    list->AddRow(Item(L"摄像头画面", 0), nullptr, -1, 0);
    CControlUI* file = AddMediaRow(L"片头视频.mp4", Clip(), 53, 60);
    CControlUI* stream = AddMediaRow(L"直播流", L"rtmp://127.0.0.1/live/a", 5, 80);
    engine.SetMediaTime(L"片头视频.mp4", 75);
    engine.SetMediaLength(L"片头视频.mp4", 3600);
    engine.SetMediaTime(L"直播流", 42);
    Poll();
    ::ShowWindow(wnd->GetHWND(), SW_SHOW);
    QWidget* widget = WidgetFromHandle(wnd->GetHWND());
    ASSERT_TRUE(widget);
    // The controls get their final positions here. blueIn reads them through GetPos, so without a
    // layout it could count pixels in the wrong place.
    wnd->GetPaintManager()->UpdateLayout();
    // The condition is never true, so this just runs the event loop for 100 ms and lets the window
    // paint before it is grabbed.
    PumpUntil([] { return false; }, 100);
    QImage shot = widget->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    std::string out = QString::fromStdWString(CPaintManagerUI::GetInstancePath().Str()).toStdString() +
                      "list_scene_screenshot.png";
    EXPECT_TRUE(shot.save(QString::fromStdString(out)));

    // The pause glyph and the shown eye are drawn in blue inside their controls.
    auto blueIn = [&](CControlUI* control) {
        // Control positions are used directly as pixel positions in the picture. The loops also
        // stop at the picture's edge, because a row may reach below the 200 pixel high window.
        RECT rc = control->GetPos();
        int blue = 0;
        for (int y = rc.top; y < rc.bottom && y < shot.height(); ++y)
            for (int x = rc.left; x < rc.right && x < shot.width(); ++x) {
                QColor c = shot.pixelColor(x, y);
                // Adds 1 for a pixel that is strongly blue and weakly red. White and grey do not
                // count, as their red is as high as their blue.
                blue += c.blue() > 150 && c.red() < 100;
            }
        return blue;
    };
    EXPECT_GT(blueIn(In(file, L"ID_PLAY_PANEL_BTN_PAUSE")), 20);
    EXPECT_GT(blueIn(In(file, L"ID_SCENE_LIST_OPT_SELECT")), 5);
    // The counter-check: an empty part of a row gives 0, so the counts above come from the glyphs
    // and not from a bluish background.
    EXPECT_EQ(blueIn(In(list->GetItemAt(0), L"ID_GAP_1")), 0);
    EXPECT_FALSE(Visible(stream, L"ID_PLAY_PANEL_BTN_PAUSE"));
    EXPECT_EQ(Text(stream, L"ID_PLAY_PANEL_TIME_PROCESS"), L"00:42");
}
