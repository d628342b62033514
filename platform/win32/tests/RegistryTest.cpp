/*
 * Checks the registry calls against a store that is a plain text file in a temporary folder named
 * by KAVRO_APPDATA. Some tests write that file by hand and read it back through key handles; the
 * round trip goes the other way, creating a key and values through the calls and comparing the
 * bytes of the file. Together they fix the file's syntax, the matching of names without regard to
 * letter case, and the error a caller gets for a missing or unreadable entry.
 */
#include "win32/Registry.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using testsupport::CTempDir;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

namespace {

// The framework builds a new fixture for each test, so every test gets its own folder and starts
// with no store at all until it makes one.
class RegistryStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty path means the folder could not be made. The fatal check then skips the test
        // body, which would otherwise work on /TALVERN at the root of the file system.
        ASSERT_FALSE(m_dir.Path().empty());
        // The last argument must be 1: the variable still names the folder of the previous test,
        // which has been deleted by now.
        setenv("KAVRO_APPDATA", m_dir.Path().c_str(), 1);
        m_store = m_dir.Sub("TALVERN/registry.ini");
    }

    void WriteStore(const std::string& text)
    {
        // WriteBytes does not create folders, so this one has to exist before the file is opened.
        mkdir(m_dir.Sub("TALVERN").c_str(), 0755);
        WriteBytes(m_store, text);
    }

    CTempDir m_dir;
    std::string m_store;
};

// One value of each kind the tests need: a decimal number, a hexadecimal one (0x20 is 32), a digit
// stored as text, and a dword whose -3 does not count as a number. Lines end in a bare \n here,
// while the layer itself writes \r\n, so reading has to accept both.
const char kLogStore[] = "[HKEY_CURRENT_USER\\software\\mirtlevcamera]\n"
                         "logtype=dword:2\n"
                         "loglevel=dword:0x20\n"
                         "logheadlevel=sz:7\n"
                         "logkeepdays=dword:-3\n";

} // namespace

TEST_F(RegistryStore, MissingStoreMeansKeyNotFound)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"software\\mirtlevcamera", 0, KEY_QUERY_VALUE, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
}

TEST_F(RegistryStore, MissingKeyInExistingStore)
{
    WriteStore(kLogStore);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"software\\other", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // The same path under the other root must not match: the root is part of a key's identity.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software\\mirtlevcamera", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStore, ReadsNumbersFromKeyInAnyLetterCase)
{
    WriteStore(kLogStore);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\MirtlevCamera", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    // The size goes in as the buffer's capacity and comes back as the bytes of the value, so it
    // has to be set again before each query.
    DWORD type = REG_NONE, value = 0, size = sizeof(value);
    // The store spells this name in small letters, so value names ignore case just as key paths
    // do.
    ASSERT_EQ(RegQueryValueExW(key, L"LOGTYPE", nullptr, &type, (BYTE*)&value, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, (DWORD)REG_DWORD);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(size, 4u);
    size = sizeof(value);
    ASSERT_EQ(RegQueryValueExW(key, L"loglevel", nullptr, &type, (BYTE*)&value, &size), ERROR_SUCCESS);
    EXPECT_EQ(value, 32u);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_NE(RegCloseKey(key), ERROR_SUCCESS);   // already closed
}

TEST_F(RegistryStore, ValueOfOtherTypeComesWithItsRealType)
{
    WriteStore(kLogStore);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"software\\mirtlevcamera", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    // The caller wants a number; the value is text, so its type says REG_SZ.
    DWORD type = REG_NONE;
    DWORD size = 0;
    // With no data pointer the call only reports type and size, and succeeds although the size
    // passed in is 0.
    ASSERT_EQ(RegQueryValueExW(key, L"logheadlevel", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, (DWORD)REG_SZ);
    EXPECT_EQ(size, 2 * sizeof(wchar_t));
    // Into a number-sized buffer it does not fit (two wide characters with the
    // terminator): the size needed and the real type come back.
    DWORD number = 0;
    size = sizeof(number);
    // Cleared so that the REG_SZ checked below can only come from this call and not from the one
    // before.
    type = REG_NONE;
    EXPECT_EQ(RegQueryValueExW(key, L"logheadlevel", nullptr, &type, (BYTE*)&number, &size), ERROR_MORE_DATA);
    EXPECT_EQ(type, (DWORD)REG_SZ);
    EXPECT_EQ(size, 2 * sizeof(wchar_t));
    wchar_t text[8] = {};
    size = sizeof(text);
    ASSERT_EQ(RegQueryValueExW(key, L"logheadlevel", nullptr, &type, (BYTE*)text, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(text), L"7");
    RegCloseKey(key);
}

TEST_F(RegistryStore, MalformedOrMissingValuesAreNotPresent)
{
    WriteStore(kLogStore);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"software\\mirtlevcamera", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    DWORD type, value, size = sizeof(value);
    // The entry is in the store, but -3 is no valid dword, so the caller sees the same error as
    // for a name that was never written.
    EXPECT_EQ(RegQueryValueExW(key, L"logkeepdays", nullptr, &type, (BYTE*)&value, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExW(key, L"nosuchvalue", nullptr, &type, (BYTE*)&value, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryStore, BrowserEmulationKeysAreNeverPresent)
{
    // Even a store that names them does not make them readable.
    WriteStore("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Internet Explorer]\nsvcVersion=sz:11.0\n");
    HKEY key = nullptr;
    // The store holds exactly this section, so a plain lookup in the file would find it; the
    // refusal has to come before or instead of that lookup.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer", 0, KEY_ALL_ACCESS, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\Microsoft\\Internet Explorer", 0,
                            KEY_ALL_ACCESS, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_NE(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              L"SOFTWARE\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION",
                              &key),
              ERROR_SUCCESS);
    // The refused create must leave the file as it was, byte for byte, with no new section added.
    EXPECT_EQ(ReadBytes(m_store), "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Internet Explorer]\nsvcVersion=sz:11.0\n");
}

TEST_F(RegistryStore, CreatedKeyAndValuesRoundTripThroughTheStore)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"software\\mirtlevcamera", &key), ERROR_SUCCESS);
    DWORD days = 39;
    ASSERT_EQ(RegSetValueExW(key, L"logkeepdays", 0, REG_DWORD, (const BYTE*)&days, sizeof(days)), ERROR_SUCCESS);
    // An array and not a pointer, so that sizeof covers the whole text with its terminator: 8 wide
    // characters.
    const wchar_t text[] = L"星澜 text";
    ASSERT_EQ(RegSetValueExW(key, L"label", 0, REG_SZ, (const BYTE*)text, sizeof(text)), ERROR_SUCCESS);
    // A line break would forge further values in the store.
    EXPECT_EQ(RegSetValueExW(key, L"bad", 0, REG_SZ, (const BYTE*)L"a\nb=dword:1", 12 * sizeof(wchar_t)),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
    // The key keeps the spelling it was created with, the values stand in the order they were set,
    // and text is stored as UTF-8 without its terminator. The refused value has left no line
    // behind.
    EXPECT_EQ(ReadBytes(m_store), "[HKEY_CURRENT_USER\\software\\mirtlevcamera]\r\n"
                                  "logkeepdays=dword:39\r\n"
                                  "label=sz:\xE6\x98\x9F\xE6\xBE\x9C text\r\n");

    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\MIRTLEVCAMERA", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, value = 0, size = sizeof(value);
    ASSERT_EQ(RegQueryValueExW(key, L"logkeepdays", nullptr, &type, (BYTE*)&value, &size), ERROR_SUCCESS);
    EXPECT_EQ(value, 39u);
    wchar_t buffer[32];
    size = sizeof(buffer);
    ASSERT_EQ(RegQueryValueExW(key, L"label", nullptr, &type, (BYTE*)buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, (DWORD)REG_SZ);
    EXPECT_EQ(std::wstring(buffer), text);
    // The size read equals the size written, so the terminator that the file leaves out is added
    // and counted again.
    EXPECT_EQ(size, sizeof(text));
    RegCloseKey(key);

    // A parent of a stored key exists too, and a sub-key opens from an opened key.
    HKEY parent = nullptr, child = nullptr;
    // No section is named just "software"; the key exists only as the beginning of a longer stored
    // path.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"software", 0, KEY_READ, &parent), ERROR_SUCCESS);
    // The path is taken relative to the parent handle, which gives software\MirtlevCamera and
    // again matches in any letter case.
    EXPECT_EQ(RegOpenKeyExW(parent, L"MirtlevCamera", 0, KEY_READ, &child), ERROR_SUCCESS);
    RegCloseKey(child);
    RegCloseKey(parent);
}
