// The memory sample, media-type helpers, the clocks and the text helpers.
#include <chrono>
#include <cstring>

#include "platform/dshow/DShowInternal.h"
#include "platform/dshow/DShowTestHooks.h"

// Releases what the struct points to, not the struct itself. Both pointers and the size are
// cleared afterwards, so a second call on the same type finds nothing left to free.
void FreeMediaType(AM_MEDIA_TYPE& mt)
{
    if (mt.pbFormat)
        CoTaskMemFree(mt.pbFormat);
    mt.pbFormat = nullptr;
    mt.cbFormat = 0;
    if (mt.pUnk)
        mt.pUnk->Release();
    mt.pUnk = nullptr;
}

// Deep copy: the target gets its own format block and its own reference on pUnk, to be given back
// through FreeMediaType. What the target held before is overwritten, not freed, so pass an empty
// or fresh one.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source)
{
    if (!target || !source)
        return E_POINTER;
    *target = *source;
    // The struct assignment copied the source's pointer. Clearing it keeps two types from owning
    // one block, which FreeMediaType would free twice.
    target->pbFormat = nullptr;
    if (source->cbFormat && source->pbFormat) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (!target->pbFormat) {
            // No reference on pUnk has been taken yet, so it is cleared too; a later FreeMediaType
            // would otherwise release one that belongs to the source.
            target->cbFormat = 0;
            target->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    } else {
        target->cbFormat = 0;
    }
    if (target->pUnk)
        target->pUnk->AddRef();
    return S_OK;
}

namespace zyn::dshow {

HRESULT MemSample::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMediaSample) {
        *ppv = static_cast<IMediaSample*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT MemSample::GetPointer(BYTE** buffer)
{
    if (!buffer)
        return E_POINTER;
    *buffer = data_.data();
    return S_OK;
}

HRESULT MemSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end)
{
    if (!start || !end)
        return E_POINTER;
    if (!timed_)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = start_;
    *end = end_;
    return S_OK;
}

// A null start marks the sample as untimed, after which GetTime fails. A start without an end
// gives the shortest span: start 500 becomes 500 to 501.
HRESULT MemSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end)
{
    if (!start) {
        timed_ = false;
        return S_OK;
    }
    timed_ = true;
    start_ = *start;
    end_ = end ? *end : *start + 1;
    return S_OK;
}

HRESULT MemSample::SetActualDataLength(LONG length)
{
    if (length < 0 || static_cast<size_t>(length) > data_.size())
        return E_INVALIDARG;  // VFW_E_BUFFER_OVERFLOW in the documented API; nothing checks the code
    length_ = length;
    return S_OK;
}

HRESULT MemSample::GetMediaType(AM_MEDIA_TYPE** type)
{
    if (!type)
        return E_POINTER;
    *type = nullptr;
    return S_FALSE;  // the type did not change
}

HRESULT ClockBase::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IReferenceClock) {
        *ppv = static_cast<IReferenceClock*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

namespace {

// Shared by every TestClock, so advancing the time moves all of them at once. Atomic because
// clocks may be read from other threads than the test's.
std::atomic<bool> g_testClockOn{false};
std::atomic<REFERENCE_TIME> g_testClock{0};

// Monotonic time in 100 ns units: one millisecond is 1,000,000 ns, divided by 100 gives 10,000.
// Only differences mean anything, as the epoch of steady_clock is unspecified.
class SystemClock final : public ClockBase {
public:
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) override
    {
        if (!time)
            return E_POINTER;
        using namespace std::chrono;
        *time = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
        return S_OK;
    }
};

class TestClock final : public ClockBase {
public:
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) override
    {
        if (!time)
            return E_POINTER;
        *time = g_testClock.load();
        return S_OK;
    }
};

}  // namespace

// The test switch is read only here, so turning it on or off does not change clocks that already
// exist. The caller owns the returned reference.
IReferenceClock* CreateGraphClock()
{
    if (g_testClockOn.load())
        return new TestClock();
    return new SystemClock();
}

// Converts UTF-16 to UTF-8; null gives an empty string. A surrogate pair is joined first: D83D
// DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80.
std::string ToUtf8(LPCWSTR text)
{
    std::string out;
    if (!text)
        return out;
    for (size_t i = 0; text[i]; ++i) {
        uint32_t c = text[i];
        // Looking one unit ahead stays inside the string: text[i] is not the terminator, so text[i
        // + 1] is at worst the terminator and fails the range test.
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Exact, case-sensitive comparison. Null equals nothing, not even another null.
bool SameText(LPCWSTR a, LPCWSTR b)
{
    if (!a || !b)
        return false;
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Keeps at most 127 units and always terminates; longer names are cut and a null source gives an
// empty name.
void CopyName(WCHAR (&target)[128], LPCWSTR source)
{
    size_t i = 0;
    for (; source && source[i] && i < 127; ++i)
        target[i] = source[i];
    target[i] = 0;
}

// The copy comes from CoTaskMemAlloc, so the caller frees it with CoTaskMemFree. The terminator is
// counted in: a name of 6 units takes 14 bytes.
HRESULT HandOutPinId(LPWSTR* id, LPCWSTR name)
{
    if (!id)
        return E_POINTER;
    const size_t bytes = (std::char_traits<char16_t>::length(name) + 1) * sizeof(WCHAR);
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*id)
        return E_OUTOFMEMORY;
    std::memcpy(*id, name, bytes);
    return S_OK;
}

}  // namespace zyn::dshow

namespace DShowTest {

void UseTestClock(bool on) { zyn::dshow::g_testClockOn.store(on); }
void AdvanceClock(REFERENCE_TIME delta) { zyn::dshow::g_testClock.fetch_add(delta); }
REFERENCE_TIME ClockTime() { return zyn::dshow::g_testClock.load(); }

}  // namespace DShowTest
