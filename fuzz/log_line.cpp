// Log and remote-log lines holding outside text (replies, names, addresses): any
// UTF-8 and any wide values, also ones that are no character. A line in the file
// and a line waiting for the remote log stay within the line length.
#include "FuzzSupport.h"
#include "Log.h"
#include "TextHelpers.h"
#include "UploadLog.h"

#include <filesystem>
#include <sys/stat.h>

namespace {

const size_t kMaxLineChars = 2047;

std::string LogFile()
{
    std::error_code ignored;
    std::string folder = WideToUtf8(CLog::GetInstance()->GetFolder());
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        return entry.path().string();
    return std::string();
}

off_t FileSize(const std::string& path)
{
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("KAVRO_APPDATA", fuzz::ScratchDir().c_str(), 1);
    CLog::GetInstance()->ResetForTest();
    CLog::GetInstance()->m_dwLogType = 2;      // the file only
    CLog::GetInstance()->m_dwLogHeadLevel = 7;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses how the rest becomes wide text.
    std::wstring text;
    if (data[0] & 1) {
        text = Utf8ToWide(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    } else {
        for (size_t i = 1; i + 4 <= size; i += 4)
            text += (wchar_t)(data[i] | (data[i + 1] << 8) | (data[i + 2] << 16) | ((uint32_t)data[i + 3] << 24));
    }

    std::string file = LogFile();
    off_t before = FileSize(file);
    LogAt(L"fuzz.cpp", 1)(LOG_ERROR, L"reply: %ls", text.c_str());
    file = LogFile();
    off_t after = FileSize(file);
    // UTF-16LE: up to two units a character, and the byte-order mark of a new file.
    if (after - before > (off_t)(kMaxLineChars * 4 + 2))
        fuzz::Fail("a log line is longer than a line may be");
    if (after > (1 << 20))
        truncate(file.c_str(), 2);   // the byte-order mark stays

    RemoteLog(2, L"failed: %ls", text.c_str());
    std::vector<stRemoteLogEntry> waiting = CUploadLog::GetInstance()->GetWaiting();
    if (waiting.empty() || waiting.size() > CUploadLog::MaxWaitingLines)
        fuzz::Fail("the remote log does not keep its waiting lines");
    if (waiting.back().strContent.size() > kMaxLineChars)
        fuzz::Fail("a remote-log line is longer than a line may be");
    return 0;
}
