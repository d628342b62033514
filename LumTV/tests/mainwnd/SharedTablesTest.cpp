// The settings pages' choice lists, the main window's records and the source-type tests.
#include "SharedTables.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

// Scans in table order and returns a pointer into the table itself, so the result lives as long as
// the table; with equal values the first row wins. The array reference lets the compiler deduce N,
// which means a plain pointer cannot be passed.
template <size_t N>
const stOptionItem* FindByValue(const stOptionItem (&table)[N], int value)
{
    for (const stOptionItem& row : table)
        if (row.nValue == value)
            return &row;
    return nullptr;
}

template <size_t N>
const stOptionItem* FindByName(const stOptionItem (&table)[N], const wchar_t* name)
{
    for (const stOptionItem& row : table)
        if (row.strName == name)
            return &row;
    return nullptr;
}

TEST(SharedTables, ResolutionRows)
{
    struct Row {
        const wchar_t* name;
        int width, height;
    } rows[] = {
        {L"1280*720(16:9) 720P(推荐)", 1280, 720},
        {L"1920*1080(16:9) 1080P", 1920, 1080},
        {L"960*540(16:9) 540P", 960, 540},
        {L"864*480(16:9) 480P", 864, 486},   // the text says 480, the output is 486
        {L"640*360(16:9) 360P", 640, 360},
    };
    // An ASSERT, because the loop indexes ResolutionTable by the size of rows; with a shorter
    // table it would read past the end.
    ASSERT_EQ(std::size(rows), std::size(ResolutionTable));
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(DuiLib::CDuiString(rows[i].name), ResolutionTable[i].strName) << i;
        EXPECT_EQ(rows[i].width, ResolutionTable[i].nValue) << i;
        EXPECT_EQ(rows[i].height, ResolutionTable[i].nValue2) << i;
    }
    // Finds the row by its text instead of its index, so the 864 by 486 pair stays pinned to the
    // 480P label wherever the row stands.
    const stOptionItem* row480 = FindByName(ResolutionTable, L"864*480(16:9) 480P");
    ASSERT_NE(nullptr, row480);
    EXPECT_EQ(864, row480->nValue);
    EXPECT_EQ(486, row480->nValue2);
}

TEST(SharedTables, BitrateRows)
{
    ASSERT_EQ(26u, std::size(BitrateTable));
    // Steps of 100 from 200 to 2200 make 21 rows, steps of 200 from 2400 to 3000 make four more,
    // and 8000 is the last, 26 in all.
    const int expected[26] = {200,  300,  400,  500,  600,  700,  800,  900,  1000, 1100, 1200, 1300, 1400,
                              1500, 1600, 1700, 1800, 1900, 2000, 2100, 2200, 2400, 2600, 2800, 3000, 8000};
    for (size_t i = 0; i < 26; ++i) {
        EXPECT_EQ(expected[i], BitrateTable[i].nValue) << i;
        // Each label is its plain number, except that 1500 carries a suffix and is compared on its
        // own below.
        if (expected[i] != 1500) {
            EXPECT_EQ(DuiLib::CDuiString(std::to_wstring(expected[i])), BitrateTable[i].strName) << i;
        }
    }
    const stOptionItem* recommended = FindByValue(BitrateTable, 1500);
    ASSERT_NE(nullptr, recommended);
    EXPECT_STREQ(L"1500(推荐)", recommended->strName.GetData());
    EXPECT_EQ(nullptr, FindByValue(BitrateTable, 1234));
}

TEST(SharedTables, SmallTables)
{
    struct Row {
        const stOptionItem* item;
        const wchar_t* name;
        int value;
    } rows[] = {
        {&FrameRateTable[0], L"20fps", 20},
        {&FrameRateTable[1], L"25fps(推荐)", 25},
        {&FrameRateTable[4], L"50fps", 50},
        {&QualityTable[0], L"高（CPU消耗高）", 10},
        {&QualityTable[1], L"中（CPU消耗一般）", 5},
        {&QualityTable[2], L"低（CPU消耗低）", 2},
        {&SizeTable[2], L"14", 14},
        {&ColourTable[0], L"0xFFFFFFFF", 0},
        {&ColourTable[3], L"0xFFFF6C00", 3},
        {&BarrageImageTable[0], L"Barrage_statistics_bg.png", 36},
        {&BarrageImageTable[4], L"Barrage_gift_bg_BIG.png", 48},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(row.name, row.item->strName.GetData());
        EXPECT_EQ(row.value, row.item->nValue) << row.item->strName.GetData();
    }
    EXPECT_EQ(5u, std::size(FrameRateTable));
    EXPECT_EQ(4u, std::size(ColourTable));
}

TEST(SharedTables, EncoderRows)
{
    ASSERT_EQ(3u, std::size(EncoderTable));
    // The first description opens with a full-width parenthesis and closes with an ASCII one.
    EXPECT_STREQ(L"软件编码（画质较好，CPU消耗较大)", EncoderTable[0].strDescription.GetData());
    EXPECT_STREQ(L"x264", EncoderTable[0].strEncoder.GetData());
    EXPECT_STREQ(L"NVENC", EncoderTable[1].strEncoder.GetData());
    EXPECT_STREQ(L"硬件编码（使用Intel CPU上的集成显卡）", EncoderTable[2].strDescription.GetData());
    EXPECT_STREQ(L"QSV", EncoderTable[2].strEncoder.GetData());
    EXPECT_STREQ(L"JavaScriptCallCpp", JavaScriptCallCpp.GetData());
}

TEST(SharedTables, SourceTypeTests)
{
    // The two tests overlap without either containing the other: 4 and 7 pass both, 1 and 49 are
    // basic only, 53 and 62 are playable only, and 50 and -1 pass neither. Some samples are
    // neighbours on either side of a change, such as 49 and 50.
    struct Row {
        int type;
        bool basic, playable;
    } rows[] = {
        {0, false, false},  {1, true, false},   {3, true, false},   {4, true, true},    {7, true, true},
        {8, true, false},   {49, true, false},  {50, false, false}, {52, false, false}, {53, false, true},
        {56, false, true},  {57, false, false}, {60, false, true},  {61, false, false}, {62, false, true},
        {63, false, false}, {-1, false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.basic, IsBasicSourceType(row.type)) << row.type;
        EXPECT_EQ(row.playable, IsPlayableSourceType(row.type)) << row.type;
    }
}

TEST(SharedTables, QueueAndListRecords)
{
    stDownloadTask task;
    EXPECT_EQ(nullptr, task.pOwner);
    EXPECT_TRUE(task.strUrl.empty() && task.strName.empty() && task.strFolder.empty());
    EXPECT_EQ(nullptr, task.pDone);
    EXPECT_EQ(nullptr, task.pProgress);
    EXPECT_EQ(0, task.nKind);
    EXPECT_EQ(0, task.param.nId);
    EXPECT_EQ(0, task.param.nSpeed + task.param.nInterval + task.param.nDuration + task.param.nTimes);
    // These two start at -1 while the param's other numbers start at 0, so zeroing the whole
    // record would give different defaults.
    EXPECT_EQ(-1, task.param.nPx);
    EXPECT_EQ(-1, task.param.nPy);

    // Copies own their strings.
    task.strName = L"12_星空";
    task.param.strMessage = L"hello";
    // The copy is taken before the original changes; one string is then reassigned and the other
    // cleared, so a copy that shared storage in either record would show it.
    stDownloadTask copy = task;
    task.strName = L"changed";
    task.param.strMessage.clear();
    EXPECT_EQ(L"12_星空", copy.strName);
    EXPECT_EQ(L"hello", copy.param.strMessage);

    stMarqueeItem marquee;
    EXPECT_EQ(-1, marquee.nId);
    EXPECT_EQ(nullptr, marquee.pOption);
    EXPECT_TRUE(marquee.strName.empty());

    stResourceItem resource;
    EXPECT_TRUE(resource.strUrl.empty());
    EXPECT_FALSE(resource.bNeedDownload);
}

TEST(DuiString, BasicOperations)
{
    // The finished text is "Hello, World", with W at index 7 and the second o at 8; the offsets
    // below follow from that.
    DuiLib::CDuiString text(L"Hello");
    text += L", ";
    text += DuiLib::CDuiString(L"World");
    EXPECT_EQ(12, text.GetLength());
    EXPECT_TRUE(text == L"Hello, World");
    EXPECT_EQ(0, text.CompareNoCase(L"hello, world"));
    EXPECT_NE(0, text.Compare(L"hello, world"));
    EXPECT_STREQ(L"Hello", text.Left(5).GetData());
    EXPECT_STREQ(L"World", text.Mid(7).GetData());
    EXPECT_STREQ(L"orl", text.Mid(8, 3).GetData());
    EXPECT_STREQ(L"ld", text.Right(2).GetData());
    EXPECT_STREQ(L"", text.Mid(40).GetData());
    EXPECT_EQ(7, text.Find(L"World"));
    EXPECT_EQ(-1, text.Find(L"world"));
    EXPECT_EQ(4, text.Find(L'o'));
    EXPECT_EQ(8, text.Find(L'o', 5));
    // The return value counts replacements. The inserted text is not searched again: the two
    // letters in Hello become four, and the one in World becomes two.
    EXPECT_EQ(3, text.Replace(L"l", L"LL"));
    EXPECT_STREQ(L"HeLLLLo, WorLLd", text.GetData());
    text.MakeLower();
    EXPECT_STREQ(L"hellllo, worlld", text.GetData());
    text.MakeUpper();
    EXPECT_STREQ(L"HELLLLO, WORLLD", text.GetData());
    EXPECT_TRUE(DuiLib::CDuiString().IsEmpty());
    EXPECT_STREQ(L"ab", (DuiLib::CDuiString(L"a") + L"b").GetData());
    // The temporary string dies at the end of this statement, but raw points at one of the two
    // literals, which outlive it.
    const wchar_t* raw = DuiLib::CDuiString(L"x") == L"x" ? L"same" : L"different";
    EXPECT_STREQ(L"same", raw);
}

TEST(DuiString, FormatGrowsForLongTexts)
{
    DuiLib::CDuiString text;
    // %ls takes the wide argument and %s the narrow one, the standard C rule for wide formats. The
    // returned length is 2 + 1 + 3 + 1 + 6 = 13 characters.
    EXPECT_EQ(13, text.Format(L"%d-%ls-%s", 42, L"宽字符", "narrow"));
    EXPECT_STREQ(L"42-宽字符-narrow", text.GetData());
    // 5000 letters and two brackets make 5002, so the last valid index is 5001; checking both ends
    // shows that the text was not cut.
    std::wstring longText(5000, L'z');
    text.Format(L"[%ls]", longText.c_str());
    EXPECT_EQ(5002, text.GetLength());
    EXPECT_EQ(L'[', text[0]);
    EXPECT_EQ(L']', text.GetAt(5001));
}

} // namespace
