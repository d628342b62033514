// A hostile site on one loopback port, for the tests that play an attacker who
// controls the site's replies: every path answers what the test set for it (a
// body, a status, a redirect, or a trickle of one byte a second), and every
// request is noted.
#pragma once
#include "LoopbackServer.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace startup_test {

struct stHostileAnswer {
    std::string strBody;
    int nStatus = 200;
    std::string strLocation;   // sent as "Location" when not empty
    bool bTrickle = false;     // one byte a second, never ending
};

inline stHostileAnswer Body(const std::string& body, int status = 200)
{
    stHostileAnswer answer;
    answer.strBody = body;
    answer.nStatus = status;
    return answer;
}

inline stHostileAnswer Redirect(int status, const std::string& location)
{
    stHostileAnswer answer = Body("", status);
    answer.strLocation = location;
    return answer;
}

inline stHostileAnswer Trickle()
{
    stHostileAnswer answer;
    answer.bTrickle = true;
    return answer;
}

struct stHostileRequest {
    std::string strMethod, strPath, strBody;
};

class CHostileSite {
public:
    CHostileSite()
    {
        auto answer = [this](const httplib::Request& request, httplib::Response& response) {
            stHostileAnswer reply;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_requests.push_back({request.method, request.path, request.body});
                auto it = m_answers.find(request.path);
                reply = it != m_answers.end() ? it->second : m_default;
            }
            response.status = reply.nStatus;
            if (!reply.strLocation.empty()) response.set_header("Location", reply.strLocation);
            if (!reply.bTrickle) {
                response.set_content(reply.strBody, "application/json");
                return;
            }
            response.set_chunked_content_provider("application/json", [this](size_t, httplib::DataSink& sink) {
                for (int i = 0; i < 10 && !m_bStopping; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return !m_bStopping && sink.write("[", 1);
            });
        };
        m_server.Server().Get(R"(/.*)", answer);
        m_server.Server().Post(R"(/.*)", answer);
        m_server.Start();
    }
    ~CHostileSite()
    {
        m_bStopping = true;
        m_server.Stop();
    }

    int Port() const { return m_server.Port(); }
    std::string Base() const { return m_server.Base(); }
    // The answer of one path, and of every path not set.
    void Answer(const std::string& path, const stHostileAnswer& answer)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_answers[path] = answer;
    }
    void AnswerOthers(const stHostileAnswer& answer)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_default = answer;
    }
    std::vector<stHostileRequest> Requests()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_requests;
    }

private:
    CLoopbackServer m_server;
    std::atomic<bool> m_bStopping{false};
    std::mutex m_lock;
    std::map<std::string, stHostileAnswer> m_answers;
    stHostileAnswer m_default = Body("", 404);
    std::vector<stHostileRequest> m_requests;
};

// JSON nested `depth` levels deep (arrays), and an object of `count` members.
inline std::string DeepJson(int depth)
{
    return std::string((size_t)depth, '[') + std::string((size_t)depth, ']');
}

inline std::string WideJson(int count)
{
    std::string text = "{";
    for (int i = 0; i < count; ++i) text += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":\"v\"";
    return text + "}";
}

} // namespace startup_test
