// ZYN3DScene: the container of a walkthrough: nine object lists (nodes, meshes, animations,
// cameras, lights, shaders, materials, textures, skin bones), the current camera, the navigator
// and the ambient colour, and the scene file that saves and loads all of it in three passes
// (records, references by name, name directory) closed by the "ListsTOC" directory
// (docs/formats/scene.md; the file side is ZYN3DSceneFile.cpp).
//
// Owns one reference per listed object and the embedded navigator. It never draws and holds no
// per-frame state; the walkthrough (and zyn-render) draw its meshes. Application thread only.
#pragma once

#include <vector>

#include "core/ZYNList.h"
#include "core/ZYNObject.h"
#include "core/ZYNStream.h"
#include "device/ZYN3DDevice.h"
#include "scene/ZYN3DTrackBall.h"

class ZYN3DCamera;

class ZYN3DScene : public ZYNObject {
public:
    enum : BYTE {
        LIST_NODES = 0,
        LIST_MESHES = 1,
        LIST_ANIMATIONS = 2,
        LIST_CAMERAS = 3,
        LIST_LIGHTS = 4,
        LIST_SHADERS = 5,
        LIST_MATERIALS = 6,
        LIST_TEXTURES = 7,
        LIST_SKINBONES = 8,
        LIST_COUNT = 9,
        LIST_NONE = 0xFF
    };
    static constexpr WORD kMaskNodes = 0x001, kMaskMeshes = 0x002, kMaskAnimations = 0x004, kMaskCameras = 0x008,
                          kMaskLights = 0x010, kMaskShaders = 0x020, kMaskMaterials = 0x040, kMaskTextures = 0x080,
                          kMaskSkinBones = 0x100, kMaskAll = 0x1FF;

    // Selects the objects that are saved and loaded: (scene, list index, object name) -> keep.
    using EntityFilter = bool (*)(ZYN3DScene* scene, BYTE listIndex, const char* name);

    ZYN3DScene();
    ~ZYN3DScene() override;

    HRESULT Save(ZYNStream* stream) override;
    HRESULT Load(ZYNStream* stream) override;
    HRESULT SaveWithContext(ZYNStream* stream, void* context) override { return E_NOTIMPL; }
    HRESULT LoadWithContext(ZYNStream* stream, void* context) override { return E_NOTIMPL; }
    ZYNObjectType GetType() const override { return ZYNOBJ_3DSCENE; }
    void SetName(const char* name) override;
    bool IsPersistent() const override { return true; }

    HRESULT SetDevice(ZYN3DDevice* device);
    ZYN3DDevice* GetDevice() const { return m_device; }

    // Creates an object of the list's class, attached to the device when it is a device
    // resource, named and appended (the list keeps the creation reference). Null on failure.
    ZYNObject* CreateObject(const char* name, DWORD listIndex);
    ZYNObject* FindObject(const char* name, WORD mask) const;
    HRESULT RemoveObject(ZYNObject* object);
    HRESULT RemoveAll(WORD mask);

    HRESULT SetCurrentCamera(ZYN3DCamera* camera);
    ZYN3DCamera* GetCurrentCamera() const { return m_currentCamera; }
    ZYN3DTrackBall* GetNavigator() { return &m_navigator; }
    HRESULT SetAmbient(D3DCOLOR color);
    D3DCOLOR GetAmbient() const { return m_ambient; }
    void SetSceneTime(float t) { m_sceneTime = t; }
    float GetSceneTime() const { return m_sceneTime; }
    void SetSpareValue(float v) { m_spare = v; }
    float GetSpareValue() const { return m_spare; }
    void SetListMask(WORD mask) { m_listMask = mask; }
    WORD GetListMask() const { return m_listMask; }
    void SetSaveNavigatorState(bool on) { m_saveNavigatorState = on ? 1 : 0; }
    bool GetSaveNavigatorState() const { return m_saveNavigatorState != 0; }
    void SetEntityFilter(EntityFilter filter) { m_filter = filter; }
    EntityFilter GetEntityFilter() const { return m_filter; }

    // Device preparation of every object after loading; 1 when any step failed, else 0.
    int PrepareScene();

    // The list of one index (payload: ZYNObject*), null above 8. Iterate with its own nodes.
    using ObjectList = ZYNListOf<ZYNObject*>;
    ObjectList* GetList(DWORD listIndex) { return listIndex < LIST_COUNT ? &m_lists[listIndex] : nullptr; }
    const ObjectList* GetList(DWORD listIndex) const { return listIndex < LIST_COUNT ? &m_lists[listIndex] : nullptr; }
    DWORD GetObjectCount(DWORD listIndex) const;
    // The i-th object of a list in list order (walks the list), null past the end.
    ZYNObject* GetObjectAt(DWORD listIndex, DWORD i) const;

    // List index of an object type (0xFFFF when the type has no list).
    static WORD ListIndexOfType(LONG type);
    static const char* ListSuffix(DWORD listIndex);

private:
    // The scene file, one function per part of docs/formats/scene.md (fields 4-5, 6, 7, 8, 9).
    struct FileList;  // one ListsTOC entry and its objects
    HRESULT SaveNavigatorBlock(ZYNStream* s);
    HRESULT SaveObjectSection(ZYNStream* s, std::vector<FileList>& lists);
    HRESULT SaveContextSection(ZYNStream* s, std::vector<FileList>& lists);
    HRESULT SaveDirectory(ZYNStream* s, std::vector<FileList>& lists);
    HRESULT SaveListsToc(ZYNStream* s, const std::vector<FileList>& lists);
    HRESULT LoadListsToc(ZYNStream* s, DWORD tocPos, DWORD headerEnd, std::vector<FileList>& lists);
    HRESULT LoadApproved(ZYNStream* s, FileList& list);
    HRESULT LoadObjectSection(ZYNStream* s, std::vector<FileList>& lists);
    HRESULT LoadContextSection(ZYNStream* s, const std::vector<FileList>& lists);
    HRESULT LoadNavigatorBlock(ZYNStream* s, DWORD navigatorPos);

    static constexpr LONG kNoLight = -1;
    void NameLists();
    void SwitchOffLight(ZYNObject* light);

    ZYNListOf<ZYNObject*> m_lists[LIST_COUNT];
    ZYN3DDevice* m_device = nullptr;
    ZYN3DCamera* m_currentCamera = nullptr;  // counted
    ZYN3DTrackBall m_navigator;
    D3DCOLOR m_ambient = 0;
    float m_sceneTime = 0.0f;
    float m_spare = 0.0f;
    WORD m_listMask = kMaskAll;
    BYTE m_saveNavigatorState = 1;
    EntityFilter m_filter = nullptr;
};
