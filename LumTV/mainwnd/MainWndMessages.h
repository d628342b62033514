// The main window's own messages (WM_USER + n). The engine's notices
// (WM_OBS_DISCONNECTED and the others it posts) are in IObsCore.h and the menu
// command in the toolkit's UIMenu.h. Heap payloads are freed by the main window
// after use; a sender whose message may be dropped unread posts them with
// PostedPayload.h. Every other parameter is a plain value.
#pragma once
#include "win32/WinUser.h"

#include <array>
#include <string>

// The score board's texts of WM_REMOTE_SHOW_SCORE: host team, guest team, host
// score, guest score.
using RemoteScoreTexts = std::array<std::wstring, 4>;

#define WM_TRAY_NOTIFY (WM_USER + 200)
#define WM_START_PUBLISH (WM_USER + 201)
#define WM_PUBLISH_STARTED (WM_USER + 202)
#define WM_STOP_PUBLISH (WM_USER + 203)
#define WM_OBS_ONLINE_END (WM_USER + 204)
#define WM_START_PUBLISH_FAILED (WM_USER + 209)         // the engine's start failed
#define WM_FRAME_ALERT (WM_USER + 207)                  // wParam 1 show, 0 hide
#define WM_REMOTE_SHOW_LEFTTOP_LOGO (WM_USER + 220)     // wParam picture number
#define WM_REMOTE_SHOW_RIGHTTOP_LOGO (WM_USER + 221)
#define WM_REMOTE_SHOW_SCORE (WM_USER + 222)            // wParam: new RemoteScoreTexts
#define WM_REMOTE_SHOW_LEFTBOTTOM_LOGO (WM_USER + 223)  // wParam: new std::wstring (URL)
#define WM_REMOTE_SHOW_RIGHTBOTTOM_LOGO (WM_USER + 224) // wParam: new std::wstring (URL)
#define WM_REMOTE_SHOW_SUBTITLE (WM_USER + 225)         // wParam: new std::wstring
#define WM_REMOTE_HIDE_LEFTTOP_LOGO (WM_USER + 230)
#define WM_REMOTE_HIDE_RIGHTTOP_LOGO (WM_USER + 231)
#define WM_REMOTE_HIDE_SCORE (WM_USER + 232)
#define WM_REMOTE_HIDE_LEFTBOTTOM_LOGO (WM_USER + 233)
#define WM_REMOTE_HIDE_RIGHTBOTTOM_LOGO (WM_USER + 234)
#define WM_REMOTE_HIDE_SUBTITLE (WM_USER + 235)
#define WM_REMOTE_START_STREAM (WM_USER + 241)          // wParam: new std::wstring (live URL); lParam: the start's number
#define WM_REMOTE_STOP_STREAM (WM_USER + 242)           // wParam: new std::wstring; lParam: new std::wstring or 0
#define WM_REMOTE_SWITCH_LENS (WM_USER + 243)           // wParam: new std::wstring (live URL)
#define WM_REMOTE_START_BROADCAST (WM_USER + 244)
#define WM_REMOTE_STOP_BROADCAST (WM_USER + 245)
#define WM_REMOTE_LOGIN_OK (WM_USER + 250)
#define WM_REMOTE_CLOSED (WM_USER + 251)
// Remote commands that change the window or the engine, posted in their order.
#define WM_REMOTE_NEW_CONNECT (WM_USER + 252)           // wParam: new stRemoteConnect
#define WM_REMOTE_CUT_OFF (WM_USER + 253)
#define WM_REMOTE_HANDSHAKE (WM_USER + 254)             // official account and certified host
#define WM_MARQUEE_RES_READY (WM_USER + 273)            // wParam, lParam: heap records (overlays)
#define WM_STOP_SUBTITLE_EFFECT (WM_USER + 274)         // lParam marquee id
// Work that another thread queued for the UI thread (UiWork.h); no payload.
#define WM_RUN_ON_UI (WM_USER + 290)

// Timers of the main window.
#define MAINWND_TIMER_LIVE_CLOCK 1
#define MAINWND_TIMER_REMOTE_SCHEDULE 32
#define MAINWND_TIMER_ROOM_PICTURE 35
