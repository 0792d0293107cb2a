/*
 * Keeps elements of one fixed byte size in a single malloc block, with a count of live elements
 * and a capacity. Insertions and growing resizes obtain room through SetCapacity, which moves the
 * contents to a new block, so an element address held across such a call may dangle. Removal
 * closes the gap in place and leaves the capacity alone. Where elements are dropped, the hook runs
 * while their bytes are still intact. Save and Load write and read the same sequence of fields, so
 * a change to one needs the same change in the other.
 */
#include "core/ZYNArray.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/ZYNRecordIO.h"
#include "core/ZYNStream.h"

namespace {
const char kArrayTag[] = "ZYNArray";
}

// A zero size becomes 1, since with size 0 every index would give the same address.
ZYNArray::ZYNArray(DWORD elementSize, bool holdsPointers)
    : m_elementSize(elementSize ? elementSize : 1), m_holdsPointers(holdsPointers)
{
}

ZYNArray::~ZYNArray()
{
    RunHook(0, m_count);
    std::free(m_data);
}

// The hook gets an address inside the block, valid only during the call, because callers then
// move, overwrite or free those bytes.
void ZYNArray::RunHook(DWORD first, DWORD count)
{
    if (ElementHook == nullptr)
        return;
    for (DWORD i = 0; i < count; ++i)
        ElementHook(GetAt(first + i));
}

bool ZYNArray::SetCapacity(DWORD n)
{
    if (n == 0) {
        RunHook(0, m_count);
        std::free(m_data);
        m_data = nullptr;
        m_count = 0;
        m_capacity = 0;
        return true;
    }
    // Allocating before anything is dropped is what lets a failure leave the elements, count and
    // capacity as they were.
    BYTE* block = static_cast<BYTE*>(std::malloc(static_cast<size_t>(n) * m_elementSize));
    if (block == nullptr)
        return false;
    if (m_data != nullptr) {
        // The count falls to n before the copy, so the memcpy cannot overrun the smaller block:
        // with 10 elements and n = 6, the hook sees 6 to 9 and six are copied.
        if (n < m_count) {
            RunHook(n, m_count - n);
            m_count = n;
        }
        std::memcpy(block, m_data, static_cast<size_t>(m_count) * m_elementSize);
        std::free(m_data);
    }
    m_data = block;
    m_capacity = n;
    return true;
}

bool ZYNArray::SetSize(DWORD n)
{
    if (n == m_count)
        return true;
    // Growth here asks for exactly n elements and ignores GrowStep, which only InsertAt applies.
    if (n > m_count) {
        if (m_capacity < n && !SetCapacity(n))
            return false;
        m_count = n;
        return true;
    }
    RemoveAt(n, m_count - n);
    return true;
}

bool ZYNArray::InsertAt(DWORD index, const void* values, DWORD k)
{
    if (index > m_count || (values == nullptr && k > 0))
        return false;
    if (k == 0)
        return true;
    // The sum is taken in 64 bits because a DWORD sum could wrap to a small number and pass the
    // capacity test.
    const ULONGLONG needed = static_cast<ULONGLONG>(m_count) + k;
    if (needed > 0xFFFFFFFFull)
        return false;
    std::vector<BYTE> copy;
    if (m_capacity < needed) {
        // Growth counts from the present count: a full array of 16 with GrowStep 16 goes to 32 for
        // one new element, and to 56 for 40. If the step would pass the DWORD range, only the
        // needed size is requested.
        ULONGLONG grown = static_cast<ULONGLONG>(m_count) + std::max(k, GrowStep);
        if (grown > 0xFFFFFFFFull)
            grown = needed;
        // Values taken from this array itself must survive the reallocation.
        const BYTE* v = static_cast<const BYTE*>(values);
        if (m_data && v >= m_data && v < m_data + static_cast<size_t>(m_capacity) * m_elementSize) {
            copy.assign(v, v + static_cast<size_t>(k) * m_elementSize);
            values = copy.data();
        }
        if (!SetCapacity(static_cast<DWORD>(grown)))
            return false;
    }
    BYTE* at = m_data + static_cast<size_t>(index) * m_elementSize;
    const size_t bytes = static_cast<size_t>(k) * m_elementSize;
    std::memmove(at + bytes, at, static_cast<size_t>(m_count - index) * m_elementSize);
    std::memmove(at, values, bytes);
    m_count += k;
    return true;
}

void ZYNArray::RemoveAt(DWORD index, DWORD k)
{
    if (index >= m_count || k == 0)
        return;
    // Clipping keeps the range inside the array: with 10 elements, index 8 and k = 5, only 2 are
    // removed. Subtracting from the count avoids the overflow that index + k could have.
    k = std::min(k, m_count - index);
    RunHook(index, k);
    BYTE* at = m_data + static_cast<size_t>(index) * m_elementSize;
    std::memmove(at, at + static_cast<size_t>(k) * m_elementSize,
                 static_cast<size_t>(m_count - index - k) * m_elementSize);
    m_count -= k;
}

void ZYNArray::RemoveAll()
{
    // The block and capacity stay, so refilling needs no allocation until the old capacity is
    // exceeded.
    RunHook(0, m_count);
    m_count = 0;
}

bool ZYNArray::CopyFrom(const ZYNArray* other)
{
    if (other == nullptr || other->m_elementSize != m_elementSize)
        return false;
    if (other == this)
        return true;
    if (!SetSize(other->m_count))
        return false;
    // An empty array may have no block, and memcpy must not be given null pointers.
    if (m_count > 0)
        std::memcpy(m_data, other->m_data, static_cast<size_t>(m_count) * m_elementSize);
    return true;
}

LONG ZYNArray::Find(const void* value, DWORD first, LONG last) const
{
    if (m_count == 0 || value == nullptr)
        return -1;
    if (last == -1)
        last = static_cast<LONG>(m_count - 1);
    // Any other negative last, or a reversed or out-of-range span, finds nothing instead of being
    // clipped.
    if (first >= m_count || last < 0 || static_cast<DWORD>(last) >= m_count || static_cast<DWORD>(last) < first)
        return -1;
    for (DWORD i = first; i <= static_cast<DWORD>(last); ++i)
        if (std::memcmp(GetAt(i), value, m_elementSize) == 0)
            return static_cast<LONG>(i);
    return -1;
}

LONG ZYNArray::Find(DWORD value, DWORD first, LONG last) const
{
    // The comparison reads a whole element from value, so a larger element size would read beyond
    // its four bytes.
    if (m_elementSize != sizeof(DWORD))
        return -1;
    return Find(static_cast<const void*>(&value), first, last);
}

HRESULT ZYNArray::Save(ZYNStream* stream)
{
    if (m_holdsPointers)
        return E_NOTIMPL;
    if (stream == nullptr)
        return E_POINTER;
    HRESULT hr;
    if (FAILED(hr = zynrec::WriteStr(stream, kArrayTag)) || FAILED(hr = ZYNObject::Save(stream)) ||
        FAILED(hr = zynrec::WriteU16(stream, static_cast<WORD>(m_elementSize))) ||
        FAILED(hr = zynrec::WriteU32(stream, GrowStep)) || FAILED(hr = zynrec::WriteU32(stream, m_count)))
        return hr;
    const ULONGLONG bytes = static_cast<ULONGLONG>(m_count) * m_elementSize;
    if (bytes > 0xFFFFFFFFull)
        return E_FAIL;
    return zynrec::WriteBytes(stream, m_data, static_cast<DWORD>(bytes));
}

HRESULT ZYNArray::Load(ZYNStream* stream)
{
    if (m_holdsPointers)
        return E_NOTIMPL;
    if (stream == nullptr)
        return E_POINTER;
    if (FAILED(zynrec::ReadTagChecked(stream, kArrayTag)))
        return E_FAIL;
    HRESULT hr = ZYNObject::Load(stream);
    if (FAILED(hr))
        return hr;
    WORD elementSize = 0;
    DWORD growStep = 0;
    DWORD count = 0;
    if (FAILED(hr = zynrec::ReadU16(stream, elementSize)))
        return hr;
    // Checked before the elements are read, as their bytes would otherwise be split at the wrong
    // boundaries.
    if (elementSize != m_elementSize)
        return E_FAIL;
    if (FAILED(hr = zynrec::ReadU32(stream, growStep)))
        return hr;
    GrowStep = growStep;
    if (FAILED(hr = zynrec::ReadU32(stream, count)))
        return hr;
    // The elements must all be in the stream before anything is allocated for them.
    const ULONGLONG bytes = static_cast<ULONGLONG>(count) * m_elementSize;
    if (bytes > stream->BytesLeft())
        return E_FAIL;
    if (!SetSize(count))
        return E_OUTOFMEMORY;
    return zynrec::ReadBytes(stream, m_data, static_cast<DWORD>(bytes));
}
