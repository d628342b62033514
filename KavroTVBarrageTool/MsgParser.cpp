/*
 * Cuts the JSON object out of a chat frame and reads single members from it as text. A caller
 * passes a frame to extractJson and gives the bytes to getValue once per key, which parses them
 * anew each time and searches with findValue; PercentDecode then restores user texts. No state is
 * kept between calls.
 */
#include "MsgParser.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>

QByteArray MsgParser::extractJson(const QString& frame) const
{
    int start = frame.indexOf('{');
    if (start < 0)
        return QByteArray();
    // The closing brace is included: 42["x",{"a":"1"}] gives {"a":"1"}.
    int end = frame.indexOf('}', start);
    // An object that never closes runs to the end of the frame and fails to parse.
    QString object = end < 0 ? frame.mid(start) : frame.mid(start, end - start + 1);
    // The words are looked for in the whole frame, not just in the object cut from it.
    if (contains(frame, "attention message"))
        return object.toUtf8();
    return object.toLatin1();
}

QString MsgParser::getValue(const QByteArray& json, const QString& key) const
{
    // Empty input, a parse error, a root that is no object and an absent key all give the same
    // empty string, so callers cannot tell them apart.
    if (json.isEmpty() || key.isEmpty())
        return QString();
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QString();
    return findValue(document.object(), key);
}

QString MsgParser::findValue(const QJsonObject& object, const QString& key) const
{
    QString result;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue value = it.value();
        if (it.key() == key && value.isString()) {
            result = value.toString();
        } else if (value.isObject()) {
            result = findValue(value.toObject(), key);
        } else if (it.key() == key && value.isDouble()) {
            // Below 9.0e15 a double holds whole numbers exactly and the cast fits: 5.0 gives "5",
            // 2.5 gives "2.5", while 1e16 takes the second path and gives "1e+16".
            double number = value.toDouble();
            // Whole numbers as integers; a fraction keeps its digits.
            if (std::floor(number) == number && std::fabs(number) < 9.0e15)
                result = QString::number((qint64)number);
            else
                result = QString::number(number, 'g', 15);
        }
    }
    return result;
}

bool MsgParser::contains(const QString& text, const QString& part) const
{
    return text.contains(part, Qt::CaseSensitive);
}

QString PercentDecode(const QString& value)
{
    // Bytes are decoded before UTF-8, as one character can span several escapes: %E4%BD%A0 is a
    // single one. A plus sign stays a plus.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(value.toLatin1(), '%'));
}
