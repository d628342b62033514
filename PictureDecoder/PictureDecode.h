// The decoders the engine runs itself, where Qt's readers would hold the picture
// worker, cannot be scaled or stopped, or do not read what the door lets in. Each
// returns a null picture and says why when it decodes nothing.
#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>

// A JPEG through libjpeg: decoded at the smallest of its scaled sizes (1/2, 1/4,
// 1/8) no smaller than size (its own when invalid), stopped between its steps once
// stop says so, its warnings kept out of the error output. canvas, when given, makes
// the RGBA8888 picture of the size decoded that the rows are written to (a null
// picture ends the decode), so a picture can be decoded where it is handed on.
QImage DecodeJpeg(const QByteArray& bytes, QSize size, const std::function<bool()>& stop, QString* why,
                  const std::function<QImage(QSize)>& canvas = nullptr);
// A true-colour or grey TGA, plain or run-length coded.
QImage DecodeTga(const QByteArray& bytes, QString* why);
// A DDS through libavcodec, of the size expected. bytes must hold
// kDecodePadding zero bytes past its size (ReadPictureBytes leaves them); it is
// emptied once decoded, so the file and the pictures are not held at once.
QImage DecodeDds(QByteArray* bytes, QSize expected, QString* why);
constexpr int kDecodePadding = 64;

// libtiff's warnings (a line on the error output for each tile a hostile file
// holds) are not written: the door bounds the tiles, and a picture not decoded is
// logged once by its kind.
void QuietTiffWarnings();
