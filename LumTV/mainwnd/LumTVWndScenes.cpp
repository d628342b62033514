// The five scenes of the main window and their items: each scene keeps the list of
// the engine's sources, top first, that feeds the scene list.
#include "LumTVWnd.h"

#include "Log.h"
#include "MainWndMessages.h"
#include "SharedTables.h"
#include "win32/Window.h"

#include <algorithm>
#include <cwctype>
#include <thread>

using namespace DuiLib;

// Keeps three views of a scene in step: the engine's sources, the per-scene item list and the
// visible rows. The selected tab's name picks the item list, its text names the engine scene, and
// row i stands for item i, so an insert, delete or move has to reach both list and rows at the
// same index. Adding puts an item at the front, deleting drops it once the engine has agreed, and
// moving up or to the top ends by raising the sources that must stay above the rest. Switching
// tabs rebuilds the rows from the kept items, or loads them from the engine when there are none.
#define MAINLOG(level, ...) LogAt(__FILEW__, __LINE__)(level, __VA_ARGS__)

namespace {

// The position here is the scene index used for the item lists, the marquee names and the library
// names, so the order must match those arrays.
const wchar_t* const kSceneTabNames[5] = {L"OptionUI7", L"OptionUI8", L"ID_MAIN_OPT_SCENE3", L"ID_MAIN_OPT_SCENE4",
                                          L"ID_MAIN_OPT_SCENE5"};

bool EqualsNoCase(const wchar_t* a, const wchar_t* b)
{
    for (; *a && *b; ++a, ++b)
        if (towlower(*a) != towlower(*b)) return false;
    // The loop stops at the first terminator, so this is true only when both strings end together:
    // "Cam" against "Cam 2" compares a terminator with a space and fails.
    return *a == *b;
}

// The Windows URL test: a scheme of letters, digits, "+", "-" or ".", then ":".
bool IsUrl(const wchar_t* text)
{
    if (!text || !iswalpha(text[0])) return false;
    for (const wchar_t* p = text; *p; ++p) {
        if (*p == L':') return p - text > 1;
        if (!iswalnum(*p) && *p != L'+' && *p != L'-' && *p != L'.') return false;
    }
    return false;
}

} // namespace

// An unknown or empty key falls back to scene 0. Callers that must not touch the first scene when
// no tab is selected have to test the key themselves, as AddSource does.
int CLumTVWnd::SceneIndexOfKey(const CDuiString& key)
{
    for (int i = 0; i < 5; ++i)
        if (key == kSceneTabNames[i]) return i;
    return 0;
}

// Matches the tab's displayed text, which is also the engine's scene name, and not the control
// name that SceneIndexOfKey takes. Gives -1 when no tab matches, so the result must be checked
// before it is used as an index.
int CLumTVWnd::SceneIndexOfText(const wchar_t* text)
{
    for (int i = 0; i < 5; ++i)
        if (m_pSceneTabs[i] && m_pSceneTabs[i]->GetText() == text) return i;
    return -1;
}

COptionUI* CLumTVWnd::GetCurrentSceneTab()
{
    for (COptionUI* tab : m_pSceneTabs)
        if (tab && tab->IsSelected()) return tab;
    return nullptr;
}

// Empty when no tab is selected; the lookups built on it then land on scene 0.
CDuiString CLumTVWnd::GetCurrentSceneKey()
{
    COptionUI* tab = GetCurrentSceneTab();
    return tab ? tab->GetName() : CDuiString();
}

// The reference is to the stored list itself. It stays valid while items are added or erased, but
// references to single items and iterators do not.
std::vector<stSceneItem>& CLumTVWnd::GetSceneItems(const CDuiString& key)
{
    return m_vecSceneItems[SceneIndexOfKey(key)];
}

std::wstring CLumTVWnd::GetSceneLibSource()
{
    return m_strSceneLibSource[SceneIndexOfKey(GetCurrentSceneKey())];
}

void CLumTVWnd::SetSceneLibSource(const std::wstring& name)
{
    m_strSceneLibSource[SceneIndexOfKey(GetCurrentSceneKey())] = name;
}

std::wstring CLumTVWnd::GetCurrentMarqueeSource()
{
    return m_strMarqueeSource[SceneIndexOfKey(GetCurrentSceneKey())];
}

// A logo (tag 11) whose picture says it is the live logo.
bool CLumTVWnd::IsLiveLogoSource(const stSceneItem& item)
{
    if (!m_pObsCore || m_pObsCore->GetSourceTag(item.name, nullptr) != 11) return false;
    wchar_t path[kObsTextChars] = {};
    if (m_pObsCore->GetLogoImagePath(item.name, path, kObsTextChars) <= 0) return false;
    // A substring test on the whole path, so a folder name holding these characters counts as well
    // as the file name.
    return std::wstring(path).find(L"直播") != std::wstring::npos;
}

// Looks at the shown flag of the items, not at the engine's visibility, so the flags must be up to
// date before the call. A source named in excluded is passed over, which lets a caller ask about
// the others.
bool CLumTVWnd::HasShownLiveLogo(const std::vector<stSceneItem>& items, const wchar_t* excluded)
{
    // A remote-mode broadcast counts as marked live whatever its scene holds.
    if (m_bRemoteMode) return true;
    if (!m_pObsCore) return false;
    for (const stSceneItem& item : items) {
        if (excluded && item.name == excluded) continue;
        if (item.shown && IsLiveLogoSource(item)) return true;
    }
    return false;
}

int CLumTVWnd::SelectedRowIndex()
{
    return m_pListScene ? m_pListScene->GetCurSel() : -1;
}

// Puts a source the engine already holds into a scene's list and, if that scene is on display,
// into the rows. A null sceneTab means the current scene. With replace set, an earlier item of the
// same name, ignoring case, gives way to the new one.
bool CLumTVWnd::AddSource(const wchar_t* name, bool replace, bool shown, int volume, int type, COptionUI* sceneTab)
{
    // An engine that refused a source answers an empty name: no row for it.
    if (!name || !*name) return false;
    MAINLOG(LOG_SAY, L"Add source name: %ls  type: %d", name, type);
    // These two types get neither item nor row; they only cause the raised sources to be put back
    // on top. LoadSceneFromEngine records their names itself.
    if (type == 9 || type == 10) {
        RaiseTopSources(name);
        return true;
    }
    if (type == 11 || type == 7) RaiseTopSources(name);
    stSceneItem item;
    item.name = name;
    item.shown = shown;
    // The listed types are kept as given. For the others the engine's own kind decides: a source
    // passed with type 0 that the engine knows as a video file becomes 53, an animation 58. This
    // has to come before the playable test, which works on the corrected type.
    if (type != 4 && type != 5 && type != 7 && type != 53 && type != 54 && m_pObsCore) {
        int kind = m_pObsCore->GetSourceType(name);
        if (kind == OBS_KIND_VIDEO_FILE) type = 53;
        else if (kind == OBS_KIND_ANIMATION) type = 58;
    }
    // For playable sources the engine's record overrides the volume argument, so the 0 passed
    // while loading a scene does not mute them. When the first entry is a URL, the recorded type
    // replaces the one worked out above.
    if (IsPlayableSourceType(type) && m_pObsCore) {
        stVideoListInfo record;
        m_pObsCore->GetMediaSource(name, &record);
        if (IsUrl(record.GetItem(0))) type = record.nSourceType;
        volume = record.nVolume;
        item.muted = volume == 0;
    }
    item.type = type;
    item.volume = volume;

    CDuiString key = sceneTab ? sceneTab->GetName() : GetCurrentSceneKey();
    CDuiString current = GetCurrentSceneKey();
    int replaced = -1;
    if (!key.IsEmpty()) {
        std::vector<stSceneItem>& items = GetSceneItems(key);
        if (replace) {
            for (size_t i = 0; i < items.size(); ++i) {
                if (!EqualsNoCase(items[i].name, name)) continue;
                items.erase(items.begin() + i);
                // The old index is kept because the rows have not changed yet: the matching row
                // still stands at this position when it is removed further down.
                replaced = (int)i;
                break;
            }
        }
        items.insert(items.begin(), item);
    }
    // The rows show the current scene only. An item added to another scene waits in its list until
    // SwitchScene builds the rows from it.
    if (sceneTab && key != current) return true;
    bool result = true;
    if (m_pListScene) {
        // The old row goes before the new one is added at the top; the other way round, the
        // insertion would have shifted it down by one.
        if (replaced >= 0) m_pListScene->RemoveAt(replaced);
        result = m_pListScene->AddRow(item, nullptr, 0, type);
        // A row that cannot be built takes its item out again, so that the list
        // and the rows keep the same indexes.
        if (!result && !key.IsEmpty()) {
            std::vector<stSceneItem>& items = GetSceneItems(key);
            if (!items.empty() && items.front().name == name) items.erase(items.begin());
        }
    }
    // The new source has just gone in at the top, so the live logo, the type 7 sources and the
    // library must be lifted over it again.
    RaiseTopSources(name);
    return result;
}

// Takes the edges of a rectangle and hands the engine a position and a size: 100, 50, 740, 530
// becomes 640 by 480 at 100, 50. If the engine answers an empty name, AddSource adds nothing.
void CLumTVWnd::AddRegionCapture(int left, int top, int right, int bottom)
{
    if (!m_pObsCore) return;
    std::wstring name = m_pObsCore->AddRegionSource(left, top, right - left, bottom - top);
    AddSource(name.c_str(), false, true, 0, 0);
}

// In remote mode only the engine's source is removed, and the item list and rows are left as they
// are. Otherwise the first item of exactly this name goes through DeleteSourceAt.
void CLumTVWnd::DeleteSourceByName(const wchar_t* name)
{
    if (!name) return;
    if (m_bRemoteMode) {
        RemoveEngineSource(name);
        return;
    }
    std::vector<stSceneItem>& items = GetSceneItems(GetCurrentSceneKey());
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].name == name) {
            DeleteSourceAt((int)i);
            return;
        }
    }
}

void CLumTVWnd::RemoveEngineSource(const wchar_t* name)
{
    if (m_pObsCore && name) m_pObsCore->RemoveSource(name, nullptr);
}

// The engine decides: if it refuses the removal, or there is no engine, the item and its row stay.
// An index outside the list is ignored.
void CLumTVWnd::DeleteSourceAt(int index)
{
    std::vector<stSceneItem>& items = GetSceneItems(GetCurrentSceneKey());
    if (index < 0 || index >= (int)items.size()) return;
    // A copy, since the name is still needed while the list is being changed.
    stSceneItem item = items[index];
    MAINLOG(LOG_SAY, L"Delete source :%ls", item.name.GetData());
    int result = -1;
    bool liveLogo = false;
    std::wstring flow;
    if (m_pObsCore) {
        // The logo test and the media record both ask the engine about the source by name, so they
        // have to run before RemoveSource.
        liveLogo = IsLiveLogoSource(item);
        if (item.type == 5 || item.type == 7) {
            stVideoListInfo record;
            m_pObsCore->GetMediaSource(item.name, &record);
            flow = record.GetItem(0) ? record.GetItem(0) : L"";
        }
        result = m_pObsCore->RemoveSource(item.name, nullptr);
    }
    if (result < 0) {
        MAINLOG(LOG_SAY, L"Delete source: %ls by ObsCore failed", item.name.GetData());
        return;
    }
    if (!flow.empty()) {
        ReportOfficalStream(flow, 4);
        RemoveOfficialFlow(flow);
    }
    if (liveLogo) SetLiveStatus(HasShownLiveLogo(items, nullptr));
    items.erase(items.begin() + index);
    if (m_pListScene) m_pListScene->RemoveAt(index);
    DropUnusedLibSource();
}

// The scene's library source lives only as long as the scene holds an item of a basic type. Called
// after the erase, so that the item just deleted no longer counts.
void CLumTVWnd::DropUnusedLibSource()
{
    std::wstring library = GetSceneLibSource();
    if (library.empty()) return;
    for (const stSceneItem& item : GetSceneItems(GetCurrentSceneKey()))
        if (IsBasicSourceType(item.type)) return;
    if (m_pObsCore) m_pObsCore->RemoveSource(library.c_str(), nullptr);
    SetSceneLibSource(std::wstring());
}

void CLumTVWnd::DeleteAllSources()
{
    // The remote connection calls this from its network thread: the lists and rows
    // belong to the UI thread.
    if (std::this_thread::get_id() != m_uiThread) {
        // On another thread this only queues the work: the call returns before the sources are
        // gone.
        RunOnUiThread([this] { DeleteAllSources(); });
        return;
    }
    std::vector<stSceneItem>& items = GetSceneItems(GetCurrentSceneKey());
    // Goes from the last to the first so that an erase does not shift the items still to be
    // visited. A source the engine refuses to remove simply stays.
    for (int i = (int)items.size() - 1; i >= 0; --i) DeleteSourceAt(i);
    for (stRemoteOverlay& overlay : m_remoteOverlays) overlay.shown = false;
    // The remote streams' sources were among them.
    m_listRemoteStream.clear();
}

void CLumTVWnd::DeleteSourcesByType(int type)
{
    bool deleted = false;
    std::vector<stSceneItem>& items = GetSceneItems(GetCurrentSceneKey());
    // After a deletion the next item slides into position i, so i moves on only when an item is
    // skipped or kept.
    for (size_t i = 0; i < items.size() && m_pObsCore;) {
        if (items[i].type != type) {
            ++i;
            continue;
        }
        size_t before = items.size();
        DeleteSourceAt((int)i);
        if (items.size() == before) ++i;   // the engine kept it: go on past it
        else deleted = true;
    }
    if (!deleted) MAINLOG(LOG_SAY, L"\r\n cannot find the source, when delete source type :%d", type);
}

void CLumTVWnd::SelectSourceRow(const wchar_t* name)
{
    if (!name || !m_pListScene) return;
    std::vector<stSceneItem>& items = GetSceneItems(GetCurrentSceneKey());
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].name == name) {
            m_pListScene->SelectItem((int)i, false);
            return;
        }
    }
}

void CLumTVWnd::ClearListSelection()
{
    if (m_pListScene) m_pListScene->SelectItem(-1, false);
}

// More than a highlight: it clears the engine's and the list's selection, ticks the row's eye box
// and moves the source to the top. SelectSourceRow is the one that only selects a row.
void CLumTVWnd::SelectSource(const wchar_t* name)
{
    if (!name) return;
    std::vector<stSceneItem>& items = GetSceneItems(GetCurrentSceneKey());
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].name != name) continue;
        if (m_pObsCore) m_pObsCore->ClearSelection();
        ClearListSelection();
        if (m_pListScene) m_pListScene->SetRowEyeBox(nullptr, (int)i, true);
        MoveSourceToTopAt((int)i);
        return;
    }
}

bool CLumTVWnd::SourceNameExists(const wchar_t* name)
{
    if (!name || !*name) return false;
    for (const stSceneItem& item : GetSceneItems(GetCurrentSceneKey()))
        if (item.name == name) return true;
    return false;
}

// Tries the name itself, then adds numbers from 2 up: with "Cam" and "Cam 2" in the current scene,
// "Cam" becomes "Cam 3". A null name gives an empty result, because an empty name never counts as
// existing and the loop body is not entered.
void CLumTVWnd::MakeUniqueSourceName(const wchar_t* name, std::wstring& out)
{
    std::wstring candidate = name ? name : L"";
    for (unsigned counter = 2; SourceNameExists(candidate.c_str()); ++counter)
        candidate = std::wstring(name) + L" " + std::to_wstring(counter);
    out = candidate;
}

// The engine gets the unique form of the new name, which may differ from the one asked for. The
// result is true only if both the engine and the row took it; without a list control the engine's
// answer is enough.
bool CLumTVWnd::RenameSource(const wchar_t* oldName, const wchar_t* newName)
{
    if (!oldName || !*oldName || !newName || !*newName) return false;
    std::wstring unique;
    MakeUniqueSourceName(newName, unique);
    std::vector<stSceneItem>& items = GetSceneItems(GetCurrentSceneKey());
    auto found = std::find_if(items.begin(), items.end(), [&](const stSceneItem& item) { return item.name == oldName; });
    if (found == items.end()) return false;
    int index = (int)(found - items.begin());
    // The item follows the engine: a refused rename leaves list, rows and engine alike.
    bool engineResult = m_pObsCore && m_pObsCore->RenameSource(oldName, unique.c_str());
    bool result = false;
    if (engineResult) {
        found->name = unique.c_str();
        result = m_pListScene ? m_pListScene->RenameRow(unique.c_str(), index) : true;
    }
    MAINLOG(LOG_SAY, L"Rename source old: %ls  new: %ls result:%d", oldName, unique.c_str(), engineResult ? 1 : 0);
    return result;
}

bool CLumTVWnd::UpdateSourceInfo(const wchar_t* name, const wchar_t* info)
{
    return m_pListScene ? m_pListScene->UpdateInfo(info, name ? name : L"") : true;
}

// Index 0 is already on top and -1 means no selection, so both are left alone.
void CLumTVWnd::MoveSourceToTopAt(int index)
{
    std::vector<stSceneItem>& items = GetSceneItems(GetCurrentSceneKey());
    if (index < 1 || index >= (int)items.size() || !m_pObsCore) return;
    m_pObsCore->MoveSourceToTop(items[index].name);
    if (m_pListScene) m_pListScene->MoveRow(0, index);
    // Moves one item to the front and keeps the order of the others: with index 2, A B C becomes C
    // A B.
    std::rotate(items.begin(), items.begin() + index, items.begin() + index + 1);
    // The moved source now lies over the live logo and the others that belong above it, so these
    // are raised again.
    RaiseTopSources();
}

void CLumTVWnd::MoveSelectedSourceToTop()
{
    MoveSourceToTopAt(SelectedRowIndex());
}

// Swaps the item with the one above it, then raises the top sources, so an ordinary source cannot
// stay above a live logo.
void CLumTVWnd::MoveSelectedSourceUp()
{
    int i = SelectedRowIndex();
    std::vector<stSceneItem>& items = GetSceneItems(GetCurrentSceneKey());
    if (i - 1 < 0 || i >= (int)items.size() || !m_pObsCore) return;
    m_pObsCore->MoveSourceUp(items[i].name);
    if (m_pListScene) m_pListScene->MoveRow(i - 1, i);
    std::swap(items[i], items[i - 1]);
    RaiseTopSources();
}

void CLumTVWnd::MoveSelectedSourceDown()
{
    int i = SelectedRowIndex();
    std::vector<stSceneItem>& items = GetSceneItems(GetCurrentSceneKey());
    if (i < 0 || i >= (int)items.size() || !m_pObsCore) return;
    m_pObsCore->MoveSourceDown(items[i].name);
    if (m_pListScene) m_pListScene->MoveRow(i + 1, i);
    // The last item has no neighbour below, so its place in the list does not change.
    if (i + 1 < (int)items.size()) std::swap(items[i], items[i + 1]);
}

void CLumTVWnd::MoveSelectedSourceToBottom()
{
    int i = SelectedRowIndex();
    std::vector<stSceneItem>& items = GetSceneItems(GetCurrentSceneKey());
    if (i < 0 || i >= (int)items.size() || !m_pObsCore) return;
    m_pObsCore->MoveSourceToBottom(items[i].name);
    if (m_pListScene) m_pListScene->MoveRow(m_pListScene->GetCount(), i);
    // Moves the item to the end and closes the gap: with i = 1, A B C D becomes A C D B.
    std::rotate(items.begin() + i, items.begin() + i + 1, items.end());
}

// Each raise puts a source above those raised before it, so the order of the steps sets the final
// stacking in the engine: the marquee lowest, then the live logos and type 7 items, the library on
// top. The marquee and the library are kept by name and have no row to move.
void CLumTVWnd::RaiseTopSources(const wchar_t*)
{
    if (!m_pObsCore) return;
    std::wstring marquee = GetCurrentMarqueeSource();
    if (!marquee.empty()) m_pObsCore->MoveSourceToTop(marquee.c_str());
    std::vector<stSceneItem>& items = GetSceneItems(GetCurrentSceneKey());
    for (size_t i = 0; i < items.size(); ++i) {
        if (!IsLiveLogoSource(items[i]) && items[i].type != 7) continue;
        m_pObsCore->MoveSourceToTop(items[i].name);
        if (i > 0) {
            if (m_pListScene) m_pListScene->MoveRow(0, (int)i);
            // The rotation only shifts items before i, which were already visited, so the loop can
            // go on: A B L with L at index 2 becomes L A B.
            std::rotate(items.begin(), items.begin() + i, items.begin() + i + 1);
        }
    }
    std::wstring library = GetSceneLibSource();
    if (!library.empty()) m_pObsCore->MoveSourceToTop(library.c_str());
}

// A live logo cannot be shown or hidden this way. The item's flag and the row's mark change only
// if the engine accepts.
void CLumTVWnd::SetSourceShownAt(int index, bool shown)
{
    std::vector<stSceneItem>& items = GetSceneItems(GetCurrentSceneKey());
    if (index < 0 || index >= (int)items.size() || IsLiveLogoSource(items[index])) return;
    int result = m_pObsCore ? m_pObsCore->SetSourceVisible(items[index].name, shown) : -1;
    if (m_pListScene) m_pListScene->SetRowPlaying(nullptr, index, shown);
    if (result < 0) return;
    items[index].shown = shown;
    if (m_pListScene) m_pListScene->SetRowShown(index, shown);
}

// Brings the row and the item in line with a volume and does not call the engine; SetMediaVolume
// is the one that does.
void CLumTVWnd::SetSourceVolume(const wchar_t* name, int volume)
{
    std::vector<stSceneItem>& items = GetSceneItems(GetCurrentSceneKey());
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].name != name) continue;
        if (items[i].volume != volume) {
            if (m_pListScene) m_pListScene->SetRowVolume((int)i, volume);
            items[i].volume = volume;
        }
        return;
    }
}

// Sets the volume in the engine and on the row's bars. Of the item only the muted flag is updated
// here, not its volume.
void CLumTVWnd::SetRowMediaVolume(CControlUI* row, const wchar_t* name, int volume)
{
    SetMediaVolume(name, volume);
    if (m_pListScene) m_pListScene->UpdateRowBars(row, volume);
    std::vector<stSceneItem>& items = GetSceneItems(GetCurrentSceneKey());
    for (stSceneItem& item : items)
        if (item.name == name) {
            item.muted = volume == 0;
            break;
        }
}

void CLumTVWnd::SetMediaVolume(const wchar_t* name, int volume)
{
    if (!m_pObsCore || !name) return;
    stVideoListInfo record;
    // Reads the whole record first, because the update hands a whole record back: a fresh one
    // would replace the source's other settings with defaults.
    m_pObsCore->GetMediaSource(name, &record);
    record.nVolume = volume;
    record.nTimeMs = 3000;
    m_pObsCore->UpdateMediaSource(name, &record);
}

int CLumTVWnd::GetMediaVolume(const wchar_t* name)
{
    if (!m_pObsCore || !name) return 0;
    stVideoListInfo record;
    m_pObsCore->GetMediaSource(name, &record);
    return record.nVolume;
}

namespace {

// Shared by the speaker and the microphone, which differ only in the control names and the engine
// setter passed in. Missing controls are tolerated, but the option and slider names must belong to
// controls of those types, as the casts are unchecked.
void ApplyMixerVolume(CPaintManagerUI& manager, IObsCore* engine, int value, bool fromMuteOption, const wchar_t* icon,
                      const wchar_t* option, const wchar_t* slider, int (IObsCore::*set)(float))
{
    if (!engine) return;
    auto* iconControl = manager.FindControl(icon);
    auto* optionControl = static_cast<COptionUI*>(manager.FindControl(option));
    auto* sliderControl = static_cast<CSliderUI*>(manager.FindControl(slider));
    if (iconControl) iconControl->SetBkImage(value != 0 ? L"PNG_WND_MAIN_VOLUME.png" : L"");
    // When the change came from the mute option itself, its state is already right and is left
    // alone.
    if (!fromMuteOption && optionControl) optionControl->Selected(value == 0, false);
    // The engine takes a fraction of the slider's range: 50 on a slider up to 100 gives 0.5.
    // Without a slider, or with a maximum of 0, a range of 100 is assumed, which also avoids
    // dividing by zero.
    int maximum = sliderControl && sliderControl->GetMaxValue() > 0 ? sliderControl->GetMaxValue() : 100;
    (engine->*set)((float)value / (float)maximum);
    if (sliderControl) sliderControl->SetValue(value);
}

} // namespace

void CLumTVWnd::ApplySpeakerVolume(int value, bool fromMuteOption)
{
    ApplyMixerVolume(m_PaintManager, m_pObsCore, value, fromMuteOption, L"ControlUI3", L"OptionUI3", L"SliderUI1",
                     &IObsCore::SetDesktopVolume);
}

void CLumTVWnd::ApplyMicVolume(int value, bool fromMuteOption)
{
    ApplyMixerVolume(m_PaintManager, m_pObsCore, value, fromMuteOption, L"ControlUI4", L"OptionUI4", L"SliderUI2",
                     &IObsCore::SetMicVolume);
}

int CLumTVWnd::SetSmallVideo(const wchar_t* name, bool on)
{
    return m_pObsCore ? m_pObsCore->SetSmallVideo(name, on) : -1;
}

// Works on the source selected in the engine, not on the selected row. The item's type rules out
// basic sources and names not in the current scene; the engine's kind then picks the dialog.
void CLumTVWnd::EditSelectedSource()
{
    if (!m_pObsCore) return;
    wchar_t name[kObsTextChars] = {};
    if (m_pObsCore->GetSelectedSourceName(name, kObsTextChars) < 1) return;
    int type = -1;
    for (const stSceneItem& item : GetSceneItems(GetCurrentSceneKey())) {
        if (item.name != name) continue;
        type = item.type;
        break;
    }
    if (type < 0 || IsBasicSourceType(type)) return;
    // Each opener decides again, by its own rule, whether the dialog edits this source.
    switch (m_pObsCore->GetSourceType(name)) {
    case OBS_KIND_WINDOW: OpenWindowDialog(); break;
    case OBS_KIND_PICTURE:
        // Standby pictures are of the same engine kind as ordinary ones; only the item's type
        // tells them apart.
        if (type == 61) OpenStandbyDialog();
        else OpenImageDialog();
        break;
    case OBS_KIND_TEXT: OpenTextDialog(); break;
    case OBS_KIND_VIDEO_FILE:
    case OBS_KIND_MEDIA: OpenVideoDialog(); break;
    case OBS_KIND_CAMERA: OpenCameraDialog(); break;
    case OBS_KIND_ANIMATION: OpenAnimDialog(); break;
    case OBS_KIND_TEXT_ANIMATOR: OpenTextAnimatorDialog(); break;
    case OBS_KIND_TIMER: OpenTimerDialog(); break;
    case OBS_KIND_PLAYLIST: OpenVideoListDialog(); break;
    case OBS_KIND_TEXT_BACK: OpenTextBackDialog(); break;
    case OBS_KIND_LOGO: OpenLogoDialog(); break;
    case OBS_KIND_SCORE_BOARD: OpenTextScoreDialog(); break;
    default: break;
    }
}

void CLumTVWnd::EnsureEngineScene(const wchar_t* scene)
{
    if (!m_pObsCore) return;
    if (m_pObsCore->SceneExists(scene) < 1) m_pObsCore->AddScene(scene);
    m_pObsCore->SelectScene(scene);
}

// Fills the list and rows from a scene the engine already holds. AddSource is called without a tab
// and so writes to the current scene: the scene's tab must be selected before this runs.
bool CLumTVWnd::LoadSceneFromEngine(const wchar_t* scene)
{
    if (!m_pObsCore || !scene || !*scene || m_pObsCore->SceneExists(scene) == 0) return false;
    int count = m_pObsCore->GetSceneSourceCount(scene);
    if (count <= 0) return false;
    std::vector<wchar_t> storage((size_t)count * kObsTextChars, L'\0');
    // One block holds all the names, and each pointer marks a slot of kObsTextChars characters:
    // the third name starts at 2 * kObsTextChars.
    std::vector<wchar_t*> names(count);
    for (int i = 0; i < count; ++i) names[i] = storage.data() + (size_t)i * kObsTextChars;
    // A plain bool array, because std::vector<bool> packs its values and has no bool pointer to
    // give the engine.
    std::unique_ptr<bool[]> flags(new bool[count]());
    int written = m_pObsCore->EnumSceneSources(scene, names.data(), flags.get(), count);
    if (written <= 0) return false;
    // An engine that reports more than it was given room for is read up to the room.
    written = std::min(written, count);
    int sceneIndex = SceneIndexOfText(scene);
    bool firstScene = m_pSceneTabs[0] && m_pSceneTabs[0]->GetText() == scene;
    // Backwards, because AddSource inserts at the front: adding C, B, A leaves A B C, the order
    // the engine listed.
    for (int i = written - 1; i >= 0; --i) {
        const wchar_t* name = names[i];
        int tag = m_pObsCore->GetSourceTag(name, nullptr);
        // The marquee and library names must be stored before AddSource, which makes no item for
        // them but raises them by these names. With no matching tab, sceneIndex is -1 and nothing
        // is stored.
        if (tag == 10 && sceneIndex >= 0) m_strMarqueeSource[sceneIndex] = name;
        if (tag == 9 && sceneIndex >= 0) m_strSceneLibSource[sceneIndex] = name;
        if ((tag == 5 || tag == 7) && firstScene) {
            stVideoListInfo record;
            m_pObsCore->GetMediaSource(name, &record);
            AddOfficialFlow(record.GetItem(0) ? record.GetItem(0) : L"");
        }
        AddSource(name, false, flags[i], 0, tag);
    }
    return true;
}

// The tab must already be the selected one, since loading and the raising of sources go by the
// current scene. Media are paused while their rows still exist, and the engine's scene is created
// and selected before the rows are rebuilt.
void CLumTVWnd::SwitchScene(COptionUI* tab)
{
    if (!m_pObsCore || !tab) return;
    if (m_pListScene) m_pListScene->PauseAllMedia();
    EnsureEngineScene(tab->GetText());
    if (m_pListScene) m_pListScene->RemoveAll();
    std::vector<stSceneItem>& items = GetSceneItems(tab->GetName());
    if (!items.empty()) {
        // The items are stored top first and each row is appended, so the rows come out in the
        // same order. AddSource passes 0 instead, to put its row at the top.
        if (m_pListScene)
            for (const stSceneItem& item : items) m_pListScene->AddRow(item, nullptr, -1, item.type);
    } else {
        LoadSceneFromEngine(tab->GetText());
    }
    // A load fills the same list that items refers to, so freshly loaded logos are counted too.
    SetLiveStatus(HasShownLiveLogo(items, nullptr));
    SetForegroundWindow(m_hWnd);
}

// The row button is handled first; the engine is paused only if the list still reports the media
// as active. The playing flag is cleared in either case, so that the item agrees with the row.
void CLumTVWnd::PauseRowMedia(CControlUI* control)
{
    if (!m_pListScene) return;
    m_pListScene->OnRowButton(control);
    CDuiString name = m_pListScene->GetRowSourceName(control);
    if (name.IsEmpty() || !m_pObsCore) return;
    if (m_pListScene->IsMediaActive(name, 0)) {
        m_pObsCore->PauseMedia(name);
        MAINLOG(LOG_SAY, L"Set Video Pause 1");
    }
    int index = m_pListScene->RowIndexOfControl(control);
    std::vector<stSceneItem>& items = GetSceneItems(GetCurrentSceneKey());
    if (index >= 0 && index < (int)items.size()) items[index].playing = false;
}

void CLumTVWnd::PlayRowMedia(CControlUI* control)
{
    if (!m_pListScene) return;
    m_pListScene->OnRowButton(control);
    CDuiString name = m_pListScene->GetRowSourceName(control);
    if (name.IsEmpty() || !m_pObsCore) return;
    // Media that has reached its end is taken back to the start, or playing would have nothing
    // left. The test also holds when time and length are both 0.
    if (m_pObsCore->GetMediaTime(name) >= m_pObsCore->GetMediaLength(name)) m_pObsCore->SeekMedia(name, 0.0f);
    if (!m_pListScene->IsMediaActive(name, 0)) m_pObsCore->PlayMedia(name);
    int index = m_pListScene->RowIndexOfControl(control);
    std::vector<stSceneItem>& items = GetSceneItems(GetCurrentSceneKey());
    // The control may belong to no row, and the rows may outnumber the items, so the index is
    // checked against the list before use.
    if (index >= 0 && index < (int)items.size()) {
        items[index].playing = true;
        m_pListScene->SetRowEyeBox(nullptr, index, true);
    }
}
