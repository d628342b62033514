/*
 * Hosts four web pages in one window and turns what they report into records for the chat window's
 * link. OnPrepar creates all four browsers at once, and ShowPage then only switches which one is
 * visible. A page call arrives as a window message, is checked and converted in OnPageCall, and
 * goes out through the chat window's WriteChatMsg. Tab numbers 0 to 3 tie together the URLs, the
 * handlers and the option buttons, so their arrays must keep the same order.
 */
#include "WndLiveLib.h"

#include "Log.h"
#include "SiteUrl.h"
#include "TextHelpers.h"
#include "WndMain.h"
#include "win32/Time.h"


using namespace DuiLib;

namespace {

// Page codes and the records they become.
int LinkCommandOf(int pageCode)
{
    // Code 2 has no record, so it gives -1 like any unknown code, and OnPageCall then writes
    // nothing.
    switch (pageCode) {
    case 1: return CHAT_CMD_ADD_LIB_LIVE;
    case 3: return CHAT_CMD_ADD_LIB_HOST;
    case 4: return CHAT_CMD_ADD_LIB_VOD;
    default: return -1;
    }
}

} // namespace

std::string PageTextToUtf8(const std::wstring& text)
{
    // One bad unit empties the whole result. A value such as 0xD83D is refused without looking for
    // a partner, while 0x1F600 in a single wchar_t passes. The cast makes a negative wchar_t huge,
    // so it is refused too.
    for (wchar_t c : text)
        if ((c >= 0xD800 && c <= 0xDFFF) || (unsigned long)c > 0x10FFFF) return std::string();
    return WideToUtf8(text);
}

// The base keeps the owner only as a CWndBase, so m_pChat holds the same pointer with the type
// whose methods are needed here.
CWndLiveLib::CWndLiveLib(CDuiString skinFile, CDuiString skinFolder, CWndMain* owner)
    : CWndBase(skinFile, skinFolder, owner), m_pChat(owner)
{
}

CWndLiveLib::~CWndLiveLib()
{
    LogAt(L"WndLiveLib.cpp", __LINE__)(LOG_SAY, L"CWndLiveLib Release Start:%d\r\n", (int)GetTickCount());
    // Reset by hand so that the release falls between the two logged tick counts; member
    // destruction would come after the second.
    m_pHandlerLive.reset();
    m_pHandlerHost.reset();
    m_pHandlerMatch.reset();
    m_pHandlerVod.reset();
    LogAt(L"WndLiveLib.cpp", __LINE__)(LOG_SAY, L"CWndLiveLib Release End:%d\r\n", (int)GetTickCount());
}

void CWndLiveLib::InitWindow()
{
    // The cast is unchecked: the skin must give this name to a tab layout. A name it lacks yields
    // null, which the later uses test for.
    m_pTabWebLib = static_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"ID_TABL_WEB_LIB"));
    m_pOptLiveLib = m_PaintManager.FindControl(L"ID_LIVE_OPT_LIVE_LIB");
    m_pOptHostLib = m_PaintManager.FindControl(L"ID_LIVE_OPT_HOST_LIB");
    m_pOptMatchType = m_PaintManager.FindControl(L"ID_LIVE_OPT_MATCH_TYPE");
    m_pOptVodType = m_PaintManager.FindControl(L"ID_LIVE_OPT_VOD_TYPE");
}

void CWndLiveLib::OnPrepar()
{
    RECT rect = m_pTabWebLib ? m_pTabWebLib->GetPos() : RECT{};
    // The chat window sets its token before it starts its link reader, so a library opened by
    // SHOW_LIB finds it filled in.
    std::wstring token = m_pChat ? m_pChat->GetToken() : std::wstring();
    const std::wstring urls[4] = {
        MakeSiteUrlW(L"/app/tvschedule/getpage/token/" + token),
        MakeSiteUrlW(L"/app/tvschedule/liveanchor/token/" + token),
        MakeHttpUrlW(Utf8ToWide(GetSiteHost(HOST_LIBRARY)) + L"/pelago/selectForKavro/token/" + token),
        MakeHttpUrlW(Utf8ToWide(GetSiteHost(HOST_VIDEO)) + L"/video/tvs-videos?token=" + token),
    };
    // Pointers to the members, so that the loop fills the members themselves; ShowPage only reads
    // them and can use copies.
    CefRefPtr<CWebHandlerLib>* handlers[4] = {&m_pHandlerLive, &m_pHandlerHost, &m_pHandlerMatch, &m_pHandlerVod};
    for (int tab = 0; tab < 4; ++tab) {
        *handlers[tab] = std::make_shared<CWebHandlerLib>(m_hWnd);
        (*handlers[tab])->SetOwner(m_hWnd);
        (*handlers[tab])->ShareLineBound(m_pPageLines);
        // The owner and the shared line bound are set first, so they are in place before the page
        // can make a call.
        CreateChildBrowser(rect, m_hWnd, urls[tab], *handlers[tab]);
    }
    // All four browsers were given the same rectangle, so one has to be picked and the others
    // hidden.
    ShowPage(0);
}

void CWndLiveLib::ShowPage(int tab)
{
    // The "tabselect" that DuiLib sends for this lands in the base's empty OnTabSelect, so the
    // switch does not call itself again.
    if (m_pTabWebLib) m_pTabWebLib->SelectItem(tab);
    CefRefPtr<CWebHandlerLib> handlers[4] = {m_pHandlerLive, m_pHandlerHost, m_pHandlerMatch, m_pHandlerVod};
    for (int i = 0; i < 4; ++i)
        if (handlers[i]) handlers[i]->ShowBrowser(i == tab);
}

void CWndLiveLib::OnSelectChange(TNotifyUI& msg)
{
    CControlUI* options[4] = {m_pOptLiveLib, m_pOptHostLib, m_pOptMatchType, m_pOptVodType};
    for (int tab = 0; tab < 4; ++tab) {
        // Matched by name, with letter case counting. ID_LIVE_OPT_MATCH_TYPE, for example, matches
        // at index 2 and shows the third page; a sender that is none of the four changes nothing.
        if (options[tab] && msg.pSender && options[tab]->GetName() == msg.pSender->GetName()) {
            ShowPage(tab);
            return;
        }
    }
}

void CWndLiveLib::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name.CompareNoCase(L"ID_LIVE_BTN_SWITCH_COMM") == 0) {
        if (!m_pChat) return;
        // From here SHOW, HIDDEN and MOVE act on the chat window again. It is shown before this
        // window hides, so one of the two stays visible throughout.
        m_pChat->SetActiveWindow(m_pChat);
        ::ShowWindow(m_pChat->GetHWND(), SW_SHOWNORMAL);
        SetForegroundWindow(m_pChat->GetHWND());
        ShowWindow(false, false);
    } else if (name.CompareNoCase(L"ID_LIVE_BTN_RELOAD") == 0) {
        // Reloads the hidden pages too, not just the one on the current tab.
        for (const auto& handler : {m_pHandlerLive, m_pHandlerHost, m_pHandlerMatch, m_pHandlerVod})
            if (handler) handler->Reload();
    }
}

// The window system's close (Alt+F4, the frame's button) hides the library as the
// chat window's close button hides the chat: KavroTVPlus hears HIDDEN, and the window
// stays for its next SHOW_LIB or SHOW. Destroyed, it would leave the chat window
// pointing at nothing. The chat window's end destroys it without a close.
LRESULT CWndLiveLib::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    // The chat window sets this flag when it is ending; leaving the message unhandled lets the
    // close take its normal course.
    if (g_bClosing) {
        bHandled = FALSE;
        return 0;
    }
    bHandled = TRUE;
    // This hides only the chat window and writes HIDDEN, so this window must hide itself as well.
    // It remains the active window, so the next SHOW brings it back.
    if (m_pChat) m_pChat->CloseChatWnd();
    ShowWindow(false, false);
    return 0;
}

LRESULT CWndLiveLib::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (uMsg == WM_PAGE_CALL) {
        // The text is this window's to free (the client made it).
        std::unique_ptr<wchar_t[]> text(reinterpret_cast<wchar_t*>(lParam));
        // The text is freed when this block ends, so OnPageCall must not keep the pointer. A null
        // text becomes an empty one.
        OnPageCall((int)(intptr_t)wParam, text ? text.get() : L"");
    }
    return CWndBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void CWndLiveLib::OnPageCall(int code, const wchar_t* text)
{
    // Logged before the checks, so calls that are refused below leave a line too, as long as the
    // shared bound allows it.
    if (MayLogPageLine(*m_pPageLines))
        LogAt(L"WndLiveLib.cpp", __LINE__)(LOG_ERROR, L"libText: %ls \r\n", PageTextForLog(text, kLoggedPageChars).c_str());
    // The limit counts UTF-8 bytes, not characters: U+4E2D alone takes three. CHAT_TEXT_SIZE - 1
    // bytes still fit; one more is refused whole, not cut.
    std::string utf8 = PageTextToUtf8(text);
    // The text and its NUL must fit the record's field.
    if (utf8.size() >= CHAT_TEXT_SIZE) {
        if (MayLogPageLine(*m_pPageLines)) LogAt(L"WndLiveLib.cpp", __LINE__)(LOG_ERROR, L"Kavro Live add lib text too large");
        return;
    }
    int command = LinkCommandOf(code);
    if (command < 0 || !m_pChat) return;
    stChatMsg record = MakeChatMsg(command);
    SetChatText(&record, utf8);
    // Runs inside this window's message handling, hence on the UI thread that WriteChatMsg
    // requires.
    m_pChat->WriteChatMsg(record);
}
