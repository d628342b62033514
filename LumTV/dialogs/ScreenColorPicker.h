// The eyedropper of the source dialogs: the colour of the screen pixel under the
// pointer, and the short pick between the "吸管" button and the next left press,
// during which the dialog holds the mouse so that the press may land anywhere on
// the screen without acting on what lies there.
#pragma once
#include "UIlib.h"
#include "win32/CommonDialogs.h"

class CScreenColorPicker {
public:
    // False when there is no screen to read.
    bool Init();
    // 0xFFRRGGBB of the pixel under the pointer; opaque black when it cannot be read.
    DWORD GetColor();
    void Release() { m_bActive = false; }
    bool IsActive() const { return m_bActive; }

private:
    bool m_bActive = false;
};

// One pick in one dialog. The dialog forwards its left presses and releases and
// WM_SETCURSOR while it runs.
class CEyedropper {
public:
    // Starts the pick: the dialog holds the mouse and shows the eyedropper cursor.
    // False (and nothing changes) when the screen cannot be read.
    bool Start(DuiLib::CPaintManagerUI* manager);
    bool IsPicking() const { return m_bPicking; }
    // A left press while picking: the colour under the pointer, and the button,
    // combo box or slider under the press (client coordinates) stops taking the
    // mouse so that the press does not act on it. False when not picking.
    bool OnLButtonDown(DuiLib::CPaintManagerUI* manager, POINT client, DWORD* color);
    // Every left release: the mouse is let go and the dialog's buttons, combo boxes,
    // rich edits and sliders take it again; the pick's screen access ends.
    void OnLButtonUp(DuiLib::CPaintManagerUI* manager);
    // While picking, sets the eyedropper cursor and gives true (the message is handled).
    bool OnSetCursor();

private:
    CScreenColorPicker m_picker;
    bool m_bPicking = false;
};

// The colour dialog of the source dialogs, opened on the initial colour with its
// custom colours shown; the choice comes back as the engine's opaque 0xFFRRGGBB.
// False when cancelled.
bool ChooseColorArgb(HWND owner, COLORREF initial, DWORD* argb);
