#include "WndSelectFont.h"
#include "EditCancel.h"
#include "EditNumber.h"
#include "ComboItems.h"
#include "FileChoice.h"
#include "ScreenColorPicker.h"

#include "IObsCore.h"
#include "LumTVWnd.h"
#include "TextHelpers.h"
#include "WndMsgBoxUI.h"

#include "win32/FileSys.h"

#include <algorithm>
#include <vector>

using namespace DuiLib;

namespace {

const wchar_t* const kCaption = L"星澜助手";
const wchar_t* const kDefaultFace = L"微软雅黑";
const int kDefaultSize = 28;
const int kSizeFallbackIndex = 20;   // "60"
const COLORREF kPanelStartColor = 0x373737;
// A text area wider or taller than any canvas only costs memory in the engine.
const int kMaxExtent = 4096;
const wchar_t* const kAligns[] = {L"靠左对齐", L"居中", L"靠右对齐"};

template <class T>
T* Find(CPaintManagerUI& manager, const wchar_t* name)
{
    return dynamic_cast<T*>(manager.FindControl(name));
}

std::wstring Decimal(int value)
{
    return std::to_wstring(value);
}

void SetNumber(CEditUI* edit, int value)
{
    if (edit) edit->SetText(Decimal(value).c_str());
}

void SetChecked(COptionUI* option, bool on)
{
    if (option) option->Selected(on, false);
}

void SetEnabled(CControlUI* control, bool on)
{
    if (control) control->SetEnabled(on);
}

std::wstring TextOf(const CControlUI* control)
{
    return control ? control->GetText().GetData() : L"";
}

} // namespace

// ---- the record ------------------------------------------------------------------------

CTextRecord::CTextRecord(const stFontValues& values) : m_info(values.info)
{
    ObsCopyText(m_text, kObsTextChars, values.text.c_str());
    ObsCopyText(m_face, kObsTextChars, values.face.c_str());
    ObsCopyText(m_path, kObsTextChars, values.path.c_str());
    m_info.pText = m_text;
    m_info.pFontFace = m_face;
    m_info.pFilePath = m_path;
}

stFontValues CTextRecord::Values() const
{
    stFontValues values;
    values.info = m_info;
    values.info.pText = values.info.pFontFace = values.info.pFilePath = nullptr;
    values.text.assign(m_text, wcsnlen(m_text, kObsTextChars - 1));
    values.face.assign(m_face, wcsnlen(m_face, kObsTextChars - 1));
    values.path.assign(m_path, wcsnlen(m_path, kObsTextChars - 1));
    return values;
}

// ---- the dialog's tables -----------------------------------------------------------------

struct CWndSelectFont::stNumberEdit {
    CEditUI* CWndSelectFont::*edit;
    int defaultValue, minimum, maximum;
    int (IObsCore::*setter)(const wchar_t*, int);
};

struct CWndSelectFont::stCheckOption {
    COptionUI* CWndSelectFont::*option;
    int (IObsCore::*setter)(const wchar_t*, bool);
};

const CWndSelectFont::stNumberEdit CWndSelectFont::s_numberEdits[] = {
    {&CWndSelectFont::m_pEditScroll, 0, -100, 100, &IObsCore::SetTextScrollSpeed},
    {&CWndSelectFont::m_pEditOpacity, 100, 0, 100, &IObsCore::SetTextOpacity},
    {&CWndSelectFont::m_pEditBackOpacity, 0, 0, 100, &IObsCore::SetTextBackgroundOpacity},
    {&CWndSelectFont::m_pEditOutlineSize, 0, 0, 50, &IObsCore::SetTextOutlineSize},
    {&CWndSelectFont::m_pEditOutlineOpacity, 100, 0, 100, &IObsCore::SetTextOutlineOpacity},
    {&CWndSelectFont::m_pEditExtentWidth, 34, 34, kMaxExtent, &IObsCore::SetTextExtentWidth},
    {&CWndSelectFont::m_pEditExtentHeight, 34, 34, kMaxExtent, &IObsCore::SetTextExtentHeight},
};

const CWndSelectFont::stCheckOption CWndSelectFont::s_checkOptions[] = {
    {&CWndSelectFont::m_pOptBold, &IObsCore::SetTextBold},
    {&CWndSelectFont::m_pOptItalic, &IObsCore::SetTextItalic},
    {&CWndSelectFont::m_pOptUnderline, &IObsCore::SetTextUnderline},
    {&CWndSelectFont::m_pOptVertical, &IObsCore::SetTextVertical},
    {&CWndSelectFont::m_pOptPointFilter, &IObsCore::SetTextPointFiltering},
    {&CWndSelectFont::m_pOptScrollMode, &IObsCore::SetTextScrollMode},
    {&CWndSelectFont::m_pOptOutline, &IObsCore::SetTextUseOutline},
    {&CWndSelectFont::m_pOptExtents, &IObsCore::SetTextUseExtents},
    {&CWndSelectFont::m_pOptWrap, &IObsCore::SetTextWrap},
};

// ---- helpers without a window ---------------------------------------------------------------

CWndSelectFont::CWndSelectFont(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd, CDuiString sourceName)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd), m_strSourceName(sourceName),
      m_bEdit(!sourceName.IsEmpty()), m_opened(AddDefaults())
{
}

CWndSelectFont::~CWndSelectFont() = default;

stFontValues CWndSelectFont::AddDefaults()
{
    stFontValues values;
    values.face = kDefaultFace;
    values.info.nFontSize = kDefaultSize;
    values.info.dwColor = 0xFFFFFFFF;
    values.info.nOpacity = 100;
    values.info.nBackOpacity = 0;
    values.info.dwBackColor = 0xFFFFFFFF;
    values.info.fOutlineSize = 2.0f;
    values.info.dwOutlineColor = 0xFFFFFFFF;
    values.info.nOutlineOpacity = 100;
    values.info.nExtentWidth = 34;
    values.info.nExtentHeight = 34;
    return values;
}

std::wstring CWndSelectFont::EngineLineEnds(std::wstring text)
{
    ReplaceAll(text, L"\r\n", L"\n");
    std::replace(text.begin(), text.end(), L'\r', L'\n');
    return text;
}

// The extension is compared as written: only lower-case picture names are refused.
bool CWndSelectFont::IsTextFileName(const std::wstring& path)
{
    size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return true;
    std::wstring extension = path.substr(dot + 1);
    for (const wchar_t* picture : {L"png", L"bmp", L"jpg", L"jpeg"})
        if (extension == picture) return false;
    return true;
}

// ---- opening -----------------------------------------------------------------------------

void CWndSelectFont::InitWindow()
{
    m_pOptFile = Find<COptionUI>(m_PaintManager, L"ID_Lum_Option_Selete_TextUI");
    m_pEditPath = Find<CRichEditUI>(m_PaintManager, L"ID_Lum_RichEdit_Text_PathUI");
    m_pBtnBrowse = Find<CButtonUI>(m_PaintManager, L"ID_Lum_Button_Select_TextUI");
    m_pOptTyped = Find<COptionUI>(m_PaintManager, L"ID_Lum_Option_Selete_FontUI");
    m_pEditText = Find<CRichEditUI>(m_PaintManager, L"ID_Lum_Edit_Export_WritingUI");
    m_pComboFont = Find<CComboUI>(m_PaintManager, L"ID_Lum_Combo_Select_FONT");
    m_pOptBold = Find<COptionUI>(m_PaintManager, L"ID_Lum_OptionWriting_RuleUI");
    m_pOptItalic = Find<COptionUI>(m_PaintManager, L"ID_Lum_Option_Writing_ItalicUI");
    m_pOptUnderline = Find<COptionUI>(m_PaintManager, L"ID_Lum_Option_UnderlineUI");
    m_pOptVertical = Find<COptionUI>(m_PaintManager, L"ID_Lum_Option_VerticalUI");
    m_pOptPointFilter = Find<COptionUI>(m_PaintManager, L"ID_Lum_Option_Point_FilteringUI");
    m_pComboSize = Find<CComboUI>(m_PaintManager, L"ID_Lum_Combo_Select_FONT_SIZE");
    m_pBtnColor = Find<CButtonUI>(m_PaintManager, L"ID_BTN_DIS_COLOR");
    m_pEditOpacity = Find<CEditUI>(m_PaintManager, L"ID_Lum_Edit_Text_OpacityUI");
    m_pEditScroll = Find<CEditUI>(m_PaintManager, L"ID_Lum_Edit_Text_Scroll_SpeedUI");
    m_pBtnBackColor = Find<CButtonUI>(m_PaintManager, L"ID_Lum_Button_Background_ColorUI");
    m_pEditBackOpacity = Find<CEditUI>(m_PaintManager, L"ID_Lum_Edit_Background_OpacityUI");
    m_pOptOutline = Find<COptionUI>(m_PaintManager, L"ID_Lum_Option_Use_OutlineUI");
    m_pBtnOutlineColor = Find<CButtonUI>(m_PaintManager, L"ID_Lum_Button_Outline_ColorUI");
    m_pEditOutlineSize = Find<CEditUI>(m_PaintManager, L"ID_Lum_Edit_Text_Outline_SizeUI");
    m_pEditOutlineOpacity = Find<CEditUI>(m_PaintManager, L"ID_Lum_Edit_Text_Outline_OpacityUI");
    m_pOptExtents = Find<COptionUI>(m_PaintManager, L"ID_Lum_Option_Use_ExtentsUI");
    m_pEditExtentWidth = Find<CEditUI>(m_PaintManager, L"ID_Lum_Edit_Text_Extent_WidthUI");
    m_pEditExtentHeight = Find<CEditUI>(m_PaintManager, L"ID_Lum_Edit_Text_Extent_HeightUI");
    m_pOptWrap = Find<COptionUI>(m_PaintManager, L"ID_Lum_Option_WrapUI");
    m_pOptScrollMode = Find<COptionUI>(m_PaintManager, L"ID_Lum_Option_Scroll_ModeUI");
    m_pComboAlign = Find<CComboUI>(m_PaintManager, L"ID_Lum_Combo_AlignUI");
}

// Without an engine, or when the edited source cannot be read, the controls keep
// the layout's values.
void CWndSelectFont::OnPrepar()
{
    m_pObsCore = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    if (m_pObsCore && m_bEdit) {
        CTextRecord record{stFontValues()};
        if (m_pObsCore->GetTextSource(m_strSourceName, record.Get()) >= 0) {
            m_opened = record.Values();
            m_bOpenedRead = true;
        }
    }
    if (m_pObsCore && (!m_bEdit || m_bOpenedRead)) FillControls();
    m_bInited = true;
}

void CWndSelectFont::FillControls()
{
    const stTextInfo& info = m_opened.info;
    FillSizes();
    FillFonts();
    if (m_pBtnColor) m_pBtnColor->SetBkColor(info.dwColor);
    if (m_pEditText) m_pEditText->SetText(m_opened.text.c_str());
    SetChecked(m_pOptItalic, info.bItalic);
    SetChecked(m_pOptBold, info.bBold);
    if (m_pEditPath) m_pEditPath->SetText(m_opened.path.c_str());
    SetChecked(m_pOptUnderline, info.bUnderline);
    SetChecked(m_pOptVertical, info.bVertical);
    SetChecked(m_pOptPointFilter, info.bPointFilter);
    SetNumber(m_pEditScroll, info.nScrollSpeed);
    if (m_pBtnBackColor) m_pBtnBackColor->SetBkColor(info.dwBackColor);
    SetNumber(m_pEditOpacity, info.nOpacity);
    SetNumber(m_pEditBackOpacity, info.nBackOpacity);
    SetChecked(m_pOptOutline, info.bOutline);
    if (m_pBtnOutlineColor) m_pBtnOutlineColor->SetBkColor(info.dwOutlineColor);
    SetNumber(m_pEditOutlineSize, (int)info.fOutlineSize);
    SetNumber(m_pEditOutlineOpacity, info.nOutlineOpacity);
    SetNumber(m_pEditExtentWidth, info.nExtentWidth);
    SetNumber(m_pEditExtentHeight, info.nExtentHeight);
    SetChecked(m_pOptExtents, info.bCustomExtent);
    SetChecked(m_pOptWrap, info.bWrap);
    SetChecked(m_pOptScrollMode, info.bVAlignMode);
    if (m_pComboAlign) {
        for (const wchar_t* align : kAligns) AddListLabelItem(m_pComboAlign, align);
        m_pComboAlign->SelectItem(info.nAlign);
    }
    bool fromFile = info.nFromFile == 1;
    SetChecked(fromFile ? m_pOptFile : m_pOptTyped, true);
    ApplyEnablingRules();
}

// The even sizes 20 to 100; a size not among them shows as 60.
void CWndSelectFont::FillSizes()
{
    if (!m_pComboSize) return;
    int selected = kSizeFallbackIndex;
    for (int size = 20, index = 0; size <= 100; size += 2, ++index) {
        AddListLabelItem(m_pComboSize, Decimal(size).c_str());
        if (size == m_opened.info.nFontSize) selected = index;
    }
    m_pComboSize->SelectItem(selected);
}

// The engine's faces with the one read selected (see AddFaceItems).
void CWndSelectFont::FillFonts()
{
    if (!m_pComboFont) return;
    m_pComboFont->SelectItem(AddFaceItems(m_pComboFont, m_pObsCore, m_opened.face));
}

// The typed text or the file; the outline's controls with the outline; the text
// area's size and wrapping with the custom area; the alignment with wrapping in a
// custom area.
void CWndSelectFont::ApplyEnablingRules()
{
    bool fromFile = IsChecked(m_pOptFile);
    SetEnabled(m_pEditPath, fromFile);
    SetEnabled(m_pBtnBrowse, fromFile);
    SetEnabled(m_pEditText, IsChecked(m_pOptTyped));
    bool outline = IsChecked(m_pOptOutline);
    SetEnabled(m_pBtnOutlineColor, outline);
    SetEnabled(m_pEditOutlineSize, outline);
    SetEnabled(m_pEditOutlineOpacity, outline);
    bool extents = IsChecked(m_pOptExtents);
    SetEnabled(m_pEditExtentWidth, extents);
    SetEnabled(m_pEditExtentHeight, extents);
    SetEnabled(m_pOptWrap, extents);
    bool aligned = extents && IsChecked(m_pOptWrap);
    SetEnabled(m_pOptScrollMode, aligned);
    SetEnabled(m_pComboAlign, aligned);
}

// ---- reading the controls -------------------------------------------------------------------

std::wstring CWndSelectFont::TypedText() const
{
    return EngineLineEnds(TextOf(m_pEditText));
}

std::wstring CWndSelectFont::PathText() const
{
    return TextOf(m_pEditPath);
}

stFontValues CWndSelectFont::ReadControls() const
{
    stFontValues values = AddDefaults();
    stTextInfo& info = values.info;
    values.text = TypedText();
    values.path = PathText();
    std::wstring face = TextOf(m_pComboFont);
    if (!face.empty()) values.face = face;
    int size = LeadingIntOr0(WideToUtf8(TextOf(m_pComboSize)));
    if (size > 0) info.nFontSize = size;
    if (m_pBtnColor) info.dwColor = m_pBtnColor->GetBkColor();
    if (m_pBtnBackColor) info.dwBackColor = m_pBtnBackColor->GetBkColor();
    if (m_pBtnOutlineColor) info.dwOutlineColor = m_pBtnOutlineColor->GetBkColor();
    info.nFromFile = IsChecked(m_pOptFile) ? 1 : 0;
    auto number = [this](const stNumberEdit& rule) {
        return ReadEditNumber(this->*rule.edit, rule.minimum, rule.maximum, rule.defaultValue);
    };
    info.nScrollSpeed = number(s_numberEdits[0]);
    info.nOpacity = number(s_numberEdits[1]);
    info.nBackOpacity = number(s_numberEdits[2]);
    info.fOutlineSize = (float)number(s_numberEdits[3]);
    info.nOutlineOpacity = number(s_numberEdits[4]);
    info.nExtentWidth = number(s_numberEdits[5]);
    info.nExtentHeight = number(s_numberEdits[6]);
    info.bBold = IsChecked(m_pOptBold);
    info.bItalic = IsChecked(m_pOptItalic);
    info.bUnderline = IsChecked(m_pOptUnderline);
    info.bVertical = IsChecked(m_pOptVertical);
    info.bPointFilter = IsChecked(m_pOptPointFilter);
    info.bOutline = IsChecked(m_pOptOutline);
    info.bCustomExtent = IsChecked(m_pOptExtents);
    info.bWrap = IsChecked(m_pOptWrap);
    info.bVAlignMode = IsChecked(m_pOptScrollMode);
    if (m_pComboAlign) info.nAlign = std::clamp(m_pComboAlign->GetCurSel(), 0, 2);
    return values;
}

const CWndSelectFont::stNumberEdit* CWndSelectFont::NumberEditOf(CControlUI* control) const
{
    for (const stNumberEdit& rule : s_numberEdits)
        if (control && this->*rule.edit == control) return &rule;
    return nullptr;
}

const CWndSelectFont::stCheckOption* CWndSelectFont::CheckOptionOf(CControlUI* control) const
{
    for (const stCheckOption& check : s_checkOptions)
        if (control && this->*check.option == control) return &check;
    return nullptr;
}

int CWndSelectFont::GetEditValue(const stNumberEdit& rule, bool rewrite)
{
    CEditUI* edit = this->*rule.edit;
    int value = ReadEditNumber(edit, rule.minimum, rule.maximum, rule.defaultValue);
    if (rewrite) SetNumber(edit, value);
    return value;
}

// ---- live changes ---------------------------------------------------------------------------

void CWndSelectFont::Refresh()
{
    m_pObsCore->RefreshTextSource(m_strSourceName);
}

void CWndSelectFont::SendTypedText()
{
    if (!HasSource()) return;
    m_pObsCore->SetTextContent(m_strSourceName, TypedText().c_str(), nullptr);
    Refresh();
}

void CWndSelectFont::OnSelectChange(TNotifyUI& msg)
{
    if ((int)msg.lParam < 0) return;
    CControlUI* sender = msg.pSender;
    if (sender && sender == m_pOptFile) {
        if (HasSource()) {
            m_pObsCore->SetTextUseFile(m_strSourceName, 1);
            m_pObsCore->SetTextFilePath(m_strSourceName, PathText().c_str());
            Refresh();
        }
    } else if (sender && sender == m_pOptTyped) {
        if (HasSource()) {
            m_pObsCore->SetTextUseFile(m_strSourceName, 0);
            m_pObsCore->SetTextContent(m_strSourceName, TypedText().c_str(), nullptr);
            Refresh();
        }
    } else if (const stCheckOption* check = CheckOptionOf(sender)) {
        if (HasSource()) {
            (m_pObsCore->*check->setter)(m_strSourceName, IsChecked(this->*check->option));
            Refresh();
        }
    } else {
        return;
    }
    ApplyEnablingRules();
}

// Filling a combo selects its first item with no selection before it: ignored.
void CWndSelectFont::OnItemSelect(TNotifyUI& msg)
{
    if ((int)msg.lParam < 0 || !HasSource()) return;
    CControlUI* sender = msg.pSender;
    std::wstring text = TextOf(sender);
    if (sender && sender == m_pComboFont) {
        if (!text.empty()) m_pObsCore->SetTextFont(m_strSourceName, text.c_str());
    } else if (sender && sender == m_pComboSize) {
        int size = LeadingIntOr0(WideToUtf8(text));
        if (!text.empty() && size > 0) m_pObsCore->SetTextSize(m_strSourceName, size);
    } else if (sender && sender == m_pComboAlign) {
        m_pObsCore->SetTextAlign(m_strSourceName, (int)msg.wParam);
    } else {
        return;
    }
    if (!text.empty()) Refresh();
}

// Leaving a number edit shows the value it stands for.
void CWndSelectFont::OnKillFocusNotify(TNotifyUI& msg)
{
    if (msg.pSender && msg.pSender == m_pEditText) {
        SendTypedText();
    } else if (const stNumberEdit* rule = NumberEditOf(msg.pSender)) {
        int value = GetEditValue(*rule, true);
        if (!HasSource()) return;
        (m_pObsCore->*rule->setter)(m_strSourceName, value);
        Refresh();
    }
}

// An edit being emptied sends nothing until it is left.
void CWndSelectFont::OnTextChange(TNotifyUI& msg)
{
    const stNumberEdit* rule = NumberEditOf(msg.pSender);
    if (!rule || TextOf(msg.pSender).empty() || !HasSource()) return;
    (m_pObsCore->*rule->setter)(m_strSourceName, GetEditValue(*rule, false));
    Refresh();
}

void CWndSelectFont::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == L"ID_Lum_Button_OK_UI") {
        OnOK();
    } else if (name == L"ID_Lum_Button_Cancel_UI" || name == L"ID_SELECT_BTN_CLOSE") {
        OnCancel();
    } else if (name == L"ID_Lum_Button_Select_TextUI") {
        BrowseTextFile();
    } else if (msg.pSender && (msg.pSender == m_pBtnColor || msg.pSender == m_pBtnBackColor ||
                               msg.pSender == m_pBtnOutlineColor)) {
        PickColor(static_cast<CButtonUI*>(msg.pSender));
    }
}

// Opened on the same dark grey every time; the choice shows on the button at once.
void CWndSelectFont::PickColor(CButtonUI* button)
{
    DWORD argb = 0;
    if (!ChooseColorArgb(m_hWnd, kPanelStartColor, &argb)) return;
    button->SetBkColor(argb);
    if (!HasSource()) return;
    if (button == m_pBtnColor) m_pObsCore->SetTextColor(m_strSourceName, argb);
    else if (button == m_pBtnBackColor) m_pObsCore->SetTextBackgroundColor(m_strSourceName, argb);
    else m_pObsCore->SetTextOutlineColor(m_strSourceName, argb);
    Refresh();
}

void CWndSelectFont::BrowseTextFile()
{
    wchar_t file[MAX_PATH] = {};
    std::wstring current = m_pEditPath ? m_pEditPath->GetText().GetData() : L"";
    if (!ChooseOneFile(m_hWnd, L"文本文件 (*.txt)\0*.txt\0 所有文件(*.*)\0*.*\0", OFN_FILEMUSTEXIST, file, MAX_PATH,
                       current))
        return;
    if (!IsTextFileName(file)) {
        ShowMsgBox(m_hWnd, L"选择的不是文本文件，请选择正确文件！", kCaption, 0, WS_EX_APPWINDOW);
        return;
    }
    if (!PathFileExistsW(file)) return;
    if (m_pEditPath) m_pEditPath->SetText(file);
    if (!HasSource()) return;
    m_pObsCore->SetTextFilePath(m_strSourceName, PathText().c_str());
    Refresh();
}

// ---- closing ----------------------------------------------------------------------------------

// An empty text or path keeps the dialog open; only an edit says why.
void CWndSelectFont::OnOK()
{
    bool typed = IsChecked(m_pOptTyped);
    if ((typed && TypedText().empty()) || (IsChecked(m_pOptFile) && PathText().empty())) {
        if (m_bEdit)
            ShowMsgBox(m_hWnd, typed ? L"请编辑要添加的文字！" : L"请添加文本的路径！", kCaption, 0, WS_EX_APPWINDOW);
        return;
    }
    if (!m_strSourceName.IsEmpty()) {
        // The typed text goes when its edit is left; OK may come first.
        if (typed) SendTypedText();
        Close(1);
        return;
    }
    if (!m_pObsCore) {
        Close(1);
        return;
    }
    CTextRecord record(ReadControls());
    const wchar_t* added = m_pObsCore->AddTextSource(record.Get(), nullptr, 0);
    m_strSourceName = added ? added : L"";
    if (!m_strSourceName.IsEmpty() && m_pMain && m_pMain->AddSource(m_strSourceName, false, true, 0, 0)) Close(1);
}

// An edited source gets back what was read at open (nothing when that failed); a
// source made here that never got its row goes again.
void CWndSelectFont::OnCancel()
{
    ECancelStep step = CancelStepFor(m_bEdit, m_bOpenedRead, !m_strSourceName.IsEmpty());
    if (step == ECancelStep::RestoreOpened && m_pObsCore) {
        CTextRecord record(m_opened);
        m_pObsCore->UpdateTextSource(m_strSourceName, record.Get());
        Refresh();
    } else if (step == ECancelStep::DeleteMade && m_pMain) {
        m_pMain->DeleteSourceByName(m_strSourceName);
    }
    Close(2);
}

LRESULT CWndSelectFont::ResponseDefaultSysKeyEvent(WPARAM wParam)
{
    if (wParam != VK_F4) return 0;
    OnCancel();
    return 1;
}

// Alt with any key stops here: Alt+F4 cancels like the Cancel button.
LRESULT CWndSelectFont::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_SYSKEYDOWN) return ResponseDefaultSysKeyEvent(wParam);
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}
