/*
 * Turns the bytes of JPEG, TGA and DDS files into QImages, and can silence libtiff for the whole
 * process. For a JPEG, DecodeJpeg owns the libjpeg state and the picture, while RunJpeg makes the
 * calls that may be left by longjmp; the callbacks find their way back through the error manager.
 * TGA is parsed here by hand, with its length checked before pixels are read. DDS goes through
 * libavcodec in the caller's own buffer, which is emptied before the frame is converted.
 */
#include "PictureDecode.h"
#include <dlfcn.h>
#include <csetjmp>
#include <cstdio>
#include <mutex>
#include <vector>
#include <jpeglib.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

// DecodeDds lends its buffer with exactly this much slack, so a libavcodec that wants more must
// stop the build.
static_assert(kDecodePadding >= AV_INPUT_BUFFER_PADDING_SIZE, "libavcodec reads past a packet's end");

namespace {

// ---- JPEG ---------------------------------------------------------------------------------

// libjpeg leaves by longjmp: on an error, and from its progress hook once stopped.
struct stJpegExit {
    jpeg_error_mgr error;   // first: libjpeg hands its callbacks this pointer
    jpeg_progress_mgr progress;
    // Set by setjmp in RunJpeg and valid only while that call is on the stack.
    jmp_buf jump;
    const std::function<bool()>* stop = nullptr;
    bool stopped = false;
    // Stays empty when the decode ends without a libjpeg error, as when the canvas is refused;
    // DecodeJpeg then supplies a text of its own.
    char message[JMSG_LENGTH_MAX] = {};
};

// libjpeg requires that this hook does not return, and its default one ends the process. The text
// is formatted first, while info is still intact, then RunJpeg's setjmp returns 1.
void JpegFailed(j_common_ptr info)
{
    auto* exit = reinterpret_cast<stJpegExit*>(info->err);
    (*info->err->format_message)(info, exit->message);
    longjmp(exit->jump, 1);
}

void JpegMessage(j_common_ptr, int) {}   // warnings: a file that still decodes

// Called between the steps of every scan, so a picture of thousands of scans stops
// within one.
void JpegProgress(j_common_ptr info)
{
    auto* exit = reinterpret_cast<stJpegExit*>(info->err);
    // Called unchecked, so DecodeJpeg must be given a stop that can be called.
    if ((*exit->stop)()) {
        exit->stopped = true;
        longjmp(exit->jump, 1);
    }
}

// Adobe's CMYK JPEGs store their inks inverted, as Qt's reader takes them.
void CmykRowToRgba(uint8_t* row, int width)
{
    for (int x = 0; x < width; ++x) {
        uint8_t* p = row + 4 * x;
        // With inverted inks 255 means no ink, so a plain product gives the colour: 200 with k =
        // 128 becomes 200 * 128 / 255 = 100. k is read before its byte is overwritten with the
        // opaque alpha.
        int k = p[3];
        p[0] = (uint8_t)(p[0] * k / 255);
        p[1] = (uint8_t)(p[1] * k / 255);
        p[2] = (uint8_t)(p[2] * k / 255);
        p[3] = 255;
    }
}

// The libjpeg steps, between setjmp and any longjmp: nothing here has a destructor.
bool RunJpeg(jpeg_decompress_struct* info, stJpegExit* exit, const QByteArray& bytes, QSize size, QImage* picture,
             const std::function<QImage(QSize)>* canvas)
{
    // Must come before the first libjpeg call, since creating the decompressor can already fail
    // and jump.
    if (setjmp(exit->jump)) return false;
    jpeg_create_decompress(info);
    // Set after the create call, which zeroes the struct apart from err and client_data.
    info->progress = &exit->progress;
    jpeg_mem_src(info, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
    jpeg_read_header(info, TRUE);
    bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    // libjpeg converts YCCK to CMYK but neither of them to RGB, so both come out as four ink bytes
    // and CmykRowToRgba finishes them in the same row.
    info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    info->scale_num = 1;
    info->scale_denom = 1;
    // Tries the strongest reduction first, rounding up as libjpeg does. For 4000 x 3000 wanted at
    // 900 x 700, 1/8 gives 500 x 375, too small, and 1/4 gives 1000 x 750, which is taken. When
    // nothing fits, or size is invalid, the scale stays 1/1.
    for (unsigned denom : {8u, 4u, 2u}) {
        unsigned width = (info->image_width + denom - 1) / denom, height = (info->image_height + denom - 1) / denom;
        if (size.isValid() && width >= (unsigned)size.width() && height >= (unsigned)size.height()) {
            info->scale_denom = denom;
            break;
        }
    }
    jpeg_calc_output_dimensions(info);
    QSize output((int)info->output_width, (int)info->output_height);
    *picture = *canvas ? (*canvas)(output) : QImage(output, QImage::Format_RGBA8888);
    // libjpeg writes output_width * 4 bytes for each row without knowing the picture's bounds, so
    // a canvas of another size or format is refused before the first row.
    if (picture->isNull() || picture->size() != output || picture->format() != QImage::Format_RGBA8888) return false;
    jpeg_start_decompress(info);
    while (info->output_scanline < info->output_height) {
        // scanLine copies a picture that is shared, so a canvas must keep no second reference if
        // the rows are to land in its own memory.
        JSAMPROW row = picture->scanLine((int)info->output_scanline);
        jpeg_read_scanlines(info, &row, 1);
        if (cmyk) CmykRowToRgba(row, picture->width());
    }
    jpeg_finish_decompress(info);
    return true;
}

// ---- TGA ----------------------------------------------------------------------------------

// One pixel of bytesPerPixel (1 grey, 2 A1R5G5B5, 3 BGR, 4 BGRA) as 0xAARRGGBB.
uint32_t TgaPixel(const uint8_t* p, int bytesPerPixel, bool alpha)
{
    switch (bytesPerPixel) {
    case 1:
        return 0xFF000000u | (p[0] * 0x010101u);
    case 2: {
        unsigned v = p[0] | (p[1] << 8);
        // Five bits widen to eight by repeating the top bits, so 31 becomes 255 and 16 becomes
        // 132.
        unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        // The top bit is transparency only when the header declares alpha bits; otherwise the
        // pixel is opaque.
        uint32_t a = alpha && !(v & 0x8000) ? 0 : 0xFF;
        return (a << 24) | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
    }
    case 3:
        return 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
    default:
        return ((uint32_t)(alpha ? p[3] : 0xFF) << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
    }
}

} // namespace

QImage DecodeJpeg(const QByteArray& bytes, QSize size, const std::function<bool()>& stop, QString* why,
                  const std::function<QImage(QSize)>& canvas)
{
    // Zeroed so that the destroy call below is valid even when creation failed: it skips a struct
    // with no memory manager.
    jpeg_decompress_struct info = {};
    stJpegExit exit;
    info.err = jpeg_std_error(&exit.error);
    exit.error.error_exit = JpegFailed;
    exit.error.emit_message = JpegMessage;
    exit.progress.progress_monitor = JpegProgress;
    exit.stop = &stop;
    // Lives here and not in RunJpeg, because longjmp would skip its destructor there.
    QImage picture;
    bool decoded = RunJpeg(&info, &exit, bytes, size, &picture, &canvas);
    jpeg_destroy_decompress(&info);
    if (!decoded) {
        *why = exit.stopped ? QStringLiteral("stopped while it was decoded") : QString::fromLatin1(exit.message);
        if (why->isEmpty()) *why = QStringLiteral("libjpeg decodes no picture from it");
        return QImage();
    }
    picture.reinterpretAsFormat(QImage::Format_RGBA8888_Premultiplied);   // opaque: the same bytes
    return picture;
}

QImage DecodeTga(const QByteArray& bytes, QString* why)
{
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const long long size = bytes.size();
    if (size < 18) {
        *why = QStringLiteral("its header is cut");
        return QImage();
    }
    int type = data[2], bytesPerPixel = data[16] / 8, width = data[12] | (data[13] << 8), height = data[14] | (data[15] << 8);
    bool runs = type >= 9, alpha = (data[17] & 0x0F) != 0, topDown = data[17] & 0x20, rightToLeft = data[17] & 0x10;
    // The pixels follow the header, the id text and the colour map, which is skipped: an id of 10
    // bytes and 256 entries of 24 bits give 18 + 10 + 256 * 3 = 796.
    long long at = 18 + data[0] + (data[1] ? (long long)(data[5] | (data[6] << 8)) * ((data[7] + 7) / 8) : 0);
    QImage picture(width, height, QImage::Format_ARGB32);
    if (picture.isNull() || bytesPerPixel < 1 || bytesPerPixel > 4) {
        *why = QStringLiteral("no picture of its size can be made");
        return QImage();
    }
    long long pixels = (long long)width * height, done = 0;
    uint32_t* out = reinterpret_cast<uint32_t*>(picture.bits());   // ARGB32 rows have no padding
    // A run-length file takes one packet per pass, a plain one the whole picture in a single pass.
    while (done < pixels) {
        long long count = 1;
        bool repeat = false;
        if (runs) {
            if (at >= size) break;
            // A packet byte of 0x83 means one pixel repeated 4 times, 0x03 means 4 pixels stored
            // one after another.
            count = (data[at] & 0x7F) + 1;
            repeat = data[at] & 0x80;
            ++at;
            // A packet that claims more pixels than are left is cut, so out is never written past
            // its end.
            count = std::min(count, pixels - done);
        } else {
            count = pixels - done;
        }
        long long need = repeat ? bytesPerPixel : count * bytesPerPixel;
        // Checked before anything is read; leaving here keeps done below pixels, which is reported
        // as a cut file.
        if (at + need > size) break;
        for (long long i = 0; i < count; ++i)
            out[done + i] = TgaPixel(data + at + (repeat ? 0 : i * bytesPerPixel), bytesPerPixel, alpha);
        at += need;
        done += count;
    }
    if (done < pixels) {
        *why = QStringLiteral("its pixels are cut");
        return QImage();
    }
    // Rows are stored bottom up unless the header says otherwise, so the usual file is flipped;
    // one already in Qt's order is returned without a copy.
    return topDown && !rightToLeft ? picture : picture.mirrored(rightToLeft, !topDown);
}

QImage DecodeDds(QByteArray* bytes, QSize expected, QString* why)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DDS);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool decoded = false;
    // The room check comes after the open, so even an empty array, as LoadDecoders passes, gets
    // the decoder opened before it fails here.
    if (context && packet && frame && avcodec_open2(context, codec, nullptr) == 0 &&
        bytes->capacity() >= bytes->size() + kDecodePadding) {
        // Lent as a counted buffer that frees nothing: libavcodec copies a packet
        // that is not counted, and that copy was a second file's worth of memory.
        packet->buf = av_buffer_create(reinterpret_cast<uint8_t*>(bytes->data()), bytes->size() + kDecodePadding,
                                       [](void*, uint8_t*) {}, nullptr, 0);
        packet->data = packet->buf ? packet->buf->data : nullptr;
        packet->size = bytes->size();
        decoded = packet->buf && avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0;
    }
    // The frame holds its own pixels: the decoder and the file go before they are converted.
    av_packet_free(&packet);
    avcodec_free_context(&context);
    // Runs on failure too, and only after the packet and the decoder have let go of this memory.
    bytes->clear();
    QImage picture;
    if (decoded && frame->width == expected.width() && frame->height == expected.height()) {
        // The decoder's RGB layouts; a palette or grey DDS is left undrawn.
        QImage::Format format = frame->format == AV_PIX_FMT_RGBA   ? QImage::Format_RGBA8888
                                : frame->format == AV_PIX_FMT_RGB0 ? QImage::Format_RGBX8888
                                : frame->format == AV_PIX_FMT_BGRA ? QImage::Format_ARGB32
                                                                   : QImage::Format_Invalid;
        // The QImage only wraps the frame's pixels; the conversion makes the copy that outlives
        // av_frame_free. That holds because none of the formats above is the target format, for
        // which Qt would return the wrapper itself.
        if (format != QImage::Format_Invalid)
            picture = QImage(frame->data[0], frame->width, frame->height, frame->linesize[0], format)
                          .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        else
            *why = QStringLiteral("its pixels are %1, a layout the engine does not draw")
                       .arg(QString::fromLatin1(av_get_pix_fmt_name((AVPixelFormat)frame->format)));
    }
    if (picture.isNull() && why->isEmpty()) *why = QStringLiteral("libavcodec decodes no picture of its size from it");
    av_frame_free(&frame);
    return picture;
}

void QuietTiffWarnings()
{
    // Qt's TIFF reader loads libtiff itself; its warning hook is the library's one
    // global, set here through the same library (no headers of it are installed).
    static std::once_flag once;
    std::call_once(once, [] {
        // The handle is never closed, so the library stays loaded with the setting in it. Where it
        // cannot be loaded, nothing is changed.
        void* tiff = dlopen("libtiff.so.6", RTLD_LAZY | RTLD_LOCAL);
        using Handler = void (*)(const char*, const char*, va_list);
        auto setWarnings = tiff ? reinterpret_cast<Handler (*)(Handler)>(dlsym(tiff, "TIFFSetWarningHandler")) : nullptr;
        // A null handler makes libtiff drop its warnings; its error handler is separate and stays
        // as it was.
        if (setWarnings) setWarnings(nullptr);
    });
}
