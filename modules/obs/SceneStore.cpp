// Scenes on disk, in the room folder: "scenes.xconfig" lists the scenes in order
// and names the current one; "sceneCollection/<n>.json" holds scene n with its
// sources (their settings, filters, tags and kinds) as libobs saves them.
#include "ObsCore.h"
#include "FileHelpers.h"
#include "EngineLog.h"
#include "SourceKinds.h"
#include <cstdio>
#include <string>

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

OBSDataAutoRelease ReadJson(const std::wstring& path)
{
    return obs_data_create_from_json_file_safe(ToUtf8(path.c_str()).c_str(), "bak");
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

void CObsCore::LoadScenes()
{
    if (m_strRoomFolder.empty() || m_bScenesLoaded) return;
    m_bScenesLoaded = true;
    OBSDataAutoRelease index = ReadJson(m_strRoomFolder + L"/" + kIndexFile);
    if (!index) return;
    OBSDataArrayAutoRelease names = obs_data_get_array(index, "scenes");
    OBSDataArrayAutoRelease all = obs_data_array_create();
    std::vector<std::wstring> order;
    for (size_t i = 0; names && i < obs_data_array_count(names); ++i) {
        OBSDataAutoRelease entry = obs_data_array_item(names, i);
        order.push_back(FromUtf8(obs_data_get_string(entry, "name")));
        OBSDataAutoRelease collection = ReadJson(CollectionFile(m_strRoomFolder, i));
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
}
