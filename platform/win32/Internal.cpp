/*
 * Helpers behind the kernel objects: they turn errno values into Win32 error codes, compare
 * strings without regard to case, and supply the per-user folder and name tokens that lock files
 * and shared memory are named from. RuntimeFolderToken goes through UserRuntimeFolder, so asking
 * for a token may create the folder. The link and folder functions report failure as an empty
 * string, which callers must test before building a name on it.
 */
#include "private/Internal.h"
#include "Utf8.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <sys/stat.h>
#include <unistd.h>

namespace kavro_win32 {

DWORD ErrorFromErrno(int err)
{
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EINVAL:
    case ENAMETOOLONG: return ERROR_INVALID_PARAMETER;
    case EBADF: return kErrorInvalidHandle;
    default: return kErrorGenFailure;
    }
}

wchar_t FoldCase(wchar_t c)
{
    if (c >= L'A' && c <= L'Z')
        return c + (L'a' - L'A');
    // ASCII is settled before towlower, so the locale cannot change how it folds.
    if (c < 0x80)
        return c;
    return (wchar_t)towlower((wint_t)c);
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    }
    return true;
}

std::string ReadLinkPath(const std::string& link)
{
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return std::string();
        // readlink cuts a long target silently and adds no terminator, so a completely filled
        // buffer may be incomplete: 4096 bytes in a 4096-byte buffer means another try with 8192.
        if ((size_t)n < buffer.size()) {
            buffer.resize((size_t)n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    static const std::string kDeleted = " (deleted)";
    if (buffer.size() > kDeleted.size() &&
        buffer.compare(buffer.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        buffer.resize(buffer.size() - kDeleted.size());
    return buffer;
}

// A folder of our own: a real directory (not a link) owned by us and closed to others.
static bool IsPrivateFolder(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    // Ownership is checked first, as chmod needs it. Mode 0755 leaves 055 under the mask and is
    // tightened to 0700.
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0)
        return false;
    return true;
}

std::string UserRuntimeFolder()
{
    std::string folder;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (runtime && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == geteuid())
        folder = std::string(runtime) + "/kavro";
    else
        folder = "/tmp/kavro-" + std::to_string(geteuid());
    // An existing folder is normal after the first call; IsPrivateFolder then decides whether it
    // is usable.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string();
    return IsPrivateFolder(folder) ? folder : std::string();
}

std::string RuntimeFolderToken()
{
    std::string folder = UserRuntimeFolder();
    struct stat st;
    if (folder.empty() || stat(folder.c_str(), &st) != 0)
        return std::string();
    char token[48];
    // Device and inode identify the folder itself, however its path is spelled: device 0x1a and
    // inode 0x2f give "r1a.2f-".
    snprintf(token, sizeof(token), "r%llx.%llx-", (unsigned long long)st.st_dev, (unsigned long long)st.st_ino);
    return token;
}

std::string ObjectToken(const std::wstring& name)
{
    std::string utf8 = kavro_utf8::ToUtf8(name);
    uint64_t hash = 1469598103934665603ull;   // FNV-1a, 64 bit
    for (unsigned char c : utf8) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    std::string readable;
    for (unsigned char c : utf8) {
        // Only the readable part is capped and simplified. The hash covers the whole name, so
        // "a/b" and "a_b", both readable as "a_b", still get different tokens.
        if (readable.size() >= 40)
            break;
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
        readable += safe ? (char)c : '_';
    }
    char hex[17];
    snprintf(hex, sizeof(hex), "%016llx", (unsigned long long)hash);
    return readable + "-" + hex;
}

} // namespace kavro_win32
