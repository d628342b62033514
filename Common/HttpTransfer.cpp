#include "HttpTransfer.h"

#include "ThirdCommon.h"

#include <curl/curl.h>

const char* const kHttpUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727)";

namespace {

struct stSink {
    const stHttpTransfer* pTransfer;
    size_t nReceived;
};

// WriteCallback with the size cap and the abort: taking less than offered fails the transfer.
size_t CappedWrite(void* bytes, size_t size, size_t count, void* user)
{
    stSink* sink = static_cast<stSink*>(user);
    const stHttpTransfer& t = *sink->pTransfer;
    size_t taken = size * count;
    if ((t.pAbort && t.pAbort->load()) || taken > t.nMaxReplyBytes - sink->nReceived)
        return 0;
    sink->nReceived += taken;
    if (t.pSinkFile)
        return std::fwrite(bytes, 1, taken, t.pSinkFile);
    return CThirdCommon::WriteCallback(bytes, size, count, t.pReply);
}

// Progress stays on (libcurl then calls this), but its meter never prints; the
// callback also ends a transfer that is waiting for data when the abort comes.
int AbortProgress(void* user, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t)
{
    const stHttpTransfer* transfer = static_cast<const stHttpTransfer*>(user);
    if (transfer->fnProgress)
        transfer->fnProgress((long long)total, (long long)done);
    const std::atomic<bool>* abort = transfer->pAbort;
    return abort && abort->load() ? 1 : 0;
}

}  // namespace

int PerformHttpTransfer(const stHttpTransfer& transfer)
{
    if (transfer.pAbort && transfer.pAbort->load())
        return CURLE_ABORTED_BY_CALLBACK;
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return CURLE_FAILED_INIT;

    stSink sink = {&transfer, 0};
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AbortProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kHttpUserAgent);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // Neither an address nor a redirect may lead to files or other protocols.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (transfer.nConnectSeconds > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, transfer.nConnectSeconds);
    if (transfer.nTotalSeconds > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, transfer.nTotalSeconds);
    if (transfer.bFailOnHttpError)
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    if (transfer.bForceGet)
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, transfer.strUrl.c_str());
    if (!transfer.strBody.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, transfer.strBody.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, (long)transfer.strBody.size());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CappedWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

    CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return (int)result;
}
