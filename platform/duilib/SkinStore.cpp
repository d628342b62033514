#include "private/SkinStore.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QString>

#include <unzip.h>

#include <map>
#include <memory>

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

} // namespace

struct CSkinStore::Impl {
    std::map<std::string, QByteArray> entries;
    std::map<std::wstring, std::unique_ptr<QImage>> images;
};

CSkinStore::CSkinStore() : m_pImpl(new Impl) {}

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

const QImage* CSkinStore::Image(const std::wstring& name)
{
    auto it = m_pImpl->images.find(name);
    if (it != m_pImpl->images.end()) return it->second->isNull() ? nullptr : it->second.get();
    QByteArray data;
    bool fromSkin = false;
    if (!Read(name, data, &fromSkin)) return nullptr;
    if (!fromSkin && m_outsideDecoder) {
        // A refusal is kept too (until RemoveImage): each paint must not decode again.
        QImage decoded = m_outsideDecoder(data, name);
        auto image = std::make_unique<QImage>(decoded.isNull() ? QImage() : decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        const QImage* kept = (m_pImpl->images[name] = std::move(image)).get();
        return kept->isNull() ? nullptr : kept;
    }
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
    auto image = std::make_unique<QImage>();
    if (!reader.read(image.get())) return nullptr;
    *image = image->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return (m_pImpl->images[name] = std::move(image)).get();
}

bool CSkinStore::HasImage(const std::wstring& name) const
{
    auto it = m_pImpl->images.find(name);
    return it != m_pImpl->images.end() && !it->second->isNull();
}

void CSkinStore::RemoveImage(const std::wstring& name)
{
    m_pImpl->images.erase(name);
}

} // namespace DuiLib
