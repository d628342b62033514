/*
 * Turns the named events of a socket.io connection into actions on the main window, such as
 * stopping the broadcast, showing message boxes and running marquees. Login opens the connection;
 * PushEvent queues a record under m_csEvents and posts WM_BARRAGE_EVENT, and the window's message
 * handler takes out one record per message and hands it to DispatchEvent. A poll timer started in
 * InitWindow asks for the remaining play time while the broadcast is live, and OnPlayTime handles
 * a "playtime" record. OnClose stops the timer and ends the connection before the base class
 * closes the window.
 */
#include "WndBarrInfo.h"
#include "IObsCore.h"
#include "Log.h"
#include "MainWndLink.h"
#include "TextHelpers.h"
#include "WndMsgBoxUI.h"
#include "win32/CommonDialogs.h"
#include "win32/Time.h"
#include "win32/Window.h"

#include <cstdio>
#include <vector>

// A macro rather than a function, so that __LINE__ is the line of the call being logged.
#define BARRLOG(level, ...) LogAt(L"Barrage\\WndBarrInfo", __LINE__)(level, __VA_ARGS__)

namespace {

const wchar_t* const kCaption = L"星澜助手";

// The leading decimal integer of a text: false when it does not start with digits.
bool LeadingCount(const std::string& text, long long& count)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    count = 0;
    // The bound on count stops the loop before long long can overflow, at 13 digits for a number
    // without leading zeros. "120 fans" gives 120; a longer run of digits is cut short, still far
    // above the limit OnRoomInfoUpdate accepts.
    for (size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9' && count < 1000000000000LL; ++i)
        count = count * 10 + (text[i] - '0');
    return true;
}

// Four parts joined by "--", empty ones dropped: false unless exactly four remain.
bool FourParts(const std::string& joined, int (&parts)[4])
{
    // "7--10--20--3" fills parts with 7, 10, 20 and 3. With any other number of pieces parts stays
    // unset, so callers must test the result before reading it.
    std::vector<std::string> pieces;
    SplitString(joined, "--", pieces);
    if (pieces.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i)
        parts[i] = LeadingIntOr0(pieces[i]);
    return true;
}

bool EqualsNoCase(const std::string& text, const char* other)
{
    return strcasecmp(text.c_str(), other) == 0;
}

} // namespace

// These give the class constants storage; their values stand in the class declaration.
const UINT_PTR CWndBarrInfo::kPollTimer;
const UINT CWndBarrInfo::kPollPeriodMs;
const DWORD CWndBarrInfo::kPlayTimeIntervalMs;

CWndBarrInfo::CWndBarrInfo(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, IMainWndLink* mainWnd,
                           const std::string& serverUrl)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pWndMain(mainWnd), m_strBarrageUrl(serverUrl),
      m_fnClock([] { return GetTickCount(); })
{
}

CWndBarrInfo::~CWndBarrInfo()
{
    if (m_pSocketIO != nullptr) {   // only when the window went without WM_CLOSE
        m_pSocketIO->Close();
        delete m_pSocketIO;
    }
    BARRLOG(LOG_SAY, L"CWndBarrInfo Release End : %d\r\n", (int)GetTickCount());
}

void CWndBarrInfo::InitWindow()
{
    CWndBase::InitWindow();
    // Without a callback the timer arrives as WM_TIMER, which HandleCustomMessage passes to
    // OnTimer.
    SetTimer(m_hWnd, kPollTimer, kPollPeriodMs, nullptr);
}

void CWndBarrInfo::Login(std::string loginInfo)
{
    m_strLoginInfo = std::move(loginInfo);
    // A repeated login replaces the stored text only: the existing connection stays and no second
    // one is opened.
    if (m_pSocketIO != nullptr)
        return;
    m_pSocketIO = new CSocketIO(this);
    // The login data is set before Connect, so that it is in place by the time the connection
    // opens.
    m_pSocketIO->SetLoginInfo("login", m_strLoginInfo);
    m_pSocketIO->Connect(m_strBarrageUrl);
}

void CWndBarrInfo::PushEvent(const stBarrageEvent& record)
{
    {
        // The lock covers the list alone and is released before the post. Each record gets its own
        // message, since handling one message takes out one record.
        CAutoLock lock(&m_csEvents);
        m_listEvents.push_back(record);
    }
    ::PostMessageW(GetHWND(), WM_BARRAGE_EVENT, 0, 0);
}

bool CWndBarrInfo::DrainOneEvent()
{
    stBarrageEvent record;
    {
        CAutoLock lock(&m_csEvents);
        if (m_listEvents.empty())
            return false;
        // The record leaves the list under the lock but is dispatched after it, so a handler that
        // shows a box or stops the broadcast does not hold up PushEvent.
        record = std::move(m_listEvents.front());
        m_listEvents.pop_front();
    }
    DispatchEvent(record);
    return true;
}

bool CWndBarrInfo::DispatchEvent(const stBarrageEvent& record)
{
    // The result tells whether the name is a room event, not whether anything was done: it is also
    // true without a main window or when no branch below matches. The handlers rely on the null
    // check that follows and use m_pWndMain unchecked.
    if (!CSocketIO::IsRoomEvent(record.strName))
        return false;
    if (m_pWndMain == nullptr)
        return true;
    const std::string& name = record.strName;
    if (name == "stop") {
        OnStop(record);
    } else if (name == "playtime") {
        OnPlayTime(record);
    } else if (name == "alert message") {
        // One box whose text the next alert replaces: a flood of alerts must not
        // become a flood of windows.
        m_hAlertBox = ShowLatestMsgBox(m_hAlertBox, m_pWndMain->GetHWND(),
                                       Utf8ToWideCut(record.strValue1, kSiteTextChars).c_str(), kCaption, MB_OK,
                                       WS_EX_TOPMOST);
    } else if (name == "user room logo update") {
        m_pWndMain->UploadRoomPicLater();
    } else if (name == "room info update") {
        OnRoomInfoUpdate(record);
    } else if (name == "play subtitle") {
        std::wstring text = Utf8ToWide(record.strValue1);
        RemoteLog(1, L"字幕跑马灯开始, 收到SocketIO消息, %ls", text.c_str());
        m_pWndMain->StartMarquee(text);
    } else if (name == "stop subtitle") {
        RemoteLog(1, L"字幕跑马灯关闭, 收到SocketIO消息");
        m_pWndMain->StopMarquee();
    } else if (name == "play subtitle_effect") {
        OnSubtitleEffect(record);
    } else if (name == "stop subtitle_effect") {
        int id = LeadingIntOr0(record.strValue1);
        RemoteLog(1, L"跑马灯关闭消息:Id:%d", id);
        m_pWndMain->StopSubtitleEffect(id);
    }
    return true;
}

void CWndBarrInfo::ShowBox(const std::wstring& text, UINT type, DWORD exStyle)
{
    ShowMsgBox(m_pWndMain->GetHWND(), text.c_str(), kCaption, type, exStyle);
}

// The site ends the broadcast: its time is up, the account is locked, or the staff
// stopped it. Only a live broadcast is stopped.
void CWndBarrInfo::OnStop(const stBarrageEvent& record)
{
    if (!m_pWndMain->IsLive())
        return;
    const wchar_t* text = nullptr;
    if (EqualsNoCase(record.strValue1, "1"))
        text = L"连续直播时间已到，请重新开播";
    else if (EqualsNoCase(record.strValue1, "0") && record.strValue2 == "1")
        text = L"您的账号已经被管理员锁定，详情请联系客服";
    else if (EqualsNoCase(record.strValue1, "0") && record.strValue2 == "0")
        text = L"本次直播被管理人员强行停止，详情请联系客服";
    // An unlisted combination, such as "0" with "2", leaves the broadcast running and shows
    // nothing.
    if (text == nullptr)
        return;
    m_pWndMain->StopLive();
    ShowBox(text, MB_OK | MSGBOX_MODELESS, WS_EX_TOPMOST);
}

void CWndBarrInfo::OnPlayTime(const stBarrageEvent& record)
{
    int played = 0, remaining = 0;
    // Both numbers must parse although only the remaining seconds are used below.
    if (!m_pWndMain->IsLive() || !LeadingInt(record.strValue1, played) || !LeadingInt(record.strValue2, remaining)) {
        BARRLOG(LOG_ERROR, L"Get Play Time Error, PlayTime:%ls, RemainTime:%ls\n",
                AnsiToWide(record.strValue1.c_str(), (int)record.strValue1.size()).c_str(),
                AnsiToWide(record.strValue2.c_str(), (int)record.strValue2.size()).c_str());
        return;
    }
    if (remaining < 1 && m_pWndMain->IsLive()) {
        ShowBox(L"连续直播时间已到，请重新开播", MB_OK | MSGBOX_MODELESS, WS_EX_APPWINDOW);
        m_pWndMain->StopLive();
    }
    // The countdown box appears only in the last ten minutes.
    if (remaining >= 600)
        return;
    // 125 seconds give 0 hours, 2 minutes and 5 seconds, so the text names minutes and seconds; 45
    // seconds give the seconds alone.
    int hours = remaining / 3600, minutes = remaining % 3600 / 60, seconds = remaining % 60;
    wchar_t text[128];
    if (hours >= 1)
        swprintf(text, 128, L"你本次直播剩余时间：%d小时 %d分 %d秒", hours, minutes, seconds);
    else if (minutes >= 1)
        swprintf(text, 128, L"你本次直播剩余时间：%d分 %d秒", minutes, seconds);
    else
        swprintf(text, 128, L"你本次直播剩余时间：%d秒", seconds);
    // One box, which the next reply updates and keeps open for its ten seconds.
    m_hPlayTimeBox =
        ShowLatestMsgBox(m_hPlayTimeBox, m_pWndMain->GetHWND(), text, kCaption, MB_OK | MSGBOX_AUTOCLOSE, WS_EX_APPWINDOW);
}

void CWndBarrInfo::OnSubtitleEffect(const stBarrageEvent& record)
{
    std::wstring message = Utf8ToWide(record.strValue3);
    int place[4], motion[4];   // id, px, py, decorationId; speed, interval, duration, times
    // Both groups must hold four parts, or the effect is not started at all.
    if (!FourParts(record.strValue1, place) || !FourParts(record.strValue2, motion))
        return;
    RemoteLog(1, L"跑马灯开始消息:Id:%d, px:%d, py:%d, 轮播次数:%d,AnimatorID:%d", place[0], place[1], place[2],
              motion[3], place[3]);
    RemoteLog(1, L"跑马灯:Id:%d, Msg:%ls", place[0], message.c_str());
    // The last five arguments point into the local arrays, so they are valid only until this call
    // returns.
    m_pWndMain->StartSubtitleEffect(message, place[0], place[1], place[2], &place[3], &motion[0], &motion[1],
                                    &motion[2], &motion[3]);
}

// The follower count reaches the main window as its new-followers message, and
// the two texts as they came through UpdateRoomInfo.
void CWndBarrInfo::OnRoomInfoUpdate(const stBarrageEvent& record)
{
    long long followers = 0;
    // The count must fit a positive 32-bit int: "5000000000" is logged instead of posted. The
    // texts below are passed on either way.
    if (LeadingCount(record.strValue2, followers) && followers <= 0x7FFFFFFF)
        ::PostMessageW(m_pWndMain->GetHWND(), WM_OBS_FOLLOWERS, (WPARAM)followers, 0);
    else
        BARRLOG(LOG_ERROR, L"CWndBarrInfo room info without a follower count: %ls",
                Utf8ToWide(record.strValue2).c_str());
    m_pWndMain->UpdateRoomInfo(record.strValue1, record.strValue2);
}

// While live, the remaining play time is asked for at once and then every minute.
void CWndBarrInfo::OnTimer(UINT_PTR id)
{
    if (id != kPollTimer || m_pWndMain == nullptr)
        return;
    if (!m_pWndMain->IsLive()) {
        // Zero marks that nothing has been asked yet, so the next broadcast asks on its first
        // poll.
        m_dwLastPlayTimeTick = 0;
        return;
    }
    DWORD now = m_fnClock();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
    // is 512 ms.
    if (m_dwLastPlayTimeTick == 0 || now - m_dwLastPlayTimeTick > kPlayTimeIntervalMs) {
        if (m_pSocketIO != nullptr)
            m_pSocketIO->GetPlayTime();
        m_dwLastPlayTimeTick = now;
    }
}

LRESULT CWndBarrInfo::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (uMsg == WM_BARRAGE_EVENT) {
        DrainOneEvent();
        bHandled = TRUE;
        return 0;
    }
    // Timers with another id fall through to the base class.
    if (uMsg == WM_TIMER && wParam == kPollTimer) {
        OnTimer(wParam);
        bHandled = TRUE;
        return 0;
    }
    return CWndBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

// The main window posts WM_CLOSE at its exit: the connection's close ends its
// network thread, which never waits on this thread, so the wait is short.
LRESULT CWndBarrInfo::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    KillTimer(m_hWnd, kPollTimer);
    if (m_pSocketIO != nullptr) {
        // Closed before it is deleted, so that its network thread has ended when the object goes.
        m_pSocketIO->Close();
        delete m_pSocketIO;
        // The null keeps the destructor from closing and deleting it again, and a timer message
        // still queued from asking for the play time.
        m_pSocketIO = nullptr;
    }
    return CWndBase::OnClose(uMsg, wParam, lParam, bHandled);
}
