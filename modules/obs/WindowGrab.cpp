#include "WindowGrab.h"
#include "EngineLog.h"
#include "SourceKinds.h"
#include "XcbReply.h"
#include <util/platform.h>
#include <xcb/composite.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <QImage>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

const char kWindowGrabId[] = "kavro_window_grab";

namespace {

const char kIdKey[] = "window_id";
const char kTitleKey[] = "window_title";
const char kClassKey[] = "window_class";
const char kCursorKey[] = "show_cursor";

// A window larger than this is not read: one picture would be 256 MB.
const uint32_t kMaxGrabSide = 8192;
// How often windows that went are looked for again (a full listing of the server),
// and a lost X server connected to again.
const auto kSearchEvery = std::chrono::seconds(1);

using Clock = std::chrono::steady_clock;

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

// The size a picture of width x height is handed over at: as it is when the canvas
// holds it, else scaled down, its proportions kept, to fit the canvas; a larger
// picture could never show more and would cost the video thread its copy and upload.
void FitToCanvas(uint32_t width, uint32_t height, uint32_t* fitWidth, uint32_t* fitHeight)
{
    *fitWidth = width;
    *fitHeight = height;
    obs_video_info video = {};
    if (!obs_get_video_info(&video) || video.base_width == 0 || video.base_height == 0) return;
    if (width <= video.base_width && height <= video.base_height) return;
    double scale = std::min((double)video.base_width / width, (double)video.base_height / height);
    *fitWidth = std::clamp<uint32_t>((uint32_t)(width * scale + 0.5), 1, video.base_width);
    *fitHeight = std::clamp<uint32_t>((uint32_t)(height * scale + 0.5), 1, video.base_height);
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

// One source: what libobs asked for, and the window the capture thread found for it.
struct stCapture {
    explicit stCapture(obs_source_t* s) : source(s) {}
    obs_source_t* const source;

    // Under the capture thread's lock.
    stTarget target;
    bool changed = true;

    // Pictures go to the source only while it exists: its destroy sets gone under
    // this lock, which is never held while the X server is waited for.
    std::mutex outputLock;
    bool gone = false;

    // The capture thread's own.
    stTarget used;
    xcb_window_t window = 0;
    Clock::time_point nextSearch;
};

bool Showing(stCapture& capture)
{
    std::lock_guard<std::mutex> guard(capture.outputLock);
    return !capture.gone && obs_source_showing(capture.source);
}

// A null frame clears the source's picture.
void Output(stCapture& capture, const obs_source_frame* frame)
{
    std::lock_guard<std::mutex> guard(capture.outputLock);
    if (!capture.gone) obs_source_output_video(capture.source, frame);
}

// What the X server offers the capture thread's connection.
struct stServer {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    bool composite = false, fixes = false, shm = false;
};

bool FourBytesAPixel(xcb_connection_t* connection, uint8_t depth)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth) return it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
    return false;
}

// One window read for every capture of it (with or without the pointer): its
// redirection and its pictures. Redirected, the window keeps a picture of its own
// while others cover it; the server ends the redirection when it is released or the
// connection closes. The capture thread's own.
class CWindowReader {
public:
    enum eRead { kFrame, kKeep, kGone };

    CWindowReader(stServer& server, xcb_window_t window) : m_server(server), m_window(window)
    {
        if (m_server.composite)
            xcb_composite_redirect_window(m_server.connection, m_window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    }
    ~CWindowReader()
    {
        if (m_server.composite)
            xcb_composite_unredirect_window(m_server.connection, m_window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        if (m_pShared) {
            xcb_shm_detach(m_server.connection, m_segment);
            munmap(m_pShared, m_sharedSize);
        }
    }
    CWindowReader(const CWindowReader&) = delete;
    CWindowReader& operator=(const CWindowReader&) = delete;

    // One picture of the window in frame, valid until the next read; kGone once the
    // window is gone. A window not shown (minimised) keeps its last picture.
    eRead Read(bool showCursor, obs_source_frame* frame)
    {
        xcb_connection_t* connection = m_server.connection;
        auto geometryAsk = xcb_get_geometry(connection, m_window);
        auto attributesAsk = xcb_get_window_attributes(connection, m_window);
        XcbReply<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(connection, geometryAsk, nullptr)};
        XcbReply<xcb_get_window_attributes_reply_t> attributes{
            xcb_get_window_attributes_reply(connection, attributesAsk, nullptr)};
        if (!geometry || !attributes) return kGone;
        if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) return kKeep;
        uint32_t width = geometry->width, height = geometry->height;
        if (width == 0 || height == 0 || width > kMaxGrabSide || height > kMaxGrabSide ||
            !FourBytesAPixel(connection, geometry->depth)) {
            if (!m_bRefusalLogged)
                ENGINE_LOG(kEngineWarning, L"OBS window capture: window %lu of %ux%u depth %u is not read",
                           (unsigned long)m_window, width, height, (unsigned)geometry->depth);
            m_bRefusalLogged = true;
            return kKeep;
        }
        uint8_t* pixels = Pixels(width, height);
        if (!pixels) return kKeep;   // resized or unmapped between the questions: asked again next frame
        if (showCursor && m_server.fixes) DrawCursor(reinterpret_cast<uint32_t*>(pixels), width, height);
        // A window of depth 32 has an alpha channel of its own (premultiplied, as X
        // pictures are); others' fourth byte is unset.
        bool alpha = geometry->depth == 32;
        *frame = {};
        frame->format = alpha ? VIDEO_FORMAT_BGRA : VIDEO_FORMAT_BGRX;
        frame->timestamp = os_gettime_ns();
        uint32_t fitWidth = 0, fitHeight = 0;
        FitToCanvas(width, height, &fitWidth, &fitHeight);
        if (fitWidth == width && fitHeight == height) {
            frame->data[0] = pixels;
            frame->linesize[0] = width * 4;
        } else {
            QImage whole(pixels, (int)width, (int)height, (int)width * 4,
                         alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
            m_scaled = whole.scaled((int)fitWidth, (int)fitHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (m_scaled.isNull()) return kKeep;
            frame->data[0] = m_scaled.bits();
            frame->linesize[0] = (uint32_t)m_scaled.bytesPerLine();
        }
        frame->width = fitWidth;
        frame->height = fitHeight;
        return kFrame;
    }

private:
    // The window's pixels, 4 bytes each, rows of width; null when the server gave none.
    uint8_t* Pixels(uint32_t width, uint32_t height)
    {
        xcb_connection_t* connection = m_server.connection;
        xcb_drawable_t drawable = m_window;
        xcb_pixmap_t pixmap = 0;
        if (m_server.composite) {
            pixmap = xcb_generate_id(connection);
            xcb_composite_name_window_pixmap(connection, m_window, pixmap);
            drawable = pixmap;
        }
        size_t size = (size_t)width * height * 4;
        uint8_t* pixels = nullptr;
        xcb_generic_error_t* error = nullptr;
        m_reply.reset();
        if (Shared(size)) {
            auto sharedAsk = xcb_shm_get_image(connection, drawable, 0, 0, (uint16_t)width, (uint16_t)height, ~0u,
                                               XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment, 0);
            if (pixmap) xcb_free_pixmap(connection, pixmap);
            XcbReply<xcb_shm_get_image_reply_t> shared{xcb_shm_get_image_reply(connection, sharedAsk, &error)};
            if (shared && shared->size >= size) pixels = m_pShared;
        } else {
            auto imageAsk = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, 0, 0, (uint16_t)width,
                                          (uint16_t)height, ~0u);
            if (pixmap) xcb_free_pixmap(connection, pixmap);
            m_reply.reset(xcb_get_image_reply(connection, imageAsk, &error));
            if (m_reply && (size_t)xcb_get_image_data_length(m_reply.get()) >= size)
                pixels = xcb_get_image_data(m_reply.get());
        }
        std::free(error);
        return pixels;
    }

    // A segment shared with the server of at least size bytes, so that a picture does
    // not travel through the connection; false where the server offers none (the
    // picture then comes in the answer).
    bool Shared(size_t size)
    {
        if (!m_server.shm) return false;
        if (m_pShared && size <= m_sharedSize) return true;
        if (m_pShared) {
            xcb_shm_detach(m_server.connection, m_segment);
            munmap(m_pShared, m_sharedSize);
            m_pShared = nullptr;
        }
        int fd = memfd_create("kavro-window-grab", MFD_CLOEXEC);
        void* memory = fd >= 0 && ftruncate(fd, (off_t)size) == 0
                           ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                           : MAP_FAILED;
        xcb_generic_error_t* error = nullptr;
        if (memory != MAP_FAILED) {
            m_segment = xcb_generate_id(m_server.connection);
            // The connection takes the descriptor and closes it once sent.
            error = xcb_request_check(m_server.connection,
                                      xcb_shm_attach_fd_checked(m_server.connection, m_segment, fd, 0));
            fd = -1;
        }
        if (fd >= 0) close(fd);
        if (memory == MAP_FAILED || error) {
            std::free(error);
            if (memory != MAP_FAILED) munmap(memory, size);
            m_server.shm = false;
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
        xcb_connection_t* connection = m_server.connection;
        auto placeAsk = xcb_translate_coordinates(connection, m_window, m_server.root, 0, 0);
        auto cursorAsk = xcb_xfixes_get_cursor_image(connection);
        XcbReply<xcb_translate_coordinates_reply_t> place{xcb_translate_coordinates_reply(connection, placeAsk, nullptr)};
        XcbReply<xcb_xfixes_get_cursor_image_reply_t> cursor{
            xcb_xfixes_get_cursor_image_reply(connection, cursorAsk, nullptr)};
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

    stServer& m_server;
    const xcb_window_t m_window;
    bool m_bRefusalLogged = false;
    xcb_shm_seg_t m_segment = 0;
    uint8_t* m_pShared = nullptr;   // m_sharedSize bytes, shared with the server as m_segment
    size_t m_sharedSize = 0;
    XcbReply<xcb_get_image_reply_t> m_reply;   // the picture, where no segment is shared
    QImage m_scaled;                           // the picture fitted to the canvas
};

// The one thread and X connection that serve every capture: an X server takes a few
// hundred clients in all, and a thread and connection per source ran it out of them.
// Captures of one window share one read of it. The thread starts with the first
// capture and is joined, its connection closed, when the last goes.
class CCaptureThread {
public:
    void Add(const std::shared_ptr<stCapture>& capture)
    {
        std::lock_guard<std::mutex> life(m_lifeLock);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_captures.push_back(capture);
        }
        m_wake.notify_all();
        if (m_thread.joinable()) return;
        m_nextConnect = Clock::time_point();   // a new start connects at once
        m_thread = std::thread([this] { Run(); });
    }

    // No picture reaches the capture's source once this returned. Waits for the X
    // server only when the last capture goes, and then not past the shut connection.
    void Remove(const std::shared_ptr<stCapture>& capture)
    {
        std::lock_guard<std::mutex> life(m_lifeLock);
        bool last = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_captures.erase(std::remove(m_captures.begin(), m_captures.end(), capture), m_captures.end());
            last = m_captures.empty();
            if (last) {
                m_bStop = true;
                if (m_pConnection) shutdown(xcb_get_file_descriptor(m_pConnection), SHUT_RDWR);
            }
        }
        {
            std::lock_guard<std::mutex> guard(capture->outputLock);
            capture->gone = true;
        }
        if (!last) return;
        m_wake.notify_all();
        m_thread.join();
        m_bStop = false;
    }

    void Update(stCapture& capture, obs_data_t* settings)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            capture.target = TargetOf(settings);
            capture.changed = true;
        }
        m_wake.notify_all();
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_bStop) {
            Clock::time_point start = Clock::now();
            std::vector<std::shared_ptr<stCapture>> captures = m_captures;
            for (const auto& capture : captures) TakeChange(*capture);
            lock.unlock();
            Round(captures);
            lock.lock();
            m_wake.wait_until(lock, start + FramePeriod(), [this] {
                return m_bStop || std::any_of(m_captures.begin(), m_captures.end(), [](const auto& c) { return c->changed; });
            });
        }
        lock.unlock();
        Disconnect();
    }

    // Under m_lock: a capture asked for another window looks for it at once.
    static void TakeChange(stCapture& capture)
    {
        if (!capture.changed) return;
        capture.changed = false;
        capture.used = capture.target;
        capture.window = 0;
        capture.nextSearch = Clock::time_point();
    }

    void Round(const std::vector<std::shared_ptr<stCapture>>& captures)
    {
        if (!Connected()) return;
        Search(captures);
        ReadWindows(captures);
        // Errors of requests that have no reply arrive as events: read and dropped.
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_server.connection)) std::free(event);
        if (xcb_connection_has_error(m_server.connection)) {
            if (!Stopping())
                ENGINE_LOG(kEngineWarning, L"OBS window capture: the X server connection broke; connecting again");
            for (const auto& capture : captures) capture->window = 0;
            Disconnect();
        }
    }

    // The last capture went: the connection was shut, and its end is no fault.
    bool Stopping()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_bStop;
    }

    // Captures that lost their window look for it, all in one listing.
    void Search(const std::vector<std::shared_ptr<stCapture>>& captures)
    {
        Clock::time_point now = Clock::now();
        std::vector<stCapture*> lost;
        std::vector<stCaptureQuery> queries;
        for (const auto& capture : captures)
            if (!capture->window && now >= capture->nextSearch) {
                lost.push_back(capture.get());
                queries.push_back({capture->used.title, capture->used.windowClass, capture->used.id});
            }
        if (lost.empty()) return;
        std::vector<unsigned long> ids = FindCaptureWindowIds(queries);
        for (size_t i = 0; i < lost.size(); ++i) {
            lost[i]->window = (xcb_window_t)ids[i];
            lost[i]->nextSearch = now + kSearchEvery;
        }
    }

    // Each window that a shown capture shows is read once, its picture handed to all
    // of them; readers of windows no capture holds any more go.
    void ReadWindows(const std::vector<std::shared_ptr<stCapture>>& captures)
    {
        std::map<stReaderKey, std::vector<stCapture*>> shown;
        std::map<stReaderKey, std::unique_ptr<CWindowReader>> held;
        for (const auto& capture : captures) {
            if (!capture->window) continue;
            stReaderKey key{capture->window, capture->used.showCursor};
            if (!held.count(key)) {
                auto kept = m_readers.find(key);
                held[key] = kept != m_readers.end() ? std::move(kept->second)
                                                    : std::make_unique<CWindowReader>(m_server, key.window);
            }
            if (Showing(*capture)) shown[key].push_back(capture.get());
        }
        m_readers.swap(held);   // those no capture held go with `held`
        for (const auto& [key, users] : shown) {
            obs_source_frame frame = {};
            CWindowReader::eRead read = m_readers[key]->Read(key.cursor, &frame);
            if (read == CWindowReader::kKeep) continue;
            for (stCapture* capture : users) {
                // The window went: nothing shows until it is found again.
                if (read == CWindowReader::kGone) capture->window = 0;
                Output(*capture, read == CWindowReader::kFrame ? &frame : nullptr);
            }
        }
    }

    // A connection with what its server offers; tried again a while after failing.
    bool Connected()
    {
        if (m_server.connection) return true;
        if (Clock::now() < m_nextConnect) return false;
        m_nextConnect = Clock::now() + kSearchEvery;
        int screenNumber = 0;
        xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_pConnection = connection;
        }
        m_server = {connection, screens.rem ? screens.data->root : 0u};
        if (xcb_connection_has_error(connection) || !m_server.root || !AskExtensions()) {
            ENGINE_LOG(kEngineError, L"OBS window capture: the X server cannot be asked");
            Disconnect();
            return false;
        }
        return true;
    }

    bool AskExtensions()
    {
        xcb_connection_t* connection = m_server.connection;
        auto composite = xcb_composite_query_version(connection, 0, 2);
        auto fixes = xcb_xfixes_query_version(connection, 4, 0);
        auto shm = xcb_shm_query_version(connection);
        XcbReply<xcb_composite_query_version_reply_t> c{xcb_composite_query_version_reply(connection, composite, nullptr)};
        XcbReply<xcb_xfixes_query_version_reply_t> f{xcb_xfixes_query_version_reply(connection, fixes, nullptr)};
        XcbReply<xcb_shm_query_version_reply_t> m{xcb_shm_query_version_reply(connection, shm, nullptr)};
        // Segments handed over as file descriptors came with version 1.2.
        m_server.shm = m && (m->major_version > 1 || (m->major_version == 1 && m->minor_version >= 2));
        // Without Composite a covered part of the window reads as what covers it.
        m_server.composite = c && (c->major_version > 0 || c->minor_version >= 2);
        m_server.fixes = f && f->major_version >= 1;
        if (!m_server.composite)
            ENGINE_LOG(kEngineWarning, L"OBS window capture: no Composite; covered parts show what covers them");
        return !xcb_connection_has_error(connection);
    }

    // The server lets the shared segments and redirections go with the connection.
    void Disconnect()
    {
        m_readers.clear();
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_pConnection) xcb_disconnect(m_pConnection);
        m_pConnection = nullptr;
        m_server = {};
    }

    struct stReaderKey {
        xcb_window_t window;
        bool cursor;
        bool operator<(const stReaderKey& o) const { return window != o.window ? window < o.window : cursor < o.cursor; }
    };

    std::mutex m_lifeLock;   // held while the thread is started or joined
    std::thread m_thread;

    std::mutex m_lock;   // guards the captures' targets and the three below
    std::condition_variable m_wake;
    std::vector<std::shared_ptr<stCapture>> m_captures;
    bool m_bStop = false;
    xcb_connection_t* m_pConnection = nullptr;   // shut from Remove, so a wait on the server ends

    // The capture thread's own.
    stServer m_server;
    Clock::time_point m_nextConnect;
    std::map<stReaderKey, std::unique_ptr<CWindowReader>> m_readers;
};

// Never destroyed: a source may be destroyed while the process ends.
CCaptureThread& CaptureThread()
{
    static CCaptureThread* thread = new CCaptureThread;
    return *thread;
}

const char* GrabName(void*)
{
    return "Kavro window capture";
}

void* GrabCreate(obs_data_t* settings, obs_source_t* source)
{
    obs_source_set_async_unbuffered(source, true);
    auto* capture = new std::shared_ptr<stCapture>(std::make_shared<stCapture>(source));
    (*capture)->target = TargetOf(settings);
    CaptureThread().Add(*capture);
    return capture;
}

void GrabDestroy(void* data)
{
    auto* capture = static_cast<std::shared_ptr<stCapture>*>(data);
    CaptureThread().Remove(*capture);
    delete capture;
}

void GrabUpdate(void* data, obs_data_t* settings)
{
    CaptureThread().Update(**static_cast<std::shared_ptr<stCapture>*>(data), settings);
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
