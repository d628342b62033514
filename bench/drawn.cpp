// The engine's own drawn sources against libobs' own: a running timer with an outline
// over its picture, a text strip, a scrolling banner over animated pictures, a score
// board with two items and a plain text with a background and an outline, composed
// at 1280 x 720 and 30 fps for 60 s each, then the same content made of libobs' text
// (text_ft2_source), image and slide-show sources (a scroll filter on the banner's
// text, the clock's text set every second) in a libobs scene of the bench's own on
// the output, in the same engine, process and run. Before that, the empty
// canvas for as long, the part both share. Prints the CPU seconds per second of each,
// the lagged frames, and the ratio against the target; no figure is given unless the
// composed picture showed every source's content (colours and ink where each is
// placed, the clock's digits changing) in both runs. Needs an X display.
#include "EngineTestSupport.h"
#include "BenchSupport.h"
#include "DrawnPeer.h"
#include "win32/Application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <functional>
#include <sys/resource.h>

namespace {

int kSeconds = 60;   // KAVRO_BENCH_SECONDS changes it for quick looks
const int kWidth = 1280, kHeight = 720, kFps = 30;
const int kWarmUpMs = 3000;
const double kTargetRatio = 1.2;
double CpuSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + (double)usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// Runs the host's event loop (the engine paints text through it) for the time,
// calling each second's work once a second.
void Pump(int milliseconds, const std::function<void(int)>& eachSecond = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    int second = -1;
    while (clock.elapsed() < milliseconds) {
        if (eachSecond && clock.elapsed() / 1000 != second) eachSecond(second = (int)(clock.elapsed() / 1000));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}


// ---- the pictures both runs draw --------------------------------------------------------

bool MakeAssets(const std::string& folder, stAssets& a)
{
    a.folder = folder;
    a.head = WritePicture(folder, "head.png", 30, 60, kStripHead);
    a.body = WritePicture(folder, "body.png", 10, 60, kStripBody);
    a.rear = WritePicture(folder, "rear.png", 30, 60, kStripHead);
    a.board = WritePicture(folder, "board.png", 100, 30, kBoard);
    a.timerBack = WritePicture(folder, "timer.png", kTimer.x1 - kTimer.x0, kTimer.y1 - kTimer.y0, kTimerBack);
    a.frames = folder + "/frames";
    std::filesystem::create_directories(a.frames);
    for (int i = 0; i < 10; ++i) {
        // A stripe that moves along the banner, on its two greens.
        QImage frame(800, 100, QImage::Format_ARGB32);
        frame.fill(i % 2 ? kBannerB : kBannerA);
        QPainter(&frame).fillRect(20 + i * 70, 0, 40, 10, Qt::white);
        char name[32];
        snprintf(name, sizeof name, "/%03d.png", i);
        a.frameFiles.push_back(a.frames + name);
        if (!frame.save(QString::fromStdString(a.frameFiles.back()), "PNG")) return false;
    }
    return true;
}

// ---- reading the composed picture --------------------------------------------------------

struct stPicture {
    std::vector<uint8_t> pixels;
    int rowBytes = 0, height = 0;
    stPixel At(int x, int y) const { return PixelAt(pixels, rowBytes, x, y); }
};

bool IsInk(const stPixel& p) { return p.r > 150 && p.g > 150 && p.b < 100; }

bool Shows(const stPicture& picture, const stPlace& place, bool ink)
{
    for (int y = place.y0; y < place.y1; ++y)
        for (int x = place.x0; x < place.x1; ++x) {
            stPixel p = picture.At(x, y);
            if (ink ? IsInk(p) : Near(p, place.colour, 16)) return true;
        }
    return false;
}

std::vector<uint32_t> Region(const stPicture& picture, const stPlace& place)
{
    std::vector<uint32_t> values;
    for (int y = place.y0; y < place.y1; ++y)
        for (int x = place.x0; x < place.x1; ++x) {
            stPixel p = picture.At(x, y);
            values.push_back((uint32_t)(p.r << 16 | p.g << 8 | p.b));
        }
    return values;
}

// What the picture lacks of the four sources; empty when all show. The clock is
// compared over two pictures more than a second apart.
std::string Missing(IObsCore* core, const std::function<void(int)>& eachSecond, const std::string& keepAs)
{
    stPicture first, second;
    first.pixels = GrabPicture(core, &first.rowBytes, &first.height);
    Pump(1300, eachSecond);
    second.pixels = GrabPicture(core, &second.rowBytes, &second.height);
    if (first.pixels.empty() || second.pixels.empty()) return "no composed picture";
    if (!keepAs.empty())
        QImage(second.pixels.data(), second.rowBytes / 4, second.height,
               second.rowBytes, QImage::Format_RGB32)
            .save(QString::fromStdString(keepAs), "PNG");
    std::string missing;
    auto need = [&](bool shown, const std::string& what) {
        if (!shown) missing += (missing.empty() ? "" : ", ") + what;
    };
    need(Shows(second, kTimer, false), "the timer's picture");
    need(Shows(second, kTimer, true), "the timer's ink");
    need(Region(first, kTimer) != Region(second, kTimer), "the timer running");
    need(Shows(second, kStrip, false) || Shows(first, kStrip, false), "the strip's body");
    need(Shows(second, kStrip, true), "the strip's ink");
    stPlace otherGreen = kBanner;
    otherGreen.colour = kBannerB;
    need(Shows(second, kBanner, false) || Shows(second, otherGreen, false), "the banner's pictures");
    need(Shows(second, kBannerText, true) || Shows(first, kBannerText, true), "the banner's ink");
    need(Shows(second, kBoardPlace, false), "the board's picture");
    need(Shows(second, kBoardText, true), "the board's ink");
    need(Shows(second, kPlain, false), "the plain text's background");
    need(Shows(second, kPlain, true), "the plain text's ink");
    return missing;
}

// ---- the runs ----------------------------------------------------------------------------

struct stRun {
    double cpuPerSecond = 0;
    uint32_t lagged = 0, frames = 0;
    std::string missing;
};

// Checks the picture after the timed part when keepAs is given (kept there when not
// empty, "-" for not kept).
stRun Measure(IObsCore* core, const std::function<void(int)>& eachSecond, const std::string& keepAs)
{
    // The engine paints its kinds off the caller's thread: the timed part starts once
    // every source shows, so it measures drawing them rather than waiting for them.
    if (!keepAs.empty())
        WaitUntil([&] { return Missing(core, eachSecond, "").empty(); });
    Pump(kWarmUpMs, eachSecond);
    stRun run;
    uint32_t lagged = PeerLaggedFrames(), frames = PeerTotalFrames();
    double before = CpuSeconds();
    Pump(kSeconds * 1000, eachSecond);
    run.cpuPerSecond = (CpuSeconds() - before) / kSeconds;
    run.lagged = PeerLaggedFrames() - lagged;
    run.frames = PeerTotalFrames() - frames;
    if (!keepAs.empty()) run.missing = Missing(core, eachSecond, keepAs == "-" ? "" : keepAs);
    return run;
}

// The engine's five drawn kinds, placed as kTimer .. kPlain say.
std::vector<std::wstring> AddEngineSources(IObsCore* core, stAssets& a)
{
    std::vector<std::wstring> names;
    std::wstring face = Widen(kFace);
    std::vector<wchar_t> faceBuffer(face.begin(), face.end());
    faceBuffer.push_back(0);

    stTimerInfo timer;
    timer.pFontFace = faceBuffer.data();
    timer.nFontSize = 64;
    timer.dwColor = 0xFFFFFF00;
    timer.bCountUp = true;
    timer.bUseOutline = true;
    timer.nOutlineSize = 2;
    timer.dwOutlineColor = 0xFF000000;
    std::vector<wchar_t> timerBack(a.timerBack.begin(), a.timerBack.end());
    timerBack.push_back(0);
    timer.pBackImage = timerBack.data();
    timer.bUseBackImage = true;
    std::wstring name = core->AddTimerSource(&timer);
    if (name.empty() || core->SetSourcePosition(name.c_str(), kTimer.x0, kTimer.y0) != 1 ||
        core->StartTimer(name.c_str()) != 1)
        return {};
    names.push_back(name);

    wchar_t stripText[] = L"欢迎来到直播间 关注主播";
    stTextInfo strip;
    strip.pText = stripText;
    strip.pFontFace = faceBuffer.data();
    strip.nFontSize = 48;
    strip.dwColor = 0xFFFFFF00;
    strip.pHeadPicture = a.head.data();
    strip.pBodyPicture = a.body.data();
    strip.pRearPicture = a.rear.data();
    strip.nPictureIndex = 0;
    name = core->AddTextBackSource(&strip, nullptr, 0);
    if (name.empty() || core->SetSourcePosition(name.c_str(), kStrip.x0, kStrip.y0) != 1) return {};
    names.push_back(name);

    wchar_t bannerText[] = L"今晚八点 决赛直播 不见不散";
    std::wstring frames = Widen(a.frames);
    std::vector<wchar_t> framesBuffer(frames.begin(), frames.end());
    framesBuffer.push_back(0);
    stTextInfo text;
    text.pText = bannerText;
    text.pFontFace = faceBuffer.data();
    text.nFontSize = 40;
    text.dwColor = 0xFFFFFF00;
    text.nScrollSpeed = 50;   // 100 px/s
    text.nTextBoxWidth = kBannerText.x1 - kBannerText.x0;
    text.nTextBoxHeight = kBannerText.y1 - kBannerText.y0;
    stAnimInfo anim;
    anim.pBackPictures = framesBuffer.data();
    anim.bLoaded = anim.bHasBack = anim.bHasMiddle = true;
    anim.nWidth = 800;
    anim.nHeight = 100;
    anim.nTextX = kBannerText.x0 - kBanner.x0;
    anim.nTextY = kBannerText.y0 - kBanner.y0;
    anim.nX = kBanner.x0;
    anim.nY = kBanner.y0;
    anim.nMiddleDuration = 10000;
    anim.nBackFrameDuration = 50;
    name = core->AddTextAnimatorSource(&text, &anim, nullptr, 0);
    if (name.empty()) return {};
    names.push_back(name);

    auto board = std::make_unique<stTextScoreInfo>();
    board->nX = kBoardPlace.x0;
    board->nY = kBoardPlace.y0;
    board->nWidth = kBoardPlace.x1 - kBoardPlace.x0;
    board->nHeight = kBoardPlace.y1 - kBoardPlace.y0;
    board->bFadeIn = board->bFadeOut = false;
    ObsCopyText(board->szBackImage, kObsTextChars, a.board.c_str());
    const wchar_t* items[] = {L"主队 2", L"客队 1"};
    for (int i : {0, 1}) {
        stTextScoreItem& item = board->items[i];
        item.nNumber = i;
        item.nX = 10 + 300 * i;
        item.nY = 20;
        item.nCx = 280;
        item.nCy = 80;
        item.nAlign = 1;
        item.text.nFontSize = 48;
        item.text.nColor = (int)0xFFFFFF00;
        ObsCopyText(item.text.szFace, 128, face.c_str());
        ObsCopyText(item.text.szText, kObsTextChars, items[i]);
    }
    name = core->AddTextScoreSource(board.get());
    if (name.empty()) return {};
    names.push_back(name);

    wchar_t plainText[] = L"今晚直播 精彩不断";
    stTextInfo plain;
    plain.pText = plainText;
    plain.pFontFace = faceBuffer.data();
    plain.nFontSize = 48;
    plain.dwColor = 0xFFFFFF00;
    plain.dwBackColor = 0xFF000000u | (uint32_t)kPlainBack.rgb();
    plain.nBackOpacity = 100;
    plain.bOutline = true;
    plain.dwOutlineColor = 0xFF000000;
    plain.fOutlineSize = 2;
    plain.bCustomExtent = true;
    plain.nExtentWidth = kPlain.x1 - kPlain.x0;
    plain.nExtentHeight = kPlain.y1 - kPlain.y0;
    plain.bVAlignMode = true;
    name = core->AddTextSource(&plain, nullptr, 0);
    if (name.empty() || core->SetSourcePosition(name.c_str(), kPlain.x0, kPlain.y0) != 1) return {};
    names.push_back(name);
    return names;
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* seconds = getenv("KAVRO_BENCH_SECONDS")) kSeconds = std::max(1, atoi(seconds));
    if (!getenv("DISPLAY")) {
        printf("drawn: needs an X display\n");
        return 1;
    }
    EnsureQtApplication(&argc, argv, "xcb");
    bool own = false;
    std::string folder = BenchFolder(argc, argv, "drawn", &own);
    stAssets assets;
    if (folder.empty() || !MakeAssets(folder, assets)) {
        printf("drawn: the pictures could not be written\n");
        return 1;
    }
    setenv("KAVRO_APPDATA", folder.c_str(), 1);
    CDllLoader loader;
    IObsCore* core = LoadEngine(loader);
    bool started = core && core->Init(nullptr, L"token", L"2.2.1.1", L"90026") > 0 && core->SetVideoWidth(kWidth) > 0 &&
                   core->SetVideoHeight(kHeight) > 0 && core->SetFrameRate(kFps) > 0 && core->StartEngine() > 0 &&
                   core->AddScene(L"装饰") >= 0 && core->SelectScene(L"装饰") == 1;
    if (!started) {
        printf("drawn: the engine did not start\n");
        return 1;
    }

    stRun empty = Measure(core, nullptr, "");

    std::vector<std::wstring> names = AddEngineSources(core, assets);
    stRun engine;
    if (!names.empty()) engine = Measure(core, nullptr, own ? "-" : folder + "/engine.png");
    // Gone before libobs' run: hidden sources would still be ticked.
    for (const std::wstring& name : names) core->RemoveSource(name.c_str(), nullptr);

    stRun peer;
    {
        CDrawnPeer sources;
        if (sources.Build(assets)) {
            sources.Show(true);
            int seconds = 0;
            peer = Measure(core, [&](int) { sources.SetClock(++seconds); }, own ? "-" : folder + "/libobs.png");
            sources.Show(false);
        } else {
            peer.missing = "libobs' sources could not be made";
        }
    }
    core->Release();
    if (own) std::filesystem::remove_all(folder);

    if (names.empty()) {
        printf("drawn: the engine's sources could not be added\n");
        return 1;
    }
    if (!engine.missing.empty() || !peer.missing.empty()) {
        printf("drawn: no figure; the composed picture lacked %s%s%s\n",
               engine.missing.empty() ? "" : ("(engine) " + engine.missing).c_str(),
               !engine.missing.empty() && !peer.missing.empty() ? "; " : "",
               peer.missing.empty() ? "" : ("(libobs) " + peer.missing).c_str());
        return 1;
    }
    double ratio = peer.cpuPerSecond > 0 ? engine.cpuPerSecond / peer.cpuPerSecond : 0.0;
    double sharedOut = peer.cpuPerSecond - empty.cpuPerSecond > 0
                           ? (engine.cpuPerSecond - empty.cpuPerSecond) / (peer.cpuPerSecond - empty.cpuPerSecond)
                           : 0.0;
    printf("drawn: %d s each at %dx%d, %d fps: a running timer with outline and picture, a text strip, a banner, a "
           "score board and a plain text with background and outline\n",
           kSeconds, kWidth, kHeight, kFps);
    printf("  empty canvas:               %.3f CPU s/s, %u of %u frames lagged\n", empty.cpuPerSecond, empty.lagged,
           empty.frames);
    printf("  engine's drawn sources:     %.3f CPU s/s, %u of %u frames lagged\n", engine.cpuPerSecond, engine.lagged,
           engine.frames);
    printf("  libobs' text/image/slides:  %.3f CPU s/s, %u of %u frames lagged\n", peer.cpuPerSecond, peer.lagged,
           peer.frames);
    printf("  CPU ratio engine/libobs: %.2f (target at most %.1f, no lagged frames); above the empty canvas: %.2f\n",
           ratio, kTargetRatio, sharedOut);
    if (ratio <= kTargetRatio && engine.lagged == 0)
        printf("  within the target\n");
    else if (ratio <= kTargetRatio && empty.lagged > 0)
        printf("  CPU within the target; frames lagged on the empty canvas too, so the machine was busy: run again "
               "on idle cores for the lag\n");
    else
        printf("  OUTSIDE the target\n");
    return 0;
}
