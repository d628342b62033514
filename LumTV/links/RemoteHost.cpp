#include "RemoteHost.h"
#include "ByteBuffer.h"
#include "JsonText.h"
#include "SiteUrl.h"
#include "ThirdCommon.h"

std::string GetRemoteHost()
{
    CByteBuffer reply;
    if (!CThirdCommon::HttpRequest(MakeSiteUrl("/app/tvu/gethost"), "", &reply, false))
        return std::string();
    Json::Value root;
    if (!ParseJsonText(std::string(reply.GetData() ? reply.GetData() : "", (size_t)reply.GetSize()), root) || !root.isObject())
        return std::string();
    // Compared as a number: the integer accessors throw on a status beyond their range.
    if (!JsonNumberIs(root["status"], 200))
        return std::string();
    return JsonValueText(root["data"]);
}
