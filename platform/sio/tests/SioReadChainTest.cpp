// The read chain's executor: completions posted from one of its handlers run
// right after it, in order, without a turn of the io_context, but only up to a
// bound; a handler may end the chain's owner.
#include "sio/private/sio_read_chain.h"

#include <boost/asio/bind_executor.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;

struct stFixture {
    asio::io_context io{1};
    std::shared_ptr<sio::CReadChain> chain = std::make_shared<sio::CReadChain>(io);
    std::vector<std::string> order;

    template <class F>
    void PostOnChain(F f)
    {
        asio::post(asio::bind_executor(chain->get_executor(), std::move(f)));
    }
};

TEST(SioReadChain, PostedFromAHandlerRunsRightAfterItInOrder)
{
    stFixture f;
    bool inFirst = false;
    f.PostOnChain([&] {
        inFirst = true;
        f.order.push_back("first");
        f.PostOnChain([&] { f.order.push_back(inFirst ? "second inside first" : "second"); });
        f.PostOnChain([&] { f.order.push_back("third"); });
        inFirst = false;
    });
    asio::post(f.io, [&] { f.order.push_back("other"); });
    f.io.run();
    // Through the io_context alone, "other" would come before "second".
    EXPECT_EQ(f.order, (std::vector<std::string>{"first", "second", "third", "other"}));
}

TEST(SioReadChain, OtherHandlersGetATurnAfterABoundedRun)
{
    stFixture f;
    const int total = 3 * (int)sio::CReadChain::MAX_RUN;
    int ran = 0;
    int ranBeforeOther = -1;
    std::function<void()> step = [&] {
        ++ran;
        if (ran < total)
            f.PostOnChain([&] { step(); });
    };
    f.PostOnChain([&] { step(); });
    asio::post(f.io, [&] { ranBeforeOther = ran; });
    f.io.run();
    EXPECT_EQ(ran, total);
    EXPECT_EQ(ranBeforeOther, (int)sio::CReadChain::MAX_RUN);
}

TEST(SioReadChain, AHandlerMayEndTheChainsOwner)
{
    asio::io_context io{1};
    struct stOwner {
        std::shared_ptr<sio::CReadChain> chain;
    };
    auto owner = std::make_shared<stOwner>();
    owner->chain = std::make_shared<sio::CReadChain>(io);
    std::weak_ptr<sio::CReadChain> weakChain = owner->chain;
    int ran = 0;
    // Each handler holds the owner, as a session's handlers hold their session;
    // the last one queued drops the last reference while the chain runs it.
    auto post = [](const std::shared_ptr<stOwner>& o, auto f) {
        asio::post(asio::bind_executor(o->chain->get_executor(), std::move(f)));
    };
    post(owner, [&ran, &post, o = owner]() mutable {
        ++ran;
        post(o, [&ran, o]() mutable { ++ran; o.reset(); });
        o.reset();
    });
    owner.reset();
    io.run();
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(weakChain.expired());
}

} // namespace
