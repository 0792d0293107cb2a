// Files and file search as kernel32 offers them, over POSIX file descriptors.
//
// Owns file handles (WinKernelObjects: CloseHandle ends them), the in-process share-mode check,
// and the translation of Windows paths: backslashes become slashes, and a path that does not
// exist as written is looked up component by component without regard to case, because data
// and programs written for Windows spell names in any case. File handles are not buffered:
// every ReadFile/WriteFile is one system call. Safe from any thread; one handle is used by one
// thread at a time.
//
// Share modes are enforced between handles of this process only (another process is never
// locked out), which is what a single program relies upon.
#pragma once

#include <string>

#include "platform/win32/WinHandle.h"

// Access rights.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD GENERIC_EXECUTE = 0x20000000u;
constexpr DWORD GENERIC_ALL = 0x10000000u;

// Share modes.
constexpr DWORD FILE_SHARE_READ = 0x00000001u;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002u;
constexpr DWORD FILE_SHARE_DELETE = 0x00000004u;

// Creation dispositions.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

// Attributes and flags (flags are accepted; only the attributes below are reported).
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001u;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002u;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004u;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010u;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020u;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080u;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100u;
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000u;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;

// Seek origins.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// With an OVERLAPPED the transfer happens synchronously at Offset/OffsetHigh and leaves the file
// pointer alone; hEvent, when set, is signalled by the caller's own wait logic only.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

// Access GENERIC_READ and/or GENERIC_WRITE (0 opens for attribute queries only). Errors:
// ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND (OPEN_EXISTING, TRUNCATE_EXISTING), ERROR_FILE_EXISTS
// (CREATE_NEW), ERROR_SHARING_VIOLATION (an open handle of this process does not share the access
// asked for, or this open does not share what an open handle holds), ERROR_ACCESS_DENIED,
// ERROR_INVALID_PARAMETER (bad disposition). CREATE_ALWAYS and OPEN_ALWAYS on an existing file
// succeed and leave ERROR_ALREADY_EXISTS as the last error; otherwise the last error is 0.
HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition, DWORD flagsAndAttributes,
                          HANDLE templateFile);
// Reading at or past the end succeeds with *bytesRead smaller than asked (0 at the end).
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped);
// Returns the new low 32 bits (and the high part through distanceHigh when given), or
// INVALID_SET_FILE_POINTER with ERROR_NEGATIVE_SEEK for a target before the start. Without
// distanceHigh the distance is a signed 32-bit value and a target of 4 GiB or more fails with
// ERROR_INVALID_PARAMETER. Seeking past the end is allowed; a later write fills the gap with 0.
DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod);
DWORD WINAPI GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL WINAPI SetEndOfFile(HANDLE file);
BOOL WINAPI FlushFileBuffers(HANDLE file);
BOOL WINAPI DeleteFileA(LPCSTR fileName);
DWORD WINAPI GetFileAttributesA(LPCSTR fileName);
// Fails with ERROR_ALREADY_EXISTS when the directory (or a file of that name) exists, and with
// ERROR_PATH_NOT_FOUND when a parent is missing.
BOOL WINAPI CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes);
// Pattern: a directory part and a last component with * and ? wildcards, matched without regard
// to case; "*.*" matches every name, "." and ".." included. No match: INVALID_HANDLE_VALUE with
// ERROR_FILE_NOT_FOUND. FindNextFileA past the last entry: FALSE with ERROR_NO_MORE_FILES.
HANDLE WINAPI FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData);
BOOL WINAPI FindNextFileA(HANDLE findFile, LPWIN32_FIND_DATAA findData);
BOOL WINAPI FindClose(HANDLE findFile);
DWORD WINAPI GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);
BOOL WINAPI SetCurrentDirectoryA(LPCSTR pathName);

constexpr DWORD ERROR_NO_MORE_FILES = 18;

// The native path a Windows path names: backslashes become slashes and, when the path does not
// exist as written, each component is matched without regard to case against the directory
// entries. A path whose parents cannot be resolved comes back as written (with slashes), so that
// creating a new file uses the caller's spelling for the new part. For other platform code that
// opens files itself (image and sound readers).
std::string WinNativePath(const char* windowsPath);
