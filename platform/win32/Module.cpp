/*
 * Puts the Windows module calls on top of dlopen, dlsym and dlclose. The HMODULE handed out is the
 * dlopen handle itself, so GetProcAddress and FreeLibrary pass it straight on. A load first turns
 * the name into a path, preferring a file in the program's own folder. Failures return null or
 * FALSE and leave a code in the thread's last error.
 */
#include "Module.h"
#include "FileSys.h"
#include "private/Internal.h"
#include "Shell.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// A bare module name is looked for in the program folder first, as Windows does.
std::string ModulePath(const std::wstring& path)
{
    std::string mapped = PathToNarrow(MapExecutableName(path));
    if (mapped.find('/') != std::string::npos)
        return mapped;
    std::string exe = kavro_win32::ReadLinkPath("/proc/self/exe");
    size_t slash = exe.rfind('/');
    if (slash != std::string::npos) {
        std::string beside = exe.substr(0, slash + 1) + mapped;
        struct stat st;
        if (stat(beside.c_str(), &st) == 0)
            return beside;
    }
    // Nothing beside the program: the bare name goes to dlopen, which searches the system's
    // library paths.
    return mapped;
}

} // namespace

HMODULE LoadLibraryW(LPCWSTR path)
{
    return LoadLibraryExW(path, nullptr, 0);
}

HMODULE LoadLibraryExW(LPCWSTR path, HANDLE reserved, DWORD flags)
{
    if (!path || !path[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // RTLD_NOW makes an unresolved symbol fail the load here instead of a later call.
    void* module = dlopen(ModulePath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        SetLastError(126);   // ERROR_MOD_NOT_FOUND
        return nullptr;
    }
    return module;
}

void* GetProcAddress(HMODULE module, const char* name)
{
    if (!module || !name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* symbol = dlsym(module, name);
    if (!symbol)
        SetLastError(127);   // ERROR_PROC_NOT_FOUND
    return symbol;
}

BOOL FreeLibrary(HMODULE module)
{
    if (!module || dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
