// Ten lives and stops of KavroTVPlus to a local nginx-RTMP server, recording while
// live, driven as a host does (the start option, the room title dialog, the stop
// option): what the program holds after each stop, its resident size, threads and
// descriptors, against the second stop's. The first live makes what every later one
// reuses (the encoder's libraries, the dialogs' pictures), so the second is the
// reference: a host's tenth live should cost what the second did.
//
// Needs Xvfb, nginx with its RTMP module and node for the site simulator; each live
// lasts until nginx's recording of it grows. KAVRO_BENCH_LIVES changes the count.
#include "GoLiveTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace golive_test;

namespace {

const int kSettleMs = 3000;   // the end's reports and the floating window's close

struct stHeld {
    long rssKb = 0;
    int threads = 0;
    int descriptors = 0;
};

long StatusKb(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

int Entries(const std::string& folder)
{
    std::error_code error;
    int count = 0;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) ++count;
    return count;
}

stHeld Held(pid_t pid)
{
    std::string proc = "/proc/" + std::to_string(pid);
    return {StatusKb(pid, "VmRSS"), Entries(proc + "/task"), Entries(proc + "/fd")};
}

int Occurrences(const std::wstring& text, const std::wstring& what)
{
    int count = 0;
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

class Lives : public CGoLiveTest {};

} // namespace

TEST_F(Lives, WhatTheProgramHoldsAfterEachStop)
{
    int lives = getenv("KAVRO_BENCH_LIVES") ? std::max(2, atoi(getenv("KAVRO_BENCH_LIVES"))) : 10;
    ClickIn(m_main, kRecordWhileLive);   // "同步录制"
    std::vector<stHeld> held;
    for (int live = 1; live <= lives; ++live) {
        GoLive();
        ASSERT_TRUE(WaitFor([&] { return Count("/anchor-sign-log") == live; }, kBoundMs)) << "live " << live;
        m_starts = live;
        ASSERT_TRUE(Grows(m_rtmp.Recording(kKey))) << "live " << live << " reaches nginx";
        ClickIn(m_main, kStartOption);
        if (FindWindowOf(m_child.Pid(), "星澜提示框", 2000)) AnswerMsgBoxOf(m_child.Pid(), -1);
        ASSERT_TRUE(WaitFor([&] { return FlowCommands().size() == (size_t)(2 * live); }, kBoundMs)) << "stop " << live;
        ASSERT_TRUE(WaitFor([&] { return Occurrences(Log(), L"WM_OBS_ONLINE_END Tick") == live; }, kBoundMs));
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
        held.push_back(Held(m_child.Pid()));
        printf("after stop %2d: %6.1f MB resident, %3d threads, %3d descriptors\n", live, held.back().rssKb / 1024.0,
               held.back().threads, held.back().descriptors);
        fflush(stdout);
    }
    if (!m_recordedWhileLive) printf("less than 5 GB free: went live without recording\n");
    const stHeld& second = held[1];
    const stHeld& last = held.back();
    printf("after stop %d against stop 2: resident %.2fx (%+.1f MB, %+.1f MB a live), threads %+d, descriptors %+d\n",
           lives, (double)last.rssKb / (double)second.rssKb, (last.rssKb - second.rssKb) / 1024.0,
           (last.rssKb - second.rssKb) / 1024.0 / (lives - 2 > 0 ? lives - 2 : 1), last.threads - second.threads,
           last.descriptors - second.descriptors);
}
