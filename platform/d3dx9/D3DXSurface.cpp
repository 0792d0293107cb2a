// Surface loading and saving: the resampling filters, the surface copy core, and the
// D3DXLoadSurfaceFrom*, D3DXFillTexture, D3DXFilterTexture and D3DXSaveSurfaceToFile entry points
// over the Direct3D interfaces.
//
// Filters follow the documented addressing: texels past an edge wrap around unless the
// MIRROR flags ask for reflection. Dithering and the sRGB flags are accepted and ignored, so
// conversions are exact roundings.
#include "platform/d3dx9/D3DXInternal.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zyn::d3dx {

namespace {

// Pixels move in two stages: ReadTexels takes a source rectangle into a Texels, and StoreTexels
// puts it into a destination rectangle. When format, size and block alignment match and there is
// no colour key, the bytes travel unconverted; otherwise they are decoded to Color, resized if
// needed and encoded again. Resizing is separable: AxisTaps lists weighted source indices for each
// output coordinate, and Resample applies one list per axis. The exported functions check
// arguments, ask for the destination's shape before reading the source, and reach surface memory
// through SurfaceLock or, when locking fails, a system-memory copy.
struct Tap {
    UINT index;
    float weight;
};

// Brings any texel index, negative ones included, into 0..n-1; n must not be zero. The % operator
// keeps the sign of i, hence the second addition and remainder. With n = 4, index -1 becomes 3
// when wrapping and 0 when mirroring.
UINT Address(long i, UINT n, bool mirror)
{
    const long len = static_cast<long>(n);
    if (mirror) {
        // One period is the row followed by its reflection, so the edge texel appears twice: with
        // n = 4, indices 3, 4, 5 give 3, 3, 2.
        const long period = 2 * len;
        long m = ((i % period) + period) % period;
        return static_cast<UINT>(m < len ? m : period - 1 - m);
    }
    return static_cast<UINT>(((i % len) + len) % len);
}

// Taps for each of the dn output texels along one axis.
std::vector<std::vector<Tap>> AxisTaps(UINT sn, UINT dn, DWORD method, bool mirror)
{
    std::vector<std::vector<Tap>> taps(dn);
    // Source texels per output texel: above 1 the axis shrinks, below 1 it grows.
    const double scale = static_cast<double>(sn) / dn;
    // When enlarging, these two footprints are too narrow to be useful. Going from 1 texel to 4,
    // the tent around the first output centre (0.125, reach 0.25) misses the source centre at 0.5,
    // leaving no taps and so transparent black.
    if (method == D3DX_FILTER_BOX && scale <= 1.0)
        method = D3DX_FILTER_POINT;
    if (method == D3DX_FILTER_TRIANGLE && scale <= 1.0)
        method = D3DX_FILTER_LINEAR;
    for (UINT x = 0; x < dn; ++x) {
        std::vector<Tap>& t = taps[x];
        switch (method) {
        case D3DX_FILTER_POINT: {
            // Picks the source texel under the output centre: 4 to 2 texels reads indices 1 and 3.
            // The min below keeps a product that rounds up to sn inside the row.
            UINT s = static_cast<UINT>((x + 0.5) * scale);
            t.push_back({std::min(s, sn - 1), 1.0f});
            break;
        }
        case D3DX_FILTER_LINEAR: {
            // Subtracting 0.5 puts source texel centres on whole numbers, so floor gives the left
            // neighbour and the fraction its distance. Going from 2 texels to 4, x = 0 gives u =
            // -0.25: index -1 weighs 0.25 and index 0 weighs 0.75. Index -1 is texel 1 when
            // wrapping, texel 0 when mirroring.
            const double u = (x + 0.5) * scale - 0.5;
            const double i0 = std::floor(u);
            const float f = static_cast<float>(u - i0);
            t.push_back({Address(static_cast<long>(i0), sn, mirror), 1.0f - f});
            if (f > 0.0f)
                t.push_back({Address(static_cast<long>(i0) + 1, sn, mirror), f});
            break;
        }
        case D3DX_FILTER_BOX: {
            // The output texel covers [a, b) in source space, and each source texel weighs its
            // share of that interval, so the weights sum to 1. Going from 3 texels to 2, x = 0
            // covers [0, 1.5): texel 0 gets 2/3 and texel 1 gets 1/3.
            const double a = x * scale, b = (x + 1) * scale;
            for (long j = static_cast<long>(std::floor(a)); j < static_cast<long>(std::ceil(b)); ++j) {
                const double lo = std::max(a, static_cast<double>(j)), hi = std::min(b, static_cast<double>(j + 1));
                if (hi > lo)
                    t.push_back({Address(j, sn, mirror), static_cast<float>((hi - lo) / scale)});
            }
            break;
        }
        default: {  // triangle, reducing: a tent as wide as two output texels
            const double c = (x + 0.5) * scale;
            double sum = 0.0;
            // Weights fall linearly from the centre to zero at a distance of scale. Going from 4
            // texels to 2, x = 0 has c = 1, and j = -1, 0, 1, 2 get 0.25, 0.75, 0.75, 0.25; j = 3
            // lies outside the tent.
            for (long j = static_cast<long>(std::floor(c - scale)); j <= static_cast<long>(std::ceil(c + scale)); ++j) {
                const double w = 1.0 - std::fabs(j + 0.5 - c) / scale;
                if (w > 0.0) {
                    t.push_back({Address(j, sn, mirror), static_cast<float>(w)});
                    sum += w;
                }
            }
            // The raw sum depends on how the centre falls between texels, so dividing by it keeps
            // a flat colour flat. The example above sums to 2 and ends as 0.125, 0.375, 0.375,
            // 0.125.
            for (Tap& tap : t)
                tap.weight = static_cast<float>(tap.weight / sum);
            break;
        }
        }
    }
    return taps;
}

// A null rectangle means the whole surface. The result is false for an empty, inverted or
// out-of-bounds rectangle, and also for a null one on a surface with no area. The signed tests
// come first, so right and bottom are known to be positive before the casts to UINT.
bool ResolveRect(const SurfaceView& v, const RECT* r, RECT& out)
{
    out = r ? *r : RECT{0, 0, static_cast<LONG>(v.width), static_cast<LONG>(v.height)};
    return out.left >= 0 && out.top >= 0 && out.left < out.right && out.top < out.bottom &&
           static_cast<UINT>(out.right) <= v.width && static_cast<UINT>(out.bottom) <= v.height;
}

// The low byte selects the method and the higher bits are flags. D3DX_DEFAULT has all bits set, so
// it must be tested before masking.
DWORD FilterMethod(DWORD filter) { return filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : (filter & 0xFF); }

}  // namespace

// Filters rows first into a dw by sh image, then columns of that image, so the cost per pixel is
// the sum of the two tap counts and not their product. src holds sw * sh colours in row order, and
// all four sizes must be nonzero. D3DX_FILTER_NONE has no taps of its own and would fall into the
// triangle case, so the callers here deal with it beforehand.
void Resample(const std::vector<Color>& src, UINT sw, UINT sh, std::vector<Color>& dst, UINT dw, UINT dh, DWORD filter)
{
    const DWORD method = FilterMethod(filter);
    // D3DX_DEFAULT would otherwise look as if both mirror flags were set, since all its bits are.
    const bool mirrorU = filter != D3DX_DEFAULT && (filter & D3DX_FILTER_MIRROR_U);
    const bool mirrorV = filter != D3DX_DEFAULT && (filter & D3DX_FILTER_MIRROR_V);
    const auto tx = AxisTaps(sw, dw, method, mirrorU);
    const auto ty = AxisTaps(sh, dh, method, mirrorV);
    std::vector<Color> mid(static_cast<size_t>(dw) * sh);
    for (UINT y = 0; y < sh; ++y)
        for (UINT x = 0; x < dw; ++x) {
            Color c{0, 0, 0, 0};
            for (const Tap& t : tx[x]) {
                const Color& s = src[static_cast<size_t>(y) * sw + t.index];
                c.r += s.r * t.weight;
                c.g += s.g * t.weight;
                c.b += s.b * t.weight;
                c.a += s.a * t.weight;
            }
            mid[static_cast<size_t>(y) * dw + x] = c;
        }
    dst.assign(static_cast<size_t>(dw) * dh, Color{0, 0, 0, 0});
    for (UINT y = 0; y < dh; ++y)
        for (UINT x = 0; x < dw; ++x) {
            Color c{0, 0, 0, 0};
            for (const Tap& t : ty[y]) {
                // Taps now index rows of the intermediate image, whose row length is already dw.
                const Color& s = mid[static_cast<size_t>(t.index) * dw + x];
                c.r += s.r * t.weight;
                c.g += s.g * t.weight;
                c.b += s.b * t.weight;
                c.a += s.a * t.weight;
            }
            dst[static_cast<size_t>(y) * dw + x] = c;
        }
}

// Decodes a rectangle into tightly packed colours in row order. width and height are written only
// on success.
HRESULT ReadRegion(const SurfaceView& src, const RECT* srcRect, D3DCOLOR colorKey, std::vector<Color>& out, UINT& width,
                   UINT& height)
{
    RECT r;
    if (!ResolveRect(src, srcRect, r))
        return D3DERR_INVALIDCALL;
    HRESULT hr = ReadPixels(src, r, out);
    if (FAILED(hr))
        return hr;
    width = static_cast<UINT>(r.right - r.left);
    height = static_cast<UINT>(r.bottom - r.top);
    // Zero means no key. The comparison uses the packed 8-bit colour including alpha, so the key
    // 0xFF00FF00 clears opaque green but leaves half-transparent green alone.
    if (colorKey != 0)
        for (Color& c : out)
            if (PackArgb(c) == colorKey)
                c = {0, 0, 0, 0};
    return S_OK;
}

// Encodes width by height colours into the rectangle, scaling when the sizes differ. in must hold
// width * height entries.
HRESULT StoreRegion(const SurfaceView& dst, const RECT* dstRect, const std::vector<Color>& in, UINT width, UINT height,
                    DWORD filter)
{
    RECT r;
    if (!ResolveRect(dst, dstRect, r))
        return D3DERR_INVALIDCALL;
    const DWORD method = FilterMethod(filter);
    // Checked before the size comparison, so a bad method such as 0 fails even when no scaling
    // would take place.
    if (method < D3DX_FILTER_NONE || method > D3DX_FILTER_BOX)
        return D3DERR_INVALIDCALL;
    const UINT dw = static_cast<UINT>(r.right - r.left), dh = static_cast<UINT>(r.bottom - r.top);
    // Equal sizes skip the filter, whichever valid method was asked for.
    if (dw == width && dh == height)
        return WritePixels(dst, r, in);
    std::vector<Color> out;
    if (method == D3DX_FILTER_NONE) {
        // No scaling: the source lands at the top left, the rest is transparent black.
        out.assign(static_cast<size_t>(dw) * dh, Color{0, 0, 0, 0});
        // The min bounds also crop a larger source: 8x8 into 4x4 keeps the top-left 4x4 texels.
        for (UINT y = 0; y < std::min(dh, height); ++y)
            for (UINT x = 0; x < std::min(dw, width); ++x)
                out[static_cast<size_t>(y) * dw + x] = in[static_cast<size_t>(y) * width + x];
    } else {
        Resample(in, width, height, out, dw, dh, filter);
    }
    return WritePixels(dst, r, out);
}

namespace {

// A block format's rectangle must start on a block and end on one or at the surface edge.
bool BlockAligned(D3DFORMAT f, const RECT& r, UINT width, UINT height)
{
    if (!IsBlockFormat(f))
        return true;
    // The edge exception exists because the last block may hang over the surface. On a surface 10
    // texels wide, right = 10 is accepted although its block spans 8 to 11, while right = 6 would
    // cut through a block.
    return r.left % 4 == 0 && r.top % 4 == 0 && (r.right % 4 == 0 || static_cast<UINT>(r.right) == width) &&
           (r.bottom % 4 == 0 || static_cast<UINT>(r.bottom) == height);
}

// Byte range of a rectangle's rows: first byte offset, bytes per row and row count.
void RawSpan(const SurfaceView& v, const RECT& r, size_t& offset, size_t& rowBytes, UINT& rows)
{
    // For block formats the pitch spans one row of blocks, so coordinates are divided by 4 first.
    // With 16-byte blocks, left = 8 and top = 4 give an offset of one pitch plus 32 bytes.
    // FindFormat is dereferenced unchecked: callers must already know that the format has a
    // description.
    const bool block = IsBlockFormat(v.format);
    const UINT x = block ? static_cast<UINT>(r.left) / 4 : static_cast<UINT>(r.left);
    const UINT y = block ? static_cast<UINT>(r.top) / 4 : static_cast<UINT>(r.top);
    const UINT unit = block ? FindFormat(v.format)->blockBytes : FindFormat(v.format)->bytesPerPixel;
    offset = static_cast<size_t>(y) * v.pitch + static_cast<size_t>(x) * unit;
    rowBytes = RowPitch(v.format, static_cast<UINT>(r.right - r.left));
    rows = RowCount(v.format, static_cast<UINT>(r.bottom - r.top));
}

}  // namespace

// Leaves either raw bytes or decoded colours in out, and StoreTexels tells them apart by
// rawFormat. The destination format and size only decide whether raw bytes are worth keeping; no
// scaling happens here.
HRESULT ReadTexels(const SurfaceView& src, const RECT* srcRect, D3DCOLOR colorKey, D3DFORMAT dstFormat, UINT dstWidth,
                   UINT dstHeight, Texels& out)
{
    RECT r;
    if (!ResolveRect(src, srcRect, r))
        return D3DERR_INVALIDCALL;
    out = Texels{};
    out.width = static_cast<UINT>(r.right - r.left);
    out.height = static_cast<UINT>(r.bottom - r.top);
    const FormatDesc* d = FindFormat(src.format);
    // A colour key or a change of size needs decoded colours, so either one rules out the byte
    // copy. Block formats also need whole blocks, as part of a block cannot be copied by itself.
    if (d && src.bits && src.format == dstFormat && colorKey == 0 && out.width == dstWidth && out.height == dstHeight &&
        BlockAligned(src.format, r, src.width, src.height)) {
        size_t offset = 0, rowBytes = 0;
        UINT rows = 0;
        RawSpan(src, r, offset, rowBytes, rows);
        // Rows are stored without the source's pitch padding, so row y starts at y * rowBytes.
        out.raw.resize(rowBytes * rows);
        for (UINT y = 0; y < rows; ++y)
            std::memcpy(out.raw.data() + y * rowBytes, src.bits + offset + static_cast<size_t>(y) * src.pitch,
                        rowBytes);
        out.rawFormat = src.format;
        return S_OK;
    }
    UINT w = 0, h = 0;
    return ReadRegion(src, &r, colorKey, out.colors, w, h);
}

// May change in: raw bytes that cannot be copied directly are decoded into in.colors first.
HRESULT StoreTexels(const SurfaceView& dst, const RECT* dstRect, Texels& in, DWORD filter)
{
    RECT r;
    if (!ResolveRect(dst, dstRect, r))
        return D3DERR_INVALIDCALL;
    if (in.rawFormat != D3DFMT_UNKNOWN) {
        // Tested again because ReadTexels knew the destination's size and format but not its
        // position. Raw blocks bound for a rectangle with left = 2, for example, must be decoded.
        const bool same = in.rawFormat == dst.format && static_cast<UINT>(r.right - r.left) == in.width &&
                          static_cast<UINT>(r.bottom - r.top) == in.height &&
                          BlockAligned(dst.format, r, dst.width, dst.height);
        if (same && dst.bits) {
            size_t offset = 0, rowBytes = 0;
            UINT rows = 0;
            RawSpan(dst, r, offset, rowBytes, rows);
            for (UINT y = 0; y < rows; ++y)
                std::memcpy(dst.bits + offset + static_cast<size_t>(y) * dst.pitch, in.raw.data() + y * rowBytes,
                            rowBytes);
            return S_OK;
        }
        // The destination needs converting after all: decode the kept bytes.
        SurfaceView packed;
        // Presents the kept bytes as a small surface of their own, with the tight pitch ReadTexels
        // packed them to.
        packed.bits = in.raw.data();
        packed.format = in.rawFormat;
        packed.width = in.width;
        packed.height = in.height;
        packed.pitch = RowPitch(in.rawFormat, in.width);
        HRESULT hr =
            ReadPixels(packed, RECT{0, 0, static_cast<LONG>(in.width), static_cast<LONG>(in.height)}, in.colors);
        if (FAILED(hr))
            return hr;
        // Marks the texels as decoded, so a further store from the same object uses the colours.
        in.rawFormat = D3DFMT_UNKNOWN;
        in.raw.clear();
    }
    return StoreRegion(dst, &r, in.colors, in.width, in.height, filter);
}

// Copies between two views. The source is read completely into texels before the destination is
// written, so the views may overlap.
HRESULT LoadView(const SurfaceView& dst, const RECT* dstRect, const SurfaceView& src, const RECT* srcRect, DWORD filter,
                 D3DCOLOR colorKey)
{
    RECT dr;
    if (!ResolveRect(dst, dstRect, dr))
        return D3DERR_INVALIDCALL;
    Texels texels;
    HRESULT hr = ReadTexels(src, srcRect, colorKey, dst.format, static_cast<UINT>(dr.right - dr.left),
                            static_cast<UINT>(dr.bottom - dr.top), texels);
    if (FAILED(hr))
        return hr;
    return StoreTexels(dst, &dr, texels, filter);
}

// Builds a complete BMP file in memory from colours in top-down row order. Alpha is dropped.
std::vector<BYTE> EncodeBmp24(const std::vector<Color>& pixels, UINT width, UINT height)
{
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
    const UINT stride = (width * 3 + 3) & ~3u;
    const uint32_t imageSize = stride * height;
    const uint32_t offBits = 14 + 40;
    // Zero filling covers the row padding and the header fields that are not set below.
    std::vector<BYTE> f(offBits + imageSize, 0);
    // Writes byte by byte in little-endian order, because header fields such as the one at offset
    // 2 are not aligned for a 32-bit store.
    auto put16 = [&](size_t at, uint32_t v) {
        f[at] = static_cast<BYTE>(v);
        f[at + 1] = static_cast<BYTE>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v);
        put16(at + 2, v >> 16);
    };
    // BITMAPFILEHEADER (14 bytes, packed)
    f[0] = 'B';
    f[1] = 'M';
    put32(2, offBits + imageSize);
    put32(10, offBits);
    // BITMAPINFOHEADER
    put32(14, 40);
    put32(18, width);
    put32(22, height);  // positive: bottom-up rows
    put16(26, 1);
    put16(28, 24);
    put32(30, 0);  // BI_RGB
    put32(34, imageSize);
    put32(38, 2835);  // 72 dpi
    put32(42, 2835);
    for (UINT y = 0; y < height; ++y) {
        // Flips the image: with height 3, row 0 of the picture goes into file row 2.
        BYTE* row = f.data() + offBits + static_cast<size_t>(height - 1 - y) * stride;
        for (UINT x = 0; x < width; ++x) {
            const D3DCOLOR c = PackArgb(pixels[static_cast<size_t>(y) * width + x]);
            // BMP stores blue, green, red, which is the order of a D3DCOLOR's bytes from the
            // lowest up.
            row[3 * x + 0] = static_cast<BYTE>(c);
            row[3 * x + 1] = static_cast<BYTE>(c >> 8);
            row[3 * x + 2] = static_cast<BYTE>(c >> 16);
        }
    }
    return f;
}

}  // namespace zyn::d3dx

using namespace zyn::d3dx;

namespace {

// Holds a surface locked for the lifetime of the object.
class SurfaceLock {
public:
    // Locks the whole surface, so rectangles stay in surface coordinates. Check Result() before
    // using View(): after a failure the view describes nothing.
    SurfaceLock(IDirect3DSurface9* s, DWORD flags) : surface_(s)
    {
        D3DSURFACE_DESC desc{};
        hr_ = s->GetDesc(&desc);
        if (FAILED(hr_))
            return;
        D3DLOCKED_RECT lr{};
        hr_ = s->LockRect(&lr, nullptr, flags);
        if (FAILED(hr_))
            return;
        locked_ = true;
        view_.bits = static_cast<BYTE*>(lr.pBits);
        view_.pitch = static_cast<UINT>(lr.Pitch);
        view_.format = desc.Format;
        view_.width = desc.Width;
        view_.height = desc.Height;
    }
    ~SurfaceLock()
    {
        // Only a lock that succeeded is undone.
        if (locked_)
            surface_->UnlockRect();
    }
    // A copy would unlock the same surface a second time.
    SurfaceLock(const SurfaceLock&) = delete;
    SurfaceLock& operator=(const SurfaceLock&) = delete;
    HRESULT Result() const { return hr_; }
    SurfaceView& View() { return view_; }

private:
    // No reference is added, so the surface must outlive this object.
    IDirect3DSurface9* surface_;
    HRESULT hr_ = S_OK;
    bool locked_ = false;
    SurfaceView view_;
};

// Runs `use` on a read-only view of a surface; one that cannot be locked (a render target or
// back buffer) is first copied to system memory with GetRenderTargetData.
template <typename F>
HRESULT WithReadableView(IDirect3DSurface9* surface, const PALETTEENTRY* palette, F use)
{
    {
        // The inner scope ends a failed attempt before the fallback starts. Once the lock
        // succeeds, the result of use is final, and its failure does not lead to the copy. The
        // view's pointer is valid only while use runs.
        SurfaceLock lock(surface, D3DLOCK_READONLY);
        if (SUCCEEDED(lock.Result())) {
            lock.View().palette = palette;
            return use(lock.View());
        }
    }
    D3DSURFACE_DESC desc{};
    HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    IDirect3DDevice9* device = nullptr;
    hr = surface->GetDevice(&device);
    if (FAILED(hr))
        return hr;
    IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData needs a system-memory target with the same size and format as the
    // source.
    hr = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    if (SUCCEEDED(hr))
        hr = device->GetRenderTargetData(surface, copy);
    if (SUCCEEDED(hr)) {
        // This lock ends with its block, so the copy is unlocked before it is released.
        SurfaceLock lock(copy, D3DLOCK_READONLY);
        hr = lock.Result();
        if (SUCCEEDED(hr)) {
            lock.View().palette = palette;
            hr = use(lock.View());
        }
    }
    // GetDevice added a reference, so both objects are released here whether or not the steps
    // between succeeded.
    SafeRelease(copy);
    SafeRelease(device);
    return hr;
}

// The colours are decoded while the surface is locked and remain usable after it is unlocked.
HRESULT ReadSurface(IDirect3DSurface9* surface, const PALETTEENTRY* palette, const RECT* rect, D3DCOLOR colorKey,
                    std::vector<Color>& out, UINT& w, UINT& h)
{
    return WithReadableView(surface, palette,
                            [&](const SurfaceView& v) { return ReadRegion(v, rect, colorKey, out, w, h); });
}

// The destination's format and the size of its rectangle, for deciding how to read the source.
HRESULT DestinationShape(IDirect3DSurface9* surface, const RECT* rect, D3DFORMAT& format, UINT& w, UINT& h)
{
    D3DSURFACE_DESC desc{};
    HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    format = desc.Format;
    const RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    // Rejects only empty or inverted rectangles; the bounds are checked by ResolveRect once the
    // destination is locked.
    if (r.right <= r.left || r.bottom <= r.top)
        return D3DERR_INVALIDCALL;
    w = static_cast<UINT>(r.right - r.left);
    h = static_cast<UINT>(r.bottom - r.top);
    return S_OK;
}

// Writes texels into a rectangle of a surface; one that cannot be locked (default pool) is
// written through a system-memory surface and UpdateSurface.
HRESULT WriteSurface(IDirect3DSurface9* surface, const RECT* rect, Texels& in, DWORD filter)
{
    {
        // As in WithReadableView, only a failed lock leads to the slower path; an error from
        // StoreTexels is returned directly.
        SurfaceLock lock(surface, 0);
        if (SUCCEEDED(lock.Result()))
            return StoreTexels(lock.View(), rect, in, filter);
    }
    D3DSURFACE_DESC desc{};
    HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    const RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    IDirect3DDevice9* device = nullptr;
    hr = surface->GetDevice(&device);
    if (FAILED(hr))
        return hr;
    IDirect3DSurface9* staging = nullptr;
    // The staging surface is as large as the destination, so the same rectangle applies to both.
    hr =
        device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &staging, nullptr);
    if (SUCCEEDED(hr)) {
        // The lock must end before UpdateSurface, which cannot read from a locked surface.
        SurfaceLock lock(staging, 0);
        hr = lock.Result();
        if (SUCCEEDED(hr))
            hr = StoreTexels(lock.View(), &r, in, filter);
    }
    if (SUCCEEDED(hr)) {
        // Only r is transferred, to the same position, so the staging texels outside it never
        // reach the destination.
        const POINT at{r.left, r.top};
        hr = device->UpdateSurface(staging, &r, surface, &at);
    }
    SafeRelease(staging);
    SafeRelease(device);
    return hr;
}

// Copies the colours into a Texels because storing needs one it may modify. The caller's vector
// stays intact, and D3DXFilterTexture relies on that to build the next level.
HRESULT WriteSurface(IDirect3DSurface9* surface, const RECT* rect, const std::vector<Color>& colors, UINT w, UINT h,
                     DWORD filter)
{
    Texels t;
    t.colors = colors;
    t.width = w;
    t.height = h;
    return WriteSurface(surface, rect, t, filter);
}

}  // namespace

HRESULT WINAPI D3DXLoadSurfaceFromMemory(LPDIRECT3DSURFACE9 pDestSurface, const PALETTEENTRY* pDestPalette,
                                         const RECT* pDestRect, LPCVOID pSrcMemory, D3DFORMAT SrcFormat, UINT SrcPitch,
                                         const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect, DWORD Filter,
                                         D3DCOLOR ColorKey)
{
    // Plain memory carries no dimensions, so unlike in D3DXLoadSurfaceFromSurface the source
    // rectangle is required.
    if (!pDestSurface || !pSrcMemory || !pSrcRect || SrcPitch == 0)
        return D3DERR_INVALIDCALL;
    if (pSrcRect->left < 0 || pSrcRect->top < 0 || pSrcRect->right <= pSrcRect->left ||
        pSrcRect->bottom <= pSrcRect->top)
        return D3DERR_INVALIDCALL;
    SurfaceView src;
    src.bits = static_cast<BYTE*>(const_cast<void*>(pSrcMemory));
    src.pitch = SrcPitch;
    src.format = SrcFormat;
    // The rectangle's far corner serves as the image size, and pSrcMemory is texel (0, 0), not the
    // rectangle's corner. A rectangle from (4, 4) to (12, 12) yields a 12x12 view of which 8x8
    // texels are read. Right and bottom therefore always count as surface edges in BlockAligned.
    src.width = static_cast<UINT>(pSrcRect->right);
    src.height = static_cast<UINT>(pSrcRect->bottom);
    src.palette = pSrcPalette;
    D3DFORMAT dstFormat = D3DFMT_UNKNOWN;
    UINT dw = 0, dh = 0;
    HRESULT hr = DestinationShape(pDestSurface, pDestRect, dstFormat, dw, dh);
    if (FAILED(hr))
        return hr;
    Texels texels;
    hr = ReadTexels(src, pSrcRect, ColorKey, dstFormat, dw, dh, texels);
    if (FAILED(hr))
        return hr;
    return WriteSurface(pDestSurface, pDestRect, texels, Filter);
}

HRESULT WINAPI D3DXLoadSurfaceFromSurface(LPDIRECT3DSURFACE9 pDestSurface, const PALETTEENTRY* pDestPalette,
                                          const RECT* pDestRect, LPDIRECT3DSURFACE9 pSrcSurface,
                                          const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect, DWORD Filter,
                                          D3DCOLOR ColorKey)
{
    if (!pDestSurface || !pSrcSurface)
        return D3DERR_INVALIDCALL;
    D3DFORMAT dstFormat = D3DFMT_UNKNOWN;
    UINT dw = 0, dh = 0;
    HRESULT hr = DestinationShape(pDestSurface, pDestRect, dstFormat, dw, dh);
    if (FAILED(hr))
        return hr;
    Texels texels;
    // The source is unlocked again before WriteSurface locks the destination, so one surface can
    // serve as both.
    hr = WithReadableView(pSrcSurface, pSrcPalette, [&](const SurfaceView& v) {
        return ReadTexels(v, pSrcRect, ColorKey, dstFormat, dw, dh, texels);
    });
    if (FAILED(hr))
        return hr;
    return WriteSurface(pDestSurface, pDestRect, texels, Filter);
}

HRESULT WINAPI D3DXFillTexture(LPDIRECT3DTEXTURE9 pTexture, LPD3DXFILL2D pFunction, LPVOID pData)
{
    if (!pTexture || !pFunction)
        return D3DERR_INVALIDCALL;
    const DWORD levels = pTexture->GetLevelCount();
    // The callback computes every level afresh; smaller levels are not filtered from larger ones.
    for (DWORD level = 0; level < levels; ++level) {
        IDirect3DSurface9* surface = nullptr;
        HRESULT hr = pTexture->GetSurfaceLevel(level, &surface);
        if (FAILED(hr))
            return hr;
        D3DSURFACE_DESC desc{};
        hr = surface->GetDesc(&desc);
        if (SUCCEEDED(hr)) {
            std::vector<Color> colors(static_cast<size_t>(desc.Width) * desc.Height);
            const D3DXVECTOR2 texel(1.0f / desc.Width, 1.0f / desc.Height);
            for (UINT y = 0; y < desc.Height; ++y)
                for (UINT x = 0; x < desc.Width; ++x) {
                    // Coordinates are taken at texel centres: with a width of 4, x = 0 gives u =
                    // 0.125 and the texel size is 0.25.
                    const D3DXVECTOR2 uv((x + 0.5f) / desc.Width, (y + 0.5f) / desc.Height);
                    // Components the callback leaves unwritten are stored as 0.
                    D3DXVECTOR4 out(0.0f, 0.0f, 0.0f, 0.0f);
                    pFunction(&out, &uv, &texel, pData);
                    colors[static_cast<size_t>(y) * desc.Width + x] = {out.x, out.y, out.z, out.w};
                }
            hr = WriteSurface(surface, nullptr, colors, desc.Width, desc.Height, D3DX_FILTER_NONE);
        }
        // Released before hr is tested, so the reference from GetSurfaceLevel is dropped on
        // failure too.
        surface->Release();
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT WINAPI D3DXFilterTexture(LPDIRECT3DBASETEXTURE9 pBaseTexture, const PALETTEENTRY* pPalette, UINT SrcLevel,
                                 DWORD Filter)
{
    if (!pBaseTexture || pBaseTexture->GetType() != D3DRTYPE_TEXTURE)
        return D3DERR_INVALIDCALL;
    auto* texture = static_cast<IDirect3DTexture9*>(pBaseTexture);
    if (SrcLevel == D3DX_DEFAULT)
        SrcLevel = 0;
    const DWORD levels = texture->GetLevelCount();
    if (SrcLevel >= levels)
        return D3DERR_INVALIDCALL;
    // The default is box here, whereas FilterMethod would turn D3DX_DEFAULT into triangle, so it
    // must be replaced before Resample sees it.
    if (Filter == D3DX_DEFAULT)
        Filter = D3DX_FILTER_BOX;
    // No filtering means the lower levels keep their contents, and the call still succeeds.
    if ((Filter & 0xFF) == D3DX_FILTER_NONE)
        return S_OK;
    std::vector<Color> colors;
    UINT w = 0, h = 0;
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = texture->GetSurfaceLevel(SrcLevel, &surface);
    if (FAILED(hr))
        return hr;
    hr = ReadSurface(surface, pPalette, nullptr, 0, colors, w, h);
    SafeRelease(surface);
    // Each level is made from the one just above it, so an 8x8 source gives 4x4, then 2x2, then
    // 1x1. Levels above SrcLevel are not touched, and the first error ends the loop.
    for (DWORD level = SrcLevel + 1; SUCCEEDED(hr) && level < levels; ++level) {
        hr = texture->GetSurfaceLevel(level, &surface);
        if (FAILED(hr))
            break;
        D3DSURFACE_DESC desc{};
        hr = surface->GetDesc(&desc);
        if (SUCCEEDED(hr)) {
            std::vector<Color> next;
            Resample(colors, w, h, next, desc.Width, desc.Height, Filter);
            hr = WriteSurface(surface, nullptr, next, desc.Width, desc.Height, D3DX_FILTER_NONE);
            // The next level starts from these unrounded colours and not from what was stored, so
            // rounding to the surface format does not build up down the chain.
            colors.swap(next);
            w = desc.Width;
            h = desc.Height;
        }
        SafeRelease(surface);
    }
    return hr;
}

namespace {

// Output callback for stb_image_write. It appends, so the file comes out whole however many pieces
// arrive; context must point to a vector of BYTE.
void AppendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<BYTE>*>(context);
    const BYTE* p = static_cast<const BYTE*>(data);
    out->insert(out->end(), p, p + size);
}

}  // namespace

HRESULT WINAPI D3DXSaveSurfaceToFileA(LPCSTR pDestFile, D3DXIMAGE_FILEFORMAT DestFormat, LPDIRECT3DSURFACE9 pSrcSurface,
                                      const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect)
{
    if (!pDestFile || !pSrcSurface)
        return D3DERR_INVALIDCALL;
    // Unsupported formats are refused before the surface is locked or any file is written.
    if (DestFormat != D3DXIFF_BMP && DestFormat != D3DXIFF_DIB && DestFormat != D3DXIFF_PNG)
        return D3DERR_INVALIDCALL;
    std::vector<Color> colors;
    UINT w = 0, h = 0;
    HRESULT hr = ReadSurface(pSrcSurface, pSrcPalette, pSrcRect, 0, colors, w, h);
    if (FAILED(hr))
        return hr;
    std::vector<BYTE> file;
    if (DestFormat == D3DXIFF_PNG) {
        std::vector<BYTE> rgba(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < colors.size(); ++i) {
            const D3DCOLOR c = PackArgb(colors[i]);
            // Reorders a D3DCOLOR into the R, G, B, A bytes the PNG writer expects: 0x80FF0000
            // becomes FF 00 00 80.
            rgba[4 * i + 0] = static_cast<BYTE>(c >> 16);
            rgba[4 * i + 1] = static_cast<BYTE>(c >> 8);
            rgba[4 * i + 2] = static_cast<BYTE>(c);
            rgba[4 * i + 3] = static_cast<BYTE>(c >> 24);
        }
        if (!stbi_write_png_to_func(AppendBytes, &file, static_cast<int>(w), static_cast<int>(h), 4, rgba.data(),
                                    static_cast<int>(w * 4)))
            return E_FAIL;
    } else {
        file = EncodeBmp24(colors, w, h);
    }
    // The image is fully encoded in memory by now, so a read or encoding error returns without
    // touching the destination file.
    return WriteWholeFile(pDestFile, file.data(), file.size());
}

// Saves level 0 only. A null file name is caught by D3DXSaveSurfaceToFileA, and the level's
// reference is released whatever that call returns.
HRESULT WINAPI D3DXSaveTextureToFileA(LPCSTR pDestFile, D3DXIMAGE_FILEFORMAT DestFormat,
                                      LPDIRECT3DBASETEXTURE9 pSrcTexture, const PALETTEENTRY* pSrcPalette)
{
    if (!pSrcTexture || pSrcTexture->GetType() != D3DRTYPE_TEXTURE)
        return D3DERR_INVALIDCALL;
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = static_cast<IDirect3DTexture9*>(pSrcTexture)->GetSurfaceLevel(0, &surface);
    if (FAILED(hr))
        return hr;
    hr = D3DXSaveSurfaceToFileA(pDestFile, DestFormat, surface, pSrcPalette, nullptr);
    surface->Release();
    return hr;
}
