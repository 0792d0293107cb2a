// Forwarding implementations of IDirect3D9 and IDirect3DDevice9 for tests: every method passes
// to the wrapped object (or answers D3DERR_INVALIDCALL / 0 without one), so a test overrides only
// the calls it counts or fakes. Generated from platform/d3d9/d3d9.h's declarations; regenerate
// when the interfaces change. Reference counts are the wrapper's own; the last Release releases
// the wrapped object once.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9caps.h"

// Meant to be created with new, as the last Release deletes it. An override sees the calls made
// through this object; what the wrapped device does internally, or through objects it handed out,
// does not come back here. Pointers are passed on as they are, so a wrapped resource given as an
// argument is not unwrapped first.
class ForwardingDevice9 : public IDirect3DDevice9 {
public:
    // Takes over the caller's reference without AddRef, and the last Release gives it back. A
    // caller that wants to keep using the device on its own needs a reference of its own.
    explicit ForwardingDevice9(IDirect3DDevice9* inner = nullptr) : inner(inner) {}
    // Virtual so that the delete in Release also runs the destructor of a test's subclass.
    virtual ~ForwardingDevice9() = default;
    // May be null, which turns the object into a stub that fails. Assigning it directly changes no
    // counts, so the references of the old and the new device are then up to the test.
    IDirect3DDevice9* inner;
    // Starts at 1 for the creator. It is changed without interlocking, so the holders should stay
    // on one thread.
    ULONG refs = 1;
    // The answer comes from the wrapped device, so a caller who asks for the device interface this
    // way gets a pointer past the wrapper, counted on the wrapped object and not in refs. Without
    // one, ppv is not written.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    // Counts on the wrapper alone; the wrapped device keeps seeing the single reference taken over
    // at construction.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Going from 2 to 1 returns 1 and leaves the wrapped device alone; going from 1 to 0 releases
    // it and then deletes the wrapper. The returned count says nothing about other holders of the
    // wrapped device.
    ULONG STDMETHODCALLTYPE Release() override
    {
        // Kept in a local because refs is gone once the object has been deleted.
        ULONG n = --refs;
        if (n == 0) {
            if (inner)
                inner->Release();
            // No member may be touched after this point.
            delete this;
        }
        return n;
    }
    // The place to fake a lost device. A stub answers D3DERR_INVALIDCALL, which is a failure but
    // not one of the device-lost codes, so code that waits for those codes does not take it for a
    // lost device.
    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override
    {
        return inner ? inner->TestCooperativeLevel() : D3DERR_INVALIDCALL;
    }
    // The result is an amount with no room for an error, so a stub reports 0 bytes.
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override { return inner ? inner->GetAvailableTextureMem() : 0; }
    HRESULT STDMETHODCALLTYPE EvictManagedResources() override
    {
        return inner ? inner->EvictManagedResources() : D3DERR_INVALIDCALL;
    }
    // Gives the wrapped device's own parent, with a reference the caller must release. A test that
    // also wraps IDirect3D9 has to override this if the code under test should find its
    // ForwardingDirect3D9 here.
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** ppD3D9) override
    {
        return inner ? inner->GetDirect3D(ppD3D9) : D3DERR_INVALIDCALL;
    }
    // To fake one capability, an override can call this first and then change that field in pCaps.
    // A stub fails without filling the structure, so such an override has to check the result or
    // clear it itself.
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* pCaps) override
    {
        return inner ? inner->GetDeviceCaps(pCaps) : D3DERR_INVALIDCALL;
    }
    // As with the other getters that return an HRESULT, a stub leaves the output as it was, and
    // the result alone tells whether it was filled.
    HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override
    {
        return inner ? inner->GetDisplayMode(iSwapChain, pMode) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override
    {
        return inner ? inner->GetCreationParameters(pParameters) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT XHotSpot, UINT YHotSpot,
                                                  IDirect3DSurface9* pCursorBitmap) override
    {
        return inner ? inner->SetCursorProperties(XHotSpot, YHotSpot, pCursorBitmap) : D3DERR_INVALIDCALL;
    }
    // Returns nothing, so a stub drops the call without a sign to the caller.
    void STDMETHODCALLTYPE SetCursorPosition(int X, int Y, DWORD Flags) override
    {
        if (inner)
            inner->SetCursorPosition(X, Y, Flags);
    }
    // The result is the earlier visibility and not a status, so the 0 from a stub reads as a
    // cursor that was hidden.
    BOOL STDMETHODCALLTYPE ShowCursor(BOOL bShow) override { return inner ? inner->ShowCursor(bShow) : 0; }
    // The chain belongs to the wrapped device. Presenting through it does not pass through Present
    // here, so a test counting frames would not see it.
    HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters,
                                                        IDirect3DSwapChain9** pSwapChain) override
    {
        return inner ? inner->CreateAdditionalSwapChain(pPresentationParameters, pSwapChain) : D3DERR_INVALIDCALL;
    }
    // Even the implicit swap chain obtained here leads past the wrapper, as with an additional
    // one.
    HRESULT STDMETHODCALLTYPE GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) override
    {
        return inner ? inner->GetSwapChain(iSwapChain, pSwapChain) : D3DERR_INVALIDCALL;
    }
    UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override { return inner ? inner->GetNumberOfSwapChains() : 0; }
    // The caller's structure is passed by the same pointer, so whatever the wrapped device writes
    // into it reaches the caller. An override that simulates a failed reset can return without
    // forwarding, which leaves the real device untouched.
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override
    {
        return inner ? inner->Reset(pPresentationParameters) : D3DERR_INVALIDCALL;
    }
    // The natural place to count frames or to fake a lost device at the end of one. The result is
    // passed back unchanged, so a loss reported by the wrapped device reaches the code under test.
    HRESULT STDMETHODCALLTYPE Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                                      const RGNDATA* pDirtyRegion) override
    {
        return inner ? inner->Present(pSourceRect, pDestRect, hDestWindowOverride, pDirtyRegion) : D3DERR_INVALIDCALL;
    }
    // The surface carries a reference for the caller, and one left unreleased makes a later Reset
    // of a real device fail. The wrapper adds no reference of its own.
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                                            IDirect3DSurface9** ppBackBuffer) override
    {
        return inner ? inner->GetBackBuffer(iSwapChain, iBackBuffer, Type, ppBackBuffer) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus) override
    {
        return inner ? inner->GetRasterStatus(iSwapChain, pRasterStatus) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE SetDialogBoxMode(BOOL bEnableDialogs) override
    {
        return inner ? inner->SetDialogBoxMode(bEnableDialogs) : D3DERR_INVALIDCALL;
    }
    void STDMETHODCALLTYPE SetGammaRamp(UINT iSwapChain, DWORD Flags, const D3DGAMMARAMP* pRamp) override
    {
        if (inner)
            inner->SetGammaRamp(iSwapChain, Flags, pRamp);
    }
    // A stub leaves pRamp unwritten and cannot say so, so a caller that reads the ramp afterwards
    // must have initialized it.
    void STDMETHODCALLTYPE GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) override
    {
        if (inner)
            inner->GetGammaRamp(iSwapChain, pRamp);
    }
    // The texture is made by the wrapped device, and asking a real texture for its device gives
    // that one, not this wrapper. On a stub ppTexture is not written. Plain, volume and cube
    // textures are created by separate methods, so a test that counts or refuses texture creation
    // has to override all three.
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                            D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override
    {
        return inner ? inner->CreateTexture(Width, Height, Levels, Usage, Format, Pool, ppTexture, pSharedHandle)
                     : D3DERR_INVALIDCALL;
    }
    // Depth joins the size here, so an override that adds up texture memory cannot share the
    // arithmetic of CreateTexture unchanged.
    HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage,
                                                  D3DFORMAT Format, D3DPOOL Pool,
                                                  IDirect3DVolumeTexture9** ppVolumeTexture,
                                                  HANDLE* pSharedHandle) override
    {
        return inner ? inner->CreateVolumeTexture(Width, Height, Depth, Levels, Usage, Format, Pool, ppVolumeTexture,
                                                  pSharedHandle)
                     : D3DERR_INVALIDCALL;
    }
    // One edge length stands for width and height, and there are six faces; a size estimate has to
    // multiply by 6.
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                                D3DPOOL Pool, IDirect3DCubeTexture9** ppCubeTexture,
                                                HANDLE* pSharedHandle) override
    {
        return inner ? inner->CreateCubeTexture(EdgeLength, Levels, Usage, Format, Pool, ppCubeTexture, pSharedHandle)
                     : D3DERR_INVALIDCALL;
    }
    // Length is in bytes, not vertices: 100 vertices of 32 bytes ask for 3200. Filling the buffer
    // goes through its own Lock, which this wrapper does not see.
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                                 IDirect3DVertexBuffer9** ppVertexBuffer,
                                                 HANDLE* pSharedHandle) override
    {
        return inner ? inner->CreateVertexBuffer(Length, Usage, FVF, Pool, ppVertexBuffer, pSharedHandle)
                     : D3DERR_INVALIDCALL;
    }
    // Length is in bytes here too, so 300 indices of 16 bits ask for 600. Vertex and index buffers
    // need separate overrides to be counted together.
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                                IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override
    {
        return inner ? inner->CreateIndexBuffer(Length, Usage, Format, Pool, ppIndexBuffer, pSharedHandle)
                     : D3DERR_INVALIDCALL;
    }
    // Surfaces are made by this method, CreateDepthStencilSurface and CreateOffscreenPlainSurface.
    // A test that fakes running out of video memory has to cover the ones its code uses.
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format,
                                                 D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
                                                 BOOL Lockable, IDirect3DSurface9** ppSurface,
                                                 HANDLE* pSharedHandle) override
    {
        return inner ? inner->CreateRenderTarget(Width, Height, Format, MultiSample, MultisampleQuality, Lockable,
                                                 ppSurface, pSharedHandle)
                     : D3DERR_INVALIDCALL;
    }
    // The sixth argument is Discard, where CreateRenderTarget has Lockable. Both are BOOL, so the
    // compiler would not notice an override that mixed them up.
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                                        D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
                                                        BOOL Discard, IDirect3DSurface9** ppSurface,
                                                        HANDLE* pSharedHandle) override
    {
        return inner ? inner->CreateDepthStencilSurface(Width, Height, Format, MultiSample, MultisampleQuality, Discard,
                                                        ppSurface, pSharedHandle)
                     : D3DERR_INVALIDCALL;
    }
    // Both surfaces have to be objects the wrapped device knows. If a test hands out wrapped
    // surfaces, its override must replace them with the inner ones before forwarding; the same
    // holds for the other copying methods below.
    HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                                            IDirect3DSurface9* pDestinationSurface, const POINT* pDestPoint) override
    {
        return inner ? inner->UpdateSurface(pSourceSurface, pSourceRect, pDestinationSurface, pDestPoint)
                     : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* pSourceTexture,
                                            IDirect3DBaseTexture9* pDestinationTexture) override
    {
        return inner ? inner->UpdateTexture(pSourceTexture, pDestinationTexture) : D3DERR_INVALIDCALL;
    }
    // Copies from video memory to system memory. To fake a picture, an override can fill
    // pDestSurface itself and skip the forwarding.
    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* pRenderTarget,
                                                  IDirect3DSurface9* pDestSurface) override
    {
        return inner ? inner->GetRenderTargetData(pRenderTarget, pDestSurface) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface) override
    {
        return inner ? inner->GetFrontBufferData(iSwapChain, pDestSurface) : D3DERR_INVALIDCALL;
    }
    // Null rectangles stand for the whole surface and are passed on as null, so an override that
    // records the area has to handle them.
    HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                                          IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
                                          D3DTEXTUREFILTERTYPE Filter) override
    {
        return inner ? inner->StretchRect(pSourceSurface, pSourceRect, pDestSurface, pDestRect, Filter)
                     : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override
    {
        return inner ? inner->ColorFill(pSurface, pRect, color) : D3DERR_INVALIDCALL;
    }
    // The pool decides where the surface lives, so an override that counts video memory should
    // look at Pool before adding the size.
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                                          IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override
    {
        return inner ? inner->CreateOffscreenPlainSurface(Width, Height, Format, Pool, ppSurface, pSharedHandle)
                     : D3DERR_INVALIDCALL;
    }
    // A real device also resets the viewport and the scissor rectangle when target 0 changes. That
    // happens inside the wrapped device, with no call to SetViewport or SetScissorRect here, so a
    // test that tracks them must account for it.
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override
    {
        return inner ? inner->SetRenderTarget(RenderTargetIndex, pRenderTarget) : D3DERR_INVALIDCALL;
    }
    // Adds a reference that the caller must release. The pointer is the one the wrapped device
    // holds, so it equals what was set only if SetRenderTarget was forwarded unchanged.
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override
    {
        return inner ? inner->GetRenderTarget(RenderTargetIndex, ppRenderTarget) : D3DERR_INVALIDCALL;
    }
    // Null is a valid argument that detaches the depth buffer, and it is forwarded like a surface.
    HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override
    {
        return inner ? inner->SetDepthStencilSurface(pNewZStencil) : D3DERR_INVALIDCALL;
    }
    // A real device without a depth buffer answers D3DERR_NOTFOUND, while a stub answers
    // D3DERR_INVALIDCALL. A test of the first case has to return that code from an override.
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override
    {
        return inner ? inner->GetDepthStencilSurface(ppZStencilSurface) : D3DERR_INVALIDCALL;
    }
    // The wrapper does not track whether a scene is open; pairing with EndScene is judged by the
    // wrapped device. On a stub both fail, so code that draws only after a successful BeginScene
    // draws nothing.
    HRESULT STDMETHODCALLTYPE BeginScene() override { return inner ? inner->BeginScene() : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE EndScene() override { return inner ? inner->EndScene() : D3DERR_INVALIDCALL; }
    // A Count of 0 with null pRects clears the whole viewport, so an override that walks the
    // rectangles must not take 0 as nothing to do.
    HRESULT STDMETHODCALLTYPE Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                                    DWORD Stencil) override
    {
        return inner ? inner->Clear(Count, pRects, Flags, Color, Z, Stencil) : D3DERR_INVALIDCALL;
    }
    // The matrix is passed by pointer; an override that records it should copy the 16 floats, as
    // the caller may reuse the memory after the call.
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override
    {
        return inner ? inner->SetTransform(State, pMatrix) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override
    {
        return inner ? inner->GetTransform(State, pMatrix) : D3DERR_INVALIDCALL;
    }
    // Changes the current transform inside the wrapped device without a call to SetTransform here.
    // A test that keeps its own copy of the matrices has to override both.
    HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override
    {
        return inner ? inner->MultiplyTransform(State, pMatrix) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* pViewport) override
    {
        return inner ? inner->SetViewport(pViewport) : D3DERR_INVALIDCALL;
    }
    // Reports what the wrapped device holds, including a change it made itself when the render
    // target was set.
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* pViewport) override
    {
        return inner ? inner->GetViewport(pViewport) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* pMaterial) override
    {
        return inner ? inner->SetMaterial(pMaterial) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* pMaterial) override
    {
        return inner ? inner->GetMaterial(pMaterial) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE SetLight(DWORD Index, const D3DLIGHT9* pLight) override
    {
        return inner ? inner->SetLight(Index, pLight) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetLight(DWORD Index, D3DLIGHT9* pLight) override
    {
        return inner ? inner->GetLight(Index, pLight) : D3DERR_INVALIDCALL;
    }
    // Switching a light is separate from describing it. A real device creates a default light if
    // Index was not set before, again without a call to SetLight here.
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD Index, BOOL Enable) override
    {
        return inner ? inner->LightEnable(Index, Enable) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD Index, BOOL* pEnable) override
    {
        return inner ? inner->GetLightEnable(Index, pEnable) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD Index, const float* pPlane) override
    {
        return inner ? inner->SetClipPlane(Index, pPlane) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD Index, float* pPlane) override
    {
        return inner ? inner->GetClipPlane(Index, pPlane) : D3DERR_INVALIDCALL;
    }
    // The usual place to count or record state changes. States restored by applying a state block
    // do not come through here, because the block belongs to the wrapped device.
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override
    {
        return inner ? inner->SetRenderState(State, Value) : D3DERR_INVALIDCALL;
    }
    // Answers from the wrapped device, so if an override of SetRenderState keeps a value back,
    // this still returns the old one.
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override
    {
        return inner ? inner->GetRenderState(State, pValue) : D3DERR_INVALIDCALL;
    }
    // The block captures the state of the wrapped device and later applies it there directly. A
    // test that mirrors states has to treat each Apply as a change it did not see.
    HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB) override
    {
        return inner ? inner->CreateStateBlock(Type, ppSB) : D3DERR_INVALIDCALL;
    }
    // From here until EndStateBlock a real device records the Set calls instead of carrying them
    // out. The overrides are still called, so a test that mirrors states would count recorded
    // values as current ones unless it overrides this pair too.
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override
    {
        return inner ? inner->BeginStateBlock() : D3DERR_INVALIDCALL;
    }
    // The finished block comes from the wrapped device with a reference for the caller; a stub
    // leaves ppSB unwritten.
    HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** ppSB) override
    {
        return inner ? inner->EndStateBlock(ppSB) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9* pClipStatus) override
    {
        return inner ? inner->SetClipStatus(pClipStatus) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* pClipStatus) override
    {
        return inner ? inner->GetClipStatus(pClipStatus) : D3DERR_INVALIDCALL;
    }
    // The result is a base texture with a reference added, so a caller that only looks must still
    // release it.
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override
    {
        return inner ? inner->GetTexture(Stage, ppTexture) : D3DERR_INVALIDCALL;
    }
    // Null unbinds the stage. The wrapped device holds its own reference to the texture, and the
    // wrapper keeps neither a pointer nor a count.
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override
    {
        return inner ? inner->SetTexture(Stage, pTexture) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override
    {
        return inner ? inner->GetTextureStageState(Stage, Type, pValue) : D3DERR_INVALIDCALL;
    }
    // Covers the blending stages only. Filtering and addressing go through SetSamplerState, so a
    // test that counts texture state needs both.
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override
    {
        return inner ? inner->SetTextureStageState(Stage, Type, Value) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override
    {
        return inner ? inner->GetSamplerState(Sampler, Type, pValue) : D3DERR_INVALIDCALL;
    }
    // Sampler numbers are not all small: a real device numbers the vertex texture samplers from
    // 257, so an override must not use Sampler unchecked as an array index.
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override
    {
        return inner ? inner->SetSamplerState(Sampler, Type, Value) : D3DERR_INVALIDCALL;
    }
    // Judges the states the wrapped device holds, so changes that an override kept back do not
    // count.
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* pNumPasses) override
    {
        return inner ? inner->ValidateDevice(pNumPasses) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT PaletteNumber, const PALETTEENTRY* pEntries) override
    {
        return inner ? inner->SetPaletteEntries(PaletteNumber, pEntries) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT PaletteNumber, PALETTEENTRY* pEntries) override
    {
        return inner ? inner->GetPaletteEntries(PaletteNumber, pEntries) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT PaletteNumber) override
    {
        return inner ? inner->SetCurrentTexturePalette(PaletteNumber) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT* PaletteNumber) override
    {
        return inner ? inner->GetCurrentTexturePalette(PaletteNumber) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* pRect) override
    {
        return inner ? inner->SetScissorRect(pRect) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* pRect) override
    {
        return inner ? inner->GetScissorRect(pRect) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(BOOL bSoftware) override
    {
        return inner ? inner->SetSoftwareVertexProcessing(bSoftware) : D3DERR_INVALIDCALL;
    }
    // The result is a BOOL and not a status, so the 0 from a stub means hardware processing.
    BOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override
    {
        return inner ? inner->GetSoftwareVertexProcessing() : 0;
    }
    HRESULT STDMETHODCALLTYPE SetNPatchMode(float nSegments) override
    {
        return inner ? inner->SetNPatchMode(nSegments) : D3DERR_INVALIDCALL;
    }
    // 0.0f is also the value a real device uses for N-patches switched off, so a stub reads as
    // that and not as an error.
    float STDMETHODCALLTYPE GetNPatchMode() override { return inner ? inner->GetNPatchMode() : 0.0f; }
    // There are four primitive draw calls: this one, DrawIndexedPrimitive and the two UP forms. A
    // test that counts draws has to override those its code may use. PrimitiveCount counts
    // primitives, not vertices: 2 triangles in a list read 6 vertices, in a strip 4.
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                                            UINT PrimitiveCount) override
    {
        return inner ? inner->DrawPrimitive(PrimitiveType, StartVertex, PrimitiveCount) : D3DERR_INVALIDCALL;
    }
    // Each index has BaseVertexIndex added to it before the vertex is fetched, and MinVertexIndex
    // is relative to that base. With base 100, minimum 0 and 4 vertices, the draw uses vertices
    // 100 to 103.
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex,
                                                   UINT MinVertexIndex, UINT NumVertices, UINT startIndex,
                                                   UINT primCount) override
    {
        return inner ? inner->DrawIndexedPrimitive(PrimitiveType, BaseVertexIndex, MinVertexIndex, NumVertices,
                                                   startIndex, primCount)
                     : D3DERR_INVALIDCALL;
    }
    // The vertices come from the caller's memory and need to stay valid for the call alone. A real
    // device then clears stream 0 on its own, without a call to SetStreamSource here, so a cached
    // binding is out of date afterwards.
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                              const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override
    {
        return inner ? inner->DrawPrimitiveUP(PrimitiveType, PrimitiveCount, pVertexStreamZeroData,
                                              VertexStreamZeroStride)
                     : D3DERR_INVALIDCALL;
    }
    // Like DrawPrimitiveUP, but a real device clears the index buffer binding as well as stream 0.
    // A test that mirrors SetIndices has to forget its value after this call.
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex,
                                                     UINT NumVertices, UINT PrimitiveCount, const void* pIndexData,
                                                     D3DFORMAT IndexDataFormat, const void* pVertexStreamZeroData,
                                                     UINT VertexStreamZeroStride) override
    {
        return inner ? inner->DrawIndexedPrimitiveUP(PrimitiveType, MinVertexIndex, NumVertices, PrimitiveCount,
                                                     pIndexData, IndexDataFormat, pVertexStreamZeroData,
                                                     VertexStreamZeroStride)
                     : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE ProcessVertices(UINT SrcStartIndex, UINT DestIndex, UINT VertexCount,
                                              IDirect3DVertexBuffer9* pDestBuffer,
                                              IDirect3DVertexDeclaration9* pVertexDecl, DWORD Flags) override
    {
        return inner ? inner->ProcessVertices(SrcStartIndex, DestIndex, VertexCount, pDestBuffer, pVertexDecl, Flags)
                     : D3DERR_INVALIDCALL;
    }
    // The element array has no count; it runs up to the D3DDECL_END entry. An override that copies
    // it must look for that entry.
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                                      IDirect3DVertexDeclaration9** ppDecl) override
    {
        return inner ? inner->CreateVertexDeclaration(pVertexElements, ppDecl) : D3DERR_INVALIDCALL;
    }
    // Declaration and FVF set the same thing in a real device, and the later call wins.
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override
    {
        return inner ? inner->SetVertexDeclaration(pDecl) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override
    {
        return inner ? inner->GetVertexDeclaration(ppDecl) : D3DERR_INVALIDCALL;
    }
    // Replaces the vertex declaration inside the wrapped device without a call to
    // SetVertexDeclaration here, so a test that tracks the vertex layout needs both overrides.
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD FVF) override { return inner ? inner->SetFVF(FVF) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetFVF(DWORD* pFVF) override { return inner ? inner->GetFVF(pFVF) : D3DERR_INVALIDCALL; }
    // The bytecode comes without a length and ends with its own end token. Forwarding the pointer
    // needs no length, but an override that keeps the code has to find the end first.
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) override
    {
        return inner ? inner->CreateVertexShader(pFunction, ppShader) : D3DERR_INVALIDCALL;
    }
    // Null returns a real device to the fixed-function pipeline, so an override should record it
    // as a change and not skip it.
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* pShader) override
    {
        return inner ? inner->SetVertexShader(pShader) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** ppShader) override
    {
        return inner ? inner->GetVertexShader(ppShader) : D3DERR_INVALIDCALL;
    }
    // Vector4fCount counts registers of four floats, so 3 registers read 12 floats from
    // pConstantData. An override that records the values has to copy four times the count.
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData,
                                                       UINT Vector4fCount) override
    {
        return inner ? inner->SetVertexShaderConstantF(StartRegister, pConstantData, Vector4fCount)
                     : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT StartRegister, float* pConstantData,
                                                       UINT Vector4fCount) override
    {
        return inner ? inner->GetVertexShaderConstantF(StartRegister, pConstantData, Vector4fCount)
                     : D3DERR_INVALIDCALL;
    }
    // Integer registers also hold four values each, and they are numbered apart from the float
    // ones: register 0 here is not register 0 there.
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData,
                                                       UINT Vector4iCount) override
    {
        return inner ? inner->SetVertexShaderConstantI(StartRegister, pConstantData, Vector4iCount)
                     : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT StartRegister, int* pConstantData,
                                                       UINT Vector4iCount) override
    {
        return inner ? inner->GetVertexShaderConstantI(StartRegister, pConstantData, Vector4iCount)
                     : D3DERR_INVALIDCALL;
    }
    // A boolean register holds a single BOOL, so here the count is also the number of values: 3
    // registers read 3 BOOLs, not 12.
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData,
                                                       UINT BoolCount) override
    {
        return inner ? inner->SetVertexShaderConstantB(StartRegister, pConstantData, BoolCount) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override
    {
        return inner ? inner->GetVertexShaderConstantB(StartRegister, pConstantData, BoolCount) : D3DERR_INVALIDCALL;
    }
    // The offset and the stride are in bytes, and the stride has to fit the vertex layout set
    // separately. Null detaches the stream.
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData,
                                              UINT OffsetInBytes, UINT Stride) override
    {
        return inner ? inner->SetStreamSource(StreamNumber, pStreamData, OffsetInBytes, Stride) : D3DERR_INVALIDCALL;
    }
    // Fills three outputs and adds a reference to the buffer. A stub leaves all three as they
    // were, so the caller has to check the result before using the offset or the stride.
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData,
                                              UINT* pOffsetInBytes, UINT* pStride) override
    {
        return inner ? inner->GetStreamSource(StreamNumber, ppStreamData, pOffsetInBytes, pStride) : D3DERR_INVALIDCALL;
    }
    // Besides a plain divider, Setting may carry the instancing flags in its high bits, so an
    // override should not read the whole value as a count.
    HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT StreamNumber, UINT Setting) override
    {
        return inner ? inner->SetStreamSourceFreq(StreamNumber, Setting) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT StreamNumber, UINT* pSetting) override
    {
        return inner ? inner->GetStreamSourceFreq(StreamNumber, pSetting) : D3DERR_INVALIDCALL;
    }
    // Holds for the indexed draws that read from a buffer; DrawIndexedPrimitiveUP brings its own
    // indices.
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* pIndexData) override
    {
        return inner ? inner->SetIndices(pIndexData) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** ppIndexData) override
    {
        return inner ? inner->GetIndices(ppIndexData) : D3DERR_INVALIDCALL;
    }
    // Separate from CreateVertexShader, so a test that refuses shaders in general has to override
    // both. The bytecode again ends with its own token.
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) override
    {
        return inner ? inner->CreatePixelShader(pFunction, ppShader) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* pShader) override
    {
        return inner ? inner->SetPixelShader(pShader) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** ppShader) override
    {
        return inner ? inner->GetPixelShader(ppShader) : D3DERR_INVALIDCALL;
    }
    // Pixel constants have registers of their own. An override of the vertex shader method does
    // not see these, even for the same register number, but the counting is the same: four floats
    // to a register.
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData,
                                                      UINT Vector4fCount) override
    {
        return inner ? inner->SetPixelShaderConstantF(StartRegister, pConstantData, Vector4fCount) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT StartRegister, float* pConstantData,
                                                      UINT Vector4fCount) override
    {
        return inner ? inner->GetPixelShaderConstantF(StartRegister, pConstantData, Vector4fCount) : D3DERR_INVALIDCALL;
    }
    // Four ints to a register, as in the vertex shader version.
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData,
                                                      UINT Vector4iCount) override
    {
        return inner ? inner->SetPixelShaderConstantI(StartRegister, pConstantData, Vector4iCount) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT StartRegister, int* pConstantData,
                                                      UINT Vector4iCount) override
    {
        return inner ? inner->GetPixelShaderConstantI(StartRegister, pConstantData, Vector4iCount) : D3DERR_INVALIDCALL;
    }
    // One BOOL to a register, so the count must not be multiplied by four here.
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData,
                                                      UINT BoolCount) override
    {
        return inner ? inner->SetPixelShaderConstantB(StartRegister, pConstantData, BoolCount) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override
    {
        return inner ? inner->GetPixelShaderConstantB(StartRegister, pConstantData, BoolCount) : D3DERR_INVALIDCALL;
    }
    // Patches are drawn outside the four primitive draw calls, so a draw counter that overrides
    // only those does not include them.
    HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT Handle, const float* pNumSegs,
                                            const D3DRECTPATCH_INFO* pRectPatchInfo) override
    {
        return inner ? inner->DrawRectPatch(Handle, pNumSegs, pRectPatchInfo) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT Handle, const float* pNumSegs,
                                           const D3DTRIPATCH_INFO* pTriPatchInfo) override
    {
        return inner ? inner->DrawTriPatch(Handle, pNumSegs, pTriPatchInfo) : D3DERR_INVALIDCALL;
    }
    // Frees a patch cached under its handle by one of the two patch draws. The handles belong to
    // the wrapped device; the wrapper keeps no list of them.
    HRESULT STDMETHODCALLTYPE DeletePatch(UINT Handle) override
    {
        return inner ? inner->DeletePatch(Handle) : D3DERR_INVALIDCALL;
    }
    // ppQuery may be null, which only asks whether the query type is supported, so an override
    // must not write through it unchecked. A real device reports an unsupported type as
    // D3DERR_NOTAVAILABLE; a stub gives D3DERR_INVALIDCALL.
    HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery) override
    {
        return inner ? inner->CreateQuery(Type, ppQuery) : D3DERR_INVALIDCALL;
    }
};

// Follows the same scheme as ForwardingDevice9 for the object that lists adapters and creates
// devices. The two classes are not linked: wrapping this object does not wrap the devices it
// creates unless a test overrides CreateDevice.
class ForwardingDirect3D9 : public IDirect3D9 {
public:
    // Takes over one reference to the wrapped object, with no AddRef; the last Release gives it
    // back.
    explicit ForwardingDirect3D9(IDirect3D9* inner = nullptr) : inner(inner) {}
    virtual ~ForwardingDirect3D9() = default;
    IDirect3D9* inner;
    ULONG refs = 1;
    // Asks the wrapped object, so a successful answer is a pointer past this wrapper, with its
    // reference counted there.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // The count is copied first because the object no longer exists when the function returns 0.
    // The wrapped object is released before the delete, while inner can still be read.
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG n = --refs;
        if (n == 0) {
            if (inner)
                inner->Release();
            delete this;
        }
        return n;
    }
    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* pInitializeFunction) override
    {
        return inner ? inner->RegisterSoftwareDevice(pInitializeFunction) : D3DERR_INVALIDCALL;
    }
    // A stub has 0 adapters, so a loop over the adapters ends at once.
    UINT STDMETHODCALLTYPE GetAdapterCount() override { return inner ? inner->GetAdapterCount() : 0; }
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT Adapter, DWORD Flags,
                                                   D3DADAPTER_IDENTIFIER9* pIdentifier) override
    {
        return inner ? inner->GetAdapterIdentifier(Adapter, Flags, pIdentifier) : D3DERR_INVALIDCALL;
    }
    // A count without an error code: 0 from a stub looks the same as an adapter with no modes in
    // this format.
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override
    {
        return inner ? inner->GetAdapterModeCount(Adapter, Format) : 0;
    }
    // Mode runs from 0 to one below GetAdapterModeCount for the same adapter and format. A test
    // that fakes a list of modes has to override both together, or the loop in the code under test
    // will not match the list.
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode,
                                               D3DDISPLAYMODE* pMode) override
    {
        return inner ? inner->EnumAdapterModes(Adapter, Format, Mode, pMode) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override
    {
        return inner ? inner->GetAdapterDisplayMode(Adapter, pMode) : D3DERR_INVALIDCALL;
    }
    // Asks about a combination of display and back buffer format, so a test can make one fail and
    // watch which fallback is chosen by testing the arguments and forwarding the rest.
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat,
                                              D3DFORMAT BackBufferFormat, BOOL bWindowed) override
    {
        return inner ? inner->CheckDeviceType(Adapter, DevType, AdapterFormat, BackBufferFormat, bWindowed)
                     : D3DERR_INVALIDCALL;
    }
    // One method answers for textures, render targets and depth buffers alike, told apart by Usage
    // and RType. An override that refuses a format should look at those two as well, or it refuses
    // the format for every purpose.
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                                DWORD Usage, D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override
    {
        return inner ? inner->CheckDeviceFormat(Adapter, DeviceType, AdapterFormat, Usage, RType, CheckFormat)
                     : D3DERR_INVALIDCALL;
    }
    // pQualityLevels may be null when the caller wants only a yes or no, so an override has to
    // test it before writing.
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat,
                                                         BOOL Windowed, D3DMULTISAMPLE_TYPE MultiSampleType,
                                                         DWORD* pQualityLevels) override
    {
        return inner ? inner->CheckDeviceMultiSampleType(Adapter, DeviceType, SurfaceFormat, Windowed, MultiSampleType,
                                                         pQualityLevels)
                     : D3DERR_INVALIDCALL;
    }
    // A depth format has to pass CheckDeviceFormat and also this match with the render target, so
    // a fake that refuses it in one place is enough to make careful code choose another.
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                                     D3DFORMAT RenderTargetFormat,
                                                     D3DFORMAT DepthStencilFormat) override
    {
        return inner ? inner->CheckDepthStencilMatch(Adapter, DeviceType, AdapterFormat, RenderTargetFormat,
                                                     DepthStencilFormat)
                     : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SourceFormat,
                                                          D3DFORMAT TargetFormat) override
    {
        return inner ? inner->CheckDeviceFormatConversion(Adapter, DeviceType, SourceFormat, TargetFormat)
                     : D3DERR_INVALIDCALL;
    }
    // Device objects have a method of the same name. A test that fakes a capability should change
    // both, since code may ask here before creating a device and ask the device afterwards.
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override
    {
        return inner ? inner->GetDeviceCaps(Adapter, DeviceType, pCaps) : D3DERR_INVALIDCALL;
    }
    // The result is a handle, so a stub returns an empty one in place of an error code.
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT Adapter) override
    {
        return inner ? inner->GetAdapterMonitor(Adapter) : HMONITOR{};
    }
    // Returns the device of the wrapped object as it is. To get calls counted, an override can
    // forward this, construct a ForwardingDevice9 around the returned pointer and store the
    // wrapper in its place; the reference then passes to the wrapper, so no AddRef or Release is
    // needed.
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                                           D3DPRESENT_PARAMETERS* pPresentationParameters,
                                           IDirect3DDevice9** ppReturnedDeviceInterface) override
    {
        return inner ? inner->CreateDevice(Adapter, DeviceType, hFocusWindow, BehaviorFlags, pPresentationParameters,
                                           ppReturnedDeviceInterface)
                     : D3DERR_INVALIDCALL;
    }
};
