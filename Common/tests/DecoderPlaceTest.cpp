// Where the picture decoder program is taken from: only where the install puts it
// (beside the engine module or the program, above a program in its own subfolder),
// never a file anyone else could have put or changed there.
#include "PictureDecoder.h"
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class DecoderPlace : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kavro-decoder-place-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override
    {
        // Folders made unwritable by a case are opened again before they go.
        std::error_code ignored;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root, ignored))
            if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
    }

    // A file of the layout at path (under the case's folder) with its mode.
    void Put(const std::string& path, mode_t mode)
    {
        fs::path file = fs::path(root) / path;
        fs::create_directories(file.parent_path());
        // Whatever the umask: only the cases make a folder writable by others.
        for (fs::path folder = file.parent_path(); folder.string().size() > root.size(); folder = folder.parent_path())
            ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        std::ofstream(file) << "#!/bin/sh\n";
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
    }

    std::string root;
};

TEST_F(DecoderPlace, OnlyWhereTheInstallPutsItAndOnlyWhatNoOneElseMayWrite)
{
    struct stFile {
        const char* path;
        mode_t mode;
    };
    const struct {
        const char* why;
        std::vector<stFile> files;
        const char* module;        // the file holding the decoder's client
        const char* program;       // the running program
        const char* folderMode;    // "inst" made writable by others, when set
        const char* found;         // null: none is taken
    } cases[] = {
        {"beside the engine, loaded by a host program elsewhere", {{"inst/PictureDecoder", 0755}}, "inst/OBS.so",
         "host/bin/host", nullptr, "inst/PictureDecoder"},
        {"beside the program that holds the client", {{"inst/PictureDecoder", 0755}}, "inst/KavroTVPlus",
         "inst/KavroTVPlus", nullptr, "inst/PictureDecoder"},
        {"beside the engine before beside the program", {{"inst/PictureDecoder", 0755}, {"host/PictureDecoder", 0755}},
         "inst/OBS.so", "host/app", nullptr, "inst/PictureDecoder"},
        {"above a program in a subfolder of its own name", {{"inst/PictureDecoder", 0755}},
         "inst/KavroTVBarrageTool/KavroTVBarrageTool", "inst/KavroTVBarrageTool/KavroTVBarrageTool", nullptr,
         "inst/PictureDecoder"},
        {"only in the folder above an ordinary one: not taken", {{"shared/PictureDecoder", 0755}},
         "shared/mine/tool", "shared/mine/tool", nullptr, nullptr},
        {"a file others may write: refused", {{"inst/PictureDecoder", 0757}}, "inst/OBS.so", "inst/KavroTVPlus",
         nullptr, nullptr},
        {"in a folder others may write: refused", {{"inst/PictureDecoder", 0755}}, "inst/OBS.so", "inst/KavroTVPlus",
         "inst", nullptr},
        {"a file no one may run: not taken", {{"inst/PictureDecoder", 0644}}, "inst/OBS.so", "inst/KavroTVPlus",
         nullptr, nullptr},
        {"a refused file beside the engine, a sound one beside the program",
         {{"inst/PictureDecoder", 0757}, {"host/PictureDecoder", 0755}}, "inst/OBS.so", "host/app", nullptr,
         "host/PictureDecoder"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string folder = root + "/" + std::to_string(++n) + "/";
        for (const stFile& file : c.files) Put(std::to_string(n) + "/" + file.path, file.mode);
        if (c.folderMode) ASSERT_EQ(chmod((folder + c.folderMode).c_str(), 0777), 0);
        std::string found = FindDecoderProgramFor(folder + c.module, folder + c.program);
        EXPECT_EQ(found, c.found ? folder + c.found : std::string());
    }
}

// A link to the decoder counts as the file it names, which is what is run: refused
// when others may write where it stands, or where the link stands.
TEST_F(DecoderPlace, ALinkIsJudgedByWhatItNamesAndWhereItStands)
{
    Put("elsewhere/PictureDecoder", 0755);
    Put("inst/OBS.so", 0644);
    fs::create_symlink(root + "/elsewhere/PictureDecoder", root + "/inst/PictureDecoder");
    EXPECT_EQ(FindDecoderProgramFor(root + "/inst/OBS.so", ""), root + "/elsewhere/PictureDecoder");
    ASSERT_EQ(chmod((root + "/elsewhere").c_str(), 0777), 0);
    EXPECT_EQ(FindDecoderProgramFor(root + "/inst/OBS.so", ""), "");
    ASSERT_EQ(chmod((root + "/elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(chmod((root + "/inst").c_str(), 0777), 0);
    EXPECT_EQ(FindDecoderProgramFor(root + "/inst/OBS.so", ""), "");
}

// A decoder that is missing or ends at its start is told once, whatever the number of
// pictures (and threads) that fail for it; a file the decoder refuses, or a stop, is
// no reason to tell.
TEST_F(DecoderPlace, AMissingOrBrokenDecoderIsToldOnce)
{
    ASSERT_FALSE(DecoderProgramPath().empty()) << "PictureDecoder is built into the program folder";
    std::mutex lock;
    std::vector<QString> told;
    SetDecoderMissingNotice([&](const QString& why) {
        std::lock_guard<std::mutex> guard(lock);
        told.push_back(why);
    });
    auto decode = [](const QByteArray& bytes, const std::function<bool()>& stop = nullptr) {
        stDecodeAsk ask;
        ask.bytes = bytes;
        ask.format = "png";
        ask.mostBytes = DecoderBytesFor(QSize(64, 64), 1);
        return DecodePicture(ask, stop);
    };
    EXPECT_FALSE(decode("no picture").why.isEmpty());
    EXPECT_EQ(decode("no picture", [] { return true; }).why, "stopped");
    EXPECT_TRUE(told.empty()) << "the decoder runs";

    Put("broken/PictureDecoder", 0755);   // a shell script that ends at once
    UseDecoderProgramForTests(root + "/broken/PictureDecoder");
    EXPECT_TRUE(decode("no picture").why.startsWith("decoder not started"));
    UseDecoderProgramForTests(root + "/missing/PictureDecoder");
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&] { EXPECT_TRUE(decode("no picture").why.startsWith("decoder not started")); });
    for (std::thread& caller : callers) caller.join();
    UseDecoderProgramForTests(std::string());
    SetDecoderMissingNotice(nullptr);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].startsWith("decoder not started")) << told[0].toStdString();
}

} // namespace
