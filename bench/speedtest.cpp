// The upload speed tester (InternetSpeed.so from the program folder) through the
// tests' rate-limiting relay to nginx-RTMP, at 500, 1000, 2000 and 8000 kbps: the
// measured average over the relay's limit and over what the relay forwarded in the
// same time (target: 0.9 to 1.1 for both at every rate), as the speed window polls
// it (every 100 ms, 10 s from the first value).
#include "DllLoader.h"
#include "IInternetSpeed.h"
#include "tests/RateLimitRelay.h"
#include "tests/RtmpServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct stRun {
    int average = 0;
    double relayKbps = 0;
};

// One test as the window runs it; false when no value came within 15 s.
bool Measure(IInternetSpeed* tester, const CRtmpServer& server, int kbps, stRun* run)
{
    CRateLimitRelay relay;
    if (!relay.Start(server.Port(), kbps)) return false;
    std::string url = "rtmp://127.0.0.1:" + std::to_string(relay.Port()) + "/live/bench" + std::to_string(kbps);
    tester->StartTest(std::wstring(url.begin(), url.end()));
    auto start = Clock::now();
    while (tester->GetCurrentKbps() == 0 && SecondsSince(start) < 15)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (tester->GetCurrentKbps() <= 0) {
        tester->StopTest();
        return false;
    }
    long long forwarded = relay.Forwarded();
    auto first = Clock::now();
    while (SecondsSince(first) < 10) {
        tester->GetCurrentKbps();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    run->average = tester->GetAverageKbps();
    run->relayKbps = (relay.Forwarded() - forwarded) * 8.0 / (SecondsSince(first) * 1000.0);
    tester->StopTest();
    return true;
}

} // namespace

int main()
{
    const char* dist = getenv("KAVRO_DIST");
    std::string module = std::string(dist ? dist : KAVRO_DIST_DIR) + "/InternetSpeed.so";
    CRtmpServer server;
    if (!server.Start()) {
        fprintf(stderr, "nginx with the RTMP module did not start\n");
        return 1;
    }
    CDllLoader loader;
    auto* tester = static_cast<IInternetSpeed*>(loader.LoadAndCreate(std::wstring(module.begin(), module.end()), "CreateInstance"));
    if (!tester) {
        fprintf(stderr, "cannot load %s\n", module.c_str());
        return 1;
    }
    printf("speed test through the relay, 10 s from the first value (target 0.9 to 1.1)\n");
    printf("%8s %10s %12s %12s %14s\n", "limit", "measured", "relay kbps", "over limit", "over relay");
    int status = 0;
    for (int kbps : {500, 1000, 2000, 8000}) {
        stRun run;
        if (!Measure(tester, server, kbps, &run)) {
            printf("%8d no value\n", kbps);
            status = 1;
            continue;
        }
        printf("%8d %10d %12.0f %12.3f %14.3f\n", kbps, run.average, run.relayKbps, run.average / (double)kbps,
               run.average / run.relayKbps);
    }
    return status;
}
