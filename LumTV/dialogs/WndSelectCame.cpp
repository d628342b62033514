/*
 * Runs the camera dialog: it fills the controls from the engine's lists, turns user changes into
 * engine calls and can take them back on Cancel. OnPrepar loads devices, formats and sound inputs,
 * in edit mode also the stored values, and sets m_bInited last, because ApplySource refuses to
 * work before that. The handlers lead to ApplySource, which reads the controls through ReadValues
 * and then updates the source or creates it, and to ApplyAudio for the sound. m_strName is the
 * shared switch: while it is empty no source exists, and most handlers change just the dialog.
 * Border packs come from the main window's map, which this dialog points into and does not own.
 */
#include "WndSelectCame.h"
#include "EditCancel.h"

#include "ComboItems.h"
#include "DecorationResources.h"
#include "FileHelpers.h"
#include "JsonText.h"
#include "Log.h"
#include "LumTVWnd.h"
#include "TextHelpers.h"
#include "WndMsgBoxUI.h"
#include "WndSelectShop.h"
#include "ZipExtract.h"
#include "win32/CommonDialogs.h"
#include "win32/Time.h"
#include "win32/Window.h"

#include <algorithm>
#include <cwchar>
#include <fstream>
#include <iterator>

using namespace DuiLib;

// A macro, not a function, so that __FILEW__ and __LINE__ name the place of the logging call.
#define CAMELOG(...) LogAt(__FILEW__, __LINE__)(LOG_SAY, __VA_ARGS__)

namespace {

// A descriptor is a few lines; anything much larger is no descriptor.
const int kMaxInset = 4096;
// Upper bound of the three chroma-key numbers, used both when a digit is typed and when the edits
// are read.
const int kMaxKeyNumber = 1000;
// The three bytes are equal, so the grey is the same in COLORREF's blue-green-red order and in RGB
// order.
const COLORREF kPanelStartColor = 0x373737;

// The text after the first "_" of a pack key ("<id>_<title>").
std::wstring PackTitle(const std::wstring& key)
{
    // Only the first mark splits, so "12_a_b" gives "a_b"; a key without a mark is its own title.
    size_t mark = key.find(L'_');
    return mark == std::wstring::npos ? key : key.substr(mark + 1);
}

std::wstring Number(int value)
{
    return std::to_wstring(value);
}

std::wstring Format(const wchar_t* format, double value)
{
    wchar_t text[64] = {};
    swprintf(text, 64, format, value);
    return text;
}

std::wstring Format(const wchar_t* format, int value)
{
    wchar_t text[64] = {};
    swprintf(text, 64, format, value);
    return text;
}

// The leading digits of the text as a number, stopped past limit so that no run of
// digits overflows.
long LeadingNumber(const std::wstring& text, long limit)
{
    // With limit 1000, "1234" runs 1, 12, 123, 1234 and returns 1001, while "12a" gives 12 and an
    // empty text 0. A result of limit + 1 therefore means "too large", not a value.
    long value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') break;
        value = value * 10 + (c - L'0');
        if (value > limit) return limit + 1;
    }
    return value;
}

// One coordinate at -1 is enough. OnSelectChange and OnTextChange drop such notifications, so that
// options and edits set by code while the dialog opens are not taken for the user's changes.
bool IsNoMouseYet(const TNotifyUI& msg)
{
    return msg.ptMouse.x == -1 || msg.ptMouse.y == -1;
}

// A missing or null key succeeds and leaves inset as the caller set it; 0 and 4096 themselves are
// accepted. The root must be an object or null, as jsoncpp requires for access by name.
bool ReadInset(const Json::Value& root, const char* key, int& inset)
{
    const Json::Value& value = root[key];
    if (value.isNull()) return true;
    if (!value.isInt() || value.asInt() < 0 || value.asInt() > kMaxInset) return false;
    inset = value.asInt();
    return true;
}

} // namespace

bool ReadCameBorderInfo(const std::wstring& packFolder, stCameBorderInfo& info)
{
    Json::Value root;
    if (!ReadPackDescriptor(packFolder + L"border.json", root)) return false;

    // The work is done on a copy, so a bad later inset or picture leaves info untouched. Insets
    // missing from the descriptor keep the values info came in with, so a caller who wants zeros
    // passes a fresh record.
    stCameBorderInfo read = info;
    if (!ReadInset(root, "borderLeft", read.nLeft) || !ReadInset(root, "borderTop", read.nTop) ||
        !ReadInset(root, "borderRight", read.nRight) || !ReadInset(root, "borderBottom", read.nBottom))
        return false;
    // The picture is a file of the pack: a name from outside never leads elsewhere.
    const Json::Value& picture = root["pngFilePath"];
    // Unlike the insets, the picture is required: a missing one is null, no string, and fails
    // here.
    if (!picture.isString()) return false;
    std::string name = picture.asString();
    if (name.empty() || !PackFilePath(packFolder, name, read.strPicture)) return false;
    info = read;
    return true;
}

void CWndSelectCame::stNameList::Allocate()
{
    // One block holds all texts and entries points into it: entry 3 starts at character 3 * 512 =
    // 1536. Resizing chars later, or copying the struct, would leave pointers into the wrong
    // block, so call this again instead.
    chars.assign((size_t)kObsEnumEntries * kObsTextChars, L'\0');
    entries.resize(kObsEnumEntries);
    for (int i = 0; i < kObsEnumEntries; ++i) entries[(size_t)i] = &chars[(size_t)i * kObsTextChars];
}

// Whatever the engine wrote, each entry ends within its buffer.
void CWndSelectCame::stNameList::Terminate()
{
    for (wchar_t* entry : entries) entry[kObsTextChars - 1] = L'\0';
}

// m_bEdit is fixed here because m_strName cannot tell the modes apart later: in add mode it is
// filled as soon as a source is made.
CWndSelectCame::CWndSelectCame(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd,
                               const CDuiString& sourceName)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd), m_strName(sourceName.GetData()),
      m_bEdit(!sourceName.IsEmpty())
{
    // The map is referenced, not copied, so the main window has to outlive the dialog. Without a
    // main window the pointer stays null and the border list stays empty.
    if (m_pMain) {
        m_pBorderMap = &m_pMain->GetCameBorderMap();
        m_strBorderFolder = m_pMain->GetCameBorderFolder();
    }
    UpdateBorderList(false);
}

CWndSelectCame::~CWndSelectCame()
{
    // The thumbnail was registered with the paint manager under its path; the one still shown is
    // released here, earlier ones in ShowBorderThumb.
    if (!m_strThumbPath.empty()) m_PaintManager.RemoveImage(m_strThumbPath.c_str());
}

void CWndSelectCame::InitWindow()
{
    // A control the skin lacks comes back null, which is why uses elsewhere test the pointer. The
    // casts are unchecked, so a name in the skin must belong to a control of the type given here.
    auto find = [this](const wchar_t* name) { return m_PaintManager.FindControl(name); };
    m_pComboDevice = static_cast<CComboUI*>(find(L"ID_Lum_Combo_Select_GameUI"));
    m_pComboFormat = static_cast<CComboUI*>(find(L"ID_Lum_Combo_Select_CAME_SIZE"));
    m_pSliderGamma = static_cast<CSliderUI*>(find(L"ID_CAME_SLIDER_GAMMA"));
    m_pLblGamma = static_cast<CLabelUI*>(find(L"ID_LBE_IMG_GAMMA_VALUE"));
    m_pSliderOpacity = static_cast<CSliderUI*>(find(L"ID_CAME_SLIDER_OPACITY"));
    m_pLblOpacity = static_cast<CLabelUI*>(find(L"ID_LBE_IMG_OPACITY_VALUE"));
    m_pOptBorder = static_cast<COptionUI*>(find(L"ID_OPT_CAME_BORDER"));
    m_pComboBorder = static_cast<CComboUI*>(find(L"ID_COMBO_CAME_IMAGE_LIST"));
    m_pLblBorderThumb = static_cast<CLabelUI*>(find(L"ID_LAB_CAME_IMAGE_BACK"));
    m_pOptFlipH = static_cast<COptionUI*>(find(L"ID_CAME_OPT_IMG_H_SWITCH"));
    m_pOptFlipV = static_cast<COptionUI*>(find(L"ID_CAME_OPT_IMG_V_SWITCH"));
    m_pOptKeyOn = static_cast<COptionUI*>(find(L"ID_OPT_COLOR_IS_USER"));
    m_pBtnKeyColor = static_cast<CButtonUI*>(find(L"ID_BTN_SELECT_COLOR_DIS"));
    m_pEditSimilarity = static_cast<CRichEditUI*>(find(L"ID_EDIT_COLOR_MIXEDNESS"));
    m_pEditBlend = static_cast<CRichEditUI*>(find(L"ID_EDIT_COLOR_SEMBLANCE"));
    m_pEditSpill = static_cast<CRichEditUI*>(find(L"ID_EDIT_COLOR_OVERFLOW"));
    m_pComboSound = static_cast<CComboUI*>(find(L"ID_CAME_COMBO_SELECT_AUDIO"));
    m_pSliderVolume = static_cast<CSliderUI*>(find(L"ID_CAME_SLI_AUDIO_VOLUME"));
    m_pLblVolume = static_cast<CLabelUI*>(find(L"ID_CAME_LBE_AUDIO_VOLUME"));
    m_pOptToStream = static_cast<COptionUI*>(find(L"ID_CAME_OPT_OUTPUT_STREAM"));
    m_pOptToDesktop = static_cast<COptionUI*>(find(L"ID_CAME_OPT_OUTPUT_DESKTOP"));
    m_pBtnAdjust = static_cast<CButtonUI*>(find(L"ID_BTN_ADJUST_CAME_PIC"));
    // Until OnPrepar has fetched the engine, m_pObsCore is null and this disables the picture
    // button.
    OfferPictureControls();
}

// ---- opening -------------------------------------------------------------------------

void CWndSelectCame::OnPrepar()
{
    m_pObsCore = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    // Without the engine m_bInited stays false, so ApplySource refuses and OK does not close the
    // dialog.
    if (!m_pObsCore) return;
    for (stNameList* list : {&m_deviceNames, &m_devicePaths, &m_soundNames, &m_soundIds}) list->Allocate();
    // The count goes in as the room in the tables and comes back as the number of entries filled.
    m_nDeviceCount = kObsEnumEntries;
    int found = m_pObsCore->EnumVideoDevices(m_deviceNames.entries.data(), m_devicePaths.entries.data(),
                                             &m_nDeviceCount);
    // The returned count bounds later loops and index checks, so it must not exceed the entries
    // allocated.
    m_nDeviceCount = std::clamp(m_nDeviceCount, 0, kObsEnumEntries);
    m_deviceNames.Terminate();
    m_devicePaths.Terminate();
    if (found < 0) {
        Tell(L"摄像头初始化失败，请确定是否有可用摄像头设备!");
        Close(2);
        return;
    }
    // Add mode skips this and shows the defaults of stCameValues and stCameAudio.
    if (m_bEdit) {
        wchar_t device[kObsTextChars] = {}, path[kObsTextChars] = {}, picture[kObsTextChars] = {};
        stCameValues& v = m_valuesAtOpen;
        int spill = 0;
        // OnCancel needs to know whether this read succeeded, since only values really read can be
        // written back.
        m_bOpenedRead = m_pObsCore->GetCameraSource(m_strName.c_str(), device, path, &v.nWidth, &v.nHeight, &v.bKeyOn, &v.dwKeyColor,
                                    &v.nSimilarity, &v.nBlend, &spill, &v.fGamma, &v.nOpacity, &v.bFlipH, &v.bFlipV,
                                    &v.bBorder, &v.nBorderLeft, &v.nBorderTop, picture) >= 0;
        // The engine filled these buffers; the end is forced before they are turned into strings,
        // which read up to the NUL.
        device[kObsTextChars - 1] = path[kObsTextChars - 1] = picture[kObsTextChars - 1] = 0;
        v.strDevice = device;
        v.strPath = path;
        v.strBorderPicture = picture;
        wchar_t sound[kObsTextChars] = {}, id[kObsTextChars] = {};
        stCameAudio& a = m_audioAtOpen;
        m_pObsCore->GetCameraAudio(m_strName.c_str(), sound, id, &a.nOutput, &a.fVolume, &a.nReserved, &a.bReserved2);
        sound[kObsTextChars - 1] = id[kObsTextChars - 1] = 0;
        a.strDevice = sound;
        a.strId = id;
    }
    // The device combo must be filled first, because DeviceIndex and FillFormats work from its
    // selection.
    FillDevices();
    if (DeviceIndex() >= 0) {
        FillFormats(kObsEnumEntries);
        // Falls back to the first format when the stored size is not offered, and in add mode,
        // where the stored size is 0 x 0.
        int chosen = 0;
        for (int i = 0; i < m_nFormatCount; ++i) {
            if (m_formats[i].nWidth == m_valuesAtOpen.nWidth && m_formats[i].nHeight == m_valuesAtOpen.nHeight) {
                chosen = i;
                break;
            }
        }
        if (m_pComboFormat) m_pComboFormat->SelectItem(chosen);
    }
    ShowValues();
    FillSoundDevices();
    ShowSound();
    if (m_pOptBorder) m_pOptBorder->Selected(m_valuesAtOpen.bBorder);
    FillBorderList(m_valuesAtOpen.strBorderPicture);
    OfferPictureControls();
    // Set last: the selections made above can raise OnItemSelect, and in edit mode, where a source
    // already exists, that would send a half-filled dialog to the engine.
    m_bInited = true;
}

void CWndSelectCame::FillDevices()
{
    if (!m_pComboDevice) return;
    int chosen = -1;
    // Items are added in the order of the tables, so an item's index is also the device's index;
    // DeviceIndex relies on this. Of devices with the same name the first is chosen.
    for (int i = 0; i < m_nDeviceCount; ++i) {
        AddComboItem(m_pComboDevice, m_deviceNames.At(i), Number(i).c_str());
        if (chosen < 0 && m_valuesAtOpen.strDevice == m_deviceNames.At(i)) chosen = i;
    }
    // With no match, as in add mode, chosen is -1 and the first device is selected.
    m_pComboDevice->SelectItem(std::max(chosen, 0));
}

// count: the table's entries as the engine is asked (20 at open, 0 after a change).
void CWndSelectCame::FillFormats(int count)
{
    // Old formats are cleared before the device is checked, so with no device FormatIndex gives -1
    // and ApplySource asks for a resolution instead of using a stale one.
    std::fill(std::begin(m_formats), std::end(m_formats), stVideoFormat{});
    m_nFormatCount = 0;
    if (m_pComboFormat) m_pComboFormat->RemoveAll();
    int device = DeviceIndex();
    if (!m_pObsCore || device < 0) return;
    m_nFormatCount = count;
    m_pObsCore->EnumVideoFormats(m_deviceNames.At(device), m_devicePaths.At(device), m_formats, &m_nFormatCount);
    // Keeps the loop below and FormatIndex inside m_formats, whatever count came back.
    m_nFormatCount = std::clamp(m_nFormatCount, 0, kObsEnumEntries);
    for (int i = 0; i < m_nFormatCount; ++i) {
        wchar_t text[64] = {};
        swprintf(text, 64, L"%d x %d", m_formats[i].nWidth, m_formats[i].nHeight);
        AddComboItem(m_pComboFormat, text, text);
    }
}

void CWndSelectCame::ShowValues()
{
    const stCameValues& v = m_valuesAtOpen;
    if (m_pOptKeyOn) m_pOptKeyOn->Selected(v.bKeyOn);
    SetKeyColor(v.dwKeyColor);
    if (m_pEditSimilarity) m_pEditSimilarity->SetText(Number(v.nSimilarity).c_str());
    if (m_pEditBlend) m_pEditBlend->SetText(Number(v.nBlend).c_str());
    if (m_pEditSpill) m_pEditSpill->SetText(L"0");
    // The slider covers gamma 0.5 to 1.75, a span of 1.25. With a slider maximum of 100, gamma 1.0
    // becomes 0.5 * 100 / 1.25 = 40, and ReadValues turns 40 back into 1.0. Clamping keeps the
    // position within the slider.
    float gamma = std::clamp(v.fGamma, 0.5f, 1.75f);
    if (m_pLblGamma) m_pLblGamma->SetText(Format(L"(%.2f)", (double)gamma).c_str());
    if (m_pSliderGamma) m_pSliderGamma->SetValue((int)((gamma - 0.5) * m_pSliderGamma->GetMaxValue() / 1.25));
    if (m_pOptFlipH) m_pOptFlipH->Selected(v.bFlipH);
    if (m_pOptFlipV) m_pOptFlipV->Selected(v.bFlipV);
    // The slider shows transparency, the reverse of the stored opacity: opacity 70 stands at 30.
    // ReadValues subtracts from the slider's maximum, so the two agree when that maximum is 100.
    if (m_pSliderOpacity) m_pSliderOpacity->SetValue(100 - v.nOpacity);
    if (m_pLblOpacity) m_pLblOpacity->SetText(Format(L"( %d )", 100 - v.nOpacity).c_str());
}

void CWndSelectCame::FillSoundDevices()
{
    // Called from OnPrepar after its check of m_pObsCore, on which the unguarded call below
    // depends. The name tables must already be allocated.
    m_nSoundCount = kObsEnumEntries;
    m_pObsCore->EnumAudioCaptureDevices(m_soundNames.entries.data(), m_soundIds.entries.data(), &m_nSoundCount);
    m_nSoundCount = std::clamp(m_nSoundCount, 0, kObsEnumEntries);
    m_soundNames.Terminate();
    m_soundIds.Terminate();
    if (!m_pComboSound) return;
    // This "off" item takes index 0, so sound device i is item i + 1; ApplyAudio subtracts the 1
    // again.
    AddComboItem(m_pComboSound, L"停用", L"");
    int chosen = 0;
    for (int i = 0; i < m_nSoundCount; ++i) {
        AddComboItem(m_pComboSound, m_soundNames.At(i), Number(i).c_str());
        const std::wstring& stored = m_audioAtOpen.strDevice;
        // A stored device that is no longer present leaves chosen at 0, the "off" item.
        if (chosen == 0 && !stored.empty() && stored == m_soundNames.At(i)) chosen = i + 1;
    }
    m_pComboSound->SelectItem(chosen);
}

void CWndSelectCame::ShowSound()
{
    const stCameAudio& a = m_audioAtOpen;
    int volume = (int)(a.fVolume * 100);
    if (m_pSliderVolume) m_pSliderVolume->SetValue(volume);
    if (m_pLblVolume) m_pLblVolume->SetText(Format(L"%d%%", volume).c_str());
    COptionUI* output = a.nOutput == 1 ? m_pOptToStream : m_pOptToDesktop;
    if (output) output->Selected(true);
}

// ---- notifications -------------------------------------------------------------------

void CWndSelectCame::OnClick(TNotifyUI& msg)
{
    // The name is held in a local, so the closing log line does not need the sender after a
    // handler that may have closed the dialog.
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    CAMELOG(L"SelectCame click Btn Name: %ls", name.GetData());
    // Applies like OK but leaves the dialog open; in add mode this is the way to see the camera
    // before accepting it.
    if (name == L"ID_Lum_Button_OpenUI") {
        ApplySource();
    } else if (name == L"ID_BTN_ADJUST_CAME_PIC") {
        int device = DeviceIndex();
        if (m_pObsCore && device >= 0)
            m_pObsCore->ShowVideoDeviceProperties(m_deviceNames.At(device), m_devicePaths.At(device), m_hWnd);
    } else if (name == L"ID_BTN_CAME_REFRESH") {
        // The list is requested anew, and the combo is refilled at once from the map as it stands;
        // WM_CAMEBORDER_READY refills it again.
        UpdateBorderList(true);
        FillBorderList(L"");
    } else if (name == L"ID_BTN_CAME_DELETE_BORDER") {
        DeleteBorder();
    } else if (name == L"ID_BTN_CAME_SHOP") {
        OpenShop();
    } else if (name == L"ID_BTN_SELECT_COLOR_DIS" || name == L"ID_BTN_OPEN_COLOR_PANEL") {
        PickColor();
    } else if (name == L"ID_BTN_OPEN_STRAW") {
        StartStraw();
    } else if (name == L"ID_Lum_Button_OK_UI") {
        OnOK();
    } else if (name == L"ID_Lum_Button_Cancel_UI" || name == L"ID_SELECT_CAME_BTN_CLOSE") {
        OnCancel();
    }
    CAMELOG(L"SelectCame click Btn Name: %ls End", name.GetData());
}

void CWndSelectCame::OnItemSelect(TNotifyUI& msg)
{
    CControlUI* sender = msg.pSender;
    int index = (int)msg.wParam;
    int previous = (int)msg.lParam;
    if (sender == m_pComboDevice) {
        // A previous index of -1 means the combo had no selection, as when code has just filled
        // it, so this is no change by the user.
        if (index < 0 || index >= m_nDeviceCount || previous == -1) return;
        // Formats belong to a device, so they are listed again before applying; otherwise the new
        // device would be sent with a size of the old one.
        FillFormats(0);
        if (m_pComboFormat) m_pComboFormat->SelectItem(0);
        // A new camera starts with its sound "off" rather than with the input chosen for the
        // previous one.
        if (m_pComboSound) m_pComboSound->SelectItem(0);
        if (HasSource()) ApplySource();
    } else if (sender == m_pComboFormat) {
        if (previous != -1 && HasSource()) ApplySource();
    } else if (sender == m_pComboSound) {
        if (previous != -1) ApplyAudio();
    } else if (sender == m_pComboBorder) {
        CControlUI* item = m_pComboBorder->GetItemAt(index);
        std::wstring key = item ? item->GetUserData().GetData() : L"";
        // The combo's user data holds the chosen pack's key; ReadValues and DeleteBorder read it
        // from there, so it is set before applying. No item gives an empty key, meaning no border.
        m_pComboBorder->SetUserData(key.c_str());
        ShowBorderThumb(key);
        if (HasSource() && m_pOptBorder && m_pOptBorder->IsSelected()) ApplySource();
    }
}

void CWndSelectCame::OnValueChange(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    CAMELOG(L"selectCame value change name:%ls ", name.GetData());
    // The second test matters when the skin lacks the slider: a null sender would then equal the
    // null pointer and be dereferenced.
    if (msg.pSender == m_pSliderGamma && m_pSliderGamma) {
        // Position 60 of 100 gives 60 * 1.25 / 100 + 0.5 = 1.25, the same formula as in
        // ReadValues.
        double gamma = m_pSliderGamma->GetValue() * 1.25 / m_pSliderGamma->GetMaxValue() + 0.5;
        if (m_pLblGamma) m_pLblGamma->SetText(Format(L"( %.2f )", gamma).c_str());
        if (HasSource()) ApplySource();
    } else if (msg.pSender == m_pSliderOpacity && m_pSliderOpacity) {
        if (m_pLblOpacity) m_pLblOpacity->SetText(Format(L"( %d )", m_pSliderOpacity->GetValue()).c_str());
        if (HasSource()) ApplySource();
    } else if (msg.pSender == m_pSliderVolume && m_pSliderVolume) {
        if (m_pLblVolume) m_pLblVolume->SetText(Format(L"%d%%", m_pSliderVolume->GetValue()).c_str());
        ApplyAudio();
    }
    CAMELOG(L"selectCame value change name:%ls end", name.GetData());
}

void CWndSelectCame::OnSelectChange(TNotifyUI& msg)
{
    // ApplyAudio does not look at m_bInited, so this check also keeps options set by code during
    // opening from sending sound settings.
    if (IsNoMouseYet(msg)) return;
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    CAMELOG(L"selectCame select change name:%ls ", name.GetData());
    CControlUI* sender = msg.pSender;
    if (sender == m_pOptFlipH || sender == m_pOptFlipV || sender == m_pOptKeyOn || sender == m_pOptBorder) {
        if (HasSource()) ApplySource();
    } else if (sender == m_pOptToStream || sender == m_pOptToDesktop) {
        ApplyAudio();
    }
    CAMELOG(L"selectCame select change name:%ls end", name.GetData());
}

void CWndSelectCame::OnTextChange(TNotifyUI& msg)
{
    if (IsNoMouseYet(msg)) return;
    // There is no HasSource test, so in add mode a change here can create the source. The spill
    // edit is not included; its number goes with the next apply.
    if (msg.pSender == m_pEditSimilarity || msg.pSender == m_pEditBlend) ApplySource();
}

LRESULT CWndSelectCame::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (uMsg == WM_OBS_CAMERA_FAILED) {
        // The box runs its own loop, in which this dialog may be closed and deleted:
        // nothing of it is touched afterwards.
        Tell(L"打开摄像头失败，请检查设备是否被占用");
        bHandled = TRUE;
        return 0;
    } else if (uMsg == WM_CAMEBORDER_READY) {
        // An empty selection keeps the pack chosen now, found again by its title, while new packs
        // join the list.
        FillBorderList(L"");
        bHandled = TRUE;
        return 0;
    }
    return CWndBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

// The eyedropper's mouse, and the keys of the chroma-key numbers: only digits
// reach them, and only while the number stays at most 1000. Backspace goes to the
// edit directly, and its change is applied like any other.
LRESULT CWndSelectCame::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_LBUTTONDOWN) {
        DWORD color = 0;
        // The casts to short keep the sign: left of the window the low word can be 0xFFF6, which
        // must read as -10, not 65526.
        POINT at{(short)LOWORD(lParam), (short)HIWORD(lParam)};
        if (m_eyedropper.OnLButtonDown(&m_PaintManager, at, &color)) SetKeyColor(color);
    } else if (uMsg == WM_LBUTTONUP) {
        LRESULT result = CWndBase::HandleMessage(uMsg, wParam, lParam);
        OnStrawRelease();
        return result;
    } else if (uMsg == WM_SETCURSOR && m_eyedropper.OnSetCursor()) {
        // TRUE tells Windows that the cursor is set, so the eyedropper's cursor is not replaced by
        // the default one.
        return TRUE;
    } else if (uMsg == WM_CHAR && IsKeyEdit(m_PaintManager.GetFocus())) {
        auto* edit = static_cast<CRichEditUI*>(m_PaintManager.GetFocus());
        // Returning 0 swallows the key before the edit sees it.
        if (wParam < L'0' || wParam > L'9' || !CheckEditDigit(edit, (wchar_t)wParam, kMaxKeyNumber)) return 0;
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

bool CWndSelectCame::IsKeyEdit(CControlUI* control) const
{
    return control && (control == m_pEditSpill || control == m_pEditSimilarity || control == m_pEditBlend);
}

// The text the edit would hold with the digit typed: at the caret, or in place of
// the selection.
bool CWndSelectCame::CheckEditDigit(CRichEditUI* edit, wchar_t digit, int maximum)
{
    // With "100" and the caret at its end, typing 5 would make "1005" and is refused; with the
    // last two digits selected it makes "15" and is accepted.
    long start = 0, end = 0;
    edit->GetSel(start, end);
    CAMELOG(L"CWndSelectCame::CheckEditDigit L: %d     R:%d", (int)start, (int)end);
    std::wstring text = edit->GetText().GetData();
    // Positions are forced into the text, and the end never lies before the start, because replace
    // throws for a start beyond the text.
    size_t from = std::min((size_t)std::max(start, 0L), text.size());
    size_t to = std::clamp((size_t)std::max(end, 0L), from, text.size());
    text.replace(from, to - from, 1, digit);
    return LeadingNumber(text, maximum) <= maximum;
}

// ---- applying ------------------------------------------------------------------------

int CWndSelectCame::DeviceIndex() const
{
    // Gives a valid index into the device tables or -1; callers must test for -1 before using At.
    int index = m_pComboDevice ? m_pComboDevice->GetCurSel() : -1;
    return index >= 0 && index < m_nDeviceCount ? index : -1;
}

int CWndSelectCame::FormatIndex() const
{
    int index = m_pComboFormat ? m_pComboFormat->GetCurSel() : -1;
    return index >= 0 && index < m_nFormatCount ? index : -1;
}

bool CWndSelectCame::ApplySource()
{
    if (!m_bInited) return false;
    if (DeviceIndex() < 0) {
        Tell(L"请选择摄像头！");
        return false;
    }
    if (FormatIndex() < 0) {
        Tell(L"请选择当前摄像头分辨率！");
        return false;
    }
    if (!m_pObsCore) return true;
    stCameValues v;
    // ReadValues indexes the tables without checks, so the device and format tests above must come
    // first.
    ReadValues(v);
    if (HasSource()) {
        m_pObsCore->UpdateCameraSource(m_strName.c_str(), v.strDevice.c_str(), v.strPath.c_str(), v.nWidth, v.nHeight,
                                       v.bKeyOn, v.dwKeyColor, v.nSimilarity, v.nBlend, v.nSpill, v.fGamma,
                                       v.nOpacity, v.bFlipH, v.bFlipV, v.bBorder, v.strBorderPicture.c_str(),
                                       v.nBorderLeft, v.nBorderTop);
    } else {
        const wchar_t* added = m_pObsCore->AddCameraSource(
            v.strDevice.c_str(), v.strPath.c_str(), v.nWidth, v.nHeight, v.bKeyOn, v.dwKeyColor, v.nSimilarity,
            v.nBlend, v.nSpill, v.fGamma, v.nOpacity, v.bFlipH, v.bFlipV, v.bBorder, v.strBorderPicture.c_str(),
            v.nBorderLeft, v.nBorderTop);
        // Storing the engine's name switches the dialog from adding to updating: HasSource is true
        // from here on, and later changes reach this source.
        m_strName = added ? added : L"";
        // A camera the engine could not open made no source (the engine tells why):
        // the dialog stays open for another choice.
        if (!HasSource()) return false;
        if (m_pMain) m_pMain->AddSource(m_strName.c_str(), false, true, 0, 0);
    }
    // Both steps wait until the source exists: the picture controls are reported for an opened
    // camera, and ApplyAudio does nothing without a source name.
    OfferPictureControls();
    ApplyAudio();
    return true;
}

// "调整画质" only for a device the engine reports picture controls of: those of the
// camera source capturing it, so in add mode once the camera is opened.
void CWndSelectCame::OfferPictureControls()
{
    if (!m_pBtnAdjust) return;
    int device = DeviceIndex();
    bool offered = m_pObsCore && device >= 0 &&
                   m_pObsCore->GetVideoDeviceControlCount(m_deviceNames.At(device), m_devicePaths.At(device)) > 0;
    m_pBtnAdjust->SetEnabled(offered);
}

bool CWndSelectCame::ReadValues(stCameValues& v)
{
    // Precondition: both indices are valid, as ApplySource has checked.
    int device = DeviceIndex(), format = FormatIndex();
    v.strDevice = m_deviceNames.At(device);
    v.strPath = m_devicePaths.At(device);
    v.nWidth = m_formats[format].nWidth;
    v.nHeight = m_formats[format].nHeight;
    v.bKeyOn = m_pOptKeyOn && m_pOptKeyOn->IsSelected();
    v.dwKeyColor = m_pBtnKeyColor ? m_pBtnKeyColor->GetBkColor() : 0xFF000000;
    auto number = [](CRichEditUI* edit) {
        return edit ? (int)LeadingNumber(edit->GetText().GetData(), kMaxKeyNumber) : 0;
    };
    // LeadingNumber reports too large a text as 1001, and the minimum brings that to 1000. This
    // covers text that did not pass CheckEditDigit.
    v.nSimilarity = std::min(number(m_pEditSimilarity), kMaxKeyNumber);
    v.nBlend = std::min(number(m_pEditBlend), kMaxKeyNumber);
    v.nSpill = std::min(number(m_pEditSpill), kMaxKeyNumber);
    if (m_pSliderGamma) v.fGamma = (float)(m_pSliderGamma->GetValue() * 1.25 / m_pSliderGamma->GetMaxValue() + 0.5);
    if (m_pSliderOpacity) v.nOpacity = m_pSliderOpacity->GetMaxValue() - m_pSliderOpacity->GetValue();
    v.bFlipH = m_pOptFlipH && m_pOptFlipH->IsSelected();
    v.bFlipV = m_pOptFlipV && m_pOptFlipV->IsSelected();
    v.bBorder = m_pOptBorder && m_pOptBorder->IsSelected();
    // No pack chosen: no picture, and no insets carried over from another pack.
    std::wstring key = m_pComboBorder ? m_pComboBorder->GetUserData().GetData() : L"";
    // Needed before each read, since ReadCameBorderInfo leaves insets missing from a descriptor as
    // they were.
    m_border = stCameBorderInfo();
    if (!key.empty()) {
        std::wstring packFolder = m_strBorderFolder + key + L"/";
        // The call also fills m_border, so the insets are copied to v only after it.
        v.strBorderPicture = packFolder + GetCameBorderInfo(packFolder + L"border.json");
    }
    v.nBorderLeft = m_border.nLeft;
    v.nBorderTop = m_border.nTop;
    return true;
}

// The picture's file name from the pack's descriptor, or empty when it cannot be used.
std::wstring CWndSelectCame::GetCameBorderInfo(const std::wstring& path)
{
    CAMELOG(L"CWndSelectCame::GetCameBorderInfo Start: %d\r\n", (int)GetTickCount());
    // Keeps the closing "/": "borders/12_a/border.json" gives "borders/12_a/", the form
    // ReadCameBorderInfo expects.
    std::wstring packFolder = path.substr(0, path.rfind(L'/') + 1);
    std::wstring name;
    // strPicture begins with the pack folder; cutting that off leaves the name, which ReadValues
    // puts behind the folder again.
    if (ReadCameBorderInfo(packFolder, m_border)) name = m_border.strPicture.substr(packFolder.size());
    CAMELOG(L"CWndSelectCame::GetCameBorderInfo End: %ls:%d\r\n", name.c_str(), (int)GetTickCount());
    return name;
}

void CWndSelectCame::ApplyAudio()
{
    if (!HasSource() || !m_pObsCore) return;
    // Stream is tested first and wins if both options are selected; with neither, the output is 0.
    int output = m_pOptToStream && m_pOptToStream->IsSelected()     ? 1
                 : m_pOptToDesktop && m_pOptToDesktop->IsSelected() ? 2
                                                                    : 0;
    float volume = m_pSliderVolume ? m_pSliderVolume->GetValue() / 100.0f : 1.0f;
    // Item 0, "off", becomes -1 and is sent as null name and id; item 3 is device 2.
    int device = m_pComboSound ? m_pComboSound->GetCurSel() - 1 : -1;
    bool chosen = device >= 0 && device < m_nSoundCount;
    m_pObsCore->SetCameraAudio(m_strName.c_str(), chosen ? m_soundNames.At(device) : nullptr,
                               chosen ? m_soundIds.At(device) : nullptr, output, volume, 0, false);
}

void CWndSelectCame::OnOK()
{
    // A refused or failed apply leaves the dialog open, so the user can correct the choice.
    if (ApplySource()) Close(1);
}

void CWndSelectCame::OnCancel()
{
    // The choice rests on the mode, on whether the values could be read at open, and on whether a
    // source exists now.
    ECancelStep step = CancelStepFor(m_bEdit, m_bOpenedRead, HasSource());
    if (step == ECancelStep::RestoreOpened && m_pObsCore) {
        const stCameValues& v = m_valuesAtOpen;
        // Spill is sent as 0, because the value read at open was not kept.
        m_pObsCore->UpdateCameraSource(m_strName.c_str(), v.strDevice.c_str(), v.strPath.c_str(), v.nWidth, v.nHeight,
                                       v.bKeyOn, v.dwKeyColor, v.nSimilarity, v.nBlend, 0, v.fGamma, v.nOpacity,
                                       v.bFlipH, v.bFlipV, v.bBorder, v.strBorderPicture.c_str(), v.nBorderLeft,
                                       v.nBorderTop);
        // A camera that had no sound device gets none back, not a device named "".
        const stCameAudio& a = m_audioAtOpen;
        bool hadDevice = !a.strDevice.empty();
        m_pObsCore->SetCameraAudio(m_strName.c_str(), hadDevice ? a.strDevice.c_str() : nullptr,
                                   hadDevice ? a.strId.c_str() : nullptr, a.nOutput, a.fVolume, a.nReserved,
                                   a.bReserved2);
    } else if (step == ECancelStep::DeleteMade && m_pMain) {
        m_pMain->DeleteSourceByName(m_strName.c_str());
    }
    Close(2);
}

void CWndSelectCame::Tell(const wchar_t* text)
{
    ShowMsgBox(m_hWnd, text, L"星澜助手", 0, 0x40000);
}

// ---- colour key ----------------------------------------------------------------------

// The panel's choice goes with the next apply; nothing is sent now.
void CWndSelectCame::PickColor()
{
    DWORD argb = 0;
    // A false result leaves the key colour as it was.
    if (ChooseColorArgb(m_hWnd, kPanelStartColor, &argb)) SetKeyColor(argb);
}

void CWndSelectCame::StartStraw()
{
    // The flag is set only if the eyedropper started, so that ordinary left releases do not count
    // as the end of a pick.
    if (m_eyedropper.Start(&m_PaintManager)) m_bStraw = true;
}

// Every left release lets the mouse go; the one that ends a pick applies its colour.
void CWndSelectCame::OnStrawRelease()
{
    m_eyedropper.OnLButtonUp(&m_PaintManager);
    if (!m_bStraw) return;
    // Cleared before applying, because ApplySource may show a message box, and a release handled
    // in the meantime must not apply again.
    m_bStraw = false;
    if (HasSource()) ApplySource();
}

void CWndSelectCame::SetKeyColor(uint32_t argb)
{
    // The button's background is the only place the chosen colour is kept; ReadValues reads it
    // from there.
    if (m_pBtnKeyColor) m_pBtnKeyColor->SetBkColor(argb);
}

// ---- border packs --------------------------------------------------------------------

void CWndSelectCame::UpdateBorderList(bool force)
{
    if (m_pMain) m_pMain->RequestDecorationList(DECORATION_CAMEBORDER, force);
}

// The downloaded packs in key order; the chosen one is the pack whose folder the
// selected picture lies in ("/<key>/": a title may occur inside another pack's
// name), or with an empty selection the one chosen now by title; else the first.
void CWndSelectCame::FillBorderList(const std::wstring& selection)
{
    if (!m_pComboBorder || !m_pBorderMap) return;
    // The title must be read before RemoveAll, which empties the combo; it is what an empty
    // selection is matched against.
    std::wstring current = m_pComboBorder->GetText().GetData();
    m_pComboBorder->RemoveAll();
    // If no downloaded pack follows, the key stays empty and the next apply sends no border
    // picture.
    m_pComboBorder->SetUserData(L"");
    int chosen = 0, count = 0;
    for (const auto& [key, item] : *m_pBorderMap) {
        if (item.bNeedDownload) continue;
        std::wstring title = PackTitle(key);
        if (!AddComboItem(m_pComboBorder, title.c_str(), key.c_str())) continue;
        // For key "12_cat" the selection "borders/12_cat/frame.png" matches, while
        // "borders/112_cat/frame.png" does not, thanks to the slash in front.
        bool match = selection.empty() ? title == current : selection.find(L"/" + key + L"/") != std::wstring::npos;
        if (match) chosen = count;
        // Counts only items really added, so chosen is an index in the combo and not in the map,
        // which also holds packs not downloaded.
        ++count;
    }
    if (count > 0) m_pComboBorder->SelectItem(chosen);
}

void CWndSelectCame::ShowBorderThumb(const std::wstring& key)
{
    // The old image is released before its path is overwritten, as the path is the key to it.
    if (!m_strThumbPath.empty()) m_PaintManager.RemoveImage(m_strThumbPath.c_str());
    // The thumbnail lies beside the pack's folder, not in it: key "12_cat" gives "12_cat.png" in
    // the border folder.
    m_strThumbPath = key.empty() ? std::wstring() : m_strBorderFolder + key + L".png";
    if (m_pLblBorderThumb) m_pLblBorderThumb->SetBkImage(ImageFileString(m_strThumbPath.c_str()));
}

// The shop at its camera-border tab; a border bought there reaches this dialog as
// WM_CAMEBORDER_READY.
void CWndSelectCame::OpenShop()
{
    int tab = CWndSelectShop::kTabCameBorder;
    if (m_pMain) m_pMain->ShowShopWindow(m_hWnd, tab);
}

void CWndSelectCame::DeleteBorder()
{
    std::wstring key = m_pComboBorder ? m_pComboBorder->GetUserData().GetData() : L"";
    if (key.empty() || !m_pBorderMap || !m_pMain) return;
    auto entry = m_pBorderMap->find(key);
    // The entry is marked, not erased, so the map still knows the pack while FillBorderList passes
    // over it. The mark must be set before the refill below.
    if (entry != m_pBorderMap->end()) entry->second.bNeedDownload = true;
    m_pMain->DeleteCameBorderRes(key);
    FillBorderList(L"");
}
