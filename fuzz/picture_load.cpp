// The program's own pictures (PNG, JPEG or BMP under "res/" of the program
// folder), as any file there may be. A loaded picture fits the limits and its
// pixels are all there.
#include "FuzzSupport.h"
#include "FileHelpers.h"
#include "ThirdCommon.h"
#include "TextHelpers.h"

#include <memory>
#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const std::string res = WideToUtf8(GetExeFolder()) + "res";
    static const WORD id = (WORD)(40000 + getpid() % 20000);   // of this process alone
    mkdir(res.c_str(), 0755);
    // The first byte picks the name the file goes under; the format comes from the bytes.
    static const char* const kExtensions[] = {".png", ".jpg", ".bmp"};
    std::string path = res + "/" + std::to_string(id) + kExtensions[data[0] % 3];
    fuzz::WriteBytes(path, data + 1, size - 1);
    std::unique_ptr<stBitmap> bitmap(CThirdCommon::LoadImageResource(id, RT_RCDATA, nullptr));
    unlink(path.c_str());
    if (!bitmap)
        return 0;
    if (bitmap->nWidth <= 0 || bitmap->nHeight <= 0 || bitmap->nWidth > CThirdCommon::MaxPictureSide ||
        bitmap->nHeight > CThirdCommon::MaxPictureSide ||
        (int64_t)bitmap->nWidth * bitmap->nHeight > CThirdCommon::MaxPicturePixels)
        fuzz::Fail("a loaded picture passes the limits");
    if (bitmap->vecPixels.size() != (size_t)bitmap->nWidth * (size_t)bitmap->nHeight * 4)
        fuzz::Fail("a loaded picture lacks pixels");
    return 0;
}
