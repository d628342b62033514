// xcb's reply records are the caller's to free (with free); held here, they are.
#pragma once
#include <cstdlib>
#include <memory>

struct stXcbReplyFree {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using XcbReply = std::unique_ptr<Reply, stXcbReplyFree>;
