// Node transforms, hierarchy, visibility, split mode, animation slots, and the node records
// (golden bytes both ways, the key-node block, corrupt records).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "animation/ZYNAnimation.h"
#include "animation/ZYNEuler.h"
#include "scene/ZYN3DNode.h"
#include "scene/ZYN3DScene.h"
#include "tests/common/TestBytes.h"

namespace {

struct Released {
    void operator()(ZYNObject* o) const { o->Release(); }
};
using NodePtr = std::unique_ptr<ZYN3DNode, Released>;
using AnimPtr = std::unique_ptr<ZYNAnimation, Released>;

void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float eps = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], eps) << "row " << r << " col " << c;
}

D3DXMATRIX Srt(const D3DXVECTOR3& s, const D3DXVECTOR3& euler, const D3DXVECTOR3& t)
{
    D3DXMATRIX S, X, Y, Z, T;
    D3DXMatrixScaling(&S, s.x, s.y, s.z);
    D3DXMatrixRotationX(&X, euler.x);
    D3DXMatrixRotationY(&Y, euler.y);
    D3DXMatrixRotationZ(&Z, euler.z);
    D3DXMatrixTranslation(&T, t.x, t.y, t.z);
    return S * X * Y * Z * T;
}

// A one-channel animation with the given key times and raw 4-byte values.
ZYNAnimation* KeyAnim(std::initializer_list<std::pair<float, DWORD>> keys, BYTE letter = 0)
{
    auto* a = new ZYNAnimation();
    a->SetChannelCount(1);
    a->SetChannelComponent(letter, 0);
    a->SetKeyCount(static_cast<DWORD>(keys.size()), 0);
    DWORD i = 0;
    for (auto& [t, v] : keys) {
        ZYNAnimKey* k = a->GetKey(i++, 0);
        *k = {};
        k->time = t;
        k->value = v;
    }
    a->SetClipLength(100, false);
    a->SetRange(0, 100);
    return a;
}

DWORD F(float f)
{
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

}  // namespace

// ---- transforms ----------------------------------------------------------------------------

TEST(ZYN3DNode, WorldIsLocalTimesParentWorld)
{
    NodePtr root(new ZYN3DNode()), child(new ZYN3DNode());
    root->SetPosition({1, 2, 3});
    root->SetRotation({0.2f, 0.4f, -0.3f});
    root->SetScaling({2, 2, 2});
    child->SetPosition({0, 5, 0});
    child->SetRotation({0, 1.0f, 0});
    ASSERT_EQ(child->SetParent(root.get()), S_OK);
    child->UpdateWorldMatrix();
    EXPECT_TRUE(child->IsWorldValid());
    EXPECT_TRUE(root->IsWorldValid());
    const D3DXMATRIX rootM = Srt({2, 2, 2}, {0.2f, 0.4f, -0.3f}, {1, 2, 3});
    const D3DXMATRIX childM = Srt({1, 1, 1}, {0, 1.0f, 0}, {0, 5, 0});
    ExpectMatrixNear(root->GetWorldMatrix(), rootM);
    ExpectMatrixNear(child->GetWorldMatrix(), childM * rootM);
    const D3DXVECTOR3 wp = child->GetWorldPosition();
    EXPECT_NEAR(wp.x, (childM * rootM)._41, 1e-5);

    // A parent change propagates.
    root->SetPosition({0, 0, 0});
    EXPECT_FALSE(child->IsWorldValid());
    child->UpdateWorldMatrix();
    ExpectMatrixNear(child->GetWorldMatrix(), childM * Srt({2, 2, 2}, {0.2f, 0.4f, -0.3f}, {0, 0, 0}));
}

TEST(ZYN3DNode, RelativeModeAddsAndIsStored)
{
    NodePtr n(new ZYN3DNode());
    n->SetRelativeMode(true);
    n->SetPosition({1, 0, 0});
    n->SetPosition({1, 0, 0});
    EXPECT_FLOAT_EQ(n->GetPosition().x, 2);
    n->SetScaling({1, 0, 0});
    EXPECT_FLOAT_EQ(n->GetScaling().x, 2);
    n->SetRotation({0.5f, 0, 0});
    n->SetRotation({0.25f, 0, 0});
    EXPECT_FLOAT_EQ(n->GetRotation().x, 0.75f);
    auto bytes = SaveBytes(n.get());
    EXPECT_EQ(bytes[4 + 9 + 4 + 4], 1);  // tag, unnamed name, split, relative
}

TEST(ZYN3DNode, RotationReadBackAndQuaternionAuthority)
{
    NodePtr n(new ZYN3DNode());
    const D3DXVECTOR3 angles(0.1f, 0.2f, 0.3f);
    n->SetRotation(angles);
    EXPECT_TRUE(n->GetRotation() == angles);  // no round trip through the quaternion

    // A quaternion slot update makes the quaternion authoritative; GetRotation rebuilds angles.
    AnimPtr q(new ZYNAnimation());
    q->SetChannelCount(4);
    const float e[3] = {0.4f, -0.2f, 1.0f};
    D3DXQUATERNION target;
    ZYNEulerToQuaternion(e, &target.x);
    for (BYTE c = 0; c < 4; ++c) {
        q->SetKeyCount(1, c);
        *q->GetKey(0, c) = {};
        q->GetKey(0, c)->SetFloat((&target.x)[c]);
    }
    ASSERT_EQ(n->BindAnimation(q.get(), ZYN3DNode::SLOT_QUATERNION), S_OK);
    n->UpdateTargets(1, false, ZYN3DNode::SLOT_QUATERNION, true);
    EXPECT_TRUE(n->IsQuaternionAuthoritative());
    const D3DXVECTOR3 back = n->GetRotation();
    EXPECT_FALSE(n->IsQuaternionAuthoritative());
    EXPECT_NEAR(back.x, e[0], 1e-5);
    EXPECT_NEAR(back.y, e[1], 1e-5);
    EXPECT_NEAR(back.z, e[2], 1e-5);
    n->UpdateWorldMatrix();  // the quaternion is rebuilt from those angles
    ExpectMatrixNear(n->GetWorldMatrix(), Srt({1, 1, 1}, {e[0], e[1], e[2]}, {0, 0, 0}));
}

// Angles the node was given stay its angles across matrix updates: only a quaternion from
// outside (setter, slot, a record whose angles disagree) replaces them.
TEST(ZYN3DNode, MatrixUpdatesKeepTheAnglesGiven)
{
    // Relative turn after a matrix update: (0, 3, 0) + (0, 0.1, 0) is RotationY(3.1).
    NodePtr n(new ZYN3DNode());
    n->SetRotation({0, 3, 0});
    n->UpdateWorldMatrix();
    n->SetRelativeMode(true);
    n->SetRotation({0, 0.1f, 0});
    n->UpdateWorldMatrix();
    ExpectMatrixNear(n->GetWorldMatrix(), Srt({1, 1, 1}, {0, 3.1f, 0}, {0, 0, 0}));
    EXPECT_NEAR(n->GetRotation().y, 3.1f, 1e-6);

    // A one-channel X animation of 0.5 on a node turned by 3 about Y keeps the turn.
    NodePtr m(new ZYN3DNode());
    m->SetRotation({0, 3, 0});
    m->UpdateWorldMatrix();
    AnimPtr rx(KeyAnim({{0, F(0.5f)}, {10, F(0.5f)}}, 0));
    ASSERT_EQ(m->BindAnimation(rx.get(), ZYN3DNode::SLOT_ROTATION), S_OK);
    m->UpdateTargets(5, false, ZYN3DNode::SLOT_ROTATION, true);
    m->UpdateWorldMatrix();
    ExpectMatrixNear(m->GetWorldMatrix(), Srt({1, 1, 1}, {0.5f, 3, 0}, {0, 0, 0}));
    EXPECT_TRUE(m->GetRotation() == D3DXVECTOR3(0.5f, 3, 0));

    // After SetQuaternion the relative turn adds to the angles rebuilt from it.
    NodePtr q(new ZYN3DNode());
    D3DXQUATERNION about;
    const float e[3] = {0, 0, 0.5f};
    ZYNEulerToQuaternion(e, &about.x);
    q->SetQuaternion(about);
    EXPECT_TRUE(q->AreAnglesStale());
    q->SetRelativeMode(true);
    q->SetRotation({0, 0, 0.25f});
    q->UpdateWorldMatrix();
    ExpectMatrixNear(q->GetWorldMatrix(), Srt({1, 1, 1}, {0, 0, 0.75f}, {0, 0, 0}));
}

TEST(ZYN3DNodeRecord, LoadedFlagMakesAnglesStaleOnlyWhenTheyDisagree)
{
    // A record saved after a matrix update carries the flag with angles that agree: kept.
    NodePtr a(new ZYN3DNode());
    a->SetRotation({0, 3, 0});
    a->UpdateWorldMatrix();
    ASSERT_TRUE(a->IsQuaternionAuthoritative());
    NodePtr b(new ZYN3DNode());
    ASSERT_EQ(LoadBytes(b.get(), SaveBytes(a.get())), S_OK);
    EXPECT_TRUE(b->IsQuaternionAuthoritative());
    EXPECT_FALSE(b->AreAnglesStale());
    EXPECT_TRUE(b->GetRotation() == D3DXVECTOR3(0, 3, 0));

    // A record whose quaternion came from outside: the angles are rebuilt from it.
    NodePtr c(new ZYN3DNode());
    c->SetRotation({0, 3, 0});
    c->SetQuaternion({0, 0, 0.5f, 0.8660254f});
    NodePtr d(new ZYN3DNode());
    ASSERT_EQ(LoadBytes(d.get(), SaveBytes(c.get())), S_OK);
    EXPECT_TRUE(d->AreAnglesStale());
    EXPECT_NEAR(d->GetRotation().z, 1.0471976f, 1e-5);
    EXPECT_NEAR(d->GetRotation().y, 0, 1e-5);
}

TEST(ZYN3DNode, QuaternionToEulerAtAndBeyondGimbalLock)
{
    struct Case {
        float x, y, z;
    } cases[] = {
        {0.3f, 0.5f, -0.7f}, {0.3f, 1.5707964f, 0.0f}, {-0.8f, -1.5707964f, 0.0f}, {0, 0, 0}, {2.5f, 1.0f, -2.0f}};
    for (const Case& c : cases) {
        const float e[3] = {c.x, c.y, c.z};
        D3DXQUATERNION q;
        ZYNEulerToQuaternion(e, &q.x);
        const D3DXVECTOR3 r = ZYNQuaternionToEuler(q);
        ASSERT_FALSE(std::isnan(r.x) || std::isnan(r.y) || std::isnan(r.z));
        // The angles may differ; the rotation they describe may not.
        ExpectMatrixNear(Srt({1, 1, 1}, r, {0, 0, 0}), Srt({1, 1, 1}, {c.x, c.y, c.z}, {0, 0, 0}), 5e-3f);
    }
    // A slightly long quaternion pushes the matrix's sine past 1.
    const D3DXQUATERNION longQ(0, 0.7072f, 0, 0.7072f);
    const D3DXVECTOR3 r = ZYNQuaternionToEuler(longQ);
    EXPECT_FALSE(std::isnan(r.x) || std::isnan(r.y) || std::isnan(r.z));
    EXPECT_NEAR(r.y, 1.5707964f, 1e-3);
}

TEST(ZYN3DNode, SplitTransforms)
{
    NodePtr parent(new ZYN3DNode()), child(new ZYN3DNode());
    ASSERT_EQ(parent->SetSplitTransform(1), S_OK);
    ASSERT_EQ(child->SetSplitTransform(1), S_OK);
    parent->SetScaling({2, 2, 2});
    parent->SetRotation({0, 0, 1.5707964f});  // quarter turn about Z
    parent->SetPosition({10, 0, 0});
    child->SetPosition({1, 0, 0});
    child->SetParent(parent.get());
    child->UpdateWorldMatrix();
    // Root: scaled position, own scaling and rotation.
    const D3DXVECTOR3 pw = parent->GetWorldPosition();
    EXPECT_NEAR(pw.x, 20, 1e-4);
    // Child: scaling accumulates unrotated; its position is scaled by the parent's SW, then
    // rotated by the parent's rotation and moved by its translation.
    D3DXMATRIX expectedSW;
    D3DXMatrixScaling(&expectedSW, 2, 2, 2);
    ExpectMatrixNear(child->GetSplitMatrix(ZYN3DNode::SPLIT_SW), expectedSW);
    const D3DXVECTOR3 cw = child->GetWorldPosition();
    EXPECT_NEAR(cw.x, 20, 1e-4);
    EXPECT_NEAR(cw.y, 2, 1e-4);

    // A split node under a simple parent treats the missing split matrices as identity.
    NodePtr simple(new ZYN3DNode()), split(new ZYN3DNode());
    simple->SetPosition({5, 0, 0});
    split->SetSplitTransform(1);
    split->SetPosition({1, 2, 3});
    split->SetParent(simple.get());
    split->UpdateWorldMatrix();
    const D3DXVECTOR3 sw = split->GetWorldPosition();
    EXPECT_FLOAT_EQ(sw.x, 1);
    EXPECT_FLOAT_EQ(sw.z, 3);
    ExpectMatrixNear(simple->GetSplitMatrix(ZYN3DNode::SPLIT_RTW),
                     D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));

    EXPECT_EQ(split->SetSplitTransform(0), S_OK);
    split->UpdateWorldMatrix();
    EXPECT_FLOAT_EQ(split->GetWorldPosition().x, 6);
}

TEST(ZYN3DNode, SetWorldPositionUnderATransformedParent)
{
    NodePtr parent(new ZYN3DNode()), child(new ZYN3DNode());
    parent->SetPosition({10, 0, 0});
    parent->SetRotation({0, 1.5707964f, 0});
    child->SetParent(parent.get());
    child->SetWorldPosition({3, 4, 5});
    child->UpdateWorldMatrix();
    const D3DXVECTOR3 w = child->GetWorldPosition();
    EXPECT_NEAR(w.x, 3, 1e-4);
    EXPECT_NEAR(w.y, 4, 1e-4);
    EXPECT_NEAR(w.z, 5, 1e-4);
    child->SetRelativeMode(true);
    child->SetWorldPosition({1, 0, 0});  // moves by the offset, once
    child->UpdateWorldMatrix();
    EXPECT_NEAR(child->GetWorldPosition().x, 4, 1e-4);

    NodePtr orphan(new ZYN3DNode());
    orphan->SetWorldPosition({7, 8, 9});
    EXPECT_EQ(orphan->GetPosition(), D3DXVECTOR3(7, 8, 9));
}

// ---- hierarchy -----------------------------------------------------------------------------

TEST(ZYN3DNode, ParentLinksChildrenAndCycles)
{
    NodePtr a(new ZYN3DNode()), b(new ZYN3DNode()), c(new ZYN3DNode());
    a->SetName("A");
    EXPECT_STREQ(a->GetName(), "A");
    ASSERT_EQ(b->SetParent(a.get()), S_OK);
    ASSERT_EQ(c->SetParent(a.get()), S_OK);
    EXPECT_EQ(a->GetChildCount(), 2u);
    EXPECT_EQ(a->GetChild(0), b.get());
    EXPECT_EQ(a->GetChild(1), c.get());

    a->UpdateWorldMatrix();
    b->UpdateWorldMatrix();
    EXPECT_EQ(b->SetParent(a.get()), S_FALSE);  // current parent: nothing, no invalidation
    EXPECT_EQ(b->SetParent(b.get()), S_FALSE);
    EXPECT_TRUE(b->IsWorldValid());

    // Moving removes the child from the old parent and appends it to the new one.
    ASSERT_EQ(b->SetParent(c.get()), S_OK);
    EXPECT_EQ(a->GetChildCount(), 1u);
    EXPECT_EQ(a->GetChild(0), c.get());
    EXPECT_EQ(c->GetChild(0), b.get());

    // A -> C -> B: neither A under B nor A under C would be a tree.
    EXPECT_EQ(a->SetParent(b.get()), E_INVALIDARG);
    EXPECT_EQ(a->SetParent(c.get()), E_INVALIDARG);
    EXPECT_EQ(a->GetParent(), nullptr);

    // Destroying a parent orphans its children.
    ZYN3DNode* raw = c.release();
    raw->Release();
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_EQ(a->GetChildCount(), 0u);
}

TEST(ZYN3DNode, DeepChainsNeedNoRecursion)
{
    // A file can describe any depth; walks up and down the chain must not use the stack.
    constexpr int kDepth = 100000;
    std::vector<NodePtr> chain;
    chain.emplace_back(new ZYN3DNode());
    for (int i = 1; i < kDepth; ++i) {
        chain.emplace_back(new ZYN3DNode());
        chain.back()->SetPosition({1, 0, 0});
        ASSERT_EQ(chain.back()->SetParent(chain[i - 1].get()), S_OK);
    }
    ZYN3DNode* leaf = chain.back().get();
    leaf->UpdateWorldMatrix();
    EXPECT_FLOAT_EQ(leaf->GetWorldPosition().x, kDepth - 1);
    EXPECT_TRUE(leaf->IsVisible());
    EXPECT_EQ(chain.front()->SetParent(leaf), E_INVALIDARG);
    chain.front()->SetPosition({5, 0, 0});
    EXPECT_FALSE(leaf->IsWorldValid());
}

TEST(ZYN3DNode, InvalidateReachesEveryDescendant)
{
    NodePtr a(new ZYN3DNode()), b(new ZYN3DNode()), c(new ZYN3DNode()), d(new ZYN3DNode());
    b->SetParent(a.get());
    c->SetParent(b.get());
    d->SetParent(a.get());
    c->UpdateWorldMatrix();
    d->UpdateWorldMatrix();
    ASSERT_TRUE(c->IsLocalValid() && d->IsLocalValid());
    a->Invalidate();
    EXPECT_FALSE(c->IsWorldValid());
    EXPECT_FALSE(d->IsLocalValid());
    a->SetPosition({1, 0, 0});
    c->UpdateWorldMatrix();
    EXPECT_FLOAT_EQ(c->GetWorldPosition().x, 1);
    EXPECT_TRUE(a->IsWorldValid());
    EXPECT_FALSE(d->IsWorldValid());  // not on the updated chain
}

TEST(ZYN3DNode, HiddenAncestorHidesDescendants)
{
    NodePtr g(new ZYN3DNode()), p(new ZYN3DNode()), n(new ZYN3DNode());
    p->SetParent(g.get());
    n->SetParent(p.get());
    EXPECT_TRUE(n->IsVisible());
    g->SetVisible(false);
    EXPECT_FALSE(n->IsVisible());
    EXPECT_FALSE(p->IsVisible());
    g->SetVisible(true);
    p->SetVisible(false);
    EXPECT_FALSE(n->IsVisible());
    EXPECT_TRUE(g->IsVisible());
}

TEST(ZYN3DNode, AnimationSlotsDriveTheNode)
{
    NodePtr n(new ZYN3DNode()), p1(new ZYN3DNode()), p2(new ZYN3DNode());
    AnimPtr posY(KeyAnim({{0, F(0)}, {10, F(10)}}, 1));
    AnimPtr vis(KeyAnim({{0, 1}, {10, 0}}));
    AnimPtr parent(KeyAnim({{0, p1->GetKeyId()}, {10, p2->GetKeyId()}, {20, 0}}));
    ASSERT_EQ(n->BindAnimation(posY.get(), ZYN3DNode::SLOT_POSITION), S_OK);
    ASSERT_EQ(n->BindAnimation(vis.get(), ZYN3DNode::SLOT_VISIBILITY), S_OK);
    ASSERT_EQ(n->BindAnimation(parent.get(), ZYN3DNode::SLOT_PARENT), S_OK);
    n->SetPosition({3, 0, 0});
    n->UpdateTargets(4, false, 0xFF, true);
    EXPECT_EQ(n->GetPosition(), D3DXVECTOR3(3, 4, 0));
    EXPECT_TRUE(n->GetVisible());
    EXPECT_EQ(n->GetParent(), p1.get());  // factor 0.4: previous key
    n->UpdateTargets(6, false, 0xFF, true);
    EXPECT_FALSE(n->GetVisible());
    EXPECT_EQ(n->GetParent(), p2.get());
    n->UpdateTargets(15, false, ZYN3DNode::SLOT_PARENT, true);
    EXPECT_EQ(n->GetParent(), nullptr);   // key value 0
    EXPECT_EQ(n->GetPosition().y, 6.0f);  // not in the mask

    // A parent key that names a descendant is refused.
    p1->SetParent(n.get());
    AnimPtr down(KeyAnim({{0, p1->GetKeyId()}}));
    n->BindAnimation(down.get(), ZYN3DNode::SLOT_PARENT);
    n->UpdateTargets(1, false, ZYN3DNode::SLOT_PARENT, true);
    EXPECT_EQ(n->GetParent(), nullptr);
}

// ---- records -------------------------------------------------------------------------------

namespace {

Bytes NodeRecord()
{
    Bytes b;
    b.str("ZYN3DNode").str("Arm").i32(0).u8(1).u8(0).u8(1);
    b.f32s({1, 2, 3}).f32s({0, 0, 0.5f, 0.8660254f}).f32s({0.1f, 0.2f, 0.3f}).f32s({1, 2, 1});
    return b;
}

}  // namespace

TEST(ZYN3DNodeRecord, GoldenBytesBothWays)
{
    NodePtr n(new ZYN3DNode());
    n->SetName("Arm");
    n->SetRelativeMode(true);
    n->SetVisible(false);
    n->SetRotation({0.1f, 0.2f, 0.3f});
    n->SetQuaternion({0, 0, 0.5f, 0.8660254f});  // authoritative; the stale angles are kept
    n->SetRelativeMode(false);
    n->SetPosition({1, 2, 3});
    n->SetScaling({1, 2, 1});
    n->SetRelativeMode(true);
    EXPECT_EQ(SaveBytes(n.get()), NodeRecord().b);

    NodePtr m(new ZYN3DNode());
    m->UpdateWorldMatrix();
    ASSERT_EQ(LoadBytes(m.get(), NodeRecord().b), S_OK);
    EXPECT_STREQ(m->GetName(), "Arm");
    EXPECT_TRUE(m->IsRelativeMode());
    EXPECT_FALSE(m->GetVisible());
    EXPECT_TRUE(m->IsQuaternionAuthoritative());
    EXPECT_FALSE(m->IsLocalValid());
    EXPECT_FALSE(m->IsWorldValid());
    m->UpdateWorldMatrix();
    EXPECT_FLOAT_EQ(m->GetWorldPosition().z, 3);
    EXPECT_EQ(SaveBytes(m.get()), NodeRecord().b);

    // Split value stored and applied on load.
    auto split = NodeRecord().b;
    split[4 + 9 + 4 + 3] = 2;
    ASSERT_EQ(LoadBytes(m.get(), split), S_OK);
    EXPECT_EQ(m->GetSplitTransform(), 2);
}

TEST(ZYN3DNodeRecord, TruncatedAndWrongRecordsFail)
{
    const auto good = NodeRecord().b;
    for (size_t n = 0; n < good.size(); ++n) {
        NodePtr m(new ZYN3DNode());
        std::vector<uint8_t> cut(good.begin(), good.begin() + n);
        EXPECT_TRUE(FAILED(LoadBytes(m.get(), cut))) << "cut at " << n;
    }
    auto wrong = good;
    wrong[5] = 'Q';
    NodePtr m(new ZYN3DNode());
    EXPECT_EQ(LoadBytes(m.get(), wrong), E_FAIL);
}

// The context record with its key-node block, against a real scene.
class ZYN3DNodeContext : public ::testing::Test {
protected:
    ZYN3DNode* Node(const char* name)
    {
        return static_cast<ZYN3DNode*>(scene.CreateObject(name, ZYN3DScene::LIST_NODES));
    }
    ZYNAnimation* Anim(const char* name)
    {
        return static_cast<ZYNAnimation*>(scene.CreateObject(name, ZYN3DScene::LIST_ANIMATIONS));
    }
    std::vector<uint8_t> Context(ZYN3DNode* n)
    {
        return Written([&](ZYNStream* s) { PersistWithContext(n, s, &scene, GENERIC_WRITE); });
    }
    HRESULT LoadContext(ZYN3DNode* n, const std::vector<uint8_t>& bytes, DWORD* end = nullptr)
    {
        ZYNStream s;
        s.Open(ZYNSource::Memory(bytes.data(), static_cast<DWORD>(bytes.size())), GENERIC_READ);
        HRESULT hr = PersistWithContext(n, &s, &scene, GENERIC_READ);
        if (end)
            *end = s.Tell();
        return hr;
    }
    // Six bindings with the parent slot's last, the block, the parent name.
    static Bytes ContextBytes(const char* parentAnim, std::vector<std::pair<DWORD, std::string>> entries,
                              const char* parent, size_t extra = 0)
    {
        Bytes b;
        for (int i = 0; i < 5; ++i)
            b.str("");
        b.str(parentAnim);
        if (entries.empty()) {
            b.u32(0);
        } else {
            DWORD len = 8 + static_cast<DWORD>(extra);
            for (auto& e : entries)
                len += 8 + static_cast<DWORD>(e.second.size());
            b.u32(len).u32(static_cast<DWORD>(entries.size()));
            for (auto& e : entries)
                b.u32(e.first).str(e.second);
            for (size_t i = 0; i < extra; ++i)
                b.u8(0xEE);
        }
        b.str(parent);
        return b;
    }
    ZYN3DScene scene;
};

TEST_F(ZYN3DNodeContext, SavesBindingsKeyNodesAndParent)
{
    ZYN3DNode* root = Node("Root");
    ZYN3DNode* a = Node("A");
    ZYN3DNode* b = Node("B");
    ZYN3DNode* c = Node("C");
    ZYNAnimation* hop = Anim("Hop");
    hop->SetChannelCount(1);
    hop->SetKeyCount(4, 0);
    const DWORD values[] = {a->GetKeyId(), b->GetKeyId(), a->GetKeyId(), 0};
    for (DWORD i = 0; i < 4; ++i) {
        *hop->GetKey(i, 0) = {};
        hop->GetKey(i, 0)->time = float(i);
        hop->GetKey(i, 0)->value = values[i];
    }
    ASSERT_EQ(c->BindAnimation(hop, ZYN3DNode::SLOT_PARENT), S_OK);
    c->SetParent(root);
    EXPECT_EQ(Context(c), ContextBytes("Hop", {{a->GetKeyId(), "A"}, {b->GetKeyId(), "B"}}, "Root").b);
    // Without a parent-slot animation the block is the four bytes 0.
    EXPECT_EQ(Context(a), ContextBytes("", {}, "").b);
}

TEST_F(ZYN3DNodeContext, LoadResolvesNamesAndFileIdentifiers)
{
    ZYN3DNode* root = Node("Root");
    ZYN3DNode* a = Node("A");
    ZYN3DNode* b = Node("B");
    ZYN3DNode* c = Node("C");
    // Keys as a file holds them: the writer's identifiers, plus one the block lacks.
    const DWORD idA = 0x70000007, idB = 0x70000009;
    AnimPtr built(KeyAnim({{0, idA}, {1, idB}, {2, idA}, {3, 0}, {4, 5}}));
    built->SetName("Hop");
    const auto record = SaveBytes(built.get());
    ZYNAnimation* hop = Anim(nullptr);
    ASSERT_EQ(LoadBytes(hop, record), S_OK);
    EXPECT_FALSE(hop->AreKeyNodesResolved());

    DWORD end = 0;
    const auto bytes = ContextBytes("Hop", {{idA, "A"}, {idB, "B"}}, "Root", 3).b;  // 3 spare bytes
    ASSERT_EQ(LoadContext(c, bytes, &end), S_OK);
    EXPECT_EQ(end, bytes.size());
    EXPECT_EQ(c->GetAnimation(ZYN3DNode::SLOT_PARENT), hop);
    EXPECT_EQ(c->GetParent(), root);
    EXPECT_TRUE(hop->AreKeyNodesResolved());
    EXPECT_EQ(ZYN3DNode::FromKeyId(hop->GetKey(0, 0)->value), a);
    EXPECT_EQ(ZYN3DNode::FromKeyId(hop->GetKey(1, 0)->value), b);
    EXPECT_EQ(hop->GetKey(2, 0)->value, hop->GetKey(0, 0)->value);
    EXPECT_EQ(hop->GetKey(3, 0)->value, 0u);
    EXPECT_EQ(hop->GetKey(4, 0)->value, 0u);  // not listed: no node

    // The nodes took the file's identifiers, so saving again writes the same keys and block.
    EXPECT_EQ(a->GetKeyId(), idA);
    auto again = record;
    const size_t lastValue = again.size() - 8;
    std::fill(again.begin() + lastValue, again.begin() + lastValue + 4, 0);  // the unlisted id is gone
    EXPECT_EQ(SaveBytes(hop), again);
    EXPECT_EQ(Context(c), ContextBytes("Hop", {{idA, "A"}, {idB, "B"}}, "Root").b);
}

// A parent-slot animation whose keys all say "no parent" is saved with the empty block; loaded,
// it must still take effect and detach the node.
TEST_F(ZYN3DNodeContext, EmptyBlockResolvesToNoParent)
{
    ZYN3DNode* root = Node("Root");
    ZYN3DNode* c = Node("C");
    AnimPtr built(KeyAnim({{0, 0}, {1, 0}}));
    built->SetName("Drop");
    ZYNAnimation* drop = Anim(nullptr);
    ASSERT_EQ(LoadBytes(drop, SaveBytes(built.get())), S_OK);
    const auto bytes = ContextBytes("Drop", {}, "Root").b;
    ASSERT_EQ(LoadContext(c, bytes), S_OK);
    EXPECT_EQ(c->GetParent(), root);
    EXPECT_TRUE(drop->AreKeyNodesResolved());
    c->UpdateTargets(0.5f, false, ZYN3DNode::SLOT_PARENT, true);
    EXPECT_EQ(c->GetParent(), nullptr);
    c->SetParent(root);
    EXPECT_EQ(Context(c), bytes);
}

// A block that breaks off keeps what it named: the keys hold live ids afterwards, the node named
// before the break is written again by the next save, and an identifier after it names no node.
TEST_F(ZYN3DNodeContext, BrokenBlockKeepsWhatItNamed)
{
    ZYN3DNode* a = Node("A");
    Node("B");
    ZYN3DNode* c = Node("C");
    const DWORD idA = 0x70000021, idB = 0x70000023;
    AnimPtr built(KeyAnim({{0, idA}, {1, idB}}));
    built->SetName("Hop");
    ZYNAnimation* hop = Anim(nullptr);
    ASSERT_EQ(LoadBytes(hop, SaveBytes(built.get())), S_OK);
    // The block claims two entries but its length ends inside the second.
    auto bytes = ContextBytes("Hop", {{idA, "A"}, {idB, "B"}}, "").b;
    const size_t lengthAt = 5 * 4 + 4 + 3;
    DWORD length;
    std::memcpy(&length, bytes.data() + lengthAt, 4);
    length -= 2;
    std::memcpy(bytes.data() + lengthAt, &length, 4);
    EXPECT_TRUE(FAILED(LoadContext(c, bytes)));
    // The failed context record is rewound and ignored, but its block was read that far.
    ASSERT_EQ(c->GetAnimation(ZYN3DNode::SLOT_PARENT), hop);
    EXPECT_TRUE(hop->AreKeyNodesResolved());
    EXPECT_EQ(ZYN3DNode::FromKeyId(hop->GetKey(0, 0)->value), a);
    EXPECT_EQ(hop->GetKey(1, 0)->value, 0u);
    EXPECT_EQ(Context(c), ContextBytes("Hop", {{idA, "A"}}, "").b);
}

TEST_F(ZYN3DNodeContext, HandedOutKeyIdsAreNotReplaced)
{
    ZYN3DNode* a = Node("A");
    ZYN3DNode* c = Node("C");
    const DWORD live = a->GetKeyId();  // code may have written this into keys already
    AnimPtr built(KeyAnim({{0, 0x70000011}}));
    built->SetName("Hop");
    ZYNAnimation* hop = Anim(nullptr);
    ASSERT_EQ(LoadBytes(hop, SaveBytes(built.get())), S_OK);
    ASSERT_EQ(LoadContext(c, ContextBytes("Hop", {{0x70000011, "A"}}, "").b), S_OK);
    EXPECT_EQ(a->GetKeyId(), live);
    EXPECT_EQ(hop->GetKey(0, 0)->value, live);
}

TEST_F(ZYN3DNodeContext, EmptyNamesAndMissingObjects)
{
    ZYN3DNode* unnamed = Node(nullptr);
    ZYN3DNode* n = Node("N");
    // An empty parent name finds the first unnamed node, as any lookup by name does.
    ASSERT_EQ(LoadContext(n, ContextBytes("", {}, "").b), S_OK);
    EXPECT_EQ(n->GetParent(), unnamed);
    // A parent that cannot be found clears the link; a missing animation leaves the slot empty.
    ASSERT_EQ(LoadContext(n, ContextBytes("Nope", {}, "Ghost").b), S_OK);
    EXPECT_EQ(n->GetParent(), nullptr);
    EXPECT_EQ(n->GetAnimation(ZYN3DNode::SLOT_PARENT), nullptr);
    // A parent name naming a descendant is refused rather than closing a loop.
    ZYN3DNode* kid = Node("Kid");
    kid->SetParent(n);
    ASSERT_EQ(LoadContext(n, ContextBytes("", {}, "Kid").b), S_OK);
    EXPECT_EQ(n->GetParent(), nullptr);
}

TEST_F(ZYN3DNodeContext, CorruptKeyNodeBlocks)
{
    Node("A");
    ZYN3DNode* n = Node("N");
    AnimPtr built(KeyAnim({{0, 7}}));
    built->SetName("Hop");
    ZYNAnimation* hop = Anim(nullptr);
    ASSERT_EQ(LoadBytes(hop, SaveBytes(built.get())), S_OK);

    auto with = [&](std::vector<uint8_t> block) {
        Bytes b;
        for (int i = 0; i < 5; ++i)
            b.str("");
        b.str("Hop").raw(block).str("A");
        return b.b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        bool fails;
    } cases[] = {
        {"length below its own size", {2, 0, 0, 0}, true},
        {"length beyond the stream", {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0}, true},
        {"count 0", {8, 0, 0, 0, 0, 0, 0, 0}, true},
        {"count beyond the block", {16, 0, 0, 0, 0xFF, 0xFF, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}, true},
        {"name past the block", {13, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 5, 0, 0, 0, 'A'}, true},
        {"length 4 and no count", {4, 0, 0, 0}, true},
        {"empty block", {0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        const auto bytes = with(c.block);
        const HRESULT hr = LoadContext(n, bytes);
        EXPECT_EQ(FAILED(hr), c.fails) << c.what << " hr " << std::hex << hr;
    }
    // Random damage to a good record: clean results, no reads outside the stream.
    const auto good = ContextBytes("Hop", {{7, "A"}, {9, "N"}}, "A", 2).b;
    const auto record = SaveBytes(built.get());
    std::mt19937 rng(5);
    for (int round = 0; round < 2000; ++round) {
        auto bytes = good;
        for (int k = 0; k < 2; ++k)
            bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        ASSERT_EQ(LoadBytes(hop, record), S_OK);
        ZYN3DNode* target = Node("T");
        const HRESULT hr = LoadContext(target, bytes);
        (void)hr;
        target->UpdateTargets(float(round % 3), false, ZYN3DNode::SLOT_PARENT, true);
        scene.RemoveObject(target);
    }
    // Without a parent-slot animation a block is skipped whole and the parent still read.
    ZYN3DNode* plain = Node("Plain");
    Bytes b;
    for (int i = 0; i < 6; ++i)
        b.str("");
    b.u32(18).u32(1).u32(3).str("xx").str("A");
    DWORD end = 0;
    ASSERT_EQ(LoadContext(plain, b.b, &end), S_OK);
    EXPECT_EQ(end, b.size());
    EXPECT_STREQ(plain->GetParent()->GetName(), "A");
}
