// One libcurl transfer with the program's common options: its user agent, no
// connection reuse, redirects followed only within http and https, a cap on the
// reply, and a way to abort. The callers that need their own handle settings
// (time-outs, logging, abort) all start from here.
#pragma once
#include "ByteBuffer.h"

#include <atomic>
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
};

extern const char* const kHttpUserAgent;

// Returns libcurl's result code (0 when the transfer completed, whatever the HTTP
// status; CURLE_WRITE_ERROR when the reply passed its cap).
int PerformHttpTransfer(const stHttpTransfer& transfer);
