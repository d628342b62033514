/*
 * Builds a libobs scene out of stock source types (image, FreeType text, slide show, colour,
 * scroll filter) and puts it on output channel 0. Build loads the FreeType plug-in, then
 * AddPeerSources fills an stPeer, which owns the references until the destructor drops them. Show
 * and SetClock act on that same stPeer and do nothing while the part they need is absent. The two
 * frame counters are read straight from libobs and don't depend on a CDrawnPeer.
 */
#include "DrawnPeer.h"

#include <obs.h>

namespace {

// Cuts each wide character down to one char, so only ASCII paths come through unchanged.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

} // namespace

struct stPeer {
    obs_scene_t* scene = nullptr;
    // Borrowed: the same pointer is in sources, which holds the reference, so the destructor must
    // not release it separately.
    obs_source_t* clock = nullptr;
    std::vector<obs_source_t*> sources;
    ~stPeer()
    {
        for (obs_source_t* source : sources) obs_source_release(source);
        if (scene) obs_scene_release(scene);
    }
};

namespace {

// Takes over the caller's reference to settings and releases it whether or not the source is made,
// so callers can pass a fresh object inline but must not use it afterwards. The returned pointer
// is borrowed from peer.sources. With boundsWidth left at 0 the item keeps its natural size and
// boundsHeight is ignored.
obs_source_t* AddPeerSource(stPeer& peer, const char* kind, const char* name, obs_data_t* settings, float x, float y,
                            float boundsWidth = 0, float boundsHeight = 0)
{
    obs_source_t* source = obs_source_create(kind, name, settings, nullptr);
    obs_data_release(settings);
    if (!source) return nullptr;
    // Stored before the scene is asked to take it, so a failure of obs_scene_add still leaves the
    // source to be released by ~stPeer.
    peer.sources.push_back(source);
    obs_sceneitem_t* item = obs_scene_add(peer.scene, source);
    if (!item) return nullptr;
    vec2 position = {{{x, y}}};
    obs_sceneitem_set_pos(item, &position);
    if (boundsWidth > 0) {
        vec2 bounds = {{{boundsWidth, boundsHeight}}};
        obs_sceneitem_set_bounds_type(item, OBS_BOUNDS_STRETCH);
        obs_sceneitem_set_bounds(item, &bounds);
    }
    return source;
}

// The caller owns the returned object and must release it or hand it to AddPeerSource.
obs_data_t* TextSettings(const char* text, int size)
{
    obs_data_t* settings = obs_data_create();
    obs_data_t* font = obs_data_create();
    obs_data_set_string(font, "face", kFace);
    obs_data_set_string(font, "style", "Regular");
    obs_data_set_int(font, "size", size);
    obs_data_set_obj(settings, "font", font);
    obs_data_release(font);
    obs_data_set_string(settings, "text", text);
    // The two colours are the ends of the text's vertical gradient; equal values give a flat
    // colour.
    obs_data_set_int(settings, "color1", 0xFF00FFFF);   // yellow, as ABGR
    obs_data_set_int(settings, "color2", 0xFF00FFFF);
    return settings;
}

obs_data_t* ColourSettings(const QColor& colour, int width, int height)
{
    obs_data_t* settings = obs_data_create();
    // Packs opaque ABGR, with red in the lowest byte: red 255, green 128, blue 0 gives 0xFF0080FF.
    obs_data_set_int(settings, "color", 0xFF000000u | (uint32_t)colour.blue() << 16 | colour.green() << 8 | colour.red());
    obs_data_set_int(settings, "width", width);
    obs_data_set_int(settings, "height", height);
    return settings;
}

obs_data_t* ImageSettings(const std::wstring& file)
{
    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, "file", Narrow(file).c_str());
    return settings;
}

// The same content in libobs' own sources, in a scene of the bench's own.
bool AddPeerSources(stPeer& peer, const stAssets& a)
{
    peer.scene = obs_scene_create_private("drawn-peer");
    if (!peer.scene) return false;
    // The clock: its picture, and its text with FreeType's outline, set every second.
    obs_data_t* clock = TextSettings("00:00:00", 64);
    obs_data_set_bool(clock, "outline", true);
    peer.clock = AddPeerSource(peer, "image_source", "clock back", ImageSettings(a.timerBack), kTimer.x0, kTimer.y0)
                     ? AddPeerSource(peer, "text_ft2_source", "clock", clock, kTimer.x0 + 130, kTimer.y0 + 5)
                     : (obs_data_release(clock), nullptr);

    // The strip: head, body stretched under the text, rear, and the text.
    const float stripHeight = 80, textWidth = 560;
    // The pieces meet edge to edge: head at x0, body at x0 + 40, rear at x0 + 40 + 560 = x0 + 600,
    // making a strip 640 wide.
    bool ok = peer.clock && AddPeerSource(peer, "image_source", "head", ImageSettings(a.head), kStrip.x0, kStrip.y0, 40,
                                          stripHeight) &&
              AddPeerSource(peer, "image_source", "body", ImageSettings(a.body), kStrip.x0 + 40, kStrip.y0, textWidth,
                            stripHeight) &&
              AddPeerSource(peer, "image_source", "rear", ImageSettings(a.rear), kStrip.x0 + 40 + textWidth, kStrip.y0,
                            40, stripHeight) &&
              AddPeerSource(peer, "text_ft2_source", "strip", TextSettings("欢迎来到直播间 关注主播", 48),
                            kStrip.x0 + 40, kStrip.y0 + 4);

    // The banner: its frames as a slide show, the text scrolled within its box.
    obs_data_t* show = obs_data_create();
    obs_data_array_t* files = obs_data_array_create();
    for (const std::string& file : a.frameFiles) {
        obs_data_t* entry = obs_data_create();
        obs_data_set_string(entry, "value", file.c_str());
        obs_data_array_push_back(files, entry);
        // The array holds its own reference to the entry, so the local one is dropped on each
        // pass.
        obs_data_release(entry);
    }
    obs_data_set_array(show, "files", files);
    obs_data_array_release(files);
    // Milliseconds per picture: 50 gives 20 pictures a second, and the cut transition changes them
    // without a fade.
    obs_data_set_int(show, "slide_time", 50);
    obs_data_set_string(show, "transition", "cut");
    obs_data_set_bool(show, "loop", true);
    ok = ok && AddPeerSource(peer, "slideshow", "frames", show, kBanner.x0, kBanner.y0, 800, 100);
    obs_source_t* bannerText = ok ? AddPeerSource(peer, "text_ft2_source", "banner",
                                                  TextSettings("今晚八点 决赛直播 不见不散", 40), kBannerText.x0,
                                                  kBannerText.y0)
                                  : nullptr;
    if (bannerText) {
        obs_data_t* scroll = obs_data_create();
        obs_data_set_double(scroll, "speed_x", 100.0);
        // Without the size limit the filter would scroll over the text's own extent instead of the
        // banner's text box.
        obs_data_set_bool(scroll, "limit_size", true);
        obs_data_set_int(scroll, "limit_cx", kBannerText.x1 - kBannerText.x0);
        obs_data_set_int(scroll, "limit_cy", kBannerText.y1 - kBannerText.y0);
        obs_source_t* filter = obs_source_create_private("scroll_filter", "scroll", scroll);
        obs_data_release(scroll);
        if (filter) {
            obs_source_filter_add(bannerText, filter);
            // The text source keeps the filter alive once it is added, so the filter doesn't go
            // into peer.sources.
            obs_source_release(filter);
        }
        // Can't hide an earlier failure: bannerText is non-null only if ok was true.
        ok = filter != nullptr;
    }

    // The board: its picture stretched to its size and the two items' texts.
    ok = ok && bannerText &&
         AddPeerSource(peer, "image_source", "board", ImageSettings(a.board), kBoardPlace.x0, kBoardPlace.y0,
                       kBoardPlace.x1 - kBoardPlace.x0, kBoardPlace.y1 - kBoardPlace.y0) &&
         AddPeerSource(peer, "text_ft2_source", "home", TextSettings("主队 2", 48), kBoardPlace.x0 + 90,
                       kBoardPlace.y0 + 30) &&
         AddPeerSource(peer, "text_ft2_source", "away", TextSettings("客队 1", 48), kBoardPlace.x0 + 390,
                       kBoardPlace.y0 + 30);

    // The plain text: its background a colour source, its outline FreeType's own.
    obs_data_t* plain = TextSettings("今晚直播 精彩不断", 48);
    obs_data_set_bool(plain, "outline", true);
    ok = ok &&
         AddPeerSource(peer, "color_source", "plain back",
                       ColourSettings(kPlainBack, kPlain.x1 - kPlain.x0, kPlain.y1 - kPlain.y0), kPlain.x0, kPlain.y0) &&
         AddPeerSource(peer, "text_ft2_source", "plain", plain, kPlain.x0 + 10, kPlain.y0 + 20);
    return ok;
}

} // namespace

// Both counters run for the whole libobs video output, so a measurement over a period needs the
// difference between two readings.
uint32_t PeerLaggedFrames() { return obs_get_lagged_frames(); }
uint32_t PeerTotalFrames() { return obs_get_total_frames(); }

CDrawnPeer::~CDrawnPeer()
{
    // The output channel holds a reference of its own to the scene's source; emptying it first
    // lets the delete drop the scene.
    Show(false);
    delete m_pPeer;
}

// libobs' FreeType text is the peer's alone: the engine paints its text itself and
// does not load the plug-in.
static bool LoadFreeTypeText()
{
    // Only success is remembered: after a failed open or init the next call tries again.
    static bool loaded = false;
    obs_module_t* module = nullptr;
    if (!loaded && obs_open_module(&module, "/usr/lib/x86_64-linux-gnu/obs-plugins/text-freetype2.so",
                                   "/usr/share/obs/obs-plugins/text-freetype2") == MODULE_SUCCESS)
        loaded = obs_init_module(module);
    return loaded;
}

bool CDrawnPeer::Build(const stAssets& assets)
{
    if (!m_pPeer) m_pPeer = new stPeer;
    // The plug-in has to come first, as it registers the text_ft2_source type that AddPeerSources
    // creates. On failure m_pPeer stays allocated, possibly partly filled, until the destructor.
    return LoadFreeTypeText() && AddPeerSources(*m_pPeer, assets);
}

void CDrawnPeer::Show(bool on)
{
    // obs_scene_get_source adds no reference, so nothing is released here. Passing false empties
    // channel 0 whatever source is on it at that moment.
    if (m_pPeer && m_pPeer->scene) obs_set_output_source(0, on ? obs_scene_get_source(m_pPeer->scene) : nullptr);
}

void CDrawnPeer::SetClock(int second)
{
    if (!m_pPeer || !m_pPeer->clock) return;
    char text[16];
    // Minutes wrap at 60 and the hours stay 00: second 3725 gives 3725 / 60 % 60 = 2 and 3725 % 60
    // = 5, so "00:02:05".
    snprintf(text, sizeof text, "00:%02d:%02d", second / 60 % 60, second % 60);
    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, "text", text);
    // The update merges into the source's settings, so passing the text alone leaves the font,
    // colours and outline as they were built.
    obs_source_update(m_pPeer->clock, settings);
    obs_data_release(settings);
}
