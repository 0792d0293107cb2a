// Vertex-cache face ordering: the same triangles come back (as sets, corner order intact) and
// the average cache miss ratio, measured with a FIFO cache model written here, goes down.
#include "platform/d3dx9/d3dx9mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <random>
#include <set>

namespace {

// Vertices transformed per triangle with a FIFO post-transform cache of `size` entries.
double Acmr(const std::vector<uint32_t>& idx, size_t size)
{
    std::deque<uint32_t> cache;
    size_t misses = 0;
    for (uint32_t v : idx) {
        if (std::find(cache.begin(), cache.end(), v) != cache.end())
            continue;
        ++misses;
        cache.push_back(v);
        if (cache.size() > size)
            cache.pop_front();
    }
    return static_cast<double>(misses) / (idx.size() / 3);
}

// An n x n grid of quads with its triangles shuffled, as exporters often leave them.
std::vector<uint32_t> ShuffledGrid(uint32_t n, uint32_t& vertices)
{
    vertices = (n + 1) * (n + 1);
    std::vector<std::array<uint32_t, 3>> tris;
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            tris.push_back({a, b, c});
            tris.push_back({b, d, c});
        }
    std::mt19937 rng(12345);
    std::shuffle(tris.begin(), tris.end(), rng);
    std::vector<uint32_t> idx;
    for (const auto& t : tris)
        idx.insert(idx.end(), t.begin(), t.end());
    return idx;
}

std::multiset<std::array<uint32_t, 3>> TriangleSet(const std::vector<uint32_t>& idx)
{
    std::multiset<std::array<uint32_t, 3>> s;
    for (size_t i = 0; i < idx.size(); i += 3) {
        // Rotate so the smallest corner leads; winding is kept.
        std::array<uint32_t, 3> t{idx[i], idx[i + 1], idx[i + 2]};
        while (t[0] != std::min({t[0], t[1], t[2]}))
            std::rotate(t.begin(), t.begin() + 1, t.end());
        s.insert(t);
    }
    return s;
}

TEST(D3DXMeshOpt, OptimizeFacesKeepsTrianglesAndLowersMissRatio)
{
    uint32_t vertices = 0;
    const std::vector<uint32_t> idx = ShuffledGrid(40, vertices);
    const UINT faces = static_cast<UINT>(idx.size() / 3);
    std::vector<uint16_t> idx16(idx.begin(), idx.end());
    std::vector<DWORD> remap(faces);
    ASSERT_EQ(D3DXOptimizeFaces(idx16.data(), faces, vertices, FALSE, remap.data()), S_OK);

    std::vector<DWORD> sorted = remap;
    std::sort(sorted.begin(), sorted.end());
    for (UINT f = 0; f < faces; ++f)
        ASSERT_EQ(sorted[f], f) << "the remap is a permutation";
    std::vector<uint32_t> out;
    for (DWORD f : remap)
        out.insert(out.end(), idx.begin() + 3 * f, idx.begin() + 3 * f + 3);
    EXPECT_EQ(TriangleSet(out), TriangleSet(idx));

    const double before = Acmr(idx, 16), after = Acmr(out, 16);
    std::printf("ACMR (FIFO 16) on a shuffled 40x40 grid: %.3f -> %.3f\n", before, after);
    EXPECT_LT(after, before * 0.5);
    EXPECT_LT(after, 0.9);

    // Vertex order: first use, each vertex once.
    std::vector<DWORD> vremap(vertices);
    ASSERT_EQ(D3DXOptimizeVertices(idx.data(), faces, vertices, TRUE, vremap.data()), S_OK);
    EXPECT_EQ(vremap[0], idx[0]);
    EXPECT_EQ(std::set<DWORD>(vremap.begin(), vremap.end()).size(), vertices);
}

TEST(D3DXMeshOpt, RejectsIndicesPastTheVertices)
{
    const uint16_t idx[3] = {0, 1, 5};
    DWORD remap[1];
    EXPECT_EQ(D3DXOptimizeFaces(idx, 1, 3, FALSE, remap), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXOptimizeFaces(idx, 1, 6, FALSE, nullptr), D3DERR_INVALIDCALL);
}

}  // namespace
