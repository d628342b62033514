// Addresses of the site's hosts. The hosts are deployment values read from
// "site.ini" in the install folder, the folder of KavroTVPlus (one level up for
// programs in a subfolder; $KAVRO_SITE_INI when set), section [Hosts];
// a missing file or key means the local site simulator's address.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

enum SiteHost { HOST_WEB, HOST_REST, HOST_IPECHO, HOST_ANCHORFLOW, HOST_SCHEDULER,
                HOST_LIBRARY, HOST_VIDEO, HOST_GUESS };

// "scheme://host[:port]" without a trailing slash.
std::string GetSiteHost(SiteHost host);
// The chat host of the barrage tool (a bare host name).
std::string GetChatHost();
// The ingest prefixes ("host/application") of [Ingest] "push" or "pull": a
// comma-separated list, so a file with one value reads as a list of one. Entries
// are trimmed and empty ones dropped: an empty prefix would match every address.
std::vector<std::string> GetIngestPrefix(const std::string& key);
// The room-event service, one rule for the main program and the barrage tool: its
// address "http://host:port" from the socket URL the login gives, with or without
// "http://", keeping a given port (the simulator's) or else kRoomEventPort ("h" and
// "http://h" give "http://h:8082", "h:41234" gives "http://h:41234"); empty for an
// empty socket URL. RoomEventPort reads the port of such a text back (kRoomEventPort
// when it names none, 0 when it is no usable address).
const int kRoomEventPort = 8082;
std::string MakeRoomEventAddress(const std::string& socketUrl);
int RoomEventPort(const std::string& address);
// Forget what was read, so the next call reads the file again (tests).
void ReloadSiteConfig();

// A text of host and path gets "http://" in front unless it already names a scheme.
std::string MakeHttpUrl(const std::string& hostAndPath);
std::wstring MakeHttpUrlW(const std::wstring& hostAndPath);
std::string MakeSiteUrl(const std::string& path);
std::wstring MakeSiteUrlW(const std::wstring& path);
// Opens a page of the web host (MakeSiteUrlW of path) in the user's browser.
void OpenSitePage(const std::wstring& path);
std::string MakeRestUrl(const std::string& path);
std::string MakeHostUrl(SiteHost host, const std::string& path);
// True when the address has the scheme, host and port (the scheme's default when
// none is written) of one of the given hosts; letter case of scheme and host aside.
bool IsOnSiteHost(const std::string& url, std::initializer_list<SiteHost> hosts);
