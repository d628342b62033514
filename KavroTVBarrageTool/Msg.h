// One event of the room, as the chat client hands it to the login dialog and
// the barrage window.
#pragma once
#include <QMap>
#include <QMetaType>
#include <QString>

enum MsgType {
    MSG_LOGIN_OK = 1,
    MSG_CHAT = 2,
    MSG_GIFT = 3,
    MSG_ENTER = 4,
    MSG_LEAVE = 5,
    MSG_ONLINE_COUNT = 6,
    MSG_LOGIN_FAILED = 7,
    MSG_ATTENTION = 8,
};

struct Msg {
    int type = 0;
    QString head;                        // time, badges and name (rich text), or empty
    QString body;                        // message, gift line or notice (rich text), or a bare value
    QMap<QString, QString> emoticons;    // emoticon number -> its animation's resource path
};

Q_DECLARE_METATYPE(Msg)
