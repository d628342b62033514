/*
 * Reads a pack's JSON description into a record and keeps each pack's position in a profile file,
 * one section per pack. The description is read into a fresh record that replaces the caller's
 * only once the descriptor has loaded, so old values never mix with new ones. Positions are stored
 * as decimal text, where -1 stands for a value that is not set.
 */
#include "AtmospherePack.h"

#include "DecorationResources.h"
#include "TextHelpers.h"

#include "win32/Profile.h"

#include <cwchar>

namespace {

void ReadInt(const Json::Value& object, const char* key, int& field)
{
    const Json::Value& value = object[key];
    // A missing key, another type or a number beyond the range of int leaves the field at the
    // default it came with.
    if (value.isInt()) field = value.asInt();
}

bool ReadBool(const Json::Value& object, const char* key)
{
    const Json::Value& value = object[key];
    return value.isBool() && value.asBool();
}

// A file of the pack named by the description; false when there is none or it
// would lead out of the pack.
bool PackFile(const std::wstring& folder, const Json::Value& object, const char* key, std::wstring& path)
{
    const Json::Value& value = object[key];
    return value.isString() && !value.asString().empty() && PackFilePath(folder, value.asString(), path);
}

int ReadPosValue(const std::wstring& pack, const wchar_t* key, const std::wstring& iniPath)
{
    wchar_t text[512] = {};
    GetPrivateProfileStringW(pack.c_str(), key, L"-1", text, 512, iniPath.c_str());
    long value = std::wcstol(text, nullptr, 10);
    // Where long is wider than int, a text such as 3000000000 reads as -1 instead of wrapping to
    // some other position.
    return value < INT32_MIN || value > INT32_MAX ? -1 : (int)value;
}

} // namespace

bool ReadAtmosphereInfo(const std::wstring& packFolder, stAtmosphereInfo& info)
{
    Json::Value root;
    if (!ReadPackDescriptor(packFolder + L"atmosphere.json", root)) return false;
    stAtmosphereInfo read;
    ReadInt(root, "atmosphereX", read.nX);
    ReadInt(root, "atmosphereY", read.nY);
    ReadInt(root, "atmosphereWidth", read.nWidth);
    ReadInt(root, "atmosphereHeight", read.nHeight);
    PackFile(packFolder, root, "animatonThumbnail", read.strThumbnail);
    // The flag alone is not enough: without a usable file name the pack counts as having no voice.
    read.bHasVoice = ReadBool(root, "hasVoice") && PackFile(packFolder, root, "voiceFileName", read.strVoice);
    const Json::Value& back = root["backAtmosphere"];
    // The type is checked before any key is looked up, since JsonCpp treats a key lookup in a
    // string or an array as an error.
    if (ReadBool(root, "hasAtmosphere") && back.isObject()) {
        ReadInt(back, "atmosphereDuraion", read.nDuration);
        ReadInt(back, "frameDuration", read.nFrameDuration);
        read.bHasAtmosphere = PackFile(packFolder, back, "pngFilePath", read.strFrames);
    }
    info = read;
    return true;
}

bool LoadAtmospherePos(int& x, int& y, int& cx, int& cy, const std::wstring& pack, const std::wstring& iniPath)
{
    x = ReadPosValue(pack, L"x", iniPath);
    y = ReadPosValue(pack, L"y", iniPath);
    cx = ReadPosValue(pack, L"cx", iniPath);
    cy = ReadPosValue(pack, L"cy", iniPath);
    if (cx == 0) cx = -1;
    if (cy == 0) cy = -1;
    // One -1 among real values still counts as a kept position, for example x = -1 with y = 40.
    return !(x == -1 && y == -1 && cx == -1 && cy == -1);
}

bool SaveAtmospherePos(int x, int y, int cx, int cy, const std::wstring& pack, const std::wstring& iniPath)
{
    bool ok = true;
    const std::pair<const wchar_t*, int> values[] = {{L"x", x}, {L"y", y}, {L"cx", cx}, {L"cy", cy}};
    // The write stands before "&& ok", so one failed value does not keep the later ones from being
    // written.
    for (const auto& [key, value] : values)
        ok = WritePrivateProfileStringW(pack.c_str(), key, std::to_wstring(value).c_str(), iniPath.c_str()) && ok;
    return ok;
}
