// Scenes on disk, in the room folder: "scenes.xconfig" lists the scenes in order
// and names the current one; "sceneCollection/<n>.json" holds scene n with its
// sources (their settings, filters, tags and kinds) as libobs saves them. Each save
// moves the file it replaces to "<file>.bak".
//
// A saved scene is never lost: a file that cannot be read (one bad byte makes the
// whole file unreadable) is kept aside under a name of its own that nothing writes
// to, the scenes come from its backup where that one reads, and the host is told.
// A file kept aside is gone from its place, so the next save leaves the backup as it
// is rather than moving the unreadable file over it.
#include "ObsCore.h"
#include "FileHelpers.h"
#include "EngineLog.h"
#include "SourceKinds.h"
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const wchar_t kIndexFile[] = L"scenes.xconfig";
const wchar_t kCollectionFolder[] = L"sceneCollection";

std::wstring CollectionFile(const std::wstring& room, size_t index)
{
    return room + L"/" + kCollectionFolder + L"/" + std::to_wstring(index) + L".json";
}

bool WriteJson(obs_data_t* data, const std::wstring& path)
{
    return obs_data_save_json_safe(data, ToUtf8(path.c_str()).c_str(), "tmp", "bak");
}

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Moves an unreadable file to "<file>.unreadable-<date>-<time>[-n]", a name no file
// had: a link never replaces one. The new path, or "" when it could not be moved.
std::string KeepAside(const std::string& path)
{
    char stamp[32] = "";
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local)) strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    for (int n = 1; n < 100; ++n) {
        std::string aside = path + ".unreadable-" + stamp + (n > 1 ? "-" + std::to_string(n) : "");
        if (link(path.c_str(), aside.c_str()) == 0) return unlink(path.c_str()) == 0 ? aside : "";
        if (errno != EEXIST) break;
    }
    return "";
}

struct stSceneFiles {
    bool bUnreadable = false;   // a file could not be read
    bool bNothingBack = false;  // ... and its backup gave nothing either
    bool bKeptAside = true;     // every unreadable file was moved aside
};

// A scene file, or its backup when the file cannot be read; each of the two that
// exists but cannot be read is kept aside.
OBSDataAutoRelease ReadJson(const std::wstring& path, stSceneFiles* files)
{
    std::string file = ToUtf8(path.c_str());
    bool unreadable = false;
    for (const std::string& candidate : {file, file + ".bak"}) {
        if (!Exists(candidate)) continue;
        OBSDataAutoRelease data = obs_data_create_from_json_file(candidate.c_str());
        if (data) {
            if (unreadable) ENGINE_LOG(kEngineWarning, L"OBS scenes read from the backup %ls", FromUtf8(candidate.c_str()).c_str());
            return data;
        }
        unreadable = files->bUnreadable = true;
        std::string aside = KeepAside(candidate);
        files->bKeptAside = files->bKeptAside && !aside.empty();
        ENGINE_LOG(kEngineError, L"OBS scene file %ls cannot be read; %ls%ls", FromUtf8(candidate.c_str()).c_str(),
                   aside.empty() ? L"it could not be moved aside, so no scene is saved over it" : L"kept aside as ",
                   FromUtf8(aside.c_str()).c_str());
    }
    if (unreadable) files->bNothingBack = true;
    return nullptr;
}

void AppendSaved(obs_data_array_t* array, obs_source_t* source)
{
    OBSDataAutoRelease saved = obs_save_source(source);
    if (saved) obs_data_array_push_back(array, saved);
}

struct stLoadedScenes {
    std::vector<std::pair<std::wstring, OBSSourceAutoRelease>> scenes;
};

void KeepLoadedScene(void* param, obs_source_t* source)
{
    if (!obs_source_is_scene(source)) return;
    auto* loaded = static_cast<stLoadedScenes*>(param);
    loaded->scenes.push_back({FromUtf8(obs_source_get_name(source)), obs_source_get_ref(source)});
}

} // namespace

bool CObsCore::SaveScenes()
{
    if (m_strRoomFolder.empty()) return false;
    if (m_bScenesUnsafeToSave) {
        ENGINE_LOG(kEngineError, L"OBS scenes not saved: an unreadable scene file is still in their place");
        return false;
    }
    if (!CreateDirectoryChain(m_strRoomFolder + L"/" + kCollectionFolder + L"/")) return false;
    bool ok = true;
    OBSDataAutoRelease index = obs_data_create();
    OBSDataArrayAutoRelease names = obs_data_array_create();
    for (size_t i = 0; i < m_vecScenes.size(); ++i) {
        const stScene& s = m_vecScenes[i];
        OBSDataArrayAutoRelease sources = obs_data_array_create();
        AppendSaved(sources, obs_scene_get_source(s.scene));
        for (obs_sceneitem_t* item : ItemsTopFirst(s.scene)) AppendSaved(sources, obs_sceneitem_get_source(item));
        OBSDataAutoRelease collection = obs_data_create();
        obs_data_set_string(collection, "name", ToUtf8(s.name.c_str()).c_str());
        obs_data_set_array(collection, "sources", sources);
        ok = WriteJson(collection, CollectionFile(m_strRoomFolder, i)) && ok;

        OBSDataAutoRelease entry = obs_data_create();
        obs_data_set_string(entry, "name", ToUtf8(s.name.c_str()).c_str());
        obs_data_array_push_back(names, entry);
    }
    // Files of scenes that no longer exist would come back at the next start.
    for (size_t i = m_vecScenes.size(); ; ++i) {
        std::string stale = ToUtf8(CollectionFile(m_strRoomFolder, i).c_str());
        if (remove(stale.c_str()) != 0) break;
    }
    obs_data_set_array(index, "scenes", names);
    obs_data_set_string(index, "current", ToUtf8(m_strCurrentScene.c_str()).c_str());
    ok = WriteJson(index, m_strRoomFolder + L"/" + kIndexFile) && ok;
    if (!ok) ENGINE_LOG(kEngineError, L"OBS scenes could not be saved in %ls", m_strRoomFolder.c_str());
    return ok;
}

CObsCore::eScenesRead CObsCore::LoadScenes()
{
    if (m_strRoomFolder.empty() || m_bScenesLoaded) return kScenesRead;
    m_bScenesLoaded = true;
    stSceneFiles files;
    auto outcome = [&] {
        m_bScenesUnsafeToSave = !files.bKeptAside;
        return !files.bUnreadable ? kScenesRead : files.bNothingBack ? kScenesLost : kScenesFromBackup;
    };
    OBSDataAutoRelease index = ReadJson(m_strRoomFolder + L"/" + kIndexFile, &files);
    if (!index) return outcome();
    OBSDataArrayAutoRelease names = obs_data_get_array(index, "scenes");
    OBSDataArrayAutoRelease all = obs_data_array_create();
    std::vector<std::wstring> order;
    for (size_t i = 0; names && i < obs_data_array_count(names); ++i) {
        OBSDataAutoRelease entry = obs_data_array_item(names, i);
        order.push_back(FromUtf8(obs_data_get_string(entry, "name")));
        OBSDataAutoRelease collection = ReadJson(CollectionFile(m_strRoomFolder, i), &files);
        OBSDataArrayAutoRelease sources = collection ? obs_data_get_array(collection, "sources") : nullptr;
        for (size_t s = 0; sources && s < obs_data_array_count(sources); ++s) {
            OBSDataAutoRelease saved = obs_data_array_item(sources, s);
            UpgradeSavedSource(saved);
        }
        if (sources) obs_data_array_push_back_array(all, sources);
    }
    stLoadedScenes loaded;
    obs_load_sources(all, KeepLoadedScene, &loaded);
    // The scenes take their saved order; a scene missing from the list goes last.
    auto keep = [this](std::pair<std::wstring, OBSSourceAutoRelease>& scene) {
        if (!scene.second || SceneOf(scene.first.c_str())) return;
        m_vecScenes.push_back({scene.first, obs_scene_get_ref(obs_scene_from_source(scene.second))});
        scene.second = nullptr;
    };
    for (const std::wstring& name : order)
        for (auto& scene : loaded.scenes)
            if (scene.first == name) keep(scene);
    for (auto& scene : loaded.scenes) keep(scene);
    std::wstring current = FromUtf8(obs_data_get_string(index, "current"));
    if (SceneOf(current.c_str())) SelectScene(current.c_str());
    RestoreCameraSounds();
    ENGINE_LOG(kEngineSay, L"OBS loaded %d scenes from %ls", (int)m_vecScenes.size(), m_strRoomFolder.c_str());
    return outcome();
}
