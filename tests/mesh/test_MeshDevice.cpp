// Mesh and material device behaviour on a scripted device: buffer building, the dynamic vertex
// ring, subset draws and their bounds, streams, material passes and state blocks.
#include <gtest/gtest.h>

#include "material/ZYN3DMaterials.h"
#include "mesh/ZYN3DMesh.h"
#include "mesh/ZYN3DSkinBones.h"
#include "tests/mesh/MeshFakeDevice.h"

namespace {
struct V {
    float x, y, z;
};

ZYN3DMesh* MakeMesh(ZYN3DDevice* dev, bool dynamic, BYTE ring, DWORD vertices = 4)
{
    auto* m = new ZYN3DMesh;
    m->AttachDevice(dev);
    ZYN3DMeshFormat f;
    f.fvf = D3DFVF_XYZ;
    f.dynamicVertexBuffer = dynamic;
    f.ringCopies = ring;
    EXPECT_EQ(m->SetFormat(f), S_OK);
    std::vector<V> v(vertices, V{1, 2, 3});
    EXPECT_EQ(m->SetVertices(vertices, 0, v.data()), S_OK);
    return m;
}
}  // namespace

using MeshDeviceBuffers = MeshDeviceTest;

TEST_F(MeshDeviceBuffers, MakeVertexBufferDynamicKeepsTheLayoutAndRebuildsBuffers)
{
    ZYN3DMesh* m = MakeMesh(&device, false, 1, 4);
    const WORD tri[3] = {0, 1, 2};
    ASSERT_EQ(m->SetSubset(0, 3, tri, D3DPT_TRIANGLELIST), S_OK);
    ASSERT_EQ(m->CreateDeviceBuffers(), S_OK);
    ASSERT_NE(m->GetVertexBuffer(), nullptr);
    const DWORD stride = m->GetStride();
    ASSERT_EQ(m->MakeVertexBufferDynamic(), S_OK);
    EXPECT_TRUE(m->HasDynamicVertexBuffer());
    EXPECT_EQ(m->GetRingCopies(), 2u);
    EXPECT_EQ(m->GetStride(), stride);
    ASSERT_NE(m->GetDeclaration(), nullptr);
    EXPECT_EQ(m->GetDeclaration()[0].Usage, D3DDECLUSAGE_POSITION);
    EXPECT_EQ(m->GetDeclaration()[0].Type, D3DDECLTYPE_FLOAT3);
    EXPECT_NE(m->GetVertexBuffer(), nullptr);
    EXPECT_EQ(m->MakeVertexBufferDynamic(), S_OK);  // already dynamic: nothing to do
    EXPECT_EQ(m->GetRingCopies(), 2u);
    m->Release();
}

TEST_F(MeshDeviceBuffers, BuildsSharedIndexBufferAndDrawsSubsets)
{
    ZYN3DMesh* m = MakeMesh(&device, false, 1, 8);
    const WORD a[6] = {2, 3, 4, 4, 3, 5};
    const WORD b[3] = {7, 6, 1};
    ASSERT_EQ(m->SetSubset(0, 6, a, D3DPT_TRIANGLELIST), S_OK);
    ASSERT_EQ(m->SetSubset(1, 3, b, D3DPT_TRIANGLELIST), S_OK);
    ASSERT_EQ(m->SetSubset(2, 0, nullptr, D3DPT_POINTLIST), S_OK);
    ASSERT_EQ(m->CreateDeviceBuffers(), S_OK);
    EXPECT_EQ(m->GetTotalIndexCount(), 9u);
    ASSERT_EQ(Dev()->ibs.size(), 1u);
    const WORD* ib = reinterpret_cast<const WORD*>(Dev()->ibs[0]->bytes.data());
    EXPECT_EQ(std::vector<WORD>(ib, ib + 9), (std::vector<WORD>{2, 3, 4, 4, 3, 5, 7, 6, 1}));
    EXPECT_EQ(m->GetSubset(1)->startIndex, 6u);
    EXPECT_EQ(m->GetSubset(1)->minIndex, 1u);
    EXPECT_EQ(m->GetSubset(1)->vertexRange, 7u);

    Dev()->log.clear();
    EXPECT_EQ(m->DrawSubset(1, 0, ZYN3DMesh::kAll), S_OK);
    EXPECT_EQ(m->DrawSubset(0, 1, 1), S_OK);  // second triangle only
    EXPECT_EQ(m->DrawSubset(2, 0, ZYN3DMesh::kAll), S_OK);
    EXPECT_EQ(Dev()->log, (std::vector<std::string>{"dip 4 0 1 7 6 1", "dip 4 0 2 4 3 1", "dp 1 0 8"}));

    // Bounds: a missing slot, a partial draw past the subset, uploads past a subset.
    EXPECT_EQ(m->DrawSubset(3, 0, ZYN3DMesh::kAll), D3DERR_NOTFOUND);
    EXPECT_EQ(m->DrawSubset(0, 1, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(m->UploadIndices(1, 2, 5), D3DERR_INVALIDCALL);
    EXPECT_EQ(m->UploadIndices(1, 4, ZYN3DMesh::kAll), D3DERR_INVALIDCALL);
    EXPECT_EQ(m->UploadIndices(7, 0, ZYN3DMesh::kAll), D3DERR_NOTFOUND);
    EXPECT_EQ(m->UploadIndices(ZYN3DMesh::kNoSlot, 1, ZYN3DMesh::kAll), E_INVALIDARG);
    EXPECT_EQ(m->UploadIndices(1, 1, 2), S_OK);
    EXPECT_EQ(Dev()->ibs[0]->locks.back().offset, 14u);

    // A strip of one index has no primitive and draws nothing.
    const WORD one[1] = {0};
    ASSERT_EQ(m->SetSubset(2, 1, one, D3DPT_TRIANGLESTRIP), S_OK);
    EXPECT_EQ(m->DrawSubset(2, 0, ZYN3DMesh::kAll), S_FALSE);
    m->Release();
}

TEST_F(MeshDeviceBuffers, DynamicRingLocksAndDrawsTheLastCopy)
{
    ZYN3DMesh* m = MakeMesh(&device, true, 3, 4);
    ASSERT_EQ(m->SetSubset(0, 0, nullptr, D3DPT_POINTLIST), S_OK);
    ASSERT_EQ(m->CreateDeviceBuffers(), S_OK);
    FakeVB* vb = Dev()->vbs.back();
    EXPECT_EQ(vb->bytes.size(), 4u * 12 * 3);
    std::vector<std::string> draws;
    for (int update = 0; update < 6; ++update) {
        if (update) {
            void* p = nullptr;
            ASSERT_EQ(m->LockVertices(0, ZYN3DMesh::kAll, &p), S_OK);
            m->UnlockVertices();
        }
        Dev()->log.clear();
        m->DrawSubset(0, 0, ZYN3DMesh::kAll);
        draws.push_back(Dev()->log.at(0));
    }
    // Build lock and two updates fill copies 0..2 without waiting; then the ring restarts.
    const std::vector<std::pair<UINT, DWORD>> want = {{0, D3DLOCK_NOOVERWRITE},  {48, D3DLOCK_NOOVERWRITE},
                                                      {96, D3DLOCK_NOOVERWRITE}, {0, D3DLOCK_DISCARD},
                                                      {48, D3DLOCK_NOOVERWRITE}, {96, D3DLOCK_NOOVERWRITE}};
    ASSERT_EQ(vb->locks.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(vb->locks[i].offset, want[i].first) << i;
        EXPECT_EQ(vb->locks[i].flags, want[i].second) << i;
    }
    EXPECT_EQ(draws,
              (std::vector<std::string>{"dp 1 0 4", "dp 1 4 4", "dp 1 8 4", "dp 1 0 4", "dp 1 4 4", "dp 1 8 4"}));
    void* p = nullptr;
    EXPECT_EQ(m->LockVertices(2, 3, &p), E_INVALIDARG);  // past the vertices
    EXPECT_EQ(m->LockVertices(0, 0, &p), E_INVALIDARG);
    m->Release();
}

TEST_F(MeshDeviceBuffers, SecondStreamMeshBindsWithoutIndicesOrDeclaration)
{
    auto* m = new ZYN3DMesh;
    m->AttachDevice(&device);
    const D3DVERTEXELEMENT9 decl[] = {{1, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 1}, D3DDECL_END()};
    ZYN3DMeshFormat f;
    f.declaration = decl;
    f.stream = 1;
    ASSERT_EQ(m->SetFormat(f), S_OK);
    const float uv[4] = {0, 0, 1, 1};
    ASSERT_EQ(m->SetVertices(2, 0, uv), S_OK);
    EXPECT_EQ(m->SetSubset(0, 0, nullptr, D3DPT_POINTLIST), D3DERR_INVALIDCALL);
    ASSERT_EQ(m->CreateDeviceBuffers(), S_OK);
    EXPECT_EQ(m->GetVertexDeclaration(), nullptr);
    EXPECT_EQ(m->BindStreams(true), S_OK);
    m->Release();
}

TEST_F(MeshDeviceBuffers, OptimizeBuildsWholeFacesOnly)
{
    ZYN3DMesh* m = MakeMesh(&device, false, 1, 6);
    const WORD seven[7] = {0, 1, 2, 3, 4, 5, 0};
    ASSERT_EQ(m->SetSubset(0, 7, seven, D3DPT_TRIANGLELIST), S_OK);
    ASSERT_EQ(m->OptimizeSubset(0), S_OK);
    EXPECT_EQ(m->GetSubset(0)->indexCount, 6u);
    EXPECT_EQ(m->GetSubset(0)->primitiveCount, 2u);
    EXPECT_EQ(m->OptimizeSubset(4), D3DERR_NOTFOUND);
    m->Release();
}

using MaterialDevice = MeshDeviceTest;

TEST_F(MaterialDevice, FixedFunctionBeginAndStateBlocks)
{
    auto* mat = new ZYN3DMaterial;
    mat->AttachDevice(&device);
    Dev()->materialResult = static_cast<HRESULT>(0x12345);  // Begin passes SetMaterial's answer on
    EXPECT_EQ(mat->Begin(true, true, false), static_cast<HRESULT>(0x12345));
    EXPECT_EQ(mat->GetPassCount(), 1u);
    EXPECT_EQ(mat->BeginPass(0), S_FALSE);
    mat->End();

    ASSERT_EQ(mat->AddState(D3DRS_ZENABLE, 0, 0, 0), S_OK);
    ASSERT_EQ(mat->AddState(D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP, 2, 2), S_OK);
    Dev()->log.clear();
    ASSERT_EQ(mat->BuildStateBlocks(), S_OK);
    auto* block = static_cast<FakeBlock*>(mat->GetApplyBlock());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->states, (std::vector<std::string>{"rs 7=0", "ss 2 1=3"}));
    EXPECT_TRUE(Dev()->log.empty());  // recorded, not set

    Dev()->log.clear();
    mat->Begin(true, true, false);
    mat->End();
    const std::vector<std::string> want = {"rs 9=2", "rs 141=0", "rs 145=0", "material", "capture", "apply", "apply"};
    EXPECT_EQ(Dev()->log, want);
    mat->Release();
}

TEST_F(MeshDeviceBuffers, VertexBlendingStoresWeightsAndSetsBoneMatrices)
{
    ZYN3DMesh* m = MakeMesh(&device, false, 1, 2);
    auto* bones = new ZYN3DSkinBones;
    bones->SetSkinningMode(1);
    ASSERT_EQ(bones->AllocateBones(3, 2), S_OK);
    bones->GetWeights(0)[0] = 0.5f;
    bones->GetWeights(1)[0] = 0.25f;
    bones->GetWeights(2)[0] = 0.25f;
    bones->GetWeights(1)[1] = 1.0f;
    D3DXMATRIX t;
    D3DXMatrixTranslation(&t, 7, 0, 0);
    bones->SetBone(nullptr, &t, 2);
    ASSERT_EQ(m->SetSkinBones(bones), S_OK);
    ASSERT_EQ(bones->PrepareSkinning(), S_OK);
    EXPECT_EQ(m->GetFVF(), static_cast<DWORD>(D3DFVF_XYZB2));
    ASSERT_EQ(m->GetStride(), 20u);
    const float* v = reinterpret_cast<const float*>(m->GetVertices());
    EXPECT_EQ(v[0], 1.0f);  // positions survive the conversion
    EXPECT_EQ(v[3], 0.5f);  // bone 0 and bone 1 weights; the last bone's is implicit
    EXPECT_EQ(v[4], 0.25f);
    EXPECT_EQ(v[5 + 3], 0.0f);
    EXPECT_EQ(v[5 + 4], 1.0f);

    Dev()->log.clear();
    ASSERT_EQ(bones->UpdateSkin(), S_OK);  // bind pose: identity matrices
    EXPECT_EQ(Dev()->log, (std::vector<std::string>{"transform 256 0.000000", "transform 257 0.000000",
                                                    "transform 258 0.000000", "rs 151=2"}));
    EXPECT_EQ(bones->GetBoneMatrix(2)._41, 7.0f);  // outside the update the offset counts
    m->Release();
    bones->Release();
}
