// Materials with effects on the headless device: compiled from FX text, drawn through their
// technique, parameter values kept across a device reset and a device re-creation, saved in a
// scene file and loaded again byte for byte; the effect disabled, the save flags, a stored
// technique the effect lacks, the first valid technique.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <stb_image.h>

#include "core/ZYNGlobals.h"
#include "device/ZYN3DDevice.h"
#include "material/ZYN3DMaterials.h"
#include "mesh/ZYN3DMesh.h"
#include "platform/win32/WinWindowCore.h"
#include "scene/ZYN3DScene.h"
#include "tests/common/TestBytes.h"

namespace {

constexpr UINT kW = 32, kH = 32;

// Main draws Tint through a ps_1_4 shader; Model2 needs ps_2_0; Flat is states only.
const char kFx[] = R"(
float4 Tint = {1, 0, 0, 1};
float Scale = SCALE;
struct Light { float4 colour; float range; };
Light Sun;
float4 PS() : COLOR { return Tint * Scale; }
technique Model2 { pass P { PixelShader = compile ps_2_0 PS(); } }
technique Main { pass P { PixelShader = compile ps_1_4 PS(); } }
technique Flat { pass A { ZEnable = FALSE; } pass B { ZEnable = FALSE; } }
)";

struct Rgb {
    int r, g, b;
};

class MaterialEffect : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZYNEngineInit(false), S_OK);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("material effect test", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        hwnd = WinWrapSDLWindow(window);
        ASSERT_EQ(device.Run(false, false), S_OK);
        device.SetFullScreen(false);
        ASSERT_EQ(device.SetWindowedSize(kW, kH), S_OK);
        ASSERT_EQ(Apply(), S_OK);
    }
    void TearDown() override
    {
        device.Shutdown();
        if (hwnd)
            WinUnwrapWindow(hwnd);
        ZYNEngineShutdown();
    }
    // A reset when the device exists, else a creation; resources are walked either way.
    HRESULT Apply() { return device.ApplySettings(hwnd, false, true, false); }
    IDirect3DDevice9* D3D() { return device.GetD3DDevice(); }

    ZYN3DMaterial* Compile(ZYN3DScene& sc, const char* name)
    {
        auto* m = static_cast<ZYN3DMaterial*>(sc.CreateObject(name, ZYN3DScene::LIST_MATERIALS));
        EXPECT_EQ(m->AddMacro("SCALE", "1"), S_OK);
        EXPECT_EQ(m->CompileEffect(ZYNSource::Memory(kFx, sizeof kFx - 1)), S_OK);
        return m;
    }
    // The material's passes over a blue-vertex quad; the centre pixel.
    Rgb Draw(ZYN3DMaterial* m, bool saveShaderState = true)
    {
        IDirect3DDevice9* d = D3D();
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        d->BeginScene();
        EXPECT_TRUE(SUCCEEDED(m->Begin(true, true, saveShaderState)));
        struct V {
            float x, y, z, w;
            D3DCOLOR c;
        } v[4] = {{0, 0, 0.5f, 1, 0xFF0000FF},
                  {kW, 0, 0.5f, 1, 0xFF0000FF},
                  {0, kH, 0.5f, 1, 0xFF0000FF},
                  {kW, kH, 0.5f, 1, 0xFF0000FF}};
        d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        for (UINT p = 0; p < m->GetPassCount(); ++p) {
            EXPECT_TRUE(SUCCEEDED(m->BeginPass(p)));
            d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
        }
        m->End();
        d->EndScene();
        return Centre();
    }
    Rgb Centre()
    {
        Rgb px{-1, -1, -1};
        IDirect3DSurface9* bb = nullptr;
        if (FAILED(D3D()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb)))
            return px;
        D3DLOCKED_RECT lr;
        if (SUCCEEDED(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
            const BYTE* p = static_cast<const BYTE*>(lr.pBits) + (kH / 2) * lr.Pitch + 4 * (kW / 2);
            px = {p[2], p[1], p[0]};
            bb->UnlockRect();
        }
        bb->Release();
        return px;
    }
    static bool Near(const Rgb& a, int r, int g, int b)
    {
        return std::abs(a.r - r) <= 4 && std::abs(a.g - g) <= 4 && std::abs(a.b - b) <= 4;
    }
    static D3DXVECTOR4 Vector(ZYN3DMaterial* m, const char* name)
    {
        D3DXVECTOR4 v(-1, -1, -1, -1);
        m->GetEffect()->GetVector(m->GetParameter(name, nullptr)->GetHandle(), &v);
        return v;
    }

    ZYN3DDevice device;
    SDL_Window* window = nullptr;
    HWND hwnd = nullptr;
};

std::vector<uint8_t> FileBytes(const char* path)
{
    std::vector<uint8_t> b;
    if (FILE* f = std::fopen(path, "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            b.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    return b;
}

TEST_F(MaterialEffect, DrawsKeepsValuesAcrossResetAndRecreationAndRoundTrips)
{
    const char* path = "material_effect_test.zyn";
    {
        ZYN3DScene sc;
        ASSERT_EQ(sc.SetDevice(&device), S_OK);
        ZYN3DMaterial* m = Compile(sc, "FxMat");
        ASSERT_TRUE(m->GetEffect());
        EXPECT_TRUE(m->IsEffectPresent());
        EXPECT_EQ(m->GetCurrentTechnique(), m->GetInvalid());
        ASSERT_EQ(m->SelectTechnique("Main"), S_OK);
        EXPECT_STREQ(m->GetCurrentTechnique()->GetName(), "Main");
        EXPECT_EQ(m->GetPassCount(), 1u);
        EXPECT_EQ(m->SelectTechnique("Nowhere"), D3DERR_NOTFOUND);
        EXPECT_TRUE(Near(Draw(m), 255, 0, 0)) << "the technique's shader, not the blue vertices";

        // One object per name; the "Invalid" object for names the effect lacks.
        ZYN3DMaterialParam* tint = m->GetParameter("Tint", nullptr);
        ASSERT_TRUE(tint->GetHandle());
        EXPECT_EQ(m->GetParameter("Tint", nullptr), tint);
        EXPECT_EQ(m->GetParameter("Missing", nullptr), m->GetInvalid());
        EXPECT_EQ(m->GetParameterType(tint), static_cast<DWORD>(D3DXPT_FLOAT));
        EXPECT_EQ(m->GetParameterType(m->GetInvalid()), static_cast<DWORD>(INT_MAX));
        const D3DXVECTOR4 green(0, 1, 0, 1);
        ASSERT_EQ(m->GetEffect()->SetVector(tint->GetHandle(), &green), D3D_OK);
        EXPECT_TRUE(Near(Draw(m), 0, 255, 0));

        ZYN3DMaterialParam* sun = m->GetParameter("Sun", nullptr);
        ZYN3DMaterialParam* range = m->GetParameter("range", sun);
        ASSERT_TRUE(range->GetHandle()) << "a member under its parent";
        ASSERT_EQ(m->GetEffect()->SetFloat(range->GetHandle(), 0.25f), D3D_OK);

        // Reset: the effect object stays; re-creation: a new effect with the value put back.
        ASSERT_EQ(Apply(), S_OK);
        EXPECT_EQ(Vector(m, "Tint"), green);
        EXPECT_TRUE(Near(Draw(m), 0, 255, 0)) << "after a reset";
        ASSERT_EQ(device.ReleaseDevice(false), S_OK);
        EXPECT_EQ(m->GetEffect(), nullptr);
        EXPECT_TRUE(tint->HasSavedValue());
        ASSERT_EQ(Apply(), S_OK);
        ASSERT_TRUE(m->GetEffect());
        EXPECT_EQ(m->GetParameter("Tint", nullptr), tint) << "the same object, its handle fetched again";
        EXPECT_FALSE(tint->HasSavedValue());
        EXPECT_EQ(Vector(m, "Tint"), green);
        float r = 0;
        EXPECT_EQ(m->GetEffect()->GetFloat(m->GetParameter("range", sun)->GetHandle(), &r), D3D_OK);
        EXPECT_EQ(r, 0.25f) << "a member's value survives too";
        EXPECT_STREQ(m->GetCurrentTechnique()->GetName(), "Main");
        EXPECT_TRUE(Near(Draw(m), 0, 255, 0)) << "after re-creation";

        ZYNStream s;
        ASSERT_EQ(s.Open(ZYNSource::File(path), GENERIC_WRITE), S_OK);
        ASSERT_EQ(Persist(&sc, &s), S_OK);
    }
    const std::vector<uint8_t> saved = FileBytes(path);
    ASSERT_FALSE(saved.empty());
    {
        ZYN3DScene sc;
        ASSERT_EQ(sc.SetDevice(&device), S_OK);
        {
            ZYNStream s;
            ASSERT_EQ(s.Open(ZYNSource::File(path), GENERIC_READ), S_OK);
            ASSERT_EQ(Persist(&sc, &s, GENERIC_READ), S_OK);
        }
        auto* m = static_cast<ZYN3DMaterial*>(sc.FindObject("FxMat", ZYN3DScene::kMaskMaterials));
        ASSERT_TRUE(m);
        ASSERT_TRUE(m->GetEffect()) << "our compiled bytes create the effect";
        EXPECT_STREQ(m->GetCurrentTechnique()->GetName(), "Main");
        EXPECT_EQ(m->GetMacroCount(), 1u);
        // Parameter values are the effect's own after loading: objects are not stored.
        EXPECT_TRUE(Near(Draw(m), 255, 0, 0));
        ZYNStream s;
        ASSERT_EQ(s.Open(ZYNSource::File(path), GENERIC_WRITE), S_OK);
        ASSERT_EQ(Persist(&sc, &s), S_OK);
    }
    EXPECT_EQ(FileBytes(path), saved) << "the scene file round-trips byte for byte";
    // zyn-dump names the stored effect's techniques without a device.
    std::string dump;
    if (FILE* p = popen((std::string(ZYN_BIN_DIR) + "/zyn-dump " + path).c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            dump += buf;
        EXPECT_EQ(pclose(p), 0);
    }
    EXPECT_NE(dump.find("techniques Model2, Main, Flat, selected Main"), std::string::npos) << dump;
    std::remove(path);
}

// zyn-render draws a subset through its material's technique: green from the shader (a tenth
// fogged towards black at most), not the white the fixed-function material would give.
TEST_F(MaterialEffect, ZynRenderDrawsThroughTheTechnique)
{
    const std::string path = "material_effect_render.zyn", png = "material_effect_render.png";
    {
        ZYN3DScene sc;
        ASSERT_EQ(sc.SetDevice(&device), S_OK);
        ZYN3DMaterial* m = Compile(sc, "FxMat");
        ASSERT_EQ(m->SelectTechnique("Main"), S_OK);
        const D3DXVECTOR4 green(0, 1, 0, 1);
        ASSERT_EQ(m->GetEffect()->SetVector("Tint", &green), D3D_OK);
        auto* mesh = static_cast<ZYN3DMesh*>(sc.CreateObject("Near", ZYN3DScene::LIST_MESHES));
        ZYN3DMeshFormat f;
        f.fvf = D3DFVF_XYZ;
        ASSERT_EQ(mesh->SetFormat(f), S_OK);
        // Clockwise as seen from the camera looking along +z: front faces under D3DCULL_CCW.
        const float v[12] = {-400, -400, 100, -400, 400, 100, 400, 400, 100, 400, -400, 100};
        ASSERT_EQ(mesh->SetVertices(4, 0, v), S_OK);
        const WORD idx[6] = {0, 1, 2, 0, 2, 3};
        ASSERT_EQ(mesh->SetSubset(0, 6, idx, D3DPT_TRIANGLELIST), S_OK);
        mesh->SetSubsetMaterial(0, m);
        ZYNStream s;
        ASSERT_EQ(s.Open(ZYNSource::File(path.c_str()), GENERIC_WRITE), S_OK);
        ASSERT_EQ(Persist(&sc, &s), S_OK);
    }
    const std::string cmd = std::string(ZYN_BIN_DIR) + "/zyn-render " + path +
                            " --pos 0,0,0 --angles 0,0 --size 64x48 --fog 000000 --out " + png;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    int w = 0, h = 0, n = 0;
    unsigned char* img = stbi_load(png.c_str(), &w, &h, &n, 3);
    ASSERT_NE(img, nullptr);
    const unsigned char* px = img + (24 * w + 32) * 3;
    // Parameter values are not stored: the effect's own Tint (red) after loading.
    EXPECT_NEAR(px[0], 242, 16) << "red from the shader";
    EXPECT_NEAR(px[1], 0, 16);
    EXPECT_NEAR(px[2], 0, 16);
    stbi_image_free(img);
    std::remove(path.c_str());
    std::remove(png.c_str());
}

TEST_F(MaterialEffect, DisabledFlagsMissingTechniqueAndFirstValid)
{
    ZYN3DScene sc;
    ASSERT_EQ(sc.SetDevice(&device), S_OK);

    // Without an effect: the SetMaterial result, one pass, BeginPass S_FALSE.
    auto* plain = static_cast<ZYN3DMaterial*>(sc.CreateObject("Plain", ZYN3DScene::LIST_MATERIALS));
    EXPECT_EQ(plain->SelectTechnique("Main"), D3DERR_INVALIDCALL);
    EXPECT_EQ(plain->SelectFirstValidTechnique(nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(plain->GetParameter("Tint", nullptr), plain->GetInvalid());
    EXPECT_EQ(plain->GetParameter("Tint", plain->GetInvalid()), plain->GetInvalid());
    EXPECT_EQ(plain->Begin(true, true, true), S_OK);
    EXPECT_EQ(plain->GetPassCount(), 1u);
    EXPECT_EQ(plain->BeginPass(0), S_FALSE);
    plain->End();

    ZYN3DMaterial* m = Compile(sc, "FxMat");
    ASSERT_EQ(m->SelectTechnique("Main"), S_OK);
    // Members are looked up under their parent; a parent of another material names nothing.
    ZYN3DMaterial* other = Compile(sc, "Other");
    EXPECT_EQ(m->GetParameter("Tint", other->GetParameter("Tint", nullptr)), m->GetInvalid());
    EXPECT_EQ(m->GetParameter("x", m->GetParameter("Tint", nullptr)), m->GetInvalid());

    // Present but disabled: fixed function, the vertices' blue.
    m->SetEffectDisabled(true);
    EXPECT_TRUE(Near(Draw(m), 0, 0, 255));
    EXPECT_EQ(m->BeginPass(0), S_FALSE);
    m->SetEffectDisabled(false);

    // Begin(true, true, false): the effect does not save shader state, so its shader stays.
    D3D()->SetPixelShader(nullptr);
    Draw(m, true);
    IDirect3DPixelShader9* ps = nullptr;
    D3D()->GetPixelShader(&ps);
    EXPECT_EQ(ps, nullptr) << "shader state saved and restored";
    Draw(m, false);
    D3D()->GetPixelShader(&ps);
    EXPECT_NE(ps, nullptr) << "D3DXFX_DONOTSAVESHADERSTATE leaves the pass's shader";
    if (ps)
        ps->Release();
    D3D()->SetPixelShader(nullptr);

    // A stored technique name the effect lacks: one pass and the "Invalid" technique.
    std::vector<uint8_t> bytes = SaveBytes(m);
    ASSERT_GE(bytes.size(), 4u);
    ASSERT_EQ(std::memcmp(bytes.data() + bytes.size() - 4, "Main", 4), 0);
    std::memcpy(bytes.data() + bytes.size() - 4, "Gone", 4);
    auto* loaded = static_cast<ZYN3DMaterial*>(sc.CreateObject("Loaded", ZYN3DScene::LIST_MATERIALS));
    ASSERT_EQ(LoadBytes(loaded, bytes), S_OK);
    ASSERT_TRUE(loaded->GetEffect());
    EXPECT_EQ(loaded->GetPassCount(), 1u);
    EXPECT_EQ(loaded->GetCurrentTechnique(), loaded->GetInvalid());
    EXPECT_STREQ(loaded->GetCurrentTechnique()->GetName(), "Invalid");

    // Compiled bytes of another origin: kept with their technique name, fixed-function drawing,
    // through a device re-creation, and saved back unchanged.
    std::vector<uint8_t> foreign = SaveBytes(m);
    {
        const std::vector<uint8_t> ours(m->GetCompiledEffect(), m->GetCompiledEffect() + m->GetCompiledEffectSize());
        auto at = std::search(foreign.begin(), foreign.end(), ours.begin(), ours.end());
        ASSERT_NE(at, foreign.end());
        const uint8_t original[4] = {0x01, 0x09, 0xFF, 0xFE};  // the original runtime's version DWORD
        std::copy(original, original + 4, at);
    }
    auto* kept = static_cast<ZYN3DMaterial*>(sc.CreateObject("Kept", ZYN3DScene::LIST_MATERIALS));
    ASSERT_EQ(LoadBytes(kept, foreign), S_OK);
    EXPECT_EQ(kept->GetEffect(), nullptr);
    EXPECT_TRUE(kept->IsEffectPresent());
    EXPECT_STREQ(kept->GetTechniqueName(), "Main");
    EXPECT_TRUE(Near(Draw(kept), 0, 0, 255)) << "fixed function";
    ASSERT_EQ(device.ReleaseDevice(false), S_OK);
    ASSERT_EQ(Apply(), S_OK);
    EXPECT_EQ(kept->GetEffect(), nullptr);
    EXPECT_EQ(SaveBytes(kept), foreign) << "the bytes and the technique name saved back as loaded";
    ASSERT_TRUE(m->GetEffect()) << "our effect is back after the re-creation";

    // The first valid technique: Model2 needs ps_2_0, which the device may lack.
    D3DCAPS9 caps = {};
    D3D()->GetDeviceCaps(&caps);
    ASSERT_EQ(m->SelectFirstValidTechnique(nullptr), S_OK);
    EXPECT_STREQ(m->GetCurrentTechnique()->GetName(), (caps.PixelShaderVersion & 0xFFFF) < 0x200 ? "Main" : "Model2");
    ASSERT_EQ(m->SelectFirstValidTechnique("Main"), S_OK);
    EXPECT_STREQ(m->GetCurrentTechnique()->GetName(), "Flat");
    EXPECT_EQ(m->GetPassCount(), 2u);
    EXPECT_EQ(m->SelectFirstValidTechnique("Flat"), S_FALSE);
    EXPECT_EQ(m->SelectFirstValidTechnique("Nowhere"), D3DERR_NOTFOUND);
}

}  // namespace
