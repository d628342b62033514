// The engine's life, its scenes and the operations every source shares.
#include "ObsCore.h"
#include "FileHelpers.h"
#include "win32/Shell.h"
#include "DrawingLayer.h"
#include "EngineLog.h"
#include "Hotkeys.h"
#include "ObsRuntime.h"
#include "PictureDecoder.h"
#include "PictureWorker.h"
#include "RecordOutput.h"
#include "SourceKinds.h"
#include "WindowBridge.h"
#include <algorithm>
#include <atomic>
#include <cstring>
#include <cmath>
#include <unistd.h>

namespace {

// libobs is one per process, so is the engine that runs it.
std::atomic<bool> g_engineActive{false};
// libobs still runs after the last Release (an output was still ending then).
bool g_runtimeOwed = false;
// Upper limit in milliseconds, 45 seconds, that Init hands to the wait for the previous engine's
// outputs; when they have not ended by then, Init gives up and returns -1.
const int kPreviousEngineBoundMs = 45000;
// How long the engine's end waits for a muxer that takes nothing (behind a slow disk).
const int kMuxerInputWaitMs = 5000;

// An array rather than a pointer, so that sizeof gives the text's length with its closing zero;
// the handler subtracts one to leave that zero out.
const char kCrashNote[] = "OBS engine: crash signal received\n";

// Runs inside a signal handler, where locks and memory allocation are off limits. It therefore
// calls write directly with a constant text instead of using ENGINE_LOG; the result is kept only
// to quiet the unused-result warning.
void EngineExceptionFilter(int)
{
    ssize_t written = write(STDERR_FILENO, kCrashNote, sizeof(kCrashNote) - 1);
    (void)written;
}

// Stores borrowed pointers: no reference is taken, so they hold only as long as the items stay in
// their scene. Returning true keeps libobs enumerating.
bool CollectItem(obs_scene_t*, obs_sceneitem_t* item, void* param)
{
    static_cast<std::vector<obs_sceneitem_t*>*>(param)->push_back(item);
    return true;
}

// The item's rectangle on the canvas from its position, scale and alignment, read
// now rather than from the transform libobs computes at its next frame. The engine
// neither rotates nor bounds its items.
bool ItemContains(obs_sceneitem_t* item, float x, float y)
{
    obs_source_t* source = obs_sceneitem_get_source(item);
    vec2 pos = {}, scale = {};
    obs_sceneitem_get_pos(item, &pos);
    obs_sceneitem_get_scale(item, &scale);
    float w = (float)obs_source_get_width(source) * std::abs(scale.x);
    float h = (float)obs_source_get_height(source) * std::abs(scale.y);
    uint32_t align = obs_sceneitem_get_alignment(item);
    // The position is that of the alignment point. With pos.x = 300 and w = 100, the left edge is
    // 300 for left alignment, 200 for right and 250 when neither bit is set, which means centred.
    float left = pos.x - ((align & OBS_ALIGN_RIGHT) ? w : (align & OBS_ALIGN_LEFT) ? 0.0f : w / 2.0f);
    float top = pos.y - ((align & OBS_ALIGN_BOTTOM) ? h : (align & OBS_ALIGN_TOP) ? 0.0f : h / 2.0f);
    // Right and bottom edges are exclusive, so two items standing side by side never both claim
    // the pixel between them. A source without a size yet is never hit.
    return w > 0.0f && h > 0.0f && x >= left && x < left + w && y >= top && y < top + h;
}

} // namespace

// The text lives in a buffer of the calling thread, so the pointer outlasts the caller's lock and
// local strings. It holds until the next ReturnName on the same thread, which overwrites it.
const wchar_t* ReturnName(const std::wstring& name)
{
    thread_local std::wstring buffer;
    buffer = name;
    return buffer.c_str();
}

// C linkage keeps the exported name unmangled for a lookup by name. The caller owns the object
// until it calls Release, which deletes it; several objects may exist, but Init lets only one of
// them run at a time.
extern "C" __attribute__((visibility("default"))) IObsCore* CreateInstance()
{
    return new CObsCore();
}

// The preview object exists from the start, so GetSourceAtPoint can use it without a null test
// even before Init; its window is made only in Init.
CObsCore::CObsCore() : m_pPreview(new CPreview) {}

CObsCore::~CObsCore() = default;

// ---- life ---------------------------------------------------------------------------

ObsExceptionFilter CObsCore::GetExceptionFilter()
{
    return EngineExceptionFilter;
}

int CObsCore::Init(HWND preview, const wchar_t* token, const wchar_t* version, const wchar_t* room)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The exchange sets the flag and reads its old value in one step, so two threads cannot both
    // pass. A refusal leaves the flag alone, as it belongs to the running engine; every failure
    // further down must clear it, or no later Init could succeed.
    if (m_bInitialized || g_engineActive.exchange(true)) {
        ENGINE_LOG(kEngineError, L"OBS Init refused: an engine already runs in this process");
        return -1;
    }
    std::wstring roomName = room ? room : L"";
    // The room name becomes part of a path. When it is refused, m_strRoomFolder stays empty, the
    // settings keep their defaults, and SaveSettings answers -1 for the whole session.
    if (IsSafeName(roomName)) {
        m_strRoomFolder = GetDataFolder() + L"/" + roomName;
        m_settings.Load(RoomFile(L"profiles/Untitled.ini"));
    } else {
        ENGINE_LOG(kEngineWarning, L"OBS Init: room \"%ls\" is no folder name; nothing is stored",
                                   roomName.c_str());
    }
    ENGINE_LOG(kEngineSay, L"OBS Init version %ls room %ls", version ? version : L"", roomName.c_str());
    (void)token;
    if (g_runtimeOwed) {
        // The previous engine of this process left a push connecting; it ends by
        // libobs' own connect time-out at the latest.
        if (!WaitForEndingOutputs(kPreviousEngineBoundMs)) {
            ENGINE_LOG(kEngineError, L"OBS Init: the previous engine's outputs have not ended");
            g_engineActive = false;
            return -1;
        }
        StopObsRuntime();
        g_runtimeOwed = false;
    }
    if (!StartObsRuntime(m_settings.video)) {
        g_engineActive = false;
        return -1;
    }
    // Two sets of video values exist from here on: m_runningVideo is what libobs runs with,
    // m_settings.video what the setters asked for. Layout and the size getters use the first;
    // StartEngine brings the two together.
    m_runningVideo = m_settings.video;
    // Opens the calls that test this flag, among them CreateSource, AddScene and SaveSettings. It
    // is set only once libobs runs, since those calls reach into it.
    m_bInitialized = true;
    m_tasks.Start();
    eScenesRead scenes = LoadScenes();
    m_hPreview = preview;
    m_hMainWindow = TopLevelOf(preview);
    if (scenes != kScenesRead)
        PostToWindow(m_hMainWindow, WM_OBS_SCENES_UNREADABLE,
                     scenes == kScenesLost         ? OBS_SCENES_LOST
                     : scenes == kScenesFromBackup ? OBS_SCENES_FROM_BACKUP
                                                   : OBS_SCENES_FROM_FILES,
                     0);
    m_outputs.SetNotifyWindow(m_hMainWindow);
    // The notice captures a copy of the window handle instead of this, so it needs nothing from
    // the engine object when it is called.
    SetDecoderMissingNotice([window = m_hMainWindow](const QString&) {
        PostToWindow(window, WM_OBS_DECODER_MISSING, 0, 0);
    });
    m_audio.Start(m_settings.microphone, m_settings.speaker, m_settings.micVolume, m_settings.desktopVolume);
    // The preview is optional: without a native window, or when Create fails, Init still returns 1
    // and no pane is watched. Both callbacks hold a bare pointer to the preview, so the watch must
    // end before the preview does.
    if (uint64_t window = NativeWindowOf(preview); window && m_pPreview->Create(window))
        m_pPaneWatch = WatchPane(
            preview, [shown = m_pPreview.get()](bool seen) { shown->SetShown(seen); },
            [sized = m_pPreview.get()](int width, int height) { sized->SetPaneSize(width, height); });
    return 1;
}

// Only size and frame rate count here; a field added to the video settings that needs a libobs
// reset must be compared here too, or StartEngine will not apply it.
bool CObsCore::VideoChangeWanted() const
{
    const stVideoSettings& wanted = m_settings.video;
    return wanted.width != m_runningVideo.width || wanted.height != m_runningVideo.height ||
           wanted.fps != m_runningVideo.fps;
}

int CObsCore::StartEngine()
{
    // libobs changes its picture only once no output runs: the outputs stopped before
    // end first (their encoders' delay), waited for without the lock, so that the
    // engine's readers go on meanwhile.
    bool changing;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        changing = m_bInitialized && VideoChangeWanted();
    }
    if (changing && !WaitForEndingOutputs(kStoppedOutputsWaitMs))
        ENGINE_LOG(kEngineWarning, L"OBS StartEngine: a stopped output has not ended; the picture may keep its size");
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_bInitialized) return -1;
    // Asked again because the lock was let go during the wait and the settings may have changed
    // meanwhile. If the reset fails, m_runningVideo keeps its old values, so the next StartEngine
    // tries once more; this call still returns 1.
    if (VideoChangeWanted() && ResetObsVideo(m_settings.video)) m_runningVideo = m_settings.video;
    m_bStarted = true;
    return 1;
}

// Saves and clears the started flag, nothing more: libobs, the scenes and the outputs are left as
// they are until Release.
int CObsCore::StopEngine()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_bInitialized) return -1;
    SaveSettings();
    m_bStarted = false;
    return 1;
}

void CObsCore::Release()
{
    // Comes before the lock and before the teardown, which takes away the sources that posted
    // tasks work on.
    m_tasks.Stop();
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_bInitialized) {
            // Must come before ReleaseScenes, which empties the scene list; saved afterwards, the
            // room would be stored without its scenes.
            SaveSettings();
            m_outputs.StopAll();
            m_audio.Stop();
            StopHotkeys();
            StopDrawing();
            // The watch's callbacks point at the preview, so it goes first and Destroy second.
            m_pPaneWatch.reset();
            m_pPreview->Destroy();
            // Channel 0 holds its own reference to the selected scene; emptying it lets
            // ReleaseScenes drop the last ones.
            obs_set_output_source(0, nullptr);
            ReleaseScenes();
            // libobs' end would wait for a push still connecting (its connect time-out):
            // then libobs is left running, and ended by the next Init of this process,
            // on its caller's thread as libobs wants, or with the process.
            bool outputsEnded = WaitForEndingOutputs(kStoppedOutputsWaitMs);
            // A recording's muxer may finish its file after the program: it needs only
            // the whole of its input before this process ends.
            if (!WaitForMuxersFed(kMuxerInputWaitMs))
                ENGINE_LOG(kEngineWarning, L"OBS Release: a muxer takes no input; its file ends where it stopped");
            if (outputsEnded) {
                StopObsRuntime();
            } else {
                ENGINE_LOG(kEngineWarning, L"OBS Release: a push still connects; libobs is left running");
                g_runtimeOwed = true;
                ClosePictureWork();   // its thread ends with the engine, not with the process
            }
            // Cleared only after g_runtimeOwed is written. That one is a plain bool, and the next
            // Init reads it after its exchange on this atomic flag, so the order makes the value
            // visible to another thread.
            g_engineActive = false;
            m_bInitialized = false;
        }
    }
    // Stands outside the inner block because the guard there locks a member mutex, which must be
    // unlocked before it is destroyed. It also runs for an object whose Init failed or was never
    // called. The caller's pointer is dead after this.
    delete this;
}

int CObsCore::SaveSettings()
{
    // The mutex is recursive, so StopEngine and Release can call this while they already hold it.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_bInitialized || m_strRoomFolder.empty()) return -1;
    bool ok = m_settings.Save(RoomFile(L"profiles/Untitled.ini"));
    // SaveScenes stands on the left so that it runs even when the profile could not be written;
    // with the operands swapped, one failure would skip the scenes as well.
    ok = SaveScenes() && ok;
    return ok ? 1 : -1;
}

// Needs a room folder: with an empty one the result would start at the file system's root. Init
// and SaveSettings therefore check or set the folder before they call this.
std::wstring CObsCore::RoomFile(const wchar_t* relative) const
{
    return m_strRoomFolder + L"/" + relative;
}

// ---- names ----------------------------------------------------------------------------

bool CObsCore::IsUsableName(const wchar_t* name) const
{
    // Strictly shorter than kObsTextChars, so that a name and its closing zero fit the fixed
    // buffers that EnumSceneSources fills.
    return name && *name && wcslen(name) < (size_t)kObsTextChars;
}

bool CObsCore::NameTaken(const std::string& utf8Name) const
{
    // The lookup hands out a new reference, which the auto-release type gives back on return.
    OBSSourceAutoRelease source = obs_get_source_by_name(utf8Name.c_str());
    return source != nullptr;
}

// Compares the names callers use, kept with each source, and not libobs' own names, which may
// carry a number suffix. A null scene has no items and so takes no name.
bool CObsCore::NameTakenInScene(obs_scene_t* scene, const std::wstring& name) const
{
    std::string utf8 = ToUtf8(name.c_str());
    for (obs_sceneitem_t* item : ItemsTopFirst(scene))
        if (SourceNameOf(obs_sceneitem_get_source(item)) == utf8) return true;
    return false;
}

// Callers name sources per scene (the same name may stand in two scenes); libobs
// names stay unique across the engine and are only what its own logs show.
std::wstring CObsCore::UniqueName(const std::wstring& base, obs_scene_t* scene) const
{
    // With "Camera" and "Camera 2" in the scene, the loop tries both and returns "Camera 3". A
    // result too long for the fixed buffers comes back empty, which CreateSource treats as
    // failure.
    std::wstring name = base;
    for (unsigned n = 2; NameTakenInScene(scene, name); ++n) name = base + L" " + std::to_wstring(n);
    return name.size() < (size_t)kObsTextChars ? name : std::wstring();
}

std::string CObsCore::UniqueObsName(const std::wstring& name) const
{
    // The second "Camera" of the engine, standing in another scene, becomes "Camera #2" for libobs
    // while callers go on seeing "Camera".
    std::string utf8 = ToUtf8(name.c_str()), unique = utf8;
    for (unsigned n = 2; NameTaken(unique); ++n) unique = utf8 + " #" + std::to_string(n);
    return unique;
}

// ---- scenes ---------------------------------------------------------------------------

obs_scene_t* CObsCore::SceneOf(const wchar_t* scene)
{
    // Null means the current scene, while an empty string is looked up as it stands. Both branches
    // yield a temporary string whose life the reference extends.
    const std::wstring& key = scene ? std::wstring(scene) : m_strCurrentScene;
    for (const stScene& s : m_vecScenes)
        if (s.name == key) return s.scene;
    return nullptr;
}

obs_scene_t* CObsCore::CreateScene(const std::wstring& name)
{
    OBSSceneAutoRelease scene = obs_scene_create(ToUtf8(name.c_str()).c_str());
    if (!scene) return nullptr;
    // The list takes over the only reference made here; the returned pointer is borrowed and ends
    // with ReleaseScenes. Whether the name is free must be checked beforehand, as AddScene does.
    m_vecScenes.push_back({name, std::move(scene)});
    return m_vecScenes.back().scene;
}

void CObsCore::ReleaseScenes()
{
    for (stScene& s : m_vecScenes) {
        // The items were gathered into a vector first, so the loop does not walk libobs' list
        // while sources are being removed. The references to the scenes go only with the clear
        // below.
        for (obs_sceneitem_t* item : ItemsTopFirst(s.scene)) obs_source_remove(obs_sceneitem_get_source(item));
        obs_source_remove(obs_scene_get_source(s.scene));
    }
    m_vecScenes.clear();
    m_strCurrentScene.clear();
}

// Index 0 is the topmost item, which the point and selection lookups rely on when they stop at the
// first match. A null scene gives an empty list, so callers may pass SceneOf's result unchecked.
std::vector<obs_sceneitem_t*> CObsCore::ItemsTopFirst(obs_scene_t* scene) const
{
    std::vector<obs_sceneitem_t*> items;
    if (scene) obs_scene_enum_items(scene, CollectItem, &items);
    std::reverse(items.begin(), items.end());   // libobs enumerates from the bottom
    return items;
}

int CObsCore::SceneExists(const wchar_t* scene)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!IsUsableName(scene)) return -1;
    return SceneOf(scene) ? 1 : 0;
}

// Returns 1 when the scene was made, 0 when it was there already and -1 on failure, so a caller
// can tell a repeated call from a refused one.
int CObsCore::AddScene(const wchar_t* scene)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_bInitialized || !IsUsableName(scene)) return -1;
    if (SceneOf(scene)) return 0;
    if (NameTaken(ToUtf8(scene))) return -1;   // a source holds the name
    return CreateScene(scene) ? 1 : -1;
}

int CObsCore::SelectScene(const wchar_t* scene)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // SceneOf would read null as the current scene; the name test comes first, so selecting null
    // fails instead.
    obs_scene_t* s = IsUsableName(scene) ? SceneOf(scene) : nullptr;
    if (!s) return -1;
    obs_set_output_source(0, obs_scene_get_source(s));
    m_strCurrentScene = scene;
    return 1;
}

int CObsCore::GetSceneSourceCount(const wchar_t* scene)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    obs_scene_t* s = SceneOf(scene);
    return s ? (int)ItemsTopFirst(s).size() : -1;
}

// Each names[i] must point at room for kObsTextChars characters; shown may be null. With five
// items and a capacity of 3, the top three are written and 3 is returned, so GetSceneSourceCount
// is the way to learn the full number.
int CObsCore::EnumSceneSources(const wchar_t* scene, wchar_t** names, bool* shown, int capacity)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    obs_scene_t* s = SceneOf(scene);
    if (!s) return -1;
    if (!names || capacity < 1) return 0;
    std::vector<obs_sceneitem_t*> items = ItemsTopFirst(s);
    int count = std::min(capacity, (int)items.size());
    for (int i = 0; i < count; ++i) {
        obs_sceneitem_t* item = items[(size_t)i];
        std::wstring name = FromUtf8(SourceNameOf(obs_sceneitem_get_source(item)).c_str());
        ObsCopyText(names[i], kObsTextChars, name.c_str());
        if (shown) shown[i] = obs_sceneitem_visible(item);
    }
    return count;
}

// ---- finding and making sources ------------------------------------------------------

obs_sceneitem_t* CObsCore::FindItem(const wchar_t* name, const wchar_t* scene)
{
    obs_scene_t* s = SceneOf(scene);
    if (!s || !IsUsableName(name)) return nullptr;
    std::string utf8 = ToUtf8(name);
    for (obs_sceneitem_t* item : ItemsTopFirst(s))
        if (SourceNameOf(obs_sceneitem_get_source(item)) == utf8) return item;
    return nullptr;
}

// A name may stand in several scenes: the current scene wins, then the others in the order of the
// list.
obs_sceneitem_t* CObsCore::FindItemAnywhere(const wchar_t* name)
{
    if (obs_sceneitem_t* item = FindItem(name, nullptr)) return item;
    for (const stScene& s : m_vecScenes)
        if (obs_sceneitem_t* item = FindItem(name, s.name.c_str())) return item;
    return nullptr;
}

// The kind is tested after the name search has settled on one item, so the source in the current
// scene decides. The pointer is borrowed from the scene item; callers must not release it.
obs_source_t* CObsCore::FindSourceOfKind(const wchar_t* name, int kind)
{
    obs_sceneitem_t* item = FindItemAnywhere(name);
    obs_source_t* source = item ? obs_sceneitem_get_source(item) : nullptr;
    return source && SourceKindOf(source) == kind ? source : nullptr;
}

std::wstring CObsCore::CreateSource(int kind, obs_data_t* settings, const wchar_t* scene, int tag,
                                    const wchar_t* wantedName, const char* obsId)
{
    obs_scene_t* s = m_bInitialized ? SceneOf(scene) : nullptr;
    const stSourceKind* k = FindSourceKind(kind);
    if (!s || !k) return L"";
    // The name made may differ from the one wanted, so callers must go on with the returned name.
    // An unusable wanted name falls back to the kind's base name.
    std::wstring name = UniqueName(IsUsableName(wantedName) ? wantedName : k->baseName, s);
    if (name.empty()) return L"";
    const char* type = obsId ? obsId : k->obsId;
    OBSSourceAutoRelease source = obs_source_create(type, UniqueObsName(name).c_str(), settings, nullptr);
    if (!source) {
        ENGINE_LOG(kEngineError, L"OBS source %s could not be made", type);
        return L"";
    }
    // Kind, tag and name are attached before the source enters the scene, because FindItem and
    // SourceKindOf go by them from then on.
    SetSourceIdentity(source, kind, tag);
    SetSourceName(source, ToUtf8(name.c_str()));
    // The scene takes its own reference, so the source outlives the local one. If adding fails,
    // the local reference is the last and the source goes with it.
    obs_sceneitem_t* item = obs_scene_add(s, source);
    if (item) obs_sceneitem_set_locked(item, m_bLocked);
    return item ? name : L"";
}

// ---- any source -----------------------------------------------------------------------

int CObsCore::GetSourceType(const wchar_t* name)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    obs_sceneitem_t* item = FindItemAnywhere(name);
    return item ? SourceKindOf(obs_sceneitem_get_source(item)) : OBS_KIND_NONE;
}

int CObsCore::GetSourceTag(const wchar_t* name, const wchar_t* scene)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    obs_sceneitem_t* item = FindItem(name, scene);
    return item ? SourceTagOf(obs_sceneitem_get_source(item)) : -1;
}

bool CObsCore::SourceExists(const wchar_t* name, const wchar_t* scene)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return FindItem(name, scene) != nullptr;
}

int CObsCore::RemoveSource(const wchar_t* name, const wchar_t* scene)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    obs_sceneitem_t* item = FindItem(name, scene);
    if (!item) return -1;
    // Held across both calls: removing the item may drop the scene's reference, and the source is
    // still needed for the second removal.
    OBSSourceAutoRelease source = obs_source_get_ref(obs_sceneitem_get_source(item));
    obs_sceneitem_remove(item);
    obs_source_remove(source);
    return 1;
}

bool CObsCore::RenameSource(const wchar_t* oldName, const wchar_t* newName)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    obs_sceneitem_t* item = FindItemAnywhere(oldName);
    if (!item || !IsUsableName(newName)) return false;
    // Comes before the test for a taken name, since the item's present name would otherwise count
    // as taken by itself.
    if (wcscmp(oldName, newName) == 0) return true;
    if (NameTakenInScene(obs_sceneitem_get_scene(item), newName)) return false;
    obs_source_t* source = obs_sceneitem_get_source(item);
    obs_source_set_name(source, UniqueObsName(newName).c_str());
    SetSourceName(source, ToUtf8(newName));
    return true;
}

int CObsCore::SetSourceVisible(const wchar_t* name, bool shown)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    obs_sceneitem_t* item = FindItem(name, nullptr);
    if (!item) return -1;
    obs_sceneitem_set_visible(item, shown);
    return 1;
}

// Works on the current scene alone, like the other calls that pass a null scene to FindItem; -1
// means that the name is not in it.
int CObsCore::MoveItem(const wchar_t* name, enum obs_order_movement movement)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    obs_sceneitem_t* item = FindItem(name, nullptr);
    if (!item) return -1;
    obs_sceneitem_set_order(item, movement);
    return 1;
}

int CObsCore::MoveSourceToTop(const wchar_t* name) { return MoveItem(name, OBS_ORDER_MOVE_TOP); }
int CObsCore::MoveSourceUp(const wchar_t* name) { return MoveItem(name, OBS_ORDER_MOVE_UP); }
int CObsCore::MoveSourceDown(const wchar_t* name) { return MoveItem(name, OBS_ORDER_MOVE_DOWN); }
int CObsCore::MoveSourceToBottom(const wchar_t* name) { return MoveItem(name, OBS_ORDER_MOVE_BOTTOM); }

int CObsCore::SelectSource(const wchar_t* name)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    obs_sceneitem_t* item = FindItem(name, nullptr);
    if (!item) return -1;
    // One pass selects the item and clears the others. An unknown name returned earlier, so it
    // leaves the selection as it was.
    for (obs_sceneitem_t* other : ItemsTopFirst(SceneOf(nullptr))) obs_sceneitem_select(other, other == item);
    return 1;
}

int CObsCore::ClearSelection()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (obs_sceneitem_t* item : ItemsTopFirst(SceneOf(nullptr))) obs_sceneitem_select(item, false);
    return 1;
}

int CObsCore::GetSelectedSourceName(wchar_t* buffer, int capacity)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    ObsCopyText(buffer, capacity, nullptr);
    if (!buffer || capacity < 1) return 0;
    for (obs_sceneitem_t* item : ItemsTopFirst(SceneOf(nullptr))) {
        if (!obs_sceneitem_selected(item)) continue;
        std::wstring name = FromUtf8(SourceNameOf(obs_sceneitem_get_source(item)).c_str());
        // The closing zero needs a place: a capacity of 8 holds seven characters. A longer name
        // gives 0 rather than a shortened one, which would not find the source again.
        if ((int)name.size() >= capacity) return 0;
        ObsCopyText(buffer, capacity, name.c_str());
        return 1;
    }
    return 0;
}

int CObsCore::SetSourcePosition(const wchar_t* name, int x, int y)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    obs_sceneitem_t* item = FindItem(name, nullptr);
    if (!item) return -1;
    vec2 pos = {};
    // Places the item's alignment point, which is the top left corner once FitSourceToScreen or
    // CenterSource has run on it.
    vec2_set(&pos, (float)x, (float)y);
    obs_sceneitem_set_pos(item, &pos);
    return 1;
}

// A given name yields that item or nothing; null or an empty name yields the selected items. An
// unknown name does not fall back to the selection.
std::vector<obs_sceneitem_t*> CObsCore::TargetItems(const wchar_t* name)
{
    std::vector<obs_sceneitem_t*> targets;
    if (name && *name) {
        if (obs_sceneitem_t* item = FindItem(name, nullptr)) targets.push_back(item);
        return targets;
    }
    for (obs_sceneitem_t* item : ItemsTopFirst(SceneOf(nullptr)))
        if (obs_sceneitem_selected(item)) targets.push_back(item);
    return targets;
}

int CObsCore::FitSourceToScreen(const wchar_t* name)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<obs_sceneitem_t*> targets = TargetItems(name);
    for (obs_sceneitem_t* item : targets) {
        obs_source_t* source = obs_sceneitem_get_source(item);
        float w = (float)obs_source_get_width(source), h = (float)obs_source_get_height(source);
        // A source that has no picture yet reports zero, and the divisions below need a real size.
        // It is left as it is, though the call still returns 1.
        if (w < 1.0f || h < 1.0f) continue;
        float cw = (float)m_runningVideo.width, ch = (float)m_runningVideo.height;
        // The smaller ratio keeps the whole picture visible. A 1280x1024 source on a 1920x1080
        // canvas gives 1.5 and 1.0547; with the latter it becomes 1350x1080 and starts at x = 285,
        // y = 0.
        float scale = std::min(cw / w, ch / h);
        vec2 s = {}, pos = {};
        vec2_set(&s, scale, scale);
        vec2_set(&pos, (cw - w * scale) / 2.0f, (ch - h * scale) / 2.0f);
        // Bounds would override the scale, and the position computed above is that of the top left
        // corner, so bounds, alignment and rotation are all reset along with them.
        obs_sceneitem_set_bounds_type(item, OBS_BOUNDS_NONE);
        obs_sceneitem_set_alignment(item, OBS_ALIGN_LEFT | OBS_ALIGN_TOP);
        obs_sceneitem_set_rot(item, 0.0f);
        obs_sceneitem_set_scale(item, &s);
        obs_sceneitem_set_pos(item, &pos);
    }
    return targets.empty() ? -1 : 1;
}

int CObsCore::ResetSourceSize(const wchar_t* name)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<obs_sceneitem_t*> targets = TargetItems(name);
    for (obs_sceneitem_t* item : targets) {
        vec2 s = {};
        vec2_set(&s, 1.0f, 1.0f);
        obs_sceneitem_set_bounds_type(item, OBS_BOUNDS_NONE);
        // The position stays, so the item grows or shrinks about its alignment point.
        obs_sceneitem_set_scale(item, &s);
    }
    return targets.empty() ? -1 : 1;
}

int CObsCore::CenterSource(const wchar_t* name)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<obs_sceneitem_t*> targets = TargetItems(name);
    for (obs_sceneitem_t* item : targets) {
        obs_source_t* source = obs_sceneitem_get_source(item);
        vec2 s = {}, pos = {};
        obs_sceneitem_get_scale(item, &s);
        float w = (float)obs_source_get_width(source) * s.x, h = (float)obs_source_get_height(source) * s.y;
        obs_sceneitem_set_alignment(item, OBS_ALIGN_LEFT | OBS_ALIGN_TOP);
        // An 800 pixel wide source at scale 0.5 measures 400 and goes to x = 760 on a 1920 canvas.
        // One of 2400 pixels goes to -240 and overhangs equally on both sides.
        vec2_set(&pos, ((float)m_runningVideo.width - w) / 2.0f, ((float)m_runningVideo.height - h) / 2.0f);
        obs_sceneitem_set_pos(item, &pos);
    }
    return targets.empty() ? -1 : 1;
}

int CObsCore::SetSourcesLocked(bool locked)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Remembered as well as applied, so that CreateSource gives later items the same state.
    m_bLocked = locked;
    for (const stScene& s : m_vecScenes)
        for (obs_sceneitem_t* item : ItemsTopFirst(s.scene)) obs_sceneitem_set_locked(item, locked);
    return 1;
}

int CObsCore::GetSourceAtPoint(wchar_t* buffer, int x, int y, int capacity)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    ObsCopyText(buffer, capacity, nullptr);
    if (!buffer || capacity < 1) return 0;
    float cx, cy;
    // Turns the pane's pixels into canvas coordinates, the ones item positions use; the running
    // size is passed, not the wanted one.
    m_pPreview->PaneToCanvas(x, y, m_runningVideo.width, m_runningVideo.height, &cx, &cy);
    for (obs_sceneitem_t* item : ItemsTopFirst(SceneOf(nullptr))) {
        if (!obs_sceneitem_visible(item) || !ItemContains(item, cx, cy)) continue;
        std::wstring name = FromUtf8(SourceNameOf(obs_sceneitem_get_source(item)).c_str());
        if ((int)name.size() >= capacity) return 0;
        ObsCopyText(buffer, capacity, name.c_str());
        return 1;
    }
    return 0;
}

// ---- video settings ---------------------------------------------------------------------

int CObsCore::GetVideoWidth()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_bInitialized ? m_runningVideo.width : 0;
}

int CObsCore::GetVideoHeight()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_bInitialized ? m_runningVideo.height : 0;
}

int CObsCore::GetFrameRate()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Before Init this gives the configured rate, whereas width and height give 0.
    return m_bInitialized ? m_runningVideo.fps : m_settings.video.fps;
}

// The settings apply at the next StartEngine (the settings window restarts the engine).
int CObsCore::SetVideoWidth(int width)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Both ends are allowed. The getter goes on returning the running width until StartEngine has
    // applied the new one.
    if (width < 16 || width > 8192) return -1;
    m_settings.video.width = width;
    return 1;
}

int CObsCore::SetVideoHeight(int height)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (height < 16 || height > 8192) return -1;
    m_settings.video.height = height;
    return 1;
}

int CObsCore::SetFrameRate(int fps)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (fps < 1 || fps > 240) return -1;
    m_settings.video.fps = fps;
    return 1;
}
