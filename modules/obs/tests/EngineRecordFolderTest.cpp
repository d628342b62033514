// The record folder on a fresh profile: the engine answers the folder that a
// recording really writes to (the user's videos folder), not a failure.
#include "EngineTestSupport.h"
#include <gtest/gtest.h>

namespace {

TEST(EngineRecordFolder, AFreshProfileAnswersTheFolderRecordingWritesTo)
{
    if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
    std::string home = MakeDataFolder();
    ASSERT_FALSE(home.empty());
    setenv("HOME", home.c_str(), 1);
    setenv("KAVRO_APPDATA", home.c_str(), 1);
    CDllLoader loader;
    std::string failure;
    IObsCore* core = StartEngineForRoom(loader, L"50001", &failure);
    ASSERT_NE(core, nullptr) << failure;

    wchar_t folder[kObsFolderChars];
    EXPECT_EQ(core->GetRecordFolder(folder), 1);
    EXPECT_EQ(std::wstring(folder), Widen(home + "/Videos"));

    ASSERT_EQ(core->StartRecord(""), 1);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (core->GetStreamTime() < 300 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(core->StopRecord(), 1);
    core->Release();

    // The muxer finishes the file after the stop: an MP4 this short holds nothing
    // before its end.
    std::vector<std::filesystem::path> written;
    ASSERT_TRUE(WaitUntil([&] {
        written.clear();
        for (const auto& entry : std::filesystem::directory_iterator(home + "/Videos"))
            if (entry.is_regular_file() && entry.file_size() > 0) written.push_back(entry.path());
        return !written.empty();
    })) << "no recording was written";
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(Widen(written[0].parent_path().string()), std::wstring(folder));
}

} // namespace
