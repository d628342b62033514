// The composed output picture, copied from the graphics card as BGRA rows.
#include "ObsCore.h"
#include "EngineLog.h"
#include "ObsRuntime.h"
#include <cstring>
#include <utility>

namespace {

// Copies the staged rows into buffer, as they are.
void CopyRows(const uint8_t* data, uint32_t lineSize, int width, int height, uint8_t* buffer)
{
    size_t rowBytes = (size_t)width * 4;
    for (int y = 0; y < height; ++y) memcpy(buffer + (size_t)y * rowBytes, data + (size_t)y * lineSize, rowBytes);
}

void SwapRedBlue(uint8_t* buffer, size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i) std::swap(buffer[i * 4], buffer[i * 4 + 2]);
}

// Stages the main texture and copies it; false when the card gives no picture. The
// graphics thread waits while the rows are copied, so libobs' RGBA rows get their
// red and blue swapped only after it is let go.
bool StageMainTexture(int width, int height, uint8_t* buffer)
{
    bool ok = false;
    obs_enter_graphics();
    gs_texture_t* texture = obs_get_main_texture();
    enum gs_color_format format = texture ? gs_texture_get_color_format(texture) : GS_UNKNOWN;
    bool known = format == GS_RGBA || format == GS_BGRA || format == GS_BGRX;
    if (texture && known && (int)gs_texture_get_width(texture) == width &&
        (int)gs_texture_get_height(texture) == height) {
        gs_stagesurf_t* stage = gs_stagesurface_create((uint32_t)width, (uint32_t)height, format);
        uint8_t* data = nullptr;
        uint32_t lineSize = 0;
        if (stage) {
            gs_stage_texture(stage, texture);
            if (gs_stagesurface_map(stage, &data, &lineSize)) {
                CopyRows(data, lineSize, width, height, buffer);
                gs_stagesurface_unmap(stage);
                ok = true;
            }
            gs_stagesurface_destroy(stage);
        }
    }
    obs_leave_graphics();
    if (ok && format == GS_RGBA) SwapRedBlue(buffer, (size_t)width * height);
    return ok;
}

} // namespace

int CObsCore::GetCurrentPic(uint8_t* buffer, int size, int* rowBytes, int* height)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (rowBytes) *rowBytes = 0;
    if (height) *height = 0;
    if (!m_bInitialized || !buffer || !rowBytes || !height) return -1;
    int w = m_runningVideo.width, h = m_runningVideo.height;
    *rowBytes = w * 4;
    *height = h;
    long long needed = (long long)w * h * 4;
    if (size < needed) return 0;
    // Right after a start the card may not have drawn the first picture yet.
    if (!WaitForObsPicture(2000) || !StageMainTexture(w, h, buffer)) {
        ENGINE_LOG(kEngineError, L"OBS GetCurrentPic: no picture from the card");
        return -1;
    }
    return (int)needed;
}
