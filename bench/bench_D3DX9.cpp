// D3DX hot paths against baselines in the same run: the strided array transform against an
// inline loop, surface conversion and DXT1 encoding against a plain copy of the same texels,
// and D3DXOptimizeFaces against calling meshoptimizer directly. Compare items per second of
// each pair; the ratio is the cost of the D3DX layer.
#include <benchmark/benchmark.h>

#include "platform/d3dx9/D3DXInternal.h"
#include "platform/d3dx9/d3dx9mesh.h"

#include <meshoptimizer.h>

#include <cstring>

using namespace zyn::d3dx;

namespace {

// 65536 vertices at 12 bytes each, so the input and output arrays of the transform pair take 768
// KiB apiece.
constexpr UINT kVerts = 1 << 16;
constexpr UINT kSide = 256;

void TransformBaseline(benchmark::State& state)
{
    std::vector<D3DXVECTOR3> in(kVerts, D3DXVECTOR3(1, 2, 3)), out(kVerts);
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, 0.3f, 0.2f, 0.1f);
    // Adds an x translation to the rotation. The matrix stays affine, so w comes out as 1 for
    // every vertex, yet the loop below still pays for the perspective divide, as a coordinate
    // transform has to.
    m._41 = 5;
    for (auto _ : state) {
        for (UINT i = 0; i < kVerts; ++i) {
            const D3DXVECTOR3& v = in[i];
            const float w = v.x * m._14 + v.y * m._24 + v.z * m._34 + m._44;
            out[i] = D3DXVECTOR3((v.x * m._11 + v.y * m._21 + v.z * m._31 + m._41) / w,
                                 (v.x * m._12 + v.y * m._22 + v.z * m._32 + m._42) / w,
                                 (v.x * m._13 + v.y * m._23 + v.z * m._33 + m._43) / w);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kVerts);
}

void TransformCoordArray(benchmark::State& state)
{
    std::vector<D3DXVECTOR3> in(kVerts, D3DXVECTOR3(1, 2, 3)), out(kVerts);
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, 0.3f, 0.2f, 0.1f);
    m._41 = 5;
    for (auto _ : state) {
        // Both strides equal the vector size, so the data is packed exactly as in the baseline
        // loop.
        D3DXVec3TransformCoordArray(out.data(), sizeof(D3DXVECTOR3), in.data(), sizeof(D3DXVECTOR3), &m, kVerts);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kVerts);
}

// The views s and d hold raw pointers into src and dst. Resizing either vector after construction,
// or copying the object, would leave views that point at the wrong storage.
struct Surfaces {
    std::vector<BYTE> src, dst;
    SurfaceView s, d;
    Surfaces(D3DFORMAT dstFormat)
    {
        src.resize(kSide * kSide * 4);
        // The byte pattern wraps modulo 256: i = 36 gives 252 and i = 37 gives 3. It repeats every
        // 64 texels, so all rows are identical.
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<BYTE>(i * 7);
        s = {src.data(), kSide * 4, D3DFMT_A8R8G8B8, kSide, kSide, nullptr};
        // Sized by the destination format. DXT1 stores 4x4 texels in 8 bytes, so 256x256 needs 64
        // rows of 512 bytes.
        dst.resize(static_cast<size_t>(RowPitch(dstFormat, kSide)) * RowCount(dstFormat, kSide));
        d = {dst.data(), RowPitch(dstFormat, kSide), dstFormat, kSide, kSide, nullptr};
    }
};

void CopyBaseline(benchmark::State& state)
{
    Surfaces x(D3DFMT_A8R8G8B8);
    for (auto _ : state) {
        // The length is that of the source, which fits only because dst was built with the same
        // four-byte format.
        std::memcpy(x.dst.data(), x.src.data(), x.src.size());
        benchmark::DoNotOptimize(x.dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void Convert(benchmark::State& state, D3DFORMAT f, DWORD filter)
{
    Surfaces x(f);
    for (auto _ : state) {
        LoadView(x.d, nullptr, x.s, nullptr, filter, 0);
        benchmark::DoNotOptimize(x.dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
void ConvertToR5G6B5(benchmark::State& state) { Convert(state, D3DFMT_R5G6B5, D3DX_FILTER_NONE); }
void EncodeDxt1(benchmark::State& state) { Convert(state, D3DFMT_DXT1, D3DX_FILTER_NONE); }

void HalveBox(benchmark::State& state)
{
    Surfaces x(D3DFMT_A8R8G8B8);
    SurfaceView half = x.d;
    // Only the extent shrinks. The pitch stays that of the full-width surface, so the 128 output
    // rows are spaced 1024 bytes apart inside dst.
    half.width = half.height = kSide / 2;
    for (auto _ : state) {
        LoadView(half, nullptr, x.s, nullptr, D3DX_FILTER_BOX, 0);
        benchmark::DoNotOptimize(x.dst.data());
    }
    // Counts the source texels read, not the quarter as many written.
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

std::vector<uint32_t> Grid(uint32_t n)
{
    std::vector<uint32_t> idx;
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            // Corners of one cell in a grid with n + 1 vertices per row. With n = 100, x = 2, y =
            // 1: a = 103, b = 104, c = 204, d = 205. The two triangles share edge b-c and wind the
            // same way.
            const uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            idx.insert(idx.end(), {a, b, c, b, d, c});
        }
    return idx;
}

void MeshoptBaseline(benchmark::State& state)
{
    const std::vector<uint32_t> idx = Grid(100);
    std::vector<uint32_t> out(idx.size());
    for (auto _ : state) {
        // The vertex count must match Grid(100), which has 101 vertices per side. Writing to a
        // separate array keeps the input order unoptimized for every iteration.
        meshopt_optimizeVertexCache(out.data(), idx.data(), idx.size(), 101 * 101);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * (idx.size() / 3));
}

void OptimizeFaces(benchmark::State& state)
{
    const std::vector<uint32_t> idx = Grid(100);
    std::vector<DWORD> remap(idx.size() / 3);
    for (auto _ : state) {
        // TRUE marks the indices as 32-bit, matching uint32_t. The result is one remap entry per
        // face, 20000 here, rather than a rewritten index list.
        D3DXOptimizeFaces(idx.data(), static_cast<UINT>(remap.size()), 101 * 101, TRUE, remap.data());
        benchmark::DoNotOptimize(remap.data());
    }
    state.SetItemsProcessed(state.iterations() * remap.size());
}

}  // namespace

BENCHMARK(TransformBaseline);
BENCHMARK(TransformCoordArray);
BENCHMARK(CopyBaseline);
// The unit changes only how times are printed, so items per second still compares directly with
// the baseline.
BENCHMARK(ConvertToR5G6B5)->Unit(benchmark::kMillisecond);
BENCHMARK(HalveBox)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeDxt1)->Unit(benchmark::kMillisecond);
BENCHMARK(MeshoptBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(OptimizeFaces)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
