// Redirects of the common transfer: a body (a typed password) never goes to
// another scheme, host or port; a second loopback server records what reaches it.
#include "LoopbackServer.h"

#include "HttpTransfer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Records every request it gets and answers "recorded".
class CRecorder {
public:
    // The patterns match every path for GET and POST, so a request that wrongly gets here is
    // recorded whatever address it was sent to.
    CRecorder()
    {
        auto record = [this](const httplib::Request& request, httplib::Response& response) {
            m_log.Record(request);
            response.set_content("recorded", "text/plain");
        };
        m_server.Server().Get(R"(/.*)", record);
        m_server.Server().Post(R"(/.*)", record);
        m_server.Start();
    }
    std::vector<stSeen> Seen() const { return m_log.Seen(); }
    int Port() const { return m_server.Port(); }

private:
    CLoopbackServer m_server;
    CRequestLog m_log;
};

// Answers "/redirect/<code>?to=<address>" with that redirect, and records the
// requests that reach its other paths.
class CRedirector {
public:
    CRedirector()
    {
        // This route records nothing, so Seen() counts only what arrives at /own after a redirect.
        // A POST to /redirect/307?to=/own is answered with status 307 and Location /own.
        m_server.Server().Post(R"(/redirect/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            response.status = std::stoi(request.matches[1]);
            response.set_header("Location", request.get_param_value("to"));
            // The redirect gets a body of its own so that a test can tell if it was wrongly handed
            // over as the reply.
            response.set_content("redirect body", "text/plain");
        });
        auto own = [this](const httplib::Request& request, httplib::Response& response) {
            m_log.Record(request);
            response.set_content("own", "text/plain");
        };
        m_server.Server().Post("/own", own);
        m_server.Server().Get("/own", own);
        m_server.Start();
    }
    std::string Base() const { return m_server.Base(); }
    int Port() const { return m_server.Port(); }
    std::vector<stSeen> Seen() const { return m_log.Seen(); }

private:
    CLoopbackServer m_server;
    CRequestLog m_log;
};

// A buffer without storage reads as an empty string; a null pointer must not reach the std::string
// constructor.
std::string Text(const CByteBuffer& buffer)
{
    return std::string(buffer.GetData() ? buffer.GetData() : "", (size_t)buffer.GetSize());
}

// Sends the same form body each time and returns the transfer's result, which the tests compare
// with libcurl's codes. The ten-second limit keeps a stuck transfer from hanging the run.
int Post(const std::string& url, CByteBuffer* reply)
{
    stHttpTransfer transfer;
    transfer.strUrl = url;
    transfer.strBody = "email=host1&password=s3cr3t";
    transfer.nTotalSeconds = 10;
    transfer.pReply = reply;
    return PerformHttpTransfer(transfer);
}

} // namespace

TEST(HttpTransferRedirect, ABodyNeverFollowsToAnotherOrigin)
{
    CRecorder other;
    CRedirector site;
    const std::string elsewhere = "http://127.0.0.1:" + std::to_string(other.Port()) + "/login";
    // The same port under another host name is another origin too.
    const std::string otherHost = "http://localhost:" + std::to_string(site.Port()) + "/own";
    struct stRow {
        std::string url;
        const char* proves;
    } rows[] = {
        {site.Base() + "/redirect/307?to=" + elsewhere, "a 307 to another port"},
        {site.Base() + "/redirect/308?to=" + elsewhere, "a 308 to another port"},
        {site.Base() + "/redirect/307?to=" + otherHost, "a 307 to another host name"},
    };
    for (const stRow& row : rows) {
        CByteBuffer reply;
        // The refusal comes back as CURLE_TOO_MANY_REDIRECTS even though only one redirect was
        // met, so that code does not always mean a long chain.
        EXPECT_EQ(Post(row.url, &reply), CURLE_TOO_MANY_REDIRECTS) << row.proves;
        EXPECT_EQ(Text(reply), "") << row.proves << ": the redirect's own body is no reply";
    }
    EXPECT_TRUE(other.Seen().empty()) << "nothing reached the other server";
    EXPECT_TRUE(site.Seen().empty());
}

TEST(HttpTransferRedirect, SameOriginKeepsTheBodyOtherRedirectsDropIt)
{
    CRecorder other;
    CRedirector site;
    CByteBuffer reply;
    ASSERT_EQ(Post(site.Base() + "/redirect/307?to=/own", &reply), CURLE_OK);
    EXPECT_EQ(Text(reply), "own");
    // Asserted before the entry is read, since indexing an empty vector is undefined. The count is
    // one because the redirect route does not record the first POST.
    ASSERT_EQ(site.Seen().size(), 1u);
    EXPECT_EQ(site.Seen()[0].strMethod, "POST");
    EXPECT_EQ(site.Seen()[0].strBody, "email=host1&password=s3cr3t") << "the same origin gets the body again";

    // A 303 (and 301, 302) continues as a GET without the body, wherever it points.
    std::string elsewhere = "http://127.0.0.1:" + std::to_string(other.Port()) + "/page";
    CByteBuffer got;
    // Another origin is acceptable here because the body is dropped: the other server must see a
    // GET with nothing in it, and its answer becomes the reply.
    ASSERT_EQ(Post(site.Base() + "/redirect/303?to=" + elsewhere, &got), CURLE_OK);
    EXPECT_EQ(Text(got), "recorded");
    ASSERT_EQ(other.Seen().size(), 1u);
    EXPECT_EQ(other.Seen()[0].strMethod, "GET");
    EXPECT_EQ(other.Seen()[0].strBody, "");
}
