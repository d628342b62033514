// Media files, network streams and play lists played by the engine: clips made by
// ffmpeg for each run, a stream served over HTTP on loopback, and bad input.
#include "EngineOutputSupport.h"
#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <fstream>
#include <functional>

namespace {

// Plays clips, a loopback stream and play lists through one engine shared by all tests, and checks
// its answers, its timing and the composed picture. MediaEnvironment makes the clips first and
// starts the engine only when all of them exist; its failure text reaches each test through the
// fixture's SetUp. A test describes its entries in a record built by Record, adds a source from it
// and waits for states, since playback runs on while the test does. The clips differ in length and
// colour, which is how a test tells the entry that is playing. Sources are removed at a test's end
// because the engine carries on into the next.
struct stMediaEngine {
    CDllLoader loader;
    IObsCore* core = nullptr;
    std::string folder;
    std::string failure;
};

stMediaEngine* g_pEngine = nullptr;

class MediaEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Made ahead of the display check so that TearDown has a struct to read when nothing was
        // started.
        g_pEngine = new stMediaEngine;
        if (!HasDisplay()) return;
        g_pEngine->folder = MakeDataFolder();
        setenv("KAVRO_APPDATA", g_pEngine->folder.c_str(), 1);
        std::string f = g_pEngine->folder;
        // The first clip that cannot be made ends the chain, and the engine is then not started.
        // The lengths matter to the tests: blue lasts one second and red three, so a list's
        // current entry is known from its length, and the long clip leaves room for a seek.
        if (!MakeClip(f + "/test.mp4", "testsrc=size=320x240:rate=25", 3) ||
            !MakeClip(f + "/red.mp4", "color=c=red:size=320x240:rate=25", 3) ||
            !MakeClip(f + "/blue.mp4", "color=c=blue:size=320x240:rate=25", 1) ||
            !MakeClip(f + "/long.mp4", "testsrc=size=320x240:rate=25", 30)) {
            g_pEngine->failure = "ffmpeg could not make the clips";
            return;
        }
        // Comes after the clips and the variable, so both are in place when the engine starts; a
        // failure text goes to the same string the clips use.
        g_pEngine->core = StartEngineForRoom(g_pEngine->loader, L"30001", &g_pEngine->failure);
    }
    void TearDown() override
    {
        // The pointer is null when there was no display, when a clip was not made or when the
        // engine did not start.
        if (g_pEngine->core) g_pEngine->core->Release();
        g_pEngine->core = nullptr;
    }
};

// Registered during static initialisation; GoogleTest owns the object from then on and runs its
// SetUp before the first test.
const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new MediaEnvironment);

class EngineMedia : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
        // Checked before the next line so that a missing engine is reported together with its
        // reason; the next line also fails a started engine that left a failure text.
        ASSERT_NE(g_pEngine->core, nullptr) << g_pEngine->failure;
        ASSERT_TRUE(g_pEngine->failure.empty()) << g_pEngine->failure;
        core = g_pEngine->core;
        folder = g_pEngine->folder;
    }
    void UseScene(const wchar_t* scene)
    {
        ASSERT_GE(core->AddScene(scene), 0);
        ASSERT_EQ(core->SelectScene(scene), 1);
    }
    // Builds a record with full volume and no local monitoring; tests that need other values
    // change them afterwards. The type decides the kind of source: here 53 gives a video file, 56
    // a stream, and 60 and 62 play lists.
    static stVideoListInfo Record(const std::vector<std::wstring>& entries, int type, bool replay = true)
    {
        stVideoListInfo info;
        // The length passed is in characters and leaves out the terminator.
        for (const std::wstring& e : entries) info.AddItem(e.c_str(), (int)e.size());
        info.nSourceType = type;
        info.nVolume = 100;
        info.bReplay = replay;
        info.bNoLocalMonitor = true;
        return info;
    }
    // Waits for the state; the bound only keeps a failure from hanging.
    bool WaitForState(const std::wstring& name, int state, int boundMs = kEngineWaitMs)
    {
        return WaitUntil([&] { return core->GetMediaState(name.c_str()) == state; }, boundMs);
    }
    std::wstring File(const char* name) const { return Widen(folder + "/" + name); }

    IObsCore* core = nullptr;
    std::string folder;
};

TEST_F(EngineMedia, AVideoFilePlaysPausesSeeksAndRestarts)
{
    // A clip long enough that no step here outlasts it, however slowly the test runs;
    // the times read are checked against the time that passed.
    UseScene(L"媒体一");
    // Made without replay, so that the clip can reach its end state further down.
    stVideoListInfo info = Record({File("long.mp4")}, 53, false);
    std::wstring name = core->AddMediaSource(nullptr, &info);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(core->GetSourceType(name.c_str()), OBS_KIND_VIDEO_FILE);
    // The states this test meets are 3 while playing, 4 when paused and 6 once the clip has ended.
    ASSERT_TRUE(WaitForState(name, 3)) << "state " << core->GetMediaState(name.c_str());
    // The length is known once the file is open.
    ASSERT_TRUE(WaitUntil([&] { return core->GetMediaLength(name.c_str()) == 30; }));

    EXPECT_EQ(core->PauseMedia(name.c_str()), 1);
    EXPECT_TRUE(WaitForState(name, 4));
    int pausedAt = core->GetMediaTime(name.c_str());
    EXPECT_EQ(core->PlayMedia(name.c_str()), 1);
    EXPECT_TRUE(WaitForState(name, 3));
    // Times are whole seconds, so the value may equal the paused one when little has played since;
    // it must not fall back.
    EXPECT_GE(core->GetMediaTime(name.c_str()), pausedAt);
    int beforeSeek = core->GetMediaTime(name.c_str());
    ASSERT_LT(beforeSeek, 15) << "the clip passed its middle before the seek: the seek would show nothing";
    // The position is a fraction of the length: 0.7 of 30 seconds is 21, the time waited for
    // below.
    EXPECT_EQ(core->SeekMedia(name.c_str(), 0.7f), 1);
    EXPECT_TRUE(WaitUntil([&] { return core->GetMediaTime(name.c_str()) >= 21; }))
        << "time " << core->GetMediaTime(name.c_str());

    // Without a loop the clip ends, and a restart plays it from its start again.
    EXPECT_TRUE(WaitForState(name, 6)) << "state " << core->GetMediaState(name.c_str());
    // Taken before the restart, so the span measured below covers everything the clip can have
    // played since.
    auto restarted = std::chrono::steady_clock::now();
    EXPECT_EQ(core->RestartMedia(name.c_str()), 1);
    EXPECT_TRUE(WaitForState(name, 3));
    int played = (int)std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - restarted).count();
    // The cast drops the fraction of a second and the clip plays on between the two readings, so
    // one second is allowed on top. A clip still standing at its end would read about 30 and fail.
    EXPECT_LE(core->GetMediaTime(name.c_str()), played + 1);
    EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

TEST_F(EngineMedia, ASolidClipShowsItsColourInThePicture)
{
    UseScene(L"媒体二");
    stVideoListInfo info = Record({File("red.mp4")}, 53);
    std::wstring name = core->AddMediaSource(nullptr, &info);
    ASSERT_FALSE(name.empty());
    // The clip keeps its 320x240, so it covers x 100 to 419 and y 100 to 339. The point read at
    // 260, 220 is its centre, and 40, 40 lies outside.
    ASSERT_EQ(core->SetSourcePosition(name.c_str(), 100, 100), 1);
    bool red = WaitUntil([&] {
        int rowBytes = 0, height = 0;
        std::vector<uint8_t> picture = GrabPicture(core, &rowBytes, &height);
        if (picture.empty()) return false;
        stPixel inside = PixelAt(picture, rowBytes, 260, 220), outside = PixelAt(picture, rowBytes, 40, 40);
        // Encoding and colour conversion shift the values a little, so red is judged by limits and
        // not by 255, 0, 0.
        return inside.r > 200 && inside.g < 50 && inside.b < 50 && outside.r < 30;
    });
    EXPECT_TRUE(red);
    EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

TEST_F(EngineMedia, TheRecordComesBackAsItWasGivenAndUpdatesKeepTheSource)
{
    UseScene(L"媒体三");
    stVideoListInfo info = Record({File("test.mp4")}, 53);
    // Differs from the 100 that Record sets, so reading 30 back shows that the record's own volume
    // was kept.
    info.nVolume = 30;
    info.SetExtInfo(L"base text", -1);
    std::wstring name = core->AddMediaSource(L"我的视频", &info);
    ASSERT_EQ(name, L"我的视频");

    stVideoListInfo read;
    ASSERT_EQ(core->GetMediaSource(name.c_str(), &read), 1);
    EXPECT_EQ(read.nCount, 1);
    EXPECT_EQ(std::wstring(read.GetItem(0)), File("test.mp4"));
    EXPECT_EQ(read.nVolume, 30);
    EXPECT_EQ(read.nSourceType, 53);
    EXPECT_TRUE(read.bReplay);
    EXPECT_TRUE(read.bNoLocalMonitor);
    EXPECT_EQ(std::wstring(read.szExtInfo), L"base text");
    EXPECT_EQ(core->GetMediaList(name.c_str(), &read), -1);   // a single file is no list

    // An update without a source type (the stream dialog's) keeps the source's.
    stVideoListInfo change = Record({File("red.mp4")}, 0, false);
    change.nVolume = 70;
    EXPECT_EQ(core->UpdateMediaSource(name.c_str(), &change), 1);
    ASSERT_EQ(core->GetMediaSource(name.c_str(), &read), 1);
    EXPECT_EQ(std::wstring(read.GetItem(0)), File("red.mp4"));
    EXPECT_EQ(read.nVolume, 70);
    // The update carried type 0, yet the source still reports the 53 it was made with; file,
    // volume and replay did change.
    EXPECT_EQ(read.nSourceType, 53);
    EXPECT_FALSE(read.bReplay);
    EXPECT_TRUE(WaitForState(name, 3));

    // The answer follows the entry a source holds now: the file given up by the update no longer
    // counts, and after the removal neither does the new one.
    EXPECT_EQ(core->HasMediaStream(File("red.mp4").c_str()), 1);
    EXPECT_EQ(core->HasMediaStream(File("test.mp4").c_str()), 0);
    EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
    EXPECT_EQ(core->HasMediaStream(File("red.mp4").c_str()), 0);
}

TEST_F(EngineMedia, AStreamOverHttpPlays)
{
    UseScene(L"媒体四");
    httplib::Server server;
    ASSERT_TRUE(server.set_mount_point("/", folder));
    // Binding comes before the thread starts, because the port the system picks is needed for the
    // address below.
    int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    // The call blocks until the server is stopped, so it needs a thread of its own.
    std::thread serving([&] { server.listen_after_bind(); });

    std::wstring url = L"http://127.0.0.1:" + std::to_wstring(port) + L"/test.mp4";
    stVideoListInfo info = Record({url}, 56);
    std::wstring name = core->AddMediaSource(nullptr, &info);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(core->GetSourceType(name.c_str()), OBS_KIND_MEDIA);
    EXPECT_EQ(core->HasMediaStream(url.c_str()), 1);
    EXPECT_TRUE(WaitForState(name, 3)) << "state " << core->GetMediaState(name.c_str());
    // Three seconds is the length of test.mp4, so the clip's own data has come through the server.
    EXPECT_TRUE(WaitUntil([&] { return core->GetMediaLength(name.c_str()) == 3; }));
    EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
    // Ends the blocking call in the thread, which lets the join return. The join must come before
    // the thread object goes out of scope, as destroying a joinable std::thread ends the program.
    server.stop();
    serving.join();
}

namespace {

// Accepts loopback connections and never answers them; counts them.
class CSilentStreamServer {
public:
    // Listens on a port the system picks and starts the accepting thread only once that has
    // worked. After a failed step the port stays 0, which the test checks, and the destructor
    // still closes whatever socket was opened.
    CSilentStreamServer()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The port in the address is 0, so bind chooses a free one and getsockname then reads it
        // back. The steps depend on each other, and the first failure stops the chain.
        if (m_fd < 0 || bind(m_fd, (sockaddr*)&address, size) != 0 || listen(m_fd, 64) != 0 ||
            getsockname(m_fd, (sockaddr*)&address, &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd wait = {m_fd, POLLIN, 0};
                // Waiting at most 50 ms at a time lets the thread notice m_stop; a plain accept
                // would block for as long as nobody connects.
                if (poll(&wait, 1, 50) <= 0) continue;
                int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) continue;
                std::lock_guard<std::mutex> lock(m_lock);
                // The connection is kept open and unread: closing it would tell the player that
                // the stream is over, while the test needs one that goes on waiting.
                m_accepted.push_back(fd);
            }
        });
    }
    ~CSilentStreamServer()
    {
        // The thread has to be gone before the descriptors are closed, since it polls m_fd and
        // adds to m_accepted. After the join the list can be read without the lock.
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        for (int fd : m_accepted) close(fd);
        if (m_fd >= 0) close(m_fd);
    }
    int Port() const { return m_port; }
    size_t Accepted()
    {
        // The test calls this while the accepting thread may be adding to the list.
        std::lock_guard<std::mutex> lock(m_lock);
        return m_accepted.size();
    }

private:
    int m_fd = -1, m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<int> m_accepted;
    std::thread m_thread;
};

// Reads the number of threads in this process from the kernel's status text, or gives -1 when the
// line is not found. From "Threads:", a tab and 23, the part after the eight characters is
// converted, and stoi skips the tab.
int ThreadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// Open connections to the port (this process's client ends, ESTABLISHED): a
// released player's connection is closed, however the server keeps its own end.
int ConnectionsTo(int port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // The first line holds the column titles.
    std::getline(table, line);
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // The remote column looks like 0100007F:1F90, with the port in its last four hex digits:
        // 1F90 is 8080. State 01 is ESTABLISHED. The length check keeps a short or empty line away
        // from substr.
        if (remote.size() > 5 && std::stoi(remote.substr(remote.size() - 4), nullptr, 16) == port && state == "01")
            ++count;
    }
    return count;
}

} // namespace

// Streams that never answer, made and released again and again (the library's
// picks in a flood): each release takes its player's threads and connection with it.
TEST_F(EngineMedia, AReleasedStreamThatNeverAnswersLeavesNothingRunning)
{
    UseScene(L"媒体六");
    CSilentStreamServer silent;
    ASSERT_GT(silent.Port(), 0);
    // Both schemes are aimed at the same silent port, and each takes its own thread baseline in
    // the loop.
    for (const wchar_t* scheme : {L"rtmp", L"http"}) {
    SCOPED_TRACE(scheme);
    std::wstring url = std::wstring(scheme) + L"://127.0.0.1:" + std::to_wstring(silent.Port()) + L"/live/stream";
    // Released once connected, or at once while still opening, as the next pick does.
    auto cycle = [&](bool waitForConnection) {
        stVideoListInfo info = Record({url}, 56, false);
        // Counted before the source is added, so a quick connection cannot slip in ahead of the
        // count and leave the wait without anything new.
        size_t before = silent.Accepted();
        std::wstring name = core->AddMediaSource(nullptr, &info);
        if (name.empty()) return false;
        bool connected = !waitForConnection || WaitUntil([&] { return silent.Accepted() > before; });
        // The removal stands first in the condition, so the source is released even when no
        // connection was seen.
        return core->RemoveSource(name.c_str(), nullptr) == 1 && connected;
    };
    ASSERT_TRUE(cycle(true));   // the engine's own lasting threads start with the first
    int threads = 0;
    // The baseline is taken only when two counts 300 ms apart agree and no connection is left;
    // otherwise threads of the first player that are still ending would raise it and hide later
    // ones.
    ASSERT_TRUE(WaitUntil([&] {
        threads = ThreadCount();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return threads == ThreadCount() && ConnectionsTo(silent.Port()) == 0;
    }));
    // Even rounds wait for the connection and odd ones remove the source at once, so each path
    // runs 20 times.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(cycle(i % 2 == 0)) << i;
    // Fewer threads than before are fine, as others may have ended meanwhile; more would mean that
    // a player stayed. The wait gives the release time to finish.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threads && ConnectionsTo(silent.Port()) == 0; }))
        << "threads " << ThreadCount() << " (were " << threads << "), connections left "
        << ConnectionsTo(silent.Port());
    }
}

TEST_F(EngineMedia, AProgramDrivenListMovesToItsNextEntryAndEnds)
{
    UseScene(L"媒体五");
    // A list of type 62 stops after each entry until PlayNextMedia is called: state 6 means that
    // an entry ended with more to come, 8 that the last one did.
    stVideoListInfo info = Record({File("blue.mp4"), File("red.mp4")}, 62, false);
    std::wstring name = core->AddMediaSource(L"点播库列表", &info);
    ASSERT_EQ(name, L"点播库列表");
    EXPECT_EQ(core->GetSourceType(name.c_str()), OBS_KIND_PLAYLIST);
    stVideoListInfo list;
    EXPECT_EQ(core->GetMediaList(name.c_str(), &list), 1);
    EXPECT_EQ(list.nCount, 2);

    ASSERT_TRUE(WaitForState(name, 6)) << "state " << core->GetMediaState(name.c_str());
    EXPECT_EQ(core->PlayNextMedia(name.c_str()), 1);
    EXPECT_TRUE(WaitForState(name, 3));
    EXPECT_TRUE(WaitUntil([&] { return core->GetMediaLength(name.c_str()) == 3; }));   // the red clip
    // The last entry ended without a loop: every entry played.
    EXPECT_TRUE(WaitForState(name, 8)) << "state " << core->GetMediaState(name.c_str());
    // The list has run out, so there is no entry to move to.
    EXPECT_EQ(core->PlayNextMedia(name.c_str()), -1);
    EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

TEST_F(EngineMedia, TheEngineListPlaysItselfThroughAndTakesNewEntries)
{
    UseScene(L"媒体六");
    stVideoListInfo info = Record({File("blue.mp4")}, 60, true);   // a looping list of one entry still moves on
    info.SetExtInfo(L"host/video/tvs-videos", -1);
    std::wstring name = core->AddMediaListSource(&info);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(core->GetSourceType(name.c_str()), OBS_KIND_PLAYLIST);
    // Added while the list is in use. The new entry goes to the end, and the text that comes with
    // it replaces the list's own, as the checks below show.
    EXPECT_EQ(core->AddMediaListItem(name.c_str(), File("red.mp4").c_str(), L"other/base"), 1);
    stVideoListInfo list;
    ASSERT_EQ(core->GetMediaList(name.c_str(), &list), 1);
    ASSERT_EQ(list.nCount, 2);
    EXPECT_EQ(std::wstring(list.GetItem(1)), File("red.mp4"));
    EXPECT_EQ(std::wstring(list.szExtInfo), L"other/base");
    // The one-second blue entry ends and the list goes on to the three-second red one.
    EXPECT_TRUE(WaitUntil([&] { return core->GetMediaLength(name.c_str()) == 3 && core->GetMediaState(name.c_str()) == 3; }));
    EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

// Where a colour shows in a picture: the rectangle around its pixels and how many
// there are (a solid rectangle has as many as its area).
struct stColourArea {
    // Empty until the first matching pixel is added.
    QRect bounds;
    int pixels = 0;
};

// Goes over the whole picture and takes a pixel as matching when each channel is within 40 of the
// colour. The rectangle alone can mislead: two stray pixels at 0, 0 and 319, 239 span 320x240 as
// well, but the count of 2 gives them away.
stColourArea ColourArea(const QImage& picture, QColor colour)
{
    stColourArea area;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            QColor c = picture.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) > 40 || std::abs(c.green() - colour.green()) > 40 ||
                std::abs(c.blue() - colour.blue()) > 40)
                continue;
            // Joining with an empty rectangle gives the other one, so the first match needs no
            // special case.
            area.bounds |= QRect(x, y, 1, 1);
            ++area.pixels;
        }
    return area;
}

// Used in failure texts; the clip at its first place reads as "0,0 320x240".
std::string Describe(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// A red clip between a blue canvas-wide picture (below) and a green picture on the
// bottom-right quarter (above): the picture-in-picture shows the clip small in the
// corner over the green one, and off gives back the placement it had.
TEST_F(EngineMedia, APictureInPictureShowsTheClipSmallInTheCornerAndGivesItsPlaceBack)
{
    UseScene(L"画中画");
    const int w = core->GetVideoWidth(), h = core->GetVideoHeight();
    const QColor red(255, 0, 0), blue(0, 0, 255), green(0, 255, 0);
    // The order of adding is the stacking order: blue lowest, then the clip, then green on top.
    std::wstring below = core->AddImageSource(WritePicture(folder, "pip-blue.png", w, h, blue).c_str(), 100, false, 0,
                                              0, 0, 0);
    stVideoListInfo info = Record({File("red.mp4")}, 53);
    std::wstring clip = core->AddMediaSource(nullptr, &info);
    std::wstring above = core->AddImageSource(WritePicture(folder, "pip-green.png", w / 2, h / 2, green).c_str(), 100,
                                              false, 0, 0, 0, 0);
    ASSERT_FALSE(below.empty() || clip.empty() || above.empty());
    ASSERT_EQ(core->SetSourcePosition(above.c_str(), w / 2, h / 2), 1);

    // Waits until the clip's red covers what `expected` says; `seen` tells what it covered.
    std::string seen;
    // Each look takes a new picture, measures its red and asks the given condition. The
    // description of the last look stays in seen, so a failed wait reports what was really there.
    auto redShows = [&](std::function<bool(const QImage&, const stColourArea&)> expected) {
        return WaitUntil([&] {
            QImage picture = CurrentPicture(core);
            if (picture.isNull()) return false;
            stColourArea area = ColourArea(picture, red);
            seen = "red at " + Describe(area.bounds) + ", " + std::to_string(area.pixels) + " pixels";
            return expected(picture, area);
        });
    };
    auto shows = [](const QImage& picture, int x, int y, QColor colour) {
        QColor c = picture.pixelColor(x, y);
        return std::abs(c.red() - colour.red()) <= 40 && std::abs(c.green() - colour.green()) <= 40 &&
               std::abs(c.blue() - colour.blue()) <= 40;
    };
    const QRect atOrigin(0, 0, 320, 240);   // where a new source is: its own size at the top left
    // The reference for later: switching the small picture off must bring the clip back to exactly
    // this rectangle.
    ASSERT_TRUE(redShows([&](const QImage&, const stColourArea& r) { return r.bounds == atOrigin; })) << seen;
    EXPECT_EQ(core->IsSmallVideo(clip.c_str()), 0);

    EXPECT_EQ(core->SetSmallVideo(clip.c_str(), true), 1);
    EXPECT_EQ(core->IsSmallVideo(clip.c_str()), 1);
    EXPECT_TRUE(redShows([&](const QImage& picture, const stColourArea& r) {
        const QRect& b = r.bounds;
        // QRect's right and bottom are the last pixel inside. On a 1280x720 canvas the right edge
        // must lie from 1216 to 1278 and the bottom from 684 to 718: near the corner, but with a
        // gap to the border.
        bool inCorner = b.right() >= w - w / 20 && b.right() < w - 1 && b.bottom() >= h - h / 20 && b.bottom() < h - 1;
        // As large as a quarter of the canvas' width and height allows.
        bool quarter = b.width() <= w / 4 + 1 && b.height() <= h / 4 + 1 &&
                       (b.width() >= w / 4 - 1 || b.height() >= h / 4 - 1);
        // The clip is 4:3. In a quarter of 1280x720, which is 320x180, the height is the limit and
        // the clip becomes 240x180, where 240 * 3 - 180 * 4 is 0; the 8 allows for rounding to
        // pixels.
        bool keepsShape = std::abs(b.width() * 3 - b.height() * 4) <= 8;
        // Were the green picture still above, it would hide the red. At 240x180 at least 41040 of
        // the 43200 pixels must be red.
        bool solid = r.pixels >= b.width() * b.height() * 95 / 100;
        // Blue at 40, 40 shows that the clip has left its first place, and green near the canvas'
        // middle that the upper picture is still there beside it.
        return inCorner && quarter && keepsShape && solid && shows(picture, 40, 40, blue) &&
               shows(picture, w / 2 + 40, h / 2 + 40, green);
    })) << seen;
    // The second request must not record the small placement as the one to return to; the switch
    // off below would then not reach the first place.
    EXPECT_EQ(core->SetSmallVideo(clip.c_str(), true), 1) << "asked again while small";

    EXPECT_EQ(core->SetSmallVideo(clip.c_str(), false), 1);
    EXPECT_EQ(core->IsSmallVideo(clip.c_str()), 0);
    EXPECT_TRUE(redShows([&](const QImage& picture, const stColourArea& r) {
        // Green near the bottom right corner shows that the clip no longer lies over it.
        return r.bounds == atOrigin && shows(picture, w - 40, h - 40, green);
    })) << seen;
    EXPECT_EQ(core->SetSmallVideo(clip.c_str(), false), 1) << "off when not small changes nothing";

    // Fitted to the screen while small (the preview menu's fit): off keeps the fit.
    ASSERT_EQ(core->SetSmallVideo(clip.c_str(), true), 1);
    ASSERT_EQ(core->FitSourceToScreen(clip.c_str()), 1);
    EXPECT_EQ(core->SetSmallVideo(clip.c_str(), false), 1);
    EXPECT_EQ(core->IsSmallVideo(clip.c_str()), 0);
    // The clip fills the height and is centred: at 1280x720 it is 720 * 4 / 3 = 960 wide and
    // starts at (1280 - 960) / 2 = 160.
    const QRect fitted((w - h * 4 / 3) / 2, 0, h * 4 / 3, h);
    EXPECT_TRUE(redShows([&](const QImage& picture, const stColourArea& r) {
        // Only the edges are compared, not the number of red pixels, because the green quarter may
        // cover part of the clip. The upper half still shows its right edge and the left half its
        // bottom.
        return std::abs(r.bounds.left() - fitted.left()) <= 1 && std::abs(r.bounds.right() - fitted.right()) <= 1 &&
               r.bounds.top() == 0 && r.bounds.bottom() == h - 1 && shows(picture, w - 20, h - 20, green);
    })) << seen;

    // Only video files and play lists become small; names fail as elsewhere.
    EXPECT_EQ(core->SetSmallVideo(below.c_str(), true), -1);
    // A known source that cannot become small answers 0; the unknown names below get -1.
    EXPECT_EQ(core->IsSmallVideo(below.c_str()), 0);
    std::wstring oversize(600, L'a');
    for (const wchar_t* n : {(const wchar_t*)nullptr, L"", L"no such source", oversize.c_str()}) {
        EXPECT_EQ(core->SetSmallVideo(n, true), -1);
        EXPECT_EQ(core->SetSmallVideo(n, false), -1);
        EXPECT_EQ(core->IsSmallVideo(n), -1);
    }
    for (const std::wstring& name : {below, clip, above}) EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

TEST_F(EngineMedia, BadEntriesAndNamesGiveFailureValues)
{
    UseScene(L"媒体七");
    std::string textFile = folder + "/notes.txt";
    std::ofstream(textFile) << "no media in here\n";
    // A folder with a clip's extension: the name alone must not make it pass as a file.
    std::filesystem::create_directory(folder + "/clips.mp4");
    struct stCase {
        const char* why;
        std::wstring entry;
    };
    // The file and concat entries point at clips that do exist, so they are refused for their form
    // and not for a missing file.
    const stCase cases[] = {
        {"missing file", File("missing.mp4")},
        {"text file", Widen(textFile)},
        {"folder", File("clips.mp4")},
        {"file scheme", L"file://" + File("test.mp4")},
        {"concat protocol", L"concat:" + File("test.mp4") + L"|" + File("red.mp4")},
        {"unknown scheme", L"gopher://127.0.0.1/x"},
        {"scheme without host", L"http://"},
    };
    for (const stCase& c : cases) {
        stVideoListInfo info = Record({c.entry}, 53);
        // A refused add gives an empty name, and the next check makes sure that the entry was not
        // registered either.
        EXPECT_EQ(std::wstring(core->AddMediaSource(nullptr, &info)), L"") << c.why;
        EXPECT_EQ(core->HasMediaStream(c.entry.c_str()), 0) << c.why;
    }
    // A record without a single entry.
    stVideoListInfo empty;
    EXPECT_EQ(std::wstring(core->AddMediaSource(nullptr, &empty)), L"");
    EXPECT_EQ(std::wstring(core->AddMediaSource(nullptr, nullptr)), L"");
    EXPECT_EQ(std::wstring(core->AddMediaListSource(nullptr)), L"");
    // None of the refused calls above left a source in the scene.
    EXPECT_EQ(core->GetSceneSourceCount(nullptr), 0);

    // A good source, then bad updates leave it as it was.
    stVideoListInfo good = Record({File("test.mp4")}, 53);
    std::wstring name = core->AddMediaSource(nullptr, &good);
    ASSERT_FALSE(name.empty());
    stVideoListInfo bad = Record({File("missing.mp4")}, 53);
    EXPECT_EQ(core->UpdateMediaSource(name.c_str(), &bad), -1);
    EXPECT_EQ(core->UpdateMediaSource(name.c_str(), nullptr), -1);
    // The record is valid, so the refusal comes from the source: a single file does not take the
    // calls meant for lists.
    EXPECT_EQ(core->UpdateMediaList(name.c_str(), &good), -1);
    EXPECT_EQ(core->AddMediaListItem(name.c_str(), File("red.mp4").c_str(), L""), -1);
    EXPECT_EQ(core->PlayNextMedia(name.c_str()), -1);
    // NaN compares false with every number, so a check that only asks whether the position is
    // below 0 or above 1 would let it through.
    EXPECT_EQ(core->SeekMedia(name.c_str(), std::nanf("")), -1);
    EXPECT_EQ(core->GetMediaSource(name.c_str(), nullptr), -1);
    stVideoListInfo read;
    ASSERT_EQ(core->GetMediaSource(name.c_str(), &read), 1);
    // The good file is still the entry after all the refused updates.
    EXPECT_EQ(std::wstring(read.GetItem(0)), File("test.mp4"));

    std::wstring oversize(600, L'a');
    for (const wchar_t* n : {(const wchar_t*)nullptr, L"", L"no such source", oversize.c_str()}) {
        EXPECT_EQ(core->GetMediaState(n), -1);
        EXPECT_EQ(core->GetMediaLength(n), -1);
        EXPECT_EQ(core->GetMediaTime(n), -1);
        EXPECT_EQ(core->PlayMedia(n), -1);
        EXPECT_EQ(core->PauseMedia(n), -1);
        EXPECT_EQ(core->SeekMedia(n, 0.5f), -1);
        EXPECT_EQ(core->RestartMedia(n), -1);
        EXPECT_EQ(core->PlayNextMedia(n), -1);
        EXPECT_EQ(core->GetMediaSource(n, &read), -1);
        EXPECT_EQ(core->GetMediaList(n, &read), -1);
        EXPECT_EQ(core->UpdateMediaSource(n, &good), -1);
        EXPECT_EQ(core->AddMediaListItem(n, File("red.mp4").c_str(), L""), -1);
        // This call asks whether an entry is in use and does not look up a source, so its answer
        // for unknown or missing text is 0 and not -1.
        EXPECT_EQ(core->HasMediaStream(n), 0);
    }
    // A media call on a source of another kind fails.
    std::wstring picture = core->AddImageSource(WritePicture(folder, "p.png", 8, 8, QColor(1, 2, 3)).c_str(), 100,
                                                false, 0, 0, 0, 0);
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(core->GetMediaState(picture.c_str()), -1);
    // The record is the one that made the good source, so only the kind of this source can be the
    // reason for the refusal.
    EXPECT_EQ(core->UpdateMediaSource(picture.c_str(), &good), -1);
    EXPECT_EQ(core->RemoveSource(picture.c_str(), nullptr), 1);
    EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

} // namespace
