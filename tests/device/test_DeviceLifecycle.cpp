// Reset versus re-creation, lost devices, the resource list and the state cache, observed
// through a recording resource on a scripted Direct3D.
#include <gtest/gtest.h>

#include <string>

#include "core/ZYNGlobals.h"
#include "device/ZYN3DDevice.h"
#include "tests/device/FakeDirect3D.h"

namespace {

// Writes down the order of the device's callbacks as comma-separated words, so one string
// comparison checks both which were made and in what sequence. The callbacks report success, so
// they do not stop a reset or a re-creation.
class RecordingResource : public ZYN3DDeviceResource {
public:
    // Grows until a test clears it. Attaching and adding the resource in SetUp leave it empty,
    // which FailedRecreationLeavesNoDeviceAndReportsLost relies on when it reads the string
    // without clearing it first.
    std::string events;
    HRESULT OnRestore() override { return Note("restore"); }
    HRESULT OnLost() override { return Note("lost"); }
    HRESULT OnDestroy() override { return Note("destroy"); }

private:
    HRESULT Note(const char* what)
    {
        if (!events.empty())
            events += ",";
        events += what;
        return S_OK;
    }
};

// Starts the tests with a live windowed device on adapter 0 and one recording resource in its
// list, so fake->createCalls is 1 on entry.
class DeviceLifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZYNEngineInit(false), S_OK);
        fake = new FakeDirect3D(2);
        // The fixture's own reference: RunWith takes over the first one, and the tests read the
        // fake until TearDown.
        fake->AddRef();
        ASSERT_EQ(device.RunWith(fake, false, false), S_OK);
        // Settings are kept per adapter, so both are prepared; a later switch to adapter 1 then
        // finds a complete windowed setup.
        for (UINT a = 0; a < 2; ++a) {
            device.SelectAdapter(a);
            device.SetFullScreen(false);
            device.SetWindowedSize(640, 480);
            device.SetDepthStencil(true, D3DFMT_D24S8);
        }
        // The loop ends with adapter 1 selected, so adapter 0 has to be chosen again before the
        // device is created.
        device.SelectAdapter(0);
        ASSERT_EQ(device.ApplySettings(nullptr, false, false, true), S_OK);
        ASSERT_EQ(resource.AttachDevice(&device), S_OK);
        // Must follow ApplySettings, because AddResource refuses with D3DERR_INVALIDCALL while
        // there is no device.
        ASSERT_EQ(device.AddResource(&resource), S_OK);
    }
    void TearDown() override
    {
        // The resource lets go before Shutdown, so the device does not call back into it while
        // closing down.
        resource.DetachDevice();
        device.Shutdown();
        fake->Release();
        ZYNEngineShutdown();
    }

    ZYN3DDevice device;
    FakeDirect3D* fake = nullptr;
    // Declared after device and therefore destroyed before it, so the device still exists when the
    // resource's destructor runs.
    RecordingResource resource;
};

TEST_F(DeviceLifecycle, PresentationChangesResetTheDevice)
{
    // The lambdas capture nothing and so convert to plain function pointers. The cases build on
    // each other: one device lives through all five and keeps the changes made before.
    struct Case {
        const char* what;
        HRESULT (*change)(ZYN3DDevice&);
    } cases[] = {
        {"multisampling", [](ZYN3DDevice& d) { return d.SetMultiSample(D3DMULTISAMPLE_4_SAMPLES, 0); }},
        {"display mode",
         [](ZYN3DDevice& d) {
             return d.SetDisplayMode(D3DDISPLAYMODE{800, 600, 60, D3DFMT_X8R8G8B8}, D3DFMT_X8R8G8B8);
         }},
        {"depth format", [](ZYN3DDevice& d) { return d.SetDepthStencil(true, D3DFMT_D16); }},
        {"full screen", [](ZYN3DDevice& d) { return d.SetFullScreen(true); }},
        {"windowed size", [](ZYN3DDevice& d) { return d.SetWindowedSize(320, 240); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDevice* before = fake->Live();
        const int resets = before->resets;
        resource.events.clear();
        ASSERT_EQ(c.change(device), S_OK);
        ASSERT_EQ(device.ApplySettings(nullptr, false, false, false), S_OK);
        // Resources must let go before the reset and may rebuild after it. The destroy callback
        // would mean that the device itself had been replaced.
        EXPECT_EQ(resource.events, "lost,restore");
        // The same object with one more reset and an unchanged creation count shows that the
        // device was reset and not replaced.
        EXPECT_EQ(fake->Live(), before);
        EXPECT_EQ(before->resets, resets + 1);
        EXPECT_EQ(fake->createCalls, 1);
    }
    D3DMULTISAMPLE_TYPE type = D3DMULTISAMPLE_NONE;
    // The first case's choice is still live after four further resets, so a later change does not
    // put earlier settings back to defaults.
    device.GetMultiSampleType(&type, true);
    EXPECT_EQ(type, D3DMULTISAMPLE_4_SAMPLES);
}

TEST_F(DeviceLifecycle, AdapterTypeOrVertexProcessingChangesRecreate)
{
    // The first case moves to adapter 1, and the other two run there, which is why all three
    // expect that adapter.
    struct Case {
        const char* what;
        HRESULT (*change)(ZYN3DDevice&);
        UINT adapter;
    } cases[] = {
        {"adapter", [](ZYN3DDevice& d) { return d.SelectAdapter(1); }, 1},
        {"device type", [](ZYN3DDevice& d) { return d.SetHardwareAcceleration(true); }, 1},
        {"vertex processing", [](ZYN3DDevice& d) { return d.SetVertexProcessing(D3DCREATE_HARDWARE_VERTEXPROCESSING); },
         1},
    };
    int creates = fake->createCalls;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the change so the old device can be examined afterwards; the fake keeps a
        // released device readable.
        FakeDevice* before = fake->Live();
        resource.events.clear();
        ASSERT_EQ(c.change(device), S_OK);
        ASSERT_EQ(device.ApplySettings(nullptr, false, false, false), S_OK);
        // With a new device nothing of the old one can be kept, so resources receive the destroy
        // callback instead of the lost one.
        EXPECT_EQ(resource.events, "destroy,restore");
        EXPECT_TRUE(before->released);
        EXPECT_EQ(before->resets, 0);
        // The counter is stepped once per case, so a case that created two devices, or none, would
        // fail here.
        EXPECT_EQ(fake->createCalls, ++creates);
        EXPECT_EQ(device.GetAdapter(true), c.adapter);
    }
    EXPECT_EQ(fake->lastType, D3DDEVTYPE_HAL);
    EXPECT_EQ(fake->Live()->behaviour, static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING));
    // The resource stayed in the list through three re-creations without being added again.
    EXPECT_EQ(device.GetResourceCount(), 1u);
}

TEST_F(DeviceLifecycle, LostDeviceWaitsUntilItCanBeReset)
{
    FakeDevice* d = fake->Live();
    resource.events.clear();
    // In this state Direct3D does not allow a reset yet, so ApplySettings returns the code and
    // leaves both the resources and the device untouched.
    d->cooperative = D3DERR_DEVICELOST;
    EXPECT_EQ(device.ApplySettings(nullptr, false, false, true), D3DERR_DEVICELOST);
    EXPECT_EQ(resource.events, "");
    EXPECT_EQ(d->resets, 0);

    // Now a reset is permitted, but the next line makes it fail, to show what state a failed
    // attempt leaves behind.
    d->cooperative = D3DERR_DEVICENOTRESET;
    d->resetResult = D3DERR_INVALIDCALL;
    EXPECT_EQ(device.ApplySettings(nullptr, false, false, true), D3DERR_INVALIDCALL);
    EXPECT_EQ(resource.events, "lost");  // stays lost; nothing else released

    d->resetResult = S_OK;
    EXPECT_EQ(device.ApplySettings(nullptr, false, false, true), S_OK);
    // The first "lost" is from the failed attempt. The second attempt sends it again before the
    // restore, so a resource has to accept OnLost twice in a row.
    EXPECT_EQ(resource.events, "lost,lost,restore");
    EXPECT_EQ(fake->createCalls, 1);
}

TEST_F(DeviceLifecycle, FailedRecreationLeavesNoDeviceAndReportsLost)
{
    // The old device is given up before the new one is created, so a failure at creation leaves no
    // device to fall back on.
    fake->createResult = D3DERR_NOTAVAILABLE;
    device.SelectAdapter(1);
    EXPECT_EQ(device.ApplySettings(nullptr, false, false, false), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(device.GetD3DDevice(), nullptr);
    // A main loop polling the level must not touch a device that is gone.
    EXPECT_EQ(device.TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device.Clear(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device.BeginFrame(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device.SetTexture(nullptr, 0), D3DERR_INVALIDCALL);
    device.Present(nullptr);
    // Reverting copies from the live settings, and without a device there are none. The recovery
    // below therefore selects the old adapter by hand.
    EXPECT_EQ(device.RevertSettings(), D3DERR_INVALIDCALL);

    // The recovery path the loop takes: revert to the old adapter and apply again.
    fake->createResult = S_OK;
    device.SelectAdapter(0);
    EXPECT_EQ(device.ApplySettings(nullptr, false, false, true), S_OK);
    EXPECT_EQ(device.TestCooperativeLevel(), S_OK);
    // One destroy from the failed change and one restore from the recovery: the failure in between
    // sent the resource nothing further.
    EXPECT_EQ(resource.events, "destroy,restore");
}

TEST_F(DeviceLifecycle, ResourceListMembership)
{
    // Adding a resource that is already in the list succeeds without a second entry, so it is not
    // called twice per reset.
    EXPECT_EQ(device.AddResource(&resource), S_OK);
    EXPECT_EQ(device.GetResourceCount(), 1u);
    RecordingResource other;
    EXPECT_EQ(device.RemoveResource(&other), D3DERR_NOTFOUND);
    EXPECT_EQ(device.AddResource(nullptr), E_POINTER);
    EXPECT_EQ(other.AttachDevice(nullptr), E_POINTER);
    {
        // The inner block exists for its closing brace, where the destructor runs and takes the
        // resource out of the list. Otherwise the device would keep a pointer to a dead object.
        RecordingResource scoped;
        scoped.AttachDevice(&device);
        device.AddResource(&scoped);
        EXPECT_EQ(device.GetResourceCount(), 2u);
    }
    EXPECT_EQ(device.GetResourceCount(), 1u);  // a destroyed resource leaves the list

    // ReleaseDevice keeps the list unless asked to empty it.
    EXPECT_EQ(device.ReleaseDevice(false), S_OK);
    EXPECT_EQ(device.GetResourceCount(), 1u);
    // The call reports an error because the device is already gone, yet it still empties the list,
    // as the next count shows.
    EXPECT_EQ(device.ReleaseDevice(true), D3DERR_INVALIDCALL);  // no device any more
    EXPECT_EQ(device.GetResourceCount(), 0u);
    EXPECT_EQ(device.AddResource(&resource), D3DERR_INVALIDCALL);
}

TEST_F(DeviceLifecycle, StateCacheSkipsRepeatsUntilTheNextReset)
{
    FakeDevice* d = fake->Live();
    // Made-up addresses that serve as identities. This works as long as the cache and the fake
    // compare or store them without dereferencing them.
    auto* texture = reinterpret_cast<IDirect3DBaseTexture9*>(0x1000);
    auto* buffer = reinterpret_cast<IDirect3DVertexBuffer9*>(0x2000);
    EXPECT_EQ(device.SetTexture(texture, 3), S_OK);
    // S_FALSE means the value was already set and the call was not passed on; it still counts as
    // success under SUCCEEDED.
    EXPECT_EQ(device.SetTexture(texture, 3), S_FALSE);
    EXPECT_EQ(d->setTextureCalls, 1);
    // Valid stages run from 0 to 15, so 16 is the first one refused.
    EXPECT_EQ(device.SetTexture(texture, 16), D3DERR_INVALIDCALL);
    EXPECT_EQ(device.SetStreamSource(buffer, 24, 0, 0), S_OK);
    EXPECT_EQ(device.SetStreamSource(buffer, 24, 0, 0), S_FALSE);
    EXPECT_EQ(device.SetStreamSource(buffer, 24, 96, 0), S_OK);  // another offset
    // Three calls were made and two arrived. The offset is part of the comparison, so the same
    // buffer at offset 96 counts as a new state.
    EXPECT_EQ(d->setStreamCalls, 2);
    EXPECT_EQ(device.SetFVF(0x142), S_OK);
    EXPECT_EQ(device.SetFVF(0x142), S_FALSE);

    // A reset puts the device's states back to their defaults, so the cache has to forget them
    // too. If it did not, the SetTexture below would return S_FALSE and the device would be left
    // without its texture.
    device.SetMultiSample(D3DMULTISAMPLE_2_SAMPLES, 0);
    ASSERT_EQ(device.ApplySettings(nullptr, false, false, false), S_OK);
    EXPECT_EQ(device.SetTexture(texture, 3), S_OK);
    EXPECT_EQ(d->setTextureCalls, 2);
    EXPECT_EQ(device.SetFVF(0x142), S_OK);
}

// The states the cache does not hold are passed on as they are, repeats included, and refused
// without a device.
TEST_F(DeviceLifecycle, StatesOutsideTheCacheAlwaysReachTheDevice)
{
    FakeDevice* d = fake->Live();
    EXPECT_EQ(device.SetRenderState(D3DRS_LIGHTING, FALSE), S_OK);
    EXPECT_EQ(device.SetRenderState(D3DRS_LIGHTING, FALSE), S_OK);
    // Two equal calls both reached the device, and both returned S_OK instead of the cache's
    // S_FALSE.
    EXPECT_EQ(d->setRenderStateCalls, 2);
    ASSERT_EQ(device.ReleaseDevice(false), S_OK);
    EXPECT_EQ(device.SetRenderState(D3DRS_LIGHTING, FALSE), D3DERR_INVALIDCALL);
    EXPECT_EQ(device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE), D3DERR_INVALIDCALL);
    EXPECT_EQ(device.SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR), D3DERR_INVALIDCALL);
    EXPECT_EQ(device.SetTransform(D3DTS_WORLD, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(DeviceLifecycle, PresentParametersAndClearFollowTheDepthBuffer)
{
    // Each row gives the depth format and the lockable back-buffer choice, followed by the
    // presentation values and clear flags they should lead to. The discard flag is expected in the
    // first row alone: a lockable back buffer, a lockable depth format or no depth buffer leaves
    // it out.
    struct Case {
        D3DFORMAT depth;
        bool lockable;
        BOOL autoDepth;
        DWORD flags;
        DWORD clear;
    } cases[] = {
        {D3DFMT_D24S8, false, TRUE, D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL,
         D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL},
        {D3DFMT_D16, true, TRUE, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER},
        {D3DFMT_D16_LOCKABLE, false, TRUE, 0, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER},
        {D3DFMT_UNKNOWN, false, FALSE, 0, D3DCLEAR_TARGET},
    };
    for (const Case& c : cases) {
        // The fake must list the format or SetDepthStencil refuses it. In the last row
        // D3DFMT_UNKNOWN is added as well, without effect, since the depth buffer is switched off
        // there.
        fake->adapters[0].depthFormats.insert(c.depth);
        ASSERT_EQ(device.SetDepthStencil(c.depth != D3DFMT_UNKNOWN, c.depth), S_OK);
        ASSERT_EQ(device.ApplySettings(nullptr, false, c.lockable, false), S_OK);
        FakeDevice* d = fake->Live();
        EXPECT_EQ(d->lastParams.EnableAutoDepthStencil, c.autoDepth);
        EXPECT_EQ(d->lastParams.Flags, c.flags);
        EXPECT_EQ(d->lastParams.PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE));
        // The windowed width chosen in SetUp; changing the depth format must not disturb it.
        EXPECT_EQ(d->lastParams.BackBufferWidth, 640u);
        EXPECT_EQ(device.Clear(), S_OK);
        // Clear has to name just the buffers that exist: the stencil flag for D24S8 but not for
        // D16, and the target alone without a depth buffer.
        EXPECT_EQ(d->clearFlags, c.clear);
    }
}

TEST_F(DeviceLifecycle, PresentUsesTheOverrideAndRecoversALostDevice)
{
    FakeDevice* d = fake->Live();
    auto* other = reinterpret_cast<HWND>(0x5000);
    // The window handle is made up too; the test checks that it arrives at the swap chain
    // unchanged.
    device.Present(other);
    EXPECT_EQ(d->swapChain.presents, 1);
    EXPECT_EQ(d->swapChain.lastOverride, other);

    // Present swallows the loss and hands the device to ApplySettings, which resets it once
    // Direct3D allows.
    d->swapChain.result = D3DERR_DEVICELOST;
    d->cooperative = D3DERR_DEVICENOTRESET;
    resource.events.clear();
    // Present returns no result, so the reset count and the resource's events are what show that
    // the recovery took place.
    device.Present(nullptr);
    EXPECT_EQ(d->resets, 1);
    EXPECT_EQ(resource.events, "lost,restore");
    EXPECT_EQ(d->lastParams.PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE));
    EXPECT_EQ(d->swapChain.refs, 1u);  // the device gave its chain back before the reset
}

TEST_F(DeviceLifecycle, MixedVertexProcessingSwitches)
{
    // The fixture's device uses software processing, and switching is possible on a mixed device
    // only.
    EXPECT_EQ(device.SwitchVertexProcessing(D3DCREATE_HARDWARE_VERTEXPROCESSING), D3DERR_NOTAVAILABLE);
    ASSERT_EQ(device.SetVertexProcessing(D3DCREATE_MIXED_VERTEXPROCESSING), S_OK);
    ASSERT_EQ(device.ApplySettings(nullptr, false, false, false), S_OK);
    DWORD vp = 0;
    ASSERT_EQ(device.GetEffectiveVertexProcessing(&vp), S_OK);
    // A mixed device starts out in software mode, so the effective value differs from the mixed
    // value that was set.
    EXPECT_EQ(vp, static_cast<DWORD>(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
    EXPECT_EQ(device.SwitchVertexProcessing(D3DCREATE_HARDWARE_VERTEXPROCESSING), S_OK);
    ASSERT_EQ(device.GetEffectiveVertexProcessing(&vp), S_OK);
    EXPECT_EQ(vp, static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING));
    // Mixed describes how a device is created; the mode to switch to must be either hardware or
    // software.
    EXPECT_EQ(device.SwitchVertexProcessing(D3DCREATE_MIXED_VERTEXPROCESSING), D3DERR_INVALIDCALL);
}

}  // namespace
