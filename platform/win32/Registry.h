// A read-mostly registry stored in the data folder as "TALVERN/registry.ini",
// one section per key path ("HKEY_CURRENT_USER\software\mirtlevcamera"), one
// "name=type:value" line per value (type "dword" or "sz").
#pragma once
#include "WinTypes.h"

#define HKEY_CLASSES_ROOT  ((HKEY)(uintptr_t)0x80000000u)
#define HKEY_CURRENT_USER  ((HKEY)(uintptr_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE   0x0002
#define KEY_READ        0x20019
#define KEY_WRITE       0x20006
#define KEY_ALL_ACCESS  0xF003F

#define REG_NONE  0
#define REG_SZ    1
#define REG_DWORD 4

// ERROR_FILE_NOT_FOUND when the store or the key does not exist.
LONG RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD options, DWORD access, HKEY* result);
LONG RegCreateKeyExW(HKEY root, LPCWSTR subKey, HKEY* result);
// type receives REG_DWORD or REG_SZ; data may be null to ask for the size;
// ERROR_MORE_DATA when *size is too small (then *size is the size needed).
LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegCloseKey(HKEY key);
