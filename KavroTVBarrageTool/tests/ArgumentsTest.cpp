// The start modes and the argument the main program hands over.
#include "BarrageTestSupport.h"

namespace {

// Checks how the start mode is chosen, how the handed-over text becomes host, room, user and port,
// and how the chat address is built from them. The parser leaves its results in program-wide
// variables, so the tests call it and then read those. The base fixture clears the three strings
// and the environment overrides before each test, which lets a test leave its own settings behind.
class ArgumentsTest : public BarrageTest {};

struct stArgumentCase {
    const char* text;
    const char* host;
    const char* room;
    const char* user;
    const char* proves;
    // Last and defaulted, so a row names a port only when it expects something other than 8082.
    int port = 8082;
};

TEST_F(ArgumentsTest, SplitsServerRoomAndToken)
{
    const stArgumentCase cases[] = {
        {"http://H:8082|1234|T", "H", "1234", "T", "the three fields of the main program"},
        {"http://127.0.0.1:8082|10001|a0e69ff2", "127.0.0.1", "10001", "a0e69ff2", "an address as host"},
        {"http://H:8082", "H", "", "", "no '|': host from the whole text, empty room and user"},
        {"http://H:8082|1234", "H", "1234", "", "a missing token reads as empty"},
        {"", "", "", "", "no argument: everything empty"},
        {"garbage", "", "", "", "a text without ':' gives no host"},
        {"http://H:8082|1234|T|extra", "H", "1234", "T", "fields after the third are ignored"},
        {"http://127.0.0.1:41234|10001|T", "127.0.0.1", "10001", "T", "the main program's port is kept", 41234},
        {"http://H|1|T", "H", "1", "T", "no port: the service's own"},
    };
    for (const stArgumentCase& c : cases) {
        // Nothing is reset between rows, so leftovers show up: the empty text follows a row that
        // set room 1234, and must clear it.
        ParseArgumentText(QString::fromLatin1(c.text));
        EXPECT_EQ(g_strHost, QString(c.host)) << c.proves;
        // Rows that expect no host leave the port unchecked.
        if (*c.host) EXPECT_EQ(g_nChatPort, c.port) << c.proves;
        EXPECT_EQ(g_strRoom, QString(c.room)) << c.proves;
        EXPECT_EQ(g_strUser, QString(c.user)) << c.proves;
    }
}

TEST_F(ArgumentsTest, ModeFollowsTheArgumentCountAndTheEnvironment)
{
    EXPECT_TRUE(IsStandAloneStart(1)) << "no argument: stand-alone";
    EXPECT_FALSE(IsStandAloneStart(2)) << "one argument: started by the main program";
    EXPECT_FALSE(IsStandAloneStart(3)) << "more arguments: still started mode";
    qputenv(BARRAGE_ARG_ENV, "http://H:8082|1|T");
    EXPECT_FALSE(IsStandAloneStart(1)) << "the argument in the environment also means started mode";
}

TEST_F(ArgumentsTest, OnlyTheFirstArgumentIsParsedAndItWinsOverTheEnvironment)
{
    qputenv(BARRAGE_ARG_ENV, "http://E:8082|9|envtoken");
    char program[] = "KavroTVBarrageTool";
    char first[] = "http://A:8082|1|T1";
    char second[] = "http://B:8082|2|T2";
    char* argv[] = {program, first, second, nullptr};
    ParseCommandLine(3, argv);
    EXPECT_EQ(g_strHost, "A");
    EXPECT_EQ(g_strRoom, "1");
    EXPECT_EQ(g_strUser, "T1");

    char* alone[] = {program, nullptr};
    // The globals still hold A, 1 and T1 here, so E, 9 and envtoken prove that all three were
    // replaced.
    ParseCommandLine(1, alone);
    EXPECT_EQ(g_strHost, "E") << "without an argument the environment's text is parsed";
    EXPECT_EQ(g_strRoom, "9");
    EXPECT_EQ(g_strUser, "envtoken");

    qunsetenv(BARRAGE_ARG_ENV);
    // With neither source left, parsing must empty the values from the previous call, not keep
    // them.
    ParseCommandLine(1, alone);
    EXPECT_TRUE(g_strHost.isEmpty() && g_strRoom.isEmpty() && g_strUser.isEmpty());
}

TEST_F(ArgumentsTest, ChatUrlDialsTheGivenPortOr8082UnlessATestOverridesIt)
{
    EXPECT_EQ(MakeChatUrl("h").toString(), "ws://h:8082/socket.io/?EIO=4&transport=websocket&t=1481532198");
    EXPECT_EQ(MakeChatUrl("h", 41234).port(), 41234) << "the port the main program handed over";
    // Set after two addresses were already built, so the override has to be read on each call.
    UseChatPort(40123);
    EXPECT_EQ(MakeChatUrl("127.0.0.1").toString(),
              "ws://127.0.0.1:40123/socket.io/?EIO=4&transport=websocket&t=1481532198");
    qputenv(BARRAGE_CHAT_PORT_ENV, "not a port");
    EXPECT_EQ(MakeChatUrl("H").port(), 8082) << "an unusable override is ignored";
}

TEST_F(ArgumentsTest, StandAloneServerComesFromTheSiteConfiguration)
{
    QFile file(Root() + "/site.ini");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Hosts]\nchat=chat.example.test\n");
    // Closing flushes the buffered text, which must be on disk before the reload reads it.
    file.close();
    ReloadSiteConfig();
    EXPECT_EQ(DefaultChatHost(), "chat.example.test");
}

} // namespace
