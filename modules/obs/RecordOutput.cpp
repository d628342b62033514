#include "RecordOutput.h"
#include "EngineLog.h"
#include "IObsCore.h"
#include "SourceKinds.h"
#include "win32/Process.h"
#include "win32/Thread.h"
#include <obs-module.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
}

namespace {

const char kOutputId[] = "kavro_record";
const char kMuxerPath[] = "/usr/lib/x86_64-linux-gnu/obs-plugins/obs-ffmpeg/obs-ffmpeg-mux";
// What a muxer that takes nothing may have queued before its recording fails: many
// minutes at the bit rates offered, kept for the muxer should it go on.
const size_t kMaxQueuedBytes = 128u << 20;
// The muxer's pipe holds this much, so that more of a recording's end is with the
// muxer, not in this process, when the program ends while the muxer is slow.
const int kPipeBytes = 1 << 20;
// A start writes this much where its file goes first: a disk that cannot take it
// fails the start rather than leave an empty file behind a muxer that ends at once.
const size_t kProbeBytes = 64u << 10;
// A disk with less free than this when its muxer gave up is full.
const unsigned long long kFullDiskBytes = 1u << 20;
// A cut file plays when a picture is found among its first packets (its sound and
// picture are interleaved, a fraction of a second apart).
const int kPacketsLookedAt = 256;

// One packet as the muxer reads it from its input: this header, then the data.
struct stMuxPacketHeader {
    int64_t pts;
    int64_t dts;
    uint32_t size;
    uint32_t track;
    int32_t type;   // 0 video, 1 audio
    bool keyframe;
};
static_assert(sizeof(stMuxPacketHeader) == 32, "the muxer reads 32-byte packet headers");

// A muxer process and what is still to be handed to it. Every field is guarded by
// the registry's lock; the writer thread owns the descriptor.
struct stMuxerFeed {
    std::string path;
    int pid = -1;
    int input = -1;                    // the write end of the muxer's input
    std::deque<std::string> chunks;    // headers and data, in order
    size_t queued = 0;                 // bytes queued or being written
    bool closed = false;               // its input ends after the queue
    bool full = false;                 // the queue took no more: the recording ended there
    bool failed = false;               // the muxer takes no more: it ended
    int failure = 0;                   // why the file was cut (ObsRecordFailure); 0: written whole
    bool keptNothing = false;          // the muxer ended leaving a file that plays nothing
};

struct stMuxers {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::shared_ptr<stMuxerFeed>> running;   // until each muxer has ended
};

// Lives as long as the module, which is never unloaded; writers may outlive libobs.
stMuxers& Muxers()
{
    static stMuxers* muxers = new stMuxers;
    return *muxers;
}

// libobs' side of one recording output. Packets come on libobs' encoder threads one
// at a time; start and stop on the caller's.
struct stRecordOutput {
    obs_output_t* output = nullptr;
    std::mutex lock;
    std::shared_ptr<stMuxerFeed> feed;   // while capturing
    bool sentHeaders = false;            // packet threads only
    bool heldPicture = false;            // packet threads only: the file holds one
    bool heldSound = false;              // packet threads only
    std::atomic<bool> capturing{false};
    std::atomic<bool> stopping{false};
    std::atomic<int64_t> stopUsec{0};
    std::atomic<uint64_t> totalBytes{0};
    std::atomic<int> failure{0};         // why it did not start or ended by itself (ObsRecordFailure)
    std::atomic<bool> keptNothing{false};  // it ended by itself, its file playing nothing
};

const wchar_t* FailureText(int failure)
{
    switch (failure) {
    case OBS_RECORD_NOT_WRITABLE: return L"the file cannot be written";
    case OBS_RECORD_DISK_FULL: return L"the disk is full";
    case OBS_RECORD_NO_MUXER: return L"the muxer did not start";
    case OBS_RECORD_MUXER_ENDED: return L"its muxer ended";
    case OBS_RECORD_TOO_SLOW: return L"its muxer took nothing while its queue filled";
    default: return L"the encoder failed";
    }
}

bool DiskFull(const std::string& path)
{
    struct statvfs disk;
    std::string folder = path.substr(0, path.rfind('/') + 1);
    return statvfs(folder.c_str(), &disk) == 0 && (unsigned long long)disk.f_bavail * disk.f_frsize < kFullDiskBytes;
}

// Whether a file a muxer left holds a whole picture to play: an MP4 cut before its
// first fragment holds none. Read as a file only, and only its first packets.
bool HoldsAPicture(const std::string& path)
{
    AVFormatContext* context = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // Named as a file: a folder's colon would otherwise be read as a protocol.
    int code = avformat_open_input(&context, ("file:" + path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (code != 0) return false;
    AVPacket* packet = av_packet_alloc();
    bool found = false;
    for (int read = 0; packet && !found && read < kPacketsLookedAt && av_read_frame(context, packet) >= 0; ++read) {
        const AVCodecParameters* codec = context->streams[packet->stream_index]->codecpar;
        found = codec->codec_type == AVMEDIA_TYPE_VIDEO && (packet->flags & AV_PKT_FLAG_KEY) &&
                !(packet->flags & AV_PKT_FLAG_CORRUPT) && packet->size > 0;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return found;
}

// Why a muxer that took no more input ended: killed or failed, or it could not write.
int MuxerFailure(int code, const std::string& path)
{
    if (code >= 0 && DiskFull(path)) return OBS_RECORD_DISK_FULL;
    return OBS_RECORD_MUXER_ENDED;
}

std::string Chunk(int type, uint32_t track, int64_t pts, int64_t dts, bool keyframe, const uint8_t* data,
                  size_t size)
{
    stMuxPacketHeader header;
    memset(&header, 0, sizeof(header));
    header.pts = pts;
    header.dts = dts;
    header.size = (uint32_t)size;
    header.track = track;
    header.type = type;
    header.keyframe = keyframe;
    std::string chunk(reinterpret_cast<const char*>(&header), sizeof(header));
    if (size) chunk.append(reinterpret_cast<const char*>(data), size);
    return chunk;
}

// False once the muxer takes no more.
bool Queue(stMuxerFeed& feed, std::string chunk)
{
    stMuxers& all = Muxers();
    std::lock_guard<std::mutex> guard(all.lock);
    if (feed.full || feed.failed) return false;
    if (feed.queued + chunk.size() > kMaxQueuedBytes) {
        ENGINE_LOG(kEngineError, L"OBS record %s: its muxer took nothing while %u MB queued; the recording ends",
                   feed.path.c_str(), (unsigned)(kMaxQueuedBytes >> 20));
        feed.full = true;
        feed.failure = OBS_RECORD_TOO_SLOW;
        return false;
    }
    feed.queued += chunk.size();
    feed.chunks.push_back(std::move(chunk));
    all.changed.notify_all();
    return true;
}

void Close(const std::shared_ptr<stMuxerFeed>& feed)
{
    if (!feed) return;
    stMuxers& all = Muxers();
    {
        std::lock_guard<std::mutex> guard(all.lock);
        feed->closed = true;
    }
    all.changed.notify_all();
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += (size_t)written;
    }
    return true;
}

// The writer thread of one muxer: hands it the queue in order, ends its input once
// the recording has closed it, and reaps it once it has finished the file.
void Feed(std::shared_ptr<stMuxerFeed> feed)
{
    // A muxer that ended makes a write fail here rather than end the process.
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
    stMuxers& all = Muxers();
    std::unique_lock<std::mutex> hold(all.lock);
    bool broken = false;
    for (;;) {
        all.changed.wait(hold, [&] { return !feed->chunks.empty() || feed->closed; });
        if (feed->chunks.empty()) break;
        std::string chunk = std::move(feed->chunks.front());
        feed->chunks.pop_front();
        hold.unlock();
        bool written = WriteAll(feed->input, chunk);
        int error = errno;
        if (!written)
            ENGINE_LOG(kEngineError, L"OBS record %s: its muxer takes no more input (%d)", feed->path.c_str(), error);
        hold.lock();
        feed->queued -= chunk.size();
        if (feed->queued == 0) all.changed.notify_all();
        if (!written) {
            broken = true;
            break;
        }
    }
    hold.unlock();
    close(feed->input);
    // The muxer has ended, or ends, once it took no more: why it did says why the
    // recording ends, which the recording learns with the failure.
    int status = 0;
    while (waitpid(feed->pid, &status, 0) < 0 && errno == EINTR) {}
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    // What the cut file holds is known before the recording learns of the cut.
    bool keptNothing = broken && !HoldsAPicture(feed->path);
    hold.lock();
    if (broken) {
        feed->failure = MuxerFailure(code, feed->path);
        feed->keptNothing = keptNothing;
        feed->failed = true;
    }
    feed->chunks.clear();
    feed->queued = 0;
    int failure = feed->failure;
    hold.unlock();
    all.changed.notify_all();
    if (failure)
        ENGINE_LOG(kEngineError, L"OBS record %s cut: %ls; its muxer ended with %d%ls", feed->path.c_str(),
                   FailureText(failure), code, keptNothing ? L"; the file plays nothing" : L"");
    else
        ENGINE_LOG(code == 0 ? kEngineSay : kEngineError, L"OBS record %s written; its muxer ended with %d",
                   feed->path.c_str(), code);
    hold.lock();
    std::erase(all.running, feed);
    hold.unlock();
    all.changed.notify_all();
}

struct stColourTags {
    int primaries, transfer, matrix, range;
};

// The colour tags of the canvas in libavutil's numbers, as the muxer writes them.
stColourTags ColourTags(const video_output_info* info)
{
    stColourTags tags = {AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG};
    if (info->colorspace == VIDEO_CS_601)
        tags = {AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG};
    else if (info->colorspace == VIDEO_CS_SRGB)
        tags.transfer = AVCOL_TRC_IEC61966_2_1;
    if (info->range == VIDEO_RANGE_FULL) tags.range = AVCOL_RANGE_JPEG;
    return tags;
}

int SettingOf(obs_encoder_t* encoder, const char* name)
{
    OBSDataAutoRelease settings = obs_encoder_get_settings(encoder);
    return (int)obs_data_get_int(settings, name);
}

// An MP4 keeps its index at its end, which a muxer killed or stopped by a full disk
// never writes. Written in fragments instead (at each keyframe, and at least one a
// second), each with its own index, a cut file plays up to its last fragment; picture
// and sound interleaved within a fragment keep a torn last one playing up to the tear
// (a reader stops at its first missing sample). The header goes out at the start, as
// an FLV's does: the muxer's writing thread can miss a wake-up that comes before it
// first waits, and a file whose first bytes came only at its end (a header held back
// for the first fragment, a recording shorter than a fragment) then never ended and
// stayed empty. Its picture starts two frames after its sound (the reordered frames);
// each track's own length is what was recorded. An FLV needs no index.
std::string MuxerSettings(const std::string& path)
{
    bool mp4 = path.size() > 4 && path.compare(path.size() - 4, 4, ".mp4") == 0;
    return mp4 ? "movflags=frag_keyframe+empty_moov frag_duration=1000000 frag_interleave=10" : "";
}

// The muxer's arguments, in the order it reads them: the file, one video track and
// one sound track, each with its codec's parameters, then an empty stream key and
// the muxer's settings. The sound's codec goes by libavcodec's name ("AAC" is the
// encoder's own).
std::vector<std::string> MuxerArguments(obs_output_t* output, obs_encoder_t* video, obs_encoder_t* audio,
                                        const std::string& path)
{
    const video_output_info* picture = video_output_get_info(obs_get_video());
    stColourTags colour = ColourTags(picture);
    auto n = [](long long value) { return std::to_string(value); };
    return {kMuxerPath, path, "1", "1",
            obs_encoder_get_codec(video), n(SettingOf(video, "bitrate")), n(obs_output_get_width(output)),
            n(obs_output_get_height(output)), n(colour.primaries), n(colour.transfer), n(colour.matrix),
            n(colour.range), n(AVCHROMA_LOC_LEFT), "0", n(picture->fps_num), n(picture->fps_den), "0",
            "aac", obs_encoder_get_name(audio), n(SettingOf(audio, "bitrate")),
            n(obs_encoder_get_sample_rate(audio)), n((long long)obs_encoder_get_frame_size(audio)),
            n((long long)audio_output_get_channels(obs_get_audio())), "", MuxerSettings(path)};
}

// The muxer with the pipe's read end as its input, /dev/null as its output, nothing
// else of ours, an empty environment and default signals; its writer thread started.
std::shared_ptr<stMuxerFeed> StartMuxer(const std::vector<std::string>& arguments, const std::string& path)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return nullptr;
    fcntl(ends[1], F_SETPIPE_SZ, kPipeBytes);   // at most the system's limit; a smaller pipe still works
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    StartWithDefaultSignals(&attributes);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    char* environment[] = {nullptr};
    pid_t pid = -1;
    int failed = posix_spawn(&pid, kMuxerPath, &actions, &attributes, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[0]);
    if (failed != 0) {
        close(ends[1]);
        ENGINE_LOG(kEngineError, L"OBS record: the muxer %s did not start (%d)", kMuxerPath, failed);
        return nullptr;
    }
    auto feed = std::make_shared<stMuxerFeed>();
    feed->path = path;
    feed->pid = pid;
    feed->input = ends[1];
    {
        stMuxers& muxers = Muxers();
        std::lock_guard<std::mutex> guard(muxers.lock);
        muxers.running.push_back(feed);
    }
    CThread(Feed, feed).detach();
    return feed;
}

// Hands the recording's input over to its muxer's writer, and tells libobs that the
// output has ended (code 0: as asked) without waiting for the muxer.
void Finish(stRecordOutput* r, int code)
{
    std::shared_ptr<stMuxerFeed> feed;
    {
        std::lock_guard<std::mutex> guard(r->lock);
        feed = std::move(r->feed);
    }
    if (!feed) return;
    Close(feed);
    r->stopping = false;
    if (code) obs_output_signal_stop(r->output, code);
    else obs_output_end_data_capture(r->output);
}

void QueueHeaders(stRecordOutput* r, stMuxerFeed& feed)
{
    uint8_t* data = nullptr;
    size_t size = 0;
    obs_encoder_get_extra_data(obs_output_get_video_encoder(r->output), &data, &size);
    Queue(feed, Chunk(0, 0, 0, 0, false, data, size));
    data = nullptr;
    size = 0;
    obs_encoder_get_extra_data(obs_output_get_audio_encoder(r->output, 0), &data, &size);
    Queue(feed, Chunk(1, 0, 0, 0, false, data, size));
}

// Why the muxer took no more, and whether it left a file that plays nothing.
void TakeCut(stRecordOutput* r, const stMuxerFeed& feed)
{
    stMuxers& all = Muxers();
    std::lock_guard<std::mutex> guard(all.lock);
    r->failure = feed.failure ? feed.failure : OBS_RECORD_FAILED;
    r->keptNothing = feed.keptNothing;
}

void OnPacket(void* data, encoder_packet* packet)
{
    auto* r = static_cast<stRecordOutput*>(data);
    std::shared_ptr<stMuxerFeed> feed;
    {
        std::lock_guard<std::mutex> guard(r->lock);
        feed = r->feed;
    }
    if (!feed) return;
    if (!packet) {
        r->failure = OBS_RECORD_FAILED;
        Finish(r, OBS_OUTPUT_ENCODE_ERROR);
        return;
    }
    if (!r->sentHeaders) {
        QueueHeaders(r, *feed);
        r->sentHeaders = true;
    }
    // A file without a picture or without a sound does not play: a stop asked before
    // the encoders' first packets (their delay) ends the file once it holds both. A
    // forced stop (at 0) ends it at once.
    bool playable = r->heldPicture && r->heldSound;
    if (r->stopping && packet->sys_dts_usec >= r->stopUsec && (playable || r->stopUsec == 0)) {
        Finish(r, 0);
        return;
    }
    bool video = packet->type == OBS_ENCODER_VIDEO;
    if (!Queue(*feed, Chunk(video ? 0 : 1, (uint32_t)packet->track_idx, packet->pts, packet->dts, packet->keyframe,
                            packet->data, packet->size))) {
        TakeCut(r, *feed);
        Finish(r, OBS_OUTPUT_ERROR);
        return;
    }
    (video ? r->heldPicture : r->heldSound) = true;
    r->totalBytes += packet->size;
}

// Whether path can be made and take the start of a recording; the reason when not.
int ProbeFile(const std::string& path)
{
    int probe = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    int error = probe < 0 ? errno : 0;
    if (probe >= 0) {
        std::string zeros(kProbeBytes, '\0');
        ssize_t written = write(probe, zeros.data(), zeros.size());
        if (written != (ssize_t)zeros.size()) error = written < 0 ? errno : ENOSPC;
        close(probe);
        unlink(path.c_str());
    }
    if (!error) return 0;
    ENGINE_LOG(kEngineError, L"OBS record %s cannot be written (%d)", path.c_str(), error);
    return error == ENOSPC || error == EDQUOT ? OBS_RECORD_DISK_FULL : OBS_RECORD_NOT_WRITABLE;
}

bool FailStart(stRecordOutput* r, int failure)
{
    r->failure = failure;
    obs_output_set_last_error(r->output, ToUtf8(FailureText(failure)).c_str());
    return false;
}

bool OnStart(void* data)
{
    auto* r = static_cast<stRecordOutput*>(data);
    r->failure = 0;
    r->keptNothing = false;
    if (!obs_output_can_begin_data_capture(r->output, 0) || !obs_output_initialize_encoders(r->output, 0))
        return FailStart(r, OBS_RECORD_FAILED);
    obs_encoder_t* video = obs_output_get_video_encoder(r->output);
    obs_encoder_t* audio = obs_output_get_audio_encoder(r->output, 0);
    if (!video || !audio) return FailStart(r, OBS_RECORD_FAILED);
    OBSDataAutoRelease settings = obs_output_get_settings(r->output);
    std::string path = obs_data_get_string(settings, "path");
    // A file that cannot be written fails the start, not the muxer's first packets.
    if (int failure = ProbeFile(path)) return FailStart(r, failure);
    std::shared_ptr<stMuxerFeed> feed = StartMuxer(MuxerArguments(r->output, video, audio, path), path);
    if (!feed) return FailStart(r, OBS_RECORD_NO_MUXER);
    {
        std::lock_guard<std::mutex> guard(r->lock);
        r->feed = feed;
    }
    r->sentHeaders = false;
    r->heldPicture = r->heldSound = false;
    r->stopping = false;
    r->totalBytes = 0;
    r->capturing = true;
    obs_output_begin_data_capture(r->output, 0);
    return true;
}

// The output ends with the first packet from ts on (at once for 0), as libobs'
// outputs do, so the file holds what was composed until the stop.
void OnStop(void* data, uint64_t ts)
{
    auto* r = static_cast<stRecordOutput*>(data);
    if (r->capturing || ts == 0) {
        r->stopUsec = (int64_t)(ts / 1000);
        r->stopping = true;
        r->capturing = false;
    }
}

void ProcFailure(void* data, calldata_t* params)
{
    auto* r = static_cast<stRecordOutput*>(data);
    calldata_set_int(params, "failure", r->failure);
    calldata_set_bool(params, "kept_nothing", r->keptNothing);
}

void* OnCreate(obs_data_t*, obs_output_t* output)
{
    auto* r = new stRecordOutput;
    r->output = output;
    proc_handler_add(obs_output_get_proc_handler(output), "void failure(out int failure, out bool kept_nothing)",
                     ProcFailure, r);
    return r;
}

// An output released while it still records hands its muxer what it has.
void OnDestroy(void* data)
{
    auto* r = static_cast<stRecordOutput*>(data);
    Close(r->feed);
    delete r;
}

const char* OnName(void*) { return "Recording"; }
uint64_t OnTotalBytes(void* data) { return static_cast<stRecordOutput*>(data)->totalBytes; }

bool TypeRegistered()
{
    const char* id = nullptr;
    for (size_t i = 0; obs_enum_output_types(i, &id); ++i)
        if (strcmp(id, kOutputId) == 0) return true;
    return false;
}

// Output types live as long as one libobs start, so each start registers anew.
void RegisterOnce()
{
    if (TypeRegistered()) return;
    obs_output_info info = {};
    info.id = kOutputId;
    info.flags = OBS_OUTPUT_AV | OBS_OUTPUT_ENCODED;
    info.get_name = OnName;
    info.create = OnCreate;
    info.destroy = OnDestroy;
    info.start = OnStart;
    info.stop = OnStop;
    info.encoded_packet = OnPacket;
    info.get_total_bytes = OnTotalBytes;
    obs_register_output(&info);
}

} // namespace

OBSOutputAutoRelease CreateRecordOutput(const std::string& path)
{
    RegisterOnce();
    OBSDataAutoRelease data = obs_data_create();
    obs_data_set_string(data, "path", path.c_str());
    return obs_output_create(kOutputId, "kavro record", data, nullptr);
}

int RecordFailure(obs_output_t* record, bool* keptNothing)
{
    calldata_t params = {};
    int failure = 0;
    bool nothing = false;
    if (proc_handler_call(obs_output_get_proc_handler(record), "failure", &params)) {
        failure = (int)calldata_int(&params, "failure");
        nothing = calldata_bool(&params, "kept_nothing");
    }
    calldata_free(&params);
    if (keptNothing) *keptNothing = nothing;
    return failure;
}

bool RecordBeingWritten(const std::string& path)
{
    stMuxers& all = Muxers();
    std::lock_guard<std::mutex> guard(all.lock);
    for (const auto& feed : all.running)
        if (feed->path == path) return true;
    return false;
}

bool WaitForMuxersFed(int boundMs)
{
    stMuxers& all = Muxers();
    std::unique_lock<std::mutex> wait(all.lock);
    return all.changed.wait_for(wait, std::chrono::milliseconds(boundMs), [&] {
        for (const auto& feed : all.running)
            if (!feed->failed && (!feed->closed || feed->queued > 0)) return false;
        return true;
    });
}
