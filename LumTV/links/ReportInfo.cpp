/*
 * Watches the engine's output for a picture that stops changing and reports it to the site.
 * MonitorFreezingPic starts a worker that fetches settings, forces them into usable ranges, lays a
 * grid of points over the picture and runs cycles of captures, one table row per capture. A
 * complete table is compared, and a report is posted when enough points kept their value. Object
 * and worker share an stShared through shared_ptr, so a worker that outlasts a stop keeps its
 * state; m_lock orders starts and stops.
 */
#include "ReportInfo.h"
#include "ByteBuffer.h"
#include "JsonText.h"
#include "Log.h"
#include "LumTVWnd.h"
#include "SiteUrl.h"
#include "TextHelpers.h"
#include "ThirdCommon.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

const wchar_t* const kSource = L"ReportInfo";

const FreezingPicConfig kDefaults;

// Reads one member into out; false when jsoncpp cannot convert it to the type (a
// missing member reads as false, 0 or 0.0).
bool ReadMember(const Json::Value& data, const char* name, bool& out)
{
    // The const operator[] gives a null value for a missing key and adds nothing to the object. It
    // needs data to be an object or null, which ParseFreezingPicReply has checked.
    const Json::Value& value = data[name];
    if (!value.isConvertibleTo(Json::booleanValue))
        return false;
    out = value.asBool();
    return true;
}

bool ReadMember(const Json::Value& data, const char* name, int& out)
{
    const Json::Value& value = data[name];
    if (!value.isConvertibleTo(Json::intValue))
        return false;
    out = value.asInt();
    return true;
}

bool ReadMember(const Json::Value& data, const char* name, double& out)
{
    const Json::Value& value = data[name];
    if (!value.isConvertibleTo(Json::realValue))
        return false;
    out = value.asDouble();
    return true;
}

template <class T>
void KeepInRange(T& value, T low, T high, T fallback)
{
    if (!(value >= low && value <= high))
        value = fallback;
}

// An axis of the sampled area: 0 <= start < end <= 1, else the axis's defaults.
void KeepAxis(double& start, double& end, double defaultStart, double defaultEnd)
{
    // Written as a negation so that a NaN fails too. Both ends are replaced together: 0.8 and 0.75
    // become the default pair, not one sent end beside one default end.
    if (!(start >= 0.0 && start < end && end <= 1.0)) {
        start = defaultStart;
        end = defaultEnd;
    }
}

} // namespace

// ---- the monitor's pure rules --------------------------------------------------------

size_t stFreezingGrid::BytesNeeded() const
{
    if (nColumns <= 0 || nRows <= 0)
        return 0;
    // With the default settings on 1920 x 1080 the last point is column 480 + 7 * 120 = 1320 of
    // row 270 + 7 * 67 = 739, pixel 1420200, so 5680803 bytes are needed.
    size_t lastPixel = (size_t)(nY0 + (nRows - 1) * nDy) * (size_t)nWidth + (size_t)(nX0 + (nColumns - 1) * nDx);
    return lastPixel * 4 + 3;   // the three colour bytes of the last point
}

FreezingReply ParseFreezingPicReply(const std::string& reply, FreezingPicConfig& config, int* status)
{
    *status = 0;
    Json::Value root;
    if (!ParseJsonText(reply, root) || !root.isObject())
        return FREEZING_REPLY_NOT_JSON;
    *status = atoi(JsonValueText(root["status"]).c_str());
    if (*status != 200)
        return FREEZING_REPLY_STATUS;
    const Json::Value& data = root["data"];
    // An absent or null data member passes: every setting then reads as zero or false, so the
    // monitor stays off. Looking up a member in other types is an error in jsoncpp.
    if (!data.isObject() && !data.isNull())
        return FREEZING_REPLY_BAD_VALUE;
    FreezingPicConfig read;
    bool ok = ReadMember(data, "bMonitorFreezingPic", read.bMonitorFreezingPic) &&
              ReadMember(data, "nMonitorTime", read.nMonitorTime) && ReadMember(data, "nSampleNum", read.nSampleNum) &&
              ReadMember(data, "xMonitorPointNum", read.xMonitorPointNum) &&
              ReadMember(data, "yMonitorPointNum", read.yMonitorPointNum) &&
              ReadMember(data, "fHStartPos", read.fHStartPos) && ReadMember(data, "fHEndPos", read.fHEndPos) &&
              ReadMember(data, "fVStartPos", read.fVStartPos) && ReadMember(data, "fVEndPos", read.fVEndPos) &&
              ReadMember(data, "fSamePercent", read.fSamePercent);
    if (!ok)
        return FREEZING_REPLY_BAD_VALUE;
    config = read;
    return FREEZING_REPLY_OK;
}

void ApplyFreezingRanges(FreezingPicConfig& config)
{
    // After these four lines the sampling interval is at least 1000 / 100 = 10 ms and both grid
    // divisors are at least 1, which MakeFreezingGrid relies on.
    KeepInRange(config.nMonitorTime, 1000, 86400000, kDefaults.nMonitorTime);
    KeepInRange(config.nSampleNum, 2, 100, kDefaults.nSampleNum);
    KeepInRange(config.xMonitorPointNum, 1, 64, kDefaults.xMonitorPointNum);
    KeepInRange(config.yMonitorPointNum, 1, 64, kDefaults.yMonitorPointNum);
    KeepAxis(config.fHStartPos, config.fHEndPos, kDefaults.fHStartPos, kDefaults.fHEndPos);
    KeepAxis(config.fVStartPos, config.fVEndPos, kDefaults.fVStartPos, kDefaults.fVEndPos);
    if (!(config.fSamePercent > 0.0 && config.fSamePercent <= 1.0))
        config.fSamePercent = kDefaults.fSamePercent;
}

stFreezingGrid MakeFreezingGrid(const FreezingPicConfig& config, int width, int height)
{
    stFreezingGrid grid;
    grid.nWidth = std::max(width, 0);
    grid.nHeight = std::max(height, 0);
    grid.nColumns = config.xMonitorPointNum;
    grid.nRows = config.yMonitorPointNum;
    grid.nX0 = (int)(grid.nWidth * config.fHStartPos);
    grid.nY0 = (int)(grid.nHeight * config.fVStartPos);
    int x1 = (int)(grid.nWidth * config.fHEndPos);
    int y1 = (int)(grid.nHeight * config.fVEndPos);
    // The division rounds down, so the last point stays short of the end position: on 1920 x 1080
    // with the defaults, nDx = (1440 - 480) / 8 = 120 and nDy = (810 - 270) / 8 = 67.
    grid.nDx = (x1 - grid.nX0) / grid.nColumns;
    grid.nDy = (y1 - grid.nY0) / grid.nRows;
    grid.nInterval = config.nMonitorTime / config.nSampleNum;
    return grid;
}

bool SampleFreezingGrid(const stFreezingGrid& grid, const uint8_t* buffer, size_t size, int* values)
{
    if (grid.Points() <= 0 || buffer == nullptr || size < grid.BytesNeeded())
        return false;
    for (int j = 0; j < grid.nRows; ++j) {
        for (int k = 0; k < grid.nColumns; ++k) {
            // The index takes rows of exactly nWidth pixels. Row 1, column 2 of the default 1920 x
            // 1080 grid is pixel (270 + 67) * 1920 + 480 + 240 = 647760, byte 2591040.
            size_t m = (size_t)(grid.nY0 + j * grid.nDy) * (size_t)grid.nWidth + (size_t)(grid.nX0 + k * grid.nDx);
            const int8_t* pixel = reinterpret_cast<const int8_t*>(buffer + 4 * m);
            values[j * grid.nColumns + k] = (299 * pixel[0] + 587 * pixel[1] + 114 * pixel[2]) / 1000;
        }
    }
    return true;
}

int CountUnchangedPoints(const std::vector<int>& table, int samples, int points)
{
    // Sample s of point p sits at s * points + p and is compared with sample 0. A table too short
    // for that counts no point as unchanged.
    if (samples <= 0 || points <= 0 || table.size() < (size_t)samples * (size_t)points)
        return 0;
    int unchanged = 0;
    for (int p = 0; p < points; ++p) {
        bool same = true;
        for (int s = 1; s < samples && same; ++s)
            same = table[(size_t)s * points + p] == table[p];
        unchanged += same ? 1 : 0;
    }
    return unchanged;
}

bool IsFrozenPicture(int unchanged, int points, double samePercent)
{
    // With 64 points and a share of 0.8, 52 unchanged points are frozen (0.8125) and 51 are not
    // (0.797).
    return points > 0 && (double)unchanged / (double)points >= samePercent;
}

size_t RegrownCaptureSize(int rowBytes, int height, const stFreezingGrid& grid)
{
    size_t reported = (size_t)std::max(rowBytes, 0) + 32;
    reported *= (size_t)std::max(height, 0);
    return std::max(reported, grid.BytesNeeded());
}

// The writer escapes every character beyond ASCII ("\u753b..."), which decodes to the
// same text; the whole JSON text is form-encoded since the room and the address come
// from outside.
std::string MakeVideoStopBody(const std::string& roomUtf8, const std::string& ip)
{
    Json::Value report(Json::objectValue);
    report["rnum"] = roomUtf8;
    report["ip"] = ip;
    report["msg"] = "画面停止";
    Json::StyledWriter writer;
    return "data=" + UrlEncode(writer.write(report));
}

// ---- the monitor object --------------------------------------------------------------

const DWORD CReportInfo::StopWaitMs;
const int CReportInfo::FetchTries;
const DWORD CReportInfo::FetchRetryMs;
const DWORD CReportInfo::CaptureRetryMs;
const DWORD CReportInfo::ReportBackOffMs;

CReportInfo::stShared::~stShared()
{
    if (hEvent != nullptr)
        CloseHandle(hEvent);
}

bool CReportInfo::stShared::Wait(MonitorWait kind, DWORD milliseconds)
{
    if (waitHook)
        milliseconds = waitHook(kind, milliseconds);
    // The flag is tested again after the wait, which also ends by timeout. A stop falling between
    // this test and the wait is not lost: the event stays set until a wait takes it.
    if (bStop)
        return false;
    WaitForSingleObject(hEvent, milliseconds);
    return !bStop;
}

CReportInfo::CReportInfo(CLumTVWnd* mainWnd) : m_pWndMain(mainWnd) {}

CReportInfo::CReportInfo(const stMonitorHost& host) : m_host(host) {}

CReportInfo::~CReportInfo()
{
    StopMonitorFreezingPic();
}

// The event is the process's own: a named one would be shared with another running
// copy of the program, whose stop would then wake this monitor. It starts set, so the
// thread's first wait passes at once.
bool CReportInfo::MonitorFreezingPic()
{
    std::lock_guard<std::mutex> guard(m_lock);
    StopLocked();
    auto shared = std::make_shared<stShared>();
    shared->hEvent = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    if (shared->hEvent == nullptr) {
        LogAt(kSource, __LINE__)(LOG_ERROR, L"MonitorFreezingPic CreateEvent Error %d\n", (int)GetLastError());
        return false;
    }
    if (m_pWndMain != nullptr)
        m_host = {m_pWndMain->GetEngineGate(), m_pWndMain->GetMonitorFreezingPicFlag(), m_pWndMain->GetRoomNum()};
    shared->host = m_host;
    shared->waitHook = m_waitHook;
    // The thread's function holds its own reference to the state, which lets it outlive this
    // object after a stop that timed out.
    m_hThread = CreateThread([shared] { MonitorThreadProc(shared); });
    if (m_hThread == nullptr) {
        LogAt(kSource, __LINE__)(LOG_ERROR, L"MonitorFreezingPic Create Thread Error %d\n", (int)GetLastError());
        return false;
    }
    // Stored once the thread exists, so StopLocked, which tests m_pShared alone, finds a handle to
    // wait for. After a failed start the event closes with the local reference.
    m_pShared = shared;
    return true;
}

void CReportInfo::StopMonitorFreezingPic()
{
    std::lock_guard<std::mutex> guard(m_lock);
    StopLocked();
}

bool CReportInfo::IsMonitorRunning()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // True from a successful start until the next stop. A thread that ended by itself still
    // counts, as its handle is kept until then.
    return m_hThread != nullptr;
}

void CReportInfo::StopLocked()
{
    if (m_pShared == nullptr)
        return;
    // The flag goes first: a thread woken by the event tests it at once and would otherwise sleep
    // again.
    m_pShared->bStop = true;
    SetEvent(m_pShared->hEvent);
    if (WaitForSingleObject(m_hThread, StopWaitMs) != WAIT_OBJECT_0)
        LogAt(kSource, __LINE__)(LOG_ERROR, L"=========wait freezing pic thread close time out =============");
    CloseHandle(m_hThread);   // detaches a thread still running; it keeps its state
    m_hThread = nullptr;
    m_pShared.reset();
}

bool CReportInfo::GetFreezingPicInfo(FreezingPicConfig& config, const std::atomic<bool>* abort)
{
    CByteBuffer reply;
    if (!CThirdCommon::HttpRequest(MakeRestUrl("/vesk/get-check-data"), "", &reply, true, abort)) {
        LogAt(kSource, __LINE__)(LOG_SAY, L"Get Freezing pic info failed \n");
        return false;
    }
    std::string text(reply.GetData() ? reply.GetData() : "", (size_t)reply.GetSize());
    LogAt(kSource, __LINE__)(LOG_SAY, L"Get Freezing pic info: %ls", AnsiToWide(text.c_str(), -1).c_str());
    int status = 0;
    FreezingReply read = ParseFreezingPicReply(text, config, &status);
    if (read == FREEZING_REPLY_STATUS)
        LogAt(kSource, __LINE__)(LOG_SAY, L"Get Freezing pic info status:%d\n", status);
    else if (read != FREEZING_REPLY_OK)
        LogAt(kSource, __LINE__)(LOG_SAY, L"Get Freezing pic info parse json error\n");
    return read == FREEZING_REPLY_OK;
}

bool CReportInfo::ReportVideoStop(const std::wstring& roomNum, const std::atomic<bool>* abort)
{
    std::string body = MakeVideoStopBody(WideToUtf8(roomNum), CThirdCommon::GetWebIp());
    CByteBuffer reply;
    if (!CThirdCommon::HttpRequest(MakeRestUrl("/vesk/err-report?"), body, &reply, false, abort)) {
        LogAt(kSource, __LINE__)(LOG_SAY, L"Report video stop failed \n");
        return false;
    }
    std::string text(reply.GetData() ? reply.GetData() : "", (size_t)reply.GetSize());
    LogAt(kSource, __LINE__)(LOG_SAY, L"Report video stop result: %ls", AnsiToWide(text.c_str(), -1).c_str());
    return true;
}

// Five failed fetches end the thread: without the site's answer there is no on/off
// flag, and a monitor nobody asked for should not run.
void CReportInfo::MonitorThreadProc(std::shared_ptr<stShared> shared)
{
    FreezingPicConfig config;
    int fetchesLeft = FetchTries;
    bool fetched = false;
    while (fetchesLeft > 0 && !shared->bStop) {
        // Counted before the request, so a success at the first try leaves 4. The first retry
        // follows at once, because the event starts set, and the other three after FetchRetryMs
        // each; a fifth failure ends without a wait.
        --fetchesLeft;
        fetched = GetFreezingPicInfo(config, &shared->bStop);
        if (fetched || fetchesLeft == 0 || !shared->Wait(WAIT_FETCH_RETRY, FetchRetryMs))
            break;
    }
    if (!fetched && !shared->bStop)
        LogAt(kSource, __LINE__)(LOG_SAY, L"Freezing pic settings unavailable after %d fetches, no monitor\n",
                                 FetchTries);
    if (fetched && !config.bMonitorFreezingPic)
        RemoteLog(1, L"monitor freezing pic, bMonitor:%d, ReGetInfo:%d", 0, fetchesLeft);
    if (fetched && config.bMonitorFreezingPic) {
        // Missing keys were read as 0, so this must come before MakeFreezingGrid divides by the
        // point and sample counts.
        ApplyFreezingRanges(config);
        MonitorCycles(*shared, config);
    }
    LogAt(kSource, __LINE__)(LOG_SAY, L"=============Freezing pic safe to exit!!!!=========");
}

void CReportInfo::MonitorCycles(stShared& shared, const FreezingPicConfig& config)
{
    int width = 0, height = 0;
    // The picture size is read once, so the grid stays the same until the next start.
    if (!shared.host.pEngine || !shared.host.pEngine->Run([&](IObsCore* engine) {
            width = engine->GetVideoWidth();
            height = engine->GetVideoHeight();
        }))
        return;
    const stFreezingGrid grid = MakeFreezingGrid(config, width, height);
    const int samples = config.nSampleNum, points = grid.Points();
    std::vector<int> table((size_t)samples * points);
    // The larger of an estimate from the picture size and the grid's extent: SampleFreezingGrid
    // refuses a buffer below that extent, and the cycle would then stay incomplete.
    std::vector<uint8_t> buffer(std::max((size_t)(width + 16) * (size_t)height * 4, grid.BytesNeeded()));
    // The engine's result: above 0 a picture, 0 a buffer too small, below 0 none;
    // false when the engine is gone.
    int rowBytes = 0, pictureHeight = 0, result = -1;
    auto capture = [&] {
        // Buffer and sizes are cleared so that nothing of the previous picture can pass for the
        // new one. The size below is capped because the engine takes it as an int.
        std::fill(buffer.begin(), buffer.end(), 0);
        rowBytes = pictureHeight = 0;
        return shared.host.pEngine->Run([&](IObsCore* engine) {
            result = engine->GetCurrentPic(buffer.data(), (int)std::min(buffer.size(), (size_t)INT32_MAX), &rowBytes,
                                           &pictureHeight);
        });
    };

    long long retryAllowance = 0, backOff = 0;
    while (!shared.bStop) {
        std::fill(table.begin(), table.end(), 0);
        int captured = 0;
        bool abandoned = false;
        for (int s = 0; s < samples && !abandoned; ++s) {
            // The 5000 ms spent on a capture retry come off the next wait and a report adds
            // ReportBackOffMs, so 15000 becomes 10000 or 315000. The result stops at 0. Both
            // corrections apply once and can cross into the next cycle.
            DWORD wait = (DWORD)std::max(0LL, grid.nInterval - retryAllowance + backOff);
            retryAllowance = backOff = 0;
            if (!shared.Wait(WAIT_SAMPLE, wait))
                return;
            // The option off leaves the slot out, so this cycle is not compared.
            if (!shared.IsOptionOn())
                continue;
            if (!capture())
                return;
            if (result < 0) {
                // One retry per sample. If it yields no picture either, the slot stays empty and
                // the loop moves on.
                retryAllowance = CaptureRetryMs;
                if (!shared.Wait(WAIT_CAPTURE_RETRY, CaptureRetryMs) || !capture())
                    return;
            }
            if (result == 0) {
                // The next cycle starts over with a buffer of the size the engine asked for.
                buffer.assign(RegrownCaptureSize(rowBytes, pictureHeight, grid), 0);
                abandoned = true;
            } else if (result > 0 &&
                       SampleFreezingGrid(grid, buffer.data(), buffer.size(), &table[(size_t)s * points])) {
                ++captured;
            }
            // A slot without a picture is left out rather than read as black: a zeroed
            // buffer would look like a frozen picture.
        }
        // A slot left out still holds zeros, and comparing it would mix them with real values, so
        // only a full set of samples is judged.
        if (abandoned || captured < samples)
            continue;
        if (IsFrozenPicture(CountUnchangedPoints(table, samples, points), points, config.fSamePercent)) {
            // The result is not used: the back-off follows a failed report too. A picture that
            // stays frozen is reported again after another full cycle.
            ReportVideoStop(shared.host.strRoomNum, &shared.bStop);
            backOff = ReportBackOffMs;
        }
    }
}
