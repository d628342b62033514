// The largest picture any program or the engine decodes from outside: a side of
// 16384 pixels and 4096 x 4096 pixels in all (64 MiB decoded). One rule for every
// door, so what a dialog takes the engine draws.
#pragma once

constexpr int kMostPictureSide = 16384;
constexpr long long kMostPicturePixels = 4096LL * 4096;
constexpr int kMostFramesPerPicture = 1000;   // frames of one animated file

inline bool PictureWithinLimits(int width, int height)
{
    return width > 0 && height > 0 && width <= kMostPictureSide && height <= kMostPictureSide &&
           (long long)width * height <= kMostPicturePixels;
}

// Why the door refuses a picture file, the same for every program and the engine.
enum class EPictureRefusal {
    None,            // taken
    NotAPicture,     // no regular file, or not a picture any door reads, or no size
    SideTooLong,     // a side longer than kMostPictureSide
    TooManyPixels,   // more than kMostPicturePixels
    TooManyFrames,   // more than kMostFramesPerPicture (PictureWeigh.h)
    TooMuchWork,     // its headers ask for work no real picture needs
};
