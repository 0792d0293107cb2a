// DirectSound 8 look-alike: the device object, primary and secondary buffers, 3D buffers, the 3D
// listener and position notifications, with the documented names, flags, codes and GUIDs.
//
// Mixing is ours (DSoundMixer.h): every playing secondary buffer is resampled, attenuated and
// panned into the primary buffer's format, and the play cursor advances exactly by what the
// mixer consumed. A real device plays through SDL2 audio; a silent sink (DSoundTestHooks.h)
// mixes the same way on a virtual clock into memory. Buffers are never lost here: Restore is a
// no-op that succeeds and DSERR_BUFFERLOST is never returned. Effects (SetFX) are not offered.
//
// Threads: any thread may call any method; the mixer runs on the audio thread (or on the caller
// of the test hook) and takes the device lock for each mixing step.
#pragma once

#include "platform/d3d9/d3d9types.h"  // D3DVECTOR, D3DVALUE
#include "platform/win32/WinMmio.h"   // WAVEFORMATEX
#include "platform/win32/WinTypes.h"

#ifndef D3DVALUE_DEFINED
#define D3DVALUE_DEFINED
using D3DVALUE = float;
#endif
using LPD3DVECTOR = D3DVECTOR*;

// ---- result codes ---------------------------------------------------------------------------
#define MAKE_DSHRESULT(code) MAKE_HRESULT(1, 0x878, code)
constexpr HRESULT DS_OK = S_OK;
// Severity is 0 here, so SUCCEEDED is true for this value although it is not DS_OK.
// DSERR_ALLOCATED has the same code 10 with severity 1: the two are 0x0878000A and 0x8878000A.
// Test results with SUCCEEDED or FAILED rather than by comparing with DS_OK.
constexpr HRESULT DS_NO_VIRTUALIZATION = MAKE_HRESULT(0, 0x878, 10);
constexpr HRESULT DSERR_ALLOCATED = MAKE_DSHRESULT(10);
constexpr HRESULT DSERR_CONTROLUNAVAIL = MAKE_DSHRESULT(30);
// An alias of a general COM code, like the other names here that are not built with
// MAKE_DSHRESULT. A switch that lists both names of such a pair does not compile, because the case
// values are equal.
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_INVALIDCALL = MAKE_DSHRESULT(50);
constexpr HRESULT DSERR_GENERIC = E_FAIL;
constexpr HRESULT DSERR_PRIOLEVELNEEDED = MAKE_DSHRESULT(70);
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DSERR_BADFORMAT = MAKE_DSHRESULT(100);
constexpr HRESULT DSERR_UNSUPPORTED = E_NOTIMPL;
constexpr HRESULT DSERR_NODRIVER = MAKE_DSHRESULT(120);
constexpr HRESULT DSERR_ALREADYINITIALIZED = MAKE_DSHRESULT(130);
constexpr HRESULT DSERR_NOAGGREGATION = CLASS_E_NOAGGREGATION;
constexpr HRESULT DSERR_BUFFERLOST = MAKE_DSHRESULT(150);
constexpr HRESULT DSERR_OTHERAPPHASPRIO = MAKE_DSHRESULT(160);
constexpr HRESULT DSERR_UNINITIALIZED = MAKE_DSHRESULT(170);
constexpr HRESULT DSERR_NOINTERFACE = E_NOINTERFACE;
constexpr HRESULT DSERR_ACCESSDENIED = E_ACCESSDENIED;
constexpr HRESULT DSERR_BUFFERTOOSMALL = MAKE_DSHRESULT(180);
constexpr HRESULT DSERR_DS8_REQUIRED = MAKE_DSHRESULT(190);
constexpr HRESULT DSERR_SENDLOOP = MAKE_DSHRESULT(200);
constexpr HRESULT DSERR_BADSENDBUFFERGUID = MAKE_DSHRESULT(210);
constexpr HRESULT DSERR_FXUNAVAILABLE = MAKE_DSHRESULT(220);
// The codes are decimal: 4449 is 0x1161, which makes the whole value 0x88781161 in a debugger or
// log.
constexpr HRESULT DSERR_OBJECTNOTFOUND = MAKE_DSHRESULT(4449);

// ---- flags and limits -----------------------------------------------------------------------
constexpr DWORD DSSCL_NORMAL = 1;
// The levels are consecutive numbers, not bits: DSSCL_EXCLUSIVE (3) equals DSSCL_NORMAL |
// DSSCL_PRIORITY. Compare whole values, since a mask test for DSSCL_PRIORITY would match exclusive
// as well.
constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSSCL_EXCLUSIVE = 3;
constexpr DWORD DSSCL_WRITEPRIMARY = 4;

// The DSBCAPS_ constants are separate bits, combined with | in the dwFlags field of a buffer
// description. The CTRL bits state at creation which controls the buffer is going to use, so they
// have to be chosen before the first SetVolume, SetPan or SetFrequency call.
constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001u;
constexpr DWORD DSBCAPS_STATIC = 0x00000002u;
constexpr DWORD DSBCAPS_LOCHARDWARE = 0x00000004u;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008u;
constexpr DWORD DSBCAPS_CTRL3D = 0x00000010u;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020u;
constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040u;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080u;
constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100u;
constexpr DWORD DSBCAPS_CTRLFX = 0x00000200u;
constexpr DWORD DSBCAPS_STICKYFOCUS = 0x00004000u;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000u;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000u;
constexpr DWORD DSBCAPS_MUTE3DATMAXDISTANCE = 0x00020000u;
constexpr DWORD DSBCAPS_LOCDEFER = 0x00040000u;
constexpr DWORD DSBCAPS_TRUEPLAYPOSITION = 0x00080000u;

constexpr DWORD DSBPLAY_LOOPING = 0x00000001u;

// Status bits are numbered differently from the flags they resemble. DSBPLAY_LOOPING is 1, which
// in a status word means playing, while looping is 4 there; DSBCAPS_LOCSOFTWARE (8) reads as
// DSBSTATUS_LOCHARDWARE. Test a status with DSBSTATUS_ names alone.
constexpr DWORD DSBSTATUS_PLAYING = 0x00000001u;
constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002u;
constexpr DWORD DSBSTATUS_LOOPING = 0x00000004u;
constexpr DWORD DSBSTATUS_LOCHARDWARE = 0x00000008u;
constexpr DWORD DSBSTATUS_LOCSOFTWARE = 0x00000010u;
constexpr DWORD DSBSTATUS_TERMINATED = 0x00000020u;

constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001u;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002u;

// Volume is in hundredths of a decibel and can only attenuate, because the maximum is 0. For
// example -600 is -6 dB, about half the amplitude, and -10000 is -100 dB, a factor of 0.00001.
constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
// Pan uses the same hundredths of a decibel. The sign picks the side that is favoured, and the
// opposite channel is the one attenuated; 0 leaves both at full level.
constexpr LONG DSBPAN_LEFT = -10000;
constexpr LONG DSBPAN_CENTER = 0;
constexpr LONG DSBPAN_RIGHT = 10000;
// A request for the rate in the buffer's own format, not a rate. It lies below DSBFREQUENCY_MIN,
// so a range check has to let 0 through before it compares with 100 and 200000.
constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 200000;
constexpr DWORD DSBSIZE_MIN = 4;
// 268435455 bytes. An offset and a length that both stay within this limit add up to at most
// 0x1FFFFFFE, so their sum cannot overflow a DWORD when a region wraps.
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFFu;
// Unlike the two sizes above this is a duration and must be converted with the format's byte rate:
// at 44100 Hz, 16-bit stereo (176400 bytes per second), 150 ms is 26460 bytes.
constexpr DWORD DSBSIZE_FX_MIN = 150;  // milliseconds of audio
// Lies above DSBSIZE_MAX, so it cannot collide with the offset of a real byte in a buffer.
constexpr DWORD DSBPN_OFFSETSTOP = 0xFFFFFFFFu;

// The modes are alternatives, not bits. Because normal is 0, it can be recognised only by
// comparison, not by a mask.
constexpr DWORD DS3DMODE_NORMAL = 0;
constexpr DWORD DS3DMODE_HEADRELATIVE = 1;
constexpr DWORD DS3DMODE_DISABLE = 2;
constexpr DWORD DS3D_IMMEDIATE = 0;
// Value for the apply argument of the 3D setters. A deferred change waits for
// CommitDeferredSettings, which lets several moves take effect together instead of one after
// another.
constexpr DWORD DS3D_DEFERRED = 1;
constexpr float DS3D_DEFAULTMINDISTANCE = 1.0f;
constexpr float DS3D_DEFAULTMAXDISTANCE = 1000000000.0f;
constexpr float DS3D_DEFAULTDISTANCEFACTOR = 1.0f;
constexpr float DS3D_DEFAULTROLLOFFFACTOR = 1.0f;
constexpr float DS3D_DEFAULTDOPPLERFACTOR = 1.0f;
constexpr float DS3D_MINROLLOFFFACTOR = 0.0f;
constexpr float DS3D_MAXROLLOFFFACTOR = 10.0f;
// A full circle puts every direction inside the cone, so a buffer with default angles sounds the
// same whichever way it faces. The default outside volume of 0 (no attenuation) agrees with that.
constexpr DWORD DS3D_DEFAULTCONEANGLE = 360;
constexpr LONG DS3D_DEFAULTCONEOUTSIDEVOLUME = DSBVOLUME_MAX;

// ---- GUIDs ----------------------------------------------------------------------------------
inline constexpr GUID DS3DALG_DEFAULT = GUID_NULL;
inline constexpr GUID DS3DALG_NO_VIRTUALIZATION = {
    0xc241333f, 0x1c1b, 0x11d2, {0x94, 0xf5, 0x00, 0xc0, 0x4f, 0xc2, 0x8a, 0xca}};
inline constexpr GUID DS3DALG_HRTF_FULL = {
    0xc2413340, 0x1c1b, 0x11d2, {0x94, 0xf5, 0x00, 0xc0, 0x4f, 0xc2, 0x8a, 0xca}};
inline constexpr GUID DS3DALG_HRTF_LIGHT = {
    0xc2413342, 0x1c1b, 0x11d2, {0x94, 0xf5, 0x00, 0xc0, 0x4f, 0xc2, 0x8a, 0xca}};
inline constexpr GUID DSDEVID_DefaultPlayback = {
    0xdef00000, 0x9c6d, 0x47ed, {0xaa, 0xf1, 0x4d, 0xda, 0x8f, 0x2b, 0x5c, 0x03}};

// Interfaces are recognised by the value of these identifiers, so a changed digit makes
// QueryInterface miss the interface without any compile error. Being inline, each one is a single
// object shared by all the source files that include this header.
inline constexpr IID IID_IDirectSound = {0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr IID IID_IDirectSound8 = {0xC50A7E93, 0xF395, 0x4834, {0x9E, 0xF6, 0x7F, 0xA9, 0x9D, 0xE5, 0x09, 0x66}};
inline constexpr IID IID_IDirectSoundBuffer = {
    0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr IID IID_IDirectSoundBuffer8 = {
    0x6825a449, 0x7524, 0x4d82, {0x92, 0x0f, 0x50, 0xe3, 0x6a, 0xb3, 0xab, 0x1e}};
inline constexpr IID IID_IDirectSound3DListener = {
    0x279AFA84, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr IID IID_IDirectSound3DBuffer = {
    0x279AFA86, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr IID IID_IDirectSoundNotify = {
    0xb0210783, 0x89cd, 0x11d0, {0xaf, 0x08, 0x00, 0xa0, 0xc9, 0x25, 0xcd, 0x16}};
// The names ending in 8 are the same identifiers, so a query by either name is the same request.
// IDirectSound8 and IDirectSoundBuffer8 differ: they have identifiers of their own because they
// add methods.
#define IID_IDirectSound3DListener8 IID_IDirectSound3DListener
#define IID_IDirectSound3DBuffer8 IID_IDirectSound3DBuffer
#define IID_IDirectSoundNotify8 IID_IDirectSoundNotify

// ---- records --------------------------------------------------------------------------------
// DSBUFFERDESC holds a pointer: its size is sizeof(DSBUFFERDESC) on this build (40 bytes on
// 64-bit), never the 32-bit literal 36. The DirectX 7 form without the algorithm GUID is
// accepted too (sizeof(DSBUFFERDESC1)).
struct DSBUFFERDESC {
    // Set by the caller before the call, and the means of telling the two forms apart. On 64-bit,
    // four DWORDs (16), the pointer (8) and the GUID (16) make 40; without the GUID it is 24.
    DWORD dwSize;
    DWORD dwFlags;
    // Counts bytes, not frames: one second of 44100 Hz 16-bit stereo needs 176400.
    DWORD dwBufferBytes;
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;
    // Lies past the end of a DSBUFFERDESC1, so it may be read only after dwSize has shown that the
    // longer form was passed.
    GUID guid3DAlgorithm;
};
// Repeats the first five fields of DSBUFFERDESC in the same order and at the same offsets. Keep
// the two in step, since a description of either form arrives through the same LPCDSBUFFERDESC
// parameter.
struct DSBUFFERDESC1 {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;
};
using LPDSBUFFERDESC = DSBUFFERDESC*;
using LPCDSBUFFERDESC = const DSBUFFERDESC*;

// A record the caller allocates and GetCaps fills; dwSize is to be set beforehand, as with the
// other sized records here.
struct DSCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD dwPrimaryBuffers;
    DWORD dwMaxHwMixingAllBuffers;
    DWORD dwMaxHwMixingStaticBuffers;
    DWORD dwMaxHwMixingStreamingBuffers;
    DWORD dwFreeHwMixingAllBuffers;
    DWORD dwFreeHwMixingStaticBuffers;
    DWORD dwFreeHwMixingStreamingBuffers;
    DWORD dwMaxHw3DAllBuffers;
    DWORD dwMaxHw3DStaticBuffers;
    DWORD dwMaxHw3DStreamingBuffers;
    DWORD dwFreeHw3DAllBuffers;
    DWORD dwFreeHw3DStaticBuffers;
    DWORD dwFreeHw3DStreamingBuffers;
    DWORD dwTotalHwMemBytes;
    DWORD dwFreeHwMemBytes;
    DWORD dwMaxContigFreeHwMemBytes;
    DWORD dwUnlockTransferRateHwBuffers;
    DWORD dwPlayCpuOverheadSwBuffers;
    DWORD dwReserved1;
    DWORD dwReserved2;
};
// 24 DWORD fields of 4 bytes. The check stops the build if a field is added, dropped or widened,
// which would shift the offsets that callers rely on.
static_assert(sizeof(DSCAPS) == 96);
constexpr DWORD DSCAPS_PRIMARYMONO = 0x00000001u;
constexpr DWORD DSCAPS_PRIMARYSTEREO = 0x00000002u;
constexpr DWORD DSCAPS_PRIMARY8BIT = 0x00000004u;
constexpr DWORD DSCAPS_PRIMARY16BIT = 0x00000008u;
constexpr DWORD DSCAPS_CONTINUOUSRATE = 0x00000010u;
constexpr DWORD DSCAPS_EMULDRIVER = 0x00000020u;
// The secondary bits are the four primary format bits moved up by eight: DSCAPS_PRIMARY16BIT (0x8)
// becomes 0x800.
constexpr DWORD DSCAPS_SECONDARYMONO = 0x00000100u;
constexpr DWORD DSCAPS_SECONDARYSTEREO = 0x00000200u;
constexpr DWORD DSCAPS_SECONDARY8BIT = 0x00000400u;
constexpr DWORD DSCAPS_SECONDARY16BIT = 0x00000800u;

// The record that a buffer's GetCaps fills. The DSBCAPS_ constants belong in its dwFlags; the
// similarly named DSCAPS_ ones belong to the device record.
struct DSBCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwUnlockTransferRate;
    DWORD dwPlayCpuOverhead;
};
static_assert(sizeof(DSBCAPS) == 20);

struct DS3DBUFFER {
    DWORD dwSize;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    // Cone angles are in degrees and measure the whole cone: 90 reaches 45 degrees to either side
    // of vConeOrientation. The outside angle should be no smaller than the inside one.
    DWORD dwInsideConeAngle;
    DWORD dwOutsideConeAngle;
    D3DVECTOR vConeOrientation;
    LONG lConeOutsideVolume;
    D3DVALUE flMinDistance;
    D3DVALUE flMaxDistance;
    DWORD dwMode;
};
// 4 for the size, 36 for three vectors, 8 for the angles, 4 for the volume, 8 for the distances
// and 4 for the mode. DS3DLISTENER is 64 bytes too, so dwSize cannot reveal that the wrong one of
// these two records was passed.
static_assert(sizeof(DS3DBUFFER) == 64);
using LPDS3DBUFFER = DS3DBUFFER*;
using LPCDS3DBUFFER = const DS3DBUFFER*;

struct DS3DLISTENER {
    DWORD dwSize;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    D3DVECTOR vOrientFront;
    D3DVECTOR vOrientTop;
    D3DVALUE flDistanceFactor;
    D3DVALUE flRolloffFactor;
    D3DVALUE flDopplerFactor;
};
// 4 for the size, four vectors of 12 and three factors of 4.
static_assert(sizeof(DS3DLISTENER) == 64);
using LPDS3DLISTENER = DS3DLISTENER*;
using LPCDS3DLISTENER = const DS3DLISTENER*;

struct DSBPOSITIONNOTIFY {
    DWORD dwOffset;
    // The event is signalled later, as the buffer plays or stops, so the handle has to stay open
    // for as long as the position is registered. With a pointer-sized HANDLE on 64-bit, 4 bytes of
    // padding precede it; step through arrays by sizeof.
    HANDLE hEventNotify;
};
using LPCDSBPOSITIONNOTIFY = const DSBPOSITIONNOTIFY*;

struct DSEFFECTDESC;  // effects are not offered; SetFX refuses every request

// ---- interfaces -----------------------------------------------------------------------------
struct IDirectSoundBuffer;

// Callers reach these methods by their position in the virtual table, after the three of IUnknown.
// Reordering them, or inserting one in the middle, breaks code built against the old order.
struct IDirectSound : IUnknown {
    // Hands out the base interface even on an IDirectSound8 object. A caller that needs
    // IDirectSoundBuffer8 asks the new buffer for it with QueryInterface, then releases each
    // reference it holds.
    virtual HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** buffer,
                                                        LPUNKNOWN outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCaps(DSCAPS* caps) = 0;
    virtual HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(IDirectSoundBuffer* original,
                                                           IDirectSoundBuffer** duplicate) = 0;
    // Takes one of the DSSCL_ levels, not a combination of them.
    virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) = 0;
    virtual HRESULT STDMETHODCALLTYPE Compact() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD config) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD config) = 0;
    virtual HRESULT STDMETHODCALLTYPE Initialize(const GUID* device) = 0;

protected:
    // Protected and not virtual, so delete through an interface pointer does not compile. Lifetime
    // goes through AddRef and Release, and a virtual destructor would also add entries to the
    // method table. The other interfaces do the same.
    ~IDirectSound() = default;
};

// Appends its method after those inherited, so a pointer to it also serves wherever an
// IDirectSound is expected.
struct IDirectSound8 : IDirectSound {
    virtual HRESULT STDMETHODCALLTYPE VerifyCertification(LPDWORD certified) = 0;

protected:
    ~IDirectSound8() = default;
};

// The usual path is Lock, write the samples, Unlock, then Play. A streaming caller keeps polling
// GetCurrentPosition, or waits for notifications, and refills the part that the play cursor has
// already left behind.
struct IDirectSoundBuffer : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetCaps(DSBCAPS* caps) = 0;
    // Byte offsets of the play cursor (next byte the mixer reads) and the write cursor (first
    // byte it is safe to write: the play cursor plus what the mixer takes in one step).
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) = 0;
    // The byte count is separate from the structure because a WAVEFORMATEX can be followed by
    // cbSize extra bytes, so sizeof(WAVEFORMATEX) is not enough for every format.
    virtual HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, DWORD bytes, LPDWORD written) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) = 0;
    virtual HRESULT STDMETHODCALLTYPE Initialize(IDirectSound* sound, LPCDSBUFFERDESC desc) = 0;
    // Two parts when the region wraps past the end of the buffer; the second pointer is null
    // (and its size 0) when it does not.
    virtual HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* ptr1, LPDWORD bytes1, LPVOID* ptr2,
                                           LPDWORD bytes2, DWORD flags) = 0;
    // Without DSBPLAY_LOOPING the sound runs once to the end of the buffer; a streaming buffer
    // needs the flag to wrap round to its start.
    virtual HRESULT STDMETHODCALLTYPE Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    // A byte offset, so it should fall on a frame boundary: with 4-byte frames (16-bit stereo)
    // frame 1000 is byte 4000. Replaying a stopped sound from its beginning takes a call with 0.
    virtual HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) = 0;
    // Meant for the primary buffer, whose format is the one everything is mixed into. A secondary
    // buffer gets its format from the description at creation.
    virtual HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPan(LONG pan) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) = 0;
    // Does not rewind: Play continues from the same position.
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    // Takes back both pointers from Lock, with the bytes written through each. Locking 300 bytes
    // at offset 900 of a 1000-byte buffer gives 100 bytes at 900 and 200 at 0, and both parts
    // belong in this one call.
    virtual HRESULT STDMETHODCALLTYPE Unlock(LPVOID ptr1, DWORD bytes1, LPVOID ptr2, DWORD bytes2) = 0;
    virtual HRESULT STDMETHODCALLTYPE Restore() = 0;

protected:
    ~IDirectSoundBuffer() = default;
};

// Reached with QueryInterface and IID_IDirectSoundBuffer8. The additions follow the inherited
// methods, so the base part of the table keeps its order.
struct IDirectSoundBuffer8 : IDirectSoundBuffer {
    virtual HRESULT STDMETHODCALLTYPE SetFX(DWORD count, DSEFFECTDESC* effects, LPDWORD results) = 0;
    virtual HRESULT STDMETHODCALLTYPE AcquireResources(DWORD flags, DWORD count, LPDWORD results) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetObjectInPath(REFGUID object, DWORD index, REFGUID iid, LPVOID* out) = 0;

protected:
    ~IDirectSoundBuffer8() = default;
};

// The single point of hearing for a device, obtained by QueryInterface from a primary buffer
// created with DSBCAPS_CTRL3D.
struct IDirectSound3DListener : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetAllParameters(LPDS3DLISTENER listener) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDistanceFactor(D3DVALUE* factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDopplerFactor(D3DVALUE* factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOrientation(LPD3DVECTOR front, LPD3DVECTOR top) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPosition(LPD3DVECTOR position) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRolloffFactor(D3DVALUE* factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVelocity(LPD3DVECTOR velocity) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DLISTENER listener, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDistanceFactor(D3DVALUE factor, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDopplerFactor(D3DVALUE factor, DWORD apply) = 0;
    // Front and top travel together because they describe one rotation and should be at right
    // angles. With front (0,0,1) and top (0,1,0), the listener's right is +x in DirectSound's
    // left-handed axes.
    virtual HRESULT STDMETHODCALLTYPE SetOrientation(D3DVALUE xFront, D3DVALUE yFront, D3DVALUE zFront, D3DVALUE xTop,
                                                     D3DVALUE yTop, D3DVALUE zTop, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRolloffFactor(D3DVALUE factor, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
    // Applies what was set with DS3D_DEFERRED, on the 3D buffers as well as on the listener; the
    // buffer interface has no commit of its own.
    virtual HRESULT STDMETHODCALLTYPE CommitDeferredSettings() = 0;

protected:
    ~IDirectSound3DListener() = default;
};
using IDirectSound3DListener8 = IDirectSound3DListener;

// The position of one sound, obtained by QueryInterface from a secondary buffer created with
// DSBCAPS_CTRL3D.
struct IDirectSound3DBuffer : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetAllParameters(LPDS3DBUFFER buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConeAngles(LPDWORD inside, LPDWORD outside) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConeOrientation(LPD3DVECTOR orientation) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConeOutsideVolume(LPLONG volume) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaxDistance(D3DVALUE* distance) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMinDistance(D3DVALUE* distance) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMode(LPDWORD mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPosition(LPD3DVECTOR position) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVelocity(LPD3DVECTOR velocity) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DBUFFER buffer, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetConeAngles(DWORD inside, DWORD outside, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
    // In the same hundredths of a decibel as SetVolume, so the valid range is DSBVOLUME_MIN to
    // DSBVOLUME_MAX.
    virtual HRESULT STDMETHODCALLTYPE SetConeOutsideVolume(LONG volume, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMaxDistance(D3DVALUE distance, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMinDistance(D3DVALUE distance, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMode(DWORD mode, DWORD apply) = 0;
    // The coordinates are relative to the listener in DS3DMODE_HEADRELATIVE and are world
    // coordinates in DS3DMODE_NORMAL.
    virtual HRESULT STDMETHODCALLTYPE SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
    // Feeds the Doppler shift and does not move the sound: the caller has to update the position
    // separately.
    virtual HRESULT STDMETHODCALLTYPE SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;

protected:
    ~IDirectSound3DBuffer() = default;
};
using IDirectSound3DBuffer8 = IDirectSound3DBuffer;

// Obtained by QueryInterface from a buffer created with DSBCAPS_CTRLPOSITIONNOTIFY.
struct IDirectSoundNotify : IUnknown {
    // Each event is set when the play cursor passes its offset, or at Stop for DSBPN_OFFSETSTOP.
    // Only while the buffer is stopped, as documented (DSERR_INVALIDCALL while playing).
    virtual HRESULT STDMETHODCALLTYPE SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY notifies) = 0;

protected:
    ~IDirectSoundNotify() = default;
};
using IDirectSoundNotify8 = IDirectSoundNotify;

using LPDIRECTSOUND = IDirectSound*;
using LPDIRECTSOUND8 = IDirectSound8*;
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;
using LPDIRECTSOUNDBUFFER8 = IDirectSoundBuffer8*;
using LPDIRECTSOUND3DLISTENER = IDirectSound3DListener*;
using LPDIRECTSOUND3DBUFFER = IDirectSound3DBuffer*;
using LPDIRECTSOUNDNOTIFY = IDirectSoundNotify*;

// Creates the device object on the default playback device (null, DSDEVID_DefaultPlayback).
// DSERR_NODRIVER when there is no audio device (or the test hook chose none); DSERR_NOAGGREGATION
// with an outer unknown; DSERR_INVALIDPARAM for a null out pointer; DSERR_NODRIVER for any other
// device GUID. The object starts at cooperative level 0: SetCooperativeLevel comes first.
HRESULT WINAPI DirectSoundCreate8(const GUID* device, LPDIRECTSOUND8* sound, LPUNKNOWN outer);
