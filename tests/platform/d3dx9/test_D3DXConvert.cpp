// Format conversion, resampling filters and colour key of the surface copy core, on memory
// surfaces: every format round-trips from A8R8G8B8 within its own precision.
#include "platform/d3dx9/D3DXInternal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace zyn::d3dx;

namespace {

struct Surface {
    std::vector<BYTE> bytes;
    SurfaceView view;
    Surface(D3DFORMAT f, UINT w, UINT h)
    {
        view.format = f;
        view.width = w;
        view.height = h;
        view.pitch = RowPitch(f, w) + 4;  // rows with slack, as locked surfaces have
        bytes.assign(static_cast<size_t>(view.pitch) * RowCount(f, h), 0);
        view.bits = bytes.data();
    }
    RECT Whole() const { return {0, 0, static_cast<LONG>(view.width), static_cast<LONG>(view.height)}; }
};

// Channel depths kept by a format (0: not stored) and what a missing channel reads as.
struct FormatCase {
    D3DFORMAT format;
    int r, g, b, a;
    float missingColour, missingAlpha;
    bool grey, snorm, floating;
};

const FormatCase kCases[] = {
    {D3DFMT_R8G8B8, 8, 8, 8, 0, 0, 1, false, false, false},
    {D3DFMT_A8R8G8B8, 8, 8, 8, 8, 0, 1, false, false, false},
    {D3DFMT_X8R8G8B8, 8, 8, 8, 0, 0, 1, false, false, false},
    {D3DFMT_R5G6B5, 5, 6, 5, 0, 0, 1, false, false, false},
    {D3DFMT_X1R5G5B5, 5, 5, 5, 0, 0, 1, false, false, false},
    {D3DFMT_A1R5G5B5, 5, 5, 5, 1, 0, 1, false, false, false},
    {D3DFMT_A4R4G4B4, 4, 4, 4, 4, 0, 1, false, false, false},
    {D3DFMT_X4R4G4B4, 4, 4, 4, 0, 0, 1, false, false, false},
    {D3DFMT_R3G3B2, 3, 3, 2, 0, 0, 1, false, false, false},
    {D3DFMT_A8R3G3B2, 3, 3, 2, 8, 0, 1, false, false, false},
    {D3DFMT_A8, 0, 0, 0, 8, 0, 1, false, false, false},
    {D3DFMT_A2B10G10R10, 10, 10, 10, 2, 0, 1, false, false, false},
    {D3DFMT_A2R10G10B10, 10, 10, 10, 2, 0, 1, false, false, false},
    {D3DFMT_A8B8G8R8, 8, 8, 8, 8, 0, 1, false, false, false},
    {D3DFMT_X8B8G8R8, 8, 8, 8, 0, 0, 1, false, false, false},
    {D3DFMT_G16R16, 16, 16, 0, 0, 1, 1, false, false, false},
    {D3DFMT_A16B16G16R16, 16, 16, 16, 16, 0, 1, false, false, false},
    {D3DFMT_L8, 8, 8, 8, 0, 0, 1, true, false, false},
    {D3DFMT_A8L8, 8, 8, 8, 8, 0, 1, true, false, false},
    {D3DFMT_A4L4, 4, 4, 4, 4, 0, 1, true, false, false},
    {D3DFMT_L16, 16, 16, 16, 0, 0, 1, true, false, false},
    {D3DFMT_V8U8, 7, 7, 0, 0, 1, 1, false, true, false},
    {D3DFMT_Q8W8V8U8, 7, 7, 7, 7, 0, 1, false, true, false},
    {D3DFMT_V16U16, 15, 15, 0, 0, 1, 1, false, true, false},
    {D3DFMT_R16F, 10, 0, 0, 0, 1, 1, false, false, true},
    {D3DFMT_G16R16F, 10, 10, 0, 0, 1, 1, false, false, true},
    {D3DFMT_A16B16G16R16F, 10, 10, 10, 10, 0, 1, false, false, true},
    {D3DFMT_R32F, 23, 0, 0, 0, 1, 1, false, false, true},
    {D3DFMT_G32R32F, 23, 23, 0, 0, 1, 1, false, false, true},
    {D3DFMT_A32B32G32R32F, 23, 23, 23, 23, 0, 1, false, false, true},
};

float Step(int bits, bool snorm, bool floating)
{
    if (floating)
        return std::ldexp(1.0f, -bits);  // relative precision for values up to 1
    return 1.0f / static_cast<float>((1 << (bits + (snorm ? 0 : 0))) - 1);
}

TEST(D3DXConvert, EveryFormatRoundTripsWithinItsPrecision)
{
    const UINT w = 5, h = 3;
    std::vector<Color> in;
    for (UINT i = 0; i < w * h; ++i) {
        const float t = i / static_cast<float>(w * h - 1);
        in.push_back({t, 1.0f - t, 0.5f * t + 0.25f, (i % 4) / 3.0f});
    }
    for (const FormatCase& f : kCases) {
        SCOPED_TRACE(static_cast<int>(f.format));
        std::vector<Color> src = in;
        if (f.grey)
            for (Color& c : src)
                c.g = c.b = c.r;
        Surface s(f.format, w, h);
        ASSERT_EQ(WritePixels(s.view, s.Whole(), src), S_OK);
        std::vector<Color> out;
        ASSERT_EQ(ReadPixels(s.view, s.Whole(), out), S_OK);
        ASSERT_EQ(out.size(), src.size());
        for (size_t i = 0; i < out.size(); ++i) {
            const float expect[4] = {src[i].r, src[i].g, src[i].b, src[i].a};
            const float got[4] = {out[i].r, out[i].g, out[i].b, out[i].a};
            const int bits[4] = {f.r, f.g, f.b, f.a};
            for (int ch = 0; ch < 4; ++ch) {
                if (bits[ch] == 0) {
                    const float missing = ch == 3 ? f.missingAlpha : (f.format == D3DFMT_A8 ? 0.0f : f.missingColour);
                    EXPECT_EQ(got[ch], missing) << "texel " << i << " channel " << ch;
                } else {
                    // Rounding to the nearest step: at most half a step off (plus float slack).
                    const float tol = 0.5f * Step(bits[ch], f.snorm, f.floating) + 1e-5f;
                    EXPECT_NEAR(got[ch], expect[ch], bits[ch] == 1 ? 0.5f : tol) << "texel " << i << " channel " << ch;
                }
            }
        }
    }
}

TEST(D3DXConvert, DxtRoundTripsWithinBlockPrecision)
{
    const UINT w = 8, h = 8;
    std::vector<Color> gradient;
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            // Colours on one line in RGB space, which a DXT block can follow with its four steps.
            const float t = (x + y) / 14.0f;
            gradient.push_back({t, 0.5f * t, 0.5f - 0.25f * t, t});
        }
    const struct {
        D3DFORMAT f;
        float colourTol, alphaTol;
    } cases[] = {
        {D3DFMT_DXT1, 0.1f, -1},  // alpha is 0 or 1
        {D3DFMT_DXT2, 0.1f, 1.0f / 30 + 1e-4f},
        {D3DFMT_DXT3, 0.1f, 1.0f / 30 + 1e-4f},
        {D3DFMT_DXT4, 0.1f, 0.04f},
        {D3DFMT_DXT5, 0.1f, 0.04f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.f));
        std::vector<Color> in = gradient;
        if (c.f == D3DFMT_DXT1) {
            // One-bit alpha: opaque, except a checker of holes in the last block, which then
            // has only three colours for its opaque texels.
            for (UINT i = 0; i < in.size(); ++i)
                in[i].a = (i % w >= 4 && i / w >= 4 && (i + i / w) % 2) ? 0.0f : 1.0f;
        }
        Surface s(c.f, w, h);
        ASSERT_EQ(WritePixels(s.view, s.Whole(), in), S_OK);
        std::vector<Color> out;
        ASSERT_EQ(ReadPixels(s.view, s.Whole(), out), S_OK);
        for (size_t i = 0; i < out.size(); ++i) {
            if (c.alphaTol < 0 && in[i].a < 0.5f) {
                // DXT1's transparent texels are transparent black.
                EXPECT_EQ(PackArgb(out[i]), 0u) << i;
                continue;
            }
            const bool threeColour = c.alphaTol < 0 && i % w >= 4 && i / w >= 4;
            const float tol = threeColour ? 0.2f : c.colourTol;
            EXPECT_NEAR(out[i].r, in[i].r, tol) << i;
            EXPECT_NEAR(out[i].g, in[i].g, tol) << i;
            EXPECT_NEAR(out[i].b, in[i].b, tol) << i;
            if (c.alphaTol < 0)
                EXPECT_EQ(out[i].a, in[i].a < 0.5f ? 0.0f : 1.0f) << i;
            else
                EXPECT_NEAR(out[i].a, in[i].a, c.alphaTol) << i;
        }
    }
}

TEST(D3DXConvert, PartialDxtWriteKeepsTheRestOfTheBlock)
{
    Surface s(D3DFMT_DXT1, 4, 4);
    ASSERT_EQ(WritePixels(s.view, s.Whole(), std::vector<Color>(16, Color{1, 0, 0, 1})), S_OK);
    ASSERT_EQ(WritePixels(s.view, RECT{1, 1, 3, 3}, std::vector<Color>(4, Color{0, 0, 1, 1})), S_OK);
    std::vector<Color> out;
    ASSERT_EQ(ReadPixels(s.view, s.Whole(), out), S_OK);
    for (UINT i = 0; i < 16; ++i) {
        const bool inside = (i % 4 >= 1 && i % 4 < 3) && (i / 4 >= 1 && i / 4 < 3);
        EXPECT_EQ(PackArgb(out[i]), inside ? 0xFF0000FFu : 0xFFFF0000u) << i;
    }
    // A 2x2 DXT surface is one block with one pitch of storage.
    EXPECT_EQ(RowPitch(D3DFMT_DXT1, 2) * RowCount(D3DFMT_DXT1, 2), 8u);
}

TEST(D3DXConvert, SameFormatCopiesKeepTheBytes)
{
    // Re-encoding DXT would lose quality at every save and load; equal formats copy instead.
    for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT5, D3DFMT_A16B16G16R16F, D3DFMT_R5G6B5}) {
        SCOPED_TRACE(static_cast<int>(f));
        Surface a(f, 8, 6), b(f, 8, 6);
        for (size_t i = 0; i < a.bytes.size(); ++i)
            a.bytes[i] = static_cast<BYTE>(i * 37 + 11);
        ASSERT_EQ(LoadView(b.view, nullptr, a.view, nullptr, D3DX_DEFAULT, 0), S_OK);
        for (UINT y = 0; y < RowCount(f, 6); ++y)
            EXPECT_EQ(std::memcmp(a.bytes.data() + y * a.view.pitch, b.bytes.data() + y * b.view.pitch, RowPitch(f, 8)),
                      0);
    }
    // A colour key has to look at the texels, so it converts.
    Surface a(D3DFMT_A8R8G8B8, 1, 1), b(D3DFMT_A8R8G8B8, 1, 1);
    const D3DCOLOR key = 0xFF00FF00;
    std::memcpy(a.bytes.data(), &key, 4);
    ASSERT_EQ(LoadView(b.view, nullptr, a.view, nullptr, D3DX_FILTER_NONE, key), S_OK);
    EXPECT_EQ(b.bytes[3], 0);
}

std::vector<Color> Argb(std::initializer_list<D3DCOLOR> l)
{
    std::vector<Color> v;
    for (D3DCOLOR c : l)
        v.push_back(UnpackArgb(c));
    return v;
}

std::vector<D3DCOLOR> Load(UINT dw, UINT dh, const RECT* dstRect, const std::vector<Color>& src, UINT sw, UINT sh,
                           DWORD filter, D3DCOLOR key = 0, HRESULT expect = S_OK)
{
    Surface s(D3DFMT_A8R8G8B8, sw, sh);
    EXPECT_EQ(WritePixels(s.view, s.Whole(), src), S_OK);
    Surface d(D3DFMT_A8R8G8B8, dw, dh);
    std::vector<Color> fill(static_cast<size_t>(dw) * dh, UnpackArgb(0x11111111));
    EXPECT_EQ(WritePixels(d.view, d.Whole(), fill), S_OK);
    EXPECT_EQ(LoadView(d.view, dstRect, s.view, nullptr, filter, key), expect);
    std::vector<Color> out;
    ReadPixels(d.view, d.Whole(), out);
    std::vector<D3DCOLOR> px;
    for (const Color& c : out)
        px.push_back(PackArgb(c));
    return px;
}

TEST(D3DXConvert, FiltersAndColourKey)
{
    const auto four = Argb({0xFF000000, 0xFF404040, 0xFF808080, 0xFFC0C0C0,  //
                            0xFF202020, 0xFF606060, 0xFFA0A0A0, 0xFFE0E0E0,  //
                            0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF,  //
                            0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF});
    // BOX halves by averaging 2x2 blocks.
    EXPECT_EQ(Load(2, 2, nullptr, four, 4, 4, D3DX_FILTER_BOX),
              (std::vector<D3DCOLOR>{0xFF303030, 0xFFB0B0B0, 0xFF000000, 0xFFFFFFFF}));
    // POINT doubles by repetition.
    const auto two = Argb({0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    EXPECT_EQ(Load(4, 2, nullptr, two, 2, 2, D3DX_FILTER_POINT),
              (std::vector<D3DCOLOR>{0xFFFF0000, 0xFFFF0000, 0xFF00FF00, 0xFF00FF00, 0xFF0000FF, 0xFF0000FF, 0xFFFFFFFF,
                                     0xFFFFFFFF}));
    // NONE does not scale: the source sits at the top left, the rest is transparent black.
    EXPECT_EQ(Load(3, 2, nullptr, two, 2, 2, D3DX_FILTER_NONE),
              (std::vector<D3DCOLOR>{0xFFFF0000, 0xFF00FF00, 0, 0xFF0000FF, 0xFFFFFFFF, 0}));
    // LINEAR wraps at the edges by default and mirrors with the flag: 2 -> 4 texels,
    // outer texels mix 1/4 of the far neighbour (wrap) or of themselves (mirror).
    const auto row = Argb({0xFF000000, 0xFF808080});
    EXPECT_EQ(Load(4, 1, nullptr, row, 2, 1, D3DX_FILTER_LINEAR),
              (std::vector<D3DCOLOR>{0xFF202020, 0xFF202020, 0xFF606060, 0xFF606060}));
    EXPECT_EQ(Load(4, 1, nullptr, row, 2, 1, D3DX_FILTER_LINEAR | D3DX_FILTER_MIRROR),
              (std::vector<D3DCOLOR>{0xFF000000, 0xFF202020, 0xFF606060, 0xFF808080}));
    // TRIANGLE (the default) keeps a flat image flat.
    EXPECT_EQ(Load(2, 2, nullptr, std::vector<Color>(16, UnpackArgb(0xFF336699)), 4, 4, D3DX_DEFAULT),
              std::vector<D3DCOLOR>(4, 0xFF336699));
    // Colour key: exact ARGB matches become transparent black before filtering.
    EXPECT_EQ(Load(2, 1, nullptr, Argb({0xFFFF00FF, 0xFF00FF00}), 2, 1, D3DX_FILTER_NONE, 0xFFFF00FF),
              (std::vector<D3DCOLOR>{0x00000000, 0xFF00FF00}));
    // A destination rectangle leaves the texels around it alone.
    const RECT inner{1, 0, 3, 1};
    EXPECT_EQ(Load(4, 1, &inner, Argb({0xFFFF0000, 0xFF00FF00}), 2, 1, D3DX_FILTER_NONE),
              (std::vector<D3DCOLOR>{0x11111111, 0xFFFF0000, 0xFF00FF00, 0x11111111}));
    // Bad rectangles and unknown filter methods are refused.
    const RECT outside{0, 0, 5, 1};
    Load(4, 1, &outside, row, 2, 1, D3DX_FILTER_NONE, 0, D3DERR_INVALIDCALL);
    const RECT empty{2, 0, 2, 1};
    Load(4, 1, &empty, row, 2, 1, D3DX_FILTER_NONE, 0, D3DERR_INVALIDCALL);
    Load(4, 1, nullptr, row, 2, 1, 7, 0, D3DERR_INVALIDCALL);
}

TEST(D3DXConvert, PalettedSourceExpands)
{
    PALETTEENTRY pal[256]{};
    pal[3] = {0x12, 0x34, 0x56, 0xFF};
    pal[7] = {0xFF, 0x00, 0x00, 0x80};
    BYTE idx[2] = {3, 7};
    SurfaceView src;
    src.bits = idx;
    src.pitch = 2;
    src.format = D3DFMT_P8;
    src.width = 2;
    src.height = 1;
    src.palette = pal;
    Surface d(D3DFMT_A8R8G8B8, 2, 1);
    ASSERT_EQ(LoadView(d.view, nullptr, src, nullptr, D3DX_FILTER_NONE, 0), S_OK);
    std::vector<Color> out;
    ReadPixels(d.view, d.Whole(), out);
    EXPECT_EQ(PackArgb(out[0]), 0xFF123456u);
    EXPECT_EQ(PackArgb(out[1]), 0x80FF0000u);
    // P8 can be read but not written.
    EXPECT_EQ(WritePixels(src, RECT{0, 0, 1, 1}, out), D3DERR_INVALIDCALL);
}

}  // namespace
