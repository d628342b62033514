// Reading the room service's frames: the first object, member look-up, decoding.
#include "BarrageTestSupport.h"
#include "MsgParser.h"

namespace {

// Checks the path from a room frame to readable text: extractJson cuts the object's bytes out of
// the frame, getValue searches those bytes for one member and returns it as text, and
// PercentDecode turns an encoded user text into characters. The inputs are literals and no fixture
// or state is shared, so a failure points at a single step.
struct stExtractCase {
    const char* frame;
    const char* json;
    const char* proves;
};

TEST(MsgParserTest, ExtractsTheFirstObjectUpToItsFirstClosingBrace)
{
    // The scan stops at the first '}', whatever it closes. In the nested row that brace belongs to
    // "a", so the result lacks its outer brace and is no longer a complete JSON object.
    const stExtractCase cases[] = {
        {"42[\"new message\",{\"msg\":\"hi\"}]", "{\"msg\":\"hi\"}", "a plain event"},
        {"42[\"enter chat\",{\"a\":{\"b\":1},\"username\":\"x\"}]", "{\"a\":{\"b\":1}",
         "a nested object is cut at the first '}'"},
        {"42[\"login success\"]", "", "no object"},
        {"3", "", "a pong-like frame"},
        {"42[\"new message\",{\"msg\":\"never closed", "{\"msg\":\"never closed", "an unclosed object runs to the end"},
        {"{}", "{}", "an empty object"},
    };
    MsgParser parser;
    for (const stExtractCase& c : cases)
        EXPECT_EQ(parser.extractJson(QString::fromUtf8(c.frame)), QByteArray(c.json)) << c.proves;
}

TEST(MsgParserTest, FollowerNoticesKeepUtf8AndOtherEventsGoThroughLatin1)
{
    MsgParser parser;
    QString attention = QString::fromUtf8("42[\"attention message\",{\"msg\":\"小明关注了主播\"}]");
    EXPECT_EQ(parser.extractJson(attention), QString::fromUtf8("{\"msg\":\"小明关注了主播\"}").toUtf8());
    QString chat = QString::fromUtf8("42[\"new message\",{\"msg\":\"小明\"}]");
    // Each of the two characters lies outside Latin-1 and becomes one '?', so two question marks
    // are expected.
    EXPECT_EQ(parser.extractJson(chat), QByteArray("{\"msg\":\"??\"}"))
        << "characters outside Latin-1 become '?': user texts arrive percent-encoded";
}

TEST(MsgParserTest, FindsMembersThroughNestedObjects)
{
    MsgParser parser;
    QByteArray json = R"({"fromUser":"Tom","richlevel":3,"a":{"giftid":"7"},"roomid":10001})";
    EXPECT_EQ(parser.getValue(json, "fromUser"), "Tom");
    // The result is text whatever the JSON type, so 3 comes back as "3", and an empty string
    // stands for every kind of "nothing found" below.
    EXPECT_EQ(parser.getValue(json, "richlevel"), "3") << "numbers as decimal text";
    EXPECT_EQ(parser.getValue(json, "giftid"), "7") << "found inside a nested object";
    EXPECT_EQ(parser.getValue(json, "roomid"), "10001");
    EXPECT_EQ(parser.getValue(json, "missing"), "");
    EXPECT_EQ(parser.getValue(json, ""), "") << "an empty key";
    EXPECT_EQ(parser.getValue(QByteArray(), "fromUser"), "") << "empty bytes";
    EXPECT_EQ(parser.getValue("{\"msg\":\"cut", "msg"), "") << "bytes that do not parse";
    EXPECT_EQ(parser.getValue("[1,2]", "msg"), "") << "a document that is no object";
    EXPECT_EQ(parser.getValue(R"({"count":1.5})", "count"), "1.5") << "a fraction keeps its digits";
    EXPECT_EQ(parser.getValue(R"({"count":true})", "count"), "") << "booleans are not read";
}

TEST(MsgParserTest, LaterMembersInKeyOrderReplaceEarlierOnes)
{
    MsgParser parser;
    // Keys are visited in ascending order; "b" (an object) is visited after "a" and
    // its (empty) search result replaces the match found at "a".
    EXPECT_EQ(parser.getValue(R"({"a":{"msg":"inner"},"msg":"outer"})", "msg"), "outer");
    // "msg" sorts before "z": the search first holds "outer", then enters "z" and replaces it with
    // "inner".
    EXPECT_EQ(parser.getValue(R"({"msg":"outer","z":{"msg":"inner"}})", "msg"), "inner");
    EXPECT_EQ(parser.getValue(R"({"msg":"outer","z":{"other":1}})", "msg"), "")
        << "an object after the match resets the result";
}

TEST(MsgParserTest, ContainsIsCaseSensitive)
{
    MsgParser parser;
    // This is a substring match, so the longer name "send gift big" also counts as containing
    // "send gift".
    EXPECT_TRUE(parser.contains("42[\"send gift big\"]", "send gift"));
    EXPECT_FALSE(parser.contains("42[\"Send Gift\"]", "send gift"));
}

TEST(MsgParserTest, PercentDecodingReadsUtf8)
{
    EXPECT_EQ(PercentDecode("%E5%B0%8F%E6%98%8E"), QString::fromUtf8("小明"));
    EXPECT_EQ(PercentDecode("a+b%20c"), "a+b c") << "'+' stays as it is";
    EXPECT_EQ(PercentDecode("100%"), "100%") << "a lone '%' stays";
    // Neither byte can occur in UTF-8, and each gives its own replacement character, hence two.
    EXPECT_EQ(PercentDecode("%FF%FE"), QString(2, QChar(0xFFFD))) << "bytes that are no UTF-8 become U+FFFD";
}

} // namespace
