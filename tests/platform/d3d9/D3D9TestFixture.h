// Headless Direct3D 9 device for tests: a hidden SDL window on the offscreen driver, a device
// over it, and helpers to draw and read back pixels.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d9/D3D9TestHooks.h"
#include "platform/d3d9/d3d9.h"
#include "platform/win32/WinWindowCore.h"

namespace d3d9test {

// Gives each test a Direct3D 9 device over a hidden SDL window and lets it check what was drawn.
// Open makes the window, the handle, the IDirect3D9 and the device in that order, and Close takes
// them down, also after an Open that stopped halfway. In between, a test draws with Quad, copies
// the back buffer with Read, and compares single pixels through At and Near.
struct Pixel {
    int r, g, b, a;
};

// Alpha is not compared. The tolerance is inclusive: with tol 3, a red of 128 matches 125 but not
// 124.
inline bool Near(const Pixel& p, int r, int g, int b, int tol = 3)
{
    return std::abs(p.r - r) <= tol && std::abs(p.g - g) <= tol && std::abs(p.b - b) <= tol;
}

class DeviceTest : public ::testing::Test {
protected:
    static constexpr UINT kW = 64, kH = 64;

    void SetUp() override { ASSERT_TRUE(Open(kW, kH)); }
    void TearDown() override { Close(); }

    // Needs a Close before a second call, because the members are overwritten without being
    // released.
    bool Open(UINT w, UINT h, D3DMULTISAMPLE_TYPE ms = D3DMULTISAMPLE_NONE)
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        // Keep the GL driver loaded for the whole run, so leak reports can name its modules.
        static const bool glLoaded = SDL_GL_LoadLibrary(nullptr) == 0;
        (void)glLoaded;
        window = SDL_CreateWindow("d3d9 test", 0, 0, static_cast<int>(w), static_cast<int>(h),
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window)
            return false;
        hwnd = WinWrapSDLWindow(window);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!d3d)
            return false;
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = w;
        pp.BackBufferHeight = h;
        // Read relies on this format: each pixel is four bytes, lying in memory as B, G, R, A.
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.BackBufferCount = 1;
        pp.MultiSampleType = ms;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = hwnd;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        // Copied before CreateDevice, which may write to pp, so params keeps the values that were
        // asked for.
        params = pp;
        HRESULT hr = d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev);
        return SUCCEEDED(hr) && dev;
    }

    // The device goes before the IDirect3D9 that made it, and the handle is unwrapped while its
    // window still exists. Nulling the pointers makes a second call do nothing.
    void Close()
    {
        if (dev)
            dev->Release();
        if (d3d)
            d3d->Release();
        dev = nullptr;
        d3d = nullptr;
        if (window) {
            WinUnwrapWindow(hwnd);
            SDL_DestroyWindow(window);
        }
        window = nullptr;
    }

    // Back buffer pixels, top row first.
    std::vector<Pixel> Read()
    {
        std::vector<Pixel> out;
        IDirect3DSurface9* bb = nullptr;
        if (FAILED(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb)))
            return out;
        D3DSURFACE_DESC d;
        bb->GetDesc(&d);
        D3DLOCKED_RECT lr;
        if (SUCCEEDED(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
            for (UINT y = 0; y < d.Height; ++y) {
                const BYTE* row = static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch;
                for (UINT x = 0; x < d.Width; ++x)
                    out.push_back({row[4 * x + 2], row[4 * x + 1], row[4 * x + 0], row[4 * x + 3]});
            }
            bb->UnlockRect();
        }
        bb->Release();
        if (out.empty())
            out.assign(static_cast<size_t>(kW) * kH, Pixel{-1, -1, -1, -1});  // fails every comparison
        return out;
    }

    // The row length is kW, so this fits only a device opened 64 pixels wide. There (3, 2) is
    // index 2 * 64 + 3 = 131.
    Pixel At(const std::vector<Pixel>& px, int x, int y) { return px[static_cast<size_t>(y) * kW + x]; }

    // A D3DFVF_XYZRHW | DIFFUSE | TEX1 vertex.
    struct TLVertex {
        float x, y, z, rhw;
        D3DCOLOR color;
        float u, v;
    };
    // Must match TLVertex: 16 bytes of position, 4 of colour and 8 of texture coordinates make the
    // 28-byte stride.
    static constexpr DWORD kTLFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

    // Screen-space quad covering pixels [x0, x1) x [y0, y1) exactly (D3D9 pixel centres).
    void Quad(float x0, float y0, float x1, float y1, D3DCOLOR c, float z = 0.5f, float u0 = 0, float v0 = 0,
              float u1 = 1, float v1 = 1)
    {
        // Pixel centres lie on whole numbers, so Quad(0, 0, 64, 64) spans -0.5 to 63.5 and takes
        // in centres 0 to 63.
        TLVertex v[4] = {{x0 - 0.5f, y0 - 0.5f, z, 1, c, u0, v0},
                         {x1 - 0.5f, y0 - 0.5f, z, 1, c, u1, v0},
                         {x0 - 0.5f, y1 - 0.5f, z, 1, c, u0, v1},
                         {x1 - 0.5f, y1 - 0.5f, z, 1, c, u1, v1}};
        dev->SetFVF(kTLFVF);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex)), D3D_OK);
    }

    // A texture filled by a function of (x, y) giving ARGB.
    template <class F>
    IDirect3DTexture9* MakeTexture(UINT w, UINT h, F f, D3DPOOL pool = D3DPOOL_MANAGED)
    {
        // The caller owns the returned reference and must release it.
        IDirect3DTexture9* t = nullptr;
        if (FAILED(dev->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, pool, &t, nullptr)))
            return nullptr;
        D3DLOCKED_RECT lr;
        t->LockRect(0, &lr, nullptr, 0);
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = f(x, y);
        t->UnlockRect(0);
        return t;
    }

    SDL_Window* window = nullptr;
    HWND hwnd = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;
    D3DPRESENT_PARAMETERS params{};
};

// Copies the bits without converting the value, as float render states need: 1.0f gives
// 0x3F800000.
inline DWORD F2DW(float f)
{
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

}  // namespace d3d9test
