// The engine's profile: "<room>/profiles/Untitled.ini", UTF-8. The programs read
// [Publish] "URL", "PlayPath" and "RoomUrl" from it themselves after an offline login.
#pragma once
#include "ObsRuntime.h"
#include <string>

struct stEngineSettings {
    stVideoSettings video;
    std::wstring streamUrl;
    std::wstring streamName;
    int bitrate = 1500;
    std::wstring encoder = L"x264";
    int quality = 5;
    int rateControl = 1;
    std::wstring recordFolder;       // empty: the user's videos folder
    int recordFormat = 1;            // 1 FLV, 2 MP4
    bool recordWhileLive = false;
    int delay = 0;
    bool aeroDisabled = false;
    bool showMouse = true;
    std::wstring microphone;
    std::wstring speaker;
    float desktopVolume = 1.0f;
    float micVolume = 1.0f;

    // Missing keys keep the defaults; values out of range are refused one by one.
    void Load(const std::wstring& file);
    bool Save(const std::wstring& file) const;
    // Where recordings go: the folder set, else the user's videos folder.
    std::wstring RecordFolderInUse() const;
};
