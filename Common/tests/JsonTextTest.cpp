// The one reader of outside JSON: how a reply's text is read, the depth limit that
// keeps hostile nesting from ending the process, and values read as text.
#include "JsonText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Nested(int depth, char open, char close, const std::string& inner = "1")
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open == '{' ? "{\"a\":" : std::string(1, open);
    return text + inner + std::string((size_t)depth, close);
}

} // namespace

TEST(JsonText, ReadsAReplyAsText)
{
    struct stRow {
        std::string text;
        bool ok;
        const char* proves;
    } rows[] = {
        {"{\"status\":200}", true, "an object"},
        {"\xEF\xBB\xBF{\"status\":200}", true, "a byte-order mark in front is passed over"},
        {std::string("{\"status\":200}\0garbage", 22), true, "the text ends at its first NUL"},
        {std::string("{\"status\":\0}", 12), false, "a NUL inside the value cuts it short"},
        {"/* note */ {\"status\":200} // end", true, "comments are allowed"},
        {"{\"status\":200} trailing", true, "text after the value is ignored"},
        {"[1,2]", true, "an array root"},
        {"", false, "empty"},
        {"<html>502</html>", false, "not JSON"},
        {"{\"a\":", false, "cut short"},
    };
    for (const stRow& row : rows) {
        Json::Value root;
        EXPECT_EQ(ParseJsonText(row.text, root), row.ok) << row.proves;
        EXPECT_TRUE(row.ok || root.isNull()) << row.proves;
    }
    Json::Value root;
    ASSERT_TRUE(ParseJsonText("\xEF\xBB\xBF{\"status\":200}", root));
    EXPECT_EQ(root["status"].asInt(), 200);
}

TEST(JsonText, RefusesDeepNestingWithoutThrowing)
{
    struct stRow {
        std::string text;
        bool ok;
        const char* proves;
    } rows[] = {
        {Nested(kMaxJsonDepth - 1, '[', ']'), true, "arrays up to the limit"},
        {Nested(kMaxJsonDepth - 1, '{', '}'), true, "objects up to the limit"},
        {Nested(kMaxJsonDepth + 1, '[', ']'), false, "arrays past the limit"},
        {Nested(100000, '[', ']'), false, "arrays 100,000 deep"},
        {Nested(100000, '{', '}'), false, "objects 100,000 deep"},
        {std::string(100000, '['), false, "100,000 opened and never closed"},
        {"{\"status\":200,\"data\":" + Nested(100000, '[', ']') + "}", false, "deep inside a reply"},
    };
    for (const stRow& row : rows) {
        Json::Value root;
        bool ok = false;
        EXPECT_NO_THROW(ok = ParseJsonText(row.text, root)) << row.proves;
        EXPECT_EQ(ok, row.ok) << row.proves;
    }
}

TEST(JsonText, ReadsAHundredThousandMembers)
{
    std::string text = "{";
    for (int i = 0; i < 100000; ++i)
        text += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":" + std::to_string(i);
    text += "}";
    Json::Value root;
    ASSERT_TRUE(ParseJsonText(text, root));
    EXPECT_EQ(root.size(), 100000u);
    EXPECT_EQ(root["m99999"].asInt(), 99999);
}

TEST(JsonText, ValuesReadAsText)
{
    Json::Value root;
    ASSERT_TRUE(ParseJsonText(R"({"s":"文字","i":-12,"u":18446744073709551615,"r":1.5,"t":true,"f":false,"n":null,
                                  "o":{"a":1},"a":[1]})",
                              root));
    struct stRow {
        const char* key;
        bool ok;
        const char* text;
    } rows[] = {
        {"s", true, "文字"}, {"i", true, "-12"}, {"u", true, "18446744073709551615"}, {"r", true, "1.5"},
        {"t", true, "true"}, {"f", true, "false"}, {"n", true, ""}, {"missing", true, ""},
        {"o", false, ""}, {"a", false, ""},
    };
    for (const stRow& row : rows) {
        std::string text = "stale";
        EXPECT_EQ(JsonValueText(root[row.key], text), row.ok) << row.key;
        EXPECT_EQ(text, row.text) << row.key;
        EXPECT_EQ(JsonValueText(root[row.key]), row.text) << row.key;
    }
}

TEST(JsonText, NumbersCompareWithoutThrowing)
{
    Json::Value root;
    ASSERT_TRUE(ParseJsonText(R"({"i":200,"r":200.0,"s":"200","b":true,"u":18446744073709551615,"n":-200,
                                  "h":16397105843297379093,"f":200.5})",
                              root));
    struct stRow {
        const char* key;
        double expected;
        bool equal;
    } rows[] = {
        {"i", 200, true}, {"r", 200, true}, {"s", 200, false}, {"b", 1, false}, {"u", 18446744073709551615.0, true},
        {"n", -200, true}, {"h", 200, false}, {"f", 200, false}, {"missing", 0, false},
    };
    for (const stRow& row : rows) EXPECT_EQ(JsonNumberIs(root[row.key], row.expected), row.equal) << row.key;
}

