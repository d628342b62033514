// The notification-area icon of a window. Clicks come back to the window as its
// callback message with the icon id in wParam and WM_LBUTTONDOWN or
// WM_RBUTTONDOWN in lParam.
#pragma once
#include "WinUser.h"

typedef struct HICON__* HICON;

#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004

struct NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[128];
};

// Adding an icon twice, or changing or deleting one that was not added, fails.
BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data);

// An icon from picture file bytes (PNG); null when they are not a picture.
HICON CreateIconFromImageData(const void* data, size_t size, int width, int height);
BOOL DestroyIcon(HICON icon);
