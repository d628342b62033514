/*
 * Reads the engine's settings from an ini file into one structure and writes them back key by key.
 * Load hands each field's present value to the reader as the fallback, so a missing or refused
 * entry leaves that field alone. Save goes through small overloads that turn numbers into text,
 * and it reports whether every key was written. Keys and sections must stay the same in Load and
 * Save, or a setting is lost between runs.
 */
#include "EngineSettings.h"
#include "FileHelpers.h"
#include "SourceKinds.h"
#include "win32/Profile.h"
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::wstring Read(const std::wstring& file, const wchar_t* section, const wchar_t* key, const std::wstring& value)
{
    return GetProfileString(file, section, key, value);
}

// An entry out of range is refused, not clamped: FPS=300 lies above 240, so the value passed in
// stays. Text that does not begin with a number leaves end at its start and is refused as well,
// while "30 fps" reads as 30. The range is checked on the long, before the cast, so a huge number
// cannot wrap into an allowed int.
int ReadInt(const std::wstring& file, const wchar_t* section, const wchar_t* key, int value, int low, int high)
{
    std::wstring text = Read(file, section, key, L"");
    if (text.empty()) return value;
    wchar_t* end = nullptr;
    long number = wcstol(text.c_str(), &end, 10);
    return end != text.c_str() && number >= low && number <= high ? (int)number : value;
}

float ReadFraction(const std::wstring& file, const wchar_t* section, const wchar_t* key, float value)
{
    std::wstring text = Read(file, section, key, L"");
    wchar_t* end = nullptr;
    // Empty text becomes -1, which the range check below refuses; end is still null then, so the
    // pointer comparison alone would let it pass.
    double number = text.empty() ? -1.0 : wcstod(text.c_str(), &end);
    return end != text.c_str() && number >= 0.0 && number <= 1.0 ? (float)number : value;
}

bool Write(const std::wstring& file, const wchar_t* section, const wchar_t* key, const std::wstring& value)
{
    return WritePrivateProfileStringW(section, key, value.c_str(), file.c_str()) != FALSE;
}

bool Write(const std::wstring& file, const wchar_t* section, const wchar_t* key, int value)
{
    return Write(file, section, key, std::to_wstring(value));
}

// Four decimals are kept, so a volume of 0.33333 is stored as 0.3333 and reads back slightly
// changed.
bool Write(const std::wstring& file, const wchar_t* section, const wchar_t* key, float value)
{
    wchar_t text[32];
    swprintf(text, 32, L"%.4f", (double)value);
    return Write(file, section, key, std::wstring(text));
}

} // namespace

// Loading into a structure that was already in use keeps its earlier values, not the defaults, for
// entries that are missing or refused. Start from a fresh structure to get the defaults.
void stEngineSettings::Load(const std::wstring& file)
{
    video.width = ReadInt(file, L"Video", L"BaseCX", video.width, 16, 8192);
    video.height = ReadInt(file, L"Video", L"BaseCY", video.height, 16, 8192);
    video.fps = ReadInt(file, L"Video", L"FPS", video.fps, 1, 240);
    streamUrl = Read(file, L"Publish", L"URL", streamUrl);
    streamName = Read(file, L"Publish", L"PlayPath", streamName);
    bitrate = ReadInt(file, L"Output", L"Bitrate", bitrate, 1, 100000);
    encoder = Read(file, L"Output", L"Encoder", encoder);
    quality = ReadInt(file, L"Output", L"Quality", quality, 0, 10);
    rateControl = ReadInt(file, L"Output", L"RateControl", rateControl, 1, 2);
    recordFolder = Read(file, L"Output", L"RecordFolder", recordFolder);
    recordFormat = ReadInt(file, L"Output", L"RecordFormat", recordFormat, 1, 2);
    recordWhileLive = ReadInt(file, L"Output", L"RecordWhileLive", recordWhileLive, 0, 1) != 0;
    delay = ReadInt(file, L"Output", L"Delay", delay, 0, 3600);
    aeroDisabled = ReadInt(file, L"General", L"AeroDisabled", aeroDisabled, 0, 1) != 0;
    showMouse = ReadInt(file, L"General", L"ShowMouse", showMouse, 0, 1) != 0;
    microphone = Read(file, L"Audio", L"Microphone", microphone);
    speaker = Read(file, L"Audio", L"Speaker", speaker);
    desktopVolume = ReadFraction(file, L"Audio", L"DesktopVolume", desktopVolume);
    micVolume = ReadFraction(file, L"Audio", L"MicVolume", micVolume);
}

bool stEngineSettings::Save(const std::wstring& file) const
{
    size_t slash = file.rfind(L'/');
    // The folder must exist before the first key is written. A bare file name has no slash and
    // needs no folder.
    if (slash != std::wstring::npos) CreateDirectoryChain(file.substr(0, slash + 1));
    bool ok = Write(file, L"Video", L"BaseCX", video.width);
    // The write stands before "&& ok" on purpose: with the order turned round, one failure would
    // short-circuit and skip all the keys after it. This way the rest are still stored and the
    // result is false.
    ok = Write(file, L"Video", L"BaseCY", video.height) && ok;
    ok = Write(file, L"Video", L"FPS", video.fps) && ok;
    ok = Write(file, L"Publish", L"URL", streamUrl) && ok;
    ok = Write(file, L"Publish", L"PlayPath", streamName) && ok;
    ok = Write(file, L"Output", L"Bitrate", bitrate) && ok;
    ok = Write(file, L"Output", L"Encoder", encoder) && ok;
    ok = Write(file, L"Output", L"Quality", quality) && ok;
    ok = Write(file, L"Output", L"RateControl", rateControl) && ok;
    ok = Write(file, L"Output", L"RecordFolder", recordFolder) && ok;
    ok = Write(file, L"Output", L"RecordFormat", recordFormat) && ok;
    ok = Write(file, L"Output", L"RecordWhileLive", recordWhileLive ? 1 : 0) && ok;
    ok = Write(file, L"Output", L"Delay", delay) && ok;
    ok = Write(file, L"General", L"AeroDisabled", aeroDisabled ? 1 : 0) && ok;
    ok = Write(file, L"General", L"ShowMouse", showMouse ? 1 : 0) && ok;
    ok = Write(file, L"Audio", L"Microphone", microphone) && ok;
    ok = Write(file, L"Audio", L"Speaker", speaker) && ok;
    ok = Write(file, L"Audio", L"DesktopVolume", desktopVolume) && ok;
    ok = Write(file, L"Audio", L"MicVolume", micVolume) && ok;
    return ok;
}

// The fallback is worked out at each call and not stored, so recordFolder stays empty in the
// profile. With HOME=/home/user it is /home/user/Videos; with HOME unset or empty it is
// /tmp/Videos. The folder is not created here.
std::wstring stEngineSettings::RecordFolderInUse() const
{
    if (!recordFolder.empty()) return recordFolder;
    const char* home = getenv("HOME");
    return FromUtf8(home && *home ? home : "/tmp") + L"/Videos";
}
