// The broadcasting engine: one object, made by OBS.so's export "CreateInstance",
// through which the programs do all capture, scene, source, publishing, recording
// and preview work.
//
// Conventions of every operation:
// - Texts are wide strings. A source's name is its key; names are compared exactly.
// - A scene argument names an engine scene (a scene tab's text); null means the
//   current scene. Operations without a scene argument work on the current scene.
// - An Add operation returns the new source's name as engine-owned text that the
//   caller copies at once; it is empty (never null) on failure.
// - Output buffers are zeroed first and never written past their capacity; the
//   capacity defaults to the size the callers use (kObs...Chars). Counts that come
//   back are clamped to the buffers given.
// - Names longer than 511 characters are refused, so every name fits the callers'
//   buffers; longer texts are kept and come back cut to the buffer.
// - Colours are 0xAARRGGBB. Every operation may be called from any thread.
//
// What a host needs to know:
// - A fresh room has no scene. Until one is added with AddScene and made current
//   with SelectScene, there is no current scene, and every Add operation answers an
//   empty name.
// - Notices (the messages below, WM_OBS_FOLLOWERS aside) are posted to the
//   top-level window of the preview pane given to Init, and the preview is drawn
//   into that pane, through the host's own window layer: the host program must
//   export the layer's functions `PostMessageW`, `GetParent` and `WidgetFromHandle`
//   (link it with ENABLE_EXPORTS), which the module binds to by these exact names
//   when it loads. A host that does not export them gets no notices and no preview;
//   publishing and recording still work.
// - The statistics read the running output (the stream's while publishing, else
//   the recording's) and are gone with it: read them before StopPublish or
//   StopRecord. Afterwards GetStatDroppedFrames and GetStatBytesPerSecond answer 0
//   and GetStatFps the rate at which the engine composes the picture. Rates are
//   measured over a second: the first reading of a new output answers 0.
#pragma once
#include "ObsRecords.h"
#include "win32/WinTypes.h"
#include "win32/WinUser.h"
#include <cstdint>

// Notifications the engine posts to the top-level window of the preview pane.
#define WM_OBS_DISCONNECTED (WM_USER + 9)     // the push connection was lost
#define WM_OBS_CAMERA_FAILED (WM_USER + 11)   // a camera could not be opened
#define OBS_ONLINE_SUCCESS (WM_USER + 12)     // publishing has started
// At Init: a saved scene file could not be read, and was kept aside beside itself
// ("<file>.unreadable-<date>-<time>"), or a scene's file is missing (its backup gave
// the scene) or missing with its backup; the log names the files. wParam says what
// came back (ObsScenesRestored).
#define WM_OBS_SCENES_UNREADABLE (WM_USER + 13)
enum ObsScenesRestored {
    OBS_SCENES_LOST = 0,          // some scenes did not come back
    OBS_SCENES_FROM_BACKUP = 1,   // every scene, some from the backup of the save before the last: that
                                  // save's changes to them are in the file kept aside, or were lost
                                  // with a missing file
    OBS_SCENES_FROM_FILES = 2,    // the list of scenes could not be read; every scene came back as
                                  // last saved, from its own file
};
// Pictures cannot be decoded: the picture decoder beside the engine is missing or does
// not start, so every picture, animation and board picture stays blank. Posted once in
// the process, at the first picture it leaves blank.
#define WM_OBS_DECODER_MISSING (WM_USER + 14)
// A recording failed without being stopped: it ended by itself (its file holds what
// was written until then), or the recording that goes with the stream did not start
// (the stream goes on). wParam says why (ObsRecordFailure), lParam what failed
// (ObsRecordNotice flags). A stop's own end posts nothing.
#define WM_OBS_RECORD_FAILED (WM_USER + 15)
// Why a recording failed: StartRecord answers its negative, WM_OBS_RECORD_FAILED its value.
enum ObsRecordFailure {
    OBS_RECORD_FAILED = 1,          // anything below does not say (no encoder, no engine)
    OBS_RECORD_NOT_WRITABLE = 2,    // the record folder or the file in it cannot be written
    OBS_RECORD_DISK_FULL = 3,       // the disk of the record folder is full
    OBS_RECORD_NO_MUXER = 4,        // the program that writes the file is missing or did not start
    OBS_RECORD_MUXER_ENDED = 5,     // that program ended before the stop (killed, crashed)
    OBS_RECORD_TOO_SLOW = 6,        // the disk took nothing while the recording's queue filled
};
enum ObsRecordNotice {
    OBS_RECORD_WITH_STREAM = 1,     // the recording that goes with the stream
    OBS_RECORD_CUT = 2,             // it had started: its file ends where the writing stopped
    OBS_RECORD_KEPT_NOTHING = 4,    // with CUT: it was cut before its file held anything that plays
};
#define WM_OBS_MARQUEE_DONE (WM_USER + 20)    // lParam: the marquee id of a text animator that ended
#define WM_OBS_HOTKEY (WM_USER + 100)         // wParam 1, lParam: the registered virtual key
// Kept beside the engine's numbers, but never posted by the engine: it has no link to
// the site, so the host posts the follower count (wParam) to itself.
#define WM_OBS_FOLLOWERS (WM_USER + 106)

// What GetSourceType reports; 0 for a name the engine does not know.
enum EngineSourceKind {
    OBS_KIND_NONE = 0,
    OBS_KIND_WINDOW = 1,        // window capture
    OBS_KIND_MONITOR = 2,       // monitor capture
    OBS_KIND_PICTURE = 3,
    OBS_KIND_REGION = 4,        // a rectangle of the screen
    OBS_KIND_GAME = 5,          // game capture (the game's window)
    OBS_KIND_TEXT = 6,
    OBS_KIND_VIDEO_FILE = 7,    // media source marked as a video file
    OBS_KIND_MEDIA = 8,         // other media source (streams)
    OBS_KIND_BROWSER = 9,
    OBS_KIND_CAMERA = 10,
    OBS_KIND_DRAWING = 11,
    OBS_KIND_ANIMATION = 12,    // picture-folder animation
    OBS_KIND_TEXT_ANIMATOR = 13,
    OBS_KIND_TIMER = 14,
    OBS_KIND_PLAYLIST = 15,
    OBS_KIND_TEXT_BACK = 16,    // text with background
    OBS_KIND_LOGO = 17,
    OBS_KIND_SCORE_BOARD = 19,
};

// Buffer sizes the callers hand over, in characters (or entries).
constexpr int kObsWindowTextChars = 512;     // window and game capture texts
constexpr int kObsShortNameChars = 100;      // encoder id, current microphone and speaker
constexpr int kObsFolderChars = 260;         // record folder
constexpr int kObsBrowserJsonChars = 5120;   // browser source settings
// The longest web-page address the engine takes and reports, and the dialog's edit
// holds: its settings (address, two sides of at most four digits) fit the buffer.
constexpr int kObsBrowserUrlChars = 5000;
static_assert(kObsBrowserUrlChars + 64 <= kObsBrowserJsonChars, "a page's settings fit their buffer");
constexpr int kObsEnumEntries = 20;          // window, game, device and format lists

// Called by the program's crash handler with the signal number; async-signal-safe.
typedef void (*ObsExceptionFilter)(int signalNumber);

// The operations, grouped and explained, are listed in ObsOperations.h.
class IObsCore {
public:
#define OBS_OP(result, name, parameters) virtual result name parameters = 0;
#include "ObsOperations.h"
#undef OBS_OP

protected:
    virtual ~IObsCore() = default;
};

// The module's export.
extern "C" IObsCore* CreateInstance();
typedef IObsCore* (*ObsCreateInstanceFn)();
