/*
 * Turns decoded room events into Msg values, and those into the HTML lines of the chat and gift
 * views. The Compose functions put the sender's part into head and the text into body;
 * MakeViewLine later wraps both in spans for colour and size. Room texts pass through Escaped
 * first and get their tags afterwards, so markup in a finished Msg was added here; the online
 * count is only shortened, as it is not shown as HTML. The one thing kept between calls is the
 * table of emoticon codes, built on first use.
 */
#include "MsgCompose.h"

namespace {

const char* const kBadgeFolder = ":/prefiximg/res/prefiximg/";
// The tags carry a lone %2: QString::arg with one value fills the lowest-numbered marker present,
// so no %1 is needed.
const char* const kPlainTag = "<img src=\"%2\"/>";
const char* const kLargeEmoticonTag = "<img src=\"%2\" height=\"25\" width=\"25\" />";
const char* const kTongTag = "<img src=\"%2\" height=\"20\" width=\"50\" />";
const char* const kSilverGoldTag = "<img src=\"%2\"  height=\"20\" width=\"50\" />";
const char* const kNewRichEnterTag = "<img src=\"%2\" height=\"20\" width=\"50\" />";
const char* const kNewRichChatTag = "<img src=\"%2\"  height=\"20\" width=\"50\" />";
const char* const kCountSpan = "<span style = \"font-size:20px;color:red;\">%2</span>";
const char* const kGiftTag = "<img src=\"%2\"  height=\"20\" width=\"20\"/>";
const char* const kCheerGiftPicture = ":/gift/res/gift/0.png";
const char* const kBodyFamily = "微软雅黑";
// Codes 82 to 90, the last nine of the table, are drawn at 25 by 25; those before keep their
// picture's own size.
const int kFirstLargeEmoticon = 82;

// Qt lays out a long run without break opportunities in quadratic time: one
// 1 MB message would stall the window for a minute. Texts from the room are
// shown up to this length.
const int kMaxShownText = 4096;

// A text of 5000 characters comes out as its first 4096 and an ellipsis. If the 4096th is the
// first half of a surrogate pair, the cut moves to 4095 so that no broken character is left.
QString Bounded(const QString& text)
{
    if (text.size() <= kMaxShownText)
        return text;
    int cut = kMaxShownText;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

// Cuts first and escapes afterwards, so an entity is never cut in half. The result can therefore
// be longer than the limit: 4096 double quotes become 24576 characters.
QString Escaped(const QString& text)
{
    return Bounded(text).toHtmlEscaped();
}

QString BadgeTag(const char* tag, const QString& picture)
{
    // The wealth level names the picture, and it comes from the room.
    return QString::fromUtf8(tag).arg(Escaped(QString::fromUtf8(kBadgeFolder) + picture));
}

// Any other client type gives an empty string, which adds nothing when ViewerBadges joins the
// pieces.
QString ClientBadge(const QString& clientType)
{
    if (clientType == "1")
        return BadgeTag(kPlainTag, "small_client_android.png");
    if (clientType == "2")
        return BadgeTag(kPlainTag, "small_client_iphone.png");
    if (clientType == "4")
        return BadgeTag(kPlainTag, "small_client_kavrobrowser.png");
    return QString();
}

QString ManagerBadge(const QString& managerLevel)
{
    if (managerLevel == "2")
        return BadgeTag(kPlainTag, "manager.png");
    if (managerLevel == "3")
        return BadgeTag(kPlainTag, "smanager.png");
    if (managerLevel == "5")
        return BadgeTag(kPlainTag, "ssuper.png");
    return QString();
}

// When several tier words occur, the last of tong, silver, gold wins.
QString TierBadge(const QByteArray& json)
{
    // Looks through the raw bytes of the object, so a tier word counts wherever it stands, in a
    // key or in a value.
    QString badge;
    if (json.contains("tuhao_tong"))
        badge = BadgeTag(kTongTag, "tuhao_tong.png");
    if (json.contains("tuhao_silver"))
        badge = BadgeTag(kSilverGoldTag, "tuhao_silver.png");
    if (json.contains("tuhao_gold"))
        badge = BadgeTag(kSilverGoldTag, "tuhao_gold.png");
    return badge;
}

QString NewRichBadge(const QByteArray& json, bool chatLine)
{
    if (!json.contains("newrich"))
        return QString();
    return BadgeTag(chatLine ? kNewRichChatTag : kNewRichEnterTag, "newrich.png");
}

// Leaves the emoticon map empty; ComposeChatLine is the one that fills it.
Msg MakeMsg(int type, const QString& head, const QString& body)
{
    Msg msg;
    msg.type = type;
    msg.head = head;
    msg.body = body;
    return msg;
}

} // namespace

const QStringList& EmoticonCodes()
{
    // A code's position is its number, which also names its .gif and decides its size: /V5 is 29
    // and uses 29.gif. Inserting a code in the middle would shift all later ones, so new codes
    // belong at the end.
    static const QStringList codes = QString::fromUtf8(
        "/狂笑|/大笑|/惊讶|/害羞|/窃笑|/发怒|/大哭|/色色|/坏笑|/火大|/汗|/奸笑|/欢迎|/再见|/白眼|/挖鼻|"
        "/顶|/胜利|/欧耶|/抱拳|/囧|/淡定|/美女|/靓仔|/神马|/开心|/给力|/飞吻|/眨眼|/V5|/来吧|/围观|"
        "/飘过|/地雷|/菜刀|/帅|/审视|/无语|/无奈|/亲亲|/勾引|/后后|/吐血|/媚眼|/愁人|/肿么了|/调戏|/抽|"
        "/哼哼|/bs|/鸡冻|/眼馋|/热汗|/输|/石化|/蔑视|/哭|/骂|/狂哭|/狂汗|/真好听|/嗨起来|/霸气|"
        "/红包刷起来|/太漂亮了！|/马上投票|/玫瑰在那里|/土豪来啦！|/爱死你了|/啵一个|/新货求关注|/要抱抱|"
        "/冒个泡|/有黑幕！|/爱你1314|/好甜呀~|/坑|/女汉子|/鼓掌|/加油|/天然呆|/赞|/求包养|/用香蕉|/欠打|"
        "/吓老子|/hi~你好！|/捏脸|/泪牛满枕|/我会武功|/泪如雨下").split('|');
    return codes;
}

QString EmoticonResource(int number)
{
    return ":/expression/res/expression/" + QString::number(number) + ".gif";
}

QString TimePrefix(const QTime& time)
{
    // Five past nine gives "[09:05] ", with the trailing space that separates it from the badges
    // or the name.
    return "[" + time.toString("hh:mm") + "]" + " ";
}

bool HasWealthLevel(const QString& richLevel)
{
    return richLevel != "0" && richLevel != "-1";
}

QString RichBadge(const QString& richLevel)
{
    if (!HasWealthLevel(richLevel))
        return QString();
    // Level "7" names rich7.png in the badge folder.
    return BadgeTag(kPlainTag, "rich" + richLevel + ".png");
}

QString ViewerBadges(const stViewerInfo& viewer, bool chatLine)
{
    return ClientBadge(viewer.clientType) + ManagerBadge(viewer.managerLevel) + RichBadge(viewer.richLevel) +
           TierBadge(viewer.json) + NewRichBadge(viewer.json, chatLine);
}

QString ReplaceEmoticons(const QString& text, QMap<QString, QString>& emoticons)
{
    // Every code starts with a slash, so a text without one needs no search. The map is not
    // touched on this path; it is cleared only below.
    if (!text.contains('/'))
        return text;
    emoticons.clear();
    QString result = text;
    const QStringList& codes = EmoticonCodes();
    // Later rounds also search the tags already put in. Their only slash stands before the closing
    // bracket, where no code matches; a new code must keep to that.
    for (int i = 0; i < codes.size(); ++i) {
        if (!result.contains(codes[i]))
            continue;
        // The tag's source is the bare number, and the map leads from it to the animation: for /V5
        // the source is 29 and entry "29" holds the path of 29.gif. Repeated codes share one
        // entry.
        QString number = QString::number(i);
        emoticons[number] = EmoticonResource(i);
        const char* tag = i >= kFirstLargeEmoticon ? kLargeEmoticonTag : kPlainTag;
        result.replace(codes[i], QString::fromUtf8(tag).arg(number));
    }
    return result;
}

Msg ComposeChatLine(const stViewerInfo& viewer, const QString& fromUser, const QString& text, const QTime& time)
{
    Msg msg = MakeMsg(MSG_CHAT, TimePrefix(time) + ViewerBadges(viewer, true) + Escaped(fromUser) + ":", QString());
    // Escaping has to come before the replacement; the other way round the image tags would be
    // escaped too and appear as text.
    msg.body = ReplaceEmoticons(Escaped(text), msg.emoticons);
    return msg;
}

Msg ComposeEnterNotice(const stViewerInfo& viewer, const QString& userName, const QTime& time)
{
    // An empty name means a guest: the body then names a guest itself, since the head ends after
    // time and badges.
    QString body = userName.isEmpty() ? QString::fromUtf8("一位游客进入房间") : QString::fromUtf8(" 进入房间");
    return MakeMsg(MSG_ENTER, TimePrefix(time) + ViewerBadges(viewer, false) + Escaped(userName), body);
}

Msg ComposeLeaveNotice(const QString& richLevel, const QString& userName)
{
    return MakeMsg(MSG_LEAVE, RichBadge(richLevel), Escaped(userName) + QString::fromUtf8(" 离开房间"));
}

Msg ComposeGiftLine(const QString& fromUser, const QString& giftId, const QString& count,
                    const QString& giftName, const QString& picturePath)
{
    QString name = Escaped(giftName);
    QString picture = Escaped(picturePath);
    // Gift "0" is the cheer: its name and built-in picture replace whatever the caller passed, so
    // it has a picture even when picturePath is empty.
    if (giftId == "0") {
        name = QString::fromUtf8("加油");
        picture = kCheerGiftPicture;
    }
    QString body = QString::fromUtf8("送出 ") + QString::fromUtf8(kCountSpan).arg(Escaped(count)) +
                   QString::fromUtf8(" 个") + name;
    if (!picture.isEmpty())
        body += QString::fromUtf8(kGiftTag).arg(picture);
    return MakeMsg(MSG_GIFT, Escaped(fromUser), body);
}

Msg ComposeAttention(const QString& text)
{
    return MakeMsg(MSG_ATTENTION, QString(), Escaped(text));
}

Msg ComposeOnlineCount(const QString& count)
{
    // The count goes into a plain-text label, not into rich text.
    return MakeMsg(MSG_ONLINE_COUNT, QString(), Bounded(count));
}

Msg ComposeWelcome()
{
    // Fixed text with its own line breaks, so it must not go through Escaped.
    return MakeMsg(MSG_LOGIN_OK, QString(),
                   QString::fromUtf8("欢迎使用星澜TV弹幕助手<br />左键拖动窗口，右键弹出菜单，右下角托盘更多功能<br />") +
                       QString::fromUtf8("弹幕服务器连接成功!"));
}

Msg ComposeConnectFailed()
{
    return MakeMsg(MSG_LOGIN_FAILED, QString(), QString::fromUtf8("无法连接弹幕服务器，正在重试…"));
}

Msg ComposeLoginFailed()
{
    return MakeMsg(MSG_LOGIN_FAILED, QString(), QString::fromUtf8("获取直播间信息失败!"));
}

QString MakeViewLine(const Msg& msg, const DisplaySettings& settings)
{
    const QColor headColour(155, 137, 255);
    // Welcome, gift and enter lines have a white body whatever the user chose; chat and the other
    // types take the colour from the settings.
    bool whiteBody = msg.type == MSG_LOGIN_OK || msg.type == MSG_GIFT || msg.type == MSG_ENTER;
    QColor bodyColour = whiteBody ? QColor(Qt::white) : settings.color;
    // All values go in one pass, so a "%1" inside a user's text stays as typed.
    QString head = QString::fromUtf8("<span    style=\"font-size:%3\" style=\" color:%1;\">%2</span>")
                       .arg(headColour.name(), msg.head, settings.fontSize);
    QString body = QString::fromUtf8("<span  style=\"font-family:%4\"  style=\"font-size:%3\"  style = \"color:%1;\">%2</span>")
                       .arg(bodyColour.name(), msg.body, settings.fontSize, QString::fromUtf8(kBodyFamily));
    return head + body;
}

QString MakeGiftViewFirstLine(const DisplaySettings& settings)
{
    // Filled in a single pass like MakeViewLine, with the same body font and the current size.
    return QString::fromUtf8("<span style=\"font-family:%4\" style=\"font-size:%3\" style=\" color:%1;\">%2</span>")
        .arg(QColor(Qt::white).name(), QString::fromUtf8("这里显示获得的礼物"), settings.fontSize,
             QString::fromUtf8(kBodyFamily));
}
