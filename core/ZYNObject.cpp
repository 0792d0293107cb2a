/*
 * Implements the base object's name, reference count and default persistence, together with the
 * allocator that records live engine blocks. Heap objects get their memory through the class
 * operator new, which calls ZYNAlloc, and give it back through ZYNFree when Release drops the last
 * reference. Both functions update one map from address to allocation site under a mutex, and the
 * leak report prints what is left in it. Names are plain malloc copies outside that map.
 */
#include "core/ZYNObject.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "core/ZYNRecordIO.h"
#include "core/ZYNStream.h"

// Entries stand in enum order, so index 2 gives "List". A new type id needs its name at the same
// position and a higher ZYNOBJ_TYPE_COUNT.
const char* const g_ZYNObjectTypeNames[ZYNOBJ_TYPE_COUNT] = {
    "Unknown",         "Array",           "List",
    "Timer",           "Animation",       "AnimController",
    "Sound",           "3DDevice",        "3DAdditionalView",
    "3DNode",          "3DCamera",        "3DTrackball",
    "3DLight",         "3DTexture",       "3DShaderConstant",
    "3DShader",        "3DMaterialParam", "3DMaterial",
    "3DMeshAnimation", "3DMesh",          "3DSkinBones",
    "3DBlitter",       "3DScene",
};

const char* ZYNObjectTypeName(int32_t type)
{
    if (type < 0 || type >= ZYNOBJ_TYPE_COUNT)
        return g_ZYNObjectTypeNames[0];
    return g_ZYNObjectTypeNames[type];
}

// ---- ZYNObject ------------------------------------------------------------------------------

ZYNObject::ZYNObject() : m_name(nullptr), m_refCount(1) {}

ZYNObject::~ZYNObject()
{
    // Pairs with the malloc in SetName; a derived class that sets m_name directly must use malloc
    // too.
    std::free(m_name);
    m_name = nullptr;
}

HRESULT ZYNObject::Save(ZYNStream* stream)
{
    if (!IsPersistent())
        return E_NOTIMPL;
    if (stream == nullptr)
        return E_POINTER;
    return zynrec::WriteStr(stream, m_name);
}

HRESULT ZYNObject::Load(ZYNStream* stream)
{
    if (!IsPersistent())
        return E_NOTIMPL;
    if (stream == nullptr)
        return E_POINTER;
    const char* name = nullptr;
    HRESULT hr = zynrec::ReadStrView(stream, &name);
    if (FAILED(hr))
        return hr;
    // A stored count of 0 arrives as null and clears the name. Other text lives in the stream's
    // scratch buffer, so SetName has to copy it.
    SetName(name);
    return S_OK;
}

HRESULT ZYNObject::SaveWithContext(ZYNStream*, void*) { return E_NOTIMPL; }

HRESULT ZYNObject::LoadWithContext(ZYNStream*, void*) { return E_NOTIMPL; }

ZYNObjectType ZYNObject::GetType() const { return ZYNOBJ_UNKNOWN; }

bool ZYNObject::IsPersistent() const { return false; }

void ZYNObject::SetName(const char* name)
{
    if (name == nullptr) {
        std::free(m_name);
        m_name = nullptr;
        return;
    }
    if (name[0] == '\0')
        return;
    size_t len = std::strlen(name);
    char* copy = static_cast<char*>(std::malloc(len + 1));
    if (copy == nullptr)
        return;  // keep the old name rather than lose both
    // The copy is finished before the old name is freed, so passing the object's own GetName()
    // works.
    std::memcpy(copy, name, len + 1);
    std::free(m_name);
    m_name = copy;
}

void ZYNObject::SetNameAfter(const char* owner, const char* suffix)
{
    const char* base = owner ? owner : "(null)";
    const size_t n = std::strlen(base) + std::strlen(suffix) + 1;
    char* buf = new (std::nothrow) char[n];
    if (!buf)
        return;
    std::strcpy(buf, base);
    std::strcat(buf, suffix);
    SetName(buf);
    delete[] buf;
}

LONG ZYNObject::AddRef() { return ++m_refCount; }

LONG ZYNObject::Release()
{
    // The last reference deletes the object, so only one created with new may get here. No member
    // can be read afterwards, hence the literal 0.
    if (m_refCount == 1) {
        m_refCount = 0;
        delete this;
        return 0;
    }
    return --m_refCount;
}

void* ZYNObject::operator new(size_t size) noexcept { return ZYNAlloc(size, nullptr, 0); }

void* ZYNObject::operator new(size_t size, const char* file, int line) noexcept { return ZYNAlloc(size, file, line); }

void ZYNObject::operator delete(void* p) { ZYNFree(p); }

void ZYNObject::operator delete(void* p, const char*, int) { ZYNFree(p); }

// ---- allocation tracking --------------------------------------------------------------------

namespace {

// The file pointer is stored without copying its text, so it must outlive the entry, as a __FILE__
// literal does.
struct Site {
    const char* file;
    int line;
    size_t size;
};

struct Tracker {
    std::mutex lock;
    std::unordered_map<void*, Site> live;
};

// Never destroyed: objects may be freed during static destruction.
Tracker& TheTracker()
{
    static Tracker* tracker = new Tracker;
    return *tracker;
}

}  // namespace

std::atomic<long> g_failAfter{-1};

void ZYNFailAllocationAfter(long skip) { g_failAfter.store(skip < 0 ? -1 : skip); }

void* ZYNAlloc(size_t size, const char* file, int line)
{
    // After a skip of 2, the counter goes 2, 1, 0: two calls pass, and the third finds 0, fails
    // and leaves -1, which turns the hook off. The load comes first so that a disabled counter is
    // not decremented.
    if (g_failAfter.load(std::memory_order_relaxed) >= 0 && g_failAfter.fetch_sub(1) == 0)
        return nullptr;
    // malloc(0) may return null, which callers would take for a failure, so at least one byte is
    // requested.
    void* p = std::malloc(size ? size : 1);
    if (p == nullptr)
        return nullptr;
    Tracker& t = TheTracker();
    std::lock_guard<std::mutex> lock(t.lock);
    t.live[p] = Site{file, line, size};
    return p;
}

void* ZYNRealloc(void* block, size_t size, const char* file, int line)
{
    if (block == nullptr)
        return ZYNAlloc(size, file, line);
    void* p = std::realloc(block, size ? size : 1);
    // A failed realloc leaves the old block valid, and its entry stays in the map.
    if (p == nullptr)
        return nullptr;
    Tracker& t = TheTracker();
    std::lock_guard<std::mutex> lock(t.lock);
    // Erasing comes before inserting because realloc may return the same address; the reverse
    // order would drop the new entry.
    t.live.erase(block);
    t.live[p] = Site{file, line, size};
    return p;
}

void ZYNFree(void* block)
{
    if (block == nullptr)
        return;
    {
        Tracker& t = TheTracker();
        std::lock_guard<std::mutex> lock(t.lock);
        // The entry goes before the memory does. Once freed, the address could be handed to
        // another thread, and a late erase would remove that thread's record.
        t.live.erase(block);
    }
    std::free(block);
}

size_t ZYNLiveAllocationCount()
{
    Tracker& t = TheTracker();
    std::lock_guard<std::mutex> lock(t.lock);
    return t.live.size();
}

size_t ZYNReportLeaks()
{
    Tracker& t = TheTracker();
    std::lock_guard<std::mutex> lock(t.lock);
    if (t.live.empty())
        return 0;
    std::fprintf(stderr, "ZYN leak report: %zu engine allocations not freed\n", t.live.size());
    // Paths relative to the source tree, as a reader of the report looks them up.
    const size_t rootLength = std::strlen(ZYN_SOURCE_DIR);
    for (const auto& [p, site] : t.live) {
        const char* file = site.file ? site.file : "(unknown)";
        // The check for '/' keeps a root of /a/zyn from matching /a/zyn2/x.cpp.
        if (std::strncmp(file, ZYN_SOURCE_DIR, rootLength) == 0 && file[rootLength] == '/')
            file += rootLength + 1;
        std::fprintf(stderr, "%s(%d): %zu bytes not freed\n", file, site.line, site.size);
    }
    std::fflush(stderr);
    return t.live.size();
}

void* operator new(size_t size, const char*, int) noexcept { return ::operator new(size, std::nothrow); }

void* operator new[](size_t size, const char*, int) noexcept { return ::operator new[](size, std::nothrow); }

// A new-expression calls this form by itself only when a constructor throws after the matching
// operator new.
void operator delete(void* p, const char*, int) noexcept { ::operator delete(p); }

void operator delete[](void* p, const char*, int) noexcept { ::operator delete[](p); }
