// The engine's only contact with the programs' windows. The window layer lives in
// the program: the module binds to the program's own functions at load time and,
// when the program does not export them, posts nothing and draws no preview.
#pragma once
#include "win32/WinTypes.h"
#include <cstdint>
#include <functional>
#include <memory>

// The top-level window that owns pane (the pane itself when it has no parent).
HWND TopLevelOf(HWND pane);
// Posts to window; false when the window is gone or the program offers no posting.
bool PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The X window id of pane's native window; 0 when there is none. UI thread only.
uint64_t NativeWindowOf(HWND pane);

// Tells seen(true/false) each time the pane starts or stops being seen: shown or
// hidden (itself or with its window), its window minimised or restored; and
// sized(width, height) in its X window's pixels each time it is resized; both at
// once too, with how it is now. Calls come on the UI thread, and none after the
// watch is destroyed (from any thread). Null without a window layer. UI thread only.
struct stPaneNews;
class CPaneWatch {
public:
    explicit CPaneWatch(std::shared_ptr<stPaneNews> news) : m_pNews(std::move(news)) {}
    ~CPaneWatch();
    CPaneWatch(const CPaneWatch&) = delete;
    CPaneWatch& operator=(const CPaneWatch&) = delete;

private:
    std::shared_ptr<stPaneNews> m_pNews;
};
std::unique_ptr<CPaneWatch> WatchPane(HWND pane, std::function<void(bool)> seen, std::function<void(int, int)> sized);
