// A picture painted on the CPU and shown by libobs' graphics thread: the newest
// picture waits here until the next render uploads it as one texture. Shared by the
// engine's drawn kinds and filters. CBackgroundPaint paints a kind's pictures off the
// caller's thread (libobs' video thread runs a source's updates, the host's UI thread
// loads its scenes), so no frame and no window waits for a paint.
#pragma once
#include "PackPictures.h"
#include <obs.hpp>
#include <QColor>
#include <QImage>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// What a source shows: its size, a background colour over all of it (transparent for
// none; drawn by the graphics thread, never painted), and a painted picture placed
// within it. Only what holds ink is painted, so a large area costs no memory.
struct stPaintedPicture {
    QImage ink;          // premultiplied RGBA; null: none
    QPoint at;           // of the ink within the source
    QSize size;          // of the source; invalid: the ink's own
    QColor background = Qt::transparent;
};

class CPaintedTexture {
public:
    CPaintedTexture() = default;
    CPaintedTexture(const CPaintedTexture&) = delete;
    CPaintedTexture& operator=(const CPaintedTexture&) = delete;
    ~CPaintedTexture();   // enters the graphics context to free the textures

    // Any thread: the picture to show from the next render (premultiplied RGBA; null
    // shows nothing). A picture handed over whole is freed by the graphics thread
    // that read it, never under it.
    void Set(const QImage& painted);
    void Set(stPaintedPicture painted);
    uint32_t Width();
    uint32_t Height();
    // Graphics thread: draws the picture at its own size, or stretched to cx x cy.
    // With an effect, libobs' technique is already running (a source's render);
    // without, the default effect is run here (a filter that draws itself).
    void Render(gs_effect_t* effect, uint32_t cx = 0, uint32_t cy = 0);

private:
    std::mutex m_lock;
    stPaintedPicture m_painted;         // waiting for the graphics thread
    bool m_bPending = false;
    gs_texture_t* m_pTexture = nullptr; // graphics thread only
    gs_texture_t* m_pBackground = nullptr;   // one pixel, stretched; graphics thread only
    QPoint m_at;                        // of the uploaded texture
    uint32_t m_inkCx = 0, m_inkCy = 0;  // of the uploaded texture
    uint32_t m_cx = 0, m_cy = 0;        // of the source
};

// The frames of a picture or an animation shown by libobs' graphics thread: each is
// uploaded as a texture the first time it is shown and kept, its picture let go, so
// that a frame change after the first round uploads nothing whatever the frames'
// size (a new texture of a large frame at every change made every frame late).
class CFrameTextures {
public:
    CFrameTextures() = default;
    CFrameTextures(const CFrameTextures&) = delete;
    CFrameTextures& operator=(const CFrameTextures&) = delete;
    ~CFrameTextures();   // enters the graphics context to free the textures

    // Any thread: the frames shown from the next render (premultiplied RGBA; none
    // shows nothing) and their share of the budget for all pictures. The last frames'
    // textures are freed by the graphics thread, and their share goes back then: a
    // source not drawn (its scene not shown) holds both until it is drawn or goes.
    void Set(std::vector<QImage> frames, PictureBudgetShare share);
    // Graphics thread: draws one frame stretched to cx x cy, as CPaintedTexture does.
    void Render(gs_effect_t* effect, size_t frame, uint32_t cx, uint32_t cy);

private:
    // Each share is declared before its pictures: they are freed first, and it goes after.
    std::mutex m_lock;
    PictureBudgetShare m_waitingShare;        // of m_waiting
    std::vector<QImage> m_waiting;            // handed over, not yet taken by the graphics thread
    bool m_bWaiting = false;
    PictureBudgetShare m_share;               // graphics thread only: of m_frames and m_textures
    std::vector<QImage> m_frames;             // graphics thread only: each until it is uploaded
    std::vector<gs_texture_t*> m_textures;    // graphics thread only: null until uploaded
};

// Paints one source's pictures on the engine's picture worker, one at a time: a
// request made while another waits replaces it (only the latest is painted), and the
// picture shown stays until the new one is in. The paint runs after the source may
// be gone: it holds copies, never the source.
class CBackgroundPaint {
public:
    using Paint = std::function<stPaintedPicture()>;
    explicit CBackgroundPaint(CPaintedTexture* target);
    // Drops what waits; a paint under way finishes but shows nothing.
    ~CBackgroundPaint();
    CBackgroundPaint(const CBackgroundPaint&) = delete;
    CBackgroundPaint& operator=(const CBackgroundPaint&) = delete;

    // Any thread.
    void Request(Paint paint);

private:
    struct stShared;
    std::shared_ptr<stShared> m_pShared;
};
