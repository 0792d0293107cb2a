/*
 * Turns effect state names and value names into Direct3D 9 numbers and tells what type of value a
 * state takes. A state name goes through FindPassState or FindSamplerState, which fill a
 * StateTarget from constant tables; the family found there tells FindEnumValue which group of
 * value names to search. StateValueType works without names: it gets the same value type back from
 * a stored kind and id. Render, stage and sampler types come from one set of rows for both uses,
 * but light and material types are written twice and must agree. Calls may come in any order.
 */
#include "platform/d3dx9/effect/FxStates.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <iterator>

#include "platform/d3d9/d3d9types.h"

namespace zyn::fx {

namespace {

// One symbolic value of an enumerated state. The same word can stand for different numbers, so a
// row is identified by family and name together: "ADD" is 1 as a BLENDOP but 7 as a TOP, and
// "ZERO" is 1 as a BLEND but 2 as a STENCILOP.
struct FamilyValue {
    // Also the index of the matching entry in kFamilyPrefix, so the two tables have to use the
    // same family for a name.
    Family family;
    // Stored without the Direct3D prefix, because FindEnumValue cuts the prefix off before it
    // compares. A row that kept its prefix would not match when searched by its own family.
    const char* name;
    // Held as a DWORD whatever enum it came from, so values of unrelated enums can share one
    // table.
    DWORD value;
};
// One render, stage or sampler state. The row has no StateKind, since each table of these rows
// holds a single kind, which the caller of FindIn supplies.
struct StateName {
    // Written without D3DRS_, D3DTSS_ or D3DSAMP_. Unlike value names, state names get no prefix
    // cut off in the lookups, so only this short form matches.
    const char* name;
    // Unique only within its own table: 7 is ZENABLE as a render state, BUMPENVMAT00 as a stage
    // state and MIPFILTER as a sampler state. It has no meaning without the kind.
    DWORD id;
    // Read by the name lookups and by StateValueType, so a change here alters both how a name
    // resolves and how a stored assignment is typed.
    ValueType type;
    // Set to a real family exactly when type is Enum; the other rows carry Family::None because
    // they have no value names of their own.
    Family family;
};

// Generated from the Direct3D 9 state and value names of platform/d3d9/d3d9types.h.
const FamilyValue kFamilyValues[] = {
    {Family::ZB, "FALSE", static_cast<DWORD>(D3DZB_FALSE)},
    {Family::ZB, "TRUE", static_cast<DWORD>(D3DZB_TRUE)},
    {Family::ZB, "USEW", static_cast<DWORD>(D3DZB_USEW)},
    {Family::FILL, "POINT", static_cast<DWORD>(D3DFILL_POINT)},
    {Family::FILL, "SOLID", static_cast<DWORD>(D3DFILL_SOLID)},
    {Family::FILL, "WIREFRAME", static_cast<DWORD>(D3DFILL_WIREFRAME)},
    {Family::SHADE, "FLAT", static_cast<DWORD>(D3DSHADE_FLAT)},
    {Family::SHADE, "GOURAUD", static_cast<DWORD>(D3DSHADE_GOURAUD)},
    {Family::SHADE, "PHONG", static_cast<DWORD>(D3DSHADE_PHONG)},
    {Family::BLEND, "BLENDFACTOR", static_cast<DWORD>(D3DBLEND_BLENDFACTOR)},
    {Family::BLEND, "BOTHINVSRCALPHA", static_cast<DWORD>(D3DBLEND_BOTHINVSRCALPHA)},
    {Family::BLEND, "BOTHSRCALPHA", static_cast<DWORD>(D3DBLEND_BOTHSRCALPHA)},
    {Family::BLEND, "DESTALPHA", static_cast<DWORD>(D3DBLEND_DESTALPHA)},
    {Family::BLEND, "DESTCOLOR", static_cast<DWORD>(D3DBLEND_DESTCOLOR)},
    {Family::BLEND, "INVBLENDFACTOR", static_cast<DWORD>(D3DBLEND_INVBLENDFACTOR)},
    {Family::BLEND, "INVDESTALPHA", static_cast<DWORD>(D3DBLEND_INVDESTALPHA)},
    {Family::BLEND, "INVDESTCOLOR", static_cast<DWORD>(D3DBLEND_INVDESTCOLOR)},
    {Family::BLEND, "INVSRCALPHA", static_cast<DWORD>(D3DBLEND_INVSRCALPHA)},
    {Family::BLEND, "INVSRCCOLOR", static_cast<DWORD>(D3DBLEND_INVSRCCOLOR)},
    {Family::BLEND, "INVSRCCOLOR2", static_cast<DWORD>(D3DBLEND_INVSRCCOLOR2)},
    {Family::BLEND, "ONE", static_cast<DWORD>(D3DBLEND_ONE)},
    {Family::BLEND, "SRCALPHA", static_cast<DWORD>(D3DBLEND_SRCALPHA)},
    {Family::BLEND, "SRCALPHASAT", static_cast<DWORD>(D3DBLEND_SRCALPHASAT)},
    {Family::BLEND, "SRCCOLOR", static_cast<DWORD>(D3DBLEND_SRCCOLOR)},
    {Family::BLEND, "SRCCOLOR2", static_cast<DWORD>(D3DBLEND_SRCCOLOR2)},
    {Family::BLEND, "ZERO", static_cast<DWORD>(D3DBLEND_ZERO)},
    {Family::CULL, "CCW", static_cast<DWORD>(D3DCULL_CCW)},
    {Family::CULL, "CW", static_cast<DWORD>(D3DCULL_CW)},
    {Family::CULL, "NONE", static_cast<DWORD>(D3DCULL_NONE)},
    {Family::CMP, "ALWAYS", static_cast<DWORD>(D3DCMP_ALWAYS)},
    {Family::CMP, "EQUAL", static_cast<DWORD>(D3DCMP_EQUAL)},
    {Family::CMP, "GREATER", static_cast<DWORD>(D3DCMP_GREATER)},
    {Family::CMP, "GREATEREQUAL", static_cast<DWORD>(D3DCMP_GREATEREQUAL)},
    {Family::CMP, "LESS", static_cast<DWORD>(D3DCMP_LESS)},
    {Family::CMP, "LESSEQUAL", static_cast<DWORD>(D3DCMP_LESSEQUAL)},
    {Family::CMP, "NEVER", static_cast<DWORD>(D3DCMP_NEVER)},
    {Family::CMP, "NOTEQUAL", static_cast<DWORD>(D3DCMP_NOTEQUAL)},
    {Family::STENCILOP, "DECR", static_cast<DWORD>(D3DSTENCILOP_DECR)},
    {Family::STENCILOP, "DECRSAT", static_cast<DWORD>(D3DSTENCILOP_DECRSAT)},
    {Family::STENCILOP, "INCR", static_cast<DWORD>(D3DSTENCILOP_INCR)},
    {Family::STENCILOP, "INCRSAT", static_cast<DWORD>(D3DSTENCILOP_INCRSAT)},
    {Family::STENCILOP, "INVERT", static_cast<DWORD>(D3DSTENCILOP_INVERT)},
    {Family::STENCILOP, "KEEP", static_cast<DWORD>(D3DSTENCILOP_KEEP)},
    {Family::STENCILOP, "REPLACE", static_cast<DWORD>(D3DSTENCILOP_REPLACE)},
    {Family::STENCILOP, "ZERO", static_cast<DWORD>(D3DSTENCILOP_ZERO)},
    {Family::FOG, "EXP", static_cast<DWORD>(D3DFOG_EXP)},
    {Family::FOG, "EXP2", static_cast<DWORD>(D3DFOG_EXP2)},
    {Family::FOG, "LINEAR", static_cast<DWORD>(D3DFOG_LINEAR)},
    {Family::FOG, "NONE", static_cast<DWORD>(D3DFOG_NONE)},
    {Family::MCS, "COLOR1", static_cast<DWORD>(D3DMCS_COLOR1)},
    {Family::MCS, "COLOR2", static_cast<DWORD>(D3DMCS_COLOR2)},
    {Family::MCS, "MATERIAL", static_cast<DWORD>(D3DMCS_MATERIAL)},
    {Family::VBF, "0WEIGHTS", static_cast<DWORD>(D3DVBF_0WEIGHTS)},
    {Family::VBF, "1WEIGHTS", static_cast<DWORD>(D3DVBF_1WEIGHTS)},
    {Family::VBF, "2WEIGHTS", static_cast<DWORD>(D3DVBF_2WEIGHTS)},
    {Family::VBF, "3WEIGHTS", static_cast<DWORD>(D3DVBF_3WEIGHTS)},
    {Family::VBF, "DISABLE", static_cast<DWORD>(D3DVBF_DISABLE)},
    {Family::VBF, "TWEENING", static_cast<DWORD>(D3DVBF_TWEENING)},
    {Family::BLENDOP, "ADD", static_cast<DWORD>(D3DBLENDOP_ADD)},
    {Family::BLENDOP, "MAX", static_cast<DWORD>(D3DBLENDOP_MAX)},
    {Family::BLENDOP, "MIN", static_cast<DWORD>(D3DBLENDOP_MIN)},
    {Family::BLENDOP, "REVSUBTRACT", static_cast<DWORD>(D3DBLENDOP_REVSUBTRACT)},
    {Family::BLENDOP, "SUBTRACT", static_cast<DWORD>(D3DBLENDOP_SUBTRACT)},
    {Family::PATCHEDGE, "CONTINUOUS", static_cast<DWORD>(D3DPATCHEDGE_CONTINUOUS)},
    {Family::PATCHEDGE, "DISCRETE", static_cast<DWORD>(D3DPATCHEDGE_DISCRETE)},
    {Family::DEGREE, "CUBIC", static_cast<DWORD>(D3DDEGREE_CUBIC)},
    {Family::DEGREE, "LINEAR", static_cast<DWORD>(D3DDEGREE_LINEAR)},
    {Family::DEGREE, "QUADRATIC", static_cast<DWORD>(D3DDEGREE_QUADRATIC)},
    {Family::DEGREE, "QUINTIC", static_cast<DWORD>(D3DDEGREE_QUINTIC)},
    {Family::TOP, "ADD", static_cast<DWORD>(D3DTOP_ADD)},
    {Family::TOP, "ADDSIGNED", static_cast<DWORD>(D3DTOP_ADDSIGNED)},
    {Family::TOP, "ADDSIGNED2X", static_cast<DWORD>(D3DTOP_ADDSIGNED2X)},
    {Family::TOP, "ADDSMOOTH", static_cast<DWORD>(D3DTOP_ADDSMOOTH)},
    {Family::TOP, "BLENDCURRENTALPHA", static_cast<DWORD>(D3DTOP_BLENDCURRENTALPHA)},
    {Family::TOP, "BLENDDIFFUSEALPHA", static_cast<DWORD>(D3DTOP_BLENDDIFFUSEALPHA)},
    {Family::TOP, "BLENDFACTORALPHA", static_cast<DWORD>(D3DTOP_BLENDFACTORALPHA)},
    {Family::TOP, "BLENDTEXTUREALPHA", static_cast<DWORD>(D3DTOP_BLENDTEXTUREALPHA)},
    {Family::TOP, "BLENDTEXTUREALPHAPM", static_cast<DWORD>(D3DTOP_BLENDTEXTUREALPHAPM)},
    {Family::TOP, "BUMPENVMAP", static_cast<DWORD>(D3DTOP_BUMPENVMAP)},
    {Family::TOP, "BUMPENVMAPLUMINANCE", static_cast<DWORD>(D3DTOP_BUMPENVMAPLUMINANCE)},
    {Family::TOP, "DISABLE", static_cast<DWORD>(D3DTOP_DISABLE)},
    {Family::TOP, "DOTPRODUCT3", static_cast<DWORD>(D3DTOP_DOTPRODUCT3)},
    {Family::TOP, "LERP", static_cast<DWORD>(D3DTOP_LERP)},
    {Family::TOP, "MODULATE", static_cast<DWORD>(D3DTOP_MODULATE)},
    {Family::TOP, "MODULATE2X", static_cast<DWORD>(D3DTOP_MODULATE2X)},
    {Family::TOP, "MODULATE4X", static_cast<DWORD>(D3DTOP_MODULATE4X)},
    {Family::TOP, "MODULATEALPHA_ADDCOLOR", static_cast<DWORD>(D3DTOP_MODULATEALPHA_ADDCOLOR)},
    {Family::TOP, "MODULATECOLOR_ADDALPHA", static_cast<DWORD>(D3DTOP_MODULATECOLOR_ADDALPHA)},
    {Family::TOP, "MODULATEINVALPHA_ADDCOLOR", static_cast<DWORD>(D3DTOP_MODULATEINVALPHA_ADDCOLOR)},
    {Family::TOP, "MODULATEINVCOLOR_ADDALPHA", static_cast<DWORD>(D3DTOP_MODULATEINVCOLOR_ADDALPHA)},
    {Family::TOP, "MULTIPLYADD", static_cast<DWORD>(D3DTOP_MULTIPLYADD)},
    {Family::TOP, "PREMODULATE", static_cast<DWORD>(D3DTOP_PREMODULATE)},
    {Family::TOP, "SELECTARG1", static_cast<DWORD>(D3DTOP_SELECTARG1)},
    {Family::TOP, "SELECTARG2", static_cast<DWORD>(D3DTOP_SELECTARG2)},
    {Family::TOP, "SUBTRACT", static_cast<DWORD>(D3DTOP_SUBTRACT)},
    {Family::TA, "ALPHAREPLICATE", static_cast<DWORD>(D3DTA_ALPHAREPLICATE)},
    {Family::TA, "COMPLEMENT", static_cast<DWORD>(D3DTA_COMPLEMENT)},
    {Family::TA, "CONSTANT", static_cast<DWORD>(D3DTA_CONSTANT)},
    {Family::TA, "CURRENT", static_cast<DWORD>(D3DTA_CURRENT)},
    {Family::TA, "DIFFUSE", static_cast<DWORD>(D3DTA_DIFFUSE)},
    {Family::TA, "SPECULAR", static_cast<DWORD>(D3DTA_SPECULAR)},
    {Family::TA, "TEMP", static_cast<DWORD>(D3DTA_TEMP)},
    {Family::TA, "TEXTURE", static_cast<DWORD>(D3DTA_TEXTURE)},
    {Family::TA, "TFACTOR", static_cast<DWORD>(D3DTA_TFACTOR)},
    {Family::TEXF, "ANISOTROPIC", static_cast<DWORD>(D3DTEXF_ANISOTROPIC)},
    {Family::TEXF, "CONVOLUTIONMONO", static_cast<DWORD>(D3DTEXF_CONVOLUTIONMONO)},
    {Family::TEXF, "GAUSSIANQUAD", static_cast<DWORD>(D3DTEXF_GAUSSIANQUAD)},
    {Family::TEXF, "LINEAR", static_cast<DWORD>(D3DTEXF_LINEAR)},
    {Family::TEXF, "NONE", static_cast<DWORD>(D3DTEXF_NONE)},
    {Family::TEXF, "POINT", static_cast<DWORD>(D3DTEXF_POINT)},
    {Family::TEXF, "PYRAMIDALQUAD", static_cast<DWORD>(D3DTEXF_PYRAMIDALQUAD)},
    {Family::TADDRESS, "BORDER", static_cast<DWORD>(D3DTADDRESS_BORDER)},
    {Family::TADDRESS, "CLAMP", static_cast<DWORD>(D3DTADDRESS_CLAMP)},
    {Family::TADDRESS, "MIRROR", static_cast<DWORD>(D3DTADDRESS_MIRROR)},
    {Family::TADDRESS, "MIRRORONCE", static_cast<DWORD>(D3DTADDRESS_MIRRORONCE)},
    {Family::TADDRESS, "WRAP", static_cast<DWORD>(D3DTADDRESS_WRAP)},
    {Family::TTFF, "COUNT1", static_cast<DWORD>(D3DTTFF_COUNT1)},
    {Family::TTFF, "COUNT2", static_cast<DWORD>(D3DTTFF_COUNT2)},
    {Family::TTFF, "COUNT3", static_cast<DWORD>(D3DTTFF_COUNT3)},
    {Family::TTFF, "COUNT4", static_cast<DWORD>(D3DTTFF_COUNT4)},
    {Family::TTFF, "DISABLE", static_cast<DWORD>(D3DTTFF_DISABLE)},
    {Family::TTFF, "PROJECTED", static_cast<DWORD>(D3DTTFF_PROJECTED)},
    {Family::TCI, "CAMERASPACENORMAL", static_cast<DWORD>(D3DTSS_TCI_CAMERASPACENORMAL)},
    {Family::TCI, "CAMERASPACEPOSITION", static_cast<DWORD>(D3DTSS_TCI_CAMERASPACEPOSITION)},
    {Family::TCI, "CAMERASPACEREFLECTIONVECTOR", static_cast<DWORD>(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR)},
    {Family::TCI, "PASSTHRU", static_cast<DWORD>(D3DTSS_TCI_PASSTHRU)},
    {Family::TCI, "SPHEREMAP", static_cast<DWORD>(D3DTSS_TCI_SPHEREMAP)},
    {Family::LIGHT, "DIRECTIONAL", static_cast<DWORD>(D3DLIGHT_DIRECTIONAL)},
    {Family::LIGHT, "POINT", static_cast<DWORD>(D3DLIGHT_POINT)},
    {Family::LIGHT, "SPOT", static_cast<DWORD>(D3DLIGHT_SPOT)},
};

// Types here matter even though Direct3D takes each render state as a DWORD: states such as
// FOGSTART or DEPTHBIAS expect the bits of a float, so a Float row marked Dword would let 1.0 be
// treated as the integer 1 instead of 0x3F800000. A state number without a row is typed Dword by
// StateValueType.
const StateName kRenderStates[] = {
    {"ZENABLE", D3DRS_ZENABLE, ValueType::Enum, Family::ZB},
    {"FILLMODE", D3DRS_FILLMODE, ValueType::Enum, Family::FILL},
    {"SHADEMODE", D3DRS_SHADEMODE, ValueType::Enum, Family::SHADE},
    {"ZWRITEENABLE", D3DRS_ZWRITEENABLE, ValueType::Bool, Family::None},
    {"ALPHATESTENABLE", D3DRS_ALPHATESTENABLE, ValueType::Bool, Family::None},
    {"LASTPIXEL", D3DRS_LASTPIXEL, ValueType::Bool, Family::None},
    {"SRCBLEND", D3DRS_SRCBLEND, ValueType::Enum, Family::BLEND},
    {"DESTBLEND", D3DRS_DESTBLEND, ValueType::Enum, Family::BLEND},
    {"CULLMODE", D3DRS_CULLMODE, ValueType::Enum, Family::CULL},
    {"ZFUNC", D3DRS_ZFUNC, ValueType::Enum, Family::CMP},
    {"ALPHAREF", D3DRS_ALPHAREF, ValueType::Dword, Family::None},
    {"ALPHAFUNC", D3DRS_ALPHAFUNC, ValueType::Enum, Family::CMP},
    {"DITHERENABLE", D3DRS_DITHERENABLE, ValueType::Bool, Family::None},
    {"ALPHABLENDENABLE", D3DRS_ALPHABLENDENABLE, ValueType::Bool, Family::None},
    {"FOGENABLE", D3DRS_FOGENABLE, ValueType::Bool, Family::None},
    {"SPECULARENABLE", D3DRS_SPECULARENABLE, ValueType::Bool, Family::None},
    {"FOGCOLOR", D3DRS_FOGCOLOR, ValueType::Color, Family::None},
    {"FOGTABLEMODE", D3DRS_FOGTABLEMODE, ValueType::Enum, Family::FOG},
    {"FOGSTART", D3DRS_FOGSTART, ValueType::Float, Family::None},
    {"FOGEND", D3DRS_FOGEND, ValueType::Float, Family::None},
    {"FOGDENSITY", D3DRS_FOGDENSITY, ValueType::Float, Family::None},
    {"RANGEFOGENABLE", D3DRS_RANGEFOGENABLE, ValueType::Bool, Family::None},
    {"STENCILENABLE", D3DRS_STENCILENABLE, ValueType::Bool, Family::None},
    {"STENCILFAIL", D3DRS_STENCILFAIL, ValueType::Enum, Family::STENCILOP},
    {"STENCILZFAIL", D3DRS_STENCILZFAIL, ValueType::Enum, Family::STENCILOP},
    {"STENCILPASS", D3DRS_STENCILPASS, ValueType::Enum, Family::STENCILOP},
    {"STENCILFUNC", D3DRS_STENCILFUNC, ValueType::Enum, Family::CMP},
    {"STENCILREF", D3DRS_STENCILREF, ValueType::Dword, Family::None},
    {"STENCILMASK", D3DRS_STENCILMASK, ValueType::Dword, Family::None},
    {"STENCILWRITEMASK", D3DRS_STENCILWRITEMASK, ValueType::Dword, Family::None},
    {"TEXTUREFACTOR", D3DRS_TEXTUREFACTOR, ValueType::Color, Family::None},
    {"WRAP0", D3DRS_WRAP0, ValueType::Dword, Family::None},
    {"WRAP1", D3DRS_WRAP1, ValueType::Dword, Family::None},
    {"WRAP2", D3DRS_WRAP2, ValueType::Dword, Family::None},
    {"WRAP3", D3DRS_WRAP3, ValueType::Dword, Family::None},
    {"WRAP4", D3DRS_WRAP4, ValueType::Dword, Family::None},
    {"WRAP5", D3DRS_WRAP5, ValueType::Dword, Family::None},
    {"WRAP6", D3DRS_WRAP6, ValueType::Dword, Family::None},
    {"WRAP7", D3DRS_WRAP7, ValueType::Dword, Family::None},
    {"CLIPPING", D3DRS_CLIPPING, ValueType::Bool, Family::None},
    {"LIGHTING", D3DRS_LIGHTING, ValueType::Bool, Family::None},
    {"AMBIENT", D3DRS_AMBIENT, ValueType::Color, Family::None},
    {"FOGVERTEXMODE", D3DRS_FOGVERTEXMODE, ValueType::Enum, Family::FOG},
    {"COLORVERTEX", D3DRS_COLORVERTEX, ValueType::Bool, Family::None},
    {"LOCALVIEWER", D3DRS_LOCALVIEWER, ValueType::Bool, Family::None},
    {"NORMALIZENORMALS", D3DRS_NORMALIZENORMALS, ValueType::Bool, Family::None},
    {"DIFFUSEMATERIALSOURCE", D3DRS_DIFFUSEMATERIALSOURCE, ValueType::Enum, Family::MCS},
    {"SPECULARMATERIALSOURCE", D3DRS_SPECULARMATERIALSOURCE, ValueType::Enum, Family::MCS},
    {"AMBIENTMATERIALSOURCE", D3DRS_AMBIENTMATERIALSOURCE, ValueType::Enum, Family::MCS},
    {"EMISSIVEMATERIALSOURCE", D3DRS_EMISSIVEMATERIALSOURCE, ValueType::Enum, Family::MCS},
    {"VERTEXBLEND", D3DRS_VERTEXBLEND, ValueType::Enum, Family::VBF},
    {"CLIPPLANEENABLE", D3DRS_CLIPPLANEENABLE, ValueType::Dword, Family::None},
    {"POINTSIZE", D3DRS_POINTSIZE, ValueType::Float, Family::None},
    {"POINTSIZE_MIN", D3DRS_POINTSIZE_MIN, ValueType::Float, Family::None},
    {"POINTSPRITEENABLE", D3DRS_POINTSPRITEENABLE, ValueType::Bool, Family::None},
    {"POINTSCALEENABLE", D3DRS_POINTSCALEENABLE, ValueType::Bool, Family::None},
    {"POINTSCALE_A", D3DRS_POINTSCALE_A, ValueType::Float, Family::None},
    {"POINTSCALE_B", D3DRS_POINTSCALE_B, ValueType::Float, Family::None},
    {"POINTSCALE_C", D3DRS_POINTSCALE_C, ValueType::Float, Family::None},
    {"MULTISAMPLEANTIALIAS", D3DRS_MULTISAMPLEANTIALIAS, ValueType::Bool, Family::None},
    {"MULTISAMPLEMASK", D3DRS_MULTISAMPLEMASK, ValueType::Dword, Family::None},
    {"PATCHEDGESTYLE", D3DRS_PATCHEDGESTYLE, ValueType::Enum, Family::PATCHEDGE},
    {"DEBUGMONITORTOKEN", D3DRS_DEBUGMONITORTOKEN, ValueType::Dword, Family::None},
    {"POINTSIZE_MAX", D3DRS_POINTSIZE_MAX, ValueType::Float, Family::None},
    {"INDEXEDVERTEXBLENDENABLE", D3DRS_INDEXEDVERTEXBLENDENABLE, ValueType::Bool, Family::None},
    {"COLORWRITEENABLE", D3DRS_COLORWRITEENABLE, ValueType::Dword, Family::None},
    {"TWEENFACTOR", D3DRS_TWEENFACTOR, ValueType::Float, Family::None},
    {"BLENDOP", D3DRS_BLENDOP, ValueType::Enum, Family::BLENDOP},
    {"POSITIONDEGREE", D3DRS_POSITIONDEGREE, ValueType::Enum, Family::DEGREE},
    {"NORMALDEGREE", D3DRS_NORMALDEGREE, ValueType::Enum, Family::DEGREE},
    {"SCISSORTESTENABLE", D3DRS_SCISSORTESTENABLE, ValueType::Bool, Family::None},
    {"SLOPESCALEDEPTHBIAS", D3DRS_SLOPESCALEDEPTHBIAS, ValueType::Float, Family::None},
    {"ANTIALIASEDLINEENABLE", D3DRS_ANTIALIASEDLINEENABLE, ValueType::Bool, Family::None},
    {"MINTESSELLATIONLEVEL", D3DRS_MINTESSELLATIONLEVEL, ValueType::Float, Family::None},
    {"MAXTESSELLATIONLEVEL", D3DRS_MAXTESSELLATIONLEVEL, ValueType::Float, Family::None},
    {"ADAPTIVETESS_X", D3DRS_ADAPTIVETESS_X, ValueType::Float, Family::None},
    {"ADAPTIVETESS_Y", D3DRS_ADAPTIVETESS_Y, ValueType::Float, Family::None},
    {"ADAPTIVETESS_Z", D3DRS_ADAPTIVETESS_Z, ValueType::Float, Family::None},
    {"ADAPTIVETESS_W", D3DRS_ADAPTIVETESS_W, ValueType::Float, Family::None},
    {"ENABLEADAPTIVETESSELLATION", D3DRS_ENABLEADAPTIVETESSELLATION, ValueType::Bool, Family::None},
    {"TWOSIDEDSTENCILMODE", D3DRS_TWOSIDEDSTENCILMODE, ValueType::Bool, Family::None},
    {"CCW_STENCILFAIL", D3DRS_CCW_STENCILFAIL, ValueType::Enum, Family::STENCILOP},
    {"CCW_STENCILZFAIL", D3DRS_CCW_STENCILZFAIL, ValueType::Enum, Family::STENCILOP},
    {"CCW_STENCILPASS", D3DRS_CCW_STENCILPASS, ValueType::Enum, Family::STENCILOP},
    {"CCW_STENCILFUNC", D3DRS_CCW_STENCILFUNC, ValueType::Enum, Family::CMP},
    {"COLORWRITEENABLE1", D3DRS_COLORWRITEENABLE1, ValueType::Dword, Family::None},
    {"COLORWRITEENABLE2", D3DRS_COLORWRITEENABLE2, ValueType::Dword, Family::None},
    {"COLORWRITEENABLE3", D3DRS_COLORWRITEENABLE3, ValueType::Dword, Family::None},
    {"BLENDFACTOR", D3DRS_BLENDFACTOR, ValueType::Color, Family::None},
    {"SRGBWRITEENABLE", D3DRS_SRGBWRITEENABLE, ValueType::Bool, Family::None},
    {"DEPTHBIAS", D3DRS_DEPTHBIAS, ValueType::Float, Family::None},
    {"WRAP8", D3DRS_WRAP8, ValueType::Dword, Family::None},
    {"WRAP9", D3DRS_WRAP9, ValueType::Dword, Family::None},
    {"WRAP10", D3DRS_WRAP10, ValueType::Dword, Family::None},
    {"WRAP11", D3DRS_WRAP11, ValueType::Dword, Family::None},
    {"WRAP12", D3DRS_WRAP12, ValueType::Dword, Family::None},
    {"WRAP13", D3DRS_WRAP13, ValueType::Dword, Family::None},
    {"WRAP14", D3DRS_WRAP14, ValueType::Dword, Family::None},
    {"WRAP15", D3DRS_WRAP15, ValueType::Dword, Family::None},
    {"SEPARATEALPHABLENDENABLE", D3DRS_SEPARATEALPHABLENDENABLE, ValueType::Bool, Family::None},
    {"SRCBLENDALPHA", D3DRS_SRCBLENDALPHA, ValueType::Enum, Family::BLEND},
    {"DESTBLENDALPHA", D3DRS_DESTBLENDALPHA, ValueType::Enum, Family::BLEND},
    {"BLENDOPALPHA", D3DRS_BLENDOPALPHA, ValueType::Enum, Family::BLENDOP},
};

// Per-stage states, which FindPassState reports as indexed with a limit of 8. TEXCOORDINDEX is an
// Enum for its TCI names, yet Direct3D also keeps a plain coordinate set number in the low bits of
// the same value, so a number is as valid there as a name.
const StateName kStageStates[] = {
    {"COLOROP", D3DTSS_COLOROP, ValueType::Enum, Family::TOP},
    {"COLORARG1", D3DTSS_COLORARG1, ValueType::Enum, Family::TA},
    {"COLORARG2", D3DTSS_COLORARG2, ValueType::Enum, Family::TA},
    {"ALPHAOP", D3DTSS_ALPHAOP, ValueType::Enum, Family::TOP},
    {"ALPHAARG1", D3DTSS_ALPHAARG1, ValueType::Enum, Family::TA},
    {"ALPHAARG2", D3DTSS_ALPHAARG2, ValueType::Enum, Family::TA},
    {"BUMPENVMAT00", D3DTSS_BUMPENVMAT00, ValueType::Float, Family::None},
    {"BUMPENVMAT01", D3DTSS_BUMPENVMAT01, ValueType::Float, Family::None},
    {"BUMPENVMAT10", D3DTSS_BUMPENVMAT10, ValueType::Float, Family::None},
    {"BUMPENVMAT11", D3DTSS_BUMPENVMAT11, ValueType::Float, Family::None},
    {"TEXCOORDINDEX", D3DTSS_TEXCOORDINDEX, ValueType::Enum, Family::TCI},
    {"BUMPENVLSCALE", D3DTSS_BUMPENVLSCALE, ValueType::Float, Family::None},
    {"BUMPENVLOFFSET", D3DTSS_BUMPENVLOFFSET, ValueType::Float, Family::None},
    {"TEXTURETRANSFORMFLAGS", D3DTSS_TEXTURETRANSFORMFLAGS, ValueType::Enum, Family::TTFF},
    {"COLORARG0", D3DTSS_COLORARG0, ValueType::Enum, Family::TA},
    {"ALPHAARG0", D3DTSS_ALPHAARG0, ValueType::Enum, Family::TA},
    {"RESULTARG", D3DTSS_RESULTARG, ValueType::Enum, Family::TA},
    {"CONSTANT", D3DTSS_CONSTANT, ValueType::Color, Family::None},
};

// Searched by both lookups: FindPassState reports these rows as indexed, with a limit of 16, and
// FindSamplerState reports the same rows without an index. A row added here becomes valid in both
// places.
const StateName kSamplerStates[] = {
    {"ADDRESSU", D3DSAMP_ADDRESSU, ValueType::Enum, Family::TADDRESS},
    {"ADDRESSV", D3DSAMP_ADDRESSV, ValueType::Enum, Family::TADDRESS},
    {"ADDRESSW", D3DSAMP_ADDRESSW, ValueType::Enum, Family::TADDRESS},
    {"BORDERCOLOR", D3DSAMP_BORDERCOLOR, ValueType::Color, Family::None},
    {"MAGFILTER", D3DSAMP_MAGFILTER, ValueType::Enum, Family::TEXF},
    {"MINFILTER", D3DSAMP_MINFILTER, ValueType::Enum, Family::TEXF},
    {"MIPFILTER", D3DSAMP_MIPFILTER, ValueType::Enum, Family::TEXF},
    {"MIPMAPLODBIAS", D3DSAMP_MIPMAPLODBIAS, ValueType::Float, Family::None},
    {"MAXMIPLEVEL", D3DSAMP_MAXMIPLEVEL, ValueType::Dword, Family::None},
    {"MAXANISOTROPY", D3DSAMP_MAXANISOTROPY, ValueType::Dword, Family::None},
    {"SRGBTEXTURE", D3DSAMP_SRGBTEXTURE, ValueType::Bool, Family::None},
    {"ELEMENTINDEX", D3DSAMP_ELEMENTINDEX, ValueType::Dword, Family::None},
    {"DMAPOFFSET", D3DSAMP_DMAPOFFSET, ValueType::Dword, Family::None},
};

// Indexed by the numeric value of Family, so the order must follow that enum exactly and a new
// family needs its entry at the same position. A misplaced entry would make prefixed names of that
// family fail while bare names still worked. The empty first entry belongs to Family::None, which
// has no prefix to cut.
const char* const kFamilyPrefix[] = {
    "",         "D3DZB_",       "D3DFILL_", "D3DSHADE_",   "D3DBLEND_",     "D3DCULL_",   "D3DCMP_", "D3DSTENCILOP_",
    "D3DFOG_",  "D3DMCS_",      "D3DVBF_",  "D3DBLENDOP_", "D3DPATCHEDGE_", "D3DDEGREE_", "D3DTOP_", "D3DTA_",
    "D3DTEXF_", "D3DTADDRESS_", "D3DTTFF_", "D3DTSS_TCI_", "D3DLIGHT_"};

// Names match without regard to case, so "ZEnable", "zenable" and "ZENABLE" are the same state.
// Both arguments have to be whole names: "ZENABLEX" does not match "ZENABLE".
bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Searches one table from the top and, on a match, combines the row's id, type and family with the
// kind, indexed and limit that hold for the whole table. The array reference lets the compiler
// deduce N, so a table can grow without a separate count. The result is false when no row matches.
template <size_t N>
bool FindIn(const StateName (&table)[N], const std::string& name, StateTarget* out, StateKind kind, bool indexed,
            uint32_t limit)
{
    // A linear scan is enough because names are resolved here, while the lookup by number in
    // StateValueType has direct tables. The first matching row wins, so a second row with the same
    // name would never be reached.
    for (const StateName& s : table) {
        if (!Same(name, s.name))
            continue;
        // Output is written only after a match. That lets FindPassState pass the same out to
        // several tables in turn, and a name found nowhere leaves the caller's target as it was.
        out->kind = kind;
        out->id = s.id;
        out->type = s.type;
        out->family = s.family;
        // Comes from the caller and not from the row, because the same sampler row is indexed in a
        // pass and not indexed in a sampler block.
        out->indexed = indexed;
        // A count, so the indices it allows run from 0 to limit - 1: with 8 stages the last is 7.
        // This function only reports the limit and checks no index itself.
        out->indexLimit = limit;
        return true;
    }
    return false;
}

// A pass state that is not a plain render, stage or sampler number. These rows mix many kinds in
// one table, so each carries the kind and index rule that the StateName tables get from the FindIn
// call.
struct Extra {
    const char* name;
    StateKind kind;
    // What it means depends on kind: a transform state number, a LightField, a MaterialField or a
    // register count for shader constants. It is 0 where the kind alone is enough, as for Texture
    // or LightEnable.
    uint32_t id;
    ValueType type;
    // Only LightType uses a family here, as it is the one Enum row in the table.
    Family family;
    // Rows that take no index have false here and a limit of 1, the same pairing FindPassState
    // uses for render states.
    bool indexed;
    // The number of indices, not the last index: 8 lights means 0 to 7.
    uint32_t limit;
};

// For an indexed transform the id is that of index 0: D3DTS_WORLDMATRIX(0) or D3DTS_TEXTURE0. For
// float constants the id is a register count, so "PixelShaderConstant2" at index 5 covers
// registers 5 and 6, while 0 takes the count from the value. The names with and without a final F
// are therefore equal. The types of light and material rows are repeated in StateValueType: change
// both, or an assignment gets one type when its name is looked up and another when it is applied.
const Extra kExtras[] = {
    {"Texture", StateKind::Texture, 0, ValueType::Texture, Family::None, true, 16},
    {"Sampler", StateKind::SamplerParam, 0, ValueType::Sampler, Family::None, true, 16},
    {"VertexShader", StateKind::VertexShader, 0, ValueType::Shader, Family::None, false, 1},
    {"PixelShader", StateKind::PixelShader, 0, ValueType::Shader, Family::None, false, 1},
    {"WorldTransform", StateKind::Transform, D3DTS_WORLDMATRIX(0), ValueType::Matrix, Family::None, true, 256},
    {"ViewTransform", StateKind::Transform, D3DTS_VIEW, ValueType::Matrix, Family::None, false, 1},
    {"ProjectionTransform", StateKind::Transform, D3DTS_PROJECTION, ValueType::Matrix, Family::None, false, 1},
    {"TextureTransform", StateKind::Transform, D3DTS_TEXTURE0, ValueType::Matrix, Family::None, true, 8},
    {"LightType", StateKind::Light, static_cast<uint32_t>(LightField::Type), ValueType::Enum, Family::LIGHT, true, 8},
    {"LightDiffuse", StateKind::Light, static_cast<uint32_t>(LightField::Diffuse), ValueType::Float4, Family::None,
     true, 8},
    {"LightSpecular", StateKind::Light, static_cast<uint32_t>(LightField::Specular), ValueType::Float4, Family::None,
     true, 8},
    {"LightAmbient", StateKind::Light, static_cast<uint32_t>(LightField::Ambient), ValueType::Float4, Family::None,
     true, 8},
    {"LightPosition", StateKind::Light, static_cast<uint32_t>(LightField::Position), ValueType::Float4, Family::None,
     true, 8},
    {"LightDirection", StateKind::Light, static_cast<uint32_t>(LightField::Direction), ValueType::Float4, Family::None,
     true, 8},
    {"LightRange", StateKind::Light, static_cast<uint32_t>(LightField::Range), ValueType::Float1, Family::None, true,
     8},
    {"LightFalloff", StateKind::Light, static_cast<uint32_t>(LightField::Falloff), ValueType::Float1, Family::None,
     true, 8},
    {"LightAttenuation0", StateKind::Light, static_cast<uint32_t>(LightField::Attenuation0), ValueType::Float1,
     Family::None, true, 8},
    {"LightAttenuation1", StateKind::Light, static_cast<uint32_t>(LightField::Attenuation1), ValueType::Float1,
     Family::None, true, 8},
    {"LightAttenuation2", StateKind::Light, static_cast<uint32_t>(LightField::Attenuation2), ValueType::Float1,
     Family::None, true, 8},
    {"LightTheta", StateKind::Light, static_cast<uint32_t>(LightField::Theta), ValueType::Float1, Family::None, true,
     8},
    {"LightPhi", StateKind::Light, static_cast<uint32_t>(LightField::Phi), ValueType::Float1, Family::None, true, 8},
    {"LightEnable", StateKind::LightEnable, 0, ValueType::Bool, Family::None, true, 8},
    {"MaterialDiffuse", StateKind::Material, static_cast<uint32_t>(MaterialField::Diffuse), ValueType::Float4,
     Family::None, false, 1},
    {"MaterialAmbient", StateKind::Material, static_cast<uint32_t>(MaterialField::Ambient), ValueType::Float4,
     Family::None, false, 1},
    {"MaterialSpecular", StateKind::Material, static_cast<uint32_t>(MaterialField::Specular), ValueType::Float4,
     Family::None, false, 1},
    {"MaterialEmissive", StateKind::Material, static_cast<uint32_t>(MaterialField::Emissive), ValueType::Float4,
     Family::None, false, 1},
    {"MaterialPower", StateKind::Material, static_cast<uint32_t>(MaterialField::Power), ValueType::Float1, Family::None,
     false, 1},
    {"VertexShaderConstant", StateKind::VertexConstantF, 0, ValueType::Constants, Family::None, true, 256},
    {"VertexShaderConstantF", StateKind::VertexConstantF, 0, ValueType::Constants, Family::None, true, 256},
    {"VertexShaderConstant1", StateKind::VertexConstantF, 1, ValueType::Constants, Family::None, true, 256},
    {"VertexShaderConstant2", StateKind::VertexConstantF, 2, ValueType::Constants, Family::None, true, 256},
    {"VertexShaderConstant3", StateKind::VertexConstantF, 3, ValueType::Constants, Family::None, true, 256},
    {"VertexShaderConstant4", StateKind::VertexConstantF, 4, ValueType::Constants, Family::None, true, 256},
    {"VertexShaderConstantI", StateKind::VertexConstantI, 0, ValueType::Constants, Family::None, true, 16},
    {"VertexShaderConstantB", StateKind::VertexConstantB, 0, ValueType::Constants, Family::None, true, 16},
    {"PixelShaderConstant", StateKind::PixelConstantF, 0, ValueType::Constants, Family::None, true, 32},
    {"PixelShaderConstantF", StateKind::PixelConstantF, 0, ValueType::Constants, Family::None, true, 32},
    {"PixelShaderConstant1", StateKind::PixelConstantF, 1, ValueType::Constants, Family::None, true, 32},
    {"PixelShaderConstant2", StateKind::PixelConstantF, 2, ValueType::Constants, Family::None, true, 32},
    {"PixelShaderConstant3", StateKind::PixelConstantF, 3, ValueType::Constants, Family::None, true, 32},
    {"PixelShaderConstant4", StateKind::PixelConstantF, 4, ValueType::Constants, Family::None, true, 32},
    {"PixelShaderConstantI", StateKind::PixelConstantI, 0, ValueType::Constants, Family::None, true, 16},
    {"PixelShaderConstantB", StateKind::PixelConstantB, 0, ValueType::Constants, Family::None, true, 16},
};

}  // namespace

// Resolves a name on the left side of an assignment in a pass. "ZFunc", for example, is not among
// the extras, matches in kRenderStates and gives kind Render, id 23, type Enum and family CMP,
// with no index. False means no table knows the name, and out is then untouched.
bool FindPassState(const std::string& name, StateTarget* out)
{
    // The extras go first, so a name here would hide an equal one in the state tables. At present
    // no name is in two tables, so the order does not affect the result; a new row should keep it
    // that way.
    for (const Extra& e : kExtras) {
        if (!Same(name, e.name))
            continue;
        *out = {e.kind, e.id, e.type, e.family, e.indexed, e.limit};
        // Leaves before the other tables are searched, since a later match would overwrite the
        // target just filled.
        return true;
    }
    // The || stops at the first table that has the name, so out is filled at most once. Stage and
    // sampler states are indexed because a pass has to say which one it sets, as in ADDRESSU for
    // sampler 3; a render state exists once per device.
    return FindIn(kRenderStates, name, out, StateKind::Render, false, 1) ||
           FindIn(kStageStates, name, out, StateKind::TextureStage, true, 8) ||
           FindIn(kSamplerStates, name, out, StateKind::Sampler, true, 16);
}

// Resolves a name inside a sampler parameter's own state list. None of these states takes an
// index, because the sampler number is given by the SamplerParam assignment that applies the
// parameter. Render and stage names, and the extras other than Texture, are not found here.
bool FindSamplerState(const std::string& name, StateTarget* out)
{
    // Needs its own test because the texture is not a Direct3D sampler state and has no row in
    // kSamplerStates. The target matches the pass version except that it is not indexed and its
    // limit is 1.
    if (Same(name, "Texture")) {
        *out = {StateKind::Texture, 0, ValueType::Texture, Family::None, false, 1};
        // Returns at once, as kSamplerStates has no row that could add to this target.
        return true;
    }
    // Uses the same rows as a pass, so id, type and family are identical; only the index rule
    // differs from the last call in FindPassState.
    return FindIn(kSamplerStates, name, out, StateKind::Sampler, false, 1);
}

// Finds the number of one value name, with or without its Direct3D prefix. For family CMP,
// "D3DCMP_LESSEQUAL" loses its 7-character prefix, becomes "LESSEQUAL" and gives 4; "lessequal"
// gives the same. It takes a single name and does not split expressions such as A | B. When
// nothing matches it returns false and leaves *value unchanged.
bool FindEnumValue(Family family, const std::string& name, DWORD* value)
{
    // A copy, because the prefix may have to be cut off while name stays const.
    std::string bare = name;
    // The cast makes the enum number an array index with no range check, so family must be one
    // that has an entry in kFamilyPrefix.
    const char* prefix = kFamilyPrefix[static_cast<int>(family)];
    const size_t plen = std::char_traits<char>::length(prefix);
    // The size test requires at least one character after the prefix, so "D3DCMP_" alone is kept
    // whole and then matches nothing. Cutting the prefix is also what makes the VBF names
    // reachable as identifiers: "D3DVBF_1WEIGHTS" becomes "1WEIGHTS", which could not start an
    // identifier by itself. A prefix of another family stays in place, so "D3DBLEND_ONE" is not
    // accepted for CMP.
    if (plen && bare.size() > plen && strncasecmp(bare.c_str(), prefix, plen) == 0)
        bare = bare.substr(plen);
    // Row order matters when family is None, because many words occur in several families and the
    // first one is returned. "LINEAR" then gives the FOG value 3, not the DEGREE value 1 or the
    // TEXF value 2. Moving groups of rows would change such results.
    for (const FamilyValue& v : kFamilyValues) {
        // With Family::None every row is a candidate, but no prefix has been cut, so only bare
        // names match. This is also how "TRUE" and "FALSE" resolve without a family: they are
        // found in the ZB rows as 1 and 0.
        if ((family == Family::None || v.family == family) && Same(bare, v.name)) {
            *value = v.value;
            // Stops at the first hit, which for a given family is the only one, since no family
            // lists a name twice.
            return true;
        }
    }
    // Reached for an unknown word and also for a word that exists only in another family, such as
    // "WRAP" looked up as a CULL value.
    return false;
}

}  // namespace zyn::fx

namespace zyn::fx {

// Gives the value type for a stored assignment, which keeps only kind and id and not the type
// found when its name was resolved. It never fails: a number without a row gives Dword, and a kind
// not handled by name gives Constants.
ValueType StateValueType(StateKind kind, uint32_t id)
{
    // Effects look this up for every state of every pass they apply: one table each, indexed by
    // the state number, made on first use (every render, stage and sampler number is below 256).
    struct Types {
        // Separate arrays are required because the numbers overlap: entry 7 is Enum for render,
        // Float for stage and Enum for sampler.
        ValueType render[256], stage[256], sampler[256];
    };
    // The language runs this initializer once even if several threads arrive together, and the
    // tables are const afterwards, so later calls only read them.
    static const Types types = [] {
        // The arrays start with indeterminate contents, so each must be filled completely before
        // it is returned.
        Types t;
        // Defaults go in before the rows; the other way round they would wipe out the types just
        // set. Numbers that no row names keep Dword, which means the value is passed on as a plain
        // integer.
        std::fill(std::begin(t.render), std::end(t.render), ValueType::Dword);
        std::fill(std::begin(t.stage), std::end(t.stage), ValueType::Dword);
        std::fill(std::begin(t.sampler), std::end(t.sampler), ValueType::Dword);
        // Built from the same rows FindPassState searches, so the two cannot disagree about a
        // render state. The mask keeps the index inside the array and changes nothing for numbers
        // below 256; a larger one would land on another state's entry, so the arrays would have to
        // grow first.
        for (const StateName& n : kRenderStates)
            t.render[n.id & 0xFF] = n.type;
        // FindPassState marks stage rows with StateKind::TextureStage, which is the kind that
        // selects this array below.
        for (const StateName& n : kStageStates)
            t.stage[n.id & 0xFF] = n.type;
        // Serves assignments made in a pass and those in a sampler parameter alike, because both
        // lookups give them StateKind::Sampler.
        for (const StateName& n : kSamplerStates)
            t.sampler[n.id & 0xFF] = n.type;
        // The whole struct becomes the static object, so there is no heap memory to own or
        // release.
        return t;
    }();
    // Only the first five kinds look at id. For the others the kind alone decides, and for shader
    // constants id is a register count that says nothing about the type.
    switch (kind) {
    case StateKind::Render:
        // The id is tested before it is used as an index, because it comes from the assignment and
        // may be any 32-bit number. 256 and above get the same Dword as an unlisted state.
        return id < 256 ? types.render[id] : ValueType::Dword;
    case StateKind::TextureStage:
        // The bound is the array size, not the number of stage states; unused entries below it
        // hold the Dword default.
        return id < 256 ? types.stage[id] : ValueType::Dword;
    case StateKind::Sampler:
        // A sampler number is checked here, not the sampler index, which is held apart from the id
        // and does not affect the type.
        return id < 256 ? types.sampler[id] : ValueType::Dword;
    case StateKind::Light:
        // Relies on the order of LightField: Type is 0, the four-component fields Diffuse to
        // Direction are 1 to 5, and the single numbers start with Range at 6. Attenuation1 is 9,
        // so it gives Float1. A new vector field placed after Direction would be typed as a single
        // number unless this test changed too. Ids past Phi also give Float1.
        return id == static_cast<uint32_t>(LightField::Type)        ? ValueType::Enum
               : id <= static_cast<uint32_t>(LightField::Direction) ? ValueType::Float4
                                                                    : ValueType::Float1;
    case StateKind::Material:
        // Power is the one single number in a material; the four colours, and any id outside the
        // enum, give Float4. The Material rows of kExtras have to say the same.
        return id == static_cast<uint32_t>(MaterialField::Power) ? ValueType::Float1 : ValueType::Float4;
    case StateKind::LightEnable:
        // The on/off switch has a kind of its own, so the Light case above does not need to allow
        // for a Bool field.
        return ValueType::Bool;
    case StateKind::Transform:
        // The id picks which matrix is set, such as view or projection, but the value has the same
        // form for each.
        return ValueType::Matrix;
    case StateKind::Texture:
        // Holds for a texture set by a pass and for one set inside a sampler parameter, as both
        // lookups use this kind.
        return ValueType::Texture;
    case StateKind::SamplerParam:
        // The value is a sampler parameter that brings its own list of assignments; each of those
        // has its own kind and id and is typed by a separate call.
        return ValueType::Sampler;
    case StateKind::VertexShader:
    // Vertex and pixel shaders share one value type, so the kind is what tells them apart.
    case StateKind::PixelShader:
        return ValueType::Shader;
    default:
        // Covers the float, integer and boolean register kinds of both shader stages. The type
        // does not say which register file is meant; that stays in the kind. A kind number outside
        // the enum also ends here, so a new StateKind needs its own case unless it takes shader
        // constants.
        return ValueType::Constants;
    }
}

}  // namespace zyn::fx
