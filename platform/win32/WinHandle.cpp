/*
 * Ends any kernel object through its virtual destructor; null and INVALID_HANDLE_VALUE are
 * refused.
 */
#include "platform/win32/WinHandle.h"

#include "platform/win32/WinError.h"

BOOL CloseHandle(HANDLE h)
{
    WinKernelObject* object = WinObjectFromHandle(h);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete object;
    return TRUE;
}
