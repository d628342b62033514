// A picture from outside the program (a host's file, a picture the site names) as
// the programs read one: through the door every program and the engine share
// (PictureWeigh.h: weighed by its headers, judged by the limits) and decoded in a
// decoder child (PictureDecoder.h), never in the program's own process. Pictures
// shipped with the program (the skin) are read as they are.
//
//   QString why;
//   QImage head = DecodeOutsidePicture(bytes, L"head.png", QSize(), &why);
//   if (head.isNull()) ...;   // refused or not decoded; why says which (logged once)
#pragma once
#include "PictureLimits.h"
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <string>

struct stOutsidePictureAsk {
    QSize size;                                // decoded at this size; invalid: its own
    int mostSide = kMostPictureSide;           // a picture larger is refused (a gift's own bound is smaller)
    std::function<bool()> stop;                // polled while the child decodes; true ends it
    int cpuSeconds = 5;                        // the child's CPU time for this picture
    int wallMs = 10000;                        // after this the child is killed
};

// The first frame of a picture file's bytes (name: its file name; a TGA is known by
// it), premultiplied; null when refused or not decoded, with the reason in why (and
// in the log). A file the door cannot weigh (a QOI, say) is refused, as the engine
// refuses it.
QImage DecodeOutsidePicture(const QByteArray& bytes, const std::wstring& name, const stOutsidePictureAsk& ask,
                            QString* why = nullptr);
// The same for a file, read whole (at most kPictureFileBytes, a regular file only).
QImage DecodeOutsidePictureFile(const std::wstring& path, const stOutsidePictureAsk& ask, QString* why = nullptr);
