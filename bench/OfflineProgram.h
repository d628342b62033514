// Shared by the benchmarks that run KavroTVPlus itself: an offline login in a fresh
// data folder, driven through the start-up tests' X helpers, with the program's own
// log lines kept out of the report.
#pragma once
#include "BenchSupport.h"
#include "StartupTestSupport.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// Typed into the login window; the program's settings name them as its offline account.
const char* const kOfflineAccount = "bench@kavrotv.com";
const char* const kOfflinePassword = "Bench20261214";
// The room number every offline login gets; the room's settings live in its folder.
const char* const kOfflineRoom = "kavrotv.com";

// The rules notice was read, the offline account is ours, and the room has seen its
// first start: no question stops the main window's initialisation.
inline bool WriteOfflineSettings(const startup_test::CTestFolders& folders)
{
    std::string program = std::string("[General]\nshowProhibition=0\n[OfflineLogin]\nAccount=") + kOfflineAccount +
                          "\nPassword=" + kOfflinePassword + "\n";
    return startup_test::WriteFile(folders.Talvern() + "/global.ini", program) &&
           startup_test::WriteFile(folders.Talvern() + "/" + kOfflineRoom + "/global.ini", "[General]\nfirstStart=1\n");
}

// Starts the child with its output going to /dev/null: the programs' own log lines
// would drown the report.
inline bool StartQuiet(startup_test::CChild& child, const std::string& path, const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& env)
{
    fflush(stdout);
    fflush(stderr);
    int out = dup(STDOUT_FILENO), err = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    bool started = child.Start(path, args, env);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    for (int fd : {out, err, null}) close(fd);
    return started;
}

inline void EndTree(startup_test::CChild& child)
{
    if (child.Pid() > 0) KillDescendants(child.Pid());
    child.Kill();
}

// Types the offline account into the login window whose top left is (x, y) and
// presses its offline button.
inline void LogInOffline(int x, int y)
{
    using namespace startup_test;
    for (auto [at, text] : {std::pair{kAccountEdit, kOfflineAccount}, std::pair{kPasswordEdit, kOfflinePassword}}) {
        ClickAt(x + at.x, y + at.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));   // the focus follows the click
        TypeAscii(text);
    }
    ClickAt(x + kOfflineButton.x, y + kOfflineButton.y);
}
