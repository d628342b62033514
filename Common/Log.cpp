#include "Log.h"

#include "FileHelpers.h"
#include "win32/Shell.h"
#include "TextHelpers.h"
#include "UploadLog.h"
#include "win32/CrashFrames.h"
#include "win32/FileSys.h"
#include "win32/Process.h"
#include "win32/Registry.h"
#include "win32/System.h"
#include "win32/Time.h"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <langinfo.h>
#include <list>
#include <mutex>
#include <unistd.h>

namespace {

// A line holds at most this many characters, its line end included.
const size_t MaxLineChars = 2047;
const ULONGLONG FileTimeUnitsPerDay = 24ULL * 60 * 60 * 10000000;

std::atomic<CLog*> g_pInstance{nullptr};
std::mutex g_instanceLock;
// A crash handler's descriptor for the daily file: a copy of the open file's, kept
// apart because the handler can take no lock. A new day's file takes this number
// over in one step (dup3), so the handler never writes into a closed or reused
// number; -1 until the first file opens.
constinit std::atomic<int> g_crashFd{-1};

// The whole formatted text. glibc's vswprintf reports -1 (and may leave the buffer
// unterminated) when the text does not fit, so a long text is formatted again into
// a memory stream, which has no limit; there, output before an encoding error stays.
std::wstring FormatText(const wchar_t* format, va_list args)
{
    if (!format)
        return std::wstring();
    wchar_t buffer[4096];
    va_list copy;
    va_copy(copy, args);
    int written = vswprintf(buffer, sizeof(buffer) / sizeof(buffer[0]), format, copy);
    va_end(copy);
    if (written >= 0)
        return std::wstring(buffer, (size_t)written);

    std::wstring text;
    wchar_t* pStream = nullptr;
    size_t size = 0;
    FILE* stream = open_wmemstream(&pStream, &size);
    if (!stream)
        return text;
    va_copy(copy, args);
    vfwprintf(stream, format, copy);
    va_end(copy);
    fclose(stream);
    if (pStream) {
        text.assign(pStream, size);
        free(pStream);
    }
    return text;
}

bool IsControl(wchar_t c)
{
    return (c < 0x20 && c != L'\t') || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Values from outside may hold line ends and other control characters: inside the
// message they are written as escapes, so no value can forge a line of its own.
// Only the line end that closes the message stays as it is.
std::wstring EscapeControls(const std::wstring& text)
{
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == L'\r' || text[end - 1] == L'\n'))
        --end;
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < end; ++i) {
        wchar_t c = text[i];
        if (!IsControl(c))
            out += c;
        else if (c == L'\r')
            out += L"\\r";
        else if (c == L'\n')
            out += L"\\n";
        else {
            wchar_t escaped[12];
            swprintf(escaped, 12, L"\\x%02X", (unsigned)c);
            out += escaped;
        }
    }
    out.append(text, end, std::wstring::npos);
    return out;
}

bool EndsWithLineEnd(const std::wstring& text)
{
    return !text.empty() && (text.back() == L'\r' || text.back() == L'\n');
}

// Cuts the message so that it fits in `room` characters with its line end, and adds
// CR LF unless the (cut) message already ends a line.
void FitLine(std::wstring& message, size_t room)
{
    bool ends = EndsWithLineEnd(message);
    if (message.size() + (ends ? 0 : 2) <= room) {
        if (!ends)
            message += L"\r\n";
        return;
    }
    message.resize(room >= 2 ? room - 2 : 0);
    if (!EndsWithLineEnd(message))
        message += L"\r\n";
}

std::wstring DatePart(const SYSTEMTIME& time)
{
    wchar_t text[32];
    swprintf(text, 32, L"%04u%02u%02u.log", (unsigned)time.wYear, (unsigned)time.wMonth, (unsigned)time.wDay);
    return text;
}

// "<8 digits>.log" in any letter case (the listing matches "*.Log" without regard
// to case): the date part of one of the program's own file names.
bool IsDatePart(const std::wstring& rest)
{
    if (rest.size() != 12)
        return false;
    for (size_t i = 0; i < 8; ++i)
        if (rest[i] < L'0' || rest[i] > L'9')
            return false;
    return wcscasecmp(rest.c_str() + 8, L".log") == 0;
}

void AppendUtf16Le(std::string& bytes, wchar_t c)
{
    auto unit = [&bytes](unsigned u) {
        bytes += (char)(u & 0xFF);
        bytes += (char)(u >> 8);
    };
    unsigned value = (unsigned)c;
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        value = 0xFFFD;
    if (value >= 0x10000) {
        value -= 0x10000;
        unit(0xD800 + (value >> 10));
        unit(0xDC00 + (value & 0x3FF));
    } else {
        unit(value);
    }
}

// Wide conversions of the C runtime (narrow "%s" arguments in wide formats) need a
// UTF-8 character type. Only the character type is set: numbers keep the "C" form.
void SetUtf8Locale()
{
    const char* set = setlocale(LC_CTYPE, "");
    if (!set || strcasestr(nl_langinfo(CODESET), "utf") == nullptr)
        setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

// Ends the logger at exit. Threads that outlive the program's end (one waiting for
// a child, one left after a bounded wait) may still log then: the logger is never
// destroyed, and once ended it refuses their lines under its lock, before they
// reach the secret list or the file, both gone or going by then.
struct CLogGuard {
    ~CLogGuard()
    {
        if (CLog* pLog = g_pInstance.load())
            pLog->End();
    }
};

CLog* CLog::GetInstance()
{
    CLog* pLog = g_pInstance.load(std::memory_order_acquire);
    if (pLog)
        return pLog;
    std::lock_guard<std::mutex> guard(g_instanceLock);
    pLog = g_pInstance.load(std::memory_order_relaxed);
    if (!pLog) {
        // Made together with the first logger, so it is torn down after every exit
        // guard made later (those may still log).
        static CLogGuard exitGuard;
        pLog = new CLog();
        g_pInstance.store(pLog, std::memory_order_release);
    }
    return pLog;
}

CLog::CLog()
{
    m_szLine[0] = 0;
    Init();
}

void CLog::End()
{
    CAutoLock lock(&m_lock);
    m_bEnded = true;
    CloseFile();
}

void CLog::CloseFile()
{
    if (!m_pFile)
        return;
    fclose(m_pFile);
    m_pFile = nullptr;
}

void CLog::Init()
{
    CAutoLock lock(&m_lock);
    std::wstring data = GetDataFolder();
    // Without a data folder there is no log folder: file lines are dropped.
    m_strFolder = data.empty() ? std::wstring() : data + L"/Logs/";
    if (!m_strFolder.empty())
        CreateFolderChain(m_strFolder.c_str());
    SetUtf8Locale();
    ReadRegistrySettings();
}

void CLog::ReadRegistrySettings()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"software\\mirtlevcamera", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return;
    struct {
        const wchar_t* name;
        DWORD* pField;
    } const values[] = {
        {L"logtype", &m_dwLogType},
        {L"loglevel", &m_dwLogLevel},
        {L"logheadlevel", &m_dwLogHeadLevel},
        {L"logkeepdays", &m_dwKeepDays},
    };
    CAutoLock lock(&m_lock);
    for (const auto& value : values) {
        DWORD type = REG_NONE;
        DWORD data = 0;
        DWORD size = sizeof(data);
        if (RegQueryValueExW(key, value.name, nullptr, &type, (BYTE*)&data, &size) == ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof(DWORD))
            *value.pField = data;
    }
    RegCloseKey(key);
}

const wchar_t* CLog::LevelName(int level)
{
    switch (level) {
    case LOG_APPBEGIN: return L"AppBegin";
    case LOG_APPEND: return L"AppEnd";
    case LOG_SAY: return L"Say";
    case LOG_WARNING: return L"Warning";
    case LOG_TRACE: return L"Trace";
    case LOG_ERROR: return L"Error";
    case LOG_DEBUG: return L"Debug";
    default: return L"Unkown";
    }
}

void CLog::SetClock(std::function<void(SYSTEMTIME*)> clock)
{
    CAutoLock lock(&m_lock);
    m_clock = std::move(clock);
}

void CLog::ResetForTest()
{
    CAutoLock lock(&m_lock);
    CloseFile();
    m_bEnded = false;
    m_wDay = 100;
    m_dwLogType = 3;
    m_dwLogHeadLevel = 3;
    m_dwLogLevel = 0x27;
    m_dwKeepDays = 30;
    Init();
}

void CLog::Now(SYSTEMTIME* time)
{
    if (m_clock)
        m_clock(time);
    else
        GetLocalTime(time);
}

void CLog::Write(const wchar_t* file, int line, int level, const wchar_t* format, va_list args)
{
    // A disabled level costs no locking.
    if (((DWORD)level & m_dwLogLevel) == 0)
        return;
    CAutoLock lock(&m_lock);
    if (m_bEnded)
        return;
    SYSTEMTIME now;
    Now(&now);

    wchar_t part[64];
    std::wstring header;
    if (m_dwLogHeadLevel & 1) {
        swprintf(part, 64, L"[%02u:%02u:%02u.%03u]|", (unsigned)now.wHour, (unsigned)now.wMinute,
                 (unsigned)now.wSecond, (unsigned)now.wMilliseconds);
        header += part;
    }
    if (m_dwLogHeadLevel & 2) {
        swprintf(part, 64, L"[TID:0x%04x]|", (unsigned)GetCurrentThreadId());
        header += part;
    }
    if (m_dwLogHeadLevel & 4) {
        swprintf(part, 64, L":%d]|", line);
        header += L"[";
        header += file ? file : L"";
        header += part;
    }
    header += L"[";
    header += LevelName(level);
    header += L"]|";
    // Leaves room for at least the line end, whatever the source file's name.
    if (header.size() > MaxLineChars - 2)
        header.resize(MaxLineChars - 2);

    // Tokens, passwords and stream keys never reach a log file in the clear; only
    // the part of a long message that fits the line is masked.
    std::wstring message = EscapeControls(MaskSecretsAndCut(FormatText(format, args), MaxLineChars - header.size()));
    FitLine(message, MaxLineChars - header.size());
    wmemcpy(m_szLine, header.data(), header.size());
    wmemcpy(m_szLine + header.size(), message.data(), message.size());
    size_t length = header.size() + message.size();
    m_szLine[length] = 0;

    if (m_dwLogType & 1)
        OutputDebugStringW(m_szLine);
    if (m_dwLogType & 2) {
        if (now.wDay != m_wDay) {
            CloseFile();
            DeleteOldLogs(m_dwKeepDays);
            OpenTodaysFile(now);
            m_wDay = now.wDay;
        }
        if (m_pFile) {
            std::string bytes;
            bytes.reserve(length * 2 + 4);
            for (size_t i = 0; i < length; ++i)
                AppendUtf16Le(bytes, m_szLine[i]);
            fwrite(bytes.data(), 1, bytes.size(), m_pFile);
            fflush(m_pFile);
        }
    }
}

// Appends to the day's file; a new file starts with the UTF-16LE byte-order mark.
// Other processes may read the file while it is open (no lock is taken on it).
void CLog::OpenTodaysFile(const SYSTEMTIME& now)
{
    if (m_strFolder.empty())
        return;
    std::wstring path = m_strFolder + GetExeName() + DatePart(now);
    m_pFile = fopen(PathToNarrow(path).c_str(), "abe");
    if (!m_pFile)
        return;
    if (fseek(m_pFile, 0, SEEK_END) == 0 && ftell(m_pFile) == 0) {
        static const unsigned char Bom[2] = {0xFF, 0xFE};
        fwrite(Bom, 1, sizeof(Bom), m_pFile);
        fflush(m_pFile);
    }
    int crashFd = g_crashFd.load();
    if (crashFd < 0)
        g_crashFd = fcntl(fileno(m_pFile), F_DUPFD_CLOEXEC, 0);
    else
        dup3(fileno(m_pFile), crashFd, O_CLOEXEC);
}

void CLog::DeleteOldLogs(DWORD keepDays)
{
    CAutoLock lock(&m_lock);
    if (m_strFolder.empty())
        return;
    std::list<std::wstring> files;
    FindFiles(files, m_strFolder, L"*.Log", false);
    if (files.empty())
        return;

    SYSTEMTIME now;
    Now(&now);
    FILETIME fileTime;
    if (!SystemTimeToFileTime(&now, &fileTime))
        return;
    ULONGLONG units = ((ULONGLONG)fileTime.dwHighDateTime << 32) | fileTime.dwLowDateTime;
    if (keepDays >= units / FileTimeUnitsPerDay)
        return;   // nothing can be that old
    units -= (ULONGLONG)keepDays * FileTimeUnitsPerDay;
    fileTime.dwLowDateTime = (DWORD)(units & 0xFFFFFFFFu);
    fileTime.dwHighDateTime = (DWORD)(units >> 32);
    SYSTEMTIME threshold;
    if (!FileTimeToSystemTime(&fileTime, &threshold))
        return;

    const std::wstring own = m_strFolder + GetExeName();
    const std::wstring thresholdName = own + DatePart(threshold);
    for (const std::wstring& path : files) {
        // Only the program's own dated files: a program whose name merely begins
        // with this one's keeps its files.
        if (path.compare(0, own.size(), own) != 0 || !IsDatePart(path.substr(own.size())))
            continue;
        if (path < thresholdName)
            DeleteFileW(path.c_str());
    }
}

namespace {

void WriteToDailyLog(const wchar_t* file, int line, int level, const wchar_t* format, va_list args)
{
    CLog::GetInstance()->Write(file, line, level, format, args);
}

} // namespace

void InstallDailyLog()
{
    SetLogSink(&WriteToDailyLog);
}

void RemoteLog(int type, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring text = FormatText(format, args);
    va_end(args);
    // Tokens and stream keys never leave the machine in a log line.
    text = EscapeControls(MaskSecretsAndCut(text, MaxLineChars));
    FitLine(text, MaxLineChars);
    CUploadLog::GetInstance()->AddLog(type, text);
}

// ---- crash report ---------------------------------------------------------------

namespace {

// backtrace_symbols_fd writes the frames here; the handler reads them back to write
// them as log lines. Both ends never block: what does not fit is cut.
int g_crashPipe[2] = {-1, -1};
char g_crashText[64 * 1024];

void WriteAll(int fd, const char* bytes, size_t length)
{
    while (length > 0) {
        ssize_t written = write(fd, bytes, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        length -= (size_t)written;
    }
}

// Narrow text as the log file's UTF-16LE; bytes past ASCII become "?".
void WriteAsUtf16(int fd, const char* text, size_t length)
{
    char units[512];
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = (unsigned char)text[i];
        units[n++] = c < 0x80 ? (char)c : '?';
        units[n++] = 0;
        if (n == sizeof(units)) {
            WriteAll(fd, units, n);
            n = 0;
        }
    }
    WriteAll(fd, units, n);
}

// "[TID:0x....]|[Error]|" as the log's default header writes it, less the time,
// which no async-signal-safe call gives in local time.
size_t CrashHeader(char* out, size_t room)
{
    char digits[16];
    size_t count = 0;
    for (unsigned tid = (unsigned)gettid(); tid != 0 || count < 4; tid >>= 4)
        digits[count++] = "0123456789abcdef"[tid & 0xF];
    const char lead[] = "[TID:0x";
    const char tail[] = "]|[Error]|";
    size_t length = 0;
    for (const char* c = lead; *c && length < room; ++c)
        out[length++] = *c;
    while (count > 0 && length < room)
        out[length++] = digits[--count];
    for (const char* c = tail; *c && length < room; ++c)
        out[length++] = *c;
    return length;
}

void WriteCrashLine(int fd, const char* text, size_t length)
{
    char header[64];
    size_t headerLength = CrashHeader(header, sizeof(header));
    WriteAsUtf16(fd, header, headerLength);
    WriteAsUtf16(fd, text, length);
    WriteAsUtf16(fd, "\r\n", 2);
}

} // namespace

void PrepareCrashLog()
{
    static std::atomic<bool> prepared{false};
    if (prepared.exchange(true))
        return;
    PrepareCrashFrames();
    if (pipe2(g_crashPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_crashPipe[0] = g_crashPipe[1] = -1;
}

void WriteCrashToLog(int signalNumber, const siginfo_t* info, void* context)
{
    int fd = g_crashFd.load();
    char line[96];
    const char lead[] = "crash: signal ";
    size_t length = 0;
    for (const char* c = lead; *c; ++c)
        line[length++] = *c;
    char digits[12];
    size_t count = 0;
    for (unsigned value = (unsigned)signalNumber; value != 0 || count == 0; value /= 10)
        digits[count++] = (char)('0' + value % 10);
    while (count > 0)
        line[length++] = digits[--count];
    const char tail[] = ", backtrace of the faulting thread:";
    for (const char* c = tail; *c; ++c)
        line[length++] = *c;
    if (fd >= 0)
        WriteCrashLine(fd, line, length);

    if (g_crashPipe[1] < 0)
        return;
    void* frames[kMaxCrashFrames];
    int frameCount = CollectCrashFrames(signalNumber, info, context, frames);
    backtrace_symbols_fd(frames, frameCount, g_crashPipe[1]);
    size_t size = 0;
    for (;;) {
        ssize_t got = read(g_crashPipe[0], g_crashText + size, sizeof(g_crashText) - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        size += (size_t)got;
        if (size == sizeof(g_crashText))
            break;
    }
    // The terminal shows where as well: the log may be missing or its day not open.
    WriteAll(STDERR_FILENO, g_crashText, size);
    if (fd < 0)
        return;
    for (size_t start = 0; start < size;) {
        size_t end = start;
        while (end < size && g_crashText[end] != '\n')
            ++end;
        WriteCrashLine(fd, g_crashText + start, end - start);
        start = end + 1;
    }
}
