// Skin bones (record, weights, software bind pose) and key-shape blending.
#include <gtest/gtest.h>

#include <cstring>

#include "mesh/ZYN3DMesh.h"
#include "mesh/ZYN3DMeshAnimation.h"
#include "mesh/ZYN3DSkinBones.h"
#include "tests/common/TestBytes.h"

namespace {
const D3DVERTEXELEMENT9 kPosNormal[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                        D3DDECL_END()};
const D3DVERTEXELEMENT9 kPosColour[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END()};

void MakeMesh(ZYN3DMesh& m, const D3DVERTEXELEMENT9* decl, DWORD count, const void* data)
{
    ZYN3DMeshFormat f;
    f.declaration = decl;
    ASSERT_EQ(m.SetFormat(f), S_OK);
    ASSERT_EQ(m.SetVertices(count, 0, data), S_OK);
}
}  // namespace

TEST(SkinBones, SoftwareSkinningReproducesTheBindPose)
{
    const float v[3][6] = {{1, 2, 3, 0, 1, 0}, {4, 5, 6, 1, 0, 0}, {7, 8, 9, 0, 0, 1}};
    ZYN3DMesh* mesh = new ZYN3DMesh;
    MakeMesh(*mesh, kPosNormal, 3, v);
    ZYN3DSkinBones* bones = new ZYN3DSkinBones;
    ASSERT_EQ(bones->AllocateBones(2, 3), S_OK);
    // Vertex 0 split 0.25 / 0.75, vertex 1 fully on bone 1, vertex 2 fully on bone 0.
    bones->GetWeights(0)[0] = 0.25f;
    bones->GetWeights(1)[0] = 0.75f;
    bones->GetWeights(1)[1] = 1.0f;
    bones->GetWeights(0)[2] = 1.0f;
    D3DXMATRIX offset;
    D3DXMatrixTranslation(&offset, 5, 0, 0);  // ignored while updating for the bind pose
    ASSERT_EQ(bones->SetBone(nullptr, &offset, 1), S_OK);
    ASSERT_EQ(mesh->SetSkinBones(bones), S_OK);
    EXPECT_EQ(bones->GetMesh(), mesh);
    ASSERT_EQ(bones->PrepareSkinning(), S_OK);
    EXPECT_TRUE(mesh->HasDynamicVertexBuffer());
    EXPECT_EQ(bones->SetSkinningMode(1), D3DERR_INVALIDCALL);

    std::memset(mesh->GetVertices(), 0x7F, 3 * 24);  // prove the vertices are rebuilt
    ASSERT_EQ(bones->UpdateSkin(), S_OK);
    const float* out = reinterpret_cast<const float*>(mesh->GetVertices());
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(out[i * 6 + k], v[i][k], 1e-5f) << i << "," << k;
    bones->Release();
    mesh->Release();
}

TEST(SkinBones, CompleteWeightsAndPreparationChecks)
{
    const float v[2][6] = {};
    ZYN3DMesh* mesh = new ZYN3DMesh;
    MakeMesh(*mesh, kPosNormal, 2, v);
    ZYN3DSkinBones* bones = new ZYN3DSkinBones;
    ASSERT_EQ(bones->AllocateBones(3, 2), S_OK);
    EXPECT_EQ(bones->CompleteWeights(0), D3DERR_INVALIDCALL);  // no mesh yet
    bones->GetWeights(1)[0] = 0.2f;
    bones->GetWeights(2)[0] = 0.3f;
    ASSERT_EQ(mesh->SetSkinBones(bones), S_OK);
    ASSERT_EQ(bones->CompleteWeights(0), S_OK);
    EXPECT_FLOAT_EQ(bones->GetWeights(0)[0], 0.5f);
    EXPECT_FLOAT_EQ(bones->GetWeights(0)[1], 1.0f);

    // Weights for another vertex count than the mesh's: preparation refuses and clears.
    ZYN3DSkinBones* wrong = new ZYN3DSkinBones;
    ASSERT_EQ(wrong->AllocateBones(1, 5), S_OK);
    ZYN3DMesh* other = new ZYN3DMesh;
    MakeMesh(*other, kPosNormal, 2, v);
    ASSERT_EQ(other->SetSkinBones(wrong), S_OK);
    EXPECT_EQ(wrong->PrepareSkinning(), E_FAIL);
    EXPECT_EQ(wrong->GetBoneCount(), 0u);
    // Vertex blending only carries 2 to 4 bones.
    ZYN3DSkinBones* many = new ZYN3DSkinBones;
    many->SetSkinningMode(1);
    ASSERT_EQ(many->AllocateBones(1, 2), S_OK);
    many->SetMesh(mesh);  // bypass the device bone limit of SetSkinBones
    EXPECT_EQ(many->PrepareSkinning(), E_FAIL);
    many->SetMesh(nullptr);
    for (ZYNObject* o : {static_cast<ZYNObject*>(bones), static_cast<ZYNObject*>(wrong), static_cast<ZYNObject*>(many),
                         static_cast<ZYNObject*>(mesh), static_cast<ZYNObject*>(other)})
        o->Release();
}

TEST(SkinBones, RecordOffsetsFirstThenWeights)
{
    ZYN3DSkinBones b;
    b.SetName("Skin");
    ASSERT_EQ(b.AllocateBones(2, 2), S_OK);
    D3DXMATRIX id, t;
    D3DXMatrixIdentity(&id);
    D3DXMatrixTranslation(&t, 1, 2, 3);
    b.SetBone(nullptr, &id, 0);  // identity is not stored as an offset
    b.SetBone(nullptr, &t, 1);
    EXPECT_EQ(b.GetOffset(0), nullptr);
    b.GetWeights(0)[0] = 0.5f;
    b.GetWeights(1)[1] = 1.0f;
    Bytes want;
    want.str("ZYN3DSkinBones").str("Skin").u8(0).u32(2).u16(2);
    for (const D3DXMATRIX* m : {&id, &t})
        for (int i = 0; i < 16; ++i)
            want.f32((&m->_11)[i]);
    want.f32(0.5f).f32(0).f32(0).f32(1.0f);
    const auto bytes = SaveBytes(&b);
    EXPECT_EQ(bytes, want.b);

    ZYN3DSkinBones back;
    ASSERT_EQ(LoadBytes(&back, bytes), S_OK);
    EXPECT_EQ(back.GetOffset(0), nullptr);
    ASSERT_NE(back.GetOffset(1), nullptr);
    EXPECT_EQ(back.GetOffset(1)->_42, 2.0f);
    EXPECT_EQ(back.GetWeights(1)[1], 1.0f);
    EXPECT_EQ(SaveBytes(&back), bytes);

    // Counts beyond the bytes fail before allocating; a zero-bone record loads empty.
    Bytes huge;
    huge.str("ZYN3DSkinBones").str("S").u8(0).u32(0x40000000).u16(0xFFFF);
    ZYN3DSkinBones h;
    EXPECT_EQ(LoadBytes(&h, huge.b), E_FAIL);
    ZYN3DSkinBones empty, loaded;
    ASSERT_EQ(LoadBytes(&loaded, SaveBytes(&empty)), S_OK);
    EXPECT_EQ(loaded.GetBoneCount(), 0u);
}

TEST(KeyShapes, BlendsFloatsAndColours)
{
    struct PC {
        float x, y, z;
        DWORD c;
    };
    const PC start[2] = {{9, 9, 9, 0x11223344}, {9, 9, 9, 0x55667788}};
    ZYN3DMesh* mesh = new ZYN3DMesh;
    MakeMesh(*mesh, kPosColour, 2, start);
    ZYN3DMeshAnimation* anim = new ZYN3DMeshAnimation;
    const WORD affected[1] = {1};
    ASSERT_EQ(anim->SetKeyShapeFormat(mesh, kPosColour, affected, 1), S_OK);
    EXPECT_EQ(mesh->GetMeshAnimation(), anim);
    const PC a = {0, 0, 0, 0xFF000000}, b = {2, 4, 6, 0xFFFFFFFF};
    ASSERT_EQ(anim->SetKeyShape(&a, 0), S_OK);
    ASSERT_EQ(anim->SetKeyShape(&b, 1), S_OK);
    ASSERT_EQ(anim->SetKeyCount(2, 0), S_OK);
    anim->GetKey(0, 0)->time = 0;
    anim->GetKey(0, 0)->value = 0;
    anim->GetKey(1, 0)->time = 1;
    anim->GetKey(1, 0)->value = 1;
    anim->SetClipLength(1, false);
    anim->SetRange(0, 1);
    ASSERT_EQ(anim->PrepareKeyShapes(), S_OK);

    mesh->UpdateTargets(0.5f, false, 1, true);
    const PC* out = reinterpret_cast<const PC*>(mesh->GetVertices());
    EXPECT_FLOAT_EQ(out[1].x, 1);
    EXPECT_FLOAT_EQ(out[1].y, 2);
    EXPECT_FLOAT_EQ(out[1].z, 3);
    EXPECT_EQ(out[1].c, 0xFE7E7E7Eu);
    EXPECT_EQ(out[0].c, start[0].c);  // not an affected vertex

    // A key naming a shape that does not exist leaves the vertices alone.
    anim->GetKey(1, 0)->value = 7;
    mesh->UpdateTargets(0.75f, false, 1, true);
    EXPECT_EQ(out[1].c, 0xFE7E7E7Eu);
    mesh->SetMeshAnimation(nullptr);
    anim->Release();
    mesh->Release();
}

TEST(KeyShapes, UnsupportedElementTypeFailsPreparation)
{
    const D3DVERTEXELEMENT9 shorts[] = {{0, 0, D3DDECLTYPE_SHORT2, 0, D3DDECLUSAGE_TEXCOORD, 0}, D3DDECL_END()};
    const float v[4] = {};
    ZYN3DMesh* mesh = new ZYN3DMesh;
    MakeMesh(*mesh, shorts, 1, v);
    ZYN3DMeshAnimation* anim = new ZYN3DMeshAnimation;
    const WORD idx[1] = {0};
    ASSERT_EQ(anim->SetKeyShapeFormat(mesh, shorts, idx, 1), S_OK);
    EXPECT_EQ(anim->PrepareKeyShapes(), D3DERR_INVALIDCALL);
    EXPECT_FALSE(anim->HasBlender());
    mesh->SetMeshAnimation(nullptr);
    anim->Release();
    mesh->Release();
}

TEST(KeyShapes, SlotIgnoresForeignAnimationsAndOutOfRangeVertices)
{
    const float start[2][3] = {{9, 9, 9}, {8, 8, 8}};
    const D3DVERTEXELEMENT9 pos[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    ZYN3DMesh* mesh = new ZYN3DMesh;
    MakeMesh(*mesh, pos, 2, start);

    // A plain animation bound straight into the key-shape slot is never applied as key shapes.
    ZYNAnimation* plain = new ZYNAnimation;
    plain->SetChannelCount(1);
    plain->SetKeyCount(1, 0);
    *plain->GetKey(0, 0) = ZYNAnimKey{};
    ASSERT_EQ(mesh->BindAnimation(plain, 1), S_OK);
    mesh->UpdateTargets(0.0f, false, 1, true);
    EXPECT_EQ(reinterpret_cast<const float*>(mesh->GetVertices())[0], 9.0f);
    mesh->BindAnimation(nullptr, 1);
    plain->Release();

    // Affected indices past the mesh's vertices are skipped, the others blended.
    ZYN3DMeshAnimation* anim = new ZYN3DMeshAnimation;
    const WORD affected[2] = {40, 1};
    ASSERT_EQ(anim->SetKeyShapeFormat(mesh, pos, affected, 2), S_OK);
    const float shape[2][3] = {{1, 1, 1}, {2, 3, 4}};
    ASSERT_EQ(anim->SetKeyShape(shape, 0), S_OK);
    ASSERT_EQ(anim->SetKeyCount(1, 0), S_OK);
    *anim->GetKey(0, 0) = ZYNAnimKey{};
    ASSERT_EQ(anim->PrepareKeyShapes(), S_OK);
    mesh->UpdateTargets(0.0f, false, 1, true);
    const float* v = reinterpret_cast<const float*>(mesh->GetVertices());
    EXPECT_EQ(v[0], 9.0f);
    EXPECT_EQ(v[3], 2.0f);
    EXPECT_EQ(v[5], 4.0f);
    mesh->SetMeshAnimation(nullptr);
    anim->Release();
    mesh->Release();
}
