// The link record and object names, until the shared link code lands in Common/.
#pragma once
#include <cstdint>

struct stChatMsg {
    uint8_t bValid;
    // Spelled-out padding, which puts nCommand at offset 4.
    uint8_t reserved[3];
    int32_t nCommand;
    int32_t nX;
    int32_t nY;
    int32_t nWidth;
    int32_t nHeight;
    char szText[10240];
    // Held in 32 bits, not as a pointer-sized handle, so the layout is the same for 32-bit and
    // 64-bit processes.
    uint32_t hMainWnd;
};
// 4 bytes of flag and padding, five integers (20), the text (10240) and the handle (4) make 10268.
static_assert(sizeof(stChatMsg) == 10268, "the record crosses processes: its size is fixed");

enum eChatCommand { CHAT_SHOW = 0, CHAT_HIDDEN = 1, CHAT_QUIT = 2, CHAT_MOVE = 3, CHAT_SHOW_LIB = 4, CHAT_HIDE_LIB = 5,
                    CHAT_ADD_LIB_LIVE = 6, CHAT_ADD_LIB_HOST = 7, CHAT_ADD_LIB_VOD = 8 };

inline constexpr unsigned kChatMapBytes = 1048576;
inline constexpr const wchar_t* kChatMapWrite = L"Global\\TALVERN_CHAT_MAP_WRITE";
inline constexpr const wchar_t* kChatMapRead = L"Global\\TALVERN_CHAT_MAP_READ";
inline constexpr const wchar_t* kChatEventToWeb = L"Global\\TALVERN_CHAT_EVENT_TO_WEB";
inline constexpr const wchar_t* kChatEventFromWeb = L"Global\\TALVERN_CHAT_EVENT_FROM_WEB";
