// Monitor capture (kind 2) and region capture (kind 4): libobs' X screen capture; a
// region is the first screen cut down by a crop filter to the rectangle chosen.
#include "ObsCore.h"
#include "EngineLog.h"
#include "ObsRuntime.h"
#include "SourceKinds.h"

namespace {

const bool g_monitorRegistered = RegisterSourceKind({OBS_KIND_MONITOR, "xshm_input", L"显示屏"});
const bool g_regionRegistered = RegisterSourceKind({OBS_KIND_REGION, "xshm_input", L"区域"});

const char kCropFilter[] = "kavro_region";

// The screens the capture offers, as its own list of choices tells; the list needs a
// capture to ask, so a private one is made for the question.
int ScreenCount()
{
    OBSSourceAutoRelease probe = obs_source_create_private("xshm_input", "kavro_screen_probe", nullptr);
    obs_properties_t* properties = probe ? obs_source_properties(probe) : nullptr;
    obs_property_t* screens = properties ? obs_properties_get(properties, "screen") : nullptr;
    int count = screens ? (int)obs_property_list_item_count(screens) : 0;
    obs_properties_destroy(properties);
    return count;
}

OBSDataAutoRelease ScreenSettings(int screen, bool showMouse)
{
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_int(settings, "screen", screen);
    obs_data_set_bool(settings, "show_cursor", showMouse);
    return settings;
}

} // namespace

int CObsCore::GetMonitorCount()
{
    CObsCoreGuard guard(this);
    return IsObsRuntimeStarted() && g_monitorRegistered ? ScreenCount() : 0;
}

const wchar_t* CObsCore::AddMonitorSource(int monitor)
{
    CObsCoreGuard guard(this);
    if (!IsObsRuntimeStarted() || monitor < 0 || monitor >= ScreenCount()) return ReturnName(L"");
    OBSDataAutoRelease settings = ScreenSettings(monitor, GetShowMouse());
    std::wstring name = CreateSource(OBS_KIND_MONITOR, settings, nullptr, 0);
    return ReturnName(name);
}

// The rectangle must lie on the first screen; what lies beyond is refused rather than
// captured as black.
const wchar_t* CObsCore::AddRegionSource(int x, int y, int width, int height)
{
    CObsCoreGuard guard(this);
    if (!IsObsRuntimeStarted() || !g_regionRegistered || x < 0 || y < 0 || width < 1 || height < 1 || ScreenCount() < 1)
        return ReturnName(L"");
    OBSDataAutoRelease settings = ScreenSettings(0, GetShowMouse());
    std::wstring name = CreateSource(OBS_KIND_REGION, settings, nullptr, 0);
    obs_source_t* source = FindSourceOfKind(name.c_str(), OBS_KIND_REGION);
    if (!source) return ReturnName(L"");
    uint32_t screenWidth = obs_source_get_width(source), screenHeight = obs_source_get_height(source);
    if ((long long)x + width > screenWidth || (long long)y + height > screenHeight) {
        ENGINE_LOG(kEngineError, L"OBS region %d,%d %dx%d is off the %ux%u screen", x, y, width, height,
                                 screenWidth, screenHeight);
        RemoveSource(name.c_str(), nullptr);
        return ReturnName(L"");
    }
    OBSDataAutoRelease crop = obs_data_create();
    obs_data_set_bool(crop, "relative", false);
    obs_data_set_int(crop, "left", x);
    obs_data_set_int(crop, "top", y);
    obs_data_set_int(crop, "cx", width);
    obs_data_set_int(crop, "cy", height);
    UpdateFilter(source, "crop_filter", kCropFilter, crop, true);
    return ReturnName(name);
}
