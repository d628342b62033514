// Pictures of decoration packs, read for the engine's own drawn kinds: a picture's
// declared size is checked before anything is decoded, so a pack cannot make the
// engine decode more than the limits allow.
#pragma once
#include <QImage>
#include <QSize>
#include <graphics/graphics.h>
#include <string>
#include <vector>

constexpr int kPackPictureSide = 8192;   // largest side a pack picture may declare
constexpr int kPackFramesPerPart = 300;  // pictures read from one folder

// One picture file, premultiplied RGBA, decoded at size when size is valid (else at
// its own size). Null when missing, not a picture, or declared beyond the limits.
QImage LoadPackPicture(const std::wstring& file, QSize size = QSize());
// A file, or the pictures of a folder in name order (at most kPackFramesPerPart).
std::vector<QImage> LoadPackPictures(const std::wstring& fileOrFolder, QSize size = QSize());
// Whether a file is a picture file, or a folder holds one (nothing is decoded).
bool HasPackPictures(const std::wstring& fileOrFolder);
// The declared size of a picture file without decoding it; invalid when unreadable.
QSize PackPictureSize(const std::wstring& file);

// A premultiplied picture as a texture (graphics thread); null for a null picture.
gs_texture_t* TextureOf(const QImage& picture);
// Draws a region of a premultiplied texture at the current position (graphics thread).
void DrawPremultiplied(gs_effect_t* effect, gs_texture_t* texture, uint32_t x, uint32_t y, uint32_t cx, uint32_t cy);
