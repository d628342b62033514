// The splash's decisions on the site's version replies: version comparison, the
// program-update decision with the file-lost rule, the updater-version decision,
// and "Update.dat" holding the reply byte for byte.
#include "StartupTestSupport.h"
#include "WndSplash.h"

#include "win32/FileSys.h"

#include <gtest/gtest.h>

using namespace startup_test;

TEST(SplashVersionCompare, ReadsFourPartsRepeatingShortVersions)
{
    struct stRow {
        const char *a, *b;
        int result;
        const char* why;
    } rows[] = {
        {"2.2.1.2", "2.2.1.1", 1, "newer last part"},
        {"2.2.1.1", "2.2.1.1", 0, "equal"},
        {"2.2.1.0", "2.2.1.1", -1, "older"},
        {"3.0.0.0", "2.9.9.9", 1, "the first difference decides"},
        {"2.10.0.0", "2.9.0.0", 1, "parts compare as numbers"},
        {"2.2.1", "2.2.1.1", 1, "2.2.1 reads as 2.2.1.2"},
        {"2.2", "2.2.2.2", 0, "2.2 reads as 2.2.2.2"},
        {"02.002.1.01", "2.2.1.1", 0, "leading zeros do not count"},
        {"", "0.0.0.0", 0, "empty reads as zeros"},
        {"x.y", "0.0.0.0", 0, "no digits read as 0"},
        {"2a.2b.1c.1d", "2.2.1.1", 0, "only the leading digits count"},
    };
    for (const stRow& row : rows) EXPECT_EQ(CWndSplash::CompareVersion(row.a, row.b), row.result) << row.why;
}

class SplashDecision : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running against folders that do not exist.
        ASSERT_TRUE(m_folders.Ready());
        m_install = m_folders.Root() + "/install/";
        // These two files are what the "files" lists are checked against; a listed name other than
        // these counts as lost.
        WriteFile(m_install + "KavroTVPlus", "program");
        WriteFile(m_install + "skin/skin.zip", "skin");
    }
    // The decision is 0 for no update, 1 for asking the user and 2 for updating without a
    // question.
    int Decide(const std::string& reply)
    {
        return CWndSplash::ParseMainAppUpdaterInfo(reply, PathFromNarrow(m_install));
    }
    // isforce and files go into the JSON as they are, so the caller brings the quotes: "\"1\""
    // makes a text and "1" a number. The version is quoted here.
    static std::string Reply(const std::string& version, const std::string& isforce, const std::string& files)
    {
        return "{\"status\":200,\"data\":{\"ucontent\":\"修复问题\",\"isforce\":" + isforce + ",\"version\":\"" +
               version + "\",\"files\":" + files + "}}";
    }
    CTestFolders m_folders;
    std::string m_install;
};

TEST_F(SplashDecision, NewerVersionAsksUnlessForced)
{
    // Only an isforce of 1, as text or number, skips the question; "2" still asks.
    EXPECT_EQ(Decide(Reply("2.2.1.2", "\"0\"", "[]")), 1);
    EXPECT_EQ(Decide(Reply("2.2.1.2", "\"1\"", "[]")), 2);
    EXPECT_EQ(Decide(Reply("2.2.1.2", "1", "[]")), 2) << "a number is accepted";
    EXPECT_EQ(Decide(Reply("2.2.1.2", "\"2\"", "[]")), 1);
    EXPECT_EQ(Decide(Reply("2.2.1", "\"0\"", "[]")), 1) << "2.2.1 counts as newer";
}

TEST_F(SplashDecision, SameVersionRepairsALostFileWithoutAsking)
{
    // Both fkeys are "0" whatever the files hold, and the decision is still 0: the splash looks at
    // whether a file is there, not at its content.
    std::string present = "[{\"fname\":\"/KavroTVPlus\",\"fkey\":\"0\"},{\"fname\":\"/skin/skin.zip\",\"fkey\":\"0\"}]";
    EXPECT_EQ(Decide(Reply("2.2.1.1", "\"0\"", present)), 0);
    std::string lost = "[{\"fname\":\"/KavroTVPlus\",\"fkey\":\"0\"},{\"fname\":\"/OBS.so\",\"fkey\":\"0\"}]";
    EXPECT_EQ(Decide(Reply("2.2.1.1", "\"0\"", lost)), 2);
    EXPECT_EQ(Decide(Reply("2.2.1.1", "\"0\"", "[]")), 0) << "an empty list";
    EXPECT_EQ(Decide("{\"status\":200,\"data\":{\"version\":\"2.2.1.1\"}}"), 0) << "no list";
}

TEST_F(SplashDecision, OlderVersionNeverUpdatesEvenWithLostFiles)
{
    // The reply is forced and names a lost file, yet the lower version outweighs both.
    EXPECT_EQ(Decide(Reply("2.2.1.0", "\"1\"", "[{\"fname\":\"/gone\",\"fkey\":\"0\"}]")), 0);
}

TEST_F(SplashDecision, GarbageAndClimbingNamesGiveNoUpdate)
{
    struct stRow {
        std::string reply;
        const char* why;
    } rows[] = {
        {"", "empty"},
        {"<html>502</html>", "not JSON"},
        {"\xff\xfe\x00garbage", "bytes"},
        {"{\"status\":\"200\",\"data\":{\"version\":\"9.9.9.9\"}}", "status as text"},
        {"{\"status\":404,\"data\":{\"version\":\"9.9.9.9\"}}", "other status"},
        {"{\"status\":200,\"data\":null}", "no update"},
        {"{\"status\":200}", "no data"},
        {"{\"status\":200,\"data\":{\"version\":9}}", "version as a number"},
        {"{\"status\":200,\"data\":[1,2]}", "data as an array"},
        {"[1,2,3]", "not an object"},
        {"{\"status\":200,\"data\":{\"version\":\"2.2.1.1\",\"files\":\"/x\"}}", "files as text"},
        {"{\"status\":200,\"data\":{\"version\":\"2.2.1.1\",\"files\":[{\"fname\":5}]}}", "fname as a number"},
        // Names that climb out of the install folder name no installed file.
        {"{\"status\":200,\"data\":{\"version\":\"2.2.1.1\",\"files\":[{\"fname\":\"/../outside\"}]}}", "climbing name"},
        {"{\"status\":200,\"data\":{\"version\":\"2.2.1.1\",\"files\":[{\"fname\":\"/a/../../b\"}]}}", "climbing inside"},
    };
    for (const stRow& row : rows) {
        int decision = Decide(row.reply);
        // Any value but 1 and 2 passes, so the exact failure value is left open.
        EXPECT_TRUE(decision != 1 && decision != 2) << row.why << " gave " << decision;
    }
}

TEST_F(SplashDecision, AByteOrderMarkInFrontStillReads)
{
    // A forced reply is used because its 2 cannot be mistaken for the result of a failed parse.
    EXPECT_EQ(Decide("\xEF\xBB\xBF" + Reply("2.2.1.2", "\"1\"", "[]")), 2);
}

TEST_F(SplashDecision, UpdaterVersionDecidesTheDownload)
{
    std::string updater = m_folders.Root() + "/Updater/Updater";
    std::wstring path = PathFromNarrow(updater);
    std::string version;
    const std::string reply = "{\"status\":200,\"data\":[{\"vnum\":\"1.0.0.2\",\"content\":\"x\"}]}";
    EXPECT_TRUE(CWndSplash::ParseUpdaterInfo(reply, path, version)) << "missing updater is downloaded";
    EXPECT_EQ(version, "1.0.0.2");

    // The program file has to exist before the version rows mean anything, since an absent updater
    // is downloaded whatever the version file says.
    WriteFile(updater, "#!");
    WriteFile(updater + ".version", "1.0.0.1");
    EXPECT_TRUE(CWndSplash::ParseUpdaterInfo(reply, path, version)) << "older installed";
    WriteFile(updater + ".version", "1.0.0.2");
    EXPECT_FALSE(CWndSplash::ParseUpdaterInfo(reply, path, version)) << "same version";
    WriteFile(updater + ".version", "1.1.0.0");
    EXPECT_FALSE(CWndSplash::ParseUpdaterInfo(reply, path, version)) << "newer installed";

    for (const char* bad : {"garbage", "{\"status\":500,\"data\":[{\"vnum\":\"9.0.0.0\"}]}", "{\"status\":200,\"data\":null}",
                            "{\"status\":200,\"data\":[]}", "{\"status\":200,\"data\":[{\"vnum\":9}]}",
                            "{\"status\":200,\"data\":{\"vnum\":\"9.0.0.0\"}}"})
        EXPECT_FALSE(CWndSplash::ParseUpdaterInfo(bad, path, version)) << bad;
}

TEST_F(SplashDecision, UpdateDataIsTheReplyByteForByte)
{
    std::string bytes = "\xEF\xBB\xBF{\"status\":200}\r\n\0tail";
    // A closing zero byte is part of the expected file, so the save has to go by the buffer's
    // length and not stop at a terminator.
    bytes.push_back('\0');
    CByteBuffer reply;
    reply.Append(bytes.data(), (int)bytes.size());
    std::string path = m_folders.Root() + "/Update.dat";
    WriteFile(path, std::string(5000, 'x'));   // an older, longer file is truncated
    ASSERT_TRUE(CWndSplash::SaveUpdateData(reply, PathFromNarrow(path)));
    EXPECT_EQ(ReadFile(path), bytes);
    // The save does not create absent parent folders; it reports failure to its caller.
    EXPECT_FALSE(CWndSplash::SaveUpdateData(reply, PathFromNarrow(m_folders.Root() + "/no/such/folder/Update.dat")));
}
