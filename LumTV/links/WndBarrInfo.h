// The room-event window: a hidden tool window that owns the room-event connection
// and acts on the room's events on the UI thread. The main window creates it (not
// after an offline login), logs it in and, at exit, only posts it WM_CLOSE; it
// deletes itself after its final message.
#pragma once
#include "Lock.h"
#include "SocketIO.h"
#include "WndBase.h"

#include <functional>
#include <list>
#include <string>

class IMainWndLink;

// Posted by PushEvent: one record waits in the queue.
#define WM_BARRAGE_EVENT (WM_USER + 100)

class CWndBarrInfo : public CWndBase {
public:
    CWndBarrInfo(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, IMainWndLink* mainWnd,
                 const std::string& serverUrl);
    ~CWndBarrInfo() override;

    // Stores the login text ("<token>-><room>"); the first call makes the connection
    // and waits for it at most CSocketIO::ConnectWaitMs (it keeps trying after that).
    void Login(std::string loginInfo);

    // Any thread: queues a copy and posts WM_BARRAGE_EVENT to this window.
    void PushEvent(const stBarrageEvent& record);
    // UI thread: dispatches the oldest queued record; false when none waited.
    bool DrainOneEvent();
    // UI thread: true when the name is a room event.
    bool DispatchEvent(const stBarrageEvent& record);

    // Tests: the tick source of the play-time poll (GetTickCount by default).
    void SetClock(std::function<DWORD()> clock) { m_fnClock = std::move(clock); }

    static const UINT_PTR kPollTimer = 1;
    static const UINT kPollPeriodMs = 20;
    static const DWORD kPlayTimeIntervalMs = 60000;

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndBarrInfo"; }
    void InitWindow() override;
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    virtual void OnTimer(UINT_PTR id);

private:
    void OnStop(const stBarrageEvent& record);
    void OnPlayTime(const stBarrageEvent& record);
    void OnSubtitleEffect(const stBarrageEvent& record);
    void OnRoomInfoUpdate(const stBarrageEvent& record);
    void ShowBox(const std::wstring& text, UINT type, DWORD exStyle);

    IMainWndLink* m_pWndMain;
    CSocketIO* m_pSocketIO = nullptr;
    std::list<stBarrageEvent> m_listEvents;   // under m_csEvents
    CCriticalSection m_csEvents;
    std::string m_strBarrageUrl;
    std::string m_strLoginInfo;
    DWORD m_dwLastPlayTimeTick = 0;           // 0 while not live
    HWND m_hAlertBox = nullptr;               // the "alert message" box, while it is open
    HWND m_hPlayTimeBox = nullptr;            // the remaining-time box, while it is open
    std::function<DWORD()> m_fnClock;
};
