#include "ChatLink.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>

namespace {

uint32_t* WordAt(const void* view, size_t offset)
{
    return reinterpret_cast<uint32_t*>(static_cast<char*>(const_cast<void*>(view)) + offset);
}

char* SlotOf(void* view, uint32_t number)
{
    return static_cast<char*>(view) + (number % CHAT_MAILBOX_SLOTS) * CHAT_SLOT_BYTES;
}

// A slot's sequence word for record number n names n's lap of the ring: 2 lap + 1
// while it is copied in, 2 lap + 2 once whole. Never zero, so a cleared slot holds no
// record, and with the slot it names one number of the counts' whole range.
uint32_t Lap(uint32_t number) { return number / CHAT_MAILBOX_SLOTS; }
uint32_t Copying(uint32_t number) { return 2 * Lap(number) + 1; }
uint32_t Whole(uint32_t number) { return 2 * Lap(number) + 2; }

// A count further ahead of the reader than this is behind it: rewound.
constexpr uint32_t kMostAhead = UINT32_MAX / 2;

bool HoldsWhole(const void* view, uint32_t number)
{
    const uint32_t* sequence = WordAt(SlotOf(const_cast<void*>(view), number), CHAT_SEQUENCE_OFFSET);
    return __atomic_load_n(sequence, __ATOMIC_ACQUIRE) == Whole(number);
}

// Copies record `number` out when its slot holds it whole before and after the copy.
bool CopyWhole(const void* view, uint32_t number, stChatMsg* msg)
{
    const char* slot = SlotOf(const_cast<void*>(view), number);
    const uint32_t* sequence = WordAt(slot, CHAT_SEQUENCE_OFFSET);
    if (__atomic_load_n(sequence, __ATOMIC_ACQUIRE) != Whole(number))
        return false;
    memcpy(msg, slot, sizeof(*msg));
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    return __atomic_load_n(sequence, __ATOMIC_RELAXED) == Whole(number);
}

// A record's marks: its command, its numbers and its text's first bytes. A slot
// that holds a record of the number last taken from it, with other marks, was
// written again after a rewound count: a new record. Not the whole text, so that a
// look at every slot stays cheap: a record written again with the same marks passes
// for the one taken.
constexpr size_t kMarkedBytes = offsetof(stChatMsg, szText) + 32;

uint64_t MarksOf(const char* record)
{
    uint64_t hash = 1469598103934665603ull;   // FNV-1a
    for (size_t i = 0; i < kMarkedBytes; ++i) {
        hash ^= (unsigned char)record[i];
        hash *= 1099511628211ull;
    }
    return hash | 1;   // never 0: 0 marks a slot that held no record
}

// The marks of record `number` when its slot holds it whole before and after the look.
bool MarksOfWhole(const void* view, uint32_t number, uint64_t* marks)
{
    const char* slot = SlotOf(const_cast<void*>(view), number);
    const uint32_t* sequence = WordAt(slot, CHAT_SEQUENCE_OFFSET);
    if (__atomic_load_n(sequence, __ATOMIC_ACQUIRE) != Whole(number))
        return false;
    char copy[kMarkedBytes];
    memcpy(copy, slot, sizeof(copy));
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    if (__atomic_load_n(sequence, __ATOMIC_RELAXED) != Whole(number))
        return false;
    *marks = MarksOf(copy);
    return true;
}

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

bool ReadChatMsg(void* view, stChatReader* reader, stChatMsg* msg)
{
    uint32_t* taken = WordAt(view, CHAT_TAKEN_OFFSET);
    uint32_t written = __atomic_load_n(WordAt(view, CHAT_WRITTEN_OFFSET), __ATOMIC_ACQUIRE);
    if (!reader->bPlaced) {
        // The records before the count taken were an earlier reader's; a count taken
        // past the count written is none a reader left: only what comes from now on
        // is taken.
        uint32_t last = __atomic_load_n(taken, __ATOMIC_ACQUIRE);
        uint32_t start = written - last <= kMostAhead ? last : written;
        for (uint32_t number = start - CHAT_MAILBOX_SLOTS; number != start; ++number) {
            uint32_t slot = number % CHAT_MAILBOX_SLOTS;
            reader->nTaken[slot] = number;
            if (!MarksOfWhole(view, number, &reader->nMarks[slot]))
                reader->nMarks[slot] = 0;
        }
        reader->bPlaced = true;
    }
    // The slots hold at most the last lap before the count written, and each names its
    // record's number: the oldest whole one not yet taken from its slot is next. A count
    // that cannot be true finds nothing there, or records already taken; records
    // written from it on are taken, wherever the peer put it.
    for (uint32_t number = written - CHAT_MAILBOX_SLOTS; number != written; ++number) {
        uint32_t slot = number % CHAT_MAILBOX_SLOTS;
        uint64_t marks;
        if (!MarksOfWhole(view, number, &marks) ||
            (reader->nTaken[slot] == number && reader->nMarks[slot] == marks))
            continue;
        if (!CopyWhole(view, number, msg))
            continue;
        // Counted as taken before it is handed on: none is taken twice.
        reader->nTaken[slot] = number;
        reader->nMarks[slot] = MarksOf(reinterpret_cast<const char*>(msg));
        __atomic_store_n(taken, number + 1, __ATOMIC_RELEASE);
        return true;
    }
    return false;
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
    m_reader = stChatReader();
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
    return m_pViewIn && ReadChatMsg(m_pViewIn, &m_reader, msg);
}

void CChatLinkEnd::Wake()
{
    if (m_hEventIn)
        SetEvent(m_hEventIn);
}
