// The frame of the tools that draw a program's skin pictures: one argument, the
// skin folder; each picture that cannot be written is named, and the tool fails.
#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <cstdio>
#include <functional>

// A clear picture to draw on.
inline QImage Blank(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

inline bool SavePicture(const QImage& image, const QString& folder, const QString& name)
{
    QString path = folder + "/" + name;
    if (image.save(path, "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", path.toUtf8().constData());
    return false;
}

// Runs draw(skin folder) inside the Qt application that drawing needs; the result
// is the tool's exit code.
inline int RunPictureTool(int argc, char** argv, const std::function<bool(const QString& folder)>& draw)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <skin folder>\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    return draw(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
