// Effects on the headless device: FX text compiled and drawn, pixels checked against values
// worked out by hand; states after End with and without the save flags; technique validation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/d3dx9/d3dx9.h"
#include "tests/platform/d3d9/D3D9TestFixture.h"

namespace {

using d3d9test::Pixel;

// Fixture for the effect tests. The base class supplies the device, the drawing and the pixel
// reading; the helpers here compile FX text and run a technique through Begin, BeginPass, EndPass
// and End in the order an effect requires.
class Effect : public d3d9test::DeviceTest {
protected:
    // Compiles fx and returns the effect, which the caller must release. A failure is recorded
    // with the compiler's message but does not stop the test, so callers check the pointer before
    // using it.
    ID3DXEffect* Make(const std::string& fx)
    {
        ID3DXEffect* e = nullptr;
        LPD3DXBUFFER errors = nullptr;
        const HRESULT hr =
            D3DXCreateEffect(dev, fx.data(), static_cast<UINT>(fx.size()), nullptr, nullptr, 0, nullptr, &e, &errors);
        EXPECT_EQ(hr, D3D_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors)
            errors->Release();
        return e;
    }
    // Every pass of the current technique over the whole target, then the centre pixel.
    Pixel DrawPasses(ID3DXEffect* e, UINT beginFlags = 0, bool clear = true)
    {
        // Opaque black gives additive passes a known start, so the final pixel is the sum of the
        // passes alone.
        if (clear)
            dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);
        dev->BeginScene();
        UINT passes = 0;
        // Begin reports how many passes the current technique has, and it saves device state
        // unless beginFlags says otherwise.
        EXPECT_EQ(e->Begin(&passes, beginFlags), D3D_OK);
        for (UINT p = 0; p < passes; ++p) {
            EXPECT_EQ(e->BeginPass(p), D3D_OK);
            // Drawn between BeginPass and EndPass, while the pass's states are in force. The quad
            // is white, so a darker result has to come from the effect.
            Quad(0, 0, kW, kH, D3DCOLOR_ARGB(255, 255, 255, 255));
            e->EndPass();
        }
        e->End();
        dev->EndScene();
        return At(Read(), kW / 2, kH / 2);
    }
    // A clip-space quad with a colour, for vertex shaders.
    void ClipQuad(D3DCOLOR c)
    {
        // The member order has to match the FVF below: position, diffuse colour, then one texture
        // coordinate pair, 24 bytes in all. The corners run top left, top right, bottom left,
        // bottom right, as a two-triangle strip needs.
        struct V {
            float x, y, z;
            D3DCOLOR c;
            float u, v;
        } v[4] = {{-1, 1, 0.5f, c, 0, 0}, {1, 1, 0.5f, c, 1, 0}, {-1, -1, 0.5f, c, 0, 1}, {1, -1, 0.5f, c, 1, 1}};
        dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V)), D3D_OK);
    }
};

TEST_F(Effect, OnePassOfStatesAndTwoPassesBlending)
{
    ID3DXEffect* e = Make(R"(
technique Flat {
    pass P0 {
        TextureFactor = 0xFF336699;
        ColorOp[0] = SelectArg1; ColorArg1[0] = TFactor;
        AlphaOp[0] = SelectArg1; AlphaArg1[0] = TFactor;
    }
}
technique Add {
    pass Red { TextureFactor = 0xFF800000; ColorOp[0] = SelectArg1; ColorArg1[0] = TFactor; }
    pass Green {
        AlphaBlendEnable = TRUE; SrcBlend = One; DestBlend = One;
        TextureFactor = 0xFF008000; ColorOp[0] = SelectArg1; ColorArg1[0] = TFactor;
    }
}
)");
    ASSERT_TRUE(e);
    // No technique has been set yet, so this also checks that the first one in the text, Flat, is
    // current by default.
    Pixel px = DrawPasses(e);
    EXPECT_TRUE(d3d9test::Near(px, 0x33, 0x66, 0x99)) << px.r << " " << px.g << " " << px.b;
    ASSERT_EQ(e->SetTechnique(e->GetTechniqueByName("Add")), D3D_OK);
    // The first pass leaves (0x80, 0, 0) and the second adds (0, 0x80, 0) with both blend factors
    // at One. Without the blending, the second pass would overwrite the red.
    EXPECT_TRUE(d3d9test::Near(DrawPasses(e), 0x80, 0x80, 0x00));
    // With states saved (the default), everything is back after End.
    DWORD v = 0;
    // The passes above changed each of the three states read here, so the expected values can only
    // come from End restoring them.
    dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
    EXPECT_EQ(v, static_cast<DWORD>(FALSE));
    dev->GetRenderState(D3DRS_TEXTUREFACTOR, &v);
    EXPECT_EQ(v, 0xFFFFFFFFu);
    dev->GetTextureStageState(0, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTOP_MODULATE));
    e->Release();
}

TEST_F(Effect, AsmShadersWithAConstantFromAParameter)
{
    // The vertex shader hands position and colour through unchanged. The pixel shader multiplies
    // the colour by c0, which the pass fills from the Scale parameter.
    ID3DXEffect* e = Make(R"(
float4 Scale = {1, 0.5, 0.25, 1};
technique T {
    pass P {
        VertexShader = asm { vs_1_1
            dcl_position v0
            dcl_color v1
            mov oPos, v0
            mov oD0, v1 };
        PixelShader = asm { ps_1_1
            mul r0, v0, c0 };
        PixelShaderConstant[0] = <Scale>;
    }
}
)");
    ASSERT_TRUE(e);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    dev->BeginScene();
    UINT passes = 0;
    ASSERT_EQ(e->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(e->BeginPass(0), D3D_OK);
    // Drawn with ClipQuad instead of DrawPasses, because the shader copies the position straight
    // to its output and so needs clip-space corners. 200 times (1, 0.5, 0.25) gives the expected
    // 200, 100, 50.
    ClipQuad(D3DCOLOR_ARGB(255, 200, 200, 200));
    e->EndPass();
    e->End();
    dev->EndScene();
    const Pixel px = At(Read(), kW / 2, kH / 2);
    EXPECT_TRUE(d3d9test::Near(px, 200, 100, 50)) << px.r << " " << px.g << " " << px.b;
    // GetPixelShader adds a reference to a shader it returns, so one that was left behind must be
    // released after the check.
    IDirect3DPixelShader9* ps = nullptr;
    dev->GetPixelShader(&ps);
    EXPECT_EQ(ps, nullptr) << "End puts back the shader that was set before Begin";
    if (ps)
        ps->Release();
    e->Release();
}

// HLSL of each model through the effect: constants from parameters, a sampler_state with its
// filter and address modes, CommitChanges between draws in one pass.
TEST_F(Effect, HlslShadersSamplerStateAndCommitChanges)
{
    // The three techniques share one VS and one PS and differ only in the shader model they are
    // compiled for, so the same pixels are expected from each.
    const std::string fx = R"(
float4x4 WorldViewProj;
float4 Tint = {1, 1, 1, 1};
texture Tex;
sampler2D Grid = sampler_state { Texture = <Tex>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VOut VS(float3 p : POSITION, float2 uv : TEXCOORD0) { VOut o; o.pos = mul(float4(p, 1), WorldViewProj); o.uv = uv * 2; return o; }
float4 PS(float2 uv : TEXCOORD0) : COLOR { return tex2D(Grid, uv) * Tint; }
technique VS11_PS14 { pass P { VertexShader = compile vs_1_1 VS(); PixelShader = compile ps_1_4 PS(); } }
technique VS20_PS20 { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
technique VS30_PS30 { pass P { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }
)";
    ID3DXEffect* e = Make(fx);
    ASSERT_TRUE(e);
    // 4x4 grid texel (x, y) = (x * 64, y * 64, 0); uv * 2 clamps beyond the middle of the target.
    IDirect3DTexture9* tex = MakeTexture(4, 4, [](UINT x, UINT y) { return D3DCOLOR_ARGB(255, x * 64, y * 64, 0); });
    ASSERT_TRUE(tex);
    ASSERT_EQ(e->SetTexture("Tex", tex), D3D_OK);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    ASSERT_EQ(e->SetMatrix("WorldViewProj", &identity), D3D_OK);
    for (const char* technique : {"VS11_PS14", "VS20_PS20", "VS30_PS30"}) {
        ASSERT_EQ(e->SetTechnique(technique), D3D_OK);
        // Tint is set back to white on every turn because the previous technique left it at half.
        const D3DXVECTOR4 white(1, 1, 1, 1), half(0.5f, 0.5f, 0.5f, 1);
        e->SetVector("Tint", &white);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        dev->BeginScene();
        UINT passes = 0;
        ASSERT_EQ(e->Begin(&passes, 0), D3D_OK);
        ASSERT_EQ(e->BeginPass(0), D3D_OK);
        ClipQuad(0);
        // Read in the middle of the pass, before the second quad covers the first.
        std::vector<Pixel> first = Read();
        e->SetVector("Tint", &half);
        // A parameter changed inside an active pass reaches the device only through CommitChanges.
        // Without this call the second quad would be drawn with the white tint, and pixel (8, 8)
        // would stay at 64 instead of halving to 32.
        ASSERT_EQ(e->CommitChanges(), D3D_OK);
        ClipQuad(0);
        e->EndPass();
        e->End();
        dev->EndScene();
        std::vector<Pixel> second = Read();
        // Pixel (8, 8) of 64: uv = (8.5/64) * 2 -> texel (1, 1) = (64, 64, 0); the far corner clamps to (192, 192).
        EXPECT_TRUE(d3d9test::Near(At(first, 8, 8), 64, 64, 0)) << technique;
        EXPECT_TRUE(d3d9test::Near(At(first, 60, 60), 192, 192, 0)) << technique;
        EXPECT_TRUE(d3d9test::Near(At(second, 8, 8), 32, 32, 0)) << technique << ": CommitChanges carries the new tint";
    }
    e->Release();
    tex->Release();
}

TEST_F(Effect, ValidationFollowsTheDeviceCaps)
{
    D3DCAPS9 caps = {};
    dev->GetDeviceCaps(&caps);
    // The order of the techniques matters, since FindNextValidTechnique goes through them as
    // declared: the most demanding first, the one without shaders last.
    ID3DXEffect* e = Make(R"(
float4 PS(float4 c : COLOR0) : COLOR { return c; }
technique Model3 { pass P { PixelShader = compile ps_3_0 PS(); } }
technique Model1 { pass P { PixelShader = compile ps_1_1 PS(); } }
technique States { pass P { ZEnable = FALSE; } }
)");
    ASSERT_TRUE(e);
    D3DXHANDLE next = nullptr;
    ASSERT_EQ(e->FindNextValidTechnique(nullptr, &next), D3D_OK);
    // The low word of the version holds major and minor, so 0x300 is model 3.0. On a device that
    // has it, Model3 is valid and these two expectations do not apply.
    if ((caps.PixelShaderVersion & 0xFFFF) < 0x300) {
        EXPECT_EQ(e->ValidateTechnique("Model3"), D3DERR_INVALIDCALL);
        EXPECT_EQ(next, e->GetTechniqueByName("Model1"));
    }
    // The search starts after the technique passed in, so Model1 itself is not returned. Null, as
    // used above, starts from the beginning.
    ASSERT_EQ(e->FindNextValidTechnique(e->GetTechniqueByName("Model1"), &next), D3D_OK);
    EXPECT_EQ(next, e->GetTechniqueByName("States"));
    // States is the last technique, so nothing follows it. S_FALSE marks the end and is not a
    // failure code.
    EXPECT_EQ(e->FindNextValidTechnique(next, &next), S_FALSE);
    e->Release();
}

TEST_F(Effect, BeginFlagsSayWhatEndRestores)
{
    ID3DXEffect* e = Make(R"(
technique T { pass P {
    ZEnable = FALSE; FogEnable = TRUE;
    PixelShader = asm { ps_1_1
        mov r0, v0 };
} }
)");
    ASSERT_TRUE(e);
    struct Case {
        DWORD flags;
        // Saving covers everything by default. D3DXFX_DONOTSAVESTATE drops shaders as well as
        // states, while D3DXFX_DONOTSAVESHADERSTATE drops the shaders alone.
        bool statesBack, shaderBack;
    } cases[] = {{0, true, true}, {D3DXFX_DONOTSAVESTATE, false, false}, {D3DXFX_DONOTSAVESHADERSTATE, true, false}};
    for (const Case& c : cases) {
        // Set again for each case, because a case that saves nothing leaves the effect's values on
        // the device.
        dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
        dev->SetPixelShader(nullptr);
        UINT passes = 0;
        ASSERT_EQ(e->Begin(&passes, c.flags), D3D_OK);
        // BeginPass is what applies the states, so nothing has to be drawn.
        ASSERT_EQ(e->BeginPass(0), D3D_OK);
        e->EndPass();
        e->End();
        DWORD z = 0, fog = 0;
        dev->GetRenderState(D3DRS_ZENABLE, &z);
        dev->GetRenderState(D3DRS_FOGENABLE, &fog);
        IDirect3DPixelShader9* ps = nullptr;
        dev->GetPixelShader(&ps);
        // True only if both states came back. Where none should, one changed state is enough to
        // meet the expectation.
        EXPECT_EQ(z == D3DZB_TRUE && fog == FALSE, c.statesBack) << "flags " << c.flags;
        EXPECT_EQ(ps == nullptr, c.shaderBack) << "flags " << c.flags;
        if (ps)
            ps->Release();
    }
    e->Release();
}

TEST_F(Effect, ParametersDescriptionsAndAnnotations)
{
    ID3DXEffect* e = Make(R"(
float4x4 World : WORLD < string UIName = "World matrix"; >;
float Weights[3] = {0.25, 0.5, 0.25};
struct Light { float3 Dir; float4 Colour; };
Light Sun;
string Note = "hello";
technique T < int Order = 2; > { pass Only < bool Opaque = true; > { ZEnable = TRUE; } }
)");
    ASSERT_TRUE(e);
    D3DXEFFECT_DESC ed = {};
    ASSERT_EQ(e->GetDesc(&ed), D3D_OK);
    // World, Weights, Sun and Note. The struct type, its members and the annotations are not
    // counted as parameters.
    EXPECT_EQ(ed.Parameters, 4u);
    EXPECT_EQ(ed.Techniques, 1u);
    // The text declares the semantic as WORLD, so finding it as "world" shows that semantics are
    // matched without regard to case.
    D3DXHANDLE world = e->GetParameterBySemantic(nullptr, "world");
    ASSERT_EQ(world, e->GetParameterByName(nullptr, "World"));
    D3DXPARAMETER_DESC pd = {};
    ASSERT_EQ(e->GetParameterDesc(world, &pd), D3D_OK);
    EXPECT_EQ(pd.Rows, 4u);
    EXPECT_EQ(pd.Columns, 4u);
    EXPECT_EQ(pd.Bytes, 64u);
    EXPECT_EQ(pd.Annotations, 1u);
    LPCSTR ui = nullptr;
    ASSERT_EQ(e->GetString(e->GetAnnotationByName(world, "UIName"), &ui), D3D_OK);
    EXPECT_STREQ(ui, "World matrix");
    float w[3] = {};
    ASSERT_EQ(e->GetFloatArray("Weights", w, 3), D3D_OK);
    EXPECT_FLOAT_EQ(w[1], 0.5f);
    // A parameter name can stand in for a handle. The element set here by index is read back below
    // as "Weights[2]", so both forms must reach the same storage.
    ASSERT_EQ(e->SetFloat(e->GetParameterElement("Weights", 2), 0.75f), D3D_OK);
    float last = 0;
    e->GetFloat("Weights[2]", &last);
    EXPECT_FLOAT_EQ(last, 0.75f);
    const D3DXVECTOR4 colour(1, 0.5f, 0.25f, 1);
    // Written through the dotted path and read back through two nested lookups by name, which must
    // lead to the same member.
    ASSERT_EQ(e->SetVector("Sun.Colour", &colour), D3D_OK);
    D3DXVECTOR4 back;
    ASSERT_EQ(e->GetVector(e->GetParameterByName(e->GetParameterByName(nullptr, "Sun"), "Colour"), &back), D3D_OK);
    EXPECT_FLOAT_EQ(back.y, 0.5f);
    INT order = 0;
    ASSERT_EQ(e->GetInt(e->GetAnnotationByName(e->GetTechnique(0), "Order"), &order), D3D_OK);
    EXPECT_EQ(order, 2);
    BOOL opaque = FALSE;
    // Annotations can hang on a pass too, and here the first one is fetched by index instead of by
    // name.
    ASSERT_EQ(e->GetBool(e->GetAnnotation(e->GetPass(e->GetTechnique(0), 0), 0), &opaque), D3D_OK);
    EXPECT_TRUE(opaque);
    e->Release();
}

TEST_F(Effect, CompiledDataLoadsAndForeignDataIsRefused)
{
    const std::string fx =
        "float4 C = {0.5, 0.25, 1, 1};\n"
        "float4 PS() : COLOR { return C; }\n"
        "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n";
    // Builds a new compiler on each call, so equal results cannot come from one object returning
    // its earlier output.
    auto compile = [&]() {
        ID3DXEffectCompiler* c = nullptr;
        EXPECT_EQ(D3DXCreateEffectCompiler(fx.c_str(), static_cast<UINT>(fx.size()), nullptr, nullptr, 0, &c, nullptr),
                  D3D_OK);
        LPD3DXBUFFER bytes = nullptr;
        EXPECT_EQ(c->CompileEffect(0, &bytes, nullptr), D3D_OK);
        // The length is passed explicitly because binary data may contain zero bytes, and the copy
        // is made before the buffer is released.
        std::string out(static_cast<const char*>(bytes->GetBufferPointer()), bytes->GetBufferSize());
        bytes->Release();
        c->Release();
        return out;
    };
    const std::string a = compile(), b = compile();
    EXPECT_EQ(a, b) << "identical input gives identical bytes";
    ID3DXEffect* e = nullptr;
    // Compiled bytes go through the same function as FX text, which has to tell the two apart by
    // their content.
    ASSERT_EQ(D3DXCreateEffect(dev, a.data(), static_cast<UINT>(a.size()), nullptr, nullptr, 0, nullptr, &e, nullptr),
              D3D_OK);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    // The constant (0.5, 0.25, 1) times 255 gives 127.5, 63.75 and 255, hence 128, 64 and 255.
    EXPECT_TRUE(d3d9test::Near(DrawPasses(e), 128, 64, 255));
    e->Release();
    // The original runtime's binary form starts with its version DWORD: kept by callers, not read.
    const DWORD foreign[] = {0xFEFF0901u, 0, 0, 0};
    LPD3DXBUFFER errors = nullptr;
    EXPECT_EQ(D3DXCreateEffect(dev, foreign, sizeof foreign, nullptr, nullptr, 0, nullptr, &e, &errors),
              D3DXERR_INVALIDDATA);
    // e still held the effect released above, so null shows that the refusal cleared it. The
    // refusal must also supply a message buffer, which the caller then owns.
    EXPECT_EQ(e, nullptr);
    ASSERT_TRUE(errors);
    errors->Release();
}

}  // namespace
