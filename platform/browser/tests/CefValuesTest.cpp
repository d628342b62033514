// The layer's plain values: typed lists, the bridge's argument conversion, the
// command line, the process step and the paths.
#include "CefApp.h"
#include "private/PageBridge.h"

#include <gtest/gtest.h>

#include <QVariant>
#include <climits>

namespace {

// Walks one list through growth, reads and overwriting; the later checks depend on the entries the
// first two writes leave behind.
TEST(CefListValueTest, EntriesKeepTheirTypesAndPlaces)
{
    CefRefPtr<CefListValue> list = CefListValue::Create();
    list->SetString(2, L"late");   // grows with NULL entries before it
    // Fills the NULL entry that the write at index 2 left at index 0, so the size stays 3 and only
    // index 1 is still NULL.
    list->SetInt(0, -7);
    ASSERT_EQ(list->GetSize(), 3u);
    EXPECT_EQ(list->GetType(0), VTYPE_INT);
    EXPECT_EQ(list->GetInt(0), -7);
    EXPECT_EQ(list->GetType(1), VTYPE_NULL);
    EXPECT_EQ(list->GetType(2), VTYPE_STRING);
    EXPECT_EQ(list->GetString(2), L"late");
    // Wrong-type and out-of-range reads give empty values.
    EXPECT_EQ(list->GetInt(2), 0);
    // Index 0 holds -7, yet reading it as text gives nothing: the getters do not convert between
    // types.
    EXPECT_EQ(list->GetString(0), L"");
    // The type tells a place past the end (VTYPE_INVALID) from an entry that holds nothing
    // (VTYPE_NULL); the value getters do not.
    EXPECT_EQ(list->GetType(3), VTYPE_INVALID);
    EXPECT_EQ(list->GetInt(99), 0);
    list->SetNull(0);
    EXPECT_EQ(list->GetType(0), VTYPE_NULL);
}

// One row of the conversion table. Both number and text are checked on every row, so the one that
// does not match the type has to be 0 or empty.
struct stConversion {
    const char* what;
    QVariant value;
    cef_value_type_t type;
    int number;
    std::wstring text;
};

TEST(BridgeMessageTest, ArgumentsBecomeIntegersStringsOrNothing)
{
    const stConversion rows[] = {
        {"a string stays a string", QVariant(QStringLiteral("abc")), VTYPE_STRING, 0, L"abc"},
        {"an empty string is still a string", QVariant(QString()), VTYPE_STRING, 0, L""},
        {"Chinese text survives", QVariant(QStringLiteral("在线人数")), VTYPE_STRING, 0, L"在线人数"},
        {"a whole number from script is an integer", QVariant(3.0), VTYPE_INT, 3, L""},
        {"negative whole numbers too", QVariant(-12.0), VTYPE_INT, -12, L""},
        {"the largest 32-bit integer fits", QVariant(2147483647.0), VTYPE_INT, INT_MAX, L""},
        {"the smallest 32-bit integer fits", QVariant(-2147483648.0), VTYPE_INT, INT_MIN, L""},
        {"2147483648 does not fit: nothing", QVariant(2147483648.0), VTYPE_NULL, 0, L""},
        {"a fraction is nothing", QVariant(1.5), VTYPE_NULL, 0, L""},
        {"an integer variant is an integer", QVariant(42), VTYPE_INT, 42, L""},
        {"a 64-bit variant in range is an integer", QVariant(qlonglong(9)), VTYPE_INT, 9, L""},
        {"a boolean is nothing", QVariant(true), VTYPE_NULL, 0, L""},
        {"null is nothing", QVariant(), VTYPE_NULL, 0, L""},
        {"an object is nothing", QVariant(QVariantMap{{"a", 1}}), VTYPE_NULL, 0, L""},
    };
    for (const stConversion& row : rows) {
        SCOPED_TRACE(row.what);
        // The 0 in front puts the tested value at index 1, so a value that was dropped instead of
        // becoming NULL would show as a size of 1.
        CefRefPtr<CefProcessMessage> message = MakeBridgeMessage(QVariantList{QVariant(0), row.value});
        EXPECT_EQ(message->GetName(), L"JavaScriptCallCpp");
        CefRefPtr<CefListValue> args = message->GetArgumentList();
        ASSERT_EQ(args->GetSize(), 2u);   // every argument keeps its index
        EXPECT_EQ(args->GetType(1), row.type);
        // Both getters run whatever the type is, which relies on wrong-type reads giving 0 and an
        // empty string.
        EXPECT_EQ(args->GetInt(1), row.number);
        EXPECT_EQ(args->GetString(1), row.text);
    }
}

TEST(BridgeMessageTest, NoArgumentsGiveAnEmptyList)
{
    // A call without arguments still yields a message with a list, so a receiver can ask for the
    // size first.
    EXPECT_EQ(MakeBridgeMessage(QVariantList())->GetArgumentList()->GetSize(), 0u);
}

TEST(CefCommandLineTest, SwitchesAreParsedAndAppended)
{
    const char* argv[] = {"KavroLive", "url=http://127.0.0.1/room/chat/token/abc", "--type=renderer", "--flag",
                          "-single", "--lang=zh-CN", nullptr};
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    // The count 6 covers the program name and five arguments, not the closing null pointer.
    line->InitFromArgv(6, argv);
    EXPECT_TRUE(line->HasSwitch(L"type"));
    EXPECT_EQ(line->GetSwitchValue(L"type"), L"renderer");
    EXPECT_TRUE(line->HasSwitch(L"flag"));
    EXPECT_EQ(line->GetSwitchValue(L"flag"), L"");
    EXPECT_FALSE(line->HasSwitch(L"single"));   // one dash is an argument
    EXPECT_FALSE(line->HasSwitch(L"url"));
    EXPECT_FALSE(line->HasSwitch(L"Type"));      // switch names are exact
    line->AppendSwitch(L"--process-per-site");   // written with its dashes, as callers may
    line->AppendSwitchWithValue(L"ppapi-flash-version", L"19.0.0.185");
    // Switches come out in the order given, then the appended ones. The program name and plain
    // arguments are left out, and each name carries exactly two dashes whether it was appended
    // with them or without.
    std::vector<std::wstring> expected = {L"--type=renderer", L"--flag", L"--lang=zh-CN", L"--process-per-site",
                                          L"--ppapi-flash-version=19.0.0.185"};
    EXPECT_EQ(line->GetSwitches(), expected);
}

TEST(CefProcessTest, ThisProcessIsNeverASubProcess)
{
    const char* argv[] = {"KavroLive", "--type=renderer", nullptr};
    CefMainArgs args{2, const_cast<char**>(argv)};
    // By CEF's convention -1 tells the caller to carry on as the main process; here even a --type
    // switch does not change that.
    EXPECT_EQ(CefExecuteProcess(args, nullptr), -1);
}

TEST(CefPathTest, UserDataIsTheDataFolderAndModuleTheProgramFolder)
{
    // The variable stays set for the rest of the process, so tests that run later see this folder
    // too.
    setenv("KAVRO_APPDATA", "/tmp/browser-paths-test", 1);
    std::wstring path;
    ASSERT_TRUE(CefGetPath(PK_USER_DATA, path));
    EXPECT_EQ(path, L"/tmp/browser-paths-test");
    ASSERT_TRUE(CefGetPath(PK_DIR_MODULE, path));
    EXPECT_FALSE(path.empty());
    // Without a closing slash, callers must add their own separator before a file name.
    EXPECT_NE(path.back(), L'/');
    std::wstring exe;
    ASSERT_TRUE(CefGetPath(PK_DIR_EXE, exe));
    // path still holds the module folder from the call before, so this compares the two keys.
    EXPECT_EQ(exe, path);
}

TEST(CefInitialiseTest, CookieManagerNeedsTheEngine)
{
    // Holds only while nothing in this process has started the engine; no test above calls
    // CefInitialize.
    EXPECT_EQ(CefCookieManager::GetGlobalManager(), nullptr);
}

} // namespace
