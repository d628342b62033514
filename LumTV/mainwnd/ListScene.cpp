/*
 * Builds, rearranges and polls the rows of the scene list, keeping a node record beside the
 * controls that show it. AddRow fills the node and BuildRow makes the controls from the layout and
 * ties row, controls and node together by tags; a click or slider change runs back along these
 * tags through RowOfControl and NodeOf to the data. The button and slider handlers change node and
 * controls, while SetRowPlaying, SetRowSourceType, PauseAllMedia and the timer's PollRow drive the
 * engine. The playing and polled flags the handlers leave in the node decide whether PollRow looks
 * at a row.
 */
#include "ListScene.h"

#include "Log.h"
#include "SharedTables.h"
#include "win32/Time.h"

#include <algorithm>
#include <cwctype>
#include <string>

using namespace DuiLib;

namespace {

const wchar_t kRowLayout[] = L"UIItemListScene.xml";

// Control names of a row, as the row layout spells them.
const wchar_t kEyeBox[] = L"ID_SCENE_LIST_OPT_SELECT";
const wchar_t kItemText[] = L"ID_SCENE_LIST_ITEM_TEXT";
const wchar_t kGap[] = L"ID_GAP_1";
const wchar_t kPlayPanel[] = L"ID_PLAY_PANEL";
const wchar_t kDelete[] = L"ID_SCENE_LIST_BTN_DELETE";
const wchar_t kPlay[] = L"ID_PLAY_PANEL_BTN_PLAY";
const wchar_t kPause[] = L"ID_PLAY_PANEL_BTN_PAUSE";
const wchar_t kProgress[] = L"ID_PLAY_PANEL_PROCESS";
const wchar_t kTime[] = L"ID_PLAY_PANEL_TIME_PROCESS";
const wchar_t kSoundOn[] = L"ID_PLAY_PANEL_BTN_AUDIO_NORMAL";
const wchar_t kSoundOff[] = L"ID_PLAY_PANEL_BTN_AUDIO_SILENT";
const wchar_t kVolume[] = L"ID_PLAY_PANEL_AUDIO_PROCESS";

// Rows are made from the layout alone: it names no control of the program's own.
class CRowBuilderCallback : public IDialogBuilderCallback {
public:
    CControlUI* CreateControl(LPCTSTR) override { return nullptr; }
};

// By name inside one row, also before the row has a paint manager.
CControlUI* FindNamed(CControlUI* control, LPCTSTR name)
{
    // Depth first, and the control itself before its children: of two controls with one name the
    // earlier in layout order is found. No control gives null, so lookups can be chained without a
    // test.
    if (!control) return nullptr;
    if (control->GetName() == name) return control;
    auto* container = static_cast<IContainerUI*>(control->GetInterface(L"IContainer"));
    if (!container) return nullptr;
    for (int i = 0; i < container->GetCount(); ++i)
        if (CControlUI* found = FindNamed(container->GetItemAt(i), name)) return found;
    return nullptr;
}

// The control is asked for its slider side by name, so one of another class gives null and the
// caller's step is skipped instead of running on a wrong cast.
CSliderUI* AsSlider(CControlUI* control)
{
    return control ? static_cast<CSliderUI*>(control->GetInterface(L"Slider")) : nullptr;
}

COptionUI* AsOption(CControlUI* control)
{
    return control ? static_cast<COptionUI*>(control->GetInterface(L"Option")) : nullptr;
}

// For these types SetRowSourceType hides both play buttons and locks the progress bar, and
// SetRowPlaying works through the volume instead of pausing.
bool IsStreamFlagType(int type) { return type == 5 || type == 7 || type == 54; }
// Types that SetRowPlaying plays and pauses by name. The poll and PauseAllMedia go by
// IsFileGroupType instead, so a type added here is not polled on that account.
bool IsPausableFileType(int type) { return type == 4 || type == 53 || type == 60 || type == 62; }

bool ContainsRtmp(const wchar_t* entry)
{
    std::wstring upper = entry ? entry : L"";
    std::transform(upper.begin(), upper.end(), upper.begin(), [](wchar_t c) { return (wchar_t)std::towupper(c); });
    return upper.find(L"RTMP") != std::wstring::npos;
}

// The time text's guard against the re-entry its own slider change may cause.
bool s_bTimeTextBusy = false;

} // namespace

CListScene::CListScene(IListSceneOwner* owner) : m_pOwner(owner), m_clock([] { return GetTickCount(); })
{
    // Mode 1 is the one in which AddRow builds controls; in another mode it inserts the node
    // alone.
    CBaseList::SetListMode(1);
    // Removed rows go at once, so a node never outlives the controls it tags.
    SetDelayedDestroy(false);
}

CListScene::~CListScene()
{
    // The paint manager holds this control as the timer's target, so the timer has to end before
    // the object does.
    if (m_pManager) m_pManager->KillTimer(this, kPollTimer);
    RemoveAll();
}

void CListScene::SetClock(std::function<DWORD()> clock)
{
    // An empty function is ignored: PollRow calls m_clock untested, and calling an empty
    // std::function throws.
    if (clock) m_clock = std::move(clock);
}

LPCTSTR CListScene::GetClass() const
{
    return L"ListSceneUI";
}

void CListScene::SetListMode(int mode)
{
    if (mode != GetListMode()) CBaseList::SetListMode(mode);
}

IObsCore* CListScene::Engine() const
{
    return m_pOwner ? m_pOwner->FunGetObsCore() : nullptr;
}

// ---- rows ----------------------------------------------------------------------

bool CListScene::AddRow(const stSceneItem& item, CListNode* parent, int index, int type)
{
    if (!parent) parent = GetRootNode();
    auto* node = new CListNode;
    stListNodeData& data = node->GetData();
    data.level = parent->GetData().level + 1;
    data.type = item.type;
    data.shown = item.shown;
    data.playing = item.playing;
    data.muted = item.muted;
    data.volume = item.volume;
    data.name = item.name;
    data.rowFlag = true;
    // Kept apart from shown: PollRow tests this flag, and OnEyeBoxChanged is what changes it
    // later.
    data.polled = true;

    // The controls are made before the node joins the tree, so after a failed build nothing has to
    // be taken out and the node can simply be deleted.
    bool built = GetListMode() != 1 || BuildRow(node, parent, index, type) != nullptr;
    if (!built) {
        LogAt(__FILEW__, __LINE__)(LOG_SAY, L"\n\r---Add item(name:%ls type:%d) to list faild -------\n\r",
                                   item.name.GetData(), item.type);
        delete node;
        return false;
    }
    parent->InsertChild(node, index);
    return true;
}

CControlUI* CListScene::BuildRow(CListNode* node, CListNode* parent, int& index, int type)
{
    CRowBuilderCallback callback;
    // The flag is set only after a row was made, so when the very first build fails the next one
    // reads the layout file again.
    CControlUI* row = m_bLayoutParsed ? m_builder.Create(&callback, m_pManager)
                                      : m_builder.Create(kRowLayout, nullptr, &callback, m_pManager);
    if (!row) {
        LogAt(__FILEW__, __LINE__)(LOG_SAY, L"create list ele failed when add item(type: %d) to list", type);
        return nullptr;
    }
    m_bLayoutParsed = true;
    stListNodeData& data = node->GetData();
    // Has to come before SetUpPlayPanel, which calls SetRowSourceType, and that finds the node
    // through this tag.
    row->SetTag((UINT_PTR)node);
    data.row = row;
    if (!parent->GetData().expanded) row->SetVisible(false);

    // The type argument decides here, not item.type; for a playable row SetRowSourceType then
    // stores it in the node.
    if (IsPlayableSourceType(type)) {
        SetUpPlayPanel(row, node, type);
    } else if (CControlUI* gap = FindNamed(row, kGap)) {
        gap->SetVisible(true);
    }
    if (CControlUI* label = FindNamed(row, kItemText)) label->SetText(data.name);
    COptionUI* eye = AsOption(FindNamed(row, kEyeBox));
    if (eye) {
        // The state is set before the box gets its tag, so a change notice arriving during this
        // call would find no row and OnEyeBoxChanged would leave the node alone.
        eye->Selected(data.shown);
        eye->SetTag((UINT_PTR)row);
    }

    // With 3 rows, both -1 and 7 become 3. The index is a reference, so AddRow inserts the node at
    // the corrected position too.
    if (index < 0 || index > GetCount()) index = GetCount();
    // A row the list refused still belongs to this method: the node lets go of it and it is
    // deleted here, then AddRow deletes the node.
    if (!AddAt(row, index)) {
        data.row = nullptr;
        delete row;
        return nullptr;
    }
    if (CControlUI* remove = FindNamed(row, kDelete)) remove->SetTag((UINT_PTR)row);
    // While the scroll bar shows, each added row takes the view back to the top, even a row
    // appended at the end.
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) SetScrollPos(SIZE{0, 0});
    return row;
}

void CListScene::SetUpPlayPanel(CControlUI* row, CListNode* node, int type)
{
    stListNodeData& data = node->GetData();
    if (CControlUI* panel = FindNamed(row, kPlayPanel)) panel->SetVisible(true);
    // These are the controls the button and slider handlers start from; without the tag
    // RowOfControl finds no row and the handlers do nothing.
    for (LPCTSTR name : {kPlay, kPause, kProgress, kSoundOff, kSoundOn, kVolume})
        if (CControlUI* control = FindNamed(row, name)) control->SetTag((UINT_PTR)row);

    CSliderUI* volume = AsSlider(FindNamed(row, kVolume));
    // A muted row shows 0 on the slider while data.volume keeps its number for the moment the
    // sound is switched on again.
    if (data.muted) {
        if (volume) volume->SetValue(0);
        ShowPlayButton(kSoundOff, row, true);
    } else {
        if (volume) volume->SetValue(data.volume);
        ShowPlayButton(kSoundOn, row, true);
    }
    // One type more than IsStreamFlagType: 56 gets its volume passed on as well. A volume of 0 is
    // not sent, so the engine's entry stays as it is.
    bool keepsVolume = type == 5 || type == 7 || type == 54 || type == 56;
    if (keepsVolume && data.volume != 0) SetMediaRecordVolume(data.name, data.volume);

    SetRowSourceType(row, 0, type);
    if (CControlUI* time = FindNamed(row, kTime)) time->SetText(L"00:00");
    // Asked for with each playable row, but the same control and id stand for one timer, so more
    // rows do not mean more polls.
    if (m_pManager) m_pManager->SetTimer(this, kPollTimer, kPollMs);
}

void CListScene::MoveRow(int to, int from)
{
    int count = GetCount();
    if (count == 0 || to < 0 || to > count || from < 0 || from >= count) return;
    CControlUI* row = GetItemAt(from);
    CListNode* node = NodeOf(row);
    if (!node) return;
    // A target equal to the count is allowed and means the last place: with 4 rows, 4 becomes 3.
    int target = std::min(to, count - 1);
    // The node lands where the row lands, so the tree keeps the rows' order.
    if (CListNode* parent = node->GetParent()) {
        // The node's place among its siblings is looked up, since "from" counts rows of the list
        // and not children of this parent.
        int at = -1;
        for (int i = 0; i < parent->GetChildCount(); ++i)
            if (parent->GetChild(i) == node) at = i;
        // Moving down passes one more than the target, as a place counted with the node still in
        // its old position: from 1 to 3 gives MoveChild(4, 1), while from 3 to 1 gives
        // MoveChild(1, 3).
        if (at >= 0) parent->MoveChild(target > at ? target + 1 : target, at);
    }
    SetItemIndex(row, target);
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) {
        RECT inset = GetInset();
        int inner = GetHeight() - inset.top - inset.bottom;
        // Puts the lower edge of the row after the target at the bottom of the view, taking all
        // rows as equally high. With rows of 30, an inner height of 100 and target 5 this is 7 *
        // 30 - 100 = 110, showing 110 to 210 with rows 5 and 6 whole; target 0 gives -40, which
        // becomes 0.
        int pos = (target + 2) * row->GetHeight() - inner;
        SetScrollPos(SIZE{0, std::max(pos, 0)});
    }
}

bool CListScene::SetRowShown(int index, bool shown)
{
    CControlUI* row = GetItemAt(index);
    CListNode* node = NodeOf(row);
    COptionUI* eye = node ? AsOption(FindNamed(row, kEyeBox)) : nullptr;
    if (!eye) return false;
    // Stored before the box is switched, so a handler run by that change already reads the new
    // value.
    node->GetData().shown = shown;
    if (eye->IsSelected() != shown) eye->Selected(shown);
    return true;
}

void CListScene::SetRowEyeBox(CControlUI* row, int index, bool ticked)
{
    // Changes the tick alone; data.shown stays as it was, unlike in SetRowShown.
    COptionUI* eye = AsOption(FindNamed(RowOf(row, index), kEyeBox));
    if (eye && eye->IsSelected() != ticked) eye->Selected(ticked);
}

bool CListScene::RenameRow(const CDuiString& name, int index)
{
    CControlUI* row = GetItemAt(index);
    CListNode* node = NodeOf(row);
    CControlUI* label = node ? FindNamed(row, kItemText) : nullptr;
    // Without a label the node keeps its old name too, so the two do not drift apart.
    if (!label) return false;
    label->SetText(name);
    // The row's engine calls go by this name, so from here on the engine has to know the source
    // under it.
    node->GetData().name = name;
    return true;
}

bool CListScene::UpdateInfo(const void*, const CDuiString&)
{
    return true;
}

bool CListScene::OnEyeBoxChanged(CControlUI* option)
{
    CControlUI* row = RowOfControl(option);
    if (!row) return false;
    SelectItem(GetItemIndex(row), false);
    COptionUI* eye = AsOption(option);
    CListNode* node = NodeOf(row);
    // Other tagged controls only select their row. An unticked row is passed over by PollRow, so a
    // hidden source is not restarted for standing still.
    if (eye && node && option->GetName().CompareNoCase(kEyeBox) == 0) node->GetData().polled = eye->IsSelected();
    return true;
}

int CListScene::RowIndexOfControl(CControlUI* control)
{
    CControlUI* row = RowOfControl(control);
    return row ? GetItemIndex(row) : -1;
}

CDuiString CListScene::GetRowSourceName(CControlUI* control)
{
    CListNode* node = NodeOf(RowOfControl(control));
    return node ? node->GetData().name : CDuiString();
}

// ---- play panel ------------------------------------------------------------------

int CListScene::OnRowButton(CControlUI* control)
{
    CControlUI* row = RowOfControl(control);
    CListNode* node = NodeOf(row);
    if (!node) return -1;
    SelectItem(GetItemIndex(row), false);
    stListNodeData& data = node->GetData();
    const CDuiString& name = control->GetName();
    // The sound button on view names the present state, so a click on kSoundOn mutes and one on
    // kSoundOff restores.
    if (name == kPlay) {
        ShowPlayButton(kPause, row, true);
        data.playing = true;
    } else if (name == kPause) {
        ShowPlayButton(kPlay, row, true);
        data.playing = false;
    } else if (name == kSoundOn) {
        // Switching the sound off keeps the slider's volume for switching it on.
        ShowPlayButton(kSoundOff, row, true);
        CSliderUI* volume = AsSlider(FindNamed(row, kVolume));
        // Read before the slider drops to 0, or the volume would be lost: a slider at 70 stores
        // 70, goes to 0, and the later click on kSoundOff returns 70.
        if (volume) data.volume = volume->GetValue();
        data.muted = true;
        if (volume) volume->SetValue(0);
    } else if (name == kSoundOff) {
        ShowPlayButton(kSoundOn, row, true);
        data.muted = false;
        if (CSliderUI* volume = AsSlider(FindNamed(row, kVolume))) volume->SetValue(data.volume);
        // A stored volume of 0 gives the same answer as the other buttons, so the result alone
        // does not tell which one was clicked.
        return data.volume;
    }
    return 0;
}

void CListScene::OnRowSlider(CControlUI* control)
{
    CControlUI* row = RowOfControl(control);
    CListNode* node = NodeOf(row);
    CSliderUI* slider = AsSlider(control);
    if (!node || !slider) return;
    SelectItem(GetItemIndex(row), false);
    if (control->GetName() == kVolume) {
        int value = slider->GetValue();
        ShowPlayButton(value != 0 ? kSoundOn : kSoundOff, row, true);
        node->GetData().volume = value;
    } else if (control->GetName() == kProgress) {
        int position = 0, length = 0;
        if (!GetRowPlayTimes(row, position, length)) return;
        // Scales the slider's place to seconds: length 200 with the slider at 25 of 100 gives 50,
        // shown as 00:50/03:20. With an unknown length or a maximum of 0 the engine's position is
        // kept, and nothing is divided by zero.
        if (length > 0 && slider->GetMaxValue() > 0) position = length * slider->GetValue() / slider->GetMaxValue();
        // The bar is not moved here: it is the one being changed, and setting it would work
        // against the user's hand.
        SetRowTimeText(row, position, length, false);
    }
}

void CListScene::UpdateRowBars(CControlUI* control, int value)
{
    CControlUI* row = RowOfControl(control);
    CListNode* node = NodeOf(row);
    if (!node) return;
    const CDuiString& name = control->GetName();
    if (name == kVolume || name == kSoundOn || name == kSoundOff) {
        if (CSliderUI* volume = AsSlider(FindNamed(row, kVolume))) volume->SetValue(value);
        // A value that comes with a sound button moves the slider but is not stored, so the 0 of
        // muting does not replace the volume to restore.
        if (name == kVolume) node->GetData().volume = value;
    } else if (name == kProgress) {
        if (CSliderUI* progress = AsSlider(control)) progress->SetValue(value);
    }
}

void CListScene::SetRowVolume(int index, int volume)
{
    CControlUI* row = GetItemAt(index);
    CListNode* node = NodeOf(row);
    if (!node) return;
    if (CSliderUI* slider = AsSlider(FindNamed(row, kVolume))) slider->SetValue(volume);
    node->GetData().volume = volume;
    if (volume > 0) ShowPlayButton(kSoundOn, row, true);
}

void CListScene::SetRowPlaying(CControlUI* row, int index, bool play)
{
    row = RowOf(row, index);
    CListNode* node = NodeOf(row);
    IObsCore* engine = Engine();
    if (!node) return;
    const stListNodeData& data = node->GetData();
    LPCTSTR name = data.name.GetData();
    if (IsPausableFileType(data.type)) {
        // The buttons follow even without an engine.
        ShowPlayButton(play ? kPause : kPlay, row, true);
        bool active = IsMediaActive(name, 0);
        // Nothing is sent when the engine is already where it should be: a source still opening
        // counts as active and gets no second PlayMedia, and an inactive one gets no PauseMedia.
        if (!engine || active == play) return;
        if (play) {
            engine->PlayMedia(name);
            LogAt(__FILEW__, __LINE__)(LOG_SAY, L"Set Video Play 4 %ls", name);
        } else {
            engine->PauseMedia(name);
            LogAt(__FILEW__, __LINE__)(LOG_SAY, L"Set Video Pause 4 %ls", name);
        }
    } else if (IsStreamFlagType(data.type)) {
        // A stream is silenced, not paused; data.volume is left alone, so playing again brings the
        // old volume back.
        SetMediaRecordVolume(name, play ? data.volume : 0);
    } else if (engine && (data.type == 9 || data.type == 58)) {
        if (play) engine->PlayAnimSource(name);
        else engine->PauseAnimSource(name);
    }
}

void CListScene::SetRowSourceType(CControlUI* row, int index, int type)
{
    // A type that is not playable is refused before anything changes, so the node keeps the type
    // it had.
    if (!IsPlayableSourceType(type)) return;
    row = RowOf(row, index);
    CListNode* node = NodeOf(row);
    if (!node) return;
    stListNodeData& data = node->GetData();
    data.type = type;
    bool stream = IsStreamFlagType(type);
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"FunSetItemSrcType : bSelected:%d, bValue:%d bStream:%d", (int)data.shown,
                               (int)data.playing, (int)stream);
    if (data.shown && data.playing) {
        // ShowPlayButton hides the counterpart in any case, so passing false for a stream leaves
        // neither button on view.
        ShowPlayButton(kPause, row, !stream);
        IObsCore* engine = Engine();
        if (engine && !IsMediaActive(data.name, 0)) {
            engine->PlayMedia(data.name);
            LogAt(__FILEW__, __LINE__)(LOG_SAY, L"Set Video Play:%ls", data.name.GetData());
        }
    } else {
        ShowPlayButton(kPlay, row, !stream);
    }
    if (CSliderUI* progress = AsSlider(FindNamed(row, kProgress))) {
        // The bar of a stream only displays and cannot be dragged; for either kind it starts again
        // at 0 with the new type.
        progress->SetMouseEnabled(!stream);
        progress->SetValue(0);
    }
}

void CListScene::PauseAllMedia()
{
    IObsCore* engine = Engine();
    for (int i = 0; i < GetCount(); ++i) {
        CListNode* node = NodeOf(GetItemAt(i));
        if (!node) continue;
        // Only the engine is told: playing, volume and the buttons stay as they are in the row.
        const stListNodeData& data = node->GetData();
        if (IsFileGroupType(data.type)) {
            if (engine && IsMediaActive(data.name, 0)) {
                engine->PauseMedia(data.name);
                LogAt(__FILEW__, __LINE__)(LOG_SAY, L"Set Video Pause  2: %ls", data.name.GetData());
            }
        } else if (IsStreamGroupType(data.type)) {
            SetMediaRecordVolume(data.name, 0);
        }
    }
}

bool CListScene::GetRowPlayTimes(CControlUI* row, int& position, int& length)
{
    // On false, position and length are not written, so callers must not use them without testing
    // the result.
    CListNode* node = NodeOf(row);
    if (!node) return false;
    const stListNodeData& data = node->GetData();
    if (!IsPlayableSourceType(data.type)) {
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"The %ls source is not video, canot get play time", data.name.GetData());
        return false;
    }
    IObsCore* engine = Engine();
    if (!engine) {
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L" obs is valid when get video play time");
        return false;
    }
    position = engine->GetMediaTime(data.name);
    length = engine->GetMediaLength(data.name);
    return true;
}

bool CListScene::IsMediaActive(LPCTSTR name, int state)
{
    // A given name replaces the passed state. PollRow passes none, to test the state it has just
    // read without asking the engine twice.
    if (name) {
        IObsCore* engine = Engine();
        if (!engine) return false;
        state = engine->GetMediaState(name);
    }
    return state == 1 || state == 2 || state == 3;
}

void CListScene::SetRowTimeText(CControlUI* row, int position, int length, bool moveBar)
{
    // Negative times leave the old text standing. The busy flag is one for all lists, which is
    // enough because they run on the UI thread alone.
    if (!row || position < 0 || length < 0 || s_bTimeTextBusy) return;
    s_bTimeTextBusy = true;
    CControlUI* label = FindNamed(row, kTime);
    wchar_t text[64];
    if (length <= 0) {
        // Minutes are not carried into hours: 3725 seconds read 62:05.
        swprintf(text, 64, L"%02d:%02d", position / 60, position % 60);
    } else {
        swprintf(text, 64, L"%02d:%02d/%02d:%02d", position / 60, position % 60, length / 60, length % 60);
        // The bar takes percent: 50 of 200 seconds sets it to 25. The product is formed in long
        // long so that a large position cannot overflow.
        if (moveBar) {
            if (CSliderUI* progress = AsSlider(FindNamed(row, kProgress)))
                progress->SetValue((int)((long long)position * 100 / length));
        }
        // The two-part text needs more room than "mm:ss"; the width stays at 80 afterwards.
        if (label) label->SetFixedWidth(80);
    }
    if (label) label->SetText(text);
    s_bTimeTextBusy = false;
}

void CListScene::ShowPlayButton(LPCTSTR which, CControlUI* row, bool visible)
{
    if (!which || !*which) return;
    // As a CDuiString the name is compared by its characters; two plain pointers would be compared
    // by address.
    CDuiString name = which;
    LPCTSTR other = nullptr;
    if (name == kSoundOn) other = kSoundOff;
    else if (name == kSoundOff) other = kSoundOn;
    else if (name == kPlay) other = kPause;
    else if (name == kPause) other = kPlay;
    else return;
    if (CControlUI* shown = FindNamed(row, which)) shown->SetVisible(visible);
    // Hidden whatever "visible" says, so at most one button of a pair is on view and false clears
    // both.
    if (CControlUI* hidden = FindNamed(row, other)) hidden->SetVisible(false);
}

// ---- the media poll --------------------------------------------------------------

void CListScene::OnTimer(UINT_PTR id)
{
    if (id != kPollTimer) return;
    IObsCore* engine = Engine();
    if (!engine) return;
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* row = GetItemAt(i);
        CListNode* node = NodeOf(row);
        // Rows after a play list that moved on wait for the next tick, 500 ms later.
        if (node && !PollRow(engine, row, node)) break;
    }
}

bool CListScene::PollRow(IObsCore* engine, CControlUI* row, CListNode* node)
{
    stListNodeData& data = node->GetData();
    bool file = IsFileGroupType(data.type);
    // Rows paused by their button or unticked are skipped whole, so neither their stall count nor
    // their inactivity time advances.
    if ((!file && !IsStreamGroupType(data.type)) || !data.playing || !data.polled) return true;
    LPCTSTR name = data.name.GetData();
    int state = engine->GetMediaState(name);

    if (IsMediaActive(nullptr, state)) {
        data.inactiveTimed = false;
        ShowPlayButton(kPause, row, file);
        int position = engine->GetMediaTime(name);
        // Length 0 for a stream makes SetRowTimeText write "mm:ss" and leave the bar alone.
        int length = file ? engine->GetMediaLength(name) : 0;
        SetRowTimeText(row, position, length, true);
        bool rtmp = false;
        // The source's entries are fetched only at position 0, the one case in which the address
        // matters.
        if (position == 0) {
            stVideoListInfo info;
            if (engine->GetMediaSource(name, &info) > 0) rtmp = ContainsRtmp(info.GetItem(0));
        }
        // A local file may sit at 0 while it opens; an rtmp stream at 0 has stalled.
        if (rtmp || position > 0) {
            if (position == data.lastValue) {
                // At 500 ms a poll, 40 unchanged positions in a row are about 20 seconds. A single
                // change resets the count, and so does the restart, which gives the source the
                // same time again before the next one.
                if (++data.stallCount >= kStallLimit) {
                    engine->RestartMedia(name);
                    data.stallCount = 0;
                }
            } else {
                data.lastValue = position;
                data.stallCount = 0;
            }
        }
        return true;
    }

    // Tested before the inactivity timing, so a play list in state 6 goes on to its next entry at
    // once instead of being restarted after the wait.
    if (data.type == 62 && state == 6) {
        engine->PlayNextMedia(name);
        return false;
    }
    ShowPlayButton(kPlay, row, file);
    DWORD now = m_clock();
    // A flag marks the running time because any tick value, 0 included, can be a valid start.
    if (!data.inactiveTimed) {
        data.inactiveTimed = true;
        data.inactiveSince = now;
    } else if (now - data.inactiveSince > kInactiveMs) {
        engine->RestartMedia(name);
        data.inactiveTimed = false;
        // With 0 as the last value, the first position above 0 after the restart counts as
        // progress and clears the stall count.
        data.lastValue = 0;
    }
    return true;
}

// ---- helpers ---------------------------------------------------------------------

void CListScene::SetMediaRecordVolume(LPCTSTR name, int volume)
{
    IObsCore* engine = Engine();
    stVideoListInfo info;
    // The entry is read first so that its other fields go back to the engine as they came. The
    // node's volume is not touched; that is left to the caller.
    if (!engine || engine->GetMediaSource(name, &info) <= 0) return;
    info.nVolume = volume;
    info.nTimeMs = 3000;
    engine->UpdateMediaSource(name, &info);
}

CControlUI* CListScene::RowOf(CControlUI* row, int index)
{
    return row ? row : GetItemAt(index);
}

CListNode* CListScene::NodeOf(CControlUI* row)
{
    // The cast is unchecked, so pass a row element only: the tag of a button or slider is its row,
    // not a node, and has to go through RowOfControl first.
    return row ? reinterpret_cast<CListNode*>(row->GetTag()) : nullptr;
}

// The row that a control's tag names, only while that row is in this list.
CControlUI* CListScene::RowOfControl(CControlUI* control)
{
    if (!control) return nullptr;
    // Meant for the controls inside a row, not the row itself, whose tag is its node. An untagged
    // control has tag 0 and gives null.
    auto* row = reinterpret_cast<CControlUI*>(control->GetTag());
    return row && GetItemIndex(row) >= 0 ? row : nullptr;
}
