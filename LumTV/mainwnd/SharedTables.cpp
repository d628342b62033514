/*
 * Holds the constant rows behind the settings choices and the range tests that sort source type
 * codes. The header declares the same array lengths, so adding a row means changing both places.
 * The two tests overlap: codes 4 to 7 pass both, while 53 to 56, 60 and 62 pass only the playable
 * one.
 */
#include "SharedTables.h"

const stOptionItem ResolutionTable[5] = {
    {L"1280*720(16:9) 720P(推荐)", 1280, 720},
    {L"1920*1080(16:9) 1080P", 1920, 1080},
    {L"960*540(16:9) 540P", 960, 540},
    {L"864*480(16:9) 480P", 864, 486},   // 486, whatever the text says: the engine's 480P size
    {L"640*360(16:9) 360P", 640, 360},
};

// These rows give one number and leave nValue2 at its default of 0.
const stOptionItem FrameRateTable[5] = {
    {L"20fps", 20}, {L"25fps(推荐)", 25}, {L"30fps", 30}, {L"40fps", 40}, {L"50fps", 50},
};

// The steps are uneven: 100 up to 2200, 200 up to 3000, then a jump to 8000. A row's index
// therefore cannot be computed from its rate.
const stOptionItem BitrateTable[26] = {
    {L"200", 200}, {L"300", 300}, {L"400", 400}, {L"500", 500}, {L"600", 600},
    {L"700", 700}, {L"800", 800}, {L"900", 900}, {L"1000", 1000}, {L"1100", 1100},
    {L"1200", 1200}, {L"1300", 1300}, {L"1400", 1400}, {L"1500(推荐)", 1500},
    {L"1600", 1600}, {L"1700", 1700}, {L"1800", 1800}, {L"1900", 1900}, {L"2000", 2000},
    {L"2100", 2100}, {L"2200", 2200}, {L"2400", 2400}, {L"2600", 2600}, {L"2800", 2800},
    {L"3000", 3000}, {L"8000", 8000},
};

const stEncoderItem EncoderTable[3] = {
    {L"软件编码（画质较好，CPU消耗较大)", L"x264"},
    {L"硬件编码（使用独立显卡）", L"NVENC"},
    {L"硬件编码（使用Intel CPU上的集成显卡）", L"QSV"},
};

const stOptionItem QualityTable[3] = {
    {L"高（CPU消耗高）", 10}, {L"中（CPU消耗一般）", 5}, {L"低（CPU消耗低）", 2},
};

const stOptionItem SizeTable[3] = {
    {L"10", 10}, {L"12", 12}, {L"14", 14},
};

const stOptionItem ColourTable[4] = {
    {L"0xFFFFFFFF", 0}, {L"0xFFFFE400", 1}, {L"0xFFFFA500", 2}, {L"0xFFFF6C00", 3},
};

// The values 30 and 48 each occur twice, so a value alone does not identify a picture.
const stOptionItem BarrageImageTable[5] = {
    {L"Barrage_statistics_bg.png", 36}, {L"Barrage_item_Big.png", 48}, {L"Barrage_item.png", 30},
    {L"Barrage_gift_bg.png", 30}, {L"Barrage_gift_bg_BIG.png", 48},
};

const DuiLib::CDuiString JavaScriptCallCpp = L"JavaScriptCallCpp";

bool IsPlayableSourceType(int type)
{
    return (type >= 4 && type <= 7) || (type >= 53 && type <= 56) || type == 60 || type == 62;
}

bool IsBasicSourceType(int type)
{
    return type > 0 && type < 50;
}
