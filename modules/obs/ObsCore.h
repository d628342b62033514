// The engine object over libobs. Its public face is IObsCore; the operations of
// each source kind live in that kind's file, the shared scene and source work here.
#pragma once
#include "AudioDevices.h"
#include "EngineSettings.h"
#include "EngineTasks.h"
#include "IObsCore.h"
#include "Output.h"
#include "Preview.h"
#include "WindowBridge.h"
#include <functional>
#include <memory>
#include <mutex>
#include <obs.hpp>
#include <string>
#include <vector>

class CObsCore final : public IObsCore {
public:
    CObsCore();

    // Every operation of IObsCore.
#define OBS_OP(result, name, parameters) result name parameters override;
#include "ObsOperations.h"
#undef OBS_OP

    // Shared with the kind files; every one is called with m_lock held.
    obs_scene_t* SceneOf(const wchar_t* scene);   // null: the current scene
    obs_sceneitem_t* FindItem(const wchar_t* name, const wchar_t* scene);
    // The current scene first, then the others: for operations without a scene argument.
    obs_sceneitem_t* FindItemAnywhere(const wchar_t* name);
    obs_source_t* FindSourceOfKind(const wchar_t* name, int kind);
    // Makes a source of a registered kind on top of the scene (of the kind's libobs
    // type, or of obsId when given); its name, or empty.
    std::wstring CreateSource(int kind, obs_data_t* settings, const wchar_t* scene, int tag,
                              const wchar_t* wantedName = nullptr, const char* obsId = nullptr);
    // A point of the preview pane in canvas coordinates (the identity without a pane).
    void PaneToCanvas(int x, int y, float* cx, float* cy) const
    {
        m_pPreview->PaneToCanvas(x, y, m_runningVideo.width, m_runningVideo.height, cx, cy);
    }
    HWND PreviewPane() const { return m_hPreview; }
    HWND MainWindow() const { return m_hMainWindow; }
    // Work from libobs' threads, run later on the engine's thread with the lock held.
    void PostTask(std::function<void()> task) { m_tasks.Post(std::move(task)); }
    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }

private:
    ~CObsCore() override;
    bool IsUsableName(const wchar_t* name) const;
    bool NameTaken(const std::string& utf8Name) const;
    bool NameTakenInScene(obs_scene_t* scene, const std::wstring& name) const;
    std::wstring UniqueName(const std::wstring& base, obs_scene_t* scene) const;
    std::string UniqueObsName(const std::wstring& name) const;
    obs_scene_t* CreateScene(const std::wstring& name);
    void ReleaseScenes();
    std::vector<obs_sceneitem_t*> ItemsTopFirst(obs_scene_t* scene) const;
    std::vector<obs_sceneitem_t*> TargetItems(const wchar_t* name);
    int MoveItem(const wchar_t* name, enum obs_order_movement movement);
    std::wstring RoomFile(const wchar_t* relative) const;
    bool VideoChangeWanted() const;   // the settings' picture differs from libobs' one
    bool SaveScenes();
    // Whether every saved scene came back as last saved (from their own files when the
    // list could not be read), some from their backups, one save older, or not all.
    enum eScenesRead { kScenesRead, kScenesFromFiles, kScenesFromBackup, kScenesLost };
    eScenesRead LoadScenes();
    obs_source_t* CameraOfDevice(const wchar_t* path);   // the camera source capturing that device, or null
    void RestoreCameraSounds();                          // after the scenes were loaded

    mutable std::recursive_mutex m_lock;
    CEngineTasks m_tasks{m_lock};           // stopped before the lock is taken to end
    HWND m_hPreview = nullptr;
    HWND m_hMainWindow = nullptr;
    std::wstring m_strRoomFolder;           // empty: nothing is stored
    stEngineSettings m_settings;
    stVideoSettings m_runningVideo;         // what libobs runs with now
    bool m_bInitialized = false;
    bool m_bStarted = false;
    bool m_bScenesLoaded = false;
    bool m_bScenesUnsafeToSave = false;     // an unreadable scene file could not be moved aside
    bool m_bLocked = false;
    struct stScene { std::wstring name; OBSSceneAutoRelease scene; };
    std::vector<stScene> m_vecScenes;       // in the order they were made
    std::wstring m_strCurrentScene;
    std::unique_ptr<CPreview> m_pPreview;
    std::unique_ptr<CPaneWatch> m_pPaneWatch;   // turns the preview off while the pane is not seen
    COutputs m_outputs;                     // stream and recording
    CAudioDevices m_audio;
};

// RAII for the engine's lock in the kind files.
class CObsCoreGuard {
public:
    explicit CObsCoreGuard(CObsCore* core) : m_pCore(core) { m_pCore->Lock(); }
    ~CObsCoreGuard() { m_pCore->Unlock(); }
    CObsCoreGuard(const CObsCoreGuard&) = delete;
    CObsCoreGuard& operator=(const CObsCoreGuard&) = delete;

private:
    CObsCore* m_pCore;
};

// Names handed back to callers, who copy them at once: one buffer per thread.
const wchar_t* ReturnName(const std::wstring& name);
