// Kernel object handles: files, events, threads and the like are C++ objects behind a HANDLE.
//
// Every kernel object derives from WinKernelObject so that CloseHandle can end any of them and
// the wait functions can tell what a handle is. Owned by the caller that opened it; CloseHandle
// deletes it. Safe to use from any thread; an object must not be closed while another thread
// still waits on it.
#pragma once

#include "platform/win32/WinTypes.h"

struct WinKernelObject {
    virtual ~WinKernelObject() = default;
};

inline WinKernelObject* WinObjectFromHandle(HANDLE h)
{
    if (h == nullptr || h == INVALID_HANDLE_VALUE)
        return nullptr;
    return static_cast<WinKernelObject*>(h);
}

// Ends the object behind a handle of any kind. FALSE with ERROR_INVALID_HANDLE for null or
// INVALID_HANDLE_VALUE.
BOOL CloseHandle(HANDLE h);
