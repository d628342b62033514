// The picture decoder child through its client: frames come back with their
// content, the kernel's limits end a decode that passes them, a stop kills at once, a
// crash ends only the child, and nothing leaks over many decodes.
#include "PictureDecoder.h"
#include "HostilePictureFiles.h"
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

QByteArray Encoded(const QImage& picture, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format, quality);
    return bytes;
}

// Every pixel differs from its neighbours, alpha included.
QImage Pattern(int width, int height)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgba((x * 7) & 0xFF, (y * 5) & 0xFF, (x + y) & 0xFF, 64 + ((x * y) & 0x7F)));
    return picture;
}

QByteArray FileBytes(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string TempPath(const char* name)
{
    return QDir::tempPath().toStdString() + "/kavro-decoder-" + std::to_string(getpid()) + "-" + name;
}

int OpenDescriptors()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

// Processes whose parent is this one.
int ChildProcesses()
{
    int count = 0;
    std::string self = std::to_string(getpid());
    if (DIR* dir = opendir("/proc")) {
        while (dirent* entry = readdir(dir)) {
            std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
            std::string line;
            if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
            std::string afterName = line.substr(line.rfind(')') + 2);   // "S ppid ..."
            if (afterName.substr(2, afterName.find(' ', 2) - 2) == self) ++count;
        }
        closedir(dir);
    }
    return count;
}

stDecodeAsk AskFor(const QByteArray& bytes, const char* format, QSize size = QSize(), int frames = 1)
{
    stDecodeAsk ask;
    ask.bytes = bytes;
    ask.format = format;
    ask.size = size;
    ask.mostFrames = frames;
    ask.mostBytes = DecoderBytesFor(size.isValid() ? size : QSize(640, 480), frames);
    return ask;
}

TEST(PictureDecoder, FramesComeBackWithTheirContent)
{
    ASSERT_FALSE(DecoderProgramPath().empty()) << "PictureDecoder is built into the program folder";
    // A small picture (copied back) and one over a megabyte (lent from the mapping),
    // compared pixel for pixel with what went in, premultiplied.
    for (QSize size : {QSize(37, 23), QSize(700, 500)}) {
        SCOPED_TRACE(size.width());
        QImage sent = Pattern(size.width(), size.height());
        stDecoded got = DecodePicture(AskFor(Encoded(sent, "png"), "png"));
        ASSERT_EQ(got.frames.size(), 1u) << got.why.toStdString();
        EXPECT_EQ(got.frames[0].format(), QImage::Format_RGBA8888_Premultiplied);
        EXPECT_EQ(got.frames[0], sent.convertToFormat(QImage::Format_RGBA8888_Premultiplied));
        EXPECT_EQ(got.delaysMs, std::vector<int>{0});
    }

    // A JPEG decoded at the size asked (libjpeg's 1/4), its colour kept.
    QImage green(640, 480, QImage::Format_RGB32);
    green.fill(QColor(90, 160, 30));
    stDecoded jpeg = DecodePicture(AskFor(Encoded(green, "jpeg", 95), "jpeg", QSize(160, 120)));
    ASSERT_EQ(jpeg.frames.size(), 1u) << jpeg.why.toStdString();
    EXPECT_EQ(jpeg.frames[0].size(), QSize(160, 120));
    QColor middle = jpeg.frames[0].pixelColor(80, 60);
    EXPECT_NEAR(middle.red(), 90, 8);
    EXPECT_NEAR(middle.green(), 160, 8);
    EXPECT_NEAR(middle.blue(), 30, 8);

    // An animated GIF: every frame with its colour and delay, at most the frames asked.
    std::string gif = TempPath("three.gif");
    ASSERT_TRUE(hostile_pictures::WriteGif(gif, 16, 8, {{0, 0, 16, 8, 0}, {0, 0, 16, 8, 1}, {0, 0, 16, 8, 2}}));
    stDecoded frames = DecodePicture(AskFor(FileBytes(gif), "gif", QSize(), 3));
    ASSERT_EQ(frames.frames.size(), 3u) << frames.why.toStdString();
    EXPECT_EQ(frames.frames[0].pixelColor(3, 3), QColor(255, 0, 0));
    EXPECT_EQ(frames.frames[1].pixelColor(3, 3), QColor(0, 255, 0));
    EXPECT_EQ(frames.frames[2].pixelColor(3, 3), QColor(0, 0, 255));
    EXPECT_EQ(frames.delaysMs, (std::vector<int>{50, 50, 50}));
    EXPECT_EQ(DecodePicture(AskFor(FileBytes(gif), "gif", QSize(), 2)).frames.size(), 2u);
    unlink(gif.c_str());

    // Not a picture: the decoder's own reason, and the child stays for the next.
    stDecoded garbage = DecodePicture(AskFor(QByteArray(300, 'x'), "png"));
    EXPECT_TRUE(garbage.frames.empty());
    EXPECT_FALSE(garbage.why.isEmpty());
    EXPECT_FALSE(garbage.bLimitPassed);
}

TEST(PictureDecoder, TheKernelsLimitsEndADecodeThatPassesThem)
{
    // A 4000 x 4000 PNG is a few kilobytes and 64 MB decoded: with 32 MB allowed,
    // the kernel refuses the decoder its memory.
    QImage big(4000, 4000, QImage::Format_RGB32);
    big.fill(Qt::white);
    stDecodeAsk ask = AskFor(Encoded(big, "png"), "png");
    ask.mostBytes = 32LL << 20;
    stDecoded refused = DecodePicture(ask);
    EXPECT_TRUE(refused.frames.empty());
    EXPECT_TRUE(refused.bLimitPassed);
    EXPECT_TRUE(refused.why.startsWith("memory limit of 32 MB passed")) << refused.why.toStdString();
    // With room for it, the same file decodes (in a new child).
    ask.mostBytes = DecoderBytesFor(QSize(4000, 4000), 1);
    stDecoded decoded = DecodePicture(ask);
    ASSERT_EQ(decoded.frames.size(), 1u) << decoded.why.toStdString();
    EXPECT_EQ(decoded.frames[0].pixelColor(3999, 3999), QColor(Qt::white));

    // A JPEG of many thousand scans runs for minutes: its CPU second ends it.
    std::string scans = TempPath("scans.jpg");
    ASSERT_TRUE(hostile_pictures::WriteJpegOfScans(scans, 2048, 30000));
    stDecodeAsk slow = AskFor(FileBytes(scans), "jpeg");
    unlink(scans.c_str());
    slow.cpuSeconds = 1;
    slow.wallMs = 600000;
    slow.mostBytes = DecoderBytesFor(QSize(2048, 2048), 1);
    stDecoded ended = DecodePicture(slow);
    EXPECT_TRUE(ended.frames.empty());
    EXPECT_TRUE(ended.bLimitPassed);
    EXPECT_EQ(ended.why, QStringLiteral("CPU limit of 1 s passed"));

    // And its wall-clock bound, when the CPU bound is far.
    slow.cpuSeconds = 600;
    slow.wallMs = 300;
    stDecoded late = DecodePicture(slow);
    EXPECT_TRUE(late.bLimitPassed);
    EXPECT_EQ(late.why, QStringLiteral("wall-clock limit of 300 ms passed"));

    // A stop kills it: the call returns with "stopped" long before the decode could end.
    slow.wallMs = 600000;
    ASSERT_EQ(DecodePicture(AskFor(Encoded(Pattern(4, 4), "png"), "png")).frames.size(), 1u);   // a child waits
    std::atomic<int> polls{0};
    stDecoded stopped = DecodePicture(slow, [&] { return ++polls > 5; });
    EXPECT_TRUE(stopped.frames.empty());
    EXPECT_EQ(stopped.why, QStringLiteral("stopped"));
    EXPECT_FALSE(stopped.bLimitPassed);
}

TEST(PictureDecoder, ACrashEndsOnlyItsChildAndNothingLeaks)
{
    QByteArray png = Encoded(Pattern(20, 10), "png");
    ASSERT_EQ(DecodePicture(AskFor(png, "png")).frames.size(), 1u);   // a child is kept now
    int descriptors = OpenDescriptors();
    for (int i = 0; i < 40; ++i) {
        stDecodeAsk ask = AskFor(png, "png");
        ask.bTestCrash = i % 10 == 3;
        stDecoded got = DecodePicture(ask, [&] { return i % 10 == 7; });
        if (ask.bTestCrash) {
            EXPECT_TRUE(got.frames.empty());
            EXPECT_EQ(got.why, QStringLiteral("crashed (signal 11)"));
        } else if (i % 10 == 7) {
            EXPECT_EQ(got.why, QStringLiteral("stopped"));
        } else {
            ASSERT_EQ(got.frames.size(), 1u) << i << ": " << got.why.toStdString();
        }
    }
    // Mapped frames hold no descriptor; killed children are reaped; two stay idle at most.
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_LE(DecoderChildrenAlive(), 2);
    EXPECT_EQ(ChildProcesses(), DecoderChildrenAlive());
}

} // namespace
