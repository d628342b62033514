#include "PackPictures.h"
#include "ObsRecords.h"
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>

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

} // namespace

bool HasPackPictures(const std::wstring& fileOrFolder)
{
    if (!FitsPath(fileOrFolder)) return false;
    QFileInfo info(QString::fromStdWString(fileOrFolder));
    if (info.isFile()) return QDir::match(PictureNames(), info.fileName());
    return info.isDir() && !QDir(info.filePath()).entryList(PictureNames(), QDir::Files).isEmpty();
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

std::vector<QImage> LoadPackPictures(const std::wstring& fileOrFolder, QSize size)
{
    std::vector<QImage> pictures;
    if (!FitsPath(fileOrFolder)) return pictures;
    QString path = QString::fromStdWString(fileOrFolder);
    QFileInfo info(path);
    if (info.isFile()) {
        QImage one = LoadPackPicture(fileOrFolder, size);
        if (!one.isNull()) pictures.push_back(one);
        return pictures;
    }
    if (!info.isDir()) return pictures;
    QStringList names = QDir(path).entryList(PictureNames(), QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QString& name : names) {
        if ((int)pictures.size() >= kPackFramesPerPart) break;
        QImage one = LoadPackPicture(QDir(path).filePath(name).toStdWString(), size);
        if (!one.isNull()) pictures.push_back(one);
    }
    return pictures;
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
