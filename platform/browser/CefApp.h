// Starting and stopping the browser engine (Qt WebEngine) in the program's process.
//
//   if (CefExecuteProcess(args, app) >= 0) return ...;   // never here: always -1
//   CefInitialize(args, settings, app);   // before any window; makes the QApplication
//   ... CefBrowserHost::CreateBrowser(...) ...
//   CefRunMessageLoop();                  // until CefQuitMessageLoop
//   CefShutdown();
//
// Chromium's own helper process does the work of renderer and other sub-processes.
#pragma once
#include "CefTypes.h"

#include <functional>

struct CefMainArgs {
    int argc = 0;
    char** argv = nullptr;
};

// Paths are folders; empty cache_path and user_data_path (and no cookie storage
// path) keep everything in memory. The sandbox, process model and message loop are
// not settings here: the sandbox is off only when running as root.
struct CefSettings {
    std::wstring cache_path;
    std::wstring user_data_path;
    std::wstring locale;     // "zh-cn": pages' language and the browser's own texts
    std::wstring log_file;   // the engine's log, created with its folder
    // Applied to every line of that log before it is written (addresses carry the
    // program's secrets, which the program knows how to mask); none: lines as they are.
    std::function<std::wstring(const std::wstring&)> log_filter;
};

class CefCommandLine {
public:
    static CefRefPtr<CefCommandLine> CreateCommandLine() { return std::make_shared<CefCommandLine>(); }
    // Switches are "--name" or "--name=value"; everything else is an argument.
    void InitFromArgv(int argc, const char* const* argv);
    bool HasSwitch(const std::wstring& name) const;
    std::wstring GetSwitchValue(const std::wstring& name) const;
    void AppendSwitch(const std::wstring& name) { AppendSwitchWithValue(name, L""); }
    void AppendSwitchWithValue(const std::wstring& name, const std::wstring& value);
    // Switches in order as "--name" or "--name=value".
    std::vector<std::wstring> GetSwitches() const;

private:
    std::vector<std::pair<std::wstring, std::wstring>> m_switches;
};

class CefBrowserProcessHandler {
public:
    // After CefInitialize has set the engine up, before it returns.
    virtual void OnContextInitialized() {}

protected:
    ~CefBrowserProcessHandler() = default;
};

class CefApp {
public:
    virtual ~CefApp() = default;
    // Switches added here go to Chromium (Flash switches are dropped: no plug-ins).
    virtual void OnBeforeCommandLineProcessing(const std::wstring& processType,
                                               CefRefPtr<CefCommandLine> commandLine) {}
    virtual CefBrowserProcessHandler* GetBrowserProcessHandler() { return nullptr; }
};

// Always -1: this process is never one of the engine's sub-processes.
int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> app);
// Once per process, on the main thread, before the application object exists (it
// makes one from args when there is none). False when called again or when the
// existing application object is not a widgets application.
bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> app);
void CefRunMessageLoop();
void CefQuitMessageLoop();
// Closes every browser still open and releases the engine's profile. The
// application object that CefInitialize made ends here too (Chromium's threads stop
// with it): call this last, once every window is gone.
void CefShutdown();

enum PathKey { PK_DIR_EXE = 0, PK_DIR_MODULE, PK_USER_DATA };
// The program folder (PK_DIR_EXE, PK_DIR_MODULE) or the user's data folder
// (%APPDATA%), without a trailing "/".
bool CefGetPath(PathKey key, std::wstring& path);

class CefCookieManager {
public:
    // Null before CefInitialize.
    static CefRefPtr<CefCookieManager> GetGlobalManager();
    // Where cookies (with the rest of the profile's persistent data) are kept. Only
    // before the first browser exists; false afterwards or when the folder cannot be
    // made.
    bool SetStoragePath(const std::wstring& path, bool persistSessionCookies);
};
