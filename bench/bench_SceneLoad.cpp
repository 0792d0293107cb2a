// Scene-file loading throughput: a ~40 MB scene loaded through ZYNStream and Persist, next to one
// plain read of the same bytes. Compare the two MB/s figures of the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/ZYNStream.h"
#include "material/ZYN3DMaterials.h"
#include "mesh/ZYN3DMesh.h"
#include "scene/ZYN3DNode.h"
#include "scene/ZYN3DScene.h"

namespace {
const std::string& ScenePath()
{
    static std::string path;
    if (!path.empty())
        return path;
    path = std::string(ZYN_BIN_DIR) + "/bench_scene.zyn";
    const D3DVERTEXELEMENT9 decl[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                      {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                      {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                      D3DDECL_END()};
    ZYN3DScene sc;
    sc.SetName("Bench");
    constexpr DWORD kMeshes = 200, kVerts = 6000, kIndices = 18000;
    std::vector<float> verts(kVerts * 8, 0.5f);
    std::vector<WORD> idx(kIndices);
    for (DWORD i = 0; i < kIndices; ++i)
        idx[i] = static_cast<WORD>(i % kVerts);
    for (DWORD m = 0; m < kMeshes; ++m) {
        const std::string n = "Mesh" + std::to_string(m);
        auto* node = static_cast<ZYN3DNode*>(sc.CreateObject(("Node" + std::to_string(m)).c_str(), 0));
        auto* mat = static_cast<ZYN3DMaterial*>(sc.CreateObject(("Mat" + std::to_string(m)).c_str(), 6));
        auto* mesh = static_cast<ZYN3DMesh*>(sc.CreateObject(n.c_str(), 1));
        ZYN3DMeshFormat f;
        f.declaration = decl;
        mesh->SetFormat(f);
        mesh->SetVertices(kVerts, 0, verts.data());
        mesh->SetSubset(0, kIndices, idx.data(), D3DPT_TRIANGLELIST);
        mesh->SetSubsetMaterial(0, mat);
        mesh->SetNode(node);
    }
    ZYNStream s;
    if (FAILED(s.Open(ZYNSource::File(path.c_str()), GENERIC_WRITE)) || FAILED(Persist(&sc, &s, GENERIC_WRITE)))
        std::fprintf(stderr, "bench: cannot write %s\n", path.c_str());
    return path;
}

long FileSize(const std::string& p)
{
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f)
        return 0;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fclose(f);
    return n;
}
}  // namespace

static void BM_LoadScene(benchmark::State& state)
{
    const std::string& p = ScenePath();
    const long bytes = FileSize(p);
    for (auto _ : state) {
        ZYN3DScene sc;
        ZYNStream s;
        s.Open(ZYNSource::File(p.c_str()), GENERIC_READ);
        if (FAILED(Persist(&sc, &s)))
            state.SkipWithError("scene did not load");
        benchmark::DoNotOptimize(sc.GetObjectCount(1));
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_LoadScene)->Unit(benchmark::kMillisecond);

static void BM_PlainRead(benchmark::State& state)
{
    const std::string& p = ScenePath();
    const long bytes = FileSize(p);
    std::vector<char> buf(static_cast<size_t>(bytes));
    for (auto _ : state) {
        FILE* f = std::fopen(p.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(buf.data(), 1, buf.size(), f));
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
