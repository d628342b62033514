// The engine's publishing, recording and statistics operations over its outputs.
#include "ObsCore.h"
#include "Encoders.h"
#include "EngineLog.h"
#include "RecordOutput.h"
#include "SourceKinds.h"
#include "WindowGrab.h"
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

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

// How long a stop that ends a recording takes at most, its waits without the engine's
// lock for the muxer to finish the file included: its caller usually finds the file
// whole, and never waits out a slow disk (the muxer finishes by itself).
const int kRecordStopBoundMs = 2000;

} // namespace

int CObsCore::WithRecordWritten(const std::function<int()>& call)
{
    auto asked = std::chrono::steady_clock::now();
    int result;
    std::string stopped;
    {
        GUARD;
        std::string recording = m_outputs.IsRecording() ? m_outputs.LastRecordPath() : "";
        result = call();
        if (!m_outputs.IsRecording()) stopped = recording;
    }
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    int left = std::max(0, kRecordStopBoundMs - (int)spent.count());
    if (!stopped.empty() && !WaitForRecordWritten(stopped, left))
        ENGINE_LOG(kEngineSay, L"OBS record %s is still being written; its muxer finishes it", stopped.c_str());
    return result;
}

int CObsCore::StartPublish()
{
    GUARD;
    return m_bInitialized ? m_outputs.StartPublish(m_settings) : -1;
}

int CObsCore::StopPublish()
{
    return WithRecordWritten([this] { return m_outputs.StopPublish(); });
}

int CObsCore::StartRecord(const char*)
{
    GUARD;
    return m_bInitialized ? m_outputs.StartRecord(m_settings) : -1;
}

int CObsCore::StopRecord()
{
    return WithRecordWritten([this] { return m_outputs.StopRecord(); });
}

int CObsCore::SetRecordWhileLive(bool record)
{
    return WithRecordWritten([this, record] {
        m_settings.recordWhileLive = record;
        return m_outputs.ApplyRecordWhileLive(m_settings);
    });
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
