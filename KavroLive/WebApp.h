// The browser engine's application objects of KavroLive's browser process.
#pragma once
#include "CefApp.h"

class CWebApp : public CefApp {};

// The engine's other process kinds are Chromium's own helpers here; this one stays
// for a start that carries a "type" switch all the same.
class CWebAppOther : public CWebApp {};

class CWebBrowserApp : public CWebApp, public CefBrowserProcessHandler {
public:
    // An empty cookie path: the default one, under the data folder.
    explicit CWebBrowserApp(std::wstring cookiePath) : m_strCookiePath(std::move(cookiePath)) {}

    void OnBeforeCommandLineProcessing(const std::wstring& processType, CefRefPtr<CefCommandLine> commandLine) override;
    CefBrowserProcessHandler* GetBrowserProcessHandler() override { return this; }
    void OnContextInitialized() override;

    const std::wstring& CookiePath() const { return m_strCookiePath; }

private:
    std::wstring m_strCookiePath;
};
