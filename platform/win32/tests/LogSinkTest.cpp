// The layers' log lines reach the sink the program installed, with their source
// place and level, and nothing is written before one is installed.
#include "win32/LogSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct stLine {
    std::wstring file;
    int line;
    int level;
    std::wstring text;
};
std::vector<stLine> g_lines;

void Collect(const wchar_t* file, int line, int level, const wchar_t* format, va_list args)
{
    wchar_t text[256];
    vswprintf(text, 256, format, args);
    g_lines.push_back({file, line, level, text});
}

TEST(LogSink, LinesReachTheInstalledSinkOnly)
{
    g_lines.clear();
    SetLogSink(nullptr);
    LogAt(L"early.cpp", 1)(LOG_ERROR, L"before the program installed its logger");
    EXPECT_TRUE(g_lines.empty());

    SetLogSink(&Collect);
    EXPECT_EQ(&Collect, KavroInstalledLogSink());
    LogAt(__FILEW__, 42)(LOG_WARNING, L"%ls %d", L"宽字", 7);
    ASSERT_EQ(1u, g_lines.size());
    EXPECT_EQ(L"LogSinkTest.cpp", g_lines[0].file);
    EXPECT_EQ(42, g_lines[0].line);
    EXPECT_EQ(LOG_WARNING, g_lines[0].level);
    EXPECT_EQ(L"宽字 7", g_lines[0].text);

    SetLogSink(nullptr);
    LogAt(L"late.cpp", 2)(LOG_SAY, L"after the sink was removed");
    EXPECT_EQ(1u, g_lines.size());
}

TEST(LogSink, TheProgramItselfHasNoHostToForwardTo)
{
    // Only a module finds a sink of the program's other than its own copy.
    SetLogSink(&Collect);
    EXPECT_EQ(nullptr, HostLogSink());
    SetLogSink(nullptr);
}

} // namespace
