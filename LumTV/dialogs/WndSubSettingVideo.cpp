#include "WndSubSettingVideo.h"

#include "FileChoice.h"
#include "FileHelpers.h"
#include "IObsCore.h"
#include "LumTVWnd.h"
#include "SharedTables.h"
#include "TextHelpers.h"
#include "WndMsgBoxUI.h"
#include "WndSetting.h"
#include "WndSpeed.h"
#include "win32/CommonDialogs.h"
#include "win32/FileSys.h"
#include "win32/Shell.h"

#include <algorithm>
#include <iterator>

using namespace DuiLib;

namespace {

const int kStaticRate = 1, kDynamicRate = 2;
const int kFormatFlv = 1, kFormatMp4 = 2;
const int kDefaultQualityRow = 1;
// The engine takes 1 to 100000 kbps; a text below that is no bitrate and counts as
// the table's first row, one above it is the engine's largest.
const int kMaxBitrate = 100000;

template <size_t N>
void AppendRows(CComboUI* combo, const stOptionItem (&table)[N])
{
    for (const stOptionItem& row : table) AddListLabelItem(combo, row.strName);
}

// The first row whose value is the given one, else the fallback.
template <size_t N>
int RowOfValue(const stOptionItem (&table)[N], int value, int fallback)
{
    for (size_t i = 0; i < N; ++i)
        if (table[i].nValue == value) return (int)i;
    return fallback;
}

int ComboRow(const CComboUI* combo)
{
    return combo ? combo->GetCurSel() : -1;
}

bool Selected(const COptionUI* option)
{
    return option && option->IsSelected();
}

} // namespace

CWndSubSettingVideo::CWndSubSettingVideo(CLumTVWnd* mainWnd, CWndSetting* settingWnd)
    : CWndSubBase(mainWnd), m_pWndSetting(settingWnd)
{
}

void CWndSubSettingVideo::LookUpControls()
{
    auto combo = [this](const wchar_t* name) { return static_cast<CComboUI*>(FindPageControl(name)); };
    auto option = [this](const wchar_t* name) { return static_cast<COptionUI*>(FindPageControl(name)); };
    m_pComboResolution = combo(L"ID_Lum_Combo_Setting_Video_Resolution_NumberUI");
    m_pComboFrameRate = combo(L"ID_Lum_Combo_Setting_Video_FrameNumber_NumberUI");
    m_pComboBitrate = combo(L"ID_Lum_Combo_Setting_Video_CodeRate_Value_NumberUI");
    m_pComboEncoder = combo(L"ID_Lum_Combo_Setting_Video_Coder_NumberUI");
    m_pComboQuality = combo(L"ID_Lum_Combo_Setting_Video_PictureQuality_NumberUI");
    m_pOptDynamicRate = option(L"ID_Lum_Option_Setting_Video_Dynamic_CodeRateUI");
    m_pOptStaticRate = option(L"ID_Lum_Option_Setting_Video_Statics_CodeRateUI");
    m_pEditRecordPath = static_cast<CEditUI*>(FindPageControl(L"ID_Lum_Edit_Setting_Other_Video_Save_PathUI"));
    m_pOptFlv = option(L"ID_SETTING_OPT_FLV");
    m_pOptMp4 = option(L"ID_SETTING_OPT_MP4");
}

// ---- filling -------------------------------------------------------------------------

void CWndSubSettingVideo::InitPage()
{
    CWndSubBase::InitPage();
    LookUpControls();
    if (!m_pObsCore) return;
    ShowResolution();
    ShowFrameRate();
    ShowBitrate();
    ShowEncoder();
    ShowQuality();
    ShowRateControl();
    ShowRecordSettings();
}

// A size that is no row shows row 0; saving untouched then keeps the engine's size.
void CWndSubSettingVideo::ShowResolution()
{
    AppendRows(m_pComboResolution, ResolutionTable);
    int width = m_pObsCore->GetVideoWidth(), height = m_pObsCore->GetVideoHeight();
    m_nResolutionRow = 0;
    for (size_t i = 0; i < std::size(ResolutionTable); ++i) {
        if (ResolutionTable[i].nValue == width && ResolutionTable[i].nValue2 == height) {
            m_nResolutionRow = (int)i;
            break;
        }
    }
    if (m_pComboResolution) m_pComboResolution->SelectItem(m_nResolutionRow);
}

void CWndSubSettingVideo::ShowFrameRate()
{
    AppendRows(m_pComboFrameRate, FrameRateTable);
    m_nFrameRateRow = RowOfValue(FrameRateTable, m_pObsCore->GetFrameRate(), 0);
    if (m_pComboFrameRate) m_pComboFrameRate->SelectItem(m_nFrameRateRow);
}

// A bitrate that is no row is shown as its number.
void CWndSubSettingVideo::ShowBitrate()
{
    AppendRows(m_pComboBitrate, BitrateTable);
    int bitrate = m_pObsCore->GetBitrate();
    int row = RowOfValue(BitrateTable, bitrate, -1);
    if (m_pComboBitrate) {
        if (row >= 0) m_pComboBitrate->SelectItem(row);
        else m_pComboBitrate->SetText(std::to_wstring(bitrate).c_str());
    }
    m_nBitrate = LeadingIntOr0(WideToUtf8(m_pComboBitrate ? m_pComboBitrate->GetText().GetData() : L""));
}

// Only the encoders this machine has are offered; x264 always is.
void CWndSubSettingVideo::ShowEncoder()
{
    m_encoderRows = {0};
    if (m_pObsCore->IsNvencAvailable()) m_encoderRows.push_back(1);
    if (m_pObsCore->IsQsvAvailable()) m_encoderRows.push_back(2);
    wchar_t encoder[kObsShortNameChars] = {};
    m_pObsCore->GetEncoder(encoder, kObsShortNameChars);
    encoder[kObsShortNameChars - 1] = L'\0';
    m_nEncoderRow = 0;
    int entry = 0;
    for (size_t i = 0; i < m_encoderRows.size(); ++i) {
        const stEncoderItem& row = EncoderTable[m_encoderRows[i]];
        AddListLabelItem(m_pComboEncoder, row.strDescription);
        if (row.strEncoder.CompareNoCase(encoder) == 0) {
            m_nEncoderRow = m_encoderRows[i];
            entry = (int)i;
        }
    }
    if (m_pComboEncoder) m_pComboEncoder->SelectItem(entry);
}

void CWndSubSettingVideo::ShowQuality()
{
    AppendRows(m_pComboQuality, QualityTable);
    if (m_pComboQuality)
        m_pComboQuality->SelectItem(RowOfValue(QualityTable, m_pObsCore->GetQuality(), kDefaultQualityRow));
}

void CWndSubSettingVideo::ShowRateControl()
{
    int mode = m_pObsCore->GetRateControl();
    if (mode != kDynamicRate) mode = kStaticRate;
    COptionUI* option = mode == kDynamicRate ? m_pOptDynamicRate : m_pOptStaticRate;
    if (option) option->Selected(true);
}

// A format the engine reports that is neither keeps the skin's choice. The folder
// the engine records into is made here when missing (a fresh machine's default),
// as the first recording would: saving ignores a folder that does not exist, and
// the host's format would go with it.
void CWndSubSettingVideo::ShowRecordSettings()
{
    wchar_t folder[kObsFolderChars] = {};
    if (m_pObsCore->GetRecordFolder(folder, kObsFolderChars) > 0) {
        folder[kObsFolderChars - 1] = L'\0';
        if (!PathFileExistsW(folder)) CreateDirectoryChain(std::wstring(folder) + L"/");
        m_strRecordFolder = folder;
        if (m_pEditRecordPath) m_pEditRecordPath->SetText(folder);
    }
    m_nRecordFormat = m_pObsCore->GetRecordFormat();
    if (m_nRecordFormat == kFormatFlv || m_nRecordFormat == kFormatMp4) {
        if (m_pOptFlv) m_pOptFlv->Selected(m_nRecordFormat == kFormatFlv);
        if (m_pOptMp4) m_pOptMp4->Selected(m_nRecordFormat == kFormatMp4);
    }
}

// ---- clicks --------------------------------------------------------------------------

bool CWndSubSettingVideo::OnPageClick(CControlUI* sender)
{
    CDuiString name = sender ? sender->GetName() : CDuiString();
    if (name == L"ID_Lum_Button_Setting_Other_Video_Path_OpenUI") {
        OpenRecordFolder();
        return true;
    }
    if (name == L"ID_Lum_Button_Setting_Other_Video_Path_RemoveUI") {
        BrowseRecordFolder();
        return true;
    }
    if (name == L"ID_Lum_Button_Setting_Video_Network_SettingUI") {
        StartSpeedTest();
        return true;
    }
    return false;
}

void CWndSubSettingVideo::OpenRecordFolder()
{
    CDuiString path = m_pEditRecordPath ? m_pEditRecordPath->GetText() : CDuiString();
    if (!path.IsEmpty() && PathFileExistsW(path.GetData()))
        ShellExecuteW(nullptr, L"open", path.GetData(), L"", L"", SW_SHOW);
}

// The browser has no owner, so the settings window stays usable meanwhile; a folder
// chosen there reaches the engine at once. The browser's loop may outlive this page:
// when the settings window went meanwhile, so did the page.
void CWndSubSettingVideo::BrowseRecordFolder()
{
    HWND settings = m_pWndSetting ? m_pWndSetting->GetHWND() : nullptr;
    std::wstring current = m_pEditRecordPath ? m_pEditRecordPath->GetText().GetData() : L"", path;
    if (!ChooseExistingFolder(nullptr, L"选择路径", current, path) || (settings && !IsWindow(settings))) return;
    if (m_pEditRecordPath) m_pEditRecordPath->SetText(path.c_str());
    if (m_pObsCore) m_pObsCore->SetRecordSettings(path.c_str(), SelectedFormat());
}

// The test pushes to the host's own address, so a broadcast must stop first: it opens
// once the stop has reached the engine, the window answering meanwhile; the page goes
// with the settings window, which may close before. The advice comes back through
// SetRecommended, not through the window's result.
void CWndSubSettingVideo::StartSpeedTest()
{
    HWND owner = m_pWndSetting ? m_pWndSetting->GetHWND() : nullptr;
    if (m_pWndMain && m_pWndMain->IsLive()) {
        if (ShowMsgBox(owner, L"您现在正在直播，如果测试带宽，需要停止直播，是否继续测试？", L"星澜助手", 4, 0x40000) == IDNO)
            return;
        m_pWndMain->AskStopPublish([this, owner] {
            if (owner && IsWindow(owner)) OpenSpeedWindow();
        });
        return;
    }
    OpenSpeedWindow();
}

void CWndSubSettingVideo::OpenSpeedWindow()
{
    HWND owner = m_pWndSetting ? m_pWndSetting->GetHWND() : nullptr;
    auto* speed = new CWndSpeed(L"WndSpeed.xml", L"skin", m_pWndMain, this);
    // Self-deleting: a failed create took the object with it.
    if (!speed->CreateWnd(owner, L"星澜测速", WS_OVERLAPPEDWINDOW | WS_VISIBLE, WS_EX_TOOLWINDOW)) return;
    speed->CenterWindow();
    speed->ShowModal();
}

void CWndSubSettingVideo::SetRecommended(int resolutionRow, int frameRateRow, int bitrate)
{
    if (resolutionRow == -1 || frameRateRow == -1 || bitrate == -1) return;
    if (m_pComboResolution) m_pComboResolution->SelectItem(resolutionRow);
    if (m_pComboFrameRate) m_pComboFrameRate->SelectItem(frameRateRow);
    if (m_pComboBitrate) m_pComboBitrate->SetText(std::to_wstring(bitrate).c_str());
}

// ---- saving --------------------------------------------------------------------------

int CWndSubSettingVideo::ReadBitrate() const
{
    int bitrate = LeadingIntOr0(WideToUtf8(m_pComboBitrate ? m_pComboBitrate->GetText().GetData() : L""));
    if (bitrate < 1) return BitrateTable[0].nValue;
    return std::min(bitrate, kMaxBitrate);
}

int CWndSubSettingVideo::SelectedFormat() const
{
    return Selected(m_pOptMp4) ? kFormatMp4 : kFormatFlv;
}

int CWndSubSettingVideo::SelectedEncoderRow() const
{
    int entry = ComboRow(m_pComboEncoder);
    if (entry < 0) return -1;
    CDuiString text = m_pComboEncoder->GetText();
    for (size_t i = 0; i < std::size(EncoderTable); ++i)
        if (EncoderTable[i].strDescription.CompareNoCase(text) == 0) return (int)i;
    return -1;
}

bool CWndSubSettingVideo::SavePage()
{
    if (!m_pObsCore) return false;
    bool changed = false;
    int row = ComboRow(m_pComboResolution);
    if (row >= 0 && row < (int)std::size(ResolutionTable) && row != m_nResolutionRow) {
        m_pObsCore->SetVideoWidth(ResolutionTable[row].nValue);
        m_pObsCore->SetVideoHeight(ResolutionTable[row].nValue2);
        changed = true;
    }
    row = ComboRow(m_pComboFrameRate);
    if (row >= 0 && row < (int)std::size(FrameRateTable) && row != m_nFrameRateRow) {
        m_pObsCore->SetFrameRate(FrameRateTable[row].nValue);
        changed = true;
    }
    int bitrate = ReadBitrate();
    if (bitrate != m_nBitrate) {
        m_pObsCore->SetBitrate(bitrate);
        changed = true;
    }
    int encoder = SelectedEncoderRow();
    if (encoder < 0) {
        ShowMsgBox(m_pWndSetting ? m_pWndSetting->GetHWND() : nullptr, L"请选择编码器类别！", L"星澜助手", 0, 0x40000);
        return false;
    }
    if (encoder != m_nEncoderRow) {
        m_pObsCore->SetEncoder(EncoderTable[encoder].strEncoder.GetData());
        changed = true;
    }
    row = ComboRow(m_pComboQuality);
    m_pObsCore->SetQuality(QualityTable[row >= 0 && row < (int)std::size(QualityTable) ? row : kDefaultQualityRow].nValue);
    m_pObsCore->SetRateControl(Selected(m_pOptDynamicRate) ? kDynamicRate : kStaticRate);
    SaveRecordSettings(changed);
    return changed;
}

// A path that does not exist (or none) is left alone without a word.
void CWndSubSettingVideo::SaveRecordSettings(bool& changed)
{
    CDuiString folder = m_pEditRecordPath ? m_pEditRecordPath->GetText() : CDuiString();
    if (folder.IsEmpty() || !PathFileExistsW(folder.GetData())) return;
    int format = SelectedFormat();
    if (folder != m_strRecordFolder || format != m_nRecordFormat) {
        m_pObsCore->SetRecordSettings(folder.GetData(), format);
        changed = true;
    }
}
