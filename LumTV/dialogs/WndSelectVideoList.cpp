/*
 * Edits a list of video files and hands it to the engine as one record when OK is pressed. The
 * rows themselves are the data: AddVideoItem stores each path as a row's text, moving and deleting
 * act on the rows, and RowPath reads them back for ApplyList. Until then the engine's source is
 * untouched, so Cancel only closes. m_bVlcList, settled in OnPrepar, decides which pair of add and
 * update calls ApplyList uses.
 */
#include "WndSelectVideoList.h"

#include "FileHelpers.h"
#include "ListVideo.h"
#include "LumTVWnd.h"
#include "MediaFileChoice.h"
#include "WndMsgBoxUI.h"

#include "win32/CommonDialogs.h"

#include <algorithm>
#include <cwchar>
#include <vector>

using namespace DuiLib;

namespace {
const wchar_t* const kList = L"ID_SELECT_VIDEO_LIST";
const wchar_t* const kReplayOption = L"ID_VIDEO_OPT_REPLAY";
const wchar_t* const kLocalSoundOption = L"ID_VIDEO_AUDIO_STREAMUI";
const wchar_t* const kVolumeSlider = L"ID_VIDEO_SLIDER_AUDIO";
const wchar_t* const kRowLayout = L"UIItemVideoList.xml";
const wchar_t* const kRowText = L"ID_SCENE_LIST_ITEM_TEXT";
const int kMaxRows = stVideoListInfo::kMaxItems;
const int kEngineListType = 60;
const int kPathListType = 62;
const DWORD kFileChoiceChars = 2600;

// The open-file dialog's answer: a folder followed by names, or one full path.
// Strings end at the first empty one; a folder and a name join with "/", the
// system's separator.
std::vector<std::wstring> ChosenFiles(const wchar_t* result, size_t capacity)
{
    // A folder "D:\clips" followed by "a.mp4" and "b.mp4" gives "D:\clips/a.mp4" and
    // "D:\clips/b.mp4". Both the loop and wcsnlen stop at capacity, so a result without its
    // closing empty string is not read past the buffer.
    std::vector<std::wstring> strings;
    for (size_t at = 0; at < capacity && result[at];) {
        size_t length = wcsnlen(result + at, capacity - at);
        strings.emplace_back(result + at, length);
        at += length + 1;
    }
    // A single choice arrives as one full path to a file and is returned as it stands. A folder
    // with no names after it gives an empty list.
    if (strings.empty() || !IsDirectoryOrMissing(strings[0])) return strings;
    std::vector<std::wstring> files;
    for (size_t i = 1; i < strings.size(); ++i) files.push_back(strings[0] + L"/" + strings[i]);
    return files;
}
} // namespace

CWndSelectVideoList::CWndSelectVideoList(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd,
                                         const CDuiString& sourceName)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd), m_strSourceName(sourceName.GetData()),
      m_bEditMode(!sourceName.IsEmpty())
{
    m_pObsCore = mainWnd ? mainWnd->FunGetObsCore() : nullptr;
}

// Called back by the skin builder for class names it does not know itself. "ListLive" has to yield
// a CListVideo, or the cast in InitWindow finds no list; null leaves other names unresolved.
CControlUI* CWndSelectVideoList::CreateControl(LPCTSTR pstrClass)
{
    if (pstrClass && wcscmp(pstrClass, L"ListLive") == 0) return new CListVideo;
    return nullptr;
}

void CWndSelectVideoList::InitWindow()
{
    // The cast is checked, so a list of another class becomes null; the methods that use m_pList
    // test for that.
    m_pList = dynamic_cast<CListVideo*>(m_PaintManager.FindControl(kList));
    m_pReplayOption = static_cast<COptionUI*>(m_PaintManager.FindControl(kReplayOption));
    m_pLocalSoundOption = static_cast<COptionUI*>(m_PaintManager.FindControl(kLocalSoundOption));
    m_pVolumeSlider = static_cast<CSliderUI*>(m_PaintManager.FindControl(kVolumeSlider));
}

// The kind is fixed here: the settings' player for a new list, the stored type for
// an existing one.
void CWndSelectVideoList::OnPrepar()
{
    m_pObsCore = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    if (!m_pObsCore) return;
    m_bVlcList = m_pMain->IsUsingVlc();
    stVideoListInfo record;
    // Starting values for a new list: full volume, replay on and, because the flag is negated
    // below, the local sound option off.
    record.nVolume = 100;
    record.bReplay = true;
    record.bNoLocalMonitor = true;
    if (m_bEditMode) {
        m_pObsCore->GetMediaSource(m_strSourceName.c_str(), &record);
        // Replaces the choice made from the settings, so a list keeps its kind even when another
        // player has been set since it was made.
        m_bVlcList = record.nSourceType == kEngineListType;
        int count = std::min(record.nCount, kMaxRows);
        for (int i = 0; i < count; ++i)
            if (const wchar_t* path = record.GetItem(i)) AddVideoItem(path);
    }
    if (m_pVolumeSlider) m_pVolumeSlider->SetValue(record.nVolume);
    if (m_pReplayOption) m_pReplayOption->Selected(record.bReplay);
    if (m_pLocalSoundOption) m_pLocalSoundOption->Selected(!record.bNoLocalMonitor);
}

void CWndSelectVideoList::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == L"ID_Lum_Button_Select_VideoUI") BrowseVideos();
    else if (name == L"ID_VIDEO_LIST_BTN_MOVE_UP") MoveSelected(-1);
    else if (name == L"ID_VIDEO_LIST_BTN_MOVE_DOWN") MoveSelected(1);
    else if (name == L"ID_VIDEO_LIST_BTN_DELETE") DeleteSelected();
    else if (name == L"ID_Lum_Button_OK_UI") {
        if (ApplyList()) Close(1);
    } else if (name == L"ID_Lum_Button_Cancel_UI" || name == L"ID_SELECT_BTN_CLOSE") {
        Close(2);
    }
}

// A path the engine's record could only cut is refused whole: a cut path would
// name another file or none.
bool CWndSelectVideoList::AddVideoItem(const wchar_t* path)
{
    // The test is >= because the terminator needs a place too: the longest path taken has
    // kObsTextChars - 1 characters.
    if (!m_pList || !path || wcslen(path) >= (size_t)kObsTextChars) return false;
    // The layout is parsed for the first row only; later rows are built from what m_rowBuilder
    // already holds. The flag is set after a row was really made, so a failed first attempt parses
    // again.
    CControlUI* row = m_bRowLayoutParsed ? m_rowBuilder.Create(this, &m_PaintManager)
                                         : m_rowBuilder.Create(kRowLayout, nullptr, this, &m_PaintManager);
    if (!row) return false;
    m_bRowLayoutParsed = true;
    // Named controls are found once the row belongs to the list's window.
    if (!m_pList->Add(row)) {
        // The list takes ownership only when Add succeeds; a refused row still belongs to this
        // method.
        delete row;
        return false;
    }
    auto* rowContainer = static_cast<CContainerUI*>(row->GetInterface(L"Container"));
    if (CControlUI* text = rowContainer ? rowContainer->FindSubControl(kRowText) : nullptr) {
        text->SetText(path);
        text->SetToolTip(path);
    }
    row->SetToolTip(path);
    return true;
}

void CWndSelectVideoList::BrowseVideos()
{
    // The zeroed buffer matters twice: the dialog starts without a preset file name, and
    // ChosenFiles meets an empty string after the last name.
    std::vector<wchar_t> result(kFileChoiceChars, L'\0');
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = kVideoFileFilter;
    ofn.lpstrFile = result.data();
    ofn.nMaxFile = kFileChoiceChars;
    ofn.lpstrTitle = L"星澜助手";
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT;
    // A false answer, on cancel or on an error, leaves the rows as they are.
    if (!GetOpenFileNameW(&ofn) || !m_pList) return;
    for (const std::wstring& file : ChosenFiles(result.data(), result.size())) {
        // Tested before each file, so the rows that still fit are kept: with one place left and
        // three files chosen, the first is added and the second brings the warning and ends the
        // loop.
        if (m_pList->GetCount() >= kMaxRows) {
            wchar_t text[64];
            swprintf(text, 64, L"列表中添加的视频数不能超过%d条", kMaxRows);
            Warn(text, L"警告");
            return;
        }
        AddVideoItem(file.c_str());
    }
}

void CWndSelectVideoList::MoveSelected(int delta)
{
    int selected = m_pList ? m_pList->GetCurSel() : -1;
    if (selected < 0) {
        Warn(L"列表中没有选中视频，不能移动", L"警告");
        return;
    }
    // The top row cannot go further up: 0 + -1 is below zero. MoveItem takes the target first, so
    // moving row 2 up calls MoveItem(1, 2).
    if (selected + delta < 0) return;
    m_pList->MoveItem(selected + delta, selected);
}

void CWndSelectVideoList::DeleteSelected()
{
    // No selection gives -1, as does a missing list, and both end in the warning.
    int selected = m_pList ? m_pList->GetCurSel() : -1;
    if (selected < 0) {
        Warn(L"列表中没有选中视频，不能删除", L"警告");
        return;
    }
    m_pList->RemoveAt(selected);
}

std::wstring CWndSelectVideoList::RowPath(int index) const
{
    // Each step may come back null, for a missing list, row or text control; the path is then
    // empty.
    CControlUI* element = m_pList ? m_pList->GetItemAt(index) : nullptr;
    auto* row = element ? static_cast<CContainerUI*>(element->GetInterface(L"Container")) : nullptr;
    CControlUI* text = row ? row->FindSubControl(kRowText) : nullptr;
    // GetText may return a temporary, but its characters are copied into the wstring before the
    // statement ends.
    return text ? text->GetText().GetData() : std::wstring();
}

bool CWndSelectVideoList::ApplyList()
{
    if (!m_pObsCore) return false;
    // Caps the rows at what one record can hold. An empty list is refused with a message and the
    // dialog stays open.
    int count = m_pList ? std::min(m_pList->GetCount(), kMaxRows) : 0;
    if (count < 1) {
        Warn(L"列表中没有视频文件，请添加视频后确认！", L"错误");
        return false;
    }
    stVideoListInfo record;
    record.nVolume = m_pVolumeSlider ? m_pVolumeSlider->GetValue() : 100;
    record.bReplay = m_pReplayOption && m_pReplayOption->IsSelected();
    record.bNoLocalMonitor = !(m_pLocalSoundOption && m_pLocalSoundOption->IsSelected());
    // Rows are added from top to bottom, so the order seen in the dialog is the order in the
    // record.
    for (int i = 0; i < count; ++i) {
        std::wstring path = RowPath(i);
        record.AddItem(path.c_str(), (int)path.size());
    }

    // Both kinds carry the same rows and options; they differ in the stored type and in the engine
    // calls. OnPrepar recognises the kind by that type when the list is opened again.
    if (m_bVlcList) {
        record.nSourceType = kEngineListType;
        if (m_bEditMode) {
            // The engine's own first extra text goes along, so that the update keeps it.
            stVideoListInfo stored;
            if (m_pObsCore->GetMediaList(m_strSourceName.c_str(), &stored) > 0)
                record.SetExtInfo(stored.szExtInfo, kObsTextChars);
            return m_pObsCore->UpdateMediaList(m_strSourceName.c_str(), &record) >= 1;
        }
        return RegisterNewList(m_pObsCore->AddMediaListSource(&record), record.nVolume, kEngineListType);
    }
    record.nSourceType = kPathListType;
    if (m_bEditMode) return m_pObsCore->UpdateMediaSource(m_strSourceName.c_str(), &record) >= 1;
    return RegisterNewList(m_pObsCore->AddMediaSource(nullptr, &record), record.nVolume, kPathListType);
}

// The engine's answer is copied before the main window asks the engine anything more.
bool CWndSelectVideoList::RegisterNewList(const wchar_t* made, int volume, int type)
{
    // A null answer becomes an empty name and so a failure, and nothing is registered. m_pMain
    // needs no test: ApplyList has already returned if there was no engine, and the engine pointer
    // is obtained through m_pMain.
    std::wstring name = made ? made : L"";
    return !name.empty() && m_pMain->AddSource(name.c_str(), false, true, volume, type);
}

void CWndSelectVideoList::Warn(const wchar_t* text, const wchar_t* caption)
{
    ShowMsgBox(m_hWnd, text, caption, 0, WS_EX_APPWINDOW);
}
