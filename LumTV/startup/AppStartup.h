// What the entry point of KavroTVPlus reads before its first window (remote mode,
// the command-line switches, the date before which no update check runs) and the
// marks it leaves for later runs. Files lie under the data folder's "TALVERN/".
#pragma once
#include "win32/WinTypes.h"

#include <string>
#include <vector>

struct stStartupSwitches {
    bool bNoNeedUpdate = false;     // "NoNeedUpdate": no update check at start-up
    bool bOfflineAllowed = false;   // "-kavro_offline": the login window offers the offline login
};

std::wstring GetUserInfoPath();    // "TALVERN/user/userInfo.ini"
std::wstring GetGlobalIniPath();   // "TALVERN/global.ini"

// Every argument, the program path included, compared without regard to letter case.
stStartupSwitches ParseStartupSwitches(const std::vector<std::wstring>& args);

// [General] "remotemode" of userInfo.ini; a missing file (made as an empty UTF-16LE
// file) or key is written back as "0" and counts as off.
bool ReadRemoteMode();

// True while the date "NeedToUpdate" (eight digits, year month day, spaces around
// it ignored) lies after today: the update check waits until then. Any other text
// leaves the check on.
bool IsUpdateDeferred(const std::wstring& needToUpdate, const SYSTEMTIME& today);
bool ReadUpdateDeferred();   // from global.ini and the local date

// Leaves "showProhibition" = "1" in global.ini once an update was handed over, so the
// main window shows the broadcasting rules again after the update.
void MarkUpdateHandedOver();

// The login data the login window hands over, as read through its getters.
struct stLoginHandOver {
    std::wstring strPushUrl, strStreamKey, strRoomUrl, strToken, strHeadImagePath;
    std::wstring strUserName, strAccount, strRoomNum;
    std::string strSocketUrl;
    bool bOfficialAccount = false, bHoster = false, bOfflineLogin = false;
};
// One line describing the hand-over for the log, secrets masked.
std::wstring DescribeLoginHandOver(const stLoginHandOver& data);

// Hands the window toolkit the one door for pictures from outside the program (pack
// pictures, the host's pictures, the pictures the site names): each is decoded in a
// decoder child on the toolkit's workers, and a failure that is not the file's is
// tried again by the decoder's one schedule.
void HandOutsidePicturesToToolkit();
