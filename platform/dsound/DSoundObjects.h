// The COM objects of the DirectSound look-alike: device, buffers (with their 3D and notify
// interfaces) and the listener. Internal to platform/dsound.
//
// A buffer and every object made from it share one DSMixer; the device's last Release closes the
// output, and buffers still held stay valid but silent. Reference counts are atomic; all buffer
// state lives in a Voice guarded by the mixer lock.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/dsound/DSoundMixer.h"
#include "platform/win32/WinComObject.h"

namespace zyn::dsound {

class DSoundDevice;

// A secondary or the primary buffer. The 3D-buffer and notify interfaces are the same object
// (QueryInterface for them succeeds only with DSBCAPS_CTRL3D / DSBCAPS_CTRLPOSITIONNOTIFY).
class DSoundBuffer final
    : public WinComObject<DSoundBuffer, IDirectSoundBuffer8, IDirectSound3DBuffer, IDirectSoundNotify> {
public:
    // Secondary buffer with fresh sample memory (silence) or shared with an original.
    DSoundBuffer(std::shared_ptr<DSMixer> mixer, const DSBUFFERDESC& desc, const WAVEFORMATEX& format,
                 std::shared_ptr<std::vector<uint8_t>> data);
    // The primary buffer.
    DSoundBuffer(std::shared_ptr<DSMixer> mixer, DWORD flags);

    bool IsPrimary() const { return primary_; }
    DWORD Flags() const { return flags_; }
    // For DuplicateSoundBuffer: a new buffer on the same samples with the same settings.
    DSoundBuffer* Duplicate();

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;

    // IDirectSoundBuffer8
    HRESULT STDMETHODCALLTYPE GetCaps(DSBCAPS* caps) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) override;
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, DWORD bytes, LPDWORD written) override;
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) override;
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) override;
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) override;
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override;
    HRESULT STDMETHODCALLTYPE Initialize(IDirectSound* sound, LPCDSBUFFERDESC desc) override;
    HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* ptr1, LPDWORD bytes1, LPVOID* ptr2,
                                   LPDWORD bytes2, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) override;
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) override;
    HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) override;
    HRESULT STDMETHODCALLTYPE SetPan(LONG pan) override;
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID ptr1, DWORD bytes1, LPVOID ptr2, DWORD bytes2) override;
    HRESULT STDMETHODCALLTYPE Restore() override;
    HRESULT STDMETHODCALLTYPE SetFX(DWORD count, DSEFFECTDESC* effects, LPDWORD results) override;
    HRESULT STDMETHODCALLTYPE AcquireResources(DWORD flags, DWORD count, LPDWORD results) override;
    HRESULT STDMETHODCALLTYPE GetObjectInPath(REFGUID object, DWORD index, REFGUID iid, LPVOID* out) override;

    // IDirectSound3DBuffer
    HRESULT STDMETHODCALLTYPE GetAllParameters(LPDS3DBUFFER buffer) override;
    HRESULT STDMETHODCALLTYPE GetConeAngles(LPDWORD inside, LPDWORD outside) override;
    HRESULT STDMETHODCALLTYPE GetConeOrientation(LPD3DVECTOR orientation) override;
    HRESULT STDMETHODCALLTYPE GetConeOutsideVolume(LPLONG volume) override;
    HRESULT STDMETHODCALLTYPE GetMaxDistance(D3DVALUE* distance) override;
    HRESULT STDMETHODCALLTYPE GetMinDistance(D3DVALUE* distance) override;
    HRESULT STDMETHODCALLTYPE GetMode(LPDWORD mode) override;
    HRESULT STDMETHODCALLTYPE GetPosition(LPD3DVECTOR position) override;
    HRESULT STDMETHODCALLTYPE GetVelocity(LPD3DVECTOR velocity) override;
    HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DBUFFER buffer, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetConeAngles(DWORD inside, DWORD outside, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetConeOutsideVolume(LONG volume, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetMaxDistance(D3DVALUE distance, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetMinDistance(D3DVALUE distance, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetMode(DWORD mode, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;

    // IDirectSoundNotify
    HRESULT STDMETHODCALLTYPE SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY notifies) override;

private:
    friend class WinComObject<DSoundBuffer, IDirectSoundBuffer8, IDirectSound3DBuffer, IDirectSoundNotify>;
    ~DSoundBuffer();
    template <class F>
    HRESULT Update3D(DWORD apply, F change);

    struct PendingLock {
        std::unique_ptr<uint8_t[]> shadow;
        DWORD offset;
        DWORD bytes1;
        DWORD bytes2;
    };

    std::shared_ptr<DSMixer> mixer_;
    DWORD flags_;
    bool primary_;
    DWORD size_ = 0;
    Voice voice_;                     // under the mixer lock
    std::vector<PendingLock> locks_;  // under the mixer lock
    bool primaryPlaying_ = false;     // under the mixer lock
};

// The listener lives on the primary buffer and holds a reference to it.
class DSoundListener final : public WinComObject<DSoundListener, IDirectSound3DListener> {
public:
    DSoundListener(std::shared_ptr<DSMixer> mixer, IDirectSoundBuffer* primary);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE GetAllParameters(LPDS3DLISTENER listener) override;
    HRESULT STDMETHODCALLTYPE GetDistanceFactor(D3DVALUE* factor) override;
    HRESULT STDMETHODCALLTYPE GetDopplerFactor(D3DVALUE* factor) override;
    HRESULT STDMETHODCALLTYPE GetOrientation(LPD3DVECTOR front, LPD3DVECTOR top) override;
    HRESULT STDMETHODCALLTYPE GetPosition(LPD3DVECTOR position) override;
    HRESULT STDMETHODCALLTYPE GetRolloffFactor(D3DVALUE* factor) override;
    HRESULT STDMETHODCALLTYPE GetVelocity(LPD3DVECTOR velocity) override;
    HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DLISTENER listener, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetDistanceFactor(D3DVALUE factor, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetDopplerFactor(D3DVALUE factor, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetOrientation(D3DVALUE xFront, D3DVALUE yFront, D3DVALUE zFront, D3DVALUE xTop,
                                             D3DVALUE yTop, D3DVALUE zTop, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetRolloffFactor(D3DVALUE factor, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE CommitDeferredSettings() override;

private:
    friend class WinComObject<DSoundListener, IDirectSound3DListener>;
    ~DSoundListener();
    template <class F>
    HRESULT Update(DWORD apply, F change);

    std::shared_ptr<DSMixer> mixer_;
    IDirectSoundBuffer* primary_;
};

class DSoundDevice final : public WinComObject<DSoundDevice, IDirectSound8> {
public:
    explicit DSoundDevice(std::shared_ptr<DSMixer> mixer);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** buffer,
                                                LPUNKNOWN outer) override;
    HRESULT STDMETHODCALLTYPE GetCaps(DSCAPS* caps) override;
    HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(IDirectSoundBuffer* original,
                                                   IDirectSoundBuffer** duplicate) override;
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) override;
    HRESULT STDMETHODCALLTYPE Compact() override;
    HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD config) override;
    HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD config) override;
    HRESULT STDMETHODCALLTYPE Initialize(const GUID* device) override;
    HRESULT STDMETHODCALLTYPE VerifyCertification(LPDWORD certified) override;

private:
    friend class WinComObject<DSoundDevice, IDirectSound8>;
    ~DSoundDevice();

    std::shared_ptr<DSMixer> mixer_;
    DWORD speakerConfig_ = 4;  // DSSPEAKER_STEREO
};

}  // namespace zyn::dsound
