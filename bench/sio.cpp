// socket.io event throughput: sio::client against node's socket.io-client 2.x,
// both receiving the same burst of "tick" events from one socket.io 2.x server
// (bench/sio_server) in the same run. The server writes the events' frames,
// made in advance, in one go, so the clients' receiving speed is what counts.
//
//   bench_sio [count]       default 200000 events per run
//
// Each side runs three times and its best run counts; the time runs from the
// "start" emit to the last event handled. Besides events per second, each side's
// events per CPU second (user and system of its process over the same span) are
// printed: on a busy machine the wall clock measures the neighbours, the CPU time
// much less so.
#include "sio/sio_client.h"

#include <rapidjson/document.h>

#include <algorithm>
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
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const int kRuns = 3;

// Events per second of wall clock and of CPU time; zero when the run failed.
struct stRate {
    double wall = 0;
    double cpu = 0;
};

double SelfCpuSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + (double)usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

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

// One run of sio::client.
stRate RunOurs(int port, int count)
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
        return {};
    auto start = std::chrono::steady_clock::now();
    double cpuStart = SelfCpuSeconds();
    s->emit("start", sio::int_message::create(count));
    bool all = done.wait_for(guard, std::chrono::seconds(120), [&] { return received == count; });
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpu = SelfCpuSeconds() - cpuStart;
    guard.unlock();
    c.sync_close();
    if (!all || sum != (int64_t)count * (count + 1) / 2)
        return {};
    return {count / seconds, count / cpu};
}

// One run of node's socket.io-client.
stRate RunReference(int port, int count)
{
    stChild child;
    if (!Spawn({"client.js", std::to_string(port), std::to_string(count)}, child))
        return {};
    rapidjson::Document doc;
    bool ok = ReadJsonLine(child.out, doc, 130000) && doc.HasMember("seconds") && doc.HasMember("cpu") &&
              doc["events"].GetInt() == count;
    Stop(child);
    return ok ? stRate{count / doc["seconds"].GetDouble(), count / doc["cpu"].GetDouble()} : stRate{};
}

void KeepBest(const stRate& run, stRate& best)
{
    best.wall = std::max(best.wall, run.wall);
    best.cpu = std::max(best.cpu, run.cpu);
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

    stRate ours, reference;
    for (int run = 0; run < kRuns; ++run) {
        stRate a = RunOurs(port, count);
        stRate b = RunReference(port, count);
        printf("run %d: sio::client %.0f events/s (%.0f per CPU s), node socket.io-client %.0f events/s (%.0f per CPU s)\n",
               run + 1, a.wall, a.cpu, b.wall, b.cpu);
        KeepBest(a, ours);
        KeepBest(b, reference);
    }
    Stop(server);
    if (ours.wall <= 0 || reference.wall <= 0) {
        fprintf(stderr, "bench_sio: a run failed\n");
        return 1;
    }
    printf("sio::client: %.0f events/s, %.0f events per CPU s (%d events)\n", ours.wall, ours.cpu, count);
    printf("node socket.io-client 2.5.0: %.0f events/s, %.0f events per CPU s\n", reference.wall, reference.cpu);
    printf("ratio: %.2f by the clock, %.2f by CPU time (target >= 2.0)\n", ours.wall / reference.wall,
           ours.cpu / reference.cpu);
    return 0;
}
