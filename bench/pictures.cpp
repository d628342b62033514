// What the engine's picture calls cost the caller's thread on hostile picture files
// (a small PNG declaring 16000 x 16000, an animated WebP of a hundred bytes declaring
// 16384 x 16384, a JPEG of 30,000 scans, a GIF composing 1000 frames on a 4096 x 4096
// screen, a TIFF of 65,536 tiles, a folder of thirty WebPs declaring 4096 x 4096) and
// on a plain 1920 x 1080 photo-like PNG, against Qt's QImageReader asked the same
// question (size() and imageCount()) on the same file in the same run. Each call is
// timed on a fresh add, the source removed after; the reference runs in a child
// process of this program so that one that takes too long can be given up. Prints
// the median and longest of each, their ratio and the peak memory growth of each
// process. Fails only when the engine does not start or a call's outcome is wrong.
// Then what decoding costs in the decoder child (Common/PictureDecoder.h) against
// the same decoders in this process: a 1920 x 1080 JPEG and PNG and a GIF of 30
// frames, each decoded whole and every page of its frames read.
#include "BenchSupport.h"
#include "PictureDecode.h"
#include "PictureDecoder.h"
#include "BenchEngine.h"
#include "HostilePictureFiles.h"
#include "Common/tests/HostilePictureBytes.h"
#include "tests/HugePng.h"
#include "tests/UiStallMeter.h"
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <functional>

namespace {

using namespace hostile_pictures;

int kRuns = 20;                     // KAVRO_BENCH_RUNS changes it
int kReferenceBudgetMs = 30000;     // the reference's runs of one case stop past it
                                    // (KAVRO_BENCH_REFERENCE_SECONDS changes it)

double MsSince(std::chrono::steady_clock::time_point begun)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
}

// The picture files of a path: the file itself, or a folder's files in name order.
std::vector<std::string> FilesOf(const std::string& path)
{
    if (!std::filesystem::is_directory(path)) return {path};
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(path)) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// The child's side: asks QImageReader each file's size and frame count once untimed
// (its format plugins load), then runs times, printing after each run its
// milliseconds, the process' peak growth and the last file's answer
// ("<ms> <MB> <width> <height> <frames>").
int RunReference(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 4) return 2;
    int runs = atoi(argv[2]);
    std::vector<std::string> files = FilesOf(argv[3]);
    QSize size;
    int frames = 0;
    auto ask = [&] {
        for (const std::string& file : files) {
            QImageReader reader(QString::fromStdString(file));
            size = reader.size();
            frames = reader.imageCount();
        }
    };
    ask();
    CMemoryGrowthMeter memory;
    bool metered = memory.Start();
    for (int run = 0; run < runs; ++run) {
        auto begun = std::chrono::steady_clock::now();
        ask();
        double ms = MsSince(begun);
        printf("%.3f %lld %d %d %d\n", ms, metered ? memory.PeakGrowthMb() : -1LL, size.width(), size.height(), frames);
        fflush(stdout);
    }
    return 0;
}

struct stTimes {
    std::vector<double> ms;
    long long grownMb = -1;
    std::string answer;   // the reference's reading of the (last) file
    bool gaveUp = false;   // no run ended within the budget
    bool failed = false;   // the reference ended without an answer
};

// The reference's runs on path in a child process, for at most kReferenceBudgetMs
// with its untimed first question (gaveUp when no timed run ended within it).
stTimes ReferenceTimes(const std::string& path)
{
    stTimes times;
    QProcess child;
    // libtiff's reader complains on every run of the tiled TIFF: not worth a line each.
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QString::fromLocal8Bit(std::filesystem::read_symlink("/proc/self/exe").c_str()),
                {"--reference", QString::number(kRuns), QString::fromStdString(path)});
    if (!child.waitForStarted(10000)) {
        times.failed = true;
        return times;
    }
    auto begun = std::chrono::steady_clock::now();
    while ((int)times.ms.size() < kRuns) {
        int left = kReferenceBudgetMs - (int)MsSince(begun);
        if (!child.canReadLine() && (left <= 0 || !child.waitForReadyRead(left))) {
            if (child.state() == QProcess::NotRunning && !child.canReadLine()) break;
            if (MsSince(begun) >= kReferenceBudgetMs) break;
            continue;
        }
        while (child.canReadLine()) {
            double ms = 0;
            long long grown = -1;
            int width = 0, height = 0, frames = 0;
            QByteArray line = child.readLine();
            if (sscanf(line.constData(), "%lf %lld %d %d %d", &ms, &grown, &width, &height, &frames) != 5) continue;
            times.ms.push_back(ms);
            times.grownMb = grown;
            times.answer = std::to_string(width) + "x" + std::to_string(height) + ", " + std::to_string(frames) +
                           (frames == 1 ? " frame" : " frames");
        }
    }
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished(10000);
    }
    times.gaveUp = times.ms.empty() && MsSince(begun) >= kReferenceBudgetMs;
    times.failed = times.ms.empty() && !times.gaveUp;
    return times;
}

struct stOutcome {
    bool taken = false;
    std::wstring made;   // the source the call made, removed after it was timed
};

struct stCase {
    const char* what;
    const char* call;
    std::string path;   // the file, or the folder, the reference reader is asked about
    std::function<stOutcome()> run;
    bool taken;         // its expected outcome
};

// The engine's runs of one case; false when a call's outcome was not the expected one.
bool EngineTimes(IObsCore* core, const stCase& c, stTimes* times)
{
    CMemoryGrowthMeter memory;
    bool metered = memory.Start();
    bool expected = true;
    // Run 0 is untimed, as the reference's first question is.
    for (int run = 0; run <= kRuns; ++run) {
        auto begun = std::chrono::steady_clock::now();
        stOutcome outcome = c.run();
        if (run > 0) times->ms.push_back(MsSince(begun));
        if (outcome.taken != c.taken) {
            fprintf(stderr, "%s: %s was %s, expected %s\n", c.what, c.call, outcome.taken ? "taken" : "refused",
                    c.taken ? "taken" : "refused");
            expected = false;
        }
        if (!outcome.made.empty() && core->RemoveSource(outcome.made.c_str(), nullptr) != 1) {
            fprintf(stderr, "%s: its source could not be removed\n", c.what);
            expected = false;
        }
    }
    times->grownMb = metered ? memory.PeakGrowthMb() : -1;
    return expected;
}

std::string Cell(const stTimes& t)
{
    char text[96];
    if (t.gaveUp) {
        snprintf(text, sizeof text, "gave up after %d s", kReferenceBudgetMs / 1000);
        return text;
    }
    if (t.failed) return "no answer";
    snprintf(text, sizeof text, "%9.2f %9.2f %6lld", Median(t.ms), *std::max_element(t.ms.begin(), t.ms.end()),
             t.grownMb);
    return text;
}

// The size of a file, or of a folder's files together: in bytes below 10 KB.
std::string SizeOf(const std::string& path)
{
    long long bytes = 0;
    for (const std::string& file : FilesOf(path)) bytes += (long long)std::filesystem::file_size(file);
    return bytes < 10240 ? std::to_string(bytes) + " B" : std::to_string(bytes / 1024) + " KB";
}

// A PNG of width x height of random pixels: what a photo costs to read.
bool WriteNoisePng(const std::string& path, int width, int height)
{
    QImage noise(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.scanLine(y)), width);
    return noise.save(QString::fromStdString(path), "PNG");
}

bool WriteFiles(const std::string& folder)
{
    std::vector<stGifFrame> dots;
    for (int i = 0; i < 1000; ++i) dots.push_back({i % 64, i / 64, 1, 1, (uint8_t)(i % 3)});
    std::string webp = AnimatedWebp(16384, 16384), large = AnimatedWebp(4096, 4096);
    if (webp.empty() || large.empty()) return false;
    std::filesystem::create_directories(folder + "/webps");
    for (int i = 0; i < 30; ++i)
        if (!WriteBytes(folder + "/webps/" + std::to_string(100 + i) + ".webp", large)) return false;
    return huge_png::WriteBlankPng(folder + "/huge16000.png", 16000, 16000, 200) &&
           WriteBytes(folder + "/canvas16384.webp", webp) && WriteJpegOfScans(folder + "/scans30000.jpg", 4096, 30000) &&
           WriteGif(folder + "/dots-on-4096.gif", 4096, 4096, dots) &&
           WriteBytes(folder + "/tiles65536.tif", TiledTiff(4096, 16, 200)) &&
           WriteNoisePng(folder + "/noise1920.png", 1920, 1080);
}

// JPEGs of 16 x 16 whose scan runs on for megabytes of FF 00 pairs: the door walks
// each scan to its end, once (linear in the file: the 32 MB file costs eight times
// the 4 MB one). Rows as the table's; false when an outcome was not the expected one.
bool StuffedScanRows(IObsCore* core, const std::string& folder)
{
    bool expected = true;
    for (int megabytes : {4, 32}) {
        std::string path = folder + "/stuffed-scan-" + std::to_string(megabytes) + "mb.jpg";
        QByteArray jpeg = hostile_bytes::JpegOfStuffedScan(megabytes << 19);
        if (!WriteBytes(path, std::string(jpeg.constData(), (size_t)jpeg.size()))) return false;
        std::string what = "JPEG scan of " + std::to_string(megabytes) + " MB of FF 00";
        stCase c = {what.c_str(), "AddImageSource", path, [core, file = Widen(path)] {
                        const wchar_t* name = core->AddImageSource(file.c_str(), 100, false, 0, 0, 0, 0);
                        std::wstring made = name ? name : L"";
                        return stOutcome{!made.empty(), made};
                    },
                    true};
        stTimes ours;
        if (!EngineTimes(core, c, &ours)) expected = false;
        stTimes reference = ReferenceTimes(c.path);
        char ratio[32] = "-";
        if (!reference.ms.empty()) snprintf(ratio, sizeof ratio, "%.3g", Median(ours.ms) / Median(reference.ms));
        printf("%-28s %8s %-15s %s | %-26s | %9s  %s\n", c.what, SizeOf(c.path).c_str(), c.call, Cell(ours).c_str(),
               Cell(reference).c_str(), ratio, reference.answer.c_str());
        fflush(stdout);
        std::filesystem::remove(path);
    }
    return expected;
}

// Reads a byte of every page of the frames, as a texture upload does.
unsigned Touch(const std::vector<QImage>& frames)
{
    unsigned sum = 0;
    for (const QImage& frame : frames)
        for (qsizetype at = 0; at < frame.sizeInBytes(); at += 4096) sum += frame.constBits()[at];
    return sum;
}

// The engine's decoders in this process, as it ran them before the child: libjpeg
// for a JPEG, Qt's reader for the others, each frame premultiplied RGBA.
std::vector<QImage> DecodeHere(const QByteArray& bytes, const QByteArray& format, int most)
{
    std::vector<QImage> frames;
    if (format == "jpeg") {
        QString why;
        QImage picture = DecodeJpeg(bytes, QSize(), [] { return false; }, &why);
        if (!picture.isNull()) frames.push_back(picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied));
        return frames;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    QImage frame;
    while ((int)frames.size() < most && reader.read(&frame))
        frames.push_back(frame.convertToFormat(QImage::Format_RGBA8888_Premultiplied));
    return frames;
}

// Median ms of runs of decode (one untimed first), and the frames of the last.
double DecodeMs(const std::function<std::vector<QImage>()>& decode, size_t* frames)
{
    std::vector<double> ms;
    for (int run = 0; run <= kRuns; ++run) {
        auto begun = std::chrono::steady_clock::now();
        std::vector<QImage> got = decode();
        Touch(got);
        if (run > 0) ms.push_back(MsSince(begun));
        *frames = got.size();
    }
    return Median(ms);
}

QByteArray ReadAll(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The decoder child against this process; false when either decodes fewer frames.
bool CompareDecodes(const std::string& folder)
{
    QImage noise(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)   // a photo's smooth gradients with grain
            noise.setPixel(x, y, qRgb((x / 8 + QRandomGenerator::global()->bounded(24)) & 0xFF,
                                      (y / 5 + QRandomGenerator::global()->bounded(24)) & 0xFF, (x + y) / 12 & 0xFF));
    std::vector<stGifFrame> frames;
    for (int i = 0; i < 30; ++i) frames.push_back({(i * 17) % 320, (i * 11) % 180, 320, 180, (uint8_t)(i % 3)});
    if (!noise.save(QString::fromStdString(folder + "/photo1920.jpg"), "JPEG", 90) ||
        !noise.save(QString::fromStdString(folder + "/photo1920.png"), "PNG") ||
        !WriteGif(folder + "/frames30.gif", 640, 360, frames))
        return false;
    struct stDecodeCase {
        const char* what;
        std::string file;
        QByteArray format;
        int frames;
    };
    const stDecodeCase cases[] = {
        {"JPEG 1920x1080", folder + "/photo1920.jpg", "jpeg", 1},
        {"PNG 1920x1080", folder + "/photo1920.png", "png", 1},
        {"GIF 640x360, 30 frames", folder + "/frames30.gif", "gif", 30},
        {"PNG 1x1 (the round trip)", folder + "/dot.png", "png", 1},
    };
    QImage(1, 1, QImage::Format_RGB32).save(QString::fromStdString(folder + "/dot.png"));
    printf("\nbench_pictures: a decode in the decoder child (the bytes in, the frames back through shared memory) "
           "against the same decoders in this process, %d runs each; ms median\n", kRuns);
    printf("%-26s %8s %12s %12s %7s\n", "file", "size", "in process", "child", "ratio");
    bool ok = true;
    for (const stDecodeCase& c : cases) {
        QByteArray bytes = ReadAll(c.file);
        size_t here = 0, there = 0;
        double hereMs = DecodeMs([&] { return DecodeHere(bytes, c.format, c.frames); }, &here);
        stDecodeAsk ask;
        ask.bytes = bytes;
        ask.format = c.format;
        ask.mostFrames = c.frames;
        ask.mostBytes = DecoderBytesFor(QSize(1920, 1080), c.frames);
        double childMs = DecodeMs([&] { return DecodePicture(ask).frames; }, &there);
        ok = ok && here == (size_t)c.frames && there == (size_t)c.frames;
        printf("%-26s %8s %12.2f %12.2f %7.2f\n", c.what, SizeOf(c.file).c_str(), hereMs, childMs, childMs / hereMs);
        fflush(stdout);
    }
    printf("ratio: child median / in-process median\n");
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--reference") return RunReference(argc, argv);
    if (!HasDisplay()) {
        fprintf(stderr, "bench_pictures needs an X display (DISPLAY is unset)\n");
        return 1;
    }
    // The decoder child lies in the program folder, as it does for the engine's tests.
    setenv("KAVRO_DIST", DistFolder().c_str(), 0);
    if (const char* runs = std::getenv("KAVRO_BENCH_RUNS")) kRuns = std::max(1, atoi(runs));
    if (const char* seconds = std::getenv("KAVRO_BENCH_REFERENCE_SECONDS"))
        kReferenceBudgetMs = std::max(1, atoi(seconds)) * 1000;
    CBenchEngine engine("bench_pictures", L"90044");
    IObsCore* core = engine.Core();
    if (!core) return 1;
    if (core->AddScene(L"图片") < 0 || core->SelectScene(L"图片") != 1) {
        fprintf(stderr, "bench_pictures: no scene\n");
        return 1;
    }
    bool own = false;
    std::string folder = BenchFolder(argc, argv, "pictures", &own);
    if (folder.empty()) return 1;
    bool written = WriteFiles(folder);
    if (!written) fprintf(stderr, "bench_pictures: cannot write the pictures in %s\n", folder.c_str());
    int status = written ? 0 : 1;

    auto picture = [core](const std::string& path) {
        return [core, file = Widen(path)] {
            const wchar_t* name = core->AddImageSource(file.c_str(), 100, false, 0, 0, 0, 0);
            std::wstring made = name ? name : L"";
            return stOutcome{!made.empty(), made};
        };
    };
    auto size = [core](const std::string& path) {
        return [core, file = Widen(path)] {
            int width = 0, height = 0;
            return stOutcome{core->GetImageSize(file.c_str(), &width, &height), L""};
        };
    };
    auto animation = [core](const std::string& path) {
        return [core, frames = Widen(path)] {
            const wchar_t* folders[] = {frames.c_str()};
            const wchar_t* name = core->AddAnimSource(folders, 1, true, 0, 0);
            std::wstring made = name ? name : L"";
            return stOutcome{!made.empty(), made};
        };
    };
    const std::string huge = folder + "/huge16000.png", webp = folder + "/canvas16384.webp",
                      jpeg = folder + "/scans30000.jpg", gif = folder + "/dots-on-4096.gif",
                      tiff = folder + "/tiles65536.tif", webps = folder + "/webps", noise = folder + "/noise1920.png";
    const stCase cases[] = {
        {"PNG 16000x16000", "AddImageSource", huge, picture(huge), false},
        {"PNG 16000x16000", "GetImageSize", huge, size(huge), false},
        {"animated WebP 16384x16384", "AddImageSource", webp, picture(webp), false},
        {"JPEG 4096x4096, 30000 scans", "AddImageSource", jpeg, picture(jpeg), false},
        {"GIF 1000 dots on 4096x4096", "AddImageSource", gif, picture(gif), false},
        {"TIFF of 65536 tiles", "AddImageSource", tiff, picture(tiff), false},
        {"30 WebPs 4096x4096 (folder)", "AddAnimSource", webps, animation(webps), true},
        {"noise PNG 1920x1080", "AddImageSource", noise, picture(noise), true},
    };

    printf("bench_pictures: each engine call on the caller's thread against QImageReader's size() and imageCount() "
           "on the same file (a folder: each of its files), %d runs each (the reference within %d s); ms median and "
           "longest, the process' peak memory growth in MB\n",
           kRuns, kReferenceBudgetMs / 1000);
    printf("%-28s %8s %-15s %9s %9s %6s | %9s %9s %6s | %9s  %s\n", "file", "size", "engine call", "median", "longest",
           "MB", "median", "longest", "MB", "ratio", "QImageReader's answer");
    for (size_t i = 0; written && i < std::size(cases); ++i) {
        const stCase& c = cases[i];
        stTimes ours;
        if (!EngineTimes(core, c, &ours)) status = 1;
        stTimes reference = ReferenceTimes(c.path);
        char ratio[32] = "-";
        if (!reference.ms.empty()) snprintf(ratio, sizeof ratio, "%.3g", Median(ours.ms) / Median(reference.ms));
        std::string answer = reference.answer;
        if (!reference.ms.empty() && (int)reference.ms.size() < kRuns)
            answer += " (" + std::to_string(reference.ms.size()) + " runs)";
        printf("%-28s %8s %-15s %s | %-26s | %9s  %s\n", c.what, SizeOf(c.path).c_str(), c.call, Cell(ours).c_str(),
               Cell(reference).c_str(), ratio, answer.c_str());
        fflush(stdout);
    }
    if (written && !StuffedScanRows(core, folder)) status = 1;
    printf("ratio: engine median / QImageReader median (the engine weighs headers on the caller's thread and decodes "
           "on its picture worker)\n");
    if (written && !CompareDecodes(folder)) {
        fprintf(stderr, "bench_pictures: a decode gave fewer frames than the file holds\n");
        status = 1;
    }
    if (own) std::filesystem::remove_all(folder);
    return status;
}
