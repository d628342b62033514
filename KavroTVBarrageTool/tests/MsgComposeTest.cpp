// Composing the lines: time, badges, emoticons, gift lines, colours and escaping.
#include "BarrageTestSupport.h"
#include "MsgCompose.h"

namespace {

// Expected tags are built from this resource folder, so moving the badge pictures means changing
// it here as well as in the composing code.
const QString kBadges = ":/prefiximg/res/prefiximg/";

// The default json names no tier, so only the three levels decide the badges. The levels are
// passed as text, and an empty one stands for a missing member.
stViewerInfo Viewer(const char* client, const char* manager, const char* rich, const char* json = "{}")
{
    stViewerInfo viewer;
    viewer.clientType = client;
    viewer.managerLevel = manager;
    viewer.richLevel = rich;
    viewer.json = json;
    return viewer;
}

TEST(MsgComposeTest, ChatHeadHasTimeBadgesNameAndColon)
{
    // Hour and minute are padded to two digits, so 9:05 reads 09:05. With no manager level the
    // client badge is followed directly by the wealth badge.
    Msg msg = ComposeChatLine(Viewer("2", "", "3"), "Tom", "hello", QTime(9, 5));
    EXPECT_EQ(msg.type, MSG_CHAT);
    EXPECT_EQ(msg.head, "[09:05] <img src=\"" + kBadges + "small_client_iphone.png\"/><img src=\"" + kBadges +
                            "rich3.png\"/>Tom:");
    EXPECT_EQ(msg.body, "hello");
    EXPECT_TRUE(msg.emoticons.isEmpty()) << "a text without '/' has no emoticons";
}

// The expected badges are the complete output, so a row also fails when an extra badge appears. An
// empty string means that none may be shown.
struct stBadgeCase {
    const char* client;
    const char* manager;
    const char* rich;
    const char* json;
    QString badges;
    const char* proves;
};

TEST(MsgComposeTest, BadgesFollowTheViewersMembers)
{
    // Rows for one badge keep the other members at values that give none, such as client 0 and
    // rich 0. The tier rows put the tier name under the key x and still get the badge, so the tier
    // is recognised by its text in the json and not by a certain key.
    const stBadgeCase cases[] = {
        {"1", "", "0", "{}", "<img src=\"" + kBadges + "small_client_android.png\"/>", "client 1: android"},
        {"4", "", "-1", "{}", "<img src=\"" + kBadges + "small_client_kavrobrowser.png\"/>", "client 4: browser client"},
        {"3", "", "0", "{}", "", "client 3 and rich 0: no badge"},
        {"0", "2", "0", "{}", "<img src=\"" + kBadges + "manager.png\"/>", "manager level 2"},
        {"0", "3", "0", "{}", "<img src=\"" + kBadges + "smanager.png\"/>", "manager level 3"},
        {"0", "5", "0", "{}", "<img src=\"" + kBadges + "ssuper.png\"/>", "manager level 5"},
        {"0", "4", "0", "{}", "", "manager level 4 has no badge"},
        {"0", "", "", "{}", "<img src=\"" + kBadges + "rich.png\"/>", "a missing wealth level names rich.png"},
        {"0", "", "30", "{}", "<img src=\"" + kBadges + "rich30.png\"/>", "levels past 27 still get their tag"},
        {"0", "", "0", "{\"x\":\"tuhao_silver\"}",
         "<img src=\"" + kBadges + "tuhao_silver.png\"  height=\"20\" width=\"50\" />", "silver tier"},
        {"0", "", "0", "{\"x\":\"tuhao_tong\"}",
         "<img src=\"" + kBadges + "tuhao_tong.png\" height=\"20\" width=\"50\" />", "bronze tier, one blank"},
        {"0", "", "0", "{\"x\":\"tuhao_gold tuhao_tong\"}",
         "<img src=\"" + kBadges + "tuhao_gold.png\"  height=\"20\" width=\"50\" />", "gold wins over bronze"},
        {"0", "", "0", "{\"newrich\":1}",
         "<img src=\"" + kBadges + "newrich.png\"  height=\"20\" width=\"50\" />", "new rich in a chat line"},
        {"2", "3", "7", "{}",
         "<img src=\"" + kBadges + "small_client_iphone.png\"/><img src=\"" + kBadges + "smanager.png\"/><img src=\"" +
             kBadges + "rich7.png\"/>",
         "client, manager, wealth level in that order"},
    };
    // The flag is true for a chat line and false for an entry notice. In this table the number of
    // blanks before height is part of the expected text, and the new-rich tag differs between the
    // two by just that.
    for (const stBadgeCase& c : cases)
        EXPECT_EQ(ViewerBadges(Viewer(c.client, c.manager, c.rich, c.json), true), c.badges) << c.proves;
    EXPECT_EQ(ViewerBadges(Viewer("0", "", "0", "{\"newrich\":1}"), false),
              "<img src=\"" + kBadges + "newrich.png\" height=\"20\" width=\"50\" />")
        << "entry notices use the one-blank new-rich tag";
}

TEST(MsgComposeTest, EmoticonCodesBecomeNumberedImages)
{
    // A code's position in the list is also its picture number, so 91 codes make the numbers 0 to
    // 90. Inserting or moving a code would pair the later ones with the wrong pictures.
    ASSERT_EQ(EmoticonCodes().size(), 91);
    EXPECT_EQ(EmoticonCodes().first(), QString::fromUtf8("/狂笑"));
    EXPECT_EQ(EmoticonCodes().at(82), QString::fromUtf8("/求包养"));
    EXPECT_EQ(EmoticonCodes().last(), QString::fromUtf8("/泪如雨下"));

    // The body refers to pictures only by number, and the map tells which resource each number
    // means. A code used twice gives two tags but one map entry.
    Msg twice = ComposeChatLine(Viewer("", "", "0"), "a", QString::fromUtf8("hi /狂笑/狂笑"), QTime(1, 2));
    EXPECT_EQ(twice.body, "hi <img src=\"0\"/><img src=\"0\"/>");
    ASSERT_EQ(twice.emoticons.size(), 1);
    EXPECT_EQ(twice.emoticons.value("0"), ":/expression/res/expression/0.gif");

    // Code 82 carries a fixed size of 25 by 25 in its tag, unlike codes 0, 6 and 56 in this test.
    Msg large = ComposeChatLine(Viewer("", "", "0"), "a", QString::fromUtf8("/求包养"), QTime(1, 2));
    EXPECT_EQ(large.body, "<img src=\"82\" height=\"25\" width=\"25\" />");

    // The slash in a/b begins no known code and stays in the text as it is.
    Msg mixed = ComposeChatLine(Viewer("", "", "0"), "a", QString::fromUtf8("/大哭 and /哭 a/b"), QTime(1, 2));
    EXPECT_EQ(mixed.body, "<img src=\"6\"/> and <img src=\"56\"/> a/b") << "longer codes do not leave a shorter one behind";
    EXPECT_EQ(mixed.emoticons.keys(), QStringList({"56", "6"})) << "ordered as text";
}

TEST(MsgComposeTest, EveryEmoticonPictureIsCompiledIn)
{
    TestApp();
    // The inclusive bound matches the 91 codes checked above; a longer code list needs a higher
    // bound here.
    for (int i = 0; i <= 90; ++i)
        EXPECT_TRUE(QFile::exists(EmoticonResource(i))) << i;
    const char* badges[] = {"small_client_android.png", "small_client_iphone.png", "small_client_kavrobrowser.png",
                            "manager.png", "smanager.png", "ssuper.png", "tuhao_tong.png", "tuhao_silver.png",
                            "tuhao_gold.png", "newrich.png", "rich1.png", "rich27.png"};
    // Badges and artwork are decoded, not just looked up, so a picture that is present but
    // unreadable fails too. For the emoticons only the presence of the file is checked.
    for (const char* badge : badges)
        EXPECT_FALSE(QImage(kBadges + badge).isNull()) << badge;
    for (const char* art : {":/res/loginBK.jpg", ":/res/logo.png", ":/res/logo.ico", ":/res/normal.png",
                            ":/res/hover.png", ":/res/pressed.png", ":/gift/res/gift/0.png", ":/res//logo.ico"})
        EXPECT_FALSE(QImage(art).isNull()) << art;
}

TEST(MsgComposeTest, NoticesAndGiftLines)
{
    // Without a name the whole notice is in the body and the head holds just the time. With a
    // name, the name moves to the head and the body starts with the blank that separates them.
    Msg anonymous = ComposeEnterNotice(Viewer("", "", "0"), "", QTime(23, 59));
    EXPECT_EQ(anonymous.head, "[23:59] ");
    EXPECT_EQ(anonymous.body, QString::fromUtf8("一位游客进入房间"));
    Msg named = ComposeEnterNotice(Viewer("", "", "0"), "Ann", QTime(0, 0));
    EXPECT_EQ(named.head, "[00:00] Ann");
    EXPECT_EQ(named.body, QString::fromUtf8(" 进入房间"));

    // Here the name belongs to the body, unlike in an entry notice, and the head keeps only the
    // badge.
    Msg leave = ComposeLeaveNotice("5", "Bob");
    EXPECT_EQ(leave.type, MSG_LEAVE);
    EXPECT_EQ(leave.head, "<img src=\"" + kBadges + "rich5.png\"/>") << "no time prefix";
    EXPECT_EQ(leave.body, QString::fromUtf8("Bob 离开房间"));

    // The arguments are giver, gift id, count, gift name and picture path. The giver goes to the
    // head, and the count gets its own red span inside the body.
    Msg gift = ComposeGiftLine("Tom", "5", "3", QString::fromUtf8("鲜花"), "/data/giftres/flower.png");
    EXPECT_EQ(gift.head, "Tom");
    EXPECT_EQ(gift.body, QString::fromUtf8("送出 <span style = \"font-size:20px;color:red;\">3</span> 个鲜花"
                                           "<img src=\"/data/giftres/flower.png\"  height=\"20\" width=\"20\"/>"));
    Msg bare = ComposeGiftLine("Tom", "5", "3", QString::fromUtf8("鲜花"), "");
    EXPECT_EQ(bare.body, QString::fromUtf8("送出 <span style = \"font-size:20px;color:red;\">3</span> 个鲜花"))
        << "no picture stored: the line without one, not a broken picture";
    // Gift id 0 is a special case: the given name and path are ignored in favour of a fixed name
    // and a picture that is compiled in.
    Msg cheer = ComposeGiftLine("Tom", "0", "1", "whatever", "/data/giftres/x.png");
    EXPECT_TRUE(cheer.body.endsWith(QString::fromUtf8("加油<img src=\":/gift/res/gift/0.png\"  height=\"20\" width=\"20\"/>")));

    EXPECT_EQ(ComposeOnlineCount("321").body, "321");
    EXPECT_EQ(ComposeAttention("Ann followed").body, "Ann followed");
    EXPECT_EQ(ComposeWelcome().body,
              QString::fromUtf8("欢迎使用星澜TV弹幕助手<br />左键拖动窗口，右键弹出菜单，右下角托盘更多功能<br />弹幕服务器连接成功!"));
    EXPECT_EQ(ComposeLoginFailed().type, MSG_LOGIN_FAILED);
}

TEST(MsgComposeTest, TextsFromTheRoomShowAsText)
{
    // This viewer has no badges, so a tag found in the head could only have come from the name.
    Msg chat = ComposeChatLine(Viewer("", "", "0"), "<b>boss</b>", "<script>x</script> & \"q\"", QTime(1, 1));
    EXPECT_TRUE(chat.head.contains("&lt;b&gt;boss&lt;/b&gt;:"));
    EXPECT_FALSE(chat.head.contains("<b>"));
    EXPECT_EQ(chat.body, "&lt;script&gt;x&lt;/script&gt; &amp; &quot;q&quot;");
    Msg gift = ComposeGiftLine("<i>x</i>", "9", "<b>9</b>", "<img src=x>", "a\"b.png");
    EXPECT_FALSE(gift.body.contains("<b>"));
    EXPECT_FALSE(gift.body.contains("<img src=x>"));
    // The picture path is escaped as well, because a bare quote in it would end the src attribute
    // early.
    EXPECT_TRUE(gift.body.contains("src=\"a&quot;b.png\""));
    EXPECT_EQ(ComposeAttention("<a href=x>y</a>").body, "&lt;a href=x&gt;y&lt;/a&gt;");
    // The wealth level becomes part of the picture's file name inside src, so it needs the same
    // escaping as the texts.
    EXPECT_FALSE(RichBadge("1\" onload=\"x").contains("1\" onload")) << "a wealth level cannot leave the attribute";
}

TEST(MsgComposeTest, LongTextsAreShownInPart)
{
    // This is the longest text that stays whole. One character more is cut back to 4096 and gets
    // an ellipsis (0x2026), which makes 4097.
    QString exact(4096, 'a');
    EXPECT_EQ(ComposeAttention(exact).body, exact) << "4096 characters stay whole";
    EXPECT_EQ(ComposeAttention(exact + "b").body, exact + QChar(0x2026));
    // Name and message are cut separately, and the colon follows the name's ellipsis. Each of the
    // 4096 kept characters grows to the four of &lt;, so the escaped body is longer than the
    // limit.
    Msg chat = ComposeChatLine(Viewer("", "", "0"), QString(5000, 'n'), QString(9000, '<'), QTime(1, 1));
    EXPECT_TRUE(chat.head.endsWith(QString(4096, 'n') + QChar(0x2026) + ":"));
    EXPECT_EQ(chat.body.count("&lt;"), 4096) << "cut before escaping, so no entity is broken";
    // The 3000 emoji make 6000 units. The first 4096 hold 2048 whole pairs, so the last pair sits
    // at 4094 and 4095 and the ellipsis at 4096.
    QString pairs;
    for (int i = 0; i < 3000; ++i)
        pairs += QString::fromUtf8("😀");   // two UTF-16 units each
    QString cut = ComposeAttention(pairs).body;
    EXPECT_EQ(cut.size(), 4096 + 1) << "a surrogate pair is never split";
    EXPECT_TRUE(cut.at(4094).isHighSurrogate() && cut.at(4095).isLowSurrogate());
    EXPECT_EQ(ComposeOnlineCount(QString(5000, '9')).body.size(), 4097);
}

TEST(MsgComposeTest, ViewLineColoursAndSizes)
{
    DisplaySettings settings;
    // The colour comes out as #010203, which cannot be mistaken for the fixed head colour or for
    // white.
    settings.color = QColor(1, 2, 3);
    settings.fontSize = "16px";
    Msg chat;
    chat.type = MSG_CHAT;
    chat.head = "H";
    chat.body = "B";
    // The chosen size applies to both parts, but the chosen colour only to the body. The line is
    // compared character for character, so the blanks count.
    EXPECT_EQ(MakeViewLine(chat, settings),
              QString::fromUtf8("<span    style=\"font-size:16px\" style=\" color:#9b89ff;\">H</span>"
                                "<span  style=\"font-family:微软雅黑\"  style=\"font-size:16px\"  style = \"color:#010203;\">B</span>"));
    // Three kinds of line have a white body whatever colour is set; those in the next loop follow
    // the setting. Ending the searched text with B ties the colour to the body and not to the
    // head.
    for (int type : {MSG_LOGIN_OK, MSG_GIFT, MSG_ENTER}) {
        chat.type = type;
        EXPECT_TRUE(MakeViewLine(chat, settings).contains("color:#ffffff;\">B")) << type;
    }
    for (int type : {MSG_CHAT, MSG_LEAVE, MSG_ATTENTION}) {
        chat.type = type;
        EXPECT_TRUE(MakeViewLine(chat, settings).contains("color:#010203;\">B")) << type;
    }
    // The gift view's first line follows the font size but stays white although another colour is
    // set.
    EXPECT_EQ(MakeGiftViewFirstLine(settings),
              QString::fromUtf8("<span style=\"font-family:微软雅黑\" style=\"font-size:16px\" style=\" color:#ffffff;\">这里显示获得的礼物</span>"));
}

TEST(MsgComposeTest, PercentMarkersInTextsStayAsTyped)
{
    DisplaySettings settings;
    settings.color = Qt::white;
    settings.fontSize = "12px";
    // QString::arg replaces the lowest numbered marker it finds, so a name or message inserted too
    // early would have its own %1 filled by the next value. Both must come through the composing
    // and the colouring unchanged.
    Msg chat = ComposeChatLine(Viewer("", "", "0"), "%1%2", "50%3 off %4", QTime(1, 1));
    QString line = MakeViewLine(chat, settings);
    EXPECT_TRUE(line.contains("%1%2:")) << line.toStdString();
    EXPECT_TRUE(line.contains("50%3 off %4")) << line.toStdString();
}

} // namespace
