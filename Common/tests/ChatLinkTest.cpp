#include "ChatLink.h"
#include "LinkPeerClient.h"
#include "win32/Kernel.h"
#include "win32/Shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <list>
#include <sys/mman.h>
#include <string>

namespace {

std::string Scope()
{
    return "chatlink-" + std::to_string(getpid());
}

// Objects of this run's scope present in /dev/shm (the lock word "guard" aside).
std::vector<std::string> ScopedObjects()
{
    std::string prefix = "kavro-" + std::to_string(geteuid()) + "-" + Scope() + "-";
    std::vector<std::string> found;
    if (DIR* dir = opendir("/dev/shm")) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.compare(0, prefix.size(), prefix) == 0 && name != prefix + "guard")
                found.push_back(name);
        }
        closedir(dir);
    }
    return found;
}

std::string Pattern(char first, size_t length)
{
    std::string text(length, ' ');
    for (size_t i = 0; i < length; ++i)
        text[i] = (char)('a' + (first - 'a' + i) % 26);
    return text;
}

class ChatLinkPeers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KAVRO_OBJECT_SCOPE", Scope().c_str(), 1); }
    static void TearDownTestSuite()
    {
        std::string guard = "/kavro-" + std::to_string(geteuid()) + "-" + Scope() + "-guard";
        shm_unlink(guard.c_str());
    }
    void SetUp() override
    {
        char pattern[] = "/tmp/chatlink-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_folder = pattern;
        m_exe = PathToNarrow(GetProgramFolder()) + "/LinkPeer";
    }
    void TearDown() override
    {
        for (CLinkPeerClient* peer : m_started)
            peer->Kill();
        std::string command = "rm -rf '" + m_folder + "'";
        EXPECT_EQ(0, system(command.c_str()));
    }
    CLinkPeerClient& StartPeer(bool mainRole)
    {
        m_peers.emplace_back();
        CLinkPeerClient& peer = m_peers.back();
        EXPECT_TRUE(peer.Start(m_exe, m_folder, mainRole));
        m_started.push_back(&peer);
        return peer;
    }
    static std::string PathToNarrow(const std::wstring& path) { return kavro_utf8::ToUtf8(path); }

    std::string m_folder;
    std::string m_exe;
    std::list<CLinkPeerClient> m_peers;
    std::vector<CLinkPeerClient*> m_started;
};

} // namespace

TEST(ChatMsg, PlacementKeepsTheChatWindowOnScreen)
{
    struct {
        int command;
        RECT main;
        int x, y, width, height;
    } cases[] = {
        {CHAT_CMD_SHOW, {1000, 900, 1800, 1500}, 1520, 680, 800, 600},
        {CHAT_CMD_MOVE, {1000, 900, 1800, 1500}, 1520, 680, 800, 600},
        {CHAT_CMD_HIDDEN, {1000, 900, 1800, 1500}, 1800, 900, 800, 600},
        {CHAT_CMD_SHOW, {100, 50, 900, 650}, 900, 50, 800, 600},
        {CHAT_CMD_SHOW, {-1700, -20, -100, 580}, -100, -20, 1600, 600},
        {CHAT_CMD_SHOW_LIB, {100, 50, 900, 650}, 0, 0, 0, 0},
        {CHAT_CMD_QUIT, {100, 50, 900, 650}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        stChatMsg msg = MakeChatMsg(c.command);
        SetChatPlacement(&msg, c.main, 1920, 1080);
        EXPECT_EQ(1, msg.bValid);
        EXPECT_EQ(c.x, msg.nX) << c.command;
        EXPECT_EQ(c.y, msg.nY) << c.command;
        EXPECT_EQ(c.width, msg.nWidth) << c.command;
        EXPECT_EQ(c.height, msg.nHeight) << c.command;
    }
}

TEST(ChatMsg, TextStaysInsideItsFieldWithItsNul)
{
    stChatMsg msg = MakeChatMsg(CHAT_CMD_ADD_LIB_HOST);
    memset(msg.szText, 'x', sizeof(msg.szText));
    EXPECT_TRUE(SetChatText(&msg, ""));
    EXPECT_EQ(0, msg.szText[0]);
    EXPECT_EQ("", GetChatText(msg));

    std::string whole = Pattern('a', CHAT_TEXT_SIZE - 1);
    EXPECT_TRUE(SetChatText(&msg, whole));
    EXPECT_EQ(whole, GetChatText(msg));
    EXPECT_EQ(0, msg.szText[CHAT_TEXT_SIZE - 1]);

    EXPECT_FALSE(SetChatText(&msg, Pattern('a', CHAT_TEXT_SIZE)));
    EXPECT_EQ(whole, GetChatText(msg));

    // A field that another writer filled without a NUL reads to the field's end.
    memset(msg.szText, 'q', sizeof(msg.szText));
    EXPECT_EQ(std::string(CHAT_TEXT_SIZE, 'q'), GetChatText(msg));
}

TEST(ChatMailbox, RecordsAreTakenOnceInTheOrderWritten)
{
    std::vector<char> mailbox(CHAT_MAILBOX_BYTES, 0);
    stChatMsg read;
    EXPECT_FALSE(ReadChatMsg(mailbox.data(), &read)) << "a cleared mailbox holds nothing";
    for (int x : {10, 20, 30}) {
        stChatMsg msg = MakeChatMsg(CHAT_CMD_MOVE);
        msg.nX = x;
        msg.hMainWnd = 0xABCD;
        WriteChatMsg(mailbox.data(), msg);
    }
    for (int x : {10, 20, 30}) {
        ASSERT_TRUE(ReadChatMsg(mailbox.data(), &read));
        EXPECT_EQ(x, read.nX);
        EXPECT_EQ(0xABCDu, read.hMainWnd);
    }
    EXPECT_FALSE(ReadChatMsg(mailbox.data(), &read));
}

TEST(ChatMailbox, AReaderSkipsWhatItCannotHaveWhole)
{
    struct {
        const char* why;
        int written;          // records written before the reader looks
        int tornAt;           // a record whose slot a dead writer left odd (-1: none)
        std::vector<int> taken;
    } cases[] = {
        {"a lapped reader goes on with the oldest record still held", (int)CHAT_MAILBOX_SLOTS + 3, -1, {3, 4}},
        {"a slot a dead writer left half copied is passed over", 3, 1, {0, 2}},
    };
    for (const auto& c : cases) {
        std::vector<char> mailbox(CHAT_MAILBOX_BYTES, 0);
        for (int i = 0; i < c.written; ++i) {
            stChatMsg msg = MakeChatMsg(CHAT_CMD_MOVE);
            msg.nX = i;
            WriteChatMsg(mailbox.data(), msg);
        }
        if (c.tornAt >= 0) {
            uint32_t copying = 2 * (uint32_t)c.tornAt + 1;
            memcpy(mailbox.data() + (c.tornAt % CHAT_MAILBOX_SLOTS) * CHAT_SLOT_BYTES + CHAT_SEQUENCE_OFFSET,
                   &copying, 4);
        }
        stChatMsg read;
        for (int x : c.taken) {
            ASSERT_TRUE(ReadChatMsg(mailbox.data(), &read)) << c.why;
            EXPECT_EQ(x, read.nX) << c.why;
        }
    }
}

TEST_F(ChatLinkPeers, AnOpenerFindsNothingUntilTheCreatorMadeTheObjects)
{
    CLinkPeerClient& live = StartPeer(false);
    ASSERT_TRUE(live.Command("open"));
    ASSERT_TRUE(live.WaitFor("open "));
    EXPECT_TRUE(live.Has("open fail"));
    EXPECT_TRUE(ScopedObjects().empty());
}

TEST_F(ChatLinkPeers, ShowWrittenBeforeTheReaderStartsArrivesOnce)
{
    CChatLinkEnd main;
    ASSERT_TRUE(main.Create());
    stChatMsg show = MakeChatMsg(CHAT_CMD_SHOW);
    SetChatPlacement(&show, RECT{1000, 900, 1800, 1500}, 1920, 1080);
    ASSERT_TRUE(main.Write(show));

    CLinkPeerClient& live = StartPeer(false);
    ASSERT_TRUE(live.Command("open"));
    ASSERT_TRUE(live.WaitFor("recv "));
    stChatMsg quit = MakeChatMsg(CHAT_CMD_QUIT);
    ASSERT_TRUE(main.Write(quit));
    ASSERT_TRUE(live.WaitForExit());
    std::vector<std::string> received = live.Matching("recv ");
    ASSERT_EQ(2u, received.size());
    EXPECT_EQ("recv 0 1520 680 800 600 ", received[0].substr(0, 24));
    EXPECT_EQ("recv 2 0 0 0 0 0 ", received[1].substr(0, 17));
    EXPECT_EQ("exit", live.Lines().back());
}

// KavroTVPlus writes SHOW right after starting KavroLive; a MOVE of its main window
// placed meanwhile must not replace it before KavroLive listens.
TEST_F(ChatLinkPeers, RecordsWrittenBeforeThePeerListensAllArriveInOrder)
{
    CChatLinkEnd main;
    ASSERT_TRUE(main.Create());
    stChatMsg show = MakeChatMsg(CHAT_CMD_SHOW);
    SetChatPlacement(&show, RECT{300, 100, 1100, 700}, 1920, 1080);
    ASSERT_TRUE(main.Write(show));
    for (int right : {1100, 1200}) {
        stChatMsg move = MakeChatMsg(CHAT_CMD_MOVE);
        SetChatPlacement(&move, RECT{right - 800, 100, right, 700}, 1920, 1080);
        ASSERT_TRUE(main.Write(move));
    }
    CLinkPeerClient& live = StartPeer(false);
    ASSERT_TRUE(live.Command("open noreader"));
    ASSERT_TRUE(live.WaitFor("open ok"));
    ASSERT_TRUE(live.Command("listen"));
    ASSERT_TRUE(live.WaitFor("recv ", 3));
    ASSERT_TRUE(main.Write(MakeChatMsg(CHAT_CMD_QUIT)));
    ASSERT_TRUE(live.WaitForExit());
    std::vector<std::string> received = live.Matching("recv ");
    ASSERT_EQ(4u, received.size());
    EXPECT_EQ("recv 0 1100 100 800 600 ", received[0].substr(0, 24));
    EXPECT_EQ("recv 3 1100 100 800 600 ", received[1].substr(0, 24));
    EXPECT_EQ("recv 3 1200 100 800 600 ", received[2].substr(0, 24));
    EXPECT_EQ("recv 2 ", received[3].substr(0, 7));
}

TEST_F(ChatLinkPeers, TextsArriveWholeOrCutAtTheField)
{
    CChatLinkEnd main;
    ASSERT_TRUE(main.Create());
    CLinkPeerClient& live = StartPeer(false);
    ASSERT_TRUE(live.Command("open"));
    ASSERT_TRUE(live.WaitFor("open ok"));
    struct {
        const char* command;
        std::string expected;
    } cases[] = {
        {"text 7 10239", Pattern('a', 10239)},
        {"text 7 10240", Pattern('a', 10239)},
        {"json 6 {\"url\":\"rtmp://h/a/s\",\"opt\":\"0\"}", "{\"url\":\"rtmp://h/a/s\",\"opt\":\"0\"}"},
        {"json 8 ", ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(live.Command(c.command));
        ASSERT_EQ(WAIT_OBJECT_0, main.Wait(10000)) << c.command;
        stChatMsg msg;
        ASSERT_TRUE(main.Read(&msg));
        EXPECT_EQ(c.command[5] - '0', msg.nCommand);
        EXPECT_EQ(0, msg.nX);
        EXPECT_EQ(c.expected, GetChatText(msg)) << c.command;
    }
}

TEST_F(ChatLinkPeers, RecordsWrittenWhileReadNeverMix)
{
    CChatLinkEnd main;
    ASSERT_TRUE(main.Create());
    CLinkPeerClient& live = StartPeer(false);
    ASSERT_TRUE(live.Command("open noreader"));
    ASSERT_TRUE(live.WaitFor("open ok"));
    const std::string first = Pattern('a', 10239), second = Pattern('b', 10239);
    ASSERT_TRUE(live.Command("alternate 6 10000"));
    int reads = 0, mixed = 0;
    bool sent = false;
    while (!sent) {
        sent = live.Has("wrote ");
        stChatMsg msg;
        if (!main.Read(&msg) || msg.nCommand != CHAT_CMD_ADD_LIB_LIVE)
            continue;
        std::string text = GetChatText(msg);
        ++reads;
        if (text != first && text != second)
            ++mixed;
    }
    EXPECT_GT(reads, 0);
    EXPECT_EQ(0, mixed);
}

TEST_F(ChatLinkPeers, TheLastCloseRemovesTheObjectsAndTheCreatorStartsClean)
{
    {
        CLinkPeerClient& creator = StartPeer(true);
        ASSERT_TRUE(creator.Command("open noreader"));
        ASSERT_TRUE(creator.WaitFor("open ok"));
        CLinkPeerClient& live = StartPeer(false);
        ASSERT_TRUE(live.Command("open noreader"));
        ASSERT_TRUE(live.WaitFor("open ok"));
        ASSERT_TRUE(live.Command("json 6 {\"opt\":\"0\"}"));
        ASSERT_TRUE(live.Command("send 1"));
        ASSERT_TRUE(live.WaitFor("wrote ", 2));
        // The creator is killed with the record and its signal pending; the opener holds on.
        creator.Kill();
        EXPECT_EQ(4u, ScopedObjects().size());

        // A new creator while the old opener still holds the objects: both mailboxes
        // and events start empty.
        CChatLinkEnd main;
        ASSERT_TRUE(main.Create());
        EXPECT_EQ((DWORD)WAIT_TIMEOUT, main.Wait(0));
        stChatMsg msg;
        EXPECT_FALSE(main.Read(&msg));
        live.Kill();
    }
    EXPECT_EQ(std::vector<std::string>{}, ScopedObjects());

    // Nobody holds them any more: a creator finds them absent and makes them afresh.
    CChatLinkEnd main;
    ASSERT_TRUE(main.Create());
    EXPECT_EQ(4u, ScopedObjects().size());
    main.Close();
    EXPECT_EQ(std::vector<std::string>{}, ScopedObjects());
}
