#include "WebApp.h"

void CWebBrowserApp::OnBeforeCommandLineProcessing(const std::wstring& processType,
                                                   CefRefPtr<CefCommandLine> commandLine)
{
    // No plug-ins exist here, so the Flash switches are left out.
    if (processType.empty()) commandLine->AppendSwitch(L"--process-per-site");
}

void CWebBrowserApp::OnContextInitialized()
{
    std::wstring appData;
    // Beside the rest of the browser's data, not loose in the user's data folder.
    if (m_strCookiePath.empty() && CefGetPath(PK_USER_DATA, appData))
        m_strCookiePath = appData + L"/TALVERN/WebData/Cookie/";
    if (CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager())
        manager->SetStoragePath(m_strCookiePath, true);
}
