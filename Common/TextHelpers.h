// Text conversion, URL encoding and small string helpers. None of them logs,
// keeps state or throws; failures show as an empty result or false.
#pragma once
#include <cstddef>
#include <list>
#include <string>
#include <vector>

// The "ANSI code page" is UTF-8 here. A length of -1 converts up to and including
// the terminating NUL, which then stays as the last character of the result.
// Invalid input bytes become U+FFFD; so do wide values that are no character (a lone
// surrogate, beyond U+10FFFF). A high and low surrogate in a row are joined.
std::string WideToAnsi(const wchar_t* text, int length);
std::string WideToUtf8(const wchar_t* text, int length);
std::string WideToUtf8(const std::wstring& text);
std::wstring AnsiToWide(const char* text, int length);
std::wstring Utf8ToWide(const char* text, int length);
std::wstring Utf8ToWide(const std::string& text);
// The first maxChars characters of UTF-8 text, widened as Utf8ToWide does. Only the
// bytes they can take are read: a text of megabytes costs what a short one does.
std::wstring Utf8ToWideCut(const std::string& text, size_t maxChars);
std::string Utf8ToAnsi(const char* text, int length);

std::string UrlEncode(const std::string& text);
std::string UrlDecode(const std::string& text);
bool IsHexDigit(unsigned char c);

std::wstring& ReplaceAll(std::wstring& text, const std::wstring& find, const std::wstring& replacement);
// Pieces between delimiters, empty ones left out. An empty delimiter gives the
// whole text as one piece (when not empty).
bool SplitString(const std::string& text, const std::string& delimiter, std::vector<std::string>& out);
bool SplitString(const std::string& text, const std::string& delimiter, std::list<std::string>& out);
std::string IntToString(int value);
// An optional sign and the leading decimal digits, as int (clamped); false and 0
// when the text does not start with them.
bool LeadingInt(const std::string& text, int& value);
// The same, 0 when there is no number.
int LeadingIntOr0(const std::string& text);
// Fills the whole destination with zeros and copies at most capacity-1 characters.
// A capacity of 0 (or a null destination) copies nothing.
wchar_t* CopyWideString(wchar_t* destination, int capacity, const wchar_t* source, int count);
bool IsIpv4Literal(const std::wstring& text);

// Replaces the values of secrets (tokens, passwords, stream keys) in a text meant
// for a log or a message box with "***": form and query fields and JSON members
// whose names say they are secret, the key part of rtmp push addresses, and every
// value given to AddSecretValue wherever it stands. One pass: linear in the text.
std::string MaskSecrets(const std::string& text);
std::wstring MaskSecrets(const std::wstring& text);
// The masked text cut to at most maxChars characters. Only about as much of the
// text as is kept is read, so a long text that is cut costs little; a secret that
// stands across the cut is masked all the same.
std::string MaskSecretsAndCut(const std::string& text, size_t maxChars);
std::wstring MaskSecretsAndCut(const std::wstring& text, size_t maxChars);
// A value the program sent or received as a secret (the typed password, the login
// token, the stream key): from now on masked in every text, as it is and in its
// form-encoded spelling. The latest values are kept, a few dozen at most; a value
// shorter than 6 characters is not registered.
void AddSecretValue(const std::wstring& value);
