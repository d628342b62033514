// An atmosphere pack's description "atmosphere.json" and the host's own positions
// in "AtmospherePos.ini" of the atmosphere folder: one reader for the sound board's
// playback and the position editor, one reader and writer of the positions.
#pragma once
#include <string>

struct stAtmosphereInfo {
    int nX = 0, nY = 0;
    int nWidth = 0, nHeight = 0;      // as the pack gives them (0: the frames' own)
    std::wstring strThumbnail;        // pack folder + "animatonThumbnail"; empty when none
    bool bHasVoice = false;
    std::wstring strVoice;            // pack folder + "voiceFileName"
    bool bHasAtmosphere = false;
    int nDuration = 0;                // "backAtmosphere"."atmosphereDuraion", ms
    int nFrameDuration = 0;           // "backAtmosphere"."frameDuration", ms
    std::wstring strFrames;           // pack folder + "backAtmosphere"."pngFilePath"
};

// Reads packFolder + "atmosphere.json" (packFolder ends with "/"). Values of another
// JSON type count as missing; a file name that would leave the pack counts as none
// (its part is off). False, with the record unchanged, when the file is missing,
// too large or no JSON object.
bool ReadAtmosphereInfo(const std::wstring& packFolder, stAtmosphereInfo& info);

// [pack] "x", "y", "cx", "cy" of the position file. A missing value reads -1, a
// width or height of 0 reads -1; false when all four read -1 (no position kept).
// The four outputs are written in both cases.
bool LoadAtmospherePos(int& x, int& y, int& cx, int& cy, const std::wstring& pack, const std::wstring& iniPath);
// Writes the four values as decimal text; false when the file cannot be written.
bool SaveAtmospherePos(int x, int y, int cx, int cy, const std::wstring& pack, const std::wstring& iniPath);
