// The login dialog: the gift list, the two start modes, login answers, the
// barrage window it opens, reconnecting, and its fade-out.
#include "BarrageMainWnd.h"
#include "BarrageTestSupport.h"
#include "LoginWnd.h"
#include "SslEchoClient.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTextBrowser>

namespace {

// Each test runs the real login dialog against a local socket server that takes the place of the
// chat server. A test sets g_bStandAlone, and in started mode the argument text, before it builds
// LoginWnd, because the constructor already acts on them. The dialog then connects, the test
// answers through m_server, and the outcome is read from the dialog, its child widgets and the
// global state.
class LoginWndTest : public BarrageTest {
protected:
    void SetUp() override
    {
        // The order matters: the port is known only once the server listens, and it has to be set
        // before a test builds a dialog that connects to it.
        BarrageTest::SetUp();
        ASSERT_TRUE(m_server.Listen());
        UseChatPort(m_server.Port());
    }
    void TearDown() override
    {
        // The dialog goes while m_server still exists, and the short pump gives deferred deletions
        // and closing sockets a turn of the event loop before the base class tears down. A test
        // that built no dialog passes null here, which delete ignores.
        delete m_pDialog;
        m_pDialog = nullptr;
        Pump(20);
        BarrageTest::TearDown();
    }
    QLabel* Status() { return m_pDialog->findChild<QLabel*>("label_stat"); }
    // Peers are counted from 1 in the order they connected, so 2 means the second login of a test.
    // A connection alone is not enough: the wait ends when that peer has sent its first text,
    // which is the login. A timeout is recorded as a failure, but the method still returns, since
    // ASSERT macros cannot be used in a function that returns a value.
    CRawWsServer::stPeer* WaitForLogin(int peers = 1)
    {
        EXPECT_TRUE(WaitUntil([&] { return m_server.PeerCount() >= peers && !m_server.Peer(peers - 1)->lstText.isEmpty(); }));
        return m_server.Peer(peers - 1);
    }

    CRawWsServer m_server;
    LoginWnd* m_pDialog = nullptr;
};

// The result and the gift count are separate expectations because they can disagree: an empty list
// gives false and still empties the maps.
struct stGiftListCase {
    const char* reply;
    bool result;
    int gifts;   // -1: the maps are left as they were
    const char* proves;
};

TEST_F(LoginWndTest, GiftListFillsBothMaps)
{
    const stGiftListCase cases[] = {
        {R"({"data":{"list":[{"gid":"5","gname":"鲜花","gpic":"flower"},{"gid":"7","gname":"掌声","gpic":"clap"}]}})",
         true, 2, "two gifts"},
        {R"({"data":{"list":[]}})", false, 0, "an empty list empties the maps and gives false"},
        {R"({"data":{}})", false, -1, "no list: the maps stay"},
        {R"({"status":200})", false, -1, "no data: the maps stay"},
        {"not json", false, -1, "no JSON: the maps stay"},
        {R"({"data":"text"})", false, -1, "data that is no object"},
        {R"([1,2])", false, -1, "a reply that is no object"},
        {R"({"data":{"list":[{"gid":3,"gname":"火箭","gpic":"rocket"}]}})", true, 1, "a number id reads as its text"},
        {R"({"data":{"list":[{"gid":"5","gname":"a","gpic":"p1"},{"gid":"5","gname":"b","gpic":"p2"}]}})", true, 1,
         "a repeated id keeps the last"},
        {R"({"data":{"list":[{"gid":{"x":1},"gname":["n"],"gpic":null}]}})", true, 1,
         "members of the wrong type read as empty"},
    };
    for (const stGiftListCase& c : cases) {
        // Both maps start with one foreign entry, so a reply that leaves them alone can be told
        // from one that empties them. It also shows that a good list replaces the old content: two
        // gifts must give a size of 2, not 3.
        g_mapGiftPic = {{"old", "old"}};
        g_mapGiftName = {{"old", "old"}};
        EXPECT_EQ(LoginWnd::ParseGiftList(c.reply), c.result) << c.proves;
        if (c.gifts < 0) {
            // The key is compared rather than the size, because a reply with one gift would also
            // leave a size of 1.
            EXPECT_EQ(g_mapGiftPic.keys(), QStringList({"old"})) << c.proves;
        } else {
            EXPECT_EQ(g_mapGiftPic.size(), c.gifts) << c.proves;
            EXPECT_EQ(g_mapGiftName.size(), c.gifts) << c.proves;
        }
    }
    // The table checks only sizes, so three rows are parsed again for their values. They are
    // picked by position (0, 7 and 8), so a row inserted above them shifts these indexes.
    LoginWnd::ParseGiftList(cases[0].reply);
    EXPECT_EQ(g_mapGiftName.value("5"), QString::fromUtf8("鲜花"));
    EXPECT_EQ(g_mapGiftPic.value("7"), "clap");
    LoginWnd::ParseGiftList(cases[7].reply);
    EXPECT_EQ(g_mapGiftPic.value("3"), "rocket");
    LoginWnd::ParseGiftList(cases[8].reply);
    EXPECT_EQ(g_mapGiftName.value("5"), "b");
}

TEST_F(LoginWndTest, BuildingFetchesTheGiftListAndPreparesTheDataFolder)
{
    CGiftSite site;
    site.SetGiftList(R"({"status":200,"data":{"list":[{"gid":"1","gname":"鲜花","gpic":"flower"}]}})");
    WriteSiteIni(site.Port());
    // Emptied first, so that the path checked below can only have been set by the constructor.
    g_strDataDir.clear();
    g_bStandAlone = true;
    m_pDialog = new LoginWnd(nullptr);
    // There is no wait before this check: the constructor has to finish the request before it
    // returns.
    EXPECT_EQ(site.Requests("/app/gift/getList"), 1);
    EXPECT_EQ(g_mapGiftPic.value("1"), "flower");
    EXPECT_EQ(g_strDataDir, Root() + "/TALVERN/KavroTVBarTool");
    EXPECT_TRUE(QFileInfo(g_strDataDir + "/giftres").isDir());
    EXPECT_FALSE(m_pDialog->isVisible()) << "the entry shows it, not the constructor";
    // A connection that must not happen cannot be waited for, so the loop runs for 100 ms to give
    // an unwanted one time to show up.
    Pump(100);
    EXPECT_EQ(m_server.PeerCount(), 0) << "stand-alone waits for the room number";
}

TEST_F(LoginWndTest, AGiftListNestedDeepOrWideLeavesTheToolRunning)
{
    CGiftSite site;
    WriteSiteIni(site.Port());
    g_bStandAlone = true;
    // 100,000 levels deep: no gift is read and the maps stay as they were.
    site.SetGiftList("{\"data\":{\"list\":" + std::string(100000, '[') + std::string(100000, ']') + "}}");
    g_mapGiftPic = {{"old", "old"}};
    m_pDialog = new LoginWnd(nullptr);
    EXPECT_EQ(site.Requests("/app/gift/getList"), 1);
    EXPECT_EQ(g_mapGiftPic.keys(), QStringList({"old"}));
    delete m_pDialog;

    // 100,000 gifts are read whole.
    std::string list;
    // The ids run from 0 to 99999, so finding \"99999\" afterwards shows that the list was read to
    // its end. The comma goes before each gift except the first.
    for (int i = 0; i < 100000; ++i)
        list += (i ? "," : "") + std::string("{\"gid\":\"") + std::to_string(i) + "\",\"gname\":\"g\",\"gpic\":\"p\"}";
    site.SetGiftList("{\"data\":{\"list\":[" + list + "]}}");
    m_pDialog = new LoginWnd(nullptr);
    // The site counts across both dialogs, so the second one brings the total to 2.
    EXPECT_EQ(site.Requests("/app/gift/getList"), 2);
    EXPECT_EQ(g_mapGiftPic.size(), 100000);
    EXPECT_EQ(g_mapGiftName.value("99999"), "g");
}

TEST_F(LoginWndTest, FormAndDecorations)
{
    g_bStandAlone = true;
    m_pDialog = new LoginWnd(nullptr);
    EXPECT_EQ(m_pDialog->objectName(), "Login");
    // The mask strips the window type and leaves the hints: 0x800 frameless, 0x2000 system menu,
    // 0x4000 minimise and 0x8000 maximise add up to 0xe800.
    EXPECT_EQ((int)(m_pDialog->windowFlags() & ~Qt::WindowType_Mask), 0xe800)
        << "frameless, system menu, minimise and maximise buttons and nothing else";
    EXPECT_EQ(m_pDialog->windowTitle(), QString::fromUtf8("欢迎使用星澜TV弹幕助手"));
    QLineEdit* edit = m_pDialog->findChild<QLineEdit*>("lineEdit");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->geometry(), QRect(50, 150, 191, 31));
    EXPECT_EQ(edit->placeholderText(), QString::fromUtf8("请输入房间号"));
    QPushButton* ok = m_pDialog->findChild<QPushButton*>("pushButton");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QString::fromUtf8("确定"));
    EXPECT_TRUE(m_pDialog->autoFillBackground());
    // The background is a brush in the dialog's palette, so a picture that failed to load would
    // show here as a null texture.
    EXPECT_FALSE(m_pDialog->palette().brush(m_pDialog->backgroundRole()).texture().isNull())
        << "the background picture";
}

TEST_F(LoginWndTest, StartedModeLogsInAtOnceAndIsNeverShown)
{
    g_bStandAlone = false;
    // The parts are divided by bars. The second, 10001, comes back as the room id in the login
    // text, and the third, tok123, as the user name.
    ParseArgumentText("http://127.0.0.1:8082|10001|tok123");
    m_pDialog = new LoginWnd(nullptr);
    // State 1 stands from the moment the login is started, here already inside the constructor; an
    // accepted login moves it to 2.
    EXPECT_EQ(g_nLoginState, 1);
    CRawWsServer::stPeer* peer = WaitForLogin();
    ASSERT_NE(peer, nullptr);
    // The frame is compared byte for byte, so even the blanks around the colon after username
    // count.
    EXPECT_EQ(peer->lstText.first(),
              QByteArray("421[\"login\",{\"clienttype\":0,\"roomid\":\"10001\",\"username\" : \"tok123\"}]"));

    // The refusal and the later acceptance travel over the same connection: a failed login must
    // leave the client connected and able to take another answer.
    m_server.SendEvent(peer, "login failed");
    ASSERT_TRUE(WaitUntil([this] { return !Status()->text().isEmpty(); }));
    EXPECT_EQ(Status()->text(), QString::fromUtf8("获取直播间信息失败!"));
    EXPECT_EQ(Status()->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_FALSE(m_pDialog->isVisible()) << "a failure changes only the hidden label";

    m_server.SendEvent(peer, "login success");
    ASSERT_TRUE(WaitUntil([this] { return m_pDialog->barrageWindow() != nullptr; }));
    BarrageMainWnd* window = m_pDialog->barrageWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(m_pDialog->isVisible());
    EXPECT_EQ(g_nLoginState, 2);
    EXPECT_EQ(g_pLoginWnd, m_pDialog);
    EXPECT_TRUE(Status()->text().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(g_strDataDir + "/config.ini")) << "the settings were loaded (defaults written)";
    EXPECT_EQ(g_displaySettings.fontSize, "12px");
    // The window exists before its welcome line does, so the text needs a wait of its own.
    ASSERT_TRUE(WaitUntil([window] {
        return window->findChild<QTextBrowser*>("textBrowser_chat")->toPlainText().contains(QString::fromUtf8("弹幕服务器连接成功"));
    })) << "the welcome reaches the new window";
    EXPECT_EQ(window->actions().size(), 2) << "started mode: clear and settings only";
}

TEST_F(LoginWndTest, StandAloneLogsIntoTheTypedRoom)
{
    g_bStandAlone = true;
    m_pDialog = new LoginWnd(nullptr);
    m_pDialog->show();
    m_pDialog->findChild<QLineEdit*>("lineEdit")->setText("10001");
    m_pDialog->findChild<QPushButton*>("pushButton")->click();
    CRawWsServer::stPeer* peer = WaitForLogin();
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->lstText.first(),
              QByteArray("421[\"login\",{\"clienttype\":0,\"roomid\":\"10001\",\"username\" : \"\"}]"))
        << "an anonymous viewer";
    m_server.SendEvent(peer, "login success");
    ASSERT_TRUE(WaitUntil([this] { return m_pDialog->barrageWindow() != nullptr; }));
    EXPECT_FALSE(m_pDialog->isVisible()) << "an accepted login hides the dialog";
    // Stand-alone mode has seven actions against two in started mode; the reconnect test relies on
    // their order.
    EXPECT_EQ(m_pDialog->barrageWindow()->actions().size(), 7);
}

TEST_F(LoginWndTest, RoomWithLettersLogsIntoRoomZero)
{
    g_bStandAlone = true;
    m_pDialog = new LoginWnd(nullptr);
    // The text counts as a number only as a whole: 12ab gives 0, not 12, and the login is still
    // sent.
    m_pDialog->findChild<QLineEdit*>("lineEdit")->setText("12ab");
    m_pDialog->findChild<QPushButton*>("pushButton")->click();
    CRawWsServer::stPeer* peer = WaitForLogin();
    ASSERT_NE(peer, nullptr);
    EXPECT_TRUE(peer->lstText.first().contains("\"roomid\":\"0\""));
}

TEST_F(LoginWndTest, PressingTwiceLeavesOnlyTheSecondClient)
{
    g_bStandAlone = true;
    m_pDialog = new LoginWnd(nullptr);
    m_pDialog->findChild<QLineEdit*>("lineEdit")->setText("1");
    QPushButton* ok = m_pDialog->findChild<QPushButton*>("pushButton");
    ok->click();
    // A QPointer turns null when its object is destroyed, which lets the test watch the replaced
    // client go without touching a dangling pointer.
    QPointer<SslEchoClient> first = m_pDialog->chatClient();
    ok->click();
    QPointer<SslEchoClient> second = m_pDialog->chatClient();
    ASSERT_TRUE(WaitUntil([&] { return first.isNull(); }));
    EXPECT_FALSE(second.isNull());
    EXPECT_NE(first.data(), second.data());
    // The server may have seen both clients, so the number of peers proves nothing. Only peers
    // that have sent a login and are still connected are counted.
    ASSERT_TRUE(WaitUntil([this] {
        int open = 0;
        for (int i = 0; i < m_server.PeerCount(); ++i)
            if (!m_server.Peer(i)->bDisconnected && !m_server.Peer(i)->lstText.isEmpty())
                ++open;
        return open == 1;
    })) << "one logged-in connection remains";
}

TEST_F(LoginWndTest, ReconnectHidesTheWindowAndTheNextLoginOpensANewOne)
{
    g_bStandAlone = true;
    m_pDialog = new LoginWnd(nullptr);
    m_pDialog->show();
    m_pDialog->findChild<QLineEdit*>("lineEdit")->setText("1");
    QPushButton* ok = m_pDialog->findChild<QPushButton*>("pushButton");
    ok->click();
    m_server.SendEvent(WaitForLogin(1), "login success");
    ASSERT_TRUE(WaitUntil([this] { return m_pDialog->barrageWindow() != nullptr; }));
    QPointer<BarrageMainWnd> first = m_pDialog->barrageWindow();
    QPointer<SslEchoClient> client = m_pDialog->chatClient();

    // The action is picked by its position, so one added ahead of it in the menu would make this
    // trigger something else.
    first->actions().at(3)->trigger();   // 重新连接(&R)
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(m_pDialog->isVisible());
    // The dialog drops its pointer at once, while the client object itself may live until the
    // event loop runs; hence the separate wait.
    EXPECT_EQ(m_pDialog->chatClient(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return client.isNull(); })) << "the old client is gone";

    ok->click();
    EXPECT_EQ(g_nLoginState, 1);
    // The first connection keeps its place in the server's list, so the new login is peer 2.
    m_server.SendEvent(WaitForLogin(2), "login success");
    // Until the second login is accepted the dialog still holds the hidden window, so the test
    // waits for a different pointer, not merely for one that is not null.
    ASSERT_TRUE(WaitUntil([&] { return m_pDialog->barrageWindow() != first.data(); }));
    EXPECT_TRUE(m_pDialog->barrageWindow()->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return first.isNull(); })) << "the hidden window of the first login is let go";
}

TEST_F(LoginWndTest, CloseButtonFadesTheDialogOut)
{
    g_bStandAlone = true;
    m_pDialog = new LoginWnd(nullptr);
    m_pDialog->show();
    QPushButton* close = nullptr;
    // The close button is recognised as the one not named pushButton, which holds only while the
    // dialog has two buttons.
    for (QPushButton* button : m_pDialog->findChildren<QPushButton*>())
        if (button->objectName() != "pushButton")
            close = button;
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->geometry(), QRect(260, 0, 35, 30));
    close->click();
    // The animation is found as a child of the dialog, so it must keep the dialog as its parent.
    QPropertyAnimation* fade = m_pDialog->findChild<QPropertyAnimation*>();
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->duration(), 1500);
    EXPECT_EQ(fade->propertyName(), QByteArray("windowOpacity"));
    EXPECT_EQ(fade->endValue().toDouble(), 0.0);
    EXPECT_TRUE(m_pDialog->isVisible()) << "still there while it fades";
    // The limit of 5000 ms leaves ample room beyond the 1500 ms fade.
    ASSERT_TRUE(WaitUntil([this] { return !m_pDialog->isVisible(); }, 5000));
}

} // namespace
