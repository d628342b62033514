/*
 * Keeps registry keys and values in one ini file, where a section is a key path and each entry is
 * a typed value. A key handle is only an id that a locked map resolves to a full path; the three
 * root handles are recognised by value and need no opening. No value is cached: opening and
 * querying load the file anew, and creating a key or setting a value goes through WriteStore,
 * which loads, changes and saves under the ini write mutex. Other handles must come from
 * RegOpenKeyExW or RegCreateKeyExW and stay valid until RegCloseKey removes them.
 */
#include "Registry.h"
#include "FileSys.h"
#include "private/Internal.h"
#include "Shell.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/stat.h>

using kavro_win32::CIniDocument;
using kavro_win32::EqualNoCase;

namespace {

// Stands in for a null or empty value name, both when reading and when writing, so the two must
// keep using the same text.
const wchar_t kDefaultValueName[] = L"@";

// Handles of opened keys map to their full paths ("HKEY_CURRENT_USER\software\x").
std::mutex g_keyLock;
std::map<uintptr_t, std::wstring> g_keys;
// Guarded by g_keyLock like the map. Ids only go up (0x1000, 0x1004, ...), so a closed handle does
// not come back as another key.
uintptr_t g_nextKey = 0x1000;

bool RootName(HKEY root, std::wstring* name)
{
    if (root == HKEY_CLASSES_ROOT)
        *name = L"HKEY_CLASSES_ROOT";
    else if (root == HKEY_CURRENT_USER)
        *name = L"HKEY_CURRENT_USER";
    else if (root == HKEY_LOCAL_MACHINE)
        *name = L"HKEY_LOCAL_MACHINE";
    else
        return false;
    return true;
}

// Copies the path out under the lock, so callers do their file work without holding it. False
// means the handle is neither a root nor open.
bool KeyPath(HKEY key, std::wstring* path)
{
    if (RootName(key, path))
        return true;
    std::lock_guard<std::mutex> guard(g_keyLock);
    auto it = g_keys.find(reinterpret_cast<uintptr_t>(key));
    if (it == g_keys.end())
        return false;
    *path = it->second;
    return true;
}

// Parent path plus the sub-key, with empty components ("a\\b", "a\") dropped.
std::wstring JoinPath(const std::wstring& parent, LPCWSTR subKey)
{
    std::wstring path = parent;
    std::wstring part;
    std::wstring text = subKey ? subKey : L"";
    // Runs one step past the last character so that the final component is added too: parent P
    // with "a\\b\" gives P\a\b. A null or empty sub-key gives the parent itself.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == L'\\') {
            if (!part.empty())
                path += L"\\" + part;
            part.clear();
        } else {
            part += text[i];
        }
    }
    return path;
}

// The browser-emulation keys of the web control have no meaning here.
bool IsBrowserKey(const std::wstring& path)
{
    // The match is made on folded text and anywhere in the path, so keys below the browser's own
    // key count as well.
    std::wstring folded;
    for (wchar_t c : path)
        folded += kavro_win32::FoldCase(c);
    return folded.find(L"\\microsoft\\internet explorer") != std::wstring::npos;
}

std::string StoreFolder()
{
    return PathToNarrow(GetDataFolder());
}

std::string StorePath()
{
    std::string folder = StoreFolder();
    // An empty folder stays empty instead of becoming "/registry.ini" at the root of the file
    // system; callers test for that.
    return folder.empty() ? folder : folder + "/registry.ini";
}

// A key also exists when only a deeper one has a section: with a section P\a\b, both P\a and P\a\b
// are found. The backslash test keeps P\a from matching P\abc.
bool KeyExists(const CIniDocument& doc, const std::wstring& path)
{
    for (const std::wstring& section : doc.Sections()) {
        if (EqualNoCase(section, path))
            return true;
        if (section.size() > path.size() && section[path.size()] == L'\\' &&
            EqualNoCase(section.substr(0, path.size()), path))
            return true;
    }
    return false;
}

HKEY AddKey(const std::wstring& path)
{
    std::lock_guard<std::mutex> guard(g_keyLock);
    uintptr_t id = g_nextKey;
    g_nextKey += 4;
    g_keys[id] = path;
    return reinterpret_cast<HKEY>(id);
}

// "dword:<decimal or 0x hex>" or "sz:<text>"; false for anything else.
bool ParseValue(const std::wstring& stored, DWORD* type, DWORD* number, std::wstring* text)
{
    if (stored.compare(0, 3, L"sz:") == 0) {
        *type = REG_SZ;
        *text = stored.substr(3);
        return true;
    }
    if (stored.compare(0, 6, L"dword:") != 0 || stored.size() == 6)
        return false;
    std::string digits = PathToNarrow(stored.substr(6));
    char* end = nullptr;
    // strtoull reports overflow only through errno and does not clear it on success.
    errno = 0;
    // Only a 0x prefix selects base 16, so "010" is ten, not octal eight. A bare "0x" is read as
    // decimal, stops at the x and is refused.
    bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    unsigned long long value = strtoull(digits.c_str(), &end, hex ? 16 : 10);
    // The sign test is needed because strtoull accepts "-1" and wraps it to a huge value.
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull || digits[0] == '-' || digits[0] == '+')
        return false;
    *type = REG_DWORD;
    *number = (DWORD)value;
    return true;
}

// A null name only creates the key; with a name, value must not be null.
LONG WriteStore(const std::wstring& path, const std::wstring* name, const std::wstring* value)
{
    std::string folder = StoreFolder();
    if (folder.empty())
        return ERROR_ACCESS_DENIED;
    // Called for its side effect: TRUE creates the whole application data folder chain, which
    // StoreFolder does not do. The mkdir below adds just the last level, and its result is ignored
    // since the folder may already exist.
    wchar_t appData[MAX_PATH];
    SHGetSpecialFolderPathW(nullptr, appData, CSIDL_APPDATA, TRUE);
    mkdir(folder.c_str(), 0755);
    // Held from load to save, so that two writers cannot each save a copy lacking the other's
    // change.
    std::lock_guard<std::mutex> guard(kavro_win32::IniWriteMutex());
    CIniDocument doc;
    if (!doc.Load(folder + "/registry.ini"))
        return ERROR_ACCESS_DENIED;
    // A key that exists only through a deeper section gets no section of its own, and an unchanged
    // document is not saved.
    bool changed = name ? doc.Set(path, *name, *value) : (!KeyExists(doc, path) && doc.EnsureSection(path));
    if (changed && !doc.Save(folder + "/registry.ini"))
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

} // namespace

LONG RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD options, DWORD access, HKEY* result)
{
    std::wstring parent;
    if (!result || !KeyPath(root, &parent))
        return kavro_win32::kErrorInvalidHandle;
    std::wstring path = JoinPath(parent, subKey);
    if (IsBrowserKey(path))
        return ERROR_FILE_NOT_FOUND;
    CIniDocument doc;
    std::string store = StorePath();
    if (store.empty() || !doc.Load(store))
        return ERROR_ACCESS_DENIED;
    if (!doc.Exists() || !KeyExists(doc, path))
        return ERROR_FILE_NOT_FOUND;
    *result = AddKey(path);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY root, LPCWSTR subKey, HKEY* result)
{
    std::wstring parent;
    if (!result || !KeyPath(root, &parent))
        return kavro_win32::kErrorInvalidHandle;
    std::wstring path = JoinPath(parent, subKey);
    if (IsBrowserKey(path))
        return ERROR_ACCESS_DENIED;
    LONG rc = WriteStore(path, nullptr, nullptr);
    if (rc == ERROR_SUCCESS)
        *result = AddKey(path);
    return rc;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size)
{
    std::wstring path;
    if (!KeyPath(key, &path))
        return kavro_win32::kErrorInvalidHandle;
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    CIniDocument doc;
    std::wstring stored;
    std::string store = StorePath();
    if (store.empty() || !doc.Load(store) ||
        !doc.Find(path, name && name[0] ? name : kDefaultValueName, &stored))
        return ERROR_FILE_NOT_FOUND;
    DWORD valueType = REG_NONE;
    DWORD number = 0;
    std::wstring text;
    if (!ParseValue(stored, &valueType, &number, &text))
        return ERROR_FILE_NOT_FOUND;
    // Sizes are in bytes and include the terminator: "abc" needs 4 * sizeof(wchar_t).
    DWORD needed = valueType == REG_DWORD ? sizeof(DWORD) : (DWORD)((text.size() + 1) * sizeof(wchar_t));
    // Set before the size checks, so the caller learns the type even from a size query or
    // ERROR_MORE_DATA.
    if (type)
        *type = valueType;
    if (!data) {
        if (size)
            *size = needed;
        return ERROR_SUCCESS;
    }
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (valueType == REG_DWORD)
        memcpy(data, &number, sizeof(number));
    else
        memcpy(data, text.c_str(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    std::wstring path;
    if (!KeyPath(key, &path))
        return kavro_win32::kErrorInvalidHandle;
    if (IsBrowserKey(path))
        return ERROR_ACCESS_DENIED;
    std::wstring value;
    if (type == REG_DWORD) {
        if (!data || size < sizeof(DWORD))
            return ERROR_INVALID_PARAMETER;
        DWORD number;
        memcpy(&number, data, sizeof(number));
        value = L"dword:" + std::to_wstring(number);
    } else if (type == REG_SZ) {
        std::wstring text;
        const wchar_t* chars = reinterpret_cast<const wchar_t*>(data);
        // Stops at the first null or after size bytes, so the data need not be terminated. Null
        // data stores an empty string.
        for (DWORD i = 0; data && i < size / sizeof(wchar_t) && chars[i]; ++i)
            text += chars[i];
        // One value per line in the store: a line break would forge other values.
        if (text.find_first_of(L"\r\n") != std::wstring::npos)
            return ERROR_INVALID_PARAMETER;
        value = L"sz:" + text;
    } else {
        return ERROR_INVALID_PARAMETER;
    }
    std::wstring valueName = name && name[0] ? name : kDefaultValueName;
    return WriteStore(path, &valueName, &value);
}

LONG RegCloseKey(HKEY key)
{
    std::wstring name;
    // Roots are not in the map; closing one succeeds and changes nothing.
    if (RootName(key, &name))
        return ERROR_SUCCESS;
    std::lock_guard<std::mutex> guard(g_keyLock);
    return g_keys.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : kavro_win32::kErrorInvalidHandle;
}
