/*
 * Loads shared objects under Windows module names and answers questions about them. A name becomes
 * a list of candidate paths, and both loading and the test for an already loaded module walk that
 * list in the same order until dlopen accepts one. The handles given out are dlopen's own, except
 * for one fixed address that stands for the program and must be filtered out before a handle
 * reaches dlclose or dlinfo. Failures set the last error; a failed load also leaves a text per
 * thread.
 */
#include "platform/win32/WinModule.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win32/WinError.h"

#ifndef ZYN_BIN_DIR
#define ZYN_BIN_DIR ""
#endif

namespace {

// The program's own handle: a fixed address that no dlopen handle can equal.
HINSTANCE__ g_programModule;

// Written by LoadLibraryA alone; a failed GetModuleHandleA or GetProcAddress leaves the text as it
// was.
thread_local std::string t_loadError;

std::string ExecutablePath()
{
    char buf[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return std::string();
    buf[n] = '\0';
    return buf;
}

std::string ExecutableDir()
{
    std::string exe = ExecutablePath();
    size_t slash = exe.find_last_of('/');
    // "/opt/app/bin/run" gives "/opt/app/bin". An unreadable link gives an empty path, which has
    // no slash and so falls back to the current directory.
    return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
}

// Sees the name before backslashes are converted: "bin/x.dll" goes to dlopen unchanged, while
// "bin\x.dll" is mapped to libzyn_x.so. The last test catches versioned names such as "libx.so.1".
bool IsPlainPath(const std::string& name)
{
    return name.find('/') != std::string::npos || (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) ||
           name.find(".so.") != std::string::npos;
}

// Every file a module name may be, in search order.
std::vector<std::string> Candidates(const char* moduleName)
{
    std::string name(moduleName);
    if (IsPlainPath(name))
        return {name};
    std::string file = WinModuleFileNameFor(moduleName);
    std::vector<std::string> dirs{ExecutableDir()};
    if (const char* extra = std::getenv("ZYN_MODULE_PATH")) {
        std::string list(extra);
        size_t pos = 0;
        // The bound includes list.size() so that a trailing colon ends in one empty piece, which
        // is skipped. "a::b" yields "a", an empty piece, then "b".
        while (pos <= list.size()) {
            size_t colon = list.find(':', pos);
            std::string dir = list.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
            if (!dir.empty())
                dirs.push_back(dir);
            if (colon == std::string::npos)
                break;
            pos = colon + 1;
        }
    }
    if (ZYN_BIN_DIR[0] != '\0')
        dirs.push_back(ZYN_BIN_DIR);
    std::vector<std::string> out;
    for (const std::string& d : dirs)
        out.push_back(d + "/" + file);
    return out;
}

}  // namespace

std::string WinModuleFileNameFor(const char* moduleName)
{
    if (moduleName == nullptr)
        return std::string();
    std::string name(moduleName);
    std::replace(name.begin(), name.end(), '\\', '/');
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    // Lower-casing comes before the suffix test, so ".DLL" is stripped too: "Bin\D3D9.DLL" becomes
    // "D3D9.DLL", "d3d9.dll", "d3d9" and finally "libzyn_d3d9.so".
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0)
        name.resize(name.size() - 4);
    return "libzyn_" + name + ".so";
}

std::string WinModuleLoadError() { return t_loadError; }

HMODULE WINAPI LoadLibraryA(LPCSTR fileName)
{
    if (fileName == nullptr || fileName[0] == '\0') {
        t_loadError = "no module name given";
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string why;
    for (const std::string& path : Candidates(fileName)) {
        if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            t_loadError.clear();
            return static_cast<HMODULE>(handle);
        }
        // Must be read before the next dlopen, which would replace the message. A candidate that
        // fails does not end the search.
        const char* err = dlerror();
        why += path + ": " + (err ? err : "cannot load") + "\n";
    }
    t_loadError = std::string("cannot load module \"") + fileName + "\":\n" + why;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName)
{
    // An ordinal is a small integer in a pointer-typed argument, so it has to be caught before
    // dlsym reads it as a string.
    if (procName == nullptr || IS_INTRESOURCE(procName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);  // export ordinals do not exist here
        return nullptr;
    }
    // Modules are opened with RTLD_LOCAL, so loading one does not add its symbols to this
    // program-wide search; ask through its own handle.
    void* handle = (module == nullptr || module == &g_programModule) ? RTLD_DEFAULT : static_cast<void*>(module);
    dlerror();
    void* sym = dlsym(handle, procName);
    if (sym == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

BOOL WINAPI FreeLibrary(HMODULE module)
{
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // This address did not come from dlopen and must not reach dlclose.
    if (module == &g_programModule)
        return TRUE;
    if (dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName)
{
    if (moduleName == nullptr)
        return &g_programModule;
    for (const std::string& path : Candidates(moduleName)) {
        // RTLD_NOLOAD yields a handle only if the library is already resident. The caller gets no
        // reference of its own and must not pass the result to FreeLibrary.
        if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            dlclose(handle);  // NOLOAD still counted one reference; this call must not keep it
            return static_cast<HMODULE>(handle);
        }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size)
{
    std::string path;
    if (module == nullptr || module == &g_programModule) {
        path = ExecutablePath();
    } else {
        struct link_map* map = nullptr;
        if (dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
            path = map->l_name;
    }
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (fileName == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Equality counts as too small because the terminator needs a byte. With size 5, "/a/bc/d" is
    // cut to "/a/b" and 5 is returned; a complete copy returns less than size.
    if (path.size() >= size) {
        memcpy(fileName, path.data(), size - 1);
        fileName[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    memcpy(fileName, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}
