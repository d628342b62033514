// The updater's one window: the name of the file being fetched, a counter of the
// needed files and a progress slider, while the update job runs on a worker
// thread. At the end it starts KavroTVPlus again, deletes "Update.dat" and closes.
#pragma once
#include "UpdateJob.h"
#include "WndBase.h"

#include <memory>
#include <string>

class CWndMain : public CWndBase {
public:
    CWndMain(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder);
    ~CWndMain() override;

    // Set by the entry before the window is made.
    void SetUpdateFile(const std::wstring& path) { m_strUpdateFile = path; }
    // Tests: the install folder in place of the updater's parent folder.
    void SetInstallDir(const std::wstring& folder) { m_strInstallDir = folder; }
    // The program's window posts the quit message when it goes; tests leave it off.
    void SetQuitOnDestroy(bool quit) { m_bQuitOnDestroy = quit; }
    // The job's shared state (tests watch it).
    std::shared_ptr<stUpdateJob> GetJob() const { return m_pJob; }

    // The close button's abort; ask puts the question first.
    void AbortUpdate(bool ask);
    // The end of the job: starts KavroTVPlus unless aborted, deletes "Update.dat", closes.
    void FinishUpdate();

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndMain"; }
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnPrepar() override;

private:
    void EndWorker();

    DuiLib::CLabelUI* m_pLblTitle = nullptr;
    DuiLib::CLabelUI* m_pLblFileName = nullptr;
    DuiLib::CLabelUI* m_pLblProgress = nullptr;
    DuiLib::CSliderUI* m_pSliderProgress = nullptr;
    HANDLE m_hUpdateThread = nullptr;
    std::shared_ptr<stUpdateJob> m_pJob;   // holds m_bAbort as bAbort
    std::wstring m_strUpdateFile;
    std::wstring m_strInstallDir;
    bool m_bQuitOnDestroy = false;
    bool m_bCurlReady = false;
    // While the abort question is open the window must stay: the job's end waits
    // for the answer.
    bool m_bAsking = false;
    bool m_bFinishWaiting = false;
};
