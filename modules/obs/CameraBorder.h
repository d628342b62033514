// The border a host picks for a camera: a picture drawn over the camera's picture,
// the camera shrunk into the picture's opening. A libobs filter of the engine's own
// on the camera source, so it is saved and loaded with the camera and draws over
// whatever the camera shows.
#pragma once
#include <obs.hpp>
#include <string>

// Switches the camera's border on (with its picture and the opening's left and top
// insets, in the picture's pixels) or off.
void ApplyCameraBorder(obs_source_t* camera, bool on, const std::wstring& picture, int left, int top);
