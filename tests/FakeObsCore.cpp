// The recording fake engine. Sources live in their scene's list, top first; names
// are unique over all scenes, as in the real engine.
#include "FakeObsCore.h"
#include <unistd.h>
#include <condition_variable>
#include "PictureWeigh.h"
#include "TextHelpers.h"
#include "win32/Window.h"
#include <QImageReader>
#include <QUrl>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <set>

// Weak, as in the engine: the window layer is there only in programs that have
// windows; without it the fake posts nothing.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) __attribute__((weak));
// Init climbs through this, where it is linked in, from the preview pane to the outermost window,
// which is the one that gets the fake's notices.
HWND GetParent(HWND window) __attribute__((weak));

namespace {

// Rec turns each argument of a recorded call into text with one of the Arg overloads, chosen by
// the argument's type. A null text becomes "<null>" while an empty one stays empty, so a test can
// tell the two apart in the call list.
std::wstring Arg(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(L"<null>"); }
// Output buffers are recorded as such: their content is not the caller's text.
std::wstring Arg(wchar_t* buffer) { return buffer ? L"<buffer>" : L"<null>"; }
// Narrow text is widened byte by byte without decoding, so only ASCII text reads the same in the
// record as in the call.
std::wstring Arg(const char* text)
{
    if (!text) return L"<null>";
    return std::wstring(text, text + strlen(text));
}
// A flag reads like the number 1 or 0 in the record, so a test compares it with L"1" and not with
// a word.
std::wstring Arg(bool value) { return value ? L"1" : L"0"; }
std::wstring Arg(int value) { return std::to_wstring(value); }
std::wstring Arg(unsigned value) { return std::to_wstring(value); }
std::wstring Arg(long value) { return std::to_wstring(value); }
std::wstring Arg(unsigned long value) { return std::to_wstring(value); }
// "%g" gives the short form a test would write by hand: 0.5f is recorded as 0.5 and 1.0f as 1. Six
// significant digits also hide the widening to double, so 0.1f is recorded as 0.1.
std::wstring Arg(float value)
{
    wchar_t text[32];
    swprintf(text, 32, L"%g", (double)value);
    return text;
}
// Addresses differ from run to run, so for a pointer without an overload of its own only null or
// not null is recorded.
template <class T>
std::wstring Arg(const T* pointer) { return pointer ? L"<ptr>" : L"<null>"; }
// A pointer to something writable matches this template better than the const overloads. That is
// why a stTimerInfo* passed to be filled in is recorded as <ptr>, while a const stTimerInfo*
// handed in is recorded by its time.
template <class T>
std::wstring Arg(T* pointer) { return pointer ? L"<ptr>" : L"<null>"; }
// Records handed in are recorded by the field that tells them apart.
std::wstring Arg(const stAnimInfo* anim) { return anim ? Arg(anim->nMarqueeId) : L"<null>"; }
std::wstring Arg(const stTimerInfo* timer) { return timer ? Arg(timer->nTimeMs) : L"<null>"; }
std::wstring Arg(const stTextScoreInfo* score) { return score ? Arg(score->szPackName) : L"<null>"; }

// Used where a setting is stored: null and empty end up the same there. The call list still tells
// them apart, because Rec goes through Arg and not through this.
std::wstring Str(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }
bool Empty(const wchar_t* text) { return !text || !*text; }
// The capacity counts the closing zero, so with a capacity of 4 "abc" fits and "abcd" is too long.
// Null is not too long; callers that need a text test Empty as well.
bool TooLong(const wchar_t* text, int capacity) { return text && wcslen(text) >= (size_t)capacity; }

// What the engine reads from disk, read here the same way, so that a window test
// cannot pass with a file the engine would refuse.
std::filesystem::path PathOf(const wchar_t* text) { return std::filesystem::path(WideToUtf8(Str(text))); }

// Says whether the file would be taken as a picture and hands out the size the weigher reports as
// shown. The sizes are written on success only, so a caller must look at the answer before using
// them.
bool IsPictureFile(const wchar_t* path, int* width = nullptr, int* height = nullptr)
{
    if (Empty(path) || TooLong(path, kObsTextChars)) return false;
    // The engine's own door: the weigher and the limit rule it asks.
    stPictureWeight weight = WeighPictureFile(Str(path));
    if (JudgePictureWeight(weight).refusal != EPictureRefusal::None) return false;
    if (width) *width = weight.shown.width();
    if (height) *height = weight.shown.height();
    return true;
}

// A picture file, or a folder holding one (the animation's entries).
bool HasPictures(const wchar_t* entry)
{
    if (Empty(entry) || TooLong(entry, kObsTextChars)) return false;
    // Goes by the extension alone, folded to lower case: "a.PNG" counts and a file without an
    // extension does not. The content is not opened, unlike in IsPictureFile.
    auto named = [](const std::filesystem::path& path) {
        std::wstring ext = path.extension().wstring();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](wchar_t c) { return (wchar_t)towlower(c); });
        for (const wchar_t* known : {L".png", L".jpg", L".jpeg", L".bmp", L".gif", L".tga", L".webp"})
            if (ext == known) return true;
        return false;
    };
    // With an error code these calls answer false for a path that is missing or cannot be read
    // instead of throwing, so such an entry is simply refused.
    std::error_code error;
    std::filesystem::path path = PathOf(entry);
    if (std::filesystem::is_regular_file(path, error)) return named(path);
    if (!std::filesystem::is_directory(path, error)) return false;
    // One matching regular file is enough, and only the folder itself is listed, not the folders
    // inside it. A folder that cannot be opened gives an empty range and so no pictures.
    for (const auto& file : std::filesystem::directory_iterator(path, error))
        if (file.is_regular_file(error) && named(file.path())) return true;
    return false;
}

// A media entry: a stream address of the schemes the engine takes, or a file on
// disk (the engine also asks ffmpeg whether the file plays; the fake does not).
bool IsMediaEntry(const wchar_t* entry)
{
    if (Empty(entry) || TooLong(entry, kObsTextChars)) return false;
    if (ObsIsStreamAddress(entry)) return true;
    std::error_code error;
    // An address whose scheme was not accepted above stops at the "://" test and is not looked up
    // as a file name.
    return !wcsstr(entry, L"://") && std::filesystem::is_regular_file(PathOf(entry), error);
}

// All or nothing: one bad entry refuses the whole list, and so do a null record and an empty list.
// The calls that add or update media test with this before they touch a source, and rely on it to
// have caught a null record.
bool AreMediaEntries(const stVideoListInfo* info)
{
    if (!info || info->nCount < 1) return false;
    for (int i = 0; i < info->nCount; ++i)
        if (!IsMediaEntry(info->GetItem(i))) return false;
    return true;
}

// Where recordings go when no folder is set: the user's videos folder.
std::wstring DefaultRecordFolder()
{
    // With HOME unset or empty the answer is /tmp/Videos. The folder is only named here, not
    // created or looked for.
    const char* home = getenv("HOME");
    return Utf8ToWide(std::string(home && *home ? home : "/tmp") + "/Videos");
}

// Returned names are copied by the caller at once; one per thread, as in the engine.
const wchar_t* Returned(const std::wstring& name)
{
    // The pointer handed out is good until the same thread calls this again. Failed add calls come
    // through here as well, so they answer an empty text and not null.
    thread_local std::wstring buffer;
    buffer = name;
    return buffer.c_str();
}

// A text record with its strings held by the fake.
struct stStoredText {
    // Between Store and Load the text pointers in info are null and the strings beside it hold the
    // content, so the record does not depend on a caller's memory and can be copied along with its
    // source.
    stTextInfo info;
    std::wstring text, face, path, head, body, rear;

    // Takes a copy of the record and of each text it points at, so the caller may reuse its
    // buffers after the call. A null pointer is kept as an empty string: the stored record no
    // longer knows the difference.
    void Store(const stTextInfo& from)
    {
        info = from;
        text = Str(from.pText);
        face = Str(from.pFontFace);
        path = Str(from.pFilePath);
        head = Str(from.pHeadPicture);
        body = Str(from.pBodyPicture);
        rear = Str(from.pRearPicture);
        // The record was copied whole, so these pointers still are the caller's. They are cleared
        // so that nobody follows them after those buffers are gone.
        info.pText = info.pFontFace = info.pFilePath = nullptr;
        info.pHeadPicture = info.pBodyPicture = info.pRearPicture = nullptr;
    }
    // Fields into the caller's record; strings into the buffers it points at.
    void Load(stTextInfo* to) const
    {
        // The assignment below overwrites the caller's pointers with the nulls kept in info. They
        // are saved first and put back afterwards, because they say where the texts are to go.
        stTextInfo keep = *to;
        *to = info;
        to->pText = keep.pText;
        to->pFontFace = keep.pFontFace;
        to->pFilePath = keep.pFilePath;
        to->pHeadPicture = keep.pHeadPicture;
        to->pBodyPicture = keep.pBodyPicture;
        to->pRearPicture = keep.pRearPicture;
        // The copy is told that each buffer has room for kObsTextChars characters, so whoever
        // fills in the record has to provide that much behind the pointers.
        ObsCopyText(to->pText, kObsTextChars, text.c_str());
        ObsCopyText(to->pFontFace, kObsTextChars, face.c_str());
        ObsCopyText(to->pFilePath, kObsTextChars, path.c_str());
        ObsCopyText(to->pHeadPicture, kObsTextChars, head.c_str());
        ObsCopyText(to->pBodyPicture, kObsTextChars, body.c_str());
        ObsCopyText(to->pRearPicture, kObsTextChars, rear.c_str());
    }
};

// An animation record with its picture paths held by the fake.
struct stStoredAnim {
    // Kept under the same rule as a text record: info holds the plain fields with its pointers
    // null, and the strings hold the paths.
    stAnimInfo info;
    std::wstring pack, begin, front, back, end;

    void Store(const stAnimInfo& from)
    {
        info = from;
        pack = Str(from.pPackPath);
        begin = Str(from.pBeginPictures);
        front = Str(from.pFrontPictures);
        back = Str(from.pBackPictures);
        end = Str(from.pEndPictures);
        info.pPackPath = info.pBeginPictures = info.pFrontPictures = info.pBackPictures = info.pEndPictures = nullptr;
        // The reserved pointer is not kept at all. Load gives the caller's own back unchanged.
        info.pReserved = nullptr;
    }
    void Load(stAnimInfo* to) const
    {
        // Saved for the same reason as in the text record: the whole assignment would otherwise
        // lose the caller's buffers.
        stAnimInfo keep = *to;
        *to = info;
        to->pPackPath = keep.pPackPath;
        to->pBeginPictures = keep.pBeginPictures;
        to->pFrontPictures = keep.pFrontPictures;
        to->pBackPictures = keep.pBackPictures;
        to->pEndPictures = keep.pEndPictures;
        to->pReserved = keep.pReserved;
        ObsCopyText(to->pPackPath, kObsTextChars, pack.c_str());
        ObsCopyText(to->pBeginPictures, kObsTextChars, begin.c_str());
        ObsCopyText(to->pFrontPictures, kObsTextChars, front.c_str());
        ObsCopyText(to->pBackPictures, kObsTextChars, back.c_str());
        ObsCopyText(to->pEndPictures, kObsTextChars, end.c_str());
    }
};

// Every part the record says it has must have its pictures on disk.
bool AnimPartsOnDisk(const stAnimInfo& anim)
{
    // Pairs each part's flag with its folder, so the folder of a part that is not flagged is not
    // looked at and may be null. A record with no part flagged passes.
    const struct { bool has; const wchar_t* folder; } parts[] = {
        {anim.bHasBegin, anim.pBeginPictures}, {anim.bHasFront, anim.pFrontPictures},
        {anim.bHasBack, anim.pBackPictures}, {anim.bHasEnd, anim.pEndPictures}};
    for (const auto& part : parts)
        if (part.has && !HasPictures(part.folder)) return false;
    return true;
}

// A timer record with its strings held by the fake, and its clock (which stands
// still: the fake has no ticks).
struct stStoredTimer {
    stTimerInfo info;
    std::wstring face, back;
    int resetMs = 0;       // the time last set
    // Only StartTimer and PauseTimer change this. Store leaves it alone, so a running timer whose
    // record is updated goes on running.
    bool running = false;

    // Besides copying the record, this sets the clock, so each full update of a timer also moves
    // the time it can be reset to.
    void Store(const stTimerInfo& from)
    {
        info = from;
        face = Str(from.pFontFace);
        back = Str(from.pBackImage);
        info.pFontFace = info.pBackImage = nullptr;
        // Sets both the time shown and the time a later reset goes back to. A negative time counts
        // as 0 here, whereas SetTimerTime takes a negative time as the wish to reset.
        info.nTimeMs = resetMs = std::max(from.nTimeMs, 0);
        // Values out of range are pulled in, not refused, so reading the record back may give
        // other numbers than were handed in: a font size of 5000 comes back as 1000 and an outline
        // size of -3 as 0.
        info.nFontSize = std::clamp(info.nFontSize, 1, 1000);
        info.nOpacity = std::clamp(info.nOpacity, 0, 100);
        info.nOutlineSize = std::clamp(info.nOutlineSize, 0, 50);
        info.nOutlineOpacity = std::clamp(info.nOutlineOpacity, 0, 100);
    }
    void Load(stTimerInfo* to) const
    {
        stTimerInfo keep = *to;
        *to = info;
        to->pFontFace = keep.pFontFace;
        to->pBackImage = keep.pBackImage;
        ObsCopyText(to->pFontFace, kObsTextChars, face.c_str());
        ObsCopyText(to->pBackImage, kObsTextChars, back.c_str());
    }
};

// A placement within the canvas. A source keeps two of these to find its way back from
// picture-in-picture.
struct stFakeRect {
    int x = 0, y = 0, width = 0, height = 0;
    // SetSmallVideo compares with this to see whether a source still is exactly where it was put.
    bool operator==(const stFakeRect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

// As the engine places a picture-in-picture: within a quarter of the canvas' width
// and height, in its bottom-right corner, a fortieth of its shorter side off the edges.
stFakeRect SmallVideoRect(int canvasWidth, int canvasHeight, int width, int height)
{
    // On a canvas of 1280 x 720 the margin is 720 / 40 = 18. A source of 640 x 480 is scaled by
    // the smaller of 320 / 640 = 0.5 and 180 / 480 = 0.375, which makes it 240 x 180, placed at x
    // = 1280 - 18 - 240 = 1022 and y = 720 - 18 - 180 = 522.
    float margin = std::round((float)std::min(canvasWidth, canvasHeight) / 40.0f);
    // The smaller ratio keeps the proportions and meets both limits. It can be above 1, so a small
    // source grows: 100 x 100 on 1280 x 720 becomes 180 x 180. Width and height must not be 0,
    // which SetSmallVideo tests first.
    float scale = std::min((float)canvasWidth * 0.25f / (float)width, (float)canvasHeight * 0.25f / (float)height);
    stFakeRect r;
    r.width = (int)std::lround((float)width * scale);
    r.height = (int)std::lround((float)height * scale);
    r.x = canvasWidth - (int)margin - r.width;
    r.y = canvasHeight - (int)margin - r.height;
    return r;
}

// One record serves all kinds: kind says which of the settings count, and the others keep their
// defaults. Scenes hold these by value, so a pointer to one is good only until its scene's list is
// changed.
struct stFakeSource {
    std::wstring name;
    int kind = OBS_KIND_NONE;
    // The caller's own number where the add call takes one, the source type for media, and 0 for
    // sources added without either.
    int tag = 0;
    bool shown = true;
    bool selected = false;
    bool locked = false;
    int x = 0, y = 0, width = 100, height = 100;
    bool small = false;
    stFakeRect beforeSmall, givenSmall;   // placements before picture-in-picture and given by it
    stFakeRect Rect() const { return {x, y, width, height}; }
    void Place(const stFakeRect& r) { x = r.x, y = r.y, width = r.width, height = r.height; }
    // Settings of the kinds; each kind uses its own part.
    std::wstring path, first, second, third, url;
    int opacity = 100, similarity = 0, smoothness = 0, value = 0, listIndex = 0, corner = 1;
    bool keyOn = false, fixed = false, loop = false, animPlaying = true;
    uint32_t keyColor = 0;
    stStoredText text;
    stStoredAnim anim;
    bool animDone = false;                          // stopped: its end was reported
    // An update puts a new record here and does not write into the old one, so copies of a source,
    // such as the one Move makes, may share it.
    std::shared_ptr<stTextScoreInfo> score;         // the score board's record
    stStoredTimer timer;
    stVideoListInfo media;
    // The state starts at 0. PlayMedia, RestartMedia and PlayNextMedia set it to 3 and PauseMedia
    // to 4, unless a test sets it directly. Nothing advances the time: it changes only through
    // SetMediaTime and SeekMedia.
    int mediaState = 0, mediaTime = 0, mediaLength = 0;
    // AddCameraSource and UpdateCameraSource fill this with one braced list in the order of the
    // members. A member moved or added here has to be moved or added in both lists.
    struct { int width = 0, height = 0, similarity = 0, blend = 0, spill = 0, opacity = 100, left = 0, top = 0;
             bool keyOn = false, flipH = false, flipV = false, border = false; uint32_t keyColor = 0;
             float gamma = 1.0f; std::wstring device, path, picture; } camera;
    // Filled by a braced list in SetCameraAudio, so the order of the members counts here too.
    // Until that call the output is 1 and the volume 1.
    struct { std::wstring device, id; int output = 1; float volume = 1.0f; int reserved = 0;
             bool reserved2 = false; } sound;
};

// The order of the list is the stacking order. GetSourceAtPoint, the moves and the enumeration all
// depend on index 0 being the top.
struct stFakeScene {
    std::wstring name;
    std::vector<stFakeSource> sources;   // top first
};

} // namespace

// All that the methods share. The members are guarded by lock, except held and waiting, which have
// holdLock so that a call can wait without blocking the rest. The lock is recursive because
// methods hold it when they call Rec, which takes it again.
struct CFakeObsCore::stState {
    mutable std::recursive_mutex lock;
    std::vector<stFakeCall> calls;
    std::vector<stFakeScene> scenes;
    // Empty until SelectScene. As no scene can have an empty name, calls that work on the current
    // scene find nothing until then.
    std::wstring current;
    bool released = false, started = false, addFails = false, publishing = false, recording = false;
    std::string firstCallAfterRelease;   // empty: none
    std::function<void()> duringRelease;
    std::set<std::wstring> removeRefused, renameRefused;
    // The count calls answer this many fewer than the enumerations deliver, but at least 0. With 5
    // sources and a surplus of 2, GetSceneSourceCount says 3 while EnumSceneSources still offers
    // 5, as when entries appear between the two calls.
    int enumerationSurplus = 0;
    bool locked = false, recordWhileLive = false, aeroDisabled = false, showMouse = true;
    bool nvenc = false, qsv = false;
    // What StartPublish answers once the address has passed; above 0 the stream counts as started.
    int publishResult = 1;
    // The message StartPublish posts on success; 0 posts none.
    UINT publishNotice = 0;
    // Above 0 recordings start. Otherwise this is the failure of StartRecord and also of a
    // recording that goes with the stream.
    int recordResult = 1;
    bool recordingWithStream = false;   // publishing with recording while live, and it started

    // A recording that goes with the stream starts with it, or fails and is posted.
    int StartRecordWithStream()
    {
        // Nothing to do also counts as success: not live, not asked for, or already running. So
        // this may be called after each change of publishing or recordWhileLive.
        if (!publishing || !recordWhileLive || recordingWithStream) return 1;
        recordingWithStream = recordResult > 0;
        // The failure code travels as a positive number: a recordResult of -3 is posted as 3.
        // PostMessageW itself is tested because a weak function that is not linked in has a null
        // address.
        if (recordResult <= 0 && noticeWindow && PostMessageW)
            PostMessageW(noticeWindow, WM_OBS_RECORD_FAILED, (WPARAM)-recordResult, OBS_RECORD_WITH_STREAM);
        return recordResult;
    }
    // Held calls wait, without the lock, as the engine's wait for a recording that
    // still ends.
    std::mutex holdLock;
    std::condition_variable holdChanged;
    std::set<std::string> held;                 // under holdLock: the names held
    std::map<std::string, int> waiting;         // under holdLock: calls of a name waiting

    // Blocks the calling thread for as long as a test holds this name. It has to be called before
    // Guard: waiting with the state's lock taken would also block the test that is to let the call
    // go. A name that is not held passes straight through.
    void WaitWhileHeld(const std::string& name)
    {
        std::unique_lock<std::mutex> hold(holdLock);
        // Counted before the wait begins, so that CallsHeld can tell a test that the call has
        // arrived.
        ++waiting[name];
        holdChanged.notify_all();
        // The condition is looked at again on each wake, so letting one name go leaves the calls
        // of other held names waiting.
        holdChanged.wait(hold, [&] { return held.count(name) == 0; });
        --waiting[name];
    }
    // While set, GetRecordFolder answers -1 whatever folder is stored.
    bool recordFolderFails = false;
    // Set by Init. While it is null nothing is posted, and the calls that would have posted go on
    // as usual.
    HWND noticeWindow = nullptr;         // the preview pane's top-level window
    // The video size is also the canvas in which FitSourceToScreen, CenterSource, SetSmallVideo
    // and ApplyStandbyPicture place sources. Changing it later does not move a source already
    // placed.
    int videoWidth = 1280, videoHeight = 720, fps = 25, bitrate = 1500, quality = 5, rateControl = 1;
    int delay = 0, recordFormat = 1, monitors = 1;
    int statFps = 0, statBytes = 0, statDropped = 0, streamTime = 0;
    float desktopVolume = 1.0f, micVolume = 1.0f;
    std::wstring encoder = L"x264", recordFolder, streamUrl, streamName;
    // SetFrame keeps these and frame in step, at 4 bytes a pixel; GetCurrentPic relies on that
    // when it copies.
    int frameWidth = 0, frameHeight = 0;
    std::vector<uint8_t> frame;
    std::vector<std::wstring> fonts;
    // The index is the kind used in the calls: 0 is read by GetCurrentMicrophone and 1 by
    // GetCurrentSpeaker.
    std::vector<std::wstring> devices[2];
    std::wstring currentDevice[2];
    std::map<std::wstring, std::pair<int, int>> imageSizes;
    std::vector<CFakeObsCore::stWindowEntry> windows;
    std::vector<CFakeObsCore::stGameEntry> games;
    // By source name. A reply found here goes before the settings of the source in
    // GetBrowserSource.
    std::map<std::wstring, std::wstring> browserReplies;
    uint32_t drawColor = 0xFFFF0000;
    int drawSize = 2, eraserSize = 16;
    bool drawing = false;
    std::vector<CFakeObsCore::stDeviceEntry> videoDevices;
    // Below 0 this makes EnumVideoDevices fail with this very value. The device list stays in
    // place for the other camera calls.
    int videoDeviceResult = 0;
    std::vector<std::pair<std::wstring, std::wstring>> soundDevices;
    std::vector<int> hotkeys;
    // The record last handed to a call that adds or updates media, kept even when that call
    // refused it, so a test can look at what the program sent.
    stVideoListInfo lastMedia;

    // A picture the test scripted with SetImageSize, or one on disk.
    bool IsPicture(const wchar_t* path) { return (path && imageSizes.count(path)) || IsPictureFile(path); }

    // A caller keeps the guard for as long as it uses a pointer from Scene, Find or Add, since
    // these point into the lists that the lock protects.
    std::unique_lock<std::recursive_mutex> Guard() const { return std::unique_lock<std::recursive_mutex>(lock); }

    // Notes a call with its arguments as text and the kernel's id of the calling thread, so a test
    // can also check where a call came from. It takes the lock itself, so a method that touches no
    // other state can call it alone.
    template <class... A>
    void Rec(const char* op, const A&... args)
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        calls.push_back({op, {Arg(args)...}, (long)gettid()});
        // Only the first such call is kept. Release notes itself before it sets released, so it
        // does not count as a call after itself.
        if (released && firstCallAfterRelease.empty()) firstCallAfterRelease = op;
    }
    // What a count answers while the enumerations are scripted to find more.
    int Counted(int entries) const { return std::max(0, entries - enumerationSurplus); }

    // A null name means the current scene. An empty name does not: it is looked up like any other
    // and finds nothing. The pointer is good until a scene is added.
    stFakeScene* Scene(const wchar_t* name)
    {
        std::wstring key = name ? std::wstring(name) : current;
        for (stFakeScene& scene : scenes)
            if (scene.name == key) return &scene;
        return nullptr;
    }
    // Looks in one scene only, the current one when none is given. The pointer does not survive an
    // add, a move or a removal in that scene, so callers do those last or look the source up
    // again.
    stFakeSource* Find(const wchar_t* name, const wchar_t* scene = nullptr)
    {
        stFakeScene* s = Scene(scene);
        if (!s || !name) return nullptr;
        for (stFakeSource& source : s->sources)
            if (source.name == name) return &source;
        return nullptr;
    }
    // Any scene: operations without a scene argument find the source wherever it is.
    stFakeSource* FindAnywhere(const wchar_t* name)
    {
        // The same source name may occur in several scenes. The current scene is asked first and
        // wins, then the scenes in the order they were added.
        if (stFakeSource* source = Find(name)) return source;
        for (stFakeScene& scene : scenes)
            for (stFakeSource& source : scene.sources)
                if (name && source.name == name) return &source;
        return nullptr;
    }
    // The picture controls of the device a camera source of that path captures, as
    // the engine reads them from the source; -1 without such a source.
    int CameraControls(const wchar_t* path)
    {
        const stFakeSource* camera = nullptr;
        for (const stFakeScene& scene : scenes)
            for (const stFakeSource& source : scene.sources)
                if (source.kind == OBS_KIND_CAMERA && !Empty(path) && source.camera.path == path) camera = &source;
        if (!camera) return -1;
        // A camera whose device is no longer listed has 0 controls, and a negative number scripted
        // for a device counts as 0 too. That keeps -1 for the case that no camera source has the
        // path.
        for (const CFakeObsCore::stDeviceEntry& entry : videoDevices)
            if (entry.path == camera->camera.path) return std::max(0, entry.controls);
        return 0;
    }
    // Scene and source names count together here: AddScene refuses a name that a source of any
    // scene already has.
    bool NameTaken(const std::wstring& name)
    {
        for (const stFakeScene& scene : scenes) {
            if (scene.name == name) return true;
            for (const stFakeSource& source : scene.sources)
                if (source.name == name) return true;
        }
        return false;
    }
    // Source names are unique within their scene, as the engine keeps them.
    static bool NameTakenIn(const stFakeScene& scene, const std::wstring& name)
    {
        for (const stFakeSource& source : scene.sources)
            if (source.name == name) return true;
        return false;
    }
    // Found by address and not by name, since two scenes may each hold a source of the same name.
    stFakeScene* SceneHolding(const stFakeSource* wanted)
    {
        for (stFakeScene& scene : scenes)
            for (const stFakeSource& source : scene.sources)
                if (&source == wanted) return &scene;
        return nullptr;
    }
    // The first source gets the plain name, the next ones "Logo 2", "Logo 3" and so on. The search
    // starts at 2 each time, so a number freed by a removal is used again.
    std::wstring UniqueName(const std::wstring& base, const stFakeScene& scene)
    {
        std::wstring name = base;
        for (int n = 2; NameTakenIn(scene, name); ++n) name = base + L" " + std::to_wstring(n);
        return name;
    }
    // A new source on top of the scene; null when adding fails.
    stFakeSource* Add(const wchar_t* base, int kind, int tag, const wchar_t* scene = nullptr)
    {
        // The new source has the defaults of stFakeSource, 100 x 100 at 0, 0 and shown, and takes
        // over the lock state set for all sources. The caller fills in the settings of its kind
        // through the returned pointer while it still holds the lock.
        stFakeScene* s = Scene(scene);
        if (addFails || !s) return nullptr;
        stFakeSource source;
        source.name = UniqueName(base, *s);
        source.kind = kind;
        source.tag = tag;
        source.locked = locked;
        // Goes in at the front, so each other source of the scene moves down by one and earlier
        // pointers into the list no longer hold.
        s->sources.insert(s->sources.begin(), source);
        return &s->sources.front();
    }
    // Works in the current scene only and answers 1 also when the source is already at the end it
    // should go to; -1 means there is no such source.
    int Move(const wchar_t* name, int where)   // 0 top, 1 up, 2 down, 3 bottom
    {
        stFakeScene* s = Scene(nullptr);
        if (!s || !name) return -1;
        auto& v = s->sources;
        auto it = std::find_if(v.begin(), v.end(), [&](const stFakeSource& x) { return x.name == name; });
        if (it == v.end()) return -1;
        size_t i = (size_t)(it - v.begin());
        // The target is worked out before the source is taken out and still fits afterwards,
        // because the list gets its old length back. With A, B, C, moving A down gives i = 0 and
        // to = 1: taking A out leaves B, C, and putting it in at 1 gives B, A, C.
        size_t to = where == 0 ? 0 : where == 1 ? (i ? i - 1 : 0) : where == 2 ? std::min(i + 1, v.size() - 1) : v.size() - 1;
        stFakeSource moved = v[i];
        v.erase(v.begin() + (long)i);
        v.insert(v.begin() + (long)to, moved);
        return 1;
    }
    // A name stands for that one source of the current scene; null or empty stands for all
    // selected ones. The result can be empty, which the callers answer with -1.
    std::vector<stFakeSource*> Targets(const wchar_t* name)
    {
        std::vector<stFakeSource*> targets;
        if (!Empty(name)) {
            if (stFakeSource* source = Find(name)) targets.push_back(source);
        } else if (stFakeScene* s = Scene(nullptr)) {
            for (stFakeSource& source : s->sources)
                if (source.selected) targets.push_back(&source);
        }
        return targets;
    }
};

CFakeObsCore::CFakeObsCore() : m_pState(new stState) {}

CFakeObsCore::~CFakeObsCore() = default;

// ---- recorded calls and inspection -------------------------------------------------

std::vector<stFakeCall> CFakeObsCore::GetCalls() const
{
    // A copy is handed out, so a test can go through it while other threads keep calling the fake.
    auto g = m_pState->Guard();
    return m_pState->calls;
}

int CFakeObsCore::CountCalls(const char* op) const
{
    auto g = m_pState->Guard();
    return (int)std::count_if(m_pState->calls.begin(), m_pState->calls.end(),
                              [&](const stFakeCall& c) { return c.op == op; });
}

stFakeCall CFakeObsCore::LastCall(const char* op) const
{
    auto g = m_pState->Guard();
    // Searched from the end. When no such call was recorded, the answer is a default record and
    // not an error.
    for (auto it = m_pState->calls.rbegin(); it != m_pState->calls.rend(); ++it)
        if (it->op == op) return *it;
    return {};
}

// Empties the list only. The scenes, the scripted answers and the note of a call after Release
// stay.
void CFakeObsCore::ClearCalls()
{
    auto g = m_pState->Guard();
    m_pState->calls.clear();
}

// This and the other inspection methods are not recorded, so a test that looks at the state does
// not change what GetCalls and CountCalls report.
std::vector<std::wstring> CFakeObsCore::GetSceneNames() const
{
    auto g = m_pState->Guard();
    std::vector<std::wstring> names;
    for (const stFakeScene& scene : m_pState->scenes) names.push_back(scene.name);
    return names;
}

// Names come top first. An unknown scene gives an empty list, the same as a scene without sources.
std::vector<std::wstring> CFakeObsCore::GetSourceNames(const wchar_t* scene) const
{
    auto g = m_pState->Guard();
    std::vector<std::wstring> names;
    if (stFakeScene* s = m_pState->Scene(scene))
        for (const stFakeSource& source : s->sources) names.push_back(source.name);
    return names;
}

std::wstring CFakeObsCore::GetCurrentScene() const
{
    auto g = m_pState->Guard();
    return m_pState->current;
}

bool CFakeObsCore::IsSourceShown(const wchar_t* name) const
{
    auto g = m_pState->Guard();
    stFakeSource* source = m_pState->FindAnywhere(name);
    // False stands for a hidden source and for a name not found alike; a test that must know which
    // has to check the name as well.
    return source && source->shown;
}

bool CFakeObsCore::IsSourceSelected(const wchar_t* name) const
{
    auto g = m_pState->Guard();
    stFakeSource* source = m_pState->FindAnywhere(name);
    return source && source->selected;
}

bool CFakeObsCore::IsSourceLocked(const wchar_t* name) const
{
    auto g = m_pState->Guard();
    stFakeSource* source = m_pState->FindAnywhere(name);
    return source && source->locked;
}

// An unknown name gives 0 x 0, whereas a source whose size nobody has set is 100 x 100.
SIZE CFakeObsCore::GetSourceSize(const wchar_t* name) const
{
    auto g = m_pState->Guard();
    stFakeSource* source = m_pState->FindAnywhere(name);
    SIZE size = {0, 0};
    if (source) size = {source->width, source->height};
    return size;
}

// An unknown name gives 0, 0, which is also where a new source starts, so the answer alone does
// not prove that the source exists.
POINT CFakeObsCore::GetSourcePosition(const wchar_t* name) const
{
    auto g = m_pState->Guard();
    stFakeSource* source = m_pState->FindAnywhere(name);
    POINT point = {0, 0};
    if (source) point = {source->x, source->y};
    return point;
}

bool CFakeObsCore::IsReleased() const { auto g = m_pState->Guard(); return m_pState->released; }
bool CFakeObsCore::WasCalledAfterRelease() const { return !FirstCallAfterRelease().empty(); }
std::string CFakeObsCore::FirstCallAfterRelease() const { auto g = m_pState->Guard(); return m_pState->firstCallAfterRelease; }
bool CFakeObsCore::IsStarted() const { auto g = m_pState->Guard(); return m_pState->started; }
std::wstring CFakeObsCore::GetStreamUrl() const { auto g = m_pState->Guard(); return m_pState->streamUrl; }
std::wstring CFakeObsCore::GetStreamName() const { auto g = m_pState->Guard(); return m_pState->streamName; }
bool CFakeObsCore::IsPublishing() const { auto g = m_pState->Guard(); return m_pState->publishing; }
bool CFakeObsCore::IsRecording() const { auto g = m_pState->Guard(); return m_pState->recording; }
bool CFakeObsCore::IsRecordingWithStream() const { auto g = m_pState->Guard(); return m_pState->recordingWithStream; }
stVideoListInfo CFakeObsCore::LastMediaRecord() const { auto g = m_pState->Guard(); return m_pState->lastMedia; }

// ---- scripting ---------------------------------------------------------------------

void CFakeObsCore::SetAddFails(bool fail) { auto g = m_pState->Guard(); m_pState->addFails = fail; }
void CFakeObsCore::SetPublishResult(int result) { auto g = m_pState->Guard(); m_pState->publishResult = result; }
// While a name is held, calls of that name wait before they are recorded. This works for the
// methods that call WaitWhileHeld: StartEngine, StopEngine, SetRecordWhileLive, StartPublish,
// StopPublish, StartRecord and StopRecord. Holding another name has no effect.
void CFakeObsCore::HoldCalls(const std::string& name, bool hold)
{
    std::lock_guard<std::mutex> guard(m_pState->holdLock);
    if (hold) m_pState->held.insert(name);
    else m_pState->held.erase(name);
    // All waiting calls share one condition, so all are woken and each checks its own name.
    m_pState->holdChanged.notify_all();
}

int CFakeObsCore::CallsHeld(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(m_pState->holdLock);
    // Once the hold is taken off the answer is 0 at once, even if the released threads have not
    // yet woken to count themselves out.
    if (!m_pState->held.count(name)) return 0;
    auto found = m_pState->waiting.find(name);
    return found == m_pState->waiting.end() ? 0 : found->second;
}

void CFakeObsCore::SetPublishNotice(UINT message) { auto g = m_pState->Guard(); m_pState->publishNotice = message; }
void CFakeObsCore::SetRecordFolderFails(bool fail) { auto g = m_pState->Guard(); m_pState->recordFolderFails = fail; }
void CFakeObsCore::SetRecordResult(int result) { auto g = m_pState->Guard(); m_pState->recordResult = result; }

// Plays a recording that breaks off without being stopped. One call ends one recording: the one
// from StartRecord if it runs, else the one that goes with the stream. With neither running
// nothing is posted and the answer is false.
bool CFakeObsCore::EndRecordingByItself(int failure, bool keptNothing)
{
    auto g = m_pState->Guard();
    LPARAM what = OBS_RECORD_CUT | (keptNothing ? OBS_RECORD_KEPT_NOTHING : 0);
    if (m_pState->recording) m_pState->recording = false;
    else if (m_pState->recordingWithStream) m_pState->recordingWithStream = false, what |= OBS_RECORD_WITH_STREAM;
    else return false;
    // The failure code is passed on as given, so a test hands in the number it wants to see in the
    // message. Without a window the recording still ends and the answer still is true.
    if (m_pState->noticeWindow && PostMessageW) PostMessageW(m_pState->noticeWindow, WM_OBS_RECORD_FAILED, failure, what);
    return true;
}

// RemoveSource then answers for this name as if the source were not there, and the source stays.
// The refusal goes by name, so it does not follow a source that is renamed.
void CFakeObsCore::SetRemoveRefused(const wchar_t* name, bool refused)
{
    auto g = m_pState->Guard();
    if (refused) m_pState->removeRefused.insert(Str(name));
    else m_pState->removeRefused.erase(Str(name));
}

// Matched against the name the source has before the renaming, not the one it is to get.
void CFakeObsCore::SetRenameRefused(const wchar_t* name, bool refused)
{
    auto g = m_pState->Guard();
    if (refused) m_pState->renameRefused.insert(Str(name));
    else m_pState->renameRefused.erase(Str(name));
}

void CFakeObsCore::SetEnumerationSurplus(int entries)
{
    auto g = m_pState->Guard();
    // A negative surplus would make the count calls answer more than there is, so it counts as 0.
    m_pState->enumerationSurplus = std::max(0, entries);
}

// An unknown name is passed over without a sign, here and in the media setters below, so a
// misspelt name shows only in a later check.
void CFakeObsCore::SetSourceSize(const wchar_t* name, int width, int height)
{
    auto g = m_pState->Guard();
    if (stFakeSource* source = m_pState->FindAnywhere(name)) {
        source->width = width;
        source->height = height;
    }
}

void CFakeObsCore::SetMediaState(const wchar_t* name, int state)
{
    auto g = m_pState->Guard();
    if (stFakeSource* source = m_pState->FindAnywhere(name)) source->mediaState = state;
}

void CFakeObsCore::SetMediaTime(const wchar_t* name, int seconds)
{
    auto g = m_pState->Guard();
    if (stFakeSource* source = m_pState->FindAnywhere(name)) source->mediaTime = seconds;
}

void CFakeObsCore::SetMediaLength(const wchar_t* name, int seconds)
{
    auto g = m_pState->Guard();
    if (stFakeSource* source = m_pState->FindAnywhere(name)) source->mediaLength = seconds;
}

void CFakeObsCore::SetStats(int fps, int bytesPerSecond, int droppedFrames)
{
    auto g = m_pState->Guard();
    m_pState->statFps = fps;
    m_pState->statBytes = bytesPerSecond;
    m_pState->statDropped = droppedFrames;
}

void CFakeObsCore::SetStreamTime(int milliseconds) { auto g = m_pState->Guard(); m_pState->streamTime = milliseconds; }

void CFakeObsCore::SetFrame(int width, int height, std::vector<uint8_t> bgra)
{
    auto g = m_pState->Guard();
    m_pState->frameWidth = width;
    m_pState->frameHeight = height;
    m_pState->frame = std::move(bgra);
    // The data is cut or filled up with zeros to exactly width x height x 4 bytes, so that
    // GetCurrentPic can copy it as one block. 2 x 2 gives 16 bytes; a side of 0 or below leaves no
    // frame at all.
    m_pState->frame.resize((size_t)std::max(0, width) * (size_t)std::max(0, height) * 4);
}

void CFakeObsCore::SetFonts(std::vector<std::wstring> faces) { auto g = m_pState->Guard(); m_pState->fonts = std::move(faces); }

void CFakeObsCore::SetAudioDevices(int kind, std::vector<std::wstring> names, std::wstring current)
{
    auto g = m_pState->Guard();
    // The kind is used as an index into arrays of two, so other numbers are turned away first.
    if (kind != 0 && kind != 1) return;
    m_pState->devices[kind] = std::move(names);
    m_pState->currentDevice[kind] = std::move(current);
}

void CFakeObsCore::SetImageSize(const wchar_t* path, int width, int height)
{
    auto g = m_pState->Guard();
    // From now on the path counts as a picture with no file behind it: adding and updating
    // pictures and logos accept it, and GetImageSize answers this size.
    m_pState->imageSizes[Str(path)] = {width, height};
}

void CFakeObsCore::SetMonitorCount(int count) { auto g = m_pState->Guard(); m_pState->monitors = count; }
void CFakeObsCore::SetCaptureWindows(std::vector<stWindowEntry> windows) { auto g = m_pState->Guard(); m_pState->windows = std::move(windows); }
void CFakeObsCore::SetBrowserReply(const wchar_t* name, std::wstring text)
{
    auto g = m_pState->Guard();
    // Stored by name alone: no source of that name has to exist, now or when the reply is read.
    m_pState->browserReplies[Str(name)] = std::move(text);
}
void CFakeObsCore::SetGames(std::vector<stGameEntry> games) { auto g = m_pState->Guard(); m_pState->games = std::move(games); }

void CFakeObsCore::SetVideoDevices(std::vector<stDeviceEntry> devices, int result)
{
    auto g = m_pState->Guard();
    m_pState->videoDevices = std::move(devices);
    m_pState->videoDeviceResult = result;
}

void CFakeObsCore::SetAudioCaptureDevices(std::vector<std::pair<std::wstring, std::wstring>> devices)
{
    auto g = m_pState->Guard();
    m_pState->soundDevices = std::move(devices);
}

void CFakeObsCore::SetEncoderAvailability(bool nvenc, bool qsv)
{
    auto g = m_pState->Guard();
    m_pState->nvenc = nvenc;
    m_pState->qsv = qsv;
}

// ---- life --------------------------------------------------------------------------

namespace { void FakeFilter(int) {} }

// The filter handed out does nothing, so the program gets a function it can call without any
// effect.
ObsExceptionFilter CFakeObsCore::GetExceptionFilter() { m_pState->Rec("GetExceptionFilter"); return FakeFilter; }

int CFakeObsCore::Init(HWND preview, const wchar_t* token, const wchar_t* version, const wchar_t* room)
{
    m_pState->Rec("Init", preview, token, version, room);
    // Climbs to the outermost parent, as notices go to the top-level window and not to the pane.
    // When GetParent is not linked in or the pane has no parent, the pane itself is kept.
    HWND window = preview;
    if (GetParent)
        for (HWND parent = window ? GetParent(window) : nullptr; parent; parent = GetParent(window)) window = parent;
    auto g = m_pState->Guard();
    m_pState->noticeWindow = window;
    return 1;
}

// The hold comes first and without the lock, and the call is recorded only afterwards. So while it
// is held, the call shows in CallsHeld but not yet in GetCalls.
int CFakeObsCore::StartEngine() { m_pState->WaitWhileHeld("StartEngine"); auto g = m_pState->Guard(); m_pState->Rec("StartEngine"); m_pState->started = true; return 1; }
int CFakeObsCore::StopEngine() { m_pState->WaitWhileHeld("StopEngine"); auto g = m_pState->Guard(); m_pState->Rec("StopEngine"); m_pState->started = false; return 1; }

// Goes in three steps: note the call, run the test's hook, then mark the engine as released. The
// lock is let go between the steps.
void CFakeObsCore::Release()
{
    std::function<void()> during;
    {
        auto g = m_pState->Guard();
        m_pState->Rec("Release");
        during = std::move(m_pState->duringRelease);
    }
    // Runs without the lock, so calls from other threads get through meanwhile, and before
    // released is set, so such calls do not count as made after the release.
    if (during) during();
    auto g = m_pState->Guard();
    // From here on the next recorded call of any method becomes the first call after the release.
    m_pState->released = true;
    m_pState->started = false;
}

void CFakeObsCore::SetDuringRelease(std::function<void()> during)
{
    auto g = m_pState->Guard();
    m_pState->duringRelease = std::move(during);
}

int CFakeObsCore::SaveSettings() { m_pState->Rec("SaveSettings"); return 1; }

int CFakeObsCore::RegisterHotkey(int virtualKey)
{
    auto g = m_pState->Guard();
    m_pState->Rec("RegisterHotkey", virtualKey);
    m_pState->hotkeys.push_back(virtualKey);
    return 1;
}

// ---- scenes ------------------------------------------------------------------------

int CFakeObsCore::SceneExists(const wchar_t* scene)
{
    auto g = m_pState->Guard();
    m_pState->Rec("SceneExists", scene);
    // Null has to be caught here, because Scene would take it for the current scene and answer 1.
    if (Empty(scene)) return -1;
    return m_pState->Scene(scene) ? 1 : 0;
}

int CFakeObsCore::AddScene(const wchar_t* scene)
{
    auto g = m_pState->Guard();
    m_pState->Rec("AddScene", scene);
    // Answers 1 for a new scene, 0 for one that exists and -1 for a name that cannot be used:
    // empty, too long, or taken by a source.
    if (Empty(scene) || wcslen(scene) >= (size_t)kObsTextChars) return -1;
    // Comes before NameTaken, which also finds scenes and would turn the 0 for an existing scene
    // into -1.
    if (m_pState->Scene(scene)) return 0;
    if (m_pState->NameTaken(scene)) return -1;
    // The new scene is not made the current one; that takes a SelectScene. The list may move in
    // memory here, so pointers to scenes from before no longer hold.
    m_pState->scenes.push_back({scene, {}});
    return 1;
}

int CFakeObsCore::SelectScene(const wchar_t* scene)
{
    auto g = m_pState->Guard();
    m_pState->Rec("SelectScene", scene);
    // A refused name leaves the current scene as it was. The selection is a flag of each source,
    // so a scene keeps its selection while another one is current.
    if (Empty(scene) || !m_pState->Scene(scene)) return -1;
    m_pState->current = scene;
    return 1;
}

int CFakeObsCore::GetSceneSourceCount(const wchar_t* scene)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetSceneSourceCount", scene);
    stFakeScene* s = m_pState->Scene(scene);
    // -1 tells an unknown scene from an empty one, which has 0. The number also passes through
    // Counted and can be lower than what EnumSceneSources delivers.
    return s ? m_pState->Counted((int)s->sources.size()) : -1;
}

int CFakeObsCore::EnumSceneSources(const wchar_t* scene, wchar_t** names, bool* shown, int capacity)
{
    auto g = m_pState->Guard();
    m_pState->Rec("EnumSceneSources", scene, names, shown, capacity);
    stFakeScene* s = m_pState->Scene(scene);
    // An unknown scene answers -1, but a known one with nowhere to write, or with room for no
    // entry, answers 0.
    if (!s || !names || capacity < 1) return s ? 0 : -1;
    int n = std::min(capacity, (int)s->sources.size());
    for (int i = 0; i < n; ++i) {
        // The capacity counts entries, not characters: each entry of names must itself point at
        // kObsTextChars characters. The list of shown flags may be left out.
        ObsCopyText(names[i], kObsTextChars, s->sources[(size_t)i].name.c_str());
        if (shown) shown[i] = s->sources[(size_t)i].shown;
    }
    return n;
}

// ---- any source --------------------------------------------------------------------

int CFakeObsCore::GetSourceType(const wchar_t* name)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetSourceType", name);
    stFakeSource* source = m_pState->FindAnywhere(name);
    return source ? source->kind : OBS_KIND_NONE;
}

int CFakeObsCore::GetSourceTag(const wchar_t* name, const wchar_t* scene)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetSourceTag", name, scene);
    // Looks only in the scene given, or in the current one, unlike GetSourceType, which goes
    // through all scenes.
    stFakeSource* source = m_pState->Find(name, scene);
    return source ? source->tag : -1;
}

bool CFakeObsCore::SourceExists(const wchar_t* name, const wchar_t* scene)
{
    auto g = m_pState->Guard();
    m_pState->Rec("SourceExists", name, scene);
    return m_pState->Find(name, scene) != nullptr;
}

int CFakeObsCore::RemoveSource(const wchar_t* name, const wchar_t* scene)
{
    auto g = m_pState->Guard();
    m_pState->Rec("RemoveSource", name, scene);
    stFakeScene* s = m_pState->Scene(scene);
    if (!s || !name) return -1;
    auto it = std::find_if(s->sources.begin(), s->sources.end(), [&](const stFakeSource& x) { return x.name == name; });
    // A refusal scripted by the test looks to the caller like a source that is not there.
    if (it == s->sources.end() || m_pState->removeRefused.count(name)) return -1;
    s->sources.erase(it);
    return 1;
}

bool CFakeObsCore::RenameSource(const wchar_t* oldName, const wchar_t* newName)
{
    auto g = m_pState->Guard();
    m_pState->Rec("RenameSource", oldName, newName);
    stFakeSource* source = m_pState->FindAnywhere(oldName);
    if (!source || Empty(newName) || wcslen(newName) >= (size_t)kObsTextChars) return false;
    if (m_pState->renameRefused.count(source->name)) return false;
    // The same name again is a success. It has to be caught before the check for taken names,
    // which would find the source itself and refuse.
    if (source->name == newName) return true;
    stFakeScene* scene = m_pState->SceneHolding(source);
    // Only the source's own scene counts; the same name in another scene does not stand in the
    // way.
    if (scene && m_pState->NameTakenIn(*scene, newName)) return false;
    source->name = newName;
    return true;
}

int CFakeObsCore::SetSourceVisible(const wchar_t* name, bool shown)
{
    auto g = m_pState->Guard();
    m_pState->Rec("SetSourceVisible", name, shown);
    // Reaches the current scene only. IsSourceShown looks in all scenes, so it may report on a
    // source that this call cannot change.
    stFakeSource* source = m_pState->Find(name);
    if (!source) return -1;
    source->shown = shown;
    return 1;
}

int CFakeObsCore::MoveSourceToTop(const wchar_t* name) { auto g = m_pState->Guard(); m_pState->Rec("MoveSourceToTop", name); return m_pState->Move(name, 0); }
int CFakeObsCore::MoveSourceUp(const wchar_t* name) { auto g = m_pState->Guard(); m_pState->Rec("MoveSourceUp", name); return m_pState->Move(name, 1); }
int CFakeObsCore::MoveSourceDown(const wchar_t* name) { auto g = m_pState->Guard(); m_pState->Rec("MoveSourceDown", name); return m_pState->Move(name, 2); }
int CFakeObsCore::MoveSourceToBottom(const wchar_t* name) { auto g = m_pState->Guard(); m_pState->Rec("MoveSourceToBottom", name); return m_pState->Move(name, 3); }

int CFakeObsCore::SelectSource(const wchar_t* name)
{
    auto g = m_pState->Guard();
    m_pState->Rec("SelectSource", name);
    stFakeScene* s = m_pState->Scene(nullptr);
    stFakeSource* source = m_pState->Find(name);
    // Tested before anything is cleared, so an unknown name leaves the selection as it is.
    if (!s || !source) return -1;
    // The whole scene is cleared first, so after this call just one of its sources is selected.
    for (stFakeSource& other : s->sources) other.selected = false;
    source->selected = true;
    return 1;
}

int CFakeObsCore::ClearSelection()
{
    auto g = m_pState->Guard();
    m_pState->Rec("ClearSelection");
    if (stFakeScene* s = m_pState->Scene(nullptr))
        for (stFakeSource& source : s->sources) source.selected = false;
    return 1;
}

int CFakeObsCore::GetSelectedSourceName(wchar_t* buffer, int capacity)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetSelectedSourceName", buffer, capacity);
    ObsCopyText(buffer, capacity, nullptr);
    stFakeScene* s = m_pState->Scene(nullptr);
    if (!s || !buffer) return 0;
    for (const stFakeSource& source : s->sources) {
        if (!source.selected) continue;
        // A name needs room for its closing zero, so 5 characters do not fit a capacity of 5. The
        // answer then is 0 and not a cut name, as a cut name would not find the source again.
        if ((int)source.name.size() >= capacity) return 0;
        ObsCopyText(buffer, capacity, source.name.c_str());
        return 1;
    }
    return 0;
}

int CFakeObsCore::SetSourcePosition(const wchar_t* name, int x, int y)
{
    auto g = m_pState->Guard();
    m_pState->Rec("SetSourcePosition", name, x, y);
    stFakeSource* source = m_pState->Find(name);
    if (!source) return -1;
    source->x = x;
    source->y = y;
    return 1;
}

int CFakeObsCore::FitSourceToScreen(const wchar_t* name)
{
    auto g = m_pState->Guard();
    m_pState->Rec("FitSourceToScreen", name);
    // Without a name this acts on all selected sources of the current scene; with nothing selected
    // the answer is -1.
    auto targets = m_pState->Targets(name);
    for (stFakeSource* source : targets) {
        source->x = source->y = 0;
        // Both sides take the canvas size, so the proportions of the source are not kept.
        source->width = m_pState->videoWidth;
        source->height = m_pState->videoHeight;
    }
    return targets.empty() ? -1 : 1;
}

// Answers whether there is a source the call could apply to. The fake knows no original size of a
// source, so the size stays.
int CFakeObsCore::ResetSourceSize(const wchar_t* name)
{
    auto g = m_pState->Guard();
    m_pState->Rec("ResetSourceSize", name);
    return m_pState->Targets(name).empty() ? -1 : 1;
}

int CFakeObsCore::CenterSource(const wchar_t* name)
{
    auto g = m_pState->Guard();
    m_pState->Rec("CenterSource", name);
    auto targets = m_pState->Targets(name);
    for (stFakeSource* source : targets) {
        // On a canvas 1280 wide a source of 100 goes to x = (1280 - 100) / 2 = 590. One that is
        // wider than the canvas sticks out evenly on both sides: 1480 gives x = -100.
        source->x = (m_pState->videoWidth - source->width) / 2;
        source->y = (m_pState->videoHeight - source->height) / 2;
    }
    return targets.empty() ? -1 : 1;
}

int CFakeObsCore::SetSourcesLocked(bool locked)
{
    auto g = m_pState->Guard();
    m_pState->Rec("SetSourcesLocked", locked);
    // Kept besides the flag of each source, because Add copies it into sources that come later.
    // The loop changes the sources of all scenes, not only of the current one.
    m_pState->locked = locked;
    for (stFakeScene& scene : m_pState->scenes)
        for (stFakeSource& source : scene.sources) source.locked = locked;
    return 1;
}

int CFakeObsCore::GetSourceAtPoint(wchar_t* buffer, int x, int y, int capacity)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetSourceAtPoint", buffer, x, y, capacity);
    ObsCopyText(buffer, capacity, nullptr);
    stFakeScene* s = m_pState->Scene(nullptr);
    if (!s || !buffer) return 0;
    // The list runs from the top down, so the first hit is the uppermost source at the point.
    // Hidden sources are passed over; locked ones are found like others.
    for (const stFakeSource& source : s->sources) {
        // The left and top edges belong to the source, the right and bottom ones do not: a source
        // 100 wide at x = 10 covers 10 to 109, so two sources side by side do not share a column.
        bool inside = source.shown && x >= source.x && y >= source.y && x < source.x + source.width &&
                      y < source.y + source.height;
        if (!inside) continue;
        // A name that does not fit ends the search, because going on would report a source that
        // lies beneath the one at the point.
        if ((int)source.name.size() >= capacity) return 0;
        ObsCopyText(buffer, capacity, source.name.c_str());
        return 1;
    }
    return 0;
}

// Turns picture-in-picture on or off for a video file or a play list in the current scene. Other
// kinds are refused with -1.
int CFakeObsCore::SetSmallVideo(const wchar_t* name, bool small)
{
    auto g = m_pState->Guard();
    m_pState->Rec("SetSmallVideo", name, small);
    stFakeSource* source = m_pState->Find(name);
    if (!source || (source->kind != OBS_KIND_VIDEO_FILE && source->kind != OBS_KIND_PLAYLIST)) return -1;
    if (!small) {
        // Goes back only if the source still is exactly where it was put. One that was moved or
        // sized since then keeps its new place and merely stops counting as small.
        if (source->small && source->Rect() == source->givenSmall) source->Place(source->beforeSmall);
        source->small = false;
        return 1;
    }
    // SmallVideoRect divides by both sides.
    if (source->width < 1 || source->height < 1) return -1;
    // Only when it is not small yet: a second call would otherwise remember the small place as the
    // one to go back to.
    if (!source->small) source->beforeSmall = source->Rect();
    source->givenSmall = SmallVideoRect(m_pState->videoWidth, m_pState->videoHeight, source->width, source->height);
    source->Place(source->givenSmall);
    source->small = true;
    // Move rearranges the list that source points into, so it gets a name that does not live
    // there, and source is not used afterwards.
    std::wstring moved = source->name;
    // A small video goes on top, where it is not covered. Turning it off above brings back the
    // place but not the old position in the order.
    return m_pState->Move(moved.c_str(), 0);
}

int CFakeObsCore::IsSmallVideo(const wchar_t* name)
{
    auto g = m_pState->Guard();
    m_pState->Rec("IsSmallVideo", name);
    stFakeSource* source = m_pState->Find(name);
    if (!source) return -1;
    // Reads the flag and not the placement, so a small video that was dragged elsewhere still
    // counts as small.
    return source->small ? 1 : 0;
}

int CFakeObsCore::HandlePreviewMessage(HWND pane, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The casts settle which Arg overload takes each of these types. The answer is 0 for whatever
    // message comes in.
    m_pState->Rec("HandlePreviewMessage", pane, (unsigned)message, (unsigned long)wParam, (long)lParam);
    return 0;
}

// ---- picture -----------------------------------------------------------------------

int CFakeObsCore::GetCurrentPic(uint8_t* buffer, int size, int* rowBytes, int* height)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetCurrentPic", buffer, size, rowBytes, height);
    // Cleared before any test, so a failed call does not leave numbers from an earlier frame
    // behind.
    if (rowBytes) *rowBytes = 0;
    if (height) *height = 0;
    if (!buffer || !rowBytes || !height || m_pState->frame.empty()) return -1;
    *rowBytes = m_pState->frameWidth * 4;
    *height = m_pState->frameHeight;
    // The row size and height are filled in already, so a caller with too small a buffer gets 0,
    // works out the size it needs and asks again. A frame of 1280 x 720 has rows of 5120 bytes and
    // 3686400 bytes in all.
    if (size < (int)m_pState->frame.size()) return 0;
    memcpy(buffer, m_pState->frame.data(), m_pState->frame.size());
    return (int)m_pState->frame.size();
}

bool CFakeObsCore::GetImageSize(const wchar_t* path, int* width, int* height)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetImageSize", path, width, height);
    if (!width || !height) return false;
    auto it = m_pState->imageSizes.find(Str(path));
    // A size scripted by the test goes before the file on disk, which is read only for other
    // paths. When that fails, width and height are left untouched.
    if (it == m_pState->imageSizes.end()) return IsPictureFile(path, width, height);
    *width = it->second.first;
    *height = it->second.second;
    return true;
}

// ---- settings ----------------------------------------------------------------------

#define FAKE_GET(op, field) { auto g = m_pState->Guard(); m_pState->Rec(op); return m_pState->field; }
// These macros are whole method bodies: they follow a signature and take the name of its parameter
// as value. Recording and change happen under one guard, so no other thread sees the call noted
// with the old setting still in place.
#define FAKE_SET(op, field, value) { auto g = m_pState->Guard(); m_pState->Rec(op, value); m_pState->field = value; return 1; }
// The engine's ranges: a value outside is refused and the setting kept.
#define FAKE_SET_IN(op, field, value, low, high)                                     \
    {                                                                                \
        auto g = m_pState->Guard();                                                  \
        m_pState->Rec(op, value);                                                    \
        if (!(value >= low && value <= high)) return -1;                             \
        m_pState->field = value;                                                     \
        return 1;                                                                    \
    }

// The setters answer 1 when the value was taken and -1 when it was out of range. SetVideoWidth
// takes 16 to 8192, so 8193 is refused and not cut; the call is recorded either way, and the
// getter shows that the old value stayed.
int CFakeObsCore::GetVideoWidth() FAKE_GET("GetVideoWidth", videoWidth)
int CFakeObsCore::GetVideoHeight() FAKE_GET("GetVideoHeight", videoHeight)
int CFakeObsCore::SetVideoWidth(int width) FAKE_SET_IN("SetVideoWidth", videoWidth, width, 16, 8192)
int CFakeObsCore::SetVideoHeight(int height) FAKE_SET_IN("SetVideoHeight", videoHeight, height, 16, 8192)
int CFakeObsCore::GetFrameRate() FAKE_GET("GetFrameRate", fps)
int CFakeObsCore::SetFrameRate(int fps) FAKE_SET_IN("SetFrameRate", fps, fps, 1, 240)
int CFakeObsCore::GetBitrate() FAKE_GET("GetBitrate", bitrate)
int CFakeObsCore::SetBitrate(int kbps) FAKE_SET_IN("SetBitrate", bitrate, kbps, 1, 100000)
int CFakeObsCore::GetQuality() FAKE_GET("GetQuality", quality)
int CFakeObsCore::SetQuality(int quality) FAKE_SET_IN("SetQuality", quality, quality, 0, 10)
int CFakeObsCore::GetRateControl() FAKE_GET("GetRateControl", rateControl)
int CFakeObsCore::SetRateControl(int mode) FAKE_SET_IN("SetRateControl", rateControl, mode, 1, 2)
bool CFakeObsCore::IsNvencAvailable() FAKE_GET("IsNvencAvailable", nvenc)
bool CFakeObsCore::IsQsvAvailable() FAKE_GET("IsQsvAvailable", qsv)
bool CFakeObsCore::GetAeroDisabled() FAKE_GET("GetAeroDisabled", aeroDisabled)
int CFakeObsCore::SetAeroDisabled(bool disabled) FAKE_SET("SetAeroDisabled", aeroDisabled, disabled)
bool CFakeObsCore::GetShowMouse() FAKE_GET("GetShowMouse", showMouse)
int CFakeObsCore::SetShowMouse(bool show) FAKE_SET("SetShowMouse", showMouse, show)
int CFakeObsCore::SetDelay(int seconds) FAKE_SET_IN("SetDelay", delay, seconds, 0, 3600)
int CFakeObsCore::GetStreamTime() FAKE_GET("GetStreamTime", streamTime)
int CFakeObsCore::GetStatFps() FAKE_GET("GetStatFps", statFps)
int CFakeObsCore::GetStatBytesPerSecond() FAKE_GET("GetStatBytesPerSecond", statBytes)
int CFakeObsCore::GetStatDroppedFrames() FAKE_GET("GetStatDroppedFrames", statDropped)
int CFakeObsCore::GetRecordFormat() FAKE_GET("GetRecordFormat", recordFormat)
bool CFakeObsCore::GetRecordWhileLive() FAKE_GET("GetRecordWhileLive", recordWhileLive)
int CFakeObsCore::SetRecordWhileLive(bool record)
{
    // Can be held because turning recording on or off while live starts or ends a recording. The
    // wait comes before the guard, as in the other calls that can be held.
    m_pState->WaitWhileHeld("SetRecordWhileLive");
    auto g = m_pState->Guard();
    m_pState->Rec("SetRecordWhileLive", record);
    m_pState->recordWhileLive = record;
    // Ends only the recording that goes with the stream; one begun with StartRecord runs on.
    if (!record) m_pState->recordingWithStream = false;
    // Turned on while live, the recording starts at once, and its failure is both posted and
    // returned. Turned off, or while not live, this answers 1.
    return m_pState->StartRecordWithStream();
}
// The range test of the volume setters asks whether the value lies inside, not whether it lies
// outside, so a value that is not a number is refused too.
float CFakeObsCore::GetDesktopVolume() FAKE_GET("GetDesktopVolume", desktopVolume)
int CFakeObsCore::SetDesktopVolume(float volume) FAKE_SET_IN("SetDesktopVolume", desktopVolume, volume, 0.0f, 1.0f)
float CFakeObsCore::GetMicVolume() FAKE_GET("GetMicVolume", micVolume)
int CFakeObsCore::SetMicVolume(float volume) FAKE_SET_IN("SetMicVolume", micVolume, volume, 0.0f, 1.0f)
int CFakeObsCore::GetMonitorCount() FAKE_GET("GetMonitorCount", monitors)

int CFakeObsCore::GetDelay(int reserved)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetDelay", reserved);
    return m_pState->delay;
}

int CFakeObsCore::GetEncoder(wchar_t* buffer, int capacity)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetEncoder", buffer, capacity);
    // Too little room is refused before anything is written, so the buffer then keeps its old
    // content.
    if ((int)m_pState->encoder.size() >= capacity) return 0;
    ObsCopyText(buffer, capacity, m_pState->encoder.c_str());
    return buffer ? 1 : 0;
}

int CFakeObsCore::SetEncoder(const wchar_t* encoder)
{
    auto g = m_pState->Guard();
    m_pState->Rec("SetEncoder", encoder);
    // Only the length is checked. The name is not compared with a list or with the answers of
    // IsNvencAvailable and IsQsvAvailable.
    if (Empty(encoder) || TooLong(encoder, kObsShortNameChars)) return -1;
    m_pState->encoder = encoder;
    return 1;
}

// ---- publishing and recording ------------------------------------------------------

int CFakeObsCore::SetStreamUrl(const wchar_t* url, const wchar_t* streamName)
{
    auto g = m_pState->Guard();
    m_pState->Rec("SetStreamUrl", url, streamName);
    // Taken over as given: the address is judged only when StartPublish is called, so a bad one
    // still answers 1 here.
    m_pState->streamUrl = Str(url);
    m_pState->streamName = Str(streamName);
    return 1;
}

int CFakeObsCore::StartPublish()
{
    m_pState->WaitWhileHeld("StartPublish");
    auto g = m_pState->Guard();
    m_pState->Rec("StartPublish");
    const std::wstring& url = m_pState->streamUrl;
    // Comparing a prefix this way also works for an address shorter than the prefix, so one that
    // was not set simply fails. Small letters are required. The call is recorded by now, so a
    // refused start still shows in the call list.
    if (url.compare(0, 7, L"rtmp://") != 0 && url.compare(0, 8, L"rtmps://") != 0) return -1;
    if (m_pState->publishResult > 0) m_pState->publishing = true;
    if (m_pState->publishResult > 0 && m_pState->publishNotice && m_pState->noticeWindow && PostMessageW)
        PostMessageW(m_pState->noticeWindow, m_pState->publishNotice, 0, 0);
    // The result is not passed on: a stream whose recording fails still counts as started, and the
    // failure reaches the program as a notice. When the stream is not live this does nothing.
    m_pState->StartRecordWithStream();
    return m_pState->publishResult;
}

int CFakeObsCore::StopPublish()
{
    m_pState->WaitWhileHeld("StopPublish");
    auto g = m_pState->Guard();
    m_pState->Rec("StopPublish");
    // Stopping what is not running is a failure here and in StopRecord, not a success without
    // effect.
    if (!m_pState->publishing) return -1;
    m_pState->publishing = false;
    // The recording goes down with the stream, but recordWhileLive stays, so the next StartPublish
    // begins another.
    m_pState->recordingWithStream = false;
    return 1;
}

int CFakeObsCore::StartRecord(const char* reserved)
{
    m_pState->WaitWhileHeld("StartRecord");
    auto g = m_pState->Guard();
    m_pState->Rec("StartRecord", reserved);
    // Starting again while recording is a success that changes nothing, even if the scripted
    // result is a failure.
    if (m_pState->recording) return 1;
    // Kept apart from recordingWithStream, so both kinds of recording can run at the same time.
    m_pState->recording = m_pState->recordResult > 0;
    return m_pState->recordResult;
}

int CFakeObsCore::StopRecord()
{
    m_pState->WaitWhileHeld("StopRecord");
    auto g = m_pState->Guard();
    m_pState->Rec("StopRecord");
    // A recording that goes with the stream is not ended here; if it is the only one, the answer
    // is -1.
    if (!m_pState->recording) return -1;
    m_pState->recording = false;
    return 1;
}

int CFakeObsCore::GetRecordFolder(wchar_t* buffer, int capacity)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetRecordFolder", buffer, capacity);
    ObsCopyText(buffer, capacity, nullptr);
    // With no folder set the default is answered. A HOME of /home/u gives /home/u/Videos, 14
    // characters, which needs a capacity of at least 15.
    std::wstring folder = m_pState->recordFolder.empty() ? DefaultRecordFolder() : m_pState->recordFolder;
    if (!buffer || (int)folder.size() >= capacity || m_pState->recordFolderFails) return -1;
    ObsCopyText(buffer, capacity, folder.c_str());
    return 1;
}

int CFakeObsCore::SetRecordSettings(const wchar_t* folder, int format)
{
    auto g = m_pState->Guard();
    m_pState->Rec("SetRecordSettings", folder, format);
    // Both settings are judged before either is stored, so a wrong format also keeps the old
    // folder. Whether the folder exists is not looked at.
    if (Empty(folder) || TooLong(folder, kObsFolderChars) || (format != 1 && format != 2)) return -1;
    m_pState->recordFolder = folder;
    m_pState->recordFormat = format;
    return 1;
}

// ---- sound devices -----------------------------------------------------------------

int CFakeObsCore::GetAudioDeviceCount(int kind)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetAudioDeviceCount", kind);
    // The kind is tested before it is used as an index; an unknown kind has 0 devices and is no
    // error.
    return kind == 0 || kind == 1 ? m_pState->Counted((int)m_pState->devices[kind].size()) : 0;
}

int CFakeObsCore::GetAudioDeviceNames(wchar_t** names, int kind, int capacity)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetAudioDeviceNames", names, kind, capacity);
    if (!names || (kind != 0 && kind != 1)) return 0;
    int n = std::min(capacity, (int)m_pState->devices[kind].size());
    for (int i = 0; i < n; ++i) ObsCopyText(names[i], kObsTextChars, m_pState->devices[kind][(size_t)i].c_str());
    // A negative capacity makes n negative: the loop then does nothing and the answer is brought
    // up to 0.
    return std::max(0, n);
}

int CFakeObsCore::GetCurrentMicrophone(wchar_t* buffer, int capacity)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetCurrentMicrophone", buffer, capacity);
    ObsCopyText(buffer, capacity, m_pState->currentDevice[0].c_str());
    return buffer ? 1 : 0;
}

int CFakeObsCore::GetCurrentSpeaker(wchar_t* buffer, int capacity)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetCurrentSpeaker", buffer, capacity);
    ObsCopyText(buffer, capacity, m_pState->currentDevice[1].c_str());
    return buffer ? 1 : 0;
}

int CFakeObsCore::SetAudioDevice(const wchar_t* device, int kind)
{
    auto g = m_pState->Guard();
    m_pState->Rec("SetAudioDevice", device, kind);
    if (kind != 0 && kind != 1) return -1;
    // Not compared with the scripted devices, so any name becomes the current one, and null clears
    // it.
    m_pState->currentDevice[kind] = Str(device);
    return 1;
}

// ---- pictures, logos and animations ------------------------------------------------

const wchar_t* CFakeObsCore::AddImageSource(const wchar_t* path, int opacity, bool keyOn, uint32_t keyColor,
                                            int similarity, int smoothness, int tag)
{
    auto g = m_pState->Guard();
    m_pState->Rec("AddImageSource", path, opacity, keyOn, keyColor, similarity, smoothness, tag);
    // The path is judged before Add is called, so a refused picture leaves no source behind and
    // uses up no name.
    stFakeSource* source = m_pState->IsPicture(path) ? m_pState->Add(L"图片", OBS_KIND_PICTURE, tag) : nullptr;
    if (!source) return Returned(L"");
    // Not null here, since IsPicture refuses null. The source keeps the default size and does not
    // take over the picture's.
    source->path = path;
    source->opacity = opacity;
    source->keyOn = keyOn;
    source->keyColor = keyColor;
    source->similarity = similarity;
    source->smoothness = smoothness;
    return Returned(source->name);
}

int CFakeObsCore::GetImageSource(const wchar_t* name, wchar_t* path, int* opacity, bool* keyOn, uint32_t* keyColor,
                                 int* similarity, int* smoothness)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetImageSource", name, path, opacity, keyOn, keyColor, similarity, smoothness);
    ObsCopyText(path, kObsTextChars, nullptr);
    stFakeSource* source = m_pState->Find(name);
    if (!source || source->kind != OBS_KIND_PICTURE) return -1;
    ObsCopyText(path, kObsTextChars, source->path.c_str());
    // Each of the values is optional: a null pointer leaves it out.
    if (opacity) *opacity = source->opacity;
    if (keyOn) *keyOn = source->keyOn;
    if (keyColor) *keyColor = source->keyColor;
    if (similarity) *similarity = source->similarity;
    if (smoothness) *smoothness = source->smoothness;
    return 1;
}

int CFakeObsCore::UpdateImageSource(const wchar_t* name, const wchar_t* path, int opacity, bool keyOn,
                                    uint32_t keyColor, int similarity, int smoothness)
{
    auto g = m_pState->Guard();
    m_pState->Rec("UpdateImageSource", name, path, opacity, keyOn, keyColor, similarity, smoothness);
    stFakeSource* source = m_pState->Find(name);
    // All conditions are tested before the first field changes, so a refused update leaves the
    // source as it was.
    if (!source || source->kind != OBS_KIND_PICTURE || !m_pState->IsPicture(path)) return -1;
    source->path = path;
    source->opacity = opacity;
    source->keyOn = keyOn;
    source->keyColor = keyColor;
    source->similarity = similarity;
    source->smoothness = smoothness;
    return 1;
}

const wchar_t* CFakeObsCore::AddLogoSource(const wchar_t* path, int x, int y, int tag, int listIndex, bool fixed,
                                           const wchar_t* name, int corner)
{
    auto g = m_pState->Guard();
    m_pState->Rec("AddLogoSource", path, x, y, tag, listIndex, fixed, name, corner);
    bool usable = corner >= 1 && corner <= 4 && m_pState->IsPicture(path);
    // A given name is only a wish: when it is taken in the scene, the source gets a number behind
    // it. Callers therefore have to go on with the returned name.
    stFakeSource* source = usable ? m_pState->Add(Empty(name) ? L"Logo" : name, OBS_KIND_LOGO, tag) : nullptr;
    if (!source) return Returned(L"");
    source->path = path;
    source->x = x;
    source->y = y;
    source->listIndex = listIndex;
    source->fixed = fixed;
    source->corner = corner;
    return Returned(source->name);
}

int CFakeObsCore::GetLogoSource(const wchar_t* name, int* tag, int* listIndex, bool* fixed, int* corner)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetLogoSource", name, tag, listIndex, fixed, corner);
    stFakeSource* source = m_pState->Find(name);
    if (!source || source->kind != OBS_KIND_LOGO) return -1;
    if (tag) *tag = source->tag;
    if (listIndex) *listIndex = source->listIndex;
    if (fixed) *fixed = source->fixed;
    if (corner) *corner = source->corner;
    return 1;
}

int CFakeObsCore::UpdateLogoSource(const wchar_t* path, int x, int y, int tag, int listIndex, bool fixed,
                                   const wchar_t* name, int corner)
{
    auto g = m_pState->Guard();
    m_pState->Rec("UpdateLogoSource", path, x, y, tag, listIndex, fixed, name, corner);
    // Here the name finds the logo, in the current scene, and does not rename it; all else that is
    // passed replaces what is stored.
    stFakeSource* source = m_pState->Find(name);
    if (!source || source->kind != OBS_KIND_LOGO || corner < 1 || corner > 4 || !m_pState->IsPicture(path)) return -1;
    source->path = path;
    source->x = x;
    source->y = y;
    source->tag = tag;
    source->listIndex = listIndex;
    source->fixed = fixed;
    source->corner = corner;
    return 1;
}

int CFakeObsCore::GetLogoImagePath(const wchar_t* name, wchar_t* buffer, int capacity)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetLogoImagePath", name, buffer, capacity);
    ObsCopyText(buffer, capacity, nullptr);
    stFakeSource* source = m_pState->Find(name);
    // A path that does not fit is refused, not cut, as a cut path would name another file.
    if (!source || source->kind != OBS_KIND_LOGO || !buffer || (int)source->path.size() >= capacity) return -1;
    ObsCopyText(buffer, capacity, source->path.c_str());
    return 1;
}

const wchar_t* CFakeObsCore::AddAnimSource(const wchar_t* const* folders, int count, bool loop, int reserved, int tag,
                                           int reserved2)
{
    auto g = m_pState->Guard();
    // Only the first folder goes into the record, and it is read only when the count says that
    // there is one.
    m_pState->Rec("AddAnimSource", folders && count > 0 ? folders[0] : nullptr, count, loop, reserved, tag, reserved2);
    if (!folders || count < 1 || count > kObsEnumEntries) return Returned(L"");
    // All entries are checked before the source is added, so one folder without pictures refuses
    // the whole animation.
    for (int i = 0; i < count; ++i)
        if (!HasPictures(folders[i])) return Returned(L"");
    stFakeSource* source = m_pState->Add(L"动画", OBS_KIND_ANIMATION, tag);
    if (!source) return Returned(L"");
    source->path = folders[0];
    source->loop = loop;
    return Returned(source->name);
}

int CFakeObsCore::PlayAnimSource(const wchar_t* name)
{
    auto g = m_pState->Guard();
    m_pState->Rec("PlayAnimSource", name);
    stFakeSource* source = m_pState->FindAnywhere(name);
    if (!source) return -1;
    // A new animation already has this flag set, so it counts as playing without this call.
    source->animPlaying = true;
    return 1;
}

int CFakeObsCore::PauseAnimSource(const wchar_t* name)
{
    auto g = m_pState->Guard();
    m_pState->Rec("PauseAnimSource", name);
    stFakeSource* source = m_pState->FindAnywhere(name);
    if (!source) return -1;
    source->animPlaying = false;
    return 1;
}

// ---- plain text --------------------------------------------------------------------

// A text record as the engine keeps it (plain text and text with background alike):
// within what it draws, so reading it back answers what shows.
namespace {
// The upper limit of the text's extents, here and in SetTextExtentWidth and SetTextExtentHeight.
// Those two also have a lower limit of 34.
constexpr int kLargestTextSide = 8192;
// Has to run after each Store of a plain text or a text with background, because Store takes the
// numbers as they come. Values out of range are pulled in, so an opacity of 150 reads back as 100.
void KeepDrawable(stStoredText& t)
{
    t.info.nFontSize = std::clamp(t.info.nFontSize, 1, 1000);
    t.info.nOpacity = std::clamp(t.info.nOpacity, 0, 100);
    t.info.nBackOpacity = std::clamp(t.info.nBackOpacity, 0, 100);
    t.info.nOutlineOpacity = std::clamp(t.info.nOutlineOpacity, 0, 100);
    t.info.fOutlineSize = std::clamp(t.info.fOutlineSize, 0.0f, 50.0f);
    t.info.nScrollSpeed = std::clamp(t.info.nScrollSpeed, -100, 100);
    t.info.nExtentWidth = std::min(t.info.nExtentWidth, kLargestTextSide);
    t.info.nExtentHeight = std::min(t.info.nExtentHeight, kLargestTextSide);
    // An unknown alignment becomes 0 here, since the rest of the record is still to be used.
    // SetTextAlign, which has nothing else to store, refuses it instead.
    if (t.info.nAlign < 0 || t.info.nAlign > 2) t.info.nAlign = 0;
    // All negative indexes become -1, so a reader has just one value to test for;
    // SetTextBackPictures does the same.
    if (t.info.nPictureIndex < 0) t.info.nPictureIndex = -1;
}
} // namespace

const wchar_t* CFakeObsCore::AddTextSource(const stTextInfo* info, const wchar_t* scene, int tag)
{
    auto g = m_pState->Guard();
    m_pState->Rec("AddTextSource", info ? info->pText : nullptr, scene, tag);
    // A null scene puts the text into the current one. A null record is refused before Add, so it
    // leaves no empty source behind.
    stFakeSource* source = info ? m_pState->Add(L"文字", OBS_KIND_TEXT, tag, scene) : nullptr;
    if (!source) return Returned(L"");
    source->text.Store(*info);
    KeepDrawable(source->text);
    return Returned(source->name);
}

int CFakeObsCore::GetTextSource(const wchar_t* name, stTextInfo* info)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetTextSource", name, info);
    stFakeSource* source = m_pState->FindAnywhere(name);
    if (!source || !info || source->kind != OBS_KIND_TEXT) return -1;
    // The record is read as well as filled in: its text pointers say where the strings go, so the
    // caller has to set them before the call.
    source->text.Load(info);
    return 1;
}

int CFakeObsCore::UpdateTextSource(const wchar_t* name, const stTextInfo* info)
{
    auto g = m_pState->Guard();
    m_pState->Rec("UpdateTextSource", name, info ? info->pText : nullptr);
    stFakeSource* source = m_pState->FindAnywhere(name);
    if (!source || !info || source->kind != OBS_KIND_TEXT) return -1;
    // The record replaces the old one whole: a null text pointer in it empties that text and does
    // not keep the stored one.
    source->text.Store(*info);
    KeepDrawable(source->text);
    return 1;
}

int CFakeObsCore::RefreshTextSource(const wchar_t* name)
{
    auto g = m_pState->Guard();
    m_pState->Rec("RefreshTextSource", name);
    stFakeSource* source = m_pState->FindAnywhere(name);
    // There is nothing to draw again, so the call only tells whether a text source of this name
    // exists.
    return source && source->kind == OBS_KIND_TEXT ? 1 : -1;
}

// One setter of a text-like source: records the call and changes the stored record.
#define FAKE_TEXT_SET(op, kindTest, value, change)                                   \
    {                                                                                \
        auto g = m_pState->Guard();                                                  \
        m_pState->Rec(op, name, value);                                              \
        stFakeSource* source = m_pState->FindAnywhere(name);                         \
        if (!source || !(kindTest)) return -1;                                       \
        stStoredText& t = source->text;                                              \
        change;                                                                      \
        return 1;                                                                    \
    }
// Reads the local variable source, so it can be used only where that exists and has been tested
// for null. The setters may add a condition on the value to it, as in IS_TEXT && size >= 1; when
// that fails they answer -1 and store nothing.
#define IS_TEXT (source->kind == OBS_KIND_TEXT)

int CFakeObsCore::SetTextContent(const wchar_t* name, const wchar_t* text, const wchar_t* scene)
{
    auto g = m_pState->Guard();
    m_pState->Rec("SetTextContent", name, text, scene);
    // Goes by scene, the current one if none is given, while the single setters below find the
    // text in any scene.
    stFakeSource* source = m_pState->Find(name, scene);
    if (!source || !IS_TEXT) return -1;
    std::wstring value = Str(text).substr(0, kObsTextChars - 1);   // as the engine keeps it
    // 0 says that the text was there already. The shortened text is compared, so the same overlong
    // text set twice answers 1 and then 0.
    if (source->text.text == value) return 0;
    source->text.text = value;
    return 1;
}

// The setters below differ in what they do with a value out of range. SetTextOpacity stores 150 as
// 100 and SetTextExtentWidth 10 as 34, whereas SetTextSize refuses 0 with -1. The call list has
// the value as it was given, not as it was stored.
int CFakeObsCore::SetTextUseFile(const wchar_t* name, int fromFile) FAKE_TEXT_SET("SetTextUseFile", IS_TEXT, fromFile, t.info.nFromFile = fromFile)
int CFakeObsCore::SetTextFilePath(const wchar_t* name, const wchar_t* path) FAKE_TEXT_SET("SetTextFilePath", IS_TEXT, path, t.path = Str(path))
int CFakeObsCore::SetTextFont(const wchar_t* name, const wchar_t* face) FAKE_TEXT_SET("SetTextFont", IS_TEXT && face && *face, face, t.face = Str(face))
int CFakeObsCore::SetTextSize(const wchar_t* name, int size) FAKE_TEXT_SET("SetTextSize", IS_TEXT && size >= 1, size, t.info.nFontSize = std::min(size, 1000))
int CFakeObsCore::SetTextColor(const wchar_t* name, uint32_t color) FAKE_TEXT_SET("SetTextColor", IS_TEXT, color, t.info.dwColor = color)
int CFakeObsCore::SetTextBackgroundColor(const wchar_t* name, uint32_t color) FAKE_TEXT_SET("SetTextBackgroundColor", IS_TEXT, color, t.info.dwBackColor = color)
int CFakeObsCore::SetTextOutlineColor(const wchar_t* name, uint32_t color) FAKE_TEXT_SET("SetTextOutlineColor", IS_TEXT, color, t.info.dwOutlineColor = color)
int CFakeObsCore::SetTextOpacity(const wchar_t* name, int opacity) FAKE_TEXT_SET("SetTextOpacity", IS_TEXT, opacity, t.info.nOpacity = std::clamp(opacity, 0, 100))
int CFakeObsCore::SetTextScrollSpeed(const wchar_t* name, int speed) FAKE_TEXT_SET("SetTextScrollSpeed", IS_TEXT, speed, t.info.nScrollSpeed = std::clamp(speed, -100, 100))
int CFakeObsCore::SetTextBackgroundOpacity(const wchar_t* name, int opacity) FAKE_TEXT_SET("SetTextBackgroundOpacity", IS_TEXT, opacity, t.info.nBackOpacity = std::clamp(opacity, 0, 100))
int CFakeObsCore::SetTextOutlineSize(const wchar_t* name, int size) FAKE_TEXT_SET("SetTextOutlineSize", IS_TEXT, size, t.info.fOutlineSize = (float)std::clamp(size, 0, 50))
int CFakeObsCore::SetTextOutlineOpacity(const wchar_t* name, int opacity) FAKE_TEXT_SET("SetTextOutlineOpacity", IS_TEXT, opacity, t.info.nOutlineOpacity = std::clamp(opacity, 0, 100))
int CFakeObsCore::SetTextExtentWidth(const wchar_t* name, int width) FAKE_TEXT_SET("SetTextExtentWidth", IS_TEXT, width, t.info.nExtentWidth = std::clamp(width, 34, kLargestTextSide))
int CFakeObsCore::SetTextExtentHeight(const wchar_t* name, int height) FAKE_TEXT_SET("SetTextExtentHeight", IS_TEXT, height, t.info.nExtentHeight = std::clamp(height, 34, kLargestTextSide))
int CFakeObsCore::SetTextBold(const wchar_t* name, bool on) FAKE_TEXT_SET("SetTextBold", IS_TEXT, on, t.info.bBold = on)
int CFakeObsCore::SetTextItalic(const wchar_t* name, bool on) FAKE_TEXT_SET("SetTextItalic", IS_TEXT, on, t.info.bItalic = on)
int CFakeObsCore::SetTextUnderline(const wchar_t* name, bool on) FAKE_TEXT_SET("SetTextUnderline", IS_TEXT, on, t.info.bUnderline = on)
int CFakeObsCore::SetTextVertical(const wchar_t* name, bool on) FAKE_TEXT_SET("SetTextVertical", IS_TEXT, on, t.info.bVertical = on)
int CFakeObsCore::SetTextPointFiltering(const wchar_t* name, bool on) FAKE_TEXT_SET("SetTextPointFiltering", IS_TEXT, on, t.info.bPointFilter = on)
int CFakeObsCore::SetTextWrap(const wchar_t* name, bool on) FAKE_TEXT_SET("SetTextWrap", IS_TEXT, on, t.info.bWrap = on)
int CFakeObsCore::SetTextScrollMode(const wchar_t* name, bool on) FAKE_TEXT_SET("SetTextScrollMode", IS_TEXT, on, t.info.bVAlignMode = on)
int CFakeObsCore::SetTextUseExtents(const wchar_t* name, bool on) FAKE_TEXT_SET("SetTextUseExtents", IS_TEXT, on, t.info.bCustomExtent = on)
int CFakeObsCore::SetTextUseOutline(const wchar_t* name, bool on) FAKE_TEXT_SET("SetTextUseOutline", IS_TEXT, on, t.info.bOutline = on)
int CFakeObsCore::SetTextAlign(const wchar_t* name, int align) FAKE_TEXT_SET("SetTextAlign", IS_TEXT && align >= 0 && align <= 2, align, t.info.nAlign = align)

int CFakeObsCore::EnumFonts(wchar_t** faces, int* count)
{
    auto g = m_pState->Guard();
    m_pState->Rec("EnumFonts", faces, count ? *count : -1);
    int total = (int)m_pState->fonts.size();
    // Without a list the call only answers how many fonts there are. That number passes through
    // Counted, so it can be scripted to be lower than what the filling call offers.
    if (!faces) {
        if (count) *count = m_pState->Counted(total);
        return m_pState->Counted(total);
    }
    // The count says on entry how much room the list has and on return how many names were
    // written. Without it the room is unknown, so nothing is written.
    int n = count ? std::min(std::max(0, *count), total) : 0;
    for (int i = 0; i < n; ++i) ObsCopyText(faces[i], kObsTextChars, m_pState->fonts[(size_t)i].c_str());
    if (count) *count = n;
    return n;
}

// ---- text animator, text with background, score board -------------------------------

// Text with background: the record kept as the engine keeps it, within its limits.
namespace {
// The same limit as TooLong with kObsTextChars, seen from the other side: null fits, and so does a
// text one character shorter than the buffer.
bool FitsTextBuffer(const wchar_t* text) { return !text || wcslen(text) < (size_t)kObsTextChars; }
bool UsableTextBackRecord(const stTextInfo* info)
{
    // A null record is not usable, but null pointers inside it are and stand for empty texts.
    return info && FitsTextBuffer(info->pFontFace) && FitsTextBuffer(info->pHeadPicture) &&
           FitsTextBuffer(info->pBodyPicture) && FitsTextBuffer(info->pRearPicture);
}
} // namespace

const wchar_t* CFakeObsCore::AddTextBackSource(const stTextInfo* info, const wchar_t* scene, int tag)
{
    auto g = m_pState->Guard();
    m_pState->Rec("AddTextBackSource", info ? info->pText : nullptr, scene, tag);
    stFakeSource* source = UsableTextBackRecord(info) ? m_pState->Add(L"带背景文字", OBS_KIND_TEXT_BACK, tag, scene) : nullptr;
    if (!source) return Returned(L"");
    // A source here means that the record is not null, since UsableTextBackRecord has turned null
    // away before Add.
    source->text.Store(*info);
    KeepDrawable(source->text);
    return Returned(source->name);
}

int CFakeObsCore::GetTextBackSource(const wchar_t* name, stTextInfo* info)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetTextBackSource", name, info);
    stFakeSource* source = m_pState->FindAnywhere(name);
    if (!source || !info || source->kind != OBS_KIND_TEXT_BACK) return -1;
    source->text.Load(info);
    return 1;
}

int CFakeObsCore::UpdateTextBackSource(const wchar_t* name, const stTextInfo* info)
{
    auto g = m_pState->Guard();
    m_pState->Rec("UpdateTextBackSource", name, info ? info->pText : nullptr);
    stFakeSource* source = m_pState->FindAnywhere(name);
    // An update is judged by the same rule as adding, so a record that could not be added cannot
    // get in this way either.
    if (!source || !UsableTextBackRecord(info) || source->kind != OBS_KIND_TEXT_BACK) return -1;
    source->text.Store(*info);
    KeepDrawable(source->text);
    return 1;
}

#define IS_TEXT_BACK (source->kind == OBS_KIND_TEXT_BACK)

int CFakeObsCore::RefreshTextBackSource(const wchar_t* name)
{
    auto g = m_pState->Guard();
    m_pState->Rec("RefreshTextBackSource", name);
    stFakeSource* source = m_pState->FindAnywhere(name);
    return source && IS_TEXT_BACK ? 1 : -1;
}

int CFakeObsCore::SetTextBackPictures(const wchar_t* name, int index, const wchar_t* head, const wchar_t* body,
                                      const wchar_t* rear)
{
    auto g = m_pState->Guard();
    m_pState->Rec("SetTextBackPictures", name, index, head, body, rear);
    stFakeSource* source = m_pState->FindAnywhere(name);
    // The three paths are judged together before anything is stored, so the pictures change as a
    // set or not at all. Only their length is looked at, not the files.
    if (!source || !IS_TEXT_BACK || !FitsTextBuffer(head) || !FitsTextBuffer(body) || !FitsTextBuffer(rear)) return -1;
    source->text.info.nPictureIndex = index < 0 ? -1 : index;
    source->text.head = Str(head);
    source->text.body = Str(body);
    source->text.rear = Str(rear);
    return 1;
}

int CFakeObsCore::SetTextBackContent(const wchar_t* name, const wchar_t* text, const wchar_t* scene)
{
    auto g = m_pState->Guard();
    m_pState->Rec("SetTextBackContent", name, text, scene);
    stFakeSource* source = m_pState->Find(name, scene);
    if (!source || !IS_TEXT_BACK) return -1;
    // The text is compared and kept at its full length, whereas SetTextContent shortens it first.
    if (source->text.text == Str(text)) return 0;
    source->text.text = Str(text);
    return 1;
}

// These share stStoredText and the setter macro with plain text and differ in the kind they ask
// for. SetTextColor on a text with background therefore answers -1, and so does SetTextBackColor
// on a plain text.
int CFakeObsCore::SetTextBackFont(const wchar_t* name, const wchar_t* face) FAKE_TEXT_SET("SetTextBackFont", IS_TEXT_BACK && face && *face && FitsTextBuffer(face), face, t.face = Str(face))
int CFakeObsCore::SetTextBackSize(const wchar_t* name, int size) FAKE_TEXT_SET("SetTextBackSize", IS_TEXT_BACK && size >= 1, size, t.info.nFontSize = std::min(size, 1000))
int CFakeObsCore::SetTextBackColor(const wchar_t* name, uint32_t color) FAKE_TEXT_SET("SetTextBackColor", IS_TEXT_BACK, color, t.info.dwColor = color)
int CFakeObsCore::SetTextBackOpacity(const wchar_t* name, int opacity) FAKE_TEXT_SET("SetTextBackOpacity", IS_TEXT_BACK, opacity, t.info.nOpacity = std::clamp(opacity, 0, 100))
int CFakeObsCore::SetTextBackBold(const wchar_t* name, bool on) FAKE_TEXT_SET("SetTextBackBold", IS_TEXT_BACK, on, t.info.bBold = on)
int CFakeObsCore::SetTextBackItalic(const wchar_t* name, bool on) FAKE_TEXT_SET("SetTextBackItalic", IS_TEXT_BACK, on, t.info.bItalic = on)
int CFakeObsCore::SetTextBackUnderline(const wchar_t* name, bool on) FAKE_TEXT_SET("SetTextBackUnderline", IS_TEXT_BACK, on, t.info.bUnderline = on)
int CFakeObsCore::SetTextBackUseOutline(const wchar_t* name, bool on) FAKE_TEXT_SET("SetTextBackUseOutline", IS_TEXT_BACK, on, t.info.bOutline = on)
int CFakeObsCore::SetTextBackOutlineColor(const wchar_t* name, uint32_t color) FAKE_TEXT_SET("SetTextBackOutlineColor", IS_TEXT_BACK, color, t.info.dwOutlineColor = color)
int CFakeObsCore::SetTextBackOutlineSize(const wchar_t* name, int size) FAKE_TEXT_SET("SetTextBackOutlineSize", IS_TEXT_BACK, size, t.info.fOutlineSize = (float)std::clamp(size, 0, 50))
int CFakeObsCore::SetTextBackOutlineOpacity(const wchar_t* name, int opacity) FAKE_TEXT_SET("SetTextBackOutlineOpacity", IS_TEXT_BACK, opacity, t.info.nOutlineOpacity = std::clamp(opacity, 0, 100))


// ---- timer -------------------------------------------------------------------------

const wchar_t* CFakeObsCore::AddTimerSource(const stTimerInfo* info)
{
    auto g = m_pState->Guard();
    m_pState->Rec("AddTimerSource", info);
    // A timer takes no scene and no number from the caller: it goes on top of the current scene
    // with tag 0, and it stands still until StartTimer.
    stFakeSource* source = info ? m_pState->Add(L"计时器", OBS_KIND_TIMER, 0) : nullptr;
    if (!source) return Returned(L"");
    source->timer.Store(*info);
    return Returned(source->name);
}

int CFakeObsCore::GetTimerSource(const wchar_t* name, stTimerInfo* info)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetTimerSource", name, info);
    stFakeSource* source = m_pState->FindAnywhere(name);
    if (!source || !info || source->kind != OBS_KIND_TIMER) return -1;
    source->timer.Load(info);
    return 1;
}

int CFakeObsCore::UpdateTimerSource(const wchar_t* name, const stTimerInfo* info)
{
    auto g = m_pState->Guard();
    m_pState->Rec("UpdateTimerSource", name, info);
    stFakeSource* source = m_pState->FindAnywhere(name);
    if (!source || !info || source->kind != OBS_KIND_TIMER) return -1;
    // This also sets the clock: the time in the record becomes both the current time and the one
    // to reset to. Whether the timer runs is not changed.
    source->timer.Store(*info);
    return 1;
}

// Like IS_TEXT, this reads the local variable source, which has to be tested for null first.
#define IS_TIMER (source->kind == OBS_KIND_TIMER)
// One setter of a timer: records the call and changes the stored record.
// FAKE_TIMER_ACT: the same for operations that take only the name.
#define FAKE_TIMER_SET(op, value, change) FAKE_TIMER_CHANGE(op, change, value)
// Passes no value, so StartTimer, PauseTimer and RefreshTimerSource are recorded with the name
// alone.
#define FAKE_TIMER_ACT(op, change) FAKE_TIMER_CHANGE(op, change)
// __VA_OPT__ leaves out the comma when no value is given. A comma in change has to stand inside
// brackets, as in std::clamp(size, 0, 50), or the preprocessor takes what follows for the next
// argument.
#define FAKE_TIMER_CHANGE(op, change, ...)                                           \
    {                                                                                \
        auto g = m_pState->Guard();                                                  \
        m_pState->Rec(op, name __VA_OPT__(,) __VA_ARGS__);                           \
        stFakeSource* source = m_pState->FindAnywhere(name);                         \
        if (!source || !IS_TIMER) return -1;                                         \
        stStoredTimer& t = source->timer;                                            \
        change;                                                                      \
        return 1;                                                                    \
    }

// As the engine: a negative time puts the clock back to the time last set.
int CFakeObsCore::SetTimerTime(const wchar_t* name, int milliseconds) FAKE_TIMER_SET("SetTimerTime", milliseconds, (t.info.nTimeMs = milliseconds < 0 ? t.resetMs : (t.resetMs = milliseconds)))
int CFakeObsCore::SetTimerCountdown(const wchar_t* name, bool countUp) FAKE_TIMER_SET("SetTimerCountdown", countUp, t.info.bCountUp = countUp)
int CFakeObsCore::SetTimerShowHour(const wchar_t* name, bool on) FAKE_TIMER_SET("SetTimerShowHour", on, t.info.bShowHour = on)
int CFakeObsCore::SetTimerBold(const wchar_t* name, bool on) FAKE_TIMER_SET("SetTimerBold", on, t.info.bBold = on)
int CFakeObsCore::SetTimerItalic(const wchar_t* name, bool on) FAKE_TIMER_SET("SetTimerItalic", on, t.info.bItalic = on)
int CFakeObsCore::SetTimerUnderline(const wchar_t* name, bool on) FAKE_TIMER_SET("SetTimerUnderline", on, t.info.bUnderline = on)
int CFakeObsCore::SetTimerUseBackImage(const wchar_t* name, bool on) FAKE_TIMER_SET("SetTimerUseBackImage", on, t.info.bUseBackImage = on)
int CFakeObsCore::SetTimerUseOutline(const wchar_t* name, bool on) FAKE_TIMER_SET("SetTimerUseOutline", on, t.info.bUseOutline = on)
int CFakeObsCore::SetTimerColor(const wchar_t* name, uint32_t color) FAKE_TIMER_SET("SetTimerColor", color, t.info.dwColor = color)
int CFakeObsCore::SetTimerOutlineColor(const wchar_t* name, uint32_t color) FAKE_TIMER_SET("SetTimerOutlineColor", color, t.info.dwOutlineColor = color)
int CFakeObsCore::SetTimerOpacity(const wchar_t* name, int opacity) FAKE_TIMER_SET("SetTimerOpacity", opacity, t.info.nOpacity = std::clamp(opacity, 0, 100))
int CFakeObsCore::SetTimerOutlineSize(const wchar_t* name, int size) FAKE_TIMER_SET("SetTimerOutlineSize", size, t.info.nOutlineSize = std::clamp(size, 0, 50))
int CFakeObsCore::SetTimerOutlineOpacity(const wchar_t* name, int opacity) FAKE_TIMER_SET("SetTimerOutlineOpacity", opacity, t.info.nOutlineOpacity = std::clamp(opacity, 0, 100))
int CFakeObsCore::StartTimer(const wchar_t* name) FAKE_TIMER_ACT("StartTimer", t.running = true)
int CFakeObsCore::PauseTimer(const wchar_t* name) FAKE_TIMER_ACT("PauseTimer", t.running = false)
int CFakeObsCore::RefreshTimerSource(const wchar_t* name) FAKE_TIMER_ACT("RefreshTimerSource", (void)t)

int CFakeObsCore::SetTimerFont(const wchar_t* name, const wchar_t* face)
{
    // The macro has no place for a test of the value, so a missing face is refused before it. The
    // call is recorded here because the macro, which would do it, is not reached.
    if (!face || !*face) {
        m_pState->Rec("SetTimerFont", name, face);
        return -1;
    }
    FAKE_TIMER_SET("SetTimerFont", face, t.face = face)
}

int CFakeObsCore::SetTimerFontSize(const wchar_t* name, int size)
{
    // Sizes below 1 are refused and recorded here, and large ones are stored as 1000. That differs
    // from a full update of the timer, where a size of 0 is stored as 1.
    if (size < 1) {
        m_pState->Rec("SetTimerFontSize", name, size);
        return -1;
    }
    FAKE_TIMER_SET("SetTimerFontSize", size, t.info.nFontSize = std::min(size, 1000))
}

int CFakeObsCore::SetTimerBackImage(const wchar_t* name, const wchar_t* path)
{
    // Null passes this test and clears the picture further down; only a path too long for the
    // buffers of GetTimerSource is refused.
    if (path && wcslen(path) >= (size_t)kObsTextChars) {
        m_pState->Rec("SetTimerBackImage", name, path);
        return -1;
    }
    FAKE_TIMER_SET("SetTimerBackImage", path, t.back = Str(path))
}

bool CFakeObsCore::IsTimerRunning(const wchar_t* name)
{
    auto g = m_pState->Guard();
    m_pState->Rec("IsTimerRunning", name);
    stFakeSource* source = m_pState->FindAnywhere(name);
    // False also for an unknown name and for a source that is not a timer.
    return source && IS_TIMER && source->timer.running;
}

// ---- media -------------------------------------------------------------------------

namespace {
// The base name for media added without one of its own; UniqueName puts a number behind it when it
// is taken.
const wchar_t* MediaBase(const stVideoListInfo& info) { return info.nSourceType == 56 ? L"直播流" : L"视频"; }
// The kind the engine gives each SourceType: both play lists are its list kind.
int MediaKind(const stVideoListInfo& info)
{
    // 60 and 62 give a play list, 53 a video file, and any other number plain media. The kind is
    // fixed when the source is added: a later update may change the type in the record but not the
    // kind of the source.
    if (info.nSourceType == 60 || info.nSourceType == 62) return OBS_KIND_PLAYLIST;
    return info.nSourceType == 53 ? OBS_KIND_VIDEO_FILE : OBS_KIND_MEDIA;
}
// As the engine: an update without a source type keeps the source's.
void StoreUpdate(stVideoListInfo& stored, const stVideoListInfo& given)
{
    // Has to be read before the assignment overwrites it. An update of type 0 for a source of type
    // 60 leaves it at 60, while all else, the entries included, is replaced.
    int type = stored.nSourceType;
    stored = given;
    if (stored.nSourceType == 0) stored.nSourceType = type;
}
}

const wchar_t* CFakeObsCore::AddMediaSource(const wchar_t* name, const stVideoListInfo* info)
{
    auto g = m_pState->Guard();
    m_pState->Rec("AddMediaSource", name, info && info->nCount > 0 ? info->GetItem(0) : nullptr);
    if (info) m_pState->lastMedia = *info;
    // Also catches a null record, so the lines below may use info freely.
    if (!AreMediaEntries(info)) return Returned(L"");
    // The source type serves twice: it decides the kind and is kept as the tag, which GetSourceTag
    // answers.
    stFakeSource* source = m_pState->Add(Empty(name) ? MediaBase(*info) : name, MediaKind(*info), info->nSourceType);
    if (!source) return Returned(L"");
    source->media = *info;
    return Returned(source->name);
}

const wchar_t* CFakeObsCore::AddVlcMediaSource(const stVideoListInfo* info)
{
    auto g = m_pState->Guard();
    m_pState->Rec("AddVlcMediaSource", info && info->nCount > 0 ? info->GetItem(0) : nullptr);
    if (info) m_pState->lastMedia = *info;
    if (!AreMediaEntries(info)) return Returned(L"");
    stFakeSource* source = m_pState->Add(MediaBase(*info), MediaKind(*info), info->nSourceType);
    if (!source) return Returned(L"");
    source->media = *info;
    return Returned(source->name);
}

const wchar_t* CFakeObsCore::AddMediaListSource(const stVideoListInfo* info)
{
    auto g = m_pState->Guard();
    m_pState->Rec("AddMediaListSource", info ? info->nCount : -1);
    if (info) m_pState->lastMedia = *info;
    // Always a play list, whatever type the record has; the type only becomes the tag.
    stFakeSource* source = AreMediaEntries(info) ? m_pState->Add(L"播放列表", OBS_KIND_PLAYLIST, info->nSourceType) : nullptr;
    if (!source) return Returned(L"");
    source->media = *info;
    return Returned(source->name);
}

int CFakeObsCore::GetMediaSource(const wchar_t* name, stVideoListInfo* info)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetMediaSource", name, info);
    stFakeSource* source = m_pState->FindAnywhere(name);
    if (!source || !info) return -1;
    *info = source->media;
    return 1;
}

int CFakeObsCore::GetMediaList(const wchar_t* name, stVideoListInfo* info)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetMediaList", name, info);
    stFakeSource* source = m_pState->FindAnywhere(name);
    if (!source || source->kind != OBS_KIND_PLAYLIST || !info) return -1;   // a single file is no list
    *info = source->media;
    return 1;
}

int CFakeObsCore::UpdateMediaSource(const wchar_t* name, const stVideoListInfo* info)
{
    auto g = m_pState->Guard();
    m_pState->Rec("UpdateMediaSource", name, info ? info->nVolume : -1);
    if (info) m_pState->lastMedia = *info;
    stFakeSource* source = m_pState->FindAnywhere(name);
    if (!source || !AreMediaEntries(info)) return -1;
    // Goes through StoreUpdate and not a plain assignment, so that a record without a type does
    // not wipe out the stored one.
    StoreUpdate(source->media, *info);
    return 1;
}

int CFakeObsCore::UpdateMediaList(const wchar_t* name, const stVideoListInfo* info)
{
    auto g = m_pState->Guard();
    m_pState->Rec("UpdateMediaList", name, info ? info->nCount : -1);
    if (info) m_pState->lastMedia = *info;
    stFakeSource* source = m_pState->FindAnywhere(name);
    // Asks for a play list, unlike UpdateMediaSource, so a single file cannot be turned into a
    // list this way.
    if (!source || source->kind != OBS_KIND_PLAYLIST || !AreMediaEntries(info)) return -1;
    StoreUpdate(source->media, *info);
    return 1;
}

int CFakeObsCore::AddMediaListItem(const wchar_t* listName, const wchar_t* url, const wchar_t* baseText)
{
    auto g = m_pState->Guard();
    m_pState->Rec("AddMediaListItem", listName, url, baseText);
    stFakeSource* source = m_pState->FindAnywhere(listName);
    if (!source || source->kind != OBS_KIND_PLAYLIST || !IsMediaEntry(url)) return -1;
    // A null text leaves the list's extra text as it is.
    if (baseText) source->media.SetExtInfo(baseText, -1);
    return source->media.AddItem(url, (int)wcslen(url)) ? 1 : -1;
}

int CFakeObsCore::HasMediaStream(const wchar_t* url)
{
    auto g = m_pState->Guard();
    m_pState->Rec("HasMediaStream", url);
    if (Empty(url)) return 0;
    // Goes through all scenes and looks for the exact text of the address, capitals included. The
    // source's state does not matter: a paused stream counts too.
    for (const stFakeScene& scene : m_pState->scenes)
        for (const stFakeSource& source : scene.sources)
            for (int i = 0; i < source.media.nCount; ++i)
                if (wcscmp(source.media.GetItem(i), url) == 0) return 1;
    return 0;
}

// -1 stands for an unknown name; the values themselves come from the test or from the media calls.
#define FAKE_MEDIA_GET(op, field)                                                    \
    {                                                                                \
        auto g = m_pState->Guard();                                                  \
        m_pState->Rec(op, name);                                                     \
        stFakeSource* source = m_pState->FindAnywhere(name);                         \
        return source ? source->field : -1;                                          \
    }
// The state is overwritten without a look at the old one, so pausing a source that has not played
// yet also answers 1 and leaves 4.
#define FAKE_MEDIA_ACT(op, state)                                                    \
    {                                                                                \
        auto g = m_pState->Guard();                                                  \
        m_pState->Rec(op, name);                                                     \
        stFakeSource* source = m_pState->FindAnywhere(name);                         \
        if (!source) return -1;                                                      \
        source->mediaState = state;                                                  \
        return 1;                                                                    \
    }

// RestartMedia and PlayNextMedia change only the state: the time stays where it was, and the fake
// does not keep which entry of a list is playing.
int CFakeObsCore::GetMediaLength(const wchar_t* name) FAKE_MEDIA_GET("GetMediaLength", mediaLength)
int CFakeObsCore::GetMediaTime(const wchar_t* name) FAKE_MEDIA_GET("GetMediaTime", mediaTime)
int CFakeObsCore::GetMediaState(const wchar_t* name) FAKE_MEDIA_GET("GetMediaState", mediaState)
int CFakeObsCore::PlayMedia(const wchar_t* name) FAKE_MEDIA_ACT("PlayMedia", 3)
int CFakeObsCore::PauseMedia(const wchar_t* name) FAKE_MEDIA_ACT("PauseMedia", 4)
int CFakeObsCore::RestartMedia(const wchar_t* name) FAKE_MEDIA_ACT("RestartMedia", 3)
int CFakeObsCore::PlayNextMedia(const wchar_t* name) FAKE_MEDIA_ACT("PlayNextMedia", 3)

int CFakeObsCore::SeekMedia(const wchar_t* name, float fraction)
{
    auto g = m_pState->Guard();
    m_pState->Rec("SeekMedia", name, fraction);
    stFakeSource* source = m_pState->FindAnywhere(name);
    if (!source) return -1;
    // A length of 200 and a fraction of 0.25 give 50, and 1.5 counts as 1 and gives 200. Parts of
    // a second are cut off, so half of 7 is 3. Until a test sets a length the result is 0.
    source->mediaTime = (int)((float)source->mediaLength * std::clamp(fraction, 0.0f, 1.0f));
    return 1;
}

// ---- capture -----------------------------------------------------------------------

const wchar_t* CFakeObsCore::AddMonitorSource(int monitor)
{
    auto g = m_pState->Guard();
    m_pState->Rec("AddMonitorSource", monitor);
    // Monitors count from 0. The first one is accepted even when the test has scripted a count of
    // 0.
    if (monitor < 0 || monitor >= std::max(1, m_pState->monitors)) return Returned(L"");
    stFakeSource* source = m_pState->Add(L"显示器", OBS_KIND_MONITOR, 0);
    if (!source) return Returned(L"");
    source->value = monitor;
    return Returned(source->name);
}

int CFakeObsCore::EnumCaptureWindows(wchar_t** titles, wchar_t** classes, int* values, int* count)
{
    auto g = m_pState->Guard();
    m_pState->Rec("EnumCaptureWindows", titles, classes, values, count ? *count : -1);
    if (!count) return -1;
    // The count says on entry how many entries the lists hold and on return how many were written.
    // A number below 1 stands for kObsEnumEntries, so the lists must then have room for that many.
    int n = std::min(*count < 1 ? kObsEnumEntries : *count, (int)m_pState->windows.size());
    for (int i = 0; i < n; ++i) {
        const stWindowEntry& w = m_pState->windows[(size_t)i];
        // Each of the three lists may be left out. Titles and classes go into buffers of
        // kObsWindowTextChars characters, not kObsTextChars.
        if (titles) ObsCopyText(titles[i], kObsWindowTextChars, w.title.c_str());
        if (classes) ObsCopyText(classes[i], kObsWindowTextChars, w.windowClass.c_str());
        if (values) values[i] = w.value;
    }
    *count = n;
    return n;
}

const wchar_t* CFakeObsCore::AddWindowSource(const wchar_t* title, const wchar_t* windowClass, int value)
{
    auto g = m_pState->Guard();
    m_pState->Rec("AddWindowSource", title, windowClass, value);
    // The window need not be among those scripted with SetCaptureWindows; only a missing title is
    // refused.
    stFakeSource* source = Empty(title) ? nullptr : m_pState->Add(L"窗口", OBS_KIND_WINDOW, 0);
    if (!source) return Returned(L"");
    source->first = title;
    source->second = Str(windowClass);
    source->value = value;
    return Returned(source->name);
}

int CFakeObsCore::GetWindowSource(const wchar_t* name, wchar_t* title, wchar_t* windowClass, int reserved)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetWindowSource", name, title, windowClass, reserved);
    ObsCopyText(title, kObsWindowTextChars, nullptr);
    ObsCopyText(windowClass, kObsWindowTextChars, nullptr);
    // Finds the source in any scene, so the answer does not depend on which scene is current.
    stFakeSource* source = m_pState->FindAnywhere(name);
    if (!source || source->kind != OBS_KIND_WINDOW) return -1;
    ObsCopyText(title, kObsWindowTextChars, source->first.c_str());
    ObsCopyText(windowClass, kObsWindowTextChars, source->second.c_str());
    return 1;
}

int CFakeObsCore::UpdateWindowSource(const wchar_t* name, const wchar_t* title, const wchar_t* windowClass, int value)
{
    auto g = m_pState->Guard();
    m_pState->Rec("UpdateWindowSource", name, title, windowClass, value);
    stFakeSource* source = m_pState->FindAnywhere(name);
    if (!source || source->kind != OBS_KIND_WINDOW || Empty(title)) return -1;
    source->first = title;
    source->second = Str(windowClass);
    source->value = value;
    return 1;
}

const wchar_t* CFakeObsCore::AddRegionSource(int x, int y, int width, int height)
{
    auto g = m_pState->Guard();
    m_pState->Rec("AddRegionSource", x, y, width, height);
    stFakeSource* source = x >= 0 && y >= 0 && width > 0 && height > 0 ? m_pState->Add(L"区域截图", OBS_KIND_REGION, 0) : nullptr;
    if (!source) return Returned(L"");
    // Only the size goes into the source. The corner of the region is checked and recorded but
    // does not become the source's position in the scene, which stays 0, 0.
    source->width = width;
    source->height = height;
    return Returned(source->name);
}

int CFakeObsCore::EnumGames(wchar_t** first, wchar_t** second, wchar_t** third, int* count)
{
    auto g = m_pState->Guard();
    m_pState->Rec("EnumGames", first, second, third, count ? *count : -1);
    if (!count) return -1;
    // The count works as in EnumCaptureWindows, in both directions.
    int n = std::min(*count < 1 ? kObsEnumEntries : *count, (int)m_pState->games.size());
    for (int i = 0; i < n; ++i) {
        const stGameEntry& game = m_pState->games[(size_t)i];
        if (first) ObsCopyText(first[i], kObsWindowTextChars, game.first.c_str());
        if (second) ObsCopyText(second[i], kObsWindowTextChars, game.second.c_str());
        if (third) ObsCopyText(third[i], kObsWindowTextChars, game.third.c_str());
    }
    *count = n;
    return n;
}

const wchar_t* CFakeObsCore::AddGameSource(const wchar_t* first, const wchar_t* second, const wchar_t* third,
                                           int reserved)
{
    auto g = m_pState->Guard();
    m_pState->Rec("AddGameSource", first, second, third, reserved);
    // Only the first text is required; the other two may be null and are then kept as empty.
    stFakeSource* source = Empty(first) ? nullptr : m_pState->Add(L"游戏", OBS_KIND_GAME, 0);
    if (!source) return Returned(L"");
    source->first = first;
    source->second = Str(second);
    source->third = Str(third);
    return Returned(source->name);
}

// ---- cameras -----------------------------------------------------------------------

int CFakeObsCore::EnumVideoDevices(wchar_t** names, wchar_t** paths, int* count)
{
    auto g = m_pState->Guard();
    m_pState->Rec("EnumVideoDevices", names, paths, count ? *count : -1);
    if (!count) return -1;
    // A scripted failure also sets the count to 0, so a caller that goes by the count alone finds
    // no devices.
    if (m_pState->videoDeviceResult < 0) {
        *count = 0;
        return m_pState->videoDeviceResult;
    }
    int n = std::min(*count < 1 ? kObsEnumEntries : *count, (int)m_pState->videoDevices.size());
    for (int i = 0; i < n; ++i) {
        if (names) ObsCopyText(names[i], kObsTextChars, m_pState->videoDevices[(size_t)i].name.c_str());
        if (paths) ObsCopyText(paths[i], kObsTextChars, m_pState->videoDevices[(size_t)i].path.c_str());
    }
    *count = n;
    return n;
}

int CFakeObsCore::EnumVideoFormats(const wchar_t* device, const wchar_t* path, stVideoFormat* formats, int* count)
{
    auto g = m_pState->Guard();
    m_pState->Rec("EnumVideoFormats", device, path, formats, count ? *count : -1);
    if (!count || !formats) return -1;
    // The room has to be read before the count is cleared. Clearing it now means that each way out
    // without a device reports no formats.
    int capacity = *count < 1 ? kObsEnumEntries : *count;
    *count = 0;
    // As the engine: the device is found by its path; its name may come back cut.
    for (const stDeviceEntry& entry : m_pState->videoDevices) {
        if (entry.path != Str(path)) continue;
        // A device that is found but has no formats answers 0, which is not the -1 of an unknown
        // path.
        int n = std::min(capacity, (int)entry.formats.size());
        std::copy(entry.formats.begin(), entry.formats.begin() + n, formats);
        *count = n;
        return n;
    }
    return -1;
}

const wchar_t* CFakeObsCore::AddCameraSource(const wchar_t* device, const wchar_t* path, int width, int height,
                                             bool keyOn, uint32_t keyColor, int similarity, int blend, int spill,
                                             float gamma, int opacity, bool flipH, bool flipV, bool border,
                                             const wchar_t* borderPicture, int borderLeft, int borderTop)
{
    auto g = m_pState->Guard();
    m_pState->Rec("AddCameraSource", device, path, width, height, keyOn, keyColor, similarity, blend, spill, gamma,
                  opacity, flipH, flipV, border, borderPicture, borderLeft, borderTop);
    stFakeSource* source = Empty(device) ? nullptr : m_pState->Add(L"摄像头", OBS_KIND_CAMERA, 0);
    if (!source) return Returned(L"");
    // The width and height passed here are settings of the camera. The source's own size in the
    // scene stays at its default.
    source->camera = {width, height, similarity, blend, spill, opacity, borderLeft, borderTop, keyOn, flipH, flipV,
                      border, keyColor, gamma, Str(device), Str(path), Str(borderPicture)};
    return Returned(source->name);
}

int CFakeObsCore::GetCameraSource(const wchar_t* name, wchar_t* device, wchar_t* path, int* width, int* height,
                                  bool* keyOn, uint32_t* keyColor, int* similarity, int* blend, int* spill,
                                  float* gamma, int* opacity, bool* flipH, bool* flipV, bool* border,
                                  int* borderLeft, int* borderTop, wchar_t* borderPicture)
{
    auto g = m_pState->Guard();
    // Only the name is recorded, as the other arguments are places to write to and say nothing
    // about the request.
    m_pState->Rec("GetCameraSource", name);
    ObsCopyText(device, kObsTextChars, nullptr);
    ObsCopyText(path, kObsTextChars, nullptr);
    ObsCopyText(borderPicture, kObsTextChars, nullptr);
    stFakeSource* source = m_pState->FindAnywhere(name);
    // The texts have been reset by now, but the numbers and flags are written only for a camera,
    // so after -1 they still hold what the caller had there.
    if (!source || source->kind != OBS_KIND_CAMERA) return -1;
    const auto& c = source->camera;
    ObsCopyText(device, kObsTextChars, c.device.c_str());
    ObsCopyText(path, kObsTextChars, c.path.c_str());
    ObsCopyText(borderPicture, kObsTextChars, c.picture.c_str());
    if (width) *width = c.width;
    if (height) *height = c.height;
    if (keyOn) *keyOn = c.keyOn;
    if (keyColor) *keyColor = c.keyColor;
    if (similarity) *similarity = c.similarity;
    if (blend) *blend = c.blend;
    if (spill) *spill = c.spill;
    if (gamma) *gamma = c.gamma;
    if (opacity) *opacity = c.opacity;
    if (flipH) *flipH = c.flipH;
    if (flipV) *flipV = c.flipV;
    if (border) *border = c.border;
    if (borderLeft) *borderLeft = c.left;
    if (borderTop) *borderTop = c.top;
    return 1;
}

int CFakeObsCore::UpdateCameraSource(const wchar_t* name, const wchar_t* device, const wchar_t* path, int width,
                                     int height, bool keyOn, uint32_t keyColor, int similarity, int blend, int spill,
                                     float gamma, int opacity, bool flipH, bool flipV, bool border,
                                     const wchar_t* borderPicture, int borderLeft, int borderTop)
{
    auto g = m_pState->Guard();
    m_pState->Rec("UpdateCameraSource", name, device, path, width, height, keyOn, keyColor, similarity, blend, spill,
                  gamma, opacity, flipH, flipV, border, borderPicture, borderLeft, borderTop);
    stFakeSource* source = m_pState->FindAnywhere(name);
    if (!source || source->kind != OBS_KIND_CAMERA) return -1;
    // All settings are replaced at once: no value means "keep the old one", so a caller reads the
    // source first and passes everything back. The sound settings are kept apart and stay.
    source->camera = {width, height, similarity, blend, spill, opacity, borderLeft, borderTop, keyOn, flipH, flipV,
                      border, keyColor, gamma, Str(device), Str(path), Str(borderPicture)};
    return 1;
}

// Opens nothing: the request is recorded.
int CFakeObsCore::ShowVideoDeviceProperties(const wchar_t* device, const wchar_t* path, HWND owner)
{
    auto g = m_pState->Guard();
    m_pState->Rec("ShowVideoDeviceProperties", device, path, owner);
    // CameraControls answers 0 for a device without controls and -1 when no camera source uses the
    // path. Here both mean that there is nothing to show.
    return m_pState->CameraControls(path) > 0 ? 1 : -1;
}

int CFakeObsCore::GetVideoDeviceControlCount(const wchar_t* device, const wchar_t* path)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetVideoDeviceControlCount", device, path);
    return m_pState->CameraControls(path);
}

int CFakeObsCore::EnumAudioCaptureDevices(wchar_t** names, wchar_t** ids, int* count)
{
    auto g = m_pState->Guard();
    m_pState->Rec("EnumAudioCaptureDevices", names, ids, count ? *count : -1);
    if (!count) return -1;
    // The count works as in EnumCaptureWindows: below 1 it stands for kObsEnumEntries.
    int n = std::min(*count < 1 ? kObsEnumEntries : *count, (int)m_pState->soundDevices.size());
    for (int i = 0; i < n; ++i) {
        if (names) ObsCopyText(names[i], kObsTextChars, m_pState->soundDevices[(size_t)i].first.c_str());
        if (ids) ObsCopyText(ids[i], kObsTextChars, m_pState->soundDevices[(size_t)i].second.c_str());
    }
    *count = n;
    return n;
}

int CFakeObsCore::GetCameraAudio(const wchar_t* name, wchar_t* device, wchar_t* id, int* output, float* volume,
                                 int* reserved, bool* reserved2)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetCameraAudio", name);
    ObsCopyText(device, kObsTextChars, nullptr);
    ObsCopyText(id, kObsTextChars, nullptr);
    stFakeSource* source = m_pState->FindAnywhere(name);
    if (!source || source->kind != OBS_KIND_CAMERA) return -1;
    ObsCopyText(device, kObsTextChars, source->sound.device.c_str());
    ObsCopyText(id, kObsTextChars, source->sound.id.c_str());
    if (output) *output = source->sound.output;
    if (volume) *volume = source->sound.volume;
    if (reserved) *reserved = source->sound.reserved;
    if (reserved2) *reserved2 = source->sound.reserved2;
    return 1;
}

int CFakeObsCore::SetCameraAudio(const wchar_t* name, const wchar_t* device, const wchar_t* id, int output,
                                 float volume, int reserved, bool reserved2)
{
    auto g = m_pState->Guard();
    m_pState->Rec("SetCameraAudio", name, device, id, output, volume, reserved, reserved2);
    stFakeSource* source = m_pState->FindAnywhere(name);
    if (!source || source->kind != OBS_KIND_CAMERA) return -1;
    // Stored as given, without limits on the volume or a look at the scripted sound devices.
    source->sound = {Str(device), Str(id), output, volume, reserved, reserved2};
    return 1;
}

// ---- browser -----------------------------------------------------------------------

// ---- drawing -----------------------------------------------------------------------

// ---- text animator -----------------------------------------------------------------

const wchar_t* CFakeObsCore::AddTextAnimatorSource(const stTextInfo* text, const stAnimInfo* anim, const wchar_t* scene,
                                                   int tag)
{
    auto g = m_pState->Guard();
    // The record's text pointer is a writable one, which Arg would note as <buffer>. The cast
    // makes the call list hold the text itself.
    m_pState->Rec("AddTextAnimatorSource", text ? (const wchar_t*)text->pText : nullptr, anim, scene, tag);
    // Both records are needed, and the pictures of each part the animation claims must be there
    // before a source is added.
    if (!text || !anim || !AnimPartsOnDisk(*anim)) return Returned(L"");
    stFakeSource* source = m_pState->Add(L"跑马灯", OBS_KIND_TEXT_ANIMATOR, tag, scene);
    if (!source) return Returned(L"");
    source->text.Store(*text);
    source->anim.Store(*anim);
    return Returned(source->name);
}

int CFakeObsCore::GetTextAnimatorSource(const wchar_t* name, stTextInfo* text, stAnimInfo* anim)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetTextAnimatorSource", name, text, anim);
    stFakeSource* source = m_pState->FindAnywhere(name);
    if (!source || source->kind != OBS_KIND_TEXT_ANIMATOR) return -1;
    // Either record may be null, and then only the other one is filled in.
    if (text) source->text.Load(text);
    if (anim) source->anim.Load(anim);
    return 1;
}

int CFakeObsCore::UpdateTextAnimatorSource(const wchar_t* name, const stTextInfo* text, const stAnimInfo* anim,
                                           const wchar_t* scene)
{
    auto g = m_pState->Guard();
    m_pState->Rec("UpdateTextAnimatorSource", name, text ? (const wchar_t*)text->pText : nullptr, anim, scene);
    // Goes by scene, the current one if none is given, while reading and stopping an animator find
    // it in any scene.
    stFakeSource* source = m_pState->Find(name, scene);
    if (!source || source->kind != OBS_KIND_TEXT_ANIMATOR || !text || !anim || !AnimPartsOnDisk(*anim)) return -1;
    source->text.Store(*text);
    source->anim.Store(*anim);
    // A new record starts the animation afresh, so the next stop reports its end again.
    source->animDone = false;
    return 1;
}

int CFakeObsCore::StopTextAnimator(const wchar_t* name)
{
    auto g = m_pState->Guard();
    m_pState->Rec("StopTextAnimator", name);
    stFakeSource* source = m_pState->FindAnywhere(name);
    if (!source || source->kind != OBS_KIND_TEXT_ANIMATOR) return -1;
    // The end is reported once. Stopping again is a success without a second message, until an
    // update clears the flag.
    if (source->animDone) return 1;
    source->animDone = true;
    if (m_pState->noticeWindow && PostMessageW)
        PostMessageW(m_pState->noticeWindow, WM_OBS_MARQUEE_DONE, 0, (LPARAM)source->anim.info.nMarqueeId);
    return 1;
}

// ---- web pages ------------------------------------------------------------------------

namespace {

// As the engine reads a typed address and limits a page's size.
std::wstring PageAddress(const wchar_t* typed)
{
    // The length is tested here as typed and once more below as encoded, because encoding can make
    // it longer: a blank becomes the three characters %20. An empty result means the address is
    // refused.
    if (Empty(typed) || wcslen(typed) > (size_t)kObsBrowserUrlChars) return std::wstring();
    // Completes what a user types: a bare host name gets http in front, and an absolute path
    // becomes a file address.
    QUrl url = QUrl::fromUserInput(QString::fromWCharArray(typed).trimmed());
    QString scheme = url.scheme().toLower();
    bool page = url.isValid() && (scheme == "http" || scheme == "https" || scheme == "file");
    std::wstring text = url.toString(QUrl::FullyEncoded).toStdWString();
    return page && text.size() <= (size_t)kObsBrowserUrlChars ? text : std::wstring();
}

// A side below 1 takes the fallback and one above 4096 is cut: with a fallback of 800, 0 gives 800
// and 5000 gives 4096.
int PageSide(int side, int fallback) { return side < 1 ? fallback : std::min(side, 4096); }

} // namespace

const wchar_t* CFakeObsCore::AddBrowserSource(const wchar_t* url, int width, int height, int reserved)
{
    auto g = m_pState->Guard();
    m_pState->Rec("AddBrowserSource", url, width, height, reserved);
    std::wstring address = PageAddress(url);
    stFakeSource* source = address.empty() ? nullptr : m_pState->Add(L"浏览器", OBS_KIND_BROWSER, 0);
    if (!source) return Returned(L"");
    // The completed and encoded address is kept, so GetBrowserSource may answer another text than
    // the one typed.
    source->url = address;
    source->width = PageSide(width, 800);
    source->height = PageSide(height, 600);
    return Returned(source->name);
}

int CFakeObsCore::GetBrowserSource(const wchar_t* name, wchar_t* json, int capacity)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetBrowserSource", name, json, capacity);
    ObsCopyText(json, capacity, nullptr);
    auto scripted = m_pState->browserReplies.find(Str(name));
    // A scripted reply goes before the source's own settings and does not even need a source of
    // that name.
    if (scripted != m_pState->browserReplies.end() && json && capacity > 0) {
        // The characters go in as they are and no closing zero is added: a reply of at least
        // capacity characters fills the buffer to its last place. A caller has to limit its
        // reading by the capacity.
        size_t n = std::min(scripted->second.size(), (size_t)capacity);
        std::copy_n(scripted->second.begin(), n, json);
        return 1;
    }
    stFakeSource* source = m_pState->FindAnywhere(name);
    if (!source || source->kind != OBS_KIND_BROWSER || !json || capacity < 1) return -1;
    std::wstring url;
    // Quotes and backslashes in the address get a backslash in front, since a bare one would end
    // or spoil the JSON string.
    for (wchar_t c : source->url) {
        if (c == L'"' || c == L'\\') url += L'\\';
        url += c;
    }
    std::wstring text = L"{\"Url\":\"" + url + L"\",\"Width\":" + std::to_wstring(source->width) +
                        L",\"Height\":" + std::to_wstring(source->height) + L"}";
    // Refused and not cut, as half a JSON text could not be read.
    if ((int)text.size() >= capacity) return -1;
    ObsCopyText(json, capacity, text.c_str());
    return 1;
}

int CFakeObsCore::UpdateBrowserSource(const wchar_t* name, const wchar_t* url, int width, int height)
{
    auto g = m_pState->Guard();
    m_pState->Rec("UpdateBrowserSource", name, url, width, height);
    stFakeSource* source = m_pState->FindAnywhere(name);
    std::wstring address = PageAddress(url);
    // Judged before anything is stored, so an address that is refused keeps the old page and its
    // size.
    if (!source || source->kind != OBS_KIND_BROWSER || address.empty()) return -1;
    source->url = address;
    source->width = PageSide(width, 800);
    source->height = PageSide(height, 600);
    return 1;
}

// ---- drawing ----------------------------------------------------------------------------

int CFakeObsCore::InitDraw(int size)
{
    auto g = m_pState->Guard();
    m_pState->Rec("InitDraw", size);
    // This is the eraser's size, not the pen's, which SetDrawSize keeps. 0 or below leaves the
    // eraser as it is, and sizes above 100 are stored as 100.
    if (size > 0) m_pState->eraserSize = std::min(size, 100);
    return 1;
}

int CFakeObsCore::BeginDraw()
{
    auto g = m_pState->Guard();
    m_pState->Rec("BeginDraw");
    m_pState->drawing = true;
    return 1;
}

int CFakeObsCore::EndDraw()
{
    auto g = m_pState->Guard();
    m_pState->Rec("EndDraw");
    m_pState->drawing = false;
    return 1;
}

// The chosen tool shows only in the call list; the fake keeps no state for it, so no guard is
// needed beyond the one inside Rec.
int CFakeObsCore::SelectDrawLine() { m_pState->Rec("SelectDrawLine"); return 1; }
int CFakeObsCore::SelectDrawPen() { m_pState->Rec("SelectDrawPen"); return 1; }
int CFakeObsCore::SelectDrawEraser() { m_pState->Rec("SelectDrawEraser"); return 1; }

int CFakeObsCore::SetDrawColor(uint32_t color)
{
    auto g = m_pState->Guard();
    m_pState->Rec("SetDrawColor", color);
    m_pState->drawColor = color;
    return 1;
}

uint32_t CFakeObsCore::GetDrawColor()
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetDrawColor");
    return m_pState->drawColor;
}

int CFakeObsCore::SetDrawSize(int size)
{
    auto g = m_pState->Guard();
    m_pState->Rec("SetDrawSize", size);
    // Out of range is refused here and the old size stays, whereas InitDraw cuts a large size to
    // 100.
    if (size < 1 || size > 100) return -1;
    m_pState->drawSize = size;
    return 1;
}

int CFakeObsCore::GetDrawSize()
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetDrawSize");
    return m_pState->drawSize;
}

int CFakeObsCore::ClearDrawing()
{
    m_pState->Rec("ClearDrawing");
    return 1;
}

bool CFakeObsCore::IsDrawing() const
{
    auto g = m_pState->Guard();
    // Reads the flag that BeginDraw sets and EndDraw clears. As an inspection for tests it is not
    // recorded.
    return m_pState->drawing;
}

// ---- standby picture ----------------------------------------------------------------

int CFakeObsCore::ApplyStandbyPicture(const wchar_t* name)
{
    auto g = m_pState->Guard();
    m_pState->Rec("ApplyStandbyPicture", name);
    stFakeSource* source = m_pState->Find(name);
    if (!source || source->kind != OBS_KIND_PICTURE) return -1;
    // Fills the canvas, is shown even if it was hidden, and goes on top, so that the picture
    // covers the rest of the scene.
    source->Place({0, 0, m_pState->videoWidth, m_pState->videoHeight});
    source->shown = true;
    // Comes last, because moving rearranges the list and source may then point at another entry.
    m_pState->Move(name, 0);
    return 1;
}

// ---- score board ---------------------------------------------------------------------

const wchar_t* CFakeObsCore::AddTextScoreSource(const stTextScoreInfo* info)
{
    auto g = m_pState->Guard();
    m_pState->Rec("AddTextScoreSource", info);
    stFakeSource* source = info ? m_pState->Add(L"文字比分", OBS_KIND_SCORE_BOARD, 0) : nullptr;
    if (!source) return Returned(L"");
    // The board gets a copy of its own, so the caller's record need not outlive the call.
    source->score = std::make_shared<stTextScoreInfo>(*info);
    return Returned(source->name);
}

int CFakeObsCore::GetTextScoreSource(const wchar_t* name, stTextScoreInfo* info)
{
    auto g = m_pState->Guard();
    m_pState->Rec("GetTextScoreSource", name, info);
    stFakeSource* source = m_pState->FindAnywhere(name);
    // The test for the record itself protects the copy below from a null pointer.
    if (!source || !info || source->kind != OBS_KIND_SCORE_BOARD || !source->score) return -1;
    *info = *source->score;
    return 1;
}

int CFakeObsCore::UpdateTextScoreSource(const wchar_t* name, const stTextScoreInfo* info)
{
    auto g = m_pState->Guard();
    m_pState->Rec("UpdateTextScoreSource", name, info);
    stFakeSource* source = m_pState->FindAnywhere(name);
    if (!source || !info || source->kind != OBS_KIND_SCORE_BOARD) return -1;
    // A new record takes the old one's place, so nothing that still shares the old one sees it
    // change.
    source->score = std::make_shared<stTextScoreInfo>(*info);
    return 1;
}
