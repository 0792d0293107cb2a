// xsi-dump: prints the element tree of dotXSI files (type number, name, key fields, counts), or
// where and why a file cannot be read. For content authors whose file will not import.
// Reads files only; writes nothing but standard output and standard error.
#include "platform/xsi/XSIElements.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/ToolUsage.h"

namespace {

const char kUsage[] =
    "usage: xsi-dump [--templates] FILE...\n"
    "Prints the element tree of each dotXSI file: element type number, name, key fields\n"
    "and counts. A file that cannot be read is reported with its line and column.\n"
    "  --templates  print the generic template tree instead (type, name, value count)\n"
    "  --help       show this text\n"
    "Exit status: 0 all files read, 1 a file is not valid dotXSI, 2 a file cannot be opened.\n";

// Puts the text in quotes so that an empty name still shows, as "". The pointer must not be null,
// since it is joined to a std::string, and quotes inside the text are printed unescaped.
std::string Q(const char* s) { return std::string("\"") + s + "\""; }

// Prints the one-line form shared by the elements: indent, type number in brackets, type name,
// quoted name, then the caller's details. Callers pass the depth, so a child must be given its
// parent's depth plus one to appear nested.
void Line(int depth, const CSLTemplate* e, const std::string& rest)
{
    // The width given to an empty string makes the indent, two spaces a level: depth 2 gives four
    // spaces and depth 0 none. The two spaces before the details are left out when there are none,
    // so the line has no trailing blanks.
    std::printf("%*s[%d] %s %s%s%s\n", depth * 2, "", e->Type(), XSIElementTypeName(e->Type()), Q(e->GetName()).c_str(),
                rest.empty() ? "" : "  ", rest.c_str());
}

std::string V3(const CSIBCVector3D& v)
{
    // %g writes at most six significant digits, so a finite number takes at most 12 characters, as
    // in -1.17549e-38. Three of them with the brackets and separators need 42, well inside the
    // buffer.
    char b[96];
    std::snprintf(b, sizeof b, "(%g, %g, %g)", v.m_fX, v.m_fY, v.m_fZ);
    return b;
}
std::string C4(const CSIBCColorf& c)
{
    char b[96];
    std::snprintf(b, sizeof b, "(%g, %g, %g, %g)", c.m_fR, c.m_fG, c.m_fB, c.m_fA);
    return b;
}

// Prints what may hang on an element of any type: its animation curves, then its custom parameter
// sets. It prints no line for the element itself, so callers print that first and pass the depth
// of the children.
void Extras(int depth, CSLTemplate* e)
{
    for (SI_Int i = 0; i < e->GetFCurveCount(); ++i) {
        CSLBaseFCurve* c = e->GetFCurveList()[i];
        // Indexed by the curve's interpolation number, so the order of the names matters. The mask
        // below keeps the index within the four entries: a value of 5 would print as "linear"
        // instead of reading past the table.
        static const char* interp[] = {"constant", "linear", "hermite", "cubic"};
        Line(depth, c,
             std::string("curve ") + std::to_string(c->GetFCurveType()) + " " + c->GetFCurveTypeName() + " " +
                 interp[c->GetInterpolationType() & 3] + ", " + std::to_string(c->GetKeyCount()) + " keys");
    }
    for (SI_Int i = 0; i < e->GetCustomPSetCount(); ++i) {
        CSLCustomPSet* p = e->GetCustomPSetList()[i];
        Line(depth, p, std::to_string(p->GetParameterCount()) + " parameters");
    }
}

void Shader(int depth, CSLXSIShader* s)
{
    Line(depth, s,
         std::string("ProgID ") + Q(s->GetProgID()) + ", " + std::to_string(s->GetParameterCount()) + " parameters, " +
             std::to_string(s->GetConnectionPointCount()) + " connections");
    // Connection points are printed directly instead of through Line, so the indent is worked out
    // here, one level below the shader. The remainder keeps the kind within the three names, and
    // "(not found)" means that the target name led to neither a shader nor an image.
    for (SI_Int i = 0; i < s->GetConnectionPointCount(); ++i) {
        auto* cp = s->GetConnectionPointList()[i];
        static const char* kinds[] = {"shader", "image", "other"};
        std::printf("%*s%s -> %s %s%s\n", (depth + 1) * 2, "", cp->GetName(), kinds[cp->GetConnectionType() % 3],
                    Q(cp->GetTargetName()).c_str(), (cp->GetShader() || cp->GetImage()) ? "" : " (not found)");
    }
    Extras(depth + 1, s);
}

// Finds the primitive's real class by trying casts in turn and prints the fields of that class. A
// null primitive must be kept out by the caller, because the last branch and the final Extras call
// use the pointer unchecked.
void Primitive(int depth, CSLPrimitive* p)
{
    if (auto* c = dynamic_cast<CSLCamera*>(p)) {
        char b[128];
        std::snprintf(b, sizeof b, "roll %g fov %g near %g far %g", c->GetRoll(), c->GetFieldOfView(),
                      c->GetNearPlane(), c->GetFarPlane());
        Line(depth, c, "position " + V3(c->GetPosition()) + " interest " + V3(c->GetInterestPosition()) + " " + b);
    } else if (auto* l = dynamic_cast<CSLLight*>(p)) {
        std::string rest = "colour " + C4(l->GetColor()) + " position " + V3(l->GetPosition());
        // The two light tests are independent of each other and add to the common text, so a light
        // that is neither directional nor a spot still prints its colour and position.
        if (auto* d = dynamic_cast<CSLDirectionalLight*>(l))
            rest += " direction " + V3(d->GetDirection());
        if (auto* s = dynamic_cast<CSLSpotLight*>(l))
            rest += " interest " + V3(s->GetInterestPosition()) + " cone " + std::to_string(s->GetConeAngle()) +
                    " spread " + std::to_string(s->GetSpreadAngle());
        if (l->LightInfo())
            rest += " (light info)";
        Line(depth, l, rest);
    } else if (auto* m = dynamic_cast<CSLMesh*>(p)) {
        CSLBaseShape* s = m->Shape();
        // A mesh may have no shape. It then says so in place of the counts, and its triangle
        // lists, polygon lists and clusters are still printed below.
        std::string rest = s ? std::to_string(s->GetVertexCount()) + " positions, " +
                                   std::to_string(s->GetNormalCount()) + " normals, " +
                                   std::to_string(s->GetColorCount()) + " colours, " +
                                   std::to_string(s->GetUVCoordArrayCount()) + " UV sets"
                             : std::string("no shape");
        Line(depth, m, rest);
        for (SI_Int i = 0; i < m->GetTriangleListCount(); ++i) {
            auto* t = m->TriangleLists()[i];
            // "(not found)" needs both a material name and no material behind it. A list with an
            // empty name simply has no material, so it prints "" without the note; the polygon
            // lists below follow the same rule.
            Line(depth + 1, t,
                 std::to_string(t->GetTriangleCount()) + " triangles, material " + Q(t->GetMaterialName()) +
                     (t->GetMaterial() || !*t->GetMaterialName() ? "" : " (not found)"));
        }
        for (SI_Int i = 0; i < m->GetPolygonListCount(); ++i) {
            auto* t = m->PolygonLists()[i];
            Line(depth + 1, t,
                 std::to_string(t->GetPolygonCount()) + " polygons, " + std::to_string(t->GetVertexCount()) +
                     " corners, material " + Q(t->GetMaterialName()) +
                     (t->GetMaterial() || !*t->GetMaterialName() ? "" : " (not found)"));
        }
        for (SI_Int i = 0; i < m->GetClusterCount(); ++i)
            Line(depth + 1, m->Clusters()[i], std::to_string(m->Clusters()[i]->GetIndexCount()) + " indices");
        if (auto* sa = m->ShapeAnimation()) {
            Line(depth + 1, sa,
                 std::to_string(sa->GetShapeCount()) + " shapes" + (sa->GetFCurve() ? ", keyed" : ", no curve"));
            // The shape animation is an element with curves of its own, so they go one level below
            // its line, at depth + 2. The mesh's own curves come from the call at the end of the
            // function.
            Extras(depth + 2, sa);
        }
    } else {
        // A primitive of any other class still gets its type and name, so it does not vanish from
        // the tree.
        Line(depth, p, "");
    }
    Extras(depth + 1, p);
}

// Prints the scene-wide settings first, then images, materials, the model tree and envelopes. Each
// of these may be absent, in which case its accessor gives null and no line is printed.
int DumpElements(CSLScene& scene)
{
    if (auto* f = scene.FileInfo())
        Line(0, f, std::string("originator ") + Q(f->GetOriginator()));
    if (auto* s = scene.SceneInfo()) {
        char b[128];
        std::snprintf(b, sizeof b, "%s %g to %g at %g", s->GetTimingType() ? "seconds" : "frames", s->GetStart(),
                      s->GetEnd(), s->GetFrameRate());
        Line(0, s, b);
    }
    if (auto* c = scene.CoordinateSystem()) {
        char b[128];
        std::snprintf(b, sizeof b, "hand %d u %d v %d axes %d %d %d", c->GetHandRotation(), c->GetUAxis(),
                      c->GetVAxis(), c->GetXAxis(), c->GetYAxis(), c->GetZAxis());
        Line(0, c, b);
    }
    if (auto* a = scene.Angle())
        Line(0, a, a->GetAngleType() ? "radians" : "degrees");
    if (auto* a = scene.Ambience())
        Line(0, a, C4(a->GetColor()));
    if (auto* f = scene.Fog())
        Line(0, f, C4(f->GetColor()));
    if (auto* lib = scene.GetImageLibrary()) {
        Line(0, lib, std::to_string(lib->GetImageCount()) + " images");
        for (SI_Int i = 0; i < lib->GetImageCount(); ++i) {
            CSLImage* im = lib->GetImageList()[i];
            Line(1, im,
                 "file " + Q(im->GetSourceFile()) + " " + std::to_string(im->GetWidth()) + "x" +
                     std::to_string(im->GetHeight()));
        }
    }
    if (auto* lib = scene.GetMaterialLibrary()) {
        Line(0, lib, std::to_string(lib->GetMaterialCount()) + " materials");
        for (SI_Int i = 0; i < lib->GetMaterialCount(); ++i) {
            CSLBaseMaterial* bm = lib->GetMaterialList()[i];
            // The library holds two unrelated kinds of material, told apart by cast. An entry of
            // neither kind prints no line, though the library's count above includes it.
            if (auto* m = dynamic_cast<CSLMaterial*>(bm)) {
                Line(1, m, "diffuse " + C4(m->GetDiffuseColor()) + " shading " + std::to_string(m->GetShadingModel()));
                if (auto* t = m->Texture2D())
                    Line(2, t,
                         "file " + Q(t->GetImageFileName()) + " " + std::to_string(t->GetImageWidth()) + "x" +
                             std::to_string(t->GetImageHeight()));
                Extras(2, m);
            } else if (auto* x = dynamic_cast<CSLXSIMaterial*>(bm)) {
                Line(1, x,
                     std::to_string(x->GetConnectionPointCount()) + " connection points, " +
                         std::to_string(x->GetShaderCount()) + " shaders");
                // Each connection point names a shader; the shaders themselves follow in their own
                // list. The four fixed spaces equal depth 2, so these lines align with the shaders
                // printed at that depth.
                for (SI_Int k = 0; k < x->GetConnectionPointCount(); ++k) {
                    auto* cp = x->GetConnectionPointList()[k];
                    std::printf("    %s -> %s%s\n", cp->GetName(), Q(cp->GetShaderName()).c_str(),
                                cp->GetShader() ? "" : " (not found)");
                }
                for (SI_Int k = 0; k < x->GetShaderCount(); ++k)
                    Shader(2, x->GetShaderList()[k]);
                Extras(2, x);
            }
        }
    }
    // Models, depth first without recursion.
    std::vector<std::pair<CSLModel*, int>> stack;
    // The explicit stack keeps the depth beside each model, so deeply nested files cannot exhaust
    // the call stack. A scene without a root leaves it empty and the loop does not run.
    if (scene.Root())
        stack.push_back({scene.Root(), 0});
    while (!stack.empty()) {
        // The entry is copied before it is popped. A reference here would dangle after pop_back
        // and the pushes further down.
        auto [m, depth] = stack.back();
        stack.pop_back();
        std::string rest = std::to_string(m->GetChildrenCount()) + " children";
        if (auto* t = m->Transform())
            rest += ", S" + V3(t->GetScale()) + " R" + V3(t->GetEulerRotation()) + " T" + V3(t->GetTranslation());
        if (m->GetBasePose())
            rest += ", base pose";
        if (auto* v = m->Visibility())
            rest += v->GetVisibility() ? ", visible" : ", hidden";
        if (auto* g = m->GlobalMaterial())
            rest += ", material " + Q(g->GetMaterialName());
        Line(depth, m, rest);
        if (m->Primitive())
            Primitive(depth + 1, m->Primitive());
        if (auto* mx = m->Mixer()) {
            Line(depth + 1, mx, std::to_string(mx->GetActionCount()) + " actions");
            for (SI_Int i = 0; i < mx->GetActionCount(); ++i) {
                Line(depth + 2, mx->GetActionList()[i],
                     std::to_string(mx->GetActionList()[i]->GetFCurveCount()) + " curves");
                Extras(depth + 3, mx->GetActionList()[i]);
            }
        }
        Extras(depth + 1, m);
        // Children are pushed last to first because the stack hands back the newest entry. With
        // children A, B and C the pushes are C, B, A, so A and everything below it is printed
        // before B, in file order.
        for (SI_Int i = m->GetChildrenCount() - 1; i >= 0; --i)
            stack.push_back({m->GetChildrenList()[i], depth + 1});
    }
    if (auto* el = scene.EnvelopeList()) {
        Line(0, el, std::to_string(el->GetEnvelopeCount()) + " envelopes");
        for (SI_Int i = 0; i < el->GetEnvelopeCount(); ++i) {
            CSLEnvelope* e = el->GetEnvelopeList()[i];
            // An envelope ties a model to a deformer by name. Each name is checked separately, so
            // the line shows which of the two could not be found.
            Line(1, e,
                 std::string("model ") + Q(e->GetEnvelopeName()) + (e->GetEnvelope() ? "" : " (not found)") +
                     ", deformer " + Q(e->GetDeformerName()) + (e->GetDeformer() ? "" : " (not found)") + ", " +
                     std::to_string(e->GetVertexWeightCount()) + " weights");
        }
    }
    return 0;
}

// Prints the generic tree with the same stack walk as the models, without interpreting any
// template. The root itself is not printed; its children start at depth 0.
void DumpTemplates(const CdotXSIDocument& doc)
{
    std::vector<std::pair<const CdotXSITemplate*, int>> stack;
    const CdotXSITemplate* root = doc.Root();
    for (SI_Int i = root->GetChildCount() - 1; i >= 0; --i)
        stack.push_back({root->Child(i), 0});
    while (!stack.empty()) {
        auto [t, depth] = stack.back();
        stack.pop_back();
        SI_UInt line, col;
        doc.LineColumn(t->Offset(), line, col);
        // The type and name are printed with an explicit length, so they need not end in a zero
        // byte. The casts are needed because printf takes that length as an int.
        std::printf("%*s%.*s %.*s  (%d values, line %u)\n", depth * 2, "", int(t->Type().size()), t->Type().data(),
                    int(t->Name().size()), t->Name().data(), t->Params().GetCount(), line);
        for (SI_Int i = t->GetChildCount() - 1; i >= 0; --i)
            stack.push_back({t->Child(i), depth + 1});
    }
}

}  // namespace

int main(int argc, char** argv)
{
    bool templates = false;
    std::vector<const char*> files;
    if (ZynToolWantsHelp(argc, argv))
        return ZynToolHelp(kUsage);
    // Arguments are all read before a file is opened, so --templates applies to every file
    // wherever it stands. A lone "-" is taken as a file name, because an option needs a character
    // after the dash.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--templates"))
            templates = true;
        else if (argv[i][0] == '-' && argv[i][1])
            return ZynToolUsageError("xsi-dump", kUsage, "unknown option", argv[i]);
        else
            files.push_back(argv[i]);
    }
    if (files.empty())
        return ZynToolUsageError("xsi-dump", kUsage, "no dotXSI file given");
    int status = 0;
    for (const char* f : files) {
        // A new scene for each file, so nothing read from one file carries over into the next.
        CSLScene scene;
        SI_Error r = scene.Open(f);
        // Reading is tried only after a successful open, so r keeps the first failure and the exit
        // status below can tell the two stages apart.
        if (r == SI_SUCCESS)
            r = scene.Read();
        if (r != SI_SUCCESS) {
            std::fprintf(stderr, "xsi-dump: %s\n", scene.GetError().ToString().c_str());
            // The worst result so far is kept: an unopened file counts 2 and any other failure 1,
            // so failures of 1 and then 2 followed by a good file still end in 2. A failure does
            // not stop the files after it.
            status = std::max(status, r == SI_ERR_FILE_OPEN || r == SI_ERR_NOT_OPEN ? 2 : 1);
            continue;
        }
        const CdotXSIDocument* doc = scene.Document();
        // Both version numbers are padded to two digits, so major 3 and minor 5 print as 0305. One
        // is taken off the template count for the root, which DumpTemplates does not print either.
        std::printf("%s: dotXSI %02d%02d, %zu templates\n", f, doc->GetMajorVersion(), doc->GetMinorVersion(),
                    doc->TemplateCount() - 1);
        if (templates)
            DumpTemplates(*doc);
        else
            DumpElements(scene);
    }
    return status;
}
