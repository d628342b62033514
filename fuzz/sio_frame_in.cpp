// What the room-event server sends: an Engine.IO text packet, "0" with the open
// data or "4" with a socket.io packet. An event that decodes and encodes again
// must decode to the same text: numbers and strings survive the round trip.
#include "FuzzSupport.h"
#include "sio/private/sio_packet.h"

using namespace sio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.empty())
        return 0;
    std::string error;
    if (text[0] == '0') {
        int interval = 25000, timeout = 20000;
        DecodeOpenData(text.substr(1), interval, timeout, error);
        if (interval < 50 || interval > 3600 * 1000 || timeout < 50 || timeout > 3600 * 1000)
            fuzz::Fail("ping times out of their bounds");
        return 0;
    }
    if (text[0] != '4')
        return 0;
    stSioPacket packet;
    if (!DecodeSioPacket(text.substr(1), packet, error) || packet.nType != SIO_EVENT)
        return 0;
    std::string name;
    message::list args;
    if (!DecodeEventData(packet.data, name, args, error))
        return 0;
    std::string first;
    if (!EncodeEvent(name, args, first))
        return 0;   // texts that are not UTF-8 are refused
    stSioPacket again;
    std::string name2, second;
    message::list args2;
    if (!DecodeSioPacket(first, again, error) || !DecodeEventData(again.data, name2, args2, error))
        fuzz::Fail("an encoded event does not decode");
    if (!EncodeEvent(name2, args2, second) || second != first)
        fuzz::Fail("an event changed in a round trip");
    return 0;
}
