// Scene container: object creation, lookup, removal, preparation. The file side is in
// ZYN3DSceneFile.cpp.
#include "scene/ZYN3DScene.h"

#include <cstring>
#include <new>

#include "animation/ZYNAnimation.h"
#include "material/ZYN3DMaterials.h"
#include "mesh/ZYN3DMesh.h"
#include "mesh/ZYN3DSkinBones.h"
#include "scene/ZYN3DCamera.h"
#include "scene/ZYN3DLight.h"
#include "scene/ZYN3DNode.h"
#include "texture/ZYN3DTexture.h"

namespace {
// The entries stand in the order of the LIST_ constants, because ListSuffix and NameLists index
// this table with the list index; a list that moves in the enum must move here too.
const char* const kSuffixes[ZYN3DScene::LIST_COUNT] = {".SceneNodes",     ".SceneMeshes",   ".SceneAnimations",
                                                       ".SceneCameras",   ".SceneLights",   ".SceneShaders",
                                                       ".SceneMaterials", ".SceneTextures", ".SceneSkinBones"};

}  // namespace

ZYN3DScene::ZYN3DScene() { NameLists(); }

// The current camera carries a second reference besides its list's, and RemoveAll never touches
// that one, so it is dropped separately. SetDevice stores the device without AddRef, and removing
// lights calls into it, so a device that was set must still exist here.
ZYN3DScene::~ZYN3DScene()
{
    SetCurrentCamera(nullptr);
    RemoveAll(kMaskAll);
}

const char* ZYN3DScene::ListSuffix(DWORD i) { return i < LIST_COUNT ? kSuffixes[i] : nullptr; }

// The result for a type without a list is 0xFFFF rather than LIST_NONE (0xFF); RemoveObject
// catches it with its test against LIST_COUNT.
WORD ZYN3DScene::ListIndexOfType(LONG type)
{
    switch (type) {
    case ZYNOBJ_3DNODE:
        return LIST_NODES;
    case ZYNOBJ_3DMESH:
        return LIST_MESHES;
    case ZYNOBJ_ANIMATION:
        return LIST_ANIMATIONS;
    case ZYNOBJ_3DCAMERA:
        return LIST_CAMERAS;
    case ZYNOBJ_3DLIGHT:
        return LIST_LIGHTS;
    case ZYNOBJ_3DSHADER:
        return LIST_SHADERS;
    case ZYNOBJ_3DMATERIAL:
        return LIST_MATERIALS;
    case ZYNOBJ_3DTEXTURE:
        return LIST_TEXTURES;
    case ZYNOBJ_3DSKINBONES:
        return LIST_SKINBONES;
    default:
        return 0xFFFF;
    }
}

void ZYN3DScene::NameLists()
{
    for (DWORD i = 0; i < LIST_COUNT; ++i)
        m_lists[i].SetNameAfter(GetName(), kSuffixes[i]);
    m_navigator.SetNameAfter(GetName(), ".Navigator");
}

void ZYN3DScene::SetName(const char* name)
{
    // The base class must take the name first, since NameLists builds the list and navigator names
    // from GetName().
    ZYNObject::SetName(name);
    NameLists();
}

// Only objects created after this call are attached to the device, as CreateObject does the
// attaching. Null is refused, so a scene cannot be detached again this way.
HRESULT ZYN3DScene::SetDevice(ZYN3DDevice* device)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    m_device = device;
    return S_OK;
}

DWORD ZYN3DScene::GetObjectCount(DWORD i) const { return i < LIST_COUNT ? m_lists[i].GetCount() : 0; }

ZYNObject* ZYN3DScene::GetObjectAt(DWORD list, DWORD index) const
{
    if (list >= LIST_COUNT)
        return nullptr;
    const ObjectList& l = m_lists[list];
    // The index counts down to zero along the list: for index 2 the tests see 2, 1, 0 and the
    // third object is returned.
    for (ZYNObject** n = l.First(); n; n = l.Next(n))
        if (index-- == 0)
            return *n;
    return nullptr;
}

ZYNObject* ZYN3DScene::CreateObject(const char* name, DWORD listIndex)
{
    ZYNObject* obj = nullptr;
    switch (listIndex) {
    case LIST_NODES:
        obj = ZYN_NEW ZYN3DNode;
        break;
    case LIST_MESHES:
        obj = ZYN_NEW ZYN3DMesh;
        break;
    case LIST_ANIMATIONS:
        obj = ZYN_NEW ZYNAnimation;
        break;
    case LIST_CAMERAS:
        obj = ZYN_NEW ZYN3DCamera;
        break;
    case LIST_LIGHTS:
        obj = ZYN_NEW ZYN3DLight;
        break;
    case LIST_SHADERS:
        obj = ZYN_NEW ZYN3DShader;
        break;
    case LIST_MATERIALS:
        obj = ZYN_NEW ZYN3DMaterial;
        break;
    case LIST_TEXTURES:
        obj = ZYN_NEW ZYN3DTexture;
        break;
    case LIST_SKINBONES:
        obj = ZYN_NEW ZYN3DSkinBones;
        break;
    default:
        return nullptr;
    }
    if (!obj)
        return nullptr;
    // Only some of the classes are device resources, so the cast decides at run time and the
    // others are skipped.
    if (m_device)
        if (auto* res = dynamic_cast<ZYN3DDeviceResource*>(obj))
            res->AttachDevice(m_device);
    obj->SetName(name);
    // A successful append hands the creation reference to the list; if it fails, that reference is
    // still held here and must be released.
    if (!m_lists[listIndex].Append(obj)) {
        obj->Release();
        return nullptr;
    }
    // The first camera becomes current by itself and so gains a second reference. RemoveObject
    // does not clear it, so a removed camera can stay current.
    if (listIndex == LIST_CAMERAS && !m_currentCamera)
        SetCurrentCamera(static_cast<ZYN3DCamera*>(obj));
    // A new light gets the lowest free index above 0. With lights at 1 and 3, candidates 0 and 1
    // are taken and it receives 2.
    if (listIndex == LIST_LIGHTS) {
        // The new light is in the list with index 0 already, so 0 always counts as used.
        for (LONG candidate = 0;; ++candidate) {
            bool used = false;
            for (ZYNObject** n = m_lists[LIST_LIGHTS].First(); n && !used; n = m_lists[LIST_LIGHTS].Next(n))
                used = static_cast<LONG>(static_cast<ZYN3DLight*>(*n)->GetLightIndex()) == candidate;
            if (!used) {
                static_cast<ZYN3DLight*>(obj)->SetLightIndex(candidate);
                break;
            }
        }
    }
    return obj;
}

// Lists are searched by ascending index, then in list order, so the first of several equal names
// wins: mask 0x009 tries nodes before cameras. A null name finds the first unnamed object.
ZYNObject* ZYN3DScene::FindObject(const char* name, WORD mask) const
{
    for (DWORD i = 0; i < LIST_COUNT; ++i) {
        if (!(mask & (1u << i)))
            continue;
        const ObjectList& l = m_lists[i];
        for (ZYNObject** n = l.First(); n; n = l.Next(n)) {
            const char* other = (*n)->GetName();
            if ((name && other && std::strcmp(name, other) == 0) || (!name && !other))
                return *n;
        }
    }
    return nullptr;
}

void ZYN3DScene::SwitchOffLight(ZYNObject* light)
{
    IDirect3DDevice9* d3d = m_device ? m_device->GetD3DDevice() : nullptr;
    if (d3d)
        d3d->LightEnable(static_cast<ZYN3DLight*>(light)->GetLightIndex(), FALSE);
}

HRESULT ZYN3DScene::RemoveObject(ZYNObject* object)
{
    if (!object)
        return E_POINTER;
    const WORD li = ListIndexOfType(object->GetType());
    if (li >= LIST_COUNT)
        return D3DERR_INVALIDCALL;
    ZYNObject** node = m_lists[li].Find(object);
    if (!node)
        return D3DERR_INVALIDCALL;
    // This has to precede the Release, which may destroy the light whose index is needed to
    // disable it on the device.
    if (li == LIST_LIGHTS)
        SwitchOffLight(object);
    m_lists[li].Remove(node);
    object->Release();
    return S_OK;
}

HRESULT ZYN3DScene::RemoveAll(WORD mask)
{
    if (!(mask & kMaskAll))
        return E_INVALIDARG;
    for (DWORD i = 0; i < LIST_COUNT; ++i) {
        if (!(mask & (1u << i)))
            continue;
        ObjectList& l = m_lists[i];
        // Take each object off the list before releasing it, so destructors never see a
        // half-emptied list.
        while (ZYNObject** n = l.First()) {
            // The pointer is copied out because n refers to the list node that Remove takes away.
            ZYNObject* obj = *n;
            if (i == LIST_LIGHTS)
                SwitchOffLight(obj);
            l.Remove(n);
            obj->Release();
        }
    }
    return S_OK;
}

HRESULT ZYN3DScene::SetCurrentCamera(ZYN3DCamera* camera)
{
    // AddRef comes before the old camera's Release, so setting the same camera again cannot drop
    // its last reference in between.
    if (camera)
        camera->AddRef();
    ZYN3DCamera* old = m_currentCamera;
    m_currentCamera = camera;
    if (old)
        old->Release();
    return S_OK;
}

// Without a device the colour is only stored, and nothing is sent to Direct3D.
HRESULT ZYN3DScene::SetAmbient(D3DCOLOR color)
{
    IDirect3DDevice9* d3d = m_device ? m_device->GetD3DDevice() : nullptr;
    if (d3d)
        d3d->SetRenderState(D3DRS_AMBIENT, color);
    m_ambient = color;
    return S_OK;
}

int ZYN3DScene::PrepareScene()
{
    bool failed = false;
    // A failing object only sets the flag and the remaining ones are still prepared, so a result
    // of 1 does not tell which or how many failed.
    auto each = [&](DWORD list, auto&& fn) {
        for (ZYNObject** n = m_lists[list].First(); n; n = m_lists[list].Next(n))
            if (FAILED(fn(*n)))
                failed = true;
    };
    each(LIST_MESHES, [](ZYNObject* o) { return static_cast<ZYN3DMesh*>(o)->CreateDeviceBuffers(); });
    each(LIST_ANIMATIONS, [](ZYNObject* o) {
        static_cast<ZYNAnimation*>(o)->PrepareKeys();  // 1 only says the key times differ
        return S_OK;
    });
    each(LIST_MATERIALS, [](ZYNObject* o) { return static_cast<ZYN3DMaterial*>(o)->BuildStateBlocks(); });
    each(LIST_TEXTURES, [](ZYNObject* o) { return static_cast<ZYN3DTexture*>(o)->CreateDeviceTexture(); });
    each(LIST_SKINBONES, [](ZYNObject* o) { return static_cast<ZYN3DSkinBones*>(o)->PrepareSkinning(); });
    return failed ? 1 : 0;
}
