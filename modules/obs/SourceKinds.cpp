#include "SourceKinds.h"
#include "TextHelpers.h"
#include <array>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <utility>
#include <vector>

namespace {

const char kKindKey[] = "kavro_kind";
const char kTagKey[] = "kavro_tag";
const char kNameKey[] = "kavro_name";

// Filled by static objects before main; read-only afterwards.
std::vector<stSourceKind>& Kinds()
{
    static std::vector<stSourceKind> kinds;
    return kinds;
}

// ---- the settings of the engine's own types ------------------------------------------
//
// A source's settings are one libobs object without a lock of its own. libobs applies a
// change on the caller's thread and hands the same object to the type's update on its
// video thread at the next tick, so a change made meanwhile frees a nested record or
// moves a string under that update. For the engine's own types one lock covers both
// sides: every change goes through UpdateSourceSettings (and the save callback, which
// writes the settings, runs under it), and each type's update is given a copy taken
// under it. Held only while settings are copied, never while a type works.

std::recursive_mutex& SettingsLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// The own types in the order they registered, each with a slot of its own: a slot's
// callbacks call that type's update and save under the lock.
constexpr size_t kOwnTypeSlots = 16;
std::vector<const obs_source_info*>& OwnTypes()
{
    static std::vector<const obs_source_info*> types;
    return types;
}

struct stOwnCallbacks {
    void (*update)(void*, obs_data_t*) = nullptr;
    void (*save)(void*, obs_data_t*) = nullptr;
};
std::array<stOwnCallbacks, kOwnTypeSlots> g_ownCallbacks;   // set before libobs runs a type

template <size_t Slot>
void UpdateFromCopy(void* data, obs_data_t* settings)
{
    OBSDataAutoRelease copy = obs_data_create();
    {
        std::lock_guard<std::recursive_mutex> guard(SettingsLock());
        obs_data_apply(copy, settings);
    }
    g_ownCallbacks[Slot].update(data, copy);
}

template <size_t Slot>
void SaveLocked(void* data, obs_data_t* settings)
{
    std::lock_guard<std::recursive_mutex> guard(SettingsLock());
    g_ownCallbacks[Slot].save(data, settings);
}

template <size_t... Slot>
constexpr std::array<stOwnCallbacks, kOwnTypeSlots> MakeGuards(std::index_sequence<Slot...>)
{
    return {{{&UpdateFromCopy<Slot>, &SaveLocked<Slot>}...}};
}
constexpr std::array<stOwnCallbacks, kOwnTypeSlots> kGuards = MakeGuards(std::make_index_sequence<kOwnTypeSlots>());

// False when the slots are full: the type is then not registered and its kind's
// operations refuse (raise kOwnTypeSlots).
bool AddOwnType(const obs_source_info* type)
{
    if (OwnTypes().size() >= kOwnTypeSlots) return false;
    OwnTypes().push_back(type);
    return true;
}

} // namespace

bool RegisterSourceKind(const stSourceKind& kind)
{
    if (kind.ownType && !AddOwnType(kind.ownType)) return false;
    Kinds().push_back(kind);
    return true;
}

const stSourceKind* FindSourceKind(int kind)
{
    for (const stSourceKind& k : Kinds())
        if (k.kind == kind) return &k;
    return nullptr;
}

const stSourceKind* FindSourceKindByObsId(const char* obsId)
{
    for (const stSourceKind& k : Kinds())
        if (obsId && k.obsId && strcmp(k.obsId, obsId) == 0) return &k;
    return nullptr;
}

bool RegisterOwnFilter(const obs_source_info* type)
{
    return AddOwnType(type);
}

void RegisterOwnSourceTypes()
{
    const std::vector<const obs_source_info*>& types = OwnTypes();
    for (size_t slot = 0; slot < types.size(); ++slot) {
        obs_source_info guarded = *types[slot];
        g_ownCallbacks[slot] = {guarded.update, guarded.save};
        if (guarded.update) guarded.update = kGuards[slot].update;
        if (guarded.save) guarded.save = kGuards[slot].save;
        obs_register_source(&guarded);   // libobs keeps a copy
    }
}

void UpdateSourceSettings(obs_source_t* source, obs_data_t* settings)
{
    std::lock_guard<std::recursive_mutex> guard(SettingsLock());
    obs_source_update(source, settings);
}

void UpgradeSavedSource(obs_data_t* saved)
{
    OBSDataAutoRelease data = obs_data_get_obj(saved, "private_settings");
    const stSourceKind* k = data ? FindSourceKind((int)obs_data_get_int(data, kKindKey)) : nullptr;
    if (k && k->upgradeSaved) k->upgradeSaved(saved);
}

OBSDataAutoRelease PrivateSettings(obs_source_t* source)
{
    return source ? obs_source_get_private_settings(source) : nullptr;
}

int SourceKindOf(obs_source_t* source)
{
    if (!source) return 0;
    OBSDataAutoRelease data = PrivateSettings(source);
    int kind = data && obs_data_has_user_value(data, kKindKey) ? (int)obs_data_get_int(data, kKindKey) : 0;
    if (kind) return kind;
    const stSourceKind* k = FindSourceKindByObsId(obs_source_get_id(source));
    return k ? k->kind : 0;
}

int SourceTagOf(obs_source_t* source)
{
    if (!source) return -1;
    OBSDataAutoRelease data = PrivateSettings(source);
    return data ? (int)obs_data_get_int(data, kTagKey) : 0;
}

void SetSourceIdentity(obs_source_t* source, int kind, int tag)
{
    OBSDataAutoRelease data = PrivateSettings(source);
    if (!data) return;
    obs_data_set_int(data, kKindKey, kind);
    obs_data_set_int(data, kTagKey, tag);
}

std::string SourceNameOf(obs_source_t* source)
{
    if (!source) return std::string();
    OBSDataAutoRelease data = PrivateSettings(source);
    if (data && obs_data_has_user_value(data, kNameKey)) return obs_data_get_string(data, kNameKey);
    const char* name = obs_source_get_name(source);
    return name ? name : "";
}

void SetSourceName(obs_source_t* source, const std::string& utf8Name)
{
    OBSDataAutoRelease data = PrivateSettings(source);
    if (data) obs_data_set_string(data, kNameKey, utf8Name.c_str());
}

std::string ToUtf8(const wchar_t* text)
{
    return text ? WideToUtf8(text, (int)wcslen(text)) : std::string();
}

std::wstring FromUtf8(const char* text)
{
    return text ? Utf8ToWide(text, (int)strlen(text)) : std::wstring();
}

uint32_t ArgbToObs(uint32_t argb)
{
    return (argb & 0xFF00FF00u) | ((argb & 0xFFu) << 16) | ((argb >> 16) & 0xFFu);
}

uint32_t ObsToArgb(uint32_t abgr)
{
    return ArgbToObs(abgr);   // swapping red and blue is its own inverse
}

OBSSourceAutoRelease EnsureFilter(obs_source_t* source, const char* filterId, const char* filterName)
{
    OBSSourceAutoRelease filter = obs_source_get_filter_by_name(source, filterName);
    if (filter) return filter;
    filter = obs_source_create_private(filterId, filterName, nullptr);
    if (filter) obs_source_filter_add(source, filter);
    return filter;
}

void UpdateFilter(obs_source_t* source, const char* filterId, const char* filterName, obs_data_t* settings,
                  bool enabled)
{
    OBSSourceAutoRelease filter = obs_source_get_filter_by_name(source, filterName);
    if (!filter && !enabled) return;   // nothing to switch off
    if (!filter) filter = EnsureFilter(source, filterId, filterName);
    if (!filter) return;
    UpdateSourceSettings(filter, settings);
    obs_source_set_enabled(filter, enabled);
}
