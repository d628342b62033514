// The engine's source kinds: each kind's file registers its libobs type and the
// base of the names it gives, and the core looks kinds up here instead of
// switching on them. Sources carry their kind and tag in libobs' private settings,
// so both survive saving and loading.
#pragma once
#include <obs.hpp>
#include <string>

struct stSourceKind {
    int kind = 0;                 // EngineSourceKind
    const char* obsId = nullptr;  // libobs source type
    const wchar_t* baseName = L"";   // names given are the base, then "base 2", "base 3", ...
    const obs_source_info* ownType = nullptr;   // a libobs type the engine itself provides
    // Brings a source of this kind saved by an earlier version to today's form, before
    // libobs loads it (a kind that changed its libobs type keeps its saved scenes).
    void (*upgradeSaved)(obs_data_t* saved) = nullptr;
};

// Called once per kind from a static object of the kind's file.
bool RegisterSourceKind(const stSourceKind& kind);
const stSourceKind* FindSourceKind(int kind);
const stSourceKind* FindSourceKindByObsId(const char* obsId);
// A libobs filter type of the engine's own, registered with the kinds' types.
bool RegisterOwnFilter(const obs_source_info* type);
// Registers the engine's own libobs types; once after each libobs start. Their
// update callbacks get a copy of the settings, taken under the settings lock.
void RegisterOwnSourceTypes();
// Changes a source's settings, as obs_source_update does, under the settings lock:
// the one way the engine changes its own types' settings, so that libobs' video
// thread never reads them half-changed.
void UpdateSourceSettings(obs_source_t* source, obs_data_t* settings);
// A saved source (as libobs saves it) in the form its kind loads today.
void UpgradeSavedSource(obs_data_t* saved);

// The kind and tag kept with a source; a source without them (made outside the
// engine) gets the kind of its libobs type and tag 0.
int SourceKindOf(obs_source_t* source);
int SourceTagOf(obs_source_t* source);
void SetSourceIdentity(obs_source_t* source, int kind, int tag);
// A source's name as callers know it: unique within its scene only, so it is kept
// beside libobs' own name, which must be unique across the whole engine.
std::string SourceNameOf(obs_source_t* source);
void SetSourceName(obs_source_t* source, const std::string& utf8Name);

// Every libobs reference the engine takes is held by obs.hpp's wrappers, released
// when it goes out of scope. Never keep the raw pointer of a returned wrapper
// beyond the statement: the temporary releases it.

// Private values of a kind (what the programs set that libobs does not keep).
OBSDataAutoRelease PrivateSettings(obs_source_t* source);

// Text between the programs (wide) and libobs (UTF-8).
std::string ToUtf8(const wchar_t* text);
std::wstring FromUtf8(const char* text);
// 0xAARRGGBB (the programs) to 0xAABBGGRR (libobs) and back.
uint32_t ArgbToObs(uint32_t argb);
uint32_t ObsToArgb(uint32_t abgr);

// The source's filter of that name, made with filterId when missing.
OBSSourceAutoRelease EnsureFilter(obs_source_t* source, const char* filterId, const char* filterName);
// Changes settings of a filter made by EnsureFilter and switches it on or off.
void UpdateFilter(obs_source_t* source, const char* filterId, const char* filterName, obs_data_t* settings,
                  bool enabled);
