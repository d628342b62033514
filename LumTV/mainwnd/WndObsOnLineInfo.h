// The live statistics panel over the preview while the broadcast runs: bitrate,
// frames per second, dropped frames, CPU load and new followers, refreshed each
// second (timer 555). When the stream runs 5 or more frames per second below its
// setting for two seconds it asks the main window for the frame-rate alert
// (WM_FRAME_ALERT 1), and takes it back (0) once the rate has been good again.
#pragma once
#include "WndBase.h"

#include <cstdint>
#include <string>

class CLumTVWnd;

// Cumulative CPU times of the machine: idle, kernel (idle included) and user.
struct stCpuTimes {
    uint64_t idle = 0;
    uint64_t kernel = 0;
    uint64_t user = 0;
};

// The machine's times now, from the "cpu" line of /proc/stat (zeros when unread).
stCpuTimes ReadCpuTimes(const char* statFile = "/proc/stat");
// Percent busy between two samples; 0 when no time passed between them.
int CpuLoadBetween(const stCpuTimes& before, const stCpuTimes& now);

class CWndObsOnLineInfo : public CWndBase {
public:
    CWndObsOnLineInfo(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd);
    ~CWndObsOnLineInfo() override;

    // Followers since the broadcast began (the first text is not used); ignored
    // once the panel is closing.
    void SetAttention(const std::string& first, const std::string& followers);
    void ShowStatistics(int kbps, int fps, int dropped, int cpu);
    int GetCpuUsage();

    static const UINT_PTR kTimerId = 555;

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndObsOnLineInfo"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void InitWindow() override;
    LRESULT ResponseDefaultSysKeyEvent(WPARAM wParam) override;
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

private:
    void OnTimerStep();
    void PostAlert(bool show);

    DuiLib::CLabelUI* m_pBps = nullptr;
    DuiLib::CLabelUI* m_pFps = nullptr;
    DuiLib::CLabelUI* m_pCpu = nullptr;
    DuiLib::CLabelUI* m_pLostFrame = nullptr;
    DuiLib::CLabelUI* m_pAttention = nullptr;
    DuiLib::CLabelUI* m_pVisitor = nullptr;
    stCpuTimes m_cpuLast;
    stCpuTimes m_cpuBefore;
    CLumTVWnd* m_pMain;
    HWND m_hWndMain = nullptr;
    int m_nLowRateCounter = 0;
    bool m_bAlertShown = false;
    bool m_bClosing = false;
};
