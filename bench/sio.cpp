// socket.io event throughput: sio::client against node's socket.io-client 2.x,
// both receiving the same burst of "tick" events from one socket.io 2.x server
// (bench/sio_server) in the same run. The server writes the events' frames,
// made in advance, in one go, so the clients' receiving speed is what counts.
//
//   bench_sio [count]       default 200000 events per run
//
// Each side runs three times and its best run counts; the time runs from the
// "start" emit to the last event handled.
#include "sio/sio_client.h"

#include <rapidjson/document.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const int kRuns = 3;

// Starts "node args..." in the benchmark folder; its stdin and stdout become pipes.
struct stChild {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
};

bool Spawn(const std::vector<std::string>& args, stChild& child)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addchdir_np(&actions, SIO_BENCH_SERVER_DIR);
    std::vector<std::string> all = {"node"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawnp(&child.pid, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    child.in = in[1];
    child.out = out[0];
    return rc == 0;
}

// The child's first output line, parsed as JSON.
bool ReadJsonLine(int fd, rapidjson::Document& doc, int timeoutMs)
{
    std::string line;
    while (line.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buffer[512];
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n <= 0)
            return false;
        line.append(buffer, n);
    }
    doc.Parse(line.c_str());
    return doc.IsObject();
}

void Stop(stChild& child)
{
    close(child.in);
    close(child.out);
    for (int i = 0; i < 100 && waitpid(child.pid, nullptr, WNOHANG) == 0; ++i)
        usleep(10000);
    if (kill(child.pid, SIGKILL) == 0)
        waitpid(child.pid, nullptr, 0);
}

// One run of sio::client; events per second, or 0 on failure.
double RunOurs(int port, int count)
{
    std::mutex lock;
    std::condition_variable done;
    std::atomic<int> received{0};
    int64_t sum = 0; // network thread only until the wait ends
    bool joined = false;
    sio::client c;
    sio::socket::ptr s = c.socket("");
    s->on("tick", [&](sio::event& ev) {
        // The same work as the reference client: read one field of the object.
        sum += ev.get_message()->get_map().at("id")->get_int();
        if (++received == count) {
            std::lock_guard<std::mutex> guard(lock);
            done.notify_all();
        }
    });
    c.set_socket_open_listener([&](const std::string&) {
        std::lock_guard<std::mutex> guard(lock);
        joined = true;
        done.notify_all();
    });
    c.connect("http://127.0.0.1:" + std::to_string(port));
    std::unique_lock<std::mutex> guard(lock);
    if (!done.wait_for(guard, std::chrono::seconds(10), [&] { return joined; }))
        return 0;
    auto start = std::chrono::steady_clock::now();
    s->emit("start", sio::int_message::create(count));
    bool all = done.wait_for(guard, std::chrono::seconds(120), [&] { return received == count; });
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    guard.unlock();
    c.sync_close();
    if (!all || sum != (int64_t)count * (count + 1) / 2)
        return 0;
    return count / seconds;
}

// One run of node's socket.io-client; events per second, or 0 on failure.
double RunReference(int port, int count)
{
    stChild child;
    if (!Spawn({"client.js", std::to_string(port), std::to_string(count)}, child))
        return 0;
    rapidjson::Document doc;
    bool ok = ReadJsonLine(child.out, doc, 130000) && doc.HasMember("seconds") && doc["events"].GetInt() == count;
    Stop(child);
    return ok ? count / doc["seconds"].GetDouble() : 0;
}

} // namespace

int main(int argc, char** argv)
{
    int count = argc > 1 ? atoi(argv[1]) : 200000;
    if (count <= 0) {
        fprintf(stderr, "usage: bench_sio [count]\n");
        return 2;
    }
    stChild server;
    rapidjson::Document hello;
    if (!Spawn({"server.js", std::to_string(count)}, server) || !ReadJsonLine(server.out, hello, 15000) || !hello.HasMember("port")) {
        fprintf(stderr, "bench_sio: the node server did not start (npm ci in bench/sio_server)\n");
        return 1;
    }
    int port = hello["port"].GetInt();

    double ours = 0, reference = 0;
    for (int run = 0; run < kRuns; ++run) {
        double a = RunOurs(port, count);
        double b = RunReference(port, count);
        printf("run %d: sio::client %.0f events/s, node socket.io-client %.0f events/s\n", run + 1, a, b);
        if (a > ours)
            ours = a;
        if (b > reference)
            reference = b;
    }
    Stop(server);
    if (ours <= 0 || reference <= 0) {
        fprintf(stderr, "bench_sio: a run failed\n");
        return 1;
    }
    printf("sio::client: %.0f events/s (%d events)\n", ours, count);
    printf("node socket.io-client 2.5.0: %.0f events/s\n", reference);
    printf("ratio: %.2f (target >= 1.0)\n", ours / reference);
    return 0;
}
