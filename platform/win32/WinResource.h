// Program resources: FindResourceA, SizeofResource, LoadResource, LockResource over tables that
// are compiled into the program.
//
// Owns the lookup of resources by type and by integer id or name. The program's own table is
// generated at build time from resources/resources.txt into the library zyn_resources; a module
// may register further tables under its own handle. Resource data is read-only program memory:
// nothing may write through the pointer LockResource returns. Lookups are safe from any thread;
// registration happens before the threads start.
#pragma once

#include "platform/win32/WinTypes.h"

// Standard resource types: integer ids carried in pointer-typed arguments.
#define RT_CURSOR MAKEINTRESOURCEA(1)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_MENU MAKEINTRESOURCEA(4)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_FONTDIR MAKEINTRESOURCEA(7)
#define RT_FONT MAKEINTRESOURCEA(8)
#define RT_ACCELERATOR MAKEINTRESOURCEA(9)
#define RT_RCDATA MAKEINTRESOURCEA(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEA(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCEA(12)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)
#define RT_VERSION MAKEINTRESOURCEA(16)

// One resource of a table. A type or name is either an integer id (typeName/name null) or a
// name (compared without regard to case, as the resource compiler stores names upper-cased).
struct WinResourceEntry {
    const char* typeName;
    WORD typeId;
    const char* name;
    WORD id;
    const BYTE* data;
    DWORD size;
};

// The program's table, defined by the generated source of zyn_resources.
extern const WinResourceEntry g_zynProgramResources[];
extern const DWORD g_zynProgramResourceCount;

// Adds a table for a module handle (the program's handle already has the generated table).
// The table must outlive every lookup. Later registrations for the same handle are searched first.
void WinRegisterResources(HMODULE module, const WinResourceEntry* entries, DWORD count);

// module null means the program. type and name: MAKEINTRESOURCEA(id) or a string; a string of
// the form "#123" means the integer id 123. Failure: null with ERROR_RESOURCE_TYPE_NOT_FOUND or
// ERROR_RESOURCE_NAME_NOT_FOUND.
HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource);
HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);
LPVOID WINAPI LockResource(HGLOBAL resourceData);
BOOL WINAPI FreeResource(HGLOBAL resourceData);
