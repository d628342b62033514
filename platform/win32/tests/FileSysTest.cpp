/*
 * Runs the layer's file calls on real files and compares the answers with what the C library and
 * the raw bytes say. The Folder fixture builds a fresh tree before each of its tests, so those
 * tests may delete, move or overwrite entries without disturbing one another. Names go in through
 * W(), and results come back through FindAll, stat or ReadBytes. The last two tests stand outside
 * the fixture: one checks the text conversion on which W() rests, the other the whole-file writer
 * in a temporary folder of its own.
 */
#include "win32/FileSys.h"
#include "win32/Kernel.h"
#include "TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/statvfs.h>

using testsupport::CTempDir;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

namespace {

// One reported entry, copied out of WIN32_FIND_DATAW because FindNextFileW fills the same
// structure again.
struct stFound {
    std::wstring name;
    DWORD attributes;
    ULONGLONG size;
    // Compares code units, so capitals sort before small letters and Chinese names come last:
    // "Scene.xconfig" precedes "a1.PNG". The expected lists below are written in that order.
    bool operator<(const stFound& o) const { return name < o.name; }
};

// Every entry FindFirstFileW/FindNextFileW report for the pattern, sorted by name.
std::vector<stFound> FindAll(const std::wstring& pattern)
{
    std::vector<stFound> found;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    // A failed call and a pattern without a match both give an empty list; a test that needs the
    // error code has to call FindFirstFileW itself.
    if (find == INVALID_HANDLE_VALUE)
        return found;
    // FindFirstFileW has already filled data with the first entry, so it is stored before the next
    // one is asked for.
    do {
        found.push_back({data.cFileName, data.dwFileAttributes, data.nFileSize});
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(found.begin(), found.end());
    return found;
}

// Reduces a listing to its names, keeping their order, so that a whole result can be compared in
// one step.
std::vector<std::wstring> Names(const std::vector<stFound>& found)
{
    std::vector<std::wstring> names;
    for (const stFound& f : found)
        names.push_back(f.name);
    return names;
}

// A tree of five files, one folder and one link to that folder. The names differ in letter case,
// in having a dot and in script, which gives the patterns something to tell apart.
class Folder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test works on paths outside a
        // folder of its own.
        ASSERT_FALSE(m_dir.Path().empty());
        // These five bytes are the size that the attribute test expects and the content that the
        // copy and move tests follow.
        WriteBytes(m_dir.Sub("Scene.xconfig"), "12345");
        WriteBytes(m_dir.Sub("readme"), "");
        WriteBytes(m_dir.Sub("a1.PNG"), "png");
        WriteBytes(m_dir.Sub("ab.png"), "png");
        WriteBytes(m_dir.Sub("星澜.png"), "png");
        mkdir(m_dir.Sub("profiles").c_str(), 0755);
        symlink(m_dir.Sub("profiles").c_str(), m_dir.Sub("link-to-folder").c_str());
    }
    // The name is UTF-8 and relative to the temporary folder. It need not exist and may hold
    // wildcards or further separators.
    std::wstring W(const std::string& name) const { return PathFromNarrow(m_dir.Sub(name)); }

    CTempDir m_dir;
};

} // namespace

TEST_F(Folder, WildcardsMatchTheLastComponentWithoutRegardToCase)
{
    struct {
        const char* pattern;
        // "?" stands for exactly one character: "A?.png" finds the two-character stems a1 and ab,
        // while "?.png" finds nothing, since the shortest stems, 星澜 among them, have two.
        std::vector<std::wstring> expected;
    } cases[] = {
        {"*.png", {L"a1.PNG", L"ab.png", L"星澜.png"}},
        {"A?.png", {L"a1.PNG", L"ab.png"}},
        {"?.png", {}},
        {"SCENE.XCONFIG", {L"Scene.xconfig"}},   // no wildcard: that one name
        {"*", {L".", L"..", L"Scene.xconfig", L"a1.PNG", L"ab.png", L"link-to-folder", L"profiles", L"readme",
               L"星澜.png"}},
        {"*.*", {L".", L"..", L"Scene.xconfig", L"a1.PNG", L"ab.png", L"link-to-folder", L"profiles", L"readme",
                 L"星澜.png"}},   // also names without a dot, as on Windows
        {"*e*", {L"Scene.xconfig", L"link-to-folder", L"profiles", L"readme"}},
        {"星*", {L"星澜.png"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Names(FindAll(W(c.pattern))), c.expected) << c.pattern;
}

// The find data describes the link itself. A caller that descends wherever the directory bit is
// set therefore does not follow links, and cannot be led round in a circle by one.
TEST_F(Folder, LinkToFolderIsNotReportedAsFolder)
{
    // A name missing from the listing gets a zeroed entry from operator[]. Its attributes of 0
    // equal neither expected constant, so a missing entry fails the checks too.
    std::map<std::wstring, stFound> byName;
    for (const stFound& f : FindAll(W("*")))
        byName[f.name] = f;
    EXPECT_EQ(byName[L"profiles"].attributes, (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(byName[L"."].attributes, (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(byName[L"link-to-folder"].attributes, (DWORD)FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(byName[L"Scene.xconfig"].attributes, (DWORD)FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(byName[L"Scene.xconfig"].size, 5u);
}

TEST_F(Folder, NothingFoundAndStaleHandles)
{
    WIN32_FIND_DATAW data;
    EXPECT_EQ(FindFirstFileW(W("*.none").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileW(W("missing/*").c_str(), &data), INVALID_HANDLE_VALUE);
    // A pattern without a wildcard yields one entry, so the next FindNextFileW ends the search.
    // The handle stays open even then and still has to be closed.
    HANDLE find = FindFirstFileW(W("readme").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(FindNextFileW(find, &data));
    EXPECT_TRUE(FindClose(find));
    // After the first close the handle is dead: closing it again or searching on with it reports
    // failure.
    EXPECT_FALSE(FindClose(find));
    EXPECT_FALSE(FindNextFileW(find, &data));
}

TEST_F(Folder, CreateAndRemoveFoldersAndFiles)
{
    EXPECT_TRUE(CreateDirectoryW(W("new").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryW(W("new").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryW(W("a/b/c").c_str(), nullptr));   // parents are not made
    struct stat st;
    ASSERT_EQ(stat(m_dir.Sub("new").c_str(), &st), 0);
    // The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 the expected mode is 0755, with 077 it is 0700.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0755u & ~mask);

    EXPECT_FALSE(RemoveDirectoryW(W("profiles-not").c_str()));
    EXPECT_FALSE(DeleteFileW(W("new").c_str()));   // a folder is no file
    EXPECT_TRUE(RemoveDirectoryW(W("new").c_str()));
    EXPECT_FALSE(PathFileExistsW(W("new").c_str()));

    EXPECT_TRUE(DeleteFileW(W("link-to-folder").c_str()));   // the link goes, the folder stays
    EXPECT_EQ(GetFileAttributesW(W("profiles").c_str()), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(DeleteFileW(W("readme").c_str()));
    EXPECT_FALSE(DeleteFileW(W("readme").c_str()));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(W("readme").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(W("Scene.xconfig").c_str()), (DWORD)FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Folder, CopyAndMoveRespectExistingTargets)
{
    // Under the common mask of 022 a new file would get 0644, so 0640 on the copy shows that the
    // mode came from the source.
    chmod(m_dir.Sub("Scene.xconfig").c_str(), 0640);
    EXPECT_TRUE(CopyFileW(W("Scene.xconfig").c_str(), W("copy").c_str(), TRUE));
    EXPECT_EQ(ReadBytes(m_dir.Sub("copy")), "12345");
    struct stat st;
    ASSERT_EQ(stat(m_dir.Sub("copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // The last argument decides about an existing target: TRUE refuses and leaves its bytes alone,
    // FALSE overwrites it.
    EXPECT_FALSE(CopyFileW(W("a1.PNG").c_str(), W("copy").c_str(), TRUE));
    EXPECT_EQ(ReadBytes(m_dir.Sub("copy")), "12345");
    EXPECT_TRUE(CopyFileW(W("a1.PNG").c_str(), W("copy").c_str(), FALSE));
    // Three bytes went over five. A target that was written into without being cut would read
    // "png45".
    EXPECT_EQ(ReadBytes(m_dir.Sub("copy")), "png");
    // Three ways to fail even with overwriting allowed: no source, a folder as the source, and a
    // target whose folder does not exist.
    EXPECT_FALSE(CopyFileW(W("missing").c_str(), W("copy2").c_str(), FALSE));
    EXPECT_FALSE(CopyFileW(W("profiles").c_str(), W("copy2").c_str(), FALSE));
    EXPECT_FALSE(CopyFileW(W("a1.PNG").c_str(), W("no/folder/copy").c_str(), FALSE));

    EXPECT_FALSE(MoveFileExW(W("copy").c_str(), W("ab.png").c_str(), 0));
    EXPECT_EQ(ReadBytes(m_dir.Sub("ab.png")), "png");
    // The source holds "12345" and the target "png", so the target's new content proves the
    // replacement.
    EXPECT_TRUE(MoveFileExW(W("Scene.xconfig").c_str(), W("ab.png").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadBytes(m_dir.Sub("ab.png")), "12345");
    EXPECT_FALSE(PathFileExistsW(W("Scene.xconfig").c_str()));
    EXPECT_TRUE(MoveFileExW(W("profiles").c_str(), W("profiles2").c_str(), 0));   // folders move too
    EXPECT_EQ(GetFileAttributesW(W("profiles2").c_str()), (DWORD)FILE_ATTRIBUTE_DIRECTORY);

    // No temporary file is left over by any of it.
    for (const std::wstring& name : Names(FindAll(W("*"))))
        EXPECT_EQ(name.find(L"kavro-copy"), std::wstring::npos) << name;
}

// None of the three path levels exists, so the figures have to come from the file system that
// would hold them.
TEST_F(Folder, FreeSpaceOfAFolderNotYetMade)
{
    ULARGE_INTEGER free1, total1, totalFree1, free2, total2, totalFree2;
    ASSERT_TRUE(GetDiskFreeSpaceExW(W("not/yet/made").c_str(), &free1, &total1, &totalFree1));
    ASSERT_TRUE(GetDiskFreeSpaceExW(m_dir.WPath().c_str(), &free2, &total2, &totalFree2));
    struct statvfs vfs;
    ASSERT_EQ(statvfs(m_dir.Path().c_str(), &vfs), 0);
    // f_blocks counts units of f_frsize bytes. The cast comes before the multiplication because
    // the product soon passes 32 bits: 10,000,000 blocks of 4096 bytes are 40,960,000,000.
    EXPECT_EQ(total1.QuadPart, (ULONGLONG)vfs.f_blocks * vfs.f_frsize);
    // Just the totals are compared for equality; free space may change between the two calls as
    // other programs write.
    EXPECT_EQ(total1.QuadPart, total2.QuadPart);
    EXPECT_GT(free1.QuadPart, 0u);
    // The caller's share may be smaller than the whole free space, as a file system can hold
    // blocks back for root or apply quotas.
    EXPECT_LE(free1.QuadPart, totalFree1.QuadPart);
    EXPECT_LE(totalFree1.QuadPart, total1.QuadPart);
    EXPECT_TRUE(GetDiskFreeSpaceExW(W("not/yet").c_str(), &free1, nullptr, nullptr));   // outputs optional
    // Asking about a path must not create any part of it.
    EXPECT_FALSE(PathFileExistsW(W("not").c_str()));
}

// The version is text in a file named after the program with ".version" added, and must be exactly
// four decimal parts.
TEST_F(Folder, FileVersionFromTheFileBesideTheProgram)
{
    struct {
        const char* content;
        bool ok;
        // Two parts are packed into each number, the earlier one in the high 16 bits. For
        // 2.0.10.65535, ms is 0x00020000 and ls is 0x000AFFFF, as 10 is 0x000A and 65535 is
        // 0xFFFF.
        DWORD ms, ls;
    } cases[] = {
        {"1.2.3.4", true, 0x00010002, 0x00030004},
        {"  2.0.10.65535\r\n", true, 0x00020000, 0x000AFFFF},   // blanks and a line end around it
        {"1.2.3", false, 0, 0},
        {"1.2.3.4.5", false, 0, 0},
        {"1.2.x.4", false, 0, 0},
        {"1.2.3.65536", false, 0, 0},   // each part is a 16-bit number
        {"-1.2.3.4", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        WriteBytes(m_dir.Sub("KavroTVPlus.version"), c.content);
        // Start values that match no row, so a call that reports success without writing its
        // outputs fails below.
        DWORD ms = 0xDEAD, ls = 0xBEEF;
        EXPECT_EQ(GetFileVersionNumbers(W("KavroTVPlus").c_str(), &ms, &ls), c.ok ? TRUE : FALSE) << c.content;
        if (c.ok) {
            EXPECT_EQ(ms, c.ms) << c.content;
            EXPECT_EQ(ls, c.ls) << c.content;
        }
    }
    WriteBytes(m_dir.Sub("KavroTVPlus.version"), "3.1.4.1");
    DWORD ms = 0, ls = 0;
    // The ".exe" ending is dropped before ".version" is added, so both spellings lead to the same
    // file.
    EXPECT_TRUE(GetFileVersionNumbers(W("KavroTVPlus.exe").c_str(), &ms, &ls));   // the Windows name of it
    EXPECT_EQ(ms, 0x00030001u);
    EXPECT_EQ(ls, 0x00040001u);
    EXPECT_FALSE(GetFileVersionNumbers(W("Updater").c_str(), &ms, &ls));
}

TEST(PathText, Utf8RoundTripAndBadBytes)
{
    // The emoji lies beyond U+FFFF and takes four bytes in UTF-8, the Chinese characters three
    // each.
    const std::wstring wide = L"/home/主播/TALVERN/星澜 😀/x";
    EXPECT_EQ(PathFromNarrow(PathToNarrow(wide)), wide);
    EXPECT_EQ(PathToNarrow(L"星"), "\xE6\x98\x9F");
    struct {
        // A valid start that is cut short gives one U+FFFD, so E6 98 yields one. In ED A0 80 the
        // A0 may not follow ED, so each byte yields its own. The literals are split before "b"
        // because the hex escape would otherwise swallow that letter.
        std::string bytes;
        std::wstring expected;
    } cases[] = {
        {"a\xFF" "b", L"a\xFFFD" L"b"},                   // a byte that never starts a character
        {"\xE6\x98", L"\xFFFD"},                          // cut short at the end
        {"\xE6\x98z", L"\xFFFDz"},                        // cut short before a plain character
        {"\xC0\xAF", L"\xFFFD\xFFFD"},                    // overlong "/" is not a separator
        {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},          // an encoded surrogate
        {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},   // past U+10FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathFromNarrow(c.bytes), c.expected);
    // A wide string holding a lone surrogate still converts to valid UTF-8.
    EXPECT_EQ(PathToNarrow(std::wstring(1, (wchar_t)0xD800)), "\xEF\xBF\xBD");
}

// The one whole-file writer: the file is the new content or the old one, never a
// part, and a failure says so and leaves nothing behind.
TEST(WriteFileAtomic, ReplacesWholeFollowsLinksAndLeavesNothingOnFailure)
{
    testsupport::CTempDir dir;
    // Lists whatever the folder holds, so a leftover temporary file would show up under any name.
    auto listing = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };

    ASSERT_TRUE(WriteFileAtomic(dir.WSub("userInfo.ini"), std::string("first\r\n")));
    // The mode passed with the second write must hold although the file already exists.
    ASSERT_TRUE(WriteFileAtomic(dir.WSub("userInfo.ini"), std::string("second, longer\r\n"), 0600));
    EXPECT_EQ("second, longer\r\n", ReadBytes(dir.Sub("userInfo.ini")));
    struct stat st;
    ASSERT_EQ(0, stat(dir.Sub("userInfo.ini").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    // An empty file is a file; a link at the path is written through, not replaced.
    ASSERT_TRUE(WriteFileAtomic(dir.WSub("empty.dat"), nullptr, 0));
    EXPECT_EQ("", ReadBytes(dir.Sub("empty.dat")));
    ASSERT_EQ(0, symlink(dir.Sub("userInfo.ini").c_str(), dir.Sub("link.ini").c_str()));
    ASSERT_TRUE(WriteFileAtomic(dir.WSub("link.ini"), std::string("through the link")));
    EXPECT_EQ("through the link", ReadBytes(dir.Sub("userInfo.ini")));
    // lstat looks at the link itself; stat would follow it and report a regular file either way.
    ASSERT_EQ(0, lstat(dir.Sub("link.ini").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A folder in the way and a missing folder: false, the error set, no temporary left.
    ASSERT_EQ(0, mkdir(dir.Sub("Update.dat").c_str(), 0755));
    // Cleared first, so that a nonzero value afterwards must come from the failing call.
    SetLastError(0);
    EXPECT_FALSE(WriteFileAtomic(dir.WSub("Update.dat"), std::string("data")));
    EXPECT_NE(0u, GetLastError());
    EXPECT_TRUE(std::filesystem::is_directory(dir.Sub("Update.dat")));
    EXPECT_FALSE(WriteFileAtomic(dir.WSub("no/such/folder/file"), std::string("data")));
    // The list also shows that the write below "no/such/folder" created none of those folders.
    EXPECT_EQ((std::vector<std::string>{"Update.dat", "empty.dat", "link.ini", "userInfo.ini"}), listing());
}
