// Timers (kind 14): a libobs source of the engine's own that shows a clock counting
// up or down. The clock advances in libobs' video tick while it runs; its digits are
// drawn by two FreeType text sources (the text, and an outline copy drawn around it
// in the outline's colour), over an optional background picture (an image source).
// The timer record is the source's settings, so it is saved and loaded with the
// scene; the clock comes back at its value at saving, running if it ran then.
#include "ObsCore.h"
#include "SourceKinds.h"
#include "TextRecord.h"
#include <algorithm>
#include <climits>
#include <cmath>
#include <graphics/vec4.h>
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

// Opacity 0..100 into the alpha of a libobs colour.
uint32_t ObsColor(uint32_t argb, int opacity)
{
    return ArgbToObs((argb & 0x00FFFFFFu) | ((uint32_t)(std::clamp(opacity, 0, 100) * 255 / 100) << 24));
}

// Only files: the picture decoder would otherwise open addresses.
bool IsFile(const std::wstring& path)
{
    struct stat info = {};
    return !path.empty() && path.size() < (size_t)kObsTextChars && stat(ToUtf8(path.c_str()).c_str(), &info) == 0 &&
           S_ISREG(info.st_mode);
}

OBSDataAutoRelease DigitSettings(const stStoredTimer& timer, uint32_t obsColor, const std::string& text)
{
    const stTimerInfo& info = timer.info;
    OBSDataAutoRelease settings = obs_data_create();
    OBSDataAutoRelease font = obs_data_create();
    obs_data_set_string(font, "face", DrawableFace(timer.face).c_str());
    obs_data_set_string(font, "style", info.bBold && info.bItalic ? "Bold Italic"
                                       : info.bBold              ? "Bold"
                                       : info.bItalic            ? "Italic"
                                                                 : "Regular");
    obs_data_set_int(font, "size", info.nFontSize);
    obs_data_set_int(font, "flags", (info.bBold ? OBS_FONT_BOLD : 0) | (info.bItalic ? OBS_FONT_ITALIC : 0));
    obs_data_set_obj(settings, "font", font);
    obs_data_set_string(settings, "text", text.c_str());
    obs_data_set_int(settings, "color1", obsColor);
    obs_data_set_int(settings, "color2", obsColor);
    obs_data_set_bool(settings, "antialiasing", true);
    return settings;
}

// ---- the libobs source ----------------------------------------------------------------

// What drawing needs, copied out under the lock.
struct stTimerLook {
    bool useBack = false;
    bool useOutline = false;
    bool underline = false;
    int outlineSize = 0;
    int fontSize = 32;
    uint32_t textColor = 0xFFFFFFFF;   // libobs colour with the opacity as alpha
};

// Lock order: the timer's own lock is never held while libobs works on a child (a
// child's update takes the graphics lock, under which the timer is drawn).
class CTimerSource {
public:
    CTimerSource(obs_source_t* self, obs_data_t* settings) : m_pSelf(self)
    {
        m_text = obs_source_create_private("text_ft2_source", "timer digits", nullptr);
        m_outline = obs_source_create_private("text_ft2_source", "timer outline", nullptr);
        m_back = obs_source_create_private("image_source", "timer background", nullptr);
        stStoredTimer timer = LoadTimer(settings);
        m_clock.SetCountUp(timer.info.bCountUp);
        m_clock.Set(obs_data_has_user_value(settings, kClockKey) ? (int)obs_data_get_int(settings, kClockKey)
                                                                  : timer.info.nTimeMs);
        if (obs_data_get_bool(settings, kRunningKey)) m_clock.Start();
        Update(settings);
    }

    void Update(obs_data_t* settings)
    {
        stStoredTimer timer = LoadTimer(settings);
        std::string text;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_clock.SetCountUp(timer.info.bCountUp);
            m_bCountUp = timer.info.bCountUp;
            m_bShowHour = timer.info.bShowHour;
            m_look.useBack = timer.info.bUseBackImage && IsFile(timer.back);
            m_look.useOutline = timer.info.bUseOutline && timer.info.nOutlineSize > 0;
            m_look.underline = timer.info.bUnderline;
            m_look.outlineSize = timer.info.nOutlineSize;
            m_look.fontSize = timer.info.nFontSize;
            m_look.textColor = ObsColor(timer.info.dwColor, timer.info.nOpacity);
            text = ClockText(m_clock.Value(), timer.info.bCountUp, m_bShowHour);
            m_strShown.clear();   // the next tick hands the digits over again
        }
        OBSDataAutoRelease digits = DigitSettings(timer, ObsColor(timer.info.dwColor, timer.info.nOpacity), text);
        obs_source_update(m_text, digits);
        OBSDataAutoRelease outline =
            DigitSettings(timer, ObsColor(timer.info.dwOutlineColor, timer.info.nOutlineOpacity), text);
        obs_source_update(m_outline, outline);
        OBSDataAutoRelease back = obs_data_create();
        obs_data_set_string(back, "file", IsFile(timer.back) ? ToUtf8(timer.back.c_str()).c_str() : "");
        obs_source_update(m_back, back);
    }

    void Tick(float seconds)
    {
        std::string text;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_clock.Advance(seconds * 1000.0);
            text = ClockText(m_clock.Value(), m_bCountUp, m_bShowHour);
            if (text == m_strShown) return;
            m_strShown = text;
        }
        OBSDataAutoRelease digits = obs_data_create();
        obs_data_set_string(digits, "text", text.c_str());
        obs_source_update(m_text, digits);
        obs_source_update(m_outline, digits);
    }

    void Render()
    {
        stTimerLook look = Look();
        // One reading of the digits' size: it changes under us when the text does.
        uint32_t textWidth = obs_source_get_width(m_text), textHeight = obs_source_get_height(m_text);
        uint32_t width = Extent(look, textWidth, obs_source_get_width(m_back));
        uint32_t height = Extent(look, textHeight, obs_source_get_height(m_back));
        if (look.useBack) obs_source_video_render(m_back);
        float x = std::floor((float)(width - textWidth) / 2.0f), y = std::floor((float)(height - textHeight) / 2.0f);
        if (look.useOutline) {
            // The outline copy around the digits, in eight directions.
            for (int i = 0; i < 8; ++i) {
                float angle = (float)i * (float)M_PI / 4.0f;
                DrawChild(m_outline, x + std::round(std::cos(angle) * look.outlineSize),
                          y + std::round(std::sin(angle) * look.outlineSize));
            }
        }
        DrawChild(m_text, x, y);
        if (look.underline && textWidth > 0) {
            float thickness = std::max(1.0f, std::round((float)look.fontSize / 16.0f));
            DrawBar(look.textColor, x, y + (float)textHeight - thickness, (float)textWidth, thickness);
        }
    }

    uint32_t Width() { return Extent(Look(), obs_source_get_width(m_text), obs_source_get_width(m_back)); }
    uint32_t Height() { return Extent(Look(), obs_source_get_height(m_text), obs_source_get_height(m_back)); }

    void EnumChildren(obs_source_enum_proc_t callback, void* param)
    {
        callback(m_pSelf, m_text, param);
        callback(m_pSelf, m_outline, param);
        callback(m_pSelf, m_back, param);
    }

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
    stTimerLook Look()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_look;
    }
    // The digits with their outline, or the background picture when larger.
    static uint32_t Extent(const stTimerLook& look, uint32_t text, uint32_t back)
    {
        uint32_t digits = text + (look.useOutline ? 2 * (uint32_t)look.outlineSize : 0);
        return std::max(digits, look.useBack ? back : 0u);
    }
    static void DrawChild(obs_source_t* child, float x, float y)
    {
        gs_matrix_push();
        gs_matrix_translate3f(x, y, 0.0f);
        obs_source_video_render(child);
        gs_matrix_pop();
    }
    static void DrawBar(uint32_t obsColor, float x, float y, float width, float height)
    {
        gs_effect_t* solid = obs_get_base_effect(OBS_EFFECT_SOLID);
        struct vec4 color;
        vec4_from_rgba(&color, obsColor);
        gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &color);
        gs_technique_t* technique = gs_effect_get_technique(solid, "Solid");
        gs_technique_begin(technique);
        gs_technique_begin_pass(technique, 0);
        gs_matrix_push();
        gs_matrix_translate3f(x, y, 0.0f);
        gs_draw_sprite(nullptr, 0, (uint32_t)width, (uint32_t)height);
        gs_matrix_pop();
        gs_technique_end_pass(technique);
        gs_technique_end(technique);
    }

    obs_source_t* m_pSelf;
    OBSSourceAutoRelease m_text, m_outline, m_back;   // made once, released with the timer
    std::mutex m_lock;
    CTimerClock m_clock;         // guarded by m_lock
    stTimerLook m_look;          // guarded by m_lock
    bool m_bCountUp = false;     // guarded by m_lock
    bool m_bShowHour = true;     // guarded by m_lock
    std::string m_strShown;      // the digits the children have; guarded by m_lock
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
    obs_source_update(source, changed);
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
