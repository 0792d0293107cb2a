// Light defaults, node following, slots, and the light records.
#include <gtest/gtest.h>

#include "scene/ZYN3DLight.h"
#include "scene/ZYN3DNode.h"
#include "scene/ZYN3DScene.h"
#include "tests/common/TestBytes.h"

namespace {

Bytes Light9(uint32_t type, std::initializer_list<float> diffuse)
{
    Bytes b;
    b.u32(type).f32s(diffuse).f32s({1, 1, 1, 1}).f32s({1, 1, 1, 1});
    b.f32s({0, 0, 0}).f32s({0, -1, 0}).f32s({0, 1, 1, 0, 0, 1.3f, 1.5f});
    return b;
}

}  // namespace

TEST(ZYN3DLightRecord, DefaultsAndGoldenBytesBothWays)
{
    auto* light = new ZYN3DLight();
    Bytes defaults;
    defaults.str("ZYN3DLight").u32(0).f32s({0, -1, 0}).raw(Light9(3, {0.5f, 0.5f, 0.5f, 1}).b).u8(1);
    EXPECT_EQ(SaveBytes(light), defaults.b);
    EXPECT_EQ(defaults.size(), 4 + 10 + 4 + 12 + 104 + 1u);

    Bytes spot;
    spot.str("ZYN3DLight").str("Lamp").f32s({1, 2, 3}).raw(Light9(2, {0.25f, 0.5f, 0.75f, 1}).b).u8(0);
    ASSERT_EQ(LoadBytes(light, spot.b), S_OK);
    EXPECT_STREQ(light->GetName(), "Lamp");
    EXPECT_EQ(light->GetLight().Type, D3DLIGHT_SPOT);
    EXPECT_FLOAT_EQ(light->GetLight().Diffuse.b, 0.75f);
    EXPECT_FLOAT_EQ(light->GetLight().Theta, 1.3f);
    EXPECT_FLOAT_EQ(light->GetTarget().z, 3);
    EXPECT_FALSE(light->IsEnabled());
    EXPECT_EQ(light->GetLightIndex(), 0);  // not stored
    EXPECT_EQ(SaveBytes(light), spot.b);

    for (size_t n = 0; n < spot.size(); ++n) {
        std::vector<uint8_t> cut(spot.b.begin(), spot.b.begin() + n);
        EXPECT_TRUE(FAILED(LoadBytes(light, cut))) << "cut at " << n;
    }
    light->Release();
}

TEST(ZYN3DLight, NodesSlotsAndContext)
{
    ZYN3DScene scene;
    auto* pos = static_cast<ZYN3DNode*>(scene.CreateObject("LampPos", ZYN3DScene::LIST_NODES));
    auto* aim = static_cast<ZYN3DNode*>(scene.CreateObject("LampAim", ZYN3DScene::LIST_NODES));
    auto* parent = static_cast<ZYN3DNode*>(scene.CreateObject("Pole", ZYN3DScene::LIST_NODES));
    auto* glow = static_cast<ZYNAnimation*>(scene.CreateObject("Glow", ZYN3DScene::LIST_ANIMATIONS));
    glow->SetChannelCount(4);
    for (BYTE c = 0; c < 4; ++c) {
        glow->SetKeyCount(1, c);
        *glow->GetKey(0, c) = {};
        glow->GetKey(0, c)->SetFloat(0.1f * (c + 1));
    }
    auto* light = static_cast<ZYN3DLight*>(scene.CreateObject("Lamp", ZYN3DScene::LIST_LIGHTS));
    ASSERT_NE(light, nullptr);

    Bytes context;
    context.str("Glow");
    for (int i = 0; i < 8; ++i)
        context.str("");
    context.str("LampPos").str("LampAim");
    ZYNStream s;
    s.Open(ZYNSource::Memory(context.b.data(), static_cast<DWORD>(context.size())), GENERIC_READ);
    ASSERT_EQ(PersistWithContext(light, &s, &scene, GENERIC_READ), S_OK);
    EXPECT_EQ(light->GetPositionNode(), pos);
    EXPECT_EQ(light->GetTargetNode(), aim);
    EXPECT_EQ(pos->GetRefCount(), 2);  // the list's and the light's
    EXPECT_EQ(light->GetAnimation(ZYN3DLight::SLOT_DIFFUSE), glow);
    EXPECT_EQ(Written([&](ZYNStream* w) { PersistWithContext(light, w, &scene, GENERIC_WRITE); }), context.b);

    light->UpdateTargets(1, false, ZYN3DLight::SLOT_DIFFUSE, true);
    EXPECT_FLOAT_EQ(light->GetLight().Diffuse.r, 0.1f);
    EXPECT_FLOAT_EQ(light->GetLight().Diffuse.a, 0.4f);

    // Positions go through the nodes: local position set, world position copied.
    pos->SetParent(parent);
    parent->SetPosition({10, 0, 0});
    light->SetLightPosition({1, 2, 3});
    EXPECT_FLOAT_EQ(light->GetLight().Position.x, 11);
    pos->SetRelativeMode(true);
    light->SetLightPosition({1, 0, 0});
    EXPECT_FLOAT_EQ(light->GetLight().Position.x, 12);
    light->SetLightTarget({0, -5, 0});
    EXPECT_FLOAT_EQ(light->GetTarget().y, -5);
    light->SetTargetNode(nullptr);
    EXPECT_EQ(aim->GetRefCount(), 1);
    light->SetLightTarget({0, 0, 9});
    EXPECT_FLOAT_EQ(light->GetTarget().z, 9);
}
