// What the client sends: events whose name, string values and object keys are
// any bytes. The encoder refuses texts that are not UTF-8 and never reads past
// them; what it accepts decodes back to the same values.
#include "FuzzSupport.h"
#include "sio/private/sio_packet.h"

using namespace sio;

namespace {

// Each text is its own exactly sized heap copy, so a read past its end is caught.
std::string Exact(const std::string& text) { return std::string(text.data(), text.size()); }

bool SameValue(const message::ptr& a, const message::ptr& b)
{
    if (a->get_flag() != b->get_flag())
        return false;
    switch (a->get_flag()) {
    case message::flag_string: return a->get_string() == b->get_string();
    case message::flag_integer: return a->get_int() == b->get_int();
    case message::flag_object: {
        const auto& ma = a->get_map();
        const auto& mb = b->get_map();
        if (ma.size() != mb.size())
            return false;
        for (const auto& [key, value] : ma) {
            auto it = mb.find(key);
            if (it == mb.end() || !SameValue(value, it->second))
                return false;
        }
        return true;
    }
    default: return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Lines: the name, a string value, then key lines each with a number after a tab.
    std::string name = Exact(fuzz::TakePiece(data, size));
    message::list args;
    args.push(string_message::create(Exact(fuzz::TakePiece(data, size))));
    auto object = object_message::create();
    while (size > 0) {
        std::string line = fuzz::TakePiece(data, size);
        size_t tab = line.find('\t');
        int64_t number = tab == std::string::npos ? 0 : (int64_t)std::hash<std::string>()(line.substr(tab + 1));
        object->get_map()[Exact(line.substr(0, tab))] = int_message::create(number);
    }
    args.push(object);

    std::string packet;
    if (!EncodeEvent(name, args, packet))
        return 0;
    stSioPacket decoded;
    std::string error, name2;
    message::list args2;
    if (!DecodeSioPacket(packet, decoded, error) || !DecodeEventData(decoded.data, name2, args2, error))
        fuzz::Fail("an encoded event does not decode");
    if (name2 != name || args2.size() != 2 || !SameValue(args[0], args2[0]) || !SameValue(args[1], args2[1]))
        fuzz::Fail("an encoded event decodes to other values");
    return 0;
}
