// Profile (ini) files as any program or person may have left them: read every
// section and key, then write. A write of a key in a section the file does not
// have keeps every byte of the file and adds the new lines only.
#include "FuzzSupport.h"
#include "win32/Profile.h"
#include "win32/FileSys.h"
#include "win32/private/Internal.h"

#include <vector>

namespace {

std::vector<std::wstring> List(const wchar_t* section, const std::wstring& path)
{
    std::vector<wchar_t> buffer(1 << 16);
    GetPrivateProfileStringW(section, nullptr, L"", buffer.data(), (DWORD)buffer.size(), path.c_str());
    std::vector<std::wstring> names;
    for (const wchar_t* p = buffer.data(); *p; p += wcslen(p) + 1)
        names.push_back(p);
    return names;
}

std::wstring Read(const std::wstring& section, const std::wstring& key, const std::wstring& path)
{
    wchar_t buffer[256];
    GetPrivateProfileStringW(section.c_str(), key.c_str(), L"<none>", buffer, 256, path.c_str());
    return buffer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::ScratchDir() + "/fuzz.ini";
    const std::wstring wpath = PathFromNarrow(path);
    fuzz::WriteBytes(path, data, size);

    // Every section's keys and values, and the number reading.
    std::vector<std::wstring> sections = List(nullptr, wpath);
    for (const std::wstring& section : sections) {
        for (const std::wstring& key : List(section.c_str(), wpath)) {
            Read(section, key, wpath);
            GetPrivateProfileIntW(section.c_str(), key.c_str(), 7, wpath.c_str());
        }
    }

    // A section the file does not have: the old bytes stay, the new ones come after
    // (before a stray odd byte ending a UTF-16 file, which stays last).
    const std::wstring fresh = L"FuzzSection\u00e9";
    kavro_win32::CIniDocument doc;
    if (!doc.Load(path))
        fuzz::Fail("a plain file does not load");
    bool hasFresh = doc.HasSection(fresh);
    if (!hasFresh) {
        if (!WritePrivateProfileStringW(fresh.c_str(), L"k", L"v\u4e2d", wpath.c_str()))
            fuzz::Fail("a write to a plain file failed");
        std::string written = fuzz::ReadBytes(path);
        std::string before(reinterpret_cast<const char*>(data), size);
        bool utf16 = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
        std::string kept = before, tail;
        if (utf16 && size % 2) {
            kept = before.substr(0, size - 1);
            tail = before.substr(size - 1);
        }
        if (written.size() <= before.size() || written.compare(0, kept.size(), kept) != 0 ||
            written.compare(written.size() - tail.size(), tail.size(), tail) != 0)
            fuzz::Fail("a write changed bytes it did not write");
        if (Read(fresh, L"k", wpath) != L"v\u4e2d")
            fuzz::Fail("a written key does not read back");
    }

    // Changing and deleting what is there.
    if (!sections.empty()) {
        WritePrivateProfileStringW(sections[0].c_str(), L"added", L"1", wpath.c_str());
        if (Read(sections[0], L"added", wpath) != L"1")
            fuzz::Fail("a key added to an existing section does not read back");
        WritePrivateProfileStringW(sections.back().c_str(), nullptr, nullptr, wpath.c_str());
    }
    return 0;
}
