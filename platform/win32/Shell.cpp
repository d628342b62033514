#include "Shell.h"
#include "FileSys.h"
#include "Kernel.h"
#include "Process.h"
#include "LogSink.h"
#include "private/Internal.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include "Thread.h"
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

std::string AppDataFolder()
{
    const char* appData = getenv("KAVRO_APPDATA");
    if (appData && appData[0])
        return appData;
    const char* dataHome = getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/')
        return dataHome;
    const char* home = getenv("HOME");
    std::string base = home && home[0] ? home : "";
    if (base.empty()) {
        struct passwd* pw = getpwuid(getuid());
        base = pw && pw->pw_dir ? pw->pw_dir : "/tmp";
    }
    return base + "/.local/share";
}

bool MakeFolderChain(const std::string& path)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix)
{
    return text.size() >= prefix.size() && kavro_win32::EqualNoCase(text.substr(0, prefix.size()), prefix);
}

std::wstring TrimBlanks(const std::wstring& text)
{
    size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos)
        return std::wstring();
    size_t last = text.find_last_not_of(L" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Children started for the shell are nobody's to wait for: reap them so they leave
// no zombies behind. The reaper touches nothing but the child's id, so it may
// outlive the program.
void ReapInBackground(int pid)
{
    try {
        CThread([pid] {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // Without a thread the child stays a zombie until we exit; nothing else breaks.
    }
}

int Spawn(const std::string& programPath, const std::vector<std::string>& args, const stSpawnOptions& options)
{
    // The child changes folder before it runs the program: a relative path must not
    // then be looked up from the new folder.
    std::string program = programPath;
    if (!options.workDir.empty() && program.find('/') != std::string::npos && program[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof(cwd)))
            program = std::string(cwd) + "/" + program;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // The caller's environment, with the extra variables replacing any of the same name.
    std::vector<std::string> envStrings;
    for (char** e = environ; e && *e; ++e) {
        bool replaced = false;
        for (const auto& extra : options.env) {
            size_t n = extra.first.size();
            replaced = replaced || (strncmp(*e, extra.first.c_str(), n) == 0 && (*e)[n] == '=');
        }
        if (!replaced)
            envStrings.push_back(*e);
    }
    for (const auto& extra : options.env)
        envStrings.push_back(extra.first + "=" + extra.second);
    std::vector<char*> envp;
    for (std::string& entry : envStrings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    std::string workDir = PathToNarrow(options.workDir);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    // The child gets 0-2 and nothing else, as a Windows process inherits no handle it
    // is not given: whatever we hold that is not close-on-exec (a library's pipe to
    // its muxer) would otherwise live on in it, and that muxer never see its end.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    StartWithDefaultSignals(&attr);

    pid_t pid = -1;
    int rc = program.find('/') != std::string::npos
                 ? posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data())
                 : posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        SetLastError(kavro_win32::ErrorFromErrno(rc));
        errno = rc;
        return -1;
    }
    return pid;
}

// The target as a log line may show it: an address without its query and fragment,
// which may carry a login token.
std::string ShownTarget(const std::string& target)
{
    return target.substr(0, target.find_first_of("?#"));
}

// xdg-open's exit status says why it opened nothing.
const char* XdgOpenFailure(int code)
{
    switch (code) {
    case 1: return "a wrong call";
    case 2: return "the target does not exist";
    case 3: return "no program on this desktop opens it";
    case 4: return "the program that opens it failed";
    default: return "an unknown failure";
    }
}

// Opens a page or folder with the desktop's opener. A failure says why in the log,
// where the host's click would otherwise do nothing without a word: the opener
// missing (no xdg-utils) or not startable at once, its exit status from a
// background wait, which never holds the caller (a UI thread). The wait may outlive
// the program (an opener that runs the browser until it closes): it uses only its
// own copies and the log, which refuses lines once the program's end has begun.
int OpenOnDesktop(const std::string& target)
{
    int pid = Spawn("xdg-open", {target}, {});
    if (pid < 0) {
        int error = errno;
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"cannot open %s: xdg-open cannot be started (%s)%s",
                                   ShownTarget(target).c_str(), strerror(error),
                                   error == ENOENT ? "; the package xdg-utils provides it" : "");
        return -1;
    }
    try {
        CThread([pid, shown = ShownTarget(target)] {
            int status = 0;
            pid_t done;
            while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            if (done != pid)
                return;
            if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
                LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"xdg-open did not open %s: exit %d, %s", shown.c_str(),
                                           WEXITSTATUS(status), XdgOpenFailure(WEXITSTATUS(status)));
            else if (WIFSIGNALED(status))
                LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"xdg-open did not open %s: ended by signal %d", shown.c_str(),
                                           WTERMSIG(status));
        }).detach();
    } catch (...) {
        // Without a thread the child stays a zombie until we exit, and its end goes unsaid.
    }
    return pid;
}

} // namespace

BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create)
{
    if (!path || (csidl & 0xFF) != CSIDL_APPDATA) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string folder = AppDataFolder();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (create && !MakeFolderChain(folder)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::wstring wide = PathFromNarrow(folder);
    if (wide.size() >= MAX_PATH) {
        SetLastError(kavro_win32::kErrorInsufficientBuffer);
        return FALSE;
    }
    wide.copy(path, wide.size());
    path[wide.size()] = L'\0';
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    if (module || !fileName || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring path = PathFromNarrow(kavro_win32::ReadLinkPath("/proc/self/exe"));
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (path.size() < size) {
        path.copy(fileName, path.size());
        fileName[path.size()] = L'\0';
        SetLastError(ERROR_SUCCESS);
        return (DWORD)path.size();
    }
    path.copy(fileName, size - 1);
    fileName[size - 1] = L'\0';
    SetLastError(kavro_win32::kErrorInsufficientBuffer);
    return size;
}

std::wstring GetAppDataFolder()
{
    wchar_t folder[MAX_PATH];
    return SHGetSpecialFolderPathW(nullptr, folder, CSIDL_APPDATA, FALSE) ? std::wstring(folder) : std::wstring();
}

std::wstring GetDataFolder()
{
    std::wstring appData = GetAppDataFolder();
    return appData.empty() ? appData : appData + L"/TALVERN";
}

std::wstring GetProgramFolder()
{
    std::wstring path = PathFromNarrow(kavro_win32::ReadLinkPath("/proc/self/exe"));
    size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring MapExecutableName(const std::wstring& windowsName)
{
    auto endsWith = [&](const wchar_t* suffix) {
        size_t n = wcslen(suffix);
        return windowsName.size() > n &&
               kavro_win32::EqualNoCase(windowsName.substr(windowsName.size() - n), suffix);
    };
    if (endsWith(L".exe"))
        return windowsName.substr(0, windowsName.size() - 4);
    if (endsWith(L".dll"))
        return windowsName.substr(0, windowsName.size() - 4) + L".so";
    return windowsName;
}

int SpawnProcess(const std::wstring& path, const std::vector<std::wstring>& args,
                 const stSpawnOptions& options)
{
    if (path.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    std::vector<std::string> narrowArgs;
    for (const std::wstring& arg : args)
        narrowArgs.push_back(PathToNarrow(arg));
    stSpawnOptions spawned = options;
    if (options.endsWithCaller) spawned.env.emplace_back(KAVRO_STARTER_ENV, std::to_string(getpid()));
    int pid = Spawn(PathToNarrow(path), narrowArgs, spawned);
    if (pid > 0 && options.reapInBackground)
        ReapInBackground(pid);
    return pid;
}

intptr_t ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                       LPCWSTR directory, int showCommand)
{
    const intptr_t kFailed = ERROR_FILE_NOT_FOUND;
    const intptr_t kStarted = 42;
    std::wstring action = verb ? verb : L"open";
    bool open = kavro_win32::EqualNoCase(action, L"open");
    bool runas = kavro_win32::EqualNoCase(action, L"runas");
    if (!file || !file[0] || (!open && !runas)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return kFailed;
    }
    std::wstring target = file;
    std::wstring folder = directory ? directory : L"";
    if (open && (StartsWithNoCase(target, L"http://") || StartsWithNoCase(target, L"https://"))) {
        if (OpenOnDesktop(PathToNarrow(target)) < 0)
            return kFailed;
        return kStarted;
    }
    if (target[0] != L'/' && !folder.empty())
        target = folder + L"/" + target;
    struct stat st;
    if (open && stat(PathToNarrow(target).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (OpenOnDesktop(PathToNarrow(target)) < 0)
            return kFailed;
        return kStarted;
    }
    // A program: there is no elevation here, so "runas" starts it as "open" does.
    std::string program = PathToNarrow(MapExecutableName(target));
    if (stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(program.c_str(), X_OK) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return kFailed;
    }
    if (program.find('/') == std::string::npos)
        program = "./" + program;   // a relative name means this folder, not a PATH search
    std::vector<std::string> args;
    std::wstring parameterText = TrimBlanks(parameters ? parameters : L"");
    if (!parameterText.empty())
        args.push_back(PathToNarrow(parameterText));
    stSpawnOptions options;
    options.workDir = folder;
    int pid = Spawn(program, args, options);
    if (pid < 0)
        return kFailed;
    ReapInBackground(pid);
    return kStarted;
}

namespace {

std::string HtmlAttribute(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// Forwarding pages of earlier opens: the browser has read them long since.
void RemoveOldForwardPages(const std::string& folder)
{
    const time_t kKeepSeconds = 60;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    time_t now = time(nullptr);
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.rfind("open-", 0) != 0 || name.size() < 10 || name.compare(name.size() - 5, 5, ".html") != 0) continue;
        std::string path = folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime > kKeepSeconds) unlink(path.c_str());
    }
    closedir(dir);
}

} // namespace

intptr_t OpenUrlKeepingSecrets(const std::wstring& url)
{
    const intptr_t kFailed = ERROR_FILE_NOT_FOUND;
    if (!StartsWithNoCase(url, L"http://") && !StartsWithNoCase(url, L"https://")) return kFailed;
    std::string folder = PathToNarrow(GetUserObjectFolder());
    if (folder.empty()) return kFailed;
    RemoveOldForwardPages(folder);
    std::string path = folder + "/open-XXXXXX.html";
    int fd = mkostemps(path.data(), 5, O_CLOEXEC);   // made with mode 0600
    if (fd < 0) return kFailed;
    std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0;url=" +
                       HtmlAttribute(PathToNarrow(url)) + "\"></head><body></body></html>\n";
    bool written = write(fd, page.data(), page.size()) == (ssize_t)page.size();
    close(fd);
    if (!written) {
        unlink(path.c_str());
        return kFailed;
    }
    if (OpenOnDesktop(path) < 0) return kFailed;
    return 42;
}
