// Shared by the engine's publishing and recording tests: the local RTMP server of
// tests/RtmpServer.h, ffprobe readings of written files, frames decoded from them
// and compared with the scene, and a look into the engine's log.
#pragma once
#include "EngineTestSupport.h"
#include "tests/RtmpServer.h"
#include <QPainter>
#include <QRect>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

inline long FileSize(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (long)info.st_size : -1;
}

// Every process below this one (a recording's muxer among them).
inline std::vector<int> Descendants()
{
    std::map<int, int> parents;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state;
        int parent = 0;
        rest >> state >> parent;
        parents[std::stoi(name)] = parent;
    }
    std::vector<int> below;
    std::set<int> ours = {getpid()};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parents)
            if (ours.count(parent) && ours.insert(pid).second) {
                below.push_back(pid);
                grew = true;
            }
    }
    return below;
}

// The file name of a process's executable; empty once it has ended.
inline std::string ExeName(int pid)
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).filename().string();
}

// The state letter of a process ('T' when stopped), or 0 once it is gone.
inline char StateOf(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return 0;
    return line[line.rfind(')') + 2];
}

// The recordings' muxers running below this process.
inline std::vector<int> RunningMuxers()
{
    std::vector<int> muxers;
    for (int pid : Descendants())
        if (ExeName(pid) == "obs-ffmpeg-mux" && StateOf(pid) != 'Z') muxers.push_back(pid);
    return muxers;
}

// Waits until every recording's muxer has finished its file: a stop waits for that
// only a moment.
inline bool RecordingsWritten()
{
    return WaitUntil([] { return RunningMuxers().empty(); });
}

// ffprobe's "key=value" lines of one stream ("v:0", "a:0") or of the format ("").
inline std::map<std::string, std::string> Probe(const std::string& path, const std::string& stream)
{
    std::string command = "ffprobe -v error ";
    command += stream.empty() ? "-show_entries format=duration,format_name"
                              : "-select_streams " + stream + " -show_entries stream=codec_name,width,height,r_frame_rate";
    command += " -of default=noprint_wrappers=1 '" + path + "' 2>/dev/null";
    std::map<std::string, std::string> values;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return values;
    char line[512];
    while (fgets(line, sizeof(line), pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        size_t equals = text.find('=');
        if (equals != std::string::npos) values[text.substr(0, equals)] = text.substr(equals + 1);
    }
    pclose(pipe);
    return values;
}

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How often the engine's log files (UTF-16LE, under the data folder) hold text.
inline int EngineLogCount(const std::string& dataFolder, const std::wstring& text)
{
    std::string needle;
    for (wchar_t c : text) {
        needle += (char)(c & 0xFF);
        needle += (char)((c >> 8) & 0xFF);
    }
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dataFolder + "/TALVERN/Logs", error)) {
        std::string log = ReadWholeFile(entry.path().string());
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + needle.size())) ++count;
    }
    return count;
}

// Whether any of the engine's log files holds text.
inline bool EngineLogContains(const std::string& dataFolder, const std::wstring& text)
{
    return EngineLogCount(dataFolder, text) > 0;
}

inline std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        files.push_back(entry.path().string());
    return files;
}

// What a program wrote to its standard output (and its error output when asked);
// run without a shell.
inline std::string CaptureOutput(const std::vector<std::string>& command, bool withErrors = false)
{
    int fds[2];
    if (command.empty() || pipe(fds) != 0) return "";
    // Spawned, not forked: the engine's threads run meanwhile, and a forked child
    // that allocates before it runs the program can wait forever on a lock one of
    // them held at the fork.
    std::vector<char*> argv;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (withErrors) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string output;
    char chunk[65536];
    for (ssize_t got; pid > 0 && (got = read(fds[0], chunk, sizeof(chunk))) != 0;)
        if (got > 0) output.append(chunk, (size_t)got);
        else if (errno != EINTR) break;
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return output;
}

// The mean loudness of a file's sound in dB, as ffmpeg measures it (-91 for
// silence); a value far below that when it has no sound.
inline double MeanVolumeDb(const std::string& path)
{
    std::string report = CaptureOutput({"ffmpeg", "-hide_banner", "-nostats", "-i", path, "-map", "0:a:0", "-af",
                                        "volumedetect", "-f", "null", "-"},
                                       true);
    size_t at = report.find("mean_volume:");
    return at == std::string::npos ? -1000.0 : atof(report.c_str() + at + 12);
}

inline double MediaSeconds(const std::string& path)
{
    // The longest track's own length: a fragmented MP4's picture starts two frames
    // after its sound, which the file's span would count as recorded time.
    double longest = 0;
    for (const char* track : {"v:0", "a:0"}) {
        std::string command = "ffprobe -v error -select_streams " + std::string(track) +
                              " -show_entries stream=duration -of default=noprint_wrappers=1:nokey=1 '" + path +
                              "' 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) continue;
        char line[64] = {};
        if (fgets(line, sizeof line, pipe)) longest = std::max(longest, atof(line));
        pclose(pipe);
    }
    return longest > 0 ? longest : atof(Probe(path, "")["duration"].c_str());
}

// A running output's rates as the engine reports them over a measured second. A
// starved encoder (two cores shared with busy programs) may write nothing for
// seconds: stretches are measured until one holds frames, within a bound; pass lets
// the given milliseconds go by (pumping a window's messages where the test has one).
struct stOutputRates {
    int fps = 0, bytesPerSecond = 0;
};

inline stOutputRates MeasureOutputRates(IObsCore* core, const std::function<void(int)>& pass)
{
    stOutputRates rates;
    core->GetStatFps();   // starts a measuring second
    auto ceiling = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEngineWaitMs);
    while (rates.fps == 0 && std::chrono::steady_clock::now() < ceiling) {
        pass(1500);
        rates.fps = core->GetStatFps();
        rates.bytesPerSecond = core->GetStatBytesPerSecond();
    }
    return rates;
}

// The time the packets of one stream ("v:0", "a:0") written so far span, in seconds:
// ffprobe reads a file still growing, or cut, up to its last whole packet. 0 while it
// holds fewer than two.
inline double SecondsWritten(const std::string& path, const std::string& stream)
{
    std::string times = CaptureOutput({"ffprobe", "-v", "quiet", "-select_streams", stream, "-show_entries",
                                       "packet=pts_time", "-of", "csv=p=0", path});
    double first = -1, last = -1;
    for (size_t at = 0; at < times.size();) {
        size_t end = times.find('\n', at);
        if (end == std::string::npos) end = times.size();
        std::string line = times.substr(at, end - at);
        if (!line.empty() && line.find_first_not_of("0123456789.\r") == std::string::npos) {
            double t = atof(line.c_str());
            if (first < 0) first = t;
            last = t;
        }
        at = end + 1;
    }
    return first < 0 ? 0.0 : last - first;
}

inline double VideoSecondsWritten(const std::string& path)
{
    return SecondsWritten(path, "v:0");
}

// The time of the first video frame ffprobe reads after seeking to `seconds`: the
// keyframe at or before it in a file that can seek, the file's start in one that cannot.
inline double VideoTimeAfterSeek(const std::string& path, double seconds)
{
    std::string line = CaptureOutput({"ffprobe", "-v", "quiet", "-select_streams", "v:0", "-read_intervals",
                                      std::to_string(seconds) + "%+#1", "-show_entries", "frame=pts_time", "-of",
                                      "csv=p=0", path});
    return line.empty() ? -1.0 : atof(line.c_str());
}

// The sound and picture packets a written stream or file holds: 0 for a file of
// headers only, or none at all.
inline int MediaPacketsIn(const std::string& path)
{
    if (FileSize(path) <= 0) return 0;
    std::string lines = CaptureOutput({"ffprobe", "-v", "quiet", "-show_entries", "packet=stream_index", "-of",
                                       "csv=p=0", path});
    return (int)std::count(lines.begin(), lines.end(), '\n');
}

// The bytes of a file that hold no packet ffmpeg reads: its headers and indexes, and a
// torn tail that no longer reads. A cut file that keeps what was written leaves little
// more than its last fragment here; one without its index leaves all of it.
inline long UnreadBytes(const std::string& path)
{
    std::string sizes = CaptureOutput({"ffprobe", "-v", "quiet", "-show_entries", "packet=size", "-of", "csv=p=0",
                                       path});
    long read = 0;
    for (size_t at = 0; at < sizes.size();) {
        size_t end = sizes.find('\n', at);
        if (end == std::string::npos) end = sizes.size();
        read += atol(sizes.substr(at, end - at).c_str());
        at = end + 1;
    }
    return FileSize(path) - read;
}

// The frames of one stream ("v:0", "a:0") that ffmpeg decodes from a file: 0 for a
// file it cannot read (an MP4 without its index) or without that stream.
inline int DecodedFrames(const std::string& path, const std::string& stream)
{
    std::string count = CaptureOutput({"ffprobe", "-v", "quiet", "-count_frames", "-select_streams", stream,
                                       "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
    return atoi(count.c_str());
}

// The video frame shown `seconds` into a written stream or file, as ffmpeg decodes
// it; a null image when there is none.
inline QImage DecodeFrameAt(const std::string& path, double seconds)
{
    std::string png = CaptureOutput({"ffmpeg", "-v", "error", "-ss", std::to_string(seconds), "-i", path, "-frames:v",
                                     "1", "-f", "image2pipe", "-c:v", "png", "-"});
    QImage frame;
    frame.loadFromData(reinterpret_cast<const uchar*>(png.data()), (int)png.size(), "PNG");
    return frame.convertToFormat(QImage::Format_RGB32);
}

// What a frame of the scene shows: colours at points (a small block around each is
// averaged, as the encoder blurs single pixels) and, when textArea is set, the
// white pixels of a text inside that rectangle.
struct stSceneLook {
    std::vector<stExpectedPixel> pixels;
    QRect textArea;
    int minTextPixels = 40;
};

inline QColor AverageAround(const QImage& frame, int x, int y)
{
    int r = 0, g = 0, b = 0, n = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            if (!frame.valid(x + dx, y + dy)) continue;
            QColor c = frame.pixelColor(x + dx, y + dy);
            r += c.red(), g += c.green(), b += c.blue(), ++n;
        }
    return n ? QColor(r / n, g / n, b / n) : QColor();
}

inline int WhitePixelsIn(const QImage& frame, const QRect& area)
{
    int count = 0;
    QRect inside = area.intersected(frame.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            QColor c = frame.pixelColor(x, y);
            count += c.red() > 200 && c.green() > 200 && c.blue() > 200;
        }
    return count;
}

// "" when the frame shows the look, otherwise what differs.
inline std::string LookMismatch(const QImage& frame, const stSceneLook& look, int tolerance = 24)
{
    if (frame.isNull()) return "no frame decoded";
    std::string report;
    for (const stExpectedPixel& e : look.pixels) {
        QColor c = AverageAround(frame, e.x, e.y);
        bool near = std::abs(c.red() - e.color.red()) <= tolerance && std::abs(c.green() - e.color.green()) <= tolerance &&
                    std::abs(c.blue() - e.color.blue()) <= tolerance;
        if (!near)
            report += "(" + std::to_string(e.x) + "," + std::to_string(e.y) + ") is rgb " + std::to_string(c.red()) +
                      " " + std::to_string(c.green()) + " " + std::to_string(c.blue()) + "; ";
    }
    if (!look.textArea.isEmpty()) {
        int white = WhitePixelsIn(frame, look.textArea);
        if (white < look.minTextPixels) report += "only " + std::to_string(white) + " white text pixels; ";
    }
    return report;
}

inline std::string FrameMismatchAt(const std::string& path, double seconds, const stSceneLook& look)
{
    std::string report = LookMismatch(DecodeFrameAt(path, seconds), look);
    return report.empty() ? "" : "at " + std::to_string(seconds) + " s: " + report;
}

// Checks frames from the start, the middle and the end of what was written.
inline std::string RecordedSceneMismatch(const std::string& path, const stSceneLook& look)
{
    double seconds = MediaSeconds(path);
    if (seconds <= 0) return "no duration: " + path;
    std::string report;
    for (double at : {std::min(0.3, seconds / 4), seconds / 2, std::max(0.0, seconds - 0.5)})
        report += FrameMismatchAt(path, at, look);
    return report;
}

// The engine's own picture of this moment (BGRA rows) as an image.
inline QImage CurrentPicture(IObsCore* core)
{
    int rowBytes = 0, height = 0;
    std::vector<uint8_t> picture = GrabPicture(core, &rowBytes, &height);
    if (picture.empty()) return QImage();
    QImage view(picture.data(), core->GetVideoWidth(), height, rowBytes, QImage::Format_ARGB32);
    return view.convertToFormat(QImage::Format_RGB32);   // a copy: the buffer goes
}

// Waits until the engine's composed picture shows the look. The engine paints its
// texts and decodes pictures off the caller's thread, so a source just made may not
// be drawn yet: what checks the drawn scene (a recording's first frames) starts
// after this. The bound only ends a failure.
inline bool WaitForLook(IObsCore* core, const stSceneLook& look)
{
    return WaitUntil([&] { return LookMismatch(CurrentPicture(core), look).empty(); });
}

// Saves a decoded frame beside the engine's picture, for a look by eye, in the test
// program's folder; the path comes back.
inline std::string SaveSideBySide(const QImage& decoded, const QImage& current, const char* name)
{
    QImage both(decoded.width() + current.width() + 8, std::max(decoded.height(), current.height()),
                QImage::Format_RGB32);
    both.fill(Qt::darkGray);
    QPainter painter(&both);
    painter.drawImage(0, 0, decoded);
    painter.drawImage(decoded.width() + 8, 0, current);
    painter.end();
    std::string path = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/" + name;
    both.save(QString::fromStdString(path), "PNG");
    return path;
}

// The scene every publishing and recording test writes, on a canvas of any size: a
// green picture over the top left quarter and a white text in the bottom right one,
// on the black canvas. `look` is what a frame shows; `hidden` what it shows once the
// picture is hidden.
struct stTestScene {
    std::wstring picture, text;
    stSceneLook look, hidden;
};

inline bool AddTestScene(IObsCore* core, const std::string& folder, stTestScene* scene)
{
    const QColor green(0, 255, 0), black(0, 0, 0);
    int width = core->GetVideoWidth(), height = core->GetVideoHeight();
    std::wstring path = WritePicture(folder, "scene-green.png", width / 2, height / 2, green);
    scene->picture = core->AddImageSource(path.c_str(), 100, false, 0, 20, 20, 0);
    wchar_t content[] = L"直播 LIVE";
    wchar_t face[] = L"微软雅黑";
    stTextInfo info;
    info.pText = content;
    info.pFontFace = face;
    info.nFontSize = height / 6;
    info.dwColor = 0xFFFFFFFF;
    scene->text = core->AddTextSource(&info, nullptr, 0);
    if (scene->picture.empty() || scene->text.empty()) return false;
    if (core->SetSourcePosition(scene->text.c_str(), width / 2 + 10, height / 2 + 10) != 1) return false;
    QRect textArea(width / 2, height / 2, width / 2, height / 2);
    scene->look = {{{width / 4, height / 4, green}, {width * 3 / 4, height / 4, black}}, textArea};
    scene->hidden = {{{width / 4, height / 4, black}, {width * 3 / 4, height / 4, black}}, textArea};
    // What is recorded or pushed next starts from the whole scene, text included.
    return WaitForLook(core, scene->look);
}

// A small tmpfs of its own at folder: a disk that fills, or one that cannot be written
// (readOnly). Mounting needs root, as in the project's CI container; Ready() is false
// where it is not allowed, and the cases that need one skip.
class CSmallDisk {
public:
    CSmallDisk(const std::string& folder, long bytes, bool readOnly = false) : m_folder(folder)
    {
        std::filesystem::create_directories(folder);
        std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        m_bMounted = mount("none", folder.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) == 0;
    }
    ~CSmallDisk()
    {
        if (m_bMounted) umount2(m_folder.c_str(), MNT_DETACH);
    }
    CSmallDisk(const CSmallDisk&) = delete;
    CSmallDisk& operator=(const CSmallDisk&) = delete;
    bool Ready() const { return m_bMounted; }
    long FreeBytes() const
    {
        struct statvfs disk;
        return statvfs(m_folder.c_str(), &disk) == 0 ? (long)(disk.f_bavail * disk.f_frsize) : -1;
    }
    // Fills the disk with a file of its own (not a recording) until at most leftBytes are free.
    bool FillBut(long leftBytes)
    {
        std::ofstream filler(m_folder + "/.filler", std::ios::binary);
        std::string block(4096, 'x');
        while (FreeBytes() > leftBytes && filler.write(block.data(), (std::streamsize)block.size())) filler.flush();
        return FreeBytes() <= leftBytes;
    }

private:
    std::string m_folder;
    bool m_bMounted = false;
};
