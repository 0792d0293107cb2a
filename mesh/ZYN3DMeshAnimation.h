// ZYN3DMeshAnimation: an animation whose first channel selects key shapes; applying it blends
// the two current key shapes into the affected vertices of its target mesh and uploads them.
//
// Owns the key-shape declaration, affected indices, key-shape blocks and the blender. The target
// mesh is a plain back-reference; it is bound through the mesh's key-shape slot. Only the
// animation record is stored in files. Application thread only.
#pragma once

#include "animation/ZYNAnimation.h"
#include "core/ZYNArray.h"
#include "platform/d3d9/d3d9types.h"

class ZYN3DMesh;

class ZYN3DMeshAnimation : public ZYNAnimation {
public:
    ZYN3DMeshAnimation();
    ~ZYN3DMeshAnimation() override;

    ZYNObjectType GetType() const override { return ZYNOBJ_3DMESHANIMATION; }
    void SetName(const char* name) override;
    HRESULT SaveWithContext(ZYNStream*, void*) override { return E_NOTIMPL; }
    HRESULT LoadWithContext(ZYNStream*, void*) override { return E_NOTIMPL; }

    void SetKind(DWORD kind) { m_kind = kind; }
    DWORD GetKind() const { return m_kind; }
    HRESULT SetKeyShapeFormat(ZYN3DMesh* mesh, const D3DVERTEXELEMENT9* declaration, const WORD* indices, DWORD count);
    HRESULT SetKeyShapeFormatFVF(ZYN3DMesh* mesh, DWORD fvf, const WORD* indices, DWORD count);
    HRESULT SetKeyShape(const void* data, DWORD index);
    HRESULT PrepareKeyShapes();
    void ClearKeyShapes();

    ZYN3DMesh* GetTargetMesh() const { return m_mesh; }
    void ForgetTargetMesh(ZYN3DMesh* mesh)
    {
        if (m_mesh == mesh)
            m_mesh = nullptr;
    }
    DWORD GetKeyStride() const { return m_keyStride; }
    DWORD GetKeyShapeCount() const { return m_shapes.GetCount(); }
    DWORD GetAffectedCount() const { return m_affected.GetCount(); }
    bool HasBlender() const { return m_blender != nullptr; }

    // The mesh slot's apply step: blends the current pair of key shapes into the mesh.
    void ApplyToMesh(ZYN3DMesh* mesh);

private:
    struct BlendElement {
        DWORD size;
        DWORD meshOffset;
        bool colour;  // four 8-bit channels instead of floats
    };
    struct Blender {
        BlendElement* elements = nullptr;
        DWORD count = 0;
    };
    static void ShapeHook(void* element);
    void FreeBlender();
    void NameArrays();

    DWORD m_kind = 0;
    D3DVERTEXELEMENT9* m_declaration = nullptr;
    DWORD m_keyStride = 0;
    ZYNArrayOf<WORD> m_affected;
    ZYNArrayOf<BYTE*> m_shapes;
    ZYN3DMesh* m_mesh = nullptr;
    Blender* m_blender = nullptr;
};
