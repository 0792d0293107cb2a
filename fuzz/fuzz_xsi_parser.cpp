// libFuzzer target: any bytes through CSLScene (tokenizer, template tree, element builders and
// the name links). A failed read must leave a located error; nothing may crash or leak.
#include "platform/xsi/XSIElements.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSLScene scene;
    if (scene.OpenFromMemory(data, size, "fuzz.xsi") != SI_SUCCESS)
        return 0;
    if (scene.Read() != SI_SUCCESS) {
        if (scene.GetError().message.empty())
            std::abort();
        return 0;
    }
    // Walk what an importer walks, touching the arrays it reads.
    volatile float sink = 0;
    for (const auto& e : scene.Elements()) {
        if (auto* m = dynamic_cast<CSLMesh*>(e.get())) {
            if (CSLBaseShape* s = m->Shape())
                for (SI_Int i = 0; i < s->GetVertexCount(); ++i)
                    sink = sink + s->GetVertexListPtr()[i].GetX();
            for (SI_Int l = 0; l < m->GetTriangleListCount(); ++l) {
                CSLTriangleList* t = m->TriangleLists()[l];
                for (SI_Int i = 0; i < t->GetTriangleCount() * 3; ++i)
                    sink = sink + float(t->GetVertexIndicesPtr()[i]);
            }
        } else if (auto* c = dynamic_cast<CSLBaseFCurve*>(e.get())) {
            if (SLLinearKey* k = c->GetLinearKeyListPtr())
                for (SI_Int i = 0; i < c->GetKeyCount(); ++i)
                    sink = sink + k[i].m_fValue;
            if (SLCubicKey* k = c->GetCubicKeyListPtr())
                for (SI_Int i = 0; i < c->GetKeyCount(); ++i)
                    sink = sink + k[i].m_fRightTanY;
        }
    }
    return 0;
}
