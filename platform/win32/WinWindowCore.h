// The core of a window handle: the SDL window behind an HWND and the state the device needs.
//
// Owns nothing but the wrapper: the SDL_Window belongs to whoever created it (the shell's window
// class), and the GL context belongs to the Direct3D device that renders into it. The shell
// builds its window class and message loop on top of this struct. Application thread only.
//
// An HWND of a window is the address of its WinWindowCore (a shell window object that carries
// more begins with one). Modules loaded at run time (the Direct3D module) read the core through
// WinWindowCoreCast and never need this library's registry.
#pragma once

#include "platform/win32/WinTypes.h"

struct SDL_Window;

struct WinWindowCore {
    static constexpr DWORD kMagic = 0x434E4457;  // 'WDNC': tells a window handle from others
    DWORD magic = kMagic;
    SDL_Window* sdl = nullptr;
    LONG x = 0, y = 0;           // client position on the desktop
    LONG width = 0, height = 0;  // client size in pixels
    bool visible = false;
    bool minimized = false;
    bool fullscreen = false;
    void* userData = nullptr;  // the shell's window object, if any
    // A full-screen device in a mode the display lacks shows that mode scaled into the window,
    // letterboxed; the client area then is the mode (0 x 0: not scaled). Set by the device.
    LONG modeWidth = 0, modeHeight = 0;
};

// Where a scaled mode's picture lies in a window of windowWidth x windowHeight pixels: as large
// as fits with the mode's aspect, centred.
inline RECT WinScaledModeRect(LONG modeWidth, LONG modeHeight, LONG windowWidth, LONG windowHeight)
{
    if (modeWidth <= 0 || modeHeight <= 0)
        return {0, 0, windowWidth, windowHeight};
    LONG w = windowWidth, h = static_cast<LONG>(static_cast<long long>(windowWidth) * modeHeight / modeWidth);
    if (h > windowHeight) {
        h = windowHeight;
        w = static_cast<LONG>(static_cast<long long>(windowHeight) * modeWidth / modeHeight);
    }
    const LONG x = (windowWidth - w) / 2, y = (windowHeight - h) / 2;
    return {x, y, x + w, y + h};
}

// The core behind a window handle without any lookup; null when the handle is null or does not
// point at a core. Only for handles that are window handles or null.
inline WinWindowCore* WinWindowCoreCast(HWND hwnd)
{
    auto* core = reinterpret_cast<WinWindowCore*>(hwnd);
    return core != nullptr && core->magic == WinWindowCore::kMagic ? core : nullptr;
}

// Window pixels to client coordinates and back: the identity unless the window shows a scaled
// mode (points in the bars map outside the client area).
void WinWindowToClient(const WinWindowCore* core, LONG* x, LONG* y);
void WinClientToWindow(const WinWindowCore* core, LONG* x, LONG* y);

// A window handle for an SDL window; the same SDL window always gets the same handle. The
// fields are read from the window at wrap time; WinRefreshWindow reads them again.
HWND WinWrapSDLWindow(SDL_Window* window);
// The SDL window behind a handle, or null for null or unknown handles.
SDL_Window* WinSDLWindow(HWND hwnd);
// The core behind a handle, or null.
WinWindowCore* WinWindowCoreFromHandle(HWND hwnd);
// Re-reads position, size and visibility from SDL into the core.
void WinRefreshWindow(HWND hwnd);
// Forgets the handle; the SDL window itself is left alone.
void WinUnwrapWindow(HWND hwnd);
