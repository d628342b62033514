// Profile (ini) files. Every call reads the file afresh. A write builds the whole new
// file and renames it over the old one under one process-wide lock: a crash never
// leaves half a file, threads lose no update, and lines not understood stay as they were.
#include "Profile.h"
#include "FileSys.h"
#include "private/Internal.h"
#include "Utf8.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavro_win32 {

namespace {

// Ini files are small; anything larger is not one, and reading it would only cost memory.
constexpr size_t kMaxIniBytes = 64u << 20;

// The newline is left out because Parse already splits lines on it.
bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\v' || c == L'\f';
}

std::wstring Trim(const std::wstring& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first]))
        ++first;
    while (last > first && IsBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// Two bytes per unit, low byte first; a character from 0x10000 up takes a surrogate pair. 0x1F600
// less 0x10000 is 0xF600, whose top bits give 0xD83D and low ten bits 0xDE00, so the bytes are 3D
// D8 00 DE.
std::string EncodeUtf16Le(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size() * 2);
    auto put = [&out](uint32_t unit) {
        out += (char)(unit & 0xFF);
        out += (char)(unit >> 8);
    };
    for (wchar_t wc : text) {
        uint32_t c = (uint32_t)wc;
        if (!kavro_utf8::IsScalar(c))
            c = kavro_utf8::kReplacement;
        if (c >= 0x10000) {
            c -= 0x10000;
            put(0xD800 | (c >> 10));
            put(0xDC00 | (c & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

// The reverse of EncodeUtf16Le: 0xD83D followed by 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
// 0x1F600. A surrogate without its partner becomes the replacement character, and decoding goes on
// with the next unit.
std::wstring DecodeUtf16Le(const std::string& raw)
{
    std::wstring out;
    const unsigned char* b = (const unsigned char*)raw.data();
    size_t units = raw.size() / 2;
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = b[2 * i] | (b[2 * i + 1] << 8);
        // The check on i + 1 keeps the look at the second half inside the buffer when a high
        // surrogate is the last unit.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            uint32_t low = b[2 * i + 2] | (b[2 * i + 3] << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out += (wchar_t)(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        out += (u >= 0xD800 && u <= 0xDFFF) ? kavro_utf8::kReplacement : (wchar_t)u;
    }
    if (raw.size() % 2)
        out += kavro_utf8::kReplacement;
    return out;
}

} // namespace

// The lock is built on first use, so it is ready even for a caller that runs during static
// initialization.
std::mutex& IniWriteMutex()
{
    static std::mutex s_mutex;
    return s_mutex;
}

// True with no lines means a missing or an empty file, and m_bExists tells the two apart. False
// means the content could not be read, so a caller must not save this document over it.
bool CIniDocument::Load(const std::string& path)
{
    m_lines.clear();
    m_strStrayTail.clear();
    m_eEncoding = ENC_UTF8;
    m_bExists = false;
    // No mode known yet; Save then falls back to 0644.
    m_nFileMode = -1;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file (or folder) is an empty document; anything else is unreadable.
        return errno == ENOENT || errno == ENOTDIR;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (size_t)st.st_size > kMaxIniBytes) {
        close(fd);
        // Set after close, which may change errno; a wrong file type or size leaves no error of
        // its own.
        errno = EACCES;
        return false;
    }
    std::string bytes;
    char chunk[16384];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.append(chunk, (size_t)n);
        // Checked again while reading, since the file may have grown after fstat.
        if (bytes.size() > kMaxIniBytes) {
            close(fd);
            return false;
        }
    }
    close(fd);
    m_bExists = true;
    // The permission bits are kept so that Save can give them to the file that replaces this one.
    m_nFileMode = (int)(st.st_mode & 07777);
    Parse(bytes);
    return true;
}

// Cuts the bytes into lines, keeping the raw bytes and the line ending of each beside the decoded
// name and value. Save writes the raw bytes back, so an untouched line survives exactly even where
// decoding had to replace something. Without a byte-order mark the text is taken as UTF-8.
void CIniDocument::Parse(const std::string& bytes)
{
    const unsigned char* b = (const unsigned char*)bytes.data();
    size_t start = 0;
    if (bytes.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        m_eEncoding = ENC_UTF16LE;
        start = 2;
    } else if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        m_eEncoding = ENC_UTF8_BOM;
        start = 3;
    }
    size_t unit = m_eEncoding == ENC_UTF16LE ? 2 : 1;
    // In UTF-16 both bytes must match: 0x010A is stored as 0A 01 and is not a newline. Callers
    // must pass the start of a whole unit below end.
    auto isUnit = [&](size_t i, unsigned char c) {
        return b[i] == c && (unit == 1 || b[i + 1] == 0);
    };
    // A stray odd byte at the end of a UTF-16 file is half a character: it stays
    // the file's last byte, after any line a write adds, and no line holds it.
    size_t end = start + (bytes.size() - start) / unit * unit;
    m_strStrayTail = bytes.substr(end);
    size_t lineStart = start;
    for (size_t i = start; i < end; i += unit) {
        if (!isUnit(i, '\n'))
            continue;
        size_t contentEnd = i;
        // The carriage return is looked for inside the current line, so an empty line does not
        // reach back into the one before. It goes into eol, which lets CRLF and LF lines coexist
        // in one file.
        if (contentEnd >= lineStart + unit && isUnit(contentEnd - unit, '\r'))
            contentEnd -= unit;
        stLine line;
        line.raw = bytes.substr(lineStart, contentEnd - lineStart);
        line.eol = bytes.substr(contentEnd, i + unit - contentEnd);
        ClassifyLine(line, DecodeText(line.raw));
        m_lines.push_back(std::move(line));
        lineStart = i + unit;
    }
    // A last line without a newline keeps an empty eol; InsertLine adds one if another line is to
    // follow.
    if (lineStart < end) {
        stLine line;
        line.raw = bytes.substr(lineStart, end - lineStart);
        ClassifyLine(line, DecodeText(line.raw));
        m_lines.push_back(std::move(line));
    }
}

// The first character that is not blank decides the kind. A key line splits at its first equals
// sign, so " Path = a=b " has the name "Path" and the value "a=b". Quotes stay in the value, and a
// semicolon further along the line is part of it.
void CIniDocument::ClassifyLine(stLine& line, const std::wstring& text) const
{
    // A byte-order mark inside the file (two files joined) does not hide the line.
    size_t p = 0;
    while (p < text.size() && (IsBlank(text[p]) || text[p] == 0xFEFF))
        ++p;
    std::wstring rest = text.substr(p);
    line.name.clear();
    line.value.clear();
    if (rest.empty()) {
        line.kind = LINE_BLANK;
    } else if (rest[0] == L';') {
        line.kind = LINE_COMMENT;
    } else if (rest[0] == L'[') {
        size_t close = rest.find(L']');
        line.kind = LINE_SECTION;
        // Text after the bracket is ignored: in "[ Main ] x" the bracket is at 7, the 6 characters
        // after the opening one are taken and trimmed to "Main". Without a closing bracket the
        // rest of the line is the name.
        line.name = Trim(rest.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1));
    } else {
        size_t eq = rest.find(L'=');
        if (eq == std::wstring::npos) {
            line.kind = LINE_OTHER;
        } else {
            line.kind = LINE_KEY;
            line.name = Trim(rest.substr(0, eq));
            line.value = Trim(rest.substr(eq + 1));
        }
    }
}

// New text is written in the encoding the file was found in, so one file does not mix two.
std::string CIniDocument::EncodeText(const std::wstring& text) const
{
    return m_eEncoding == ENC_UTF16LE ? EncodeUtf16Le(text) : kavro_utf8::ToUtf8(text);
}

std::wstring CIniDocument::DecodeText(const std::string& raw) const
{
    return m_eEncoding == ENC_UTF16LE ? DecodeUtf16Le(raw) : kavro_utf8::FromUtf8(raw);
}

// Goes through the same ClassifyLine as a parsed line, so a new entry can be found at once by its
// trimmed name.
CIniDocument::stLine CIniDocument::MakeLine(const std::wstring& text) const
{
    stLine line;
    line.raw = EncodeText(text);
    line.eol = EncodeText(L"\r\n");
    ClassifyLine(line, text);
    return line;
}

// The first section of that name wins, compared without case; -1 when there is none.
int CIniDocument::FindSection(const std::wstring& section) const
{
    std::wstring wanted = Trim(section);
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == LINE_SECTION && EqualNoCase(m_lines[i].name, wanted))
            return (int)i;
    }
    return -1;
}

// One past the section's last line: the index of the next header, or the line count for the last
// section.
size_t CIniDocument::SectionEnd(size_t header) const
{
    size_t i = header + 1;
    while (i < m_lines.size() && m_lines[i].kind != LINE_SECTION)
        ++i;
    return i;
}

// Looks in the first section of that name and takes the first matching key; a second section of
// the same name is not searched. Keys above the first header belong to no section and are not
// found.
int CIniDocument::FindKey(const std::wstring& section, const std::wstring& key) const
{
    int header = FindSection(section);
    if (header < 0)
        return -1;
    std::wstring wanted = Trim(key);
    size_t end = SectionEnd((size_t)header);
    for (size_t i = (size_t)header + 1; i < end; ++i) {
        if (m_lines[i].kind == LINE_KEY && EqualNoCase(m_lines[i].name, wanted))
            return (int)i;
    }
    return -1;
}

void CIniDocument::InsertLine(size_t at, stLine line)
{
    // Without this, a line added after a last line that has no newline would run on in that same
    // line.
    if (at > 0 && m_lines[at - 1].eol.empty())
        m_lines[at - 1].eol = EncodeText(L"\r\n");
    m_lines.insert(m_lines.begin() + (long)at, std::move(line));
}

// A null value just asks whether the key exists. Quotes are still in the result; the callers that
// want them off use Unquote.
bool CIniDocument::Find(const std::wstring& section, const std::wstring& key, std::wstring* value) const
{
    int index = FindKey(section, key);
    if (index < 0)
        return false;
    if (value)
        *value = m_lines[(size_t)index].value;
    return true;
}

bool CIniDocument::HasSection(const std::wstring& section) const
{
    return FindSection(section) >= 0;
}

// In file order, each name once, in the spelling of its first header.
std::vector<std::wstring> CIniDocument::Sections() const
{
    std::vector<std::wstring> names;
    for (const stLine& line : m_lines) {
        if (line.kind != LINE_SECTION)
            continue;
        bool seen = false;
        for (const std::wstring& name : names)
            seen = seen || EqualNoCase(name, line.name);
        if (!seen)
            names.push_back(line.name);
    }
    return names;
}

// Unlike Sections, a key that occurs twice is listed twice.
std::vector<std::wstring> CIniDocument::Keys(const std::wstring& section) const
{
    std::vector<std::wstring> names;
    int header = FindSection(section);
    if (header < 0)
        return names;
    size_t end = SectionEnd((size_t)header);
    for (size_t i = (size_t)header + 1; i < end; ++i) {
        if (m_lines[i].kind == LINE_KEY)
            names.push_back(m_lines[i].name);
    }
    return names;
}

// Returns whether the document changed, which tells the caller if a save is needed. An existing
// key keeps its place and its spelling in the file; a new one goes to the end of its section, and
// a missing section to the end of the file.
bool CIniDocument::Set(const std::wstring& section, const std::wstring& key, const std::wstring& value)
{
    int index = FindKey(section, key);
    if (index >= 0) {
        stLine& old = m_lines[(size_t)index];
        stLine line = MakeLine(old.name + L"=" + value);
        // The whole line is compared, not the value: setting "1" where the file has "key = 1"
        // makes "key=1", which counts as a change.
        if (line.raw == old.raw)
            return false;
        // The replaced line keeps its own ending, be it LF or none at all, instead of the CRLF
        // MakeLine gives.
        line.eol = old.eol;
        old = std::move(line);
        return true;
    }
    int header = FindSection(section);
    if (header < 0) {
        InsertLine(m_lines.size(), MakeLine(L"[" + Trim(section) + L"]"));
        InsertLine(m_lines.size(), MakeLine(Trim(key) + L"=" + value));
        return true;
    }
    // After the section's last non-blank line, so blank lines keep separating sections.
    size_t at = SectionEnd((size_t)header);
    // With the header at 0, keys at 1 and 2, a blank at 3 and the next header at 4, the new key
    // goes in at 3. Stopping at header + 1 keeps it below its own header when the section holds
    // nothing but blanks.
    while (at > (size_t)header + 1 && m_lines[at - 1].kind == LINE_BLANK)
        --at;
    InsertLine(at, MakeLine(Trim(key) + L"=" + value));
    return true;
}

bool CIniDocument::DeleteKey(const std::wstring& section, const std::wstring& key)
{
    int index = FindKey(section, key);
    if (index < 0)
        return false;
    // Removes the first match; a duplicate further down then becomes the one that is found.
    m_lines.erase(m_lines.begin() + index);
    return true;
}

// Takes out every section of that name, with the comments and blank lines under it. The search
// starts over after each erase because the indexes have moved.
bool CIniDocument::DeleteSection(const std::wstring& section)
{
    bool changed = false;
    for (int header = FindSection(section); header >= 0; header = FindSection(section)) {
        size_t end = SectionEnd((size_t)header);
        m_lines.erase(m_lines.begin() + header, m_lines.begin() + (long)end);
        changed = true;
    }
    return changed;
}

// True when the header had to be added, so false means there is nothing to save.
bool CIniDocument::EnsureSection(const std::wstring& section)
{
    if (FindSection(section) >= 0)
        return false;
    InsertLine(m_lines.size(), MakeLine(L"[" + Trim(section) + L"]"));
    return true;
}

bool CIniDocument::Save(const std::string& path) const
{
    // Parse skipped the byte-order mark, so it is put back first; without it a UTF-16 file would
    // be read as UTF-8 next time.
    std::string content;
    if (m_eEncoding == ENC_UTF16LE)
        content = "\xFF\xFE";
    else if (m_eEncoding == ENC_UTF8_BOM)
        content = "\xEF\xBB\xBF";
    for (const stLine& line : m_lines)
        content += line.raw + line.eol;
    content += m_strStrayTail;
    return WriteFileAtomicNarrow(path, content.data(), content.size(),
                                 m_nFileMode >= 0 ? (unsigned)m_nFileMode : 0644);
}

} // namespace kavro_win32

using kavro_win32::CIniDocument;

namespace {

// Windows drops one pair of matching quotes around a value it reads.
std::wstring Unquote(const std::wstring& value)
{
    // The length check leaves a lone quote character as it is, and a value whose two ends differ
    // is not touched.
    if (value.size() >= 2 && (value[0] == L'"' || value[0] == L'\'') && value.back() == value[0])
        return value.substr(1, value.size() - 2);
    return value;
}

// Null counts as empty. Spaces and tabs are taken off the end, while leading ones stay.
std::wstring DefaultText(LPCWSTR defaultValue)
{
    std::wstring text = defaultValue ? defaultValue : L"";
    while (!text.empty() && (text.back() == L' ' || text.back() == L'\t'))
        text.pop_back();
    return text;
}

// Cuts the value to fit and returns the count without the terminator: "hello" into a size of 4
// stores "hel" and returns 3. The size must be at least 1, or size - 1 would wrap around.
DWORD CopyValue(const std::wstring& value, LPWSTR buffer, DWORD size)
{
    size_t count = value.size() < size - 1 ? value.size() : size - 1;
    value.copy(buffer, count);
    buffer[count] = L'\0';
    return (DWORD)count;
}

// Names each followed by a terminator, the list by one more; a list that does not
// fit is cut and still ends in two terminators, and size-2 is returned.
DWORD CopyList(const std::vector<std::wstring>& names, LPWSTR buffer, DWORD size)
{
    std::wstring all;
    for (const std::wstring& name : names) {
        all += name;
        all += L'\0';
    }
    if (size < 2) {
        buffer[0] = L'\0';
        return 0;
    }
    // "a" and "bc" make 5 characters with their terminators. A size of 6 holds them plus the last
    // one and returns 5; a size of 5 is cut to 3 characters and two terminators and returns 3.
    if (all.size() + 1 <= size) {
        all.copy(buffer, all.size());
        buffer[all.size()] = L'\0';
        // An empty list has no name to supply the first of the two terminators, so both are
        // written here.
        if (all.empty())
            buffer[1] = L'\0';
        return (DWORD)(all.empty() ? 0 : all.size());
    }
    all.copy(buffer, size - 2);
    buffer[size - 2] = L'\0';
    buffer[size - 1] = L'\0';
    return size - 2;
}

} // namespace

// A null section lists the sections and a null key lists the keys of a section; the section is
// tested first. A file that cannot be loaded acts like one without the key: the lists are empty
// and a value falls back to the default.
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue,
                               LPWSTR buffer, DWORD size, LPCWSTR fileName)
{
    if (!buffer || size == 0)
        return 0;
    CIniDocument doc;
    bool loaded = fileName && doc.Load(PathToNarrow(fileName));
    if (!section)
        return CopyList(loaded ? doc.Sections() : std::vector<std::wstring>(), buffer, size);
    if (!key)
        return CopyList(loaded ? doc.Keys(section) : std::vector<std::wstring>(), buffer, size);
    std::wstring value;
    if (loaded && doc.Find(section, key, &value)) {
        SetLastError(ERROR_SUCCESS);
        return CopyValue(Unquote(value), buffer, size);
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return CopyValue(DefaultText(defaultValue), buffer, size);
}

// Reads an optional sign and then digits up to the first other character: "12abc" gives 12, and
// "-5" gives 4294967291, which is -5 again as an int. The default stands in for a missing key, not
// for a value without digits, which gives 0. Large numbers wrap around.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, int defaultValue, LPCWSTR fileName)
{
    CIniDocument doc;
    std::wstring value;
    if (!section || !key || !fileName || !doc.Load(PathToNarrow(fileName)) ||
        !doc.Find(section, key, &value))
        return (UINT)defaultValue;
    value = Unquote(value);
    size_t p = 0;
    bool negative = false;
    if (p < value.size() && (value[p] == L'-' || value[p] == L'+'))
        negative = value[p++] == L'-';
    UINT number = 0;
    for (; p < value.size() && value[p] >= L'0' && value[p] <= L'9'; ++p)
        number = number * 10 + (UINT)(value[p] - L'0');
    return negative ? (UINT)(0u - number) : number;
}

// A null key deletes the whole section and a null value deletes the key; otherwise the value is
// set.
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName)
{
    if (!fileName || !section) {
        // All null only asks to flush a cache, and nothing is cached here.
        bool flushOnly = fileName && !section && !key && !value;
        SetLastError(flushOnly ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER);
        return flushOnly ? TRUE : FALSE;
    }
    std::string path = PathToNarrow(fileName);
    // Taken before Load and held past Save: two threads that each loaded the old content would
    // otherwise save over one another.
    std::lock_guard<std::mutex> guard(kavro_win32::IniWriteMutex());
    CIniDocument doc;
    // An unreadable file must stop the write, or its content would be replaced by this one entry.
    // A missing file loads as empty and is created by Save.
    if (!doc.Load(path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    bool changed;
    if (!key)
        changed = doc.DeleteSection(section);
    else if (!value)
        changed = doc.DeleteKey(section, key);
    else
        changed = doc.Set(section, key, value);
    // Deleting what is not there, or setting the line already present, succeeds without rewriting
    // the file.
    if (!changed) {
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    if (!doc.Save(path)) {
        SetLastError(kavro_win32::ErrorFromErrno(errno));
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Has no buffer to fit, so the value comes back whole. The default is returned exactly as given,
// without the trimming DefaultText does, and a missing key does not set the last error here.
std::wstring GetProfileString(const std::wstring& file, const std::wstring& section,
                              const std::wstring& key, const std::wstring& defaultValue)
{
    CIniDocument doc;
    std::wstring value;
    if (doc.Load(PathToNarrow(file)) && doc.Find(section, key, &value))
        return Unquote(value);
    return defaultValue;
}
