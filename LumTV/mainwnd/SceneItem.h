// One source of a scene as the main window keeps it, in the engine's order.
#pragma once
#include "UIString.h"

struct stSceneItem {
    int type = 0;            // the engine's source type code
    bool shown = true;       // the eye box
    bool playing = true;     // media rows: playing rather than paused
    bool muted = false;
    int volume = 0;
    DuiLib::CDuiString name;
};

// Live streams: no play or pause, only the volume.
inline bool IsStreamGroupType(int type)
{
    return type == 5 || type == 6 || type == 7 || type == 54 || type == 55;
}

// Local media files: the play panel with a progress bar.
inline bool IsFileGroupType(int type)
{
    return type == 4 || type == 53 || type == 56 || type == 60 || type == 62;
}
