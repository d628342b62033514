#include "WindowGrab.h"
#include "EngineLog.h"
#include "SourceKinds.h"
#include "XcbReply.h"
#include <util/platform.h>
#include <xcb/composite.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

const char kWindowGrabId[] = "kavro_window_grab";

namespace {

const char kIdKey[] = "window_id";
const char kTitleKey[] = "window_title";
const char kClassKey[] = "window_class";
const char kCursorKey[] = "show_cursor";

// A window larger than this is not read: one picture would be 256 MB.
const uint32_t kMaxGrabSide = 8192;
// How often a window that went is looked for again (a full listing of the server).
const auto kSearchEvery = std::chrono::seconds(1);

struct stTarget {
    unsigned long id = 0;
    std::wstring title, windowClass;
    bool showCursor = true;
};

stTarget TargetOf(obs_data_t* settings)
{
    stTarget target;
    target.id = (unsigned long)obs_data_get_int(settings, kIdKey);
    target.title = FromUtf8(obs_data_get_string(settings, kTitleKey));
    target.windowClass = FromUtf8(obs_data_get_string(settings, kClassKey));
    target.showCursor = obs_data_get_bool(settings, kCursorKey);
    return target;
}

// The video's frame interval: the capture reads no more pictures than are composed.
std::chrono::microseconds FramePeriod()
{
    obs_video_info video = {};
    if (!obs_get_video_info(&video) || video.fps_num == 0) return std::chrono::microseconds(40000);
    return std::chrono::microseconds(std::max<uint64_t>(1000000ull * video.fps_den / video.fps_num, 1000));
}

// src over dst, both 0xAARRGGBB with src premultiplied (as the X server gives cursors).
uint32_t Over(uint32_t src, uint32_t dst)
{
    uint32_t keep = 255 - (src >> 24), out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t channel = ((src >> shift) & 0xFF) + ((dst >> shift) & 0xFF) * keep / 255;
        out |= std::min<uint32_t>(channel, 255) << shift;
    }
    return out;
}

class CWindowGrab {
public:
    CWindowGrab(obs_source_t* source, obs_data_t* settings) : m_pSource(source), m_target(TargetOf(settings))
    {
        obs_source_set_async_unbuffered(source, true);
        int screenNumber = 0;
        m_pConnection = xcb_connect(nullptr, &screenNumber);
        if (!xcb_connection_has_error(m_pConnection)) {
            xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_pConnection));
            for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
            m_root = screens.rem ? screens.data->root : 0;
        }
        m_thread = std::thread([this] { Run(); });
    }

    // A wait on the server ends when the connection is shut: the thread is joined
    // even when the server no longer answers.
    ~CWindowGrab()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bStop = true;
        }
        m_wake.notify_all();
        shutdown(xcb_get_file_descriptor(m_pConnection), SHUT_RDWR);
        m_thread.join();
        xcb_disconnect(m_pConnection);   // the server lets the shared segment go with it
        if (m_pShared) munmap(m_pShared, m_sharedSize);
    }

    void Update(obs_data_t* settings)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_target = TargetOf(settings);
            m_bChanged = true;
        }
        m_wake.notify_all();
    }

private:
    void Run()
    {
        if (!m_root || !AskExtensions()) {
            ENGINE_LOG(kEngineError, L"OBS window capture: the X server cannot be asked");
            return;
        }
        stTarget target;
        auto nextSearch = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(m_lock);
        m_bChanged = true;
        while (!m_bStop) {
            if (m_bChanged) {
                target = m_target;
                m_bChanged = false;
                Release();
                nextSearch = std::chrono::steady_clock::now();
            }
            lock.unlock();
            if (!m_window && std::chrono::steady_clock::now() >= nextSearch) {
                nextSearch = std::chrono::steady_clock::now() + kSearchEvery;
                Take(FindCaptureWindowId(target.title, target.windowClass, target.id));
            }
            if (m_window && obs_source_showing(m_pSource) && !Grab(target.showCursor)) {
                Release();   // the window went: nothing shows until it is found again
                obs_source_output_video(m_pSource, nullptr);
            }
            DropEvents();
            lock.lock();
            if (xcb_connection_has_error(m_pConnection)) break;
            m_wake.wait_for(lock, FramePeriod(), [this] { return m_bStop || m_bChanged; });
        }
    }

    bool AskExtensions()
    {
        auto composite = xcb_composite_query_version(m_pConnection, 0, 2);
        auto fixes = xcb_xfixes_query_version(m_pConnection, 4, 0);
        auto shm = xcb_shm_query_version(m_pConnection);
        XcbReply<xcb_composite_query_version_reply_t> c{
            xcb_composite_query_version_reply(m_pConnection, composite, nullptr)};
        XcbReply<xcb_xfixes_query_version_reply_t> f{xcb_xfixes_query_version_reply(m_pConnection, fixes, nullptr)};
        XcbReply<xcb_shm_query_version_reply_t> m{xcb_shm_query_version_reply(m_pConnection, shm, nullptr)};
        // Segments handed over as file descriptors came with version 1.2.
        m_bShm = m && (m->major_version > 1 || (m->major_version == 1 && m->minor_version >= 2));
        // Without Composite a covered part of the window reads as what covers it.
        m_bComposite = c && (c->major_version > 0 || c->minor_version >= 2);
        m_bFixes = f && f->major_version >= 1;
        if (!m_bComposite)
            ENGINE_LOG(kEngineWarning, L"OBS window capture: no Composite; covered parts show what covers them");
        return !xcb_connection_has_error(m_pConnection);
    }

    // Redirected, the window keeps a picture of its own while others cover it; the
    // server ends the redirection when it is released or the connection closes.
    void Take(unsigned long id)
    {
        m_window = (xcb_window_t)id;
        if (m_window && m_bComposite)
            xcb_composite_redirect_window(m_pConnection, m_window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    }
    void Release()
    {
        if (m_window && m_bComposite)
            xcb_composite_unredirect_window(m_pConnection, m_window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        m_window = 0;
    }

    // Errors of requests that have no reply arrive as events: read and dropped.
    void DropEvents()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_pConnection)) std::free(event);
    }

    bool FourBytesAPixel(uint8_t depth) const
    {
        const xcb_setup_t* setup = xcb_get_setup(m_pConnection);
        if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
        for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
            if (it.data->depth == depth) return it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
        return false;
    }

    // One picture of the window to libobs; false once the window is gone. A window
    // not shown (minimised) keeps its last picture.
    bool Grab(bool showCursor)
    {
        auto geometryAsk = xcb_get_geometry(m_pConnection, m_window);
        auto attributesAsk = xcb_get_window_attributes(m_pConnection, m_window);
        XcbReply<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(m_pConnection, geometryAsk, nullptr)};
        XcbReply<xcb_get_window_attributes_reply_t> attributes{
            xcb_get_window_attributes_reply(m_pConnection, attributesAsk, nullptr)};
        if (!geometry || !attributes) return false;
        if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) return true;
        uint32_t width = geometry->width, height = geometry->height;
        if (width == 0 || height == 0 || width > kMaxGrabSide || height > kMaxGrabSide ||
            !FourBytesAPixel(geometry->depth)) {
            if (!m_bRefusalLogged)
                ENGINE_LOG(kEngineWarning, L"OBS window capture: window %lu of %ux%u depth %u is not read",
                           (unsigned long)m_window, width, height, (unsigned)geometry->depth);
            m_bRefusalLogged = true;
            return true;
        }
        xcb_drawable_t drawable = m_window;
        xcb_pixmap_t pixmap = 0;
        if (m_bComposite) {
            pixmap = xcb_generate_id(m_pConnection);
            xcb_composite_name_window_pixmap(m_pConnection, m_window, pixmap);
            drawable = pixmap;
        }
        uint8_t* pixels = nullptr;
        xcb_generic_error_t* error = nullptr;
        XcbReply<xcb_get_image_reply_t> image;
        if (Shared((size_t)width * height * 4)) {
            auto sharedAsk = xcb_shm_get_image(m_pConnection, drawable, 0, 0, (uint16_t)width, (uint16_t)height, ~0u,
                                               XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment, 0);
            if (pixmap) xcb_free_pixmap(m_pConnection, pixmap);
            XcbReply<xcb_shm_get_image_reply_t> shared{xcb_shm_get_image_reply(m_pConnection, sharedAsk, &error)};
            if (shared && shared->size >= (size_t)width * height * 4) pixels = m_pShared;
        } else {
            auto imageAsk = xcb_get_image(m_pConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, 0, 0, (uint16_t)width,
                                          (uint16_t)height, ~0u);
            if (pixmap) xcb_free_pixmap(m_pConnection, pixmap);
            image.reset(xcb_get_image_reply(m_pConnection, imageAsk, &error));
            if (image && xcb_get_image_data_length(image.get()) >= (int)(width * height * 4))
                pixels = xcb_get_image_data(image.get());
        }
        // A window resized or unmapped between the questions answers with an error:
        // the next frame asks again.
        std::free(error);
        if (!pixels) return true;
        if (showCursor && m_bFixes) DrawCursor(reinterpret_cast<uint32_t*>(pixels), width, height);
        obs_source_frame frame = {};
        frame.data[0] = pixels;
        frame.linesize[0] = width * 4;
        frame.width = width;
        frame.height = height;
        // A window of depth 32 has an alpha channel of its own; others' fourth byte is unset.
        frame.format = geometry->depth == 32 ? VIDEO_FORMAT_BGRA : VIDEO_FORMAT_BGRX;
        frame.timestamp = os_gettime_ns();
        obs_source_output_video(m_pSource, &frame);
        return true;
    }

    // A segment shared with the server of at least size bytes, so that a picture does
    // not travel through the connection; false where the server offers none (the
    // picture then comes in the answer).
    bool Shared(size_t size)
    {
        if (!m_bShm) return false;
        if (m_pShared && size <= m_sharedSize) return true;
        if (m_pShared) {
            xcb_shm_detach(m_pConnection, m_segment);
            munmap(m_pShared, m_sharedSize);
            m_pShared = nullptr;
        }
        int fd = memfd_create("kavro-window-grab", MFD_CLOEXEC);
        void* memory = fd >= 0 && ftruncate(fd, (off_t)size) == 0
                           ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                           : MAP_FAILED;
        xcb_generic_error_t* error = nullptr;
        if (memory != MAP_FAILED) {
            m_segment = xcb_generate_id(m_pConnection);
            // The connection takes the descriptor and closes it once sent.
            error = xcb_request_check(m_pConnection, xcb_shm_attach_fd_checked(m_pConnection, m_segment, fd, 0));
            fd = -1;
        }
        if (fd >= 0) close(fd);
        if (memory == MAP_FAILED || error) {
            std::free(error);
            if (memory != MAP_FAILED) munmap(memory, size);
            m_bShm = false;
            ENGINE_LOG(kEngineWarning,
                       L"OBS window capture: no segment shared with the X server; pictures come through the connection");
            return false;
        }
        m_pShared = static_cast<uint8_t*>(memory);
        m_sharedSize = size;
        return true;
    }

    // The pointer's picture where it lies over the window.
    void DrawCursor(uint32_t* pixels, uint32_t width, uint32_t height)
    {
        auto placeAsk = xcb_translate_coordinates(m_pConnection, m_window, m_root, 0, 0);
        auto cursorAsk = xcb_xfixes_get_cursor_image(m_pConnection);
        XcbReply<xcb_translate_coordinates_reply_t> place{
            xcb_translate_coordinates_reply(m_pConnection, placeAsk, nullptr)};
        XcbReply<xcb_xfixes_get_cursor_image_reply_t> cursor{
            xcb_xfixes_get_cursor_image_reply(m_pConnection, cursorAsk, nullptr)};
        if (!place || !cursor) return;
        const uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
        if (xcb_xfixes_get_cursor_image_cursor_image_length(cursor.get()) < cursor->width * cursor->height) return;
        int left = cursor->x - cursor->xhot - place->dst_x, top = cursor->y - cursor->yhot - place->dst_y;
        for (int y = std::max(0, -top); y < cursor->height && top + y < (int)height; ++y)
            for (int x = std::max(0, -left); x < cursor->width && left + x < (int)width; ++x) {
                uint32_t& pixel = pixels[(size_t)(top + y) * width + (size_t)(left + x)];
                pixel = Over(image[(size_t)y * cursor->width + (size_t)x], pixel);
            }
    }

    obs_source_t* m_pSource;
    xcb_connection_t* m_pConnection = nullptr;
    std::thread m_thread;

    std::mutex m_lock;                    // guards the three below
    std::condition_variable m_wake;
    bool m_bStop = false, m_bChanged = false;
    stTarget m_target;

    // The capture thread's own.
    xcb_window_t m_root = 0, m_window = 0;
    bool m_bComposite = false, m_bFixes = false, m_bShm = false, m_bRefusalLogged = false;
    xcb_shm_seg_t m_segment = 0;
    uint8_t* m_pShared = nullptr;   // m_sharedSize bytes, shared with the server as m_segment
    size_t m_sharedSize = 0;
};

const char* GrabName(void*)
{
    return "Kavro window capture";
}

void* GrabCreate(obs_data_t* settings, obs_source_t* source)
{
    return new CWindowGrab(source, settings);
}

void GrabDestroy(void* data)
{
    delete static_cast<CWindowGrab*>(data);
}

void GrabUpdate(void* data, obs_data_t* settings)
{
    static_cast<CWindowGrab*>(data)->Update(settings);
}

obs_source_info MakeType()
{
    obs_source_info info = {};
    info.id = kWindowGrabId;
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.output_flags = OBS_SOURCE_ASYNC_VIDEO | OBS_SOURCE_DO_NOT_DUPLICATE;
    info.get_name = GrabName;
    info.create = GrabCreate;
    info.destroy = GrabDestroy;
    info.update = GrabUpdate;
    return info;
}

} // namespace

const obs_source_info* WindowGrabType()
{
    static const obs_source_info info = MakeType();
    return &info;
}

OBSDataAutoRelease WindowGrabSettings(unsigned long id, const std::wstring& title, const std::wstring& windowClass,
                                      bool showCursor)
{
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_int(settings, kIdKey, (long long)id);
    obs_data_set_string(settings, kTitleKey, ToUtf8(title.c_str()).c_str());
    obs_data_set_string(settings, kClassKey, ToUtf8(windowClass.c_str()).c_str());
    obs_data_set_bool(settings, kCursorKey, showCursor);
    return settings;
}
