// Textures: level sizes, image loading, the scene record and the device-resource slots.
#include <cstring>
#include <vector>

#include "core/ZYNStream.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "tests/common/TestBytes.h"
#include "tests/device/GfxFixture.h"
#include "texture/ZYN3DTexture.h"

namespace {

TEST(TextureLevelSize, DxtCountsBlockRows)
{
    struct Case {
        DWORD format, pitch, height, size;
    } cases[] = {
        {D3DFMT_DXT1, 8, 1, 8},   {D3DFMT_DXT1, 8, 2, 8},        {D3DFMT_DXT1, 16, 4, 16},   {D3DFMT_DXT1, 16, 6, 32},
        {D3DFMT_DXT5, 32, 9, 96}, {D3DFMT_A8R8G8B8, 32, 6, 192}, {D3DFMT_R5G6B5, 10, 1, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZYNTextureLevelSize(c.format, c.pitch, c.height), c.size) << c.format << " " << c.height;
}

// A w x h 24-bit BMP of one colour (bytes blue, green, red).
std::vector<BYTE> Bmp(UINT w, UINT h, BYTE r, BYTE g, BYTE b)
{
    const UINT row = (w * 3 + 3) & ~3u;
    const UINT size = 54 + row * h;
    std::vector<BYTE> f(size, 0);
    auto put32 = [&](UINT at, DWORD v) { std::memcpy(&f[at], &v, 4); };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    f[26] = 1;
    f[28] = 24;
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            BYTE* p = &f[54 + y * row + x * 3];
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    return f;
}

void WINAPI Gradient(D3DXVECTOR4* out, const D3DXVECTOR2* uv, const D3DXVECTOR2*, void*)
{
    *out = {uv->x, uv->y, 0.25f, 1.0f};
}

class Texture : public GfxTest {
protected:
    ZYN3DTexture* Make()
    {
        auto* t = new ZYN3DTexture();
        t->AttachDevice(device);
        owned.push_back(t);
        return t;
    }
    void TearDown() override
    {
        for (ZYN3DTexture* t : owned)
            t->Release();
        Dev()->noMipmaps = false;
    }
    std::vector<BYTE> SaveOf(ZYN3DTexture* t)
    {
        std::vector<BYTE> buffer(1 << 20);
        ZYNStream s;
        EXPECT_EQ(s.Open(ZYNSource::Memory(buffer.data(), static_cast<DWORD>(buffer.size())), GENERIC_WRITE), S_OK);
        EXPECT_EQ(t->Save(&s), S_OK);
        buffer.resize(s.Tell());
        return buffer;
    }
    HRESULT LoadFrom(ZYN3DTexture* t, std::vector<BYTE> bytes)
    {
        ZYNStream s;
        if (bytes.empty())
            bytes.push_back(0);
        EXPECT_EQ(s.Open(ZYNSource::Memory(bytes.data(), static_cast<DWORD>(bytes.size())), GENERIC_READ), S_OK);
        return t->Load(&s);
    }
    static DWORD Texel(const ZYN3DTexture* t, UINT x, UINT y)
    {
        const ZYN3DTextureLevel* l = t->GetLevel(0);
        DWORD v;
        std::memcpy(&v, t->GetLevelData(0) + y * l->pitch + x * 4, 4);
        return v;
    }
    std::vector<ZYN3DTexture*> owned;
};

TEST_F(Texture, RecordRoundTripIsByteIdentical)
{
    ZYN3DTexture* a = Make();
    ZYN3DTextureDesc d;
    d.width = d.height = 16;
    d.format = D3DFMT_A8R8G8B8;
    ASSERT_EQ(a->Describe(d), S_OK);
    ASSERT_EQ(a->Fill(Gradient, nullptr), S_OK);
    a->SetName("Floor");
    ASSERT_EQ(a->GetLevelCount(), 5u);
    const std::vector<BYTE> first = SaveOf(a);
    // tag, name, description, then 16 bytes of info per level
    ASSERT_GT(first.size(), 16u + 9u + 24u);
    EXPECT_EQ(std::memcmp(first.data() + 4, "ZYN3DTexture", 12), 0);

    ZYN3DTexture* b = Make();
    ASSERT_EQ(LoadFrom(b, first), S_OK);
    EXPECT_STREQ(b->GetName(), "Floor");
    ASSERT_EQ(b->GetLevelCount(), a->GetLevelCount());
    for (UINT i = 0; i < a->GetLevelCount(); ++i)
        EXPECT_EQ(std::memcmp(a->GetLevelData(i), b->GetLevelData(i), a->GetLevel(i)->size), 0) << "level " << i;
    EXPECT_EQ(SaveOf(b), first);

    // A stream that ends before the record does fails the save, wherever it ends.
    for (size_t n = 1; n < first.size(); ++n) {
        std::vector<BYTE> block(n);
        ZYNStream s;
        ASSERT_EQ(s.Open(ZYNSource::Memory(block.data(), static_cast<DWORD>(n)), GENERIC_WRITE), S_OK);
        ASSERT_TRUE(FAILED(Persist(a, &s, GENERIC_WRITE))) << "saved into " << n << " of " << first.size();
    }
}

// Expected records written out field by field: the description as it stands after Describe,
// then each level's info and pixels. Pitches are this device's tight rows.
TEST_F(Texture, RecordBytesFieldByField)
{
    struct Level {
        uint32_t size, width, height, pitch;
    };
    struct Case {
        const char* what;
        const char* name;
        ZYN3DTextureDesc asked;
        // The stored description: width, height, levels, format, then the four flag bytes and the
        // depth-stencil format.
        int32_t width, height, levels;
        uint32_t format;
        uint8_t adjust, reserved, dynamic, renderTargetLevel;
        uint32_t depthStencil;
        uint32_t usage;
        std::vector<Level> levelInfos;
    };
    const uint32_t kYuck = 0x4B435559;  // the bytes 'Y', 'U', 'C', 'K'
    const uint32_t kDxt1 = 0x31545844;  // the bytes 'D', 'X', 'T', '1'
    const Case cases[] = {
        {"adjusted chain keeps the reserved byte",
         "Floor",
         {4, 2, -1, D3DFMT_A8R8G8B8, 1, 0x5A, 1, kZYNNotRenderTarget, kZYNNoDepthStencil},
         4,
         2,
         3,
         21,
         1,
         0x5A,
         1,
         255,
         kYuck,
         D3DUSAGE_DYNAMIC,
         {{32, 4, 2, 16}, {8, 2, 1, 8}, {4, 1, 1, 4}}},
        {"unnamed DXT1 with a partial block row",
         nullptr,
         {8, 12, 2, D3DFMT_DXT1, 0, 0, 0, kZYNNotRenderTarget, kZYNNoDepthStencil},
         8,
         12,
         2,
         kDxt1,
         0,
         0,
         0,
         255,
         kYuck,
         0,
         {{48, 8, 12, 16}, {16, 4, 6, 8}}},
        {"render target on level 1 with its depth format",
         "Mirror",
         {8, 8, 2, D3DFMT_A8R8G8B8, 0, 0, 0, 1, D3DFMT_D24S8},
         8,
         8,
         2,
         21,
         0,
         0,
         0,
         1,
         75,
         D3DUSAGE_RENDERTARGET,
         {{256, 8, 8, 32}, {64, 4, 4, 16}}},
    };
    // Distinct bytes per level and position, so a swapped or shifted level shows.
    auto pixels = [](size_t level, uint32_t size) {
        std::vector<uint8_t> p(size);
        for (uint32_t k = 0; k < size; ++k)
            p[k] = static_cast<uint8_t>(level * 61 + k * 13 + 5);
        return p;
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes want;
        want.str("ZYN3DTexture").str(c.name ? c.name : "");
        want.i32(c.width).i32(c.height).i32(c.levels).u32(c.format);
        want.u8(c.adjust).u8(c.reserved).u8(c.dynamic).u8(c.renderTargetLevel).u32(c.depthStencil);
        for (size_t i = 0; i < c.levelInfos.size(); ++i) {
            const Level& l = c.levelInfos[i];
            want.u32(l.size).u32(l.width).u32(l.height).u32(l.pitch).raw(pixels(i, l.size));
        }

        ZYN3DTexture* t = Make();
        ASSERT_EQ(t->Describe(c.asked), S_OK);
        t->SetName(c.name);
        ASSERT_EQ(t->GetLevelCount(), c.levelInfos.size());
        for (UINT i = 0; i < t->GetLevelCount(); ++i) {
            ASSERT_EQ(t->GetLevel(i)->size, c.levelInfos[i].size) << "level " << i;
            const std::vector<uint8_t> p = pixels(i, c.levelInfos[i].size);
            std::memcpy(t->GetLevelData(i), p.data(), p.size());
        }
        EXPECT_EQ(SaveOf(t), want.b);

        // Reading the expected bytes into a fresh texture gives the same texture back and uses
        // up exactly the record.
        std::vector<uint8_t> bytes = want.b;
        ZYNStream s;
        ASSERT_EQ(s.Open(ZYNSource::Memory(bytes.data(), static_cast<DWORD>(bytes.size())), GENERIC_READ), S_OK);
        ZYN3DTexture* back = Make();
        ASSERT_EQ(back->Load(&s), S_OK);
        EXPECT_EQ(s.BytesLeft(), 0u);
        if (c.name)
            EXPECT_STREQ(back->GetName(), c.name);
        else
            EXPECT_EQ(back->GetName(), nullptr);
        const ZYN3DTextureDesc& d = back->GetDesc();
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.mipLevels, c.levels);
        EXPECT_EQ(d.format, c.format);
        EXPECT_EQ(d.adjustToDevice, c.adjust);
        EXPECT_EQ(d.reserved, c.reserved);
        EXPECT_EQ(d.dynamic, c.dynamic);
        EXPECT_EQ(d.renderTargetLevel, c.renderTargetLevel);
        EXPECT_EQ(d.depthStencilFormat, c.depthStencil);
        EXPECT_EQ(back->GetUsage(), c.usage);
        ASSERT_EQ(back->GetLevelCount(), c.levelInfos.size());
        for (UINT i = 0; i < back->GetLevelCount(); ++i) {
            SCOPED_TRACE(testing::Message() << "level " << i);
            const Level& l = c.levelInfos[i];
            const ZYN3DTextureLevel* got = back->GetLevel(i);
            EXPECT_EQ(got->size, l.size);
            EXPECT_EQ(got->width, l.width);
            EXPECT_EQ(got->height, l.height);
            EXPECT_EQ(got->pitch, l.pitch);
            EXPECT_EQ(std::vector<uint8_t>(back->GetLevelData(i), back->GetLevelData(i) + l.size), pixels(i, l.size));
        }
    }

    // An automatic depth-stencil format is stored as the one chosen, never as 0.
    ZYN3DTexture* chosen = Make();
    ASSERT_EQ(chosen->Describe({4, 4, 1, D3DFMT_A8R8G8B8, 1, 0, 0, 0, 0}), S_OK);
    const DWORD depth = chosen->GetDesc().depthStencilFormat;
    ASSERT_NE(depth, 0u);
    const std::vector<BYTE> record = SaveOf(chosen);
    const size_t depthAt = 16 + 4 + 20;  // tag, empty name, then the description's last field
    ASSERT_GT(record.size(), depthAt + 4);
    EXPECT_EQ(std::vector<BYTE>(record.begin() + depthAt, record.begin() + depthAt + 4), Bytes().u32(depth).b);
}

TEST_F(Texture, DxtLevelsOfOneOrTwoRowsAreOnePitch)
{
    ZYN3DTexture* t = Make();
    ZYN3DTextureDesc d;
    d.width = d.height = 4;
    d.mipLevels = 3;
    d.format = D3DFMT_DXT1;
    d.adjustToDevice = 0;
    ASSERT_EQ(t->Describe(d), S_OK);
    ASSERT_EQ(t->GetLevelCount(), 3u);
    for (UINT i = 1; i < 3; ++i) {
        EXPECT_EQ(t->GetLevel(i)->size, t->GetLevel(i)->pitch) << "level " << i;
        EXPECT_EQ(t->GetLevel(i)->size, 8u);
    }
}

TEST_F(Texture, DxtBlockRowsOfUnevenHeightsAreKept)
{
    ZYN3DTexture* t = Make();
    ZYN3DTextureDesc d;
    d.width = 8;
    d.height = 12;
    d.mipLevels = 2;  // the second level is 4 x 6: two block rows
    d.format = D3DFMT_DXT1;
    d.adjustToDevice = 0;
    ASSERT_EQ(t->Describe(d), S_OK);
    const ZYN3DTextureLevel* l = t->GetLevel(1);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->height, 6u);
    EXPECT_EQ(l->size, l->pitch * 2);
    std::memset(t->GetLevelData(1), 0xAB, l->size);

    // Files written before the fix carry pitch * height / 4 for that level; they still load.
    std::vector<BYTE> record = SaveOf(t);
    const size_t level1 = 16 + 4 + 24 + 16 + t->GetLevel(0)->size;
    const DWORD legacy = l->pitch * 6 / 4;
    std::memcpy(&record[level1], &legacy, 4);
    record.erase(record.begin() + static_cast<long>(level1 + 16 + legacy), record.end());
    ZYN3DTexture* old = Make();
    ASSERT_EQ(LoadFrom(old, record), S_OK);
    ASSERT_EQ(old->GetLevelCount(), 2u);
    EXPECT_EQ(old->GetLevelData(1)[0], 0xAB);
    EXPECT_EQ(old->GetLevelData(1)[legacy - 1], 0xAB);
}

TEST_F(Texture, FailedSystemTextureLeavesTheTextureEmpty)
{
    const std::vector<BYTE> bmp = Bmp(4, 4, 0, 255, 0);
    ZYN3DTexture* t = Make();
    ZYN3DTextureDesc d;
    d.mipLevels = 1;
    d.adjustToDevice = 0;
    Dev()->failSystemMemoryAfter = 1;  // Describe's probe succeeds, the copy target fails
    EXPECT_EQ(
        t->LoadImage(d, ZYNSource::Memory(bmp.data(), static_cast<DWORD>(bmp.size())), nullptr, nullptr, false, 0),
        E_OUTOFMEMORY);
    Dev()->failSystemMemoryAfter = -1;
    EXPECT_EQ(t->GetLevelCount(), 0u);
    EXPECT_EQ(t->GetLevelData(0), nullptr);
}

TEST_F(Texture, LoadImageTakesWhatTheDescriptionLeavesOpen)
{
    const std::vector<BYTE> bmp = Bmp(4, 2, 255, 0, 0);
    ZYN3DTexture* t = Make();
    ZYN3DTextureDesc d;  // -1, -1, levels 0: the file's own count
    d.mipLevels = 0;
    d.adjustToDevice = 0;
    ASSERT_EQ(
        t->LoadImage(d, ZYNSource::Memory(bmp.data(), static_cast<DWORD>(bmp.size())), nullptr, nullptr, false, 0),
        S_OK);
    EXPECT_EQ(t->GetDesc().width, 4);
    EXPECT_EQ(t->GetDesc().height, 2);
    EXPECT_EQ(t->GetDesc().mipLevels, 1);
    EXPECT_NE(t->GetDesc().format, 0u);
    EXPECT_EQ(t->GetLevelCount(), 1u);

    ZYN3DTexture* chain = Make();
    ZYN3DTextureDesc full;  // -1 levels: the whole chain of the decoded image
    full.format = D3DFMT_A8R8G8B8;
    full.adjustToDevice = 0;
    ASSERT_EQ(chain->LoadImage(full, ZYNSource::Memory(bmp.data(), static_cast<DWORD>(bmp.size())), nullptr, nullptr,
                               false, 0),
              S_OK);
    EXPECT_EQ(chain->GetLevelCount(), 3u);
    EXPECT_EQ(Texel(chain, 3, 1) & 0x00FFFFFF, 0x00FF0000u);

    // A bitmap resource is a DIB without its file header.
    ZYN3DTexture* resource = Make();
    ASSERT_EQ(resource->LoadImage(d, ZYNSource::Resource(900, static_cast<WORD>(2)), nullptr, nullptr, false, 0), S_OK);
    EXPECT_EQ(resource->GetDesc().width, 2);
    EXPECT_EQ(resource->GetDesc().height, 2);

    ZYN3DTexture* missing = Make();
    EXPECT_LT(missing->LoadImage(d, ZYNSource::File("no-such-image.bmp"), nullptr, nullptr, false, 0), 0);
    EXPECT_EQ(missing->GetLevelCount(), 0u);
}

TEST_F(Texture, PartialDestinationLeavesTheColourKeyAround)
{
    const std::vector<BYTE> bmp = Bmp(4, 4, 255, 0, 0);
    ZYN3DTexture* t = Make();
    ZYN3DTextureDesc d;
    d.width = d.height = 8;
    d.mipLevels = 1;
    d.format = D3DFMT_A8R8G8B8;
    d.adjustToDevice = 0;
    const float dest[4] = {0, 0, 0.5f, 0.5f};
    const D3DCOLOR key = 0xFF00FF00;
    ASSERT_EQ(t->LoadImage(d, ZYNSource::Memory(bmp.data(), static_cast<DWORD>(bmp.size())), nullptr, dest, true, key),
              S_OK);
    EXPECT_EQ(Texel(t, 1, 1), 0xFFFF0000u);
    EXPECT_EQ(Texel(t, 6, 6), key);
    EXPECT_EQ(Texel(t, 5, 1), key);
    EXPECT_EQ(Texel(t, 1, 5), key);
}

TEST_F(Texture, MalformedRecordsFailCleanly)
{
    ZYN3DTexture* good = Make();
    ZYN3DTextureDesc d;
    d.width = d.height = 4;
    d.mipLevels = 2;
    d.format = D3DFMT_A8R8G8B8;
    d.adjustToDevice = 0;
    ASSERT_EQ(good->Describe(d), S_OK);
    good->SetName("T");
    const std::vector<BYTE> record = SaveOf(good);
    const size_t desc = 16 + 5;       // tag and name
    const size_t level0 = desc + 24;  // first level info
    auto patch = [&](size_t at, DWORD v) {
        std::vector<BYTE> r = record;
        std::memcpy(&r[at], &v, 4);
        return r;
    };
    // A 1x1 texture's record whose description claims the largest size: the size must be paid
    // for by the record's bytes before any texture is made.
    ZYN3DTexture* one = Make();
    d.width = d.height = 1;
    d.mipLevels = 1;
    ASSERT_EQ(one->Describe(d), S_OK);
    one->SetName("T");
    std::vector<BYTE> tiny = SaveOf(one);
    ASSERT_EQ(tiny.size(), 65u);
    for (size_t at : {desc + 0, desc + 4}) {
        const DWORD v = 16384;
        std::memcpy(&tiny[at], &v, 4);
    }
    std::vector<BYTE> tinyDxt = tiny;
    const DWORD dxt5 = D3DFMT_DXT5;
    std::memcpy(&tinyDxt[desc + 12], &dxt5, 4);
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"cut inside the description", std::vector<BYTE>(record.begin(), record.begin() + desc + 10)},
        {"cut inside a level", std::vector<BYTE>(record.begin(), record.end() - 3)},
        {"zero width", patch(desc + 0, 0)},
        {"huge height", patch(desc + 4, 0x7FFFFFFF)},
        {"more levels than the chain", patch(desc + 8, 9)},
        {"more levels than bytes", patch(desc + 8, 3)},
        {"unknown format", patch(desc + 12, 0x12345678)},
        {"size beyond the stream", patch(level0 + 0, 0x10000000)},
        {"size against pitch", patch(level0 + 0, 60)},
        {"pitch narrower than a row", patch(level0 + 12, 8)},
        {"level wider than allowed", patch(level0 + 4, 0x40000)},
        {"wrong tag", patch(4, 0x4E594A58)},
        {"level other than the chain's", patch(desc + 4, 2)},
        {"65 bytes describing 16384 x 16384", tiny},
        {"its DXT5 form", tinyDxt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZYN3DTexture* t = Make();
        EXPECT_LT(LoadFrom(t, c.bytes), 0);
        EXPECT_EQ(t->GetLevelCount(), 0u);
    }
    ZYN3DTexture* ok = Make();
    EXPECT_EQ(LoadFrom(ok, record), S_OK);
}

TEST_F(Texture, LevelsTheDeviceDropsAreSkipped)
{
    ZYN3DTexture* a = Make();
    ZYN3DTextureDesc d;
    d.width = d.height = 8;
    d.format = D3DFMT_A8R8G8B8;
    ASSERT_EQ(a->Describe(d), S_OK);
    ASSERT_EQ(a->GetLevelCount(), 4u);
    ZYN3DTexture* b = Make();
    d.width = d.height = 2;
    d.mipLevels = 1;
    ASSERT_EQ(b->Describe(d), S_OK);
    b->SetName("Next");
    std::vector<BYTE> both = SaveOf(a);
    const std::vector<BYTE> second = SaveOf(b);
    both.insert(both.end(), second.begin(), second.end());

    Dev()->noMipmaps = true;
    ZYNStream s;
    ASSERT_EQ(s.Open(ZYNSource::Memory(both.data(), static_cast<DWORD>(both.size())), GENERIC_READ), S_OK);
    ZYN3DTexture* first = Make();
    ASSERT_EQ(first->Load(&s), S_OK);
    EXPECT_EQ(first->GetLevelCount(), 1u);
    ZYN3DTexture* next = Make();
    ASSERT_EQ(next->Load(&s), S_OK);
    EXPECT_STREQ(next->GetName(), "Next");
    EXPECT_EQ(s.BytesLeft(), 0u);
}

TEST_F(Texture, ResetKeepsManagedTextures)
{
    ZYN3DTexture* managed = Make();
    ZYN3DTextureDesc d;
    d.width = d.height = 8;
    d.mipLevels = 1;
    d.format = D3DFMT_A8R8G8B8;
    ASSERT_EQ(managed->Describe(d), S_OK);
    ASSERT_EQ(managed->CreateDeviceTexture(), S_OK);
    IDirect3DTexture9* kept = managed->GetD3DTexture();
    const int textures = Dev()->createTextureCalls;
    ASSERT_EQ(ResetTwice(), S_OK);
    EXPECT_EQ(managed->GetD3DTexture(), kept);
    EXPECT_EQ(Dev()->createTextureCalls, textures);
}

// Whether the platform can write pixels into a default-pool render target at all.
bool CanFillRenderTargets(IDirect3DDevice9* dev)
{
    IDirect3DTexture9* t = nullptr;
    if (FAILED(dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr)))
        return false;
    IDirect3DSurface9* s = nullptr;
    DWORD pixels[16] = {};
    const RECT whole = {0, 0, 4, 4};
    bool ok = SUCCEEDED(t->GetSurfaceLevel(0, &s)) &&
              SUCCEEDED(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, pixels, D3DFMT_A8R8G8B8, 16, nullptr, &whole,
                                                  D3DX_FILTER_NONE, 0));
    if (s)
        s->Release();
    t->Release();
    return ok;
}

TEST_F(Texture, ResetRebuildsRenderTargetsWithTheirDepthSurface)
{
    ZYN3DTextureDesc rt;
    rt.width = rt.height = 8;
    rt.mipLevels = 1;
    rt.format = D3DFMT_A8R8G8B8;
    rt.renderTargetLevel = 0;
    rt.depthStencilFormat = 0;  // chosen automatically

    // Without adjustment an automatic depth format is checked as format 0 and refused.
    ZYN3DTexture* strict = Make();
    rt.adjustToDevice = 0;
    EXPECT_LT(strict->Describe(rt), 0);
    rt.adjustToDevice = 1;

    if (!CanFillRenderTargets(device->GetD3DDevice()))
        GTEST_SKIP() << "the Direct3D module cannot write into render targets yet";
    ZYN3DTexture* target = Make();
    ASSERT_EQ(target->Describe(rt), S_OK);
    EXPECT_NE(target->GetDesc().depthStencilFormat, 0u);
    ASSERT_EQ(target->CreateDeviceTexture(), S_OK);
    EXPECT_NE(target->GetDepthStencil(), nullptr);

    const int textures = Dev()->createTextureCalls;
    const int depths = Dev()->createDepthCalls;
    ASSERT_EQ(ResetTwice(), S_OK);
    EXPECT_EQ(Dev()->createTextureCalls, textures + 2);  // once per reset
    EXPECT_EQ(Dev()->createDepthCalls, depths + 2);
    EXPECT_NE(target->GetD3DTexture(), nullptr);
    EXPECT_NE(target->GetDepthStencil(), nullptr);
}

TEST_F(Texture, CallsNeedTheirPrerequisites)
{
    ZYN3DTexture* t = Make();
    EXPECT_EQ(t->CreateDeviceTexture(), D3DERR_INVALIDCALL);
    EXPECT_EQ(t->UploadLevel(nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(t->Fill(Gradient, nullptr), D3DERR_INVALIDCALL);
    ZYN3DTextureDesc d;
    d.width = d.height = 4;
    d.mipLevels = 1;
    d.format = D3DFMT_A8R8G8B8;
    ASSERT_EQ(t->Describe(d), S_OK);
    EXPECT_EQ(t->Describe(d), D3DERR_INVALIDCALL);
    EXPECT_EQ(t->Fill(nullptr, nullptr), E_POINTER);
    ASSERT_EQ(t->CreateDeviceTexture(), S_OK);
    const RECT outside = {0, 0, 5, 4};
    EXPECT_EQ(t->UploadLevel(&outside, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(t->UploadLevel(nullptr, 1), D3DERR_INVALIDCALL);
    t->ReleaseAll();
    EXPECT_EQ(t->GetLevelCount(), 0u);
    EXPECT_EQ(t->GetD3DTexture(), nullptr);
    EXPECT_EQ(t->GetDesc().renderTargetLevel, 0);
    EXPECT_LT(t->OpenVideo("x", false), 0);  // no such file (and no COM here)
}

}  // namespace
