// A mailbox of the shared-memory link as the other process may leave it: the input is
// the mailbox's bytes (record and generation word), the rest zeros. A record is
// taken only whole, and its text never runs past its field.
#include "ChatLink.h"
#include "FuzzSupport.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> mailbox(CHAT_MAILBOX_BYTES, 0);
    std::memcpy(mailbox.data(), data, std::min(size, mailbox.size()));
    stChatMsg msg;
    if (!ReadChatMsg(mailbox.data(), &msg))
        return 0;
    if (std::memcmp(&msg, mailbox.data(), sizeof msg) != 0)
        fuzz::Fail("the record read differs from the mailbox's");
    std::string text = GetChatText(msg);
    if (text.size() > sizeof msg.szText || text.find('\0') != std::string::npos)
        fuzz::Fail("the text runs past its field or holds a NUL");
    // A record written back reads the same.
    std::vector<uint8_t> again(CHAT_MAILBOX_BYTES, 0);
    WriteChatMsg(again.data(), msg);
    stChatMsg back;
    if (!ReadChatMsg(again.data(), &back) || std::memcmp(&back, &msg, sizeof msg) != 0)
        fuzz::Fail("a written record does not read back");
    return 0;
}
