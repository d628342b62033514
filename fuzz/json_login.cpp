// The site's login reply (account login and the account pages).
#include "FuzzSupport.h"
#include "WndLogin.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("KAVRO_APPDATA", fuzz::ScratchDir().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made on the first input and never deleted, so any state one reply leaves in it carries over
    // into the next.
    static CLoginWnd* login = new CLoginWnd(L"WndLogin.xml", L"skin");
    std::string text(reinterpret_cast<const char*>(data), size);
    if (login->ParseLoginReply(text)) {
        // The results are dropped: these calls only have to return.
        login->GetToken();
        login->GetPushUrl();
        login->GetRoomUrl();
        login->GetUserName();
    }
    return 0;
}
