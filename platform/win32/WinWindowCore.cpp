// Window handles over SDL windows: a registry so that handles can be validated.
#include "platform/win32/WinWindowCore.h"

#include <SDL.h>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// Keeps one heap-allocated core per SDL window and hands out the core's own address as the HWND.
// Two maps behind one mutex hold that state: byWindow owns the cores and byHandle points into
// them, so entries are added and removed in pairs. A handle is looked up as a plain key before
// anything is read through it. The lock covers the maps, not later use of a core: WinRefreshWindow
// rewrites its fields after the lock is released.
struct Registry {
    std::mutex lock;
    std::unordered_map<SDL_Window*, std::unique_ptr<WinWindowCore>> byWindow;
    std::unordered_map<HWND, WinWindowCore*> byHandle;
};

Registry& registry()
{
    static Registry r;
    return r;
}

void readWindow(WinWindowCore* core)
{
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(core->sdl, &x, &y);
    SDL_GetWindowSize(core->sdl, &w, &h);
    Uint32 flags = SDL_GetWindowFlags(core->sdl);
    core->x = x;
    core->y = y;
    core->width = w;
    core->height = h;
    core->visible = (flags & SDL_WINDOW_SHOWN) != 0 && (flags & SDL_WINDOW_HIDDEN) == 0;
    core->minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
    core->fullscreen = (flags & SDL_WINDOW_FULLSCREEN) != 0;
}

}  // namespace

namespace {

// The scaled mode's rectangle in the window now; false when the window shows no scaled mode.
bool scaledRect(const WinWindowCore* core, RECT* r)
{
    if (!core || !core->sdl || core->modeWidth <= 0 || core->modeHeight <= 0)
        return false;
    int w = 0, h = 0;
    SDL_GetWindowSize(core->sdl, &w, &h);
    *r = WinScaledModeRect(core->modeWidth, core->modeHeight, w, h);
    // An empty picture counts as not scaled, which keeps WinWindowToClient from dividing by a zero
    // width or height.
    return r->right > r->left && r->bottom > r->top;
}

// Rounds down for positive b, where plain division rounds towards zero: -1 over 4 gives -((1 + 3)
// / 4) = -1, not 0. A point just left of the picture thus stays outside the client area.
LONG floorDiv(long long a, long long b) { return static_cast<LONG>(a >= 0 ? a / b : -((-a + b - 1) / b)); }

}  // namespace

// Converts in place. An 800 x 600 mode in a 1920 x 1080 window is drawn 1440 x 1080 at x = 240, so
// window x 960 becomes 720 * 800 / 1440 = 400.
void WinWindowToClient(const WinWindowCore* core, LONG* x, LONG* y)
{
    RECT r;
    if (!scaledRect(core, &r))
        return;
    *x = floorDiv(static_cast<long long>(*x - r.left) * core->modeWidth, r.right - r.left);
    *y = floorDiv(static_cast<long long>(*y - r.top) * core->modeHeight, r.bottom - r.top);
}

void WinClientToWindow(const WinWindowCore* core, LONG* x, LONG* y)
{
    RECT r;
    if (!scaledRect(core, &r))
        return;
    *x = r.left + floorDiv(static_cast<long long>(*x) * (r.right - r.left), core->modeWidth);
    *y = r.top + floorDiv(static_cast<long long>(*y) * (r.bottom - r.top), core->modeHeight);
}

HWND WinWrapSDLWindow(SDL_Window* window)
{
    if (window == nullptr)
        return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.byWindow.find(window);
    if (it != r.byWindow.end())
        return reinterpret_cast<HWND>(it->second.get());
    auto core = std::make_unique<WinWindowCore>();
    core->sdl = window;
    readWindow(core.get());
    HWND h = reinterpret_cast<HWND>(core.get());
    // Stored before the move below empties core; the object itself stays put, so the handle
    // remains valid.
    r.byHandle[h] = core.get();
    r.byWindow[window] = std::move(core);
    return h;
}

WinWindowCore* WinWindowCoreFromHandle(HWND hwnd)
{
    if (hwnd == nullptr)
        return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.byHandle.find(hwnd);
    return it == r.byHandle.end() ? nullptr : it->second;
}

SDL_Window* WinSDLWindow(HWND hwnd)
{
    WinWindowCore* core = WinWindowCoreFromHandle(hwnd);
    return core ? core->sdl : nullptr;
}

void WinRefreshWindow(HWND hwnd)
{
    if (WinWindowCore* core = WinWindowCoreFromHandle(hwnd))
        readWindow(core);
}

void WinUnwrapWindow(HWND hwnd)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.byHandle.find(hwnd);
    if (it == r.byHandle.end())
        return;
    // Copied out first, because erasing the byWindow entry destroys the core.
    SDL_Window* w = it->second->sdl;
    it->second->magic = 0;
    r.byHandle.erase(it);
    r.byWindow.erase(w);
}
