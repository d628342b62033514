/*
 * Tests how decoration lists from the site are parsed, turned into file names and mirrored into
 * the data folder. The parsing tests work on literal replies; the rest run against a site
 * simulator that records requests and can be given replies to send. Each of those tests starts
 * with a new temporary data folder and a reset simulator, calls the download functions, then
 * checks the disk and the recorded requests. Reading a list or a pack from the simulator inside a
 * test is recorded too, so the order of such reads, resets and counts matters.
 */
#include "DecorationList.h"

#include "FileHelpers.h"
#include "Log.h"
#include "LogCapture.h"
#include "LoopbackServer.h"
#include "SiteSimulator.h"
#include "SiteUrl.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string Md5(const fs::path& path)
{
    return WideToUtf8(FileMd5Hex(Utf8ToWide(path.string())));
}

// Turns each three bytes into four characters and pads a short last group with '='; the two bytes
// "Ma" become "TWE=". A pack's bytes go through it because a script is JSON and cannot carry raw
// binary.
std::string Base64(const std::string& bytes)
{
    static const char Table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t chunk = (unsigned char)bytes[i] << 16;
        if (i + 1 < bytes.size())
            chunk |= (unsigned char)bytes[i + 1] << 8;
        if (i + 2 < bytes.size())
            chunk |= (unsigned char)bytes[i + 2];
        out += Table[(chunk >> 18) & 63];
        out += Table[(chunk >> 12) & 63];
        out += i + 1 < bytes.size() ? Table[(chunk >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? Table[chunk & 63] : '=';
    }
    return out;
}

// Every regular file below the folder, as paths relative to it.
std::set<std::string> FilesBelow(const fs::path& folder)
{
    std::set<std::string> files;
    std::error_code error;
    // The error_code forms keep a missing folder from throwing: the iterator is then the end
    // iterator and the set stays empty. Folders are not listed, but a symbolic link is, even one
    // whose target is gone.
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->is_regular_file() || it->is_symlink())
            files.insert(fs::relative(it->path(), folder).string());
    return files;
}

// The names in a category folder, without the folders' contents.
std::set<std::string> NamesIn(const fs::path& folder)
{
    // Files and folders count alike, so comparing this set with the expected one also catches
    // leftovers. A missing folder gives an empty set.
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

// ------------------------------------------------------------ reading lists

TEST(DecorationListParsing, ReadsItemsAndRefusesRepliesOutOfShape)
{
    DecorationList list;
    // Three array elements, of which the bare 7 is dropped. The second object has a null title and
    // an object for its thumb; it is still kept, with both read as empty texts.
    ASSERT_TRUE(ParseDecorationList(
        "{\"status\":200,\"data\":{\"list\":[{\"id\":21,\"title\":\"闪光文字\",\"thumb\":\"/t.png\","
        "\"thumb_code\":\"ab\",\"img_zip\":\"/p.zip\",\"check_code\":\"CD\"},"
        "7,{\"id\":\"x9\",\"title\":null,\"audio\":\"/a.wav\",\"audio_code\":\"ef\",\"thumb\":{}}]}}",
        list));
    ASSERT_EQ(2u, list.vecItems.size()) << "an item that is no object is skipped";
    EXPECT_EQ("21", list.vecItems[0].strId) << "a numeric id reads as its text";
    EXPECT_EQ("闪光文字", list.vecItems[0].strTitle);
    EXPECT_EQ("/t.png", list.vecItems[0].strThumb);
    EXPECT_EQ("ab", list.vecItems[0].strThumbCode);
    EXPECT_EQ("/p.zip", list.vecItems[0].strImgZip);
    EXPECT_EQ("CD", list.vecItems[0].strCheckCode);
    EXPECT_EQ("x9", list.vecItems[1].strId);
    EXPECT_EQ("", list.vecItems[1].strTitle);
    EXPECT_EQ("", list.vecItems[1].strThumb) << "an object reads as no text";
    EXPECT_EQ("/a.wav", list.vecItems[1].strAudio);
    EXPECT_EQ("ef", list.vecItems[1].strAudioCode);

    // The explicit length carries bytes past the NUL: the JSON takes 33 characters, the NUL is the
    // 34th and six more follow. The two items of the previous parse must be gone afterwards.
    ASSERT_TRUE(ParseDecorationList(std::string("{\"status\":200,\"data\":{\"list\":[]}}\0garbage", 40), list))
        << "the reply ends at its first NUL";
    EXPECT_TRUE(list.vecItems.empty());

    struct stCase {
        const char* reply;
        const char* why;
    } refused[] = {
        {"", "empty reply"},
        {"<html>502</html>", "not JSON"},
        {"[1,2]", "not an object"},
        {"{\"status\":500,\"data\":{\"list\":[]}}", "status not 200"},
        {"{\"status\":\"200\",\"data\":{\"list\":[]}}", "status as text"},
        {"{\"data\":{\"list\":[]}}", "no status"},
        {"{\"status\":200,\"data\":null}", "data null"},
        {"{\"status\":200}", "data missing"},
        {"{\"status\":200,\"data\":{}}", "list missing"},
        {"{\"status\":200,\"data\":{\"list\":null}}", "list null"},
        {"{\"status\":200,\"data\":{\"list\":5}}", "list a number"},
        {"{\"status\":200,\"data\":{\"list\":\"x\"}}", "list a text"},
        {"{\"status\":200,\"data\":{\"list\":{\"id\":1}}}", "list an object"},
    };
    for (const stCase& c : refused)
        EXPECT_FALSE(ParseDecorationList(c.reply, list)) << c.why;
}

TEST(DecorationListParsing, BaseNamesAreSafeFileNamesOrNothing)
{
    // Set up before the first name is judged, so that the log lines of the refusals are there for
    // the check at the end.
    CLogCapture log;
    struct stCase {
        const char* id;
        const char* title;
        const wchar_t* base;
    } cases[] = {
        {"21", "闪光文字", L"21_闪光文字"},
        {"2", "星澜TV", L"2_星澜TV"},
        {"1", "../../escape", L""},
        {"1", "a/b", L""},
        {"1", "a\\b", L""},
        {"../..", "x", L""},
        {"/etc", "x", L""},
        {"1", "..", L""},
        {"1", "tab\there", L""},
        {"81", "烟花]x", L""},   // "]" would end the pack's ini section
        {"81", "[烟花]", L""},
        {"81", "[烟花", L"81_[烟花"},
        {"", "", L"_"},
    };
    // An accepted name is the id, an underscore and the title: 21 and 闪光文字 give 21_闪光文字. A refused
    // one is an empty string, which stays distinct from the "_" of an item with neither id nor
    // title. A lone "[" passes, a "]" does not.
    for (const stCase& c : cases) {
        stDecorationItem item;
        item.strId = c.id;
        item.strTitle = c.title;
        EXPECT_EQ(std::wstring(c.base), GetDecorationBaseName(item)) << c.id << " / " << c.title;
    }
    EXPECT_TRUE(CLogCapture::Contains(L"unsafe name"));
}

// ------------------------------------------------------------ against the site simulator

class DecorationMirrorTest : public TSimulatorSuite<DecorationMirrorTest> {
protected:

    // Order matters: the data folder variable and the site file are in place before the
    // configuration is reloaded and the log reset, so both pick up this test's paths.
    void SetUp() override
    {
        ASSERT_TRUE(s_bStarted) << "the site simulator did not start (node and site-sim/node_modules are needed)";
        // Also clears the request record, so the counts in a test start from zero.
        ASSERT_TRUE(s_pSim->Reset());
        m_root = MakeTempFolder("decoration-");
        ASSERT_FALSE(m_root.empty());
        m_appData = m_root / "appdata";
        fs::create_directories(m_appData);
        setenv("KAVRO_APPDATA", m_appData.c_str(), 1);
        UseSiteIni(m_root, s_pSim->Base());
        ReloadSiteConfig();
        CLog::GetInstance()->ResetForTest();
        InstallDailyLog();   // as the program does at its start
    }
    void TearDown() override
    {
        std::error_code ignored;
        if (!m_root.empty())
            fs::remove_all(m_root, ignored);
    }

    static fs::path Folder(DecorationCategory category)
    {
        return fs::path(WideToUtf8(GetDecorationFolder(category)));
    }

    // The list as the site serves it.
    static Json::Value SiteList(int category)
    {
        Json::Value root;
        Json::Reader reader;
        // This request goes to the simulator like the program's own and is recorded too; take
        // counts of list requests before it, or reset after it.
        reader.parse(s_pSim->Get("/app/Decoration/list/id/" + std::to_string(category)), root);
        return root;
    }

    // Rebuilds the expected name from the id and title without calling GetDecorationBaseName, so a
    // mistake there is not copied into the expectation.
    static std::string BaseOf(const Json::Value& item)
    {
        return item["id"].asString() + "_" + item["title"].asString();
    }

    // Counts by prefix since the last Reset, so a whole folder or one exact address can be asked
    // for.
    static size_t CountRequests(const std::string& prefix) { return s_pSim->RequestPaths(prefix).size(); }

    // Replaces the reply to a coming request for this category's list; call it after SiteList,
    // which asks for the same address.
    static void ScriptList(int category, const Json::Value& body)
    {
        Json::Value script;
        script["path"] = "/app/Decoration/list/id/" + std::to_string(category);
        script["body"] = body;
        ASSERT_TRUE(s_pSim->Script(script));
    }

    // m_appData lies inside m_root, so a file written beside the data folder still lands where
    // NamesIn(m_root) can see it and TearDown removes it.
    fs::path m_root, m_appData;
};


TEST_F(DecorationMirrorTest, FirstRunMirrorsEverythingAndTheSecondOnlyReadsTheLists)
{
    ASSERT_TRUE(DownloadDecorationLists());
    // Read before the test asks the site for the lists itself.
    std::vector<std::string> lists = s_pSim->RequestPaths("/app/Decoration/list/id/");
    std::vector<std::string> files = s_pSim->RequestPaths("/decoration/");

    size_t thumbnails = 0, packs = 0;
    // Categories 5 and 8 are left out because this download does not ask for them; 8 is covered by
    // the LoadDecorationMap tests.
    for (int category : {1, 2, 3, 4, 6, 7}) {
        SCOPED_TRACE("category " + std::to_string(category));
        fs::path folder = Folder((DecorationCategory)category);
        Json::Value list = SiteList(category);
        bool withPacks = category >= 2 && category <= 4;
        std::set<std::string> expected;
        for (const Json::Value& item : list["data"]["list"]) {
            std::string base = BaseOf(item);
            EXPECT_EQ(item["thumb_code"].asString(), Md5(folder / (base + ".png")));
            expected.insert(base + ".png");
            ++thumbnails;
            if (!withPacks)
                continue;
            ++packs;
            EXPECT_EQ(item["check_code"].asString(), Md5(folder / (base + ".zip")));
            EXPECT_TRUE(fs::is_directory(folder / base));
            EXPECT_FALSE(fs::is_empty(folder / base));
            expected.insert(base + ".zip");
            expected.insert(base);
        }
        EXPECT_EQ(expected, NamesIn(folder)) << "logo, backanimator and textscore keep thumbnails only";
    }
    fs::path animation = Folder(DECORATION_ANIMATOR) / "21_闪光文字" / "animation.json";
    fs::path head = Folder(DECORATION_TEXTBACK) / "11_蓝色横幅" / "head.png";
    ASSERT_TRUE(fs::is_regular_file(animation));
    ASSERT_TRUE(fs::is_regular_file(head));
    EXPECT_EQ((std::vector<std::string>{"/app/Decoration/list/id/1", "/app/Decoration/list/id/2",
                                        "/app/Decoration/list/id/3", "/app/Decoration/list/id/4",
                                        "/app/Decoration/list/id/6", "/app/Decoration/list/id/7"}),
              lists);
    EXPECT_EQ(thumbnails + packs, files.size());
    // The length test comes first because size() - 8 would wrap around on a shorter path.
    EXPECT_EQ(packs, (size_t)std::count_if(files.begin(), files.end(), [](const std::string& path) {
                  return path.size() > 8 && path.compare(path.size() - 8, 8, "pack.zip") == 0;
              }));

    // Second run: nothing is fetched again, but the packs are unpacked again, so a
    // file deleted or changed by hand comes back.
    std::string animationBytes = ReadBytes(animation);
    std::string headBytes = ReadBytes(head);
    // One file removed, one altered and one added: the unpacking must undo all three, which takes
    // a replaced folder and not a copy over the old one.
    fs::remove(animation);
    WriteBytes(head, "scribbled");
    WriteBytes(Folder(DECORATION_ANIMATOR) / "21_闪光文字" / "stray.txt", "not in the pack");
    // Drops the record of the first run and of SiteList's reads, so the counts below belong to the
    // second run alone.
    ASSERT_TRUE(s_pSim->Reset());
    ASSERT_TRUE(DownloadDecorationLists());
    EXPECT_EQ(6u, CountRequests("/app/Decoration/list/id/"));
    EXPECT_EQ(0u, CountRequests("/decoration/"));
    EXPECT_EQ(animationBytes, ReadBytes(animation));
    EXPECT_EQ(headBytes, ReadBytes(head));
    EXPECT_FALSE(fs::exists(Folder(DECORATION_ANIMATOR) / "21_闪光文字" / "stray.txt"));
}

TEST_F(DecorationMirrorTest, AChangedTitleReplacesTheOldFiles)
{
    std::wstring folder = GetDecorationFolder(DECORATION_TEXTBACK);
    ASSERT_TRUE(CreateDirectoryChain(folder));
    std::string url = GetDecorationListUrl(DECORATION_TEXTBACK);
    ASSERT_TRUE(DownloadDecorationList(url, folder, true, true));
    fs::path path = Folder(DECORATION_TEXTBACK);
    ASSERT_TRUE(fs::is_directory(path / "11_蓝色横幅"));

    Json::Value list = SiteList(2);
    // The id stays 11 and just the title changes, yet the base name is built from both; the files
    // under the old title are therefore no longer listed and must go, while item 12 is untouched.
    list["data"]["list"][0]["title"] = "新标题";
    ScriptList(2, list);
    ASSERT_TRUE(DownloadDecorationList(url, folder, true, true));
    EXPECT_EQ((std::set<std::string>{"11_新标题.png", "11_新标题.zip", "11_新标题", "12_红色横幅.png",
                                     "12_红色横幅.zip", "12_红色横幅"}),
              NamesIn(path));
    EXPECT_TRUE(fs::is_regular_file(path / "11_新标题" / "head.png"));

    // Without the remove-unlisted-packs flag only the thumbnail of a dropped item goes.
    std::wstring logo = GetDecorationFolder(DECORATION_LOGO);
    ASSERT_TRUE(CreateDirectoryChain(logo));
    fs::path logoPath = Folder(DECORATION_LOGO);
    WriteBytes(logoPath / "9_旧.png", "old");
    WriteBytes(logoPath / "9_旧.zip", "old");
    fs::create_directories(logoPath / "9_旧");
    ASSERT_TRUE(DownloadDecorationList(GetDecorationListUrl(DECORATION_LOGO), logo, false, false));
    EXPECT_FALSE(fs::exists(logoPath / "9_旧.png"));
    EXPECT_TRUE(fs::exists(logoPath / "9_旧.zip"));
    EXPECT_TRUE(fs::exists(logoPath / "9_旧"));
}

TEST_F(DecorationMirrorTest, AFailedListChangesNothingAndAnEmptyListEmptiesTheFolder)
{
    std::wstring folder = GetDecorationFolder(DECORATION_TEXTBACK);
    ASSERT_TRUE(CreateDirectoryChain(folder));
    std::string url = GetDecorationListUrl(DECORATION_TEXTBACK);
    ASSERT_TRUE(DownloadDecorationList(url, folder, true, true));
    fs::path path = Folder(DECORATION_TEXTBACK);
    // Remembers paths and not contents, so the comparisons below show that nothing was added or
    // removed.
    std::set<std::string> before = FilesBelow(path);
    ASSERT_EQ(6u, NamesIn(path).size());

    const char* bodies[] = {"<html>busy</html>", "{\"status\":500,\"data\":{\"list\":[]}}",
                            "{\"status\":200,\"data\":null}", "{\"status\":200,\"data\":{\"list\":\"none\"}}"};
    // Each body arrives whole but is refused by the parser, so the call must fail before it
    // deletes anything.
    for (const char* body : bodies) {
        Json::Value script;
        script["path"] = "/app/Decoration/list/id/2";
        script["body"] = body;
        ASSERT_TRUE(s_pSim->Script(script));
        EXPECT_FALSE(DownloadDecorationList(url, folder, true, true)) << body;
        EXPECT_EQ(before, FilesBelow(path)) << body;
    }
    Json::Value drop;
    drop["path"] = "/app/Decoration/list/id/2";
    drop["drop"] = true;
    ASSERT_TRUE(s_pSim->Script(drop));
    EXPECT_FALSE(DownloadDecorationList(url, folder, true, true));
    EXPECT_EQ(before, FilesBelow(path));

    // A folder whose name begins with "." survives the removal, and so does the
    // pack folder that holds it; a file named ".png" goes without taking the
    // category folder with it.
    fs::create_directories(path / "12_红色横幅" / ".keep");
    // Its base name is empty, so a folder path built from it would be the category folder itself.
    WriteBytes(path / ".png", "stray");
    Json::Value empty;
    empty["status"] = 200;
    // Must be an explicit empty array: a default Json::Value is null, and a null list is refused
    // instead of emptying the folder.
    empty["data"]["list"] = Json::Value(Json::arrayValue);
    ScriptList(2, empty);
    ASSERT_TRUE(DownloadDecorationList(url, folder, true, true));
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(std::set<std::string>{"12_红色横幅"}, NamesIn(path));
    EXPECT_EQ(std::set<std::string>{".keep"}, NamesIn(path / "12_红色横幅"));
}

TEST_F(DecorationMirrorTest, UnsafeIdsAndTitlesAreSkippedAndNothingIsWrittenOutside)
{
    Json::Value list = SiteList(2);
    Json::Value good = list["data"]["list"][0];
    // The items with bad names are copies of this one, so a request for its thumbnail or pack
    // would betray that one of them was not skipped.
    Json::Value other = list["data"]["list"][1];
    Json::Value items(Json::arrayValue);
    items.append(good);
    const char* names[][2] = {{"1", "../../../../escape"}, {"2", "a/b"}, {"../../..", "escape"},
                              {"3", "..\\..\\escape"}, {"/tmp", "escape"}, {"..", "x"}, {"4", "new\nline"}};
    for (const auto& name : names) {
        Json::Value item = other;
        item["id"] = name[0];
        item["title"] = name[1];
        items.append(item);
    }
    list["data"]["list"] = items;
    ScriptList(2, list);
    DownloadDecorationLists();

    fs::path path = Folder(DECORATION_TEXTBACK);
    std::string base = BaseOf(good);
    EXPECT_EQ((std::set<std::string>{base + ".png", base + ".zip", base}), NamesIn(path));
    EXPECT_EQ(0u, CountRequests(other["thumb"].asString()));
    EXPECT_EQ(0u, CountRequests(other["img_zip"].asString()));
    // Everything written lies in the data folder.
    EXPECT_EQ((std::set<std::string>{"appdata", "site.ini"}), NamesIn(m_root));
    for (const std::string& file : FilesBelow(m_root)) {
        EXPECT_EQ(std::string::npos, file.find("escape")) << file;
        EXPECT_TRUE(file == "site.ini" || file.rfind("appdata/TALVERN/", 0) == 0) << file;
    }
    EXPECT_TRUE(CLogCapture::Contains(L"unsafe name"));

    // The recording form takes the same names.
    ScriptList(8, list);
    DecorationMap map;
    // Category 8 gets the same scripted list; the good item alone becomes an entry, keyed by its
    // base name.
    ASSERT_TRUE(LoadDecorationMap(DECORATION_STANDBY, map, false));
    ASSERT_EQ(1u, map.size());
    EXPECT_EQ(Utf8ToWide(base), map.begin()->first);
}

TEST_F(DecorationMirrorTest, RecordingFormSetsTheNeedsDownloadFlags)
{
    DecorationMap map;
    // The last argument asks for a refresh; with an empty map the list is fetched even without it.
    ASSERT_TRUE(LoadDecorationMap(DECORATION_STANDBY, map, false));
    Json::Value list = SiteList(8);
    ASSERT_EQ(2u, list["data"]["list"].size());
    fs::path folder = Folder(DECORATION_STANDBY);
    const Json::Value& first = list["data"]["list"][0];
    const Json::Value& second = list["data"]["list"][1];
    ASSERT_EQ(2u, map.size());
    for (const Json::Value& item : {first, second}) {
        // operator[] adds an empty entry for an absent key, so a wrong name would show as an empty
        // address in the next check.
        const stResourceItem& entry = map[Utf8ToWide(BaseOf(item))];
        EXPECT_EQ(s_pSim->Base() + item["img_zip"].asString(), entry.strUrl);
        EXPECT_TRUE(entry.bNeedDownload) << "no pack on disk yet";
        EXPECT_EQ(item["thumb_code"].asString(), Md5(folder / (BaseOf(item) + ".png")));
    }
    EXPECT_EQ(0u, CountRequests(first["img_zip"].asString())) << "packs are only recorded";
    EXPECT_EQ(0u, CountRequests(second["img_zip"].asString()));

    // The right pack for the first item, a stale one for the second.
    WriteBytes(folder / (BaseOf(first) + ".zip"), s_pSim->Get(first["img_zip"].asString()));
    WriteBytes(folder / (BaseOf(second) + ".zip"), "stale");
    ASSERT_TRUE(s_pSim->Reset());
    EXPECT_FALSE(LoadDecorationMap(DECORATION_STANDBY, map, false)) << "a filled map is not fetched again";
    EXPECT_EQ(0u, CountRequests("/app/Decoration/list/id/8"));
    // Still true although the right pack is now on disk: a map that is not refreshed keeps its old
    // flags.
    EXPECT_TRUE(map[Utf8ToWide(BaseOf(first))].bNeedDownload);

    WriteBytes(folder / "99_旧.png", "old");
    WriteBytes(folder / "99_旧.zip", "old");
    fs::create_directories(folder / "99_旧");
    // The refresh compares each stored pack with the listed digest: the first matches and needs
    // nothing, the stale one differs. It also removes the thumbnail, pack and folder of the
    // unlisted item 99.
    ASSERT_TRUE(LoadDecorationMap(DECORATION_STANDBY, map, true));
    EXPECT_EQ(1u, CountRequests("/app/Decoration/list/id/8"));
    ASSERT_EQ(2u, map.size());
    EXPECT_FALSE(map[Utf8ToWide(BaseOf(first))].bNeedDownload);
    EXPECT_TRUE(map[Utf8ToWide(BaseOf(second))].bNeedDownload);
    EXPECT_FALSE(fs::exists(folder / "99_旧.png"));
    EXPECT_FALSE(fs::exists(folder / "99_旧.zip"));
    EXPECT_FALSE(fs::exists(folder / "99_旧"));

    // An item whose thumbnail cannot be fetched is not offered in that run.
    fs::remove(folder / (BaseOf(second) + ".png"));
    Json::Value drop;
    drop["path"] = second["thumb"];
    drop["drop"] = true;
    ASSERT_TRUE(s_pSim->Script(drop));
    ASSERT_TRUE(LoadDecorationMap(DECORATION_STANDBY, map, true));
    ASSERT_EQ(1u, map.size());
    EXPECT_EQ(Utf8ToWide(BaseOf(first)), map.begin()->first);
}

TEST_F(DecorationMirrorTest, RecordedPackListUnpacksCurrentPacksWhoseFolderIsMissing)
{
    std::wstring folder = GetDecorationFolder(DECORATION_BACKANIMATOR);
    ASSERT_TRUE(CreateDirectoryChain(folder));
    fs::path path = Folder(DECORATION_BACKANIMATOR);
    Json::Value list = SiteList(6);
    const Json::Value& first = list["data"]["list"][0];
    const Json::Value& second = list["data"]["list"][1];
    // Just the first item gets its pack, which leaves one of each case; the Reset then forgets the
    // reads made here.
    WriteBytes(path / (BaseOf(first) + ".zip"), s_pSim->Get(first["img_zip"].asString()));
    ASSERT_TRUE(s_pSim->Reset());

    DecorationMap map;
    ASSERT_TRUE(RecordPackList(GetDecorationListUrl(DECORATION_BACKANIMATOR), folder, map, true));
    ASSERT_EQ(2u, map.size());
    EXPECT_FALSE(map[Utf8ToWide(BaseOf(first))].bNeedDownload);
    EXPECT_TRUE(map[Utf8ToWide(BaseOf(second))].bNeedDownload);
    EXPECT_TRUE(fs::is_regular_file(path / BaseOf(first) / "animation.json"));
    EXPECT_FALSE(fs::exists(path / BaseOf(second)));
    EXPECT_EQ(0u, CountRequests("/decoration/")) << "no thumbnail and no pack is fetched";
    EXPECT_EQ((std::set<std::string>{BaseOf(first) + ".zip", BaseOf(first)}), NamesIn(path));

    // The map is filled now, so the call returns false without a request. The true passed here is
    // no refresh, unlike in LoadDecorationMap, which reads the list again.
    EXPECT_FALSE(RecordPackList(GetDecorationListUrl(DECORATION_BACKANIMATOR), folder, map, true));
    EXPECT_EQ(1u, CountRequests("/app/Decoration/list/id/6"));
}

TEST_F(DecorationMirrorTest, APackIsUnpackedOnlyWhenItIsTheListedOne)
{
    std::wstring folder = GetDecorationFolder(DECORATION_TEXTBACK);
    ASSERT_TRUE(CreateDirectoryChain(folder));
    fs::path path = Folder(DECORATION_TEXTBACK);
    Json::Value list = SiteList(2);
    const Json::Value& item = list["data"]["list"][0];
    std::string base = BaseOf(item);
    // A path without extension: ".zip" added to it names the pack, and the bare path is the folder
    // it unpacks to. The plain concatenation relies on the folder ending in a separator.
    std::wstring basePath = folder + Utf8ToWide(base);
    std::wstring code = Utf8ToWide(item["check_code"].asString());
    std::string url = s_pSim->Base() + item["img_zip"].asString();
    std::string otherPack = s_pSim->Get(list["data"]["list"][1]["img_zip"].asString());
    ASSERT_FALSE(otherPack.empty());

    // Another real pack under this pack's address: stored, not unpacked.
    Json::Value script;
    script["path"] = item["img_zip"];
    script["bodyBase64"] = Base64(otherPack);
    script["contentType"] = "application/zip";
    ASSERT_TRUE(s_pSim->Script(script));
    // True means that the file was fetched and stored, even though its digest is not the listed
    // one and it is not unpacked.
    EXPECT_TRUE(DownloadDecorationPack(basePath, code, url, true));
    EXPECT_EQ(otherPack, ReadBytes(path / (base + ".zip")));
    EXPECT_FALSE(fs::exists(path / base));

    // An error page: stored too, nothing unpacked.
    script.removeMember("bodyBase64");
    script["body"] = "<html>not found</html>";
    ASSERT_TRUE(s_pSim->Script(script));
    EXPECT_TRUE(DownloadDecorationPack(basePath, code, url, true));
    EXPECT_EQ("<html>not found</html>", ReadBytes(path / (base + ".zip")));
    EXPECT_FALSE(fs::exists(path / base));

    // The listed pack at last.
    EXPECT_TRUE(DownloadDecorationPack(basePath, code, url, true));
    EXPECT_EQ(item["check_code"].asString(), Md5(path / (base + ".zip")));
    EXPECT_TRUE(fs::is_regular_file(path / base / "head.png"));
    // Two scripted replies and the real one: each wrong pack on disk failed its digest check and
    // was fetched again.
    EXPECT_EQ(3u, CountRequests(item["img_zip"].asString()));

    // A digest in capitals never equals the local one: fetched at every run, and
    // still unpacked, since it names the same bytes.
    std::wstring upper = code;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::towupper);
    // The pack stays on disk and just its folder goes, so a folder found afterwards was unpacked
    // by this call.
    fs::remove_all(path / base);
    EXPECT_TRUE(DownloadDecorationPack(basePath, upper, url, true));
    EXPECT_EQ(4u, CountRequests(item["img_zip"].asString()));
    EXPECT_TRUE(fs::is_regular_file(path / base / "head.png"));

    // Without the download-when-missing flag a missing pack is not fetched.
    std::wstring missing = folder + L"77_无";
    // The code and address are those of a real pack; the absent file and the false flag alone stop
    // the fetch, and the count stays at 4.
    EXPECT_FALSE(DownloadDecorationPack(missing, code, url, false));
    EXPECT_EQ(4u, CountRequests(item["img_zip"].asString()));
}

TEST_F(DecorationMirrorTest, LogoPackIsFetchedOnceAndUnpackedAtEveryRun)
{
    fs::path download = fs::path(WideToUtf8(GetDecorationDownloadFolder()));
    // Fetches when the stored pack is missing or has another digest, then unpacks if the digest is
    // the one passed in.
    ASSERT_TRUE(DownloadLogoPack(LogoPackMd5));
    EXPECT_EQ(1u, CountRequests("/download/KavroPlusLogo.zip"));
    EXPECT_EQ(WideToUtf8(LogoPackMd5), Md5(download / "KavroPlusLogo.zip"));
    std::set<std::string> frames = FilesBelow(download / "logo");
    ASSERT_FALSE(frames.empty());

    fs::path one = download / "logo" / *frames.begin();
    std::string bytes = ReadBytes(one);
    fs::remove(one);
    ASSERT_TRUE(s_pSim->Reset());
    ASSERT_TRUE(DownloadLogoPack(LogoPackMd5));
    EXPECT_EQ(0u, CountRequests("/download/KavroPlusLogo.zip"));
    EXPECT_EQ(bytes, ReadBytes(one));

    // A pack other than the one the program knows is stored but not unpacked.
    fs::remove(one);
    EXPECT_FALSE(DownloadLogoPack(L"00000000000000000000000000000000"));
    // One since the Reset above: the stored pack does not have the digest asked for, so it is
    // fetched anew.
    EXPECT_EQ(1u, CountRequests("/download/KavroPlusLogo.zip"));
    EXPECT_FALSE(fs::exists(one));
}

}  // namespace
