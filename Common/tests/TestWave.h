// Writes small 16-bit PCM wave files for the sound-player tests.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back((uint8_t)(value >> (8 * i)));
}

// Interleaved samples; true when the whole file was written.
inline bool WriteTestWave(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples)
{
    uint32_t dataBytes = (uint32_t)(samples.size() * 2);
    std::vector<uint8_t> file;
    file.insert(file.end(), {'R', 'I', 'F', 'F'});
    PutLe(file, 36 + dataBytes, 4);
    file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(file, 16, 4);
    PutLe(file, 1, 2);                               // PCM
    PutLe(file, (uint32_t)channels, 2);
    PutLe(file, (uint32_t)rate, 4);
    PutLe(file, (uint32_t)(rate * channels * 2), 4);  // bytes per second
    PutLe(file, (uint32_t)(channels * 2), 2);         // bytes per frame
    PutLe(file, 16, 2);
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    PutLe(file, dataBytes, 4);
    for (int16_t sample : samples)
        PutLe(file, (uint16_t)sample, 2);
    FILE* out = fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool ok = fwrite(file.data(), 1, file.size(), out) == file.size();
    return fclose(out) == 0 && ok;
}
