// A skinned test window that records every notification it gets.
#pragma once
#include "UIlib.h"
#include "tests/UiTestApp.h"

#include <functional>
#include <string>
#include <vector>

// Opens the test program's packed skin, once.
inline bool OpenTestSkin(const wchar_t* zipName)
{
    EnsureUiTestApp();
    DuiLib::CPaintManagerUI::SetInstance(nullptr);
    // The name is appended with no separator added, so the instance path has to end in one
    // already.
    std::wstring zip = DuiLib::CPaintManagerUI::GetInstancePath().Str() + zipName;
    return DuiLib::CPaintManagerUI::SetResourceZip(zip.c_str());
}

// A notification copied into plain values: type and sender name are strings of their own, so an
// entry can still be read after the sending control is gone.
struct stSeen {
    std::wstring type;
    std::wstring sender;
    WPARAM wParam;
    LPARAM lParam;
    POINT ptMouse;
};

class CRecordingWnd : public DuiLib::WindowImplBase {
public:
    explicit CRecordingWnd(const wchar_t* skin) : m_skin(skin) {}
    std::vector<stSeen> seen;
    // Nothing in this class sets it: the test does, once its create call has returned. Until then
    // a "windowinit" counts as having come too early.
    bool createReturned = false;
    bool initBeforeCreateReturned = false;
    bool swallowDefaultKeys = false;
    // Written by the destructor, so the bool it points to must outlive the window.
    bool* deletedFlag = nullptr;
    int finalMessages = 0;
    // Only for a window made with new that nobody else deletes.
    bool deleteOnFinal = false;
    std::function<DuiLib::CControlUI*(LPCTSTR)> factory;
    std::vector<std::pair<std::wstring, LPARAM>> menuCommands;
    std::vector<WPARAM> chars;                 // every WM_CHAR the window got
    std::function<bool(WPARAM)> dropChar;      // true: the character goes no further

    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override
    {
        bHandled = FALSE;
        if (uMsg == WM_CHAR) {
            // Recorded before dropChar is asked, so a dropped character is listed too; with no
            // dropChar set, each one goes on.
            chars.push_back(wParam);
            bHandled = dropChar && dropChar(wParam);
        }
        if (uMsg == WM_MENU_COMMAND) {
            // The message hands over a heap string: the text is copied into menuCommands, then the
            // string is freed here, so the sender must not use it again.
            auto* name = reinterpret_cast<DuiLib::CDuiString*>(wParam);
            menuCommands.emplace_back(name->Str(), lParam);
            delete name;
            bHandled = TRUE;
        }
        return 0;
    }

    ~CRecordingWnd() override
    {
        if (deletedFlag) *deletedFlag = true;
    }
    void Notify(DuiLib::TNotifyUI& msg) override
    {
        if (msg.sType == L"windowinit" && !createReturned) initBeforeCreateReturned = true;
        // Recorded before the base class acts on it, so notifications raised during that handling
        // come later in the list. A missing sender gives an empty name.
        seen.push_back({msg.sType.Str(), msg.pSender ? msg.pSender->GetName().Str() : L"", msg.wParam, msg.lParam, msg.ptMouse});
        WindowImplBase::Notify(msg);
    }
    int Count(const std::wstring& type) const
    {
        int n = 0;
        for (auto& s : seen) n += s.type == type;
        return n;
    }
    // The pointer leads into the vector, so the next notification recorded may invalidate it; null
    // when the type was never seen.
    const stSeen* Last(const std::wstring& type) const
    {
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (it->type == type) return &*it;
        return nullptr;
    }
    DuiLib::CControlUI* Find(const wchar_t* name) { return m_PaintManager.FindControl(name); }
    // The centre of a control in client coordinates.
    POINT Centre(const wchar_t* name)
    {
        // The control must exist, as the result of Find is used unchecked. Halves are cut: edges
        // 10 and 31 give 20.
        RECT rc = Find(name)->GetPos();
        return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    }
    // Sent, not posted: the window has handled the move, press and release by the time this
    // returns.
    void Click(POINT pt, bool right = false)
    {
        ::SendMessageW(m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
        ::SendMessageW(m_hWnd, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, right ? MK_RBUTTON : MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
        ::SendMessageW(m_hWnd, right ? WM_RBUTTONUP : WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
    }

protected:
    LPCTSTR GetWindowClassName() const override { return L"RecordingWnd"; }
    DuiLib::CDuiString GetSkinFolder() override { return L"skin"; }
    DuiLib::CDuiString GetSkinFile() override { return m_skin.c_str(); }
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override
    {
        // Return and Escape count as handled and other keys as not; the base class sees none of
        // them.
        if (swallowDefaultKeys) return wParam == VK_RETURN || wParam == VK_ESCAPE;
        return WindowImplBase::ResponseDefaultKeyEvent(wParam);
    }
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override { return factory ? factory(pstrClass) : nullptr; }
    void OnFinalMessage(HWND hWnd) override
    {
        WindowImplBase::OnFinalMessage(hWnd);
        ++finalMessages;
        // Must stay last, as no member may be touched afterwards; the test learns of it through
        // deletedFlag, since finalMessages goes with the object.
        if (deleteOnFinal) delete this;
    }

private:
    std::wstring m_skin;
};
