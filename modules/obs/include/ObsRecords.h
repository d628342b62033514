// Records exchanged with the broadcasting engine besides the text and animation
// records of Common/SharedTables.h. Strings are wide; colours are 0xAARRGGBB.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cwchar>
#include <vector>

// Size of every name, path and text buffer the engine fills when no other size is given.
constexpr int kObsTextChars = 512;

// Copies at most capacity - 1 characters of text into a zero-filled buffer.
inline void ObsCopyText(wchar_t* buffer, int capacity, const wchar_t* text, int length = -1)
{
    if (!buffer || capacity < 1) return;
    std::fill(buffer, buffer + capacity, L'\0');
    if (!text) return;
    size_t n = length < 0 ? wcslen(text) : (size_t)length;
    n = std::min(n, (size_t)capacity - 1);
    std::copy(text, text + n, buffer);
}

// The media record: a list of paths or addresses and the media settings. Items are
// 512-character blocks; the capacity starts at 1 and doubles up to 20.
struct stVideoListInfo {
    static constexpr int kMaxItems = 20;

    stVideoListInfo() { m_items.resize(1); }

    // Appends one text of at most 512 characters (511 kept); false when 20 are held
    // or the text is longer.
    bool AddItem(const wchar_t* text, int length)
    {
        if (!text || length < 0 || length > kObsTextChars) return false;
        if (nCount >= (int)m_items.size() && (int)m_items.size() < kMaxItems)
            m_items.resize(std::min(std::max<size_t>(1, m_items.size() * 2), (size_t)kMaxItems));
        nCapacity = (int)m_items.size();
        if (nCount >= nCapacity) return false;
        ObsCopyText(m_items[nCount].data(), kObsTextChars, text, length);
        ++nCount;
        return true;
    }
    // Item index (empty while unfilled); null outside 0 .. capacity - 1.
    const wchar_t* GetItem(int index) const
    {
        return index >= 0 && index < (int)m_items.size() ? m_items[index].data() : nullptr;
    }
    void SetExtInfo(const wchar_t* text, int length) { ObsCopyText(szExtInfo, kObsTextChars, text, length); }
    void SetExtInfo2(const wchar_t* text, int length) { ObsCopyText(szExtInfo2, kObsTextChars, text, length); }
    // Drops every item and both extra texts.
    void Release()
    {
        m_items.assign(1, {});
        nCapacity = 1;
        nCount = 0;
        SetExtInfo(nullptr, 0);
        SetExtInfo2(nullptr, 0);
    }

    wchar_t szExtInfo[kObsTextChars] = {};
    wchar_t szExtInfo2[kObsTextChars] = {};
    int nCapacity = 1;
    int nCount = 0;
    int nReserved0 = 0;
    int nVolume = 0;                  // 0 to 100
    int nSourceType = 0;              // SourceType of the media source
    int nTimeMs = 3000;
    int nOpt = 0;                     // the live library's "opt" value
    int nReserved2 = 0;
    int nReserved3 = 0;
    int nWidth = 1280;
    int nHeight = 720;
    bool bReplay = true;              // play in a loop
    bool bNoLocalMonitor = false;     // the sound is not played on the local speakers
    bool bReserved4 = false;

private:
    std::vector<std::array<wchar_t, kObsTextChars>> m_items;
};

// The timer record. When reading from the engine the caller points both strings
// at buffers of 512 characters.
struct stTimerInfo {
    wchar_t* pFontFace = nullptr;
    wchar_t* pBackImage = nullptr;
    int nTimeMs = 0;
    int nFontSize = 32;
    uint32_t dwColor = 0xFFFFFFFF;
    int nOpacity = 100;               // 0 to 100
    bool bCountUp = false;
    bool bBold = false;
    bool bItalic = false;
    bool bUnderline = false;
    bool bUseOutline = false;
    int nOutlineSize = 0;             // 0 to 50
    uint32_t dwOutlineColor = 0xFFFFFFFF;
    int nOutlineOpacity = 100;        // 0 to 100
    bool bUseBackImage = false;
    bool bReserved = false;
    bool bShowHour = true;
};

// The text part of one score-board item; the record owns its strings.
struct stScoreText {
    int nFontSize = 20;
    int nFaceCapacity = 128;
    wchar_t szFace[128] = {};
    int nColor = 0;
    bool bReserved1 = false;
    bool bReserved2 = false;
    bool bReserved3 = false;
    int nReserved4 = 100;
    bool bReserved5 = false;
    float fReserved6 = 0.0f;
    int nReserved7 = 0;
    int nReserved8 = 0;
    int nTextCapacity = kObsTextChars;
    wchar_t szText[kObsTextChars] = {};
};

struct stTextScoreItem {
    int nX = 0, nY = 0, nCx = 0, nCy = 0;
    int nNumber = -1;                 // the item's index 0 to 13 when used
    stScoreText text;
    int nAlign = 0;
};

// The score-board record; the record owns its strings.
struct stTextScoreInfo {
    static constexpr int kItems = 15;
    int nX = 0, nY = 0;
    int nWidth = 0, nHeight = 0;
    bool bFadeIn = true;
    bool bFadeOut = true;
    int nReserved1 = 1000;
    int nReserved2 = 1000;
    int nBackImageCapacity = kObsTextChars;
    wchar_t szBackImage[kObsTextChars] = {};
    int nPackNameCapacity = kObsTextChars;
    wchar_t szPackName[kObsTextChars] = {};
    stTextScoreItem items[kItems];
};

// One picture size a camera offers.
struct stVideoFormat {
    int nWidth = 0;
    int nHeight = 0;
};
