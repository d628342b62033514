// The main window's decoration resources against the site simulator and the fake
// engine: the lists read at start, queued pack downloads and the notices that reach
// the windows found by their titles, progress, deletion and pack descriptions.
#include "FakeObsCore.h"
#include "FileHelpers.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "NoticeWnd.h"
#include "SiteSimulator.h"
#include "StartupTestSupport.h"
#include "TextHelpers.h"
#include "win32/Profile.h"
#include "win32/Window.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>

using namespace startup_test;

namespace {

// Used both for the start preparation in SetUp and for opening the window, so the two have to keep
// naming the same room.
const wchar_t* const kRoom = L"10001";

// The simulator belongs to the whole suite because starting it is costly in processes, while
// folders, engine and window are made anew for each test. A test opens the window itself, drives
// it through its public methods, then compares four places: the decoration maps, the files under
// the download folder, the simulator's request record and the calls the fake engine noted.
class MainWndDecorations : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pSim = new CSiteSimulator();
        if (!s_pSim->Start()) {
            // A failed start leaves a null pointer behind. SetUp reads that as the signal to skip,
            // and deleting null in TearDownTestSuite does nothing.
            delete s_pSim;
            s_pSim = nullptr;
        }
    }
    static void TearDownTestSuite() { delete s_pSim; }

    void SetUp() override
    {
        // GTEST_SKIP leaves SetUp here, but TearDown still runs, so EndMainWnd is then called with
        // m_pWnd still null.
        if (!s_pSim) GTEST_SKIP() << "the site simulator needs node";
        // The request record is shared through the simulator, so it has to be emptied before a
        // test counts requests.
        ASSERT_TRUE(s_pSim->Reset());
        ASSERT_TRUE(m_folders.Ready());
        m_folders.PointSiteAt(std::stoi(s_pSim->Base().substr(s_pSim->Base().rfind(':') + 1)));
        ASSERT_TRUE(OpenProgramSkin());
        startup_test::SkipStartQuestions(m_folders.Talvern(), kRoom);
    }
    void TearDown() override
    {
        // Runs after a failed ASSERT as well. The window has to end here, while m_engine and
        // m_folders, which it uses, are still alive as members of the fixture.
        main_wnd_test::EndMainWnd(m_pWnd);
    }
    bool Open()
    {
        // The factory hands out the address of the fixture's own engine, so the calls a test
        // counts later are the ones this window made. The fixture keeps ownership.
        return main_wnd_test::OpenHostWnd(m_pWnd, [this]() -> IObsCore* { return &m_engine; }, kRoom, 15000);
    }
    // A UTF-8 path that ends in a slash, so a file name or a key can be appended directly.
    std::string Folder(const char* category) const { return m_folders.Talvern() + "/download/" + category + "/"; }
    // The pack's path on the site without its host: Pack(6, 52) gives "/decoration/6/52/pack.zip".
    // The same string serves for fetching, for scripting a reply and for searching the request
    // record.
    static std::string Pack(int category, int id)
    {
        return "/decoration/" + std::to_string(category) + "/" + std::to_string(id) + "/pack.zip";
    }
    // The key names the map entry and the files on disk, while category and id only build the
    // address. They have to agree by hand, as in "52_火焰" with 6 and 52.
    stDecorationDownload Download(const char* key, int category, int id, int kind)
    {
        return {Utf8ToWide(key), s_pSim->Base() + Pack(category, id), kind, L""};
    }

    // A text animator as the engine holds it.
    struct stShownMarquee {
        stTextInfo text;
        stAnimInfo anim;
        std::wstring body, begin, front, back, end;
    };
    // Reads one source back from the engine. The engine writes text into buffers the caller
    // supplies, so they are lent for the call, copied into strings and then detached from the
    // returned record.
    stShownMarquee Shown(const std::wstring& name)
    {
        // One block cut into six slices of kObsTextChars: body, font, begin, front, back and end.
        // It starts zeroed, so a slice the engine does not write reads as an empty string, which
        // is how a pack without a back part is recognised.
        std::vector<wchar_t> buffers(6 * kObsTextChars, 0);
        stShownMarquee shown;
        shown.text.pText = &buffers[0];
        shown.text.pFontFace = &buffers[kObsTextChars];
        shown.anim.pBeginPictures = &buffers[2 * kObsTextChars];
        shown.anim.pFrontPictures = &buffers[3 * kObsTextChars];
        shown.anim.pBackPictures = &buffers[4 * kObsTextChars];
        shown.anim.pEndPictures = &buffers[5 * kObsTextChars];
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. The name in the message tells which source failed.
        EXPECT_EQ(1, m_engine.GetTextAnimatorSource(name.c_str(), &shown.text, &shown.anim)) << WideToUtf8(name);
        shown.body = shown.text.pText;
        shown.begin = shown.anim.pBeginPictures;
        shown.front = shown.anim.pFrontPictures;
        shown.back = shown.anim.pBackPictures;
        shown.end = shown.anim.pEndPictures;
        // The pointers lead into the local block, which is freed on return. Cleared, they cannot
        // be followed by a caller who should read the copied strings instead.
        shown.text.pText = shown.text.pFontFace = nullptr;
        shown.anim.pBeginPictures = shown.anim.pFrontPictures = shown.anim.pBackPictures = shown.anim.pEndPictures = nullptr;
        return shown;
    }
    // Reads the log anew at each call, so it can serve as the condition of a PumpUntil. It is a
    // substring search: the text may stand anywhere within a line.
    bool Logged(const wchar_t* line) { return LogText(m_folders.AppData()).find(line) != std::wstring::npos; }

    static CSiteSimulator* s_pSim;
    CTestFolders m_folders;
    CFakeObsCore m_engine;
    CLumTVWnd* m_pWnd = nullptr;
};
CSiteSimulator* MainWndDecorations::s_pSim = nullptr;

}  // namespace

// Puts some files on disk before the window opens, so that the start meets both current and absent
// resources, then compares the flags it recorded. Voice 41 lies under its title, 42 under its
// whole key and 43 not at all; of the packs, 51 has a zip without its unpacked folder and 52 has
// nothing.
TEST_F(MainWndDecorations, StartUpRecordsWhatIsCurrentAndFetchesEachListOnce)
{
    std::string voice = Folder("sound/voice");
    ASSERT_TRUE(WriteFile(voice + "掌声.wav", s_pSim->Get("/decoration/5/41/sound.wav")));
    ASSERT_TRUE(WriteFile(voice + "42_欢呼.wav", s_pSim->Get("/decoration/5/42/sound.wav")));
    std::string packs = Folder("pictures/backanimator");
    // Packs are looked up by the whole key, unlike voices, which go by the title. The bytes come
    // from the site itself, so the zip matches what the list describes.
    ASSERT_TRUE(WriteFile(packs + "51_金色飘带.zip", s_pSim->Get(Pack(6, 51))));
    ASSERT_TRUE(s_pSim->Reset());   // forget the test's own fetches
    ASSERT_TRUE(Open());

    // Comparing whole maps rather than single flags also catches an entry too few or too many.
    std::map<std::wstring, bool> needs;
    for (const auto& [key, item] : m_pWnd->GetVoiceMap()) needs[key] = item.bNeedDownload;
    std::map<std::wstring, bool> expected = {{L"41_掌声", false}, {L"42_欢呼", true}, {L"43_口哨", true}};
    EXPECT_EQ(expected, needs) << "the title's file counts, one named after the whole key does not";
    EXPECT_EQ(s_pSim->Base() + "/decoration/5/41/sound.wav", m_pWnd->GetVoiceMap()[L"41_掌声"].strUrl);

    DecorationMap& animations = m_pWnd->GetBackAnimatorMap();
    // The count is checked before the lookups, because operator[] on this map adds a key that is
    // not there, as the hotkey test uses on purpose.
    ASSERT_EQ(2u, animations.size());
    EXPECT_FALSE(animations[L"51_金色飘带"].bNeedDownload);
    EXPECT_TRUE(animations[L"52_火焰"].bNeedDownload);
    EXPECT_TRUE(Exists(packs + "51_金色飘带/animation.json")) << "a current zip whose folder went is unpacked again";
    EXPECT_EQ(2u, m_pWnd->GetTextScoreMap().size());

    // A second load into the map that is already filled. The request count for category 6 has to
    // stay at the one made during the start.
    m_pWnd->LoadPackList(GetDecorationListUrl(DECORATION_BACKANIMATOR), GetDecorationFolder(DECORATION_BACKANIMATOR),
                         animations);
    EXPECT_EQ(1u, s_pSim->RequestPaths("/app/Decoration/list/id/6").size()) << "a filled map is not fetched again";
    EXPECT_EQ(1u, s_pSim->RequestPaths("/app/Decoration/list/id/5").size());
    // A part of the path is enough for this search. The list requests go to "/app/Decoration/"
    // with a capital D and so do not count; a sound, a pack or a thumbnail would.
    EXPECT_TRUE(s_pSim->RequestPaths("/decoration/").empty()) << "nothing downloaded at start";
}

// One window goes through the kinds of decoration in turn, and the notice windows gather messages
// throughout. The steps therefore build on each other: the deletion needs the pack fetched first,
// and the shop has to be destroyed last because the earlier steps read its notices.
TEST_F(MainWndDecorations, DownloadsReachTheWindowsFoundByTitle)
{
    ASSERT_TRUE(Open());
    CNoticeWnd shop(kShopTitle), standby(kStandbyTitle), camera(kCameraTitle), sound(kSoundTitle);

    // A background animation: progress and its completion to the shop.
    m_pWnd->DownloadDecoration(Download("52_火焰", 6, 52, DECORATION_KIND_BACKANIMATOR));
    ASSERT_TRUE(PumpUntil([&] { return !shop.Of(WM_SHOP_PACK_READY).empty(); }));
    EXPECT_EQ(L"52_火焰", shop.Of(WM_SHOP_PACK_READY)[0].key);
    EXPECT_EQ(0, shop.Of(WM_SHOP_PACK_READY)[0].lParam);
    EXPECT_FALSE(m_pWnd->GetBackAnimatorMap()[L"52_火焰"].bNeedDownload);
    // A copy of what has arrived so far, so the checks below work on one fixed list.
    std::vector<CNoticeWnd::stNotice> progress = shop.Of(WM_RES_DOWNLOAD_PROGRESS);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(100, progress.back().lParam);
    // Neighbouring notices must differ, since a percentage is posted when it changes: 10, 10 would
    // fail here. Rising order is not checked.
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_NE(progress[i - 1].lParam, progress[i].lParam);
    EXPECT_EQ(L"52_火焰", progress.back().key);
    EXPECT_EQ(s_pSim->Get(Pack(6, 52)), ReadFile(Folder("pictures/backanimator") + "52_火焰.zip"));

    // Standby packs that need it are all queued; of the camera borders only the first.
    m_pWnd->RequestDecorationList(DECORATION_STANDBY, false);
    // Two notices stand for the two listed standby packs; waiting for the first alone would look
    // at the second pack's files too early.
    ASSERT_TRUE(PumpUntil([&] { return standby.Of(WM_STANDBY_READY).size() == 2; }));
    for (const char* key : {"71_稍后回来", "72_中场休息"}) {
        EXPECT_TRUE(Exists(Folder("pictures/standby") + key + "/standbypicture.jpg")) << key;
        EXPECT_FALSE(m_pWnd->GetStandbyMap()[Utf8ToWide(key)].bNeedDownload) << key;
    }
    m_pWnd->RequestDecorationList(DECORATION_CAMEBORDER, false);
    ASSERT_TRUE(PumpUntil([&] { return camera.Of(WM_CAMEBORDER_READY).size() == 1; }));
    ASSERT_EQ(1u, shop.Of(WM_SHOP_CAMEBORDER_READY).size());
    EXPECT_EQ(L"91_金色边框", shop.Of(WM_SHOP_CAMEBORDER_READY)[0].key);
    EXPECT_EQ(4, shop.Of(WM_SHOP_CAMEBORDER_READY)[0].lParam);
    // Pack 92 also needs its download, as the next check shows, yet no request for it was made:
    // the list request queues one camera border.
    EXPECT_TRUE(s_pSim->RequestPaths(Pack(10, 92)).empty());
    EXPECT_TRUE(m_pWnd->GetCameBorderMap()[L"92_简约边框"].bNeedDownload);

    // A failed download still tells both windows; the entry still needs its download.
    m_pWnd->RequestDecorationList(DECORATION_ATMOSPHERE, false);
    // Checked without pumping, so the list and both thumbnails have been fetched by the time the
    // call returns.
    EXPECT_TRUE(s_pSim->RequestPaths("/decoration/9/").size() == 2u) << "the two thumbnails, no pack";
    Json::Value missing;
    missing["path"] = Pack(9, 81);
    missing["status"] = 404;
    // The failing reply carries a body, so bytes do arrive. The checks below show that they are
    // left neither as a zip nor as an unpacked folder.
    missing["body"] = "<html>404</html>";
    ASSERT_TRUE(s_pSim->Script(missing));
    m_pWnd->DownloadDecoration(Download("81_烟花", 9, 81, DECORATION_KIND_ATMOSPHERE));
    ASSERT_TRUE(PumpUntil([&] { return !sound.Of(WM_ATMOSPHERE_READY).empty(); }));
    ASSERT_EQ(1u, shop.Of(WM_SHOP_ATMOSPHERE_READY).size());
    EXPECT_EQ(3, shop.Of(WM_SHOP_ATMOSPHERE_READY)[0].lParam);
    EXPECT_TRUE(m_pWnd->GetAtmosphereMap()[L"81_烟花"].bNeedDownload);
    EXPECT_FALSE(Exists(Folder("sound/atmosphere") + "81_烟花"));
    EXPECT_FALSE(Exists(Folder("sound/atmosphere") + "81_烟花.zip"));

    // Deletion takes folder and zip and tells the shop; the map keeps its entry.
    m_pWnd->DeleteBackAnimatorRes(L"52_火焰");
    // No pumping before these two checks: folder and zip are gone when the call returns. The
    // shop's notice is posted, so it needs the event loop.
    EXPECT_FALSE(Exists(Folder("pictures/backanimator") + "52_火焰"));
    EXPECT_FALSE(Exists(Folder("pictures/backanimator") + "52_火焰.zip"));
    ASSERT_TRUE(PumpUntil([&] { return !shop.Of(WM_SHOP_PACK_DELETED).empty(); }));
    EXPECT_EQ(L"52_火焰", shop.Of(WM_SHOP_PACK_DELETED)[0].key);
    EXPECT_FALSE(m_pWnd->GetBackAnimatorMap()[L"52_火焰"].bNeedDownload);

    // With no window to tell, the download still lands and nothing is posted.
    size_t before = shop.notices.size();
    DestroyWindow(shop.GetHWND());
    m_pWnd->DownloadDecoration(Download("61_足球比分", 7, 61, DECORATION_KIND_TEXTSCORE));
    // No notice can tell of the end this time, so the map's flag is the sign to wait for.
    ASSERT_TRUE(PumpUntil([&] { return !m_pWnd->GetTextScoreMap()[L"61_足球比分"].bNeedDownload; }));
    EXPECT_EQ(before, shop.notices.size());
    EXPECT_TRUE(Exists(Folder("pictures/textscore") + "61_足球比分/textscore.json"));
}

// Calls the progress callback directly with chosen totals, which a real transfer could not produce
// on demand. The second argument is the total and the third the bytes so far: 20 of 200 gives 10,
// 21 of 200 is 10.5 and stays at 10, an unknown total gives 0 twice, and 3 of 3 gives 100.
// Dropping repeats leaves 10, 0, 100.
TEST_F(MainWndDecorations, ProgressIsPostedOncePerPercent)
{
    ASSERT_TRUE(Open());
    // The callback gets its window and the key it reports from the task, so both are set by hand
    // here.
    stDownloadTask task;
    task.pOwner = m_pWnd;
    task.strName = L"51_金色飘带";
    CLumTVWnd::OnDecorationProgress(&task, 0, 0, 0, 0);   // no shop: nothing posted
    CNoticeWnd shop(kShopTitle);
    CLumTVWnd::OnDecorationProgress(&task, 200, 20, 0, 0);
    CLumTVWnd::OnDecorationProgress(&task, 200, 21, 0, 0);   // still 10 %
    CLumTVWnd::OnDecorationProgress(&task, 0, 0, 0, 0);      // total unknown: 0 %
    CLumTVWnd::OnDecorationProgress(&task, 0, 5, 0, 0);
    CLumTVWnd::OnDecorationProgress(&task, 3, 3, 0, 0);
    // Delivers what is already queued before the wait, so a wrongly posted fourth notice would
    // also be in the list and break the exact comparison.
    QCoreApplication::processEvents();
    ASSERT_TRUE(PumpUntil([&] { return shop.notices.size() >= 3; }));
    std::vector<LPARAM> percents;
    for (const auto& notice : shop.Of(WM_RES_DOWNLOAD_PROGRESS)) percents.push_back(notice.lParam);
    EXPECT_EQ((std::vector<LPARAM>{10, 0, 100}), percents);
    EXPECT_EQ(L"51_金色飘带", shop.notices[0].key);
}

// Packs 51 and 52 are described alike except for the back part, so one loop checks both and the
// expressions with id == 51 hold the differences.
TEST_F(MainWndDecorations, PackDescriptionsOfTheDownloadedPacks)
{
    ASSERT_TRUE(Open());
    CNoticeWnd shop(kShopTitle);
    m_pWnd->DownloadDecoration(Download("51_金色飘带", 6, 51, DECORATION_KIND_BACKANIMATOR));
    m_pWnd->DownloadDecoration(Download("52_火焰", 6, 52, DECORATION_KIND_BACKANIMATOR));
    // Both packs have to be unpacked before the loop, since LoadAnimationJson reads the
    // description from the pack's folder.
    ASSERT_TRUE(PumpUntil([&] { return shop.Of(WM_SHOP_PACK_READY).size() == 2; }));
    for (int id : {51, 52}) {
        // The folder ends in a slash, and the loaded picture paths are expected to be this string
        // with the part's name appended, as in folder + "begin".
        std::wstring folder = GetDecorationFolder(DECORATION_BACKANIMATOR) + (id == 51 ? L"51_金色飘带/" : L"52_火焰/");
        // The caller owns these buffers and lends them through the pointers below; they have to
        // outlive the use of anim and text, which hold no text of their own.
        wchar_t begin[kObsTextChars], front[kObsTextChars], back[kObsTextChars], end[kObsTextChars], font[kObsTextChars];
        stAnimInfo anim;
        anim.pBeginPictures = begin;
        anim.pFrontPictures = front;
        anim.pBackPictures = back;
        anim.pEndPictures = end;
        stTextInfo text;
        text.pFontFace = font;
        ASSERT_TRUE(m_pWnd->LoadAnimationJson(&text, &anim, folder)) << id;
        EXPECT_EQ(400, anim.nWidth);
        EXPECT_EQ(80, anim.nHeight);
        EXPECT_TRUE(anim.bLoaded && anim.bHasBegin && anim.bHasMiddle && anim.bHasFront && anim.bHasEnd);
        EXPECT_EQ(id == 51, anim.bHasBack) << "odd packs have a back part";
        EXPECT_EQ(1000, anim.nBeginDuration);
        EXPECT_EQ(8000, anim.nMiddleDuration);
        EXPECT_EQ(1000, anim.nEndDuration);
        EXPECT_EQ(40, anim.nFrontFrameDuration);
        // Pack 51 gives its back part 80 ms a frame; 52, which has none, reports 40, the same as
        // its front part.
        EXPECT_EQ(id == 51 ? 80 : 40, anim.nBackFrameDuration);
        EXPECT_EQ(folder + L"begin", std::wstring(begin));
        EXPECT_EQ(folder + L"front", std::wstring(front));
        EXPECT_EQ(folder + L"end", std::wstring(end));
        EXPECT_EQ(L"微软雅黑", std::wstring(font));
        EXPECT_EQ(28, text.nFontSize);
        EXPECT_EQ(60, anim.nTextX);
        EXPECT_EQ(20, anim.nTextY);
        EXPECT_EQ(280, text.nTextBoxWidth);
        EXPECT_EQ(40, text.nTextBoxHeight);
        EXPECT_TRUE(Exists(WideToUtf8(folder) + "front/000.png"));
    }
}

// The window going away mid download: the trickling transfer is left within its
// bound and no notice follows.
TEST_F(MainWndDecorations, ClosingMidTransferEndsItWithoutNotices)
{
    ASSERT_TRUE(Open());
    CNoticeWnd shop(kShopTitle);
    Json::Value slow;
    slow["path"] = Pack(6, 51);
    // 64 bytes every 100 ms is 640 bytes a second. Within the 5 seconds allowed below some 3200
    // bytes arrive, so the transfer is surely unfinished when the window closes.
    slow["trickleBytes"] = 64;
    slow["trickleEveryMs"] = 100;
    ASSERT_TRUE(s_pSim->Script(slow));
    m_pWnd->DownloadDecoration(Download("51_金色飘带", 6, 51, DECORATION_KIND_BACKANIMATOR));
    // The first progress notice proves that the transfer is running. Closing earlier could meet a
    // task that is still queued, which is another case.
    ASSERT_TRUE(PumpUntil([&] { return !shop.Of(WM_RES_DOWNLOAD_PROGRESS).empty(); }));
    auto before = std::chrono::steady_clock::now();
    DestroyWindow(m_pWnd->GetHWND());
    delete m_pWnd;
    // The window is already deleted, so TearDown must not get the old pointer and end it again.
    m_pWnd = nullptr;
    // The downloader waits 100 ms at most; the trickle of the 1.5 MB pack takes hours.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)) << "the close waited for the transfer";
    size_t seen = shop.notices.size();
    // The condition is expected to stay false: the call just pumps for half a second, giving a
    // late notice the chance to arrive. Its result is therefore ignored.
    PumpUntil([&] { return shop.notices.size() > seen; }, 500);
    EXPECT_EQ(seen, shop.notices.size());
    EXPECT_TRUE(shop.Of(WM_SHOP_PACK_READY).empty());
    EXPECT_FALSE(Exists(Folder("pictures/backanimator") + "51_金色飘带.zip"));
}

// The decorated marquee through the real downloader: a reply that is not the listed
// zip shows nothing and leaves the pack to be fetched; the next request fetches,
// checks and unpacks it and shows it on the scene current when it is ready, with
// the pack's description and the request's values. A request for a pack on disk
// goes past the queue and updates the same source; the stop ends in its removal.
TEST_F(MainWndDecorations, DecoratedMarqueeFromRequestToRemoval)
{
    ASSERT_TRUE(Open());
    DecorationMap& packs = m_pWnd->GetBackAnimatorMap();
    ASSERT_TRUE(packs[L"51_金色飘带"].bNeedDownload);
    // The pointers lead to the lambda's own locals, gone when it returns, while a queued pack
    // arrives later. The checks on speed 30, interval 5000 and 3 times below hold only if the
    // values were taken during the call.
    auto request = [this](const std::wstring& text, int id, int decoration, int duration) {
        int speed = 30, interval = 5, times = 3;
        return m_pWnd->StartSubtitleEffect(text, id, 100, 200, &decoration, &speed, &interval, &duration, &times);
    };
    EXPECT_FALSE(request(L"无", 1, 99, 10)) << "no pack of that id is listed";

    Json::Value wrong;
    wrong["path"] = Pack(6, 51);
    // Pack 52's bytes under pack 51's address: a sound zip, so unpacking would succeed and only
    // the comparison with the list can refuse it. Base64 because JSON cannot carry raw bytes.
    wrong["bodyBase64"] = QByteArray::fromStdString(s_pSim->Get(Pack(6, 52))).toBase64().toStdString();
    ASSERT_TRUE(s_pSim->Script(wrong));
    // True means accepted, not shown. The failure comes later and is visible only through the log.
    ASSERT_TRUE(request(L"第一条", 7, 51, 10));
    ASSERT_TRUE(PumpUntil([&] { return Logged(L"跑马灯下载失败"); }));
    EXPECT_TRUE(Logged(L"跑马灯:Id:7, 下载资源,加入下载队列"));
    EXPECT_TRUE(packs[L"51_金色飘带"].bNeedDownload);
    EXPECT_FALSE(Exists(Folder("pictures/backanimator") + "51_金色飘带"));
    EXPECT_EQ(0, m_engine.CountCalls("AddTextAnimatorSource"));

    // Fetched again; the host changes the scene before the pack arrives.
    Json::Value slow;
    slow["path"] = Pack(6, 51);
    // The delay leaves time to switch the scene between the request and the pack's arrival.
    slow["delayMs"] = 500;
    ASSERT_TRUE(s_pSim->Script(slow));
    ASSERT_TRUE(request(L"第二条", 7, 51, 10));
    // Selects the second scene. The source is expected in "场景二" below, so the scene is taken when
    // the pack is ready and not when the request was made.
    static_cast<DuiLib::COptionUI*>(m_pWnd->GetMainPaintManager()->FindControl(L"OptionUI8"))->Selected(true);
    ASSERT_TRUE(PumpUntil([&] { return m_engine.CountCalls("AddTextAnimatorSource") == 1; }));
    // Two requests: the refused reply and the good one. This has to come before the comparison two
    // lines below, whose own Get adds a third.
    EXPECT_EQ(2u, s_pSim->RequestPaths(Pack(6, 51)).size());
    EXPECT_FALSE(packs[L"51_金色飘带"].bNeedDownload);
    EXPECT_EQ(s_pSim->Get(Pack(6, 51)), ReadFile(Folder("pictures/backanimator") + "51_金色飘带.zip"));
    size_t fetches = s_pSim->RequestPaths(Pack(6, 51)).size();   // the window's two and the test's own
    EXPECT_EQ((std::vector<std::wstring>{L"第二条", L"7", L"场景二", L"10"}), m_engine.LastCall("AddTextAnimatorSource").args);
    std::vector<std::wstring> names = m_engine.GetSourceNames(L"场景二");
    ASSERT_EQ(1u, names.size());
    // The engine's name for marquee 7, kept to prove later that the update and the removal hit
    // this same source.
    const std::wstring marquee = names[0];
    std::wstring folder = GetDecorationFolder(DECORATION_BACKANIMATOR) + L"51_金色飘带/";
    stShownMarquee shown = Shown(marquee);
    EXPECT_EQ(L"第二条", shown.body);
    EXPECT_EQ(30, shown.text.nScrollSpeed);
    EXPECT_EQ(28, shown.text.nFontSize) << "the pack's text";
    EXPECT_EQ(400, shown.anim.nWidth);
    EXPECT_EQ(80, shown.anim.nHeight);
    EXPECT_EQ(1000, shown.anim.nBeginDuration);
    // The request's duration is in seconds and the pack's in milliseconds. In these tests 10 and
    // 12 replace the middle part with 10000 and 12000, while 9 and 3 leave the pack's 8000.
    EXPECT_EQ(10000, shown.anim.nMiddleDuration) << "10 s replaces the pack's 8000 ms";
    EXPECT_EQ(1000, shown.anim.nEndDuration);
    EXPECT_EQ(40, shown.anim.nFrontFrameDuration);
    EXPECT_EQ(80, shown.anim.nBackFrameDuration);
    EXPECT_TRUE(shown.anim.bHasBack);
    EXPECT_EQ(folder + L"begin", shown.begin);
    EXPECT_EQ(folder + L"front", shown.front);
    EXPECT_EQ(folder + L"back", shown.back);
    EXPECT_EQ(folder + L"end", shown.end);
    // The request's 5 seconds, held by the engine as 5 * 1000 ms.
    EXPECT_EQ(5000, shown.anim.nInterval);
    EXPECT_EQ(7, shown.anim.nMarqueeId);
    EXPECT_EQ(100, shown.anim.nX);
    EXPECT_EQ(200, shown.anim.nY);
    EXPECT_EQ(3, shown.anim.nTimes);

    // The same id again, the pack on disk: no queue, the same source, 9 s keeps the
    // pack's duration, and a long message is cut.
    std::wstring longText(600, L'长');
    ASSERT_TRUE(request(longText, 7, 51, 9));
    ASSERT_TRUE(PumpUntil([&] { return m_engine.CountCalls("UpdateTextAnimatorSource") == 1; }));
    EXPECT_EQ(1, m_engine.CountCalls("AddTextAnimatorSource"));
    EXPECT_EQ(fetches, s_pSim->RequestPaths(Pack(6, 51)).size()) << "a pack on disk is not fetched";
    shown = Shown(marquee);
    // Of 600 characters 511 remain; with the closing zero that makes 512.
    EXPECT_EQ(longText.substr(0, 511), shown.body);
    EXPECT_EQ(8000, shown.anim.nMiddleDuration);

    // Pack 52 has no back part.
    ASSERT_TRUE(request(L"火焰字幕", 8, 52, 12));
    ASSERT_TRUE(PumpUntil([&] { return m_engine.CountCalls("AddTextAnimatorSource") == 2; }));
    names = m_engine.GetSourceNames(L"场景二");
    ASSERT_EQ(2u, names.size());
    // The newest source comes first in the engine's list: names[0] was marquee 7 while it was
    // alone and is marquee 8 now, as the id checked below confirms.
    const std::wstring fire = names[0];
    shown = Shown(fire);
    EXPECT_FALSE(shown.anim.bHasBack);
    EXPECT_TRUE(shown.back.empty());
    EXPECT_EQ(12000, shown.anim.nMiddleDuration);
    EXPECT_EQ(8, shown.anim.nMarqueeId);

    // The stop asks the engine to end it; its end report removes the source.
    EXPECT_TRUE(m_pWnd->StopSubtitleEffect(7));
    // Stopping takes two steps: the engine is told to end the animation, and the source goes when
    // it reports the end. Hence the wait instead of an immediate check.
    ASSERT_TRUE(PumpUntil([&] { return m_engine.GetSourceNames(L"场景二").size() == 1; }));
    EXPECT_EQ((std::vector<std::wstring>{marquee}), m_engine.LastCall("StopTextAnimator").args);
    EXPECT_EQ((std::vector<std::wstring>{fire}), m_engine.GetSourceNames(L"场景二"));
    EXPECT_TRUE(Logged(L"跑马灯:删除跑马灯资源:7"));
}

// The site sends a new marquee id each time: only the newest few stay shown, the
// oldest going with its source; the atmosphere is not one of them.
TEST_F(MainWndDecorations, ANewMarqueeIdEachTimeKeepsOnlyTheNewestFew)
{
    ASSERT_TRUE(Open());
    stTextInfo text;
    stAnimInfo anim;
    wchar_t empty[kObsTextChars] = L"";
    // Both fields share one empty buffer, which lives until the end of the test.
    text.pText = text.pFontFace = empty;
    m_pWnd->ShowAtmosphereEffect(&text, &anim);
    // Three more than the bound, so marquees 1 to 3 have to go whatever the bound is. With a bound
    // of 5, 8 are sent and 4 to 8 remain.
    const int bound = CLumTVWnd::kMostSiteMarquees, sent = bound + 3;
    for (int id = 1; id <= sent; ++id) {
        int decoration = 52, speed = 30, interval = 5, duration = 12, times = 0;
        ASSERT_TRUE(m_pWnd->StartSubtitleEffect(L"又一条", id, 0, 0, &decoration, &speed, &interval, &duration, &times));
        // Waiting for each one before sending the next makes the order of age that of the ids. The
        // extra one is the atmosphere, which was added first: after id 1 the count is 2.
        ASSERT_TRUE(PumpUntil([&] { return m_engine.CountCalls("AddTextAnimatorSource") == id + 1; }));
    }
    std::vector<int> shown;
    for (const std::wstring& name : m_engine.GetSourceNames(L"场景一")) shown.push_back(Shown(name).anim.nMarqueeId);
    std::sort(shown.begin(), shown.end());
    std::vector<int> newest = {CLumTVWnd::kAtmosphereId};
    // Inserts before the last element, so the atmosphere's id stays at the end. That matches the
    // sorted list because it is larger than the ids sent here.
    for (int id = sent - bound + 1; id <= sent; ++id) newest.insert(newest.end() - 1, id);
    EXPECT_EQ(newest, shown);
    EXPECT_TRUE(Logged(L"跑马灯:删除跑马灯资源:1"));
    // The oldest marquee that may stay, id 4 since three were sent beyond the bound. Its removal
    // would mean that one too many was dropped.
    EXPECT_FALSE(Logged((L"跑马灯:删除跑马灯资源:" + std::to_wstring(sent - bound + 1)).c_str()));
}

// F7 tries a fixed decorated marquee (pack 64, marquee 58) and F8 ends it.
TEST_F(MainWndDecorations, HotkeysStartAndStopTheTestMarquee)
{
    ASSERT_TRUE(Open());
    DecorationMap& packs = m_pWnd->GetBackAnimatorMap();
    // The site lists no pack 64, so its entry is made here. The files then lie under the new key,
    // as the picture path checked below shows.
    packs[L"64_测试"] = packs[L"51_金色飘带"];   // pack 51's address and digest under the id F7 asks for
    ::SendMessageW(m_pWnd->GetHWND(), WM_OBS_HOTKEY, 1, VK_F7);
    ASSERT_TRUE(PumpUntil([&] { return m_engine.CountCalls("AddTextAnimatorSource") == 1; }));
    std::vector<std::wstring> names = m_engine.GetSourceNames(L"场景一");
    ASSERT_EQ(1u, names.size());
    stShownMarquee shown = Shown(names[0]);
    EXPECT_EQ(L"这是测试", shown.body);
    EXPECT_EQ(45, shown.text.nScrollSpeed);
    // F7's interval is 1 second, held as 1000 ms like the interval of a site request.
    EXPECT_EQ(1000, shown.anim.nInterval);
    EXPECT_EQ(8000, shown.anim.nMiddleDuration) << "3 s keeps the pack's";
    EXPECT_EQ(2, shown.anim.nTimes);
    EXPECT_EQ(58, shown.anim.nMarqueeId);
    EXPECT_EQ(-1, shown.anim.nX);
    EXPECT_EQ(-1, shown.anim.nY);
    EXPECT_EQ(GetDecorationFolder(DECORATION_BACKANIMATOR) + L"64_测试/front", shown.front);
    ::SendMessageW(m_pWnd->GetHWND(), WM_OBS_HOTKEY, 1, VK_F8);
    ASSERT_TRUE(PumpUntil([&] { return m_engine.GetSourceNames(L"场景一").empty(); }));
}
