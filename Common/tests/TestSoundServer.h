// A sound server of the test's own, for tests that listen to what was played: a
// PulseAudio child on a private socket with one null sink (and any further modules
// the test names), reachable only through PULSE_SERVER, and a recorder on the sink's
// monitor writing raw 16-bit mono samples. Start is false where the programs
// (pulseaudio, pactl; parec for recording) are not installed.
#pragma once
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace sound_test {

inline std::string FindProgram(const std::string& name)
{
    const char* path = getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

inline std::string RunCapture(const std::string& command)
{
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, count);
    pclose(pipe);
    return out;
}

// Lines of "pactl list short <what>" (sink-inputs, source-outputs, ...).
inline std::vector<std::string> ListShort(const std::string& what)
{
    std::vector<std::string> lines;
    std::string out = RunCapture("pactl list short " + what);
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        if (end > start) lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Checks the condition every 20 ms until it holds or the bound passes.
inline bool WaitUntil(const std::function<bool()>& condition, int seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// A 16-bit tone of the given frequency.
inline std::vector<int16_t> Tone(int rate, double seconds, int amplitude, double hertz = 440.0)
{
    std::vector<int16_t> samples((size_t)(rate * seconds));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (int16_t)(amplitude * std::sin(2.0 * M_PI * hertz * (double)i / rate));
    return samples;
}

inline std::vector<int16_t> ReadSamples(const std::string& path)
{
    std::vector<int16_t> samples;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return samples;
    int16_t buffer[4096];
    size_t count;
    while ((count = fread(buffer, 2, 4096, file)) > 0) samples.insert(samples.end(), buffer, buffer + count);
    fclose(file);
    return samples;
}

inline int PeakOf(const std::vector<int16_t>& samples)
{
    int peak = 0;
    for (int16_t sample : samples) peak = std::max(peak, std::abs((int)sample));
    return peak;
}

// The level a tone was heard at: the median of the peaks of its 10 ms blocks. The
// sound's edges (its start and end, and any gap where a player starved on a busy
// machine fell behind) ring for a few samples up to a tenth above the level as the
// server resamples them; the median leaves those blocks out.
inline int TonePeak(const std::vector<int16_t>& samples, int rate, int floor = 64)
{
    size_t block = (size_t)std::max(1, rate / 100);
    std::vector<int> peaks;
    for (size_t start = 0; start + block <= samples.size(); start += block) {
        int peak = 0;
        for (size_t i = start; i < start + block; ++i) peak = std::max(peak, std::abs((int)samples[i]));
        if (peak > floor) peaks.push_back(peak);
    }
    if (peaks.empty()) return 0;
    std::nth_element(peaks.begin(), peaks.begin() + (long)peaks.size() / 2, peaks.end());
    return peaks[peaks.size() / 2];
}

// How long the sound was heard: its samples louder than the floor (a sine spends a
// fraction of a percent below it), without the gaps a starved player leaves.
inline double HeardSeconds(const std::vector<int16_t>& samples, int rate, int floor = 64)
{
    size_t loud = 0;
    for (int16_t sample : samples) loud += std::abs((int)sample) > floor;
    return (double)loud / rate;
}

// The samples louder than the floor, which is where the sound was heard.
inline std::vector<int16_t> HeardPart(const std::vector<int16_t>& samples, int floor = 64)
{
    size_t first = samples.size(), last = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs((int)samples[i]) > floor) {
            first = std::min(first, i);
            last = i;
        }
    return first < samples.size() ? std::vector<int16_t>(samples.begin() + (long)first, samples.begin() + (long)last + 1)
                                  : std::vector<int16_t>();
}

// Level of the whole recording in dB below full scale; -200 for digital silence.
inline double RmsDbfs(const std::vector<int16_t>& samples)
{
    double sum = 0;
    for (int16_t sample : samples) sum += (double)sample * sample;
    if (samples.empty() || sum == 0) return -200.0;
    return 20.0 * std::log10(std::sqrt(sum / (double)samples.size()) / 32768.0);
}

// The frequency of a pure tone from the typical distance between its rising zero
// crossings (a gap in the sound does not change it).
inline double ToneHertz(const std::vector<int16_t>& samples, int rate)
{
    std::vector<size_t> periods;
    size_t last = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] >= 0 || samples[i] < 0) continue;
        if (last > 0) periods.push_back(i - last);
        last = i;
    }
    if (periods.empty()) return 0.0;
    std::nth_element(periods.begin(), periods.begin() + (long)periods.size() / 2, periods.end());
    return (double)rate / (double)periods[periods.size() / 2];
}

class CTestSoundServer {
public:
    static constexpr const char* kSink = "kavro_test";
    static constexpr const char* kSinkDescription = "KavroTestSpeaker";
    static constexpr int kRate = 22050;   // of the recordings

    CTestSoundServer() = default;
    CTestSoundServer(const CTestSoundServer&) = delete;
    CTestSoundServer& operator=(const CTestSoundServer&) = delete;
    ~CTestSoundServer()
    {
        StopWatching();
        StopRecording();
        Stop();
    }

    // The server's files (socket, log) go in folder; PULSE_SERVER points at it from then on.
    bool Start(const std::string& folder, const std::vector<std::string>& extraModules = {})
    {
        std::string program = FindProgram("pulseaudio");
        if (program.empty() || FindProgram("pactl").empty()) return false;
        std::string socket = folder + "/native";
        std::vector<std::string> args = {program, "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
                                         "--disable-shm=yes", "--realtime=no", "--high-priority=no", "-F", "/dev/null",
                                         std::string("--load=module-null-sink sink_name=") + kSink +
                                             " sink_properties=device.description=" + kSinkDescription,
                                         "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket};
        for (const std::string& module : extraModules) args.push_back("--load=" + module);
        m_server = Spawn(args,
                         {"HOME=" + folder, "XDG_RUNTIME_DIR=" + folder, "XDG_CONFIG_HOME=" + folder,
                          "PULSE_RUNTIME_PATH=" + folder + "/runtime",
                          // A bus address of its own, so no session bus is ever launched for it.
                          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder + "/no-bus"},
                         folder + "/server.log");
        if (m_server <= 0) return false;
        setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        return WaitUntil([] { return RunCapture("pactl info").find("Server String") != std::string::npos; }, 30);
    }

    void Stop() { StopProcess(m_server); }

    // Records the sink's monitor (or another of the server's inputs) until
    // StopRecording; true once the recorder is connected.
    bool StartRecording(const std::string& path, const std::string& device = std::string(kSink) + ".monitor")
    {
        std::string parec = FindProgram("parec");
        if (parec.empty() || m_server <= 0) return false;
        size_t before = ListShort("source-outputs").size();
        m_recorder = Spawn({parec, "--device=" + device, "--raw", "--format=s16le",
                            "--channels=1", "--rate=" + std::to_string(kRate), "--latency-msec=20"},
                           {}, path);
        return m_recorder > 0 && WaitUntil([before] { return ListShort("source-outputs").size() > before; }, 30);
    }

    void StopRecording() { StopProcess(m_recorder); }

    // Waits until the recording holds the given time more than it does now, so that
    // what the monitor still buffers has reached the file.
    static bool RecordFurther(const std::string& path, int milliseconds)
    {
        long target = FileSize(path) + 2L * kRate * milliseconds / 1000;
        return WaitUntil([&] { return FileSize(path) >= target; }, 30);
    }

    // No stream plays into the sink any more.
    static bool Quiet() { return ListShort("sink-inputs").empty(); }

    // Follows the server's events from now on ("pactl subscribe" into a file), so that
    // a stream that came and went between two looks is still seen, however seldom a
    // busy machine looks; true once the watch is known to listen (a client that
    // connected after it was reported).
    bool StartWatching(const std::string& path)
    {
        std::string pactl = FindProgram("pactl");
        if (pactl.empty() || m_server <= 0) return false;
        StopWatching();
        m_events = path;
        m_watcher = Spawn({pactl, "subscribe"}, {}, path);
        return m_watcher > 0 && WaitUntil([this] {
            RunCapture("pactl info");
            return Events("on client") > 0;
        }, 30);
    }
    void StopWatching() { StopProcess(m_watcher); }
    // Streams that began and that ended playing since the watch started.
    int StreamsBegun() const { return Events("'new' on sink-input"); }
    int StreamsEnded() const { return Events("'remove' on sink-input"); }

private:
    int Events(const std::string& kind) const
    {
        std::string text = ReadText(m_events);
        int count = 0;
        for (size_t at = text.find(kind); at != std::string::npos; at = text.find(kind, at + 1)) ++count;
        return count;
    }
    static std::string ReadText(const std::string& path)
    {
        std::string text;
        if (FILE* file = fopen(path.c_str(), "rb")) {
            char buffer[4096];
            for (size_t count; (count = fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, count);
            fclose(file);
        }
        return text;
    }
    static long FileSize(const std::string& path)
    {
        FILE* file = fopen(path.c_str(), "rb");
        if (!file) return -1;
        fseek(file, 0, SEEK_END);
        long size = ftell(file);
        fclose(file);
        return size;
    }

    // Runs a program with its output in a file; the caller stops it by pid.
    static pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                       const std::string& output)
    {
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> envStrings(extraEnv);
        for (char** e = environ; *e; ++e) envStrings.push_back(*e);
        std::vector<char*> envp;
        for (std::string& entry : envStrings) envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    static void StopProcess(pid_t& pid)
    {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }

    pid_t m_server = -1;
    pid_t m_recorder = -1;
    pid_t m_watcher = -1;
    std::string m_events;
};

} // namespace sound_test
