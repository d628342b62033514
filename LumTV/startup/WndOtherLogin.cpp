#include "WndOtherLogin.h"

#include "SiteUrl.h"
#include "WndLogin.h"
#include "win32/Shell.h"

#include <cwctype>

using namespace DuiLib;

namespace {

// The page's script calls, by code: the message and its wParam.
const UINT WM_WEB_SCRIPT_CALL = WM_USER + 206;
const UINT WM_WEB_SCRIPT_PICK = WM_USER + 208;

bool EqualNoCase(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return true;
}

} // namespace

void CWebBrowserEventHandlerEx::NavigateComplete2(CWebBrowserUI* browser, const CDuiString& url)
{
    if (!m_pBrowser || !m_pBrowser->GetManager()) return;
    if (!EqualNoCase(url.Str(), MakeSiteUrlW(L"/index/CppIndex"))) return;
    // The text comes later; by then the dialog may be gone, and a stale handle is safe.
    HWND host = m_pBrowser->GetManager()->GetPaintWindow();
    m_pBrowser->GetBodyText([host](bool found, const std::wstring& text) {
        if (found) ::SendMessageW(host, WM_WEB_LOGIN_RESULT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    });
}

void CWebBrowserEventHandlerEx::ExternalCall(CWebBrowserUI* browser, const CDuiString& function,
                                             CefRefPtr<CefListValue> args)
{
    if (function.Str() != L"JavaScriptCallCpp" || !args || args->GetSize() != 2) return;
    if (args->GetType(0) != VTYPE_INT || args->GetType(1) != VTYPE_STRING) return;
    int code = args->GetInt(0);
    if (code < 1 || code > 4 || !m_pBrowser || !m_pBrowser->GetManager()) return;
    CDuiString text(args->GetString(1).c_str());
    HWND host = m_pBrowser->GetManager()->GetPaintWindow();
    UINT message = code == 4 ? WM_WEB_SCRIPT_PICK : WM_WEB_SCRIPT_CALL;
    ::SendMessageW(host, message, code == 3 ? 1 : 0, reinterpret_cast<LPARAM>(&text));
}

CWndOtherLogin::CWndOtherLogin(CDuiString skinFile, CDuiString skinFolder, const std::wstring& pageUrl)
    : CWndBase(skinFile, skinFolder, nullptr, false), m_strPageUrl(pageUrl)
{
}

CWndOtherLogin::~CWndOtherLogin()
{
    if (m_pBrowser) m_pBrowser->SetWebBrowserEventHandler(nullptr);
    delete m_pHandler;
}

LRESULT CWndOtherLogin::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

CControlUI* CWndOtherLogin::CreateControl(LPCTSTR pstrClass)
{
    return wcscmp(pstrClass, L"WebBrowser") == 0 ? new CWebBrowserUI : nullptr;
}

void CWndOtherLogin::InitWindow()
{
    m_pBrowser = static_cast<CWebBrowserUI*>(m_PaintManager.FindControl(L"ID_LOGIN_WEB"));
}

void CWndOtherLogin::OnPrepar()
{
    if (!m_pBrowser) return;
    if (!m_pHandler) {
        m_pHandler = new CWebBrowserEventHandlerEx(m_pBrowser);
        m_pBrowser->SetWebBrowserEventHandler(m_pHandler);
    }
    if (!m_pBrowser->GetWebBrowser()) m_pBrowser->CreateBrowser();
    m_pBrowser->Navigate2(L"about:blank");
    m_pBrowser->Navigate2(m_strPageUrl.c_str());
}

void CWndOtherLogin::OnClick(TNotifyUI& msg)
{
    if (!msg.pSender) return;
    CDuiString name = msg.pSender->GetName();
    if (name == L"ID_APP_LOGO")
        OpenSitePage(L"/index");
    else if (name == L"closebtn")
        Close(2);
}

// The two script messages are accepted and have no further effect here; every
// message goes on to the base.
LRESULT CWndOtherLogin::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (uMsg == WM_WEB_LOGIN_RESULT) {
        m_strResult = lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"";
        Close(1);
    }
    bHandled = FALSE;
    return 0;
}
