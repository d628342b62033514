// The registry of live windows and the UI thread's message queue (private).
#pragma once
#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class QTimer;

struct stWindowEntry {
    QPointer<QWidget> widget;
    IWindowProc* proc = nullptr;
    std::wstring className;
    std::wstring title;
    HWND owner = nullptr;    // top-level windows
    HWND parent = nullptr;   // child windows
    DWORD style = 0;
    DWORD exStyle = 0;
    bool destroying = false;
    // When the layer last put the window on top (made, raised): the order the X server
    // stacks this program's windows in, as mapping a made window again keeps its place.
    unsigned long long raisedAt = 0;
    std::map<UINT_PTR, QTimer*> timers;
};

class CMessagePump : public QObject {
public:
    // Null until the application object exists.
    static CMessagePump* Instance();

    HWND Register(const stWindowEntry& entry);
    void Unregister(HWND window);
    bool BeginDestroy(HWND window);
    stWindowEntry* Find(HWND window);   // UI thread
    bool Exists(HWND window);
    HWND FindByName(LPCWSTR className, LPCWSTR title);
    std::vector<HWND> DependentsOf(HWND window);
    std::vector<HWND> TopLevelWindows();   // neither owned nor a child, not being destroyed
    void SetTitle(HWND window, const std::wstring& title);

    bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam, PostDropFn drop = nullptr);
    LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void PostCall(std::function<void()> call);

    bool SetTimer(HWND window, UINT_PTR id, UINT milliseconds);
    bool KillTimer(HWND window, UINT_PTR id);
    void KillTimers(HWND window);

    SHORT AsyncKeyState(int key);

protected:
    void customEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CMessagePump();
    LRESULT Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool* delivered = nullptr);

    std::mutex m_lock;
    std::unordered_map<uintptr_t, stWindowEntry> m_windows;
    uintptr_t m_nextHandle = 0x1000;
    bool m_leftPressedSinceRead = false;
    bool m_filterInstalled = false;
};
