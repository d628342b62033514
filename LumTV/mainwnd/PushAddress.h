// Push and pulled stream addresses moved onto the address a CDN scheduler suggests:
// the host name goes into the path behind the suggested address, so the ingest
// still sees which host and application were meant.
//
//   std::wstring url = MakeBestPushUrl(L"rtmp://in.test/live");   // "rtmp://1.2.3.4/in.test/live"
//
// The ingest prefixes come from site.ini [Ingest], the scheduler from [Hosts].
#pragma once
#include <string>
#include <vector>

// True when url contains one of the prefixes; an empty prefix never matches.
bool ContainsIngestPrefix(const std::wstring& url, const std::vector<std::string>& prefixes);
// A suggestion is an IPv4 literal, optionally with ":port"; anything else would
// end up as a host name inside the address, so it counts as no suggestion.
bool IsUsableSuggestion(const std::wstring& address);
// The scheduler's usable suggestion for path ("/varnelpush" or "/varnelget"), or empty.
std::wstring AskScheduler(const char* path);
// address inserted behind the first "//" of url, followed by "/"; url unchanged
// when it has no "//".
std::wstring InsertSuggestedAddress(const std::wstring& url, const std::wstring& address);

// A push URL on one of the push ingest prefixes, rewritten onto the scheduler's
// suggestion; any other URL, or no suggestion, gives url unchanged. Makes the
// scheduler request only for a URL that would be rewritten.
std::wstring MakeBestPushUrl(const std::wstring& url);
// A pulled stream URL rewritten in place: backslashes become slashes; an
// "rtmp://" address on a pull prefix whose host is not an address gets the
// scheduler's suggestion. False (logged) when the URL is refused as not an rtmp
// address on a pull prefix; url may still have had its slashes turned.
bool MakeBestStreamUrl(std::wstring& url);
