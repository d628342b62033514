// One contract, two engines: every case runs against the tests' fake engine and
// against OBS.so, so the fake that the window tests use answers what the engine
// answers: the same values, the same refusals. One engine of each kind serves every
// case.
#include "EngineTestSupport.h"
#include "FakeObsCore.h"
#include "tests/UiTestApp.h"
#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

// What all cases share, in one block: the environment fills it before the first case and the
// fixture only reads it. Because the engines outlive each case, anything a case changes that is
// not tied to its own scene (the pen, the record folder, the current scene) is seen by the cases
// after it.
struct stEngines {
    // Handed to StartEngineForRoom together with the place for a failure text, and kept beside the
    // engine so that it lives at least as long as real does.
    CDllLoader loader;
    // Stays null without a display or when the start fails; the fixture tells these two apart. A
    // started engine is given up through Release in TearDown, not with delete.
    IObsCore* real = nullptr;
    std::string failure;   // why there is no real engine
    // Held by value, so it is there on every machine and the fake half of the suite runs even
    // where the real engine cannot start.
    CFakeObsCore fake;
    std::string home;      // the user's folder of both engines
};

// A pointer, not an object, so that both engines are constructed in SetUp, once the test run has
// begun, and not during static initialisation before main.
stEngines* g_pEngines = nullptr;

// googletest calls SetUp once before the first case and TearDown once after the last, which is how
// one engine of each kind can serve the whole suite. Nothing else in the suite creates or releases
// an engine.
class ContractEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_pEngines = new stEngines;
        g_pEngines->home = MakeDataFolder();
        // Both variables have to be in place before either engine starts, since the engines take
        // their folders from the environment. The settings case relies on it: it expects a new
        // profile to record into the Videos folder under this home.
        setenv("HOME", g_pEngines->home.c_str(), 1);
        setenv("KAVRO_APPDATA", g_pEngines->home.c_str(), 1);
        // The fake gets the same last argument that the real engine is started with below, so the
        // two begin from matching input.
        g_pEngines->fake.Init(nullptr, L"token", L"2.2.1.1", L"40001");
        g_pEngines->fake.StartEngine();
        // Without a display the reason is only recorded and real stays null. Failing here would
        // take the fake's cases down too; the fixture decides for each case whether to skip.
        if (!HasDisplay()) {
            g_pEngines->failure = "no X display (DISPLAY is unset)";
        } else {
            EnsureUiTestApp(true);   // the text kinds draw through the host's Qt application, as in the programs
            // On failure this leaves real null and puts the cause into failure, which the fixture
            // prints in every case that needed this engine.
            g_pEngines->real = StartEngineForRoom(g_pEngines->loader, L"40001", &g_pEngines->failure);
        }
    }
    void TearDown() override
    {
        // Null is an expected value here (no display, or a failed start), hence the test before
        // the call. The pointer is cleared afterwards so that nothing can reach the released
        // engine through it.
        if (g_pEngines->real) g_pEngines->real->Release();
        g_pEngines->real = nullptr;
    }
};

// The initialiser registers the environment before main runs, so no main of our own is needed.
// googletest owns the object from then on and deletes it itself; the constant only gives the
// initialiser something to set.
const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new ContractEnvironment);

// A source name that no case may ever create: the missing-source table and the web page case
// depend on its absence from every scene.
const wchar_t kMissing[] = L"没有这个源";

// The parameter is the engine's label, and googletest builds a new fixture object for each case
// and engine. So core and scene start afresh every time, while the engines behind core carry on.
class Contract : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // The parameter is a const char*, and == on two of those would compare addresses. Making a
        // std::string of one side compares the characters.
        if (std::string(GetParam()) == "fake") {
            core = &g_pEngines->fake;
            return;
        }
        // Two different outcomes: no display is a property of the machine and skips the case,
        // while a display with no engine is a real failure and reports the stored cause. Either
        // way googletest does not run the case's body, so a body may use core without testing it
        // for null.
        if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
        ASSERT_NE(g_pEngines->real, nullptr) << g_pEngines->failure;
        core = g_pEngines->real;
    }
    // A scene of this case's own (the engines are shared), made current.
    void UseScene(const std::wstring& base)
    {
        // The engine's label becomes part of the name, so base 图层 gives "图层 fake" and "图层 OBS.so".
        // Bases must differ between cases, because AddScene answers 0 for a scene that is already
        // there and that passes the check below: two cases sharing a base would see each other's
        // sources in their counts and lists.
        scene = base + L" " + Widen(GetParam());
        ASSERT_GE(core->AddScene(scene.c_str()), 0);
        ASSERT_EQ(core->SelectScene(scene.c_str()), 1);
    }
    // A plain text in face 宋体 in this case's scene; more changes the record first.
    std::wstring AddText(std::wstring content, int tag, const std::function<void(stTextInfo&)>& more = nullptr)
    {
        // The record holds pointers to writable characters, so a literal cannot be assigned and
        // local strings stand in. They live only until this method returns; a case that reads the
        // text back later therefore also shows that the engine does not depend on the caller's
        // memory.
        std::wstring face = L"宋体";
        stTextInfo info;
        info.pText = content.data();
        info.pFontFace = face.data();
        // Runs after the text and face are set, so a case can override these as well as fill in
        // further fields. Everything left alone keeps the record's own default, which some cases
        // compare with later.
        if (more) more(info);
        // The answer is copied into a string at once, so later calls to the engine cannot change
        // what the case holds. A refused record shows up as an empty string, which callers assert
        // against before they go on.
        return core->AddTextSource(&info, scene.c_str(), tag);
    }
    std::wstring Picture(const char* name)
    {
        // Always 40 x 30 pixels and one colour. Both engines' runs write the same file name into
        // the shared home with the same content, so the second run does no harm to the first;
        // different cases use different names.
        return WritePicture(g_pEngines->home, name, 40, 30, QColor(200, 40, 40));
    }
    // Answers the scene's sources from the top layer down, so the first element is the one drawn
    // over the others. With shown given, the visibility flags are appended in the same order; pass
    // an empty vector, because it is not cleared here.
    std::vector<std::wstring> Names(std::vector<bool>* shown = nullptr)
    {
        // Room for eight names, more than any scene in this suite holds. A case that adds more has
        // to raise the three eights together, or the list is silently cut at the capacity.
        std::vector<std::vector<wchar_t>> buffers(8, std::vector<wchar_t>(kObsTextChars, 0));
        std::vector<wchar_t*> list;
        // The engine gets raw pointers into these vectors, so buffers must not grow or be
        // reassigned between here and the last read of list.
        for (auto& b : buffers) list.push_back(b.data());
        bool flags[8] = {};
        int n = core->EnumSceneSources(scene.c_str(), list.data(), flags, 8);
        std::vector<std::wstring> names;
        // An unknown scene answers -1, which makes the loop run zero times and gives an empty
        // vector. A case that expects names then fails on the comparison.
        for (int i = 0; i < n; ++i) {
            names.push_back(list[(size_t)i]);
            if (shown) shown->push_back(flags[i]);
        }
        return names;
    }

    // Borrowed from g_pEngines and never released by a case: the same engine goes on to serve the
    // next one.
    IObsCore* core = nullptr;
    // Empty until UseScene is called. It keeps naming the scene that UseScene made last, even if
    // the case selects another one afterwards.
    std::wstring scene;
};

// Every TEST_P below is run once with each of these two labels. The label also goes into scene,
// folder and source names to keep the two runs apart.
INSTANTIATE_TEST_SUITE_P(Engines, Contract, ::testing::Values("fake", "OBS.so"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // googletest accepts only letters, digits and underscores in a test
                             // name, so the dot in "OBS.so" rules out using the label itself.
                             return std::string(info.param) == "fake" ? "Fake" : "ObsModule";
                         });

TEST_P(Contract, ScenesAreMadeOnceSelectedAndCounted)
{
    // AddScene has three answers, all covered here: -1 for a name it refuses, 1 for a scene it
    // made and 0 for one that was already there.
    EXPECT_EQ(core->AddScene(nullptr), -1);
    EXPECT_EQ(core->AddScene(L""), -1);
    // The name is exactly kObsTextChars long, so with its terminator it needs one character more
    // than a caller's buffer has. It is the shortest name that must be refused.
    EXPECT_EQ(core->AddScene(std::wstring(kObsTextChars, L'长').c_str()), -1) << "names must fit the callers' buffers";
    // Built by hand and not by UseScene, because this case checks the very answers that UseScene
    // takes for granted. The label keeps the name unique to the engine.
    std::wstring name = L"契约场景 " + Widen(GetParam());
    EXPECT_EQ(core->SceneExists(name.c_str()), 0);
    EXPECT_EQ(core->AddScene(name.c_str()), 1);
    EXPECT_EQ(core->AddScene(name.c_str()), 0);
    EXPECT_EQ(core->SceneExists(name.c_str()), 1);
    EXPECT_EQ(core->SceneExists(nullptr), -1);
    EXPECT_EQ(core->SelectScene(L"没有这个场景"), -1);
    EXPECT_EQ(core->SelectScene(name.c_str()), 1);
    // An empty scene answers 0 and an unknown one -1, so a caller can tell "nothing in it" from
    // "no such scene".
    EXPECT_EQ(core->GetSceneSourceCount(name.c_str()), 0);
    EXPECT_EQ(core->GetSceneSourceCount(L"没有这个场景"), -1);
    wchar_t buffer[kObsTextChars];
    wchar_t* names[1] = {buffer};
    // The flags array may be null when only names are wanted. Here the scene is unknown, so the
    // answer is -1 although there is room for an entry; on the next line the scene exists and a
    // capacity of 0 gives 0, not a failure.
    EXPECT_EQ(core->EnumSceneSources(L"没有这个场景", names, nullptr, 1), -1);
    EXPECT_EQ(core->EnumSceneSources(name.c_str(), names, nullptr, 0), 0);
}

// Every operation on a source that does not exist answers its failure and writes
// nothing but zeroes.
TEST_P(Contract, AMissingSourceGivesEveryOperationItsFailure)
{
    UseScene(L"缺失");
    // Starts non-empty so that an operation which leaves the buffer alone is noticed: only a
    // written terminator makes the first character zero.
    wchar_t text[kObsTextChars] = L"x";
    stTextInfo textInfo;
    stAnimInfo animInfo;
    stTextScoreInfo score;
    stTimerInfo timer;
    stVideoListInfo list;
    // Shared throwaway targets. The table passes the same variable for several outputs of one
    // call, because their values are never checked; only text is looked at, and only in rows that
    // say so.
    int i = 0;
    bool b = false;
    uint32_t u = 0;
    float f = 0;
    // One row per operation: how to call it, and what it answers for a name that is not there. An
    // operation added to the engine interface needs a row here to be held to the same rule.
    struct stCase {
        const char* op;
        // The result is widened to long so that operations answering int, bool or a kind all fit
        // one signature; the bool ones are cast in their rows.
        std::function<long(IObsCore*)> call;
        // Mostly -1. The exceptions are GetSourceType, which answers OBS_KIND_NONE, and the yes/no
        // questions SourceExists, RenameSource and IsTimerRunning, where "no" is 0.
        long failure;
        // Set it for each row whose call gets text as an output. Without it the row checks only
        // the returned value, and a buffer left with old characters would go unseen.
        bool writesText = false;   // the case hands text as an output buffer
    };
    const std::vector<stCase> cases = {
        {"GetSourceType", [&](IObsCore* c) { return c->GetSourceType(kMissing); }, OBS_KIND_NONE},
        {"GetSourceTag", [&](IObsCore* c) { return c->GetSourceTag(kMissing, nullptr); }, -1},
        {"GetTextAnimatorSource", [&](IObsCore* c) { return c->GetTextAnimatorSource(kMissing, &textInfo, &animInfo); }, -1},
        {"UpdateTextAnimatorSource", [&](IObsCore* c) { return c->UpdateTextAnimatorSource(kMissing, &textInfo, &animInfo, nullptr); }, -1},
        {"StopTextAnimator", [&](IObsCore* c) { return c->StopTextAnimator(kMissing); }, -1},
        {"GetTextScoreSource", [&](IObsCore* c) { return c->GetTextScoreSource(kMissing, &score); }, -1},
        {"UpdateTextScoreSource", [&](IObsCore* c) { return c->UpdateTextScoreSource(kMissing, &score); }, -1},
        {"SourceExists", [&](IObsCore* c) { return (long)c->SourceExists(kMissing, nullptr); }, 0},
        {"RemoveSource", [&](IObsCore* c) { return c->RemoveSource(kMissing, nullptr); }, -1},
        {"RenameSource", [&](IObsCore* c) { return (long)c->RenameSource(kMissing, L"新名字"); }, 0},
        {"SetSourceVisible", [&](IObsCore* c) { return c->SetSourceVisible(kMissing, false); }, -1},
        {"MoveSourceToTop", [&](IObsCore* c) { return c->MoveSourceToTop(kMissing); }, -1},
        {"MoveSourceUp", [&](IObsCore* c) { return c->MoveSourceUp(kMissing); }, -1},
        {"MoveSourceDown", [&](IObsCore* c) { return c->MoveSourceDown(kMissing); }, -1},
        {"MoveSourceToBottom", [&](IObsCore* c) { return c->MoveSourceToBottom(kMissing); }, -1},
        {"SelectSource", [&](IObsCore* c) { return c->SelectSource(kMissing); }, -1},
        {"SetSourcePosition", [&](IObsCore* c) { return c->SetSourcePosition(kMissing, 1, 1); }, -1},
        {"FitSourceToScreen", [&](IObsCore* c) { return c->FitSourceToScreen(kMissing); }, -1},
        {"ResetSourceSize", [&](IObsCore* c) { return c->ResetSourceSize(kMissing); }, -1},
        {"CenterSource", [&](IObsCore* c) { return c->CenterSource(kMissing); }, -1},
        {"SetSmallVideo", [&](IObsCore* c) { return c->SetSmallVideo(kMissing, true); }, -1},
        {"SetSmallVideo off", [&](IObsCore* c) { return c->SetSmallVideo(kMissing, false); }, -1},
        {"IsSmallVideo", [&](IObsCore* c) { return c->IsSmallVideo(kMissing); }, -1},
        {"GetImageSource", [&](IObsCore* c) { return c->GetImageSource(kMissing, text, &i, &b, &u, &i, &i); }, -1, true},
        {"UpdateImageSource", [&](IObsCore* c) { return c->UpdateImageSource(kMissing, L"/none.png", 100, false, 0, 1, 1); }, -1},
        {"GetLogoSource", [&](IObsCore* c) { return c->GetLogoSource(kMissing, &i, &i, &b, &i); }, -1},
        {"GetLogoImagePath", [&](IObsCore* c) { return c->GetLogoImagePath(kMissing, text); }, -1, true},
        {"PlayAnimSource", [&](IObsCore* c) { return c->PlayAnimSource(kMissing); }, -1},
        {"PauseAnimSource", [&](IObsCore* c) { return c->PauseAnimSource(kMissing); }, -1},
        {"GetTextSource", [&](IObsCore* c) { return c->GetTextSource(kMissing, &textInfo); }, -1},
        {"UpdateTextSource", [&](IObsCore* c) { return c->UpdateTextSource(kMissing, &textInfo); }, -1},
        {"RefreshTextSource", [&](IObsCore* c) { return c->RefreshTextSource(kMissing); }, -1},
        {"SetTextContent", [&](IObsCore* c) { return c->SetTextContent(kMissing, L"x", nullptr); }, -1},
        {"SetTextUseFile", [&](IObsCore* c) { return c->SetTextUseFile(kMissing, 1); }, -1},
        {"SetTextFilePath", [&](IObsCore* c) { return c->SetTextFilePath(kMissing, L"/tmp/x"); }, -1},
        {"SetTextFont", [&](IObsCore* c) { return c->SetTextFont(kMissing, L"宋体"); }, -1},
        {"SetTextSize", [&](IObsCore* c) { return c->SetTextSize(kMissing, 20); }, -1},
        {"SetTextColor", [&](IObsCore* c) { return c->SetTextColor(kMissing, 0xFF00FF00); }, -1},
        {"SetTextBackgroundColor", [&](IObsCore* c) { return c->SetTextBackgroundColor(kMissing, 0); }, -1},
        {"SetTextOutlineColor", [&](IObsCore* c) { return c->SetTextOutlineColor(kMissing, 0); }, -1},
        {"SetTextOpacity", [&](IObsCore* c) { return c->SetTextOpacity(kMissing, 50); }, -1},
        {"SetTextScrollSpeed", [&](IObsCore* c) { return c->SetTextScrollSpeed(kMissing, 3); }, -1},
        {"SetTextBackgroundOpacity", [&](IObsCore* c) { return c->SetTextBackgroundOpacity(kMissing, 50); }, -1},
        {"SetTextOutlineSize", [&](IObsCore* c) { return c->SetTextOutlineSize(kMissing, 2); }, -1},
        {"SetTextOutlineOpacity", [&](IObsCore* c) { return c->SetTextOutlineOpacity(kMissing, 50); }, -1},
        {"SetTextExtentWidth", [&](IObsCore* c) { return c->SetTextExtentWidth(kMissing, 100); }, -1},
        {"SetTextExtentHeight", [&](IObsCore* c) { return c->SetTextExtentHeight(kMissing, 100); }, -1},
        {"SetTextBold", [&](IObsCore* c) { return c->SetTextBold(kMissing, true); }, -1},
        {"SetTextItalic", [&](IObsCore* c) { return c->SetTextItalic(kMissing, true); }, -1},
        {"SetTextUnderline", [&](IObsCore* c) { return c->SetTextUnderline(kMissing, true); }, -1},
        {"SetTextVertical", [&](IObsCore* c) { return c->SetTextVertical(kMissing, true); }, -1},
        {"SetTextPointFiltering", [&](IObsCore* c) { return c->SetTextPointFiltering(kMissing, true); }, -1},
        {"SetTextWrap", [&](IObsCore* c) { return c->SetTextWrap(kMissing, true); }, -1},
        {"SetTextScrollMode", [&](IObsCore* c) { return c->SetTextScrollMode(kMissing, true); }, -1},
        {"SetTextUseExtents", [&](IObsCore* c) { return c->SetTextUseExtents(kMissing, true); }, -1},
        {"SetTextUseOutline", [&](IObsCore* c) { return c->SetTextUseOutline(kMissing, true); }, -1},
        {"SetTextAlign", [&](IObsCore* c) { return c->SetTextAlign(kMissing, 1); }, -1},
        {"GetTimerSource", [&](IObsCore* c) { return c->GetTimerSource(kMissing, &timer); }, -1},
        {"UpdateTimerSource", [&](IObsCore* c) { return c->UpdateTimerSource(kMissing, &timer); }, -1},
        {"SetTimerTime", [&](IObsCore* c) { return c->SetTimerTime(kMissing, 1000); }, -1},
        {"SetTimerCountdown", [&](IObsCore* c) { return c->SetTimerCountdown(kMissing, true); }, -1},
        {"SetTimerShowHour", [&](IObsCore* c) { return c->SetTimerShowHour(kMissing, true); }, -1},
        {"SetTimerBold", [&](IObsCore* c) { return c->SetTimerBold(kMissing, true); }, -1},
        {"SetTimerItalic", [&](IObsCore* c) { return c->SetTimerItalic(kMissing, true); }, -1},
        {"SetTimerUnderline", [&](IObsCore* c) { return c->SetTimerUnderline(kMissing, true); }, -1},
        {"SetTimerUseBackImage", [&](IObsCore* c) { return c->SetTimerUseBackImage(kMissing, true); }, -1},
        {"SetTimerUseOutline", [&](IObsCore* c) { return c->SetTimerUseOutline(kMissing, true); }, -1},
        {"SetTimerFont", [&](IObsCore* c) { return c->SetTimerFont(kMissing, L"宋体"); }, -1},
        {"SetTimerFontSize", [&](IObsCore* c) { return c->SetTimerFontSize(kMissing, 20); }, -1},
        {"SetTimerColor", [&](IObsCore* c) { return c->SetTimerColor(kMissing, 0); }, -1},
        {"SetTimerOutlineColor", [&](IObsCore* c) { return c->SetTimerOutlineColor(kMissing, 0); }, -1},
        {"SetTimerOpacity", [&](IObsCore* c) { return c->SetTimerOpacity(kMissing, 50); }, -1},
        {"SetTimerOutlineSize", [&](IObsCore* c) { return c->SetTimerOutlineSize(kMissing, 2); }, -1},
        {"SetTimerOutlineOpacity", [&](IObsCore* c) { return c->SetTimerOutlineOpacity(kMissing, 50); }, -1},
        {"SetTimerBackImage", [&](IObsCore* c) { return c->SetTimerBackImage(kMissing, L"/none.png"); }, -1},
        {"StartTimer", [&](IObsCore* c) { return c->StartTimer(kMissing); }, -1},
        {"PauseTimer", [&](IObsCore* c) { return c->PauseTimer(kMissing); }, -1},
        {"RefreshTimerSource", [&](IObsCore* c) { return c->RefreshTimerSource(kMissing); }, -1},
        {"IsTimerRunning", [&](IObsCore* c) { return (long)c->IsTimerRunning(kMissing); }, 0},
        {"GetMediaSource", [&](IObsCore* c) { return c->GetMediaSource(kMissing, &list); }, -1},
        {"GetMediaList", [&](IObsCore* c) { return c->GetMediaList(kMissing, &list); }, -1},
        {"UpdateMediaSource", [&](IObsCore* c) { return c->UpdateMediaSource(kMissing, &list); }, -1},
        {"UpdateMediaList", [&](IObsCore* c) { return c->UpdateMediaList(kMissing, &list); }, -1},
        {"AddMediaListItem", [&](IObsCore* c) { return c->AddMediaListItem(kMissing, L"http://127.0.0.1/a", nullptr); }, -1},
        {"GetMediaLength", [&](IObsCore* c) { return c->GetMediaLength(kMissing); }, -1},
        {"GetMediaTime", [&](IObsCore* c) { return c->GetMediaTime(kMissing); }, -1},
        {"GetMediaState", [&](IObsCore* c) { return c->GetMediaState(kMissing); }, -1},
        {"PlayMedia", [&](IObsCore* c) { return c->PlayMedia(kMissing); }, -1},
        {"PauseMedia", [&](IObsCore* c) { return c->PauseMedia(kMissing); }, -1},
        {"SeekMedia", [&](IObsCore* c) { return c->SeekMedia(kMissing, 0.5f); }, -1},
        {"RestartMedia", [&](IObsCore* c) { return c->RestartMedia(kMissing); }, -1},
        {"PlayNextMedia", [&](IObsCore* c) { return c->PlayNextMedia(kMissing); }, -1},
        {"GetWindowSource", [&](IObsCore* c) { return c->GetWindowSource(kMissing, text, text, 0); }, -1, true},
        {"UpdateWindowSource", [&](IObsCore* c) { return c->UpdateWindowSource(kMissing, L"t", L"c", 1); }, -1},
        {"GetCameraSource", [&](IObsCore* c) {
             // One buffer serves all three text outputs of this call. The check after the loop's
             // call therefore shows that at least one of them was cleared, not which.
             return c->GetCameraSource(kMissing, text, text, &i, &i, &b, &u, &i, &i, &i, &f, &i, &b, &b, &b, &i, &i, text);
         }, -1, true},
        {"UpdateCameraSource", [&](IObsCore* c) {
             return c->UpdateCameraSource(kMissing, L"cam", L"/dev/video0", 640, 480, false, 0, 1, 1, 1, 1.0f, 100, false,
                                          false, false, nullptr, 0, 0);
         }, -1},
        {"GetCameraAudio", [&](IObsCore* c) { return c->GetCameraAudio(kMissing, text, text, &i, &f, &i, &b); }, -1, true},
        {"SetCameraAudio", [&](IObsCore* c) { return c->SetCameraAudio(kMissing, nullptr, nullptr, 1, 1.0f, 0, false); }, -1},
    };
    for (const stCase& c : cases) {
        // Refilled for each row, because an earlier row has already zeroed it; otherwise every
        // later buffer check would pass whatever the operation did.
        text[0] = L'x';
        EXPECT_EQ(c.call(core), c.failure) << c.op;
        if (c.writesText) {
            EXPECT_EQ(text[0], L'\0') << c.op << " leaves its output buffer unzeroed";
        }
    }
}

// Picture controls are those of a camera source capturing the device: without one of
// that path there are none to count or show, whatever else the scene holds.
TEST_P(Contract, CameraControlsNeedACameraSourceOfThatPath)
{
    UseScene(L"画质");
    std::wstring picture = Picture("controls.png");
    // The scene gets one source whose path is a real, existing file. That path is then offered as
    // a device path below, to show that the kind of the source counts and not just a matching
    // path.
    ASSERT_FALSE(std::wstring(core->AddImageSource(picture.c_str(), 100, false, 0, 1, 1, 0)).empty());
    // The four ways to have no camera: a device path that no source captures, the path of a source
    // of another kind, an empty path and none at all. All must answer -1, and asking must not add
    // a source, as the count at the end confirms.
    const wchar_t* paths[] = {L"/dev/video0", picture.c_str(), L"", nullptr};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(core->GetVideoDeviceControlCount(L"cam", paths[i]), -1) << "path " << i;
        EXPECT_EQ(core->ShowVideoDeviceProperties(L"cam", paths[i], nullptr), -1) << "path " << i;
    }
    EXPECT_EQ(core->GetSceneSourceCount(scene.c_str()), 1);
}

TEST_P(Contract, PicturesKeepOrderVisibilityTagsAndNames)
{
    UseScene(L"图层");
    std::wstring path = Picture("order.png");
    // A refused picture answers an empty string, not null: EXPECT_STREQ would report a null
    // pointer as different from an empty text.
    EXPECT_STREQ(core->AddImageSource(L"/no/such/picture.png", 100, false, 0, 1, 1, 7), L"");
    EXPECT_STREQ(core->AddImageSource(nullptr, 100, false, 0, 1, 1, 7), L"");
    // Added first, so it ends up underneath. The two differ in tag (7 and 8) and in every drawing
    // value, so a read that hit the wrong one would show.
    std::wstring lower = core->AddImageSource(path.c_str(), 100, false, 0, 1, 1, 7);
    std::wstring upper = core->AddImageSource(path.c_str(), 80, true, 0xFF00FF00, 10, 20, 8);
    ASSERT_FALSE(lower.empty());
    ASSERT_FALSE(upper.empty());
    // Both come from the same file, so a name taken from the path alone would collide; the engine
    // has to tell them apart by itself.
    EXPECT_NE(lower, upper);
    EXPECT_EQ(Names(), (std::vector<std::wstring>{upper, lower})) << "new sources go on top";
    EXPECT_EQ(core->GetSourceType(upper.c_str()), OBS_KIND_PICTURE);
    EXPECT_EQ(core->GetSourceTag(lower.c_str(), scene.c_str()), 7);
    // The source exists, but not in the scene asked about. The scene argument is part of the key,
    // so the answer is a failure and not the tag from the current scene.
    EXPECT_EQ(core->GetSourceTag(lower.c_str(), L"没有这个场景"), -1);

    wchar_t file[kObsTextChars];
    int opacity = 0, similarity = 0, smoothness = 0;
    bool keyOn = false;
    uint32_t keyColor = 0;
    // Reads the upper picture, whose values all differ from the lower one's: opacity 80 against
    // 100, key on against off, 10 and 20 against 1 and 1.
    ASSERT_EQ(core->GetImageSource(upper.c_str(), file, &opacity, &keyOn, &keyColor, &similarity, &smoothness), 1);
    EXPECT_EQ(std::wstring(file), path);
    EXPECT_EQ(opacity, 80);
    EXPECT_TRUE(keyOn);
    EXPECT_EQ(keyColor, 0xFF00FF00u);
    EXPECT_EQ(similarity, 10);
    EXPECT_EQ(smoothness, 20);
    // An update is held to the same rule as an add: a file that is not there is refused.
    EXPECT_EQ(core->UpdateImageSource(upper.c_str(), L"/no/such/picture.png", 100, false, 0, 1, 1), -1);

    // Starting from {upper, lower}, going to the bottom gives {lower, upper}, and one step up
    // restores the first order. With just two sources a single step is enough to swap them.
    EXPECT_EQ(core->MoveSourceToBottom(upper.c_str()), 1);
    EXPECT_EQ(Names(), (std::vector<std::wstring>{lower, upper}));
    EXPECT_EQ(core->MoveSourceUp(upper.c_str()), 1);
    EXPECT_EQ(Names(), (std::vector<std::wstring>{upper, lower}));
    // Hiding does not take a source out of the enumeration; only its flag turns false. The flags
    // come in layer order, so the upper one's true stands first.
    EXPECT_EQ(core->SetSourceVisible(lower.c_str(), false), 1);
    std::vector<bool> shown;
    Names(&shown);
    EXPECT_EQ(shown, (std::vector<bool>{true, false}));

    // Both refusals must leave the lower picture under its old name, since the accepted rename
    // below still addresses it by that name.
    EXPECT_FALSE(core->RenameSource(lower.c_str(), upper.c_str())) << "a name is a key";
    EXPECT_FALSE(core->RenameSource(lower.c_str(), L""));
    std::wstring renamed = L"改名 " + Widen(GetParam());
    EXPECT_TRUE(core->RenameSource(lower.c_str(), renamed.c_str()));
    // After a rename only the new name finds the source; any copy of the old name held by a caller
    // is stale.
    EXPECT_TRUE(core->SourceExists(renamed.c_str(), scene.c_str()));
    EXPECT_FALSE(core->SourceExists(lower.c_str(), scene.c_str()));
    EXPECT_EQ(core->RemoveSource(renamed.c_str(), scene.c_str()), 1);
    // Removing is not repeatable: the second call finds nothing and answers -1. The upper picture
    // is untouched, which leaves a count of 1.
    EXPECT_EQ(core->RemoveSource(renamed.c_str(), scene.c_str()), -1);
    EXPECT_EQ(core->GetSceneSourceCount(scene.c_str()), 1);
}

// A name is a key within its scene: another scene's source may carry it too, and an
// operation with a scene argument reaches that scene's one.
TEST_P(Contract, NamesAreUniquePerScene)
{
    std::wstring path = Picture("perscene.png");
    UseScene(L"每场景甲");
    std::wstring first = scene;
    std::wstring a1 = core->AddImageSource(path.c_str(), 100, false, 0, 1, 1, 0);
    // The same file twice in one scene: the second name is the first with " 2" appended. This is
    // the only place that fixes the exact form of the suffix.
    std::wstring a2 = core->AddImageSource(path.c_str(), 100, false, 0, 1, 1, 0);
    ASSERT_FALSE(a1.empty());
    EXPECT_EQ(a2, a1 + L" 2");
    UseScene(L"每场景乙");
    // The same file again, now in the second scene. It gets the plain name without a suffix,
    // because only names within its own scene are compared.
    std::wstring b1 = core->AddImageSource(path.c_str(), 100, false, 0, 1, 1, 0);
    EXPECT_EQ(b1, a1) << "the other scene's name does not count";
    EXPECT_EQ(Names(), std::vector<std::wstring>{b1});

    std::wstring shared = L"共用名 " + Widen(GetParam());
    // RenameSource has no scene argument and works on the current scene, which is the second one
    // at this point.
    EXPECT_TRUE(core->RenameSource(b1.c_str(), shared.c_str()));
    EXPECT_TRUE(core->SourceExists(shared.c_str(), scene.c_str()));
    EXPECT_TRUE(core->SourceExists(a1.c_str(), first.c_str()));
    // The first scene has to be current before its sources can be renamed. Note that scene still
    // names the second one from here on, while first is the one selected.
    ASSERT_EQ(core->SelectScene(first.c_str()), 1);
    // Accepted although the second scene already has a source of this name. The next rename is
    // refused because this one has now taken the name within the first scene.
    EXPECT_TRUE(core->RenameSource(a2.c_str(), shared.c_str()));
    EXPECT_FALSE(core->RenameSource(a1.c_str(), shared.c_str())) << "taken in this scene";
    EXPECT_EQ(core->RemoveSource(shared.c_str(), first.c_str()), 1);
    // Both scenes held the shared name; only the one named in the removal has lost it.
    EXPECT_TRUE(core->SourceExists(shared.c_str(), scene.c_str()));
    EXPECT_FALSE(core->SourceExists(shared.c_str(), first.c_str()));
}

// Enumerations write no more entries than the capacity given, however many there are.
TEST_P(Contract, EnumerationStopsAtTheCapacity)
{
    UseScene(L"枚举");
    std::wstring path = Picture("enum.png");
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(std::wstring(core->AddImageSource(path.c_str(), 100, false, 0, 1, 1, 0)).empty());
    ASSERT_EQ(core->GetSceneSourceCount(scene.c_str()), 3);
    // Filled with # so that an untouched buffer can be told from one the engine wrote to. No
    // source name here begins with that character.
    std::vector<std::vector<wchar_t>> buffers(3, std::vector<wchar_t>(kObsTextChars, L'#'));
    wchar_t* list[3] = {buffers[0].data(), buffers[1].data(), buffers[2].data()};
    bool shown[3] = {false, false, false};
    // Three sources against a capacity of 2: the answer is the number written, not the number
    // there are. Entry 1 is the last that may change; entry 2 must keep its # and its false flag.
    EXPECT_EQ(core->EnumSceneSources(scene.c_str(), list, shown, 2), 2);
    EXPECT_NE(buffers[1][0], L'#');
    EXPECT_TRUE(shown[1]);
    EXPECT_EQ(buffers[2][0], L'#') << "the entry past the capacity is untouched";
    EXPECT_FALSE(shown[2]);
}

// A video file becomes a picture-in-picture in the bottom-right corner of the canvas,
// above the other sources, and gives its place back when turned off; a source of
// another kind cannot become one.
TEST_P(Contract, AVideoFileBecomesSmallInTheCornerAndComesBack)
{
    UseScene(L"画中画");
    std::string clip = g_pEngines->home + "/pip-red.mp4";
    // The clip is made only if it is missing. Both engines share the home folder, so the second
    // run finds what the first one left and does not encode again.
    ASSERT_TRUE(std::filesystem::exists(clip) || MakeClip(clip, "color=c=red:size=320x240:rate=25", 2));
    stVideoListInfo info;
    std::wstring entry = Widen(clip);
    ASSERT_TRUE(info.AddItem(entry.c_str(), (int)entry.size()));
    info.nSourceType = 53;
    info.bReplay = true;   // a clip that ended would show nothing
    info.bNoLocalMonitor = true;
    std::wstring video = core->AddMediaSource(nullptr, &info);
    // Added after the video, so it starts above it. That matters for the order check further down:
    // the video must have been raised to come first.
    std::wstring picture = core->AddImageSource(Picture("pip.png").c_str(), 100, false, 0, 1, 1, 0);
    ASSERT_FALSE(video.empty() || picture.empty());
    // Moves the 40 x 30 picture out of the way, so that the point (60, 60) can only be answered by
    // the video beneath it.
    ASSERT_EQ(core->SetSourcePosition(picture.c_str(), 400, 400), 1);
    wchar_t hit[kObsTextChars];
    // Gives the name of the source at a canvas point, or an empty string where nothing is hit, so
    // that hits and misses can both be compared as text.
    auto at = [&](int x, int y) { return core->GetSourceAtPoint(hit, x, y) > 0 ? std::wstring(hit) : std::wstring(); };
    // OBS.so knows the video's size once its first frame is decoded; the bound only
    // keeps a failure from hanging.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    // Leaves as soon as the video is hit, so the eight seconds are spent only on failure. The
    // assertion after the loop then reports what was really found at the point.
    while (at(60, 60) != video && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(at(60, 60), video);

    const int w = core->GetVideoWidth(), h = core->GetVideoHeight();
    // A point just inside the corner. On a canvas of 1280 x 720 it is (1280 - 32 - 5, 720 - 18 -
    // 5) = (1243, 697), which leaves a margin of a fortieth of each side free. The video in its
    // normal place does not reach it, so the first probe there finds nothing.
    const int cornerX = w - w / 40 - 5, cornerY = h - h / 40 - 5;
    EXPECT_EQ(core->IsSmallVideo(video.c_str()), 0);
    EXPECT_EQ(at(cornerX, cornerY), L"");
    EXPECT_EQ(core->SetSmallVideo(video.c_str(), true), 1);
    EXPECT_EQ(core->IsSmallVideo(video.c_str()), 1);
    EXPECT_EQ(Names(), (std::vector<std::wstring>{video, picture})) << "raised above the others";
    EXPECT_EQ(at(cornerX, cornerY), video);
    // Its normal place is empty now: the video has moved and not been doubled.
    EXPECT_EQ(at(60, 60), L"");
    // With a width of 1280 this probes x = 920 on the same row. A video covering both 920 and the
    // corner point at 1243 would be at least 324 wide, more than the quarter of 320.
    EXPECT_EQ(at(w - w / 4 - 40, cornerY), L"") << "no larger than a quarter of the canvas' width";

    EXPECT_EQ(core->SetSmallVideo(video.c_str(), false), 1);
    EXPECT_EQ(core->IsSmallVideo(video.c_str()), 0);
    EXPECT_EQ(at(60, 60), video);
    EXPECT_EQ(at(cornerX, cornerY), L"");
    // Turning it off when it is off already succeeds and is not a failure; -1 is kept for sources
    // that are missing or of the wrong kind.
    EXPECT_EQ(core->SetSmallVideo(video.c_str(), false), 1);

    // A picture cannot be made small, so setting answers -1, but asking answers 0: the source
    // exists and simply is not small. For a missing source the same question answers -1.
    EXPECT_EQ(core->SetSmallVideo(picture.c_str(), true), -1);
    EXPECT_EQ(core->IsSmallVideo(picture.c_str()), 0);
    // The clip replays without end and the engine is shared, so the video is taken away here and
    // does not keep playing through the later cases.
    EXPECT_EQ(core->RemoveSource(video.c_str(), scene.c_str()), 1);
}

TEST_P(Contract, SelectionAndItsBuffer)
{
    UseScene(L"选择");
    std::wstring path = Picture("select.png");
    std::wstring name = core->AddImageSource(path.c_str(), 100, false, 0, 1, 1, 0);
    ASSERT_FALSE(name.empty());
    wchar_t buffer[kObsTextChars] = L"x";
    // Adding a source does not select it. With no selection the answer is 0 and the buffer is
    // emptied, so a caller who ignores the answer does not read an old name.
    EXPECT_EQ(core->GetSelectedSourceName(buffer), 0);
    EXPECT_EQ(buffer[0], L'\0');
    EXPECT_EQ(core->SelectSource(name.c_str()), 1);
    EXPECT_EQ(core->GetSelectedSourceName(buffer), 1);
    EXPECT_EQ(std::wstring(buffer), name);
    // Room for one character and the terminator, less than the source's name needs. The selection
    // itself is still in place; only the answer says that the name could not be delivered.
    wchar_t tiny[2] = L"x";
    EXPECT_EQ(core->GetSelectedSourceName(tiny, 2), 0) << "a name that does not fit is not cut";
    EXPECT_EQ(tiny[0], L'\0');
    EXPECT_EQ(core->ClearSelection(), 1);
    EXPECT_EQ(core->GetSelectedSourceName(buffer), 0);
    // Operations that take a name do not need the source to be selected.
    EXPECT_EQ(core->SetSourcePosition(name.c_str(), 10, 20), 1);
}

TEST_P(Contract, ATextRecordComesBackAndSettersKeepToTheirKind)
{
    UseScene(L"文字");
    std::wstring name = AddText(L"契约文字", 5, [](stTextInfo& info) {
        info.nFontSize = 36;
        info.dwColor = 0xFF112233;
        info.bBold = true;
    });
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(core->GetSourceType(name.c_str()), OBS_KIND_TEXT);
    EXPECT_EQ(core->GetSourceTag(name.c_str(), scene.c_str()), 5);
    EXPECT_STREQ(core->AddTextSource(nullptr, scene.c_str(), 0), L"");

    EXPECT_EQ(core->SetTextSize(name.c_str(), 48), 1);
    EXPECT_EQ(core->SetTextContent(name.c_str(), L"新的文字", scene.c_str()), 1);
    // The text exists in the current scene, but the scene argument decides where to look, so an
    // unknown scene is a failure even then.
    EXPECT_EQ(core->SetTextContent(name.c_str(), L"x", L"没有这个场景"), -1);
    EXPECT_EQ(core->RefreshTextSource(name.c_str()), 1);
    // Brings its own text and face buffers with the record already pointing at them. The engine is
    // to write into these buffers and leave the pointers alone, which the pointer comparison below
    // checks.
    stTextReadBack read;
    stTextInfo& back = read.info;
    ASSERT_EQ(core->GetTextSource(name.c_str(), &back), 1);
    EXPECT_STREQ(read.text, L"新的文字");
    EXPECT_STREQ(read.face, L"宋体");
    // The size comes from the setter (48) and no longer from the record (36), while colour and
    // bold are still as added: a setter changes only its own field.
    EXPECT_EQ(back.nFontSize, 48);
    EXPECT_EQ(back.dwColor, 0xFF112233u);
    EXPECT_TRUE(back.bBold);
    EXPECT_EQ(back.pText, read.text) << "the caller's buffers stay the caller's";

    std::wstring picture = core->AddImageSource(Picture("kind.png").c_str(), 100, false, 0, 1, 1, 0);
    ASSERT_FALSE(picture.empty());
    // The name is valid and in the current scene, so -1 can only come from the kind of the source.
    EXPECT_EQ(core->SetTextSize(picture.c_str(), 20), -1) << "text setters are for text sources";
    EXPECT_EQ(core->GetTextSource(picture.c_str(), &back), -1);
}

// Every setter of the text dialog's edit mode changes its one field, kept within the
// range the engine draws, and refuses what it cannot draw; both engines alike.
TEST_P(Contract, PlainTextSettersKeepTheirFieldsWithinTheirRanges)
{
    UseScene(L"文字范围");
    std::wstring made = AddText(L"范围", 0);
    ASSERT_FALSE(made.empty());
    // Points into made, so that string must neither change nor go away while the table is in use.
    const wchar_t* n = made.c_str();
    struct stCase {
        const char* op;
        std::function<int()> call;
        int result;
    };
    // The rows run in order on one source and their effects add up; the reading afterwards sees
    // the sum of all of them. A value out of range is pulled to the nearest limit and answers 1,
    // whereas an empty face, a size of 0 and an alignment outside 0 to 2 answer -1 and change
    // nothing.
    const std::vector<stCase> cases = {
        {"SetTextContent", [&] { return core->SetTextContent(n, L"范围", nullptr); }, 0},   // unchanged
        {"SetTextFont empty", [&] { return core->SetTextFont(n, L""); }, -1},
        {"SetTextSize 0", [&] { return core->SetTextSize(n, 0); }, -1},
        {"SetTextAlign 3", [&] { return core->SetTextAlign(n, 3); }, -1},
        {"SetTextAlign -1", [&] { return core->SetTextAlign(n, -1); }, -1},
        {"SetTextAlign 2", [&] { return core->SetTextAlign(n, 2); }, 1},
        {"SetTextOpacity 150", [&] { return core->SetTextOpacity(n, 150); }, 1},
        {"SetTextBackgroundOpacity -5", [&] { return core->SetTextBackgroundOpacity(n, -5); }, 1},
        {"SetTextBackgroundColor", [&] { return core->SetTextBackgroundColor(n, 0xFF0000FF); }, 1},
        {"SetTextOutlineSize 80", [&] { return core->SetTextOutlineSize(n, 80); }, 1},
        {"SetTextOutlineOpacity 101", [&] { return core->SetTextOutlineOpacity(n, 101); }, 1},
        {"SetTextOutlineColor", [&] { return core->SetTextOutlineColor(n, 0xFF00FF00); }, 1},
        {"SetTextScrollSpeed -300", [&] { return core->SetTextScrollSpeed(n, -300); }, 1},
        {"SetTextExtentWidth 10", [&] { return core->SetTextExtentWidth(n, 10); }, 1},
        {"SetTextExtentHeight 200", [&] { return core->SetTextExtentHeight(n, 200); }, 1},
        {"SetTextUnderline", [&] { return core->SetTextUnderline(n, true); }, 1},
        {"SetTextVertical", [&] { return core->SetTextVertical(n, true); }, 1},
        {"SetTextWrap", [&] { return core->SetTextWrap(n, true); }, 1},
        {"SetTextScrollMode", [&] { return core->SetTextScrollMode(n, true); }, 1},
        {"SetTextUseExtents", [&] { return core->SetTextUseExtents(n, true); }, 1},
        {"SetTextUseOutline", [&] { return core->SetTextUseOutline(n, true); }, 1},
        {"SetTextPointFiltering", [&] { return core->SetTextPointFiltering(n, true); }, 1},
        {"RefreshTextSource", [&] { return core->RefreshTextSource(n); }, 1},
    };
    for (const stCase& c : cases) EXPECT_EQ(c.call(), c.result) << c.op;

    wchar_t text[kObsTextChars], face[kObsTextChars], file[kObsTextChars];
    stTextInfo back;
    // The caller supplies the memory for each string it wants back; the engine fills what these
    // pointers lead to.
    back.pText = text;
    back.pFontFace = face;
    back.pFilePath = file;
    ASSERT_EQ(core->GetTextSource(n, &back), 1);
    // The alignment 2 was set after the refused 3 and -1. The numbers below are limits at work:
    // opacity 150 reads 100, background opacity -5 reads 0, outline size 80 reads 50 and outline
    // opacity 101 reads 100.
    EXPECT_EQ(back.nAlign, 2);
    EXPECT_EQ(back.nOpacity, 100);
    EXPECT_EQ(back.nBackOpacity, 0);
    EXPECT_EQ(back.dwBackColor, 0xFF0000FFu);
    EXPECT_FLOAT_EQ(back.fOutlineSize, 50.0f);
    EXPECT_EQ(back.nOutlineOpacity, 100);
    EXPECT_EQ(back.dwOutlineColor, 0xFF00FF00u);
    // The speed keeps its sign when it is limited: -300 becomes -100, not 0. The width asked for
    // was 10 and comes back as 34, while the height of 200 was in range and stays as set.
    EXPECT_EQ(back.nScrollSpeed, -100);
    EXPECT_EQ(back.nExtentWidth, 34);
    EXPECT_EQ(back.nExtentHeight, 200);
    EXPECT_TRUE(back.bUnderline && back.bVertical && back.bWrap && back.bVAlignMode && back.bCustomExtent &&
                back.bOutline && back.bPointFilter);
    // AddText left the size at the record's default and the only size setter in the table was
    // refused, so the default must still be there.
    EXPECT_EQ(back.nFontSize, stTextInfo().nFontSize) << "a refused size changes nothing";

    std::wstring picture = core->AddImageSource(Picture("plain.png").c_str(), 100, false, 0, 1, 1, 0);
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(core->RefreshTextSource(picture.c_str()), -1) << "a refresh is for text sources";
}

// A plain text keeps what it draws, as the strip does: a size or an area beyond what
// is drawn (from the record, a setter, or Cancel's write-back) is kept at the largest
// drawn, so reading the source back answers what shows; both engines alike.
TEST_P(Contract, APlainTextKeepsTheSizeAndAreaItDraws)
{
    UseScene(L"文字所画");
    // Both limits are exceeded on the way in, so the first row can check that adding a source
    // applies them as the setters do.
    std::wstring name = AddText(L"所画", 0, [](stTextInfo& info) {
        info.nFontSize = 2000;
        info.bCustomExtent = true;
        info.nExtentWidth = info.nExtentHeight = 100000;
    });
    ASSERT_FALSE(name.empty());
    const wchar_t* n = name.c_str();
    struct stCase {
        const char* why;
        // Returns the engine's answer, which must be 1 in every row: a size or area that is too
        // large is reduced, never refused.
        std::function<int()> change;   // null: as added
        int size, width, height;
    };
    // The rows build on each other, so each one states the full expected size and area and not
    // only the field it touches. After a width of 500, for example, the row for a height of 9000
    // still expects 60 and 500 beside the limited 8192. Reordering the rows changes the expected
    // numbers.
    const std::vector<stCase> cases = {
        {"added with size 2000 and an area of 100000", nullptr, 1000, 8192, 8192},
        {"SetTextSize 3000", [&] { return core->SetTextSize(n, 3000); }, 1000, 8192, 8192},
        {"SetTextSize 60", [&] { return core->SetTextSize(n, 60); }, 60, 8192, 8192},
        {"SetTextExtentWidth 500", [&] { return core->SetTextExtentWidth(n, 500); }, 60, 500, 8192},
        {"SetTextExtentHeight 9000", [&] { return core->SetTextExtentHeight(n, 9000); }, 60, 500, 8192},
        {"UpdateTextSource with size 1500 and an area of 20000 x 40", [&] {
             // The strings have to outlive the call only, so they are local to the row. The update
             // replaces the size and area together: 1500 and 20000 are cut to 1000 and 8192, while
             // the height of 40 is in range and stays.
             std::wstring text = L"所画", face = L"宋体";
             stTextInfo info;
             info.pText = text.data();
             info.pFontFace = face.data();
             info.nFontSize = 1500;
             info.nExtentWidth = 20000;
             info.nExtentHeight = 40;
             return core->UpdateTextSource(n, &info);
         }, 1000, 8192, 40},
    };
    for (const stCase& c : cases) {
        if (c.change) {
            EXPECT_EQ(c.change(), 1) << c.why;
        }
        // New for every row, so nothing left over from the previous reading can satisfy a check.
        stTextReadBack read;
        ASSERT_EQ(core->GetTextSource(n, &read.info), 1) << c.why;
        EXPECT_EQ(read.info.nFontSize, c.size) << c.why;
        EXPECT_EQ(read.info.nExtentWidth, c.width) << c.why;
        EXPECT_EQ(read.info.nExtentHeight, c.height) << c.why;
    }
}

// A text with background keeps its record, its limits and its kind, on both engines.
TEST_P(Contract, ATextBackRecordComesBackWithinItsLimitsAndSettersKeepToTheirKind)
{
    UseScene(L"背景文字");
    // Arrays and not pointers to literals, because the record's fields point to writable
    // characters. They stay alive to the end of the case, since the same record is written back
    // near its end.
    wchar_t content[] = L"背景文字", fontFace[] = L"宋体", head[] = L"/pack/1/head.png";
    stTextInfo info;
    info.pText = content;
    info.pFontFace = fontFace;
    info.pHeadPicture = head;
    info.nFontSize = 60;
    // Beyond the limit on purpose. It is checked after the record is written back, where it must
    // read as 100.
    info.nOpacity = 300;
    info.nPictureIndex = 3;
    std::wstring name = core->AddTextBackSource(&info, scene.c_str(), 0);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(core->GetSourceType(name.c_str()), OBS_KIND_TEXT_BACK);
    EXPECT_STREQ(core->AddTextBackSource(nullptr, scene.c_str(), 0), L"");
    // kObsTextChars characters and no room left for the terminator: the shortest path that a
    // caller's buffer could not take back.
    std::wstring tooLong(kObsTextChars, L'a');
    EXPECT_EQ(core->SetTextBackPictures(name.c_str(), 1, tooLong.c_str(), L"", L""), -1) << "a path the buffers cannot hold";

    struct stCase {
        const char* op;
        std::function<int(IObsCore*, const wchar_t*)> call;
        int result;
    };
    // Run in order on one source. Setting the same content twice answers 1 and then 0, so 0 means
    // "nothing to change" and not failure. The refused empty face and the size 0 come after valid
    // ones, so the values read below also show that a refusal keeps the earlier value.
    const std::vector<stCase> cases = {
        {"SetTextBackContent", [](IObsCore* c, const wchar_t* n) { return c->SetTextBackContent(n, L"第二个", nullptr); }, 1},
        {"SetTextBackContent unchanged", [](IObsCore* c, const wchar_t* n) { return c->SetTextBackContent(n, L"第二个", nullptr); }, 0},
        {"SetTextBackFont", [](IObsCore* c, const wchar_t* n) { return c->SetTextBackFont(n, L"黑体"); }, 1},
        {"SetTextBackFont empty", [](IObsCore* c, const wchar_t* n) { return c->SetTextBackFont(n, L""); }, -1},
        {"SetTextBackSize", [](IObsCore* c, const wchar_t* n) { return c->SetTextBackSize(n, 36); }, 1},
        {"SetTextBackSize 0", [](IObsCore* c, const wchar_t* n) { return c->SetTextBackSize(n, 0); }, -1},
        {"SetTextBackColor", [](IObsCore* c, const wchar_t* n) { return c->SetTextBackColor(n, 0xFF102030); }, 1},
        {"SetTextBackOpacity", [](IObsCore* c, const wchar_t* n) { return c->SetTextBackOpacity(n, -5); }, 1},
        {"SetTextBackBold", [](IObsCore* c, const wchar_t* n) { return c->SetTextBackBold(n, true); }, 1},
        {"SetTextBackItalic", [](IObsCore* c, const wchar_t* n) { return c->SetTextBackItalic(n, true); }, 1},
        {"SetTextBackUnderline", [](IObsCore* c, const wchar_t* n) { return c->SetTextBackUnderline(n, true); }, 1},
        {"SetTextBackUseOutline", [](IObsCore* c, const wchar_t* n) { return c->SetTextBackUseOutline(n, true); }, 1},
        {"SetTextBackOutlineColor", [](IObsCore* c, const wchar_t* n) { return c->SetTextBackOutlineColor(n, 0xFF405060); }, 1},
        {"SetTextBackOutlineSize", [](IObsCore* c, const wchar_t* n) { return c->SetTextBackOutlineSize(n, 80); }, 1},
        {"SetTextBackOutlineOpacity", [](IObsCore* c, const wchar_t* n) { return c->SetTextBackOutlineOpacity(n, 40); }, 1},
        {"SetTextBackPictures", [](IObsCore* c, const wchar_t* n) { return c->SetTextBackPictures(n, 9, L"/p/h.png", L"/p/b.png", L"/p/r.png"); }, 1},
        {"RefreshTextBackSource", [](IObsCore* c, const wchar_t* n) { return c->RefreshTextBackSource(n); }, 1},
    };
    for (const stCase& c : cases) EXPECT_EQ(c.call(core, name.c_str()), c.result) << c.op;

    wchar_t text[kObsTextChars], face[kObsTextChars], h[kObsTextChars], b[kObsTextChars], r[kObsTextChars];
    stTextInfo back;
    // The five pointers are set once and used for both readings: the engine fills the buffers and
    // leaves the pointers as they are, so the second reading lands in the same arrays.
    back.pText = text;
    back.pFontFace = face;
    back.pHeadPicture = h;
    back.pBodyPicture = b;
    back.pRearPicture = r;
    ASSERT_EQ(core->GetTextBackSource(name.c_str(), &back), 1);
    EXPECT_STREQ(text, L"第二个");
    EXPECT_STREQ(face, L"黑体");
    EXPECT_EQ(back.nFontSize, 36);
    EXPECT_EQ(back.dwColor, 0xFF102030u);
    // -5 was raised to 0 and the outline size of 80 cut to 50, while the outline opacity of 40 was
    // in range and came through.
    EXPECT_EQ(back.nOpacity, 0);
    EXPECT_TRUE(back.bBold && back.bItalic && back.bUnderline && back.bOutline);
    EXPECT_EQ(back.dwOutlineColor, 0xFF405060u);
    EXPECT_FLOAT_EQ(back.fOutlineSize, 50.0f);
    EXPECT_EQ(back.nOutlineOpacity, 40);
    EXPECT_EQ(back.nPictureIndex, 9);
    EXPECT_STREQ(h, L"/p/h.png");
    EXPECT_STREQ(b, L"/p/b.png");
    EXPECT_STREQ(r, L"/p/r.png");

    // What the dialog's Cancel writes back replaces the whole record.
    ASSERT_EQ(core->UpdateTextBackSource(name.c_str(), &info), 1);
    ASSERT_EQ(core->GetTextBackSource(name.c_str(), &back), 1);
    EXPECT_STREQ(text, content);
    EXPECT_EQ(back.nOpacity, 100) << "kept within 0..100";
    EXPECT_EQ(back.nPictureIndex, 3);
    // The record names a head picture but no body. The buffer still held the path from the first
    // reading, so finding it empty shows that the update cleared the body picture and that the
    // reading wrote the empty text out.
    EXPECT_STREQ(h, head);
    EXPECT_STREQ(b, L"");

    std::wstring picture = core->AddImageSource(Picture("textback.png").c_str(), 100, false, 0, 1, 1, 0);
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(core->SetTextBackSize(picture.c_str(), 20), -1) << "text-with-background setters are for their kind";
    EXPECT_EQ(core->GetTextBackSource(picture.c_str(), &back), -1);
    // The two text kinds do not overlap: each family of setters refuses the other's sources, in
    // both directions.
    EXPECT_EQ(core->SetTextSize(name.c_str(), 20), -1) << "and plain text setters are not for them";
}

// The content setter with a scene argument changes that scene's text and leaves the
// current scene's text of the same name alone.
TEST_P(Contract, TextBackContentReachesTheNamedScene)
{
    wchar_t content[] = L"同名文字", fontFace[] = L"宋体";
    stTextInfo info;
    info.pText = content;
    info.pFontFace = fontFace;
    UseScene(L"背景文字甲");
    std::wstring first = scene;
    // Added to the first scene. The same record goes into the second scene below and must get the
    // same name, since this case needs two texts that differ in their scene only.
    std::wstring name = core->AddTextBackSource(&info, first.c_str(), 0);
    ASSERT_FALSE(name.empty());
    UseScene(L"背景文字乙");
    ASSERT_EQ(core->AddTextBackSource(&info, scene.c_str(), 0), name) << "the other scene's name does not count";

    stTextReadBack read;
    // Reads from whichever scene is current, as this getter takes no scene. A failed reading
    // becomes "?", which matches none of the expected texts and so cannot pass unnoticed.
    auto current = [&] { return core->GetTextBackSource(name.c_str(), &read.info) == 1 ? std::wstring(read.text) : L"?"; };
    EXPECT_EQ(core->SetTextBackContent(name.c_str(), L"甲的新文字", first.c_str()), 1);
    EXPECT_EQ(current(), L"同名文字") << "the current scene's text changed";
    // The first scene already has this text, hence 0. Had the engine compared with the current
    // scene's text, which is still the original, it would have answered 1.
    EXPECT_EQ(core->SetTextBackContent(name.c_str(), L"甲的新文字", first.c_str()), 0) << "the named scene's text is compared";
    EXPECT_EQ(core->SetTextBackContent(name.c_str(), L"x", L"没有这个场景"), -1);
    // Going back to the first scene makes the change visible: the text went where the scene
    // argument pointed.
    ASSERT_EQ(core->SelectScene(first.c_str()), 1);
    EXPECT_EQ(current(), L"甲的新文字");
}

// A timer's record comes back as given, each setter changes its one field (within
// its range), and the clock is set, reset, started and paused; setters keep to timers.
TEST_P(Contract, ATimerRecordComesBackAndItsClockIsSetStartedAndPaused)
{
    UseScene(L"计时");
    wchar_t fontFace[] = L"宋体", backPicture[] = L"/tmp/back.png";
    stTimerInfo info;
    info.pFontFace = fontFace;
    info.pBackImage = backPicture;
    // In milliseconds: 3600 + 2 x 60 + 3 = 3723 seconds, times 1000.
    info.nTimeMs = 3723000;   // 1:02:03
    info.nFontSize = 40;
    info.dwColor = 0xFF112233;
    info.bCountUp = true;
    info.bUseOutline = true;
    info.nOutlineSize = 3;
    std::wstring name = core->AddTimerSource(&info);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(core->GetSourceType(name.c_str()), OBS_KIND_TIMER);
    EXPECT_STREQ(core->AddTimerSource(nullptr), L"");
    EXPECT_FALSE(core->IsTimerRunning(name.c_str())) << "a new timer waits for its start";

    // Filled beforehand so that a string the engine did not write is noticed.
    wchar_t face[kObsTextChars] = L"x", back[kObsTextChars] = L"x";
    stTimerInfo read;
    read.pFontFace = face;
    read.pBackImage = back;
    // Refreshes read and, through its pointers, face and back. Every check below looks at these
    // three, so each change has to be followed by a call before it can be seen.
    auto readBack = [&] { return core->GetTimerSource(name.c_str(), &read); };
    ASSERT_EQ(readBack(), 1);
    EXPECT_STREQ(face, L"宋体");
    EXPECT_STREQ(back, L"/tmp/back.png");
    EXPECT_EQ(read.pFontFace, face) << "the caller's buffers stay the caller's";
    EXPECT_EQ(read.nTimeMs, 3723000);
    EXPECT_EQ(read.nFontSize, 40);
    EXPECT_EQ(read.dwColor, 0xFF112233u);
    EXPECT_TRUE(read.bCountUp);
    EXPECT_TRUE(read.bUseOutline);
    EXPECT_EQ(read.nOutlineSize, 3);
    EXPECT_TRUE(read.bShowHour);

    // A setter paired with the test of its effect. The test looks at the last reading, so it means
    // something only after readBack has run.
    struct stSetter {
        const char* why;
        std::function<int()> set;
        std::function<bool()> took;
    };
    const wchar_t* n = name.c_str();
    // Each row picks a value that differs from what the timer held: counting goes from up to down,
    // the outline from on to off, the size from 40 to 60. A setter that answers 1 and does nothing
    // is therefore caught.
    const stSetter setters[] = {
        {"count down", [&] { return core->SetTimerCountdown(n, false); }, [&] { return !read.bCountUp; }},
        {"hours hidden", [&] { return core->SetTimerShowHour(n, false); }, [&] { return !read.bShowHour; }},
        {"bold", [&] { return core->SetTimerBold(n, true); }, [&] { return read.bBold; }},
        {"italic", [&] { return core->SetTimerItalic(n, true); }, [&] { return read.bItalic; }},
        {"underline", [&] { return core->SetTimerUnderline(n, true); }, [&] { return read.bUnderline; }},
        {"background on", [&] { return core->SetTimerUseBackImage(n, true); }, [&] { return read.bUseBackImage; }},
        {"outline off", [&] { return core->SetTimerUseOutline(n, false); }, [&] { return !read.bUseOutline; }},
        {"face", [&] { return core->SetTimerFont(n, L"黑体"); }, [&] { return std::wstring(face) == L"黑体"; }},
        {"size", [&] { return core->SetTimerFontSize(n, 60); }, [&] { return read.nFontSize == 60; }},
        {"colour", [&] { return core->SetTimerColor(n, 0xFF445566); }, [&] { return read.dwColor == 0xFF445566u; }},
        {"outline colour", [&] { return core->SetTimerOutlineColor(n, 0xFF778899); },
         [&] { return read.dwOutlineColor == 0xFF778899u; }},
        {"opacity kept within 0..100", [&] { return core->SetTimerOpacity(n, 150); }, [&] { return read.nOpacity == 100; }},
        {"outline size kept within 0..50", [&] { return core->SetTimerOutlineSize(n, 80); },
         [&] { return read.nOutlineSize == 50; }},
        {"outline opacity kept within 0..100", [&] { return core->SetTimerOutlineOpacity(n, -5); },
         [&] { return read.nOutlineOpacity == 0; }},
        {"background picture", [&] { return core->SetTimerBackImage(n, L"/tmp/other.png"); },
         [&] { return std::wstring(back) == L"/tmp/other.png"; }},
        {"a new time", [&] { return core->SetTimerTime(n, 65000); }, [&] { return read.nTimeMs == 65000; }},
    };
    for (const stSetter& s : setters) {
        EXPECT_EQ(s.set(), 1) << s.why;
        // Fatal, because after a failed reading took() would be judging the values of the previous
        // row.
        ASSERT_EQ(readBack(), 1);
        EXPECT_TRUE(s.took()) << s.why;
    }
    EXPECT_EQ(core->SetTimerFont(n, L""), -1) << "an empty face is refused";
    EXPECT_EQ(core->SetTimerFontSize(n, 0), -1);
    EXPECT_EQ(core->RefreshTimerSource(n), 1);

    EXPECT_EQ(core->StartTimer(n), 1);
    EXPECT_TRUE(core->IsTimerRunning(n));
    EXPECT_EQ(core->PauseTimer(n), 1);
    EXPECT_FALSE(core->IsTimerRunning(n));
    // A negative time is a reset to the time last set.
    ASSERT_EQ(core->SetTimerTime(n, 5000), 1);
    ASSERT_EQ(core->SetTimerTime(n, -1), 1);
    ASSERT_EQ(readBack(), 1);
    EXPECT_EQ(read.nTimeMs, 5000);

    // The dialog's Cancel writes the record read at open back in one update.
    ASSERT_EQ(core->UpdateTimerSource(n, &info), 1);
    ASSERT_EQ(readBack(), 1);
    EXPECT_EQ(read.nTimeMs, 3723000);
    EXPECT_TRUE(read.bCountUp);
    EXPECT_FALSE(read.bBold);
    EXPECT_EQ(read.nFontSize, 40);
    EXPECT_STREQ(face, L"宋体");

    std::wstring picture = core->AddImageSource(Picture("timerkind.png").c_str(), 100, false, 0, 1, 1, 0);
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(core->StartTimer(picture.c_str()), -1) << "timer operations are for timers";
    EXPECT_EQ(core->GetTimerSource(picture.c_str(), &read), -1);
}

// Settings are kept when in range and refused one by one when not; a fresh profile
// answers the folder recording really uses.
TEST_P(Contract, SettingsAreKeptInRangeAndRefusedOutside)
{
    wchar_t folder[kObsFolderChars];
    // Has to come before any change of the record folder on this engine. The recording case
    // changes it too and is defined further down; as googletest runs cases in the order of
    // definition, that order matters here.
    EXPECT_EQ(core->GetRecordFolder(folder), 1);
    EXPECT_EQ(std::wstring(folder), Widen(g_pEngines->home + "/Videos"));
    struct stCase {
        const char* what;
        std::function<int(IObsCore*)> set;
        int answer;
    };
    // For each setting the value to be kept comes first and the bad ones after it, with the
    // microphone volume the other way round. The getters below then show that a refusal left the
    // kept value in place: the bitrate, for one, is still 2000 after 0 and 100001.
    const std::vector<stCase> cases = {
        {"bitrate 2000", [](IObsCore* c) { return c->SetBitrate(2000); }, 1},
        {"bitrate 0", [](IObsCore* c) { return c->SetBitrate(0); }, -1},
        {"bitrate 100001", [](IObsCore* c) { return c->SetBitrate(100001); }, -1},
        {"quality 2", [](IObsCore* c) { return c->SetQuality(2); }, 1},
        {"quality 11", [](IObsCore* c) { return c->SetQuality(11); }, -1},
        {"rate control 2", [](IObsCore* c) { return c->SetRateControl(2); }, 1},
        {"rate control 3", [](IObsCore* c) { return c->SetRateControl(3); }, -1},
        {"delay 30", [](IObsCore* c) { return c->SetDelay(30); }, 1},
        {"delay -1", [](IObsCore* c) { return c->SetDelay(-1); }, -1},
        {"delay 3601", [](IObsCore* c) { return c->SetDelay(3601); }, -1},
        {"encoder x264", [](IObsCore* c) { return c->SetEncoder(L"x264"); }, 1},
        {"empty encoder", [](IObsCore* c) { return c->SetEncoder(L""); }, -1},
        {"encoder too long", [](IObsCore* c) { return c->SetEncoder(std::wstring(kObsShortNameChars, L'x').c_str()); }, -1},
        {"record /tmp mp4", [](IObsCore* c) { return c->SetRecordSettings(L"/tmp", 2); }, 1},
        {"record format 3", [](IObsCore* c) { return c->SetRecordSettings(L"/tmp", 3); }, -1},
        {"record no folder", [](IObsCore* c) { return c->SetRecordSettings(nullptr, 1); }, -1},
        {"desktop volume 0.25", [](IObsCore* c) { return c->SetDesktopVolume(0.25f); }, 1},
        {"desktop volume 1.5", [](IObsCore* c) { return c->SetDesktopVolume(1.5f); }, -1},
        {"mic volume -0.1", [](IObsCore* c) { return c->SetMicVolume(-0.1f); }, -1},
        {"mic volume 0.5", [](IObsCore* c) { return c->SetMicVolume(0.5f); }, 1},
        {"video width 5", [](IObsCore* c) { return c->SetVideoWidth(5); }, -1},
        {"video height 100000", [](IObsCore* c) { return c->SetVideoHeight(100000); }, -1},
        {"frame rate 0", [](IObsCore* c) { return c->SetFrameRate(0); }, -1},
    };
    for (const stCase& c : cases) EXPECT_EQ(c.set(core), c.answer) << c.what;
    EXPECT_EQ(core->GetBitrate(), 2000);
    EXPECT_EQ(core->GetQuality(), 2);
    EXPECT_EQ(core->GetRateControl(), 2);
    EXPECT_EQ(core->GetDelay(0), 30);
    EXPECT_EQ(core->GetRecordFormat(), 2);
    EXPECT_EQ(core->GetRecordFolder(folder), 1);
    EXPECT_STREQ(folder, L"/tmp");
    // "/tmp" needs five characters with its terminator, so three cannot hold it. The answer is -1,
    // not a shortened path that would name another folder.
    wchar_t tiny[3];
    EXPECT_EQ(core->GetRecordFolder(tiny, 3), -1) << "a folder that does not fit is not cut";
    EXPECT_FLOAT_EQ(core->GetDesktopVolume(), 0.25f);
    EXPECT_FLOAT_EQ(core->GetMicVolume(), 0.5f);
    wchar_t encoder[kObsShortNameChars];
    EXPECT_EQ(core->GetEncoder(encoder), 1);
    EXPECT_STREQ(encoder, L"x264");
    EXPECT_EQ(core->StopPublish(), -1) << "nothing is being published";
    EXPECT_EQ(core->StopRecord(), -1) << "nothing is being recorded";
    // The address is stored without objection; the scheme is judged only when publishing starts,
    // and that is where the refusal comes.
    EXPECT_EQ(core->SetStreamUrl(L"ftp://127.0.0.1/live", L"key"), 1);
    EXPECT_EQ(core->StartPublish(), -1) << "only rtmp addresses are pushed to";
}

// A start while recording keeps the recording; a stop ends it once, however soon
// after the start (before the encoders gave it anything).
TEST_P(Contract, ARecordingStartsOnceAndStopsOnce)
{
    // The label in the folder name keeps the recordings of the two engines apart.
    std::wstring folder = Widen(g_pEngines->home + "/records-" + GetParam());
    ASSERT_EQ(core->SetRecordSettings(folder.c_str(), 1), 1);
    EXPECT_EQ(core->StartRecord(""), 1);
    // The second start answers 1 but does not open a second recording: a single stop ends it, and
    // the next stop finds nothing left.
    EXPECT_EQ(core->StartRecord(""), 1) << "already recording";
    EXPECT_EQ(core->StopRecord(), 1);
    EXPECT_EQ(core->StopRecord(), -1) << "nothing is being recorded";
}

TEST_P(Contract, MediaEntriesThatCannotPlayAreRefused)
{
    UseScene(L"媒体");
    // Uses EXPECT_TRUE and not ASSERT_TRUE, because googletest's fatal assertions need a function
    // that returns void, and this one returns the list.
    auto listOf = [](const wchar_t* entry) {
        stVideoListInfo list;
        EXPECT_TRUE(list.AddItem(entry, (int)wcslen(entry)));
        return list;
    };
    // The list itself takes any of these entries; the refusal has to come from the engine when a
    // source is to be made from it.
    stVideoListInfo missing = listOf(L"/no/such/clip.mp4");
    EXPECT_STREQ(core->AddMediaSource(nullptr, &missing), L"");
    stVideoListInfo foreign = listOf(L"concat:/etc/passwd");
    EXPECT_STREQ(core->AddMediaSource(nullptr, &foreign), L"");
    stVideoListInfo ftp = listOf(L"ftp://127.0.0.1/clip.mp4");
    EXPECT_STREQ(core->AddVlcMediaSource(&ftp), L"");
    stVideoListInfo none;
    EXPECT_STREQ(core->AddMediaListSource(&none), L"");
    EXPECT_STREQ(core->AddMediaSource(nullptr, nullptr), L"");
    EXPECT_EQ(core->HasMediaStream(L"http://127.0.0.1:9/none"), 0);
    // A refusal must leave nothing behind, so after all these attempts the scene is still empty.
    EXPECT_EQ(core->GetSceneSourceCount(scene.c_str()), 0);
}

TEST_P(Contract, LogosAndAnimationsRefuseWhatTheyCannotShow)
{
    UseScene(L"标志");
    std::wstring path = Picture("logo.png");
    EXPECT_STREQ(core->AddLogoSource(path.c_str(), 0, 0, 1, 0, false, nullptr, 5), L"") << "corners are 1 to 4";
    EXPECT_STREQ(core->AddLogoSource(L"/no/such/logo.png", 0, 0, 1, 0, false, nullptr, 1), L"");
    // The values differ where it matters, tag 3 against list index 2, so mixed-up outputs in the
    // reading below would show. The corner, 2, is the last argument.
    std::wstring logo = core->AddLogoSource(path.c_str(), 10, 10, 3, 2, true, nullptr, 2);
    ASSERT_FALSE(logo.empty());
    int tag = 0, listIndex = 0, corner = 0;
    bool fixed = false;
    ASSERT_EQ(core->GetLogoSource(logo.c_str(), &tag, &listIndex, &fixed, &corner), 1);
    EXPECT_EQ(tag, 3);
    EXPECT_EQ(listIndex, 2);
    EXPECT_TRUE(fixed);
    EXPECT_EQ(corner, 2);
    wchar_t file[kObsTextChars];
    ASSERT_EQ(core->GetLogoImagePath(logo.c_str(), file), 1);
    EXPECT_EQ(std::wstring(file), path);

    // A folder that is not there and a list of length 0 are both refused. The count of 1
    // afterwards is the logo alone.
    const wchar_t* folders[1] = {L"/no/such/folder"};
    EXPECT_STREQ(core->AddAnimSource(folders, 1, true, 0, 0, -1), L"");
    EXPECT_STREQ(core->AddAnimSource(folders, 0, true, 0, 0, -1), L"");
    EXPECT_EQ(core->GetSceneSourceCount(scene.c_str()), 1);
}

} // namespace

// A web page keeps its address and size (a typed host name reads as http, sizes
// below 1 take 800 x 600, larger than 4096 are cut; an address of the longest length
// comes back whole); addresses that are no page are refused, and only a web page is
// updated.
TEST_P(Contract, WebPagesKeepTheirAddressAndSizeWithinLimits)
{
    UseScene(L"网页");
    // Gives the page's settings as text. On failure it gives the answer in angle brackets followed
    // by the start of the buffer, so one comparison checks both: "<-1> " means the call failed and
    // cleared the buffer, while a buffer left alone would read "<-1> xxxx".
    auto settings = [&](const std::wstring& name) {
        wchar_t json[kObsBrowserJsonChars];
        std::fill(std::begin(json), std::end(json), L'x');
        int result = core->GetBrowserSource(name.c_str(), json);
        // The filled buffer has no terminator until the engine writes one, so the length is looked
        // for in the first four characters only.
        return result > 0 ? std::wstring(json) : L"<" + std::to_wstring(result) + L"> " + std::wstring(json, wcsnlen(json, 4));
    };
    const std::wstring prefix = L"http://127.0.0.1/";
    // The prefix counts towards the limit, so the whole address is exactly kObsBrowserUrlChars
    // characters long. One more must be refused, which the last row checks. The rows point into
    // these strings, so they have to stay unchanged while the table is used.
    const std::wstring longest = prefix + std::wstring(kObsBrowserUrlChars - prefix.size(), L'a');
    const std::wstring longestKept = L"{\"Url\":\"" + longest + L"\",\"Width\":4096,\"Height\":4096}";
    const std::wstring tooLong = longest + L"a";
    struct stCase {
        const char* why;
        const wchar_t* url;
        int width, height;
        const wchar_t* kept;   // nullptr: refused
    } cases[] = {
        {"as given", L"http://127.0.0.1:8080/a.html", 640, 360, L"{\"Url\":\"http://127.0.0.1:8080/a.html\",\"Width\":640,\"Height\":360}"},
        {"a host name reads as http", L"127.0.0.1/b", 0, -1, L"{\"Url\":\"http://127.0.0.1/b\",\"Width\":800,\"Height\":600}"},
        {"a path reads as a file", L"/tmp/page.html", 100000, 4097, L"{\"Url\":\"file:///tmp/page.html\",\"Width\":4096,\"Height\":4096}"},
        {"https, quotes encoded", L"https://127.0.0.1/\"q\"", 1, 1, L"{\"Url\":\"https://127.0.0.1/%22q%22\",\"Width\":1,\"Height\":1}"},
        {"a script", L"javascript:alert(1)", 640, 360, nullptr},
        {"an inline document", L"data:text/html,<p>x</p>", 640, 360, nullptr},
        {"another scheme", L"ftp://127.0.0.1/", 640, 360, nullptr},
        {"nothing", L"", 640, 360, nullptr},
        {"the longest address, the largest sides", longest.c_str(), 4096, 4096, longestKept.c_str()},
        {"an address one character longer", tooLong.c_str(), 1, 1, nullptr},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        std::wstring name = core->AddBrowserSource(c.url, c.width, c.height, -1);
        // A refused address gives an empty name, and there is no page to read back, so the row
        // ends here.
        if (!c.kept) {
            EXPECT_EQ(name, L"");
            continue;
        }
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(core->GetSourceType(name.c_str()), OBS_KIND_BROWSER);
        EXPECT_EQ(settings(name), c.kept);
    }
    // The forbidden address is tried first and the good one after it, so the page must have stayed
    // usable after the refusal. The settings then show the address and both sides replaced
    // together.
    std::wstring page = core->AddBrowserSource(L"http://127.0.0.1/c", 320, 240, -1);
    EXPECT_EQ(core->UpdateBrowserSource(page.c_str(), L"javascript:void(0)", 10, 10), -1);
    EXPECT_EQ(core->UpdateBrowserSource(page.c_str(), L"http://127.0.0.1/d", 200, 100), 1);
    EXPECT_EQ(settings(page), L"{\"Url\":\"http://127.0.0.1/d\",\"Width\":200,\"Height\":100}");
    std::wstring picture = core->AddImageSource(Picture("not-a-page.png").c_str(), 100, false, 0, 1, 1, 0);
    EXPECT_EQ(core->UpdateBrowserSource(picture.c_str(), L"http://127.0.0.1/d", 200, 100), -1) << "only a web page";
    EXPECT_EQ(settings(picture), L"<-1> ") << "a picture has no page settings";
    EXPECT_EQ(core->UpdateBrowserSource(kMissing, L"http://127.0.0.1/d", 200, 100), -1);
}

// The drawing's pen: red of size 2 at first, sizes 1 to 100, any colour; the layer's
// steps all answer 1.
TEST_P(Contract, TheDrawingPenKeepsItsColourAndSizeWithinLimits)
{
    // These are the pen's starting values, and the engine is shared. They hold only as long as no
    // earlier case changes the pen and this one puts it back at the end.
    EXPECT_EQ(core->GetDrawColor(), 0xFFFF0000u);
    EXPECT_EQ(core->GetDrawSize(), 2);
    EXPECT_EQ(core->InitDraw(16), 1);
    EXPECT_EQ(core->BeginDraw(), 1);
    // The values next to the allowed range on either side, and a negative one. Each is refused
    // outright and not pulled to a limit, so the size stays at 2.
    for (int refused : {0, -1, 101}) {
        EXPECT_EQ(core->SetDrawSize(refused), -1) << refused;
        EXPECT_EQ(core->GetDrawSize(), 2);
    }
    EXPECT_EQ(core->SetDrawSize(100), 1);
    EXPECT_EQ(core->GetDrawSize(), 100);
    // The top byte is 0x80 here and not 0xFF, so this also checks that the colour is kept with all
    // four of its bytes.
    EXPECT_EQ(core->SetDrawColor(0x8000FF00), 1);
    EXPECT_EQ(core->GetDrawColor(), 0x8000FF00u);
    // Pointers to member functions, so that the five steps without arguments can share one check.
    // They are called between BeginDraw and the end of the case, with EndDraw last in the list.
    for (auto step : {&IObsCore::SelectDrawLine, &IObsCore::SelectDrawEraser, &IObsCore::SelectDrawPen,
                      &IObsCore::ClearDrawing, &IObsCore::EndDraw})
        EXPECT_EQ((core->*step)(), 1);
    // Restores the starting pen for whatever uses this engine next, including this same case when
    // the run is repeated.
    core->SetDrawSize(2);
    core->SetDrawColor(0xFFFF0000);
}

// A banner's two records come back as given (strings into the caller's buffers), a
// part named but not on disk refuses the record, an update replaces both, and a
// stop reports the marquee's end once.
TEST_P(Contract, ATextAnimatorKeepsItsRecordsAndReportsItsEndOnce)
{
    UseScene(L"文字动画");
    // A folder for each engine, with a space in its name, so the path handed to the engine has to
    // survive one.
    std::string pack = g_pEngines->home + "/banner " + GetParam();
    std::filesystem::create_directories(pack + "/back");
    WritePicture(pack + "/back", "000.png", 40, 20, QColor(0, 200, 0));
    std::wstring back = Widen(pack) + L"/back", missing = Widen(pack) + L"/none";
    wchar_t words[] = L"横幅文字", face[] = L"微软雅黑";
    // The record wants a writable, terminated string. Copying the characters into a vector leaves
    // out the terminator, so it is added by hand.
    std::vector<wchar_t> backBuffer(back.begin(), back.end());
    backBuffer.push_back(0);
    stTextInfo text;
    text.pText = words;
    text.pFontFace = face;
    text.nScrollSpeed = -40;
    text.nTextBoxWidth = 30;
    stAnimInfo anim;
    anim.pBackPictures = backBuffer.data();
    anim.bHasBack = anim.bLoaded = true;
    anim.nWidth = 40;
    anim.nHeight = 20;
    anim.nInterval = 15000;
    anim.nX = anim.nY = -1;
    anim.nMarqueeId = 321;
    std::wstring name = core->AddTextAnimatorSource(&text, &anim, scene.c_str(), 10);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(core->GetSourceType(name.c_str()), OBS_KIND_TEXT_ANIMATOR);
    EXPECT_EQ(core->GetSourceTag(name.c_str(), scene.c_str()), 10);

    // One block cut into seven buffers of kObsTextChars each, two for the text record and five for
    // the animation. Filling it with x makes it possible to see that a part without a name is
    // written as empty and not just skipped.
    std::vector<wchar_t> buffers(7 * kObsTextChars, L'x');
    stTextInfo readText;
    stAnimInfo readAnim;
    readText.pText = &buffers[0];
    readText.pFontFace = &buffers[kObsTextChars];
    readAnim.pPackPath = &buffers[2 * kObsTextChars];
    readAnim.pBeginPictures = &buffers[3 * kObsTextChars];
    readAnim.pFrontPictures = &buffers[4 * kObsTextChars];
    readAnim.pBackPictures = &buffers[5 * kObsTextChars];
    readAnim.pEndPictures = &buffers[6 * kObsTextChars];
    ASSERT_EQ(core->GetTextAnimatorSource(name.c_str(), &readText, &readAnim), 1);
    EXPECT_STREQ(readText.pText, words);
    EXPECT_STREQ(readText.pFontFace, face);
    EXPECT_EQ(readText.nScrollSpeed, -40);
    EXPECT_EQ(readText.nTextBoxWidth, 30);
    EXPECT_STREQ(readAnim.pBackPictures, back.c_str());
    // Only the background was named in the record, so the begin pictures have to read back as an
    // empty text.
    EXPECT_STREQ(readAnim.pBeginPictures, L"") << "an unnamed part reads back empty, zeroed";
    EXPECT_TRUE(readAnim.bHasBack);
    EXPECT_FALSE(readAnim.bHasFront);
    EXPECT_EQ(readAnim.nInterval, 15000);
    EXPECT_EQ(readAnim.nX, -1);
    // Never set in this case: the default of the record has to come back as it is.
    EXPECT_EQ(readAnim.nAreaWidth, -1);
    EXPECT_EQ(readAnim.nMarqueeId, 321);

    std::vector<wchar_t> missingBuffer(missing.begin(), missing.end());
    missingBuffer.push_back(0);
    // Copies the record with its pointers and then exchanges just one of them, so the missing
    // folder is the only possible reason for the refusals that follow.
    stAnimInfo refused = anim;
    refused.pBackPictures = missingBuffer.data();
    EXPECT_STREQ(core->AddTextAnimatorSource(&text, &refused, scene.c_str(), 0), L"") << "a part not on disk";
    EXPECT_EQ(core->UpdateTextAnimatorSource(name.c_str(), &text, &refused, scene.c_str()), -1);
    EXPECT_STREQ(core->AddTextAnimatorSource(nullptr, &anim, scene.c_str(), 0), L"");

    wchar_t other[] = L"另一段";
    text.pText = other;
    anim.nX = 12;
    anim.nAreaWidth = 80;
    anim.nAreaHeight = 40;
    // Both records changed, the text in one and the position and area in the other, and a single
    // update has to bring both across. The failed update above must not have stood in its way.
    ASSERT_EQ(core->UpdateTextAnimatorSource(name.c_str(), &text, &anim, scene.c_str()), 1);
    ASSERT_EQ(core->GetTextAnimatorSource(name.c_str(), &readText, &readAnim), 1);
    EXPECT_STREQ(readText.pText, other);
    EXPECT_EQ(readAnim.nX, 12);
    EXPECT_EQ(readAnim.nAreaWidth, 80);
    // The animator is in the current scene, but the update names another that does not exist, so
    // it is refused.
    EXPECT_EQ(core->UpdateTextAnimatorSource(name.c_str(), &text, &anim, L"没有这个场景"), -1);
    EXPECT_EQ(core->StopTextAnimator(name.c_str()), 1);
    EXPECT_EQ(core->StopTextAnimator(name.c_str()), 1) << "a stopped animator is still there until removed";
    EXPECT_EQ(Names(), (std::vector<std::wstring>{name}));
}

// A score board's record comes back whole, its strings within their buffers.
TEST_P(Contract, AScoreBoardKeepsItsRecord)
{
    UseScene(L"文字比分");
    std::wstring picture = Picture("board.png");
    // On the heap, because the record contains its strings as arrays: each of its items, at least
    // fifteen of them, has a text of kObsTextChars characters, which is a lot for a stack frame.
    auto board = std::make_unique<stTextScoreInfo>();
    board->nX = 30;
    board->nY = 40;
    board->nWidth = 200;
    board->nHeight = 50;
    board->bFadeOut = false;
    ObsCopyText(board->szBackImage, kObsTextChars, picture.c_str());
    ObsCopyText(board->szPackName, kObsTextChars, L"61_足球比分");
    // 0 is a number in use here and not a mark for "none"; an unused item carries -1, as the
    // checks further down expect.
    board->items[0].nNumber = 0;
    board->items[0].nCx = 90;
    board->items[0].nCy = 40;
    board->items[0].nAlign = 2;
    ObsCopyText(board->items[0].text.szFace, 128, L"Noto Sans CJK SC");
    ObsCopyText(board->items[0].text.szText, kObsTextChars, L"主队 2");
    board->items[0].text.nColor = (int)0xFFFFFF00;
    board->items[2].nNumber = 2;
    // The longest text that fits, one character short of the buffer to leave room for the
    // terminator. Its full length is checked after reading, so losing even one character is
    // noticed.
    ObsCopyText(board->items[2].text.szText, kObsTextChars, std::wstring(kObsTextChars - 1, L'长').c_str());
    std::wstring name = core->AddTextScoreSource(board.get());
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(core->GetSourceType(name.c_str()), OBS_KIND_SCORE_BOARD);
    EXPECT_STREQ(core->AddTextScoreSource(nullptr), L"");

    auto read = std::make_unique<stTextScoreInfo>();
    ASSERT_EQ(core->GetTextScoreSource(name.c_str(), read.get()), 1);
    EXPECT_EQ(read->nX, 30);
    EXPECT_EQ(read->nHeight, 50);
    // Left alone by this case, unlike the fade-out, so the default of true must come back. The
    // 1000 below has not been set here either.
    EXPECT_TRUE(read->bFadeIn);
    EXPECT_FALSE(read->bFadeOut);
    EXPECT_EQ(read->nReserved1, 1000);
    EXPECT_STREQ(read->szBackImage, picture.c_str());
    EXPECT_STREQ(read->szPackName, L"61_足球比分");
    EXPECT_EQ(read->items[0].nNumber, 0);
    EXPECT_EQ(read->items[0].nAlign, 2);
    EXPECT_EQ(read->items[0].text.nColor, (int)0xFFFFFF00);
    EXPECT_STREQ(read->items[0].text.szText, L"主队 2");
    EXPECT_EQ(wcslen(read->items[2].text.szText), (size_t)kObsTextChars - 1);
    // Item 1 lies between two used ones and still reads as unused: items keep their places and are
    // not moved together. Item 14 does the same for the far end of the array.
    EXPECT_EQ(read->items[1].nNumber, -1);
    EXPECT_EQ(read->items[14].nNumber, -1);

    ObsCopyText(board->items[0].text.szText, kObsTextChars, L"主队 3");
    board->nX = 5;
    // Sends the whole record again with two changes, one in an item and one in the board itself.
    // Reading into the record used before is enough, since both fields held other values then.
    ASSERT_EQ(core->UpdateTextScoreSource(name.c_str(), board.get()), 1);
    ASSERT_EQ(core->GetTextScoreSource(name.c_str(), read.get()), 1);
    EXPECT_STREQ(read->items[0].text.szText, L"主队 3");
    EXPECT_EQ(read->nX, 5);
    EXPECT_EQ(core->UpdateTextScoreSource(name.c_str(), nullptr), -1);
}
