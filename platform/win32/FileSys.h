// Files and folders. Paths use "/" between components.
#pragma once
#include "WinTypes.h"
#include <string>

#define FILE_ATTRIBUTE_DIRECTORY 0x10
#define FILE_ATTRIBUTE_NORMAL 0x80
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    ULONGLONG nFileSize;
    WCHAR cFileName[MAX_PATH];
};
// The pattern is the last component of the path ("*" and "?", letter case ignored);
// symbolic links are listed as what they are, never followed into.
HANDLE FindFirstFileW(LPCWSTR pathPattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE find);

BOOL PathFileExistsW(LPCWSTR path);
DWORD GetFileAttributesW(LPCWSTR path);
BOOL CreateDirectoryW(LPCWSTR path, void* attributes);
BOOL RemoveDirectoryW(LPCWSTR path);
BOOL DeleteFileW(LPCWSTR path);
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
#define MOVEFILE_REPLACE_EXISTING 0x1

// Bytes free for the caller on the file system of the folder or of its nearest
// existing parent.
BOOL GetDiskFreeSpaceExW(LPCWSTR folder, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree);

// The file version of a program, from the version file beside it
// ("<program>.version" holding "a.b.c.d"): most and least significant double words.
BOOL GetFileVersionNumbers(LPCWSTR path, DWORD* versionMS, DWORD* versionLS);

// The one way the programs write a whole file: into a temporary file beside it,
// flushed to disk, then renamed over the path, so a reader (or a crash) meets the
// old file or the new one, never a part. A symbolic link at the path is followed.
// False on any failure, with the last error set and a log line naming the file and
// the step; the temporary file is removed and the old file stays.
bool WriteFileAtomic(const std::wstring& path, const void* data, size_t size, unsigned mode = 0644);
bool WriteFileAtomic(const std::wstring& path, const std::string& bytes, unsigned mode = 0644);

// The narrow (UTF-8) form of a path, for C and POSIX calls.
std::string PathToNarrow(const std::wstring& path);
std::wstring PathFromNarrow(const std::string& path);
