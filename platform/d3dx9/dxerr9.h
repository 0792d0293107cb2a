// Names and short descriptions of DirectX and common COM result codes, for error messages.
//
// Owns a constant table only; knows nothing about devices. The strings are static and never
// freed. Safe from any thread.
#pragma once

#include "platform/win32/WinTypes.h"

// The code's symbolic name ("D3DERR_INVALIDCALL"), or "Unknown" for a code not in the table.
const CHAR* WINAPI DXGetErrorString9A(HRESULT hr);
// A one-line description of the code, or "n/a" for a code not in the table.
const CHAR* WINAPI DXGetErrorDescription9A(HRESULT hr);

#define DXGetErrorString9 DXGetErrorString9A
#define DXGetErrorDescription9 DXGetErrorDescription9A
