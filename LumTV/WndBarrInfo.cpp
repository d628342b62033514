#include "WndBarrInfo.h"
#include "IObsCore.h"
#include "Log.h"
#include "MainWndLink.h"
#include "TextHelpers.h"
#include "win32/Time.h"
#include "win32/Window.h"

#include <cctype>

namespace {

// The leading decimal integer of a text: false when it does not start with digits.
bool LeadingCount(const std::string& text, long long& count)
{
    if (text.empty() || !std::isdigit((unsigned char)text[0]))
        return false;
    count = 0;
    for (size_t i = 0; i < text.size() && std::isdigit((unsigned char)text[i]) && count < 1000000000000LL; ++i)
        count = count * 10 + (text[i] - '0');
    return true;
}

} // namespace

CWndBarrInfo::CWndBarrInfo(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, IMainWndLink* mainWnd,
                           const std::string& serverUrl)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pWndMain(mainWnd), m_strBarrageUrl(serverUrl)
{
}

CWndBarrInfo::~CWndBarrInfo()
{
    if (m_pSocketIO != nullptr) {   // only when the window went without WM_CLOSE
        m_pSocketIO->Close();
        delete m_pSocketIO;
    }
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CWndBarrInfo Release End : %d\r\n", (int)GetTickCount());
}

void CWndBarrInfo::Login(std::string loginInfo)
{
    m_strLoginInfo = std::move(loginInfo);
    if (m_pSocketIO != nullptr)
        return;
    m_pSocketIO = new CSocketIO(this);
    m_pSocketIO->SetLoginInfo("login", m_strLoginInfo);
    m_pSocketIO->Connect(m_strBarrageUrl);
}

void CWndBarrInfo::PushEvent(const stBarrageEvent& record)
{
    {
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
        record = m_listEvents.front();
        m_listEvents.pop_front();
    }
    DispatchEvent(record);
    return true;
}

bool CWndBarrInfo::DispatchEvent(const stBarrageEvent& record)
{
    if (!CSocketIO::IsRoomEvent(record.strName))
        return false;
    if (m_pWndMain == nullptr)
        return true;
    if (record.strName == "room info update") {
        OnRoomInfoUpdate(record);
        return true;
    }
    // The broadcast, play-time and overlay events are not acted on yet.
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CWndBarrInfo room event not handled: %ls",
                               Utf8ToWide(record.strName).c_str());
    return true;
}

// The follower count reaches the main window as its new-followers message, and
// the two texts as they came through UpdateRoomInfo.
void CWndBarrInfo::OnRoomInfoUpdate(const stBarrageEvent& record)
{
    long long followers = 0;
    if (LeadingCount(record.strValue2, followers) && followers <= 0x7FFFFFFF)
        ::PostMessageW(m_pWndMain->GetHWND(), WM_OBS_FOLLOWERS, (WPARAM)followers, 0);
    else
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"CWndBarrInfo room info without a follower count: %ls",
                                   Utf8ToWide(record.strValue2).c_str());
    m_pWndMain->UpdateRoomInfo(record.strValue1, record.strValue2);
}

LRESULT CWndBarrInfo::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (uMsg == WM_BARRAGE_EVENT) {
        DrainOneEvent();
        bHandled = TRUE;
        return 0;
    }
    return CWndBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

// The main window posts WM_CLOSE at its exit: the connection's close ends its
// network thread, which never waits on this thread, so the wait is short.
LRESULT CWndBarrInfo::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (m_pSocketIO != nullptr) {
        m_pSocketIO->Close();
        delete m_pSocketIO;
        m_pSocketIO = nullptr;
    }
    return CWndBase::OnClose(uMsg, wParam, lParam, bHandled);
}
