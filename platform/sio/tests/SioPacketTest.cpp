// The socket.io packet codec and the message values, without a network.
#include "sio/sio_message.h"
#include "sio/private/sio_packet.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace sio;

// Builds message values by hand and reads them back, then turns them into packet text with
// EncodeEvent and takes such text apart again with DecodeSioPacket, DecodeEventData and
// DecodeOpenData. The header decoder leaves the JSON part as text, in the form the event decoder
// splits into a name and an argument list. The decoders answer a bool and fill out parameters,
// with an error text beside them. Much of the input sits at a limit: the int64 and double ranges,
// characters cut short, nesting depth.
TEST(SioMessage, AccessorsOfAnotherTypeAnswerEmptyValues)
{
    message::ptr text = string_message::create("abc");
    EXPECT_EQ(text->get_flag(), message::flag_string);
    EXPECT_EQ(text->get_int(), 0);
    EXPECT_EQ(text->get_double(), 0.0);
    EXPECT_FALSE(text->get_bool());
    EXPECT_TRUE(text->get_vector().empty());
    EXPECT_TRUE(text->get_map().empty());

    // Writing into the map of a non-object goes nowhere.
    text->get_map()["x"] = int_message::create(1);
    EXPECT_TRUE(text->get_map().empty());
    // Reads through a const reference as well: had the write above landed in an empty map shared
    // by non-objects, it could show up here.
    const message& constText = *text;
    EXPECT_TRUE(constText.get_map().empty());

    message::ptr number = int_message::create(-5);
    EXPECT_EQ(number->get_int(), -5);
    EXPECT_EQ(number->get_string(), "");
    EXPECT_EQ(double_message::create(2.5)->get_double(), 2.5);
    EXPECT_TRUE(bool_message::create(true)->get_bool());
    EXPECT_EQ(null_message::create()->get_flag(), message::flag_null);
}

TEST(SioMessage, ObjectsAndArraysHoldTheirItems)
{
    std::shared_ptr<object_message> object = object_message::create();
    object->insert("a", "text");
    object->insert("b", int_message::create(7));
    message::ptr asBase = object;
    // Through the base pointer the same get_map() call reaches the object's real storage, so "c"
    // joins "a" and "b" and the size becomes 3.
    asBase->get_map()["c"] = bool_message::create(false);
    ASSERT_EQ(object->get_map().size(), 3u);
    EXPECT_EQ(object->get_map().at("a")->get_string(), "text");
    EXPECT_EQ(object->get_map().at("b")->get_int(), 7);

    std::shared_ptr<array_message> array = array_message::create();
    array->push(int_message::create(1));
    array->get_vector().push_back(string_message::create("two"));
    EXPECT_EQ(array->get_vector().size(), 2u);
}

TEST(SioMessage, ListAnswersANullMessageBeyondItsEnd)
{
    message::list empty;
    EXPECT_EQ(empty.size(), 0u);
    // Stops the test on a null pointer, since the next line dereferences the answer.
    ASSERT_NE(empty.at(0), nullptr);
    EXPECT_EQ(empty.at(0)->get_flag(), message::flag_null);

    message::list fromText("hello");
    ASSERT_EQ(fromText.size(), 1u);
    EXPECT_EQ(fromText[0]->get_string(), "hello");

    message::list fromObject(object_message::create());
    EXPECT_EQ(fromObject[0]->get_flag(), message::flag_object);

    // An event without arguments still hands its listener a message, so a handler may call
    // get_flag() without a null check.
    event ev("/", "bare", message::list());
    EXPECT_EQ(ev.get_message()->get_flag(), message::flag_null);
}

TEST(SioPacket, EncodesEventsAsTheServerReadsThem)
{
    auto login = object_message::create();
    login->insert("username", "tok");
    login->insert("roomid", "1001");
    login->insert("clienttype", int_message::create(3));
    std::string packet;
    ASSERT_TRUE(EncodeEvent("login", login, packet));
    // The leading 2 is the event type; the default namespace and a missing ack id add nothing. The
    // keys come out sorted, not in the order they were inserted, which keeps this text comparable.
    EXPECT_EQ(packet, R"(2["login",{"clienttype":3,"roomid":"1001","username":"tok"}])");

    ASSERT_TRUE(EncodeEvent("get playtime", message::list(), packet));
    EXPECT_EQ(packet, R"(2["get playtime"])");

    // Mixes the value kinds in one packet. The bare nullptr must come out as null just like
    // null_message, and the smallest int64 has no positive counterpart, so printing it by negating
    // first would overflow.
    message::list mixed{double_message::create(1.5), bool_message::create(true), null_message::create(), nullptr,
                        string_message::create("q\"\n\xE4\xB8\xAD"), int_message::create(std::numeric_limits<int64_t>::min())};
    ASSERT_TRUE(EncodeEvent("m", mixed, packet));
    // The quote and the newline are escaped, while the three bytes of the Chinese character pass
    // through unchanged.
    EXPECT_EQ(packet, "2[\"m\",1.5,true,null,null,\"q\\\"\\n\xE4\xB8\xAD\",-9223372036854775808]");

    // JSON knows no NaN or infinity.
    ASSERT_TRUE(EncodeEvent("n", message::list{double_message::create(NAN), double_message::create(INFINITY)}, packet));
    EXPECT_EQ(packet, R"(2["n",null,null])");
}

TEST(SioPacket, RefusesToEncodeWhatTheServerWouldReject)
{
    std::string packet;
    EXPECT_FALSE(EncodeEvent("bad", message::list("\xff\xfe"), packet)) << "invalid UTF-8 would close the connection";
    // The name needs the same check as the values: 0xC3 opens a two-byte character whose second
    // byte is absent.
    EXPECT_FALSE(EncodeEvent("\xc3", message::list(), packet));

    // Texts cut inside a character, long enough to live on the heap with no byte to
    // spare: the check must not read past their end.
    const std::string longText(40, 'a');
    // Each tail is the start of a two-, three- or four-byte character, cut after one, two or three
    // bytes.
    for (const char* tail : {"\xC3", "\xE4", "\xE4\xB8", "\xF0", "\xF0\x9F", "\xF0\x9F\x98"}) {
        std::string bytes = longText + tail;
        // Copies by pointer and length to get a buffer sized for this text; the concatenation
        // above may have left spare capacity that would hide a read past the end.
        std::string cut(bytes.data(), bytes.size());
        EXPECT_FALSE(EncodeEvent(cut, message::list(), packet)) << "event name";
        EXPECT_FALSE(EncodeEvent("n", message::list(string_message::create(cut)), packet)) << "string value";
        auto object = object_message::create();
        object->get_map()[cut] = int_message::create(1);
        EXPECT_FALSE(EncodeEvent("n", object, packet)) << "object key";
    }
    // The counterpart to the cut texts: with all four bytes present the same prefix encodes, so
    // the refusals come from the missing bytes and not from the length.
    std::string whole = longText + "\xF0\x9F\x98\x80";
    ASSERT_TRUE(EncodeEvent(std::string(whole.data(), whole.size()), message::list(), packet));
    EXPECT_EQ(packet, "2[\"" + whole + "\"]");

    auto root = array_message::create();
    auto level = root;
    // Each round hangs a new array in the previous one and steps into it. Together with root this
    // nests SIO_MAX_JSON_DEPTH + 6 arrays, and root alone keeps the whole chain alive.
    for (int i = 0; i < SIO_MAX_JSON_DEPTH + 5; ++i) {
        auto inner = array_message::create();
        level->push(inner);
        level = inner;
    }
    EXPECT_FALSE(EncodeEvent("deep", root, packet));
}

TEST(SioPacket, DecodesHeaders)
{
    // One header and what it must decode to. For example 2/chat,7["a"] gives type 2, namespace
    // /chat, id 7 and the data ["a"], still unparsed. In 51-["a",{}] the 1 before the dash is the
    // attachment count and does not reach the data. The id refused in the last row has 19 digits
    // and would fit in uint64_t, so the decoder's limit is tighter than the field.
    struct stCase {
        const char* text;
        bool ok;
        int type;
        const char* nsp;
        bool hasId;
        uint64_t id;
        const char* data;
        const char* why;
    } cases[] = {
        {"0", true, SIO_CONNECT, "/", false, 0, "", "connect of the default namespace"},
        {"2[\"a\"]", true, SIO_EVENT, "/", false, 0, "[\"a\"]", "plain event"},
        {"212[\"a\"]", true, SIO_EVENT, "/", true, 12, "[\"a\"]", "event asking for an ack"},
        {"2/chat,[\"a\"]", true, SIO_EVENT, "/chat", false, 0, "[\"a\"]", "event of another namespace"},
        {"2/chat,7[\"a\"]", true, SIO_EVENT, "/chat", true, 7, "[\"a\"]", "namespace and id"},
        {"1/chat", true, SIO_DISCONNECT, "/chat", false, 0, "", "namespace without comma"},
        {"51-[\"a\",{}]", true, SIO_BINARY_EVENT, "/", false, 0, "[\"a\",{}]", "binary event"},
        {"5[\"a\"]", false, 0, "", false, 0, "", "binary event without attachment count"},
        {"", false, 0, "", false, 0, "", "empty"},
        {"7", false, 0, "", false, 0, "", "type beyond 6"},
        {"x", false, 0, "", false, 0, "", "type not a digit"},
        {"21234567890123456789[]", false, 0, "", false, 0, "", "id too long"},
    };
    for (const stCase& c : cases) {
        stSioPacket packet;
        std::string error;
        ASSERT_EQ(DecodeSioPacket(c.text, packet, error), c.ok) << c.why;
        // For refused text only the error is checked; the other columns of such rows are fillers
        // and say nothing about what the packet holds.
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.why;
            continue;
        }
        EXPECT_EQ(packet.nType, c.type) << c.why;
        EXPECT_EQ(packet.strNsp, c.nsp) << c.why;
        EXPECT_EQ(packet.bHasId, c.hasId) << c.why;
        EXPECT_EQ(packet.nId, c.id) << c.why;
        EXPECT_EQ(packet.data, c.data) << c.why;
    }
}

TEST(SioPacket, DecodesEventDataWithItsTypes)
{
    std::string name, error;
    message::list args;
    ASSERT_TRUE(DecodeEventData(
        R"(["ev",42,-7,1.5,"t",true,null,{"k":[1,{"x":false}]},9223372036854775807,-9223372036854775808,9223372036854775808,3.0])",
        name, args, error))
        << error;
    EXPECT_EQ(name, "ev");
    // The name is taken off the front, so the array's second element becomes args[0]: twelve
    // elements leave eleven arguments.
    ASSERT_EQ(args.size(), 11u);
    EXPECT_EQ(args[0]->get_flag(), message::flag_integer);
    EXPECT_EQ(args[0]->get_int(), 42);
    EXPECT_EQ(args[1]->get_int(), -7);
    EXPECT_EQ(args[2]->get_flag(), message::flag_double);
    EXPECT_EQ(args[2]->get_double(), 1.5);
    EXPECT_EQ(args[3]->get_string(), "t");
    EXPECT_EQ(args[4]->get_flag(), message::flag_boolean);
    EXPECT_EQ(args[5]->get_flag(), message::flag_null);
    // A reference into the map owned by args[6]; it holds only until args is filled again below.
    const auto& k = args[6]->get_map().at("k");
    ASSERT_EQ(k->get_flag(), message::flag_array);
    EXPECT_EQ(k->get_vector()[1]->get_map().at("x")->get_flag(), message::flag_boolean);
    EXPECT_EQ(args[7]->get_int(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(args[8]->get_int(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(args[9]->get_flag(), message::flag_double) << "beyond int64 only a double can hold it";
    EXPECT_EQ(args[10]->get_flag(), message::flag_double) << "written with a point: a double";

    // args still carries the eleven values from before, so a size of 0 shows that decoding
    // replaces the list instead of appending to it.
    ASSERT_TRUE(DecodeEventData(R"(["bare"])", name, args, error));
    EXPECT_EQ(args.size(), 0u);
}

TEST(SioPacket, ReadsNumbersWithExtremeExponentsRight)
{
    // 400 zeros after the point and then a 1 make 1e-401, and the exponent brings that to 1e-701,
    // far below the smallest double, so it must read as zero and not as an error.
    const std::string tiny = "0." + std::string(400, '0') + "1e-300";
    struct stCase {
        std::string text;
        double value;
    } cases[] = {
        {"0e-320", 0.0},
        {tiny, 0.0},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"4.9e-324", 4.9e-324},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"123456789012345678901234567890e-330", 123456789012345678901234567890e-330},
        {"0.1", 0.1},
        {"1e22", 1e22},
        {"18446744073709551616", 18446744073709551616.0},
    };
    for (const stCase& c : cases) {
        std::string name, error;
        message::list args;
        ASSERT_TRUE(DecodeEventData("[\"x\"," + c.text + "]", name, args, error)) << c.text << ": " << error;
        ASSERT_EQ(args[0]->get_flag(), message::flag_double) << c.text;
        // Compared exactly, not within a tolerance, because a result one rounding step off is the
        // mistake these texts are chosen to show.
        EXPECT_EQ(args[0]->get_double(), c.value) << c.text;
        // -0.0 == 0.0 holds, so the comparison above cannot see a lost sign in -1e-400.
        EXPECT_EQ(std::signbit(args[0]->get_double()), std::signbit(c.value)) << c.text;
    }
    // Too small rounds to zero, but too large is refused. 1.7976931348623159e308 differs from the
    // largest double only in its last digit, yet already rounds past it.
    for (const char* beyond : {"2e308", "1.7976931348623159e308", "-2e308"}) {
        std::string name, error;
        message::list args;
        EXPECT_FALSE(DecodeEventData(std::string("[\"x\",") + beyond + "]", name, args, error)) << beyond;
        EXPECT_NE(error.find("range"), std::string::npos) << beyond << ": " << error;
    }

    // The open packet goes through the same reader.
    int interval = 25000, timeout = 20000;
    std::string error;
    // Members other than the ping times are parsed too, so an extreme number in one of them must
    // not make the whole packet fail.
    ASSERT_TRUE(DecodeOpenData("{\"sid\":0e-320,\"x\":" + tiny + ",\"pingInterval\":900}", interval, timeout, error));
    EXPECT_EQ(interval, 900);
    EXPECT_FALSE(DecodeOpenData(R"({"pingInterval":2e308})", interval, timeout, error));
}

TEST(SioPacket, RefusesBadEventData)
{
    // Pairs of the text and the reason it must be refused, the latter printed when a case fails.
    const char* cases[][2] = {
        {"", "empty"},
        {"[", "truncated"},
        {"{\"a\":1}", "not an array"},
        {"[]", "no name"},
        {"[1,2]", "name not a string"},
        {"[\"a\",1e999]", "number out of range"},
        {"[\"a\",\"\\ud800\"]", "lone surrogate"},
        {"[\"a\"] x", "text after the value"},
        {"[\"a\",tru]", "bad literal"},
    };
    for (const auto& c : cases) {
        std::string name, error;
        message::list args;
        EXPECT_FALSE(DecodeEventData(c[0], name, args, error)) << c[1];
        EXPECT_FALSE(error.empty()) << c[1];
    }
}

TEST(SioPacket, RefusesDeepNestingWithoutExhaustingTheStack)
{
    // A million open brackets would cost a recursive reader a million stack frames, so the depth
    // limit has to act while reading, not after.
    std::string deep = "[\"a\"," + std::string(1000000, '[') + std::string(1000000, ']') + "]";
    std::string name, error;
    message::list args;
    EXPECT_FALSE(DecodeEventData(deep, name, args, error));
    EXPECT_NE(error.find("deep"), std::string::npos) << error;

    // The event's own array is the first level, so SIO_MAX_JSON_DEPTH - 1 more reach the limit
    // exactly and must still pass.
    std::string allowed = "[\"a\"," + std::string(SIO_MAX_JSON_DEPTH - 1, '[') + std::string(SIO_MAX_JSON_DEPTH - 1, ']') + "]";
    EXPECT_TRUE(DecodeEventData(allowed, name, args, error)) << error;
}

TEST(SioPacket, ReadsPingTimesFromTheOpenPacket)
{
    int interval = 25000, timeout = 20000;
    std::string error;
    ASSERT_TRUE(DecodeOpenData(R"({"sid":"abc","upgrades":[],"pingInterval":1000,"pingTimeout":700})", interval, timeout, error));
    EXPECT_EQ(interval, 1000);
    EXPECT_EQ(timeout, 700);

    // Puts the defaults back, as the two are in-out: a value that is not accepted leaves what the
    // caller had. Here 0 and the string "5" are both passed over, yet the call succeeds.
    interval = 25000, timeout = 20000;
    ASSERT_TRUE(DecodeOpenData(R"({"sid":"abc","pingInterval":0,"pingTimeout":"5"})", interval, timeout, error));
    EXPECT_EQ(interval, 25000) << "a zero interval would ping in a tight loop";
    EXPECT_EQ(timeout, 20000);

    EXPECT_FALSE(DecodeOpenData("{garbage", interval, timeout, error));
    // Well-formed JSON is not enough; the open data must be an object.
    EXPECT_FALSE(DecodeOpenData("[1]", interval, timeout, error));
}
