#include "HttpTransfer.h"

#include "ThirdCommon.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <cctype>

const char* const kHttpUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727)";

namespace {

// Redirects a transfer with a body follows itself, at most.
const int kMaxBodyRedirects = 30;

struct stSink {
    const stHttpTransfer* pTransfer;
    CURL* pCurl;
    bool bFollowsItself;   // redirects are followed here, not by libcurl
    size_t nReceived;
};

// The answer now arriving is a redirect (a 3xx with a place to go).
bool IsRedirectAnswer(CURL* curl)
{
    long code = 0;
    curl_header* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code >= 300 && code < 400 &&
           curl_easy_header(curl, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK;
}

// WriteCallback with the size cap and the abort: taking less than offered fails the
// transfer. The body of a redirect followed here is not part of the reply.
size_t CappedWrite(void* bytes, size_t size, size_t count, void* user)
{
    stSink* sink = static_cast<stSink*>(user);
    const stHttpTransfer& t = *sink->pTransfer;
    size_t taken = size * count;
    if ((t.pAbort && t.pAbort->load()) || taken > t.nMaxReplyBytes - sink->nReceived)
        return 0;
    sink->nReceived += taken;
    if (sink->bFollowsItself && IsRedirectAnswer(sink->pCurl))
        return taken;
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

// "scheme://host:port" in lower case, the scheme's default port filled in; empty
// when the address does not parse.
std::string OriginOf(const char* url)
{
    std::string origin;
    CURLU* parsed = curl_url();
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (parsed && curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
        origin = std::string(scheme) + "://" + host + ":" + port;
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    for (char& c : origin)
        c = (char)std::tolower((unsigned char)c);
    return origin;
}

// After a transfer with a body answered by a redirect: a 307 or 308 is sent again
// with the body, but only to the same origin; any other redirect continues as a
// GET without the body (as libcurl itself would) and libcurl follows from there.
CURLcode FollowBodyRedirects(CURL* curl, stSink& sink)
{
    CURLcode result = CURLE_OK;
    for (int hop = 0;; ++hop) {
        long code = 0;
        char* target = nullptr;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target);
        if (code < 300 || code >= 400 || target == nullptr)
            return result;
        if (hop >= kMaxBodyRedirects)
            return CURLE_TOO_MANY_REDIRECTS;
        std::string next = target;
        char* current = nullptr;
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &current);
        if (code == 307 || code == 308) {
            std::string origin = OriginOf(next.c_str());
            if (origin.empty() || !current || origin != OriginOf(current))
                return CURLE_TOO_MANY_REDIRECTS;
        } else {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
            sink.bFollowsItself = false;
        }
        const std::atomic<bool>* abort = sink.pTransfer->pAbort;
        if (abort && abort->load())
            return CURLE_ABORTED_BY_CALLBACK;
        curl_easy_setopt(curl, CURLOPT_URL, next.c_str());
        result = curl_easy_perform(curl);
        if (result != CURLE_OK || !sink.bFollowsItself)
            return result;
    }
}

// libcurl opens its sockets without close-on-exec: a program started meanwhile (a
// muxer that libobs starts) would hold the connection open after we close it.
curl_socket_t OpenSocketCloseOnExec(void*, curlsocktype, struct curl_sockaddr* address)
{
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

int PerformHttpTransfer(const stHttpTransfer& transfer)
{
    if (transfer.pAbort && transfer.pAbort->load())
        return CURLE_ABORTED_BY_CALLBACK;
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return CURLE_FAILED_INIT;

    bool carriesBody = !transfer.strBody.empty();
    stSink sink = {&transfer, curl, carriesBody, 0};
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, OpenSocketCloseOnExec);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AbortProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kHttpUserAgent);
    // libcurl would send a body again to wherever a 307 points: those redirects are
    // followed in FollowBodyRedirects instead.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, carriesBody ? 0L : 1L);
    // Neither an address nor a redirect may lead to files or other protocols.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (transfer.nConnectSeconds > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, transfer.nConnectSeconds);
    if (transfer.nTotalSeconds > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, transfer.nTotalSeconds);
    if (transfer.bFailOnHttpError)
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    if (transfer.nReceiveBufferBytes > 0)
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, transfer.nReceiveBufferBytes);
    if (transfer.bForceGet)
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, transfer.strUrl.c_str());
    if (carriesBody) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, transfer.strBody.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, (long)transfer.strBody.size());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CappedWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

    CURLcode result = curl_easy_perform(curl);
    if (result == CURLE_OK && carriesBody)
        result = FollowBodyRedirects(curl, sink);
    if (transfer.pStatus) {
        *transfer.pStatus = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, transfer.pStatus);
    }
    curl_easy_cleanup(curl);
    return (int)result;
}
