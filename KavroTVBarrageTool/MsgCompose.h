// How room events become the rich-text lines of the barrage window: the head
// and body that the chat client composes, and the styled line the window shows.
// Every text that came from the network is HTML-escaped before it is composed,
// and shown up to 4096 characters.
#pragma once
#include "BarrageGlobals.h"
#include "Msg.h"

#include <QByteArray>
#include <QStringList>
#include <QTime>

// What the badges of one viewer are chosen by.
struct stViewerInfo {
    QString clientType;     // "clienttype"
    QString managerLevel;   // "manager_level"
    QString richLevel;      // "richlevel"
    QByteArray json;        // the event's object, searched for the tier words
};

// The 91 emoticon codes, in number order.
const QStringList& EmoticonCodes();
QString EmoticonResource(int number);

QString TimePrefix(const QTime& time);
// A wealth level is any "richlevel" other than "0" and "-1" (also an empty one).
bool HasWealthLevel(const QString& richLevel);
QString RichBadge(const QString& richLevel);
// Client, manager, wealth level, wealth tier and new-rich badges, in that order.
QString ViewerBadges(const stViewerInfo& viewer, bool chatLine);
// Replaces the codes in an (already escaped) chat text with image tags naming
// the emoticon number, and fills the number -> animation map.
QString ReplaceEmoticons(const QString& text, QMap<QString, QString>& emoticons);

// fromUser, text and userName are the decoded texts as they came from the room.
Msg ComposeChatLine(const stViewerInfo& viewer, const QString& fromUser, const QString& text, const QTime& time);
Msg ComposeEnterNotice(const stViewerInfo& viewer, const QString& userName, const QTime& time);
Msg ComposeLeaveNotice(const QString& richLevel, const QString& userName);
// picturePath: the cached gift picture; empty (no picture stored, or a name unfit
// for a file) shows the line without one.
Msg ComposeGiftLine(const QString& fromUser, const QString& giftId, const QString& count,
                    const QString& giftName, const QString& picturePath);
Msg ComposeAttention(const QString& text);
Msg ComposeOnlineCount(const QString& count);
Msg ComposeWelcome();
Msg ComposeLoginFailed();
// The chat service could not be reached (the client keeps trying).
Msg ComposeConnectFailed();

// The styled line of the chat or gift view for a message, with the current settings.
QString MakeViewLine(const Msg& msg, const DisplaySettings& settings);
// The gift view's first line, added at the first login success.
QString MakeGiftViewFirstLine(const DisplaySettings& settings);
