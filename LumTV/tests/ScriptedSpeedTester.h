// A scripted upload speed tester for the speed window's tests, answering from the
// test's own clock and recording every call; and the window's timer steps on that
// clock.
#pragma once
#include "IInternetSpeed.h"
#include "dialogs/WndSpeed.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

class CScriptedTester : public IInternetSpeed {
public:
    explicit CScriptedTester(const DWORD* clock) : m_clock(clock) {}

    std::function<int(DWORD)> current = [](DWORD) { return 800; };
    int average = 800;
    std::vector<std::string> calls;
    std::wstring address;

    void StartTest(std::wstring url) override
    {
        calls.push_back("StartTest");
        address = url;
    }
    void StopTest() override { calls.push_back("StopTest"); }
    int GetCurrentKbps() override
    {
        calls.push_back("GetCurrentKbps");
        return current(*m_clock);
    }
    int GetAverageKbps() override
    {
        calls.push_back("GetAverageKbps");
        return average;
    }
    int Count(const std::string& op) const { return (int)std::count(calls.begin(), calls.end(), op); }

private:
    const DWORD* m_clock;
};

namespace speed_test {

inline bool Ended(CWndSpeed* window)
{
    return window->GetPaintManager()->FindControl(L"ID_VERTICAL_SPEED_PROMPT")->IsVisible();
}

// Steps the window every 100 ms of the clock from now until its test ends; the
// milliseconds after start at which it ended (-1: not within the bound).
inline int StepUntilEnded(CWndSpeed* window, DWORD& now, DWORD start, int boundMs = 30000)
{
    for (now += 100; (int)(DWORD)(now - start) <= boundMs; now += 100) {
        window->OnSpeedTimer();
        if (Ended(window)) return (int)(DWORD)(now - start);
    }
    return -1;
}

} // namespace speed_test
