// The engine's publishing, recording and statistics operations over its outputs.
#include "ObsCore.h"
#include "Encoders.h"
#include "SourceKinds.h"
#include "WindowGrab.h"
#include <cstring>

#define GUARD std::lock_guard<std::recursive_mutex> guard(m_lock)

namespace {

// Screen and window captures draw the mouse pointer by this setting.
bool ApplyShowMouse(void* param, obs_source_t* source)
{
    const char* id = obs_source_get_unversioned_id(source);
    if (id &&
        (strcmp(id, "xshm_input") == 0 || strcmp(id, "xcomposite_input") == 0 || strcmp(id, kWindowGrabId) == 0)) {
        OBSDataAutoRelease settings = obs_data_create();
        obs_data_set_bool(settings, "show_cursor", *static_cast<bool*>(param));
        UpdateSourceSettings(source, settings);
    }
    return true;
}

} // namespace

// A recording a stop handed over ends without the engine's lock held: the callers of
// other operations (the window's timers) go on meanwhile. A stop returns once its file
// is whole; a start begins once the last recording has let go of libobs (its muxer's
// writer holds the lock that a new output's start takes).
void CObsCore::AwaitEndingRecord()
{
    std::shared_ptr<stOutputState> ending;
    {
        GUARD;
        ending = m_outputs.EndingRecord();
    }
    WaitForRecordEnd(ending);
}

int CObsCore::StartPublish()
{
    AwaitEndingRecord();
    GUARD;
    return m_bInitialized ? m_outputs.StartPublish(m_settings) : -1;
}

int CObsCore::StopPublish()
{
    int result;
    {
        GUARD;
        result = m_outputs.StopPublish();
    }
    AwaitEndingRecord();
    return result;
}

int CObsCore::StartRecord(const char*)
{
    AwaitEndingRecord();
    GUARD;
    return m_bInitialized ? m_outputs.StartRecord(m_settings) : -1;
}

int CObsCore::StopRecord()
{
    int result;
    {
        GUARD;
        result = m_outputs.StopRecord();
    }
    AwaitEndingRecord();
    return result;
}

int CObsCore::SetRecordWhileLive(bool record)
{
    AwaitEndingRecord();
    int result;
    {
        GUARD;
        m_settings.recordWhileLive = record;
        result = m_outputs.ApplyRecordWhileLive(m_settings);
    }
    AwaitEndingRecord();
    return result;
}

int CObsCore::GetStreamTime() { GUARD; return m_outputs.StreamTimeMs(); }
int CObsCore::GetStatFps() { GUARD; return m_bInitialized ? m_outputs.Fps() : 0; }
int CObsCore::GetStatBytesPerSecond() { GUARD; return m_outputs.BytesPerSecond(); }
int CObsCore::GetStatDroppedFrames() { GUARD; return m_outputs.DroppedFrames(); }
bool CObsCore::IsNvencAvailable() { GUARD; return m_bInitialized && IsEncoderAvailable(L"NVENC"); }
bool CObsCore::IsQsvAvailable() { GUARD; return m_bInitialized && IsEncoderAvailable(L"QSV"); }

int CObsCore::SetShowMouse(bool show)
{
    GUARD;
    m_settings.showMouse = show;
    if (m_bInitialized) obs_enum_sources(ApplyShowMouse, &show);
    return 1;
}
