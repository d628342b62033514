#include "PaintedTexture.h"

CPaintedTexture::~CPaintedTexture()
{
    // The last holder of a source may be the picture worker, after the engine has
    // shut down (and freed its textures with the graphics device).
    if (!m_pTexture || !obs_initialized()) return;
    obs_enter_graphics();
    gs_texture_destroy(m_pTexture);
    obs_leave_graphics();
}

void CPaintedTexture::Set(const QImage& painted)
{
    QImage rgba = painted.isNull() || painted.format() == QImage::Format_RGBA8888_Premultiplied
                      ? painted
                      : painted.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    std::lock_guard<std::mutex> guard(m_lock);
    m_cx = (uint32_t)rgba.width();
    m_cy = (uint32_t)rgba.height();
    m_painted = rgba;
    m_bPending = true;
}

uint32_t CPaintedTexture::Width()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cx;
}

uint32_t CPaintedTexture::Height()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cy;
}

void CPaintedTexture::Render(gs_effect_t* effect, uint32_t cx, uint32_t cy)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bPending) {
        if (m_pTexture) gs_texture_destroy(m_pTexture);
        m_pTexture = nullptr;
        if (!m_painted.isNull()) {
            const uint8_t* bits = m_painted.constBits();
            m_pTexture = gs_texture_create(m_cx, m_cy, GS_RGBA, 1, &bits, 0);
        }
        m_painted = QImage();
        m_bPending = false;
    }
    if (!m_pTexture) return;
    if (!cx || !cy) {
        cx = m_cx;
        cy = m_cy;
    }
    gs_blend_state_push();
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);   // the picture is premultiplied
    if (effect) {
        gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), m_pTexture);
        gs_draw_sprite(m_pTexture, 0, cx, cy);
    } else {
        gs_effect_t* own = obs_get_base_effect(OBS_EFFECT_DEFAULT);
        gs_effect_set_texture(gs_effect_get_param_by_name(own, "image"), m_pTexture);
        while (gs_effect_loop(own, "Draw")) gs_draw_sprite(m_pTexture, 0, cx, cy);
    }
    gs_blend_state_pop();
}
