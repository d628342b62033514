// One KavroTVPlus per user, with real processes under X: a second start while the
// first runs exits with 0 and the first's window comes to the front; once the first
// is killed, the next start goes ahead.
#include "SingleInstance.h"
#include "StartupTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace startup_test;

namespace {

const int kWindowBoundMs = 30000;

bool IsOnTop(unsigned long window)
{
    std::vector<unsigned long> order = StackingOrder();
    return !order.empty() && order.back() == window;
}

} // namespace

TEST(SingleInstance, ASecondStartRaisesTheFirstAndEnds)
{
    if (!UsePrivateDisplay()) GTEST_SKIP() << "needs Xvfb";
    std::string program = DistDir() + "/KavroTVPlus";
    if (!Exists(program)) GTEST_SKIP() << "this build has no KavroTVPlus";
    CTestFolders folders;   // its own runtime folder: its own guard
    ASSERT_TRUE(folders.Ready());
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);

    CChild first;
    ASSERT_TRUE(first.Start(program, {"NoNeedUpdate"}));
    unsigned long login = FindWindowOf(first.Pid(), "星澜登录", kWindowBoundMs);
    ASSERT_NE(login, 0u);
    unsigned long cover = CoverScreen();
    ASSERT_NE(cover, 0u);
    ASSERT_TRUE(WaitFor([&] { return IsOnTop(cover); }, 5000));

    CChild second;
    ASSERT_TRUE(second.Start(program, {"NoNeedUpdate"}));
    EXPECT_EQ(second.Wait(15000), 0) << "the second start ends by itself, with 0";
    EXPECT_TRUE(WaitFor([&] { return IsOnTop(login); }, 5000)) << "the first's login window comes to the front";
    EXPECT_NE(LogText(folders.AppData()).find(L"Another start asked for the window: raised"), std::wstring::npos);
    Uncover(cover);

    first.Kill();
    CChild third;
    ASSERT_TRUE(third.Start(program, {"NoNeedUpdate"}));
    EXPECT_NE(FindWindowOf(third.Pid(), "星澜登录", kWindowBoundMs), 0u) << "after the first died, a start goes ahead";
    third.Kill();
}

TEST(SingleInstance, TheGuardInOneProcess)
{
    CTestFolders folders;
    ASSERT_TRUE(folders.Ready());
    CSingleInstance first;
    EXPECT_EQ(first.Acquire(), CSingleInstance::INSTANCE_FIRST);
    // Another guard object stands for another start: it finds the mutex taken and
    // reaches the first's socket.
    CSingleInstance second;
    EXPECT_EQ(second.Acquire(), CSingleInstance::INSTANCE_OTHER_RUNNING);
    EXPECT_NE(LogText(folders.AppData()).find(L"asked it to show its window"), std::wstring::npos);
    first.Release();
    CSingleInstance third;
    EXPECT_EQ(third.Acquire(), CSingleInstance::INSTANCE_FIRST);
}
