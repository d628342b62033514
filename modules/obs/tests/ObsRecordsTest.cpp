// The media record's item list and the records' defaults.
#include "IObsCore.h"
#include <gtest/gtest.h>
#include <string>

TEST(VideoListRecord, HoldsTwentyItemsAndRefusesTheTwentyFirst)
{
    stVideoListInfo info;
    EXPECT_EQ(info.nCapacity, 1);
    const int capacities[] = {1, 2, 4, 4, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 16, 16, 20, 20, 20, 20};
    for (int i = 0; i < 20; ++i) {
        std::wstring text = L"item " + std::to_wstring(i);
        ASSERT_TRUE(info.AddItem(text.c_str(), (int)text.size())) << i;
        EXPECT_EQ(info.nCapacity, capacities[i]) << i;
    }
    EXPECT_FALSE(info.AddItem(L"one more", 8));
    EXPECT_EQ(info.nCount, 20);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(std::wstring(info.GetItem(i)), L"item " + std::to_wstring(i));
}

TEST(VideoListRecord, KeepsFiveHundredElevenCharactersAndRefusesLongerTexts)
{
    struct Case { int length; bool accepted; size_t kept; } cases[] = {
        {511, true, 511},   // fits with its terminator
        {512, true, 511},   // accepted, cut to the block
        {513, false, 0},    // too long
    };
    for (const Case& c : cases) {
        stVideoListInfo info;
        std::wstring text((size_t)c.length, L'a');
        EXPECT_EQ(info.AddItem(text.c_str(), c.length), c.accepted) << c.length;
        if (c.accepted) EXPECT_EQ(wcslen(info.GetItem(0)), c.kept);
        else EXPECT_EQ(info.nCount, 0);
    }
}

TEST(VideoListRecord, AFullRecordGrowsBeforeATextIsRefusedAndCopiesStopAtTheTerminator)
{
    stVideoListInfo info;
    info.AddItem(L"a", 1);
    std::wstring tooLong(513, L'x');
    EXPECT_FALSE(info.AddItem(tooLong.c_str(), 513));
    EXPECT_EQ(info.nCapacity, 2);
    EXPECT_EQ(info.nCount, 1);

    // A length beyond the text copies the text alone, nothing after its terminator.
    stVideoListInfo cut;
    const wchar_t text[8] = {L'a', L'b', L'c', L'\0', L'd', L'e', L'f', L'\0'};
    EXPECT_TRUE(cut.AddItem(text, 7));
    EXPECT_STREQ(cut.GetItem(0), L"abc");
    EXPECT_EQ(cut.GetItem(0)[4], L'\0');
}

TEST(VideoListRecord, GetItemOutsideTheCapacityIsNullAndUnfilledBlocksAreEmpty)
{
    stVideoListInfo info;
    info.AddItem(L"a", 1);
    info.AddItem(L"b", 1);
    info.AddItem(L"c", 1);   // capacity 4, count 3
    EXPECT_EQ(info.GetItem(-1), nullptr);
    EXPECT_EQ(info.GetItem(info.nCapacity), nullptr);
    ASSERT_NE(info.GetItem(info.nCount), nullptr);
    EXPECT_EQ(info.GetItem(info.nCount)[0], L'\0');
}

TEST(VideoListRecord, ExtraTextsAreCutAndCopiesAreIndependent)
{
    stVideoListInfo info;
    std::wstring longText(600, L'x');
    info.SetExtInfo(longText.c_str(), (int)longText.size());
    info.SetExtInfo2(L"second", 6);
    EXPECT_EQ(wcslen(info.szExtInfo), 511u);
    EXPECT_STREQ(info.szExtInfo2, L"second");
    info.AddItem(L"rtmp://127.0.0.1/live/a", 23);
    stVideoListInfo copy = info;
    copy.Release();
    EXPECT_EQ(copy.nCount, 0);
    EXPECT_STREQ(info.GetItem(0), L"rtmp://127.0.0.1/live/a");
}

TEST(VideoListRecord, Defaults)
{
    stVideoListInfo info;
    EXPECT_EQ(info.nVolume, 0);
    EXPECT_EQ(info.nTimeMs, 3000);
    EXPECT_EQ(info.nWidth, 1280);
    EXPECT_EQ(info.nHeight, 720);
    EXPECT_TRUE(info.bReplay);
    EXPECT_FALSE(info.bNoLocalMonitor);
}

TEST(EngineRecords, TimerAndScoreDefaults)
{
    stTimerInfo timer;
    EXPECT_EQ(timer.nFontSize, 32);
    EXPECT_EQ(timer.dwColor, 0xFFFFFFFFu);
    EXPECT_TRUE(timer.bShowHour);
    EXPECT_FALSE(timer.bCountUp);
    stTextScoreInfo score;
    EXPECT_TRUE(score.bFadeIn);
    EXPECT_EQ(score.nReserved1, 1000);
    EXPECT_EQ(score.nPackNameCapacity, 512);
    EXPECT_EQ(score.items[0].nNumber, -1);
    EXPECT_EQ(score.items[14].text.nFontSize, 20);
    EXPECT_EQ(score.items[3].text.nFaceCapacity, 128);
}

TEST(EngineRecords, CopyTextNeverWritesPastTheCapacity)
{
    wchar_t buffer[8];
    for (wchar_t& c : buffer) c = L'#';
    ObsCopyText(buffer, 4, L"abcdef");
    EXPECT_STREQ(buffer, L"abc");
    EXPECT_EQ(buffer[4], L'#');
    ObsCopyText(buffer, 0, L"abcdef");
    EXPECT_EQ(buffer[0], L'a');
}

TEST(EngineRecords, TextRecordDefaults)
{
    stTextInfo text;
    EXPECT_EQ(nullptr, text.pText);
    EXPECT_EQ(nullptr, text.pFontFace);
    EXPECT_EQ(40, text.nFontSize);
    EXPECT_EQ(0u, text.dwColor);
    EXPECT_EQ(-1, text.nEngineValue);
    EXPECT_EQ(0, text.nScrollSpeed);
    EXPECT_FALSE(text.bBold || text.bItalic || text.bUnderline || text.bVertical);
    EXPECT_EQ(0, text.nFromFile);
    EXPECT_EQ(nullptr, text.pFilePath);
    EXPECT_EQ(100, text.nOpacity);
    EXPECT_EQ(0, text.nBackOpacity);
    EXPECT_EQ(0xFFFFFFFFu, text.dwBackColor);
    EXPECT_FALSE(text.bOutline);
    EXPECT_EQ(0.0f, text.fOutlineSize);
    EXPECT_EQ(0xFFFFFFFFu, text.dwOutlineColor);
    EXPECT_EQ(0, text.nOutlineOpacity);
    EXPECT_FALSE(text.bCustomExtent || text.bWrap || text.bVAlignMode || text.bPointFilter || text.bMarqueeFlag);
    EXPECT_EQ(0, text.nExtentWidth);
    EXPECT_EQ(0, text.nExtentHeight);
    EXPECT_EQ(0, text.nAlign);
    EXPECT_EQ(34, text.nTextBoxWidth);
    EXPECT_EQ(34, text.nTextBoxHeight);
    EXPECT_EQ(nullptr, text.pHeadPicture);
    EXPECT_EQ(nullptr, text.pBodyPicture);
    EXPECT_EQ(nullptr, text.pRearPicture);
    EXPECT_EQ(-1, text.nPictureIndex);
}

TEST(EngineRecords, AnimationRecordDefaults)
{
    stAnimInfo anim;
    EXPECT_EQ(nullptr, anim.pPackPath);
    EXPECT_EQ(100, anim.nWidth);
    EXPECT_EQ(34, anim.nHeight);
    EXPECT_EQ(0, anim.nTextX);
    EXPECT_EQ(0, anim.nTextY);
    EXPECT_EQ(-1, anim.nX);
    EXPECT_EQ(-1, anim.nY);
    EXPECT_EQ(-1, anim.nAreaWidth);
    EXPECT_EQ(-1, anim.nAreaHeight);
    EXPECT_EQ(nullptr, anim.pBeginPictures);
    EXPECT_EQ(nullptr, anim.pFrontPictures);
    EXPECT_EQ(nullptr, anim.pBackPictures);
    EXPECT_EQ(nullptr, anim.pEndPictures);
    EXPECT_FALSE(anim.bLoaded || anim.bHasBegin || anim.bHasMiddle || anim.bHasFront || anim.bHasBack ||
                 anim.bHasEnd);
    EXPECT_EQ(0, anim.nInterval);
    EXPECT_EQ(3000, anim.nBeginDuration);
    EXPECT_EQ(10000, anim.nMiddleDuration);
    EXPECT_EQ(3000, anim.nEndDuration);
    EXPECT_EQ(40, anim.nFrontFrameDuration);
    EXPECT_EQ(40, anim.nBackFrameDuration);
    EXPECT_EQ(0, anim.nTimes);
    EXPECT_EQ(0, anim.nMarqueeId);
    EXPECT_EQ(0, anim.nAtmosphere);
    EXPECT_EQ(nullptr, anim.pReserved);
}
