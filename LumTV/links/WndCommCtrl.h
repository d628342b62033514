// The link window with KavroLive: a 12 x 135 tab at the right edge of the preview
// whose one visible button expands (shows KavroLive's chat window beside the main
// window) or spreads (hides it). Behind it, the main program's end of the chat
// link: it creates the four objects, starts KavroLive, writes the commands and runs
// the receiver, and turns the host's live-library choices into sources of the
// current scene. It deletes itself when its window is gone; its destructor sends
// QUIT and closes the link.
#pragma once
#include "ChatLink.h"
#include "WndBase.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

class CLumTVWnd;
struct stChatMsg;

// Posted by the receiver when library picks wait in its queue (no payload): the
// window takes them all. Picks that come while one waits or is handled are merged
// there, so a flood costs the UI thread one pick per kind, not one per record.
#define WM_LINK_LIB_COMMAND (WM_USER + 206)
// Posted by the receiver for a HIDDEN from KavroLive, so that only the UI thread
// touches the buttons and writes the outgoing mailbox.
#define WM_LINK_SPREAD (WM_USER + 207)

class CWndCommCtrl : public CWndBase {
public:
    CWndCommCtrl(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd);
    ~CWndCommCtrl() override;

    void SendExpand();
    void SendSpread();
    void SendMove();
    void ShowWndLib(bool show);
    // While the preview fills the screen the chat window, when out, is hidden (it
    // would cover the preview) and shown again after; the tab's buttons stay.
    void StepChatAside(bool aside);
    SIZE GetMaxInfo();

    bool OpenChannel();
    void CloseChannel();
    void StartKavroLive();

    // The library texts, on the UI thread; the result is read by nobody.
    bool FunParseLiveLib1(const std::string& text);
    bool FunParseLiveLibHost(const std::string& text);
    bool FunParseLiveLibVod(const std::string& text);

    // The receiver's queue of library picks, merged: a pick the same as one that
    // waits replaces it (a live pick replaces the waiting live pick of its "opt",
    // which would replace its source anyway); at most kMaxPendingPicks wait, the
    // oldest going first. True when the caller must post WM_LINK_LIB_COMMAND.
    struct stPickQueue {
        std::mutex lock;
        std::deque<std::pair<int, std::string>> picks;
        bool posted = false;
    };
    static constexpr size_t kMaxPendingPicks = 16;
    static bool QueuePick(stPickQueue& queue, int command, std::string text);

    // KavroLive of this install: "<program folder>/KavroLive/KavroLive". Only the
    // current user's processes of that very file count as running or stale.
    static std::wstring GetKavroLivePath();
    static bool IsKavroLiveRunning();

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndCommCtrl"; }
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
    void OnPrepar() override;

private:
    // What the receiver thread uses; shared, so a thread given up on at close
    // never sees it freed.
    struct stRecvState {
        std::atomic<int32_t> stop{0};
        HANDLE eventFromWeb = nullptr;
        void* viewRead = nullptr;
        stChatReader reader;   // the receiving thread's alone
        HWND window = nullptr;
        stPickQueue picks;
    };
    static int RecvThreadProc(std::shared_ptr<stRecvState> state);
    static void HandleRecord(const std::shared_ptr<stRecvState>& state, const stChatMsg& msg);

    void EndStaleKavroLive();
    void SetExpanded(bool expanded);
    stChatMsg PlacedRecord(int command);
    stChatMsg HiddenRecord();
    void WriteRecord(const stChatMsg& msg);
    void ShowBox(const wchar_t* text, const wchar_t* caption);
    void HandlePendingPicks();
    bool HandlePick(int command, const std::string& text);

    CLumTVWnd* m_pMainWnd;
    DuiLib::CButtonUI* m_pBtnExpand = nullptr;
    DuiLib::CButtonUI* m_pBtnSpread = nullptr;
    HANDLE m_hEventToWeb = nullptr;
    HANDLE m_hEventFromWeb = nullptr;
    HANDLE m_hMapRead = nullptr;
    HANDLE m_hMapWrite = nullptr;
    void* m_pViewRead = nullptr;
    void* m_pViewWrite = nullptr;
    HANDLE m_hRecvThread = nullptr;
    std::shared_ptr<stRecvState> m_pRecv;   // holds m_bStopRecv as its stop flag
    bool m_bHandlingPicks = false;          // a box of a pick runs a nested loop
    bool m_bChatAside = false;              // hidden by StepChatAside, to be shown again
    // The chat window's place in the last record written, when it placed the window.
    struct stPlacement {
        bool placed = false;
        int32_t x = 0, y = 0, width = 0, height = 0;
    } m_lastPlacement;
};
