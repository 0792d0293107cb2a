// The FX state vocabulary: which names a pass or a sampler_state may assign, what each sets on
// the device, and the value names (SrcAlpha, LessEqual, Modulate ...) each accepts.
//
// Names compare without regard to case, as effect files write them ("ZEnable", "ZENABLE").
// Pure tables, any thread.
#pragma once

#include <string>

#include "platform/d3dx9/effect/FxModel.h"

namespace zyn::fx {

enum class ValueType {
    Bool,       // TRUE/FALSE or a number
    Dword,      // a number (or an enum name of any family, as FX allows)
    Float,      // stored as float bits
    Color,      // a D3DCOLOR number, or a float4 packed to one
    Enum,       // a name of the state's family, or a number
    Float4,     // four floats (light and material colours, positions and directions take 3)
    Float1,     // one float for light and material fields
    Matrix,     // sixteen floats
    Constants,  // floats (or ints, bools) for shader constant registers
    Texture,    // a texture parameter
    Shader,     // compile/asm/NULL or a shader parameter
    Sampler,    // a sampler parameter
};

enum class Family {
    None,
    ZB,
    FILL,
    SHADE,
    BLEND,
    CULL,
    CMP,
    STENCILOP,
    FOG,
    MCS,
    VBF,
    BLENDOP,
    PATCHEDGE,
    DEGREE,
    TOP,
    TA,
    TEXF,
    TADDRESS,
    TTFF,
    TCI,
    LIGHT
};

struct StateTarget {
    StateKind kind = StateKind::Render;
    uint32_t id = 0;
    ValueType type = ValueType::Dword;
    Family family = Family::None;
    bool indexed = false;     // takes [n]
    uint32_t indexLimit = 1;  // n < indexLimit
};

// A state of a pass ("ZEnable", "ColorOp", "MinFilter", "LightDiffuse", "WorldTransform",
// "VertexShaderConstantF", "Texture", "Sampler" ...). False for an unknown name.
bool FindPassState(const std::string& name, StateTarget* out);
// A state inside sampler_state { }: the sampler states and "Texture".
bool FindSamplerState(const std::string& name, StateTarget* out);
// The value of a name of a family (without or with its D3D prefix); false when unknown.
bool FindEnumValue(Family family, const std::string& name, DWORD* value);

}  // namespace zyn::fx

namespace zyn::fx {
// The value type a stored state assignment's value converts to (Dword for unknown pairs).
ValueType StateValueType(StateKind kind, uint32_t id);
}  // namespace zyn::fx
