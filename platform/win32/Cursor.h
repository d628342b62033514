// Mouse cursors. A window sets its cursor while it handles WM_SETCURSOR, which it
// gets before every mouse move over it; a window that leaves the message unhandled
// (result 0) shows the standard arrow. Cursors stay valid until destroyed; the
// standard ones are never destroyed.
#pragma once
#include "WinTypes.h"
#include "WinUser.h"

#include <cstddef>

typedef struct HCURSOR__* HCURSOR;

#define WM_SETCURSOR 0x0020
#define HTCLIENT 1

#ifndef MAKEINTRESOURCEW
#define MAKEINTRESOURCEW(id) ((LPCWSTR)(uintptr_t)(WORD)(id))
#endif
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_SIZENWSE MAKEINTRESOURCEW(32642)
#define IDC_SIZENESW MAKEINTRESOURCEW(32643)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_HAND MAKEINTRESOURCEW(32649)

// A standard cursor (instance null, name one of the IDC_ values); null otherwise.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
#define LoadCursor LoadCursorW
// A cursor from picture file bytes (PNG) with its hot spot; a negative hot spot is
// the picture's centre. Null when the bytes are not a picture.
HCURSOR CreateCursorFromImageData(const void* data, size_t size, int hotX, int hotY);
BOOL DestroyCursor(HCURSOR cursor);
// Shows the cursor over the window that is handling WM_SETCURSOR (else over the
// window under the pointer); null shows none. Gives the cursor that window had.
HCURSOR SetCursor(HCURSOR cursor);
// The cursor last set on the window under the pointer; null for the standard arrow.
HCURSOR GetCursorOfWindow(HWND window);
