// The splash window and its worker against the site simulator: the first run
// fetches and unpacks, the second fetches nothing and restores unpacked files, a
// renamed item replaces its files, hostile lists and version replies change nothing
// outside the data folder, and with the check off no request is made at all.
#include "StartupTestSupport.h"
#include "WndSplash.h"

#include <gtest/gtest.h>

using namespace startup_test;

namespace {

class SplashSiteSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folders.Ready());
        ASSERT_TRUE(OpenProgramSkin());
        if (!m_sim.Start()) GTEST_SKIP() << "the site simulator needs node";
        m_folders.PointSiteAt(std::stoi(m_sim.Base().substr(m_sim.Base().rfind(':') + 1)));
    }
    // One splash as the entry point runs it; its modal result.
    UINT RunSplash(bool checkUpdate)
    {
        auto* splash = new CWndSplash(L"WndSplash.xml", L"skin", nullptr, checkUpdate);
        if (!splash->CreateWnd(nullptr, L"星澜启动界面", 0x00040000, 0x00000100)) return 0;
        splash->CenterWindow();
        return splash->ShowModal();
    }
    std::vector<std::string> Requests(const std::string& prefix = "/") { return m_sim.RequestPaths(prefix); }
    std::string Pictures() const { return m_folders.Talvern() + "/download/pictures"; }
    Json::Value List(int id)
    {
        Json::Value list;
        Json::Reader reader;
        reader.parse(m_sim.Get("/app/Decoration/list/id/" + std::to_string(id)), list);
        return list;
    }
    bool ScriptList(int id, const Json::Value& list, int times = 1)
    {
        Json::Value script;
        script["path"] = "/app/Decoration/list/id/" + std::to_string(id);
        script["body"] = list;
        script["times"] = times;
        return m_sim.Script(script);
    }

    CTestFolders m_folders;
    CSiteSimulator m_sim;
};

size_t Count(const std::vector<std::string>& paths, const std::string& part)
{
    size_t n = 0;
    for (const std::string& p : paths) n += p.find(part) != std::string::npos;
    return n;
}

} // namespace

TEST_F(SplashSiteSim, FirstRunFetchesAndUnpacksSecondRunOnlyRestores)
{
    EXPECT_EQ(RunSplash(true), 2u);
    std::vector<std::string> first = Requests();
    EXPECT_EQ(Count(first, "/download/KavroPlusLogo.zip"), 1u);
    for (int id : {1, 2, 3, 4, 6, 7}) EXPECT_EQ(Count(first, "/app/Decoration/list/id/" + std::to_string(id)), 1u) << id;
    EXPECT_EQ(Count(first, "/app/Decoration/list/id/5"), 0u);
    EXPECT_EQ(Count(first, "/thumb.png"), 12u) << "every thumbnail of the six lists";
    EXPECT_EQ(Count(first, "/pack.zip"), 5u) << "packs of categories 2, 3 and 4 only";
    Json::Value bag = m_sim.Call("GET", "/requests?path=/app/version/GetUpdateBag/");
    ASSERT_EQ(bag["requests"].size(), 1u);
    EXPECT_EQ(bag["requests"][0]["method"].asString(), "POST");
    EXPECT_EQ(bag["requests"][0]["body"].asString(), "set=1");
    Json::Value files = m_sim.Call("GET", "/requests?path=/app/version/getNewFiles/");
    ASSERT_EQ(files["requests"].size(), 1u);
    EXPECT_EQ(files["requests"][0]["body"].asString(), "set=1&cversion=2.2.1.1");
    // The version checks come last, the updater's first.
    EXPECT_EQ(first[first.size() - 2], "/app/version/GetUpdateBag/");
    EXPECT_EQ(first.back(), "/app/version/getNewFiles/");

    EXPECT_TRUE(Exists(m_folders.Talvern() + "/download/KavroPlusLogo.zip"));
    EXPECT_EQ(ListFolder(m_folders.Talvern() + "/download/logo"), (std::vector<std::string>{"000.png", "001.png", "002.png"}));
    EXPECT_TRUE(Exists(Pictures() + "/logo/1_星澜直播.png"));
    EXPECT_FALSE(Exists(Pictures() + "/logo/1_星澜直播.zip")) << "logos are thumbnails only";
    EXPECT_TRUE(Exists(Pictures() + "/textback/11_蓝色横幅.zip"));
    EXPECT_EQ(ListFolder(Pictures() + "/textback/11_蓝色横幅"), (std::vector<std::string>{"body.png", "head.png", "rear.png"}));
    EXPECT_TRUE(Exists(Pictures() + "/animator/21_闪光文字/animation.json"));
    EXPECT_TRUE(Exists(Pictures() + "/station/31_星澜台标/003.png"));
    EXPECT_TRUE(Exists(Pictures() + "/backanimator/51_金色飘带.png"));
    EXPECT_FALSE(Exists(Pictures() + "/backanimator/51_金色飘带.zip")) << "their packs come later";

    // Second run: nothing to download, but unpacked folders are rebuilt.
    std::string head = Pictures() + "/textback/11_蓝色横幅/head.png";
    std::string original = ReadFile(head);
    ASSERT_FALSE(original.empty());
    std::remove(head.c_str());
    std::remove((m_folders.Talvern() + "/download/logo/001.png").c_str());
    ASSERT_TRUE(m_sim.Reset());
    EXPECT_EQ(RunSplash(true), 2u);
    std::vector<std::string> second = Requests();
    EXPECT_EQ(Count(second, "/download/"), 0u);
    EXPECT_EQ(Count(second, "/thumb.png"), 0u);
    EXPECT_EQ(Count(second, "/pack.zip"), 0u);
    EXPECT_EQ(Count(second, "/app/Decoration/list/id/"), 6u);
    EXPECT_EQ(ReadFile(head), original);
    EXPECT_TRUE(Exists(m_folders.Talvern() + "/download/logo/001.png"));
}

TEST_F(SplashSiteSim, ARenamedItemReplacesItsFiles)
{
    ASSERT_EQ(RunSplash(true), 2u);
    Json::Value list = List(2);
    ASSERT_EQ(list["data"]["list"][0]["title"].asString(), "蓝色横幅");
    list["data"]["list"][0]["title"] = "深蓝横幅";
    ASSERT_TRUE(ScriptList(2, list));
    ASSERT_EQ(RunSplash(true), 2u);
    EXPECT_TRUE(Exists(Pictures() + "/textback/11_深蓝横幅.png"));
    EXPECT_TRUE(Exists(Pictures() + "/textback/11_深蓝横幅.zip"));
    EXPECT_TRUE(Exists(Pictures() + "/textback/11_深蓝横幅/head.png"));
    EXPECT_FALSE(Exists(Pictures() + "/textback/11_蓝色横幅.png"));
    EXPECT_FALSE(Exists(Pictures() + "/textback/11_蓝色横幅.zip"));
    EXPECT_FALSE(Exists(Pictures() + "/textback/11_蓝色横幅"));
    EXPECT_TRUE(Exists(Pictures() + "/textback/12_红色横幅/head.png")) << "the other item stays";
}

TEST_F(SplashSiteSim, HostileNamesAndRepliesChangeNothingOutsideTheDataFolder)
{
    // Beside the data folder: what a climbing name would reach.
    std::string outside = m_folders.Root() + "/outside.txt";
    WriteFile(outside, "keep");
    Json::Value list = List(2);
    Json::Value item = list["data"]["list"][0];
    list["data"]["list"].clear();
    const char* ids[] = {"../../..", "11", "a/b", "..", "12"};
    const char* titles[] = {"x", "../../../outside", "t", "t", "c/../../d"};
    for (int i = 0; i < 5; ++i) {
        item["id"] = ids[i];
        item["title"] = titles[i];
        list["data"]["list"].append(item);
    }
    ASSERT_TRUE(ScriptList(2, list));
    // Version replies of garbage, and an updater reply that names a climbing version.
    Json::Value garbage;
    garbage["path"] = "/app/version/getNewFiles/";
    garbage["body"] = "\x01\x02 not json {{{";
    ASSERT_TRUE(m_sim.Script(garbage));
    Json::Value bag;
    bag["path"] = "/app/version/GetUpdateBag/";
    bag["body"] = "{\"status\":200,\"data\":[{\"vnum\":\"../../../../x\"}]}";
    ASSERT_TRUE(m_sim.Script(bag));

    EXPECT_EQ(RunSplash(true), 2u);
    EXPECT_EQ(ReadFile(outside), "keep");
    EXPECT_EQ(ListFolder(m_folders.Root()), (std::vector<std::string>{"appdata", "outside.txt", "run", "site.ini"}));
    EXPECT_EQ(ListFolder(m_folders.AppData()), (std::vector<std::string>{"TALVERN"}));
    EXPECT_EQ(ListFolder(Pictures() + "/textback"), std::vector<std::string>{}) << "no listed item makes a safe name";
}

TEST_F(SplashSiteSim, AFailedOrMissingListDeletesNothing)
{
    ASSERT_EQ(RunSplash(true), 2u);
    Json::Value broken;
    broken["path"] = "/app/Decoration/list/id/3";
    broken["status"] = 500;
    broken["body"] = "oops";
    ASSERT_TRUE(m_sim.Script(broken));
    Json::Value empty;
    empty["status"] = 200;
    empty["data"]["list"] = Json::Value(Json::arrayValue);
    ASSERT_TRUE(ScriptList(4, empty));
    ASSERT_EQ(RunSplash(true), 2u);
    EXPECT_TRUE(Exists(Pictures() + "/animator/21_闪光文字.png")) << "a failed list deletes nothing";
    EXPECT_TRUE(Exists(Pictures() + "/animator/21_闪光文字/animation.json"));
    EXPECT_EQ(ListFolder(Pictures() + "/station"), std::vector<std::string>{}) << "an empty list removes everything";
}

TEST_F(SplashSiteSim, WithTheCheckOffNoRequestIsMade)
{
    EXPECT_EQ(RunSplash(false), 2u);
    EXPECT_TRUE(Requests().empty());
    EXPECT_FALSE(Exists(m_folders.Talvern() + "/download"));
}

TEST_F(SplashSiteSim, WithoutASiteTheSplashStillGoesOn)
{
    m_folders.PointSiteAt(0);
    EXPECT_EQ(RunSplash(true), 2u);
    EXPECT_FALSE(Exists(m_folders.Talvern() + "/download/logo"));
}
