#include "FileChoice.h"

#include "win32/FileSys.h"
#include "win32/Window.h"

#include <filesystem>

bool ChooseOneFile(HWND owner, const wchar_t* filter, DWORD flags, wchar_t* file, DWORD size, const std::wstring& current)
{
    if (!file || size == 0) return false;
    std::error_code error;
    std::filesystem::path folder = std::filesystem::path(current).parent_path();
    std::wstring start = !current.empty() && std::filesystem::is_directory(folder, error) ? folder.wstring() : L"";
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = size;
    ofn.lpstrTitle = L"星澜助手";
    ofn.Flags = flags;
    ofn.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
    if (!GetOpenFileNameW(&ofn)) return false;
    file[size - 1] = 0;
    return true;
}

namespace {

int SelectStartFolder(HWND browser, UINT message, LPARAM, LPARAM folder)
{
    if (message == BFFM_INITIALIZED && folder) SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, folder);
    return 0;
}

} // namespace

bool ChooseExistingFolder(HWND owner, const wchar_t* title, const std::wstring& current, std::wstring& folder)
{
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.lpszTitle = title;
    info.ulFlags = 0x10;   // BIF_EDITBOX
    if (!current.empty()) {
        info.lpfn = SelectStartFolder;
        info.lParam = reinterpret_cast<LPARAM>(current.c_str());
    }
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
    if (!item) return false;
    wchar_t path[MAX_PATH] = {};
    bool found = SHGetPathFromIDListW(item, path) && PathFileExistsW(path);
    CoTaskMemFree(item);
    if (found) folder = path;
    return found;
}
