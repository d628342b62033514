#include "private/sio_packet.h"
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <vector>

namespace sio {

namespace {

// The recursive parser descends one level per open container only after the
// builder accepted it, and the builder refuses beyond SIO_MAX_JSON_DEPTH, so deep
// nesting cannot exhaust the call stack; it is also faster than the iterative one.
// The text is parsed in place, in a copy of the frame: strings and numbers then
// reach the handler without a second copy on the parser's stack. Numbers come as
// their text and are converted here: RapidJSON 1.1.0's own conversion reads
// outside its tables on extreme exponents (full precision) or rounds wrongly (the
// default).
constexpr unsigned PARSE_FLAGS = rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag;

constexpr size_t KEEP_TEXT_BYTES = 64 * 1024;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A JSON number (already checked by the parser, not terminated: it points into the
// frame) as an integer when it is written as one and fits, otherwise as the nearest
// double. False for a magnitude beyond the doubles; one below them becomes zero, as
// JSON.parse reads it.
bool ConvertNumber(const char* text, size_t length, message::ptr& value)
{
    int64_t integer = 0;
    auto [end, ec] = std::from_chars(text, text + length, integer);
    if (ec == std::errc() && end == text + length) {
        value = int_message::create(integer);
        return true;
    }
    // from_chars rounds correctly but answers the same for an overflow and an
    // underflow; those rare numbers go to strtod_l, which tells them apart.
    double d = 0;
    auto [endDouble, ecDouble] = std::from_chars(text, text + length, d);
    if (ecDouble == std::errc() && endDouble == text + length) {
        value = double_message::create(d);
        return true;
    }
    // The "C" locale keeps the decimal point whatever the program set. strtod_l
    // needs the text terminated: short numbers are copied on the stack.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    char shortCopy[64];
    std::string longCopy;
    const char* terminated = shortCopy;
    if (length < sizeof(shortCopy)) {
        memcpy(shortCopy, text, length);
        shortCopy[length] = '\0';
    } else {
        longCopy.assign(text, length);
        terminated = longCopy.c_str();
    }
    d = strtod_l(terminated, nullptr, cLocale);
    if (std::isinf(d) || std::isnan(d))
        return false;
    value = double_message::create(d);
    return true;
}

// RapidJSON's writer checks UTF-8 by reading a whole sequence without looking at
// the text's end; a text cut inside a sequence is refused here first. A memory
// stream answers '\0' at its end, which no sequence continues with.
bool IsValidUtf8(const char* text, size_t length)
{
    rapidjson::MemoryStream stream(text, length);
    while (stream.Tell() < length) {
        unsigned codepoint = 0;
        if (!rapidjson::UTF8<>::Decode(stream, &codepoint))
            return false;
    }
    return true;
}

// Builds messages straight from the parser's callbacks, with an explicit stack
// of open containers instead of recursion. For an event the top-level array is
// taken apart as it is read: its first item, a string, becomes the name and the
// rest the arguments, with no array message built around them. One builder and
// one parser serve each thread, so their stacks are allocated once.
class CMessageBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CMessageBuilder> {
public:
    message::ptr m_pRoot;    // the value read, unless it was an event's array
    bool m_bEventRoot = false; // the value was an array taken apart as an event
    bool m_bNamed = false;     // ... whose first item was a string
    std::string m_strName;
    message::list m_args;
    bool m_bTooDeep = false;
    bool m_bBadNumber = false;

    void Reset(bool event)
    {
        // Texts grown by a big frame are given back rather than kept by the thread.
        if (m_strKey.capacity() > KEEP_TEXT_BYTES)
            std::string().swap(m_strKey);
        if (m_strName.capacity() > KEEP_TEXT_BYTES)
            std::string().swap(m_strName);
        m_pRoot.reset();
        m_bEvent = event;
        m_bEventRoot = m_bInEvent = m_bNamed = false;
        m_nEventItems = 0;
        m_strName.clear();
        m_args = message::list();
        m_bTooDeep = m_bBadNumber = false;
        m_nDepth = 0;
        m_vecStack.clear();
    }

    // Values are moved along: a shared pointer's copy costs two atomic operations.
    bool Null() { return Add(null_message::create()); }
    bool Bool(bool b) { return Add(bool_message::create(b)); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool)
    {
        message::ptr value;
        if (!ConvertNumber(text, length, value)) {
            m_bBadNumber = true;
            return false;
        }
        return Add(std::move(value));
    }
    bool String(const char* text, rapidjson::SizeType length, bool)
    {
        if (InEventArray() && m_nEventItems == 0) {
            m_strName.assign(text, length);
            m_bNamed = true;
            ++m_nEventItems;
            return true;
        }
        return Add(string_message::create(std::string(text, length)));
    }
    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        m_strKey.assign(text, length);
        return true;
    }
    bool StartObject() { return Open(object_message::create()); }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool StartArray()
    {
        if (m_bEvent && m_nDepth == 0) {
            m_bInEvent = true;
            m_nDepth = 1;
            return true;
        }
        return Open(array_message::create());
    }
    bool EndArray(rapidjson::SizeType) { return Close(); }

private:
    struct stOpen {
        message::ptr pContainer;
        std::string strKey; // the key this container goes under in its parent object
    };

    bool InEventArray() const { return m_bInEvent && m_vecStack.empty(); }

    bool Add(message::ptr value)
    {
        if (m_vecStack.empty()) {
            if (!m_bInEvent) {
                m_pRoot = std::move(value);
            } else if (m_nEventItems++ > 0) {
                m_args.push(std::move(value));
            }
            return true;
        }
        message::ptr& top = m_vecStack.back().pContainer;
        if (top->get_flag() == message::flag_array)
            top->get_vector().push_back(std::move(value));
        else
            top->get_map().insert_or_assign(m_strKey, std::move(value));
        return true;
    }
    bool Open(message::ptr container)
    {
        if (m_nDepth >= SIO_MAX_JSON_DEPTH) {
            m_bTooDeep = true;
            return false;
        }
        ++m_nDepth;
        m_vecStack.push_back({std::move(container), m_strKey});
        return true;
    }
    bool Close()
    {
        --m_nDepth;
        if (m_vecStack.empty()) { // the end of an event's array
            m_bInEvent = false;
            m_bEventRoot = true;
            return true;
        }
        stOpen done = std::move(m_vecStack.back());
        m_vecStack.pop_back();
        m_strKey = std::move(done.strKey);
        return Add(std::move(done.pContainer));
    }

    bool m_bEvent = false;   // take a top-level array apart as an event
    bool m_bInEvent = false; // inside that array
    size_t m_nEventItems = 0;
    int m_nDepth = 0;        // open containers, the event's array included
    std::vector<stOpen> m_vecStack;
    std::string m_strKey;
};

// Parses one JSON text into this thread's builder, which holds the result until
// the next parse.
bool ParseInto(std::string_view json, bool event, CMessageBuilder*& result, std::string& error)
{
    // The in-place parse writes into its text: a copy, kept per thread so that a
    // stream of events reuses one buffer. One grown by a big frame is given back.
    thread_local std::string text;
    thread_local CMessageBuilder builder;
    thread_local rapidjson::Reader reader;
    text.assign(json);
    builder.Reset(event);
    rapidjson::InsituStringStream stream(text.data());
    rapidjson::ParseResult ok = reader.Parse<PARSE_FLAGS>(stream, builder);
    if (text.capacity() > KEEP_TEXT_BYTES)
        std::string().swap(text);
    if (!ok) {
        error = builder.m_bTooDeep     ? "JSON nested too deep"
                : builder.m_bBadNumber ? "number out of range at " + std::to_string(ok.Offset())
                                       : std::string("invalid JSON: ") + rapidjson::GetParseError_En(ok.Code()) +
                                             " at " + std::to_string(ok.Offset());
        builder.Reset(false); // what was built so far goes now
        return false;
    }
    result = &builder;
    return true;
}

using CWriter = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                  rapidjson::CrtAllocator, rapidjson::kWriteValidateEncodingFlag>;

bool WriteText(CWriter& writer, const std::string& text, bool key)
{
    if (text.size() > std::numeric_limits<rapidjson::SizeType>::max() || !IsValidUtf8(text.data(), text.size()))
        return false;
    return key ? writer.Key(text.data(), (rapidjson::SizeType)text.size())
               : writer.String(text.data(), (rapidjson::SizeType)text.size());
}

bool WriteMessage(CWriter& writer, const message::ptr& value, int depth)
{
    if (depth > SIO_MAX_JSON_DEPTH)
        return false;
    if (!value)
        return writer.Null();
    switch (value->get_flag()) {
    case message::flag_integer:
        return writer.Int64(value->get_int());
    case message::flag_double:
        // JSON has no NaN or infinity; socket.io's own encoder writes null for them.
        if (value->get_double() != value->get_double() || value->get_double() - value->get_double() != 0)
            return writer.Null();
        return writer.Double(value->get_double());
    case message::flag_string:
        return WriteText(writer, value->get_string(), false);
    case message::flag_boolean:
        return writer.Bool(value->get_bool());
    case message::flag_null:
        return writer.Null();
    case message::flag_array:
        writer.StartArray();
        for (const message::ptr& item : value->get_vector())
            if (!WriteMessage(writer, item, depth + 1))
                return false;
        return writer.EndArray();
    case message::flag_object:
        writer.StartObject();
        for (const auto& [key, item] : value->get_map()) {
            if (!WriteText(writer, key, true) || !WriteMessage(writer, item, depth + 1))
                return false;
        }
        return writer.EndObject();
    }
    return false;
}

} // namespace

bool DecodeSioPacket(std::string_view text, stSioPacket& packet, std::string& error)
{
    packet = stSioPacket();
    if (text.empty() || text[0] < '0' || text[0] > '6') {
        error = "unknown socket.io packet type";
        return false;
    }
    packet.nType = text[0] - '0';
    size_t pos = 1;
    if (packet.nType == SIO_BINARY_EVENT || packet.nType == SIO_BINARY_ACK) {
        size_t start = pos;
        while (pos < text.size() && IsDigit(text[pos]) && pos - start < 9)
            packet.nAttachments = packet.nAttachments * 10 + (text[pos++] - '0');
        if (pos == start || pos >= text.size() || text[pos] != '-') {
            error = "binary packet without attachment count";
            return false;
        }
        ++pos;
    }
    if (pos < text.size() && text[pos] == '/') {
        size_t comma = text.find(',', pos);
        size_t end = comma == std::string_view::npos ? text.size() : comma;
        packet.strNsp.assign(text.substr(pos, end - pos));
        pos = comma == std::string_view::npos ? end : comma + 1;
    }
    if (pos < text.size() && IsDigit(text[pos])) {
        size_t start = pos;
        while (pos < text.size() && IsDigit(text[pos])) {
            if (pos - start >= 18) {
                error = "packet id too long";
                return false;
            }
            packet.nId = packet.nId * 10 + (uint64_t)(text[pos++] - '0');
        }
        packet.bHasId = true;
    }
    packet.data = text.substr(pos);
    return true;
}

bool DecodeEventData(std::string_view json, std::string& name, message::list& args, std::string& error)
{
    CMessageBuilder* parsed = nullptr;
    if (!ParseInto(json, true, parsed, error))
        return false;
    if (!parsed->m_bEventRoot) {
        parsed->m_pRoot.reset();
        error = "event data is not an array";
        return false;
    }
    if (!parsed->m_bNamed) {
        error = "event without a name";
        return false;
    }
    name.swap(parsed->m_strName);
    args = std::move(parsed->m_args);
    parsed->m_args = message::list();
    return true;
}

bool DecodeOpenData(std::string_view json, int& pingInterval, int& pingTimeout, std::string& error)
{
    CMessageBuilder* parsed = nullptr;
    if (!ParseInto(json, false, parsed, error) || parsed->m_pRoot->get_flag() != message::flag_object) {
        error = "open packet is not a JSON object";
        return false;
    }
    // Bounds keep a strange server from making us ping in a tight loop or never.
    message::ptr root = std::move(parsed->m_pRoot);
    const std::map<std::string, message::ptr>& members = root->get_map();
    auto take = [&members](const char* key, int& value) {
        auto it = members.find(key);
        if (it != members.end() && it->second->get_flag() == message::flag_integer &&
            it->second->get_int() >= 50 && it->second->get_int() <= 3600 * 1000)
            value = (int)it->second->get_int();
    };
    take("pingInterval", pingInterval);
    take("pingTimeout", pingTimeout);
    return true;
}

bool EncodeEvent(const std::string& name, const message::list& args, std::string& packet)
{
    rapidjson::StringBuffer buffer;
    CWriter writer(buffer);
    writer.StartArray();
    if (!WriteText(writer, name, false))
        return false;
    for (size_t i = 0; i < args.size(); ++i)
        if (!WriteMessage(writer, args.at(i), 1))
            return false;
    writer.EndArray();
    packet.reserve(buffer.GetSize() + 1);
    packet = "2";
    packet.append(buffer.GetString(), buffer.GetSize());
    return true;
}

} // namespace sio
