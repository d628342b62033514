// Profile (ini) files with the Windows profile-function rules: sections and keys
// compared without regard to letter case, defaults for missing keys, values trimmed,
// file and section created on write. Reads UTF-16LE (with BOM) and UTF-8 files; a
// write keeps the file's encoding (a new file is UTF-8 unless it was prepared with a
// UTF-16LE byte-order mark).
#pragma once
#include "WinTypes.h"
#include <string>

// Copies the value (or the default) into the buffer, cut to size-1 characters and
// terminated; returns the number of characters copied. A null section or key lists
// the section names or the section's keys, each terminated, the list ending in "\0\0".
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue,
                               LPWSTR buffer, DWORD size, LPCWSTR fileName);
// Reads the leading decimal number of the value; the default when the key is missing.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, int defaultValue, LPCWSTR fileName);
// A null key deletes the section, a null value deletes the key. FALSE when the file
// cannot be written.
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);

// Convenience forms for the program's own code.
std::wstring GetProfileString(const std::wstring& file, const std::wstring& section,
                              const std::wstring& key, const std::wstring& defaultValue = L"");
