#include "EngineLog.h"
#include "Log.h"

void EngineLogLine(const wchar_t* file, int line, int level, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    CLog::GetInstance()->Write(file, line, level, format, args);
    va_end(args);
}
