// GL host for translated shaders (tests only).
#include "ShaderGlHarness.h"

// Runs a pair of Direct3D shaders on plain OpenGL and returns one pixel of the result as floats.
// The constructor sets up a context, a float framebuffer and a quad that later draws share;
// callers check ok() before using them. Draw calls Build, which parses, translates, wraps,
// compiles and links the two token arrays, then loads the parameters by uniform name, draws and
// reads back. Errors travel as text, where an empty string means success. The macro has to precede
// the GL header, which declares the function prototypes only when it is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL.h>

#include "platform/d3d9/D3D9ShaderGlue.h"
#include "platform/d3d9/shader/ShaderTranslator.h"

namespace zyn::shader::test {
namespace {

// Sets *out only on success. The source is appended to the log, so a failure gives a non-empty
// string even if the driver's log is empty, and Build can test for that alone.
std::string CompileOne(GLenum kind, const std::string& text, GLuint* out)
{
    GLuint sh = glCreateShader(kind);
    const char* src = text.c_str();
    glShaderSource(sh, 1, &src, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[4096] = {};
        glGetShaderInfoLog(sh, sizeof log, nullptr, log);
        glDeleteShader(sh);
        return std::string(log) + "\n--- source ---\n" + text;
    }
    *out = sh;
    return {};
}

}  // namespace

// Each early return leaves ok_ false with the reason in why_; the destructor copes with whatever
// was made by then.
GlHarness::GlHarness()
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        why_ = SDL_GetError();
        return;
    }
    // SDL reads these attributes when it creates the window and context, so they must be set
    // first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* w = SDL_CreateWindow("shader test", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w) {
        why_ = SDL_GetError();
        return;
    }
    window_ = w;
    SDL_GLContext c = SDL_GL_CreateContext(w);
    if (!c) {
        why_ = SDL_GetError();
        return;
    }
    context_ = c;
    glGenFramebuffers(1, &fbo_);
    glGenTextures(1, &colour_);
    glBindTexture(GL_TEXTURE_2D, colour_);
    // A float format keeps results below 0 or above 1 unclamped, so a test sees the shader's exact
    // output.
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA32F, 4, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, 4, 4);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        why_ = "float render target incomplete";
        return;
    }
    // Four xyzw corners in triangle strip order, fed to attribute 0.
    const float quad[] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1};
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(1, &vbo_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    ok_ = true;
}

// The framebuffer, textures and buffers go with the context. SDL_Quit shuts down SDL for the whole
// process, so nothing else may still be using it.
GlHarness::~GlHarness()
{
    if (context_)
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    if (window_)
        SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
    SDL_Quit();
}

// On success the caller owns *program and frees it with Release or glDeleteProgram; on failure
// *program is untouched. The prefix of the returned text tells which stage and shader failed.
std::string GlHarness::Build(const std::vector<DWORD>& vs, const std::vector<DWORD>& ps, unsigned* program)
{
    ShaderInfo vi, pi;
    if (FAILED(ParseShader(vs.data(), vs.size(), &vi)))
        return "vertex shader refused";
    if (FAILED(ParseShader(ps.data(), ps.size(), &pi)))
        return "pixel shader refused";
    std::string err;
    const std::string vt = TranslateShader(vs.data(), vi, &err);
    if (vt.empty())
        return "vertex translation: " + err;
    const std::string pt = TranslateShader(ps.data(), pi, &err);
    if (pt.empty())
        return "pixel translation: " + err;
    // The device's own glue with no fog and no alpha test: what these shaders get on a device.
    const zyn::d3d9::FFKey plain;
    GLuint v = 0, p = 0;
    std::string log = CompileOne(GL_VERTEX_SHADER, zyn::d3d9::ShaderVertexSource(vt, vi.writesFog, plain), &v);
    if (!log.empty())
        return "vertex: " + log;
    log = CompileOne(GL_FRAGMENT_SHADER, zyn::d3d9::ShaderPixelSource(pt, plain), &p);
    if (!log.empty()) {
        glDeleteShader(v);
        return "pixel: " + log;
    }
    GLuint prog = glCreateProgram();
    glAttachShader(prog, v);
    glAttachShader(prog, p);
    glLinkProgram(prog);
    // Attached shaders are only marked for deletion here and go away with the program.
    glDeleteShader(v);
    glDeleteShader(p);
    GLint ok = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[4096] = {};
        glGetProgramInfoLog(prog, sizeof buf, nullptr, buf);
        glDeleteProgram(prog);
        return std::string("link: ") + buf;
    }
    *program = prog;
    return {};
}

void GlHarness::Release(unsigned program)
{
    if (program)
        glDeleteProgram(program);
}

bool GlHarness::Draw(const std::vector<DWORD>& vs, const std::vector<DWORD>& ps, const DrawParams& params, Vec4* out,
                     std::string* why)
{
    GLuint prog = 0;
    std::string err = Build(vs, ps, &prog);
    if (!err.empty()) {
        *why = err;
        return false;
    }
    glUseProgram(prog);
    // The glue moves Direct3D's pixel centres by half a pixel of this viewport.
    const float viewport[4] = {0, 0, 4, 4};
    // glUniform calls act on the program in use, so they must follow glUseProgram. An unknown name
    // gives location -1, which GL ignores, so setting a register the shader never reads is no
    // error.
    glUniform4fv(glGetUniformLocation(prog, "u_viewport"), 1, viewport);
    for (const auto& [i, v] : params.vsConst)
        glUniform4fv(glGetUniformLocation(prog, ("zyn_vc[" + std::to_string(i) + "]").c_str()), 1, v.data());
    for (const auto& [i, v] : params.vsInt)
        glUniform4iv(glGetUniformLocation(prog, ("zyn_vi[" + std::to_string(i) + "]").c_str()), 1, v.data());
    for (const auto& [i, v] : params.vsBool)
        glUniform1i(glGetUniformLocation(prog, ("zyn_vb[" + std::to_string(i) + "]").c_str()), v ? 1 : 0);
    for (const auto& [i, v] : params.psConst)
        glUniform4fv(glGetUniformLocation(prog, ("zyn_pc[" + std::to_string(i) + "]").c_str()), 1, v.data());
    for (const auto& [i, v] : params.bumpMat)
        glUniformMatrix2fv(glGetUniformLocation(prog, ("zyn_bumpmat[" + std::to_string(i) + "]").c_str()), 1, GL_FALSE,
                           v.data());
    for (const auto& [i, v] : params.lumScale)
        glUniform1f(glGetUniformLocation(prog, ("zyn_lumscale[" + std::to_string(i) + "]").c_str()), v);
    for (const auto& [i, v] : params.lumOffset)
        glUniform1f(glGetUniformLocation(prog, ("zyn_lumoffset[" + std::to_string(i) + "]").c_str()), v);
    // Sets the constant that an attribute without an enabled array supplies. It is context state
    // and lasts into later draws.
    for (const auto& [i, v] : params.attribs)
        glVertexAttrib4fv(static_cast<GLuint>(i), v.data());
    std::vector<GLuint> textures;
    for (const auto& [stage, tex] : params.textures) {
        GLuint t = 0;
        glGenTextures(1, &t);
        textures.push_back(t);
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
        glBindTexture(GL_TEXTURE_2D, t);
        // The texels must hold width * height entries.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, tex.width, tex.height, 0, GL_RGBA, GL_FLOAT, tex.texels.data());
        // The default minifying filter wants mipmaps; with level 0 alone the texture would be
        // incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glUniform1i(glGetUniformLocation(prog, ("zyn_tex" + std::to_string(stage)).c_str()), stage);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, 4, 4);
    // Marks pixels that were not drawn: if the shader discards the fragment or the depth test
    // rejects it, *out reads -7 in all four channels.
    const float clear[4] = {-7, -7, -7, -7};
    glClearBufferfv(GL_COLOR, 0, clear);
    if (params.depthClear >= 0) {
        glClearBufferfv(GL_DEPTH, 0, &params.depthClear);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
    } else {
        // Needed because an earlier Draw may have left the test enabled.
        glDisable(GL_DEPTH_TEST);
    }
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    float px[4] = {};
    glReadPixels(2, 2, 1, 1, GL_RGBA, GL_FLOAT, px);
    for (int i = 0; i < 4; ++i)
        (*out)[i] = px[i];
    glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    glDeleteProgram(prog);
    // Also picks up an error left by an earlier call. *out has already been written by then, so
    // use it only when true is returned.
    GLenum e = glGetError();
    if (e != GL_NO_ERROR) {
        *why = "GL error " + std::to_string(e);
        return false;
    }
    return true;
}

}  // namespace zyn::shader::test
