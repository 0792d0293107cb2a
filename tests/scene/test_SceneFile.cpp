// The scene file: a scene with every stored list filled saved, loaded and saved again; references
// back as the same objects; appending loads; filters and masks; a corrupt-file table through
// Load and the zyn-dump checker.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/wait.h>

#include "animation/ZYNAnimation.h"
#include "material/ZYN3DMaterials.h"
#include "mesh/ZYN3DMesh.h"
#include "mesh/ZYN3DMeshAnimation.h"
#include "mesh/ZYN3DSkinBones.h"
#include "scene/ZYN3DCamera.h"
#include "scene/ZYN3DLight.h"
#include "scene/ZYN3DNode.h"
#include "scene/ZYN3DScene.h"
#include "tests/common/TestBytes.h"
#include "texture/ZYN3DTexture.h"
#include "tools/ZynSceneCheck.h"

namespace {
const D3DVERTEXELEMENT9 kPosNormal[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                        D3DDECL_END()};

uint32_t U32At(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Fills every list the file stores (and a camera and a shader, which it never stores).
void FillScene(ZYN3DScene& sc)
{
    sc.SetName("Pavilion");
    auto* root = static_cast<ZYN3DNode*>(sc.CreateObject("Root", ZYN3DScene::LIST_NODES));
    auto* arm = static_cast<ZYN3DNode*>(sc.CreateObject("Arm", ZYN3DScene::LIST_NODES));
    arm->SetParent(root);
    arm->SetPosition(D3DXVECTOR3(1, 2, 3));
    auto* anim = static_cast<ZYNAnimation*>(sc.CreateObject("Swing", ZYN3DScene::LIST_ANIMATIONS));
    anim->SetChannelCount(3);
    anim->SetKeyCount(2, 0);
    std::memset(anim->GetKey(0, 0), 0, 2 * sizeof(ZYNAnimKey));  // new keys are not initialised
    anim->GetKey(1, 0)->time = 1;
    root->BindAnimation(anim, ZYN3DNode::SLOT_POSITION);
    sc.CreateObject("Cam", ZYN3DScene::LIST_CAMERAS);
    sc.CreateObject("Sun", ZYN3DScene::LIST_LIGHTS);
    sc.CreateObject("Lamp", ZYN3DScene::LIST_LIGHTS);
    sc.CreateObject("Unused", ZYN3DScene::LIST_SHADERS);
    // Textures need a device to be described, so this device-less scene holds none.
    auto* mat = static_cast<ZYN3DMaterial*>(sc.CreateObject("Wall", ZYN3DScene::LIST_MATERIALS));
    mat->AddMacro("M", "1");
    mat->AddState(D3DRS_ZENABLE, 1, 0, 0);
    auto* mesh = static_cast<ZYN3DMesh*>(sc.CreateObject("Box", ZYN3DScene::LIST_MESHES));
    ZYN3DMeshFormat f;
    f.declaration = kPosNormal;
    mesh->SetFormat(f);
    const float v[3][6] = {{0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 1, 0}, {0, 1, 0, 0, 1, 0}};
    mesh->SetVertices(3, 0, v);
    const WORD idx[3] = {0, 1, 2};
    mesh->SetSubset(0, 3, idx, D3DPT_TRIANGLELIST);
    mesh->SetSubsetMaterial(0, mat);
    mesh->SetNode(arm);
    auto* skin = static_cast<ZYN3DSkinBones*>(sc.CreateObject("Skin", ZYN3DScene::LIST_SKINBONES));
    skin->AllocateBones(2, 3);
    skin->SetBone(root, nullptr, 0);
    skin->SetBone(arm, nullptr, 1);
    mesh->SetSkinBones(skin);
    skin->CompleteWeights(0);
    // A second mesh with a key-shape animation in its slot; the file keeps only the animation's
    // record and the binding's name.
    auto* flag = static_cast<ZYN3DMesh*>(sc.CreateObject("Flag", ZYN3DScene::LIST_MESHES));
    flag->SetFormat(f);
    flag->SetVertices(3, 0, v);
    flag->SetSubset(0, 3, idx, D3DPT_TRIANGLELIST);
    auto* morph = ZYN_NEW ZYN3DMeshAnimation;
    morph->SetName("Morph");
    sc.GetList(ZYN3DScene::LIST_ANIMATIONS)->Append(morph);
    EXPECT_EQ(morph->SetKeyShapeFormat(flag, kPosNormal, idx, 3), S_OK);
    sc.SetAmbient(0x00102030);
}

// Persists into a memory block of exactly n bytes (n >= 1), so every write past n fails.
HRESULT PersistInto(size_t n, ZYNObject* object, ZYN3DScene* context = nullptr)
{
    std::vector<uint8_t> block(n);
    ZYNStream s;
    EXPECT_EQ(s.Open(ZYNSource::Memory(block.data(), static_cast<DWORD>(n)), GENERIC_WRITE), S_OK);
    return context ? PersistWithContext(object, &s, context, GENERIC_WRITE) : Persist(object, &s, GENERIC_WRITE);
}

// The size of an object's record (or context record) written without limit.
size_t RecordSize(ZYNObject* object, ZYN3DScene* context = nullptr)
{
    std::vector<uint8_t> block(1 << 16);
    ZYNStream s;
    EXPECT_EQ(s.Open(ZYNSource::Memory(block.data(), static_cast<DWORD>(block.size())), GENERIC_WRITE), S_OK);
    const HRESULT hr =
        context ? PersistWithContext(object, &s, context, GENERIC_WRITE) : Persist(object, &s, GENERIC_WRITE);
    return SUCCEEDED(hr) ? s.Tell() : 0;
}

std::vector<uint8_t> SaveScene(ZYN3DScene& sc)
{
    HRESULT hr;
    auto b = SaveBytes(&sc, &hr, 1 << 22);
    EXPECT_EQ(hr, S_OK);
    return b;
}
}  // namespace

TEST(SceneFile, RoundTripIsByteIdenticalAndResolvesReferences)
{
    ZYN3DScene a;
    FillScene(a);
    const auto bytes = SaveScene(a);
    // Field 3 names the ListsTOC record's tag.
    const uint32_t pt = U32At(bytes, 4 + 10 + 4 + 8);
    ASSERT_LT(pt + 11u, bytes.size());
    EXPECT_EQ(std::memcmp(bytes.data() + pt, "\x07\0\0\0ZYNList", 11), 0);

    ZYN3DScene b;
    ZYN3DCamera* cam = static_cast<ZYN3DCamera*>(b.CreateObject("Cam", ZYN3DScene::LIST_CAMERAS));
    b.SetCurrentCamera(nullptr);
    DWORD end = 0;
    ASSERT_EQ(LoadBytes(&b, bytes, &end), S_OK);
    EXPECT_EQ(end, bytes.size());
    EXPECT_EQ(b.GetCurrentCamera(), cam);  // cameras are not stored: the name finds the existing one
    EXPECT_EQ(b.GetObjectCount(ZYN3DScene::LIST_CAMERAS), 1u);
    EXPECT_EQ(b.GetObjectCount(ZYN3DScene::LIST_SHADERS), 0u);
    EXPECT_EQ(b.GetAmbient(), 0x00102030u);

    auto* mesh = static_cast<ZYN3DMesh*>(b.FindObject("Box", ZYN3DScene::kMaskMeshes));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetNode(), b.FindObject("Arm", ZYN3DScene::kMaskNodes));
    EXPECT_EQ(mesh->GetSubsetMaterial(0), b.FindObject("Wall", ZYN3DScene::kMaskMaterials));
    EXPECT_EQ(mesh->GetSkinBones(), b.FindObject("Skin", ZYN3DScene::kMaskSkinBones));
    auto* skin = static_cast<ZYN3DSkinBones*>(b.FindObject("Skin", ZYN3DScene::kMaskSkinBones));
    EXPECT_EQ(skin->GetBoneNode(0), b.FindObject("Root", ZYN3DScene::kMaskNodes));
    EXPECT_EQ(skin->GetMesh(), mesh);
    // The key-shape slot holds the loaded animation by name; it is a plain animation now, so it
    // never drives the vertices.
    auto* flag = static_cast<ZYN3DMesh*>(b.FindObject("Flag", ZYN3DScene::kMaskMeshes));
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->GetAnimation(1), b.FindObject("Morph", ZYN3DScene::kMaskAnimations));
    EXPECT_NE(flag->GetAnimation(1), nullptr);
    EXPECT_EQ(flag->GetMeshAnimation(), nullptr);

    b.GetObjectCount(0);
    b.SetSaveNavigatorState(true);
    // The loaded scene holds one extra camera, which is never stored: the bytes are the same.
    EXPECT_EQ(SaveScene(b), bytes);
    EXPECT_TRUE(ZynCheckSceneFile(bytes).ok) << ZynCheckSceneFile(bytes).rule;
}

// A write that fails anywhere fails the save: the whole scene, and each record and context
// record of its objects on its own, into a stream that ends after n bytes, for every n.
TEST(SceneFile, EveryFailedWriteFailsTheSave)
{
    ZYN3DScene sc;
    FillScene(sc);
    const size_t total = SaveScene(sc).size();
    ASSERT_GT(total, 0u);
    for (size_t n = 1; n < total; ++n)
        ASSERT_TRUE(FAILED(PersistInto(n, &sc))) << "scene saved into " << n << " of " << total << " bytes";
    ASSERT_EQ(PersistInto(total, &sc), S_OK);

    int records = 0;
    for (DWORD list = 0; list < ZYN3DScene::LIST_COUNT; ++list) {
        for (DWORD i = 0; i < sc.GetObjectCount(list); ++i) {
            ZYNObject* o = sc.GetObjectAt(list, i);
            if (!o->IsPersistent())
                continue;
            for (ZYN3DScene* context : {static_cast<ZYN3DScene*>(nullptr), &sc}) {
                const size_t size = RecordSize(o, context);
                if (size == 0)
                    continue;  // no context record
                ++records;
                for (size_t n = 1; n < size; ++n)
                    ASSERT_TRUE(FAILED(PersistInto(n, o, context)))
                        << o->GetName() << (context ? " context" : "") << " saved into " << n << " of " << size;
            }
        }
    }
    EXPECT_GE(records, 15);  // every stored class, with and without context record, was tried
    const size_t navigator = RecordSize(sc.GetNavigator());
    for (size_t n = 1; n < navigator; ++n)
        ASSERT_TRUE(FAILED(PersistInto(n, sc.GetNavigator())));
}

TEST(SceneFile, SecondLoadAppendsWithNewLightIndices)
{
    ZYN3DScene a;
    FillScene(a);
    const auto bytes = SaveScene(a);
    ZYN3DScene b;
    ASSERT_EQ(LoadBytes(&b, bytes), S_OK);
    ASSERT_EQ(LoadBytes(&b, bytes), S_OK);
    for (DWORD list : {0u, 1u, 2u, 4u, 6u, 8u})
        EXPECT_EQ(b.GetObjectCount(list), 2 * a.GetObjectCount(list)) << list;
    std::vector<LONG> indices;
    for (DWORD i = 0; i < b.GetObjectCount(ZYN3DScene::LIST_LIGHTS); ++i)
        indices.push_back(static_cast<ZYN3DLight*>(b.GetObjectAt(ZYN3DScene::LIST_LIGHTS, i))->GetLightIndex());
    EXPECT_EQ(indices, (std::vector<LONG>{1, 2, 3, 4}));
}

TEST(SceneFile, EmptySceneMaskAndFilter)
{
    ZYN3DScene empty;
    const auto e = SaveScene(empty);
    ZYN3DScene into;
    ASSERT_EQ(LoadBytes(&into, e), S_OK);
    for (DWORD i = 0; i < 9; ++i)
        EXPECT_EQ(into.GetObjectCount(i), 0u);
    EXPECT_TRUE(ZynCheckSceneFile(e).ok) << ZynCheckSceneFile(e).rule;

    ZYN3DScene a;
    FillScene(a);
    const auto bytes = SaveScene(a);
    // Only meshes and nodes: references to other lists resolve to null.
    ZYN3DScene masked;
    masked.SetListMask(ZYN3DScene::kMaskMeshes | ZYN3DScene::kMaskNodes);
    ASSERT_EQ(LoadBytes(&masked, bytes), S_OK);
    EXPECT_EQ(masked.GetObjectCount(ZYN3DScene::LIST_MATERIALS), 0u);
    auto* mesh = static_cast<ZYN3DMesh*>(masked.GetObjectAt(ZYN3DScene::LIST_MESHES, 0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetSubsetMaterial(0), nullptr);
    EXPECT_NE(mesh->GetNode(), nullptr);

    // A partial filter reads only the accepted records, through the directory.
    ZYN3DScene filtered;
    filtered.SetEntityFilter([](ZYN3DScene*, BYTE list, const char* name) {
        return list != ZYN3DScene::LIST_NODES || (name && std::strcmp(name, "Arm") == 0);
    });
    ASSERT_EQ(LoadBytes(&filtered, bytes), S_OK);
    ASSERT_EQ(filtered.GetObjectCount(ZYN3DScene::LIST_NODES), 1u);
    EXPECT_STREQ(filtered.GetObjectAt(ZYN3DScene::LIST_NODES, 0)->GetName(), "Arm");
    auto* fm = static_cast<ZYN3DMesh*>(filtered.GetObjectAt(ZYN3DScene::LIST_MESHES, 0));
    ASSERT_NE(fm, nullptr);
    EXPECT_EQ(fm->GetNode(), filtered.GetObjectAt(ZYN3DScene::LIST_NODES, 0));

    // Without the navigator flag the block is skipped unread and the stream ends after ListsTOC.
    ZYN3DScene noNav;
    noNav.SetSaveNavigatorState(false);
    DWORD end = 0;
    ASSERT_EQ(LoadBytes(&noNav, bytes, &end), S_OK);
    EXPECT_EQ(end, bytes.size());
    EXPECT_EQ(noNav.GetAmbient(), 0u);
}

// Damaged files: Load returns an error (objects read before it stay) and zyn-dump names the
// offset; neither crashes nor allocates by a stored count.
TEST(SceneFile, CorruptFiles)
{
    ZYN3DScene a;
    FillScene(a);
    const auto good = SaveScene(a);
    const uint32_t pt = U32At(good, 26);

    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    // Truncation at every record boundary of the real scene (and inside the ListsTOC).
    const ZynCheckResult ok = ZynCheckSceneFile(good);
    ASSERT_TRUE(ok.ok) << ok.rule;
    std::vector<size_t> cuts;
    for (size_t cut = pt - 64; cut < good.size(); ++cut)
        cuts.push_back(cut);  // the directory and the ListsTOC byte by byte
    {
        // Every object and context record boundary, from the directory the file carries.
        const uint32_t n = U32At(good, pt + 11 + 12 + 2 + 4);
        for (uint32_t e = 0; e < n; ++e) {
            const size_t entry = pt + 11 + 12 + 2 + 4 + 4 + e * 20;
            for (int k = 1; k <= 3; ++k)
                cuts.push_back(U32At(good, entry + 4 * k));
            size_t at = U32At(good, entry + 12);
            for (uint32_t o = 0; o < U32At(good, entry + 16); ++o) {
                at += 4 + U32At(good, at);
                cuts.push_back(U32At(good, at));
                cuts.push_back(U32At(good, at + 4));
                cuts.push_back(U32At(good, at) + 1);
                at += 8;
            }
        }
    }
    for (size_t cut : cuts)
        cases.emplace_back("truncated at " + std::to_string(cut),
                           std::vector<uint8_t>(good.begin(), good.begin() + cut));
    auto patch = [&](const char* what, size_t at, uint32_t v) {
        auto b = good;
        std::memcpy(b.data() + at, &v, 4);
        cases.emplace_back(what, b);
    };
    patch("ListsTOC outside the file", 26, static_cast<uint32_t>(good.size() + 100));
    patch("ListsTOC before the header ends", 26, 3);
    patch("ListsTOC count huge", pt + 11 + 12 + 2 + 4, 0x7FFFFFFF);
    patch("element size 21", pt + 11 + 12, 21);
    const size_t entries = pt + 11 + 12 + 2 + 4 + 4;
    patch("list index 9", entries, 9);
    patch("list index 200", entries, 200);
    patch("section position outside", entries + 4, static_cast<uint32_t>(good.size()));
    patch("object count beyond the file", entries + 16, 0x10000000);
    const uint32_t sec = U32At(good, entries + 4);
    patch("section header count differs", sec + 1, 0x7FFFFFFF);
    {
        auto b = good;
        b[sec] = 5;  // section header names another list
        cases.emplace_back("section list index differs", b);
    }
    {
        auto b = good;
        b[sec + 5 + 4] = 'X';  // the first record's tag
        cases.emplace_back("wrong record tag", b);
    }
    {
        auto b = good;
        b[4] = 'X';
        cases.emplace_back("wrong scene tag", b);
    }
    for (auto& [what, bytes] : cases) {
        ZYN3DScene sc;
        EXPECT_LT(LoadBytes(&sc, bytes), 0) << what;
        const ZynCheckResult r = ZynCheckSceneFile(bytes);
        EXPECT_FALSE(r.ok) << what;
        EXPECT_FALSE(r.rule.empty()) << what;
    }
}

TEST(SceneFile, ContextRecordsNameTheReferences)
{
    ZYN3DScene sc;
    FillScene(sc);
    auto* mesh = static_cast<ZYN3DMesh*>(sc.FindObject("Box", ZYN3DScene::kMaskMeshes));
    std::vector<uint8_t> block(256);
    ZYNStream s;
    ASSERT_EQ(s.Open(ZYNSource::Memory(block.data(), static_cast<DWORD>(block.size())), GENERIC_WRITE), S_OK);
    ASSERT_EQ(PersistWithContext(mesh, &s, &sc, GENERIC_WRITE), S_OK);
    block.resize(s.Tell());
    Bytes want;
    want.str("").str("Skin").str("Arm").str("Wall");  // key-shape slot, skin bones, node, subset 0
    EXPECT_EQ(block, want.b);

    auto* skin = static_cast<ZYN3DSkinBones*>(sc.FindObject("Skin", ZYN3DScene::kMaskSkinBones));
    std::vector<uint8_t> sb(64);
    ZYNStream t;
    ASSERT_EQ(t.Open(ZYNSource::Memory(sb.data(), static_cast<DWORD>(sb.size())), GENERIC_WRITE), S_OK);
    ASSERT_EQ(PersistWithContext(skin, &t, &sc, GENERIC_WRITE), S_OK);
    sb.resize(t.Tell());
    EXPECT_EQ(sb, Bytes().str("Root").str("Arm").b);
}

TEST(SceneFile, CamerasAreNeverStoredButTheCurrentOneIsNamed)
{
    ZYN3DScene sc;
    sc.SetName("S");
    sc.CreateObject("Eye", ZYN3DScene::LIST_CAMERAS);
    sc.CreateObject("Eye", ZYN3DScene::LIST_NODES);
    // Nodes are searched before cameras.
    EXPECT_EQ(sc.FindObject("Eye", ZYN3DScene::kMaskNodes | ZYN3DScene::kMaskCameras)->GetType(), ZYNOBJ_3DNODE);
    sc.RemoveObject(sc.FindObject("Eye", ZYN3DScene::kMaskNodes));
    const auto bytes = SaveScene(sc);
    // Header: tag, name, ListsTOC position, navigator flag 1, camera flag 1, "Eye".
    Bytes head;
    head.str("ZYN3DScene").str("S").u32(U32At(bytes, 19)).u8(1).u8(1).str("Eye");
    ASSERT_GE(bytes.size(), head.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + head.size()), head.b);
    // The ListsTOC holds no entry.
    EXPECT_EQ(U32At(bytes, bytes.size() - 4), 0u);
    EXPECT_TRUE(ZynCheckSceneFile(bytes).ok) << ZynCheckSceneFile(bytes).rule;
}

TEST(SceneFile, ZynDumpExitCodes)
{
    ZYN3DScene a;
    FillScene(a);
    const auto good = SaveScene(a);
    auto write = [](const char* path, const std::vector<uint8_t>& b) {
        FILE* f = std::fopen(path, "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    };
    write("dump_good.zyn", good);
    write("dump_bad.zyn", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));
    const std::string tool = std::string(ZYN_BIN_DIR) + "/zyn-dump ";
    auto run = [&](const char* file) {
        const int status = std::system((tool + file + " > /dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("dump_good.zyn"), 0);
    EXPECT_EQ(run("dump_bad.zyn"), 1);
    EXPECT_EQ(run("no_such_file.zyn"), 2);
}

// Deterministic mutations of a real scene (flipped, saturated and random bytes, truncations):
// Load and the checker must come back with a result every time; under the sanitizers this
// also proves they stay inside their buffers.
TEST(SceneFile, MutatedFilesAreHandled)
{
    ZYN3DScene a;
    FillScene(a);
    const auto good = SaveScene(a);
    uint32_t state = 12345;
    auto next = [&]() { return state = state * 1664525u + 1013904223u; };
    for (int it = 0; it < 3000; ++it) {
        auto b = good;
        for (uint32_t k = 0, flips = 1 + next() % 4; k < flips; ++k) {
            const size_t at = next() % b.size();
            switch (next() % 3) {
            case 0:
                b[at] ^= static_cast<uint8_t>(1u << (next() % 8));
                break;
            case 1:
                b[at] = 0xFF;
                break;
            default:
                b[at] = static_cast<uint8_t>(next() >> 24);
                break;
            }
        }
        if (next() % 8 == 0)
            b.resize(next() % b.size() + 1);
        ZYN3DScene t;
        const HRESULT hr = LoadBytes(&t, b);
        const ZynCheckResult r = ZynCheckSceneFile(b);
        if (r.ok) {
            EXPECT_EQ(hr, S_OK) << "zyn-dump accepted a file Load refuses, mutation " << it;
        }
    }
}
