// The engine's process-wide state, shared by the files of the browser layer (private).
#pragma once
#include "CefApp.h"

#include <vector>

class QWebEngineProfile;
class CBrowserImpl;

struct stEngine {
    bool initialised = false;
    bool shutDown = false;
    CefSettings settings;
    std::wstring cookiePath;            // CefCookieManager::SetStoragePath, before the profile
    bool persistSessionCookies = false;
    QWebEngineProfile* profile = nullptr;
    std::vector<CefRefPtr<CBrowserImpl>> browsers;   // open browsers, in order of creation
    int nextId = 1;
};

stEngine& Engine();
// The one profile of every page, made from the settings when the first browser needs it.
QWebEngineProfile* EngineProfile();
// One line in the engine's own log file (CefSettings::log_file), when there is one.
void EngineLog(const std::wstring& text);
