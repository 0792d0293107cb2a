// ZYNArray: a persistent, contiguous array of fixed-size elements moved as raw bytes, with a
// grow step and a hook called for every element that leaves.
//
// Owns its block; never what an element points to (it takes no references). Elements are never
// constructed, copied or destroyed, only moved with memmove. An array whose elements are
// pointers refuses to persist (E_NOTIMPL): a pointer is 8 bytes here and 4 in the files of the
// 32-bit program, and pointer values mean nothing in a file. Application thread only.
#pragma once

#include <type_traits>

#include "core/ZYNObject.h"

// Called with the address of each element (array) or payload (list) that leaves a container.
using ZYNElementHook = void (*)(void* element);

class ZYNArray : public ZYNObject {
public:
    // elementSize in bytes (1..0xFFFF: the record stores it in 16 bits). holdsPointers marks an
    // array of pointers, which never persists.
    explicit ZYNArray(DWORD elementSize, bool holdsPointers = false);
    ~ZYNArray() override;

    // Exactly n elements; 0 frees the block. Shrinking below the count runs the hook on the
    // dropped elements. false on allocation failure, nothing changed.
    bool SetCapacity(DWORD n);
    // Exact size; new elements are not initialised; shrinking removes (hook) the tail.
    bool SetSize(DWORD n);
    // Inserts k elements copied from values at index (index <= count). Grows by at least
    // GrowStep. false (nothing changed) on allocation failure or an index beyond the count.
    bool InsertAt(DWORD index, const void* values, DWORD k = 1);
    bool Append(const void* value) { return InsertAt(m_count, value, 1); }
    // Removes k elements at index, running the hook on each; the block is kept. A range beyond
    // the count is clipped to it.
    void RemoveAt(DWORD index, DWORD k = 1);
    void RemoveAll();
    // Same element size required; the other's grow step and hook are not copied.
    bool CopyFrom(const ZYNArray* other);
    // Lowest index in [first, last] (last -1: the last element) whose element equals the
    // element at value (element-size bytes compared), or -1.
    LONG Find(const void* value, DWORD first = 0, LONG last = -1) const;
    // For arrays of 32-bit values.
    LONG Find(DWORD value, DWORD first = 0, LONG last = -1) const;

    // Element address; the caller keeps the index below the count.
    void* GetAt(DWORD index) { return m_data + static_cast<size_t>(index) * m_elementSize; }
    const void* GetAt(DWORD index) const { return m_data + static_cast<size_t>(index) * m_elementSize; }
    BYTE* GetData() { return m_data; }
    const BYTE* GetData() const { return m_data; }
    DWORD GetCount() const { return m_count; }
    DWORD GetCapacity() const { return m_capacity; }
    DWORD GetElementSize() const { return m_elementSize; }
    bool HoldsPointers() const { return m_holdsPointers; }

    // Record: "ZYNArray", name, element size (16-bit), GrowStep, count, the raw elements.
    HRESULT Save(ZYNStream* stream) override;
    // E_FAIL for a wrong tag, a different element size, a count beyond the bytes left or a short
    // read; E_OUTOFMEMORY when the block cannot be had. E_NOTIMPL for pointer arrays.
    HRESULT Load(ZYNStream* stream) override;
    ZYNObjectType GetType() const override { return ZYNOBJ_ARRAY; }
    bool IsPersistent() const override { return !m_holdsPointers; }

    // Minimum number of elements added when an insertion needs room (16 on construction).
    DWORD GrowStep = 16;
    // Called for every element that is removed; null on construction.
    ZYNElementHook ElementHook = nullptr;

private:
    void RunHook(DWORD first, DWORD count);

    BYTE* m_data = nullptr;
    DWORD m_count = 0;
    DWORD m_capacity = 0;
    DWORD m_elementSize;
    bool m_holdsPointers;
};

// Typed view of a ZYNArray; T must be trivially copyable. Pointer element types never persist.
template <class T>
class ZYNArrayOf : public ZYNArray {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved as raw bytes");

public:
    ZYNArrayOf() : ZYNArray(sizeof(T), std::is_pointer_v<T>) {}

    T& operator[](DWORD index) { return Data()[index]; }
    const T& operator[](DWORD index) const { return Data()[index]; }
    T* Data() { return reinterpret_cast<T*>(GetData()); }
    const T* Data() const { return reinterpret_cast<const T*>(GetData()); }
    bool Append(const T& value) { return InsertAt(GetCount(), &value, 1); }
    bool InsertAt(DWORD index, const T& value) { return ZYNArray::InsertAt(index, &value, 1); }
    using ZYNArray::InsertAt;
    LONG Find(const T& value, DWORD first = 0, LONG last = -1) const
    {
        return ZYNArray::Find(static_cast<const void*>(&value), first, last);
    }
    T* begin() { return Data(); }
    T* end() { return Data() + GetCount(); }
    const T* begin() const { return Data(); }
    const T* end() const { return Data() + GetCount(); }
};
