#include "ChatLink.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sched.h>

namespace {

uint32_t* GenerationWord(const void* view)
{
    return reinterpret_cast<uint32_t*>(static_cast<char*>(const_cast<void*>(view)) + CHAT_GENERATION_OFFSET);
}

// A reader that finds the word odd this long gives up: the writer died mid-copy. A
// live writer's copy takes microseconds, or a turn of the scheduler when it is
// preempted; a bound in time rather than in tries is one a busy machine cannot stretch
// (100000 yields took minutes beside busy programs).
constexpr auto kReadPatience = std::chrono::milliseconds(50);
constexpr int kSpinsBeforeYield = 16;

} // namespace

stChatMsg MakeChatMsg(int command)
{
    stChatMsg msg;
    memset(&msg, 0, sizeof(msg));
    msg.bValid = 1;
    msg.nCommand = command;
    return msg;
}

void SetChatPlacement(stChatMsg* msg, const RECT& mainWnd, int screenWidth, int screenHeight)
{
    msg->nX = msg->nY = msg->nWidth = msg->nHeight = 0;
    if (msg->nCommand != CHAT_CMD_SHOW && msg->nCommand != CHAT_CMD_MOVE && msg->nCommand != CHAT_CMD_HIDDEN)
        return;
    msg->nWidth = mainWnd.right - mainWnd.left;
    msg->nHeight = mainWnd.bottom - mainWnd.top;
    if (msg->nCommand == CHAT_CMD_HIDDEN) {
        msg->nX = mainWnd.right;
        msg->nY = mainWnd.top;
        return;
    }
    msg->nX = std::min<int32_t>(mainWnd.right, screenWidth - 400);
    msg->nY = std::min<int32_t>(mainWnd.top, screenHeight - 400);
}

bool SetChatText(stChatMsg* msg, const std::string& text)
{
    size_t length = std::min<size_t>(text.size(), CHAT_TEXT_SIZE - 1);
    memcpy(msg->szText, text.data(), length);
    msg->szText[length] = '\0';
    return length == text.size();
}

std::string GetChatText(const stChatMsg& msg)
{
    return std::string(msg.szText, strnlen(msg.szText, CHAT_TEXT_SIZE));
}

void WriteChatMsg(void* view, const stChatMsg& msg)
{
    // Threads of one program may write the same mailbox; the other program only reads it.
    static std::mutex s_writers;
    std::lock_guard<std::mutex> guard(s_writers);
    uint32_t* generation = GenerationWord(view);
    uint32_t current = __atomic_load_n(generation, __ATOMIC_RELAXED);
    uint32_t writing = (current & 1) ? current + 2 : current + 1;
    __atomic_store_n(generation, writing, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    memcpy(view, &msg, sizeof(msg));
    __atomic_store_n(generation, writing + 1, __ATOMIC_RELEASE);
}

bool ReadChatMsg(const void* view, stChatMsg* msg)
{
    const uint32_t* generation = GenerationWord(view);
    std::chrono::steady_clock::time_point deadline;
    for (int attempt = 0;; ++attempt) {
        uint32_t before = __atomic_load_n(generation, __ATOMIC_ACQUIRE);
        if ((before & 1) == 0) {
            memcpy(msg, view, sizeof(*msg));
            __atomic_thread_fence(__ATOMIC_ACQUIRE);
            if (__atomic_load_n(generation, __ATOMIC_RELAXED) == before)
                return true;
        }
        if (attempt < kSpinsBeforeYield) continue;
        auto now = std::chrono::steady_clock::now();
        if (attempt == kSpinsBeforeYield)
            deadline = now + kReadPatience;
        else if (now >= deadline)
            return false;
        sched_yield();
    }
}

void ClearChatMailbox(void* view)
{
    memset(view, 0, CHAT_MAILBOX_BYTES);
}

bool CChatLinkEnd::Create()
{
    Close();
    m_hMapIn = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, CHAT_MAP_SIZE, CHAT_MAP_READ_NAME);
    m_hMapOut = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, CHAT_MAP_SIZE, CHAT_MAP_WRITE_NAME);
    m_hEventIn = CreateEventW(nullptr, FALSE, FALSE, CHAT_EVENT_FROM_WEB_NAME);
    m_hEventOut = CreateEventW(nullptr, FALSE, FALSE, CHAT_EVENT_TO_WEB_NAME);
    if (m_hMapIn && m_hMapOut) {
        m_pViewIn = MapViewOfFile(m_hMapIn, FILE_MAP_ALL_ACCESS, 0, 0, 0);
        m_pViewOut = MapViewOfFile(m_hMapOut, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    }
    if (!m_pViewIn || !m_pViewOut || !m_hEventIn || !m_hEventOut) {
        Close();
        return false;
    }
    // Objects another process still holds keep an earlier run's records and signals.
    ClearChatMailbox(m_pViewIn);
    ClearChatMailbox(m_pViewOut);
    ResetEvent(m_hEventIn);
    ResetEvent(m_hEventOut);
    return true;
}

bool CChatLinkEnd::Open()
{
    Close();
    m_hMapIn = OpenFileMappingW(FILE_MAP_READ, FALSE, CHAT_MAP_WRITE_NAME);
    m_hMapOut = OpenFileMappingW(FILE_MAP_WRITE, FALSE, CHAT_MAP_READ_NAME);
    m_hEventIn = OpenEventW(EVENT_ALL_ACCESS, FALSE, CHAT_EVENT_TO_WEB_NAME);
    m_hEventOut = OpenEventW(EVENT_ALL_ACCESS, FALSE, CHAT_EVENT_FROM_WEB_NAME);
    if (m_hMapIn && m_hMapOut) {
        m_pViewIn = MapViewOfFile(m_hMapIn, FILE_MAP_READ, 0, 0, CHAT_MAP_SIZE);
        m_pViewOut = MapViewOfFile(m_hMapOut, FILE_MAP_WRITE, 0, 0, CHAT_MAP_SIZE);
    }
    if (!m_pViewIn || !m_pViewOut || !m_hEventIn || !m_hEventOut) {
        Close();
        return false;
    }
    return true;
}

void CChatLinkEnd::Close()
{
    for (void** view : {&m_pViewIn, &m_pViewOut}) {
        if (*view)
            UnmapViewOfFile(*view);
        *view = nullptr;
    }
    for (HANDLE* handle : {&m_hMapIn, &m_hMapOut, &m_hEventIn, &m_hEventOut}) {
        if (*handle)
            CloseHandle(*handle);
        *handle = nullptr;
    }
}

bool CChatLinkEnd::Write(const stChatMsg& msg)
{
    if (!m_pViewOut)
        return false;
    WriteChatMsg(m_pViewOut, msg);
    SetEvent(m_hEventOut);
    return true;
}

DWORD CChatLinkEnd::Wait(DWORD milliseconds)
{
    return m_hEventIn ? WaitForSingleObject(m_hEventIn, milliseconds) : WAIT_FAILED;
}

bool CChatLinkEnd::Read(stChatMsg* msg) const
{
    return m_pViewIn && ReadChatMsg(m_pViewIn, msg);
}

void CChatLinkEnd::Wake()
{
    if (m_hEventIn)
        SetEvent(m_hEventIn);
}
