// Basic types and constants of the Windows-shaped layer. Only what callers use.
#pragma once
#include <cstdint>
#include <cwchar>

typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef int BOOL;
typedef uint64_t ULONGLONG;
typedef intptr_t LPARAM;
typedef uintptr_t WPARAM;
typedef intptr_t LRESULT;
typedef wchar_t WCHAR;
typedef const wchar_t* LPCWSTR;
typedef wchar_t* LPWSTR;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu

// Opaque handle of a kernel object (event, mutex, mapping, thread, module).
struct KernelObject;
typedef KernelObject* HANDLE;
typedef void* HMODULE;
typedef HMODULE HINSTANCE;
typedef void* HKEY;
// Opaque window handle; the window layer maps it to a live window or to nothing.
struct HWND__;
typedef HWND__* HWND;

struct RECT { LONG left, top, right, bottom; };
struct POINT { LONG x, y; };
struct SIZE { LONG cx, cy; };

struct SYSTEMTIME {
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
// 100-nanosecond units, as the callers do their arithmetic in them.
struct FILETIME { DWORD dwLowDateTime, dwHighDateTime; };
union ULARGE_INTEGER {
    struct { DWORD LowPart, HighPart; } u;
    ULONGLONG QuadPart;
};

// Error codes (GetLastError) and wait results.
#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_PARAMETER 87
#define ERROR_MORE_DATA 234
#define ERROR_ALREADY_EXISTS 183
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu

DWORD GetLastError();
void SetLastError(DWORD code);
