/*
 * Handles the small pieces of state that matter at program start: keys in two ini files under the
 * data folder, the command-line switches and a date that holds back the update check. The date
 * test has two halves: ReadUpdateDeferred fetches the stored text and the local date, and
 * IsUpdateDeferred decides from its arguments alone. The functions keep nothing in memory between
 * calls; what must outlast a run goes into the ini files. HandOutsidePicturesToToolkit differs in
 * that it registers size limits and a callback for the window toolkit to use later.
 */
#include "AppStartup.h"

#include "FileHelpers.h"
#include "OutsidePicture.h"
#include "PictureDecoder.h"
#include "TextHelpers.h"
#include "ThirdCommon.h"
#include "win32/FileSys.h"
#include "win32/Profile.h"
#include "win32/Shell.h"
#include "win32/Time.h"
#include "UIManager.h"

#include <cwctype>

namespace {

// Passed as the default of the integer read, so that a missing key can be told from a stored 0. A
// stored 404 is treated as missing too and rewritten as 0.
const int kRemoteModeMissing = 404;

bool EqualsNoCase(const std::wstring& a, const wchar_t* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    // Both texts must end together: "NoNeed" against "NoNeedUpdate" leaves the loop with i = 6 and
    // fails here, because b[6] is still 'U'.
    return i == a.size() && b[i] == 0;
}

std::wstring Trimmed(const std::wstring& text)
{
    size_t begin = text.find_first_not_of(L' ');
    if (begin == std::wstring::npos) return std::wstring();
    size_t end = text.find_last_not_of(L' ');
    return text.substr(begin, end - begin + 1);
}

int DecimalOf(const std::wstring& text, size_t from, size_t count)
{
    return (int)wcstol(text.substr(from, count).c_str(), nullptr, 10);
}

} // namespace

std::wstring GetUserInfoPath()
{
    return GetDataFolder() + L"/user/userInfo.ini";
}

std::wstring GetGlobalIniPath()
{
    return GetDataFolder() + L"/global.ini";
}

stStartupSwitches ParseStartupSwitches(const std::vector<std::wstring>& args)
{
    stStartupSwitches switches;
    for (const std::wstring& arg : args) {
        if (EqualsNoCase(arg, L"NoNeedUpdate")) switches.bNoNeedUpdate = true;
        else if (EqualsNoCase(arg, L"-kavro_offline")) switches.bOfflineAllowed = true;
    }
    return switches;
}

bool ReadRemoteMode()
{
    // The logger has not necessarily made "TALVERN" yet on a first run.
    CreateDirectoryChain(GetDataFolder() + L"/user/");
    std::wstring path = GetUserInfoPath();
    if (!PathFileExistsW(path.c_str())) {
        CThirdCommon::EnsureUnicodeFile(path);
        WritePrivateProfileStringW(L"General", L"remotemode", L"0", path.c_str());
        return false;
    }
    UINT value = GetPrivateProfileIntW(L"General", L"remotemode", kRemoteModeMissing, path.c_str());
    if ((int)value == kRemoteModeMissing) {
        WritePrivateProfileStringW(L"General", L"remotemode", L"0", path.c_str());
        return false;
    }
    return value != 0;
}

bool IsUpdateDeferred(const std::wstring& needToUpdate, const SYSTEMTIME& today)
{
    std::wstring date = Trimmed(needToUpdate);
    // The fixed offsets 0, 4 and 6 below need exactly eight characters. An empty value, which is
    // what a missing key reads as, also ends here.
    if (date.size() != 8) return false;
    int year = DecimalOf(date, 0, 4), month = DecimalOf(date, 4, 2), day = DecimalOf(date, 6, 2);
    // The first part that differs, from year down to day, decides. With "20250310", 9 March 2025
    // gets past year and month and gives 10 > 9, so the check waits; on 10 March itself the result
    // is false.
    if (year != today.wYear) return year > today.wYear;
    if (month != today.wMonth) return month > today.wMonth;
    return day > today.wDay;
}

bool ReadUpdateDeferred()
{
    wchar_t buffer[512] = {0};
    GetPrivateProfileStringW(L"General", L"NeedToUpdate", L"", buffer, 512, GetGlobalIniPath().c_str());
    SYSTEMTIME today{};
    GetLocalTime(&today);
    return IsUpdateDeferred(buffer, today);
}

void MarkUpdateHandedOver()
{
    WritePrivateProfileStringW(L"General", L"showProhibition", L"1", GetGlobalIniPath().c_str());
}

std::wstring DescribeLoginHandOver(const stLoginHandOver& data)
{
    // Field names that the masking knows (token, stream_key, rtmp addresses) keep
    // the secrets out of the log.
    std::wstring line = L"Login data handed over: account=" + data.strAccount + L" user_name=" + data.strUserName +
                        L" room_num=" + data.strRoomNum + L" room_url=" + data.strRoomUrl +
                        L" push_url=" + data.strPushUrl + L" stream_key=" + data.strStreamKey +
                        L" token=" + data.strToken + L" head=" + data.strHeadImagePath +
                        L" socketUrl=" + Utf8ToWide(data.strSocketUrl) +
                        L" official=" + std::to_wstring(data.bOfficialAccount) +
                        L" hoster=" + std::to_wstring(data.bHoster) + L" offline=" + std::to_wstring(data.bOfflineLogin);
    return MaskSecrets(line);
}

void HandOutsidePicturesToToolkit()
{
    DuiLib::CPaintManagerUI::SetPictureLimits(CThirdCommon::MaxPictureSide, CThirdCommon::MaxPicturePixels);
    DuiLib::CPaintManagerUI::SetOutsidePictureDecoder(
        [](const DuiLib::stToolkitPictureAsk& asked) {
            // On a worker: the door's own bounds, not one cut short for a waiting window.
            stOutsidePictureAsk ask;
            ask.size = asked.size;
            ask.stop = asked.stop;
            DuiLib::stToolkitPicture got;
            // The decoder sets bTransient through the pointer, which lets the toolkit tell a
            // failure worth another try from one caused by the file.
            got.picture = DecodeOutsidePictureFile(asked.path, ask, nullptr, &got.bTransient);
            return got;
        },
        DecodeRetryDelayMs);
}
