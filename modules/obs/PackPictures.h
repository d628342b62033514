// Pictures of decoration packs, read for the engine's own drawn kinds: a picture's
// declared size is checked before anything is decoded, so a pack cannot make the
// engine decode more than the limits allow.
#pragma once
#include <QImage>
#include <QSize>
#include <graphics/graphics.h>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

constexpr int kPackPictureSide = 8192;   // largest side a pack picture may declare
constexpr int kPackFramesPerPart = 300;  // pictures read from one folder

// One picture file, premultiplied RGBA, decoded at size when size is valid (else at
// its own size). Null when missing, not a picture, or declared beyond the limits.
QImage LoadPackPicture(const std::wstring& file, QSize size = QSize());

// The decoded pictures of one animation, all its parts together (pictures x kept
// width x kept height x 4 bytes): a pack that declares more is refused whole before
// anything is decoded, so tiny files declaring huge frames cannot take memory.
constexpr long long kAnimationBudgetBytes = 256LL << 20;

struct stAnimationRequest {
    std::vector<std::wstring> parts;   // each a picture file or folder; empty = no part
    QSize size;                        // every picture at this size; invalid = the first picture's own
    QSize shown;                       // the size it is shown at when known: pictures are kept no larger
};

struct stAnimationPictures {
    std::vector<std::vector<QImage>> parts;   // one per requested part
    QSize size;                               // of every picture kept
    bool bRefused = false;                    // beyond the budget: nothing decoded (and logged)
};

// Decodes the parts' pictures at one kept size within kAnimationBudgetBytes; stops
// early (with what it has) once cancelled is set. Slow: run it on the picture worker.
stAnimationPictures LoadPackAnimation(const stAnimationRequest& request, const std::atomic<bool>& cancelled);

// Runs work off the caller's thread, one piece at a time, on the engine's picture
// worker. StopPictureWork drops what waits, lets the running piece end and joins the
// worker (the engine's shutdown; a later post starts it again).
void PostPictureWork(std::function<void()> work);
void StopPictureWork();

// Whether a file is a picture file, or a folder holds one (nothing is decoded).
bool HasPackPictures(const std::wstring& fileOrFolder);
// The declared size of a picture file without decoding it; invalid when unreadable.
QSize PackPictureSize(const std::wstring& file);

// A premultiplied picture as a texture (graphics thread); null for a null picture.
gs_texture_t* TextureOf(const QImage& picture);
// Draws a region of a premultiplied texture at the current position (graphics thread).
void DrawPremultiplied(gs_effect_t* effect, gs_texture_t* texture, uint32_t x, uint32_t y, uint32_t cx, uint32_t cy);
