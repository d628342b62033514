// One libcurl transfer with the program's common options: its user agent, no
// connection reuse, redirects followed only within http and https, a cap on the
// reply, and a way to abort. A transfer that carries a body (a typed password,
// say) never sends it to another scheme, host or port: a 307 or 308 is followed
// only within the origin, and a 301, 302 or 303 continues as a GET without it. The callers that need their own handle settings
// (time-outs, logging, abort) all start from here.
#pragma once
#include "ByteBuffer.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>

struct stHttpTransfer {
    std::string strUrl;
    std::string strBody;                     // non-empty: POSTed as it is
    bool bForceGet = false;
    long nConnectSeconds = 0;                // 0: libcurl's default
    long nTotalSeconds = 0;                  // 0: no limit
    size_t nMaxReplyBytes = 16 * 1024 * 1024;
    CByteBuffer* pReply = nullptr;           // may be null: the reply is discarded
    const std::atomic<bool>* pAbort = nullptr;   // when set, the transfer ends early
    // File sink: when set, the reply goes to this open file (in place of pReply),
    // under the same cap; a failed write fails the transfer.
    FILE* pSinkFile = nullptr;
    bool bFailOnHttpError = false;           // a status of 400 or more fails (CURLE_HTTP_RETURNED_ERROR)
    long nReceiveBufferBytes = 0;            // 0: libcurl's default; large downloads go faster with more
    // Called on the transfer's thread with the expected and received reply bytes
    // (total 0 while unknown).
    std::function<void(long long total, long long done)> fnProgress;
    long* pStatus = nullptr;                 // when set: the last answer's HTTP status (0: none)
};

extern const char* const kHttpUserAgent;

// Example, a download to a file:
//   stHttpTransfer t; t.strUrl = url; t.pSinkFile = file; t.bFailOnHttpError = true;
//   if (PerformHttpTransfer(t) != 0) ...
// Returns libcurl's result code (0 when the transfer completed, whatever the HTTP
// status; CURLE_WRITE_ERROR when the reply passed its cap; CURLE_TOO_MANY_REDIRECTS
// when a redirect would have carried the body to another origin).
int PerformHttpTransfer(const stHttpTransfer& transfer);
