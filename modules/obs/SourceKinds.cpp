#include "SourceKinds.h"
#include "TextHelpers.h"
#include <cstring>
#include <cwchar>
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

std::vector<const obs_source_info*>& Filters()
{
    static std::vector<const obs_source_info*> filters;
    return filters;
}

} // namespace

bool RegisterSourceKind(const stSourceKind& kind)
{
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
    Filters().push_back(type);
    return true;
}

void RegisterOwnSourceTypes()
{
    for (const stSourceKind& k : Kinds())
        if (k.ownType) obs_register_source(k.ownType);
    for (const obs_source_info* filter : Filters()) obs_register_source(filter);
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
    obs_source_update(filter, settings);
    obs_source_set_enabled(filter, enabled);
}
