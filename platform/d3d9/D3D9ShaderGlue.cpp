// GLSL glue around translated shaders.
#include "platform/d3d9/D3D9ShaderGlue.h"

#include "platform/d3d9/d3d9types.h"

namespace zyn::d3d9 {

namespace {

// zyn_emit_position: Direct3D clip space to ours, as the fixed-function programs do it (y flipped
// for top-row-first framebuffers, D3D's integer pixel centres onto GL's half-integer ones).
const char* kVSPrelude = R"(#version 450 core
uniform vec4 zyn_vc[256];
uniform ivec4 zyn_vi[16];
uniform bool zyn_vb[16];
uniform vec4 u_viewport;
uniform vec4 u_fogParams;
out vec4 zyn_oD0, zyn_oD1;
out vec4 zyn_oT[8];
out float zyn_oFog;
out float zyn_fogDepth;
void zyn_emit_position(vec4 oPos)
{
    gl_Position = vec4(oPos.x + oPos.w / u_viewport.z, -oPos.y + oPos.w / u_viewport.w, oPos.z, oPos.w);
}
void zyn_emit_point_size(float s) { gl_PointSize = s; }
)";

const char* kPSPrelude = R"(#version 450 core
in vec4 zyn_oD0, zyn_oD1;
in vec4 zyn_oT[8];
in float zyn_oFog;
in float zyn_fogDepth;
uniform sampler2D zyn_tex0, zyn_tex1, zyn_tex2, zyn_tex3, zyn_tex4, zyn_tex5, zyn_tex6, zyn_tex7,
    zyn_tex8, zyn_tex9, zyn_tex10, zyn_tex11, zyn_tex12, zyn_tex13, zyn_tex14, zyn_tex15;
uniform vec4 zyn_pc[32];
uniform ivec4 zyn_pi[16];
uniform bool zyn_pb[16];
uniform mat2 zyn_bumpmat[8];
uniform float zyn_lumscale[8], zyn_lumoffset[8];
uniform vec4 u_fogParams;
uniform vec4 u_fogColor;
uniform float u_alphaRef;
layout(location = 0) out vec4 o_color;
)";

}  // namespace

std::string ShaderVertexSource(const std::string& glsl, bool writesFog, const FFKey& key)
{
    std::string s =
        std::string(kVSPrelude) + glsl +
        "\nvoid main()\n{\n    zyn_oD0 = vec4(1.0);\n    zyn_oD1 = vec4(1.0);\n"
        "    for (int i = 0; i < 8; ++i) zyn_oT[i] = vec4(0.0);\n    zyn_oFog = 1.0;\n    zyn_fogDepth = 0.0;\n"
        "    zyn_vs_main();\n    zyn_fogDepth = gl_Position.w;\n";
    if (key.fogEnable && !key.fogTableMode && !writesFog)
        s += "    zyn_oFog = 1.0;\n";
    s += "}\n";
    return s;
}

std::string ShaderPixelSource(const std::string& glsl, const FFKey& key)
{
    std::string s =
        std::string(kPSPrelude) + kFFFogFactorGlsl + glsl + "\nvoid main()\n{\n    vec4 c = zyn_ps_main();\n";
    if (key.fogEnable) {
        if (key.fogTableMode)
            s += "    c.rgb = mix(u_fogColor.rgb, c.rgb, zyn_fog_factor(" + std::to_string(key.fogTableMode) +
                 ", zyn_fogDepth));\n";
        else
            s += "    c.rgb = mix(u_fogColor.rgb, c.rgb, clamp(zyn_oFog, 0.0, 1.0));\n";
    }
    if (key.alphaTest && key.alphaFunc != D3DCMP_ALWAYS) {
        static const char* cmp[] = {"", "false", "<", "==", "<=", ">", "!=", ">=", "true"};
        s += std::string("    if (!(floor(clamp(c.a, 0.0, 1.0) * 255.0 + 0.5) ") + cmp[key.alphaFunc] +
             " u_alphaRef)) discard;\n";
    }
    s += "    o_color = c;\n}\n";
    return s;
}

}  // namespace zyn::d3d9
