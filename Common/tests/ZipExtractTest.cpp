/*
 * Checks how CZipExtract unpacks packs and what it leaves on disk when it refuses one. The fixture
 * gives each test its own temporary tree, in which the data folder, the pack and the destination
 * all lie. A test builds a pack with CTestZipWriter, or takes ready bytes, extracts it from the
 * file or from memory, then compares the result code, the report and the folder contents. Refusals
 * are judged mostly by an old destination that must survive and by a parent folder without
 * leftovers.
 */
#include "ZipExtract.h"

#include "LogCapture.h"
#include "TestZipWriter.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The damaged-entry test queries the captured log through a static call of CLogCapture, so no code
// refers to this object by name.
CLogCapture g_log;

// The extractor takes wide paths, while fs::path holds narrow bytes on this platform; they are
// read as UTF-8.
std::wstring W(const fs::path& path)
{
    return Utf8ToWide(path.string());
}

// A missing file gives an empty string, just as an empty file does. Comparing with non-empty text
// therefore also proves that the file exists; for an empty one the tests need a separate check.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Binary mode and truncation make the file hold exactly these bytes, with no tail of a longer
// earlier pack. The parent folder must exist already, since ofstream creates none.
void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Gives lower-case hex, high half of each byte first: 0xA7 becomes "a7", and the 16 digest bytes
// become 32 characters. The digest test relies on the lower case when it makes its capital
// variant.
std::string Md5Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static const char Hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += Hex[digest[i] >> 4];
        text += Hex[digest[i] & 0x0F];
    }
    return text;
}

// The CRC-32 that zip headers carry, computed bit by bit without a table. AddRawDeflated takes the
// checksum from its caller, so the tests need their own.
uint32_t Crc32(const std::string& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        // The mask 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in only when a set bit is shifted out.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Bytes that compress a little, like pictures do.
std::string SomeBytes(size_t size, unsigned seed)
{
    // The generator's sequence is fixed by the C++ standard, so a given seed makes the same bytes
    // in every run.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    // About one byte in 16 is random. The others follow i / 7, which holds each value for seven
    // positions (0 to 6 give 0, 7 to 13 give 1) and wraps after 256 values, so there are repeats
    // to compress.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (char)(random() % 16 == 0 ? random() : i / 7);
    return bytes;
}

// A deflate stream of zeros written bit by bit (one fixed-code block: a literal zero,
// then copies of 258 bytes at distance 1), so a stream that unpacks to gigabytes is
// made in a moment and takes about 13 bits per 258 bytes.
std::string DeflatedZeros(uint64_t copies, uint64_t* unpackedSize)
{
    std::string out;
    uint64_t bits = 0;
    int count = 0;
    // Deflate fills each byte from its lowest bit upward. Fewer than 8 bits wait between calls,
    // and the longest value put here has 13, so at most 20 bits are held at once.
    auto put = [&](uint32_t value, int length) {
        bits |= (uint64_t)value << count;
        count += length;
        while (count >= 8) {
            out += (char)(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    };
    // Huffman codes go out most significant bit first.
    auto reversed = [](uint32_t code, int length) {
        // Turns a code round because put sends the lowest bit first: 0x30 (00110000) becomes 0x0C,
        // and 0xC5 (11000101) becomes 0xA3.
        uint32_t result = 0;
        for (int i = 0; i < length; ++i)
            result |= ((code >> i) & 1u) << (length - 1 - i);
        return result;
    };
    // Thirteen bits per copy, with 16 spare bytes for the block header, the literal and the end
    // code, so the string need not grow while it is filled.
    out.reserve(copies * 13 / 8 + 16);
    put(1, 1);                      // last block
    put(1, 2);                      // fixed codes
    // A copy at distance 1 repeats the byte before it, so one real zero has to come first.
    put(reversed(0x30, 8), 8);      // literal 0
    // The reversed code fills the low 8 bits. Putting 13 bits of it adds five zero bits above,
    // which are the distance code, so one call writes the whole copy.
    const uint32_t copy = reversed(0xC5, 8);   // length 258; distance code 0 (5 zero bits) follows
    for (uint64_t i = 0; i < copies; ++i)
        put(copy, 13);
    // The end-of-block symbol is seven zero bits in the fixed code, so it needs no reversing.
    put(0, 7);                      // end of block
    // Flushes a last partial byte, whose unused high bits are zero. With 4 copies the stream has 3
    // + 8 + 52 + 7 = 70 bits, which take 9 bytes and unpack to 1 + 4 * 258 = 1033 zeros.
    if (count > 0)
        out += (char)(bits & 0xFF);
    *unpackedSize = 1 + copies * 258;
    return out;
}

// Every path lies under m_root, so removing that one folder cleans up after a test. The
// destination does not exist at the start; a test that needs an old one calls MakeOldDestination.
class ZipExtractTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/zipextract-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_root = pattern;
        // Existing folders are replaced only inside the data folder.
        setenv("KAVRO_APPDATA", (m_root / "appdata").c_str(), 1);
        CLog::GetInstance()->ResetForTest();
        // The destination's parent lies below the folder named in KAVRO_APPDATA, so an existing
        // destination there may be replaced.
        m_parent = m_root / "appdata" / "TALVERN" / "packs";
        m_dest = m_parent / "11_pack";
        m_zip = m_root / "pack.zip";
        // Only the parent is made, which lets tests check that a refused pack creates no
        // destination.
        fs::create_directories(m_parent);
    }
    void TearDown() override
    {
        // The overload with an error code does not throw on a file system error, so a failed
        // cleanup cannot upset the test's result.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // Names in the folder that holds the destination: the destination alone once
    // an extraction is over, whatever happened.
    std::vector<std::string> ParentListing() const
    {
        // The iterator leaves out only "." and "..", so a hidden work folder left behind would
        // show up too. Its order is unspecified, hence the sort.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_parent))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Clears what an earlier extraction left and plants one marker file. If "old.txt" still has
    // its text after a refusal, the old folder was kept.
    void MakeOldDestination()
    {
        fs::remove_all(m_dest);
        fs::create_directories(m_dest);
        WriteBytes(m_dest / "old.txt", "old content");
    }

    // Passes the destination with a trailing slash, while the ExtractBuffer calls pass it without
    // one, so both spellings are covered.
    ZipResult ExtractZipFile(const stZipOptions& options = stZipOptions(), stZipReport* report = nullptr)
    {
        return CZipExtract::ExtractFile(W(m_zip), W(m_dest) + L"/", options, report);
    }

    // m_zip lies directly in m_root, outside m_parent, so the pack itself never appears in
    // ParentListing.
    fs::path m_root, m_parent, m_dest, m_zip;
};

// ------------------------------------------------------------ names

TEST(ZipEntryNames, SafeNamesStayInsideThePackFolder)
{
    // Both slashes count as separators when a name is judged, so each kind of climb appears in
    // either form. The escapes \x01 and \x7F end before the "n", which is no hex digit.
    struct stCase {
        const char* name;
        bool safe;
        const char* why;
    } cases[] = {
        {"animation.json", true, "a plain file"},
        {"begin/000.png", true, "a file in a folder"},
        {"begin/", true, "a folder entry"},
        {"./a.png", true, "a '.' component stays where it is"},
        {"a..b.png", true, "two dots inside a name climb nothing"},
        {".keep", true, "a name may begin with a dot inside a pack"},
        {"../x", false, "climbs out"},
        {"a/../../x", false, "climbs out after going in"},
        {"a/..", false, "a '..' component at the end"},
        {"..", false, "the parent itself"},
        {"..\\x", false, "climbs with a backslash"},
        {"a\\..\\..\\x", false, "climbs with backslashes"},
        {"/abs", false, "absolute"},
        {"\\abs", false, "absolute with a backslash"},
        {"C:\\x", false, "drive letter and backslash"},
        {"c:x", false, "drive-relative"},
        {"C:/x", false, "drive letter and slash"},
        {"bad\x01name", false, "control character"},
        {"tab\tname", false, "tab"},
        {"del\x7Fname", false, "DEL"},
        {"", false, "empty name"},
    };
    // EXPECT instead of ASSERT lets the remaining rows run after one fails.
    for (const stCase& c : cases)
        EXPECT_EQ(c.safe, CZipExtract::IsSafeEntryName(c.name)) << c.name << ": " << c.why;
}

// ------------------------------------------------------------ good packs

TEST_F(ZipExtractTest, ZipExtractionWritesEveryEntryByteExact)
{
    std::string big = SomeBytes(3 * 1024 * 1024 + 17, 1);   // larger than one read piece
    std::string stored = SomeBytes(70000, 2);
    {
        // The inner scope destroys the writer before the pack is read back.
        CTestZipWriter zip(m_zip.string());
        ASSERT_TRUE(zip.IsOpen());
        ASSERT_TRUE(zip.Add("animation.json", "{\"animationWidth\":200}"));
        ASSERT_TRUE(zip.AddFolder("begin/"));
        ASSERT_TRUE(zip.Add("begin/000.png", big, 6));
        ASSERT_TRUE(zip.Add("deep/er/file.bin", stored, 0));   // folders without entries of their own
        ASSERT_TRUE(zip.Add("empty.txt", ""));
        // The octal mode 0100755 marks a regular file with execute rights; "animation.json", added
        // without a mode, is the counterpart checked below.
        ASSERT_TRUE(zip.Add("run.sh", "#!/bin/sh\n", 6, 0100755));
        ASSERT_TRUE(zip.Add("win\\name.txt", "backslash"));    // "\" is part of the name here
        ASSERT_TRUE(zip.AddFolder("hollow/"));
        ASSERT_TRUE(zip.Close());
    }
    std::string pack = ReadBytes(m_zip);
    // From memory and from the file: the same result, the second replacing the first.
    for (int fromFile = 0; fromFile < 2; ++fromFile) {
        SCOPED_TRACE(fromFile ? "from the file" : "from memory");
        stZipReport report;
        ZipResult result = fromFile ? ExtractZipFile(stZipOptions(), &report)
                                    : CZipExtract::ExtractBuffer(pack.data(), pack.size(), W(m_dest), stZipOptions(),
                                                                 &report);
        ASSERT_EQ(ZIP_OK, result) << CZipExtract::ResultText(result);
        // Six files and the two folder entries. "deep" and "deep/er" are created on the way and
        // not counted, as they have no entries.
        EXPECT_EQ(8, report.nEntries);
        EXPECT_EQ(0, report.nFailed);
        // The JSON text has 22 bytes, the script 10 and "backslash" 9; the empty file and the
        // folders add nothing. The total is 3145745 + 70000 + 41 = 3215786.
        EXPECT_EQ(big.size() + stored.size() + 22 + 10 + 9, report.nBytes);
        EXPECT_EQ("{\"animationWidth\":200}", ReadBytes(m_dest / "animation.json"));
        EXPECT_EQ(big, ReadBytes(m_dest / "begin" / "000.png"));
        EXPECT_EQ(stored, ReadBytes(m_dest / "deep" / "er" / "file.bin"));
        // ReadBytes could not tell an empty file from a missing one, so type and size are checked
        // directly.
        EXPECT_TRUE(fs::is_regular_file(m_dest / "empty.txt"));
        EXPECT_EQ(0u, fs::file_size(m_dest / "empty.txt"));
        EXPECT_EQ("backslash", ReadBytes(m_dest / "win\\name.txt"));
        // A "win" folder would mean that the backslash had been taken for a separator when
        // writing.
        EXPECT_FALSE(fs::exists(m_dest / "win"));
        EXPECT_TRUE(fs::is_directory(m_dest / "hollow"));
        struct stat info;
        ASSERT_EQ(0, stat((m_dest / "run.sh").c_str(), &info));
        EXPECT_TRUE(info.st_mode & S_IXUSR) << "the executable bit of a Unix entry is kept";
        ASSERT_EQ(0, stat((m_dest / "animation.json").c_str(), &info));
        EXPECT_FALSE(info.st_mode & S_IXUSR);
        EXPECT_EQ(std::vector<std::string>{"11_pack"}, ParentListing());
    }
}

// The old folder holds a link to a folder elsewhere. Replacing the old folder must remove the link
// itself; a recursive delete that went through it would take "keep.txt" along.
TEST_F(ZipExtractTest, ZipExtractionReplacesTheOldFolderWithoutFollowingLinks)
{
    fs::path outside = m_root / "outside";
    fs::create_directories(outside);
    WriteBytes(outside / "keep.txt", "not ours");
    MakeOldDestination();
    fs::create_directories(m_dest / ".hidden");
    fs::create_symlink(outside, m_dest / "link");
    {
        CTestZipWriter zip(m_zip.string());
        ASSERT_TRUE(zip.Add("new.txt", "new"));
        ASSERT_TRUE(zip.Close());
    }
    ASSERT_EQ(ZIP_OK, ExtractZipFile());
    EXPECT_EQ("new", ReadBytes(m_dest / "new.txt"));
    EXPECT_FALSE(fs::exists(m_dest / "old.txt"));
    // symlink_status looks at the link itself, whereas fs::exists on the plain path would look at
    // its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_dest / "link")));
    EXPECT_EQ("not ours", ReadBytes(outside / "keep.txt")) << "a link in the old folder is not followed";
    EXPECT_EQ(std::vector<std::string>{"11_pack"}, ParentListing());
}

// The zip reader does not open an archive without entries: such a pack changes nothing.
TEST_F(ZipExtractTest, ZipExtractionOfAnArchiveWithoutEntriesChangesNothing)
{
    MakeOldDestination();
    {
        CTestZipWriter zip(m_zip.string());
        ASSERT_TRUE(zip.Close());
    }
    // An empty pack gets the same code as data that is no zip, and the old folder is not swapped
    // for an empty one.
    EXPECT_EQ(ZIP_NOT_ARCHIVE, ExtractZipFile());
    EXPECT_EQ("old content", ReadBytes(m_dest / "old.txt"));
    EXPECT_EQ(std::vector<std::string>{"11_pack"}, ParentListing());
}

// A new folder may lie anywhere; an existing one is deleted when replaced, so only
// inside the data folder.
TEST_F(ZipExtractTest, ZipExtractionMakesNewFoldersButReplacesOnlyInsideTheDataFolder)
{
    {
        CTestZipWriter zip(m_zip.string());
        ASSERT_TRUE(zip.Add("a.txt", "a"));
        ASSERT_TRUE(zip.Close());
    }
    // Outside the data folder, with "x" and "y" missing as well, so the extractor has to create
    // the whole chain.
    fs::path deep = m_root / "x" / "y" / "pack";
    ASSERT_EQ(ZIP_OK, CZipExtract::ExtractFile(W(m_zip), W(deep)));
    EXPECT_EQ("a", ReadBytes(deep / "a.txt"));

    WriteBytes(deep / "mine.txt", "mine");
    // The same call as before, but the folder now exists, and that alone turns success into a
    // refusal.
    EXPECT_EQ(ZIP_DESTINATION_FAILED, CZipExtract::ExtractFile(W(m_zip), W(deep)));
    EXPECT_EQ("mine", ReadBytes(deep / "mine.txt"));
    // ParentListing reads only m_parent, so this folder's parent is listed here, again to catch
    // leftovers.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(deep.parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"pack"}, names);
}

// ------------------------------------------------------------ digests

TEST_F(ZipExtractTest, ZipExtractionChecksTheDigestFirst)
{
    {
        CTestZipWriter zip(m_zip.string());
        ASSERT_TRUE(zip.Add("a.txt", "a"));
        ASSERT_TRUE(zip.Close());
    }
    std::string pack = ReadBytes(m_zip);
    std::string digest = Md5Hex(pack);
    std::string upper = digest;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // A well-formed digest of other bytes, so the refusal comes from the comparison and not from a
    // malformed text.
    std::string wrong = Md5Hex(pack + "x");

    stZipOptions options;
    options.strExpectedMd5 = Utf8ToWide(wrong);
    EXPECT_EQ(ZIP_DIGEST_MISMATCH, CZipExtract::ExtractBuffer(pack.data(), pack.size(), W(m_dest), options));
    EXPECT_EQ(ZIP_DIGEST_MISMATCH, ExtractZipFile(options));
    EXPECT_FALSE(fs::exists(m_dest)) << "nothing is extracted from a pack that is not the listed one";
    EXPECT_TRUE(ParentListing().empty());

    // Repeats the refusal with a destination in place, since the first part only showed that none
    // is created.
    MakeOldDestination();
    EXPECT_EQ(ZIP_DIGEST_MISMATCH, ExtractZipFile(options));
    EXPECT_EQ("old content", ReadBytes(m_dest / "old.txt")) << "the old folder stays";

    // The same digest written in capitals is the same digest.
    for (const std::string& code : {digest, upper}) {
        // The first round replaces the old folder and the second replaces the first round's
        // result.
        options.strExpectedMd5 = Utf8ToWide(code);
        EXPECT_EQ(ZIP_OK, ExtractZipFile(options)) << code;
        EXPECT_EQ("a", ReadBytes(m_dest / "a.txt"));
    }
}

// Empty data, plain text, and a local header signature followed by zeros, which starts like a zip
// but has no directory. IsArchive and both extraction routes must agree on each.
TEST_F(ZipExtractTest, ZipExtractionRefusesWhatIsNoArchive)
{
    const std::string cases[] = {"", "not a zip at all", std::string("PK\x03\x04", 4) + std::string(100, '\0')};
    for (const std::string& bytes : cases) {
        EXPECT_FALSE(CZipExtract::IsArchive(bytes.data(), bytes.size()));
        EXPECT_EQ(ZIP_NOT_ARCHIVE, CZipExtract::ExtractBuffer(bytes.data(), bytes.size(), W(m_dest)));
        WriteBytes(m_zip, bytes);
        EXPECT_EQ(ZIP_NOT_ARCHIVE, ExtractZipFile());
    }
    // An absent pack file gives the same code as one with wrong contents.
    EXPECT_EQ(ZIP_NOT_ARCHIVE, CZipExtract::ExtractFile(W(m_root / "missing.zip"), W(m_dest)));
    EXPECT_FALSE(fs::exists(m_dest));
    {
        CTestZipWriter zip(m_zip.string());
        ASSERT_TRUE(zip.Add("a.txt", "a"));
        ASSERT_TRUE(zip.Close());
    }
    std::string pack = ReadBytes(m_zip);
    // The counterpart on a real pack: without it, an IsArchive that answered false to everything
    // would pass.
    EXPECT_TRUE(CZipExtract::IsArchive(pack.data(), pack.size()));
}

// ------------------------------------------------------------ hostile packs

TEST_F(ZipExtractTest, ZipExtractionRefusesClimbingEntries)
{
    const char* names[] = {"../x", "/abs", "C:\\x", "..\\x", "a/../../x", "sub\\..\\..\\x", "bad\x01name"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Rebuilt for each name, so a round does not depend on what the one before it left.
        MakeOldDestination();
        {
            CTestZipWriter zip(m_zip.string());
            ASSERT_TRUE(zip.Add("good.txt", "good"));   // comes first, and is still not written
            ASSERT_TRUE(zip.Add(name, "evil"));
            ASSERT_TRUE(zip.Close());
        }
        EXPECT_EQ(ZIP_UNSAFE_ENTRY, ExtractZipFile());
        EXPECT_EQ("old content", ReadBytes(m_dest / "old.txt"));
        EXPECT_FALSE(fs::exists(m_dest / "good.txt"));
        EXPECT_EQ(std::vector<std::string>{"11_pack"}, ParentListing());
        // Places where a climb would land: "../x" and "a/../../x" resolved from m_dest both mean
        // m_parent / "x", and "/abs" means the file system root.
        EXPECT_FALSE(fs::exists(m_parent / "x"));
        EXPECT_FALSE(fs::exists(m_root / "x"));
        EXPECT_FALSE(fs::exists("/abs"));
    }
}

// The pack first makes a link to an outside folder and then names a file beneath it. Were the link
// created and followed, "planted.txt" would land outside the destination, hence the check that the
// folder stays empty.
TEST_F(ZipExtractTest, ZipExtractionRefusesSymbolicLinkEntries)
{
    fs::path outside = m_root / "outside";
    fs::create_directories(outside);
    {
        CTestZipWriter zip(m_zip.string());
        ASSERT_TRUE(zip.AddLink("escape", outside.string()));
        ASSERT_TRUE(zip.Add("escape/planted.txt", "planted"));
        ASSERT_TRUE(zip.Close());
    }
    EXPECT_EQ(ZIP_LINK_ENTRY, ExtractZipFile());
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_dest)));
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(ParentListing().empty());
}

// Runs through four stages: a small honest stream, a huge one with true sizes, the same one with a
// false size, and a cap set by the caller.
TEST_F(ZipExtractTest, ZipExtractionStopsTwoGigabyteBombs)
{
    // The generator itself, on a small stream: its bytes are the zeros it claims.
    uint64_t smallSize = 0;
    // Four copies make 1033 zeros, few enough to compare in full.
    std::string smallStream = DeflatedZeros(4, &smallSize);
    std::string zeros(smallSize, '\0');
    uint64_t bombSize = 0;
    // Unpacks to 1 + 8400000 * 258 = 2167200001 bytes.
    std::string bomb = DeflatedZeros(8400000, &bombSize);   // about 2.17 GB of zeros in 13.6 MB
    ASSERT_GT(bombSize, 2000000000ull);
    {
        CTestZipWriter zip(m_zip.string());
        // Carries the true checksum, so ZIP_OK also confirms that Crc32 and the stream agree.
        ASSERT_TRUE(zip.AddRawDeflated("zeros.bin", smallStream, smallSize, Crc32(zeros)));
        ASSERT_TRUE(zip.Close());
    }
    ASSERT_EQ(ZIP_OK, ExtractZipFile());
    ASSERT_EQ(zeros, ReadBytes(m_dest / "zeros.bin"));
    // Removed so that the empty ParentListing below can prove that the refused pack created
    // nothing.
    fs::remove_all(m_dest);

    // Sizes told as they are: refused before a byte is written.
    {
        CTestZipWriter zip(m_zip.string());
        ASSERT_TRUE(zip.Add("small.txt", "small"));
        // The checksum may be 0 because the refusal rests on the declared sizes, before any data
        // is unpacked.
        ASSERT_TRUE(zip.AddRawDeflated("bomb.bin", bomb, bombSize, 0));
        ASSERT_TRUE(zip.Close());
    }
    stZipReport report;
    EXPECT_EQ(ZIP_TOO_LARGE, ExtractZipFile(stZipOptions(), &report));
    EXPECT_EQ(0u, report.nBytes);
    EXPECT_TRUE(ParentListing().empty());

    // Sizes that lie (1 MB claimed): what is written stays within the claim, the
    // entry does not check out and is left out; all or nothing keeps the old folder.
    const uint64_t claimed = 1 << 20;
    {
        CTestZipWriter zip(m_zip.string());
        ASSERT_TRUE(zip.Add("small.txt", "small"));
        // Cut off at the claimed size, the output would be exactly that many zeros and match their
        // true checksum. Flipping one bit of it makes the entry fail in that case too.
        ASSERT_TRUE(zip.AddRawDeflated("bomb.bin", bomb, claimed, Crc32(std::string(claimed, '\0')) ^ 1));
        ASSERT_TRUE(zip.Close());
    }
    EXPECT_EQ(ZIP_ENTRIES_SKIPPED, ExtractZipFile(stZipOptions(), &report));
    // The 5 bytes are those of "small.txt", so the limit is 1048576 + 5 = 1048581.
    EXPECT_LE(report.nBytes, claimed + 5);
    EXPECT_EQ(1, report.nFailed);
    EXPECT_EQ(W(m_dest / "bomb.bin"), report.strFirstFailed);
    EXPECT_EQ("small", ReadBytes(m_dest / "small.txt"));
    EXPECT_FALSE(fs::exists(m_dest / "bomb.bin"));

    MakeOldDestination();
    stZipOptions allOrNothing;
    allOrNothing.bAllOrNothing = true;
    EXPECT_EQ(ZIP_ENTRY_FAILED, ExtractZipFile(allOrNothing));
    EXPECT_EQ("old content", ReadBytes(m_dest / "old.txt"));
    EXPECT_EQ(std::vector<std::string>{"11_pack"}, ParentListing());

    // A cap of the caller's own counts too.
    stZipOptions small;
    // One byte less than "small.txt" alone needs, so the pack is over the cap whatever the other
    // entry claims.
    small.nMaxBytes = 4;
    EXPECT_EQ(ZIP_TOO_LARGE, ExtractZipFile(small));
    EXPECT_EQ("old content", ReadBytes(m_dest / "old.txt"));
}

// Made by "zip -fz": a deflated "a.txt" (300 bytes) and a stored "dir/b.txt" ("small"),
// both with zip64 headers, whose directory sizes read 0xFFFFFFFF.
std::string Zip64Pack()
{
    // The length is given because the bytes include zeros, and building the string from the bare
    // literal would stop at the first one.
    return std::string(
        "\x50\x4B\x03\x04\x2D\x00\x00\x00\x08\x00\xCF\x65\x8E\x5D\x24\x5A\x28\x16\xFF\xFF\xFF\xFF\xFF\xFF"
        "\xFF\xFF\x05\x00\x14\x00\x61\x2E\x74\x78\x74\x01\x00\x10\x00\x2C\x01\x00\x00\x00\x00\x00\x00\x0C"
        "\x00\x00\x00\x00\x00\x00\x00\xAB\xCA\x2C\x30\x33\x51\xA8\x1A\x25\x89\x20\x01\x50\x4B\x03\x04\x2D"
        "\x00\x00\x00\x00\x00\xCF\x65\x8E\x5D\x13\xEA\x45\x75\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x09\x00\x14"
        "\x00\x64\x69\x72\x2F\x62\x2E\x74\x78\x74\x01\x00\x10\x00\x05\x00\x00\x00\x00\x00\x00\x00\x05\x00"
        "\x00\x00\x00\x00\x00\x00\x73\x6D\x61\x6C\x6C\x50\x4B\x01\x02\x1E\x03\x2D\x00\x00\x00\x08\x00\xCF"
        "\x65\x8E\x5D\x24\x5A\x28\x16\x0C\x00\x00\x00\xFF\xFF\xFF\xFF\x05\x00\x0C\x00\x00\x00\x00\x00\x01"
        "\x00\x00\x00\xA4\x81\x00\x00\x00\x00\x61\x2E\x74\x78\x74\x01\x00\x08\x00\x2C\x01\x00\x00\x00\x00"
        "\x00\x00\x50\x4B\x01\x02\x1E\x03\x2D\x00\x00\x00\x00\x00\xCF\x65\x8E\x5D\x13\xEA\x45\x75\x05\x00"
        "\x00\x00\xFF\xFF\xFF\xFF\x09\x00\x0C\x00\x00\x00\x00\x00\x01\x00\x00\x00\xA4\x81\x43\x00\x00\x00"
        "\x64\x69\x72\x2F\x62\x2E\x74\x78\x74\x01\x00\x08\x00\x05\x00\x00\x00\x00\x00\x00\x00\x50\x4B\x06"
        "\x06\x2C\x00\x00\x00\x00\x00\x00\x00\x1E\x03\x2D\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00"
        "\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x82\x00\x00\x00\x00\x00\x00\x00\x83\x00\x00"
        "\x00\x00\x00\x00\x00\x50\x4B\x06\x07\x00\x00\x00\x00\x05\x01\x00\x00\x00\x00\x00\x00\x01\x00\x00"
        "\x00\x50\x4B\x05\x06\x00\x00\x00\x00\x02\x00\x02\x00\x82\x00\x00\x00\xFF\xFF\xFF\xFF\x00\x00",
        359);
}

// Takes the pack as it is, then with a cap one byte too small, then with a false 64-bit size.
TEST_F(ZipExtractTest, ZipExtractionReadsZip64SizesAndKeepsTheCap)
{
    const std::string pack = Zip64Pack();
    std::string a;
    // Fifty times six characters give the 300 bytes of "a.txt"; with the 5 of "small" the report
    // must say 305.
    for (int i = 0; i < 50; ++i)
        a += "zip64 ";
    stZipReport report;
    ZipResult result = CZipExtract::ExtractBuffer(pack.data(), pack.size(), W(m_dest), stZipOptions(), &report);
    ASSERT_EQ(ZIP_OK, result) << CZipExtract::ResultText(result);
    EXPECT_EQ(2, report.nEntries);
    EXPECT_EQ(305u, report.nBytes);
    EXPECT_EQ(a, ReadBytes(m_dest / "a.txt"));
    EXPECT_EQ("small", ReadBytes(m_dest / "dir" / "b.txt"));

    // The 64-bit sizes count against the cap before anything is written.
    stZipOptions tight;
    tight.nMaxBytes = 304;
    fs::remove_all(m_dest);
    EXPECT_EQ(ZIP_TOO_LARGE, CZipExtract::ExtractBuffer(pack.data(), pack.size(), W(m_dest), tight, &report));
    // The same report held 305 after the first run, so 0 also shows that old numbers do not
    // linger.
    EXPECT_EQ(0u, report.nBytes);
    EXPECT_FALSE(fs::exists(m_dest));

    // A directory claiming 5 GB for "a.txt" in its zip64 field is refused as such.
    std::string claim = pack;
    // Header id 1, length 8, then 300 as a little-endian 64-bit number. The local headers use
    // length 16 and "dir/b.txt" has size 5, so the search finds only the directory entry of
    // "a.txt".
    const std::string field("\x01\x00\x08\x00\x2C\x01\x00\x00\x00\x00\x00\x00", 12);
    size_t at = claim.find(field);
    ASSERT_NE(std::string::npos, at);
    // Skips the 4 bytes of id and length and overwrites the size with 0x12A05F200, which is
    // 5000000000. The pack keeps its length, so all offsets in it stay valid.
    claim.replace(at + 4, 8, std::string("\x00\xF2\x05\x2A\x01\x00\x00\x00", 8));
    EXPECT_EQ(ZIP_TOO_LARGE, CZipExtract::ExtractBuffer(claim.data(), claim.size(), W(m_dest), stZipOptions(), &report));
    EXPECT_EQ(0u, report.nBytes);
}

// One changed byte spoils one entry of three. By default the others are still extracted and the
// bad one is reported and logged; with bAllOrNothing the whole pack is refused and the old folder
// stays.
TEST_F(ZipExtractTest, ZipExtractionSkipsADamagedEntryOrRefusesThePack)
{
    std::string body = SomeBytes(5000, 3);
    {
        CTestZipWriter zip(m_zip.string());
        ASSERT_TRUE(zip.Add("first.txt", "first"));
        ASSERT_TRUE(zip.Add("damaged.bin", body, 0));   // stored, so a flipped byte reaches the output
        ASSERT_TRUE(zip.Add("last.txt", "last"));
        ASSERT_TRUE(zip.Close());
    }
    std::string pack = ReadBytes(m_zip);
    // The body is stored unchanged, so its first 64 bytes locate it in the pack. Offset 100 is
    // well inside its 5000 bytes, so headers and directory stay intact, and XOR with a non-zero
    // value is certain to change the byte.
    size_t at = pack.find(body.substr(0, 64));
    ASSERT_NE(std::string::npos, at);
    pack[at + 100] ^= 0x55;

    stZipReport report;
    EXPECT_EQ(ZIP_ENTRIES_SKIPPED, CZipExtract::ExtractBuffer(pack.data(), pack.size(), W(m_dest), stZipOptions(),
                                                              &report));
    EXPECT_EQ(3, report.nEntries);
    EXPECT_EQ(1, report.nFailed);
    EXPECT_EQ(W(m_dest / "damaged.bin"), report.strFirstFailed);
    EXPECT_EQ("first", ReadBytes(m_dest / "first.txt"));
    EXPECT_EQ("last", ReadBytes(m_dest / "last.txt"));
    EXPECT_FALSE(fs::exists(m_dest / "damaged.bin"));
    EXPECT_TRUE(CLogCapture::Contains(L"damaged.bin"));

    MakeOldDestination();
    stZipOptions allOrNothing;
    allOrNothing.bAllOrNothing = true;
    EXPECT_EQ(ZIP_ENTRY_FAILED,
              CZipExtract::ExtractBuffer(pack.data(), pack.size(), W(m_dest), allOrNothing, &report));
    EXPECT_EQ("old content", ReadBytes(m_dest / "old.txt"));
    // "first.txt" comes before the damaged entry and is good in itself, yet it must not appear in
    // the old folder.
    EXPECT_FALSE(fs::exists(m_dest / "first.txt"));
    EXPECT_EQ(std::vector<std::string>{"11_pack"}, ParentListing());
}

}  // namespace
