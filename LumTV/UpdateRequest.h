// The splash's request for packs and version replies: one libcurl transfer with a
// 30-s limit whose reply is appended to a buffer. Unlike CThirdCommon::HttpRequest
// it sends no remote-log line and does not judge the HTTP status.
#pragma once
#include "ByteBuffer.h"
#include <string>

enum UpdateRequestResult { UPDATE_REQUEST_FAILED = 3, UPDATE_REQUEST_OK = 7 };

// A non-empty body is POSTed, an empty one makes a GET. Returns UPDATE_REQUEST_OK
// when the transfer completed.
int GetUpdateInfo(const std::string& url, const std::string& body, CByteBuffer* reply);

// While set, transfers under way end at their next block of data and new ones fail
// at once: the splash sets it when it must stop its worker.
void SetUpdateRequestsAborted(bool aborted);
bool AreUpdateRequestsAborted();

// Replies larger than this (packs included) fail the transfer.
const int MaxUpdateReplyBytes = 256 * 1024 * 1024;
