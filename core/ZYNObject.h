// ZYNObject: the base of every engine class (name, intrusive reference count, persistence
// slots), the object type ids and names, the interface helpers and the engine allocation entry
// points.
//
// Owns the object's name and count; knows nothing of what derived classes hold. Reference
// counts and names are used from the application thread only (not interlocked). The allocation
// tracker is guarded and may be used from any thread.
#pragma once

#include <cstddef>
#include <new>

#include "platform/win32/WinTypes.h"

class ZYNStream;

// GetType values; the same number indexes the type-name table.
enum ZYNObjectType : int32_t {
    ZYNOBJ_UNKNOWN = 0,
    ZYNOBJ_ARRAY = 1,
    ZYNOBJ_LIST = 2,
    ZYNOBJ_TIMER = 3,
    ZYNOBJ_ANIMATION = 4,
    ZYNOBJ_ANIMCONTROLLER = 5,
    ZYNOBJ_SOUND = 6,
    ZYNOBJ_3DDEVICE = 7,
    ZYNOBJ_3DADDITIONALVIEW = 8,
    ZYNOBJ_3DNODE = 9,
    ZYNOBJ_3DCAMERA = 10,
    ZYNOBJ_3DTRACKBALL = 11,
    ZYNOBJ_3DLIGHT = 12,
    ZYNOBJ_3DTEXTURE = 13,
    ZYNOBJ_3DSHADERCONSTANT = 14,
    ZYNOBJ_3DSHADER = 15,
    ZYNOBJ_3DMATERIALPARAM = 16,
    ZYNOBJ_3DMATERIAL = 17,
    ZYNOBJ_3DMESHANIMATION = 18,
    ZYNOBJ_3DMESH = 19,
    ZYNOBJ_3DSKINBONES = 20,
    ZYNOBJ_3DBLITTER = 21,
    ZYNOBJ_3DSCENE = 22,
};
constexpr int32_t ZYNOBJ_TYPE_COUNT = 23;

// "Unknown", "Array", "List", ... "3DScene", indexed by ZYNObjectType.
extern const char* const g_ZYNObjectTypeNames[ZYNOBJ_TYPE_COUNT];
// The type name of an id; "Unknown" for an id outside the table.
const char* ZYNObjectTypeName(int32_t type);

class ZYNObject {
public:
    ZYNObject();
    ZYNObject(const ZYNObject&) = delete;
    ZYNObject& operator=(const ZYNObject&) = delete;

    // Persistence slots, in the documented slot order. Callers go through Persist (ZYNStream.h).
    // Base Save: the name record when IsPersistent, else E_NOTIMPL. Base Load: reads the name
    // record and hands it to SetName through the virtual slot; E_NOTIMPL when not persistent,
    // E_FAIL when the record is malformed or cut short.
    virtual HRESULT Save(ZYNStream* stream);
    virtual HRESULT Load(ZYNStream* stream);
    // Both E_NOTIMPL unless a class needs the context pass (the scene passes itself).
    virtual HRESULT SaveWithContext(ZYNStream* stream, void* context);
    virtual HRESULT LoadWithContext(ZYNStream* stream, void* context);
    virtual ~ZYNObject();
    virtual ZYNObjectType GetType() const;
    // null clears the name; "" keeps the current one; otherwise the text is copied.
    virtual void SetName(const char* name);
    virtual bool IsPersistent() const;

    // Count after the change. Release destroys the object when the count goes from 1 to 0.
    LONG AddRef();
    LONG Release();

    const char* GetName() const { return m_name; }
    // The name or "(null)", for building the names of sub-objects and messages.
    const char* GetNameOrNull() const { return m_name ? m_name : "(null)"; }
    // Names a sub-object after its owner: owner's name (or "(null)") followed by suffix, through
    // SetName. Keeps the current name when the text cannot be built.
    void SetNameAfter(const char* owner, const char* suffix);
    LONG GetRefCount() const { return m_refCount; }

    // Engine allocation entry points for objects: every heap ZYNObject is tracked with the
    // source position of its allocation (ZYN_NEW passes it; a plain new records none). They
    // do not throw: a failed allocation makes the new-expression yield null, which callers
    // turn into E_OUTOFMEMORY.
    static void* operator new(size_t size) noexcept;
    static void* operator new(size_t size, const char* file, int line) noexcept;
    static void operator delete(void* p);
    static void operator delete(void* p, const char* file, int line);
    // Embedding in placement storage stays possible.
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

protected:
    char* m_name;
    LONG m_refCount;
};

// ---- interface helpers ----------------------------------------------------------------------

// Copies an interface pointer to an out-parameter and adds a reference through the interface.
// E_INVALIDARG when the pointer is null, E_POINTER when the out-parameter is null.
template <class T>
HRESULT ZYNCopyInterface(T* pointer, T** out)
{
    if (pointer == nullptr)
        return E_INVALIDARG;
    if (out == nullptr)
        return E_POINTER;
    *out = pointer;
    pointer->AddRef();
    return S_OK;
}

// Releases the object or interface a pointer holds, if any, and sets the pointer to null.
template <class T>
void ZYNReleaseAndClear(T*& pointer)
{
    if (pointer != nullptr) {
        T* p = pointer;
        pointer = nullptr;
        p->Release();
    }
}

// ---- engine allocations ---------------------------------------------------------------------

// Raw blocks with the source position recorded; ZYNFree accepts null and untracked blocks are
// never passed to it. Failure returns null (no exception).
void* ZYNAlloc(size_t size, const char* file, int line);
void* ZYNRealloc(void* block, size_t size, const char* file, int line);
void ZYNFree(void* block);
// Test hook: after skip more tracked allocations (objects and blocks) succeed, the next one fails
// as if memory had run out; then allocations succeed again. -1 (the default) fails none.
void ZYNFailAllocationAfter(long skip);

// Tracked blocks and objects still alive, and a report of them on stderr: nothing when none is
// left, else the line "ZYN leak report: n engine allocations not freed" and one line
// "file(line): n bytes not freed" per allocation (paths relative to the source tree; a plain new
// of an object gives "(unknown)(0)"). Returns the number reported.
size_t ZYNLiveAllocationCount();
size_t ZYNReportLeaks();

// Non-object types can use ZYN_NEW too; those allocations are ordinary (not tracked), so that a
// plain delete stays correct. Failure yields null, as for objects.
void* operator new(size_t size, const char* file, int line) noexcept;
void* operator new[](size_t size, const char* file, int line) noexcept;
void operator delete(void* p, const char* file, int line) noexcept;
void operator delete[](void* p, const char* file, int line) noexcept;

#define ZYN_NEW new (__FILE__, __LINE__)
#define ZYN_DELETE(p) \
    do { \
        delete (p); \
        (p) = nullptr; \
    } while (0)
#define ZYN_ALLOC(size) ZYNAlloc((size), __FILE__, __LINE__)
#define ZYN_REALLOC(block, size) ZYNRealloc((block), (size), __FILE__, __LINE__)
#define ZYN_FREE(block) ZYNFree(block)
