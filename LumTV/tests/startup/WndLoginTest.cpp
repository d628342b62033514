// The login window: reply parsing, the account login against the site simulator
// and against exact replies, what it saves (and never saves), saved accounts,
// the delete options, the web-login message, the offline login, and a hostile
// site's replies.
#include "HostileSite.h"
#include "LoopbackServer.h"
#include "StartupTestSupport.h"
#include "WndLogin.h"
#include "WndLoginSetup.h"

#include "SiteUrl.h"
#include "win32/Profile.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <atomic>
#include <mutex>

using namespace DuiLib;
using namespace startup_test;

namespace {

// The picture and room addresses are paths without a host, which the window has to complete with
// the site's address. The parsing test and the web login test both compare against these values.
const char* const kHost1Reply =
    "{\"status\":200,\"data\":{\"user_token\":\"a0e69ff2e3a174ce956c19f6\",\"rtmp\":\"rtmp://127.0.0.1:1935/live\","
    "\"user_name\":\"主播一号\",\"user_img\":\"/images/user/host1.jpg\",\"stream_key\":\"room10001_f104916a\","
    "\"room_num\":\"10001\",\"user_id\":\"1001\",\"room_url\":\"/room/10001\",\"socketUrl\":\"http://127.0.0.1:8082\","
    "\"room_level\":\"0\",\"user_is_hoster\":\"1\"}}";

// What one run of the login window showed and handed over.
struct stLoginRun {
    // Stays 0 when the window could not be created, which differs from 1 for a login and 2 for a
    // window closed without one.
    UINT result = 0;
    std::vector<std::wstring> boxes;
    std::wstring account, token, userName, roomNum, roomUrl, pushUrl, streamKey, headImage;
    std::string socketUrl;
    bool official = false, hoster = false, offline = false;
};

CControlUI* Find(CLoginWnd* w, const wchar_t* name) { return w->GetPaintManager()->FindControl(name); }

void SetEdit(CLoginWnd* w, const wchar_t* name, const wchar_t* text)
{
    // The cast is unchecked: the name must exist in the skin and belong to an edit, or the test
    // crashes instead of failing.
    static_cast<CEditUI*>(Find(w, name))->SetText(text);
}

void ClickControl(HWND window, CControlUI* control)
{
    RECT rc = control->GetPos();
    LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    ::SendMessageW(window, WM_MOUSEMOVE, 0, at);
    ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(window, WM_LBUTTONUP, 0, at);
}

void Click(CLoginWnd* w, const wchar_t* name) { ClickControl(w->GetHWND(), Find(w, name)); }

// Shows the window modally, runs act inside its loop, answers every message box
// (noting its text) and closes the window with 2 when act left it open.
stLoginRun RunLogin(const std::function<void(CLoginWnd*)>& act, bool offlineAllowed = false)
{
    stLoginRun run;
    auto* w = new CLoginWnd(L"WndLoginMany.xml", L"skin");
    // Set before Create, so the choice is known when the window builds its controls.
    w->SetOfflineAllowed(offlineAllowed);
    if (!w->Create(nullptr, L"星澜登录", 0x00040000, 0x00000100)) {
        delete w;
        return run;
    }
    HWND window = w->GetHWND();
    // A timer answers the boxes because act may still be held up by the very click that opened
    // one; the timer goes on firing in the box's message loop.
    QTimer boxes;
    boxes.setInterval(10);
    HWND answered = nullptr;   // a box answered once closes at its next message
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        HWND box = FindWindowW(L"WndBase", L"星澜提示框");
        // With a tick every 10 ms the same box can be found again before it is gone. Comparing
        // handles keeps its text from being noted twice, which would break the tests that expect
        // exactly one box.
        if (!box || box == answered) return;
        // The text is read before the box is closed, but noted only if closing worked; otherwise
        // the next tick tries again.
        std::wstring text = OpenMsgBoxText();
        if (CloseOpenMsgBox()) {
            answered = box;
            run.boxes.push_back(text);
        }
    });
    boxes.start();
    // The saved accounts are loaded on "windowinit", which comes with the first paint.
    QTimer start;
    start.setInterval(5);
    QObject::connect(&start, &QTimer::timeout, [&] {
        if (!w->GetPaintManager()->IsWindowInitSent()) return;
        // Stopped before act, since act can run nested message loops in which another tick would
        // start it a second time.
        start.stop();
        act(w);
        // A successful login has already closed the window with 1. The handle was saved earlier,
        // so this check can tell, and 2 is posted only to a window that is still open.
        if (IsWindow(window)) ::PostMessageW(window, WM_CLOSE, 2, 0);
    });
    start.start();
    run.result = w->ShowModal();
    boxes.stop();
    // The login's values stay in the object after its window has closed; they are copied out here
    // because the object is deleted below.
    run.account = w->GetAccount();
    run.token = w->GetToken();
    run.userName = w->GetUserName();
    run.roomNum = w->GetRoomNum();
    run.roomUrl = w->GetRoomUrl();
    run.pushUrl = w->GetPushUrl();
    run.streamKey = w->GetStreamKey();
    run.headImage = w->GetHeadImagePath();
    run.socketUrl = w->GetSocketUrl();
    run.official = w->IsOfficialAccount();
    run.hoster = w->IsHoster();
    run.offline = w->IsOfflineLogin();
    delete w;
    return run;
}

// Fills both fields directly, without focus changes, and clicks the login button. Must be called
// inside RunLogin's act, when the window has been initialised.
void TypeLogin(CLoginWnd* w, const wchar_t* account, const wchar_t* password)
{
    SetEdit(w, L"ID_LOGIN_COMBO_USER_ACCOUNT", account);
    SetEdit(w, L"ID_LOGIN_COMBO_USER_PASSWORD", password);
    Click(w, L"ID_LOGIN_BTN_LANDING");
}

// An exact-reply site: the login answers with the scripted body, pictures with a
// small JPEG-like body; every login body is noted.
class CLoginFixture {
public:
    // The handlers are registered before the server starts. The login handler answers with
    // whatever Reply set last, and the empty string until then.
    CLoginFixture()
    {
        m_server.Server().Post("/app/user/login", [this](const httplib::Request& request, httplib::Response& response) {
            // Requests are handled on the server's threads while the test thread changes the reply
            // and reads the bodies, so all three take this lock.
            std::lock_guard<std::mutex> guard(m_lock);
            m_bodies.push_back(request.body);
            response.set_content(m_reply, "application/json");
        });
        // Any path asked for with GET gets the same picture, so a test may use whatever picture
        // address it likes.
        m_server.Server().Get(R"(/.*)", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("\xFF\xD8picture", "image/jpeg");
        });
        m_server.Start();
    }
    void Reply(const std::string& body)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_reply = body;
    }
    // Returns a copy made under the lock, so the caller can look through it while requests still
    // arrive.
    std::vector<std::string> Bodies()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_bodies;
    }
    int Port() const { return m_server.Port(); }

private:
    CLoopbackServer m_server;
    std::mutex m_lock;
    std::string m_reply;
    std::vector<std::string> m_bodies;
};

class LoginWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folders.Ready());
        ASSERT_TRUE(OpenProgramSkin());
    }
    std::string User() const { return m_folders.Talvern() + "/user"; }
    std::wstring UserInfo(const wchar_t* key)
    {
        // The default text tells a missing key from one that is present but empty; the web login
        // test relies on that difference.
        return GetProfileString(QString::fromStdString(User() + "/userInfo.ini").toStdWString(), L"General", key, L"<missing>");
    }
    CTestFolders m_folders;
};

} // namespace

TEST(LoginReplyParsing, ReadsEveryFieldAsText)
{
    CTestFolders folders;
    folders.PointSiteAt(18080);
    struct stRow {
        std::string reply;
        bool ok;
        const char* why;
    } rows[] = {
        {kHost1Reply, true, "the fixture's reply"},
        {"/* comment */ {\"status\":200,\"data\":{}}", true, "comments are allowed"},
        {"{\"status\":200}", true, "missing data counts as an empty object"},
        {"{\"status\":200,\"data\":null}", true, "null data counts as an empty object"},
        {"{\"status\":200,\"data\":\"x\"}", false, "data as text"},
        {"{\"status\":200,\"data\":5}", false, "data as a number"},
        {"{\"status\":200,\"data\":[]}", false, "data as an array"},
        {"{\"status\":\"200\",\"data\":{}}", false, "status as text"},
        {"{\"status\":{},\"data\":{}}", false, "status as an object"},
        {"{\"data\":{}}", false, "missing status counts as 0"},
        {"{\"status\":500,\"data\":{}}", false, "another status"},
        {"{\"status\":200,\"data\":{\"user_token\":{\"a\":1}}}", false, "a field that is an object"},
        {"{\"status\":200,\"data\":{\"room_num\":[1]}}", false, "a field that is an array"},
        {"not json", false, "not JSON"},
        {"[200]", false, "not an object"},
        {"", false, "empty"},
    };
    for (const stRow& row : rows) {
        // A fresh window for each row, so no field parsed from an earlier reply is left over.
        CLoginWnd login(L"WndLoginMany.xml", L"skin");
        // ParseLoginReply takes the text by reference and may replace it with the site's message,
        // so it gets a copy and the row stays available for comparison.
        std::string text = row.reply;
        EXPECT_EQ(login.ParseLoginReply(text), row.ok) << row.why;
        if (!row.ok) EXPECT_EQ(text, row.reply) << row.why << ": the text stays";
    }
}

TEST(LoginReplyParsing, FieldsAddressesAndFlags)
{
    CTestFolders folders;
    folders.PointSiteAt(18080);
    const std::string site = "http://127.0.0.1:18080";
    CLoginWnd login(L"WndLoginMany.xml", L"skin");
    std::string text = kHost1Reply;
    ASSERT_TRUE(login.ParseLoginReply(text));
    EXPECT_EQ(login.GetToken(), L"a0e69ff2e3a174ce956c19f6");
    EXPECT_EQ(login.GetPushUrl(), L"rtmp://127.0.0.1:1935/live");
    EXPECT_EQ(login.GetUserName(), L"主播一号");
    EXPECT_EQ(login.GetStreamKey(), L"room10001_f104916a");
    EXPECT_EQ(login.GetRoomNum(), L"10001");
    EXPECT_EQ(login.GetRoomUrl(), QString::fromStdString(site + "/room/10001").toStdWString());
    EXPECT_EQ(login.GetSocketUrl(), "http://127.0.0.1:8082");
    EXPECT_FALSE(login.IsOfficialAccount());
    EXPECT_TRUE(login.IsHoster());

    // The flag is set when the value's text is exactly "1". The number 1 reads as "1" and counts,
    // while "01", " 1" and the boolean, which reads as "true", do not.
    struct stFlag {
        std::string value;
        bool set;
    } flags[] = {{"\"1\"", true}, {"1", true}, {"\"01\"", false}, {"\"true\"", false}, {"true", false}, {"\"0\"", false},
                 {"null", false}, {"\" 1\"", false}};
    for (const stFlag& flag : flags) {
        CLoginWnd one(L"WndLoginMany.xml", L"skin");
        // The same value goes into both fields, so one reply checks both flags.
        std::string reply = "{\"status\":200,\"data\":{\"room_level\":" + flag.value + ",\"user_is_hoster\":" + flag.value + "}}";
        ASSERT_TRUE(one.ParseLoginReply(reply)) << flag.value;
        EXPECT_EQ(one.IsOfficialAccount(), flag.set) << flag.value;
        EXPECT_EQ(one.IsHoster(), flag.set) << flag.value;
    }

    // A room address that is already complete still gets the site in front; numbers
    // and booleans read as their text.
    CLoginWnd two(L"WndLoginMany.xml", L"skin");
    std::string reply = "{\"status\":200,\"data\":{\"room_url\":\"http://other/room/1\",\"room_num\":10002,\"user_name\":true}}";
    ASSERT_TRUE(two.ParseLoginReply(reply));
    // The site's address is put in front without looking at the value, so a complete address ends
    // up with two schemes.
    EXPECT_EQ(two.GetRoomUrl(), QString::fromStdString(site + "http://other/room/1").toStdWString());
    EXPECT_EQ(two.GetRoomNum(), L"10002");
    EXPECT_EQ(two.GetUserName(), L"true");
}

TEST(LoginReplyParsing, RefusalTakesTheSiteMessage)
{
    CLoginWnd login(L"WndLoginMany.xml", L"skin");
    std::string text = "{\"status\":403,\"data\":\"账号或密码错误\"}";
    EXPECT_FALSE(login.ParseLoginReply(text));
    // When data is a text in a refused reply, it replaces the whole reply, and this is what the
    // user gets to see.
    EXPECT_EQ(text, "账号或密码错误");
}

// The number before the first dot picks the level, compared as a number: "10.0.9200" counts as 10,
// and "9.11" as 9 despite the 11 behind the dot.
TEST(LoginBrowserEmulation, LevelsFromTheEngineVersion)
{
    EXPECT_EQ(CLoginWnd::BrowserEmulationValue(L"11.0.9600.18537"), 11001u);
    EXPECT_EQ(CLoginWnd::BrowserEmulationValue(L"10.0.9200"), 10001u);
    EXPECT_EQ(CLoginWnd::BrowserEmulationValue(L"9.11"), 9999u);
    EXPECT_EQ(CLoginWnd::BrowserEmulationValue(L"8.0.7601"), 8888u);
    EXPECT_EQ(CLoginWnd::BrowserEmulationValue(L"11"), 8888u) << "no \".\" reads as 8";
}

TEST_F(LoginWindow, UntouchedFieldsAskForAccountThenPasswordAndSendNothing)
{
    CLoginFixture site;
    m_folders.PointSiteAt(site.Port());
    stLoginRun run = RunLogin([](CLoginWnd* w) { Click(w, L"ID_LOGIN_BTN_LANDING"); });
    // Exactly one box: the check stops at the missing account and does not go on to the password.
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0], L"请您输入账号后再登录");
    EXPECT_EQ(run.result, 2u);

    run = RunLogin([](CLoginWnd* w) {
        SetEdit(w, L"ID_LOGIN_COMBO_USER_ACCOUNT", L"host1");
        Click(w, L"ID_LOGIN_BTN_LANDING");
    });
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0], L"请您输入密码后再登录");
    // Covers both runs, as they share the fixture: neither click reached the site.
    EXPECT_TRUE(site.Bodies().empty());
}

TEST_F(LoginWindow, PlaceholdersFollowFocus)
{
    RunLogin([](CLoginWnd* w) {
        auto* account = static_cast<CEditUI*>(Find(w, L"ID_LOGIN_COMBO_USER_ACCOUNT"));
        auto* password = static_cast<CEditUI*>(Find(w, L"ID_LOGIN_COMBO_USER_PASSWORD"));
        EXPECT_EQ(account->GetText(), L"请输入邮箱/手机号");
        EXPECT_EQ(password->GetText(), L"请输入邮箱密码");
        CPaintManagerUI* pm = w->GetPaintManager();
        // The focus notifications are sent by hand, so the test does not depend on the window
        // system giving the window real focus.
        pm->SendNotify(account, DUI_MSGTYPE_SETFOCUS);
        EXPECT_EQ(account->GetText(), L"");
        pm->SendNotify(account, DUI_MSGTYPE_KILLFOCUS);
        pm->SendNotify(password, DUI_MSGTYPE_SETFOCUS);
        EXPECT_EQ(account->GetText(), L"请输入邮箱/手机号") << "an empty account gets its placeholder back";
        EXPECT_EQ(password->GetText(), L"");
        // A text other than the placeholder must survive losing focus; the emptied field further
        // down must get its placeholder back.
        password->SetText(L"typed");
        pm->SendNotify(password, DUI_MSGTYPE_KILLFOCUS);
        EXPECT_EQ(password->GetText(), L"typed") << "a typed password stays";
        password->SetText(L"");
        pm->SendNotify(password, DUI_MSGTYPE_KILLFOCUS);
        EXPECT_EQ(password->GetText(), L"请输入邮箱密码");
    });
}

TEST_F(LoginWindow, AccountLoginAgainstTheSimulatorSavesWhatItShould)
{
    CSiteSimulator sim;
    if (!sim.Start()) GTEST_SKIP() << "the site simulator needs node";
    int port = std::stoi(sim.Base().substr(sim.Base().rfind(':') + 1));
    m_folders.PointSiteAt(port);

    // Runs the whole path: the typed fields, the request, the parsed reply, the picture download
    // and the files written to the user folder.
    stLoginRun run = RunLogin([](CLoginWnd* w) { TypeLogin(w, L"host1", L"pass1"); });
    EXPECT_TRUE(run.boxes.empty());
    ASSERT_EQ(run.result, 1u);
    // The simulator keeps the requests it received; asking it shows what really went over the
    // wire, and that the login was sent once.
    Json::Value requests = sim.Call("GET", "/requests?path=/app/user/login");
    ASSERT_EQ(requests["requests"].size(), 1u);
    EXPECT_EQ(requests["requests"][0]["body"].asString(), "email=host1&password=pass1");
    EXPECT_EQ(run.account, L"host1");
    EXPECT_EQ(run.token, L"a0e69ff2e3a174ce956c19f6");
    EXPECT_EQ(run.roomNum, L"10001");
    EXPECT_TRUE(run.hoster);
    EXPECT_FALSE(run.offline);

    std::string head = User() + "/host1/Header.jpg";
    EXPECT_EQ(run.headImage, QString::fromStdString(head).toStdWString());
    // Compared byte for byte with what the site serves at the path named in the login reply.
    EXPECT_EQ(ReadFile(head), sim.Get("/images/user/host1.jpg"));
    EXPECT_EQ(UserInfo(L"UserName"), L"host1");
    EXPECT_EQ(UserInfo(L"SavePassword"), L"1");
    // No keyring here: the password is not remembered, and nowhere written in clear.
    EXPECT_FALSE(Exists(User() + "/host1/user.data"));
    // Searches the whole data folder rather than the expected files, so a password left in a log
    // or a settings file is found too.
    EXPECT_FALSE(AnyFileHolds(m_folders.AppData(), L"pass1"));
}

TEST_F(LoginWindow, AWrongPasswordShowsTheSiteMessageAndSavesNothing)
{
    CSiteSimulator sim;
    if (!sim.Start()) GTEST_SKIP() << "the site simulator needs node";
    m_folders.PointSiteAt(std::stoi(sim.Base().substr(sim.Base().rfind(':') + 1)));
    stLoginRun run = RunLogin([](CLoginWnd* w) { TypeLogin(w, L"host1", L"wrong"); });
    EXPECT_EQ(run.result, 2u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0], L"账号或密码错误");
    // The account's folder must not appear before the site has accepted the login.
    EXPECT_FALSE(Exists(User() + "/host1"));
}

TEST_F(LoginWindow, BodyValuesArePercentEncoded)
{
    CLoginFixture site;
    // A refusal is enough here, as just the request body matters; the window stays open and
    // RunLogin closes it.
    site.Reply("{\"status\":403,\"data\":\"no\"}");
    m_folders.PointSiteAt(site.Port());
    RunLogin([](CLoginWnd* w) { TypeLogin(w, L"a&b=c中", L"p w+%"); });
    ASSERT_EQ(site.Bodies().size(), 1u);
    // "&" and "=" would otherwise split the form: they become %26 and %3D. The Chinese character
    // is sent as its three UTF-8 bytes, a space as "+", and so a real "+" must become %2B and "%"
    // must become %25.
    EXPECT_EQ(site.Bodies()[0], "email=a%26b%3Dc%E4%B8%AD&password=p+w%2B%25");
}

TEST_F(LoginWindow, BadRepliesShowAnErrorAndWriteNothing)
{
    CLoginFixture site;
    m_folders.PointSiteAt(site.Port());
    struct stRow {
        std::string reply;
        std::wstring shown;   // empty: the reply itself
        const char* why;
    } rows[] = {
        {"<html>bad gateway</html>", L"<html>bad gateway</html>", "not JSON"},
        {"{\"status\":200,\"data\":{\"room_num\":[\"x\"]}}", L"", "a field of the wrong type"},
        {"{\"status\":\"200\",\"data\":{}}", L"{\"status\":\"200\",\"data\":{}}", "status as text"},
        {std::string(10 * 1024 * 1024, 'x'), L"未指定错误", "a reply of 10 MB"},
        // A failed reply that carries a token never shows it.
        {"{\"status\":500,\"data\":{\"user_token\":\"a0e69ff2e3a174ce956c19f6\"}}", L"", "a token in a failed reply"},
    };
    for (const stRow& row : rows) {
        site.Reply(row.reply);
        stLoginRun run = RunLogin([](CLoginWnd* w) { TypeLogin(w, L"host1", L"pass1"); });
        EXPECT_EQ(run.result, 2u) << row.why;
        ASSERT_EQ(run.boxes.size(), 1u) << row.why;
        // Rows with a known text compare it whole. For the others it is enough that the reply's
        // "status" is still visible, which shows that the box holds the reply and not a general
        // error.
        if (!row.shown.empty()) EXPECT_EQ(run.boxes[0], row.shown) << row.why;
        else EXPECT_NE(run.boxes[0].find(L"status"), std::wstring::npos) << row.why;
        // At most 1000 characters of a reply are shown, plus one for the ellipsis that marks the
        // cut.
        EXPECT_LE(run.boxes[0].size(), 1001u) << row.why;
        EXPECT_EQ(run.boxes[0].find(L"a0e69ff2e3a174ce956c19f6"), std::wstring::npos) << row.why;
        EXPECT_FALSE(Exists(User() + "/host1")) << row.why;
        // Looks at the folder above the data as well: its entries must be exactly these three, so
        // nothing was written beside them.
        EXPECT_EQ(ListFolder(m_folders.Root()), (std::vector<std::string>{"appdata", "run", "site.ini"})) << row.why;
    }
}

TEST_F(LoginWindow, NoSiteShowsTheTransferError)
{
    m_folders.PointSiteAt(0);   // nothing listens there
    stLoginRun run = RunLogin([](CLoginWnd* w) { TypeLogin(w, L"host1", L"pass1"); });
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0], L"未指定错误");
}

TEST_F(LoginWindow, NamesFromOutsideNeverLeaveTheDataFolder)
{
    CLoginFixture site;
    m_folders.PointSiteAt(site.Port());
    // A victim beside the data folder's "TALVERN" that a climbing room name would reach.
    std::string victim = m_folders.AppData() + "/victim";
    WriteFile(victim + "/scenes.xconfig", "keep");
    WriteFile(victim + "/profiles/Untitled.ini", "keep");
    // Joined unchecked to the data folder, this room name would lead one level up and into the
    // victim folder. Its file names are the ones the delete options remove, so a wrong path would
    // show as lost files.
    site.Reply("{\"status\":200,\"data\":{\"room_num\":\"../victim\",\"user_img\":\"/p.jpg\"}}");
    stLoginRun run = RunLogin([](CLoginWnd* w) {
        // Both delete options on, through the settings dialog.
        QTimer::singleShot(50, [] {
            // The timer was set before the click below. The settings dialog runs its own loop
            // inside that click, so this code finds it open and can operate it.
            HWND setup = FindWindowW(L"WndLoginSetup", L"星澜登录");
            ASSERT_TRUE(setup);
            auto* dialog = dynamic_cast<CWndLoginSetup*>(WindowProcOf(setup));
            ASSERT_TRUE(dialog);
            CPaintManagerUI* pm = dialog->GetPaintManager();
            static_cast<COptionUI*>(pm->FindControl(L"ID_LOGIN_SETUP_OPT_DELETE_SOURCE"))->Selected(true);
            static_cast<COptionUI*>(pm->FindControl(L"ID_LOGIN_SETUP_OPT_DELETE_PROPERTY"))->Selected(true);
            ClickControl(setup, pm->FindControl(L"ID_BTN_OK"));
        });
        // Has to come before the login, since the delete options are used when the login succeeds.
        Click(w, L"ID_LOGIN_BTN_SETUP");
        TypeLogin(w, L"host1", L"pass1");
    });
    // The login itself still succeeds; the odd room name just must not lead to any deletion
    // outside.
    EXPECT_EQ(run.result, 1u);
    EXPECT_EQ(ReadFile(victim + "/scenes.xconfig"), "keep");
    EXPECT_EQ(ReadFile(victim + "/profiles/Untitled.ini"), "keep");

    // An account name that climbs saves nothing at all.
    site.Reply("{\"status\":200,\"data\":{\"room_num\":\"1\"}}");
    run = RunLogin([](CLoginWnd* w) { TypeLogin(w, L"../evil", L"pass1"); });
    EXPECT_EQ(run.result, 1u);
    EXPECT_FALSE(Exists(m_folders.Talvern() + "/evil"));
    // The first login may have created the file with its own account, so its existence alone
    // proves nothing; what must not be there is the climbing name.
    EXPECT_FALSE(Exists(User() + "/userInfo.ini") && UserInfo(L"UserName") == L"../evil");
}

TEST_F(LoginWindow, DeleteOptionsClearTheRoomsFilesOnlyOnceThePasswordIsKept)
{
    CSiteSimulator sim;
    if (!sim.Start()) GTEST_SKIP() << "the site simulator needs node";
    m_folders.PointSiteAt(std::stoi(sim.Base().substr(sim.Base().rfind(':') + 1)));
    std::string room = m_folders.Talvern() + "/10001";
    // One row for each side of the rule: with remember on, the password cannot be kept and the
    // files must stay; with it off, there is nothing to keep and they must go.
    struct stRow {
        bool remember;
        bool deleted;
        const char* proves;
    } rows[] = {
        // No keyring here: a password to remember cannot be kept, which ends the step.
        {true, false, "a password that cannot be kept"},
        {false, true, "nothing to remember"},
    };
    for (const stRow& row : rows) {
        // Written anew for each row, so both start from the same files whatever the row before
        // removed.
        WriteFile(room + "/scenes.xconfig", "scenes");
        WriteFile(room + "/sceneCollection/a/b.json", "b");
        WriteFile(room + "/profiles/Untitled.ini", "[Video]");
        WriteFile(room + "/profiles/other.ini", "keep");
        stLoginRun run = RunLogin([&row](CLoginWnd* w) {
            QTimer::singleShot(50, [] {
                HWND setup = FindWindowW(L"WndLoginSetup", L"星澜登录");
                ASSERT_TRUE(setup);
                auto* dialog = dynamic_cast<CWndLoginSetup*>(WindowProcOf(setup));
                CPaintManagerUI* pm = dialog->GetPaintManager();
                static_cast<COptionUI*>(pm->FindControl(L"ID_LOGIN_SETUP_OPT_DELETE_SOURCE"))->Selected(true);
                static_cast<COptionUI*>(pm->FindControl(L"ID_LOGIN_SETUP_OPT_DELETE_PROPERTY"))->Selected(true);
                ClickControl(setup, pm->FindControl(L"ID_BTN_OK"));
            });
            Click(w, L"ID_LOGIN_BTN_SETUP");
            // Set after the settings dialog has closed and before the login reads it.
            static_cast<COptionUI*>(Find(w, L"ID_LOGIN_OPT_SAVE_PASSWD"))->Selected(row.remember);
            TypeLogin(w, L"host1", L"pass1");
        });
        ASSERT_EQ(run.result, 1u) << row.proves << ": the login succeeds either way";
        EXPECT_EQ(UserInfo(L"SavePassword"), row.remember ? L"1" : L"0") << row.proves;
        EXPECT_EQ(Exists(room + "/scenes.xconfig"), !row.deleted) << row.proves;
        EXPECT_EQ(Exists(room + "/sceneCollection"), !row.deleted) << row.proves;
        EXPECT_EQ(Exists(room + "/profiles/Untitled.ini"), !row.deleted) << row.proves;
        // The delete is selective: another file in the same profiles folder survives in both rows.
        EXPECT_EQ(ReadFile(room + "/profiles/other.ini"), "keep") << row.proves;
    }
}

TEST_F(LoginWindow, SavedAccountsAreListedAndTheLastOneChosen)
{
    // Four cases in one folder: an account with a picture, one without, a hidden folder and a
    // plain file. Just the first two may be listed, which gives the count of 2 below.
    WriteFile(User() + "/alpha/Header.jpg", "\xFF\xD8");
    WriteFile(User() + "/beta/other.txt", "x");
    WriteFile(User() + "/.hidden/x", "x");
    WriteFile(User() + "/userInfo.ini", "[General]\nUserName=beta\nSavePassword=1\n");
    RunLogin([](CLoginWnd* w) {
        auto* combo = static_cast<CComboUI*>(Find(w, L"ID_LOGIN_COMBO_USER_ALL_ACCOUNT"));
        // A failed assertion leaves this lambda, not the test; RunLogin then still closes the
        // window, so the run cannot hang.
        ASSERT_EQ(combo->GetCount(), 2);
        EXPECT_EQ(combo->GetItemAt(0)->GetText(), L"alpha");
        EXPECT_EQ(combo->GetItemAt(1)->GetText(), L"beta");
        EXPECT_EQ(Find(w, L"ID_LOGIN_COMBO_USER_ACCOUNT")->GetText(), L"beta");
        // Without a remembered password the field shows its placeholder and the
        // remember option is cleared.
        EXPECT_EQ(Find(w, L"ID_LOGIN_COMBO_USER_PASSWORD")->GetText(), L"请输入邮箱密码");
        EXPECT_FALSE(static_cast<COptionUI*>(Find(w, L"ID_LOGIN_OPT_SAVE_PASSWD"))->IsSelected());
        // Choosing from the list must take effect at once: the account field and the picture are
        // checked straight afterwards, without running the loop.
        combo->SelectItem(0);
        EXPECT_EQ(Find(w, L"ID_LOGIN_COMBO_USER_ACCOUNT")->GetText(), L"alpha");
        EXPECT_NE(std::wstring(Find(w, L"ID_LOGIN_CONTROL_USER_HEAD")->GetBkImage()).find(L"alpha/Header.jpg"),
                  std::wstring::npos);
    });
}

TEST_F(LoginWindow, WithoutSavedAccountsTheOptionFollowsSavePassword)
{
    RunLogin([](CLoginWnd* w) {
        // No userInfo.ini exists yet, so this is the default of a first start.
        EXPECT_TRUE(static_cast<COptionUI*>(Find(w, L"ID_LOGIN_OPT_SAVE_PASSWD"))->IsSelected()) << "missing key: on";
        EXPECT_EQ(Find(w, L"ID_LOGIN_COMBO_USER_ACCOUNT")->GetText(), L"请输入邮箱/手机号");
    });
    EXPECT_TRUE(Exists(User())) << "the user folder is made";
    // Written between the two runs, since the window reads the setting while it opens.
    WriteFile(User() + "/userInfo.ini", "[General]\nSavePassword=0\n");
    RunLogin([](CLoginWnd* w) {
        EXPECT_FALSE(static_cast<COptionUI*>(Find(w, L"ID_LOGIN_OPT_SAVE_PASSWD"))->IsSelected());
    });
}

TEST_F(LoginWindow, AWebLoginResultLogsInWithoutAnAccount)
{
    CSiteSimulator sim;
    if (!sim.Start()) GTEST_SKIP() << "the site simulator needs node";
    m_folders.PointSiteAt(std::stoi(sim.Base().substr(sim.Base().rfind(':') + 1)));
    // The message carries a bare pointer to this text. It is sent and not posted, so the text is
    // sure to exist while the window reads it.
    std::wstring reply = QString::fromUtf8(kHost1Reply).toStdWString();
    stLoginRun run = RunLogin([&](CLoginWnd* w) {
        ::SendMessageW(w->GetHWND(), WM_WEB_LOGIN_RESULT, 0, reinterpret_cast<LPARAM>(reply.c_str()));
    });
    EXPECT_EQ(run.result, 1u);
    EXPECT_EQ(run.account, L"");
    EXPECT_EQ(run.token, L"a0e69ff2e3a174ce956c19f6");
    // With no account name the picture lands directly in the user folder instead of in a folder of
    // the account's own.
    EXPECT_TRUE(Exists(User() + "/Header.jpg"));
    // The key is written with an empty value; a key left out would read as "<missing>" and fail
    // here.
    EXPECT_EQ(UserInfo(L"UserName"), L"");

    std::wstring refused = L"{\"status\":403,\"data\":\"授权失败\"}";
    run = RunLogin([&](CLoginWnd* w) {
        ::SendMessageW(w->GetHWND(), WM_WEB_LOGIN_RESULT, 0, reinterpret_cast<LPARAM>(refused.c_str()));
    });
    // A refusal leaves the window open, so the 2 comes from RunLogin's own closing.
    EXPECT_EQ(run.result, 2u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0], L"授权失败");
}

TEST_F(LoginWindow, EnterInThePasswordFieldLogsInOnce)
{
    CLoginFixture site;
    site.Reply("{\"status\":200,\"data\":{}}");
    m_folders.PointSiteAt(site.Port());
    stLoginRun run = RunLogin([](CLoginWnd* w) {
        SetEdit(w, L"ID_LOGIN_COMBO_USER_ACCOUNT", L"host1");
        SetEdit(w, L"ID_LOGIN_COMBO_USER_PASSWORD", L"pass1");
        ::SendMessageW(w->GetHWND(), WM_KEYDOWN, VK_RETURN, 0);
    });
    EXPECT_EQ(run.result, 1u);
    // The key may be seen both by the field and by the window; the login must still be sent a
    // single time.
    EXPECT_EQ(site.Bodies().size(), 1u);
}

TEST_F(LoginWindow, OfflineLoginWithTheSwitchAndTheProgramsOwnValues)
{
    // Runs one offline attempt with the switch on. It captures by copy, and the pointers lead to
    // string literals, so they stay valid while the window runs.
    auto offline = [](const wchar_t* account, const wchar_t* password) {
        return RunLogin(
            [=](CLoginWnd* w) {
                EXPECT_TRUE(Find(w, L"ID_LOGIN_BTN_OFFLINE")->IsVisible());
                EXPECT_TRUE(Find(w, L"ID_LOGIN_LABEL_OTHER")->IsVisible());
                SetEdit(w, L"ID_LOGIN_COMBO_USER_ACCOUNT", account);
                SetEdit(w, L"ID_LOGIN_COMBO_USER_PASSWORD", password);
                Click(w, L"ID_LOGIN_BTN_OFFLINE");
            },
            true);
    };
    // Without the switch, the button and its label must be hidden, not merely without effect.
    RunLogin([](CLoginWnd* w) {
        EXPECT_FALSE(Find(w, L"ID_LOGIN_BTN_OFFLINE")->IsVisible());
        EXPECT_FALSE(Find(w, L"ID_LOGIN_LABEL_OTHER")->IsVisible());
    });
    // Differs from the accepted values in the case of a single letter.
    stLoginRun run = offline(L"ops@kavrotv.com", L"kv20160808x");
    ASSERT_EQ(run.boxes.size(), 1u) << "the comparison keeps letter case";
    EXPECT_EQ(run.boxes[0], L"非官方不能使用“离线登录”");

    // A fresh install has no setting: the program's own values hold.
    ASSERT_FALSE(Exists(m_folders.Talvern() + "/global.ini"));
    run = offline(L"ops@kavrotv.com", L"Kv20160808x");
    EXPECT_TRUE(run.boxes.empty());
    ASSERT_EQ(run.result, 1u);
    EXPECT_TRUE(run.offline);
    EXPECT_TRUE(run.official);
    EXPECT_TRUE(run.hoster);
    EXPECT_EQ(run.userName, L"星澜tv(离线)");
    // There is no site reply to take a room from, so the offline login supplies its own name and
    // room, and leaves token and push address empty.
    EXPECT_EQ(run.roomNum, L"kavrotv.com");
    EXPECT_EQ(run.token, L"");
    EXPECT_EQ(run.pushUrl, L"");
    EXPECT_NE(run.roomUrl.find(L"/index"), std::wstring::npos);
    EXPECT_FALSE(Exists(User() + "/ops@kavrotv.com")) << "the offline login saves nothing";

    // Settings of their own replace the values; empty ones turn the offline login off.
    WriteFile(m_folders.Talvern() + "/global.ini", "[OfflineLogin]\nAccount=desk@kavrotv.com\nPassword=Zz11223344q\n");
    // Once the file names its own account, the built-in one is refused; the two are not accepted
    // side by side.
    EXPECT_EQ(offline(L"ops@kavrotv.com", L"Kv20160808x").result, 2u);
    EXPECT_EQ(offline(L"desk@kavrotv.com", L"Zz11223344q").result, 1u);
    WriteFile(m_folders.Talvern() + "/global.ini", "[OfflineLogin]\nAccount=\nPassword=\n");
    // Empty fields equal the empty settings, so a plain comparison would let this in. Empty
    // settings must therefore be treated as off before anything is compared.
    run = offline(L"", L"");
    EXPECT_EQ(run.result, 2u);
}

TEST(LoginFunctions, SaveBufferCopyStringAndSuggestedIp)
{
    CTestFolders folders;
    CByteBuffer buffer;
    buffer.Append("abc\0d", 5);
    std::string path = folders.Root() + "/x.bin";
    // The old file is longer than the new content: 100 bytes against 5. Reading back exactly 5
    // shows that the file is replaced and not overwritten from the start.
    WriteFile(path, std::string(100, 'z'));
    EXPECT_TRUE(SaveBufferToFile(QString::fromStdString(path).toStdWString(), &buffer));
    EXPECT_EQ(ReadFile(path), std::string("abc\0d", 5));
    // A missing folder is reported as a failure and not created.
    EXPECT_FALSE(SaveBufferToFile(QString::fromStdString(folders.Root() + "/no/x.bin").toStdWString(), &buffer));

    char small[4];
    CopyNarrowString(small, sizeof small, "abcdef", 6);
    // Four bytes hold three characters and the terminator, so the text is cut instead of running
    // past the end.
    EXPECT_STREQ(small, "abc");
    CopyNarrowString(small, sizeof small, "abcdef", 1);
    // The buffer still held "abc" from the call before, so this shows that the rest is filled with
    // zeros and no old characters remain.
    EXPECT_EQ(std::string(small, 4), std::string("a\0\0\0", 4));

    CLoopbackServer server;
    std::string reply;
    std::mutex lock;
    server.Server().Get("/varnelpush", [&](const httplib::Request&, httplib::Response& response) {
        // The handler reads reply on a server thread while the loop below replaces it, so both
        // sides lock.
        std::lock_guard<std::mutex> guard(lock);
        response.set_content(reply, "application/json");
    });
    server.Start();
    struct stRow {
        const char* reply;
        const char* ip;
    } rows[] = {{"{\"sug\":[\"127.0.0.1\",\"127.0.0.2\"]}", "127.0.0.1"}, {"{\"sug\":[]}", ""}, {"{\"sug\":\"1.2.3.4\"}", ""},
                {"{\"sug\":{\"a\":1}}", ""}, {"{\"sug\":[{\"a\":1}]}", ""}, {"{\"sug\":[7]}", "7"}, {"nope", ""}};
    for (const stRow& row : rows) {
        {
            std::lock_guard<std::mutex> guard(lock);
            reply = row.reply;
        }
        // The first entry of the "sug" list is taken, as text or as a number turned into text. A
        // list that is empty, another type in its place, an object as the entry or text that is
        // not JSON all give an empty string.
        EXPECT_EQ(GetSuggestedIp(server.Base() + "/varnelpush"), row.ip) << row.reply;
    }
}

TEST_F(LoginWindow, DeepAndWideRepliesShowTheFailure)
{
    CHostileSite site;
    m_folders.PointSiteAt(site.Port());
    // The nesting sits once at the top, once inside a success and once inside a refusal, so that a
    // "status" read first cannot let it through.
    struct stRow {
        std::string reply;
        const char* proves;
    } rows[] = {
        {DeepJson(100000), "100,000 levels deep"},
        {"{\"status\":200,\"data\":{\"user_token\":" + DeepJson(100000) + "}}", "deep inside a success"},
        {"{\"status\":403,\"data\":" + DeepJson(100000) + "}", "deep inside a refusal"},
        {WideJson(100000), "100,000 members"},
    };
    for (const stRow& row : rows) {
        site.Answer("/app/user/login", Body(row.reply));
        stLoginRun run = RunLogin([](CLoginWnd* w) { TypeLogin(w, L"host1", L"pass1"); });
        EXPECT_EQ(run.result, 2u) << row.proves << ": the window stays";
        ASSERT_EQ(run.boxes.size(), 1u) << row.proves;
        // The box shows the first 1000 characters of the raw reply and an ellipsis. The cut here
        // counts bytes, which matches as long as the reply is plain ASCII.
        EXPECT_EQ(run.boxes[0], QString::fromStdString(row.reply.substr(0, 1000)).toStdWString() + L"…") << row.proves;
        EXPECT_FALSE(Exists(User() + "/host1")) << row.proves;
    }
}

TEST_F(LoginWindow, ALoginRedirectedToAnotherOriginSendsNoPassword)
{
    CHostileSite site, elsewhere;
    // The other site would accept the login, so following the redirect would end with 1 and be
    // noticed in the result too.
    elsewhere.AnswerOthers(Body("{\"status\":200,\"data\":{}}"));
    m_folders.PointSiteAt(site.Port());
    // Status 307 asks the client to repeat the same method and body at the new address, so
    // following it would hand over the typed account and password.
    site.Answer("/app/user/login", Redirect(307, elsewhere.Base() + "/app/user/login"));
    stLoginRun run = RunLogin([](CLoginWnd* w) { TypeLogin(w, L"host1", L"pass1"); });
    EXPECT_EQ(run.result, 2u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0], L"未指定错误") << "a failed request like any other";
    // Stricter than looking for the password: not even an empty request may arrive there.
    EXPECT_TRUE(elsewhere.Requests().empty()) << "nothing reached the other site";
}

TEST_F(LoginWindow, SecretsQuotedInRepliesAreMaskedOnScreenAndInTheLog)
{
    CHostileSite site;
    m_folders.PointSiteAt(site.Port());
    // A refusal that repeats the typed password.
    site.Answer("/app/user/login", Body("{\"status\":403,\"data\":\"密码 Pw-7731&x 不正确\"}"));
    // The password contains "&", so it exists in two forms: as typed, and percent-encoded in the
    // request body. The log is searched for both at the end.
    stLoginRun run = RunLogin([](CLoginWnd* w) { TypeLogin(w, L"host1", L"Pw-7731&x"); });
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0], L"密码 *** 不正确");

    // A token and stream key the site handed out, quoted later in a failed reply.
    site.Answer("/app/user/login",
                Body("{\"status\":200,\"data\":{\"user_token\":\"tk-55aa-91\",\"stream_key\":\"sk-0c0c-17\"}}"));
    // This login has to succeed, since it is how the program learns the token and the stream key
    // that the next reply quotes.
    ASSERT_EQ(RunLogin([](CLoginWnd* w) { TypeLogin(w, L"host1", L"pass1"); }).result, 1u);
    site.Answer("/app/user/login", Body("{\"status\":500,\"msg\":\"session tk-55aa-91 of sk-0c0c-17 ended\"}"));
    // RunLogin makes a new window, so the values to mask must be remembered beyond the life of the
    // window that received them.
    run = RunLogin([](CLoginWnd* w) { TypeLogin(w, L"host1", L"pass1"); });
    ASSERT_EQ(run.boxes.size(), 1u);
    // The two secrets are replaced and the rest of the reply is kept, so the message remains
    // useful.
    EXPECT_EQ(run.boxes[0], L"{\"status\":500,\"msg\":\"session *** of *** ended\"}");

    std::wstring log = LogText(m_folders.AppData());
    // Shows that the failures were logged at all; without it, the searches below would also pass
    // on an empty log.
    EXPECT_NE(log.find(L"login failed"), std::wstring::npos);
    for (const wchar_t* secret : {L"Pw-7731", L"Pw-7731%26x", L"tk-55aa-91", L"sk-0c0c-17"})
        EXPECT_EQ(log.find(secret), std::wstring::npos) << QString::fromStdWString(secret).toStdString();
    EXPECT_FALSE(AnyFileHolds(m_folders.AppData(), L"Pw-7731"));
}
