// The live-library window: four of the site's library pages, one per tab, whose
// page calls become the link records that add a stream, a host or a video to the
// broadcast in KavroTVPlus.
#pragma once
#include "WebHandler.h"
#include "WndBase.h"

#include <string>

class CWndMain;

// The UTF-8 of a page text; empty when the text holds something that is not a
// character (a lone surrogate, a value past U+10FFFF).
std::string PageTextToUtf8(const std::wstring& text);

class CWndLiveLib : public CWndBase {
public:
    CWndLiveLib(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CWndMain* owner);
    ~CWndLiveLib() override;

protected:
    void InitWindow() override;
    void OnPrepar() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void OnSelectChange(DuiLib::TNotifyUI& msg) override;
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

private:
    void ShowPage(int tab);
    void OnPageCall(int code, const wchar_t* text);

    CWndMain* m_pChat;
    // The lines its pages cause, here and in their clients: one bound.
    std::shared_ptr<CLineBudget> m_pPageLines = std::make_shared<CLineBudget>();
    CefRefPtr<CWebHandlerLib> m_pHandlerLive;
    CefRefPtr<CWebHandlerLib> m_pHandlerHost;
    CefRefPtr<CWebHandlerLib> m_pHandlerMatch;
    CefRefPtr<CWebHandlerLib> m_pHandlerVod;
    DuiLib::CTabLayoutUI* m_pTabWebLib = nullptr;
    DuiLib::CControlUI* m_pOptLiveLib = nullptr;
    DuiLib::CControlUI* m_pOptHostLib = nullptr;
    DuiLib::CControlUI* m_pOptMatchType = nullptr;
    DuiLib::CControlUI* m_pOptVodType = nullptr;
};
