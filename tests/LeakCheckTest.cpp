// The sanitizer build's leak check as the test runner sets it up: a program whose
// dynamic TLS has the layout that crashed LeakSanitizer's tracer (TlsLeakProbe) is
// checked to the end, and a leak in it still fails it with a report.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct stProbeRun {
    std::string output;
    int exitCode = -1;
};

stProbeRun RunProbe(const std::string& argument)
{
    stProbeRun run;
    std::string command = std::string(std::getenv("KAVRO_TEST_BIN")) + "/TlsLeakProbe " + argument + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, count);
    int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct stLeakCase {
    const char* argument;
    bool leaks;
};

class LeakCheck : public ::testing::TestWithParam<stLeakCase> {};

TEST_P(LeakCheck, EndsWithItsVerdictBesideTheMistakenTlsLayout)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "this build has no leak checker (the sanitizer build runs it)";
#endif
    const stLeakCase& c = GetParam();
    stProbeRun run = RunProbe(c.argument);
    ASSERT_NE(run.output.find("layout found after"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("LeakSanitizer has encountered a fatal error"), std::string::npos) << run.output;
    if (c.leaks) {
        EXPECT_NE(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("Direct leak of 777 byte"), std::string::npos) << run.output;
    } else {
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output.find("detected memory leaks"), std::string::npos) << run.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Probe, LeakCheck, ::testing::Values(stLeakCase{"", false}, stLeakCase{"leak", true}),
                         [](const auto& info) { return std::string(info.param.leaks ? "Leaking" : "Clean"); });

} // namespace
