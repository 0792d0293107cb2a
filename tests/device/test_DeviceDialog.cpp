// The "Select 3D Device" dialog over a scripted Direct3D, driven through the headless dialog
// backend: what the lists offer, what each choice writes into the selected settings, and when
// OK reports a change.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/AppStartupSettings.h"
#include "core/ZYNGlobals.h"
#include "device/ZYN3DDeviceDialog.h"
#include "platform/win32/WinMessage.h"
#include "platform/win32/WinModule.h"
#include "tests/device/FakeDirect3D.h"

namespace {

// Adds what the dialog asks beyond the settings fake: adapter names and render-target formats.
class DialogDirect3D : public FakeDirect3D {
public:
    using FakeDirect3D::FakeDirect3D;
    // Formats that CheckDeviceFormat below accepts for render-target surfaces. The defaults hold
    // A8R8G8B8, which keeps the back-buffer alpha box usable; a test that takes it out gets the
    // box disabled.
    std::set<D3DFORMAT> renderTargets = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5};

    // Clears the whole structure before writing the text, so the fields other than Description
    // read as zero. The ordinal in the text lets a test tell the two adapters apart in the list.
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT a, DWORD, D3DADAPTER_IDENTIFIER9* id) override
    {
        if (!At(a))
            return D3DERR_INVALIDCALL;
        *id = D3DADAPTER_IDENTIFIER9{};
        std::snprintf(id->Description, sizeof id->Description, "Scripted adapter %u", a);
        return S_OK;
    }
    // Answers render-target surface queries from renderTargets and passes other queries to the
    // base class. The device type and adapter format play no part in the render-target answer.
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT a, D3DDEVTYPE t, D3DFORMAT adapterFormat, DWORD usage,
                                                D3DRESOURCETYPE type, D3DFORMAT f) override
    {
        // The conditional operator binds more loosely than &&, so S_OK needs both an existing
        // adapter and a listed format.
        if ((usage & D3DUSAGE_RENDERTARGET) && type == D3DRTYPE_SURFACE)
            return At(a) && renderTargets.count(f) ? S_OK : D3DERR_NOTAVAILABLE;
        return FakeDirect3D::CheckDeviceFormat(a, t, adapterFormat, usage, type, f);
    }
};

D3DDISPLAYMODE Mode(UINT w, UINT h, UINT r, D3DFORMAT f) { return D3DDISPLAYMODE{w, h, r, f}; }

// Gives the tests a device over a two-adapter fake. A test normally calls Start to make settings
// live, then Run with a script that plays the user, and afterwards compares the dialog's result
// with the device's settings.
class DeviceDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZYNEngineInit(false), S_OK);
        fake = new DialogDirect3D(2);
        // RunWith takes over the first reference. This second one belongs to the fixture and keeps
        // the fake alive after the device has let go of it.
        fake->AddRef();
        // Two 800 x 600 modes differ in refresh rate alone and two 1024 x 768 modes in format
        // alone, so these five modes show which differences the dialog's list merges and which it
        // keeps.
        fake->adapters[0].modes = {Mode(640, 480, 60, D3DFMT_X8R8G8B8), Mode(800, 600, 60, D3DFMT_X8R8G8B8),
                                   Mode(800, 600, 75, D3DFMT_X8R8G8B8), Mode(1024, 768, 60, D3DFMT_X8R8G8B8),
                                   Mode(1024, 768, 60, D3DFMT_R5G6B5)};
        fake->adapters[1].modes = {Mode(1280, 1024, 60, D3DFMT_X8R8G8B8)};
        // Bit n stands for multisample type n: 1 << 4 is 0x10, the bit of
        // D3DMULTISAMPLE_4_SAMPLES.
        fake->adapters[0].multiSampleMask = 0x1 | 0x10;  // none and 4 maskable samples
        fake->adapters[0].qualityLevels = 3;
    }
    void TearDown() override
    {
        // The device goes first, while the fake and the engine it works with still exist; the
        // fixture's own reference is dropped after that.
        device.Shutdown();
        fake->Release();
        ZYNEngineShutdown();
    }
    // The program's start (its own start-up choice): full screen on the 1024-wide mode, then the device.
    void Start(bool fullScreen)
    {
        // A failed ASSERT leaves this helper but not the test that called it, so the test would go
        // on without a live device.
        ASSERT_EQ(device.RunWith(fake, false, false), S_OK);
        ASSERT_EQ(AppSelectStartupSettings(&device, 640, 480), S_OK);
        // Replaces the full-screen choice made by the start-up selection. It has to come before
        // ApplySettings, which makes the selected settings the live ones.
        device.SetFullScreen(fullScreen);
        ASSERT_EQ(device.ApplySettings(nullptr, false, false, true), S_OK);
    }
    // Shows the real dialog procedure with a script in the user's place and returns the dialog's
    // result code. The script runs inside ZYNShowDeviceDialog, so its checks see the dialog while
    // it is open.
    INT_PTR Run(std::function<void(WinDialogSession&)> script)
    {
        WinHeadlessDialogBackend backend;
        backend.script = std::move(script);
        // Declared after backend and therefore destroyed before it, so the scope object does not
        // outlive what it points to.
        WinScopedDialogBackend scoped(&backend);
        return ZYNShowDeviceDialog(GetModuleHandleA(nullptr), nullptr, &device);
    }

    ZYN3DDevice device;
    DialogDirect3D* fake = nullptr;
};

// Returns a copy of the control's state at the moment of the call, so a script must ask again
// after a click or choice. EXPECT is used because ASSERT needs a function that returns void.
WinControlState Get(WinDialogSession& s, int id)
{
    WinControlState c;
    EXPECT_TRUE(s.Control(id, &c)) << id;
    return c;
}

// A negative selection gives "(none)"; other values are used directly as an index into items.
std::string Shown(const WinControlState& c) { return c.selection >= 0 ? c.items[c.selection] : "(none)"; }

TEST_F(DeviceDialog, OpensOnTheLiveSettingsAndOkWithoutChangeCancels)
{
    Start(true);
    const INT_PTR result = Run([](WinDialogSession& s) {
        const WinControlState adapters = Get(s, IDC_ADAPTER);
        EXPECT_EQ(adapters.items, (std::vector<std::string>{"Scripted adapter 0", "Scripted adapter 1"}));
        EXPECT_EQ(adapters.selection, 0);
        const WinControlState types = Get(s, IDC_DEVICE_TYPE);
        EXPECT_EQ(types.items, (std::vector<std::string>{"Hardware Acceleration", "Reference Rasterizer"}));
        // The item data runs parallel to the texts: 1 marks hardware and 0 the reference device,
        // so code can read the choice without its row number.
        EXPECT_EQ(types.data, (std::vector<LPARAM>{1, 0}));
        EXPECT_EQ(types.selection, 0);
        // Refresh rates are ignored: 800 x 600 appears once.
        const WinControlState modes = Get(s, IDC_FULLSCREEN_MODES);
        // The last figure is bits per pixel. X8R8G8B8 counts as 32 and R5G6B5 as 16, which keeps
        // the two 1024 x 768 modes apart, so five modes give four rows.
        EXPECT_EQ(modes.items,
                  (std::vector<std::string>{"640 x 480 x 32", "800 x 600 x 32", "1024 x 768 x 32", "1024 x 768 x 16"}));
        EXPECT_EQ(Shown(modes), "1024 x 768 x 32");
        EXPECT_TRUE(modes.enabled);
        EXPECT_EQ(Get(s, IDC_FULLSCREEN).check, BST_CHECKED);
        EXPECT_EQ(Get(s, IDC_WINDOWED).check, BST_UNCHECKED);
        EXPECT_TRUE(Get(s, IDC_WINDOWED).enabled);
        // Three quality levels of a maskable type: the same text three times, qualities in the data.
        const WinControlState ms = Get(s, IDC_MULTISAMPLE);
        // Two types with three quality levels each give 2 * 3 = 6 rows. This has to be an ASSERT
        // because the loop indexes up to row 5.
        ASSERT_EQ(ms.items.size(), 6u);
        for (int q = 0; q < 3; ++q) {
            EXPECT_EQ(ms.items[3 + q], "4 Maskable Samples");
            // The low word holds the type and the high word the quality. For q = 2 the value is 4
            // | 0x20000 = 0x20004.
            EXPECT_EQ(ms.data[3 + q], 4 | (q << 16));
            EXPECT_EQ(ms.items[q], "None");
        }
        EXPECT_EQ(ms.selection, 0);
        EXPECT_TRUE(ms.enabled);
        const WinControlState vp = Get(s, IDC_VERTEX_PROCESSING);
        EXPECT_EQ(vp.items, (std::vector<std::string>{"Hardware Vertex Processing", "Mixed Vertex Processing",
                                                      "Software Vertex Processing"}));
        EXPECT_EQ(Shown(vp), "Hardware Vertex Processing");
        EXPECT_TRUE(Get(s, IDC_BACKBUFFER_ALPHA).enabled);  // A8R8G8B8 renders on X8R8G8B8 here
        EXPECT_EQ(Get(s, IDC_BACKBUFFER_ALPHA).check, BST_UNCHECKED);
        EXPECT_TRUE(s.Click(IDOK));
    });
    // OK was clicked, but the selected settings still equal the live ones, so the caller is told
    // there is nothing to apply.
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(DeviceDialog, ReferenceOnlyAdaptersOfferSimulatedProcessing)
{
    // Transform and lighting stay available, so the three vertex processing choices remain, but
    // the hardware device type drops out of the list.
    fake->adapters[0].devCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;  // no hardware rasterization
    ASSERT_EQ(device.RunWith(fake, false, false), S_OK);
    device.SelectAdapter(0);
    device.SetFullScreen(true);
    device.SetDisplayMode(Mode(1024, 768, 60, D3DFMT_X8R8G8B8), D3DFMT_X8R8G8B8);
    ASSERT_EQ(device.ApplySettings(nullptr, false, false, true), S_OK);
    // The script ends without pressing a button, and the result code is not looked at.
    Run([](WinDialogSession& s) {
        const WinControlState types = Get(s, IDC_DEVICE_TYPE);
        EXPECT_EQ(types.items, (std::vector<std::string>{"Reference Rasterizer"}));
        EXPECT_EQ(types.selection, 0);
        const WinControlState vp = Get(s, IDC_VERTEX_PROCESSING);
        EXPECT_EQ(vp.items,
                  (std::vector<std::string>{"Simulated Hardware Vertex Processing", "Simulated Mixed Vertex Processing",
                                            "Simulated Software Vertex Processing"}));
    });
}

TEST_F(DeviceDialog, EachChoiceWritesTheSelectedSettingsAndOkReportsIt)
{
    Start(true);
    ZYN3DDevice* d = &device;
    const INT_PTR result = Run([d](WinDialogSession& s) {
        // Row 1 of the merged list is 800 x 600. A failed ASSERT in here ends the script alone;
        // the checks after Run still execute.
        ASSERT_TRUE(s.Choose(IDC_FULLSCREEN_MODES, 1));  // 800 x 600
        D3DDISPLAYMODE selected{};
        // Passing false reads the selected settings and true the live ones. The choice is already
        // stored here, before OK.
        ASSERT_EQ(d->GetDisplayMode(&selected, false), S_OK);
        EXPECT_EQ(selected.Width, 800u);
        EXPECT_EQ(Shown(Get(s, IDC_FULLSCREEN_MODES)), "800 x 600 x 32");
        // Rows 3 to 5 carry qualities 0 to 2 of the 4-sample type, so row 4 means quality 1.
        ASSERT_TRUE(s.Choose(IDC_MULTISAMPLE, 4));  // 4 maskable samples, quality 1
        EXPECT_EQ(Shown(Get(s, IDC_MULTISAMPLE)), "4 Maskable Samples");
        // The text is the same on three rows, so the row index is what proves that the quality
        // survived.
        EXPECT_EQ(Get(s, IDC_MULTISAMPLE).selection, 4);
        ASSERT_TRUE(s.Choose(IDC_VERTEX_PROCESSING, 2));
        EXPECT_TRUE(s.Click(IDC_BACKBUFFER_ALPHA));
        EXPECT_TRUE(s.Click(IDOK));
    });
    EXPECT_EQ(result, IDOK);
    ZYN3DAdapterSettings sel;
    ASSERT_TRUE(device.GetSettings(&sel, false));
    EXPECT_EQ(sel.displayMode.Width, 800u);
    EXPECT_EQ(sel.displayMode.Height, 600u);
    EXPECT_EQ(sel.backBufferFormat, D3DFMT_A8R8G8B8);  // the alpha box adds alpha to the mode's format
    EXPECT_TRUE(sel.fullScreen);
    EXPECT_EQ(sel.multiSampleType, D3DMULTISAMPLE_4_SAMPLES);
    EXPECT_EQ(sel.multiSampleQuality, 1u);
    // The cast gives both sides the same unsigned type, as the Direct3D constant is a signed
    // literal.
    EXPECT_EQ(sel.vertexProcessing, static_cast<DWORD>(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
    // The live device keeps its settings until the caller applies them.
    ZYN3DAdapterSettings act;
    ASSERT_TRUE(device.GetSettings(&act, true));
    EXPECT_EQ(act.displayMode.Width, 1024u);
}

TEST_F(DeviceDialog, WindowedAndFullScreenRadios)
{
    Start(false);
    ZYN3DDevice* d = &device;
    const INT_PTR result = Run([d](WinDialogSession& s) {
        EXPECT_EQ(Get(s, IDC_WINDOWED).check, BST_CHECKED);
        EXPECT_FALSE(Get(s, IDC_FULLSCREEN_MODES).enabled);
        EXPECT_FALSE(s.Choose(IDC_FULLSCREEN_MODES, 0));  // disabled for the user
        // A marker no refill would keep: choosing full screen must leave the other lists alone.
        SendMessageA(GetDlgItem(s.Window(), IDC_ADAPTER), CB_SETCURSEL, 1, 0);
        ASSERT_TRUE(s.Click(IDC_FULLSCREEN));
        EXPECT_TRUE(Get(s, IDC_FULLSCREEN_MODES).enabled);
        // CB_SETCURSEL sends no selection-change notice, so the settings still name adapter 0
        // while the list shows row 1. A refill would have put the row back to 0.
        EXPECT_EQ(Get(s, IDC_ADAPTER).selection, 1);
        EXPECT_EQ(d->IsFullScreen(false), S_OK);
        // Back to windowed: the lists are filled again from the selected settings.
        ASSERT_TRUE(s.Click(IDC_WINDOWED));
        EXPECT_FALSE(Get(s, IDC_FULLSCREEN_MODES).enabled);
        EXPECT_EQ(Get(s, IDC_ADAPTER).selection, 0);
        // The answer is an HRESULT: S_OK means full screen and E_FAIL windowed. Used as a plain
        // truth value it would read the wrong way round, since S_OK is zero.
        EXPECT_EQ(d->IsFullScreen(false), E_FAIL);
        ASSERT_TRUE(s.Click(IDC_FULLSCREEN));
        EXPECT_TRUE(s.Click(IDOK));
    });
    // The dialog opened windowed and closed on full screen, so the clicks in between leave a net
    // change to report.
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(device.IsFullScreen(false), S_OK);
}

TEST_F(DeviceDialog, AlphaBoxFollowsRenderTargetSupport)
{
    // The mode's own X8R8G8B8 stays renderable; what is missing is its counterpart with alpha,
    // which the box would select.
    fake->renderTargets = {D3DFMT_X8R8G8B8};  // A8R8G8B8 cannot be a render target
    Start(true);
    Run([](WinDialogSession& s) {
        EXPECT_FALSE(Get(s, IDC_BACKBUFFER_ALPHA).enabled);
        EXPECT_FALSE(s.Click(IDC_BACKBUFFER_ALPHA));
    });
}

TEST_F(DeviceDialog, AnotherAdapterRefillsTheListsAndAnEmptyModeListSelectsNothing)
{
    // Emptied before Start hands the fake to the device, so adapter 1 has no modes from the
    // beginning.
    fake->adapters[1].modes.clear();
    Start(true);
    ZYN3DDevice* d = &device;
    Run([d](WinDialogSession& s) {
        ASSERT_TRUE(s.Choose(IDC_ADAPTER, 1));
        EXPECT_EQ(d->GetAdapter(false), 1u);
        EXPECT_EQ(Get(s, IDC_ADAPTER).selection, 1);
        const WinControlState modes = Get(s, IDC_FULLSCREEN_MODES);
        EXPECT_TRUE(modes.items.empty());
        EXPECT_EQ(modes.selection, -1);
        // The dialog changed the selected settings although it is cancelled; reverting is the
        // caller's business.
    });
    EXPECT_EQ(device.GetAdapter(false), 1u);
    // Copies the live settings back over the selected ones, which returns the selection to adapter
    // 0.
    EXPECT_EQ(device.RevertSettings(), S_OK);
    EXPECT_EQ(device.GetAdapter(false), 0u);
}

TEST_F(DeviceDialog, NoDeviceNoDialog)
{
    // RunWith without ApplySettings leaves the device object running but with no Direct3D device
    // created.
    ASSERT_EQ(device.RunWith(fake, false, false), S_OK);
    WinHeadlessDialogBackend backend;
    WinScopedDialogBackend scoped(&backend);
    ZYN3DDeviceDialog dialog(&device);
    // Show reports -1, which differs from both button codes, and does not reach the backend. The
    // test sets up its own backend instead of calling Run so that it can look at shown afterwards.
    EXPECT_EQ(dialog.Show(GetModuleHandleA(nullptr), nullptr), -1);
    EXPECT_TRUE(backend.shown.empty());
}

}  // namespace
