// The settings pages' fixed choice lists, the records the main window keeps for its
// downloads and marquees, and two tests of source-type codes. The records exchanged
// with the engine are the engine's own (IObsCore.h).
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
    std::wstring strCheckCode;        // the list's MD5 of the pack; empty: not checked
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
    std::wstring strCheckCode;        // the list's MD5 of the pack, checked before it is unpacked
};

// Sources with play, pause and progress controls: 4 to 7, 53 to 56, 60 and 62.
bool IsPlayableSourceType(int type);
// The site's own source types: 1 to 49.
bool IsBasicSourceType(int type);
