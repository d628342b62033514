// The toolkit's shared records, event and notification types, and interfaces.
#pragma once
#include "UIString.h"
#include "win32/Window.h"

#include <memory>
#include <vector>

class QImage;
class QPainter;
typedef const wchar_t* LPCTSTR;
typedef wchar_t TCHAR;

namespace DuiLib {

// What a control paints with: the painter of its widget, in client coordinates.
typedef QPainter* HDC;

class CControlUI;
class CPaintManagerUI;

// A decoded picture held while it is used: the picture cache may give it back
// meanwhile, and it stays valid for whoever holds it.
using SharedPicture = std::shared_ptr<const QImage>;

// Event types a control's DoEvent receives; mouse events lie strictly between the
// two mouse bounds.
enum EVENTTYPE_UI {
    UIEVENT__FIRST = 1,
    UIEVENT__KEYBEGIN,
    UIEVENT_KEYDOWN,
    UIEVENT_KEYUP,
    UIEVENT_CHAR,
    UIEVENT_SYSKEY,
    UIEVENT__KEYEND,
    UIEVENT__MOUSEBEGIN,
    UIEVENT_MOUSEMOVE,
    UIEVENT_MOUSELEAVE,
    UIEVENT_MOUSEENTER,
    UIEVENT_MOUSEHOVER,
    UIEVENT_BUTTONDOWN,
    UIEVENT_BUTTONUP,
    UIEVENT_RBUTTONDOWN,
    UIEVENT_DBLCLICK,
    UIEVENT_CONTEXTMENU,
    UIEVENT_SCROLLWHEEL,
    UIEVENT__MOUSEEND,
    UIEVENT_KILLFOCUS,
    UIEVENT_SETFOCUS,
    UIEVENT_WINDOWSIZE,
    UIEVENT_SETCURSOR,
    UIEVENT_TIMER,
    UIEVENT_NOTIFY,
    UIEVENT_COMMAND,
    UIEVENT__LAST,
};

// Scroll codes in the low word of a wheel event's wParam.
#define SB_LINEUP 0
#define SB_LINEDOWN 1
#define SB_ENDSCROLL 8

struct TEventUI {
    int Type = 0;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse{0, 0};
    TCHAR chKey = 0;
    WORD wKeyState = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

struct TNotifyUI {
    CDuiString sType;
    CDuiString sVirtualWnd;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse{-1, -1};   // (-1,-1) until the window has had mouse input
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Notification types: always lower case.
#define DUI_MSGTYPE_CLICK L"click"
#define DUI_MSGTYPE_RETURN L"return"
#define DUI_MSGTYPE_WINDOWINIT L"windowinit"
#define DUI_MSGTYPE_VALUECHANGED L"valuechanged"
#define DUI_MSGTYPE_SELECTCHANGED L"selectchanged"
#define DUI_MSGTYPE_ITEMSELECT L"itemselect"
#define DUI_MSGTYPE_ITEMCLICK L"itemclick"
#define DUI_MSGTYPE_ITEMACTIVATE L"itemactivate"
#define DUI_MSGTYPE_TABSELECT L"tabselect"
#define DUI_MSGTYPE_MENU L"menu"
#define DUI_MSGTYPE_KILLFOCUS L"killfocus"
#define DUI_MSGTYPE_SETFOCUS L"setfocus"
#define DUI_MSGTYPE_TEXTCHANGED L"textchanged"
#define DUI_MSGTYPE_TIMER L"timer"
#define DUI_MSGTYPE_DROPDOWN L"dropdown"
#define DUI_MSGTYPE_MOUSEENTER L"mouseenter"
#define DUI_MSGTYPE_MOUSELEAVE L"mouseleave"
#define DUI_MSGTYPE_SCROLL L"scroll"

class INotifyUI {
public:
    virtual void Notify(TNotifyUI& msg) = 0;

protected:
    ~INotifyUI() = default;
};

class IMessageFilterUI {
public:
    virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;

protected:
    ~IMessageFilterUI() = default;
};

// Asked for every element of a layout that the toolkit does not know.
class IDialogBuilderCallback {
public:
    virtual CControlUI* CreateControl(LPCTSTR pstrClass) = 0;

protected:
    ~IDialogBuilderCallback() = default;
};

// FindControl flags.
#define UIFIND_ALL 0x00000000
#define UIFIND_VISIBLE 0x00000001
#define UIFIND_ENABLED 0x00000002
#define UIFIND_HITTEST 0x00000004
#define UIFIND_TOP_FIRST 0x00000008
#define UIFIND_ME_FIRST 0x80000000
typedef CControlUI*(*FINDCONTROLPROC)(CControlUI*, void*);

// Control flags.
#define UIFLAG_TABSTOP 0x00000001
#define UIFLAG_SETCURSOR 0x00000002
#define UIFLAG_WANTRETURN 0x00000004

// Button states.
#define UISTATE_FOCUSED 0x00000001
#define UISTATE_SELECTED 0x00000002
#define UISTATE_DISABLED 0x00000004
#define UISTATE_HOT 0x00000008
#define UISTATE_PUSHED 0x00000010
#define UISTATE_READONLY 0x00000020
#define UISTATE_CAPTURED 0x00000040

// Text drawing styles.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_END_ELLIPSIS 0x00008000

// Trace output of the toolkit and its windows: printf-style ("%ls" for wide
// strings), written to stderr only when KAVRO_DUI_TRACE is set.
void DUI__Trace(LPCTSTR pstrFormat, ...);

// Packed skin resources (the only kind here).
#define UILIB_FILE 1
#define UILIB_ZIP 2
#define UILIB_RESOURCE 3
#define UILIB_ZIPRESOURCE 4

} // namespace DuiLib
