// Run-time modules loaded by path and kept for the loader's lifetime.
#pragma once
#include "win32/WinTypes.h"
#include <map>
#include <string>

class CDllLoader {
public:
    CDllLoader() = default;
    ~CDllLoader();
    CDllLoader(const CDllLoader&) = delete;
    CDllLoader& operator=(const CDllLoader&) = delete;

    HMODULE Load(const std::wstring& path);
    // Calls the module's parameterless factory export; null when the module or the
    // export is missing (the module then stays loaded until the loader goes).
    void* LoadAndCreate(const std::wstring& path, const std::string& exportName);
    void FreeAll();

private:
    std::map<std::wstring, HMODULE> m_mapModules;
};
