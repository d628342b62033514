/*
 * Unpacks a zip archive, given as bytes or as a file mapped into memory, into a fresh folder that
 * then takes the destination's place. Both entry points meet in ExtractMemory, which checks the
 * MD5 digest if one is expected, opens minizip over the bytes and runs one CExtraction. That run
 * scans the whole directory before writing, unpacks into a temporary folder beside the
 * destination, and swaps it in last. A failed entry ends the run or is counted and skipped, as the
 * options say. On an early end the temporary folder is deleted.
 */
#include "ZipExtract.h"

#include "FileHelpers.h"
#include "win32/Shell.h"
#include "Log.h"
#include "TextHelpers.h"
#include "win32/FileSys.h"

#include <minizip/unzip.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

// Output is read in large pieces straight into one buffer and written from it.
const unsigned kReadChunk = 1u << 20;
// The high byte of an entry's version field tells which system wrote it. ReadEntry honours the
// execute bit only for these two values.
const int kHostUnix = 3;
const int kHostMac = 19;

// ------------------------------------------------------------ archives in memory

struct stMemoryStream {
    const unsigned char* pData;
    uint64_t nSize;
    // Stays between 0 and nSize: MemSeek refuses a target outside and MemRead adds only what it
    // copied, so nSize - nPos cannot wrap.
    uint64_t nPos;
};

// The opaque pointer is the stream itself, so opening just rewinds it and the file name is
// ignored.
voidpf MemOpen(voidpf opaque, const void*, int)
{
    static_cast<stMemoryStream*>(opaque)->nPos = 0;
    return opaque;
}

uLong MemRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    stMemoryStream* memory = static_cast<stMemoryStream*>(stream);
    uint64_t left = memory->nSize - memory->nPos;
    // A read near the end comes back short: with 10 bytes left and 16 asked for, 10 are copied and
    // returned.
    uLong count = size < left ? size : (uLong)left;
    memcpy(buffer, memory->pData + memory->nPos, count);
    memory->nPos += count;
    return count;
}

// The archive is only read; a count of zero tells minizip that nothing was written.
uLong MemWrite(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T MemTell(voidpf, voidpf stream)
{
    return static_cast<stMemoryStream*>(stream)->nPos;
}

// minizip moves back (past an entry's extra field it has read) with SEEK_CUR and a
// negative offset in its unsigned type, as fseeko would take it.
long MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    stMemoryStream* memory = static_cast<stMemoryStream*>(stream);
    int64_t size = (int64_t)memory->nSize;
    int64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0
                   : origin == ZLIB_FILEFUNC_SEEK_CUR ? (int64_t)memory->nPos
                                                      : size;
    // A step back of 4 arrives as 2^64 - 4, and the cast turns it into -4. At position 10 of 100
    // the accepted range is -10 to 90. Testing delta against these bounds first means base + delta
    // is computed only when it fits.
    int64_t delta = (int64_t)offset;
    if (delta < -base || delta > size - base)
        return -1;
    memory->nPos = (uint64_t)(base + delta);
    return 0;
}

// The stream and its bytes belong to the caller, so there is nothing to release.
int MemClose(voidpf, voidpf)
{
    return 0;
}

int MemError(voidpf, voidpf)
{
    return 0;
}

// minizip keeps the stream pointer, so the stream and its bytes must live until unzClose. The
// result is null when minizip finds no zip directory in them.
unzFile OpenMemory(stMemoryStream* stream)
{
    zlib_filefunc64_def functions = {};
    functions.zopen64_file = MemOpen;
    functions.zread_file = MemRead;
    functions.zwrite_file = MemWrite;
    functions.ztell64_file = MemTell;
    functions.zseek64_file = MemSeek;
    functions.zclose_file = MemClose;
    functions.zerror_file = MemError;
    functions.opaque = stream;
    return unzOpen2_64("", &functions);
}

// A file read through a private read-only mapping, so both sources share one path.
class CMappedFile {
public:
    // Data() stays null on any failure, and also for an empty file or one that is not a regular
    // file; callers test it instead of an error code.
    explicit CMappedFile(const std::string& path)
    {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat info;
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            void* mapped = mmap(nullptr, (size_t)info.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (mapped != MAP_FAILED) {
                m_pData = mapped;
                m_nSize = (size_t)info.st_size;
                madvise(m_pData, m_nSize, MADV_SEQUENTIAL);
            }
        }
        // The mapping stays valid without the descriptor, so it can be closed on success and
        // failure alike.
        close(fd);
    }
    ~CMappedFile()
    {
        if (m_pData)
            munmap(m_pData, m_nSize);
    }
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;
    const void* Data() const { return m_pData; }
    size_t Size() const { return m_nSize; }

private:
    void* m_pData = nullptr;
    size_t m_nSize = 0;
};


// ------------------------------------------------------------ entries

struct stEntry {
    std::string strName;       // as stored
    std::string strRelative;   // "/"-joined components below the pack folder
    uint64_t nSize = 0;        // as the directory claims it
    bool bFolder = false;
    bool bExecutable = false;
    bool bLink = false;
};

// The path below the pack folder, without empty and "." components. A "\" stays a
// character of a name, since here it separates nothing (names that would climb with
// it on another system are refused before).
std::string RelativePath(const std::string& name)
{
    // For example "a//./b/" splits into "a", "", ".", "b" and "", which leaves "a/b". A name such
    // as "./" leaves an empty string, for which MakeFolders has nothing to make.
    std::string relative;
    size_t start = 0;
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        size_t end = slash == std::string::npos ? name.size() : slash;
        std::string part = name.substr(start, end - start);
        if (!part.empty() && part != ".")
            relative += (relative.empty() ? "" : "/") + part;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return relative;
}

// Debian's minizip leaves a size of 0xFFFFFFFF as it is instead of reading the
// zip64 extra field, which zip tools write even for small files. The field (id 1)
// starts with the uncompressed size whenever the directory's size is 0xFFFFFFFF.
uint64_t Zip64UncompressedSize(const unsigned char* extra, size_t length, uint64_t size)
{
    if (size != 0xFFFFFFFFu)
        return size;
    size_t pos = 0;
    // Each record is a 2-byte id, a 2-byte length and then its data, all little-endian. A record
    // that claims more than what is left ends the walk, and the size stays 0xFFFFFFFF.
    while (pos + 4 <= length) {
        unsigned id = extra[pos] | (extra[pos + 1] << 8);
        size_t dataLength = extra[pos + 2] | (extra[pos + 3] << 8);
        pos += 4;
        if (dataLength > length - pos)
            break;
        if (id == 0x0001 && dataLength >= 8) {
            // The lowest byte comes first, so the loop starts from the last one: 05 followed by
            // seven zero bytes gives 5.
            uint64_t value = 0;
            for (int i = 7; i >= 0; --i)
                value = (value << 8) | extra[pos + (size_t)i];
            return value;
        }
        pos += dataLength;
    }
    return size;
}

bool ReadEntry(unzFile zip, std::vector<char>& nameBuffer, std::vector<unsigned char>& extraBuffer, stEntry& entry)
{
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip, &info, nameBuffer.data(), (uLong)nameBuffer.size(), extraBuffer.data(),
                                (uLong)extraBuffer.size(), nullptr, 0) != UNZ_OK)
        return false;
    // Zip stores both lengths in 16 bits, so Scan's buffers hold the longest name and extra field.
    // The clamps keep the reads within smaller buffers too, but the name buffer must not be empty.
    size_t length = info.size_filename < nameBuffer.size() ? info.size_filename : nameBuffer.size() - 1;
    entry.strName.assign(nameBuffer.data(), length);
    entry.strRelative = RelativePath(entry.strName);
    size_t extraLength = info.size_file_extra < extraBuffer.size() ? info.size_file_extra : extraBuffer.size();
    entry.nSize = Zip64UncompressedSize(extraBuffer.data(), extraLength, info.uncompressed_size);
    entry.bFolder = !entry.strName.empty() && entry.strName.back() == '/';
    // The upper half of the external attributes holds the Unix mode: 0x81ED0000 gives octal
    // 100755, a regular file its owner may execute.
    unsigned mode = (unsigned)(info.external_fa >> 16);
    // The type bits mean a link whichever system wrote the pack.
    entry.bLink = (mode & S_IFMT) == S_IFLNK;
    int host = (int)(info.version >> 8);
    entry.bExecutable = (host == kHostUnix || host == kHostMac) && (mode & S_IXUSR);
    return true;
}

// ------------------------------------------------------------ the destination

std::string WithoutTrailingSlashes(std::string path)
{
    // Without this, ParentOf("/a/b/") would give "/a/b", the destination itself, instead of "/a".
    // The size test keeps "/" from becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string ParentOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool MakeFolderChain(const std::string& folder)
{
    // Starting at 1 skips the leading slash: "/a/b" makes "/a" and then "/a/b". EEXIST is also
    // what a plain file in the way gives, hence the final stat, which follows links to folders.
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != '/')
            continue;
        std::string part = folder.substr(0, i);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info;
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void RemoveTree(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);   // removes links themselves, never their targets
}

// An existing destination is deleted as a whole when it is replaced, so, like every
// recursive delete, only inside the data folder and the program folder.
bool MayReplace(const std::wstring& destination)
{
    // An empty base folder permits nothing, so a folder that could not be determined does not
    // widen what may be deleted.
    std::wstring data = GetDataFolder();
    std::wstring program = GetExeDir();
    return (!data.empty() && IsPathInside(destination, data)) ||
           (!program.empty() && IsPathInside(destination, program));
}

bool Exists(const std::string& path)
{
    struct stat info;
    // lstat looks at the name itself, so a link whose target is missing still counts as an
    // existing destination.
    return lstat(path.c_str(), &info) == 0;
}

// Puts the unpacked folder in the destination's place: an atomic exchange where the
// file system offers one, otherwise the old one is moved aside first.
bool PlaceFolder(const std::string& unpacked, const std::string& destination)
{
    // After the exchange the temporary path holds the old contents, and that is what RemoveTree
    // deletes.
    if (renameat2(AT_FDCWD, unpacked.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0) {
        RemoveTree(unpacked);
        return true;
    }
    // ENOENT here means there is no old folder to exchange with, so a plain rename is enough.
    // Other errors go on to the two-step way.
    if (errno == ENOENT)
        return rename(unpacked.c_str(), destination.c_str()) == 0;
    std::string aside = unpacked + ".old";
    if (rename(destination.c_str(), aside.c_str()) != 0)
        return false;
    // The destination is absent between the two renames. If the second one fails, the old folder
    // is moved back under its name.
    if (rename(unpacked.c_str(), destination.c_str()) != 0) {
        rename(aside.c_str(), destination.c_str());
        return false;
    }
    RemoveTree(aside);
    return true;
}

// ------------------------------------------------------------ one extraction

class CExtraction {
public:
    // Options and report are held by reference and the zip handle is only borrowed, so all three
    // must outlive this object. ExtractMemory closes the handle.
    CExtraction(unzFile zip, const std::wstring& folder, const stZipOptions& options, stZipReport& report)
        : m_zip(zip), m_strFolderW(folder), m_options(options), m_report(report)
    {
        m_strDestination = WithoutTrailingSlashes(PathToNarrow(folder));
    }
    // Cleans up after every early return from Run: a path still in m_strUnpacked means that the
    // folder was not placed.
    ~CExtraction()
    {
        if (m_nRoot >= 0)
            close(m_nRoot);
        if (!m_strUnpacked.empty())
            RemoveTree(m_strUnpacked);
    }

    ZipResult Run()
    {
        ZipResult result = Scan();
        if (result != ZIP_OK)
            return result;
        // Only an existing destination is restricted, because placing the new folder deletes it. A
        // new one may lie elsewhere.
        if (Exists(m_strDestination) && !MayReplace(PathFromNarrow(m_strDestination)))
            return Fail(ZIP_DESTINATION_FAILED, L"an existing folder outside the data and program folders");
        if (!Prepare())
            return Fail(ZIP_DESTINATION_FAILED, L"the folder cannot be made");
        // The second walk follows the same directory order as Scan, which keeps m_entries[i] in
        // step with minizip's current file.
        for (size_t i = 0; i < m_entries.size(); ++i) {
            int step = i == 0 ? unzGoToFirstFile(m_zip) : unzGoToNextFile(m_zip);
            result = step == UNZ_OK ? Unpack(m_entries[i]) : EntryFailed(m_entries[i], L"cannot be found");
            if (result != ZIP_OK)
                return result;
        }
        close(m_nRoot);
        // Keeps the destructor from closing the same number again, which might by then belong to
        // another file.
        m_nRoot = -1;
        if (!PlaceFolder(m_strUnpacked, m_strDestination))
            return Fail(ZIP_DESTINATION_FAILED, L"the folder cannot be replaced");
        // The folder now stands at the destination, so the destructor has nothing left to remove.
        m_strUnpacked.clear();
        return m_report.nFailed > 0 ? ZIP_ENTRIES_SKIPPED : ZIP_OK;
    }

private:
    // Every entry is judged before anything is written.
    ZipResult Scan()
    {
        std::vector<char> nameBuffer(65536 + 1);
        std::vector<unsigned char> extraBuffer(65536);
        uint64_t declared = 0;
        int step = unzGoToFirstFile(m_zip);
        while (step == UNZ_OK) {
            stEntry entry;
            if (!ReadEntry(m_zip, nameBuffer, extraBuffer, entry))
                return Fail(ZIP_NOT_ARCHIVE, L"the directory is damaged");
            if (!CZipExtract::IsSafeEntryName(entry.strName))
                return Fail(ZIP_UNSAFE_ENTRY, L"unsafe entry " + Utf8ToWide(entry.strName));
            if (entry.bLink)
                return Fail(ZIP_LINK_ENTRY, L"link entry " + Utf8ToWide(entry.strName));
            // The sum stops at the maximum instead of wrapping. With 10 declared and an entry
            // claiming UINT64_MAX - 3, plain addition would give 6 and pass the cap.
            declared = entry.nSize > UINT64_MAX - declared ? UINT64_MAX : declared + entry.nSize;
            if (declared > m_options.nMaxBytes)
                return Fail(ZIP_TOO_LARGE, L"the entries claim more than the cap");
            m_entries.push_back(std::move(entry));
            step = unzGoToNextFile(m_zip);
        }
        // Any other code means the walk broke off early, and the entries found so far are not the
        // whole pack.
        if (step != UNZ_END_OF_LIST_OF_FILE)
            return Fail(ZIP_NOT_ARCHIVE, L"the directory is damaged");
        m_report.nEntries = (int)m_entries.size();
        return ZIP_OK;
    }

    bool Prepare()
    {
        // The temporary folder goes beside the destination because a rename cannot cross file
        // systems: "/data/pack" gets a sibling "/data/.unzip-" with six characters chosen by
        // mkdtemp.
        std::string parent = ParentOf(m_strDestination);
        if (m_strDestination.empty() || m_strDestination == "/" || !MakeFolderChain(parent))
            return false;
        std::string pattern = (parent == "/" ? "" : parent) + "/.unzip-XXXXXX";
        if (!mkdtemp(pattern.data()))
            return false;
        m_strUnpacked = pattern;
        // mkdtemp creates the folder with mode 0700. This gives it the mode an ordinary mkdir
        // would: a umask of 027 makes it 0750.
        chmod(m_strUnpacked.c_str(), 0755 & ~CurrentUmask());
        m_nRoot = open(m_strUnpacked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        m_buffer.reset(new (std::nothrow) char[kReadChunk]);
        return m_nRoot >= 0 && m_buffer;
    }

    static mode_t CurrentUmask()
    {
        // umask has no plain read, so the mask is set and put back at once. The static does this a
        // single time, and a later change of the mask is not noticed.
        static const mode_t mask = [] {
            mode_t old = umask(022);
            umask(old);
            return old;
        }();
        return mask;
    }

    bool MakeFolders(const std::string& relative, bool includingLast)
    {
        // For "a/b/c.txt" without the last part, "a" and "a/b" are made. A name without a slash
        // needs no folder.
        size_t end = includingLast ? relative.size() : relative.find_last_of('/');
        if (end == std::string::npos)
            return true;
        for (size_t i = 1; i <= end; ++i) {
            if (i < end && relative[i] != '/')
                continue;
            std::string part = relative.substr(0, i);
            if (m_made.count(part))
                continue;
            if (mkdirat(m_nRoot, part.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
            m_made.insert(part);
        }
        return true;
    }

    ZipResult Unpack(const stEntry& entry)
    {
        if (entry.bFolder)
            return MakeFolders(entry.strRelative, true) ? ZIP_OK : EntryFailed(entry, L"folder cannot be made");
        if (!MakeFolders(entry.strRelative, false))
            return EntryFailed(entry, L"folder cannot be made");
        if (unzOpenCurrentFile(m_zip) != UNZ_OK)
            return EntryFailed(entry, L"cannot be read");
        // The path is relative to the temporary folder's descriptor. A repeated name empties the
        // earlier file and writes it anew, and the mode counts only when the file is created.
        int fd = openat(m_nRoot, entry.strRelative.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                        entry.bExecutable ? 0755 : 0644);
        if (fd < 0) {
            unzCloseCurrentFile(m_zip);
            return EntryFailed(entry, L"cannot be created");
        }
        const wchar_t* failure = nullptr;
        bool tooLarge = false;
        for (;;) {
            int got = unzReadCurrentFile(m_zip, m_buffer.get(), kReadChunk);
            if (got < 0) {
                failure = L"cannot be read";
                break;
            }
            if (got == 0)
                break;
            // The sizes of the directory are not trusted: the bytes written are counted.
            if ((uint64_t)got > m_options.nMaxBytes - m_report.nBytes) {
                // Tested before the write: with a cap of 100 and 90 bytes counted, 10 more pass
                // and 11 are refused.
                tooLarge = true;
                break;
            }
            if (!WriteAll(fd, m_buffer.get(), (size_t)got)) {
                failure = L"cannot be written";
                break;
            }
            m_report.nBytes += (uint64_t)got;
        }
        // minizip reports a CRC mismatch only here, once the entry has been read to its end. An
        // earlier failure keeps its own reason.
        int closed = unzCloseCurrentFile(m_zip);
        if (!failure && !tooLarge && closed == UNZ_CRCERROR)
            failure = L"is damaged (CRC)";
        // Some file systems report a failed write only on close.
        if (close(fd) != 0 && !failure)
            failure = L"cannot be written";
        // Passing the cap ends the run even when failed entries may be skipped. The partial file
        // goes with the temporary folder.
        if (tooLarge)
            return Fail(ZIP_TOO_LARGE, L"the unpacked bytes pass the cap");
        if (failure) {
            // A skipped entry leaves no partial file behind, though its bytes stay counted toward
            // the cap.
            unlinkat(m_nRoot, entry.strRelative.c_str(), 0);
            return EntryFailed(entry, failure);
        }
        return ZIP_OK;
    }

    static bool WriteAll(int fd, const char* data, size_t size)
    {
        while (size > 0) {
            ssize_t done = write(fd, data, size);
            // A signal came before any byte was written, so the same piece is tried again. A
            // partial write just moves the pointer on.
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                return false;
            data += done;
            size -= (size_t)done;
        }
        return true;
    }

    // Returns ZIP_OK when entries may be skipped, which lets Run go on to the next one and report
    // ZIP_ENTRIES_SKIPPED at the end. Only the first failed path is kept; the others are just
    // counted and logged.
    ZipResult EntryFailed(const stEntry& entry, const wchar_t* why)
    {
        std::wstring target = m_strFolderW;
        if (target.empty() || target.back() != L'/')
            target += L'/';
        target += Utf8ToWide(entry.strRelative);
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"CZipExtract: entry %ls %ls\n", target.c_str(), why);
        if (++m_report.nFailed == 1)
            m_report.strFirstFailed = target;
        return m_options.bAllOrNothing ? ZIP_ENTRY_FAILED : ZIP_OK;
    }

    ZipResult Fail(ZipResult result, const std::wstring& why)
    {
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"CZipExtract: %ls refused: %ls\n", m_strFolderW.c_str(), why.c_str());
        return result;
    }

    unzFile m_zip;
    std::wstring m_strFolderW;
    const stZipOptions& m_options;
    stZipReport& m_report;
    std::string m_strDestination;
    std::string m_strUnpacked;   // the fresh folder beside the destination, until it is placed
    int m_nRoot = -1;
    std::vector<stEntry> m_entries;
    // Relative folder paths already made, so many files in one folder cost a single mkdirat.
    std::unordered_set<std::string> m_made;
    std::unique_ptr<char[]> m_buffer;
};

ZipResult ExtractMemory(const void* data, size_t size, const std::wstring& folder, const stZipOptions& options,
                        stZipReport* report)
{
    stZipReport ignored;
    stZipReport& out = report ? *report : ignored;
    // Clears what an earlier run left in a report that is used again.
    out = stZipReport();
    // Checked before minizip sees the bytes. Null data with an expected digest counts as a
    // mismatch, not as a missing archive.
    if (!options.strExpectedMd5.empty() && (!data || !SameDigest(Md5Hex(data, size), options.strExpectedMd5))) {
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"CZipExtract: %ls refused: the pack's digest is not %ls\n",
                                   folder.c_str(), options.strExpectedMd5.c_str());
        return ZIP_DIGEST_MISMATCH;
    }
    stMemoryStream stream = {static_cast<const unsigned char*>(data), data ? (uint64_t)size : 0, 0};
    unzFile zip = data ? OpenMemory(&stream) : nullptr;
    if (!zip) {
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"CZipExtract: %ls: not a zip archive\n", folder.c_str());
        return ZIP_NOT_ARCHIVE;
    }
    ZipResult result;
    {
        // The inner scope destroys the extraction, with its cleanup, before the handle it borrows
        // is closed.
        CExtraction extraction(zip, folder, options, out);
        result = extraction.Run();
    }
    unzClose(zip);
    return result;
}

}  // namespace

ZipResult CZipExtract::ExtractBuffer(const void* data, size_t size, const std::wstring& folder,
                                     const stZipOptions& options, stZipReport* report)
{
    return ExtractMemory(data, size, folder, options, report);
}

ZipResult CZipExtract::ExtractFile(const std::wstring& zipPath, const std::wstring& folder,
                                   const stZipOptions& options, stZipReport* report)
{
    // The mapping has to last through ExtractMemory, which reads straight from it. An empty file
    // ends here as well, as ZIP_NOT_ARCHIVE.
    CMappedFile file(PathToNarrow(zipPath));
    if (!file.Data()) {
        if (report)
            *report = stZipReport();
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"CZipExtract: %ls cannot be read\n", zipPath.c_str());
        return ZIP_NOT_ARCHIVE;
    }
    return ExtractMemory(file.Data(), file.Size(), folder, options, report);
}

bool CZipExtract::IsArchive(const void* data, size_t size)
{
    if (!data || size == 0)
        return false;
    stMemoryStream stream = {static_cast<const unsigned char*>(data), (uint64_t)size, 0};
    // Opening finds the directory only; no entry is read, so a pack that passes can still fail to
    // unpack.
    unzFile zip = OpenMemory(&stream);
    if (!zip)
        return false;
    unzClose(zip);
    return true;
}

bool CZipExtract::IsSafeEntryName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    // Refuses a drive prefix such as "C:", also when no slash follows it.
    if (name.size() >= 2 && name[1] == ':' && isalpha((unsigned char)name[0]))
        return false;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        // A slash is assumed after the end so that the last component is judged too: "a/.." yields
        // "a" and then "..", and is refused, while "a..b" passes.
        unsigned char c = i < name.size() ? (unsigned char)name[i] : '/';
        if (c < 0x20 || c == 0x7F)
            return false;
        // Unlike RelativePath, this treats "\" as a separator, so "a\..\b" is refused.
        if (c != '/' && c != '\\')
            continue;
        std::string part = name.substr(start, i - start);
        if (part == "..")
            return false;
        start = i + 1;
    }
    return true;
}

const wchar_t* CZipExtract::ResultText(ZipResult result)
{
    switch (result) {
    case ZIP_OK: return L"unpacked";
    case ZIP_ENTRIES_SKIPPED: return L"unpacked without the entries that failed";
    case ZIP_NOT_ARCHIVE: return L"not a zip archive";
    case ZIP_DIGEST_MISMATCH: return L"digest mismatch";
    case ZIP_UNSAFE_ENTRY: return L"unsafe entry name";
    case ZIP_LINK_ENTRY: return L"symbolic link entry";
    case ZIP_TOO_LARGE: return L"unpacked size above the cap";
    case ZIP_ENTRY_FAILED: return L"an entry failed";
    case ZIP_DESTINATION_FAILED: return L"destination cannot be made or replaced";
    }
    return L"unknown";
}
