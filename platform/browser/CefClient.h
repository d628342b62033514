// The client of a browser: the handlers it answers, each called on the UI thread.
// Every default keeps the browser's own behaviour.
#pragma once
#include "CefBrowser.h"

enum cef_window_open_disposition_t {
    WOD_UNKNOWN = 0, WOD_CURRENT_TAB, WOD_NEW_FOREGROUND_TAB, WOD_NEW_BACKGROUND_TAB,
    WOD_NEW_POPUP, WOD_NEW_WINDOW,
};

class CefLifeSpanHandler {
public:
    // A page opens a window: return true to cancel it; false opens a framed pop-up
    // browser served by the same client.
    virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                               const std::wstring& targetUrl, cef_window_open_disposition_t disposition)
    {
        return false;
    }
    virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) {}
    // Return true when the client closes the window itself.
    virtual bool DoClose(CefRefPtr<CefBrowser> browser) { return false; }
    // Last call for the browser: its window is being destroyed.
    virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) {}

protected:
    ~CefLifeSpanHandler() = default;
};

class CefLoadHandler {
public:
    // The main frame finished loading (successfully) / could not be loaded.
    virtual void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {}
    virtual void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             const std::wstring& failedUrl) {}

protected:
    ~CefLoadHandler() = default;
};

class CefDisplayHandler {
public:
    virtual void OnTitleChange(CefRefPtr<CefBrowser> browser, const std::wstring& title) {}

protected:
    ~CefDisplayHandler() = default;
};

enum cef_key_event_type_t { KEYEVENT_RAWKEYDOWN = 0, KEYEVENT_KEYUP };
struct CefKeyEvent {
    cef_key_event_type_t type = KEYEVENT_RAWKEYDOWN;
    int windows_key_code = 0;   // VK_* code; 0 for keys without one
};

class CefKeyboardHandler {
public:
    // Before the page sees the key; return true to keep it from the page.
    virtual bool OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event) { return false; }

protected:
    ~CefKeyboardHandler() = default;
};

class CefContextMenuHandler {
public:
    // Return true to show no menu (the client handled it); false shows the browser's.
    virtual bool RunContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) { return false; }

protected:
    ~CefContextMenuHandler() = default;
};

class CefRequestHandler {
public:
    // A navigation of the main frame is about to start: return true to cancel it.
    virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                const std::wstring& url, bool userGesture)
    {
        return false;
    }

protected:
    ~CefRequestHandler() = default;
};

class CefClient {
public:
    virtual ~CefClient() = default;
    virtual CefContextMenuHandler* GetContextMenuHandler() { return nullptr; }
    virtual CefDisplayHandler* GetDisplayHandler() { return nullptr; }
    virtual CefKeyboardHandler* GetKeyboardHandler() { return nullptr; }
    virtual CefLifeSpanHandler* GetLifeSpanHandler() { return nullptr; }
    virtual CefLoadHandler* GetLoadHandler() { return nullptr; }
    virtual CefRequestHandler* GetRequestHandler() { return nullptr; }
    // A page call (kCefBridgeFunction from PID_RENDERER). Return true when handled.
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, cef_process_id_t sourceProcess,
                                          CefRefPtr<CefProcessMessage> message)
    {
        return false;
    }
};
