// The shared-memory link between KavroTVPlus and KavroLive: one mailbox per
// direction, each a named mapping and a named auto-reset event the writer sets after
// writing. "WRITE", "READ", "TO_WEB" and "FROM_WEB" in the names are seen from
// KavroTVPlus, which alone creates the four objects; KavroLive only opens them.
//
// A mailbox is a queue, not one slot: KavroTVPlus writes SHOW right after starting
// KavroLive, and a MOVE of its window placed meanwhile would replace a SHOW that
// nobody had read yet. Records are taken in the order written, also those written
// before the reader opened the link. The record's 10268 bytes are the wire format;
// each slot follows its record with a sequence word, odd while a writer copies a
// record in and even once it is whole, naming the record's lap of the ring, so a
// reader takes only whole records, each of the number it looks for. After the slots
// come the count of records written and the count taken (kept in the mapping, so a
// reader that starts late continues where the last one stopped).
//
// Both programs can write both mappings: the counts are the peer's word. A reader
// looks only at the slots, which name each record's number, and remembers the record
// it last took from each: counts that cannot be true (taken past written, rewound, a
// jump past the ring, half the counts' range ahead, which is as far behind) take
// nothing twice and make nothing up, and the records written after them are taken.
#pragma once
#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

#define CHAT_MAP_WRITE_NAME L"Global\\TALVERN_CHAT_MAP_WRITE"
#define CHAT_MAP_READ_NAME L"Global\\TALVERN_CHAT_MAP_READ"
#define CHAT_EVENT_TO_WEB_NAME L"Global\\TALVERN_CHAT_EVENT_TO_WEB"
#define CHAT_EVENT_FROM_WEB_NAME L"Global\\TALVERN_CHAT_EVENT_FROM_WEB"
#define CHAT_MAP_SIZE 1048576

// The environment variable that carries KavroLive's one argument ("url=" + chat
// page), so that the login token never shows on a command line.
#define KAVRO_LIVE_ARG_ENV "KAVRO_LIVE_ARG"

enum eChatCommand {
    CHAT_CMD_SHOW = 0,
    CHAT_CMD_HIDDEN = 1,
    CHAT_CMD_QUIT = 2,
    CHAT_CMD_MOVE = 3,
    CHAT_CMD_SHOW_LIB = 4,
    CHAT_CMD_HIDE_LIB = 5,
    CHAT_CMD_ADD_LIB_LIVE = 6,
    CHAT_CMD_ADD_LIB_HOST = 7,
    CHAT_CMD_ADD_LIB_VOD = 8,
};

#define CHAT_TEXT_SIZE 10240

struct stChatMsg {
    uint8_t bValid;         // 1 in every record written
    uint8_t reserved[3];
    int32_t nCommand;
    int32_t nX;             // chat window's top-left corner on the screen
    int32_t nY;
    int32_t nWidth;         // main window's size (informational)
    int32_t nHeight;
    char szText[CHAT_TEXT_SIZE];   // UTF-8, NUL inside the field; codes 6 to 8 only
    uint32_t hMainWnd;      // read by nobody
};
static_assert(sizeof(stChatMsg) == 10268, "stChatMsg is a wire format");
static_assert(offsetof(stChatMsg, bValid) == 0 && offsetof(stChatMsg, nCommand) == 4 &&
                  offsetof(stChatMsg, nX) == 8 && offsetof(stChatMsg, nY) == 12 &&
                  offsetof(stChatMsg, nWidth) == 16 && offsetof(stChatMsg, nHeight) == 20 &&
                  offsetof(stChatMsg, szText) == 24 && offsetof(stChatMsg, hMainWnd) == 10264,
              "stChatMsg offsets are a wire format");

// The mailbox's layout. A writer further ahead than the slots overwrites the oldest
// records not taken; the reader then goes on with the oldest still held.
#define CHAT_MAILBOX_SLOTS 64u
static_assert((CHAT_MAILBOX_SLOTS & (CHAT_MAILBOX_SLOTS - 1)) == 0, "a lap of the ring divides the count's range");
#define CHAT_SLOT_BYTES (sizeof(stChatMsg) + sizeof(uint32_t))
#define CHAT_SEQUENCE_OFFSET sizeof(stChatMsg)
#define CHAT_WRITTEN_OFFSET (CHAT_MAILBOX_SLOTS * CHAT_SLOT_BYTES)
#define CHAT_TAKEN_OFFSET (CHAT_WRITTEN_OFFSET + sizeof(uint32_t))
#define CHAT_MAILBOX_BYTES (CHAT_TAKEN_OFFSET + sizeof(uint32_t))
static_assert(CHAT_MAILBOX_BYTES <= CHAT_MAP_SIZE, "the mailbox fits its mapping");

// A zeroed record with bValid 1 and the command.
stChatMsg MakeChatMsg(int command);

// SHOW and MOVE place the chat window at the main window's right edge, level with
// its top, but at least 400 pixels from the right and bottom of the primary screen;
// HIDDEN carries the right and top edges as they are. Other commands get zeros.
void SetChatPlacement(stChatMsg* msg, const RECT& mainWnd, int screenWidth, int screenHeight);

// Copies at most 10239 bytes of text and its NUL into the field; false when cut.
bool SetChatText(stChatMsg* msg, const std::string& text);
// The field's bytes up to the first NUL (the whole field when there is none).
std::string GetChatText(const stChatMsg& msg);

// Queues the record in a mailbox view. The caller sets the event afterwards.
void WriteChatMsg(void* view, const stChatMsg& msg);

// Where one reader stands in a mailbox, kept in its own process. One thread reads
// through it.
struct stChatReader {
    bool bPlaced = false;   // placed by the first read, at the mailbox's count taken
    // The number and the marks (command, numbers, text's first bytes) of the record
    // last taken from each slot: a slot that still holds it holds nothing new.
    uint32_t nTaken[CHAT_MAILBOX_SLOTS] = {};
    uint64_t nMarks[CHAT_MAILBOX_SLOTS] = {};
};
// Takes the oldest record not yet taken; false when none is left. A slot that holds
// no whole record of the number looked for (cleared, half copied, overwritten) is
// passed over, and no record is taken twice. Each call looks at one ring's worth of
// slots at most, whatever the peer writes. One wake of the event may stand for several
// records: a reader takes until false.
bool ReadChatMsg(void* view, stChatReader* reader, stChatMsg* msg);
// Zeroes a mailbox (stale state of an earlier run).
void ClearChatMailbox(void* view);

// One end of the link with its four objects. The creating end (KavroTVPlus) makes
// them; the opening end (KavroLive) finds them or fails. KavroTVPlus's own link
// window keeps its handles itself, as its log lines name each step; this class
// serves KavroLive and the test peer.
class CChatLinkEnd {
public:
    CChatLinkEnd() = default;
    ~CChatLinkEnd() { Close(); }
    CChatLinkEnd(const CChatLinkEnd&) = delete;
    CChatLinkEnd& operator=(const CChatLinkEnd&) = delete;

    // KavroTVPlus's end: creates (or reuses) the objects, mapped with all access.
    bool Create();
    // KavroLive's end: both mappings writable (taking a record counts it as taken).
    bool Open();
    void Close();
    bool IsOpen() const { return m_pViewOut != nullptr; }

    // Writes one record and sets the outgoing event; false when the link is closed.
    bool Write(const stChatMsg& msg);
    // Waits for the incoming event; WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
    DWORD Wait(DWORD milliseconds);
    // Takes the oldest incoming record not yet taken; false when none is left. One
    // thread reads.
    bool Read(stChatMsg* msg);
    // Wakes a thread blocked in Wait (it then reads whatever record is there).
    void Wake();

private:
    HANDLE m_hMapIn = nullptr;
    HANDLE m_hMapOut = nullptr;
    HANDLE m_hEventIn = nullptr;
    HANDLE m_hEventOut = nullptr;
    void* m_pViewIn = nullptr;
    void* m_pViewOut = nullptr;
    stChatReader m_reader;   // the incoming mailbox's
};
