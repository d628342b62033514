#include "PackPictures.h"
#include "EngineLog.h"
#include "ObsRecords.h"
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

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
    static const QStringList names = {"*.png", "*.PNG", "*.jpg", "*.jpeg", "*.bmp"};
    return names;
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

// The size pictures are kept at: the asked one, else the first picture's own within
// the largest side; never larger than they are shown.
QSize KeptSize(const stAnimationRequest& request, const std::vector<std::vector<std::wstring>>& files)
{
    QSize size = request.size;
    for (size_t i = 0; !size.isValid() && i < files.size(); ++i)
        if (!files[i].empty()) size = PackPictureSize(files[i].front());
    if (!WithinLimits(size)) return QSize();
    if (request.shown.isValid()) size = size.boundedTo(request.shown);
    return size;
}

// ---- the budget for all kept pictures ----------------------------------------------------

std::mutex g_budgetLock;
long long g_heldBytes = 0;   // guarded by g_budgetLock

void GiveBack(long long bytes)
{
    std::lock_guard<std::mutex> guard(g_budgetLock);
    g_heldBytes -= bytes;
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

// Holds the bytes of count pictures at the largest size, no larger than wanted and
// of its proportions, that fits both limit and what the budget has left; kept gets
// that size. Below a quarter of wanted's side nothing is held: 0 and an invalid size.
long long Reserve(QSize wanted, long long count, long long limit, QSize* kept)
{
    std::lock_guard<std::mutex> guard(g_budgetLock);
    long long allowed = std::min(limit, kAllPicturesBudgetBytes - g_heldBytes);
    QSize size = wanted;
    if (BytesOf(size, count) > allowed) {
        double ratio = allowed > 0 ? std::sqrt((double)allowed / (double)BytesOf(wanted, count)) : 0;
        size = QSize((int)(wanted.width() * ratio), (int)(wanted.height() * ratio));
        while (!size.isEmpty() && BytesOf(size, count) > allowed) size -= QSize(1, 1);
    }
    if (size.isEmpty() || size.width() * 4 < wanted.width() || size.height() * 4 < wanted.height()) {
        *kept = QSize();
        return 0;
    }
    *kept = size;
    g_heldBytes += BytesOf(size, count);
    return BytesOf(size, count);
}

// Set while the worker is being stopped: a decode under way ends at its next picture.
std::atomic<bool> g_stopping{false};

// The engine's one picture worker: pieces of work in the order posted.
class CPictureWorker {
public:
    ~CPictureWorker() { Stop(); }

    void Post(std::function<void()> work)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.push_back(std::move(work));
        if (!m_thread.joinable()) {
            m_bStopping = false;
            g_stopping = false;
            m_thread = std::thread([this] { Run(); });
        }
        m_changed.notify_one();
    }

    void Stop()
    {
        std::thread ending;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_queue.clear();
            m_bStopping = true;
            g_stopping = true;
            ending = std::move(m_thread);
        }
        m_changed.notify_all();
        if (ending.joinable()) ending.join();
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        while (true) {
            m_changed.wait(guard, [this] { return m_bStopping || !m_queue.empty(); });
            if (m_bStopping) return;
            std::function<void()> work = std::move(m_queue.front());
            m_queue.pop_front();
            guard.unlock();
            work();
            guard.lock();
        }
    }

    std::mutex m_lock;                              // guards the members below
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_queue;
    bool m_bStopping = false;
    std::thread m_thread;                           // started by Post, joined by Stop
};

CPictureWorker g_worker;

} // namespace

void PostPictureWork(std::function<void()> work)
{
    g_worker.Post(std::move(work));
}

void StopPictureWork()
{
    g_worker.Stop();
}

stAnimationPictures LoadPackAnimation(const stAnimationRequest& request, const std::atomic<bool>& cancelled)
{
    stAnimationPictures result;
    result.parts.resize(request.parts.size());
    std::vector<std::vector<std::wstring>> files;
    long long count = 0;
    for (const std::wstring& part : request.parts) {
        files.push_back(part.empty() ? std::vector<std::wstring>() : ListPackPictures(part));
        count += (long long)files.back().size();
    }
    result.drawn = KeptSize(request, files);
    if (count == 0 || !result.drawn.isValid()) return result;
    long long declared = BytesOf(result.drawn, count);
    long long bytes = declared > kAnimationBudgetBytes ? 0 : Reserve(result.drawn, count, kAnimationKeptBytes, &result.size);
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
        for (const std::wstring& file : files[i]) {
            if (cancelled || g_stopping) return result;
            QImage one = LoadPackPicture(file, result.size);
            if (!one.isNull()) result.parts[i].push_back(one.size() == result.size ? one : one.scaled(result.size));
        }
    return result;
}

long long PackPicturesHeldBytes()
{
    std::lock_guard<std::mutex> guard(g_budgetLock);
    return g_heldBytes;
}

// ---- still pictures ---------------------------------------------------------------------

struct CPackPictureSet::stState {
    std::mutex lock;                     // guards the members below
    std::vector<std::wstring> files;     // of the last Want
    QSize size;
    unsigned generation = 0;             // of the last Want: a decode for an older one is dropped
    bool bReady = true;                  // pictures are those of files
    std::vector<QImage> pictures;
    PictureBudgetShare budget;           // of pictures
};

namespace {

// Picture worker: each file within the limits and the budget (kept smaller to fit),
// their bytes held by one share. Stops early once stale says so.
std::vector<QImage> LoadStillPictures(const std::vector<std::wstring>& files, QSize size, PictureBudgetShare* share,
                                      const std::function<bool()>& stale)
{
    std::vector<QImage> pictures(files.size());
    long long held = 0;
    for (size_t i = 0; i < files.size() && !stale() && !g_stopping; ++i) {
        if (files[i].empty()) continue;
        // A still picture is kept at its own size (or the one asked): the programs'
        // picture limits hold for it, not the larger side animation frames may declare.
        QSize declared = PackPictureSize(files[i]);
        if (!ObsPictureFitsLimits(declared.width(), declared.height())) {
            ENGINE_LOG(kEngineError, L"OBS picture refused: %ls declares %dx%d, beyond the pictures' limits",
                       files[i].c_str(), declared.width(), declared.height());
            continue;
        }
        QSize wanted = size.isValid() && WithinLimits(size) ? size : declared, kept;
        long long bytes = Reserve(wanted, 1, kAnimationKeptBytes, &kept);
        if (bytes == 0) {
            ENGINE_LOG(kEngineError, L"OBS picture refused: %ls at %dx%d would pass the %lld MB all pictures may hold",
                       files[i].c_str(), wanted.width(), wanted.height(), kAllPicturesBudgetBytes >> 20);
            continue;
        }
        QImage picture = LoadPackPicture(files[i], kept);
        if (!picture.isNull() && picture.size() != kept) picture = picture.scaled(kept);
        if (picture.isNull()) {
            GiveBack(bytes);
            ENGINE_LOG(kEngineError, L"OBS picture not decoded: %ls", files[i].c_str());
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

bool CPackPictureSet::Want(const std::vector<std::wstring>& files, QSize size, std::function<void()> onDecoded)
{
    std::shared_ptr<stState> state = m_pState;
    unsigned generation = 0;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        if (state->files == files && state->size == size) return state->bReady;
        state->files = files;
        state->size = size;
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
    PostPictureWork([weak, files, size, generation, stale, onDecoded = std::move(onDecoded)] {
        if (stale()) return;
        PictureBudgetShare share;
        std::vector<QImage> pictures = LoadStillPictures(files, size, &share, stale);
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
    static const QStringList kinds = {"*.png", "*.jpg", "*.jpeg", "*.bmp", "*.gif", "*.tga", "*.webp", "*.dds"};
    long long bytes = 0;
    for (const std::wstring& entry : filesOrFolders) {
        if (!FitsPath(entry)) continue;
        QFileInfo info(QString::fromStdWString(entry));
        QStringList files;
        if (info.isFile()) files << info.filePath();
        else if (info.isDir())
            for (QDirIterator it(info.filePath(), kinds, QDir::Files, QDirIterator::NoIteratorFlags); it.hasNext();) {
                files << it.next();
                if (files.size() > kPackFramesPerPart) {
                    ENGINE_LOG(kEngineError, L"OBS pictures refused: %ls holds more than %d pictures", entry.c_str(),
                               kPackFramesPerPart);
                    return false;
                }
            }
        for (const QString& file : files) {
            QSize size = QImageReader(file).size();
            if (!size.isValid()) continue;   // not a picture: the kind shows nothing for it
            if (!ObsPictureFitsLimits(size.width(), size.height())) {
                ENGINE_LOG(kEngineError, L"OBS picture refused: %ls declares %dx%d, beyond the pictures' limits",
                           file.toStdWString().c_str(), size.width(), size.height());
                return false;
            }
            bytes += BytesOf(size, 1);
        }
    }
    if (bytes > kAnimationBudgetBytes)
        ENGINE_LOG(kEngineError, L"OBS pictures refused: they need %lld MB, more than the %lld MB one source may hold",
                   bytes >> 20, kAnimationBudgetBytes >> 20);
    return bytes <= kAnimationBudgetBytes;
}

void RefuseSavedPicturesBeyondLimits(obs_data_t* saved)
{
    obs_data_t* settings = obs_data_get_obj(saved, "settings");
    if (!settings) return;
    if (obs_data_has_user_value(settings, "file")) {
        std::wstring file = QString::fromUtf8(obs_data_get_string(settings, "file")).toStdWString();
        if (!file.empty() && !ObsPicturesFit({file})) obs_data_set_string(settings, "file", "");
    }
    if (obs_data_array_t* files = obs_data_get_array(settings, "files")) {
        std::vector<std::wstring> entries;
        for (size_t i = 0; i < obs_data_array_count(files); ++i) {
            obs_data_t* entry = obs_data_array_item(files, i);
            entries.push_back(QString::fromUtf8(obs_data_get_string(entry, "value")).toStdWString());
            obs_data_release(entry);
        }
        obs_data_array_release(files);
        if (!ObsPicturesFit(entries)) {
            obs_data_array_t* none = obs_data_array_create();
            obs_data_set_array(settings, "files", none);
            obs_data_array_release(none);
        }
    }
    obs_data_release(settings);
}

bool HasPackPictures(const std::wstring& fileOrFolder)
{
    if (!FitsPath(fileOrFolder)) return false;
    QFileInfo info(QString::fromStdWString(fileOrFolder));
    if (info.isFile()) return QDir::match(PictureNames(), info.fileName());
    // The first picture will do: a folder may hold thousands.
    return info.isDir() && QDirIterator(info.filePath(), PictureNames(), QDir::Files).hasNext();
}

QSize PackPictureSize(const std::wstring& file)
{
    if (!FitsPath(file)) return QSize();
    QString path = QString::fromStdWString(file);
    if (!QFileInfo(path).isFile()) return QSize();
    QImageReader reader(path);
    return reader.size();
}

QImage LoadPackPicture(const std::wstring& file, QSize size)
{
    if (!FitsPath(file)) return QImage();
    QString path = QString::fromStdWString(file);
    if (!QFileInfo(path).isFile()) return QImage();
    QImageReader reader(path);
    if (!WithinLimits(reader.size())) return QImage();
    if (size.isValid() && WithinLimits(size)) reader.setScaledSize(size);
    QImage image = reader.read();
    return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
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
