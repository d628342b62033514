// What the entry point reads before its first window: the command-line switches,
// remote mode (repaired when missing), the "NeedToUpdate" date, the mark left after
// an update, and the masked hand-over line.
#include "AppStartup.h"
#include "StartupTestSupport.h"

#include "win32/Profile.h"

#include <gtest/gtest.h>

using namespace startup_test;

// Compares each whole argument without regard to case, so a switch with a character added or its
// leading dash missing is no match. The first argument is compared like the rest, which the last
// row shows.
TEST(StartupSwitches, AreFoundInAnyLetterCaseAndOthersIgnored)
{
    struct stRow {
        std::vector<std::wstring> args;
        bool noUpdate, offline;
    } rows[] = {
        {{L"/opt/KavroTVPlus"}, false, false},
        {{L"/opt/KavroTVPlus", L"NoNeedUpdate"}, true, false},
        {{L"/opt/KavroTVPlus", L"noneedupdate"}, true, false},        // letter case does not matter
        {{L"/opt/KavroTVPlus", L"-KAVRO_OFFLINE"}, false, true},
        {{L"/opt/KavroTVPlus", L"-kavro_offline", L"NONEEDUPDATE"}, true, true},
        {{L"/opt/KavroTVPlus", L"NoNeedUpdate2", L"kavro_offline"}, false, false},   // near misses
        {{L"NoNeedUpdate"}, true, false},                             // the program path counts too
    };
    for (const stRow& row : rows) {
        stStartupSwitches s = ParseStartupSwitches(row.args);
        EXPECT_EQ(s.bNoNeedUpdate, row.noUpdate) << row.args.back();
        EXPECT_EQ(s.bOfflineAllowed, row.offline) << row.args.back();
    }
}

// Passes a fixed day, 2025-06-15, so the outcome does not depend on the clock. The date is
// compared as a whole and not field by field: 20241231 has a later month and day, yet its year
// makes it earlier, and 20250531 fails on its month despite day 31. Today itself does not defer.
TEST(UpdateDate, OnlyALaterEightDigitDateDefersTheCheck)
{
    SYSTEMTIME today{};
    today.wYear = 2025;
    today.wMonth = 6;
    today.wDay = 15;
    struct stRow {
        const wchar_t* text;
        bool deferred;
        const char* why;
    } rows[] = {
        {L"20250616", true, "tomorrow"},
        {L"20250701", true, "a later month"},
        {L"20260101", true, "a later year"},
        {L"  20250616 ", true, "spaces around it are trimmed"},
        {L"20250615", false, "today"},
        {L"20250614", false, "yesterday"},
        {L"20241231", false, "an earlier year, later month and day"},
        {L"20250531", false, "an earlier month, later day"},
        {L"2024-1-1", false, "not eight characters"},
        {L"2025-6-16", false, "not eight characters"},
        {L"", false, "empty"},
        {L"202506160", false, "nine characters"},
    };
    for (const stRow& row : rows) EXPECT_EQ(IsUpdateDeferred(row.text, today), row.deferred) << row.why;
}

// GoogleTest builds a new fixture object for each test, so each starts with its own m_folders; a
// failed Ready() stops the test before it touches a profile file.
class StartupFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folders.Ready()); }
    CTestFolders m_folders;
};

// Nothing writes the file first, so it is the read that makes it. The bytes FF FE at the start are
// the UTF-16LE byte order mark.
TEST_F(StartupFiles, AMissingUserInfoIsMadeAsUtf16WithRemoteModeOff)
{
    EXPECT_FALSE(ReadRemoteMode());
    std::string bytes = ReadFile(m_folders.Talvern() + "/user/userInfo.ini");
    // Guards the two index reads below against an empty or absent file.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ((unsigned char)bytes[0], 0xFF);
    EXPECT_EQ((unsigned char)bytes[1], 0xFE);
    EXPECT_EQ(GetProfileString(GetUserInfoPath(), L"General", L"remotemode", L"missing"), L"0");
}

TEST_F(StartupFiles, RemoteModeValues)
{
    std::wstring path = GetUserInfoPath();
    ASSERT_TRUE(WriteFile(m_folders.Talvern() + "/user/userInfo.ini", "[General]\nUserName=host1\n"));
    EXPECT_FALSE(ReadRemoteMode()) << "a missing key counts as off";
    // The fallback "missing" is not a value stored here, so getting 0 proves that the key is now
    // in the file.
    EXPECT_EQ(GetProfileString(path, L"General", L"remotemode", L"missing"), L"0") << "and is written back";
    // A number other than 0, not just 1, turns the mode on.
    WritePrivateProfileStringW(L"General", L"remotemode", L"7", path.c_str());
    EXPECT_TRUE(ReadRemoteMode());
    WritePrivateProfileStringW(L"General", L"remotemode", L"0", path.c_str());
    EXPECT_FALSE(ReadRemoteMode());
    EXPECT_EQ(GetProfileString(path, L"General", L"UserName", L""), L"host1") << "other keys stay";
}

// ReadUpdateDeferred takes no day to compare with, so the stored dates lie far ahead and far back
// to keep the result the same whenever the test runs.
TEST_F(StartupFiles, TheStoredDateIsReadFromGlobalIni)
{
    EXPECT_FALSE(ReadUpdateDeferred()) << "no global.ini";
    WriteFile(m_folders.Talvern() + "/global.ini", "[General]\nNeedToUpdate=29991231\n");
    EXPECT_TRUE(ReadUpdateDeferred());
    WriteFile(m_folders.Talvern() + "/global.ini", "[General]\nNeedToUpdate=20000101\n");
    EXPECT_FALSE(ReadUpdateDeferred());
}

// The mark is added without losing the date already stored in the same section.
TEST_F(StartupFiles, AnUpdateHandOverLeavesShowProhibition)
{
    WriteFile(m_folders.Talvern() + "/global.ini", "[General]\nNeedToUpdate=20000101\n");
    MarkUpdateHandedOver();
    EXPECT_EQ(GetProfileString(GetGlobalIniPath(), L"General", L"showProhibition", L""), L"1");
    EXPECT_EQ(GetProfileString(GetGlobalIniPath(), L"General", L"NeedToUpdate", L""), L"20000101");
}

TEST(LoginHandOver, TheLogLineMasksTokenStreamKeyAndPushKey)
{
    stLoginHandOver data;
    data.strAccount = L"host1";
    data.strUserName = L"主播一号";
    data.strToken = L"a0e69ff2e3a174ce956c19f6";
    data.strStreamKey = L"room10001_f104916a";
    data.strPushUrl = L"rtmp://127.0.0.1:1935/live/room10001_f104916a";
    data.strRoomNum = L"10001";
    data.bHoster = true;
    std::wstring line = DescribeLoginHandOver(data);
    EXPECT_EQ(line.find(L"a0e69ff2e3a174ce956c19f6"), std::wstring::npos) << line;
    // The key's tail occurs both in the stream key and at the end of the push address, so this one
    // search covers both fields.
    EXPECT_EQ(line.find(L"f104916a"), std::wstring::npos) << line;
    EXPECT_NE(line.find(L"account=host1"), std::wstring::npos) << line;
    EXPECT_NE(line.find(L"主播一号"), std::wstring::npos) << line;
    EXPECT_NE(line.find(L"room_num=10001"), std::wstring::npos) << line;
    EXPECT_NE(line.find(L"hoster=1"), std::wstring::npos) << line;
}
