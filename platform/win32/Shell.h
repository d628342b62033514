// Special folders, the program's own path, and starting other programs.
#pragma once
#include "WinTypes.h"
#include <string>
#include <utility>
#include <vector>

#define CSIDL_APPDATA 0x001a

// CSIDL_APPDATA is $KAVRO_APPDATA when set, else ${XDG_DATA_HOME:-$HOME/.local/share};
// written without a trailing "/". Created only when create is TRUE.
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create);

// The running executable's full path (from /proc/self/exe), cut and terminated like
// the Windows call; the module argument must be null (the program itself).
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

// The folders every program builds its paths from, without a trailing "/"; empty
// when there is none. The data folder is the one folder the programs keep their
// files in: CSIDL_APPDATA's "TALVERN".
std::wstring GetAppDataFolder();
std::wstring GetDataFolder();
std::wstring GetProgramFolder();   // the running executable's folder

// "X.exe" -> "X", "X.dll" -> "X.so": the names the program folder really holds.
std::wstring MapExecutableName(const std::wstring& windowsName);

struct stSpawnOptions {
    std::wstring workDir;                                   // empty: the caller's
    std::vector<std::pair<std::string, std::string>> env;   // added to the environment
    bool reapInBackground = false;                          // the caller never waits for it
    // The program is the caller's companion: started from the caller's UI thread, it
    // ends when the caller ends (see FollowStarter in Process.h).
    bool endsWithCaller = false;
};
// The environment variable that carries the starter's process id to a companion.
#define KAVRO_STARTER_ENV "KAVRO_STARTER_PID"
// Starts a program with an argument vector, never through a shell, with descriptors
// 0-2 and none other. Returns the new process id, or -1 when it cannot be started.
int SpawnProcess(const std::wstring& path, const std::vector<std::wstring>& args,
                 const stSpawnOptions& options = {});

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
// verb "open" of an http(s) URL or an existing folder runs xdg-open with the target;
// "open" or "runas" of a program starts it (there is no elevation here) with the
// parameter text, trimmed, as its one argument. Returns a value above 32 on success,
// as the Windows call does, and 2 (file not found) otherwise. An open that fails
// (xdg-open missing, or its exit status, read in the background) is logged with why.
intptr_t ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                       LPCWSTR directory, int showCommand);

// Opens an http(s) address in the user's web browser without putting it on a
// command line, which every local user can read (the address may carry a login
// token): xdg-open gets a private page (mode 0600, in the per-user folder) that
// forwards to the address. Same results as ShellExecuteW.
intptr_t OpenUrlKeepingSecrets(const std::wstring& url);
