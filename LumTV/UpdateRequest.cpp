/*
 * A request runs as one blocking transfer on the calling thread, and a process-wide atomic flag
 * lets another thread end it. The flag is tested before the start and also lent to the transfer by
 * address. It stays set until cleared, so requests keep failing until then.
 */
#include "UpdateRequest.h"

#include "HttpTransfer.h"
#include "Log.h"
#include "TextHelpers.h"

#include <curl/curl.h>

#include <atomic>

namespace {

const long kConnectSeconds = 3;
const long kTotalSeconds = 30;

std::atomic<bool> g_aborted{false};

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
    stHttpTransfer transfer;
    transfer.strUrl = url;
    transfer.strBody = body;
    transfer.nConnectSeconds = kConnectSeconds;
    transfer.nTotalSeconds = kTotalSeconds;
    transfer.nMaxReplyBytes = (size_t)MaxUpdateReplyBytes;
    transfer.pReply = reply;
    transfer.pAbort = &g_aborted;
    int result = PerformHttpTransfer(transfer);
    // Any curl error, an abort included, becomes the same failure code.
    if (result != CURLE_OK)
        return UPDATE_REQUEST_FAILED;
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CWndSplash::GetUpdateInfo  Url: %ls   code:%d\n", Utf8ToWide(url).c_str(),
                               (int)result);
    return UPDATE_REQUEST_OK;
}
