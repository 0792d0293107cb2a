// The sound engine and static sounds: start-up boxes, buffer creation rules, voices, exact samples.
#include <cstring>

#include "core/ZYNGlobals.h"
#include "platform/dsound/DSoundTestHooks.h"
#include "platform/win32/WinResource.h"
#include "tests/sound/SoundTestUtil.h"

using namespace soundtest;

namespace {

// A source that serves bytes from memory, counting its calls.
struct MemSource {
    std::vector<uint8_t> bytes;
    // Counts failing calls too, and both fills and stream reads, as MemDesc installs MemRead for
    // both.
    int fills = 0;
    // Indexed by the release reason: 0 arrives once the fill is done, 1 on unload.
    int releases[2] = {0, 0};
    // A failure code here makes MemRead return before it touches the size or the destination.
    HRESULT result = S_OK;
};
// Reports a short read through *size: with 60 bytes held, a request for 100 at position 0 copies
// 60 and sets *size to 60. The return code stays S_OK, so the caller has to look at the size.
HRESULT MemRead(DWORD position, DWORD* size, void* dst, void* user)
{
    auto* m = static_cast<MemSource*>(user);
    ++m->fills;
    if (FAILED(m->result))
        return m->result;
    const DWORD left = position < m->bytes.size() ? static_cast<DWORD>(m->bytes.size()) - position : 0;
    if (*size > left)
        *size = left;
    std::memcpy(dst, m->bytes.data() + position, *size);
    return m->result;
}
void MemRelease(DWORD reason, void* user) { ++static_cast<MemSource*>(user)->releases[reason]; }

// The description keeps a pointer to m, so m must outlive the sound, which still calls MemRelease
// on unload. The tests therefore declare the source before the sound. DataSize is taken from
// m.bytes now; bytes added later are not counted.
ZYNSoundDesc MemDesc(MemSource& m, const WAVEFORMATEX& f, DWORD bufferSize)
{
    ZYNSoundDesc d{};
    d.BufferSize = bufferSize;
    d.DataSize = static_cast<DWORD>(m.bytes.size());
    d.FillCallback = MemRead;
    d.ReadCallback = MemRead;
    d.ReleaseCallback = MemRelease;
    d.Format = f;
    d.FillUser = d.ReadUser = d.ReleaseUser = &m;
    return d;
}

}  // namespace

using SoundEngine = SoundEngineTest;

// Walks through the failing starts one after another on the same engine, so each failure must
// leave it able to start again. The running box count shows which failures speak up: 1, 2, 3, then
// no more. The fixture has already started the globals, which is why they are shut down first.
TEST_F(SoundEngine, InitSoundBoxesAndCodes)
{
    // Without the engine globals: E_UNEXPECTED.
    ZYNEngineShutdown();
    EXPECT_EQ(InitSound(kWindow, true, false, 44100, 16), E_UNEXPECTED);
    ASSERT_TRUE(SUCCEEDED(ZYNEngineInit(false)));

    // No audio device at all.
    DSoundTest::SetOutput(DSoundTest::Output::None);
    EXPECT_EQ(InitSound(kWindow, true, false, 44100, 16), DSERR_NODRIVER);
    // A count of 1 also proves that the E_UNEXPECTED refusal above raised no box.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "Failed to initialize DirectSound..\nMake sure that your Audio Hardware is available...\n"
              "Error Code : DSERR_NODRIVER");
    EXPECT_EQ(boxes.boxes[0].caption, "ZYNSound Initialization Error...");
    EXPECT_EQ(boxes.boxes[0].type, MB_OK | MB_ICONERROR);
    DSoundTest::SetOutput(DSoundTest::Output::Silent);

    // A window DirectSound refuses: the same line, the engine stays uninitialised.
    EXPECT_EQ(InitSound(nullptr, true, false, 44100, 16), DSERR_INVALIDPARAM);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    // DSERR_INVALIDPARAM is defined as E_INVALIDARG, so the text names the same code under its
    // other name.
    EXPECT_EQ(boxes.boxes[1].text,
              "Failed to initialize DirectSound..\nMake sure that your Audio Hardware is available...\n"
              "Error Code : E_INVALIDARG");
    EXPECT_EQ(boxes.boxes[1].caption, "ZYNSound Initialization Error...");
    EXPECT_EQ(GetSoundDevice(), nullptr);

    // A format the device refuses.
    EXPECT_EQ(InitSound(kWindow, true, false, 44100, 24), DSERR_BADFORMAT);
    ASSERT_EQ(boxes.boxes.size(), 3u);
    // The box repeats the requested format; stereo appears as 2 channels.
    EXPECT_EQ(boxes.boxes[2].text,
              "Invalid Sound Format has been specified..\nMake sure that your Audio Hardware supports :\n"
              "44100 Hz - 24 Bits - 2 Channel(s)\nDX said: DSERR_BADFORMAT");
    EXPECT_EQ(boxes.boxes[2].caption, "ZYNSound Error...");
    EXPECT_EQ(GetSoundDevice(), nullptr);
    // The format is refused after the device was opened, so both the device and the primary buffer
    // have to be given up again.
    EXPECT_EQ(GetPrimarySoundBuffer(), nullptr);

    // Quiet errors: the code without a box.
    g_ZYNGlobals->QuietErrors = true;
    DSoundTest::SetOutput(DSoundTest::Output::None);
    EXPECT_EQ(InitSound(kWindow, true, false, 44100, 16), DSERR_NODRIVER);
    EXPECT_EQ(boxes.boxes.size(), 3u);
    // Cleared so that the silence of the second start below is the engine's own doing and not the
    // effect of this flag.
    g_ZYNGlobals->QuietErrors = false;
    DSoundTest::SetOutput(DSoundTest::Output::Silent);

    // Then it starts, with the listener when 3D is asked, and a second start is refused silently.
    ASSERT_EQ(InitSound(kWindow, false, true, 22050, 8), S_OK);
    ASSERT_NE(GetSoundListener(), nullptr);
    // 64 is the size of DS3DLISTENER: a 4-byte size, four 12-byte vectors and three floats.
    EXPECT_EQ(GetSoundListenerParams().dwSize, 64u);
    EXPECT_EQ(GetSoundListenerParams().flRolloffFactor, 1.0f);
    EXPECT_EQ(InitSound(kWindow, true, false, 44100, 16), DSERR_ALREADYINITIALIZED);
    EXPECT_EQ(boxes.boxes.size(), 3u);
    WAVEFORMATEX f{};
    GetPrimarySoundBuffer()->GetFormat(&f, sizeof(f), nullptr);
    // Read after the refused second start, so these values also show that its 44100 Hz stereo
    // request changed nothing.
    EXPECT_EQ(f.nSamplesPerSec, 22050u);
    EXPECT_EQ(f.nChannels, 1);
    EXPECT_EQ(f.wBitsPerSample, 8);
    ShutdownSound();
    EXPECT_EQ(GetSoundDevice(), nullptr);
    EXPECT_EQ(GetSoundListener(), nullptr);
}

// First checks refusals from a table, then follows one sound through a failed fill, a good load
// and an unload. The same sound object is used throughout, so a refusal that left something behind
// would upset the steps after it.
TEST_F(SoundEngine, CreateBuffersRefusals)
{
    MemSource m;
    m.bytes.assign(1000, 0);
    ZYNSound s;
    // Before InitSound there is no device.
    ZYNSoundDesc d = MemDesc(m, Pcm(1, 22050, 16), 1000);
    // The description itself is valid, so the missing device is the sole reason for the refusal.
    EXPECT_EQ(s.CreateBuffers(&d), DSERR_UNINITIALIZED);
    StartSound();
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(ZYNSoundDesc&);
        HRESULT expected;
    } cases[] = {
        {"buffer size 0", [](ZYNSoundDesc& x) { x.BufferSize = 0; }, E_INVALIDARG},
        {"stream without read",
         [](ZYNSoundDesc& x) {
             // The fill callback stays set, so this shows that a stream needs its read callback as
             // well; the static case below is the reverse.
             x.Streaming = 1;
             x.ReadCallback = nullptr;
         },
         E_INVALIDARG},
        {"static without fill", [](ZYNSoundDesc& x) { x.FillCallback = nullptr; }, E_INVALIDARG},
        {"data size 0", [](ZYNSoundDesc& x) { x.DataSize = 0; }, DSERR_INVALIDCALL},
        {"effects with 149 bytes",
         [](ZYNSoundDesc& x) {
             x.Effects = 1;
             x.DataSize = 149;
         },
         DSERR_INVALIDCALL},
        {"3D stereo",
         [](ZYNSoundDesc& x) {
             x.Is3D = 1;
             // MemDesc was given a mono format, so the stereo one has to be put in here.
             x.Format = Pcm(2, 22050, 16);
         },
         DSERR_INVALIDCALL},
        {"3D with pan",
         [](ZYNSoundDesc& x) {
             x.Is3D = 1;
             x.PanControl = 1;
         },
         DSERR_INVALIDCALL},
        {"two voices streamed",
         [](ZYNSoundDesc& x) {
             x.Streaming = 1;
             x.Voices = 2;
         },
         DSERR_INVALIDCALL},
        {"two voices with effects",
         [](ZYNSoundDesc& x) {
             // DirectSound cannot duplicate a buffer that has effects, so there is no way to make
             // the second voice.
             x.Effects = 1;
             x.Voices = 2;
         },
         DSERR_INVALIDCALL},
        {"3D algorithm 4",
         [](ZYNSoundDesc& x) {
             x.Is3D = 1;
             // Algorithm 1 is accepted in the voices test below, so it is the value 4 that is
             // refused and not the setting as such.
             x.Algorithm3D = 4;
         },
         DSERR_INVALIDPARAM},
        {"location 3", [](ZYNSoundDesc& x) { x.Location = 3; }, DSERR_INVALIDPARAM},
        {"hardware location", [](ZYNSoundDesc& x) { x.Location = 2; }, DSERR_CONTROLUNAVAIL},
    };
    for (const Case& c : cases) {
        // A fresh, valid description for each case ties the expected code to that case's change
        // alone.
        ZYNSoundDesc x = MemDesc(m, Pcm(1, 22050, 16), 1000);
        c.change(x);
        EXPECT_EQ(s.CreateBuffers(&x), c.expected) << c.what;
        EXPECT_FALSE(s.IsLoaded()) << c.what;
    }
    EXPECT_EQ(m.fills, 0);  // refused before any data was asked for
    // A failing fill leaves the sound unloaded and the source not released (never loaded).
    m.result = E_ACCESSDENIED;
    ZYNSoundDesc x = MemDesc(m, Pcm(1, 22050, 16), 1000);
    // Starts as true so that the false expected below must have been written by CreateBuffers.
    bool released = true;
    EXPECT_EQ(s.CreateBuffers(&x, &released), E_ACCESSDENIED);
    EXPECT_FALSE(released);
    EXPECT_FALSE(s.IsLoaded());
    EXPECT_EQ(m.releases[1], 0);
    m.result = S_OK;
    // The same sound and description load at once when the source works again, with no Unload in
    // between.
    ASSERT_EQ(s.CreateBuffers(&x), S_OK);
    EXPECT_EQ(s.CreateBuffers(&x), DSERR_ALREADYINITIALIZED);
    // One call in total: neither the failed fill before nor the refused second CreateBuffers sent
    // this notice.
    EXPECT_EQ(m.releases[0], 1);  // told after the fill that it may close
    s.Unload();
    EXPECT_EQ(m.releases[1], 1);
    // After Unload the calls fail with the code for a sound that was never loaded.
    EXPECT_EQ(s.Play(false, 0), DSERR_UNINITIALIZED);
    EXPECT_EQ(s.Stop(0), DSERR_UNINITIALIZED);
    EXPECT_EQ(s.RestoreBuffers(), DSERR_UNINITIALIZED);
}

// The source holds 60 bytes for a 100-byte buffer. Mixing 120 frames must give those 60, then 40
// bytes of filler, then 20 past the end. In 8-bit mono a frame is one byte, and engine and sound
// share one format, so the bytes can be compared directly.
TEST_F(SoundEngine, StaticShortFillIsFollowedBySilence)
{
    StartSound(false, false, 22050, 8);
    MemSource m;
    // The values run from 0x10 to 0x4B and never reach 0x80, the silence level of unsigned 8-bit
    // sound, so data and filler cannot be confused.
    for (int i = 0; i < 60; ++i)
        m.bytes.push_back(static_cast<uint8_t>(0x10 + i));
    ZYNSound s;
    ZYNSoundDesc d = MemDesc(m, Pcm(1, 22050, 8), 100);
    ASSERT_EQ(s.CreateBuffers(&d), S_OK);
    ASSERT_EQ(s.Play(false, 0), S_OK);
    DSoundTest::Advance(120);
    std::vector<uint8_t> out = DSoundTest::TakeCapture();
    ASSERT_EQ(out.size(), 120u);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(out[i], 0x10 + i);
    for (int i = 60; i < 120; ++i)
        EXPECT_EQ(out[i], 0x80) << i;  // the remainder, then the end of the sound
    // Starts as 1, the playing flag, so the 0 expected below must come from GetStatus.
    DWORD status = 1;
    s.GetVoice(0)->GetStatus(&status);
    EXPECT_EQ(status, 0u);
}

// Plays the same samples from memory, from a resource and from a file. The WAV has the engine's
// default format, 44100 Hz 16-bit stereo, so the output must match byte for byte.
TEST_F(SoundEngine, StaticWavPlaysItsExactSamplesThenStops)
{
    StartSound();
    const std::vector<uint8_t> pcm = DistinctStereo16(5000);
    const std::vector<uint8_t> wav = MakeWav(2, 44100, 16, pcm);
    ZYNSound s;
    ASSERT_EQ(LoadWav(&s, ZYNSoundParams{}, ZYNSource::Memory(wav.data(), static_cast<DWORD>(wav.size()))), S_OK);
    EXPECT_FALSE(s.GetDesc().Streaming);
    EXPECT_EQ(s.GetDesc().BufferSize, pcm.size());
    ASSERT_EQ(s.Play(false, 0), S_OK);
    // 12 steps of 500 frames give 24000 bytes: 20000 of samples, then 4000 that must be zero, the
    // silence of 16-bit sound.
    std::vector<uint8_t> out = PlayFrames(s, 6000, 500);
    ASSERT_EQ(out.size(), 6000u * 4);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), out.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + pcm.size(), out.end(), [](uint8_t b) { return b == 0; }));

    // From a program resource: mapped in place, opened as a memory file.
    const HMODULE module = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7A00));
    // Static, so the address handed to WinRegisterResources stays valid after the test returns.
    static WinResourceEntry table[1];
    table[0] = {nullptr, 10, nullptr, 300, wav.data(), static_cast<DWORD>(wav.size())};
    WinRegisterResources(module, table, 1);
    ZYNSound r;
    ASSERT_EQ(LoadWav(&r, ZYNSoundParams{}, ZYNSource::Resource(300, 10, module)), S_OK);
    r.Play(false, 0);
    // The first sound has already run to its end, so r alone is heard.
    out = PlayFrames(r, 5000, 1000);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), out.begin()));
    ZYNSound missing;
    EXPECT_EQ(LoadWav(&missing, ZYNSoundParams{}, ZYNSource::Resource(301, 10, module)), DSERR_OBJECTNOTFOUND);

    // From a file too, and played again from the start after the end.
    const std::string path = TempPath("static.wav");
    WriteFile(path, wav);
    ZYNSound f;
    ASSERT_EQ(LoadWav(&f, ZYNSoundParams{}, ZYNSource::File(path.c_str())), S_OK);
    // The refused second load must leave f as it was, since f is played right after it.
    EXPECT_EQ(LoadWav(&f, ZYNSoundParams{}, ZYNSource::File(path.c_str())), DSERR_ALREADYINITIALIZED);
    ASSERT_EQ(f.Play(false, 0), S_OK);
    out = PlayFrames(f, 5000, 1000);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), out.begin()));
    // The source reopens its file for a restore.
    EXPECT_EQ(f.RestoreBuffers(), S_OK);
    f.Play(false, 0);
    out = PlayFrames(f, 100, 100);
    // The output is the shorter side here, so its 400 bytes set the range; they must match the
    // start of the samples, not the point reached earlier.
    EXPECT_TRUE(std::equal(out.begin(), out.end(), pcm.begin()));
    // Removed last because RestoreBuffers reads the file again.
    std::remove(path.c_str());
}

// The limit is inclusive: 0x100000 bytes still load as a static sound, and one byte more streams
// unless the caller forces it static.
TEST_F(SoundEngine, StaticLimitAndForceStatic)
{
    StartSound();
    struct Case {
        DWORD bytes;
        bool force;
        bool streamed;
    } cases[] = {{0x100000, false, false}, {0x100001, false, true}, {0x100001, true, false}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> wav = MakeWav(1, 22050, 8, std::vector<uint8_t>(c.bytes, 0x80));
        ZYNSound s;
        ASSERT_EQ(LoadWav(&s, ZYNSoundParams{}, ZYNSource::Memory(wav.data(), static_cast<DWORD>(wav.size())), c.force),
                  S_OK)
            << c.bytes;
        EXPECT_EQ(s.IsStreaming(), c.streamed) << c.bytes;
        EXPECT_EQ(s.GetDesc().DataSize, c.bytes);
        // A stream gets two seconds of buffer, here 2 * 22050 = 44100 bytes at one byte per frame,
        // while a static sound's buffer holds all the data.
        EXPECT_EQ(s.GetDesc().BufferSize, c.streamed ? 2u * 22050 : c.bytes) << c.bytes;
        EXPECT_EQ(GetStreamingSoundCount(), c.streamed ? 1u : 0u);
        // Unloaded by hand so that the stream count can be checked while the sound object still
        // exists.
        s.Unload();
        EXPECT_EQ(GetStreamingSoundCount(), 0u);
    }
}

TEST_F(SoundEngine, VoicesFirstIdleAndDefaults)
{
    StartSound();
    // Each 16-bit sample has both bytes 1, so it is 0x0101, or 257; the mixing check further down
    // relies on this.
    const std::vector<uint8_t> wav = MakeWav(1, 44100, 16, std::vector<uint8_t>(8000, 1));
    ZYNSound one;
    ASSERT_EQ(LoadWav(&one, ZYNSoundParams{}, ZYNSource::Memory(wav.data(), static_cast<DWORD>(wav.size()))), S_OK);
    // Default parameters: one voice, no controls, sticky focus, location left to DirectSound.
    EXPECT_EQ(one.GetVoiceCount(), 1u);
    DSBCAPS caps{};
    caps.dwSize = sizeof(caps);
    one.GetVoice(0)->GetCaps(&caps);
    // Compares the whole flag set, so any extra control fails. The software flag appears although
    // no location was asked for, because the caps report where the buffer ended up.
    EXPECT_EQ(caps.dwFlags, DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_STICKYFOCUS | DSBCAPS_STATIC | DSBCAPS_LOCSOFTWARE);
    EXPECT_EQ(one.GetDesc().ResumeAtCursor, 1);

    ZYNSoundParams two;
    two.Voices = 2;
    two.VolumeControl = 1;
    two.GlobalFocus = 1;
    ZYNSound s;
    ASSERT_EQ(LoadWav(&s, two, ZYNSource::Memory(wav.data(), static_cast<DWORD>(wav.size()))), S_OK);
    ASSERT_EQ(s.GetVoiceCount(), 2u);
    s.GetVoice(1)->GetCaps(&caps);
    // Asked of voice 1 because the duplicate must carry the requested controls too; the mask
    // ignores the other flags.
    EXPECT_EQ(caps.dwFlags & (DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME), DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME);
    // Two voices have the indices 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(s.Play(false, 2), DSERR_INVALIDPARAM);
    EXPECT_EQ(s.Stop(7), DSERR_INVALIDPARAM);
    ASSERT_EQ(s.Play(false, 0), S_OK);  // voice 0 busy: the idle one is voice 1
    ASSERT_EQ(s.Play(false, ZYNSOUND_FIRST_IDLE), S_OK);
    DWORD status = 0;
    s.GetVoice(1)->GetStatus(&status);
    EXPECT_TRUE(status & DSBSTATUS_PLAYING);
    // Nothing has been mixed since the two Play calls, so both voices are still busy and no idle
    // one is left.
    EXPECT_EQ(s.Play(false, ZYNSOUND_FIRST_IDLE), DSERR_OBJECTNOTFOUND);
    // The duplicate shares voice 0's samples: both voices together double the level.
    DSoundTest::Advance(2);
    std::vector<uint8_t> out = DSoundTest::TakeCapture();
    // 257 + 257 = 514, or 0x0202, so the low byte is 2; a single voice would give 1. The sound
    // named one was never played and adds nothing.
    EXPECT_EQ(out[0], 2);
    ASSERT_EQ(s.Stop(ZYNSOUND_ALL_VOICES), S_OK);
    s.GetVoice(0)->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    // A second voice count on a 3D sound gets a 3D buffer and parameter record per voice.
    ZYNSoundParams three;
    three.Voices = 2;
    three.Is3D = 1;
    three.Algorithm3D = 1;
    three.MuteAtMaxDistance = 1;
    ZYNSound s3;
    ASSERT_EQ(LoadWav(&s3, three, ZYNSource::Memory(wav.data(), static_cast<DWORD>(wav.size()))), S_OK);
    ASSERT_NE(s3.Get3DBuffer(1), nullptr);
    // 64 is the size of DS3DBUFFER. Voice 1 is checked because a record made for the first voice
    // alone would pass with index 0.
    EXPECT_EQ(s3.Get3DParams(1)->dwSize, 64u);
    EXPECT_EQ(s3.Get3DParams(1)->flMaxDistance, DS3D_DEFAULTMAXDISTANCE);
    three.Algorithm3D = 4;
    ZYNSound bad;
    // The code matches the one CreateBuffers gives for the same value, so LoadWav passes the
    // refusal on.
    EXPECT_EQ(LoadWav(&bad, three, ZYNSource::Memory(wav.data(), static_cast<DWORD>(wav.size()))), DSERR_INVALIDPARAM);
}

TEST_F(SoundEngine, StaticOggDecodesOnce)
{
    StartSound();
    const std::string path = TempPath("static.ogg");
    MakeOgg(path, 2, 44100, 20000);
    // The expected bytes come from a separate decode of the same file, as Vorbis does not keep the
    // original samples.
    const std::vector<uint8_t> ref = DecodeOgg(path);
    // Exactly 20000 frames must come back, otherwise the comparison below would cover a different
    // length.
    ASSERT_EQ(ref.size(), 20000u * 4);
    ZYNSound s;
    ASSERT_EQ(LoadOgg(&s, ZYNSoundParams{}, ZYNSource::File(path.c_str())), S_OK);
    EXPECT_FALSE(s.IsStreaming());
    EXPECT_EQ(s.GetDesc().DataSize, ref.size());
    ASSERT_EQ(s.Play(false, 0), S_OK);
    // Runs 1000 frames past the end; the comparison below covers just the length of the reference.
    std::vector<uint8_t> out = PlayFrames(s, 21000, 1000);
    EXPECT_TRUE(std::equal(ref.begin(), ref.end(), out.begin()));
    EXPECT_EQ(s.RestoreBuffers(), S_OK);  // seeks back to the start and fills again
    std::remove(path.c_str());
}

// Uses no fixture, so the object has to answer these calls with no sound engine started by the
// test.
TEST(ZYNSoundObject, NonPersistentSoundOfType6)
{
    ZYNSound* s = new ZYNSound;
    EXPECT_EQ(s->GetType(), ZYNOBJ_SOUND);
    EXPECT_STREQ(ZYNObjectTypeName(s->GetType()), "Sound");
    EXPECT_FALSE(s->IsPersistent());
    EXPECT_EQ(s->Save(nullptr), E_NOTIMPL);
    EXPECT_EQ(s->Load(nullptr), E_NOTIMPL);
    EXPECT_FALSE(s->IsLoaded());
    EXPECT_EQ(s->GetVoiceCount(), 0u);
    EXPECT_EQ(LoadWav(s, ZYNSoundParams{}, ZYNSource::File("/nonexistent.wav")), E_FAIL);
    s->Release();  // not loaded: nothing to unload
}

TEST_F(SoundEngine, UnloadLeavesNoEngineAllocationsBehind)
{
    StartSound();
    // Taken after StartSound, so what the engine itself allocated is part of the baseline and not
    // counted as a leak.
    const size_t before = ZYNLiveAllocationCount();
    // One byte over the static limit, so the first sound streams while the small one below is
    // static; both kinds are covered. It is declared outside the block so that it outlives the
    // stream reading from it.
    const std::vector<uint8_t> wav = MakeWav(1, 22050, 8, std::vector<uint8_t>(0x100001, 0x90));
    {
        ZYNSound s;
        ZYNSoundParams p;
        ASSERT_EQ(LoadWav(&s, p, ZYNSource::Memory(wav.data(), static_cast<DWORD>(wav.size()))), S_OK);
        const std::vector<uint8_t> small = MakeWav(1, 22050, 8, std::vector<uint8_t>(20000, 0x90));
        ZYNSound t;
        // Raised only after the streaming load, because a stream with more than one voice is
        // refused.
        p.Voices = 3;
        ASSERT_EQ(LoadWav(&t, p, ZYNSource::Memory(small.data(), static_cast<DWORD>(small.size()))), S_OK);
    }
    // Neither sound was unloaded by hand, so leaving the block must have freed everything,
    // including the extra voices.
    EXPECT_EQ(ZYNLiveAllocationCount(), before);
}
