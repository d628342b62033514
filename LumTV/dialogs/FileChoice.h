// The open-file dialog as the source and room dialogs open it: one file, titled
// "星澜助手", the name always ended within the buffer.
#pragma once
#include "win32/CommonDialogs.h"

// filter: "Text\0patterns\0...\0"; false when cancelled.
bool ChooseOneFile(HWND owner, const wchar_t* filter, DWORD flags, wchar_t* file, DWORD size);
