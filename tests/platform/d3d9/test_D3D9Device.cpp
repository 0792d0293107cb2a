// Device life and resources: Reset with default-pool resources, loss, buffer lock rings,
// reference counts, locks of textures and back buffers.
#include "tests/platform/d3d9/D3D9TestFixture.h"

using namespace d3d9test;

namespace {

using DeviceLife = DeviceTest;

// Exercises a live device from the DeviceTest fixture: Reset and loss, buffer and texture locks,
// copies between surfaces, reference counts and bindings. Tests share the fixture's dev and
// params, and the drawing tests render small areas and compare pixels read back from the target.
// Default-pool objects and back-buffer references have to be released before a Reset can succeed.
// Tests that release the device themselves set dev to null afterwards. Bound objects are unbound
// before the test ends, so that their last reference goes with the test.
TEST_F(DeviceLife, ResetRefusedWhileDefaultTextureLives)
{
    IDirect3DTexture9* def = nullptr;
    IDirect3DTexture9* managed = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &def, nullptr),
              D3D_OK);
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(managed->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // A marker in the first texel, looked for again after the Reset.
    static_cast<DWORD*>(lr.pBits)[0] = 0x12345678;
    managed->UnlockRect(0);

    // Reset takes a non-const pointer and may write to the structure, so each attempt starts from
    // a fresh copy of params.
    D3DPRESENT_PARAMETERS pp = params;
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
    // A count of zero shows the refused Reset kept no reference. The managed texture is still
    // alive, so the next Reset succeeding proves that only the default-pool one stood in the way.
    EXPECT_EQ(def->Release(), 0u);
    pp = params;
    EXPECT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);

    // The managed texture survived with its contents.
    ASSERT_EQ(managed->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<DWORD*>(lr.pBits)[0], 0x12345678u);
    managed->UnlockRect(0);
    managed->Release();
}

TEST_F(DeviceLife, ResetRefusedWhileBackBufferHeld)
{
    // GetBackBuffer hands out a counted reference. Holding it blocks Reset just as a default-pool
    // texture does, because the back buffer has to be replaced.
    IDirect3DSurface9* bb = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    D3DPRESENT_PARAMETERS pp = params;
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
    bb->Release();
    pp = params;
    EXPECT_EQ(dev->Reset(&pp), D3D_OK);
}

// Walks the loss cycle in order: OK, DEVICELOST once forced, DEVICENOTRESET once the loss ends,
// and OK again only after a successful Reset.
TEST_F(DeviceLife, ForcedLossGoesLostNotResetReset)
{
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    ASSERT_EQ(ZynD3D9ForceDeviceLoss(dev), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS pp = params;
    // While the device is still lost, even a Reset with good parameters fails, and with DEVICELOST
    // rather than INVALIDCALL.
    EXPECT_EQ(dev->Reset(&pp), D3DERR_DEVICELOST);
    ASSERT_EQ(ZynD3D9EndDeviceLoss(dev), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Present keeps answering DEVICELOST in the not-reset state; only TestCooperativeLevel tells
    // the two states apart.
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    pp = params;
    EXPECT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(ZynD3D9ForceDeviceLoss(nullptr), D3DERR_INVALIDCALL);
}

TEST_F(DeviceLife, ResetAppliesNewBackBufferSizeAndDefaults)
{
    // Lighting is on by default. Turning it off first means the TRUE read back later can only come
    // from Reset restoring defaults.
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    D3DPRESENT_PARAMETERS pp = params;
    pp.BackBufferWidth = 32;
    pp.BackBufferHeight = 16;
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    // No viewport was set after the Reset, so 32x16 shows that it follows the new back buffer.
    D3DVIEWPORT9 vp;
    dev->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 32u);
    EXPECT_EQ(vp.Height, 16u);
    DWORD v = 0;
    dev->GetRenderState(D3DRS_LIGHTING, &v);
    EXPECT_EQ(v, static_cast<DWORD>(TRUE));
    IDirect3DSurface9* bb = nullptr;
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    D3DSURFACE_DESC d;
    bb->GetDesc(&d);
    EXPECT_EQ(d.Width, 32u);
    bb->Release();
}

// A dynamic vertex buffer used as a ring: each quad goes to the next free range with
// NOOVERWRITE, the wrap discards. Every drawn quad must show its own colour.
TEST_F(DeviceLife, DiscardAndNoOverwriteRing)
{
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    // All quads share one depth and the clear below covers colour only, so depth testing must be
    // off or old depth values could hide them.
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    const UINT quadBytes = 4 * sizeof(TLVertex);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(quadBytes * 3, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kTLFVF, D3DPOOL_DEFAULT,
                                      &vb, nullptr),
              D3D_OK);
    dev->SetFVF(kTLFVF);
    dev->SetStreamSource(0, vb, 0, sizeof(TLVertex));
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    // Byte offset of the next free range in a buffer that has room for three quads.
    UINT offset = 0;
    const int quads = 8;
    for (int i = 0; i < quads; ++i) {
        DWORD flags = D3DLOCK_NOOVERWRITE;
        // With three slots, quads 0 to 2 fill the buffer, and quads 3 and 6 wrap to offset 0 with
        // DISCARD. Draws already issued from slot 0 must keep their old vertices; otherwise quad 0
        // would show the colour of quad 3 or 6.
        if (offset + quadBytes > quadBytes * 3) {
            offset = 0;
            flags = D3DLOCK_DISCARD;
        }
        void* p = nullptr;
        ASSERT_EQ(vb->Lock(offset, quadBytes, &p, flags), D3D_OK);
        // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift makes quad i
        // cover exactly columns 8i to 8i+7.
        const float x0 = 8.f * i - 0.5f, x1 = x0 + 8.f;
        // Red rises from 30 to 240 over the eight quads, which fits a byte and gives each quad its
        // own value.
        const D3DCOLOR c = D3DCOLOR_XRGB(30 * (i + 1), 0, 0);
        TLVertex v[4] = {{x0, -0.5f, 0.5f, 1, c, 0, 0},
                         {x1, -0.5f, 0.5f, 1, c, 0, 0},
                         {x0, 7.5f, 0.5f, 1, c, 0, 0},
                         {x1, 7.5f, 0.5f, 1, c, 0, 0}};
        std::memcpy(p, v, quadBytes);
        vb->Unlock();
        // The start vertex is the byte offset in vertices: the second quad starts at vertex 4.
        ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, offset / sizeof(TLVertex), 2), D3D_OK);
        offset += quadBytes;
    }
    auto px = Read();
    // Samples near the middle of each quad, for example column 12 for quad 1, away from the shared
    // edges.
    for (int i = 0; i < quads; ++i)
        EXPECT_EQ(At(px, 8 * i + 4, 4).r, 30 * (i + 1)) << "quad " << i;
    // Unbind before releasing: a bound buffer would be kept alive by the device.
    dev->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
}

TEST_F(DeviceLife, IndexedDrawWithBaseVertexAndMinIndex)
{
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(8 * sizeof(TLVertex), 0, kTLFVF, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(dev->CreateIndexBuffer(6 * sizeof(WORD), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    TLVertex* v = nullptr;
    // Offset and size zero lock the whole buffer.
    vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0);
    // Two quads in one buffer: vertices 0 to 3 are red over columns 0 to 9, vertices 4 to 7 green
    // over columns 20 to 29.
    for (int q = 0; q < 2; ++q) {
        const float x0 = q * 20.f - 0.5f, x1 = x0 + 10.f;
        const D3DCOLOR c = q ? 0xFF00FF00 : 0xFFFF0000;
        v[4 * q + 0] = {x0, -0.5f, 0.5f, 1, c, 0, 0};
        v[4 * q + 1] = {x1, -0.5f, 0.5f, 1, c, 0, 0};
        v[4 * q + 2] = {x0, 9.5f, 0.5f, 1, c, 0, 0};
        v[4 * q + 3] = {x1, 9.5f, 0.5f, 1, c, 0, 0};
    }
    vb->Unlock();
    WORD* idx = nullptr;
    ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0);
    // Two triangles share the edge 1-2, both wound clockwise on screen so that default culling
    // keeps them.
    const WORD ind[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(idx, ind, sizeof(ind));
    ib->Unlock();
    dev->SetFVF(kTLFVF);
    dev->SetStreamSource(0, vb, 0, sizeof(TLVertex));
    dev->SetIndices(ib);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
    // Base vertex 4 is added to each index, so indices 0 to 3 fetch vertices 4 to 7. Only the
    // green quad appears, and pixel (5,5) stays black because the red one was never addressed.
    ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
    auto px = Read();
    EXPECT_TRUE(Near(At(px, 25, 5), 0, 255, 0, 0));
    EXPECT_TRUE(Near(At(px, 5, 5), 0, 0, 0, 0));
    // A vertex range past the buffer is refused rather than read.
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 6, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    // The index range is checked as well: start 4 plus six indices for two triangles ends at 10,
    // with six in the buffer. The calls around it overrun the vertices: 6 plus 4 is 10, with eight
    // in the buffer.
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 4, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 6, 2), D3DERR_INVALIDCALL);
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

TEST_F(DeviceLife, TextureLevelsLocksAndSurfaces)
{
    IDirect3DTexture9* t = nullptr;
    // Zero levels asks for the full chain: 16x8, 8x4, 4x2, 2x1 and 1x1, which makes five.
    ASSERT_EQ(dev->CreateTexture(16, 8, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    EXPECT_EQ(t->GetLevelCount(), 5u);
    D3DSURFACE_DESC d;
    ASSERT_EQ(t->GetLevelDesc(4, &d), D3D_OK);
    EXPECT_EQ(d.Width, 1u);
    EXPECT_EQ(d.Height, 1u);
    EXPECT_EQ(t->GetLevelDesc(5, &d), D3DERR_INVALIDCALL);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(lr.Pitch, 4 * 8);  // four 8-byte blocks per block row
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL) << "already locked";
    t->UnlockRect(0);
    // DXT1 stores 4x4 blocks, so a rectangle starting at column 1 would split one and is refused.
    RECT unaligned = {1, 0, 4, 4};
    EXPECT_EQ(t->LockRect(0, &lr, &unaligned, 0), D3DERR_INVALIDCALL);
    IDirect3DSurface9* s = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(1, &s), D3D_OK);
    s->GetDesc(&d);
    EXPECT_EQ(d.Width, 8u);
    // The surface's references are the texture's.
    EXPECT_EQ(t->AddRef(), 3u);
    t->Release();
    s->Release();
    EXPECT_EQ(t->Release(), 0u);

    // Formats the layer cannot sample are refused, as on hardware.
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3DERR_INVALIDCALL);
    // t still held the freed texture's address before the call, so null shows that a failed create
    // clears the output pointer.
    EXPECT_EQ(t, nullptr);
    // Default-pool textures lock only when dynamic.
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK);
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    t->Release();
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK);
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_DISCARD), D3D_OK);
    t->UnlockRect(0);
    t->Release();
}

TEST_F(DeviceLife, ReleasedWhileBoundStaysUsable)
{
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    IDirect3DTexture9* t = MakeTexture(1, 1, [](UINT, UINT) { return 0xFF00FF00; });
    dev->SetTexture(0, t);
    // The returned count covers the application's references only. It reaches zero while the
    // binding at stage 0 still keeps the texture usable for the draw below.
    EXPECT_EQ(t->Release(), 0u);
    // SELECTARG1 takes the texture colour alone, so the white vertex colour has no part in the
    // green result.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
    Quad(0, 0, 4, 4, 0xFFFFFFFF);
    EXPECT_TRUE(Near(At(Read(), 1, 1), 0, 255, 0, 1));
    dev->SetTexture(0, nullptr);  // frees it
}

TEST_F(DeviceLife, BackBufferLockAndRenderTargetReadBack)
{
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr),
              D3D_OK);
    IDirect3DSurface9* rts = nullptr;
    rt->GetSurfaceLevel(0, &rts);
    IDirect3DSurface9* old = nullptr;
    // Returns a counted reference to the current target, kept so the target can be put back before
    // the texture is released.
    dev->GetRenderTarget(0, &old);
    ASSERT_EQ(dev->SetRenderTarget(0, rts), D3D_OK);
    D3DRECT r = {0, 0, 8, 4};
    // Blue everywhere, then red over rows 0 to 3 only. The two halves differ, so an image read
    // back upside down would be noticed.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.f, 0);
    dev->Clear(1, &r, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 0, 0), 1.f, 0);
    IDirect3DSurface9* sys = nullptr;
    // GetRenderTargetData needs a system-memory surface of the same size and format as the target.
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
    ASSERT_EQ(dev->GetRenderTargetData(rts, sys), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    const DWORD* rows = static_cast<const DWORD*>(lr.pBits);
    EXPECT_EQ(rows[0] & 0xFFFFFF, 0xFF0000u) << "top rows come first";
    // First texel of row 7, counting eight DWORDs to a row; the mask drops alpha from the
    // comparison.
    EXPECT_EQ(rows[7 * 8] & 0xFFFFFF, 0x0000FFu);
    sys->UnlockRect();
    dev->SetRenderTarget(0, old);
    old->Release();
    sys->Release();
    rts->Release();
    rt->Release();
}

}  // namespace

namespace {

TEST_F(DeviceLife, UpdateTextureStretchRectAndColorFill)
{
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    IDirect3DTexture9* sys = nullptr;
    IDirect3DTexture9* def = nullptr;
    ASSERT_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
    ASSERT_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &def, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(sys->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // Rows are reached through Pitch, which may be larger than two texels. All four texels are the
    // same, so filtering cannot change the colour checked later.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = 0xFF00C000;
    sys->UnlockRect(0);
    // The source comes first in UpdateTexture, so this call tries to copy from the default-pool
    // texture into system memory.
    EXPECT_EQ(dev->UpdateTexture(def, sys), D3DERR_INVALIDCALL) << "source must be the system-memory one";
    ASSERT_EQ(dev->UpdateTexture(sys, def), D3D_OK);
    dev->SetTexture(0, def);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Quad(0, 0, 4, 4, 0xFFFFFFFF);
    EXPECT_TRUE(Near(At(Read(), 1, 1), 0, 0xC0, 0, 1));
    dev->SetTexture(0, nullptr);

    // ColorFill a render target, then stretch it onto the back buffer.
    IDirect3DSurface9* rt = nullptr;
    ASSERT_EQ(dev->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr), D3D_OK);
    ASSERT_EQ(dev->ColorFill(rt, nullptr, D3DCOLOR_XRGB(1, 2, 250)), D3D_OK);
    IDirect3DSurface9* bb = nullptr;
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    // Right and bottom are exclusive: the 4x4 source is stretched over columns 10 to 29 and rows
    // 10 to 19. Pixel (29,19) is therefore the last one filled and (30,19) lies outside.
    RECT dst = {10, 10, 30, 20};
    ASSERT_EQ(dev->StretchRect(rt, nullptr, bb, &dst, D3DTEXF_POINT), D3D_OK);
    // A destination reaching past the back buffer is refused, not clipped.
    RECT outside = {0, 0, 100, 100};
    EXPECT_EQ(dev->StretchRect(rt, nullptr, bb, &outside, D3DTEXF_POINT), D3DERR_INVALIDCALL);
    bb->Release();
    auto px = Read();
    EXPECT_TRUE(Near(At(px, 10, 10), 1, 2, 250, 0));
    EXPECT_TRUE(Near(At(px, 29, 19), 1, 2, 250, 0));
    EXPECT_FALSE(Near(At(px, 30, 19), 1, 2, 250, 0));
    rt->Release();
    def->Release();
    sys->Release();
}

TEST_F(DeviceLife, ObjectsOutliveTheirDevice)
{
    IDirect3DTexture9* t = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    ASSERT_EQ(dev->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    // Bound on purpose, so the device goes away while it still refers to the texture.
    dev->SetTexture(0, t);
    // Zero although a texture and a buffer are still alive: resources do not add to the count the
    // device reports.
    EXPECT_EQ(dev->Release(), 0u);
    dev = nullptr;
    // Inert, but safe to call and to release.
    IDirect3DDevice9* owner = reinterpret_cast<IDirect3DDevice9*>(1);
    EXPECT_EQ(t->GetDevice(&owner), D3DERR_INVALIDCALL);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK) << "the CPU copy is still there";
    t->UnlockRect(0);
    t->PreLoad();
    // The application's one reference is intact even though the texture was bound when the device
    // went.
    EXPECT_EQ(t->Release(), 0u);
    EXPECT_EQ(vb->Release(), 0u);
}

TEST_F(DeviceLife, ObjectsAnswerQueryInterfaceAndGetDevice)
{
    IDirect3DSwapChain9* chain = nullptr;
    IDirect3DStateBlock9* block = nullptr;
    IDirect3DVertexDeclaration9* decl = nullptr;
    IDirect3DTexture9* tex = nullptr;
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          D3DDECL_END()};
    ASSERT_EQ(dev->GetSwapChain(0, &chain), D3D_OK);
    ASSERT_EQ(dev->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);
    ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    // Pairs each object with its own interface ID; the loop asks for that one and for IUnknown.
    const struct {
        const char* what;
        IUnknown* object;
        const IID& own;
    } cases[] = {
        {"Direct3D", d3d, IID_IDirect3D9},
        {"device", dev, IID_IDirect3DDevice9},
        {"swap chain", chain, IID_IDirect3DSwapChain9},
        {"state block", block, IID_IDirect3DStateBlock9},
        {"vertex declaration", decl, IID_IDirect3DVertexDeclaration9},
        {"texture", tex, IID_IDirect3DTexture9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const IID* iid : {&IID_IUnknown, &c.own}) {
            void* got = nullptr;
            ASSERT_EQ(c.object->QueryInterface(*iid, &got), S_OK);
            // Both IDs must give back the very same pointer, so callers can compare objects by
            // address.
            EXPECT_EQ(got, static_cast<void*>(c.object));
            // A successful QueryInterface adds a reference. Without this Release the zero counts
            // expected at the end would not be reached.
            static_cast<IUnknown*>(got)->Release();
        }
        // Starts as a non-null dummy so the check below can tell that a refusal wrote null.
        void* none = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.object->QueryInterface(IID_IDirect3DQuery9, &none), E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(c.object->QueryInterface(c.own, nullptr), E_POINTER);
    }
    // A generic lambda, since GetDevice is not part of IUnknown. It gives back the reference at
    // once; the returned pointer serves only for comparison while dev is still held by the test.
    auto deviceOf = [&](auto* object) {
        IDirect3DDevice9* owner = nullptr;
        EXPECT_EQ(object->GetDevice(&owner), D3D_OK);
        if (owner)
            owner->Release();
        EXPECT_EQ(object->GetDevice(nullptr), D3DERR_INVALIDCALL);
        return owner;
    };
    EXPECT_EQ(deviceOf(chain), dev);
    EXPECT_EQ(deviceOf(block), dev);
    EXPECT_EQ(deviceOf(decl), dev);
    EXPECT_EQ(deviceOf(tex), dev);
    chain->Release();
    block->Release();
    decl->Release();
    // A resource that outlives its device hands out no device and clears the caller's pointer.
    EXPECT_EQ(dev->Release(), 0u);
    dev = nullptr;
    // The dummy value proves the failing call overwrites the pointer; it must not be dereferenced.
    IDirect3DDevice9* owner = reinterpret_cast<IDirect3DDevice9*>(1);
    EXPECT_EQ(tex->GetDevice(&owner), D3DERR_INVALIDCALL);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(tex->Release(), 0u);
}

// The Set calls take only the device's own objects of the right kind: anything else behind the
// interface pointer (another kind of object, or an implementation that is not ours) is refused
// and the state keeps its value.
TEST_F(DeviceLife, SetCallsRefuseObjectsOfAnotherKind)
{
    IDirect3DTexture9* tex = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    IDirect3DVertexDeclaration9* decl = nullptr;
    IDirect3DStateBlock9* block = nullptr;
    IDirect3DSurface9* surface = nullptr;
    // A single three-float position takes 12 bytes, the same as the stride used with the vertex
    // buffer below.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          D3DDECL_END()};
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    ASSERT_EQ(dev->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(dev->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
    ASSERT_EQ(dev->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);
    ASSERT_EQ(tex->GetSurfaceLevel(0, &surface), D3D_OK);
    // Valid objects are bound first, so that each refused call has a known state it must leave
    // alone.
    ASSERT_EQ(dev->SetTexture(0, tex), D3D_OK);
    ASSERT_EQ(dev->SetStreamSource(0, vb, 0, 12), D3D_OK);
    ASSERT_EQ(dev->SetIndices(ib), D3D_OK);
    ASSERT_EQ(dev->SetVertexDeclaration(decl), D3D_OK);

    // The position in this array is the number shown in a failure trace: 0 is the state block, 5
    // the texture.
    IUnknown* const others[] = {block, surface, vb, ib, decl, tex};
    for (size_t i = 0; i < std::size(others); ++i) {
        SCOPED_TRACE(::testing::Message() << "object " << i);
        IUnknown* other = others[i];
        // Each Set call skips the one object of its own kind, so each refusal expected below is
        // about a mismatched object. The casts only relabel the pointer, which leaves the layer to
        // recognise the real kind.
        if (other != tex) {
            EXPECT_EQ(dev->SetTexture(0, reinterpret_cast<IDirect3DBaseTexture9*>(other)), D3DERR_INVALIDCALL);
        }
        if (other != vb) {
            EXPECT_EQ(dev->SetStreamSource(0, reinterpret_cast<IDirect3DVertexBuffer9*>(other), 0, 12),
                      D3DERR_INVALIDCALL);
        }
        if (other != ib) {
            EXPECT_EQ(dev->SetIndices(reinterpret_cast<IDirect3DIndexBuffer9*>(other)), D3DERR_INVALIDCALL);
        }
        if (other != decl) {
            EXPECT_EQ(dev->SetVertexDeclaration(reinterpret_cast<IDirect3DVertexDeclaration9*>(other)),
                      D3DERR_INVALIDCALL);
        }
    }
    IDirect3DBaseTexture9* gotTex = nullptr;
    IDirect3DVertexBuffer9* gotVb = nullptr;
    IDirect3DIndexBuffer9* gotIb = nullptr;
    IDirect3DVertexDeclaration9* gotDecl = nullptr;
    UINT offset = 1, stride = 0;
    ASSERT_EQ(dev->GetTexture(0, &gotTex), D3D_OK);
    ASSERT_EQ(dev->GetStreamSource(0, &gotVb, &offset, &stride), D3D_OK);
    ASSERT_EQ(dev->GetIndices(&gotIb), D3D_OK);
    ASSERT_EQ(dev->GetVertexDeclaration(&gotDecl), D3D_OK);
    // The two pointers have different static types, so they are compared as IUnknown.
    EXPECT_EQ(static_cast<IUnknown*>(gotTex), static_cast<IUnknown*>(tex));
    EXPECT_EQ(gotVb, vb);
    EXPECT_EQ(stride, 12u);
    EXPECT_EQ(gotIb, ib);
    EXPECT_EQ(gotDecl, decl);
    // Each Get call added a reference, returned here apart from the creation references released
    // at the end.
    for (IUnknown* u : {static_cast<IUnknown*>(gotTex), static_cast<IUnknown*>(gotVb), static_cast<IUnknown*>(gotIb),
                        static_cast<IUnknown*>(gotDecl)})
        u->Release();
    // Clears the bindings before the last references go, so the device no longer keeps these
    // objects alive.
    dev->SetTexture(0, nullptr);
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetIndices(nullptr);
    dev->SetVertexDeclaration(nullptr);
    // Drops the references from creation and GetSurfaceLevel. The surface shares the texture's
    // count, so the texture lasts until its own entry, the final one.
    for (IUnknown* u : others)
        u->Release();
}

}  // namespace
