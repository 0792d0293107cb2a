#include "tools/ZynSceneCheck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/ZYNRecordIO.h"
#include "core/ZYNStream.h"
#include "material/ZYN3DMaterials.h"
#include "mesh/ZYN3DMesh.h"
#include "mesh/ZYN3DSkinBones.h"
#include "platform/d3dx9/effect/FxModel.h"
#include "scene/ZYN3DNode.h"
#include "scene/ZYN3DScene.h"
#include "texture/ZYN3DTexture.h"

using namespace zynrec;

namespace {
const char* const kListNames[9] = {"nodes",   "meshes",    "animations", "cameras",   "lights",
                                   "shaders", "materials", "textures",   "skin bones"};
const char* const kTags[9] = {"ZYN3DNode", "ZYN3DMesh",     "ZYNAnimation", nullptr,         "ZYN3DLight",
                              nullptr,     "ZYN3DMaterial", "ZYN3DTexture", "ZYN3DSkinBones"};

struct Checker {
    const std::vector<uint8_t>& file;
    std::vector<uint8_t> copy;
    ZYNStream s;
    ZynCheckResult r;

    explicit Checker(const std::vector<uint8_t>& f) : file(f), copy(f)
    {
        if (copy.empty())
            copy.push_back(0);
        s.Open(ZYNSource::Memory(copy.data(), static_cast<DWORD>(copy.size())), GENERIC_READ);
    }
    DWORD size() const { return static_cast<DWORD>(file.size()); }
    bool fail(DWORD at, const std::string& rule)
    {
        r.ok = false;
        r.offset = at;
        r.rule = rule;
        return false;
    }
    bool seek(DWORD pos, const char* what)
    {
        if (pos >= size())
            return fail(pos, std::string(what) + " lies outside the file");
        return SUCCEEDED(s.Seek(static_cast<LONG>(pos), FILE_BEGIN)) ||
               fail(pos, std::string("cannot seek to ") + what);
    }
    bool u8(BYTE& v, const char* what)
    {
        DWORD at = s.Tell();
        return SUCCEEDED(ReadU8(&s, v)) || fail(at, std::string("truncated ") + what);
    }
    bool u16(WORD& v, const char* what)
    {
        DWORD at = s.Tell();
        return SUCCEEDED(ReadU16(&s, v)) || fail(at, std::string("truncated ") + what);
    }
    bool u32(DWORD& v, const char* what)
    {
        DWORD at = s.Tell();
        return SUCCEEDED(ReadU32(&s, v)) || fail(at, std::string("truncated ") + what);
    }
    bool str(std::string& out, const char* what)
    {
        const DWORD at = s.Tell();
        char* t = nullptr;
        if (FAILED(ReadStr(&s, &t)))
            return fail(at, std::string("bad string length in ") + what);
        out = t ? t : "";
        delete[] t;
        return true;
    }
    void line(const std::string& l) { r.outline += l + "\n"; }
};

struct Entry {
    BYTE list;
    DWORD objects, contexts, directory, count;
};

// Texture records are checked by their layout: loading one needs a device, which this tool
// does not create. Description (24 bytes), then per level a 16-byte info and its pixels.
bool SkipTextureRecord(Checker& c, std::string& summary)
{
    const DWORD at = c.s.Tell();
    std::string tag, name;
    if (!c.str(tag, "texture tag"))
        return false;
    if (tag != "ZYN3DTexture")
        return c.fail(at, "texture record does not start with \"ZYN3DTexture\"");
    if (!c.str(name, "texture name"))
        return false;
    DWORD w = 0, h = 0, levels = 0, format = 0, flags = 0, depth = 0;
    if (!c.u32(w, "texture description") || !c.u32(h, "texture description") || !c.u32(levels, "texture description") ||
        !c.u32(format, "texture description") || !c.u32(flags, "texture description") ||
        !c.u32(depth, "texture description"))
        return false;
    if (static_cast<LONG>(levels) < 0 || levels > 32)
        return c.fail(at, "texture level count " + std::to_string(static_cast<LONG>(levels)) + " is not 0..32");
    for (DWORD l = 0; l < levels; ++l) {
        const DWORD li = c.s.Tell();
        DWORD size = 0, lw = 0, lh = 0, pitch = 0;
        if (!c.u32(size, "texture level") || !c.u32(lw, "texture level") || !c.u32(lh, "texture level") ||
            !c.u32(pitch, "texture level"))
            return false;
        if (size > Remaining(&c.s))
            return c.fail(li, "texture level " + std::to_string(l) + " holds more bytes than the file");
        if (size && FAILED(c.s.Seek(static_cast<LONG>(size), FILE_CURRENT)) && FAILED(c.s.Seek(0, FILE_END)))
            return c.fail(li, "cannot skip texture pixels");
    }
    summary = (name.empty() ? std::string("(unnamed)") : name) + ": " + std::to_string(static_cast<LONG>(w)) + "x" +
              std::to_string(static_cast<LONG>(h)) + ", " + std::to_string(levels) + " levels, format " +
              std::to_string(format);
    return true;
}

std::string Hex(DWORD v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

void Describe(Checker& c, ZYNObject* o)
{
    std::string l = "    ";
    l += o->GetName() ? o->GetName() : "(unnamed)";
    switch (o->GetType()) {
    case ZYNOBJ_3DMESH: {
        auto* m = static_cast<ZYN3DMesh*>(o);
        l += ": " + std::to_string(m->GetVertexCount()) + " vertices of " + std::to_string(m->GetStride()) +
             " bytes, " + std::to_string(m->GetSubsetCount()) + " subsets";
        if (m->GetNode())
            l += ", node " + std::string(m->GetNode()->GetNameOrNull());
        if (m->GetSkinBones())
            l += ", skin " + std::string(m->GetSkinBones()->GetNameOrNull());
        for (DWORD i = 0; i < m->GetSubsetCount(); ++i)
            if (ZYN3DMaterial* mat = m->GetSubsetMaterial(i))
                l += ", subset " + std::to_string(i) + " material " + mat->GetNameOrNull();
        break;
    }
    case ZYNOBJ_3DNODE: {
        auto* n = static_cast<ZYN3DNode*>(o);
        if (n->GetParent())
            l += ": parent " + std::string(n->GetParent()->GetNameOrNull());
        break;
    }
    case ZYNOBJ_3DMATERIAL: {
        auto* m = static_cast<ZYN3DMaterial*>(o);
        l += ": " + std::to_string(m->GetStateCount()) + " states, effect " +
             std::to_string(m->GetCompiledEffectSize()) + " bytes";
        if (m->GetCompiledEffectSize()) {
            // Our compiled effects are read without a device; others' bytes are only kept.
            zyn::fx::Effect fx;
            if (zyn::fx::ReadEffect(m->GetCompiledEffect(), m->GetCompiledEffectSize(), &fx, nullptr)) {
                l += ", techniques";
                for (size_t i = 0; i < fx.techniques.size(); ++i)
                    l += (i ? ", " : " ") + fx.techniques[i].name;
            } else {
                l += zyn::fx::LooksLikeOurEffect(m->GetCompiledEffect(), m->GetCompiledEffectSize())
                         ? " (damaged)"
                         : " (not ours: kept, drawn with fixed function)";
            }
            l += ", selected " + std::string(m->GetTechniqueName() ? m->GetTechniqueName() : "Invalid");
        }
        for (DWORD i = 0; i < ZYN3DMaterial::kStages; ++i)
            if (ZYN3DTexture* t = m->GetStageTexture(i))
                l += ", stage " + std::to_string(i) + " texture " + t->GetNameOrNull();
        break;
    }
    case ZYNOBJ_3DTEXTURE: {
        auto* t = static_cast<ZYN3DTexture*>(o);
        l += ": " + std::to_string(t->GetWidth()) + "x" + std::to_string(t->GetHeight()) + ", " +
             std::to_string(t->GetLevelCount()) + " levels";
        break;
    }
    case ZYNOBJ_3DSKINBONES: {
        auto* b = static_cast<ZYN3DSkinBones*>(o);
        l += ": " + std::to_string(b->GetBoneCount()) + " bones, " + std::to_string(b->GetVertexCount()) +
             " weights each, mode " + std::to_string(b->GetSkinningMode());
        break;
    }
    case ZYNOBJ_ANIMATION: {
        auto* a = static_cast<ZYNAnimation*>(o);
        l += ": " + std::to_string(a->GetChannelCount()) + " channels";
        break;
    }
    default:
        break;
    }
    c.line(l);
}
}  // namespace

ZynCheckResult ZynCheckSceneFile(const std::vector<uint8_t>& bytes)
{
    Checker c(bytes);
    std::string tag, name;
    DWORD pt = 0;
    if (!c.str(tag, "scene tag"))
        return c.r;
    if (tag != "ZYN3DScene") {
        c.fail(0, "the file does not start with the tag \"ZYN3DScene\"");
        return c.r;
    }
    if (!c.str(name, "scene name") || !c.u32(pt, "ListsTOC position"))
        return c.r;
    const DWORD navAt = c.s.Tell();
    c.line("scene \"" + name + "\", ListsTOC at " + Hex(pt) + ", " + std::to_string(c.size()) + " bytes");

    // ListsTOC: the header's position must name its "ZYNList" tag.
    if (!c.seek(pt, "the ListsTOC position of the header"))
        return c.r;
    std::string listTag, listName;
    WORD elementSize = 0;
    DWORD pool = 0, count = 0;
    if (!c.str(listTag, "ListsTOC tag"))
        return c.r;
    if (listTag != "ZYNList") {
        c.fail(pt, "the header's ListsTOC position does not point at a \"ZYNList\" tag");
        return c.r;
    }
    if (!c.str(listName, "ListsTOC name") || !c.u16(elementSize, "ListsTOC element size") ||
        !c.u32(pool, "ListsTOC pool limit") || !c.u32(count, "ListsTOC count"))
        return c.r;
    if (listName != "ListsTOC" || elementSize != 20) {
        c.fail(pt, "the ListsTOC record is not named \"ListsTOC\" with 20-byte entries");
        return c.r;
    }
    const DWORD entriesAt = c.s.Tell();
    if (static_cast<unsigned long long>(count) * 20 != c.size() - entriesAt) {
        c.fail(entriesAt - 4,
               "the ListsTOC entry count does not match the bytes after it (the directory ends the file)");
        return c.r;
    }
    std::vector<Entry> toc(count);
    int lastList = -1;
    for (Entry& e : toc) {
        const DWORD at = c.s.Tell();
        BYTE head[4];
        if (FAILED(ReadBytes(&c.s, head, 4)) || !c.u32(e.objects, "entry") || !c.u32(e.contexts, "entry") ||
            !c.u32(e.directory, "entry") || !c.u32(e.count, "entry")) {
            c.fail(at, "truncated ListsTOC entry");
            return c.r;
        }
        e.list = head[0];
        if (e.list > 8) {
            c.fail(at, "ListsTOC list index above 8");
            return c.r;
        }
        if (static_cast<int>(e.list) <= lastList) {
            c.fail(at, "ListsTOC entries are not in increasing list order");
            return c.r;
        }
        if (!kTags[e.list]) {
            c.fail(at, std::string("ListsTOC names the ") + kListNames[e.list] + " list, which is never stored");
            return c.r;
        }
        lastList = e.list;
        for (DWORD p : {e.objects, e.contexts, e.directory})
            if (p >= pt) {
                c.fail(at, "ListsTOC position outside the sections before it");
                return c.r;
            }
        if (e.count == 0) {
            c.fail(at, "ListsTOC entry for an empty list");
            return c.r;
        }
    }

    // Navigator block.
    ZYN3DScene scene;
    if (!c.seek(navAt, "navigator flag"))
        return c.r;
    BYTE nav = 0;
    if (!c.u8(nav, "navigator flag"))
        return c.r;
    if (nav > 1) {
        c.fail(navAt, "navigator flag is neither 0 nor 1");
        return c.r;
    }
    if (nav) {
        BYTE hasCam = 0;
        if (!c.u8(hasCam, "camera flag"))
            return c.r;
        if (hasCam > 1) {
            c.fail(navAt + 1, "current-camera flag is neither 0 nor 1");
            return c.r;
        }
        std::string cam;
        if (hasCam && !c.str(cam, "camera name"))
            return c.r;
        const DWORD at = c.s.Tell();
        if (FAILED(Persist(scene.GetNavigator(), &c.s, GENERIC_READ))) {
            c.fail(at, "navigator record does not load");
            return c.r;
        }
        DWORD amb = 0, t = 0, spare = 0;
        if (!c.u32(amb, "ambient colour") || !c.u32(t, "scene time") || !c.u32(spare, "spare value"))
            return c.r;
        c.line("navigator block: camera " + (hasCam ? "\"" + cam + "\"" : std::string("none")) + ", ambient " +
               Hex(amb));
    } else {
        c.line("no navigator block");
    }
    DWORD expected = c.s.Tell();

    // Object sections, contiguous and in ListsTOC order; each record loads and ends where the
    // next begins.
    std::vector<std::vector<DWORD>> records(toc.size());
    std::vector<std::string> textureNames, textureLines;
    for (size_t k = 0; k < toc.size(); ++k) {
        const Entry& e = toc[k];
        if (e.objects != expected) {
            c.fail(e.objects, std::string("object section of the ") + kListNames[e.list] +
                                  " list does not start where the previous part ends (" + Hex(expected) + ")");
            return c.r;
        }
        c.seek(e.objects, "object section");
        BYTE li = 0;
        DWORD n = 0;
        if (!c.u8(li, "section header") || !c.u32(n, "section header"))
            return c.r;
        if (li != e.list || n != e.count) {
            c.fail(e.objects, "object section header disagrees with its ListsTOC entry");
            return c.r;
        }
        c.line(std::string("list ") + std::to_string(e.list) + " (" + kListNames[e.list] + "): " + std::to_string(n) +
               " objects");
        for (DWORD i = 0; i < n; ++i) {
            const DWORD at = c.s.Tell();
            records[k].push_back(at);
            if (e.list == ZYN3DScene::LIST_TEXTURES) {
                std::string summary;
                if (!SkipTextureRecord(c, summary))
                    return c.r;
                textureNames.push_back(summary.substr(0, summary.find(':')));
                textureLines.push_back("    " + summary);
                continue;
            }
            ZYNObject* obj = scene.CreateObject(nullptr, e.list);
            if (!obj || FAILED(Persist(obj, &c.s, GENERIC_READ))) {
                c.fail(at, std::string("record ") + std::to_string(i) + " of the " + kListNames[e.list] +
                               " list does not load as \"" + kTags[e.list] + "\"");
                return c.r;
            }
        }
        expected = c.s.Tell();
    }

    // Context sections: contiguous after the objects, headers matching the ListsTOC; the
    // records themselves are variable and are placed by the directory below.
    for (size_t k = 0; k < toc.size(); ++k) {
        const Entry& e = toc[k];
        if (k == 0 && e.contexts != expected) {
            c.fail(e.contexts,
                   "the context sections do not start where the object sections end (" + Hex(expected) + ")");
            return c.r;
        }
        if (k > 0 && e.contexts <= toc[k - 1].contexts) {
            c.fail(e.contexts, "context sections are not in ListsTOC order");
            return c.r;
        }
        if (!c.seek(e.contexts, "context section"))
            return c.r;
        BYTE li = 0;
        DWORD n = 0;
        if (!c.u8(li, "context header") || !c.u32(n, "context header"))
            return c.r;
        if (li != e.list || n != e.count) {
            c.fail(e.contexts, "context section header disagrees with its ListsTOC entry");
            return c.r;
        }
    }
    if (!toc.empty() && toc[0].directory <= toc.back().contexts) {
        c.fail(toc[0].directory, "the directory does not follow the context sections");
        return c.r;
    }

    // Directory: names and positions against the records found above.
    for (size_t k = 0; k < toc.size(); ++k) {
        const Entry& e = toc[k];
        if (k > 0 && e.directory <= toc[k - 1].directory) {
            c.fail(e.directory, "directory parts are not in ListsTOC order");
            return c.r;
        }
        if (!c.seek(e.directory, "directory"))
            return c.r;
        DWORD lastCtx = 0;
        for (DWORD i = 0; i < e.count; ++i) {
            const DWORD at = c.s.Tell();
            std::string dn;
            DWORD rec = 0, ctx = 0;
            if (!c.str(dn, "directory name") || !c.u32(rec, "directory entry") || !c.u32(ctx, "directory entry"))
                return c.r;
            if (rec != records[k][i]) {
                c.fail(at,
                       "directory record position " + Hex(rec) + " is not the record's position " + Hex(records[k][i]));
                return c.r;
            }
            std::string on;
            if (e.list == ZYN3DScene::LIST_TEXTURES) {
                on = textureNames[i] == "(unnamed)" ? "" : textureNames[i];
            } else {
                ZYNObject* obj = scene.GetObjectAt(e.list, i);
                on = obj && obj->GetName() ? obj->GetName() : "";
            }
            if (dn != on) {
                c.fail(at, "directory name \"" + dn + "\" differs from the record's name \"" + on + "\"");
                return c.r;
            }
            const DWORD ctxStart = toc[k].contexts + 5;
            const DWORD ctxEnd = k + 1 < toc.size() ? toc[k + 1].contexts : toc[0].directory;
            if (ctx < ctxStart || ctx > ctxEnd || ctx < lastCtx) {
                c.fail(at, "directory context position " + Hex(ctx) + " outside its context section");
                return c.r;
            }
            lastCtx = ctx;
        }
    }

    // Now resolve the references the way the engine does and print the outline.
    ZYN3DScene full;
    full.SetListMask(ZYN3DScene::kMaskAll & ~ZYN3DScene::kMaskTextures);  // textures need a device
    if (FAILED(c.s.Seek(0, FILE_BEGIN)) || FAILED(Persist(&full, &c.s, GENERIC_READ))) {
        c.fail(0, "the scene does not load as a whole");
        return c.r;
    }
    for (const Entry& e : toc) {
        c.line(std::string("  ") + kListNames[e.list] + ":");
        if (e.list == ZYN3DScene::LIST_TEXTURES) {
            for (const std::string& l : textureLines)
                c.line(l);
            continue;
        }
        for (DWORD i = 0; i < full.GetObjectCount(e.list); ++i)
            Describe(c, full.GetObjectAt(e.list, i));
    }
    // Stage textures by name, from the materials' context records (textures are not loaded here).
    for (size_t k = 0; k < toc.size(); ++k) {
        if (toc[k].list != ZYN3DScene::LIST_MATERIALS)
            continue;
        c.seek(toc[k].directory, "directory");
        for (DWORD i = 0; i < toc[k].count; ++i) {
            std::string dn, tn;
            DWORD rec = 0, ctx = 0;
            if (!c.str(dn, "directory name") || !c.u32(rec, "directory entry") || !c.u32(ctx, "directory entry"))
                return c.r;
            const DWORD back = c.s.Tell();
            if (!c.seek(ctx, "material context"))
                return c.r;
            std::string refs;
            for (int slot = 0; slot < 5 + 16; ++slot) {
                if (!c.str(tn, "material context name"))
                    return c.r;
                if (slot >= 5 && !tn.empty()) {
                    const bool known = std::find(textureNames.begin(), textureNames.end(), tn) != textureNames.end();
                    refs += ", stage " + std::to_string(slot - 5) + " \"" + tn + "\"" + (known ? "" : " (missing)");
                }
            }
            if (!refs.empty())
                c.line("    material " + (dn.empty() ? std::string("(unnamed)") : dn) + " textures" + refs.substr(1));
            c.s.Seek(static_cast<LONG>(back), FILE_BEGIN);
        }
    }
    c.r.ok = true;
    return c.r;
}
