#include "ShownPicture.h"
#include "PackPictures.h"
#include "PaintedTexture.h"
#include "SourceKinds.h"
#include <graphics/matrix4.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

const char kShownPictureId[] = "kavro_picture";

namespace {

constexpr int kSlideMs = 100;   // a still picture's time in a slide show

// Shared between the source and its jobs on the picture worker; a job holds it weakly.
struct stShown {
    std::mutex lock;   // guards every member below
    std::vector<std::wstring> entries;
    bool bLoop = true;
    int slideMs = kSlideMs;
    unsigned generation = 0;                 // of the entries: a job for older ones is dropped
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);   // of the newest job
    bool bLoading = false;                   // the newest job has not ended
    QSize declared;                          // the source's size: the first picture's own
    QSize keptFor;                           // the drawn size the newest job keeps for; invalid: weighed only
    size_t frameCount = 0;                   // of the frames shown
    unsigned framesGeneration = 0;           // of the entries the frames shown came from
    std::vector<int> delaysMs;
    PictureBudgetShare budget;               // of the newest frames (the textures hold it too)
    stRoomAsk ask;
    CPictureRereads rereads;                 // of the files the pictures came from
    bool bChecking = false;                  // a look at the files is on the worker
    size_t current = 0;                      // the frame shown
    double elapsedMs = 0;
    bool bPlaying = true;
    CFrameTextures textures;
};
using ShownPtr = std::shared_ptr<stShown>;

ShownPtr& Shown(void* p) { return *static_cast<ShownPtr*>(p); }

// Called with the lock held, on the worker: the pictures of the newest job replace
// those shown. A larger size refused for want of room leaves the smaller pictures of
// the same files shown (asked again once room is made), and pictures that failed
// transiently leave those shown before (read again by the rereads' rule); otherwise
// nothing shows.
void Keep(stShown& shown, stAnimationPictures pictures, unsigned long long releasesBefore)
{
    std::vector<QImage> frames;
    std::vector<int> delays;
    for (size_t i = 0; i < pictures.parts.size(); ++i) {
        frames.insert(frames.end(), pictures.parts[i].begin(), pictures.parts[i].end());
        delays.insert(delays.end(), pictures.delaysMs[i].begin(), pictures.delaysMs[i].end());
    }
    shown.ask = RoomAskOf(pictures, releasesBefore);
    if (frames.empty() && pictures.bShortOfRoom && shown.framesGeneration == shown.generation && shown.frameCount > 0)
        return;
    if (frames.empty() && pictures.bTransient && shown.frameCount > 0) return;
    shown.frameCount = frames.size();
    shown.framesGeneration = shown.generation;
    shown.delaysMs = std::move(delays);
    // The share replaced goes back with the textures it holds for (this one counted it as room).
    shown.budget = pictures.budget;
    if (shown.current >= shown.frameCount) shown.current = 0;
    shown.textures.Set(std::move(frames), std::move(pictures.budget));
}

// Called with the lock held: drops a job under way and posts one for the entries,
// kept at drawn (invalid: weighed only, to learn the source's size).
void PostLoad(const ShownPtr& shown, QSize drawn)
{
    shown->cancel->store(true);
    shown->cancel = std::make_shared<std::atomic<bool>>(false);
    shown->keptFor = drawn;
    shown->bLoading = true;
    stAnimationRequest request;
    request.parts = shown->entries;
    request.shown = drawn;
    request.everyFrame = true;
    request.weighOnly = !drawn.isValid();
    request.replaces = shown->budget;
    std::weak_ptr<stShown> weak = shown;
    bool posted = PostPictureWork([weak, request, generation = shown->generation, cancel = shown->cancel] {
        std::vector<stPictureStamp> stamps = PictureStampsOf(request.parts);
        // Read before the budget is asked: bytes given back after it ask again.
        unsigned long long releases = PictureBudgetReleases();
        stAnimationPictures pictures = LoadPackAnimation(request, *cancel);
        ShownPtr alive = weak.lock();
        if (!alive) return;
        std::lock_guard<std::mutex> guard(alive->lock);
        if (alive->generation != generation || *cancel) return;
        alive->bLoading = false;
        alive->declared = pictures.declared;
        alive->rereads.Read(std::move(stamps), pictures.bTransient);
        if (!request.weighOnly) Keep(*alive, std::move(pictures), releases);
    });
    if (!posted) shown->bLoading = false;
}

// Picture worker: the files read again when the rereads' rule says so, or at the
// size last asked when the budget has room now for more than it gave.
void PostCheck(const ShownPtr& shown)
{
    shown->bChecking = true;
    std::weak_ptr<stShown> weak = shown;
    bool posted = PostPictureWork([weak] {
        ShownPtr alive = weak.lock();
        if (!alive) return;
        std::vector<std::wstring> entries;
        CPictureRereads rereads;
        stRoomAsk ask;
        PictureBudgetShare own;
        {
            std::lock_guard<std::mutex> guard(alive->lock);
            entries = alive->entries;
            rereads = alive->rereads;
            ask = alive->ask;
            own = alive->budget;
        }
        bool due = rereads.Due(entries);
        unsigned long long releases = PictureBudgetReleases();
        bool given = ask.GivenSince(releases);
        bool room = RoomMadeFor(ask, releases, own);
        own.reset();   // not under the lock: the last copy gives its bytes back
        std::lock_guard<std::mutex> guard(alive->lock);
        alive->bChecking = false;
        if (alive->entries != entries || alive->bLoading) return;
        if (due || room) PostLoad(alive, alive->keptFor);
        else if (given && alive->ask.releasesSeen == ask.releasesSeen) alive->ask.releasesSeen = releases;
    });
    if (!posted) shown->bChecking = false;
}

int FrameMs(const stShown& shown, size_t frame)
{
    int delay = frame < shown.delaysMs.size() ? shown.delaysMs[frame] : 0;
    if (delay <= 0) return shown.slideMs;
    return delay <= 10 ? 100 : delay;   // as browsers show GIFs that ask for no delay
}

std::vector<std::wstring> EntriesOf(obs_data_t* settings)
{
    std::vector<std::wstring> entries;
    const char* file = obs_data_get_string(settings, "file");
    if (file && *file) return {FromUtf8(file)};
    OBSDataArrayAutoRelease files = obs_data_get_array(settings, "files");
    for (size_t i = 0; files && i < obs_data_array_count(files); ++i) {
        OBSDataAutoRelease entry = obs_data_array_item(files, i);
        const char* value = obs_data_get_string(entry, "value");
        if (value && *value) entries.push_back(FromUtf8(value));
    }
    return entries;
}

void Update(void* p, obs_data_t* settings)
{
    ShownPtr& shown = Shown(p);
    std::vector<std::wstring> entries = EntriesOf(settings);
    std::lock_guard<std::mutex> guard(shown->lock);
    shown->bLoop = !obs_data_has_user_value(settings, "loop") || obs_data_get_bool(settings, "loop");
    if (obs_data_has_user_value(settings, "slide_time"))
        shown->slideMs = std::clamp((int)obs_data_get_int(settings, "slide_time"), 20, 60000);
    if (entries == shown->entries) return;   // its pictures stay
    shown->entries = entries;
    ++shown->generation;
    if (entries.empty()) {
        shown->cancel->store(true);
        shown->bLoading = false;
        shown->frameCount = 0;
        shown->delaysMs.clear();
        shown->budget.reset();
        shown->ask = stRoomAsk();
        shown->rereads = CPictureRereads();
        shown->declared = QSize();
        shown->textures.Set({}, nullptr);
        return;
    }
    // The last pictures stay until the new ones are in; drawn before, they are kept
    // for that size at once.
    PostLoad(shown, shown->keptFor);
}

const char* TypeName(void*) { return "Picture"; }

// The first picture's size from its header, on the thread that makes the source:
// hosts place a source right after making it. (Later changes run on libobs' video
// thread, which reads no file: the worker's weighing gives their size.)
QSize FirstShownSize(const std::vector<std::wstring>& entries)
{
    for (const std::wstring& entry : entries) {
        std::vector<std::wstring> files = ListPictureFiles(entry);
        if (!files.empty()) return PictureShownSize(files.front());
    }
    return QSize();
}

void* Create(obs_data_t* settings, obs_source_t*)
{
    auto* shown = new ShownPtr(std::make_shared<stShown>());
    (*shown)->declared = FirstShownSize(EntriesOf(settings));
    Update(shown, settings);
    return shown;
}

void Destroy(void* p)
{
    {
        std::lock_guard<std::mutex> guard(Shown(p)->lock);
        Shown(p)->cancel->store(true);
        ++Shown(p)->generation;
    }
    delete static_cast<ShownPtr*>(p);
}

uint32_t Width(void* p)
{
    std::lock_guard<std::mutex> guard(Shown(p)->lock);
    return (uint32_t)std::max(0, Shown(p)->declared.width());
}

uint32_t Height(void* p)
{
    std::lock_guard<std::mutex> guard(Shown(p)->lock);
    return (uint32_t)std::max(0, Shown(p)->declared.height());
}

void Tick(void* p, float seconds)
{
    ShownPtr& shown = Shown(p);
    std::lock_guard<std::mutex> guard(shown->lock);
    if (shown->frameCount > 1 && shown->bPlaying) {
        shown->elapsedMs += seconds * 1000.0;
        for (int step = 0; step < 1000 && shown->elapsedMs >= FrameMs(*shown, shown->current); ++step) {
            shown->elapsedMs -= FrameMs(*shown, shown->current);
            if (shown->current + 1 < shown->frameCount) {
                ++shown->current;
            } else if (shown->bLoop) {
                shown->current = 0;
            } else {
                shown->bPlaying = false;
                break;
            }
        }
    }
    if (!shown->bChecking && !shown->entries.empty() && shown->rereads.LookDue()) PostCheck(shown);
}

// The size the picture covers on the canvas: its own scaled by the transform it is
// drawn with (a filter draws it at its own size).
QSize DrawnSize(QSize declared)
{
    matrix4 m;
    gs_matrix_get(&m);
    double sx = std::hypot(m.x.x, m.x.y), sy = std::hypot(m.y.x, m.y.y);
    QSize drawn((int)std::ceil(declared.width() * sx), (int)std::ceil(declared.height() * sy));
    return drawn.expandedTo(QSize(1, 1)).boundedTo(declared);
}

// Whether pictures kept for one size serve another: not when drawn larger (they
// would blur) or at less than half their side (they would waste memory).
bool Serves(QSize keptFor, QSize drawn)
{
    if (!keptFor.isValid()) return false;
    auto near = [](int kept, int wanted) { return wanted <= kept + kept / 10 && wanted * 2 >= kept; };
    return near(keptFor.width(), drawn.width()) && near(keptFor.height(), drawn.height());
}

void Render(void* p, gs_effect_t* effect)
{
    ShownPtr& shown = Shown(p);
    QSize declared;
    size_t frame = 0;
    {
        std::lock_guard<std::mutex> guard(shown->lock);
        declared = shown->declared;
        if (declared.isEmpty()) return;
        QSize drawn = DrawnSize(declared);
        if (!Serves(shown->keptFor, drawn)) PostLoad(shown, drawn);
        frame = shown->current;
    }
    // The frames live on as their textures (their budget share kept for them).
    shown->textures.Render(effect, frame, (uint32_t)declared.width(), (uint32_t)declared.height());
}

void PlayPause(void* p, bool pause)
{
    std::lock_guard<std::mutex> guard(Shown(p)->lock);
    Shown(p)->bPlaying = !pause;
}

obs_media_state MediaState(void* p)
{
    std::lock_guard<std::mutex> guard(Shown(p)->lock);
    return Shown(p)->bPlaying ? OBS_MEDIA_STATE_PLAYING : OBS_MEDIA_STATE_PAUSED;
}

obs_source_info MakeTypeInfo()
{
    obs_source_info info = {};
    info.id = kShownPictureId;
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CONTROLLABLE_MEDIA;
    info.get_name = TypeName;
    info.create = Create;
    info.destroy = Destroy;
    info.update = Update;
    info.get_width = Width;
    info.get_height = Height;
    info.video_tick = Tick;
    info.video_render = Render;
    info.media_play_pause = PlayPause;
    info.media_get_state = MediaState;
    return info;
}

const obs_source_info g_typeInfo = MakeTypeInfo();

} // namespace

const obs_source_info* ShownPictureType()
{
    return &g_typeInfo;
}

void UpgradeSavedPicture(obs_data_t* saved)
{
    const char* id = obs_data_get_string(saved, "id");
    if (strcmp(id, "image_source") != 0 && strcmp(id, "slideshow") != 0) return;
    obs_data_set_string(saved, "id", kShownPictureId);
    obs_data_set_string(saved, "versioned_id", kShownPictureId);
}
