// COM start-up and object creation: CoInitializeEx/CoUninitialize as a per-thread apartment
// count, CoCreateInstance over a class registry, and the task allocator.
//
// Owns the per-thread apartment state and the process-wide class registry. Other platform
// layers register their creatable classes here (the filter graph registers CLSID_FilterGraph);
// nothing here knows those classes. There is no marshalling: every object is in-process and
// free-threaded. CoInitializeEx and CoUninitialize act on the calling thread; the registry is
// guarded and safe from any thread.
#pragma once

#include "platform/win32/WinTypes.h"

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// First call on a thread: S_OK. Further calls with the same model: S_FALSE (each must still be
// matched by CoUninitialize). A call with the other model: RPC_E_CHANGED_MODE, not counted.
// E_INVALIDARG for a non-null reserved pointer.
HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit);
HRESULT WINAPI CoInitialize(LPVOID reserved);
// Undoes one successful CoInitializeEx of this thread; extra calls do nothing.
void WINAPI CoUninitialize();

// Number of successful CoInitializeEx calls of the calling thread not yet undone.
ULONG WinComApartmentCount();
// Whether COM may be used on the calling thread: it is initialised, or some thread of the process
// holds the multithreaded apartment (which every thread then joins implicitly).
bool WinComIsUsable();

// A creatable class: returns the object's interface riid in *ppv (AddRef'ed) or a failure.
// outer is the aggregating object; factories that do not aggregate return CLASS_E_NOAGGREGATION
// for a non-null outer.
using WinComFactory = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);
// Registering a CLSID again replaces its factory; a null factory removes the class.
void WinComRegisterClass(REFCLSID clsid, WinComFactory factory);

// E_POINTER for null ppv; CO_E_NOTINITIALIZED when COM is not usable on this thread;
// REGDB_E_CLASSNOTREG for an unknown class or a context without CLSCTX_INPROC_SERVER; otherwise
// the factory's result. *ppv is null on failure.
HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid, LPVOID* ppv);

LPVOID WINAPI CoTaskMemAlloc(SIZE_T size);
LPVOID WINAPI CoTaskMemRealloc(LPVOID block, SIZE_T size);
void WINAPI CoTaskMemFree(LPVOID block);
