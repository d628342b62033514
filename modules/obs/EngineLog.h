// The engine's log lines go to the programs' daily log. A header of its own because
// libobs and the log name their levels alike.
#pragma once
#include <cwchar>

enum EngineLogLevel { kEngineSay = 4, kEngineWarning = 8, kEngineError = 32 };

void EngineLogLine(const wchar_t* file, int line, int level, const wchar_t* format, ...);

#define ENGINE_WIDEN2(x) L##x
#define ENGINE_WIDEN(x) ENGINE_WIDEN2(x)
#define ENGINE_FILE (wcsrchr(ENGINE_WIDEN(__FILE__), L'/') ? wcsrchr(ENGINE_WIDEN(__FILE__), L'/') + 1 : ENGINE_WIDEN(__FILE__))
#define ENGINE_LOG(level, ...) EngineLogLine(ENGINE_FILE, __LINE__, level, __VA_ARGS__)
