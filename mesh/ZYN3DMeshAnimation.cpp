#include "mesh/ZYN3DMeshAnimation.h"

#include <cstring>
#include <new>

#include "mesh/ZYN3DMesh.h"
#include "mesh/ZYN3DMeshDecl.h"
#include "platform/d3dx9/d3dx9mesh.h"

namespace {

// Each channel w*b + (255-w)*a over 256, on the red-blue and alpha-green pairs at once.
DWORD BlendColour(DWORD a, DWORD b, DWORD w)
{
    const DWORD rb = (((b & 0x00FF00FFu) * w + (a & 0x00FF00FFu) * (255 - w)) >> 8) & 0x00FF00FFu;
    const DWORD ag = ((((b >> 8) & 0x00FF00FFu) * w + ((a >> 8) & 0x00FF00FFu) * (255 - w)) >> 8) & 0x00FF00FFu;
    return rb | (ag << 8);
}
}  // namespace

ZYN3DMeshAnimation::ZYN3DMeshAnimation()
{
    m_shapes.ElementHook = ShapeHook;
    NameArrays();
}

ZYN3DMeshAnimation::~ZYN3DMeshAnimation() { ClearKeyShapes(); }

void ZYN3DMeshAnimation::ShapeHook(void* element)
{
    BYTE*& block = *static_cast<BYTE**>(element);
    delete[] block;
    block = nullptr;
}

void ZYN3DMeshAnimation::NameArrays()
{
    m_affected.SetNameAfter(GetName(), ".AffectedIndices");
    m_shapes.SetNameAfter(GetName(), ".KeyShapes");
}

void ZYN3DMeshAnimation::SetName(const char* name)
{
    ZYNAnimation::SetName(name);
    NameArrays();
}

void ZYN3DMeshAnimation::FreeBlender()
{
    if (m_blender) {
        delete[] m_blender->elements;
        delete m_blender;
        m_blender = nullptr;
    }
}

void ZYN3DMeshAnimation::ClearKeyShapes()
{
    FreeBlender();
    delete[] m_declaration;
    m_declaration = nullptr;
    m_keyStride = 0;
    m_affected.RemoveAll();
    m_shapes.RemoveAll();
}

HRESULT ZYN3DMeshAnimation::SetKeyShapeFormat(ZYN3DMesh* mesh, const D3DVERTEXELEMENT9* decl, const WORD* indices,
                                              DWORD count)
{
    if (!mesh || !decl)
        return E_POINTER;
    if (count == 0)
        return E_INVALIDARG;
    if (m_mesh)
        return D3DERR_INVALIDCALL;
    const DWORD len = ZYNDeclLength(decl);
    const DWORD stride = ZYNDeclVertexSize(decl, -1);
    if (len < 2 || stride == 0)
        return E_INVALIDARG;
    auto* copy = new (std::nothrow) D3DVERTEXELEMENT9[len];
    if (!copy)
        return E_OUTOFMEMORY;
    if (!m_affected.SetSize(count)) {
        delete[] copy;
        return E_OUTOFMEMORY;
    }
    if (indices)
        std::memcpy(m_affected.Data(), indices, count * sizeof(WORD));
    std::memcpy(copy, decl, len * sizeof *copy);
    copy[len - 1] = ZYNDeclEnd();
    delete[] m_declaration;
    m_declaration = copy;
    m_keyStride = stride;
    m_mesh = mesh;
    SetChannelCount(1);
    HRESULT hr = mesh->SetMeshAnimation(this);
    if (FAILED(hr))
        m_mesh = nullptr;
    return hr;
}

HRESULT ZYN3DMeshAnimation::SetKeyShapeFormatFVF(ZYN3DMesh* mesh, DWORD fvf, const WORD* indices, DWORD count)
{
    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    HRESULT hr = D3DXDeclaratorFromFVF(fvf, decl);
    if (FAILED(hr))
        return hr;
    return SetKeyShapeFormat(mesh, decl, indices, count);
}

HRESULT ZYN3DMeshAnimation::SetKeyShape(const void* data, DWORD index)
{
    if (index >= m_shapes.GetCount()) {
        const DWORD old = m_shapes.GetCount();
        if (!m_shapes.SetSize(index + 1))
            return E_OUTOFMEMORY;
        for (DWORD i = old; i <= index; ++i)
            m_shapes[i] = nullptr;
    }
    const size_t bytes = static_cast<size_t>(m_affected.GetCount()) * m_keyStride;
    BYTE* block = new (std::nothrow) BYTE[bytes ? bytes : 1];
    if (!block)
        return E_OUTOFMEMORY;
    if (data)
        std::memcpy(block, data, bytes);
    else
        std::memset(block, 0, bytes);
    delete[] m_shapes[index];
    m_shapes[index] = block;
    return S_OK;
}

HRESULT ZYN3DMeshAnimation::PrepareKeyShapes()
{
    if (!m_mesh || m_blender)
        return D3DERR_INVALIDCALL;
    if (m_kind == 1)
        return E_NOTIMPL;
    if (m_kind != 0) {
        FreeBlender();
        return E_FAIL;
    }
    HRESULT hr = m_mesh->MakeVertexBufferDynamic();
    if (FAILED(hr))
        return hr;
    const D3DVERTEXELEMENT9* meshDecl = m_mesh->GetDeclaration();
    if (!meshDecl || ZYNDeclLength(meshDecl) < 2)
        return D3DERR_INVALIDCALL;
    m_blender = new (std::nothrow) Blender;
    if (!m_blender)
        return E_OUTOFMEMORY;
    const DWORD n = ZYNDeclLength(m_declaration) - 1;
    m_blender->elements = new (std::nothrow) BlendElement[n];
    if (!m_blender->elements) {
        FreeBlender();
        return E_OUTOFMEMORY;
    }
    m_blender->count = n;
    for (DWORD i = 0; i < n; ++i) {
        const D3DVERTEXELEMENT9& ke = m_declaration[i];
        const D3DVERTEXELEMENT9* match = nullptr;
        for (const D3DVERTEXELEMENT9* me = meshDecl; !ZYNIsEndElement(*me); ++me)
            if (me->Type == ke.Type && me->Usage == ke.Usage && me->UsageIndex == ke.UsageIndex) {
                match = me;
                break;
            }
        const DWORD size = ZYNDeclTypeSize(ke.Type);
        if (!match || ke.Type > D3DDECLTYPE_UBYTE4 || match->Offset + size > m_mesh->GetStride()) {
            FreeBlender();
            return D3DERR_INVALIDCALL;
        }
        m_blender->elements[i] = {size, match->Offset, ke.Type >= D3DDECLTYPE_D3DCOLOR};
    }
    return S_OK;
}

void ZYN3DMeshAnimation::ApplyToMesh(ZYN3DMesh* mesh)
{
    if (!m_blender || mesh != m_mesh || !mesh || GetChannelCount() == 0)
        return;
    const ZYNAnimKey* ka = GetPrevKey(0);
    const ZYNAnimKey* kb = GetNextKey(0);
    if (!ka || !kb)
        return;
    // Key values name key shapes; a value without a block leaves the mesh as it is.
    const DWORD ia = ka->value, ib = kb->value, shapes = m_shapes.GetCount();
    if (ia >= shapes || ib >= shapes || !m_shapes[ia] || !m_shapes[ib])
        return;
    const BYTE* A = m_shapes[ia];
    const BYTE* B = m_shapes[ib];
    float x = GetFactor(0);
    if (GetInterpolation() == ZYNINTERP_CONSTANT)
        x = 0.0f;
    const BYTE* single = x == 0.0f ? A : (x == 1.0f ? B : nullptr);

    BYTE* verts = mesh->GetVertices();
    const DWORD stride = mesh->GetStride(), vcount = mesh->GetVertexCount();
    const DWORD affected = m_affected.GetCount();
    const DWORD w = static_cast<DWORD>(x * 255.0f);
    for (DWORD k = 0; k < affected; ++k) {
        const WORD v = m_affected[k];
        if (v >= vcount)
            continue;
        BYTE* dst = verts + static_cast<size_t>(v) * stride;
        DWORD at = k * m_keyStride;
        for (DWORD e = 0; e < m_blender->count; ++e) {
            const BlendElement& be = m_blender->elements[e];
            if (single) {
                std::memcpy(dst + be.meshOffset, single + at, be.size);
            } else if (be.colour) {
                DWORD a, b;
                std::memcpy(&a, A + at, 4);
                std::memcpy(&b, B + at, 4);
                const DWORD c = BlendColour(a, b, w);
                std::memcpy(dst + be.meshOffset, &c, 4);
            } else {
                for (DWORD c = 0; c < be.size; c += 4) {
                    float fa, fb;
                    std::memcpy(&fa, A + at + c, 4);
                    std::memcpy(&fb, B + at + c, 4);
                    const float r = fa + (fb - fa) * x;
                    std::memcpy(dst + be.meshOffset + c, &r, 4);
                }
            }
            at += be.size;
        }
    }
    if (!mesh->GetVertexBuffer())
        return;
    void* p = nullptr;
    if (SUCCEEDED(mesh->LockVertices(0, ZYN3DMesh::kAll, &p))) {
        std::memcpy(p, verts, static_cast<size_t>(vcount) * stride);
        mesh->UnlockVertices();
    }
}
