/*
 * Carries pictures made on other threads to libobs' graphics thread, which uploads and draws them.
 * Handing over a picture or a set of frames only stores it under a lock and raises a flag; the
 * next render sees the flag, frees the old textures and takes over what waits. A still picture is
 * uploaded in that render, an animation's frame when it is first drawn. CBackgroundPaint feeds the
 * still pictures: it keeps at most one job waiting in the worker's queue, paints the latest
 * request there and hands the result to its target if that still exists.
 */
#include "PaintedTexture.h"
#include "PackPictures.h"
#include <algorithm>

namespace {

// A caller's effect is already inside its technique loop, and libobs does not nest a second one,
// so the texture is only set and drawn once. Without an effect the default one is looped here,
// drawing once per pass.
void DrawTexture(gs_effect_t* effect, gs_texture_t* texture, uint32_t cx, uint32_t cy)
{
    if (effect) {
        gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), texture);
        gs_draw_sprite(texture, 0, cx, cy);
        return;
    }
    gs_effect_t* own = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    gs_effect_set_texture(gs_effect_get_param_by_name(own, "image"), texture);
    while (gs_effect_loop(own, "Draw")) gs_draw_sprite(texture, 0, cx, cy);
}

} // namespace

CPaintedTexture::~CPaintedTexture()
{
    // The last holder of a source may be the picture worker, after the engine has
    // shut down (and freed its textures with the graphics device).
    if ((!m_pTexture && !m_pBackground) || !obs_initialized()) return;
    // The last holder may let go on any thread, and textures may only be destroyed inside the
    // graphics context.
    obs_enter_graphics();
    if (m_pTexture) gs_texture_destroy(m_pTexture);
    if (m_pBackground) gs_texture_destroy(m_pBackground);
    obs_leave_graphics();
}

// Leaves the size invalid and the place and background at their defaults, so the other overload
// takes the ink's own size and shows it at the corner with nothing behind it.
void CPaintedTexture::Set(const QImage& painted)
{
    stPaintedPicture picture;
    picture.ink = painted;
    Set(std::move(picture));
}

void CPaintedTexture::Set(stPaintedPicture painted)
{
    // Converted before the lock is taken, so a render does not wait for it.
    if (!painted.ink.isNull() && painted.ink.format() != QImage::Format_RGBA8888_Premultiplied)
        painted.ink = painted.ink.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // A default QSize is -1 x -1, which the casts below would turn into some four billion. Ink of
    // 300 x 80 without a size makes a 300 x 80 source; no ink and no size makes 0 x 0, which
    // Render skips.
    if (!painted.size.isValid()) painted.size = painted.ink.isNull() ? QSize(0, 0) : painted.ink.size();
    std::lock_guard<std::mutex> guard(m_lock);
    m_cx = (uint32_t)painted.size.width();
    m_cy = (uint32_t)painted.size.height();
    m_painted = std::move(painted);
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
    // Held through upload and drawing, so Set, Width and Height on other threads wait for a render
    // under way.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bPending) {
        // Both go even when the new picture has only ink or only a background, so nothing of the
        // last picture stays behind.
        if (m_pTexture) gs_texture_destroy(m_pTexture);
        if (m_pBackground) gs_texture_destroy(m_pBackground);
        m_pTexture = m_pBackground = nullptr;
        const QImage& ink = m_painted.ink;
        if (!ink.isNull()) {
            // The upload expects rows without padding, 40 bytes for a width of 10. An image laid
            // over someone else's memory may have longer rows; copy() packs them.
            QImage rows = ink.bytesPerLine() == ink.width() * 4 ? ink : ink.copy();
            const uint8_t* bits = rows.constBits();
            m_pTexture = gs_texture_create((uint32_t)rows.width(), (uint32_t)rows.height(), GS_RGBA, 1, &bits, 0);
            m_inkCx = (uint32_t)rows.width();
            m_inkCy = (uint32_t)rows.height();
            m_at = m_painted.at;
        }
        if (m_painted.background.alpha() > 0) {
            // One pixel is enough, since it is stretched over the source when drawn. fill()
            // premultiplies the colour: white at alpha 128 is stored as 128 in all four channels.
            QImage pixel(1, 1, QImage::Format_RGBA8888_Premultiplied);
            pixel.fill(m_painted.background);
            const uint8_t* bits = pixel.constBits();
            m_pBackground = gs_texture_create(1, 1, GS_RGBA, 1, &bits, 0);
        }
        m_painted = stPaintedPicture();
        m_bPending = false;
    }
    if ((!m_pTexture && !m_pBackground) || !m_cx || !m_cy) return;
    // One zero side is enough to fall back to the source's own size on both.
    if (!cx || !cy) {
        cx = m_cx;
        cy = m_cy;
    }
    gs_blend_state_push();
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);   // the picture is premultiplied
    // Only ink that covers the source exactly, unstretched and with no background, is drawn
    // directly. With no ink there must be a background here, so the direct path never gets a null
    // texture.
    bool placed = m_pBackground || m_at != QPoint() || cx != m_cx || cy != m_cy || m_inkCx != m_cx || m_inkCy != m_cy;
    if (!placed) {
        DrawTexture(effect, m_pTexture, cx, cy);
    } else {
        gs_matrix_push();
        // From here on, coordinates are the source's own. A 200 x 100 source shown at 400 x 100
        // doubles x only, so ink at (10, 5) lands at (20, 5).
        gs_matrix_scale3f((float)cx / (float)m_cx, (float)cy / (float)m_cy, 1.0f);
        // Drawn before the translation, so that it starts at the source's corner and lies under
        // the ink.
        if (m_pBackground) DrawTexture(effect, m_pBackground, m_cx, m_cy);
        if (m_pTexture) {
            gs_matrix_translate3f((float)m_at.x(), (float)m_at.y(), 0.0f);
            DrawTexture(effect, m_pTexture, m_inkCx, m_inkCy);
        }
        gs_matrix_pop();
    }
    gs_blend_state_pop();
}

// ---- an animation's frames ----------------------------------------------------------------

namespace {

// Null entries are frames that have no texture yet.
void DestroyTextures(std::vector<gs_texture_t*>* textures)
{
    for (gs_texture_t* texture : *textures)
        if (texture) gs_texture_destroy(texture);
    textures->clear();
}

} // namespace

CFrameTextures::~CFrameTextures()
{
    bool any = std::any_of(m_textures.begin(), m_textures.end(), [](gs_texture_t* t) { return t != nullptr; });
    // As CPaintedTexture's: the engine may have freed its textures with the device.
    if (!any || !obs_initialized()) return;
    obs_enter_graphics();
    DestroyTextures(&m_textures);
    obs_leave_graphics();
}

void CFrameTextures::Set(std::vector<QImage> frames, PictureBudgetShare share)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The frames that waited go with their share, after the lock (as the arguments go).
    m_waiting.swap(frames);
    m_waitingShare.swap(share);
    m_bWaiting = true;
}

// Takes over a waiting set under the lock and draws without it: the frames and textures in use
// belong to this thread alone, so Set never waits for an upload.
void CFrameTextures::Render(gs_effect_t* effect, size_t frame, uint32_t cx, uint32_t cy)
{
    // Freed after the lock: a frame's pixels go with their last copy, then their share.
    PictureBudgetShare doneShare;
    std::vector<QImage> done;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_bWaiting) {
            DestroyTextures(&m_textures);
            done.swap(m_frames);
            doneShare.swap(m_share);
            m_frames.swap(m_waiting);
            m_share.swap(m_waitingShare);
            m_textures.assign(m_frames.size(), nullptr);
            m_bWaiting = false;
        }
    }
    if (m_frames.empty() || !cx || !cy) return;
    // The caller's index may still count the last set: frame 7 of a new set of 5 shows frame 0.
    if (frame >= m_frames.size()) frame = 0;
    if (!m_textures[frame]) {
        m_textures[frame] = TextureOf(m_frames[frame]);
        m_frames[frame] = QImage();
    }
    if (!m_textures[frame]) return;
    gs_blend_state_push();
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);   // the frames are premultiplied
    DrawTexture(effect, m_textures[frame], cx, cy);
    gs_blend_state_pop();
}

// ---- painting off the caller's thread ---------------------------------------------------

struct CBackgroundPaint::stShared {
    std::mutex lock;                  // guards the members below
    CPaintedTexture* target = nullptr;   // null once the source is gone
    Paint waiting;                    // the latest request not yet begun
    bool bPosted = false;             // a piece of work is on the worker's queue
};

// The state is shared with the queued job, so its lock stays valid for a job that outlives this
// object.
CBackgroundPaint::CBackgroundPaint(CPaintedTexture* target) : m_pShared(std::make_shared<stShared>())
{
    m_pShared->target = target;
}

CBackgroundPaint::~CBackgroundPaint()
{
    // The worker hands over its picture under this same lock, so once this returns it no longer
    // touches the target. The target must therefore outlive this object.
    std::lock_guard<std::mutex> guard(m_pShared->lock);
    m_pShared->target = nullptr;
    m_pShared->waiting = nullptr;
}

void CBackgroundPaint::Request(Paint paint)
{
    std::shared_ptr<stShared> shared = m_pShared;
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->waiting = std::move(paint);
        // The queued job will find the newer request: three requests before it starts cause one
        // paint, of the third.
        if (shared->bPosted) return;
        shared->bPosted = true;
    }
    bool posted = PostPictureWork([shared] {
        Paint paint;
        {
            std::lock_guard<std::mutex> guard(shared->lock);
            // Cleared before painting, so a request made during the paint posts a job of its own
            // and is not lost.
            shared->bPosted = false;
            paint = std::move(shared->waiting);
            shared->waiting = nullptr;
            if (!paint || !shared->target) return;
        }
        // Painted without the lock, so neither Request nor the destructor waits for it; the target
        // may go meanwhile and is tested again afterwards.
        stPaintedPicture painted = paint();
        std::lock_guard<std::mutex> guard(shared->lock);
        if (shared->target) shared->target->Set(std::move(painted));
    });
    if (!posted) {   // the engine is ending: nothing paints any more
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->bPosted = false;
    }
}
