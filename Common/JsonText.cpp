/*
 * Parses JSON text into a value tree, then reads single values as text or compares them as
 * numbers, choosing by the stored type first so that jsoncpp's converting accessors do not throw.
 */
#include "JsonText.h"

#include <cstring>
#include <exception>
#include <memory>

bool ParseJsonText(const std::string& text, Json::Value& root)
{
    root = Json::Value();
    const char* begin = text.data();
    // The size bounds the scan when there is no NUL; for the four bytes {}, NUL, x the end lands
    // after two.
    const char* end = begin + strnlen(begin, text.size());
    if (end - begin >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0)
        begin += 3;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["stackLimit"] = kMaxJsonDepth;
    // The reader throws where it meets the depth limit; no exception leaves here.
    try {
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        if (reader->parse(begin, end, &root, nullptr))
            return true;
    } catch (const std::exception&) {
    }
    // A failed parse can leave root partly filled, so it is emptied again.
    root = Json::Value();
    return false;
}

bool JsonValueText(const Json::Value& value, std::string& text)
{
    switch (value.type()) {
    case Json::nullValue: text.clear(); return true;
    case Json::stringValue: text = value.asString(); return true;
    case Json::intValue: text = std::to_string(value.asLargestInt()); return true;
    case Json::uintValue: text = std::to_string(value.asLargestUInt()); return true;
    // std::to_string would turn 0.5 into "0.500000".
    case Json::realValue: text = value.asString(); return true;
    case Json::booleanValue: text = value.asBool() ? "true" : "false"; return true;
    default: text.clear(); return false;
    }
}

std::string JsonValueText(const Json::Value& value)
{
    std::string text;
    JsonValueText(value, text);
    return text;
}

bool JsonNumberIs(const Json::Value& value, double expected)
{
    // The type test must come first, as asDouble throws on a string; integers beyond 2^53 may be
    // rounded before the comparison.
    return value.isNumeric() && value.asDouble() == expected;
}
