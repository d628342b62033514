// socket.io protocol 4 packets and their JSON, inside the library only.
// Every decoder refuses what it does not understand and says why.
#pragma once
#include "sio/sio_message.h"
#include <cstdint>
#include <string>
#include <string_view>

namespace sio {

enum SioPacketType {
    SIO_CONNECT = 0, SIO_DISCONNECT = 1, SIO_EVENT = 2, SIO_ACK = 3, SIO_ERROR = 4,
    SIO_BINARY_EVENT = 5, SIO_BINARY_ACK = 6,
};

// Deeper JSON than this is refused, so nesting cannot exhaust the stack.
constexpr int SIO_MAX_JSON_DEPTH = 256;

struct stSioPacket {
    int nType = -1;
    int nAttachments = 0;       // binary packets only
    std::string strNsp = "/";
    bool bHasId = false;
    uint64_t nId = 0;
    std::string_view data;      // the JSON after the header; points into the decoded text
};

// "<type>[<attachments>-][<nsp>,][<id>]<json>"
bool DecodeSioPacket(std::string_view text, stSioPacket& packet, std::string& error);

// Event data: a JSON array whose first element is the event name.
bool DecodeEventData(std::string_view json, std::string& name, message::list& args, std::string& error);

// Engine.IO open packet: {"sid": ..., "pingInterval": ms, "pingTimeout": ms}.
// Missing or unusable intervals keep the values passed in.
bool DecodeOpenData(std::string_view json, int& pingInterval, int& pingTimeout, std::string& error);

// The socket.io packet of an event of the default namespace: 2["name",args...].
// False when a text is not valid UTF-8 or the arguments nest too deep.
bool EncodeEvent(const std::string& name, const message::list& args, std::string& packet);

} // namespace sio
