// A stand-in for the windows the main window tells about decoration downloads,
// found by their titles.
#pragma once
#include "DecorationResources.h"
#include "UIlib.h"

#include "win32/Window.h"

#include <string>
#include <vector>

// A plain window with a title that keeps the notices it gets; it frees the key
// that a notice carries, as the real receivers do.
class CNoticeWnd : public DuiLib::CWindowWnd {
public:
    struct stNotice {
        UINT message;
        std::wstring key;
        LPARAM lParam;
    };
    explicit CNoticeWnd(const wchar_t* title) { Create(nullptr, title, WS_POPUP, 0); }
    ~CNoticeWnd() override
    {
        if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
    }
    std::vector<stNotice> notices;
    std::vector<stNotice> Of(UINT message) const
    {
        std::vector<stNotice> found;
        for (const stNotice& notice : notices)
            if (notice.message == message) found.push_back(notice);
        return found;
    }

protected:
    LPCTSTR GetWindowClassName() const override { return L"NoticeTestWnd"; }
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message < WM_RES_DOWNLOAD_PROGRESS || message > WM_SHOP_CAMEBORDER_DELETED)
            return CWindowWnd::HandleMessage(message, wParam, lParam);
        auto* key = reinterpret_cast<std::wstring*>(wParam);
        notices.push_back({message, key ? *key : L"", lParam});
        delete key;
        return 0;
    }
};
