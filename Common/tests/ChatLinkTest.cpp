/*
 * Checks the chat link at three levels: single records, the mailbox ring in plain memory, and
 * whole links over shared memory with their events. In the link tests one end is usually a
 * CChatLinkEnd in this process and the other a LinkPeer process, which takes text commands and
 * answers with lines such as "open ok", "recv ..." and "wrote ..." that the tests wait for and
 * compare. A creator has to make the objects before an opener can find them, and a QUIT record
 * ends a listening peer. Object names carry a scope with this process's id, so that runs side by
 * side stay apart and leftovers can be counted.
 */
#include "ChatLink.h"
#include "LinkPeerClient.h"
#include "win32/Kernel.h"
#include "win32/Shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The same text goes into KAVRO_OBJECT_SCOPE and into the name prefixes built below; if the two
// differed, the searches for leftover objects would find nothing and pass without proving
// anything.
std::string Scope()
{
    return "chatlink-" + std::to_string(getpid());
}

// Objects of this run's scope present in /dev/shm (the lock word "guard" aside).
std::vector<std::string> ScopedObjects()
{
    // The closing "-" belongs to the match: without it the scope of process 12 would also take in
    // the objects of process 123.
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

// Runs through the alphabet from the given lower-case letter and wraps after z: Pattern('b', 3) is
// "bcd". Patterns that start with different letters differ at every position, so a mix of two
// texts can be told from both.
std::string Pattern(char first, size_t length)
{
    std::string text(length, ' ');
    for (size_t i = 0; i < length; ++i)
        text[i] = (char)('a' + (first - 'a' + i) % 26);
    return text;
}

class ChatLinkPeers : public ::testing::Test {
protected:
    // Set once before the first test body, so it is in place before a link is made or a peer is
    // started.
    static void SetUpTestSuite() { setenv("KAVRO_OBJECT_SCOPE", Scope().c_str(), 1); }
    static void TearDownTestSuite()
    {
        // The lock word outlives the last close, which is why ScopedObjects leaves it out; it is
        // removed here once the suite is through.
        std::string guard = "/kavro-" + std::to_string(geteuid()) + "-" + Scope() + "-guard";
        shm_unlink(guard.c_str());
    }
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/chatlink-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_folder = pattern;
        m_exe = PathToNarrow(GetProgramFolder()) + "/LinkPeer";
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT leaves its peers running, so they are killed here
        // before the folder they were given is deleted. Peers that already ended get the call too.
        for (CLinkPeerClient* peer : m_started)
            peer->Kill();
        std::string command = "rm -rf '" + m_folder + "'";
        EXPECT_EQ(0, system(command.c_str()));
    }
    CLinkPeerClient& StartPeer(bool mainRole, std::vector<std::pair<std::string, std::string>> env = {})
    {
        // The list keeps its elements in place as it grows, so references handed out earlier and
        // the pointers in m_started stay valid; a vector would move the peers when the next one is
        // started.
        m_peers.emplace_back();
        CLinkPeerClient& peer = m_peers.back();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. A failed start therefore still returns the peer.
        EXPECT_TRUE(peer.Start(m_exe, m_folder, mainRole, std::move(env)));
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
    // The chat window goes to the right edge and top of the main window and takes its size: right
    // 900, top 50 gives x 900, y 50, 800 by 600. On a 1920 by 1080 screen SHOW and MOVE hold it
    // back so that 400 pixels remain in view, 1800 becoming 1520 and 900 becoming 680. HIDDEN
    // keeps the raw position, negative positions stay as they are, and commands without a
    // placement keep zeros.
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
    // The field is filled with letters first, so an empty text that failed to write its NUL would
    // read back as a long run of x.
    memset(msg.szText, 'x', sizeof(msg.szText));
    EXPECT_TRUE(SetChatText(&msg, ""));
    EXPECT_EQ(0, msg.szText[0]);
    EXPECT_EQ("", GetChatText(msg));

    std::string whole = Pattern('a', CHAT_TEXT_SIZE - 1);
    EXPECT_TRUE(SetChatText(&msg, whole));
    EXPECT_EQ(whole, GetChatText(msg));
    EXPECT_EQ(0, msg.szText[CHAT_TEXT_SIZE - 1]);

    // One letter too many returns false. The first CHAT_TEXT_SIZE - 1 letters of this pattern
    // equal the text stored before, so the next check accepts a text cut at the field.
    EXPECT_FALSE(SetChatText(&msg, Pattern('a', CHAT_TEXT_SIZE)));
    EXPECT_EQ(whole, GetChatText(msg));

    // A field that another writer filled without a NUL reads to the field's end.
    memset(msg.szText, 'q', sizeof(msg.szText));
    EXPECT_EQ(std::string(CHAT_TEXT_SIZE, 'q'), GetChatText(msg));
}

TEST(ChatMailbox, RecordsAreTakenOnceInTheOrderWritten)
{
    // All zeros is the empty state of a mailbox. The reader keeps its own place between calls, so
    // the same stChatReader has to be passed to each read.
    std::vector<char> mailbox(CHAT_MAILBOX_BYTES, 0);
    stChatReader reader;
    stChatMsg read;
    EXPECT_FALSE(ReadChatMsg(mailbox.data(), &reader, &read)) << "a cleared mailbox holds nothing";
    for (int x : {10, 20, 30}) {
        stChatMsg msg = MakeChatMsg(CHAT_CMD_MOVE);
        msg.nX = x;
        msg.hMainWnd = 0xABCD;
        WriteChatMsg(mailbox.data(), msg);
    }
    for (int x : {10, 20, 30}) {
        ASSERT_TRUE(ReadChatMsg(mailbox.data(), &reader, &read));
        EXPECT_EQ(x, read.nX);
        EXPECT_EQ(0xABCDu, read.hMainWnd);
    }
    EXPECT_FALSE(ReadChatMsg(mailbox.data(), &reader, &read));
}

// A peer that rewinds the count written and writes on from there: what it writes is
// taken, QUIT first of all, while the records already taken that the rewound count
// points at again are not taken twice.
TEST(ChatMailbox, RecordsWrittenAfterARewoundCountAreTakenAndOldOnesNotAgain)
{
    std::vector<char> mailbox(CHAT_MAILBOX_BYTES, 0);
    // The writer's count lies in the mailbox itself, where a peer can change it; the test does so
    // through this pointer.
    uint32_t* written = reinterpret_cast<uint32_t*>(mailbox.data() + CHAT_WRITTEN_OFFSET);
    auto write = [&](int command, int x) {
        stChatMsg msg = MakeChatMsg(command);
        msg.nX = x;
        WriteChatMsg(mailbox.data(), msg);
    };
    stChatReader reader;
    stChatMsg read;
    for (int x = 0; x < 10; ++x) {
        write(CHAT_CMD_MOVE, x);
        ASSERT_TRUE(ReadChatMsg(mailbox.data(), &reader, &read));
    }
    *written -= 3;
    // The count went from 10 back to 7, so QUIT gets number 7, which the reader has already taken
    // once as the MOVE with x 7. A reader that went by numbers alone would pass it over.
    write(CHAT_CMD_QUIT, 0);
    ASSERT_TRUE(ReadChatMsg(mailbox.data(), &reader, &read)) << "QUIT at a number taken before";
    EXPECT_EQ(CHAT_CMD_QUIT, read.nCommand);
    // This one gets number 8 and brings the count to 9, one short of the old record 9 that the
    // next step uncovers.
    write(CHAT_CMD_MOVE, 100);
    ASSERT_TRUE(ReadChatMsg(mailbox.data(), &reader, &read));
    EXPECT_EQ(100, read.nX);
    EXPECT_FALSE(ReadChatMsg(mailbox.data(), &reader, &read));
    *written = 10;   // back over record 9, taken before and still in its slot
    EXPECT_FALSE(ReadChatMsg(mailbox.data(), &reader, &read)) << "record " << read.nX << " taken twice";
}

TEST(ChatMailbox, AReaderSkipsWhatItCannotHaveWhole)
{
    // With three records more than there are slots, records 0 to 2 are overwritten and 3 is the
    // oldest one left. The list named taken holds the first records expected, not necessarily all
    // that could be read.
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
        // A slot's sequence is odd while a copy is under way. Setting the lowest bit of its first
        // byte makes the whole number odd on a little-endian machine.
        if (c.tornAt >= 0)
            mailbox[(c.tornAt % CHAT_MAILBOX_SLOTS) * CHAT_SLOT_BYTES + CHAT_SEQUENCE_OFFSET] |= 1;   // odd: mid-copy
        stChatReader reader;
        stChatMsg read;
        for (int x : c.taken) {
            ASSERT_TRUE(ReadChatMsg(mailbox.data(), &reader, &read)) << c.why;
            EXPECT_EQ(x, read.nX) << c.why;
        }
    }
}

// The single-instance lock lives in the runtime folder: two runs with their own
// folders both start, and each has a link of its own. The same folder reached by
// another spelling is the same run's.
TEST_F(ChatLinkPeers, TwoRunsWithTheirOwnRuntimeFoldersDoNotShareALink)
{
    // The link gives run A's folder a second spelling; the live peer of run A is started with it
    // and must still reach the same objects.
    const std::string runA = m_folder + "/run-a", runB = m_folder + "/run-b", linkA = m_folder + "/link-a";
    ASSERT_EQ(0, mkdir(runA.c_str(), 0700));
    ASSERT_EQ(0, mkdir(runB.c_str(), 0700));
    ASSERT_EQ(0, symlink(runA.c_str(), linkA.c_str()));
    CLinkPeerClient& mainA = StartPeer(true, {{"XDG_RUNTIME_DIR", runA}});
    ASSERT_TRUE(mainA.Command("open noreader"));
    ASSERT_TRUE(mainA.WaitFor("open ok"));
    CLinkPeerClient& liveB = StartPeer(false, {{"XDG_RUNTIME_DIR", runB}});
    ASSERT_TRUE(liveB.Command("open noreader"));
    // Waits for either answer, "open ok" or "open fail", so that a wrong success shows at the next
    // check at once instead of as a timeout.
    ASSERT_TRUE(liveB.WaitFor("open "));
    EXPECT_TRUE(liveB.Has("open fail")) << "the other run's link is not found";

    CLinkPeerClient& mainB = StartPeer(true, {{"XDG_RUNTIME_DIR", runB}});
    ASSERT_TRUE(mainB.Command("open noreader"));
    ASSERT_TRUE(mainB.WaitFor("open ok"));
    CLinkPeerClient& liveA = StartPeer(false, {{"XDG_RUNTIME_DIR", linkA}});
    ASSERT_TRUE(liveA.Command("open"));
    ASSERT_TRUE(liveA.WaitFor("open ok"));
    // The other run's QUIT comes first; on a shared link it would end this run's reader.
    ASSERT_TRUE(mainB.Command("send 2"));
    ASSERT_TRUE(mainB.WaitFor("wrote 2"));
    ASSERT_TRUE(mainA.Command("send 0 1100 100 800 600"));
    // Both writes are finished by now, so had the runs shared a link, the first line here would be
    // the QUIT of run B.
    ASSERT_TRUE(liveA.WaitFor("recv ", 1));
    EXPECT_EQ("recv 0 1100 100 800 600 ", liveA.Matching("recv ")[0].substr(0, 24)) << "its own run's record first";
    ASSERT_TRUE(mainA.Command("send 2"));
    EXPECT_TRUE(liveA.WaitForExit()) << "its own run's QUIT ends it";
    EXPECT_EQ(2u, liveA.Matching("recv ").size());
    // The peers end without closing; a last close in each run's scope removes its objects.
    for (CLinkPeerClient* peer : {&liveB, &mainB, &mainA}) {
        ASSERT_TRUE(peer->Command("quit"));
        EXPECT_TRUE(peer->WaitForExit());
    }
    // The value is copied before setenv is called, since the pointer from getenv may not survive a
    // change of the environment.
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    const std::string saved = runtime ? runtime : "";
    for (const std::string& run : {runA, runB}) {
        setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        // Destroyed at the end of each turn, which makes it the last close in the run that the
        // variable names at that moment; the variable must be set before Create.
        CChatLinkEnd last;
        EXPECT_TRUE(last.Create());
    }
    // A variable that was not set is unset again, not left behind as an empty one.
    runtime ? setenv("XDG_RUNTIME_DIR", saved.c_str(), 1) : unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(std::vector<std::string>{}, ScopedObjects());
}

TEST_F(ChatLinkPeers, AnOpenerFindsNothingUntilTheCreatorMadeTheObjects)
{
    CLinkPeerClient& live = StartPeer(false);
    ASSERT_TRUE(live.Command("open"));
    ASSERT_TRUE(live.WaitFor("open "));
    EXPECT_TRUE(live.Has("open fail"));
    // A failed open must not leave objects of its own behind, or a later opener could take them
    // for a creator's.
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
    // SHOW has to be received before QUIT is written; the count of two below then shows that it
    // arrived once and was not repeated with the later signal.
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
    // Both rectangles are 800 wide, and the right edge becomes x. The first MOVE has the same
    // placement as the SHOW before it, so records that look alike must not be merged either.
    for (int right : {1100, 1200}) {
        stChatMsg move = MakeChatMsg(CHAT_CMD_MOVE);
        SetChatPlacement(&move, RECT{right - 800, 100, right, 700}, 1920, 1080);
        ASSERT_TRUE(main.Write(move));
    }
    CLinkPeerClient& live = StartPeer(false);
    // Opens the link without reading from it, so the three records stay queued until "listen"
    // starts the reader.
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

// A peer that scribbles on the mailbox it writes: counts that cannot be true (taken
// past written, rewound, a jump past the ring or by half the counts' range) and slots that hold no record (left
// mid-copy, cleared), between records it writes properly at its highest count so far.
// After each act the reader makes one pass, so its work is counted per act.
TEST_F(ChatLinkPeers, AScribblingPeerNeitherRepeatsNorMakesUpRecordsNorSpinsTheReader)
{
    // Both ends live in this process, so that the reader can be a thread whose processor time is
    // measured. The test itself plays the scribbling peer through a further mapping and event
    // handle.
    CChatLinkEnd main, live;
    ASSERT_TRUE(main.Create());
    ASSERT_TRUE(live.Open());
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, CHAT_MAP_WRITE_NAME);
    HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, CHAT_EVENT_TO_WEB_NAME);
    ASSERT_TRUE(mapping && event);
    char* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, CHAT_MAP_SIZE));
    ASSERT_NE(nullptr, view);
    uint32_t* written = reinterpret_cast<uint32_t*>(view + CHAT_WRITTEN_OFFSET);
    uint32_t* taken = reinterpret_cast<uint32_t*>(view + CHAT_TAKEN_OFFSET);

    // Guards the counters, flags and texts shared between the reader thread and the test.
    std::mutex lock;
    std::condition_variable changed;
    int passes = 0;
    bool ended = false, quit = false;
    std::vector<std::string> received;
    double readerCpuMs = 0;
    std::thread reader([&] {
        for (bool running = true; running;) {
            // The time limit ends the thread if a signal is lost, so the join at the end cannot
            // hang; quit then stays false and the test fails.
            if (live.Wait(20000) != WAIT_OBJECT_0)
                break;
            stChatMsg msg;
            while (running && live.Read(&msg)) {
                std::lock_guard<std::mutex> guard(lock);
                received.push_back(std::to_string(msg.nCommand) + " " + GetChatText(msg));
                running = msg.nCommand != CHAT_CMD_QUIT;
                quit = !running;
            }
            std::lock_guard<std::mutex> guard(lock);
            ++passes;
            changed.notify_all();
        }
        // RUSAGE_THREAD gives the time of the calling thread, so it has to be asked for here,
        // before the thread ends.
        rusage usage;
        getrusage(RUSAGE_THREAD, &usage);
        std::lock_guard<std::mutex> guard(lock);
        readerCpuMs = usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
                      usage.ru_stime.tv_usec / 1e3;
        ended = true;
        changed.notify_all();
    });

    uint32_t highest = 0;   // the peer's highest count written: its records go there
    int reals = 0, acts = 0;
    // Signals the reader and waits until it has emptied the mailbox once more. Waiting after every
    // signal keeps two signals from merging into one pass. It also returns true when the reader
    // has ended, so an early end shows up in the checks after the join.
    auto pass = [&] {
        SetEvent(event);
        std::unique_lock<std::mutex> guard(lock);
        ++acts;
        return changed.wait_for(guard, std::chrono::seconds(20), [&] { return passes >= acts || ended; });
    };
    // Puts the count back to the highest value before writing, so a record gets a fresh number
    // even after a scribble rewound the count, and then remembers the count that the write left.
    auto writeReal = [&](int command, const std::string& text) {
        __atomic_store_n(written, highest, __ATOMIC_RELEASE);
        stChatMsg msg = MakeChatMsg(command);
        SetChatText(&msg, text);
        WriteChatMsg(view, msg);
        highest = __atomic_load_n(written, __ATOMIC_ACQUIRE);
    };
    // Either gives every slot a plausible record with an odd sequence, or clears it to zeros. The
    // text "fake" would turn up among the received texts if the reader accepted such a slot.
    auto fakeEverySlot = [&](bool copying) {
        stChatMsg fake = MakeChatMsg(CHAT_CMD_SHOW);
        SetChatText(&fake, "fake");
        for (uint32_t slot = 0; slot < CHAT_MAILBOX_SLOTS; ++slot) {
            char* at = view + slot * CHAT_SLOT_BYTES;
            uint32_t* sequence = reinterpret_cast<uint32_t*>(at + CHAT_SEQUENCE_OFFSET);
            if (copying) {
                memcpy(at, &fake, sizeof(fake));
                *sequence |= 1;   // odd: a copy under way
            } else {
                memset(at, 0, CHAT_SLOT_BYTES);
            }
        }
    };
    // Scribbles that move the count forward raise highest as well, so later records follow the
    // jump; the rewinds leave it alone. Half the range, 0x80000000, is the same distance in both
    // directions of a 32-bit count, and the repeated additions also take the count through its
    // wrap.
    const struct {
        const char* why;
        std::function<void()> act;
    } scribbles[] = {
        {"taken past written", [&] { *taken = *written + 1; }},
        {"taken far past written", [&] { *taken = *written + 1000; }},
        {"taken rewound", [&] { *taken = 0; }},
        {"written rewound", [&] { *written -= 3; }},
        {"written jumped past the ring with no records there", [&] { *written = highest += 1000; }},
        {"written half the counts' range ahead: ahead and behind at once", [&] { *written = highest += 0x80000000u; }},
        {"every slot mid-copy", [&] { fakeEverySlot(true), *written = highest += 5; }},
        {"every slot cleared", [&] { fakeEverySlot(false), *written = highest += 5; }},
    };
    *taken = 7;
    ASSERT_TRUE(pass()) << "a reader placed where the count taken passes the count written";
    // Twenty rounds of eight scribbles write 160 records. With the first pass, two for each
    // scribble and the one for QUIT that makes 322 passes, and so a limit of 322 ms of processor
    // time.
    for (int round = 0; round < 20; ++round) {
        for (const auto& scribble : scribbles) {
            writeReal(CHAT_CMD_MOVE, "real " + std::to_string(reals++));
            // The record must be taken before the scribble, which may overwrite its slot or move
            // the count away from it.
            ASSERT_TRUE(pass()) << scribble.why;
            scribble.act();
            ASSERT_TRUE(pass()) << scribble.why;
        }
    }
    // QUIT is signalled directly instead of through pass, because the wait that follows is for the
    // thread's end and not for one more pass.
    writeReal(CHAT_CMD_QUIT, "");
    SetEvent(event);
    {
        std::unique_lock<std::mutex> guard(lock);
        EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return ended; }));
    }
    // After the join the reader's results can be read without the lock.
    reader.join();

    EXPECT_TRUE(quit) << "QUIT ends the reader";
    std::vector<std::string> expected;
    for (int i = 0; i < reals; ++i)
        expected.push_back(std::to_string(CHAT_CMD_MOVE) + " real " + std::to_string(i));
    // QUIT carries an empty text, so its entry is the command number followed by a space.
    expected.push_back(std::to_string(CHAT_CMD_QUIT) + " ");
    EXPECT_EQ(expected, received) << "each record once, in order, and nothing else";
    // A pass costs microseconds; a reader that waits out slots left mid-copy spins for
    // tens of milliseconds on each.
    EXPECT_LT(readerCpuMs, 1.0 * passes) << passes << " passes";
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(event);
}

// A peer that writes the incoming event's shared words itself (it may open the object
// by its name like any process of the user): its kind and its state, also while it
// alone holds the object, before the creator of a new run makes it again. One such
// write neither spins a waiter nor makes every wait return; a set after it still wakes.
TEST_F(ChatLinkPeers, APeerThatScribblesOnTheEventNeitherSpinsNorFloodsTheWaiter)
{
    struct {
        const char* why;
        uint32_t manual, state;
        bool beforeCreate;   // written while only the peer held the object
    } cases[] = {
        {"state 2: a word no futex wait sleeps on", 0, 2, false},
        {"made manual and set: a wait never takes the signal", 1, 1, false},
        {"made manual, state 2", 1, 2, false},
        {"made manual before the creator came back, then set", 1, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CChatLinkEnd main;
        ASSERT_TRUE(main.Create());
        // A second handle on the event main waits for. It keeps the object alive when main closes,
        // and later sends the real signal.
        HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, CHAT_EVENT_FROM_WEB_NAME);
        ASSERT_NE(nullptr, event);
        std::string incoming;
        // The event's file is looked up by a part of its name, so the test need not know how the
        // rest of the name is put together.
        for (const std::string& name : ScopedObjects())
            if (name.find("EVENT_FROM_WEB") != std::string::npos)
                incoming = "/dev/shm/" + name;
        ASSERT_FALSE(incoming.empty());
        int fd = open(incoming.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // Maps the event's first four words, 16 bytes, to change them behind the back of the event
        // functions. The kind is word 2 and the state word 3.
        uint32_t* words = static_cast<uint32_t*>(mmap(nullptr, 4 * sizeof(uint32_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        ASSERT_NE(MAP_FAILED, (void*)words);
        if (c.beforeCreate) {
            main.Close();   // the peer's handle keeps the object
            __atomic_store_n(&words[2], c.manual, __ATOMIC_RELEASE);   // magic, version, manual, state
            // Create has to make the event automatic again although the peer made it manual. The
            // state is written afterwards, because a creator starts with its events cleared.
            ASSERT_TRUE(main.Create());
            __atomic_store_n(&words[3], c.state, __ATOMIC_RELEASE);
        } else {
            __atomic_store_n(&words[2], c.manual, __ATOMIC_RELEASE);
            __atomic_store_n(&words[3], c.state, __ATOMIC_RELEASE);
        }
        // The result is ignored on purpose: a scribbled state may count as one signal. Taking it
        // here lets the next wait show whether the scribble keeps on signalling, as a manual event
        // would.
        main.Wait(0);   // may take the scribble for one set

        DWORD result = 0;
        double cpuMs = 0;
        // A new thread starts with no processor time used, so what it reports belongs to this one
        // wait. A waiter that spun would use close to 300 ms.
        std::thread waiter([&] {
            result = main.Wait(300);
            rusage usage;
            getrusage(RUSAGE_THREAD, &usage);
            cpuMs = usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
                    usage.ru_stime.tv_usec / 1e3;
        });
        waiter.join();
        EXPECT_EQ((DWORD)WAIT_TIMEOUT, result) << "nothing was set after the scribble";
        EXPECT_LT(cpuMs, 50.0) << "a wait of 300 ms spins";

        SetEvent(event);
        EXPECT_EQ((DWORD)WAIT_OBJECT_0, main.Wait(20000)) << "a set after the scribble wakes the waiter";
        // Without this handle main's close at the end of the turn is the last one, and the next
        // case gets a new object.
        CloseHandle(event);
        munmap(words, 4 * sizeof(uint32_t));
        close(fd);
    }
}

TEST_F(ChatLinkPeers, TextsArriveWholeOrCutAtTheField)
{
    CChatLinkEnd main;
    ASSERT_TRUE(main.Create());
    CLinkPeerClient& live = StartPeer(false);
    ASSERT_TRUE(live.Command("open"));
    ASSERT_TRUE(live.WaitFor("open ok"));
    // One letter more than 10239 arrives cut to 10239, leaving room for the NUL. The "json" rows
    // send their text as it stands, including an empty one.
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
        // Both "text " and "json " are five characters long, so index 5 is the command digit: '7'
        // gives 7.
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
        // The flag is taken before the read, so one more read follows after the writer has
        // finished. Even if all 10000 records were written before the loop began, there is still
        // one to find.
        sent = live.Has("wrote ");
        stChatMsg msg;
        if (!main.Read(&msg) || msg.nCommand != CHAT_CMD_ADD_LIB_LIVE)
            continue;
        std::string text = GetChatText(msg);
        ++reads;
        // The two patterns differ at every position, so a text put together from two records
        // equals neither. Overwritten records are simply missed, which is why the number of reads
        // is not compared with 10000.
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
        // Waits for both writes, so that records and signals are really pending when the creator
        // is killed.
        ASSERT_TRUE(live.WaitFor("wrote ", 2));
        // The creator is killed with the record and its signal pending; the opener holds on.
        creator.Kill();
        // Two mailboxes and two events. The kill gives the creator no chance to close, and the
        // opener still holds them.
        EXPECT_EQ(4u, ScopedObjects().size());

        // A new creator while the old opener still holds the objects: both mailboxes
        // and events start empty.
        CChatLinkEnd main;
        ASSERT_TRUE(main.Create());
        // The signal left for the killed creator must be gone, and so must the record, or the new
        // run would act on the old one's messages.
        EXPECT_EQ((DWORD)WAIT_TIMEOUT, main.Wait(0));
        stChatMsg msg;
        EXPECT_FALSE(main.Read(&msg));
        // Leaves main as the last holder. Its close at the end of the block must remove the
        // objects although two killed peers never closed theirs.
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
