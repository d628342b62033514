// Scenes on disk, in the room folder: "scenes.xconfig" lists the scenes in order
// and names the current one; "sceneCollection/<n>.json" holds scene n with its
// sources (their settings, filters, tags and kinds) as libobs saves them. A save
// writes each file whole beside the old one and puts it in place only then; the
// old one's bytes then become "<file>.bak", written the same way, so a backup
// needs no hard links. Every step that fails makes the save fail, and is logged.
//
// A saved scene is never lost: a file that cannot be read (one bad byte makes the
// whole file unreadable) is kept aside under a name of its own that nothing writes
// to, the scene comes from its backup where that one reads, and the host is told.
// The scenes' own files are what was saved last, so every one there comes back,
// whether the list names it or not; the list only gives their order and the current
// scene. A file kept aside is gone from its place, so the next save leaves the
// backup as it is rather than moving the unreadable file over it. A scene file
// that is missing comes from its backup too, and the host is told; a list that is
// missing was deleted (the login's option to clear the scenes leaves its backup),
// so the scene files alone give the scenes.
#include "ObsCore.h"
#include "FileHelpers.h"
#include "EngineLog.h"
#include "SourceKinds.h"
#include "win32/FileSys.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <set>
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

// Whether a file name is "<n>.json", as a save writes it (no leading zero).
bool SceneFileNumber(const std::string& name, size_t* number)
{
    size_t digits = name.find_first_not_of("0123456789");
    if (digits == 0 || digits > 9 || name.compare(digits, std::string::npos, ".json") != 0) return false;
    if (name[0] == '0' && digits > 1) return false;
    *number = std::stoul(name.substr(0, digits));
    return true;
}

// The numbers n of the scene files "<n>.json" there are, in order.
std::vector<size_t> SceneFileNumbers(const std::wstring& room)
{
    std::vector<size_t> numbers;
    DIR* folder = opendir(ToUtf8((room + L"/" + kCollectionFolder).c_str()).c_str());
    size_t n = 0;
    for (dirent* entry = folder ? readdir(folder) : nullptr; entry; entry = readdir(folder))
        if (SceneFileNumber(entry->d_name, &n)) numbers.push_back(n);
    if (folder) closedir(folder);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Whether a name in the room folder (or in the scene folder) is one a save of the
// store left behind when it did not end: the temporary ".<file>.XXXXXX" of a whole
// file's write, or "<file>.bak-next" of the backups of earlier versions, for the
// store's files and their backups.
bool IsSaveLeftover(const std::string& name, bool sceneFolder)
{
    std::string file;
    const size_t suffix = 7;   // ".XXXXXX"
    if (name.size() > 1 + suffix && name[0] == '.' && name[name.size() - suffix] == '.' &&
        std::all_of(name.end() - (suffix - 1), name.end(), [](char c) { return isalnum((unsigned char)c); }))
        file = name.substr(1, name.size() - 1 - suffix);
    else if (name.size() > 9 && name.compare(name.size() - 9, 9, ".bak-next") == 0)
        file = name.substr(0, name.size() - 9);
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".bak") == 0) file.resize(file.size() - 4);
    size_t n = 0;
    return sceneFolder ? SceneFileNumber(file, &n) : file == ToUtf8(kIndexFile);
}

// Removes what saves that did not end left in a folder: regular files of the
// store's own names only, a link never followed.
void RemoveSaveLeftovers(const std::wstring& folder, bool sceneFolder)
{
    DIR* dir = opendir(ToUtf8(folder.c_str()).c_str());
    for (dirent* entry = dir ? readdir(dir) : nullptr; entry; entry = readdir(dir)) {
        struct stat info;
        if (!IsSaveLeftover(entry->d_name, sceneFolder) ||
            fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        bool removed = unlinkat(dirfd(dir), entry->d_name, 0) == 0;
        ENGINE_LOG(removed ? kEngineSay : kEngineError, L"OBS %ls/%ls, left by a save that did not end, %ls%s",
                   folder.c_str(), FromUtf8(entry->d_name).c_str(), removed ? L"removed" : L"could not be removed: ",
                   removed ? "" : strerror(errno));
    }
    if (dir) closedir(dir);
}

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The bytes of a file; false, with errno, when it cannot be read.
bool ReadFileBytes(const std::string& path, std::string* bytes)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char chunk[16384];
    ssize_t n = 0;
    while ((n = read(fd, chunk, sizeof chunk)) != 0) {
        if (n > 0) bytes->append(chunk, (size_t)n);
        else if (errno != EINTR) break;
    }
    int error = errno;
    close(fd);
    errno = error;
    return n == 0;
}

// Writes the file whole beside the old one and puts it in place only then (the
// one writer of whole files): a full disk leaves the old file as it was. The old
// file's bytes, read before, then become the backup, written the same way. False,
// logged, when the file or its backup could not be written.
bool WriteJson(obs_data_t* data, const std::wstring& path)
{
    const char* json = obs_data_get_json(data);
    if (!json) return false;
    std::string file = ToUtf8(path.c_str()), old;
    bool hasOld = Exists(file), backupRead = !hasOld || ReadFileBytes(file, &old);
    if (!backupRead)
        ENGINE_LOG(kEngineError, L"OBS scene file %ls cannot be read to become its backup: %s", path.c_str(),
                   strerror(errno));
    if (!WriteFileAtomic(path, std::string(json))) return false;
    if (hasOld && backupRead && !WriteFileAtomic(path + L".bak", old)) {
        ENGINE_LOG(kEngineError, L"OBS scene file %ls saved; its backup not renewed", path.c_str());
        return false;
    }
    return backupRead;
}

// Moves a file out of the scenes' way to "<file>.<why>-<date>-<time>[-n]", a name
// no file had: the name is made first, empty and only if it is free, so the move
// replaces nothing but it. The new path, or "" when it could not be moved.
std::string KeepAside(const std::string& path, const char* why)
{
    char stamp[32] = "";
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local)) strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    for (int n = 1; n < 100; ++n) {
        std::string aside = path + "." + why + "-" + stamp + (n > 1 ? "-" + std::to_string(n) : "");
        int made = open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (made < 0 && errno == EEXIST) continue;
        if (made < 0) break;
        close(made);
        if (rename(path.c_str(), aside.c_str()) == 0) return aside;
        int error = errno;
        unlink(aside.c_str());
        errno = error;
        break;
    }
    return "";
}

// What a start found of the saved scenes.
struct stSceneFiles {
    bool bListUnreadable = false;   // the list was kept aside: the scene files gave the scenes
    bool bFromBackup = false;       // a scene came from its backup, one save older
    bool bLost = false;             // a scene did not come back
    bool bKeptAside = true;         // every file to be taken out of the way was moved
};

struct stRead {
    OBSDataAutoRelease data;
    std::string from;           // the file that gave it
    bool bFound = false;        // the file or its backup is there
    bool bUnreadable = false;   // one of them could not be read, and was kept aside
    bool bFromBackup = false;   // the backup gave it: the file was missing or could not be read
};

// Keeps a file aside (see KeepAside) and logs where; "" when it could not be moved,
// and then no save writes over it.
std::string KeepFileAside(const std::string& file, const char* tag, const wchar_t* why, stSceneFiles* files)
{
    std::string aside = KeepAside(file, tag);
    std::string failure = aside.empty() ? strerror(errno) : "";
    files->bKeptAside = files->bKeptAside && !aside.empty();
    ENGINE_LOG(kEngineError, L"OBS scene file %ls %ls; %ls%ls", FromUtf8(file.c_str()).c_str(), why,
               aside.empty() ? L"it could not be moved aside, so no scene is saved over it: " : L"kept aside as ",
               FromUtf8((aside.empty() ? failure : aside).c_str()).c_str());
    return aside;
}

// A saved file, or its backup when the file is missing or cannot be read; each of
// the two that exists but cannot be read is kept aside.
stRead ReadJson(const std::wstring& path, stSceneFiles* files)
{
    stRead read;
    std::string file = ToUtf8(path.c_str());
    std::string keptAside;
    for (const std::string& candidate : {file, file + ".bak"}) {
        if (!Exists(candidate)) continue;
        read.bFound = true;
        read.data = obs_data_create_from_json_file(candidate.c_str());
        if (read.data) {
            read.from = candidate;
            read.bFromBackup = candidate != file;
            if (read.bUnreadable)
                ENGINE_LOG(kEngineWarning, L"OBS read the backup %ls, of the save before the last; the last save's "
                           L"changes are in %ls", FromUtf8(candidate.c_str()).c_str(),
                           keptAside.empty() ? path.c_str() : FromUtf8(keptAside.c_str()).c_str());
            else if (read.bFromBackup)
                ENGINE_LOG(kEngineError, L"OBS scene file %ls is missing; read its backup, of the save before the "
                           L"last: the last save's changes to it are lost", path.c_str());
            return read;
        }
        read.bUnreadable = true;
        std::string aside = KeepFileAside(candidate, "unreadable", L"cannot be read", files);
        if (keptAside.empty()) keptAside = aside;
    }
    return read;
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
    // Every scene file there at the start came back as a scene or was kept aside, so
    // one past the scenes there are now held a scene the host removed, or one now
    // saved under a lower number: it becomes its backup, as a replaced file does.
    for (size_t n : SceneFileNumbers(m_strRoomFolder)) {
        if (n < m_vecScenes.size()) continue;
        std::string stale = ToUtf8(CollectionFile(m_strRoomFolder, n).c_str());
        if (rename(stale.c_str(), (stale + ".bak").c_str()) == 0) continue;
        // Left in place, it would bring its scene back at the next start.
        ENGINE_LOG(kEngineError, L"OBS scene file %ls of no scene now cannot become its backup: %s",
                   FromUtf8(stale.c_str()).c_str(), strerror(errno));
        ok = false;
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
    RemoveSaveLeftovers(m_strRoomFolder, false);
    RemoveSaveLeftovers(m_strRoomFolder + L"/" + kCollectionFolder, true);
    stSceneFiles files;
    std::wstring listFile = m_strRoomFolder + L"/" + kIndexFile;
    stRead list = Exists(ToUtf8(listFile.c_str())) ? ReadJson(listFile, &files) : stRead();
    files.bListUnreadable = list.bUnreadable;
    OBSDataArrayAutoRelease names = list.data ? obs_data_get_array(list.data, "scenes") : nullptr;
    size_t listed = names ? obs_data_array_count(names) : 0;
    // The listed scenes first, in their order, then the files the list does not name
    // (a list one save older lacks the newest scene).
    std::vector<size_t> numbers;
    for (size_t i = 0; i < listed; ++i) numbers.push_back(i);
    for (size_t n : SceneFileNumbers(m_strRoomFolder))
        if (n >= listed) numbers.push_back(n);
    if (!list.data && list.bUnreadable && numbers.empty()) files.bLost = true;

    OBSDataArrayAutoRelease all = obs_data_array_create();
    std::vector<std::pair<std::wstring, std::string>> order;   // each scene's name and the file that gave it
    std::set<std::wstring> taken;
    for (size_t n : numbers) {
        std::wstring path = CollectionFile(m_strRoomFolder, n);
        stRead read = ReadJson(path, &files);
        if (!read.data) {
            files.bLost = true;
            OBSDataAutoRelease entry = n < listed ? obs_data_array_item(names, n) : nullptr;
            if (!read.bFound)
                ENGINE_LOG(kEngineError, L"OBS scene \"%ls\" is lost: neither %ls nor its backup is there",
                           FromUtf8(entry ? obs_data_get_string(entry, "name") : "").c_str(), path.c_str());
            continue;
        }
        if (n >= listed)
            ENGINE_LOG(kEngineWarning, L"OBS scene file %ls is in no list of scenes; its scene comes back after the "
                       L"listed ones", path.c_str());
        std::wstring name = FromUtf8(obs_data_get_string(read.data, "name"));
        if (name.empty()) {
            KeepFileAside(read.from, "unloaded", L"names no scene", &files);
            files.bLost = true;
            continue;
        }
        // An older copy of a scene that came back (a save that could not move it out
        // of the way): nothing is lost, and it does not come back a second time.
        if (!taken.insert(name).second) {
            KeepFileAside(read.from, "unloaded", (L"holds a second scene named \"" + name + L"\"").c_str(), &files);
            continue;
        }
        files.bFromBackup = files.bFromBackup || read.bFromBackup;
        OBSDataArrayAutoRelease sources = obs_data_get_array(read.data, "sources");
        for (size_t s = 0; sources && s < obs_data_array_count(sources); ++s) {
            OBSDataAutoRelease saved = obs_data_array_item(sources, s);
            UpgradeSavedSource(saved);
        }
        if (sources) obs_data_array_push_back_array(all, sources);
        order.push_back({name, read.from});
    }
    stLoadedScenes loaded;
    obs_load_sources(all, KeepLoadedScene, &loaded);
    // The scenes take their saved order; a scene of no file's name goes last.
    auto keep = [this](std::pair<std::wstring, OBSSourceAutoRelease>& scene) {
        if (!scene.second || SceneOf(scene.first.c_str())) return;
        m_vecScenes.push_back({scene.first, obs_scene_get_ref(obs_scene_from_source(scene.second))});
        scene.second = nullptr;
    };
    for (const auto& [name, from] : order)
        for (auto& scene : loaded.scenes)
            if (scene.first == name) keep(scene);
    for (auto& scene : loaded.scenes) keep(scene);
    // A file whose scene did not come back would be saved over: it goes aside.
    for (const auto& [name, from] : order) {
        if (SceneOf(name.c_str())) continue;
        KeepFileAside(from, "unloaded", L"holds no scene", &files);
        files.bLost = true;
    }
    std::wstring current = list.data ? FromUtf8(obs_data_get_string(list.data, "current")) : L"";
    if (SceneOf(current.c_str())) SelectScene(current.c_str());
    RestoreCameraSounds();
    ENGINE_LOG(kEngineSay, L"OBS loaded %d scenes from %ls", (int)m_vecScenes.size(), m_strRoomFolder.c_str());
    m_bScenesUnsafeToSave = !files.bKeptAside;
    return files.bLost ? kScenesLost
           : files.bFromBackup ? kScenesFromBackup
           : files.bListUnreadable ? kScenesFromFiles
                                   : kScenesRead;
}
