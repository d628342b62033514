// Window capture (kind 1) and game capture (kind 5, the game's window): libobs' X
// composite capture of one top-level window. The lists offer the windows of other
// programs the X server shows: title, class and window id; the game list only those
// that look like games (see IsGameWindow).
#include "ObsCore.h"
#include "EngineLog.h"
#include "ObsRuntime.h"
#include "SourceKinds.h"
#include <X11/Xlib.h>
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <unistd.h>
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

std::string ExecutableOf(pid_t pid)
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
}

// What a listing learns of a program from /proc is learnt once per listing: one
// program may show thousands of windows.
bool JudgedOnce(std::map<pid_t, bool>& known, pid_t pid, bool (*judge)(pid_t))
{
    auto it = known.find(pid);
    if (it == known.end()) it = known.emplace(pid, judge(pid)).first;
    return it->second;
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
// not tell counts only when it covers the screen.
bool IsGameWindow(const stXWindow& window, std::map<pid_t, bool>& drawsIn3D)
{
    if (window.fullScreen) return true;
    return window.pid > 0 && JudgedOnce(drawsIn3D, window.pid, DrawsIn3D);
}

// Reply records are the caller's to free.
struct stReplyFree {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using XcbReply = std::unique_ptr<Reply, stReplyFree>;

// The bytes of an 8-bit text property of the type asked for, none for another type.
std::string PropertyBytes(const XcbReply<xcb_get_property_reply_t>& reply, xcb_atom_t type)
{
    if (!reply || reply->type != type || reply->format != 8) return std::string();
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       (size_t)xcb_get_property_value_length(reply.get()));
}

struct stAtoms {
    xcb_atom_t clientList = XCB_ATOM_NONE;
    xcb_atom_t netName = XCB_ATOM_NONE;
    xcb_atom_t utf8 = XCB_ATOM_NONE;
};

stAtoms InternAtoms(xcb_connection_t* connection)
{
    auto ask = [connection](bool onlyIfExists, const char* name) {
        return xcb_intern_atom(connection, onlyIfExists, (uint16_t)strlen(name), name);
    };
    xcb_intern_atom_cookie_t cookies[] = {ask(true, "_NET_CLIENT_LIST"), ask(false, "_NET_WM_NAME"),
                                          ask(false, "UTF8_STRING")};
    xcb_atom_t atoms[3] = {};
    for (int i = 0; i < 3; ++i)
        if (XcbReply<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(connection, cookies[i], nullptr)})
            atoms[i] = reply->atom;
    return {atoms[0], atoms[1], atoms[2]};
}

// The window manager's client list when there is one, else the root's children.
std::vector<xcb_window_t> TopLevelWindows(xcb_connection_t* connection, xcb_window_t root, const stAtoms& atoms)
{
    std::vector<xcb_window_t> windows;
    if (atoms.clientList != XCB_ATOM_NONE) {
        XcbReply<xcb_get_property_reply_t> list{xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, atoms.clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr)};
        if (list && list->format == 32) {
            auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
            windows.assign(ids, ids + xcb_get_property_value_length(list.get()) / 4);
        }
    }
    if (!windows.empty()) return windows;
    XcbReply<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr)};
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
    return windows;
}

// What the list needs of one window, asked for every window before any answer is
// read: a listing then costs a few round trips to the server, not six a window.
struct stWindowAsk {
    xcb_window_t window = 0;
    xcb_get_window_attributes_cookie_t attributes = {};
    xcb_get_geometry_cookie_t geometry = {};
    xcb_get_property_cookie_t netName = {}, name = {}, windowClass = {};
};

// Sizes as Xlib's title and class calls ask for them, so long texts are cut as before.
const uint32_t kNetNameUnits = 1024, kStringUnits = 8192;

stWindowAsk Ask(xcb_connection_t* connection, xcb_window_t window, const stAtoms& atoms)
{
    stWindowAsk ask;
    ask.window = window;
    ask.attributes = xcb_get_window_attributes(connection, window);
    ask.geometry = xcb_get_geometry(connection, window);
    ask.netName = xcb_get_property(connection, 0, window, atoms.netName, atoms.utf8, 0, kNetNameUnits);
    ask.name = xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, kStringUnits);
    ask.windowClass = xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, kStringUnits);
    return ask;
}

// The process of each client that made one of the windows, by the client's id base
// (the bits of an id above the connection's resource mask), from the server itself: a
// window property would be the client's word, and plain X programs set none. One
// request asks for all clients; a client the server tells no process of maps to 0.
std::map<uint32_t, pid_t> OwnersOf(xcb_connection_t* connection, const std::vector<xcb_window_t>& windows)
{
    std::map<uint32_t, pid_t> owners;
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(connection, &xcb_res_id);
    if (!res || !res->present) return owners;
    uint32_t idMask = xcb_get_setup(connection)->resource_id_mask;
    std::vector<xcb_res_client_id_spec_t> specs;
    // Base 0 is the server's own, and would ask for every client.
    for (xcb_window_t window : windows)
        if ((window & ~idMask) != 0 && owners.emplace(window & ~idMask, 0).second)
            specs.push_back({window & ~idMask, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID});
    if (specs.empty()) return owners;
    XcbReply<xcb_res_query_client_ids_reply_t> reply{xcb_res_query_client_ids_reply(
        connection, xcb_res_query_client_ids(connection, (uint32_t)specs.size(), specs.data()), nullptr)};
    if (!reply) return owners;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        if (it.data->spec.mask != XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID ||
            xcb_res_client_id_value_value_length(it.data) < 1)
            continue;
        auto pid = (pid_t)*xcb_res_client_id_value_value(it.data);
        auto owner = owners.find(it.data->spec.client);
        if (pid > 0 && owner != owners.end()) owner->second = pid;
    }
    return owners;
}

pid_t OwnerOf(xcb_connection_t* connection, xcb_window_t window, const std::map<uint32_t, pid_t>& owners)
{
    auto owner = owners.find(window & ~xcb_get_setup(connection)->resource_id_mask);
    return owner == owners.end() ? 0 : owner->second;
}

// _NET_WM_NAME when set, else WM_NAME; both read up to their first NUL.
std::wstring TitleOf(xcb_connection_t* connection, const stWindowAsk& ask, const stAtoms& atoms)
{
    XcbReply<xcb_get_property_reply_t> netName{xcb_get_property_reply(connection, ask.netName, nullptr)};
    XcbReply<xcb_get_property_reply_t> name{xcb_get_property_reply(connection, ask.name, nullptr)};
    std::wstring title = FromUtf8(PropertyBytes(netName, atoms.utf8).c_str());
    return title.empty() ? FromUtf8(PropertyBytes(name, XCB_ATOM_STRING).c_str()) : title;
}

// WM_CLASS holds the instance name and the class, each ended by a NUL.
std::wstring ClassOf(xcb_connection_t* connection, const stWindowAsk& ask)
{
    XcbReply<xcb_get_property_reply_t> reply{xcb_get_property_reply(connection, ask.windowClass, nullptr)};
    std::string text = PropertyBytes(reply, XCB_ATOM_STRING);
    size_t end = text.find('\0');
    return end == std::string::npos ? std::wstring() : FromUtf8(text.c_str() + end + 1);
}

// A window this small is a helper (a stand-in, a message window), nothing to show.
const int kMinCaptureSide = 16;

// Every answer for one window is taken, so none is left queued on the connection.
bool Listed(xcb_connection_t* connection, const xcb_screen_t& screen, const stWindowAsk& ask, const stAtoms& atoms,
            pid_t owner, std::map<pid_t, bool>& ownPrograms, stXWindow* entry)
{
    XcbReply<xcb_get_window_attributes_reply_t> attributes{
        xcb_get_window_attributes_reply(connection, ask.attributes, nullptr)};
    XcbReply<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(connection, ask.geometry, nullptr)};
    *entry = {ask.window, TitleOf(connection, ask, atoms), ClassOf(connection, ask), owner, false};
    if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->override_redirect ||
        geometry->width < kMinCaptureSide || geometry->height < kMinCaptureSide)
        return false;
    entry->fullScreen = geometry->width >= screen.width_in_pixels && geometry->height >= screen.height_in_pixels;
    if (entry->pid > 0 && JudgedOnce(ownPrograms, entry->pid, IsOwnProgram)) return false;
    if (entry->title.empty() || entry->title.size() >= (size_t)kObsWindowTextChars) return false;
    if (entry->windowClass.size() >= (size_t)kObsWindowTextChars) entry->windowClass.clear();
    return true;
}

std::vector<stXWindow> ListWindows(xcb_connection_t* connection, const xcb_screen_t& screen)
{
    xcb_prefetch_extension_data(connection, &xcb_res_id);
    stAtoms atoms = InternAtoms(connection);
    std::vector<xcb_window_t> windows = TopLevelWindows(connection, screen.root, atoms);
    std::map<uint32_t, pid_t> owners = OwnersOf(connection, windows);
    std::vector<stWindowAsk> asks;
    for (xcb_window_t window : windows) asks.push_back(Ask(connection, window, atoms));
    std::vector<stXWindow> list;
    std::map<pid_t, bool> ownPrograms;
    for (const stWindowAsk& ask : asks) {
        stXWindow entry;
        if (Listed(connection, screen, ask, atoms, OwnerOf(connection, ask.window, owners), ownPrograms, &entry))
            list.push_back(entry);
    }
    // A server lost on the way answers nothing more: the list is empty, not partial.
    if (xcb_connection_has_error(connection)) list.clear();
    return list;
}

// Shown windows with a title that fits the callers' buffers, from a connection of the
// listing's own: one that breaks fails this listing only, with no Xlib error handler.
std::vector<stXWindow> CaptureWindows()
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    std::vector<stXWindow> list;
    if (!xcb_connection_has_error(connection)) {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
        if (screens.rem) list = ListWindows(connection, *screens.data);
    }
    xcb_disconnect(connection);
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
