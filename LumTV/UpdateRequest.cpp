#include "UpdateRequest.h"

#include "Log.h"
#include "TextHelpers.h"

#include <curl/curl.h>

#include <atomic>

namespace {

const char* const kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727)";
const long kConnectSeconds = 3;
const long kTotalSeconds = 30;

std::atomic<bool> g_aborted{false};

struct stReplySink {
    CByteBuffer* pReply;
    size_t nReceived;
};

size_t CappedWrite(void* bytes, size_t size, size_t count, void* user)
{
    stReplySink* sink = static_cast<stReplySink*>(user);
    size_t taken = size * count;
    if (g_aborted || taken > (size_t)MaxUpdateReplyBytes - sink->nReceived)
        return 0;
    sink->nReceived += taken;
    if (sink->pReply)
        sink->pReply->Append(bytes, (int)taken);
    return taken;
}

// Also ends a transfer that is waiting for data when the abort comes.
int AbortProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return g_aborted ? 1 : 0;
}

}  // namespace

void SetUpdateRequestsAborted(bool aborted)
{
    g_aborted = aborted;
}

bool AreUpdateRequestsAborted()
{
    return g_aborted;
}

int GetUpdateInfo(const std::string& url, const std::string& body, CByteBuffer* reply)
{
    if (g_aborted)
        return UPDATE_REQUEST_FAILED;
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return UPDATE_REQUEST_FAILED;

    stReplySink sink = {reply, 0};
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AbortProgress);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // Neither an address nor a redirect may lead to files or other protocols.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTotalSeconds);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (!body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, (long)body.size());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CappedWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK)
        return UPDATE_REQUEST_FAILED;
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CWndSplash::GetUpdateInfo  Url: %ls   code:%d\n", Utf8ToWide(url).c_str(),
                               (int)result);
    return UPDATE_REQUEST_OK;
}
