// Run-time modules (shared objects) loaded by path.
#pragma once
#include "WinTypes.h"

#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
// A path naming "X.dll" loads "X.so" beside it. Null on failure.
HMODULE LoadLibraryW(LPCWSTR path);
HMODULE LoadLibraryExW(LPCWSTR path, HANDLE reserved, DWORD flags);
void* GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);
