// The frame and JSON functions of the chat client. The room service's frames are
// socket.io packets whose first JSON object carries the event's members.
#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>

class MsgParser {
public:
    // The frame's first object, cut at its first "}": UTF-8 for follower notices,
    // Latin-1 otherwise (the user texts of the other events are percent-encoded).
    // Empty when the frame holds no "{".
    QByteArray extractJson(const QString& frame) const;
    // The member named key, searched through nested objects; strings as they are,
    // numbers as decimal text; empty when absent or when the bytes do not parse.
    QString getValue(const QByteArray& json, const QString& key) const;
    QString findValue(const QJsonObject& object, const QString& key) const;
    bool contains(const QString& text, const QString& part) const;
};

// User texts arrive percent-encoded UTF-8.
QString PercentDecode(const QString& value);
