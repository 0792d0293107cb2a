// ZYN3DSkinBones: the bones (scene nodes with optional offset matrices) and per-vertex weights
// that deform one mesh, the software and vertex-blending engines built from them, and their
// scene-file record.
//
// Owns the weight and offset arrays and the engines; holds counted references to the bone nodes
// and a plain back-reference to its mesh (set by ZYN3DMesh::SetSkinBones). Writes the mesh's
// vertex copy and buffers only through the mesh's own operations. Application thread only.
#pragma once

#include "core/ZYNObject.h"
#include "core/ZYNStream.h"
#include "platform/d3dx9/d3dx9math.h"

class ZYN3DMesh;
class ZYN3DNode;

class ZYN3DSkinBones : public ZYNObject {
public:
    ZYN3DSkinBones();
    ~ZYN3DSkinBones() override;

    HRESULT Save(ZYNStream* stream) override;
    HRESULT Load(ZYNStream* stream) override;
    HRESULT SaveWithContext(ZYNStream* stream, void* context) override;
    HRESULT LoadWithContext(ZYNStream* stream, void* context) override;
    ZYNObjectType GetType() const override;
    bool IsPersistent() const override { return true; }

    HRESULT SetSkinningMode(BYTE mode);
    BYTE GetSkinningMode() const { return m_mode; }
    HRESULT AllocateBones(WORD boneCount, DWORD vertexCount);
    HRESULT SetBone(ZYN3DNode* node, const D3DXMATRIX* offset, WORD index);
    D3DXMATRIX GetBoneMatrix(WORD index) const;
    HRESULT CompleteWeights(WORD index);
    HRESULT PrepareSkinning();
    HRESULT UpdateSkin();

    WORD GetBoneCount() const { return m_boneCount; }
    DWORD GetVertexCount() const { return m_vertexCount; }
    ZYN3DNode* GetBoneNode(WORD index) const { return index < m_boneCount ? m_nodes[index] : nullptr; }
    const D3DXMATRIX* GetOffset(WORD index) const { return index < m_boneCount ? m_offsets[index] : nullptr; }
    float* GetWeights(WORD index) const { return index < m_boneCount ? m_weights[index] : nullptr; }
    bool HasEngine() const { return m_software || m_blending; }
    DWORD GetBlendValue() const;

    // Mesh back-reference, maintained by ZYN3DMesh::SetSkinBones.
    void SetMesh(ZYN3DMesh* mesh) { m_mesh = mesh; }
    ZYN3DMesh* GetMesh() const { return m_mesh; }

    void ClearAll();

private:
    struct SoftwareBone {
        float* data = nullptr;     // bind-pose triples: position (and normal) per affected vertex
        float* scratch = nullptr;  // transformed results, same layout
        WORD* partial = nullptr;   // partially weighted vertex indices
        WORD* full = nullptr;      // fully weighted vertex indices
        DWORD partialCount = 0;
        DWORD fullCount = 0;
    };
    struct SoftwareEngine {
        SoftwareBone* bones = nullptr;
        LONG positionOffset = -1;
        LONG normalOffset = -1;
    };
    struct BlendingEngine {
        DWORD blendValue = 0;
    };

    void FreeEngines();
    HRESULT PrepareSoftware();
    HRESULT PrepareBlending();
    HRESULT ApplySoftware();
    HRESULT ApplyBlending();

    BYTE m_mode = 0;
    DWORD m_vertexCount = 0;
    WORD m_boneCount = 0;
    BYTE m_updating = 0;
    ZYN3DNode** m_nodes = nullptr;     // counted, may hold nulls
    D3DXMATRIX** m_offsets = nullptr;  // null entries mean identity
    ZYN3DMesh* m_mesh = nullptr;       // not counted
    float** m_weights = nullptr;       // boneCount arrays of vertexCount floats
    SoftwareEngine* m_software = nullptr;
    BlendingEngine* m_blending = nullptr;
};
