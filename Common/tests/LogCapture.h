// Points the program's log at a fresh data folder for the test program's life,
// so tests never write into the user's own, and lets them look for a line.
#pragma once
#include "Log.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class CLogCapture {
public:
    CLogCapture()
    {
        char pattern[] = "/tmp/kavro-log-XXXXXX";
        if (mkdtemp(pattern)) {
            m_folder = pattern;
            setenv("KAVRO_APPDATA", pattern, 1);
        }
        InstallDailyLog();
    }
    ~CLogCapture()
    {
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }

    // True when a log file holds the text (the files are UTF-16LE).
    static bool Contains(const std::wstring& text) { return Count(text, 1) > 0; }

    // How often the log files hold the text, counting up to `upTo`.
    static size_t Count(const std::wstring& text, size_t upTo = SIZE_MAX)
    {
        std::string needle;
        for (wchar_t c : text) {
            needle += (char)(c & 0xFF);
            needle += (char)((c >> 8) & 0xFF);
        }
        size_t found = 0;
        std::error_code error;
        std::filesystem::path folder(CLog::GetInstance()->GetFolder());
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Code units start at even offsets after the two-byte mark.
            for (size_t at = bytes.find(needle); at != std::string::npos && found < upTo; at = bytes.find(needle, at + 1))
                if (at % 2 == 0)
                    ++found;
        }
        return found;
    }

private:
    std::filesystem::path m_folder;
};
