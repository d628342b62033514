/*
 * Exercises the private-profile calls against real files, mostly by writing raw bytes, calling the
 * API and comparing the resulting bytes or values. The fixture gives each test a fresh folder and
 * two spellings of one settings path: the narrow one for raw access, the wide one for the API. The
 * cases fix what a write must leave alone, namely encoding, marks, old line ends and unreadable
 * lines, and how names, defaults, short buffers and deletions behave. The last two check for
 * leftover files and for updates lost between threads.
 */
#include "win32/Profile.h"
#include "win32/FileSys.h"
#include "TestSupport.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using testsupport::CTempDir;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

namespace {

// m_path and m_wpath name the same file. It does not exist after SetUp, so a test that needs prior
// content has to write it first.
class ProfileFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        // The environment outlives the fixture, so the final 1 is needed to replace the folder
        // left by the previous test.
        setenv("KAVRO_APPDATA", m_dir.Path().c_str(), 1);
        m_path = m_dir.Sub("settings.ini");
        m_wpath = m_dir.WSub("settings.ini");
    }

    // The default is text that no test stores, so a missing key can be told from a stored empty
    // value. Values longer than 511 characters would come back cut.
    std::wstring Read(const wchar_t* section, const wchar_t* key, const wchar_t* def = L"<default>")
    {
        wchar_t buffer[512];
        GetPrivateProfileStringW(section, key, def, buffer, 512, m_wpath.c_str());
        return buffer;
    }

    // The names of a null-separated list ending in "\0\0".
    static std::vector<std::wstring> SplitList(const wchar_t* buffer)
    {
        std::vector<std::wstring> names;
        // Each step skips a name and its terminator: in "One\0Two\0\0" p moves from 0 to 4 to 8,
        // where the second terminator ends the loop. A buffer starting with a terminator gives no
        // names.
        for (const wchar_t* p = buffer; *p; p += wcslen(p) + 1)
            names.push_back(p);
        return names;
    }

    CTempDir m_dir;
    std::string m_path;
    std::wstring m_wpath;
};

// Writes each character as two bytes, low byte first, and drops anything above 16 bits. Characters
// beyond the BMP therefore have to be supplied as ready-made surrogate bytes.
std::string Utf16(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) {
        out += (char)(c & 0xFF);
        out += (char)((c >> 8) & 0xFF);
    }
    return out;
}

} // namespace

TEST_F(ProfileFile, NewFileIsUtf8WithoutMarkAndReadsBack)
{
    ASSERT_TRUE(WritePrivateProfileStringW(L"General", L"UserName", L"主播小明", m_wpath.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"General", L"SavePassword", L"1", m_wpath.c_str()));
    // A file created by the call gets CRLF line ends, and the second key joins the section the
    // first write made.
    EXPECT_EQ(ReadBytes(m_path), "[General]\r\nUserName=\xE4\xB8\xBB\xE6\x92\xAD\xE5\xB0\x8F\xE6\x98\x8E\r\n"
                                 "SavePassword=1\r\n");
    EXPECT_EQ(Read(L"General", L"UserName"), L"主播小明");
    EXPECT_EQ(GetPrivateProfileIntW(L"General", L"SavePassword", 404, m_wpath.c_str()), 1u);
}

TEST_F(ProfileFile, FileHoldingOnlyUtf16MarkIsWrittenAsUtf16)
{
    // The two-byte mark is the whole file, so it alone has to decide the encoding of what is
    // written next.
    WriteBytes(m_path, "\xFF\xFE");
    ASSERT_TRUE(WritePrivateProfileStringW(L"General", L"remotemode", L"0", m_wpath.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"General", L"UserName", L"星澜", m_wpath.c_str()));
    EXPECT_EQ(ReadBytes(m_path), "\xFF\xFE" + Utf16(L"[General]\r\nremotemode=0\r\nUserName=星澜\r\n"));
    EXPECT_EQ(Read(L"general", L"USERNAME"), L"星澜");
    EXPECT_EQ(GetPrivateProfileIntW(L"General", L"remotemode", 404, m_wpath.c_str()), 0u);
}

TEST_F(ProfileFile, Utf16FileWrittenElsewhereIsReadAndKeepsItsEncoding)
{
    // Characters beyond the BMP travel as surrogate pairs in the file.
    const std::string smiley("\x3D\xD8\x00\xDE", 4);
    // The units are 0xD83D and 0xDE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The explicit
    // length 4 keeps the zero byte, which would otherwise end the string early.
    WriteBytes(m_path, "\xFF\xFE" + Utf16(L"[A]\r\nk=v1\r\n[B]\r\nemoji=") + smiley + Utf16(L"\r\n"));
    EXPECT_EQ(Read(L"A", L"k"), L"v1");
    EXPECT_EQ(Read(L"B", L"emoji"), std::wstring(1, (wchar_t)0x1F600));
    ASSERT_TRUE(WritePrivateProfileStringW(L"A", L"k", L"v2", m_wpath.c_str()));
    std::string bytes = ReadBytes(m_path);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    // Changing a key in one section must carry the surrogate pair in the other through the rewrite
    // unchanged.
    EXPECT_NE(bytes.find(smiley), std::string::npos);
    EXPECT_EQ(Read(L"A", L"k"), L"v2");
    EXPECT_EQ(Read(L"B", L"emoji"), std::wstring(1, (wchar_t)0x1F600));
}

TEST_F(ProfileFile, StrayOddByteEndingUtf16FileIsKeptAsItWas)
{
    // The last line ends in half a character; a line feed byte there must not
    // become a line end, nor any byte a different character.
    for (char stray : {'\x0A', 'A', '\xD8'}) {
        // The last line has no line end, so the stray byte follows directly on the "x" of its
        // value.
        const std::string body = "\xFF\xFE" + Utf16(L"[A]\r\nk=v\r\n[B]\r\nlast=x");
        WriteBytes(m_path, body + stray);
        ASSERT_TRUE(WritePrivateProfileStringW(L"B", L"added", L"1", m_wpath.c_str()));
        // The unfinished line is first closed with CRLF, then the key is added, and the stray byte
        // moves behind both to stay the last byte of the file.
        EXPECT_EQ(ReadBytes(m_path), body + Utf16(L"\r\nadded=1\r\n") + stray) << (int)stray;
        ASSERT_TRUE(WritePrivateProfileStringW(L"A", L"k", L"w", m_wpath.c_str()));
        ASSERT_TRUE(WritePrivateProfileStringW(L"C", L"c", L"2", m_wpath.c_str()));
        // Replacing a value and appending a new section both leave the stray byte at the very end,
        // after the new section's last line.
        EXPECT_EQ(ReadBytes(m_path), "\xFF\xFE" + Utf16(L"[A]\r\nk=w\r\n[B]\r\nlast=x\r\nadded=1\r\n[C]\r\nc=2\r\n") + stray);
        EXPECT_EQ(Read(L"B", L"last"), L"x");
        EXPECT_EQ(Read(L"C", L"c"), L"2");
    }
}

TEST_F(ProfileFile, Utf8MarkIsReadAndKept)
{
    WriteBytes(m_path, "\xEF\xBB\xBF[Hosts]\nweb=http://127.0.0.1:18080\n");
    EXPECT_EQ(Read(L"Hosts", L"web"), L"http://127.0.0.1:18080");
    ASSERT_TRUE(WritePrivateProfileStringW(L"Hosts", L"chat", L"127.0.0.1", m_wpath.c_str()));
    // The existing line keeps its bare LF while the added one ends in CRLF, so a file may hold
    // both kinds after a write.
    EXPECT_EQ(ReadBytes(m_path), "\xEF\xBB\xBF[Hosts]\nweb=http://127.0.0.1:18080\nchat=127.0.0.1\r\n");
}

TEST_F(ProfileFile, SectionsAndKeysMatchInAnyLetterCase)
{
    WriteBytes(m_path, "[MainWnd]\nShowProhibition=1\n[Другой]\nКлюч=значение\n");
    struct {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* expected;
    } cases[] = {
        {L"MainWnd", L"ShowProhibition", L"1"},   // as written
        {L"mainwnd", L"showprohibition", L"1"},   // all lower
        {L"MAINWND", L"SHOWPROHIBITION", L"1"},   // all upper
        {L" MainWnd ", L" ShowProhibition ", L"1"},   // blanks around names do not count
        {L"MainWnd", L"ShowProhibitio", L"<default>"},   // a prefix is another key
        {L"Main", L"ShowProhibition", L"<default>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Read(c.section, c.key), c.expected) << "section '" << c.section << "' key '" << c.key << "'";
    // A write in another letter case replaces the value instead of adding a second key.
    ASSERT_TRUE(WritePrivateProfileStringW(L"MAINWND", L"showprohibition", L"0", m_wpath.c_str()));
    // The names keep the spelling already in the file; just the value changes, and its line still
    // ends in LF. The non-Latin section must come through byte for byte.
    EXPECT_EQ(ReadBytes(m_path), "[MainWnd]\nShowProhibition=0\n[Другой]\nКлюч=значение\n");
}

TEST_F(ProfileFile, ValuesAreTrimmedAndUnquotedDefaultsUsedWhenMissing)
{
    WriteBytes(m_path, "[S]\n  padded  =   some value \t\nquoted=\"  kept inside  \"\nsingle='x'\nempty=\n");
    EXPECT_EQ(Read(L"S", L"padded"), L"some value");
    EXPECT_EQ(Read(L"S", L"quoted"), L"  kept inside  ");
    EXPECT_EQ(Read(L"S", L"single"), L"x");
    // A key that is present with nothing after "=" yields an empty string, not the default.
    EXPECT_EQ(Read(L"S", L"empty"), L"");
    // Trailing blanks are cut from the default as well as from stored values, and a null default
    // counts as an empty one.
    EXPECT_EQ(Read(L"S", L"missing", L"fallback  "), L"fallback");
    EXPECT_EQ(Read(L"S", L"missing", nullptr), L"");
    EXPECT_EQ(Read(L"NoSuchSection", L"padded"), L"<default>");
    EXPECT_EQ(GetProfileString(m_wpath, L"S", L"padded"), L"some value");
    EXPECT_EQ(GetProfileString(m_wpath, L"S", L"missing", L"d"), L"d");
}

TEST_F(ProfileFile, LongValueIsCutToBufferAndTerminated)
{
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"abcdefghij", m_wpath.c_str()));
    wchar_t buffer[5];
    // Filling the buffer first means a missing terminator would show up as "#" instead of passing
    // on a lucky zero.
    wmemset(buffer, L'#', 5);
    // Five places hold four characters and the terminator, and the returned length leaves the
    // terminator out. With size 0 there is no room even for that, and the result is 0.
    EXPECT_EQ(GetPrivateProfileStringW(L"S", L"k", L"", buffer, 5, m_wpath.c_str()), 4u);
    EXPECT_EQ(std::wstring(buffer), L"abcd");
    EXPECT_EQ(GetPrivateProfileStringW(L"S", L"k", L"", buffer, 0, m_wpath.c_str()), 0u);
}

TEST_F(ProfileFile, IntegerValues)
{
    WriteBytes(m_path, "[N]\nplain=42\nblanks=  7  \ntrailing=12abc\nword=abc\nnegative=-5\nempty=\n");
    struct {
        const wchar_t* key;
        UINT expected;
    } cases[] = {
        {L"plain", 42}, {L"blanks", 7}, {L"trailing", 12},   // the leading number counts
        {L"word", 0}, {L"empty", 0},                           // present but not a number
        {L"negative", (UINT)-5},                               // callers cast back to int
        {L"missing", 404},                                     // the default
    };
    // Passing 404 as the default in every row separates a key whose text is no number, which gives
    // 0, from a key that is absent.
    for (const auto& c : cases)
        EXPECT_EQ(GetPrivateProfileIntW(L"N", c.key, 404, m_wpath.c_str()), c.expected) << c.key;
}

TEST_F(ProfileFile, NullSectionListsSectionsAndNullKeyListsKeys)
{
    WriteBytes(m_path, "[One]\na=1\nb=2\n[Two]\n[one]\nc=3\n");
    wchar_t buffer[64];
    DWORD n = GetPrivateProfileStringW(nullptr, nullptr, L"", buffer, 64, m_wpath.c_str());
    // "[one]" repeats "[One]" in another letter case, so it is listed once. The key list below
    // comes from the first of the two, which is why "c" is not in it.
    EXPECT_EQ(SplitList(buffer), (std::vector<std::wstring>{L"One", L"Two"}));
    EXPECT_EQ(n, 8u);   // "One\0Two\0" without the last terminator
    GetPrivateProfileStringW(L"ONE", nullptr, L"", buffer, 64, m_wpath.c_str());
    EXPECT_EQ(SplitList(buffer), (std::vector<std::wstring>{L"a", L"b"}));
    GetPrivateProfileStringW(L"Two", nullptr, L"", buffer, 64, m_wpath.c_str());
    EXPECT_TRUE(SplitList(buffer).empty());

    // A list that does not fit is cut and still ends in two terminators.
    wchar_t small[6];
    // Two of the six places are kept for the terminators, leaving four for "One" and its own
    // terminator. The explicit length 6 in the next check makes the comparison cover the embedded
    // zeros.
    EXPECT_EQ(GetPrivateProfileStringW(nullptr, nullptr, L"", small, 6, m_wpath.c_str()), 4u);
    EXPECT_EQ(std::wstring(small, 6), std::wstring(L"One\0\0\0", 6));
}

TEST_F(ProfileFile, NullValueDeletesKeyNullKeyDeletesSection)
{
    WriteBytes(m_path, "[Keep]\nx=1\n[Drop]\ny=2\nz=3\n\n[Last]\nw=4\n");
    ASSERT_TRUE(WritePrivateProfileStringW(L"Keep", L"x", nullptr, m_wpath.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"drop", nullptr, nullptr, m_wpath.c_str()));
    // Removing its last key leaves the "[Keep]" header in place, whereas dropping a section also
    // takes its header and the blank line after it.
    EXPECT_EQ(ReadBytes(m_path), "[Keep]\n[Last]\nw=4\n");
    // Deleting what is not there changes nothing and is not a failure.
    EXPECT_TRUE(WritePrivateProfileStringW(L"Nothing", L"x", nullptr, m_wpath.c_str()));
    EXPECT_EQ(ReadBytes(m_path), "[Keep]\n[Last]\nw=4\n");
}

TEST_F(ProfileFile, NewKeyGoesIntoItsSectionBeforeTheBlankLines)
{
    WriteBytes(m_path, "[A]\na=1\n\n[B]\nb=1");
    // The three writes cover a section followed by a blank line, a last line without a line end,
    // which must be closed before "b2" is added, and a section that does not exist yet.
    ASSERT_TRUE(WritePrivateProfileStringW(L"A", L"a2", L"2", m_wpath.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"B", L"b2", L"2", m_wpath.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"C", L"c", L"3", m_wpath.c_str()));
    EXPECT_EQ(ReadBytes(m_path), "[A]\na=1\na2=2\r\n\n[B]\nb=1\r\nb2=2\r\n[C]\r\nc=3\r\n");
}

TEST_F(ProfileFile, GarbageLinesAndStrayMarkLoseNothing)
{
    // Invalid UTF-8, a line without "=", a comment, keys before any section, and a
    // second file appended with its own byte-order mark in the middle.
    const std::string original = "orphan=before any section\n"
                                 "[Room]\n"
                                 "\xFF\xFE\x80garbage\x01\x02\n"
                                 "no equals sign here\n"
                                 "; comment=not a key\n"
                                 "title=first\n"
                                 "\xEF\xBB\xBF[Second]\r\n"
                                 "key=second value\r\n"
                                 "tail=\xC3";   // cut in the middle of a character
    WriteBytes(m_path, original);
    EXPECT_EQ(Read(L"Room", L"title"), L"first");
    // The mark in front of "[Second]" must not hide the header, or this key would be counted under
    // "[Room]".
    EXPECT_EQ(Read(L"Second", L"key"), L"second value");
    EXPECT_EQ(Read(L"Room", L"; comment"), L"<default>");
    // Keys above the first header belong to no section, so the first section must not pick them
    // up.
    EXPECT_EQ(Read(L"Room", L"orphan"), L"<default>");

    ASSERT_TRUE(WritePrivateProfileStringW(L"Room", L"added", L"new", m_wpath.c_str()));
    std::string bytes = ReadBytes(m_path);
    // The new key lands after "title", before the second mark, and every other byte, valid text or
    // not, is the same as in the original.
    EXPECT_EQ(bytes, "orphan=before any section\n"
                     "[Room]\n"
                     "\xFF\xFE\x80garbage\x01\x02\n"
                     "no equals sign here\n"
                     "; comment=not a key\n"
                     "title=first\n"
                     "added=new\r\n"
                     "\xEF\xBB\xBF[Second]\r\n"
                     "key=second value\r\n"
                     "tail=\xC3");
    EXPECT_EQ(Read(L"Second", L"key"), L"second value");
    EXPECT_EQ(Read(L"Room", L"added"), L"new");
}

TEST_F(ProfileFile, FolderInPlaceOfFileGivesDefaultsAndRefusesWrites)
{
    ASSERT_TRUE(CreateDirectoryW(m_wpath.c_str(), nullptr));
    EXPECT_EQ(Read(L"S", L"k", L"dflt"), L"dflt");
    EXPECT_EQ(GetPrivateProfileIntW(L"S", L"k", 7, m_wpath.c_str()), 7u);
    EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"k", L"v", m_wpath.c_str()));
    // The failed write must leave the folder standing, not replace it with a file.
    EXPECT_EQ(GetFileAttributesW(m_wpath.c_str()), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(ProfileFile, FileInMissingFolderIsNotCreated)
{
    std::wstring path = m_dir.WSub("no/such/folder/x.ini");
    EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"k", L"v", path.c_str()));
    // Checking the topmost missing folder shows that the failed write did not create part of the
    // path either.
    EXPECT_FALSE(PathFileExistsW(m_dir.WSub("no").c_str()));
    wchar_t buffer[16];
    GetPrivateProfileStringW(L"S", L"k", L"dflt", buffer, 16, path.c_str());
    EXPECT_EQ(std::wstring(buffer), L"dflt");
}

TEST_F(ProfileFile, WritesLeaveNoTemporaryFilesBehind)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(WritePrivateProfileStringW(L"S", (L"k" + std::to_wstring(i)).c_str(), L"v", m_wpath.c_str()));
    std::vector<std::string> names;
    DIR* dir = opendir(m_dir.Path().c_str());
    ASSERT_NE(dir, nullptr);
    while (struct dirent* e = readdir(dir)) {
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.push_back(e->d_name);
    }
    closedir(dir);
    // The same folder serves as KAVRO_APPDATA, so a helper file left directly in it would be
    // listed too.
    EXPECT_EQ(names, std::vector<std::string>{"settings.ini"});
}

TEST_F(ProfileFile, ConcurrentWritersLoseNoUpdate)
{
    const int kThreads = 8;
    const int kKeys = 20;
    std::vector<std::thread> threads;
    // The threads use separate keys but share one file and section, so a writer working from stale
    // content would erase a key another thread had just added. t is captured by value because the
    // loop goes on changing it.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int k = 0; k < kKeys; ++k) {
                std::wstring key = L"t" + std::to_wstring(t) + L"k" + std::to_wstring(k);
                WritePrivateProfileStringW(L"Shared", key.c_str(), std::to_wstring(t * 100 + k).c_str(),
                                           m_wpath.c_str());
            }
        });
    }
    // Reading starts after every writer has finished, so a missing key means a lost update and not
    // a late one.
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeys; ++k) {
            std::wstring key = L"t" + std::to_wstring(t) + L"k" + std::to_wstring(k);
            // Values run from 0 to 7 * 100 + 19 = 719 and are distinct, as k stays below 100. The
            // default -1 becomes the largest UINT, so a missing key cannot match.
            EXPECT_EQ(GetPrivateProfileIntW(L"Shared", key.c_str(), -1, m_wpath.c_str()), (UINT)(t * 100 + k)) << key;
        }
    }
}
