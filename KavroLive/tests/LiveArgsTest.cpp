// What KavroLive reads from its start: the chat address, the process kind, the
// browser log's name and the token.
#include "ChatLink.h"
#include "LiveArgs.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(LiveArgs, ChatAddressFromUrlArguments)
{
    struct {
        std::vector<std::wstring> args;
        std::wstring expected;
        const char* why;
    } cases[] = {
        {{}, L"", "no argument: the parameter error"},
        {{L"URL=abc"}, L"", "the key is case-sensitive"},
        {{L"url="}, L"", "an empty address is the parameter error"},
        {{L"url=http://h/a b"}, L"http://h/ab", "a blank inside the one argument is removed"},
        {{L"\"url=http://h/a\""}, L"http://h/a", "double quotes are removed"},
        {{L"url=a=b"}, L"a=b", "split at the first ="},
        {{L"url=http://h/p?a=b"}, L"http://h/p?a=b", "a query stays"},
        {{L"url=x", L"url=y"}, L"y", "the last one wins"},
        {{L"url=x", L"url="}, L"", "a last empty one wins too"},
        {{L"--type=gpu", L"urlx=1", L"nothing", L"url=z"}, L"z", "other arguments are ignored"},
        {{L" url =q"}, L"q", "blanks around the key go as well"},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseChatUrl(c.args), c.expected) << c.why;
}

TEST(LiveArgs, CommandLineWinsOverTheEnvironment)
{
    EXPECT_EQ(ParseChatUrl(ChatArguments(L"url=http://env", {})), L"http://env");
    EXPECT_EQ(ParseChatUrl(ChatArguments(L"url=http://env", {L"url=http://cmd"})), L"http://cmd");
    EXPECT_EQ(ParseChatUrl(ChatArguments(L"", {L"url=http://cmd"})), L"http://cmd");

    setenv(KAVRO_LIVE_ARG_ENV, "url=http://127.0.0.1/room/chat/token/t1", 1);
    EXPECT_EQ(TakeChatArgFromEnvironment(), L"url=http://127.0.0.1/room/chat/token/t1");
    EXPECT_EQ(std::getenv(KAVRO_LIVE_ARG_ENV), nullptr) << "helpers must not inherit the token";
    EXPECT_EQ(TakeChatArgFromEnvironment(), L"");
}

TEST(LiveArgs, EngineTypeSwitchMarksAHelperStart)
{
    const char* renderer[] = {"KavroLive", "--type=renderer", nullptr};
    const char* other[] = {"KavroLive", "--type=gpu-process", "url=x", nullptr};
    const char* browser[] = {"KavroLive", "url=http://h/type=renderer", nullptr};
    EXPECT_TRUE(HasEngineTypeSwitch(2, renderer));
    EXPECT_TRUE(HasEngineTypeSwitch(3, other));
    EXPECT_FALSE(HasEngineTypeSwitch(2, browser));
}

TEST(LiveArgs, WebLogNameAndToken)
{
    std::tm when{};
    when.tm_year = 2018 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 5;
    when.tm_hour = 5;
    when.tm_min = 41;
    when.tm_sec = 40;
    EXPECT_EQ(WebLogFileName(when), L"Weblog_2018_12_05_054140.log");

    EXPECT_EQ(TokenOfChatUrl(L"http://h/room/chat/token/abc"), L"abc");
    EXPECT_EQ(TokenOfChatUrl(L"http://h/room/chat/token/"), L"");
    EXPECT_EQ(TokenOfChatUrl(L"http://h/room/chat"), L"") << "no token/: no token";
}
