// D3DX on a real (headless) Direct3D device: textures from image files with sizes, levels,
// formats and colour key negotiated with the device, filling, surface copies, BMP screenshots
// of the back buffer, and the mesh path the engine's OptimizeSubset takes.
// SDL first: the Windows-shaped headers define calling-convention macros SDL also uses.
#include <SDL.h>

#include "platform/d3dx9/D3DXInternal.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/win32/WinWindowCore.h"
#include "tests/platform/d3dx9/ImageFixtures.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <set>
#include <string>

using namespace fixtures;

namespace {

// One window and device for the whole suite: the tests only create resources on it.
class D3DXDevice : public ::testing::Test {
protected:
    // gtest calls this once, before the first test. A failing ASSERT returns from here at once and
    // leaves the later statics null, a state that SetUp tests for and TearDownTestSuite copes
    // with.
    static void SetUpTestSuite()
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // The window is hidden but has the same 64x48 size as the back buffer below, which is also
        // the size ScreenshotOfTheBackBuffer expects in its saved file.
        window_ = SDL_CreateWindow("d3dx test", 0, 0, 64, 48, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        hwnd_ = WinWrapSDLWindow(window_);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        // Value-initialised, so the members not assigned below are zero. That includes the
        // automatic depth buffer flag, which is why this suite clears the colour target alone.
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 48;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = hwnd_;
        pp.Windowed = TRUE;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, hwnd_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device_),
                  S_OK);
        // The caps are read once here so that CheckTextureRequirementsFollowsTheDevice can derive
        // its expected sizes from the device instead of hard-coding a limit.
        ASSERT_EQ(device_->GetDeviceCaps(&caps_), S_OK);
    }
    // Releases in the reverse order of creation: the device before the object that made it, and
    // the window after both because the device draws to it. Each pointer is tested, since set-up
    // may have stopped part of the way.
    static void TearDownTestSuite()
    {
        if (device_)
            device_->Release();
        if (d3d_)
            d3d_->Release();
        if (hwnd_)
            WinUnwrapWindow(hwnd_);
        if (window_)
            SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to call through
    // a null device.
    void SetUp() override { ASSERT_NE(device_, nullptr); }

    // Asks whether f can be used for a plain texture. The answer depends on the adapter format, so
    // the current display mode is fetched first and passed along with it.
    static bool Supports(D3DFORMAT f)
    {
        D3DDISPLAYMODE mode{};
        device_->GetDisplayMode(0, &mode);
        return SUCCEEDED(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, mode.Format, 0, D3DRTYPE_TEXTURE, f));
    }

    // Level `level` of a texture as packed A8R8G8B8, row-major.
    std::vector<D3DCOLOR> Read(IDirect3DTexture9* t, UINT level)
    {
        // The description belongs to the requested level, so its width and height are already the
        // reduced ones: level 1 of a 4x2 texture gives 2x1.
        D3DSURFACE_DESC desc{};
        t->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT lr{};
        // EXPECT rather than ASSERT, here and below, because gtest's fatal assertions return
        // without a value and so work only in void functions.
        EXPECT_EQ(t->LockRect(level, &lr, nullptr, D3DLOCK_READONLY), S_OK);
        zyn::d3dx::SurfaceView v;
        // The view borrows the locked memory and owns nothing, so it may be read only until
        // UnlockRect. The pitch comes from the lock because a row can take more bytes than its
        // pixels need.
        v.bits = static_cast<BYTE*>(lr.pBits);
        v.pitch = static_cast<UINT>(lr.Pitch);
        v.format = desc.Format;
        v.width = desc.Width;
        v.height = desc.Height;
        std::vector<zyn::d3dx::Color> c;
        EXPECT_EQ(
            zyn::d3dx::ReadPixels(v, RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)}, c),
            S_OK);
        // ReadPixels has filled c with converted colours by now, so the packing below no longer
        // needs the lock.
        t->UnlockRect(level);
        std::vector<D3DCOLOR> out;
        for (const auto& x : c)
            out.push_back(zyn::d3dx::PackArgb(x));
        return out;
    }

    // Static because gtest builds a new fixture object for each test; ordinary members would not
    // carry the device from one test to the next.
    static inline SDL_Window* window_ = nullptr;
    static inline HWND hwnd_ = nullptr;
    static inline IDirect3D9* d3d_ = nullptr;
    static inline IDirect3DDevice9* device_ = nullptr;
    static inline D3DCAPS9 caps_{};
};

// Turns top-down ARGB pixels into the bytes of a 24-bit BMP. Alpha is dropped, so a caller that
// compares pixels after loading must expect them opaque.
std::vector<uint8_t> Bmp24(int w, int h, const std::vector<D3DCOLOR>& topDown)
{
    Dib d;
    d.width = w;
    d.height = h;
    d.bpp = 24;
    // BMP rows are stored bottom first, so the last row of the input is pushed first. For a 4x2
    // image the first row starts at topDown[4].
    for (int y = h - 1; y >= 0; --y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < w; ++x) {
            const D3DCOLOR c = topDown[static_cast<size_t>(y * w + x)];
            // The bytes go out as blue, green, red: 0xFF102030 becomes 30 20 10.
            row.push_back(static_cast<uint8_t>(c));
            row.push_back(static_cast<uint8_t>(c >> 8));
            row.push_back(static_cast<uint8_t>(c >> 16));
        }
        d.rows.push_back(row);
    }
    return BmpFile(d);
}

TEST_F(D3DXDevice, CheckTextureRequirementsFollowsTheDevice)
{
    // Zero and D3DX_DEFAULT both leave the size to the library, which picks 256 when it has
    // nothing else to go by. Zero levels asks for the whole chain: 256 halves eight times to reach
    // 1, making 9 levels.
    UINT w = 0, h = D3DX_DEFAULT, levels = 0;
    D3DFORMAT f = D3DFMT_UNKNOWN;
    ASSERT_EQ(D3DXCheckTextureRequirements(device_, &w, &h, &levels, 0, &f, D3DPOOL_MANAGED), S_OK);
    EXPECT_EQ(w, 256u);
    EXPECT_EQ(h, 256u);
    EXPECT_EQ(levels, 9u);
    EXPECT_EQ(f, D3DFMT_A8R8G8B8);

    // Formats the device lacks become the nearest one it has.
    const struct {
        D3DFORMAT asked;
        // More than one entry means that the outcome may differ between devices; DXT1, for
        // example, either stays or is expanded to A8R8G8B8. Any entry in the list passes.
        std::vector<D3DFORMAT> acceptable;
    } cases[] = {
        {D3DFMT_R8G8B8, {D3DFMT_X8R8G8B8}},
        {D3DFMT_P8, {D3DFMT_A8R8G8B8}},
        {D3DFMT_X4R4G4B4, {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}},
        {D3DFMT_A8R8G8B8, {D3DFMT_A8R8G8B8}},
        {D3DFMT_DXT1, {D3DFMT_DXT1, D3DFMT_A8R8G8B8}},
    };
    for (const auto& c : cases) {
        // Size, level count and format are both input and output of the check, so they are set
        // again for each case; otherwise one case would start from the answer of the one before.
        f = c.asked;
        w = h = 64;
        levels = 1;
        ASSERT_EQ(D3DXCheckTextureRequirements(device_, &w, &h, &levels, 0, &f, D3DPOOL_MANAGED), S_OK);
        EXPECT_NE(std::find(c.acceptable.begin(), c.acceptable.end(), f), c.acceptable.end()) << c.asked << " -> " << f;
        // Asks the device itself about the answer, so a format from the list still fails if
        // textures cannot use it.
        EXPECT_TRUE(Supports(f));
    }

    // Sizes: powers of two when the device asks for them, clamped to the maximum, DXT blocks whole.
    w = 100;
    // One more than the device allows, so the height has to be clamped whatever the limit is. The
    // width of 100 tests rounding instead: 128 is the next power of two.
    h = caps_.MaxTextureHeight + 1;
    levels = 0;
    f = D3DFMT_X8R8G8B8;
    ASSERT_EQ(D3DXCheckTextureRequirements(device_, &w, &h, &levels, 0, &f, D3DPOOL_MANAGED), S_OK);
    EXPECT_EQ(w, (caps_.TextureCaps & D3DPTEXTURECAPS_POW2) ? 128u : 100u);
    EXPECT_EQ(h, caps_.MaxTextureHeight);
    // Counts the levels by halving the longer side down to 1. With a side of 4096 the loop runs 12
    // times and full ends at 13, the 1x1 level included.
    UINT full = 1;
    for (UINT m = std::max(w, h); m > 1; m >>= 1)
        ++full;
    EXPECT_EQ(levels, full);
    if (Supports(D3DFMT_DXT5)) {
        // Neither side is a multiple of the 4-texel block. Only divisibility is checked, so 8x4
        // would pass both with and without a power-of-two rule.
        w = 6;
        h = 3;
        levels = 1;
        f = D3DFMT_DXT5;
        ASSERT_EQ(D3DXCheckTextureRequirements(device_, &w, &h, &levels, 0, &f, D3DPOOL_MANAGED), S_OK);
        EXPECT_EQ(w % 4, 0u);
        EXPECT_EQ(h % 4, 0u);
    }
}

TEST_F(D3DXDevice, TextureFromBitmapWithColourKeyAndGeneratedMips)
{
    // The key colour sits at (0, 0) and (1, 1), so each row has one keyed pixel and both fall into
    // the left 2x2 block that makes up the first texel of level 1. Every alpha is 0xFF, since a
    // 24-bit file carries none and loads as opaque.
    const std::vector<D3DCOLOR> px = {0xFFFF00FF, 0xFF00FF00, 0xFF0000FF, 0xFF102030,  //
                                      0xFFFFFFFF, 0xFFFF00FF, 0xFF000000, 0xFF808080};
    const std::vector<uint8_t> file = Bmp24(4, 2, px);
    IDirect3DTexture9* t = nullptr;
    D3DXIMAGE_INFO info{};
    // The size is given as 4x2 to keep the pixels unscaled, and the default level count asks for
    // the full chain. The scratch pool can be locked, which Read depends on. The colour key
    // includes its alpha byte, so it is written with 0xFF to match the opaque source pixels.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device_, file.data(), static_cast<UINT>(file.size()), 4, 2,
                                                  D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_SCRATCH, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0xFFFF00FF, &info, nullptr, &t),
              S_OK);
    // The info structure describes the file as it was stored, so it keeps R8G8B8 although the
    // texture gets another format.
    EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
    EXPECT_EQ(t->GetLevelCount(), 3u);  // 4x2, 2x1, 1x1
    D3DSURFACE_DESC desc{};
    t->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);  // the key needs alpha; R8G8B8 is not a texture format here
    // A keyed pixel becomes zero in all four channels, not merely transparent. If its colour
    // stayed, the magenta would bleed into the averages of the smaller levels.
    std::vector<D3DCOLOR> expect = px;
    for (D3DCOLOR& c : expect)
        if (c == 0xFFFF00FF)
            c = 0;
    EXPECT_EQ(Read(t, 0), expect);
    // Level 1 is the box average of the 2x2 blocks of the keyed level 0:
    // {0, FF00FF00, FFFFFFFF, 0} and {FF0000FF, FF102030, FF000000, FF808080}.
    EXPECT_EQ(Read(t, 1), (std::vector<D3DCOLOR>{0x80408040, 0xFF24286C}));
    t->Release();
}

// The file loaders read the file and hand it to their in-memory forms; what cannot be image data
// is refused before that.
TEST_F(D3DXDevice, FileLoadersRefuseMissingAndEmptyFiles)
{
    // The process id keeps runs in parallel apart. mkdir fails if the directory already exists, so
    // the test never works among leftover files.
    const std::string dir = "/tmp/zyn_d3dx_files_" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string empty = dir + "/empty.bmp", good = dir + "/good.bmp", missing = dir + "/missing.bmp";
    const std::vector<uint8_t> bmp = Bmp24(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    // Writes the empty and the good file; the missing path is deliberately never created. For the
    // empty one fwrite writes 0 items, which equals bytes.size(), so the same check holds for
    // both.
    for (const auto& [path, bytes] : {std::pair{empty, std::vector<uint8_t>{}}, std::pair{good, bmp}}) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    IDirect3DSurface9* surface = nullptr;
    // One surface serves all the cases. It has the 2x2 size of the good bitmap, so
    // D3DX_FILTER_NONE has nothing to scale.
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(2, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr), S_OK);
    const struct {
        // A reference to one of the strings above, which outlive the table.
        const std::string& path;
        // Both loaders must give this result. A file that cannot be opened is a bad call, while
        // one that opens but holds nothing is bad data.
        HRESULT want;
    } cases[] = {{missing, D3DERR_INVALIDCALL}, {empty, D3DXERR_INVALIDDATA}, {good, S_OK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileA(device_, c.path.c_str(), &t), c.want);
        // The texture pointer must be set exactly when the load succeeds, so a caller may use it
        // as the sign of success.
        EXPECT_EQ(t != nullptr, c.want == S_OK);
        if (t)
            t->Release();
        EXPECT_EQ(
            D3DXLoadSurfaceFromFileA(surface, nullptr, nullptr, c.path.c_str(), nullptr, D3DX_FILTER_NONE, 0, nullptr),
            c.want);
    }
    surface->Release();
    // The files go first, because rmdir removes only an empty directory.
    std::remove(empty.c_str());
    std::remove(good.c_str());
    rmdir(dir.c_str());
}

TEST_F(D3DXDevice, DdsMipLevelsAreLoadedFromTheFile)
{
    // An 8x8 DXT1 image with four levels takes seven blocks: four for 8x8, then one each for 4x4,
    // 2x2 and 1x1, since a level smaller than a block still fills one. They are appended largest
    // level first.
    std::vector<uint8_t> dds = DdsHeader(8, 8, 4, MAKEFOURCC('D', 'X', 'T', '1'));
    // 0xF800 is pure red in 565, and index 0 picks the first of the block's two colours. Every
    // level has its own colour, so a level generated from level 0 would show up as red.
    for (int i = 0; i < 4; ++i)
        Dxt1Solid(dds, 0xF800, 0x0000, 0);
    // 0x55555555 sets each two-bit index to 1, which picks the second colour, blue. A reader that
    // ignored the indices would return white here.
    Dxt1Solid(dds, 0xFFFF, 0x001F, 0x55555555);
    Dxt1Solid(dds, 0x07E0, 0x0000, 0);
    Dxt1Solid(dds, 0xFFFF, 0x0000, 0);
    IDirect3DTexture9* t = nullptr;
    // D3DX_FROM_FILE takes the level count from the header, so the four stored levels are expected
    // and none is generated.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device_, dds.data(), static_cast<UINT>(dds.size()), D3DX_DEFAULT,
                                                  D3DX_DEFAULT, D3DX_FROM_FILE, 0, D3DFMT_UNKNOWN, D3DPOOL_SCRATCH,
                                                  D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &t),
              S_OK);
    ASSERT_EQ(t->GetLevelCount(), 4u);
    EXPECT_EQ(Read(t, 0), std::vector<D3DCOLOR>(64, 0xFFFF0000));
    EXPECT_EQ(Read(t, 1), std::vector<D3DCOLOR>(16, 0xFF0000FF));
    EXPECT_EQ(Read(t, 2), std::vector<D3DCOLOR>(4, 0xFF00FF00));
    EXPECT_EQ(Read(t, 3), std::vector<D3DCOLOR>(1, 0xFFFFFFFF));
    t->Release();

    // Asking for another format converts every file level.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device_, dds.data(), static_cast<UINT>(dds.size()), D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, 0, D3DFMT_R5G6B5, D3DPOOL_SCRATCH, D3DX_FILTER_NONE,
                                                  D3DX_DEFAULT, 0, nullptr, nullptr, &t),
              S_OK);
    // Level 1 is inspected rather than level 0 to show that the conversion reaches past the top
    // level. Blue survives it exactly, as 31 in five bits expands to 255 again.
    D3DSURFACE_DESC desc{};
    t->GetLevelDesc(1, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
    EXPECT_EQ(Read(t, 1), std::vector<D3DCOLOR>(16, 0xFF0000FF));
    t->Release();

    const std::vector<uint8_t> junk(64, 0x5A);
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(device_, junk.data(), 64, 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_SCRATCH,
                                                  D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &t),
              D3DXERR_INVALIDDATA);
    // The pointer still held the address of the texture released above, so null here shows that a
    // failed load clears its output.
    EXPECT_EQ(t, nullptr);
}

TEST_F(D3DXDevice, BitmapResourceAndDefaultPool)
{
    // A 1-bit bitmap resource (no file header), as the frame-rate digits are stored.
    Dib d;
    d.width = 16;
    d.height = 2;
    // One bit per pixel with the leftmost pixel in the highest bit, so 16 pixels take two bytes.
    // Index 0 is black and index 1 is white.
    d.bpp = 1;
    d.palette = {0x000000, 0xFFFFFF};
    d.rows = {{0xF0, 0x0F}, {0xAA, 0x55}};  // bottom row first
    const std::vector<uint8_t> dib = PackedDib(d);
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(dib.data(), static_cast<UINT>(dib.size()), &info), S_OK);
    // Without a file header the data is reported as a DIB, and its 1-bit pixels are reported as P8
    // because they are palette indices.
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DIB);
    EXPECT_EQ(info.Format, D3DFMT_P8);
    // The same bytes are loaded into a pool that can be locked and into one that cannot, and each
    // is checked in the way its pool permits.
    for (D3DPOOL pool : {D3DPOOL_SCRATCH, D3DPOOL_DEFAULT}) {
        SCOPED_TRACE(pool);
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device_, dib.data(), static_cast<UINT>(dib.size()), D3DX_DEFAULT,
                                                      D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, pool, D3DX_DEFAULT,
                                                      D3DX_DEFAULT, 0, nullptr, nullptr, &t),
                  S_OK);
        D3DSURFACE_DESC desc{};
        t->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(desc.Width, 16u);
        if (pool == D3DPOOL_SCRATCH) {
            const std::vector<D3DCOLOR> px = Read(t, 0);
            // Rows are 16 pixels wide, so px[16] starts the bottom row. 0xAA is 10101010, giving
            // white then black at px[0] and px[1]. In 0xF0 the first clear bit is the fifth, hence
            // black at px[20], and the last bit of 0x0F makes px[31] white.
            EXPECT_EQ(px[0], 0xFFFFFFFFu);  // top row is 0xAA 0x55
            EXPECT_EQ(px[1], 0xFF000000u);
            EXPECT_EQ(px[16], 0xFFFFFFFFu);  // bottom row is 0xF0 0x0F
            EXPECT_EQ(px[31], 0xFFFFFFFFu);
            EXPECT_EQ(px[20], 0xFF000000u);
        } else {
            // A default-pool texture cannot be locked; read it back through a copy.
            IDirect3DSurface9* level = nullptr;
            // GetSurfaceLevel adds a reference to the level, so both surfaces have to be released
            // here as well as the texture.
            IDirect3DSurface9* copy = nullptr;
            ASSERT_EQ(t->GetSurfaceLevel(0, &level), S_OK);
            ASSERT_EQ(device_->CreateOffscreenPlainSurface(16, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
                      S_OK);
            ASSERT_EQ(D3DXLoadSurfaceFromSurface(copy, nullptr, nullptr, level, nullptr, nullptr, D3DX_FILTER_NONE, 0),
                      S_OK);
            D3DLOCKED_RECT lr{};
            ASSERT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), S_OK);
            EXPECT_EQ(static_cast<const uint32_t*>(lr.pBits)[0], 0xFFFFFFFFu);
            EXPECT_EQ(static_cast<const uint32_t*>(lr.pBits)[1], 0xFF000000u);
            copy->UnlockRect();
            copy->Release();
            level->Release();
        }
        t->Release();
    }
}

TEST_F(D3DXDevice, MeshCompactionAttributeSortAndRemaps)
{
    // Two quads of two attributes, interleaved, and one vertex no face uses.
    ID3DXMesh* mesh = nullptr;
    // D3DXMESH_32BIT makes the index buffer hold 32-bit values, which lets the uint32_t array
    // below be copied in as it is. D3DFVF_XYZ alone means three floats per vertex.
    ASSERT_EQ(D3DXCreateMeshFVF(4, 9, D3DXMESH_SYSTEMMEM | D3DXMESH_32BIT, D3DFVF_XYZ, device_, &mesh), S_OK);
    void* p = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(0, &p), S_OK);
    for (int v = 0; v < 9; ++v) {
        float* e = static_cast<float*>(p) + 3 * v;
        // x holds the vertex's own number, so after the reordering a position still tells which
        // original vertex it was.
        e[0] = static_cast<float>(v);
        e[1] = static_cast<float>(v * v);
        e[2] = 0;
    }
    mesh->UnlockVertexBuffer();
    // Faces 0 and 2 form the quad on vertices 5 to 8, and faces 1 and 3 the quad on vertices 0 to
    // 3. The attributes set below follow that split: 1 for the first quad, 0 for the second.
    const uint32_t idx[12] = {5, 6, 7, 0, 1, 2, 6, 8, 7, 1, 3, 2};  // vertex 4 is unused
    ASSERT_EQ(mesh->LockIndexBuffer(0, &p), S_OK);
    std::memcpy(p, idx, sizeof(idx));
    mesh->UnlockIndexBuffer();
    DWORD* attr = nullptr;
    ASSERT_EQ(mesh->LockAttributeBuffer(0, &attr), S_OK);
    attr[0] = 1;
    attr[1] = 0;
    attr[2] = 1;
    attr[3] = 0;
    mesh->UnlockAttributeBuffer();

    // Indexed by new face, giving the old one. Attribute 0 comes first, so old faces 1 and 3 lead,
    // followed by 0 and 2, each pair in its earlier order.
    DWORD faceRemap[4];
    ID3DXBuffer* vremap = nullptr;
    ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT, nullptr, nullptr, faceRemap, &vremap),
              S_OK);
    EXPECT_EQ(std::vector<DWORD>(faceRemap, faceRemap + 4), (std::vector<DWORD>{1, 3, 0, 2}));  // stable sort
    EXPECT_EQ(mesh->GetNumVertices(), 8u);
    ASSERT_NE(vremap, nullptr);
    ASSERT_EQ(vremap->GetBufferSize(), 8 * sizeof(DWORD));
    // Also indexed by new vertex, giving the old one. The unused vertex 4 is skipped, so new
    // vertex 4 is old vertex 5. The pointer leads into vremap and must not be used once that is
    // released.
    const DWORD* vr = static_cast<const DWORD*>(vremap->GetBufferPointer());
    EXPECT_EQ(std::vector<DWORD>(vr, vr + 8), (std::vector<DWORD>{0, 1, 2, 3, 5, 6, 7, 8}));
    vremap->Release();
    // The vertices moved with their indices: each face still points at the same positions.
    ASSERT_EQ(mesh->LockIndexBuffer(D3DLOCK_READONLY, &p), S_OK);
    uint32_t after[12];
    std::memcpy(after, p, sizeof(after));
    mesh->UnlockIndexBuffer();
    ASSERT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, &p), S_OK);
    // For new face 0 the remap gives old face 1, whose indices are 0, 1, 2; the x values reached
    // through the new indices must be the same three numbers. Multiplying by 3 steps over whole
    // positions.
    for (int f = 0; f < 4; ++f)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(static_cast<const float*>(p)[3 * after[3 * f + k]],
                      static_cast<float>(idx[3 * faceRemap[f] + k]));
    mesh->UnlockVertexBuffer();
    DWORD ranges = 0;
    // A null table asks for the number of ranges alone. The count is asserted before the second
    // call because table has room for just two.
    ASSERT_EQ(mesh->GetAttributeTable(nullptr, &ranges), S_OK);
    ASSERT_EQ(ranges, 2u);
    D3DXATTRIBUTERANGE table[2];
    mesh->GetAttributeTable(table, &ranges);
    EXPECT_EQ(table[0].AttribId, 0u);
    EXPECT_EQ(table[0].FaceStart, 0u);
    EXPECT_EQ(table[0].FaceCount, 2u);
    EXPECT_EQ(table[1].AttribId, 1u);
    EXPECT_EQ(table[1].FaceStart, 2u);
    // Old vertices 5 to 8 moved down by one when vertex 4 was dropped, so the second range covers
    // vertices 4 to 7.
    EXPECT_EQ(table[1].VertexStart, 4u);
    EXPECT_EQ(table[1].VertexCount, 4u);
    // The two flags ask for different face orders, so together they are refused.
    EXPECT_EQ(
        mesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER, nullptr, nullptr, nullptr, nullptr),
        D3DERR_INVALIDCALL);
    mesh->Release();

    // Three refusals: no faces, more vertices than a 16-bit index can reach without
    // D3DXMESH_32BIT, and no device. The pointer held the released mesh until now, so the null
    // check that follows shows that a refused creation clears it.
    EXPECT_EQ(D3DXCreateMeshFVF(0, 3, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, device_, &mesh), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateMeshFVF(1, 70000, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, device_, &mesh), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateMeshFVF(1, 3, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, nullptr, &mesh), D3DERR_INVALIDCALL);
    EXPECT_EQ(mesh, nullptr);
}

// Called by D3DXFillTexture for each texel with the coordinates of its centre. x, y, z and w
// become red, green, blue and alpha; data must point to a float, which supplies the blue.
VOID WINAPI Gradient(D3DXVECTOR4* out, const D3DXVECTOR2* uv, const D3DXVECTOR2* texel, LPVOID data)
{
    *out = D3DXVECTOR4(uv->x, uv->y, *static_cast<float*>(data), 1.0f);
}

TEST_F(D3DXDevice, FillCopyAndSave)
{
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &t, nullptr), S_OK);
    float blue = 0.5f;
    ASSERT_EQ(D3DXFillTexture(t, Gradient, &blue), S_OK);
    std::vector<D3DCOLOR> px = Read(t, 0);
    // Texel centres: u = (x + .5) / 4, v = (y + .5) / 2; 0.875 * 255 rounds to 0xDF.
    EXPECT_EQ(px[0], 0xFF204080u);
    // The last texel has u = 0.875 and v = 0.75, and 0.75 * 255 = 191.25 gives 0xBF for green.
    // Blue is 127.5, rounded up to 0x80.
    EXPECT_EQ(px[7], 0xFFDFBF80u);

    // Copy a rectangle into a system-memory surface of another format.
    IDirect3DSurface9* src = nullptr;
    IDirect3DSurface9* dst = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(0, &src), S_OK);
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(2, 2, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &dst, nullptr), S_OK);
    // Right and bottom are exclusive, so this is columns 2 and 3 of both rows: 2x2, the size of
    // dst, which D3DX_FILTER_NONE needs as it does not scale.
    const RECT sr{2, 0, 4, 2};
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(dst, nullptr, nullptr, src, nullptr, &sr, D3DX_FILTER_NONE, 0), S_OK);

    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/d3dxsaveXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "\\shot.bmp";  // a Windows path; '\\' separates
    ASSERT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, dst, nullptr, nullptr), S_OK);
    int w = 0, h = 0, n = 0;
    // The same file under its host name. Opening it this way shows that the saver turned the
    // backslash into a directory separator instead of making it part of the name.
    const std::string host = std::string(dir) + "/shot.bmp";
    stbi_uc* back = stbi_load(host.c_str(), &w, &h, &n, 3);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    // (0xA0, 0x40, 0x80) in 565 reads back as (0xA5, 0x41, 0x84).
    EXPECT_NEAR(back[0], 0xA0, 8);
    EXPECT_NEAR(back[1], 0x40, 4);
    EXPECT_NEAR(back[2], 0x80, 8);
    stbi_image_free(back);
    // The saver does not create directories, so a path through an absent one fails.
    EXPECT_EQ(
        D3DXSaveSurfaceToFileA((std::string(dir) + "\\missing\\x.bmp").c_str(), D3DXIFF_BMP, dst, nullptr, nullptr),
        D3DERR_INVALIDCALL);
    unlink(host.c_str());
    rmdir(dir);
    dst->Release();
    src->Release();
    t->Release();
}

TEST_F(D3DXDevice, ScreenshotOfTheBackBuffer)
{
    // The three channels differ, so a swap of red and blue in the saved file would be noticed.
    // Nothing is presented before the read, because D3DSWAPEFFECT_DISCARD leaves the back buffer
    // undefined after a present.
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0x20, 0x40, 0x60), 1.0f, 0), S_OK);
    IDirect3DSurface9* bb = nullptr;
    ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), S_OK);
    char dir[] = "/tmp/d3dxshotXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/Image00.bmp";
    ASSERT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, bb, nullptr, nullptr), S_OK);
    bb->Release();
    int w = 0, h = 0, n = 0;
    stbi_uc* back = stbi_load(path.c_str(), &w, &h, &n, 3);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    // Compared exactly, unlike the 565 copy in FillCopyAndSave: the back buffer and the file both
    // keep eight bits per channel.
    EXPECT_EQ(back[0], 0x20);
    EXPECT_EQ(back[1], 0x40);
    EXPECT_EQ(back[2], 0x60);
    stbi_image_free(back);
    unlink(path.c_str());
    rmdir(dir);
}

TEST_F(D3DXDevice, OptimizeInplaceAsOptimizeSubsetUsesIt)
{
    // A shuffled 20x20 grid in a system-memory mesh with 16-bit indices.
    const uint32_t n = 20, verts = (n + 1) * (n + 1);
    std::vector<std::array<uint16_t, 3>> tris;
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            // The corners of one cell: a, its right neighbour b, c one row on and d diagonally
            // across. The first cell gives 0, 1, 21, 22 and the triangles (0, 1, 21) and (1, 22,
            // 21), which run along their shared edge in opposite directions, as neighbours with
            // the same winding do.
            const uint16_t a = static_cast<uint16_t>(y * (n + 1) + x), b = a + 1, c = static_cast<uint16_t>(a + n + 1),
                           d = c + 1;
            tris.push_back({a, b, c});
            tris.push_back({b, d, c});
        }
    // The fixed seed keeps the shuffled order the same from run to run with a given standard
    // library.
    std::mt19937 rng(7);
    std::shuffle(tris.begin(), tris.end(), rng);
    const DWORD faces = static_cast<DWORD>(tris.size());
    ID3DXMesh* mesh = nullptr;
    // Without D3DXMESH_32BIT the indices are 16 bits wide, so each uint16_t triple can be copied
    // in as one 6-byte face. Position and normal make six floats, or 24 bytes.
    ASSERT_EQ(D3DXCreateMeshFVF(faces, verts, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ | D3DFVF_NORMAL, device_, &mesh), S_OK);
    EXPECT_EQ(mesh->GetNumBytesPerVertex(), 24u);
    EXPECT_EQ(mesh->GetFVF(), static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_NORMAL));
    void* p = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(D3DLOCK_NOSYSLOCK, &p), S_OK);
    auto* v = static_cast<float*>(p);
    for (uint32_t i = 0; i < verts; ++i) {
        float* e = v + 6 * i;
        e[0] = static_cast<float>(i % (n + 1));
        e[1] = static_cast<float>(i / (n + 1));
        e[2] = 0;
        e[3] = 0;
        e[4] = 0;
        e[5] = 1;
    }
    // Copied while the buffer is still locked; the last check compares the vertices with it.
    std::vector<float> before(v, v + 6 * verts);
    mesh->UnlockVertexBuffer();
    ASSERT_EQ(mesh->LockIndexBuffer(D3DLOCK_NOSYSLOCK, &p), S_OK);
    std::memcpy(p, tris.data(), tris.size() * 6);
    mesh->UnlockIndexBuffer();

    // Three entries per face: adj[3 * f + k] is the face across edge k of face f, or 0xFFFFFFFF
    // where there is none. An epsilon of zero joins only equal positions, and no two grid vertices
    // share one.
    std::vector<DWORD> adj(3 * faces);
    ASSERT_EQ(mesh->GenerateAdjacency(0.0f, adj.data()), S_OK);
    // Interior edges have a neighbour that points back; the grid's rim has 4n open edges.
    size_t open = 0;
    for (DWORD f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k) {
            const DWORD g = adj[3 * f + k];
            if (g == 0xFFFFFFFF) {
                ++open;
                continue;
            }
            ASSERT_LT(g, faces);
            // Looks for f among the three entries of its neighbour g. With n = 20 the count of
            // open edges below must come to 80.
            EXPECT_NE(std::find(adj.begin() + 3 * g, adj.begin() + 3 * g + 3, f), adj.begin() + 3 * g + 3);
        }
    EXPECT_EQ(open, 4u * n);

    // The adjacency describes the face order before this call. No output adjacency is requested,
    // so adj no longer fits the mesh afterwards and is not used again.
    ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_IGNOREVERTS, adj.data(),
                                    nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(mesh->GetNumVertices(), verts);
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(mesh->GetIndexBuffer(&ib), S_OK);
    D3DINDEXBUFFER_DESC desc{};
    ASSERT_EQ(ib->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Size, faces * 6);
    EXPECT_EQ(desc.Format, D3DFMT_INDEX16);
    ASSERT_EQ(ib->Lock(0, 0, &p, D3DLOCK_NOSYSLOCK), S_OK);
    std::vector<std::array<uint16_t, 3>> after(faces);
    std::memcpy(after.data(), p, faces * 6);
    ib->Unlock();
    ib->Release();
    // Makes two triangle lists comparable whatever their face order. Each triangle is rotated
    // until its smallest index leads, then the list is sorted: (22, 21, 1) becomes (21, 1, 22),
    // then (1, 22, 21). Rotation keeps the winding, so a flipped triangle would still differ.
    auto canon = [](std::vector<std::array<uint16_t, 3>> t) {
        for (auto& x : t)
            while (x[0] != std::min({x[0], x[1], x[2]}))
                std::rotate(x.begin(), x.begin() + 1, x.end());
        std::sort(t.begin(), t.end());
        return t;
    };
    EXPECT_EQ(canon(after), canon(tris));
    // IGNOREVERTS: the vertices stay exactly where they were.
    ASSERT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, &p), S_OK);
    // A comparison byte for byte, as the vertices should not have been rewritten at all.
    EXPECT_EQ(std::memcmp(p, before.data(), before.size() * sizeof(float)), 0);
    mesh->UnlockVertexBuffer();
    mesh->Release();
}

}  // namespace
