/*
 * Gives a skinned, frameless window its common behaviour: it builds the controls at creation,
 * routes messages, and handles the caption buttons, dragging and resizing. A message goes to its
 * own On... handler first, then to HandleCustomMessage, the paint manager and the base window,
 * until one of them takes it. Keys also pass through MessageHandler as a filter beforehand, which
 * leaves its verdict in m_bDefaultKeyTaken for HandleMessage. OnCreate registers the window with
 * its paint manager and OnFinalMessage undoes that.
 */
#include "WindowImplBase.h"
#include "private/SkinStore.h"
#include "win32/LogSink.h"
#include "UIDlgBuilder.h"

#include <QWidget>
#include <QWindow>

namespace DuiLib {

void WindowImplBase::OnFinalMessage(HWND)
{
    // The filter and notifier entries point at this window, so they must go before the object
    // does.
    m_PaintManager.RemovePreMessageFilter(this);
    m_PaintManager.RemoveNotifier(this);
    m_PaintManager.ReapObjects(m_PaintManager.GetRoot());
    m_PaintManager.RemoveAllTimers();
}

void WindowImplBase::Notify(TNotifyUI& msg)
{
    // A notification that NotifyPump takes does not reach OnClick.
    if (NotifyPump(msg)) return;
    if (msg.sType.CompareNoCase(DUI_MSGTYPE_CLICK) == 0) OnClick(msg);
}

void WindowImplBase::OnClick(TNotifyUI& msg)
{
    if (!msg.pSender) return;
    CDuiString name = msg.pSender->GetName();
    // The names are matched exactly, case included, so a skin must use these spellings to get the
    // standard buttons.
    if (name == L"closebtn") Close();
    else if (name == L"minbtn") SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    else if (name == L"maxbtn") SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    else if (name == L"restorebtn") SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
}

LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM wParam)
{
    // Enter is left untaken, so it goes on to the handlers; an override that returns TRUE keeps it
    // from them.
    if (wParam == VK_RETURN) return FALSE;
    if (wParam == VK_ESCAPE) {
        Close();
        return TRUE;
    }
    return FALSE;
}

LONG WindowImplBase::GetStyle()
{
    return GetWindowLongW(m_hWnd, GWL_STYLE);
}

LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled)
{
    // The filter never consumes the key: the window's own handler still sees it.
    if (uMsg == WM_KEYDOWN)
        m_bDefaultKeyTaken = (wParam == VK_RETURN || wParam == VK_ESCAPE) && ResponseDefaultKeyEvent(wParam) != 0;
    else if (uMsg == WM_SYSKEYDOWN && ResponseDefaultSysKeyEvent(wParam) != 0)
        bHandled = true;   // taken: the key goes no further (Alt+F4 does not close)
    return FALSE;
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    m_PaintManager.Init(m_hWnd);
    m_PaintManager.AddPreMessageFilter(this);
    // The folder and the zip are set before the builder runs, because the skin file is looked up
    // by Create. The zip belongs to the class rather than this window, so it is set again only
    // when the name differs.
    CSkinStore::Instance().SetSkinFolder(GetSkinFolder().Str());
    CDuiString zip = GetZIPFileName();
    if (!zip.IsEmpty() && CPaintManagerUI::GetResourceZip() != zip) CPaintManagerUI::SetResourceZip(zip);
    CDialogBuilder builder;
    CControlUI* root = builder.Create(GetSkinFile(), nullptr, this, &m_PaintManager);
    if (!root) {
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"window %ls not made: its skin %ls gave no control",
                                   GetWindowClassName(), GetSkinFile().GetData());
        bHandled = TRUE;
        // A WM_CREATE result of -1 makes window creation fail; bHandled keeps later handlers from
        // replacing that result.
        return -1;   // no skin: the window is not made
    }
    m_PaintManager.AttachDialog(root);
    m_PaintManager.AddNotifier(this);
    // Runs last, when the controls are attached and notifications are connected, so an override
    // can use both.
    InitWindow();
    return 0;
}

// These defaults clear bHandled so that the message travels on; an override that leaves it TRUE
// ends the message there.
LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnMove(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnChar(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnMouseWheel(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnSetCursor(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }

LRESULT WindowImplBase::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    // System commands stop here with the default procedure's result, and do not reach
    // HandleCustomMessage or the paint manager.
    bHandled = TRUE;
    return DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT WindowImplBase::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    // The press stays unhandled even when it starts a move or a resize, so the paint manager still
    // gets it.
    bHandled = FALSE;
    DragCaption(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    return 0;
}

// The skin's size box edges under a client point; none while minimised or maximised.
static Qt::Edges SizeEdgesAt(HWND window, CPaintManagerUI& manager, POINT pt)
{
    Qt::Edges edges;
    QWidget* w = WidgetFromHandle(window);
    if (!w || IsIconic(window) || w->isMaximized()) return edges;
    RECT client{};
    GetClientRect(window, &client);
    const RECT& box = manager.GetSizeBox();
    // Each edge is tested by itself, so a point in a corner yields two edges and the resize runs
    // diagonally. A width of 0 switches its edge off.
    if (box.left > 0 && pt.x < client.left + box.left) edges |= Qt::LeftEdge;
    // With a client width of 800 and a box of 4, x from 796 upwards counts as the right edge.
    if (box.right > 0 && pt.x >= client.right - box.right) edges |= Qt::RightEdge;
    if (box.top > 0 && pt.y < client.top + box.top) edges |= Qt::TopEdge;
    if (box.bottom > 0 && pt.y >= client.bottom - box.bottom) edges |= Qt::BottomEdge;
    return edges;
}

bool WindowImplBase::IsCaptionAt(POINT pt)
{
    // The size box wins over the caption where they overlap, so the top border resizes instead of
    // moving.
    if (SizeEdgesAt(m_hWnd, m_PaintManager, pt)) return false;
    RECT client{};
    GetClientRect(m_hWnd, &client);
    const RECT& caption = m_PaintManager.GetCaptionRect();
    // The caption's left and right are insets from the client edges, while top and bottom are
    // plain y values: with client width 800 and right 100, the caption ends before x = 700.
    bool inCaption = pt.x >= client.left + caption.left && pt.x < client.right - caption.right && pt.y >= caption.top &&
                     pt.y < caption.bottom;
    if (!inCaption) return false;
    // Controls that take clicks stay controls inside the caption.
    CControlUI* control = m_PaintManager.FindControl(pt);
    if (control) {
        // Only these exact class names are spared; a control that reports another name drags the
        // window when pressed, so a new clickable class must be added here.
        std::wstring cls = control->GetClass();
        if (cls == L"ButtonUI" || cls == L"OptionUI" || cls == L"CheckBoxUI" || cls == L"EditUI" || cls == L"ComboUI" ||
            cls == L"SliderUI" || cls == L"RichEditUI")
            return false;
    }
    return true;
}

void WindowImplBase::DragCaption(POINT pt)
{
    QWidget* w = WidgetFromHandle(m_hWnd);
    // Qt makes the window handle only with the native window; without it there is nothing to move
    // or resize.
    if (!w || !w->windowHandle()) return;
    // The skin's size box: a press on the border resizes the frameless window.
    if (Qt::Edges edges = SizeEdgesAt(m_hWnd, m_PaintManager, pt)) {
        // The window system runs the resize from here on, as it does the move below, so no mouse
        // tracking is needed.
        w->windowHandle()->startSystemResize(edges);
        return;
    }
    if (IsCaptionAt(pt)) w->windowHandle()->startSystemMove();
}

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Enter and Esc that ResponseDefaultKeyEvent took reach no other handler, so a
    // window acts on them once, whichever control has the focus.
    if (uMsg == WM_KEYDOWN && m_bDefaultKeyTaken) {
        // Cleared at once, so that one verdict swallows one key press and the next is judged anew.
        m_bDefaultKeyTaken = false;
        return 0;
    }
    LRESULT lRes = 0;
    // Starts TRUE, so a handler takes its message unless it says otherwise; OnCreate relies on
    // this when it succeeds.
    BOOL bHandled = TRUE;
    switch (uMsg) {
    case WM_CREATE: lRes = OnCreate(uMsg, wParam, lParam, bHandled); break;
    case WM_CLOSE: lRes = OnClose(uMsg, wParam, lParam, bHandled); break;
    case WM_DESTROY: lRes = OnDestroy(uMsg, wParam, lParam, bHandled); break;
    case WM_SIZE: lRes = OnSize(uMsg, wParam, lParam, bHandled); break;
    case WM_MOVE: lRes = OnMove(uMsg, wParam, lParam, bHandled); break;
    case WM_CHAR: lRes = OnChar(uMsg, wParam, lParam, bHandled); break;
    case WM_SYSCOMMAND: lRes = OnSysCommand(uMsg, wParam, lParam, bHandled); break;
    case WM_KEYDOWN: lRes = OnKeyDown(uMsg, wParam, lParam, bHandled); break;
    case WM_KILLFOCUS: lRes = OnKillFocus(uMsg, wParam, lParam, bHandled); break;
    case WM_SETFOCUS: lRes = OnSetFocus(uMsg, wParam, lParam, bHandled); break;
    case WM_LBUTTONDOWN: lRes = OnLButtonDown(uMsg, wParam, lParam, bHandled); break;
    case WM_LBUTTONUP: lRes = OnLButtonUp(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEMOVE: lRes = OnMouseMove(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEWHEEL: lRes = OnMouseWheel(uMsg, wParam, lParam, bHandled); break;
    case WM_SETCURSOR: lRes = OnSetCursor(uMsg, wParam, lParam, bHandled); break;
    default: bHandled = FALSE; break;
    }
    if (bHandled) return lRes;
    lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    if (bHandled) return lRes;
    // The paint manager sees only what the handlers above left; it fills lRes when it takes the
    // message.
    if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

// The hook for messages without a handler of their own and for those their handler passed on; an
// override must set bHandled to TRUE to end one.
LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

} // namespace DuiLib
