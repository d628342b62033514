// What the lying decoder (LyingDecoder.cpp) paints: frame i of an honest answer is
// filled with this colour, opaque, so a test compares the pixels it gets back.
#pragma once
#include <array>
#include <cstdint>

inline std::array<uint8_t, 4> LyingFrameColour(int i)
{
    return {(uint8_t)(40 * i + 20), (uint8_t)(200 - 30 * i), 90, 255};
}
