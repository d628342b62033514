/*
 * Turns a server and key into a libobs service: CreatePushService registers the type if needed and
 * packs both strings into settings, which libobs hands to Create; the callbacks then answer from
 * the copies kept there.
 */
#include "StreamService.h"
#include <obs-service.h>
#include <cstring>

namespace {

const char kServiceId[] = "kavro_push_service";

struct stPushService {
    std::string server;
    std::string key;
};

void Update(void* data, obs_data_t* settings)
{
    auto* service = static_cast<stPushService*>(data);
    // A missing value reads as an empty string, not null, so the assignment holds.
    service->server = obs_data_get_string(settings, "server");
    service->key = obs_data_get_string(settings, "key");
}

void* Create(obs_data_t* settings, obs_service_t*)
{
    auto* service = new stPushService;
    Update(service, settings);
    return service;
}

void Destroy(void* data) { delete static_cast<stPushService*>(data); }
const char* Name(void*) { return "Push address"; }
// The pointer is into the service's own string: good only until the next Update or Destroy.
const char* Url(void* data) { return static_cast<stPushService*>(data)->server.c_str(); }
const char* Key(void* data) { return static_cast<stPushService*>(data)->key.c_str(); }
const char* OutputType(void*) { return "rtmp_output"; }

bool FindType(const char* wanted)
{
    const char* id = nullptr;
    for (size_t i = 0; obs_enum_service_types(i, &id); ++i)
        if (strcmp(id, wanted) == 0) return true;
    return false;
}

// Service types live as long as one libobs start, so each start registers anew.
void RegisterOnce()
{
    // A second call within one libobs start finds the id and stops here.
    if (FindType(kServiceId)) return;
    obs_service_info info = {};
    info.id = kServiceId;
    info.get_name = Name;
    info.create = Create;
    info.destroy = Destroy;
    info.update = Update;
    info.get_url = Url;
    info.get_key = Key;
    info.get_output_type = OutputType;
    // libobs copies the record, so a local one will do.
    obs_register_service(&info);
}

} // namespace

OBSServiceAutoRelease CreatePushService(const std::string& server, const std::string& key)
{
    // Must come first: obs_service_create looks the type up by its id.
    RegisterOnce();
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_string(settings, "server", server.c_str());
    obs_data_set_string(settings, "key", key.c_str());
    OBSServiceAutoRelease service = obs_service_create(kServiceId, "kavro push", settings, nullptr);
    return service;
}
