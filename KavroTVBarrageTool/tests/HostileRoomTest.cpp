// The tool as the program wires it (login dialog, chat client, barrage window)
// against a hostile room and picture site: gift pictures without end, of a
// gigabyte once decoded, or never answered; and a flood of chat frames.
#include "BarrageMainWnd.h"
#include "BarrageTestSupport.h"
#include "GiftPictureFetcher.h"
#include "HostilePictureBytes.h"
#include "LoginWnd.h"
#include "SslEchoClient.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTextBlock>
#include <QTextBrowser>

namespace {

const int kTimeLimitMs = 1500;

long ResidentKb()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

class HostileRoomTest : public BarrageTest {
protected:
    void SetUp() override
    {
        BarrageTest::SetUp();
        ASSERT_TRUE(m_room.Listen());
        UseChatPort(m_room.Port());
        WriteSiteIni(m_site.Port());
        m_site.SetGiftList(R"({"data":{"list":[
            {"gid":"1","gname":"endless","gpic":"endless"},
            {"gid":"2","gname":"huge","gpic":"huge"},
            {"gid":"3","gname":"silent","gpic":"silent"},
            {"gid":"4","gname":"flower","gpic":"flower"},
            {"gid":"5","gname":"hush","gpic":"silent2"}]}})");
        CGiftPictureFetcher::SetTimeLimitForTest(kTimeLimitMs);
    }
    void TearDown() override
    {
        delete m_pDialog;
        m_pDialog = nullptr;
        CGiftPictureFetcher::SetTimeLimitForTest(0);
        Pump(20);
        BarrageTest::TearDown();
    }

    // Started by the main program: logs in at once; the room accepts.
    void Open(size_t gifts = 5)
    {
        g_bStandAlone = false;
        ParseArgumentText("http://127.0.0.1:8082|10001|");
        m_pDialog = new LoginWnd(nullptr);
        ASSERT_EQ(g_mapGiftPic.size(), gifts) << "the gift list came from the site";
        ASSERT_TRUE(WaitUntil([this] { return m_room.Last() != nullptr && !m_room.Last()->lstText.isEmpty(); }));
        m_pPeer = m_room.Last();
        m_room.SendEvent(m_pPeer, "login success");
        ASSERT_TRUE(WaitUntil([this] { return m_pDialog->barrageWindow() != nullptr; }));
        m_pWindow = m_pDialog->barrageWindow();
        ASSERT_TRUE(WaitUntil([this] { return Chat()->toPlainText().contains(QString::fromUtf8("连接成功")); }));
    }
    void SendGift(const char* id, const char* from)
    {
        m_room.SendEvent(m_pPeer, "send gift", QJsonObject{{"fromUser", from}, {"giftid", id}, {"giftcount", "1"}});
    }
    void SendChat(const QString& text)
    {
        m_room.SendEvent(m_pPeer, "new message",
                         QJsonObject{{"fromUser", "u"}, {"msg", text}, {"richlevel", "0"}, {"clienttype", "1"}});
    }
    QTextBrowser* Chat() { return m_pWindow->findChild<QTextBrowser*>("textBrowser_chat"); }
    QTextBrowser* Gifts() { return m_pWindow->findChild<QTextBrowser*>("textBrowser_present"); }
    // The gift view's lines after its first one.
    QStringList GiftLines()
    {
        QStringList lines;
        for (QTextBlock block = Gifts()->document()->firstBlock().next(); block.isValid(); block = block.next())
            lines << block.text();
        return lines;
    }

    CRawWsServer m_room;
    CGiftSite m_site;
    LoginWnd* m_pDialog = nullptr;
    BarrageMainWnd* m_pWindow = nullptr;
    CRawWsServer::stPeer* m_pPeer = nullptr;
};

TEST_F(HostileRoomTest, PicturesPastTheirBoundsAreRefusedAndLaterGiftsStillShow)
{
    Open();
    QString folder = g_strDataDir + "/giftres";
    m_pWindow->grab();   // laid out and painted once: what it holds at rest
    long before = ResidentKb();
    // The client announces a gift line before it starts the next fetch, so a
    // note made there stands between the requests in the site's order.
    QObject::connect(m_pDialog->chatClient(), &SslEchoClient::onUdpMsg, [this](Msg msg) {
        if (msg.type == MSG_GIFT)
            m_site.Note("shown: " + msg.head.toStdString());
    });

    SendGift("1", "a-endless");
    SendGift("2", "b-huge");
    SendGift("3", "c-silent");
    SendGift("5", "d-silent2");
    ASSERT_TRUE(WaitUntil([this] { return m_site.Requests("/images/gift/silent.png") == 1; }));
    SendChat("while the site is silent");
    ASSERT_TRUE(WaitUntil([this] { return Chat()->toPlainText().contains("while the site is silent"); }));
    m_site.Note("chat shown");
    SendGift("4", "e-flower");
    ASSERT_TRUE(WaitUntil([this] { return GiftLines().size() == 5; }, 4 * kTimeLimitMs + 10000)) << GiftLines().join('|').toStdString();
    m_pWindow->grab();   // every picture the lines name is loaded to be painted

    QStringList lines = GiftLines();
    const char* givers[] = {"a-endless", "b-huge", "c-silent", "d-silent2", "e-flower"};
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(lines[i].startsWith(givers[i])) << "gift lines keep their order: " << lines[i].toStdString();
    QString html = Gifts()->toHtml();
    EXPECT_TRUE(html.contains(folder + "/flower.png")) << "the later gift shows its picture";
    for (const char* refused : {"endless", "huge", "silent", "silent2"})
        EXPECT_FALSE(html.contains(QString("/%1.png").arg(refused))) << refused << ": the line shows without it";
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({"flower.png"}));

    long grownMb = (ResidentKb() - before) / 1024;
    EXPECT_LT(grownMb, 64) << "an endless reply and a picture of 16384 x 16384 pixels are refused before they are held";
    EXPECT_LT(m_site.EndlessBytesSent(), 32u << 20) << "the endless reply is dropped soon after the cap";

    // One fetch at a time: the second silent picture is asked for only once the
    // first one's time was up and its line was shown; the chat went on meanwhile.
    std::vector<std::string> order = m_site.Order();
    auto at = [&order](const std::string& entry) {
        auto found = std::find(order.begin(), order.end(), entry);
        EXPECT_NE(found, order.end()) << entry;
        return found - order.begin();
    };
    EXPECT_LT(at("/images/gift/silent.png"), at("chat shown"));
    EXPECT_LT(at("chat shown"), at("shown: c-silent"));
    EXPECT_LT(at("shown: c-silent"), at("/images/gift/silent2.png"));
    EXPECT_LT(at("shown: d-silent2"), at("/images/gift/flower.png"));
    EXPECT_EQ(m_site.Requests("/images/gift/silent2.png"), 1);
}

// Pictures whose headers a careless reading takes otherwise than their decoders,
// sent by the site as gift pictures: each is refused by the door or decoded in a
// decoder child within the gift's bounds, the overlay's memory stays near where it
// was, and a plain gift after them shows its picture.
TEST_F(HostileRoomTest, PicturesThatLieInTheirHeadersEndInTheDoorOrTheDecoder)
{
    using namespace hostile_bytes;
    struct stCase {
        const char* name;
        QByteArray bytes;
        bool stored;   // decoded (within the gift's bounds) and kept
    } cases[] = {
        {"hidden-frame", JpegHidingAFrame(65000, 65000), false},
        {"hidden-scans", JpegHidingScans(64, 200), false},
        {"tiff-twice", TiffOf({{256, 4, 8192}, {256, 4, 16}, {257, 3, 8192}, {257, 3, 16}}), false},
        {"png-texts", PngWithTexts(100, 7900000, ePngText::Compressed), false},
        {"gif-edge", GifWithDescriptorEndingAt(4096, 300, 200), true},
        {"stuffed-scan", JpegOfStuffedScan(400000), true},
    };
    std::string list = R"({"data":{"list":[{"gid":"4","gname":"flower","gpic":"flower"})";
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_FALSE(cases[i].bytes.isEmpty()) << cases[i].name;
        ASSERT_LE(cases[i].bytes.size(), CGiftPictureFetcher::kMaxPictureBytes) << cases[i].name << " is fetched whole";
        list += ",{\"gid\":\"" + std::to_string(10 + i) + "\",\"gname\":\"g\",\"gpic\":\"" + cases[i].name + "\"}";
        m_site.ServePicture(std::string("/images/gift/") + cases[i].name + ".png", cases[i].bytes.toStdString());
    }
    m_site.SetGiftList(list + "]}}");
    CGiftPictureFetcher::SetTimeLimitForTest(10000);
    Open(std::size(cases) + 1);
    QString folder = g_strDataDir + "/giftres";
    m_pWindow->grab();
    long before = ResidentKb();
    for (size_t i = 0; i < std::size(cases); ++i)
        SendGift(std::to_string(10 + i).c_str(), cases[i].name);
    SendGift("4", "flower");
    ASSERT_TRUE(WaitUntil([this] { return GiftLines().size() == 7; }, 60000)) << GiftLines().join('|').toStdString();
    m_pWindow->grab();

    for (const stCase& c : cases) {
        QImage kept(folder + "/" + c.name + ".png");
        EXPECT_EQ(c.stored, !kept.isNull()) << c.name;
        EXPECT_LE(kept.width(), CGiftPictureFetcher::kMaxPictureSide) << c.name;
        EXPECT_LE(kept.height(), CGiftPictureFetcher::kMaxPictureSide) << c.name;
    }
    EXPECT_TRUE(Gifts()->toHtml().contains(folder + "/flower.png")) << "the plain gift after them shows its picture";
    EXPECT_LT((ResidentKb() - before) / 1024, 256) << "the overlay stays within 256 MB of where it was";
}

// Gift lines waiting behind a silent picture are bounded: once 500 wait, the
// fetch is cut short and they show, without the picture, long before its time.
TEST_F(HostileRoomTest, GiftLinesPilingUpBehindASilentPictureCutItsFetchShort)
{
    CGiftPictureFetcher::SetTimeLimitForTest(600000);
    Open();
    int shown = 0;
    QObject::connect(m_pDialog->chatClient(), &SslEchoClient::onUdpMsg, [&shown](Msg msg) {
        shown += msg.type == MSG_GIFT ? 1 : 0;
    });
    for (int i = 1; i <= 501; ++i)
        SendGift("3", QString("g%1").arg(i).toUtf8().constData());
    ASSERT_TRUE(WaitUntil([&] { return shown == 501 && m_pWindow->pendingLines() == 0; }, 15000)) << shown;
    EXPECT_TRUE(GiftLines().last().startsWith("g501"));
    EXPECT_EQ(m_site.Requests("/images/gift/silent.png"), 1) << "one fetch served them all";
    EXPECT_FALSE(Gifts()->toHtml().contains("silent.png"));
}

// Opens the window's menu by a right click and notes how far the flood had come
// when the menu showed; the menu is closed again at once.
class CMenuWatch : public QObject {
public:
    explicit CMenuWatch(const int& linesSeen) : m_nLinesSeen(linesSeen) { qApp->installEventFilter(this); }
    ~CMenuWatch() override { qApp->removeEventFilter(this); }
    void RightClick(QWidget* window)
    {
        QPoint centre = window->rect().center();
        QCoreApplication::postEvent(window, new QContextMenuEvent(QContextMenuEvent::Mouse, centre,
                                                                  window->mapToGlobal(centre)));
    }
    int m_nShownAt = -1;   // lines handled when the menu showed

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        QMenu* menu = qobject_cast<QMenu*>(watched);
        if (menu != nullptr && event->type() == QEvent::Show && m_nShownAt < 0) {
            m_nShownAt = m_nLinesSeen;
            QTimer::singleShot(0, menu, &QMenu::close);
        }
        return false;
    }

private:
    const int& m_nLinesSeen;
};

// 50,000 chat frames in one go: every one is handled, in order; the menu opens
// while they come; the chat view ends with the last 300; memory stays bounded.
TEST_F(HostileRoomTest, AChatFloodIsHandledInOrderWhileTheMenuOpens)
{
    const int flood = 50000;
    Open();
    int seen = 0;
    bool inOrder = true;
    CMenuWatch menu(seen);
    QObject::connect(m_pDialog->chatClient(), &SslEchoClient::onUdpMsg, [&](Msg msg) {
        if (msg.type != MSG_CHAT)
            return;
        inOrder = inOrder && msg.body == QString("n%1").arg(seen + 1);
        if (++seen == 1)
            menu.RightClick(m_pWindow);
    });
    m_pWindow->grab();
    long before = ResidentKb();
    for (int i = 1; i <= flood; ++i)
        m_room.SendText(m_pPeer, QString("42[\"new message\",{\"fromUser\":\"u%1\",\"msg\":\"n%1\",\"richlevel\":\"%2\","
                                         "\"clienttype\":\"1\"}]").arg(i).arg(i % 28).toUtf8());
    ASSERT_TRUE(WaitUntil([&] { return seen == flood && m_pWindow->pendingLines() == 0; }, 120000)) << seen;
    EXPECT_TRUE(inOrder);
    EXPECT_GT(menu.m_nShownAt, 0) << "the menu opened";
    EXPECT_LT(menu.m_nShownAt, flood) << "while the flood was still coming in";
    QTextDocument* chat = Chat()->document();
    EXPECT_EQ(chat->blockCount(), 300);
    EXPECT_TRUE(chat->firstBlock().text().endsWith("n49701"));
    EXPECT_TRUE(chat->lastBlock().text().endsWith("n50000"));
    m_pWindow->grab();
    EXPECT_LT((ResidentKb() - before) / 1024, 64) << "what the flood leaves behind is bounded";
}

} // namespace
