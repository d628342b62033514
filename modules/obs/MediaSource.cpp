// Media files, network streams and play lists (kinds 7, 8 and 15): libobs' ffmpeg
// source playing one entry at a time. The record the programs hand over is kept
// with the source, so that they read back what they wrote.
#include "ObsCore.h"
#include "EngineLog.h"
#include "SourceKinds.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <sys/stat.h>
extern "C" {
#include <libavformat/avformat.h>
}

namespace {

const bool g_fileRegistered = RegisterSourceKind({OBS_KIND_VIDEO_FILE, "ffmpeg_source", L"视频"});
const bool g_streamRegistered = RegisterSourceKind({OBS_KIND_MEDIA, "ffmpeg_source", L"直播流"});
const bool g_listRegistered = RegisterSourceKind({OBS_KIND_PLAYLIST, "ffmpeg_source", L"播放列表"});

// The programs' SourceType values that decide the kind.
constexpr int kTypeVideoFile = 53;
constexpr int kTypeEngineList = 60;   // the list plays itself through
constexpr int kTypeProgramList = 62;  // the program moves to the next entry

bool IsMediaKind(int kind)
{
    return kind == OBS_KIND_VIDEO_FILE || kind == OBS_KIND_MEDIA || kind == OBS_KIND_PLAYLIST;
}

bool IsStreamAddress(const std::wstring& entry) { return ObsIsStreamAddress(entry.c_str()); }

// A local file ffmpeg can play: a regular file with a sound or picture stream,
// read with the file protocol only, so a list file cannot send ffmpeg elsewhere.
bool IsPlayableFile(const std::wstring& entry)
{
    std::string path = ToUtf8(entry.c_str());
    struct stat info = {};
    if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    AVFormatContext* context = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int code = avformat_open_input(&context, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (code < 0) return false;
    bool playable = false;
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            AVMediaType type = context->streams[i]->codecpar->codec_type;
            playable = playable || type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
        }
    }
    avformat_close_input(&context);
    return playable;
}

bool IsUsableEntry(const wchar_t* entry)
{
    if (!entry || !*entry || wcslen(entry) >= (size_t)kObsTextChars) return false;
    std::wstring text = entry;
    if (IsStreamAddress(text)) return true;
    if (text.find(L"://") != std::wstring::npos) return false;
    bool ok = IsPlayableFile(text);
    if (!ok) ENGINE_LOG(kEngineError, L"OBS media: not a playable file: %ls", entry);
    return ok;
}

// Every entry of the record, when all are usable; empty otherwise.
std::vector<std::wstring> UsableEntries(const stVideoListInfo* info)
{
    std::vector<std::wstring> entries;
    if (!info) return entries;
    int count = std::clamp(info->nCount, 0, stVideoListInfo::kMaxItems);
    for (int i = 0; i < count; ++i) {
        const wchar_t* item = info->GetItem(i);
        if (!IsUsableEntry(item)) return {};
        entries.push_back(item);
    }
    return entries;
}

int KindOfType(int sourceType, int forcedKind)
{
    if (forcedKind) return forcedKind;
    if (sourceType == kTypeEngineList || sourceType == kTypeProgramList) return OBS_KIND_PLAYLIST;
    return sourceType == kTypeVideoFile ? OBS_KIND_VIDEO_FILE : OBS_KIND_MEDIA;
}

// ---- the record kept with the source ------------------------------------------------

void StoreRecord(obs_source_t* source, const stVideoListInfo& info, const std::vector<std::wstring>& entries)
{
    OBSDataAutoRelease values = PrivateSettings(source);
    OBSDataArrayAutoRelease items = obs_data_array_create();
    for (const std::wstring& entry : entries) {
        OBSDataAutoRelease item = obs_data_create();
        obs_data_set_string(item, "entry", ToUtf8(entry.c_str()).c_str());
        obs_data_array_push_back(items, item);
    }
    obs_data_set_array(values, "media_items", items);
    obs_data_set_string(values, "media_ext", ToUtf8(info.szExtInfo).c_str());
    obs_data_set_string(values, "media_ext2", ToUtf8(info.szExtInfo2).c_str());
    obs_data_set_int(values, "media_volume", std::clamp(info.nVolume, 0, 100));
    obs_data_set_int(values, "media_type", info.nSourceType);
    obs_data_set_int(values, "media_time_ms", info.nTimeMs);
    obs_data_set_int(values, "media_opt", info.nOpt);
    obs_data_set_int(values, "media_width", info.nWidth);
    obs_data_set_int(values, "media_height", info.nHeight);
    obs_data_set_bool(values, "media_replay", info.bReplay);
    obs_data_set_bool(values, "media_no_monitor", info.bNoLocalMonitor);
}

std::vector<std::wstring> StoredEntries(obs_source_t* source)
{
    std::vector<std::wstring> entries;
    OBSDataAutoRelease values = PrivateSettings(source);
    OBSDataArrayAutoRelease items = obs_data_get_array(values, "media_items");
    for (size_t i = 0; items && i < obs_data_array_count(items); ++i) {
        OBSDataAutoRelease item = obs_data_array_item(items, i);
        entries.push_back(FromUtf8(obs_data_get_string(item, "entry")));
    }
    return entries;
}

void ReadRecord(obs_source_t* source, stVideoListInfo* info)
{
    info->Release();
    for (const std::wstring& entry : StoredEntries(source)) info->AddItem(entry.c_str(), (int)entry.size());
    OBSDataAutoRelease values = PrivateSettings(source);
    info->SetExtInfo(FromUtf8(obs_data_get_string(values, "media_ext")).c_str(), -1);
    info->SetExtInfo2(FromUtf8(obs_data_get_string(values, "media_ext2")).c_str(), -1);
    info->nVolume = (int)obs_data_get_int(values, "media_volume");
    info->nSourceType = (int)obs_data_get_int(values, "media_type");
    info->nTimeMs = (int)obs_data_get_int(values, "media_time_ms");
    info->nOpt = (int)obs_data_get_int(values, "media_opt");
    info->nWidth = (int)obs_data_get_int(values, "media_width");
    info->nHeight = (int)obs_data_get_int(values, "media_height");
    info->bReplay = obs_data_get_bool(values, "media_replay");
    info->bNoLocalMonitor = obs_data_get_bool(values, "media_no_monitor");
}

int StoredInt(obs_source_t* source, const char* key)
{
    OBSDataAutoRelease values = PrivateSettings(source);
    return (int)obs_data_get_int(values, key);
}

void StoreInt(obs_source_t* source, const char* key, int value)
{
    OBSDataAutoRelease values = PrivateSettings(source);
    obs_data_set_int(values, key, value);
}

bool StoredReplay(obs_source_t* source)
{
    OBSDataAutoRelease values = PrivateSettings(source);
    return obs_data_get_bool(values, "media_replay");
}

// ---- playing ----------------------------------------------------------------------------

// The ffmpeg source's settings for one entry. A list's entries do not loop one by
// one, not even a list's only entry: the list moves on (or starts again) when it ends.
OBSDataAutoRelease PlayerSettings(const std::wstring& entry, bool loop)
{
    OBSDataAutoRelease settings = obs_data_create();
    bool local = !IsStreamAddress(entry);
    std::string text = ToUtf8(entry.c_str());
    obs_data_set_bool(settings, "is_local_file", local);
    obs_data_set_string(settings, local ? "local_file" : "input", text.c_str());
    obs_data_set_bool(settings, "looping", loop);
    obs_data_set_bool(settings, "restart_on_activate", false);
    obs_data_set_bool(settings, "close_when_inactive", false);
    obs_data_set_bool(settings, "clear_on_media_end", true);
    obs_data_set_bool(settings, "hw_decode", false);
    // A stream that drops waits this long before it is tried again, and releasing
    // the source (the engine's close with it) waits out that pause: the shortest.
    if (!local) obs_data_set_int(settings, "reconnect_delay_sec", 1);
    if (local) obs_data_set_string(settings, "ffmpeg_options", "protocol_whitelist=file");
    return settings;
}

void PlayEntry(obs_source_t* source, const std::vector<std::wstring>& entries, int index, bool replay)
{
    if (index < 0 || index >= (int)entries.size()) return;
    StoreInt(source, "media_index", index);
    bool list = SourceKindOf(source) == OBS_KIND_PLAYLIST;
    obs_source_update(source, PlayerSettings(entries[(size_t)index], replay && !list));
}

void ApplySound(obs_source_t* source, int volume, bool noLocalMonitor)
{
    obs_source_set_volume(source, (float)std::clamp(volume, 0, 100) / 100.0f);
    obs_source_set_monitoring_type(source, noLocalMonitor ? OBS_MONITORING_TYPE_NONE
                                                          : OBS_MONITORING_TYPE_MONITOR_AND_OUTPUT);
}

// The next entry, or -1 when the list is through and does not start again.
int NextIndex(obs_source_t* source, size_t count)
{
    int next = StoredInt(source, "media_index") + 1;
    if (next < (int)count) return next;
    return StoredReplay(source) && count > 0 ? 0 : -1;
}

// A list of the engine's own kind plays itself through. The end is signalled on
// libobs' media thread, which must neither touch the record (the engine's calls
// read and write it under the engine's lock) nor wait for that lock: the next entry
// is chosen on the engine's thread, if the source still lives by then.
void PlayNextOfEngineList(obs_source_t* source)
{
    if (StoredInt(source, "media_type") != kTypeEngineList) return;
    std::vector<std::wstring> entries = StoredEntries(source);
    int next = NextIndex(source, entries.size());
    if (next >= 0) PlayEntry(source, entries, next, StoredReplay(source));
}

void OnEntryEnded(void* param, calldata_t* data)
{
    obs_source_t* source = (obs_source_t*)calldata_ptr(data, "source");
    if (!source) return;
    OBSWeakSource weak = OBSGetWeakRef(source);
    static_cast<CObsCore*>(param)->PostTask([weak] {
        OBSSource alive = OBSGetStrongRef(weak);
        if (alive) PlayNextOfEngineList(alive);
    });
}

void WatchEntries(CObsCore* core, obs_source_t* source)
{
    signal_handler_t* handler = obs_source_get_signal_handler(source);
    signal_handler_disconnect(handler, "media_ended", OnEntryEnded, core);
    signal_handler_connect(handler, "media_ended", OnEntryEnded, core);
}

int EngineState(obs_source_t* source)
{
    switch (obs_source_media_get_state(source)) {
    case OBS_MEDIA_STATE_OPENING: return 1;
    case OBS_MEDIA_STATE_BUFFERING: return 2;
    case OBS_MEDIA_STATE_PLAYING: return 3;
    case OBS_MEDIA_STATE_PAUSED: return 4;
    case OBS_MEDIA_STATE_STOPPED: return 5;
    case OBS_MEDIA_STATE_ENDED: return 6;
    case OBS_MEDIA_STATE_ERROR: return 7;
    default: return 0;
    }
}

struct stStreamSearch {
    std::wstring address;
    bool found = false;
};

bool PlaysAddress(void* param, obs_source_t* source)
{
    stStreamSearch* search = static_cast<stStreamSearch*>(param);
    if (!IsMediaKind(SourceKindOf(source))) return true;
    for (const std::wstring& entry : StoredEntries(source))
        if (entry == search->address) search->found = true;
    return !search->found;
}

} // namespace

// ---- making and changing media sources ---------------------------------------------------

static std::wstring AddMedia(CObsCore* core, const wchar_t* name, const stVideoListInfo* info, int forcedKind)
{
    std::vector<std::wstring> entries = UsableEntries(info);
    if (entries.empty() || !g_fileRegistered || !g_streamRegistered || !g_listRegistered) return L"";
    int kind = KindOfType(info->nSourceType, forcedKind);
    std::wstring made = core->CreateSource(kind, PlayerSettings(entries[0], info->bReplay && kind != OBS_KIND_PLAYLIST),
                                           nullptr, 0, name);
    obs_source_t* source = core->FindSourceOfKind(made.c_str(), kind);
    if (!source) return L"";
    StoreRecord(source, *info, entries);
    StoreInt(source, "media_index", 0);
    ApplySound(source, info->nVolume, info->bNoLocalMonitor);
    WatchEntries(core, source);
    return made;
}

static obs_source_t* FindMediaSource(CObsCore* core, const wchar_t* name)
{
    for (int kind : {OBS_KIND_VIDEO_FILE, OBS_KIND_MEDIA, OBS_KIND_PLAYLIST})
        if (obs_source_t* source = core->FindSourceOfKind(name, kind)) return source;
    return nullptr;
}

const wchar_t* CObsCore::AddMediaSource(const wchar_t* name, const stVideoListInfo* info)
{
    CObsCoreGuard guard(this);
    return ReturnName(AddMedia(this, name, info, 0));
}

// There is one player on this system; the other player's sources are made by it.
const wchar_t* CObsCore::AddVlcMediaSource(const stVideoListInfo* info)
{
    CObsCoreGuard guard(this);
    return ReturnName(AddMedia(this, nullptr, info, 0));
}

const wchar_t* CObsCore::AddMediaListSource(const stVideoListInfo* info)
{
    CObsCoreGuard guard(this);
    return ReturnName(AddMedia(this, nullptr, info, OBS_KIND_PLAYLIST));
}

int CObsCore::GetMediaSource(const wchar_t* name, stVideoListInfo* info)
{
    CObsCoreGuard guard(this);
    obs_source_t* source = FindMediaSource(this, name);
    if (!source || !info) return -1;
    ReadRecord(source, info);
    return 1;
}

int CObsCore::GetMediaList(const wchar_t* name, stVideoListInfo* info)
{
    CObsCoreGuard guard(this);
    obs_source_t* source = FindSourceOfKind(name, OBS_KIND_PLAYLIST);
    if (!source || !info) return -1;
    ReadRecord(source, info);
    return 1;
}

// A record without a source type keeps the source's own (the stream dialog's updates
// carry none). The player starts again only when the entries or the loop changed, so
// that volume changes do not interrupt the picture.
static int UpdateMedia(obs_source_t* source, const stVideoListInfo* info)
{
    std::vector<std::wstring> entries = UsableEntries(info);
    if (!source || entries.empty()) return -1;
    stVideoListInfo record = *info;
    if (record.nSourceType == 0) record.nSourceType = StoredInt(source, "media_type");
    bool restart = entries != StoredEntries(source) || record.bReplay != StoredReplay(source);
    StoreRecord(source, record, entries);
    ApplySound(source, record.nVolume, record.bNoLocalMonitor);
    if (restart) PlayEntry(source, entries, 0, record.bReplay);
    return 1;
}

int CObsCore::UpdateMediaSource(const wchar_t* name, const stVideoListInfo* info)
{
    CObsCoreGuard guard(this);
    return UpdateMedia(FindMediaSource(this, name), info);
}

int CObsCore::UpdateMediaList(const wchar_t* name, const stVideoListInfo* info)
{
    CObsCoreGuard guard(this);
    return UpdateMedia(FindSourceOfKind(name, OBS_KIND_PLAYLIST), info);
}

// The base text goes with the list as its first extra text; the entry plays when its
// turn comes.
int CObsCore::AddMediaListItem(const wchar_t* listName, const wchar_t* url, const wchar_t* baseText)
{
    CObsCoreGuard guard(this);
    obs_source_t* source = FindSourceOfKind(listName, OBS_KIND_PLAYLIST);
    if (!source || !IsUsableEntry(url)) return -1;
    stVideoListInfo record;
    ReadRecord(source, &record);
    if (!record.AddItem(url, (int)wcslen(url))) return -1;
    if (baseText) record.SetExtInfo(baseText, -1);
    std::vector<std::wstring> entries = StoredEntries(source);
    entries.push_back(url);
    StoreRecord(source, record, entries);
    return 1;
}

int CObsCore::HasMediaStream(const wchar_t* url)
{
    CObsCoreGuard guard(this);
    if (!url || !*url || wcslen(url) >= (size_t)kObsTextChars) return 0;
    stStreamSearch search{url};
    obs_enum_sources(PlaysAddress, &search);
    return search.found ? 1 : 0;
}

// ---- playing ----------------------------------------------------------------------------

int CObsCore::GetMediaLength(const wchar_t* name)
{
    CObsCoreGuard guard(this);
    obs_source_t* source = FindMediaSource(this, name);
    return source ? (int)(std::max<int64_t>(0, obs_source_media_get_duration(source)) / 1000) : -1;
}

int CObsCore::GetMediaTime(const wchar_t* name)
{
    CObsCoreGuard guard(this);
    obs_source_t* source = FindMediaSource(this, name);
    return source ? (int)(std::max<int64_t>(0, obs_source_media_get_time(source)) / 1000) : -1;
}

int CObsCore::GetMediaState(const wchar_t* name)
{
    CObsCoreGuard guard(this);
    obs_source_t* source = FindMediaSource(this, name);
    if (!source) return -1;
    int state = EngineState(source);
    bool list = SourceKindOf(source) == OBS_KIND_PLAYLIST;
    if (list) WatchEntries(this, source);   // lists loaded from the room's scenes are watched from their first poll
    if (list && state == 6 && NextIndex(source, StoredEntries(source).size()) < 0) return 8;
    return state;
}

int CObsCore::PlayMedia(const wchar_t* name)
{
    CObsCoreGuard guard(this);
    obs_source_t* source = FindMediaSource(this, name);
    if (!source) return -1;
    enum obs_media_state state = obs_source_media_get_state(source);
    if (state == OBS_MEDIA_STATE_ENDED || state == OBS_MEDIA_STATE_STOPPED || state == OBS_MEDIA_STATE_ERROR)
        obs_source_media_restart(source);
    else
        obs_source_media_play_pause(source, false);
    return 1;
}

int CObsCore::PauseMedia(const wchar_t* name)
{
    CObsCoreGuard guard(this);
    obs_source_t* source = FindMediaSource(this, name);
    if (!source) return -1;
    obs_source_media_play_pause(source, true);
    return 1;
}

int CObsCore::SeekMedia(const wchar_t* name, float fraction)
{
    CObsCoreGuard guard(this);
    obs_source_t* source = FindMediaSource(this, name);
    if (!source || !std::isfinite(fraction)) return -1;
    int64_t duration = obs_source_media_get_duration(source);
    if (duration <= 0) return -1;   // streams have no length to seek in
    obs_source_media_set_time(source, (int64_t)((double)duration * std::clamp(fraction, 0.0f, 1.0f)));
    return 1;
}

int CObsCore::RestartMedia(const wchar_t* name)
{
    CObsCoreGuard guard(this);
    obs_source_t* source = FindMediaSource(this, name);
    if (!source) return -1;
    obs_source_media_restart(source);
    return 1;
}

int CObsCore::PlayNextMedia(const wchar_t* name)
{
    CObsCoreGuard guard(this);
    obs_source_t* source = FindSourceOfKind(name, OBS_KIND_PLAYLIST);
    if (!source) return -1;
    std::vector<std::wstring> entries = StoredEntries(source);
    int next = NextIndex(source, entries.size());
    if (next < 0) return -1;
    PlayEntry(source, entries, next, StoredReplay(source));
    return 1;
}
