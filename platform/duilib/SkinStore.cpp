#include "private/SkinStore.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QString>

#include <unzip.h>

#include "win32/Thread.h"
#include "win32/Window.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace DuiLib {

namespace {

std::string Key(const std::wstring& name)
{
    QString key = QString::fromStdWString(name).replace('\\', '/').toLower();
    while (key.startsWith("./")) key.remove(0, 2);
    while (key.startsWith('/')) key.remove(0, 1);
    return key.toStdString();
}

// Skins are small; a pack larger than this is not a skin.
const uLong kMaxEntryBytes = 32u << 20;

// Decodes at once on this many workers: the decoder children are bounded by the
// cores anyway, and a window asks for a few pictures at a time.
const int kPictureWorkers = 2;

// What the decoded outside pictures may keep: a picture is decoded at its cell's
// size, so this holds a full-screen window's pictures many times over.
const long long kPictureBudgetBytes = 64LL << 20;

using Clock = std::chrono::steady_clock;

// What tells a file's versions apart: a picture written again, or renamed over,
// changes one of these.
struct stFileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long long mtimeNs = 0;
    bool operator==(const stFileStamp& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && mtimeNs == o.mtimeNs;
    }
};

bool StampOf(const std::wstring& path, stFileStamp& stamp)
{
    struct stat info = {};
    if (stat(QString::fromStdWString(path).toUtf8().constData(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.mtimeNs = (long long)info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
    return true;
}

// A picture from outside the skin at one size. Guarded by the store's lock; image is
// written once, by a worker, before state leaves Pending, and never after.
struct stOutsideEntry {
    EPictureState state = EPictureState::Pending;
    SharedPicture image;
    stFileStamp stamp;
    int failures = 0;          // transient failures in a row
    unsigned long long lastUse = 0;   // the store's use count when last looked at or decoded
    bool bDropped = false;     // forgotten: a worker's answer is thrown away
    std::set<HWND> waiters;    // windows told when it settles
};

using OutsideKey = std::tuple<std::wstring, int, int>;
using OutsideMap = std::map<OutsideKey, std::shared_ptr<stOutsideEntry>>;

} // namespace

struct CSkinStore::Impl {
    // The window thread's alone.
    std::map<std::string, QByteArray> entries;
    std::map<std::wstring, SharedPicture> images;

    // Shared with the workers, under lock.
    std::mutex lock;
    std::condition_variable wake;
    OutsidePictureDecoder decoder;
    std::function<int(int)> retryDelayMs;
    OutsideMap outside;
    long long bytes = 0;                      // of the pictures in outside
    long long budget = kPictureBudgetBytes;
    unsigned long long uses = 0;
    std::multimap<Clock::time_point, std::function<void()>> queue;   // jobs by when they are due
    bool bEnding = false;
    std::vector<CThread> workers;   // started on the first job; joined by EndWorkers

    void Queue(Clock::time_point due, std::function<void()> job);
    void Work();
    void Decode(const std::shared_ptr<stOutsideEntry>& entry, const std::wstring& path, QSize size);
    OutsideMap::iterator Forget(OutsideMap::iterator at);
    void Trim(const stOutsideEntry* keep);
};

// Under lock. A worker's answer for it is thrown away; who holds its picture keeps it.
OutsideMap::iterator CSkinStore::Impl::Forget(OutsideMap::iterator at)
{
    at->second->bDropped = true;
    if (at->second->image) bytes -= at->second->image->sizeInBytes();
    return outside.erase(at);
}

// Under lock. Gives back the pictures used longest ago until the rest fit the budget.
// One that somebody else holds is in use (a control draws it) and stays, and so does
// keep, which just came: its window has not looked at it yet. Only a look makes a
// holder, under this lock, so a picture held by the store alone stays so meanwhile.
void CSkinStore::Impl::Trim(const stOutsideEntry* keep)
{
    if (bytes <= budget) return;
    std::vector<std::pair<unsigned long long, OutsideMap::iterator>> unused;
    for (auto at = outside.begin(); at != outside.end(); ++at) {
        const stOutsideEntry& entry = *at->second;
        if (entry.image && &entry != keep && entry.image.use_count() == 1) unused.emplace_back(entry.lastUse, at);
    }
    std::sort(unused.begin(), unused.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [lastUse, at] : unused) {
        if (bytes <= budget) break;
        Forget(at);
    }
}

void CSkinStore::Impl::Queue(Clock::time_point due, std::function<void()> job)
{
    // Under lock.
    if (bEnding) return;
    queue.emplace(due, std::move(job));
    if (workers.empty())
        for (int i = 0; i < kPictureWorkers; ++i) workers.emplace_back([this] { Work(); });
    wake.notify_one();
}

void CSkinStore::Impl::Work()
{
    std::unique_lock<std::mutex> guard(lock);
    while (!bEnding) {
        if (queue.empty()) {
            wake.wait(guard);
            continue;
        }
        auto first = queue.begin();
        if (first->first > Clock::now()) {
            // A copy: another worker may take that job while this one waits.
            Clock::time_point due = first->first;
            wake.wait_until(guard, due);
            continue;
        }
        std::function<void()> job = std::move(first->second);
        queue.erase(first);
        guard.unlock();
        job();
        guard.lock();
    }
}

// On a worker: one try of the program's decoder; a transient failure is queued again
// by the program's schedule, the rest settle and tell the windows that wait.
void CSkinStore::Impl::Decode(const std::shared_ptr<stOutsideEntry>& entry, const std::wstring& path, QSize size)
{
    OutsidePictureDecoder decode;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (entry->bDropped || bEnding) return;
        decode = decoder;
    }
    // The stamp before the read: a file changed while it is read is read again.
    stFileStamp stamp;
    bool stamped = StampOf(path, stamp);
    stToolkitPicture got;
    if (decode) got = decode({path, size, [this] {
                                  std::lock_guard<std::mutex> guard(lock);
                                  return bEnding;
                              }});
    QImage image = got.picture.isNull() ? QImage() : got.picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::set<HWND> tell;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (entry->bDropped || bEnding) return;
        if (stamped) entry->stamp = stamp;
        if (!image.isNull()) {
            entry->image = std::make_shared<const QImage>(std::move(image));
            entry->state = EPictureState::Shown;
            entry->lastUse = ++uses;
            bytes += entry->image->sizeInBytes();
            Trim(entry.get());
        } else if (got.bTransient || !decode) {
            int delayMs = retryDelayMs ? retryDelayMs(++entry->failures) : -1;
            if (delayMs >= 0) {
                std::weak_ptr<stOutsideEntry> weak = entry;
                Queue(Clock::now() + std::chrono::milliseconds(delayMs), [this, weak, path, size] {
                    if (auto again = weak.lock()) Decode(again, path, size);
                });
                return;
            }
            entry->state = EPictureState::TryLater;
        } else {
            entry->state = EPictureState::Refused;
        }
        tell.swap(entry->waiters);
    }
    for (HWND window : tell) PostMessageW(window, kMsgPictureReady, 0, 0);
}

CSkinStore::CSkinStore() : m_pImpl(new Impl) {}

CSkinStore::~CSkinStore() { EndWorkers(); }

void CSkinStore::SetOutsideDecoder(OutsidePictureDecoder decoder, std::function<int(int failures)> retryDelayMs)
{
    std::lock_guard<std::mutex> guard(m_pImpl->lock);
    m_pImpl->decoder = std::move(decoder);
    m_pImpl->retryDelayMs = std::move(retryDelayMs);
    // What the decoder before decided is no verdict of this one.
    for (auto at = m_pImpl->outside.begin(); at != m_pImpl->outside.end();) at = m_pImpl->Forget(at);
}

long long CSkinStore::SetPictureBudget(long long bytes)
{
    std::lock_guard<std::mutex> guard(m_pImpl->lock);
    long long before = m_pImpl->budget;
    m_pImpl->budget = bytes;
    m_pImpl->Trim(nullptr);
    return before;
}

long long CSkinStore::PictureBytes() const
{
    std::lock_guard<std::mutex> guard(m_pImpl->lock);
    return m_pImpl->bytes;
}

void CSkinStore::EndWorkers()
{
    std::vector<CThread> workers;
    {
        std::lock_guard<std::mutex> guard(m_pImpl->lock);
        m_pImpl->bEnding = true;
        m_pImpl->queue.clear();
        workers.swap(m_pImpl->workers);
    }
    m_pImpl->wake.notify_all();
    for (CThread& worker : workers) worker.join();
}

CSkinStore& CSkinStore::Instance()
{
    static CSkinStore store;
    return store;
}

bool CSkinStore::OpenZip(const std::wstring& zipPath)
{
    QByteArray path = QString::fromStdWString(zipPath).toUtf8();
    unzFile zip = unzOpen64(path.constData());
    if (!zip) return false;
    std::map<std::string, QByteArray> entries;
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
        char name[1024];
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) break;
        if (info.uncompressed_size > kMaxEntryBytes || name[0] == 0 || name[strlen(name) - 1] == '/') continue;
        if (unzOpenCurrentFile(zip) != UNZ_OK) continue;
        QByteArray data((int)info.uncompressed_size, Qt::Uninitialized);
        int read = unzReadCurrentFile(zip, data.data(), (unsigned)data.size());
        unzCloseCurrentFile(zip);
        if (read != data.size()) continue;
        entries[Key(QString::fromUtf8(name).toStdWString())] = data;
    }
    unzClose(zip);
    m_pImpl->entries = std::move(entries);
    m_pImpl->images.clear();
    m_strZip = zipPath;
    return true;
}

bool CSkinStore::Read(const std::wstring& name, QByteArray& data, bool* fromSkin) const
{
    if (fromSkin) *fromSkin = false;
    if (name.empty()) return false;
    if (name[0] == L'/') {
        QFile file(QString::fromStdWString(name));
        if (!file.open(QIODevice::ReadOnly)) return false;
        data = file.readAll();
        return true;
    }
    auto it = m_pImpl->entries.find(Key(name));
    if (it == m_pImpl->entries.end() && !m_strSkinFolder.empty()) it = m_pImpl->entries.find(Key(m_strSkinFolder + L"/" + name));
    if (it != m_pImpl->entries.end()) {
        data = it->second;
        if (fromSkin) *fromSkin = true;
        return true;
    }
    if (m_strFolder.empty()) return false;
    QFile file(QString::fromStdWString(m_strFolder + L"/" + name).replace('\\', '/'));
    if (!file.open(QIODevice::ReadOnly)) return false;
    data = file.readAll();
    return true;
}

SharedPicture CSkinStore::Look(const std::wstring& name, QSize size, HWND window, EPictureState* state,
                               bool askAgain)
{
    EPictureState ignored;
    EPictureState& answer = state ? *state : ignored;
    bool decoderSet;
    {
        std::lock_guard<std::mutex> guard(m_pImpl->lock);
        decoderSet = (bool)m_pImpl->decoder;
    }
    // The skin's own pictures are the program's, read as they are.
    if (!decoderSet || name.empty() || InSkin(name)) return LookInProcess(name, state);
    std::wstring path = name[0] == L'/' ? name : QString::fromStdWString(m_strFolder + L"/" + name).replace('\\', '/').toStdWString();
    stFileStamp stamp;
    // A file not there yet is looked for again at the next look.
    answer = EPictureState::Refused;
    if ((m_strFolder.empty() && name[0] != L'/') || !StampOf(path, stamp)) return nullptr;
    OutsideKey key{name, size.isValid() ? size.width() : -1, size.isValid() ? size.height() : -1};
    std::lock_guard<std::mutex> guard(m_pImpl->lock);
    auto it = m_pImpl->outside.find(key);
    if (it != m_pImpl->outside.end() &&
        (!(it->second->stamp == stamp) || (askAgain && it->second->state == EPictureState::TryLater))) {
        m_pImpl->Forget(it);
        it = m_pImpl->outside.end();
    }
    if (it == m_pImpl->outside.end()) {
        auto entry = std::make_shared<stOutsideEntry>();
        entry->stamp = stamp;
        it = m_pImpl->outside.emplace(key, entry).first;
        Impl* impl = m_pImpl;
        std::weak_ptr<stOutsideEntry> weak = entry;
        m_pImpl->Queue(Clock::now(), [impl, weak, path, size] {
            if (auto pending = weak.lock()) impl->Decode(pending, path, size);
        });
    }
    stOutsideEntry& entry = *it->second;
    answer = entry.state;
    entry.lastUse = ++m_pImpl->uses;
    if (entry.state == EPictureState::Pending && window) entry.waiters.insert(window);
    SharedPicture picture = entry.image;
    // Pictures their holders have let go since are given back now, this one held.
    m_pImpl->Trim(nullptr);
    return picture;
}

bool CSkinStore::InSkin(const std::wstring& name) const
{
    if (name.empty() || name[0] == L'/') return false;
    return m_pImpl->entries.count(Key(name)) ||
           (!m_strSkinFolder.empty() && m_pImpl->entries.count(Key(m_strSkinFolder + L"/" + name)));
}

SharedPicture CSkinStore::LookInProcess(const std::wstring& name, EPictureState* state)
{
    EPictureState ignored;
    EPictureState& answer = state ? *state : ignored;
    answer = EPictureState::Refused;
    auto it = m_pImpl->images.find(name);
    if (it != m_pImpl->images.end()) {
        if (!it->second->isNull()) answer = EPictureState::Shown;
        return it->second->isNull() ? nullptr : it->second;
    }
    QByteArray data;
    bool fromSkin = false;
    if (!Read(name, data, &fromSkin)) return nullptr;
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    QSize size = reader.size();
    bool limited = !fromSkin && m_nMaxPictureSide > 0;
    if (limited && (!size.isValid() || size.width() > m_nMaxPictureSide || size.height() > m_nMaxPictureSide ||
                    (long long)size.width() * size.height() > m_nMaxPicturePixels)) {
        qWarning("picture refused, %dx%d is beyond the picture limits: %s", size.width(), size.height(),
                 QString::fromStdWString(name).toUtf8().constData());
        return nullptr;
    }
    QImage image;
    if (!reader.read(&image)) return nullptr;
    answer = EPictureState::Shown;
    return m_pImpl->images[name] = std::make_shared<const QImage>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

bool CSkinStore::HasImage(const std::wstring& name) const
{
    auto it = m_pImpl->images.find(name);
    if (it != m_pImpl->images.end() && !it->second->isNull()) return true;
    std::lock_guard<std::mutex> guard(m_pImpl->lock);
    auto at = m_pImpl->outside.lower_bound(OutsideKey{name, INT_MIN, INT_MIN});
    for (; at != m_pImpl->outside.end() && std::get<0>(at->first) == name; ++at)
        if (at->second->state == EPictureState::Shown) return true;
    return false;
}

void CSkinStore::RemoveImage(const std::wstring& name)
{
    m_pImpl->images.erase(name);
    std::lock_guard<std::mutex> guard(m_pImpl->lock);
    auto at = m_pImpl->outside.lower_bound(OutsideKey{name, INT_MIN, INT_MIN});
    while (at != m_pImpl->outside.end() && std::get<0>(at->first) == name) at = m_pImpl->Forget(at);
}

} // namespace DuiLib
