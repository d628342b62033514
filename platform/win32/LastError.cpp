#include "WinTypes.h"

// One error code per thread, as the Windows calls keep it.
static thread_local DWORD t_dwLastError = ERROR_SUCCESS;

DWORD GetLastError()
{
    return t_dwLastError;
}

void SetLastError(DWORD code)
{
    t_dwLastError = code;
}
