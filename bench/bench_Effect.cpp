// Effects: the cost of drawing 1000 subsets through an effect pass (Begin, BeginPass, EndPass,
// draw, End per subset, as materials do) next to setting the same states, shaders and constants
// directly; and compiling a 200-line FX file with four HLSL shaders (no device).
// Run with SDL_VIDEODRIVER=offscreen on a headless machine.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9.h"
#include "platform/d3dx9/effect/FxCompiler.h"
#include "platform/win32/WinWindowCore.h"

namespace {

constexpr UINT kW = 256, kH = 256, kSubsets = 1000;

#define ZYN_BENCH_HLSL \
    "float4x4 WorldViewProj;\n" \
    "float4 Tint = {1, 0.5, 0.25, 1};\n" \
    "float4 VS(float3 p : POSITION) : POSITION { return mul(float4(p, 1), WorldViewProj); }\n" \
    "float4 PS() : COLOR { return Tint; }\n"
const char kHlsl[] = ZYN_BENCH_HLSL;
const char kFx[] = ZYN_BENCH_HLSL R"(
technique T {
    pass P {
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
        ZEnable = FALSE; CullMode = None; AlphaBlendEnable = FALSE;
    }
}
)";

struct Device {
    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    ID3DXEffect* effect = nullptr;
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    UINT wvpRegister = 0, tintRegister = 0;
    bool ok = false;

    Device()
    {
        SDL_Init(SDL_INIT_VIDEO);
        window = SDL_CreateWindow("bench", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!window || !d3d)
            return;
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = kW;
        pp.BackBufferHeight = kH;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = WinWrapSDLWindow(window);
        pp.Windowed = TRUE;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (FAILED(
                d3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev)))
            return;
        // One small quad per subset, spread over the target.
        std::vector<float> v;
        for (UINT i = 0; i < kSubsets; ++i) {
            const float x = -1 + 2.0f * (i % 40) / 40, y = -1 + 2.0f * (i / 40) / 25, s = 0.04f;
            const float q[6][3] = {{x, y, 0},     {x + s, y, 0},     {x, y + s, 0},
                                   {x + s, y, 0}, {x + s, y + s, 0}, {x, y + s, 0}};
            for (const auto& p : q)
                v.insert(v.end(), p, p + 3);
        }
        dev->CreateVertexBuffer(static_cast<UINT>(v.size() * 4), D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb,
                                nullptr);
        void* p = nullptr;
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, v.data(), v.size() * 4);
        vb->Unlock();
        if (FAILED(D3DXCreateEffect(dev, kFx, sizeof kFx - 1, nullptr, nullptr, 0, nullptr, &effect, nullptr)))
            return;
        // The same shaders for the direct path, with their registers from the constant table.
        for (bool pixel : {false, true}) {
            ID3DXBuffer* code = nullptr;
            ID3DXConstantTable* table = nullptr;
            if (FAILED(D3DXCompileShader(kHlsl, sizeof kHlsl - 1, nullptr, nullptr, pixel ? "PS" : "VS",
                                         pixel ? "ps_2_0" : "vs_2_0", 0, &code, nullptr, &table)))
                return;
            const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
            if (pixel)
                dev->CreatePixelShader(tokens, &ps);
            else
                dev->CreateVertexShader(tokens, &vs);
            D3DXCONSTANT_DESC d;
            UINT n = 1;
            if (D3DXHANDLE h = table->GetConstantByName(nullptr, pixel ? "Tint" : "WorldViewProj");
                h && SUCCEEDED(table->GetConstantDesc(h, &d, &n)))
                (pixel ? tintRegister : wvpRegister) = d.RegisterIndex;
            table->Release();
            code->Release();
        }
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        effect->SetMatrix("WorldViewProj", &identity);
        dev->SetFVF(D3DFVF_XYZ);
        dev->SetStreamSource(0, vb, 0, 12);
        ok = vs && ps;
    }
    ~Device()
    {
        for (IUnknown* u : {static_cast<IUnknown*>(effect), static_cast<IUnknown*>(vs), static_cast<IUnknown*>(ps),
                            static_cast<IUnknown*>(vb), static_cast<IUnknown*>(dev), static_cast<IUnknown*>(d3d)})
            if (u)
                u->Release();
        if (window)
            SDL_DestroyWindow(window);
    }
};

Device& Shared()
{
    static Device d;
    return d;
}

void Frame(benchmark::State& state, DWORD effectFlags, bool direct)
{
    Device& d = Shared();
    if (!d.ok) {
        state.SkipWithError("no device");
        return;
    }
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXMATRIX transposed;
    D3DXMatrixTranspose(&transposed, &identity);
    const float tint[4] = {1, 0.5f, 0.25f, 1};
    for (auto _ : state) {
        d.dev->BeginScene();
        for (UINT i = 0; i < kSubsets; ++i) {
            if (direct) {
                d.dev->SetVertexShader(d.vs);
                d.dev->SetPixelShader(d.ps);
                d.dev->SetVertexShaderConstantF(d.wvpRegister, &transposed.m[0][0], 4);
                d.dev->SetPixelShaderConstantF(d.tintRegister, tint, 1);
                d.dev->SetRenderState(D3DRS_ZENABLE, FALSE);
                d.dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
                d.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
                d.dev->DrawPrimitive(D3DPT_TRIANGLELIST, i * 6, 2);
            } else {
                UINT passes = 0;
                d.effect->Begin(&passes, effectFlags);
                d.effect->BeginPass(0);
                d.effect->EndPass();
                d.dev->DrawPrimitive(D3DPT_TRIANGLELIST, i * 6, 2);
                d.effect->End();
            }
        }
        d.dev->EndScene();
        d.dev->Present(nullptr, nullptr, nullptr, nullptr);
    }
    state.counters["subsets"] = kSubsets;
}

// What materials pass: render states saved and restored, shader state left.
void BM_SubsetsThroughEffectPass(benchmark::State& state) { Frame(state, D3DXFX_DONOTSAVESHADERSTATE, false); }
void BM_SubsetsThroughEffectPassNoSave(benchmark::State& state) { Frame(state, D3DXFX_DONOTSAVESTATE, false); }
void BM_SubsetsSetDirectly(benchmark::State& state) { Frame(state, 0, true); }
BENCHMARK(BM_SubsetsThroughEffectPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubsetsThroughEffectPassNoSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubsetsSetDirectly)->Unit(benchmark::kMillisecond);

// 200 lines: parameters with annotations, two vertex and two pixel shaders, four techniques.
std::string TwoHundredLines()
{
    std::string fx =
        "float4x4 WorldViewProj : WORLDVIEWPROJECTION;\nfloat4x4 World : WORLD;\ntexture Tex;\n"
        "sampler2D Samp = sampler_state {\n  Texture = <Tex>;\n  MinFilter = Linear;\n  MagFilter = Linear;\n"
        "  AddressU = Wrap;\n  AddressV = Wrap;\n};\n";
    for (int i = 0; i < 24; ++i)
        fx += "float4 Colour" + std::to_string(i) + " < string UIName = \"colour " + std::to_string(i) +
              "\"; > = {1, 0.5, 0.25, 1};\n" + "float Weight" + std::to_string(i) + " = " + std::to_string(i) + ".5;\n";
    fx +=
        "struct VOut {\n  float4 pos : POSITION;\n  float2 uv : TEXCOORD0;\n  float4 col : COLOR0;\n};\n"
        "VOut VSPlain(float3 p : POSITION, float2 uv : TEXCOORD0) {\n  VOut o;\n  o.pos = mul(float4(p, 1), "
        "WorldViewProj);\n"
        "  o.uv = uv;\n  o.col = Colour0 * Weight0;\n  return o;\n}\n"
        "VOut VSLit(float3 p : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD0) {\n  VOut o;\n"
        "  o.pos = mul(float4(p, 1), WorldViewProj);\n  float3 wn = normalize(mul(n, (float3x3)World));\n"
        "  o.col = Colour1 * saturate(dot(wn, float3(0, 0, -1))) + Colour2;\n  o.uv = uv * Weight1;\n  return o;\n}\n"
        "float4 PSTex(float2 uv : TEXCOORD0, float4 col : COLOR0) : COLOR {\n  return tex2D(Samp, uv) * col;\n}\n"
        "float4 PSMix(float2 uv : TEXCOORD0, float4 col : COLOR0) : COLOR {\n  float4 t = tex2D(Samp, uv);\n"
        "  return lerp(t, col, Weight2 / 10) * Colour3;\n}\n";
    const char* techniques[4][2] = {{"VSPlain", "PSTex"}, {"VSPlain", "PSMix"}, {"VSLit", "PSTex"}, {"VSLit", "PSMix"}};
    for (int t = 0; t < 4; ++t)
        fx += std::string("technique T") + std::to_string(t) + " {\n  pass P0 {\n    VertexShader = compile vs_2_0 " +
              techniques[t][0] + "();\n    PixelShader = compile ps_2_0 " + techniques[t][1] +
              "();\n    ZEnable = TRUE;\n    CullMode = CCW;\n  }\n  pass P1 {\n    AlphaBlendEnable = TRUE;\n"
              "    SrcBlend = SrcAlpha;\n    DestBlend = InvSrcAlpha;\n  }\n}\n";
    while (std::count(fx.begin(), fx.end(), '\n') < 200)
        fx += "// padding\n";
    return fx;
}

void BM_Compile200LineFx(benchmark::State& state)
{
    zyn::fx::CompileRequest req;
    req.source = TwoHundredLines();
    for (auto _ : state) {
        zyn::fx::Effect e;
        std::vector<zyn::hlsl::Message> msgs;
        if (!zyn::fx::CompileFx(req, &e, &msgs)) {
            state.SkipWithError(msgs.empty() ? "compile failed" : msgs[0].text.c_str());
            return;
        }
        benchmark::DoNotOptimize(e.shaders.size());
    }
    state.counters["lines"] = static_cast<double>(std::count(req.source.begin(), req.source.end(), '\n'));
}
BENCHMARK(BM_Compile200LineFx)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
