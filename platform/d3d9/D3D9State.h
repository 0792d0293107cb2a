// The recordable state of a Direct3D 9 device: the values and, for state blocks, which of them
// a block holds.
//
// One StateSet is the device's current state; each state block owns another with its own masks.
// Object states hold bind references. Pure data plus the tables that say which state numbers
// exist; no GL. Application thread only.
#pragma once

#include <bit>
#include <bitset>
#include <map>

#include "platform/d3d9/D3D9Objects.h"
#include "platform/d3d9/d3d9.h"

namespace zyn::d3d9 {

constexpr UINT kMaxRenderState = 256;
constexpr UINT kMaxStages = 8;
constexpr UINT kMaxTSS = 33;  // D3DTSS_CONSTANT + 1
constexpr UINT kMaxSamplers = 16;
constexpr UINT kMaxSamplerState = 14;  // D3DSAMP_DMAPOFFSET + 1
constexpr UINT kMaxStreams = 16;
// Slots of StateSet::transforms: view, projection, texture 0..7, world 0..255 (blend matrices).
enum TransformSlotIndex : int {
    kSlotView = 0,
    kSlotProjection = 1,
    kSlotTexture0 = 2,  // .. kSlotTexture0 + 7
    kSlotWorld0 = 10,   // .. kSlotWorld0 + 255
};
constexpr UINT kTransformSlots = kSlotWorld0 + 256;
constexpr UINT kVSConstF = 256, kPSConstF = 224, kConstI = 16, kConstB = 16;

// Whether a number names a render state, texture-stage state or sampler state; values read
// from files reach these calls, so unknown numbers are refused instead of indexing tables.
bool IsRenderState(DWORD state);
bool IsTextureStageState(DWORD type);
bool IsSamplerState(DWORD type);
// Transform slot for a D3DTRANSFORMSTATETYPE, or -1.
int TransformSlot(DWORD state);
D3DTRANSFORMSTATETYPE TransformFromSlot(int slot);

struct LightState {
    D3DLIGHT9 light{};
    bool enabled = false;
    bool lightSet = false;  // state block masks
    bool enableSet = false;
};

struct StreamState {
    BindRef<VertexBuffer> buffer;
    UINT offset = 0, stride = 0, freq = 1;
};

struct StateSet {
    DWORD rs[kMaxRenderState] = {};
    DWORD tss[kMaxStages][kMaxTSS] = {};
    DWORD samp[kMaxSamplers][kMaxSamplerState] = {};
    D3DMATRIX transforms[kTransformSlots];
    D3DMATERIAL9 material{};
    D3DVIEWPORT9 viewport{};
    RECT scissor{};
    std::map<DWORD, LightState> lights;
    BindRef<Texture> textures[kMaxSamplers];
    StreamState streams[kMaxStreams];
    BindRef<IndexBuffer> indices;
    BindRef<VertexDeclaration> decl;
    DWORD fvf = 0;
    BindRef<VertexShader> vs;
    BindRef<PixelShader> ps;
    float vsF[kVSConstF][4] = {};
    int vsI[kConstI][4] = {};
    BOOL vsB[kConstB] = {};
    float psF[kPSConstF][4] = {};
    int psI[kConstI][4] = {};
    BOOL psB[kConstB] = {};

    // Masks: which states this set holds (all for the device's own).
    std::bitset<kMaxRenderState> rsSet;
    std::bitset<kMaxTSS> tssSet[kMaxStages];
    std::bitset<kMaxSamplerState> sampSet[kMaxSamplers];
    std::bitset<kTransformSlots> transformSet;
    std::bitset<kMaxSamplers> textureSet;
    std::bitset<kMaxStreams> streamSet, freqSet;
    std::bitset<kVSConstF> vsFSet;
    std::bitset<kPSConstF> psFSet;
    std::bitset<kConstI> vsISet, psISet;
    std::bitset<kConstB> vsBSet, psBSet;
    bool materialSet = false, viewportSet = false, scissorSet = false, indicesSet = false, declSet = false,
         vsSet = false, psSet = false;

    // Direct3D's documented defaults for a back buffer of w x h.
    void setDefaults(UINT w, UINT h, bool hasDepth);
    void clearMasks();
    // Marks every state of the given block type (ALL, PIXELSTATE, VERTEXSTATE).
    void markType(D3DSTATEBLOCKTYPE type, const StateSet& current);
};

inline DWORD FloatBits(float f) { return std::bit_cast<DWORD>(f); }
inline float BitsFloat(DWORD d) { return std::bit_cast<float>(d); }

}  // namespace zyn::d3d9
