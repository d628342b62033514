// The splash, the first window of KavroTVPlus. While it shows, a worker thread
// runs the start-up checks in order: the logo pack, the decoration lists, the
// update of the updater, the update of the program. It closes itself with 1 when
// an update was handed over to the updater (the program then ends), else with 2.
// The site work has an overall deadline, after which the rest is left for the
// next start and the splash goes on.
#pragma once
#include "ByteBuffer.h"
#include "WndBase.h"

#include <atomic>
#include <memory>
#include <string>

struct stSplashWork;

class CWndSplash : public CWndBase {
public:
    // The owner pointer is not used; the window has no owner. checkUpdate false: the
    // worker makes no request and the result is 2.
    CWndSplash(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, void* owner, bool checkUpdate);
    ~CWndSplash() override;

    // UI thread.
    void SetStatusText(const std::wstring& text);

    // The program's own version, compared with the site's newest.
    static const char* const AppVersion;

    // 1 when a is newer than b, -1 when older, 0 when equal; four numbers read from
    // each text, repeating from its start when it has fewer parts.
    static int CompareVersion(const std::string& a, const std::string& b);
    // Creates or truncates the file and writes the whole reply; false when either fails.
    static bool SaveUpdateData(const CByteBuffer& reply, const std::wstring& path);
    static std::wstring GetUpdaterFolder();   // program folder + "Updater/", made when missing
    static std::wstring GetUpdaterPath();     // the updater program in it

    // The program-update decision on the reply of "/app/version/getNewFiles/": 1 a
    // newer version (ask the host), 2 update without asking (forced, or a listed file
    // of this version is missing under installFolder), anything else no update.
    static int ParseMainAppUpdaterInfo(const std::string& reply, const std::wstring& installFolder);
    // The updater-version reply of "/app/version/GetUpdateBag/": true when the package
    // "newestVersion" must be downloaded (updaterPath missing or older).
    static bool ParseUpdaterInfo(const std::string& reply, const std::wstring& updaterPath, std::string& newestVersion);

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndSplash"; }
    void InitWindow() override;
    void OnPrepar() override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    // The splash has no Cancel: closing it ends the start (0), where 2 would go on to the login.
    void OnCancel() override { Close(0); }

private:
    static void UpdateThreadProc(std::shared_ptr<stSplashWork> work);
    static void CheckUpdaterUpdate(stSplashWork& work);
    static void DownloadUpdater(const std::string& version, const std::atomic<bool>& abort);
    static bool CheckMainAppUpdate(stSplashWork& work);
    static bool AskForUpdate(stSplashWork& work);

    std::shared_ptr<stSplashWork> m_pWork;
    HANDLE m_hThread = nullptr;
    DuiLib::CControlUI* m_pCopyright = nullptr;
    DuiLib::CControlUI* m_pStatus = nullptr;
};
