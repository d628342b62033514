#include "private/HostWidget.h"

#include <QCloseEvent>
#include <QWindowStateChangeEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace {

WPARAM MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    WPARAM keys = 0;
    if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
    if (buttons & Qt::RightButton) keys |= MK_RBUTTON;
    if (mods & Qt::ShiftModifier) keys |= MK_SHIFT;
    if (mods & Qt::ControlModifier) keys |= MK_CONTROL;
    return keys;
}

} // namespace

int VirtualKeyOf(const QKeyEvent* event)
{
    int key = event->key();
    bool keypad = event->modifiers() & Qt::KeypadModifier;
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return keypad ? VK_NUMPAD0 + (key - Qt::Key_0) : '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    default: return 0;
    }
}

CHostWidget::CHostWidget(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

CHostWidget::~CHostWidget() { ForgetWindowCursor(this); }

LRESULT CHostWidget::Send(UINT message, WPARAM wParam, LPARAM lParam)
{
    return m_hWnd ? SendMessageW(m_hWnd, message, wParam, lParam) : 0;
}

void CHostWidget::SendMouse(UINT message, QMouseEvent* event)
{
    Send(message, MouseKeys(event->buttons(), event->modifiers()), MAKELPARAM(event->x(), event->y()));
}

void CHostWidget::mousePressEvent(QMouseEvent* event)
{
    // A pop-up (a menu) gets every press while it is open; one outside it closes it.
    if (windowType() == Qt::Popup && !rect().contains(event->pos())) {
        close();
        return;
    }
    if (event->button() == Qt::LeftButton) SendMouse(WM_LBUTTONDOWN, event);
    else if (event->button() == Qt::RightButton) SendMouse(WM_RBUTTONDOWN, event);
}

void CHostWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) SendMouse(WM_LBUTTONUP, event);
    else if (event->button() == Qt::RightButton) SendMouse(WM_RBUTTONUP, event);
}

void CHostWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) SendMouse(WM_LBUTTONDBLCLK, event);
}

void CHostWidget::mouseMoveEvent(QMouseEvent* event)
{
    AskWindowForCursor(this);
    SendMouse(WM_MOUSEMOVE, event);
}

void CHostWidget::leaveEvent(QEvent*) { Send(WM_MOUSELEAVE, 0, 0); }

void CHostWidget::wheelEvent(QWheelEvent* event)
{
    int delta = event->angleDelta().y();
    if (delta == 0) return;
    QPoint global = event->globalPosition().toPoint();
    Send(WM_MOUSEWHEEL, MAKEWPARAM(MouseKeys(event->buttons(), event->modifiers()), delta),
         MAKELPARAM(global.x(), global.y()));
}

void CHostWidget::keyPressEvent(QKeyEvent* event)
{
    int vk = VirtualKeyOf(event);
    bool alt = event->modifiers() & Qt::AltModifier;
    if (vk) Send(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 0);
    if (!alt && m_hWnd) {
        QString text = event->text();
        for (QChar c : text)
            if (c.isPrint()) Send(WM_CHAR, c.unicode(), 0);
    }
}

void CHostWidget::keyReleaseEvent(QKeyEvent* event)
{
    int vk = VirtualKeyOf(event);
    if (vk) Send((event->modifiers() & Qt::AltModifier) ? WM_SYSKEYUP : WM_KEYUP, vk, 0);
}

void CHostWidget::resizeEvent(QResizeEvent*) { Send(WM_SIZE, 0, MAKELPARAM(width(), height())); }

void CHostWidget::moveEvent(QMoveEvent*)
{
    Send(WM_MOVING, 0, 0);
    Send(WM_MOVE, 0, MAKELPARAM(x(), y()));
}

void CHostWidget::showEvent(QShowEvent*) { Send(WM_SHOWWINDOW, TRUE, 0); }

void CHostWidget::hideEvent(QHideEvent*) { Send(WM_SHOWWINDOW, FALSE, 0); }

void CHostWidget::closeEvent(QCloseEvent* event)
{
    // The window system's close goes through the window's own close handling.
    event->ignore();
    if (m_hWnd) PostMessageW(m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void CHostWidget::focusInEvent(QFocusEvent*) { Send(WM_SETFOCUS, 0, 0); }

void CHostWidget::focusOutEvent(QFocusEvent*) { Send(WM_KILLFOCUS, 0, 0); }

void CHostWidget::changeEvent(QEvent* event)
{
    // As on Windows, a window hears that it was minimised and that it came back.
    if (event->type() == QEvent::WindowStateChange) {
        bool wasMinimized = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
        if (isMinimized()) Send(WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(width(), height()));
        else if (wasMinimized) Send(WM_SIZE, isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(width(), height()));
    }
    QWidget::changeEvent(event);
}
