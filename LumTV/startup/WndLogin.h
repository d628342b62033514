// The modal login window. The host logs in with an account and password (posted to
// the site's "/app/user/login"), through an account page of the site, or offline
// with the program's own account, which the settings may replace (only with
// "-kavro_offline"). After a
// login the entry point reads the login data through the getters.
#pragma once
#include "ByteBuffer.h"
#include "UIlib.h"

#include <string>
#include <vector>

// lParam: the wide, terminated login reply text of an account page.
#define WM_WEB_LOGIN_RESULT (WM_USER + 205)

struct stSavedAccount {
    std::wstring strName;       // the name of its folder under "TALVERN/user/"
    std::wstring strPassword;   // remembered in the keyring; empty when none
    std::wstring strHeadImage;  // its "Header.jpg" when that exists
};

class CLoginWnd : public DuiLib::WindowImplBase {
public:
    CLoginWnd(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder);
    ~CLoginWnd() override;

    void SetOfflineAllowed(bool allowed) { m_bOfflineAllowed = allowed; }

    std::wstring GetPushUrl() const;
    std::wstring GetStreamKey() const;
    std::wstring GetRoomUrl() const;
    std::wstring GetToken() const;
    std::wstring GetHeadImagePath() const { return m_strHeadImagePath; }
    std::wstring GetUserName() const;
    std::wstring GetAccount() const { return m_strAccount; }
    std::wstring GetRoomNum() const;
    std::string GetSocketUrl() const { return m_strSocketUrl; }
    bool IsOfficialAccount() const { return m_bOfficialAccount; }
    bool IsHoster() const { return m_bHoster; }
    bool IsOfflineLogin() const { return m_bOfflineLogin; }

    // Reads a login reply into the login data. False for anything but status 200
    // with a usable "data"; on 403 the text becomes the site's message.
    bool ParseLoginReply(std::string& text);
    // The emulation level the browser control would get for an engine version text.
    static DWORD BrowserEmulationValue(const std::wstring& version);

protected:
    LPCTSTR GetWindowClassName() const override { return L"Login"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    DuiLib::CDuiString GetSkinFolder() override { return m_strSkinFolder; }
    DuiLib::CDuiString GetSkinFile() override { return m_strSkinFile; }
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void Notify(DuiLib::TNotifyUI& msg) override;

    virtual void OnPrepar();
    virtual void OnSetFocusNotify(DuiLib::TNotifyUI& msg);
    virtual void OnKillFocusNotify(DuiLib::TNotifyUI& msg);
    virtual void OnItemSelect(DuiLib::TNotifyUI& msg);
    virtual void OnTextChange(DuiLib::TNotifyUI& msg) {}

private:
    void SetBrowserEmulation();
    void LoadSavedAccounts();
    void EnumSavedAccounts();
    bool SelectSavedAccount(const std::wstring& name);
    void ShowPasswordPlaceholder();
    void LoginAndClose();
    int AccountLogin();
    void OnWebLoginResult(const wchar_t* text);
    static int CurlRequest(const std::string& url, const std::string& body, CByteBuffer* reply);
    bool SaveUserData();
    void DeleteRoomFiles();
    void ShowLoginSetup();
    void OpenAccountPage(const std::wstring& url);
    void OfflineLogin();
    void ShowError(const std::wstring& text, const wchar_t* caption);

    DuiLib::CDuiString m_strSkinFile, m_strSkinFolder;
    std::wstring m_strAccount, m_strPassword;
    std::string m_strPushUrl, m_strStreamName, m_strRoomUrl, m_strRoomNum, m_strUserId, m_strPictureUrl;
    std::string m_strToken, m_strUserName, m_strSocketUrl;
    bool m_bOfficialAccount = false, m_bHoster = false, m_bOfflineLogin = false, m_bOfflineAllowed = false;
    std::wstring m_strHeadImagePath;
    std::vector<stSavedAccount> m_savedAccounts;
    bool m_bDeleteSource = false, m_bDeleteProperty = false;

    DuiLib::CControlUI* m_pUserHead = nullptr;
    DuiLib::CComboUI* m_pAllAccounts = nullptr;
    DuiLib::CEditUI* m_pAccount = nullptr;
    DuiLib::CEditUI* m_pPassword = nullptr;
    DuiLib::COptionUI* m_pSavePassword = nullptr;
    DuiLib::CControlUI* m_pGetBackPassword = nullptr;
    DuiLib::CControlUI* m_pLanding = nullptr;
    DuiLib::CControlUI* m_pRegister = nullptr;
    DuiLib::CControlUI* m_pOtherLabel = nullptr;
    DuiLib::CControlUI* m_pOffline = nullptr;
    DuiLib::CControlUI* m_pOtherQQ = nullptr;
    DuiLib::CControlUI* m_pOtherWeixin = nullptr;
    DuiLib::CControlUI* m_pOtherWeibo = nullptr;
};

// Creates or replaces the file and writes the buffer; false only when the file
// cannot be created.
bool SaveBufferToFile(const std::wstring& path, const CByteBuffer* buffer);
// Zero-fills the destination and copies at most size-1 bytes of the source.
void CopyNarrowString(char* destination, size_t size, const char* source, size_t count);
// The first element of "sug" in the JSON reply of the URL, as text; empty on any failure.
std::string GetSuggestedIp(const std::string& url);
