// dotXSI meshes: triangle or polygon lists (polygons through the GLU tessellator) into welded
// triangle-list meshes with their key shapes and skinning. A mesh needing more than 65536
// vertices after welding becomes several meshes, each under the 16-bit index limit.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dotxsi/ZYN3DXSIContext.h"
#include "material/ZYN3DMaterials.h"
#include "mesh/ZYN3DMesh.h"
#include "mesh/ZYN3DMeshAnimation.h"
#include "mesh/ZYN3DSkinBones.h"
#include "platform/d3dx9/d3dx9math.h"
#include "scene/ZYN3DNode.h"
#include "scene/ZYN3DScene.h"

// After the platform headers: they define APIENTRY as the Windows headers do, GL keeps it.
#include <GL/glu.h>

namespace {

constexpr int kMaxUVSets = 8;

// Per-corner attribute indices; -1 where the attribute is absent.
struct Corner {
    int p = -1, n = -1, c = -1;
    int uv[kMaxUVSets] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

struct Corners {
    std::vector<Corner> list;  // three per triangle
    bool normals = false, colours = false;
    int uvSets = 0;
    CSLBaseMaterial* material = nullptr;
};

// The base shape's lists as dense arrays (an indexed shape is laid out by its indices).
struct ShapeData {
    std::vector<D3DXVECTOR3> pos, nrm;
    std::vector<CSIBCColorf> col;
    std::vector<std::vector<CSIBCVector2D>> uv;
};

template <class T, class Indexed, class Get>
std::vector<T> Dense(const std::vector<T>& ordered, const std::vector<Indexed>& indexed, Get get)
{
    if (!ordered.empty() || indexed.empty())
        return ordered;
    std::vector<T> out(indexed.size());
    for (const Indexed& e : indexed)
        if (e.m_iIndex >= 0 && static_cast<size_t>(e.m_iIndex) < out.size())
            out[static_cast<size_t>(e.m_iIndex)] = get(e);
    return out;
}

D3DXVECTOR3 V3(const CSIBCVector3D& v) { return {v.m_fX, v.m_fY, v.m_fZ}; }

ShapeData ReadShape(ZYNXSIContext& ctx, CSLBaseShape* s)
{
    ShapeData d;
    auto vecs = [&](const std::vector<CSIBCVector3D>& o, const std::vector<SLIndexedVector3D>& i) {
        std::vector<CSIBCVector3D> dense = Dense(o, i, [](const SLIndexedVector3D& e) { return e.m_Vector; });
        std::vector<D3DXVECTOR3> out(dense.size());
        for (size_t k = 0; k < dense.size(); ++k) {
            out[k] = V3(dense[k]);
            if (ctx.convertHandedness)
                out[k].z = -out[k].z;
        }
        return out;
    };
    d.pos = vecs(s->m_vertices, s->m_indexedVertices);
    d.nrm = vecs(s->m_normals, s->m_indexedNormals);
    d.col = Dense(s->m_colors, s->m_indexedColors, [](const SLIndexedColor& e) { return e.m_Color; });
    for (SI_Int i = 0; i < s->GetUVCoordArrayCount() && i < kMaxUVSets; ++i) {
        CSLUVCoordArray* a = s->GetUVCoordArray(i);
        std::vector<CSIBCVector2D> uv =
            Dense(a->m_uv, a->m_indexed, [](const SLIndexedVector2D& e) { return e.m_Vector; });
        if (ctx.flipV)
            for (CSIBCVector2D& t : uv)
                t.m_fY = 1.0f - t.m_fY;
        d.uv.push_back(std::move(uv));
    }
    return d;
}

// Attribute indices of corner k of an indexed list.
Corner CornerOf(CSLIndexedList* l, size_t k, const Corners& cs)
{
    Corner c;
    c.p = l->m_vertexIndices[k];
    if (cs.normals)
        c.n = l->m_normalIndices[k];
    if (cs.colours)
        c.c = l->m_colorIndices[k];
    for (int s = 0; s < cs.uvSets; ++s)
        c.uv[s] = l->m_uvIndices[static_cast<size_t>(s)][k];
    return c;
}

void PrepareLists(CSLIndexedList* l, size_t corners, Corners& cs)
{
    cs.normals = l->m_normalIndices.size() >= corners && corners > 0;
    cs.colours = l->m_colorIndices.size() >= corners && corners > 0;
    cs.uvSets = 0;
    for (size_t s = 0; s < l->m_uvIndices.size() && s < kMaxUVSets; ++s) {
        if (l->m_uvIndices[s].size() < corners)
            break;
        cs.uvSets = static_cast<int>(s) + 1;
    }
    cs.material = l->GetMaterial();
}

// Tessellator callbacks: only the vertex numbers matter; the edge-flag callback makes the
// tessellator emit separate triangles (no fans or strips).
void GLAPIENTRY TessBegin(GLenum) {}
void GLAPIENTRY TessEnd() {}
void GLAPIENTRY TessError(GLenum) {}
void GLAPIENTRY TessEdge(GLboolean) {}
void GLAPIENTRY TessVertex(void* vertex, void* polygon)
{
    static_cast<std::vector<int>*>(polygon)->push_back(static_cast<int>(reinterpret_cast<intptr_t>(vertex)));
}

GLUtesselator* Tessellator(ZYNXSIContext& ctx)
{
    if (!ctx.tessellator) {
        ctx.tessellator = gluNewTess();
        if (!ctx.tessellator)
            return nullptr;
        using Fn = void(GLAPIENTRY*)();
        gluTessCallback(ctx.tessellator, GLU_TESS_BEGIN, reinterpret_cast<Fn>(TessBegin));
        gluTessCallback(ctx.tessellator, GLU_TESS_END, reinterpret_cast<Fn>(TessEnd));
        gluTessCallback(ctx.tessellator, GLU_TESS_ERROR, reinterpret_cast<Fn>(TessError));
        gluTessCallback(ctx.tessellator, GLU_TESS_EDGE_FLAG, reinterpret_cast<Fn>(TessEdge));
        gluTessCallback(ctx.tessellator, GLU_TESS_VERTEX_DATA, reinterpret_cast<Fn>(TessVertex));
    }
    return ctx.tessellator;
}

bool Triangulate(ZYNXSIContext& ctx, CSLPolygonList* pl, const ShapeData& shape, Corners& cs)
{
    const size_t total = pl->m_vertexIndices.size();
    if (pl->m_polygonSizes.empty() || total == 0 || shape.pos.empty())
        return false;
    PrepareLists(pl, total, cs);
    std::vector<int> out;
    std::vector<GLdouble> coords;
    size_t first = 0;
    for (SI_Int count : pl->m_polygonSizes) {
        if (count < 0 || first + static_cast<size_t>(count) > total)
            return false;
        const size_t n = static_cast<size_t>(count);
        if (n == 3) {
            for (size_t k = 0; k < 3; ++k)
                cs.list.push_back(CornerOf(pl, first + k, cs));
        } else if (n > 3) {
            GLUtesselator* t = Tessellator(ctx);
            if (!t)
                return false;
            coords.assign(n * 3, 0.0);
            out.clear();
            gluTessBeginPolygon(t, &out);
            gluTessBeginContour(t);
            for (size_t k = 0; k < n; ++k) {
                const int p = pl->m_vertexIndices[first + k];
                if (p < 0 || static_cast<size_t>(p) >= shape.pos.size())
                    return false;
                coords[k * 3] = shape.pos[static_cast<size_t>(p)].x;
                coords[k * 3 + 1] = shape.pos[static_cast<size_t>(p)].y;
                coords[k * 3 + 2] = shape.pos[static_cast<size_t>(p)].z;
                gluTessVertex(t, &coords[k * 3], reinterpret_cast<void*>(static_cast<intptr_t>(k)));
            }
            gluTessEndContour(t);
            gluTessEndPolygon(t);
            for (size_t k = 0; k + 2 < out.size() + 0 && k + 3 <= out.size(); k += 3)
                for (size_t j = 0; j < 3; ++j) {
                    Corner c = CornerOf(pl, first + static_cast<size_t>(out[k + j]), cs);
                    cs.list.push_back(c);
                }
        }
        first += n;
    }
    return true;
}

bool Near(float a, float b, float tol) { return a == b || std::fabs(a - b) <= tol; }

// One vertex as built, with the reader indices it came from (the source map).
struct Built {
    D3DXVECTOR3 pos, nrm;
    DWORD col;
    CSIBCVector2D uv[kMaxUVSets];
    Corner src;
};

bool Same(const Built& a, const Built& b, const Corners& cs, float tol)
{
    if (cs.normals && !(Near(a.nrm.x, b.nrm.x, tol) && Near(a.nrm.y, b.nrm.y, tol) && Near(a.nrm.z, b.nrm.z, tol)))
        return false;
    if (cs.colours && a.col != b.col)
        for (int s = 0; s < 32; s += 8)
            if (std::fabs(static_cast<float>((a.col >> s) & 0xFF) / 255.0f -
                          static_cast<float>((b.col >> s) & 0xFF) / 255.0f) > tol)
                return false;
    for (int s = 0; s < cs.uvSets; ++s)
        if (!(Near(a.uv[s].m_fX, b.uv[s].m_fX, tol) && Near(a.uv[s].m_fY, b.uv[s].m_fY, tol)))
            return false;
    return true;
}

struct Part {
    std::vector<Built> vertices;
    std::vector<WORD> indices;
};

D3DXMATRIX PoseMatrix(ZYNXSIContext& ctx, CSLModel* m)
{
    D3DXMATRIX out;
    D3DXMatrixIdentity(&out);
    CSLTransform* t = m ? (m->GetBasePose() ? m->GetBasePose() : m->Transform()) : nullptr;
    if (!t)
        return out;
    const CSIBCVector3D s = t->GetScale(), r = t->GetEulerRotation(), p = t->GetTranslation();
    float rx = ctx.Angle(r.m_fX), ry = ctx.Angle(r.m_fY), pz = p.m_fZ;
    if (ctx.convertHandedness) {
        rx = -rx;
        ry = -ry;
        pz = -pz;
    }
    D3DXMATRIX sm, x, y, z, tm;
    D3DXMatrixScaling(&sm, s.m_fX, s.m_fY, s.m_fZ);
    D3DXMatrixRotationX(&x, rx);
    D3DXMatrixRotationY(&y, ry);
    D3DXMatrixRotationZ(&z, ctx.Angle(r.m_fZ));
    D3DXMatrixTranslation(&tm, p.m_fX, p.m_fY, pz);
    out = sm * x * y * z * tm;
    return out;
}

class MeshBuilder {
public:
    MeshBuilder(ZYNXSIContext& ctx, CSLMesh* mesh, CSLModel* owner, CSLModel* model)
        : m_ctx(ctx), m_mesh(mesh), m_owner(owner), m_model(model)
    {
    }

    void Run()
    {
        const char* raw = m_mesh->GetName();
        m_name = raw && std::strlen(raw) > 4 && std::strncmp(raw, "MSH-", 4) == 0 ? raw + 4 : (raw ? raw : "(null)");
        CSLBaseShape* shape = m_mesh->Shape();
        if (!shape)
            return Skip("no shape");
        m_shape = ReadShape(m_ctx, shape);
        if (m_mesh->GetTriangleListCount() > 0) {
            CSLTriangleList* tl = m_mesh->TriangleLists()[0];
            const size_t n = static_cast<size_t>(tl->GetTriangleCount()) * 3;
            PrepareLists(tl, n, m_cs);
            for (size_t k = 0; k < n; ++k)
                m_cs.list.push_back(CornerOf(tl, k, m_cs));
        } else if (m_mesh->GetPolygonListCount() > 0) {
            if (!Triangulate(m_ctx, m_mesh->PolygonLists()[0], m_shape, m_cs))
                return Skip("polygon list without polygons, indices or vertices");
        } else {
            return Skip("no triangle or polygon list");
        }
        if (m_cs.list.empty())
            return Skip("no triangles");
        if (!CheckIndices())
            return Skip("an index past its list");
        if (m_ctx.convertHandedness)
            for (size_t k = 0; k + 2 < m_cs.list.size(); k += 3)
                std::swap(m_cs.list[k + 1], m_cs.list[k + 2]);
        BuildParts();
        if (m_parts.size() > 1 && m_ctx.request->report)
            m_ctx.request->report->splitMeshes++;
        for (size_t i = 0; i < m_parts.size(); ++i)
            MakeMesh(m_parts[i], i);
    }

private:
    void Skip(const char* why) { m_ctx.Skip("mesh " + m_name + ": " + why + ", not converted"); }

    bool CheckIndices() const
    {
        for (const Corner& c : m_cs.list) {
            if (c.p < 0 || static_cast<size_t>(c.p) >= m_shape.pos.size())
                return false;
            if (m_cs.normals && (c.n < 0 || static_cast<size_t>(c.n) >= m_shape.nrm.size()))
                return false;
            if (m_cs.colours && (c.c < 0 || static_cast<size_t>(c.c) >= m_shape.col.size()))
                return false;
            for (int s = 0; s < m_cs.uvSets; ++s)
                if (static_cast<size_t>(s) >= m_shape.uv.size() || c.uv[s] < 0 ||
                    static_cast<size_t>(c.uv[s]) >= m_shape.uv[static_cast<size_t>(s)].size())
                    return false;
        }
        return true;
    }

    Built Make(const Corner& c) const
    {
        Built b{};
        b.src = c;
        b.pos = m_shape.pos[static_cast<size_t>(c.p)];
        if (m_cs.normals)
            b.nrm = m_shape.nrm[static_cast<size_t>(c.n)];
        if (m_cs.colours) {
            const CSIBCColorf& k = m_shape.col[static_cast<size_t>(c.c)];
            b.col = ZYNXSIColor(k.m_fR, k.m_fG, k.m_fB, k.m_fA);
        }
        for (int s = 0; s < m_cs.uvSets; ++s)
            b.uv[s] = m_shape.uv[static_cast<size_t>(s)][static_cast<size_t>(c.uv[s])];
        return b;
    }

    // Welds corners by position index, starting a new part before a triangle would take the
    // part past 65536 vertices.
    void BuildParts()
    {
        const float tol = m_ctx.request->weldTolerance;
        std::vector<std::vector<DWORD>> byPos(m_shape.pos.size());
        std::vector<int> touched;
        m_parts.emplace_back();
        for (size_t t = 0; t + 2 < m_cs.list.size(); t += 3) {
            Built tri[3];
            int found[3];
            int fresh = 0;
            for (int k = 0; k < 3; ++k) {
                tri[k] = Make(m_cs.list[t + static_cast<size_t>(k)]);
                found[k] = -1;
                for (DWORD v : byPos[static_cast<size_t>(tri[k].src.p)])
                    if (Same(m_parts.back().vertices[v], tri[k], m_cs, tol)) {
                        found[k] = static_cast<int>(v);
                        break;
                    }
                if (found[k] < 0)
                    ++fresh;
            }
            if (m_parts.back().vertices.size() + static_cast<size_t>(fresh) > kZYNXSIMaxMeshVertices) {
                for (int p : touched)
                    byPos[static_cast<size_t>(p)].clear();
                touched.clear();
                m_parts.emplace_back();
                for (int& f : found)
                    f = -1;
            }
            Part& part = m_parts.back();
            for (int k = 0; k < 3; ++k) {
                int v = found[k];
                if (v < 0) {
                    // Two corners of this triangle may weld to each other.
                    for (DWORD w : byPos[static_cast<size_t>(tri[k].src.p)])
                        if (Same(part.vertices[w], tri[k], m_cs, tol)) {
                            v = static_cast<int>(w);
                            break;
                        }
                }
                if (v < 0) {
                    v = static_cast<int>(part.vertices.size());
                    part.vertices.push_back(tri[k]);
                    auto& list = byPos[static_cast<size_t>(tri[k].src.p)];
                    if (list.empty())
                        touched.push_back(tri[k].src.p);
                    list.push_back(static_cast<DWORD>(v));
                }
                part.indices.push_back(static_cast<WORD>(v));
            }
        }
    }

    DWORD Fvf() const
    {
        DWORD fvf = D3DFVF_XYZ;
        if (m_cs.normals)
            fvf |= D3DFVF_NORMAL;
        if (m_cs.colours)
            fvf |= D3DFVF_DIFFUSE;
        fvf |= static_cast<DWORD>(m_cs.uvSets) << D3DFVF_TEXCOUNT_SHIFT;
        return fvf;
    }
    DWORD Stride() const
    {
        return 12 + (m_cs.normals ? 12 : 0) + (m_cs.colours ? 4 : 0) + 8 * static_cast<DWORD>(m_cs.uvSets);
    }
    void Write(BYTE* out, const Built& b) const
    {
        std::memcpy(out, &b.pos, 12);
        out += 12;
        if (m_cs.normals) {
            std::memcpy(out, &b.nrm, 12);
            out += 12;
        }
        if (m_cs.colours) {
            std::memcpy(out, &b.col, 4);
            out += 4;
        }
        for (int s = 0; s < m_cs.uvSets; ++s) {
            const float uv[2] = {b.uv[s].m_fX, b.uv[s].m_fY};
            std::memcpy(out, uv, 8);
            out += 8;
        }
    }

    void MakeMesh(const Part& part, size_t index)
    {
        const std::string name = index == 0 ? m_name : m_name + ".part" + std::to_string(index + 1);
        auto* mesh = static_cast<ZYN3DMesh*>(m_ctx.scene->CreateObject(name.c_str(), ZYN3DScene::LIST_MESHES));
        if (!mesh)
            return m_ctx.Skip("mesh " + name + ": creation failed");
        const DWORD stride = Stride();
        std::vector<BYTE> data(part.vertices.size() * stride);
        for (size_t v = 0; v < part.vertices.size(); ++v)
            Write(&data[v * stride], part.vertices[v]);
        ZYN3DMeshFormat f;
        f.fvf = Fvf();
        HRESULT hr = mesh->SetFormat(f);
        if (SUCCEEDED(hr))
            hr = mesh->SetVertices(static_cast<DWORD>(part.vertices.size()), stride, data.data());
        if (SUCCEEDED(hr))
            hr = mesh->SetSubset(0, static_cast<DWORD>(part.indices.size()), part.indices.data(), D3DPT_TRIANGLELIST);
        if (FAILED(hr)) {
            m_ctx.scene->RemoveObject(mesh);
            return m_ctx.Skip("mesh " + name + ": vertices or subset refused");
        }
        if (index == 0)
            ZYNXSIAttach(m_mesh, mesh);
        mesh->SetNode(m_owner ? static_cast<ZYN3DNode*>(ZYNXSIUserObject(m_owner)) : nullptr);
        mesh->SetSubsetMaterial(0,
                                m_cs.material ? static_cast<ZYN3DMaterial*>(ZYNXSIUserObject(m_cs.material)) : nullptr);
        const bool keyShapes = KeyShapes(mesh, part, data);
        ZYN3DSkinBones* bones = Skinning(mesh, part);
        const ZYNXSIImportRequest& r = *m_ctx.request;
        if (!r.noOptimisation)
            mesh->OptimizeSubset(0);
        if (!r.noDeviceObjects) {
            mesh->CreateDeviceBuffers();
            if (keyShapes)
                if (auto* a = mesh->GetMeshAnimation())
                    a->PrepareKeyShapes();
            if (bones)
                bones->PrepareSkinning();
        }
    }

    bool KeyShapes(ZYN3DMesh* mesh, const Part& part, const std::vector<BYTE>& base)
    {
        CSLShapeAnimation* sa = m_mesh->ShapeAnimation();
        if (!sa || sa->GetShapeCount() < 1 || !sa->GetFCurve())
            return false;
        CSLBaseFCurve* curve = sa->GetFCurve();
        auto* anim = static_cast<ZYN3DMeshAnimation*>(
            ZYNXSIBuildAnimation(m_ctx, &curve, 1, mesh->GetName(), "ShapeAnimation", ZYNVALUE_SHAPE));
        if (!anim)
            return false;
        const DWORD count = static_cast<DWORD>(part.vertices.size());
        std::vector<WORD> identity(count);
        for (DWORD i = 0; i < count; ++i)
            identity[i] = static_cast<WORD>(i);
        bool ok = SUCCEEDED(anim->SetKeyShapeFormatFVF(mesh, Fvf(), identity.data(), count));
        const DWORD stride = Stride();
        for (SI_Int s = 0; ok && s < sa->GetShapeCount(); ++s) {
            const ShapeData shape = ReadShape(m_ctx, sa->GetShapeList()[s]);
            std::vector<BYTE> data(base);
            for (DWORD v = 0; v < count; ++v) {
                Built b = part.vertices[v];
                const Corner& c = b.src;
                if (static_cast<size_t>(c.p) < shape.pos.size())
                    b.pos = shape.pos[static_cast<size_t>(c.p)];
                if (m_cs.normals && static_cast<size_t>(c.n) < shape.nrm.size())
                    b.nrm = shape.nrm[static_cast<size_t>(c.n)];
                if (m_cs.colours && static_cast<size_t>(c.c) < shape.col.size()) {
                    const CSIBCColorf& k = shape.col[static_cast<size_t>(c.c)];
                    b.col = ZYNXSIColor(k.m_fR, k.m_fG, k.m_fB, k.m_fA);
                }
                for (int u = 0; u < m_cs.uvSets; ++u)
                    if (static_cast<size_t>(u) < shape.uv.size() &&
                        static_cast<size_t>(c.uv[u]) < shape.uv[static_cast<size_t>(u)].size())
                        b.uv[u] = shape.uv[static_cast<size_t>(u)][static_cast<size_t>(c.uv[u])];
                Write(&data[v * stride], b);
            }
            ok = SUCCEEDED(anim->SetKeyShape(data.data(), static_cast<DWORD>(s)));
        }
        if (ok)
            ok = SUCCEEDED(mesh->SetMeshAnimation(anim));
        if (!ok) {
            mesh->SetMeshAnimation(nullptr);
            m_ctx.Skip("mesh " + std::string(mesh->GetName()) + ": key shapes refused");
        }
        anim->Release();  // the mesh keeps the only reference
        return ok;
    }

    ZYN3DSkinBones* Skinning(ZYN3DMesh* mesh, const Part& part)
    {
        CSLEnvelopeList* list = m_ctx.xsi->EnvelopeList();
        if (!list)
            return nullptr;
        std::vector<CSLEnvelope*> envs;
        for (SI_Int i = 0; i < list->GetEnvelopeCount(); ++i) {
            CSLEnvelope* e = list->GetEnvelopeList()[i];
            if (e->GetEnvelope() == m_model && e->GetVertexWeightCount() > 0)
                envs.push_back(e);
        }
        if (envs.empty() || envs.size() + 1 > 0xFFFF)
            return nullptr;
        auto* sb = static_cast<ZYN3DSkinBones*>(m_ctx.scene->CreateObject(mesh->GetName(), ZYN3DScene::LIST_SKINBONES));
        if (!sb)
            return nullptr;
        const WORD bones = static_cast<WORD>(envs.size() + 1);
        D3DCAPS9 caps{};
        const bool blend = m_ctx.scene->GetDevice() && SUCCEEDED(m_ctx.scene->GetDevice()->GetCaps(&caps, true)) &&
                           caps.MaxVertexBlendMatrices >= bones;
        sb->SetSkinningMode(blend ? 1 : 0);
        const DWORD count = static_cast<DWORD>(part.vertices.size());
        if (FAILED(sb->AllocateBones(bones, count))) {
            m_ctx.scene->RemoveObject(sb);
            return nullptr;
        }
        ZYN3DNode* meshNode = m_owner ? static_cast<ZYN3DNode*>(ZYNXSIUserObject(m_owner)) : nullptr;
        sb->SetBone(meshNode, nullptr, 0);
        const D3DXMATRIX meshPose = PoseMatrix(m_ctx, m_model);
        // Weight of each reader position, then handed to every vertex made from it.
        std::vector<float> byPos(m_shape.pos.size());
        for (size_t k = 0; k < envs.size(); ++k) {
            CSLEnvelope* e = envs[k];
            D3DXMATRIX defPose = PoseMatrix(m_ctx, e->GetDeformer()), inv, offset;
            if (!D3DXMatrixInverse(&inv, nullptr, &defPose))
                D3DXMatrixIdentity(&inv);
            offset = meshPose * inv;
            auto* node = e->GetDeformer() ? static_cast<ZYN3DNode*>(ZYNXSIUserObject(e->GetDeformer())) : nullptr;
            const WORD bone = static_cast<WORD>(k + 1);
            sb->SetBone(node, &offset, bone);
            std::fill(byPos.begin(), byPos.end(), 0.0f);
            for (SI_Int w = 0; w < e->GetVertexWeightCount(); ++w) {
                const SLVertexWeight& vw = e->GetVertexWeightListPtr()[w];
                const float idx = vw.m_fVertexIndex;
                if (idx >= 0.0f && idx < static_cast<float>(byPos.size()))
                    byPos[static_cast<size_t>(idx)] = vw.m_fWeight / 100.0f;
            }
            float* weights = sb->GetWeights(bone);
            for (DWORD v = 0; weights && v < count; ++v)
                weights[v] = byPos[static_cast<size_t>(part.vertices[v].src.p)];
        }
        if (FAILED(mesh->SetSkinBones(sb))) {
            m_ctx.scene->RemoveObject(sb);
            m_ctx.Skip("mesh " + std::string(mesh->GetName()) + ": skin bones refused");
            return nullptr;
        }
        // Bone 0 takes what the envelopes leave; completing needs the mesh attached.
        sb->CompleteWeights(0);
        return sb;
    }

    ZYNXSIContext& m_ctx;
    CSLMesh* m_mesh;
    CSLModel* m_owner;
    CSLModel* m_model;
    std::string m_name;
    ShapeData m_shape;
    Corners m_cs;
    std::vector<Part> m_parts;
};

}  // namespace

void ZYNXSIImportMesh(ZYNXSIContext& ctx, CSLMesh* mesh, CSLModel* owner, CSLModel* model)
{
    MeshBuilder(ctx, mesh, owner, model).Run();
}

void ZYNXSIFreeTessellator(ZYNXSIContext& ctx)
{
    if (ctx.tessellator)
        gluDeleteTess(ctx.tessellator);
    ctx.tessellator = nullptr;
}
