// Small helpers shared by the layer's tests: temporary folders, files, the peer program.
#pragma once
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace testsupport {

// A fresh folder under /tmp, removed with everything in it (links are not followed).
class CTempDir {
public:
    CTempDir()
    {
        char pattern[] = "/tmp/kavro-win32-test-XXXXXX";
        m_path = mkdtemp(pattern) ? pattern : "";
    }
    ~CTempDir()
    {
        if (!m_path.empty())
            nftw(m_path.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
    }
    const std::string& Path() const { return m_path; }
    std::wstring WPath() const { return std::wstring(m_path.begin(), m_path.end()); }
    std::string Sub(const std::string& name) const { return m_path + "/" + name; }
    std::wstring WSub(const std::string& name) const
    {
        std::string s = Sub(name);
        return std::wstring(s.begin(), s.end());
    }

private:
    static int Remove(const char* path, const struct stat*, int, struct FTW*)
    {
        ::remove(path);
        return 0;
    }
    std::string m_path;
};

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

// The folder of the test programs and their peers.
inline std::string TestBinFolder()
{
    const char* env = getenv("KAVRO_TEST_BIN");
    if (env && env[0])
        return env;
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0)
        return ".";
    std::string path(exe, (size_t)n);
    return path.substr(0, path.rfind('/'));
}

inline std::string PeerPath()
{
    return TestBinFolder() + "/peer_win32";
}

// Polls until the condition holds or the bound passes; the bound only keeps a broken
// build from hanging, it is not what the test measures.
inline bool WaitUntil(const std::function<bool()>& condition, int boundMs = 20000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A name no other test run uses at the same time.
inline std::wstring UniqueName(const std::wstring& base)
{
    return base + L"-" + std::to_wstring(getpid()) + L"-" +
           std::to_wstring(std::chrono::steady_clock::now().time_since_epoch().count());
}

} // namespace testsupport
