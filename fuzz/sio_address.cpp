// The room-event server's address as the site hands it over, with query values.
#include "FuzzSupport.h"
#include "sio/private/sio_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string url = fuzz::TakePiece(data, size);
    std::string key = fuzz::TakePiece(data, size);
    std::string value(reinterpret_cast<const char*>(data), size);
    sio::stEndpoint ep = sio::ParseServerUrl(url, {{key, value}});
    if (!ep.strError.empty())
        return 0;
    if (ep.strHost.empty() || ep.strPort.empty() || ep.strTarget.rfind("/socket.io/?", 0) != 0)
        fuzz::Fail("an accepted address lacks its host, port or target");
    // The request line and Host header must not be split by what the address held.
    for (const std::string* part : {&ep.strTarget, &ep.strHostHeader, &ep.strPort})
        if (part->find_first_of("\r\n ") != std::string::npos)
            fuzz::Fail("control characters reach the request");
    int port = std::stoi(ep.strPort);
    if (port < 1 || port > 65535)
        fuzz::Fail("port out of range");
    return 0;
}
