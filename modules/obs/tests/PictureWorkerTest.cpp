// The engine's picture worker runs only while the engine does: closed, it takes no
// work and keeps no thread, so nothing posted during the engine's end runs beside
// libobs' shutdown, and no thread of it is left for the process's end to join.
#include "EngineTestSupport.h"
#include "HostilePictureFiles.h"
#include "PictureDecoder.h"
#include "PictureWorker.h"
#include <QFile>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

bool WaitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 20000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

TEST(PictureWorker, TakesWorkOnlyWhileOpenAndLeavesNoThreadWhenClosed)
{
    std::atomic<int> ran{0};
    EXPECT_FALSE(PostPictureWork([&] { ++ran; })) << "before the engine starts";
    OpenPictureWork();
    EXPECT_TRUE(PostPictureWork([&] { ++ran; }));
    EXPECT_TRUE(WaitFor([&] { return ran == 1; }));
    EXPECT_EQ(ThreadsNamed("kavro-pictures"), 1);

    // A piece under way ends before Close returns; what waits behind it is dropped.
    std::atomic<bool> begun{false};
    EXPECT_TRUE(PostPictureWork([&] {
        begun = true;
        while (!PictureWorkStopping()) std::this_thread::yield();
        ++ran;
    }));
    EXPECT_TRUE(PostPictureWork([&] { ran += 100; }));
    ASSERT_TRUE(WaitFor([&] { return begun.load(); }));
    ClosePictureWork();
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(ThreadsNamed("kavro-pictures"), 0);

    // Between the engine's two steps of its end: refused, and no thread starts again.
    EXPECT_FALSE(PostPictureWork([&] { ran += 1000; }));
    EXPECT_EQ(ThreadsNamed("kavro-pictures"), 0);
    ClosePictureWork();
    EXPECT_EQ(ran, 2);

    // The next engine opens it again.
    OpenPictureWork();
    EXPECT_TRUE(PostPictureWork([&] { ++ran; }));
    EXPECT_TRUE(WaitFor([&] { return ran == 3; }));
    ClosePictureWork();
    EXPECT_EQ(ThreadsNamed("kavro-pictures"), 0);
}

// A JPEG of thousands of scans held the worker for minutes, and the engine's end
// joined it meanwhile: its decoder child is killed once the worker closes, so the
// close waits moments. Scaled, a sound JPEG decodes to its picture.
TEST(PictureWorker, ALongDecodeEndsWhenTheWorkerCloses)
{
    std::string folder = MakeDataFolder(), path = folder + "/scans.jpg";
    ASSERT_TRUE(hostile_pictures::WriteJpegOfScans(path, 4096, 30000));
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    OpenPictureWork();
    std::atomic<bool> begun{false}, ended{false};
    QString why;
    ASSERT_TRUE(PostPictureWork([&] {
        begun = true;
        stDecodeAsk ask;
        ask.bytes = bytes;
        ask.format = "jpeg";
        ask.cpuSeconds = 600;
        ask.wallMs = 600000;
        stDecoded decoded = DecodePicture(ask, PictureWorkStopping);
        why = decoded.why;
        ended = decoded.frames.empty();
    }));
    ASSERT_TRUE(WaitFor([&] { return begun.load(); }));
    auto closing = std::chrono::steady_clock::now();
    ClosePictureWork();
    long long closedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closing).count();
    printf("the worker closed %lld ms into a decode of a JPEG of 30000 scans: %s\n", closedMs, why.toUtf8().constData());
    EXPECT_TRUE(ended) << "the decode was stopped, not finished";
    EXPECT_EQ(why, QStringLiteral("stopped"));
    // Its whole decode takes minutes: the close waits for one step of it.
    EXPECT_LT(closedMs, 20000);

    // Sound JPEGs in colour and in grey, decoded at a quarter of their side.
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_Grayscale8}) {
        SCOPED_TRACE(format);
        QImage sound(640, 480, format);
        QColor colour = format == QImage::Format_RGB32 ? QColor(90, 160, 30) : QColor(120, 120, 120);
        sound.fill(colour);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(sound.save(&buffer, "JPEG", 95));
        stDecodeAsk ask;
        ask.bytes = jpeg;
        ask.format = "jpeg";
        ask.size = QSize(160, 120);
        stDecoded decoded = DecodePicture(ask);
        ASSERT_EQ(decoded.frames.size(), 1u) << decoded.why.toStdString();
        QImage scaled = decoded.frames[0];
        EXPECT_EQ(scaled.size(), QSize(160, 120));
        QColor middle = scaled.pixelColor(80, 60);
        EXPECT_NEAR(middle.red(), colour.red(), 8);
        EXPECT_NEAR(middle.green(), colour.green(), 8);
        EXPECT_NEAR(middle.blue(), colour.blue(), 8);
    }
}

} // namespace
