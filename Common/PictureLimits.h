// The largest picture any program or the engine decodes from outside: a side of
// 16384 pixels and 4096 x 4096 pixels in all (64 MiB decoded). One rule for every
// door, so what a dialog takes the engine draws.
#pragma once

constexpr int kMostPictureSide = 16384;
constexpr long long kMostPicturePixels = 4096LL * 4096;

inline bool PictureWithinLimits(int width, int height)
{
    return width > 0 && height > 0 && width <= kMostPictureSide && height <= kMostPictureSide &&
           (long long)width * height <= kMostPicturePixels;
}

