// Events, thread handles and the wait functions over one process-wide lock and condition.
//
// One lock for every waitable object keeps multi-object waits simple and atomic: a waiter sees
// all of its objects in one consistent state and consumes signals under the same lock. Every
// signal wakes every waiter; the program has a handful of waiters at most.
#include "platform/win32/WinThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>

namespace {

// Never destroyed: a detached thread may still be signalling its end while the process exits.
std::mutex& WaitLock()
{
    static std::mutex* m = new std::mutex;
    return *m;
}
std::condition_variable& WaitCondition()
{
    static std::condition_variable* c = new std::condition_variable;
    return *c;
}

struct WinEvent final : WinWaitableObject {
    bool manualReset;
    bool signaled;
    WinEvent(bool manual, bool initial) : manualReset(manual), signaled(initial) {}
    bool IsSignaledLocked() const override { return signaled; }
    void OnWaitSatisfiedLocked() override
    {
        if (!manualReset)
            signaled = false;
    }
};

// Shared between the handle and the running thread, so either may go first.
struct ThreadState {
    bool finished = false;  // under the wait lock
    DWORD exitCode = STILL_ACTIVE;
    bool suspended = false;  // under the wait lock
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID parameter = nullptr;
};

// Keeps the default empty OnWaitSatisfiedLocked, so a finished thread satisfies every later wait
// as well.
struct WinThreadObject final : WinWaitableObject {
    std::shared_ptr<ThreadState> state;
    DWORD id = 0;
    bool IsSignaledLocked() const override { return state->finished; }
};

// Starts at 1 because 0 in t_threadId means that no id has been given yet.
std::atomic<DWORD> g_nextThreadId{1};
thread_local DWORD t_threadId = 0;

// The dynamic cast checks the kind of object, so an event passed where a thread is expected gives
// null.
template <class T>
T* As(HANDLE h)
{
    return dynamic_cast<T*>(WinObjectFromHandle(h));
}

DWORD WaitImpl(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr)
        return WAIT_FAILED;
    WinWaitableObject* objects[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = As<WinWaitableObject>(handles[i]);
        if (objects[i] == nullptr)
            return WAIT_FAILED;
    }
    // Fixed once before the loop, so wake-ups for other objects do not lengthen the wait. With
    // INFINITE it is computed but not used.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(WaitLock());
    for (;;) {
        if (waitAll) {
            bool all = true;
            for (DWORD i = 0; i < count && all; ++i)
                all = objects[i]->IsSignaledLocked();
            // Signals are consumed only after the whole set has passed. If A is signalled and B is
            // not, A stays signalled for other waiters.
            if (all) {
                for (DWORD i = 0; i < count; ++i)
                    objects[i]->OnWaitSatisfiedLocked();
                return WAIT_OBJECT_0;
            }
        } else {
            for (DWORD i = 0; i < count; ++i) {
                if (objects[i]->IsSignaledLocked()) {
                    // Stops at the first hit: with objects 1 and 2 signalled, the result is
                    // WAIT_OBJECT_0 + 1 and object 2 keeps its signal.
                    objects[i]->OnWaitSatisfiedLocked();
                    return WAIT_OBJECT_0 + i;
                }
            }
        }
        // Tested after the objects, so a timeout of 0 still takes a signal that is already there.
        if (milliseconds == 0)
            return WAIT_TIMEOUT;
        if (milliseconds == INFINITE) {
            // Sleeping releases the lock. Any signal in the process wakes this thread, so the loop
            // tests its objects again.
            WaitCondition().wait(lock);
        } else if (WaitCondition().wait_until(lock, deadline) == std::cv_status::timeout) {
            // One last look: a signal may have come with the timeout.
            milliseconds = 0;
        }
    }
}

void RunThread(std::shared_ptr<ThreadState> state, DWORD id)
{
    // Gives the routine the same id that CreateThread reported to its caller.
    t_threadId = id;
    {
        std::unique_lock<std::mutex> lock(WaitLock());
        while (state->suspended)
            WaitCondition().wait(lock);
    }
    // Runs without the wait lock; otherwise any event or wait call inside the routine would block
    // on it.
    const DWORD code = state->start(state->parameter);
    {
        std::lock_guard<std::mutex> lock(WaitLock());
        state->exitCode = code;
        // Set in the same locked section as the exit code, so whoever sees finished also sees the
        // final code.
        state->finished = true;
    }
    WaitCondition().notify_all();
}

}  // namespace

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR)
{
    // The conversion to the base comes first so that the handle holds the WinKernelObject address
    // for events and threads alike.
    return static_cast<WinKernelObject*>(new WinEvent(manualReset != FALSE, initialState != FALSE));
}

BOOL WINAPI SetEvent(HANDLE event)
{
    WinEvent* e = As<WinEvent>(event);
    if (e == nullptr)
        return FALSE;
    {
        // Changing the flag under the lock keeps a waiter from missing it between its test and its
        // sleep.
        std::lock_guard<std::mutex> lock(WaitLock());
        e->signaled = true;
    }
    // Wakes everyone; for an auto-reset event the first waiter to get the lock clears the flag and
    // the others sleep again. The event is not touched here, since a released waiter may already
    // have closed it.
    WaitCondition().notify_all();
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE event)
{
    WinEvent* e = As<WinEvent>(event);
    if (e == nullptr)
        return FALSE;
    // No notification is needed, as clearing a signal cannot satisfy a wait.
    std::lock_guard<std::mutex> lock(WaitLock());
    e->signaled = false;
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitImpl(1, &handle, false, milliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    return WaitImpl(count, handles, waitAll != FALSE, milliseconds);
}

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                           DWORD creationFlags, LPDWORD threadId)
{
    if (start == nullptr)
        return nullptr;
    auto state = std::make_shared<ThreadState>();
    state->start = start;
    state->parameter = parameter;
    // The state must be complete before the thread starts, because a thread that is not suspended
    // calls the routine at once.
    state->suspended = (creationFlags & CREATE_SUSPENDED) != 0;
    auto* object = new WinThreadObject;
    object->state = state;
    object->id = g_nextThreadId.fetch_add(1);
    try {
        // The new thread receives its own shared pointer to the state, so closing the handle early
        // leaves it intact. The constructor throws when no thread can be started.
        std::thread(RunThread, state, object->id).detach();
    } catch (...) {
        delete object;
        return nullptr;
    }
    if (threadId != nullptr)
        *threadId = object->id;
    return static_cast<WinKernelObject*>(object);
}

DWORD WINAPI ResumeThread(HANDLE thread)
{
    WinThreadObject* t = As<WinThreadObject>(thread);
    if (t == nullptr)
        return 0xFFFFFFFFu;
    DWORD previous;
    {
        std::lock_guard<std::mutex> lock(WaitLock());
        // Suspension is a flag, not a count: the first resume returns 1, a further one 0.
        previous = t->state->suspended ? 1 : 0;
        t->state->suspended = false;
    }
    // Must be notify_all: the condition is shared with event waiters, and a single wake-up could
    // go to one of them.
    WaitCondition().notify_all();
    return previous;
}

BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode)
{
    WinThreadObject* t = As<WinThreadObject>(thread);
    if (t == nullptr || exitCode == nullptr)
        return FALSE;
    // A routine that itself returns 259 looks as if it were still running; wait on the handle to
    // tell the two apart.
    std::lock_guard<std::mutex> lock(WaitLock());
    *exitCode = t->state->finished ? t->state->exitCode : STILL_ACTIVE;
    return TRUE;
}

DWORD WINAPI GetCurrentThreadId()
{
    // Threads not started by CreateThread, such as the main one, draw an id from the same counter
    // on their first call and keep it.
    if (t_threadId == 0)
        t_threadId = g_nextThreadId.fetch_add(1);
    return t_threadId;
}

// Must run before any other call on the record, since the others dereference Impl directly. A
// second call without a delete between would lose the first mutex.
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) { cs->Impl = new std::recursive_mutex; }

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) { cs->Impl->lock(); }

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return cs->Impl->try_lock() ? TRUE : FALSE; }

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) { cs->Impl->unlock(); }

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs)
{
    // No thread may still hold or await the section. Clearing the pointer makes a repeated delete
    // do nothing.
    delete cs->Impl;
    cs->Impl = nullptr;
}
