// When the engine reads a picture again, for every kind that shows one (a picture, a
// strip's still pictures, a banner's pack pictures): a decode that failed not by the
// file's fault (its decoder child stopped past the wall bound, as on a machine
// too busy to run it) is tried again with the file unchanged, and shows once the
// decoder runs again; a file's own verdict (pixels the decoder cannot draw) is not
// tried again until the file changes; and a changed file is read again by every kind.
// The decoder's wall bound is shortened for this program (KAVRO_PICTURE_WALL_MS).
#include "EngineFixture.h"
#include "EngineOutputSupport.h"
#include "HostilePictureFiles.h"
#include "tests/FrozenDecoderChildren.h"
#include <gtest/gtest.h>
#include <functional>
#include <sys/stat.h>

namespace {

// Long enough for a small picture in a fresh child on a loaded machine, short enough
// that a stopped child's two tries (the decoder's own second one in a fresh child)
// pass it soon.
const char kWallMs[] = "5000";

class CShortWallEngine : public CEngineEnvironment {
public:
    CShortWallEngine() : CEngineEnvironment(L"20061") {}
    void SetUp() override
    {
        setenv("KAVRO_PICTURE_WALL_MS", kWallMs, 1);   // read once, at the engine's first decode
        CEngineEnvironment::SetUp();
    }
};

const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new CShortWallEngine);

long long ModifiedNs(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return -1;
    return (long long)info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
}

const QColor kGreen(0, 255, 0), kBlue(0, 0, 255), kMagenta(255, 0, 255);

// A kind that shows a picture file, and where on the canvas the picture shows.
struct stShower {
    const char* kind;
    std::function<std::wstring(IObsCore* core, const std::wstring& file)> add;   // the source's name
    int x, y;                                                                   // a point of the picture
    QSize size;                                                                 // of the file written
};

// A strip of one head picture (30 x 60, at the canvas's top left) and a short text.
std::wstring AddStrip(IObsCore* core, const std::wstring& head)
{
    std::wstring words = L"字", face = L"Noto Sans CJK SC", file = head, none;
    stTextInfo info;
    info.pText = words.data();
    info.pFontFace = face.data();
    info.nFontSize = 40;
    info.dwColor = 0xFFFFFF00;
    info.pHeadPicture = file.data();
    info.pBodyPicture = none.data();
    info.pRearPicture = none.data();
    return core->AddTextBackSource(&info, nullptr, 0);
}

const std::vector<stShower>& Showers()
{
    static const std::vector<stShower> showers = {
        {"a picture",
         [](IObsCore* core, const std::wstring& file) {
             std::wstring name = core->AddImageSource(file.c_str(), 100, false, 0, 0, 0, 0);
             core->SetSourcePosition(name.c_str(), 100, 100);
             return name;
         },
         132, 132, QSize(64, 64)},
        {"a strip's head", AddStrip, 5, 5, QSize(30, 60)},
        {"a banner's back picture",
         [](IObsCore* core, const std::wstring& file) {
             stTestBanner banner(file);
             return std::wstring(core->AddTextAnimatorSource(&banner.info, &banner.anim, nullptr, 0));
         },
         45, 305, QSize(400, 80)},
    };
    return showers;
}

class EnginePicturesReadAgain : public CEngineTest {
protected:
    void UseScene(const std::wstring& name)
    {
        ASSERT_GE(core->AddScene(name.c_str()), 0);
        ASSERT_EQ(core->SelectScene(name.c_str()), 1);
    }
    std::wstring Write(const std::string& name, QSize size, QColor colour)
    {
        return WritePicture(folder, name.c_str(), size.width(), size.height(), colour);
    }
    int NotDecodedCount(const std::wstring& file) { return EngineLogCount(folder, L"OBS picture not decoded: " + file + L": "); }
};

// A decoder child stopped past its wall bound on the first try and on the decoder's
// own second one: the picture is not the file's fault, so it shows once the decoder
// runs again, with the file unchanged. Meanwhile a DDS the decoder cannot draw (the
// file's own verdict) is decoded once: it is not tried again while its file stays.
TEST_F(EnginePicturesReadAgain, AFailureNotTheFilesIsTriedAgainWithTheFileUnchanged)
{
    UseScene(L"再试");
    std::string undrawn = folder + "/undrawn.dds";
    ASSERT_TRUE(hostile_pictures::WriteDds(undrawn, 64, 64, 0xFFFF0000, true, hostile_pictures::eDdsLayout::Palette8));
    std::wstring bad = core->AddImageSource(Widen(undrawn).c_str(), 100, false, 0, 0, 0, 0);
    ASSERT_FALSE(bad.empty());
    core->SetSourcePosition(bad.c_str(), 600, 400);
    // Counted by its verdict: on a busy machine its first decode may pass the wall bound
    // and be tried again, as any picture's.
    std::wstring verdict = L"OBS picture not decoded: " + Widen(undrawn) + L": its pixels are ";
    ASSERT_TRUE(WaitUntil([&] { return EngineLogCount(folder, verdict) >= 1; })) << "the DDS is decoded and refused";

    int row = 0;
    for (const stShower& shower : Showers()) {
        SCOPED_TRACE(shower.kind);
        std::string path = folder + "/stopped-" + std::to_string(++row) + ".png";
        std::wstring file = Write("stopped-" + std::to_string(row) + ".png", shower.size, kGreen);
        long long modified = ModifiedNs(path);
        std::wstring name;
        bool failed = stopped_decoders::StopDecodersUntil(
            [&] { name = shower.add(core, file); },
            [&] {
                return EngineLogContains(folder, L"OBS picture not decoded: " + file + L": wall-clock limit of " +
                                                     Widen(kWallMs) + L" ms passed");
            },
            kEngineWaitMs);
        ASSERT_FALSE(name.empty());
        EXPECT_TRUE(failed) << "the stopped decoder's wall bound passed";
        std::string report;
        EXPECT_TRUE(WaitForPixels(core, {{shower.x, shower.y, kGreen}}, &report)) << "shows, tried again: " << report;
        EXPECT_EQ(ModifiedNs(path), modified) << "the file was not touched";
        EXPECT_EQ(core->RemoveSource(name.c_str(), nullptr), 1);
    }
    // Every row's picture was tried again at least a second after its failure: the
    // DDS, refused before all of them, would have been decoded again by then.
    EXPECT_EQ(EngineLogCount(folder, verdict), 1) << "the file's own verdict waits for its change";
    EXPECT_EQ(core->RemoveSource(bad.c_str(), nullptr), 1);
}

// A source removed while its retry waits tries nothing more. A picture fails and is
// removed at once, and a second is added: it fails on the one picture worker, is
// tried again and fails again (its children still stopped). A retry of the removed
// one, due a second after its failure, would have run and failed before that.
TEST_F(EnginePicturesReadAgain, ARemovedSourceIsNotTriedAgain)
{
    UseScene(L"移除");
    std::wstring removed = Write("removed.png", QSize(64, 64), kGreen), kept = Write("kept.png", QSize(64, 64), kBlue);
    std::wstring first, second;
    bool failedTwice = stopped_decoders::StopDecodersUntil(
        [&] { first = core->AddImageSource(removed.c_str(), 100, false, 0, 0, 0, 0); },
        [&] {
            if (second.empty() && NotDecodedCount(removed) >= 1) {
                EXPECT_EQ(core->RemoveSource(first.c_str(), nullptr), 1);
                second = core->AddImageSource(kept.c_str(), 100, false, 0, 0, 0, 0);
                core->SetSourcePosition(second.c_str(), 300, 100);
            }
            return NotDecodedCount(kept) >= 2;
        },
        3 * kEngineWaitMs);
    EXPECT_TRUE(failedTwice) << "the second picture failed, was tried again and failed again";
    ASSERT_FALSE(second.empty()) << "the first failed and was removed";
    EXPECT_EQ(NotDecodedCount(removed), 1) << "the removed source was not tried again";
    std::string report;
    EXPECT_TRUE(WaitForPixels(core, {{332, 132, kBlue}}, &report)) << "the other shows once let go: " << report;
    EXPECT_EQ(core->RemoveSource(second.c_str(), nullptr), 1);
}

// A shown picture's file replaced by one of another colour is read again by every
// kind (a strip's still pictures and a banner's once were read only once).
TEST_F(EnginePicturesReadAgain, AChangedFileIsReadAgainByEveryKind)
{
    UseScene(L"换图");
    int row = 0;
    for (const stShower& shower : Showers()) {
        SCOPED_TRACE(shower.kind);
        std::string name = "changed-" + std::to_string(++row) + ".png";
        std::wstring file = Write(name, shower.size, kBlue);
        std::wstring source = shower.add(core, file);
        ASSERT_FALSE(source.empty());
        std::string report;
        ASSERT_TRUE(WaitForPixels(core, {{shower.x, shower.y, kBlue}}, &report)) << report;
        std::wstring again = Write(name, shower.size, kMagenta);
        ASSERT_EQ(again, file);
        EXPECT_TRUE(WaitForPixels(core, {{shower.x, shower.y, kMagenta}}, &report)) << "read again: " << report;
        EXPECT_EQ(core->RemoveSource(source.c_str(), nullptr), 1);
    }
}

} // namespace
