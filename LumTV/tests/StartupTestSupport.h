// Shared by the start-up tests: a private data folder, site.ini and per-user
// runtime folder per test; the program's packed skin; the real program as a child
// process; the X server's view of its windows and input through XTest; and the
// text of the message box that a window under test shows.
#pragma once
#include "SiteSimulator.h"

#include <sys/types.h>

#include <QImage>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace startup_test {

// A fresh folder tree for one test: data folder, runtime folder (0700) and
// site.ini pointing at the given port (0: a port where nothing listens). The
// environment of this process points at them; the log reopens there.
class CTestFolders {
public:
    CTestFolders();
    ~CTestFolders();
    bool Ready() const { return !m_root.empty(); }
    void PointSiteAt(int httpPort);
    const std::string& Root() const { return m_root; }
    std::string AppData() const { return m_root + "/appdata"; }
    std::string Talvern() const { return AppData() + "/TALVERN"; }

private:
    std::string m_root;
};

std::string DistDir();                   // the build's program folder
std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
std::vector<std::string> ListFolder(const std::string& folder);   // names, sorted
// The text of every log file of the data folder (UTF-16LE decoded).
std::wstring LogText(const std::string& appData);
// True when any file below the folder holds the bytes (UTF-8 or UTF-16LE form of the text).
bool AnyFileHolds(const std::string& folder, const std::wstring& text);
// A copy of the program with its skin, site.ini-free, and the updater with its skin,
// under folder: an install the test may change.
bool MakeTestInstall(const std::string& folder);

// The program's packed skin, with the application object (on a display when asked).
bool OpenProgramSkin(bool needDisplay = false);
// A copy of the program's skin without the named layouts, in folder, opened in its
// place: every window made from one of them fails at its creation.
bool OpenProgramSkinWithout(const std::string& folder, const std::set<std::string>& dropped);
// Runs the event loop until the condition holds or the bound passes (the bound only
// ends a failure).
bool PumpUntil(const std::function<bool()>& condition, int boundMs = 60000);

// The text of the message box now open ("星澜提示框"), or empty when none is.
std::wstring OpenMsgBoxText();
// Closes the open message box with its first button; false when none is open.
bool CloseOpenMsgBox();
// Runs action while answering the first message box that opens: the box's text is
// stored and the box closed with its first button.
std::wstring RunAnsweringMsgBox(const std::function<void()>& action);

// Centres of the login window's controls, from its skin's layout (window 321 x 420).
struct stPoint {
    int x, y;
};
const int kLoginWindowWidth = 321;
const stPoint kAccountEdit = {160, 103};
const stPoint kPasswordEdit = {180, 145};
const stPoint kLoginButton = {160, 223};
const stPoint kOfflineButton = {271, 265};

// A child process of the program (or any program) with extra environment.
class CChild {
public:
    ~CChild();
    // ownGroup: in a process group of its own, as a shell starts a job in a terminal.
    bool Start(const std::string& path, const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& env = {}, bool ownGroup = false);
    // The exit code; -1 when it did not end within the bound (it is then still running).
    int Wait(int boundMs);
    void Kill();
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// A virtual X server of this test program's own, so that input, stacking and screen
// pictures meet no other test's windows; DISPLAY points at it from then on. False
// when no Xvfb can be started.
bool UsePrivateDisplay();
// Ends that X server, as a host's logout does: every connection to it breaks. The
// next UsePrivateDisplay starts another.
void EndPrivateDisplay();
// A host's logout: the display and the given processes (the program, the window
// manager, the site) each get SIGTERM in the same moment, none waiting for another.
// The display's server is reaped afterwards; the others are left to their parents.
void LogOutAtOnce(const std::vector<pid_t>& others);

// X server questions and input (DISPLAY must be set). An empty title finds the
// process's first viewable top-level window whatever its title (also one a window
// manager framed).
unsigned long FindWindowOf(pid_t pid, const std::string& title, int boundMs);
// Checks the condition every 50 ms until it holds or the bound passes (another
// process's state, which no event loop here reports).
bool WaitFor(const std::function<bool()>& condition, int boundMs);
// A top-level window's pixels as the X server holds them; null when it is gone.
QImage GrabWindow(unsigned long window);
// The titles of the process's viewable top-level windows.
std::vector<std::string> WindowTitlesOf(pid_t pid);
// The time a window's program takes to answer a _NET_WM_PING, which its UI thread
// answers between the events it handles; -1 without an answer within the bound.
int PingWindow(unsigned long window, int boundMs);
bool WindowGeometry(unsigned long window, int& x, int& y, int& w, int& h);
bool ClickAt(int screenX, int screenY);
// The pointer and its left button, through XTest.
void PointerTo(int screenX, int screenY);
void LeftButton(bool down);
// A plain override-redirect window of one colour (0xRRGGBB) on top; 0 on failure.
unsigned long ColouredWindow(int x, int y, int w, int h, unsigned long rgb);
void DestroyXWindow(unsigned long window);
// Types the text through XTest; "\n" is Enter.
bool TypeAscii(const std::string& text);
// Turns Num Lock on, as a host keeps it for the number pad's digits (left on).
bool LockNumLock();
// Presses and lets go of a number-pad key (a digit while Num Lock is on).
bool PressKeypadDigit(int digit);
// Answers the program's open message box ("星澜提示框") by clicking a button: -1 the
// left of two, 0 a single one, 1 the right of two; true once the box is gone.
bool AnswerMsgBoxOf(pid_t pid, int button, int boundMs = 30000);
// Closes the program's main window with its close button and the exit prompt's OK.
bool CloseMainWindowOf(pid_t pid, int boundMs = 30000);
// The viewable top-level windows, bottom first.
std::vector<unsigned long> StackingOrder();
// Starts openbox on the display, as a host's desktop has a window manager, and waits
// until it manages windows; false when it is not installed or did not come up.
bool StartWindowManager(CChild& manager, int boundMs = 60000);
// The managed client windows as the window manager stacks them, bottom first
// (_NET_CLIENT_LIST_STACKING); empty without a window manager.
std::vector<unsigned long> ClientStackingOrder();
// The window a window's WM_TRANSIENT_FOR names (its owner, for a window manager); 0: none.
unsigned long TransientFor(unsigned long window);
// A plain window of this test's own connection on top of everything; 0 on failure.
unsigned long CoverScreen();
void Uncover(unsigned long window);

// Logs in at the program's login window ("星澜登录") by typing; false when it did not come.
bool TypeLogin(pid_t pid, const std::string& account, const std::string& password, int boundMs = 30000);
// A child process of parent with that kernel name (as /proc/<pid>/stat gives it); 0 when none.
pid_t ChildProcessNamed(pid_t parent, const std::string& name);
// The processes whose parent is the given one.
std::vector<pid_t> ChildProcesses(pid_t parent);
// True when the process is the ancestor or was started by it, however deep.
bool DescendsFrom(pid_t pid, pid_t ancestor);
// The running processes the ancestor started, however deep (an orphan gets another
// parent: ask while they are its own).
std::vector<pid_t> DescendantsOf(pid_t ancestor);
// The running processes whose environment holds the entry ("NAME=value"), this one
// aside: what a program started, however deep, also once its parent is gone.
std::vector<pid_t> ProcessesWithEnvironment(const std::string& entry);
// True when the process is gone or only its zombie is left.
bool ProcessEnded(pid_t pid);
// The names in /dev/shm of this run's KAVRO_OBJECT_SCOPE, the per-user guard aside.
std::vector<std::string> ScopedObjects();

// Answers the modal first-start and prohibition questions in the settings under
// talvern ("<data>/TALVERN"), so that the main window starts without them.
void SkipStartQuestions(const std::string& talvern, const std::wstring& room);

} // namespace startup_test
