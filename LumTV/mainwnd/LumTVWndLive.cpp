// Going live and stopping: the host's start, the push address, the start and stop
// notifications, the room picture, the reports to the site, the push-mode switch,
// the mode view, recording and the main window's timers.
//
// The start and end threads work on a copy of the window's members (stLiveCopy);
// what only the UI thread may do (timers, message boxes, the picture monitor) they
// hand to it through WM_RUN_ON_UI.
#include "LumTVWnd.h"

#include "FileHelpers.h"
#include "JsonText.h"
#include "LiveStatusThread.h"
#include "Log.h"
#include "MainWndMessages.h"
#include "PublishThread.h"
#include "PushAddress.h"
#include "ReportInfo.h"
#include "SiteUrl.h"
#include "SocketIORemote.h"
#include "TextHelpers.h"
#include "ThirdCommon.h"
#include "WndMsgBoxUI.h"
#include "win32/CommonDialogs.h"
#include "win32/FileSys.h"
#include "win32/Kernel.h"
#include "win32/Shell.h"
#include "win32/Window.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <thread>

using namespace DuiLib;

#define MAINLOG(level, ...) LogAt(__FILEW__, __LINE__)(level, __VA_ARGS__)

// What the publishing threads read of the window, copied on the UI thread when
// they start. The shared parts outlive the window; monitor is used only inside work
// run on the UI thread, which runs only while the window lives.
struct stLiveCopy {
    HWND window = nullptr;
    std::thread::id uiThread;
    std::shared_ptr<stEngineGate> gate;
    std::shared_ptr<std::atomic<bool>> live;
    std::shared_ptr<std::mutex> uploadLock;
    std::shared_ptr<stUiWorkQueue> uiWork;
    CReportInfo* monitor = nullptr;
    bool offline = false;
    bool official = false;
    bool useBestIp = false;
    // The starts the window asked (read on its thread), and a stop's: those before it.
    std::shared_ptr<unsigned> startsAsked;
    unsigned startsBefore = 0;
    std::string token;
    std::wstring pushUrl, pushName, pullUrl, lastOfficial, userName, roomNum;
};

namespace {

const wchar_t* const kCaption = L"星澜助手";
// Free bytes a recording needs before going live: more than 5 GiB.
const unsigned long long kMinRecordBytes = 5ULL << 30;
const int kRoomPictureWidth = 640, kRoomPictureHeight = 360;
const int kRoomPictureStride = (kRoomPictureWidth * 3 + 3) & ~3;
// A room picture with more black sample points than this is not shown to viewers.
const float kMaxBlackShare = 0.6f;
const UINT kRoomPictureRetryMs = 60000;

// Runs work on the window's UI thread (now when already there); false when the
// window is gone.
bool RunOnWindow(const stLiveCopy& copy, std::function<void()> work)
{
    if (std::this_thread::get_id() == copy.uiThread) {
        if (!IsWindow(copy.window)) return false;
        work();
        return true;
    }
    return PostUiWork(copy.uiWork, copy.window, std::move(work));
}

// A message box of the UI thread, asked from a worker that waits for the answer;
// 0 when the window went away or the worker was told to stop first.
UINT AskOnWindow(const stLiveCopy& copy, const wchar_t* text, UINT type, DWORD exStyle, const std::atomic<bool>* stop)
{
    struct stAnswer {
        std::mutex lock;
        std::condition_variable done;
        bool answered = false;
        UINT value = 0;
    };
    auto answer = std::make_shared<stAnswer>();
    HWND window = copy.window;
    std::wstring message = text;
    bool posted = RunOnWindow(copy, [answer, window, message, type, exStyle] {
        UINT value = ShowMsgBox(window, message.c_str(), kCaption, type, exStyle);
        std::lock_guard<std::mutex> guard(answer->lock);
        answer->value = value;
        answer->answered = true;
        answer->done.notify_all();
    });
    if (!posted) return 0;
    std::unique_lock<std::mutex> guard(answer->lock);
    while (!answer->answered) {
        if ((stop && *stop) || !IsWindow(window)) return 0;
        answer->done.wait_for(guard, std::chrono::milliseconds(100));
    }
    return answer->value;
}

void SetWindowTimer(const stLiveCopy& copy, UINT_PTR id, UINT ms)
{
    HWND window = copy.window;
    RunOnWindow(copy, [window, id, ms] {
        if (ms) SetTimer(window, id, ms, nullptr);
        else KillTimer(window, id);
    });
}

std::string ReplyText(const CByteBuffer& reply)
{
    std::string text(reply.GetData() ? reply.GetData() : "", (size_t)reply.GetSize());
    return text.substr(0, text.find('\0'));
}

// Format 2: "ret" of the start notification, "-1" for a failed call or a reply
// that is not JSON.
std::string NotifyStart(const stLiveCopy& copy)
{
    MAINLOG(LOG_SAY, L"StratLiveNotify start");
    if (!copy.gate->Run([](IObsCore*) {})) return "-1";
    CByteBuffer reply;
    std::string url = MakeSiteUrl("/app/room/notify/act/startbroadcast/token/" + UrlEncode(copy.token));
    if (!CThirdCommon::HttpRequest(url, "", &reply, true)) {
        MAINLOG(LOG_SAY, L"StratLiveNotify post data to server failed");
        return "-1";
    }
    Json::Value root;
    if (!ParseJsonText(ReplyText(reply), root) || !root.isObject()) return "-1";
    std::string ret = JsonValueText(root["ret"]);
    if (ret != "1") MAINLOG(LOG_SAY, L"CLumTVWnd::StratLiveNotify : ret:%s", ret.c_str());
    return ret;
}

// Format 3, once more when the first transfer failed; 0 when the last one went through.
int NotifyStop(const stLiveCopy& copy)
{
    if (copy.offline) return 0;
    MAINLOG(LOG_SAY, L"StopLiveNotify  start");
    std::string url = MakeSiteUrl("/app/room/notify/act/stopbroadcast/token/" + UrlEncode(copy.token));
    CByteBuffer reply;
    bool sent = CThirdCommon::HttpRequest(url, "", &reply, true);
    if (!sent) {
        MAINLOG(LOG_SAY, L"StopLiveNotify  first failed, Stop Again");
        CByteBuffer again;
        sent = CThirdCommon::HttpRequest(url, "", &again, true);
        if (!sent) MAINLOG(LOG_ERROR, L"StopLiveNotify second failed");
    }
    MAINLOG(LOG_SAY, L"StopLiveNotify  End");
    return sent ? 0 : -1;
}

// Format 6.
bool PostFlowReport(const std::string& token, const std::wstring& flow, int command)
{
    std::string body = "token=" + UrlEncode(token) + "&flow=" + UrlEncode(WideToUtf8(flow)) +
                       "&command=" + std::to_string(command);
    CByteBuffer reply;
    bool sent = CThirdCommon::HttpRequest(MakeHostUrl(HOST_ANCHORFLOW, "/vesk/add-anchor-flow"), body, &reply, false);
    if (sent) MAINLOG(LOG_SAY, L"ReportOfficalStream post data to server OK command:%d", command);
    else MAINLOG(LOG_SAY, L"ReportOfficalStream post data to server failed command:%d", command);
    return sent;
}

// The engine's current output picture: BGRA, lineBytes per line. False (logged
// under prefix) when there is no picture.
bool GrabPicture(IObsCore* engine, const wchar_t* prefix, std::vector<uint8_t>& pixels, int& width, int& lineBytes,
                 int& lines)
{
    width = engine ? engine->GetVideoWidth() : 0;
    int height = engine ? engine->GetVideoHeight() : 0;
    if (width < 1 || height < 1) {
        MAINLOG(LOG_ERROR, L"%ls  image  nWidth : %d nHeight : %d", prefix, width, height);
        return false;
    }
    pixels.assign((size_t)(width + 16) * height * 4, 0);
    int size = -1;
    lineBytes = lines = 0;
    size = engine->GetCurrentPic(pixels.data(), (int)pixels.size(), &lineBytes, &lines);
    // The engine's figures must describe a picture inside the buffer it was given.
    bool fits = lineBytes >= width * 4 && lines > 0 && (size_t)lineBytes * lines <= pixels.size();
    if (size <= 0 || !fits) {
        MAINLOG(LOG_ERROR, L"%ls  image Error nRgbSize : %d", prefix, size);
        return false;
    }
    MAINLOG(LOG_SAY, L"OBSCore GetCurrentPic OK, Size:%d", size);
    return true;
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes)
{
    std::ifstream file(WideToUtf8(path), std::ios::binary);
    if (!file) {
        MAINLOG(LOG_ERROR, L"UploadRoomPic  Create jpg file failed");
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        MAINLOG(LOG_ERROR, L"UploadRoomPic  Get jpg file Size failed");
        return false;
    }
    return true;
}

// Steps G: grab, darkness test, 640 x 360 JPEG, upload. One at a time: the
// callers share the file. While *abort is set the uploads end early.
bool UploadRoomPicture(const stLiveCopy& copy, const std::atomic<bool>* abort = nullptr)
{
    std::lock_guard<std::mutex> one(*copy.uploadLock);
    MAINLOG(LOG_SAY, L"UploadRoomPic  image  start");
    std::vector<uint8_t> pixels;
    int width = 0, lineBytes = 0, lines = 0;
    bool grabbed = false;
    copy.gate->Run([&](IObsCore* engine) { grabbed = GrabPicture(engine, L"UploadRoomPic", pixels, width, lineBytes, lines); });
    if (!grabbed) return false;
    SetWindowTimer(copy, MAINWND_TIMER_ROOM_PICTURE, 0);
    if (CLumTVWnd::ImageBlackArea(pixels.data(), lineBytes / 4, lines) > kMaxBlackShare) {
        SetWindowTimer(copy, MAINWND_TIMER_ROOM_PICTURE, kRoomPictureRetryMs);
        return false;
    }
    std::vector<uint8_t> rgb((size_t)kRoomPictureStride * kRoomPictureHeight);
    if (!CThirdCommon::ScaleBmp(pixels.data(), width, lines, lineBytes, rgb.data(), kRoomPictureWidth,
                                kRoomPictureHeight)) {
        MAINLOG(LOG_ERROR, L"UploadRoomPic  image  CThirdCommon::ScaleBmp failed");
        return false;
    }
    MAINLOG(LOG_SAY, L"Sacle Bitmap OK, width:%d, height:%d", kRoomPictureWidth, kRoomPictureHeight);
    std::wstring path = CLumTVWnd::RoomPicturePath();
    CreateDirectoryChain(path.substr(0, path.rfind(L'/') + 1));
    if (CThirdCommon::SaveToJpeg(WideToUtf8(path), rgb.data(), kRoomPictureWidth, kRoomPictureHeight,
                                 kRoomPictureStride) < 0) {
        MAINLOG(LOG_ERROR, L"UploadRoomPic  CThirdCommon::SaveToJpeg failed %ls", path.c_str());
        return false;
    }
    MAINLOG(LOG_SAY, L"Bitmap To Jpeg OK");
    std::string jpeg;
    if (!ReadWholeFile(path, jpeg)) return false;
    MAINLOG(LOG_SAY, L"Read Jpeg Data Ok");
    std::string url = CLumTVWnd::RoomPictureUploadUrl(copy.token);
    CByteBuffer reply, again;
    if (!CThirdCommon::HttpRequest(url, jpeg, &reply, false, abort) &&
        !CThirdCommon::HttpRequest(url, jpeg, &again, false, abort)) {
        MAINLOG(LOG_ERROR, L"UploadRoomPic  upload jpg file failed");
        return false;
    }
    MAINLOG(LOG_SAY, L"UploadRoomPic image end");
    return true;
}

} // namespace

// The room picture worker: its state is shared with it, so that an upload still
// running when the window goes ends on its own (told to stop).
struct stRoomPictureJob {
    std::mutex lock;
    bool bRunning = false;              // under lock
    std::optional<stLiveCopy> next;     // under lock: the latest request not yet taken
    std::atomic<bool> bStop{false};

    static void Run(std::shared_ptr<stRoomPictureJob> job)
    {
        std::unique_lock<std::mutex> guard(job->lock);
        while (job->next && !job->bStop) {
            stLiveCopy copy = std::move(*job->next);
            job->next.reset();
            guard.unlock();
            if (!UploadRoomPicture(copy, &job->bStop)) MAINLOG(LOG_ERROR, L"UploadRoomPic Error");
            guard.lock();
        }
        job->bRunning = false;
    }
};

namespace {

// Steps E6 and E7: the host's addresses, push and pull addresses, stream name, user
// and room. Every value is form-encoded: names and addresses come from outside. The
// push address is chosen here, on the start thread: the scheduler may take seconds.
std::string MakeSignLogBody(const stLiveCopy& copy)
{
    std::string ip = CThirdCommon::GetWebIp() + "__" + CLumTVWnd::GetLocalIpAddress();
    std::string plug = WideToUtf8(copy.useBestIp ? MakeBestPushUrl(copy.pushUrl) : copy.pushUrl);
    if (!copy.useBestIp && !plug.empty()) plug += "__" + CLumTVWnd::ResolveUrlHost(WideToUtf8(copy.pushUrl));
    std::wstring name = copy.pushName;
    size_t amp = name.find(L'&');
    if (amp != std::wstring::npos) name[amp] = L'@';
    std::string pull = WideToUtf8(copy.pullUrl);
    if (!copy.useBestIp && !pull.empty()) pull += "__" + CLumTVWnd::ResolveUrlHost(WideToUtf8(copy.lastOfficial));
    return "anchorIp=" + UrlEncode(ip) + "&anchorPlug=" + UrlEncode(plug) + "&anchorPlugName=" +
           UrlEncode(WideToUtf8(name)) + "&anchorPull=" + UrlEncode(pull) + "&anchorUser=" +
           UrlEncode(WideToUtf8(copy.userName)) + "&anchorRoom=" + UrlEncode(WideToUtf8(copy.roomNum));
}

// Step E9: the site refused the start (or could not be asked).
void AnswerRefusal(const stLiveCopy& copy, const std::string& ret, const std::atomic<bool>& stop)
{
    static const std::map<std::string, const wchar_t*> kReasons = {
        {"-3", L"账号被锁定，请联系客服解锁后再直播!"},
        {"-4", L"账号没有实名认证，请联系客服实名认证后再直播!"},
        {"-5", L"您需要和星澜TV签约后再直播!"},
        {"-6", L"账号的“赛事类型”为空，不能开播请重试!"},
    };
    UINT next = WM_STOP_PUBLISH;
    auto reason = kReasons.find(ret);
    if (reason != kReasons.end()) {
        AskOnWindow(copy, reason->second, MB_OK | MSGBOX_AUTOCLOSE, WS_EX_TOPMOST, &stop);
    } else if (copy.official) {
        UINT answer = AskOnWindow(copy, L" 开播失败，是否重新开播? (10秒后会 自动开播)", MB_YESNO | MSGBOX_AUTOCLOSE,
                                  WS_EX_TOPMOST, &stop);
        if (answer == IDYES || answer == MSGBOX_AUTOCLOSE) next = WM_START_PUBLISH;
    } else {
        AskOnWindow(copy, L"开播失败，请重新开播！如果连续多次这样，请联系客服！", MB_OK, WS_EX_TOPMOST, &stop);
    }
    if (!stop) ::PostMessageW(copy.window, next, 0, 0);
}

// Steps E, on the start thread.
void RunStartSequence(const stLiveCopy& copy, stPublishThread& self)
{
    MAINLOG(LOG_SAY, L"Start Obs StartPublish success");
    SetWindowTimer(copy, MAINWND_TIMER_LIVE_CLOCK, 1000);
    std::string ret = copy.offline ? "-1" : NotifyStart(copy);
    if (self.bStop) return;
    if (copy.offline || ret == "1") {
        *copy.live = true;
        ::PostMessageW(copy.window, WM_PUBLISH_STARTED, 0, 0);
        if (!copy.offline && !UploadRoomPicture(copy)) MAINLOG(LOG_ERROR, L"UploadRoomPic Error");
        MAINLOG(LOG_SAY, L"UpObsIp start");
        CByteBuffer reply;
        CThirdCommon::HttpRequest(MakeRestUrl("/anchor-sign-log"), MakeSignLogBody(copy), &reply, false);
        MAINLOG(LOG_SAY, L"UpObsIp End");
        CReportInfo* monitor = copy.monitor;
        RunOnWindow(copy, [monitor] {
            if (monitor) monitor->MonitorFreezingPic();
        });
    } else {
        AnswerRefusal(copy, ret, self.bStop);
    }
    MAINLOG(LOG_SAY, L"Start Obs StartPublish END");
}

// Steps J3 after the engine's stop (run on the engine queue), on the end thread.
void RunEndSequence(const stLiveCopy& copy)
{
    MAINLOG(LOG_SAY, L"ObsCore StopPublish finish");
    NotifyStop(copy);
    MAINLOG(LOG_SAY, L"StopLiveNotify finish");
    PostFlowReport(copy.token, copy.lastOfficial, 3);
    // A start asked after this stop, while the site kept its notice (remote, reconnect,
    // retry), is what the engine does now: the window stays as that start made it.
    CReportInfo* monitor = copy.monitor;
    HWND window = copy.window;
    std::shared_ptr<unsigned> starts = copy.startsAsked;
    unsigned before = copy.startsBefore;
    RunOnWindow(copy, [monitor, window, starts, before] {
        if (*starts != before) {
            MAINLOG(LOG_SAY, L"WM_OBS_ONLINE_END left out: a start was asked after this stop");
            return;
        }
        if (monitor) monitor->StopMonitorFreezingPic();
        KillTimer(window, MAINWND_TIMER_LIVE_CLOCK);
        ::PostMessageW(window, WM_OBS_ONLINE_END, 0, 0);
    });
    MAINLOG(LOG_SAY, L"End Obs end");
}

} // namespace

stLiveCopy CLumTVWnd::MakeLiveCopy()
{
    stLiveCopy copy;
    copy.window = m_hWnd;
    copy.uiThread = m_uiThread;
    copy.gate = m_pEngineGate;
    copy.live = m_pLiveFlag;
    copy.startsAsked = m_pStartsAsked;
    copy.uploadLock = m_pUploadLock;
    copy.uiWork = m_pUiWork;
    copy.monitor = m_pReportInfo;
    copy.offline = m_bOffline;
    copy.official = m_bOfficialAccount;
    copy.useBestIp = m_bUseBestIp;
    copy.token = GetCurrentToken();
    copy.pushUrl = m_strPushUrl;
    copy.pushName = m_strPushName;
    copy.pullUrl = m_strPullStreamUrl;
    copy.lastOfficial = GetLastOfficialFlow();
    copy.userName = m_strUserName;
    copy.roomNum = m_strRoomNum;
    return copy;
}

// ---- going live ----------------------------------------------------------------

void CLumTVWnd::GoLive()
{
    if (m_pObsCore && m_pObsCore->GetRecordWhileLive() && !HasEnoughDiskSpace()) {
        UINT answer = ShowMsgBox(m_hWnd, L"磁盘空间不足5G,请设置录像磁盘路径。取消继续直播但不录像！", kCaption, MB_OKCANCEL,
                                 WS_EX_APPWINDOW);
        if (answer == IDOK) {
            ::PostMessageW(m_hWnd, WM_STOP_PUBLISH, 0, 0);
            return;
        }
        PostEngineCall([](IObsCore* engine) { engine->SetRecordWhileLive(false); });
        if (auto* record = Find<COptionUI>(L"OptionUI9")) record->Selected(false, false);
    }
    if (!m_bOffline) {
        if (!CheckHostRight()) return;
        std::wstring url, name;
        if (StratLiveGetStream(url, name, !m_bReplayMode) != 0) {
            MAINLOG(LOG_SAY, L"获取推流地址出错，请重试！");
            ShowMsgBox(m_hWnd, L"获取推流地址出错，请重试！", kCaption, MB_OK, WS_EX_APPWINDOW);
            return;
        }
        SetPushStream(url, name);
    }
    if (auto* start = Find<CControlUI>(m_bReplayMode ? L"ID_OPT_MAIN_START_PLAY_VIDEO" : L"OptionUI5"))
        start->SetEnabled(false);
    if (auto* wait = Find<CControlUI>(L"ID_GIF_OBS_ONLINE_WAIT_CONTAINER")) wait->SetVisible(true);
    // The address goes in the engine's order too: a push switch still queued must not
    // put its own after it.
    std::wstring address = m_bUseBestIp ? GetBestPushUrl(m_strPushUrl) : m_strPushUrl, name = m_strPushName;
    if (m_pObsCore)
        PostEngineCall([address, name](IObsCore* engine) { engine->SetStreamUrl(address.c_str(), name.c_str()); });
    if (!m_bOffline) OpenRoomTitleDialog(false);
    ::PostMessageW(m_hWnd, WM_START_PUBLISH, 0, 0);
}

bool CLumTVWnd::HasEnoughDiskSpace()
{
    if (!m_pObsCore) return false;
    wchar_t folder[260] = {};
    if (m_pObsCore->GetRecordFolder(folder, 260) < 0 || folder[0] == 0) return false;
    // The folder may not exist yet: the free space of its nearest existing parent.
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(folder, &available, nullptr, nullptr)) return false;
    return IsEnoughRecordSpace(available.QuadPart);
}

bool CLumTVWnd::IsEnoughRecordSpace(unsigned long long freeBytes)
{
    return freeBytes > kMinRecordBytes;
}

bool CLumTVWnd::CheckHostRight()
{
    if (m_bIsHoster) return true;
    ShowMsgBox(m_hWnd, L"您的账户还未进行直播认证，请先登陆官网申请认证！", kCaption, MB_OK, WS_EX_APPWINDOW);
    return false;
}

int CLumTVWnd::StratLiveGetStream(std::wstring& url, std::wstring& name, bool live)
{
    MAINLOG(LOG_SAY, L"StratLiveGetStream start");
    std::string body = "roomNum=" + UrlEncode(WideToUtf8(m_strRoomNum)) + "&token=" + UrlEncode(GetCurrentToken()) +
                       "&live=" + (live ? "1" : "0");
    CByteBuffer reply;
    if (!CThirdCommon::HttpRequest(MakeRestUrl("/stream/get-push-stream"), body, &reply, false)) {
        MAINLOG(LOG_SAY, L"StratLiveGetStream post data to server failed");
        return -1;
    }
    Json::Value root;
    if (!ParseJsonText(ReplyText(reply), root) || !root.isObject()) {
        MAINLOG(LOG_SAY, L"CLumTVWnd::StratLiveGetStream : parse json error");
        return -1;
    }
    int status = atoi(JsonValueText(root["status"]).c_str());
    if (status != 200) {
        MAINLOG(LOG_SAY, L"CLumTVWnd::StratLiveGetStream : status:%d", status);
        return -1;
    }
    // A success without an address would publish to nowhere: it is a failure too.
    const Json::Value& data = root["data"];
    std::string pushUrl = data.isObject() ? JsonValueText(data["push_url"]) : std::string();
    if (pushUrl.empty()) {
        MAINLOG(LOG_SAY, L"CLumTVWnd::StratLiveGetStream : no push address");
        return -1;
    }
    url = Utf8ToWide(pushUrl);
    name = Utf8ToWide(JsonValueText(data["our_stream_name"]));
    MAINLOG(LOG_SAY, L"StratLiveGetStream end");
    return 0;
}

// ---- the publish messages --------------------------------------------------------

// The engine's start waits for a recording that still ends (its file made whole, or
// its muxer ended past its bound): on a worker, with the spinner turning, so that the
// window goes on answering.
void CLumTVWnd::OnStartPublish()
{
    if (!m_pObsCore) return;
    MAINLOG(LOG_SAY, L"Send obs StartPublish");
    m_bStopAsked = false;
    ++*m_pStartsAsked;
    HWND window = m_hWnd;
    std::shared_ptr<stEngineAsks> asks = m_pEngineAsks;
    PostEngineCall([window, asks](IObsCore* engine) {
        asks->bPublish = true;
        if (engine->StartPublish() <= 0) ::PostMessageW(window, WM_START_PUBLISH_FAILED, 0, 0);
    });
}

void CLumTVWnd::PostEngineCall(std::function<void(IObsCore*)> call, std::function<void()> reached)
{
    if (!reached) {
        m_engineQueue.Post(std::move(call));
        return;
    }
    std::shared_ptr<stUiWorkQueue> work = m_pUiWork;
    HWND window = m_hWnd;
    m_engineQueue.Post([call = std::move(call), reached = std::move(reached), work, window](IObsCore* engine) {
        call(engine);
        PostUiWork(work, window, reached);
    });
}

void CLumTVWnd::OnStartPublishFailed()
{
    MAINLOG(LOG_ERROR, L"Start Obs StartPublish() error\n");
    ShowMsgBox(m_hWnd, L"开播失败，请重新开播！", kCaption, MB_OK, WS_EX_TOPMOST);
    ::PostMessageW(m_hWnd, WM_STOP_PUBLISH, 0, 0);
}

void CLumTVWnd::OnEngineOnline()
{
    if (IsLive()) {
        MAINLOG(LOG_SAY, L"Recevie OBS_ONLINE_SUCCESS, but had published");
        return;
    }
    // The notice of a start the host has stopped since: the stop follows it in the engine.
    if (m_bStopAsked) {
        MAINLOG(LOG_SAY, L"Recevie OBS_ONLINE_SUCCESS after a stop was asked");
        return;
    }
    MAINLOG(LOG_SAY, L"Recevie OBS_ONLINE_SUCCESS");
    FinishPublishThread(m_pStartThread, L"startObsLine");
    MAINLOG(LOG_SAY, L"Create startObsLine thread");
    stLiveCopy copy = MakeLiveCopy();
    m_pStartThread = StartPublishThread([copy](stPublishThread& self) { RunStartSequence(copy, self); });
}

void CLumTVWnd::OnStopPublish()
{
    AskStopPublish();
}

void CLumTVWnd::StopLive()
{
    AskStopPublish();
}

// The stop takes its place in the engine queue behind what was asked before, so that
// the engine ends in the host's last ask; a start still telling the site stops there.
// The notices to the site go on their own thread once the engine has stopped; an
// earlier one still sending is not waited for.
// The window says stopped at once, a start still telling the site stops there, and a
// late notice of that start going online is ignored.
void CLumTVWnd::MarkStopAsked()
{
    m_bStopAsked = true;
    SetLive(false);
    if (m_pStartThread) m_pStartThread->bStop = true;
}

void CLumTVWnd::AskStopPublish(std::function<void()> reached)
{
    MAINLOG(LOG_SAY, L"End Obs start");
    MarkStopAsked();
    std::shared_ptr<stEngineAsks> asks = m_pEngineAsks;
    unsigned startsBefore = *m_pStartsAsked;
    PostEngineCall(
        [asks](IObsCore* engine) {
            asks->bPublish = false;
            engine->StopPublish();
        },
        [this, reached, startsBefore] {
            stLiveCopy copy = MakeLiveCopy();
            copy.startsBefore = startsBefore;
            m_pEndThread = StartPublishThread([copy](stPublishThread&) { RunEndSequence(copy); });
            if (reached) reached();
        });
}

bool CLumTVWnd::StartLive(bool live)
{
    if (!m_pObsCore) return false;
    std::wstring url, name;
    if (StratLiveGetStream(url, name, live) != 0) return false;
    SetPushStream(url, name);
    std::wstring address = m_bUseBestIp ? GetBestPushUrl(url) : url;
    // The broadcast's stop waits for a recording that still ends: on the engine queue,
    // where the address goes too, so that the start uses the new one.
    PostEngineCall([address, name](IObsCore* engine) {
        engine->SetStreamUrl(address.c_str(), name.c_str());
        engine->SaveSettings();
        engine->StopPublish();
        engine->StartPublish();
    });
    return true;
}

std::string CLumTVWnd::StratLiveNotify()
{
    return NotifyStart(MakeLiveCopy());
}

int CLumTVWnd::StopLiveNotify()
{
    return NotifyStop(MakeLiveCopy());
}

// ---- room picture --------------------------------------------------------------

std::wstring CLumTVWnd::RoomPicturePath()
{
    return GetAppDataPath() + L"/TALVERN/user/upload.jpg";
}

// The token stands in the path: encoded, so that it stays one path component.
std::string CLumTVWnd::RoomPictureUploadUrl(const std::string& token)
{
    return MakeSiteUrl("/app/room/notify/act/upimg/token/" + UrlEncode(token));
}

bool CLumTVWnd::UploadRoomPic()
{
    return UploadRoomPicture(MakeLiveCopy());
}

// Grabbing, encoding and two uploads of up to 10 s each stay off the UI thread;
// requests that come while one runs merge into one more, with the latest state.
// A counted worker: the program's end waits for it before the transfer library goes.
void CLumTVWnd::UploadRoomPicLater()
{
    if (!m_pRoomPictureJob) m_pRoomPictureJob = std::make_shared<stRoomPictureJob>();
    std::lock_guard<std::mutex> guard(m_pRoomPictureJob->lock);
    m_pRoomPictureJob->next = MakeLiveCopy();
    if (m_pRoomPictureJob->bRunning) return;
    std::shared_ptr<stRoomPictureJob> job = m_pRoomPictureJob;
    HANDLE thread = CreateThread([job] { stRoomPictureJob::Run(job); });
    if (!thread) {
        MAINLOG(LOG_ERROR, L"UploadRoomPic: no thread for the upload");
        return;
    }
    m_pRoomPictureJob->bRunning = true;
    CloseHandle(thread);
}

// The window goes: an upload in flight is aborted and the rest dropped, without a wait.
void CLumTVWnd::StopRoomPicUploads()
{
    if (m_pRoomPictureJob) m_pRoomPictureJob->bStop = true;
}

float CLumTVWnd::ImageBlackArea(const uint8_t* pixels, int pixelsPerLine, int lines)
{
    // Lines shorter than 32 pixels would give a step of 0: every pixel counts then.
    int step = std::max(1, pixelsPerLine / 32);
    int black = 0, counted = 0;
    for (int r = 0; r < lines; r += step) {
        for (int c = 0; c < pixelsPerLine; c += step) {
            const uint8_t* point = pixels + ((size_t)r * pixelsPerLine + c) * 4;
            ++counted;
            if (point[0] < 15 && point[1] < 15 && point[2] < 15) ++black;
        }
    }
    float share = counted ? (float)black / (float)counted : 0.0f;
    MAINLOG(LOG_SAY, L"CLumTVWnd::ImageBlackArea, BlackAreaSize:%f", (double)share);
    return share;
}

bool CLumTVWnd::SaveObsBkImage(const std::wstring& path)
{
    MAINLOG(LOG_SAY, L"SaveObsBkImage  image  start");
    std::vector<uint8_t> pixels;
    int width = 0, lineBytes = 0, lines = 0;
    // The window's own engine, not the gate a queued call may hold while it waits for a
    // recording to end: grabbing waits for no recording.
    if (!GrabPicture(m_pObsCore, L"SaveObsBkImage", pixels, width, lineBytes, lines)) return false;
    int stride = (width * 3 + 3) & ~3;
    std::vector<uint8_t> rgb((size_t)stride * lines);
    if (!CThirdCommon::ScaleBmp(pixels.data(), width, lines, lineBytes, rgb.data(), width, lines)) {
        MAINLOG(LOG_ERROR, L"SaveObsBkImage  image  CThirdCommon::ScaleBmp failed");
        return false;
    }
    MAINLOG(LOG_SAY, L"Sacle Bitmap OK, width:%d, height:%d", width, lines);
    CreateDirectoryChain(path.substr(0, path.rfind(L'/') + 1));   // not there yet on a fresh account
    if (CThirdCommon::SaveToJpeg(WideToAnsi(path.c_str(), (int)path.size()), rgb.data(), width, lines, stride) < 0) {
        MAINLOG(LOG_ERROR, L"SaveObsBkImage  CThirdCommon::SaveToJpeg failed %ls", path.c_str());
        return false;
    }
    MAINLOG(LOG_SAY, L"SaveObsBkImage OK");
    return true;
}

// ---- reports -------------------------------------------------------------------

bool CLumTVWnd::SetLiveStatus(bool on)
{
    if (m_bOffline || !m_pLiveStatusThread || !IsLive()) return false;
    m_pLiveStatusThread->PushLiveStatus("token=" + UrlEncode(GetCurrentToken()) +
                                        (on ? "&live_status=1" : "&live_status=0"));
    MAINLOG(LOG_SAY, L"CLumTVWnd::SetLiveStatus live_status=%d", on ? 1 : 0);
    return true;
}

void CLumTVWnd::UpdateLiveStatus()
{
    SetLiveStatus(HasShownLiveLogo(GetSceneItems(GetCurrentSceneKey()), L""));
}

bool CLumTVWnd::ReportOfficalStream(const std::wstring& flow, int command)
{
    return PostFlowReport(GetCurrentToken(), flow, command);
}

std::string CLumTVWnd::GetLocalIpAddress()
{
    char host[256] = {};
    if (gethostname(host, sizeof(host) - 1) != 0) return std::string();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return std::string();
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof(text));
    freeaddrinfo(found);
    return text;
}

std::string CLumTVWnd::ResolveUrlHost(const std::string& url)
{
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) return std::string();
    size_t start = scheme + 3, end = url.find('/', start);
    if (end == std::string::npos || end == start) return std::string();
    // The port is no part of the name looked up.
    std::string host = url.substr(start, end - start);
    host = host.substr(0, host.find(':'));
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::string();
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof(text));
    freeaddrinfo(found);
    return std::string("_") + text;
}

// ---- mode view and recording -----------------------------------------------------

bool CLumTVWnd::ShowModeControls(bool broadcastView)
{
    auto show = [this](const wchar_t* name, bool visible) {
        if (CControlUI* control = Find<CControlUI>(name)) control->SetVisible(visible);
    };
    for (const wchar_t* name : {L"ID_MAIN_LBE_REC_USER_NAME", L"ID_MAIN_BTN_MANAGER_REC_VIDEO", L"ID_MAIN_BTN_START_REC",
                                L"ID_MAIN_TEXT_REC_TIME"})
        show(name, !broadcastView);
    for (const wchar_t* name : {L"TextUI2", L"ID_MAIN_HLAYOUT_ROOM", L"TextUI1", L"OptionUI9"}) show(name, broadcastView);
    if (!m_bOffline) show(L"ID_MAIN_BTN_SET_ROOM_WALLPAPER", broadcastView);
    ShowBarrageButtons(broadcastView && !m_bOffline, IsProgramRunning(GetBarrageToolPath()));
    // The record view has its own start button: neither broadcast start shows there.
    show(m_bReplayMode ? L"ID_OPT_MAIN_START_PLAY_VIDEO" : L"OptionUI5", broadcastView);
    show(m_bReplayMode ? L"OptionUI5" : L"ID_OPT_MAIN_START_PLAY_VIDEO", false);
    return true;
}

void CLumTVWnd::StartRecording()
{
    MAINLOG(LOG_SAY, L"\n-----Click btn to start record------\n");
    m_bRecording = true;
    if (CControlUI* start = Find<CControlUI>(L"ID_MAIN_BTN_START_REC")) start->SetVisible(false);
    if (CControlUI* stop = Find<CControlUI>(L"ID_MAIN_BTN_STOP_REC")) stop->SetVisible(true);
    if (m_pObsCore) PostEngineCall(NewRecordStart());
    m_nRecordHostAsk = m_nRecordAsk;
    SetTimer(m_hWnd, MAINWND_TIMER_LIVE_CLOCK, 1000, nullptr);
}

// The mark goes to the window before the engine starts: a recording's end posted
// before it comes before it, and is of a recording asked before this one.
std::function<void(IObsCore*)> CLumTVWnd::NewRecordStart()
{
    int ask = ++m_nRecordAsk;
    std::shared_ptr<stEngineAsks> asks = m_pEngineAsks;
    std::shared_ptr<stUiWorkQueue> work = m_pUiWork;
    HWND window = m_hWnd;
    return [this, ask, asks, work, window](IObsCore* engine) {
        PostUiWork(work, window, [this, ask] { m_nRecordReached = ask; });
        asks->bRecord = true;
        int answer = engine->StartRecord("");
        if (answer <= 0) asks->bRecord = false;
        PostUiWork(work, window, [this, ask, answer] { OnRecordStartAnswered(ask, answer); });
    };
}

// For an ask that NewRecordStart counted and that leaves the running recording as it
// is: that recording is then the latest asked, so that its end by itself is told.
std::function<void()> CLumTVWnd::RecordAskKept()
{
    int ask = m_nRecordAsk;
    std::shared_ptr<stUiWorkQueue> work = m_pUiWork;
    HWND window = m_hWnd;
    return [this, ask, work, window] { PostUiWork(work, window, [this, ask] { m_nRecordReached = ask; }); };
}

void CLumTVWnd::StopRecording()
{
    MAINLOG(LOG_SAY, L"\n-----Click btn to stop record------\n");
    LeaveRecording();
}

// The record view's state off, and the engine's recording too (one that ended by
// itself lets its encoders go).
void CLumTVWnd::LeaveRecording()
{
    m_bRecording = false;
    if (CControlUI* start = Find<CControlUI>(L"ID_MAIN_BTN_START_REC")) start->SetVisible(true);
    if (CControlUI* stop = Find<CControlUI>(L"ID_MAIN_BTN_STOP_REC")) stop->SetVisible(false);
    std::shared_ptr<stEngineAsks> asks = m_pEngineAsks;
    if (m_pObsCore)
        PostEngineCall([asks](IObsCore* engine) {
            asks->bRecord = false;
            engine->StopRecord();
        });
    KillTimer(m_hWnd, MAINWND_TIMER_LIVE_CLOCK);
}

namespace {

// What the host is told of a recording that failed: what happened, then why. A cut
// file is called saved only when it plays.
std::wstring RecordFailureText(int failure, int what)
{
    std::wstring kept = (what & OBS_RECORD_KEPT_NOTHING) ? L"未能保存可播放的视频。" : L"视频保存到中断之处。";
    std::wstring text = (what & OBS_RECORD_WITH_STREAM)
                            ? ((what & OBS_RECORD_CUT) ? L"同步录制已中断，直播继续，" + kept : L"同步录制失败，直播继续。")
                            : ((what & OBS_RECORD_CUT) ? L"录制已中断，" + kept : L"录制失败，");
    switch (failure) {
    case OBS_RECORD_NOT_WRITABLE: return text + L"视频保存路径无法写入，请在设置中更换视频保存路径！";
    case OBS_RECORD_DISK_FULL: return text + L"磁盘空间已满，请设置录像磁盘路径！";
    case OBS_RECORD_NO_MUXER: return text + L"录制组件缺失，请重新安装星澜助手！";
    case OBS_RECORD_MUXER_ENDED: return text + L"录制组件意外退出，请重新录制！";
    case OBS_RECORD_TOO_SLOW: return text + L"磁盘写入太慢，请设置录像磁盘路径！";
    default: return text + L"请重新录制！";
    }
}

} // namespace

void CLumTVWnd::OnRecordStartAnswered(int ask, int answer)
{
    // The answer to a start the host has stopped and asked again since is of no
    // recording the window shows.
    if (answer > 0 || ask < m_nRecordHostAsk || !m_bRecording) return;
    MAINLOG(LOG_ERROR, L"StartRecord failed: %d", answer);
    LeaveRecording();
    ShowMsgBox(m_hWnd, RecordFailureText(-answer, 0).c_str(), kCaption, MB_OK, WS_EX_TOPMOST);
}

// The engine's recording failed without a stop. Beside a broadcast, recording while
// live goes off, as the option then says; the broadcast goes on.
void CLumTVWnd::OnRecordFailed(int failure, int what)
{
    MAINLOG(LOG_ERROR, L"Recording failed in the engine: %d, %d", failure, what);
    if (what & OBS_RECORD_WITH_STREAM) {
        if (auto* record = Find<COptionUI>(L"OptionUI9")) record->Selected(false, false);
        PostEngineCall([](IObsCore* engine) { engine->SetRecordWhileLive(false); });
    } else if (!m_bRecording || m_nRecordReached != m_nRecordAsk) {
        return;
    } else {
        LeaveRecording();
    }
    ShowMsgBox(m_hWnd, RecordFailureText(failure, what).c_str(), kCaption, MB_OK, WS_EX_TOPMOST);
}

void CLumTVWnd::OpenRecordFolder()
{
    if (!m_pObsCore) return;
    wchar_t folder[260] = {};
    if (m_pObsCore->GetRecordFolder(folder, 260) > 0)
        ShellExecuteW(nullptr, L"open", folder, L"", L"", SW_SHOW);
}

// ---- timers ----------------------------------------------------------------------

void CLumTVWnd::OnTimer(UINT_PTR id)
{
    if (id == MAINWND_TIMER_REMOTE_SCHEDULE) {
        if (m_pSioRemote) m_pSioRemote->ProcessSchedule();
    } else if (id == MAINWND_TIMER_ROOM_PICTURE) {
        UploadRoomPicLater();
    } else if (id == MAINWND_TIMER_LIVE_CLOCK && m_pObsCore) {
        int s = m_pObsCore->GetStreamTime() / 1000;
        wchar_t text[32];
        swprintf(text, 32, L"%02d:%02d:%02d", s / 3600, s % 3600 / 60, s % 60);
        if (IsLive()) {
            if (CControlUI* clock = Find<CControlUI>(L"TextUI1")) clock->SetText(text);
        } else if (m_bRecording) {
            if (CControlUI* clock = Find<CControlUI>(L"ID_MAIN_TEXT_REC_TIME")) clock->SetText(text);
        }
        if (!m_bRemoteMode) return;
        // Counted over the whole process, as every fifth tick reports.
        static int s_ticks = 0;
        if (++s_ticks % 5 == 0 && m_pSioRemote) ReportPushStatus(2);
    }
}
