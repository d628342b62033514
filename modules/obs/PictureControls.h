// A source's own picture controls: the integer and on/off settings its properties
// offer (a camera's brightness, contrast, ...), read from libobs and shown in a small
// window of sliders and boxes whose every change goes to the source at once.
#pragma once
#include <obs.hpp>
#include <QString>
#include <span>
#include <string>
#include <vector>

class QWidget;

struct stPictureControl {
    std::string key;
    QString label;
    bool toggle = false;   // a box; otherwise a slider of low..high
    int low = 0, high = 0, step = 1, value = 0;
};

// The source's visible integer and on/off properties with their current values,
// but for the keys skipped.
std::vector<stPictureControl> ReadPictureControls(obs_source_t* source, std::span<const char* const> skipped);
// The window "调整画质" of the controls, shown; changes reach the source while it
// exists. Qt's thread only; the window deletes itself when closed.
QWidget* ShowPictureControls(OBSWeakSource source, const std::vector<stPictureControl>& controls);
