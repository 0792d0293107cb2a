// Name lookups into the scene's lists for the context records of animations' targets.
//
// The one place where the animation and scene-graph records reach into ZYN3DScene; everything
// found is checked for its class before it is returned. Application thread only.
#pragma once

#include "platform/win32/WinTypes.h"

class ZYN3DScene;
class ZYNObject;
class ZYNAnimation;
class ZYN3DNode;

constexpr WORD kZYNMaskNodes = 0x001;
constexpr WORD kZYNMaskAnimations = 0x004;

// FindObject(name, mask) of the scene; null scene finds nothing.
ZYNObject* ZYNSceneFind(ZYN3DScene* scene, const char* name, WORD mask);
ZYNAnimation* ZYNFindAnimation(ZYN3DScene* scene, const char* name);
ZYN3DNode* ZYNFindNode(ZYN3DScene* scene, const char* name);
