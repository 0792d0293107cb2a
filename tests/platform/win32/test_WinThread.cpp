// Events, waits and thread handles: the wait results and priorities callers build on.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/win32/WinThread.h"

namespace {

// Closes its handle when the scope ends, which also covers the early return of a failed ASSERT; a
// null handle is skipped. Pass it by reference, because a copy would close the same handle again.
struct Handle {
    HANDLE h;
    explicit Handle(HANDLE v) : h(v) {}
    ~Handle()
    {
        if (h)
            CloseHandle(h);
    }
};

}  // namespace

TEST(WinEvent, AutoResetReleasesOneWaitManualResetStays)
{
    Handle autoEv(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    Handle manual(CreateEventA(nullptr, TRUE, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(autoEv.h, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(autoEv.h));
    EXPECT_EQ(WaitForSingleObject(autoEv.h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEv.h, 0), WAIT_TIMEOUT);  // consumed
    EXPECT_EQ(WaitForSingleObject(manual.h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual.h, 10), WAIT_OBJECT_0);  // still set
    ResetEvent(manual.h);
    EXPECT_EQ(WaitForSingleObject(manual.h, 1), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(nullptr));
}

TEST(WinWait, LowestSignalledIndexWinsAndOnlyItIsConsumed)
{
    HANDLE ev[4];
    for (HANDLE& e : ev)
        e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Set out of index order, so the results below show that the index decides and not the time of
    // signalling. Event 0 stays unset.
    SetEvent(ev[3]);
    SetEvent(ev[1]);
    SetEvent(ev[2]);
    EXPECT_EQ(WaitForMultipleObjects(4, ev, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(4, ev, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(4, ev, FALSE, 0), WAIT_OBJECT_0 + 3);
    EXPECT_EQ(WaitForMultipleObjects(4, ev, FALSE, 0), WAIT_TIMEOUT);
    // Wait-all consumes nothing until every object is signalled.
    SetEvent(ev[0]);
    // Only event 0 is set here. The timed-out wait must leave it set, or the next wait-all, which
    // sets event 1 alone first, could not succeed.
    EXPECT_EQ(WaitForMultipleObjects(2, ev, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(ev[1]);
    EXPECT_EQ(WaitForMultipleObjects(2, ev, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, ev, FALSE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForMultipleObjects(0, ev, FALSE, 0), WAIT_FAILED);
    // ev holds just 4 handles, so the count has to be refused before the array is read.
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, ev, FALSE, 0), WAIT_FAILED);
    for (HANDLE e : ev)
        CloseHandle(e);
}

namespace {
// Lives on the test's stack while the worker reaches it through a raw pointer, so it must outlive
// the thread.
struct Shared {
    HANDLE go;
    std::atomic<int> seen{0};
};
DWORD WINAPI Worker(LPVOID p)
{
    auto* s = static_cast<Shared*>(p);
    WaitForSingleObject(s->go, INFINITE);
    s->seen = 1;
    return 42;
}
}  // namespace

TEST(WinThreadHandle, SignalledWithExitCodeWhenRoutineReturns)
{
    Shared s;
    s.go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    DWORD id = 0;
    // Starting suspended keeps the worker from running, so STILL_ACTIVE and the timeout do not
    // depend on timing, and ResumeThread returns the previous suspend count of 1.
    HANDLE t = CreateThread(nullptr, 0, Worker, &s, CREATE_SUSPENDED, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
    EXPECT_EQ(ResumeThread(t), 1u);
    SetEvent(s.go);
    ASSERT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(s.seen.load(), 1);
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    // A thread handle stays signalled: waiting again succeeds at once.
    HANDLE both[2] = {s.go, t};
    // The worker's wait consumed go, so index 0 is unset and the thread at index 1 answers.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    CloseHandle(t);
    CloseHandle(s.go);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

TEST(WinCriticalSection, RecursiveAndExclusive)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));  // same thread may enter again
    LeaveCriticalSection(&cs);
    LONG counter = 0;
    struct Ctx {
        CRITICAL_SECTION* cs;
        LONG* counter;
    } ctx{&cs, &counter};
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* c = static_cast<Ctx*>(p);
            // A blocking enter would deadlock here: the test thread holds the section while it
            // waits for this thread to end.
            const BOOL got = TryEnterCriticalSection(c->cs);
            InterlockedIncrement(c->counter);
            return static_cast<DWORD>(got);
        },
        &ctx, 0, nullptr);
    WaitForSingleObject(t, INFINITE);
    DWORD got = 1;
    GetExitCodeThread(t, &got);
    EXPECT_EQ(got, 0u);  // held by this thread
    EXPECT_EQ(counter, 1);
    CloseHandle(t);
    LeaveCriticalSection(&cs);
    DeleteCriticalSection(&cs);

    // v goes from 5 to 9 to 1, stays 1 because the comparand 9 no longer matches, then becomes 4
    // and 3. The first four calls return the old value, the decrement returns the new one.
    LONG v = 5;
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 9), 9);
    EXPECT_EQ(InterlockedCompareExchange(&v, 7, 9), 1);
    EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 1);
    EXPECT_EQ(InterlockedDecrement(&v), 3);
}
