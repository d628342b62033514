#include "UpdaterFiles.h"

#include "FileHelpers.h"
#include "win32/FileSys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool WriteAll(int fd, const char* bytes, size_t size)
{
    while (size > 0) {
        ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= (size_t)written;
    }
    return true;
}

// mkstemp in the target's folder: a rename from there never crosses file systems.
int MakeTemporaryBeside(const std::string& target, std::string& temporary)
{
    std::vector<char> name(target.begin(), target.end());
    const char suffix[] = ".upd-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) temporary = name.data();
    return fd;
}

bool IsProgram(const char* head, size_t size)
{
    return (size >= 4 && std::memcmp(head, "\x7F" "ELF", 4) == 0) || (size >= 2 && std::memcmp(head, "#!", 2) == 0);
}

} // namespace

bool ReadWholeFile(const std::wstring& path, size_t maxBytes, std::string& bytes)
{
    bytes.clear();
    int fd = open(PathToNarrow(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (size_t)info.st_size <= maxBytes;
    char buffer[65536];
    while (ok) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        bytes.append(buffer, (size_t)got);
        ok = bytes.size() <= maxBytes;
    }
    close(fd);
    if (!ok) bytes.clear();
    return ok;
}

std::wstring MakeStagingFolder()
{
    std::wstring data = GetAppDataPath();
    if (data.empty()) return std::wstring();
    std::wstring base = data + L"/TALVERN/Updater/";
    if (!CreateDirectoryChain(base)) return std::wstring();
    std::string pattern = PathToNarrow(base) + "run-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) return std::wstring();
    return PathFromNarrow(name.data()) + L"/";
}

bool CopyBesideTarget(const std::wstring& source, const std::wstring& target, stStagedReplacement& copy)
{
    int in = open(PathToNarrow(source).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    std::string temporary;
    int out = MakeTemporaryBeside(PathToNarrow(target), temporary);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    char head[4] = {};
    size_t headSize = 0;
    std::vector<char> buffer(1 << 20);
    while (ok) {
        ssize_t got = read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (headSize == 0) {
            headSize = std::min(sizeof head, (size_t)got);
            std::memcpy(head, buffer.data(), headSize);
        }
        ok = WriteAll(out, buffer.data(), (size_t)got);
    }
    close(in);
    struct stat existing;
    mode_t mode = stat(PathToNarrow(target).c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                      ? (existing.st_mode & 07777)
                      : (IsProgram(head, headSize) ? 0755 : 0644);
    ok = ok && fchmod(out, mode) == 0 && fsync(out) == 0;
    ok = close(out) == 0 && ok;
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    copy.strTemporary = PathFromNarrow(temporary);
    copy.strTarget = target;
    return true;
}

bool CommitReplacement(const stStagedReplacement& copy)
{
    if (rename(PathToNarrow(copy.strTemporary).c_str(), PathToNarrow(copy.strTarget).c_str()) == 0) return true;
    unlink(PathToNarrow(copy.strTemporary).c_str());
    return false;
}

