// The decoration shop in a real main window, against the site simulator's decoration
// lists and packs, the main window's real queued downloader and the recording fake
// engine: the five tabs with what is on disk marked, a pack download with its
// progress, a sound effect fetched and stored, deletions and the other messages
// while the shop is open (and none once it is closed), names that must not become
// files, the camera dialog's shop button, and a picture of the shop on the screen.
#include "DialogTestSupport.h"
#include "FakeObsCore.h"
#include "FileHelpers.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "NoticeWnd.h"
#include "SiteSimulator.h"
#include "TextHelpers.h"
#include "dialogs/WndSelectCame.h"
#include "dialogs/WndSelectShop.h"
#include "dialogs/WndSelectTextAnimator.h"
#include "dialogs/WndSelectTextScore.h"
#include "DecorationResources.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QImage>

#include <functional>
#include <set>

using namespace DuiLib;
using namespace startup_test;
using namespace dialog_test;

namespace {

const wchar_t* const kRoom = L"10001";
const wchar_t* const kScene = L"场景一";
const wchar_t* const kItemButtons[6] = {L"ID_LIST_ITEM_SHOP_VOICE_BTN_1", L"ID_LIST_ITEM_SHOP_VOICE_BTN_2",
                                        L"ID_LIST_ITEM_SHOP_VOICE_BTN_3", L"ID_LIST_ITEM_SHOP_VOICE_BTN_4",
                                        L"ID_LIST_ITEM_SHOP_VOICE_BTN_5", L"ID_LIST_ITEM_SHOP_VOICE_BTN_6"};
const wchar_t* const kPackButton = L"ID_LIST_ITEM_SHOP_BTN_DOWNLOAD";
enum { kVoice, kBackAnimator, kTextScore, kAtmosphere, kCameBorder };

// An item as the shop shows it: the button's text, user data and state.
struct stItem {
    std::wstring text, data;
    bool enabled = false;
    bool operator==(const stItem& other) const
    {
        return text == other.text && data == other.data && enabled == other.enabled;
    }
};

std::ostream& operator<<(std::ostream& out, const stItem& item)
{
    return out << WideToUtf8(item.data) << "/" << WideToUtf8(item.text) << (item.enabled ? "" : " (on disk)");
}

stItem ItemOf(CControlUI* control)
{
    return {control->GetText().GetData(), control->GetUserData().GetData(), control->IsEnabled()};
}

class ShopDialog : public TSimulatorSuite<ShopDialog> {
protected:
    void SetUp() override
    {
        if (!s_bStarted) GTEST_SKIP() << "the site simulator needs node";
        ASSERT_TRUE(s_pSim->Reset());
        ASSERT_TRUE(m_folders.Ready());
        m_folders.PointSiteAt(std::stoi(s_pSim->Base().substr(s_pSim->Base().rfind(':') + 1)));
        ASSERT_TRUE(OpenProgramSkin(true));
        SkipStartQuestions(m_folders.Talvern(), kRoom);
        m_engine.AddScene(kScene);
        m_engine.SelectScene(kScene);
    }
    void TearDown() override
    {
        if (HWND shop = ::FindWindowW(nullptr, kShopTitle)) DestroyWindow(shop);
        main_wnd_test::EndMainWnd(m_pWnd);
    }
    // The main window, with the atmosphere and camera-border lists fetched as their
    // dialogs do (the first border is then downloaded at once).
    void Open(bool fetchLists = true)
    {
        ASSERT_TRUE(main_wnd_test::OpenHostWnd(m_pWnd, [this]() -> IObsCore* { return &m_engine; }, kRoom, 15000));
        if (!fetchLists) return;
        m_pWnd->RequestDecorationList(DECORATION_ATMOSPHERE, false);
        m_pWnd->RequestDecorationList(DECORATION_CAMEBORDER, false);
        ASSERT_TRUE(PumpUntil([this] { return !m_pWnd->GetCameBorderMap()[L"91_金色边框"].bNeedDownload; }));
    }
    CWndSelectShop* OpenShop(int tab)
    {
        CWndSelectShop* shop = m_pWnd->ShowShopWindow(m_pWnd->GetHWND(), tab);
        EXPECT_NE(shop, nullptr);
        if (shop) {
            EXPECT_TRUE(PumpUntil([shop] { return shop->GetPaintManager()->IsWindowInitSent(); }));
        }
        return shop;
    }
    static std::vector<std::vector<stItem>> Grid(CWndSelectShop* shop, int tab)
    {
        std::vector<std::vector<stItem>> grid;
        CListUI* list = shop->GetList(tab);
        for (int row = 0; list && row < list->GetCount(); ++row) {
            grid.emplace_back();
            for (const wchar_t* name : kItemButtons) {
                CControlUI* button = shop->GetPaintManager()->FindSubControlByName(list->GetItemAt(row), name);
                if (button && button->GetTag()) grid.back().push_back(ItemOf(button));   // a row in the tag: an item
            }
        }
        return grid;
    }
    static CControlUI* GridButton(CWndSelectShop* shop, int tab, const std::wstring& text)
    {
        CListUI* list = shop->GetList(tab);
        for (int row = 0; list && row < list->GetCount(); ++row)
            for (const wchar_t* name : kItemButtons) {
                CControlUI* button = shop->GetPaintManager()->FindSubControlByName(list->GetItemAt(row), name);
                if (button && button->GetTag() && button->GetText() == text.c_str()) return button;
            }
        return nullptr;
    }
    static std::vector<stItem> Packs(CWndSelectShop* shop, int tab)
    {
        std::vector<stItem> packs;
        CListUI* list = shop->GetList(tab);
        for (int row = 0; list && row < list->GetCount(); ++row)
            if (CControlUI* button = shop->GetPaintManager()->FindSubControlByName(list->GetItemAt(row), kPackButton))
                packs.push_back(ItemOf(button));
        return packs;
    }
    static CControlUI* PackButton(CWndSelectShop* shop, int tab, const std::wstring& name)
    {
        CListUI* list = shop->GetList(tab);
        for (int row = 0; list && row < list->GetCount(); ++row) {
            CControlUI* button = shop->GetPaintManager()->FindSubControlByName(list->GetItemAt(row), kPackButton);
            if (button && button->GetUserData() == name.c_str()) return button;
        }
        return nullptr;
    }
    static void ShowTab(CWndSelectShop* shop, const wchar_t* option)
    {
        static_cast<COptionUI*>(ControlOf(shop, option))->Selected(true);
    }
    static void ClickOn(CWndSelectShop* shop, CControlUI* control)
    {
        ASSERT_NE(control, nullptr);
        shop->GetPaintManager()->SendNotify(control, L"click");
    }
    static std::wstring Folder(DecorationCategory category) { return GetDecorationFolder(category); }
    static void Put(const std::wstring& path, const std::string& bytes)
    {
        CreateDirectoryChain(path.substr(0, path.rfind(L'/') + 1));
        ASSERT_TRUE(WriteFile(WideToUtf8(path), bytes));
    }

    CTestFolders m_folders;
    CFakeObsCore m_engine;
    CLumTVWnd* m_pWnd = nullptr;
};

} // namespace

// Every listed item in its tab and map order, those on disk disabled: a sound whose
// file has the listed digest, a pack whose archive has it, the camera border the
// camera list fetched at once. Seven sound effects make a full row and one more;
// a name without "_" is its own title and id. The shop opens on the tab asked for.
TEST_F(ShopDialog, ListsTheSiteItemsInFiveTabsWithThoseOnDiskMarked)
{
    Put(Folder(DECORATION_SOUND) + L"欢呼.wav", s_pSim->Get("/decoration/5/42/sound.wav"));
    Put(Folder(DECORATION_BACKANIMATOR) + L"51_金色飘带.zip", s_pSim->Get("/decoration/6/51/pack.zip"));
    ASSERT_NO_FATAL_FAILURE(Open());
    DecorationMap& voices = m_pWnd->GetVoiceMap();
    for (const wchar_t* name : {L"44_鼓声", L"45_笑声", L"46_尖叫", L"无编号"})
        voices[name] = {s_pSim->Base() + "/decoration/5/41/sound.wav", true, L""};

    CWndSelectShop* shop = OpenShop(kTextScore);
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->GetShownTab(), kTextScore);
    EXPECT_TRUE(static_cast<COptionUI*>(ControlOf(shop, L"ID_SELECT_OPT_TEXT_SCORE"))->IsSelected());

    using Grid_t = std::vector<std::vector<stItem>>;
    EXPECT_EQ(Grid(shop, kVoice), (Grid_t{{{L"掌声", L"41", true}, {L"欢呼", L"42", false}, {L"口哨", L"43", true},
                                           {L"鼓声", L"44", true}, {L"笑声", L"45", true}, {L"尖叫", L"46", true}},
                                          {{L"无编号", L"无编号", true}}}));
    EXPECT_EQ(Packs(shop, kBackAnimator),
              (std::vector<stItem>{{L"100%", L"51_金色飘带", false}, {L"下载", L"52_火焰", true}}));
    EXPECT_EQ(Packs(shop, kTextScore),
              (std::vector<stItem>{{L"下载", L"61_足球比分", true}, {L"下载", L"62_篮球比分", true}}));
    EXPECT_EQ(Grid(shop, kAtmosphere), (Grid_t{{{L"烟花", L"81", true}, {L"彩带", L"82", true}}}));
    EXPECT_EQ(Grid(shop, kCameBorder), (Grid_t{{{L"金色边框", L"91", false}, {L"简约边框", L"92", true}}}));

    // Thumbnails: the pack's picture and the atmosphere's button show the listed
    // thumbnail; sound effects keep the template's speaker.
    std::wstring atmosphereImage = GridButton(shop, kAtmosphere, L"烟花")->GetBkImage();
    EXPECT_NE(atmosphereImage.find(Folder(DECORATION_ATMOSPHERE) + L"81_烟花.png"), std::wstring::npos);
    CControlUI* packRow = shop->GetList(kBackAnimator)->GetItemAt(1);
    std::wstring packImage = shop->GetPaintManager()->FindSubControlByName(packRow, L"ID_LIST_ITEM_BACK_IMAGE")->GetBkImage();
    EXPECT_NE(packImage.find(Folder(DECORATION_BACKANIMATOR) + L"52_火焰.png"), std::wstring::npos);
    EXPECT_NE(std::wstring(GridButton(shop, kVoice, L"掌声")->GetBkImage()).find(L"PNG_SHOP_VOICE.png"),
              std::wstring::npos);

    ShowTab(shop, L"ID_SELECT_OPT_CAME_BORDER");
    EXPECT_EQ(shop->GetShownTab(), kCameBorder);
    ShowTab(shop, L"ID_SELECT_OPT_VOICE");
    EXPECT_EQ(shop->GetShownTab(), kVoice);
}

// A pack goes through the main window's downloader: the button is disabled at the
// click, shows the percentages on the way and "100%" at the end, and the pack is
// unpacked. Deleting it elsewhere offers it again ("下载"). A download that fails is
// offered again too, instead of showing "100%".
// Opened before the sound board or the camera dialog ever was, the shop fetches the
// atmosphere and border lists itself: neither tab is empty.
TEST_F(ShopDialog, OpenedFirstItListsAtmospheresAndBorders)
{
    ASSERT_NO_FATAL_FAILURE(Open(false));
    CWndSelectShop* shop = OpenShop(kAtmosphere);
    ASSERT_NE(shop, nullptr);
    ASSERT_EQ(Grid(shop, kAtmosphere).size(), 1u);
    EXPECT_EQ(Grid(shop, kAtmosphere)[0].size(), 2u);
    ASSERT_EQ(Grid(shop, kCameBorder).size(), 1u);
    ASSERT_EQ(Grid(shop, kCameBorder)[0].size(), 2u);
    EXPECT_EQ(Grid(shop, kCameBorder)[0][1], (stItem{L"简约边框", L"92", true}));
}

TEST_F(ShopDialog, PackDownloadShowsItsProgressAndItsEnd)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    size_t packBytes = s_pSim->Get("/decoration/6/52/pack.zip").size();
    ASSERT_GT(packBytes, 0u);
    Json::Value trickle;
    trickle["path"] = "/decoration/6/52/pack.zip";
    trickle["trickleBytes"] = (Json::UInt64)(packBytes / 8 + 1);
    trickle["trickleEveryMs"] = 60;
    ASSERT_TRUE(s_pSim->Script(trickle));

    // The banner dialog, open meanwhile, is told the moment the pack is ready.
    struct CNoticeCounter : IWindowProc {
        int notices = 0;
        LRESULT WindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) override
        {
            if (m == WM_PACK_LIST_CHANGED) ++notices;
            return DefWindowProcW(w, m, wp, lp);
        }
    } banner;
    HWND bannerWindow = CreateWindowExW(0, L"WndBase", L"星澜文字动画", WS_POPUP, 0, 0, 10, 10, nullptr, &banner);

    CWndSelectShop* shop = OpenShop(kBackAnimator);
    ASSERT_NE(shop, nullptr);
    CControlUI* button = PackButton(shop, kBackAnimator, L"52_火焰");
    ClickOn(shop, button);
    EXPECT_FALSE(button->IsEnabled()) << "disabled at the click";
    std::set<std::wstring> texts;
    // The last progress shows "100%" before the pack is unpacked; the ready message
    // follows the map's change.
    ASSERT_TRUE(PumpUntil([&] {
        texts.insert(button->GetText().GetData());
        return !m_pWnd->GetBackAnimatorMap()[L"52_火焰"].bNeedDownload;
    }));
    EXPECT_TRUE(PumpUntil([&] { return banner.notices == 1; })) << "the banner dialog lists it at once";
    DestroyWindow(bannerWindow);
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(ItemOf(button), (stItem{L"100%", L"52_火焰", false}));
    std::vector<std::wstring> between;
    for (const std::wstring& text : texts) {
        int percent = (int)wcstol(text.c_str(), nullptr, 10);
        if (percent > 0 && percent < 100 && text == std::to_wstring(percent) + L"%") between.push_back(text);
    }
    EXPECT_GE(between.size(), 2u) << "percentages on the way";
    EXPECT_FALSE(m_pWnd->GetBackAnimatorMap()[L"52_火焰"].bNeedDownload);
    EXPECT_FALSE(IsDirectoryOrMissing(Folder(DECORATION_BACKANIMATOR) + L"52_火焰/animation.json")) << "unpacked";

    m_pWnd->DeleteBackAnimatorRes(L"52_火焰");
    ASSERT_TRUE(PumpUntil([&] { return button->IsEnabled(); }));
    EXPECT_EQ(ItemOf(button), (stItem{L"下载", L"52_火焰", true}));
    EXPECT_TRUE(IsDirectoryOrMissing(Folder(DECORATION_BACKANIMATOR) + L"52_火焰/"));

    Json::Value missing;
    missing["path"] = "/decoration/7/61/pack.zip";
    missing["status"] = 404;
    missing["body"] = "not found";
    ASSERT_TRUE(s_pSim->Script(missing));
    ShowTab(shop, L"ID_SELECT_OPT_TEXT_SCORE");
    CControlUI* failing = PackButton(shop, kTextScore, L"61_足球比分");
    ClickOn(shop, failing);
    EXPECT_FALSE(failing->IsEnabled());
    ASSERT_TRUE(PumpUntil([&] { return failing->IsEnabled(); }));
    EXPECT_EQ(ItemOf(failing), (stItem{L"下载", L"61_足球比分", true}));
    EXPECT_TRUE(m_pWnd->GetTextScoreMap()[L"61_足球比分"].bNeedDownload);
}

// A sound effect is fetched in the click and stored under its title; an open sound
// dialog is told to reload. A failed fetch (an error page, a dropped connection)
// stores nothing and leaves the button for another try, twice in a row. Deleting the
// sound elsewhere offers it again.
TEST_F(ShopDialog, SoundEffectIsFetchedStoredAndDeleted)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    CNoticeWnd soundDialog(kSoundTitle);
    CWndSelectShop* shop = OpenShop(kVoice);
    ASSERT_NE(shop, nullptr);

    // The list gives this sound no digest: only what comes back decides.
    m_pWnd->GetVoiceMap()[L"43_口哨"].strCheckCode.clear();
    struct stFailure {
        const char* why;
        Json::Value reply;
    } failures[] = {{"an error page", Json::objectValue},
                    {"a dropped connection", Json::objectValue},
                    {"a 200 answer that is no sound", Json::objectValue},
                    {"a sound under an error status", Json::objectValue}};
    failures[0].reply["status"] = 404;
    failures[0].reply["body"] = "not found";
    failures[1].reply["drop"] = true;
    failures[2].reply["status"] = 200;
    failures[2].reply["body"] = "<html>maintenance</html>";
    failures[3].reply["status"] = 500;
    failures[3].reply["body"] = "RIFFxxxxWAVEfmt ";
    for (stFailure& failure : failures) {
        failure.reply["path"] = "/decoration/5/43/sound.wav";
        failure.reply["times"] = 2;
        ASSERT_TRUE(s_pSim->Script(failure.reply));
        CControlUI* button = GridButton(shop, kVoice, L"口哨");
        for (int click = 0; click < 2; ++click) {
            ClickOn(shop, button);
            EXPECT_TRUE(button->IsEnabled()) << failure.why << ", click " << click + 1;
        }
        EXPECT_TRUE(IsDirectoryOrMissing(Folder(DECORATION_SOUND) + L"口哨.wav")) << failure.why;
        EXPECT_TRUE(m_pWnd->GetVoiceMap()[L"43_口哨"].bNeedDownload) << failure.why;
    }
    EXPECT_TRUE(soundDialog.notices.empty());
    // Once the site answers with the sound, the digest-less one is kept.
    CControlUI* whistle = GridButton(shop, kVoice, L"口哨");
    ClickOn(shop, whistle);
    EXPECT_FALSE(whistle->IsEnabled());
    EXPECT_EQ(ReadFile(WideToUtf8(Folder(DECORATION_SOUND) + L"口哨.wav")), s_pSim->Get("/decoration/5/43/sound.wav"));
    ASSERT_TRUE(PumpUntil([&] { return !soundDialog.Of(WM_VOICE_LIST_CHANGED).empty(); }));
    soundDialog.notices.clear();

    CControlUI* button = GridButton(shop, kVoice, L"掌声");
    ClickOn(shop, button);
    EXPECT_FALSE(button->IsEnabled());
    EXPECT_EQ(ReadFile(WideToUtf8(Folder(DECORATION_SOUND) + L"掌声.wav")), s_pSim->Get("/decoration/5/41/sound.wav"));
    EXPECT_FALSE(m_pWnd->GetVoiceMap()[L"41_掌声"].bNeedDownload);
    ASSERT_TRUE(PumpUntil([&] { return !soundDialog.Of(WM_VOICE_LIST_CHANGED).empty(); }));

    m_pWnd->DeleteVoiceRes(L"掌声");
    ASSERT_TRUE(PumpUntil([&] { return button->IsEnabled(); }));
    EXPECT_TRUE(IsDirectoryOrMissing(Folder(DECORATION_SOUND) + L"掌声.wav"));
}

// Atmospheres and borders stay enabled until their ready message; deletions enable
// them again; a message naming no item changes nothing. Once the shop is closed the
// same events reach nothing, and the next opening shows the maps as they are then.
TEST_F(ShopDialog, MessagesReachTheShopOnlyWhileItIsOpen)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    CWndSelectShop* shop = OpenShop(kAtmosphere);
    ASSERT_NE(shop, nullptr);
    CControlUI* fireworks = GridButton(shop, kAtmosphere, L"烟花");
    ClickOn(shop, fireworks);
    EXPECT_TRUE(fireworks->IsEnabled()) << "until the ready message";
    ASSERT_TRUE(PumpUntil([&] { return !fireworks->IsEnabled(); }));
    EXPECT_FALSE(IsDirectoryOrMissing(Folder(DECORATION_ATMOSPHERE) + L"81_烟花/atmosphere.json"));

    std::vector<stItem> packs = Packs(shop, kBackAnimator);
    ::PostMessageW(shop->GetHWND(), WM_RES_DOWNLOAD_PROGRESS, (WPARAM) new std::wstring(L"99_不存在"), 50);
    ::PostMessageW(shop->GetHWND(), WM_SHOP_PACK_READY, (WPARAM) new std::wstring(L"99_不存在"), 0);
    ::PostMessageW(shop->GetHWND(), WM_SHOP_ATMOSPHERE_DELETED, (WPARAM) new std::wstring(L"82_彩带x"), 0);
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(Packs(shop, kBackAnimator), packs);
    EXPECT_EQ(Grid(shop, kAtmosphere)[0][0], (stItem{L"烟花", L"81", false}));

    m_pWnd->DeleteAtmosphereRes(L"81_烟花");
    m_pWnd->GetCameBorderMap()[L"91_金色边框"].bNeedDownload = true;   // as the camera dialog does
    m_pWnd->DeleteCameBorderRes(L"91_金色边框");
    CControlUI* border = GridButton(shop, kCameBorder, L"金色边框");
    ASSERT_TRUE(PumpUntil([&] { return fireworks->IsEnabled() && border->IsEnabled(); }));

    Click(shop, L"ID_SELECT_BTN_CLOSE");
    ASSERT_TRUE(PumpUntil([] { return !::FindWindowW(nullptr, kShopTitle); }));
    int kind = DECORATION_KIND_CAMEBORDER;
    m_pWnd->DownloadDecoration({L"92_简约边框", m_pWnd->GetCameBorderMap()[L"92_简约边框"].strUrl, kind, L""});
    m_pWnd->DeleteBackAnimatorRes(L"51_金色飘带");
    ASSERT_TRUE(PumpUntil([this] { return !m_pWnd->GetCameBorderMap()[L"92_简约边框"].bNeedDownload; }));

    shop = OpenShop(kCameBorder);
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(Grid(shop, kCameBorder),
              (std::vector<std::vector<stItem>>{{{L"金色边框", L"91", true}, {L"简约边框", L"92", false}}}));
}

// Names from the site become file names only when they are single safe names: other
// entries are not offered, and nothing is written beside the folders.
TEST_F(ShopDialog, HostileNamesAreNotOffered)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    std::string sound = s_pSim->Base() + "/decoration/5/41/sound.wav";
    for (const wchar_t* name : {L"47_../../escape", L"48_.hidden", L"49_a/b", L"../50_up"})
        m_pWnd->GetVoiceMap()[name] = {sound, true, L""};
    for (const wchar_t* name : {L"83_../../escape", L"84_a\nb"})
        m_pWnd->GetAtmosphereMap()[name] = {sound, true, L""};
    m_pWnd->GetTextScoreMap()[L"63_../../escape"] = {sound, true, L""};

    CWndSelectShop* shop = OpenShop(kVoice);
    ASSERT_NE(shop, nullptr);
    std::vector<std::wstring> voices, atmospheres;
    for (const auto& row : Grid(shop, kVoice))
        for (const stItem& item : row) voices.push_back(item.data + L"_" + item.text);
    for (const auto& row : Grid(shop, kAtmosphere))
        for (const stItem& item : row) atmospheres.push_back(item.data + L"_" + item.text);
    EXPECT_EQ(voices, (std::vector<std::wstring>{L"41_掌声", L"42_欢呼", L"43_口哨"}));
    EXPECT_EQ(atmospheres, (std::vector<std::wstring>{L"81_烟花", L"82_彩带"}));
    EXPECT_EQ(Packs(shop, kTextScore).size(), 2u);
    EXPECT_TRUE(IsDirectoryOrMissing(GetDecorationDownloadFolder() + L"escape.wav"));
}

// The camera dialog's "商城" opens the shop at the camera borders; opening it again
// from elsewhere raises that shop and keeps its tab.
TEST_F(ShopDialog, CameraDialogOpensTheShopAtTheBorders)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    m_engine.SetVideoDevices({{L"USB Camera", L"/dev/video0", {{1280, 720}}}});
    int shownTab = -1;
    bool opened = false;
    auto* camera = new CWndSelectCame(L"select_came.xml", L"skin", m_pWnd, L"");
    RunModal(camera, m_pWnd->GetHWND(), kCameraTitle, WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW,
             [&](CWndBase* dialog) {
                 Click(dialog, L"ID_BTN_CAME_SHOP");
                 opened = ::FindWindowW(nullptr, kShopTitle) != nullptr;
                 int tab = kTextScore;
                 if (CWndSelectShop* shop = m_pWnd->ShowShopWindow(m_pWnd->GetHWND(), tab)) {
                     PumpUntil([shop] { return shop->GetPaintManager()->IsWindowInitSent(); });
                     shownTab = shop->GetShownTab();
                 }
                 Click(dialog, L"ID_Lum_Button_Cancel_UI");
             });
    EXPECT_TRUE(opened);
    EXPECT_EQ(shownTab, kCameBorder);
    EXPECT_TRUE(PumpUntil([] { return !::FindWindowW(nullptr, kShopTitle); })) << "gone with its owner";
}

// A pack downloaded in the shop that the banner or the score-board dialog opened is
// listed in that dialog as soon as it is unpacked, without 刷新列表; a picture of
// each list then.
TEST_F(ShopDialog, APackDownloadedFromTheShopIsListedInTheDialogThatOpenedIt)
{
    struct stCase {
        const char* why;
        DecorationCategory category;
        const char* site;             // the site's folder of the kind's packs
        const wchar_t* have, *fetch;  // the pack on disk, the one downloaded
        const wchar_t* title;
        int tab;
        std::function<CWndBase*(CLumTVWnd*)> make;
        const char* picture;
    } cases[] = {
        {"the banner dialog", DECORATION_BACKANIMATOR, "/decoration/6/", L"51_金色飘带", L"52_火焰", kBannerTitle,
         kBackAnimator,
         [](CLumTVWnd* main) { return new WndSelectTextAnimator(L"select_text_animator.xml", L"skin", main, L""); },
         "banner_list_after_shop_download.png"},
        {"the score-board dialog", DECORATION_TEXTSCORE, "/decoration/7/", L"61_足球比分", L"62_篮球比分",
         kScoreBoardTitle, kTextScore,
         [](CLumTVWnd* main) { return new WndSelectTextScore(L"select_text_score.xml", L"skin", main, L""); },
         "score_board_list_after_shop_download.png"},
    };
    for (const stCase& c : cases) {
        for (const wchar_t* name : {c.have, c.fetch})
            Put(Folder(c.category) + name + L".png",
                s_pSim->Get(c.site + WideToUtf8(name).substr(0, 2) + "/thumb.png"));
        Put(Folder(c.category) + c.have + L".zip", s_pSim->Get(c.site + WideToUtf8(c.have).substr(0, 2) + "/pack.zip"));
    }
    ASSERT_NO_FATAL_FAILURE(Open(false));
    ASSERT_TRUE(PumpUntil([this] {
        return m_pWnd->GetBackAnimatorMap().size() == 2 && m_pWnd->GetTextScoreMap().size() == 2;
    })) << "the site's pack lists";
    auto packs = [](CListUI* list) {
        std::vector<std::wstring> names;
        for (int i = 0; i < list->GetCount(); ++i) {
            CControlUI* option = list->GetManager()->FindSubControlByName(list->GetItemAt(i), L"ID_OPT_LIST_TEXT_ANIMATOR");
            names.push_back(option ? option->GetUserData().GetData() : L"");
        }
        return names;
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::wstring> before, after;
        int shownTab = -1;
        RunModal(c.make(m_pWnd), m_pWnd->GetHWND(), c.title, WS_POPUP, WS_EX_TOOLWINDOW, [&](CWndBase* dialog) {
            CListUI* list = static_cast<CListUI*>(ControlOf(dialog, L"ID_LIST_ANIMATOR_BACK_INAME"));
            before = packs(list);
            Click(dialog, L"ID_BTN_ANIMATOR_SHOP");
            auto* shop = dynamic_cast<CWndSelectShop*>(WindowProcOf(::FindWindowW(nullptr, kShopTitle)));
            ASSERT_NE(shop, nullptr);
            ASSERT_TRUE(PumpUntil([shop] { return shop->GetPaintManager()->IsWindowInitSent(); }));
            shownTab = shop->GetShownTab();
            ClickOn(shop, PackButton(shop, c.tab, c.fetch));
            EXPECT_TRUE(PumpUntil([&] { return list->GetCount() == 2; })) << "listed without 刷新列表";
            after = packs(list);
            ClickOn(shop, ControlOf(shop, L"ID_SELECT_BTN_CLOSE"));   // the host closes the shop to see the list
            EXPECT_TRUE(PumpUntil([] { return !::FindWindowW(nullptr, kShopTitle); }));
            ShootScreen(BuildFolder() + c.picture);
            Click(dialog, L"ID_Lum_Button_Cancel_UI");
        });
        EXPECT_EQ(shownTab, c.tab);
        EXPECT_EQ(before, std::vector<std::wstring>{c.have});
        EXPECT_EQ(after, (std::vector<std::wstring>{c.have, c.fetch}));
    }
}

// The shop as the X server shows it, on the camera borders: the caption's blue, the
// listed thumbnails' colours inside their buttons, and the mark of the border on disk.
TEST_F(ShopDialog, ScreenPicture)
{
    // The start-up's list mirror stores the pack thumbnails; here they are put in place.
    for (const wchar_t* name : {L"51_金色飘带", L"52_火焰"})
        Put(Folder(DECORATION_BACKANIMATOR) + name + L".png",
            s_pSim->Get("/decoration/6/" + WideToUtf8(name).substr(0, 2) + "/thumb.png"));
    ASSERT_NO_FATAL_FAILURE(Open());
    CWndSelectShop* shop = OpenShop(kCameBorder);
    ASSERT_NE(shop, nullptr);
    QImage picture = ShootWindow(shop->GetHWND(), BuildFolder() + "shop_dialog.png");
    if (picture.isNull()) GTEST_SKIP() << "no display or no ffmpeg";
    EXPECT_EQ(picture.pixelColor(300, 20).rgb() & 0xFFFFFF, 0x1F6FD1u) << "caption";
    for (const wchar_t* title : {L"金色边框", L"简约边框"}) {
        CControlUI* button = GridButton(shop, kCameBorder, title);
        ASSERT_NE(button, nullptr);
        std::wstring name = button->GetUserData().GetData() + std::wstring(L"_") + title;
        QImage thumb(QString::fromStdWString(Folder(DECORATION_CAMEBORDER) + name + L".png"));
        ASSERT_FALSE(thumb.isNull());
        RECT rc = button->GetPos();
        QColor shown = picture.pixelColor(rc.left + 48, rc.top + 28);
        QColor listed = thumb.pixelColor(thumb.width() / 2, thumb.height() / 2);
        EXPECT_NEAR(shown.red(), listed.red(), 8) << WideToUtf8(title);
        EXPECT_NEAR(shown.green(), listed.green(), 8) << WideToUtf8(title);
        EXPECT_NEAR(shown.blue(), listed.blue(), 8) << WideToUtf8(title);
    }
    // The other kinds of page, for a person to look at.
    ShowTab(shop, L"ID_SELECT_OPT_VOICE");
    EXPECT_FALSE(ShootWindow(shop->GetHWND(), BuildFolder() + "shop_dialog_voice.png").isNull());
    ShowTab(shop, L"ID_SELECT_OPT_BACK_ANIMATOR");
    QImage packs = ShootWindow(shop->GetHWND(), BuildFolder() + "shop_dialog_packs.png");
    ASSERT_FALSE(packs.isNull());
    CControlUI* firstRow = shop->GetList(kBackAnimator)->GetItemAt(0);
    RECT rc = shop->GetPaintManager()->FindSubControlByName(firstRow, L"ID_LIST_ITEM_BACK_IMAGE")->GetPos();
    QImage thumb(QString::fromStdWString(Folder(DECORATION_BACKANIMATOR) + L"51_金色飘带.png"));
    ASSERT_FALSE(thumb.isNull());
    EXPECT_EQ(packs.pixelColor((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2).rgb() & 0xFFFFFF,
              thumb.pixelColor(thumb.width() / 2, thumb.height() / 2).rgb() & 0xFFFFFF);
}
