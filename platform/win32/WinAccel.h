// Keyboard accelerator tables: LoadAcceleratorsA over RT_ACCELERATOR resources, tables made
// from ACCEL arrays, and TranslateAcceleratorA.
//
// Owns the loaded tables (kept until DestroyAcceleratorTable or the end of the program; a
// resource table is loaded once per module and id). The resource layout is the one Windows
// stores: 8-byte ACCELTABLEENTRY records (fFlags, wAnsi, wId, padding), the last one flagged
// 0x80; a table is read only as far as the resource's bytes go. Application thread only.
#pragma once

#include "platform/win32/WinTypes.h"

struct MSG;

constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FNOINVERT = 0x02;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;
constexpr WORD kAccelLastEntry = 0x80;  // fFlags bit of the last resource record

// In-memory entry (CreateAcceleratorTableA, CopyAcceleratorTableA).
struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};

// Failure: null with ERROR_RESOURCE_NAME_NOT_FOUND (or ERROR_RESOURCE_DATA_NOT_FOUND for a
// resource without one whole record).
HACCEL WINAPI LoadAcceleratorsA(HINSTANCE instance, LPCSTR tableName);
HACCEL WINAPI CreateAcceleratorTableA(const ACCEL* entries, int count);
BOOL WINAPI DestroyAcceleratorTable(HACCEL table);
// entries null: the number of entries.
int WINAPI CopyAcceleratorTableA(HACCEL table, ACCEL* entries, int count);
// Virtual-key entries match WM_KEYDOWN / WM_SYSKEYDOWN with exactly the modifiers the entry
// names (Shift, Ctrl, Alt at message time); character entries match WM_CHAR / WM_SYSCHAR
// (FALT entries only WM_SYSCHAR). A match sends WM_COMMAND (MAKEWPARAM(cmd, 1), 0) to the window
// and answers nonzero.
int WINAPI TranslateAcceleratorA(HWND window, HACCEL table, MSG* msg);
