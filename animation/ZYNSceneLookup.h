// Name lookups into the scene's lists for the context records: the one place where the records of
// animation targets, meshes, skin bones and materials reach into ZYN3DScene, and the one way a
// context record reads a reference ("read a name, find the object, set the reference") and
// writes one (the object's name, empty for none).
//
// Everything found is checked for its class before it is handed on. Owns nothing. Application
// thread only.
#pragma once

#include "core/ZYNObject.h"
#include "core/ZYNRecordIO.h"
#include "platform/win32/WinTypes.h"

class ZYN3DScene;
class ZYN3DNode;

constexpr WORD kZYNMaskNodes = 0x001;
constexpr WORD kZYNMaskAnimations = 0x004;

// FindObject(name, mask) of the scene; null scene finds nothing.
ZYNObject* ZYNSceneFind(ZYN3DScene* scene, const char* name, WORD mask);
ZYN3DNode* ZYNFindNode(ZYN3DScene* scene, const char* name);

// A reference in a context record: the referenced object's name, the empty string for none.
inline HRESULT ZYNWriteReference(ZYNStream* stream, const ZYNObject* object)
{
    return zynrec::WriteStr(stream, object ? object->GetName() : nullptr);
}

// Reads one reference and calls set with the object of class T that the scene's lists in mask
// hold under that name: null when none does or the one found is of another class (the empty
// name finds an unnamed object, as every lookup by name does). Only a failed read is an error;
// what the setter answers is its own affair.
template <class T, class Set>
HRESULT ZYNReadReference(ZYNStream* stream, ZYN3DScene* scene, WORD mask, Set&& set)
{
    const char* name = nullptr;
    HRESULT hr = zynrec::ReadStrView(stream, &name);
    if (FAILED(hr))
        return hr;
    set(dynamic_cast<T*>(ZYNSceneFind(scene, name, mask)));
    return S_OK;
}
