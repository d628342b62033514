// The Qt widget behind one window: turns Qt input into window messages (private).
#pragma once
#include "win32/WindowHandle.h"

#include <QWidget>

class CHostWidget : public QWidget {
public:
    explicit CHostWidget(QWidget* parent);
    ~CHostWidget() override;
    void SetHandle(HWND window) { m_hWnd = window; }
    HWND Handle() const { return m_hWnd; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam);
    void SendMouse(UINT message, QMouseEvent* event);

    HWND m_hWnd = nullptr;
    friend void AskWindowForCursor(CHostWidget* host);
};

// Cursor.cpp: asks the window for its cursor (WM_SETCURSOR) before a mouse move;
// forgets the cursor set on a widget that goes.
void AskWindowForCursor(CHostWidget* host);
void ForgetWindowCursor(CHostWidget* host);
