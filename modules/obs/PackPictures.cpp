#include "PackPictures.h"
#include "EngineLog.h"
#include "ObsRecords.h"
#include "PictureDecoder.h"
#include "PictureWorker.h"
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QBuffer>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace {

bool FitsPath(const std::wstring& path)
{
    return !path.empty() && path.size() < (size_t)kObsTextChars;
}

bool WithinLimits(QSize declared)
{
    return declared.isValid() && declared.width() <= kPackPictureSide && declared.height() <= kPackPictureSide;
}

// The size a picture is kept at to be drawn at wanted: a texture no longer than
// kPackPictureSide a side, its proportions kept (a 10000 x 300 banner is drawn
// stretched from 8192 x 246). The door's limits decide what is let in; this only
// shrinks.
QSize KeptForTexture(QSize wanted)
{
    if (WithinLimits(wanted) || wanted.isEmpty()) return wanted;
    return wanted.scaled(QSize(kPackPictureSide, kPackPictureSide), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

const QStringList& PictureNames()
{
    static const QStringList names = {"*.png", "*.PNG", "*.jpg", "*.jpeg", "*.JPG", "*.bmp", "*.gif", "*.GIF",
                                      "*.tga", "*.webp", "*.tif", "*.tiff", "*.dds"};
    return names;
}

// ---- the door: what a picture costs, read from its headers ---------------------------------

// Only regular files, read whole once so that what is weighed is what is decoded.
bool ReadPictureFile(const std::wstring& file, QByteArray* bytes)
{
    QFile f;
    if (!OpenPictureFile(file, &f)) return false;
    qint64 size = std::min(f.size(), kPictureFileBytes);
    bytes->resize((int)size);
    qint64 read = 0;
    while (read < size) {
        qint64 got = f.read(bytes->data() + read, size - read);
        if (got <= 0) break;
        read += got;
    }
    bytes->resize((int)read);
    return true;
}

stPictureWeight WeighPictureBytes(const QByteArray& bytes, const std::wstring& file)
{
    QBuffer buffer;
    buffer.setData(bytes);
    return buffer.open(QIODevice::ReadOnly) ? WeighPictureHeaders(&buffer, file) : stPictureWeight();
}

void LogNotDecoded(const std::wstring& file, const QString& why)
{
    ENGINE_LOG(kEngineError, L"OBS picture not decoded: %ls: %ls", file.c_str(), why.toStdWString().c_str());
}

// Tests shorten the decoder's wall bound (KAVRO_PICTURE_WALL_MS) to see a child
// that stops answering without waiting out the real one; it is never lengthened.
int ShorterWallMsForTests()
{
    static const int wallMs = [] {
        const char* asked = getenv("KAVRO_PICTURE_WALL_MS");
        int ms = asked ? atoi(asked) : 0;
        return ms > 0 ? ms : INT_MAX;
    }();
    return wallMs;
}

// What a decode in the decoder child may take. Its memory: the frames the caller
// holds (within the budget share it reserved) and the decoder's work at the canvas
// the header declares; a file whose decoder reads more than its header said passes
// that and is ended. CPU: a real 16 Mpx picture decodes in well under a second, a
// hostile one runs for tens of seconds; a loaded machine stretches the wall clock.
stDecodeAsk DecodeAskFor(QByteArray bytes, const stPictureWeight& weight, QSize size, int frames)
{
    stDecodeAsk ask;
    ask.bytes = std::move(bytes);
    ask.format = weight.format;
    ask.size = size;
    ask.mostFrames = frames;
    ask.mostBytes = DecoderBytesFor(size.isValid() ? size : weight.shown, frames, weight.canvas);
    long long composed = (long long)weight.canvas.width() * weight.canvas.height() * frames;
    ask.cpuSeconds = 3 + (int)std::min<long long>(composed / 100000000, 60);
    ask.wallMs = std::min(5000 + ask.cpuSeconds * 4000, ShorterWallMsForTests());
    return ask;
}

// Every frame of a weighed picture file (at most its weighed count), premultiplied,
// at size, decoded in the decoder child; stops early (the child killed) once stop
// says so. Delays in ms, 0 for a still picture. A picture that passed the door and
// still gives no frame is logged here, once per decode, with the decoder's reason (a
// limit it passed, a crash, its own error), whichever kind asked for it; transient
// is set when that failure is not the file's own verdict (CPictureRereads).
std::vector<QImage> DecodeFrames(const std::wstring& file, QByteArray bytes, const stPictureWeight& weight,
                                 QSize size, int most, std::vector<int>* delays, const std::function<bool()>& stop,
                                 bool* transient)
{
    std::vector<QImage> frames;
    if (most <= 0 || stop()) return frames;
    stDecoded decoded = DecodePicture(DecodeAskFor(std::move(bytes), weight, size, std::min(weight.frames, most)), stop);
    if (decoded.frames.empty()) {
        if (stop()) return frames;   // dropped by its asker: nothing to try again
        LogNotDecoded(file, decoded.why);
        if (decoded.bTransient && transient) *transient = true;
        return frames;
    }
    for (size_t i = 0; i < decoded.frames.size(); ++i) {
        QImage& frame = decoded.frames[i];
        if (size.isValid() && frame.size() != size) frame = frame.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        frames.push_back(std::move(frame));
        if (delays) delays->push_back(weight.frames > 1 ? decoded.delaysMs[i] : 0);
    }
    return frames;
}

bool NeverStop()
{
    return false;
}

// A file, or the pictures of a folder in name order (at most kPackFramesPerPart);
// nothing is opened. The one rule for a folder's pictures: entries by a picture's
// name that are files, through a link too (what a link names is opened as any
// picture is: a regular file only).
QStringList FolderPictureNames(const QString& folder)
{
    return QDir(folder).entryList(PictureNames(), QDir::Files, QDir::Name);
}

std::vector<std::wstring> ListPackPictures(const std::wstring& fileOrFolder)
{
    std::vector<std::wstring> files;
    if (!FitsPath(fileOrFolder)) return files;
    QString path = QString::fromStdWString(fileOrFolder);
    QFileInfo info(path);
    if (info.isFile()) return {fileOrFolder};
    if (!info.isDir()) return files;
    QStringList names = FolderPictureNames(path);
    for (const QString& name : names) {
        if ((int)files.size() >= kPackFramesPerPart) break;
        files.push_back(QDir(path).filePath(name).toStdWString());
    }
    return files;
}

// Whether the door lets a weighed file be decoded: a format it reads, sized, and
// within the limits (the programs' picture limits for what the picture kinds show,
// the pack limits for a pack's frames); logged when not.
bool PassesDoor(const stPictureWeight& weight, const std::wstring& file, bool programLimits)
{
    stPictureVerdict verdict = programLimits ? JudgePictureWeight(weight)
                                             : JudgePictureWeight(weight, kPackPictureSide, (long long)kPackPictureSide * kPackPictureSide);
    if (verdict.refusal == EPictureRefusal::None) return true;
    ENGINE_LOG(kEngineError, L"OBS picture refused: %ls %ls", file.c_str(), verdict.why.toStdWString().c_str());
    return false;
}

// The first picture of a file as it is now, at size (its own when invalid);
// null (and logged) when it changed past the door since it was weighed, or did not
// decode (transient: set when not by the file's own verdict).
QImage LoadOnePicture(const std::wstring& file, QSize size, const std::function<bool()>& stop, bool* transient = nullptr)
{
    QByteArray bytes;
    stPictureWeight weight;
    if (ReadPictureFile(file, &bytes)) weight = WeighPictureBytes(bytes, file);
    if (weight.format.isEmpty() || !weight.refusal.isEmpty() ||
        !PictureWithinLimits(weight.canvas.width(), weight.canvas.height())) {
        ENGINE_LOG(kEngineError, L"OBS picture left out: %ls changed since it was weighed", file.c_str());
        return QImage();
    }
    std::vector<QImage> first = DecodeFrames(file, std::move(bytes), weight, KeptForTexture(size), 1, nullptr, stop, transient);
    return first.empty() ? QImage() : first.front();
}

// ---- the budget for all kept pictures ----------------------------------------------------

std::mutex g_budgetLock;
long long g_heldBytes = 0;   // guarded by g_budgetLock
std::atomic<unsigned long long> g_releases{0};   // bumped under g_budgetLock with every give-back

// Called with g_budgetLock held.
void GiveBackLocked(long long bytes)
{
    g_heldBytes -= bytes;
    if (bytes > 0) ++g_releases;
}

void GiveBack(long long bytes)
{
    std::lock_guard<std::mutex> guard(g_budgetLock);
    GiveBackLocked(bytes);
}

// A share of bytes in the budget, which its last copy gives back; held: the count it
// gives back, lowered (CutShare) while no one else holds a copy.
PictureBudgetShare ShareOf(long long bytes, long long** held)
{
    *held = new long long(bytes);
    return PictureBudgetShare(*held, [](const long long* kept) {
        GiveBack(*kept);
        delete kept;
    });
}

PictureBudgetShare ShareOf(long long bytes)
{
    long long* held = nullptr;
    return ShareOf(bytes, &held);
}

// Gives back at once what a share holds beyond bytes.
void CutShare(long long* held, long long bytes)
{
    std::lock_guard<std::mutex> guard(g_budgetLock);
    if (bytes >= *held) return;
    GiveBackLocked(*held - bytes);
    *held = bytes;
}

long long BytesOf(QSize size, long long count)
{
    return count * size.width() * size.height() * 4;
}

// The largest size, no larger than wanted and of its proportions, at which count
// pictures take at most allowed bytes; below a quarter of wanted's side, none
// (an invalid size).
QSize SizeWithin(QSize wanted, long long count, long long allowed)
{
    QSize size = wanted;
    if (BytesOf(size, count) > allowed) {
        double ratio = allowed > 0 ? std::sqrt((double)allowed / (double)BytesOf(wanted, count)) : 0;
        size = QSize((int)(wanted.width() * ratio), (int)(wanted.height() * ratio));
        while (!size.isEmpty() && BytesOf(size, count) > allowed) size -= QSize(1, 1);
    }
    if (size.isEmpty() || size.width() * 4 < wanted.width() || size.height() * 4 < wanted.height()) return QSize();
    return size;
}

// Called with g_budgetLock held: what the budget has left, own's bytes (held by the
// caller's copy) counted, as the pictures own holds for are being replaced.
long long RoomLocked(const PictureBudgetShare& own)
{
    return kAllPicturesBudgetBytes - g_heldBytes + (own ? *own : 0);
}

// Holds the bytes of count pictures at the largest size, no larger than wanted and
// of its proportions, that fits both limit and what the budget has left (own
// counted as room); kept gets that size. Below a quarter of wanted's side nothing is
// held: 0 and an invalid size. shortOfRoom: whether the budget, not limit, bounds them.
long long Reserve(QSize wanted, long long count, long long limit, QSize* kept, const PictureBudgetShare& own = nullptr,
                  bool* shortOfRoom = nullptr)
{
    std::lock_guard<std::mutex> guard(g_budgetLock);
    long long room = RoomLocked(own);
    if (shortOfRoom) *shortOfRoom = room < std::min(limit, BytesOf(wanted, count));
    *kept = SizeWithin(wanted, count, std::min(limit, room));
    if (!kept->isValid()) return 0;
    g_heldBytes += BytesOf(*kept, count);
    return BytesOf(*kept, count);
}

} // namespace

stAnimationPictures LoadPackAnimation(const stAnimationRequest& request, const std::atomic<bool>& cancelled)
{
    stAnimationPictures result;
    result.parts.resize(request.parts.size());
    result.delaysMs.resize(request.parts.size());
    auto stop = [&] { return cancelled || PictureWorkStopping(); };
    // Every file weighed before anything is decoded: its frames and the canvas they reach.
    struct stWeighed {
        std::wstring file;
        stPictureWeight weight;
    };
    std::vector<std::vector<stWeighed>> files(request.parts.size());
    long long count = 0;
    for (size_t i = 0; i < request.parts.size(); ++i)
        for (const std::wstring& file : request.parts[i].empty() ? std::vector<std::wstring>() : ListPackPictures(request.parts[i])) {
            if (stop()) return result;
            stPictureWeight weight = WeighPictureFile(file);
            if (!PassesDoor(weight, file, request.everyFrame)) continue;
            if (!request.everyFrame) weight.frames = 1;
            if (!result.declared.isValid()) result.declared = weight.shown;
            count += weight.frames;
            files[i].push_back({file, weight});
        }
    QSize wanted = request.size.isValid() ? request.size : result.declared;
    // What passed the door is drawn: the picture kinds' pictures within the programs'
    // limits, kept no larger than drawn nor than a texture takes.
    bool fits = request.everyFrame ? PictureWithinLimits(wanted.width(), wanted.height()) : WithinLimits(wanted);
    if (count == 0 || request.weighOnly || !fits) return result;
    result.drawn = KeptForTexture(request.shown.isValid() ? wanted.boundedTo(request.shown) : wanted);
    long long declared = BytesOf(result.drawn, count);
    result.count = count;
    PictureBudgetShare replaced = request.replaces.lock();   // held while it counts as room
    long long bytes = declared > kAnimationBudgetBytes
                          ? 0
                          : Reserve(result.drawn, count, kAnimationKeptBytes, &result.size, replaced, &result.bShortOfRoom);
    replaced.reset();
    if (bytes == 0) {
        ENGINE_LOG(kEngineError, L"OBS animation refused: %lld pictures of %dx%d need %lld MB, more than the %lld MB "
                                 L"one animation may hold or than the %lld MB left of the %lld MB for all pictures",
                   count, result.drawn.width(), result.drawn.height(), declared >> 20, kAnimationBudgetBytes >> 20,
                   (kAllPicturesBudgetBytes - PackPicturesHeldBytes()) >> 20, kAllPicturesBudgetBytes >> 20);
        result.bRefused = true;
        return result;
    }
    long long* held = nullptr;
    result.budget = ShareOf(bytes, &held);
    if (result.size != result.drawn)
        ENGINE_LOG(kEngineWarning, L"OBS animation of %lld pictures of %dx%d kept at %dx%d, within the pictures' budget "
                                 L"(%lld MB of %lld MB held)",
                   count, result.drawn.width(), result.drawn.height(), result.size.width(), result.size.height(),
                   PackPicturesHeldBytes() >> 20, kAllPicturesBudgetBytes >> 20);
    for (size_t i = 0; i < files.size(); ++i)
        for (const stWeighed& one : files[i]) {
            if (stop()) return result;
            // Read again as it is now: a file that grew since it was weighed is left out.
            QByteArray bytes;
            stPictureWeight now;
            if (ReadPictureFile(one.file, &bytes)) now = WeighPictureBytes(bytes, one.file);
            if (now.format.isEmpty() || !now.refusal.isEmpty() || now.frames > kMostFramesPerPicture ||
                now.canvas.width() > one.weight.canvas.width() ||
                now.canvas.height() > one.weight.canvas.height()) {
                ENGINE_LOG(kEngineError, L"OBS picture left out: %ls changed since it was weighed", one.file.c_str());
                continue;
            }
            std::vector<QImage> frames =
                DecodeFrames(one.file, std::move(bytes), now, result.size, one.weight.frames, &result.delaysMs[i], stop,
                             &result.bTransient);
            result.parts[i].insert(result.parts[i].end(), frames.begin(), frames.end());
            result.delaysMs[i].resize(result.parts[i].size());
        }
    // The share holds what was decoded: the bytes of pictures that did not decode
    // (logged, or left out) go back now, not with the pictures that did.
    long long decoded = 0;
    for (const std::vector<QImage>& part : result.parts) decoded += (long long)part.size();
    CutShare(held, BytesOf(result.size, decoded));
    if (decoded == 0) result.budget.reset();
    return result;
}

bool PictureFitsDoor(const std::wstring& file, QSize* shown)
{
    stPictureWeight weight = WeighPictureFile(file);
    if (!PassesDoor(weight, file, true)) return false;
    if (shown) *shown = weight.shown;
    return true;
}

long long PackPicturesHeldBytes()
{
    std::lock_guard<std::mutex> guard(g_budgetLock);
    return g_heldBytes;
}

// For the engine's tests, which look it up by name in the loaded module: the books
// read from outside, as a test cannot link the module.
extern "C" __attribute__((visibility("default"))) long long KavroPicturesHeldBytes()
{
    return PackPicturesHeldBytes();
}

unsigned long long PictureBudgetReleases()
{
    return g_releases.load();
}

bool PackAnimationCouldGrow(QSize drawn, long long count, QSize kept, const PictureBudgetShare& own)
{
    if (drawn.isEmpty() || count <= 0) return false;
    QSize most = SizeWithin(drawn, count, kAnimationKeptBytes), could;
    {
        std::lock_guard<std::mutex> guard(g_budgetLock);
        could = SizeWithin(drawn, count, std::min(kAnimationKeptBytes, RoomLocked(own)));
    }
    if (!could.isValid() || !kept.isValid()) return could.isValid();
    // Decoded again only for a tenth more of its side, or for all it may have.
    bool larger = could.width() > kept.width() || could.height() > kept.height();
    return larger && (could == most || could.width() * 10 > kept.width() * 11 || could.height() * 10 > kept.height() * 11);
}

stRoomAsk RoomAskOf(const stAnimationPictures& pictures, unsigned long long releases)
{
    bool none = std::all_of(pictures.parts.begin(), pictures.parts.end(),
                            [](const std::vector<QImage>& part) { return part.empty(); });
    if (none && !pictures.bRefused) return stRoomAsk();
    return {pictures.drawn, pictures.count, pictures.bRefused ? QSize() : pictures.size, pictures.bShortOfRoom, releases};
}

bool RoomMadeFor(const stRoomAsk& ask, unsigned long long releases, const PictureBudgetShare& own)
{
    return ask.GivenSince(releases) && PackAnimationCouldGrow(ask.drawn, ask.count, ask.kept, own);
}

// ---- reading again ----------------------------------------------------------------------

std::vector<stPictureStamp> PictureStampsOf(const std::vector<std::wstring>& filesOrFolders)
{
    std::vector<stPictureStamp> stamps;
    auto stamp = [&](const std::wstring& path, const QFileInfo& info) {
        stamps.push_back({path, info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0, info.size()});
    };
    for (const std::wstring& entry : filesOrFolders) {
        QFileInfo info(QString::fromStdWString(entry));
        stamp(entry, info);
        if (info.isDir())
            for (const std::wstring& file : ListPackPictures(entry)) stamp(file, QFileInfo(QString::fromStdWString(file)));
    }
    return stamps;
}

void CPictureRereads::Read(std::vector<stPictureStamp> stamps, bool transient, Clock::time_point now)
{
    if (stamps != m_stamps) m_failures = 0;   // changed files are another picture
    m_stamps = std::move(stamps);
    m_failures = transient ? m_failures + 1 : 0;
    int delayMs = transient ? DecodeRetryDelayMs(m_failures) : -1;
    m_bRetry = delayMs >= 0;
    if (m_bRetry) m_retryAt = now + std::chrono::milliseconds(delayMs);
    else if (transient)
        ENGINE_LOG(kEngineError, L"OBS pictures of %ls not decoded after %d tries: read again once their files change",
                   m_stamps.empty() ? L"" : m_stamps.front().path.c_str(), m_failures);
}

bool CPictureRereads::LookDue()
{
    if (m_stamps.empty()) return false;
    Clock::time_point now = Clock::now();
    if (now - m_lastLook < std::chrono::seconds(1)) return false;
    m_lastLook = now;
    return true;
}

bool CPictureRereads::Due(const std::vector<std::wstring>& entries, Clock::time_point now) const
{
    if (m_bRetry && now >= m_retryAt) return true;
    return !m_stamps.empty() && PictureStampsOf(entries) != m_stamps;
}

// ---- still pictures ---------------------------------------------------------------------

struct CPackPictureSet::stState {
    std::mutex lock;                     // guards the members below
    std::vector<std::wstring> files;     // of the last Want
    QSize size;
    int keptHeight = 0;
    std::function<void()> onDecoded;     // of the last Want
    unsigned generation = 0;             // of the last decode asked: an older one is dropped
    unsigned loaded = 0;                 // the generation pictures came from
    bool bReady = true;                  // pictures are those of files
    std::vector<QImage> pictures;
    std::vector<PictureBudgetShare> budget;   // of each picture
    std::vector<stRoomAsk> asks;         // what each picture asked of the budget
    CPictureRereads rereads;             // of the pictures loaded
    bool bChecking = false;              // a look at the files and the budget is on the worker
};

namespace {

// Picture worker: each file within the limits and the budget (kept smaller to fit,
// the share of the picture it replaces counted as room), each picture's bytes held
// by its share, what each asked of the budget in asks, whether each failed not by
// its file's verdict in transient. Stops early once stale says so.
std::vector<QImage> LoadStillPictures(const std::vector<std::wstring>& files, QSize size, int keptHeight,
                                      const std::vector<std::weak_ptr<const long long>>& replaces,
                                      std::vector<PictureBudgetShare>* shares, std::vector<stRoomAsk>* asks,
                                      std::vector<char>* transient, const std::function<bool()>& stale)
{
    std::vector<QImage> pictures(files.size());
    shares->assign(files.size(), nullptr);
    asks->assign(files.size(), stRoomAsk());
    transient->assign(files.size(), false);
    // Read before the budget is asked: bytes given back after it ask again.
    unsigned long long releases = PictureBudgetReleases();
    for (size_t i = 0; i < files.size() && !stale() && !PictureWorkStopping(); ++i) {
        if (files[i].empty()) continue;
        // A still picture is kept at its own size (or the one asked): the programs'
        // picture limits hold for it, not the larger side animation frames may declare.
        stPictureWeight weight = WeighPictureFile(files[i]);
        if (!PassesDoor(weight, files[i], true)) continue;
        QSize declared = weight.shown;
        QSize wanted = size.isValid() && WithinLimits(size) ? size : declared, kept;
        if (keptHeight > 0 && wanted.height() > keptHeight)   // drawn no taller: kept no larger
            wanted = QSize(std::max(1, (int)std::ceil((double)wanted.width() * keptHeight / wanted.height())), keptHeight);
        wanted = KeptForTexture(wanted);
        bool shortOfRoom = false;
        PictureBudgetShare replaced = i < replaces.size() ? replaces[i].lock() : nullptr;   // held while it counts as room
        long long bytes = Reserve(wanted, 1, kAnimationKeptBytes, &kept, replaced, &shortOfRoom);
        replaced.reset();
        (*asks)[i] = {wanted, 1, kept, shortOfRoom, releases};
        if (bytes == 0) {
            ENGINE_LOG(kEngineError, L"OBS picture refused: %ls at %dx%d would pass the %lld MB all pictures may hold",
                       files[i].c_str(), wanted.width(), wanted.height(), kAllPicturesBudgetBytes >> 20);
            continue;
        }
        bool failedTransiently = false;
        QImage picture = LoadOnePicture(files[i], kept, [&] { return stale() || PictureWorkStopping(); },
                                        &failedTransiently);
        (*transient)[i] = failedTransiently;
        if (!picture.isNull() && picture.size() != kept) picture = picture.scaled(kept);
        if (picture.isNull()) {   // logged by the decoding
            (*asks)[i] = stRoomAsk();
            GiveBack(bytes);
            continue;
        }
        (*shares)[i] = ShareOf(bytes);
        pictures[i] = picture;
    }
    return pictures;
}

} // namespace

CPackPictureSet::CPackPictureSet() : m_pState(std::make_shared<stState>()) {}

CPackPictureSet::~CPackPictureSet()
{
    // A decode on the worker holds a weak handle only: it ends with nothing to give.
    std::lock_guard<std::mutex> guard(m_pState->lock);
    ++m_pState->generation;
}

bool CPackPictureSet::Want(const std::vector<std::wstring>& files, QSize size, std::function<void()> onDecoded,
                           int keptHeight)
{
    std::shared_ptr<stState> state = m_pState;
    std::lock_guard<std::mutex> guard(state->lock);
    if (state->files == files && state->size == size && state->keptHeight == keptHeight) return state->bReady;
    state->files = files;
    state->size = size;
    state->keptHeight = keptHeight;
    state->onDecoded = std::move(onDecoded);
    ++state->generation;
    bool none = std::all_of(files.begin(), files.end(), [](const std::wstring& f) { return f.empty(); });
    // The last pictures stay until the new ones are in: a change of strip does not blank it.
    state->bReady = none;
    if (none) {
        state->pictures.assign(files.size(), QImage());
        state->budget.clear();
        state->asks.clear();
        state->rereads = CPictureRereads();
        state->loaded = state->generation;
        return true;
    }
    Load(state);
    return false;
}

void CPackPictureSet::Load(const std::shared_ptr<stState>& state)
{
    std::weak_ptr<stState> weak = state;
    unsigned generation = state->generation;
    auto stale = [weak, generation] {
        std::shared_ptr<stState> now = weak.lock();
        if (!now) return true;
        std::lock_guard<std::mutex> guard(now->lock);
        return now->generation != generation;
    };
    std::vector<std::weak_ptr<const long long>> replaces(state->budget.begin(), state->budget.end());
    PostPictureWork([weak, files = state->files, size = state->size, keptHeight = state->keptHeight, generation, stale,
                     replaces, onDecoded = state->onDecoded] {
        if (stale()) return;
        std::vector<stPictureStamp> stamps = PictureStampsOf(files);
        std::vector<PictureBudgetShare> shares;
        std::vector<stRoomAsk> asks;
        std::vector<char> transient;
        std::vector<QImage> pictures =
            LoadStillPictures(files, size, keptHeight, replaces, &shares, &asks, &transient, stale);
        {
            std::shared_ptr<stState> now = weak.lock();
            if (!now) return;
            std::lock_guard<std::mutex> guard(now->lock);
            if (now->generation != generation) return;
            // A picture that failed transiently shows what it showed before until it is read again.
            for (size_t i = 0; i < pictures.size() && i < now->pictures.size() && i < now->budget.size(); ++i)
                if (transient[i] && pictures[i].isNull()) {
                    pictures[i] = now->pictures[i];
                    shares[i] = now->budget[i];
                }
            now->rereads.Read(std::move(stamps), std::find(transient.begin(), transient.end(), true) != transient.end());
            now->pictures = std::move(pictures);
            now->budget.swap(shares);   // the shares replaced go back below, not under the lock
            now->asks = std::move(asks);
            now->loaded = generation;
            now->bReady = true;
        }
        shares.clear();
        if (onDecoded) onDecoded();
    });
}

void CPackPictureSet::ReadAgainWhenDue()
{
    std::shared_ptr<stState> state = m_pState;
    std::lock_guard<std::mutex> guard(state->lock);
    if (state->bChecking || state->loaded != state->generation) return;
    unsigned long long releases = PictureBudgetReleases();
    bool given = std::any_of(state->asks.begin(), state->asks.end(), [&](const stRoomAsk& a) { return a.GivenSince(releases); });
    if (!state->rereads.LookDue() && !given) return;
    state->bChecking = true;
    std::weak_ptr<stState> weak = state;
    bool posted = PostPictureWork([weak] {
        std::shared_ptr<stState> alive = weak.lock();
        if (!alive) return;
        std::vector<stRoomAsk> asks;
        std::vector<PictureBudgetShare> own;
        std::vector<std::wstring> files;
        CPictureRereads rereads;
        unsigned generation = 0;
        {
            std::lock_guard<std::mutex> guard(alive->lock);
            asks = alive->asks;
            own = alive->budget;
            files = alive->files;
            rereads = alive->rereads;
            generation = alive->generation;
        }
        bool due = rereads.Due(files);
        unsigned long long releases = PictureBudgetReleases();
        bool room = false;
        for (size_t i = 0; i < asks.size() && !room && !due; ++i) room = RoomMadeFor(asks[i], releases, i < own.size() ? own[i] : nullptr);
        own.clear();   // not under the lock: the last copy gives its bytes back
        std::lock_guard<std::mutex> guard(alive->lock);
        alive->bChecking = false;
        if (alive->generation != generation || alive->loaded != generation) return;
        if (due || room) {
            ++alive->generation;   // the pictures kept stay shown until the new ones are in
            Load(alive);
        } else {
            for (stRoomAsk& ask : alive->asks) ask.releasesSeen = releases;
        }
    });
    if (!posted) state->bChecking = false;
}

bool CPackPictureSet::Get(std::vector<QImage>* pictures)
{
    std::lock_guard<std::mutex> guard(m_pState->lock);
    if (!m_pState->bReady) return false;
    if (pictures) *pictures = m_pState->pictures;
    return true;
}

bool ObsPicturesFit(const std::vector<std::wstring>& filesOrFolders)
{
    for (const std::wstring& entry : filesOrFolders) {
        if (!FitsPath(entry)) continue;
        QFileInfo info(QString::fromStdWString(entry));
        if (info.isDir() && FolderPictureNames(info.filePath()).size() > kPackFramesPerPart) {
            ENGINE_LOG(kEngineError, L"OBS pictures refused: %ls holds more than %d pictures", entry.c_str(), kPackFramesPerPart);
            return false;
        }
        // A folder's pictures by their size alone: up to 300 files are not walked
        // through on the caller's thread. The worker weighs each whole, once, as
        // it reads it, and leaves out (logged) what asks for too much work.
        for (const std::wstring& file : ListPackPictures(entry))
            if (!PassesDoor(WeighPictureFile(file, info.isDir()), file, true)) return false;
    }
    return true;
}

bool HasPackPictures(const std::wstring& fileOrFolder)
{
    if (!FitsPath(fileOrFolder)) return false;
    QFileInfo info(QString::fromStdWString(fileOrFolder));
    if (info.isFile()) return QDir::match(PictureNames(), info.fileName());
    // The first picture will do: a folder may hold thousands. The same filter as
    // the listing's, so a folder found to hold pictures lists them.
    return info.isDir() && QDirIterator(info.filePath(), PictureNames(), QDir::Files).hasNext();
}

QSize PictureShownSize(const std::wstring& file)
{
    QFile f;
    return OpenPictureFile(file, &f) ? WeighPictureHeaders(&f, file, true).shown : QSize();
}

std::vector<std::wstring> ListPictureFiles(const std::wstring& fileOrFolder)
{
    return ListPackPictures(fileOrFolder);
}

QSize PackPictureSize(const std::wstring& file)
{
    return WeighPictureFile(file).shown;
}

QImage LoadPackPicture(const std::wstring& file, QSize size)
{
    return LoadOnePicture(file, size, NeverStop);
}

gs_texture_t* TextureOf(const QImage& picture)
{
    if (picture.isNull()) return nullptr;
    QImage rgba = picture.format() == QImage::Format_RGBA8888_Premultiplied
                      ? picture
                      : picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (rgba.bytesPerLine() != rgba.width() * 4) rgba = rgba.copy();
    const uint8_t* bits = rgba.constBits();
    return gs_texture_create((uint32_t)rgba.width(), (uint32_t)rgba.height(), GS_RGBA, 1, &bits, 0);
}

void DrawPremultiplied(gs_effect_t* effect, gs_texture_t* texture, uint32_t x, uint32_t y, uint32_t cx, uint32_t cy)
{
    if (!texture || cx == 0 || cy == 0) return;
    gs_blend_state_push();
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), texture);
    gs_draw_sprite_subregion(texture, 0, x, y, cx, cy);
    gs_blend_state_pop();
}
