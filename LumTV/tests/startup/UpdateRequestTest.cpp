/*
 * Exercises GetUpdateInfo over real HTTP against a loopback server whose handlers script the
 * replies. An empty second argument makes a GET and a filled one a POST, and the reply is appended
 * to the caller's buffer. Handlers run on the server's side and hand what they saw back through
 * test locals, which are read after the request has returned. The abort test runs the transfer on
 * a worker thread and shares an atomic flag with it; the handler reports the first chunk, so the
 * flag is raised in mid-transfer.
 */
#include "UpdateRequest.h"

#include "LogCapture.h"
#include "LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

// A global, so capturing starts before the first test runs.
CLogCapture g_log;

std::string Text(const CByteBuffer& buffer)
{
    // The data pointer may be null, which std::string must not be given; the explicit length keeps
    // zero bytes inside the data.
    return std::string(buffer.GetData() ? buffer.GetData() : "", (size_t)buffer.GetSize());
}

TEST(UpdateRequest, GetsAndPostsWithoutJudgingTheStatus)
{
    CLoopbackServer server;
    std::string method, body;
    // The length 15 is spelled out because the zero byte would end the text after 9 characters.
    const std::string pack("PK\x03\x04 pack\0bytes", 15);
    server.Server().Get("/download/pack.zip", [&](const httplib::Request&, httplib::Response& reply) {
        reply.set_content(pack, "application/zip");
    });
    server.Server().Post("/app/version/GetUpdateBag/", [&](const httplib::Request& request, httplib::Response& reply) {
        method = request.method;
        body = request.body;
        // An error status must still count as a finished request and deliver its body.
        reply.status = 404;
        reply.set_content("{\"status\":404}", "application/json");
    });
    server.Start();

    CByteBuffer reply;
    reply.Append("old:", 4);
    EXPECT_EQ(UPDATE_REQUEST_OK, GetUpdateInfo(server.Base() + "/download/pack.zip", "", &reply));
    EXPECT_EQ("old:" + pack, Text(reply)) << "the reply is appended, bytes kept";

    CByteBuffer posted;
    EXPECT_EQ(UPDATE_REQUEST_OK, GetUpdateInfo(server.Base() + "/app/version/GetUpdateBag/", "set=1", &posted));
    EXPECT_EQ("POST", method);
    EXPECT_EQ("set=1", body);
    EXPECT_EQ("{\"status\":404}", Text(posted));
    std::string base = server.Base();
    EXPECT_TRUE(CLogCapture::Contains(L"CWndSplash::GetUpdateInfo  Url: " + std::wstring(base.begin(), base.end())));
}

TEST(UpdateRequest, FailsWithoutAServerOrForOtherProtocols)
{
    CByteBuffer reply;
    EXPECT_EQ(UPDATE_REQUEST_FAILED, GetUpdateInfo("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", "",
                                                   &reply));
    EXPECT_EQ(UPDATE_REQUEST_FAILED, GetUpdateInfo("file:///etc/hostname", "", &reply));
    EXPECT_EQ(0, reply.GetSize());
}

TEST(UpdateRequest, AnAbortEndsATransferUnderWayAndRefusesNewOnes)
{
    CLoopbackServer server;
    // A finite stream of about two seconds: left alone, the transfer would succeed.
    std::atomic<bool> streaming{false};
    server.Server().Get("/slow.zip", [&](const httplib::Request&, httplib::Response& reply) {
        // The provider is called again after the handler has returned, so the counter lives on the
        // heap and is shared by copy.
        auto chunks = std::make_shared<int>(0);
        reply.set_chunked_content_provider("application/zip", [&streaming, chunks](size_t, httplib::DataSink& sink) {
            streaming = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Calls 1 to 100 send 4 bytes each, 400 in all; call 101 ends the stream.
            if (++*chunks > 100) {
                sink.done();
                return true;
            }
            return sink.write("data", 4);
        });
    });
    server.Start();

    std::atomic<bool> abort{false};
    std::atomic<int> result{-1};
    std::thread worker([&] {
        CByteBuffer reply;
        result = GetUpdateInfo(server.Base() + "/slow.zip", "", &reply, &abort);
    });
    ASSERT_TRUE(WaitFor([&] { return streaming.load(); }, std::chrono::seconds(10)));
    abort = true;
    worker.join();
    EXPECT_EQ(UPDATE_REQUEST_FAILED, result.load()) << "the transfer ends with the abort";

    CByteBuffer reply;
    // The flag is still set from above, so this request is refused at the start.
    EXPECT_EQ(UPDATE_REQUEST_FAILED, GetUpdateInfo(server.Base() + "/slow.zip", "", &reply, &abort));
    EXPECT_EQ(0, reply.GetSize()) << "no new transfer starts";
    // The handler writes to streaming, which is destroyed before server; stopping here ends the
    // handler while the flag still exists.
    server.Stop();
}

}  // namespace
