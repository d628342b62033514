// Outside picture files weighed by their headers (the door of every program and
// the engine): whatever the bytes, the weighing ends, reads nothing outside what
// it was given, and what it weighs has a size and a frame count within its bounds.
#include "FuzzSupport.h"
#include "PictureWeigh.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the name (a TGA is known by its name alone) and whether
    // only the size is asked; the picture is the rest.
    static const wchar_t* const kNames[] = {L"x.png", L"x.jpg", L"x.gif", L"x.tga"};
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(data + 1), (int)(size - 1));
    buffer.open(QIODevice::ReadOnly);
    stPictureWeight weight = WeighPictureHeaders(&buffer, kNames[data[0] % 4], (data[0] & 4) != 0);
    if (weight.format.isEmpty())
        return 0;
    if (weight.shown.isEmpty() || weight.canvas.isEmpty() || weight.frames < 1)
        fuzz::Fail("a weighed picture has no size or no frame");
    if (weight.refusal.isEmpty() && weight.frames > kMostFramesPerPicture)
        fuzz::Fail("frames past the bound are let through unremarked");
    return 0;
}
