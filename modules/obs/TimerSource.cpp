// Timers (kind 14): a libobs source of the engine's own that shows a clock counting
// up or down. The clock advances in libobs' video tick while it runs; its digits are
// painted by the engine's text painter in the record's face, size, styles, colour,
// opacity and outline, over an optional background picture (the engine's picture source).
// The timer record is the source's settings, so it is saved and loaded with the
// scene; the clock comes back at its value at saving, running if it ran then.
#include "ObsCore.h"
#include "PaintedTexture.h"
#include "ShownPicture.h"
#include "SourceKinds.h"
#include "TextPaint.h"
#include "TextRecord.h"
#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <sys/stat.h>

namespace {

const char kTimerId[] = "kavro_timer";
const obs_source_info* TimerTypeInfo();
const bool g_registered = RegisterSourceKind({OBS_KIND_TIMER, kTimerId, L"计时器", TimerTypeInfo()});

// ---- the record in the source's settings ----------------------------------------------

const char kTimeKey[] = "time_ms";     // the time last set: where a reset goes back to
const char kClockKey[] = "clock_ms";   // the clock's value when the scene was saved
const char kRunningKey[] = "clock_running";   // whether it ran then

struct stStoredTimer {
    stTimerInfo info;   // its string pointers are not used
    std::wstring face, back;
};

struct stIntField { const char* key; int stTimerInfo::*member; };
const stIntField kIntFields[] = {
    {kTimeKey, &stTimerInfo::nTimeMs}, {"size", &stTimerInfo::nFontSize}, {"opacity", &stTimerInfo::nOpacity},
    {"outline_size", &stTimerInfo::nOutlineSize}, {"outline_opacity", &stTimerInfo::nOutlineOpacity},
};
struct stColorField { const char* key; uint32_t stTimerInfo::*member; };
const stColorField kColorFields[] = {
    {"color", &stTimerInfo::dwColor}, {"outline_color", &stTimerInfo::dwOutlineColor},
};
struct stBoolField { const char* key; bool stTimerInfo::*member; };
const stBoolField kBoolFields[] = {
    {"count_up", &stTimerInfo::bCountUp}, {"bold", &stTimerInfo::bBold}, {"italic", &stTimerInfo::bItalic},
    {"underline", &stTimerInfo::bUnderline}, {"use_outline", &stTimerInfo::bUseOutline},
    {"use_back", &stTimerInfo::bUseBackImage}, {"reserved", &stTimerInfo::bReserved},
    {"show_hour", &stTimerInfo::bShowHour},
};

stStoredTimer CopyTimerInfo(const stTimerInfo& info)
{
    stStoredTimer stored;
    stored.info = info;
    stored.face = info.pFontFace ? info.pFontFace : L"";
    stored.back = info.pBackImage ? info.pBackImage : L"";
    stored.info.pFontFace = stored.info.pBackImage = nullptr;
    // Kept within the ranges the record gives, so that what is read back is what is drawn.
    stored.info.nTimeMs = std::max(stored.info.nTimeMs, 0);
    stored.info.nFontSize = std::clamp(stored.info.nFontSize, 1, 1000);
    stored.info.nOpacity = std::clamp(stored.info.nOpacity, 0, 100);
    stored.info.nOutlineSize = std::clamp(stored.info.nOutlineSize, 0, 50);
    stored.info.nOutlineOpacity = std::clamp(stored.info.nOutlineOpacity, 0, 100);
    return stored;
}

void SaveTimer(obs_data_t* data, const stStoredTimer& timer)
{
    for (const stIntField& f : kIntFields) obs_data_set_int(data, f.key, timer.info.*f.member);
    for (const stColorField& f : kColorFields) obs_data_set_int(data, f.key, timer.info.*f.member);
    for (const stBoolField& f : kBoolFields) obs_data_set_bool(data, f.key, timer.info.*f.member);
    obs_data_set_string(data, "face", ToUtf8(timer.face.c_str()).c_str());
    obs_data_set_string(data, "back", ToUtf8(timer.back.c_str()).c_str());
}

stStoredTimer LoadTimer(obs_data_t* data)
{
    stStoredTimer timer;
    for (const stIntField& f : kIntFields)
        if (obs_data_has_user_value(data, f.key)) timer.info.*f.member = (int)obs_data_get_int(data, f.key);
    for (const stColorField& f : kColorFields)
        if (obs_data_has_user_value(data, f.key)) timer.info.*f.member = (uint32_t)obs_data_get_int(data, f.key);
    for (const stBoolField& f : kBoolFields)
        if (obs_data_has_user_value(data, f.key)) timer.info.*f.member = obs_data_get_bool(data, f.key);
    timer.face = FromUtf8(obs_data_get_string(data, "face"));
    timer.back = FromUtf8(obs_data_get_string(data, "back"));
    return timer;
}

// ---- the clock ------------------------------------------------------------------------

// Counts from a base value; a countdown stops at zero.
class CTimerClock {
public:
    int Value() const
    {
        double v = m_bCountUp ? m_base + m_elapsed : m_base - m_elapsed;
        return (int)std::clamp(v, 0.0, (double)INT_MAX);
    }
    void Advance(double milliseconds)
    {
        if (!m_bRunning) return;
        m_elapsed += milliseconds;
        if (!m_bCountUp && Value() == 0) Pause();
    }
    void Set(int milliseconds)
    {
        m_base = std::max(milliseconds, 0);
        m_elapsed = 0;
    }
    void SetCountUp(bool up)
    {
        if (up == m_bCountUp) return;
        Set(Value());
        m_bCountUp = up;
    }
    void Start() { m_bRunning = true; }
    void Pause()
    {
        Set(Value());
        m_bRunning = false;
    }
    bool IsRunning() const { return m_bRunning; }

private:
    double m_base = 0;
    double m_elapsed = 0;
    bool m_bCountUp = false;
    bool m_bRunning = false;
};

// "01:02:03", or minutes and seconds without hours; a countdown shows a second
// until it is wholly gone, so zero appears only at the end.
std::string ClockText(int milliseconds, bool countUp, bool showHour)
{
    int seconds = countUp ? milliseconds / 1000 : (int)(((long long)milliseconds + 999) / 1000);
    char text[32];
    if (showHour)
        snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
    return text;
}

// Only files: the picture decoder would otherwise open addresses.
bool IsFile(const std::wstring& path)
{
    struct stat info = {};
    return !path.empty() && path.size() < (size_t)kObsTextChars && stat(ToUtf8(path.c_str()).c_str(), &info) == 0 &&
           S_ISREG(info.st_mode);
}

// The timer's look as a text record for the engine's text painter; the text is the
// clock's, put in at each repaint.
stStoredTextInfo DigitsLook(const stStoredTimer& timer)
{
    const stTimerInfo& from = timer.info;
    stStoredTextInfo look;
    stTextInfo& info = look.info;
    info.nFontSize = from.nFontSize;
    info.dwColor = from.dwColor;
    info.nOpacity = from.nOpacity;
    info.bBold = from.bBold;
    info.bItalic = from.bItalic;
    info.bUnderline = from.bUnderline;
    info.bOutline = from.bUseOutline;
    info.fOutlineSize = (float)from.nOutlineSize;
    info.dwOutlineColor = from.dwOutlineColor;
    info.nOutlineOpacity = from.nOutlineOpacity;
    look.face = timer.face;
    return look;
}

// ---- the libobs source ----------------------------------------------------------------

// The digits are painted on the CPU when their text or the look changes (once a
// second while the clock runs), on libobs' video thread, where updates and ticks
// run; each frame only draws the painted texture. The background picture is the
// engine's picture source, drawn under the digits.
class CTimerSource {
public:
    CTimerSource(obs_source_t* self, obs_data_t* settings) : m_pSelf(self)
    {
        m_back = obs_source_create_private(kShownPictureId, "timer background", nullptr);
        stStoredTimer timer = LoadTimer(settings);
        m_clock.SetCountUp(timer.info.bCountUp);
        m_clock.Set(obs_data_has_user_value(settings, kClockKey) ? (int)obs_data_get_int(settings, kClockKey)
                                                                  : timer.info.nTimeMs);
        if (obs_data_get_bool(settings, kRunningKey)) m_clock.Start();
        Update(settings);
        Repaint();   // sized from the start, before the first tick
    }

    void Update(obs_data_t* settings)
    {
        stStoredTimer timer = LoadTimer(settings);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_clock.SetCountUp(timer.info.bCountUp);
            m_bCountUp = timer.info.bCountUp;
            m_bShowHour = timer.info.bShowHour;
            m_bUseBack = timer.info.bUseBackImage && IsFile(timer.back);
            m_look = DigitsLook(timer);
            m_strShown.clear();   // the next tick paints the digits again
        }
        OBSDataAutoRelease back = obs_data_create();
        obs_data_set_string(back, "file", IsFile(timer.back) ? ToUtf8(timer.back.c_str()).c_str() : "");
        obs_source_update(m_back, back);
    }

    void Tick(float seconds)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_clock.Advance(seconds * 1000.0);
        }
        Repaint();
    }

    // Graphics thread: the background picture, and the digits centred over it.
    void Render()
    {
        uint32_t digitsWidth = m_digits.Width(), digitsHeight = m_digits.Height();
        bool useBack = UsesBack();
        uint32_t width = Extent(useBack, digitsWidth, obs_source_get_width(m_back));
        uint32_t height = Extent(useBack, digitsHeight, obs_source_get_height(m_back));
        if (useBack) obs_source_video_render(m_back);
        gs_matrix_push();
        gs_matrix_translate3f(std::floor((float)(width - digitsWidth) / 2.0f),
                              std::floor((float)(height - digitsHeight) / 2.0f), 0.0f);
        m_digits.Render(nullptr);
        gs_matrix_pop();
    }

    uint32_t Width() { return Extent(UsesBack(), m_digits.Width(), obs_source_get_width(m_back)); }
    uint32_t Height() { return Extent(UsesBack(), m_digits.Height(), obs_source_get_height(m_back)); }

    void EnumChildren(obs_source_enum_proc_t callback, void* param) { callback(m_pSelf, m_back, param); }

    void Save(obs_data_t* settings)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        obs_data_set_int(settings, kClockKey, m_clock.Value());
        obs_data_set_bool(settings, kRunningKey, m_clock.IsRunning());
    }

    // The clock.
    int Value()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_clock.Value();
    }
    template <class F>
    void ChangeClock(F change)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        change(m_clock);
        m_strShown.clear();
    }
    bool IsRunning()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_clock.IsRunning();
    }

private:
    // Paints the digits when their text or look changed since the last painting;
    // the painting itself runs outside the lock, so callers of the clock never wait
    // for it. Only the video thread (and the constructor, before it) paints.
    void Repaint()
    {
        stStoredTextInfo look;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            std::string text = ClockText(m_clock.Value(), m_bCountUp, m_bShowHour);
            if (text == m_strShown) return;
            m_strShown = text;
            look = m_look;
            look.text.assign(text.begin(), text.end());
        }
        m_digits.Set(PaintTextBack(look));
    }
    bool UsesBack()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_bUseBack;
    }
    // The digits, or the background picture when larger.
    static uint32_t Extent(bool useBack, uint32_t digits, uint32_t back) { return std::max(digits, useBack ? back : 0u); }

    obs_source_t* m_pSelf;
    OBSSourceAutoRelease m_back;   // made once, released with the timer
    CPaintedTexture m_digits;
    std::mutex m_lock;
    CTimerClock m_clock;         // guarded by m_lock
    stStoredTextInfo m_look;     // guarded by m_lock
    bool m_bUseBack = false;     // guarded by m_lock
    bool m_bCountUp = false;     // guarded by m_lock
    bool m_bShowHour = true;     // guarded by m_lock
    std::string m_strShown;      // the digits last painted; guarded by m_lock
};

CTimerSource* Timer(void* data) { return static_cast<CTimerSource*>(data); }

obs_source_info MakeTimerTypeInfo()
{
    obs_source_info info = {};
    info.id = kTimerId;
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;
    info.get_name = [](void*) { return "Timer"; };
    info.create = [](obs_data_t* settings, obs_source_t* source) -> void* {
        return new CTimerSource(source, settings);
    };
    info.destroy = [](void* data) { delete Timer(data); };
    info.update = [](void* data, obs_data_t* settings) { Timer(data)->Update(settings); };
    info.video_tick = [](void* data, float seconds) { Timer(data)->Tick(seconds); };
    info.video_render = [](void* data, gs_effect_t*) { Timer(data)->Render(); };
    info.get_width = [](void* data) { return Timer(data)->Width(); };
    info.get_height = [](void* data) { return Timer(data)->Height(); };
    info.enum_active_sources = [](void* data, obs_source_enum_proc_t callback, void* param) {
        Timer(data)->EnumChildren(callback, param);
    };
    info.save = [](void* data, obs_data_t* settings) { Timer(data)->Save(settings); };
    return info;
}

const obs_source_info* TimerTypeInfo()
{
    static const obs_source_info info = MakeTimerTypeInfo();
    return &info;
}

} // namespace

// ---- the operations -------------------------------------------------------------------

static CTimerSource* FindTimer(CObsCore* core, const wchar_t* name, obs_source_t** source = nullptr)
{
    obs_source_t* found = core->FindSourceOfKind(name, OBS_KIND_TIMER);
    if (source) *source = found;
    return found ? static_cast<CTimerSource*>(obs_obj_get_data(found)) : nullptr;
}

// One change of a timer's record, drawn at once.
template <class F>
static int ChangeTimer(CObsCore* core, const wchar_t* name, F change)
{
    CObsCoreGuard guard(core);
    obs_source_t* source = nullptr;
    if (!FindTimer(core, name, &source)) return -1;
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    stStoredTimer timer = LoadTimer(settings);
    change(timer);
    OBSDataAutoRelease changed = obs_data_create();
    SaveTimer(changed, timer);
    UpdateSourceSettings(source, changed);
    return 1;
}

// One change of a timer's clock.
template <class F>
static int ChangeClock(CObsCore* core, const wchar_t* name, F change)
{
    CObsCoreGuard guard(core);
    CTimerSource* timer = FindTimer(core, name);
    if (!timer) return -1;
    timer->ChangeClock(change);
    return 1;
}

const wchar_t* CObsCore::AddTimerSource(const stTimerInfo* info)
{
    CObsCoreGuard guard(this);
    if (!g_registered || !info) return ReturnName(L"");
    OBSDataAutoRelease settings = obs_data_create();
    SaveTimer(settings, CopyTimerInfo(*info));
    return ReturnName(CreateSource(OBS_KIND_TIMER, settings, nullptr, 0));
}

int CObsCore::GetTimerSource(const wchar_t* name, stTimerInfo* info)
{
    CObsCoreGuard guard(this);
    obs_source_t* source = nullptr;
    CTimerSource* timer = FindTimer(this, name, &source);
    if (!timer || !info) return -1;
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    stStoredTimer stored = LoadTimer(settings);
    wchar_t* face = info->pFontFace;
    wchar_t* back = info->pBackImage;
    *info = stored.info;
    info->pFontFace = face;
    info->pBackImage = back;
    info->nTimeMs = timer->Value();   // the time shown now
    ObsCopyText(face, kObsTextChars, stored.face.c_str());
    ObsCopyText(back, kObsTextChars, stored.back.c_str());
    return 1;
}

int CObsCore::UpdateTimerSource(const wchar_t* name, const stTimerInfo* info)
{
    if (!info) return -1;
    stStoredTimer given = CopyTimerInfo(*info);
    CObsCoreGuard guard(this);
    if (ChangeTimer(this, name, [&](stStoredTimer& t) { t = given; }) < 0) return -1;
    return ChangeClock(this, name, [&](CTimerClock& clock) { clock.Set(given.info.nTimeMs); });
}

int CObsCore::SetTimerTime(const wchar_t* name, int milliseconds)
{
    CObsCoreGuard guard(this);
    obs_source_t* source = nullptr;
    if (!FindTimer(this, name, &source)) return -1;
    // A negative time resets the clock to the time last set.
    if (milliseconds >= 0) ChangeTimer(this, name, [&](stStoredTimer& t) { t.info.nTimeMs = milliseconds; });
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    int time = (int)obs_data_get_int(settings, kTimeKey);
    return ChangeClock(this, name, [&](CTimerClock& clock) { clock.Set(time); });
}

int CObsCore::SetTimerCountdown(const wchar_t* name, bool countUp)
{
    return ChangeTimer(this, name, [&](stStoredTimer& t) { t.info.bCountUp = countUp; });
}

int CObsCore::SetTimerShowHour(const wchar_t* name, bool on)
{
    return ChangeTimer(this, name, [&](stStoredTimer& t) { t.info.bShowHour = on; });
}

int CObsCore::SetTimerBold(const wchar_t* name, bool on)
{
    return ChangeTimer(this, name, [&](stStoredTimer& t) { t.info.bBold = on; });
}

int CObsCore::SetTimerItalic(const wchar_t* name, bool on)
{
    return ChangeTimer(this, name, [&](stStoredTimer& t) { t.info.bItalic = on; });
}

int CObsCore::SetTimerUnderline(const wchar_t* name, bool on)
{
    return ChangeTimer(this, name, [&](stStoredTimer& t) { t.info.bUnderline = on; });
}

int CObsCore::SetTimerUseBackImage(const wchar_t* name, bool on)
{
    return ChangeTimer(this, name, [&](stStoredTimer& t) { t.info.bUseBackImage = on; });
}

int CObsCore::SetTimerUseOutline(const wchar_t* name, bool on)
{
    return ChangeTimer(this, name, [&](stStoredTimer& t) { t.info.bUseOutline = on; });
}

int CObsCore::SetTimerFont(const wchar_t* name, const wchar_t* face)
{
    if (!face || !*face) return -1;
    return ChangeTimer(this, name, [&](stStoredTimer& t) { t.face = face; });
}

int CObsCore::SetTimerFontSize(const wchar_t* name, int size)
{
    if (size < 1) return -1;
    return ChangeTimer(this, name, [&](stStoredTimer& t) { t.info.nFontSize = std::min(size, 1000); });
}

int CObsCore::SetTimerColor(const wchar_t* name, uint32_t color)
{
    return ChangeTimer(this, name, [&](stStoredTimer& t) { t.info.dwColor = color; });
}

int CObsCore::SetTimerOutlineColor(const wchar_t* name, uint32_t color)
{
    return ChangeTimer(this, name, [&](stStoredTimer& t) { t.info.dwOutlineColor = color; });
}

int CObsCore::SetTimerOpacity(const wchar_t* name, int opacity)
{
    return ChangeTimer(this, name, [&](stStoredTimer& t) { t.info.nOpacity = std::clamp(opacity, 0, 100); });
}

int CObsCore::SetTimerOutlineSize(const wchar_t* name, int size)
{
    return ChangeTimer(this, name, [&](stStoredTimer& t) { t.info.nOutlineSize = std::clamp(size, 0, 50); });
}

int CObsCore::SetTimerOutlineOpacity(const wchar_t* name, int opacity)
{
    return ChangeTimer(this, name, [&](stStoredTimer& t) { t.info.nOutlineOpacity = std::clamp(opacity, 0, 100); });
}

int CObsCore::SetTimerBackImage(const wchar_t* name, const wchar_t* path)
{
    if (path && wcslen(path) >= (size_t)kObsTextChars) return -1;
    return ChangeTimer(this, name, [&](stStoredTimer& t) { t.back = path ? path : L""; });
}

int CObsCore::StartTimer(const wchar_t* name)
{
    return ChangeClock(this, name, [](CTimerClock& clock) { clock.Start(); });
}

int CObsCore::PauseTimer(const wchar_t* name)
{
    return ChangeClock(this, name, [](CTimerClock& clock) { clock.Pause(); });
}

int CObsCore::RefreshTimerSource(const wchar_t* name)
{
    return ChangeTimer(this, name, [](stStoredTimer&) {});
}

bool CObsCore::IsTimerRunning(const wchar_t* name)
{
    CObsCoreGuard guard(this);
    CTimerSource* timer = FindTimer(this, name);
    return timer && timer->IsRunning();
}
