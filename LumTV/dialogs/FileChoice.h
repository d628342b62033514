// The open-file dialog as the source and room dialogs open it: one file, titled
// "星澜助手", the name always ended within the buffer.
#pragma once
#include "win32/CommonDialogs.h"

#include <string>

// filter: "Text\0patterns\0...\0"; false when cancelled. The dialog opens in the
// folder of current (the file the field holds now) when there is one.
bool ChooseOneFile(HWND owner, const wchar_t* filter, DWORD flags, wchar_t* file, DWORD size,
                   const std::wstring& current = std::wstring());

// The title of the folder browser's window while it is open.
extern const wchar_t* const kFolderBrowserTitle;

// The folder browser with a field to type in, opening in current (the folder the
// field holds now) when it exists; false when cancelled, when the folder chosen does
// not exist, when a browser is open already (one at a time: a second would answer
// a window the first may have left) or when the folder's path is too long for the
// program's folder fields (the host is told so).
bool ChooseExistingFolder(HWND owner, const wchar_t* title, const std::wstring& current, std::wstring& folder);
