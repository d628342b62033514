#include "DllLoader.h"
#include "win32/Module.h"

CDllLoader::~CDllLoader()
{
    FreeAll();
}

HMODULE CDllLoader::Load(const std::wstring& path)
{
    // The altered search path lets the module find its own dependencies beside it.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        module = LoadLibraryW(path.c_str());
    if (!module)
        return nullptr;

    auto found = m_mapModules.find(path);
    if (found != m_mapModules.end()) {
        // The first entry stays; drop the extra reference so FreeAll really unloads it.
        FreeLibrary(module);
        return found->second;
    }
    m_mapModules[path] = module;
    return module;
}

void* CDllLoader::LoadAndCreate(const std::wstring& path, const std::string& exportName)
{
    HMODULE module = Load(path);
    if (!module)
        return nullptr;
    typedef void* (*FactoryFn)();
    FactoryFn factory = reinterpret_cast<FactoryFn>(GetProcAddress(module, exportName.c_str()));
    if (!factory)
        return nullptr;
    return factory();
}

void CDllLoader::FreeAll()
{
    for (auto& entry : m_mapModules)
        FreeLibrary(entry.second);
    m_mapModules.clear();
}
