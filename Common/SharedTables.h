// The settings pages' fixed choice lists, the records that windows fill and hand
// to the engine or the main window, and two tests of source-type codes.
#pragma once
#include "duilib/UIString.h"
#include <cstdint>
#include <string>

namespace DuiLib { class COptionUI; }
class CLumTVWnd;

// One row of a choice list; resolution rows carry width and height.
struct stOptionItem {
    DuiLib::CDuiString strName;
    int nValue = 0;
    int nValue2 = 0;
};

struct stEncoderItem {
    DuiLib::CDuiString strDescription;
    DuiLib::CDuiString strEncoder;      // the engine's encoder id
};

extern const stOptionItem ResolutionTable[5];     // name, width, height
extern const stOptionItem FrameRateTable[5];      // name, frames per second
extern const stOptionItem BitrateTable[26];       // name, kilobits per second
extern const stEncoderItem EncoderTable[3];
extern const stOptionItem QualityTable[3];        // name, value
extern const stOptionItem SizeTable[3];           // name, font size
extern const stOptionItem ColourTable[4];         // ARGB in hexadecimal, index
extern const stOptionItem BarrageImageTable[5];   // skin picture, value

// The function the site's pages call on the program's "external" object.
extern const DuiLib::CDuiString JavaScriptCallCpp;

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

// The request of a decorated marquee, carried unchanged to a download's completion.
struct stDownloadTaskParam {
    int nId = 0;
    std::wstring strMessage;
    std::wstring strPackName;
    int nSpeed = 0;
    int nInterval = 0;
    int nDuration = 0;
    int nTimes = 0;
    int nPx = -1;
    int nPy = -1;
};

struct stDownloadTask;
typedef void (*DownloadDoneFn)(stDownloadTask* task, bool ok);
// libcurl's progress callback; the client data is the task.
typedef int (*DownloadProgressFn)(void* task, double total, double received, double uploadTotal, double uploaded);

// One queued zip download.
struct stDownloadTask {
    CLumTVWnd* pOwner = nullptr;      // the window the callbacks post to
    std::string strUrl;
    std::wstring strName;             // pack key: the queue's duplicate check compares it
    std::wstring strFolder;           // no trailing separator; the zip is folder + ".zip"
    DownloadDoneFn pDone = nullptr;
    DownloadProgressFn pProgress = nullptr;
    int nKind = 0;
    stDownloadTaskParam param;
};

// One entry of the main window's marquee list.
struct stMarqueeItem {
    int nId = -1;
    DuiLib::COptionUI* pOption = nullptr;   // the scene tab current when it was made
    std::wstring strName;                   // the engine's text-animator source
};

// One entry of a decoration map.
struct stResourceItem {
    std::string strUrl;
    bool bNeedDownload = false;       // the local copy is missing or out of date
};

// Sources with play, pause and progress controls: 4 to 7, 53 to 56, 60 and 62.
bool IsPlayableSourceType(int type);
// The site's own source types: 1 to 49.
bool IsBasicSourceType(int type);
