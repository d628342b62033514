// The one synchronous HTTP call of the program and the public-address query.
#include "ThirdCommon.h"

#include "HttpTransfer.h"
#include "Log.h"
#include "SiteUrl.h"
#include "TextHelpers.h"

#include <curl/curl.h>

#include <atomic>

namespace {

// Bodies this long or longer stay out of the remote-log line.
const size_t kMaxLoggedBody = 200;

std::atomic<long> g_connectSeconds{3};
std::atomic<long> g_totalSeconds{10};

} // namespace

const int CThirdCommon::MaxReplyBytes;

size_t CThirdCommon::WriteCallback(void* bytes, size_t size, size_t count, void* reply)
{
    size_t taken = size * count;
    if (reply != nullptr)
        static_cast<CByteBuffer*>(reply)->Append(bytes, (int)taken);
    return taken;
}

void CThirdCommon::SetTimeoutsForTest(long connectSeconds, long totalSeconds)
{
    g_connectSeconds = connectSeconds;
    g_totalSeconds = totalSeconds;
}

bool CThirdCommon::HttpRequest(std::string url, std::string body, CByteBuffer* reply, bool httpGet,
                               const std::atomic<bool>* abort, long* status)
{
    stHttpTransfer transfer;
    transfer.strUrl = url;
    transfer.strBody = body;
    transfer.bForceGet = httpGet;
    transfer.nConnectSeconds = g_connectSeconds.load();
    transfer.nTotalSeconds = g_totalSeconds.load();
    transfer.nMaxReplyBytes = (size_t)MaxReplyBytes;
    transfer.pReply = reply;
    transfer.pAbort = abort;
    transfer.pStatus = status;
    int result = PerformHttpTransfer(transfer);
    if (result == CURLE_FAILED_INIT)
        return false;   // no handle: nothing to report

    std::wstring urlText = Utf8ToWide(url);
    std::wstring bodyText;
    if (!body.empty() && body.size() < kMaxLoggedBody)
        bodyText = Utf8ToWide(body);
    if (result != CURLE_OK) {
        RemoteLog(2, L"访问接口失败 URL %ls, 错误代码:%d postData:%ls", urlText.c_str(), result,
                  bodyText.c_str());
        return false;
    }
    RemoteLog(1, L"访问接口 URL %ls, postData:%ls", urlText.c_str(), bodyText.c_str());
    return true;
}

std::string CThirdCommon::GetWebIp()
{
    CByteBuffer reply;
    if (!HttpRequest(MakeHostUrl(HOST_IPECHO, "/ajax/ajax/ip"), "", &reply, false)) {
        LogAt(__FILEW__, __LINE__)(4, L"Get web ip failed \n");
        return "";
    }
    // The reply is read as text: it ends at its first NUL, if any.
    std::string text(reply.GetData(), (size_t)reply.GetSize());
    return text.substr(0, text.find('\0'));
}
