// The upload speed test: InternetSpeed.so pushes to the host's push address while
// timer 623 polls it every 100 ms; 10 s after the first value the window shows the
// average and recommends a resolution, frame rate and bitrate, which OK hands to
// the video settings page. However the window closes while the test runs (its
// buttons, Esc, Alt+F4, its owner going), the test stops before the module goes
// with the window; the stop never waits more than the tester's 50 ms.
#pragma once
#include "DllLoader.h"
#include "IInternetSpeed.h"
#include "WndBase.h"

#include <functional>
#include <string>

class CLumTVWnd;
class CWndSubSettingVideo;

// What an average upload rate allows: rows of ResolutionTable and FrameRateTable and
// a bitrate (all -1 when nothing is recommended) with the text shown for it. Below
// 1 kbps the test failed.
struct stSpeedAdvice {
    int nResolutionRow = -1;
    int nFrameRateRow = -1;
    int nBitrate = -1;
    std::wstring strText;
};
stSpeedAdvice SpeedAdviceFor(int averageKbps);

class CWndSpeed : public CWndBase {
public:
    CWndSpeed(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd,
              CWndSubSettingVideo* videoPage);
    ~CWndSpeed() override;

    static const UINT_PTR kTimerId = 623;
    static const DWORD kTestMs = 10000;

    // For tests, before the window is made: the clock the timer step reads in place
    // of GetTickCount, and a tester in place of the module's (null: none).
    void SetClockForTest(std::function<DWORD()> clock) { m_clock = std::move(clock); }
    void SetTesterForTest(IInternetSpeed* tester);

    // One step of timer 623.
    void OnSpeedTimer();
    const stSpeedAdvice& GetAdvice() const { return m_advice; }

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndSpeed"; }
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    void OnCancel() override { StopAndClose(); }
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnPrepar() override;

private:
    void BeginTest();
    void EndTest();
    void OpenResultBox();
    void ShowResult(int average);
    void ShowFailure(const wchar_t* text);
    void OnOK();
    void StopAndClose();
    void SetText(DuiLib::CControlUI* control, const wchar_t* format, int value);

    CLumTVWnd* m_pMain;
    CWndSubSettingVideo* m_pVideoPage;
    CDllLoader m_loader;   // keeps InternetSpeed.so while the window exists
    IInternetSpeed* m_pTester = nullptr;
    bool m_bTesterForTest = false;
    bool m_bTesting = false;   // timer 623 runs
    std::function<DWORD()> m_clock;
    DWORD m_dwStartTick = 0;
    DWORD m_dwFirstTick = 0;
    int m_nAverage = 0;
    DuiLib::CDuiString m_strText;
    stSpeedAdvice m_advice;

    DuiLib::CControlUI* m_pSpace = nullptr;
    DuiLib::CLabelUI* m_pPrompt = nullptr;
    DuiLib::CLabelUI* m_pProgressText = nullptr;
    DuiLib::CSliderUI* m_pProgress = nullptr;
    DuiLib::CControlUI* m_pResultBox = nullptr;
    DuiLib::CLabelUI* m_pTip1 = nullptr;
    DuiLib::CLabelUI* m_pSetting = nullptr;
    DuiLib::CLabelUI* m_pTip2 = nullptr;
};
