// The barrage tool against the site simulator: the login frame the service
// receives, injected room events read back from the window's views with the
// filters applied, the reopen, gift pictures, and hostile input.
#include "BarrageMainWnd.h"
#include "BarrageTestSupport.h"
#include "LoginWnd.h"
#include "SslEchoClient.h"
#include "../../tests/ProcessSignals.h"

#include <QLabel>
#include <csignal>
#include <QTextBrowser>
#include <QUrl>

namespace {

// Plays the room service with a simulator and checks both ends of the connection: the frames and
// requests the simulator recorded, and the text in the window's chat and gift views. A test logs
// in through StartLoggedIn, injects events, waits until they have been handled and then reads the
// views. The simulator has to run before the site file and chat port are set, and those before the
// login. The last test does the same with the built program as a separate process.
const char* const kHostToken = "a0e69ff2e3a174ce956c19f6";   // the simulator's host1, room 10001
// Compared byte for byte, including the spaces around the last colon. It repeats the token above,
// so the two must change together.
const QByteArray kLoginFrame =
    "421[\"login\",{\"clienttype\":0,\"roomid\":\"10001\",\"username\" : \"a0e69ff2e3a174ce956c19f6\"}]";

// Gives a user text the form it has in an event: two Chinese characters, three UTF-8 bytes each,
// become six %XX groups, all plain ASCII.
QString Encoded(const char* utf8)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(utf8)));
}

class SiteSimEndToEndTest : public BarrageTest {
protected:
    void SetUp() override
    {
        BarrageTest::SetUp();
        // Start returns the reason it could not run, or an empty string. The ports are asked for
        // only after it has succeeded.
        QString why = m_sim.Start();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        WriteSiteIni(m_sim.HttpPort());
        UseChatPort(m_sim.EventsPort());
    }
    void TearDown() override
    {
        delete m_pDialog;
        m_pDialog = nullptr;
        // The interval is static and would carry over into the next test, so 0 is put back
        // whichever test ran.
        SslEchoClient::SetReopenIntervalForTest(0);
        m_sim.Stop();
        BarrageTest::TearDown();
    }

    // Started by the main program for host1's room; returns once the window shows.
    void StartLoggedIn()
    {
        g_bStandAlone = false;
        ParseArgumentText(QString("http://127.0.0.1:8082|10001|") + kHostToken);
        m_pDialog = new LoginWnd(nullptr);
        // Two waits, because the window exists before its welcome line is shown; the tests count
        // that line and need it to be there.
        ASSERT_TRUE(WaitUntil([this] { return m_pDialog->barrageWindow() != nullptr; })) << "login accepted";
        ASSERT_TRUE(WaitUntil([this] { return ChatText().contains(QString::fromUtf8("弹幕服务器连接成功!")); }));
    }
    QString ChatText() { return m_pDialog->barrageWindow()->findChild<QTextBrowser*>("textBrowser_chat")->toPlainText(); }
    QString GiftText()
    {
        return m_pDialog->barrageWindow()->findChild<QTextBrowser*>("textBrowser_present")->toPlainText();
    }
    // Injects an event, then a marker, and waits for the marker: the event has been handled.
    void InjectAndSettle(const QString& name, const QJsonObject& data)
    {
        // Works because both events travel over one connection and are handled in order: once the
        // marker is in the chat view, the event before it has been dealt with, even if it was
        // filtered out and left no text. That is what makes the "does not contain" checks
        // meaningful. The marker's growing number keeps an earlier marker from ending the wait. It
        // does not cover gift lines, which may still be waiting for a picture.
        ASSERT_EQ(m_sim.Inject(name, data), 1) << name.toStdString();
        QString marker = QString("marker-%1").arg(++m_nMarker);
        ASSERT_EQ(m_sim.Inject("attention message", QJsonObject{{"msg", marker}}), 1);
        ASSERT_TRUE(WaitUntil([&] { return ChatText().contains(marker); })) << name.toStdString();
    }

    CSiteSim m_sim;
    LoginWnd* m_pDialog = nullptr;
    int m_nMarker = 0;
};

TEST_F(SiteSimEndToEndTest, FirstFrameIsTheLoginFrameAndTheGiftListIsFetched)
{
    StartLoggedIn();
    QStringList frames = m_sim.FramesIn();
    ASSERT_FALSE(frames.isEmpty());
    EXPECT_EQ(frames.first().toUtf8(), kLoginFrame);
    EXPECT_EQ(m_sim.RequestCount("/app/gift/getList"), 1);
    EXPECT_EQ(g_mapGiftName.value("1"), QString::fromUtf8("鲜花"));
    EXPECT_EQ(g_mapGiftPic.value("3"), "rocket") << "the list's number id";
}

TEST_F(SiteSimEndToEndTest, InjectedEventsAppearWithTheFiltersApplied)
{
    StartLoggedIn();
    // The expectations on visitors below hold only for this shield value, so it is checked before
    // any event is sent.
    ASSERT_EQ(g_displaySettings.shield, 1) << "first start: anonymous visitors hidden";
    InjectAndSettle("new message", {{"fromUser", Encoded("小明")},
                                    {"msg", Encoded("你好/狂笑")},
                                    {"richlevel", "3"},
                                    {"clienttype", "2"},
                                    {"manager_level", "2"}});
    InjectAndSettle("send gift", {{"fromUser", Encoded("阿强")}, {"giftid", "2"}, {"giftcount", "3"}});
    InjectAndSettle("send gift big", {{"fromUser", Encoded("大款")}, {"giftid", "3"}, {"giftcount", "1"}, {"roomid", "10001"}});
    // Gift lines come once their pictures are in.
    ASSERT_TRUE(WaitUntil([this] { return GiftText().contains(QString::fromUtf8("大款")); }));
    // Differs from the event before it in sender and room: 10002 is not the room logged into. Gift
    // 3's picture is already in by now, so a line for it would not be held back by a download.
    InjectAndSettle("send gift big", {{"fromUser", Encoded("别人")}, {"giftid", "3"}, {"giftcount", "1"}, {"roomid", "10002"}});
    InjectAndSettle("send gift", {{"fromUser", Encoded("隐身")}, {"giftid", "1000"}, {"giftcount", "1"}});
    // This entry and the next differ only in the name: the empty one counts as anonymous and is
    // hidden, the named one is shown at the same wealth level 0.
    InjectAndSettle("enter chat", {{"username", ""}, {"richlevel", "0"}, {"clienttype", "1"}});
    InjectAndSettle("enter chat", {{"username", Encoded("老王")}, {"richlevel", "0"}, {"clienttype", "1"}});
    // For leaving, the wealth level decides: 0 leaves no line although the viewer has a name,
    // while 9 does.
    InjectAndSettle("leave chat", {{"username", Encoded("过客")}, {"richlevel", "0"}});
    InjectAndSettle("leave chat", {{"username", Encoded("富豪")}, {"richlevel", "9"}});
    InjectAndSettle("attention message", {{"msg", QString::fromUtf8("小红关注了主播")}});
    // Sent as a JSON number, not a string, and expected in the label as the text "4321".
    InjectAndSettle("onlinecount update", {{"count", 4321}});

    QString chat = ChatText();
    QString gifts = GiftText();
    EXPECT_TRUE(chat.contains(QString::fromUtf8("小明:你好"))) << chat.toStdString();
    EXPECT_TRUE(gifts.contains(QString::fromUtf8("阿强送出 3 个掌声")));
    EXPECT_TRUE(gifts.contains(QString::fromUtf8("大款送出 1 个火箭")));
    EXPECT_FALSE(gifts.contains(QString::fromUtf8("别人"))) << "a big gift of another room";
    EXPECT_FALSE(gifts.contains(QString::fromUtf8("隐身"))) << "gift 1000";
    EXPECT_FALSE(chat.contains(QString::fromUtf8("一位游客进入房间"))) << "shield 1 hides anonymous entries";
    EXPECT_TRUE(chat.contains(QString::fromUtf8("老王 进入房间")));
    EXPECT_FALSE(chat.contains(QString::fromUtf8("过客"))) << "leaving without a wealth level";
    EXPECT_TRUE(chat.contains(QString::fromUtf8("富豪 离开房间")));
    EXPECT_TRUE(chat.contains(QString::fromUtf8("小红关注了主播")));
    EXPECT_EQ(m_pDialog->barrageWindow()->findChild<QLabel*>("label__count")->text(), "4321");
    EXPECT_EQ(chat.count(QString::fromUtf8("弹幕服务器连接成功!")), 1) << "one welcome";
    EXPECT_EQ(gifts.count(QString::fromUtf8("这里显示获得的礼物")), 1);
}

TEST_F(SiteSimEndToEndTest, ReopenGivesANewConnectionWithANewLoginAndNoSecondWelcome)
{
    // Set before the login, so that the connection made there already uses the short interval.
    SslEchoClient::SetReopenIntervalForTest(1500);
    StartLoggedIn();
    // The second connection and its login frame arrive at different moments, so both are waited
    // for; frames[1] below needs the second one.
    ASSERT_TRUE(WaitUntil([this] { return m_sim.Count("type=connect") >= 2 && m_sim.FramesIn().size() >= 2; }, 15000));
    EXPECT_GE(m_sim.Count("type=disconnect"), 1) << "the first connection was closed";
    QStringList frames = m_sim.FramesIn();
    EXPECT_EQ(frames[0].toUtf8(), kLoginFrame);
    EXPECT_EQ(frames[1].toUtf8(), kLoginFrame) << "the reopened connection logs in again";
    ASSERT_TRUE(WaitUntil([this] { return m_sim.Count("name=login%20success&dir=out") >= 2; }));
    // A missing line cannot be waited for. After the second "login success" has gone out, this
    // gives a second welcome time to show up, so that a count of 1 means something.
    Pump(300);
    EXPECT_EQ(ChatText().count(QString::fromUtf8("弹幕服务器连接成功!")), 1);
    InjectAndSettle("new message", {{"fromUser", "a"}, {"msg", "after-reopen"}, {"richlevel", "0"}});
    EXPECT_TRUE(ChatText().contains("after-reopen")) << "events reach the window over the new connection";
}

TEST_F(SiteSimEndToEndTest, GiftPictureIsFetchedFromTheSiteOnceAndStored)
{
    StartLoggedIn();
    // A gift line is shown once its picture is in, after the lines of later events.
    QString flower = QString::fromUtf8("鲜花");
    // Injected without the marker: the wait is for the gift line itself, which also tells that the
    // download has ended.
    ASSERT_EQ(m_sim.Inject("send gift", {{"fromUser", "a"}, {"giftid", "1"}, {"giftcount", "1"}}), 1);
    ASSERT_TRUE(WaitUntil([&] { return GiftText().count(flower) == 1; }));
    EXPECT_EQ(m_sim.RequestCount("/images/gift/flower.png"), 1);
    // Loaded from disk. A missing or unreadable file gives a null image of size 0 by 0 and fails
    // the comparison.
    QImage stored(g_strDataDir + "/giftres/flower.png");
    EXPECT_EQ(stored.size(), QSize(32, 32)) << "the site's picture, stored";
    ASSERT_EQ(m_sim.Inject("send gift", {{"fromUser", "b"}, {"giftid", "1"}, {"giftcount", "2"}}), 1);
    ASSERT_TRUE(WaitUntil([&] { return GiftText().count(flower) == 2; }));
    EXPECT_EQ(m_sim.RequestCount("/images/gift/flower.png"), 1) << "the second gift makes no request";
}

TEST_F(SiteSimEndToEndTest, HostileInputShowsAsTextAndWritesNothingOutside)
{
    // Three picture names that are no plain file names: a path leading upwards, ".." alone and one
    // with a slash. The first also has markup in its gift name.
    QJsonArray list{QJsonObject{{"gid", "50"}, {"gname", "<b>bold</b>"}, {"gpic", "../../../outside"}},
                    QJsonObject{{"gid", "51"}, {"gname", "dots"}, {"gpic", ".."}},
                    QJsonObject{{"gid", "52"}, {"gname", "slash"}, {"gpic", "a/b"}}};
    QJsonObject reply{{"status", 200}, {"data", QJsonObject{{"list", list}}}};
    // The reply is set before the login, because the gift list is fetched then.
    m_sim.Post("/script", QJsonObject{{"path", "/app/gift/getList"}, {"body", reply}});
    StartLoggedIn();
    // The list keeps the name just as it was sent; it is turned down later, when a gift needs its
    // picture.
    ASSERT_EQ(g_mapGiftPic.value("50"), "../../../outside");

    InjectAndSettle("new message", {{"fromUser", Encoded("<img src=x>")}, {"msg", Encoded("<a href='x'>link</a> & <b>")}});
    InjectAndSettle("send gift", {{"fromUser", "a"}, {"giftid", "50"}, {"giftcount", "<i>2</i>"}});
    InjectAndSettle("send gift", {{"fromUser", "a"}, {"giftid", "51"}, {"giftcount", "1"}});
    InjectAndSettle("send gift", {{"fromUser", "a"}, {"giftid", "52"}, {"giftcount", "1"}});
    // One million characters, of which the view shows the first 4096 followed by an ellipsis.
    InjectAndSettle("new message", {{"fromUser", "big"}, {"msg", QString(1000 * 1000, 'y')}});
    InjectAndSettle("new message", {{"fromUser", "bad"}, {"msg", "%FF%FE%C0"}});
    // The '}' inside the text ends the extraction early, leaving {"fromUser":"cut","msg":"a} which
    // does not parse. Every field then reads as empty, so the sender's name is missing from the
    // chat too.
    InjectAndSettle("new message", {{"fromUser", "cut"}, {"msg", "a}b"}});

    QString chat = ChatText();
    EXPECT_TRUE(chat.contains("<img src=x>:<a href='x'>link</a> & <b>")) << "markup shows as text";
    EXPECT_TRUE(GiftText().contains(QString::fromUtf8("<i>2</i> 个<b>bold</b>"))) << GiftText().toStdString();
    EXPECT_TRUE(chat.contains("big:" + QString(4096, 'y') + QChar(0x2026) + "\n")) << "a 1 MB message, shown in part";
    // None of the three bytes %FF, %FE and %C0 is valid UTF-8 here, so each becomes one U+FFFD.
    EXPECT_TRUE(chat.contains(QString("bad:") + QString(3, QChar(0xFFFD)))) << "bytes that are no UTF-8";
    EXPECT_FALSE(chat.contains("cut:")) << "an object cut short yields empty fields";
    EXPECT_EQ(m_sim.Get("/requests?prefix=/images/").value("requests").toArray().size(), 0)
        << "no picture name fit for a file, so no download";
    // After the two files a normal run leaves are taken out, the list must be empty. A picture
    // stored anywhere below the root, the gift folder included, would show up here.
    QStringList files = FilesUnderRoot();
    files.removeAll("site.ini");
    files.removeAll("TALVERN/KavroTVBarTool/config.ini");
    EXPECT_TRUE(files.isEmpty()) << files.join(", ").toStdString();
}

TEST_F(SiteSimEndToEndTest, TheProgramItselfLogsIntoTheRoom)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(BARRAGE_ARG_ENV, QString("http://127.0.0.1:8082|10001|") + kHostToken);
    // The offscreen platform lets the program run without an X display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess program;
    program.setProcessEnvironment(environment);
    QString dist = qEnvironmentVariable("KAVRO_DIST");
    if (dist.isEmpty())
        dist = QCoreApplication::applicationDirPath() + "/../dist";
    // A copy: a KavroTVPlus closing in another test ends the tools in its program folder.
    QString copy = Root() + "/install/KavroTVBarrageTool";
    ASSERT_TRUE(QDir().mkpath(Root() + "/install"));
    ASSERT_TRUE(QFile::copy(dist + "/KavroTVBarrageTool/KavroTVBarrageTool", copy));
    program.start(copy, QStringList());
    ASSERT_TRUE(program.waitForStarted(10000));
    // The program is a separate process, so its login can be seen only in what the simulator
    // recorded.
    EXPECT_TRUE(WaitUntil([this] { return m_sim.Count("name=login%20success&dir=out") >= 1; }, 15000));
    QStringList frames = m_sim.FramesIn();
    ASSERT_FALSE(frames.isEmpty());
    EXPECT_EQ(frames.first().toUtf8(), kLoginFrame);
    EXPECT_EQ(m_sim.RequestCount("/app/gift/getList"), 1);
    EXPECT_EQ(program.state(), QProcess::Running);
    // Asked of the running process by its id, so it has to come before kill(). By default SIGPIPE
    // ends a process that writes to a connection closed by the other side.
    EXPECT_TRUE(process_signals::Ignores((pid_t)program.processId(), SIGPIPE))
        << "a broken pipe fails its write, not the program";
    program.kill();
    program.waitForFinished(5000);
}

} // namespace
