// dotXSI reader, inside: the value cursor and the builder shared by the 3.x element code
// (XSIElements.cpp) and the 1.x mapping (XSILegacy.cpp). Not for importers.
#pragma once

#include "platform/xsi/XSIElements.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace xsi_detail {

// Reads one template's values in order, failing with the value's line and column.
class Cursor {
public:
    Cursor(const CdotXSITemplate* t, class Builder& b) : m_t(t), m_p(t->Params()), m_b(b) {}
    SI_Int Remaining() const { return m_p.GetCount() - m_i; }
    SI_Int Index() const { return m_i; }
    bool AtEnd() const { return m_i >= m_p.GetCount(); }
    CdotXSIParam Peek(SI_Int ahead = 0) const { return m_p.Item(m_i + ahead); }
    bool PeekIsString(SI_Int ahead = 0) const { return m_i + ahead < m_p.GetCount() && Peek(ahead).IsString(); }
    void Skip(SI_Int n = 1) { m_i = std::min(m_i + n, m_p.GetCount()); }
    bool Float(SI_Float& out, const char* what);
    bool Int(SI_Int& out, const char* what);
    bool String(CSIBCString& out, const char* what);
    bool Vec3(CSIBCVector3D& v, const char* what);
    bool Color3(CSIBCColorf& c, const char* what);
    bool Color4(CSIBCColorf& c, const char* what);
    // A count of items of perItem values each, bounded by what follows (plus fixedAfter values
    // that must remain after the items).
    bool Count(SI_Int& out, SI_Int perItem, const char* what, SI_Int fixedAfter = 0);
    // Values of the numeric run starting here (up to the next string or the end).
    SI_Int NumericRun() const;
    bool FailHere(const std::string& msg);
    const CdotXSITemplate* Tmpl() const { return m_t; }

private:
    const CdotXSITemplate* m_t;
    CdotXSIParams m_p;
    SI_Int m_i = 0;
    class Builder& m_b;
};

class Builder {
public:
    Builder(CSLScene& scene, const CdotXSIDocument& doc, XSIError& err) : m_s(scene), m_doc(doc), m_err(err) {}
    bool Run();

    // Failing: the first failure wins; everything after it stops.
    bool FailAt(uint32_t offset, const std::string& msg);
    bool FailTemplate(const CdotXSITemplate* t, const std::string& msg) { return FailAt(t->Offset(), msg); }
    bool Failed() const { return m_failed; }
    SI_Int Version() const { return m_doc.GetVersion(); }
    bool Legacy() const { return m_doc.GetVersion() < 300; }

    // Element builders (3.x layouts unless noted).
    CSLModel* NewModel(const CdotXSITemplate* t, CSLModel* parent);
    bool ModelChild(CSLModel* m, const CdotXSITemplate* c,
                    std::vector<std::pair<const CdotXSITemplate*, CSLModel*>>& stack);
    bool FCurve(CSLTemplate* owner, CSLModel* model, const CdotXSITemplate* t);
    bool CustomPSet(CSLTemplate* owner, CSLModel* model, const CdotXSITemplate* t);
    bool Common(CSLTemplate* owner, CSLModel* model, const CdotXSITemplate* t);  // curves and custom sets
    CSLTransform* Transform(CSLModel* m, const CdotXSITemplate* t);
    CSLCamera* Camera(CSLModel* m, const CdotXSITemplate* t);
    CSLLight* Light(CSLModel* m, const CdotXSITemplate* t);
    CSLLightInfo* LightInfo(CSLModel* m, const CdotXSITemplate* t);
    CSLMesh* Mesh(CSLModel* m, const CdotXSITemplate* t);
    CSLBaseShape* Shape(CSLModel* m, const CdotXSITemplate* t);
    CSLTriangleList* TriangleList(CSLModel* m, const CdotXSITemplate* t);
    CSLPolygonList* PolygonList(CSLModel* m, const CdotXSITemplate* t);
    CSLCluster* Cluster(CSLModel* m, const CdotXSITemplate* t);
    CSLShapeAnimation* ShapeAnimation(CSLModel* m, const CdotXSITemplate* t);
    CSLMaterial* Material(CSLModel* m, const CdotXSITemplate* t);
    CSLTexture2D* Texture2D(CSLModel* m, const CdotXSITemplate* t);
    CSLXSIMaterial* XSIMaterial(const CdotXSITemplate* t);
    CSLXSIShader* XSIShader(CSLModel* m, const CdotXSITemplate* t);
    bool MaterialLibrary(const CdotXSITemplate* t);
    bool ImageLibrary(const CdotXSITemplate* t);
    bool EnvelopeList(const CdotXSITemplate* t);
    CSLMixer* Mixer(CSLModel* m, const CdotXSITemplate* t);
    bool Parameter(Cursor& c, CSLVariantParameter& p, bool typed);

    // 1.x (XSILegacy.cpp).
    bool LegacyFrameTransform(CSLModel* m, const CdotXSITemplate* t);
    CSLMesh* LegacyMesh(CSLModel* m, const CdotXSITemplate* t);
    bool LegacyAnimationSet(const CdotXSITemplate* t);

    CSLScene& m_s;
    const CdotXSIDocument& m_doc;
    XSIError& m_err;
    bool m_failed = false;
    bool m_anglesInRadians = false;
    // Names looked up after the walk.
    std::vector<CSLModel*> m_models;
    std::vector<CSLIndexedList*> m_lists;
    std::vector<CSLGlobalMaterial*> m_globalMaterials;
    std::vector<CSLXSIMaterial*> m_xsiMaterials;
    std::vector<CSLEnvelope*> m_envelopes;
    // 1.x animation keys waiting for their frame: (frame name, curve).
    std::vector<std::pair<std::string, CSLBaseFCurve*>> m_legacyCurves;
    std::unordered_map<CSLModel*, CSLLightInfo*> m_modelLightInfo;
    std::unordered_map<CSLModel*, size_t> m_depth;  // nesting level of the models built so far

private:
    void Resolve();
};

// Case-insensitive comparison for the words files spell in several ways.
bool IEquals(std::string_view a, std::string_view b);
bool IStartsWith(std::string_view a, std::string_view prefix);

}  // namespace xsi_detail
