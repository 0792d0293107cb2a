// ZYN3DXSISupport: the dotXSI import. ImportXSI reads one dotXSI file through the reader library
// (platform/xsi) and turns its models, cameras, lights, meshes, images, materials and curves into
// objects of an existing ZYN3DScene.
//
// Owns nothing past the call: the reader's scene and the import context live for one call; what
// it creates belongs to the scene's lists. Never touches the device beyond the objects' own
// device-buffer and texture creation. Application thread only.
#pragma once
#include <string>
#include <vector>

#include "platform/win32/WinTypes.h"

class ZYN3DScene;
class ZYNObject;
class ZYNAnimation;

// One parameter of a custom parameter set as the callback sees it. value points into the
// reader's parameter (valid for the callback only); animation is null or in SceneAnimations.
struct ZYNXSICustomParam {
    const char* name = nullptr;
    const void* value = nullptr;
    LONG variantType = 0;
    ZYNAnimation* animation = nullptr;
};
using ZYNXSICustomParamCallback = void (*)(const char* setName, const ZYNXSICustomParam* params, DWORD count,
                                           ZYNObject* object, ZYN3DScene* scene);

// What the caller may learn of one import beyond its result: the reader's located error, and
// the elements that were skipped or whose files were found elsewhere, one line each.
struct ZYNXSIImportReport {
    std::string error;                 // "file:line:column: what was expected" when the read failed
    std::vector<std::string> skipped;  // element and reason
    std::vector<std::string> notes;    // image paths resolved against the scene folder
    DWORD splitMeshes = 0;             // meshes cut into parts at 65536 vertices
};

struct ZYNXSIImportRequest {
    ZYN3DScene* scene = nullptr;
    const char* file = nullptr;
    const char* folder = nullptr;  // the current directory during the import; null: unchanged
    DWORD resourceType = 0;        // with a module: images are its resources of this type
    HMODULE resourceModule = nullptr;
    BYTE noDeviceObjects = 0;
    BYTE noTextureDeviceObjects = 0;
    BYTE noOptimisation = 1;
    BYTE quaternionRotations = 0;
    float weldTolerance = 0.0f;
    LONG loopMode = 2;
    ZYNXSICustomParamCallback customParams = nullptr;
    ZYNXSIImportReport* report = nullptr;  // optional
};

// S_OK also when elements were skipped; E_POINTER without scene, D3DERR_INVALIDCALL without a
// live device, E_FAIL when the file cannot be opened or parsed (nothing created then).
HRESULT ImportXSI(const ZYNXSIImportRequest& request);

// The *.xsi files of a folder (any case of the extension) as "folder/name", in byte order of the
// names: the fixed order in which a folder is imported, so one folder always gives one scene.
std::vector<std::string> ZYNXSIFolderFiles(const char* folder);

// Before saving an imported scene: each mesh with a node gets its vertices in the node's world
// space and loses the node, so the saved meshes carry their world positions (as the walkthrough
// saves an imported pavilion).
void ZYNXSIBakeMeshesToWorld(ZYN3DScene* scene);

// The largest vertex count of one imported mesh: 16-bit indices. Bigger meshes are split.
constexpr DWORD kZYNXSIMaxMeshVertices = 0x10000;
