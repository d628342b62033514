/*
 * Edits a text source that has head, body and rear background pictures, chosen together from a
 * grid of thumbnails. With a source name, each handler sends its change to the engine at once and
 * then calls Refresh; without one, the controls alone hold the choices until Commit collects them
 * through ReadControls and adds a source. OnPrepar fills the grid before it reads the source,
 * because a stored picture is found again by its grid index. The values read at open stay in
 * members that later edits do not touch, and OnCancel builds its restoring record from them.
 */
#include "WndSelectTextBack.h"
#include "EditCancel.h"
#include "ComboItems.h"

#include "IObsCore.h"
#include "LumTVWnd.h"
#include "ScreenColorPicker.h"
#include "WndMsgBoxUI.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <vector>

using namespace DuiLib;

namespace {

const wchar_t* const kEditText = L"ID_Lum_Edit_Export_WritingUI";
const wchar_t* const kComboFace = L"ID_Lum_Combo_Select_FONT";
const wchar_t* const kComboSize = L"ID_Lum_Combo_Select_FONT_SIZE";
const wchar_t* const kOptBold = L"ID_Lum_OptionWriting_RuleUI";
const wchar_t* const kOptItalic = L"ID_Lum_Option_Writing_ItalicUI";
const wchar_t* const kOptUnderline = L"ID_Lum_Option_UnderlineUI";
const wchar_t* const kBtnColor = L"ID_BTN_DIS_COLOR";
const wchar_t* const kEditOpacity = L"ID_Lum_Edit_Text_OpacityUI";
const wchar_t* const kOptOutline = L"ID_Lum_Option_Use_OutlineUI";
const wchar_t* const kBtnOutlineColor = L"ID_Lum_Button_Outline_ColorUI";
const wchar_t* const kEditOutlineSize = L"ID_Lum_Edit_Text_Outline_SizeUI";
const wchar_t* const kEditOutlineOpacity = L"ID_Lum_Edit_Text_Outline_OpacityUI";
const wchar_t* const kList = L"ID_SELECT_TEXT_BACK_LIST";
const wchar_t* const kBtnOK = L"ID_Lum_Button_OK_UI";
const wchar_t* const kBtnCancel = L"ID_Lum_Button_Cancel_UI";
const wchar_t* const kBtnClose = L"ID_SELECT_BTN_CLOSE";
const wchar_t* const kRowLayout = L"UIItemListTextBack.xml";
const wchar_t* const kDefaultFace = L"微软雅黑";
// In the order head, body, rear that SetTextBackPictures and the paths array in ReadControls use;
// each is appended to what CellPack returns.
const wchar_t* const kPackPictures[] = {L"/head.png", L"/body.png", L"/rear.png"};
// Each opening of the colour dialog starts from this colour, whatever the button shows.
const COLORREF kColorDialogStart = 0x373737;
// Also part of the meaning of a picture index, which is row * 4 + cell - 1 with cells counted from
// 1. Another value would make the indexes of existing sources point to other pictures.
const int kCellsPerRow = 4;
// kDefaultSizeIndex counts positions in the combo, not sizes: 20 + 20 * 2 = 60. It has to follow
// any change of the smallest size or of the step in FillSizes.
const int kSmallestSize = 20, kLargestSize = 100, kDefaultSizeIndex = 20;   // 60

// Gives null when the control is missing from the skin or is of another class, so the result has
// to be tested before use.
template <class T>
T* Find(CPaintManagerUI& manager, const wchar_t* name)
{
    return dynamic_cast<T*>(manager.FindControl(name));
}

// Notifications raised while the dialog is filled carry no mouse position yet.
bool BeforeAnyMouse(const TNotifyUI& msg)
{
    return msg.ptMouse.x == -1 && msg.ptMouse.y == -1;
}

// The leading decimal number of a text, as the numeric edits read it: an empty or
// non-numeric text reads 0.
int ReadInt(const CDuiString& text)
{
    // Reads "12abc" as 12 and "-5" as -5. For a number too large, wcstol returns its limit, so the
    // result is 2147483647 and does not wrap round.
    long value = std::wcstol(text.GetData(), nullptr, 10);
    return (int)std::clamp(value, (long)INT_MIN, (long)INT_MAX);
}

std::wstring Format(int value)
{
    return std::to_wstring(value);
}

// A record with buffers of its own for the strings the engine writes or reads.
struct stTextBackRecord {
    // info points into these vectors, so a record has to be used where it was built: a copy would
    // get vectors of its own while its info still pointed into the first record's. The zero fill
    // makes each string empty until it is written.
    std::vector<wchar_t> text, face, head, body, rear;
    stTextInfo info;
    stTextBackRecord()
        : text(kObsTextChars, 0), face(kObsTextChars, 0), head(kObsTextChars, 0), body(kObsTextChars, 0),
          rear(kObsTextChars, 0)
    {
        info.pText = text.data();
        info.pFontFace = face.data();
        info.pHeadPicture = head.data();
        info.pBodyPicture = body.data();
        info.pRearPicture = rear.data();
    }
};

// One numeric edit: its range and what an empty text stands for.
struct stNumericEdit {
    int low, high, empty;
};

} // namespace

// m_strSourceName keeps what the opener gave, while m_strName is the name the live calls use:
// empty in add mode until Commit stores the source it made.
CWndSelectTextBack::CWndSelectTextBack(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd,
                                       CDuiString sourceName)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd), m_strSourceName(sourceName),
      m_strName(sourceName), m_bEdit(!sourceName.IsEmpty())
{
}

CWndSelectTextBack::~CWndSelectTextBack() = default;

void CWndSelectTextBack::InitWindow()
{
    m_pEditText = Find<CRichEditUI>(m_PaintManager, kEditText);
    m_pComboFace = Find<CComboUI>(m_PaintManager, kComboFace);
    m_pComboSize = Find<CComboUI>(m_PaintManager, kComboSize);
    m_pOptBold = Find<COptionUI>(m_PaintManager, kOptBold);
    m_pOptItalic = Find<COptionUI>(m_PaintManager, kOptItalic);
    m_pOptUnderline = Find<COptionUI>(m_PaintManager, kOptUnderline);
    m_pBtnColor = m_PaintManager.FindControl(kBtnColor);
    m_pEditOpacity = Find<CEditUI>(m_PaintManager, kEditOpacity);
    m_pOptOutline = Find<COptionUI>(m_PaintManager, kOptOutline);
    m_pBtnOutlineColor = m_PaintManager.FindControl(kBtnOutlineColor);
    m_pEditOutlineSize = Find<CEditUI>(m_PaintManager, kEditOutlineSize);
    m_pEditOutlineOpacity = Find<CEditUI>(m_PaintManager, kEditOutlineOpacity);
    m_pList = Find<CListUI>(m_PaintManager, kList);
}

void CWndSelectTextBack::OnPrepar()
{
    m_bInited = true;
    m_pObsCore = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    if (!m_pObsCore) return;
    m_strPictureFolder = m_pMain->GetPicturesFolder() + L"textback/";
    m_pThumbnails = &m_pMain->GetTextBackList();
    // The order of iteration alone decides which cell a thumbnail gets; the number is not used.
    // Picture indexes count along this order.
    for (const auto& [number, file] : *m_pThumbnails) AddPicture(m_strPictureFolder + file);

    if (m_bEdit) {
        stTextBackRecord record;
        // A failed read ends here with m_bOpenedRead still false, which is how OnCancel lets
        // CancelStepFor know that no opened values were read.
        if (m_pObsCore->GetTextBackSource(m_strSourceName, &record.info) < 0) return;
        LoadStoredValues(record.info);
        m_bOpenedRead = true;
    } else if (m_pList && m_pList->GetCount() > 0) {
        // A new source starts with the first picture chosen, so ReadControls finds a selected cell
        // even if the user touches none.
        if (COptionUI* first = CellOption(m_pList->GetItemAt(0), 1)) first->Selected(true, false);
    }
    FillControls();
}

void CWndSelectTextBack::LoadStoredValues(const stTextInfo& record)
{
    // The strings are copied because the record and its buffers are gone once OnPrepar returns.
    m_strText = record.pText ? record.pText : L"";
    m_strFace = record.pFontFace ? record.pFontFace : L"";
    m_dwColor = record.dwColor;
    m_nSize = record.nFontSize;
    m_bBold = record.bBold;
    m_bItalic = record.bItalic;
    m_bUnderline = record.bUnderline;
    m_nOpacity = record.nOpacity;
    m_bOutline = record.bOutline;
    m_fOutlineSize = record.fOutlineSize;
    m_dwOutlineColor = record.dwOutlineColor;
    m_nOutlineOpacity = record.nOutlineOpacity;
    m_nPictureIndex = record.nPictureIndex;
    // Cancel writes back the pictures the source has, even when the grid no longer
    // offers them at that index.
    m_strHead = record.pHeadPicture ? record.pHeadPicture : L"";
    m_strBody = record.pBodyPicture ? record.pBodyPicture : L"";
    m_strRear = record.pRearPicture ? record.pRearPicture : L"";
    if (m_nPictureIndex < 0 || !m_pList) return;
    // Undoes row * 4 + cell - 1: index 6 gives row 1 and cell 3. An index past the last thumbnail
    // leads to a missing row or a cell without a path, and then nothing is selected.
    CControlUI* row = m_pList->GetItemAt(m_nPictureIndex / kCellsPerRow);
    int cell = m_nPictureIndex % kCellsPerRow + 1;
    COptionUI* option = CellOption(row, cell);
    if (option && option->IsVisible() && !CellPack(row, cell).empty()) option->Selected(true, false);
}

void CWndSelectTextBack::FillControls()
{
    FillSizes();
    FillFaces();
    // The button's background is where the colour is kept: PickColor changes it and ReadControls
    // reads it back.
    if (m_pBtnColor) m_pBtnColor->SetBkColor(m_dwColor);
    if (m_pEditText) m_pEditText->SetText(m_strText.c_str());
    if (m_pOptItalic) m_pOptItalic->Selected(m_bItalic, false);
    if (m_pOptBold) m_pOptBold->Selected(m_bBold, false);
    if (m_pOptUnderline) m_pOptUnderline->Selected(m_bUnderline, false);
    if (m_pEditOpacity) m_pEditOpacity->SetText(Format(m_nOpacity).c_str());
    if (m_pOptOutline) m_pOptOutline->Selected(m_bOutline, false);
    if (m_pBtnOutlineColor) m_pBtnOutlineColor->SetBkColor(m_dwOutlineColor);
    // The edit shows whole numbers, so 2.5 appears as 2; m_fOutlineSize keeps the exact value for
    // Cancel.
    if (m_pEditOutlineSize) m_pEditOutlineSize->SetText(Format((int)m_fOutlineSize).c_str());
    if (m_pEditOutlineOpacity) m_pEditOutlineOpacity->SetText(Format(m_nOutlineOpacity).c_str());
    EnableOutline(m_bOutline);
}

// The even sizes 20 to 100; a stored size not offered shows 60.
void CWndSelectTextBack::FillSizes()
{
    if (!m_pComboSize) return;
    int selected = kDefaultSizeIndex;
    // A stored 24 selects index (24 - 20) / 2 = 2; a stored 25 matches no entry and leaves index
    // 20.
    for (int size = kSmallestSize, index = 0; size <= kLargestSize; size += 2, ++index) {
        AddListLabelItem(m_pComboSize, Format(size).c_str());
        if (size == m_nSize) selected = index;
    }
    m_pComboSize->SelectItem(selected, false, false);
}

// The engine's faces with the one read selected (see AddFaceItems).
void CWndSelectTextBack::FillFaces()
{
    if (!m_pComboFace) return;
    m_pComboFace->SelectItem(AddFaceItems(m_pComboFace, m_pObsCore, m_strFace), false, false);
}

void CWndSelectTextBack::EnableOutline(bool on)
{
    // The casts give the braced list a single element type, without which the loop would not
    // compile.
    for (CControlUI* control : {m_pBtnOutlineColor, (CControlUI*)m_pEditOutlineSize, (CControlUI*)m_pEditOutlineOpacity})
        if (control) control->SetEnabled(on);
}

COptionUI* CWndSelectTextBack::CellOption(CControlUI* row, int cell)
{
    if (!row) return nullptr;
    // Cells count from 1, as in the control names. The names repeat in every row because the rows
    // share one layout, hence the search inside this row only.
    std::wstring name = L"ID_IMAGE_OPT_BACK_" + Format(cell);
    return dynamic_cast<COptionUI*>(m_PaintManager.FindSubControlByName(row, name.c_str()));
}

CControlUI* CWndSelectTextBack::CellPicture(CControlUI* row, int cell)
{
    if (!row) return nullptr;
    std::wstring name = L"ID_IMAGE_CON_BACK_" + Format(cell);
    return m_PaintManager.FindSubControlByName(row, name.c_str());
}

// Cuts the thumbnail's path at the first ".png": "textback/a.png" gives "textback/a", to which the
// callers add "/head.png" and the other two. A cell without a picture gives an empty string.
std::wstring CWndSelectTextBack::CellPack(CControlUI* row, int cell)
{
    CControlUI* picture = CellPicture(row, cell);
    std::wstring path = picture ? std::wstring(picture->GetUserData()) : std::wstring();
    size_t png = path.find(L".png");
    return png == std::wstring::npos ? path : path.substr(0, png);
}

// The cell's picture control keeps the thumbnail's path as its background image:
// the grid itself is where the chosen pack is read back from.
bool CWndSelectTextBack::AddPicture(const std::wstring& path)
{
    if (!m_pList) return false;
    // m_pFillingRow is set while a row still has free cells; with six pictures the fifth call
    // opens the second row.
    if (!m_pFillingRow) {
        // The row layout is parsed once and its markup reused for later rows.
        CControlUI* row = m_bBuilderLoaded ? m_builder.Create(nullptr, &m_PaintManager)
                                           : m_builder.Create(kRowLayout, nullptr, nullptr, &m_PaintManager);
        if (!row) return false;
        // Set only after a row was made, so a failed parse of the layout is tried again for the
        // next picture.
        m_bBuilderLoaded = true;
        m_pList->Add(row);
        m_pFillingRow = row;
        m_nNextCell = 1;
    }
    CControlUI* picture = CellPicture(m_pFillingRow, m_nNextCell);
    COptionUI* option = CellOption(m_pFillingRow, m_nNextCell);
    if (picture) {
        picture->SetBkImage(ImageFileString(path.c_str()));
        picture->SetUserData(path.c_str());   // the file itself, unquoted
    }
    if (option) {
        option->SetVisible(true);
        // ApplyPicture gets from a notifying option back to its row through this tag.
        option->SetTag((UINT_PTR)m_pFillingRow);
    }
    // The cell advances even when one of its controls was not found, which keeps the grid index in
    // step with the order of the thumbnails.
    if (++m_nNextCell > kCellsPerRow) m_pFillingRow = nullptr;
    return true;
}

void CWndSelectTextBack::OnClick(TNotifyUI& msg)
{
    CControlUI* sender = msg.pSender;
    CDuiString name = sender ? sender->GetName() : CDuiString();
    if (name == kBtnOK) OnBtnOK();
    else if (name == kBtnCancel || name == kBtnClose) OnCancel();
    else if (sender && sender == m_pBtnColor) PickColor(sender, false);
    else if (sender && sender == m_pBtnOutlineColor) PickColor(sender, true);
}

void CWndSelectTextBack::PickColor(CControlUI* button, bool outline)
{
    DWORD argb = 0;
    if (!ChooseColorArgb(m_hWnd, kColorDialogStart, &argb)) return;
    // The button is coloured before the name test because in add mode it is the only place that
    // keeps the choice.
    button->SetBkColor(argb);
    if (!HasName() || !m_pObsCore) return;
    if (outline) m_pObsCore->SetTextBackOutlineColor(m_strName, argb);
    else m_pObsCore->SetTextBackColor(m_strName, argb);
    Refresh();
}

LRESULT CWndSelectTextBack::ResponseDefaultSysKeyEvent(WPARAM wParam)
{
    if (wParam != VK_F4) return 0;
    // Alt+F4 has to pass through OnCancel too, or the live changes would stay in the source.
    OnCancel();
    return 1;
}

void CWndSelectTextBack::Refresh()
{
    if (HasName() && m_pObsCore) m_pObsCore->RefreshTextBackSource(m_strName);
}

void CWndSelectTextBack::OnSelectChange(TNotifyUI& msg)
{
    // Selections made while the dialog is filled must not go back to the engine as edits.
    if (BeforeAnyMouse(msg) || !msg.pSender) return;
    auto* option = dynamic_cast<COptionUI*>(msg.pSender);
    if (!option) return;
    bool on = option->IsSelected();
    bool send = HasName() && m_pObsCore;
    if (option == m_pOptBold) {
        if (send) m_pObsCore->SetTextBackBold(m_strName, on);
    } else if (option == m_pOptItalic) {
        if (send) m_pObsCore->SetTextBackItalic(m_strName, on);
    } else if (option == m_pOptUnderline) {
        if (send) m_pObsCore->SetTextBackUnderline(m_strName, on);
    } else if (option == m_pOptOutline) {
        if (send) m_pObsCore->SetTextBackUseOutline(m_strName, on);
        // Outside the send test, so the outline controls follow the option in add mode as well.
        EnableOutline(on);
    } else {
        std::wstring name = option->GetName().GetData();
        const std::wstring prefix = L"ID_IMAGE_OPT_BACK_";
        if (name.compare(0, prefix.size(), prefix) != 0) return;
        // The number in the name counts from 1, ApplyPicture's cell from 0: "ID_IMAGE_OPT_BACK_3"
        // passes 2.
        int cell = ReadInt(name.substr(prefix.size()).c_str());
        if (cell < 1 || cell > kCellsPerRow) return;
        ApplyPicture(option, cell - 1);
    }
    Refresh();
}

void CWndSelectTextBack::ApplyPicture(COptionUI* option, int cell)
{
    auto* row = (CControlUI*)option->GetTag();
    if (!row || !m_pList || !HasName() || !m_pObsCore) return;
    COptionUI* cellOption = CellOption(row, cell + 1);
    // An option that has just lost its selection is ignored, so its pictures cannot replace those
    // of the new choice.
    if (!cellOption || !cellOption->IsSelected()) return;
    std::wstring pack = CellPack(row, cell + 1);
    std::wstring paths[3];
    for (int i = 0; i < 3; ++i) paths[i] = pack + kPackPictures[i];
    // The numbering of ReadControls, with the cell counted from 0 here: row 1 and cell 2 give 1 *
    // 4 + 2 = 6.
    int index = m_pList->GetItemIndex(row) * kCellsPerRow + cell;
    m_pObsCore->SetTextBackPictures(m_strName, index, paths[0].c_str(), paths[1].c_str(), paths[2].c_str());
}

void CWndSelectTextBack::OnItemSelect(TNotifyUI& msg)
{
    if ((int)msg.lParam < 0 || !msg.pSender) return;
    CControlUI* sender = msg.pSender;
    CDuiString text = sender->GetText();
    bool send = HasName() && m_pObsCore;
    if (sender == m_pComboFace) {
        if (send && !text.IsEmpty()) m_pObsCore->SetTextBackFont(m_strName, text);
    } else if (sender == m_pComboSize) {
        int size = ReadInt(text);
        if (send && size > 0) m_pObsCore->SetTextBackSize(m_strName, size);
    } else {
        return;
    }
    if (!text.IsEmpty()) Refresh();
}

// A numeric edit's value within its range; leaving the edit also writes it back.
// True when it was sent.
bool CWndSelectTextBack::SendLimited(CControlUI* edit, bool writeBack)
{
    stNumericEdit range{};
    if (edit == m_pEditOpacity || edit == m_pEditOutlineOpacity) range = {0, 100, 100};
    else if (edit == m_pEditOutlineSize) range = {0, 50, 0};
    else return false;
    CDuiString text = edit->GetText();
    // While typing, an emptied edit is left alone so that a new number can be entered. On leaving,
    // the empty text becomes 100 for either opacity and 0 for the outline size.
    if (text.IsEmpty() && !writeBack) return false;
    int value = text.IsEmpty() ? range.empty : std::clamp(ReadInt(text), range.low, range.high);
    // Typing 150 as an opacity sends 100 but leaves the text; only leaving the edit corrects it.
    // This comes before the name test so that add mode is corrected too, since ReadControls takes
    // the numbers without limiting them.
    if (writeBack) edit->SetText(Format(value).c_str());
    if (!HasName() || !m_pObsCore) return false;
    if (edit == m_pEditOpacity) m_pObsCore->SetTextBackOpacity(m_strName, value);
    else if (edit == m_pEditOutlineSize) m_pObsCore->SetTextBackOutlineSize(m_strName, value);
    else m_pObsCore->SetTextBackOutlineOpacity(m_strName, value);
    return true;
}

void CWndSelectTextBack::OnKillFocusNotify(TNotifyUI& msg)
{
    CControlUI* sender = msg.pSender;
    if (!sender) return;
    bool sent = false;
    if (sender == m_pEditText) {
        if (HasName() && m_pObsCore) {
            // The text is sent only when its edit is left; OnTextChange passes this edit over.
            m_pObsCore->SetTextBackContent(m_strName, m_pEditText->GetText(), nullptr);
            sent = true;
        }
    } else {
        sent = SendLimited(sender, true);
    }
    if (sent) Refresh();
}

void CWndSelectTextBack::OnTextChange(TNotifyUI& msg)
{
    CControlUI* sender = msg.pSender;
    if (!sender || sender == m_pEditText) return;
    if (SendLimited(sender, false) && !sender->GetText().IsEmpty()) Refresh();
}

void CWndSelectTextBack::ReadControls(stTextInfo& record)
{
    // A missing colour button falls back to the member's value, whereas a missing numeric edit
    // reads 0 and a missing option reads as off.
    auto colorOf = [](CControlUI* button, uint32_t fallback) { return button ? (uint32_t)button->GetBkColor() : fallback; };
    auto on = [](COptionUI* option) { return option && option->IsSelected(); };
    auto number = [](CControlUI* edit) { return edit ? ReadInt(edit->GetText()) : 0; };
    ObsCopyText(record.pText, kObsTextChars, m_pEditText ? m_pEditText->GetText().GetData() : L"");
    ObsCopyText(record.pFontFace, kObsTextChars, m_pComboFace ? m_pComboFace->GetText().GetData() : L"");
    record.nFontSize = m_pComboSize ? ReadInt(m_pComboSize->GetText()) : m_nSize;
    record.dwColor = colorOf(m_pBtnColor, m_dwColor);
    record.dwOutlineColor = colorOf(m_pBtnOutlineColor, m_dwOutlineColor);
    record.bBold = on(m_pOptBold);
    record.bItalic = on(m_pOptItalic);
    record.bUnderline = on(m_pOptUnderline);
    record.bOutline = on(m_pOptOutline);
    record.nOpacity = number(m_pEditOpacity);
    record.nOutlineOpacity = number(m_pEditOutlineOpacity);
    record.fOutlineSize = (float)number(m_pEditOutlineSize);
    // Stays -1 when no cell is selected, and the picture paths are then left as they were in the
    // record.
    record.nPictureIndex = -1;
    for (int r = 0; m_pList && r < m_pList->GetCount(); ++r) {
        CControlUI* row = m_pList->GetItemAt(r);
        for (int cell = 1; cell <= kCellsPerRow; ++cell) {
            COptionUI* option = CellOption(row, cell);
            if (!option || !option->IsSelected()) continue;
            // Row 1 and cell 3 give 1 * 4 + 3 - 1 = 6. The first selected cell ends the search.
            record.nPictureIndex = r * kCellsPerRow + cell - 1;
            std::wstring pack = CellPack(row, cell);
            wchar_t* paths[] = {record.pHeadPicture, record.pBodyPicture, record.pRearPicture};
            for (int i = 0; i < 3; ++i) ObsCopyText(paths[i], kObsTextChars, (pack + kPackPictures[i]).c_str());
            return;
        }
    }
}

bool CWndSelectTextBack::Commit(bool editMode)
{
    if (!m_pEditText || m_pEditText->GetText().IsEmpty()) {
        if (editMode) ShowMsgBox(m_hWnd, L"请编辑要添加的文字！", L"星澜助手", 0, WS_EX_APPWINDOW);
        return false;
    }
    // An existing source has received its changes through the live handlers, so OK has nothing
    // left to collect.
    if (editMode) return true;
    if (!m_pObsCore) return false;
    stTextBackRecord record;
    ReadControls(record.info);
    const wchar_t* added = m_pObsCore->AddTextBackSource(&record.info, nullptr, 0);
    // A null result becomes an empty name, so both count as a refusal below.
    std::wstring name = added ? added : L"";
    if (name.empty()) return false;   // refused: nothing was made, OK may try again
    // Stored before AddSource is tried: if that fails the dialog stays open, and OnCancel needs
    // the name to delete the source.
    m_strName = name.c_str();
    return m_pMain->AddSource(name.c_str(), false, true, 0, 0, nullptr);
}

void CWndSelectTextBack::OnBtnOK()
{
    if (Commit(m_bEdit)) Close(1);
}

void CWndSelectTextBack::OnCancel()
{
    ECancelStep step = CancelStepFor(m_bEdit, m_bOpenedRead, HasName());
    if (step == ECancelStep::RestoreOpened && m_pObsCore) {
        // Filled from the members, because the controls already show the user's edits. The picture
        // index goes back together with the three paths read with it, even if the grid has changed
        // since.
        stTextBackRecord record;
        stTextInfo& info = record.info;
        ObsCopyText(info.pText, kObsTextChars, m_strText.c_str());
        ObsCopyText(info.pFontFace, kObsTextChars, m_strFace.c_str());
        ObsCopyText(info.pHeadPicture, kObsTextChars, m_strHead.c_str());
        ObsCopyText(info.pBodyPicture, kObsTextChars, m_strBody.c_str());
        ObsCopyText(info.pRearPicture, kObsTextChars, m_strRear.c_str());
        info.nFontSize = m_nSize;
        info.dwColor = m_dwColor;
        info.bBold = m_bBold;
        info.bItalic = m_bItalic;
        info.bUnderline = m_bUnderline;
        info.nOpacity = m_nOpacity;
        info.bOutline = m_bOutline;
        info.fOutlineSize = m_fOutlineSize;
        info.dwOutlineColor = m_dwOutlineColor;
        info.nOutlineOpacity = m_nOutlineOpacity;
        info.nPictureIndex = m_nPictureIndex;
        m_pObsCore->UpdateTextBackSource(m_strName, &info);
        m_pObsCore->RefreshTextBackSource(m_strName);
    } else if (step == ECancelStep::DeleteMade) {
        m_pMain->DeleteSourceByName(m_strName);
    }
    // Reached whatever the step was, so the dialog closes even when there is nothing to restore or
    // delete.
    Close(2);
}
