/*
 * Turns picture bytes from outside the program into one image, or a null image with a logged
 * reason. The bytes are weighed by their headers and judged before a decoder child is asked for
 * anything, and the frame that comes back is measured again. The file variant only reads the bytes
 * and hands them on.
 */
#include "OutsidePicture.h"
#include "Log.h"
#include "PictureDecoder.h"
#include "PictureWeigh.h"
#include <QBuffer>
#include <QFile>
#include <algorithm>

namespace {

QImage Refused(const std::wstring& name, const QString& reason, QString* why)
{
    LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"Picture not shown: %ls %ls", name.c_str(), reason.toStdWString().c_str());
    if (why) *why = reason;
    return QImage();
}

} // namespace

QImage DecodeOutsidePicture(const QByteArray& bytes, const std::wstring& name, const stOutsidePictureAsk& ask,
                            QString* why, bool* transient)
{
    // Cleared first, so a refusal by weight or size counts as final; only a failed decode can set
    // it.
    if (transient) *transient = false;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    stPictureWeight weight = WeighPictureHeaders(&buffer, name);
    // Widened before multiplying: a side of 50000 gives 2500000000, past a 32-bit int.
    long long mostPixels = std::min<long long>(kMostPicturePixels, (long long)ask.mostSide * ask.mostSide);
    // The one rule of every door, the engine's too: what cannot be weighed is refused,
    // as its decoder's work is not known.
    stPictureVerdict verdict = JudgePictureWeight(weight, ask.mostSide, mostPixels);
    if (verdict.refusal != EPictureRefusal::None) return Refused(name, verdict.why, why);
    stDecodeAsk decode;
    decode.bytes = bytes;
    decode.format = weight.format;
    decode.size = ask.size;
    decode.cpuSeconds = ask.cpuSeconds;
    decode.wallMs = ask.wallMs;
    // The canvas counts even for a small result: 100x100 asked of a 1000x1000 canvas gives 40000 +
    // 12000000 bytes plus the fixed 64 MB.
    decode.mostBytes = DecoderBytesFor(ask.size.isValid() ? ask.size : weight.shown, 1, weight.canvas);
    stDecoded decoded = DecodePicture(decode, ask.stop);
    if (decoded.frames.empty()) {
        if (transient) *transient = decoded.bTransient;
        return Refused(name, QStringLiteral("not decoded: ") + decoded.why, why);
    }
    QImage first = decoded.frames.front();
    // The earlier verdict judged the headers, not ask.size, so an asked size beyond mostSide is
    // refused only here.
    if (first.width() > ask.mostSide || first.height() > ask.mostSide ||
        !PictureWithinLimits(first.width(), first.height()))
        return Refused(name, QStringLiteral("decoded at %1x%2, beyond the pictures' limits").arg(first.width()).arg(first.height()), why);
    return first;
}

QImage DecodeOutsidePictureFile(const std::wstring& path, const stOutsidePictureAsk& ask, QString* why,
                                bool* transient)
{
    if (transient) *transient = false;
    QFile file;
    if (!OpenPictureFile(path, &file)) return Refused(path, QStringLiteral("cannot be read (no regular file, or larger than %1 MB)").arg(kPictureFileBytes >> 20), why);
    QByteArray bytes = file.readAll();
    return DecodeOutsidePicture(bytes, path, ask, why, transient);
}
