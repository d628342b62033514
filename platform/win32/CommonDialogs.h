// The common dialogs the programs use: open files (one or several), choose a
// colour, browse for a folder. They run behind ICommonDialogs, which tests
// replace with a scripted one.
#pragma once
#include "WinUser.h"

#include <string>
#include <vector>

typedef DWORD COLORREF;   // 0x00BBGGRR
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))

#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER 0x00080000
struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    LPCWSTR lpstrFilter;      // "Text\0*.a;*.b\0...\0\0"
    LPWSTR lpstrFile;         // out: one path, or with OFN_ALLOWMULTISELECT and several
    DWORD nMaxFile;           //      chosen: the folder, "\0", each name, "\0\0"
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;         // out: where the (first) file name starts
};
// FALSE when cancelled or when the names do not fit in nMaxFile characters. The
// dialog starts in OpenDialogStartFolder's choice; the folder of the file chosen is
// remembered for the next one of this program's run.
BOOL GetOpenFileNameW(OPENFILENAMEW* ofn);
// Where the open dialog starts, as the system's does, never in the working folder:
// the caller's folder (lpstrInitialDir), else the folder last chosen from, else the
// user's pictures folder, else home. A folder that is empty or does not exist is
// passed over.
std::wstring OpenDialogStartFolder(const std::wstring& initial, const std::wstring& lastUsed,
                                   const std::wstring& pictures, const std::wstring& home);

#define CC_RGBINIT 0x00000001
#define CC_FULLOPEN 0x00000002
struct CHOOSECOLORW {
    DWORD lStructSize;
    HWND hwndOwner;
    COLORREF rgbResult;       // in with CC_RGBINIT, out
    COLORREF* lpCustColors;
    DWORD Flags;
};
BOOL ChooseColorW(CHOOSECOLORW* cc);

// The folder browser is a window titled "浏览文件夹" while it is open, so that
// FindWindowW finds it and WM_CLOSE cancels it. Without an owner it is modal to
// nothing, and a modal window open meanwhile does not block it either. Its callback hears BFFM_INITIALIZED
// before the browser shows and may answer with BFFM_SETSELECTIONW (wParam TRUE,
// lParam the path) to the window it was given: the browser then opens in that folder.
#define BFFM_INITIALIZED 1
#define BFFM_SETSELECTIONW (WM_USER + 103)
typedef int (*BFFCALLBACK)(HWND browser, UINT message, LPARAM lParam, LPARAM data);
struct BROWSEINFOW {
    HWND hwndOwner;
    LPCWSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;            // the callback's data
};
typedef struct ITEMIDLIST__* PIDLIST_ABSOLUTE;
PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info);   // null when cancelled
BOOL SHGetPathFromIDListW(PIDLIST_ABSOLUTE item, LPWSTR path);   // path holds MAX_PATH
// path holds chars characters; FALSE when the path and its end do not fit.
BOOL SHGetPathFromIDListEx(PIDLIST_ABSOLUTE item, LPWSTR path, DWORD chars, int flags);
void CoTaskMemFree(void* item);   // only for what SHBrowseForFolderW returned

class ICommonDialogs {
public:
    virtual ~ICommonDialogs() = default;
    // filter holds Qt's "Text (*.a *.b);;..." form.
    virtual bool OpenFiles(HWND owner, const std::wstring& title, const std::wstring& filter,
                           const std::wstring& folder, bool multiple, std::vector<std::wstring>& chosen) = 0;
    virtual bool ChooseColor(HWND owner, COLORREF initial, COLORREF& chosen) = 0;
    // folder: where the browser opens; empty or gone: the toolkit's choice.
    virtual bool BrowseFolder(HWND owner, const std::wstring& title, const std::wstring& folder,
                              std::wstring& chosen) = 0;
};
// Null puts back the Qt dialogs.
void SetCommonDialogs(ICommonDialogs* dialogs);

// The system message box. While it is open a window of class "#32770" titled with
// the caption stands for it: FindWindowW finds it, WM_COMMAND with a button's result
// (IDOK, IDYES, IDNO) answers it, and WM_CLOSE answers OK (MB_OK) or No (MB_YESNO).
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_YESNO 0x00000004u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONINFORMATION 0x00000040u
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
