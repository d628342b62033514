// The frozen-picture monitor: while the host is live, a worker fetches its settings
// from the site, samples a grid of points of the engine's output picture a few
// times per cycle and reports to the site a picture that stayed unchanged over a
// whole cycle.
//
//   m_pReportInfo = new CReportInfo(this);     // at initialisation, not started
//   m_pReportInfo->MonitorFreezingPic();       // once the broadcast is confirmed
//   m_pReportInfo->StopMonitorFreezingPic();   // at its end and at close
#pragma once
#include "win32/WinTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CLumTVWnd;
struct stEngineGate;

// The monitor's settings: the keys of the site's settings reply.
struct FreezingPicConfig {
    bool bMonitorFreezingPic = false;
    int nMonitorTime = 60000;   // ms, one cycle
    int nSampleNum = 4;         // samples per cycle
    int xMonitorPointNum = 8;   // points per row
    int yMonitorPointNum = 8;   // rows of points
    double fHStartPos = 0.25;
    double fHEndPos = 0.75;
    double fVStartPos = 0.25;
    double fVEndPos = 0.75;
    double fSamePercent = 0.8;  // share of unchanged points that counts as frozen
};

// Where the sample points of a W x H output picture lie.
struct stFreezingGrid {
    int nWidth = 0, nHeight = 0;
    int nX0 = 0, nY0 = 0, nDx = 0, nDy = 0;
    int nColumns = 0, nRows = 0;
    int nInterval = 0;   // ms between two samples
    int Points() const { return nColumns * nRows; }
    // Bytes a capture buffer must hold for every point to be read.
    size_t BytesNeeded() const;
};

// The settings reply {"status": 200, "data": {...}}; the record changes only when
// it is read whole. status gets the status read (atoi of its text).
enum FreezingReply { FREEZING_REPLY_OK, FREEZING_REPLY_NOT_JSON, FREEZING_REPLY_STATUS, FREEZING_REPLY_BAD_VALUE };
FreezingReply ParseFreezingPicReply(const std::string& reply, FreezingPicConfig& config, int* status);
// Settings outside their ranges take their defaults: one sample per cycle would
// report every cycle, no points would divide by zero, a share of 0 is always met.
void ApplyFreezingRanges(FreezingPicConfig& config);
stFreezingGrid MakeFreezingGrid(const FreezingPicConfig& config, int width, int height);
// The luminance of each point (row by row) from a BGRA picture of the grid's width,
// its bytes read as signed; false, reading nothing, when the buffer is too small.
bool SampleFreezingGrid(const stFreezingGrid& grid, const uint8_t* buffer, size_t size, int* values);
// Points whose value is the same in every sample (rows of table: samples).
int CountUnchangedPoints(const std::vector<int>& table, int samples, int points);
bool IsFrozenPicture(int unchanged, int points, double samePercent);
// The size a buffer the engine found too small grows to: never below the grid's
// extent, so that the grid never reads beyond it.
size_t RegrownCaptureSize(int rowBytes, int height, const stFreezingGrid& grid);
// The report's form body: "data=" and the JSON object {"ip", "msg", "rnum"}, encoded.
std::string MakeVideoStopBody(const std::string& roomUtf8, const std::string& ip);

// What the monitor reads of the main window, copied at each start, so that a thread
// left running after a stop reaches neither a freed window nor a released engine.
struct stMonitorHost {
    std::shared_ptr<stEngineGate> pEngine;          // closed when the engine goes
    std::shared_ptr<std::atomic<bool>> pOption;     // the host's option; null: on
    std::wstring strRoomNum;
};

class CReportInfo {
public:
    explicit CReportInfo(CLumTVWnd* mainWnd);
    explicit CReportInfo(const stMonitorHost& host);   // without a main window
    ~CReportInfo();   // StopMonitorFreezingPic
    CReportInfo(const CReportInfo&) = delete;
    CReportInfo& operator=(const CReportInfo&) = delete;

    // Starts the monitor thread (a running one is stopped first); false when the
    // event or the thread cannot be made.
    bool MonitorFreezingPic();
    // Clears the running flag, wakes the thread and waits for it at most
    // StopWaitMs; a thread still busy then (in a request) is left to end alone.
    void StopMonitorFreezingPic();
    bool IsMonitorRunning();

    // One settings request; true and the record filled on success.
    static bool GetFreezingPicInfo(FreezingPicConfig& config, const std::atomic<bool>* abort = nullptr);
    // One report of a frozen picture; true when the transfer completed.
    static bool ReportVideoStop(const std::wstring& roomNum, const std::atomic<bool>* abort = nullptr);

    static const DWORD StopWaitMs = 500;
    static const int FetchTries = 5;
    static const DWORD FetchRetryMs = 300000;
    static const DWORD CaptureRetryMs = 5000;
    static const DWORD ReportBackOffMs = 300000;

    // Tests: each wait of the thread asks the hook how long to wait, given what it
    // waits for and the milliseconds it would wait; a stop still ends the wait.
    enum MonitorWait { WAIT_FETCH_RETRY, WAIT_SAMPLE, WAIT_CAPTURE_RETRY };
    typedef std::function<DWORD(MonitorWait kind, DWORD milliseconds)> WaitHook;
    void SetWaitHookForTest(WaitHook hook) { m_waitHook = std::move(hook); }

private:
    struct stShared {
        std::atomic<bool> bStop{false};
        HANDLE hEvent = nullptr;   // auto-reset; a stop sets it to end every wait
        stMonitorHost host;
        WaitHook waitHook;
        ~stShared();
        // False when the monitor is to end.
        bool Wait(MonitorWait kind, DWORD milliseconds);
        bool IsOptionOn() const { return !host.pOption || host.pOption->load(); }
    };
    static void MonitorThreadProc(std::shared_ptr<stShared> shared);
    static void MonitorCycles(stShared& shared, const FreezingPicConfig& config);

    void StopLocked();

    // Start and stop come from the publishing threads and from the UI thread's close.
    std::mutex m_lock;
    CLumTVWnd* m_pWndMain = nullptr;
    stMonitorHost m_host;
    WaitHook m_waitHook;
    std::shared_ptr<stShared> m_pShared;
    HANDLE m_hThread = nullptr;
};
