// The site's version replies: the program's new files and the updater's version.
#include "FuzzSupport.h"
#include "WndSplash.h"
#include "win32/FileSys.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("KAVRO_APPDATA", fuzz::ScratchDir().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string reply(reinterpret_cast<const char*>(data), size);
    std::wstring folder = PathFromNarrow(fuzz::ScratchDir() + "/install/");
    // Both parsers get the same bytes, whichever of the two replies they resemble.
    CWndSplash::ParseMainAppUpdaterInfo(reply, folder);
    std::string newest;
    CWndSplash::ParseUpdaterInfo(reply, PathFromNarrow(fuzz::ScratchDir() + "/Updater"), newest);
    // Runs whatever the parser returned: newest is still empty if nothing was put in it, so the
    // comparison has to take an empty version too.
    CWndSplash::CompareVersion(newest, "1.2.3.4");
    return 0;
}
