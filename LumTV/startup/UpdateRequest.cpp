/*
 * Copies the arguments and the fixed limits into one transfer, runs it and reduces curl's many
 * codes to failed or completed. The reply buffer and the abort flag are passed on as plain
 * pointers, so the caller keeps both alive until the call returns.
 */
#include "UpdateRequest.h"

#include "HttpTransfer.h"
#include "Log.h"
#include "TextHelpers.h"

#include <curl/curl.h>

namespace {

const long kConnectSeconds = 3;
const long kTotalSeconds = 30;

}  // namespace

int GetUpdateInfo(const std::string& url, const std::string& body, CByteBuffer* reply, const std::atomic<bool>* abort)
{
    stHttpTransfer transfer;
    transfer.strUrl = url;
    transfer.strBody = body;
    transfer.nConnectSeconds = kConnectSeconds;
    transfer.nTotalSeconds = kTotalSeconds;
    transfer.nMaxReplyBytes = (size_t)MaxUpdateReplyBytes;
    transfer.pReply = reply;
    transfer.pAbort = abort;
    int result = PerformHttpTransfer(transfer);
    if (result != CURLE_OK)
        return UPDATE_REQUEST_FAILED;
    // Only completed transfers get here, so the code logged is CURLE_OK.
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CWndSplash::GetUpdateInfo  Url: %ls   code:%d\n", Utf8ToWide(url).c_str(),
                               (int)result);
    return UPDATE_REQUEST_OK;
}
