// Threads, events, waits, critical sections and interlocked arithmetic, as kernel32 offers them.
//
// Owns the waitable kernel objects (events and thread handles) and the wait functions. Events and
// threads are WinKernelObjects: CloseHandle ends them. Closing a thread handle does not end the
// thread; the thread keeps its own share of the state and signals it when its routine returns.
// Every function is safe from any thread; an object must not be closed while another thread
// waits on it (as on Windows, that is the caller's contract).
#pragma once

#include <mutex>

#include "platform/win32/WinHandle.h"

using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID);
using PTHREAD_START_ROUTINE = LPTHREAD_START_ROUTINE;

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
constexpr DWORD WAIT_ABANDONED_0 = 0x00000080u;
constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD CREATE_SUSPENDED = 0x00000004u;

// A kernel object a wait can be satisfied by. All signal state is read and changed under the
// one wait lock of this module (WinWaitLock), so a wait over several objects sees them at once.
struct WinWaitableObject : WinKernelObject {
    // True when a wait on this object would be satisfied now. Called with the wait lock held.
    virtual bool IsSignaledLocked() const = 0;
    // A satisfied wait consumes the signal (auto-reset events). Called with the wait lock held.
    virtual void OnWaitSatisfiedLocked() {}
};

// ---- events ---------------------------------------------------------------------------------
// Manual-reset events stay signalled until ResetEvent; auto-reset events release exactly one
// waiter and reset themselves. Names are accepted and ignored: events here are never shared
// between processes.
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
#define CreateEvent CreateEventA
BOOL WINAPI SetEvent(HANDLE event);
BOOL WINAPI ResetEvent(HANDLE event);

// ---- waits ----------------------------------------------------------------------------------
// WAIT_OBJECT_0 when signalled, WAIT_TIMEOUT when the time ran out, WAIT_FAILED for a handle that
// cannot be waited on. A timeout of 0 tests and returns at once; INFINITE never times out.
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Without waitAll: WAIT_OBJECT_0 + the lowest index among the signalled objects, and only that
// object's signal is consumed. With waitAll: WAIT_OBJECT_0 once every object is signalled at the
// same time, all of them consumed together. Count 0 or above MAXIMUM_WAIT_OBJECTS, a null array or
// a bad handle: WAIT_FAILED.
DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// ---- threads --------------------------------------------------------------------------------
// The handle is signalled when the routine returns; its result becomes the exit code.
// CREATE_SUSPENDED holds the routine until ResumeThread. Null routine: null handle.
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                           LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
// The previous suspend count (1 for a suspended thread), or 0xFFFFFFFF for a bad handle.
DWORD WINAPI ResumeThread(HANDLE thread);
// STILL_ACTIVE while the routine runs, then its result.
BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
DWORD WINAPI GetCurrentThreadId();

// ---- critical sections ----------------------------------------------------------------------
// Recursive, like the Windows one: the owning thread may enter again and must leave as often.
// The mutex lives outside the record so that the record can be copied around before init.
struct CRITICAL_SECTION {
    std::recursive_mutex* Impl;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs);
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs);
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs);

// ---- interlocked arithmetic -----------------------------------------------------------------
// Full barriers, results as documented: increment/decrement return the new value, exchange and
// exchange-add the old one, compare-exchange the initial value.
inline LONG InterlockedIncrement(LONG volatile* v) { return __atomic_add_fetch(v, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile* v) { return __atomic_sub_fetch(v, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile* v, LONG value)
{
    return __atomic_exchange_n(v, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* v, LONG value)
{
    return __atomic_fetch_add(v, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* v, LONG exchange, LONG comparand)
{
    __atomic_compare_exchange_n(v, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
