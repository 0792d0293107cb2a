// Key-interval search, interpolation factors, value getters, key preparation and the conversion
// of Euler animations into quaternion animations.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "animation/ZYNAnimation.h"
#include "animation/ZYNEuler.h"
#include "platform/d3d9/d3d9types.h"

namespace {

// Cubic Hermite blend at s in 0..1, with tangents measured over the whole interval rather than per
// time unit. EvaluateChannel passes end values 0 and 1, so the result is a reshaped interpolation
// factor: tangents of 1 and 1 give s back unchanged, while steeper ones can push it below 0 or
// above 1.
float Hermite(float p0, float m0, float p1, float m1, float s)
{
    const float s2 = s * s, s3 = s2 * s;
    return (2 * s3 - 3 * s2 + 1) * p0 + (s3 - 2 * s2 + s) * m0 + (-2 * s3 + 3 * s2) * p1 + (s3 - s2) * m1;
}

// Largest i in [lo, hi] with keys[i].time <= t < keys[i + 1].time, or -1.
LONG SearchInterval(const ZYNAnimKey* keys, LONG lo, LONG hi, float t)
{
    // keys[hi + 1] is read here, so hi may be at most the last index minus one. The negated
    // comparison also turns away a NaN time.
    if (lo > hi || keys[lo].time > t || !(t < keys[hi + 1].time))
        return -1;
    while (lo < hi) {
        // mid rounds up because lo may be set to it: with lo 2 and hi 3, rounding down would give
        // 2 again and the loop would not end.
        LONG mid = lo + (hi - lo + 1) / 2;
        if (keys[mid].time <= t)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

}  // namespace

// Finds the two keys around L and the factor between them. It tries the interval of the previous
// call and its neighbours before a binary search, so small steps in time cost only a few
// comparisons. The keys must be sorted by time. With keys at 0, 10 and 20, L = 15 stores indices 1
// and 2 and a linear factor of 0.5.
void ZYNAnimation::EvaluateChannel(BYTE c, float L)
{
    const ZYNKeyArray* array = m_channels[c];
    const LONG n = array ? static_cast<LONG>(array->GetCount()) : 0;
    if (n == 0) {  // nothing to evaluate; the getters answer 0 for such a channel
        ResetChannelState(c);
        return;
    }
    const ZYNAnimKey* k = array->Data();
    LONG p = m_prevKey[c], q = m_nextKey[c];
    // The cached indices can be -1, come from a file or outlive a change of key count, so a pair
    // outside the array is dropped and the whole array is searched.
    if (p < 0 || p >= n || q < 0 || q >= n)
        p = -1;

    enum { kDone, kSearchAll, kSearchAfter, kSearchBefore } step = kSearchAll;
    if (n == 1) {
        p = q = 0;
        step = kDone;
    } else if (p >= 0) {
        // Time moved back before the cached key. Before key 0 the first key is held; otherwise the
        // interval just before is tried, then the search.
        if (k[p].time > L) {
            if (p == 0) {
                q = 0;
                step = kDone;
            } else if (L > k[p - 1].time) {
                q = p;
                p = p - 1;
                step = kDone;
            } else {
                step = kSearchBefore;
            }
        } else if (p == n - 1) {
            q = p;
            step = kDone;
        } else if (k[p + 1].time > L) {
            q = p + 1;
            step = kDone;
        } else if (p + 2 > n - 1) {
            // Key p + 1 is the last one and L has reached it, so it is held: equal indices mean a
            // constant value.
            p = q = p + 1;
            step = kDone;
        } else if (k[p + 2].time > L) {
            p = p + 1;
            q = p + 1;
            step = kDone;
        } else {
            step = kSearchAfter;
        }
    }
    if (step != kDone) {
        // An interval needs a key after it, so the last possible start is n - 2.
        LONG lo = 0, hi = n - 2;
        if (step == kSearchAfter)
            lo = p;
        if (step == kSearchBefore)
            hi = p;
        if (hi > n - 2)
            hi = n - 2;
        LONG found = SearchInterval(k, lo, hi, L);
        if (found < 0) {
            // No interval holds L, so the nearer end key is held: the first before the start, the
            // last otherwise.
            p = q = (L < k[0].time) ? 0 : n - 1;
        } else {
            p = found;
            q = found + 1;
        }
    }

    float f = 0.0f;
    if (p != q && m_interpolation != ZYNINTERP_CONSTANT) {
        // The divisor cannot be zero: whenever p and q differ, the tests above have found
        // k[p].time <= L < k[q].time. Keys with equal times are therefore never the two ends of an
        // interval.
        f = (L - k[p].time) / (k[q].time - k[p].time);
        if (m_interpolation == ZYNINTERP_HERMITE)
            f = Hermite(0.0f, k[p].outTangent, 1.0f, k[q].inTangent, f);
    }
    m_prevKey[c] = p;
    m_nextKey[c] = q;
    m_factor[c] = f;
}

// Moves the timeline and refreshes each channel's indices and factor, which the value getters then
// read. A result of 1 means the stored state still fits the time.
int ZYNAnimation::Evaluate(float time, bool relative)
{
    const bool changed = SetTime(time, relative);
    if (!changed) {
        // An index of -1 marks a channel not yet evaluated, so the work is done even though the
        // time stands still.
        bool allKnown = true;
        for (BYTE i = 0; i < m_channelCount; ++i)
            if (m_prevKey[i] == -1)
                allKnown = false;
        if (allKnown)
            return 1;
    }
    const float L = m_localTime;
    if (m_sharedKeyTimes && m_channelCount > 0) {
        EvaluateChannel(0, L);
        const DWORD n0 = GetKeyCount(0);
        for (BYTE i = 1; i < m_channelCount; ++i) {
            // A file may claim shared key times for channels of different lengths; those channels
            // are evaluated on their own rather than given indices they do not have.
            if (GetKeyCount(i) == n0) {
                // The factor can be copied along with the indices because PrepareKeys sets the
                // shared flag only when times and tangents both match.
                m_factor[i] = m_factor[0];
                m_prevKey[i] = m_prevKey[0];
                m_nextKey[i] = m_nextKey[0];
            } else {
                EvaluateChannel(i, L);
            }
        }
    } else {
        for (BYTE i = 0; i < m_channelCount; ++i)
            EvaluateChannel(i, L);
    }
    return 0;
}

// ---- value getters ---------------------------------------------------------------------------

const ZYNAnimKey* ZYNAnimation::GetPrevKey(BYTE channel) const
{
    if (channel >= m_channelCount)
        return nullptr;
    const LONG p = m_prevKey[channel];
    // The index is checked against the present key count, since SetKeyCount can shorten an array
    // without touching the cached indices.
    return (p >= 0 && static_cast<DWORD>(p) < GetKeyCount(channel)) ? GetKey(p, channel) : nullptr;
}

const ZYNAnimKey* ZYNAnimation::GetNextKey(BYTE channel) const
{
    if (channel >= m_channelCount)
        return nullptr;
    const LONG q = m_nextKey[channel];
    return (q >= 0 && static_cast<DWORD>(q) < GetKeyCount(channel)) ? GetKey(q, channel) : nullptr;
}

float ZYNAnimation::GetFloat(BYTE channel) const
{
    const ZYNAnimKey* a = GetPrevKey(channel);
    if (!a)
        return 0.0f;
    float v = a->GetFloat();
    if (m_interpolation != ZYNINTERP_CONSTANT) {
        const ZYNAnimKey* b = GetNextKey(channel);
        // Values 2 and 6 with factor 0.25 give 3. On a held end key both pointers are the same and
        // the value stays as it is.
        if (b)
            v += (b->GetFloat() - v) * m_factor[channel];
    }
    return v;
}

LONG ZYNAnimation::GetInt(BYTE channel) const
{
    const ZYNAnimKey* a = GetPrevKey(channel);
    if (!a)
        return 0;
    float v = static_cast<float>(a->GetInt());
    if (m_interpolation != ZYNINTERP_CONSTANT) {
        const ZYNAnimKey* b = GetNextKey(channel);
        if (b)
            v += (static_cast<float>(b->GetInt()) - v) * m_factor[channel];
    }
    // Truncation goes toward zero, so 3.75 gives 3 and -3.75 gives -3.
    return static_cast<LONG>(std::trunc(v));
}

bool ZYNAnimation::GetBool(BYTE channel) const
{
    const ZYNAnimKey* a = GetPrevKey(channel);
    if (!a)
        return false;
    const BYTE b = static_cast<BYTE>(a->value & 0xFF);
    if (m_interpolation == ZYNINTERP_CONSTANT)
        return b != 0;
    const ZYNAnimKey* next = GetNextKey(channel);
    const BYTE c = next ? static_cast<BYTE>(next->value & 0xFF) : b;
    if (b == c)
        return b != 0;
    const float x = (b != 0) ? 1.0f : 0.0f;
    // Blends 0 and 1 and switches at the middle. A factor of exactly 0.5 gives true in both
    // directions.
    return ((c != 0 ? 1.0f : 0.0f) - x) * m_factor[channel] + x >= 0.5f;
}

void ZYNAnimation::ApplyVector(float* vector, unsigned components) const
{
    const bool raw = m_interpolation == ZYNINTERP_CONSTANT && m_channelCount > 1;
    for (BYTE i = 0; i < m_channelCount; ++i) {
        // A channel without a letter yields 0, which wraps to a huge unsigned number here and is
        // skipped by the next test.
        const unsigned component = static_cast<unsigned>(GetChannelLetter(i)) - '0';
        if (component >= components || component >= kMaxChannels)
            continue;
        const ZYNAnimKey* a = GetPrevKey(i);
        if (!a)
            continue;
        if (raw)
            std::memcpy(&vector[component], &a->value, 4);
        else
            vector[component] = GetFloat(i);
    }
}

// ---- preparation -----------------------------------------------------------------------------

int ZYNAnimation::PrepareKeys()
{
    for (BYTE i = 0; i < m_channelCount; ++i) {
        ZYNKeyArray* a = m_channels[i];
        // The stable sort keeps keys of equal time in their stored order.
        if (a && a->GetCount() > 1)
            std::stable_sort(a->begin(), a->end(),
                             [](const ZYNAnimKey& x, const ZYNAnimKey& y) { return x.time < y.time; });
    }
    bool shared = m_channelCount >= 2;
    const DWORD n = GetKeyCount(0);
    for (BYTE i = 1; shared && i < m_channelCount; ++i) {
        if (GetKeyCount(i) != n) {
            shared = false;
            break;
        }
        // The 12 bytes are time, inTangent and outTangent. Tangents must match too, because
        // Evaluate hands channel 0's factor to the others and a Hermite factor depends on them.
        for (DWORD j = 0; j < n; ++j)
            if (std::memcmp(GetKey(j, i), GetKey(j, 0), 12) != 0) {
                shared = false;
                break;
            }
    }
    m_sharedKeyTimes = shared ? 1 : 0;
    return shared ? 0 : 1;
}

HRESULT BuildQuaternionAnimation(ZYNAnimation* E, ZYNAnimation* Q, const float* base)
{
    if (!E || !Q)
        return E_POINTER;
    if (E == Q)
        return E_INVALIDARG;
    DWORD total = 0;
    for (BYTE i = 0; i < E->GetChannelCount(); ++i)
        total += E->GetKeyCount(i);
    if (E->GetChannelCount() == 0 || total == 0)
        return D3DERR_INVALIDCALL;

    // Four distinct letters in '0'..'3' sort into canonical order.
    HRESULT hr = Q->SetChannelCount(4);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = Q->SetKeyCount(total, 0)))
        return hr;
    // Channel 0 of Q first serves as a work area for the keys of all channels of E.
    DWORD at = 0;
    for (BYTE i = 0; i < E->GetChannelCount(); ++i)
        for (DWORD j = 0; j < E->GetKeyCount(i); ++j)
            *Q->GetKey(at++, 0) = *E->GetKey(j, i);
    ZYNAnimKey* k = Q->GetKey(0, 0);
    std::stable_sort(k, k + total, [](const ZYNAnimKey& x, const ZYNAnimKey& y) { return x.time < y.time; });
    DWORD unique = 0;
    // Keeps the first key of each time: 0, 0, 5, 10 becomes 0, 5, 10. Testing unique == 0 first
    // avoids reading before the array.
    for (DWORD j = 0; j < total; ++j)
        if (unique == 0 || k[j].time != k[unique - 1].time)
            k[unique++] = k[j];
    if (FAILED(hr = Q->SetKeyCount(unique, 0)))
        return hr;
    for (BYTE c = 1; c < 4; ++c) {
        if (FAILED(hr = Q->SetKeyCount(unique, c)))
            return hr;
        std::memcpy(Q->GetKey(0, c), Q->GetKey(0, 0), unique * sizeof(ZYNAnimKey));
    }
    for (DWORD j = 0; j < unique; ++j) {
        const float t = Q->GetKey(j, 0)->time;
        // The result can be ignored, since 1 means the state is already current. E is left at the
        // last sampled time.
        E->Evaluate(t, false);
        float euler[4] = {0, 0, 0, 0};
        if (base)
            std::memcpy(euler, base, 3 * sizeof(float));
        // The limit of 3 keeps a channel with letter '3' out, and components without a channel
        // keep their base value.
        E->ApplyVector(euler, 3);
        float quat[4];
        ZYNEulerToQuaternion(euler, quat);
        for (BYTE c = 0; c < 4; ++c)
            Q->GetKey(j, c)->SetFloat(quat[c]);
    }
    return S_OK;
}
