// The device object, buffer creation rules, the 3D listener and DirectSoundCreate8.
#include <cstring>
#include <new>

#include "platform/dsound/DSoundObjects.h"
#include "platform/dsound/DSoundTestHooks.h"

namespace zyn::dsound {

// ---- device ---------------------------------------------------------------------------------

DSoundDevice::DSoundDevice(std::shared_ptr<DSMixer> mixer) : mixer_(std::move(mixer)) {}

DSoundDevice::~DSoundDevice()
{
    // Buffers still held stay valid (they share the mixer) but nothing plays them any more.
    mixer_->CloseBackend();
}

HRESULT STDMETHODCALLTYPE DSoundDevice::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirectSound || riid == IID_IDirectSound8) {
        *ppv = static_cast<IDirectSound8*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE DSoundDevice::CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** buffer,
                                                          LPUNKNOWN outer)
{
    if (outer != nullptr)
        return DSERR_NOAGGREGATION;
    if (desc == nullptr || buffer == nullptr)
        return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (desc->dwSize != sizeof(DSBUFFERDESC) && desc->dwSize != sizeof(DSBUFFERDESC1))
        return DSERR_INVALIDPARAM;
    if (mixer_->cooperativeLevel.load() == 0)
        return DSERR_PRIOLEVELNEEDED;
    const DWORD flags = desc->dwFlags;
    const GUID algorithm = desc->dwSize == sizeof(DSBUFFERDESC) ? desc->guid3DAlgorithm : GUID_NULL;
    const DWORD locations = flags & (DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE | DSBCAPS_LOCDEFER);
    if (locations != 0 && locations != DSBCAPS_LOCHARDWARE && locations != DSBCAPS_LOCSOFTWARE &&
        locations != DSBCAPS_LOCDEFER)
        return DSERR_INVALIDPARAM;
    if ((flags & DSBCAPS_CTRL3D) && (flags & DSBCAPS_CTRLPAN))
        return DSERR_INVALIDPARAM;
    if (!(flags & DSBCAPS_CTRL3D) && algorithm != GUID_NULL)
        return DSERR_INVALIDPARAM;

    if (flags & DSBCAPS_PRIMARYBUFFER) {
        if (desc->dwBufferBytes != 0 || desc->lpwfxFormat != nullptr)
            return DSERR_INVALIDPARAM;
        if (flags &
            (DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLFX | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_STATIC | DSBCAPS_LOCDEFER))
            return DSERR_INVALIDPARAM;
        auto* primary = new (std::nothrow) DSoundBuffer(mixer_, flags);
        if (primary == nullptr)
            return DSERR_OUTOFMEMORY;
        *buffer = static_cast<IDirectSoundBuffer*>(static_cast<IDirectSoundBuffer8*>(primary));
        return DS_OK;
    }

    if (desc->lpwfxFormat == nullptr)
        return DSERR_INVALIDPARAM;
    if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX)
        return DSERR_INVALIDPARAM;
    WAVEFORMATEX format;
    std::memcpy(&format, desc->lpwfxFormat, sizeof(format));
    if (!IsPlayablePcm(format))
        return DSERR_BADFORMAT;
    if ((flags & DSBCAPS_CTRL3D) && format.nChannels != 1)
        return DSERR_INVALIDPARAM;  // 3D buffers are mono
    if (flags & DSBCAPS_LOCHARDWARE)
        return DSERR_CONTROLUNAVAIL;  // every buffer is mixed in software here
    if ((flags & DSBCAPS_CTRLFX) && static_cast<uint64_t>(desc->dwBufferBytes) * 1000 <
                                        static_cast<uint64_t>(DSBSIZE_FX_MIN) * format.nAvgBytesPerSec)
        return DSERR_BUFFERTOOSMALL;
    HRESULT result = DS_OK;
    if (flags & DSBCAPS_CTRL3D) {
        if (algorithm == DS3DALG_HRTF_FULL || algorithm == DS3DALG_HRTF_LIGHT)
            result = DS_NO_VIRTUALIZATION;  // stereo panning stands in for HRTF
        else if (algorithm != GUID_NULL && algorithm != DS3DALG_NO_VIRTUALIZATION)
            return DSERR_INVALIDPARAM;
    }
    DSoundBuffer* secondary = nullptr;
    try {
        secondary = new DSoundBuffer(mixer_, *desc, format, nullptr);
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    }
    *buffer = static_cast<IDirectSoundBuffer*>(static_cast<IDirectSoundBuffer8*>(secondary));
    return result;
}

HRESULT STDMETHODCALLTYPE DSoundDevice::GetCaps(DSCAPS* caps)
{
    if (caps == nullptr || caps->dwSize != sizeof(DSCAPS))
        return DSERR_INVALIDPARAM;
    std::memset(caps, 0, sizeof(*caps));
    caps->dwSize = sizeof(DSCAPS);
    caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                    DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT |
                    DSCAPS_SECONDARY16BIT;
    caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
    caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
    caps->dwPrimaryBuffers = 1;
    return DS_OK;
}

HRESULT STDMETHODCALLTYPE DSoundDevice::DuplicateSoundBuffer(IDirectSoundBuffer* original,
                                                             IDirectSoundBuffer** duplicate)
{
    if (original == nullptr || duplicate == nullptr)
        return DSERR_INVALIDPARAM;
    *duplicate = nullptr;
    // Only our own buffers reach this device; the interface pointer is the buffer object.
    auto* source = static_cast<DSoundBuffer*>(static_cast<IDirectSoundBuffer8*>(original));
    if (source->IsPrimary() || (source->Flags() & DSBCAPS_CTRLFX))
        return DSERR_INVALIDCALL;
    DSoundBuffer* copy = nullptr;
    try {
        copy = source->Duplicate();
    } catch (const std::bad_alloc&) {
        copy = nullptr;
    }
    if (copy == nullptr)
        return DSERR_OUTOFMEMORY;
    *duplicate = static_cast<IDirectSoundBuffer*>(static_cast<IDirectSoundBuffer8*>(copy));
    return DS_OK;
}

HRESULT STDMETHODCALLTYPE DSoundDevice::SetCooperativeLevel(HWND window, DWORD level)
{
    if (window == nullptr)
        return DSERR_INVALIDPARAM;
    if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
        return DSERR_INVALIDPARAM;
    if (level == DSSCL_WRITEPRIMARY)
        return DSERR_UNSUPPORTED;  // the primary buffer is the mixer's own; nobody writes it directly
    mixer_->cooperativeLevel.store(level);
    return DS_OK;
}

HRESULT STDMETHODCALLTYPE DSoundDevice::Compact()
{
    return mixer_->cooperativeLevel.load() >= DSSCL_PRIORITY ? DS_OK : DSERR_PRIOLEVELNEEDED;
}

HRESULT STDMETHODCALLTYPE DSoundDevice::GetSpeakerConfig(LPDWORD config)
{
    if (config == nullptr)
        return DSERR_INVALIDPARAM;
    *config = speakerConfig_;
    return DS_OK;
}

HRESULT STDMETHODCALLTYPE DSoundDevice::SetSpeakerConfig(DWORD config)
{
    speakerConfig_ = config;
    return DS_OK;
}

HRESULT STDMETHODCALLTYPE DSoundDevice::Initialize(const GUID*) { return DSERR_ALREADYINITIALIZED; }

HRESULT STDMETHODCALLTYPE DSoundDevice::VerifyCertification(LPDWORD certified)
{
    if (certified == nullptr)
        return DSERR_INVALIDPARAM;
    *certified = 1;  // DS_CERTIFIED
    return DS_OK;
}

// ---- listener -------------------------------------------------------------------------------

DSoundListener::DSoundListener(std::shared_ptr<DSMixer> mixer, IDirectSoundBuffer* primary)
    : mixer_(std::move(mixer)), primary_(primary)
{
    primary_->AddRef();
}

DSoundListener::~DSoundListener() { primary_->Release(); }

HRESULT STDMETHODCALLTYPE DSoundListener::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirectSound3DListener) {
        *ppv = static_cast<IDirectSound3DListener*>(this);
        AddRef();
        return S_OK;
    }
    if (riid == IID_IDirectSoundBuffer)
        return primary_->QueryInterface(riid, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

template <class F>
HRESULT DSoundListener::Update(DWORD apply, F change)
{
    if (apply != DS3D_IMMEDIATE && apply != DS3D_DEFERRED)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mixer_->Lock());
    DS3DLISTENER next =
        mixer_->HasDeferredListenerLocked() ? mixer_->DeferredListenerLocked() : mixer_->ListenerLocked();
    if (!change(next))
        return DSERR_INVALIDPARAM;
    if (next.flDistanceFactor <= 0.0f || next.flRolloffFactor < DS3D_MINROLLOFFFACTOR ||
        next.flRolloffFactor > DS3D_MAXROLLOFFFACTOR || next.flDopplerFactor < 0.0f || next.flDopplerFactor > 10.0f)
        return DSERR_INVALIDPARAM;
    if (apply == DS3D_DEFERRED) {
        mixer_->DeferredListenerLocked() = next;
        mixer_->HasDeferredListenerLocked() = true;
    } else {
        mixer_->ListenerLocked() = next;
        mixer_->DeferredListenerLocked() = next;
        mixer_->HasDeferredListenerLocked() = false;
    }
    return DS_OK;
}

#define ZYN_GETL(check, expr) \
    if (check) \
        return DSERR_INVALIDPARAM; \
    std::lock_guard<std::mutex> lock(mixer_->Lock()); \
    const DS3DLISTENER& l = mixer_->ListenerLocked(); \
    expr; \
    return DS_OK

HRESULT STDMETHODCALLTYPE DSoundListener::GetAllParameters(LPDS3DLISTENER listener)
{
    ZYN_GETL(listener == nullptr || listener->dwSize != sizeof(DS3DLISTENER), *listener = l);
}
HRESULT STDMETHODCALLTYPE DSoundListener::GetDistanceFactor(D3DVALUE* factor)
{
    ZYN_GETL(factor == nullptr, *factor = l.flDistanceFactor);
}
HRESULT STDMETHODCALLTYPE DSoundListener::GetDopplerFactor(D3DVALUE* factor)
{
    ZYN_GETL(factor == nullptr, *factor = l.flDopplerFactor);
}
HRESULT STDMETHODCALLTYPE DSoundListener::GetOrientation(LPD3DVECTOR front, LPD3DVECTOR top)
{
    ZYN_GETL(front == nullptr || top == nullptr, *front = l.vOrientFront; *top = l.vOrientTop);
}
HRESULT STDMETHODCALLTYPE DSoundListener::GetPosition(LPD3DVECTOR position)
{
    ZYN_GETL(position == nullptr, *position = l.vPosition);
}
HRESULT STDMETHODCALLTYPE DSoundListener::GetRolloffFactor(D3DVALUE* factor)
{
    ZYN_GETL(factor == nullptr, *factor = l.flRolloffFactor);
}
HRESULT STDMETHODCALLTYPE DSoundListener::GetVelocity(LPD3DVECTOR velocity)
{
    ZYN_GETL(velocity == nullptr, *velocity = l.vVelocity);
}
#undef ZYN_GETL

HRESULT STDMETHODCALLTYPE DSoundListener::SetAllParameters(LPCDS3DLISTENER listener, DWORD apply)
{
    if (listener == nullptr || listener->dwSize != sizeof(DS3DLISTENER))
        return DSERR_INVALIDPARAM;
    return Update(apply, [&](DS3DLISTENER& l) {
        l = *listener;
        return true;
    });
}
HRESULT STDMETHODCALLTYPE DSoundListener::SetDistanceFactor(D3DVALUE factor, DWORD apply)
{
    return Update(apply, [&](DS3DLISTENER& l) {
        l.flDistanceFactor = factor;
        return true;
    });
}
HRESULT STDMETHODCALLTYPE DSoundListener::SetDopplerFactor(D3DVALUE factor, DWORD apply)
{
    return Update(apply, [&](DS3DLISTENER& l) {
        l.flDopplerFactor = factor;
        return true;
    });
}
HRESULT STDMETHODCALLTYPE DSoundListener::SetOrientation(D3DVALUE xFront, D3DVALUE yFront, D3DVALUE zFront,
                                                         D3DVALUE xTop, D3DVALUE yTop, D3DVALUE zTop, DWORD apply)
{
    return Update(apply, [&](DS3DLISTENER& l) {
        l.vOrientFront = {xFront, yFront, zFront};
        l.vOrientTop = {xTop, yTop, zTop};
        return true;
    });
}
HRESULT STDMETHODCALLTYPE DSoundListener::SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply)
{
    return Update(apply, [&](DS3DLISTENER& l) {
        l.vPosition = {x, y, z};
        return true;
    });
}
HRESULT STDMETHODCALLTYPE DSoundListener::SetRolloffFactor(D3DVALUE factor, DWORD apply)
{
    return Update(apply, [&](DS3DLISTENER& l) {
        l.flRolloffFactor = factor;
        return true;
    });
}
HRESULT STDMETHODCALLTYPE DSoundListener::SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply)
{
    return Update(apply, [&](DS3DLISTENER& l) {
        l.vVelocity = {x, y, z};
        return true;
    });
}
HRESULT STDMETHODCALLTYPE DSoundListener::CommitDeferredSettings()
{
    std::lock_guard<std::mutex> lock(mixer_->Lock());
    mixer_->CommitDeferredLocked();
    return DS_OK;
}

}  // namespace zyn::dsound

HRESULT WINAPI DirectSoundCreate8(const GUID* device, LPDIRECTSOUND8* sound, LPUNKNOWN outer)
{
    if (sound == nullptr)
        return DSERR_INVALIDPARAM;
    *sound = nullptr;
    if (outer != nullptr)
        return DSERR_NOAGGREGATION;
    if (device != nullptr && *device != GUID_NULL && *device != DSDEVID_DefaultPlayback)
        return DSERR_NODRIVER;
    std::unique_ptr<zyn::dsound::DSBackend> backend;
    switch (DSoundTest::GetOutput()) {
    case DSoundTest::Output::None:
        return DSERR_NODRIVER;
    case DSoundTest::Output::Silent:
        backend = zyn::dsound::CreateSilentBackend();
        break;
    case DSoundTest::Output::Device:
        backend = zyn::dsound::CreateSDLBackend();
        break;
    }
    try {
        auto mixer = std::make_shared<zyn::dsound::DSMixer>();
        HRESULT hr = mixer->AttachBackend(std::move(backend));
        if (FAILED(hr))
            return hr;
        *sound = new zyn::dsound::DSoundDevice(std::move(mixer));
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    }
    return DS_OK;
}
