// The registry stand-in: the predefined hives exist and flush at once.
#include "platform/win32/WinRegistry.h"

namespace {

bool Predefined(HKEY key)
{
    const ULONG_PTR v = reinterpret_cast<ULONG_PTR>(key);
    return v >= 0x80000000u && v <= 0x80000006u;
}

}  // namespace

LONG WINAPI RegFlushKey(HKEY key)
{
    return Predefined(key) ? static_cast<LONG>(ERROR_SUCCESS) : static_cast<LONG>(ERROR_INVALID_HANDLE);
}

LONG WINAPI RegCloseKey(HKEY key) { return RegFlushKey(key); }
