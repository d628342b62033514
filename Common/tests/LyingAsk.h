// The ask the lying decoder (LyingDecoder.cpp) answers by its lie: the lie goes as
// the format, the bytes are never read.
#pragma once
#include "PictureDecoder.h"

inline stDecodeAsk LyingAsk(const char* lie, long long mostBytes = 1LL << 20)
{
    stDecodeAsk ask;
    ask.bytes = QByteArray("not read");
    ask.format = lie;
    ask.size = QSize(16, 8);
    ask.mostBytes = mostBytes;
    return ask;
}
