// What a page's text becomes in a log line, and how many of its lines get there.
#include "guard/PageLog.h"

#include <gtest/gtest.h>

TEST(PageLog, AddressesInAPagesTextAreCutToTheirOrigin)
{
    const struct {
        const char* text;
        const char* logged;
        const char* why;
    } cases[] = {
        {"Refused to execute script from 'http://cdn.example:8080/a.png?sig=K' because",
         "Refused to execute script from 'http://cdn.example:8080' because", "a query value"},
        {"load https://h.example/k3y-K/x.js failed", "load https://h.example failed", "a key in the path"},
        {"at http://u:K@h.example/x#pass=K", "at http://h.example", "user, password and fragment"},
        {"ws://h.example?sid=K and wss://h.example:9/s", "ws://h.example and wss://h.example:9", "two addresses, sockets too"},
        {"blob:https://h.example/1-2-3", "blob:https://h.example", "an address inside another"},
        {"(http://h.example\\K) x", "(http://h.example x", "a backslash ends the host; a bracket cannot end an address"},
        {"no  address\there", "no address here", "blanks run together"},
        {"ratio 3://", "ratio 3://", "not an address: a scheme starts with a letter"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageTextForLog(QString::fromUtf8(c.text), 200).toStdString(), c.logged) << c.why;
    EXPECT_EQ(PageTextForLog(std::wstring(L"见 http://h.example/?auth=K"), 200), L"见 http://h.example") << "wide text";
    EXPECT_EQ(PageTextForLog(QString(500, 'x'), 200).size(), 200) << "cut short";
}

// A text too long to search whole is cut first; an address the cut runs through
// keeps its scheme only (its user part might have been cut in two).
TEST(PageLog, AnAddressAtTheCutOfAHugeTextKeepsNothingButItsScheme)
{
    for (int before : {0, 1, 100}) {
        QString text = QString(16384 - 20 - before, 'x') + " http://user:K" + QString(200000, 'K') + "@h.example/";
        QString logged = PageTextForLog(text, 1 << 20);
        EXPECT_FALSE(logged.contains('K')) << before;
        EXPECT_TRUE(logged.endsWith("http://")) << before;
    }
}

TEST(PageLog, ABudgetLetsItsLinesThroughAndCountsTheRest)
{
    CLineBudget budget(3, 60000);
    int leftOut = -1, taken = 0;
    for (int i = 0; i < 1000; ++i) taken += budget.Take(leftOut);
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(leftOut, 0) << "none left out before the three";
    CLineBudget stretch(2, 1);   // a stretch of 1 ms: the next stretch comes soon
    ASSERT_TRUE(stretch.Take(leftOut));
    ASSERT_TRUE(stretch.Take(leftOut));
    int refused = 0;
    while (!stretch.Take(leftOut)) ++refused;
    EXPECT_EQ(leftOut, refused) << "the count of those left out comes with the next line";
}
