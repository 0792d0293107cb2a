/*
 * Holds one last-error code per thread and converts errno values into such codes through a linear
 * table search. A failure path passes errno to WinSetLastErrorFromErrno, which stores the
 * converted code; WinHResultFromLastError later reads it back on the same thread. For example,
 * ENOENT is stored as 2 and comes back as 0x80070002. Success does not clear the value by itself,
 * so a caller must store ERROR_SUCCESS where that matters.
 */
#include "platform/win32/WinError.h"

#include <cerrno>

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

struct ErrnoMapping {
    int err;
    DWORD code;
};

// The one conversion table. Where POSIX is finer than Win32 (ENOENT vs ENOTDIR), the entry is
// the code the Windows call would report for the same situation.
constexpr ErrnoMapping kErrnoTable[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ELOOP, ERROR_PATH_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EROFS, ERROR_WRITE_PROTECT},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {ESPIPE, ERROR_SEEK},
    {EIO, ERROR_GEN_FAILURE},
    {EBUSY, ERROR_BUSY},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EEXIST, ERROR_FILE_EXISTS},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENOSPC, ERROR_DISK_FULL},
#ifdef EDQUOT
    {EDQUOT, ERROR_DISK_FULL},
#endif
    {EFBIG, ERROR_FILE_TOO_LARGE},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EFAULT, ERROR_NOACCESS},
    {ENOSYS, ERROR_NOT_SUPPORTED},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {ETIMEDOUT, ERROR_TIMEOUT},
    {EAGAIN, ERROR_BUSY},
};

}  // namespace

DWORD WINAPI GetLastError() { return t_lastError; }

void WINAPI SetLastError(DWORD code) { t_lastError = code; }

DWORD WinErrorFromErrno(int err)
{
    if (err == 0)
        return ERROR_SUCCESS;
    // The first matching row wins, so a second row for the same errno would have no effect.
    for (const ErrnoMapping& m : kErrnoTable)
        if (m.err == err)
            return m.code;
    return ERROR_GEN_FAILURE;
}

void WinSetLastErrorFromErrno(int err) { SetLastError(WinErrorFromErrno(err)); }

HRESULT WinHResultFromLastError()
{
    DWORD code = GetLastError();
    // HRESULT_FROM_WIN32(0) is S_OK, which a caller would take for success.
    if (code == ERROR_SUCCESS)
        return E_FAIL;
    return HRESULT_FROM_WIN32(code);
}
