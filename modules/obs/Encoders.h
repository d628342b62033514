// The encoders of the stream and the recording: H.264 from the stored choice
// ("x264"; "NVENC" or "QSV" where the machine offers them) and AAC sound.
#pragma once
#include "EngineSettings.h"
#include <obs.hpp>

bool IsEncoderAvailable(const wchar_t* engineId);   // "x264", "NVENC", "QSV"
// On the running video; null on failure. An unavailable choice falls back to x264.
OBSEncoderAutoRelease CreateVideoEncoder(const stEngineSettings& settings);
OBSEncoderAutoRelease CreateAudioEncoder();
// x264 preset of a quality 0 to 10 (10, 5 and 2 are the settings page's rows).
const char* PresetOfQuality(int quality);
