// Window capture (kind 1) and game capture (kind 5, the game's window): libobs' X
// composite capture of one top-level window. The lists offer the windows of other
// programs the X server shows: title, class and window id; the game list only those
// that look like games (see IsGameWindow).
#include "ObsCore.h"
#include "EngineLog.h"
#include "ObsRuntime.h"
#include "SourceKinds.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

const bool g_windowRegistered = RegisterSourceKind({OBS_KIND_WINDOW, "xcomposite_input", L"窗口"});
const bool g_gameRegistered = RegisterSourceKind({OBS_KIND_GAME, "xcomposite_input", L"游戏"});

struct stXWindow {
    unsigned long id = 0;
    std::wstring title;
    std::wstring windowClass;
    pid_t pid = 0;              // the owning process, 0 when the server does not tell
    bool fullScreen = false;    // covers the whole screen
};

// The process of the client that made the window, from the server itself (a window
// property would be the client's word, and plain X programs set none).
pid_t OwnerOf(Display* display, Window window)
{
    XResClientIdSpec spec = {window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    int event = 0, error = 0;
    if (!XResQueryExtension(display, &event, &error) ||
        XResQueryClientIds(display, 1, &spec, &count, &values) != Success)
        return 0;
    pid_t pid = 0;
    for (long i = 0; i < count && pid <= 0; ++i) pid = XResGetClientPid(&values[i]);
    XResClientIdsDestroy(count, values);
    return pid > 0 ? pid : 0;
}

std::string ExecutableOf(pid_t pid)
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
}

// This program and its companions (whose programs lie under its folder) are never
// captured: the lists offer other programs' windows only.
bool IsOwnProgram(pid_t pid)
{
    if (pid <= 0) return false;
    if (pid == getpid()) return true;
    static const std::string folder = std::filesystem::path(ExecutableOf(getpid())).parent_path().string() + "/";
    std::string exe = ExecutableOf(pid);
    return folder.size() > 1 && exe.compare(0, folder.size(), folder) == 0;
}

bool CoversScreen(Display* display, const XWindowAttributes& attributes)
{
    return attributes.width >= DisplayWidth(display, DefaultScreen(display)) &&
           attributes.height >= DisplayHeight(display, DefaultScreen(display));
}

// A process that has a 3D drawing library (OpenGL, GLX, EGL or Vulkan) loaded; only
// the user's own processes can be read.
bool DrawsIn3D(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        for (const char* library : {"/libGL.so", "/libGLX", "/libEGL.so", "/libvulkan.so", "/libOpenGL.so"})
            if (line.find(library) != std::string::npos) return true;
    }
    return false;
}

// No game hook exists here: a game is a window of another program that covers the
// screen or whose program draws with a 3D library. Desktop programs that draw with
// one (browsers, some toolkits) are listed too; a window whose owner the server does
// not tell counts only when it covers the screen. A program's memory map is read
// once per listing (one program may show thousands of windows).
bool IsGameWindow(const stXWindow& window, std::map<pid_t, bool>& drawsIn3D)
{
    if (window.fullScreen) return true;
    if (window.pid <= 0) return false;
    auto known = drawsIn3D.find(window.pid);
    if (known == drawsIn3D.end()) known = drawsIn3D.emplace(window.pid, DrawsIn3D(window.pid)).first;
    return known->second;
}

std::wstring TitleOf(Display* display, Window window)
{
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::wstring title;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success && data && count) {
        title = FromUtf8((const char*)data);
    }
    if (data) XFree(data);
    if (!title.empty()) return title;
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) title = FromUtf8(name);
    if (name) XFree(name);
    return title;
}

std::wstring ClassOf(Display* display, Window window)
{
    XClassHint hint = {};
    std::wstring text;
    if (XGetClassHint(display, window, &hint)) text = FromUtf8(hint.res_class ? hint.res_class : "");
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return text;
}

// The window manager's client list when there is one, else the root's mapped children.
std::vector<Window> TopLevelWindows(Display* display)
{
    std::vector<Window> windows;
    Window root = DefaultRootWindow(display);
    Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", True);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (clientList != None &&
        XGetWindowProperty(display, root, clientList, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success && data && format == 32) {
        windows.assign((Window*)data, (Window*)data + count);
    }
    if (data) XFree(data);
    if (!windows.empty()) return windows;
    Window rootOut = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(display, root, &rootOut, &parent, &children, &n) && children) windows.assign(children, children + n);
    if (children) XFree(children);
    return windows;
}

const int kMinCaptureSide = 16;

// Shown windows with a title that fits the callers' buffers.
std::vector<stXWindow> CaptureWindows()
{
    std::vector<stXWindow> list;
    auto* display = static_cast<Display*>(OpenEngineDisplay());
    if (!display) return list;
    for (Window window : TopLevelWindows(display)) {
        XWindowAttributes attributes = {};
        // A window this small is a helper (a stand-in, a message window), nothing to show.
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
            attributes.override_redirect || attributes.width < kMinCaptureSide || attributes.height < kMinCaptureSide)
            continue;
        stXWindow entry{window, TitleOf(display, window), ClassOf(display, window), OwnerOf(display, window),
                        CoversScreen(display, attributes)};
        if (IsOwnProgram(entry.pid)) continue;
        if (entry.title.empty() || entry.title.size() >= (size_t)kObsWindowTextChars) continue;
        if (entry.windowClass.size() >= (size_t)kObsWindowTextChars) entry.windowClass.clear();
        list.push_back(entry);
    }
    CloseEngineDisplay(display);
    return list;
}

// The window asked for: the id when that window still shows with the title, else the
// first window of that title and class (ids change when a program starts again).
bool FindWindow(const wchar_t* title, const wchar_t* windowClass, unsigned long id, stXWindow* found)
{
    if (!title || !*title || wcslen(title) >= (size_t)kObsWindowTextChars) return false;
    std::wstring cls = windowClass ? windowClass : L"";
    std::vector<stXWindow> list = CaptureWindows();
    for (const stXWindow& w : list)
        if (w.id == id && w.title == title) return *found = w, true;
    for (const stXWindow& w : list)
        if (w.title == title && (cls.empty() || w.windowClass == cls)) return *found = w, true;
    return false;
}

OBSDataAutoRelease WindowSettings(const stXWindow& window, bool showMouse)
{
    std::string text = std::to_string(window.id) + "\r\n" + ToUtf8(window.title.c_str()) + "\r\n" +
                       ToUtf8(window.windowClass.c_str());
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_string(settings, "capture_window", text.c_str());
    obs_data_set_bool(settings, "show_cursor", showMouse);
    return settings;
}

// Without a window manager that keeps the EWMH hints libobs' composite capture is off;
// the window is then captured as the part of the screen it covers.
bool CompositeAvailable()
{
    return obs_source_get_display_name("xcomposite_input") != nullptr;
}

bool IsScreenCut(obs_source_t* source)
{
    const char* id = obs_source_get_id(source);
    return id && strcmp(id, "xshm_input") == 0;
}

bool CutToWindow(obs_source_t* source, unsigned long id)
{
    auto* display = static_cast<Display*>(OpenEngineDisplay());
    if (!display) return false;
    XWindowAttributes attributes = {};
    int x = 0, y = 0;
    Window child = 0;
    bool ok = XGetWindowAttributes(display, (Window)id, &attributes) &&
              XTranslateCoordinates(display, (Window)id, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    CloseEngineDisplay(display);
    if (!ok || attributes.width < 1 || attributes.height < 1) return false;
    OBSDataAutoRelease crop = obs_data_create();
    obs_data_set_bool(crop, "relative", false);
    obs_data_set_int(crop, "left", std::max(0, x));
    obs_data_set_int(crop, "top", std::max(0, y));
    obs_data_set_int(crop, "cx", attributes.width);
    obs_data_set_int(crop, "cy", attributes.height);
    UpdateFilter(source, "crop_filter", "kavro_window_cut", crop, true);
    return true;
}

void StoreWindow(obs_source_t* source, const stXWindow& window)
{
    OBSDataAutoRelease values = PrivateSettings(source);
    obs_data_set_string(values, "window_title", ToUtf8(window.title.c_str()).c_str());
    obs_data_set_string(values, "window_class", ToUtf8(window.windowClass.c_str()).c_str());
    obs_data_set_int(values, "window_id", (long long)window.id);
}

// Fills up to capacity entries; the texts' buffers hold kObsWindowTextChars.
int FillList(wchar_t** first, wchar_t** second, int* values, wchar_t** third, int* count, bool gamesOnly)
{
    if (!count) return -1;
    int capacity = std::min(*count, kObsEnumEntries);
    *count = 0;
    if (!first || !second || (!values && !third)) return -1;
    if (capacity < 1) return 0;
    std::vector<stXWindow> list = CaptureWindows();
    if (gamesOnly) {
        // Only as many as the caller takes are judged.
        std::map<pid_t, bool> drawsIn3D;
        std::vector<stXWindow> games;
        for (size_t i = 0; i < list.size() && (int)games.size() < capacity; ++i)
            if (IsGameWindow(list[i], drawsIn3D)) games.push_back(list[i]);
        list.swap(games);
    }
    int n = std::min(capacity, (int)list.size());
    for (int i = 0; i < n; ++i) {
        ObsCopyText(first[i], kObsWindowTextChars, list[(size_t)i].title.c_str());
        ObsCopyText(second[i], kObsWindowTextChars, list[(size_t)i].windowClass.c_str());
        if (values) values[i] = (int)list[(size_t)i].id;
        if (third) ObsCopyText(third[i], kObsWindowTextChars, std::to_wstring(list[(size_t)i].id).c_str());
    }
    *count = n;
    return n;
}

} // namespace

static std::wstring AddScreenCut(CObsCore* core, int kind, const stXWindow& window)
{
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_int(settings, "screen", 0);
    obs_data_set_bool(settings, "show_cursor", core->GetShowMouse());
    const stSourceKind* k = FindSourceKind(kind);
    std::wstring name = core->CreateSource(OBS_KIND_REGION, settings, nullptr, 0, k ? k->baseName : nullptr);
    obs_source_t* source = core->FindSourceOfKind(name.c_str(), OBS_KIND_REGION);
    if (!source) return L"";
    SetSourceIdentity(source, kind, 0);
    StoreWindow(source, window);
    if (!CutToWindow(source, window.id)) {
        core->RemoveSource(name.c_str(), nullptr);
        return L"";
    }
    return name;
}

static std::wstring AddWindowCapture(CObsCore* core, int kind, const wchar_t* title, const wchar_t* windowClass,
                                     unsigned long id)
{
    stXWindow window;
    if (!IsObsRuntimeStarted() || !g_windowRegistered || !g_gameRegistered ||
        !FindWindow(title, windowClass, id, &window)) {
        ENGINE_LOG(kEngineError, L"OBS window capture: no window \"%ls\"", title ? title : L"");
        return L"";
    }
    if (!CompositeAvailable()) return AddScreenCut(core, kind, window);
    OBSDataAutoRelease settings = WindowSettings(window, core->GetShowMouse());
    std::wstring name = core->CreateSource(kind, settings, nullptr, 0);
    if (obs_source_t* source = core->FindSourceOfKind(name.c_str(), kind)) StoreWindow(source, window);
    return name;
}

int CObsCore::EnumCaptureWindows(wchar_t** titles, wchar_t** classes, int* values, int* count)
{
    CObsCoreGuard guard(this);
    return FillList(titles, classes, values, nullptr, count, false);
}

const wchar_t* CObsCore::AddWindowSource(const wchar_t* title, const wchar_t* windowClass, int value)
{
    CObsCoreGuard guard(this);
    return ReturnName(AddWindowCapture(this, OBS_KIND_WINDOW, title, windowClass, (unsigned long)(unsigned)value));
}

int CObsCore::GetWindowSource(const wchar_t* name, wchar_t* title, wchar_t* windowClass, int)
{
    CObsCoreGuard guard(this);
    ObsCopyText(title, kObsWindowTextChars, nullptr);
    ObsCopyText(windowClass, kObsWindowTextChars, nullptr);
    obs_source_t* source = FindSourceOfKind(name, OBS_KIND_WINDOW);
    if (!source) source = FindSourceOfKind(name, OBS_KIND_GAME);
    if (!source) return -1;
    OBSDataAutoRelease values = PrivateSettings(source);
    ObsCopyText(title, kObsWindowTextChars, FromUtf8(obs_data_get_string(values, "window_title")).c_str());
    ObsCopyText(windowClass, kObsWindowTextChars, FromUtf8(obs_data_get_string(values, "window_class")).c_str());
    return 1;
}

int CObsCore::UpdateWindowSource(const wchar_t* name, const wchar_t* title, const wchar_t* windowClass, int value)
{
    CObsCoreGuard guard(this);
    obs_source_t* source = FindSourceOfKind(name, OBS_KIND_WINDOW);
    if (!source) source = FindSourceOfKind(name, OBS_KIND_GAME);
    stXWindow window;
    if (!source || !FindWindow(title, windowClass, (unsigned long)(unsigned)value, &window)) return -1;
    if (IsScreenCut(source)) {
        if (!CutToWindow(source, window.id)) return -1;
    } else {
        OBSDataAutoRelease settings = WindowSettings(window, GetShowMouse());
        obs_source_update(source, settings);
    }
    StoreWindow(source, window);
    return 1;
}

// Games run in windows here: the list is the game windows, the third text the window id.
int CObsCore::EnumGames(wchar_t** first, wchar_t** second, wchar_t** third, int* count)
{
    CObsCoreGuard guard(this);
    if (!third) {
        if (count) *count = 0;
        return -1;
    }
    return FillList(first, second, nullptr, third, count, true);
}

const wchar_t* CObsCore::AddGameSource(const wchar_t* first, const wchar_t* second, const wchar_t* third, int)
{
    CObsCoreGuard guard(this);
    unsigned long id = third && *third ? wcstoul(third, nullptr, 10) : 0;
    return ReturnName(AddWindowCapture(this, OBS_KIND_GAME, first, second, id));
}
