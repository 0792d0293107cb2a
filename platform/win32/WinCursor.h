// Cursors: LoadCursorA for the standard cursors, SetCursor, ShowCursor, GetCursorPos and
// SetCursorPos.
//
// Owns the SDL system cursors behind the standard handles (made on first use, kept for the
// program's life) and the display counter of ShowCursor. SetCursor(null) hides the pointer
// over the program's windows, as a null cursor does on Windows. GetCursorPos answers in desktop
// coordinates: from the X server when SDL runs on x11 (seen in the background too), else from
// the last mouse event the message loop read. Application thread only.
#pragma once

#include "platform/win32/WinTypes.h"

#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDC_SIZEALL MAKEINTRESOURCEA(32646)
#define IDC_NO MAKEINTRESOURCEA(32648)
#define IDC_HAND MAKEINTRESOURCEA(32649)

// instance must be null (standard cursors); cursor resources are not supported: null with
// ERROR_RESOURCE_NAME_NOT_FOUND.
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
// Returns the previous cursor.
HCURSOR WINAPI SetCursor(HCURSOR cursor);
HCURSOR WINAPI GetCursor();
// Display counter: the pointer shows while it is >= 0. Returns the new counter.
int WINAPI ShowCursor(BOOL show);
BOOL WINAPI GetCursorPos(LPPOINT point);
BOOL WINAPI SetCursorPos(int x, int y);

// For the message loop: the desktop position of the last mouse event.
void WinNoteCursorPos(int x, int y);
// Standard cursor id behind a handle (32512 for IDC_ARROW ...), 0 for null or unknown handles.
int WinCursorId(HCURSOR cursor);
