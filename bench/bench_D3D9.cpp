// Frame time of a 100k-triangle textured, fogged scene at 1024x768: through the Direct3D 9 layer
// and through plain OpenGL 4.5 with an equivalent hand-written shader, in the same process.
// Run with SDL_VIDEODRIVER=offscreen for a headless machine. Counters: layer_ms, gl_ms, ratio.
#include <SDL.h>
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 0
#include <GL/glcorearb.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/win32/WinWindowCore.h"

namespace {

constexpr int kW = 1024, kH = 768;
constexpr int kGrid = 224;  // 224 x 224 quads = 100352 triangles

struct Vertex {
    float x, y, z;
    float u, v;
};

void buildGrid(std::vector<Vertex>* verts, std::vector<uint32_t>* idx)
{
    for (int j = 0; j <= kGrid; ++j)
        for (int i = 0; i <= kGrid; ++i) {
            const float x = (i / float(kGrid)) * 40.f - 20.f, z = (j / float(kGrid)) * 40.f + 2.f;
            verts->push_back({x, -2.f + 0.5f * std::sin(x * 0.7f) * std::cos(z * 0.5f), z, i / 16.f, j / 16.f});
        }
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            const uint32_t a = j * (kGrid + 1) + i, b = a + 1, c = a + kGrid + 1, d = c + 1;
            idx->insert(idx->end(), {a, c, b, b, c, d});
        }
}

// Left-handed perspective projection, depth 0..1 (row-vector convention).
void perspective(float m[16])
{
    const float fov = 1.0f, aspect = float(kW) / kH, zn = 1.f, zf = 100.f;
    const float ys = 1.f / std::tan(fov / 2), xs = ys / aspect;
    const float p[16] = {xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0};
    std::memcpy(m, p, sizeof(p));
}

DWORD texel(UINT x, UINT y) { return ((x / 8 + y / 8) & 1) ? 0xFFE0C080 : 0xFF405060; }

using Clock = std::chrono::steady_clock;

// ---- the layer ---------------------------------------------------------------------------------

struct LayerScene {
    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    IDirect3DTexture9* tex = nullptr;
    PFNGLFINISHPROC finish = nullptr;
    UINT vertexCount = 0, triangles = 0;

    bool open(const std::vector<Vertex>& v, const std::vector<uint32_t>& idx)
    {
        window = SDL_CreateWindow("layer", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!window || !d3d)
            return false;
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = kW;
        pp.BackBufferHeight = kH;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = WinWrapSDLWindow(window);
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev)))
            return false;
        vertexCount = static_cast<UINT>(v.size());
        triangles = static_cast<UINT>(idx.size() / 3);
        dev->CreateVertexBuffer(vertexCount * sizeof(Vertex), D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_TEX1,
                                D3DPOOL_MANAGED, &vb, nullptr);
        dev->CreateIndexBuffer(static_cast<UINT>(idx.size() * 4), D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib,
                               nullptr);
        void* p = nullptr;
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, v.data(), v.size() * sizeof(Vertex));
        vb->Unlock();
        ib->Lock(0, 0, &p, 0);
        std::memcpy(p, idx.data(), idx.size() * 4);
        ib->Unlock();
        dev->CreateTexture(256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
        for (UINT l = 0; l < tex->GetLevelCount(); ++l) {
            D3DSURFACE_DESC d;
            tex->GetLevelDesc(l, &d);
            D3DLOCKED_RECT lr;
            tex->LockRect(l, &lr, nullptr, 0);
            for (UINT y = 0; y < d.Height; ++y)
                for (UINT x = 0; x < d.Width; ++x)
                    reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = texel(x << l, y << l);
            tex->UnlockRect(l);
        }
        D3DMATRIX proj;
        perspective(&proj.m[0][0]);
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
        dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
        dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF8090A0);
        float start = 5.f, end = 40.f;
        DWORD s, e;
        std::memcpy(&s, &start, 4);
        std::memcpy(&e, &end, 4);
        dev->SetRenderState(D3DRS_FOGSTART, s);
        dev->SetRenderState(D3DRS_FOGEND, e);
        dev->SetTexture(0, tex);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        dev->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        dev->SetStreamSource(0, vb, 0, sizeof(Vertex));
        dev->SetIndices(ib);
        finish = reinterpret_cast<PFNGLFINISHPROC>(SDL_GL_GetProcAddress("glFinish"));
        return finish != nullptr;
    }

    void frame()
    {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF8090A0, 1.f, 0);
        dev->BeginScene();
        dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount, 0, triangles);
        dev->EndScene();
        finish();
    }

    void close()
    {
        if (dev) {
            dev->SetTexture(0, nullptr);
            dev->SetStreamSource(0, nullptr, 0, 0);
            dev->SetIndices(nullptr);
        }
        for (IUnknown* u : {static_cast<IUnknown*>(tex), static_cast<IUnknown*>(vb), static_cast<IUnknown*>(ib),
                            static_cast<IUnknown*>(dev), static_cast<IUnknown*>(d3d)})
            if (u)
                u->Release();
        if (window)
            SDL_DestroyWindow(window);
    }
};

// ---- plain OpenGL --------------------------------------------------------------------------------

#define BENCH_GL(X)                                                                                    \
    X(PFNGLCREATESHADERPROC, glCreateShader) X(PFNGLSHADERSOURCEPROC, glShaderSource)                  \
    X(PFNGLCOMPILESHADERPROC, glCompileShader) X(PFNGLCREATEPROGRAMPROC, glCreateProgram)              \
    X(PFNGLATTACHSHADERPROC, glAttachShader) X(PFNGLLINKPROGRAMPROC, glLinkProgram)                    \
    X(PFNGLUSEPROGRAMPROC, glUseProgram) X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)          \
    X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv) X(PFNGLCREATEBUFFERSPROC, glCreateBuffers)        \
    X(PFNGLNAMEDBUFFERDATAPROC, glNamedBufferData) X(PFNGLCREATEVERTEXARRAYSPROC, glCreateVertexArrays) \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray) X(PFNGLENABLEVERTEXARRAYATTRIBPROC, glEnableVertexArrayAttrib) \
    X(PFNGLVERTEXARRAYATTRIBFORMATPROC, glVertexArrayAttribFormat)                                     \
    X(PFNGLVERTEXARRAYATTRIBBINDINGPROC, glVertexArrayAttribBinding)                                   \
    X(PFNGLVERTEXARRAYVERTEXBUFFERPROC, glVertexArrayVertexBuffer)                                     \
    X(PFNGLVERTEXARRAYELEMENTBUFFERPROC, glVertexArrayElementBuffer)                                   \
    X(PFNGLCREATETEXTURESPROC, glCreateTextures) X(PFNGLTEXTURESTORAGE2DPROC, glTextureStorage2D)      \
    X(PFNGLTEXTURESUBIMAGE2DPROC, glTextureSubImage2D) X(PFNGLTEXTUREPARAMETERIPROC, glTextureParameteri) \
    X(PFNGLBINDTEXTUREUNITPROC, glBindTextureUnit) X(PFNGLCREATEFRAMEBUFFERSPROC, glCreateFramebuffers) \
    X(PFNGLNAMEDFRAMEBUFFERTEXTUREPROC, glNamedFramebufferTexture)                                     \
    X(PFNGLCREATERENDERBUFFERSPROC, glCreateRenderbuffers)                                             \
    X(PFNGLNAMEDRENDERBUFFERSTORAGEPROC, glNamedRenderbufferStorage)                                   \
    X(PFNGLNAMEDFRAMEBUFFERRENDERBUFFERPROC, glNamedFramebufferRenderbuffer)                           \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer) X(PFNGLVIEWPORTPROC, glViewport)                    \
    X(PFNGLCLEARCOLORPROC, glClearColor) X(PFNGLCLEARPROC, glClear) X(PFNGLENABLEPROC, glEnable)       \
    X(PFNGLDRAWELEMENTSPROC, glDrawElements) X(PFNGLFINISHPROC, glFinish)                              \
    X(PFNGLCLIPCONTROLPROC, glClipControl) X(PFNGLGENERATETEXTUREMIPMAPPROC, glGenerateTextureMipmap)

struct GLScene {
#define BENCH_GL_DECL(t, n) t n = nullptr;
    BENCH_GL(BENCH_GL_DECL)
#undef BENCH_GL_DECL
    SDL_Window* window = nullptr;
    SDL_GLContext ctx = nullptr;
    GLsizei indexCount = 0;

    bool open(const std::vector<Vertex>& v, const std::vector<uint32_t>& idx)
    {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow("gl", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window || !(ctx = SDL_GL_CreateContext(window)))
            return false;
#define BENCH_GL_LOAD(t, n) n = reinterpret_cast<t>(SDL_GL_GetProcAddress(#n)); if (!n) return false;
        BENCH_GL(BENCH_GL_LOAD)
#undef BENCH_GL_LOAD
        const char* vs = R"(#version 450 core
layout(location = 0) in vec3 p; layout(location = 1) in vec2 t;
uniform mat4 proj; out vec2 uv; out float fog;
void main() { vec4 c = proj * vec4(p, 1.0); gl_Position = vec4(c.x, -c.y, c.z, c.w);
  uv = t; fog = clamp((40.0 - p.z) / 35.0, 0.0, 1.0); })";
        const char* fs = R"(#version 450 core
in vec2 uv; in float fog; uniform sampler2D tex; out vec4 o;
void main() { vec4 c = texture(tex, uv); o = vec4(mix(vec3(0.5, 0.565, 0.627), c.rgb, fog), c.a); })";
        GLuint prog = glCreateProgram();
        for (auto [type, src] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
            GLuint s = glCreateShader(type);
            glShaderSource(s, 1, &src, nullptr);
            glCompileShader(s);
            glAttachShader(prog, s);
        }
        glLinkProgram(prog);
        glUseProgram(prog);
        float proj[16];
        perspective(proj);
        glUniformMatrix4fv(glGetUniformLocation(prog, "proj"), 1, GL_FALSE, proj);
        GLuint buf[2], vao;
        glCreateBuffers(2, buf);
        glNamedBufferData(buf[0], static_cast<GLsizeiptr>(v.size() * sizeof(Vertex)), v.data(), GL_STATIC_DRAW);
        glNamedBufferData(buf[1], static_cast<GLsizeiptr>(idx.size() * 4), idx.data(), GL_STATIC_DRAW);
        glCreateVertexArrays(1, &vao);
        glEnableVertexArrayAttrib(vao, 0);
        glEnableVertexArrayAttrib(vao, 1);
        glVertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribFormat(vao, 1, 2, GL_FLOAT, GL_FALSE, 12);
        glVertexArrayAttribBinding(vao, 0, 0);
        glVertexArrayAttribBinding(vao, 1, 0);
        glVertexArrayVertexBuffer(vao, 0, buf[0], 0, sizeof(Vertex));
        glVertexArrayElementBuffer(vao, buf[1]);
        glBindVertexArray(vao);
        indexCount = static_cast<GLsizei>(idx.size());
        GLuint tex;
        glCreateTextures(GL_TEXTURE_2D, 1, &tex);
        glTextureStorage2D(tex, 9, GL_RGBA8, 256, 256);
        std::vector<DWORD> px(256 * 256);
        for (UINT y = 0; y < 256; ++y)
            for (UINT x = 0; x < 256; ++x)
                px[y * 256 + x] = texel(x, y);
        glTextureSubImage2D(tex, 0, 0, 0, 256, 256, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
        glGenerateTextureMipmap(tex);
        glTextureParameteri(tex, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTextureParameteri(tex, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTextureUnit(0, tex);
        GLuint fbo, color, depth;
        glCreateFramebuffers(1, &fbo);
        glCreateTextures(GL_TEXTURE_2D, 1, &color);
        glTextureStorage2D(color, 1, GL_RGBA8, kW, kH);
        glCreateRenderbuffers(1, &depth);
        glNamedRenderbufferStorage(depth, GL_DEPTH24_STENCIL8, kW, kH);
        glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, color, 0);
        glNamedFramebufferRenderbuffer(fbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, kW, kH);
        glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
        glEnable(GL_DEPTH_TEST);
        glClearColor(0.5f, 0.565f, 0.627f, 1.f);
        return true;
    }

    void frame()
    {
        SDL_GL_MakeCurrent(window, ctx);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, nullptr);
        glFinish();
    }

    void close()
    {
        if (ctx)
            SDL_GL_DeleteContext(ctx);
        if (window)
            SDL_DestroyWindow(window);
    }
};

void BM_FoggedTexturedScene(benchmark::State& state)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no video");
        return;
    }
    std::vector<Vertex> v;
    std::vector<uint32_t> idx;
    buildGrid(&v, &idx);
    LayerScene layer;
    GLScene gl;
    if (!layer.open(v, idx) || !gl.open(v, idx)) {
        state.SkipWithError("no OpenGL 4.5 device");
        layer.close();
        gl.close();
        return;
    }
    // Warm up: program builds and uploads happen outside the timed frames.
    layer.frame();
    gl.frame();
    double layerTime = 0, glTime = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        layer.frame();
        auto t1 = Clock::now();
        gl.frame();
        auto t2 = Clock::now();
        layerTime += std::chrono::duration<double, std::milli>(t1 - t0).count();
        glTime += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["layer_ms"] = layerTime / n;
    state.counters["gl_ms"] = glTime / n;
    state.counters["ratio"] = glTime > 0 ? layerTime / glTime : 0;
    state.counters["triangles"] = static_cast<double>(idx.size() / 3);
    gl.close();
    layer.close();
}
BENCHMARK(BM_FoggedTexturedScene)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
