// Animation slots: binding with channel-count limits, the binding record, and slot updates.
#include "animation/ZYNAnimation.h"
#include "animation/ZYNSceneLookup.h"

// Keeps a table of up to 16 slots, each joining one counted animation to a function that writes
// its value into the owner. A slot must be registered before an animation can be bound, because
// binding checks the registered channel limits and function. UpdateTargets then evaluates the
// bound animations and calls the slot function for those whose state was refreshed. Saving and
// loading walk the slots in index order, so both sides need the same slot count.
ZYNAnimTarget::ZYNAnimTarget(BYTE slotCount) : m_slotCount(slotCount < kMaxSlots ? slotCount : kMaxSlots) {}

ZYNAnimTarget::~ZYNAnimTarget() { ReleaseBindings(); }

// Drops only the animation references; channel limits and functions stay, so the slots can be
// bound again.
void ZYNAnimTarget::ReleaseBindings()
{
    for (BYTE i = 0; i < m_slotCount; ++i) {
        ZYNReleaseAndClear(m_slots[i].animation);
    }
}

// Scans down from bit 31, so 0x6 gives slot 2. An empty mask gives 16, which the callers' range
// test rejects because a table has at most 16 slots.
BYTE ZYNAnimTarget::SlotIndex(DWORD bit)
{
    if (bit == 0)
        return kMaxSlots;
    BYTE i = 31;
    while (!(bit & (1u << i)))
        --i;
    return i;
}

void ZYNAnimTarget::RegisterSlot(DWORD bit, BYTE minChannels, BYTE maxChannels, ApplyFn apply)
{
    const BYTE i = SlotIndex(bit);
    if (i >= m_slotCount)
        return;
    m_slots[i].minChannels = minChannels;
    m_slots[i].maxChannels = maxChannels;
    m_slots[i].apply = apply;
}

HRESULT ZYNAnimTarget::BindAnimation(ZYNAnimation* animation, DWORD bit)
{
    const BYTE i = SlotIndex(bit);
    if (i >= m_slotCount)
        return E_INVALIDARG;
    Slot& slot = m_slots[i];
    if (animation) {
        const BYTE n = animation->GetChannelCount();
        // An unregistered slot has a maximum of 0 channels and no function, so it refuses every
        // animation. The tests come before any change, so a refusal leaves the old binding in
        // place.
        if (n == 0 || n > slot.maxChannels || n < slot.minChannels || !slot.apply)
            return E_FAIL;
        // The new reference is taken before the old one is released, so binding the same animation
        // again cannot destroy it.
        animation->AddRef();
    }
    if (slot.animation)
        slot.animation->Release();
    slot.animation = animation;
    return S_OK;
}

ZYNAnimation* ZYNAnimTarget::GetAnimation(DWORD bit) const
{
    const BYTE i = SlotIndex(bit);
    return i < m_slotCount ? m_slots[i].animation : nullptr;
}

HRESULT ZYNAnimTarget::SaveBindings(ZYNStream* stream)
{
    // Empty slots are written as well, which keeps the records in step with the slot indices on
    // loading.
    for (BYTE i = 0; i < m_slotCount; ++i) {
        HRESULT hr = ZYNWriteReference(stream, m_slots[i].animation);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT ZYNAnimTarget::LoadBindings(ZYNStream* stream, ZYN3DScene* scene)
{
    for (BYTE i = 0; i < m_slotCount; ++i) {
        // A missing animation empties the slot; one with an unsuitable channel count is refused.
        HRESULT hr = ZYNReadReference<ZYNAnimation>(stream, scene, kZYNMaskAnimations,
                                                    [&](ZYNAnimation* found) { BindAnimation(found, 1u << i); });
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT ZYNAnimTarget::SaveContext(ZYNStream* stream) { return SaveBindings(stream); }

HRESULT ZYNAnimTarget::LoadContext(ZYNStream* stream, ZYN3DScene* scene) { return LoadBindings(stream, scene); }

void ZYNAnimTarget::UpdateTargets(float time, bool relative, DWORD mask, bool apply)
{
    for (BYTE i = 0; i < m_slotCount; ++i) {
        Slot& slot = m_slots[i];
        // Each set bit selects its own slot here, unlike in SlotIndex, where only the highest bit
        // counts.
        if (!(mask & (1u << i)) || !slot.animation)
            continue;
        // Evaluate comes first in the condition so that the animation's time advances even when
        // apply is false.
        if (slot.animation->Evaluate(time, relative) != 0 || !apply || !slot.apply)
            continue;
        // An animation with a keyless channel has no value to give; applying it would write
        // zeros (or hide a node) instead of leaving the target alone.
        bool complete = true;
        for (BYTE c = 0; c < slot.animation->GetChannelCount(); ++c)
            if (slot.animation->GetKeyCount(c) == 0)
                complete = false;
        if (complete)
            slot.apply(this, slot.animation, 1u << i);
    }
}
