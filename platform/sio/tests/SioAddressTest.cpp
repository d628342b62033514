// Server addresses as the callers pass them, turned into where to connect.
#include "sio/private/sio_core.h"
#include <gtest/gtest.h>

using namespace sio;

TEST(SioAddress, BuildsTheEngineIoTarget)
{
    struct stCase {
        const char* url;
        const char* host;
        const char* port;
        const char* hostHeader;
        const char* target;
        const char* why;
    } cases[] = {
        {"http://127.0.0.1:8082", "127.0.0.1", "8082", "127.0.0.1:8082", "/socket.io/?EIO=3&transport=websocket", "room-event address"},
        {"ws://localhost", "localhost", "80", "localhost:80", "/socket.io/?EIO=3&transport=websocket", "default port"},
        {"HTTP://Example.test:81/", "Example.test", "81", "Example.test:81", "/socket.io/?EIO=3&transport=websocket", "scheme in capitals, trailing slash"},
        {"127.0.0.1:9000", "127.0.0.1", "9000", "127.0.0.1:9000", "/socket.io/?EIO=3&transport=websocket", "no scheme"},
        {"http://[::1]:8082/x?a=1#frag", "::1", "8082", "[::1]:8082", "/socket.io/?EIO=3&transport=websocket&a=1", "IPv6, query kept, fragment dropped"},
        {"http://user@127.0.0.1:1", "127.0.0.1", "1", "127.0.0.1:1", "/socket.io/?EIO=3&transport=websocket", "user part ignored"},
    };
    for (const stCase& c : cases) {
        stEndpoint ep = ParseServerUrl(c.url, {});
        // All rows share these lines, so why is what tells them apart in a failure.
        EXPECT_EQ(ep.strError, "") << c.why;
        EXPECT_EQ(ep.strHost, c.host) << c.why;
        EXPECT_EQ(ep.strPort, c.port) << c.why;
        EXPECT_EQ(ep.strHostHeader, c.hostHeader) << c.why;
        EXPECT_EQ(ep.strTarget, c.target) << c.why;
    }
}

// The query in the url comes first, then the passed values, room before tag although tag is listed
// first. Inside a value the space becomes +, & becomes %26 and = becomes %3D; left as they are,
// they would split the value into further parameters.
TEST(SioAddress, EncodesQueryValues)
{
    stEndpoint ep = ParseServerUrl("http://127.0.0.1:1?t=5", {{"tag", "a b&c=d"}, {"room", "1001"}});
    EXPECT_EQ(ep.strTarget, "/socket.io/?EIO=3&transport=websocket&t=5&room=1001&tag=a+b%26c%3Dd");
}

// The exact error text is compared. Port 0, 65536 and an empty port after the colon are all
// refused, and a line break is refused in the host as well as in the query, since it would end a
// header line of the handshake request.
TEST(SioAddress, RefusesUnusableAddresses)
{
    const char* cases[][2] = {
        {"https://127.0.0.1", "TLS is not supported"},
        {"wss://127.0.0.1", "TLS is not supported"},
        {"ftp://127.0.0.1", "unknown scheme ftp"},
        {"http://", "no host"},
        {"http://:80", "no host"},
        {"http://127.0.0.1:0", "bad port"},
        {"http://127.0.0.1:65536", "bad port"},
        {"http://127.0.0.1:80a", "bad port"},
        {"http://127.0.0.1:", "bad port"},
        {"http://[::1", "unclosed IPv6 address"},
        {"http://[::1]80", "bad port"},
        {"http://127.0.0.1:80/?a=1\r\nX-Injected: 1", "space or control character in the address"},
        {"http://h\r\nX: y:80", "space or control character in the address"},
        {"http://127.0.0.1:80/?a b", "space or control character in the address"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseServerUrl(c[0], {}).strError, c[1]) << c[0];
}
