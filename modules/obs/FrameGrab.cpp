// The composed output picture, copied from the graphics card as BGRA rows.
#include "ObsCore.h"
#include "EngineLog.h"
#include "ObsRuntime.h"
#include <cstring>

namespace {

// Copies the staged rows into buffer; libobs' RGBA textures get red and blue swapped.
void CopyRows(const uint8_t* data, uint32_t lineSize, int width, int height, bool swapRedBlue, uint8_t* buffer)
{
    int rowBytes = width * 4;
    for (int y = 0; y < height; ++y) {
        const uint8_t* from = data + (size_t)y * lineSize;
        uint8_t* to = buffer + (size_t)y * rowBytes;
        if (!swapRedBlue) {
            memcpy(to, from, (size_t)rowBytes);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            to[x * 4 + 0] = from[x * 4 + 2];
            to[x * 4 + 1] = from[x * 4 + 1];
            to[x * 4 + 2] = from[x * 4 + 0];
            to[x * 4 + 3] = from[x * 4 + 3];
        }
    }
}

// Stages the main texture and copies it; false when the card gives no picture.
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
                CopyRows(data, lineSize, width, height, format == GS_RGBA, buffer);
                gs_stagesurface_unmap(stage);
                ok = true;
            }
            gs_stagesurface_destroy(stage);
        }
    }
    obs_leave_graphics();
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
