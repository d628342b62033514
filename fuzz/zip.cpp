// Packs from the site (logo and decoration packs, the updater package), unpacked
// into a folder inside a sandbox. After each run nothing may lie in the sandbox
// outside the destination, and nothing in it may be a link.
#include "FuzzSupport.h"
#include "TextHelpers.h"
#include "ZipExtract.h"

#include <filesystem>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path sandbox = fs::path(fuzz::ScratchDir()) / "sandbox";
    const fs::path destination = sandbox / "unpacked" / "pack";
    std::error_code ignored;
    fs::remove_all(sandbox, ignored);
    fs::create_directories(sandbox, ignored);

    stZipOptions options;
    options.nMaxBytes = 8u << 20;
    stZipReport report;
    ZipResult result = CZipExtract::ExtractBuffer(data, size, Utf8ToWide(destination.string()), options, &report);
    if (report.nBytes > options.nMaxBytes)
        fuzz::Fail("more bytes written than the cap");

    for (auto it = fs::recursive_directory_iterator(sandbox, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        const fs::path& path = it->path();
        if (fs::is_symlink(fs::symlink_status(path, ignored)))
            fuzz::Fail("a link was made");
        std::string relative = fs::relative(path, sandbox, ignored).string();
        bool inside = relative == "unpacked" || relative == "unpacked/pack" || relative.rfind("unpacked/pack/", 0) == 0;
        if (!inside)
            fuzz::Fail("a file was written outside the destination");
    }
    if (!CZipExtract::Succeeded(result) && fs::exists(destination, ignored))
        fuzz::Fail("a refused pack left its folder");
    return 0;
}
