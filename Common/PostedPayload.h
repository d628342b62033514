// Heap payloads posted to a window. The receiver frees a payload when it reads the
// message; when there is no such window, or the window goes (or the loop ends) with
// the message still queued, the payload is freed here instead. Any thread.
//
//   PostPayload(window, WM_SHOW_TEXT, std::make_unique<std::wstring>(text));
//   // the receiver: std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(wParam));
#pragma once
#include "win32/Window.h"

#include <memory>

namespace posted_payload {

template <class W>
void DropWParam(WPARAM wParam, LPARAM)
{
    delete reinterpret_cast<W*>(wParam);
}

template <class L>
void DropLParam(WPARAM, LPARAM lParam)
{
    delete reinterpret_cast<L*>(lParam);
}

template <class W, class L>
void DropBoth(WPARAM wParam, LPARAM lParam)
{
    delete reinterpret_cast<W*>(wParam);
    delete reinterpret_cast<L*>(lParam);
}

} // namespace posted_payload

// The payload in wParam, a plain value in lParam.
template <class W>
bool PostPayload(HWND window, UINT message, std::unique_ptr<W> wParam, LPARAM lParam = 0)
{
    if (!window || !::PostMessageDroppable(window, message, (WPARAM)wParam.get(), lParam,
                                           &posted_payload::DropWParam<W>))
        return false;
    wParam.release();
    return true;
}

// A plain value in wParam, the payload in lParam.
template <class L>
bool PostLParamPayload(HWND window, UINT message, WPARAM wParam, std::unique_ptr<L> lParam)
{
    if (!window || !::PostMessageDroppable(window, message, wParam, (LPARAM)lParam.get(),
                                           &posted_payload::DropLParam<L>))
        return false;
    lParam.release();
    return true;
}

// Payloads in both (either may be null).
template <class W, class L>
bool PostPayloads(HWND window, UINT message, std::unique_ptr<W> wParam, std::unique_ptr<L> lParam)
{
    if (!window || !::PostMessageDroppable(window, message, (WPARAM)wParam.get(), (LPARAM)lParam.get(),
                                           &posted_payload::DropBoth<W, L>))
        return false;
    wParam.release();
    lParam.release();
    return true;
}
