// The picture decoder child through its client: frames come back with their
// content, the kernel's limits end a decode that passes them, a stop kills at once, a
// crash ends only the child, and nothing leaks over many decodes.
#include "PictureDecoder.h"
#include "PictureDecoderWire.h"
#include "HostilePictureFiles.h"
#include "LyingAsk.h"
#include "LyingDecoder.h"
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

int OpenDescriptors(const std::string& pid = "self")
{
    int count = 0;
    if (DIR* dir = opendir(("/proc/" + pid + "/fd").c_str())) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

// Processes whose parent is parent (this one unless named).
std::vector<std::string> ChildPids(pid_t parent = getpid())
{
    std::vector<std::string> pids;
    std::string self = std::to_string(parent);
    if (DIR* dir = opendir("/proc")) {
        while (dirent* entry = readdir(dir)) {
            std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
            std::string line;
            if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
            std::string afterName = line.substr(line.rfind(')') + 2);   // "S ppid ..."
            if (afterName.substr(2, afterName.find(' ', 2) - 2) == self) pids.push_back(entry->d_name);
        }
        closedir(dir);
    }
    return pids;
}

int ChildProcesses()
{
    return (int)ChildPids().size();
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
    EXPECT_FALSE(garbage.bTransient) << "bad data is the file's verdict";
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
    EXPECT_FALSE(refused.bTransient) << "a limit passed in a fresh child is the file's verdict";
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
    EXPECT_FALSE(ended.bTransient);

    // And its wall-clock bound, when the CPU bound is far: not the file's verdict (a
    // busy machine), so tried again in a new child, which passes it too.
    slow.cpuSeconds = 600;
    slow.wallMs = 300;
    stDecoded late = DecodePicture(slow);
    EXPECT_TRUE(late.bLimitPassed);
    EXPECT_TRUE(late.bTransient);
    EXPECT_TRUE(late.why.startsWith("wall-clock limit of 300 ms passed")) << late.why.toStdString();

    // A stop kills it: the call returns with "stopped" long before the decode could end.
    slow.wallMs = 600000;
    ASSERT_EQ(DecodePicture(AskFor(Encoded(Pattern(4, 4), "png"), "png")).frames.size(), 1u);   // a child waits
    std::atomic<int> polls{0};
    stDecoded stopped = DecodePicture(slow, [&] { return ++polls > 5; });
    EXPECT_TRUE(stopped.frames.empty());
    EXPECT_EQ(stopped.why, QStringLiteral("stopped"));
    EXPECT_FALSE(stopped.bLimitPassed);
    // Not the file's verdict, and not tried again: a second try would ask the stop again.
    EXPECT_TRUE(stopped.bTransient);
    EXPECT_EQ(polls, 6);
}

TEST(PictureDecoder, ACrashEndsOnlyItsChildAndThePictureDecodesInANewOneInTheSameCall)
{
    QImage sent = Pattern(20, 10);
    QByteArray png = Encoded(sent, "png");
    ASSERT_EQ(DecodePicture(AskFor(png, "png")).frames.size(), 1u);   // a child is kept now
    int descriptors = OpenDescriptors();
    for (int i = 0; i < 40; ++i) {
        stDecodeAsk ask = AskFor(png, "png");
        ask.bTestCrash = i % 10 == 3;
        std::vector<std::string> before = ChildPids();
        stDecoded got = DecodePicture(ask, [&] { return i % 10 == 7; });
        if (i % 10 == 7) {
            EXPECT_EQ(got.why, QStringLiteral("stopped"));
            continue;
        }
        ASSERT_EQ(got.frames.size(), 1u) << i << ": " << got.why.toStdString();
        EXPECT_EQ(got.frames[0], sent.convertToFormat(QImage::Format_RGBA8888_Premultiplied));
        // The crashed child is gone and a new one decoded: the kept child changed.
        if (ask.bTestCrash) {
            ASSERT_EQ(before.size(), 1u);
            EXPECT_NE(ChildPids(), before) << i;
        }
    }
    // Mapped frames hold no descriptor; killed children are reaped; two stay idle at most.
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_LE(DecoderChildrenAlive(), 2);
    EXPECT_EQ(ChildProcesses(), DecoderChildrenAlive());
}

// The threads of a process (0 once it is gone).
int ThreadsOf(const std::string& pid)
{
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return 0;
}

// Flat blocks of colour: what every format, lossy JPEG and a four-colour GIF
// included, gives back close to what went in.
QImage Blocks(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.setPixel(x, y, colours[(x / 64 + y / 64) % 4]);
    return picture;
}

TEST(PictureDecoder, AKeptChildDecodesEveryFormatAfterSittingIdlePastItsLibrariesTimers)
{
    // Large enough that converting and scaling them runs on Qt's thread pool, whose
    // threads end after 30 s unused and start again at the next picture.
    const QSize size(1280, 720);
    const QImage sent = Blocks(size.width(), size.height());
    // The test's GIF writer draws frames of one colour: one frame, all blue.
    std::string gifPath = TempPath("blue.gif");
    ASSERT_TRUE(hostile_pictures::WriteGif(gifPath, size.width(), size.height(), {{0, 0, size.width(), size.height(), 2}}));
    QByteArray gif = FileBytes(gifPath);
    unlink(gifPath.c_str());
    QImage blue(size, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    struct stFormat {
        const char* format;
        QByteArray bytes;
        const QImage& sent;
        int tolerance;   // per channel: JPEG's loss
    } formats[] = {
        {"png", Encoded(sent, "png"), sent, 0},  {"jpeg", Encoded(sent, "jpeg", 95), sent, 12},
        {"gif", gif, blue, 0},                   {"webp", Encoded(sent, "webp", 100), sent, 0},
        {"bmp", Encoded(sent, "bmp"), sent, 0},  {"tiff", Encoded(sent, "tiff"), sent, 0},
    };
    auto decodeEach = [&](const char* round) {
        SCOPED_TRACE(round);
        for (const stFormat& format : formats) {
            SCOPED_TRACE(format.format);
            // Once at its own size and once scaled: both conversions of the decoder.
            for (QSize asked : {QSize(), QSize(640, 360)}) {
                stDecoded got = DecodePicture(AskFor(format.bytes, format.format, asked));
                ASSERT_EQ(got.frames.size(), 1u) << got.why.toStdString();
                ASSERT_EQ(got.frames[0].size(), asked.isValid() ? asked : size);
                // The middle of each block (scaling blends their edges).
                for (int y = 16; y < size.height(); y += 64)
                    for (int x = 16; x < size.width(); x += 64) {
                        QPoint at = asked.isValid() ? QPoint(x / 2, y / 2) : QPoint(x, y);
                        QColor want = format.sent.pixelColor(x, y), have = got.frames[0].pixelColor(at);
                        ASSERT_NEAR(have.red(), want.red(), format.tolerance) << x << "," << y;
                        ASSERT_NEAR(have.green(), want.green(), format.tolerance) << x << "," << y;
                        ASSERT_NEAR(have.blue(), want.blue(), format.tolerance) << x << "," << y;
                    }
            }
        }
    };
    UseDecoderProgramForTests(std::string());   // no child kept from an earlier case
    decodeEach("fresh");
    const std::vector<std::string> kept = ChildPids();
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_GT(ThreadsOf(kept[0]), 1) << "the decodes ran on Qt's pool";
    // A real idle: until the pool's threads have ended (30 s after their last work),
    // bounded far beyond for a busy machine.
    auto idleSince = std::chrono::steady_clock::now();
    while (ThreadsOf(kept[0]) > 1 && std::chrono::steady_clock::now() - idleSince < std::chrono::minutes(3))
        usleep(200 * 1000);
    ASSERT_EQ(ThreadsOf(kept[0]), 1) << "the pool's threads ended";
    decodeEach("after an idle");
    EXPECT_EQ(ChildPids(), kept) << "the same child decoded them all";
}

TEST(PictureDecoder, EachPictureHasItsWholeCpuAllowanceWhateverItsChildSpentBefore)
{
    const QByteArray png = Encoded(Pattern(16, 16), "png");
    auto ask = [&](int cpuSeconds, int spendMs) {
        stDecodeAsk one = AskFor(png, "png");
        one.cpuSeconds = cpuSeconds;
        one.testCpuMs = spendMs;
        one.wallMs = 600000;   // CPU time is what is measured; a busy machine only slows it
        return one;
    };
    struct stRow {
        int earlierMs;
        const char* because;
    } rows[] = {
        {0, "a new child: its start only"},
        {300, "a fraction of a second before"},
        {1000, "about a second before"},
        {4500, "several seconds before, in user and system time, neither a whole number"},
    };
    for (const stRow& row : rows) {
        SCOPED_TRACE(row.because);
        UseDecoderProgramForTests(std::string());   // a new child for each row
        ASSERT_EQ(DecodePicture(ask(30, row.earlierMs)).frames.size(), 1u);
        const std::vector<std::string> kept = ChildPids();
        ASSERT_EQ(kept.size(), 1u);
        // Four fifths of its allowance of one second, then decoded: in the same child.
        stDecoded got = DecodePicture(ask(1, 800));
        ASSERT_EQ(got.frames.size(), 1u) << got.why.toStdString();
        EXPECT_EQ(got.frames[0], Pattern(16, 16).convertToFormat(QImage::Format_RGBA8888_Premultiplied));
        EXPECT_EQ(ChildPids(), kept) << "not tried again in a new child";
    }
    // Past it (its second, rounded up to the limit's whole seconds at most): refused,
    // naming what it had, in the kept child and again in a new one.
    stDecoded refused = DecodePicture(ask(1, 2500));
    EXPECT_TRUE(refused.frames.empty());
    EXPECT_EQ(refused.why.toStdString(), "CPU limit of 1 s passed");
    EXPECT_TRUE(refused.bLimitPassed);
    EXPECT_FALSE(refused.bTransient);
}

std::atomic<int> g_signalled{0};

TEST(PictureDecoder, AChildTakenOverReachesNothingOutsideItself)
{
    // Another process of this user, and this one counting the signals it is sent.
    pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0)
        for (;;) pause();
    struct stEnded {
        pid_t pid;
        ~stEnded()
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } endOther{other};
    struct sigaction counting = {}, before = {};
    counting.sa_handler = [](int) { ++g_signalled; };
    sigaction(SIGUSR1, &counting, &before);
    rlimit queue = {};
    getrlimit(RLIMIT_MSGQUEUE, &queue);

    // Each call on the main thread and on a thread of Qt's pool (a new child's: those
    // started while its decoders loaded, before its filter), its errno there, 0 when done.
    UseDecoderProgramForTests(std::string());
    std::map<std::string, int> results[2];
    std::string answers;
    for (int onPool = 0; onPool < 2; ++onPool)
        for (int call = 0; call < 100; ++call) {
            stDecodeAsk ask = AskFor(Encoded(Pattern(4, 4), "png"), "png");
            ask.testReachPid = other;
            ask.testReachCall = call;
            ask.bTestReachOnPool = onPool;
            QString why = DecodePicture(ask).why;
            if (why.isEmpty() || why.startsWith("the decoder gives no frame")) break;
            answers += (onPool ? " pool:" : " main:") + why.toStdString();
            results[onPool][why.section('=', 0, 0).toStdString()] = why.section('=', 1).toInt();
        }
    struct stRow {
        const char* call;
        int errnoWanted;
        const char* because;
    } rows[] = {
        {"kill-parent", EPERM, "a signal to the program that started it"},
        {"kill-parent-probe", EPERM, "not even whether it lives"},
        {"kill-other", EPERM, "a signal to any other process of the user"},
        {"tgkill-parent", EPERM, "the same by thread: the calls its own abort needs reach only itself"},
        {"tgkill-other", EPERM, "killing another process by thread"},
        {"tkill-other", EPERM, "the old form of it"},
        {"ptrace-other", EPERM, "tracing another process of the user (its memory, its calls)"},
        {"prlimit-read-parent", EPERM, "another's limits are not even read"},
        {"prlimit-set-parent", EPERM, "another's limits are not set (its parent's files, its queues)"},
        {"setrlimit-cpu", EPERM, "its own CPU limit is not raised to unlimited"},
        {"prlimit-raise-cpu", EPERM, "nor through prlimit"},
        {"prlimit-raise-as", EPERM, "its address space is not raised to the hard limit"},
        {"prlimit-set-self", EPERM, "no limit of its own is set at all: the client sets them"},
        {"pdeathsig-off", EPERM, "it cannot outlive its program"},
        {"dumpable", EPERM, "nor change what it is: its dumpable flag"},
        {"subreaper", EPERM, "a subreaper"},
        {"rename", EPERM, "its name (Qt names its pool's threads and goes on when refused)"},
        {"ignore-sigxcpu", EPERM, "a picture's CPU limit ends it"},
        {"ignore-sigxcpu-wide", EPERM, "nor with a high bit set: the kernel reads the signal as an int"},
        {"hole-by-advice", EPERM, "no hole made in its frames memfd by madvise's MADV_REMOVE"},
        {"hole-by-fallocate", EPERM, "nor by fallocate: its frames' pages are made, never given back by it"},
        {"open-system-file", EPERM, "no file is opened: a world-readable one would be read and sent"},
        {"stat-system-file", EPERM, "no path is looked at, not even its size and time"},
        {"socket-inet", EPERM, "no network"},
        {"socket-unix", EPERM, "no local socket"},
        {"fork", EPERM, "no process of its own"},
        {"affinity-parent", EPERM, "another process's cores are not read"},
        {"sysinfo", EPERM, "nor the machine's memory and load"},
        {"exec-mapping", EPERM, "no code made after the decoders loaded"},
        {"exec-protect", EPERM, "nor data turned into code"},
        {"thread-own-descriptors", EPERM,
         "no thread with a descriptor table of its own: the client reads the first thread's, and a thread's own "
         "would hold pipes and inputs it never sees"},
        {"tgkill-self", 0, "its own threads are signalled (abort, raise)"},
        {"prlimit-read-self", 0, "its own limits are read"},
        {"affinity-self", 0, "its own cores are read (the pool's size)"},
        {"fstat-descriptor", 0, "a descriptor it has is looked at"},
        {"advice-dontneed", 0, "its own private pages are given back (the allocator's advice)"},
        {"ignore-sigpipe", 0, "another signal's action is set: only SIGXCPU's is refused"},
    };
    printf("%-20s %5s %5s\n", "call", "main", "pool");
    for (const stRow& row : rows)
        printf("%-20s %5d %5d\n", row.call, results[0].count(row.call) ? results[0][row.call] : -1,
               results[1].count(row.call) ? results[1][row.call] : -1);
    for (int onPool = 0; onPool < 2; ++onPool) {
        SCOPED_TRACE(onPool ? "on a pool thread" : "on the main thread");
        EXPECT_EQ(results[onPool].size(), std::size(rows)) << answers;
        for (const stRow& row : rows) {
            SCOPED_TRACE(row.because);
            ASSERT_TRUE(results[onPool].count(row.call)) << row.call << " in" << answers;
            EXPECT_EQ(results[onPool][row.call], row.errnoWanted) << row.call;
        }
    }
    // And nothing outside it changed: no signal here, the other process lives, this
    // one's limits are as they were, the child's own are those the client set.
    EXPECT_EQ(g_signalled, 0);
    EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0);
    rlimit queueAfter = {};
    getrlimit(RLIMIT_MSGQUEUE, &queueAfter);
    EXPECT_EQ(queueAfter.rlim_cur, queue.rlim_cur);
    EXPECT_EQ(queueAfter.rlim_max, queue.rlim_max);
    std::vector<std::string> kept = ChildPids();
    kept.erase(std::remove(kept.begin(), kept.end(), std::to_string(other)), kept.end());
    ASSERT_EQ(kept.size(), 1u);
    rlimit cpu = {}, memory = {};
    ASSERT_EQ(prlimit(std::stoi(kept[0]), RLIMIT_CPU, nullptr, &cpu), 0);
    ASSERT_EQ(prlimit(std::stoi(kept[0]), RLIMIT_AS, nullptr, &memory), 0);
    EXPECT_LT(cpu.rlim_cur, cpu.rlim_max);
    EXPECT_NE(cpu.rlim_max, RLIM_INFINITY) << "a child that ignores SIGXCPU is still killed";
    EXPECT_LT(memory.rlim_cur, (rlim_t)kDecoderMostAddressSpace);
    sigaction(SIGUSR1, &before, nullptr);

    // Threads without end: the client ends the child, long before the wall clock.
    stDecodeAsk threads = AskFor(Encoded(Pattern(4, 4), "png"), "png");
    threads.bTestManyThreads = true;
    threads.wallMs = 20000;
    stDecoded ended = DecodePicture(threads);
    EXPECT_TRUE(ended.frames.empty());
    EXPECT_EQ(ended.why.toStdString(), "decoder passed its bound of " + std::to_string(kDecoderMostThreads) + " threads");
    EXPECT_TRUE(ended.bLimitPassed);
    EXPECT_EQ(DecoderChildrenAlive(), 0);
}

// A line "name value" of a /proc status file, its value ("" when there is none).
std::string StatusField(const std::string& path, const std::string& name)
{
    std::ifstream status(path);
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name, 0) == 0) return QString::fromStdString(line.substr(name.size())).trimmed().toStdString();
    return std::string();
}

TEST(PictureDecoder, EveryThreadOfANewChildRunsUnderItsFilterOnceItIsReady)
{
    // The decoder started as the client starts it (its socket as descriptor 3, this
    // process named its parent), looked at the moment it says it is ready: its main
    // thread and the pool threads its decoders started while they loaded.
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], kDecoderSocketFd);
    std::string program = DecoderProgramPath(), parent = std::to_string(getpid());
    char serve[] = "--serve";
    char* argv[] = {program.data(), serve, parent.data(), nullptr};
    char* environment[] = {nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environment), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    pollfd ready = {ends[0], POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 120000), 1);
    stWireReply reply;
    ASSERT_EQ(recv(ends[0], &reply, sizeof reply, 0), (ssize_t)sizeof reply);
    EXPECT_EQ(reply.status, kReplyReady);
    std::map<std::string, std::string> filtered;   // task: its Seccomp field
    std::string tasks = "/proc/" + std::to_string(child) + "/task";
    if (DIR* dir = opendir(tasks.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                filtered[entry->d_name] = StatusField(tasks + "/" + entry->d_name + "/status", "Seccomp:");
        closedir(dir);
    }
    close(ends[0]);   // the end of its socket ends it
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_GT(filtered.size(), 1u) << "its pool's threads are there";
    for (const auto& [task, mode] : filtered) EXPECT_EQ(mode, "2") << "task " << task << " of " << filtered.size();
}

// Bytes of shared memory a process holds resident (its mappings of memfds).
long long SharedResidentBytes(const std::string& pid)
{
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("RssShmem:", 0) == 0) return std::stoll(line.substr(9)) * 1024;
    return -1;
}

TEST(PictureDecoder, AFailedPictureGivesItsFramePagesBack)
{
    // A 4096 x 4096 JPEG decoded whole into the child's output (64 MB), then refused
    // at its end: a table of zero length after the scan is a fatal error.
    QImage grey(4096, 4096, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    QByteArray bytes = Encoded(grey, "jpeg", 50);
    ASSERT_TRUE(bytes.endsWith("\xFF\xD9"));
    bytes.chop(2);
    bytes.append("\xFF\xC4\x00\x00\xFF\xD9", 6);
    ASSERT_EQ(DecodePicture(AskFor(Encoded(Pattern(4, 4), "png"), "png")).frames.size(), 1u);   // a child is kept
    std::vector<std::string> kept = ChildPids();
    ASSERT_EQ(kept.size(), 1u);
    stDecodeAsk ask = AskFor(bytes, "jpeg");
    ask.mostBytes = DecoderBytesFor(QSize(4096, 4096), 1);
    stDecoded got = DecodePicture(ask);
    EXPECT_TRUE(got.frames.empty());
    EXPECT_FALSE(got.bTransient) << "bad data is the file's verdict: " << got.why.toStdString();
    // The kept child's refusal was tried again in a fresh child, whose refusal is the
    // verdict: that child is kept.
    const std::vector<std::string> verdict = ChildPids();
    ASSERT_EQ(verdict.size(), 1u);
    EXPECT_NE(verdict, kept) << "a kept child's refusal is the file's verdict";
    long long held = SharedResidentBytes(verdict[0]);
    printf("the kept child holds %lld KB of shared memory after the refusal\n", held >> 10);
    EXPECT_GE(held, 0);
    EXPECT_LT(held, 4LL << 20) << "the refused picture's frame pages stay made in the idle child";
}

TEST(PictureDecoder, CallersBeyondTheBoundWaitTheirTurnAndAllDecode)
{
    // More callers at once than children may live: none is refused for the queue,
    // each gets its own picture back, and the children alive never pass the bound.
    // The count sampled is taken before a child starts and given back after it is
    // reaped, so it is never below the processes alive.
    const int most = DecoderChildrenMost();
    ASSERT_GE(most, 2);
    const int callers = std::max(16, most + 4);
    std::vector<QImage> sent;
    std::vector<QByteArray> files;
    for (int i = 0; i < callers; ++i) {
        QImage picture = Pattern(640, 480);
        picture.setPixel(i, 0, qRgba(255, 255, 255, 255));   // each caller's own
        sent.push_back(picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied));
        files.push_back(Encoded(picture, "png"));
    }
    std::atomic<bool> go{false};
    std::atomic<int> done{0};
    std::vector<stDecoded> got(callers);
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i)
        threads.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            stDecodeAsk ask = AskFor(files[i], "png", QSize(), 1);
            ask.mostBytes = DecoderBytesFor(QSize(640, 480), 1);
            got[i] = DecodePicture(ask);
            ++done;
        });
    int mostSeen = 0;
    go = true;
    while (done < callers) {
        mostSeen = std::max(mostSeen, DecoderChildrenAlive());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (std::thread& thread : threads) thread.join();
    printf("%d callers at once: at most %d children alive (bound %d)\n", callers, mostSeen, most);
    EXPECT_LE(mostSeen, most);
    for (int i = 0; i < callers; ++i) {
        ASSERT_EQ(got[i].frames.size(), 1u) << i << ": " << got[i].why.toStdString();
        EXPECT_TRUE(got[i].frames[0] == sent[i]) << i;
    }
    EXPECT_EQ(ChildProcesses(), DecoderChildrenAlive());
}

// A process's state letter and the CPU ticks it used (user and system), from its stat.
bool ProcessState(const std::string& pid, char* state, long long* ticks)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return false;
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long long user = 0, system = 0;
    for (int i = 3; fields >> field && i <= 15; ++i) {   // the fields' numbers as proc(5) gives them
        if (i == 3) *state = field[0];
        if (i == 14) user = std::stoll(field);
        if (i == 15) system = std::stoll(field);
    }
    *ticks = user + system;
    return true;
}

bool WaitUntilTrue(const std::function<bool()>& condition)
{
    auto start = std::chrono::steady_clock::now();
    while (!condition() && std::chrono::steady_clock::now() - start < std::chrono::minutes(2))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

TEST(PictureDecoder, AChildEndsWithItsProgramNotWithTheThreadThatStartedIt)
{
    // A child started for a thread that has ended is kept and decodes the next picture.
    QByteArray png = Encoded(Pattern(8, 8), "png");
    UseDecoderProgramForTests(std::string());   // no idle child: the thread starts one
    std::thread([&] { EXPECT_EQ(DecodePicture(AskFor(png, "png")).frames.size(), 1u); }).join();
    std::vector<std::string> kept = ChildPids();
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(DecodePicture(AskFor(png, "png")).frames.size(), 1u);
    EXPECT_EQ(ChildPids(), kept) << "the child ended with the thread that started it";

    // A program killed while its child decodes a picture of minutes: the child ends.
    const char* bin = getenv("KAVRO_TEST_BIN");
    ASSERT_TRUE(bin && *bin);
    std::string scans = TempPath("caller-scans.jpg");
    ASSERT_TRUE(hostile_pictures::WriteJpegOfScans(scans, 2048, 30000));
    std::string program = std::string(bin) + "/common_decoder_caller";
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    char* argv[] = {program.data(), scans.data(), nullptr};
    pid_t caller = -1;
    ASSERT_EQ(posix_spawn(&caller, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    char said[16] = {};
    pollfd ready = {output[0], POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 120000), 1);
    EXPECT_GT(read(output[0], said, sizeof said - 1), 0);
    close(output[0]);
    EXPECT_STREQ(said, "ready\n");
    std::vector<std::string> children = ChildPids(caller);
    EXPECT_EQ(children.size(), 1u);
    std::string child = children.empty() ? std::string() : children[0];
    // Once the kept child burns CPU on the slow picture, its program is killed.
    char state = 0;
    long long idleTicks = 0, ticks = 0;
    EXPECT_TRUE(ProcessState(child, &state, &idleTicks));
    EXPECT_TRUE(WaitUntilTrue([&] { return ProcessState(child, &state, &ticks) && ticks > idleTicks + 20; }))
        << "the child decodes the slow picture";
    kill(caller, SIGKILL);
    int status = 0;
    EXPECT_EQ(waitpid(caller, &status, 0), caller);
    unlink(scans.c_str());
    bool ended = WaitUntilTrue([&] { return !ProcessState(child, &state, &ticks) || state == 'Z'; });
    EXPECT_TRUE(ended) << "the child decodes on after its program was killed";
    if (!ended && !child.empty()) kill(std::stoi(child), SIGKILL);
}

// What a program started with args says on its output until it ends, and how it ended.
std::string OutputOf(std::vector<std::string> args, int* status)
{
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) return std::string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    std::string said;
    char piece[4096];
    for (ssize_t got; !failed && (got = read(output[0], piece, sizeof piece)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        said.append(piece, (size_t)got);
    }
    close(output[0]);
    *status = -1;
    if (!failed) waitpid(pid, status, 0);
    return said;
}

TEST(PictureDecoder, AThreadTheSystemRefusesFailsAtMostThePictureNeverTheProgram)
{
    // The caller decodes with the lying child while the system refuses it threads
    // (a lower limit of the user's threads; it is made "nobody" when run as root, whose
    // threads are never refused): the thread that starts children, then the one that
    // gives a kept child's 64 MB of frame pages back. Each line: frames, the frame's
    // colour right, transient, why.
    const char* bin = getenv("KAVRO_TEST_BIN");
    ASSERT_TRUE(bin && *bin);
    int status = 0;
    const std::string said = OutputOf({std::string(bin) + "/common_decoder_caller", "--threads-refused",
                                       std::string(bin) + "/common_lying_decoder"},
                                      &status);
    printf("%s", said.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the caller ended " << (WIFSIGNALED(status) ? "by signal " + std::to_string(WTERMSIG(status)) : "with a code");
    EXPECT_EQ(said,
              "first 0 0 1 no thread to start a decoder on\n"   // failed, tried again later; not "decoder missing"
              "kept 1 1 0 \n"
              "pages 1 1 0 \n"       // the frames were read and checked before: they stand
              "alive 0 memfd 0\n"    // the child whose pages could not go back is ended with them
              "after 1 1 0 \n");
}

// The decoder program swapped for the lying one (LyingDecoder.cpp) for a test's length.
class PictureDecoderWithALyingChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* bin = getenv("KAVRO_TEST_BIN");
        ASSERT_TRUE(bin && *bin);
        UseDecoderProgramForTests(std::string(bin) + "/common_lying_decoder");
    }
    void TearDown() override { UseDecoderProgramForTests(std::string()); }
};

long long StatusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(strlen(field))) * 1024;
    return -1;
}

// How far this process's resident memory rose above where it was while work ran.
long long PeakGrowth(const std::function<void()>& work)
{
    std::ofstream("/proc/self/clear_refs") << "5";   // the peak starts again from now
    long long before = StatusBytes("VmRSS:");
    work();
    return StatusBytes("VmHWM:") - before;
}

bool AChildIsNamed(const std::string& name)
{
    for (const std::string& pid : ChildPids()) {
        std::ifstream comm("/proc/" + pid + "/comm");
        std::string got;
        if (std::getline(comm, got) && got == name) return true;
    }
    return false;
}

void ExpectLyingColours(const stDecoded& got, QSize size)
{
    for (size_t i = 0; i < got.frames.size(); ++i) {
        EXPECT_EQ(got.frames[i].size(), size);
        std::array<uint8_t, 4> colour = LyingFrameColour((int)i);
        EXPECT_EQ(got.frames[i].pixelColor(size.width() - 1, size.height() - 1),
                  QColor(colour[0], colour[1], colour[2], colour[3]))
            << i;
    }
}

TEST_F(PictureDecoderWithALyingChild, EveryAnswerIsHeldToTheAskAndALiarIsEnded)
{
    constexpr int kLeisureMs = 30000;   // rows that should not time out
    struct stRow {
        const char* lie;
        QSize size;
        int frames;
        long long mostBytes;
        int wallMs;
        const char* why;   // empty: decoded
        bool bTransient;
        const char* because;
    } rows[] = {
        {"overlap", QSize(1024, 1024), 64, 4LL << 20, kLeisureMs, "decoder answered frames it does not have", false,
         "64 frames of the whole 4 MB output are 256 MB held for an ask of 4 MB"},
        {"stagger", QSize(1024, 1024), 64, 8LL << 20, kLeisureMs, "decoder answered frames it does not have", false,
         "frames a page apart each fit in the output, but overlap: 256 MB for 8 MB"},
        {"far-offset", QSize(), 1, 16LL << 20, kLeisureMs, "decoder answered frames it does not have", false,
         "an offset near the largest value plus a 1 GB frame wraps past a sum's check"},
        {"extra-frame", QSize(16, 8), 3, 1LL << 20, kLeisureMs, "decoder answered frames it does not have", false,
         "more frames than asked"},
        {"other-size", QSize(16, 8), 1, 1LL << 20, kLeisureMs, "decoder answered frames it does not have", false,
         "a frame of another size than asked: callers draw at the size they asked"},
        {"long-delay", QSize(16, 8), 2, 1LL << 20, kLeisureMs, "", false,
         "delays past any format's are shortened, a negative one is none: the frames still show"},
        {"unread", QSize(16, 8), 1, 1LL << 20, kLeisureMs, "decoder answered an ask it did not take", false,
         "a child kept while asks pile up unread on its socket blocks a later send for good"},
        {"late", QSize(16, 8), 1, 1LL << 20, 500, "wall-clock limit of 500 ms passed", true,
         "an answer that never comes ends at the wall clock, tried once more"},
        {"stop-self", QSize(16, 8), 1, 1LL << 20, 500, "wall-clock limit of 500 ms passed", true,
         "a child stopped in the middle of the exchange is killed all the same"},
        {"crash", QSize(16, 8), 1, 1LL << 20, kLeisureMs, "crashed (signal 11)", true, "a crash is not the file's verdict"},
        {"long-reply", QSize(16, 8), 1000, 4LL << 20, kLeisureMs, "decoder answered more than a reply holds", false,
         "a reply past the receive buffer is cut where its frame count still matches: what was cut is not judged"},
        {"close-socket", QSize(16, 8), 1, 1LL << 20, kLeisureMs, "decoder closed its socket", true,
         "a child alive with its socket closed is said so, not a crash by the client's own kill"},
        {"empty-message", QSize(16, 8), 1, 1LL << 20, kLeisureMs, "decoder answered out of turn", false,
         "an empty message is a wrong answer, not a closed socket"},
    };
    for (const stRow& row : rows) {
        SCOPED_TRACE(row.lie);
        SCOPED_TRACE(row.because);
        stDecodeAsk ask;
        ask.bytes = QByteArray("not read");
        ask.format = row.lie;
        ask.size = row.size;
        ask.mostFrames = row.frames;
        ask.mostBytes = row.mostBytes;
        ask.wallMs = row.wallMs;
        stDecoded got;
        auto start = std::chrono::steady_clock::now();
        long long grown = PeakGrowth([&] { got = DecodePicture(ask); });
        long long tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // Within the memory asked (and some for a busy allocator), within twice the wall
        // bound (a try and its retry) and a busy machine's slack.
        EXPECT_LE(grown, row.mostBytes + (32LL << 20));
        EXPECT_LE(tookMs, 2LL * row.wallMs + 20000);
        EXPECT_EQ(got.bTransient, row.bTransient) << got.why.toStdString();
        if (*row.why) {
            EXPECT_TRUE(got.frames.empty());
            EXPECT_TRUE(got.why.startsWith(row.why)) << got.why.toStdString();
            EXPECT_EQ(DecoderChildrenAlive(), 0) << "the child that answered so is ended";
        } else {
            ASSERT_EQ(got.frames.size(), (size_t)row.frames) << got.why.toStdString();
            ExpectLyingColours(got, row.size);
            EXPECT_EQ(got.delaysMs, (std::vector<int>{655350, 0}));
        }
        EXPECT_EQ(ChildProcesses(), DecoderChildrenAlive());
    }
}

// The pages of the shared-memory files a process holds open (its frames memfd).
long long MemfdBytes(const std::string& pid)
{
    long long bytes = 0;
    const std::string folder = "/proc/" + pid + "/fd";
    DIR* fds = opendir(folder.c_str());
    for (dirent* fd = fds ? readdir(fds) : nullptr; fd; fd = readdir(fds)) {
        char target[256] = {};
        const std::string path = folder + "/" + fd->d_name;
        struct stat about {};
        if (readlink(path.c_str(), target, sizeof target - 1) > 0 && strncmp(target, "/memfd:", 7) == 0 &&
            stat(path.c_str(), &about) == 0)
            bytes += (long long)about.st_blocks * 512;
    }
    if (fds) closedir(fds);
    return bytes;
}

bool Alive(const std::string& pid)
{
    char state = 0;
    long long ticks = 0;
    return ProcessState(pid, &state, &ticks) && state != 'Z';
}

// The system's shared memory (memfds and their pages), in bytes.
long long SystemSharedBytes()
{
    std::ifstream info("/proc/meminfo");
    for (std::string line; std::getline(info, line);)
        if (line.rfind("Shmem:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

TEST_F(PictureDecoderWithALyingChild, AKeptChildThatDidAnythingBetweenPicturesIsNotReused)
{
    // Each lie answers its picture honestly, then, idle, does what its row says: the
    // next picture finds it done and goes to a new child; the busy one is ended.
    // A fresh lying child has one thread, no CPU second and a few MB: enough is what
    // its doings reach (the client's look at its idle children each second may end it
    // before it gets there).
    struct stRow {
        const char* lie;
        const char* measure;
        long long enough;
        const char* because;
    } rows[] = {
        {"idle-threads", "threads", 1 + 1 + 8, "threads started while idle (waiting, well within the bound of threads)"},
        {"idle-crowd", "threads", 1 + 2 * kDecoderPoolThreads,
         "more threads than an honest child has, there before the client first looked at it idle"},
        {"idle-cpu", "cpu", 500, "CPU time spent while idle, its SIGXCPU ignored"},
        {"idle-memory", "memory", 64, "64 MB taken and touched while idle"},
        {"idle-fill", "output", 200, "its frames memfd filled while idle: pages in none of its own figures"},
        {"idle-pipes", "descriptors", 4 + 8, "pipes made and filled while idle: bytes the kernel holds for it"},
    };
    printf("%-14s %-8s %-12s %-12s %s\n", "lie", "measure", "at answer", "most seen", "next picture in");
    printf("%-14s %-8s %-12s %-12s\n", "", "", "", "(ms, MB)");
    for (const stRow& row : rows) {
        SCOPED_TRACE(row.because);
        UseDecoderProgramForTests(std::string(getenv("KAVRO_TEST_BIN")) + "/common_lying_decoder");
        stDecodeAsk ask = LyingAsk(row.lie);
        ask.mostBytes = 256LL << 20;   // room for its idle doings: the kept child's checks, not its limit, are tried
        ASSERT_EQ(DecodePicture(ask).frames.size(), 1u);
        const std::vector<std::string> kept = ChildPids();
        ASSERT_EQ(kept.size(), 1u);
        const std::string status = "/proc/" + kept[0] + "/status";
        auto measured = [&]() -> long long {
            char state = 0;
            long long ticks = 0;
            if (strcmp(row.measure, "threads") == 0) return ThreadsOf(kept[0]);
            if (strcmp(row.measure, "cpu") == 0) return ProcessState(kept[0], &state, &ticks) ? ticks * 10 : -1;   // ms
            if (strcmp(row.measure, "output") == 0) return MemfdBytes(kept[0]) >> 20;   // MB
            if (strcmp(row.measure, "descriptors") == 0) return OpenDescriptors(kept[0]) - 2;   // less "." and ".."
            std::string resident = StatusField(status, "VmRSS:");
            return resident.empty() ? -1 : std::stoll(resident) >> 10;   // MB
        };
        const long long atAnswer = measured();   // it may have begun already
        const long long enough = row.enough;
        long long seen = atAnswer;
        ASSERT_TRUE(WaitUntilTrue([&] {
            seen = std::max(seen, measured());
            return seen >= enough || !Alive(kept[0]);
        }));
        const long long before = seen;
        stDecoded got = DecodePicture(LyingAsk("honest"));
        ASSERT_EQ(got.frames.size(), 1u) << got.why.toStdString();
        ExpectLyingColours(got, QSize(16, 8));
        const bool reused = ChildPids() == kept;
        printf("%-14s %-8s %-12lld %-12lld %s\n", row.lie, row.measure, atAnswer, before,
               reused ? "the same child" : "a new child");
        EXPECT_FALSE(reused) << "the child that did something while idle decoded the next picture";
        EXPECT_FALSE(Alive(kept[0])) << "the busy idle child is ended";
    }

    // And when no picture comes: the busy idle child is ended all the same.
    const struct {
        const char* lie;
        const char* because;
    } unasked[] = {
        {"idle-cpu", "CPU time spent while no picture comes"},
        {"idle-send", "filled pipes sent out of turn while idle: in flight on its socket, in no figure of the child"},
    };
    for (const auto& row : unasked) {
        SCOPED_TRACE(row.because);
        UseDecoderProgramForTests(std::string(getenv("KAVRO_TEST_BIN")) + "/common_lying_decoder");
        stDecodeAsk busy = LyingAsk(row.lie);
        busy.mostBytes = 256LL << 20;
        ASSERT_EQ(DecodePicture(busy).frames.size(), 1u);
        const std::vector<std::string> kept = ChildPids();
        ASSERT_EQ(kept.size(), 1u);
        std::string name;
        const bool ended = WaitUntilTrue([&] {
            std::ifstream comm("/proc/" + kept[0] + "/comm");
            std::string now;
            if (std::getline(comm, now)) name = now;
            return !Alive(kept[0]);
        });
        printf("%-14s last named %s; %s\n", row.lie, name.c_str(), ended ? "ended while idle" : "still kept");
        EXPECT_TRUE(ended) << "an idle child is kept that holds what an honest one does not";
        EXPECT_TRUE(WaitUntilTrue([&] { return DecoderChildrenAlive() == 0; }));
    }

    // In a picture: SIGXCPU ignored does not outlast the picture's CPU allowance.
    UseDecoderProgramForTests(std::string(getenv("KAVRO_TEST_BIN")) + "/common_lying_decoder");
    stDecodeAsk spin = LyingAsk("cpu-ignored");
    spin.cpuSeconds = 1;
    spin.wallMs = 20000;
    stDecoded got = DecodePicture(spin);
    EXPECT_TRUE(got.frames.empty());
    EXPECT_EQ(got.why.toStdString(), "CPU limit of 1 s passed");
    EXPECT_TRUE(got.bLimitPassed);
    EXPECT_FALSE(got.bTransient) << "a limit passed in a new child is the file's verdict";
    EXPECT_EQ(ChildProcesses(), 0);
}

// What a process holds that a kept decoder child must not hold between pictures: its
// descriptors other than 0 to 3 (/dev/null and its socket) and one frames memfd, its
// mappings of a picture's input, and the pages of its frames memfd.
struct stHeld {
    int strangers = 0;            // descriptors an honest child has none of (pipes, inputs)
    int inputsMapped = 0;         // mappings of a picture's input memfd
    long long outputBytes = 0;    // pages of its frames memfd
    std::string what;             // the strangers' targets
};

stHeld HeldBy(const std::string& pid)
{
    stHeld held;
    int frames = 0;
    const std::string folder = "/proc/" + pid + "/fd";
    DIR* fds = opendir(folder.c_str());
    for (dirent* fd = fds ? readdir(fds) : nullptr; fd; fd = readdir(fds)) {
        if (fd->d_name[0] == '.') continue;
        char target[256] = {};
        const std::string path = folder + "/" + fd->d_name;
        if (readlink(path.c_str(), target, sizeof target - 1) <= 0) continue;
        const int number = atoi(fd->d_name);
        struct stat about {};
        if (strncmp(target, "/memfd:kavro-frames", 19) == 0 && ++frames == 1 && stat(path.c_str(), &about) == 0) {
            held.outputBytes += (long long)about.st_blocks * 512;
            continue;
        }
        if ((number <= 2 && strcmp(target, "/dev/null") == 0) || (number == 3 && strncmp(target, "socket:", 7) == 0))
            continue;
        ++held.strangers;
        held.what += std::string(" ") + fd->d_name + "=" + target;
    }
    if (fds) closedir(fds);
    std::ifstream maps("/proc/" + pid + "/maps");
    for (std::string line; std::getline(maps, line);) held.inputsMapped += line.find("kavro-picture") != std::string::npos;
    return held;
}

TEST_F(PictureDecoderWithALyingChild, AKeptChildHoldsBetweenPicturesWhatAnHonestOneHolds)
{
    // Each lie decodes every picture right and keeps something an honest child never
    // keeps (or refuses once kept). After every answer, whatever the lie kept: no child
    // alive holds more than an honest one (descriptors as when it said ready and its
    // frames memfd, no picture's input, pages of its frames memfd within the warm 32
    // MB), and every picture is decoded, by a fresh child when the kept one refused.
    constexpr long long kWarmBytes = 32LL << 20;
    struct stRow {
        const char* lie;
        const char* because;
    } rows[] = {
        {"keep-input", "each picture's 8 MB input memfd kept open: 17 fill its descriptor limit"},
        {"map-input", "each picture's input kept mapped, its descriptor closed"},
        {"dup-input", "each picture's input kept under a number it held when ready (its standard input)"},
        {"fill-pipes", "pipes made and filled with 64 KB each: kernel memory in no figure of the child"},
        {"fill-output", "its 256 MB frames memfd made whole, a small frame named"},
        {"refuse-kept", "a kept child that refuses a good picture: the refusal is not the file's verdict"},
    };
    const int descriptors = OpenDescriptors();
    printf("%-12s %-8s %-8s %-9s %-8s %-10s %-12s %-9s %s\n", "lie", "picture", "child", "strangers", "mapped",
           "frames MB", "system +MB", "this fds", "answer");
    for (const stRow& row : rows) {
        SCOPED_TRACE(row.lie);
        SCOPED_TRACE(row.because);
        UseDecoderProgramForTests(std::string(getenv("KAVRO_TEST_BIN")) + "/common_lying_decoder");
        const long long shared = SystemSharedBytes();
        for (int picture = 0; picture < 4; ++picture) {
            stDecodeAsk ask = LyingAsk(row.lie);
            ask.bytes = QByteArray(8 << 20, 'b');
            ask.mostBytes = 256LL << 20;
            stDecoded got = DecodePicture(ask);
            std::vector<std::string> alive = ChildPids();
            stHeld held;
            for (const std::string& pid : alive) {
                stHeld one = HeldBy(pid);
                held.strangers += one.strangers;
                held.inputsMapped += one.inputsMapped;
                held.outputBytes = std::max(held.outputBytes, one.outputBytes);
                held.what += one.what;
            }
            // This process keeps each kept child's frames memfd: its pages are the child's.
            held.outputBytes = std::max(held.outputBytes, MemfdBytes(std::to_string(getpid())));
            printf("%-12s %-8d %-8s %-9d %-8d %-10lld %-12lld %-9d %s\n", row.lie, picture + 1,
                   alive.empty() ? "-" : alive[0].c_str(), held.strangers, held.inputsMapped, held.outputBytes >> 20,
                   (SystemSharedBytes() - shared) >> 20, OpenDescriptors() - descriptors,
                   got.frames.empty() ? got.why.toUtf8().constData() : "decoded");
            ASSERT_EQ(got.frames.size(), 1u) << picture << ": " << got.why.toStdString();
            ExpectLyingColours(got, ask.size);
            EXPECT_EQ(held.strangers, 0) << picture << ":" << held.what;
            EXPECT_EQ(held.inputsMapped, 0) << picture;
            EXPECT_LE(held.outputBytes, kWarmBytes) << picture;
            EXPECT_LE(alive.size(), 1u);
            EXPECT_EQ(OpenDescriptors(), descriptors + 2 * (int)alive.size())
                << "this process holds a kept child's socket and frames memfd, nothing more";
        }
    }
    UseDecoderProgramForTests(std::string());
    EXPECT_EQ(ChildProcesses(), 0);
}

TEST_F(PictureDecoderWithALyingChild, AKeptChildThatKeepsAReplacedFramesMemfdIsNotKept)
{
    // A picture that needs more room than the kept child's frames memfd has gets a new
    // one; a child that keeps the one replaced mapped holds its pages, in none of its
    // figures. The picture is decoded either way; that child is not kept after it.
    struct stRow {
        const char* lie;
        bool bKept;
    } rows[] = {{"honest", true}, {"map-outputs", false}};
    for (const stRow& row : rows) {
        SCOPED_TRACE(row.lie);
        UseDecoderProgramForTests(std::string(getenv("KAVRO_TEST_BIN")) + "/common_lying_decoder");
        stDecodeAsk ask = LyingAsk(row.lie);
        ASSERT_EQ(DecodePicture(ask).frames.size(), 1u);
        const std::vector<std::string> kept = ChildPids();
        ASSERT_EQ(kept.size(), 1u);
        ask.mostBytes = 64LL << 20;
        const stDecoded got = DecodePicture(ask);
        ASSERT_EQ(got.frames.size(), 1u) << got.why.toStdString();
        ExpectLyingColours(got, ask.size);
        EXPECT_EQ(ChildPids() == kept, row.bKept);
        EXPECT_EQ(DecoderChildrenAlive(), row.bKept ? 1 : 0);
    }
}

TEST_F(PictureDecoderWithALyingChild, AChildThatFillsItsFramesMemfdAsItAnswersIsNotKept)
{
    // While it answers, a thread of the child makes every page of its frames memfd
    // over and over, each time holding the memfd's lock: the pages past the warm part
    // go back within the call's bound (the child is killed if its lock holds them past
    // it), and a child that makes them again is ended, not kept holding them.
    stDecodeAsk ask = LyingAsk("fill-held");
    ask.mostBytes = 256LL << 20;
    ask.wallMs = 5000;
    auto start = std::chrono::steady_clock::now();
    stDecoded got = DecodePicture(ask);
    const long long tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(got.frames.size(), 1u) << got.why.toStdString();
    ExpectLyingColours(got, ask.size);
    const std::vector<std::string> kept = ChildPids();
    const long long held = MemfdBytes(std::to_string(getpid()));
    printf("answered in %lld ms (bound %d ms); then %zu child kept, its frames memfd %lld MB\n", tookMs, ask.wallMs,
           kept.size(), held >> 20);
    EXPECT_LE(tookMs, 2LL * ask.wallMs + 20000) << "a try and its retry, and a busy machine's slack";
    EXPECT_TRUE(WaitUntilTrue([] { return DecoderChildrenAlive() == 0; })) << "the child that fills its memfd is kept";
    EXPECT_EQ(ChildProcesses(), 0);
    EXPECT_EQ(MemfdBytes(std::to_string(getpid())), 0) << "this process holds its frames memfd still";
}

// The frames memfd's pages are in none of the child's figures, so the kernel's limit
// of its address space does not bound them: only the memfd's size does, which the
// client sets from the ask.
TEST_F(PictureDecoderWithALyingChild, AChildMakesNoPagesPastTheEndOfItsFramesMemfd)
{
    const long long shared = SystemSharedBytes();
    std::atomic<bool> stop{false};
    stDecoded got;
    std::thread decode([&] { got = DecodePicture(LyingAsk("fill-past-end"), [&] { return stop.load(); }); });
    const bool filled = WaitUntilTrue([] { return AChildIsNamed("past-end"); });
    const long long grown = SystemSharedBytes() - shared;
    stop = true;
    decode.join();
    printf("the system's shared memory grew %lld MB during a picture of 1 MB room\n", grown >> 20);
    EXPECT_TRUE(filled);
    EXPECT_LT(grown, 64LL << 20);
    EXPECT_EQ(got.why.toStdString(), "stopped");
    UseDecoderProgramForTests(std::string());
    EXPECT_EQ(ChildProcesses(), 0);
}

TEST_F(PictureDecoderWithALyingChild, AKeptChildsAddressSpaceHasACeilingThatDoesNotClimb)
{
    // A child that keeps 48 MB of every picture, refused or decoded in turn: its
    // address space stays within what it held at its start and one picture's room;
    // past that, its allocation is refused and a new child takes the picture.
    ASSERT_EQ(DecodePicture(LyingAsk("honest")).frames.size(), 1u);
    std::vector<std::string> kept = ChildPids();
    ASSERT_EQ(kept.size(), 1u);
    const long long started = std::stoll(StatusField("/proc/" + kept[0] + "/status", "VmSize:")) << 10;
    stDecodeAsk leak = LyingAsk("leak");
    leak.mostBytes = 64LL << 20;
    // The room: the picture's memory, its frames output (as large) and its input.
    const long long ceiling = started + 2 * leak.mostBytes + (1LL << 20);
    long long most = 0;
    printf("%-8s %-8s %-12s %-10s %s\n", "picture", "child", "VmSize MB", "VmRSS MB", "answer");
    for (int i = 0; i < 15; ++i) {
        leak.bytes = QByteArray::number(i);   // another file each time: a refusal is not the next one's verdict
        stDecoded got = DecodePicture(leak);
        std::vector<std::string> now = ChildPids();
        ASSERT_EQ(now.size(), 1u) << i;
        const std::string status = "/proc/" + now[0] + "/status";
        const long long size = std::stoll(StatusField(status, "VmSize:")) << 10;
        const long long resident = std::stoll(StatusField(status, "VmRSS:")) << 10;
        most = std::max(most, size);
        printf("%-8d %-8s %-12lld %-10lld %s\n", i + 1, now[0].c_str(), size >> 20, resident >> 20,
               got.frames.empty() ? got.why.toUtf8().constData() : "decoded");
        EXPECT_LE(size, ceiling) << i << ": " << got.why.toStdString();
    }
    printf("started at %lld MB, the most %lld MB, the ceiling %lld MB\n", started >> 20, most >> 20, ceiling >> 20);
}

TEST_F(PictureDecoderWithALyingChild, AChildThatDoesNotStartIsToldForWhatItDid)
{
    // The lying child under names that make it misbehave before it is ready.
    const std::string folder = TempPath("starts");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    struct stRow {
        const char* name;
        const char* why;
    } rows[] = {
        {"lying-closes-at-start", "decoder not started: it closed its socket"},
        {"lying-wrong-first", "decoder not started: its first message was not that it is ready"},
        {"lying-empty-first", "decoder not started: its first message was not that it is ready"},
    };
    for (const stRow& row : rows) {
        const std::string link = folder + "/" + row.name;
        ASSERT_EQ(symlink((std::string(getenv("KAVRO_TEST_BIN")) + "/common_lying_decoder").c_str(), link.c_str()), 0);
        UseDecoderProgramForTests(link);
        stDecoded got = DecodePicture(LyingAsk("honest"));
        EXPECT_TRUE(got.frames.empty());
        EXPECT_EQ(got.why.toStdString(), row.why);
        EXPECT_TRUE(got.bTransient);
        unlink(link.c_str());
    }
    rmdir(folder.c_str());
    EXPECT_EQ(ChildProcesses(), 0);
}

TEST_F(PictureDecoderWithALyingChild, AStopEndsTheReadOfTheFrames)
{
    // The frames are there and named honestly; the stop comes once they are (the child
    // takes the name "answered" just before it answers): none is kept, and the stop is
    // asked no more once it said so (no second try).
    stDecodeAsk ask;
    ask.bytes = QByteArray("not read");
    ask.format = "named-stop";
    ask.size = QSize(1024, 1024);
    ask.mostFrames = 16;
    ask.mostBytes = 64LL << 20;
    int afterStop = 0;
    bool said = false;
    stDecoded got = DecodePicture(ask, [&] {
        afterStop += said;
        return said = said || AChildIsNamed("answered");
    });
    EXPECT_TRUE(got.frames.empty());
    EXPECT_EQ(got.why, QStringLiteral("stopped"));
    EXPECT_TRUE(got.bTransient);
    EXPECT_EQ(afterStop, 0);
    EXPECT_EQ(ChildProcesses(), 0);
}

TEST_F(PictureDecoderWithALyingChild, ACallerWaitingItsTurnIsNotLateAndHearsItsStop)
{
    // Every child the bound allows takes an ask it never answers, until released.
    const int most = DecoderChildrenMost();
    std::atomic<bool> release{false};
    std::vector<std::thread> holders;
    for (int i = 0; i < most; ++i)
        holders.emplace_back([&] {
            stDecodeAsk late;
            late.bytes = QByteArray("not read");
            late.format = "late";
            late.wallMs = 600000;
            DecodePicture(late, [&] { return release.load(); });
        });
    auto waitFor = [](const std::function<bool()>& condition) {
        auto start = std::chrono::steady_clock::now();
        while (!condition() && std::chrono::steady_clock::now() - start < std::chrono::minutes(2))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return condition();
    };
    ASSERT_TRUE(waitFor([&] { return ChildProcesses() == most; }));

    stDecodeAsk honest;
    honest.bytes = QByteArray("not read");
    honest.format = "memory-kept";   // honest in a new child
    honest.size = QSize(16, 8);
    honest.mostBytes = 1LL << 20;
    honest.wallMs = 2000;
    // Its stop is heard while it waits: no child is started for it.
    std::atomic<int> polls{0};
    stDecoded stopped = DecodePicture(honest, [&] { return ++polls > 3; });
    EXPECT_EQ(stopped.why, QStringLiteral("stopped"));
    EXPECT_TRUE(stopped.bTransient);
    EXPECT_EQ(ChildProcesses(), most);

    // Waiting longer than its wall bound (and its retry's) costs it nothing: the bound
    // starts with its child.
    stDecoded got;
    std::atomic<bool> finished{false};
    auto start = std::chrono::steady_clock::now();
    std::thread waiter([&] {
        got = DecodePicture(honest);
        finished = true;
    });
    ASSERT_TRUE(waitFor([&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(3 * honest.wallMs); }));
    EXPECT_FALSE(finished) << "it decoded beside the children the bound allows: " << got.why.toStdString();
    release = true;
    for (std::thread& holder : holders) holder.join();
    waiter.join();
    ASSERT_EQ(got.frames.size(), 1u) << got.why.toStdString();
    ExpectLyingColours(got, honest.size);
}

TEST_F(PictureDecoderWithALyingChild, ARetryWaitingForADecoderEndsWithinItsOwnWallBound)
{
    // Every child the bound allows but one takes an ask it never answers, until
    // released; the caller's child takes the last place and never answers either.
    const int most = DecoderChildrenMost();
    std::atomic<bool> release{false};
    auto holdOne = [&] {
        stDecodeAsk late = LyingAsk("late");
        late.wallMs = 600000;
        DecodePicture(late, [&] { return release.load(); });
    };
    std::vector<std::thread> holders;
    for (int i = 0; i < most - 1; ++i) holders.emplace_back(holdOne);
    ASSERT_TRUE(WaitUntilTrue([&] { return ChildProcesses() == most - 1; }));
    stDecoded got;
    std::atomic<bool> finished{false};
    std::thread caller([&] {
        stDecodeAsk late = LyingAsk("late");
        late.wallMs = 500;
        // Its stop is asked between its try and its retry, once its child has left
        // its place: it answers once another caller has taken that place.
        got = DecodePicture(late, [&] {
            if (DecoderChildrenAlive() < most) WaitUntilTrue([&] { return DecoderChildrenAlive() >= most; });
            return false;
        });
        finished = true;
    });
    ASSERT_TRUE(WaitUntilTrue([&] { return ChildProcesses() == most; }));
    holders.emplace_back(holdOne);   // waits for a place, and takes the caller's
    EXPECT_TRUE(WaitUntilTrue([&] { return finished.load(); })) << "the retry waits for a decoder past its wall bound";
    release = true;
    caller.join();
    for (std::thread& holder : holders) holder.join();
    EXPECT_EQ(got.why.toStdString(), "wall-clock limit of 500 ms passed while waiting for a decoder");
    EXPECT_TRUE(got.bTransient);
    EXPECT_TRUE(got.bLimitPassed);
    EXPECT_EQ(ChildProcesses(), 0);
}

TEST_F(PictureDecoderWithALyingChild, AMemoryLimitPassedInAKeptChildIsTriedInANewOne)
{
    // The fake passes the limit only once it has answered before: a kept child's
    // earlier pictures, not the file, are to blame, and a new child decodes it.
    stDecodeAsk ask;
    ask.bytes = QByteArray("not read");
    ask.format = "memory-kept";
    ask.size = QSize(16, 8);
    ask.mostBytes = 1LL << 20;
    ASSERT_EQ(DecodePicture(ask).frames.size(), 1u);
    std::vector<std::string> kept = ChildPids();
    ASSERT_EQ(kept.size(), 1u);
    stDecoded got = DecodePicture(ask);
    ASSERT_EQ(got.frames.size(), 1u) << got.why.toStdString();
    ExpectLyingColours(got, ask.size);
    EXPECT_NE(ChildPids(), kept);
}

} // namespace

namespace {

TEST(PictureDecoder, AFileAFreshChildRefusedIsRefusedAgainWithoutAChild)
{
    // Twenty asks of one undecodable file: the first child's verdict stands for the
    // rest (same bytes, same ask), with no child started for them; bytes of the same
    // size asked the same way, or the same bytes asked with more room, go to a child.
    UseDecoderProgramForTests(std::string());
    QByteArray png = Encoded(Pattern(1500, 1500), "png");
    QByteArray noise(4096, '\0'), otherNoise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i) {
        noise[i] = (char)((i * 2654435761u) >> 13);
        otherNoise[i] = (char)((i * 40503u + 7) >> 5);
    }
    struct stRow {
        const char* what;
        QByteArray bytes;
        const char* format;
    } rows[] = {
        {"a PNG of 1500 x 1500 cut at half", png.left(png.size() / 2), "png"},
        {"4 KB of noise, its format from content", noise, ""},
        {"4 KB of noise asked as a PNG", noise, "png"},
    };
    for (const stRow& row : rows) {
        SCOPED_TRACE(row.what);
        stDecodeAsk ask = AskFor(row.bytes, row.format, QSize(1500, 1500));
        const int started = DecoderChildrenStarted();
        const stDecoded first = DecodePicture(ask);
        ASSERT_TRUE(first.frames.empty());
        ASSERT_FALSE(first.bTransient) << first.why.toStdString();
        for (int i = 1; i < 20; ++i) {
            stDecoded again = DecodePicture(ask);
            EXPECT_TRUE(again.frames.empty());
            EXPECT_EQ(again.why, first.why);
            EXPECT_FALSE(again.bTransient);
        }
        EXPECT_LE(DecoderChildrenStarted() - started, 3) << "children started for 20 asks of one file";
    }
    // A kept child's refusal never stands alone: each of these is tried in a fresh one.
    for (const stRow& row : {stRow{"other noise of the same size", otherNoise, ""}, stRow{"more room", noise, ""}}) {
        SCOPED_TRACE(row.what);
        stDecodeAsk ask = AskFor(row.bytes, row.format, QSize(1500, 1500));
        if (row.bytes == noise) ask.mostBytes += 1 << 20;
        const int started = DecoderChildrenStarted();
        const stDecoded got = DecodePicture(ask);
        EXPECT_TRUE(got.frames.empty());
        EXPECT_FALSE(got.bTransient) << got.why.toStdString();
        EXPECT_GE(DecoderChildrenStarted() - started, 1) << "answered from another file's or ask's verdict";
    }
    // Another decoder gives its own verdicts.
    const stDecoded before = DecodePicture(AskFor(noise, "", QSize(1500, 1500)));
    UseDecoderProgramForTests(std::string(getenv("KAVRO_TEST_BIN")) + "/common_lying_decoder");
    const int started = DecoderChildrenStarted();
    stDecodeAsk asked = AskFor(noise, "", QSize(1500, 1500));
    DecodePicture(asked);
    EXPECT_EQ(DecoderChildrenStarted() - started, 1) << before.why.toStdString();
    UseDecoderProgramForTests(std::string());
}

} // namespace
