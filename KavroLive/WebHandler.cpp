/*
 * Keeps track of the browsers of each client and carries page calls to the owner window. A created
 * browser joins both the global list and its client's list, and leaves both on closing; the
 * operations act on the front of the client's list. A message from a page passes TakePageCall,
 * which checks process, name, host and rate in that order, and then goes to the owner as
 * WM_PAGE_CALL. The two subclasses differ in who owns the text that is sent. The lists have no
 * lock, so they rely on the engine calling on the UI thread.
 */
#include "WebHandler.h"

#include "CefApp.h"
#include "Log.h"
#include "SiteUrl.h"
#include "TextHelpers.h"
#include "win32/Window.h"

#include <algorithm>
#include <cwctype>

std::list<CefRefPtr<CefBrowser>> g_listBrowser;
bool g_bClosing = false;

namespace {

const int VK_F5_KEY = 0x74;
const int VK_F12_KEY = 0x7B;

bool EqualNoCase(const std::wstring& a, const std::wstring& b)
{
    // The sizes are compared first because this form of std::equal reads as many characters of b
    // as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

void RemoveFirst(std::list<CefRefPtr<CefBrowser>>& list, const CefRefPtr<CefBrowser>& browser)
{
    // IsSame compares the browsers themselves, since two references to one browser need not be the
    // same pointer. A browser not in the list changes nothing.
    auto it = std::find_if(list.begin(), list.end(), [&](const CefRefPtr<CefBrowser>& b) { return b->IsSame(browser); });
    if (it != list.end()) list.erase(it);
}

} // namespace

bool MayLogPageLine(CLineBudget& budget)
{
    int leftOut = 0;
    if (!budget.Take(leftOut)) return false;
    // This line is not charged to the budget; it goes out ahead of the line the caller is about to
    // write.
    if (leftOut > 0) LogAt(__FILEW__, __LINE__)(LOG_WARNING, L"%d more lines of a page left out of the log\r\n", leftOut);
    return true;
}

CefRefPtr<CefBrowser> CWebHandler::GetBrowser() const
{
    // The front is the oldest browser still open: when the first closes, the next one created
    // takes its place as the target.
    return m_listBrowser.empty() ? nullptr : m_listBrowser.front();
}

void CWebHandler::LoadUrl(const std::wstring& url)
{
    if (CefRefPtr<CefBrowser> browser = GetBrowser()) browser->GetMainFrame()->LoadURL(url);
}

void CWebHandler::Reload()
{
    if (CefRefPtr<CefBrowser> browser = GetBrowser()) browser->Reload();
}

void CWebHandler::MoveBrowser(const RECT& rect)
{
    CefRefPtr<CefBrowser> browser = GetBrowser();
    HWND window = browser ? browser->GetHost()->GetWindowHandle() : nullptr;
    // This one check covers no browser, a browser without a window and a window already destroyed,
    // as IsWindow is false for null too.
    if (IsWindow(window))
        SetWindowPos(window, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, SWP_NOZORDER);
}

void CWebHandler::ShowBrowser(bool show)
{
    CefRefPtr<CefBrowser> browser = GetBrowser();
    HWND window = browser ? browser->GetHost()->GetWindowHandle() : nullptr;
    if (IsWindow(window)) ShowWindow(window, show ? SW_SHOWNORMAL : SW_HIDE);
}

void CWebHandler::SetBrowserFocus(bool focus)
{
    if (CefRefPtr<CefBrowser> browser = GetBrowser()) browser->GetHost()->SetFocus(focus);
}

void CWebHandler::ShowDevTools(CefRefPtr<CefBrowser> browser)
{
    if (!browser) return;
    CefWindowInfo info;
    info.SetAsPopup(browser->GetHost()->GetWindowHandle(), L"DevTools");
    // shared_from_this needs the client to be held by a shared_ptr already. As the tools use the
    // same client, their browser joins its list as well.
    browser->GetHost()->ShowDevTools(info, shared_from_this());
}

void CWebHandler::OnTitleChange(CefRefPtr<CefBrowser> browser, const std::wstring& title)
{
    HWND window = browser->GetHost()->GetWindowHandle();
    if (IsWindow(window)) SetWindowTextW(window, title.c_str());
}

bool CWebHandler::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const std::wstring& targetUrl,
                                cef_window_open_disposition_t disposition)
{
    // True cancels the pop-up and false lets the engine open it; an empty address leaves nothing
    // to open.
    if (targetUrl.empty()) return true;
    if (disposition == WOD_NEW_POPUP || disposition == WOD_NEW_WINDOW) return false;
    // Tabs and the like: the page goes there itself.
    browser->GetMainFrame()->LoadURL(targetUrl);
    return true;
}

void CWebHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser)
{
    g_listBrowser.push_back(browser);
    m_listBrowser.push_back(browser);
}

bool CWebHandler::DoClose(CefRefPtr<CefBrowser> browser)
{
    // Only the last browser of a client whose owner is itself a child window closes that owner.
    // True holds back the engine's own close, and the posted WM_CLOSE runs after this callback has
    // returned. With a pop-up still open the count is 2, and just the one browser closes.
    if (IsWindow(m_hOwner) && m_listBrowser.size() == 1 && (GetWindowLongW(m_hOwner, GWL_STYLE) & WS_CHILD)) {
        LogAt(__FILEW__, __LINE__)(LOG_SAY, L"the page closed its browser: its window closes\r\n");
        PostMessageW(m_hOwner, WM_CLOSE, 0, 0);
        return true;
    }
    return false;
}

void CWebHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser)
{
    RemoveFirst(g_listBrowser, browser);
    RemoveFirst(m_listBrowser, browser);
    // Tested after the removal, so the last browser to go ends the loop. Without g_bClosing, an
    // empty list in the middle of a run would end the program.
    if (g_listBrowser.empty() && g_bClosing) CefQuitMessageLoop();
}

bool CWebHandler::OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event)
{
    // One press gives several events; taking the raw key-down alone makes F5 reload once. The
    // result is false even for handled keys, so the page still gets them.
    if (event.type != KEYEVENT_RAWKEYDOWN) return false;
    // Whichever browser of the client had the key, the first one acts.
    if (event.windows_key_code == VK_F5_KEY) Reload();
    else if (event.windows_key_code == VK_F12_KEY) ShowDevTools(GetBrowser());
    return false;
}

bool CWebHandler::TakePageCall(CefRefPtr<CefBrowser> browser, cef_process_id_t source,
                               CefRefPtr<CefProcessMessage> message, int& code, std::wstring& text)
{
    if (source != PID_RENDERER || !EqualNoCase(message->GetName(), kCefBridgeFunction)) return false;
    // Only the site's own pages may put anything into the broadcast: a page reached
    // by a link or a pop-up is somewhere else.
    std::wstring page = browser->GetMainFrame()->GetURL();
    if (!IsOnSiteHost(WideToUtf8(page), {HOST_WEB, HOST_LIBRARY, HOST_VIDEO, HOST_GUESS})) {
        if (MayLogPageLine(*m_pPageLines))
            LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"page call from a page off the site dropped: %ls\r\n",
                                       PageTextForLog(page, kLoggedPageChars).c_str());
        return false;
    }
    int droppedBefore = 0;
    // Taken after the host check, so pages off the site cannot use up the calls of the site's own
    // pages.
    if (!m_siteCalls.Take(droppedBefore)) {
        // Said once: a page looping on the bridge would say it every second.
        if (!m_bSaidSiteDrops && MayLogPageLine(*m_pPageLines))
            LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"page calls past %d a second dropped from %ls\r\n", kSiteCallsPerSecond,
                                       PageTextForLog(page, kLoggedPageChars).c_str());
        m_bSaidSiteDrops = true;
        return false;
    }
    // Both are reset, so a call without an integer gives 0 and one without a string gives an empty
    // text. The arguments 3, "a", 5, "b" give 5 and "b"; other types are skipped.
    code = 0;
    text.clear();
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    for (size_t i = 0; i < args->GetSize(); ++i) {
        if (args->GetType(i) == VTYPE_INT) code = args->GetInt(i);
        else if (args->GetType(i) == VTYPE_STRING) text = args->GetString(i);
    }
    return true;
}

bool CWebHandlerLive::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, cef_process_id_t sourceProcess,
                                               CefRefPtr<CefProcessMessage> message)
{
    int code = 0;
    std::wstring text;
    // The text is a local, so this must stay SendMessageW, which returns after the owner has
    // handled it; a posted message would carry a dangling pointer.
    if (TakePageCall(browser, sourceProcess, message, code, text))
        SendMessageW(m_hOwner, WM_PAGE_CALL, (WPARAM)(intptr_t)code, (LPARAM)text.c_str());
    return false;
}

bool CWebHandlerLib::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, cef_process_id_t sourceProcess,
                                              CefRefPtr<CefProcessMessage> message)
{
    int code = 0;
    std::wstring text;
    if (!TakePageCall(browser, sourceProcess, message, code, text)) return false;
    // Such a text could not reach KavroTVPlus whole (its UTF-8 is longer still), and a
    // cut one would be a different choice: it is dropped here.
    if (text.size() >= (size_t)kLibTextChars) {
        if (MayLogPageLine(*m_pPageLines)) LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"Kavro Live add lib text too large");
        return false;
    }
    // The receiver owns the buffer once it handles the message; with the owner gone
    // nothing would, so none is made (both on the UI thread: nothing goes between).
    if (!IsWindow(m_hOwner)) return false;
    // The parentheses zero the buffer, which supplies the ending NUL: the longest text let through
    // is 10239 characters, leaving the last element 0.
    auto* buffer = new wchar_t[kLibTextChars]();
    std::copy(text.begin(), text.end(), buffer);
    SendMessageW(m_hOwner, WM_PAGE_CALL, (WPARAM)(intptr_t)code, (LPARAM)buffer);
    return false;
}

bool CreateChildBrowser(const RECT& rect, HWND parent, const std::wstring& url, CefRefPtr<CWebHandler> client)
{
    // Checked up front, as the browser needs a live parent. True means only that creation was
    // started: the client's list is still empty until OnAfterCreated.
    if (!IsWindow(parent)) return false;
    CefWindowInfo info;
    info.SetAsChild(parent, rect);
    return CefBrowserHost::CreateBrowser(info, client, url);
}
