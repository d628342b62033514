// The text record kept with a text-like source, field by field, so that reading it
// back gives what was set.
#pragma once
#include "ObsRecords.h"
#include <obs.hpp>
#include <QFont>
#include <string>
#include <vector>

// The record with its strings held here.
struct stStoredTextInfo {
    stTextInfo info;            // its string pointers are not used
    std::wstring text, face, file, head, body, rear;
};

// Every text kind keeps and draws at most the records' 511 characters, and draws
// within kMaxTextTextureSide pixels each way, a side every graphics driver takes:
// a longer text from outside would make a texture the renderer cannot hold.
constexpr int kMaxTextTextureSide = 8192;
std::wstring WithinTextLimit(const std::wstring& text);
// A record as its source keeps it: every field within what the painter draws (size
// 1..1000, opacities 0..100, outline 0..50, scroll -100..100, a custom area's sides
// at most kMaxTextTextureSide), so reading a source back answers what it shows.
void KeepDrawable(stStoredTextInfo& text);
// The record's font (face as drawn, pixel size, bold, italic); needs a GUI application.
QFont RecordFont(const stStoredTextInfo& text);

stStoredTextInfo CopyTextInfo(const stTextInfo& info);
void SaveTextInfo(obs_data_t* data, const stStoredTextInfo& text);
stStoredTextInfo LoadTextInfo(obs_data_t* data);
// Fields into the caller's record; strings into the buffers it points at (512 characters).
void FillTextInfo(const stStoredTextInfo& text, stTextInfo* out);

// The installed font families, sorted; and the face libobs draws for a face name
// (a face the system lacks becomes the CJK face that stands in for the Windows fonts).
std::vector<std::wstring> InstalledFontFaces();
std::string DrawableFace(const std::wstring& face);
