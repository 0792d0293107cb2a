// The DirectInput mouse: creation and its refusals, buffered 20-byte records from injected and SDL
// motion, partial reads, peeking, overflow, and a device made again after the first is released.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <vector>

#include "platform/dinput/DInputTestHooks.h"
#include "platform/dinput/dinput.h"

namespace {

// Five DWORDs make 20 bytes with no padding, so a record can be copied straight in. A 16-byte
// record fills the first four fields and leaves app at the zero it was initialised to.
struct Raw {
    DWORD ofs, data, time, sequence, app;
};

// Reads records the way the navigator does, from a byte array, so the layout is what is tested.
HRESULT Read(IDirectInputDevice8A* d, DWORD max, std::vector<Raw>* out, DWORD flags = 0, DWORD size = 20)
{
    // Four guard bytes follow the room for max records. With max 4 and size 20 that is 84 bytes,
    // so even a full read of 4 leaves byte 80 there to be checked below.
    std::vector<BYTE> bytes(static_cast<size_t>(max) * size + 4, 0xCD);
    // n goes in as the room available and comes back as the number of records handed over.
    DWORD n = max;
    HRESULT hr = d->GetDeviceData(size, reinterpret_cast<DIDEVICEOBJECTDATA*>(bytes.data()), &n, flags);
    out->clear();
    // A failed call leaves out empty, whatever n holds. DI_BUFFEROVERFLOW is a success code, so
    // the records that come with it are still copied.
    for (DWORD i = 0; SUCCEEDED(hr) && i < n; ++i) {
        Raw r{};
        std::memcpy(&r, bytes.data() + static_cast<size_t>(i) * size, size);
        out->push_back(r);
    }
    if (SUCCEEDED(hr)) {
        // When n is less than max this byte lies in the first unused record, so the check also
        // catches a call that writes more records than it reports.
        EXPECT_EQ(bytes[static_cast<size_t>(n) * size], 0xCD) << "wrote past the records it returned";
    }
    return hr;
}

// Gives each test a new mouse that is neither formatted nor acquired, and checks afterwards that
// no device is left alive. Tests that want motion call Start first.
class Mouse : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With the SDL source off, the records come from the inject hooks alone, so the tests can
        // count them exactly.
        DInputTestUseSDL(false);
        ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, reinterpret_cast<void**>(&di),
                                     nullptr),
                  DI_OK);
        ASSERT_EQ(di->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, and one test releases both objects itself, so
        // either pointer may be null here.
        if (mouse) {
            mouse->Unacquire();
            mouse->Release();
        }
        if (di)
            di->Release();
        // Counted after both releases, so a reference that a test forgot to give back shows up as
        // a device still alive.
        EXPECT_EQ(DInputTestLiveDevices(), 0);
        DInputTestUseSDL(true);
    }
    // Start mouse as the walkthrough does it.
    void Start(DWORD records = 16)
    {
        // The order matters: Acquire is refused until there is a data format, and both the format
        // and the buffer size are refused once the device is acquired.
        ASSERT_EQ(mouse->SetDataFormat(&c_dfDIMouse), DI_OK);
        ASSERT_EQ(mouse->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
        DIPROPDWORD p{};
        p.diph.dwSize = sizeof(DIPROPDWORD);
        p.diph.dwHeaderSize = sizeof(DIPROPHEADER);
        p.diph.dwHow = DIPH_DEVICE;
        // The size is in records, not bytes, and one of them is not usable: 16 keeps 15.
        p.dwData = records;
        ASSERT_EQ(mouse->SetProperty(DIPROP_BUFFERSIZE, &p.diph), DI_OK);
        ASSERT_EQ(mouse->Acquire(), DI_OK);
    }

    IDirectInput8A* di = nullptr;
    IDirectInputDevice8A* mouse = nullptr;
};

TEST(DirectInput, CreationRefusals)
{
    // out starts as a non-null address and is reset for each case, so finding null afterwards
    // proves that the refusal wrote it.
    void* out = &out;
    IUnknown* outer = reinterpret_cast<IUnknown*>(&out);
    struct Case {
        DWORD version;
        const IID* iid;
        IUnknown* outer;
        HRESULT expected;
    } cases[] = {
        {0x0700, &IID_IDirectInput8A, nullptr, DIERR_OLDDIRECTINPUTVERSION},
        {0x0900, &IID_IDirectInput8A, nullptr, DIERR_BETADIRECTINPUTVERSION},
        {0x0800, &IID_IDirectInput8W, nullptr, DIERR_NOINTERFACE},
        {0x0800, &IID_IDirectInput8A, outer, DIERR_NOAGGREGATION},
    };
    for (const Case& c : cases) {
        out = &out;
        EXPECT_EQ(DirectInput8Create(nullptr, c.version, *c.iid, &out, c.outer), c.expected);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, nullptr, nullptr), E_POINTER);

    IDirectInput8A* di = nullptr;
    ASSERT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, reinterpret_cast<void**>(&di), nullptr), DI_OK);
    // A placeholder that is never called through; it is there to show that the refused creation
    // replaces it with null.
    IDirectInputDevice8A* keyboard = reinterpret_cast<IDirectInputDevice8A*>(&out);
    EXPECT_EQ(di->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(keyboard, nullptr);
    EXPECT_EQ(di->Release(), 0u);
}

TEST_F(Mouse, StateRefusalsBeforeAndWhileAcquired)
{
    std::vector<Raw> r;
    EXPECT_EQ(mouse->Acquire(), DIERR_INVALIDPARAM);  // no data format yet
    EXPECT_EQ(Read(mouse, 4, &r), DIERR_NOTINITIALIZED);
    ASSERT_EQ(mouse->SetDataFormat(&c_dfDIMouse), DI_OK);
    // The device is not acquired here either, so the missing buffer is reported ahead of the
    // missing acquisition. Once Start has set a buffer, the same read after Unacquire gives
    // DIERR_NOTACQUIRED.
    EXPECT_EQ(Read(mouse, 4, &r), DIERR_NOTBUFFERED);
    EXPECT_EQ(mouse->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_BACKGROUND), DIERR_UNSUPPORTED);
    EXPECT_EQ(mouse->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_BACKGROUND),
              DIERR_INVALIDPARAM);
    Start();
    EXPECT_EQ(mouse->Acquire(), DI_NOEFFECT);
    // The refused SetProperty asks for 32. The later GetProperty overwrites that with 16, which
    // shows the refusal left the size from Start in place.
    DIPROPDWORD p{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 32};
    EXPECT_EQ(mouse->SetProperty(DIPROP_BUFFERSIZE, &p.diph), DIERR_ACQUIRED);
    EXPECT_EQ(mouse->SetDataFormat(&c_dfDIMouse), DIERR_ACQUIRED);
    DIPROPDWORD bad = p;
    bad.diph.dwSize = 16;
    EXPECT_EQ(mouse->GetProperty(DIPROP_BUFFERSIZE, &bad.diph), DIERR_INVALIDPARAM);
    ASSERT_EQ(mouse->GetProperty(DIPROP_BUFFERSIZE, &p.diph), DI_OK);
    EXPECT_EQ(p.dwData, 16u);
    // Reads elsewhere in these tests use records of 16 and 20 bytes; these other sizes must be
    // turned down.
    for (DWORD size : {0u, 12u, 24u}) {
        DWORD n = 1;
        DIDEVICEOBJECTDATA one;
        EXPECT_EQ(mouse->GetDeviceData(size, &one, &n, 0), DIERR_INVALIDPARAM) << size;
    }
    EXPECT_EQ(mouse->Unacquire(), DI_OK);
    EXPECT_EQ(mouse->Unacquire(), DI_NOEFFECT);
    DInputTestInjectMotion(5, 5, 0);  // not acquired: nothing is kept
    EXPECT_EQ(Read(mouse, 4, &r), DIERR_NOTACQUIRED);
}

TEST_F(Mouse, MotionAndButtonsBecomeTwentyByteRecords)
{
    Start();
    DInputTestInjectMotion(10, -3, 0);
    DInputTestInjectMotion(0, 4, 0);
    DInputTestInjectButton(0, true);
    DInputTestInjectMotion(0, 0, 120);
    DInputTestInjectButton(0, false);
    std::vector<Raw> r;
    ASSERT_EQ(Read(mouse, 16, &r), DI_OK);
    ASSERT_EQ(r.size(), 6u);
    // Five injections give six records. The first motion splits into X then Y, an axis that did
    // not move gives no record, and a button is 0x80 when down and 0 when up.
    const DWORD expected[6][2] = {{DIMOFS_X, 10},  {DIMOFS_Y, static_cast<DWORD>(-3)},
                                  {DIMOFS_Y, 4},   {DIMOFS_BUTTON0, 0x80},
                                  {DIMOFS_Z, 120}, {DIMOFS_BUTTON0, 0}};
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].ofs, expected[i][0]) << i;
        EXPECT_EQ(r[i].data, expected[i][1]) << i;
        EXPECT_EQ(r[i].app, 0u) << i;
    }
    EXPECT_EQ(r[0].sequence, r[1].sequence);  // one motion, one number
    EXPECT_LT(r[1].sequence, r[2].sequence);
    EXPECT_EQ(static_cast<LONG>(r[1].data), -3);

    // The older 16-byte record and the state snapshot.
    DInputTestInjectMotion(7, 0, 0);
    ASSERT_EQ(Read(mouse, 4, &r, 0, kDIDeviceObjectDataDX3Size), DI_OK);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].data, 7u);
    DIMOUSESTATE state{};
    ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
    // The snapshot adds up motion on its own, untouched by buffered reads: X is 10 + 7 and Y is -3
    // + 4.
    EXPECT_EQ(state.lX, 17);
    EXPECT_EQ(state.lY, 1);
    EXPECT_EQ(state.rgbButtons[0], 0);
    // The first snapshot took the relative motion with it, so a second one straight after reports
    // none.
    ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.lX, 0);
    // The size must match the format set by Start, and the refusal has to come before anything is
    // written, as state is too small for a DIMOUSESTATE2.
    EXPECT_EQ(mouse->GetDeviceState(sizeof(DIMOUSESTATE2), &state), DIERR_INVALIDPARAM);
}

TEST_F(Mouse, ReadsTakeAtMostTheAskedNumberAndPeekKeepsThem)
{
    Start();
    for (int i = 1; i <= 3; ++i)
        DInputTestInjectMotion(i, i, 0);
    std::vector<Raw> r;
    // Three motions queue 1, 1, 2, 2, 3, 3. The peek and the next read both return the first four,
    // ending in the Y of the second motion, and two records of value 3 remain.
    ASSERT_EQ(Read(mouse, 4, &r, DIGDD_PEEK), DI_OK);
    EXPECT_EQ(r.size(), 4u);
    ASSERT_EQ(Read(mouse, 4, &r), DI_OK);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[3].data, 2u);
    ASSERT_EQ(Read(mouse, 16, &r), DI_OK);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].data, 3u);
    // A null array discards.
    DInputTestInjectMotion(1, 1, 0);
    // On return the count holds how many records were thrown away: the X and the Y of the one
    // motion.
    DWORD all = INFINITE_RECORDS;
    ASSERT_EQ(mouse->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &all, 0), DI_OK);
    EXPECT_EQ(all, 2u);
    ASSERT_EQ(Read(mouse, 16, &r), DI_OK);
    EXPECT_TRUE(r.empty());
}

TEST_F(Mouse, AFullBufferDropsTheNewestAndReportsTheOverflowOnce)
{
    Start(16);  // keeps 15 records
    // Twenty records are offered and 15 fit: X and Y of motions one to seven make 14, and the X of
    // the eighth takes the last place.
    for (int i = 1; i <= 10; ++i)
        DInputTestInjectMotion(i, -i, 0);
    std::vector<Raw> r;
    // A peek does not clear the overflow, so the read after it reports it again. That read takes
    // the records and clears it.
    ASSERT_EQ(Read(mouse, 16, &r, DIGDD_PEEK), DI_BUFFEROVERFLOW);
    ASSERT_EQ(Read(mouse, 16, &r), DI_BUFFEROVERFLOW);
    ASSERT_EQ(r.size(), 15u);
    EXPECT_EQ(r.front().data, 1u);  // the oldest survive
    EXPECT_EQ(r.back().data, 8u);   // X of the eighth motion; its Y was the first one lost
    ASSERT_EQ(Read(mouse, 16, &r), DI_OK);
    EXPECT_TRUE(r.empty());
}

TEST_F(Mouse, SDLMouseEventsFeedTheBuffer)
{
    // SDL's event queue has to be up before anything can be pushed to it.
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0);
    DInputTestUseSDL(true);
    Start();
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = 5;
    e.motion.yrel = 7;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    SDL_Event b{};
    b.type = SDL_MOUSEBUTTONDOWN;
    b.button.button = SDL_BUTTON_RIGHT;
    ASSERT_EQ(SDL_PushEvent(&b), 1);
    std::vector<Raw> r;
    ASSERT_EQ(Read(mouse, 16, &r), DI_OK);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].ofs, DIMOFS_X);
    EXPECT_EQ(r[0].data, 5u);
    EXPECT_EQ(r[1].data, 7u);
    EXPECT_EQ(r[2].ofs, DIMOFS_BUTTON1);  // SDL's right button is DirectInput's second
    // With the source off again the same motion event adds nothing, and an empty read still counts
    // as success.
    DInputTestUseSDL(false);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    ASSERT_EQ(Read(mouse, 16, &r), DI_OK);
    EXPECT_TRUE(r.empty());
    // Clears any event still queued, then lets the mouse go while SDL is still running. TearDown's
    // own Unacquire then has no effect.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    mouse->Unacquire();
    SDL_Quit();
}

TEST_F(Mouse, ASecondWalkthroughMakesTheDeviceAgain)
{
    Start();
    // The count covers devices and not the IDirectInput8A object, which is also alive at this
    // point.
    EXPECT_EQ(DInputTestLiveDevices(), 1);
    mouse->Unacquire();
    EXPECT_EQ(mouse->Release(), 0u);
    // Cleared so that TearDown cannot release the old objects a second time if the new SetUp fails
    // part way.
    mouse = nullptr;
    EXPECT_EQ(di->Release(), 0u);
    di = nullptr;
    EXPECT_EQ(DInputTestLiveDevices(), 0);
    // Called by hand to build a second pair of objects within one test; TearDown releases that
    // pair.
    SetUp();
    Start();
    DInputTestInjectMotion(3, 0, 0);
    std::vector<Raw> r;
    ASSERT_EQ(Read(mouse, 16, &r), DI_OK);
    // X moved and Y did not, so one record is right, and nothing is carried over from the first
    // device.
    EXPECT_EQ(r.size(), 1u);
}

}  // namespace
