// The DirectSound look-alike through the silent sink: what a listener hears, cursor by cursor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/dsound/DSoundTestHooks.h"
#include "platform/dsound/dsound.h"
#include "platform/win32/WinThread.h"
#include "tests/common/PcmFormat.h"

namespace {

// A made-up handle that is not null, since SetCooperativeLevel refuses a null window.
const HWND kWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));

using testaudio::Pcm;

// Joins little-endian byte pairs without relying on the host's byte order: 0x38, 0xFF becomes
// 0xFF38, which is -200. In stereo output the even indexes are left and the odd ones right.
std::vector<int16_t> AsS16(const std::vector<uint8_t>& bytes)
{
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return s;
}

// Sets up a device and a primary buffer at 44100 Hz, stereo, 16-bit. The silent sink moves when a
// test advances it, so positions and samples can be worked out exactly rather than waited for.
class DSoundTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Chosen before the device is created, because creation depends on it: with no output it
        // fails with DSERR_NODRIVER.
        DSoundTest::SetOutput(DSoundTest::Output::Silent);
        ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
        // Without the priority level, creating the primary buffer below would fail with
        // DSERR_PRIOLEVELNEEDED.
        ASSERT_EQ(ds->SetCooperativeLevel(kWindow, DSSCL_PRIORITY), DS_OK);
        DSBUFFERDESC d{};
        d.dwSize = sizeof(d);
        // DSBCAPS_CTRL3D on the primary is what allows a 3D listener to be obtained from it.
        d.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRL3D;
        ASSERT_EQ(ds->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
        WAVEFORMATEX f = Pcm(2, 44100, 16);
        f.cbSize = 18;  // ignored for PCM
        ASSERT_EQ(primary->SetFormat(&f), DS_OK);
        // Throws away anything captured during setup, so the first Hear of a test starts at that
        // test's own first frame.
        DSoundTest::TakeCapture();
    }
    void TearDown() override
    {
        if (primary)
            primary->Release();
        if (ds)
            ds->Release();
        // Restored after the device is gone, so the next test does not inherit the silent sink.
        DSoundTest::SetOutput(DSoundTest::Output::Device);
    }

    // A secondary buffer holding `data`, in `format`, with `flags`.
    IDirectSoundBuffer8* Make(const WAVEFORMATEX& format, const std::vector<uint8_t>& data, DWORD flags = 0)
    {
        // A local copy, because the descriptor takes a pointer to a non-const format.
        WAVEFORMATEX f = format;
        DSBUFFERDESC d{};
        d.dwSize = sizeof(d);
        d.dwFlags = flags | DSBCAPS_GETCURRENTPOSITION2;
        d.dwBufferBytes = static_cast<DWORD>(data.size());
        d.lpwfxFormat = &f;
        IDirectSoundBuffer* b = nullptr;
        EXPECT_TRUE(SUCCEEDED(ds->CreateSoundBuffer(&d, &b, nullptr)));
        if (b == nullptr)
            return nullptr;
        IDirectSoundBuffer8* b8 = nullptr;
        // The query adds a reference of its own, so the first interface can be released at once.
        // The caller owns the returned one and must release it.
        EXPECT_EQ(b->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&b8)), S_OK);
        b->Release();
        void* p1;
        DWORD n1;
        // DSBLOCK_ENTIREBUFFER makes the offset and size of 0 irrelevant. The whole buffer comes
        // back as one part, so no second part is asked for.
        EXPECT_EQ(b8->Lock(0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
        std::memcpy(p1, data.data(), n1);
        EXPECT_EQ(b8->Unlock(p1, n1, nullptr, 0), DS_OK);
        return b8;
    }

    // Mixes that many output frames and returns just those, since taking the capture empties it.
    // Hear(12) gives 24 values in stereo. This suits 16-bit output; the 8-bit test reads the
    // capture bytes itself.
    std::vector<int16_t> Hear(uint32_t frames)
    {
        DSoundTest::Advance(frames);
        return AsS16(DSoundTest::TakeCapture());
    }

    IDirectSound8* ds = nullptr;
    IDirectSoundBuffer* primary = nullptr;
};

using DSoundMix = DSoundTestBase;

// The reverse of AsS16. The high byte is taken from an unsigned copy so that negative samples
// split cleanly: -200 gives 0x38, 0xFF.
std::vector<uint8_t> S16Bytes(const std::vector<int16_t>& s)
{
    std::vector<uint8_t> b;
    for (int16_t v : s) {
        b.push_back(static_cast<uint8_t>(v & 0xFF));
        b.push_back(static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF));
    }
    return b;
}

}  // namespace

TEST(DSoundCreate, NoDeviceIsNoDriver)
{
    DSoundTest::SetOutput(DSoundTest::Output::None);
    // Starts as a non-null dummy, so the null check below proves that the failed creation cleared
    // it.
    IDirectSound8* ds = reinterpret_cast<IDirectSound8*>(1);
    EXPECT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(ds, nullptr);
    DSoundTest::SetOutput(DSoundTest::Output::Silent);
    EXPECT_EQ(DirectSoundCreate8(nullptr, &ds, reinterpret_cast<IUnknown*>(1)), DSERR_NOAGGREGATION);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    // The refused call sets no level, which is why the primary buffer is turned down further on
    // with DSERR_PRIOLEVELNEEDED.
    EXPECT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DSERR_INVALIDPARAM);
    DSBUFFERDESC d{};
    d.dwSize = sizeof(d);
    d.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_PRIOLEVELNEEDED);
    ds->Release();
    DSoundTest::SetOutput(DSoundTest::Output::Device);
}

TEST_F(DSoundMix, StaticBufferPlaysItsExactSamplesThenStopsAndRewinds)
{
    // Mono 16-bit at the output rate: every sample reaches both channels unchanged.
    std::vector<int16_t> samples = {100, -200, 300, -32768, 32767, 7, 0, 1};
    IDirectSoundBuffer8* b = Make(Pcm(1, 44100, 16), S16Bytes(samples));
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    // Eight frames of sound and four more past the end, which must be silent.
    std::vector<int16_t> out = Hear(12);
    ASSERT_EQ(out.size(), 24u);
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(out[2 * i], samples[i]) << i;
        EXPECT_EQ(out[2 * i + 1], samples[i]) << i;
    }
    for (size_t i = samples.size() * 2; i < out.size(); ++i)
        EXPECT_EQ(out[i], 0);
    // Preset to values other than zero, so the zeros checked below must have been written by the
    // calls.
    DWORD status = 1, play = 9, write = 9;
    b->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 0u);
    // Playing again starts from the beginning.
    b->Play(0, 0, 0);
    out = Hear(1);
    EXPECT_EQ(out[0], 100);
    b->Release();
}

TEST_F(DSoundMix, CursorsAdvanceByWhatWasConsumedStopKeepsPosition)
{
    // 8-bit stereo at half the output rate: one source frame per two output frames.
    std::vector<uint8_t> data(2000, 0x80);
    // 2000 bytes at two bytes a frame are 1000 frames, so byte positions here are twice the frame
    // number.
    IDirectSoundBuffer8* b = Make(Pcm(2, 22050, 8), data);
    DWORD play, write, status;
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(write, 0u);  // stopped: write equals play
    b->Play(0, 0, DSBPLAY_LOOPING);
    b->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    Hear(100);
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 100u);  // 50 frames of 2 bytes
    // While playing, the write cursor runs ahead of the play cursor, unlike the stopped case above
    // where they are equal.
    EXPECT_GT(write, play);
    b->Stop();
    Hear(100);
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 100u);
    // Play after Stop carries on from byte 100. A rewind happens when a buffer runs out by itself,
    // not when it is stopped.
    b->Play(0, 0, DSBPLAY_LOOPING);
    // 1000 source frames are exactly one lap of 2000 bytes, so the cursor comes back to 100.
    Hear(2000);  // 1000 frames: wraps past the end of the 1000-frame buffer
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 100u);
    EXPECT_EQ(b->SetCurrentPosition(1001), DS_OK);
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 1000u);  // rounded down to a frame
    // The offset must lie inside the buffer: 1999 is the last byte, and the size itself is already
    // outside.
    EXPECT_EQ(b->SetCurrentPosition(2000), DSERR_INVALIDPARAM);
    b->Release();
}

TEST_F(DSoundMix, LockWrapsInTwoPartsAndUnlockWritesWhatWasReported)
{
    std::vector<int16_t> zeros(8, 0);
    IDirectSoundBuffer8* b = Make(Pcm(1, 44100, 16), S16Bytes(zeros));
    void *p1, *p2;
    DWORD n1, n2;
    // The buffer is 16 bytes. Eight bytes from offset 12 run 4 to the end, and the other 4 come
    // from the start.
    ASSERT_EQ(b->Lock(12, 8, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 4u);
    EXPECT_EQ(n2, 4u);
    ASSERT_NE(p2, nullptr);
    const int16_t a[2] = {11, 12}, c[2] = {21, 22};
    std::memcpy(p1, a, 4);
    std::memcpy(p2, c, 4);
    ASSERT_EQ(b->Unlock(p1, n1, p2, 2), DS_OK);  // only the first sample of part two written
    // An offset equal to the buffer size is refused, just as for the play position.
    EXPECT_EQ(b->Lock(16, 4, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(12, 8, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);  // wrap needs part two
    // One byte more than the whole buffer; a lock may wrap but not overlap itself.
    EXPECT_EQ(b->Lock(0, 17, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    // Nothing wraps here, so the second part must be reported as null with 0 bytes, replacing the
    // values left by the earlier lock.
    ASSERT_EQ(b->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(n2, 0u);
    EXPECT_EQ(static_cast<int16_t*>(p1)[0], 21);  // the lock shows the buffer's contents
    // An address that Lock did not hand out is refused.
    EXPECT_EQ(b->Unlock(reinterpret_cast<void*>(8), 4, nullptr, 0), DSERR_INVALIDPARAM);
    // Zero bytes written is a valid way to end a lock that was used for looking.
    b->Unlock(p1, 0, nullptr, 0);
    b->Play(0, 0, 0);
    std::vector<int16_t> out = Hear(8);
    // Byte 12 is sample 6, so 11 and 12 come last and 21 comes first. The 22 is missing because
    // Unlock was told of 2 bytes in part two, not 4.
    const int16_t expect[8] = {21, 0, 0, 0, 0, 0, 11, 12};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[2 * i], expect[i]) << i;
    b->Release();
}

TEST_F(DSoundMix, VolumePanFrequencyAndTheirControlFlags)
{
    std::vector<int16_t> level(64, 10000);
    IDirectSoundBuffer8* plain = Make(Pcm(1, 44100, 16), S16Bytes(level));
    LONG v;
    // A control that was not asked for at creation is refused, for reading as well as for setting.
    EXPECT_EQ(plain->SetVolume(-600), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->GetPan(&v), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
    plain->Release();

    IDirectSoundBuffer8* b =
        Make(Pcm(1, 44100, 16), S16Bytes(level), DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY);
    // Each value is one step outside its range: volume goes up to 0, pan to 10000 and frequency
    // down to 100.
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetPan(10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetFrequency(99), DSERR_INVALIDPARAM);
    // Volume is in hundredths of a decibel, so -600 is a factor of 10^(-6/20), or 0.5012.
    ASSERT_EQ(b->SetVolume(-600), DS_OK);  // -6 dB: about half
    ASSERT_EQ(b->SetPan(DSBPAN_RIGHT), DS_OK);
    b->Play(0, 0, DSBPLAY_LOOPING);
    std::vector<int16_t> out = Hear(4);
    EXPECT_EQ(out[0], 0);                    // left silenced by the pan
    EXPECT_NEAR(out[1], 10000 * 0.5012, 2);  // right at -6 dB
    b->SetVolume(0);
    // A negative pan leaves the left alone and lowers the right by that many hundredths of a
    // decibel: 20 dB is a tenth, so 10000 becomes 1000.
    b->SetPan(-2000);  // left full, right -20 dB
    out = Hear(2);
    EXPECT_EQ(out[0], 10000);
    EXPECT_NEAR(out[1], 1000, 1);
    // Twice the rate consumes two frames per output frame.
    b->SetPan(0);
    // Starts the count from zero again, so the position read below comes from the next ten frames
    // alone.
    b->SetCurrentPosition(0);
    ASSERT_EQ(b->SetFrequency(88200), DS_OK);
    DWORD f;
    b->GetFrequency(&f);
    EXPECT_EQ(f, 88200u);
    Hear(10);
    DWORD play;
    b->GetCurrentPosition(&play, nullptr);
    // 88200 over 44100 is 2 source frames per output frame, so 10 frames consume 20, at 2 bytes
    // each.
    EXPECT_EQ(play, 40u);
    b->Release();
}

TEST_F(DSoundMix, EightBitSilenceAndTwoVoicesSumAndClip)
{
    // Unsigned 8-bit samples are centred on 0x80 and scaled by 256, giving 0, 16384, -16384 and
    // 32512. Added to the other voice they make 30000, 46384, -46384 and 62512, and the last three
    // do not fit 16 bits.
    std::vector<uint8_t> eight = {0x80, 0xC0, 0x40, 0xFF};
    IDirectSoundBuffer8* a = Make(Pcm(1, 44100, 8), eight);
    std::vector<int16_t> loud = {30000, 30000, -30000, 30000};
    IDirectSoundBuffer8* b = Make(Pcm(1, 44100, 16), S16Bytes(loud));
    // Both are started before any frame is mixed, so their first samples fall in the same output
    // frame.
    a->Play(0, 0, 0);
    b->Play(0, 0, 0);
    std::vector<int16_t> out = Hear(4);
    EXPECT_EQ(out[0], 30000);   // 0x80 is silence
    EXPECT_EQ(out[2], 32767);   // 0x40*256 + 30000 clips
    EXPECT_EQ(out[4], -32768);  // -30000 - 64 * 256 clips too
    EXPECT_EQ(out[6], 32767);
    a->Release();
    b->Release();
}

TEST_F(DSoundMix, DuplicateSharesSamplesButNotPlayback)
{
    std::vector<int16_t> s = {1, 2, 3, 4};
    IDirectSoundBuffer8* a = Make(Pcm(1, 44100, 16), S16Bytes(s), DSBCAPS_CTRLVOLUME);
    IDirectSoundBuffer* dup = nullptr;
    ASSERT_EQ(ds->DuplicateSoundBuffer(a, &dup), DS_OK);
    void* p;
    DWORD n;
    // The write goes through the first buffer after the copy was made. Hearing 99 from the
    // duplicate shows that they share one block of memory, not equal contents.
    a->Lock(0, 2, &p, &n, nullptr, nullptr, 0);
    *static_cast<int16_t*>(p) = 99;
    a->Unlock(p, n, nullptr, 0);
    dup->Play(0, 0, 0);
    std::vector<int16_t> out = Hear(2);
    EXPECT_EQ(out[0], 99);
    EXPECT_EQ(out[2], 2);
    DWORD status;
    // The original stays stopped while its duplicate plays, so each has a play state of its own.
    a->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    IDirectSoundBuffer* primaryDup = nullptr;
    EXPECT_EQ(ds->DuplicateSoundBuffer(primary, &primaryDup), DSERR_INVALIDCALL);
    dup->Release();
    a->Release();
}

TEST_F(DSoundMix, CreateSoundBufferRefusals)
{
    WAVEFORMATEX mono = Pcm(1, 44100, 16), stereo = Pcm(2, 44100, 16), odd = Pcm(1, 44100, 16);
    // One 16-bit channel needs a block of 2 bytes, so 4 contradicts the other fields.
    odd.nBlockAlign = 4;
    WAVEFORMATEX adpcm = mono;
    // The rest still describes valid PCM, leaving the format tag as the sole reason for refusal.
    adpcm.wFormatTag = 2;
    // The rows down to "primary with frequency" are refusals; the last two succeed. "fx under 150
    // ms" asks for 13141 bytes where 150 ms needs 13230. The size of 36 is what the structure
    // measures with 32-bit pointers.
    struct Case {
        const char* what;
        DWORD size;
        DWORD flags;
        DWORD bytes;
        WAVEFORMATEX* format;
        GUID algorithm;
        HRESULT expected;
    } cases[] = {
        {"3D stereo", sizeof(DSBUFFERDESC), DSBCAPS_CTRL3D, 4096, &stereo, GUID_NULL, DSERR_INVALIDPARAM},
        {"3D with pan", sizeof(DSBUFFERDESC), DSBCAPS_CTRL3D | DSBCAPS_CTRLPAN, 4096, &mono, GUID_NULL,
         DSERR_INVALIDPARAM},
        {"hardware", sizeof(DSBUFFERDESC), DSBCAPS_LOCHARDWARE, 4096, &mono, GUID_NULL, DSERR_CONTROLUNAVAIL},
        {"two locations", sizeof(DSBUFFERDESC), DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE, 4096, &mono, GUID_NULL,
         DSERR_INVALIDPARAM},
        {"not PCM", sizeof(DSBUFFERDESC), 0, 4096, &adpcm, GUID_NULL, DSERR_BADFORMAT},
        {"block align", sizeof(DSBUFFERDESC), 0, 4096, &odd, GUID_NULL, DSERR_BADFORMAT},
        {"no format", sizeof(DSBUFFERDESC), 0, 4096, nullptr, GUID_NULL, DSERR_INVALIDPARAM},
        {"too small", sizeof(DSBUFFERDESC), 0, 3, &mono, GUID_NULL, DSERR_INVALIDPARAM},
        {"too big", sizeof(DSBUFFERDESC), 0, DSBSIZE_MAX + 1, &mono, GUID_NULL, DSERR_INVALIDPARAM},
        {"32-bit size literal", 36, 0, 4096, &mono, GUID_NULL, DSERR_INVALIDPARAM},
        {"algorithm without 3D", sizeof(DSBUFFERDESC), 0, 4096, &mono, DS3DALG_HRTF_FULL, DSERR_INVALIDPARAM},
        {"fx under 150 ms", sizeof(DSBUFFERDESC), DSBCAPS_CTRLFX, 44100 * 2 * 149 / 1000, &mono, GUID_NULL,
         DSERR_BUFFERTOOSMALL},
        {"primary with bytes", sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 4096, nullptr, GUID_NULL,
         DSERR_INVALIDPARAM},
        {"primary with frequency", sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLFREQUENCY, 0, nullptr,
         GUID_NULL, DSERR_INVALIDPARAM},
        {"HRTF substituted", sizeof(DSBUFFERDESC), DSBCAPS_CTRL3D, 4096, &mono, DS3DALG_HRTF_LIGHT,
         DS_NO_VIRTUALIZATION},
        {"DirectX 7 size", sizeof(DSBUFFERDESC1), DSBCAPS_STATIC, 4096, &mono, GUID_NULL, DS_OK},
    };
    for (const Case& c : cases) {
        DSBUFFERDESC d{};
        // The size tells the callee which version of the structure it has. DSBUFFERDESC1 ends
        // before the algorithm field, so the "DirectX 7 size" row must work without it.
        d.dwSize = c.size;
        d.dwFlags = c.flags;
        d.dwBufferBytes = c.bytes;
        d.lpwfxFormat = c.format;
        d.guid3DAlgorithm = c.algorithm;
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), c.expected) << c.what;
        // A buffer must come back exactly when the code is a success. That includes
        // DS_NO_VIRTUALIZATION, which is not DS_OK but still delivers one.
        EXPECT_EQ(b != nullptr, SUCCEEDED(c.expected)) << c.what;
        if (b)
            b->Release();
    }
}

TEST_F(DSoundMix, ThreeDDistanceAndDirection)
{
    IDirectSound3DListener* listener = nullptr;
    ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)), S_OK);
    DS3DLISTENER l{};
    // The size must be filled in before the call, as with the other DirectSound structures.
    l.dwSize = sizeof(l);
    ASSERT_EQ(listener->GetAllParameters(&l), DS_OK);
    // By default the listener faces along +z, which puts +x on the right.
    EXPECT_EQ(l.vOrientFront.z, 1.0f);
    EXPECT_EQ(l.flRolloffFactor, 1.0f);

    std::vector<int16_t> level(64, 8000);
    // The mute flag turns everything past the maximum distance silent, which the last part of this
    // test depends on.
    IDirectSoundBuffer8* b = Make(Pcm(1, 44100, 16), S16Bytes(level), DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE);
    IDirectSound3DBuffer* b3 = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3)), S_OK);
    DS3DBUFFER p{};
    p.dwSize = sizeof(p);
    ASSERT_EQ(b3->GetAllParameters(&p), DS_OK);
    EXPECT_EQ(p.flMinDistance, 1.0f);
    EXPECT_EQ(p.dwMode, DS3DMODE_NORMAL);
    // Ten units to the right: a tenth of the level, nothing on the left.
    ASSERT_EQ(b3->SetPosition(10, 0, 0, DS3D_IMMEDIATE), DS_OK);
    b->Play(0, 0, DSBPLAY_LOOPING);
    // The gain is the minimum distance over the actual one, 1/10, so 8000 becomes 800.
    std::vector<int16_t> out = Hear(2);
    EXPECT_EQ(out[0], 0);
    EXPECT_NEAR(out[1], 800, 1);
    // Deferred changes wait for the commit; turning the listener round swaps the sides.
    b3->SetPosition(0, 0, 2, DS3D_DEFERRED);
    listener->SetOrientation(0, 0, -1, 0, 1, 0, DS3D_DEFERRED);
    // Neither deferred change is in force yet. The sound still comes from the right, so the left
    // must still be silent.
    out = Hear(1);
    EXPECT_EQ(out[0], 0);
    // Applies both waiting changes, the buffer's position and the listener's orientation, in one
    // go.
    listener->CommitDeferredSettings();
    listener->SetPosition(0, 0, 0, DS3D_IMMEDIATE);
    b3->SetPosition(-4, 0, 0, DS3D_IMMEDIATE);  // left in the world, right for the turned listener
    out = Hear(1);
    EXPECT_EQ(out[0], 0);
    // At distance 4 the gain is 1/4, so 8000 becomes 2000.
    EXPECT_NEAR(out[1], 2000, 1);
    b3->SetMaxDistance(3, DS3D_IMMEDIATE);
    out = Hear(1);
    EXPECT_EQ(out[1], 0);  // muted beyond the maximum distance
    // Zero is refused as a minimum distance, and a mode of 3 is past the last defined one.
    EXPECT_EQ(b3->SetMinDistance(0, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    EXPECT_EQ(b3->SetMode(3, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    b3->Release();
    b->Release();
    listener->Release();
}

TEST_F(DSoundMix, PositionNotificationsFireWhenTheCursorPasses)
{
    // 400 bytes are 200 frames of 16-bit mono, so the notification at byte 200 falls at frame 100.
    std::vector<uint8_t> data(400, 0);
    IDirectSoundBuffer8* b = Make(Pcm(1, 44100, 16), data, DSBCAPS_CTRLPOSITIONNOTIFY);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
    // Auto-reset events: a successful wait clears the signal, so a later success has to come from
    // a new pass of the cursor.
    HANDLE half = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE stop = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    DSBPOSITIONNOTIFY n[2] = {{200, half}, {DSBPN_OFFSETSTOP, stop}};
    ASSERT_EQ(notify->SetNotificationPositions(2, n), DS_OK);
    b->Play(0, 0, DSBPLAY_LOOPING);
    // The positions are fixed while the buffer plays; they have to be set before Play.
    EXPECT_EQ(notify->SetNotificationPositions(2, n), DSERR_INVALIDCALL);
    // 99 frames end at byte 198, just short of the mark; the single frame after that reaches 200.
    Hear(99);
    // A timeout of 0 polls the event without waiting, as the mixing is already done by the time
    // Hear returns.
    EXPECT_EQ(WaitForSingleObject(half, 0), WAIT_TIMEOUT);
    Hear(1);
    EXPECT_EQ(WaitForSingleObject(half, 0), WAIT_OBJECT_0);
    Hear(150);  // wraps to byte 100 without passing 200 again
    EXPECT_EQ(WaitForSingleObject(half, 0), WAIT_TIMEOUT);
    // From byte 100 another 50 frames reach 200 for the second time.
    Hear(50);
    EXPECT_EQ(WaitForSingleObject(half, 0), WAIT_OBJECT_0);
    b->Stop();
    // DSBPN_OFFSETSTOP is tied to stopping rather than to a position, so the event is signalled by
    // Stop.
    EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_OBJECT_0);
    notify->Release();
    b->Release();
    CloseHandle(half);
    CloseHandle(stop);
}

TEST_F(DSoundMix, PrimaryFormatAndRefusals)
{
    WAVEFORMATEX f{};
    DWORD written = 0;
    ASSERT_EQ(primary->GetFormat(&f, sizeof(f), &written), DS_OK);
    EXPECT_EQ(f.nSamplesPerSec, 44100u);
    EXPECT_EQ(f.nChannels, 2);
    // Packed 24-bit is refused as a format. The next case has a usable format whose byte rate does
    // not match its other fields, and gets a different code.
    WAVEFORMATEX bad = Pcm(2, 44100, 24);
    EXPECT_EQ(primary->SetFormat(&bad), DSERR_BADFORMAT);
    bad = Pcm(2, 44100, 16);
    bad.nAvgBytesPerSec = 1;
    EXPECT_EQ(primary->SetFormat(&bad), DSERR_INVALIDPARAM);
    // Mono 8-bit output: the capture follows the format.
    WAVEFORMATEX m8 = Pcm(1, 8000, 8);
    // The refused formats before this changed nothing that lasts; this one succeeds and resets the
    // output rate, channels and sample size together.
    ASSERT_EQ(primary->SetFormat(&m8), DS_OK);
    EXPECT_EQ(DSoundTest::CaptureFormat().nSamplesPerSec, 8000u);
    std::vector<uint8_t> eight = {0x10, 0x20, 0x30, 0xF0};
    IDirectSoundBuffer8* b = Make(Pcm(1, 8000, 8), eight);
    b->Play(0, 0, 0);
    DSoundTest::Advance(5);
    std::vector<uint8_t> out = DSoundTest::TakeCapture();
    // Same rate, width and channel count, so the bytes pass through unchanged. The fifth frame is
    // past the end, and silence in unsigned 8-bit is 0x80, not 0.
    EXPECT_EQ(out, (std::vector<uint8_t>{0x10, 0x20, 0x30, 0xF0, 0x80}));
    void* p;
    DWORD n;
    // Writing to the primary directly needs a higher cooperative level than the DSSCL_PRIORITY set
    // in SetUp.
    EXPECT_EQ(primary->Lock(0, 4, &p, &n, nullptr, nullptr, 0), DSERR_PRIOLEVELNEEDED);
    EXPECT_EQ(primary->SetCurrentPosition(0), DSERR_INVALIDCALL);
    IDirectSoundBuffer8* p8 = nullptr;
    // The primary offers the older buffer interface alone, which is why the fixture holds it as
    // IDirectSoundBuffer.
    EXPECT_EQ(primary->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&p8)), E_NOINTERFACE);
    b->Release();
}

TEST(DSoundDevice, SdlAudioThreadDrivesTheMixer)
{
    // SDL's own dummy driver consumes audio in real time without any hardware.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    DSoundTest::SetOutput(DSoundTest::Output::Device);
    IDirectSound8* ds = nullptr;
    const HRESULT created = DirectSoundCreate8(nullptr, &ds, nullptr);
    // Unset before the result is looked at, so neither the skip nor a failed assertion leaves the
    // variable behind for later tests.
    unsetenv("SDL_AUDIODRIVER");
    if (created == DSERR_NODRIVER)
        GTEST_SKIP() << "SDL has no dummy audio driver here";
    ASSERT_EQ(created, DS_OK);
    ASSERT_EQ(ds->SetCooperativeLevel(kWindow, DSSCL_PRIORITY), DS_OK);
    DSBUFFERDESC pd{};
    pd.dwSize = sizeof(pd);
    pd.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&pd, &primary, nullptr), DS_OK);
    WAVEFORMATEX f = Pcm(2, 44100, 16);
    ASSERT_EQ(primary->SetFormat(&f), DS_OK);  // reopens the SDL device in the new format
    WAVEFORMATEX bf = Pcm(1, 44100, 16);
    DSBUFFERDESC d{};
    d.dwSize = sizeof(d);
    // One second of 16-bit mono. It is never filled, as this test looks at the cursor and not at
    // the sound.
    d.dwBufferBytes = 44100 * 2;
    d.lpwfxFormat = &bf;
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    b->Play(0, 0, DSBPLAY_LOOPING);
    // Wait (not time) for the audio thread to consume something.
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD play = 0;
    // Nobody signals the event, so each wait lasts its full 10 ms. The loop ends as soon as the
    // cursor moves and gives up after 500 tries, about five seconds.
    for (int i = 0; i < 500 && play == 0; ++i) {
        b->GetCurrentPosition(&play, nullptr);
        if (play == 0)
            WaitForSingleObject(never, 10);
    }
    CloseHandle(never);
    // That the cursor moved at all is the proof: nothing here calls Advance, so SDL's own thread
    // must have run the mixer.
    EXPECT_GT(play, 0u);
    b->Release();
    primary->Release();
    ds->Release();
}
