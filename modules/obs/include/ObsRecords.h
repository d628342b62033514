// Records exchanged with the broadcasting engine. Strings are wide; colours are
// 0xAARRGGBB. They hold no type of the window toolkit or of the programs.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <vector>

// Size of every name, path and text buffer the engine fills when no other size is given.
constexpr int kObsTextChars = 512;

// Copies at most capacity - 1 characters of text into a zero-filled buffer.
inline void ObsCopyText(wchar_t* buffer, int capacity, const wchar_t* text, int length = -1)
{
    if (!buffer || capacity < 1) return;
    std::fill(buffer, buffer + capacity, L'\0');
    if (!text) return;
    // A given length never reads past the text's terminator.
    size_t n = length < 0 ? wcslen(text) : wcsnlen(text, (size_t)length);
    n = std::min(n, (size_t)capacity - 1);
    std::copy(text, text + n, buffer);
}

// Text-source record exchanged with the engine. Colours are 0xAARRGGBB. When
// reading from the engine the caller points the strings at 512-character buffers.
struct stTextInfo {
    wchar_t* pText = nullptr;
    wchar_t* pFontFace = nullptr;
    int nFontSize = 40;
    uint32_t dwColor = 0;
    int nEngineValue = -1;            // not set by the dialogs
    int nScrollSpeed = 0;             // -100 to 100
    bool bBold = false;
    bool bItalic = false;
    int nFromFile = 0;                // 1: the engine reads the text from pFilePath
    wchar_t* pFilePath = nullptr;
    int nOpacity = 100;               // 0 to 100
    bool bUnderline = false;
    bool bVertical = false;
    int nBackOpacity = 0;             // 0 to 100
    uint32_t dwBackColor = 0xFFFFFFFF;
    bool bOutline = false;
    float fOutlineSize = 0.0f;        // 0 to 50
    uint32_t dwOutlineColor = 0xFFFFFFFF;
    int nOutlineOpacity = 0;          // 0 to 100
    bool bCustomExtent = false;       // the text area has the extent below
    int nExtentWidth = 0;             // at least 34 when used
    int nExtentHeight = 0;
    bool bWrap = false;
    bool bVAlignMode = false;
    int nAlign = 0;                   // 0 left, 1 centred, 2 right
    int nTextBoxWidth = 34;           // text box of an animation pack ("cx", "cy")
    int nTextBoxHeight = 34;
    bool bPointFilter = false;
    bool bMarqueeFlag = false;        // set for marquees and atmosphere overlays
    wchar_t* pHeadPicture = nullptr;  // text-with-background pictures
    wchar_t* pBodyPicture = nullptr;
    wchar_t* pRearPicture = nullptr;
    int nPictureIndex = -1;           // -1: none
};

// Animation parameters that go with a text record to the text animator. The
// strings point at 512-character buffers that the record's user provides.
struct stAnimInfo {
    wchar_t* pPackPath = nullptr;
    int nWidth = 100;                 // size of the animation
    int nHeight = 34;
    int nTextX = 0;                   // text position inside the animation
    int nTextY = 0;
    int nX = -1;                      // position in the picture; -1: the engine's place
    int nY = -1;
    int nAreaWidth = -1;              // -1: automatic
    int nAreaHeight = -1;
    wchar_t* pBeginPictures = nullptr;
    wchar_t* pFrontPictures = nullptr;
    wchar_t* pBackPictures = nullptr;
    wchar_t* pEndPictures = nullptr;
    bool bLoaded = false;             // a pack description was read
    bool bHasBegin = false;
    bool bHasMiddle = false;
    bool bHasFront = false;
    bool bHasBack = false;
    bool bHasEnd = false;
    int nInterval = 0;                // milliseconds between rounds
    int nBeginDuration = 3000;        // milliseconds
    int nMiddleDuration = 10000;
    int nEndDuration = 3000;
    int nFrontFrameDuration = 40;     // milliseconds per picture
    int nBackFrameDuration = 40;
    int nTimes = 0;                   // rounds
    int nMarqueeId = 0;               // reported when the animation ends; 99999 for atmospheres
    int nAtmosphere = 0;              // 1 only for atmosphere animations
    void* pReserved = nullptr;
};

// A network address a media record's entry may hold: one of the schemes the
// engine's player takes, "://" and something behind it. Other schemes (file://,
// concat:, pipe: ...) would let a typed text read what the user did not choose.
inline bool ObsIsStreamAddress(const wchar_t* entry)
{
    // HLS comes over http(s); srt, udp and rtp are what encoders and cameras send.
    static const wchar_t* const schemes[] = {L"http", L"https", L"rtmp", L"rtmps", L"rtmpt", L"rtmpts",
                                             L"rtsp", L"srt",   L"udp",   L"rtp"};
    if (!entry) return false;
    const wchar_t* colon = wcsstr(entry, L"://");
    if (!colon || colon == entry || !colon[3]) return false;
    size_t length = (size_t)(colon - entry);
    for (const wchar_t* scheme : schemes) {
        if (wcslen(scheme) != length) continue;
        bool same = true;
        for (size_t i = 0; i < length && same; ++i) same = (wchar_t)towlower(entry[i]) == scheme[i];
        if (same) return true;
    }
    return false;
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
        // A full record grows before the text is judged, as the engine expects.
        if (nCount >= (int)m_items.size() && (int)m_items.size() < kMaxItems)
            m_items.resize(std::min(std::max<size_t>(1, m_items.size() * 2), (size_t)kMaxItems));
        nCapacity = (int)m_items.size();
        if (nCount >= nCapacity || !text || length < 0 || length > kObsTextChars) return false;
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
