/*
 * Keeps COM's start-up state and creates objects through registered factory functions. Each thread
 * counts its own initialisations, and a shared atomic counts the threads in the multithreaded
 * apartment. CoCreateInstance checks both through WinComIsUsable, then looks up the class under a
 * mutex and calls its factory. A class must therefore be registered, and COM initialised, before
 * an object can be created.
 */
#include "platform/win32/WinCom.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

struct Apartment {
    ULONG count = 0;
    DWORD model = COINIT_MULTITHREADED;
};
thread_local Apartment t_apartment;

// Threads holding the multithreaded apartment; any of them makes COM usable process-wide.
std::atomic<int> g_mtaThreads{0};

struct ClassEntry {
    CLSID clsid;
    WinComFactory factory;
};
std::mutex g_classLock;
std::vector<ClassEntry>& Classes()
{
    static std::vector<ClassEntry> classes;
    return classes;
}

}  // namespace

HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit)
{
    if (reserved != nullptr)
        return E_INVALIDARG;
    // Keeps only the apartment bit, so adding COINIT_DISABLE_OLE1DDE on a later call is not a
    // change of model.
    const DWORD model = coInit & COINIT_APARTMENTTHREADED;
    Apartment& a = t_apartment;
    if (a.count > 0) {
        if (a.model != model)
            return RPC_E_CHANGED_MODE;
        ++a.count;
        return S_FALSE;
    }
    a.model = model;
    a.count = 1;
    if (model == COINIT_MULTITHREADED)
        ++g_mtaThreads;
    return S_OK;
}

HRESULT WINAPI CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void WINAPI CoUninitialize()
{
    Apartment& a = t_apartment;
    if (a.count == 0)
        return;
    // Only the last release of a multithreaded thread lowers the shared count, mirroring the first
    // CoInitializeEx.
    if (--a.count == 0 && a.model == COINIT_MULTITHREADED)
        --g_mtaThreads;
}

ULONG WinComApartmentCount() { return t_apartment.count; }

bool WinComIsUsable() { return t_apartment.count > 0 || g_mtaThreads.load() > 0; }

void WinComRegisterClass(REFCLSID clsid, WinComFactory factory)
{
    std::lock_guard<std::mutex> lock(g_classLock);
    auto& classes = Classes();
    for (auto it = classes.begin(); it != classes.end(); ++it) {
        if (it->clsid == clsid) {
            if (factory)
                it->factory = factory;
            else
                classes.erase(it);
            return;
        }
    }
    if (factory)
        classes.push_back({clsid, factory});
}

HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid, LPVOID* ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (!WinComIsUsable())
        return CO_E_NOTINITIALIZED;
    if (!(clsContext & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    WinComFactory factory = nullptr;
    {
        // The lock ends with this block, before the factory runs, so a factory may itself register
        // classes or create objects without deadlock.
        std::lock_guard<std::mutex> lock(g_classLock);
        for (const ClassEntry& e : Classes())
            if (e.clsid == clsid)
                factory = e.factory;
    }
    if (factory == nullptr)
        return REGDB_E_CLASSNOTREG;
    HRESULT hr = factory(outer, riid, ppv);
    if (FAILED(hr))
        *ppv = nullptr;
    return hr;
}

// Zero is raised to 1 because malloc(0) may return null, which would look like a failure.
LPVOID WINAPI CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }

LPVOID WINAPI CoTaskMemRealloc(LPVOID block, SIZE_T size) { return std::realloc(block, size ? size : 1); }

void WINAPI CoTaskMemFree(LPVOID block) { std::free(block); }
