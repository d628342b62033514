/*
 * Gathers the path, folder, digest, process and version helpers, built on Win32-style calls mixed
 * with plain POSIX ones. Paths travel as wide strings and are narrowed where a POSIX call needs
 * them. The containment checks first turn both sides into absolute paths through ResolvePath and
 * then compare text in IsInsideResolved; DeleteFolderTree must pass that check before DeleteTree
 * touches anything. Failures come back as an empty string, false, 0 or -1, depending on the
 * helper.
 */
#include "FileHelpers.h"

#include "win32/FileSys.h"
#include "win32/Kernel.h"
#include "win32/Process.h"
#include "win32/Shell.h"

#include <openssl/evp.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cwctype>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Linux paths are far longer than the Windows buffers of 260 and 512 characters;
// a cut path would name the wrong folder.
const DWORD ExePathChars = PATH_MAX;

// Gives an empty string on failure and also when the length reaches the limit, as the path may
// then be cut. The name and folder getters below pass that empty result on.
std::wstring ExePath()
{
    std::vector<wchar_t> buffer(ExePathChars + 1, 0);
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), ExePathChars);
    if (length == 0 || length >= ExePathChars)
        return std::wstring();
    return std::wstring(buffer.data(), length);
}

bool IsDirectory(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates one folder of a chain unless it is there already.
bool EnsureFolder(const std::wstring& path)
{
    // The second look covers another process making the folder between the first look and the
    // create call, which then fails although the folder is there.
    return IsDirectory(path) || CreateDirectoryW(path.c_str(), nullptr) || IsDirectory(path);
}

bool IsLink(const std::wstring& path)
{
    // lstat describes the entry itself, where stat would describe the link's target. A path that
    // cannot be read counts as no link.
    struct stat info;
    return lstat(PathToNarrow(path).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string CurrentDir()
{
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof(buffer)) ? buffer : "/";
}

// "/a/b" gives "/a", while "/a" and "/" both give "/", so ".." at the root stays at the root.
std::string ParentOf(const std::string& resolved)
{
    size_t slash = resolved.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : resolved.substr(0, slash);
}

// The root already ends in a slash, so it is handled apart to avoid "//name".
std::string Join(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The absolute path the system would reach: the existing part resolved as the system
// resolves it (symbolic links followed, ".." taken physically), the missing rest
// joined by its words. The last component is followed only when asked, so a link
// itself can be judged.
std::string ResolvePath(const std::string& path, bool followLast)
{
    std::string full = !path.empty() && path[0] == '/' ? path : CurrentDir() + "/" + path;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= full.size()) {
        size_t slash = full.find('/', start);
        size_t end = slash == std::string::npos ? full.size() : slash;
        // Empty pieces are dropped, so "/a//b/" splits into "a" and "b" and a trailing slash
        // leaves no last part of its own.
        if (end > start)
            parts.push_back(full.substr(start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    std::string current = "/";
    bool missing = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        bool last = i + 1 == parts.size();
        if (part == ".")
            continue;
        // Links before this point have been replaced by their targets: if /a/l links to /b/c,
        // "/a/l/.." comes out as /b, not /a.
        if (part == "..") {
            current = ParentOf(current);
            continue;
        }
        std::string next = Join(current, part);
        // Past the first part that realpath cannot resolve, words are only joined. A last part
        // that is not to be followed is joined the same way, while the folders before it are still
        // resolved.
        if (missing || (last && !followLast)) {
            current = next;
            continue;
        }
        char resolved[PATH_MAX];
        if (realpath(next.c_str(), resolved)) {
            current = resolved;
        } else {
            missing = true;
            current = next;
        }
    }
    return current;
}

// Both arguments must come from ResolvePath, as this compares text only. The folder itself is not
// inside itself, and the slash test keeps "/data/app2" out of "/data/app".
bool IsInsideResolved(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return path.size() > 1;
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

std::wstring WithoutTrailingSlashes(std::wstring path)
{
    // Stops at one character, so "///" becomes "/" and not an empty path.
    while (path.size() > 1 && path.back() == L'/')
        path.pop_back();
    return path;
}

// The tree below a folder already found to be inside an allowed root.
void DeleteTree(const std::wstring& folder)
{
    std::wstring base = folder + L"/";
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((base + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE || find == nullptr)
        return;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        std::wstring path = base + name;
        // A link is removed as itself, never followed into.
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || IsLink(path))
            DeleteFileW(path.c_str());
        else if (name[0] != L'.')
            DeleteTree(path);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    // Only an empty folder can be removed. Subfolders whose names start with a dot are not entered
    // above, so a folder holding one stays, and so do the folders above it.
    RemoveDirectoryW(folder.c_str());
}

}  // namespace

std::wstring GetExeFileName()
{
    std::wstring path = ExePath();
    size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring GetExeName()
{
    return GetExeFileName();
}

std::wstring GetExeFolder()
{
    std::wstring path = ExePath();
    size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// The same folder as GetExeFolder without the closing slash: "/opt/app/run" gives "/opt/app" here
// and "/opt/app/" there. Code that appends a name must know which one it holds.
std::wstring GetExeDir()
{
    std::wstring path = ExePath();
    size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring GetAppDataPath()
{
    return GetAppDataFolder();
}

std::wstring GetAppDataDir()
{
    return GetAppDataPath();
}

// Only "/" separates: a "\" is an ordinary character of a name here. The walk starts
// at the third character, as a drive prefix is skipped elsewhere; here it just keeps
// "/" and a one-letter top folder from being made on their own.
int CreateFolderChain(const wchar_t* path)
{
    if (!path)
        return 0;
    std::wstring text(path);
    if (text.size() <= 1)
        return 0;
    // For "/ab/c" the loop makes "/ab" at index 3 and the return line makes the whole path. The
    // first folder that cannot be made ends the walk; those made before it remain.
    for (size_t i = 2; i < text.size(); ++i) {
        if (text[i] == L'/' && !EnsureFolder(text.substr(0, i)))
            return 0;
    }
    return EnsureFolder(WithoutTrailingSlashes(text)) ? 1 : 0;
}

// Only components followed by "/" are folders to make; the result is that of the
// last one handled, false when there is none.
bool CreateDirectoryChain(std::wstring path)
{
    // "/ab/c/file.txt" makes "/ab" and "/ab/c" but leaves "file.txt" alone, so a file's full path
    // can be passed to prepare its folder. CreateFolderChain would make the last part a folder
    // too.
    bool result = false;
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != L'/')
            continue;
        std::wstring part = path.substr(0, i);
        result = PathFileExistsW(part.c_str()) || CreateDirectoryW(part.c_str(), nullptr);
        if (!result)
            break;
    }
    return result;
}

// Appends to the list without clearing it. With subfolders included it goes one level down, not
// through the whole tree, and matching folders are listed along with files.
void FindFiles(std::list<std::wstring>& result, std::wstring folder, const std::wstring& pattern,
               bool includeSubfolders)
{
    if (folder.empty() || folder.back() != L'/')
        folder += L'/';
    std::list<std::wstring> folders = {folder};
    WIN32_FIND_DATAW data;
    // Subfolders are gathered with "*" in a pass of their own, as a pattern such as "*.txt" would
    // not match their names.
    if (includeSubfolders) {
        HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE && find != nullptr) {
            do {
                std::wstring name = data.cFileName;
                if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..")
                    folders.push_back(folder + name + L"/");
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
    }
    for (const std::wstring& searched : folders) {
        HANDLE find = FindFirstFileW((searched + pattern).c_str(), &data);
        if (find == INVALID_HANDLE_VALUE || find == nullptr)
            continue;
        do {
            std::wstring name = data.cFileName;
            if (name != L"." && name != L"..")
                result.push_back(searched + name);
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
}

// Recursive deletes stay inside the program's data folder and the program folder
// (never one of them as a whole), and never follow a symbolic link: a link given as
// the folder is removed itself.
void DeleteFolderTree(const std::wstring& folder)
{
    std::wstring target = WithoutTrailingSlashes(folder);
    if (target.empty() || target == L"/")
        return;
    // The last part is not followed, so a link is judged by where it lies and not by its target.
    // The roots below are followed fully, which makes both sides comparable as text.
    std::string resolved = ResolvePath(PathToNarrow(target), false);
    std::wstring dataRoot = GetDataFolder();
    std::vector<std::string> roots;
    if (!dataRoot.empty())
        roots.push_back(ResolvePath(PathToNarrow(dataRoot), true));
    std::wstring exeDir = GetExeDir();
    // An unknown program folder adds no root; with no roots at all nothing is allowed and nothing
    // is deleted.
    if (!exeDir.empty())
        roots.push_back(ResolvePath(PathToNarrow(exeDir), true));
    bool allowed = false;
    for (const std::string& root : roots)
        allowed = allowed || IsInsideResolved(resolved, root);
    if (!allowed)
        return;

    // From here on the resolved path is used, not the caller's text, so the delete works on the
    // same path that was checked.
    std::wstring real = PathFromNarrow(resolved);
    if (IsLink(real)) {
        DeleteFileW(real.c_str());
        return;
    }
    if (IsDirectory(real))
        DeleteTree(real);
}

// Device and inode numbers together identify a file, so hard links and symbolic links to it count
// as the same. If either path cannot be read the answer is false.
bool IsSameFile(const std::wstring& a, const std::wstring& b)
{
    struct stat first, second;
    if (stat(PathToNarrow(a).c_str(), &first) != 0 || stat(PathToNarrow(b).c_str(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// False only when the path is found and is not a folder, in other words when something else
// already occupies the name.
bool IsDirectoryOrMissing(const std::wstring& path)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE || find == nullptr)
        return true;
    FindClose(find);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Streams the file in large reads instead of one read of its whole size: the digest
// is the same and a large file is not held in memory.
std::wstring FileMd5Hex(const std::wstring& path)
{
    int fd = open(PathToNarrow(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::wstring();
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) == 1;
    const size_t ChunkBytes = 1 << 20;
    // The nothrow form turns a lack of memory into a null buffer, so control still reaches the
    // close below instead of leaving by an exception with the descriptor open.
    std::unique_ptr<unsigned char[]> buffer(ok ? new (std::nothrow) unsigned char[ChunkBytes] : nullptr);
    ok = ok && buffer;
    while (ok) {
        ssize_t got = read(fd, buffer.get(), ChunkBytes);
        // A signal interrupted the read before any data came; the same read is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // Zero is the end of the file and a success. A negative count is a read error, and the
            // digest of only part of the file must not be returned.
            ok = got == 0;
            break;
        }
        ok = EVP_DigestUpdate(context.get(), buffer.get(), (size_t)got) == 1;
    }
    close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (!ok || EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1 || digestLength != 16)
        return std::wstring();
    static const wchar_t Hex[] = L"0123456789abcdef";
    std::wstring text;
    for (unsigned int i = 0; i < digestLength; ++i) {
        // High half first: byte 0x3F becomes "3" and then "f".
        text += Hex[digest[i] >> 4];
        text += Hex[digest[i] & 0x0F];
    }
    return text;
}

// Writes the same lower-case form as FileMd5Hex, so the digest of a block in memory can be
// compared with that of a file.
std::wstring Md5Hex(const void* data, size_t size)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr) != 1)
        return std::wstring();
    static const wchar_t Hex[] = L"0123456789abcdef";
    std::wstring text;
    for (unsigned int i = 0; i < length; ++i) {
        text += Hex[digest[i] >> 4];
        text += Hex[digest[i] & 0x0F];
    }
    return text;
}

// Letter case is ignored, so an upper-case digest matches the lower-case text made here. Two empty
// texts count as equal.
bool SameDigest(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (towlower(a[i]) != towlower(b[i]))
            return false;
    return true;
}

// With several processes of that name the first one listed is returned; -1 means none.
int FindProcessId(const std::wstring& exeName)
{
    std::vector<int> ids = FindProcessesByExeName(exeName);
    return ids.empty() ? -1 : ids.front();
}

bool IsProgramRunning(const std::wstring& path)
{
    char resolved[PATH_MAX];
    if (!realpath(PathToNarrow(path).c_str(), resolved))
        return false;
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name. The name only narrows
    // the search: the full path of each process is compared below, so a program of the same name
    // in another folder does not count.
    std::wstring name = path.substr(path.find_last_of(L'/') + 1);
    for (int pid : FindProcessesByExeName(name))
        if (PathToNarrow(GetProcessExePath(pid)) == resolved)
            return true;
    return false;
}

int StartProgramWithArgument(const std::wstring& path, const char* argumentVariable, const std::string& argument)
{
    stSpawnOptions options;
    size_t slash = path.find_last_of(L'/');
    options.workDir = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
    // The argument travels in the child's environment and the argument list stays empty, so the
    // started program must read this same variable.
    options.env.emplace_back(argumentVariable, argument);
    options.reapInBackground = true;
    options.endsWithCaller = true;   // a companion of the program that holds the login
    return SpawnProcess(path, {}, options);
}

bool IsWow64()
{
    return false;   // a 64-bit program on a 64-bit system
}

// Accepts a text only as a single path component: "a/b", ".hidden" and even "a..b" are refused, as
// are control characters.
bool IsSafeName(const std::wstring& name)
{
    if (name.empty() || name[0] == L'.' || name.find(L"..") != std::wstring::npos)
        return false;
    // wchar_t is signed on Linux; the cast keeps a negative value from passing for a control
    // character.
    for (wchar_t c : name)
        if (c == L'/' || c == L'\\' || (unsigned)c < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool IsPathInside(const std::wstring& path, const std::wstring& folder)
{
    if (path.empty() || folder.empty())
        return false;
    // The folder is followed to its real place, but the path's last part is not, so a link lying
    // in the folder counts as inside wherever it points.
    std::string resolvedFolder = ResolvePath(PathToNarrow(folder), true);
    std::string resolvedPath = ResolvePath(PathToNarrow(path), false);
    return IsInsideResolved(resolvedPath, resolvedFolder);
}

CFileVersionInfo::CFileVersionInfo() = default;

CFileVersionInfo::~CFileVersionInfo() = default;

bool CFileVersionInfo::Create(const wchar_t* filePath)
{
    // Cleared first, so a failed call on a reused object does not leave the previous file's
    // version behind.
    m_dwVersionMS = 0;
    m_dwVersionLS = 0;
    m_bValid = false;
    if (!filePath)
        return false;
    DWORD most = 0, least = 0;
    if (!GetFileVersionNumbers(filePath, &most, &least))
        return false;
    m_dwVersionMS = most;
    m_dwVersionLS = least;
    m_bValid = true;
    return true;
}
