// Shader pipeline cost on the CPU side next to the driver: assembling text, validating and
// translating bytecode, and (the baseline of the same run) GL compiling and linking the GLSL the
// translator produced. Compare the three times of one run: the translator should be a small
// fraction of the driver's compile.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/shader/ShaderAssembler.h"
#include "platform/d3d9/shader/ShaderTranslator.h"
#include "tests/platform/d3d9/shader/ShaderGlHarness.h"

namespace {

// A lit, textured, fogged vertex shader and a two-texture pixel shader: the engine's kind.
const char* kVs =
    "vs_1_1\ndcl_position v0\ndcl_normal v1\ndcl_texcoord v2\n"
    "m4x4 oPos, v0, c0\nm3x3 r0.xyz, v1, c4\ndp3 r1.x, r0, c8\nmax r1.x, r1.x, c9.x\n"
    "mad oD0, r1.x, c10, c11\nmov oT0, v2\nmov oT1, v2\ndp4 r2.z, v0, c2\nmad oFog, r2.z, c12.x, c12.y\n";
const char* kPs = "ps_1_1\ntex t0\ntex t1\nmul r0, t0, v0\nmad_x2 r0.rgb, t1_bx2, c0, r0\n+mov r0.a, t0.a\n";

std::vector<DWORD> Assemble(const char* text)
{
    std::vector<DWORD> t;
    std::string m;
    zyn::shader::AssembleShaderText(text, std::strlen(text), {}, &t, &m);
    return t;
}

void BM_AssembleText(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<DWORD> t = Assemble(kVs);
        benchmark::DoNotOptimize(t.data());
    }
}
BENCHMARK(BM_AssembleText);

void BM_ParseAndTranslate(benchmark::State& state)
{
    const std::vector<DWORD> t = Assemble(kVs);
    for (auto _ : state) {
        zyn::shader::ShaderInfo info;
        zyn::shader::ParseShader(t.data(), t.size(), &info);
        std::string glsl = zyn::shader::TranslateShader(t.data(), info);
        benchmark::DoNotOptimize(glsl.data());
    }
}
BENCHMARK(BM_ParseAndTranslate);

// Baseline: what the GL driver spends on the same pair (llvmpipe here).
void BM_GlCompileAndLink(benchmark::State& state)
{
    static zyn::shader::test::GlHarness gl;
    if (!gl.ok()) {
        state.SkipWithError(gl.why().c_str());
        return;
    }
    const std::vector<DWORD> vs = Assemble(kVs), ps = Assemble(kPs);
    for (auto _ : state) {
        unsigned prog = 0;
        const std::string err = gl.Build(vs, ps, &prog);
        if (!err.empty()) {
            state.SkipWithError(err.c_str());
            return;
        }
        gl.Release(prog);
    }
}
BENCHMARK(BM_GlCompileAndLink)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
