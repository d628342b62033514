// Writing frames as JPEG files: any size and row stride with the rows there, as
// the engine's frames and the scaler's output give them. A picture written is a
// JPEG file; a failed write leaves no file.
#include "FuzzSupport.h"
#include "ThirdCommon.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    int width = 1 + (data[0] | ((data[1] & 0x01) << 8));     // 1..512
    int height = 1 + (data[2] | ((data[3] & 0x01) << 8));
    int stride = width * 3 + (data[4] & 0x0F);
    data += 5;
    size -= 5;
    // The rows: the input's bytes repeated, so any size has its pixels.
    std::vector<uint8_t> rgb((size_t)stride * (size_t)height);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = size ? data[i % size] : (uint8_t)i;
    const std::string path = fuzz::ScratchDir() + "/frame.jpg";
    int result = CThirdCommon::SaveToJpeg(path, rgb.data(), width, height, stride);
    std::string written = fuzz::ReadBytes(path);
    unlink(path.c_str());
    if (result == 0 && (written.size() < 4 || (uint8_t)written[0] != 0xFF || (uint8_t)written[1] != 0xD8))
        fuzz::Fail("a written picture is no JPEG file");
    if (result != 0 && !written.empty())
        fuzz::Fail("a failed write left a file");
    return 0;
}
