// Node, light, animation and navigator records inside a whole scene file: saved, loaded into a
// fresh scene and saved again, with parent links, parent-slot keys and light nodes resolved.
#include <gtest/gtest.h>

#include "animation/ZYNAnimation.h"
#include "scene/ZYN3DLight.h"
#include "scene/ZYN3DNode.h"
#include "scene/ZYN3DScene.h"
#include "tests/common/TestBytes.h"

namespace {

// The cast gives null for an object of another class, so a wrong type shows up as a missing node
// and callers check the pointer before using it.
ZYN3DNode* NodeIn(ZYN3DScene& s, const char* name)
{
    return dynamic_cast<ZYN3DNode*>(s.FindObject(name, ZYN3DScene::kMaskNodes));
}

// Nodes come first because the animation keys, the parent links and the lamp all refer to them.
void Fill(ZYN3DScene& s)
{
    s.SetName("Graph");
    auto* root = static_cast<ZYN3DNode*>(s.CreateObject("Root", ZYN3DScene::LIST_NODES));
    auto* left = static_cast<ZYN3DNode*>(s.CreateObject("Left", ZYN3DScene::LIST_NODES));
    auto* right = static_cast<ZYN3DNode*>(s.CreateObject("Right", ZYN3DScene::LIST_NODES));
    auto* ball = static_cast<ZYN3DNode*>(s.CreateObject("Ball", ZYN3DScene::LIST_NODES));
    left->SetParent(root);
    right->SetParent(root);
    // Ball starts under Left, the same parent that key 0 names, so a later move to Right can come
    // only from the animation.
    ball->SetParent(left);
    ball->SetSplitTransform(1);
    ball->SetRotation({0.1f, 0.2f, 0.3f});
    auto* hop = static_cast<ZYNAnimation*>(s.CreateObject("Hop", ZYN3DScene::LIST_ANIMATIONS));
    hop->SetChannelCount(1);
    hop->SetKeyCount(3, 0);
    // Keys hold node key ids, not pointers: Left at time 0, Right at time 1, Left again at time 2.
    const DWORD to[3] = {left->GetKeyId(), right->GetKeyId(), left->GetKeyId()};
    for (DWORD i = 0; i < 3; ++i) {
        *hop->GetKey(i, 0) = {};
        hop->GetKey(i, 0)->time = float(i);
        hop->GetKey(i, 0)->value = to[i];
    }
    hop->SetLoopMode(ZYNLOOP_LOOP);
    hop->SetClipLength(10, false);
    hop->SetRange(0, 3);
    ball->BindAnimation(hop, ZYN3DNode::SLOT_PARENT);
    auto* lamp = static_cast<ZYN3DLight*>(s.CreateObject("Lamp", ZYN3DScene::LIST_LIGHTS));
    // Two different nodes, so a load that swapped the position and target links would be noticed.
    lamp->SetPositionNode(right);
    lamp->SetTargetNode(ball);
    lamp->SetType(D3DLIGHT_POINT);
    s.GetNavigator()->SetDistance(700, false);
    s.GetNavigator()->SetAngles(0.5f, 0.25f);
}

}  // namespace

TEST(ZYNSceneGraphFile, RoundTripKeepsBytesAndReferences)
{
    std::vector<uint8_t> bytes;
    {
        // Gone before the load, as in a fresh run: its nodes' key ids are free for the file's.
        ZYN3DScene a;
        Fill(a);
        // ASSERT_EQ leaves just the lambda here, not the test.
        bytes = Written([&](ZYNStream* st) { ASSERT_EQ(Persist(&a, st, GENERIC_WRITE), S_OK); });
    }

    ZYN3DScene b;
    DWORD end = 0;
    ASSERT_EQ(LoadBytes(&b, bytes, &end), S_OK);
    // The load must stop exactly at the end of the saved bytes, with nothing left over.
    EXPECT_EQ(end, bytes.size());
    ZYN3DNode* root = NodeIn(b, "Root");
    ZYN3DNode* left = NodeIn(b, "Left");
    ZYN3DNode* right = NodeIn(b, "Right");
    ZYN3DNode* ball = NodeIn(b, "Ball");
    ASSERT_TRUE(root && left && right && ball);
    EXPECT_EQ(left->GetParent(), root);
    EXPECT_EQ(ball->GetParent(), left);
    // Left and Right; Ball hangs under Left and is not counted.
    EXPECT_EQ(root->GetChildCount(), 2u);
    EXPECT_EQ(ball->GetSplitTransform(), 1);

    ZYNAnimation* hop = ball->GetAnimation(ZYN3DNode::SLOT_PARENT);
    ASSERT_NE(hop, nullptr);
    // Key 1 must lead to the Right of scene b, so the id read from the file has to resolve to a
    // newly loaded node.
    EXPECT_EQ(ZYN3DNode::FromKeyId(hop->GetKey(1, 0)->value), right);
    auto* lamp = dynamic_cast<ZYN3DLight*>(b.FindObject("Lamp", ZYN3DScene::kMaskLights));
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->GetPositionNode(), right);
    EXPECT_EQ(lamp->GetTargetNode(), ball);
    EXPECT_EQ(lamp->GetLight().Type, D3DLIGHT_POINT);
    EXPECT_FLOAT_EQ(b.GetNavigator()->GetDistance(), 700);

    // Saved before UpdateTargets runs below, since that call gives Ball another parent and the
    // scene would no longer match the first save.
    const auto again = Written([&](ZYNStream* st) { ASSERT_EQ(Persist(&b, st, GENERIC_WRITE), S_OK); });
    // Equal sizes are required first, which keeps the index into again within range.
    ASSERT_EQ(again.size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(again[i], bytes[i]) << "first difference at " << i;

    // The loaded parent-slot animation drives the loaded hierarchy.
    ball->UpdateTargets(1.0f, false, ZYN3DNode::SLOT_PARENT, true);
    // Time 1 falls on key 1, so Ball leaves Left, whose only child it was, for Right.
    EXPECT_EQ(ball->GetParent(), right);
    EXPECT_EQ(left->GetChildCount(), 0u);
}
