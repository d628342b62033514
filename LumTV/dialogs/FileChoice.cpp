#include "FileChoice.h"

bool ChooseOneFile(HWND owner, const wchar_t* filter, DWORD flags, wchar_t* file, DWORD size)
{
    if (!file || size == 0) return false;
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = size;
    ofn.lpstrTitle = L"星澜助手";
    ofn.Flags = flags;
    if (!GetOpenFileNameW(&ofn)) return false;
    file[size - 1] = 0;
    return true;
}
