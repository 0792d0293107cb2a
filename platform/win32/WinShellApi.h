// Dropped files: DragAcceptFiles, and the HDROP of WM_DROPFILES with DragQueryFileA and
// DragFinish.
//
// Owns the file lists of pending drops (freed by DragFinish). A window that accepts files gets
// WM_DROPFILES (wParam the HDROP) when files are dropped on it; SDL's drop events are switched on
// while any window accepts them. Application thread only.
#pragma once

#include "platform/win32/WinTypes.h"

VOID WINAPI DragAcceptFiles(HWND window, BOOL accept);
// index 0xFFFFFFFF: the number of files. buffer null: the length of that file's name without
// the terminator. Otherwise copies at most size - 1 characters and returns the count copied.
UINT WINAPI DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size);
VOID WINAPI DragFinish(HDROP drop);

// For the message loop: whether the window accepts files, and a new drop handle for a list.
bool WinAcceptsFiles(HWND window);
HDROP WinMakeDrop(const char* const* files, int count);
