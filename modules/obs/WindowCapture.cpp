// Window capture (kind 1) and game capture (kind 5, the game's window) of one
// top-level window: libobs' X composite capture where the GL driver can draw the X
// server's window pixmaps, else the engine's own capture (WindowGrab.h). The lists
// offer the windows of other programs the X server shows: title, class and window id;
// the game list only those that look like games (see IsGameWindow).
#include "ObsCore.h"
#include "EngineLog.h"
#include "ObsRuntime.h"
#include "SourceKinds.h"
#include "WindowGrab.h"
#include "XcbReply.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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

const char kCompositeId[] = "xcomposite_input";
const char kScreenCutFilter[] = "kavro_window_cut";   // of captures saved by earlier versions
void UpgradeSaved(obs_data_t* saved);
stSourceKind CaptureKind(int kind, const wchar_t* baseName)
{
    stSourceKind k{kind, kCompositeId, baseName};
    k.upgradeSaved = UpgradeSaved;
    return k;
}
const bool g_windowRegistered = RegisterSourceKind(CaptureKind(OBS_KIND_WINDOW, L"窗口"));
const bool g_gameRegistered = RegisterSourceKind(CaptureKind(OBS_KIND_GAME, L"游戏"));
// After the two above, so that a window capture is made of libobs' type unless asked.
const bool g_grabRegistered = RegisterSourceKind({OBS_KIND_WINDOW, kWindowGrabId, L"窗口", WindowGrabType()});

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

// The bytes of an 8-bit text property, none for another format.
std::string PropertyBytes(const XcbReply<xcb_get_property_reply_t>& reply)
{
    if (!reply || reply->format != 8) return std::string();
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       (size_t)xcb_get_property_value_length(reply.get()));
}

struct stAtoms {
    xcb_atom_t clientList = XCB_ATOM_NONE;
    xcb_atom_t netName = XCB_ATOM_NONE;
    xcb_atom_t utf8 = XCB_ATOM_NONE;
    xcb_atom_t compoundText = XCB_ATOM_NONE;
};

// Xlib converts compound text (old programs' titles outside Latin-1) with its locale
// data, for which it wants a display: one is opened for a listing that meets one.
class CCompoundText {
public:
    CCompoundText() = default;
    CCompoundText(const CCompoundText&) = delete;
    CCompoundText& operator=(const CCompoundText&) = delete;
    ~CCompoundText() { CloseEngineDisplay(m_pDisplay); }

    std::wstring Decode(const std::string& bytes, xcb_atom_t encoding)
    {
        if (!m_bOpened) m_pDisplay = static_cast<Display*>(OpenEngineDisplay());
        m_bOpened = true;
        if (!m_pDisplay) return std::wstring();
        XTextProperty property = {};
        property.value = (unsigned char*)bytes.data();
        property.encoding = encoding;
        property.format = 8;
        property.nitems = bytes.size();
        char** list = nullptr;
        int count = 0;
        // A positive answer counts characters it could not convert; the rest is kept.
        int code = Xutf8TextPropertyToTextList(m_pDisplay, &property, &list, &count);
        std::wstring text = code >= 0 && list && count > 0 ? FromUtf8(list[0]) : std::wstring();
        if (list) XFreeStringList(list);
        return text;
    }

private:
    Display* m_pDisplay = nullptr;
    bool m_bOpened = false;
};

// Text of a text property's bytes up to their first NUL, by the property's type:
// STRING is Latin-1 by the X convention, UTF8_STRING is UTF-8, compound text goes
// through Xlib; other types give nothing.
std::wstring DecodeText(std::string bytes, xcb_atom_t type, const stAtoms& atoms, CCompoundText& compound)
{
    bytes.resize(std::min(bytes.size(), bytes.find('\0')));
    if (bytes.empty()) return std::wstring();
    if (type == XCB_ATOM_STRING) {
        std::wstring text;
        for (unsigned char c : bytes) text += (wchar_t)c;
        return text;
    }
    if (type == atoms.utf8) return FromUtf8(bytes.c_str());
    if (type == atoms.compoundText && type != XCB_ATOM_NONE) return compound.Decode(bytes, type);
    return std::wstring();
}

stAtoms InternAtoms(xcb_connection_t* connection)
{
    auto ask = [connection](bool onlyIfExists, const char* name) {
        return xcb_intern_atom(connection, onlyIfExists, (uint16_t)strlen(name), name);
    };
    xcb_intern_atom_cookie_t cookies[] = {ask(true, "_NET_CLIENT_LIST"), ask(false, "_NET_WM_NAME"),
                                          ask(false, "UTF8_STRING"), ask(true, "COMPOUND_TEXT")};
    xcb_atom_t atoms[4] = {};
    for (int i = 0; i < 4; ++i)
        if (XcbReply<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(connection, cookies[i], nullptr)})
            atoms[i] = reply->atom;
    return {atoms[0], atoms[1], atoms[2], atoms[3]};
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
    ask.name = xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kStringUnits);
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

// _NET_WM_NAME (UTF-8) when set, else WM_NAME in whichever text type it has.
std::wstring TitleOf(xcb_connection_t* connection, const stWindowAsk& ask, const stAtoms& atoms,
                     CCompoundText& compound)
{
    XcbReply<xcb_get_property_reply_t> netName{xcb_get_property_reply(connection, ask.netName, nullptr)};
    XcbReply<xcb_get_property_reply_t> name{xcb_get_property_reply(connection, ask.name, nullptr)};
    std::wstring title = netName ? DecodeText(PropertyBytes(netName), netName->type, atoms, compound) : L"";
    return title.empty() && name ? DecodeText(PropertyBytes(name), name->type, atoms, compound) : title;
}

// WM_CLASS holds the instance name and the class, each ended by a NUL: the class is
// the text after the first NUL.
std::wstring ClassOf(xcb_connection_t* connection, const stWindowAsk& ask, const stAtoms& atoms,
                     CCompoundText& compound)
{
    XcbReply<xcb_get_property_reply_t> reply{xcb_get_property_reply(connection, ask.windowClass, nullptr)};
    std::string text = PropertyBytes(reply);
    size_t end = text.find('\0');
    return end == std::string::npos ? std::wstring() : DecodeText(text.substr(end + 1), reply->type, atoms, compound);
}

// A window this small is a helper (a stand-in, a message window), nothing to show.
const int kMinCaptureSide = 16;

// Every answer for one window is taken, so none is left queued on the connection.
bool Listed(xcb_connection_t* connection, const xcb_screen_t& screen, const stWindowAsk& ask, const stAtoms& atoms,
            CCompoundText& compound, pid_t owner, std::map<pid_t, bool>& ownPrograms, stXWindow* entry)
{
    XcbReply<xcb_get_window_attributes_reply_t> attributes{
        xcb_get_window_attributes_reply(connection, ask.attributes, nullptr)};
    XcbReply<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(connection, ask.geometry, nullptr)};
    *entry = {ask.window, TitleOf(connection, ask, atoms, compound), ClassOf(connection, ask, atoms, compound), owner,
              false};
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
    CCompoundText compound;
    for (const stWindowAsk& ask : asks) {
        stXWindow entry;
        if (Listed(connection, screen, ask, atoms, compound, OwnerOf(connection, ask.window, owners), ownPrograms,
                   &entry))
            list.push_back(entry);
    }
    // A server lost on the way answers nothing more: the list is empty, not partial.
    if (xcb_connection_has_error(connection)) list.clear();
    return list;
}

// Shown windows with a title that fits the callers' buffers, from a connection of the
// listing's own: one that breaks fails this listing only, with no Xlib error handler.
std::vector<stXWindow> CaptureWindows(CXShutter& shutter)
{
    int screenNumber = 0;
    xcb_connection_t* connection = shutter.Connect(&screenNumber);
    std::vector<stXWindow> list;
    if (!xcb_connection_has_error(connection)) {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
        if (screens.rem) list = ListWindows(connection, *screens.data);
    }
    shutter.Disconnect(connection);
    return list;
}

// The listings the engine's callers ask for: nothing shuts them.
std::vector<stXWindow> CaptureWindows()
{
    static CXShutter* callers = new CXShutter;   // never destroyed: a call may end with the process
    return CaptureWindows(*callers);
}

// The window asked for in a listing: the id when that window still shows with the
// title, else the first window of that title and class (ids change when a program
// starts again).
bool FindIn(const std::vector<stXWindow>& list, const wchar_t* title, const wchar_t* windowClass, unsigned long id,
            stXWindow* found)
{
    if (!title || !*title || wcslen(title) >= (size_t)kObsWindowTextChars) return false;
    std::wstring cls = windowClass ? windowClass : L"";
    for (const stXWindow& w : list)
        if (w.id == id && w.title == title) return *found = w, true;
    for (const stXWindow& w : list)
        if (w.title == title && (cls.empty() || w.windowClass == cls)) return *found = w, true;
    return false;
}

bool FindWindow(const wchar_t* title, const wchar_t* windowClass, unsigned long id, stXWindow* found)
{
    if (!title || !*title || wcslen(title) >= (size_t)kObsWindowTextChars) return false;
    return FindIn(CaptureWindows(), title, windowClass, id, found);
}

} // namespace

std::vector<unsigned long> FindCaptureWindowIds(const std::vector<stCaptureQuery>& queries, CXShutter& shutter)
{
    std::vector<unsigned long> ids(queries.size(), 0);
    if (queries.empty()) return ids;
    std::vector<stXWindow> list = CaptureWindows(shutter);
    for (size_t i = 0; i < queries.size(); ++i) {
        stXWindow window;
        if (FindIn(list, queries[i].title.c_str(), queries[i].windowClass.c_str(), queries[i].id, &window))
            ids[i] = window.id;
    }
    return ids;
}

namespace {

OBSDataAutoRelease WindowSettings(const stXWindow& window, bool showMouse)
{
    std::string text = std::to_string(window.id) + "\r\n" + ToUtf8(window.title.c_str()) + "\r\n" +
                       ToUtf8(window.windowClass.c_str());
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_string(settings, "capture_window", text.c_str());
    obs_data_set_bool(settings, "show_cursor", showMouse);
    return settings;
}

// libobs' composite capture exists only under a window manager that keeps the EWMH
// hints, and draws only where its GL driver can make a texture of an X pixmap: the
// software renderer on a server without DRI3 (Xvfb, many virtual machines) cannot,
// and the capture then shows nothing at 0 x 0. Asked once, with a pixmap of our own.
bool CompositeDraws()
{
    static int draws = -1;   // under the engine's lock
    if (draws >= 0) return draws == 1;
    if (!obs_source_get_display_name(kCompositeId)) return false;   // may come with a later start
    draws = 0;
    auto* display = static_cast<Display*>(OpenEngineDisplay());
    if (!display) return false;
    Pixmap pixmap = XCreatePixmap(display, DefaultRootWindow(display), 16, 16,
                                  (unsigned)DefaultDepth(display, DefaultScreen(display)));
    XSync(display, False);
    const uint32_t kTexture2D = 0x0DE1;   // GL_TEXTURE_2D
    obs_enter_graphics();
    gs_texture_t* texture = gs_texture_create_from_pixmap(16, 16, GS_BGRX, kTexture2D, (void*)(uintptr_t)pixmap);
    draws = texture ? 1 : 0;
    if (texture) gs_texture_destroy(texture);
    obs_leave_graphics();
    XFreePixmap(display, pixmap);
    CloseEngineDisplay(display);
    if (!draws)
        ENGINE_LOG(kEngineSay,
                   L"OBS window capture: the GL driver cannot draw X pixmaps; the engine reads windows itself");
    return draws == 1;
}

// A capture saved as libobs' composite capture where that draws nothing, or as the
// part of the screen the window covered (as earlier versions captured windows
// without a window manager), becomes the engine's own capture of the window.
void UpgradeSaved(obs_data_t* saved)
{
    const char* id = obs_data_get_string(saved, "id");
    bool composite = strcmp(id, kCompositeId) == 0, screenCut = strcmp(id, "xshm_input") == 0;
    if (!screenCut && !(composite && !CompositeDraws())) return;
    OBSDataAutoRelease priv = obs_data_get_obj(saved, "private_settings");
    OBSDataAutoRelease former = obs_data_get_obj(saved, "settings");
    if (!priv) return;
    OBSDataAutoRelease settings = WindowGrabSettings(
        (unsigned long)obs_data_get_int(priv, "window_id"), FromUtf8(obs_data_get_string(priv, "window_title")),
        FromUtf8(obs_data_get_string(priv, "window_class")), former && obs_data_get_bool(former, "show_cursor"));
    obs_data_set_obj(saved, "settings", settings);
    obs_data_set_string(saved, "id", kWindowGrabId);
    obs_data_set_string(saved, "versioned_id", kWindowGrabId);
    // The screen cut's crop goes; other filters stay.
    OBSDataArrayAutoRelease filters = obs_data_get_array(saved, "filters");
    for (size_t i = filters ? obs_data_array_count(filters) : 0; i-- > 0;) {
        OBSDataAutoRelease filter = obs_data_array_item(filters, i);
        if (strcmp(obs_data_get_string(filter, "name"), kScreenCutFilter) == 0) obs_data_array_erase(filters, i);
    }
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

static std::wstring AddWindowCapture(CObsCore* core, int kind, const wchar_t* title, const wchar_t* windowClass,
                                     unsigned long id)
{
    stXWindow window;
    if (!IsObsRuntimeStarted() || !g_windowRegistered || !g_gameRegistered || !g_grabRegistered ||
        !FindWindow(title, windowClass, id, &window)) {
        ENGINE_LOG(kEngineError, L"OBS window capture: no window \"%ls\"", title ? title : L"");
        return L"";
    }
    std::wstring name;
    if (CompositeDraws()) {
        name = core->CreateSource(kind, WindowSettings(window, core->GetShowMouse()), nullptr, 0);
    } else {
        OBSDataAutoRelease settings =
            WindowGrabSettings(window.id, window.title, window.windowClass, core->GetShowMouse());
        name = core->CreateSource(kind, settings, nullptr, 0, nullptr, kWindowGrabId);
    }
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
    const char* type = obs_source_get_id(source);
    if (type && strcmp(type, kWindowGrabId) == 0) {
        OBSDataAutoRelease settings = WindowGrabSettings(window.id, window.title, window.windowClass, GetShowMouse());
        UpdateSourceSettings(source, settings);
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
