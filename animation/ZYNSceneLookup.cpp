/*
 * Looks names up through the scene's FindObject, with a dynamic_cast turning a hit of another
 * class into null.
 */
#include "animation/ZYNSceneLookup.h"

#include "scene/ZYN3DNode.h"
#include "scene/ZYN3DScene.h"

ZYNObject* ZYNSceneFind(ZYN3DScene* scene, const char* name, WORD mask)
{
    return scene ? scene->FindObject(name, mask) : nullptr;
}

ZYN3DNode* ZYNFindNode(ZYN3DScene* scene, const char* name)
{
    return dynamic_cast<ZYN3DNode*>(ZYNSceneFind(scene, name, kZYNMaskNodes));
}
