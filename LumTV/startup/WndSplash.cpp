#include "WndSplash.h"

#include "DecorationList.h"
#include "FileHelpers.h"
#include "JsonText.h"
#include "Log.h"
#include "PostedPayload.h"
#include "SiteUrl.h"
#include "TextHelpers.h"
#include "UpdateRequest.h"
#include "WndMsgBoxUI.h"
#include "ZipExtract.h"
#include "win32/FileSys.h"
#include "win32/Kernel.h"
#include "win32/Shell.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

using namespace DuiLib;

namespace {

const UINT WM_SPLASH_STATUS = WM_USER + 301;   // lParam: new std::wstring, freed by the window
const UINT WM_SPLASH_ASK = WM_USER + 302;      // lParam: new shared_ptr<stUpdatePrompt>
const wchar_t* const kCopyright = L"Copyright © 2016-2025 星澜TV 版权所有";
const DWORD kWorkerWaitMs = 2000;
// The site work of one start (packs, lists, version questions) ends by then: a site
// that answers a byte a second would otherwise hold the splash for many minutes.
// What is left waits for the next start.
const UINT kSiteDeadlineMs = 20000;
const UINT_PTR kDeadlineTimer = 301;
// How often a worker waiting for the host's answer looks whether the window is gone.
const int kPromptPollMs = 200;

void LogInfo(const wchar_t* format, const std::wstring& arg = std::wstring())
{
    LogAt(__FILEW__, __LINE__)(LOG_SAY, format, arg.c_str());
}

void LogError(const wchar_t* format, const std::wstring& arg = std::wstring())
{
    LogAt(__FILEW__, __LINE__)(LOG_ERROR, format, arg.c_str());
}

std::string TextOf(const CByteBuffer& buffer)
{
    return std::string(buffer.GetData() ? buffer.GetData() : "", (size_t)buffer.GetSize());
}

// StrToIntA: an optional sign and the leading decimal digits; none gives 0.
int LeadingNumber(const std::string& text, size_t from)
{
    bool negative = from < text.size() && text[from] == '-';
    if (negative || (from < text.size() && text[from] == '+')) ++from;
    long long value = 0;
    for (; from < text.size() && text[from] >= '0' && text[from] <= '9'; ++from)
        if (value < 0x7FFFFFFF) value = value * 10 + (text[from] - '0');
    if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
    return (int)(negative ? -value : value);
}

// "isforce" is text or a number; the update is forced by the decimal value 1.
bool IsForced(const Json::Value& value)
{
    if (value.isString()) return LeadingNumber(value.asString(), 0) == 1;
    return JsonNumberIs(value, 1);
}

// The file-lost rule joins each listed name to the install folder; a name that could
// leave it names no installed file and is passed by.
bool IsInstalledName(const std::string& fname)
{
    if (fname.empty() || fname.find('\\') != std::string::npos || fname.find('\0') != std::string::npos) return false;
    std::vector<std::string> parts;
    SplitString(fname, "/", parts);
    if (parts.empty()) return false;
    for (const std::string& part : parts)
        if (!IsSafeName(Utf8ToWide(part))) return false;
    return true;
}

} // namespace

// What the worker shares with the window; it outlives the window when the worker
// has not ended by the time the window is gone.
struct stSplashWork {
    HWND hWnd = nullptr;
    bool bCheckUpdate = true;
    std::atomic<bool> bHandedOver{false};
    // Ends every transfer of the worker: set at the deadline or when the window goes.
    std::atomic<bool> bAbort{false};
    std::string strNewestUpdater;
};

// The host's answer to the update question, asked on the UI thread.
struct stUpdatePrompt {
    std::mutex lock;
    std::condition_variable answered;
    bool bDone = false;
    UINT nResult = 0;
};

const char* const CWndSplash::AppVersion = "2.2.1.1";

CWndSplash::CWndSplash(CDuiString skinFile, CDuiString skinFolder, void* owner, bool checkUpdate)
    : CWndBase(skinFile, skinFolder, nullptr, true), m_pWork(std::make_shared<stSplashWork>())
{
    m_pWork->bCheckUpdate = checkUpdate;
}

CWndSplash::~CWndSplash()
{
    if (m_hThread) {
        if (WaitForSingleObject(m_hThread, kWorkerWaitMs) != WAIT_OBJECT_0) {
            // No thread is killed here: its transfers end at their next block of data
            // and it finishes on the state it shares.
            LogError(L"CWndSplash::~CWndSplash  worker did not end in time\n");
            m_pWork->bAbort = true;
        }
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
}

void CWndSplash::InitWindow()
{
    m_pCopyright = m_PaintManager.FindControl(L"ID_SPLASH_COPYRIGHT_INFO");
    m_pStatus = m_PaintManager.FindControl(L"ID_SPLASH_LBE_DES");
}

void CWndSplash::OnPrepar()
{
    SetIcon(109);
    if (m_pCopyright) m_pCopyright->SetText(kCopyright);
    m_pWork->hWnd = m_hWnd;
    std::shared_ptr<stSplashWork> work = m_pWork;
    m_hThread = CreateThread([work] { UpdateThreadProc(work); });
    if (!m_hThread) {
        Close(2);
        return;
    }
    if (m_pWork->bCheckUpdate) SetTimer(m_hWnd, kDeadlineTimer, kSiteDeadlineMs, nullptr);
}

void CWndSplash::SetStatusText(const std::wstring& text)
{
    if (m_pStatus) m_pStatus->SetText(text.c_str());
}

LRESULT CWndSplash::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (uMsg == WM_SPLASH_STATUS) {
        std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(lParam));
        SetStatusText(*text);
        bHandled = TRUE;
        return 0;
    }
    if (uMsg == WM_TIMER && wParam == kDeadlineTimer) {
        KillTimer(m_hWnd, kDeadlineTimer);
        LogError(L"CWndSplash  site work passed its deadline; the rest waits for the next start\n");
        m_pWork->bAbort = true;
        bHandled = TRUE;
        return 0;
    }
    if (uMsg == WM_SPLASH_ASK) {
        std::unique_ptr<std::shared_ptr<stUpdatePrompt>> prompt(reinterpret_cast<std::shared_ptr<stUpdatePrompt>*>(lParam));
        UINT result = ShowMsgBox(m_hWnd, L"软件有新版本，您是否升级到最新版本？", L"星澜助手", 1, WS_EX_APPWINDOW);
        std::lock_guard<std::mutex> guard((*prompt)->lock);
        (*prompt)->nResult = result;
        (*prompt)->bDone = true;
        (*prompt)->answered.notify_all();
        bHandled = TRUE;
        return 0;
    }
    return CWndBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void CWndSplash::UpdateThreadProc(std::shared_ptr<stSplashWork> work)
{
    if (!work->bCheckUpdate) {
        ::PostMessageW(work->hWnd, WM_CLOSE, 2, 0);
        return;
    }
    PostLParamPayload(work->hWnd, WM_SPLASH_STATUS, 0, std::make_unique<std::wstring>(L"检查新版本...."));

    DownloadLogoPack(LogoPackMd5, &work->bAbort);
    DownloadDecorationLists(&work->bAbort);
    CheckUpdaterUpdate(*work);
    work->bHandedOver = CheckMainAppUpdate(*work);
    ::PostMessageW(work->hWnd, WM_CLOSE, work->bHandedOver ? 1 : 2, 0);
}

void CWndSplash::CheckUpdaterUpdate(stSplashWork& work)
{
    LogInfo(L"CWndSplash::CheckUpdaterUpdate  start\n");
    CByteBuffer reply;
    if (GetUpdateInfo(MakeSiteUrl("/app/version/GetUpdateBag/"), "set=1", &reply, &work.bAbort) != UPDATE_REQUEST_OK)
        return;
    if (ParseUpdaterInfo(TextOf(reply), GetUpdaterPath(), work.strNewestUpdater))
        DownloadUpdater(work.strNewestUpdater, work.bAbort);
}

bool CWndSplash::ParseUpdaterInfo(const std::string& reply, const std::wstring& updaterPath, std::string& newestVersion)
{
    LogInfo(L"CWndSplash::ParseUpdaterInfo  start\n");
    Json::Value root;
    if (!ParseJsonText(reply, root) || !root.isObject() || !JsonNumberIs(root["status"], 200)) {
        LogError(L"CWndSplash::ParseUpdaterInfo  Read json Error\n");
        return false;
    }
    const Json::Value& data = root["data"];
    if (data.isNull()) return false;
    if (!data.isArray() || data.empty() || !data[0].isObject() || !data[0]["vnum"].isString()) {
        LogError(L"CWndSplash::ParseUpdaterInfo  read json error\n");
        return false;
    }
    newestVersion = data[0]["vnum"].asString();
    if (!PathFileExistsW(updaterPath.c_str())) {
        LogError(L"CWndSplash::ParseUpdaterInfo  %ls not exist to download\n", updaterPath);
        return true;
    }
    CFileVersionInfo info;
    info.Create(updaterPath.c_str());
    char installed[64];
    std::snprintf(installed, sizeof installed, "%d.%d.%d.%d", info.GetFileVersionMajor(), info.GetFileVersionMinor(),
                  info.GetFileVersionBuild(), info.GetFileVersionRevision());
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CWndSplash::ParseUpdaterInfo  Updater curVer:%ls   NewVer:%ls\n",
                               Utf8ToWide(installed).c_str(), Utf8ToWide(newestVersion).c_str());
    return CompareVersion(newestVersion, installed) == 1;
}

void CWndSplash::DownloadUpdater(const std::string& version, const std::atomic<bool>& abort)
{
    LogInfo(L"CWndSplash::DownloadUpdater  start\n");
    CByteBuffer reply;
    if (GetUpdateInfo(MakeSiteUrl("/soft/c/bag/" + version + ".zip"), "", &reply, &abort) != UPDATE_REQUEST_OK) {
        LogError(L"CWndSplash::DownloadUpdater  error\n");
        return;
    }
    if (!CZipExtract::IsArchive(reply.GetData(), (size_t)reply.GetSize())) {
        LogError(L"CWndSplash::DownloadUpdater  open zip error\n");
        return;
    }
    // The package replaces the updater folder (an old "Update.dat" included) only as a
    // whole: a package with an entry that cannot be unpacked leaves the installed
    // updater as it was.
    stZipOptions options;
    options.bAllOrNothing = true;
    stZipReport report;
    ZipResult result = CZipExtract::ExtractBuffer(reply.GetData(), (size_t)reply.GetSize(), GetUpdaterFolder(), options, &report);
    if (!CZipExtract::Succeeded(result))
        LogError(L"CWndSplash::DownloadUpdater  UnzipItem %ls error\n",
                 report.strFirstFailed.empty() ? std::wstring(CZipExtract::ResultText(result)) : report.strFirstFailed);
}

bool CWndSplash::CheckMainAppUpdate(stSplashWork& work)
{
    LogInfo(L"CWndSplash::CheckMainAppUpdate start\n");
    CByteBuffer reply;
    if (GetUpdateInfo(MakeSiteUrl("/app/version/getNewFiles/"), std::string("set=1&cversion=") + AppVersion, &reply,
                      &work.bAbort) != UPDATE_REQUEST_OK) {
        LogError(L"CWndSplash::CheckMainAppUpdate:  GetUpdateInfo failed\n");
        return false;
    }
    int decision = ParseMainAppUpdaterInfo(TextOf(reply), GetExeFolder());
    if (decision != 1 && decision != 2) return false;
    if (decision == 1 && !AskForUpdate(work)) return false;
    std::wstring updater = GetUpdaterPath();
    if (!PathFileExistsW(updater.c_str())) {
        LogError(L"CWndSplash::CheckMainAppUpdate: New Version,but updater not exist\n");
        return false;
    }
    if (SaveUpdateData(reply, GetUpdaterFolder() + L"Update.dat")) {
        if (SpawnProcess(updater, {L"Update.dat"}) < 0) LogError(L"CWndSplash::CheckMainAppUpdate: cannot start %ls\n", updater);
    }
    return true;
}

// Asks on the UI thread and waits for the answer; a window that went away meanwhile
// counts as Cancel.
bool CWndSplash::AskForUpdate(stSplashWork& work)
{
    auto prompt = std::make_shared<stUpdatePrompt>();
    if (!PostLParamPayload(work.hWnd, WM_SPLASH_ASK, 0, std::make_unique<std::shared_ptr<stUpdatePrompt>>(prompt)))
        return false;
    std::unique_lock<std::mutex> lock(prompt->lock);
    while (!prompt->bDone) {
        prompt->answered.wait_for(lock, std::chrono::milliseconds(kPromptPollMs));
        if (!prompt->bDone && !IsWindow(work.hWnd)) return false;
    }
    return prompt->nResult == IDOK;
}

int CWndSplash::ParseMainAppUpdaterInfo(const std::string& reply, const std::wstring& installFolder)
{
    LogInfo(L"CWndSplash::ParseMainAppUpdaterInfo  start\n");
    Json::Value root;
    if (!ParseJsonText(reply, root) || !root.isObject()) {
        LogError(L"CWndSplash::ParseMainAppUpdaterInfo: Parse Json failed\n");
        return 4;
    }
    if (!JsonNumberIs(root["status"], 200)) {
        LogError(L"CWndSplash::ParseMainAppUpdaterInfo: Read Json failed\n");
        return 3;
    }
    const Json::Value& data = root["data"];
    if (data.isNull()) return 0;
    if (!data.isObject() || !data["version"].isString()) return -1;
    int cmp = CompareVersion(data["version"].asString(), AppVersion);
    if (cmp > 0) return IsForced(data["isforce"]) ? 2 : 1;
    if (cmp < 0) return 0;

    const Json::Value& files = data["files"];
    if (files.isNull()) return 0;
    if (!files.isArray()) return -1;
    // The install folder keeps its leading "/": here it is what makes the path absolute.
    std::string folder = PathToNarrow(installFolder);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    for (const Json::Value& file : files) {
        if (!file.isObject() || !file["fname"].isString()) return -1;
        std::string fname = file["fname"].asString();
        if (!IsInstalledName(fname)) {
            LogError(L"CWndSplash::ParseMainAppUpdaterInfo: file name \"%ls\" passed by\n", Utf8ToWide(fname));
            continue;
        }
        std::string path = folder + (fname[0] == '/' ? "" : "/") + fname;
        if (!PathFileExistsW(PathFromNarrow(path).c_str())) {
            LogInfo(L"CWndSplash::ParseMainAppUpdaterInfo: file \"%ls\" lost\n", PathFromNarrow(path));
            return 2;
        }
    }
    return 0;
}

int CWndSplash::CompareVersion(const std::string& a, const std::string& b)
{
    auto parts = [](const std::string& text, int out[4]) {
        size_t pos = 0;
        for (int i = 0; i < 4; ++i) {
            out[i] = LeadingNumber(text, pos);
            size_t dot = text.find('.', pos);
            pos = dot == std::string::npos ? 0 : dot + 1;
        }
    };
    int pa[4], pb[4];
    parts(a, pa);
    parts(b, pb);
    for (int i = 0; i < 4; ++i) {
        if (pa[i] > pb[i]) return 1;
        if (pa[i] < pb[i]) return -1;
    }
    return 0;
}

bool CWndSplash::SaveUpdateData(const CByteBuffer& reply, const std::wstring& path)
{
    return WriteFileAtomic(path, reply.GetData(), (size_t)reply.GetSize());
}

std::wstring CWndSplash::GetUpdaterFolder()
{
    std::wstring folder = GetExeFolder() + L"Updater/";
    if (!PathFileExistsW(folder.c_str())) CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

std::wstring CWndSplash::GetUpdaterPath()
{
    return GetUpdaterFolder() + MapExecutableName(L"Updater.exe");
}
