/*
 * Gives tests private folders, site settings and an X display, and drives real programs from
 * outside as a user would. CTestFolders comes first, because the environment variables it sets are
 * what later children inherit. UsePrivateDisplay() has to precede the first X call to take effect,
 * since XDisplay() opens one connection from DISPLAY and keeps it in g_display. Helpers that act
 * on another program find its window by process id and title, turn its geometry into screen points
 * and send input through XTest. Questions about processes are answered from /proc.
 */
#include "StartupTestSupport.h"

#include "FileHelpers.h"
#include "Log.h"
#include "SiteUrl.h"
#include "UIlib.h"
#include "WndMsgBoxUI.h"
#include "tests/UiTestApp.h"
#include "Common/tests/TestZipWriter.h"
#include "win32/Profile.h"
#include "win32/WindowHandle.h"

#include <QTimer>
#include <minizip/unzip.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

// The X headers come last: their macros meet no other header.
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace fs = std::filesystem;

namespace startup_test {

// If mkdtemp() fails, m_root stays empty and the environment is left as it was; the destructor
// checks for the same empty root.
CTestFolders::CTestFolders()
{
    char pattern[] = "/tmp/kavro-startup-XXXXXX";
    if (!mkdtemp(pattern)) return;
    m_root = pattern;
    fs::create_directories(AppData());
    std::string runtime = m_root + "/run";
    // The XDG rules want a runtime folder that only its owner can enter, hence the explicit mode.
    mkdir(runtime.c_str(), 0700);
    setenv("KAVRO_APPDATA", AppData().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // No keyring is reachable in a test: remembered passwords must not leave it. The bus
    // address names a socket nobody listens on rather than none: without an address,
    // libdbus launches a bus through the display for the toolkit's accessibility bridge,
    // with the UI thread waiting on it (seen to hang window tests on a loaded machine).
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + runtime + "/no-bus").c_str(), 1);
    // Until a test names its server's port, requests go where nothing answers, so a test that
    // forgets to do so does not reach a real site.
    PointSiteAt(0);
    // The log is one instance for the whole process, so each new set of folders resets it. This
    // follows the setting of KAVRO_APPDATA, under which LogText() looks for the files.
    CLog::GetInstance()->ResetForTest();
    InstallDailyLog();
}

// KAVRO_KEEP_TEST_FOLDERS keeps the folder for a look afterwards, whatever its value, even an
// empty one. The error code overload keeps a failed removal from throwing out of the destructor.
CTestFolders::~CTestFolders()
{
    std::error_code ignored;
    if (!m_root.empty() && !getenv("KAVRO_KEEP_TEST_FOLDERS")) fs::remove_all(m_root, ignored);
}

void CTestFolders::PointSiteAt(int httpPort)
{
    // Port 9 (discard) on loopback: nothing answers there.
    std::string host = "http://127.0.0.1:" + std::to_string(httpPort ? httpPort : 9);
    // The file is written whole each time, so a test may call this again once its server has a
    // port. The web keys share one host, which leaves only the path to tell the services apart.
    // ReloadSiteConfig() must follow the write and the setenv(); children started later find the
    // file through the variable.
    std::string ini = m_root + "/site.ini";
    WriteFile(ini, "[Hosts]\nweb=" + host + "\nrest=" + host + "\nipecho=" + host + "\nanchorflow=" + host +
                       "\nscheduler=" + host + "\nlibrary=" + host + "\nvideo=" + host + "\nguess=" + host +
                       "\nchat=127.0.0.1\n");
    setenv("KAVRO_SITE_INI", ini.c_str(), 1);
    ReloadSiteConfig();
}

std::string DistDir()
{
    // A variable that is set but empty counts as unset, and the folder compiled in is used.
    const char* dist = getenv("KAVRO_DIST");
    return dist && *dist ? dist : KAVRO_DIST_DIR;
}

// Also a file of /proc whose process ends while it is read: what was read.
std::string ReadFile(const std::string& path)
{
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char buffer[65536];
    // Read to the end and not by size, because files of /proc report a size of 0. A read error
    // ends the loop like the end of the file does, so callers can't tell a missing file from an
    // empty one.
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, (size_t)got);
    close(fd);
    return bytes;
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::error_code ignored;
    // ofstream creates the file but not its folders.
    fs::create_directories(fs::path(path).parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return (bool)out;
}

bool Exists(const std::string& path)
{
    std::error_code ignored;
    // symlink_status() does not follow links, so a link whose target is gone still counts as
    // existing.
    return fs::exists(fs::symlink_status(path, ignored));
}

std::vector<std::string> ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
    // A folder is listed in no fixed order; sorting lets tests compare whole lists. A missing
    // folder gives an empty one.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Turns UTF-16 bytes, low byte first, into wchar_t of 32 bits, leaving out a leading FF FE mark. A
// surrogate pair becomes one character: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
// An odd byte at the end is dropped by the loop condition.
std::wstring FromUtf16Le(const std::string& bytes)
{
    std::wstring text;
    size_t i = bytes.size() >= 2 && (unsigned char)bytes[0] == 0xFF && (unsigned char)bytes[1] == 0xFE ? 2 : 0;
    for (; i + 1 < bytes.size(); i += 2) {
        wchar_t unit = (wchar_t)((unsigned char)bytes[i] | ((unsigned char)bytes[i + 1] << 8));
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            wchar_t low = (wchar_t)((unsigned char)bytes[i + 2] | ((unsigned char)bytes[i + 3] << 8));
            text += (wchar_t)(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            // The low half has been used; together with the loop's own step this moves on by four
            // bytes.
            i += 2;
        } else {
            text += unit;
        }
    }
    return text;
}

// Writes no byte order mark, so the result can be found in the middle of a file.
std::string Utf16Le(const std::wstring& text)
{
    std::string bytes;
    for (wchar_t c : text) {
        bytes += (char)(c & 0xFF);
        bytes += (char)((c >> 8) & 0xFF);
    }
    return bytes;
}

} // namespace

// Joins the log files in whatever order the folder lists them, which is enough for a search but
// says nothing about time. No log folder gives empty text.
std::wstring LogText(const std::string& appData)
{
    std::wstring text;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(appData + "/TALVERN/Logs", error))
        text += FromUtf16Le(ReadFile(entry.path().string()));
    return text;
}

// Searches raw bytes for the text in two encodings, since the logs are UTF-16 and other files may
// be UTF-8: "ab" is sought as 61 62 and as 61 00 62 00. An empty text is found in the first
// regular file.
bool AnyFileHolds(const std::string& folder, const std::wstring& text)
{
    std::string utf8 = QString::fromStdWString(text).toStdString();
    std::string utf16 = Utf16Le(text);
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // Opening a named pipe that has no writer would block, so only regular files are read.
        if (!it->is_regular_file(error)) continue;
        std::string bytes = ReadFile(it->path().string());
        if (bytes.find(utf8) != std::string::npos || bytes.find(utf16) != std::string::npos) return true;
    }
    return false;
}

bool MakeTestInstall(const std::string& folder)
{
    std::error_code error;
    // Creates the install folder along with Updater. A failure here is not checked by itself, as
    // the first copy into the folder then fails.
    fs::create_directories(folder + "/Updater", error);
    for (const char* name : {"KavroTVPlus", "skin.zip", "Updater/Updater", "Updater/Updater.version", "Updater/skin.zip"}) {
        fs::copy_file(DistDir() + "/" + name, folder + "/" + name, fs::copy_options::overwrite_existing, error);
        if (error) return false;
    }
    return true;
}

// The UI application is set up before the paint manager is touched. The result is that of
// SetResourceZip(), so tests assert on it before they open a window.
bool OpenProgramSkin(bool needDisplay)
{
    EnsureUiTestApp(needDisplay);
    DuiLib::CPaintManagerUI::SetInstance(nullptr);
    std::wstring zip = QString::fromStdString(DistDir() + "/skin.zip").toStdWString();
    return DuiLib::CPaintManagerUI::SetResourceZip(zip.c_str());
}

namespace {

// Copies the archive entry by entry and leaves out those whose name after the last slash is in
// dropped: "x.xml" drops "a/x.xml" and "b/x.xml" alike.
bool CopySkinWithout(const std::string& from, const std::string& to, const std::set<std::string>& dropped)
{
    unzFile in = unzOpen64(from.c_str());
    CTestZipWriter out(to);
    if (!in || !out.IsOpen()) return false;
    bool ok = unzGoToFirstFile(in) == UNZ_OK;
    while (ok) {
        char name[512];
        unz_file_info64 info;
        ok = unzGetCurrentFileInfo64(in, &info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK &&
             unzOpenCurrentFile(in) == UNZ_OK;
        if (!ok) break;
        std::string data(info.uncompressed_size, '\0');
        // A short read or a negative error code differs from the expected size and fails the copy.
        ok = unzReadCurrentFile(in, data.data(), (unsigned)data.size()) == (int)data.size();
        unzCloseCurrentFile(in);
        std::string base = name;
        base = base.substr(base.rfind('/') + 1);
        if (ok && !dropped.count(base)) ok = out.Add(name, data);
        // The end of the list leaves the loop with ok as the last entry set it; an entry that
        // failed is caught by the loop condition.
        if (unzGoToNextFile(in) != UNZ_OK) break;
    }
    unzClose(in);
    // Close() stands first so that the new archive is closed even when an entry failed.
    return out.Close() && ok;
}

} // namespace

bool OpenProgramSkinWithout(const std::string& folder, const std::set<std::string>& dropped)
{
    std::string zip = folder + "/broken-skin.zip";
    // The skin is switched only if the copy succeeded; otherwise the one in use stays.
    return CopySkinWithout(DistDir() + "/skin.zip", zip, dropped) &&
           DuiLib::CPaintManagerUI::SetResourceZip(QString::fromStdString(zip).toStdWString().c_str());
}

bool PumpUntil(const std::function<bool()>& condition, int boundMs)
{
    // The leading :: is needed: without it the function would call itself without end.
    return ::PumpUntil(condition, boundMs);
}

namespace {

// Finds a box of this process by window class and title. The cast gives null when a window of that
// title belongs to another class.
CWndMsgBoxUI* OpenMsgBox()
{
    HWND box = FindWindowW(L"WndBase", L"星澜提示框");
    if (!box) return nullptr;
    return dynamic_cast<CWndMsgBoxUI*>(WindowProcOf(box));
}

} // namespace

// Empty text can mean that no box is open, that it lacks the text control, or that the text is
// empty.
std::wstring OpenMsgBoxText()
{
    CWndMsgBoxUI* box = OpenMsgBox();
    if (!box) return std::wstring();
    DuiLib::CControlUI* text = box->GetPaintManager()->FindControl(L"ID_MESSAGE_BOX_TEXT_PORMPT_INFO_UI");
    return text ? text->GetText().Str() : std::wstring();
}

bool CloseOpenMsgBox()
{
    HWND box = FindWindowW(L"WndBase", L"星澜提示框");
    // The key is posted, not sent, so this returns before the box has handled it: true means asked
    // to close, not closed.
    return box && PostMessageW(box, WM_KEYDOWN, VK_RETURN, 0);
}

// Runs an action that may block in a message box. The timer keeps firing inside the box's own
// message loop, so it can read the text and press Enter while action() has not returned. Only the
// first box is answered; the result is empty if none came.
std::wstring RunAnsweringMsgBox(const std::function<void()>& action)
{
    std::wstring seen;
    bool answered = false;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (answered || !OpenMsgBox()) return;
        // Read before closing, while the box still exists.
        seen = OpenMsgBoxText();
        answered = CloseOpenMsgBox();
    });
    timer.start();
    action();
    timer.stop();
    return seen;
}

CChild::~CChild()
{
    // A child still running is ended and collected here, so a failing test does not leave it
    // behind.
    Kill();
}

bool CChild::Start(const std::string& path, const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& env, bool ownGroup)
{
    std::vector<std::string> words = {path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, which therefore must not grow or change until the
    // spawn; envp depends on vars in the same way.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string var = *e;
        bool replaced = false;
        // The "=" is part of the comparison, so that a new HOME replaces "HOME=/x" but not
        // "HOMEPAGE=/x".
        for (const auto& [name, value] : env) replaced |= var.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced) vars.push_back(var);
    }
    for (const auto& [name, value] : env) vars.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup) {
        // Group 0 asks for a new group named after the child's own id, so a signal sent to that
        // group reaches the child and its children but not the test program.
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    }
    // The path is used as given; posix_spawn() does not search PATH.
    bool started = posix_spawn(&m_pid, path.c_str(), nullptr, &attributes, argv.data(), envp.data()) == 0;
    posix_spawnattr_destroy(&attributes);
    return started;
}

// Gives the exit code, or 128 plus the signal for a child that was killed: SIGTERM, 15, gives 143.
// The result is -1 when there is no child or it still runs at the bound, and in the latter case
// m_pid is kept for another Wait() or Kill().
int CChild::Wait(int boundMs)
{
    if (m_pid <= 0) return -1;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            // Once collected, the id may be given to another process, so Kill() must no longer
            // find it here.
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

void CChild::Kill()
{
    if (m_pid <= 0) return;
    // SIGKILL cannot be caught, so the wait without a bound ends. It goes to the child alone, not
    // to a group made with ownGroup.
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

namespace {

// The private server's process; -1 when none runs or its end has been collected, so that no signal
// goes to an id in use by another process.
pid_t g_xvfb = -1;
Display* g_display = nullptr;   // this test program's own connection, opened on first use

void StopPrivateDisplay()
{
    if (g_xvfb <= 0) return;
    // SIGTERM lets the server remove its lock and socket files, and waitpid() returns only once it
    // has ended.
    kill(g_xvfb, SIGTERM);
    int status = 0;
    waitpid(g_xvfb, &status, 0);
    g_xvfb = -1;
}

} // namespace

void EndPrivateDisplay()
{
    // Closed while the server still answers, so that no later call meets a broken one.
    if (g_display) XCloseDisplay(g_display);
    g_display = nullptr;
    StopPrivateDisplay();
}

// Ends the programs and their display together, as a logout does. The signals go out before
// anything is waited for, so the programs may lose the display while they still handle their own
// SIGTERM. StopPrivateDisplay() then repeats the signal to the server and collects it.
void LogOutAtOnce(const std::vector<pid_t>& others)
{
    if (g_display) XCloseDisplay(g_display);
    g_display = nullptr;
    for (pid_t pid : others) kill(pid, SIGTERM);
    if (g_xvfb > 0) kill(g_xvfb, SIGTERM);
    StopPrivateDisplay();
}

bool UsePrivateDisplay()
{
    if (g_xvfb > 0) return true;
    // The server picks a free display itself and writes its number to the pipe, so
    // test programs that start at once never share one.
    int numbers[2];
    // Plain pipe() sets no close-on-exec flag: the write end has to stay open in Xvfb, which is
    // told its number as text.
    if (pipe(numbers) != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
        // The server ends with the test program, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(numbers[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::string fd = std::to_string(numbers[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               (char*)nullptr);
        // _exit() skips the exit handlers and stream buffers copied from the test program; 127 is
        // the shell's code for a command that could not be run.
        _exit(127);
    }
    // With this copy of the write end open, the pipe would not end when Xvfb dies, and the loop
    // below would wait out its ceiling.
    close(numbers[1]);
    if (pid < 0) {
        close(numbers[0]);
        return false;
    }
    std::string line;
    pollfd wait = {numbers[0], POLLIN, 0};
    // The pipe ends when Xvfb does; the ceiling only bounds a hung start on a busy machine.
    while (line.find('\n') == std::string::npos && poll(&wait, 1, 300000) > 0) {
        char buffer[32];
        ssize_t got = read(numbers[0], buffer, sizeof buffer);
        if (got <= 0) break;
        line.append(buffer, (size_t)got);
    }
    close(numbers[0]);
    // No whole line means that the server ended or hung. It is killed and collected, and DISPLAY
    // stays as it was.
    if (line.find('\n') == std::string::npos) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return false;
    }
    g_xvfb = pid;
    // A line "99" becomes ":99", which later children inherit and XOpenDisplay(nullptr) reads.
    setenv("DISPLAY", (":" + line.substr(0, line.find('\n'))).c_str(), 1);
    // A test program may end one display and start another; the exit handler is registered only
    // once.
    static bool stopAtExit = false;
    if (!stopAtExit) std::atexit(StopPrivateDisplay);
    stopAtExit = true;
    return true;
}

namespace {

// A display that refuses a connection while its server lives is asked again for a
// while; a server that ended is said, with how it ended, so that a case failing for
// want of its display tells why.
Display* XDisplay()
{
    if (g_display) return g_display;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(g_display = XOpenDisplay(nullptr))) {
        int status = 0;
        // waitpid() returns the id only if the server has ended, and collects it by doing so,
        // which is why g_xvfb is cleared next.
        if (g_xvfb > 0 && waitpid(g_xvfb, &status, WNOHANG) == g_xvfb) {
            fprintf(stderr, "the test's display server ended (%s %d)\n", WIFSIGNALED(status) ? "signal" : "exit code",
                    WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
            g_xvfb = -1;
            return nullptr;
        }
        if (std::chrono::steady_clock::now() > until) {
            fprintf(stderr, "display %s refuses connections\n", getenv("DISPLAY") ? getenv("DISPLAY") : "(none)");
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return g_display;
}

// Xlib's default handler ends the program on an error. Windows of other programs can vanish
// between being listed and being asked about; with this handler such a call simply fails.
int IgnoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

std::string Utf8Property(Display* display, Window window, const char* name)
{
    Atom property = XInternAtom(display, name, False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // The length counts units of 32 bits, so up to 4096 bytes are read. A property that is absent
    // or not UTF8_STRING gives empty text.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        text.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return text;
}

long long PidProperty(Display* display, Window window)
{
    Atom property = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long long value = -1;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        // Xlib hands over 32-bit items as unsigned long, which has 64 bits on 64-bit Linux; the
        // mask keeps the 32 that count. Without the property the result is -1, which is no
        // process's id.
        if (count == 1) value = (long long)(*reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFul);
        XFree(data);
    }
    return value;
}

std::vector<Window> TopLevels(Display* display)
{
    std::vector<Window> found;
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    // XQueryTree() lists children from the bottom of the stack to the top, and StackingOrder()
    // relies on that order being kept.
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
            found.push_back(children[i]);
    }
    if (children) XFree(children);
    return found;
}

// The programs' own top-level windows: the viewable children of the root and, under
// a window manager, the viewable clients its frames hold (those the manager marked
// with WM_STATE).
std::vector<Window> ClientWindows(Display* display)
{
    // The list begins with the root's own children, frames included; callers pick out a program's
    // windows by process id.
    std::vector<Window> found = TopLevels(display);
    Atom state = XInternAtom(display, "WM_STATE", False);
    for (Window frame : TopLevels(display)) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, frame, &root, &parent, &children, &count)) continue;
        for (unsigned int i = 0; i < count; ++i) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            XWindowAttributes attributes;
            // type stays None for a child without WM_STATE, which leaves out unmarked windows
            // inside a frame. Only the property's presence matters here, not its value.
            if (XGetWindowProperty(display, children[i], state, 0, 2, False, AnyPropertyType, &type, &format, &items,
                                   &after, &data) == Success && type != None && XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                found.push_back(children[i]);
            if (data) XFree(data);
        }
        if (children) XFree(children);
    }
    return found;
}

} // namespace

// Sleeps between checks without handling this program's own messages, so it suits conditions about
// other processes; for the program's own windows use PumpUntil(). The bound adds up the sleeps
// only, so a slow condition makes the wait longer. A bound of 0 still checks once.
bool WaitFor(const std::function<bool()>& condition, int boundMs)
{
    for (int waited = 0; waited < boundMs; waited += 50) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

QImage GrabWindow(unsigned long window)
{
    XWindowAttributes attributes{};
    Display* display = XDisplay();
    if (!display || !XGetWindowAttributes(display, window, &attributes)) return QImage();
    // The image comes from the screen, so the window must be mapped and within it, and whatever
    // lies on top of the window may show in the picture.
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return QImage();
    // Pixels are taken as 0xRRGGBB, the usual layout of a 24-bit screen such as
    // UsePrivateDisplay() asks for; the top byte is filled in because this format expects it to be
    // 0xFF.
    QImage shot(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x) shot.setPixel(x, y, (QRgb)XGetPixel(image, x, y) | 0xFF000000u);
    XDestroyImage(image);
    return shot;
}

unsigned long FindWindowOf(pid_t pid, const std::string& title, int boundMs)
{
    Display* display = XDisplay();
    if (!display) return 0;
    XSetErrorHandler(IgnoreXErrors);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    // The search runs at least once, even with a bound of 0. An empty title accepts any window of
    // the process, and 0 means that none came in time.
    do {
        for (Window window : ClientWindows(display))
            if (PidProperty(display, window) == pid &&
                (title.empty() || Utf8Property(display, window, "_NET_WM_NAME") == title))
                return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
    return 0;
}

std::vector<std::string> WindowTitlesOf(pid_t pid)
{
    std::vector<std::string> titles;
    Display* display = XDisplay();
    if (!display) return titles;
    XSetErrorHandler(IgnoreXErrors);
    // A matching window without a readable name adds an empty string.
    for (Window window : ClientWindows(display))
        if (PidProperty(display, window) == pid) titles.push_back(Utf8Property(display, window, "_NET_WM_NAME"));
    return titles;
}

// Returns the milliseconds until the program answered the ping, or -1 if it did not in time. The
// answer depends on the program's event loop, so this shows whether its UI still responds.
int PingWindow(unsigned long window, int boundMs)
{
    // A connection of its own that listens on the root window, where the answer goes
    // (sent for structure notes, or substructure ones by other toolkits).
    static Display* display = [] {
        Display* opened = XOpenDisplay(nullptr);
        if (opened) XSelectInput(opened, DefaultRootWindow(opened), StructureNotifyMask | SubstructureNotifyMask);
        return opened;
    }();
    if (!display) return -1;
    static long serial = 0;
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False), ping = XInternAtom(display, "_NET_WM_PING", False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)ping;
    // The number travels in the field for the timestamp, which a client sends back unchanged. A
    // late answer to an earlier ping therefore is not taken for this one.
    event.xclient.data.l[1] = ++serial;
    event.xclient.data.l[2] = (long)window;
    auto sent = std::chrono::steady_clock::now();
    // With no event mask, the event goes to the client that created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    auto until = sent + std::chrono::milliseconds(boundMs);
    while (std::chrono::steady_clock::now() < until) {
        // Xlib may already have read events into its own queue, where poll() on the connection
        // would not see them, so the queue is emptied first.
        while (XPending(display)) {
            XEvent answer;
            XNextEvent(display, &answer);
            if (answer.type == ClientMessage && (Atom)answer.xclient.data.l[0] == ping && answer.xclient.data.l[1] == serial)
                return (int)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
        }
        pollfd watch{ConnectionNumber(display), POLLIN, 0};
        // The short timeout brings the loop back to check its deadline.
        poll(&watch, 1, 5);
    }
    return -1;
}

bool WindowGeometry(unsigned long window, int& x, int& y, int& w, int& h)
{
    Display* display = XDisplay();
    XWindowAttributes attributes;
    if (!display || !XGetWindowAttributes(display, window, &attributes)) return false;
    Window child = 0;
    // The x and y of the attributes are relative to the parent, which under a window manager is
    // the frame. Translating the window's corner (0, 0) to the root gives the place on the screen
    // that ClickAt() needs.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    w = attributes.width;
    h = attributes.height;
    return true;
}

bool ClickAt(int screenX, int screenY)
{
    if (!XDisplay()) return false;
    PointerTo(screenX, screenY);
    // Gives the program time to handle the pointer's arrival before the press.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    LeftButton(true);
    LeftButton(false);
    return true;
}

void PointerTo(int screenX, int screenY)
{
    if (Display* display = XDisplay()) {
        XTestFakeMotionEvent(display, -1, screenX, screenY, CurrentTime);
        // Without this the request could wait in Xlib's buffer; XSync() returns once the server
        // has processed it.
        XSync(display, False);
    }
}

// Press and release are separate calls, so a test can move the pointer in between and drag.
void LeftButton(bool down)
{
    if (Display* display = XDisplay()) {
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XSync(display, False);
    }
}

unsigned long ColouredWindow(int x, int y, int w, int h, unsigned long rgb)
{
    Display* display = XDisplay();
    if (!display) return 0;
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, (unsigned)w, (unsigned)h, 0, 0, rgb);
    XSetWindowAttributes attributes;
    // Set before the window is mapped, so that a window manager neither frames nor moves it.
    attributes.override_redirect = True;
    XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
    XMapRaised(display, window);
    XSync(display, False);
    return window;
}

void DestroyXWindow(unsigned long window)
{
    if (Display* display = XDisplay()) {
        XDestroyWindow(display, window);
        XSync(display, False);
    }
}

bool TypeAscii(const std::string& text)
{
    Display* display = XDisplay();
    if (!display) return false;
    KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    for (char c : text) {
        // For printable ASCII the key symbol has the value of the character itself; the line break
        // is the exception and becomes Return.
        KeySym sym = c == '\n' ? XK_Return : (KeySym)(unsigned char)c;
        KeyCode code = XKeysymToKeycode(display, sym);
        // The characters before an unknown one have been typed by then.
        if (!code) return false;
        // The symbol at level 0 is what the key gives without Shift. "A" and "a" share a key whose
        // level 0 is "a", so "A" needs Shift and "a" does not.
        bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != sym;
        if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    return true;
}

bool LockNumLock()
{
    Display* display = XDisplay();
    unsigned int numLock = display ? XkbKeysymToModifiers(display, XK_Num_Lock) : 0;
    XkbStateRec state;
    if (!numLock || XkbGetState(display, XkbUseCoreKbd, &state) != Success) return false;
    // The key is a toggle: pressing it now would switch the lock off.
    if (state.locked_mods & numLock) return true;
    // Pressed as a host presses it: the programs' keyboard state follows key events.
    KeyCode code = XKeysymToKeycode(display, XK_Num_Lock);
    if (!code) return false;
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
    // The state is read back, so true means that the lock is on and not just that the key was
    // pressed.
    return XkbGetState(display, XkbUseCoreKbd, &state) == Success && (state.locked_mods & numLock);
}

// The keypad symbols for 0 to 9 follow one another, so 7 is XK_KP_0 + 7. The same keys move the
// cursor without Num Lock, so call LockNumLock() first to get digits.
bool PressKeypadDigit(int digit)
{
    Display* display = XDisplay();
    KeyCode code = display && digit >= 0 && digit <= 9 ? XKeysymToKeycode(display, XK_KP_0 + (KeySym)digit) : 0;
    if (!code) return false;
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
    return true;
}

// From bottom to top, viewable windows only. Under a window manager these are the frames;
// ClientStackingOrder() gives the programs' windows.
std::vector<unsigned long> StackingOrder()
{
    std::vector<unsigned long> order;
    Display* display = XDisplay();
    if (!display) return order;
    for (Window window : TopLevels(display)) order.push_back(window);
    return order;
}

namespace {

// The window list a window manager keeps in a root property (an array of windows).
std::vector<unsigned long> RootWindowList(Display* display, const char* name)
{
    std::vector<unsigned long> windows;
    Atom property = XInternAtom(display, name, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 4096, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        // As in PidProperty(), the items arrive as unsigned long whatever the property's own
        // width.
        auto* list = reinterpret_cast<unsigned long*>(data);
        windows.assign(list, list + count);
        XFree(data);
    }
    return windows;
}

} // namespace

// False also covers a machine without openbox. When the wait runs out, the process is left in
// manager, whose destructor ends it.
bool StartWindowManager(CChild& manager, int boundMs)
{
    Display* display = XDisplay();
    if (!display || access("/usr/bin/openbox", X_OK) != 0) return false;
    if (!manager.Start("/usr/bin/openbox", {"--sm-disable"})) return false;
    // It manages windows once it has named its check window on the root.
    return WaitFor([&] { return !RootWindowList(display, "_NET_SUPPORTING_WM_CHECK").empty(); }, boundMs);
}

std::vector<unsigned long> ClientStackingOrder()
{
    Display* display = XDisplay();
    // The list is kept by the window manager, so it is empty when none runs.
    return display ? RootWindowList(display, "_NET_CLIENT_LIST_STACKING") : std::vector<unsigned long>();
}

unsigned long TransientFor(unsigned long window)
{
    Display* display = XDisplay();
    Window owner = 0;
    // A window without an owner and a missing display both give 0.
    return display && XGetTransientForHint(display, window, &owner) ? owner : 0;
}

unsigned long CoverScreen()
{
    Display* display = XDisplay();
    if (!display) return 0;
    Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    // Unlike ColouredWindow(), this window does not set override_redirect, so a running window
    // manager handles it like any other.
    Window cover = XCreateSimpleWindow(display, root, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height, 0, 0, 0);
    XMapRaised(display, cover);
    XSync(display, False);
    return cover;
}

void Uncover(unsigned long window)
{
    Display* display = XDisplay();
    // Accepts the 0 that CoverScreen() returns on failure.
    if (!display || !window) return;
    XDestroyWindow(display, window);
    XSync(display, False);
}

} // namespace startup_test

namespace startup_test {

namespace {

// Gone means destroyed: a window that is only hidden still has attributes and keeps this waiting.
bool WaitGone(unsigned long window, int boundMs)
{
    for (int waited = 0; waited < boundMs; waited += 50) {
        int x, y, w, h;
        if (!WindowGeometry(window, x, y, w, h)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Clicks at a point of the window (from its top-left corner) until it is gone.
bool ClickUntilGone(unsigned long window, const std::function<POINT(int w, int h)>& at)
{
    // A click made before the window is ready can be lost, so it is repeated, with the geometry
    // read anew in case the window has moved. Five rounds of 500 ms and up to 2000 ms take about
    // 12.5 seconds at most. A window that is already gone counts as success.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));   // placed and drawn
        int x = 0, y = 0, w = 0, h = 0;
        if (!WindowGeometry(window, x, y, w, h)) return true;
        POINT point = at(w, h);
        ClickAt(x + point.x, y + point.y);
        if (WaitGone(window, 2000)) return true;
    }
    return false;
}

} // namespace

// Button centres lie 78 + 12 = 90 apart, so each of two is 45 from the middle: in a box 400 wide,
// button -1 is clicked at x 155 and button 1 at 245, while 0 means a single button at 200.
bool AnswerMsgBoxOf(pid_t pid, int button, int boundMs)
{
    unsigned long box = FindWindowOf(pid, "星澜提示框", boundMs);
    // Buttons of 78 with 12 between, centred; their middle 28 above the bottom.
    return box && ClickUntilGone(box, [button](int w, int h) { return POINT{w / 2 + button * 45, h - 28}; });
}

// A window 1000 wide at x 100 is clicked at 100 + 1000 - 8 - 13 = 1079, the middle of its close
// button. True means that the exit prompt was answered and closed; the process may still be
// ending.
bool CloseMainWindowOf(pid_t pid, int boundMs)
{
    unsigned long main = FindWindowOf(pid, "星澜助手", boundMs);
    int x = 0, y = 0, w = 0, h = 0;
    if (!main || !WindowGeometry(main, x, y, w, h)) return false;
    // The close button: 26 square, 8 from the right edge, 17 from the top.
    ClickAt(x + w - 8 - 13, y + 17 + 13);
    // OK begins at 350 - 28 - 84 - 14 - 84 = 140, and half its width more gives the 182 clicked
    // below.
    unsigned long prompt = FindWindowOf(pid, "星澜logo", boundMs);
    // The exit prompt's OK (350 x 200: 84 wide, 14 left of Cancel, 28 and 16 inside).
    return prompt && ClickUntilGone(prompt, [](int, int) { return POINT{182, 168}; });
}

} // namespace startup_test

namespace startup_test {

namespace {

// The name and state of a process and its parent's id, from /proc/<pid>/stat.
struct stProcStat {
    std::string name;
    char state = 0;
    pid_t parent = 0;
};

bool ReadProcStat(pid_t pid, stProcStat& stat)
{
    std::string line = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The name stands in parentheses and may hold spaces or parentheses itself, so the last ")"
    // ends it. In "42 (a) b) S 7" the name is "a) b", the state S stands two characters after that
    // bracket and the parent 7 four after it.
    size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) return false;
    stat.name = line.substr(open + 1, close - open - 1);
    stat.state = line[close + 2];
    stat.parent = (pid_t)std::atoi(line.c_str() + close + 4);
    return true;
}

} // namespace

// The points are relative to the window's top-left corner. True means that the login window was
// found and the input was sent, not that the login succeeded.
bool TypeLogin(pid_t pid, const std::string& account, const std::string& password, int boundMs)
{
    unsigned long login = FindWindowOf(pid, "星澜登录", boundMs);
    int x = 0, y = 0, w = 0, h = 0;
    if (!login || !WindowGeometry(login, x, y, w, h)) return false;
    auto clickIn = [&](stPoint at) {
        ClickAt(x + at.x, y + at.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));   // the focus follows the click
    };
    clickIn(kAccountEdit);
    TypeAscii(account);
    clickIn(kPasswordEdit);
    TypeAscii(password);
    clickIn(kLoginButton);
    return true;
}

std::vector<pid_t> ChildProcesses(pid_t parent)
{
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        // Entries of /proc that are no process have names that atoi() turns into 0. Ended children
        // not yet collected are included here, unlike in ChildProcessNamed().
        pid_t pid = (pid_t)std::atoi(entry.path().filename().c_str());
        stProcStat stat;
        if (pid > 0 && ReadProcStat(pid, stat) && stat.parent == parent) children.push_back(pid);
    }
    return children;
}

// Climbs from parent to parent; a process counts as descending from itself. Processes can end and
// change parents during the climb, so the number of hops is bounded.
bool DescendsFrom(pid_t pid, pid_t ancestor)
{
    stProcStat stat;
    for (int hops = 0; pid > 1 && hops < 64; ++hops) {
        if (pid == ancestor) return true;
        if (!ReadProcStat(pid, stat)) return false;
        pid = stat.parent;
    }
    return false;
}

// A process whose parent has ended is handed to another one and drops out of this list;
// ProcessesWithEnvironment() can still find it by a variable it inherited.
std::vector<pid_t> DescendantsOf(pid_t ancestor)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& item : fs::directory_iterator("/proc", error)) {
        pid_t pid = (pid_t)std::atoi(item.path().filename().c_str());
        if (pid > 0 && pid != ancestor && !ProcessEnded(pid) && DescendsFrom(pid, ancestor)) found.push_back(pid);
    }
    return found;
}

std::vector<pid_t> ProcessesWithEnvironment(const std::string& entry)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& item : fs::directory_iterator("/proc", error)) {
        pid_t pid = (pid_t)std::atoi(item.path().filename().c_str());
        if (pid <= 0 || pid == getpid() || ProcessEnded(pid)) continue;
        // This is the environment the process was started with. One that may not be read gives
        // empty text and is passed over.
        std::string environment = ReadFile("/proc/" + std::to_string(pid) + "/environ");
        // Entries are separated by null characters and compared whole: including the null keeps
        // "A=1" from matching "A=12". The second comparison accepts a last entry that has no null
        // after it.
        for (size_t at = 0; at < environment.size(); at = environment.find('\0', at) + 1) {
            if (environment.compare(at, entry.size() + 1, entry + '\0') == 0 ||
                (environment.compare(at, entry.size(), entry) == 0 && at + entry.size() == environment.size())) {
                found.push_back(pid);
                break;
            }
            // Without this, npos + 1 would wrap to 0 and the search would start over without end.
            if (environment.find('\0', at) == std::string::npos) break;
        }
    }
    return found;
}

pid_t ChildProcessNamed(pid_t parent, const std::string& name)
{
    for (pid_t pid : ChildProcesses(parent)) {
        stProcStat stat;
        // Linux cuts this name to 15 characters, so a longer program name must be passed in its
        // cut form.
        if (ReadProcStat(pid, stat) && stat.name == name && stat.state != 'Z') return pid;
    }
    return 0;
}

bool ProcessEnded(pid_t pid)
{
    stProcStat stat;
    // A process that has ended but is not yet collected still has its entry in /proc, with state
    // Z, and counts as ended.
    return !ReadProcStat(pid, stat) || stat.state == 'Z';
}

std::vector<std::string> ScopedObjects()
{
    const char* scope = getenv("KAVRO_OBJECT_SCOPE");
    // For user 1000 and scope "t1" the prefix is "kavro-1000-t1-"; without a scope it is
    // "kavro-1000--". The object named "guard" is left out of the result.
    std::string prefix = "kavro-" + std::to_string(geteuid()) + "-" + (scope ? scope : "") + "-";
    std::vector<std::string> found;
    for (const std::string& name : ListFolder("/dev/shm"))
        if (name.compare(0, prefix.size(), prefix) == 0 && name != prefix + "guard") found.push_back(name);
    return found;
}

void SkipStartQuestions(const std::string& talvern, const std::wstring& room)
{
    std::wstring base = QString::fromStdString(talvern).toStdWString();
    // The folders must exist before the ini files are written. The chain to the room's folder
    // includes the base folder, which takes the second file: firstStart is kept per room,
    // showProhibition once for all rooms.
    CreateDirectoryChain(base + L"/" + room + L"/");
    WritePrivateProfileStringW(L"General", L"firstStart", L"1", (base + L"/" + room + L"/global.ini").c_str());
    WritePrivateProfileStringW(L"General", L"showProhibition", L"0", (base + L"/global.ini").c_str());
}

} // namespace startup_test
