// KavroTVPlus going live under X with the real engine, the site simulator and an
// RTMP server (nginx) behind the simulator's push address: the program started and
// logged in, the start with its room title dialog, and what the site and nginx saw.
// Shared by the going-live tests and the benchmark of many lives.
#pragma once
#include "IObsCore.h"
#include "SiteSimulator.h"
#include "StartupTestSupport.h"
#include "TextHelpers.h"
#include "win32/Process.h"
#include "modules/obs/tests/EngineOutputSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QString>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace golive_test {

using startup_test::AnswerMsgBoxOf;
using startup_test::ClickAt;
using startup_test::FindWindowOf;
using startup_test::GrabWindow;
using startup_test::WaitFor;
using startup_test::WindowGeometry;

const int kBoundMs = 90000;   // only ends a failure: the program starts slowly on a loaded machine
const char* const kToken = "a0e69ff2e3a174ce956c19f6";
const char* const kKey = "room10001_f104916a";
const QColor kQuadrants[4] = {QColor(220, 30, 30), QColor(30, 200, 40), QColor(40, 60, 210), QColor(230, 220, 40)};

// From the skin (1120 x 814): the control panel's row at y 754..804; the start and
// stop options at its right end, "同步录制" under the mode tabs, the live clock,
// and the record view's start and stop buttons at the right end.
const startup_test::stPoint kStartOption = {1048, 779};
const startup_test::stPoint kReplayTab = {95, 766};
const startup_test::stPoint kRecordTab = {151, 766};
const startup_test::stPoint kRecordWhileLive = {40, 792};
const startup_test::stPoint kRecordButton = {1083, 779};
const startup_test::stPoint kRoomTitleOk = {282, 189};   // the room title dialog's OK
// The title bar's 弹幕 (the chat overlay): 60 wide, left of 房间, 直播库 and five
// small buttons from the right edge.
const startup_test::stPoint kBarrageButton = {790, 30};
const QRect kClock(666, 754, 80, 50);

inline bool IsNear(QRgb pixel, const QColor& colour)
{
    return std::abs(qRed(pixel) - colour.red()) < 40 && std::abs(qGreen(pixel) - colour.green()) < 40 &&
           std::abs(qBlue(pixel) - colour.blue()) < 40;
}

inline std::vector<std::string> FilesUnder(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> found;
    std::error_code error;
    for (auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        std::string path = entry.path().string();
        if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            found.push_back(path);
    }
    return found;
}

// The real program logged in as host1, with the engine's scene of four coloured
// quadrants, the site simulator and nginx behind its push address.
class CGoLiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!startup_test::UsePrivateDisplay()) GTEST_SKIP() << "needs Xvfb";
        std::string program = startup_test::DistDir() + "/KavroTVPlus";
        if (!startup_test::Exists(program) || !startup_test::Exists(startup_test::DistDir() + "/OBS.so"))
            GTEST_SKIP() << "this build has no program or engine";
        if (!startup_test::Exists("/usr/sbin/nginx")) GTEST_SKIP() << "needs nginx with its RTMP module";
        ASSERT_TRUE(m_folders.Ready());
        if (!m_sim.Start()) GTEST_SKIP() << "the site simulator needs node";
        ASSERT_TRUE(m_rtmp.Start());
        m_folders.PointSiteAt(std::stoi(m_sim.Base().substr(m_sim.Base().rfind(':') + 1)));
        std::string url = QString::fromStdWString(m_rtmp.Url()).toStdString();
        ASSERT_TRUE(m_sim.Call("POST", "/config", "{\"pushUrl\":\"" + url + "\"}").isObject());
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        PutQuadrantsIntoTheEngine();
        // The engine records under $HOME/Videos: the test folder's.
        m_env = {{"HOME", m_folders.Root()}, {"KAVRO_CHAT_PORT", std::to_string(m_sim.EventsPort())}};
        ASSERT_TRUE(m_child.Start(program, {"NoNeedUpdate"}, m_env, StartAs().ownGroup));
        Login();
    }
    // How a test has the program start: recording MP4 files (else the default FLV),
    // and in a process group of its own, as a shell starts a job in a terminal.
    struct stStartAs {
        bool mp4 = false;
        bool ownGroup = false;
    };
    virtual stStartAs StartAs() const { return {}; }
    void TearDown() override
    {
        if (m_child.Pid() > 0) m_child.Kill();
    }
    // The scene of four coloured quadrants, made before the program starts.
    void PutQuadrantsIntoTheEngine()
    {
        std::string path = m_folders.Root() + "/quadrants.png";
        QImage picture(1280, 720, QImage::Format_RGB32);
        for (int q = 0; q < 4; ++q)
            for (int y = (q / 2) * 360; y < (q / 2 + 1) * 360; ++y)
                for (int x = (q % 2) * 640; x < (q % 2 + 1) * 640; ++x) picture.setPixel(x, y, kQuadrants[q].rgb());
        ASSERT_TRUE(picture.save(QString::fromStdString(path)));
        CDllLoader loader;
        auto* engine = static_cast<IObsCore*>(
            loader.LoadAndCreate(QString::fromStdString(startup_test::DistDir() + "/OBS.so").toStdWString(), "CreateInstance"));
        ASSERT_NE(engine, nullptr);
        ASSERT_GT(engine->Init(nullptr, L"token", L"2.2.1.1", L"10001"), 0);
        engine->StartEngine();
        engine->AddScene(L"场景一");
        engine->SelectScene(L"场景一");
        ASSERT_FALSE(std::wstring(engine->AddImageSource(QString::fromStdString(path).toStdWString().c_str(), 100, false,
                                                         0, 0, 0, 0)).empty());
        if (StartAs().mp4) engine->SetRecordSettings(QString::fromStdString(m_folders.Root() + "/Videos").toStdWString().c_str(), 2);
        engine->SaveSettings();
        engine->Release();
    }
    void Login()
    {
        unsigned long login = FindWindowOf(m_child.Pid(), "星澜登录", kBoundMs);
        ASSERT_NE(login, 0u);
        ClickIn(login, startup_test::kAccountEdit);
        ASSERT_TRUE(startup_test::TypeAscii("host1"));
        ClickIn(login, startup_test::kPasswordEdit);
        ASSERT_TRUE(startup_test::TypeAscii("pass1"));
        ClickIn(login, startup_test::kLoginButton);
        ASSERT_TRUE(AnswerMsgBoxOf(m_child.Pid(), 1));   // no tutorial
        ASSERT_TRUE(AnswerMsgBoxOf(m_child.Pid(), 0));   // the broadcasting rules, OK
        ASSERT_TRUE(WaitFor([&] {
            m_main = FindWindowOf(m_child.Pid(), "星澜助手", 500);
            int x, y, w = 0, h;
            return m_main && WindowGeometry(m_main, x, y, w, h) && w == 1120;
        }, kBoundMs));
        ASSERT_TRUE(WaitFor([&] { return Log().find(L"Init  Frame Alert duration") != std::wstring::npos; }, kBoundMs));
    }
    void ClickIn(unsigned long window, startup_test::stPoint at)
    {
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(WindowGeometry(window, x, y, w, h));
        ClickAt(x + at.x, y + at.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // The start option, and the room title dialog closed (nothing published before).
    // Recording while live needs more than 5 GB free where the engine records; with
    // less the program asks first, and Cancel goes live without recording.
    void GoLive()
    {
        ClickIn(m_main, kStartOption);
        unsigned long title = 0;
        ASSERT_TRUE(WaitFor([&] {
            if (FindWindowOf(m_child.Pid(), "星澜提示框", 50)) {
                m_recordedWhileLive = false;
                AnswerMsgBoxOf(m_child.Pid(), 1);
            }
            return (title = FindWindowOf(m_child.Pid(), "星澜房间标题", 50)) != 0;
        }, kBoundMs)) << "the room title dialog opens";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(Count("/app/room/notify/act/startbroadcast/", true), m_starts) << "nothing published while it is open";
        ASSERT_TRUE(WaitFor([&] {
            if (!FindWindowOf(m_child.Pid(), "星澜房间标题", 100)) return true;
            ClickIn(title, kRoomTitleOk);
            return false;
        }, kBoundMs));
    }
    Json::Value Requests(const std::string& path, bool prefix = false)
    {
        return m_sim.Call("GET", std::string("/requests?") + (prefix ? "prefix=" : "path=") + path)["requests"];
    }
    int Count(const std::string& path, bool prefix = false) { return (int)Requests(path, prefix).size(); }
    std::vector<std::string> FlowCommands()
    {
        std::vector<std::string> commands;
        for (const Json::Value& r : Requests("/vesk/add-anchor-flow")) commands.push_back(r["form"]["command"].asString());
        return commands;
    }
    std::vector<std::string> RemoteLogLines()
    {
        std::vector<std::string> lines;
        for (const Json::Value& r : Requests("/app/room/liveveskaddlog"))
            lines.push_back(UrlDecode(r["form"]["logContent"].asString()));
        return lines;
    }
    bool HasRemoteLine(const std::string& text)
    {
        for (const std::string& line : RemoteLogLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    QImage Clock() { return GrabWindow(m_main).copy(kClock); }
    std::wstring Log() { return startup_test::LogText(m_folders.AppData()); }
    // A recording that grows over a second: the server takes the stream (a new
    // publication of the same key starts the file anew).
    bool Grows(const std::string& path)
    {
        return WaitFor([&] {
            long before = FileSize(path);
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            return before > 0 && FileSize(path) > before + 10000;
        }, kBoundMs);
    }

    startup_test::CTestFolders m_folders;
    CSiteSimulator m_sim;
    CRtmpServer m_rtmp;
    startup_test::CChild m_child;
    std::vector<std::pair<std::string, std::string>> m_env;
    unsigned long m_main = 0;
    int m_starts = 0;
    bool m_recordedWhileLive = true;
};

} // namespace golive_test
