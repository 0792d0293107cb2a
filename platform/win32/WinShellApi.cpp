// Dropped-file acceptance and the HDROP file lists.
#include "platform/win32/WinShellApi.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

struct DropList {
    DWORD magic = 0x50524457;  // 'WDRP'
    std::vector<std::string> files;
};

// Allocated once and not destroyed, so it stays usable during process exit.
std::set<HWND>& accepting()
{
    static auto* s = new std::set<HWND>();
    return *s;
}

// Holds pointers, not lists, because an HDROP is the address of its DropList and must survive
// growth of the vector.
std::vector<std::unique_ptr<DropList>>& drops()
{
    static auto* d = new std::vector<std::unique_ptr<DropList>>();
    return *d;
}

// Compares addresses without dereferencing the handle, so a finished or foreign one yields null.
DropList* DropOf(HDROP h)
{
    for (auto& d : drops())
        if (reinterpret_cast<HDROP>(d.get()) == h)
            return d.get();
    return nullptr;
}

}  // namespace

VOID WINAPI DragAcceptFiles(HWND window, BOOL accept)
{
    if (!window)
        return;
    if (accept)
        accepting().insert(window);
    else
        accepting().erase(window);
    // SDL has one switch for the whole program, so it goes off only when the last window leaves
    // the set.
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_EventState(SDL_DROPFILE, accepting().empty() ? SDL_DISABLE : SDL_ENABLE);
}

bool WinAcceptsFiles(HWND window) { return accepting().count(window) != 0; }

HDROP WinMakeDrop(const char* const* files, int count)
{
    auto d = std::make_unique<DropList>();
    for (int i = 0; i < count; ++i)
        if (files[i])
            d->files.emplace_back(files[i]);
    drops().push_back(std::move(d));
    return reinterpret_cast<HDROP>(drops().back().get());
}

UINT WINAPI DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size)
{
    DropList* d = DropOf(drop);
    if (!d)
        return 0;
    // Must precede the range check, which would reject this value.
    if (index == 0xFFFFFFFFu)
        return static_cast<UINT>(d->files.size());
    if (index >= d->files.size())
        return 0;
    const std::string& f = d->files[index];
    if (!buffer)
        return static_cast<UINT>(f.size());
    if (size == 0)
        return 0;
    // With size 4, "map.txt" is copied as "map" and 3 is returned.
    const UINT n = std::min<UINT>(size - 1, static_cast<UINT>(f.size()));
    std::memcpy(buffer, f.data(), n);
    buffer[n] = '\0';
    return n;
}

VOID WINAPI DragFinish(HDROP drop)
{
    auto& d = drops();
    d.erase(
        std::remove_if(d.begin(), d.end(), [drop](const auto& p) { return reinterpret_cast<HDROP>(p.get()) == drop; }),
        d.end());
}
