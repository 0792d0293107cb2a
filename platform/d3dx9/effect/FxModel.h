// The effect as data: parameters, techniques, passes, state assignments and compiled shaders,
// what the FX compiler produces, the compiled-effect format stores and the effect runtime runs.
//
// Owns no device objects and no text: shaders are bytecode (assembled, or compiled HLSL that
// carries its GLSL). The binary form is described in docs/formats/effect.md; Write gives the
// same bytes for the same model, Read refuses anything this build did not write. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9effect.h"

namespace zyn::fx {

// What a state assignment sets. The numbers are stored in compiled effects: append only.
enum class StateKind : uint32_t {
    Render = 0,        // id: D3DRENDERSTATETYPE
    TextureStage = 1,  // id: D3DTEXTURESTAGESTATETYPE, index: stage
    Sampler = 2,       // id: D3DSAMPLERSTATETYPE, index: sampler
    Texture = 3,       // index: stage; value: a texture parameter
    Transform = 4,     // id: D3DTRANSFORMSTATETYPE (world matrices as D3DTS_WORLDMATRIX(index))
    Light = 5,         // id: LightField, index: light
    LightEnable = 6,   // index: light
    Material = 7,      // id: MaterialField
    VertexShader = 8,  // value: a shader
    PixelShader = 9,
    VertexConstantF = 10,  // index: first register; id: register count (0: as many as the value holds)
    PixelConstantF = 11,
    VertexConstantI = 12,
    PixelConstantI = 13,
    VertexConstantB = 14,
    PixelConstantB = 15,
    SamplerParam = 16,  // index: sampler; value: a sampler parameter whose states apply there
};

enum class LightField : uint32_t {
    Type = 0,
    Diffuse,
    Specular,
    Ambient,
    Position,
    Direction,
    Range,
    Falloff,
    Attenuation0,
    Attenuation1,
    Attenuation2,
    Theta,
    Phi
};
enum class MaterialField : uint32_t { Diffuse = 0, Ambient, Specular, Emissive, Power };

enum class ValueKind : uint32_t {
    Literal = 0,    // `literal` holds 4-byte little-endian words (DWORD, float bits, vectors, matrices)
    Parameter = 1,  // `reference` is a top-level parameter index
    Shader = 2,     // `reference` is an index into Effect::shaders; -1 for NULL
};

struct StateAssignment {
    StateKind kind = StateKind::Render;
    uint32_t id = 0;
    uint32_t index = 0;
    ValueKind valueKind = ValueKind::Literal;
    std::vector<uint32_t> literal;
    int32_t reference = -1;
    bool literalIsFloat = false;  // how a literal converts when the state wants the other kind
};

struct Parameter {
    std::string name;
    std::string semantic;
    D3DXPARAMETER_CLASS cls = D3DXPC_SCALAR;
    D3DXPARAMETER_TYPE type = D3DXPT_FLOAT;
    uint32_t rows = 1, columns = 1, elements = 0;  // elements 0: not an array
    uint32_t flags = 0;                            // D3DX_PARAMETER_SHARED ...
    std::vector<Parameter> members;                // D3DXPC_STRUCT
    std::vector<Parameter> annotations;
    // Numeric values: one 4-byte word per component (BOOL, INT or float bits), rows x columns x
    // max(1, elements), row by row; strings: the bytes; objects: empty.
    std::vector<uint32_t> value;
    std::string text;                            // D3DXPT_STRING value
    std::vector<StateAssignment> samplerStates;  // sampler parameters
    int32_t shader = -1;                         // shader parameters: index into Effect::shaders
};

struct Pass {
    std::string name;
    std::vector<Parameter> annotations;
    std::vector<StateAssignment> states;
};

struct Technique {
    std::string name;
    std::vector<Parameter> annotations;
    std::vector<Pass> passes;
};

struct Shader {
    bool pixel = false;
    std::string function;        // the HLSL function, or "" for an asm block
    std::vector<uint32_t> code;  // bytecode DWORDs
};

struct Effect {
    std::vector<Parameter> parameters;
    std::vector<Technique> techniques;
    std::vector<Shader> shaders;
    std::vector<std::string> functions;  // HLSL function names, as GetFunction lists them
};

// Compiled-effect bytes ("ZYNFX" format, docs/formats/effect.md).
std::vector<uint8_t> WriteEffect(const Effect& effect);
// False for bytes of another origin or damaged bytes; *why says which.
bool ReadEffect(const void* data, size_t size, Effect* out, std::string* why);
// True when the bytes start like a compiled effect of ours (any version).
bool LooksLikeOurEffect(const void* data, size_t size);

// Bytes of a numeric parameter's value (0 for objects and strings).
uint32_t ValueBytes(const Parameter& p);

}  // namespace zyn::fx
