#include "WndSpeed.h"

#include "FileHelpers.h"
#include "LumTVWnd.h"
#include "WndSubSettingVideo.h"
#include "win32/Time.h"
#include "win32/Window.h"

#include <algorithm>

using namespace DuiLib;

namespace {

const wchar_t* const kTesting = L"正在检查您的上行宽带:";
const wchar_t* const kAverage = L"您的平均上行速度:";
const wchar_t* const kFailed = L"网络链接失败，请检查您的网络， 稍后再试！";
const wchar_t* const kTooSlow = L"当前上行网速太低，请提升网络带宽后直播！";
const wchar_t* const kNoTester = L"测速组件无法加载，请重新安装软件后再试！";
const int kResultSpace = 15;
const int kBitrateCap = 1795;   // 1500 kbps once the sound's share is off
const int kSoundKbps = 128;

// From the top: the least average that allows the row, its text and rows.
struct stAdviceRow {
    int nMinAverage;
    const wchar_t* pFormat;
    int nResolutionRow;
    int nFrameRateRow;
};
const stAdviceRow kAdviceRows[] = {
    {1000, L"分辨率：1280*720，帧数：25fps，码率：%d", 0, 1},
    {700, L"分辨率：854*480，帧数：20fps，码率：%d", 3, 0},
    {400, L"分辨率：640*360，帧数：20fps，码率：%d", 4, 0},
};

} // namespace

stSpeedAdvice SpeedAdviceFor(int averageKbps)
{
    stSpeedAdvice advice;
    if (averageKbps < 1) {
        advice.strText = kFailed;
        return advice;
    }
    advice.strText = kTooSlow;
    int bitrate = (int)((std::min(averageKbps, kBitrateCap) - kSoundKbps) * 0.9);
    for (const stAdviceRow& row : kAdviceRows) {
        if (averageKbps < row.nMinAverage) continue;
        CDuiString text;
        text.Format(row.pFormat, bitrate);
        advice = {row.nResolutionRow, row.nFrameRateRow, bitrate, text.GetData()};
        break;
    }
    return advice;
}

CWndSpeed::CWndSpeed(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd, CWndSubSettingVideo* videoPage)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd), m_pVideoPage(videoPage),
      m_clock([] { return GetTickCount(); })
{
}

// The other ways out (Alt+F4, the owner closing) end here without StopAndClose.
CWndSpeed::~CWndSpeed()
{
    if (m_bTesting && m_pTester) m_pTester->StopTest();
}

void CWndSpeed::SetTesterForTest(IInternetSpeed* tester)
{
    m_pTester = tester;
    m_bTesterForTest = true;
}

void CWndSpeed::InitWindow()
{
    auto label = [this](const wchar_t* name) { return static_cast<CLabelUI*>(m_PaintManager.FindControl(name)); };
    m_pSpace = m_PaintManager.FindControl(L"ID_CONTROL_SPEED_SPACE");
    m_pPrompt = label(L"ID_LBE_SPEED_PROMPT_INFO");
    m_pProgressText = label(L"ID_LBE_SPEED_PROGRESS_DIS");
    m_pProgress = static_cast<CSliderUI*>(m_PaintManager.FindControl(L"ID_SLIDER_SPEED_PROGRESS"));
    m_pResultBox = m_PaintManager.FindControl(L"ID_VERTICAL_SPEED_PROMPT");
    m_pTip1 = label(L"ID_SPEED_TEST_TIP_1");
    m_pSetting = label(L"ID_LBE_SPEED_SETTING");
    m_pTip2 = label(L"ID_SPEED_TEST_TIP_2");
}

void CWndSpeed::OnPrepar()
{
    if (!m_bTesterForTest)
        m_pTester = static_cast<IInternetSpeed*>(m_loader.LoadAndCreate(GetExeFolder() + L"InternetSpeed.dll", "CreateInstance"));
    BeginTest();
}

// Without a tester there is nothing to wait for: the window says so at once.
void CWndSpeed::BeginTest()
{
    if (m_pPrompt) m_pPrompt->SetText(kTesting);
    if (!m_pTester) {
        OpenResultBox();
        ShowFailure(kNoTester);
        return;
    }
    SetTimer(m_hWnd, kTimerId, 100, nullptr);
    m_bTesting = true;
    std::wstring address = m_pMain ? m_pMain->GetPushUrl() + L"/" + m_pMain->GetPushName() : std::wstring(L"/");
    m_pTester->StartTest(address);
    m_dwStartTick = m_dwFirstTick = m_clock();
}

LRESULT CWndSpeed::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    if (uMsg == WM_TIMER && wParam == kTimerId) OnSpeedTimer();
    bHandled = FALSE;
    return 0;
}

// The 10 s begin with the first value; a test that never yields one ends 10 s after
// it began, and a failure ends it at the next step. Tick differences wrap as the
// 32-bit clock does.
void CWndSpeed::OnSpeedTimer()
{
    if (!m_bTesting) return;   // a step queued before the timer stopped
    DWORD now = m_clock();
    if ((DWORD)(now - m_dwStartTick) > kTestMs) {
        EndTest();
        return;
    }
    int value = m_pTester->GetCurrentKbps();
    if (value == 0) {
        m_dwStartTick = (DWORD)(now - m_dwFirstTick) >= kTestMs ? m_dwFirstTick : now;
    } else if (value < 0) {
        m_dwStartTick = now - kTestMs;
    } else {
        if (m_pProgress) m_pProgress->SetValue((int)((DWORD)(now - m_dwStartTick) * 100 / kTestMs));
        SetText(m_pProgressText, L"%d kbps", m_pTester->GetCurrentKbps());
    }
}

void CWndSpeed::EndTest()
{
    KillTimer(m_hWnd, kTimerId);
    m_bTesting = false;
    OpenResultBox();
    m_nAverage = m_pTester->GetAverageKbps();
    m_pTester->StopTest();
    ShowResult(m_nAverage);
}

void CWndSpeed::OpenResultBox()
{
    if (m_pSpace) m_pSpace->SetFixedHeight(kResultSpace);
    if (m_pResultBox) m_pResultBox->SetVisible(true);
}

void CWndSpeed::ShowResult(int average)
{
    m_advice = SpeedAdviceFor(average);
    if (average < 1) {
        ShowFailure(m_advice.strText.c_str());
        return;
    }
    SetText(m_pProgressText, L"%d kbps", average);
    if (m_pPrompt) m_pPrompt->SetText(kAverage);
    if (m_pProgress) m_pProgress->SetValue(100);
    m_strText = m_advice.strText.c_str();
    if (m_pSetting) m_pSetting->SetText(m_strText);
}

// Only the red text stays: no rate to show, nothing to take over.
void CWndSpeed::ShowFailure(const wchar_t* text)
{
    for (CControlUI* control : {(CControlUI*)m_pProgressText, (CControlUI*)m_pPrompt, (CControlUI*)m_pTip1,
                                (CControlUI*)m_pTip2})
        if (control) control->SetVisible(false);
    m_strText = text;
    if (m_pSetting) m_pSetting->SetText(m_strText);
}

void CWndSpeed::SetText(CControlUI* control, const wchar_t* format, int value)
{
    m_strText.Format(format, value);
    if (control) control->SetText(m_strText);
}

void CWndSpeed::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == L"ID_Lum_Button_OK_UI") OnOK();
    else if (name == L"ID_BTN_CLOSE" || name == L"ID_Lum_Button_Cancel_UI") StopAndClose();
}

// The page ignores a none recommendation.
void CWndSpeed::OnOK()
{
    if (m_pVideoPage) m_pVideoPage->SetRecommended(m_advice.nResolutionRow, m_advice.nFrameRateRow, m_advice.nBitrate);
    Close(1);
}

// A test that did not end well (the slider short of 100) is stopped once more.
void CWndSpeed::StopAndClose()
{
    if (!m_pProgress || m_pProgress->GetValue() != 100) {
        KillTimer(m_hWnd, kTimerId);
        m_bTesting = false;
        if (m_pTester) m_pTester->StopTest();
    }
    Close(2);
}

LRESULT CWndSpeed::ResponseDefaultKeyEvent(WPARAM wParam)
{
    if (wParam != VK_ESCAPE) return FALSE;
    StopAndClose();
    return TRUE;
}
