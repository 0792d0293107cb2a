// Input of the walkthrough: the process-wide DirectInput 8 system mouse (buffered, background,
// non-exclusive) and the navigator input that reads it and polls keys with GetAsyncKeyState.
//
// Owns the DirectInput object and the mouse device while a walkthrough runs (StartMouse to
// StopMouse). Menus and media states poll keys themselves and never touch the mouse device.
// Application thread only.
#pragma once

#include "platform/win32/WinTypes.h"
#include "scene/ZYN3DTrackBall.h"

// Creates and acquires the mouse; the failing step's code, else 0. A running mouse is stopped
// first, so a second walkthrough gets a fresh device.
HRESULT StartMouse(HINSTANCE instance, HWND window);
// Unacquires and releases the device, then the DirectInput object. Safe when not started.
void StopMouse();
bool IsMouseStarted();

// What the navigator's Walk reads: buffered mouse motion and the polled keys.
class AppNavigatorInput : public ZYNNavigatorInput {
public:
    // Up to maxEvents (at most 16) records; DIMOFS_X and DIMOFS_Y movements summed. Nothing moves
    // without a mouse device or when the read fails (the buffer is then re-acquired next time).
    void ReadMouse(DWORD maxEvents, LONG* dx, LONG* dy) override;
    SHORT GetAsyncKeyState(int virtualKey) override;
};
