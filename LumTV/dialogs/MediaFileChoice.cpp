/*
 * Holds the video filter for the open-file dialog and decides whether a typed or chosen path is
 * usable.
 */
#include "MediaFileChoice.h"

#include "ObsRecords.h"
#include "win32/FileSys.h"

#include <cwchar>

const wchar_t kVideoFileFilter[] =
    L"视频文件 (*.rmvb; *.wmv; *.avi; *.mp4; *.mkv; *.flv; *.ts; *.mov)\0*.rmvb;*.wmv;*.avi;*.mp4;*.mkv;*.flv;*.ts; *.mov\0"
    L" 所有文件(*.*)\0*.*\0";

bool IsUsableMediaPath(const wchar_t* path)
{
    if (!path || !*path) return false;
    // Must come before the "://" test, which would otherwise refuse the playable addresses as
    // well.
    if (ObsIsStreamAddress(path)) return true;
    if (wcsstr(path, L"://")) return false;   // another scheme: the engine would refuse it too
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
