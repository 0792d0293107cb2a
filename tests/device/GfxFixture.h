// A real headless device for gl tests: the Direct3D 9 module behind a counting wrapper, a hidden
// SDL window, a 64 x 64 windowed lockable back buffer, and pixel read-back.
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "core/ZYNGlobals.h"
#include "device/ZYN3DDevice.h"
#include "platform/win32/WinWindowCore.h"
#include "tests/device/D3D9Forwarders.h"

class CountingDevice : public ForwardingDevice9 {
public:
    using ForwardingDevice9::ForwardingDevice9;
    int draws = 0;
    int setTextureCalls = 0;
    int createTextureCalls = 0;
    int createDepthCalls = 0;
    bool noMipmaps = false;          // hide mipmap support from whoever asks for the caps
    int failSystemMemoryAfter = -1;  // the n-th next system-memory texture fails (0 = the next)
    bool failStateBlocks = false;    // BeginStateBlock refuses
    int beginStateBlockCalls = 0;
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override
    {
        ++beginStateBlockCalls;
        return failStateBlocks ? D3DERR_OUTOFVIDEOMEMORY : ForwardingDevice9::BeginStateBlock();
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override
    {
        HRESULT hr = ForwardingDevice9::GetDeviceCaps(caps);
        if (SUCCEEDED(hr) && noMipmaps)
            caps->TextureCaps &= ~static_cast<DWORD>(D3DPTEXTURECAPS_MIPMAP);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE t, INT base, UINT minIndex, UINT vertices,
                                                   UINT start, UINT count) override
    {
        ++draws;
        return ForwardingDevice9::DrawIndexedPrimitive(t, base, minIndex, vertices, start, count);
    }
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE t, UINT start, UINT count) override
    {
        ++draws;
        return ForwardingDevice9::DrawPrimitive(t, start, count);
    }
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override
    {
        ++setTextureCalls;
        return ForwardingDevice9::SetTexture(stage, texture);
    }
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT f, D3DPOOL pool,
                                            IDirect3DTexture9** out, HANDLE* shared) override
    {
        if (pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED)
            ++createTextureCalls;
        if (pool == D3DPOOL_SYSTEMMEM && failSystemMemoryAfter >= 0 && failSystemMemoryAfter-- == 0)
            return E_OUTOFMEMORY;
        return ForwardingDevice9::CreateTexture(w, h, levels, usage, f, pool, out, shared);
    }
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE ms, DWORD q,
                                                        BOOL discard, IDirect3DSurface9** out, HANDLE* shared) override
    {
        ++createDepthCalls;
        return ForwardingDevice9::CreateDepthStencilSurface(w, h, f, ms, q, discard, out, shared);
    }
};

class CountingDirect3D : public ForwardingDirect3D9 {
public:
    using ForwardingDirect3D9::ForwardingDirect3D9;
    CountingDevice* device = nullptr;  // the last device made; owned by whoever holds it
    HRESULT createResult = S_OK;       // a failure here refuses CreateDevice
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT a, D3DDEVTYPE t, HWND w, DWORD flags, D3DPRESENT_PARAMETERS* pp,
                                           IDirect3DDevice9** out) override
    {
        if (FAILED(createResult))
            return createResult;
        IDirect3DDevice9* real = nullptr;
        HRESULT hr = ForwardingDirect3D9::CreateDevice(a, t, w, flags, pp, &real);
        if (FAILED(hr))
            return hr;
        device = new CountingDevice(real);
        *out = device;
        return hr;
    }
};

// One device for the whole test program: it is made once and shut down at the end, and every
// test leaves it with the 64 x 64 windowed settings it found.
class GfxTest : public ::testing::Test {
protected:
    static constexpr UINT kSize = 64;

    static void SetUpTestSuite()
    {
        ASSERT_EQ(ZYNEngineInit(false), S_OK);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("gfx", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        hwnd = WinWrapSDLWindow(window);
        IDirect3D9* real = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(real, nullptr);
        d3d = new CountingDirect3D(real);
        device = new ZYN3DDevice();
        ASSERT_EQ(device->RunWith(d3d, false, false), S_OK);
        if (SUCCEEDED(device->CheckHardwareRasterization(false)))
            device->SetHardwareAcceleration(true);
        device->SetFullScreen(false);
        ASSERT_EQ(device->SetWindowedSize(kSize, kSize), S_OK);
        D3DDISPLAYMODE desktop = {};
        device->GetDesktopMode(&desktop, false);
        desktop.Width = desktop.Height = kSize;
        device->SetDisplayMode(desktop, desktop.Format);
        device->SetDepthStencil(false, D3DFMT_UNKNOWN);
        ASSERT_EQ(device->ApplySettings(hwnd, false, true, false), S_OK);
    }
    static void TearDownTestSuite()
    {
        if (device) {
            device->Shutdown();
            device->Release();
            device = nullptr;
        }
        // The window stays: destroying the last GL window unloads the driver, whose allocations
        // would then read as leaks of an unknown module.
        ZYNEngineShutdown();
    }
    void SetUp() override { ASSERT_NE(device, nullptr); }
    static CountingDevice* Dev() { return d3d->device; }
    // Resets the device with another windowed height, then back (render targets are rebuilt).
    static HRESULT ResetTwice()
    {
        HRESULT hr = device->SetWindowedSize(kSize, kSize - 1);
        if (SUCCEEDED(hr))
            hr = device->ApplySettings(hwnd, false, true, false);
        if (SUCCEEDED(hr))
            hr = device->SetWindowedSize(kSize, kSize);
        if (SUCCEEDED(hr))
            hr = device->ApplySettings(hwnd, false, true, false);
        return hr;
    }

    // Clears to the colour, runs draw between BeginFrame and EndFrame, and reads the back buffer.
    template <class F>
    std::vector<DWORD> Frame(D3DCOLOR clear, F draw)
    {
        std::vector<DWORD> pixels;
        device->SetClearColor(clear);
        EXPECT_EQ(device->Clear(), S_OK);
        EXPECT_EQ(device->BeginFrame(), S_OK);
        draw();
        EXPECT_EQ(device->EndFrame(), S_OK);
        IDirect3DSurface9* back = nullptr;
        if (FAILED(device->GetD3DDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
            return pixels;
        D3DLOCKED_RECT locked = {};
        if (SUCCEEDED(back->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            pixels.resize(kSize * kSize);
            for (UINT y = 0; y < kSize; ++y)
                for (UINT x = 0; x < kSize; ++x)
                    pixels[y * kSize + x] =
                        reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch)[x] &
                        0x00FFFFFF;
            back->UnlockRect();
        }
        back->Release();
        return pixels;
    }

    static inline ZYN3DDevice* device = nullptr;
    static inline CountingDirect3D* d3d = nullptr;
    static inline SDL_Window* window = nullptr;
    static inline HWND hwnd = nullptr;
};
