// The update job against a loopback site: manifest checks, verified downloads,
// replacement by rename, the deletion list and the processes it ends.
#include "UpdaterTestSupport.h"

#include "UpdaterFiles.h"

#include <linux/capability.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace updater_test;

namespace {

const std::string kVersion = "2.2.1.2";

class UpdateJob : public CUpdaterFixture {};

TEST_F(UpdateJob, AManifestWithOneBadPartIsRefusedWholeAndNothingIsWritten)
{
    // A needed file the site serves: fetched and installed if the manifest were used.
    std::string fresh = "fresh bytes\n";
    Serve(kVersion, "/fresh.txt", fresh);
    stManifestEntry good{"/fresh.txt", Md5Hex(fresh)};
    std::string key = Md5Hex("x");
    struct stCase {
        const char* why;
        std::string text;
    } cases[] = {
        {"status as text", Manifest(kVersion, {good}, "\"200\"")},
        {"status not 200", Manifest(kVersion, {good}, "404")},
        {"status beyond the signed 64 bits", Manifest(kVersion, {good}, "16397105843297379093")},
        {"not JSON", "<html>busy</html>"},
        {"climbs out at the start", Manifest(kVersion, {good, {"/../x", key}})},
        {"climbs out in the middle", Manifest(kVersion, {good, {"/a/../../x", key}})},
        {"no leading slash", Manifest(kVersion, {good, {"x", key}})},
        {"backslash inside a name", Manifest(kVersion, {good, {"/a\\b", key}})},
        {"empty component", Manifest(kVersion, {good, {"//x", key}})},
        {"leading dot", Manifest(kVersion, {good, {"/.x", key}})},
        {"control character", Manifest(kVersion, {good, {"/a\x01" "b", key}})},
        {"version is a path", Manifest("../../etc", {good})},
        {"version of three numbers", Manifest("2.2.1", {good})},
        {"31-digit fkey", Manifest(kVersion, {good, {"/y", key.substr(1)}})},
        {"empty fkey for a missing file", Manifest(kVersion, {good, {"/missing.txt", ""}})},
        {"fkey not hexadecimal", Manifest(kVersion, {good, {"/y", "G" + key.substr(1)}})},
    };
    auto before = Snapshot(m_install);
    for (const stCase& c : cases) {
        WriteManifest(c.text);
        EXPECT_EQ(RunJob(), UPDATE_MANIFEST_UNUSABLE) << c.why;
        EXPECT_TRUE(Requests().empty()) << c.why;
        EXPECT_EQ(Snapshot(m_install), before) << c.why;
        EXPECT_TRUE(StagingEmpty()) << c.why;
    }
}

TEST_F(UpdateJob, AManifestOverSixteenMebibytesIsRefusedUnread)
{
    std::string fresh = "fresh bytes\n";
    Serve(kVersion, "/fresh.txt", fresh);
    std::string text = Manifest(kVersion, {{"/fresh.txt", Md5Hex(fresh)}});
    // Valid JSON all the same: only its size refuses it.
    text += std::string(20 * 1024 * 1024, ' ');
    WriteManifest(text);
    auto before = Snapshot(m_install);
    EXPECT_EQ(RunJob(), UPDATE_MANIFEST_UNUSABLE);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(Snapshot(m_install), before);
}

TEST_F(UpdateJob, FilesThatAllMatchAreLeftAloneWithoutARequest)
{
    WriteFile(m_install / "a.txt", "one");
    WriteFile(m_install / "docs" / "b.txt", "two");
    std::string upper = Md5Hex("two");
    for (char& c : upper) c = (char)std::toupper((unsigned char)c);
    WriteManifest(Manifest(kVersion, {{"/a.txt", Md5Hex("one")}, {"/docs/b.txt", upper}}));
    auto before = Snapshot(m_install);
    EXPECT_EQ(RunJob(), UPDATE_NOTHING_NEEDED);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(Snapshot(m_install), before);
}

TEST_F(UpdateJob, NamesArePercentEncodedAsUtf8PerComponent)
{
    EXPECT_EQ(MakeUpdateUrlPath("2.2.1.2", "/docs/更新 说明.txt"),
              "/soft/c/2.2.1.2/docs/%E6%9B%B4%E6%96%B0%20%E8%AF%B4%E6%98%8E.txt");
    EXPECT_EQ(MakeUpdateUrlPath("2.2.1.2", "/a+b/c%d"), "/soft/c/2.2.1.2/a%2Bb/c%25d");
}

TEST_F(UpdateJob, AFileTheSiteDoesNotHaveIsTriedThreeTimesAndNothingIsReplaced)
{
    WriteFile(m_install / "old.txt", "old");
    std::string fresh = "new";
    Serve(kVersion, "/a.txt", "served");
    Serve(kVersion, "/old.txt", fresh).failWith = 404;
    WriteManifest(Manifest(kVersion, {{"/a.txt", Md5Hex("served")}, {"/old.txt", Md5Hex(fresh)}}));
    auto before = Snapshot(m_install);
    EXPECT_EQ(RunJob(), UPDATE_DOWNLOAD_FAILED);
    std::vector<std::string> expected = {"/soft/c/2.2.1.2/a.txt", "/soft/c/2.2.1.2/old.txt", "/soft/c/2.2.1.2/old.txt",
                                         "/soft/c/2.2.1.2/old.txt"};
    EXPECT_EQ(Requests(), expected);
    EXPECT_TRUE(CLogCapture::Contains(L"CWndMain::StartUpdateFile: \"/old.txt\" download failed"));
    EXPECT_EQ(Snapshot(m_install), before);
    EXPECT_TRUE(StagingEmpty());
}

TEST_F(UpdateJob, AReplyCutOnTheFirstAttemptIsFetchedAgainFromAnEmptyFile)
{
    std::string bytes = Bytes(300 * 1024, 1);
    Serve(kVersion, "/lib/a.bin", bytes).cutFirstAfter = 1000;
    WriteManifest(Manifest(kVersion, {{"/lib/a.bin", Md5Hex(bytes)}}));
    EXPECT_EQ(RunJob(), UPDATE_INSTALLED);
    EXPECT_EQ(Requests().size(), 2u);
    EXPECT_EQ(ReadFile(m_install / "lib" / "a.bin"), bytes);
}

TEST_F(UpdateJob, WrongBytesOrAFailingLaterFileInstallNothing)
{
    std::string one = "first file", two = "second file", three = "third file";
    WriteFile(m_install / "one.txt", "old one");
    Serve(kVersion, "/one.txt", one);
    Serve(kVersion, "/two.txt", two);
    stServedFile& third = Serve(kVersion, "/three.txt", three);
    third.wrongBytes = true;
    WriteManifest(Manifest(kVersion, {{"/one.txt", Md5Hex(one)}, {"/two.txt", Md5Hex(two)}, {"/three.txt", Md5Hex(three)}}));
    auto before = Snapshot(m_install);
    EXPECT_EQ(RunJob(), UPDATE_DOWNLOAD_FAILED);
    // The two good files once each, the wrong one three times.
    EXPECT_EQ(Requests().size(), 5u);
    EXPECT_EQ(Snapshot(m_install), before);
    EXPECT_TRUE(StagingEmpty());
}

TEST_F(UpdateJob, AnUpdateReplacesOnlyChangedFilesKeepsModesAndDeletesWhatTheOldListAloneNames)
{
    std::string elf = std::string("\x7F" "ELF") + Bytes(2000, 2);
    std::string script = "#!/bin/sh\necho new\n";
    std::string notes = "更新说明\n";
    std::string same = "unchanged";
    std::string changed = "changed program";
    WriteFile(m_install / "same.txt", same);
    WriteFile(m_install / "KavroTVPlus", "old program");
    fs::permissions(m_install / "KavroTVPlus", fs::perms(0750));
    WriteFile(m_install / "gone" / "deep" / "old.so", "old module");
    WriteFile(m_install / "user.txt", "the host's own file");
    WriteFile(m_install / "unins000.exe", "u");
    WriteFile(m_install / "unins000.dat", "u");
    WriteFile(m_install / "Updater" / "Updater", "the updater");
    WriteFile(m_install / "KavroTVPlus.list",
              "/KavroTVPlus\n/same.txt\n/gone/deep/old.so\n/unins000.exe\n/Unins000.DAT\n/Updater/Updater\n/DOCS/NOTES.TXT\n");
    ino_t sameInode = InodeOf(m_install / "same.txt");

    Serve(kVersion, "/KavroTVPlus", changed);
    Serve(kVersion, "/bin/tool", elf);
    Serve(kVersion, "/bin/run.sh", script);
    Serve(kVersion, "/docs/更新 说明.txt", notes);
    std::vector<stManifestEntry> files = {{"/KavroTVPlus", Md5Hex(changed)}, {"/same.txt", Md5Hex(same)},
                                          {"/bin/tool", Md5Hex(elf)}, {"/bin/run.sh", Md5Hex(script)},
                                          {"/docs/更新 说明.txt", Md5Hex(notes)}};
    WriteManifest(Manifest(kVersion, files));
    EXPECT_EQ(RunJob(), UPDATE_INSTALLED);

    EXPECT_EQ(Requests().size(), 4u);
    EXPECT_EQ(ReadFile(m_install / "KavroTVPlus"), changed);
    EXPECT_EQ(ModeOf(m_install / "KavroTVPlus"), 0750u);
    EXPECT_EQ(ModeOf(m_install / "bin" / "tool"), 0755u);
    EXPECT_EQ(ModeOf(m_install / "bin" / "run.sh"), 0755u);
    EXPECT_EQ(ModeOf(m_install / "docs" / "更新 说明.txt"), 0644u);
    EXPECT_EQ(ReadFile(m_install / "docs" / "更新 说明.txt"), notes);
    EXPECT_EQ(InodeOf(m_install / "same.txt"), sameInode);
    // Named by the old list only: deleted with the folders it leaves empty.
    EXPECT_FALSE(fs::exists(m_install / "gone"));
    for (const char* kept : {"user.txt", "unins000.exe", "unins000.dat", "Updater/Updater"})
        EXPECT_TRUE(fs::exists(m_install / kept)) << kept;
    // The new list names the manifest's files, and no temporary is left anywhere.
    std::string list;
    for (const auto& f : files) list += f.fname + "\n";
    EXPECT_EQ(ReadFile(m_install / "KavroTVPlus.list"), list);
    for (auto& entry : fs::recursive_directory_iterator(m_install))
        EXPECT_EQ(entry.path().filename().string().find(".upd-"), std::string::npos) << entry.path();
    EXPECT_TRUE(StagingEmpty());
}

TEST_F(UpdateJob, AFailedRenameFailsTheUpdateAndKeepsTheInstallList)
{
    std::string a = "new a", b = "new b", c = "new c";
    WriteFile(m_install / "old.txt", "named by the old list only");
    // A folder where a file must go: the rename over it fails.
    WriteFile(m_install / "b.bin" / "inside.txt", "keeps the folder");
    std::string oldList = "/KavroTVPlus\n/old.txt\n";
    WriteFile(m_install / "KavroTVPlus.list", oldList);
    Serve(kVersion, "/a.bin", a);
    Serve(kVersion, "/b.bin", b);
    Serve(kVersion, "/c.bin", c);
    WriteManifest(Manifest(kVersion, {{"/a.bin", Md5Hex(a)}, {"/b.bin", Md5Hex(b)}, {"/c.bin", Md5Hex(c)}}));
    EXPECT_EQ(RunJob(), UPDATE_REPLACE_FAILED);
    EXPECT_EQ(ReadFile(m_install / "KavroTVPlus.list"), oldList);
    EXPECT_TRUE(fs::exists(m_install / "old.txt"));
    EXPECT_TRUE(fs::is_directory(m_install / "b.bin"));
    EXPECT_FALSE(fs::exists(m_install / "c.bin"));
    for (auto& entry : fs::recursive_directory_iterator(m_install))
        EXPECT_EQ(entry.path().filename().string().find(".upd-"), std::string::npos) << entry.path();
    EXPECT_TRUE(StagingEmpty());
}

TEST_F(UpdateJob, AStaleFileOfAnOldStagingFolderIsNotInstalled)
{
    WriteFile(StagingRoot() / "stale.txt", "from an old update");
    WriteFile(StagingRoot() / "run-old" / "docs" / "stale.txt", "from an old update");
    std::string fresh = "fresh";
    Serve(kVersion, "/fresh.txt", fresh);
    WriteManifest(Manifest(kVersion, {{"/fresh.txt", Md5Hex(fresh)}}));
    EXPECT_EQ(RunJob(), UPDATE_INSTALLED);
    EXPECT_EQ(ReadFile(m_install / "fresh.txt"), fresh);
    EXPECT_FALSE(fs::exists(m_install / "stale.txt"));
    EXPECT_FALSE(fs::exists(m_install / "docs"));
}

TEST_F(UpdateJob, NothingIsWrittenThroughALinkLeavingTheInstallFolder)
{
    fs::path outside = m_root / "outside";
    WriteFile(outside / "x.bin", "outside file");
    WriteFile(outside / "target.txt", "outside target");
    fs::create_directory_symlink(outside, m_install / "lib");
    std::string bin = "new bin", top = "new top";
    Serve(kVersion, "/lib/x.bin", bin);
    Serve(kVersion, "/top.txt", top);
    WriteManifest(Manifest(kVersion, {{"/top.txt", Md5Hex(top)}, {"/lib/x.bin", Md5Hex(bin)}}));
    EXPECT_EQ(RunJob(), UPDATE_REPLACE_REFUSED);
    EXPECT_EQ(ReadFile(outside / "x.bin"), "outside file");
    EXPECT_FALSE(fs::exists(m_install / "top.txt"));

    // A link as the target itself is replaced by the file, never written through.
    fs::remove(m_install / "lib");
    fs::create_symlink(outside / "target.txt", m_install / "top.txt");
    WriteManifest(Manifest(kVersion, {{"/top.txt", Md5Hex(top)}}));
    EXPECT_EQ(RunJob(), UPDATE_INSTALLED);
    EXPECT_FALSE(fs::is_symlink(m_install / "top.txt"));
    EXPECT_EQ(ReadFile(m_install / "top.txt"), top);
    EXPECT_EQ(ReadFile(outside / "target.txt"), "outside target");
}

TEST_F(UpdateJob, AnInstallFolderWithoutTheProgramIsNotWritten)
{
    fs::remove(m_install / "KavroTVPlus");
    std::string fresh = "fresh";
    Serve(kVersion, "/fresh.txt", fresh);
    WriteManifest(Manifest(kVersion, {{"/fresh.txt", Md5Hex(fresh)}}));
    EXPECT_EQ(RunJob(), UPDATE_REPLACE_REFUSED);
    EXPECT_FALSE(fs::exists(m_install / "fresh.txt"));
}

// As root, permission bits bind only without the override capabilities: the
// replacement then runs in a thread that has given them up. Capabilities belong to
// a thread on Linux (the raw system call changes the caller's only), and a thread
// needs none of the care a forked child of this threaded program would.
bool ReplaceWithoutOverride(const std::vector<stUpdateFile>& list, const std::wstring& staging, const std::wstring& install)
{
    if (geteuid() != 0) return ReplaceFiles(list, staging, install) == UPDATE_INSTALLED;
    bool dropped = false;
    bool installed = false;
    std::thread worker([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (syscall(SYS_capget, &header, data) != 0) return;
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) data[cap / 32].effective &= ~(1u << (cap % 32));
        if (syscall(SYS_capset, &header, data) != 0) return;
        dropped = true;
        installed = ReplaceFiles(list, staging, install) == UPDATE_INSTALLED;
    });
    worker.join();
    EXPECT_TRUE(dropped);
    return installed;
}

TEST_F(UpdateJob, AReadOnlyFolderLeavesEveryFileAsItWasAndNoTemporaryBehind)
{
    fs::path staging = m_root / "staging";
    WriteFile(staging / "a.txt", "new a");
    WriteFile(staging / "locked" / "b.txt", "new b");
    WriteFile(m_install / "a.txt", "old a");
    WriteFile(m_install / "locked" / "b.txt", "old b");
    fs::permissions(m_install / "locked", fs::perms(0555));
    std::vector<stUpdateFile> list = {{"/a.txt", Md5Hex("new a"), true}, {"/locked/b.txt", Md5Hex("new b"), true}};
    auto before = Snapshot(m_install);
    EXPECT_FALSE(ReplaceWithoutOverride(list, staging.wstring() + L"/", InstallDir()));
    EXPECT_EQ(Snapshot(m_install), before);
}

// A copy of a small program under the name of one of the system's programs.
pid_t StartAs(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    fs::copy_file("/bin/sleep", path, fs::copy_options::overwrite_existing);
    std::string program = path.string();
    char* argv[] = {program.data(), const_cast<char*>("60"), nullptr};
    pid_t child = -1;
    return posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) == 0 ? child : -1;
}

bool EndsWithin(pid_t pid, int boundMs)
{
    for (int waited = 0; waited < boundMs; waited += 20) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST_F(UpdateJob, OnlyTheSystemsProgramsInsideTheInstallFolderAreEnded)
{
    pid_t inside = StartAs(m_install / "KavroTVBarrageTool" / "KavroTVBarrageTool");
    pid_t outside = StartAs(m_root / "elsewhere" / "KavroTVBarrageTool");
    ASSERT_GT(inside, 0);
    ASSERT_GT(outside, 0);
    // Both must run their copied program before the job looks; a busy machine may
    // take long to start them.
    auto runs = [](pid_t pid) {
        std::error_code e;
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", e).filename() == "KavroTVBarrageTool";
    };
    for (int waited = 0; waited < 60000 && !(runs(inside) && runs(outside)); waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(runs(inside) && runs(outside));
    WriteManifest(Manifest(kVersion, {}));
    EXPECT_EQ(RunJob(), UPDATE_NOTHING_NEEDED);
    EXPECT_TRUE(EndsWithin(inside, 30000));
    EXPECT_FALSE(EndsWithin(outside, 300));
    kill(outside, SIGKILL);
    waitpid(outside, nullptr, 0);
}

} // namespace
