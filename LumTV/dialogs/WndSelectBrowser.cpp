#include "WndSelectBrowser.h"

#include "JsonText.h"
#include "LumTVWnd.h"
#include "TextHelpers.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <vector>

using namespace DuiLib;

namespace {

// The leading decimal number of a field, as the width and height are read: an empty
// or non-numeric text reads 0, "640px" 640.
int LeadingNumber(const CDuiString& text)
{
    long value = std::wcstol(text.GetData(), nullptr, 10);
    return (int)std::clamp(value, (long)INT_MIN, (long)INT_MAX);
}

std::wstring IntText(const Json::Value& value)
{
    return value.isInt() ? std::to_wstring(value.asInt()) : L"0";
}

} // namespace

CWndSelectBrowser::CWndSelectBrowser(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd,
                                     CDuiString sourceName)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd), m_strSourceName(sourceName)
{
}

void CWndSelectBrowser::InitWindow()
{
    m_pEditUrl = static_cast<CEditUI*>(m_PaintManager.FindControl(L"ID_Lum_Edit_Browser_URLUI"));
    // Every address the engine reports fits, so OK never writes back a cut one.
    if (m_pEditUrl) m_pEditUrl->SetMaxChar(kObsBrowserUrlChars);
    m_pEditWidth = static_cast<CEditUI*>(m_PaintManager.FindControl(L"ID_Lum_Edit_Browser_WidthUI"));
    m_pEditHeight = static_cast<CEditUI*>(m_PaintManager.FindControl(L"ID_Lum_Edit_Browser_HeightUI"));
}

// The engine's buffer is read only up to its end, terminated or not.
bool CWndSelectBrowser::ReadSettings(const wchar_t* reply, int capacity, std::wstring& url, std::wstring& width,
                                     std::wstring& height)
{
    if (!reply || capacity < 1) return false;
    std::wstring text(reply, wcsnlen(reply, (size_t)capacity));
    Json::Value root;
    if (!ParseJsonText(WideToUtf8(text), root) || !root.isObject()) return false;
    width = IntText(root["Width"]);
    height = IntText(root["Height"]);
    url = root["Url"].isString() ? Utf8ToWide(root["Url"].asString()) : L"";
    return true;
}

void CWndSelectBrowser::OnPrepar()
{
    if (m_strSourceName.IsEmpty()) return;
    IObsCore* core = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    if (!core) return;
    std::vector<wchar_t> reply(kObsBrowserJsonChars, 0);
    if (core->GetBrowserSource(m_strSourceName, reply.data(), kObsBrowserJsonChars) < 1) return;
    std::wstring url, width, height;
    if (!ReadSettings(reply.data(), kObsBrowserJsonChars, url, width, height)) return;
    if (m_pEditWidth) m_pEditWidth->SetText(width.c_str());
    if (m_pEditHeight) m_pEditHeight->SetText(height.c_str());
    if (m_pEditUrl) m_pEditUrl->SetText(url.c_str());
}

// Closes whatever the engine answered; the engine refuses what it cannot show.
void CWndSelectBrowser::OnOK()
{
    m_nWidth = m_pEditWidth ? LeadingNumber(m_pEditWidth->GetText()) : 0;
    m_nHeight = m_pEditHeight ? LeadingNumber(m_pEditHeight->GetText()) : 0;
    m_strUrl = m_pEditUrl ? m_pEditUrl->GetText() : CDuiString();
    IObsCore* core = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    if (core && m_strSourceName.IsEmpty()) {
        const wchar_t* added = core->AddBrowserSource(m_strUrl, m_nWidth, m_nHeight, -1);
        std::wstring name = added ? added : L"";
        if (!name.empty()) m_pMain->AddSource(name.c_str(), false, true, 0, 0);
    } else if (core) {
        core->UpdateBrowserSource(m_strSourceName, m_strUrl, m_nWidth, m_nHeight);
    }
    Close(1);
}

void CWndSelectBrowser::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == L"ID_Lum_Button_OK_UI") OnOK();
    else if (name == L"ID_Lum_Button_Cancel_UI" || name == L"ID_SELECT_BTN_CLOSE") Close(2);
}
