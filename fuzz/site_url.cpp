// The site's addresses: "site.ini" beside the program holds the hosts (any file
// may be there), and paths and host texts are joined to them.
#include "FuzzSupport.h"
#include "SiteUrl.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("KAVRO_SITE_INI", (fuzz::ScratchDir() + "/site.ini").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first line is a path or host text, the rest is the ini file.
    std::string path = fuzz::TakePiece(data, size);
    fuzz::WriteBytes(fuzz::ScratchDir() + "/site.ini", data, size);
    ReloadSiteConfig();
    for (SiteHost host : {HOST_WEB, HOST_REST, HOST_IPECHO, HOST_ANCHORFLOW, HOST_SCHEDULER, HOST_LIBRARY,
                          HOST_VIDEO, HOST_GUESS}) {
        GetSiteHost(host);
        MakeHostUrl(host, path);
    }
    GetChatHost();
    for (const char* key : {"push", "pull"})
        for (const std::string& prefix : GetIngestPrefix(key))
            if (prefix.empty())
                fuzz::Fail("an empty ingest prefix would match every address");
    std::string url = MakeHttpUrl(path);
    if (url.find("://") == std::string::npos)
        fuzz::Fail("a joined address names no scheme");
    MakeHttpUrlW(std::wstring(path.begin(), path.end()));
    MakeSiteUrl(path);
    MakeSiteUrlW(std::wstring(path.begin(), path.end()));
    MakeRestUrl(path);
    return 0;
}
