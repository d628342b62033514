/*
 * Lets the host choose a picture, by file or by http(s) address, with its opacity and colour key,
 * and applies it to an image source. OK, browsing and live control changes meet in ApplyImage,
 * which reads the controls anew, checks the picture and then adds or updates the source. An empty
 * m_strWorkingName means add; once an add has succeeded, later applies update that source. The
 * values OnPrepar reads are kept apart from the controls, so OnCancel can write them back.
 * InitWindow has to find the controls before OnPrepar fills them.
 */
#include "WndSelectImg.h"
#include "EditCancel.h"
#include "FileChoice.h"

#include "FileHelpers.h"
#include "LumTVWnd.h"
#include "TextHelpers.h"
#include "ThirdCommon.h"
#include "WndMsgBoxUI.h"

#include "win32/CommonDialogs.h"
#include "win32/FileSys.h"

#include <algorithm>
#include <cwctype>

using namespace DuiLib;

namespace {

const wchar_t* const kCaption = L"星澜助手";

const wchar_t* const kEditPath = L"ID_Lum_Edit_Image_Path_NameUI";
const wchar_t* const kBtnOpen = L"ID_Lum_Button_Select_ImageUI";
const wchar_t* const kSliderClarity = L"ID_Lum_Slider_ClarityUI";
const wchar_t* const kOptKeyOn = L"ID_OPT_COLOR_IS_USER";
const wchar_t* const kBtnColorDis = L"ID_BTN_SELECT_COLOR_DIS";
const wchar_t* const kBtnStraw = L"ID_BTN_OPEN_STRAW";
const wchar_t* const kBtnColorPanel = L"ID_BTN_OPEN_COLOR_PANEL";
const wchar_t* const kEditSimilarity = L"ID_EDIT_COLOR_MIXEDNESS";
const wchar_t* const kEditSmoothness = L"ID_EDIT_COLOR_SEMBLANCE";
const wchar_t* const kBtnOK = L"ID_Lum_Button_OK_UI";
const wchar_t* const kBtnCancel = L"ID_Lum_Button_Cancel_UI";
const wchar_t* const kBtnClose = L"ID_SELECT_BTN_CLOSE";

template <class T>
T* Find(CPaintManagerUI& manager, const wchar_t* name)
{
    // Gives null when the skin has no such control or has one of another type, which is why the
    // pointers found here are tested before use.
    return dynamic_cast<T*>(manager.FindControl(name));
}

// Notifications raised while the controls are filled carry no mouse position yet.
bool BeforeAnyMouse(const TNotifyUI& msg)
{
    return msg.ptMouse.x == -1 && msg.ptMouse.y == -1;
}

int LeadingNumberOf(const CDuiString& text)
{
    return LeadingIntOr0(WideToUtf8(text.GetData()));
}

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix)
{
    size_t length = wcslen(prefix);
    if (text.size() < length) return false;
    for (size_t i = 0; i < length; ++i)
        if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
    return true;
}

// Only the schemes a picture may come from over the network; anything else must
// be a file.
bool IsPictureUrl(const std::wstring& path)
{
    for (const wchar_t* scheme : {L"http://", L"https://"})
        if (StartsWithNoCase(path, scheme) && path.size() > wcslen(scheme)) return true;
    return false;
}

} // namespace

// An empty source name selects add mode and leaves m_strWorkingName empty too, which is what makes
// the first successful ApplyImage create the source.
CWndSelectImg::CWndSelectImg(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd, CDuiString sourceName)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd), m_strSourceName(sourceName),
      m_bEdit(!sourceName.IsEmpty()), m_strWorkingName(sourceName)
{
}

CWndSelectImg::~CWndSelectImg() = default;

void CWndSelectImg::InitWindow()
{
    m_pEditPath = Find<CRichEditUI>(m_PaintManager, kEditPath);
    m_pBtnOpen = Find<CButtonUI>(m_PaintManager, kBtnOpen);
    m_pSliderClarity = Find<CSliderUI>(m_PaintManager, kSliderClarity);
    m_pOptKeyOn = Find<COptionUI>(m_PaintManager, kOptKeyOn);
    m_pBtnColorDis = Find<CButtonUI>(m_PaintManager, kBtnColorDis);
    m_pBtnStraw = Find<CButtonUI>(m_PaintManager, kBtnStraw);
    m_pBtnColorPanel = Find<CButtonUI>(m_PaintManager, kBtnColorPanel);
    m_pEditSimilarity = Find<CRichEditUI>(m_PaintManager, kEditSimilarity);
    m_pEditSmoothness = Find<CRichEditUI>(m_PaintManager, kEditSmoothness);
}

// In edit mode the source's values become the working ones, and so the ones Cancel
// restores; a source the engine does not know keeps the defaults.
void CWndSelectImg::OnPrepar()
{
    m_bInited = true;
    m_pObsCore = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    // Without an engine the controls stay unfilled, and ApplyImage later returns false at its own
    // test.
    if (!m_pObsCore) return;
    if (m_bEdit) {
        wchar_t path[kObsTextChars] = {};
        int opacity = 100, similarity = 20, smoothness = 20;
        bool keyOn = false;
        uint32_t keyColor = 0xFF000000;
        // The answer lands in locals first, so a failed read cannot disturb the members' defaults.
        // m_bOpenedRead is set only on success and tells OnCancel whether there is anything to
        // restore.
        if (m_pObsCore->GetImageSource(m_strSourceName, path, &opacity, &keyOn, &keyColor, &similarity, &smoothness) > 0) {
            path[kObsTextChars - 1] = 0;
            m_strPath = path;
            m_nOpacity = opacity;
            m_bKeyOn = keyOn;
            m_keyColor = keyColor;
            m_nSimilarity = similarity;
            m_nSmoothness = smoothness;
            m_bOpenedRead = true;
        }
    }
    if (m_pEditPath) m_pEditPath->SetText(m_strPath);
    // The slider shows transparency while the engine takes opacity: opacity 70 puts the slider at
    // 30, and ApplyImage turns 30 back into 70.
    if (m_pSliderClarity) m_pSliderClarity->SetValue(100 - m_nOpacity);
    if (m_pOptKeyOn) m_pOptKeyOn->Selected(m_bKeyOn, false);
    // Shown without applying: the two number edits are filled only after this, so an apply here
    // would send whatever they held before.
    ShowKeyColor(m_keyColor, false);
    if (m_pEditSimilarity) m_pEditSimilarity->SetText(std::to_wstring(m_nSimilarity).c_str());
    if (m_pEditSmoothness) m_pEditSmoothness->SetText(std::to_wstring(m_nSmoothness).c_str());
}

void CWndSelectImg::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == kBtnOK) {
        // After a refusal the dialog stays open, so the host can choose another picture.
        if (ApplyImage(true)) Close(1);
    } else if (name == kBtnCancel || name == kBtnClose) {
        OnCancel();
    } else if (name == kBtnOpen) {
        BrowseImage();
    } else if (name == kBtnColorPanel || name == kBtnColorDis) {
        ChooseKeyColor();
    } else if (name == kBtnStraw) {
        StartEyedropper();
    }
}

void CWndSelectImg::OnValueChange(TNotifyUI& msg)
{
    // Live changes apply without messages, so dragging the slider before a picture is chosen is
    // refused silently instead of raising a box at each step.
    if (BeforeAnyMouse(msg) || msg.pSender != m_pSliderClarity || !m_pObsCore) return;
    ApplyImage(false);
}

void CWndSelectImg::OnSelectChange(TNotifyUI& msg)
{
    if (BeforeAnyMouse(msg) || msg.pSender != m_pOptKeyOn) return;
    ApplyImage(false);
}

void CWndSelectImg::OnTextChange(TNotifyUI& msg)
{
    // Only the two number edits apply while being typed in; a typed path waits for OK or for a
    // change in another control.
    if (BeforeAnyMouse(msg) || !IsDigitEdit(msg.pSender)) return;
    ApplyImage(false);
}

void CWndSelectImg::OnSetFocusNotify(TNotifyUI& msg)
{
    // With the old number selected, the first digit typed replaces it, and CheckEditDigit leaves
    // the selected part out of its sum.
    if (IsDigitEdit(msg.pSender)) static_cast<CRichEditUI*>(msg.pSender)->SetSelAll();
}

bool CWndSelectImg::IsDigitEdit(CControlUI* control) const
{
    // The null test matters when the skin lacks an edit: no focused control would then compare
    // equal to the missing edit, and AcceptChar would use a null pointer.
    return control && (control == m_pEditSimilarity || control == m_pEditSmoothness);
}

// Typed characters meet the digit filter before the edits see them; the pick's
// press and release come here before the controls see them.
LRESULT CWndSelectImg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_CHAR && IsDigitEdit(m_PaintManager.GetFocus()) && !AcceptChar((wchar_t)wParam)) return 0;
    if (uMsg == WM_LBUTTONDOWN) {
        DWORD color = 0;
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The picked colour goes into the swatch and is applied at once; the press still goes on
        // to the base class below.
        if (m_eyedropper.OnLButtonDown(&m_PaintManager, at, &color)) ShowKeyColor(color, true);
    } else if (uMsg == WM_LBUTTONUP) {
        // The base class handles the release before the eyedropper is told of it, and its result
        // is kept to be returned afterwards.
        LRESULT result = CWndBase::HandleMessage(uMsg, wParam, lParam);
        m_eyedropper.OnLButtonUp(&m_PaintManager);
        return result;
    } else if (uMsg == WM_SETCURSOR && m_eyedropper.OnSetCursor()) {
        // TRUE ends the cursor handling here, so the base class cannot put another cursor in place
        // of the eyedropper's.
        return TRUE;
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

// Only digits, and only while the number stays below 1000.
bool CWndSelectImg::AcceptChar(wchar_t c)
{
    if (c < L'0' || c > L'9') return false;
    // The cast relies on HandleMessage calling this only after IsDigitEdit has accepted the
    // focused control.
    auto* edit = static_cast<CRichEditUI*>(m_PaintManager.GetFocus());
    long start = 0, end = 0;
    edit->GetSel(start, end);
    return CheckEditDigit(edit->GetText().GetData(), start, end, c);
}

// Judges the text as it would stand after the keystroke. With "123", typing 9 over the selected 2
// gives 193 and passes, while typing 4 at the end gives 1234 and is refused. The value counts, not
// the length, so "0099" may still take a 9.
bool CWndSelectImg::CheckEditDigit(const std::wstring& text, long selStart, long selEnd, wchar_t digit)
{
    size_t length = text.size();
    // A selection may run backwards or past the text; ordering and clamping both ends keeps substr
    // from throwing.
    size_t start = (size_t)std::clamp<long>(std::min(selStart, selEnd), 0, (long)length);
    size_t end = (size_t)std::clamp<long>(std::max(selStart, selEnd), 0, (long)length);
    std::wstring result = text.substr(0, start) + digit + text.substr(end);
    return LeadingIntOr0(WideToUtf8(result)) < 1000;
}

bool CWndSelectImg::IsUsablePicturePath(const std::wstring& path)
{
    // An address passes on its form alone; nothing is fetched here.
    if (IsPictureUrl(path)) return true;
    if (path.empty() || !PathFileExistsW(path.c_str())) return false;
    // PathFileExistsW is true for folders as well, so the attributes are needed to keep them out.
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Each refusal says the limit the door holds (the same for the engine).
std::wstring CWndSelectImg::PictureRefusal(EPictureRefusal refusal, int width, int height)
{
    std::wstring size = L"（" + std::to_wstring(width) + L"x" + std::to_wstring(height) + L"）";
    switch (refusal) {
    case EPictureRefusal::None:
        return L"";
    case EPictureRefusal::SideTooLong:
        return L"图片尺寸过大" + size + L"，请选择宽和高都不超过" + std::to_wstring(kMostPictureSide) + L"像素的图片";
    case EPictureRefusal::TooManyPixels:
        return L"图片尺寸过大" + size + L"，请选择总像素不超过4096x4096的图片";
    case EPictureRefusal::TooManyFrames:
        return L"图片帧数过多，请选择不超过" + std::to_wstring(kMostFramesPerPicture) + L"帧的图片";
    case EPictureRefusal::TooMuchWork:
        return L"图片解码所需的工作量超出限制，请选择其他图片";
    case EPictureRefusal::NotAPicture:
        break;
    }
    // NotAPicture ends here, as would a refusal value the switch has no case for.
    return L"无法读取该图片，请选择其他图片";
}

// Returns true only when the engine took the values and, for a new source, the main window
// registered it too. OK and browsing ask for messages; live changes do not.
bool CWndSelectImg::ApplyImage(bool showMessage)
{
    std::wstring path = m_pEditPath ? m_pEditPath->GetText().GetData() : L"";
    if (!IsUsablePicturePath(path)) {
        if (showMessage) ShowMsgBox(m_hWnd, L"请选择图片！", kCaption, 0, WS_EX_APPWINDOW);
        return false;
    }
    int width = 0, height = 0;
    // An address has no local file to examine, so it counts as not refused.
    EPictureRefusal refusal =
        IsPictureUrl(path) ? EPictureRefusal::None : CThirdCommon::PictureRefusal(path, &width, &height);
    if (refusal != EPictureRefusal::None) {
        // The engine refuses it: say why rather than leave OK doing nothing.
        if (showMessage)
            ShowMsgBox(m_hWnd, PictureRefusal(refusal, width, height).c_str(), kCaption, 0, WS_EX_APPWINDOW);
        return false;
    }
    if (!m_pObsCore) return false;
    // The clamp holds whatever range the skin gives the slider: a value of 120 would make -20,
    // which becomes 0.
    int opacity = std::clamp(100 - (m_pSliderClarity ? m_pSliderClarity->GetValue() : 0), 0, 100);
    bool keyOn = m_pOptKeyOn && m_pOptKeyOn->IsSelected();
    // The swatch's background is where the current key colour lives; m_keyColor keeps the one from
    // opening for OnCancel.
    uint32_t keyColor = m_pBtnColorDis ? m_pBtnColorDis->GetBkColor() : 0xFF000000;
    int similarity = m_pEditSimilarity ? LeadingNumberOf(m_pEditSimilarity->GetText()) : 0;
    int smoothness = m_pEditSmoothness ? LeadingNumberOf(m_pEditSmoothness->GetText()) : 0;

    // In add mode the first valid change creates the source, even before OK, so that the scene
    // shows it; OnCancel has to account for that.
    if (m_strWorkingName.IsEmpty()) {
        const wchar_t* added =
            m_pObsCore->AddImageSource(path.c_str(), opacity, keyOn, keyColor, similarity, smoothness, 0);
        std::wstring name = added ? added : L"";
        if (name.empty()) return false;   // the next apply tries again
        // Kept before the main window is asked, so even if AddSource fails, the next apply updates
        // this source instead of making a second one, and OnCancel knows one was made.
        m_strWorkingName = name.c_str();
        return m_pMain && m_pMain->AddSource(name.c_str(), false, true, 0, 0);
    }
    return m_pObsCore->UpdateImageSource(m_strWorkingName, path.c_str(), opacity, keyOn, keyColor, similarity,
                                         smoothness) > 0;
}

void CWndSelectImg::OnCancel()
{
    // The step follows from three facts: edit mode, whether the opened values were read, and
    // whether a source has a name. Restoring sends the values from opening, deleting removes the
    // source made by an earlier apply, and any other step just closes.
    ECancelStep step = CancelStepFor(m_bEdit, m_bOpenedRead, !m_strWorkingName.IsEmpty());
    if (step == ECancelStep::RestoreOpened && m_pObsCore) {
        m_pObsCore->UpdateImageSource(m_strWorkingName, m_strPath, m_nOpacity, m_bKeyOn, m_keyColor, m_nSimilarity,
                                      m_nSmoothness);
    } else if (step == ECancelStep::DeleteMade && m_pMain) {
        m_pMain->DeleteSourceByName(m_strWorkingName);
    }
    Close(2);
}

// The same file chosen again (under any spelling of its path) changes nothing.
void CWndSelectImg::BrowseImage()
{
    wchar_t file[MAX_PATH] = {};
    std::wstring current = m_pEditPath ? m_pEditPath->GetText().GetData() : L"";
    // The filter is a label and its patterns, each ended by a null; the literal's own closing null
    // supplies the second one that ends the list.
    if (!ChooseOneFile(m_hWnd, L"图片文件 (png; jpg; bmp; gif; dds)\0 *.png;*.jpg;*.bmp;*.gif;*.dds\0",
                       OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, file, MAX_PATH, current))
        return;
    if (!PathFileExistsW(file)) {
        ShowMsgBox(m_hWnd, L"请选择存在的图片资源", kCaption, 0, WS_EX_APPWINDOW);
        return;
    }
    // Taken before SetText replaces it, since the comparison below needs the old path. The edit
    // shows the new spelling even when the file is the same; only the apply is skipped.
    std::wstring before = m_pEditPath ? m_pEditPath->GetText().GetData() : L"";
    if (m_pEditPath) m_pEditPath->SetText(file);
    if (before != file && !IsSameFile(before, file)) ApplyImage(true);
}

// Always opened on white, whatever the key colour is.
void CWndSelectImg::ChooseKeyColor()
{
    DWORD argb = 0;
    // When no colour is chosen, the swatch and the source stay as they are.
    if (ChooseColorArgb(m_hWnd, 0x00FFFFFF, &argb)) ShowKeyColor(argb, true);
}

// Nothing happens when the screen cannot be read.
void CWndSelectImg::StartEyedropper()
{
    // This only begins the pick; the colour comes later, with the button press handled in
    // HandleMessage.
    m_eyedropper.Start(&m_PaintManager);
}

void CWndSelectImg::ShowKeyColor(uint32_t argb, bool apply)
{
    // The swatch has to be set first, because ApplyImage reads the key colour from it and would
    // otherwise send the previous one.
    if (m_pBtnColorDis) m_pBtnColorDis->SetBkColor(argb);
    if (apply) ApplyImage(false);
}
