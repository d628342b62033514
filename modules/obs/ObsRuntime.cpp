#include "ObsRuntime.h"
#include "SourceKinds.h"
#include "EngineLog.h"
#include "PackPictures.h"
#include "SourceKinds.h"
#include "win32/Shell.h"
#include "WindowGrab.h"
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <link.h>
#include <obs.h>
#include <obs-nix-platform.h>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A read of a huge window under way when its capture went: its waits on the X
// server are cut, what is left is work on its pixels.
const auto kCaptureEndWait = std::chrono::milliseconds(3000);
const char kPluginFolder[] = "/usr/lib/x86_64-linux-gnu/obs-plugins/";
const char kPluginDataFolder[] = "/usr/share/obs/obs-plugins/";

// Only these plug-ins load: the folder also holds front-end plug-ins that need the
// studio's window and a service list that is fetched from the internet on load.
const char* const kPlugins[] = {
    "image-source",     // pictures
    "obs-filters",      // colour key, opacity and scrolling
    "obs-ffmpeg",       // media files and network streams
    "obs-x264",         // H.264 for the stream and the recording
    "obs-outputs",      // RTMP
    "linux-pulseaudio", // microphone and desktop sound
    "linux-capture",    // screen and window capture
    "obs-transitions",  // the cut between an animation's pictures
    "linux-v4l2",       // cameras
};

Display* g_pDisplay = nullptr;
std::atomic<uint64_t> g_ticks{0};

// Counts libobs' frames: a frame is drawn after each tick, so two ticks after a
// start or a video reset the picture exists.
void CountTick(void*, float)
{
    ++g_ticks;
}

// libobs' warnings and errors go to the log; its information lines stay out.
void ForwardObsLog(int level, const char* format, va_list args, void*)
{
    if (level > LOG_WARNING) return;
    char line[1024];
    vsnprintf(line, sizeof(line), format, args);
    ENGINE_LOG(level == LOG_ERROR ? kEngineError : kEngineWarning, L"libobs: %s", line);
}
bool g_bStarted = false;

bool OpenPlugin(const char* name)
{
    std::string binary = std::string(kPluginFolder) + name + ".so";
    std::string data = std::string(kPluginDataFolder) + name;
    obs_module_t* module = nullptr;
    int code = obs_open_module(&module, binary.c_str(), data.c_str());
    if (code != MODULE_SUCCESS) {
        ENGINE_LOG(kEngineError, L"OBS open module %s failed: %d", name, code);
        return false;
    }
    if (!obs_init_module(module)) {
        ENGINE_LOG(kEngineError, L"OBS init module %s failed", name);
        return false;
    }
    return true;
}

// The graphics module and the GL driver it opened stay loaded until the process
// ends. libobs unloads them at its shutdown, and the driver's memory would then be
// reported as leaked by the leak checker of the sanitizer builds.
int PinGraphicsLibrary(dl_phdr_info* info, size_t, void*)
{
    std::string name = info->dlpi_name ? info->dlpi_name : "";
    bool graphics = name.find("_dri.so") != std::string::npos || name.find("libobs-opengl") != std::string::npos;
    if (graphics) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

bool ResetAudio()
{
    obs_audio_info audio = {};
    audio.samples_per_sec = 48000;
    audio.speakers = SPEAKERS_STEREO;
    return obs_reset_audio(&audio);
}

// Without a graphics card the picture is drawn by the software renderer, which by
// default hands each pass to a thread per core. Drawing on libobs' graphics thread
// instead saves about a sixth of the engine's CPU while publishing (the hand-offs
// and their waits), and a streaming host's game needs those CPU seconds. Only the
// software renderer reads the variable, when the GL context is made; a value the
// user set is kept.
void DrawSoftwareGlOnGraphicsThread()
{
    setenv("LP_NUM_THREADS", "0", 0);
}

} // namespace

bool ResetObsVideo(const stVideoSettings& video)
{
    obs_video_info info = {};
    info.graphics_module = "libobs-opengl";
    info.fps_num = (uint32_t)video.fps;
    info.fps_den = 1;
    info.base_width = info.output_width = (uint32_t)video.width;
    info.base_height = info.output_height = (uint32_t)video.height;
    info.output_format = VIDEO_FORMAT_NV12;
    info.adapter = 0;
    // The picture is converted for the encoders on the GPU, on software GL too:
    // libobs' CPU path hands the encoders empty frames there.
    info.gpu_conversion = true;
    info.colorspace = VIDEO_CS_709;
    info.range = VIDEO_RANGE_PARTIAL;
    info.scale_type = OBS_SCALE_BICUBIC;
    g_ticks = 0;
    int code = obs_reset_video(&info);
    if (code != OBS_VIDEO_SUCCESS)
        ENGINE_LOG(kEngineError, L"OBS reset video %dx%d@%d failed: %d", video.width, video.height,
                                   video.fps, code);
    return code == OBS_VIDEO_SUCCESS;
}

namespace {

std::atomic<bool> g_serverGone{false};

} // namespace

void* OpenEngineDisplay()
{
    Display* display = XOpenDisplay(nullptr);
    if (display) XSetIOErrorExitHandler(display, [](Display*, void*) { g_serverGone = true; }, nullptr);
    return display;
}

// Once the server is gone Xlib may wait for ever on a display whose loss another
// thread met: the connection is left as it is, the process is ending.
void CloseEngineDisplay(void* display)
{
    if (display && !g_serverGone) XCloseDisplay(static_cast<Display*>(display));
}

bool StartObsRuntime(const stVideoSettings& video)
{
    if (g_bStarted) return true;
    DrawSoftwareGlOnGraphicsThread();
    g_pDisplay = static_cast<Display*>(OpenEngineDisplay());
    if (!g_pDisplay) {
        ENGINE_LOG(kEngineError, L"OBS start: no X display");
        return false;
    }
    base_set_log_handler(ForwardObsLog, nullptr);
    // The platform must be known before the start: libobs picks its window system then.
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(g_pDisplay);
    // Plug-ins keep their configuration under the data folder; without a path
    // libobs would put it in whatever folder the program was started from.
    std::wstring data = GetDataFolder();
    std::string moduleConfig = data.empty() ? std::string() : ToUtf8((data + L"/plugin_config").c_str());
    if (!obs_startup("zh-CN", moduleConfig.empty() ? nullptr : moduleConfig.c_str(), nullptr)) {
        ENGINE_LOG(kEngineError, L"OBS startup failed");
        CloseEngineDisplay(g_pDisplay);
        g_pDisplay = nullptr;
        return false;
    }
    g_bStarted = true;
    OpenPictureWork();
    if (!ResetAudio() || !ResetObsVideo(video)) {
        StopObsRuntime();
        return false;
    }
    dl_iterate_phdr(PinGraphicsLibrary, nullptr);
    obs_add_tick_callback(CountTick, nullptr);
    for (const char* plugin : kPlugins) OpenPlugin(plugin);
    RegisterOwnSourceTypes();
    obs_post_load_modules();
    ENGINE_LOG(kEngineSay, L"OBS started %dx%d@%d", video.width, video.height, video.fps);
    return true;
}

void StopObsRuntime()
{
    if (!g_bStarted) return;
    obs_remove_tick_callback(CountTick, nullptr);
    // No decode ends into a source while the sources go, and nothing posted from now
    // on runs beside libobs' end.
    ClosePictureWork();
    obs_shutdown();
    g_bStarted = false;
    // The window captures' threads were told to stop as their sources went; one still
    // in a read ends by itself, so the engine's end waits for it only a while.
    if (!WaitForWindowGrabsEnded(kCaptureEndWait))
        ENGINE_LOG(kEngineWarning, L"OBS stop: a window capture thread still ends; it ends by itself");
    CloseEngineDisplay(g_pDisplay);
    g_pDisplay = nullptr;
}

bool WaitForObsPicture(int boundMs)
{
    for (int waited = 0; g_ticks < 2; waited += 5) {
        if (!g_bStarted || waited >= boundMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool IsObsRuntimeStarted()
{
    return g_bStarted;
}

void* ObsX11Display()
{
    return g_pDisplay;
}
