// The one reference count of the COM-style objects the platform layer makes (d3d9, d3dx9, dsound,
// dinput, dshow): AddRef and Release over an atomic count that starts at one, and deletion of the
// most derived object by the last Release. A class whose last Release must do more (release what
// it holds, leave its owner) does that in its destructor.
//
// Owns only the count; QueryInterface stays with each class. Any thread: the count is atomic.
#pragma once

#include <atomic>

#include "platform/win32/WinTypes.h"

// Derived is the class itself (deleted through it: COM interfaces have no virtual destructor);
// Interfaces are the COM interfaces it implements, each derived from IUnknown.
template <class Derived, class... Interfaces>
class WinComObject : public Interfaces... {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --refs_;
        if (left == 0)
            delete static_cast<Derived*>(this);
        return left;
    }

protected:
    WinComObject() = default;
    ~WinComObject() = default;
    WinComObject(const WinComObject&) = delete;
    WinComObject& operator=(const WinComObject&) = delete;

private:
    std::atomic<ULONG> refs_{1};
};
