// The chat window: the room's chat page in a browser, the viewer count it reports,
// and KavroLive's end of the link with KavroTVPlus, which places, shows and hides
// it (or the live-library window) and to which it reports the host's picks.
#pragma once
#include "ChatLink.h"
#include "WebHandler.h"
#include "WndBase.h"

#include <atomic>
#include <memory>
#include <string>

class CWndLiveLib;
struct stLinkReader;

// One line in the log for each way KavroLive ends, saying why ("KavroLive ends: ...").
void LogLiveEnd(const std::wstring& why);

// From QUIT, a termination request or the display's loss to the process's end,
// whatever its UI thread is doing meanwhile.
const DWORD kLiveEndBoundMs = 5000;

const UINT WM_CHAT_COMMAND = WM_USER + 101;
const UINT WM_SHOW_LIVE_LIB = WM_USER + 207;

class CWndMain : public CWndBase {
public:
    CWndMain(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder);
    ~CWndMain() override;   // stops the reader (within 500 ms) and closes the link

    // One whole record to KavroTVPlus; nothing without the link. UI thread.
    void WriteChatMsg(const stChatMsg& msg);
    std::wstring GetToken() const { return m_strToken; }
    void CloseChatWnd();
    void OpenLiveLib();
    // The live-library window's switch button hands placement back to this window.
    void SetActiveWindow(CWndBase* window) { m_pWndActive = window; }
    CWndLiveLib* GetLiveLib() const { return m_pWndLiveLib; }

    std::wstring m_strUrl;

protected:
    LPCTSTR GetWindowClassName() const override { return L"CWndMain"; }
    void InitWindow() override;
    void OnPrepar() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnSetFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

private:
    void OnChatCommand(int command, const stChatMsg* msg);
    void SetTopmost(bool topmost);
    void StartReader();

    CefRefPtr<CWebHandlerLive> m_pWebHandler;
    CWndLiveLib* m_pWndLiveLib = nullptr;
    CWndBase* m_pWndActive = this;
    std::wstring m_strToken;
    std::wstring m_strGuessUrl;

    // The link, shared with the reader thread: records from KavroTVPlus come in
    // through the reader; records to it go out from the UI thread.
    std::shared_ptr<stLinkReader> m_pReader;

    DuiLib::CLabelUI* m_pLblLiveNum = nullptr;
    DuiLib::CControlUI* m_pPanel = nullptr;
    DuiLib::CControlUI* m_pOptOnTopmost = nullptr;
    DuiLib::CControlUI* m_pOptOffTopmost = nullptr;

    int m_nPosX = 800;
    bool m_bShown = true;
    bool m_bTopmost = false;
};
