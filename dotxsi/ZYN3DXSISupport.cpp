// The dotXSI import: scene information, the model and primitive walks, cameras, lights, curves
// and custom parameter sets. Materials and images are in ZYN3DXSIMaterials.cpp, meshes in
// ZYN3DXSIGeometry.cpp.
#include "dotxsi/ZYN3DXSISupport.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <string>

#include "animation/ZYNAnimation.h"
#include "dotxsi/ZYN3DXSIContext.h"
#include "mesh/ZYN3DMesh.h"
#include "mesh/ZYN3DMeshAnimation.h"
#include "platform/d3dx9/d3dx9math.h"
#include "scene/ZYN3DCamera.h"
#include "scene/ZYN3DLight.h"
#include "scene/ZYN3DNode.h"
#include "scene/ZYN3DScene.h"

namespace {

// The cubic layout's "vertical tangent": a handle without a time extent.
constexpr float kVerticalTangent = 999999.9f;

std::string NameOf(const char* name) { return name ? name : "(null)"; }

// A name without its exporter prefix, unless the name is the prefix alone.
std::string StripPrefix(const char* name, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (name && std::strlen(name) > n && std::strncmp(name, prefix, n) == 0)
        return name + n;
    return NameOf(name);
}

// Converts a tangent given as value per time into the engine's slope of the interval's blend
// factor (the engine blends the two key values by a hermite factor over the normalised interval).
float FactorSlope(float slope, float dt, float dv)
{
    if (slope == kVerticalTangent)
        return slope;
    if (dv == 0.0f || dt <= 0.0f)
        return 0.0f;  // the value cannot change over this interval; a bump is not representable
    return slope * dt / dv;
}

void StoreValue(ZYNAnimKey* key, float v, LONG kind)
{
    switch (kind) {
    case ZYNVALUE_BOOL:
        key->SetBool(v >= 0.5f);
        break;
    case ZYNVALUE_DOUBLE:
        key->SetDouble(v);
        break;
    case ZYNVALUE_INT5:
    case ZYNVALUE_INT6:
        key->SetInt(static_cast<LONG>(std::trunc(v)));
        break;
    default:
        key->SetFloat(v);
        break;
    }
}

D3DXVECTOR3 Vec(const CSIBCVector3D& v) { return {v.m_fX, v.m_fY, v.m_fZ}; }

// Direction (0, 0, 1) turned by RotationX * RotationY * RotationZ (row vectors), normalised.
D3DXVECTOR3 DirectionOf(float x, float y, float z)
{
    D3DXMATRIX rx, ry, rz, m;
    D3DXMatrixRotationX(&rx, x);
    D3DXMatrixRotationY(&ry, y);
    D3DXMatrixRotationZ(&rz, z);
    D3DXMatrixMultiply(&m, &rx, &ry);
    D3DXMatrixMultiply(&m, &m, &rz);
    D3DXVECTOR3 d(0, 0, 1), out;
    D3DXVec3TransformNormal(&out, &d, &m);
    D3DXVec3Normalize(&out, &out);
    return out;
}

// Scales the values of the channel whose component letter is `letter` (angles, negation).
void ScaleChannel(ZYNAnimation* a, BYTE letter, float factor)
{
    if (!a)
        return;
    const BYTE c = a->FindChannel(letter);
    if (c == ZYNAnimation::kNoChannel)
        return;
    for (DWORD i = 0; i < a->GetKeyCount(c); ++i) {
        ZYNAnimKey* k = a->GetKey(i, c);
        // Tangents are slopes of the blend factor, which scaling the values leaves alone.
        k->SetFloat(k->GetFloat() * factor);
    }
}

// Value of an animation's channel for `letter` at absolute time t, or fallback without it.
float ValueAt(ZYNAnimation* a, BYTE letter, float t, float fallback)
{
    const BYTE c = a ? a->FindChannel(letter) : ZYNAnimation::kNoChannel;
    if (c == ZYNAnimation::kNoChannel)
        return fallback;
    a->Evaluate(t, false);
    return a->GetFloat(c);
}

void Bind(ZYNXSIContext& ctx, ZYNAnimTarget* target, ZYNAnimation* a, DWORD bit, const char* what)
{
    if (a && FAILED(target->BindAnimation(a, bit)))
        ctx.Skip(std::string("animation ") + what + ": not bound (channel count)");
}

class Importer {
public:
    explicit Importer(ZYNXSIContext& ctx) : m_ctx(ctx), m_scene(ctx.scene) {}

    void SceneInfo()
    {
        CSLScene* x = m_ctx.xsi;
        if (CSLAmbience* a = x->Ambience()) {
            const CSIBCColorf c = a->GetColor();
            m_scene->SetAmbient(ZYNXSIColor(c.m_fR, c.m_fG, c.m_fB, c.m_fA));
            m_ctx.GatherCustomSets(m_scene, a);
        }
        if (CSLAngle* a = x->Angle()) {
            m_ctx.degrees = a->GetAngleType() == CSLAngle::SI_DEGREES;
            m_ctx.GatherCustomSets(m_scene, a);
        }
        if (CSLCoordinateSystem* c = x->CoordinateSystem()) {
            m_ctx.convertHandedness = c->m_values[0] == 1;
            m_ctx.flipV = c->m_values[1] == 1;
            m_ctx.GatherCustomSets(m_scene, c);
        }
        if (CSLSceneInfo* s = x->SceneInfo()) {
            if (s->GetTimingType() == CSLSceneInfo::SI_FRAMES)
                m_ctx.frameRate = s->GetFrameRate();
            m_ctx.start = s->GetStart();
            m_ctx.duration = s->GetEnd() - s->GetStart();
            m_ctx.GatherCustomSets(m_scene, s);
        }
    }

    void Models(CSLModel* model, ZYN3DNode* parentNode, int depth)
    {
        if (!model)
            return;
        ZYN3DNode* node = parentNode;
        if (CSLTransform* t = model->Transform()) {
            const std::string name = StripPrefix(model->GetName(), "MDL-");
            node = static_cast<ZYN3DNode*>(m_scene->CreateObject(name.c_str(), ZYN3DScene::LIST_NODES));
            if (!node) {
                m_ctx.Skip("model " + NameOf(model->GetName()) + ": node creation failed, subtree skipped");
                return;
            }
            ZYNXSIAttach(model, node);
            m_ctx.GatherCustomSets(node, model);
            node->SetParent(static_cast<ZYN3DNode*>(ZYNXSIUserObject(model->Parent())));
            node->SetScaling(Vec(t->GetScale()));
            CSIBCVector3D r = t->GetEulerRotation();
            D3DXVECTOR3 rot(m_ctx.Angle(r.m_fX), m_ctx.Angle(r.m_fY), m_ctx.Angle(r.m_fZ));
            D3DXVECTOR3 pos = Vec(t->GetTranslation());
            if (m_ctx.convertHandedness) {
                rot.x = -rot.x;
                rot.y = -rot.y;
                pos.z = -pos.z;
            }
            node->SetRotation(rot);
            node->SetPosition(pos);
            if (CSLVisibility* v = model->Visibility()) {
                node->SetVisible(v->GetVisibility() == 1);
                CSLBaseFCurve* c = model->GetSpecificFCurve(SI_VISIBILITY_CURVE);
                if (!c)
                    c = v->GetSpecificFCurve(SI_VISIBILITY_CURVE);
                Bind(m_ctx, node, ZYNXSIBuildAnimation(m_ctx, &c, 1, name.c_str(), "Visibility", ZYNVALUE_BOOL),
                     ZYN3DNode::SLOT_VISIBILITY, "Visibility");
            }
            TransformCurves(model, t, node, name);
        }
        (void)depth;
        for (SI_Int i = 0; i < model->GetChildrenCount(); ++i)
            Models(model->GetChildrenList()[i], node, depth + 1);
    }

    void Primitives(CSLModel* model, CSLModel* owner)
    {
        if (!model)
            return;
        if (model->Transform())
            owner = model;
        if (CSLPrimitive* p = model->Primitive()) {
            switch (p->Type()) {
            case SI_CAMERA:
                Camera(static_cast<CSLCamera*>(p), owner);
                break;
            case SI_POINT_LIGHT:
            case SI_DIRECTIONAL_LIGHT:
            case SI_SPOT_LIGHT:
            case SI_INFINITE_LIGHT:
                Light(static_cast<CSLLight*>(p), owner);
                break;
            case SI_MESH:
                ZYNXSIImportMesh(m_ctx, static_cast<CSLMesh*>(p), owner, model);
                break;
            default:
                break;
            }
        }
        for (SI_Int i = 0; i < model->GetChildrenCount(); ++i)
            Primitives(model->GetChildrenList()[i], owner);
    }

    void CustomSets()
    {
        static const LONG kKinds[] = {1, 5, 6, 5, 6, 5, 6, 3, 4, 5, 6};
        for (const ZYNXSICustomEntry& e : m_ctx.customSets) {
            const char* objName = e.object ? e.object->GetName() : nullptr;
            for (SI_Int s = 0; s < e.element->GetCustomPSetCount(); ++s) {
                CSLCustomPSet* set = e.element->GetCustomPSetList()[s];
                if (set->GetParameterCount() < 1)
                    continue;
                std::vector<ZYNXSICustomParam> params(static_cast<size_t>(set->GetParameterCount()));
                for (SI_Int i = 0; i < set->GetParameterCount(); ++i) {
                    CSLVariantParameter* p = set->GetParameterList()[i];
                    const LONG vt = p->GetValueType();
                    const LONG kind = vt >= 0 && vt <= 10 ? kKinds[vt] : 3;
                    CSLBaseFCurve* curve = set->GetParameterFCurve(p->GetName());
                    ZYNXSICustomParam& cp = params[static_cast<size_t>(i)];
                    cp.name = p->GetName();
                    cp.variantType = vt;
                    cp.value = vt == SI_VT_PCHAR ? static_cast<const void*>(p->GetValue()->p_cVal)
                                                 : static_cast<const void*>(&p->GetValue()->boolVal);
                    cp.animation = ZYNXSIBuildAnimation(m_ctx, &curve, 1, objName, p->GetName(), kind);
                }
                m_ctx.request->customParams(set->GetName(), params.data(), static_cast<DWORD>(params.size()), e.object,
                                            m_scene);
            }
        }
    }

private:
    ZYNAnimation* Build3(CSLTemplate* from, SI_Int x, const char* object, const char* suffix)
    {
        CSLBaseFCurve* c[3] = {from->GetSpecificFCurve(x), from->GetSpecificFCurve(x + 1),
                               from->GetSpecificFCurve(x + 2)};
        return ZYNXSIBuildAnimation(m_ctx, c, 3, object, suffix, ZYNVALUE_FLOAT);
    }
    // Curves of a model's transform may sit in the model or in its transform element.
    CSLTemplate* CurveHolder(CSLModel* model, CSLTransform* t, SI_Int first)
    {
        for (SI_Int i = first; i < first + 3; ++i)
            if (t->GetSpecificFCurve(i))
                return t;
        return model;
    }
    void Negate(ZYNAnimation* a, BYTE letter) { ScaleChannel(a, letter, -1.0f); }
    void DegreesToRadians(ZYNAnimation* a)
    {
        if (m_ctx.degrees)
            for (BYTE l = 0; l < 3; ++l)
                ScaleChannel(a, l, 0.017453292f);
    }

    void TransformCurves(CSLModel* model, CSLTransform* t, ZYN3DNode* node, const std::string& name)
    {
        const char* n = name.c_str();
        if (ZYNAnimation* a = Build3(CurveHolder(model, t, SI_TRANSLATION_X), SI_TRANSLATION_X, n, "Translation")) {
            if (m_ctx.convertHandedness)
                Negate(a, 2);
            Bind(m_ctx, node, a, ZYN3DNode::SLOT_POSITION, "Translation");
        }
        if (ZYNAnimation* a = Build3(CurveHolder(model, t, SI_ROTATION_X), SI_ROTATION_X, n, "EulerRotation")) {
            if (m_ctx.convertHandedness) {
                Negate(a, 0);
                Negate(a, 1);
            }
            DegreesToRadians(a);
            bool quaternion = false;
            if (m_ctx.request->quaternionRotations) {
                const std::string qn = name + "-QuatRotation";
                auto* q = static_cast<ZYNAnimation*>(m_scene->CreateObject(qn.c_str(), ZYN3DScene::LIST_ANIMATIONS));
                if (q) {
                    q->CopyTiming(*a);
                    const D3DXVECTOR3 base = node->GetRotation();
                    const float b[3] = {base.x, base.y, base.z};
                    if (SUCCEEDED(BuildQuaternionAnimation(a, q, b)) &&
                        SUCCEEDED(node->BindAnimation(q, ZYN3DNode::SLOT_QUATERNION))) {
                        m_scene->RemoveObject(a);
                        quaternion = true;
                    } else {
                        m_scene->RemoveObject(q);
                        m_ctx.Skip("model " + name + ": quaternion rotation failed, Euler kept");
                    }
                }
            }
            if (!quaternion)
                Bind(m_ctx, node, a, ZYN3DNode::SLOT_ROTATION, "EulerRotation");
        }
        if (ZYNAnimation* a = Build3(CurveHolder(model, t, SI_SCALING_X), SI_SCALING_X, n, "Scaling"))
            Bind(m_ctx, node, a, ZYN3DNode::SLOT_SCALING, "Scaling");
    }

    ZYN3DNode* MakeNode(const std::string& name, ZYN3DNode* parent)
    {
        auto* node = static_cast<ZYN3DNode*>(m_scene->CreateObject(name.c_str(), ZYN3DScene::LIST_NODES));
        if (node)
            node->SetParent(parent);
        return node;
    }
    D3DXVECTOR3 Point(const CSIBCVector3D& v) const
    {
        D3DXVECTOR3 p = Vec(v);
        if (m_ctx.convertHandedness)
            p.z = -p.z;
        return p;
    }

    void Camera(CSLCamera* cam, CSLModel* owner)
    {
        const std::string name = NameOf(cam->GetName());
        auto* camera = static_cast<ZYN3DCamera*>(m_scene->CreateObject(name.c_str(), ZYN3DScene::LIST_CAMERAS));
        if (!camera) {
            m_ctx.Skip("camera " + name + ": creation failed");
            return;
        }
        ZYNXSIAttach(cam, camera);
        ZYN3DNode* ownerNode = owner ? static_cast<ZYN3DNode*>(ZYNXSIUserObject(owner)) : nullptr;
        ZYN3DNode* eye = MakeNode(name + "-Eye", ownerNode);
        ZYN3DNode* interest = MakeNode(name + "-Interest", ownerNode);
        if (eye && interest) {
            camera->SetEyeNode(eye);
            camera->SetInterestNode(interest);
            camera->SetExplicitUp(false);
        }
        camera->SetEyePosition(Point(cam->GetPosition()));
        camera->SetInterestPosition(Point(cam->GetInterestPosition()));
        camera->SetRoll(m_ctx.Angle(cam->GetRoll()));
        camera->SetFieldOfView(m_ctx.Angle(cam->GetFieldOfView()), 1.3333334f);
        camera->SetNearFar(cam->GetNearPlane(), cam->GetFarPlane());
        camera->UpdateView(false);
        camera->UpdateProjection(false);
        if (cam->GetFCurveCount() == 0)
            return;
        const char* n = name.c_str();
        auto one = [&](SI_Int type, const char* suffix, DWORD slot, bool angle) {
            CSLBaseFCurve* c = cam->GetSpecificFCurve(type);
            ZYNAnimation* a = ZYNXSIBuildAnimation(m_ctx, &c, 1, n, suffix, ZYNVALUE_FLOAT);
            if (a && angle && m_ctx.degrees)
                ScaleChannel(a, 0, 0.017453292f);
            Bind(m_ctx, camera, a, slot, suffix);
        };
        one(SI_ROLL, "Roll", ZYN3DCamera::SLOT_ROLL, true);
        one(SI_NEAR, "NearClipPlane", ZYN3DCamera::SLOT_NEAR, false);
        one(SI_FAR, "FarClipPlane", ZYN3DCamera::SLOT_FAR, false);
        one(SI_FOV, "FOV", ZYN3DCamera::SLOT_FOV, true);
        if (eye)
            if (ZYNAnimation* a = Build3(cam, SI_POSITION_X, n, "Position")) {
                if (m_ctx.convertHandedness)
                    Negate(a, 2);
                Bind(m_ctx, eye, a, ZYN3DNode::SLOT_POSITION, "Position");
            }
        if (interest)
            if (ZYNAnimation* a = Build3(cam, SI_INTEREST_X, n, "Interest")) {
                if (m_ctx.convertHandedness)
                    Negate(a, 2);
                Bind(m_ctx, interest, a, ZYN3DNode::SLOT_POSITION, "Interest");
            }
    }

    void Light(CSLLight* xl, CSLModel* owner)
    {
        const std::string name = NameOf(xl->GetName());
        auto* light = static_cast<ZYN3DLight*>(m_scene->CreateObject(name.c_str(), ZYN3DScene::LIST_LIGHTS));
        if (!light) {
            m_ctx.Skip("light " + name + ": creation failed");
            return;
        }
        ZYNXSIAttach(xl, light);
        ZYN3DNode* ownerNode = owner ? static_cast<ZYN3DNode*>(ZYNXSIUserObject(owner)) : nullptr;
        ZYN3DNode* src = MakeNode(name + "-Src", ownerNode);
        if (!src) {
            m_ctx.Skip("light " + name + ": source node creation failed");
            return;
        }
        // The element type is the template's light type (0 point, 1 directional, 2 spot, 3 infinite),
        // also for 1.x files whose light template starts otherwise.
        ZYN3DNode* tgt = nullptr;
        if (xl->Type() != SI_POINT_LIGHT) {
            tgt = MakeNode(name + "-Tgt", ownerNode);
            if (!tgt) {
                m_ctx.Skip("light " + name + ": target node creation failed");
                return;
            }
        }
        light->SetPositionNode(src);
        light->SetTargetNode(tgt);
        D3DLIGHT9& l = light->GetLight();
        const CSIBCColorf c = xl->GetColor();
        l.Diffuse = {c.m_fR, c.m_fG, c.m_fB, c.m_fA};
        l.Ambient.r = l.Ambient.g = l.Ambient.b = 0.0f;
        l.Range = 1.8446744e19f;
        switch (xl->Type()) {
        case SI_POINT_LIGHT:
            l.Type = D3DLIGHT_POINT;
            light->SetLightPosition(Point(xl->GetPosition()));
            break;
        case SI_DIRECTIONAL_LIGHT:
            l.Type = D3DLIGHT_DIRECTIONAL;
            light->SetLightTarget(Point(static_cast<CSLDirectionalLight*>(xl)->GetDirection()));
            break;
        case SI_SPOT_LIGHT: {
            auto* s = static_cast<CSLSpotLight*>(xl);
            l.Type = D3DLIGHT_SPOT;
            light->SetLightPosition(Point(s->GetPosition()));
            light->SetLightTarget(Point(s->GetInterestPosition()));
            const float cone = m_ctx.Angle(s->GetConeAngle()), spread = m_ctx.Angle(s->GetSpreadAngle());
            l.Theta = cone - 2.0f * spread;
            l.Phi = cone;
            break;
        }
        case SI_INFINITE_LIGHT: {
            l.Type = D3DLIGHT_DIRECTIONAL;
            const CSIBCVector3D d = static_cast<CSLInfiniteLight*>(xl)->GetDirection();
            float x = m_ctx.Angle(d.m_fX), y = m_ctx.Angle(d.m_fY);
            const float z = m_ctx.Angle(d.m_fZ);
            if (m_ctx.convertHandedness) {
                x = -x;
                y = -y;
            }
            light->SetLightTarget(DirectionOf(x, y, z));
            break;
        }
        default:
            break;
        }
        LightCurves(xl, light, src, tgt, name);
        if (CSLLightInfo* info = xl->LightInfo())
            l.Falloff = (info->GetEnd() - info->GetStart()) * 0.01f;
    }

    void LightCurves(CSLLight* xl, ZYN3DLight* light, ZYN3DNode* src, ZYN3DNode* tgt, const std::string& name)
    {
        if (xl->GetFCurveCount() == 0)
            return;
        const char* n = name.c_str();
        Bind(m_ctx, light, Build3(xl, SI_LIGHT_COLOR_R, n, "Color"), ZYN3DLight::SLOT_DIFFUSE, "Color");
        if (ZYNAnimation* a = Build3(xl, SI_POSITION_X, n, "Position")) {
            if (m_ctx.convertHandedness)
                Negate(a, 2);
            Bind(m_ctx, src, a, ZYN3DNode::SLOT_POSITION, "Position");
        }
        if (tgt) {
            if (ZYNAnimation* a = Build3(xl, SI_INTEREST_X, n, "Interest")) {
                if (m_ctx.convertHandedness)
                    Negate(a, 2);
                Bind(m_ctx, tgt, a, ZYN3DNode::SLOT_POSITION, "Interest");
            }
            if (ZYNAnimation* a = Build3(xl, SI_ORIENTATION_X, n, "Orientation")) {
                if (m_ctx.convertHandedness) {
                    Negate(a, 0);
                    Negate(a, 1);
                }
                DegreesToRadians(a);
                Bind(m_ctx, tgt, OrientationToDirection(a, name), ZYN3DNode::SLOT_POSITION, "Orientation");
            }
        }
        CSLBaseFCurve* cc = xl->GetSpecificFCurve(SI_CONE);
        CSLBaseFCurve* sc = xl->GetSpecificFCurve(SI_SPREAD);
        ZYNAnimation* cone = ZYNXSIBuildAnimation(m_ctx, &cc, 1, n, "Cone", ZYNVALUE_FLOAT);
        ZYNAnimation* spread = ZYNXSIBuildAnimation(m_ctx, &sc, 1, n, "Spread", ZYNVALUE_FLOAT);
        if (cone && m_ctx.degrees)
            ScaleChannel(cone, 0, 0.017453292f);
        if (spread && m_ctx.degrees)
            ScaleChannel(spread, 0, 0.017453292f);
        Bind(m_ctx, light, cone, ZYN3DLight::SLOT_PHI, "Cone");
        const D3DLIGHT9& l = light->GetLight();
        if (spread) {
            // Theta = cone - 2 x spread at every spread key.
            for (DWORD i = 0; i < spread->GetKeyCount(0); ++i) {
                ZYNAnimKey* k = spread->GetKey(i, 0);
                const float phi = cone ? ValueAt(cone, 0, k->time, l.Phi) : l.Phi;
                k->SetFloat(phi - 2.0f * k->GetFloat());
            }
            spread->PrepareKeys();
            Bind(m_ctx, light, spread, ZYN3DLight::SLOT_THETA, "Spread");
        } else if (cone) {
            // Theta follows the cone at the light's fixed distance Phi - Theta (= 2 x spread).
            const std::string tn = name + "-Theta";
            auto* theta = static_cast<ZYNAnimation*>(m_scene->CreateObject(tn.c_str(), ZYN3DScene::LIST_ANIMATIONS));
            if (theta && SUCCEEDED(theta->CopyAnimation(cone, false))) {
                theta->SetName(tn.c_str());
                const float gap = l.Phi - l.Theta;
                for (DWORD i = 0; i < theta->GetKeyCount(0); ++i) {
                    ZYNAnimKey* k = theta->GetKey(i, 0);
                    k->SetFloat(k->GetFloat() - gap);
                }
                theta->PrepareKeys();
                Bind(m_ctx, light, theta, ZYN3DLight::SLOT_THETA, "Theta");
            } else if (theta) {
                m_scene->RemoveObject(theta);
            }
        }
    }

    // A 3-channel direction animation sampled at the Euler animation's key times; it takes the
    // Euler one's name and place, the Euler one leaves the scene.
    ZYNAnimation* OrientationToDirection(ZYNAnimation* euler, const std::string& lightName)
    {
        const std::string an = lightName + "-Orientation";
        auto* dir = static_cast<ZYNAnimation*>(m_scene->CreateObject(an.c_str(), ZYN3DScene::LIST_ANIMATIONS));
        const DWORD n = euler->GetKeyCount(0);
        bool ok = dir && SUCCEEDED(dir->SetChannelCount(3));
        for (BYTE c = 0; ok && c < 3; ++c)
            ok = SUCCEEDED(dir->SetChannelComponent(c, c)) && SUCCEEDED(dir->SetKeyCount(n, c));
        if (!ok) {
            if (dir)
                m_scene->RemoveObject(dir);
            return euler;
        }
        dir->CopyTiming(*euler);
        dir->SetInterpolation(ZYNINTERP_LINEAR);
        for (DWORD i = 0; i < n; ++i) {
            const ZYNAnimKey src = *euler->GetKey(i, 0);
            const D3DXVECTOR3 d = DirectionOf(ValueAt(euler, 0, src.time, 0), ValueAt(euler, 1, src.time, 0),
                                              ValueAt(euler, 2, src.time, 0));
            const float v[3] = {d.x, d.y, d.z};
            for (BYTE c = 0; c < 3; ++c) {
                ZYNAnimKey* k = dir->GetKey(i, c);
                *k = src;
                k->SetFloat(v[c]);
            }
        }
        dir->PrepareKeys();
        m_scene->RemoveObject(euler);
        return dir;
    }

    ZYNXSIContext& m_ctx;
    ZYN3DScene* m_scene;
};

}  // namespace

DWORD ZYNXSIColor(float r, float g, float b, float a)
{
    auto byte = [](float c) -> DWORD {
        if (!(c > 0.0f))
            return 0;
        if (c >= 1.0f)
            return 255;
        return static_cast<DWORD>(c * 255.0f + 0.5f);
    };
    return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

ZYNAnimation* ZYNXSIBuildAnimation(ZYNXSIContext& ctx, CSLBaseFCurve* const* curves, int count, const char* objectName,
                                   const char* suffix, LONG kind)
{
    struct Slot {
        CSLBaseFCurve* curve;
        BYTE letter;
    } kept[4];
    int n = 0;
    for (int i = 0; i < count && i < 4; ++i)
        if (curves[i] && curves[i]->GetKeyCount() > 0)
            kept[n++] = {curves[i], static_cast<BYTE>(i)};
    if (n == 0)
        return nullptr;
    const std::string name = NameOf(objectName) + "-" + (suffix ? suffix : "");
    ZYNAnimation* a = nullptr;
    if (kind == ZYNVALUE_SHAPE) {
        auto* shape = ZYN_NEW ZYN3DMeshAnimation;
        if (!shape)
            return nullptr;
        shape->SetName(name.c_str());
        a = shape;
    } else {
        a = static_cast<ZYNAnimation*>(ctx.scene->CreateObject(name.c_str(), ZYN3DScene::LIST_ANIMATIONS));
        if (!a) {
            ctx.Skip("animation " + name + ": creation failed");
            return nullptr;
        }
    }
    a->SetValueKind(kind);
    auto drop = [&]() -> ZYNAnimation* {
        if (kind == ZYNVALUE_SHAPE)
            a->Release();
        else
            ctx.scene->RemoveObject(a);
        ctx.Skip("animation " + name + ": channels could not be made");
        return nullptr;
    };
    switch (kept[0].curve->GetInterpolationType()) {
    case SI_LINEAR:
        a->SetInterpolation(ZYNINTERP_LINEAR);
        break;
    case SI_HERMITE:
    case SI_CUBIC:
        a->SetInterpolation(ZYNINTERP_HERMITE);
        break;
    default:
        a->SetInterpolation(ZYNINTERP_CONSTANT);
        break;
    }
    if (FAILED(a->SetChannelCount(static_cast<BYTE>(n))))
        return drop();
    for (int c = 0; c < n; ++c) {
        CSLBaseFCurve* curve = kept[c].curve;
        const DWORD keys = static_cast<DWORD>(curve->GetKeyCount());
        if (FAILED(a->SetChannelComponent(kept[c].letter, static_cast<BYTE>(c))) ||
            FAILED(a->SetKeyCount(keys, static_cast<BYTE>(c))))
            return drop();
        const SI_Int type = curve->GetInterpolationType();
        if (type == SI_CUBIC) {
            // Rewritten in place into the hermite layout: tangents as slopes y / x.
            SLCubicKey* k = curve->GetCubicKeyListPtr();
            SLHermiteKey* h = reinterpret_cast<SLHermiteKey*>(k);
            for (DWORD i = 0; k && i < keys; ++i) {
                const SLCubicKey ck = k[i];
                SLHermiteKey hk;
                hk.m_fTime = ck.m_fTime;
                hk.m_fValue = ck.m_fValue;
                hk.m_fInTangent = ck.m_fLeftTanX == 0.0f ? kVerticalTangent : ck.m_fLeftTanY / ck.m_fLeftTanX;
                hk.m_fOutTangent = ck.m_fRightTanX == 0.0f ? kVerticalTangent : ck.m_fRightTanY / ck.m_fRightTanX;
                h[i] = hk;
            }
            curve->m_interpolation = SI_HERMITE;
            // The reader's key array now holds hermite records of 4 floats.
            curve->m_keys.resize(static_cast<size_t>(keys) * 4);
        }
        for (DWORD i = 0; i < keys; ++i) {
            ZYNAnimKey* key = a->GetKey(i, static_cast<BYTE>(c));
            float t = 0, v = 0, in = 0, out = 0;
            if (curve->GetInterpolationType() == SI_HERMITE) {
                const SLHermiteKey* h = curve->GetHermiteKeyListPtr();
                t = h[i].m_fTime;
                v = h[i].m_fValue;
                in = h[i].m_fInTangent;
                out = h[i].m_fOutTangent;
                if (i > 0)
                    in = FactorSlope(in, t - h[i - 1].m_fTime, v - h[i - 1].m_fValue);
                if (i + 1 < keys)
                    out = FactorSlope(out, h[i + 1].m_fTime - t, h[i + 1].m_fValue - v);
            } else {
                const SLLinearKey* l = curve->GetLinearKeyListPtr();
                if (!l)
                    l = reinterpret_cast<const SLLinearKey*>(curve->GetConstantKeyListPtr());
                t = l[i].m_fTime;
                v = l[i].m_fValue;
            }
            key->time = t;
            key->inTangent = in;
            key->outTangent = out;
            StoreValue(key, v, kind);
        }
    }
    a->SetLoopMode(ctx.request->loopMode);
    a->SetClipStart(ctx.start, true);
    a->SetClipLength(ctx.duration, true);
    a->SetRange(ctx.start, ctx.start + ctx.duration);
    if (kind != ZYNVALUE_SHAPE)
        a->PrepareKeys();
    for (int c = 0; c < n; ++c)
        ctx.GatherCustomSets(a, kept[c].curve);
    return a;
}

HRESULT ImportXSI(const ZYNXSIImportRequest& request)
{
    ZYN3DScene* scene = request.scene;
    if (!scene)
        return E_POINTER;
    if (!scene->GetDevice() || !scene->GetDevice()->GetD3DDevice())
        return D3DERR_INVALIDCALL;
    if (!request.file)
        return E_POINTER;
    CSLScene xsi;
    if (xsi.Open(request.file) != SI_SUCCESS || xsi.Read() != SI_SUCCESS) {
        if (request.report)
            request.report->error = xsi.GetError().ToString();
        return E_FAIL;
    }
    ZYNXSIContext ctx;
    ctx.request = &request;
    ctx.scene = scene;
    ctx.xsi = &xsi;

    std::string previous;
    const bool changeDir = !request.resourceModule && request.folder && *request.folder;
    if (changeDir) {
        char buf[4096];
        if (getcwd(buf, sizeof buf))
            previous = buf;
        if (chdir(request.folder) != 0) {
            ctx.Note(std::string("cannot enter the folder ") + request.folder + "; images are looked up from here");
            previous.clear();
        }
    }

    Importer imp(ctx);
    imp.SceneInfo();
    ZYNXSIImportImages(ctx);
    ZYNXSIImportMaterials(ctx);
    imp.Models(xsi.Root(), nullptr, 0);
    imp.Primitives(xsi.Root(), nullptr);
    if (request.customParams)
        imp.CustomSets();
    ZYNXSIFinishMaterials(ctx);
    ZYNXSIFreeTessellator(ctx);

    if (!previous.empty() && chdir(previous.c_str()) != 0)
        ctx.Note("cannot return to " + previous);
    return S_OK;
}

void ZYNXSIBakeMeshesToWorld(ZYN3DScene* scene)
{
    ZYN3DScene::ObjectList* meshes = scene->GetList(ZYN3DScene::LIST_MESHES);
    for (ZYNObject** n = meshes->First(); n; n = meshes->Next(n)) {
        auto* mesh = static_cast<ZYN3DMesh*>(*n);
        if (ZYN3DNode* node = mesh->GetNode()) {
            node->UpdateWorldMatrix();
            mesh->TransformVertices(&node->GetWorldMatrix());
            mesh->SetNode(nullptr);
        }
    }
}

std::vector<std::string> ZYNXSIFolderFiles(const char* folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder)) {
        while (dirent* e = readdir(d)) {
            const size_t l = std::strlen(e->d_name);
            if (l > 4 && strcasecmp(e->d_name + l - 4, ".xsi") == 0)
                names.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (std::string& n : names)
        n = std::string(folder) + "/" + n;
    return names;
}
