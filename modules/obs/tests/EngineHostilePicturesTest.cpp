// Hostile pictures given to every kind that draws a pack's or a host's picture file:
// the strip's head, body and rear, a camera's border, a score board, a banner and an
// atmosphere, each given a small PNG declaring 16000 x 16000, a header declaring
// 4096 x 4096 over four rows, and a file cut in half. Each is refused or drawn within
// bounds on the engine's picture worker: the caller's call returns at once, memory
// stays far below what the pictures declare, the engine goes on composing frames and
// the sound parts still show. Four banners of 60 frames of 1024 x 1024 together stay
// within the budget for all pictures, each still shown. The picture kinds pass the
// same door: GIFs by every frame, files it cannot weigh refused, a DDS it cannot
// draw logged once with the reason, a replaced file weighed again, thirty large
// pictures within the one budget, strips' pictures kept at the size they are drawn
// whatever their face's line spacing. The door reads headers and never decodes to
// weigh (a WebP declaring a huge canvas), refuses work no picture needs (a JPEG of
// thousands of scans, a GIF composing a huge screen, a TIFF of countless tiles),
// reads BMP and TGA as their decoders do, never waits on a FIFO, and lets in only
// what is drawn (wide banners); a DDS decodes within one picture's memory.
#include "EngineFixture.h"
#include "EngineOutputSupport.h"
#include "tests/HugePng.h"
#include "HostilePictureFiles.h"
#include "HostilePictureBytes.h"
#include "PictureWeigh.h"
#include "tests/UiStallMeter.h"
#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

namespace {

using namespace hostile_pictures;

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new CEngineEnvironment(L"20042"));

// A strip of yellow words at 40 px between its three pictures; it points into the
// strings given, which must outlive it.
stTextInfo StripInfo(std::wstring& words, std::wstring& face, std::wstring& head, std::wstring& body,
                     std::wstring& rear)
{
    stTextInfo info;
    info.pText = words.data();
    info.pFontFace = face.data();
    info.nFontSize = 40;
    info.dwColor = 0xFFFFFF00;
    info.pHeadPicture = head.data();
    info.pBodyPicture = body.data();
    info.pRearPicture = rear.data();
    info.nPictureIndex = 0;
    return info;
}

const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kMagenta(255, 0, 255);
const int kCameraWidth = 320, kCameraHeight = 240;

// What the engine may hold: all kept pictures together, and one picture within the
// picture limits (4096 x 4096) while it is decoded and converted.
const long long kAllPicturesMb = 512;
const long long kOneDecodeMb = 2 * 64;
// Under the address sanitizer freed blocks wait in its quarantine (256 MB) before
// they are used again, and count in the process's memory meanwhile.
#ifdef __SANITIZE_ADDRESS__
const long long kFreedStillHeldMb = 256;
#else
const long long kFreedStillHeldMb = 0;
#endif

std::wstring WriteNoisePng(const std::string& path, int width, int height)
{
    QImage noise(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) noise.setPixel(x, y, QRandomGenerator::global()->generate() | 0xFF000000u);
    return noise.save(QString::fromStdString(path), "PNG") ? Widen(path) : L"";
}


// CPU ticks the engine's picture decoder children (processes of this one) have used.
long long DecoderChildTicks()
{
    long long ticks = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = ReadWholeFile(entry.path().string() + "/stat");
        size_t name = stat.find('('), end = stat.rfind(')');
        if (name == std::string::npos || end == std::string::npos || stat.substr(name + 1, end - name - 1) != "PictureDecoder")
            continue;
        std::istringstream fields(stat.substr(end + 2));
        std::string field;
        long long parent = 0, user = 0, system = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 4) parent = std::stoll(field);
            if (i == 14) user = std::stoll(field);
            if (i == 15) system = std::stoll(field);
        }
        if (parent == getpid()) ticks += user + system;
    }
    return ticks;
}

// The picture at path turned white in place, the file keeping its time and size (the
// PNG padded after its end, which decoders do not read): a reader that looks at the
// file's time and size sees no change, a decoder sees white.
bool WhitenKeepingStamp(const std::string& path)
{
    struct stat before {};
    QImage white(QString::fromStdString(path));
    if (stat(path.c_str(), &before) != 0 || white.isNull()) return false;
    white.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !white.save(&buffer, "PNG") || bytes.size() > before.st_size) return false;
    bytes.append(QByteArray(before.st_size - bytes.size(), '\0'));
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) return false;
    file.close();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// Waits until a decoder child has spent a fifth of a second of CPU since the call.
bool WaitForDecoderChildBusy()
{
    long long start = DecoderChildTicks();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEngineWaitMs);
    while (DecoderChildTicks() < start + sysconf(_SC_CLK_TCK) / 5) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class EngineHostilePictures : public CEngineTest {
protected:
    // A new scene, selected and composed: a check of the next case cannot pass on a
    // picture the scene before left behind (a busy machine composes it late).
    void UseScene(const std::wstring& name)
    {
        ASSERT_GE(core->AddScene(name.c_str()), 0);
        ASSERT_EQ(core->SelectScene(name.c_str()), 1);
        ASSERT_TRUE(WaitForPicture([&] { return IsEmpty(); })) << "the new scene composes nothing";
    }
    // Whether the picture read last is black throughout (looked at every 8th pixel).
    bool IsEmpty()
    {
        for (int y = 0; y < height; y += 8)
            for (int x = 0; x < rowBytes / 4; x += 8) {
                stPixel p = PixelAt(last, rowBytes, x, y);
                if (p.r > 16 || p.g > 16 || p.b > 16) return false;
            }
        return true;
    }
    // A folder holding the one picture, as a pack's frames folder.
    std::wstring FramesOf(const std::wstring& picture, const std::string& name)
    {
        std::string path = folder + "/frames-" + name;
        std::filesystem::create_directories(path);
        std::filesystem::copy_file(std::string(picture.begin(), picture.end()), path + "/000.png",
                                   std::filesystem::copy_options::overwrite_existing);
        return Widen(path);
    }
};

struct stHostile {
    const char* name;
    std::wstring file;
    bool refusedUnread;   // refused by its header: nothing is decoded at all
};

struct stLoader {
    const char* name;
    // Adds a source showing the picture; its name.
    std::function<std::wstring(const std::wstring& picture)> add;
    // What still shows of the source's sound parts ("" when it holds).
    std::function<std::string()> shows;
};

TEST_F(EngineHostilePictures, EveryLoaderRefusesOrBoundsThemOffTheCallersThread)
{
    std::string hugePath = folder + "/huge16000.png", lyingPath = folder + "/lying4096.png";
    ASSERT_TRUE(huge_png::WriteBlankPng(hugePath, 16000, 16000, 200));
    ASSERT_TRUE(huge_png::WriteBlankPng(lyingPath, 4096, 4096, 200, 4));
    std::wstring noise = WriteNoisePng(folder + "/noise.png", 600, 400);
    ASSERT_FALSE(noise.empty());
    std::string cutPath = folder + "/cut.png";
    std::filesystem::copy_file(folder + "/noise.png", cutPath);
    std::filesystem::resize_file(cutPath, std::filesystem::file_size(cutPath) / 2);
    printf("the PNG declaring 16000 x 16000 is %lld KB\n", (long long)std::filesystem::file_size(hugePath) / 1024);
    const stHostile hostiles[] = {
        {"a small PNG declaring 16000 x 16000", Widen(hugePath), true},
        {"a header declaring 4096 x 4096 over four rows", Widen(lyingPath), false},
        {"a picture cut in half", Widen(cutPath), false},
    };

    // Sound parts beside the hostile one, and the camera's stand-in picture.
    std::wstring head = WritePicture(folder, "head.png", 30, 60, kRed);
    std::wstring body = WritePicture(folder, "body.png", 10, 60, kGreen);
    std::wstring rear = WritePicture(folder, "rear.png", 30, 60, kBlue);
    std::wstring standIn = WritePicture(folder, "stand-in.png", kCameraWidth, kCameraHeight, kRed);
    std::wstring marker = WritePicture(folder, "marker.png", 16, 16, kMagenta);
    setenv("KAVRO_CAMERA_STAND_IN", (folder + "/stand-in.png").c_str(), 1);

    std::wstring face = L"Noto Sans CJK SC";
    std::wstring words = L"横幅";
    auto strip = [&](int hostilePart) {
        return [&, hostilePart](const std::wstring& picture) {
            std::wstring parts[3] = {head, body, rear};
            parts[hostilePart] = picture;
            stTextInfo info = StripInfo(words, face, parts[0], parts[1], parts[2]);
            std::wstring name = core->AddTextBackSource(&info, nullptr, 0);
            if (!name.empty()) core->SetSourcePosition(name.c_str(), 100, 100);
            return name;
        };
    };
    // The strip's sound parts along a row near its top.
    auto stripShows = [&](const char* hues) {
        return [&, hues]() {
            std::string found = HuesIn(last, rowBytes, 100, 103, 600, 104);
            for (const char* h = hues; *h; ++h)
                if (found.find(*h) == std::string::npos) return "no " + std::string(1, *h) + " in the strip: " + found;
            return std::string();
        };
    };
    auto banner = [&](bool atmosphere) {
        return [&, atmosphere](const std::wstring& picture) {
            stTestBanner banner(FramesOf(picture, atmosphere ? "atmosphere" : "banner"), 100, 100);
            if (atmosphere) banner.text[0] = 0;
            banner.anim.nMiddleDuration = 600000;
            banner.anim.nAtmosphere = atmosphere ? 1 : 0;
            return std::wstring(core->AddTextAnimatorSource(&banner.info, &banner.anim, nullptr, 0));
        };
    };
    const stLoader loaders[] = {
        {"strip head", strip(0), stripShows("GB")},
        {"strip body", strip(1), stripShows("RB")},
        {"strip rear", strip(2), stripShows("RG")},
        {"camera border",
         [&](const std::wstring& picture) {
             std::wstring name = core->AddCameraSource(L"Stand-in camera", standIn.c_str(), kCameraWidth, kCameraHeight,
                                                       false, 0xFFFFFFFF, 20, 20, 0, 1.0f, 100, false, false, true,
                                                       picture.c_str(), 40, 30);
             if (!name.empty()) core->SetSourcePosition(name.c_str(), 100, 100);
             return name;
         },
         [&] {
             // The camera whole: a border that never came covers nothing.
             return Expect(Near(PixelAt(last, rowBytes, 105, 105), kRed) && Near(PixelAt(last, rowBytes, 400, 300), kRed),
                           "the camera is not shown whole");
         }},
        {"score board",
         [&](const std::wstring& picture) {
             auto board = std::make_unique<stTextScoreInfo>();
             board->nX = 100;
             board->nY = 100;
             board->nWidth = 300;
             board->nHeight = 80;
             board->bFadeIn = false;
             ObsCopyText(board->szBackImage, kObsTextChars, picture.c_str());
             stTextScoreItem& item = board->items[0];
             item = {0, 0, 300, 80, 0, {}, 1};
             item.text.nFontSize = 40;
             item.text.nColor = (int)0xFFFFFF00;
             ObsCopyText(item.text.szFace, 128, face.c_str());
             ObsCopyText(item.text.szText, kObsTextChars, L"3 : 1");
             return std::wstring(core->AddTextScoreSource(board.get()));
         },
         [&] { return Expect(InkIn(100, 100, 400, 180), "no score in the board"); }},
        {"banner", banner(false), [&] { return Expect(InkIn(200, 120, 400, 160), "no text in the banner"); }},
        {"atmosphere", banner(true), [] { return std::string(); }},
    };

    // The first text drawn loads its face (seconds on a loaded machine): that is no
    // picture's wait, so a sound strip and banner are drawn once before the table.
    UseScene(L"预热");
    for (const stLoader& loader : {loaders[0], loaders[5]}) {
        std::wstring warm = loader.add(head);
        ASSERT_FALSE(warm.empty());
        EXPECT_TRUE(WaitForPicture([&] { return InkIn(100, 100, 600, 200); })) << loader.name << " draws its text";
        EXPECT_EQ(core->RemoveSource(warm.c_str(), nullptr), 1);
    }

    int scene = 0;
    qint64 longestOfAll = 0;
    for (const stHostile& hostile : hostiles)
        for (const stLoader& loader : loaders) {
            SCOPED_TRACE(std::string(loader.name) + " given " + hostile.name);
            UseScene(L"恶意" + std::to_wstring(++scene));
            CMemoryGrowthMeter memory;
            ASSERT_TRUE(memory.Start());
            auto begun = std::chrono::steady_clock::now();
            std::wstring name = loader.add(hostile.file);
            qint64 waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                 begun).count();
            EXPECT_FALSE(name.empty()) << "the source is made; its picture is refused or bounded";
            // Frames go on: a marker added after it shows, and so do the sound parts.
            const wchar_t* marked = core->AddImageSource(marker.c_str(), 100, false, 0, 0, 0, 0);
            ASSERT_TRUE(marked && *marked);
            std::string report;
            bool shown = WaitForPicture([&] {
                return Near(PixelAt(last, rowBytes, 8, 8), kMagenta) && (report = loader.shows()).empty();
            });
            EXPECT_TRUE(shown) << report;
            long long grown = memory.PeakGrowthMb();
            printf("%s given %s: the call took %lld ms, memory grew %lld MB at most\n", loader.name, hostile.name,
                   (long long)waited, grown);
            longestOfAll = std::max(longestOfAll, waited);
            // Decoding on the caller's thread took 6.7-15 s and 1.2-2.2 GB: memory tells
            // it, whatever the machine's load (the call's time is benchmarked).
            EXPECT_LT(grown, hostile.refusedUnread ? 64 : kOneDecodeMb + 64);
            if (!name.empty()) {
                EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
            }
            EXPECT_EQ(core->RemoveSource(marked, nullptr), 1);
        }
    RecordProperty("longest_ui_wait_ms", (int)longestOfAll);
}

// The site's four banners of 60 frames of 1024 x 1024 (240 MB each decoded) took the
// program from 172 MB to 1.3 GB: together they are kept within the budget for all
// pictures, each at smaller frames, and each still shows its own grey.
TEST_F(EngineHostilePictures, FourHeavyBannersStayWithinTheBudgetForAllPictures)
{
    UseScene(L"四横幅");
    const int greys[4] = {60, 100, 140, 180};
    std::vector<std::wstring> packs;
    for (int i = 0; i < 4; ++i) {
        std::string frame = folder + "/grey" + std::to_string(i) + ".png", pack = folder + "/heavy" + std::to_string(i);
        ASSERT_TRUE(huge_png::WriteBlankPng(frame, 1024, 1024, (unsigned char)greys[i]));
        std::filesystem::create_directories(pack);
        for (int f = 0; f < 60; ++f)
            std::filesystem::create_hard_link(frame, pack + "/" + std::to_string(100 + f) + ".png");
        packs.push_back(Widen(pack));
    }
    CMemoryGrowthMeter memory;
    ASSERT_TRUE(memory.Start());
    std::vector<std::wstring> names;
    for (int i = 0; i < 4; ++i) {
        stTextInfo info;
        std::wstring none;
        info.pText = none.data();
        stAnimInfo anim;
        anim.pBackPictures = packs[(size_t)i].data();
        anim.bHasBack = anim.bHasMiddle = anim.bLoaded = true;
        anim.nWidth = anim.nHeight = 1024;
        anim.nX = i * 320;
        anim.nY = 0;
        anim.nMiddleDuration = 600000;
        names.push_back(core->AddTextAnimatorSource(&info, &anim, nullptr, 0));
        ASSERT_FALSE(names.back().empty());
    }
    std::vector<stExpectedPixel> each;
    for (int i = 0; i < 4; ++i) each.push_back({i * 320 + 100, 100, QColor(greys[i], greys[i], greys[i])});
    std::string report;
    EXPECT_TRUE(WaitForPixels(core, each, &report, 120000)) << report;
    long long grown = memory.PeakGrowthMb();
    printf("four banners of 60 x 1024 x 1024: memory grew %lld MB at most\n", grown);
    // Kept whole they took 1.9 GB. Within the budget, its 512 MB of textures, and the
    // decoder's pictures on their way to them (the allocator keeps what one banner or
    // two held, for the next) stay below twice the budget.
    EXPECT_LT(grown, 2 * kAllPicturesMb);
    for (const std::wstring& name : names) EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

// Each kind decodes its pictures once and keeps them while it lives: once shown, its
// picture files turn white with their times and sizes kept (a changed file is read
// again, so these must look unchanged) and the source is changed in a way that keeps
// them (a text's colour, the camera's key): the change shows, over the pictures as
// they were. The strip decoded them again at every repaint; the banner, the board and
// the border at every change.
TEST_F(EngineHostilePictures, PicturesAreDecodedOnceAndKeptWhileTheSourceLives)
{
    const QColor kYellow(255, 255, 0);
    auto inkOf = [&](QColor colour) {
        return [&, colour] {
            for (int y = 100; y < 180; ++y)
                for (int x = 100; x < 500; ++x)
                    if (Near(PixelAt(last, rowBytes, x, y), colour, 40)) return true;
            return false;
        };
    };
    std::wstring face = L"Noto Sans CJK SC", words = L"横幅文字";
    std::string kept = folder + "/kept";
    std::filesystem::create_directories(kept);
    std::wstring head = WritePicture(kept, "head.png", 30, 60, kRed), body = WritePicture(kept, "body.png", 10, 60, kGreen),
                 rear = WritePicture(kept, "rear.png", 30, 60, kBlue);
    std::wstring back = WritePicture(kept, "back.png", 300, 80, kGreen);
    std::string frames = kept + "/frames";
    std::filesystem::create_directories(frames);
    WritePicture(frames, "000.png", 400, 80, kGreen);
    std::wstring standIn = WritePicture(folder, "kept-stand-in.png", kCameraWidth, kCameraHeight, kRed);
    setenv("KAVRO_CAMERA_STAND_IN", (folder + "/kept-stand-in.png").c_str(), 1);
    // A blue frame around a transparent opening from (40, 30), as border packs draw.
    QImage frame(kCameraWidth, kCameraHeight, QImage::Format_ARGB32);
    frame.fill(kBlue);
    {
        QPainter painter(&frame);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(40, 30, kCameraWidth - 80, kCameraHeight - 60, Qt::transparent);
    }
    ASSERT_TRUE(frame.save(QString::fromStdString(kept + "/border.png"), "PNG"));
    std::wstring border = Widen(kept + "/border.png");

    stTextInfo strip = StripInfo(words, face, head, body, rear);
    auto board = std::make_unique<stTextScoreInfo>();
    board->nX = board->nY = 100;
    board->nWidth = 300;
    board->nHeight = 80;
    board->bFadeIn = false;
    ObsCopyText(board->szBackImage, kObsTextChars, back.c_str());
    board->items[0] = {0, 0, 300, 80, 0, {}, 1};
    board->items[0].text.nFontSize = 40;
    board->items[0].text.nColor = (int)0xFFFFFF00;
    ObsCopyText(board->items[0].text.szFace, 128, face.c_str());
    ObsCopyText(board->items[0].text.szText, kObsTextChars, L"3 : 1");
    stTextInfo bannerText = strip;
    bannerText.pHeadPicture = bannerText.pBodyPicture = bannerText.pRearPicture = nullptr;
    bannerText.nFontSize = 30;
    bannerText.nTextBoxWidth = 300;
    bannerText.nTextBoxHeight = 60;
    std::wstring framesFolder = Widen(frames);
    stAnimInfo anim;
    anim.pBackPictures = framesFolder.data();
    anim.bHasBack = anim.bHasMiddle = anim.bLoaded = true;
    anim.nWidth = 400;
    anim.nHeight = 80;
    anim.nTextX = 50;
    anim.nTextY = 10;
    anim.nX = anim.nY = 100;
    anim.nMiddleDuration = 600000;
    auto camera = [&](const wchar_t* name, bool keyed) {
        return core->UpdateCameraSource(name, L"Stand-in camera", standIn.c_str(), kCameraWidth, kCameraHeight, keyed,
                                        0xFFFF0000, 100, 20, 0, 1.0f, 100, false, false, true, border.c_str(), 40, 30);
    };

    const struct {
        const char* kind;
        std::function<std::wstring()> add;
        std::function<bool()> shows;          // its pictures
        std::function<bool(const wchar_t*)> change;
        std::function<bool()> changed;
    } cases[] = {
        {"strip",
         [&] {
             std::wstring name = core->AddTextBackSource(&strip, nullptr, 0);
             core->SetSourcePosition(name.c_str(), 100, 100);
             return name;
         },
         [&] {
             std::string hues = HuesIn(last, rowBytes, 100, 103, 600, 104);
             return hues.find('R') != std::string::npos && hues.find('G') != std::string::npos &&
                    hues.find('B') != std::string::npos;
         },
         [&](const wchar_t* name) { return core->SetTextBackColor(name, 0xFFFF00FF) == 1; }, inkOf(kMagenta)},
        {"score board", [&] { return std::wstring(core->AddTextScoreSource(board.get())); },
         [&] { return Near(PixelAt(last, rowBytes, 105, 105), kGreen); },
         [&](const wchar_t* name) {
             board->items[0].text.nColor = (int)0xFFFF00FF;
             return core->UpdateTextScoreSource(name, board.get()) == 1;
         },
         inkOf(kMagenta)},
        {"banner", [&] { return std::wstring(core->AddTextAnimatorSource(&bannerText, &anim, nullptr, 0)); },
         [&] { return Near(PixelAt(last, rowBytes, 105, 105), kGreen); },
         [&](const wchar_t* name) {
             bannerText.dwColor = 0xFFFF00FF;
             return core->UpdateTextAnimatorSource(name, &bannerText, &anim, nullptr) == 1;
         },
         inkOf(kMagenta)},
        {"camera border",
         [&] {
             std::wstring name = core->AddCameraSource(L"Stand-in camera", standIn.c_str(), kCameraWidth, kCameraHeight,
                                                       false, 0xFFFF0000, 100, 20, 0, 1.0f, 100, false, false, true,
                                                       border.c_str(), 40, 30);
             core->SetSourcePosition(name.c_str(), 100, 100);
             return name;
         },
         [&] { return Near(PixelAt(last, rowBytes, 105, 105), kBlue) && Near(PixelAt(last, rowBytes, 410, 330), kBlue); },
         [&](const wchar_t* name) { return camera(name, true) == 1; },
         // The red camera keyed out inside the opening.
         [&] { return !Near(PixelAt(last, rowBytes, 260, 220), kRed); }},
    };
    int scene = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        UseScene(L"保留" + std::to_wstring(++scene));
        ASSERT_TRUE(WritePicture(kept, "head.png", 30, 60, kRed).size() && WritePicture(kept, "body.png", 10, 60, kGreen).size() &&
                    WritePicture(kept, "rear.png", 30, 60, kBlue).size() && WritePicture(kept, "back.png", 300, 80, kGreen).size() &&
                    WritePicture(frames, "000.png", 400, 80, kGreen).size() &&
                    frame.save(QString::fromStdString(kept + "/border.png"), "PNG"));
        std::wstring name = c.add();
        ASSERT_FALSE(name.empty());
        ASSERT_TRUE(WaitForPicture(c.shows)) << "its pictures show";
        // The files turn white: a source that decodes them again shows white.
        for (const char* file : {"head.png", "body.png", "rear.png", "back.png", "frames/000.png", "border.png"})
            ASSERT_TRUE(WhitenKeepingStamp(kept + "/" + file)) << file;
        ASSERT_TRUE(c.change(name.c_str()));
        EXPECT_TRUE(WaitForPicture([&] { return c.changed() && c.shows(); })) << "changed, its pictures kept";
        EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
    }
}

// Every picture kind's file passes the door: weighed by what its decoding costs
// (every frame of a GIF, the largest canvas a frame reaches), decoded on the picture
// worker at the size drawn within the budget for all pictures, or refused (logged)
// when the door cannot weigh it. The call returns without decoding, memory stays
// far below what the files declare, and frames go on. libobs' kinds took 7.6-27.6 s
// on the caller's thread and 2-3 GB for these; a folder's TGA stopped the frames.
TEST_F(EngineHostilePictures, EveryPictureKindPassesTheDoorOffTheCallersThread)
{
    std::string gifMany = folder + "/many-frames.gif", gifLate = folder + "/late-large-frame.gif";
    std::vector<stGifFrame> many;
    for (int i = 0; i < 536; ++i) many.push_back({0, 0, 1000, 1000, (uint8_t)(i % 3)});
    ASSERT_TRUE(WriteGif(gifMany, 1000, 1000, many));
    std::string gifLogo = folder + "/logo-frames.gif";   // its refusal logged apart
    many.resize(530);
    ASSERT_TRUE(WriteGif(gifLogo, 1000, 1000, many));
    ASSERT_TRUE(WriteGif(gifLate, 100, 100, {{0, 0, 100, 100, 0}, {0, 0, 4096, 4096, 1}}));
    printf("GIF of 536 frames of 1000 x 1000: %lld KB; GIF of a 100 x 100 screen with a 4096 x 4096 frame: %lld KB\n",
           (long long)std::filesystem::file_size(gifMany) / 1024, (long long)std::filesystem::file_size(gifLate) / 1024);
    std::string tga = folder + "/huge.tga", qoi = folder + "/huge.qoi";
    ASSERT_TRUE(WriteHeaderOnly(tga, TgaHeader(16000, 16000)));
    ASSERT_TRUE(WriteHeaderOnly(qoi, QoiHeader(16000, 16000)));
    auto folderOf = [&](const std::string& file, const std::string& name) {
        std::string path = folder + "/door-" + name;
        std::filesystem::create_directories(path);
        WritePicture(path, "000.png", 48, 48, kBlue);
        std::filesystem::copy_file(file, path + "/001" + std::filesystem::path(file).extension().string(),
                                   std::filesystem::copy_options::overwrite_existing);
        return Widen(path);
    };
    std::wstring tgaFolder = folderOf(tga, "tga"), qoiFolder = folderOf(qoi, "qoi"), gifFolder = folderOf(gifMany, "gif");
    // A frame of the GIFs (red or green) shows there.
    auto GifFrameAt = [&](int x, int y) {
        stPixel p = PixelAt(last, rowBytes, x, y);
        return Near(p, kRed) || Near(p, kGreen);
    };
    auto picture = [&](const std::string& file) {
        return [&, file] { return std::wstring(core->AddImageSource(Widen(file).c_str(), 100, false, 0, 0, 0, 0)); };
    };
    auto animation = [&](const std::wstring& entry) {
        return [&, entry] {
            const wchar_t* entries[] = {entry.c_str()};
            return std::wstring(core->AddAnimSource(entries, 1, true, 0, 0));
        };
    };
    const struct {
        const char* why;
        std::function<std::wstring()> add;
        bool made;   // weighed and within the limits: made, decoded (or refused) on the worker
        std::function<bool()> settled;   // what the worker's outcome shows
    } cases[] = {
        {"a picture: a GIF of 536 frames of 1000 x 1000", picture(gifMany), true,
         [&] { return EngineLogContains(folder, L"536 pictures of 1000x1000"); }},
        {"a picture: a GIF of a 100 x 100 screen with a later 4096 x 4096 frame", picture(gifLate), true,
         [&] { return GifFrameAt(50, 50); }},
        {"a logo: a GIF of 530 frames of 1000 x 1000",
         [&] { return std::wstring(core->AddLogoSource(Widen(gifLogo).c_str(), 0, 0, 1, 0, false, nullptr, 1)); }, true,
         [&] { return EngineLogContains(folder, L"530 pictures of 1000x1000"); }},
        {"an animation of a folder holding the GIF of 536 frames (shown at the first picture's 48 x 48)",
         animation(gifFolder), true, [&] { return GifFrameAt(24, 24); }},
        {"a picture: a TGA declaring 16000 x 16000", picture(tga), false, [] { return true; }},
        {"a picture: a QOI, which the door cannot weigh", picture(qoi), false, [] { return true; }},
        {"an animation of a folder holding the TGA", animation(tgaFolder), false, [] { return true; }},
        {"an animation of a folder holding the QOI (no picture name: left out, the PNG shown)", animation(qoiFolder),
         true, [&] { return Near(PixelAt(last, rowBytes, 24, 24), kBlue); }},
    };
    std::wstring marker = WritePicture(folder, "door-marker.png", 16, 16, kMagenta);
    int scene = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        UseScene(L"门" + std::to_wstring(++scene));
        CMemoryGrowthMeter memory;
        ASSERT_TRUE(memory.Start());
        auto begun = std::chrono::steady_clock::now();
        std::wstring name = c.add();
        qint64 waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
        long long atReturn = memory.PeakGrowthMb();
        EXPECT_EQ(!name.empty(), c.made);
        // Frames go on: a marker added after it shows.
        const wchar_t* marked = core->AddImageSource(marker.c_str(), 100, false, 0, 0, 0, 0);
        ASSERT_TRUE(marked && *marked);
        std::string report;
        EXPECT_TRUE(WaitForPixels(core, {{8, 8, kMagenta}}, &report)) << report;
        EXPECT_TRUE(WaitForPicture(c.settled)) << "the worker's outcome shows";
        long long grown = memory.PeakGrowthMb();
        printf("%s: the call took %lld ms on the caller's thread, memory grew %lld MB by its return and %lld MB at "
               "most after\n", c.why, (long long)waited, atReturn, grown);
        EXPECT_LT(atReturn, 64) << "nothing is decoded by the call";
        EXPECT_LT(grown, 400) << "libobs' kinds took 2 GB and more";
        if (!name.empty()) {
            EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
        }
        EXPECT_EQ(core->RemoveSource(marked, nullptr), 1);
    }
    // The TGA is weighed by its header and refused by its size; the QOI cannot be weighed.
    EXPECT_TRUE(EngineLogContains(folder, L"OBS picture refused: " + Widen(tga) + L" declares 1 frames of up to 16000x16000"));
    EXPECT_TRUE(EngineLogContains(folder, L"OBS picture refused: " + Widen(qoi) + L" cannot be weighed"));
}

// Every format the host's picture dialog offers passes the door and shows: PNG, JPEG,
// BMP, GIF and DDS (which Debian's Qt plug-ins do not read: libavcodec decodes it);
// a DDS declaring 16000 x 16000 is refused by its header.
TEST_F(EngineHostilePictures, EveryFormatThePictureDialogOffersShows)
{
    UseScene(L"格式");
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(kRed);
    std::vector<std::string> files;
    for (const char* format : {"png", "jpg", "bmp"}) {
        files.push_back(folder + "/format." + format);
        ASSERT_TRUE(red.save(QString::fromStdString(files.back()), format));
    }
    files.push_back(folder + "/format.gif");
    ASSERT_TRUE(WriteGif(files.back(), 64, 64, {{0, 0, 64, 64, 0}}));
    files.push_back(folder + "/format.dds");
    ASSERT_TRUE(WriteDds(files.back(), 64, 64, 0xFFFF0000));
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::wstring name = core->AddImageSource(Widen(file).c_str(), 100, false, 0, 0, 0, 0);
        ASSERT_FALSE(name.empty());
        core->SetSourcePosition(name.c_str(), 100, 100);
        std::string report;
        EXPECT_TRUE(WaitForPixels(core, {{132, 132, kRed}}, &report)) << report;
        EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
        EXPECT_TRUE(WaitForPixels(core, {{132, 132, QColor(0, 0, 0)}}, &report)) << report;
    }
    std::string huge = folder + "/huge.dds";
    ASSERT_TRUE(WriteDds(huge, 16000, 16000, 0, false));
    EXPECT_STREQ(core->AddImageSource(Widen(huge).c_str(), 100, false, 0, 0, 0, 0), L"");
    EXPECT_TRUE(EngineLogContains(folder, L"OBS picture refused: " + Widen(huge) + L" declares"));
}

// A DDS whose pixels the engine does not draw (a palette or grey one) passes the
// door by its header and then decodes to nothing: every kind that asked for it says
// so once in the log, with the decoder's reason, and frames go on.
TEST_F(EngineHostilePictures, ADdsTheEngineCannotDrawIsLoggedOnceWithItsReason)
{
    UseScene(L"DDS");
    std::wstring face = L"Noto Sans CJK SC", words = L"DDS", none;
    const struct {
        const char* why;
        eDdsLayout layout;
        bool strip;   // the strip's head, else a picture
    } cases[] = {
        {"a palette DDS as a picture", eDdsLayout::Palette8, false},
        {"a grey DDS as a picture", eDdsLayout::Grey8, false},
        {"a palette DDS as a strip's head", eDdsLayout::Palette8, true},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string path = folder + "/undrawn-" + std::to_string(++row) + ".dds";
        ASSERT_TRUE(WriteDds(path, 64, 64, 0xFFFF0000, true, c.layout));
        std::wstring file = Widen(path);
        stTextInfo info = StripInfo(words, face, file, none, none);
        std::wstring name = c.strip ? core->AddTextBackSource(&info, nullptr, 0)
                                    : core->AddImageSource(file.c_str(), 100, false, 0, 0, 0, 0);
        ASSERT_FALSE(name.empty()) << "its header passes the door";
        core->SetSourcePosition(name.c_str(), 100, 100);
        std::wstring logged = L"OBS picture not decoded: " + file + L": its pixels are ";
        EXPECT_TRUE(WaitUntil([&] { return EngineLogContains(folder, logged); })) << "the refusal is logged";
        // Frames go on past it (and the source is drawn at the new size it asks for
        // once drawn), and the refusal is not logged again.
        std::wstring marker = WritePicture(folder, "undrawn-marker.png", 16, 16, kMagenta);
        const wchar_t* marked = core->AddImageSource(marker.c_str(), 100, false, 0, 0, 0, 0);
        ASSERT_TRUE(marked && *marked);
        std::string report;
        EXPECT_TRUE(WaitForPixels(core, {{8, 8, kMagenta}}, &report)) << report;
        EXPECT_EQ(EngineLogCount(folder, L"OBS picture not decoded: " + file), 1);
        EXPECT_EQ(core->RemoveSource(marked, nullptr), 1);
        EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
    }
}

// The GIF whose later frame is larger than its screen is drawn: its frames are
// decoded on the worker, kept at the screen's size, and shown in turn.
TEST_F(EngineHostilePictures, AGifWithALargerLaterFrameIsShownAtItsScreenSize)
{
    UseScene(L"动图");
    std::string gif = folder + "/shown-late-large.gif";
    ASSERT_TRUE(WriteGif(gif, 100, 100, {{0, 0, 100, 100, 0}, {0, 0, 4096, 4096, 1}}));
    std::wstring name = core->AddImageSource(Widen(gif).c_str(), 100, false, 0, 0, 0, 0);
    ASSERT_FALSE(name.empty());
    int width = 0, height = 0;
    EXPECT_TRUE(core->GetImageSize(Widen(gif).c_str(), &width, &height));
    EXPECT_EQ(width, 100);
    EXPECT_EQ(height, 100);
    std::string report;
    EXPECT_TRUE(WaitForPixels(core, {{50, 50, kRed}, {150, 150, QColor(0, 0, 0)}}, &report)) << report;
    EXPECT_TRUE(WaitForPixels(core, {{50, 50, kGreen}}, &report)) << "its frames turn: " << report;
    EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

// A shown picture's file replaced by one declaring 16000 x 16000 is weighed again on
// the worker and refused (logged): frames go on and memory stays flat. libobs read it
// again on its video thread (no frames for 17 s, 2.96 GB). Replaced by a sound
// picture, that one shows.
TEST_F(EngineHostilePictures, AReplacedFileIsReadAgainThroughTheDoor)
{
    UseScene(L"替换");
    std::string shownPath = folder + "/replaced.png";
    WritePicture(folder, "replaced.png", 64, 64, kRed);
    std::wstring name = core->AddImageSource(Widen(shownPath).c_str(), 100, false, 0, 0, 0, 0);
    ASSERT_FALSE(name.empty());
    std::string report;
    ASSERT_TRUE(WaitForPixels(core, {{32, 32, kRed}}, &report)) << report;

    CMemoryGrowthMeter memory;
    ASSERT_TRUE(memory.Start());
    std::string huge = folder + "/replacing-huge.png";
    ASSERT_TRUE(huge_png::WriteBlankPng(huge, 16000, 16000, 200));
    std::filesystem::rename(huge, shownPath);
    EXPECT_TRUE(WaitUntil([&] { return EngineLogContains(folder, Widen(shownPath) + L" declares"); }))
        << "the changed file is weighed again";
    std::wstring marker = WritePicture(folder, "replaced-marker.png", 16, 16, kMagenta);
    const wchar_t* marked = core->AddImageSource(marker.c_str(), 100, false, 0, 0, 0, 0);
    ASSERT_TRUE(marked && *marked);
    core->SetSourcePosition(marked, 200, 0);
    EXPECT_TRUE(WaitForPixels(core, {{208, 8, kMagenta}}, &report)) << "frames go on: " << report;
    long long grown = memory.PeakGrowthMb();
    printf("a shown picture replaced by a PNG declaring 16000 x 16000: memory grew %lld MB at most\n", grown);
    EXPECT_LT(grown, 64);

    std::string sound = folder + "/replacing-green.png";
    WritePicture(folder, "replacing-green.png", 64, 64, kGreen);
    std::filesystem::rename(sound, shownPath);
    EXPECT_TRUE(WaitForPixels(core, {{32, 32, kGreen}}, &report)) << "the sound file shows: " << report;
    EXPECT_EQ(core->RemoveSource(marked, nullptr), 1);
    EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

// Thirty pictures of 4096 x 4096, each within the limits, share the one budget for
// all pictures: each call returns without decoding, the first are kept and the rest
// kept smaller or refused (logged), and frames go on. libobs' kinds took 2.5-5.9 s a
// call and 1.9 GB.
TEST_F(EngineHostilePictures, ThirtyLargePicturesShareTheBudgetForAllPictures)
{
    UseScene(L"三十");
    std::string large = folder + "/large4096.png";
    ASSERT_TRUE(huge_png::WriteBlankPng(large, 4096, 4096, 120));
    // A picture shown before them keeps its share.
    std::wstring marker = WritePicture(folder, "thirty-marker.png", 16, 16, kMagenta);
    std::wstring marked = core->AddImageSource(marker.c_str(), 100, false, 0, 0, 0, 0);
    ASSERT_FALSE(marked.empty());
    std::string report;
    ASSERT_TRUE(WaitForPixels(core, {{8, 8, kMagenta}}, &report)) << report;
    CMemoryGrowthMeter memory;
    ASSERT_TRUE(memory.Start());
    uint32_t framesBefore = ObsCounter("obs_get_total_frames"), laggedBefore = ObsCounter("obs_get_lagged_frames");
    std::vector<std::wstring> names;
    qint64 longest = 0, total = 0;
    for (int i = 0; i < 30; ++i) {
        std::string one = folder + "/large" + std::to_string(i) + ".png";
        std::filesystem::create_hard_link(large, one);
        auto begun = std::chrono::steady_clock::now();
        names.push_back(core->AddImageSource(Widen(one).c_str(), 100, false, 0, 0, 0, 0));
        core->SetSourcePosition(names.back().c_str(), 100, 100);
        qint64 waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
        longest = std::max(longest, waited);
        total += waited;
        ASSERT_FALSE(names.back().empty());
    }
    long long atReturn = memory.PeakGrowthMb();
    EXPECT_TRUE(WaitForPixels(core, {{200, 200, QColor(120, 120, 120)}}, &report)) << report;
    EXPECT_TRUE(WaitUntil([&] { return EngineLogContains(folder, L"left of the 512 MB for all pictures"); }))
        << "the budget is reached";
    // Frames go on, the picture shown before them still shown.
    core->SetSourcePosition(marked.c_str(), 20, 0);
    EXPECT_TRUE(WaitForPixels(core, {{28, 8, kMagenta}}, &report)) << "frames go on: " << report;
    long long grown = memory.PeakGrowthMb();
    printf("thirty pictures of 4096 x 4096: the calls took %lld ms in all, %lld ms at most; memory grew %lld MB by "
           "their return and %lld MB at most; %u of %u frames lagged meanwhile\n", (long long)total, (long long)longest,
           atReturn, grown, ObsCounter("obs_get_lagged_frames") - laggedBefore,
           ObsCounter("obs_get_total_frames") - framesBefore);
    // The picture worker decodes while the calls go on (on a loaded machine it has
    // kept several pictures by their return), within the budget's 512 MB, as textures,
    // and one decode on its way; the decodes before it freed their buffers. Calls that
    // decoded on the caller's thread held every picture: 30 of 64 MB.
    const long long workerMb = kAllPicturesMb + 2 * kOneDecodeMb + kFreedStillHeldMb;
    EXPECT_LT(atReturn, workerMb) << "nothing is decoded by the calls";
    EXPECT_LT(grown, workerMb);
    EXPECT_EQ(core->RemoveSource(marked.c_str(), nullptr), 1);
    for (const std::wstring& name : names) EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

// A strip's pictures are kept at the height the strip is drawn, not their files'
// size: eight strips whose head is 4096 x 4096 hold a few MB, where each held 64 MB
// and eight took the whole budget.
TEST_F(EngineHostilePictures, AStripKeepsItsPicturesAtTheSizeTheyAreDrawn)
{
    UseScene(L"条幅");
    std::string large = folder + "/strip-head4096.png";
    ASSERT_TRUE(huge_png::WriteBlankPng(large, 4096, 4096, 200));
    std::wstring head = Widen(large), body = WritePicture(folder, "strip-body.png", 10, 60, kGreen),
                 rear = WritePicture(folder, "strip-rear.png", 30, 60, kBlue);
    std::wstring face = L"Noto Sans CJK SC", words = L"横幅";
    CMemoryGrowthMeter memory;
    ASSERT_TRUE(memory.Start());
    std::vector<std::wstring> names;
    for (int i = 0; i < 8; ++i) {
        stTextInfo info = StripInfo(words, face, head, body, rear);
        info.nPictureIndex = -1;   // the pictures given, no pack's
        names.push_back(core->AddTextBackSource(&info, nullptr, 0));
        ASSERT_FALSE(names.back().empty());
        core->SetSourcePosition(names.back().c_str(), 10, 10 + 85 * i);
    }
    std::string report;
    // The last strip's head, grey, at its left.
    EXPECT_TRUE(WaitForPixels(core, {{15, 10 + 85 * 7 + 30, QColor(200, 200, 200)}}, &report)) << report;
    std::wstring marker = WritePicture(folder, "strip-marker.png", 16, 16, kMagenta);
    const wchar_t* marked = core->AddImageSource(marker.c_str(), 100, false, 0, 0, 0, 0);
    ASSERT_TRUE(marked && *marked);
    core->SetSourcePosition(marked, 1200, 0);
    EXPECT_TRUE(WaitForPixels(core, {{1208, 8, kMagenta}}, &report)) << report;
    EXPECT_TRUE(WaitForPixels(core, {{15, 10 + 30, QColor(200, 200, 200)}}, &report)) << "every head shows: " << report;
    long long grown = memory.PeakGrowthMb();
    printf("eight strips with a head of 4096 x 4096: memory grew %lld MB at most\n", grown);
    // One head decoded at a time on its way (64 MB) and the kept heads of about 90 x 90.
    EXPECT_LT(grown, 2 * kOneDecodeMb);
    EXPECT_EQ(core->RemoveSource(marked, nullptr), 1);
    for (const std::wstring& name : names) EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

// DejaVu Sans registered with the host's Qt application under another family of as
// many letters, its ascent and descent raised to lineEm times its size in all: a face
// whose lines are far taller than most faces'. Empty when it cannot be made.
QString AddTallFace(const QByteArray& family, int ascentEm, int descentEm)
{
    QFile file(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    const QByteArray original = "DejaVu Sans";
    if (family.size() != original.size() || !file.open(QIODevice::ReadOnly)) return QString();
    QByteArray font = file.readAll();
    auto u16 = [&](int at) { return ((int)(uint8_t)font[at] << 8) | (uint8_t)font[at + 1]; };
    auto u32 = [&](int at) { return (u16(at) << 16) | u16(at + 2); };
    auto put16 = [&](int at, int v) {
        font[at] = (char)((v >> 8) & 0xFF);
        font[at + 1] = (char)(v & 0xFF);
    };
    std::map<QByteArray, std::pair<int, int>> tables;   // tag: offset, length
    for (int i = 0; i < u16(4); ++i) tables[font.mid(12 + 16 * i, 4)] = {u32(12 + 16 * i + 8), u32(12 + 16 * i + 12)};
    if (!tables.count("head") || !tables.count("hhea") || !tables.count("OS/2") || !tables.count("name")) return QString();
    int em = u16(tables["head"].first + 18), ascent = ascentEm * em, descent = descentEm * em;
    int hhea = tables["hhea"].first, os2 = tables["OS/2"].first;
    put16(hhea + 4, ascent);
    put16(hhea + 6, -descent);
    put16(hhea + 8, 0);   // line gap
    for (int at : {os2 + 68, os2 + 74}) put16(at, ascent);   // typographic and Windows ascent
    put16(os2 + 70, -descent);
    put16(os2 + 72, 0);
    put16(os2 + 76, descent);
    // The family in the name table, as bytes and as UTF-16BE.
    auto wide = [](const QByteArray& text) {
        QByteArray out;
        for (char c : text) out.append('\0').append(c);
        return out;
    };
    auto [at, length] = tables["name"];
    QByteArray names = font.mid(at, length);
    names.replace(original, family).replace(wide(original), wide(family));
    font.replace(at, length, names);
    // Asking for the families registers it with the system's font list, where the
    // engine looks for a record's face.
    bool added = QFontDatabase::addApplicationFontFromData(font) >= 0 &&
                 QFontDatabase().families().contains(QString::fromLatin1(family));
    return added ? QString::fromLatin1(family) : QString();
}

// The longest run of pixels down a column that are neither of two colours: an edge
// between them drawn from a picture kept smaller than drawn is smeared over a few.
int LongestMixedRun(const std::vector<uint8_t>& picture, int rowBytes, int x, int y0, int y1, QColor a, QColor b)
{
    int longest = 0, run = 0;
    for (int y = y0; y <= y1; ++y) {
        stPixel p = PixelAt(picture, rowBytes, x, y);
        run = Near(p, a, 40) || Near(p, b, 40) ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

// A strip's head is kept at the height the strip is painted at, whatever its face's
// line spacing: a face whose lines are ten times its size (where the strip was taken
// as one and a half times) draws its head sharp, not from a picture kept at a
// quarter of its height, and the other faces draw theirs sharp and whole too. The
// head, 4096 x 4096 of eight red and blue bands, shows as a square at the strip's
// left with its band edges one pixel wide.
TEST_F(EngineHostilePictures, AStripsHeadIsSharpWhateverTheLineSpacingOfItsFace)
{
    QString tall = AddTallFace("DejaVu Tall", 8, 2);
    ASSERT_FALSE(tall.isEmpty()) << "the tall face could not be made";
    QImage bands(4096, 4096, QImage::Format_RGB32);
    QPainter painter(&bands);
    for (int i = 0; i < 8; ++i) painter.fillRect(0, 512 * i, 4096, 512, i % 2 ? kBlue : kRed);
    painter.end();
    std::string headPath = folder + "/banded-head4096.png";
    ASSERT_TRUE(bands.save(QString::fromStdString(headPath), "PNG"));
    std::wstring head = Widen(headPath), none, words = L"横";
    const struct {
        const char* why;
        QString face;
        int fontSize;
    } cases[] = {
        {"lines ten times the size: the strip is far taller than one and a half lines", tall, 40},
        {"lines 1.45 times the size", QStringLiteral("Noto Sans CJK SC"), 40},
        {"lines 1.18 times the size: the strip is lower than one and a half lines", QStringLiteral("DejaVu Sans"), 40},
        {"a large font", QStringLiteral("Noto Sans CJK SC"), 200},
    };
    int row = 0;
    std::string report;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        UseScene(L"清晰" + std::to_wstring(++row));
        std::wstring face = c.face.toStdWString();
        stTextInfo info = StripInfo(words, face, head, none, none);
        info.nFontSize = c.fontSize;
        std::wstring name = core->AddTextBackSource(&info, nullptr, 0);
        ASSERT_FALSE(name.empty());
        core->SetSourcePosition(name.c_str(), 10, 10);
        // The head's top band shows at the strip's top left.
        ASSERT_TRUE(WaitForPixels(core, {{14, 14, kRed}}, &report)) << report;
        int rowBytes = 0, height = 0;
        std::vector<uint8_t> picture = GrabPicture(core, &rowBytes, &height);
        ASSERT_FALSE(picture.empty());
        stBox red = BoxOfHue(picture, rowBytes, 'R', 0, 0, 1280, 720), blue = BoxOfHue(picture, rowBytes, 'B', 0, 0, 1280, 720);
        stBox headBox = red;
        headBox.x0 = std::min(red.x0, blue.x0), headBox.y0 = std::min(red.y0, blue.y0);
        headBox.x1 = std::max(red.x1, blue.x1), headBox.y1 = std::max(red.y1, blue.y1);
        ASSERT_FALSE(blue.Empty()) << "the head's blue bands show";
        EXPECT_EQ(headBox.x0, 10);
        EXPECT_EQ(headBox.y0, 10);
        EXPECT_NEAR(headBox.Width(), headBox.Height(), 2) << "the square head keeps its proportions";
        int smear = LongestMixedRun(picture, rowBytes, (int)headBox.CentreX(), headBox.y0, headBox.y1, kRed, kBlue);
        printf("%s: the head is drawn at %s, its band edges %d pixels wide at most\n", c.why, headBox.Text().c_str(), smear);
        EXPECT_LE(smear, 2) << "the head's band edges are smeared: its picture was kept smaller than drawn";
        EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
        // Gone from the picture before the next row looks.
        EXPECT_TRUE(WaitForPixels(core, {{14, 14, QColor(0, 0, 0)}}, &report)) << report;
    }
}

// The picture kinds (picture, logo, picture-folder animation) weigh what they are
// given at the door before a source is made. A PNG declaring 16000 x 16000, given as
// the file or inside the folder, is refused at once (logged) and memory stays flat;
// libobs' slide show decoded it (2 GB). (A saved scene's pictures grown since: the
// engine restart test.)
TEST_F(EngineHostilePictures, LibobsPictureKindsAreGivenOnlyPicturesWithinTheLimits)
{
    UseScene(L"自带图片");
    std::string huge = folder + "/kinds-huge.png", frames = folder + "/kinds-frames";
    ASSERT_TRUE(huge_png::WriteBlankPng(huge, 16000, 16000, 200));
    std::filesystem::create_directories(frames);
    WritePicture(frames, "000.png", 48, 48, kBlue);
    std::filesystem::copy_file(huge, frames + "/001.png");
    std::wstring file = Widen(huge), framesFolder = Widen(frames);
    const wchar_t* folders[] = {framesFolder.c_str()};
    const wchar_t* files[] = {file.c_str()};
    const struct {
        const char* kind;
        std::function<const wchar_t*()> add;
    } cases[] = {
        {"picture", [&] { return core->AddImageSource(file.c_str(), 100, false, 0, 0, 0, 0); }},
        {"logo", [&] { return core->AddLogoSource(file.c_str(), 0, 0, 11, 0, false, nullptr, 2); }},
        {"animation of the file", [&] { return core->AddAnimSource(files, 1, true, 0, 0); }},
        {"animation of a folder holding it", [&] { return core->AddAnimSource(folders, 1, true, 0, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        CMemoryGrowthMeter memory;
        ASSERT_TRUE(memory.Start());
        auto begun = std::chrono::steady_clock::now();
        const wchar_t* name = c.add();
        qint64 waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
        EXPECT_TRUE(name && !*name) << "refused";
        printf("libobs' %s kind given a picture of 16000 x 16000: refused in %lld ms\n", c.kind, (long long)waited);
        EXPECT_LT(memory.PeakGrowthMb(), 64);
    }
    EXPECT_TRUE(EngineLogContains(folder, L"beyond the pictures' limits"));
    std::string report;
    const wchar_t* marked = core->AddImageSource(WritePicture(folder, "kinds-marker.png", 16, 16, kMagenta).c_str(), 100,
                                                 false, 0, 0, 0, 0);
    EXPECT_TRUE(WaitForPixels(core, {{8, 8, kMagenta}}, &report)) << "frames go on: " << report;
    if (marked && *marked) {
        EXPECT_EQ(core->RemoveSource(marked, nullptr), 1);
    }
}

// Weighing reads headers and never decodes: an animated WebP of about a hundred
// bytes declaring a 16384 x 16384 canvas took 4.2 s and 1 GB of the caller's thread
// to be refused (Qt's reader composes the canvas to tell its size), and a folder
// of thirty WebPs declaring 4096 x 4096 held the animation's call 9.4 s.
TEST_F(EngineHostilePictures, WeighingReadsHeadersAndDecodesNothing)
{
    UseScene(L"称重");
    std::string huge = folder + "/canvas16384.webp", many = folder + "/webps";
    std::string webp = AnimatedWebp(16384, 16384);
    ASSERT_FALSE(webp.empty()) << "Qt writes no WebP";
    ASSERT_TRUE(WriteBytes(huge, webp));
    std::filesystem::create_directories(many);
    std::string large = AnimatedWebp(4096, 4096);
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(WriteBytes(many + "/" + std::to_string(100 + i) + ".webp", large));
    std::wstring hugeFile = Widen(huge), manyFolder = Widen(many);
    const wchar_t* folders[] = {manyFolder.c_str()};
    int width = 0, height = 0;
    const struct {
        const char* why;
        std::function<bool()> call;   // whether it was taken
        bool taken;
    } cases[] = {
        {"a picture: an animated WebP of about a hundred bytes declaring 16384 x 16384",
         [&] { return *core->AddImageSource(hugeFile.c_str(), 100, false, 0, 0, 0, 0) != 0; }, false},
        {"its size asked", [&] { return core->GetImageSize(hugeFile.c_str(), &width, &height); }, false},
        // Taken: the budget refuses its frames on the worker, before any is decoded.
        {"an animation of thirty WebPs declaring 4096 x 4096", [&] { return *core->AddAnimSource(folders, 1, true, 0, 0) != 0; },
         true},
    };
    printf("the WebP declaring 16384 x 16384 is %zu bytes\n", webp.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CMemoryGrowthMeter memory;
        ASSERT_TRUE(memory.Start());
        auto begun = std::chrono::steady_clock::now();
        bool taken = c.call();
        qint64 waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
        long long grown = memory.PeakGrowthMb();
        printf("%s: the call took %lld ms, memory grew %lld MB at most\n", c.why, (long long)waited, grown);
        EXPECT_EQ(taken, c.taken);
        EXPECT_LT(grown, 32) << "nothing is decoded to weigh it";
    }
    EXPECT_TRUE(WaitUntil([&] { return EngineLogContains(folder, L"30 pictures of 4096x4096"); }))
        << "the animation's frames are refused by the budget";
    std::string report;
    const wchar_t* marked = core->AddImageSource(WritePicture(folder, "weigh-marker.png", 16, 16, kMagenta).c_str(), 100,
                                                 false, 0, 0, 0, 0);
    EXPECT_TRUE(WaitForPixels(core, {{8, 8, kMagenta}}, &report)) << "frames go on: " << report;
    if (marked && *marked) {
        EXPECT_EQ(core->RemoveSource(marked, nullptr), 1);
    }
}

// What the door lets in is drawn: a 10000 x 300 banner and a 16000 x 200 panorama
// were taken and never drawn (kept only up to 8192 a side, in silence). Each shows
// at its place: the banner at its own size from the canvas' left, the panorama
// stretched over the canvas as the standby picture.
TEST_F(EngineHostilePictures, WidePicturesAreDrawnWhereTheyArePlaced)
{
    std::string banner = folder + "/banner10000.png", panorama = folder + "/panorama16000.png";
    ASSERT_TRUE(huge_png::WriteBlankPng(banner, 10000, 300, 200));
    ASSERT_TRUE(huge_png::WriteBlankPng(panorama, 16000, 200, 90));
    const QColor light(200, 200, 200), dark(90, 90, 90), black(0, 0, 0);
    const struct {
        const char* why;
        std::string file;
        bool standby;
        std::vector<stExpectedPixel> drawn;
    } cases[] = {
        {"a 10000 x 300 banner at (0, 100)", banner, false, {{10, 110, light}, {1270, 390, light}, {640, 50, black}, {640, 420, black}}},
        {"a 16000 x 200 panorama over the canvas", panorama, true, {{10, 10, dark}, {640, 360, dark}, {1270, 710, dark}}},
    };
    int scene = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        UseScene(L"宽图" + std::to_wstring(++scene));
        std::wstring name = core->AddImageSource(Widen(c.file).c_str(), 100, false, 0, 0, 0, 0);
        ASSERT_FALSE(name.empty());
        if (c.standby)
            ASSERT_EQ(core->ApplyStandbyPicture(name.c_str()), 1);
        else
            core->SetSourcePosition(name.c_str(), 0, 100);
        std::string report;
        EXPECT_TRUE(WaitForPixels(core, c.drawn, &report)) << report;
        EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
    }
}

// The door reads BMP and TGA as their decoders do: a top-down BMP (its height
// negative) was refused as not weighable, a BMP declaring a palette of 2^32
// colours was taken and stayed blank, a plain TGA was taken for an icon and
// refused, and a run-length TGA was not read. Each shows red above blue, or is
// refused at its add with the reason logged.
TEST_F(EngineHostilePictures, BmpAndTgaAreReadAsTheirDecodersReadThem)
{
    const struct {
        const char* why;
        const char* name;
        std::string bytes;
        const wchar_t* refusal;   // null: shown
    } cases[] = {
        {"a top-down BMP", "top-down.bmp", TopDownBmp(64), nullptr},
        {"a top-down BMP of a palette", "palette.bmp", TopDownBmp(64, 2, 8), nullptr},
        {"a BMP declaring a palette of 2^32 - 1 colours", "palette-huge.bmp", TopDownBmp(64, 0xFFFFFFFFu, 8), L"palette of"},
        {"a plain TGA, rows from the bottom", "plain.tga", RedOverBlueTga(64, false, false), nullptr},
        {"a plain TGA, rows from the top", "plain-top.tga", RedOverBlueTga(64, false, true), nullptr},
        {"a run-length TGA", "runs.tga", RedOverBlueTga(64, true, false), nullptr},
        {"a colour-mapped TGA", "mapped.tga", RedOverBlueTga(64, false, false, 1), L"colour-mapped"},
    };
    int scene = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        UseScene(L"格式表" + std::to_wstring(++scene));
        std::string path = folder + "/" + c.name;
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        std::wstring name = core->AddImageSource(Widen(path).c_str(), 100, false, 0, 0, 0, 0);
        if (c.refusal) {
            EXPECT_TRUE(name.empty()) << "refused at its add";
            EXPECT_TRUE(EngineLogContains(folder, L"OBS picture refused: " + Widen(path) + L" ")) << "logged";
            EXPECT_TRUE(EngineLogContains(folder, c.refusal)) << "with its reason";
            continue;
        }
        if (name.empty()) {
            ADD_FAILURE() << "refused";
            continue;
        }
        core->SetSourcePosition(name.c_str(), 100, 100);
        std::string report;
        EXPECT_TRUE(WaitForPixels(core, {{132, 110, kRed}, {132, 155, kBlue}}, &report)) << report;
        EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
    }
}

// A folder of links to pictures was taken by the animation's call (its check
// followed links) and showed nothing (its listing skipped them): one rule, and
// the linked pictures show.
TEST_F(EngineHostilePictures, AFolderOfLinkedPicturesShowsThem)
{
    UseScene(L"链接");
    std::string pictures = folder + "/linked-pictures", links = folder + "/links";
    std::filesystem::create_directories(pictures);
    std::filesystem::create_directories(links);
    WritePicture(pictures, "000.png", 48, 48, kBlue);
    WritePicture(pictures, "001.png", 48, 48, kBlue);
    for (const char* name : {"000.png", "001.png"})
        std::filesystem::create_symlink(pictures + "/" + name, links + "/" + name);
    std::wstring entry = Widen(links);
    const wchar_t* entries[] = {entry.c_str()};
    std::wstring name = core->AddAnimSource(entries, 1, true, 0, 0);
    ASSERT_FALSE(name.empty());
    std::string report;
    EXPECT_TRUE(WaitForPixels(core, {{24, 24, kBlue}}, &report)) << report;
    EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

// A 4096 x 4096 DDS took 281 MB at its peak while it was decoded (the file copied
// for the decoder, its frame, a copy and the conversion), where the same PNG takes
// one picture's decode: it keeps to that.
TEST_F(EngineHostilePictures, ADdsDecodesWithinOnePicturesMemory)
{
    UseScene(L"DDS内存");
    std::string dds = folder + "/large4096.dds";
    ASSERT_TRUE(WriteDds(dds, 4096, 4096, 0xFF00FF00));
    CMemoryGrowthMeter memory;
    ASSERT_TRUE(memory.Start());
    std::wstring name = core->AddImageSource(Widen(dds).c_str(), 100, false, 0, 0, 0, 0);
    ASSERT_FALSE(name.empty());
    std::string report;
    EXPECT_TRUE(WaitForPixels(core, {{640, 360, kGreen}}, &report)) << report;
    long long grown = memory.PeakGrowthMb();
    printf("a DDS of 4096 x 4096: memory grew %lld MB at most\n", grown);
    // Its file, its decoded frame and its texture: one picture's decode and its texture.
    EXPECT_LT(grown, kOneDecodeMb + 64 + kFreedStillHeldMb);
    EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
}

// Work no real picture needs is refused at the add, with the reason logged: a GIF
// whose 1000 frames of 1 x 1 are each composed on a 4096 x 4096 screen (25 s of the
// worker), a TIFF cut into 65,536 tiles (4.4 s, a warning line for each). A TIFF of
// a few tiles shows.
TEST_F(EngineHostilePictures, WorkNoRealPictureNeedsIsRefusedAtTheAdd)
{
    std::string gif = folder + "/dots-on-4096.gif";
    std::vector<stGifFrame> dots;
    for (int i = 0; i < 1000; ++i) dots.push_back({i % 64, i / 64, 1, 1, (uint8_t)(i % 3)});
    ASSERT_TRUE(WriteGif(gif, 4096, 4096, dots));
    std::string manyTiles = folder + "/tiles65536.tif", fewTiles = folder + "/tiles64.tif";
    ASSERT_TRUE(WriteBytes(manyTiles, TiledTiff(4096, 16, 200)));
    ASSERT_TRUE(WriteBytes(fewTiles, TiledTiff(512, 64, 200)));
    printf("GIF of 1000 dots on 4096 x 4096: %lld KB; TIFF of 65,536 tiles: %lld KB\n",
           (long long)std::filesystem::file_size(gif) / 1024, (long long)std::filesystem::file_size(manyTiles) / 1024);
    const struct {
        const char* why;
        std::string file;
        const wchar_t* refusal;   // null: shown
    } cases[] = {
        {"a GIF of 1000 dots on a 4096 x 4096 screen", gif, L"composes"},
        {"a TIFF of 65,536 tiles", manyTiles, L"is cut into 65536 tiles"},
        {"a TIFF of 64 tiles", fewTiles, nullptr},
    };
    int scene = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        UseScene(L"工作量" + std::to_wstring(++scene));
        auto begun = std::chrono::steady_clock::now();
        std::wstring name = core->AddImageSource(Widen(c.file).c_str(), 100, false, 0, 0, 0, 0);
        qint64 waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
        printf("%s: the call took %lld ms\n", c.why, (long long)waited);
        if (c.refusal) {
            EXPECT_TRUE(name.empty()) << "refused at its add";
            EXPECT_TRUE(EngineLogContains(folder, L"OBS picture refused: " + Widen(c.file) + L" " + c.refusal));
            continue;
        }
        ASSERT_FALSE(name.empty());
        std::string report;
        EXPECT_TRUE(WaitForPixels(core, {{256, 256, QColor(200, 200, 200)}}, &report)) << report;
        EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
    }
}

// A picture path that turns into a FIFO between its look and its opening held the
// call until the run's time-out (opening a FIFO for reading waits for a writer).
// The path flips between a picture and a FIFO while its size is asked again and
// again: every call returns at once. (A writer opens the FIFO when a call has
// waited long, so that a call caught in it ends.)
TEST_F(EngineHostilePictures, APathThatTurnsIntoAFifoHoldsNoCall)
{
    std::string picture = folder + "/fifo-picture.png", fifo = folder + "/fifo", path = folder + "/flipping.png";
    WritePicture(folder, "fifo-picture.png", 32, 32, kRed);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> done{false};
    std::atomic<long long> callBegunMs{-1};
    auto nowMs = [] {
        return (long long)std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    std::thread flipper([&] {
        for (int i = 0; !done; ++i) {
            std::string next = folder + "/flip-next";
            std::filesystem::remove(next);
            std::filesystem::create_symlink(i % 2 ? fifo : picture, next);
            std::filesystem::rename(next, path);
            long long begun = callBegunMs;
            if (begun >= 0 && nowMs() - begun > 5000) {   // a call caught on the FIFO: let it go
                int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) close(writer);
            }
        }
    });
    long long longest = 0;
    int sized = 0;
    std::wstring file = Widen(path);
    for (int i = 0; i < 2000; ++i) {
        int width = 0, height = 0;
        callBegunMs = nowMs();
        sized += core->GetImageSize(file.c_str(), &width, &height) ? 1 : 0;
        longest = std::max(longest, nowMs() - callBegunMs);
        callBegunMs = -1;
    }
    done = true;
    flipper.join();
    printf("2000 sizes of a path flipping between a picture and a FIFO: %d sized, the longest call took %lld ms\n", sized,
           longest);
    EXPECT_GT(sized, 0) << "the picture is sized when the path names it";
    EXPECT_LT(longest, 5000) << "a call waited on the FIFO";
}

// Files the door weighs one way and a decoder reads another: a frame and scans hidden
// behind FF 00 stuffing, a TIFF naming its size twice, a PNG of compressed texts, a
// GIF whose descriptor ends where the door's window of the file moves, a scan of
// FF 00 pairs. Decoded in the engine's own process they held the picture worker
// 10-26 s, took 1-2 GB, or the caller's thread 13 s. Each is refused at the door or
// decoded in the decoder child within its limits (the decoder's limits decide): the
// call returns at once, a picture added after it shows, the engine's memory stays
// within one picture's share, and what hides work is never shown at its hidden size.
TEST_F(EngineHostilePictures, WhereTheDoorAndADecoderDisagreeTheDecodersLimitsDecide)
{
    using namespace hostile_bytes;
    struct stShape {
        const char* name;
        const char* file;
        QByteArray bytes;
        bool hidesWork;   // the decoder meets far more than the header says: never shown
    };
    const stShape shapes[] = {
        {"a 65000 x 65000 frame behind FF 00", "hidden-frame.jpg", JpegHidingAFrame(65000, 65000), true},
        {"5000 scans behind FF 00", "hidden-scans.jpg", JpegHidingScans(4096, 5000), true},
        // The strip holds all 8192 x 8192 pixels, deflated: the first size is real work.
        {"a TIFF naming 8192 x 8192 before 16 x 16", "twice.tif",
         TiffOf({{256, 4, 8192}, {256, 4, 16}, {257, 4, 8192}, {257, 4, 16}, {278, 4, 8192}}, 8192), true},
        {"a 1 x 1 PNG of thirty 7.9 MB texts", "texts.png", PngWithTexts(30, 7900000, ePngText::Compressed), true},
        {"a GIF whose descriptor ends at byte 4096", "edge.gif", GifWithDescriptorEndingAt(4096, 64, 64), false},
        {"a JPEG whose scan is 4 MB of FF 00", "stuffed.jpg", JpegOfStuffedScan(2 << 20), false},
    };
    ASSERT_EQ(shapes[4].bytes[4096 - 10], ',') << "the descriptor ends at byte 4096";
    std::wstring marker = WritePicture(folder, "shapes-marker.png", 16, 16, kMagenta);
    int scene = 0;
    for (const stShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        ASSERT_FALSE(shape.bytes.isEmpty());
        std::string path = folder + "/" + shape.file;
        ASSERT_TRUE(WriteBytes(path, shape.bytes.toStdString()));
        UseScene(L"分歧" + std::to_wstring(++scene));
        CMemoryGrowthMeter memory;
        ASSERT_TRUE(memory.Start());
        auto begun = std::chrono::steady_clock::now();
        std::wstring name = core->AddImageSource(Widen(path).c_str(), 100, false, 0, 0, 0, 0);
        long long waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
        if (!name.empty()) core->SetSourcePosition(name.c_str(), 200, 200);
        // Posted behind it on the picture worker: it shows once the hostile file is done with.
        const wchar_t* marked = core->AddImageSource(marker.c_str(), 100, false, 0, 0, 0, 0);
        ASSERT_TRUE(marked && *marked);
        std::string report;
        EXPECT_TRUE(WaitForPixels(core, {{8, 8, kMagenta}}, &report)) << "a picture added after it shows: " << report;
        long long shown =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
        long long grown = memory.PeakGrowthMb();
        bool refused = EngineLogContains(folder, L"OBS picture refused: " + Widen(path));
        bool notDecoded = EngineLogContains(folder, L"OBS picture not decoded: " + Widen(path));
        std::string reason;
        for (const wchar_t* limit : {L"memory limit", L"CPU limit", L"wall-clock limit", L"crashed"})
            if (EngineLogContains(folder, L"OBS picture not decoded: " + Widen(path) + L": " + limit))
                reason = " (" + std::string(limit, limit + wcslen(limit)) + ")";
        printf("%s (%d bytes): %s%s, the call took %lld ms, a picture added after it showed at %lld ms, memory grew "
               "%lld MB at most\n",
               shape.name, shape.bytes.size(), refused ? "refused" : notDecoded ? "not decoded" : "decoded", reason.c_str(), waited,
               shown, grown);
        if (shape.hidesWork) {
            EXPECT_TRUE(refused || notDecoded) << "refused, or ended by the decoder's limits";
        }
        // The door reads headers only: seconds on the caller's thread are a fault
        // (walking the FF 00 scan took 13 s), far above a loaded machine's delays.
        EXPECT_LT(waited, 3000);
        EXPECT_LT(grown, kOneDecodeMb + 64);
        if (!name.empty()) {
            EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
        }
        EXPECT_EQ(core->RemoveSource(marked, nullptr), 1);
    }
}

// Last in this program: it ends the engine.
// A JPEG of 4096 x 4096 made of 30,000 identical refinement scans (each a pass of
// the decoder over the picture) passed the door and held the picture worker for
// minutes: a picture added after it showed only then, and the engine's Release
// waited for it. Neither waits for it now.
TEST_F(EngineHostilePictures, AJpegOfThousandsOfScansHoldsNeitherTheWorkerNorTheRelease)
{
    UseScene(L"扫描");
    std::string jpeg = folder + "/scans30000.jpg";
    ASSERT_TRUE(WriteJpegOfScans(jpeg, 4096, 30000));
    printf("the JPEG of 30000 scans is %lld KB\n", (long long)std::filesystem::file_size(jpeg) / 1024);
    auto since = [](std::chrono::steady_clock::time_point begun) {
        return (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
    };
    auto begun = std::chrono::steady_clock::now();
    std::wstring name = core->AddImageSource(Widen(jpeg).c_str(), 100, false, 0, 0, 0, 0);
    long long called = since(begun);
    if (!name.empty()) core->SetSourcePosition(name.c_str(), 200, 200);
    std::wstring marker = WritePicture(folder, "scans-marker.png", 16, 16, kMagenta);
    std::wstring marked = core->AddImageSource(marker.c_str(), 100, false, 0, 0, 0, 0);
    ASSERT_FALSE(marked.empty());
    std::string report;
    bool shown = WaitForPixels(core, {{8, 8, kMagenta}}, &report);
    long long showed = since(begun);
    EXPECT_TRUE(shown) << "a picture added after it shows: " << report;
    EXPECT_TRUE(name.empty()) << "refused at its add, before any pass over it";
    EXPECT_TRUE(EngineLogContains(folder, L"passes (scans)")) << "and why";
    if (!name.empty()) {
        EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
    }
    EXPECT_EQ(core->RemoveSource(marked.c_str(), nullptr), 1);
    // The most scans the door lets through run in the decoder child for a while: the
    // release ends that child rather than wait for it.
    std::string slow = folder + "/most-scans-at-release.jpg";
    ASSERT_TRUE(WriteJpegOfScans(slow, 4096, kMostJpegScans));
    ASSERT_FALSE(std::wstring(core->AddImageSource(Widen(slow).c_str(), 100, false, 0, 0, 0, 0)).empty());
    ASSERT_TRUE(WaitForDecoderChildBusy());
    begun = std::chrono::steady_clock::now();
    core->Release();
    TestEngine().core = core = nullptr;
    long long released = since(begun);
    printf("the JPEG of 30000 scans: the call took %lld ms, a picture added after it showed at %lld ms, the release "
           "took %lld ms\n", called, showed, released);
    // Its decode took about 350 s: the release ends the decode under way at once and
    // waits on no decoder.
    EXPECT_LT(released, 3000);
}

} // namespace
