/*
 * Samples the engine's output figures and the machine's CPU load once a second and shows them in
 * labels. Creating the window finds the labels and starts the timer; each tick reads the engine,
 * compares the CPU counters with the previous sample and moves a low-rate counter. That counter
 * and the shown flag decide when a tick messages the main window, so a lasting condition is
 * reported once. Closing withdraws the alert and stops the timer.
 */
#include "WndObsOnLineInfo.h"

#include "Log.h"
#include "LumTVWnd.h"
#include "MainWndMessages.h"
#include "TextHelpers.h"
#include "win32/Time.h"
#include "win32/Window.h"

#include <cinttypes>
#include <cstdio>

using namespace DuiLib;

namespace {

CDuiString Formatted(const wchar_t* format, int value)
{
    CDuiString text;
    text.Format(format, value);
    return text;
}

} // namespace

stCpuTimes ReadCpuTimes(const char* statFile)
{
    stCpuTimes times;
    FILE* file = std::fopen(statFile, "re");
    if (!file) return times;
    // cpu  user nice system idle iowait irq softirq steal ...
    uint64_t v[8] = {};
    int read = std::fscanf(file, "cpu %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64
                                 " %" SCNu64, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
    std::fclose(file);
    // The first four counters are required; the later ones stay 0 if the line is shorter.
    if (read < 4) return times;
    times.idle = v[3] + v[4];
    // Idle is counted inside kernel, so kernel plus user is the whole time. With user 10, system
    // 5, idle 80 and iowait 5, idle becomes 85, kernel 90 and user 10, which makes 100.
    times.kernel = times.idle + v[2] + v[5] + v[6] + v[7];
    times.user = v[0] + v[1];
    return times;
}

int CpuLoadBetween(const stCpuTimes& before, const stCpuTimes& now)
{
    // busy holds all the time that passed, idle included. If the total grows by 200 and idle by
    // 150, the load is 100 - 75 = 25. The signed casts let counters that went backwards come out
    // negative and return 0.
    int64_t busy = (int64_t)(now.kernel + now.user) - (int64_t)(before.kernel + before.user);
    if (busy <= 0) return 0;
    int64_t idle = (int64_t)now.idle - (int64_t)before.idle;
    return (int)(100 - idle * 100 / busy);
}

CWndObsOnLineInfo::CWndObsOnLineInfo(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd)
{
    m_hWndMain = mainWnd ? mainWnd->GetHWND() : nullptr;
    // Taken here so that the first tick already has a sample to measure from.
    m_cpuLast = ReadCpuTimes();
    m_cpuBefore = m_cpuLast;
}

CWndObsOnLineInfo::~CWndObsOnLineInfo()
{
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CWndObsOnLineInfo Release End:%d\r\n", (int)GetTickCount());
}

// Straight to the toolkit, without the dialog base's trace.
LRESULT CWndObsOnLineInfo::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

void CWndObsOnLineInfo::InitWindow()
{
    auto label = [this](const wchar_t* name) { return static_cast<CLabelUI*>(m_PaintManager.FindControl(name)); };
    m_pBps = label(L"ID_lum_Text_Show_BPS");
    m_pFps = label(L"ID_lum_Text_Show_FPS");
    m_pCpu = label(L"ID_lum_Text_CPU");
    m_pLostFrame = label(L"ID_lum_Text_LOST_FRAME");
    m_pAttention = label(L"ID_lum_Attention_Num");
    m_pVisitor = label(L"ID_lum_Visitor");
    m_nLowRateCounter = 0;
    m_bAlertShown = false;
    ShowStatistics(0, 0, 0, 0);
    SetTimer(m_hWnd, kTimerId, 1000, nullptr);
}

LRESULT CWndObsOnLineInfo::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    if (uMsg == WM_TIMER && wParam == kTimerId) OnTimerStep();
    // Left unhandled so that the message goes on to the toolkit, whether or not it was this
    // timer's.
    bHandled = FALSE;
    return 0;
}

void CWndObsOnLineInfo::PostAlert(bool show)
{
    m_bAlertShown = show;
    if (m_hWndMain) ::PostMessageW(m_hWndMain, WM_FRAME_ALERT, show ? 1 : 0, 0);
}

// The counter climbs by 2 (capped at 3) each low second and falls by 2 each good
// one: the alert comes at the second low second and goes when it is back at 0.
void CWndObsOnLineInfo::OnTimerStep()
{
    IObsCore* engine = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    // Without an engine the labels keep their last figures and no CPU sample is taken, so the next
    // load covers a longer span.
    if (!engine) return;
    int fps = engine->GetStatFps();
    // Bytes become kilobits, widened first so that the multiplication cannot overflow: 312500
    // bytes per second show as 2500.
    int kbps = (int)((int64_t)engine->GetStatBytesPerSecond() * 8 / 1000);
    int dropped = engine->GetStatDroppedFrames();
    int cpu = GetCpuUsage();
    // With a setting of 30, a rate of 25 is low and 26 is good.
    if (engine->GetFrameRate() - fps >= 5) {
        m_nLowRateCounter = m_nLowRateCounter + 1 > 3 ? 3 : m_nLowRateCounter + 2;
        // From 0 the low seconds give 2, 4, 3, 3, so the test first passes at the second one.
        if (m_nLowRateCounter > 2 && !m_bAlertShown) PostAlert(true);
    } else {
        m_nLowRateCounter = m_nLowRateCounter < 0 ? 0 : m_nLowRateCounter - 2;
        // Good seconds lead from 4 over 2 to 0, and from 3 over 1 and -1 to 0. The counter comes
        // back to 0 repeatedly while the rate stays good, and the flag keeps the message from
        // being repeated.
        if (m_nLowRateCounter == 0 && m_bAlertShown) PostAlert(false);
    }
    ShowStatistics(kbps, fps, dropped, cpu);
}

void CWndObsOnLineInfo::ShowStatistics(int kbps, int fps, int dropped, int cpu)
{
    if (m_pBps) m_pBps->SetText(Formatted(L"码率:%d kb/s ", kbps));
    if (m_pFps) m_pFps->SetText(Formatted(L"FPS:%d ", fps));
    if (m_pCpu) {
        CDuiString text = Formatted(L"CPU:%d", cpu);
        text += L"%";
        m_pCpu->SetText(text);
        m_pCpu->SetTextColor(cpu < 70 ? 0xFFCCCCCC : 0xFFFF0000);
    }
    if (m_pLostFrame) m_pLostFrame->SetText(Formatted(L"丢帧:%d", dropped));
}

int CWndObsOnLineInfo::GetCpuUsage()
{
    stCpuTimes now = ReadCpuTimes();
    // Each call ends one interval and starts the next, so an extra call shortens the span that the
    // next tick measures.
    int load = CpuLoadBetween(m_cpuLast, now);
    m_cpuBefore = m_cpuLast;
    m_cpuLast = now;
    return load;
}

void CWndObsOnLineInfo::SetAttention(const std::string&, const std::string& followers)
{
    if (m_bClosing) return;
    if (m_pAttention) m_pAttention->SetText((L"本次直播新增关注数: " + AnsiToWide(followers.c_str(), (int)followers.size())).c_str());
}

// Alt+F4 does not close the panel: it goes when the broadcast ends.
LRESULT CWndObsOnLineInfo::ResponseDefaultSysKeyEvent(WPARAM wParam)
{
    return wParam == VK_F4 ? TRUE : FALSE;
}

LRESULT CWndObsOnLineInfo::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    m_bClosing = true;
    bHandled = FALSE;
    // Posted whether or not an alert is up, so that none outlasts the panel.
    PostAlert(false);
    KillTimer(m_hWnd, kTimerId);
    return 0;
}
