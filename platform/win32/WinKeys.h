// Virtual keys and key polling: GetAsyncKeyState, GetKeyState, and the map between Windows
// virtual-key codes and SDL scancodes / X key symbols.
//
// Owns two key tables: the asynchronous one (what is down now, kept from the SDL events the
// message loop reads) and the message-time one (what was down when the message just taken from
// the queue was made, for GetKeyState and accelerators). When the program's windows live on an X
// server (SDL's x11 driver), GetAsyncKeyState asks the server (XQueryKeymap, XQueryPointer), so
// keys and buttons are seen while the window is in the background, as on Windows. Otherwise
// it answers from the event table, which needs the window to have the focus.
//
// Application thread only.
#pragma once

#include "platform/win32/WinTypes.h"

constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_CANCEL = 0x03;
constexpr int VK_MBUTTON = 0x04;
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_CLEAR = 0x0C;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_PAUSE = 0x13;
constexpr int VK_CAPITAL = 0x14;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_SNAPSHOT = 0x2C;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
// '0'..'9' are 0x30..0x39 and 'A'..'Z' are 0x41..0x5A.
constexpr int VK_LWIN = 0x5B;
constexpr int VK_RWIN = 0x5C;
constexpr int VK_APPS = 0x5D;
constexpr int VK_NUMPAD0 = 0x60;
constexpr int VK_MULTIPLY = 0x6A;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_DECIMAL = 0x6E;
constexpr int VK_DIVIDE = 0x6F;
constexpr int VK_F1 = 0x70;
constexpr int VK_F2 = 0x71;
constexpr int VK_F3 = 0x72;
constexpr int VK_F4 = 0x73;
constexpr int VK_F5 = 0x74;
constexpr int VK_F6 = 0x75;
constexpr int VK_F7 = 0x76;
constexpr int VK_F8 = 0x77;
constexpr int VK_F9 = 0x78;
constexpr int VK_F10 = 0x79;
constexpr int VK_F11 = 0x7A;
constexpr int VK_F12 = 0x7B;
constexpr int VK_NUMLOCK = 0x90;
constexpr int VK_SCROLL = 0x91;
constexpr int VK_LSHIFT = 0xA0;
constexpr int VK_RSHIFT = 0xA1;
constexpr int VK_LCONTROL = 0xA2;
constexpr int VK_RCONTROL = 0xA3;
constexpr int VK_LMENU = 0xA4;
constexpr int VK_RMENU = 0xA5;
constexpr int VK_OEM_1 = 0xBA;     // ;:
constexpr int VK_OEM_PLUS = 0xBB;  // =+
constexpr int VK_OEM_COMMA = 0xBC;
constexpr int VK_OEM_MINUS = 0xBD;
constexpr int VK_OEM_PERIOD = 0xBE;
constexpr int VK_OEM_2 = 0xBF;  // /?
constexpr int VK_OEM_3 = 0xC0;  // `~
constexpr int VK_OEM_4 = 0xDB;  // [{
constexpr int VK_OEM_5 = 0xDC;  // \|
constexpr int VK_OEM_6 = 0xDD;  // ]}
constexpr int VK_OEM_7 = 0xDE;  // '"

// High bit (0x8000) while the key or mouse button is down; bit 0 when it was pressed since the
// previous call for that key. A key that went down and up again since the previous call reads
// as down once (0x8001), so a poll once a frame sees clicks shorter than a frame; this holds
// only while the key is polled, not for a press after more than a second without a call.
// Out-of-range codes give 0.
SHORT WINAPI GetAsyncKeyState(int virtualKey);
// The state when the message last taken from the queue was made: high bit down, bit 0 toggled
// (Caps Lock and friends).
SHORT WINAPI GetKeyState(int virtualKey);

// ---- for the message loop and tests ---------------------------------------------------------
// Virtual key of an SDL scancode (SDL_Scancode value), 0 when it has none.
int WinVirtualKeyFromScancode(int scancode);
// SDL scancode of a virtual key (the left one for the two-sided keys), 0 when none.
int WinScancodeFromVirtualKey(int virtualKey);
// Records a key or button change in the asynchronous table (the message loop calls it for every
// SDL key and button event; tests inject through SDL events or call it directly). Generic
// VK_SHIFT/VK_CONTROL/VK_MENU follow their two sides.
void WinNoteKey(int virtualKey, bool down);
// Whether the event table has the key down (no side effects, no server query).
bool WinKeyNotedDown(int virtualKey);
// Snapshot of the modifier keys for the message-time table; taken when a message is made.
struct WinKeySnapshot {
    bool shift = false, control = false, alt = false;
    bool lbutton = false, rbutton = false, mbutton = false;
};
WinKeySnapshot WinCurrentKeySnapshot();
// Makes a snapshot the message-time state (the queue calls this as it hands out a message).
void WinSetMessageKeyState(const WinKeySnapshot& snapshot, int virtualKey, bool down);
// Forgets every key (tests).
void WinResetKeys();
// The pointer's desktop position from the X server; false when the server is not asked (see
// WinKeysUseXServer). SDL's own global mouse state is refreshed only by some events.
bool WinXPointerPosition(LONG* x, LONG* y);
// Whether GetAsyncKeyState asks the X server (true only when SDL runs on its x11 driver and the
// display could be opened).
bool WinKeysUseXServer();
