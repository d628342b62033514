/*
 * Links the main window to the separate KavroLive process through two shared-memory mailboxes,
 * each paired with an event that signals new records. Outgoing show, move, hide, library and quit
 * records all go through WriteRecord, which does nothing until OpenChannel has mapped the outgoing
 * view. A receive thread reads the incoming records but changes no control or source itself: it
 * posts a hide request, or queues a library pick and posts a wake-up, and the UI thread turns the
 * picks into sources of the main window. That thread shares only the stRecvState block with this
 * object, so it can outlast it.
 */
#include "WndCommCtrl.h"
#include "FileHelpers.h"
#include "JsonText.h"
#include "LumTVWnd.h"
#include "SiteUrl.h"
#include "TextHelpers.h"
#include "WndMsgBoxUI.h"
#include "win32/Kernel.h"
#include "win32/LogSink.h"
#include "win32/Process.h"
#include "win32/Shell.h"
#include "win32/Time.h"
#include "win32/Window.h"

#include <climits>
#include <cstdlib>
#include <cstring>

using namespace DuiLib;

// A macro, so that the file and line logged are those of the call and not of a helper.
#define LINKLOG(level, ...) LogAt(__FILEW__, __LINE__)(level, __VA_ARGS__)

namespace {

const wchar_t kCaption[] = L"星澜助手";
const wchar_t kVodList[] = L"点播库列表";
// KavroLive's look-ups at "windowinit" and how long each round waits for an exit.
constexpr int kStaleLookups = 22;
constexpr DWORD kStaleExitWaitMs = 2000;
// Bounds how long CloseChannel holds up the closing thread; with its 100 ms pause after the quit
// record that makes about 600 ms.
constexpr DWORD kRecvStopWaitMs = 500;

std::wstring KavroLiveFolder()
{
    return GetExeDir() + L"/KavroLive";
}

// The decimal value of a text; false when it is no number (as a throwing
// conversion would end the parser).
bool ReadOpt(const std::string& text, int* value)
{
    // stoi reads a leading number and ignores what follows, so "1x" gives 1. Empty text, text
    // without a number and a value beyond int throw, and *value then keeps what it held.
    try {
        *value = std::stoi(text);
        return true;
    } catch (...) {
        return false;
    }
}

// The video list's base text: the video host without its scheme.
std::wstring VodBaseText()
{
    std::string host = GetSiteHost(HOST_VIDEO);
    size_t scheme = host.find("://");
    if (scheme != std::string::npos) host = host.substr(scheme + 3);
    return Utf8ToWide(host + "/video/tvs-videos");
}

// The library plays only what the engine's player takes as a stream address: a
// local path (also one with "..") would play, and broadcast, a file of this machine.
bool IsLibraryStream(const std::string& address)
{
    bool ok = ObsIsStreamAddress(Utf8ToWide(address).c_str());
    // An empty address gets no log line; the callers show their box for any refusal.
    if (!ok && !address.empty()) LINKLOG(LOG_ERROR, L"Library pick refused, not a stream address: %ls", Utf8ToWide(address).c_str());
    return ok;
}

} // namespace

CWndCommCtrl::CWndCommCtrl(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMainWnd(mainWnd)
{
}

// CloseChannel checks each object before it uses it, so this also holds when OnPrepar never ran or
// OpenChannel stopped halfway.
CWndCommCtrl::~CWndCommCtrl()
{
    LINKLOG(LOG_SAY, L"CWndCommCtrl Release Start : %d\r\n", (int)GetTickCount());
    CloseChannel();
    LINKLOG(LOG_SAY, L"CWndCommCtrl Release End:%d\r\n", (int)GetTickCount());
}

void CWndCommCtrl::InitWindow()
{
    // The casts are unchecked, so the skin must declare both names as buttons. A name it lacks
    // leaves a null pointer, which SetExpanded and StepChatAside allow for.
    m_pBtnExpand = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"ID_CTRL_BTN_EXPAND"));
    m_pBtnSpread = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"ID_CTRL_BTN_SPREAD"));
}

SIZE CWndCommCtrl::GetMaxInfo()
{
    return m_PaintManager.GetMaxInfo();
}

// Stale KavroLive processes end before the link is made: objects that nobody
// holds any more then start afresh, so nothing an earlier run left is read.
void CWndCommCtrl::OnPrepar()
{
    EndStaleKavroLive();
    // Without a link no SHOW record could be delivered, so KavroLive is not started here either.
    if (!OpenChannel()) return;
    SendExpand();
}

void CWndCommCtrl::OnClick(TNotifyUI& msg)
{
    if (msg.pSender == m_pBtnExpand) SendExpand();
    else if (msg.pSender == m_pBtnSpread) SendSpread();
    else CWndBase::OnClick(msg);
}

LRESULT CWndCommCtrl::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled)
{
    // The tab cannot be closed from the keyboard.
    if (uMsg == WM_SYSKEYDOWN && wParam == VK_F4) {
        // Alt+F4 arrives as this system key; marked as handled, it does not reach the default
        // window procedure, which would turn it into a close command.
        bHandled = true;
        return 0;
    }
    return CWndBase::MessageHandler(uMsg, wParam, lParam, bHandled);
}

LRESULT CWndCommCtrl::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    // The message carries no data: the picks wait in the shared queue, and one post can stand for
    // several of them.
    if (uMsg == WM_LINK_LIB_COMMAND) {
        bHandled = TRUE;
        HandlePendingPicks();
        return 0;
    }
    // KavroLive asked to be hidden. SendSpread switches the buttons back and answers with a HIDDEN
    // record, just as a click on the button does.
    if (uMsg == WM_LINK_SPREAD) {
        bHandled = TRUE;
        SendSpread();
        return 0;
    }
    return CWndBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

// A pick's box runs a nested loop that may deliver the next post: that call leaves
// the queue to the loop already running, so picks never nest. An exit meanwhile
// destroys this window, and this object with it: nothing of it is used after that.
void CWndCommCtrl::HandlePendingPicks()
{
    // m_pRecv is null once the channel is closed, so a post that arrives late finds nothing to do.
    if (m_bHandlingPicks || !m_pRecv) return;
    // The local copy keeps the queue alive if a box's loop closes the channel and resets m_pRecv;
    // the window handle is copied because m_hWnd goes with the object.
    std::shared_ptr<stRecvState> state = m_pRecv;
    HWND self = m_hWnd;
    m_bHandlingPicks = true;
    for (;;) {
        std::deque<std::pair<int, std::string>> picks;
        {
            // The picks are taken out in one swap, so the lock is not held while a box is open and
            // the receive thread can go on queueing. Clearing posted in the same locked step means
            // that a pick queued from here on posts again.
            std::lock_guard<std::mutex> lock(state->picks.lock);
            picks.swap(state->picks.picks);
            state->picks.posted = false;
        }
        // Only an empty queue ends the loop: posts that a box's nested loop delivered meanwhile
        // returned at the top and left their picks for this round.
        if (picks.empty()) break;
        for (const auto& [command, text] : picks) {
            HandlePick(command, text);
            // The flag is not reset on this path, because it belongs to an object that no longer
            // exists.
            if (!IsWindow(self)) return;
        }
    }
    m_bHandlingPicks = false;
}

// Runs on the UI thread. HandlePendingPicks drops the result, so a refused pick is not tried
// again.
bool CWndCommCtrl::HandlePick(int command, const std::string& text)
{
    if (command == CHAT_CMD_ADD_LIB_LIVE) return FunParseLiveLib1(text);
    if (command == CHAT_CMD_ADD_LIB_HOST) return FunParseLiveLibHost(text);
    if (command == CHAT_CMD_ADD_LIB_VOD) return FunParseLiveLibVod(text);
    return false;
}

// Adds a pick and returns true only when the caller must post a wake-up, that is, when none is
// outstanding. A newer pick replaces the waiting ones it makes pointless: the same command with
// the same text, or, for ADD_LIB_LIVE, the same opt. Two live picks with opt 0 thus leave only the
// second, while one with opt 0 and one with opt 1 both stay.
bool CWndCommCtrl::QueuePick(stPickQueue& queue, int command, std::string text)
{
    std::string opt;
    if (command == CHAT_CMD_ADD_LIB_LIVE) {
        // The new text is parsed before the lock is taken. Text that is no JSON object is still
        // queued, with an empty opt, and is turned down later by its parser.
        Json::Value root;
        if (ParseJsonText(text, root) && root.isObject()) opt = JsonValueText(root["opt"]);
    }
    auto replaced = [&](const std::pair<int, std::string>& pick) {
        if (pick.first != command) return false;
        if (pick.second == text) return true;
        if (command != CHAT_CMD_ADD_LIB_LIVE) return false;
        Json::Value root;
        return ParseJsonText(pick.second, root) && root.isObject() && JsonValueText(root["opt"]) == opt;
    };
    std::lock_guard<std::mutex> lock(queue.lock);
    std::erase_if(queue.picks, replaced);
    // When the queue is full the oldest pick gives way, so a box left open cannot make it grow
    // without limit.
    if (queue.picks.size() >= kMaxPendingPicks) queue.picks.pop_front();
    queue.picks.emplace_back(command, std::move(text));
    if (queue.posted) return false;
    queue.posted = true;
    return true;
}

// ---- KavroLive --------------------------------------------------------------------

std::wstring CWndCommCtrl::GetKavroLivePath()
{
    return KavroLiveFolder() + L"/" + MapExecutableName(L"KavroLive.exe");
}

bool CWndCommCtrl::IsKavroLiveRunning()
{
    return IsProgramRunning(GetKavroLivePath());
}

void CWndCommCtrl::EndStaleKavroLive()
{
    // With nothing running the first look-up ends the loop. At worst 22 rounds of 2000 ms block
    // the caller for about 44 seconds.
    for (int lookup = 0; lookup < kStaleLookups && IsKavroLiveRunning(); ++lookup)
        TerminateProcessesByExeName(L"KavroLive.exe", KavroLiveFolder(), kStaleExitWaitMs);
}

// The argument holds the token: it goes in the environment.
void CWndCommCtrl::StartKavroLive()
{
    // A running process is kept, so SendExpand and ShowWndLib can call this each time.
    if (IsKavroLiveRunning()) return;
    std::wstring arg = L"url=" + MakeSiteUrlW(L"/room/chat/token/") + Utf8ToWide(m_pMainWnd->GetToken());
    StartProgramWithArgument(GetKavroLivePath(), KAVRO_LIVE_ARG_ENV, WideToUtf8(arg));
}

// ---- the link ---------------------------------------------------------------------

bool CWndCommCtrl::OpenChannel()
{
    if (m_hMapRead && m_hEventToWeb) return true;
    // The "read" mapping carries records to this program and the "write" one carries them away.
    // Both are backed by the page file, and creating a name that exists opens the existing object.
    // If a later step fails, what was made stays in the members until CloseChannel releases it.
    m_hMapRead = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, CHAT_MAP_SIZE, CHAT_MAP_READ_NAME);
    if (!m_hMapRead) {
        LINKLOG(LOG_ERROR, L"CWndCommCtrl CreateFileMapping Error %d\n", (int)GetLastError());
        return false;
    }
    m_hMapWrite = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, CHAT_MAP_SIZE, CHAT_MAP_WRITE_NAME);
    if (!m_hMapWrite) {
        LINKLOG(LOG_SAY, L"CWndCommCtrl Create file write map failed: %d", (int)GetLastError());
        return false;
    }
    m_pViewRead = MapViewOfFile(m_hMapRead, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (!m_pViewRead) {
        LINKLOG(LOG_ERROR, L"CWndCommCtrl MapViewOfFile Error %d\n", (int)GetLastError());
        return false;
    }
    m_pViewWrite = MapViewOfFile(m_hMapWrite, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (!m_pViewWrite) {
        LINKLOG(LOG_ERROR, L"CWndCommCtrl Map write ViewOfFile Error %d\n", (int)GetLastError());
        return false;
    }
    // Both events are auto-reset and start unsignalled, so each signal releases one wait. For an
    // event that already exists these settings are ignored and its state is kept, which is why
    // both are reset below.
    for (auto [name, handle] : {std::make_pair(CHAT_EVENT_TO_WEB_NAME, &m_hEventToWeb),
                                std::make_pair(CHAT_EVENT_FROM_WEB_NAME, &m_hEventFromWeb)}) {
        // This handle only decides whether the log line is written, and is closed at once;
        // CreateEventW opens an existing event as well.
        if (HANDLE existing = OpenEventW(EVENT_MODIFY_STATE, FALSE, name)) CloseHandle(existing);
        else LINKLOG(LOG_ERROR, L"CWndCommCtrl OpenEvent %ls Error %d ,try CreateEvent\n", name, (int)GetLastError());
        *handle = CreateEventW(nullptr, FALSE, FALSE, name);
        if (!*handle) {
            LINKLOG(LOG_ERROR, L"CWndCommCtrl CreateEvent Error %d\n", (int)GetLastError());
            return false;
        }
    }
    // Objects a KavroLive still holds keep an earlier run's records and signals.
    ClearChatMailbox(m_pViewRead);
    ClearChatMailbox(m_pViewWrite);
    ResetEvent(m_hEventToWeb);
    ResetEvent(m_hEventFromWeb);

    // The thread gets its handles, view and window through this block and never a pointer to this
    // object. The mailboxes are cleared before it starts, so its reader cannot meet older records.
    // The window must exist by now, since m_hWnd is copied here as the target of its posts.
    m_pRecv = std::make_shared<stRecvState>();
    m_pRecv->eventFromWeb = m_hEventFromWeb;
    m_pRecv->viewRead = m_pViewRead;
    m_pRecv->window = m_hWnd;
    std::shared_ptr<stRecvState> state = m_pRecv;
    // The lambda holds its own shared pointer, so the block lives until the thread ends, even
    // after CloseChannel lets go of it.
    m_hRecvThread = CreateThread([state] { RecvThreadProc(state); });
    if (!m_hRecvThread) {
        LINKLOG(LOG_ERROR, L"CWndCommCtrl Create Thread Error %d\n", (int)GetLastError());
        m_pRecv.reset();
        return false;
    }
    return true;
}

// Body of the receive thread. It sleeps until the incoming event is set, either by a new record or
// by CloseChannel, and tests stop right after waking to tell the two apart.
int CWndCommCtrl::RecvThreadProc(std::shared_ptr<stRecvState> state)
{
    if (!state) return -1;
    while (!state->stop.load()) {
        WaitForSingleObject(state->eventFromWeb, INFINITE);
        if (state->stop.load()) break;
        // Several records may stand behind one signal, because setting an event that is already
        // set adds nothing. The mailbox is therefore read until it has no more.
        stChatMsg msg;
        while (!state->stop.load() && ReadChatMsg(state->viewRead, &state->reader, &msg)) HandleRecord(state, msg);
    }
    return 0;
}

// Runs on the receive thread, so it only posts messages and fills the queue. Commands other than
// the hide request and the three library picks are ignored.
void CWndCommCtrl::HandleRecord(const std::shared_ptr<stRecvState>& state, const stChatMsg& msg)
{
    if (msg.nCommand == CHAT_CMD_HIDDEN) {
        ::PostMessageW(state->window, WM_LINK_SPREAD, 0, 0);
        LINKLOG(LOG_SAY, L"CWndCommCtrl recv  command : Hidden\n");
    } else if (msg.nCommand >= CHAT_CMD_ADD_LIB_LIVE && msg.nCommand <= CHAT_CMD_ADD_LIB_VOD) {
        // The range test and the name table below need the three library commands to be numbered
        // in a row: ADD_LIB_LIVE gives index 0 and ADD_LIB_VOD index 2.
        if (QueuePick(state->picks, msg.nCommand, GetChatText(msg)) &&
            !::PostMessageW(state->window, WM_LINK_LIB_COMMAND, 0, 0)) {
            std::lock_guard<std::mutex> lock(state->picks.lock);
            // The post failed, so no wake-up is under way. Were posted left set, later picks would
            // never post again; the pick itself stays queued and is handled with the next one.
            state->picks.posted = false;
        }
        static const wchar_t* const kNames[] = {L"ADD_LIB_LIVE", L"ADD_LIB_HOST", L"ADD_LIB_VOD"};
        LINKLOG(LOG_SAY, L"CWndCommCtrl recv  command : %ls\n", kNames[msg.nCommand - CHAT_CMD_ADD_LIB_LIVE]);
    }
}

void CWndCommCtrl::CloseChannel()
{
    if (m_pViewWrite) {
        // The quit record goes first, while the outgoing view and event still exist, and the pause
        // gives KavroLive time to read it before they are closed.
        WriteRecord(MakeChatMsg(CHAT_CMD_QUIT));
        Sleep(100);
    }
    // Stop is set before the event, so the thread sees it when the signal wakes it; in the other
    // order it could go back to an endless wait.
    if (m_pRecv) m_pRecv->stop.store(1);
    if (m_hEventFromWeb) SetEvent(m_hEventFromWeb);
    bool stopped = true;
    if (m_hRecvThread && WaitForSingleObject(m_hRecvThread, kRecvStopWaitMs) != WAIT_OBJECT_0) {
        // No thread is killed here: it is left running, and the incoming view and
        // event it uses stay open, so nothing is freed under it.
        LINKLOG(LOG_ERROR, L"Wait CWndCommCtrl Thread Exit TimeOut, Force Quit\n");
        stopped = false;
    }
    if (m_hRecvThread) CloseHandle(m_hRecvThread);
    m_hRecvThread = nullptr;
    // Drops only this object's share; a thread still running keeps its own.
    m_pRecv.reset();
    if (m_hEventToWeb) CloseHandle(m_hEventToWeb);
    m_hEventToWeb = nullptr;
    if (m_hEventFromWeb && stopped) CloseHandle(m_hEventFromWeb);
    m_hEventFromWeb = nullptr;
    if (m_pViewRead) {
        if (stopped) UnmapViewOfFile(m_pViewRead);
        LINKLOG(LOG_SAY, L"CWndCommCtrl read UnmapViewOfFile \n");
    }
    m_pViewRead = nullptr;
    if (m_pViewWrite) {
        UnmapViewOfFile(m_pViewWrite);
        LINKLOG(LOG_SAY, L"CWndCommCtrl Write UnmapViewOfFile \n");
    }
    m_pViewWrite = nullptr;
    if (m_hMapRead) {
        // Closing the mapping handle does not take the memory from a thread left running: a view
        // that is still mapped keeps the mapping alive.
        CloseHandle(m_hMapRead);
        LINKLOG(LOG_SAY, L"CWndCommCtrl CloseHandle MapFile)\n");
    }
    m_hMapRead = nullptr;
    if (m_hMapWrite) CloseHandle(m_hMapWrite);
    m_hMapWrite = nullptr;
}

// ---- writers ----------------------------------------------------------------------

void CWndCommCtrl::SetExpanded(bool expanded)
{
    // One button is shown at a time. The visible spread button also serves as the record that the
    // chat is out, which StepChatAside reads.
    if (m_pBtnExpand) m_pBtnExpand->SetVisible(!expanded);
    if (m_pBtnSpread) m_pBtnSpread->SetVisible(expanded);
}

// Builds a record from the main window's current rectangle and the primary screen's size, so it
// has to be made afresh for each send.
stChatMsg CWndCommCtrl::PlacedRecord(int command)
{
    stChatMsg msg = MakeChatMsg(command);
    HWND main = m_pMainWnd ? m_pMainWnd->GetHWND() : nullptr;
    RECT rect{};
    GetWindowRect(main, &rect);
    SetChatPlacement(&msg, rect, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    // Window handles have only 32 significant bits, also in 64-bit programs, so the cast loses
    // nothing.
    msg.hMainWnd = (uint32_t)(uintptr_t)main;
    return msg;
}

void CWndCommCtrl::WriteRecord(const stChatMsg& msg)
{
    if (!m_pViewWrite) return;
    bool placing = msg.nCommand == CHAT_CMD_SHOW || msg.nCommand == CHAT_CMD_MOVE;
    // SendMove compares with this. A record other than SHOW or MOVE clears placed, so the next
    // move after a hide or a library command is sent even if the window stayed where it was.
    m_lastPlacement = stPlacement{placing, msg.nX, msg.nY, msg.nWidth, msg.nHeight};
    WriteChatMsg(m_pViewWrite, msg);
    // The signal follows the write, so a reader it wakes finds the record in place.
    if (m_hEventToWeb) SetEvent(m_hEventToWeb);
}

void CWndCommCtrl::SendExpand()
{
    SetExpanded(true);
    StartKavroLive();
    WriteRecord(PlacedRecord(CHAT_CMD_SHOW));
}

// Keeps the placement of a normal record but names no main window.
stChatMsg CWndCommCtrl::HiddenRecord()
{
    stChatMsg msg = PlacedRecord(CHAT_CMD_HIDDEN);
    msg.hMainWnd = 0;
    return msg;
}

// Hides the chat without ending KavroLive, so a later SendExpand needs only a SHOW record.
void CWndCommCtrl::SendSpread()
{
    SetExpanded(false);
    WriteRecord(HiddenRecord());
}

// Hides the chat for a while and brings it back, without touching the buttons. Only changes write
// a record: with the chat out, the first call with true sends HIDDEN, repeats send nothing, and
// the first with false sends SHOW. If the user folds the chat in meanwhile, out is false and the
// final call sends nothing.
void CWndCommCtrl::StepChatAside(bool aside)
{
    bool out = m_pBtnSpread && m_pBtnSpread->IsVisible();
    if (aside && out && !m_bChatAside) WriteRecord(HiddenRecord());
    else if (!aside && out && m_bChatAside) WriteRecord(PlacedRecord(CHAT_CMD_SHOW));
    // Stays set through repeated calls with true, also when the chat is folded in meanwhile; a
    // call with false clears it. SendMove is silent as long as it is set.
    m_bChatAside = aside && (out || m_bChatAside);
}

void CWndCommCtrl::SendMove()
{
    // KavroLive moves no hidden window.
    if (m_bChatAside) return;
    // Nor is a move to where the last placement put it worth a record (the window's
    // own move notice follows a SHOW).
    stChatMsg msg = PlacedRecord(CHAT_CMD_MOVE);
    const stPlacement& last = m_lastPlacement;
    // After a SHOW at x 100, y 50, a move notice with the same position and size ends here, while
    // one at x 101 is sent.
    if (last.placed && last.x == msg.nX && last.y == msg.nY && last.width == msg.nWidth && last.height == msg.nHeight)
        return;
    WriteRecord(msg);
}

void CWndCommCtrl::ShowWndLib(bool show)
{
    SetExpanded(true);
    StartKavroLive();
    // This record has no placement, so WriteRecord forgets the last one and the next SendMove goes
    // out.
    stChatMsg msg = MakeChatMsg(show ? CHAT_CMD_SHOW_LIB : CHAT_CMD_HIDE_LIB);
    msg.hMainWnd = (uint32_t)(uintptr_t)(m_pMainWnd ? m_pMainWnd->GetHWND() : nullptr);
    WriteRecord(msg);
    LINKLOG(LOG_SAY, L"Kavro Show Wndlib:%d \r\n", show ? 1 : 0);
}

// ---- library texts ----------------------------------------------------------------

void CWndCommCtrl::ShowBox(const wchar_t* text, const wchar_t* caption)
{
    // The box runs a message loop in which this window can be destroyed, so callers must return
    // afterwards without using a member.
    ShowMsgBox(m_hWnd, text, caption, 0, 0x40000);
}

// Replaces the main stream or the picture-in-picture with the picked address and makes sure the
// scene has its animated library source on top. The text, opt, the address and the engine are all
// checked before anything is deleted, so a pick refused there leaves the current source playing.
bool CWndCommCtrl::FunParseLiveLib1(const std::string& text)
{
    Json::Value root;
    if (!ParseJsonText(text, root) || !root.isObject()) return false;
    std::string url8 = JsonValueText(root["url"]), title8 = JsonValueText(root["title"]);
    int opt = 0;
    if (!ReadOpt(JsonValueText(root["opt"]), &opt)) return false;
    // Only the main stream (0) and picture-in-picture (1) are library sources: any
    // other value would map to type 0 and delete the host's logos, timers and strips.
    if (opt != 0 && opt != 1) {
        LINKLOG(LOG_SAY, L"Lib source ignored, opt:%d\n", opt);
        return false;
    }
    // Opt 0 becomes type 5 at volume 100, and opt 1 becomes type 7 at volume 50.
    int type = opt == 0 ? 5 : 7;
    int volume = opt == 0 ? 100 : 50;
    LINKLOG(LOG_SAY, L"Add lib source type:%d\n", type);
    if (!IsLibraryStream(url8)) {
        ShowBox(L"解析数据失败,请重新加载！", kCaption);
        return false;
    }
    IObsCore* core = m_pMainWnd->FunGetObsCore();
    if (!core) return false;
    // Only sources of this type go, so a new main stream leaves the picture-in-picture alone, and
    // the other way round.
    m_pMainWnd->DeleteSourcesByType(type);

    CDuiString url = Utf8ToWide(url8).c_str();
    // This call gets the address as picked; those after FunGetBestStreamUrl use what that call
    // left in url.
    m_pMainWnd->AddOfficialFlow(url.GetData());
    m_pMainWnd->FunGetBestStreamUrl(url);
    m_pMainWnd->SetPullStreamUrl(url.GetData());

    stVideoListInfo info;
    info.AddItem(url.GetData(), url.GetLength());
    info.nVolume = volume;
    info.bReplay = false;
    info.nSourceType = type;
    info.nOpt = opt;
    std::wstring name = m_pMainWnd->CreateMediaSource(&info);
    if (name.empty()) {
        ShowBox(L"加载数据失败，请重新添加", kCaption);
        LINKLOG(LOG_SAY, L"source name is empty when add source to obs\r\n");
        return false;
    }
    m_pMainWnd->AddSource(name.c_str(), false, true, volume, type);
    LINKLOG(LOG_SAY, L"Play URL: %ls\n", url.GetData());
    // A source without a title keeps the name CreateMediaSource gave it.
    if (!title8.empty()) {
        std::wstring title = Utf8ToWide(title8);
        if (opt == 1) title += L"_画中画";
        m_pMainWnd->RenameSource(name.c_str(), title.c_str());
    } else {
        LINKLOG(LOG_SAY, L"Rename lib source, title is empty \r\n");
    }
    m_pMainWnd->ReportOfficalStream(url.GetData(), 2);

    // The scene holds one such source, remembered by name: if it is there it is only raised above
    // the new stream, otherwise it is made below.
    std::wstring libSource = m_pMainWnd->GetSceneLibSource();
    if (!libSource.empty()) {
        m_pMainWnd->RaiseTopSources(libSource.c_str());
        return true;
    }
    wchar_t* folder = new wchar_t[512]();
    // The buffer starts zeroed and at most 511 of its 512 characters are written, so a longer path
    // is cut but still terminated.
    wcsncpy(folder, m_pMainWnd->GetStationLogoPath().c_str(), 511);
    const wchar_t* folders[1] = {folder};
    const wchar_t* added = core->AddAnimSource(folders, 1, true, 1, 9);
    std::wstring anim = added ? added : L"";
    delete[] folder;
    // The stream has already been added at this point; false only says that the animated source is
    // missing.
    if (anim.empty()) return false;
    m_pMainWnd->SetSceneLibSource(anim);
    m_pMainWnd->RaiseTopSources(anim.c_str());
    return true;
}

// Adds a host's stream beside those already there: unlike FunParseLiveLib1 it deletes nothing
// first.
bool CWndCommCtrl::FunParseLiveLibHost(const std::string& text)
{
    Json::Value root;
    if (!ParseJsonText(text, root) || !root.isObject()) return false;
    std::string stream8 = JsonValueText(root["stream"]), user8 = JsonValueText(root["userName"]);
    if (!IsLibraryStream(stream8)) {
        ShowBox(L"解析数据失败,请重新加载！", kCaption);
        return false;
    }
    IObsCore* core = m_pMainWnd->FunGetObsCore();
    if (!core) return false;
    CDuiString stream = Utf8ToWide(stream8).c_str();
    m_pMainWnd->FunGetBestStreamUrl(stream);
    // The test comes after FunGetBestStreamUrl because the source is created with that address. A
    // stream already present is ignored without a box.
    if (core->HasMediaStream(stream.GetData())) return false;

    stVideoListInfo info;
    info.AddItem(stream.GetData(), stream.GetLength());
    info.nVolume = 100;
    info.nSourceType = 6;
    std::wstring name = m_pMainWnd->CreateMediaSource(&info);
    if (name.empty()) {
        ShowBox(L"加载数据失败，请重新添加", kCaption);
        return false;
    }
    m_pMainWnd->AddSource(name.c_str(), false, true, 100, 5);
    m_pMainWnd->RenameSource(name.c_str(), Utf8ToWide(user8).c_str());
    return true;
}

// Opt 1 appends the video to the shared list source, creating it on first use; opt 0 plays the
// video as a single source in place of the previous one. Any other number changes nothing and
// returns false.
bool CWndCommCtrl::FunParseLiveLibVod(const std::string& text)
{
    Json::Value root;
    if (!ParseJsonText(text, root) || !root.isObject()) return false;
    std::string url8 = JsonValueText(root["url"]), title8 = JsonValueText(root["title"]);
    if (!IsLibraryStream(url8)) {
        ShowBox(L"获取地址失败，请重试", L"警告");
        return false;
    }
    std::wstring url = Utf8ToWide(url8), base = VodBaseText();
    stVideoListInfo info;
    info.nVolume = 100;
    info.bReplay = true;
    info.nSourceType = 60;
    info.SetExtInfo(base.c_str(), (int)base.size());
    int opt = 0;
    if (!ReadOpt(JsonValueText(root["opt"]), &opt)) return false;
    IObsCore* core = m_pMainWnd->FunGetObsCore();
    if (!core) return false;

    if (opt == 1) {
        if (core->SourceExists(kVodList, nullptr)) {
            // Fetches the existing list's settings into info, because its kind decides how the
            // video is appended: type 60 takes a single item, while type 62 is updated with the
            // whole list plus the new entry.
            core->GetMediaSource(kVodList, &info);
            if (info.nSourceType == 60) {
                core->AddMediaListItem(kVodList, url.c_str(), base.c_str());
            } else if (info.nSourceType == 62) {
                info.AddItem(url.c_str(), (int)url.size());
                core->UpdateMediaSource(kVodList, &info);
            }
            return true;
        }
        std::wstring name;
        // The kind is fixed when the list is created, by whether VLC is in use; later picks go by
        // the kind they find.
        info.nSourceType = m_pMainWnd->IsUsingVlc() ? 60 : 62;
        info.AddItem(url.c_str(), (int)url.size());
        const wchar_t* made = info.nSourceType == 60 ? core->AddMediaListSource(&info) : core->AddMediaSource(kVodList, &info);
        // A null result becomes an empty name, and nothing is then added to the main window.
        name = made ? made : L"";
        if (!name.empty()) {
            m_pMainWnd->AddSource(name.c_str(), false, true, 100, info.nSourceType);
            // The main window would make a name it already holds unique ("... 2").
            if (name != kVodList) m_pMainWnd->RenameSource(name.c_str(), kVodList);
        }
        return true;
    }
    if (opt == 0) {
        // Type 4 holds one video at a time, so the earlier one is removed before the new one is
        // created.
        m_pMainWnd->DeleteSourcesByType(4);
        info.AddItem(url.c_str(), (int)url.size());
        info.nSourceType = 4;
        std::wstring name = m_pMainWnd->CreateMediaSource(&info);
        m_pMainWnd->AddSource(name.c_str(), true, true, 100, 4);
        if (!title8.empty()) m_pMainWnd->RenameSource(name.c_str(), Utf8ToWide(title8).c_str());
        return true;
    }
    return false;
}
