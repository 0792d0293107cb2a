// Timeline mapping, channel management, copying and the animation record.
#include "animation/ZYNAnimation.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "core/ZYNRecordIO.h"

namespace {

// Save writes this tag first, and Load refuses a record that begins with anything else.
constexpr char kAnimationTag[] = "ZYNAnimation";
constexpr char kArrayTag[] = "ZYNArray";
// LoadChannel compares this with the stored element size and also uses it to bound the key count.
constexpr WORD kKeySize = sizeof(ZYNAnimKey);

// x - trunc(x / d) * d: keeps the sign of x, as the loop modes expect.
float TruncMod(float x, float d) { return x - std::trunc(x / d) * d; }

}  // namespace

// ---- keys ------------------------------------------------------------------------------------

float ZYNAnimKey::GetFloat() const
{
    float f;
    // Copies the bits instead of casting the pointer, which would break the aliasing rules. The
    // stored integer is reinterpreted, not converted.
    std::memcpy(&f, &value, 4);
    return f;
}

void ZYNAnimKey::SetFloat(float f) { std::memcpy(&value, &f, 4); }

double ZYNAnimKey::GetDouble() const
{
    // The low 32 bits lie in value and the high 32 bits in valueHigh, matching SetDouble.
    uint64_t bits = static_cast<uint64_t>(value) | (static_cast<uint64_t>(valueHigh) << 32);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

void ZYNAnimKey::SetDouble(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    value = static_cast<DWORD>(bits);
    valueHigh = static_cast<DWORD>(bits >> 32);
}

// ---- timeline --------------------------------------------------------------------------------

ZYNTimeline::~ZYNTimeline() { ZYNReleaseAndClear(m_rangeSource); }

void ZYNTimeline::ResetTiming()
{
    m_requestedTime = m_localTime = m_clipLength = m_clipStart = m_rangeStart = m_rangeEnd = 0.0f;
    m_interpolation = ZYNINTERP_LINEAR;
    m_loopMode = ZYNLOOP_CLAMP;
    m_valueKind = ZYNVALUE_FLOAT;
    // Goes through the setter so that the counted reference is given back.
    SetRangeSource(nullptr);
}

// Only the range start and end are borrowed; the clip bounds and loop mode remain this timeline's
// own.
void ZYNTimeline::SetRangeSource(ZYNAnimation* source)
{
    // An animation borrowing its own range would keep itself alive.
    if (source == m_rangeSource || static_cast<ZYNTimeline*>(source) == this)
        return;
    // Counting the new source before releasing the old one keeps it alive if the old one held the
    // last reference to it.
    if (source)
        source->AddRef();
    if (m_rangeSource)
        m_rangeSource->Release();
    m_rangeSource = source;
}

void ZYNTimeline::SetClipStart(float t, bool adjust)
{
    m_clipStart = t;
    // Only moves the range start forward: with t = 5, a start of 0 becomes 5 and a start of 8
    // stays.
    if (adjust && t > m_rangeStart)
        m_rangeStart = t;
}

void ZYNTimeline::SetClipLength(float l, bool adjust)
{
    m_clipLength = l;
    // Only pulls the range end back: clip start 10 and length 20 turn an end of 50 into 30. It
    // uses the current clip start, so set that first.
    if (adjust && m_rangeEnd > m_clipStart + l)
        m_rangeEnd = m_clipStart + l;
}

// Local time and the range source are not copied; CopyAnimation has just reset both.
void ZYNTimeline::CopyTiming(const ZYNTimeline& other)
{
    m_requestedTime = other.m_requestedTime;
    m_clipLength = other.m_clipLength;
    m_clipStart = other.m_clipStart;
    m_rangeStart = other.m_rangeStart;
    m_rangeEnd = other.m_rangeEnd;
    m_valueKind = other.m_valueKind;
    m_interpolation = other.m_interpolation;
    m_loopMode = other.m_loopMode;
}

bool ZYNTimeline::SetTime(float t, bool relative)
{
    // The offset is added to the requested time, not to the wrapped local time. In a loop over
    // 0..10, a request of 9 followed by +3 is stored as 12 and plays at 2.
    if (relative)
        t += m_requestedTime;
    if (t == m_requestedTime)
        return false;

    // A borrowed range replaces only S and E below.
    const ZYNTimeline* range = m_rangeSource ? static_cast<const ZYNTimeline*>(m_rangeSource) : this;
    const float S = range->m_rangeStart;
    const float E = range->m_rangeEnd;
    const float D = E - S;
    const float U = m_clipStart + m_clipLength;
    const float previous = m_localTime;
    m_requestedTime = t;

    auto intoClip = [&](float v) { return std::fmax(std::fmin(v, U), m_clipStart); };
    switch (m_loopMode) {
    // Upper limits are applied before lower ones, so the range start wins if the limits conflict.
    // With clip 0..20 and range 5..15, a time of 18 gives 15 and 2 gives 5.
    case ZYNLOOP_CLAMP: {
        float v = std::fmin(t, U);
        v = std::fmin(v, E);
        v = std::fmax(v, m_clipStart);
        m_localTime = std::fmax(v, S);
        break;
    }
    case ZYNLOOP_LOOP:
        // A range of zero length would divide by zero below, so its single time is used.
        if (D == 0.0f) {
            m_localTime = intoClip(S);
            break;
        }
        // Offsets are taken from the range start so that ranges not starting at 0 wrap onto
        // themselves.
        if (t > E) {
            // With range 10..20, 33 becomes 13. A whole number of turns, such as 30, first lands
            // on 10 and is then moved to 20, so play that runs forward ends a turn on the last
            // frame.
            t = S + TruncMod(t - S, D);
            if (t == S)
                t = S + D;
        }
        if (t < S) {
            // Adds enough whole turns to enter the range: with range 10..20, 7 becomes 17. A time
            // of 0 lands on 20 and is moved back to 10, so times below the range meet the start
            // instead.
            t = t + std::trunc((E - t) / D) * D;
            if (t == S + D)
                t -= D;
        }
        m_localTime = intoClip(t);
        break;
    case ZYNLOOP_PINGPONG:
        if (D == 0.0f) {
            m_localTime = intoClip(S);
            break;
        }
        {
            // One full cycle runs forward and back, so times wrap by twice the range length before
            // the second half is mirrored.
            const float D2 = 2.0f * D;
            if (t > S + D2)
                t = S + TruncMod(t - S, D2);
            if (t < S)
                t = t + std::trunc((S + D2 - t) / D2) * D2;
            if (t > E)
                t = 2.0f * E - t;
            m_localTime = intoClip(t);
        }
        break;
    default:
        break;
    }
    // A changed request can still leave the local time where it was, for instance beyond a clamped
    // end; Evaluate then keeps its cached state.
    return m_localTime != previous;
}

// ---- animation: construction and channels ----------------------------------------------------

ZYNAnimation::ZYNAnimation() = default;

ZYNAnimation::~ZYNAnimation() { Reset(); }

ZYNObjectType ZYNAnimation::GetType() const { return ZYNOBJ_ANIMATION; }

// Walks all four entries rather than m_channelCount, so arrays attached before a failed copy or
// load are released as well. The object's own name is kept.
void ZYNAnimation::Reset()
{
    for (BYTE i = 0; i < kMaxChannels; ++i) {
        ZYNReleaseAndClear(m_channels[i]);
        ResetChannelState(i);
    }
    ZYNReleaseAndClear(m_keySource);
    ResetTiming();
    m_channelCount = 0;
    m_canonical = 0;
    m_sharedKeyTimes = 0;
}

void ZYNAnimation::ResetChannelState(BYTE channel)
{
    m_factor[channel] = 0.0f;
    // -1 means not evaluated, which makes the next Evaluate compute the channel even at an
    // unchanged time.
    m_prevKey[channel] = -1;
    m_nextKey[channel] = -1;
}

// The letter is the first character of the key array's name and tells which vector component the
// channel drives, '0' for the first.
BYTE ZYNAnimation::GetChannelLetter(BYTE channel) const
{
    if (channel >= m_channelCount || !m_channels[channel])
        return 0;
    const char* name = m_channels[channel]->GetName();
    return name ? static_cast<BYTE>(name[0]) : 0;
}

void ZYNAnimation::NameChannel(BYTE channel, char letter)
{
    const char* own = GetName();
    char buf[512];
    // Component 0 of an animation named Walk becomes "0.Walk.Channel". The letter stands first, so
    // it survives if a long name is cut to the buffer.
    std::snprintf(buf, sizeof buf, "%c.%s.Channel", letter, own ? own : "(null)");
    m_channels[channel]->SetName(buf);
}

void ZYNAnimation::SetName(const char* name)
{
    ZYNObject::SetName(name);
    // Channel names contain the animation's name and are rebuilt after it changes, each with its
    // present letter.
    for (BYTE i = 0; i < m_channelCount; ++i) {
        char letter = static_cast<char>(GetChannelLetter(i));
        if (letter)
            NameChannel(i, letter);
    }
}

void ZYNAnimation::UpdateCanonical()
{
    bool canonical = true;
    for (BYTE i = 0; i < m_channelCount; ++i)
        if (GetChannelLetter(i) != '0' + i)
            canonical = false;
    m_canonical = canonical ? 1 : 0;
}

void ZYNAnimation::SortChannelsByLetter()
{
    // At most four channels: insertion sort keeps each channel's cached state with it.
    for (BYTE i = 1; i < m_channelCount; ++i) {
        // Letters 2, 0, 1 end up as 0, 1, 2. Indices and factors must travel with their arrays, or
        // the getters would read one channel with another's interval.
        for (BYTE j = i; j > 0 && GetChannelLetter(j - 1) > GetChannelLetter(j); --j) {
            std::swap(m_channels[j - 1], m_channels[j]);
            std::swap(m_factor[j - 1], m_factor[j]);
            std::swap(m_prevKey[j - 1], m_prevKey[j]);
            std::swap(m_nextKey[j - 1], m_nextKey[j]);
        }
    }
    UpdateCanonical();
}

HRESULT ZYNAnimation::SetChannelCount(BYTE n)
{
    if (n == 0 || n > kMaxChannels)
        return E_INVALIDARG;
    if (n == m_channelCount)
        return S_OK;
    if (n < m_channelCount) {
        // Shrinking drops channels from the end; the ones that stay keep their keys and state.
        for (BYTE i = n; i < m_channelCount; ++i) {
            m_channels[i]->Release();
            m_channels[i] = nullptr;
            ResetChannelState(i);
        }
        m_channelCount = n;
        UpdateCanonical();
        return S_OK;
    }
    const BYTE old = m_channelCount;
    // All new arrays are created before the count changes, so running out of memory leaves the
    // animation as it was.
    for (BYTE i = old; i < n; ++i) {
        auto* keys = ZYN_NEW ZYNKeyArray();
        if (!keys) {
            for (BYTE j = old; j < i; ++j) {
                m_channels[j]->Release();
                m_channels[j] = nullptr;
            }
            return E_OUTOFMEMORY;
        }
        m_channels[i] = keys;
        ResetChannelState(i);
    }
    // New channels take the letters after the current last one; once those run past '3' the
    // lowest free letters are used, so that every channel keeps a component of its own.
    char next = old ? static_cast<char>(GetChannelLetter(old - 1) + 1) : '0';
    for (BYTE i = old; i < n; ++i) {
        auto used = [&](char c) {
            for (BYTE j = 0; j < i; ++j)
                if (GetChannelLetter(j) == static_cast<BYTE>(c))
                    return true;
            return false;
        };
        // With letters 1 and 3 in use, the next would be '4', so '0' is taken. At most three
        // letters are in use at this point, so the search finds a free one.
        if (next < '0' || next > '3' || used(next)) {
            next = '0';
            while (used(next))
                ++next;
        }
        // The count must grow step by step, because GetChannelLetter answers 0 beyond it and
        // used() would miss letters just given out.
        m_channelCount = i + 1;
        NameChannel(i, next);
        ++next;
    }
    m_channelCount = n;
    // Giving channel 0 its own letter again changes no component; the call is made for the sorting
    // and the canonical flag update that follow.
    return SetChannelComponent(static_cast<BYTE>(GetChannelLetter(0) - '0'), 0);
}

HRESULT ZYNAnimation::SetChannelComponent(BYTE component, BYTE channel)
{
    if (channel >= m_channelCount || component >= kMaxChannels)
        return E_INVALIDARG;
    const BYTE letter = static_cast<BYTE>('0' + component);
    // Two channels may not drive the same component, so a letter held by another channel is
    // refused.
    for (BYTE i = 0; i < m_channelCount; ++i)
        if (i != channel && GetChannelLetter(i) == letter)
            return E_INVALIDARG;
    NameChannel(channel, static_cast<char>(letter));
    // Sorting can move the channel to another index, so callers should look it up again with
    // FindChannel.
    SortChannelsByLetter();
    return S_OK;
}

BYTE ZYNAnimation::FindChannel(BYTE component) const
{
    for (BYTE i = 0; i < m_channelCount; ++i)
        if (GetChannelLetter(i) == '0' + component)
            return i;
    return kNoChannel;
}

HRESULT ZYNAnimation::SetKeyCount(DWORD n, BYTE channel)
{
    if (channel >= m_channelCount)
        return E_INVALIDARG;
    if (!m_channels[channel]->SetSize(n))
        return E_OUTOFMEMORY;
    return S_OK;
}

DWORD ZYNAnimation::GetKeyCount(BYTE channel) const
{
    // Answers 0 for a channel that does not exist, which lets callers use it as a bounds test.
    return channel < m_channelCount && m_channels[channel] ? m_channels[channel]->GetCount() : 0;
}

// The channel must exist, since its array is dereferenced without a test.
ZYNAnimKey* ZYNAnimation::GetKey(DWORD index, BYTE channel) { return &(*m_channels[channel])[index]; }

const ZYNAnimKey* ZYNAnimation::GetKey(DWORD index, BYTE channel) const { return &(*m_channels[channel])[index]; }

// Copies timing, flags and cached state, then either counts the source's arrays (share) or
// duplicates them. With sharing, a key edit through one animation shows in both.
HRESULT ZYNAnimation::CopyAnimation(ZYNAnimation* source, bool share)
{
    if (!source || source == this || source->m_channelCount == 0)
        return E_INVALIDARG;
    source->AddRef();  // survives Reset when this animation held the source's arrays
    Reset();
    CopyTiming(*source);
    m_channelCount = source->m_channelCount;
    m_canonical = source->m_canonical;
    m_sharedKeyTimes = source->m_sharedKeyTimes;
    m_keyNodesResolved = source->m_keyNodesResolved;
    for (BYTE i = 0; i < kMaxChannels; ++i) {
        m_factor[i] = source->m_factor[i];
        m_prevKey[i] = source->m_prevKey[i];
        m_nextKey[i] = source->m_nextKey[i];
    }
    HRESULT hr = S_OK;
    for (BYTE i = 0; i < m_channelCount; ++i) {
        ZYNKeyArray* from = source->m_channels[i];
        if (share) {
            // Each animation holds its own reference to a shared array and releases it in its own
            // Reset.
            from->AddRef();
            m_channels[i] = from;
            continue;
        }
        auto* keys = ZYN_NEW ZYNKeyArray();
        if (!keys || !keys->CopyFrom(from)) {
            if (keys)
                keys->Release();
            hr = E_OUTOFMEMORY;
            break;
        }
        // The name carries the channel letter, so without it the copy would drive no component.
        keys->SetName(from->GetName());
        m_channels[i] = keys;
    }
    // Channels not reached are still null, so Reset releases just the arrays copied so far.
    if (FAILED(hr)) {
        m_channelCount = 0;
        Reset();
    } else if (share) {
        source->AddRef();
        m_keySource = source;
    }
    // Balances the AddRef at the top; a shared copy keeps its separate reference in m_keySource.
    source->Release();
    return hr;
}

// ---- animation record ------------------------------------------------------------------------

HRESULT ZYNAnimation::Save(ZYNStream* stream)
{
    using namespace zynrec;
    // The order of fields here must match the reads in Load. The range source and key source are
    // not written.
    const float times[6] = {m_requestedTime, m_localTime, m_clipLength, m_clipStart, m_rangeStart, m_rangeEnd};
    HRESULT hr;
    if (FAILED(hr = WriteStr(stream, kAnimationTag)) || FAILED(hr = ZYNObject::Save(stream)) ||
        FAILED(hr = WriteF32s(stream, times, 6)) || FAILED(hr = WriteI32(stream, m_interpolation)) ||
        FAILED(hr = WriteI32(stream, m_loopMode)) || FAILED(hr = WriteI32(stream, m_valueKind)) ||
        FAILED(hr = WriteU8(stream, m_channelCount)) || FAILED(hr = WriteU8(stream, m_canonical)) ||
        FAILED(hr = WriteU8(stream, m_sharedKeyTimes)))
        return hr;
    // The cached factor and indices go in front of each key array, so a loaded animation can
    // answer at its saved time without being evaluated first.
    for (BYTE i = 0; i < m_channelCount; ++i) {
        if (FAILED(hr = WriteF32(stream, m_factor[i])) || FAILED(hr = WriteI32(stream, m_prevKey[i])) ||
            FAILED(hr = WriteI32(stream, m_nextKey[i])) || FAILED(hr = m_channels[i]->Save(stream)))
            return hr;
    }
    return S_OK;
}

// Reads one channel's key-array record. The array record is parsed here rather than through the
// array's own Load so that the key count is checked against the bytes left before any allocation
// and the channel letter is validated.
HRESULT ZYNAnimation::LoadChannel(ZYNStream* stream, BYTE channel)
{
    using namespace zynrec;
    HRESULT hr = ReadTagChecked(stream, kArrayTag);
    if (FAILED(hr))
        return E_FAIL;
    const char* name = nullptr;
    hr = ReadStrView(stream, &name);
    if (FAILED(hr))
        return hr;
    if (!name || name[0] < '0' || name[0] > '3')
        return E_FAIL;
    WORD elementSize = 0;
    DWORD growStep = 0, count = 0;
    if (FAILED(hr = ReadU16(stream, elementSize)))
        return hr;
    // Keys are read as raw bytes, so the stored size has to equal that of ZYNAnimKey.
    if (elementSize != kKeySize)
        return E_FAIL;
    if (FAILED(hr = ReadU32(stream, growStep)))
        return hr;
    if (FAILED(hr = ReadU32(stream, count)))
        return hr;
    // Dividing avoids an overflow that multiplying count by the key size could cause. With 100
    // bytes left, at most 4 keys are accepted.
    if (count > Remaining(stream) / kKeySize)
        return E_FAIL;

    auto* keys = ZYN_NEW ZYNKeyArray();
    if (!keys)
        return E_OUTOFMEMORY;
    // Attached at once, so the animation owns the array on every later return and Reset can
    // release it.
    m_channels[channel] = keys;
    m_channelCount = channel + 1;
    keys->SetName(name);  // kept as stored so that a re-save gives the same bytes
    keys->GrowStep = growStep;
    if (!keys->SetSize(count))
        return E_OUTOFMEMORY;
    if (count == 0)
        return S_OK;
    return ReadBytes(stream, keys->Data(), count * kKeySize);
}

HRESULT ZYNAnimation::Load(ZYNStream* stream)
{
    using namespace zynrec;
    // The tag is tested before Reset, so a foreign record leaves the present content alone.
    if (FAILED(ReadTagChecked(stream, kAnimationTag)))
        return E_FAIL;
    Reset();
    // Node-reference values just read are still identifiers from the file, not key ids of live
    // nodes.
    m_keyNodesResolved = false;
    HRESULT hr = ZYNObject::Load(stream);
    if (FAILED(hr))
        return hr;
    float times[6];
    if (FAILED(hr = ReadF32s(stream, times, 6)))
        return hr;
    m_requestedTime = times[0];
    m_localTime = times[1];
    m_clipLength = times[2];
    m_clipStart = times[3];
    m_rangeStart = times[4];
    m_rangeEnd = times[5];
    if (FAILED(hr = ReadI32(stream, m_interpolation)))
        return hr;
    if (FAILED(hr = ReadI32(stream, m_loopMode)))
        return hr;
    if (FAILED(hr = ReadI32(stream, m_valueKind)))
        return hr;
    BYTE count = 0, canonical = 0, shared = 0;
    if (FAILED(hr = ReadU8(stream, count)))
        return hr;
    if (FAILED(hr = ReadU8(stream, canonical)))
        return hr;
    if (FAILED(hr = ReadU8(stream, shared)))
        return hr;
    // A channel count of 0 is what Save writes for an empty animation, so it loads.
    if (count > kMaxChannels)
        return E_INVALIDARG;
    // LoadChannel raises m_channelCount one by one, so after a failure each counted channel has an
    // array.
    for (BYTE i = 0; i < count; ++i) {
        if (FAILED(hr = zynrec::ReadF32(stream, m_factor[i])))
            return hr;
        // Stored indices are taken as they are; EvaluateChannel and the key getters check them
        // against the key count before use.
        if (FAILED(hr = ReadI32(stream, m_prevKey[i])))
            return hr;
        if (FAILED(hr = ReadI32(stream, m_nextKey[i])))
            return hr;
        if (FAILED(hr = LoadChannel(stream, i)))
            return hr;
    }
    m_canonical = canonical;
    m_sharedKeyTimes = shared;
    return S_OK;
}
