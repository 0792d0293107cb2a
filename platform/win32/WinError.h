// Thread-local last-error value and the one table that turns POSIX errno values into Win32
// error codes.
//
// Owns GetLastError/SetLastError and the errno conversion. Every platform function that fails
// the Windows way (FALSE, NULL, INVALID_HANDLE_VALUE) sets the last error through here; it never
// touches errno itself. The value is per thread, as on Windows.
#pragma once

#include "platform/win32/WinTypes.h"

DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD code);

// Win32 error code for a POSIX errno value (ENOENT -> ERROR_FILE_NOT_FOUND, EACCES ->
// ERROR_ACCESS_DENIED, ...). 0 gives ERROR_SUCCESS; a value missing from the table gives
// ERROR_GEN_FAILURE, so that a failure never reads as success.
DWORD WinErrorFromErrno(int err);

// SetLastError(WinErrorFromErrno(err)) in one call, for the failure paths of the platform layer.
void WinSetLastErrorFromErrno(int err);

// The engine's conversion of the last error: HRESULT_FROM_WIN32(GetLastError()), and E_FAIL when
// the last error is 0 although a call failed (a failure must never read as success).
HRESULT WinHResultFromLastError();
