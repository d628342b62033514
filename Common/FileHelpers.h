// The program's own paths, folders, file lists, file digests and process look-up.
// Paths use "/" between components; folder results that "end with a separator"
// end with "/". None of them logs or throws.
#pragma once
#include "win32/WinTypes.h"
#include <cstddef>
#include <list>
#include <string>

std::wstring GetExeFileName();   // the executable's file name
std::wstring GetExeName();
std::wstring GetExeFolder();     // with a trailing "/"
std::wstring GetExeDir();        // without it
std::wstring GetAppDataPath();   // the user's data folder, no trailing "/"
std::wstring GetAppDataDir();

int CreateFolderChain(const wchar_t* path);
bool CreateDirectoryChain(std::wstring path);
void FindFiles(std::list<std::wstring>& result, std::wstring folder, const std::wstring& pattern,
               bool includeSubfolders);
// Deletes the folder's tree; never follows symbolic links, and refuses folders
// outside the data folder and the program folder.
void DeleteFolderTree(const std::wstring& folder);
bool IsDirectoryOrMissing(const std::wstring& path);
// Both paths name one existing file (the same text, or another spelling of it: a
// link, other letter case on a file system that ignores case).
bool IsSameFile(const std::wstring& a, const std::wstring& b);
// 32 lower-case hexadecimal digits, or empty when the file cannot be read.
std::wstring FileMd5Hex(const std::wstring& path);
// The same for bytes in memory.
std::wstring Md5Hex(const void* data, size_t size);
// Two hexadecimal digests are the same, whatever the letter case.
bool SameDigest(const std::wstring& a, const std::wstring& b);

int FindProcessId(const std::wstring& exeName);
bool IsWow64();
// Our companion programs (one file each in its folder under the program folder).
// Running: a process of the current user runs exactly that file (a program of the
// same name elsewhere is not it).
bool IsProgramRunning(const std::wstring& path);
// Started in its own folder with its argument text in the environment variable,
// never on its command line, which every local user can read; it ends with this
// program (start it from the UI thread). The process id, or -1.
int StartProgramWithArgument(const std::wstring& path, const char* argumentVariable, const std::string& argument);

// Safe names from outside: a single path component with no separators, no "..",
// no control characters and no leading dot.
bool IsSafeName(const std::wstring& name);
// True when path, resolved without following a final symbolic link, lies inside folder
// (the folder itself is not inside it).
bool IsPathInside(const std::wstring& path, const std::wstring& folder);

class CFileVersionInfo {
public:
    CFileVersionInfo();
    virtual ~CFileVersionInfo();
    bool Create(const wchar_t* filePath);
    int GetFileVersionMajor() const { return (int)(m_dwVersionMS >> 16); }
    int GetFileVersionMinor() const { return (int)(m_dwVersionMS & 0xFFFF); }
    int GetFileVersionBuild() const { return (int)(m_dwVersionLS >> 16); }
    int GetFileVersionRevision() const { return (int)(m_dwVersionLS & 0xFFFF); }
    bool IsValid() const { return m_bValid; }

private:
    DWORD m_dwVersionMS = 0;
    DWORD m_dwVersionLS = 0;
    bool m_bValid = false;
};
