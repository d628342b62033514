// Settings the engine keeps in the room's profile: stored here, used by the
// publishing, recording and sound parts when they start.
#include "ObsCore.h"
#include "SourceKinds.h"

namespace {

// Returns 1 with the whole text, or -1 for a null buffer, an empty value or one that does not fit;
// text is never cut short.
int CopyOut(wchar_t* buffer, int capacity, const std::wstring& value)
{
    ObsCopyText(buffer, capacity, nullptr);
    // One place is kept for the terminating null: a capacity of 8 takes 7 characters, and 8 give
    // -1. A zero or negative capacity fails here too.
    if (!buffer || value.empty() || (int)value.size() >= capacity) return -1;
    ObsCopyText(buffer, capacity, value.c_str());
    return 1;
}

} // namespace

// Held until the method returns. The mutex is recursive, so a thread that already holds m_lock can
// call these methods.
#define GUARD std::lock_guard<std::recursive_mutex> guard(m_lock)

int CObsCore::GetBitrate() { GUARD; return m_settings.bitrate; }
int CObsCore::GetQuality() { GUARD; return m_settings.quality; }
int CObsCore::GetRateControl() { GUARD; return m_settings.rateControl; }
int CObsCore::GetRecordFormat() { GUARD; return m_settings.recordFormat; }
bool CObsCore::GetRecordWhileLive() { GUARD; return m_settings.recordWhileLive; }
// The argument is ignored: one delay is kept for every caller.
int CObsCore::GetDelay(int) { GUARD; return m_settings.delay; }
bool CObsCore::GetAeroDisabled() { GUARD; return m_settings.aeroDisabled; }
bool CObsCore::GetShowMouse() { GUARD; return m_settings.showMouse; }
float CObsCore::GetDesktopVolume() { GUARD; return m_settings.desktopVolume; }
float CObsCore::GetMicVolume() { GUARD; return m_settings.micVolume; }
int CObsCore::SetAeroDisabled(bool disabled) { GUARD; m_settings.aeroDisabled = disabled; return 1; }

int CObsCore::SetBitrate(int kbps)
{
    GUARD;
    // The setters check before they store, so a refused value leaves the former one in place.
    if (kbps < 1 || kbps > 100000) return -1;
    m_settings.bitrate = kbps;
    return 1;
}

int CObsCore::SetQuality(int quality)
{
    GUARD;
    if (quality < 0 || quality > 10) return -1;
    m_settings.quality = quality;
    return 1;
}

int CObsCore::SetRateControl(int mode)
{
    GUARD;
    if (mode != 1 && mode != 2) return -1;
    m_settings.rateControl = mode;
    return 1;
}

int CObsCore::SetDelay(int seconds)
{
    GUARD;
    if (seconds < 0 || seconds > 3600) return -1;
    m_settings.delay = seconds;
    return 1;
}

int CObsCore::GetEncoder(wchar_t* buffer, int capacity)
{
    GUARD;
    return CopyOut(buffer, capacity, m_settings.encoder);
}

int CObsCore::SetEncoder(const wchar_t* encoder)
{
    GUARD;
    // The longest name taken is one character under kObsShortNameChars.
    if (!encoder || !*encoder || wcslen(encoder) >= (size_t)kObsShortNameChars) return -1;
    m_settings.encoder = encoder;
    return 1;
}

int CObsCore::GetRecordFolder(wchar_t* buffer, int capacity)
{
    GUARD;
    return CopyOut(buffer, capacity, m_settings.RecordFolderInUse());
}

int CObsCore::SetRecordSettings(const wchar_t* folder, int format)
{
    GUARD;
    // Folder and format are checked together before either is stored, so a bad format leaves the
    // old folder too.
    if (!folder || !*folder || wcslen(folder) >= (size_t)kObsFolderChars || (format != 1 && format != 2)) return -1;
    m_settings.recordFolder = folder;
    m_settings.recordFormat = format;
    return 1;
}

// Both texts are replaced on each call, and null stores an empty one: passing only a url drops the
// earlier stream name.
int CObsCore::SetStreamUrl(const wchar_t* url, const wchar_t* streamName)
{
    GUARD;
    m_settings.streamUrl = url ? url : L"";
    m_settings.streamName = streamName ? streamName : L"";
    return 1;
}
