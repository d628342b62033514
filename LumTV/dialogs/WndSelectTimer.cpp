/*
 * Keeps the controls and one engine timer source in step. OnPrepar reads the source's record and
 * ShowValues spreads it over the controls; ReadControls goes the other way when ApplyTimer makes a
 * new source. m_strWorkingName is the switch the handlers share: while it is empty they change
 * controls only, and once it is filled they also pass changes to the engine under that name. A
 * source must therefore be made before it is started or given a time. m_opened and its two strings
 * stay as read at open, so that OnCancel can write them back.
 */
#include "WndSelectTimer.h"
#include "EditCancel.h"
#include "EditNumber.h"
#include "ComboItems.h"
#include "FileChoice.h"
#include "ScreenColorPicker.h"

#include "LumTVWnd.h"
#include "TextHelpers.h"
#include "WndMsgBoxUI.h"

#include "win32/FileSys.h"
#include "win32/Time.h"

#include <algorithm>
#include <cwctype>
#include <vector>

using namespace DuiLib;

namespace {

const wchar_t* const kCaption = L"星澜助手";
const wchar_t* const kDefaultFace = L"微软雅黑";
const wchar_t* const kStart = L"开始";
const wchar_t* const kPause = L"暂停";
// Red, green and blue are equal (0x37, that is 55, each), so this is the same dark grey in RGB and
// in BGR order.
constexpr COLORREF kColorDialogStart = 0x373737;

const wchar_t* const kOptCountUp = L"ID_Timer_Option_Positive_CountdownUI";
const wchar_t* const kEditHour = L"ID_Timer_Edit_Font_HourUI";
const wchar_t* const kEditMinute = L"ID_Timer_Edit_Font_MinuteUI";
const wchar_t* const kEditSecond = L"ID_Timer_Edit_Font_SecondUI";
const wchar_t* const kBtnSetTime = L"ID_Timer_Button_Timing_ResetUI";
const wchar_t* const kBtnStart = L"ID_Timer_Button_Timing_BeginUI";
const wchar_t* const kBtnClockTime = L"ID_TIMER_BTN_CTRRENT_TIMER";
const wchar_t* const kComboFont = L"ID_Timer_Combo_Select_Font_TypeUI";
const wchar_t* const kComboSize = L"ID_Timer_Combo_Select_Font_SizeUI";
const wchar_t* const kBtnColor = L"ID_Timer_Button_Font_ColorUI";
const wchar_t* const kEditOpacity = L"ID_Timer_Edit_Font_OpacityUI";
const wchar_t* const kOptShowHour = L"ID_Timer_Option_SHOW_HOUR";
const wchar_t* const kOptBold = L"ID_Timer_Option_Writing_BoldUI";
const wchar_t* const kOptItalic = L"ID_Timer_Option_Writing_ItalicUI";
const wchar_t* const kOptUnderline = L"ID_Timer_Option_UnderlineUI";
const wchar_t* const kOptBackImage = L"ID_Timer_Option_Select_Back_ImageUI";
const wchar_t* const kEditBackPath = L"ID_Timer_RichEdit_Back_Image_PathUI";
const wchar_t* const kBtnBrowse = L"ID_Timer_Button_Back_Image_BrowseUI";
const wchar_t* const kOptOutline = L"ID_Timer_Option_Use_OutlineUI";
const wchar_t* const kBtnOutlineColor = L"ID_Timer_Button_Outline_ColorUI";
const wchar_t* const kEditOutlineSize = L"ID_Timer_Edit_Text_Outline_SizeUI";
const wchar_t* const kEditOutlineOpacity = L"ID_Timer_Edit_Text_Outline_OpacityUI";
const wchar_t* const kBtnOK = L"ID_Lum_Button_OK_UI";
const wchar_t* const kBtnCancel = L"ID_Lum_Button_Cancel_UI";
const wchar_t* const kBtnClose = L"ID_SELECT_BTN_CLOSE";

// The size combo: the even sizes 20 to 100; a size not among them shows entry 20 (60).
constexpr int kFirstSize = 20, kLastSize = 100, kFallbackSizeEntry = 20;

// A control the skin lacks, or declares as another class, comes back null because the cast is
// checked. Code that uses the result has to test it first.
template <class T>
T* Find(CPaintManagerUI& manager, const wchar_t* name)
{
    return dynamic_cast<T*>(manager.FindControl(name));
}

// Notifications raised while the controls are filled carry no mouse position yet.
bool BeforeAnyMouse(const TNotifyUI& msg)
{
    return msg.ptMouse.x == -1 && msg.ptMouse.y == -1;
}

// A missing control reads as empty text, which the change handlers treat as nothing to send.
std::wstring TextOf(CControlUI* control)
{
    return control ? std::wstring(control->GetText().GetData()) : std::wstring();
}

// A missing control and a text without leading digits both give 0. No range is applied here; where
// one matters, ReadEditNumber is used instead.
int NumberOf(CControlUI* control)
{
    return LeadingIntOr0(WideToUtf8(TextOf(control)));
}

bool IsOn(COptionUI* option)
{
    return option && option->IsSelected();
}

void ShowNumber(CControlUI* control, int value)
{
    if (control) control->SetText(std::to_wstring(value).c_str());
}

} // namespace

// In edit mode the working name is filled from the start, so HasSource is true at once. In add
// mode it stays empty until ApplyTimer makes a source. Both names begin equal, but only the
// working one changes later.
CWndSelectTimer::CWndSelectTimer(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd, CDuiString sourceName)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd), m_strSourceName(sourceName),
      m_bEdit(!sourceName.IsEmpty()), m_strWorkingName(sourceName)
{
    // The add-mode values, which also stand when an edited source cannot be read.
    m_opened.bCountUp = true;
    m_opened.nOutlineSize = 2;
}

CWndSelectTimer::~CWndSelectTimer() = default;

// The handlers recognise most senders by comparing them with the pointers found here, so a control
// that is not looked up gets no reaction in OnSelectChange, OnItemSelect, OnTextChange or
// OnKillFocusNotify.
void CWndSelectTimer::InitWindow()
{
    m_pOptCountUp = Find<COptionUI>(m_PaintManager, kOptCountUp);
    m_pEditHour = Find<CRichEditUI>(m_PaintManager, kEditHour);
    m_pEditMinute = Find<CRichEditUI>(m_PaintManager, kEditMinute);
    m_pEditSecond = Find<CRichEditUI>(m_PaintManager, kEditSecond);
    m_pBtnSetTime = Find<CButtonUI>(m_PaintManager, kBtnSetTime);
    m_pBtnStart = Find<CButtonUI>(m_PaintManager, kBtnStart);
    m_pBtnClockTime = Find<CButtonUI>(m_PaintManager, kBtnClockTime);
    m_pComboFont = Find<CComboUI>(m_PaintManager, kComboFont);
    m_pComboSize = Find<CComboUI>(m_PaintManager, kComboSize);
    m_pBtnColor = Find<CButtonUI>(m_PaintManager, kBtnColor);
    m_pEditOpacity = Find<CRichEditUI>(m_PaintManager, kEditOpacity);
    m_pOptShowHour = Find<COptionUI>(m_PaintManager, kOptShowHour);
    m_pOptBold = Find<COptionUI>(m_PaintManager, kOptBold);
    m_pOptItalic = Find<COptionUI>(m_PaintManager, kOptItalic);
    m_pOptUnderline = Find<COptionUI>(m_PaintManager, kOptUnderline);
    m_pOptBackImage = Find<COptionUI>(m_PaintManager, kOptBackImage);
    m_pEditBackPath = Find<CRichEditUI>(m_PaintManager, kEditBackPath);
    m_pBtnBrowse = Find<CButtonUI>(m_PaintManager, kBtnBrowse);
    m_pOptOutline = Find<COptionUI>(m_PaintManager, kOptOutline);
    m_pBtnOutlineColor = Find<CButtonUI>(m_PaintManager, kBtnOutlineColor);
    m_pEditOutlineSize = Find<CRichEditUI>(m_PaintManager, kEditOutlineSize);
    m_pEditOutlineOpacity = Find<CRichEditUI>(m_PaintManager, kEditOutlineOpacity);
}

// In edit mode the source's record becomes the values read at open; a source the
// engine cannot read leaves the controls as the skin has them.
void CWndSelectTimer::OnPrepar()
{
    m_bInited = true;
    m_pObsCore = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    if (!m_pObsCore) return;
    if (m_bEdit) {
        // The engine fills both strings through pointers in the record, so the record must carry
        // buffers of kObsTextChars before the call.
        std::vector<wchar_t> face(kObsTextChars, 0), path(kObsTextChars, 0);
        stTimerInfo record;
        record.pFontFace = face.data();
        record.pBackImage = path.data();
        if (m_pObsCore->GetTimerSource(m_strSourceName, &record) < 0) return;
        // Forces an end into both buffers, so that the string copies below stop inside them even
        // if a text took up the whole buffer.
        face.back() = path.back() = 0;
        m_opened = record;
        // The buffers die with this block, and a pointer kept in m_opened would dangle. The texts
        // live on in the two strings, which OnCancel joins to a copy of the record.
        m_opened.pFontFace = m_opened.pBackImage = nullptr;
        m_strOpenedFace = face.data();
        m_strOpenedBackPath = path.data();
        // Tells CancelStepFor whether m_opened holds the source's own values or still the
        // constructor's defaults.
        m_bOpenedRead = true;
    }
    // These three take their selections and values from m_opened and its strings, so they have to
    // follow the read above.
    FillSizes();
    FillFonts();
    ShowValues();
    // A timer already running at open must show "暂停", because ToggleRunning decides by the
    // button's text what the next press does.
    if (m_pObsCore->IsTimerRunning(m_strWorkingName) && m_pBtnStart) m_pBtnStart->SetText(kPause);
}

// Entry n holds the size 20 + 2n: size 48 selects entry 14 and size 100 entry 40. An odd size such
// as 41 matches no entry, so the fallback stays selected.
void CWndSelectTimer::FillSizes()
{
    if (!m_pComboSize) return;
    int selected = kFallbackSizeEntry;
    for (int size = kFirstSize, entry = 0; size <= kLastSize; size += 2, ++entry) {
        AddListLabelItem(m_pComboSize, std::to_wstring(size).c_str());
        if (size == m_opened.nFontSize) selected = entry;
    }
    m_pComboSize->SelectItem(selected);
}

// The engine's faces with the one read selected (see AddFaceItems).
void CWndSelectTimer::FillFonts()
{
    if (!m_pComboFont) return;
    m_pComboFont->SelectItem(AddFaceItems(m_pComboFont, m_pObsCore, m_strOpenedFace.empty() ? kDefaultFace : m_strOpenedFace));
}

// Splits the milliseconds into three fields: 3723000 gives 1 hour, the remaining 123000 give 2
// minutes, and the remaining 3000 give 3 seconds. Anything below a full second is dropped.
void CWndSelectTimer::ShowValues()
{
    const stTimerInfo& v = m_opened;
    if (m_pOptCountUp) m_pOptCountUp->Selected(v.bCountUp, false);
    ShowNumber(m_pEditHour, v.nTimeMs / 3600000);
    ShowNumber(m_pEditMinute, v.nTimeMs % 3600000 / 60000);
    ShowNumber(m_pEditSecond, v.nTimeMs % 60000 / 1000);
    if (m_pBtnColor) m_pBtnColor->SetBkColor(v.dwColor);
    ShowNumber(m_pEditOpacity, v.nOpacity);
    if (m_pOptShowHour) m_pOptShowHour->Selected(v.bShowHour, false);
    if (m_pOptBold) m_pOptBold->Selected(v.bBold, false);
    if (m_pOptItalic) m_pOptItalic->Selected(v.bItalic, false);
    if (m_pOptUnderline) m_pOptUnderline->Selected(v.bUnderline, false);
    if (m_pOptBackImage) m_pOptBackImage->Selected(v.bUseBackImage, false);
    if (m_pEditBackPath) m_pEditBackPath->SetText(m_strOpenedBackPath.c_str());
    if (m_pOptOutline) m_pOptOutline->Selected(v.bUseOutline, false);
    if (m_pBtnOutlineColor) m_pBtnOutlineColor->SetBkColor(v.dwOutlineColor);
    ShowNumber(m_pEditOutlineSize, v.nOutlineSize);
    ShowNumber(m_pEditOutlineOpacity, v.nOutlineOpacity);
    // Set directly, because OnSelectChange ignores notifications raised before there is a mouse
    // position and would leave the dependent controls as the skin has them.
    EnableOutline(v.bUseOutline);
    EnableBackImage(v.bUseBackImage);
}

// The path text stays when the controls are disabled, so switching the picture off and on again
// brings back the same path.
void CWndSelectTimer::EnableBackImage(bool on)
{
    if (m_pEditBackPath) m_pEditBackPath->SetEnabled(on);
    if (m_pBtnBrowse) m_pBtnBrowse->SetEnabled(on);
}

// The colour and both numbers keep their values while disabled, and ReadControls still puts them
// into the record.
void CWndSelectTimer::EnableOutline(bool on)
{
    if (m_pBtnOutlineColor) m_pBtnOutlineColor->SetEnabled(on);
    if (m_pEditOutlineSize) m_pEditOutlineSize->SetEnabled(on);
    if (m_pEditOutlineOpacity) m_pEditOutlineOpacity->SetEnabled(on);
}

// Dispatches by control name. OK closes with result 1 and only when ApplyTimer succeeds, so a
// timer that could not be made leaves the dialog open.
void CWndSelectTimer::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == kBtnStart) {
        ToggleRunning();
    } else if (name == kBtnSetTime) {
        SetTimeFromEdits();
    } else if (name == kBtnClockTime) {
        SetTimeFromClock();
    } else if (name == kBtnColor) {
        ChooseColor(m_pBtnColor, false);
    } else if (name == kBtnOutlineColor) {
        ChooseColor(m_pBtnOutlineColor, true);
    } else if (name == kBtnBrowse) {
        BrowseBackImage();
    } else if (name == kBtnOK) {
        // A source that exists took every change when it was made.
        if (ApplyTimer(HasSource())) Close(1);
    } else if (name == kBtnCancel || name == kBtnClose) {
        OnCancel();
    }
}

// The button's text tells the state: "开始" while stopped, "暂停" while running.
void CWndSelectTimer::ToggleRunning()
{
    // In add mode the first press has to build the source, since ApplyTimer sets the working name
    // that StartTimer is then given. Later presses only switch between start and pause. No flag is
    // kept beside the button's text, so kStart must match the text the skin gives the button.
    if (!m_pObsCore || !m_pBtnStart) return;
    if (!HasSource()) {
        ApplyTimer(false);
        m_pObsCore->StartTimer(m_strWorkingName);
        m_pBtnStart->SetText(kPause);
    } else if (m_pBtnStart->GetText() == kStart) {
        m_pObsCore->StartTimer(m_strWorkingName);
        m_pBtnStart->SetText(kPause);
    } else {
        m_pObsCore->PauseTimer(m_strWorkingName);
        m_pBtnStart->SetText(kStart);
    }
}

void CWndSelectTimer::SetTimeFromEdits()
{
    if (!m_pObsCore) return;
    // Hours 1, minutes 2 and seconds 3 give 120000 + 3600000 + 3000 = 3723000 ms, the reverse of
    // the split in ShowValues.
    int time = NumberOf(m_pEditMinute) * 60000 + NumberOf(m_pEditHour) * 3600000 + NumberOf(m_pEditSecond) * 1000;
    // The source has to exist before a time can be set on it. ReadControls puts time 0 into the
    // record of a new source, so the time follows in a call of its own; for an existing source
    // ApplyTimer returns at once.
    ApplyTimer(HasSource());
    m_pObsCore->SetTimerTime(m_strWorkingName, time);
}

// The computer's clock as the timer's time, hours shown.
void CWndSelectTimer::SetTimeFromClock()
{
    // At 14:05:09 the sum is 50400 + 300 + 9 = 50709 seconds, sent as 50709000 ms. The latest time
    // of day, 23:59:59, gives 86399000, well within an int.
    if (!m_pObsCore) return;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    ShowNumber(m_pEditHour, now.wHour);
    ShowNumber(m_pEditMinute, now.wMinute);
    ShowNumber(m_pEditSecond, now.wSecond);
    if (m_pOptShowHour) m_pOptShowHour->Selected(true);
    // Comes after the fields and the hours option are set, because a new source is built from the
    // state of the controls. For an existing source ApplyTimer sends nothing; the hours option has
    // its setter in OnSelectChange.
    ApplyTimer(HasSource());
    m_pObsCore->SetTimerTime(m_strWorkingName, (now.wHour * 3600 + now.wMinute * 60 + now.wSecond) * 1000);
}

// Serves both colour buttons; outline picks the setter. The button's background is also where the
// colour is kept: ReadControls reads it back, so a colour picked before there is a source still
// reaches the new one. When the chooser returns false, button and engine stay as they were.
void CWndSelectTimer::ChooseColor(CButtonUI* button, bool outline)
{
    DWORD argb = 0;
    if (!button || !ChooseColorArgb(m_hWnd, kColorDialogStart, &argb)) return;
    button->SetBkColor(argb);
    if (!HasSource() || !m_pObsCore) return;
    if (outline)
        m_pObsCore->SetTimerOutlineColor(m_strWorkingName, argb);
    else
        m_pObsCore->SetTimerColor(m_strWorkingName, argb);
    Refresh();
}

// The comparison ignores case by raising a copy to capitals: "logo.Jpg" becomes "JPG" and passes,
// "logo.gif" is refused, and "logo" passes for want of a dot.
bool CWndSelectTimer::HasPictureExtension(const std::wstring& path)
{
    size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return true;
    std::wstring ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](wchar_t c) { return (wchar_t)std::towupper(c); });
    return ext == L"PNG" || ext == L"BMP" || ext == L"JPG" || ext == L"JPEG";
}

void CWndSelectTimer::BrowseBackImage()
{
    wchar_t file[MAX_PATH] = {};
    std::wstring current = m_pEditBackPath ? m_pEditBackPath->GetText().GetData() : L"";
    if (!ChooseOneFile(m_hWnd,
                       L"图片文件 (*.png; *.bmp; *.jpg; *.jpeg)\0*.png; *.bmp; *.jpg; *.jpeg\0 所有文件(*.*)\0*.*\0",
                       OFN_FILEMUSTEXIST, file, MAX_PATH, current))
        return;
    // The filter's second entry offers files of every kind, so the choice has to be checked again
    // here.
    if (!HasPictureExtension(file)) {
        ShowMsgBox(m_hWnd, L"选择的不是图片文件，请选择正确文件！", kCaption, 0, WS_EX_APPWINDOW);
        return;
    }
    if (PathFileExistsW(file) && m_pEditBackPath) m_pEditBackPath->SetText(file);
    if (!HasSource() || !m_pObsCore) return;
    // Sends the text of the edit and not the chosen name, so engine and dialog agree even when the
    // file was not found and the edit kept its old path.
    m_pObsCore->SetTimerBackImage(m_strWorkingName, TextOf(m_pEditBackPath).c_str());
    Refresh();
}

void CWndSelectTimer::Refresh()
{
    if (m_pObsCore) m_pObsCore->RefreshTimerSource(m_strWorkingName);
}

// Options: with a source each goes to the engine; the two that switch a part on or
// off enable its controls in any case.
void CWndSelectTimer::OnSelectChange(TNotifyUI& msg)
{
    // Without this, filling the controls could send the engine the very values just read from it.
    if (BeforeAnyMouse(msg)) return;
    CControlUI* sender = msg.pSender;
    bool on = IsOn(dynamic_cast<COptionUI*>(sender));
    if (sender == m_pOptBackImage) EnableBackImage(on);
    if (sender == m_pOptOutline) EnableOutline(on);
    if (!HasSource() || !m_pObsCore) return;
    // Points into m_strWorkingName, so that string must not change before the setters below have
    // run.
    const wchar_t* name = m_strWorkingName;
    if (sender == m_pOptCountUp) m_pObsCore->SetTimerCountdown(name, on);
    else if (sender == m_pOptShowHour) m_pObsCore->SetTimerShowHour(name, on);
    else if (sender == m_pOptBold) m_pObsCore->SetTimerBold(name, on);
    else if (sender == m_pOptItalic) m_pObsCore->SetTimerItalic(name, on);
    else if (sender == m_pOptUnderline) m_pObsCore->SetTimerUnderline(name, on);
    else if (sender == m_pOptBackImage) m_pObsCore->SetTimerUseBackImage(name, on);
    else if (sender == m_pOptOutline) m_pObsCore->SetTimerUseOutline(name, on);
}

// A selection made while the combos are filled comes with no previous one.
void CWndSelectTimer::OnItemSelect(TNotifyUI& msg)
{
    if ((int)msg.lParam < 0 || !HasSource() || !m_pObsCore) return;
    std::wstring text = TextOf(msg.pSender);
    if (msg.pSender == m_pComboFont && !text.empty()) {
        m_pObsCore->SetTimerFont(m_strWorkingName, text.c_str());
    } else if (msg.pSender == m_pComboSize) {
        // A size text without leading digits reads as 0 and is not sent.
        int size = NumberOf(m_pComboSize);
        if (size > 0) m_pObsCore->SetTimerFontSize(m_strWorkingName, size);
    } else {
        // Reached for another combo or an empty font name; nothing was sent, so no refresh is due.
        return;
    }
    if (!text.empty()) Refresh();
}

// An empty field, as when a number is being retyped, is skipped and not sent as 0;
// OnKillFocusNotify puts the default in later. A typed opacity of 250 goes to the engine as 100,
// while the field shows 250 until the focus leaves it.
void CWndSelectTimer::OnTextChange(TNotifyUI& msg)
{
    if (BeforeAnyMouse(msg) || !HasSource() || !m_pObsCore) return;
    CControlUI* sender = msg.pSender;
    std::wstring text = TextOf(sender);
    if (text.empty()) return;
    // The time fields are not among these: what is typed there waits for the button that sets the
    // time.
    if (sender == m_pEditOpacity)
        m_pObsCore->SetTimerOpacity(m_strWorkingName, ReadEditNumber(m_pEditOpacity, 0, 100));
    else if (sender == m_pEditOutlineSize)
        m_pObsCore->SetTimerOutlineSize(m_strWorkingName, ReadEditNumber(m_pEditOutlineSize, 0, 50));
    else if (sender == m_pEditOutlineOpacity)
        m_pObsCore->SetTimerOutlineOpacity(m_strWorkingName, ReadEditNumber(m_pEditOutlineOpacity, 0, 100));
    else
        return;
    Refresh();
}

// The edit left gets its number back within its range (its default when empty).
void CWndSelectTimer::OnKillFocusNotify(TNotifyUI& msg)
{
    struct stLimit { CRichEditUI* edit; int low, high, empty; };
    // Each row gives an edit's lowest and highest number and the one that replaces an empty text:
    // an emptied opacity becomes 100, an emptied outline size 0.
    const stLimit limits[] = {
        {m_pEditOpacity, 0, 100, 100}, {m_pEditHour, 0, 59, 0}, {m_pEditMinute, 0, 59, 0},
        {m_pEditSecond, 0, 59, 0}, {m_pEditOutlineSize, 0, 50, 0}, {m_pEditOutlineOpacity, 0, 100, 100},
    };
    for (const stLimit& limit : limits) {
        if (!limit.edit || msg.pSender != limit.edit) continue;
        int value = ReadEditNumber(limit.edit, limit.low, limit.high, limit.empty);
        ShowNumber(limit.edit, value);
        // Without a source the corrected text is all that is needed: ReadControls takes it up
        // later through NumberOf, which applies no range of its own.
        if (!HasSource() || !m_pObsCore) return;
        // The hour, minute and second edits match none of these three, so leaving them corrects
        // their text and sends nothing.
        if (limit.edit == m_pEditOpacity) m_pObsCore->SetTimerOpacity(m_strWorkingName, value);
        if (limit.edit == m_pEditOutlineSize) m_pObsCore->SetTimerOutlineSize(m_strWorkingName, value);
        if (limit.edit == m_pEditOutlineOpacity) m_pObsCore->SetTimerOutlineOpacity(m_strWorkingName, value);
        return;
    }
}

// The record keeps only pointers to face and path, so the caller must hold both buffers for as
// long as it uses the record. Resetting the record has to come first, or it would wipe the
// pointers.
void CWndSelectTimer::ReadControls(stTimerInfo* record, wchar_t* face, wchar_t* path)
{
    *record = stTimerInfo();
    record->pFontFace = face;
    record->pBackImage = path;
    ObsCopyText(face, kObsTextChars, TextOf(m_pComboFont).c_str());
    ObsCopyText(path, kObsTextChars, TextOf(m_pEditBackPath).c_str());
    record->bCountUp = IsOn(m_pOptCountUp);
    record->nTimeMs = 0;
    record->nFontSize = NumberOf(m_pComboSize);
    // Without a colour button the colour is 0xFFFFFFFF, opaque white in ARGB.
    record->dwColor = m_pBtnColor ? m_pBtnColor->GetBkColor() : 0xFFFFFFFF;
    record->nOpacity = NumberOf(m_pEditOpacity);
    record->bShowHour = IsOn(m_pOptShowHour);
    record->bBold = IsOn(m_pOptBold);
    record->bItalic = IsOn(m_pOptItalic);
    record->bUnderline = IsOn(m_pOptUnderline);
    record->bUseBackImage = IsOn(m_pOptBackImage);
    record->bUseOutline = IsOn(m_pOptOutline);
    record->nOutlineSize = NumberOf(m_pEditOutlineSize);
    record->dwOutlineColor = m_pBtnOutlineColor ? m_pBtnOutlineColor->GetBkColor() : 0xFFFFFFFF;
    record->nOutlineOpacity = NumberOf(m_pEditOutlineOpacity);
}

// For an existing source there is nothing to do, as its changes went out one by one. For a new one
// the text buffers live only as long as this call, so the record serves AddTimerSource and is not
// kept.
bool CWndSelectTimer::ApplyTimer(bool sourceExists)
{
    if (sourceExists) return true;
    if (!m_pObsCore) return false;
    std::vector<wchar_t> face(kObsTextChars, 0), path(kObsTextChars, 0);
    stTimerInfo record;
    ReadControls(&record, face.data(), path.data());
    const wchar_t* added = m_pObsCore->AddTimerSource(&record);
    // A null answer becomes an empty name, which keeps HasSource false. The copy is made before
    // the main window is called, so nothing here depends on how long the engine's pointer stays
    // valid.
    std::wstring name = added ? added : L"";
    m_strWorkingName = name.c_str();
    // A timer the engine did not make gets no row; the next apply tries again.
    return !name.empty() && m_pMain && m_pMain->AddSource(name.c_str(), false, true, 0, 0);
}

// CancelStepFor chooses from three facts: edit mode, a successful read at open, and an existing
// source. The dialog closes with result 2 whichever step is taken, where OK gives 1.
void CWndSelectTimer::OnCancel()
{
    ECancelStep step = CancelStepFor(m_bEdit, m_bOpenedRead, HasSource());
    if (step == ECancelStep::RestoreOpened && m_pObsCore) {
        // A copy gets the string pointers, so m_opened stays without them. The strings are members
        // and outlast the call.
        stTimerInfo record = m_opened;
        record.pFontFace = m_strOpenedFace.data();
        record.pBackImage = m_strOpenedBackPath.data();
        m_pObsCore->UpdateTimerSource(m_strWorkingName, &record);
    } else if (step == ECancelStep::DeleteMade && m_pMain) {
        m_pMain->DeleteSourceByName(m_strWorkingName);
    }
    Close(2);
}

// Alt+F4 is Cancel; every other system key is taken and does nothing.
LRESULT CWndSelectTimer::ResponseDefaultSysKeyEvent(WPARAM wParam)
{
    if (wParam != VK_F4) return FALSE;
    OnCancel();
    return TRUE;
}

LRESULT CWndSelectTimer::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Taken before the base class sees it, so that Alt+F4 goes through OnCancel and its undoing
    // and not through the system's default close.
    if (uMsg == WM_SYSKEYDOWN) return ResponseDefaultSysKeyEvent(wParam);
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}
