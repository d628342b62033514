// Shared by KavroLive's tests: a site.ini that names a loopback server as every
// host, and an owner window that keeps the page calls its clients hand over.
#pragma once
#include "SiteUrl.h"
#include "WebHandler.h"
#include "platform/browser/tests/BrowserTestSupport.h"

#include <fstream>
#include <string>
#include <vector>

namespace live_test {

// Every host of site.ini at base ("http://127.0.0.1:port"); the file lives as long
// as the test program.
inline void PointSiteAt(const std::string& base)
{
    static std::string file = TestDataFolder().toStdString() + "/site.ini";
    std::ofstream out(file, std::ios::trunc);
    out << "[Hosts]\n";
    for (const char* key : {"web", "rest", "library", "video", "guess"}) out << key << "=" << base << "\n";
    out.close();
    setenv("KAVRO_SITE_INI", file.c_str(), 1);
    ReloadSiteConfig();
}

inline std::string BaseOf(const CPageServer& server)
{
    std::wstring url = server.Url("");
    return std::string(url.begin(), url.end());
}

struct stCall {
    int code;
    std::wstring text;
};

// Keeps each WM_PAGE_CALL; with ownsText it frees the text as the library window does.
class COwnerWindow : public IWindowProc {
public:
    explicit COwnerWindow(bool ownsText) : m_bOwnsText(ownsText)
    {
        m_hWnd = CreateWindowExW(0, L"LiveTestOwner", L"owner", WS_VISIBLE, 40, 40, 640, 480, nullptr, this);
    }
    ~COwnerWindow()
    {
        if (IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
    }
    HWND Handle() const { return m_hWnd; }
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_PAGE_CALL) return DefWindowProcW(window, message, wParam, lParam);
        auto* text = reinterpret_cast<wchar_t*>(lParam);
        calls.push_back({(int)(intptr_t)wParam, text});
        if (m_bOwnsText) delete[] text;
        return 0;
    }

    std::vector<stCall> calls;

private:
    bool m_bOwnsText;
    HWND m_hWnd = nullptr;
};

} // namespace live_test
