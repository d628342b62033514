/*
 * Runs the login window: it lists the saved accounts from their folders and the keyring, then
 * offers three ways in. The account login posts the form, and an account page sends its reply as
 * WM_WEB_LOGIN_RESULT; both replies go through ParseLoginReply, which fills the login data, and
 * then SaveUserData, which writes what the next start reads. The offline login sets the data
 * itself. A successful login ends in Close(1), the close button in Close(2), and the getters then
 * hand out the data. Passwords and replies are masked by ShowError before they are shown or
 * logged.
 */
#include "WndLogin.h"

#include "FileHelpers.h"
#include "HttpTransfer.h"
#include "JsonText.h"
#include "Log.h"
#include "PasswordStore.h"
#include "SiteUrl.h"
#include "TextHelpers.h"
#include "ThirdCommon.h"
#include "WndLoginSetup.h"
#include "WndMsgBoxUI.h"
#ifdef KAVRO_WITH_BROWSER
#include "WndOtherLogin.h"
#endif
#include "win32/FileSys.h"
#include "win32/Kernel.h"
#include "win32/Profile.h"
#include "win32/Registry.h"
#include "win32/Shell.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

using namespace DuiLib;

namespace {

// Both hints are put into the edits as ordinary text, so code that reads an edit must compare with
// them and treat a match as an empty field.
const wchar_t* const kAccountPlaceholder = L"请输入邮箱/手机号";
const wchar_t* const kPasswordPlaceholder = L"请输入邮箱密码";
const wchar_t* const kOfflineAccount = L"ops@kavrotv.com";
const wchar_t* const kOfflinePassword = L"Kv20160808x";
const char* const kOfflineUserName = "星澜tv(离线)";
const char* const kOfflineRoomNum = "kavrotv.com";
const long kConnectSeconds = 10;
const long kTotalSeconds = 30;
// A login reply is a few hundred bytes and a head picture a few kilobytes; more is
// no reply of the site.
const size_t kMaxReplyBytes = 4 * 1024 * 1024;
// Message boxes show at most this much of a reply the site sent.
const size_t kMaxShownReply = 1000;

// "status" read as an integer; a number out of the integer range is no status the
// site sends and reads as 0.
int StatusCode(const Json::Value& status)
{
    // A JSON true reads as 1, which is neither 200 nor 403, so the reply fails.
    if (status.isBool()) return status.asBool() ? 1 : 0;
    if (!status.isNumeric()) return 0;
    double value = status.asDouble();
    // The range is tested on the double because jsoncpp's asInt throws on a value that does not
    // fit. A fraction is cut, so 200.7 reads as 200.
    return value >= -2147483648.0 && value <= 2147483647.0 ? status.asInt() : 0;
}

// Ends in a slash, so callers append a name directly. EnumSavedAccounts uses GetDataFolder instead
// and adds its own slashes.
std::wstring TalvernFolder()
{
    return GetDataFolder() + L"/";
}

// Makes one level only, so parents must be ensured before their children. A failure is not
// reported here and shows up in the first write below the folder.
void EnsureFolder(const std::wstring& folder)
{
    if (!PathFileExistsW(folder.c_str())) CreateDirectoryW(folder.c_str(), nullptr);
}

// With keepFullAddress a value that begins with "http", which covers "https" too, is returned
// unchanged; the head picture uses this. The room address passes false and goes through
// MakeSiteUrl whatever it begins with.
std::string AbsoluteSiteUrl(const std::string& value, bool keepFullAddress)
{
    if (keepFullAddress && value.compare(0, 4, "http") == 0) return value;
    return MakeSiteUrl(value);
}

} // namespace

CLoginWnd::CLoginWnd(CDuiString skinFile, CDuiString skinFolder) : m_strSkinFile(skinFile), m_strSkinFolder(skinFolder)
{
    SetBrowserEmulation();
}

CLoginWnd::~CLoginWnd()
{
    DUI__Trace(L"CLoginWnd Release");
}

// The login data is held as UTF-8, as the JSON reply gave it, and these getters widen it on each
// call.
std::wstring CLoginWnd::GetPushUrl() const { return Utf8ToWide(m_strPushUrl); }
std::wstring CLoginWnd::GetStreamKey() const { return Utf8ToWide(m_strStreamName); }
std::wstring CLoginWnd::GetRoomUrl() const { return Utf8ToWide(m_strRoomUrl); }
std::wstring CLoginWnd::GetToken() const { return Utf8ToWide(m_strToken); }
std::wstring CLoginWnd::GetUserName() const { return Utf8ToWide(m_strUserName); }
std::wstring CLoginWnd::GetRoomNum() const { return Utf8ToWide(m_strRoomNum); }

// The page control is no Internet Explorer here, so no emulation level is written;
// the engine keys read as not present and the level stays at its default.
void CLoginWnd::SetBrowserEmulation()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, IsWow64() ? L"SOFTWARE\\Wow6432Node\\Microsoft\\Internet Explorer"
                                                    : L"SOFTWARE\\Microsoft\\Internet Explorer",
                      0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    wchar_t version[200] = {0};
    // The size is in bytes and holds back one wide character. The buffer starts zeroed, so the
    // text stays terminated even when the stored value fills the space and carries no terminator.
    DWORD size = sizeof version - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key, L"svcVersion", nullptr, &type, reinterpret_cast<BYTE*>(version), &size) != ERROR_SUCCESS ||
        version[0] == 0) {
        // The first query has overwritten size, so it is set again before the second. "svcVersion"
        // is asked first because engines from 10 on report a 9.x number under "Version".
        size = sizeof version - sizeof(wchar_t);
        RegQueryValueExW(key, L"Version", nullptr, &type, reinterpret_cast<BYTE*>(version), &size);
    }
    RegCloseKey(key);
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"Browser engine %ls, emulation level %lu not written\r\n", version,
                               (unsigned long)BrowserEmulationValue(version));
}

// Uses the number before the first dot: "11.0.9600" gives 11 and so 11001, "9.0.8112" gives 9999.
// Text without a dot, the empty text included, counts as 8 and gives 8888, as does a major version
// not listed.
DWORD CLoginWnd::BrowserEmulationValue(const std::wstring& version)
{
    int major = version.find(L'.') == std::wstring::npos ? 8 : (int)wcstol(version.c_str(), nullptr, 10);
    switch (major) {
    case 9: return 9999;
    case 10: return 10001;
    case 11: return 11001;
    default: return 8888;
    }
}

// Finds the controls by the names the skin gives them. A name missing from the skin leaves a null
// pointer, which the users of these members test for. The casts are unchecked, so the skin must
// keep a combo, edits and an option under the names cast to those types.
void CLoginWnd::InitWindow()
{
    m_pUserHead = m_PaintManager.FindControl(L"ID_LOGIN_CONTROL_USER_HEAD");
    m_pAllAccounts = static_cast<CComboUI*>(m_PaintManager.FindControl(L"ID_LOGIN_COMBO_USER_ALL_ACCOUNT"));
    m_pAccount = static_cast<CEditUI*>(m_PaintManager.FindControl(L"ID_LOGIN_COMBO_USER_ACCOUNT"));
    m_pPassword = static_cast<CEditUI*>(m_PaintManager.FindControl(L"ID_LOGIN_COMBO_USER_PASSWORD"));
    m_pSavePassword = static_cast<COptionUI*>(m_PaintManager.FindControl(L"ID_LOGIN_OPT_SAVE_PASSWD"));
    m_pGetBackPassword = m_PaintManager.FindControl(L"ID_LOGIN_BTN_GETBACK_PASSWD");
    m_pLanding = m_PaintManager.FindControl(L"ID_LOGIN_BTN_LANDING");
    m_pRegister = m_PaintManager.FindControl(L"ID_LOGIN_BTN_REGISTER");
    m_pOtherLabel = m_PaintManager.FindControl(L"ID_LOGIN_LABEL_OTHER");
    m_pOffline = m_PaintManager.FindControl(L"ID_LOGIN_BTN_OFFLINE");
    m_pOtherQQ = m_PaintManager.FindControl(L"ID_LOGIN_BTN_OTHER_QQ");
    m_pOtherWeixin = m_PaintManager.FindControl(L"ID_LOGIN_BTN_OTHER_WEIXIN");
    m_pOtherWeibo = m_PaintManager.FindControl(L"ID_LOGIN_BTN_OTHER_WEIBO");
    if (m_pAccount) m_pAccount->SetText(kAccountPlaceholder);
    // The flag is read here once, so SetOfflineAllowed has to be called before the window is
    // created; a later call changes nothing on screen.
    if (m_pOffline) m_pOffline->SetVisible(m_bOfflineAllowed);
    if (m_pOtherLabel) m_pOtherLabel->SetVisible(m_bOfflineAllowed);
}

LRESULT CLoginWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

// Replaces the base class's dispatch: the first matching type wins, and a type not listed here is
// dropped.
void CLoginWnd::Notify(TNotifyUI& msg)
{
    const CDuiString& type = msg.sType;
    if (type.CompareNoCase(DUI_MSGTYPE_CLICK) == 0) OnClick(msg);
    else if (type.CompareNoCase(DUI_MSGTYPE_WINDOWINIT) == 0) OnPrepar();
    else if (type.CompareNoCase(DUI_MSGTYPE_SETFOCUS) == 0) OnSetFocusNotify(msg);
    else if (type.CompareNoCase(DUI_MSGTYPE_KILLFOCUS) == 0) OnKillFocusNotify(msg);
    else if (type.CompareNoCase(DUI_MSGTYPE_ITEMSELECT) == 0) OnItemSelect(msg);
    else if (type.CompareNoCase(DUI_MSGTYPE_TEXTCHANGED) == 0) OnTextChange(msg);
}

void CLoginWnd::OnPrepar()
{
    SetIcon(109);
    LoadSavedAccounts();
}

// Removes the hint when its field gets the focus. Text other than the hint is left alone, so
// coming back to a half-typed value keeps it. Masking of the password starts here, because the
// hint itself is shown in plain characters.
void CLoginWnd::OnSetFocusNotify(TNotifyUI& msg)
{
    if (msg.pSender == m_pAccount && m_pAccount->GetText() == kAccountPlaceholder) {
        m_pAccount->SetText(L"");
    } else if (msg.pSender == m_pPassword && m_pPassword->GetText() == kPasswordPlaceholder) {
        m_pPassword->SetText(L"");
        m_pPassword->SetPasswordMode(true);
    }
}

void CLoginWnd::OnKillFocusNotify(TNotifyUI& msg)
{
    // Only an empty field gets its hint back. The password goes through ShowPasswordPlaceholder
    // because its masking must be switched off as well.
    if (msg.pSender == m_pAccount && m_pAccount->GetText().IsEmpty()) m_pAccount->SetText(kAccountPlaceholder);
    else if (msg.pSender == m_pPassword && m_pPassword->GetText().IsEmpty()) ShowPasswordPlaceholder();
}

void CLoginWnd::OnItemSelect(TNotifyUI& msg)
{
    if (m_pAllAccounts && msg.pSender == m_pAllAccounts) SelectSavedAccount(m_pAllAccounts->GetText().Str());
}

void CLoginWnd::ShowPasswordPlaceholder()
{
    if (!m_pPassword) return;
    // Masking goes off before the text is set; otherwise the hint would appear as mask characters.
    m_pPassword->SetPasswordMode(false);
    m_pPassword->SetText(kPasswordPlaceholder);
}

// Sets the remember option from the file first, with a missing setting read as on. If the last
// account is then found, SelectSavedAccount overrides the option by whether a password exists for
// it. A web login leaves UserName empty, which matches no folder, so the next start shows both
// hints.
void CLoginWnd::LoadSavedAccounts()
{
    std::wstring userInfo = TalvernFolder() + L"user/userInfo.ini";
    std::wstring savePassword = GetProfileString(userInfo, L"General", L"SavePassword", L"1");
    if (m_pSavePassword) m_pSavePassword->Selected(wcstol(savePassword.c_str(), nullptr, 10) != 0);
    EnumSavedAccounts();
    bool selected = false;
    if (!m_savedAccounts.empty()) selected = SelectSavedAccount(GetProfileString(userInfo, L"General", L"UserName", L""));
    if (!selected) {
        if (m_pAccount) m_pAccount->SetText(kAccountPlaceholder);
        ShowPasswordPlaceholder();
    }
}

// Every folder under "user/" is a saved account, in name order. Names that begin
// with "." (among them "." and "..") are passed over.
void CLoginWnd::EnumSavedAccounts()
{
    std::wstring talvern = GetDataFolder();
    std::wstring user = talvern + L"/user";
    // On a first start there is nothing to list: the folders are made, parent first, and the list
    // stays empty.
    if (!PathFileExistsW(talvern.c_str()) || !PathFileExistsW(user.c_str())) {
        CreateDirectoryW(talvern.c_str(), nullptr);
        CreateDirectoryW(user.c_str(), nullptr);
        return;
    }
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((user + L"/*.*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        // The directory test keeps out the files that lie beside the account folders, such as
        // userInfo.ini and the Header.jpg of a web login.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && found.cFileName[0] != L'.')
            names.push_back(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    std::sort(names.begin(), names.end());
    for (const std::wstring& name : names) {
        stSavedAccount account;
        account.strName = name;
        // Asks the keyring once for each folder while the window loads. An account without a
        // stored password gets an empty text, which SelectSavedAccount turns into the hint.
        account.strPassword = LookUpRememberedPassword(name);
        std::wstring head = user + L"/" + name + L"/Header.jpg";
        if (PathFileExistsW(head.c_str())) account.strHeadImage = head;
        m_savedAccounts.push_back(account);
        if (m_pAllAccounts) {
            auto* item = new CListLabelElementUI;
            item->SetText(name.c_str());
            // The combo owns the item from here on and deletes it with its other items.
            m_pAllAccounts->Add(item);
        }
    }
}

// Matches the whole name, case included. When nothing matches it returns false before touching a
// control, and LoadSavedAccounts then shows the hints. A match fills the edits and sets the
// remember option to whether a password was found.
bool CLoginWnd::SelectSavedAccount(const std::wstring& name)
{
    auto it = std::find_if(m_savedAccounts.begin(), m_savedAccounts.end(),
                           [&](const stSavedAccount& a) { return a.strName == name; });
    if (it == m_savedAccounts.end()) return false;
    if (m_pAllAccounts) m_pAllAccounts->SetText(L"");
    if (m_pAccount) m_pAccount->SetText(it->strName.c_str());
    if (!it->strPassword.empty()) {
        if (m_pPassword) {
            m_pPassword->SetPasswordMode(true);
            m_pPassword->SetText(it->strPassword.c_str());
        }
    } else {
        ShowPasswordPlaceholder();
    }
    if (m_pSavePassword) m_pSavePassword->Selected(!it->strPassword.empty());
    if (!it->strHeadImage.empty() && m_pUserHead) m_pUserHead->SetBkImage(ImageFileString(it->strHeadImage.c_str()));
    return true;
}

// Tests fixed control names first, then the pointers found by InitWindow; the first match ends the
// chain. Landing runs the same LoginAndClose as the Return key.
void CLoginWnd::OnClick(TNotifyUI& msg)
{
    CControlUI* sender = msg.pSender;
    if (!sender) return;
    CDuiString name = sender->GetName();
    if (name == L"minbtn") SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    else if (name == L"closebtn") Close(2);
    else if (name == L"ID_Lum_Button_Landing_HelpUI") OpenSitePage(L"");
    else if (name == L"ID_APP_LOGO") OpenSitePage(L"/index");
    else if (name == L"ID_LOGIN_BTN_SETUP") ShowLoginSetup();
    else if (m_pLanding && sender == m_pLanding) LoginAndClose();
    else if (m_pOffline && sender == m_pOffline) OfflineLogin();
    else if (m_pRegister && sender == m_pRegister) OpenSitePage(L"");
    else if (m_pGetBackPassword && sender == m_pGetBackPassword) OpenSitePage(L"/user/UpdatePWD");
    else if (m_pOtherQQ && sender == m_pOtherQQ) OpenAccountPage(MakeSiteUrlW(L"/user/cpplogin/qq"));
    else if (m_pOtherWeixin && sender == m_pOtherWeixin) OpenAccountPage(MakeSiteUrlW(L"/user/cpplogin/wechat"));
    else if (m_pOtherWeibo && sender == m_pOtherWeibo) OpenAccountPage(MakeSiteUrlW(L"/user/cpplogin/sina"));
}

LRESULT CLoginWnd::ResponseDefaultKeyEvent(WPARAM wParam)
{
    if (wParam == VK_RETURN) {
        LoginAndClose();
        return TRUE;
    }
    // Escape is reported as handled and does nothing else, so it does not close the window.
    return wParam == VK_ESCAPE;
}

LRESULT CLoginWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (uMsg == WM_WEB_LOGIN_RESULT) {
        // The pointer is read only during this call. The message must therefore be sent and not
        // posted, because OpenAccountPage passes the buffer of a local string.
        OnWebLoginResult(reinterpret_cast<const wchar_t*>(lParam));
        bHandled = TRUE;
        return 0;
    }
    return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void CLoginWnd::LoginAndClose()
{
    // An empty field (0) and a failed login (-1) have already shown their box, and the window
    // stays open for another try.
    if (AccountLogin() == 1) Close(1);
}

// Returns 0 when a field is empty and nothing was sent, -1 when the request or the reply failed,
// and 1 when the login data is filled.
int CLoginWnd::AccountLogin()
{
    std::wstring account = m_pAccount ? m_pAccount->GetText().Str() : std::wstring();
    if (account.empty() || account == kAccountPlaceholder) {
        ShowMsgBox(m_hWnd, L"请您输入账号后再登录", L"", 0, WS_EX_APPWINDOW);
        return 0;
    }
    std::wstring password = m_pPassword ? m_pPassword->GetText().Str() : std::wstring();
    if (password.empty() || password == kPasswordPlaceholder) {
        ShowMsgBox(m_hWnd, L"请您输入密码后再登录", L"", 0, WS_EX_APPWINDOW);
        return 0;
    }
    // Kept in the members because SaveUserData reads them after the reply to name the folder and
    // the keyring entry.
    m_strAccount = account;
    m_strPassword = password;
    // A refusal may quote it back: from here on it is masked in whatever is shown or logged.
    AddSecretValue(password);
    // Both values are percent-encoded: an account or password may hold "&" or "=".
    std::string body = "email=" + UrlEncode(WideToUtf8(account)) + "&password=" + UrlEncode(WideToUtf8(password));
    CByteBuffer reply;
    int result = CurlRequest(MakeSiteUrl("/app/user/login"), body, &reply);
    if (result != 1) {
        // These are CurlRequest's codes: -1 for a host name that did not resolve, -2 for a
        // timeout, -3 for other transfer errors.
        const wchar_t* text = result == -1 ? L"网络异常，请检查网络情况！"
                              : result == -2 ? L"网络请求超时，请稍后重试！"
                              : result == -3 ? L"未指定错误"
                                             : L"";
        ShowError(text, L"错误");
        return -1;
    }
    // An empty reply may have no data pointer, and building a string from null is undefined, so ""
    // stands in for it. The explicit length means the buffer needs no terminator.
    std::string text(reply.GetData() ? reply.GetData() : "", (size_t)reply.GetSize());
    if (!ParseLoginReply(text)) {
        // ParseLoginReply may have changed the text: after a 403 it is the site's own message,
        // otherwise still the raw reply.
        ShowError(Utf8ToWide(text), L"错误");
        return -1;
    }
    // The result is not looked at: a login the site accepted stands even when the picture or the
    // settings could not be saved.
    SaveUserData();
    return 1;
}

void CLoginWnd::OnWebLoginResult(const wchar_t* text)
{
    std::string reply = WideToUtf8(text ? std::wstring(text) : std::wstring());
    if (ParseLoginReply(reply)) {
        // An account page does not tell which account was typed, so values left from an earlier
        // try in the form are dropped. SaveUserData then works on the "user" folder itself and
        // stores no password. A refused reply leaves them as they were.
        m_strAccount.clear();
        m_strPassword.clear();
        SaveUserData();
        Close(1);
        return;
    }
    ShowError(Utf8ToWide(reply), L"错误");
}

// Secrets that a failed reply may carry never reach the screen, and a long reply is
// cut to what a box can show.
void CLoginWnd::ShowError(const std::wstring& text, const wchar_t* caption)
{
    // Asks for one character more than is shown, so the length tells whether anything was cut:
    // 1000 characters appear whole, while 1001 or more become the first 1000 and an ellipsis.
    std::wstring shown = MaskSecretsAndCut(text, kMaxShownReply + 1);
    if (shown.size() > kMaxShownReply) shown = shown.substr(0, kMaxShownReply) + L"…";
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CLoginWnd login failed: %ls\r\n", shown.c_str());
    ShowMsgBox(m_hWnd, shown.c_str(), caption, 0, WS_EX_APPWINDOW);
}

// Serves both the login post and, with an empty body, the download of the head picture. It reduces
// curl's code to 1 for a completed transfer, 0 when curl could not start, and the negative codes
// that AccountLogin turns into messages.
int CLoginWnd::CurlRequest(const std::string& url, const std::string& body, CByteBuffer* reply)
{
    stHttpTransfer transfer;
    transfer.strUrl = url;
    transfer.strBody = body;
    transfer.nConnectSeconds = kConnectSeconds;
    transfer.nTotalSeconds = kTotalSeconds;
    transfer.nMaxReplyBytes = kMaxReplyBytes;
    transfer.pReply = reply;
    int result = PerformHttpTransfer(transfer);
    if (result == CURLE_FAILED_INIT) return 0;
    if (result == CURLE_OK) return 1;
    if (result == CURLE_COULDNT_RESOLVE_HOST) return -1;
    if (result == CURLE_OPERATION_TIMEDOUT) return -2;
    return -3;
}

// The text is both input and output. The data fields are read in a fixed order and true is
// returned only after the last one, so on false the members may hold a mix of new and old values
// and must not be used as a login.
bool CLoginWnd::ParseLoginReply(std::string& text)
{
    Json::Value root;
    if (!ParseJsonText(text, root) || !root.isObject()) return false;
    const Json::Value& status = root["status"];
    // A missing status is null and passes here, but StatusCode reads it as 0 and the reply fails
    // below. A status sent as the text "200" is refused here.
    if (!status.isNumeric() && !status.isBool() && !status.isNull()) return false;
    int code = StatusCode(status);
    if (code == 403) {
        std::string message;
        // When "data" has no usable text, the reply stays unchanged and the caller shows it as it
        // came.
        if (JsonValueText(root["data"], message)) text = message;
        return false;
    }
    if (code != 200) return false;
    Json::Value data = root["data"];
    if (data.isNull()) data = Json::Value(Json::objectValue);
    // jsoncpp's data[key] throws on a value that is neither null nor an object, so an array or a
    // plain text is refused before the first read.
    if (!data.isObject()) return false;
    // Every field is text; one that is an object or an array fails the reply, and
    // the fields read before it keep their new values.
    auto read = [&data](const char* key, std::string& member) {
        std::string value;
        if (!JsonValueText(data[key], value)) return false;
        member = value;
        return true;
    };
    std::string picture, roomUrl, roomLevel, hoster;
    if (!read("user_token", m_strToken) || !read("rtmp", m_strPushUrl) || !read("user_name", m_strUserName) ||
        !read("user_img", picture))
        return false;
    m_strPictureUrl = AbsoluteSiteUrl(picture, true);
    if (!read("stream_key", m_strStreamName) || !read("room_num", m_strRoomNum) || !read("user_id", m_strUserId) ||
        !read("room_url", roomUrl))
        return false;
    m_strRoomUrl = AbsoluteSiteUrl(roomUrl, false);
    if (!read("socketUrl", m_strSocketUrl) || !read("room_level", roomLevel)) return false;
    // Only the exact text "1" counts as yes, here and for the hoster flag; another text such as
    // "true" reads as no.
    m_bOfficialAccount = roomLevel == "1";
    if (!read("user_is_hoster", hoster)) return false;
    m_bHoster = hoster == "1";
    // Reached only when the whole reply was accepted. The token and the stream key now join the
    // password among the values that are masked.
    AddSecretValue(Utf8ToWide(m_strToken));
    AddSecretValue(Utf8ToWide(m_strStreamName));
    return true;
}

// After an account or web login: the head picture, the last account, the remember
// choice and the password (in the keyring), then the delete options. A name that
// cannot be a folder name saves nothing.
bool CLoginWnd::SaveUserData()
{
    // The account becomes part of a path below, so it is checked before the first folder is made.
    // The empty account of a web login skips the check because it adds no path part.
    if (!m_strAccount.empty() && !IsSafeName(m_strAccount)) {
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"CLoginWnd::SaveUserData  account \"%ls\" names no folder\r\n",
                                   m_strAccount.c_str());
        return false;
    }
    std::wstring talvern = TalvernFolder();
    std::wstring user = talvern + L"user/";
    std::wstring accountFolder = m_strAccount.empty() ? talvern + L"user" : user + m_strAccount;
    EnsureFolder(talvern);
    EnsureFolder(user);
    EnsureFolder(accountFolder);

    CByteBuffer picture;
    // Without the picture the step ends here, so the last account, the remember choice and the
    // keyring stay as they were and no room files are deleted.
    if (CurlRequest(m_strPictureUrl, "", &picture) != 1) return false;
    // Set before the write, so the getter returns this path even when saving the picture fails.
    m_strHeadImagePath = accountFolder + L"/Header.jpg";
    if (!SaveBufferToFile(m_strHeadImagePath, &picture)) return false;

    std::wstring userInfo = user + L"userInfo.ini";
    if (!PathFileExistsW(userInfo.c_str())) CThirdCommon::EnsureUnicodeFile(userInfo);
    // A skin without this option counts as not remembering.
    bool remember = m_pSavePassword && m_pSavePassword->IsSelected();
    WritePrivateProfileStringW(L"General", L"UserName", m_strAccount.c_str(), userInfo.c_str());
    WritePrivateProfileStringW(L"General", L"SavePassword", remember ? L"1" : L"0", userInfo.c_str());
    if (!remember) {
        // Clearing the option also removes a password stored at an earlier login, not just the new
        // one.
        ForgetRememberedPassword(m_strAccount);
    } else if (!m_strPassword.empty() && !StoreRememberedPassword(m_strAccount, m_strPassword)) {
        // A password that cannot be kept ends the step: the delete options wait.
        LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CLoginWnd::SaveUserData  password not remembered: no keyring\r\n");
        return false;
    }
    DeleteRoomFiles();
    return true;
}

// Carries out the choices made in ShowLoginSetup. The folder is named by the room number of the
// reply, so this has to run after ParseLoginReply. Files that do not exist are passed over, and
// the results of the deletions are not checked.
void CLoginWnd::DeleteRoomFiles()
{
    if (!m_bDeleteSource && !m_bDeleteProperty) return;
    std::wstring room = Utf8ToWide(m_strRoomNum);
    // The room number comes from the site's reply and selects what is deleted, so a value that is
    // no plain folder name stops the step.
    if (!IsSafeName(room)) {
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"CLoginWnd  room \"%ls\" names no folder; nothing deleted\r\n", room.c_str());
        return;
    }
    std::wstring folder = TalvernFolder() + room + L"/";
    if (m_bDeleteSource) {
        std::wstring scenes = folder + L"scenes.xconfig";
        if (PathFileExistsW(scenes.c_str())) DeleteFileW(scenes.c_str());
        std::wstring collection = folder + L"sceneCollection/";
        if (PathFileExistsW(collection.c_str())) DeleteFolderTree(collection);
    }
    if (m_bDeleteProperty) {
        std::wstring profile = folder + L"profiles/Untitled.ini";
        if (PathFileExistsW(profile.c_str())) DeleteFileW(profile.c_str());
    }
}

void CLoginWnd::ShowLoginSetup()
{
    auto* setup = new CWndLoginSetup(L"select_login_setup.xml", L"skin");
    if (setup->Create(m_hWnd, L"星澜登录", WS_THICKFRAME, WS_EX_WINDOWEDGE)) {
        setup->CenterWindow();
        // The options are handed over after Create, once the window exists, and copied back only
        // when it ends with 1. Any other end keeps the earlier choices.
        setup->SetOptions(m_bDeleteSource, m_bDeleteProperty);
        if (setup->ShowModal() == 1) setup->GetOptions(m_bDeleteSource, m_bDeleteProperty);
    }
    // Deleted here on both paths, so the setup window must not delete itself when it closes.
    delete setup;
}

void CLoginWnd::OpenAccountPage(const std::wstring& url)
{
#ifdef KAVRO_WITH_BROWSER
    auto* page = new CWndOtherLogin(L"WndOtherLogin.xml", L"skin", url);
    if (!page->CreateWnd(m_hWnd, L"", WS_POPUP, WS_EX_TOOLWINDOW)) {
        delete page;
        return;
    }
    page->CenterWindow();
    if (page->ShowModal() == 1) {
        // The result is copied before the page that holds it is deleted. SendMessage returns only
        // after OnWebLoginResult has run, so the local string outlives its use.
        std::wstring result = page->GetResult();
        delete page;
        SendMessage(WM_WEB_LOGIN_RESULT, 0, reinterpret_cast<LPARAM>(result.c_str()));
        return;
    }
    delete page;
#else
    // Builds without the browser layer (the sanitizer build of the libraries) have no
    // page to show.
    LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"CLoginWnd  no browser in this build for %ls\r\n", url.c_str());
#endif
}

// The offline account and its password are settings ([OfflineLogin] of global.ini)
// whose defaults are the program's own values; a setting made empty turns the
// offline login off.
void CLoginWnd::OfflineLogin()
{
    // Read again on each click, so a changed setting applies without a restart.
    std::wstring global = TalvernFolder() + L"global.ini";
    std::wstring account = GetProfileString(global, L"OfflineLogin", L"Account", kOfflineAccount);
    std::wstring password = GetProfileString(global, L"OfflineLogin", L"Password", kOfflinePassword);
    // Both fields must equal the settings exactly, case included. The empty tests come first,
    // because two empty fields would otherwise match two empty settings.
    bool match = !account.empty() && !password.empty() && m_pAccount && m_pPassword &&
                 m_pAccount->GetText().Str() == account && m_pPassword->GetText().Str() == password;
    if (!match) {
        ShowMsgBox(m_hWnd, L"非官方不能使用“离线登录”", L"错误", 0, WS_EX_APPWINDOW);
        return;
    }
    // An earlier reply that failed halfway may have left values in these members, so they are
    // emptied before the offline ones are set. SaveUserData is not called: an offline login writes
    // no files and leaves the keyring alone.
    m_strToken.clear();
    m_strPushUrl.clear();
    m_strStreamName.clear();
    m_strPictureUrl.clear();
    m_strUserId.clear();
    m_strSocketUrl.clear();
    m_strUserName = kOfflineUserName;
    m_strRoomNum = kOfflineRoomNum;
    m_strRoomUrl = MakeSiteUrl("/index");
    // No reply exists to say so, therefore the offline login itself counts as official and as
    // hoster.
    m_bOfficialAccount = m_bHoster = m_bOfflineLogin = true;
    Close(1);
}

// A null buffer is passed on as no data with length 0.
bool SaveBufferToFile(const std::wstring& path, const CByteBuffer* buffer)
{
    return WriteFileAtomic(path, buffer ? buffer->GetData() : nullptr, buffer ? (size_t)buffer->GetSize() : 0);
}

void CopyNarrowString(char* destination, size_t size, const char* source, size_t count)
{
    if (!destination || size == 0) return;
    std::memset(destination, 0, size);
    // The count is taken as given, without looking for a terminator, so the source must have that
    // many readable bytes. With size 8 and count 20, 7 bytes are copied and the eighth stays zero;
    // the cut may fall inside a UTF-8 character.
    if (source) std::memcpy(destination, source, std::min(count, size - 1));
}

std::string GetSuggestedIp(const std::string& url)
{
    CByteBuffer reply;
    if (!CThirdCommon::HttpRequest(url, "", &reply, false)) return std::string();
    Json::Value root;
    if (!ParseJsonText(std::string(reply.GetData() ? reply.GetData() : "", (size_t)reply.GetSize()), root) ||
        !root.isObject())
        return std::string();
    // A missing "sug" reads as null and fails the array test below. A reply of {"sug":["a","b"]}
    // gives "a".
    const Json::Value& sug = root["sug"];
    if (!sug.isArray() || sug.empty()) return std::string();
    return JsonValueText(sug[0]);
}
