/*
 * Carries out Win32-style file calls with POSIX ones: wide paths become UTF-8, the system call
 * runs, and a failure's errno is turned into a last-error code. A search reads its whole folder at
 * the start into a table shared under one lock; FindNextFileW then hands out the stored entries
 * until FindClose drops them. Copies and whole-file writes go into a temporary file in the
 * target's own folder and reach their name by a rename, so that folder must be writable. Version
 * numbers come from a small text file named after the program.
 */
#include "FileSys.h"
#include "private/Internal.h"
#include "Kernel.h"
#include "LogSink.h"
#include "Shell.h"
#include "Utf8.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

using kavro_win32::ErrorFromErrno;

std::string PathToNarrow(const std::wstring& path)
{
    return kavro_utf8::ToUtf8(path);
}

std::wstring PathFromNarrow(const std::string& path)
{
    return kavro_utf8::FromUtf8(path);
}

namespace {

// Failure with the error code of errno; every FALSE result below goes through here.
BOOL FailWithErrno()
{
    // Call this right after the failed call, since another library call in between may change
    // errno.
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
}

// "*" and "?" over whole names, letters compared without regard to case.
bool WildcardMatch(const std::wstring& pattern, const std::wstring& name)
{
    size_t p = 0, n = 0;
    // The last "*" seen and the place in the name where its run ends; one pair is enough, because
    // a later "*" makes going back to an earlier one needless.
    size_t starP = std::wstring::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == L'?' || kavro_win32::FoldCase(pattern[p]) == kavro_win32::FoldCase(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::wstring::npos) {
            // Mismatch after a "*": let it take one more character and try again. "*ab" on "aab"
            // first pairs "a" with the first letter, fails on "b", then starts again at the second
            // letter and matches.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "a*" accepts "a".
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

// One search: the matches found when it began, and the index of the entry FindNextFileW gives
// next.
struct stFindState {
    std::vector<WIN32_FIND_DATAW> entries;
    size_t next = 0;
};

// Search handles live in their own table; a stale or foreign handle finds nothing.
std::mutex g_findLock;
// Keyed by the handle's value; read and changed only under g_findLock.
std::map<uintptr_t, std::unique_ptr<stFindState>> g_finds;
// Ids only grow, so a closed search's handle is not given to a later search.
uintptr_t g_nextFind = (uintptr_t)1 << 40;

// Describes one entry of the open folder. An entry that cannot be examined, perhaps deleted since
// it was read, is still listed, as a normal file of size 0.
void FillFindData(int dirFd, const char* name, WIN32_FIND_DATAW& data)
{
    struct stat st;
    data = WIN32_FIND_DATAW();
    // lstat: a link to a folder is listed as a link, so tree walks never follow it.
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        data.dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        data.nFileSize = S_ISDIR(st.st_mode) ? 0 : (ULONGLONG)st.st_size;
    } else {
        data.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    std::wstring wide = PathFromNarrow(name);
    // Longer names are cut to leave room for the terminator.
    size_t count = wide.size() < MAX_PATH - 1 ? wide.size() : MAX_PATH - 1;
    wide.copy(data.cFileName, count);
    data.cFileName[count] = L'\0';
}

// "a/b/" gives "a", "/x" gives "/" and "x" gives ".". "/" and "." give themselves, which is how
// GetDiskFreeSpaceExW knows it can climb no further.
std::string ParentOf(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

// Puts a finished temporary file in place; without replace, an existing target wins.
bool PlaceFile(const std::string& temp, const std::string& target, bool replace)
{
    if (replace)
        return rename(temp.c_str(), target.c_str()) == 0;
    // The check for an existing target and the move are one step, so no other process can create
    // the target in between.
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Any other error is final, EEXIST among them; errno stays set for the caller to translate.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE: link() refuses an existing name too.
    if (link(temp.c_str(), target.c_str()) != 0)
        return false;
    // After link() the file has both names; dropping the temporary one completes the move.
    unlink(temp.c_str());
    return true;
}

// Copies until read gives 0, the end of the file. A write may take only part of a chunk: if 4096
// of 65536 bytes go out, the inner loop continues with the other 61440. On failure errno is that
// of the failed call.
bool CopyContents(int from, int to)
{
    char chunk[65536];
    for (;;) {
        ssize_t n = read(from, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to, chunk + done, (size_t)(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return false;
            done += w;
        }
    }
}

} // namespace

HANDLE FindFirstFileW(LPCWSTR pathPattern, WIN32_FIND_DATAW* data)
{
    if (!pathPattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::wstring full = pathPattern;
    size_t slash = full.rfind(L'/');
    std::wstring pattern = slash == std::wstring::npos ? full : full.substr(slash + 1);
    std::string folder = slash == std::wstring::npos ? "." : (slash == 0 ? "/" : PathToNarrow(full.substr(0, slash)));
    if (pattern == L"*.*")
        pattern = L"*";   // Windows reads "*.*" as every name, with or without a dot

    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        // A missing folder is told apart from a folder without matches, which gives
        // ERROR_FILE_NOT_FOUND below.
        SetLastError(errno == ENOENT ? kavro_win32::kErrorPathNotFound : ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    auto state = std::make_unique<stFindState>();
    // Later changes to the folder do not show in this search. "." and ".." are matched like other
    // names, so a caller walking a tree with "*" must skip them.
    while (struct dirent* entry = readdir(dir)) {
        if (!WildcardMatch(pattern, PathFromNarrow(entry->d_name)))
            continue;
        WIN32_FIND_DATAW found;
        FillFindData(dirfd(dir), entry->d_name, found);
        state->entries.push_back(found);
    }
    closedir(dir);
    if (state->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *data = state->entries[0];
    // Entry 0 has just been given to the caller.
    state->next = 1;
    std::lock_guard<std::mutex> guard(g_findLock);
    uintptr_t id = g_nextFind;
    g_nextFind += 4;
    g_finds[id] = std::move(state);
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HANDLE>(id);
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data)
{
    // Held until the entry is copied out, so a FindClose on another thread cannot free the list
    // meanwhile.
    std::lock_guard<std::mutex> guard(g_findLock);
    auto it = g_finds.find(reinterpret_cast<uintptr_t>(find));
    if (it == g_finds.end() || !data) {
        SetLastError(kavro_win32::kErrorInvalidHandle);
        return FALSE;
    }
    stFindState& state = *it->second;
    if (state.next >= state.entries.size()) {
        SetLastError(18);   // ERROR_NO_MORE_FILES
        return FALSE;
    }
    *data = state.entries[state.next++];
    return TRUE;
}

BOOL FindClose(HANDLE find)
{
    std::lock_guard<std::mutex> guard(g_findLock);
    // Erasing the table entry frees the stored list; closing the same handle again fails here.
    if (g_finds.erase(reinterpret_cast<uintptr_t>(find)) == 0) {
        SetLastError(kavro_win32::kErrorInvalidHandle);
        return FALSE;
    }
    return TRUE;
}

BOOL PathFileExistsW(LPCWSTR path)
{
    struct stat st;
    // lstat, so a link whose target is gone still counts as existing. The last error is not set.
    return path && lstat(PathToNarrow(path).c_str(), &st) == 0 ? TRUE : FALSE;
}

DWORD GetFileAttributesW(LPCWSTR path)
{
    struct stat st;
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string narrow = PathToNarrow(path);
    // stat follows links, so a link to a folder reports a folder here, unlike in a search. lstat
    // is the fallback for a link whose target is missing, which reports a normal file.
    if (stat(narrow.c_str(), &st) != 0 && lstat(narrow.c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

BOOL CreateDirectoryW(LPCWSTR path, void* attributes)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (mkdir(PathToNarrow(path).c_str(), 0755) != 0) {
        // For mkdir, ENOENT means that a parent is missing; only the last component is created.
        // The attributes argument is ignored.
        SetLastError(errno == ENOENT ? kavro_win32::kErrorPathNotFound : ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path)
{
    if (!path || rmdir(PathToNarrow(path).c_str()) != 0)
        return path ? FailWithErrno() : FALSE;
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR path)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string narrow = PathToNarrow(path);
    struct stat st;
    // Refused before unlink so that a folder gives access denied. lstat lets a link to a folder
    // through, and unlink then removes the link alone.
    if (lstat(narrow.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return unlink(narrow.c_str()) == 0 ? TRUE : FailWithErrno();
}

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists)
{
    if (!from || !to) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string target = PathToNarrow(to);
    int source = open(PathToNarrow(from).c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return FailWithErrno();
    struct stat st;
    // A folder can be opened for reading too, so the type has to be checked here; only regular
    // files are copied.
    if (fstat(source, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(source);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Copy into a temporary file beside the target, so the target is never half-written.
    std::string temp = ParentOf(target) + "/.kavro-copy.XXXXXX";
    // Fills in the X's inside temp itself, so temp holds the real name from here on.
    int dest = mkostemp(temp.data(), O_CLOEXEC);
    if (dest < 0) {
        // close may change errno, and the error to report is mkostemp's.
        int saved = errno;
        close(source);
        errno = saved;
        return FailWithErrno();
    }
    // mkostemp creates the file for its owner only, so the source's permission bits are put on it;
    // the mask drops the file type bits.
    bool ok = CopyContents(source, dest) && fchmod(dest, st.st_mode & 07777) == 0;
    int saved = errno;
    close(source);
    // close stands first so that it runs even after a failed copy; its own failure counts, as a
    // late write error can appear there.
    ok = close(dest) == 0 && ok;
    if (ok && PlaceFile(temp, target, !failIfExists))
        return TRUE;
    // Taken before unlink, which could overwrite errno.
    saved = errno ? errno : saved;
    unlink(temp.c_str());
    SetLastError(saved == EEXIST ? kavro_win32::kErrorFileExists : ErrorFromErrno(saved));
    return FALSE;
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    if (!from || !to) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only the replace bit of the flags is used. The move is a rename, so it fails between file
    // systems instead of copying.
    if (PlaceFile(PathToNarrow(from), PathToNarrow(to), (flags & MOVEFILE_REPLACE_EXISTING) != 0))
        return TRUE;
    SetLastError(errno == EEXIST ? kavro_win32::kErrorFileExists : ErrorFromErrno(errno));
    return FALSE;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR folder, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree)
{
    std::string path = folder && folder[0] ? PathToNarrow(folder) : std::string(".");
    struct stat st;
    // A folder that does not exist yet will live on the file system of its nearest parent.
    while (stat(path.c_str(), &st) != 0) {
        // For a missing "/data/new/sub" this tries "/data/new", then "/data", then "/".
        std::string parent = ParentOf(path);
        if (parent == path)
            return FailWithErrno();
        path = parent;
    }
    struct statvfs vfs;
    if (statvfs(path.c_str(), &vfs) != 0)
        return FailWithErrno();
    // f_bavail leaves out the blocks reserved for privileged users, while f_bfree below includes
    // them. The cast comes first so that the product is computed in 64 bits.
    if (freeToCaller)
        freeToCaller->QuadPart = (ULONGLONG)vfs.f_bavail * vfs.f_frsize;
    if (total)
        total->QuadPart = (ULONGLONG)vfs.f_blocks * vfs.f_frsize;
    if (totalFree)
        totalFree->QuadPart = (ULONGLONG)vfs.f_bfree * vfs.f_frsize;
    return TRUE;
}

namespace {

// "a.b.c.d", each part a decimal number that fits a WORD; surrounding blanks allowed.
bool ParseVersion(const std::string& text, DWORD* parts)
{
    size_t p = 0;
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (p < text.size() && isSpace(text[p]))
        ++p;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (p >= text.size() || text[p] != '.')
                return false;
            ++p;
        }
        size_t digits = 0;
        DWORD value = 0;
        // Six digits at most keep value below 1000000, so it cannot overflow before the range
        // check. A seventh digit stays unread and fails the test for a dot or for the end.
        while (p < text.size() && text[p] >= '0' && text[p] <= '9' && digits < 6) {
            value = value * 10 + (DWORD)(text[p++] - '0');
            ++digits;
        }
        if (digits == 0 || value > 0xFFFF)
            return false;
        parts[i] = value;
    }
    while (p < text.size() && isSpace(text[p]))
        ++p;
    // Anything left over, as in "1.2.3.4.5", makes the text invalid.
    return p == text.size();
}

bool ReadSmallFile(const std::string& path, std::string* text)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[256];
    // One read is taken as the whole file. A full buffer cannot be told from a longer file, so 255
    // bytes is the most accepted.
    ssize_t n = read(fd, buffer, sizeof(buffer));
    close(fd);
    if (n < 0 || (size_t)n == sizeof(buffer))
        return false;   // a version file is a few bytes; a big one is not ours
    text->assign(buffer, (size_t)n);
    return true;
}

} // namespace

BOOL GetFileVersionNumbers(LPCWSTR path, DWORD* versionMS, DWORD* versionLS)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::wstring> candidates{std::wstring(path) + L".version"};
    std::wstring mapped = MapExecutableName(path);
    if (mapped != path)
        candidates.push_back(mapped + L".version");
    // A candidate that cannot be read gives way to the next; one that is read but malformed ends
    // the search with an error.
    for (const std::wstring& candidate : candidates) {
        std::string text;
        DWORD parts[4];
        if (!ReadSmallFile(PathToNarrow(candidate), &text))
            continue;
        if (!ParseVersion(text, parts)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (versionMS)
            *versionMS = (parts[0] << 16) | parts[1];
        if (versionLS)
            *versionLS = (parts[2] << 16) | parts[3];
        return TRUE;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
}

namespace kavro_win32 {

// Reports failure through errno alone; WriteFileAtomic adds the last error and the log line.
bool WriteFileAtomicNarrow(const std::string& path, const void* data, size_t size, unsigned mode)
{
    std::string target = path;
    char resolved[PATH_MAX];
    struct stat st;
    // A rename over a link would replace the link, so the file it points to becomes the target.
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(path.c_str(), resolved))
        target = resolved;
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    // "/etc/app.conf" is written as "/etc/.app.conf." plus six random characters; the same folder
    // means the same file system, which rename needs.
    std::string temp = folder + "/." + target.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const char* bytes = static_cast<const char*>(data);
    bool ok = fchmod(fd, (mode_t)mode) == 0;
    for (size_t done = 0; ok && done < size;) {
        ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure, so the loop cannot spin; errno may then be 0. With
        // size 0 the loop is skipped and an empty file is placed.
        ok = n > 0;
        done += ok ? (size_t)n : 0;
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete contents.
    ok = ok && fsync(fd) == 0;
    int saved = errno;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), target.c_str()) == 0) {
        // The rename itself reaches the disk with the folder.
        int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Failure here is not reported, since the new file is already in place.
        if (dirFd >= 0) {
            fsync(dirFd);
            close(dirFd);
        }
        return true;
    }
    saved = errno ? errno : saved;
    unlink(temp.c_str());
    errno = saved;
    return false;
}

} // namespace kavro_win32

bool WriteFileAtomic(const std::wstring& path, const void* data, size_t size, unsigned mode)
{
    // Cleared so that 0 after a failure means no call gave a cause; EIO is reported then.
    errno = 0;
    if (kavro_win32::WriteFileAtomicNarrow(PathToNarrow(path), data, size, mode))
        return true;
    int err = errno ? errno : EIO;
    SetLastError(ErrorFromErrno(err));
    LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"cannot write %ls: %s", path.c_str(), strerror(err));
    return false;
}

bool WriteFileAtomic(const std::wstring& path, const std::string& bytes, unsigned mode)
{
    return WriteFileAtomic(path, bytes.data(), bytes.size(), mode);
}
