// The engine's publishing, recording and statistics operations over its outputs.
#include "ObsCore.h"
#include "Encoders.h"
#include "EngineLog.h"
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

// A stream stopped just before may still be leaving its server, which refuses a
// second publisher of its name: the start waits for it, without the lock, so that the
// engine's readers go on meanwhile.
int CObsCore::StartPublish()
{
    if (!WaitForEndingStreams(kEndingStreamWaitMs))
        ENGINE_LOG(kEngineWarning, L"OBS StartPublish: a stopped stream has not ended; its server may refuse this one");
    GUARD;
    return m_bInitialized ? m_outputs.StartPublish(m_settings) : -1;
}

// A stop asks the outputs to end and returns: they end on threads of their own, and
// a recording's muxer finishes its file by itself (Output.h).
int CObsCore::StopPublish()
{
    GUARD;
    return m_outputs.StopPublish();
}

int CObsCore::StartRecord(const char*)
{
    GUARD;
    return m_bInitialized ? m_outputs.StartRecord(m_settings) : -1;
}

int CObsCore::StopRecord()
{
    GUARD;
    return m_outputs.StopRecord();
}

int CObsCore::SetRecordWhileLive(bool record)
{
    GUARD;
    m_settings.recordWhileLive = record;
    return m_outputs.ApplyRecordWhileLive(m_settings);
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
