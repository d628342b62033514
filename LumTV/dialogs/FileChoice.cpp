/*
 * Wraps the system's file and folder dialogs for callers that hold the current choice as text.
 * ChooseOneFile writes into the caller's buffer, while ChooseExistingFolder changes its output
 * string only after the chosen path has been read, measured and found to exist. Both try to start
 * from the current choice.
 */
#include "FileChoice.h"

#include "WndMsgBoxUI.h"
#include "win32/FileSys.h"
#include "win32/Window.h"

#include <filesystem>
#include <vector>

namespace {

// The longest path the system takes, in characters.
constexpr size_t kLongestPathChars = 4096;

} // namespace

bool ChooseOneFile(HWND owner, const wchar_t* filter, DWORD flags, wchar_t* file, DWORD size, const std::wstring& current)
{
    if (!file || size == 0) return false;
    std::error_code error;
    std::filesystem::path folder = std::filesystem::path(current).parent_path();
    // A folder that no longer exists yields an empty start, which becomes a null initial folder
    // below. The string is a local because the dialog's record only points into it.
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
    // The last argument is the lParam set by ChooseExistingFolder, here the current path; TRUE
    // tells the browser that it is a string, not an item list.
    if (message == BFFM_INITIALIZED && folder) SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, folder);
    return 0;
}

} // namespace

const wchar_t* const kFolderBrowserTitle = L"浏览文件夹";

bool ChooseExistingFolder(HWND owner, const wchar_t* title, const std::wstring& current, std::wstring& folder)
{
    if (FindWindowW(nullptr, kFolderBrowserTitle)) return false;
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
    // Read whole, so that a path longer than the folder fields hold is told, not
    // dropped without a word.
    std::vector<wchar_t> path(kLongestPathChars + 1, 0);
    bool read = SHGetPathFromIDListEx(item, path.data(), (DWORD)path.size(), 0);
    // The item list belongs to the caller of the browser, so it is freed before any of the returns
    // below.
    CoTaskMemFree(item);
    // MAX_PATH counts the terminating null: 259 characters still pass, 260 do not.
    if (read && wcslen(path.data()) >= MAX_PATH) {
        ShowMsgBox(owner, L"所选文件夹的路径过长，请选择路径较短的文件夹！", L"星澜助手", MB_OK, 0x40000);
        return false;
    }
    bool found = read && PathFileExistsW(path.data());
    if (found) folder = path.data();
    return found;
}
