// ZYN3DDevice: the engine's single gateway to Direct3D 9. Owns the loaded "d3d9.dll" module, the
// IDirect3D9 object, the per-adapter mode catalogues and settings (selected and active), the
// device and its implicit swap chain, the device-resource list, the blitter and the render-state
// cache. ZYN3DDeviceResource is the protocol every object owning Direct3D objects embeds.
//
// Never touches the objects behind the resource list beyond the four protocol slots, and never
// owns them. Application (main) thread only; nothing here is locked.
#pragma once

#include "core/ZYNList.h"
#include "core/ZYNObject.h"
#include "platform/d3d9/d3d9.h"

class ZYN3DDevice;
class ZYN3DBlitter;

// Embedded in every object that owns Direct3D objects. The device calls OnLost before a reset,
// OnDestroy before it releases itself and OnRestore after a create or reset, in list order.
class ZYN3DDeviceResource {
public:
    ZYN3DDeviceResource() = default;
    ZYN3DDeviceResource(const ZYN3DDeviceResource&) = delete;
    ZYN3DDeviceResource& operator=(const ZYN3DDeviceResource&) = delete;

    // Removes itself from the attached device's list.
    virtual ~ZYN3DDeviceResource();
    // Null: E_POINTER. Leaves the former device's list; does not join the new one's.
    virtual HRESULT AttachDevice(ZYN3DDevice* device);
    virtual HRESULT OnRestore() { return S_OK; }
    virtual HRESULT OnLost() { return S_OK; }
    virtual HRESULT OnDestroy() { return S_OK; }

    ZYN3DDevice* GetDevice() const { return m_device; }
    // Leaves the device's list and forgets the device.
    void DetachDevice();

protected:
    ZYN3DDevice* m_device = nullptr;  // not owned

private:
    friend class ZYN3DDevice;
};

// One per adapter and per set (selected, active).
struct ZYN3DAdapterSettings {
    bool fullScreen = true;
    bool hardwareAcceleration = false;  // true: D3DDEVTYPE_HAL, false: D3DDEVTYPE_REF
    D3DDISPLAYMODE displayMode = {};    // RefreshRate 0 = adapter default
    D3DFORMAT backBufferFormat = D3DFMT_UNKNOWN;
    D3DFORMAT depthStencilFormat = D3DFMT_UNKNOWN;  // 0: no depth buffer
    D3DMULTISAMPLE_TYPE multiSampleType = D3DMULTISAMPLE_NONE;
    DWORD multiSampleQuality = 0;
    DWORD vertexProcessing = D3DCREATE_SOFTWARE_VERTEXPROCESSING;  // 0x20, 0x40 or 0x80
    UINT windowedWidth = 0;
    UINT windowedHeight = 0;
};

// Which modes FilterModes keeps; bounds are inclusive.
struct ZYN3DModeFilter {
    enum : BYTE {
        kBitsPerPixel = 0x01,
        kFormat = 0x02,
        kWidth = 0x04,
        kHeight = 0x08,
        kRefreshRate = 0x10,
        kIgnoreRefreshRate = 0x20,
    };
    BYTE flags = 0;
    BYTE minBitsPerPixel = 0;
    BYTE maxBitsPerPixel = 0;
    DWORD format = 0;
    UINT minWidth = 0, maxWidth = 0;
    UINT minHeight = 0, maxHeight = 0;
    UINT minRefreshRate = 0, maxRefreshRate = 0;
};

// Format helpers.
UINT FormatBitsPerPixel(D3DFORMAT format);
bool FormatHasAlpha(D3DFORMAT format);
bool FormatHasStencil(D3DFORMAT format);
D3DFORMAT FormatAddAlpha(D3DFORMAT format);
D3DFORMAT FormatRemoveAlpha(D3DFORMAT format);
// 0 when nothing fits (or both stencil and lockable are asked).
D3DFORMAT FindDepthStencilFormat(IDirect3D9* direct3D, D3DFORMAT adapterFormat, D3DFORMAT renderTargetFormat,
                                 bool needStencil, bool needLockable, UINT adapter);

class ZYN3DDevice : public ZYNObject {
public:
    static constexpr UINT kStreams = 16;
    static constexpr UINT kStages = 16;

    ZYN3DDevice();
    ~ZYN3DDevice() override;

    // ZYNObject: not persistent; SetName also names the blitter and the resource list.
    ZYNObjectType GetType() const override;
    void SetName(const char* name) override;

    // ---- settings half -------------------------------------------------------------------
    HRESULT Run(bool multithreaded, bool preserveFPU);
    // Run over a Direct3D object the caller made (tests, hosts); the device takes the reference.
    HRESULT RunWith(IDirect3D9* direct3D, bool multithreaded, bool preserveFPU);
    HRESULT Shutdown();
    UINT GetAdapterCount() const { return m_adapterCount; }
    HRESULT SelectAdapter(UINT index);
    UINT GetAdapter(bool active) const;
    HRESULT SetFullScreen(bool fullScreen);
    HRESULT IsFullScreen(bool active);  // S_OK full-screen, E_FAIL windowed
    HRESULT SetHardwareAcceleration(bool hardware);
    HRESULT IsHardwareAccelerated(bool active);  // S_OK HAL, D3DERR_NOTAVAILABLE REF
    HRESULT CheckHardwareRasterization(bool active);
    HRESULT GetCaps(D3DCAPS9* caps, bool active);
    HRESULT GetDesktopMode(D3DDISPLAYMODE* mode, bool active);
    HRESULT SetDisplayMode(const D3DDISPLAYMODE& mode, D3DFORMAT backBufferFormat);
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode, bool active);
    HRESULT GetBackBufferFormat(D3DFORMAT* format, bool active);
    HRESULT SetWindowedSize(UINT width, UINT height);
    HRESULT GetWindowedSize(UINT* width, UINT* height, bool active);
    HRESULT SetDepthStencil(bool enable, D3DFORMAT format);
    HRESULT GetDepthStencilFormat(D3DFORMAT* format, bool active);
    HRESULT SetMultiSample(D3DMULTISAMPLE_TYPE type, DWORD quality);
    HRESULT GetMultiSampleType(D3DMULTISAMPLE_TYPE* type, bool active);
    HRESULT GetMultiSampleQuality(DWORD* quality, bool active);
    // Ask with null arrays to learn *count (D3DERR_INVALIDCALL), then with arrays that large.
    HRESULT GetMultiSampleTypes(D3DMULTISAMPLE_TYPE* types, DWORD* qualityLevels, UINT* count, bool active);
    HRESULT SetVertexProcessing(DWORD behaviour);
    HRESULT GetVertexProcessing(DWORD* behaviour, bool active);
    HRESULT GetEffectiveVertexProcessing(DWORD* behaviour);
    HRESULT SwitchVertexProcessing(DWORD behaviour);
    HRESULT EnumerateModes(UINT adapter);
    HRESULT FilterModes(const ZYN3DModeFilter* filter, bool active);
    // A list of D3DDISPLAYMODE payloads, owned by the device; null for active without a device.
    ZYNListOf<D3DDISPLAYMODE>* GetModes(bool active);
    HRESULT RevertSettings();
    HRESULT CheckReady(bool active);
    // Copies of the whole settings record (for dialogs and tests); false when unavailable.
    bool GetSettings(ZYN3DAdapterSettings* out, bool active) const;

    // ---- lifecycle half ------------------------------------------------------------------
    HRESULT ApplySettings(HWND window, bool pureDevice, bool lockableBackBuffer, bool waitForRetrace);
    HRESULT ReleaseDevice(bool emptyResourceList);
    HRESULT AddResource(ZYN3DDeviceResource* resource);
    HRESULT RemoveResource(ZYN3DDeviceResource* resource);
    UINT GetResourceCount() const;
    HRESULT BeginFrame();
    HRESULT EndFrame();
    HRESULT Clear();
    bool HasDepthBuffer(bool* hasStencil);
    void Present(HWND windowOverride);
    // TestCooperativeLevel of the device; D3DERR_DEVICELOST when there is no device, so a
    // main loop after a failed device change recovers through ApplySettings.
    HRESULT TestCooperativeLevel();
    // The device's one blitter, made on first use. When its device objects fail it is null, and
    // asking again makes another attempt only once the device has been restored since.
    ZYN3DBlitter* GetBlitter();
    void SetClearColor(D3DCOLOR color) { m_clearColor = color; }
    D3DCOLOR GetClearColor() const { return m_clearColor; }

    IDirect3D9* GetDirect3D() const { return m_d3d; }
    IDirect3DDevice9* GetD3DDevice() const { return m_device; }
    DWORD GetCreationFlags() const { return m_extraFlags; }

    // ---- render-state cache: S_FALSE (and no device call) when the value is unchanged ----
    HRESULT SetStreamSource(IDirect3DVertexBuffer9* buffer, UINT stride, UINT offset, UINT stream);
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices);
    HRESULT SetTexture(IDirect3DBaseTexture9* texture, DWORD stage);
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader);
    HRESULT SetFVF(DWORD fvf);
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
    // The vertex shader the cache last passed (null after a create, reset or release), so that
    // code which changes it for a while can set it back through the cache.
    IDirect3DVertexShader9* GetVertexShader() const { return m_vertexShader; }

    // ---- the other states, passed on as they are (the cache holds none of them) ----
    // Engine code sets every device state through this object, so a frame has one route to the
    // device; these return the device's result, D3DERR_INVALIDCALL without a device.
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);

private:
    struct AdapterData;
    struct StreamSlot {
        IDirect3DVertexBuffer9* buffer;
        UINT offset;
        UINT stride;
    };

    AdapterData* Selected() const;
    AdapterData* Active() const;  // null without a device
    AdapterData* Pick(bool active) const;
    D3DDEVTYPE SelectedDeviceType() const;
    D3DFORMAT SelectedSurfaceFormat();
    void ZeroCache();
    void ReleaseSwapChain();
    void WalkResources(int slot);
    void NameResourceList();

    // Settings half.
    IDirect3D9* m_d3d = nullptr;
    HMODULE m_module = nullptr;
    DWORD m_extraFlags = 0;
    UINT m_adapterCount = 0;
    UINT m_activeAdapter = 0;
    UINT m_selectedAdapter = 0;
    AdapterData* m_adapters = nullptr;  // m_adapterCount entries
    DWORD m_vertexProcessing = D3DCREATE_SOFTWARE_VERTEXPROCESSING;

    // Lifecycle half.
    IDirect3DDevice9* m_device = nullptr;
    IDirect3DSwapChain9* m_swapChain = nullptr;
    HWND m_window = nullptr;
    D3DCOLOR m_clearColor = 0;
    float m_clearDepth = 1.0f;
    DWORD m_clearStencil = 0;
    ZYNListOf<ZYN3DDeviceResource*> m_resources;  // entries not owned, no references
    ZYN3DBlitter* m_blitter = nullptr;
    UINT m_restores = 0;           // successful ApplySettings so far
    UINT m_blitterFailedAt = ~0u;  // m_restores when the blitter last failed to come up

    StreamSlot m_streams[kStreams] = {};
    IDirect3DIndexBuffer9* m_indices = nullptr;
    IDirect3DBaseTexture9* m_textures[kStages] = {};
    IDirect3DVertexShader9* m_vertexShader = nullptr;
    IDirect3DVertexDeclaration9* m_declaration = nullptr;
    DWORD m_fvf = 0;
};
