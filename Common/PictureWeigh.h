// The door's reading of a picture file: what decoding it will cost, told by the
// file's own headers and never by a decoder (Qt's readers compose a whole animated
// canvas to answer a size or a frame count), and the one way a picture file is
// opened. The engine's door and the programs' picture checks ask it alike.
#pragma once
#include <QByteArray>
#include <QFile>
#include <QSize>
#include <QString>
#include "PictureLimits.h"
#include <string>

constexpr long long kPictureFileBytes = 128LL << 20;   // a larger file is not read
// The decoding work a real picture never needs: a JPEG's passes over its picture
// (a progressive photo makes about ten), a TIFF's tiles and strips, and the
// pixels an animation's decoder composes (every frame drawn on the whole canvas:
// 64 frames of 4096 x 4096, or 1000 of 1024 x 1024).
constexpr int kMostJpegScans = 100;
constexpr int kMostTiffTiles = 4096;
constexpr int kMostTiffStrips = 16384;
constexpr long long kMostComposedPixels = 1LL << 30;
// The texts a picture carries (and a PNG's colour profile), as its reader makes
// them: a photo's metadata is some KB and an editor's history a few MB, while
// libpng inflates each compressed text to up to 8 MB and Qt keeps them all on the
// picture (a hundred of them in a file of 771 KB would take gigabytes).
constexpr long long kMostPictureTextBytes = 8LL << 20;

struct stPictureWeight {
    QByteArray format;   // the decoder's name; empty: not weighed, refused
    QSize shown;         // the picture as drawn (a GIF's screen)
    QSize canvas;        // the largest picture the decoder makes on the way
    int frames = 0;      // frames drawn (1 for a still picture)
    QString refusal;     // set: weighed, and its header asks for work no real picture needs
};

// Opens a picture file for reading without blocking on it: only a regular file of
// at most kPictureFileBytes (a FIFO or a device is refused, whatever the path
// named when it was looked at). False when it is not one.
bool OpenPictureFile(const std::wstring& file, QFile* opened);

// Weighs a picture from its headers (PNG, JPEG, GIF, BMP, WebP, TIFF, DDS, an icon's
// first picture, and a TGA when its name says so, which has no signature). sizeOnly: stops at the size
// as drawn (frames and work are not counted). Reads headers and markers only.
stPictureWeight WeighPictureHeaders(QIODevice* device, const std::wstring& name, bool sizeOnly = false);

// Weighs a picture file (opened as OpenPictureFile opens it); not weighed when it
// cannot be opened.
stPictureWeight WeighPictureFile(const std::wstring& file, bool sizeOnly = false);

// The one rule of every door: a weighed picture is taken when it lies within the
// limits (PictureLimits.h; the engine's pack frames have their own) and its frames
// and work within the bounds above. why: the reason in words for a log line, after
// the file's name ("declares 1 frames of up to 20000x50, beyond the pictures'
// limits: a side of at most 16384 pixels").
struct stPictureVerdict {
    EPictureRefusal refusal = EPictureRefusal::None;
    QString why;
};
stPictureVerdict JudgePictureWeight(const stPictureWeight& weight, int mostSide = kMostPictureSide,
                                    long long mostPixels = kMostPicturePixels);
