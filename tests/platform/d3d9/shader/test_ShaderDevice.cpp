// Shaders through the public Direct3D 9 API on the headless device: assembled with
// D3DXAssembleShader, created with CreateVertexShader/CreatePixelShader, drawn, and the back
// buffer read back and compared with values worked out by hand (8-bit target, so within 2/255).
#include <gtest/gtest.h>

#include <SDL.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9TestHooks.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9shader.h"
#include "platform/win32/WinWindowCore.h"

namespace {

using Vec4 = std::array<float, 4>;

// Vertex layout: position, two colours, four texture coordinates, all float4.
struct Vertex {
    // Slot a starts at byte a * 16, which has to match the offsets in kDecl. The whole vertex is 7
    // * 16 = 112 bytes, the stride given to DrawPrimitiveUP.
    float v[7][4];
};
// Element order follows the slots of Vertex: slot 0 is the position, 1 and 2 the colours, 3 to 6
// texture coordinates 0 to 3. Params::attr uses the same slot numbers.
const D3DVERTEXELEMENT9 kDecl[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                   {0, 16, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                   {0, 32, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 1},
                                   {0, 48, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                   {0, 64, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
                                   {0, 80, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
                                   {0, 96, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 3},
                                   D3DDECL_END()};

// Hands the vertex slots on unchanged: register vN reads slot N, so attr[1] arrives in the pixel
// shader as v0, attr[2] as v1 and attr[3] to attr[6] as t0 to t3.
const char* kPassVs =
    "vs_1_1\n"
    "dcl_position v0\ndcl_color v1\ndcl_color1 v2\n"
    "dcl_texcoord0 v3\ndcl_texcoord1 v4\ndcl_texcoord2 v5\ndcl_texcoord3 v6\n"
    "mov oPos, v0\nmov oD0, v1\nmov oD1, v2\n"
    "mov oT0, v3\nmov oT1, v4\nmov oT2, v5\nmov oT3, v6\n";
// Makes oD0 visible: whatever the vertex shader puts there becomes the pixel colour. In a ps_1_1
// shader v0 is the first interpolated colour, not a vertex input.
const char* kShowD0 = "ps_1_1\nmov r0, v0\n";

// Assembles text into tokens. A failure is recorded with ADD_FAILURE, because ASSERT cannot be
// used in a function that returns a value, and an empty vector comes back. The buffer size is in
// bytes, hence the division by 4.
std::vector<DWORD> Asm(const std::string& text)
{
    LPD3DXBUFFER code = nullptr, errors = nullptr;
    HRESULT hr = D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &code, &errors);
    if (FAILED(hr)) {
        ADD_FAILURE() << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "no messages") << text;
        if (errors)
            errors->Release();
        return {};
    }
    std::vector<DWORD> t(code->GetBufferSize() / 4);
    std::memcpy(t.data(), code->GetBufferPointer(), t.size() * 4);
    code->Release();
    return t;
}

// 4x4 A8R8G8B8 texture whose texel (col, row) is (col * 64, row * 64, 0, 255).
struct TextureFill {
    // When true the texel encodes its own position, so the colour read back tells which texel was
    // sampled. When false the whole texture is filled with solid.
    bool grid = true;
    D3DCOLOR solid = 0;
};

// Everything one draw needs besides the shaders. DrawWith applies it to the shared device;
// constants, sampler states and bump matrices stay set afterwards, while textures are unbound and
// the listed render states go back to FALSE.
struct Params {
    // Pairs of a register number and the four floats for it.
    std::vector<std::pair<int, Vec4>> vsConst, psConst;
    // Indexed like Vertex::v. Entry 0 is ignored, because DrawWith fills in the position itself.
    // The other entries are copied to the four corners alike, so interpolation yields the same
    // value at each pixel.
    Vec4 attr[7] = {};
    // Pairs of a stage (or sampler) number and what its texture holds.
    std::vector<std::pair<int, TextureFill>> textures;
    // Pairs of a stage and its bump matrix, in the order 00, 01, 10, 11.
    std::vector<std::pair<int, Vec4>> bumpMat;
    // Meant for on/off states: after the draw they are set to FALSE, not to the value they had
    // before. States with other values are set on the device directly, as the fog test does.
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> states;
};

// Owns the hidden window, the Direct3D objects and the vertex declaration. The constructor reports
// no error itself, so ok() has to be checked before the first draw.
class Device {
public:
    // Builds window, Direct3D object, device and declaration in that order, as each needs the one
    // before it. A failing step returns early and leaves the later pointers null, which ok() then
    // shows and the destructor copes with.
    Device()
    {
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return;
        window_ = SDL_CreateWindow("shader device test", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window_)
            return;
        // The device gets the address of core_ as its window handle, so these fields are filled in
        // before CreateDevice is called.
        core_.sdl = window_;
        core_.width = core_.height = 16;
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        if (!d3d_)
            return;
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = 16;
        pp.BackBufferHeight = 16;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = hwnd();
        pp.Windowed = TRUE;
        // ReadCentre locks the back buffer directly, which Direct3D 9 allows just for devices
        // created with this flag.
        pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (FAILED(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, hwnd(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev_)))
            return;
        // The result code is not looked at here; a failure leaves decl_ null and ok() reports it.
        dev_->CreateVertexDeclaration(kDecl, &decl_);
    }
    // Releases in the reverse order of creation, so the window outlives the device that draws into
    // it.
    ~Device()
    {
        if (decl_)
            decl_->Release();
        if (dev_)
            dev_->Release();
        if (d3d_)
            d3d_->Release();
        if (window_)
            SDL_DestroyWindow(window_);
    }
    // The handle is the address of a member, so it is valid as long as this object exists and
    // stays where it is.
    HWND hwnd() { return reinterpret_cast<HWND>(&core_); }
    IDirect3DDevice9* dev() { return dev_; }
    bool ok() const { return dev_ && decl_; }

    // Draws a full-target quad with the shaders and returns the colour of the centre pixel.
    bool Draw(const std::vector<DWORD>& vs, const std::vector<DWORD>& ps, const Params& p, D3DCOLOR* out,
              std::string* why)
    {
        // The shader objects live for this one call. Tests that draw several times with the same
        // objects create them themselves and call DrawWith.
        IDirect3DVertexShader9* v = nullptr;
        IDirect3DPixelShader9* f = nullptr;
        if (FAILED(dev_->CreateVertexShader(vs.data(), &v))) {
            *why = "CreateVertexShader failed";
            return false;
        }
        if (FAILED(dev_->CreatePixelShader(ps.data(), &f))) {
            v->Release();
            *why = "CreatePixelShader failed";
            return false;
        }
        // The result is kept in a variable so that both shaders are released whether or not the
        // draw worked.
        bool ok = DrawWith(v, f, p, out, why);
        v->Release();
        f->Release();
        return ok;
    }

    // Either shader may be null: that half runs the fixed-function pipeline.
    bool DrawWith(IDirect3DVertexShader9* v, IDirect3DPixelShader9* f, const Params& p, D3DCOLOR* out, std::string* why)
    {
        std::vector<IDirect3DTexture9*> textures;
        for (const auto& [stage, fill] : p.textures) {
            IDirect3DTexture9* t = nullptr;
            if (FAILED(dev_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr))) {
                *why = "CreateTexture failed";
                return false;
            }
            // Pitch is the distance between rows in bytes, so the row is found through a BYTE
            // pointer before the cast to 32-bit texels.
            D3DLOCKED_RECT lr;
            t->LockRect(0, &lr, nullptr, 0);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(lr.pBits) + r * lr.Pitch)[c] =
                        fill.grid ? D3DCOLOR_ARGB(255, c * 64, r * 64, 0) : fill.solid;
            t->UnlockRect(0);
            dev_->SetTexture(static_cast<DWORD>(stage), t);
            // Point filtering without mipmaps returns one texel unblended, so the expected colours
            // can be stated as exact texel values.
            dev_->SetSamplerState(static_cast<DWORD>(stage), D3DSAMP_MINFILTER, D3DTEXF_POINT);
            dev_->SetSamplerState(static_cast<DWORD>(stage), D3DSAMP_MAGFILTER, D3DTEXF_POINT);
            dev_->SetSamplerState(static_cast<DWORD>(stage), D3DSAMP_MIPFILTER, D3DTEXF_NONE);
            // Kept in the order of p.textures; the clean-up after the draw uses the same index to
            // find the stage.
            textures.push_back(t);
        }
        for (const auto& [stage, m] : p.bumpMat) {
            // Gives the order in which the four numbers of a bumpMat entry are read.
            const D3DTEXTURESTAGESTATETYPE s[] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10,
                                                  D3DTSS_BUMPENVMAT11};
            // SetTextureStageState takes a DWORD, so the float's bit pattern is passed; a plain
            // conversion would turn 0.5 into 0.
            for (int i = 0; i < 4; ++i)
                dev_->SetTextureStageState(static_cast<DWORD>(stage), s[i], std::bit_cast<DWORD>(m[i]));
        }
        for (const auto& [state, value] : p.states)
            dev_->SetRenderState(state, value);
        for (const auto& [i, c] : p.vsConst)
            dev_->SetVertexShaderConstantF(static_cast<UINT>(i), c.data(), 1);
        for (const auto& [i, c] : p.psConst)
            dev_->SetPixelShaderConstantF(static_cast<UINT>(i), c.data(), 1);
        Vertex quad[4];
        // Strip order bottom left, top left, bottom right, top right. The first triangle runs
        // clockwise on screen, which the default cull mode keeps. The corners are clip-space
        // positions, so the quad covers the whole target when the vertex stage passes them
        // through.
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        for (int k = 0; k < 4; ++k) {
            // Starts at 1 because slot 0, the position, is written below.
            for (int a = 1; a < 7; ++a)
                std::memcpy(quad[k].v[a], p.attr[a].data(), 16);
            quad[k].v[0][0] = corners[k][0];
            quad[k].v[0][1] = corners[k][1];
            quad[k].v[0][2] = 0.5f;
            // With w = 1 the perspective divide changes nothing, and z = 0.5 lies inside the 0 to
            // 1 depth range.
            quad[k].v[0][3] = 1.0f;
        }
        // An odd, nearly black colour stands for "nothing was drawn". The alpha test case expects
        // to read it back.
        dev_->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 1, 2, 3), 1.0f, 0);
        dev_->BeginScene();
        dev_->SetVertexDeclaration(decl_);
        dev_->SetVertexShader(v);
        dev_->SetPixelShader(f);
        HRESULT hr = dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
        dev_->EndScene();
        // Unbinds the shaders so that callers can release them and later calls on the device do
        // not run into them.
        dev_->SetVertexShader(nullptr);
        dev_->SetPixelShader(nullptr);
        // Unbinds each texture from its stage before giving up the reference held here.
        for (size_t i = 0; i < textures.size(); ++i) {
            dev_->SetTexture(static_cast<DWORD>(p.textures[i].first), nullptr);
            textures[i]->Release();
        }
        for (const auto& [state, value] : p.states) {
            (void)value;
            dev_->SetRenderState(state, FALSE);
        }
        // Looked at after the clean-up, so that a failed draw leaves neither textures nor shaders
        // nor switched-on states to the next one.
        if (FAILED(hr)) {
            *why = "DrawPrimitiveUP failed";
            return false;
        }
        return ReadCentre(out, why);
    }

    // Copies pixel (8, 8) of the 16x16 back buffer. The scene is not presented first: the swap
    // effect is DISCARD, which does not keep the contents after a Present.
    bool ReadCentre(D3DCOLOR* out, std::string* why)
    {
        IDirect3DSurface9* bb = nullptr;
        if (FAILED(dev_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb))) {
            *why = "GetBackBuffer failed";
            return false;
        }
        D3DLOCKED_RECT lr;
        // The surface is released on both paths, so the result is remembered and turned into the
        // message and return value at the end. out is written just when the lock worked.
        HRESULT hr = bb->LockRect(&lr, nullptr, D3DLOCK_READONLY);
        if (SUCCEEDED(hr)) {
            *out = reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(lr.pBits) + 8 * lr.Pitch)[8];
            bb->UnlockRect();
        }
        bb->Release();
        if (FAILED(hr))
            *why = "LockRect of the back buffer failed";
        return SUCCEEDED(hr);
    }

private:
    SDL_Window* window_ = nullptr;
    // Held by value, because hwnd() hands out its address.
    WinWindowCore core_;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* dev_ = nullptr;
    IDirect3DVertexDeclaration9* decl_ = nullptr;
};

// One device serves all the tests here and is created on first use. Constants, transforms, texture
// stage states and cached programs therefore carry over from one test to the next, and a test has
// to set whatever it depends on.
Device& Dev()
{
    static Device d;
    return d;
}

// Expected colour from float components, the way an 8-bit target stores them.
D3DCOLOR Pack(Vec4 c)
{
    // Clamps to 0..1 before rounding, so expected values may be written as the shader computes
    // them: -0.125 becomes 0, 0.5 becomes lround(127.5) = 128 and 1.25 becomes 255.
    auto b = [](float f) { return static_cast<DWORD>(std::lround(std::fmin(std::fmax(f, 0.0f), 1.0f) * 255.0f)); };
    return (b(c[3]) << 24) | (b(c[0]) << 16) | (b(c[1]) << 8) | b(c[2]);
}

// Compares channel by channel, from blue at bit 0 to red at bit 16. Alpha is left out by default
// because the back buffer is X8R8G8B8 and stores none.
void ExpectColour(D3DCOLOR got, D3DCOLOR want, const char* what, bool withAlpha = false)
{
    for (int shift = 0; shift < (withAlpha ? 32 : 24); shift += 8) {
        const int g = static_cast<int>((got >> shift) & 0xFF), w = static_cast<int>((want >> shift) & 0xFF);
        // Both sides are widened to int first so the difference can be negative. With a wanted
        // 0x80 the values 0x7E to 0x82 pass.
        EXPECT_LE(std::abs(g - w), 2) << what << ": got 0x" << std::hex << got << ", want 0x" << want;
    }
}

// One draw with its expected colour, in r, g, b, a order. A null shader text picks the
// pass-through shader for that half, so a row names just the half it is about.
struct Case {
    const char* name;
    const char* vs;  // null: kPassVs
    const char* ps;  // null: kShowD0
    Params params;
    Vec4 expected;
};

// A draw that fails is recorded and skipped, so the remaining rows still run. The ASSERT leaves
// this function and not the calling test, so tests that use the device themselves check ok() on
// their own.
void RunCases(const std::vector<Case>& cases)
{
    ASSERT_TRUE(Dev().ok()) << "no headless device";
    for (const Case& c : cases) {
        D3DCOLOR got = 0;
        std::string why;
        if (!Dev().Draw(Asm(c.vs ? c.vs : kPassVs), Asm(c.ps ? c.ps : kShowD0), c.params, &got, &why)) {
            ADD_FAILURE() << c.name << ": " << why;
            continue;
        }
        ExpectColour(got, Pack(c.expected), c.name);
    }
}

// Puts the shared header in front of body: position and first colour declared, position written.
// body has to write oD0, as that is what kShowD0 displays.
std::string Vs(const char* body) { return std::string("vs_1_1\ndcl_position v0\ndcl_color v1\nmov oPos, v0\n") + body; }

}  // namespace

TEST(ShaderDevice, VertexInstructionFamilies)
{
    Params p;
    p.attr[1] = {0.25f, 0.5f, 0.75f, 1};
    // c4 to c7 are the rows of an identity matrix for m4x4. c2 feeds the scalar cases: 1/4 and
    // 1/sqrt(16) both give 0.25, z = 1 is the address offset and w = 0.25 is the input of expp.
    p.vsConst = {{0, {0.5f, 0.25f, 2, 0.5f}}, {1, {0.25f, 0.25f, 0.25f, 0.25f}},
                 {2, {4, 16, 1, 0.25f}},      {3, {0.5f, 0.5f, 0.5f, 0.5f}},
                 {4, {1, 0, 0, 0}},           {5, {0, 1, 0, 0}},
                 {6, {0, 0, 1, 0}},           {7, {0, 0, 0, 1}},
                 {8, {1.75f, 0.25f, 0, 0}},   {9, {0.5f, 0.25f, 0, 2}}};
    // The rows keep c_str() pointers into these strings, so the strings have to outlive the lambda
    // and must not move. The reserve prevents a reallocation while rows are being added; a table
    // that outgrows 16 texts needs a larger one.
    static std::vector<std::string> texts;
    texts.reserve(16);
    auto vs = [](const char* body) {
        texts.push_back(Vs(body));
        return texts.back().c_str();
    };
    // mad: v1.zyxw is (0.75, 0.5, 0.25, 1), times c0 (0.375, 0.125, 0.5, 0.5), minus 0.25 (0.125,
    // -0.125, 0.25, 0.25); the negative green reads back as 0. lit: c9 gives (1, 0.5, 0.25
    // squared, 1), and halving by c3 leaves 0.03125 in blue. Relative constant: a0.x is 1, so
    // c[a0.x + 2] is c3.
    RunCases({
        {"mad with swizzle and negate", vs("mad oD0, v1.zyxw, c0, -c1\n"), nullptr, p, {0.125f, -0.125f, 0.25f, 0.25f}},
        {"dp3 dp4",
         vs("dp3 r0.x, v1, c1\ndp4 r0.y, v1, c1\nmov r0.zw, c3\nmov oD0, r0\n"),
         nullptr,
         p,
         {0.375f, 0.625f, 0.5f, 0.5f}},
        {"rcp rsq",
         vs("rcp r0.x, c2.x\nrsq r0.y, c2.y\nmov r0.zw, c3\nmov oD0, r0\n"),
         nullptr,
         p,
         {0.25f, 0.25f, 0.5f, 0.5f}},
        {"slt sge min max",
         vs("slt r0.x, v1.x, c3.x\nsge r0.y, v1.x, c3.x\nmin r0.z, v1.z, c3.z\nmax r0.w, v1.x, c3.x\nmov oD0, r0\n"),
         nullptr,
         p,
         {1, 0, 0.5f, 0.5f}},
        {"m4x4 (identity rows)", vs("m4x4 oD0, v1, c4\n"), nullptr, p, {0.25f, 0.5f, 0.75f, 1}},
        {"frc and expp",
         vs("frc r0.xy, c8\nexpp r1, c2.w\nmov r0.z, r1.y\nmov r0.w, c1.x\nmov oD0, r0\n"),
         nullptr,
         p,
         {0.75f, 0.25f, 0.25f, 0.25f}},
        {"lit", vs("lit r0, c9\nmul oD0, r0, c3\n"), nullptr, p, {0.5f, 0.25f, 0.03125f, 0.5f}},
        {"relative constant", vs("mov a0.x, c2.z\nmov oD0, c[a0.x + 2]\n"), nullptr, p, {0.5f, 0.5f, 0.5f, 0.5f}},
    });
}

TEST(ShaderDevice, PixelInstructionFamiliesAndModifiers)
{
    Params p;
    // attr[1] is v0 and attr[2] is v1 in the pixel shader, because the rows leave the vertex
    // shader null and so use kPassVs.
    p.attr[1] = {0.75f, 0.5f, 0.25f, 1};
    p.attr[2] = {0.5f, 0.5f, 0.5f, 0.5f};
    p.psConst = {{0, {1, 0.5f, 0.75f, 1}}, {1, {0.25f, 0.25f, 0.25f, 0.25f}}, {3, {0.25f, 0.75f, 0.5f, 1}}};
    // _bias subtracts 0.5 and _bx2 also doubles: v0_bx2 is (0.5, 0, -0.5, 1). Negated, plus c0 and
    // halved by _d2 this gives (0.25, 0.25, 0.625, 0). In the _x2 row blue ends at -0.5 + 0.25 and
    // is clamped to 0. cmp takes c1 where the first operand is >= 0: c3_bias is (-0.25, 0.25, 0,
    // 0.5), so red alone comes from c0, and the zero in blue counts as >= 0.
    RunCases({
        {"mul", nullptr, "ps_1_1\nmul r0, v0, c0\n", p, {0.75f, 0.25f, 0.1875f, 1}},
        {"_bias and _x2", nullptr, "ps_1_1\nmov_x2 r0, v0_bias\nadd r0, r0, c1\n", p, {0.75f, 0.25f, 0, 1}},
        {"_bx2, negate, _d2", nullptr, "ps_1_1\nadd_d2 r0, -v0_bx2, c0\n", p, {0.25f, 0.25f, 0.625f, 0}},
        {"complement, _x4, _sat", nullptr, "ps_1_1\nmul_x4_sat r0, 1-v0, c1\n", p, {0.25f, 0.5f, 0.75f, 0}},
        {"lrp", nullptr, "ps_1_1\nlrp r0, c1, c0, v1\n", p, {0.625f, 0.5f, 0.5625f, 0.625f}},
        {"cnd", nullptr, "ps_1_1\nmov r0, v0\ncnd r0, r0.a, c1, c0\n", p, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"cmp (ps_1_4)", nullptr, "ps_1_4\ncmp r0, c3_bias, c1, c0\n", p, {1, 0.25f, 0.25f, 0.25f}},
        {"co-issue", nullptr, "ps_1_1\nmov r0, c1\nmov r0.rgb, c0\n+mov r0.a, r0.b\n", p, {1, 0.5f, 0.75f, 0.25f}},
        {"dp3", nullptr, "ps_1_1\ndp3_sat r0, v0_bx2, c0\n", p, {0.125f, 0.125f, 0.125f, 0.125f}},
    });
}

TEST(ShaderDevice, TextureInstructionsOfEachModel)
{
    Params p;
    // On the 4x4 grid (0.75, 0.25) falls in column 3, row 1, whose colour is (192, 64, 0). That is
    // within the tolerance of 0.75 and 0.25, so sampling and passing the coordinate through give
    // the same expected colour.
    p.attr[3] = {0.75f, 0.25f, 0, 1};  // oT0
    p.attr[4] = {0.1f, 0.9f, 0, 0};    // oT1
    // Three stages are filled because the rows sample from different ones: the 1.x shaders use the
    // stage of their destination register, up to r2, and the ps_2_0 row names s2.
    p.textures = {{0, {}}, {1, {}}, {2, {}}};
    Params bump = p;
    bump.textures[0].second = {false, D3DCOLOR_ARGB(0, 128, 64, 0)};  // du 0.5, dv 0.25 as unsigned data
    // Stage 1, because texbem writes t1. With du = 0.5 and dv = 0.25 the coordinate (0.1, 0.9)
    // moves to u = 0.1 + 1 * 0.5 + 0 * 0.25 = 0.6 and v = 0.9 + 0.5 * 0.5 - 1 * 0.25 = 0.9. That
    // is column 2, row 3, hence (128, 192, 0).
    bump.bumpMat = {{1, {1, 0.5f, 0, -1}}};
    RunCases({
        {"ps_1_1 tex", nullptr, "ps_1_1\ntex t0\nmov r0, t0\n", p, {0.75f, 0.25f, 0, 1}},
        {"ps_1_1 texcoord", nullptr, "ps_1_1\ntexcoord t0\nmov r0, t0\n", p, {0.75f, 0.25f, 0, 1}},
        {"ps_1_1 texbem", nullptr, "ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1\n", bump, {0.5f, 0.75f, 0, 1}},
        {"ps_1_4 texld after texcrd and phase",
         nullptr,
         "ps_1_4\ntexcrd r1.rgb, t0\nphase\ntexld r2, r1\nmov r0, r2\n",
         p,
         {0.75f, 0.25f, 0, 1}},
        {"ps_2_0 texld",
         nullptr,
         "ps_2_0\ndcl t0.xy\ndcl_2d s2\ntexld r0, t0, s2\nmov oC0, r0\n",
         p,
         {0.75f, 0.25f, 0, 1}},
    });
}

TEST(ShaderDevice, HandWrittenBytecodeDrawsTheSame)
{
    ASSERT_TRUE(Dev().ok());
    struct Pair {
        const char* text;
        std::vector<DWORD> tokens;
    };
    // The token lists are written out by hand and so check the assembler independently. In the
    // first one 0x81070000 is r0 with _x2 and the rgb mask, and the 4 in 0x40000001 is the
    // co-issue bit that ties the alpha mov to the mul before it.
    const Pair pairs[] = {
        // mul_x2 r0.rgb, v0, c0 / +mov r0.a, c0.b
        {"ps_1_1\nmul_x2 r0.rgb, v0, c0\n+mov r0.a, c0.b\n",
         {0xFFFF0101, 0x00000005, 0x81070000, 0x90E40000, 0xA0E40000, 0x40000001, 0x80080000, 0xA0AA0000, 0x0000FFFF}},
        // tex t0 / mad r0, t0, v0, -c0
        {"ps_1_1\ntex t0\nmad r0, t0, v0, -c0\n",
         {0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000004, 0x800F0000, 0xB0E40000, 0x90E40000, 0xA1E40000, 0x0000FFFF}},
    };
    Params p;
    p.attr[1] = {0.25f, 0.5f, 0.125f, 1};
    p.attr[3] = {0.75f, 0.25f, 0, 1};
    p.psConst = {{0, {0.5f, 0.25f, 0.75f, 0.125f}}};
    p.textures = {{0, {}}};
    for (const Pair& pair : pairs) {
        EXPECT_EQ(Asm(pair.text), pair.tokens) << pair.text;
        D3DCOLOR a = 0, b = 0;
        std::string why;
        ASSERT_TRUE(Dev().Draw(Asm(kPassVs), pair.tokens, p, &a, &why)) << why;
        ASSERT_TRUE(Dev().Draw(Asm(kPassVs), Asm(pair.text), p, &b, &why)) << why;
        // Compared exactly, without the usual tolerance: equal tokens with equal inputs have to
        // give equal pixels.
        EXPECT_EQ(a, b) << pair.text;
    }
}

TEST(ShaderDevice, ConstantsChangeBetweenDrawsWithoutANewProgram)
{
    ASSERT_TRUE(Dev().ok());
    IDirect3DVertexShader9* v = nullptr;
    IDirect3DPixelShader9* f = nullptr;
    const std::vector<DWORD> vs = Asm(kPassVs), ps = Asm("ps_1_1\nmul r0, v0, c0\n");
    // Created here and not through Draw, so that both draws use the same two shader objects.
    ASSERT_EQ(Dev().dev()->CreateVertexShader(vs.data(), &v), D3D_OK);
    ASSERT_EQ(Dev().dev()->CreatePixelShader(ps.data(), &f), D3D_OK);
    Params p;
    // With a white vertex colour the result of the mul is c0 itself.
    p.attr[1] = {1, 1, 1, 1};
    D3DCOLOR first = 0, second = 0;
    std::string why;
    p.psConst = {{0, {1, 0, 0, 1}}};
    ASSERT_TRUE(Dev().DrawWith(v, f, p, &first, &why)) << why;
    // The first snapshot is taken after the first draw, so a program built for that draw is
    // already in it. What changes from here on comes from the second draw.
    ZynD3D9ProgramStats before = {}, after = {};
    ASSERT_EQ(ZynD3D9GetProgramStats(Dev().dev(), &before), D3D_OK);
    p.psConst = {{0, {0, 0, 1, 1}}};
    ASSERT_TRUE(Dev().DrawWith(v, f, p, &second, &why)) << why;
    ExpectColour(first, Pack({1, 0, 0, 1}), "first constants");
    ExpectColour(second, Pack({0, 0, 1, 1}), "second constants");
    // The second draw found the program the first one built.
    ASSERT_EQ(ZynD3D9GetProgramStats(Dev().dev(), &after), D3D_OK);
    EXPECT_EQ(after.programs, before.programs);
    EXPECT_EQ(after.misses, before.misses);
    EXPECT_GT(after.hits, before.hits);
    EXPECT_GT(after.buildMilliseconds, 0.0);
    EXPECT_EQ(after.programs, ZynD3D9ProgramCacheSize(Dev().dev()));
    // A null device is refused with an error code.
    EXPECT_EQ(ZynD3D9GetProgramStats(nullptr, &after), D3DERR_INVALIDCALL);
    v->Release();
    f->Release();
}

// Both stages come after the pixel shader: fog blends its output, and the alpha test drops the
// pixel on its alpha.
TEST(ShaderDevice, FogAndAlphaTestApplyAfterThePixelShader)
{
    Params fog;
    fog.attr[1] = {0, 1, 0, 1};
    // c0.x goes to oFog, where 1 means no fog. With 0.25 the green surface and the red fog mix to
    // 0.25 * green + 0.75 * red = (0.75, 0.25, 0).
    fog.vsConst = {{0, {0.25f, 0, 0, 0}}};
    fog.states = {{D3DRS_FOGENABLE, TRUE}};
    Params alpha;
    alpha.attr[1] = {0, 1, 0, 0.25f};
    alpha.states = {{D3DRS_ALPHATESTENABLE, TRUE}};
    ASSERT_TRUE(Dev().ok());
    // Set on the device and not through Params, which would reset them to FALSE after the first
    // draw. They stay set after this test but have no effect while fog and alpha test are switched
    // off.
    Dev().dev()->SetRenderState(D3DRS_FOGCOLOR, D3DCOLOR_ARGB(255, 255, 0, 0));
    // Without a table mode the fog factor comes from the vertex stage, here oFog.
    Dev().dev()->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    Dev().dev()->SetRenderState(D3DRS_ALPHAREF, 0x80);
    Dev().dev()->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    RunCases({
        // Vertex fog from oFog: 25 % of the shaded colour, 75 % fog colour.
        {"fog from oFog",
         "vs_1_1\ndcl_position v0\ndcl_color v1\nmov oPos, v0\nmov oD0, v1\nmov oFog, c0.x\n",
         nullptr,
         fog,
         {0.75f, 0.25f, 0, 1}},
        // Alpha 0.25 fails ALPHAREF 0x80 GREATER: the clear colour stays.
        {"alpha test discards", nullptr, nullptr, alpha, {1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 1}},
    });
}

TEST(ShaderDevice, MalformedBytecodeIsRefused)
{
    ASSERT_TRUE(Dev().ok());
    // The create functions take no length, so each stream has its end token. The last one is a
    // ps_1_1 shader reading c8, one past the last constant of that model.
    const std::vector<DWORD> bad[] = {
        {0x12345678, 0x0000FFFF},
        {0xFFFE0101, 0x00000077, 0x0000FFFF},
        {0xFFFF0101, 0x00000001, 0x800F0000, 0xA0E40008, 0x0000FFFF},
    };
    for (const auto& t : bad) {
        // Start out non-null to show that the refusal does not depend on what the output pointer
        // held before. They are not real objects and are not to be released.
        IDirect3DVertexShader9* v = reinterpret_cast<IDirect3DVertexShader9*>(1);
        IDirect3DPixelShader9* f = reinterpret_cast<IDirect3DPixelShader9*>(1);
        EXPECT_EQ(Dev().dev()->CreateVertexShader(t.data(), &v), D3DERR_INVALIDCALL);
        EXPECT_EQ(Dev().dev()->CreatePixelShader(t.data(), &f), D3DERR_INVALIDCALL);
    }
    // A pixel shader is not a vertex shader and the other way round.
    const std::vector<DWORD> ps = Asm(kShowD0), vs = Asm(kPassVs);
    IDirect3DVertexShader9* v = nullptr;
    IDirect3DPixelShader9* f = nullptr;
    // The bytecode is valid but its version token names the other kind of shader, so the create
    // function has to look at that and not just at the instructions.
    EXPECT_EQ(Dev().dev()->CreateVertexShader(ps.data(), &v), D3DERR_INVALIDCALL);
    EXPECT_EQ(Dev().dev()->CreatePixelShader(vs.data(), &f), D3DERR_INVALIDCALL);
}

TEST(ShaderDevice, ShaderObjectsHandBackTheirBytecodeAndInterface)
{
    ASSERT_TRUE(Dev().ok());
    const std::vector<DWORD> vsTokens = Asm(kPassVs), psTokens = Asm(kShowD0);
    IDirect3DVertexShader9* v = nullptr;
    IDirect3DPixelShader9* f = nullptr;
    ASSERT_EQ(Dev().dev()->CreateVertexShader(vsTokens.data(), &v), D3D_OK);
    ASSERT_EQ(Dev().dev()->CreatePixelShader(psTokens.data(), &f), D3D_OK);
    // Generic because the two shader interfaces offer the same methods without a common base that
    // declares them. The ASSERTs inside leave the lambda, so the pixel shader is checked even when
    // the vertex shader fails.
    auto check = [&](auto* shader, const std::vector<DWORD>& tokens, REFIID own, REFIID other, const char* what) {
        SCOPED_TRACE(what);
        const UINT bytes = static_cast<UINT>(tokens.size() * sizeof(DWORD));
        UINT size = 0;
        EXPECT_EQ(shader->GetFunction(nullptr, nullptr), D3DERR_INVALIDCALL);
        // With a null buffer the call just reports the size in bytes, four per token.
        ASSERT_EQ(shader->GetFunction(nullptr, &size), D3D_OK);
        EXPECT_EQ(size, bytes);
        // One token longer than needed and filled with a marker, so that a write past the end of
        // the bytecode shows up.
        std::vector<DWORD> copy(tokens.size() + 1, 0xCDCDCDCDu);
        // One byte too few is refused.
        size = bytes - 1;
        EXPECT_EQ(shader->GetFunction(copy.data(), &size), D3DERR_INVALIDCALL);
        // A larger buffer is accepted, and size comes back as the real length. The marker in the
        // last token has to survive although the caller offered room for it.
        size = bytes + 4;
        ASSERT_EQ(shader->GetFunction(copy.data(), &size), D3D_OK);
        EXPECT_EQ(size, bytes);
        EXPECT_EQ(std::vector<DWORD>(copy.begin(), copy.end() - 1), tokens);
        EXPECT_EQ(copy.back(), 0xCDCDCDCDu);

        void* same = nullptr;
        ASSERT_EQ(shader->QueryInterface(own, &same), S_OK);
        EXPECT_EQ(same, static_cast<void*>(shader));
        // QueryInterface added a reference to the same object; this gives it back.
        shader->Release();
        // Non-null beforehand, so the check below shows that a refused query clears the pointer.
        void* none = reinterpret_cast<void*>(1);
        EXPECT_EQ(shader->QueryInterface(other, &none), E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);

        IDirect3DDevice9* device = nullptr;
        ASSERT_EQ(shader->GetDevice(&device), D3D_OK);
        EXPECT_EQ(device, Dev().dev());
        // GetDevice added a reference to the shared device. Without this Release the device would
        // outlive its owner.
        device->Release();
        EXPECT_EQ(shader->GetDevice(nullptr), D3DERR_INVALIDCALL);
    };
    check(v, vsTokens, IID_IDirect3DVertexShader9, IID_IDirect3DPixelShader9, "vertex shader");
    check(f, psTokens, IID_IDirect3DPixelShader9, IID_IDirect3DVertexShader9, "pixel shader");
    v->Release();
    f->Release();
}

TEST(ShaderDevice, CapsClaimTheModelsThatRun)
{
    ASSERT_TRUE(Dev().ok());
    D3DCAPS9 caps = {};
    ASSERT_EQ(Dev().dev()->GetDeviceCaps(&caps), D3D_OK);
    // The start-up selection needs vertex and pixel shaders 1.1; vs_2_0 and ps_1_4 run here.
    EXPECT_GE(caps.VertexShaderVersion, static_cast<DWORD>(D3DVS_VERSION(2, 0)));
    // Version numbers compare correctly as plain integers: the upper half marks the shader kind,
    // and below it the major version sits above the minor one.
    EXPECT_GE(caps.PixelShaderVersion, static_cast<DWORD>(D3DPS_VERSION(1, 4)));
    EXPECT_GE(caps.MaxVertexShaderConst, 96u);
    EXPECT_EQ(caps.PixelShader1xMaxValue, 8.0f);
}

TEST(ShaderDevice, EitherHalfCanBeFixedFunction)
{
    ASSERT_TRUE(Dev().ok());
    IDirect3DDevice9* d = Dev().dev();
    // Ignores the vertex colour and shows c0, so the first draw cannot be confused with a
    // fixed-function vertex stage passing attr[1] on.
    const std::vector<DWORD> vs = Asm("vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oD0, c0\n");
    const std::vector<DWORD> ps = Asm("ps_1_1\nmul r0, v0, c0\n");
    IDirect3DVertexShader9* v = nullptr;
    IDirect3DPixelShader9* f = nullptr;
    ASSERT_EQ(d->CreateVertexShader(vs.data(), &v), D3D_OK);
    ASSERT_EQ(d->CreatePixelShader(ps.data(), &f), D3D_OK);
    Params p;
    p.attr[1] = {0.5f, 1, 0.25f, 1};
    p.vsConst = {{0, {0.25f, 0.5f, 0.75f, 1}}};
    p.psConst = {{0, {1, 0.5f, 1, 1}}};
    D3DCOLOR got = 0;
    std::string why;

    // Vertex shader, fixed-function pixel stage passing the diffuse colour through.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    // On stage 0 the second argument defaults to the current colour, which there is the
    // interpolated diffuse colour. No texture is bound, so the default MODULATE with the texture
    // argument is avoided.
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    ASSERT_TRUE(Dev().DrawWith(v, nullptr, p, &got, &why)) << why;
    ExpectColour(got, Pack({0.25f, 0.5f, 0.75f, 1}), "vertex shader with fixed-function pixels");

    // Fixed-function vertex stage (identity transforms, no lighting) feeding a pixel shader.
    D3DMATRIX identity = {};
    // The corners are already clip-space positions, and identity transforms leave them as they
    // are.
    identity._11 = identity._22 = identity._33 = identity._44 = 1;
    d->SetTransform(D3DTS_WORLD, &identity);
    d->SetTransform(D3DTS_VIEW, &identity);
    d->SetTransform(D3DTS_PROJECTION, &identity);
    // With lighting on the vertex colour would be replaced by the result of the lighting
    // computation.
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    ASSERT_TRUE(Dev().DrawWith(nullptr, f, p, &got, &why)) << why;
    // (0.5, 1, 0.25) from the vertices times c0 (1, 0.5, 1) gives (0.5, 0.5, 0.25).
    ExpectColour(got, Pack({0.5f, 0.5f, 0.25f, 1}), "fixed-function vertices with a pixel shader");
    // Puts stage 0 back to its Direct3D defaults, since the other tests share this device.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    v->Release();
    f->Release();
}

TEST(ShaderDevice, Vertex20FlowControlReadsIntegerAndBooleanConstants)
{
    ASSERT_TRUE(Dev().ok());
    IDirect3DDevice9* d = Dev().dev();
    // Adds c1 to r0 as many times as i1 says, then multiplies by c2 if b2 is set. r0 starts from
    // c0, which is zero, so the colour reveals both constants.
    const std::vector<DWORD> vs =
        Asm("vs_2_0\ndcl_position v0\nmov oPos, v0\nmov r0, c0\n"
            "rep i1\nadd r0, r0, c1\nendrep\n"
            "if b2\nmul r0, r0, c2\nendif\n"
            "mov oD0, r0\n");
    IDirect3DVertexShader9* v = nullptr;
    IDirect3DPixelShader9* f = nullptr;
    ASSERT_EQ(d->CreateVertexShader(vs.data(), &v), D3D_OK);
    const std::vector<DWORD> ps = Asm(kShowD0);
    ASSERT_EQ(d->CreatePixelShader(ps.data(), &f), D3D_OK);
    Params p;
    p.vsConst = {{0, {0, 0, 0, 0}}, {1, {0.125f, 0.0625f, 0.25f, 0.25f}}, {2, {0.5f, 0.5f, 0.5f, 0.5f}}};
    // Three rounds of c1 give (0.375, 0.1875, 0.75). Two rounds give (0.25, 0.125, 0.5), which the
    // if halves to (0.125, 0.0625, 0.25). A count of 0 skips the body and leaves black.
    struct Run {
        int count;
        BOOL scale;
        Vec4 expected;
    } runs[] = {
        {3, FALSE, {0.375f, 0.1875f, 0.75f, 1}}, {2, TRUE, {0.125f, 0.0625f, 0.25f, 1}}, {0, FALSE, {0, 0, 0, 1}}};
    for (const Run& r : runs) {
        // An integer register has four components. rep takes its count from the first, and the
        // others stay 0.
        const int ints[4] = {r.count, 0, 0, 0};
        // The register numbers 1 and 2 here and in the next call have to match i1 and b2 in the
        // shader text.
        d->SetVertexShaderConstantI(1, ints, 1);
        d->SetVertexShaderConstantB(2, &r.scale, 1);
        D3DCOLOR got = 0;
        std::string why;
        ASSERT_TRUE(Dev().DrawWith(v, f, p, &got, &why)) << why;
        ExpectColour(got, Pack(r.expected), "rep count and if flag from the device's constants");
    }
    v->Release();
    f->Release();
}

TEST(ShaderDevice, ShadersWithTheSameBytecodeShareOneProgram)
{
    ASSERT_TRUE(Dev().ok());
    IDirect3DDevice9* d = Dev().dev();
    const std::vector<DWORD> vs = Asm(kPassVs), ps = Asm("ps_1_1\nmul_x2 r0, v0, c3\n");
    Params p;
    p.attr[1] = {0.25f, 0.25f, 0.25f, 1};
    // The result is v0 * c3 * 2: 0.25 * 1 * 2 = 0.5 in red, 0.25 * 0.5 * 2 = 0.25 in green and 0
    // in blue.
    p.psConst = {{3, {1, 0.5f, 0, 1}}};
    ZynD3D9ProgramStats before = {}, after = {};
    for (int round = 0; round < 3; ++round) {
        // New shader objects each time, as after a device re-creation.
        IDirect3DVertexShader9* v = nullptr;
        IDirect3DPixelShader9* f = nullptr;
        ASSERT_EQ(d->CreateVertexShader(vs.data(), &v), D3D_OK);
        ASSERT_EQ(d->CreatePixelShader(ps.data(), &f), D3D_OK);
        D3DCOLOR got = 0;
        std::string why;
        ASSERT_TRUE(Dev().DrawWith(v, f, p, &got, &why)) << why;
        ExpectColour(got, Pack({0.5f, 0.25f, 0, 1}), "re-created shaders");
        // Both objects are gone before the next round, so a program found again then was kept by
        // the device and not by the shader objects.
        v->Release();
        f->Release();
        // The first round may have to build the program. Taking the snapshot after it means the
        // later two rounds must add neither a program nor a miss.
        if (round == 0)
            ZynD3D9GetProgramStats(d, &before);
    }
    ZynD3D9GetProgramStats(d, &after);
    EXPECT_EQ(after.programs, before.programs);
    EXPECT_EQ(after.misses, before.misses);
}

namespace {

// Compiles the function main for the given profile. Errors are recorded as test failures and give
// an empty vector. If table is passed, the caller gets the constant table and has to release it.
std::vector<DWORD> Hlsl(const std::string& text, const char* profile, LPD3DXCONSTANTTABLE* table = nullptr)
{
    LPD3DXBUFFER code = nullptr, errors = nullptr;
    HRESULT hr = D3DXCompileShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, "main", profile, 0,
                                   &code, &errors, table);
    if (FAILED(hr)) {
        ADD_FAILURE() << profile << ": "
                      << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "no messages");
        if (errors)
            errors->Release();
        return {};
    }
    std::vector<DWORD> t(code->GetBufferSize() / 4);
    std::memcpy(t.data(), code->GetBufferPointer(), t.size() * 4);
    code->Release();
    return t;
}

// Passes the position through a matrix the constant table sets, colour 0 times a tint.
const char* kHlslVs = R"(
float4x4 Transform : register(c0);
float4 Tint;
struct Out { float4 pos : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD0; };
Out main(float4 p : POSITION, float4 c : COLOR0, float4 t : TEXCOORD0)
{
    Out o;
    o.pos = mul(p, Transform);
    o.colour = c * Tint;
    o.uv = t.xy;
    return o;
}
)";

}  // namespace

// Constants are set through the constant tables by name, not by register number, so compiler,
// table and device have to agree on where each one lives.
TEST(ShaderDevice, HlslShadersOfEachModelDraw)
{
    ASSERT_TRUE(Dev().ok());
    IDirect3DDevice9* d = Dev().dev();
    struct HlslCase {
        const char* name;
        const char* vsProfile;
        const char* psProfile;
        const char* ps;
        bool texture;
        Vec4 expected;
    };
    // The vertex shader outputs 0.5 * Tint = (0.25, 0.125, 0.375, 1). The first row multiplies
    // that by Scale, whose rgb is 1. The second reads texel (2, 1) of the grid, 128 and 64. The
    // third adds up the three Steps to (0.75, 0.5, 0.25) and multiplies by the alpha of 1.
    const HlslCase cases[] = {
        {"vs_1_1 / ps_1_4: colour times a constant at c2",
         "vs_1_1",
         "ps_1_4",
         "float4 Scale : register(c2);\nfloat4 main(float4 c : COLOR0) : COLOR { return c * Scale; }\n",
         false,
         {0.25f, 0.125f, 0.375f, 1}},
        {"vs_2_0 / ps_2_0: tex2D of a point-sampled grid",
         "vs_2_0",
         "ps_2_0",
         "sampler2D Grid : register(s1);\nfloat4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(Grid, uv); }\n",
         true,
         {128.0f / 255, 64.0f / 255, 0, 1}},
        {"vs_3_0 / ps_3_0: a loop over a constant array",
         "vs_3_0",
         "ps_3_0",
         "float4 Steps[3];\nfloat4 main(float4 c : COLOR0) : COLOR {\n  float4 s = 0;\n"
         "  for (int i = 0; i < 3; ++i) s += Steps[i];\n  return s * c.a;\n}\n",
         false,
         {0.75f, 0.5f, 0.25f, 1}},
    };
    for (const HlslCase& c : cases) {
        LPD3DXCONSTANTTABLE vsTable = nullptr, psTable = nullptr;
        const std::vector<DWORD> vs = Hlsl(kHlslVs, c.vsProfile, &vsTable), ps = Hlsl(c.ps, c.psProfile, &psTable);
        ASSERT_FALSE(vs.empty() || ps.empty()) << c.name;
        ASSERT_TRUE(vsTable && psTable) << c.name;
        D3DXMATRIX identity;
        std::memset(&identity, 0, sizeof identity);
        for (int i = 0; i < 4; ++i)
            identity.m[i][i] = 1;
        // Writes straight into the device's constant registers. Params carries no constants in
        // this test, so Draw does not overwrite them.
        EXPECT_EQ(vsTable->SetMatrix(d, "Transform", &identity), D3D_OK) << c.name;
        const D3DXVECTOR4 tint(0.5f, 0.25f, 0.75f, 1);
        EXPECT_EQ(vsTable->SetVector(d, "Tint", &tint), D3D_OK) << c.name;
        // Scale exists in the first shader alone, and the text is searched so that the other rows
        // do not ask for an unknown name.
        if (std::string(c.ps).find("Scale") != std::string::npos) {
            const D3DXVECTOR4 scale(1, 1, 1, 2);
            EXPECT_EQ(psTable->SetVector(d, "Scale", &scale), D3D_OK);
        }
        // The handle is null for shaders without Steps, so the array is set just for the row that
        // loops over it.
        if (D3DXHANDLE steps = psTable->GetConstantByName(nullptr, "Steps")) {
            const D3DXVECTOR4 v[3] = {{0.25f, 0.25f, 0.25f, 0}, {0.25f, 0.25f, 0, 0}, {0.25f, 0, 0, 0}};
            EXPECT_EQ(psTable->SetVectorArray(d, steps, v, 3), D3D_OK);
        }
        Params p;
        p.attr[1] = {0.5f, 0.5f, 0.5f, 1};
        // Texel (2, 1) of the 4x4 grid sits under the centre pixel's coordinates.
        p.attr[3] = {0.625f, 0.375f, 0, 0};
        if (c.texture)
            p.textures = {{1, TextureFill{}}};
        D3DCOLOR got = 0;
        std::string why;
        ASSERT_TRUE(Dev().Draw(vs, ps, p, &got, &why)) << c.name << ": " << why;
        ExpectColour(got, Pack(c.expected), c.name);
        vsTable->Release();
        psTable->Release();
    }
}

TEST(ShaderDevice, HlslConstantTablePlacesEveryConstantOnItsRegisters)
{
    LPD3DXCONSTANTTABLE table = nullptr;
    // M is column-major by default, so float4x3 needs three registers, while the row_major R needs
    // four. The main function uses every constant, so that none can be dropped from the table as
    // unused.
    const std::vector<DWORD> code = Hlsl(R"(
struct Light { float3 dir; float4 colour; };
float a;
float b : register(c7);
float4x3 M;
row_major float4x3 R;
float2 arr[3];
Light L;
float4 main(float4 p : POSITION) : POSITION { return p * a * b + float4(mul(p, M), 1) + float4(mul(p, R), 0)
    + arr[2].xyxy + float4(L.dir, 0) * L.colour; }
)",
                                         "vs_2_0", &table);
    ASSERT_TRUE(table);
    // What the constant table should say about one name: first register and register count, then
    // shape and class.
    struct Want {
        const char* name;
        UINT reg, count, rows, columns, elements;
        D3DXPARAMETER_CLASS cls;
    };
    // Each top-level constant starts a register of its own; in declaration order each takes the
    // first run of free registers that holds it, around b's c7 (so arr fills the gap before it).
    const Want wants[] = {
        {"a", 0, 1, 1, 1, 1, D3DXPC_SCALAR},         {"b", 7, 1, 1, 1, 1, D3DXPC_SCALAR},
        {"M", 1, 3, 4, 3, 1, D3DXPC_MATRIX_COLUMNS}, {"R", 8, 4, 4, 3, 1, D3DXPC_MATRIX_ROWS},
        {"arr", 4, 3, 1, 2, 3, D3DXPC_VECTOR},       {"L", 12, 2, 1, 2, 1, D3DXPC_STRUCT},
    };
    // Traced in declaration order: a takes c0, b is fixed at c7, M takes c1 to c3. R needs four
    // registers and c4 to c6 are three, so it goes to c8 to c11. arr fits into c4 to c6, and L
    // follows at c12 and c13.
    for (const Want& w : wants) {
        D3DXCONSTANT_DESC desc = {};
        // Goes in as the capacity of desc, one entry, and comes back as the number of entries
        // found.
        UINT n = 1;
        ASSERT_EQ(table->GetConstantDesc(w.name, &desc, &n), D3D_OK) << w.name;
        EXPECT_EQ(desc.RegisterSet, D3DXRS_FLOAT4) << w.name;
        EXPECT_EQ(desc.RegisterIndex, w.reg) << w.name;
        EXPECT_EQ(desc.RegisterCount, w.count) << w.name;
        EXPECT_EQ(desc.Class, w.cls) << w.name;
        EXPECT_EQ(desc.Rows, w.rows) << w.name;
        EXPECT_EQ(desc.Columns, w.columns) << w.name;
        EXPECT_EQ(desc.Elements, w.elements) << w.name;
    }
    D3DXCONSTANT_DESC member = {};
    UINT n = 1;
    ASSERT_EQ(table->GetConstantDesc("L.colour", &member, &n), D3D_OK);
    // L starts at c12 and dir takes that register, although it has just three components, so
    // colour is at c13.
    EXPECT_EQ(member.RegisterIndex, 13u);
    ASSERT_EQ(table->GetConstantDesc(table->GetConstantElement("arr", 2), &member, &n), D3D_OK);
    // arr starts at c4 with one register per element, so element 2 is at c6.
    EXPECT_EQ(member.RegisterIndex, 6u);
    // The table the compile handed back is the one stored in the bytecode.
    LPD3DXCONSTANTTABLE stored = nullptr;
    ASSERT_EQ(D3DXGetShaderConstantTable(code.data(), &stored), D3D_OK);
    EXPECT_EQ(stored->GetBufferSize(), table->GetBufferSize());
    EXPECT_EQ(std::memcmp(stored->GetBufferPointer(), table->GetBufferPointer(), table->GetBufferSize()), 0);
    stored->Release();
    table->Release();
}

// What the checks in front of the HLSL parser let through: steps of variables, elements,
// members and parenthesised variables, and brackets inside strings and comments.
TEST(ShaderDevice, HlslStepsOfVariablesAndQuotedBracketsCompile)
{
    // The annotation string and both comments hold brackets that do not pair up, so a check that
    // counted them would refuse this text. The loop then steps an element, a member, a
    // parenthesised variable and a plain variable, before and after the name.
    const std::vector<DWORD> code = Hlsl(R"(
float4 Tint < string UIName = "Tint (0, 1]"; >;
float4 main(float4 uv : TEXCOORD0) : COLOR
{
    float4 a[2];
    a[0] = uv; a[1] = Tint; // a ( here
    float4 s = 0; /* and a [ here */
    for (int i = 0; i < 2; i++)
        s += abs(a[1]++) + abs(a[0].x++) + abs((uv)--) + abs(++s);
    return s;
}
)",
                                         "ps_3_0");
    EXPECT_FALSE(code.empty());
}

TEST(ShaderDevice, BadHlslGivesLocatedErrors)
{
    struct Bad {
        const char* name;
        const char* text;
        const char* profile;
        int line;
        const char* says;
    };
    // Two rows also fix the column. In main(float4 uv[2) column 24 is the closing parenthesis that
    // meets the open bracket. In abs(uv----) column 20 is the second --, which would step the
    // value left by the first.
    const Bad cases[] = {
        {"undefined name", "float4 main() : COLOR\n{\n    return missing;\n}\n", "ps_2_0", 3, "missing"},
        {"type error", "float4 main() : COLOR\n{\n    float4 v = 1;\n    return float4(v.xy, 1) + v;\n}\n", "ps_2_0", 4,
         ""},
        {"missing semicolon", "float4 main() : COLOR\n{\n    float4 v = 1\n    return v;\n}\n", "ps_2_0", 4, ""},
        {"unsupported profile", "float4 main() : COLOR { return 1; }\n", "ps_5_0", 1, "unsupported profile"},
        // An unclosed '[' in a parameter list crashed the HLSL parser; a bracket check stops it.
        {"unclosed array size of a parameter", "float4 main(float4 uv[2) : COLOR\n{\n    return uv;\n}\n", "ps_2_0", 1,
         "memory(1,24): error"},
        {"step of a value in an argument",
         "float4 main(float4 uv : TEXCOORD0) : COLOR\n{\n    return abs(uv----);\n}\n", "ps_2_0", 3,
         "memory(3,20): error"},
        {"semantic index of many digits",
         "float4 main(float4 p : POSITION66666666666666666666666) : POSITION\n{\n    return p;\n}\n", "vs_2_0", 1,
         "not supported"},
        {"cube sampler", "samplerCUBE s;\nfloat4 main(float3 d : TEXCOORD0) : COLOR { return texCUBE(s, d); }\n",
         "ps_2_0", 1, "2D"},
        {"two colour outputs",
         "struct O { float4 a : COLOR0; float4 b : COLOR1; };\nO main() { O o; o.a = 1; o.b = 0; return o; }\n",
         "ps_2_0", 1, "colour outputs"},
    };
    for (const Bad& c : cases) {
        LPD3DXBUFFER code = nullptr, errors = nullptr;
        // Called directly and not through Hlsl, which would record the expected failure as a test
        // failure.
        const HRESULT hr = D3DXCompileShader(c.text, static_cast<UINT>(std::strlen(c.text)), nullptr, nullptr, "main",
                                             c.profile, 0, &code, &errors, nullptr);
        EXPECT_EQ(hr, D3DXERR_INVALIDDATA) << c.name;
        EXPECT_EQ(code, nullptr) << c.name;
        // An ASSERT, because the message text is read from this buffer next.
        ASSERT_TRUE(errors) << c.name;
        const std::string text = static_cast<const char*>(errors->GetBufferPointer());
        EXPECT_NE(text.find("memory(" + std::to_string(c.line) + ","), std::string::npos) << c.name << ": " << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << c.name << ": " << text;
        errors->Release();
    }
}
