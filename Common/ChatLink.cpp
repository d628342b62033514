#include "ChatLink.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sched.h>

namespace {

uint32_t* WordAt(const void* view, size_t offset)
{
    return reinterpret_cast<uint32_t*>(static_cast<char*>(const_cast<void*>(view)) + offset);
}

char* SlotOf(void* view, uint32_t number)
{
    return static_cast<char*>(view) + (number % CHAT_MAILBOX_SLOTS) * CHAT_SLOT_BYTES;
}

// A slot's sequence word for record number n: 2n+1 while it is copied in, 2n+2 once
// whole. Zero (a cleared mailbox) matches no record.
uint32_t Copying(uint32_t number) { return 2 * number + 1; }
uint32_t Whole(uint32_t number) { return 2 * number + 2; }

// A reader that finds a slot being copied in this long gives up on it: the writer
// died mid-copy. A live writer's copy takes microseconds, or a turn of the scheduler
// when it is preempted; a bound in time rather than in tries is one a busy machine
// cannot stretch (100000 yields took minutes beside busy programs).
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
    uint32_t* written = WordAt(view, CHAT_WRITTEN_OFFSET);
    uint32_t number = __atomic_load_n(written, __ATOMIC_RELAXED);
    char* slot = SlotOf(view, number);
    uint32_t* sequence = WordAt(slot, CHAT_SEQUENCE_OFFSET);
    __atomic_store_n(sequence, Copying(number), __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    memcpy(slot, &msg, sizeof(msg));
    __atomic_store_n(sequence, Whole(number), __ATOMIC_RELEASE);
    __atomic_store_n(written, number + 1, __ATOMIC_RELEASE);
}

bool ReadChatMsg(void* view, stChatMsg* msg)
{
    uint32_t* written = WordAt(view, CHAT_WRITTEN_OFFSET);
    uint32_t* taken = WordAt(view, CHAT_TAKEN_OFFSET);
    std::chrono::steady_clock::time_point deadline;
    bool patient = false;
    for (int attempt = 0;; ++attempt) {
        uint32_t last = __atomic_load_n(written, __ATOMIC_ACQUIRE);
        uint32_t number = __atomic_load_n(taken, __ATOMIC_ACQUIRE);
        if (number == last)
            return false;
        // Counted with wrap-around: the writer may have lapped the reader.
        if (last - number > CHAT_MAILBOX_SLOTS) {
            __atomic_compare_exchange_n(taken, &number, last - CHAT_MAILBOX_SLOTS, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE);
            continue;
        }
        const char* slot = SlotOf(view, number);
        const uint32_t* sequence = WordAt(slot, CHAT_SEQUENCE_OFFSET);
        uint32_t before = __atomic_load_n(sequence, __ATOMIC_ACQUIRE);
        if (before == Whole(number)) {
            memcpy(msg, slot, sizeof(*msg));
            __atomic_thread_fence(__ATOMIC_ACQUIRE);
            if (__atomic_load_n(sequence, __ATOMIC_RELAXED) == before &&
                __atomic_compare_exchange_n(taken, &number, number + 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
                return true;
            continue;   // overwritten meanwhile, or taken by another reader
        }
        // Odd: a writer is copying a later record over this one, or died doing so.
        // Anything else is no record of this number: it is passed over at once.
        bool copying = (before & 1) != 0;
        if (copying && attempt >= kSpinsBeforeYield) {
            auto now = std::chrono::steady_clock::now();
            if (!patient) {
                deadline = now + kReadPatience;
                patient = true;
            } else if (now >= deadline) {
                copying = false;
            }
            sched_yield();
        }
        if (!copying)
            __atomic_compare_exchange_n(taken, &number, number + 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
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
    m_hMapIn = OpenFileMappingW(FILE_MAP_WRITE, FALSE, CHAT_MAP_WRITE_NAME);
    m_hMapOut = OpenFileMappingW(FILE_MAP_WRITE, FALSE, CHAT_MAP_READ_NAME);
    m_hEventIn = OpenEventW(EVENT_ALL_ACCESS, FALSE, CHAT_EVENT_TO_WEB_NAME);
    m_hEventOut = OpenEventW(EVENT_ALL_ACCESS, FALSE, CHAT_EVENT_FROM_WEB_NAME);
    if (m_hMapIn && m_hMapOut) {
        m_pViewIn = MapViewOfFile(m_hMapIn, FILE_MAP_WRITE, 0, 0, CHAT_MAP_SIZE);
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

bool CChatLinkEnd::Read(stChatMsg* msg)
{
    return m_pViewIn && ReadChatMsg(m_pViewIn, msg);
}

void CChatLinkEnd::Wake()
{
    if (m_hEventIn)
        SetEvent(m_hEventIn);
}
