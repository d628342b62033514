// The splash's request for packs and version replies: one libcurl transfer with a
// 30-s limit whose reply is appended to a buffer. Unlike CThirdCommon::HttpRequest
// it sends no remote-log line and does not judge the HTTP status.
#pragma once
#include "ByteBuffer.h"

#include <atomic>
#include <string>

enum UpdateRequestResult { UPDATE_REQUEST_FAILED = 3, UPDATE_REQUEST_OK = 7 };

// A non-empty body is POSTed, an empty one makes a GET. Returns UPDATE_REQUEST_OK
// when the transfer completed. While *abort is set (the splash sets it when it must
// stop its worker or its time is up), a transfer under way ends within a second and
// new ones fail at once.
int GetUpdateInfo(const std::string& url, const std::string& body, CByteBuffer* reply,
                  const std::atomic<bool>* abort = nullptr);

// Replies larger than this (packs included) fail the transfer.
const int MaxUpdateReplyBytes = 256 * 1024 * 1024;
