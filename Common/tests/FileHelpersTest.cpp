/*
 * Runs the path, folder, delete, digest, process and version helpers against real files in a
 * throwaway folder under /tmp. Before each fixture case KAVRO_APPDATA is pointed into that folder,
 * so the helpers that look up the data folder, and the deletes confined to it, act on a tree the
 * case has built itself. A case lays out its files with std::filesystem and WriteFile, passes
 * their paths to the helper through W, and mostly judges the outcome by looking at the disk again.
 * The environment variable belongs to the whole process, so two of these cases cannot share one
 * process at the same time.
 */
#include "FileHelpers.h"
#include "TextHelpers.h"
#include "win32/Process.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The helpers take wide text while fs::path holds bytes on this platform, so paths cross over
// here, read as UTF-8.
std::wstring W(const fs::path& path)
{
    return Utf8ToWide(path.string());
}

// Replaces a file that exists already. The parent folder must be there first, since a stream
// creates no folders. The stream closes on return, so the bytes can be read by the helper called
// next.
void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Directory reading promises no order, so both sides of a comparison need a fixed one. The copy
// into a vector is needed because std::sort wants random access, which a list lacks.
std::vector<std::wstring> Sorted(std::list<std::wstring> list)
{
    std::vector<std::wstring> result(list.begin(), list.end());
    std::sort(result.begin(), result.end());
    return result;
}

// A fresh data folder ($KAVRO_APPDATA) with its "TALVERN" folder, and a second
// folder outside every place a delete may reach.
class FileHelpersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/filehelpers-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_root = pattern;
        m_appData = m_root / "appdata";
        m_talvern = m_appData / "TALVERN";
        m_outside = m_root / "outside";
        fs::create_directories(m_talvern);
        fs::create_directories(m_outside);
        // Overwrites whatever an earlier case left in the variable, so a case may change it
        // without putting it back.
        setenv("KAVRO_APPDATA", m_appData.c_str(), 1);
    }
    void TearDown() override
    {
        // With an error code remove_all reports instead of throwing. It removes symbolic links
        // themselves, so links a case made are no danger to their targets.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // m_outside is a sibling of m_appData, so two climbs from m_talvern followed by "outside" lead
    // to it. The delete cases rely on that layout.
    fs::path m_root, m_appData, m_talvern, m_outside;
};

}  // namespace

TEST_F(FileHelpersTest, ProgramPathsEndAsTheirNamesSay)
{
    // readlink adds no terminator: the zeroed buffer and the byte held back from its size supply
    // one.
    char exe[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    fs::path self(exe);

    EXPECT_EQ(W(self.filename()), GetExeFileName());
    EXPECT_EQ(GetExeFileName(), GetExeName());
    EXPECT_EQ(W(self.parent_path()), GetExeDir());
    EXPECT_EQ(GetExeDir() + L"/", GetExeFolder());
    EXPECT_NE(L'/', GetExeDir().back());
    EXPECT_TRUE(fs::exists(WideToUtf8(GetExeFolder() + GetExeName())));
}

TEST_F(FileHelpersTest, DataFolderComesFromTheEnvironment)
{
    EXPECT_EQ(W(m_appData), GetAppDataPath());
    EXPECT_EQ(GetAppDataPath(), GetAppDataDir());
    setenv("KAVRO_APPDATA", (m_appData.string() + "/").c_str(), 1);
    EXPECT_EQ(W(m_appData), GetAppDataPath());   // no trailing separator
}

TEST_F(FileHelpersTest, CreateFolderChainMakesEveryFolder)
{
    EXPECT_EQ(0, CreateFolderChain(nullptr));
    EXPECT_EQ(0, CreateFolderChain(L""));
    EXPECT_EQ(0, CreateFolderChain(L"a"));

    EXPECT_EQ(1, CreateFolderChain(W(m_root / "x/y/z").c_str()));
    EXPECT_TRUE(fs::is_directory(m_root / "x/y/z"));

    // A separator at the end changes nothing here: the last folder is made with or without it,
    // unlike in CreateDirectoryChain.
    EXPECT_EQ(1, CreateFolderChain((W(m_root / "p/q") + L"/").c_str()));
    EXPECT_TRUE(fs::is_directory(m_root / "p/q"));

    EXPECT_EQ(1, CreateFolderChain(W(m_root / "x/y").c_str()));   // already there

    // A backslash is part of a name, never a separator.
    EXPECT_EQ(1, CreateFolderChain(W(m_root / "back\\slash").c_str()));
    // Had the backslash split the name, there would be a folder "back" with "slash" in it, so both
    // checks are needed.
    EXPECT_TRUE(fs::is_directory(m_root / "back\\slash"));
    EXPECT_FALSE(fs::exists(m_root / "back"));

    // A file in the way is a failure, not an existing folder.
    WriteFile(m_root / "file", "x");
    EXPECT_EQ(0, CreateFolderChain(W(m_root / "file/sub").c_str()));
    EXPECT_EQ(0, CreateFolderChain(W(m_root / "file").c_str()));
}

TEST_F(FileHelpersTest, CreateDirectoryChainMakesOnlyFoldersFollowedByASeparator)
{
    // The text after the last separator is taken as a file name: "a/b" makes "a" and leaves "b"
    // alone, yet still succeeds.
    EXPECT_TRUE(CreateDirectoryChain(W(m_root / "a/b")));
    EXPECT_TRUE(fs::is_directory(m_root / "a"));
    EXPECT_FALSE(fs::exists(m_root / "a/b"));

    EXPECT_TRUE(CreateDirectoryChain(W(m_root / "c/d") + L"/"));
    EXPECT_TRUE(fs::is_directory(m_root / "c/d"));

    // These hold no named folder followed by a separator, so there is nothing to make, and that
    // counts as failure.
    EXPECT_FALSE(CreateDirectoryChain(L"plainname"));
    EXPECT_FALSE(CreateDirectoryChain(L"/"));
    EXPECT_FALSE(CreateDirectoryChain(L""));

    // The walk stops at the first folder that cannot be made.
    WriteFile(m_root / "file", "x");
    EXPECT_FALSE(CreateDirectoryChain(W(m_root / "file/e/f") + L"/"));
    EXPECT_FALSE(fs::exists(m_root / "file/e"));
}

TEST_F(FileHelpersTest, FindFilesListsOneLevelOfSubfolders)
{
    fs::path dir = m_root / "dir";
    fs::create_directories(dir / "sub/deeper");
    fs::create_directories(dir / "sub2");
    WriteFile(dir / "1.txt", "1");
    WriteFile(dir / "2.log", "2");
    WriteFile(dir / "sub/3.txt", "3");
    WriteFile(dir / "sub/deeper/4.txt", "4");
    WriteFile(dir / "sub2/5.TXT", "5");

    std::list<std::wstring> top;
    FindFiles(top, W(dir), L"*.txt", false);   // the separator is added
    EXPECT_EQ((std::vector<std::wstring>{W(dir / "1.txt")}), Sorted(top));

    std::list<std::wstring> deep;
    FindFiles(deep, W(dir) + L"/", L"*.txt", true);
    // "5.TXT" is found by "*.txt", so letter case does not matter to the pattern.
    // "sub/deeper/4.txt" lies two levels down and must be absent. The expected list is in sorted
    // order: '/' comes before '2', so "sub/" precedes "sub2/".
    EXPECT_EQ((std::vector<std::wstring>{W(dir / "1.txt"), W(dir / "sub/3.txt"), W(dir / "sub2/5.TXT")}),
              Sorted(deep));

    // Folders that match are listed, "." and ".." never.
    std::list<std::wstring> all;
    FindFiles(all, W(dir), L"*", false);
    EXPECT_EQ((std::vector<std::wstring>{W(dir / "1.txt"), W(dir / "2.log"), W(dir / "sub"), W(dir / "sub2")}),
              Sorted(all));

    std::list<std::wstring> none;
    FindFiles(none, W(m_root / "missing"), L"*", true);
    EXPECT_TRUE(none.empty());
}

// Only folders are spared for their dot: the file ".hidden" goes. Since ".keep" stays with its
// content, the tree's own folder has to stay too.
TEST_F(FileHelpersTest, DeleteFolderTreeKeepsFoldersBeginningWithADot)
{
    fs::path tree = m_talvern / "download/pictures/logo/pack";
    fs::create_directories(tree / "a/b");
    fs::create_directories(tree / ".keep");
    WriteFile(tree / "f.png", "x");
    WriteFile(tree / ".hidden", "x");
    WriteFile(tree / "a/b/g.png", "x");
    WriteFile(tree / ".keep/k", "x");

    DeleteFolderTree(W(tree) + L"/");
    EXPECT_FALSE(fs::exists(tree / "f.png"));
    EXPECT_FALSE(fs::exists(tree / ".hidden"));
    EXPECT_FALSE(fs::exists(tree / "a"));
    EXPECT_TRUE(fs::exists(tree / ".keep/k"));
    EXPECT_TRUE(fs::is_directory(tree));

    // With no dot folder inside, the named folder goes as well, but its parent "room" is not
    // touched.
    fs::path plain = m_talvern / "room/sceneCollection";
    fs::create_directories(plain / "x");
    WriteFile(plain / "x/y", "y");
    DeleteFolderTree(W(plain) + L"/");
    EXPECT_FALSE(fs::exists(plain));
    EXPECT_TRUE(fs::is_directory(m_talvern / "room"));
}

TEST_F(FileHelpersTest, DeleteFolderTreeRefusesFoldersOutsideTheDataFolder)
{
    WriteFile(m_outside / "precious.txt", "keep me");
    fs::create_directories(m_outside / "sub");

    struct stCase {
        std::wstring folder;
        const char* proves;
    };
    const stCase cases[] = {
        {W(m_outside) + L"/", "a folder elsewhere"},
        {W(m_talvern) + L"/../../outside/", "a path that climbs out"},
        {W(m_appData) + L"/", "the data folder above TALVERN"},
        {W(m_talvern) + L"/", "the whole TALVERN folder"},
        {L"/", "the root"},
    };
    for (const stCase& c : cases) {
        // The cases share one set of files that is never rebuilt, so a wrong delete also fails the
        // cases after it.
        DeleteFolderTree(c.folder);
        EXPECT_TRUE(fs::exists(m_outside / "precious.txt")) << c.proves;
        EXPECT_TRUE(fs::is_directory(m_outside / "sub")) << c.proves;
        EXPECT_TRUE(fs::is_directory(m_talvern)) << c.proves;
    }
}

TEST_F(FileHelpersTest, DeleteFolderTreeNeverFollowsSymbolicLinks)
{
    WriteFile(m_outside / "precious.txt", "keep me");
    fs::path tree = m_talvern / "pack";
    fs::create_directories(tree);
    WriteFile(tree / "own.txt", "x");
    fs::create_directory_symlink(m_outside, tree / "link");
    fs::create_symlink(m_outside / "precious.txt", tree / "filelink");

    DeleteFolderTree(W(tree) + L"/");
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(m_outside / "precious.txt"));

    // A link given as the folder is removed itself.
    fs::create_directory_symlink(m_outside, m_talvern / "linked");
    // A separator after a link makes the system resolve it to the folder it names, so the helper
    // must deal with the link before that happens.
    DeleteFolderTree(W(m_talvern / "linked") + L"/");
    // symlink_status looks at the link itself. A plain exists would follow it and call a dangling
    // link gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_talvern / "linked")));
    EXPECT_TRUE(fs::exists(m_outside / "precious.txt"));
}

TEST_F(FileHelpersTest, IsDirectoryOrMissing)
{
    WriteFile(m_root / "file", "x");
    EXPECT_TRUE(IsDirectoryOrMissing(W(m_root / "nothing")));
    EXPECT_TRUE(IsDirectoryOrMissing(W(m_talvern)));
    EXPECT_FALSE(IsDirectoryOrMissing(W(m_root / "file")));
}

TEST_F(FileHelpersTest, IsSameFileKnowsAFileUnderAnotherName)
{
    WriteFile(m_root / "pic.png", "x");
    // Holds the same byte as "pic.png", so equal content cannot pass for the same file. The case
    // needs a file system that tells letter case apart.
    WriteFile(m_root / "Pic.png", "x");
    fs::create_hard_link(m_root / "pic.png", m_root / "PIC.png");
    fs::create_symlink(m_root / "pic.png", m_root / "link.png");
    struct {
        const char* other;
        bool same;
        const char* why;
    } cases[] = {
        {"pic.png", true, "the same text"},
        {"PIC.png", true, "a hard link, named in other letter case"},
        {"link.png", true, "a symbolic link to it"},
        {"./pic.png", true, "another spelling of the path"},
        {"Pic.png", false, "another file whose name differs only in letter case"},
        {"missing.png", false, "no such file"},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSameFile(W(m_root / "pic.png"), W(m_root / c.other)), c.same) << c.why;
    // Equal text alone is not enough: the file must exist.
    EXPECT_FALSE(IsSameFile(W(m_root / "missing.png"), W(m_root / "missing.png"))) << "nothing is no file";
}

TEST_F(FileHelpersTest, FileMd5HexMatchesTheReferenceDigests)
{
    struct stCase {
        std::string content;
        const wchar_t* digest;
    };
    const stCase cases[] = {
        {"", L"d41d8cd98f00b204e9800998ecf8427e"},
        {"a", L"0cc175b9c0f1b6a831c399e269772661"},
        {"abc", L"900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", L"f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", L"c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", L"d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         L"57edf4a22be3c955ac49da2e2107b67a"},
    };
    int index = 0;
    for (const stCase& c : cases) {
        fs::path file = m_root / ("vector" + std::to_string(index++));
        WriteFile(file, c.content);
        EXPECT_EQ(c.digest, FileMd5Hex(W(file))) << c.content;
    }
    // Failure gives empty text, while an empty file has a real digest, so a caller can tell the
    // two apart.
    EXPECT_EQ(L"", FileMd5Hex(W(m_root / "missing")));
    EXPECT_EQ(L"", FileMd5Hex(W(m_root)));   // a folder cannot be read as a file
}

TEST_F(FileHelpersTest, FileMd5HexOfAFileLargerThanOneRead)
{
    // 5243003 bytes, an odd number, so reading in blocks of any even size ends with a short block.
    std::string content(5 * 1024 * 1024 + 123, '\0');
    // The bytes vary along the file, beginning 0, 187, 119, so a shifted read or a partly filled
    // buffer changes the digest.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = (char)((i * 2654435761u) >> 13);
    fs::path file = m_root / "large.bin";
    WriteFile(file, content);

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ASSERT_EQ(1, EVP_Digest(content.data(), content.size(), digest, &length, EVP_md5(), nullptr));
    std::wstring expected;
    for (unsigned int i = 0; i < length; ++i) {
        // Room for two digits and the terminator; the format keeps a leading zero, so 5 becomes
        // "05".
        wchar_t hex[3];
        swprintf(hex, 3, L"%02x", digest[i]);
        expected += hex;
    }
    EXPECT_EQ(expected, FileMd5Hex(W(file)));
}

TEST_F(FileHelpersTest, FindProcessIdMatchesTheExactName)
{
    std::wstring self = GetExeName();
    int id = FindProcessId(self);
    ASSERT_NE(-1, id);
    // Compared by program name and not with getpid, because another running copy of this program
    // could be the one found.
    std::wstring path = GetProcessExePath(id);
    EXPECT_EQ(self, path.substr(path.find_last_of(L'/') + 1));
    EXPECT_NE(-1, FindProcessId(self + L".exe"));

    std::wstring upper = self;
    for (wchar_t& c : upper)
        c = towupper(c);
    // A name without lower-case letters would equal its upper-case form and make the next check
    // meaningless.
    ASSERT_NE(self, upper);
    EXPECT_EQ(-1, FindProcessId(upper));
    EXPECT_EQ(-1, FindProcessId(L"no-such-program-here"));
}

TEST(SafeNames, OnlySingleHarmlessComponents)
{
    struct stCase {
        std::wstring name;
        bool expected;
    };
    // The name with a nul inside is built with its length, 5, or it would end at the nul and be
    // tested as plain "nul".
    const stCase cases[] = {
        {L"pack1", true},
        {L"礼物 01.png", true},
        {L"back\\slash", false},
        {L"a/b", false},
        {L"..", false},
        {L".", false},
        {L".hidden", false},
        {L"a..b", false},
        {L"", false},
        {L"tab\tname", false},
        {std::wstring(L"nul\0x", 5), false},
        {L"del\x7f", false},
    };
    for (const stCase& c : cases)
        EXPECT_EQ(c.expected, IsSafeName(c.name)) << WideToUtf8(c.name);
}

TEST_F(FileHelpersTest, IsPathInsideResolvesLinksAndClimbs)
{
    fs::path folder = m_talvern / "packs";
    fs::create_directories(folder / "real");
    fs::create_directory_symlink(m_outside, folder / "out");
    fs::create_directory_symlink(folder / "real", m_root / "alias");

    struct stCase {
        std::wstring path;
        std::wstring folder;
        bool expected;
        const char* proves;
    };
    // Links are resolved along the path except in its last part: "out" itself lies inside, "out/x"
    // does not. Missing folders still count when climbing: "new/../../x" goes from packs/new to
    // packs, then to TALVERN, and ends outside. Names are compared whole, so "packsX" is not
    // within "packs".
    const stCase cases[] = {
        {W(folder / "real/x.png"), W(folder), true, "a plain path inside"},
        {W(folder / "new/deeper/x"), W(folder), true, "folders that do not exist yet"},
        {W(folder / "../packs/x"), W(folder), true, "a climb that comes back"},
        {W(folder / "../x"), W(folder), false, "a climb out"},
        {W(folder / "new/../../x"), W(folder), false, "a climb out through a missing folder"},
        {W(folder / "out/x"), W(folder), false, "a link to a folder outside"},
        {W(folder / "out"), W(folder), true, "the link itself lies inside"},
        {W(folder), W(folder), false, "the folder itself"},
        {W(folder) + L"/", W(folder), false, "the folder itself with a separator"},
        {W(m_talvern / "packsX/x"), W(folder), false, "a neighbour sharing the prefix"},
        {W(m_root / "alias/x"), W(folder), true, "inside through a link above it"},
        {W(folder / "real/x"), W(m_root / "alias"), true, "a folder given through a link is where it leads"},
    };
    for (const stCase& c : cases)
        EXPECT_EQ(c.expected, IsPathInside(c.path, c.folder)) << c.proves;
}

TEST_F(FileHelpersTest, FileVersionComesFromTheVersionFile)
{
    fs::path program = m_root / "Tool";
    WriteFile(program, "#!/bin/sh\n");
    CFileVersionInfo missing;
    EXPECT_FALSE(missing.Create(W(program).c_str()));
    EXPECT_FALSE(missing.IsValid());
    EXPECT_FALSE(missing.Create(nullptr));

    // The version is read from a file beside the program, named after it with ".version" added.
    // Four different numbers make a mixed-up getter show.
    WriteFile(m_root / "Tool.version", "1.2.3.4\n");
    CFileVersionInfo info;
    ASSERT_TRUE(info.Create(W(program).c_str()));
    EXPECT_TRUE(info.IsValid());
    EXPECT_EQ(1, info.GetFileVersionMajor());
    EXPECT_EQ(2, info.GetFileVersionMinor());
    EXPECT_EQ(3, info.GetFileVersionBuild());
    EXPECT_EQ(4, info.GetFileVersionRevision());
}
