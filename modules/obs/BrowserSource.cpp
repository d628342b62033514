// Web pages (kind 9): a page rendered off screen by Qt WebEngine at the given size
// and handed to libobs as video frames, one for each frame the page draws, at most
// at the engine's frame rate. The address and size are the source's settings, so
// the page comes back with the saved scenes.
//
// Qt's objects live on the thread of the host's Qt application; the engine's calls
// come from any thread, so the source only posts work there and never waits for it.
// Each page has a profile of its own that keeps nothing on disk and no bridge to
// the program; it may not open windows (its dialogs are answered without one), play
// sound or leave http, https and file. A page whose renderer passes its memory bound
// is stopped and shows nothing until the host sets its address again or the engine
// starts anew.
#include "ObsCore.h"
#include "EngineLog.h"
#include "SourceKinds.h"
#include "JsonText.h"
#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>
#include <graphics/matrix4.h>
#include <util/platform.h>
#if KAVRO_OBS_WITH_BROWSER
#include <QChildEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include "browser/guard/GuardedPage.h"
#endif

namespace {

const char kTypeId[] = "kavro_browser";
// A page smaller than a pixel takes the usual page size; a larger side than any
// texture may hold (and more than a host's screen) is cut.
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;
constexpr int kLargestSide = 4096;
constexpr int kReloadAfterCrashMs = 5000;
constexpr int kLongestAddress = kObsBrowserUrlChars;

// A page that allocates without end loses its renderer at this heap size instead of
// taking the machine's memory; set when the engine loads, before Qt WebEngine
// starts its first page in the process (a flag already given is kept).
constexpr char kHeapFlag[] = "--js-flags=--max-old-space-size=256";
[[maybe_unused]] const bool g_heapCapped = [] {
    const char* given = getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    std::string flags = given ? given : "";
    if (flags.find("max-old-space-size") != std::string::npos) return false;
    flags += flags.empty() ? kHeapFlag : std::string(" ") + kHeapFlag;
    return setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1) == 0;
}();

struct stPage {
    std::wstring url;
    int width = kDefaultWidth;
    int height = kDefaultHeight;
};

int LimitSide(int side, int fallback)
{
    return side < 1 ? fallback : std::min(side, kLargestSide);
}

// The schemes a page may be shown from; scripts and inline documents are not pages.
bool IsPageAddress(const QUrl& url)
{
    QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https" || scheme == "file");
}

// What the host typed, as a browser reads it ("example.com" is an http address, a
// path a file); empty when it is no page address.
std::wstring PageAddress(const wchar_t* typed)
{
    if (!typed || !*typed || wcslen(typed) > (size_t)kLongestAddress) return std::wstring();
    QUrl url = QUrl::fromUserInput(QString::fromWCharArray(typed).trimmed());
    std::wstring text = url.toString(QUrl::FullyEncoded).toStdWString();
    return IsPageAddress(url) && text.size() <= (size_t)kLongestAddress ? text : std::wstring();
}

stPage LoadPage(obs_data_t* settings)
{
    stPage page;
    page.url = FromUtf8(obs_data_get_string(settings, "url"));
    page.width = LimitSide((int)obs_data_get_int(settings, "width"), kDefaultWidth);
    page.height = LimitSide((int)obs_data_get_int(settings, "height"), kDefaultHeight);
    return page;
}

OBSDataAutoRelease PageSettings(const stPage& page)
{
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_string(settings, "url", ToUtf8(page.url.c_str()).c_str());
    obs_data_set_int(settings, "width", page.width);
    obs_data_set_int(settings, "height", page.height);
    return settings;
}

// The page's newest frame, handed from Qt's thread to the graphics thread: rows of
// premultiplied 4-byte pixels, bottom row first (as GL reads them). Buffers are
// swapped, never copied.
struct stFrameSink {
    std::mutex lock;
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    gs_color_format format = GS_BGRA;
    bool fresh = false;

    // The frame goes in; the buffer of the one it replaces comes back for the next.
    void Offer(std::vector<uint8_t>* frame, int frameWidth, int frameHeight, gs_color_format frameFormat)
    {
        std::lock_guard<std::mutex> guard(lock);
        pixels.swap(*frame);
        width = (uint32_t)frameWidth;
        height = (uint32_t)frameHeight;
        format = frameFormat;
        fresh = true;
    }
};

#if KAVRO_OBS_WITH_BROWSER

class CSourcePage : public CGuardedPage {
public:
    // The page's lines name its source; said, not warned: the programs' logs leave
    // warnings out unless asked.
    CSourcePage(QWebEngineProfile* profile, QObject* parent, const std::wstring& source)
        : CGuardedPage(profile, parent, [source](const QString& line) {
              ENGINE_LOG(kEngineSay, L"OBS web page source %ls: %ls", source.c_str(), line.toStdWString().c_str());
          })
    {
    }

protected:
    // The page's own main frame stays on the schemes it may be shown from.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (!isMainFrame || IsPageAddress(url)) return true;
        ENGINE_LOG(kEngineWarning, L"OBS web page: navigation to another scheme refused");
        return false;
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }   // no pop-ups
};

// One page and its frames; made, used and deleted on Qt's thread.
//
// The view draws the page's frames with Qt Quick into a framebuffer of its render
// widget. Each frame is read from there once it is drawn (grabbing the view would
// draw it again, and convert it twice). The render widget draws a new frame of the
// page at most once per engine frame, and the page waits for it before drawing the
// next, so a page animating faster costs no more than the engine shows.
class CPageRenderer : public QObject {
public:
    CPageRenderer(std::shared_ptr<stFrameSink> sink, const stPage& page, const std::wstring& source)
        : m_sink(std::move(sink))
    {
        m_pProfile = new QWebEngineProfile(this);   // off the record: nothing kept on disk
        m_pProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_pProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        m_pView = new QWebEngineView();
        auto* webPage = new CSourcePage(m_pProfile, m_pView, source);
        QWebEngineSettings* settings = webPage->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
        webPage->setAudioMuted(true);
        webPage->setBackgroundColor(Qt::transparent);
        QObject::connect(webPage, &QWebEnginePage::renderProcessTerminated, this,
                         [this](QWebEnginePage::RenderProcessTerminationStatus, int) { OnRendererEnded(); });
        m_pPage = webPage;
        m_pView->setPage(webPage);
        m_pView->setAttribute(Qt::WA_DontShowOnScreen);
        m_pView->setContextMenuPolicy(Qt::NoContextMenu);
        m_pView->installEventFilter(this);   // the render widget comes (and may change) with the page
        struct obs_video_info video = {};
        int fps = obs_get_video_info(&video) && video.fps_num ? (int)(video.fps_num / std::max(1u, video.fps_den)) : 30;
        m_frameNs = 1000000000LL / std::clamp(fps, 1, 120);
        Show(page);
        m_pView->show();
        if (auto* widget = m_pView->findChild<QQuickWidget*>()) Follow(widget);
    }
    ~CPageRenderer() override { delete m_pView; }

    // A page stopped for its memory loads again only when the host sets it again.
    void Show(const stPage& page)
    {
        m_pView->resize(page.width, page.height);
        QUrl url(QString::fromStdWString(page.url));
        if (IsPageAddress(url) && (url != m_url || m_pPage->StoppedForMemory())) m_pView->setUrl(url);
        m_url = url;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_pView && event->type() == QEvent::ChildPolished) {
            if (auto* widget = qobject_cast<QQuickWidget*>(static_cast<QChildEvent*>(event)->child())) Follow(widget);
        } else if (watched == m_pRenderWidget && event->type() == QEvent::Timer) {
            return TooEarly();
        }
        return false;
    }

private:
    // A page frame is let through at most once per engine frame; should the engine
    // compose no frame for this long, one goes through anyway.
    static constexpr int kLongestHoldFrames = 4;

    void Follow(QQuickWidget* widget)
    {
        if (widget == m_pRenderWidget) return;
        if (m_pRenderWidget) {
            m_pRenderWidget->removeEventFilter(this);
            QObject::disconnect(m_rendered);
        }
        m_pRenderWidget = widget;
        // The widget draws a frame when its timer fires; held back, the timer fires again.
        widget->installEventFilter(this);
        m_rendered = QObject::connect(widget->quickWindow(), &QQuickWindow::afterRendering, this,
                                      [this] { ReadFrame(); }, Qt::DirectConnection);
    }

    // Whether the engine has composed no frame since the render widget last drew one:
    // then its next frame is held back. Let through right after the engine composes,
    // the frame is read well before the engine's next one, so each engine frame finds
    // one new page frame, neither two nor none.
    bool TooEarly()
    {
        uint64_t composed = obs_get_video_frame_time();
        int64_t now = (int64_t)os_gettime_ns();
        if (composed == m_composedAtLastFrame && now - m_lastFrameNs < kLongestHoldFrames * m_frameNs) return true;
        m_composedAtLastFrame = composed;
        m_lastFrameNs = now;
        return false;
    }

    // A renderer that crashed comes back after a while; one stopped for its memory
    // would only fill it again, so its page stays empty (transparent).
    void OnRendererEnded()
    {
        if (!m_pPage->StoppedForMemory()) {
            ENGINE_LOG(kEngineWarning, L"OBS web page: the page's renderer ended; reloading");
            QTimer::singleShot(kReloadAfterCrashMs, this, [this] { m_pView->reload(); });
            return;
        }
        std::vector<uint8_t> empty((size_t)m_pView->width() * m_pView->height() * 4, 0);
        m_sink->Offer(&empty, m_pView->width(), m_pView->height(), GS_BGRA);
    }

    // The frame just drawn, read from the framebuffer still bound, in the order of
    // bytes libobs takes as it is.
    void ReadFrame()
    {
        QOpenGLContext* context = QOpenGLContext::currentContext();
        if (!context || !m_pRenderWidget || m_pPage->StoppedForMemory()) return;
        QSize size = m_pRenderWidget->size() * m_pRenderWidget->devicePixelRatioF();
        if (size.isEmpty()) return;
        bool bgra = !context->isOpenGLES();   // GLES reads RGBA only
        m_pixels.resize((size_t)size.width() * size.height() * 4);
        QOpenGLFunctions* gl = context->functions();
        for (int i = 0; i < 8 && gl->glGetError() != GL_NO_ERROR; ++i) {
            // errors Qt Quick left behind are not this read's
        }
        gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
        gl->glReadPixels(0, 0, size.width(), size.height(), bgra ? GL_BGRA : GL_RGBA, GL_UNSIGNED_BYTE,
                         m_pixels.data());
        if (gl->glGetError() != GL_NO_ERROR) {
            if (!m_readFailed) ENGINE_LOG(kEngineError, L"OBS web page: the page's frame could not be read");
            m_readFailed = true;
            return;
        }
        m_sink->Offer(&m_pixels, size.width(), size.height(), bgra ? GS_BGRA : GS_RGBA);
    }

    std::shared_ptr<stFrameSink> m_sink;
    QWebEngineProfile* m_pProfile = nullptr;
    QWebEngineView* m_pView = nullptr;
    CSourcePage* m_pPage = nullptr;   // the view's
    QPointer<QQuickWidget> m_pRenderWidget;
    QMetaObject::Connection m_rendered;
    std::vector<uint8_t> m_pixels;
    int64_t m_frameNs = 0;
    int64_t m_lastFrameNs = 0;
    uint64_t m_composedAtLastFrame = 0;
    bool m_readFailed = false;
    QUrl m_url;
};

#else

class CPageRenderer : public QObject {
public:
    CPageRenderer(std::shared_ptr<stFrameSink>, const stPage&, const std::wstring&) {}
    void Show(const stPage&) {}
};

#endif

// Runs on the thread of the host's Qt application; nothing runs without one.
template <class F>
bool PostToQt(F work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !qobject_cast<QApplication*>(app)) return false;
    return QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

struct stBrowserData {
    std::wstring name;   // the source's, for the page's log lines
    std::shared_ptr<stFrameSink> sink = std::make_shared<stFrameSink>();
    // Qt's thread only.
    std::shared_ptr<QPointer<CPageRenderer>> renderer = std::make_shared<QPointer<CPageRenderer>>();
    // The graphics thread's: the frame shown, and the buffer it came in.
    gs_texture_t* texture = nullptr;
    gs_samplerstate_t* nearest = nullptr;
    std::vector<uint8_t> shown;
    std::atomic<uint32_t> width{0}, height{0};
};

const char* TypeName(void*) { return "Web page"; }

void UpdatePage(stBrowserData* data, obs_data_t* settings)
{
    stPage page = LoadPage(settings);
    std::shared_ptr<stFrameSink> sink = data->sink;
    std::shared_ptr<QPointer<CPageRenderer>> renderer = data->renderer;
    PostToQt([sink, renderer, page, source = data->name] {
        if (*renderer) (*renderer)->Show(page);
        else *renderer = new CPageRenderer(sink, page, source);
    });
}

void* Create(obs_data_t* settings, obs_source_t* source)
{
    auto* data = new stBrowserData;
    data->name = FromUtf8(obs_source_get_name(source));
    UpdatePage(data, settings);
    return data;
}

void Destroy(void* p)
{
    auto* data = static_cast<stBrowserData*>(p);
    std::shared_ptr<QPointer<CPageRenderer>> renderer = data->renderer;
    PostToQt([renderer] { delete renderer->data(); });
    obs_enter_graphics();
    if (data->texture) gs_texture_destroy(data->texture);
    if (data->nearest) gs_samplerstate_destroy(data->nearest);
    obs_leave_graphics();
    delete data;
}

void Update(void* p, obs_data_t* settings) { UpdatePage(static_cast<stBrowserData*>(p), settings); }

uint32_t Width(void* p) { return static_cast<stBrowserData*>(p)->width; }
uint32_t Height(void* p) { return static_cast<stBrowserData*>(p)->height; }

// Whether the texture is drawn at its size on whole pixels: then each pixel is a
// texel, and reading the nearest one gives the same picture as filtering, for less
// work of a card drawn in software.
bool DrawnPixelForPixel()
{
    matrix4 m;
    gs_matrix_get(&m);
    auto near = [](float value, float to) { return std::fabs(value - to) < 1e-4f; };
    return near(m.x.x, 1) && near(m.x.y, 0) && near(m.y.x, 0) && near(m.y.y, 1) &&
           near(m.t.x, std::round(m.t.x)) && near(m.t.y, std::round(m.t.y));
}

gs_samplerstate_t* NearestSampler()
{
    gs_sampler_info info = {};
    info.filter = GS_FILTER_POINT;
    info.address_u = info.address_v = info.address_w = GS_ADDRESS_CLAMP;
    info.max_anisotropy = 1;
    return gs_samplerstate_create(&info);
}

// Runs with the graphics context current: a newer frame of the page replaces the
// texture (uploaded from the buffer as it is), which is drawn upside up.
void Render(void* p, gs_effect_t* effect)
{
    auto* data = static_cast<stBrowserData*>(p);
    uint32_t width = 0, height = 0;
    gs_color_format format = GS_BGRA;
    {
        std::lock_guard<std::mutex> guard(data->sink->lock);
        if (data->sink->fresh) {
            data->shown.swap(data->sink->pixels);
            width = data->sink->width;
            height = data->sink->height;
            format = data->sink->format;
            data->sink->fresh = false;
        }
    }
    if (width && height) {
        if (data->texture) gs_texture_destroy(data->texture);
        const uint8_t* bits = data->shown.data();
        data->texture = gs_texture_create(width, height, format, 1, &bits, 0);
        data->width = width;
        data->height = height;
    }
    if (!data->texture) return;
    gs_blend_state_push();
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);   // the page is premultiplied
    gs_eparam_t* image = gs_effect_get_param_by_name(effect, "image");
    gs_effect_set_texture(image, data->texture);
    if (DrawnPixelForPixel()) {
        if (!data->nearest) data->nearest = NearestSampler();
        if (data->nearest) gs_effect_set_next_sampler(image, data->nearest);
    }
    gs_draw_sprite(data->texture, GS_FLIP_V, 0, 0);
    gs_blend_state_pop();
}

obs_source_info MakeTypeInfo()
{
    obs_source_info info = {};
    info.id = kTypeId;
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_DO_NOT_DUPLICATE;
    info.get_name = TypeName;
    info.create = Create;
    info.destroy = Destroy;
    info.update = Update;
    info.get_width = Width;
    info.get_height = Height;
    info.video_render = Render;
    return info;
}

const obs_source_info g_typeInfo = MakeTypeInfo();
const bool g_registered = RegisterSourceKind({OBS_KIND_BROWSER, kTypeId, L"浏览器", &g_typeInfo});

// {"Url": ..., "Width": ..., "Height": ...}, in this order, as the dialog reads it.
std::wstring PageJson(const stPage& page)
{
    std::string url = Json::valueToQuotedString(ToUtf8(page.url.c_str()).c_str());
    return FromUtf8(("{\"Url\":" + url + ",\"Width\":" + std::to_string(page.width) +
                     ",\"Height\":" + std::to_string(page.height) + "}").c_str());
}

} // namespace

const wchar_t* CObsCore::AddBrowserSource(const wchar_t* url, int width, int height, int)
{
    CObsCoreGuard guard(this);
    std::wstring address = PageAddress(url);
    if (!g_registered || address.empty()) {
        ENGINE_LOG(kEngineError, L"OBS web page: address refused");
        return ReturnName(L"");
    }
    stPage page{address, LimitSide(width, kDefaultWidth), LimitSide(height, kDefaultHeight)};
    OBSDataAutoRelease settings = PageSettings(page);
    return ReturnName(CreateSource(OBS_KIND_BROWSER, settings, nullptr, 0));
}

int CObsCore::GetBrowserSource(const wchar_t* name, wchar_t* json, int capacity)
{
    CObsCoreGuard guard(this);
    ObsCopyText(json, capacity, nullptr);
    obs_source_t* source = FindSourceOfKind(name, OBS_KIND_BROWSER);
    if (!source || !json || capacity < 1) return -1;
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    stPage page = LoadPage(settings);
    // A longer address (a scene file written elsewhere) would be cut by the dialog's
    // edit and written back shortened.
    if (page.url.size() > (size_t)kLongestAddress) return -1;
    std::wstring text = PageJson(page);
    if ((int)text.size() >= capacity) return -1;   // cut JSON would not read
    ObsCopyText(json, capacity, text.c_str());
    return 1;
}

int CObsCore::UpdateBrowserSource(const wchar_t* name, const wchar_t* url, int width, int height)
{
    CObsCoreGuard guard(this);
    obs_source_t* source = FindSourceOfKind(name, OBS_KIND_BROWSER);
    std::wstring address = PageAddress(url);
    if (!source || address.empty()) return -1;
    stPage page{address, LimitSide(width, kDefaultWidth), LimitSide(height, kDefaultHeight)};
    OBSDataAutoRelease settings = PageSettings(page);
    UpdateSourceSettings(source, settings);
    return 1;
}
