/*
 * Prints formatted trace lines to stderr if KAVRO_DUI_TRACE is set, which is looked up once, at
 * the first call.
 */
#include "UIDefine.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace DuiLib {

void DUI__Trace(LPCTSTR pstrFormat, ...)
{
    static const bool enabled = std::getenv("KAVRO_DUI_TRACE") != nullptr;
    if (!enabled || !pstrFormat) return;
    va_list args;
    va_start(args, pstrFormat);
    CDuiString line;
    line.FormatV(pstrFormat, args);
    va_end(args);
    fprintf(stderr, "%ls\n", line.GetData());
}

} // namespace DuiLib
