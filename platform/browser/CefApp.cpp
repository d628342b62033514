// The engine's start, loop and stop, its environment, and the one profile of all pages.
#include "CefApp.h"
#include "private/BrowserImpl.h"
#include "private/EngineState.h"
#include "win32/LogSink.h"
#include "win32/Shell.h"
#include "win32/Application.h"
#include "win32/WindowHandle.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <cstdlib>
#include <unistd.h>

namespace {

QString Q(const std::wstring& text) { return QString::fromStdWString(text); }

// Chromium stays off the network except for the pages the program opens.
const char* const kQuietFlags =
    "--disable-background-networking --disable-component-update --disable-domain-reliability "
    "--no-pings --dns-prefetch-disable";

// Flags already in the environment are kept and the new ones follow after a blank. Qt reads the
// variable when its web engine starts, so a later change has no effect.
void AppendChromiumFlags(const QString& flags)
{
    QByteArray current = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").trimmed();
    if (!current.isEmpty()) current += ' ';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", current + flags.toLocal8Bit());
}

// "zh-cn" -> "zh-CN", the form of Chromium's locale names.
QString ChromiumLocale(const std::wstring& locale)
{
    // Both separators are accepted and empty parts skipped: "zh_hant_tw" gives "zh-HANT-TW" and
    // "en" stays "en". An empty name gives an empty string, and the callers then set no language.
    QStringList parts = Q(locale).split(QRegExp("[-_]"), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return QString();
    QString result = parts[0].toLower();
    for (int i = 1; i < parts.size(); ++i) result += "-" + parts[i].toUpper();
    return result;
}

// CefShutdown ends the application object that CefInitialize made.
bool g_madeApplication = false;

// Flags from the application's command-line hook; Qt splits the variable at blanks,
// so a switch that holds one cannot be passed and is left out.
QString SwitchFlags(const CefCommandLine& line)
{
    QStringList flags;
    for (const std::wstring& text : line.GetSwitches()) {
        // A search held to position 0 is a prefix test, so longer switches that begin this way,
        // with or without a value, are dropped too.
        if (text.rfind(L"--ppapi-flash", 0) == 0) continue;   // no plug-ins here
        if (text.find(L' ') != std::wstring::npos) {
            LogAt(__FILEW__, __LINE__)(LOG_WARNING, L"browser switch with a blank left out: %ls", text.c_str());
            continue;
        }
        flags << Q(text);
    }
    return flags.join(' ');
}

// The application object is the window layer's one; made here when the browser
// starts before any window.
bool EnsureApplication(const CefMainArgs& args)
{
    static int argc = 0;   // Qt keeps a reference to it
    // Set only while no application exists, since a living one still reads the count through its
    // reference.
    if (!QCoreApplication::instance()) argc = args.argv ? args.argc : 0;
    bool made = false;
    QApplication* app = EnsureQtApplication(&argc, args.argv, nullptr, &made);
    g_madeApplication = g_madeApplication || made;
    return app != nullptr;
}

// A folder that already exists counts as success. A failure is logged and the caller goes on.
void MakeFolder(const QString& path)
{
    if (!path.isEmpty() && !QDir().mkpath(path))
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"browser folder cannot be made: %ls", path.toStdWString().c_str());
}

} // namespace

stEngine& Engine()
{
    static stEngine engine;
    return engine;
}

// The file is opened and closed for each line, so no handle is held between lines. Nothing is
// written until CefInitialize has stored settings that name a log file. The filter sees the text
// without its time stamp.
void EngineLog(const std::wstring& text)
{
    const std::wstring& path = Engine().settings.log_file;
    if (path.empty()) return;
    QFile file(Q(path));
    if (!file.open(QIODevice::Append | QIODevice::Text)) return;
    const auto& filter = Engine().settings.log_filter;
    QString line = QDateTime::currentDateTime().toString("[yyyy-MM-dd hh:mm:ss] ") + Q(filter ? filter(text) : text) + "\n";
    file.write(line.toUtf8());
}

// Makes the profile on first use rather than at the start, which leaves the client time to call
// SetStoragePath. Before the start and after the stop the result is null, and callers must check
// for it.
QWebEngineProfile* EngineProfile()
{
    stEngine& engine = Engine();
    if (engine.profile || !engine.initialised || engine.shutDown) return engine.profile;
    const CefSettings& settings = engine.settings;
    QString cache = Q(settings.cache_path);
    // The cookie folder set by the client comes first, then the user data folder, then the cache
    // folder. As the cache folder is the last choice, an empty result means that none of the three
    // was given.
    QString persistent = Q(!engine.cookiePath.empty() ? engine.cookiePath
                           : !settings.user_data_path.empty() ? settings.user_data_path : settings.cache_path);
    QWebEngineProfile* profile = nullptr;
    if (persistent.isEmpty()) {
        profile = new QWebEngineProfile();   // off the record: nothing on disk
    } else {
        // Every path is set before the first page, so Qt's default folders in the
        // user's home are never made.
        profile = new QWebEngineProfile(QStringLiteral("KavroWeb"));
        MakeFolder(persistent);
        profile->setPersistentStoragePath(persistent);
        // Without a cache folder the HTTP cache stays in memory, and the cache path still points
        // into the persistent folder instead of Qt's default.
        if (cache.isEmpty()) {
            profile->setCachePath(persistent);
            profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        } else {
            MakeFolder(cache);
            profile->setCachePath(cache);
            profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
        }
        // Forcing persistence keeps session cookies across runs as well; the other policy leaves
        // that to how each cookie is marked.
        profile->setPersistentCookiesPolicy(engine.persistSessionCookies ? QWebEngineProfile::ForcePersistentCookies
                                                                         : QWebEngineProfile::AllowPersistentCookies);
    }
    QString locale = ChromiumLocale(settings.locale);
    if (!locale.isEmpty()) profile->setHttpAcceptLanguage(locale);
    // Pages may open windows from script; the client decides in OnBeforePopup.
    profile->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    profile->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    engine.profile = profile;
    EngineLog(L"profile ready: " + persistent.toStdWString());
    return profile;
}

// Starts at 1 to pass over the program's name. Only arguments with two dashes and a name count,
// and the first equals sign splits them: "--a=b=c" gives the name "a" and the value "b=c".
void CefCommandLine::InitFromArgv(int argc, const char* const* argv)
{
    m_switches.clear();
    for (int i = 1; i < argc && argv && argv[i]; ++i) {
        std::wstring arg = QString::fromLocal8Bit(argv[i]).toStdWString();
        if (arg.size() < 3 || arg.compare(0, 2, L"--") != 0) continue;
        size_t eq = arg.find(L'=');
        if (eq == std::wstring::npos) AppendSwitch(arg.substr(2));
        else AppendSwitchWithValue(arg.substr(2, eq - 2), arg.substr(eq + 1));
    }
}

bool CefCommandLine::HasSwitch(const std::wstring& name) const
{
    for (const auto& s : m_switches)
        if (s.first == name) return true;
    return false;
}

// The first switch of that name wins, as repeated ones are all kept. An empty result can also mean
// a switch without a value; HasSwitch tells the two apart.
std::wstring CefCommandLine::GetSwitchValue(const std::wstring& name) const
{
    for (const auto& s : m_switches)
        if (s.first == name) return s.second;
    return std::wstring();
}

void CefCommandLine::AppendSwitchWithValue(const std::wstring& name, const std::wstring& value)
{
    // Callers may write the switch with its leading dashes.
    std::wstring bare = name;
    while (!bare.empty() && bare[0] == L'-') bare.erase(0, 1);
    // A name made of dashes alone is empty by now and is dropped.
    if (!bare.empty()) m_switches.emplace_back(bare, value);
}

std::vector<std::wstring> CefCommandLine::GetSwitches() const
{
    std::vector<std::wstring> result;
    for (const auto& s : m_switches) result.push_back(L"--" + s.first + (s.second.empty() ? L"" : L"=" + s.second));
    return result;
}

// For callers of CEF, -1 means that this is the main process and should carry on with its start.
int CefExecuteProcess(const CefMainArgs&, CefRefPtr<CefApp>) { return -1; }

// The flags go into the environment before the application object is made. The engine starts once
// per process: a second call, or one after CefShutdown, returns false.
bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> app)
{
    stEngine& engine = Engine();
    if (engine.initialised || engine.shutDown) return false;
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    line->InitFromArgv(args.argc, args.argv);
    // The client's hook sees the program's own arguments already parsed, and what it adds is
    // passed to Chromium with them.
    if (app) app->OnBeforeCommandLineProcessing(L"", line);
    QString flags = kQuietFlags;
    QString locale = ChromiumLocale(settings.locale);
    if (!locale.isEmpty()) flags += " --lang=" + locale;
    QString extra = SwitchFlags(*line);
    if (!extra.isEmpty()) flags += " " + extra;
    AppendChromiumFlags(flags);
    if (!EnsureApplication(args)) {
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"browser needs a widgets application object");
        return false;
    }
    engine.settings = settings;
    if (!settings.log_file.empty()) MakeFolder(QFileInfo(Q(settings.log_file)).absolutePath());
    // Set before the client is told, because its handler may create browsers at once and
    // EngineProfile gives none until the engine counts as started.
    engine.initialised = true;
    EngineLog(L"engine started; Chromium flags: " + QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")).toStdWString());
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"browser engine initialised");
    if (app)
        if (CefBrowserProcessHandler* handler = app->GetBrowserProcessHandler()) handler->OnContextInitialized();
    return true;
}

void CefRunMessageLoop() { RunMessageLoop(); }

void CefQuitMessageLoop() { PostQuitMessage(0); }

void CefShutdown()
{
    stEngine& engine = Engine();
    if (!engine.initialised) return;
    // A copy, because each browser takes itself off the engine's list as it closes.
    std::vector<CefRefPtr<CBrowserImpl>> open = engine.browsers;
    // Forced, so DoClose is not asked and no client can hold up the stop.
    for (auto& browser : open) browser->CloseBrowser(true);
    // Pages go before their profile.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The closed browsers only marked their pages for deletion; the call above carries that out
    // now, while the profile they use still exists.
    delete engine.profile;
    engine.profile = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    engine.initialised = false;
    // Final for this process: CefInitialize and EngineProfile both check it.
    engine.shutDown = true;
    EngineLog(L"engine stopped");
    // Chromium's threads stop with the application object; left running they would
    // outlive the process's static objects at exit.
    if (g_madeApplication) {
        g_madeApplication = false;
        delete QCoreApplication::instance();
    }
}

// An unknown key returns false and leaves the path as it was; a known one fails only when its
// folder comes back empty.
bool CefGetPath(PathKey key, std::wstring& path)
{
    switch (key) {
    case PK_DIR_EXE:
    case PK_DIR_MODULE: path = GetProgramFolder(); break;
    case PK_USER_DATA: path = GetAppDataFolder(); break;
    default: return false;
    }
    return !path.empty();
}

CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager()
{
    static CefRefPtr<CefCookieManager> manager = std::make_shared<CefCookieManager>();
    return Engine().initialised ? manager : nullptr;
}

// Works only between CefInitialize and the making of the profile, whose folders are fixed from
// then on. An empty path is accepted and falls back to the folders in the settings. If the folder
// cannot be made, the earlier choice stays.
bool CefCookieManager::SetStoragePath(const std::wstring& path, bool persistSessionCookies)
{
    stEngine& engine = Engine();
    if (!engine.initialised || engine.profile) return false;
    if (!path.empty() && !QDir().mkpath(Q(path))) return false;
    engine.cookiePath = path;
    engine.persistSessionCookies = persistSessionCookies;
    return true;
}
