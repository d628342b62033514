// The room-event window: a hidden tool window that owns the room-event connection
// and acts on the room's events on the UI thread. The main window creates it (not
// after an offline login), logs it in and, at exit, only posts it WM_CLOSE; it
// deletes itself after its final message.
#pragma once
#include "Lock.h"
#include "SocketIO.h"
#include "WndBase.h"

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

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndBarrInfo"; }
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

private:
    void OnRoomInfoUpdate(const stBarrageEvent& record);

    IMainWndLink* m_pWndMain;
    CSocketIO* m_pSocketIO = nullptr;
    std::list<stBarrageEvent> m_listEvents;   // under m_csEvents
    CCriticalSection m_csEvents;
    std::string m_strBarrageUrl;
    std::string m_strLoginInfo;
};
