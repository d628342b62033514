// The text record kept with a text-like source, field by field, so that reading it
// back gives what was set.
#pragma once
#include "ObsRecords.h"
#include <obs.hpp>
#include <string>
#include <vector>

// The record with its strings held here.
struct stStoredTextInfo {
    stTextInfo info;            // its string pointers are not used
    std::wstring text, face, file, head, body, rear;
};

stStoredTextInfo CopyTextInfo(const stTextInfo& info);
void SaveTextInfo(obs_data_t* data, const stStoredTextInfo& text);
stStoredTextInfo LoadTextInfo(obs_data_t* data);
// Fields into the caller's record; strings into the buffers it points at (512 characters).
void FillTextInfo(const stStoredTextInfo& text, stTextInfo* out);

// The installed font families, sorted; and the face libobs draws for a face name
// (a face the system lacks becomes the CJK face that stands in for the Windows fonts).
std::vector<std::wstring> InstalledFontFaces();
std::string DrawableFace(const std::wstring& face);
