// What KavroLive reads from its start: the process kind, the chat-room address
// and the name of the browser log of this start. Pure functions, no side effects
// but TakeChatArgFromEnvironment's.
#pragma once
#include <ctime>
#include <string>
#include <vector>

// True when the command line carries the browser engine's "type" switch: this
// process was meant as one of the engine's helpers and has nothing to do.
bool HasEngineTypeSwitch(int argc, const char* const* argv);

// The chat-room address of "url=" arguments: blanks and double quotes removed
// anywhere, split at the first "=", key exactly "url", the last one wins. Empty
// when there is none or the last one is empty.
std::wstring ParseChatUrl(const std::vector<std::wstring>& args);

// KavroTVPlus's argument, handed over in KAVRO_LIVE_ARG_ENV so the token never shows
// on a command line (a program started by hand still takes "url=" arguments): the
// variable's text (one argument), removed from the environment once read so
// that the engine's helpers do not inherit it. Empty when it is not set.
std::wstring TakeChatArgFromEnvironment();

// The arguments to parse: the variable's text first, then the command line's, so
// a "url=" on the command line wins.
std::vector<std::wstring> ChatArguments(const std::wstring& fromEnvironment, const std::vector<std::wstring>& commandLine);

// "Weblog_2018_12_05_054140.log" for 5 Dec 2018 05:41:40 local time.
std::wstring WebLogFileName(const std::tm& local);

// The token of a chat address: everything after its first "token/"; empty when the
// address has no "token/".
std::wstring TokenOfChatUrl(const std::wstring& url);
