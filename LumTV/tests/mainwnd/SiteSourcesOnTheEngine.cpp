// The exit removal of the site's own sources on the real engine: tags 1 to 49 leave
// all five scenes, also scenes never shown in the run and scenes the engine read
// back from the room folder; other tags stay. libobs is one per process, so each
// engine run is a run of this program of its own, chosen by SITE_SOURCES_PHASE.
#include "DecorationResources.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

namespace {

const wchar_t kRoom[] = L"30002";
const wchar_t* const kScenes[5] = {L"场景一", L"场景二", L"场景三", L"场景四", L"场景五"};
// Tags put into every scene, and whether the removal keeps them.
const struct {
    int tag;
    bool kept;
} kTags[] = {{0, true}, {1, false}, {10, false}, {49, false}, {50, true}, {61, true}};

int RunPhase(const std::string& phase, const std::string& dataFolder)
{
    return RunTestPhase("SiteSources.LeaveEveryDefaultSceneAlsoAfterARestart", "SITE_SOURCES_PHASE", phase, dataFolder);
}

// The tags of a scene's sources, in the engine's order.
std::vector<int> Tags(IObsCore* core, const wchar_t* scene)
{
    std::vector<int> tags;
    for (const std::wstring& name : SceneSourceNames(core, scene)) tags.push_back(core->GetSourceTag(name.c_str(), scene));
    std::sort(tags.begin(), tags.end());
    return tags;
}

std::vector<int> KeptTags()
{
    std::vector<int> kept;
    for (const auto& t : kTags)
        if (t.kept) kept.push_back(t.tag);
    return kept;
}

void FillPhase(IObsCore* core, const std::string& folder)
{
    std::wstring picture = WritePicture(folder, "p.png", 40, 30, QColor(255, 0, 0));
    for (const wchar_t* scene : kScenes) {
        ASSERT_EQ(core->AddScene(scene), 1);
        ASSERT_EQ(core->SelectScene(scene), 1);
        for (const auto& t : kTags) ASSERT_NE(core->AddImageSource(picture.c_str(), 100, false, 0, 0, 0, t.tag), nullptr);
    }
    ASSERT_EQ(core->SelectScene(L"场景一"), 1);
    ASSERT_EQ(core->SaveSettings(), 1);
}

// Scenes read back from the room folder, 场景一 current, the others never shown.
void RemovePhase(IObsCore* core)
{
    for (const wchar_t* scene : kScenes) ASSERT_EQ(Tags(core, scene).size(), std::size(kTags));
    RemoveSiteSources(core);
    for (const wchar_t* scene : kScenes) EXPECT_EQ(Tags(core, scene), KeptTags());
    ASSERT_EQ(core->SaveSettings(), 1);
}

TEST(SiteSources, LeaveEveryDefaultSceneAlsoAfterARestart)
{
    if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
    const char* phase = std::getenv("SITE_SOURCES_PHASE");
    if (!phase) {
        std::string folder = MakeDataFolder();
        ASSERT_FALSE(folder.empty());
        ASSERT_EQ(RunPhase("fill", folder), 0) << "first run";
        ASSERT_EQ(RunPhase("remove", folder), 0) << "run after a restart";
        ASSERT_EQ(RunPhase("check", folder), 0) << "the removal was kept";
        std::filesystem::remove_all(folder);
        return;
    }
    CDllLoader loader;
    std::string failure;
    IObsCore* core = StartEngineForRoom(loader, kRoom, &failure);
    ASSERT_NE(core, nullptr) << failure;
    if (std::string(phase) == "fill") FillPhase(core, std::getenv("KAVRO_APPDATA"));
    if (std::string(phase) == "remove") RemovePhase(core);
    if (std::string(phase) == "check")
        for (const wchar_t* scene : kScenes) EXPECT_EQ(Tags(core, scene), KeptTags());
    core->Release();
}

}  // namespace
