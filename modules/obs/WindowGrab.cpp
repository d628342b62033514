#include "WindowGrab.h"
#include "EngineLog.h"
#include "SourceKinds.h"
#include "XcbReply.h"
#include <xcb/composite.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <X11/Xauth.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include "win32/Thread.h"
#include <thread>
#include <vector>

const char kWindowGrabId[] = "kavro_window_grab";

// ---- connections a shut ends -------------------------------------------------------

namespace {

// The cookie for the server at the other end of socket from the user's authority
// file, looked up as xcb looks it up (a server on this machine by its host name), of
// the one kind of cookie X servers hand out today; null for none.
Xauth* CookieFor(int socket, int display)
{
    sockaddr_storage peer = {};
    socklen_t length = sizeof(peer);
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return nullptr;
    unsigned short family = FamilyLocal;
    std::string address;
    auto network = [&](unsigned short kind, const void* bytes, size_t size) {
        family = kind;
        address.assign(static_cast<const char*>(bytes), size);
    };
    if (peer.ss_family == AF_INET6) {
        const in6_addr& in6 = reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&in6)) {
            in_addr in4 = {};
            std::memcpy(&in4, in6.s6_addr + 12, 4);
            if (in4.s_addr != htonl(INADDR_LOOPBACK)) network(XCB_FAMILY_INTERNET, &in4, 4);
        } else if (!IN6_IS_ADDR_LOOPBACK(&in6)) {
            network(XCB_FAMILY_INTERNET_6, in6.s6_addr, 16);
        }
    } else if (peer.ss_family == AF_INET) {
        const in_addr& in4 = reinterpret_cast<sockaddr_in*>(&peer)->sin_addr;
        if (in4.s_addr != htonl(INADDR_LOOPBACK)) network(XCB_FAMILY_INTERNET, &in4, 4);
    } else if (peer.ss_family != AF_UNIX) {
        return nullptr;
    }
    if (family == FamilyLocal) {
        char host[256] = {};
        if (gethostname(host, sizeof(host) - 1) != 0) return nullptr;
        address = host;
    }
    std::string number = std::to_string(display);
    char kind[] = "MIT-MAGIC-COOKIE-1";
    char* kinds[] = {kind};
    int kindLengths[] = {(int)std::strlen(kind)};
    return XauGetBestAuthByAddr(family, (unsigned short)address.size(), address.data(), (unsigned short)number.size(),
                                number.data(), 1, kinds, kindLengths);
}

} // namespace

bool CXShutter::Register(int socket)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bShut) {
        close(socket);
        return false;
    }
    m_sockets.push_back(socket);
    return true;
}

// Closed under the lock, so a shut never meets a number the system gave out again.
void CXShutter::Forget(int socket)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_sockets.erase(std::remove(m_sockets.begin(), m_sockets.end(), socket), m_sockets.end());
    close(socket);
}

// This machine's server: its abstract socket first, then its file, as xcb looks.
int CXShutter::LocalSocket(int display)
{
    std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
    for (bool abstract : {true, false}) {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + (abstract ? 1 : 0), path.c_str(), path.size());
        auto length = (socklen_t)(offsetof(sockaddr_un, sun_path) + path.size() + 1);
        int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (socket < 0 || !Register(socket)) return -1;
        if (connect(socket, reinterpret_cast<sockaddr*>(&address), length) == 0) return socket;
        Forget(socket);
    }
    return -1;
}

// A server on host (X forwarded by ssh, mostly): a connection under way ends when its
// socket is shut.
int CXShutter::NetworkSocket(const std::string& host, int display)
{
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(6000 + display).c_str(), &hints, &found) != 0) return -1;
    int connected = -1;
    for (addrinfo* at = found; at && connected < 0; at = at->ai_next) {
        int socket = ::socket(at->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
        if (socket < 0 || !Register(socket)) break;
        int result = connect(socket, at->ai_addr, at->ai_addrlen);
        if (result != 0 && errno == EINPROGRESS) {
            pollfd wait = {socket, POLLOUT, 0};
            while (poll(&wait, 1, -1) < 0 && errno == EINTR) {}
            int error = 0;
            socklen_t length = sizeof(error);
            result = getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 ? 0 : -1;
        }
        if (result == 0) {
            int one = 1;
            setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            connected = socket;
        } else {
            Forget(socket);
        }
    }
    freeaddrinfo(found);
    return connected;
}

xcb_connection_t* CXShutter::Connect(int* screen)
{
    *screen = 0;
    const char* name = std::getenv("DISPLAY");
    char* host = nullptr;
    int display = 0;
    // A display named with its protocol ("tcp/host:0") is left to xcb, which cannot
    // be cut while it connects.
    if (!name || std::strchr(name, '/') || !xcb_parse_display(name, &host, &display, screen)) {
        std::free(host);
        return xcb_connect(name, screen);
    }
    std::string where = host ? host : "";
    std::free(host);
    int socket = where.empty() || where == "unix" ? LocalSocket(display) : NetworkSocket(where, display);
    if (socket < 0) return xcb_connect_to_fd(-1, nullptr);   // a connection with an error
    Xauth* cookie = CookieFor(socket, display);
    xcb_auth_info_t auth = {};
    if (cookie) auth = {cookie->name_length, cookie->name, cookie->data_length, cookie->data};
    // xcb takes a copy of the socket (and closes it, even when it fails); the socket
    // kept here is the one a shut reaches.
    xcb_connection_t* connection = xcb_connect_to_fd(fcntl(socket, F_DUPFD_CLOEXEC, 0), cookie ? &auth : nullptr);
    if (cookie) XauDisposeAuth(cookie);
    if (!xcb_connection_has_error(connection)) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_connections[connection] = socket;
        return connection;
    }
    Forget(socket);
    return connection;
}

void CXShutter::Disconnect(xcb_connection_t* connection)
{
    int socket = -1;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_connections.find(connection);
        if (it != m_connections.end()) {
            socket = it->second;
            m_connections.erase(it);
        }
    }
    xcb_disconnect(connection);
    if (socket >= 0) Forget(socket);
}

void CXShutter::Shut()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bShut = true;
    for (int socket : m_sockets) shutdown(socket, SHUT_RDWR);
}

void CXShutter::Reopen()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bShut = false;
}

// ---- the capture ----------------------------------------------------------------------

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
// All captures' segments shared with the X server together stay under this, apart
// from the pictures' budget: a capture's pictures live a frame or two, and a window
// past it is read at half its size rather than shown late or not at all.
const size_t kSegmentBound = 256u << 20;
// A window averaged down is read a band of rows at a time, so that its segment is
// this size rather than the whole window's (256 MB near the side limit).
const size_t kBandBytes = 8u << 20;
// A segment twice the size its window needs is given back once the window has stayed
// that small for this many reads in a row (about a second): a window resized back
// and forth keeps its segments.
const int kGiveBackAfterReads = 30;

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

// The video's canvas and frame interval, as the capture thread last asked libobs.
struct stCanvas {
    uint32_t width = 0, height = 0;                       // 0: unknown, windows drawn at their size
    std::chrono::microseconds period{40000};              // the capture reads no more pictures than are composed
};

stCanvas CanvasNow()
{
    stCanvas canvas;
    obs_video_info video = {};
    if (!obs_get_video_info(&video)) return canvas;
    canvas.width = video.base_width;
    canvas.height = video.base_height;
    if (video.fps_num != 0)
        canvas.period = std::chrono::microseconds(std::max<uint64_t>(1000000ull * video.fps_den / video.fps_num, 1000));
    return canvas;
}

// The size a window of width x height is drawn at: its own when the canvas holds it,
// else scaled down, its proportions kept, to fit the canvas.
void FitToCanvas(const stCanvas& canvas, uint32_t width, uint32_t height, uint32_t* fitWidth, uint32_t* fitHeight)
{
    *fitWidth = width;
    *fitHeight = height;
    if (canvas.width == 0 || canvas.height == 0) return;
    if (width <= canvas.width && height <= canvas.height) return;
    double scale = std::min((double)canvas.width / width, (double)canvas.height / height);
    *fitWidth = std::clamp<uint32_t>((uint32_t)(width * scale + 0.5), 1, canvas.width);
    *fitHeight = std::clamp<uint32_t>((uint32_t)(height * scale + 0.5), 1, canvas.height);
}

// The bytes of every capture's segments still mapped, counted when mapped and when
// unmapped, on whichever thread lets the last holder go.
std::atomic<size_t> g_segmentBytes{0};

// Memory shared with the X server, which writes pictures into it.
struct stSegment {
    uint8_t* memory = nullptr;
    size_t size = 0;
    xcb_shm_seg_t id = 0;
};

void Unmap(stSegment& segment)
{
    if (!segment.memory) return;
    munmap(segment.memory, segment.size);
    g_segmentBytes -= segment.size;
    segment = {};
}

// One picture of a window as read, shared by the captures that show it; the graphics
// thread uploads it and draws it at the drawn size, scaling it as it draws.
struct stPicture {
    stPicture() = default;
    stPicture(const stPicture&) = delete;
    stPicture& operator=(const stPicture&) = delete;
    // The server lets the segment go with the reader that attached it.
    ~stPicture() { Unmap(segment); }
    const uint8_t* Bits() const { return inSegment ? segment.memory : pixels.data(); }

    // Rows of width * 4 bytes: a window read whole into the segment, else in pixels.
    stSegment segment;
    bool inSegment = false;
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    bool alpha = false;                       // premultiplied BGRA, else BGRX
    uint32_t drawWidth = 0, drawHeight = 0;   // the window fitted to the canvas
    uint64_t serial = 0;                      // of the read that filled it
};

std::atomic<uint64_t> g_readSerial{0};

// A window of up to twice its drawn size a side goes to the graphics card whole (a
// full-HD window on a 720p canvas costs its copy and upload, no more); a larger one is
// first averaged down by a whole factor to under twice that size, one cheap pass over
// its pixels, so that no texture is over twice the canvas however large the window.
uint32_t ShrinkFactor(uint32_t width, uint32_t height, uint32_t drawWidth, uint32_t drawHeight)
{
    return std::max<uint32_t>(1, std::min(width / std::max<uint32_t>(drawWidth, 1),
                                          height / std::max<uint32_t>(drawHeight, 1)));
}

// rows of pixels (each width * 4 bytes, the first a multiple of factor down the
// window) averaged over squares of factor x factor (the last ones at the right and
// bottom edges over what is left) into the picture's rows from the first's. Averaging
// premultiplied pixels is right for an alpha channel; an unset fourth byte stays unread.
void Shrink(const uint8_t* pixels, uint32_t width, uint32_t top, uint32_t rows, uint32_t factor, stPicture& picture)
{
    std::vector<uint64_t> sums((size_t)picture.width * 4);
    for (uint32_t done = 0; done < rows; done += factor) {
        std::fill(sums.begin(), sums.end(), 0);
        uint32_t count = std::min(factor, rows - done);
        for (uint32_t y = done; y < done + count; ++y) {
            const uint8_t* from = pixels + (size_t)y * width * 4;
            uint64_t* sum = sums.data();
            for (uint32_t x = 0; x < width; sum += 4)
                for (uint32_t end = std::min(width, x + factor); x < end; ++x, from += 4) {
                    sum[0] += from[0];
                    sum[1] += from[1];
                    sum[2] += from[2];
                    sum[3] += from[3];
                }
        }
        uint8_t* to = picture.pixels.data() + (size_t)((top + done) / factor) * picture.width * 4;
        for (uint32_t outX = 0; outX < picture.width; ++outX) {
            uint64_t n = (uint64_t)count * std::min(factor, width - outX * factor);
            for (size_t c = 0; c < 4; ++c) to[outX * 4 + c] = (uint8_t)((sums[outX * 4 + c] + n / 2) / n);
        }
    }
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

// One source: what libobs asked for, the window the capture thread found for it and
// the picture it shows.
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
    std::shared_ptr<const stPicture> picture;   // null: nothing shows

    // The graphics thread's own: the picture last uploaded.
    gs_texture_t* texture = nullptr;
    uint64_t uploaded = 0;

    // The capture thread's own.
    stTarget used;
    xcb_window_t window = 0;
    Clock::time_point nextSearch;
};

// libobs is asked about a source only before its destroy, which sets gone.
bool Showing(stCapture& capture)
{
    std::lock_guard<std::mutex> guard(capture.outputLock);
    return !capture.gone && obs_source_showing(capture.source);
}

// A null picture clears the source's.
void Output(stCapture& capture, const std::shared_ptr<const stPicture>& picture)
{
    std::lock_guard<std::mutex> guard(capture.outputLock);
    if (!capture.gone) capture.picture = picture;
}

// What the X server offers the capture thread's connection.
struct stServer {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    bool composite = false, fixes = false, shm = false;
    const std::atomic<bool>* stopping = nullptr;   // the thread was told to stop: what fails is no fault
};

bool FourBytesAPixel(xcb_connection_t* connection, uint8_t depth)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth) return it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
    return false;
}

// The pointer's picture and where it lies over a window, asked once per read.
struct stPointer {
    XcbReply<xcb_xfixes_get_cursor_image_reply_t> cursor;
    int left = 0, top = 0;   // of its picture, in the window
};

// The pointer drawn over rows of the window from top on.
void DrawPointer(const stPointer& pointer, uint32_t* pixels, uint32_t width, uint32_t top, uint32_t rows)
{
    const xcb_xfixes_get_cursor_image_reply_t* cursor = pointer.cursor.get();
    if (!cursor) return;
    const uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(cursor);
    int first = std::max(0, std::max(pointer.top, (int)top) - pointer.top);
    int last = std::min((int)cursor->height, (int)(top + rows) - pointer.top);
    for (int y = first; y < last; ++y)
        for (int x = std::max(0, -pointer.left); x < cursor->width && pointer.left + x < (int)width; ++x) {
            uint32_t& pixel = pixels[(size_t)(pointer.top + y - (int)top) * width + (size_t)(pointer.left + x)];
            pixel = Over(image[(size_t)y * cursor->width + (size_t)x], pixel);
        }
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
        // The server hands a window's id to the next window once it is destroyed (a
        // game started again often gets its old ids): its end comes as an event, so
        // that this reader, and its redirection, do not outlive it.
        const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_server.connection, m_window, XCB_CW_EVENT_MASK, &events);
        if (m_server.composite)
            xcb_composite_redirect_window(m_server.connection, m_window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    }
    ~CWindowReader()
    {
        if (m_server.composite)
            xcb_composite_unredirect_window(m_server.connection, m_window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        GiveBack(m_band);
        // Pictures still shown keep their memory; the server no longer writes it.
        for (const auto& picture : m_pictures)
            if (picture->segment.memory) xcb_shm_detach(m_server.connection, picture->segment.id);
    }
    CWindowReader(const CWindowReader&) = delete;
    CWindowReader& operator=(const CWindowReader&) = delete;

    // One picture of the window; kGone once the window is gone. A window not shown
    // (minimised) keeps its last picture.
    eRead Read(const stCanvas& canvas, bool showCursor, std::shared_ptr<const stPicture>* read)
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
        uint32_t drawWidth = 0, drawHeight = 0;
        FitToCanvas(canvas, width, height, &drawWidth, &drawHeight);
        uint32_t factor = ShrinkFactor(width, height, drawWidth, drawHeight);
        size_t size = (size_t)width * height * 4;
        // A window drawn whole is read straight into its picture's own segment, so
        // that it is not copied on its way to the graphics card; one whose segment
        // would take all captures' segments past their bound is averaged down to half
        // its size, until its size changes.
        if (factor == 1 && m_server.shm && size == m_refusedSize) factor = 2;
        if (size != m_refusedSize) m_refusedSize = 0;
        bool whole = factor == 1 && m_server.shm;
        GiveBackUnneeded(whole ? size : 0, factor > 1 ? BandRows(width, height, factor) * (size_t)width * 4 : 0);
        bool kept = false;
        std::shared_ptr<stPicture> picture = FreePicture(&kept);
        bool direct = whole && kept && Segment(size, picture->segment);
        if (whole && kept && !direct && m_server.shm) {
            m_refusedSize = size;
            factor = 2;
        }
        stPointer pointer;
        if (showCursor && m_server.fixes) pointer = Pointer();
        bool done = factor == 1 ? ReadWhole(width, height, direct, pointer, *picture)
                                : ReadShrunk(width, height, factor, pointer, *picture);
        if (!done) return kKeep;   // resized or unmapped between the questions: asked again next frame
        // A window of depth 32 has an alpha channel of its own (premultiplied, as X
        // pictures are); others' fourth byte is unset.
        picture->alpha = geometry->depth == 32;
        picture->serial = ++g_readSerial;
        picture->drawWidth = drawWidth;
        picture->drawHeight = drawHeight;
        *read = std::move(picture);
        return kFrame;
    }

private:
    // A picture that no capture and no render holds any more, else a new one; a few
    // are kept for the next reads (kept), so a read seldom allocates.
    std::shared_ptr<stPicture> FreePicture(bool* kept)
    {
        const size_t kKept = 3;
        *kept = true;
        for (const auto& picture : m_pictures)
            if (picture.use_count() == 1) {
                // The last holder's reads of its pixels come before this read's writes.
                std::atomic_thread_fence(std::memory_order_acquire);
                return picture;
            }
        auto picture = std::make_shared<stPicture>();
        *kept = m_pictures.size() < kKept;
        if (*kept) m_pictures.push_back(picture);
        return picture;
    }

    // The window at its size, in the picture's segment (direct) or in its pixels.
    bool ReadWhole(uint32_t width, uint32_t height, bool direct, const stPointer& pointer, stPicture& picture)
    {
        stDrawable drawable = Drawable();
        XcbReply<xcb_get_image_reply_t> reply;
        uint8_t* pixels = ReadRows(drawable.id, width, 0, height, direct ? &picture.segment : nullptr, &reply);
        drawable.Free(m_server.connection);
        if (!pixels) return false;
        DrawPointer(pointer, reinterpret_cast<uint32_t*>(pixels), width, 0, height);
        picture.inSegment = direct;
        if (!direct) picture.pixels.assign(pixels, pixels + (size_t)width * height * 4);
        picture.width = width;
        picture.height = height;
        return true;
    }

    // The window averaged down by factor, read a band of rows at a time through one
    // small segment (or the connection where the server shares none or the bound is
    // reached), all bands from one picture of the window.
    bool ReadShrunk(uint32_t width, uint32_t height, uint32_t factor, const stPointer& pointer, stPicture& picture)
    {
        picture.inSegment = false;
        picture.width = (width + factor - 1) / factor;
        picture.height = (height + factor - 1) / factor;
        picture.pixels.resize((size_t)picture.width * picture.height * 4);
        uint32_t band = BandRows(width, height, factor);
        bool shared = m_server.shm && Segment((size_t)band * width * 4, m_band);
        stDrawable drawable = Drawable();
        bool whole = true;
        for (uint32_t top = 0; top < height && whole; top += band) {
            uint32_t rows = std::min(band, height - top);
            XcbReply<xcb_get_image_reply_t> reply;
            uint8_t* pixels = ReadRows(drawable.id, width, top, rows, shared ? &m_band : nullptr, &reply);
            whole = pixels != nullptr;
            if (!whole) break;
            DrawPointer(pointer, reinterpret_cast<uint32_t*>(pixels), width, top, rows);
            Shrink(pixels, width, top, rows, factor, picture);
        }
        drawable.Free(m_server.connection);
        return whole;
    }

    // Rows of a band: as many whole squares of factor rows as kBandBytes hold, one at least.
    static uint32_t BandRows(uint32_t width, uint32_t height, uint32_t factor)
    {
        uint32_t rows = (uint32_t)(kBandBytes / ((size_t)width * 4)) / factor * factor;
        return std::min(std::max(rows, factor), height);
    }

    // What is read: the window's own picture where it is redirected, so that a read
    // of many bands sees one picture of it, else the window.
    struct stDrawable {
        xcb_drawable_t id = 0;
        xcb_pixmap_t pixmap = 0;
        void Free(xcb_connection_t* connection)
        {
            if (pixmap) xcb_free_pixmap(connection, pixmap);
        }
    };
    stDrawable Drawable()
    {
        stDrawable drawable{m_window, 0};
        if (m_server.composite) {
            drawable.pixmap = xcb_generate_id(m_server.connection);
            xcb_composite_name_window_pixmap(m_server.connection, m_window, drawable.pixmap);
            drawable.id = drawable.pixmap;
        }
        return drawable;
    }

    // rows of the window's pixels from top, 4 bytes each, rows of width: in segment
    // where one is given, else in reply; null when the server gave none.
    uint8_t* ReadRows(xcb_drawable_t drawable, uint32_t width, uint32_t top, uint32_t rows, stSegment* segment,
                      XcbReply<xcb_get_image_reply_t>* reply)
    {
        xcb_connection_t* connection = m_server.connection;
        size_t size = (size_t)width * rows * 4;
        uint8_t* pixels = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (segment) {
            auto sharedAsk = xcb_shm_get_image(connection, drawable, 0, (int16_t)top, (uint16_t)width, (uint16_t)rows,
                                               ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment->id, 0);
            XcbReply<xcb_shm_get_image_reply_t> shared{xcb_shm_get_image_reply(connection, sharedAsk, &error)};
            if (shared && shared->size >= size) pixels = segment->memory;
        } else {
            auto imageAsk = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, 0, (int16_t)top,
                                          (uint16_t)width, (uint16_t)rows, ~0u);
            reply->reset(xcb_get_image_reply(connection, imageAsk, &error));
            if (*reply && (size_t)xcb_get_image_data_length(reply->get()) >= size) pixels = xcb_get_image_data(reply->get());
        }
        std::free(error);
        return pixels;
    }

    // segment, shared with the server, of at least size bytes, so that a picture does
    // not travel through the connection; false where the server offers none (the
    // picture then comes in the answer) or where all captures' segments would pass
    // their bound (said once for the window).
    bool Segment(size_t size, stSegment& segment)
    {
        if (!m_server.shm) return false;
        if (segment.memory && size <= segment.size) return true;
        if (g_segmentBytes.load() - segment.size + size > kSegmentBound) {
            if (!m_bBoundLogged && !*m_server.stopping)
                ENGINE_LOG(kEngineWarning,
                           L"OBS window capture: window %lu would take the captures' shared memory past %zu MB; it "
                           L"is read at a smaller size",
                           (unsigned long)m_window, kSegmentBound >> 20);
            m_bBoundLogged = true;
            return false;
        }
        GiveBack(segment);
        int fd = memfd_create("kavro-window-grab", MFD_CLOEXEC);
        void* memory = fd >= 0 && ftruncate(fd, (off_t)size) == 0
                           ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                           : MAP_FAILED;
        xcb_generic_error_t* error = nullptr;
        if (memory != MAP_FAILED) {
            g_segmentBytes += size;
            segment = {static_cast<uint8_t*>(memory), size, xcb_generate_id(m_server.connection)};
            // The connection takes the descriptor and closes it once sent.
            error = xcb_request_check(m_server.connection,
                                      xcb_shm_attach_fd_checked(m_server.connection, segment.id, fd, 0));
            fd = -1;
        }
        if (fd >= 0) close(fd);
        if (memory == MAP_FAILED || error) {
            std::free(error);
            Unmap(segment);   // never attached
            m_server.shm = false;
            if (!*m_server.stopping)
                ENGINE_LOG(kEngineWarning,
                           L"OBS window capture: no segment shared with the X server; pictures come through the connection");
            return false;
        }
        return true;
    }

    // The server no longer writes segment, which is unmapped.
    void GiveBack(stSegment& segment)
    {
        if (segment.id) xcb_shm_detach(m_server.connection, segment.id);
        Unmap(segment);
    }

    // Segments twice the size this read needs (a whole picture's, a band's; 0 for none)
    // are given back once the window has stayed that small for kGiveBackAfterReads
    // reads: a kept picture's with the picture (its memory goes with its last holder),
    // the band's at once.
    void GiveBackUnneeded(size_t wholeNeed, size_t bandNeed)
    {
        auto oversized = [](size_t have, size_t need) { return have > 0 && have / 2 >= need; };
        bool any = oversized(m_band.size, bandNeed);
        for (const auto& picture : m_pictures) any = any || oversized(picture->segment.size, wholeNeed);
        m_smallReads = any ? m_smallReads + 1 : 0;
        if (m_smallReads < kGiveBackAfterReads) return;
        m_smallReads = 0;
        if (oversized(m_band.size, bandNeed)) GiveBack(m_band);
        auto drop = std::remove_if(m_pictures.begin(), m_pictures.end(), [&](const std::shared_ptr<stPicture>& p) {
            if (!oversized(p->segment.size, wholeNeed)) return false;
            xcb_shm_detach(m_server.connection, p->segment.id);
            p->segment.id = 0;
            return true;
        });
        m_pictures.erase(drop, m_pictures.end());
    }

    stPointer Pointer()
    {
        xcb_connection_t* connection = m_server.connection;
        auto placeAsk = xcb_translate_coordinates(connection, m_window, m_server.root, 0, 0);
        auto cursorAsk = xcb_xfixes_get_cursor_image(connection);
        XcbReply<xcb_translate_coordinates_reply_t> place{xcb_translate_coordinates_reply(connection, placeAsk, nullptr)};
        stPointer pointer;
        pointer.cursor.reset(xcb_xfixes_get_cursor_image_reply(connection, cursorAsk, nullptr));
        if (!place || !pointer.cursor ||
            xcb_xfixes_get_cursor_image_cursor_image_length(pointer.cursor.get()) <
                pointer.cursor->width * pointer.cursor->height) {
            pointer.cursor.reset();
            return pointer;
        }
        pointer.left = pointer.cursor->x - pointer.cursor->xhot - place->dst_x;
        pointer.top = pointer.cursor->y - pointer.cursor->yhot - place->dst_y;
        return pointer;
    }

    stServer& m_server;
    const xcb_window_t m_window;
    bool m_bRefusalLogged = false;
    bool m_bBoundLogged = false;
    stSegment m_band;    // what a window averaged down is read through, a band at a time
    int m_smallReads = 0;   // reads in a row that needed at most half of a segment held
    size_t m_refusedSize = 0;   // the window's bytes when its segment was refused, 0 for none
    std::vector<std::shared_ptr<stPicture>> m_pictures;   // filled by earlier reads
};

// The thread and X connection that serve every capture: an X server takes a few
// hundred clients in all, and a thread and connection per source ran it out of them.
// Captures of one window share one read of it. The thread starts with the first
// capture; when the last goes it is told to stop, its connections are shut, and it
// ends by itself, holding this its state: the caller, libobs' destroy of the source,
// does not wait for a read of a huge window. Once told, it asks libobs nothing more,
// so libobs may end before it does.
class CCaptureThread : public std::enable_shared_from_this<CCaptureThread> {
public:
    // Started detached; ended tells when it ends.
    void Start(const std::function<void()>& ended)
    {
        CThread([self = shared_from_this(), ended] {
            // A write on a connection shut by the last removal fails here with EPIPE
            // rather than signalling a host that keeps SIGPIPE's default.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            self->Run();
            ended();
        }).detach();
    }

    void Add(const std::shared_ptr<stCapture>& capture)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_captures.push_back(capture);
        }
        m_wake.notify_all();
    }

    // No picture reaches the capture's source once this returned. True when it was
    // the last: the thread was told to stop and asks libobs nothing more, and its
    // connections were shut, a connection's setup and a listing's among them, so
    // that a server that does not answer holds it no longer.
    bool Remove(const std::shared_ptr<stCapture>& capture)
    {
        bool last = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_captures.erase(std::remove(m_captures.begin(), m_captures.end(), capture), m_captures.end());
            last = m_captures.empty();
            if (last) m_bStop = true;
        }
        {
            std::lock_guard<std::mutex> guard(capture->outputLock);
            capture->gone = true;
        }
        if (!last) return false;
        m_shutter.Shut();
        m_wake.notify_all();
        return true;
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
            // Asked under the lock that the stop is set under: libobs is never asked
            // once the last capture's destroy returned.
            stCanvas canvas = CanvasNow();
            std::vector<std::shared_ptr<stCapture>> captures = m_captures;
            for (const auto& capture : captures) TakeChange(*capture);
            lock.unlock();
            Round(captures, canvas);
            captures.clear();   // a removed capture's picture is let go before the wait, not a frame later
            lock.lock();
            m_wake.wait_until(lock, start + canvas.period, [this] {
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

    void Round(const std::vector<std::shared_ptr<stCapture>>& captures, const stCanvas& canvas)
    {
        if (!Connected()) return;
        TakeEvents(captures);   // windows that went since the last round
        Search(captures);
        ReadWindows(captures, canvas);
        TakeEvents(captures);
        if (xcb_connection_has_error(m_server.connection)) {
            if (!Stopping())
                ENGINE_LOG(kEngineWarning, L"OBS window capture: the X server connection broke; connecting again");
            for (const auto& capture : captures) capture->window = 0;
            Disconnect();
        }
    }

    // Errors of requests that have no reply arrive as events, and are dropped; so are
    // the read windows' moves and resizes.
    void TakeEvents(const std::vector<std::shared_ptr<stCapture>>& captures)
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_server.connection)) {
            if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY)
                Destroyed(captures, reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
            std::free(event);
        }
    }

    // A window read went. The events come in order with the answers, so this is
    // the window the reader was made for, whatever now holds its id: the captures of
    // it look for their window again, and the next reader of that id is a new one.
    void Destroyed(const std::vector<std::shared_ptr<stCapture>>& captures, xcb_window_t window)
    {
        for (auto reader = m_readers.begin(); reader != m_readers.end();)
            reader = reader->first.window == window ? m_readers.erase(reader) : std::next(reader);
        for (const auto& capture : captures)
            if (capture->window == window) {
                capture->window = 0;
                capture->nextSearch = Clock::time_point();
                Output(*capture, nullptr);
            }
    }

    // The last capture went: the connection was shut, and its end is no fault.
    bool Stopping() const { return m_bStop; }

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
        std::vector<unsigned long> ids = FindCaptureWindowIds(queries, m_shutter);
        for (size_t i = 0; i < lost.size(); ++i) {
            lost[i]->window = (xcb_window_t)ids[i];
            lost[i]->nextSearch = now + kSearchEvery;
        }
    }

    // Each window that a shown capture shows is read once, its picture handed to all
    // of them; readers of windows no capture holds any more go.
    void ReadWindows(const std::vector<std::shared_ptr<stCapture>>& captures, const stCanvas& canvas)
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
            std::shared_ptr<const stPicture> picture;
            CWindowReader::eRead read = m_readers[key]->Read(canvas, key.cursor, &picture);
            if (read == CWindowReader::kKeep) continue;
            for (stCapture* capture : users) {
                // The window went: nothing shows until it is found again.
                if (read == CWindowReader::kGone) capture->window = 0;
                Output(*capture, picture);
            }
        }
    }

    // A connection with what its server offers; tried again a while after failing.
    // That the server cannot be reached is said once, and again once it can.
    bool Connected()
    {
        if (m_server.connection) return true;
        if (Clock::now() < m_nextConnect) return false;
        m_nextConnect = Clock::now() + kSearchEvery;
        int screenNumber = 0;
        xcb_connection_t* connection = m_shutter.Connect(&screenNumber);
        xcb_screen_iterator_t screens = {};
        if (!xcb_connection_has_error(connection)) screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
        m_server = {connection, screens.rem ? screens.data->root : 0u};
        m_server.stopping = &m_bStop;
        if (xcb_connection_has_error(connection) || !m_server.root || !AskExtensions()) {
            if (!m_bUnreachable && !Stopping()) {
                ENGINE_LOG(kEngineError, L"OBS window capture: cannot reach the X server; trying again every second");
                m_bUnreachable = true;
            }
            Disconnect();
            return false;
        }
        if (m_bUnreachable) ENGINE_LOG(kEngineSay, L"OBS window capture: the X server answers again");
        m_bUnreachable = false;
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
        if (m_server.connection) m_shutter.Disconnect(m_server.connection);
        m_server = {};
    }

    struct stReaderKey {
        xcb_window_t window;
        bool cursor;
        bool operator<(const stReaderKey& o) const { return window != o.window ? window < o.window : cursor < o.cursor; }
    };

    std::mutex m_lock;   // guards the captures' targets and the two below
    std::condition_variable m_wake;
    std::vector<std::shared_ptr<stCapture>> m_captures;
    std::atomic<bool> m_bStop{false};   // set under m_lock
    CXShutter m_shutter;   // the thread's connections, shut from Remove so that a wait on the server ends

    // The capture thread's own.
    stServer m_server;
    Clock::time_point m_nextConnect;
    bool m_bUnreachable = false;   // and said so
    std::map<stReaderKey, std::unique_ptr<CWindowReader>> m_readers;
};

// The captures' thread of the moment, and the count of those still running: one
// told to stop may still be ending while a new one serves new captures.
class CCaptureThreads {
public:
    void Add(const std::shared_ptr<stCapture>& capture)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_current) {
            m_current = std::make_shared<CCaptureThread>();
            ++m_running;
            m_current->Start([this] { Ended(); });
        }
        m_current->Add(capture);
    }

    void Remove(const std::shared_ptr<stCapture>& capture)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_current && m_current->Remove(capture)) m_current.reset();
    }

    void Update(stCapture& capture, obs_data_t* settings)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_current) m_current->Update(capture, settings);
    }

    bool WaitForEnded(std::chrono::milliseconds bound)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_ended.wait_for(guard, bound, [this] { return m_running == 0 && !m_current; });
    }

private:
    void Ended()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        --m_running;
        m_ended.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_ended;
    std::shared_ptr<CCaptureThread> m_current;   // null while no capture exists
    int m_running = 0;
};

// Never destroyed: a source may be destroyed while the process ends.
CCaptureThreads& CaptureThreads()
{
    static CCaptureThreads* threads = new CCaptureThreads;
    return *threads;
}

} // namespace

bool WaitForWindowGrabsEnded(std::chrono::milliseconds bound)
{
    return CaptureThreads().WaitForEnded(bound);
}

namespace {

const char* GrabName(void*)
{
    return "Kavro window capture";
}

void* GrabCreate(obs_data_t* settings, obs_source_t* source)
{
    auto* capture = new std::shared_ptr<stCapture>(std::make_shared<stCapture>(source));
    (*capture)->target = TargetOf(settings);
    CaptureThreads().Add(*capture);
    return capture;
}

void GrabDestroy(void* data)
{
    auto* capture = static_cast<std::shared_ptr<stCapture>*>(data);
    CaptureThreads().Remove(*capture);
    if ((*capture)->texture) {
        obs_enter_graphics();
        gs_texture_destroy((*capture)->texture);
        obs_leave_graphics();
    }
    delete capture;
}

stCapture& CaptureOf(void* data)
{
    return **static_cast<std::shared_ptr<stCapture>*>(data);
}

std::shared_ptr<const stPicture> ShownPicture(stCapture& capture)
{
    std::lock_guard<std::mutex> guard(capture.outputLock);
    return capture.picture;
}

uint32_t GrabWidth(void* data)
{
    std::shared_ptr<const stPicture> picture = ShownPicture(CaptureOf(data));
    return picture ? picture->drawWidth : 0;
}

uint32_t GrabHeight(void* data)
{
    std::shared_ptr<const stPicture> picture = ShownPicture(CaptureOf(data));
    return picture ? picture->drawHeight : 0;
}

// Graphics thread: the capture's texture holds picture, uploaded once per read.
void Upload(stCapture& capture, const stPicture& picture)
{
    if (capture.uploaded == picture.serial) return;
    gs_color_format format = picture.alpha ? GS_BGRA : GS_BGRX;
    if (capture.texture &&
        (gs_texture_get_width(capture.texture) != picture.width ||
         gs_texture_get_height(capture.texture) != picture.height || gs_texture_get_color_format(capture.texture) != format)) {
        gs_texture_destroy(capture.texture);
        capture.texture = nullptr;
    }
    if (!capture.texture) capture.texture = gs_texture_create(picture.width, picture.height, format, 1, nullptr, GS_DYNAMIC);
    if (!capture.texture) return;
    gs_texture_set_image(capture.texture, picture.Bits(), picture.width * 4, false);
    capture.uploaded = picture.serial;
}

// The picture at its drawn size: the graphics card scales it as it draws. A window
// without an alpha channel is drawn opaque; one with it is premultiplied.
void GrabRender(void* data, gs_effect_t*)
{
    stCapture& capture = CaptureOf(data);
    std::shared_ptr<const stPicture> picture = ShownPicture(capture);
    if (!picture) return;
    Upload(capture, *picture);
    if (!capture.texture) return;
    gs_effect_t* effect = obs_get_base_effect(picture->alpha ? OBS_EFFECT_DEFAULT : OBS_EFFECT_OPAQUE);
    const bool linear = gs_get_linear_srgb(), previous = gs_framebuffer_srgb_enabled();
    gs_enable_framebuffer_srgb(linear);
    gs_blend_state_push();
    if (picture->alpha) gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
    gs_eparam_t* image = gs_effect_get_param_by_name(effect, "image");
    if (linear)
        gs_effect_set_texture_srgb(image, capture.texture);
    else
        gs_effect_set_texture(image, capture.texture);
    while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(capture.texture, 0, picture->drawWidth, picture->drawHeight);
    gs_blend_state_pop();
    gs_enable_framebuffer_srgb(previous);
}

void GrabUpdate(void* data, obs_data_t* settings)
{
    CaptureThreads().Update(**static_cast<std::shared_ptr<stCapture>*>(data), settings);
}

obs_source_info MakeType()
{
    obs_source_info info = {};
    info.id = kWindowGrabId;
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW | OBS_SOURCE_SRGB | OBS_SOURCE_DO_NOT_DUPLICATE;
    info.get_name = GrabName;
    info.create = GrabCreate;
    info.destroy = GrabDestroy;
    info.update = GrabUpdate;
    info.get_width = GrabWidth;
    info.get_height = GrabHeight;
    info.video_render = GrabRender;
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
