// Static helpers: the one synchronous HTTP call, the public-address query, and
// the picture helpers.
#pragma once
#include "ByteBuffer.h"
#include "PictureLimits.h"
#include "win32/WinTypes.h"
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A decoded picture shipped with the program: 32-bit BGRA rows, top row first.
struct stBitmap {
    int nWidth = 0;
    int nHeight = 0;
    std::vector<uint8_t> vecPixels;   // nWidth * nHeight * 4 bytes
};

#define RT_BITMAP 2
#define RT_RCDATA 10

class CThirdCommon {
public:
    CThirdCommon() = delete;

    // One transfer; true when it completed, whatever the HTTP status. A non-empty
    // body makes a POST of it, an empty one a GET. While *abort is set the transfer
    // ends early (or does not start). When status is given it receives the HTTP
    // status of the answer (0 when none came).
    static bool HttpRequest(std::string url, std::string body, CByteBuffer* reply, bool httpGet,
                            const std::atomic<bool>* abort = nullptr, long* status = nullptr);
    static size_t WriteCallback(void* bytes, size_t size, size_t count, void* reply);
    static std::string GetWebIp();

    // Replies larger than this are cut off and the transfer fails.
    static const int MaxReplyBytes = 16 * 1024 * 1024;
    // Tests: shorten the connect and total time-outs (seconds).
    static void SetTimeoutsForTest(long connectSeconds, long totalSeconds);

    static bool ScaleBmp(const uint8_t* source, int sourceWidth, int sourceHeight, int sourceStride,
                         uint8_t* destination, int destinationWidth, int destinationHeight);
    static int SaveToJpeg(const std::string& path, const uint8_t* rgb, int width, int height, int stride);
    // The picture "res/<id>.png" (or ".jpg", ".bmp") of the program folder; null when
    // missing, not a picture, larger than the limits below or beyond the memory left.
    // The caller owns the result.
    static stBitmap* LoadImageResource(WORD id, int type, HINSTANCE instance);
    // Every picture of the program fits these (a 4096 x 4096 picture is 64 MiB decoded),
    // the limits of every door (PictureLimits.h).
    static const int MaxPictureSide = kMostPictureSide;
    static const int64_t MaxPicturePixels = kMostPicturePixels;
    // Why the door every program and the engine share refuses the file (None: it is
    // taken), weighed from its headers alone, nothing decoded; the size it is judged
    // at (a GIF's frames may reach past its screen) is given back either way (0 x 0
    // when it is no picture). A refusal is logged with its reason.
    static EPictureRefusal PictureRefusal(const std::wstring& path, int* width, int* height);

    static bool EnsureUnicodeFile(const std::wstring& path);
};
