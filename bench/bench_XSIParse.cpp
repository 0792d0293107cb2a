// dotXSI reading: a generated 50 MB 3.0 file (one large mesh, many small models with curves),
// read plainly, parsed into the template tree, and read whole into elements; the counters give
// MB/s and the peak heap of a read as a multiple of the file size, counted in operator new (the
// resident figure of a process that also generated the file would hide what the read touches).
// PIC decoding of a mixed-RLE 1024 x 1024 image.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "platform/xsi/PICFileDriver.h"
#include "platform/xsi/XSIElements.h"
#include "tests/platform/xsi/PICTestUtil.h"

namespace {
// Replaces the global allocation operators with counting ones, then times reading a large
// generated dotXSI file at several depths and decoding a PIC image from memory. Text() holds the
// generated file for the whole run and File() writes it to disk once; the dotXSI benchmarks draw
// on one or both. SceneRead alone uses the counters, measuring how far the peak rises above the
// level at the start of an iteration. They are atomics with constant initial values, so
// allocations made by static constructors before main are counted correctly too.
std::atomic<size_t> g_live{0}, g_peak{0};
}

// The replacement operators below pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t n)
{
    // fetch_add returns the value before the addition, so the block's size is added again to get
    // the new total.
    size_t live = g_live.fetch_add(n + sizeof(size_t)) + n + sizeof(size_t);
    size_t peak = g_peak.load();
    // Raises the peak without a lock. When another thread changes g_peak first, the failed
    // exchange reloads peak and the test runs again, so a higher value is never overwritten by a
    // lower one.
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    auto* p = static_cast<size_t*>(std::malloc(n + sizeof(size_t)));
    if (!p)
        throw std::bad_alloc();
    *p = n + sizeof(size_t);
    // The caller gets the address just past a size_t that holds the block's full size; operator
    // delete steps back over it to find both the size and the pointer malloc gave.
    return p + 1;
}
void operator delete(void* p) noexcept
{
    // Deleting null must do nothing, and there is no header in front of it to read.
    if (!p)
        return;
    size_t* q = static_cast<size_t*>(p) - 1;
    g_live.fetch_sub(*q);
    std::free(q);
}
// The size passed by the compiler is not needed, because the header already holds the full amount
// counted.
void operator delete(void* p, size_t) noexcept { operator delete(p); }
// The array forms go through the single-object ones, so vectors, strings and arrays all land in
// the same counters.
void* operator new[](size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

std::string Generate(size_t target)
{
    std::string s =
        "xsi 0300txt 0032\n\nSI_Scene Scene {\n\t\"FRAMES\",\n\t1.000000,\n\t100.000000,\n\t30.000000,\n}\n\n";
    char buf[256];
    // Half the file: small models with transforms and curves.
    int model = 0;
    // The size is tested before each model, so this half runs over by less than one model. The
    // second half is planned from what is really left.
    while (s.size() < target / 2) {
        std::snprintf(buf, sizeof buf,
                      "SI_Model MDL-Part%d {\n\tSI_Transform SRT-Part%d {\n\t\t1.000000,1.000000,1.000000,\n"
                      "\t\t0.000000,%d.500000,0.000000,\n\t\t%d.250000,0.000000,-3.125000,\n\t}\n",
                      model, model, model % 360, model % 1000);
        s += buf;
        std::snprintf(buf, sizeof buf,
                      "\tSI_FCurve Part%d-TRANSLATION-X {\n\t\t\"Part%d\",\n\t\t\"TRANSLATION-X\",\n"
                      "\t\t\"LINEAR\",\n\t\t1,\n\t\t1,\n\t\t20,\n",
                      model, model);
        s += buf;
        // Twenty keys, matching the count written in the curve's header above: times 0 to 95 in
        // steps of 5.
        for (int k = 0; k < 20; ++k) {
            std::snprintf(buf, sizeof buf, "\t\t%d.000000,%.6f,\n", k * 5, k * 0.123456);
            s += buf;
        }
        s += "\t}\n}\n\n";
        ++model;
    }
    // The other half: one mesh with positions, normals and UVs and a triangle list.
    size_t remaining = target - s.size();
    // Allows 160 bytes for the five lines each vertex leads to: position, normal, UV and one line
    // in each of the two index passes. With about 26,214,400 bytes left that makes some 163,840
    // vertices.
    size_t verts = remaining / 160;
    s += "SI_Model MDL-Big {\n\tSI_Mesh MSH-Big {\n\t\tSI_Shape SHP-Big-ORG {\n\t\t\t3,\n\t\t\t\"ORDERED\",\n";
    for (const char* kind : {"POSITION", "NORMAL"}) {
        std::snprintf(buf, sizeof buf, "\t\t\t%zu,\n\t\t\t\"%s\",\n", verts, kind);
        s += buf;
        for (size_t i = 0; i < verts; ++i) {
            std::snprintf(buf, sizeof buf, "\t\t\t%.6f,%.6f,%.6f,\n", (i % 977) * 0.01, -(i % 311) * 0.02,
                          (i % 53) * 1.5);
            s += buf;
        }
    }
    std::snprintf(buf, sizeof buf, "\t\t\t%zu,\n\t\t\t\"TEX_COORD_UV\",\n", verts);
    s += buf;
    for (size_t i = 0; i < verts; ++i) {
        std::snprintf(buf, sizeof buf, "\t\t\t%.6f,%.6f,\n", (i % 100) * 0.01, (i % 37) * 0.027);
        s += buf;
    }
    s += "\t\t}\n";
    // The sizes are unsigned, so verts - 2 would wrap to a huge count for fewer than three
    // vertices.
    size_t tris = verts > 2 ? verts - 2 : 0;
    std::snprintf(buf, sizeof buf, "\t\tSI_TriangleList Big-Tri {\n\t\t\t%zu,\n\t\t\t\"TEX_COORD_UV\",\n\t\t\t\"\",\n",
                  tris);
    s += buf;
    // One pass indexes the positions and the other the UVs. Triangle i uses points i, i + 1 and i
    // + 2, so the last one, i = verts - 3, ends exactly at the last vertex.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < tris; ++i) {
            std::snprintf(buf, sizeof buf, "\t\t\t%zu,%zu,%zu,\n", i, i + 1, i + 2);
            s += buf;
        }
    s += "\t\t}\n\t}\n}\n";
    return s;
}

const std::string& Text()
{
    static const std::string text = Generate(50u << 20);
    return text;
}

const std::string& File()
{
    static const std::string path = [] {
        std::string p = "/tmp/zyn_bench_xsi_" + std::to_string(getpid()) + ".xsi";
        std::ofstream(p, std::ios::binary).write(Text().data(), Text().size());
        // Registered while path is still being built, so it runs after path has been destroyed and
        // has to form the name again.
        std::atexit([] { std::remove(("/tmp/zyn_bench_xsi_" + std::to_string(getpid()) + ".xsi").c_str()); });
        return p;
    }();
    return path;
}

void PlainRead(benchmark::State& state)
{
    const std::string& path = File();
    std::string buf(Text().size(), '\0');
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        size_t n = std::fread(buf.data(), 1, buf.size(), f);
        std::fclose(f);
        benchmark::DoNotOptimize(n);
    }
    // Rates use the real length of the text, since the generator only approximates its target.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Text().size()));
}

void TemplateTree(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Parse is handed the text by move, so each iteration needs a fresh copy, made while the
        // clock is stopped.
        std::string copy = Text();
        state.ResumeTiming();
        XSIError err;
        SI_Error code;
        auto doc = CdotXSIDocument::Parse(std::move(copy), err, code);
        if (!doc)
            state.SkipWithError(err.ToString().c_str());
        benchmark::DoNotOptimize(doc.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Text().size()));
}

// Open (the whole file read) and Read (tree and elements): what an importer waits for.
void SceneRead(benchmark::State& state)
{
    const std::string& path = File();
    double heap = 0;
    for (auto _ : state) {
        // The generated text is live here and belongs to base. Resetting the peak to base leaves
        // only what this read adds: with 60 MB live before and a peak of 160 MB, a 50 MB file
        // gives 2.0.
        size_t base = g_live.load();
        g_peak.store(base);
        CSLScene scene;
        if (scene.Open(path.c_str()) != SI_SUCCESS || scene.Read() != SI_SUCCESS)
            state.SkipWithError(scene.GetError().ToString().c_str());
        heap = double(g_peak.load() - base) / double(Text().size());
        benchmark::DoNotOptimize(scene.Root());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Text().size()));
    state.counters["peak_heap_x_file"] = heap;
    state.counters["file_MB"] = double(Text().size()) / (1 << 20);
}

void PICDecode(benchmark::State& state)
{
    const unsigned w = 1024, h = 1024;
    std::vector<uint8_t> px(size_t(w) * h * 4);
    // Runs of 13 equal pixels, with each channel offset by its index: pixel 13 starts the second
    // run and holds 7, 8, 9, 10. Since 1024 is not a multiple of 13, runs cross from one row into
    // the next.
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint8_t((i / 4 / 13) * 7 + (i & 3));
    std::string file = PICEncode(w, h, px, {{2, 0xE0}, {2, 0x10}});
    for (auto _ : state) {
        CSIBCPixMap map;
        if (CSIILPICFileDriver::LoadFromMemory(file.data(), file.size(), map) != SI_PIC_SUCCESS)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(map.GetMap());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
    // Bytes are those of the encoded file, while items are decoded pixels.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

}  // namespace

BENCHMARK(SceneRead)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(TemplateTree)->Unit(benchmark::kMillisecond);
BENCHMARK(PICDecode)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
