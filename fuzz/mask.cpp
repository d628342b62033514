// Secret masking of texts bound for logs and message boxes: replies and lines of
// any content, narrow and wide.
#include "FuzzSupport.h"
#include "TextHelpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    MaskSecrets(text);
    MaskSecrets(Utf8ToWide(text));
    return 0;
}
