// The site's decoration lists, and the file names their items become.
#include "FuzzSupport.h"
#include "DecorationList.h"
#include "FileHelpers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("KAVRO_APPDATA", fuzz::ScratchDir().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DecorationList list;
    if (!ParseDecorationList(std::string(reinterpret_cast<const char*>(data), size), list))
        return 0;
    for (const stDecorationItem& item : list.vecItems) {
        std::wstring name = GetDecorationBaseName(item);
        // A name from the list is one plain file name or none at all, and never
        // holds the "]" that would end its ini section.
        if (!name.empty() && (!IsSafeName(name) || name.find(L']') != std::wstring::npos))
            fuzz::Fail("an item became an unsafe pack name");
    }
    return 0;
}
