// Keyed animation: the timeline that maps a time into a clip, the animation with up to four
// channels of 24-byte keys, and ZYNAnimTarget, the slot table through which animations drive
// nodes, cameras, lights, the navigator, meshes and material states.
//
// Owns: the channel key arrays (counted references, shared between animations by CopyAnimation)
// and the animation references held in target slots. Knows nothing of what a slot's apply
// function writes; the owners register their slots. Application thread only.
#pragma once

#include "core/ZYNArray.h"
#include "core/ZYNObject.h"
#include "core/ZYNStream.h"
#include "platform/win32/WinTypes.h"

class ZYN3DScene;
class ZYNAnimation;

// One key as it lies in a channel array and in the file: 24 bytes, little-endian.
struct ZYNAnimKey {
    float time;
    float inTangent;   // used when the key ends an interval
    float outTangent;  // used when the key starts an interval
    DWORD unused;      // kept as read
    DWORD value;       // float image, 32-bit integer, boolean in the low byte, or node key id
    DWORD valueHigh;   // upper half of a double value

    float GetFloat() const;
    void SetFloat(float f);
    LONG GetInt() const { return static_cast<LONG>(value); }
    void SetInt(LONG i) { value = static_cast<DWORD>(i); }
    bool GetBool() const { return (value & 0xFF) != 0; }
    void SetBool(bool b) { value = (value & ~0xFFu) | (b ? 1u : 0u); }
    double GetDouble() const;
    void SetDouble(double d);
};
static_assert(sizeof(ZYNAnimKey) == 24, "keys are stored raw in files");

using ZYNKeyArray = ZYNArrayOf<ZYNAnimKey>;

enum ZYNInterpolation : LONG { ZYNINTERP_CONSTANT = 1, ZYNINTERP_LINEAR = 2, ZYNINTERP_HERMITE = 3 };
enum ZYNLoopMode : LONG { ZYNLOOP_CLAMP = 1, ZYNLOOP_LOOP = 2, ZYNLOOP_PINGPONG = 3 };
enum ZYNValueKind : LONG {
    ZYNVALUE_BOOL = 1,
    ZYNVALUE_SHAPE = 2,
    ZYNVALUE_FLOAT = 3,
    ZYNVALUE_DOUBLE = 4,
    ZYNVALUE_INT5 = 5,
    ZYNVALUE_INT6 = 6
};

// The timing block embedded in every animation. Its own interface only forwards persistence to
// the animation that embeds it.
class ZYNTimeline {
public:
    virtual ~ZYNTimeline();
    virtual bool IsPersistent() const { return true; }
    virtual HRESULT Save(ZYNStream* stream) = 0;
    virtual HRESULT Load(ZYNStream* stream) = 0;

    // Maps t (added to the last requested time when relative) into the clip by the loop mode.
    // Returns whether the local time changed.
    bool SetTime(float t, bool relative);

    void SetClipStart(float t, bool adjust);
    void SetClipLength(float l, bool adjust);
    void SetRange(float start, float end)
    {
        m_rangeStart = start;
        m_rangeEnd = end;
    }
    void SetInterpolation(LONG i) { m_interpolation = i; }
    void SetLoopMode(LONG m) { m_loopMode = m; }
    void SetValueKind(LONG k) { m_valueKind = k; }
    void CopyTiming(const ZYNTimeline& other);
    // Borrows another timeline's range; counted when the source is an animation.
    void SetRangeSource(ZYNAnimation* source);

    float GetRequestedTime() const { return m_requestedTime; }
    float GetLocalTime() const { return m_localTime; }
    float GetClipLength() const { return m_clipLength; }
    float GetClipStart() const { return m_clipStart; }
    float GetRangeStart() const { return m_rangeStart; }
    float GetRangeEnd() const { return m_rangeEnd; }
    LONG GetInterpolation() const { return m_interpolation; }
    LONG GetLoopMode() const { return m_loopMode; }
    LONG GetValueKind() const { return m_valueKind; }
    ZYNAnimation* GetRangeSource() const { return m_rangeSource; }

protected:
    void ResetTiming();

    float m_requestedTime = 0.0f;
    float m_localTime = 0.0f;
    float m_clipLength = 0.0f;
    float m_clipStart = 0.0f;
    float m_rangeStart = 0.0f;
    float m_rangeEnd = 0.0f;
    LONG m_interpolation = ZYNINTERP_LINEAR;
    LONG m_loopMode = ZYNLOOP_CLAMP;
    LONG m_valueKind = ZYNVALUE_FLOAT;
    ZYNAnimation* m_rangeSource = nullptr;  // counted reference
};

class ZYNAnimation : public ZYNObject, public ZYNTimeline {
public:
    static constexpr BYTE kMaxChannels = 4;
    static constexpr BYTE kNoChannel = 255;

    ZYNAnimation();
    ~ZYNAnimation() override;

    HRESULT Save(ZYNStream* stream) override;
    HRESULT Load(ZYNStream* stream) override;
    ZYNObjectType GetType() const override;
    void SetName(const char* name) override;
    bool IsPersistent() const override { return true; }

    // 0: factors and key indices were brought up to date for the new time; 1: nothing changed.
    int Evaluate(float time, bool relative);

    float GetFloat(BYTE channel) const;
    LONG GetInt(BYTE channel) const;
    bool GetBool(BYTE channel) const;
    // Writes each channel's value into the component its letter names; components at or above
    // `components` are left alone, as are channels without keys.
    void ApplyVector(float* vector, unsigned components = 4) const;

    HRESULT SetChannelCount(BYTE n);
    HRESULT SetChannelComponent(BYTE component, BYTE channel);
    BYTE FindChannel(BYTE component) const;
    HRESULT SetKeyCount(DWORD n, BYTE channel);
    DWORD GetKeyCount(BYTE channel) const;
    ZYNAnimKey* GetKey(DWORD index, BYTE channel);
    const ZYNAnimKey* GetKey(DWORD index, BYTE channel) const;
    // Sorts every channel by key time; 0 when all channels share key times (flag set), else 1.
    int PrepareKeys();
    HRESULT CopyAnimation(ZYNAnimation* source, bool share);
    void Reset();

    BYTE GetChannelCount() const { return m_channelCount; }
    BYTE GetChannelLetter(BYTE channel) const;
    bool IsCanonicalOrder() const { return m_canonical != 0; }
    bool HasSharedKeyTimes() const { return m_sharedKeyTimes != 0; }
    ZYNAnimation* GetKeySource() const { return m_keySource; }
    ZYNKeyArray* GetChannel(BYTE channel) const { return channel < m_channelCount ? m_channels[channel] : nullptr; }
    float GetFactor(BYTE channel) const { return channel < kMaxChannels ? m_factor[channel] : 0.0f; }
    LONG GetPrevKeyIndex(BYTE channel) const { return channel < kMaxChannels ? m_prevKey[channel] : -1; }
    LONG GetNextKeyIndex(BYTE channel) const { return channel < kMaxChannels ? m_nextKey[channel] : -1; }
    // Whether node-reference key values are key ids of live nodes (true) or the identifiers of
    // a file still waiting for the key-node block of the node that binds this animation.
    bool AreKeyNodesResolved() const { return m_keyNodesResolved; }
    void SetKeyNodesResolved(bool resolved) { m_keyNodesResolved = resolved; }
    // The evaluated interval's keys of a channel, or null when the channel has no usable interval.
    const ZYNAnimKey* GetPrevKey(BYTE channel) const;
    const ZYNAnimKey* GetNextKey(BYTE channel) const;

protected:
    void EvaluateChannel(BYTE channel, float localTime);
    void ResetChannelState(BYTE channel);
    void NameChannel(BYTE channel, char letter);
    void UpdateCanonical();
    void SortChannelsByLetter();
    HRESULT LoadChannel(ZYNStream* stream, BYTE channel);

    BYTE m_channelCount = 0;
    BYTE m_canonical = 0;
    BYTE m_sharedKeyTimes = 0;
    ZYNAnimation* m_keySource = nullptr;  // counted reference while arrays are shared
    float m_factor[kMaxChannels] = {};
    LONG m_prevKey[kMaxChannels] = {-1, -1, -1, -1};
    LONG m_nextKey[kMaxChannels] = {-1, -1, -1, -1};
    ZYNKeyArray* m_channels[kMaxChannels] = {};
    bool m_keyNodesResolved = true;  // not stored
};

// Builds Q as a 4-channel quaternion animation sampled at every distinct key time of the Euler
// animation E, starting each sample from base (or zero).
HRESULT BuildQuaternionAnimation(ZYNAnimation* euler, ZYNAnimation* quaternion, const float* baseEuler);

// Slot table embedded in animatable objects. Slot i answers the mask 1 << i; a mask with several
// bits addresses the slot of its highest bit.
class ZYNAnimTarget {
public:
    using ApplyFn = void (*)(ZYNAnimTarget* target, ZYNAnimation* animation, DWORD bit);
    static constexpr BYTE kMaxSlots = 16;

    explicit ZYNAnimTarget(BYTE slotCount);
    virtual ~ZYNAnimTarget();

    // The target's own context record; owners with a larger record override both.
    virtual HRESULT SaveContext(ZYNStream* stream);
    virtual HRESULT LoadContext(ZYNStream* stream, ZYN3DScene* scene);

    void RegisterSlot(DWORD bit, BYTE minChannels, BYTE maxChannels, ApplyFn apply);
    HRESULT BindAnimation(ZYNAnimation* animation, DWORD bit);
    ZYNAnimation* GetAnimation(DWORD bit) const;
    HRESULT SaveBindings(ZYNStream* stream);
    HRESULT LoadBindings(ZYNStream* stream, ZYN3DScene* scene);
    void UpdateTargets(float time, bool relative, DWORD mask, bool apply);
    void ReleaseBindings();
    BYTE GetSlotCount() const { return m_slotCount; }

    // Index of the slot a mask addresses, or kMaxSlots for an empty mask.
    static BYTE SlotIndex(DWORD bit);

private:
    struct Slot {
        ZYNAnimation* animation = nullptr;
        ApplyFn apply = nullptr;
        BYTE minChannels = 0;
        BYTE maxChannels = 0;
    };
    BYTE m_slotCount;
    Slot m_slots[kMaxSlots];
};
