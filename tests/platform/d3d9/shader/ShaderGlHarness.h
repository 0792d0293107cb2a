// A minimal GL 4.5 host for translated shaders, for tests only: a headless SDL context, the
// device's own GLSL glue (D3D9ShaderGlue.h), a 4x4 float render target and a quad.
// It checks the translator on its own; the device tests check the same shaders through the D3D9 API.
// Test thread only.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "platform/win32/WinTypes.h"

namespace zyn::shader::test {

using Vec4 = std::array<float, 4>;

struct Texture {
    int width = 1, height = 1;
    std::vector<Vec4> texels;  // row 0 first; sampled with nearest filtering and repeat
};

struct DrawParams {
    std::map<int, Vec4> vsConst, psConst;
    std::map<int, std::array<int, 4>> vsInt;
    std::map<int, bool> vsBool;
    std::map<int, Vec4> attribs;  // constant value of input register vR (R > 0; v0 is the quad)
    std::map<int, Texture> textures;
    std::map<int, Vec4> bumpMat;  // stage -> (M00, M01, M10, M11)
    std::map<int, float> lumScale, lumOffset;
    float depthClear = -1;  // >= 0: depth test GL_LESS against this cleared depth (the quad is at 0.5)
};

class GlHarness {
public:
    GlHarness();
    ~GlHarness();
    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }

    // Translates and builds a program; empty on success, else the reason (translator or GL log).
    std::string Build(const std::vector<DWORD>& vs, const std::vector<DWORD>& ps, unsigned* program);
    void Release(unsigned program);
    // Draws the quad with the two shaders and reads the centre pixel.
    bool Draw(const std::vector<DWORD>& vs, const std::vector<DWORD>& ps, const DrawParams& params, Vec4* out,
              std::string* why);

private:
    bool ok_ = false;
    std::string why_;
    void* window_ = nullptr;
    void* context_ = nullptr;
    unsigned fbo_ = 0, colour_ = 0, depth_ = 0, vao_ = 0, vbo_ = 0;
};

}  // namespace zyn::shader::test
