// Text animator (kind 13): a text over the picture phases of a background-animation
// pack, for the host's banners, the site's decorated marquees and the sound board's
// atmospheres. The engine's own libobs source: the text and animation records live
// in the source's settings (so a banner comes back with its scene), the pack's
// pictures are read at the animation's size (again when the pictures asked for
// change, not the text or the timing, or when CPictureRereads says so) and
// uploaded as textures, and the text is painted by the engine's one text painter.
// The pictures are decoded on the engine's picture worker within the pictures'
// budgets (a pack beyond what one animation may hold ends at once); the round
// starts when they are in. Pictures refused or kept smaller for want of room are
// asked for again once bytes are given back, the round going on meanwhile.
//
// A round: the begin pictures spread over the begin duration; the middle duration
// with the back pictures (one per back frame duration), the front pictures over them
// (one per front frame duration) and the text on top, scrolling inside its box; the
// end pictures spread over the end duration; then the interval with nothing shown.
// Phases the pack lacks take no time. "times" rounds are played, 0 for no end; after
// the last round, or a stop, nothing is drawn and WM_OBS_MARQUEE_DONE (lParam the
// marquee id) goes to the host. An atmosphere (atmosphere flag 1) is its back
// pictures for the middle duration, once, at the pictures' own size (no larger than
// its area).
#include "EngineLog.h"
#include "ObsCore.h"
#include "PackPictures.h"
#include "SourceKinds.h"
#include "TextPaint.h"
#include "TextRecord.h"
#include "WindowBridge.h"
#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

namespace {

const char kTypeId[] = "kavro_text_animator";
const int kLargestAnimation = 4096;        // sides of the animation, in pixels
const int kScrollPixelsPerSpeed = 2;       // pixels per second per step of speed

// Where the end of an animation is reported: the host's window, from the engine's Init.
std::atomic<HWND> g_noticeWindow{nullptr};

// ---- the animation record in the source's settings -----------------------------------

struct stStoredAnim {
    stAnimInfo info;   // its string pointers are not used
    std::wstring pack, begin, front, back, end;
};

struct stIntField { const char* key; int stAnimInfo::*member; };
const stIntField kIntFields[] = {
    {"width", &stAnimInfo::nWidth}, {"height", &stAnimInfo::nHeight}, {"text_x", &stAnimInfo::nTextX},
    {"text_y", &stAnimInfo::nTextY}, {"x", &stAnimInfo::nX}, {"y", &stAnimInfo::nY},
    {"area_w", &stAnimInfo::nAreaWidth}, {"area_h", &stAnimInfo::nAreaHeight},
    {"interval", &stAnimInfo::nInterval}, {"begin_ms", &stAnimInfo::nBeginDuration},
    {"middle_ms", &stAnimInfo::nMiddleDuration}, {"end_ms", &stAnimInfo::nEndDuration},
    {"front_frame_ms", &stAnimInfo::nFrontFrameDuration}, {"back_frame_ms", &stAnimInfo::nBackFrameDuration},
    {"times", &stAnimInfo::nTimes}, {"marquee_id", &stAnimInfo::nMarqueeId},
    {"atmosphere", &stAnimInfo::nAtmosphere},
};
struct stBoolField { const char* key; bool stAnimInfo::*member; };
const stBoolField kBoolFields[] = {
    {"loaded", &stAnimInfo::bLoaded}, {"has_begin", &stAnimInfo::bHasBegin}, {"has_middle", &stAnimInfo::bHasMiddle},
    {"has_front", &stAnimInfo::bHasFront}, {"has_back", &stAnimInfo::bHasBack}, {"has_end", &stAnimInfo::bHasEnd},
};
struct stTextField { const char* key; std::wstring stStoredAnim::*member; };
const stTextField kTextFields[] = {
    {"pack", &stStoredAnim::pack}, {"begin", &stStoredAnim::begin}, {"front", &stStoredAnim::front},
    {"back", &stStoredAnim::back}, {"end", &stStoredAnim::end},
};

std::wstring Str(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

stStoredAnim CopyAnim(const stAnimInfo& info)
{
    stStoredAnim stored;
    stored.info = info;
    stored.pack = Str(info.pPackPath);
    stored.begin = Str(info.pBeginPictures);
    stored.front = Str(info.pFrontPictures);
    stored.back = Str(info.pBackPictures);
    stored.end = Str(info.pEndPictures);
    stAnimInfo& a = stored.info;
    a.pPackPath = a.pBeginPictures = a.pFrontPictures = a.pBackPictures = a.pEndPictures = nullptr;
    a.pReserved = nullptr;
    // Durations below 0 take no time; frames shorter than a millisecond would spin.
    for (int* ms : {&a.nInterval, &a.nBeginDuration, &a.nMiddleDuration, &a.nEndDuration}) *ms = std::max(*ms, 0);
    for (int* ms : {&a.nFrontFrameDuration, &a.nBackFrameDuration}) *ms = std::max(*ms, 1);
    a.nTimes = std::max(a.nTimes, 0);
    return stored;
}

void SaveAnim(obs_data_t* data, const stStoredAnim& anim)
{
    OBSDataAutoRelease record = obs_data_create();
    for (const stIntField& f : kIntFields) obs_data_set_int(record, f.key, anim.info.*f.member);
    for (const stBoolField& f : kBoolFields) obs_data_set_bool(record, f.key, anim.info.*f.member);
    for (const stTextField& f : kTextFields) obs_data_set_string(record, f.key, ToUtf8((anim.*f.member).c_str()).c_str());
    obs_data_set_obj(data, "anim_info", record);
}

stStoredAnim LoadAnim(obs_data_t* data)
{
    stStoredAnim anim;
    OBSDataAutoRelease record = obs_data_get_obj(data, "anim_info");
    if (!record) return anim;
    for (const stIntField& f : kIntFields)
        if (obs_data_has_user_value(record, f.key)) anim.info.*f.member = (int)obs_data_get_int(record, f.key);
    for (const stBoolField& f : kBoolFields) anim.info.*f.member = obs_data_get_bool(record, f.key);
    for (const stTextField& f : kTextFields) anim.*f.member = FromUtf8(obs_data_get_string(record, f.key));
    return anim;
}

void FillAnim(const stStoredAnim& anim, stAnimInfo* out)
{
    stAnimInfo keep = *out;
    *out = anim.info;
    out->pPackPath = keep.pPackPath;
    out->pBeginPictures = keep.pBeginPictures;
    out->pFrontPictures = keep.pFrontPictures;
    out->pBackPictures = keep.pBackPictures;
    out->pEndPictures = keep.pEndPictures;
    out->pReserved = keep.pReserved;
    ObsCopyText(out->pPackPath, kObsTextChars, anim.pack.c_str());
    ObsCopyText(out->pBeginPictures, kObsTextChars, anim.begin.c_str());
    ObsCopyText(out->pFrontPictures, kObsTextChars, anim.front.c_str());
    ObsCopyText(out->pBackPictures, kObsTextChars, anim.back.c_str());
    ObsCopyText(out->pEndPictures, kObsTextChars, anim.end.c_str());
}

bool IsAtmosphere(const stAnimInfo& a) { return a.nAtmosphere == 1; }

// ---- the round --------------------------------------------------------------------------

enum ePhase { PHASE_BEGIN, PHASE_MIDDLE, PHASE_END, PHASE_PAUSE, PHASE_DONE };

struct stMoment {
    ePhase phase = PHASE_DONE;
    double at = 0;       // milliseconds into the phase
    double length = 0;   // of the phase
};

struct stRound {
    double begin = 0, middle = 0, end = 0, pause = 0;
    double Length() const { return begin + middle + end + pause; }
};

stRound RoundOf(const stAnimInfo& a)
{
    stRound r;
    if (IsAtmosphere(a)) {
        r.middle = a.nMiddleDuration;
        return r;
    }
    r.begin = a.bHasBegin ? a.nBeginDuration : 0;
    r.middle = a.nMiddleDuration;
    r.end = a.bHasEnd ? a.nEndDuration : 0;
    r.pause = a.nInterval;
    return r;
}

// Where a round of the given shape is after elapsed milliseconds; an empty round
// stands still in its middle.
stMoment MomentOf(const stRound& round, double elapsed)
{
    double length = round.Length();
    double t = length > 0 ? std::fmod(elapsed, length) : 0;
    const std::pair<ePhase, double> phases[] = {
        {PHASE_BEGIN, round.begin}, {PHASE_MIDDLE, round.middle}, {PHASE_END, round.end}, {PHASE_PAUSE, round.pause}};
    if (length <= 0) return {PHASE_MIDDLE, 0, 0};
    for (const auto& phase : phases) {
        if (t < phase.second) return {phase.first, t, phase.second};
        t -= phase.second;
    }
    return {PHASE_PAUSE, 0, 0};
}

// ---- the libobs source ------------------------------------------------------------------

// Pictures decoded for one update, shared by the source and the picture worker so
// that neither waits for the other.
struct stPictureJob {
    stAnimationRequest request;
    bool bAgain = false;                       // asked again, only if the rereads' rule or room made says so
    stRoomAsk again;
    CPictureRereads rereads;                   // asked again: of the pictures drawn
    std::atomic<bool> cancelled{false};
    std::mutex lock;                           // guards the five below
    bool bDone = false;
    bool bLoaded = false;                      // false: not due, no room was made, nothing asked
    unsigned long long releases = 0;           // the budget's give-backs before it was asked
    std::vector<stPictureStamp> stamps;        // of the files as they were read
    stAnimationPictures pictures;
};

// Picture worker: the job's pictures, or, asked again, nothing when they are not
// due to be read again and the budget would keep no more of them now.
void RunPictureJob(stPictureJob& job)
{
    // Read before the budget is asked: bytes given back after it ask again.
    unsigned long long releases = PictureBudgetReleases();
    bool load = !job.bAgain || job.rereads.Due(job.request.parts) ||
                RoomMadeFor(job.again, releases, job.request.replaces.lock());
    stAnimationPictures pictures;
    std::vector<stPictureStamp> stamps;
    if (load) {
        stamps = PictureStampsOf(job.request.parts);
        pictures = LoadPackAnimation(job.request, job.cancelled);
    }
    std::lock_guard<std::mutex> guard(job.lock);
    job.pictures = std::move(pictures);
    job.stamps = std::move(stamps);
    job.bLoaded = load;
    job.releases = releases;
    job.bDone = true;
}

// The text painted for one update, on the same worker, before the pictures asked
// with it: a round that waits for its pictures finds its text painted too.
struct stInkJob {
    stStoredTextInfo text;
    std::atomic<bool> cancelled{false};
    std::mutex lock;                           // guards the two below
    bool bDone = false;
    QImage ink;
};

struct stPart {
    std::vector<QImage> pictures;              // waiting for the graphics thread
    std::vector<gs_texture_t*> textures;       // graphics thread
    int count = 0;
};

class CTextAnimator {
public:
    explicit CTextAnimator(obs_data_t* settings) { Update(settings); }
    ~CTextAnimator()
    {
        if (m_pJob) m_pJob->cancelled = true;
        if (m_pInkJob) m_pInkJob->cancelled = true;
        obs_enter_graphics();
        DropTextures();
        obs_leave_graphics();
    }

    void Update(obs_data_t* settings)
    {
        stStoredTextInfo text = LoadTextInfo(settings);
        stStoredAnim anim = LoadAnim(settings);
        const stAnimInfo& a = anim.info;
        bool atmosphere = IsAtmosphere(a);
        QSize size(std::clamp(a.nWidth, 1, kLargestAnimation), std::clamp(a.nHeight, 1, kLargestAnimation));
        auto job = std::make_shared<stPictureJob>();
        stAnimationRequest& request = job->request;
        request.parts = {!atmosphere && a.bHasBegin ? anim.begin : L"", atmosphere || a.bHasBack ? anim.back : L"",
                         !atmosphere && a.bHasFront ? anim.front : L"", !atmosphere && a.bHasEnd ? anim.end : L""};
        // A banner's pictures at the banner's size, an atmosphere's at the frames' own;
        // both no larger than the area they are stretched to.
        QSize largest(kLargestAnimation, kLargestAnimation);
        request.size = atmosphere ? QSize() : size;
        request.shown = a.nAreaWidth >= 1 && a.nAreaHeight >= 1 ? QSize(a.nAreaWidth, a.nAreaHeight).boundedTo(largest)
                                                                 : largest;
        // The text without a strip; the painter keeps a text within its texture limits.
        text.head.clear();
        text.body.clear();
        text.rear.clear();
        auto inkJob = std::make_shared<stInkJob>();
        inkJob->text = text;
        bool bInk = !atmosphere && QGuiApplication::instance();

        bool samePictures = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The pictures are decoded once while they stay the same: a change of the
            // text or the timing keeps them (and a decode under way goes on).
            samePictures = m_bAsked && !m_bRefused && request.parts == m_asked.parts && request.size == m_asked.size &&
                           request.shown == m_asked.shown;
            if (!samePictures) {
                if (m_pJob) m_pJob->cancelled = true;
                // The newest pictures' share counts as room for those replacing them.
                request.replaces = m_bPending ? m_pendingBudget : m_budget;
                m_pJob = job;
                m_asked = request;
                m_bAsked = true;
            }
            m_anim = anim.info;
            m_round = RoundOf(anim.info);
            if (!atmosphere) m_size = size;
            m_scroll = text.info.nScrollSpeed;
            m_textBox = QRect(a.nTextX, a.nTextY, std::max(text.info.nTextBoxWidth, 1),
                              std::max(text.info.nTextBoxHeight, 1));
            // The last text stays until the new one is painted.
            if (m_pInkJob) m_pInkJob->cancelled = true;
            m_pInkJob = bInk ? inkJob : nullptr;
            if (!bInk) {
                m_pendingInk = QImage();
                m_bInkPending = true;
            }
            m_elapsed = 0;
            m_bDone = false;
            m_bReported = false;
        }
        // Decoding may take seconds (and is bounded by the budget), and so may painting
        // a large text: the caller (the host's window, or libobs' video thread running
        // an update) goes on; the jobs outlive this source if they must.
        if (bInk) {
            PostPictureWork([inkJob] {
                QImage ink = inkJob->cancelled ? QImage() : PaintTextBack(inkJob->text);
                std::lock_guard<std::mutex> guard(inkJob->lock);
                inkJob->ink = std::move(ink);
                inkJob->bDone = true;
            });
        }
        if (samePictures) return;
        PostPictureWork([job] { RunPictureJob(*job); });
    }

    void Tick(float seconds)
    {
        int id = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_pInkJob) TakeInk();
            // The round begins once its pictures are in (pictures asked again replace
            // those drawn as the round goes on).
            if (m_pJob && !TakePictures() && !m_pJob->bAgain) return;
            if (!m_bDone) Advance(seconds);
            ReadAgainWhenDue();
            if (!m_bDone || m_bReported) return;
            m_bReported = true;
            id = m_anim.nMarqueeId;
        }
        Report(id);
    }

    // Ends the animation at once; false when it had already ended.
    bool Stop()
    {
        int id = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bDone = true;
            if (m_bReported) return false;
            m_bReported = true;
            id = m_anim.nMarqueeId;
        }
        Report(id);
        return true;
    }

    void Render(gs_effect_t* effect)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_bPending) UploadPictures();
        if (m_bInkPending) UploadInk();
        if (m_bDone || (m_pJob && !m_pJob->bAgain)) return;
        stMoment now = MomentOf(m_round, m_elapsed);
        switch (now.phase) {
        case PHASE_BEGIN: DrawSpread(effect, m_parts[0], now); break;
        case PHASE_MIDDLE:
            DrawCycled(effect, m_parts[1], now.at, m_anim.nBackFrameDuration);
            DrawCycled(effect, m_parts[2], now.at, m_anim.nFrontFrameDuration);
            DrawInk(effect, now.at);
            break;
        case PHASE_END: DrawSpread(effect, m_parts[3], now); break;
        default: break;
        }
    }

    uint32_t Width()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return (uint32_t)m_size.width();
    }
    uint32_t Height()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return (uint32_t)m_size.height();
    }

private:
    static void Report(int id)
    {
        if (HWND window = g_noticeWindow.load()) PostToWindow(window, WM_OBS_MARQUEE_DONE, 0, (LPARAM)id);
    }

    // Video thread, m_lock held: the painted text, when the worker has it, waits for
    // the graphics thread.
    void TakeInk()
    {
        std::shared_ptr<stInkJob> job = m_pInkJob;
        std::lock_guard<std::mutex> guard(job->lock);
        if (!job->bDone) return;
        m_pendingInk = std::move(job->ink);
        m_bInkPending = true;
        m_pInkJob.reset();
    }

    // Video thread, m_lock held: cheap unless a look at the files is due (once a
    // second) or bytes were given back since pictures were refused or kept smaller
    // for want of room; then the worker looks whether the pictures are to be read
    // again (CPictureRereads) or the budget would keep more of them now, and reads
    // them again if so.
    void ReadAgainWhenDue()
    {
        if (m_bDone || m_pJob || m_bPending) return;
        if (!m_rereads.LookDue() && !m_ask.GivenSince(PictureBudgetReleases())) return;
        auto job = std::make_shared<stPictureJob>();
        job->request = m_asked;
        job->request.replaces = m_budget;   // their own share counts as room
        job->bAgain = true;
        job->again = m_ask;
        job->rereads = m_rereads;
        m_pJob = job;
        if (!PostPictureWork([job] { RunPictureJob(*job); })) m_pJob.reset();
    }

    // Video thread, m_lock held: the decoded pictures, when the worker has them, wait
    // for the graphics thread; an animation beyond what one may hold ends at once,
    // one refused for want of room plays without them until room is made. False
    // while decoding.
    bool TakePictures()
    {
        // Held here until the job's lock is released: dropping the job below may free it.
        std::shared_ptr<stPictureJob> job = m_pJob;
        std::lock_guard<std::mutex> guard(job->lock);
        if (!job->bDone) return false;
        stAnimationPictures& pictures = job->pictures;
        m_pJob.reset();
        if (!job->bLoaded) {   // no room made: each give-back is weighed once
            m_ask.releasesSeen = job->releases;
            return true;
        }
        m_ask = RoomAskOf(pictures, job->releases);
        m_rereads.Read(std::move(job->stamps), pictures.bTransient);
        if (job->bAgain && pictures.bRefused) return true;   // the pictures drawn stay
        bool none = std::all_of(pictures.parts.begin(), pictures.parts.end(),
                                [](const std::vector<QImage>& part) { return part.empty(); });
        if (pictures.bTransient && none && m_budget) return true;   // so do they until read again
        for (size_t i = 0; i < pictures.parts.size() && i < 4; ++i) m_pending[i].pictures = std::move(pictures.parts[i]);
        // Pictures the budget kept smaller still fill what they stand for.
        if (IsAtmosphere(m_anim) && pictures.drawn.isValid()) m_size = pictures.drawn;
        m_pendingBudget = std::move(pictures.budget);
        m_bRefused = pictures.bRefused;
        if (pictures.bRefused && !pictures.bShortOfRoom) m_bDone = true;
        m_bPending = true;
        return true;
    }

    // Video thread, m_lock held.
    void Advance(float seconds)
    {
        m_elapsed += seconds * 1000.0;
        int rounds = IsAtmosphere(m_anim) ? 1 : m_anim.nTimes;
        double length = m_round.Length();
        if (rounds > 0 && (length <= 0 || m_elapsed >= length * rounds)) m_bDone = true;
    }

    // Graphics thread, m_lock held.
    void UploadPictures()
    {
        DropPictures();
        m_budget = std::move(m_pendingBudget);
        for (int i = 0; i < 4; ++i) {
            m_parts[i] = std::move(m_pending[i]);
            // Each picture goes as its texture comes, so the two are not held whole at once.
            for (QImage& picture : m_parts[i].pictures) {
                if (gs_texture_t* texture = TextureOf(picture)) m_parts[i].textures.push_back(texture);
                picture = QImage();
            }
            m_parts[i].pictures.clear();
            m_parts[i].count = (int)m_parts[i].textures.size();
        }
        m_bPending = false;
    }

    // Graphics thread, m_lock held.
    void UploadInk()
    {
        if (m_ink) gs_texture_destroy(m_ink);
        m_ink = TextureOf(m_pendingInk);
        m_inkSize = m_pendingInk.size();
        m_pendingInk = QImage();
        m_bInkPending = false;
    }

    void DropPictures()
    {
        for (stPart& part : m_parts) {
            for (gs_texture_t* texture : part.textures) gs_texture_destroy(texture);
            part.textures.clear();
            part.count = 0;
        }
        m_budget.reset();
    }

    void DropTextures()
    {
        DropPictures();
        if (m_ink) gs_texture_destroy(m_ink);
        m_ink = nullptr;
    }

    // Pictures kept smaller than the animation (it is shown smaller) fill it.
    void DrawPicture(gs_effect_t* effect, gs_texture_t* texture)
    {
        uint32_t width = gs_texture_get_width(texture), height = gs_texture_get_height(texture);
        gs_matrix_push();
        gs_matrix_scale3f((float)m_size.width() / (float)width, (float)m_size.height() / (float)height, 1.0f);
        DrawPremultiplied(effect, texture, 0, 0, width, height);
        gs_matrix_pop();
    }

    // Pictures spread evenly over their phase.
    void DrawSpread(gs_effect_t* effect, const stPart& part, const stMoment& now)
    {
        if (part.count == 0 || now.length <= 0) return;
        int index = std::clamp((int)(now.at * part.count / now.length), 0, part.count - 1);
        DrawPicture(effect, part.textures[(size_t)index]);
    }

    // One picture per frame duration, round and round.
    void DrawCycled(gs_effect_t* effect, const stPart& part, double at, int frameMs)
    {
        if (part.count == 0) return;
        int index = (int)((long long)(at / std::max(frameMs, 1)) % part.count);
        DrawPicture(effect, part.textures[(size_t)index]);
    }

    // The text inside its box: still and centred when the speed is 0, else it
    // scrolls through the box (speed > 0 to the left), entering as it leaves.
    void DrawInk(gs_effect_t* effect, double at)
    {
        if (!m_ink) return;
        QRect box = m_textBox.intersected(QRect(QPoint(0, 0), m_size));
        if (box.isEmpty()) return;
        int inkW = m_inkSize.width(), inkH = m_inkSize.height();
        double left;   // of the text, in box coordinates
        if (m_scroll == 0) {
            left = inkW <= box.width() ? (box.width() - inkW) / 2.0 : 0;
        } else {
            double travel = box.width() + inkW;
            double moved = std::fmod(at / 1000.0 * std::abs(m_scroll) * kScrollPixelsPerSpeed, travel);
            left = m_scroll > 0 ? box.width() - moved : moved - inkW;
        }
        int top = (box.height() - inkH) / 2;
        // The visible part of the text, as a region of its texture.
        int x0 = std::max(0, (int)std::floor(left)), x1 = std::min(box.width(), (int)std::floor(left) + inkW);
        int y0 = std::max(0, top), y1 = std::min(box.height(), top + inkH);
        if (x1 <= x0 || y1 <= y0) return;
        gs_matrix_push();
        gs_matrix_translate3f((float)(box.x() + x0), (float)(box.y() + y0), 0.0f);
        DrawPremultiplied(effect, m_ink, (uint32_t)(x0 - (int)std::floor(left)), (uint32_t)(y0 - top),
                          (uint32_t)(x1 - x0), (uint32_t)(y1 - y0));
        gs_matrix_pop();
    }

    std::mutex m_lock;                    // guards everything below
    std::shared_ptr<stPictureJob> m_pJob; // the pictures being decoded; none once taken
    std::shared_ptr<stInkJob> m_pInkJob;  // the text being painted; none once taken
    stAnimationRequest m_asked;           // the pictures last asked for
    stRoomAsk m_ask;                      // what the pictures drawn asked of the budget
    CPictureRereads m_rereads;            // of the pictures drawn
    bool m_bAsked = false;
    bool m_bRefused = false;              // the budget refused them
    stAnimInfo m_anim;
    stRound m_round;
    QSize m_size{1, 1};
    int m_scroll = 0;
    QRect m_textBox;
    stPart m_pending[4];                  // begin, back, front, end: read, not uploaded
    QImage m_pendingInk;
    bool m_bInkPending = false;
    bool m_bPending = false;              // m_pending holds pictures to upload
    PictureBudgetShare m_pendingBudget;   // of m_pending's pictures
    stPart m_parts[4];                    // graphics thread's textures
    PictureBudgetShare m_budget;          // of m_parts' textures
    gs_texture_t* m_ink = nullptr;
    QSize m_inkSize;
    double m_elapsed = 0;                 // milliseconds since the first round began
    bool m_bDone = false;
    bool m_bReported = false;
};

CTextAnimator* Animator(void* data) { return static_cast<CTextAnimator*>(data); }

obs_source_info MakeTypeInfo()
{
    obs_source_info info = {};
    info.id = kTypeId;
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.output_flags = OBS_SOURCE_VIDEO;
    info.get_name = [](void*) { return "Text animator"; };
    info.create = [](obs_data_t* settings, obs_source_t*) -> void* { return new CTextAnimator(settings); };
    info.destroy = [](void* data) { delete Animator(data); };
    info.update = [](void* data, obs_data_t* settings) { Animator(data)->Update(settings); };
    info.video_tick = [](void* data, float seconds) { Animator(data)->Tick(seconds); };
    info.video_render = [](void* data, gs_effect_t* effect) { Animator(data)->Render(effect); };
    info.get_width = [](void* data) { return Animator(data)->Width(); };
    info.get_height = [](void* data) { return Animator(data)->Height(); };
    return info;
}

const obs_source_info g_typeInfo = MakeTypeInfo();
const bool g_registered = RegisterSourceKind({OBS_KIND_TEXT_ANIMATOR, kTypeId, L"文字动画", &g_typeInfo});

bool FitsBuffer(const wchar_t* text) { return !text || wcslen(text) < (size_t)kObsTextChars; }

// Records whose strings fit their buffers, and every part the record says it has
// with its pictures on disk.
bool UsableRecords(const stTextInfo* text, const stAnimInfo* anim)
{
    if (!text || !anim || !FitsBuffer(text->pFontFace)) return false;
    const struct { bool has; const wchar_t* pictures; } parts[] = {
        {anim->bHasBegin, anim->pBeginPictures}, {anim->bHasFront, anim->pFrontPictures},
        {anim->bHasBack, anim->pBackPictures}, {anim->bHasEnd, anim->pEndPictures}};
    for (const auto& part : parts)
        if (!FitsBuffer(part.pictures) || (part.has && !HasPackPictures(Str(part.pictures)))) return false;
    return FitsBuffer(anim->pPackPath);
}

OBSDataAutoRelease RecordSettings(const stTextInfo& text, const stAnimInfo& anim)
{
    OBSDataAutoRelease settings = obs_data_create();
    SaveTextInfo(settings, CopyTextInfo(text));
    SaveAnim(settings, CopyAnim(anim));
    return settings;
}

// The item where the record puts it: an area of -1 (or below 1) leaves the
// animation at its own size; x of -1 centres it, y of -1 puts it on the canvas'
// bottom edge.
void Place(obs_sceneitem_t* item, const stAnimInfo& anim)
{
    obs_source_t* source = obs_sceneitem_get_source(item);
    obs_video_info video = {};
    obs_get_video_info(&video);
    bool sized = anim.nAreaWidth >= 1 && anim.nAreaHeight >= 1;
    int width = sized ? anim.nAreaWidth : (int)obs_source_get_width(source);
    int height = sized ? anim.nAreaHeight : (int)obs_source_get_height(source);
    vec2 pos = {}, bounds = {}, scale = {};
    vec2_set(&pos, (float)(anim.nX == -1 ? ((int)video.base_width - width) / 2 : anim.nX),
             (float)(anim.nY == -1 ? (int)video.base_height - height : anim.nY));
    vec2_set(&bounds, (float)width, (float)height);
    vec2_set(&scale, 1.0f, 1.0f);
    obs_sceneitem_set_alignment(item, OBS_ALIGN_LEFT | OBS_ALIGN_TOP);
    obs_sceneitem_set_scale(item, &scale);
    obs_sceneitem_set_bounds_type(item, sized ? OBS_BOUNDS_STRETCH : OBS_BOUNDS_NONE);
    if (sized) obs_sceneitem_set_bounds(item, &bounds);
    obs_sceneitem_set_pos(item, &pos);
}

} // namespace

const wchar_t* CObsCore::AddTextAnimatorSource(const stTextInfo* text, const stAnimInfo* anim, const wchar_t* scene,
                                               int tag)
{
    CObsCoreGuard guard(this);
    g_noticeWindow = MainWindow();
    if (!g_registered || !UsableRecords(text, anim)) return ReturnName(L"");
    OBSDataAutoRelease settings = RecordSettings(*text, *anim);
    std::wstring name = CreateSource(OBS_KIND_TEXT_ANIMATOR, settings, scene, tag);
    if (obs_sceneitem_t* item = name.empty() ? nullptr : FindItem(name.c_str(), scene)) Place(item, *anim);
    return ReturnName(name);
}

int CObsCore::GetTextAnimatorSource(const wchar_t* name, stTextInfo* text, stAnimInfo* anim)
{
    CObsCoreGuard guard(this);
    obs_source_t* source = FindSourceOfKind(name, OBS_KIND_TEXT_ANIMATOR);
    if (!source) return -1;
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    if (text) FillTextInfo(LoadTextInfo(settings), text);
    if (anim) FillAnim(LoadAnim(settings), anim);
    return 1;
}

int CObsCore::UpdateTextAnimatorSource(const wchar_t* name, const stTextInfo* text, const stAnimInfo* anim,
                                       const wchar_t* scene)
{
    CObsCoreGuard guard(this);
    g_noticeWindow = MainWindow();
    obs_sceneitem_t* item = FindItem(name, scene);
    obs_source_t* source = item ? obs_sceneitem_get_source(item) : nullptr;
    if (!source || SourceKindOf(source) != OBS_KIND_TEXT_ANIMATOR || !UsableRecords(text, anim)) return -1;
    OBSDataAutoRelease settings = RecordSettings(*text, *anim);
    UpdateSourceSettings(source, settings);
    Place(item, *anim);
    return 1;
}

int CObsCore::StopTextAnimator(const wchar_t* name)
{
    CObsCoreGuard guard(this);
    g_noticeWindow = MainWindow();
    obs_source_t* source = FindSourceOfKind(name, OBS_KIND_TEXT_ANIMATOR);
    if (!source) return -1;
    Animator(obs_obj_get_data(source))->Stop();
    return 1;
}
