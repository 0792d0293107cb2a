// State numbers, documented defaults and the state-block type masks.
#include "platform/d3d9/D3D9State.h"

#include <cstring>

namespace zyn::d3d9 {

namespace {

constexpr DWORD kRenderStates[] = {
    7,   8,   9,   14,  15,  16,  19,  20,  22,  23,  24,  25,  26,  27,  28,  29,  34,  35,  36,  37,  38,
    48,  52,  53,  54,  55,  56,  57,  58,  59,  60,  128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 139,
    140, 141, 142, 143, 145, 146, 147, 148, 151, 152, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 165,
    166, 167, 168, 170, 171, 172, 173, 174, 175, 176, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188,
    189, 190, 191, 192, 193, 194, 195, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209};

// Render states of a D3DSBT_PIXELSTATE block, from the documented list.
constexpr DWORD kPixelRenderStates[] = {D3DRS_ZENABLE,
                                        D3DRS_FILLMODE,
                                        D3DRS_SHADEMODE,
                                        D3DRS_ZWRITEENABLE,
                                        D3DRS_ALPHATESTENABLE,
                                        D3DRS_LASTPIXEL,
                                        D3DRS_SRCBLEND,
                                        D3DRS_DESTBLEND,
                                        D3DRS_ZFUNC,
                                        D3DRS_ALPHAREF,
                                        D3DRS_ALPHAFUNC,
                                        D3DRS_DITHERENABLE,
                                        D3DRS_ALPHABLENDENABLE,
                                        D3DRS_FOGSTART,
                                        D3DRS_FOGEND,
                                        D3DRS_FOGDENSITY,
                                        D3DRS_STENCILENABLE,
                                        D3DRS_STENCILFAIL,
                                        D3DRS_STENCILZFAIL,
                                        D3DRS_STENCILPASS,
                                        D3DRS_STENCILFUNC,
                                        D3DRS_STENCILREF,
                                        D3DRS_STENCILMASK,
                                        D3DRS_STENCILWRITEMASK,
                                        D3DRS_TEXTUREFACTOR,
                                        D3DRS_WRAP0,
                                        D3DRS_WRAP1,
                                        D3DRS_WRAP2,
                                        D3DRS_WRAP3,
                                        D3DRS_WRAP4,
                                        D3DRS_WRAP5,
                                        D3DRS_WRAP6,
                                        D3DRS_WRAP7,
                                        D3DRS_COLORWRITEENABLE,
                                        D3DRS_BLENDOP,
                                        D3DRS_SCISSORTESTENABLE,
                                        D3DRS_SLOPESCALEDEPTHBIAS,
                                        D3DRS_ANTIALIASEDLINEENABLE,
                                        D3DRS_TWOSIDEDSTENCILMODE,
                                        D3DRS_CCW_STENCILFAIL,
                                        D3DRS_CCW_STENCILZFAIL,
                                        D3DRS_CCW_STENCILPASS,
                                        D3DRS_CCW_STENCILFUNC,
                                        D3DRS_COLORWRITEENABLE1,
                                        D3DRS_COLORWRITEENABLE2,
                                        D3DRS_COLORWRITEENABLE3,
                                        D3DRS_BLENDFACTOR,
                                        D3DRS_SRGBWRITEENABLE,
                                        D3DRS_DEPTHBIAS,
                                        D3DRS_WRAP8,
                                        D3DRS_WRAP9,
                                        D3DRS_WRAP10,
                                        D3DRS_WRAP11,
                                        D3DRS_WRAP12,
                                        D3DRS_WRAP13,
                                        D3DRS_WRAP14,
                                        D3DRS_WRAP15,
                                        D3DRS_SEPARATEALPHABLENDENABLE,
                                        D3DRS_SRCBLENDALPHA,
                                        D3DRS_DESTBLENDALPHA,
                                        D3DRS_BLENDOPALPHA};

constexpr DWORD kVertexRenderStates[] = {D3DRS_CULLMODE,
                                         D3DRS_FOGENABLE,
                                         D3DRS_FOGCOLOR,
                                         D3DRS_FOGTABLEMODE,
                                         D3DRS_FOGSTART,
                                         D3DRS_FOGEND,
                                         D3DRS_FOGDENSITY,
                                         D3DRS_RANGEFOGENABLE,
                                         D3DRS_AMBIENT,
                                         D3DRS_COLORVERTEX,
                                         D3DRS_FOGVERTEXMODE,
                                         D3DRS_CLIPPING,
                                         D3DRS_LIGHTING,
                                         D3DRS_NORMALIZENORMALS,
                                         D3DRS_LOCALVIEWER,
                                         D3DRS_EMISSIVEMATERIALSOURCE,
                                         D3DRS_AMBIENTMATERIALSOURCE,
                                         D3DRS_DIFFUSEMATERIALSOURCE,
                                         D3DRS_SPECULARMATERIALSOURCE,
                                         D3DRS_VERTEXBLEND,
                                         D3DRS_CLIPPLANEENABLE,
                                         D3DRS_POINTSIZE,
                                         D3DRS_POINTSIZE_MIN,
                                         D3DRS_POINTSPRITEENABLE,
                                         D3DRS_POINTSCALEENABLE,
                                         D3DRS_POINTSCALE_A,
                                         D3DRS_POINTSCALE_B,
                                         D3DRS_POINTSCALE_C,
                                         D3DRS_MULTISAMPLEANTIALIAS,
                                         D3DRS_MULTISAMPLEMASK,
                                         D3DRS_PATCHEDGESTYLE,
                                         D3DRS_POINTSIZE_MAX,
                                         D3DRS_INDEXEDVERTEXBLENDENABLE,
                                         D3DRS_TWEENFACTOR,
                                         D3DRS_POSITIONDEGREE,
                                         D3DRS_NORMALDEGREE,
                                         D3DRS_MINTESSELLATIONLEVEL,
                                         D3DRS_MAXTESSELLATIONLEVEL,
                                         D3DRS_ADAPTIVETESS_X,
                                         D3DRS_ADAPTIVETESS_Y,
                                         D3DRS_ADAPTIVETESS_Z,
                                         D3DRS_ADAPTIVETESS_W,
                                         D3DRS_ENABLEADAPTIVETESSELLATION,
                                         D3DRS_SPECULARENABLE,
                                         D3DRS_SHADEMODE};

constexpr DWORD kPixelTSS[] = {D3DTSS_COLOROP,        D3DTSS_COLORARG1,
                               D3DTSS_COLORARG2,      D3DTSS_ALPHAOP,
                               D3DTSS_ALPHAARG1,      D3DTSS_ALPHAARG2,
                               D3DTSS_BUMPENVMAT00,   D3DTSS_BUMPENVMAT01,
                               D3DTSS_BUMPENVMAT10,   D3DTSS_BUMPENVMAT11,
                               D3DTSS_TEXCOORDINDEX,  D3DTSS_BUMPENVLSCALE,
                               D3DTSS_BUMPENVLOFFSET, D3DTSS_TEXTURETRANSFORMFLAGS,
                               D3DTSS_COLORARG0,      D3DTSS_ALPHAARG0,
                               D3DTSS_RESULTARG,      D3DTSS_CONSTANT};
constexpr DWORD kVertexTSS[] = {D3DTSS_TEXCOORDINDEX, D3DTSS_TEXTURETRANSFORMFLAGS};

bool in(const DWORD* list, size_t n, DWORD v)
{
    for (size_t i = 0; i < n; ++i)
        if (list[i] == v)
            return true;
    return false;
}

}  // namespace

bool IsRenderState(DWORD s) { return in(kRenderStates, std::size(kRenderStates), s); }

bool IsTextureStageState(DWORD t) { return in(kPixelTSS, std::size(kPixelTSS), t); }

bool IsSamplerState(DWORD t) { return t >= D3DSAMP_ADDRESSU && t <= D3DSAMP_DMAPOFFSET; }

int TransformSlot(DWORD s)
{
    if (s == D3DTS_VIEW)
        return kSlotView;
    if (s == D3DTS_PROJECTION)
        return kSlotProjection;
    if (s >= D3DTS_TEXTURE0 && s <= D3DTS_TEXTURE7)
        return kSlotTexture0 + static_cast<int>(s - D3DTS_TEXTURE0);
    if (s >= 256 && s < 512)
        return kSlotWorld0 + static_cast<int>(s - 256);
    return -1;
}

D3DTRANSFORMSTATETYPE TransformFromSlot(int slot)
{
    if (slot == kSlotView)
        return D3DTS_VIEW;
    if (slot == kSlotProjection)
        return D3DTS_PROJECTION;
    if (slot < kSlotWorld0)
        return static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + slot - kSlotTexture0);
    return static_cast<D3DTRANSFORMSTATETYPE>(256 + slot - kSlotWorld0);
}

void StateSet::setDefaults(UINT w, UINT h, bool hasDepth)
{
    std::memset(rs, 0, sizeof(rs));
    auto f = [](float v) { return FloatBits(v); };
    rs[D3DRS_ZENABLE] = hasDepth ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGSTART] = f(0.f);
    rs[D3DRS_FOGEND] = f(1.f);
    rs[D3DRS_FOGDENSITY] = f(1.f);
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_POINTSIZE] = f(1.f);
    rs[D3DRS_POINTSIZE_MIN] = f(1.f);
    rs[D3DRS_POINTSCALE_A] = f(1.f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_POINTSIZE_MAX] = f(64.f);
    rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] =
        rs[D3DRS_COLORWRITEENABLE3] = 0xF;
    rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    rs[D3DRS_POSITIONDEGREE] = D3DDEGREE_CUBIC;
    rs[D3DRS_NORMALDEGREE] = D3DDEGREE_LINEAR;
    rs[D3DRS_MINTESSELLATIONLEVEL] = rs[D3DRS_MAXTESSELLATIONLEVEL] = f(1.f);
    rs[D3DRS_ADAPTIVETESS_Z] = f(1.f);
    rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;

    for (UINT s = 0; s < kMaxStages; ++s) {
        std::memset(tss[s], 0, sizeof(tss[s]));
        tss[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        tss[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        tss[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
        tss[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        tss[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        tss[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        tss[s][D3DTSS_TEXCOORDINDEX] = s;
        tss[s][D3DTSS_COLORARG0] = tss[s][D3DTSS_ALPHAARG0] = tss[s][D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    for (UINT s = 0; s < kMaxSamplers; ++s) {
        std::memset(samp[s], 0, sizeof(samp[s]));
        samp[s][D3DSAMP_ADDRESSU] = samp[s][D3DSAMP_ADDRESSV] = samp[s][D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        samp[s][D3DSAMP_MAGFILTER] = samp[s][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        samp[s][D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        samp[s][D3DSAMP_MAXANISOTROPY] = 1;
    }
    static const D3DMATRIX identity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
    for (auto& m : transforms)
        m = identity;
    material = {};
    viewport = {0, 0, w, h, 0.f, 1.f};
    scissor = {0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    lights.clear();
    for (auto& t : textures)
        t.reset(nullptr);
    for (auto& s : streams) {
        s.buffer.reset(nullptr);
        s.offset = s.stride = 0;
        s.freq = 1;
    }
    indices.reset(nullptr);
    decl.reset(nullptr);
    fvf = 0;
    vs.reset(nullptr);
    ps.reset(nullptr);
    std::memset(vsF, 0, sizeof(vsF));
    std::memset(vsI, 0, sizeof(vsI));
    std::memset(vsB, 0, sizeof(vsB));
    std::memset(psF, 0, sizeof(psF));
    std::memset(psI, 0, sizeof(psI));
    std::memset(psB, 0, sizeof(psB));
}

void StateSet::clearMasks()
{
    rsSet.reset();
    for (auto& m : tssSet)
        m.reset();
    for (auto& m : sampSet)
        m.reset();
    transformSet.reset();
    textureSet.reset();
    streamSet.reset();
    freqSet.reset();
    vsFSet.reset();
    psFSet.reset();
    vsISet.reset();
    psISet.reset();
    vsBSet.reset();
    psBSet.reset();
    materialSet = viewportSet = scissorSet = indicesSet = declSet = vsSet = psSet = false;
    for (auto& [i, l] : lights)
        l.lightSet = l.enableSet = false;
}

void StateSet::markType(D3DSTATEBLOCKTYPE type, const StateSet& current)
{
    const bool all = type == D3DSBT_ALL;
    const bool pixel = all || type == D3DSBT_PIXELSTATE;
    const bool vertex = all || type == D3DSBT_VERTEXSTATE;
    if (all) {
        for (DWORD s : kRenderStates)
            rsSet.set(s);
    } else {
        if (pixel)
            for (DWORD s : kPixelRenderStates)
                rsSet.set(s);
        if (vertex)
            for (DWORD s : kVertexRenderStates)
                rsSet.set(s);
    }
    for (UINT st = 0; st < kMaxStages; ++st) {
        if (pixel)
            for (DWORD t : kPixelTSS)
                tssSet[st].set(t);
        if (vertex)
            for (DWORD t : kVertexTSS)
                tssSet[st].set(t);
    }
    if (pixel)
        for (auto& m : sampSet)
            for (DWORD t = D3DSAMP_ADDRESSU; t <= D3DSAMP_DMAPOFFSET; ++t)
                m.set(t);
    if (vertex) {
        lights = current.lights;
        for (auto& [i, l] : lights)
            l.lightSet = l.enableSet = true;
        vsSet = true;
        vsFSet.set();
        vsISet.set();
        vsBSet.set();
        declSet = true;
        freqSet.set();
    }
    if (pixel) {
        psSet = true;
        psFSet.set();
        psISet.set();
        psBSet.set();
    }
    if (all) {
        transformSet.set();
        textureSet.set();
        streamSet.set();
        materialSet = viewportSet = scissorSet = indicesSet = true;
    }
}

}  // namespace zyn::d3d9
