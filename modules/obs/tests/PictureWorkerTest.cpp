// The engine's picture worker runs only while the engine does: closed, it takes no
// work and keeps no thread, so nothing posted during the engine's end runs beside
// libobs' shutdown, and no thread of it is left for the process's end to join.
#include "EngineTestSupport.h"
#include "PictureWorker.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

bool WaitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 20000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

TEST(PictureWorker, TakesWorkOnlyWhileOpenAndLeavesNoThreadWhenClosed)
{
    std::atomic<int> ran{0};
    EXPECT_FALSE(PostPictureWork([&] { ++ran; })) << "before the engine starts";
    OpenPictureWork();
    EXPECT_TRUE(PostPictureWork([&] { ++ran; }));
    EXPECT_TRUE(WaitFor([&] { return ran == 1; }));
    EXPECT_EQ(ThreadsNamed("kavro-pictures"), 1);

    // A piece under way ends before Close returns; what waits behind it is dropped.
    std::atomic<bool> begun{false};
    EXPECT_TRUE(PostPictureWork([&] {
        begun = true;
        while (!PictureWorkStopping()) std::this_thread::yield();
        ++ran;
    }));
    EXPECT_TRUE(PostPictureWork([&] { ran += 100; }));
    ASSERT_TRUE(WaitFor([&] { return begun.load(); }));
    ClosePictureWork();
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(ThreadsNamed("kavro-pictures"), 0);

    // Between the engine's two steps of its end: refused, and no thread starts again.
    EXPECT_FALSE(PostPictureWork([&] { ran += 1000; }));
    EXPECT_EQ(ThreadsNamed("kavro-pictures"), 0);
    ClosePictureWork();
    EXPECT_EQ(ran, 2);

    // The next engine opens it again.
    OpenPictureWork();
    EXPECT_TRUE(PostPictureWork([&] { ++ran; }));
    EXPECT_TRUE(WaitFor([&] { return ran == 3; }));
    ClosePictureWork();
    EXPECT_EQ(ThreadsNamed("kavro-pictures"), 0);
}

} // namespace
