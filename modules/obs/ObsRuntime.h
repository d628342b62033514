// libobs itself: started once per process with only the plug-ins the engine uses.
#pragma once

struct stVideoSettings {
    int width = 1280;
    int height = 720;
    int fps = 25;
};

// Starts libobs on the X display (EGL), resets audio and video and opens the
// plug-ins one by one. False when any required step fails (logged).
bool StartObsRuntime(const stVideoSettings& video);
// Applies a new picture size or frame rate; false while outputs are active.
bool ResetObsVideo(const stVideoSettings& video);
void StopObsRuntime();
// Waits, at most boundMs, until libobs has drawn a picture since the start or the
// last video reset.
bool WaitForObsPicture(int boundMs);
bool IsObsRuntimeStarted();
// The X display libobs draws on; null before the start.
void* ObsX11Display();
// A connection of the engine's own to the X server (a Display*), null without one.
// When the server goes (the host logged out) its calls fail instead of ending the
// process: the program decides how it ends.
void* OpenEngineDisplay();
void CloseEngineDisplay(void* display);
