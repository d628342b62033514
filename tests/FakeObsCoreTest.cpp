// The fake engine behaves as the windows expect of the engine and records calls.
#include "FakeObsCore.h"
#include <gtest/gtest.h>
#include <functional>
#include <thread>

namespace {

// Drives the in-memory engine through the interface the windows use, then checks the outcome
// through the concrete object's recorders and getters. Both names in the fixture refer to one
// object, so a test scripts and inspects through engine and makes the calls under test through
// core. The test framework builds a fresh fixture for each test, which starts with two scenes, the
// first of them selected, two known picture sizes and a cleared call log. Expected values often
// depend on the order of earlier steps, because scenes, z-order, selection and scripted answers
// accumulate within a test.
class FakeEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fatal assertions here keep the test body from running on a half-built engine. A scene
        // has to be selected as well as added, since adding a source with no scene selected gives
        // an empty name.
        ASSERT_EQ(engine.AddScene(L"场景一"), 1);
        ASSERT_EQ(engine.AddScene(L"场景二"), 1);
        ASSERT_EQ(engine.SelectScene(L"场景一"), 1);
        // Pictures the engine would read from disk.
        engine.SetImageSize(L"/tmp/a.png", 100, 100);
        engine.SetImageSize(L"/tmp/b.png", 100, 100);
        // The scene calls above are recorded like any others. Without this, a test that counts the
        // whole log would find them ahead of its own entries.
        engine.ClearCalls();
    }
    // Copies the returned name into a string the test owns; an empty one means that the add
    // failed. Each call puts the new picture on top of the current scene.
    std::wstring AddPicture(const wchar_t* path = L"/tmp/a.png", int tag = 0)
    {
        return engine.AddImageSource(path, 100, false, 0xFFFFFF, 20, 20, tag);
    }

    CFakeObsCore engine;
    IObsCore* core = &engine;
};

TEST_F(FakeEngine, RecordsEveryCallWithItsArguments)
{
    // No source has this name, yet the call is logged: recording doesn't depend on the operation
    // succeeding.
    core->SetTextSize(L"missing", 36);
    core->SetStreamUrl(L"rtmp://127.0.0.1/live", L"key");
    core->StartRecord("");
    core->SetTextColor(L"missing", 0xFFFF0000u);
    auto calls = engine.GetCalls();
    // Fatal, because the checks below index into the list.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].op, "SetTextSize");
    EXPECT_EQ(calls[0].args, (std::vector<std::wstring>{L"missing", L"36"}));
    EXPECT_EQ(calls[1].args, (std::vector<std::wstring>{L"rtmp://127.0.0.1/live", L"key"}));
    // An empty text is logged as one empty argument, distinct from the marker used for a null
    // pointer.
    EXPECT_EQ(calls[2].args, (std::vector<std::wstring>{L""}));
    // Colours are logged as unsigned decimals: 0xFFFF0000 gives 4294901760, where a signed 32-bit
    // reading would give -65536.
    EXPECT_EQ(calls[3].args[1], L"4294901760");
    EXPECT_EQ(engine.CountCalls("SetTextSize"), 1);
    // Asking for an operation that was never called gives a record with an empty op, so no prior
    // count check is needed.
    EXPECT_EQ(engine.LastCall("StartPublish").op, "");
}

TEST_F(FakeEngine, ScenesAndTheirAnswers)
{
    EXPECT_EQ(core->SceneExists(L"场景一"), 1);
    EXPECT_EQ(core->SceneExists(L"场景五"), 0);
    // A duplicate scene answers 0 and a null name -1, so a caller can tell "already there" from a
    // bad argument.
    EXPECT_EQ(core->AddScene(L"场景一"), 0);
    EXPECT_EQ(core->AddScene(nullptr), -1);
    EXPECT_EQ(core->SelectScene(L"场景五"), -1);
    // The failed selection above leaves the current scene as it was.
    EXPECT_EQ(engine.GetCurrentScene(), L"场景一");
    // An unknown scene answers -1, because 0 would read as a scene without sources.
    EXPECT_EQ(core->GetSceneSourceCount(L"场景五"), -1);
}

TEST_F(FakeEngine, NewSourcesGoOnTopWithUniqueNamesAndTags)
{
    std::wstring a = AddPicture(L"/tmp/a.png", 11);
    std::wstring b = AddPicture(L"/tmp/b.png", 0);
    EXPECT_NE(a, b);
    // The later picture comes first in the list: index 0 is the top of the z-order.
    EXPECT_EQ(engine.GetSourceNames(), (std::vector<std::wstring>{b, a}));
    EXPECT_EQ(core->GetSourceTag(a.c_str(), nullptr), 11);
    // A null scene means the current one. The picture isn't in the scene named here, so the answer
    // is -1, which stays distinct from the valid tag 0.
    EXPECT_EQ(core->GetSourceTag(a.c_str(), L"场景二"), -1);
    EXPECT_EQ(core->GetSourceType(a.c_str()), OBS_KIND_PICTURE);
    EXPECT_EQ(core->GetSourceType(L"nothing"), OBS_KIND_NONE);
    // Names are unique per scene: another scene's source may carry the same one.
    core->SelectScene(L"场景二");
    std::wstring c = AddPicture();
    EXPECT_EQ(c, a);
    EXPECT_TRUE(core->SourceExists(a.c_str(), L"场景一"));
    EXPECT_TRUE(core->SourceExists(c.c_str(), nullptr));
    // Both scenes now hold this name. Tag 0 rather than 11 shows that the lookup used the current
    // scene's source.
    EXPECT_EQ(core->GetSourceTag(c.c_str(), nullptr), 0);
}

TEST_F(FakeEngine, EnumerationIsTopFirstAndClampedToTheCapacity)
{
    // The declarators are initialised from left to right, so c is added last and the order from
    // the top is c, b, a.
    std::wstring a = AddPicture(), b = AddPicture(), c = AddPicture();
    core->SetSourceVisible(b.c_str(), false);
    wchar_t names[2][kObsTextChars] = {};
    wchar_t* list[2] = {names[0], names[1]};
    bool shown[3] = {true, true, true};
    // Three sources meet a capacity of two: the top two are written and the answer is the number
    // written, not the number present.
    EXPECT_EQ(core->EnumSceneSources(nullptr, list, shown, 2), 2);
    EXPECT_EQ(std::wstring(names[0]), c);
    EXPECT_EQ(std::wstring(names[1]), b);
    EXPECT_TRUE(shown[0]);
    EXPECT_FALSE(shown[1]);
    EXPECT_TRUE(shown[2]);   // past the capacity: untouched
}

TEST_F(FakeEngine, OrderOperationsMoveWithinTheCurrentScene)
{
    std::wstring a = AddPicture(), b = AddPicture(), c = AddPicture();   // c b a
    // Each row starts from the order the row before it left, so rows can't be reordered or dropped
    // without recomputing the expected lists. From c b a, moving c to the bottom gives b a c, then
    // moving it up gives b c a.
    struct Case { int (IObsCore::*op)(const wchar_t*); std::wstring name; std::vector<std::wstring> expected; } cases[] = {
        {&IObsCore::MoveSourceToBottom, c, {b, a, c}},
        {&IObsCore::MoveSourceUp, c, {b, c, a}},
        {&IObsCore::MoveSourceToTop, a, {a, b, c}},
        {&IObsCore::MoveSourceDown, a, {b, a, c}},
        {&IObsCore::MoveSourceDown, c, {b, a, c}},   // the last stays last
        {&IObsCore::MoveSourceUp, b, {b, a, c}},     // the top stays on top
    };
    for (const Case& k : cases) {
        // A move that changes nothing at either end still answers 1; only the unknown name after
        // the loop answers -1.
        EXPECT_EQ((core->*k.op)(k.name.c_str()), 1);
        EXPECT_EQ(engine.GetSourceNames(), k.expected);
    }
    EXPECT_EQ(core->MoveSourceUp(L"nothing"), -1);
}

TEST_F(FakeEngine, SelectionAndTheBufferRules)
{
    std::wstring a = AddPicture();
    wchar_t buffer[kObsTextChars];
    EXPECT_EQ(core->GetSelectedSourceName(buffer), 0);
    EXPECT_EQ(core->SelectSource(a.c_str()), 1);
    EXPECT_EQ(core->GetSelectedSourceName(buffer), 1);
    EXPECT_EQ(std::wstring(buffer), a);
    // A buffer too small for the name: failure and nothing written past it.
    wchar_t small[4 + 4];
    for (wchar_t& c : small) c = L'#';
    // The second argument is the capacity in characters. With 2, index 2 is the first element out
    // of bounds, and its '#' has to survive.
    EXPECT_EQ(core->GetSelectedSourceName(small, 2), 0);
    EXPECT_EQ(small[2], L'#');
    core->ClearSelection();
    EXPECT_FALSE(engine.IsSourceSelected(a.c_str()));
}

TEST_F(FakeEngine, SourceAtPointIsTheTopShownSourceThere)
{
    std::wstring low = AddPicture(), high = AddPicture();
    // The lower picture is enlarged so that the point (60, 60) falls inside both. The upper one is
    // 100 x 100 at (50, 50) and covers it too, so only z-order and visibility decide the answer.
    engine.SetSourceSize(low.c_str(), 400, 400);
    core->SetSourcePosition(high.c_str(), 50, 50);
    wchar_t buffer[kObsTextChars];
    EXPECT_EQ(core->GetSourceAtPoint(buffer, 60, 60), 1);
    EXPECT_EQ(std::wstring(buffer), high);
    core->SetSourceVisible(high.c_str(), false);
    EXPECT_EQ(core->GetSourceAtPoint(buffer, 60, 60), 1);
    EXPECT_EQ(std::wstring(buffer), low);
    EXPECT_EQ(core->GetSourceAtPoint(buffer, 500, 500), 0);
}

TEST_F(FakeEngine, TextRecordsComeBackIntoTheCallersBuffers)
{
    stTextInfo info;
    wchar_t text[] = L"line one\nline two";
    wchar_t face[] = L"微软雅黑";
    // The record's pointers are inputs when a source is added and destinations when it is read
    // back, so a reader has to point them at its own buffers first.
    info.pText = text;
    info.pFontFace = face;
    info.nFontSize = 28;
    info.dwColor = 0xFFFFFFFF;
    std::wstring name = core->AddTextSource(&info, nullptr, 0);
    ASSERT_FALSE(name.empty());
    // These changes come after the add, so the read below has to give 36 in place of the original
    // 28.
    core->SetTextSize(name.c_str(), 36);
    core->SetTextBold(name.c_str(), true);

    wchar_t readText[kObsTextChars], readFace[kObsTextChars], readPath[kObsTextChars];
    stTextInfo read;
    read.pText = readText;
    read.pFontFace = readFace;
    read.pFilePath = readPath;
    ASSERT_EQ(core->GetTextSource(name.c_str(), &read), 1);
    EXPECT_STREQ(read.pText, text);
    EXPECT_STREQ(read.pFontFace, face);
    // A text source added without a file path still gets a terminated empty string written here;
    // the buffer starts uninitialised.
    EXPECT_STREQ(read.pFilePath, L"");
    EXPECT_EQ(read.nFontSize, 36);
    EXPECT_TRUE(read.bBold);
    EXPECT_EQ(read.pText, readText);   // the caller's pointers stay
    EXPECT_LT(core->GetTextSource(L"missing", &read), 0);
}

TEST_F(FakeEngine, ScriptedMediaStatisticsAndFonts)
{
    stVideoListInfo info;
    info.AddItem(L"http://127.0.0.1/movie.mp4", 26);
    info.nSourceType = 53;
    info.nVolume = 80;
    std::wstring name = core->AddMediaSource(nullptr, &info);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(core->GetSourceType(name.c_str()), OBS_KIND_VIDEO_FILE);
    EXPECT_EQ(core->HasMediaStream(L"http://127.0.0.1/movie.mp4"), 1);
    engine.SetMediaState(name.c_str(), 6);
    engine.SetMediaLength(name.c_str(), 120);
    EXPECT_EQ(core->GetMediaState(name.c_str()), 6);
    // The position is a fraction of the length, so the length has to be scripted first: 0.5 of 120
    // seconds gives 60.
    core->SeekMedia(name.c_str(), 0.5f);
    EXPECT_EQ(core->GetMediaTime(name.c_str()), 60);
    stVideoListInfo read;
    core->GetMediaSource(name.c_str(), &read);
    EXPECT_EQ(read.nVolume, 80);
    EXPECT_STREQ(read.GetItem(0), L"http://127.0.0.1/movie.mp4");

    engine.SetStats(24, 250000, 3);
    EXPECT_EQ(core->GetStatFps(), 24);
    EXPECT_EQ(core->GetStatDroppedFrames(), 3);

    engine.SetFonts({L"Noto Sans CJK SC", L"DejaVu Sans", L"Liberation Serif"});
    int count = 0;
    // Without buffers the call only counts, giving the total both as its answer and through the
    // pointer.
    EXPECT_EQ(core->EnumFonts(nullptr, &count), 3);
    EXPECT_EQ(count, 3);
    wchar_t faces[2][kObsTextChars];
    wchar_t* list[2] = {faces[0], faces[1]};
    // The count is also an input: it carries the capacity in and has to be set again before a call
    // with buffers.
    count = 2;
    EXPECT_EQ(core->EnumFonts(list, &count), 2);
    EXPECT_STREQ(faces[1], L"DejaVu Sans");
}

TEST_F(FakeEngine, FramesAnswerTooSmallWithTheSizeNeeded)
{
    // With no frame set the answer is negative, which keeps "no picture" apart from the 0 that
    // means "buffer too small".
    EXPECT_LT(core->GetCurrentPic(nullptr, 0, nullptr, nullptr), 0);
    engine.SetFrame(4, 2, std::vector<uint8_t>(32, 0x7F));
    // The frame needs 4 x 2 x 4 = 32 bytes, so this buffer is one byte short.
    std::vector<uint8_t> buffer(31, 0);
    int rowBytes = -1, height = -1;
    EXPECT_EQ(core->GetCurrentPic(buffer.data(), (int)buffer.size(), &rowBytes, &height), 0);
    // The dimensions are filled in even when nothing is copied, so the caller can work out 16 x 2
    // = 32 bytes and try again.
    EXPECT_EQ(rowBytes, 16);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(buffer[0], 0);
    buffer.resize(40, 0);
    // Success answers the bytes written, not the buffer's size: 32 of 40, with byte 32 left at
    // zero.
    EXPECT_EQ(core->GetCurrentPic(buffer.data(), (int)buffer.size(), &rowBytes, &height), 32);
    EXPECT_EQ(buffer[31], 0x7F);
    EXPECT_EQ(buffer[32], 0);
}

TEST_F(FakeEngine, ScriptedListsAreClampedToTheCallersCount)
{
    engine.SetCaptureWindows({{L"编辑器", L"editor", 1}, {L"终端", L"term", 2}, {L"浏览器", L"web", 3}});
    wchar_t titles[2][kObsWindowTextChars], classes[2][kObsWindowTextChars];
    wchar_t* t[2] = {titles[0], titles[1]};
    wchar_t* c[2] = {classes[0], classes[1]};
    int values[2] = {0, 0};
    // Capacity of the parallel arrays on the way in, entries written on the way out. The third
    // window is dropped.
    int count = 2;
    core->EnumCaptureWindows(t, c, values, &count);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(titles[1], L"终端");
    EXPECT_EQ(values[1], 2);

    engine.SetVideoDevices({{L"cam", L"/dev/video0", {{1280, 720}, {640, 480}}}});
    stVideoFormat formats[kObsEnumEntries];
    // Because zero stands for 20 entries here, the array passed has to have room for the full
    // default rather than for none.
    count = 0;   // as after a device change: the usual 20 entries
    EXPECT_EQ(core->EnumVideoFormats(L"cam", L"/dev/video0", formats, &count), 2);
    EXPECT_EQ(formats[1].nWidth, 640);
    // A scripted negative result makes the enumeration fail, which differs from succeeding with an
    // empty list.
    engine.SetVideoDevices({}, -1);
    count = 20;
    EXPECT_LT(core->EnumVideoDevices(t, c, &count), 0);
}

TEST_F(FakeEngine, AddFailuresGiveEmptyNamesAndNoScene)
{
    engine.SetAddFails(true);
    // Failure comes back as an empty string, so callers test the content of the name.
    EXPECT_STREQ(core->AddImageSource(L"/tmp/a.png", 100, false, 0, 20, 20, 0), L"");
    engine.SetAddFails(false);
    CFakeObsCore empty;   // no scene selected yet
    // The picture's size is registered with this engine too, which leaves the unselected scene as
    // the reason for the failure.
    empty.SetImageSize(L"/tmp/a.png", 100, 100);
    EXPECT_STREQ(empty.AddImageSource(L"/tmp/a.png", 100, false, 0, 20, 20, 0), L"");
}

TEST_F(FakeEngine, RefusedRemovalsAndRenamesLeaveTheSourceAsItWas)
{
    std::wstring kept = AddPicture(), other = AddPicture();
    engine.SetRemoveRefused(kept.c_str());
    engine.SetRenameRefused(kept.c_str());
    EXPECT_EQ(core->RemoveSource(kept.c_str(), nullptr), -1);
    EXPECT_FALSE(core->RenameSource(kept.c_str(), L"新名字"));
    // Neither refusal changed the name or the z-order.
    EXPECT_EQ(engine.GetSourceNames(), (std::vector<std::wstring>{other, kept}));
    // Only the named source is refused.
    EXPECT_TRUE(core->RenameSource(other.c_str(), L"新名字"));
    // Removing by the new name shows that the rename took effect.
    EXPECT_EQ(core->RemoveSource(L"新名字", nullptr), 1);
    // Refusals are set by source name, so both are lifted under the old name before the rename.
    engine.SetRemoveRefused(kept.c_str(), false);
    engine.SetRenameRefused(kept.c_str(), false);
    EXPECT_TRUE(core->RenameSource(kept.c_str(), L"改过"));
    EXPECT_EQ(core->RemoveSource(L"改过", nullptr), 1);
    EXPECT_TRUE(engine.GetSourceNames().empty());
}

// Counts taken before entries appeared: the enumerations find more, and still write
// no more than the capacity given.
TEST_F(FakeEngine, EnumerationsCanFindMoreThanTheirCount)
{
    for (int i = 0; i < 5; ++i) AddPicture();
    engine.SetAudioDevices(0, {L"话筒一", L"话筒二", L"话筒三"}, L"话筒一");
    engine.SetFonts({L"宋体", L"黑体"});
    engine.SetEnumerationSurplus(2);
    // With a surplus of 2 the counts fall short of what exists: 5 sources give 3, 3 devices give
    // 1, and 2 fonts give 0.
    EXPECT_EQ(core->GetSceneSourceCount(nullptr), 3);
    EXPECT_EQ(core->GetAudioDeviceCount(0), 1);
    int fonts = -1;
    EXPECT_EQ(core->EnumFonts(nullptr, &fonts), 0);
    EXPECT_EQ(fonts, 0);

    // Each buffer has full text size, and the '#' filling shows whether an entry was written to
    // it.
    std::vector<std::vector<wchar_t>> buffers(5, std::vector<wchar_t>(kObsTextChars, L'#'));
    std::vector<wchar_t*> list;
    for (auto& b : buffers) list.push_back(b.data());
    EXPECT_EQ(core->EnumSceneSources(nullptr, list.data(), nullptr, 3), 3);
    // Five sources exist but the capacity was 3, so the fourth buffer keeps its filling.
    EXPECT_EQ(buffers[3][0], L'#');
    EXPECT_EQ(core->EnumSceneSources(nullptr, list.data(), nullptr, 5), 5);
    EXPECT_EQ(core->GetAudioDeviceNames(list.data(), 0, 5), 3);
    int count = 5;
    EXPECT_EQ(core->EnumFonts(list.data(), &count), 2);

    engine.SetEnumerationSurplus(0);
    EXPECT_EQ(core->GetSceneSourceCount(nullptr), 5);
}

TEST_F(FakeEngine, AnyCallAfterReleaseIsFlagged)
{
    struct stCase {
        const char* why;
        std::function<void(IObsCore*)> call;
        const char* op;
    };
    // The rows cover an ordinary query, an operation with a null argument and Release itself, each
    // of which has to set the flag.
    const stCase cases[] = {
        {"a source operation", [](IObsCore* c) { c->GetSourceType(L"x"); }, "GetSourceType"},
        {"an operation OBS.so does not do yet", [](IObsCore* c) { c->AddTextScoreSource(nullptr); }, "AddTextScoreSource"},
        {"a second release", [](IObsCore* c) { c->Release(); }, "Release"},
    };
    for (const stCase& c : cases) {
        // A new engine for each row, as the flag and the first name would otherwise carry over
        // from the row before.
        CFakeObsCore fake;
        fake.AddScene(L"场景一");
        fake.SelectScene(L"场景一");
        fake.SaveSettings();
        fake.Release();
        // Calls made before the release, and the first release itself, don't count as late.
        EXPECT_FALSE(fake.WasCalledAfterRelease()) << c.why;
        c.call(&fake);
        EXPECT_TRUE(fake.WasCalledAfterRelease()) << c.why;
        // A second late call, which must not replace the name of the first one.
        fake.GetSceneSourceCount(nullptr);
        EXPECT_EQ(fake.FirstCallAfterRelease(), c.op) << c.why;
    }
}

TEST_F(FakeEngine, APictureInPictureTakesTheCornerAndGivesItsPlaceBack)
{
    stVideoListInfo info;
    info.AddItem(L"http://127.0.0.1/clip.mp4", 25);
    info.nSourceType = 53;
    std::wstring video = core->AddMediaSource(nullptr, &info);
    std::wstring picture = AddPicture();
    ASSERT_FALSE(video.empty());
    engine.SetSourceSize(video.c_str(), 320, 240);
    core->SetSourcePosition(video.c_str(), 10, 20);

    EXPECT_EQ(core->SetSmallVideo(video.c_str(), true), 1);
    EXPECT_EQ(core->IsSmallVideo(video.c_str()), 1);
    // The video was added first and lay below the picture; making it small also raises it to the
    // top.
    EXPECT_EQ(engine.GetSourceNames(), (std::vector<std::wstring>{video, picture}));
    POINT at = engine.GetSourcePosition(video.c_str());
    SIZE size = engine.GetSourceSize(video.c_str());
    // 1280 x 720: a quarter is 320 x 180, the margin 18.
    EXPECT_EQ(size.cx, 240);
    EXPECT_EQ(size.cy, 180);
    EXPECT_EQ(at.x, 1280 - 18 - 240);
    EXPECT_EQ(at.y, 720 - 18 - 180);
    EXPECT_EQ(core->SetSmallVideo(video.c_str(), false), 1);
    // Switching off restores both the position and the size held before.
    EXPECT_EQ(engine.GetSourcePosition(video.c_str()).x, 10);
    EXPECT_EQ(engine.GetSourcePosition(video.c_str()).y, 20);
    EXPECT_EQ(engine.GetSourceSize(video.c_str()).cx, 320);

    // Placed anew while small: off keeps that placement.
    core->SetSmallVideo(video.c_str(), true);
    core->FitSourceToScreen(video.c_str());
    EXPECT_EQ(core->SetSmallVideo(video.c_str(), false), 1);
    EXPECT_EQ(core->IsSmallVideo(video.c_str()), 0);
    // The width stays at the 1280 given by the fit instead of returning to the earlier 320.
    EXPECT_EQ(engine.GetSourceSize(video.c_str()).cx, 1280);

    engine.SetSourceSize(video.c_str(), 0, 0);   // no frame yet
    // A size of 0 x 0 has no proportions to scale, so the request is refused and the source isn't
    // marked small.
    EXPECT_EQ(core->SetSmallVideo(video.c_str(), true), -1);
    EXPECT_EQ(core->IsSmallVideo(video.c_str()), 0);
    // A still picture is refused as well. It then answers 0 as "not small", while an unknown name
    // answers -1.
    EXPECT_EQ(core->SetSmallVideo(picture.c_str(), true), -1);
    EXPECT_EQ(core->IsSmallVideo(picture.c_str()), 0);
    EXPECT_EQ(core->IsSmallVideo(L"nothing"), -1);
}

TEST_F(FakeEngine, CallsFromSeveralThreadsAreAllRecorded)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 200; ++i) {
                // Each thread works with the name it was handed, so names have to be unique across
                // threads; a shared one could make a thread remove another's picture.
                std::wstring name = AddPicture();
                core->SetSourceVisible(name.c_str(), false);
                core->RemoveSource(name.c_str(), nullptr);
            }
        });
    // All threads have to finish before the totals are read: 4 threads x 200 rounds = 800 calls of
    // each kind.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(engine.CountCalls("AddImageSource"), 800);
    EXPECT_EQ(engine.CountCalls("RemoveSource"), 800);
    // Every add was paired with a removal, so a source left here would mean a lost or misdirected
    // one.
    EXPECT_TRUE(engine.GetSourceNames().empty());
}

} // namespace
