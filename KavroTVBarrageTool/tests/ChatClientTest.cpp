// The chat client against a hand-written WebSocket server: its exact login frame,
// the events it hands on and filters out, the 35 s reopen, gift pictures, and
// frames that are too big, broken or hostile.
#include "BarrageTestSupport.h"
#include "SslEchoClient.h"

#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

namespace {

const char* const kExpectedTarget = "/socket.io/?EIO=4&transport=websocket&t=1481532198";

// A certificate that no one vouches for (self-signed, for 127.0.0.1), and its key.
const char* const kSelfSignedCertificate =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDCzCCAfOgAwIBAgIUVu4DRUjcuvAJAraYMstxYpP1WqYwDQYJKoZIhvcNAQEL\n"
    "BQAwFDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNDEzMjQwOFoYDzIxMjYx\n"
    "MTIwMTMyNDA4WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwggEiMA0GCSqGSIb3DQEB\n"
    "AQUAA4IBDwAwggEKAoIBAQDSreFNCiCBsxfuzP2KkYViQGbIW631ztyeBC/hNgv+\n"
    "kZe9mRHspRzCMKQ/yqIhkhRXMuYsD3f9sUDYOqypOoB9I1mAoz0eOEqL3wnHCWnF\n"
    "2tOvcEEKz1dOP15hduEXh2qvsq0CErtWEjtSGnWtQdwc/yQgPeu7UzhHn8L8uE2B\n"
    "nGTM7UHDaqSw1AK4TzzoulpKLnefjswGlCSdpPX1R1FLuHOS8zJddda1LnyKapDa\n"
    "Jg8TBRy5eZpiT72C4Bs/Wh0REYEwMaLugF/CFWPCqLxO7t43fuKJQMOqj8kVaZY4\n"
    "+xwUKemOM+N2vQA9RwYX9onyh3rntfV3ZDEQfXfiXxZ7AgMBAAGjUzBRMB0GA1Ud\n"
    "DgQWBBREZWRoD9MQ4Nue2rU45LEqavlgjjAfBgNVHSMEGDAWgBREZWRoD9MQ4Nue\n"
    "2rU45LEqavlgjjAPBgNVHRMBAf8EBTADAQH/MA0GCSqGSIb3DQEBCwUAA4IBAQAQ\n"
    "FjY+eFSUt58dE8Dw3Z/yBx+HdDNXSeOYDR/J9m2na4S1yaQU3C5u0ehjsBNzv2w6\n"
    "gF1SJNIrEAza8TZtb6gqSnLooPMPTkYH0xP3Vr2MEY5KcirAerefZ9g6Gr01CUob\n"
    "8IZ+cWilg6bTJ+IszOvG+dXH0sJaO/lWYvqM2rw4eogBtSVpuu0rTIEDmsSG1PeC\n"
    "w36QKVRPR2GO5X760faMYJDt+hef0pW7eS9tlcuWG5xDa+qUHcDRfPMEQfftX0Hs\n"
    "mjEu+ApOTM/8CnjGKQDXbXH/Ju6J1aJaP1DYGjRdSxN7hFJbTFTAydGZPlE4E3Y5\n"
    "+l019suz4PtQcok3zxyp\n"
    "-----END CERTIFICATE-----\n";
const char* const kSelfSignedKey =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIEvgIBADANBgkqhkiG9w0BAQEFAASCBKgwggSkAgEAAoIBAQDSreFNCiCBsxfu\n"
    "zP2KkYViQGbIW631ztyeBC/hNgv+kZe9mRHspRzCMKQ/yqIhkhRXMuYsD3f9sUDY\n"
    "OqypOoB9I1mAoz0eOEqL3wnHCWnF2tOvcEEKz1dOP15hduEXh2qvsq0CErtWEjtS\n"
    "GnWtQdwc/yQgPeu7UzhHn8L8uE2BnGTM7UHDaqSw1AK4TzzoulpKLnefjswGlCSd\n"
    "pPX1R1FLuHOS8zJddda1LnyKapDaJg8TBRy5eZpiT72C4Bs/Wh0REYEwMaLugF/C\n"
    "FWPCqLxO7t43fuKJQMOqj8kVaZY4+xwUKemOM+N2vQA9RwYX9onyh3rntfV3ZDEQ\n"
    "fXfiXxZ7AgMBAAECggEACArkQBfOtYomiT1hFmzyDcCjS9XCy9CZonH1eUr3ZUCd\n"
    "7Xp48TLnvfqzt82z/RpsVVyCOz9cl3OF+VswDoZxs5U/DEaZsDF6QwxWKAzSHAqm\n"
    "VxsEGKC2rAGGSFaMnDnVVvS4CbgOV72lbxUcgJXe4b/UW2NnFYUammgHvl8Ix8BP\n"
    "apjsqYKoslDihJo55OU5a1aEsct5iQXl/k7rSCU+ec+wMxxiEKWf2E8TWO2YZTuj\n"
    "MoLtsF8TH4lghNc+Tm2tL+TecsLSn/gcUhf0Fa+55DbKglFUdtfA95fQSwgOlT7X\n"
    "4uC3qVqUV0YCeoY/nLIJOz/4NBNEyGcfBpdCS+0NxQKBgQDtJoDKpsvS+WxMz7j3\n"
    "18msl1ACQIP5JYPdKaRXZ7BPS7ZR6YyumXPaUJFZUBA0uFgWPaeVVXkl1OryT0wD\n"
    "GpRwOAZIrjqNLWnUh6xg943DCU8Qk6aGqUGQTAG15uzVu8QuV2jH3ReCvZHsR2vl\n"
    "OmD/1IC94pYlP1lCMLmAvngAbQKBgQDjbL7poxxZy0yLEd3//ACpAKASL7MdUh9W\n"
    "FN3AXWjC9lJjItoJ5L/Zx6fMKoP5GVwBlYTNGCtHYaq1yxPvLdRl7e3wFRkI0Hsd\n"
    "34AimiUqBNV3ihwezazqruKs2v0J5LTtqd1nQ/lCrAAtkn4ECF/62aK4ceYIBQbH\n"
    "eW2uz8oxhwKBgBJYnjIPQUlq/lPa5gZWbUWq1we1kgAeRNtBM3OHk/4ub0Za+QUw\n"
    "3eOPxA7SwM4zTK07y9EjsaGZnSttswWycrVTwDizMdhmIP/OFynRPOhPugwgQAu+\n"
    "4FGXb7Jw0PWf9wdWv8ZmdkEpBTbwN4qeP47LE8Kc2ty6z97tAgzRr1rpAoGBAIEP\n"
    "Kjwd8y3F3/cfuZLWKG2/zBbl+MhP3TaVes36dEQHUvOtSHzK0lC9K60CB4ip6nt/\n"
    "pTBaYd0NQLoPt41IvbrmTdurrVxCK0vllKqOPT7eJWHD/3c/krxPaJVdZLFjl4Uz\n"
    "m1BJ078RKryx4E9bjVQmg2AWSssMRy+V6jeE9aIrAoGBAKHmuFAC55R9ikpoWLeh\n"
    "h6HlkamwC8uT0VqfGVptQzk0jCgfrquW5ZWFU0sGqngKBBjOzmAzp5pZmlQVFCLZ\n"
    "fzKGooJLAvpiwr1315MXU/Y4kWVGfjdxc1fgTWzkzJgGLvpmSHn7aI85CY4Km/xh\n"
    "zX11a9trnHwfqw33/mPMo711\n"
    "-----END PRIVATE KEY-----\n";

// A TLS server with that certificate, which notes whether a client finished the
// handshake and sent anything over it.
class CSelfSignedTlsServer : public QTcpServer {
public:
    bool m_bEncrypted = false;
    QByteArray m_received;
    bool m_bClosed = false;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        QSslSocket* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(QSslCertificate(QByteArray(kSelfSignedCertificate)));
        socket->setPrivateKey(QSslKey(QByteArray(kSelfSignedKey), QSsl::Rsa));
        connect(socket, &QSslSocket::encrypted, this, [this] { m_bEncrypted = true; });
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { m_received += socket->readAll(); });
        connect(socket, &QSslSocket::disconnected, this, [this] { m_bClosed = true; });
        socket->startServerEncryption();
    }
};

class ChatClientTest : public BarrageTest {
protected:
    void SetUp() override
    {
        BarrageTest::SetUp();
        ASSERT_TRUE(m_server.Listen());
        UseChatPort(m_server.Port());
    }
    void TearDown() override
    {
        delete m_pClient;
        m_pClient = nullptr;
        SslEchoClient::SetReopenIntervalForTest(0);
        Pump(20);
        BarrageTest::TearDown();
    }

    // A client for the room, connected and logged in as far as the server is concerned.
    CRawWsServer::stPeer* Connect(int room = 10001)
    {
        m_pClient = new SslEchoClient(MakeChatUrl("127.0.0.1"), room, nullptr);
        QObject::connect(m_pClient, &SslEchoClient::onUdpMsg, [this](Msg msg) { m_shown.append(msg); });
        QObject::connect(m_pClient, &SslEchoClient::onLoginMsg, [this](Msg msg) { m_login.append(msg); });
        bool logged = WaitUntil([this] { return m_server.Last() != nullptr && !m_server.Last()->lstText.isEmpty(); });
        EXPECT_TRUE(logged) << "the client sent no login frame";
        return m_server.Last();
    }

    // Sends a frame, then one marker frame, and waits until the marker is shown:
    // whatever the first frame produced has arrived by then.
    void SendAndSettle(CRawWsServer::stPeer* peer, const QByteArray& frame)
    {
        m_server.SendText(peer, frame);
        int before = m_shown.size();
        m_server.SendEvent(peer, "onlinecount update", QJsonObject{{"count", "marker"}});
        ASSERT_TRUE(WaitUntil([&] {
            for (int i = before; i < m_shown.size(); ++i)
                if (m_shown[i].type == MSG_ONLINE_COUNT && m_shown[i].body == "marker")
                    return true;
            return false;
        }));
        // Everything but the marker.
        QList<Msg> kept;
        for (const Msg& msg : m_shown)
            if (!(msg.type == MSG_ONLINE_COUNT && msg.body == "marker"))
                kept.append(msg);
        m_shown = kept;
    }

    // Sends a gift frame and waits for its line: a gift line comes once its
    // picture was fetched, after the lines of later frames.
    void SendGift(CRawWsServer::stPeer* peer, const QByteArray& frame)
    {
        int before = GiftLines();
        m_server.SendText(peer, frame);
        ASSERT_TRUE(WaitUntil([&] { return GiftLines() > before; }));
    }
    int GiftLines() const
    {
        int n = 0;
        for (const Msg& msg : m_shown)
            n += msg.type == MSG_GIFT ? 1 : 0;
        return n;
    }

    CRawWsServer m_server;
    SslEchoClient* m_pClient = nullptr;
    QList<Msg> m_shown;
    QList<Msg> m_login;
};

TEST_F(ChatClientTest, LoginFrameIsExactlyTheServicesBytes)
{
    g_strUser = "T";
    CRawWsServer::stPeer* peer = Connect(1234);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->strRequestTarget, kExpectedTarget);
    EXPECT_EQ(peer->lstText.first(), QByteArray("421[\"login\",{\"clienttype\":0,\"roomid\":\"1234\",\"username\" : \"T\"}]"));
    Pump(100);
    EXPECT_EQ(peer->lstText.size(), 1) << "no ping, pong or namespace packet follows";
}

TEST_F(ChatClientTest, StandAloneLoginHasAnEmptyUserName)
{
    CRawWsServer::stPeer* peer = Connect(0);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->lstText.first(), QByteArray("421[\"login\",{\"clienttype\":0,\"roomid\":\"0\",\"username\" : \"\"}]"));
}

TEST_F(ChatClientTest, LoginAnswersReachTheDialogOnlyWhileALoginIsPending)
{
    CRawWsServer::stPeer* peer = Connect();
    g_nLoginState = 1;
    SendAndSettle(peer, "42[\"login failed\"]");
    ASSERT_EQ(m_login.size(), 1);
    EXPECT_EQ(m_login[0].type, MSG_LOGIN_FAILED);
    EXPECT_EQ(m_login[0].body, QString::fromUtf8("获取直播间信息失败!"));

    SendAndSettle(peer, "42[\"login success\"]");
    ASSERT_EQ(m_login.size(), 2);
    EXPECT_EQ(m_login[1].type, MSG_LOGIN_OK);
    EXPECT_TRUE(m_login[1].head.isEmpty() && m_login[1].body.isEmpty());
    ASSERT_EQ(m_shown.size(), 1) << "and the window gets the welcome";
    EXPECT_EQ(m_shown[0].type, MSG_LOGIN_OK);
    EXPECT_TRUE(m_shown[0].body.contains(QString::fromUtf8("弹幕服务器连接成功!")));

    g_nLoginState = 2;
    SendAndSettle(peer, "42[\"login success\"]");
    SendAndSettle(peer, "42[\"login failed\"]");
    EXPECT_EQ(m_login.size(), 2) << "after the login was accepted the dialog hears nothing";
    EXPECT_EQ(m_shown.size(), 1) << "only the first success ever brings the welcome";
}

TEST_F(ChatClientTest, ChatLinesCarryDecodedNamesBadgesAndEmoticons)
{
    CRawWsServer::stPeer* peer = Connect();
    QJsonObject data{{"fromUser", "%E5%B0%8F%E6%98%8E"},
                     {"msg", "%E4%BD%A0%E5%A5%BD%2F%E7%8B%82%E7%AC%91"},   // 你好/狂笑
                     {"richlevel", "3"},
                     {"clienttype", "2"},
                     {"manager_level", "2"}};
    m_server.SendEvent(peer, "new message", data);
    ASSERT_TRUE(WaitUntil([this] { return !m_shown.isEmpty(); }));
    const Msg& msg = m_shown[0];
    EXPECT_EQ(msg.type, MSG_CHAT);
    EXPECT_TRUE(msg.head.endsWith(QString::fromUtf8("manager.png\"/><img src=\":/prefiximg/res/prefiximg/rich3.png\"/>小明:")))
        << msg.head.toStdString();
    EXPECT_TRUE(msg.head.contains("small_client_iphone.png"));
    EXPECT_EQ(msg.body, QString::fromUtf8("你好<img src=\"0\"/>"));
    EXPECT_EQ(msg.emoticons.value("0"), ":/expression/res/expression/0.gif");
}

TEST_F(ChatClientTest, OneFrameNamingTwoEventsRunsBothHandlersInListOrder)
{
    CRawWsServer::stPeer* peer = Connect();
    g_displaySettings.shield = 0;
    SendAndSettle(peer, "42[\"new message\",{\"fromUser\":\"a\",\"msg\":\"enter chat\",\"username\":\"b\"}]");
    ASSERT_EQ(m_shown.size(), 2);
    EXPECT_EQ(m_shown[0].type, MSG_CHAT);
    EXPECT_EQ(m_shown[1].type, MSG_ENTER);
}

struct stEnterCase {
    int shield;
    const char* username;
    const char* clienttype;
    const char* richlevel;
    bool shown;
    const char* proves;
};

TEST_F(ChatClientTest, EntryNoticesFollowTheShieldSetting)
{
    const stEnterCase cases[] = {
        {1, "", "1", "0", false, "shield 1 hides anonymous visitors"},
        {3, "", "4", "5", false, "shield 3 hides anonymous visitors, whatever else they are"},
        {0, "", "1", "0", true, "shield 0 shows anonymous visitors"},
        {2, "", "1", "0", true, "shield 2 shows anonymous visitors"},
        {2, "v", "1", "0", false, "shield 2 hides ordinary viewers"},
        {3, "v", "1", "-1", false, "shield 3 hides ordinary viewers (-1 is no level either)"},
        {1, "v", "1", "0", true, "shield 1 shows ordinary viewers"},
        {3, "v", "4", "0", true, "client type 4 is always shown"},
        {3, "v", "1", "8", true, "a wealth level is always shown"},
    };
    CRawWsServer::stPeer* peer = Connect();
    for (const stEnterCase& c : cases) {
        g_displaySettings.shield = c.shield;
        m_shown.clear();
        QString frame = QString("42[\"enter chat\",{\"username\":\"%1\",\"clienttype\":\"%2\",\"richlevel\":\"%3\"}]")
                            .arg(c.username, c.clienttype, c.richlevel);
        SendAndSettle(peer, frame.toUtf8());
        EXPECT_EQ(m_shown.size(), c.shown ? 1 : 0) << c.proves;
    }
}

TEST_F(ChatClientTest, LeaveNoticesOnlyForWealthLevels)
{
    CRawWsServer::stPeer* peer = Connect();
    SendAndSettle(peer, "42[\"leave chat\",{\"username\":\"a\",\"richlevel\":\"0\"}]");
    SendAndSettle(peer, "42[\"leave chat\",{\"username\":\"b\",\"richlevel\":\"-1\"}]");
    EXPECT_TRUE(m_shown.isEmpty());
    SendAndSettle(peer, "42[\"leave chat\",{\"username\":\"%E5%BC%A0\",\"richlevel\":\"12\"}]");
    ASSERT_EQ(m_shown.size(), 1);
    EXPECT_EQ(m_shown[0].type, MSG_LEAVE);
    EXPECT_EQ(m_shown[0].body, QString::fromUtf8("张 离开房间"));
}

TEST_F(ChatClientTest, FollowerNoticesAndAudienceCounts)
{
    CRawWsServer::stPeer* peer = Connect();
    m_server.SendEvent(peer, "attention message", QJsonObject{{"msg", QString::fromUtf8("小明关注了主播")}});
    m_server.SendEvent(peer, "onlinecount update", QJsonObject{{"count", 4321}});
    ASSERT_TRUE(WaitUntil([this] { return m_shown.size() == 2; }));
    EXPECT_EQ(m_shown[0].type, MSG_ATTENTION);
    EXPECT_EQ(m_shown[0].body, QString::fromUtf8("小明关注了主播")) << "follower notices arrive as UTF-8, undecoded";
    EXPECT_EQ(m_shown[1].type, MSG_ONLINE_COUNT);
    EXPECT_EQ(m_shown[1].body, "4321");
}

TEST_F(ChatClientTest, GiftsOfOtherRoomsAndGift1000AreDropped)
{
    CGiftSite site;
    WriteSiteIni(site.Port());
    g_mapGiftPic["5"] = "flower";
    g_mapGiftName["5"] = QString::fromUtf8("鲜花");
    g_mapGiftPic["1000"] = "hidden";
    g_mapGiftName["1000"] = "hidden";
    CRawWsServer::stPeer* peer = Connect(10001);
    SendAndSettle(peer, "42[\"send gift big\",{\"fromUser\":\"a\",\"giftid\":\"5\",\"giftcount\":\"1\",\"roomid\":\"999\"}]");
    EXPECT_TRUE(m_shown.isEmpty()) << "a big gift of another room";
    SendAndSettle(peer, "42[\"send gift\",{\"fromUser\":\"a\",\"giftid\":\"1000\",\"giftcount\":\"1\"}]");
    EXPECT_TRUE(m_shown.isEmpty()) << "gift 1000";
    EXPECT_EQ(site.AllRequests(), 0) << "neither fetched a picture";

    SendGift(peer, "42[\"send gift big\",{\"fromUser\":\"a\",\"giftid\":\"5\",\"giftcount\":\"2\",\"roomid\":10001}]");
    ASSERT_EQ(m_shown.size(), 1) << "a big gift of this room, the room given as a number";
    EXPECT_EQ(m_shown[0].type, MSG_GIFT);
    EXPECT_TRUE(m_shown[0].body.contains(QString::fromUtf8("个鲜花")));
}

TEST_F(ChatClientTest, GiftPictureIsFetchedOnceAndKept)
{
    CGiftSite site;
    WriteSiteIni(site.Port());
    g_mapGiftPic["5"] = "flower";
    g_mapGiftName["5"] = QString::fromUtf8("鲜花");
    CRawWsServer::stPeer* peer = Connect();
    QByteArray gift = "42[\"send gift\",{\"fromUser\":\"%E5%BC%A0\",\"giftid\":\"5\",\"giftcount\":\"3\"}]";
    SendGift(peer, gift);
    QString file = g_strDataDir + "/giftres/flower.png";
    EXPECT_EQ(site.Requests("/images/gift/flower.png"), 1);
    EXPECT_FALSE(QImage(file).isNull()) << "the picture is stored as a PNG";
    ASSERT_EQ(m_shown.size(), 1);
    EXPECT_EQ(m_shown[0].head, QString::fromUtf8("张"));
    EXPECT_TRUE(m_shown[0].body.contains("src=\"" + file + "\""));

    SendGift(peer, gift);
    EXPECT_EQ(site.Requests("/images/gift/flower.png"), 1) << "the second gift makes no request";
    EXPECT_EQ(m_shown.size(), 2);
}

TEST_F(ChatClientTest, FailedPictureDownloadWritesNothingAndIsTriedAgain)
{
    CGiftSite site;
    WriteSiteIni(site.Port());
    site.AnswerNotFound("/images/gift/gone.png");
    g_mapGiftPic["6"] = "gone";
    g_mapGiftName["6"] = "gone";
    CRawWsServer::stPeer* peer = Connect();
    QByteArray gift = "42[\"send gift\",{\"fromUser\":\"a\",\"giftid\":\"6\",\"giftcount\":\"1\"}]";
    SendGift(peer, gift);
    SendGift(peer, gift);
    EXPECT_EQ(site.Requests("/images/gift/gone.png"), 2);
    EXPECT_FALSE(QFileInfo::exists(g_strDataDir + "/giftres/gone.png"));
    ASSERT_EQ(m_shown.size(), 2) << "the lines still show";
    EXPECT_FALSE(m_shown[0].body.contains("<img")) << "without the picture";
}

TEST_F(ChatClientTest, UnknownGiftShowsUnknownNameAndFetchesNothing)
{
    CGiftSite site;
    WriteSiteIni(site.Port());
    CRawWsServer::stPeer* peer = Connect();
    SendAndSettle(peer, "42[\"send gift\",{\"fromUser\":\"a\",\"giftid\":\"77\",\"giftcount\":\"1\"}]");
    ASSERT_EQ(m_shown.size(), 1);
    EXPECT_TRUE(m_shown[0].body.contains(QString::fromUtf8("个未知礼物")));
    EXPECT_EQ(site.AllRequests(), 0) << "an empty picture name names no file";
}

TEST_F(ChatClientTest, GiftPictureNamesThatClimbOutWriteNothing)
{
    CGiftSite site;
    WriteSiteIni(site.Port());
    const char* names[] = {"../escape", "../../TALVERN/x", "a/b", ".hidden", "..", "sub\\name", "tab\there"};
    int id = 100;
    for (const char* name : names) {
        g_mapGiftPic[QString::number(id)] = QString::fromUtf8(name);
        g_mapGiftName[QString::number(id)] = "bad";
        ++id;
    }
    CRawWsServer::stPeer* peer = Connect();
    for (int i = 100; i < id; ++i)
        SendAndSettle(peer, QString("42[\"send gift\",{\"fromUser\":\"a\",\"giftid\":\"%1\",\"giftcount\":\"1\"}]")
                                .arg(i).toUtf8());
    EXPECT_EQ(m_shown.size(), id - 100) << "the lines still show, without a picture";
    for (const Msg& msg : m_shown)
        EXPECT_FALSE(msg.body.contains("<img")) << msg.body.toStdString();
    EXPECT_EQ(site.AllRequests(), 0);
    QStringList files = FilesUnderRoot();
    files.removeAll("site.ini");
    EXPECT_TRUE(files.isEmpty()) << files.join(", ").toStdString();
}

TEST_F(ChatClientTest, ReopensWithNormalClosureAndLogsInAgain)
{
    SslEchoClient::SetReopenIntervalForTest(300);
    g_strUser = "tok";
    CRawWsServer::stPeer* first = Connect(42);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(WaitUntil([this] { return m_server.PeerCount() >= 2 && !m_server.Peer(1)->lstText.isEmpty(); }));
    ASSERT_TRUE(WaitUntil([first] { return first->nCloseCode != -1; }));
    EXPECT_EQ(first->nCloseCode, 1000);
    EXPECT_EQ(m_server.Peer(1)->lstText.first(), first->lstText.first()) << "the same login frame again";
    EXPECT_EQ(m_server.Peer(1)->strRequestTarget, kExpectedTarget);
    ASSERT_TRUE(WaitUntil([this] { return m_server.PeerCount() >= 3; })) << "and it goes on";
}

TEST_F(ChatClientTest, ServerAwayIsToldAndReachedAtTheNextReopen)
{
    SslEchoClient::SetReopenIntervalForTest(300);
    quint16 port = m_server.Port();
    m_server.Close();
    m_pClient = new SslEchoClient(MakeChatUrl("127.0.0.1"), 7, nullptr);
    QObject::connect(m_pClient, &SslEchoClient::onLoginMsg, [this](Msg msg) { m_login.append(msg); });
    // Refused: the host is told, and the client keeps trying.
    ASSERT_TRUE(WaitUntil([this] { return !m_login.isEmpty(); }));
    EXPECT_EQ(m_login.first().type, MSG_LOGIN_FAILED);
    EXPECT_EQ(m_login.first().body, QString::fromUtf8("无法连接弹幕服务器，正在重试…"));
    ASSERT_TRUE(m_server.Listen(port));
    ASSERT_TRUE(WaitUntil([this] { return m_server.Last() != nullptr && !m_server.Last()->lstText.isEmpty(); }));
    EXPECT_EQ(m_server.Last()->lstText.first(),
              QByteArray("421[\"login\",{\"clienttype\":0,\"roomid\":\"7\",\"username\" : \"\"}]"));
}

// The service is plain ws, but a wss address must not talk to whoever shows a
// certificate that does not verify.
TEST_F(ChatClientTest, AWssServerWhoseCertificateDoesNotVerifyIsRefused)
{
    CSelfSignedTlsServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    m_pClient = new SslEchoClient(QUrl(QString("wss://127.0.0.1:%1%2").arg(server.serverPort()).arg(kExpectedTarget)),
                                  10001, nullptr);
    ASSERT_TRUE(WaitUntil([&server] { return server.m_bClosed; })) << "the client left the connection";
    EXPECT_TRUE(server.m_received.isEmpty()) << "nothing went over it: " << server.m_received.left(200).toStdString();
}

TEST_F(ChatClientTest, HostileFramesDoNotStopTheClient)
{
    CRawWsServer::stPeer* peer = Connect();
    QByteArray big = "42[\"new message\",{\"fromUser\":\"big\",\"msg\":\"" + QByteArray(1000 * 1000, 'x') + "\"}]";
    SendAndSettle(peer, big);
    ASSERT_EQ(m_shown.size(), 1) << "a 1 MB chat frame is read";
    EXPECT_EQ(m_shown[0].body, QString(4096, 'x') + QChar(0x2026)) << "and its text shown up to 4096 characters";
    m_shown.clear();

    SendAndSettle(peer, "42[\"new message\",{\"fromUser\":\"a\",\"msg\":\"never closed");
    ASSERT_EQ(m_shown.size(), 1) << "an unclosed object gives a line with empty fields";
    EXPECT_TRUE(m_shown[0].body.isEmpty());
    m_shown.clear();

    SendAndSettle(peer, "42[\"enter chat\",{\"a\":{\"b\":1},\"username\":\"x\"}]");
    g_displaySettings.shield = 0;
    m_shown.clear();
    SendAndSettle(peer, "42[\"new message\",[1,2,3]]");
    SendAndSettle(peer, "42[\"send gift\",\"not an object\"]");
    SendAndSettle(peer, "2");
    SendAndSettle(peer, "40");
    SendAndSettle(peer, "0{\"sid\":\"abc\",\"pingInterval\":25000}");
    EXPECT_EQ(m_shown.size(), 2) << "a broken chat and gift frame give lines with empty fields; the rest nothing";

    // Bytes that are no UTF-8 in a text frame: the WebSocket refuses the frame
    // and closes, and no line comes of it.
    m_shown.clear();
    m_server.SendText(peer, QByteArray("42[\"new message\",{\"msg\":\"\xff\xfe\xc0\"}]"));
    ASSERT_TRUE(WaitUntil([peer] { return peer->nCloseCode != -1 || peer->bDisconnected; }));
    EXPECT_EQ(peer->nCloseCode, 1007) << "closed as invalid payload";
    EXPECT_TRUE(m_shown.isEmpty());
}

TEST_F(ChatClientTest, ReleasingDuringAPictureDownloadIsSafe)
{
    CGiftSite site;
    WriteSiteIni(site.Port());
    site.SetPictureDelayMs(400);
    g_mapGiftPic["5"] = "slow";
    g_mapGiftName["5"] = "slow";
    SslEchoClient::SetReopenIntervalForTest(150);   // reopens while the download runs
    CRawWsServer::stPeer* peer = Connect();
    QPointer<SslEchoClient> client = m_pClient;
    m_server.SendEvent(peer, "send gift", QJsonObject{{"fromUser", "a"}, {"giftid", "5"}, {"giftcount", "1"}});
    // The reconnect of the barrage window, once the handler waits for the picture.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (site.Requests("/images/gift/slow.png") == 1 && client) {
            watch.stop();
            client->release();
        }
    });
    watch.start(5);
    m_pClient = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return client.isNull(); })) << "the client goes once its handler returned";
    EXPECT_EQ(site.Requests("/images/gift/slow.png"), 1);
    EXPECT_TRUE(m_shown.isEmpty()) << "a released client reaches no one";
}

} // namespace
