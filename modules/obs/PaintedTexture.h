// A picture painted on the CPU (by whatever thread changes a source) and shown by
// libobs' graphics thread: the newest picture waits here until the next render
// uploads it as one texture. Shared by the engine's drawn kinds and filters.
#pragma once
#include <obs.hpp>
#include <QImage>
#include <mutex>

class CPaintedTexture {
public:
    CPaintedTexture() = default;
    CPaintedTexture(const CPaintedTexture&) = delete;
    CPaintedTexture& operator=(const CPaintedTexture&) = delete;
    ~CPaintedTexture();   // enters the graphics context to free the texture

    // Any thread: the picture to show from the next render (premultiplied RGBA; null
    // shows nothing).
    void Set(const QImage& painted);
    uint32_t Width();
    uint32_t Height();
    // Graphics thread: draws the picture at its own size, or stretched to cx x cy.
    // With an effect, libobs' technique is already running (a source's render);
    // without, the default effect is run here (a filter that draws itself).
    void Render(gs_effect_t* effect, uint32_t cx = 0, uint32_t cy = 0);

private:
    std::mutex m_lock;
    QImage m_painted;                   // waiting for the graphics thread
    bool m_bPending = false;
    gs_texture_t* m_pTexture = nullptr; // graphics thread only
    uint32_t m_cx = 0, m_cy = 0;
};
