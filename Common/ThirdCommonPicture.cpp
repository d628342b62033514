// Picture helpers of CThirdCommon: rescaling engine frames, writing JPEG files,
// loading the program's own pictures and preparing Unicode ini files.
#include "FileHelpers.h"
#include "Log.h"
#include "PictureWeigh.h"
#include "TextHelpers.h"
#include "ThirdCommon.h"
#include "win32/FileSys.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <csetjmp>
#include <memory>
#include <new>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <jpeglib.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

bool CThirdCommon::ScaleBmp(const uint8_t* source, int sourceWidth, int sourceHeight, int sourceStride,
                            uint8_t* destination, int destinationWidth, int destinationHeight)
{
    SwsContext* context = sws_getContext(sourceWidth, sourceHeight, AV_PIX_FMT_BGRA,
                                         destinationWidth, destinationHeight, AV_PIX_FMT_RGB24,
                                         SWS_POINT, nullptr, nullptr, nullptr);
    if (!context) {
        LogAt(__FILEW__, __LINE__)(32, L"Scale bmp get context failed");
        return false;
    }
    const uint8_t* sourcePlanes[1] = {source};
    const int sourceStrides[1] = {sourceStride};
    uint8_t* destinationPlanes[1] = {destination};
    // Rows padded to a multiple of 4 bytes, the layout of a 24-bit bitmap row.
    const int destinationStrides[1] = {(destinationWidth * 3 + 3) & ~3};
    int rows = sws_scale(context, sourcePlanes, sourceStrides, 0, sourceHeight, destinationPlanes,
                         destinationStrides);
    sws_freeContext(context);
    if (rows < 0) {
        LogAt(__FILEW__, __LINE__)(32, L"Scale bmp failed");
        return false;
    }
    return true;
}

namespace {

// libjpeg's standard handler ends the process on an error; this one jumps back
// to the writer, which then reports the failure.
struct JpegErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info)
{
    JpegErrorManager* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    longjmp(manager->jump, 1);
}

// Kept free of objects with destructors: a longjmp must not skip any.
bool CompressRows(jpeg_compress_struct* info, JpegErrorManager* errors, unsigned char** out, unsigned long* outSize,
                  const uint8_t* rgb, int width, int height, int stride, char* message)
{
    if (setjmp(errors->jump)) {
        (*info->err->format_message)(reinterpret_cast<j_common_ptr>(info), message);
        return false;
    }
    jpeg_mem_dest(info, out, outSize);
    info->image_width = (JDIMENSION)width;
    info->image_height = (JDIMENSION)height;
    info->input_components = 3;
    info->in_color_space = JCS_RGB;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, 100, TRUE);
    jpeg_start_compress(info, TRUE);
    while (info->next_scanline < info->image_height) {
        // Each row starts at its stride, not at width * 3: padded rows stay aligned.
        JSAMPROW row = const_cast<JSAMPROW>(rgb + (size_t)info->next_scanline * (size_t)stride);
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
    return true;
}

} // namespace

int CThirdCommon::SaveToJpeg(const std::string& path, const uint8_t* rgb, int width, int height, int stride)
{
    jpeg_compress_struct info;
    JpegErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JpegErrorExit;
    jpeg_create_compress(&info);

    // Compressed in memory and written whole, so a failure leaves no half picture.
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    char message[JMSG_LENGTH_MAX] = {0};
    bool compressed = CompressRows(&info, &errors, &jpeg, &jpegSize, rgb, width, height, stride, message);
    jpeg_destroy_compress(&info);
    bool saved = compressed && WriteFileAtomic(Utf8ToWide(path), jpeg, (size_t)jpegSize);
    free(jpeg);
    if (!compressed) {
        LogAt(__FILEW__, __LINE__)(32, L"SaveToJpeg(%ls) failed: %s", Utf8ToWide(path).c_str(), message);
        return -1;
    }
    if (!saved) {
        LogAt(__FILEW__, __LINE__)(32, L"can't open/n");
        return -1;
    }
    return 0;
}

namespace {

bool FitsPictureLimits(const QSize& size)
{
    return size.isValid() && PictureWithinLimits(size.width(), size.height());
}

// The declared size is read from the header before anything is decoded, so a
// small file cannot make the loader hold gigabytes.
stBitmap* LoadPicture(const std::wstring& path)
{
    QImageReader reader(QString::fromStdWString(path));
    if (!FitsPictureLimits(reader.size())) {
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"LoadImageResource(%ls): size %dx%d refused", path.c_str(),
                                   reader.size().width(), reader.size().height());
        return nullptr;
    }
    QImage image;
    if (!reader.read(&image) || !FitsPictureLimits(image.size()))
        return nullptr;
    // ARGB32 lies in memory as B, G, R, A on little-endian machines.
    QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    if (pixels.isNull())
        return nullptr;
    std::unique_ptr<stBitmap> bitmap(new stBitmap);
    bitmap->nWidth = pixels.width();
    bitmap->nHeight = pixels.height();
    size_t rowBytes = (size_t)bitmap->nWidth * 4;
    bitmap->vecPixels.resize(rowBytes * (size_t)bitmap->nHeight);
    for (int y = 0; y < bitmap->nHeight; ++y) {
        const uchar* row = pixels.constScanLine(y);
        std::copy(row, row + rowBytes, bitmap->vecPixels.begin() + (ptrdiff_t)(rowBytes * (size_t)y));
    }
    return bitmap.release();
}

} // namespace

// The engine's door, asked on the UI thread: headers only (a reader's size() may
// compose a whole animated canvas or inflate every text of a PNG to answer).
EPictureRefusal CThirdCommon::PictureRefusal(const std::wstring& path, int* width, int* height)
{
    stPictureWeight weight = WeighPictureFile(path);
    if (width) *width = weight.canvas.isValid() ? weight.canvas.width() : 0;
    if (height) *height = weight.canvas.isValid() ? weight.canvas.height() : 0;
    stPictureVerdict verdict = JudgePictureWeight(weight);
    if (verdict.refusal != EPictureRefusal::None)
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"Picture refused: %ls %ls", path.c_str(), verdict.why.toStdWString().c_str());
    return verdict.refusal;
}

stBitmap* CThirdCommon::LoadImageResource(WORD id, int type, HINSTANCE instance)
{
    static const wchar_t* const kExtensions[] = {L".png", L".jpg", L".bmp"};
    std::wstring base = GetExeFolder() + L"res/" + std::to_wstring(id);
    for (const wchar_t* extension : kExtensions) {
        std::wstring path = base + extension;
        if (!PathFileExistsW(path.c_str()))
            continue;
        try {
            return LoadPicture(path);
        } catch (const std::bad_alloc&) {
            LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"LoadImageResource(%ls): out of memory", path.c_str());
            return nullptr;
        }
    }
    return nullptr;
}

bool CThirdCommon::EnsureUnicodeFile(const std::wstring& path)
{
    int fd = open(PathToNarrow(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = false;
    struct stat info;
    if (fstat(fd, &info) == 0) {
        if (info.st_size != 0) {
            ok = true;
        } else {
            // The byte-order mark makes the profile writer keep the file in UTF-16LE.
            static const unsigned char kBom[2] = {0xFF, 0xFE};
            ok = write(fd, kBom, sizeof kBom) == (ssize_t)sizeof kBom;
        }
    }
    close(fd);
    return ok;
}
