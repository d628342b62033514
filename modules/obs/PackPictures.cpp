#include "PackPictures.h"
#include "EngineLog.h"
#include "ObsRecords.h"
#include "PictureWorker.h"
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <cstring>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}
#include <algorithm>
#include <cmath>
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

const QStringList& PictureNames()
{
    static const QStringList names = {"*.png", "*.PNG", "*.jpg", "*.jpeg", "*.JPG", "*.bmp", "*.gif", "*.GIF",
                                      "*.tga", "*.webp", "*.tif", "*.tiff", "*.dds"};
    return names;
}

// ---- the door: what a picture costs, read from its headers ---------------------------------

// Formats the engine decodes (Qt's own and Debian's image-format plug-ins); anything
// else, and anything these cannot size, is refused.
bool IsKnownFormat(const QByteArray& format)
{
    static const QList<QByteArray> known = {"png", "jpeg", "jpg", "bmp", "gif", "tga", "webp", "tif", "tiff", "dds"};
    return known.contains(format.toLower());
}

unsigned Le16(const char* p)
{
    return (unsigned)(uint8_t)p[0] | ((unsigned)(uint8_t)p[1] << 8);
}

bool SkipSubBlocks(QIODevice* gif)
{
    char length = 0;
    while (gif->getChar(&length)) {
        if (length == 0) return true;
        if (gif->skip((uint8_t)length) != (uint8_t)length) return false;
    }
    return false;
}

// A GIF's logical screen and every image descriptor, skipping the compressed data
// unread: its decoder draws each frame on a canvas as large as the screen or the
// frame reaches, so a small first frame says nothing of the rest.
bool WeighGif(QIODevice* gif, stPictureWeight* weight)
{
    char header[13];
    if (gif->read(header, 13) != 13 || (memcmp(header, "GIF87a", 6) != 0 && memcmp(header, "GIF89a", 6) != 0))
        return false;
    weight->shown = QSize((int)Le16(header + 6), (int)Le16(header + 8));
    weight->canvas = weight->shown;
    if ((uint8_t)header[10] & 0x80) gif->skip(3LL << (((uint8_t)header[10] & 7) + 1));
    char block = 0;
    while (gif->getChar(&block) && block != 0x3B) {
        if (block == 0x21) {
            char label = 0;
            if (!gif->getChar(&label) || !SkipSubBlocks(gif)) break;
        } else if (block == 0x2C) {
            char descriptor[9];
            if (gif->read(descriptor, 9) != 9) break;
            int right = (int)(Le16(descriptor) + Le16(descriptor + 4)), bottom = (int)(Le16(descriptor + 2) + Le16(descriptor + 6));
            weight->canvas = weight->canvas.expandedTo(QSize(right, bottom));
            if ((uint8_t)descriptor[8] & 0x80) gif->skip(3LL << (((uint8_t)descriptor[8] & 7) + 1));
            char minimumCode = 0;
            if (!gif->getChar(&minimumCode)) break;
            ++weight->frames;   // counted though cut: the decoder tries it
            if (!SkipSubBlocks(gif)) break;
        } else {
            break;   // not GIF any more: its decoder stops here too
        }
    }
    return weight->frames > 0 && !weight->shown.isEmpty();
}

// DDS, which Debian's Qt plug-ins do not read: its size from its header, decoded by
// libavcodec's DDS decoder (what libobs' own kinds used) into one RGBA picture.
bool WeighDds(QIODevice* dds, stPictureWeight* weight)
{
    QByteArray header = dds->peek(128);
    if (header.size() < 128 || !header.startsWith("DDS ") || Le16(header.constData() + 4) != 124) return false;
    auto le32 = [&](int at) { return Le16(header.constData() + at) | (Le16(header.constData() + at + 2) << 16); };
    unsigned height = le32(12), width = le32(16);
    if (width == 0 || height == 0 || width > 65535 || height > 65535) return false;
    weight->shown = weight->canvas = QSize((int)width, (int)height);
    weight->frames = 1;
    weight->format = "dds";
    return true;
}

// why says what failed when the picture is null.
QImage DecodeDds(const QByteArray& bytes, const stPictureWeight& weight, QString* why)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DDS);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    QImage picture;
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    data.resize(data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    if (context && packet && frame && avcodec_open2(context, codec, nullptr) == 0) {
        packet->data = data.data();
        packet->size = bytes.size();
        if (avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0 &&
            frame->width == weight.canvas.width() && frame->height == weight.canvas.height()) {
            // The decoder's RGB layouts; a palette or grey DDS is left undrawn.
            QImage::Format format = frame->format == AV_PIX_FMT_RGBA   ? QImage::Format_RGBA8888
                                    : frame->format == AV_PIX_FMT_RGB0 ? QImage::Format_RGBX8888
                                    : frame->format == AV_PIX_FMT_BGRA ? QImage::Format_ARGB32
                                                                       : QImage::Format_Invalid;
            if (format != QImage::Format_Invalid)
                picture = QImage(frame->data[0], frame->width, frame->height, frame->linesize[0], format).copy();
            else
                *why = QStringLiteral("its pixels are %1, a layout the engine does not draw")
                           .arg(QString::fromLatin1(av_get_pix_fmt_name((AVPixelFormat)frame->format)));
        }
    }
    if (picture.isNull() && why->isEmpty()) *why = QStringLiteral("libavcodec decodes no picture of its size from it");
    av_frame_free(&frame);
    av_packet_free(&packet);   // its data is borrowed: no buffer of its own to free
    avcodec_free_context(&context);
    return picture;
}

stPictureWeight WeighPictureDevice(QIODevice* device)
{
    stPictureWeight weight;
    if (WeighDds(device, &weight)) return weight;
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    QByteArray format = reader.format().toLower();
    if (!IsKnownFormat(format)) return weight;
    if (format == "gif") {
        if (!device->seek(0) || !WeighGif(device, &weight)) return stPictureWeight();
    } else {
        weight.shown = weight.canvas = reader.size();
        // Only an animated WebP is drawn frame by frame; other formats by their first picture.
        weight.frames = format == "webp" ? std::max(1, reader.imageCount()) : 1;
        if (weight.shown.isEmpty()) return stPictureWeight();
    }
    weight.format = format;
    return weight;
}

// Only regular files, read whole once so that what is weighed is what is decoded.
bool ReadPictureFile(const std::wstring& file, QByteArray* bytes)
{
    if (!FitsPath(file)) return false;
    QFile f(QString::fromStdWString(file));
    QFileInfo info(f);
    if (!info.isFile() || info.size() > kPictureFileBytes || !f.open(QIODevice::ReadOnly)) return false;
    *bytes = f.read(kPictureFileBytes);
    return true;
}

void LogNotDecoded(const std::wstring& file, const QString& why)
{
    ENGINE_LOG(kEngineError, L"OBS picture not decoded: %ls: %ls", file.c_str(), why.toStdWString().c_str());
}

// Every frame of a weighed picture file (at most its weighed count), premultiplied,
// at size; stops early once stop says so. Delays in ms, 0 for a still picture. A
// picture that passed the door and still gives no frame is logged here, once, with
// the decoder's reason, whichever kind asked for it.
std::vector<QImage> DecodeFrames(const std::wstring& file, const QByteArray& bytes, const stPictureWeight& weight,
                                 QSize size, int most, std::vector<int>* delays, const std::function<bool()>& stop)
{
    std::vector<QImage> frames;
    if (weight.format == "dds") {
        if (most <= 0 || stop()) return frames;
        QString why;
        QImage picture = DecodeDds(bytes, weight, &why);
        if (picture.isNull()) {
            LogNotDecoded(file, why);
            return frames;
        }
        if (size.isValid() && picture.size() != size) picture = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        frames.push_back(picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied));
        if (delays) delays->push_back(0);
        return frames;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return frames;
    QImageReader reader(&buffer, weight.format);
    if (size.isValid() && size != weight.shown) reader.setScaledSize(size);
    for (int i = 0; i < std::min(weight.frames, most) && !stop(); ++i) {
        QImage frame;
        if (!reader.read(&frame) || frame.isNull()) {
            if (frames.empty()) LogNotDecoded(file, reader.errorString());
            break;
        }
        if (size.isValid() && frame.size() != size) frame = frame.scaled(size);
        frames.push_back(frame.convertToFormat(QImage::Format_RGBA8888_Premultiplied));
        if (delays) delays->push_back(weight.frames > 1 ? reader.nextImageDelay() : 0);
    }
    return frames;
}

bool NeverStop()
{
    return false;
}

// A file, or the pictures of a folder in name order (at most kPackFramesPerPart);
// nothing is opened.
std::vector<std::wstring> ListPackPictures(const std::wstring& fileOrFolder)
{
    std::vector<std::wstring> files;
    if (!FitsPath(fileOrFolder)) return files;
    QString path = QString::fromStdWString(fileOrFolder);
    QFileInfo info(path);
    if (info.isFile()) return {fileOrFolder};
    if (!info.isDir()) return files;
    QStringList names = QDir(path).entryList(PictureNames(), QDir::Files | QDir::NoSymLinks, QDir::Name);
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
    if (weight.format.isEmpty()) {
        ENGINE_LOG(kEngineError, L"OBS picture refused: %ls cannot be weighed (no file, or not a picture the engine reads)",
                   file.c_str());
        return false;
    }
    bool fits = programLimits ? ObsPictureFitsLimits(weight.canvas.width(), weight.canvas.height()) : WithinLimits(weight.canvas);
    if (!fits || weight.frames > kMostFramesPerPicture) {
        ENGINE_LOG(kEngineError, L"OBS picture refused: %ls declares %d frames of up to %dx%d, beyond the pictures' limits",
                   file.c_str(), weight.frames, weight.canvas.width(), weight.canvas.height());
        return false;
    }
    return true;
}

// ---- the budget for all kept pictures ----------------------------------------------------

std::mutex g_budgetLock;
long long g_heldBytes = 0;   // guarded by g_budgetLock
std::atomic<unsigned long long> g_releases{0};   // bumped under g_budgetLock with every give-back

void GiveBack(long long bytes)
{
    std::lock_guard<std::mutex> guard(g_budgetLock);
    g_heldBytes -= bytes;
    if (bytes > 0) ++g_releases;
}

PictureBudgetShare ShareOf(long long bytes)
{
    return PictureBudgetShare(new long long(bytes), [](const long long* held) {
        GiveBack(*held);
        delete held;
    });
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
    if (count == 0 || request.weighOnly || !WithinLimits(wanted)) return result;
    result.drawn = request.shown.isValid() ? wanted.boundedTo(request.shown) : wanted;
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
    result.budget = ShareOf(bytes);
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
            if (ReadPictureFile(one.file, &bytes)) {
                QBuffer buffer(&bytes);
                if (buffer.open(QIODevice::ReadOnly)) now = WeighPictureDevice(&buffer);
            }
            if (now.format.isEmpty() || now.frames > kMostFramesPerPicture || now.canvas.width() > one.weight.canvas.width() ||
                now.canvas.height() > one.weight.canvas.height()) {
                ENGINE_LOG(kEngineError, L"OBS picture left out: %ls changed since it was weighed", one.file.c_str());
                continue;
            }
            std::vector<QImage> frames = DecodeFrames(one.file, bytes, now, result.size, one.weight.frames, &result.delaysMs[i], stop);
            result.parts[i].insert(result.parts[i].end(), frames.begin(), frames.end());
            result.delaysMs[i].resize(result.parts[i].size());
        }
    return result;
}

stPictureWeight WeighPictureFile(const std::wstring& file)
{
    if (!FitsPath(file)) return stPictureWeight();
    QFile f(QString::fromStdWString(file));
    if (!QFileInfo(f).isFile() || QFileInfo(f).size() > kPictureFileBytes || !f.open(QIODevice::ReadOnly))
        return stPictureWeight();
    return WeighPictureDevice(&f);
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

// ---- still pictures ---------------------------------------------------------------------

struct CPackPictureSet::stState {
    std::mutex lock;                     // guards the members below
    std::vector<std::wstring> files;     // of the last Want
    QSize size;
    int keptHeight = 0;
    unsigned generation = 0;             // of the last Want: a decode for an older one is dropped
    bool bReady = true;                  // pictures are those of files
    std::vector<QImage> pictures;
    PictureBudgetShare budget;           // of pictures
};

namespace {

// Picture worker: each file within the limits and the budget (kept smaller to fit),
// their bytes held by one share. Stops early once stale says so.
std::vector<QImage> LoadStillPictures(const std::vector<std::wstring>& files, QSize size, int keptHeight,
                                      PictureBudgetShare* share, const std::function<bool()>& stale)
{
    std::vector<QImage> pictures(files.size());
    long long held = 0;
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
        long long bytes = Reserve(wanted, 1, kAnimationKeptBytes, &kept);
        if (bytes == 0) {
            ENGINE_LOG(kEngineError, L"OBS picture refused: %ls at %dx%d would pass the %lld MB all pictures may hold",
                       files[i].c_str(), wanted.width(), wanted.height(), kAllPicturesBudgetBytes >> 20);
            continue;
        }
        QImage picture = LoadPackPicture(files[i], kept);
        if (!picture.isNull() && picture.size() != kept) picture = picture.scaled(kept);
        if (picture.isNull()) {   // logged by the decoding
            GiveBack(bytes);
            continue;
        }
        held += bytes;
        pictures[i] = picture;
    }
    *share = ShareOf(held);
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
    unsigned generation = 0;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        if (state->files == files && state->size == size && state->keptHeight == keptHeight) return state->bReady;
        state->files = files;
        state->size = size;
        state->keptHeight = keptHeight;
        generation = ++state->generation;
        bool none = std::all_of(files.begin(), files.end(), [](const std::wstring& f) { return f.empty(); });
        // The last pictures stay until the new ones are in: a change of strip does not blank it.
        state->bReady = none;
        if (none) {
            state->pictures.assign(files.size(), QImage());
            state->budget.reset();
            return true;
        }
    }
    std::weak_ptr<stState> weak = state;
    auto stale = [weak, generation] {
        std::shared_ptr<stState> now = weak.lock();
        if (!now) return true;
        std::lock_guard<std::mutex> guard(now->lock);
        return now->generation != generation;
    };
    PostPictureWork([weak, files, size, keptHeight, generation, stale, onDecoded = std::move(onDecoded)] {
        if (stale()) return;
        PictureBudgetShare share;
        std::vector<QImage> pictures = LoadStillPictures(files, size, keptHeight, &share, stale);
        {
            std::shared_ptr<stState> now = weak.lock();
            if (!now) return;
            std::lock_guard<std::mutex> guard(now->lock);
            if (now->generation != generation) return;
            now->pictures = std::move(pictures);
            now->budget = std::move(share);
            now->bReady = true;
        }
        if (onDecoded) onDecoded();
    });
    return false;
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
        if (info.isDir() && QDir(info.filePath()).entryList(PictureNames(), QDir::Files).size() > kPackFramesPerPart) {
            ENGINE_LOG(kEngineError, L"OBS pictures refused: %ls holds more than %d pictures", entry.c_str(), kPackFramesPerPart);
            return false;
        }
        for (const std::wstring& file : ListPackPictures(entry))
            if (!PassesDoor(WeighPictureFile(file), file, true)) return false;
    }
    return true;
}

bool HasPackPictures(const std::wstring& fileOrFolder)
{
    if (!FitsPath(fileOrFolder)) return false;
    QFileInfo info(QString::fromStdWString(fileOrFolder));
    if (info.isFile()) return QDir::match(PictureNames(), info.fileName());
    // The first picture will do: a folder may hold thousands.
    return info.isDir() && QDirIterator(info.filePath(), PictureNames(), QDir::Files).hasNext();
}

QSize PictureShownSize(const std::wstring& file)
{
    if (!FitsPath(file)) return QSize();
    QFile f(QString::fromStdWString(file));
    if (!QFileInfo(f).isFile() || !f.open(QIODevice::ReadOnly)) return QSize();
    QByteArray header = f.peek(13);
    if (header.size() == 13 && (header.startsWith("GIF87a") || header.startsWith("GIF89a")))
        return QSize((int)Le16(header.constData() + 6), (int)Le16(header.constData() + 8));
    stPictureWeight dds;
    if (WeighDds(&f, &dds)) return dds.shown;
    QImageReader reader(&f);
    reader.setDecideFormatFromContent(true);
    return IsKnownFormat(reader.format().toLower()) ? reader.size() : QSize();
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
    QByteArray bytes;
    QBuffer buffer(&bytes);
    stPictureWeight weight;
    if (ReadPictureFile(file, &bytes) && buffer.open(QIODevice::ReadOnly)) weight = WeighPictureDevice(&buffer);
    if (weight.format.isEmpty() || !WithinLimits(weight.canvas)) {
        ENGINE_LOG(kEngineError, L"OBS picture left out: %ls changed since it was weighed", file.c_str());
        return QImage();
    }
    std::vector<QImage> first = DecodeFrames(file, bytes, weight, size.isValid() && WithinLimits(size) ? size : QSize(), 1,
                                             nullptr, NeverStop);
    return first.empty() ? QImage() : first.front();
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
