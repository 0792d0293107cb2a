// Run-time loaded modules: LoadLibraryA, GetProcAddress, FreeLibrary over dlopen, and the
// program's own module handle.
//
// Owns the mapping of Windows module names to our shared objects: "name.dll" (any case, any
// directory part ignored, ".dll" optional) is "libzyn_<name>.so", searched in the directory of
// the executable, then in each directory of $ZYN_MODULE_PATH (separated by ':'), then in the
// build's binary directory. A name that already ends in ".so" or contains '/' is passed to
// dlopen as it stands. Safe from any thread.
#pragma once

#include <string>

#include "platform/win32/WinTypes.h"

// Failure: null with ERROR_MOD_NOT_FOUND (WinModuleLoadError then tells why).
HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
// Failure: null with ERROR_PROC_NOT_FOUND. The program's handle looks in the whole program.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
// The program's handle is never unloaded; other handles are released once per LoadLibraryA.
BOOL WINAPI FreeLibrary(HMODULE module);
// null gives the program's handle (a fixed value, the same the program's resources are
// registered under). A module name gives the handle of an already loaded module or null with
// ERROR_MOD_NOT_FOUND.
HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);
// Full path of the executable (module null or the program's handle) or of a loaded module.
// Returns the length copied, truncating with ERROR_INSUFFICIENT_BUFFER as Windows does.
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

// The shared-object file name a module name maps to ("d3d9.dll" -> "libzyn_d3d9.so").
std::string WinModuleFileNameFor(const char* moduleName);
// The loader's explanation of the calling thread's last LoadLibraryA failure: every path tried
// and dlopen's message. Empty when the last load succeeded.
std::string WinModuleLoadError();
