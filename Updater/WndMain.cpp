#include "WndMain.h"

#include "FileHelpers.h"
#include "Log.h"
#include "win32/CommonDialogs.h"
#include "win32/FileSys.h"
#include "win32/Kernel.h"
#include "win32/Shell.h"

#include <curl/curl.h>

#include <unistd.h>

#include <cstdio>

using namespace DuiLib;

namespace {

const wchar_t* const kTitle = L"星澜升级助手";
const wchar_t* const kAbortQuestion = L"终止升级之后，下次启动软件需要重新升级，您确定终止本次升级吗？";
const DWORD kWorkerWaitMs = 10000;

} // namespace

CWndMain::CWndMain(CDuiString skinFile, CDuiString skinFolder)
    : CWndBase(skinFile, skinFolder, nullptr), m_pJob(std::make_shared<stUpdateJob>())
{
}

CWndMain::~CWndMain()
{
    EndWorker();
    if (m_bCurlReady) curl_global_cleanup();
    if (m_bQuitOnDestroy) PostQuitMessage(0);
}

void CWndMain::InitWindow()
{
    m_pLblTitle = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"ID_LBE_WND_TITLE"));
    m_pLblFileName = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"ID_LBE_UPDATE_FILE_NAME"));
    m_pLblProgress = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"ID_LBE_UPDATE_PROGRESS_DIS"));
    m_pSliderProgress = static_cast<CSliderUI*>(m_PaintManager.FindControl(L"ID_SLIDER_UPDATE_PROGRESS"));
}

void CWndMain::OnPrepar()
{
    SetIcon(102);
    if (m_pLblTitle) m_pLblTitle->SetText(kTitle);
    if (m_pSliderProgress) m_pSliderProgress->SetValue(0);
    // The updater lives in the install folder's "Updater/".
    std::wstring own = GetExeDir();
    if (m_strInstallDir.empty()) m_strInstallDir = own.substr(0, own.rfind(L'/') + 1);
    m_bCurlReady = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;

    EndWorker();
    m_pJob->hWnd = m_hWnd;
    m_pJob->strUpdateFile = m_strUpdateFile;
    m_pJob->strInstallDir = m_strInstallDir;
    std::shared_ptr<stUpdateJob> job = m_pJob;
    m_hUpdateThread = CreateThread([job] { StartUpdateFile(job); });
}

void CWndMain::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == L"ID_BTN_CLOSE") AbortUpdate(true);
    else if (name == L"ID_BTN_MIN") SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    else CWndBase::OnClick(msg);
}

LRESULT CWndMain::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    switch (uMsg) {
    case WM_UPDATE_PREPARE:
        if (m_pLblFileName) m_pLblFileName->SetText(L"升级准备，请稍等....");
        break;
    case WM_UPDATE_START:
        if (m_pLblFileName) m_pLblFileName->SetText(L"开始升级");
        break;
    case WM_UPDATE_FINISH:
        // Posted before the question opened, it arrives inside the question's loop.
        if (m_bAsking) m_bFinishWaiting = true;
        else FinishUpdate();
        break;
    case WM_UPDATE_FILE_TEXT: {
        std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(lParam));
        if (m_pLblFileName && text && !text->empty()) m_pLblFileName->SetText(text->c_str());
        bHandled = TRUE;
        return 0;
    }
    case WM_UPDATE_COUNTER: {
        wchar_t counter[32];
        std::swprintf(counter, 32, L"%d/%d", (int)wParam, (int)lParam);
        if (m_pLblProgress) m_pLblProgress->SetText(counter);
        bHandled = TRUE;
        return 0;
    }
    case WM_UPDATE_SLIDER:
        if (m_pSliderProgress && m_pSliderProgress->GetValue() != (int)wParam) m_pSliderProgress->SetValue((int)wParam);
        bHandled = TRUE;
        return 0;
    }
    return CWndBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

// A close by the window manager (or Alt+F4) asks as the close button does: an
// aborted update must be done again at the next start. While the question is open
// a second close adds nothing.
LRESULT CWndMain::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if ((wParam & 0xFFF0) != SC_CLOSE) return CWndBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
    bHandled = TRUE;
    AbortUpdate(true);
    return 0;
}

void CWndMain::AbortUpdate(bool ask)
{
    if (m_bAsking) return;
    if (ask) {
        // The worker holds between its steps while the question is open.
        m_bAsking = true;
        m_pJob->Pause(true);
        int answer = MessageBoxW(m_hWnd, kAbortQuestion, kTitle, MB_YESNO | MB_ICONQUESTION);
        m_pJob->Pause(false);
        m_bAsking = false;
        if (answer != IDYES) {
            if (m_bFinishWaiting) FinishUpdate();
            return;
        }
    }
    // Waits for a replacement under way to finish its renames.
    m_pJob->Abort();
    EndWorker();
    // The worker's finish message cannot reach a closed window: the manifest goes here.
    unlink(PathToNarrow(m_strUpdateFile).c_str());
    Close(2);
}

void CWndMain::FinishUpdate()
{
    if (!m_pJob->bAbort) {
        // Started as a program of its own: it outlives the updater.
        std::wstring program = m_strInstallDir + MapExecutableName(L"KavroTVPlus.exe");
        ShellExecuteW(nullptr, L"runas", program.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
    if (PathFileExistsW(m_strUpdateFile.c_str())) unlink(PathToNarrow(m_strUpdateFile).c_str());
    m_pJob->Abort();
    EndWorker();
    Close(2);
}

// A bounded wait; a worker still running after it is left behind on its shared state.
void CWndMain::EndWorker()
{
    if (!m_hUpdateThread) return;
    if (WaitForSingleObject(m_hUpdateThread, kWorkerWaitMs) != WAIT_OBJECT_0)
        LogAt(L"WndMain.cpp", __LINE__)(LOG_ERROR, L"CWndMain: the update worker did not end in time\n");
    CloseHandle(m_hUpdateThread);
    m_hUpdateThread = nullptr;
}
