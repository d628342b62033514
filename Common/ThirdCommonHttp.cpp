// The one synchronous HTTP call of the program and the public-address query.
#include "ThirdCommon.h"

#include "Log.h"
#include "SiteUrl.h"
#include "TextHelpers.h"

#include <curl/curl.h>

#include <atomic>

namespace {

const char* const kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727)";
// Bodies this long or longer stay out of the remote-log line.
const size_t kMaxLoggedBody = 200;

std::atomic<long> g_connectSeconds{3};
std::atomic<long> g_totalSeconds{10};

struct stReplySink {
    CByteBuffer* pReply;
    size_t nReceived;
};

// WriteCallback with the size cap: returning less than offered fails the transfer.
size_t CappedWrite(void* bytes, size_t size, size_t count, void* user)
{
    stReplySink* sink = static_cast<stReplySink*>(user);
    size_t taken = size * count;
    if (taken > (size_t)CThirdCommon::MaxReplyBytes - sink->nReceived)
        return 0;
    sink->nReceived += taken;
    return CThirdCommon::WriteCallback(bytes, size, count, sink->pReply);
}

// Progress is switched on, but nothing may print libcurl's own meter to stderr.
int QuietProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return 0;
}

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

bool CThirdCommon::HttpRequest(std::string url, std::string body, CByteBuffer* reply, bool httpGet)
{
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return false;

    stReplySink sink = {reply, 0};
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, QuietProgress);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // Neither an address nor a redirect may lead to files or other protocols.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, g_connectSeconds.load());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, g_totalSeconds.load());
    if (httpGet)
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (!body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, (long)body.size());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CappedWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

    CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);

    std::wstring urlText = Utf8ToWide(url);
    std::wstring bodyText;
    if (!body.empty() && body.size() < kMaxLoggedBody)
        bodyText = Utf8ToWide(body);
    if (result != CURLE_OK) {
        RemoteLog(2, L"访问接口失败 URL %ls, 错误代码:%d postData:%ls", urlText.c_str(), (int)result,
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
