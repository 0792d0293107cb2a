// Window classes and top-level windows over SDL2, and the window registry every HWND goes through.
//
// Owns the class table, the shell window objects (one SDL window each, created with OpenGL so
// the Direct3D module can render into it) and the registry of "target" windows: dialogs and their
// controls, which are not SDL windows but answer messages the same way. An SDL window's HWND is
// its WinWindowCore (WinWindowCore.h); the shell object hangs off core->userData.
//
// Styles: a WS_POPUP window without WS_CAPTION is borderless (the full-screen shape); anything
// with a caption or frame is a decorated window. Switching the display mode itself is the
// Direct3D device's business (Reset/CreateDevice), not the window's. Outer sizes are the client
// size plus fixed frame metrics, so AdjustWindowRect, CreateWindowExA, SetWindowPos and
// GetWindowRect agree with each other; the window manager's real decoration is not measured.
//
// Must not touch the GL context or the device. Application thread only.
#pragma once

#include "platform/win32/WinTypes.h"

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using HGDIOBJ = void*;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000u;
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_MINIMIZE = 0x20000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_DISABLED = 0x08000000u;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000u;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000u;
constexpr DWORD WS_MAXIMIZE = 0x01000000u;
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_BORDER = 0x00800000u;
constexpr DWORD WS_DLGFRAME = 0x00400000u;
constexpr DWORD WS_VSCROLL = 0x00200000u;
constexpr DWORD WS_HSCROLL = 0x00100000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_THICKFRAME = 0x00040000u;
constexpr DWORD WS_GROUP = 0x00020000u;
constexpr DWORD WS_TABSTOP = 0x00010000u;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000u;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000u;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;
constexpr DWORD WS_EX_TOPMOST = 0x00000008u;
constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010u;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000u;

// Class styles (accepted, no effect here).
constexpr UINT CS_VREDRAW = 0x0001u;
constexpr UINT CS_HREDRAW = 0x0002u;
constexpr UINT CS_DBLCLKS = 0x0008u;
constexpr UINT CS_OWNDC = 0x0020u;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// SetWindowPos.
#define HWND_TOP (reinterpret_cast<HWND>(static_cast<intptr_t>(0)))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<intptr_t>(1)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-2)))
constexpr UINT SWP_NOSIZE = 0x0001u;
constexpr UINT SWP_NOMOVE = 0x0002u;
constexpr UINT SWP_NOZORDER = 0x0004u;
constexpr UINT SWP_NOREDRAW = 0x0008u;
constexpr UINT SWP_NOACTIVATE = 0x0010u;
constexpr UINT SWP_FRAMECHANGED = 0x0020u;
constexpr UINT SWP_SHOWWINDOW = 0x0040u;
constexpr UINT SWP_HIDEWINDOW = 0x0080u;

// Get/SetWindowLong.
constexpr int GWL_WNDPROC = -4;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;
constexpr int GWLP_WNDPROC = -4;

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;

// The class record (48 bytes on the 32-bit platform the program was written for).
struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};
// cbSize is checked against either layout: 48 as the original program writes it, or ours.
constexpr UINT kWndClassExSize32 = 48;

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc);
BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance);

// x/y CW_USEDEFAULT centres the window; width/height CW_USEDEFAULT give 640 x 480 outer size.
// Sends WM_CREATE; a procedure answering -1 makes the call fail. The window stays hidden
// unless the style has WS_VISIBLE. Failure: null with ERROR_CLASS_DOES_NOT_EXIST or
// ERROR_NOT_ENOUGH_MEMORY (no SDL window; SDL's reason goes to stderr).
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Sends WM_DESTROY and WM_NCDESTROY and forgets the handle. The SDL window is hidden and kept
// until SDL shuts down, because a Direct3D device may still hold it.
BOOL WINAPI DestroyWindow(HWND window);
BOOL WINAPI IsWindow(HWND window);
// Returns whether the window was visible before.
BOOL WINAPI ShowWindow(HWND window, int command);
BOOL WINAPI UpdateWindow(HWND window);
BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
LONG WINAPI GetWindowLongA(HWND window, int index);
// GWL_STYLE re-styles the frame now (borderless or decorated, resizable) and keeps the client
// area; WS_VISIBLE takes effect with the next SetWindowPos or ShowWindow, as on Windows.
LONG WINAPI SetWindowLongA(HWND window, int index, LONG value);
LONG_PTR WINAPI GetWindowLongPtrA(HWND window, int index);
LONG_PTR WINAPI SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
BOOL WINAPI IsWindowVisible(HWND window);
BOOL WINAPI IsIconic(HWND window);
BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text);
int WINAPI GetWindowTextA(HWND window, LPSTR text, int size);
HWND WINAPI SetFocus(HWND window);
HWND WINAPI GetFocus();
HWND WINAPI GetActiveWindow();
HWND WINAPI GetForegroundWindow();
BOOL WINAPI SetForegroundWindow(HWND window);
HWND WINAPI GetParent(HWND window);
// Sends WM_ENABLE when the state changes; returns whether the window was disabled before.
BOOL WINAPI EnableWindow(HWND window, BOOL enable);
BOOL WINAPI IsWindowEnabled(HWND window);
BOOL WINAPI ClientToScreen(HWND window, LPPOINT point);
BOOL WINAPI ScreenToClient(HWND window, LPPOINT point);
int WINAPI GetSystemMetrics(int index);
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

HGDIOBJ WINAPI GetStockObject(int object);
// Icon resource 128 of a module (RT_GROUP_ICON) or a standard icon (IDI_*). The window class's
// icon becomes the SDL window's icon when its image is a 32-bit DIB.
HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name);
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)

// ---- windows that are not SDL windows (dialogs and their controls) -------------------------
// A target answers messages sent to its handle; the registry gives it a handle so that
// SendMessageA, IsWindow, EnableWindow, GetParent and DestroyWindow work on it uniformly.
class WinWindowTarget {
public:
    virtual ~WinWindowTarget() = default;
    virtual LRESULT OnMessage(HWND self, UINT message, WPARAM wParam, LPARAM lParam) = 0;
};
// The target is not owned and must outlive its handle. parent may be null.
HWND WinRegisterWindowTarget(WinWindowTarget* target, HWND parent, bool enabled);
void WinUnregisterWindowTarget(HWND window);
WinWindowTarget* WinWindowTargetOf(HWND window);

// ---- for the message loop (WinMessage.cpp) -------------------------------------------------
// The procedure of a window (SDL or target); null for unknown handles.
LRESULT WinCallWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool* known);
// The shell window of an SDL window id, or null.
HWND WinWindowFromSDLId(uint32_t windowId);
// The class cursor of a shell window (WM_SETCURSOR default handling).
HCURSOR WinClassCursor(HWND window);
// Updates the cached position, size and focus after SDL window events.
void WinNoteWindowMoved(HWND window, int x, int y);
void WinNoteWindowResized(HWND window, int width, int height);
void WinNoteWindowFocus(HWND window, bool focused);
// Every live shell window (the message loop posts WM_CLOSE to them on SDL_QUIT).
int WinShellWindows(HWND* out, int max);
