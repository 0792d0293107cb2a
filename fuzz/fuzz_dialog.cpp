// Dialog templates (classic and extended) as stored in RT_DIALOG resources.
#include <cstdint>
#include <string>

#include "platform/dialog/WinDialogTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WinDialogTemplate t;
    std::string error;
    WinParseDialogTemplate(data, size, &t, &error);
    return 0;
}
