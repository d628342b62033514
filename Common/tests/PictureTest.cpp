// Rescaling engine frames, writing JPEG files, loading the program's pictures,
// weighing outside pictures by their headers and preparing Unicode ini files.
#include "FileHelpers.h"
#include "HostilePictureBytes.h"
#include "LogCapture.h"
#include "PictureLimits.h"
#include "PictureWeigh.h"
#include "ThirdCommon.h"

#include <QImageReader>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <jpeglib.h>
}
#include <csetjmp>

namespace {

CLogCapture g_log;

struct Picture {
    int width = 0;
    int height = 0;
    int components = 0;
    bool progressive = true;
    std::vector<uint8_t> rgb;   // packed rows
};

// Decodes with libjpeg itself, independent of the writer's settings.
bool DecodeJpeg(const std::string& path, Picture* picture)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    picture->progressive = info.progressive_mode;
    jpeg_start_decompress(&info);
    picture->width = (int)info.output_width;
    picture->height = (int)info.output_height;
    picture->components = info.output_components;
    size_t rowBytes = (size_t)picture->width * (size_t)picture->components;
    picture->rgb.resize(rowBytes * (size_t)picture->height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = picture->rgb.data() + rowBytes * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    fclose(file);
    return true;
}

std::string ReadFile(const std::string& path)
{
    std::string data;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return data;
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, file)) > 0)
        data.append(buffer, count);
    fclose(file);
    return data;
}

bool WriteFile(const std::string& path, const std::string& data)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = fwrite(data.data(), 1, data.size(), file) == data.size();
    return fclose(file) == 0 && ok;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());   // the temporary paths are ASCII
}

class PictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kavro-picture-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_strDir = pattern;
    }
    void TearDown() override { (void)system(("rm -rf '" + m_strDir + "'").c_str()); }

    std::string m_strDir;
};

// A BGRA frame whose top half is one colour and bottom half another, with
// engine-style row padding filled with bytes that must never show up.
std::vector<uint8_t> MakeFrame(int width, int height, int stride)
{
    std::vector<uint8_t> frame((size_t)stride * (size_t)height, 0x77);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = &frame[(size_t)y * (size_t)stride + (size_t)x * 4];
            bool top = y < height / 2;
            pixel[0] = top ? 10 : 200;   // B
            pixel[1] = top ? 20 : 150;   // G
            pixel[2] = top ? 30 : 100;   // R
            pixel[3] = 255;
        }
    }
    return frame;
}

TEST_F(PictureTest, ScaledRowsArePaddedToFourBytes)
{
    struct Row {
        int width, height, expectedStride;
        const char* proves;
    } rows[] = {
        {640, 360, 1920, "640 wide: 1920-byte rows, 691,200 bytes in all"},
        {641, 360, 1924, "641 wide: 1923 bytes of pixels padded to 1924"},
        {3, 2, 12, "3 wide: 9 bytes padded to 12"},
    };
    const int sourceWidth = 1280, sourceHeight = 720, sourceStride = 1280 * 4 + 64;
    std::vector<uint8_t> frame = MakeFrame(sourceWidth, sourceHeight, sourceStride);
    for (const Row& row : rows) {
        size_t size = (size_t)row.expectedStride * (size_t)row.height;
        if (row.width == 640) {
            EXPECT_EQ(691200u, size);
        }
        const uint8_t kGuard = 0xEE;
        std::vector<uint8_t> out(size + 64, kGuard);
        ASSERT_TRUE(CThirdCommon::ScaleBmp(frame.data(), sourceWidth, sourceHeight, sourceStride, out.data(),
                                           row.width, row.height))
            << row.proves;
        for (size_t i = size; i < out.size(); ++i)
            ASSERT_EQ(kGuard, out[i]) << row.proves << ": written past the picture";
        // Every row starts at its stride and holds RGB: top rows (30,20,10), bottom rows (100,150,200).
        for (int y = 0; y < row.height; ++y) {
            bool top = y < row.height / 2;
            for (int x = 0; x < row.width; ++x) {
                const uint8_t* pixel = &out[(size_t)y * (size_t)row.expectedStride + (size_t)x * 3];
                ASSERT_EQ(top ? 30 : 100, pixel[0]) << row.proves << " at " << x << "," << y;
                ASSERT_EQ(top ? 20 : 150, pixel[1]) << row.proves << " at " << x << "," << y;
                ASSERT_EQ(top ? 10 : 200, pixel[2]) << row.proves << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(PictureTest, ScaleRefusesAnEmptyPicture)
{
    std::vector<uint8_t> frame = MakeFrame(16, 16, 64);
    std::vector<uint8_t> out(64 * 16);
    EXPECT_FALSE(CThirdCommon::ScaleBmp(frame.data(), 16, 16, 64, out.data(), 0, 16));
    EXPECT_FALSE(CThirdCommon::ScaleBmp(frame.data(), 0, 16, 64, out.data(), 16, 16));
    EXPECT_TRUE(CLogCapture::Contains(L"Scale bmp get context failed"));
}

TEST_F(PictureTest, JpegFromPaddedRowsHasNoSkew)
{
    // 101 pixels give 303 bytes of pixels in 304-byte rows; vertical stripes of
    // 8 pixels would lean by one byte per row if rows were read at width * 3.
    const int width = 101, height = 80, stride = (width * 3 + 3) & ~3;
    std::vector<uint8_t> rgb((size_t)stride * height, 0x80);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = &rgb[(size_t)y * stride + (size_t)x * 3];
            bool white = (x / 8) % 2 == 0;
            pixel[0] = white ? 250 : 5;
            pixel[1] = white ? 250 : 5;
            pixel[2] = white ? 250 : 200;   // dark stripes are blue
        }
    std::string path = m_strDir + "/stripes.jpg";
    ASSERT_EQ(0, CThirdCommon::SaveToJpeg(path, rgb.data(), width, height, stride));

    std::string bytes = ReadFile(path);
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(std::string("\xFF\xD8", 2), bytes.substr(0, 2));
    EXPECT_NE(std::string::npos, bytes.find(std::string("\xFF\xC0", 2))) << "no baseline frame header";
    Picture picture;
    ASSERT_TRUE(DecodeJpeg(path, &picture));
    EXPECT_FALSE(picture.progressive);
    ASSERT_EQ(width, picture.width);
    ASSERT_EQ(height, picture.height);
    ASSERT_EQ(3, picture.components);
    // Compare the stripe centres (away from the edges JPEG blurs) row by row.
    for (int y = 0; y < height; ++y)
        for (int x = 4; x < width; x += 8) {
            const uint8_t* expected = &rgb[(size_t)y * stride + (size_t)x * 3];
            const uint8_t* got = &picture.rgb[((size_t)y * width + (size_t)x) * 3];
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(expected[c], got[c], 24) << "pixel " << x << "," << y << " channel " << c;
        }
}

TEST_F(PictureTest, JpegInMissingFolderGivesMinusOne)
{
    std::vector<uint8_t> rgb(12 * 4, 100);
    std::string path = m_strDir + "/no/such/folder/out.jpg";
    EXPECT_EQ(-1, CThirdCommon::SaveToJpeg(path, rgb.data(), 4, 4, 12));
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(CLogCapture::Contains(L"can't open/n"));
}

TEST_F(PictureTest, JpegErrorIsReportedNotFatal)
{
    // libjpeg rejects an empty picture; the program must live on and no file stay.
    std::vector<uint8_t> rgb(12 * 4, 100);
    std::string path = m_strDir + "/empty.jpg";
    EXPECT_EQ(-1, CThirdCommon::SaveToJpeg(path, rgb.data(), 0, 4, 12));
    EXPECT_FALSE(Exists(path));
    // A later call still works.
    EXPECT_EQ(0, CThirdCommon::SaveToJpeg(path, rgb.data(), 4, 4, 12));
    EXPECT_TRUE(Exists(path));
}

// A 24-bit bottom-up BMP declaring width x height, with the pixel bytes given.
std::string Bmp(uint32_t width, uint32_t height, const std::string& pixels)
{
    auto le32 = [](uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; };
    auto le16 = [](uint16_t v) { return std::string{(char)v, (char)(v >> 8)}; };
    std::string bmp = "BM" + le32(54 + (uint32_t)pixels.size()) + le32(0) + le32(54);
    bmp += le32(40) + le32(width) + le32(height) + le16(1) + le16(24) + le32(0) + le32((uint32_t)pixels.size());
    bmp += le32(2835) + le32(2835) + le32(0) + le32(0);
    return bmp + pixels;
}

// 2 x 2: red, green on the top row, blue, white below.
std::string TinyBmp()
{
    std::string pixels;
    pixels += std::string("\xFF\x00\x00" "\xFF\xFF\xFF" "\x00\x00", 8);   // bottom row: blue, white, padding
    pixels += std::string("\x00\x00\xFF" "\x00\xFF\x00" "\x00\x00", 8);   // top row: red, green, padding
    return Bmp(2, 2, pixels);
}

class ImageResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_strRes = [] {
            std::wstring folder = GetExeFolder();
            return std::string(folder.begin(), folder.end()) + "res";
        }();
        mkdir(m_strRes.c_str(), 0755);
        // Ids of this process alone: test programs may run side by side.
        m_nId = 20000 + getpid() % 40000;
    }
    void TearDown() override
    {
        for (const char* extension : {".png", ".jpg", ".bmp"})
            unlink(Path(extension).c_str());
    }
    std::string Path(const char* extension) const { return m_strRes + "/" + std::to_string(m_nId) + extension; }

    std::string m_strRes;
    WORD m_nId = 0;
};

TEST_F(ImageResourceTest, BitmapBecomesBgraRowsTopFirst)
{
    ASSERT_TRUE(WriteFile(Path(".bmp"), TinyBmp()));
    std::unique_ptr<stBitmap> bitmap(CThirdCommon::LoadImageResource(m_nId, RT_BITMAP, nullptr));
    ASSERT_NE(nullptr, bitmap);
    ASSERT_EQ(2, bitmap->nWidth);
    ASSERT_EQ(2, bitmap->nHeight);
    const std::vector<uint8_t> expected = {
        0, 0, 255, 255,     0, 255, 0, 255,        // red, green
        255, 0, 0, 255,     255, 255, 255, 255,    // blue, white
    };
    EXPECT_EQ(expected, bitmap->vecPixels);
}

TEST_F(ImageResourceTest, JpegPictureIsFound)
{
    std::vector<uint8_t> rgb(8 * 3 * 6);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 220;   // orange
        rgb[i + 1] = 120;
        rgb[i + 2] = 20;
    }
    ASSERT_EQ(0, CThirdCommon::SaveToJpeg(Path(".jpg"), rgb.data(), 8, 6, 24));
    std::unique_ptr<stBitmap> bitmap(CThirdCommon::LoadImageResource(m_nId, RT_RCDATA, nullptr));
    ASSERT_NE(nullptr, bitmap);
    ASSERT_EQ(8, bitmap->nWidth);
    ASSERT_EQ(6, bitmap->nHeight);
    ASSERT_EQ(8u * 6u * 4u, bitmap->vecPixels.size());
    EXPECT_NEAR(20, bitmap->vecPixels[0], 12);    // B
    EXPECT_NEAR(120, bitmap->vecPixels[1], 12);   // G
    EXPECT_NEAR(220, bitmap->vecPixels[2], 12);   // R
    EXPECT_EQ(255, bitmap->vecPixels[3]);
}

TEST_F(ImageResourceTest, MissingOrBrokenPictureGivesNull)
{
    EXPECT_EQ(nullptr, CThirdCommon::LoadImageResource(m_nId, RT_RCDATA, nullptr));
    ASSERT_TRUE(WriteFile(Path(".png"), "not a picture at all"));
    EXPECT_EQ(nullptr, CThirdCommon::LoadImageResource(m_nId, RT_RCDATA, nullptr));
}

TEST_F(ImageResourceTest, DeclaredSizeBeyondTheLimitsIsRefused)
{
    struct stCase {
        uint32_t width, height;
        bool loads;
    } cases[] = {
        {4104, 64766, false},   // 66 bytes that would be 1 GB decoded
        {(uint32_t)CThirdCommon::MaxPictureSide + 1, 1, false},
        {5000, 4000, false},    // each side fits, the pixel count does not
        {(uint32_t)CThirdCommon::MaxPictureSide, 1, true},
    };
    for (const stCase& c : cases) {
        // The pixels of a loadable case are all there; the others carry 12 bytes.
        size_t rowBytes = ((size_t)c.width * 3 + 3) & ~(size_t)3;
        std::string pixels = c.loads ? std::string(rowBytes * c.height, '\x40') : std::string(12, '\0');
        ASSERT_TRUE(WriteFile(Path(".bmp"), Bmp(c.width, c.height, pixels)));
        std::unique_ptr<stBitmap> bitmap(CThirdCommon::LoadImageResource(m_nId, RT_BITMAP, nullptr));
        EXPECT_EQ(c.loads, bitmap != nullptr) << c.width << "x" << c.height;
        if (bitmap) {
            EXPECT_EQ((int)c.width, bitmap->nWidth);
            EXPECT_EQ((size_t)c.width * c.height * 4, bitmap->vecPixels.size());
        }
    }
}

TEST_F(PictureTest, EnsureUnicodeFileCases)
{
    std::string missing = m_strDir + "/new.ini";
    std::string empty = m_strDir + "/empty.ini";
    std::string filled = m_strDir + "/filled.ini";
    ASSERT_TRUE(WriteFile(empty, ""));
    ASSERT_TRUE(WriteFile(filled, "[a]\nb=1\n"));
    struct Row {
        std::string path;
        bool result;
        const char* contentAfter;   // null: no file
        size_t length;
        const char* proves;
    } rows[] = {
        {missing, true, "\xFF\xFE", 2, "a missing file is created with the mark"},
        {empty, true, "\xFF\xFE", 2, "an empty file gets the mark"},
        {filled, true, "[a]\nb=1\n", 8, "a file with content is left as it is"},
        {missing, true, "\xFF\xFE", 2, "a second call adds no second mark"},
        {m_strDir + "/no/such/folder/x.ini", false, nullptr, 0, "a path in a missing folder"},
        {m_strDir, false, nullptr, 0, "a folder is no file"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.result, CThirdCommon::EnsureUnicodeFile(Wide(row.path))) << row.proves;
        if (row.contentAfter) {
            EXPECT_EQ(std::string(row.contentAfter, row.length), ReadFile(row.path)) << row.proves;
        } else if (row.path != m_strDir) {
            EXPECT_FALSE(Exists(row.path)) << row.proves;
        }
    }
}

} // namespace

// ---- weighing outside pictures by their headers ----------------------------------------

namespace {

stPictureWeight Weigh(const QByteArray& bytes, const std::wstring& name, bool sizeOnly = false)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return WeighPictureHeaders(&buffer, name, sizeOnly);
}

struct stJpegErrors {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// What libjpeg reads of a JPEG: its frame's size and the scans it reads up to its
// end (0 x 0 when it refuses the file). Kept free of objects with destructors.
bool LibjpegReads(const QByteArray& bytes, int* width, int* height, int* scans)
{
    jpeg_decompress_struct info;
    stJpegErrors errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = [](j_common_ptr i) { longjmp(reinterpret_cast<stJpegErrors*>(i->err)->jump, 1); };
    errors.base.emit_message = [](j_common_ptr, int) {};
    jpeg_create_decompress(&info);
    if (setjmp(errors.jump)) {
        char message[JMSG_LENGTH_MAX];
        (*info.err->format_message)(reinterpret_cast<j_common_ptr>(&info), message);
        fprintf(stderr, "libjpeg: %s\n", message);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
    jpeg_read_header(&info, TRUE);
    *width = (int)info.image_width;
    *height = (int)info.image_height;
    // Its scans counted as its decoder meets them, without decoding a picture.
    if (scans) {
        info.buffered_image = TRUE;
        jpeg_start_decompress(&info);
        int status;
        while ((status = jpeg_consume_input(&info)) != JPEG_REACHED_EOI && status != JPEG_SUSPENDED) {
        }
        *scans = info.input_scan_number;
    }
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

// Each shape a careless reading of the headers takes otherwise than the decoder:
// weighed as the decoder reads it, so the door judges what will be decoded.
TEST(PictureWeighing, HeadersAreReadAsTheirDecodersReadThem)
{
    using namespace hostile_bytes;
    // A frame behind FF 00: the size libjpeg decodes.
    QByteArray hiddenFrame = JpegHidingAFrame(65000, 65000);
    int width = 0, height = 0, scans = 0;
    ASSERT_TRUE(LibjpegReads(hiddenFrame, &width, &height, nullptr));
    ASSERT_EQ(65000, width);
    stPictureWeight frame = Weigh(hiddenFrame, L"x.jpg");
    EXPECT_EQ(QSize(65000, 65000), frame.shown) << hiddenFrame.size() << " bytes";
    EXPECT_FALSE(PictureWithinLimits(frame.canvas.width(), frame.canvas.height()));

    // Scans behind FF 00: counted as libjpeg reads them.
    QByteArray hiddenScans = JpegHidingScans(64, 2 * kMostJpegScans);
    ASSERT_TRUE(LibjpegReads(hiddenScans, &width, &height, &scans));
    ASSERT_GT(scans, kMostJpegScans);
    stPictureWeight passes = Weigh(hiddenScans, L"x.jpg");
    EXPECT_EQ(QSize(64, 64), passes.shown);
    EXPECT_TRUE(passes.refusal.contains("passes")) << passes.refusal.toStdString();

    // A TIFF naming its size twice: libtiff keeps the first, as Qt's reader shows.
    QByteArray twice = TiffOf({{256, 4, 8192}, {256, 4, 16}, {257, 3, 8192}, {257, 3, 16}, {278, 3, 16}});
    QBuffer tiff(&twice);
    tiff.open(QIODevice::ReadOnly);
    ASSERT_EQ(QSize(8192, 8192), QImageReader(&tiff, "tiff").size());
    EXPECT_EQ(QSize(8192, 8192), Weigh(twice, L"x.tif").shown);
    // Its tiles named twice: the first, small ones are counted.
    stPictureWeight tiles = Weigh(TiffOf({{256, 4, 4096}, {257, 4, 4096}, {322, 3, 16}, {322, 3, 4096},
                                          {323, 3, 16}, {323, 3, 4096}}), L"x.tif");
    EXPECT_TRUE(tiles.refusal.contains("65536 tiles")) << tiles.refusal.toStdString();
    // A size in a form libtiff reads its own way is not weighed.
    EXPECT_TRUE(Weigh(TiffOf({{256, 9, 16}, {257, 3, 16}}), L"x.tif").format.isEmpty());
}

// Qt's PNG reader keeps every text on the picture, each compressed one inflated:
// texts beyond what pictures carry are refused before anything is decoded.
TEST(PictureWeighing, PngTextsAreCountedAsTheyInflate)
{
    using namespace hostile_bytes;
    struct stCase {
        const char* what;
        int count;
        long long bytes;
        ePngText kind;
        bool refused;
    } cases[] = {
        {"thirty texts of 7.9 MB, compressed (a file of some hundred KB)", 30, 7900000, ePngText::Compressed, true},
        {"thirty such international texts", 30, 7900000, ePngText::International, true},
        {"plain texts of 9 MB together", 3, 3 << 20, ePngText::Plain, true},
        {"a photo's metadata: two compressed texts of 64 KB", 2, 64 << 10, ePngText::Compressed, false},
        {"a plain comment", 1, 40, ePngText::Plain, false},
    };
    for (const stCase& c : cases) {
        QByteArray png = PngWithTexts(c.count, c.bytes, c.kind);
        stPictureWeight weight = Weigh(png, L"x.png");
        EXPECT_EQ("png", weight.format) << c.what;
        EXPECT_EQ(QSize(1, 1), weight.shown) << c.what;
        EXPECT_EQ(c.refused, weight.refusal.contains("texts")) << c.what << ": " << weight.refusal.toStdString();
        // The size alone is read without the texts.
        EXPECT_TRUE(Weigh(png, L"x.png", true).refusal.isEmpty()) << c.what;
        if (!c.refused) {
            // What was counted is what the reader keeps.
            QBuffer buffer(&png);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, "png");
            EXPECT_EQ(c.bytes, (long long)reader.text("Comment0").size()) << c.what;
        }
    }
}

// The walk over a GIF's blocks moves its read window: a descriptor that ends at a
// window's edge is read before the window moves (the address sanitizer's build
// sees a read of freed memory otherwise).
TEST(PictureWeighing, AGifDescriptorAtAWindowsEdgeIsReadWhole)
{
    using namespace hostile_bytes;
    struct stCase {
        const char* what;
        int end, passing;
    } cases[] = {
        {"ending where the first window ends", 4096, -1},
        {"ending where the second window ends", 4096 + 65536, 4096},
        {"ending a byte past the first window", 4097, -1},
    };
    for (const stCase& c : cases) {
        QByteArray gif = GifWithDescriptorEndingAt(c.end, 300, 200, c.passing);
        ASSERT_FALSE(gif.isEmpty()) << c.what;
        ASSERT_EQ((char)0x2C, gif[c.end - 10]) << c.what;
        stPictureWeight weight = Weigh(gif, L"x.gif");
        EXPECT_EQ("gif", weight.format) << c.what;
        EXPECT_EQ(1, weight.frames) << c.what;
        EXPECT_EQ(QSize(16, 16), weight.shown) << c.what;
        EXPECT_EQ(QSize(300, 200), weight.canvas) << c.what;
    }
}

// A scan of megabytes of FF 00 pairs is walked once (its cost is measured by
// bench_pictures): the picture is weighed, one scan.
TEST(PictureWeighing, AScanOfStuffedBytesIsWeighed)
{
    QByteArray jpeg = hostile_bytes::JpegOfStuffedScan(1 << 20);
    int width = 0, height = 0, scans = 0;
    ASSERT_TRUE(LibjpegReads(jpeg, &width, &height, &scans));
    ASSERT_EQ(1, scans);
    stPictureWeight weight = Weigh(jpeg, L"x.jpg");
    EXPECT_EQ("jpeg", weight.format);
    EXPECT_EQ(QSize(16, 16), weight.shown);
    EXPECT_TRUE(weight.refusal.isEmpty()) << weight.refusal.toStdString();
}

// An icon is weighed as Qt's reader reads it (its first picture only): a BMP of the
// entry's size, or of its header's where the entry says 0; a PNG inside, by the PNG's
// own header and texts. Qt's reader agrees on each size.
TEST(PictureWeighing, AnIconIsWeighedAsQtsReaderReadsItsFirstPicture)
{
    auto ico = [](const QByteArray& picture, int entryWidth, int entryHeight) {
        QByteArray out;
        hostile_bytes::PutLe16(out, 0);
        hostile_bytes::PutLe16(out, 1);
        hostile_bytes::PutLe16(out, 1);
        out += (char)entryWidth;
        out += (char)entryHeight;
        out += QByteArray(2, '\0');
        hostile_bytes::PutLe16(out, 1);
        hostile_bytes::PutLe16(out, 32);
        hostile_bytes::PutLe32(out, (uint32_t)picture.size());
        hostile_bytes::PutLe32(out, 6 + 16);
        return out + picture;
    };
    QByteArray written;
    {
        QBuffer buffer(&written);
        buffer.open(QIODevice::WriteOnly);
        QImage picture(48, 32, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(&buffer, "ICO"));
    }
    // Its BMP with the entry's sides said 0: the header's width and half its height.
    QByteArray wide = ico(written.mid(6 + 16), 0, 0);
    QByteArray bmpWidth("\x40\x9C\x00\x00", 4), bmpHeight("\x80\x38\x01\x00", 4);   // 40000 x (80000 / 2)
    wide.replace(6 + 16 + 4, 4, bmpWidth);
    wide.replace(6 + 16 + 8, 4, bmpHeight);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage picture(20000, 2, QImage::Format_ARGB32);
        picture.fill(Qt::blue);
        ASSERT_TRUE(picture.save(&buffer, "PNG"));
    }
    const struct {
        const char* why;
        QByteArray bytes;
        QSize shown;
        EPictureRefusal refusal;
    } cases[] = {
        {"Qt's own icon of 48 x 32", written, QSize(48, 32), EPictureRefusal::None},
        {"a BMP whose entry says 0: the header's sides", wide, QSize(40000, 40000), EPictureRefusal::SideTooLong},
        {"a PNG inside: the PNG's size, not the entry's", ico(png, 16, 16), QSize(20000, 2), EPictureRefusal::SideTooLong},
        {"a PNG inside with texts beyond what pictures carry",
         ico(hostile_bytes::PngWithTexts(3, 7900000, hostile_bytes::ePngText::Compressed), 1, 1), QSize(1, 1),
         EPictureRefusal::TooMuchWork},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        stPictureWeight weight = Weigh(c.bytes, L"x.ico");
        EXPECT_EQ("ico", weight.format);
        EXPECT_EQ(c.shown, weight.shown);
        EXPECT_EQ(c.refusal, JudgePictureWeight(weight).refusal);
        QBuffer buffer;
        buffer.setData(c.bytes);
        buffer.open(QIODevice::ReadOnly);
        if (c.refusal == EPictureRefusal::None || c.refusal == EPictureRefusal::TooMuchWork)
            EXPECT_EQ(c.shown, QImageReader(&buffer, "ico").read().size()) << "Qt's reader reads that size";
    }
    // Not an icon: a count of none, or a type of cursor (Qt's reader takes neither).
    QByteArray none = written, cursor = written;
    none[4] = 0;
    cursor[2] = 2;
    EXPECT_TRUE(Weigh(none, L"x.ico").format.isEmpty());
    EXPECT_TRUE(Weigh(cursor, L"x.ico").format.isEmpty());
}
