// Helpers shared by the files of the Windows-shaped layer; not for callers.
#pragma once
#include "win32/WinTypes.h"
#include <mutex>
#include <string>
#include <vector>

namespace kavro_win32 {

// Error codes the layer reports besides those of WinTypes.h.
constexpr DWORD kErrorPathNotFound = 3;
constexpr DWORD kErrorInvalidHandle = 6;
constexpr DWORD kErrorNotEnoughMemory = 8;
constexpr DWORD kErrorFileExists = 80;
constexpr DWORD kErrorInsufficientBuffer = 122;
constexpr DWORD kErrorDirNotEmpty = 145;
constexpr DWORD kErrorNotOwner = 288;
constexpr DWORD kErrorGenFailure = 31;

DWORD ErrorFromErrno(int err);

// Letter case folding for names that the Windows calls compare without regard to case.
wchar_t FoldCase(wchar_t c);
bool EqualNoCase(const std::wstring& a, const std::wstring& b);

// WriteFileAtomic on a narrow path; on failure errno tells why.
bool WriteFileAtomicNarrow(const std::string& path, const void* data, size_t size, unsigned mode);

// readlink(2) as a string, without the " (deleted)" mark of a replaced executable;
// empty when the link cannot be read.
std::string ReadLinkPath(const std::string& link);

// The per-user folder for lock files: $XDG_RUNTIME_DIR/kavro, else /tmp/kavro-<uid>;
// created with mode 0700 and refused unless it is a real folder owned by this user.
// Empty when no such folder can be had.
std::string UserRuntimeFolder();

// The runtime folder's identity as part of a name ("r<device>.<inode>-"): two
// folders give two tokens, two spellings of one folder the same. Empty without a folder.
std::string RuntimeFolderToken();

// A file-system-safe form of an object name: a readable part plus a hash of the
// whole name, so any Unicode name (or one with "\" or "/") maps to one short token.
std::string ObjectToken(const std::wstring& name);

// One ini document in memory. Lines the parser does not understand are kept byte
// for byte, so a rewrite never loses them.
class CIniDocument {
public:
    enum eEncoding { ENC_UTF8, ENC_UTF8_BOM, ENC_UTF16LE };

    // False when the file exists but cannot be read; a missing file loads as empty.
    bool Load(const std::string& path);
    // Writes a temporary file beside the target, then renames it over the target.
    bool Save(const std::string& path) const;

    bool Exists() const { return m_bExists; }
    eEncoding Encoding() const { return m_eEncoding; }
    bool Find(const std::wstring& section, const std::wstring& key, std::wstring* value) const;
    bool HasSection(const std::wstring& section) const;
    std::vector<std::wstring> Sections() const;
    std::vector<std::wstring> Keys(const std::wstring& section) const;

    // Each returns true when the document changed.
    bool Set(const std::wstring& section, const std::wstring& key, const std::wstring& value);
    bool DeleteKey(const std::wstring& section, const std::wstring& key);
    bool DeleteSection(const std::wstring& section);
    bool EnsureSection(const std::wstring& section);

private:
    enum eKind { LINE_BLANK, LINE_COMMENT, LINE_SECTION, LINE_KEY, LINE_OTHER };
    struct stLine {
        std::string raw;      // bytes as in the file, without the line end
        std::string eol;      // the line end's bytes ("" for a last line without one)
        eKind kind = LINE_OTHER;
        std::wstring name;    // section or key name
        std::wstring value;   // key value, trimmed
    };

    void Parse(const std::string& bytes);
    void ClassifyLine(stLine& line, const std::wstring& text) const;
    stLine MakeLine(const std::wstring& text) const;
    std::string EncodeText(const std::wstring& text) const;
    std::wstring DecodeText(const std::string& raw) const;
    int FindSection(const std::wstring& section) const;   // index of its header, or -1
    size_t SectionEnd(size_t header) const;                // index after its last line
    int FindKey(const std::wstring& section, const std::wstring& key) const;
    void InsertLine(size_t at, stLine line);

    std::vector<stLine> m_lines;
    std::string m_strStrayTail;   // the odd last byte of a UTF-16 file, written back last
    eEncoding m_eEncoding = ENC_UTF8;
    bool m_bExists = false;
    int m_nFileMode = -1;
};

// Serialises read-modify-write cycles of ini files within the process.
std::mutex& IniWriteMutex();

} // namespace kavro_win32
