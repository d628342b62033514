// The base of skinned windows: builds the skin on WM_CREATE, routes messages to
// the On... handlers, the custom-message hook and the paint manager, and turns
// notifications into OnClick. Enter and Esc first reach ResponseDefaultKeyEvent;
// when it returns true the key goes no further than HandleMessage.
#pragma once
#include "UIBase.h"
#include "UIManager.h"

namespace DuiLib {

class CNotifyPump {
public:
    virtual ~CNotifyPump() = default;
    // True when a handler of a derived class took the notification.
    virtual bool NotifyPump(TNotifyUI& msg) { return false; }
};

class WindowImplBase : public CWindowWnd, public CNotifyPump, public INotifyUI, public IMessageFilterUI,
                       public IDialogBuilderCallback {
public:
    WindowImplBase() = default;
    ~WindowImplBase() override = default;

    virtual void InitWindow() {}
    void OnFinalMessage(HWND hWnd) override;
    void Notify(TNotifyUI& msg) override;
    // "closebtn" closes, "minbtn", "maxbtn" and "restorebtn" act on the window.
    virtual void OnClick(TNotifyUI& msg);
    CPaintManagerUI* GetPaintManager() { return &m_PaintManager; }

    CControlUI* CreateControl(LPCTSTR pstrClass) override { return nullptr; }
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    virtual LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

protected:
    virtual CDuiString GetSkinFolder() = 0;
    virtual CDuiString GetSkinFile() = 0;
    LPCTSTR GetWindowClassName() const override = 0;
    // Enter: false; Esc: closes the window, true.
    virtual LRESULT ResponseDefaultKeyEvent(WPARAM wParam);
    // Alt with a key: a non-zero answer takes the key (Alt+F4 then closes nothing).
    virtual LRESULT ResponseDefaultSysKeyEvent(WPARAM wParam) { return 0; }
    virtual UINT GetResourceType() const { return UILIB_ZIPRESOURCE; }
    // A zip to open before the skin is read; empty: the one already set.
    virtual CDuiString GetZIPFileName() const { return CDuiString(); }
    virtual UINT GetResourceID() const { return 0; }
    virtual LONG GetStyle();

    virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnChar(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSetFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnLButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnLButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnMouseMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    // Unhandled: the standard arrow.
    virtual LRESULT OnSetCursor(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    // The point (client coordinates) is in the skin's caption, off its size box and
    // off the controls that take clicks: a press there moves the window.
    bool IsCaptionAt(POINT pt);

    CPaintManagerUI m_PaintManager;

private:
    void DragCaption(POINT pt);
    bool m_bDefaultKeyTaken = false;
};

} // namespace DuiLib
