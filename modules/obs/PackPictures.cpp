#include "PackPictures.h"
#include "EngineLog.h"
#include "ObsRecords.h"
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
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
    result.size = KeptSize(request, files);
    if (count == 0 || !result.size.isValid()) return result;
    long long bytes = count * result.size.width() * result.size.height() * 4;
    if (bytes > kAnimationBudgetBytes) {
        ENGINE_LOG(kEngineError, L"OBS animation refused: %lld pictures of %dx%d need %lld MB, more than the %lld MB "
                                 L"one animation may hold",
                   count, result.size.width(), result.size.height(), bytes >> 20, kAnimationBudgetBytes >> 20);
        result.bRefused = true;
        return result;
    }
    for (size_t i = 0; i < files.size(); ++i)
        for (const std::wstring& file : files[i]) {
            if (cancelled) return result;
            QImage one = LoadPackPicture(file, result.size);
            if (!one.isNull()) result.parts[i].push_back(one.size() == result.size ? one : one.scaled(result.size));
        }
    return result;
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
