// A mailbox of the shared-memory link as the other process may leave it: the input is
// the mailbox's first bytes (records and their sequence words), the rest zeros; the
// counts written and taken are one and zero, or the input's 8 bytes after the slots
// when it is that long. Records are taken only whole, a reader ends, and a text never
// runs past its field.
#include "ChatLink.h"
#include "FuzzSupport.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> mailbox(CHAT_MAILBOX_BYTES, 0);
    std::memcpy(mailbox.data(), data, std::min(size, mailbox.size()));
    if (size < CHAT_MAILBOX_BYTES) {
        uint32_t one = 1;
        std::memcpy(mailbox.data() + CHAT_WRITTEN_OFFSET, &one, 4);
        std::memset(mailbox.data() + CHAT_TAKEN_OFFSET, 0, 4);
    }
    stChatMsg msg;
    stChatReader reader;
    for (unsigned taken = 0; ReadChatMsg(mailbox.data(), &reader, &msg); ++taken) {
        if (taken > CHAT_MAILBOX_SLOTS)
            fuzz::Fail("a reader took more records than a mailbox holds");
        std::string text = GetChatText(msg);
        if (text.size() > sizeof msg.szText || text.find('\0') != std::string::npos)
            fuzz::Fail("the text runs past its field or holds a NUL");
        // A record written back reads the same.
        std::vector<uint8_t> again(CHAT_MAILBOX_BYTES, 0);
        WriteChatMsg(again.data(), msg);
        stChatMsg back;
        stChatReader rereader;
        if (!ReadChatMsg(again.data(), &rereader, &back) || std::memcmp(&back, &msg, sizeof msg) != 0)
            fuzz::Fail("a written record does not read back");
    }
    return 0;
}
