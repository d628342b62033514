// The site's gift list, read by the barrage tool.
#include "FuzzSupport.h"
#include "BarrageGlobals.h"
#include "LoginWnd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool any = LoginWnd::ParseGiftList(std::string(reinterpret_cast<const char*>(data), size));
    if (any && g_mapGiftPic.isEmpty())
        fuzz::Fail("a list said to hold gifts holds none");
    return 0;
}
