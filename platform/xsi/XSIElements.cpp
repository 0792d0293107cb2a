// Builds the element tree from the generic templates: one builder per known template, a walk
// with an explicit stack for models (so deep files cost heap, not stack), then a pass that turns
// the names files use for links (materials, shaders, images, enveloped models) into pointers.
#include "platform/xsi/XSIBuild.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace xsi_detail;

namespace {

// Models nested deeper than this are refused: importers walk models recursively.
constexpr size_t kMaxModelDepth = 1000;

// One spelling of a curve type and the code it stands for. Several spellings may share a code, as
// "POWER" and "SPECULAR-DECAY" do, so the table maps names to codes and can't be read backwards.
struct CurveName {
    const char* name;
    SI_Int type;
};
// XSIFCurveTypeFromName scans this table from the top, ignoring case, and takes the first match.
// The axis rows also serve templates that pack several curves: Builder::FCurve appends "-X", "-Y",
// "-Z" to the written type, so "SCALING" with three curves finds the three SCALING rows.
const CurveName kCurveNames[] = {
    {"COLOR-R", SI_LIGHT_COLOR_R},
    {"COLOR-G", SI_LIGHT_COLOR_G},
    {"COLOR-B", SI_LIGHT_COLOR_B},
    {"LIGHT-COLOR-R", SI_LIGHT_COLOR_R},
    {"LIGHT-COLOR-G", SI_LIGHT_COLOR_G},
    {"LIGHT-COLOR-B", SI_LIGHT_COLOR_B},
    {"POSITION-X", SI_POSITION_X},
    {"POSITION-Y", SI_POSITION_Y},
    {"POSITION-Z", SI_POSITION_Z},
    {"ROLL", SI_ROLL},
    {"FOV", SI_FOV},
    {"NEAR", SI_NEAR},
    {"FAR", SI_FAR},
    {"INTEREST-X", SI_INTEREST_X},
    {"INTEREST-Y", SI_INTEREST_Y},
    {"INTEREST-Z", SI_INTEREST_Z},
    {"CONE", SI_CONE},
    {"SPREAD", SI_SPREAD},
    {"ORIENTATION-X", SI_ORIENTATION_X},
    {"ORIENTATION-Y", SI_ORIENTATION_Y},
    {"ORIENTATION-Z", SI_ORIENTATION_Z},
    {"DIFFUSE-R", SI_DIFFUSE_R},
    {"DIFFUSE-G", SI_DIFFUSE_G},
    {"DIFFUSE-B", SI_DIFFUSE_B},
    {"DIFFUSE-A", SI_DIFFUSE_A},
    {"TRANSPARENCY", SI_TRANSPARENCY},
    {"POWER", SI_POWER},
    {"SPECULAR-DECAY", SI_POWER},
    {"SPECULAR-R", SI_SPECULAR_R},
    {"SPECULAR-G", SI_SPECULAR_G},
    {"SPECULAR-B", SI_SPECULAR_B},
    {"EMISSIVE-R", SI_EMISSIVE_R},
    {"EMISSIVE-G", SI_EMISSIVE_G},
    {"EMISSIVE-B", SI_EMISSIVE_B},
    {"AMBIENT-R", SI_AMBIENT_R},
    {"AMBIENT-G", SI_AMBIENT_G},
    {"AMBIENT-B", SI_AMBIENT_B},
    {"SCALING-X", SI_SCALING_X},
    {"SCALING-Y", SI_SCALING_Y},
    {"SCALING-Z", SI_SCALING_Z},
    {"ROTATION-X", SI_ROTATION_X},
    {"ROTATION-Y", SI_ROTATION_Y},
    {"ROTATION-Z", SI_ROTATION_Z},
    {"TRANSLATION-X", SI_TRANSLATION_X},
    {"TRANSLATION-Y", SI_TRANSLATION_Y},
    {"TRANSLATION-Z", SI_TRANSLATION_Z},
    {"SHAPE-WEIGHT", SI_SHAPE_WEIGHT},
    {"SHAPE", SI_SHAPE_WEIGHT},
    {"VISIBILITY", SI_VISIBILITY_CURVE},
    {"NODEVIS", SI_VISIBILITY_CURVE},
};

// Renders a value for an error message. Strings get double quotes and other kinds single ones, so
// a reader can tell "12" from '12'.
std::string Quote(const CdotXSIParam& p)
{
    // Cut at 40 bytes so that one huge value can't flood the message; the dots mark that something
    // was dropped.
    std::string s(p.Raw().substr(0, 40));
    if (p.Raw().size() > 40)
        s += "...";
    return p.IsString() ? "\"" + s + "\"" : "'" + s + "'";
}

// Strips the prefixes exporters put before model names, for name links only.
std::string_view Bare(std::string_view n)
{
    // The name must be longer than the prefix, so a model called just "MDL-" keeps its name
    // instead of becoming empty. One prefix at most is removed: "MDL-Hips" gives "Hips", while
    // "MDL-frm-Hips" gives "frm-Hips". The match is case-sensitive.
    for (const char* pre : {"MDL-", "frm-", "FRM-"})
        if (n.size() > std::strlen(pre) && n.substr(0, std::strlen(pre)) == pre)
            return n.substr(std::strlen(pre));
    return n;
}

}  // namespace

namespace xsi_detail {

// Folds only the ASCII letters a to z, independent of the locale; other bytes must match exactly.
bool IEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Lower case lies 32 above upper case in ASCII: 'a' is 97, and 97 - 32 = 65 is 'A'. Both
        // sides are folded upwards, so either may be written in any case.
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x -= 32;
        if (y >= 'a' && y <= 'z')
            y -= 32;
        if (x != y)
            return false;
    }
    return true;
}

bool IStartsWith(std::string_view a, std::string_view prefix)
{
    // The length test has to come first: with a shorter a, substr would return fewer bytes than
    // the prefix has. An empty prefix matches every text.
    return a.size() >= prefix.size() && IEquals(a.substr(0, prefix.size()), prefix);
}

// ---- cursor ---------------------------------------------------------------------------------

bool Cursor::FailHere(const std::string& msg)
{
    // Past the last value there is no position to point at, so the message is placed at the
    // template itself. This test also keeps Peek below from asking for an item that does not
    // exist.
    if (AtEnd())
        return m_b.FailTemplate(m_t, std::string(m_t->Type()) + ": " + msg);
    // A string is placed at its opening quote.
    uint32_t at = Peek().Offset() - (Peek().IsString() && Peek().Offset() ? 1 : 0);
    // The template type is put in front here, so callers pass only the rest of the sentence. The
    // result is false, which lets them write "return c.FailHere(...)".
    return m_b.FailAt(at, std::string(m_t->Type()) + ": " + msg);
}

// Reads one finite number and steps over it. On failure neither out nor the cursor changes, so
// FailHere still points at the offending value.
bool Cursor::Float(SI_Float& out, const char* what)
{
    if (AtEnd())
        return FailHere(std::string("expected a number for ") + what + ", but the values end here");
    auto v = Peek().AsFloat();
    // Infinity and NaN are refused like text, so no later arithmetic on positions, keys or colours
    // has to expect them from here.
    if (!v || !std::isfinite(*v))
        return FailHere(std::string("expected a number for ") + what + ", found " + Quote(Peek()));
    out = *v;
    ++m_i;
    return true;
}

// Reads one integer under the same contract as Float: out and the cursor move only on success.
bool Cursor::Int(SI_Int& out, const char* what)
{
    if (AtEnd())
        return FailHere(std::string("expected an integer for ") + what + ", but the values end here");
    auto v = Peek().AsInt();
    // The range is tested before the cast to 32 bits, so a value such as 3000000000 is reported
    // instead of wrapping to a negative number.
    if (!v || *v < INT32_MIN || *v > INT32_MAX)
        return FailHere(std::string("expected an integer for ") + what + ", found " + Quote(Peek()));
    out = static_cast<SI_Int>(*v);
    ++m_i;
    return true;
}

bool Cursor::String(CSIBCString& out, const char* what)
{
    if (AtEnd())
        return FailHere(std::string("expected a string for ") + what + ", but the values end here");
    auto p = Peek();
    // Only numbers are refused. Bare words and references pass as strings here, which makes this
    // more lenient than PeekIsString; code that tests with PeekIsString before calling therefore
    // accepts less than a plain call would.
    if (p.GetKind() == CdotXSIParam::NUMBER)
        return FailHere(std::string("expected a string for ") + what + ", found " + Quote(p));
    out.SetText(p.GetString());
    ++m_i;
    return true;
}

bool Cursor::Vec3(CSIBCVector3D& v, const char* what)
{
    // Stops at the first bad component, leaving those already read in v. That does no harm because
    // a failed read ends the whole build.
    return Float(v.m_fX, what) && Float(v.m_fY, what) && Float(v.m_fZ, what);
}
bool Cursor::Color3(CSIBCColorf& c, const char* what)
{
    // Alpha is not touched, so a colour read this way keeps the default of 1 from CSIBCColorf.
    return Float(c.m_fR, what) && Float(c.m_fG, what) && Float(c.m_fB, what);
}
bool Cursor::Color4(CSIBCColorf& c, const char* what) { return Color3(c, what) && Float(c.m_fA, what); }

// Reads a count and proves that the values it announces are there before the caller sizes a vector
// by it. A wild count in the file thus ends in a message and not in a huge allocation. More values
// than needed are accepted; callers that want an exact fit test that themselves.
bool Cursor::Count(SI_Int& out, SI_Int perItem, const char* what, SI_Int fixedAfter)
{
    // Taken before Int moves the cursor, so that the errors below point at the count and not at
    // the value after it.
    uint32_t at = AtEnd() ? m_t->Offset() : Peek().Offset();
    SI_Int n;
    if (!Int(n, what))
        return false;
    if (n < 0)
        return m_b.FailAt(at, std::string(m_t->Type()) + ": negative " + what + " " + std::to_string(n));
    // Computed in 64 bits because n * perItem can exceed 32 bits. For example, 10 keys of 4 values
    // need 40; if 38 values remain after the count, the read fails with both numbers in the
    // message.
    int64_t need = int64_t(n) * perItem + fixedAfter;
    if (need > Remaining())
        return m_b.FailAt(at, std::string(m_t->Type()) + ": " + what + " " + std::to_string(n) + " needs " +
                                  std::to_string(need) + " values, but only " + std::to_string(Remaining()) +
                                  " follow");
    out = n;
    return true;
}

// Looks ahead without moving the cursor. A bare word ends the run just as a quoted string does,
// since only the NUMBER kind is counted.
SI_Int Cursor::NumericRun() const
{
    SI_Int n = 0;
    while (m_i + n < m_p.GetCount() && Peek(n).GetKind() == CdotXSIParam::NUMBER)
        ++n;
    return n;
}

// ---- builder --------------------------------------------------------------------------------

bool Builder::FailAt(uint32_t offset, const std::string& msg)
{
    // A failure travels up through many callers, and one of them may report again on the way.
    // Keeping the first report preserves the place closest to the cause.
    if (m_failed)
        return false;
    m_failed = true;
    // Fills in the place and the text only; the file name in m_err was set when the scene was
    // opened and must survive.
    m_doc.LineColumn(offset, m_err.line, m_err.column);
    m_err.message = msg;
    return false;
}

// Builds the curves and custom sets nested directly in t and attaches them to owner. Most element
// builders call it after their own values. Other child types are passed over without an error,
// because the caller deals with those it knows. The model may be null for scene-wide elements; it
// is only handed on.
bool Builder::Common(CSLTemplate* owner, CSLModel* model, const CdotXSITemplate* t)
{
    for (SI_Int i = 0; i < t->GetChildCount(); ++i) {
        const CdotXSITemplate* c = t->Child(i);
        if (c->Type() == "SI_FCurve") {
            if (!FCurve(owner, model, c))
                return false;
        } else if (c->Type() == "XSI_CustomPSet") {
            if (!CustomPSet(owner, model, c))
                return false;
        }
    }
    return true;
}

// Turns one template into nCurves separate curves that share their key times. Each key in the file
// is a time followed by perKey values for each curve in turn: a translation with 3 curves of 1
// value is written as "time x y z" and ends up as three curves with records (time, x), (time, y)
// and (time, z).
bool Builder::FCurve(CSLTemplate* owner, CSLModel* model, const CdotXSITemplate* t)
{
    Cursor c(t, *this);
    CSIBCString object, type, interp;
    SI_Int nCurves, perKey, nKeys;
    if (!c.String(object, "the object name") || !c.String(type, "the curve type") ||
        !c.String(interp, "the interpolation") || !c.Int(nCurves, "the number of curves") ||
        !c.Int(perKey, "the values per key"))
        return false;
    // An unknown word is an error here, since it decides how many floats a stored key has.
    // ShapeAnimation, where nothing depends on the layout, falls back to linear instead.
    SI_Int interpolation;
    if (IEquals(interp.View(), "CONSTANT"))
        interpolation = SI_CONSTANT;
    else if (IEquals(interp.View(), "LINEAR"))
        interpolation = SI_LINEAR;
    else if (IEquals(interp.View(), "HERMITE"))
        interpolation = SI_HERMITE;
    else if (IEquals(interp.View(), "CUBIC"))
        interpolation = SI_CUBIC;
    else
        return FailTemplate(t, "SI_FCurve: unknown interpolation \"" + interp.Str() + "\"");
    // The limits are checked before the multiplication below: with both at 16 the stride is at
    // most 1 + 16 * 16 = 257, so it can't overflow.
    if (nCurves < 1 || nCurves > 16 || perKey < 1 || perKey > 16)
        return FailTemplate(t, "SI_FCurve: " + std::to_string(nCurves) + " curves of " + std::to_string(perKey) +
                                   " values per key is not a curve layout");
    // Values per key in the file, the shared time included. One curve of 3 values gives 4; three
    // curves of 1 value give 4 as well.
    SI_Int stride = 1 + nCurves * perKey;
    if (!c.Count(nKeys, stride, "key count"))
        return false;
    // Floats per key in memory, time included: 4 for Hermite, 6 for cubic, 2 for constant and
    // linear. The key list getters of CSLBaseFCurve cast this storage to their key structs, so
    // these numbers and the structs must change together.
    const SI_Int fields = interpolation == SI_HERMITE ? 4 : interpolation == SI_CUBIC ? 6 : 2;
    std::vector<CSLBaseFCurve*> curves;
    static const char* axes[] = {"-X", "-Y", "-Z", "-W"};
    // A single curve already carries its full type name, such as "ROTATION-X", so the axis is
    // appended only when there are several. From the fifth curve on there is no axis name left and
    // the type is used as written.
    for (SI_Int k = 0; k < nCurves; ++k) {
        auto* fc = m_s.Make<CSLFCurve>(model, t, SI_FCURVE);
        fc->SetName(t->GetInstanceName());
        fc->m_objectName = object;
        std::string tn = type.Str();
        if (nCurves > 1 && k < 4)
            tn += axes[k];
        fc->m_typeName.SetText(tn);
        fc->m_fcurveType = XSIFCurveTypeFromName(tn);
        fc->m_interpolation = interpolation;
        fc->m_keyCount = nKeys;
        // Zero-filled because a file may give fewer values per key than the record holds: a
        // Hermite curve with perKey 1 sets the time and the first value, and the other two floats
        // stay 0. The product is widened before multiplying.
        fc->m_keys.assign(size_t(nKeys) * fields, 0.0f);
        curves.push_back(fc);
    }
    for (SI_Int key = 0; key < nKeys; ++key) {
        SI_Float time;
        if (!c.Float(time, "a key time"))
            return false;
        for (SI_Int k = 0; k < nCurves; ++k) {
            // Start of this key's record in curve k. The vectors got their final size above, so
            // the pointer stays good while the record is filled.
            SI_Float* rec = curves[k]->m_keys.data() + size_t(key) * fields;
            rec[0] = time;
            for (SI_Int v = 0; v < perKey; ++v) {
                SI_Float f;
                if (!c.Float(f, "a key value"))
                    return false;
                // Surplus values are read but not stored; skipping the read would shift the
                // following keys. With a linear curve and perKey 3, the first value goes to rec[1]
                // and the other two are dropped.
                if (v + 1 < fields)
                    rec[v + 1] = f;
            }
        }
    }
    // Attached only once every key has been read, so the owner never lists a half-filled curve.
    for (auto* fc : curves)
        owner->AddFCurve(fc);
    return true;
}

// Reads a (name, type, value) triple, or a (name, value) pair when typed is false, into a tagged
// variant. For text, the variant points into p's own string, so p must not be copied or moved
// afterwards; the callers allocate each parameter on the heap and move only its unique_ptr.
bool Builder::Parameter(Cursor& c, CSLVariantParameter& p, bool typed)
{
    if (!c.String(p.m_name, "a parameter name"))
        return false;
    std::string_view type;
    if (typed) {
        if (!c.String(p.m_typeName, "a parameter type"))
            return false;
        type = p.m_typeName.View();
    }
    if (c.AtEnd())
        return c.FailHere("expected the value of parameter \"" + p.m_name.Str() + "\"");
    CdotXSIParam v = c.Peek();
    auto& val = p.m_value;
    // Without a written type the value's form decides: a quoted string is text, a number
    // containing a point or an exponent is a float, and the rest is an integer. So 0.5 and 1e3
    // become floats and 12 an integer.
    if (!typed)
        type = v.IsString() ? "TEXT" : (v.Raw().find_first_of(".eE") != std::string_view::npos ? "FLOAT" : "INTEGER");
    // The value's own kind outranks the declared type: a quoted string or a reference is kept as
    // text even if the type says FLOAT.
    if (IEquals(type, "TEXT") || IEquals(type, "STRING") || v.IsString() || v.GetKind() == CdotXSIParam::REFERENCE) {
        p.m_string.SetText(v.GetString());
        val.variantType = SI_VT_PCHAR;
        // Taken after SetText, since assigning the text may move the buffer this points to.
        val.p_cVal = p.m_string.GetText();
        c.Skip();
        return true;
    }
    if (IEquals(type, "BOOLEAN") || IEquals(type, "BOOL")) {
        val.variantType = SI_VT_BOOL;
        // A word is true only if it reads TRUE in any case; every other word is false. Numbers are
        // handled below, where anything but 0 is true.
        if (v.GetKind() == CdotXSIParam::WORD) {
            val.boolVal = IEquals(v.Raw(), "TRUE");
            c.Skip();
            return true;
        }
        SI_Float f;
        // Float steps over the value itself, so this path needs no Skip, unlike the others.
        if (!c.Float(f, "a boolean value"))
            return false;
        val.boolVal = f != 0;
        return true;
    }
    if (IEquals(type, "FLOAT") || IEquals(type, "DOUBLE")) {
        auto d = v.AsDouble();
        auto f = v.AsFloat();
        // A DOUBLE needs only the wide reading, but a FLOAT needs f as well, because it is
        // dereferenced below.
        if (!d || (IEquals(type, "FLOAT") && !f))
            return c.FailHere("expected a number for parameter \"" + p.m_name.Str() + "\", found " + Quote(v));
        if (IEquals(type, "FLOAT")) {
            val.variantType = SI_VT_FLOAT;
            val.fVal = *f;
        } else {
            val.variantType = SI_VT_DOUBLE;
            val.dVal = *d;
        }
        c.Skip();
        return true;
    }
    // An integer type name and the variant tag it selects. INTEGER, INT and LONG all end up as the
    // same 32-bit signed kind, UINT and ULONG as the unsigned one.
    struct IntType {
        const char* name;
        SI_Int vt;
    };
    static const IntType ints[] = {{"BYTE", SI_VT_BYTE},     {"UBYTE", SI_VT_UBYTE}, {"SHORT", SI_VT_SHORT},
                                   {"USHORT", SI_VT_USHORT}, {"INTEGER", SI_VT_INT}, {"INT", SI_VT_INT},
                                   {"LONG", SI_VT_INT},      {"UINT", SI_VT_UINT},   {"ULONG", SI_VT_UINT}};
    for (const auto& it : ints) {
        if (!IEquals(type, it.name))
            continue;
        // Read as a double and not through Cursor::Int, so that an integer parameter written as
        // 2.9 is accepted. It is cut towards zero: 2.9 gives 2 and -2.9 gives -2.
        auto d = v.AsDouble();
        if (!d)
            return c.FailHere("expected a number for parameter \"" + p.m_name.Str() + "\", found " + Quote(v));
        // Clamped first, because casting a double outside the 64-bit range to an integer is
        // undefined. 9.0e18 lies just below the largest int64_t, about 9.22e18.
        int64_t n = static_cast<int64_t>(std::trunc(std::max(-9.0e18, std::min(9.0e18, *d))));
        val.variantType = it.vt;
        // The casts narrow without a range check and keep the low bits: 300 stored as UBYTE gives
        // 300 - 256 = 44. The default branch is reached only by the unsigned 32-bit tag, the one
        // tag of the table without a case.
        switch (it.vt) {
        case SI_VT_BYTE:
            val.bVal = static_cast<int8_t>(n);
            break;
        case SI_VT_UBYTE:
            val.ubVal = static_cast<uint8_t>(n);
            break;
        case SI_VT_SHORT:
            val.sVal = static_cast<int16_t>(n);
            break;
        case SI_VT_USHORT:
            val.usVal = static_cast<uint16_t>(n);
            break;
        case SI_VT_INT:
            val.nVal = static_cast<SI_Int>(n);
            break;
        default:
            val.unVal = static_cast<SI_UInt>(n);
            break;
        }
        c.Skip();
        return true;
    }
    // A type this reader does not know: keep the text so nothing is lost.
    p.m_string.SetText(v.GetString());
    val.variantType = SI_VT_PCHAR;
    val.p_cVal = p.m_string.GetText();
    c.Skip();
    return true;
}

// Builds a property set and attaches it to owner as the last step. The propagation string in front
// is optional, which is why it is read only if a quoted string comes first.
bool Builder::CustomPSet(CSLTemplate* owner, CSLModel* model, const CdotXSITemplate* t)
{
    auto* ps = m_s.Make<CSLCustomPSet>(model, t, SI_CUSTOM_PSET);
    ps->SetName(t->GetInstanceName());
    Cursor c(t, *this);
    if (c.PeekIsString() && !c.String(ps->m_propagation, "the propagation"))
        return false;
    SI_Int n;
    if (!c.Int(n, "the number of parameters"))
        return false;
    // Checks against the smallest layout, two values per parameter, since the layout isn't known
    // yet. The 64-bit product keeps a huge count from wrapping past the test.
    if (n < 0 || int64_t(n) * 2 > c.Remaining())
        return c.FailHere("parameter count " + std::to_string(n) + " needs more values than the " +
                          std::to_string(c.Remaining()) + " that follow");
    // Sets come as (name, type, value) triples, older ones as (name, value) pairs.
    bool typed = int64_t(n) * 3 <= c.Remaining() && c.PeekIsString(1) && n > 0 &&
                 (c.Peek(2).IsNumber() || c.Peek(2).IsString()) &&
                 !(c.Peek(1).IsString() && int64_t(n) * 2 == c.Remaining() && !c.PeekIsString(2));
    // One layout holds for the whole set, judged from its first entry. With n = 2 and six values
    // left, a string in second place and a number in third mean triples; with four values left, 2
    // * 3 exceeds 4 and the entries are read as pairs. An empty set skips the loop.
    for (SI_Int i = 0; i < n; ++i) {
        auto p = std::make_unique<CSLVariantParameter>();
        if (!Parameter(c, *p, typed))
            return false;
        // The raw pointer is taken before the move. Moving the unique_ptr leaves the parameter at
        // its address, so both lists name the same objects in the same order.
        ps->m_paramPtrs.push_back(p.get());
        ps->m_params.push_back(std::move(p));
    }
    // Custom sets can nest: Common calls back into CustomPSet with this set as the owner, so the
    // recursion is as deep as the file nests them.
    if (!Common(ps, model, t))
        return false;
    owner->AddCustomPSet(ps);
    return true;
}

// Like the other builders that return an element, this gives null only after a failure has been
// recorded, so a caller passes the null or false on without a message of its own.
CSLTransform* Builder::Transform(CSLModel* m, const CdotXSITemplate* t)
{
    auto* tr = m_s.Make<CSLTransform>(m, t, SI_TRANSFORM);
    tr->SetName(t->GetInstanceName());
    Cursor c(t, *this);
    // Nine numbers: scaling, rotation, translation. The rotation is stored as written; no angle
    // unit is applied here.
    if (!c.Vec3(tr->m_scale, "the scaling") || !c.Vec3(tr->m_rotation, "the rotation") ||
        !c.Vec3(tr->m_translation, "the translation"))
        return nullptr;
    if (!Common(tr, m, t))
        return nullptr;
    return tr;
}

// Expects ten numbers in fixed order: position, interest, roll, field of view, near and far. All
// are required.
CSLCamera* Builder::Camera(CSLModel* m, const CdotXSITemplate* t)
{
    auto* cam = m_s.Make<CSLCamera>(m, t, SI_CAMERA);
    cam->SetName(t->GetInstanceName());
    Cursor c(t, *this);
    if (!c.Vec3(cam->m_position, "the position") || !c.Vec3(cam->m_interest, "the interest") ||
        !c.Float(cam->m_roll, "the roll") || !c.Float(cam->m_fov, "the field of view") ||
        !c.Float(cam->m_near, "the near plane") || !c.Float(cam->m_far, "the far plane"))
        return nullptr;
    if (!Common(cam, m, t))
        return nullptr;
    return cam;
}

// Used for the form nested in a light and for the one written beside it in a model. The first four
// values are required; the later ones may stop after any field, and those left out keep what the
// element was created with.
CSLLightInfo* Builder::LightInfo(CSLModel* m, const CdotXSITemplate* t)
{
    auto* li = m_s.Make<CSLLightInfo>(m, t, SI_LIGHT_INFO);
    li->SetName(t->GetInstanceName());
    Cursor c(t, *this);
    SI_Int b;
    if (!c.Int(b, "falloff active"))
        return nullptr;
    li->m_falloffActive = b != 0;
    if (!c.Int(li->m_mode, "the falloff mode") || !c.Float(li->m_start, "the falloff start") ||
        !c.Float(li->m_end, "the falloff end"))
        return nullptr;
    // The shadow and energy fields are absent from short (older) forms.
    if (!c.AtEnd()) {
        if (!c.Int(b, "shadows active"))
            return nullptr;
        li->m_shadows = b != 0;
    }
    // The end is tested before each optional field, so a missing one is accepted while a present
    // one of the wrong kind still fails.
    if (!c.AtEnd() && !c.Float(li->m_umbra, "the umbra"))
        return nullptr;
    if (!c.AtEnd()) {
        if (!c.Int(b, "light as energy"))
            return nullptr;
        li->m_lightAsEnergy = b != 0;
    }
    if (!c.AtEnd() && !c.Float(li->m_energyFactor, "the energy factor"))
        return nullptr;
    if (!c.AtEnd() && !c.Float(li->m_intensity, "the intensity"))
        return nullptr;
    if (!Common(li, m, t))
        return nullptr;
    return li;
}

// The type comes first in the file and decides which class to create, so it is read before the
// element exists. Colour and position follow for all four types; what comes after them depends on
// the type.
CSLLight* Builder::Light(CSLModel* m, const CdotXSITemplate* t)
{
    Cursor c(t, *this);
    SI_Int type;
    if (!c.Int(type, "the light type"))
        return nullptr;
    CSLLight* l = nullptr;
    switch (type) {
    case 0:
        l = m_s.Make<CSLPointLight>(m, t, SI_POINT_LIGHT);
        break;
    case 1:
        l = m_s.Make<CSLDirectionalLight>(m, t, SI_DIRECTIONAL_LIGHT);
        break;
    case 2:
        l = m_s.Make<CSLSpotLight>(m, t, SI_SPOT_LIGHT);
        break;
    case 3:
        l = m_s.Make<CSLInfiniteLight>(m, t, SI_INFINITE_LIGHT);
        break;
    default:
        FailTemplate(t, "SI_Light: unknown light type " + std::to_string(type) + " (0 to 3 exist)");
        return nullptr;
    }
    l->SetName(t->GetInstanceName());
    if (!c.Color3(l->m_color, "the colour") || !c.Vec3(l->m_position, "the position"))
        return nullptr;
    // Directional and infinite lights both carry an orientation. The cast for type 3 relies on
    // CSLInfiniteLight deriving from CSLDirectionalLight.
    if (type == 1 || type == 3) {
        auto* d = static_cast<CSLDirectionalLight*>(l);
        if (!c.Vec3(d->m_direction, "the orientation"))
            return nullptr;
    } else if (type == 2) {
        auto* s = static_cast<CSLSpotLight*>(l);
        if (!c.Vec3(s->m_interest, "the interest") || !c.Float(s->m_cone, "the cone angle") ||
            !c.Float(s->m_spread, "the spread angle"))
            return nullptr;
    }
    // If several are nested, the last one stays linked. Run fills m_info from light info written
    // beside the light only when this loop has left it null.
    for (SI_Int i = 0; i < t->GetChildCount(); ++i)
        if (t->Child(i)->Type() == "SI_LightInfo" && !(l->m_info = LightInfo(m, t->Child(i))))
            return nullptr;
    if (!Common(l, m, t))
        return nullptr;
    return l;
}

// Arrays of a shape: count, "TYPE" (a UV set may add its name), then the values.
CSLBaseShape* Builder::Shape(CSLModel* m, const CdotXSITemplate* t)
{
    // The class and tag follow the file's version, from 350 on the newer one; the values are read
    // the same way for both.
    CSLBaseShape* sh = Version() >= 350 ? static_cast<CSLBaseShape*>(m_s.Make<CSLShape_35>(m, t, SI_SHAPE_35))
                                        : static_cast<CSLBaseShape*>(m_s.Make<CSLShape>(m, t, SI_SHAPE));
    sh->SetName(t->GetInstanceName());
    Cursor c(t, *this);
    // Stays 0 when the file leaves the count out. The loop below then runs only on finding array
    // headers.
    SI_Int nArrays = 0;
    CSIBCString order;
    // Some exporters leave the array count out and start with the order.
    if (!c.PeekIsString() && !c.Int(nArrays, "the number of arrays"))
        return nullptr;
    if (!c.String(order, "the shape order"))
        return nullptr;
    if (IEquals(order.View(), "INDEXED"))
        sh->m_shapeType = CSLBaseShape::SI_INDEXED;
    else if (!IEquals(order.View(), "ORDERED"))
        return FailTemplate(t, "SI_Shape: expected \"ORDERED\" or \"INDEXED\", found \"" + order.Str() + "\""), nullptr;
    const bool indexed = sh->m_shapeType == CSLBaseShape::SI_INDEXED;
    // Goes on while arrays are announced, and beyond that as long as a number followed by a
    // string, the start of another array, comes next. A file that announces 1 array and holds 2
    // gets both read; one that announces 3 and holds 2 fails below.
    for (SI_Int a = 0; a < nArrays || (!c.AtEnd() && c.Peek().IsNumber() && c.PeekIsString(1)); ++a) {
        if (c.AtEnd())
            return c.FailHere("announces " + std::to_string(nArrays) + " arrays, found " + std::to_string(a)), nullptr;
        // Remembered because the messages further down concern this count, by which time the
        // cursor has moved on.
        uint32_t countAt = c.Peek().Offset();
        SI_Int n;
        CSIBCString kind, projection;
        if (!c.Int(n, "an array's count") || !c.String(kind, "an array's type"))
            return nullptr;
        // A prefix match, so numbered sets such as "TEX_COORD_UV0" are accepted too. The set's
        // name is an optional string after the type.
        bool uv = IStartsWith(kind.View(), "TEX_COORD_UV");
        if (uv && c.PeekIsString() && !c.String(projection, "the UV set name"))
            return nullptr;
        // Floats per entry: 3 for positions and normals, 4 for colours, 2 for UVs. Zero marks an
        // unknown type and is refused below, which also keeps the stride from being 0 in the
        // division.
        SI_Int width = IEquals(kind.View(), "POSITION") || IEquals(kind.View(), "NORMAL") ? 3
                       : IEquals(kind.View(), "COLOR")                                    ? 4
                       : uv                                                               ? 2
                                                                                          : 0;
        if (!width)
            return FailAt(countAt, "SI_Shape: unknown array type \"" + kind.Str() + "\""), nullptr;
        // In an indexed shape every entry is preceded by its index, so a position takes 4 values
        // instead of 3.
        SI_Int stride = width + (indexed ? 1 : 0);
        // The values run up to the next array's count and type (or the end).
        SI_Int run = c.NumericRun();
        // A string after the run is the next array's type, and the number just before it that
        // array's count, which does not belong here. Two ordered positions followed by a "NORMAL"
        // array give a run of 7, of which 6 are data; as the last array they give a run of 6, all
        // of it data.
        SI_Int data = c.PeekIsString(run) && run > 0 ? run - 1 : run;
        if (n < 0 || int64_t(n) * stride > data)
            return FailAt(countAt, "SI_Shape: " + kind.Str() + " count " + std::to_string(n) + " needs " +
                                       std::to_string(int64_t(n) * stride) + " values, but only " +
                                       std::to_string(data) + " follow"),
                   nullptr;
        if (int64_t(n) * stride < data) {
            // A count that is too small is accepted when the values still fall into whole entries.
            if (data % stride != 0)
                return FailAt(countAt, "SI_Shape: " + kind.Str() + " count " + std::to_string(n) +
                                           " does not match the " + std::to_string(data) + " values that follow"),
                       nullptr;
            // With a count of 1, a stride of 3 and 6 values, the array is taken as 2 entries.
            // Without this, the loop would stop early and the leftover numbers would be mistaken
            // for the next array's header.
            n = data / stride;
        }
        if (width == 3)
            (IEquals(kind.View(), "POSITION") ? sh->m_vertices : sh->m_normals).reserve(n);
        if (width == 4)
            sh->m_colors.reserve(n);
        // Non-null exactly for UV arrays, which are the ones of width 2; the last branch of the
        // entry loop depends on that. The array lives on the heap, so the pointer outlasts the
        // growth of the lists it is put in.
        CSLUVCoordArray* uva = nullptr;
        if (uv) {
            auto arr = std::make_unique<CSLUVCoordArray>();
            arr->m_projection = projection;
            arr->m_uv.reserve(n);
            uva = arr.get();
            sh->m_uvArrayPtrs.push_back(uva);
            sh->m_uvArrays.push_back(std::move(arr));
        }
        for (SI_Int i = 0; i < n; ++i) {
            SI_Int idx = i;
            if (indexed && !c.Int(idx, "an index"))
                return nullptr;
            SI_Float f[4] = {0, 0, 0, 0};
            for (SI_Int k = 0; k < width; ++k)
                if (!c.Float(f[k], kind.GetText()))
                    return nullptr;
            // Values are appended in file order even in an indexed shape; the index does not
            // choose the slot. The separate indexed lists keep each index together with its value
            // for callers that need it.
            if (width == 3) {
                CSIBCVector3D v{f[0], f[1], f[2]};
                bool pos = IEquals(kind.View(), "POSITION");
                (pos ? sh->m_vertices : sh->m_normals).push_back(v);
                if (indexed)
                    (pos ? sh->m_indexedVertices : sh->m_indexedNormals).push_back({idx, v});
            } else if (width == 4) {
                CSIBCColorf col{f[0], f[1], f[2], f[3]};
                sh->m_colors.push_back(col);
                if (indexed)
                    sh->m_indexedColors.push_back({idx, col});
            } else {
                CSIBCVector2D v{f[0], f[1]};
                uva->m_uv.push_back(v);
                if (indexed)
                    uva->m_indexed.push_back({idx, v});
            }
        }
    }
    if (!Common(sh, m, t))
        return nullptr;
    return sh;
}

namespace {
// The index arrays a list carries besides positions, in the order its flags name them.
struct ListFlags {
    // The order holds one letter per named attribute. Its size plus one, for the positions, is the
    // number of index arrays a list contains.
    bool normal = false, color = false;
    SI_Int uvSets = 0;
    std::vector<char> order;  // 'N', 'C', 'U'
};
// Splits the text at '|'. "NORMAL|COLOR|TEX_COORD_UV0" gives the order N, C, U and one UV set. An
// empty text or an empty piece adds nothing, so a list with positions alone is valid. Blanks are
// not trimmed, and an unknown word returns false, since its index array could not be placed.
bool ParseFlags(std::string_view s, ListFlags& f)
{
    while (!s.empty()) {
        size_t bar = s.find('|');
        std::string_view w = s.substr(0, bar);
        if (IEquals(w, "NORMAL"))
            f.normal = true, f.order.push_back('N');
        else if (IEquals(w, "COLOR"))
            f.color = true, f.order.push_back('C');
        else if (IStartsWith(w, "TEX_COORD_UV"))
            ++f.uvSets, f.order.push_back('U');
        else if (!w.empty())
            return false;
        if (bar == std::string_view::npos)
            break;
        s.remove_prefix(bar + 1);
    }
    return true;
}

// Positions, then the arrays the flags name, each of count indices.
bool ReadIndexArrays(Cursor& c, CSLIndexedList& l, const ListFlags& f, size_t count)
{
    // Sizes the vector before reading, so the caller must already have checked that count indices
    // per array are really there. The arrays stand one whole after another, not interleaved per
    // corner.
    auto read = [&](std::vector<SI_Int>& out, const char* what) {
        out.resize(count);
        for (auto& v : out)
            if (!c.Int(v, what))
                return false;
        return true;
    };
    if (!read(l.m_vertexIndices, "a vertex index"))
        return false;
    for (char k : f.order) {
        if (k == 'N' && !read(l.m_normalIndices, "a normal index"))
            return false;
        if (k == 'C' && !read(l.m_colorIndices, "a colour index"))
            return false;
        if (k == 'U') {
            // Each UV set gets a vector of its own, in the order the flags name them.
            l.m_uvIndices.emplace_back();
            if (!read(l.m_uvIndices.back(), "a UV index"))
                return false;
        }
    }
    return true;
}
}  // namespace

// Layout: triangle count, flags, material name, then one array of 3 * count indices for the
// positions and one for each flag. The material is kept as a name here; Resolve turns it into a
// pointer.
CSLTriangleList* Builder::TriangleList(CSLModel* m, const CdotXSITemplate* t)
{
    auto* tl = m_s.Make<CSLTriangleList>(m, t, SI_TRIANGLE_LIST);
    tl->SetName(t->GetInstanceName());
    Cursor c(t, *this);
    SI_Int n;
    CSIBCString flags;
    // Guards the empty template, where there is no value whose offset could be taken.
    uint32_t countAt = c.AtEnd() ? t->Offset() : c.Peek().Offset();
    if (!c.Int(n, "the triangle count") || !c.String(flags, "the attribute flags") ||
        !c.String(tl->m_materialName, "the material name"))
        return nullptr;
    ListFlags f;
    if (!ParseFlags(flags.View(), f))
        return FailTemplate(t, "SI_TriangleList: unknown flags \"" + flags.Str() + "\""), nullptr;
    SI_Int arrays = 1 + SI_Int(f.order.size());
    // Two triangles with "NORMAL" have two arrays and need 2 * 3 * 2 = 12 indices. Computed in 64
    // bits so a large count can't wrap and slip under the limit.
    int64_t need = int64_t(n) * 3 * arrays;
    if (n < 0 || need > c.Remaining())
        return FailAt(countAt, "SI_TriangleList: triangle count " + std::to_string(n) + " needs " +
                                   std::to_string(need) + " indices, but only " + std::to_string(c.Remaining()) +
                                   " follow"),
               nullptr;
    // As in Shape, a count that is too small gives way to the data if it divides into whole
    // triangles. With 2 arrays, a count of 1 and 12 indices left, 12 % 6 is 0 and the count
    // becomes 12 / 6 = 2.
    if (need < c.Remaining()) {
        if (c.Remaining() % (3 * arrays) != 0)
            return FailAt(countAt, "SI_TriangleList: triangle count " + std::to_string(n) + " does not match the " +
                                       std::to_string(c.Remaining()) + " indices that follow"),
                   nullptr;
        n = c.Remaining() / (3 * arrays);
    }
    if (!ReadIndexArrays(c, *tl, f, size_t(n) * 3) || !Common(tl, m, t))
        return nullptr;
    // Registered only after it was read in full; Resolve goes through m_lists to link the
    // materials.
    m_lists.push_back(tl);
    return tl;
}

// Layout: polygon count, flags, material name, total corner count, one size per polygon, then the
// index arrays of total entries each. A quad and a triangle with positions alone have sizes 4 and
// 3, a total of 7, and 2 + 7 = 9 values after the total.
CSLPolygonList* Builder::PolygonList(CSLModel* m, const CdotXSITemplate* t)
{
    auto* pl = m_s.Make<CSLPolygonList>(m, t, SI_POLYGON_LIST);
    pl->SetName(t->GetInstanceName());
    Cursor c(t, *this);
    SI_Int n, total;
    CSIBCString flags;
    if (!c.Int(n, "the polygon count") || !c.String(flags, "the attribute flags") ||
        !c.String(pl->m_materialName, "the material name"))
        return nullptr;
    ListFlags f;
    if (!ParseFlags(flags.View(), f))
        return FailTemplate(t, "SI_PolygonList: unknown flags \"" + flags.Str() + "\""), nullptr;
    SI_Int arrays = 1 + SI_Int(f.order.size());
    if (!c.Count(total, arrays, "corner count", 0))
        return nullptr;
    // Count has covered the index arrays alone. This adds the polygon sizes that precede them and
    // must pass before the resize below.
    if (n < 0 || int64_t(n) + int64_t(total) * arrays > c.Remaining() + 0)
        return c.FailHere("polygon count " + std::to_string(n) + " and corner count " + std::to_string(total) +
                          " need more values than the " + std::to_string(c.Remaining()) + " that follow"),
               nullptr;
    pl->m_polygonSizes.resize(n);
    int64_t sum = 0;
    for (auto& s : pl->m_polygonSizes) {
        if (!c.Int(s, "a polygon's corner count"))
            return nullptr;
        // Fewer than 3 corners is no polygon. The test also rules out negative sizes, which could
        // otherwise cancel out in the sum.
        if (s < 3)
            return c.FailHere("a polygon with " + std::to_string(s) + " corners"), nullptr;
        sum += s;
    }
    // The sizes are what divides the flat index arrays into polygons, so they must add up to
    // exactly the announced total.
    if (sum != total)
        return c.FailHere("the polygons have " + std::to_string(sum) + " corners, but the list announces " +
                          std::to_string(total)),
               nullptr;
    if (!ReadIndexArrays(c, *pl, f, size_t(total)) || !Common(pl, m, t))
        return nullptr;
    m_lists.push_back(pl);
    return pl;
}

// Three strings, then a count and that many indices. Count with one value per item bounds the
// resize that follows.
CSLCluster* Builder::Cluster(CSLModel* m, const CdotXSITemplate* t)
{
    auto* cl = m_s.Make<CSLCluster>(m, t, SI_CLUSTER);
    cl->SetName(t->GetInstanceName());
    Cursor c(t, *this);
    SI_Int n;
    if (!c.String(cl->m_reference, "the reference") || !c.String(cl->m_weighting, "the weighting") ||
        !c.String(cl->m_clusterType, "the cluster type") || !c.Count(n, 1, "index count"))
        return nullptr;
    cl->m_indices.resize(n);
    for (auto& v : cl->m_indices)
        if (!c.Int(v, "an index"))
            return nullptr;
    if (!Common(cl, m, t))
        return nullptr;
    return cl;
}

// Collects the key shapes in file order, each built by the same Shape method a mesh uses. The
// curve that drives them may be nested here, or written in the model and attached by Run later.
CSLShapeAnimation* Builder::ShapeAnimation(CSLModel* m, const CdotXSITemplate* t)
{
    auto* sa = m_s.Make<CSLShapeAnimation>(m, t, SI_SHAPE_ANIMATION);
    sa->SetName(t->GetInstanceName());
    Cursor c(t, *this);
    if (c.PeekIsString()) {
        CSIBCString interp;
        // The result needs no check: a quoted string was just seen, and that is something String
        // accepts.
        c.String(interp, "the interpolation");
        // Any word not listed is taken as linear, and this choice affects no storage layout.
        sa->m_interpolation = IEquals(interp.View(), "CONSTANT")  ? SI_CONSTANT
                              : IEquals(interp.View(), "HERMITE") ? SI_HERMITE
                              : IEquals(interp.View(), "CUBIC")   ? SI_CUBIC
                                                                  : SI_LINEAR;
    }
    for (SI_Int i = 0; i < t->GetChildCount(); ++i) {
        const CdotXSITemplate* ch = t->Child(i);
        if (ch->Type() == "SI_Shape") {
            CSLBaseShape* s = Shape(m, ch);
            if (!s)
                return nullptr;
            sa->m_shapes.push_back(s);
        }
    }
    if (!Common(sa, m, t))
        return nullptr;
    return sa;
}

// Reads no values of its own and works only through its children. Lists and clusters accumulate,
// whereas a later shape animation replaces an earlier one.
CSLMesh* Builder::Mesh(CSLModel* m, const CdotXSITemplate* t)
{
    auto* mesh = m_s.Make<CSLMesh>(m, t, SI_MESH);
    mesh->SetName(t->GetInstanceName());
    for (SI_Int i = 0; i < t->GetChildCount(); ++i) {
        const CdotXSITemplate* ch = t->Child(i);
        std::string_view ty = ch->Type();
        if (ty == "SI_Shape") {
            CSLBaseShape* s = Shape(m, ch);
            if (!s)
                return nullptr;
            // The first shape is the mesh's geometry. Further ones are still built, so errors in
            // them end the read, but they aren't linked to the mesh.
            if (!mesh->m_shape)
                mesh->m_shape = s;
        } else if (ty == "SI_TriangleList") {
            CSLTriangleList* l = TriangleList(m, ch);
            if (!l)
                return nullptr;
            mesh->m_triangleLists.push_back(l);
        } else if (ty == "SI_PolygonList") {
            CSLPolygonList* l = PolygonList(m, ch);
            if (!l)
                return nullptr;
            mesh->m_polygonLists.push_back(l);
        } else if (ty == "SI_Cluster") {
            CSLCluster* cl = Cluster(m, ch);
            if (!cl)
                return nullptr;
            mesh->m_clusters.push_back(cl);
        } else if (ty == "SI_ShapeAnimation") {
            CSLShapeAnimation* sa = ShapeAnimation(m, ch);
            if (!sa)
                return nullptr;
            mesh->m_shapeAnimation = sa;
        }
    }
    if (!Common(mesh, m, t))
        return nullptr;
    return mesh;
}

// Only the file name is required. A 3.x texture may stop there, or after mapping type, width and
// height, and the fields it leaves out keep what the element was created with.
CSLTexture2D* Builder::Texture2D(CSLModel* m, const CdotXSITemplate* t)
{
    auto* tx = m_s.Make<CSLTexture2D>(m, t, SI_TEXTURE_2D);
    tx->SetName(t->GetInstanceName());
    Cursor c(t, *this);
    if (!c.String(tx->m_imageFile, "the image file"))
        return nullptr;
    // 1.x textures give the file name only reliably; 3.x ones the mapping, size, crop, repeats.
    if (!Legacy() && c.Remaining() >= 3) {
        if (!c.Int(tx->m_mappingType, "the mapping type") || !c.Int(tx->m_width, "the image width") ||
            !c.Int(tx->m_height, "the image height"))
            return nullptr;
        // The block below takes 5 + 2 + 2 + 4 = 13 values, so this bound keeps its reads from
        // running past the end. Shorter forms leave repeats, scales and offsets untouched.
        if (c.Remaining() >= 14) {
            c.Skip(5);  // crop rectangle, UV swap
            if (!c.Int(tx->m_uRepeat, "the U repeat") || !c.Int(tx->m_vRepeat, "the V repeat"))
                return nullptr;
            c.Skip(2);  // alternation
            if (!c.Float(tx->m_uScale, "the U scale") || !c.Float(tx->m_vScale, "the V scale") ||
                !c.Float(tx->m_uOffset, "the U offset") || !c.Float(tx->m_vOffset, "the V offset"))
                return nullptr;
        }
    }
    if (!Common(tx, m, t))
        return nullptr;
    return tx;
}

// Expects 15 values in fixed order: diffuse with alpha (4), specular decay, specular (3), emissive
// (3), shading model, ambient (3). The model is null for materials from a library or from the top
// level.
CSLMaterial* Builder::Material(CSLModel* m, const CdotXSITemplate* t)
{
    auto* mat = m_s.Make<CSLMaterial>(m, t, SI_MATERIAL);
    mat->SetName(t->GetInstanceName());
    Cursor c(t, *this);
    if (!c.Color4(mat->m_diffuse, "the diffuse colour") || !c.Float(mat->m_specularDecay, "the specular decay") ||
        !c.Color3(mat->m_specular, "the specular colour") || !c.Color3(mat->m_emissive, "the emissive colour") ||
        !c.Int(mat->m_shadingModel, "the shading model") || !c.Color3(mat->m_ambient, "the ambient colour"))
        return nullptr;
    // Only the first nested texture is built; once m_texture is set, the later ones are skipped
    // without being read.
    for (SI_Int i = 0; i < t->GetChildCount(); ++i)
        if (t->Child(i)->Type() == "SI_Texture2D" && !mat->m_texture && !(mat->m_texture = Texture2D(m, t->Child(i))))
            return nullptr;
    if (!Common(mat, m, t))
        return nullptr;
    return mat;
}

// Two blocks of values: the parameters, each a (name, type, value) triple, and then an optional
// list of connections. What a connection leads to is kept as a name until Resolve.
CSLXSIShader* Builder::XSIShader(CSLModel* m, const CdotXSITemplate* t)
{
    auto* sh = m_s.Make<CSLXSIShader>(m, t, SI_XSI_SHADER);
    sh->SetName(t->GetInstanceName());
    Cursor c(t, *this);
    SI_Int n;
    if (!c.String(sh->m_progID, "the ProgID") || !c.Int(sh->m_outputType, "the output type") ||
        !c.Count(n, 3, "parameter count"))
        return nullptr;
    for (SI_Int i = 0; i < n; ++i) {
        auto p = std::make_unique<CSLVariantParameter>();
        // Always read as typed, to match the 3 values per parameter that Count has checked.
        if (!Parameter(c, *p, true))
            return nullptr;
        sh->m_paramPtrs.push_back(p.get());
        sh->m_params.push_back(std::move(p));
    }
    if (!c.AtEnd()) {
        SI_Int nc;
        uint32_t at = c.Peek().Offset();
        if (!c.Int(nc, "the connection count"))
            return nullptr;
        // Connections are (parameter, target, "SHADER"|"IMAGE") triples; some writers leave the kind out.
        bool triples = int64_t(nc) * 3 == c.Remaining();
        // The connections must use up the values exactly, since only the total tells the two
        // layouts apart: for a count of 2, six values mean triples and four mean pairs.
        if (nc < 0 || (!triples && int64_t(nc) * 2 != c.Remaining()))
            return FailAt(at, "XSI_Shader: connection count " + std::to_string(nc) + " does not match the " +
                                  std::to_string(c.Remaining()) + " values that follow"),
                   nullptr;
        for (SI_Int i = 0; i < nc; ++i) {
            auto cp = std::make_unique<CSLShaderConnectionPoint>();
            if (!c.String(cp->m_name, "a connected parameter") || !c.String(cp->m_target, "a connection target"))
                return nullptr;
            if (triples && !c.String(cp->m_typeName, "a connection kind"))
                return nullptr;
            // In the pair layout the kind is empty and this gives "other". Resolve then decides by
            // looking the target up among the images and shaders.
            cp->m_connectionType =
                IEquals(cp->m_typeName.View(), "SHADER")  ? CSLShaderConnectionPoint::SI_SHADER_CONNECTION
                : IEquals(cp->m_typeName.View(), "IMAGE") ? CSLShaderConnectionPoint::SI_IMAGE_CONNECTION
                                                          : CSLShaderConnectionPoint::SI_OTHER_CONNECTION;
            sh->m_connectionPtrs.push_back(cp.get());
            sh->m_connections.push_back(std::move(cp));
        }
    }
    if (!Common(sh, m, t))
        return nullptr;
    return sh;
}

// Holds pairs of connection point and shader name, with the shaders themselves nested as
// templates. The names are looked up only among this material's own shaders, and only in Resolve,
// because the pairs come before the shaders are built.
CSLXSIMaterial* Builder::XSIMaterial(const CdotXSITemplate* t)
{
    auto* mat = m_s.Make<CSLXSIMaterial>(nullptr, t, SI_XSI_MATERIAL);
    mat->SetName(t->GetInstanceName());
    Cursor c(t, *this);
    SI_Int n;
    if (!c.Count(n, 2, "connection point count"))
        return nullptr;
    for (SI_Int i = 0; i < n; ++i) {
        auto cp = std::make_unique<CSLConnectionPoint>();
        if (!c.String(cp->m_name, "a connection point name") || !c.String(cp->m_shaderName, "a connected shader"))
            return nullptr;
        mat->m_connectionPtrs.push_back(cp.get());
        mat->m_connections.push_back(std::move(cp));
    }
    for (SI_Int i = 0; i < t->GetChildCount(); ++i) {
        if (t->Child(i)->Type() != "XSI_Shader")
            continue;
        CSLXSIShader* sh = XSIShader(nullptr, t->Child(i));
        if (!sh)
            return nullptr;
        mat->m_shaders.push_back(sh);
    }
    if (!Common(mat, nullptr, t))
        return nullptr;
    // Puts the material on the list Resolve works through; without this its connections would keep
    // null shaders.
    m_xsiMaterials.push_back(mat);
    return mat;
}

bool Builder::MaterialLibrary(const CdotXSITemplate* t)
{
    // A file may have several library templates. The first creates the library and gives it its
    // name, and the others add to it.
    if (!m_s.m_materialLibrary) {
        m_s.m_materialLibrary = m_s.Make<CSLMaterialLibrary>(nullptr, t, SI_MATERIAL_LIBRARY);
        m_s.m_materialLibrary->SetName(t->GetInstanceName());
    }
    auto* lib = m_s.m_materialLibrary;
    // The announced count is informative only: the materials are the nested templates.
    for (SI_Int i = 0; i < t->GetChildCount(); ++i) {
        const CdotXSITemplate* ch = t->Child(i);
        CSLBaseMaterial* mat = nullptr;
        if (ch->Type() == "SI_Material")
            mat = Material(nullptr, ch);
        else if (ch->Type() == "XSI_Material")
            mat = XSIMaterial(ch);
        else
            continue;
        if (!mat)
            return false;
        // Both kinds of material go into one list in file order. When names repeat, the earlier
        // entry wins, in Resolve as well as in FindMaterial.
        lib->m_materials.push_back(mat);
    }
    return Common(lib, nullptr, t);
}

bool Builder::ImageLibrary(const CdotXSITemplate* t)
{
    // As with materials, later library templates add to the library the first one created.
    if (!m_s.m_imageLibrary) {
        m_s.m_imageLibrary = m_s.Make<CSLImageLibrary>(nullptr, t, SI_IMAGE_LIBRARY);
        m_s.m_imageLibrary->SetName(t->GetInstanceName());
    }
    for (SI_Int i = 0; i < t->GetChildCount(); ++i) {
        const CdotXSITemplate* ch = t->Child(i);
        if (ch->Type() != "XSI_Image" && ch->Type() != "SI_Image")
            continue;
        auto* img = m_s.Make<CSLImage>(nullptr, ch, SI_IMAGE);
        img->SetName(ch->GetInstanceName());
        Cursor c(ch, *this);
        if (!c.String(img->m_sourceFile, "the source file"))
            return false;
        // The three sizes are optional and positional. If the next value is no number, none of the
        // three tests steps over it, so the sizes simply end there without an error.
        if (!c.AtEnd() && c.Peek().IsNumber() && !c.Int(img->m_width, "the width"))
            return false;
        if (!c.AtEnd() && c.Peek().IsNumber() && !c.Int(img->m_height, "the height"))
            return false;
        if (!c.AtEnd() && c.Peek().IsNumber() && !c.Int(img->m_channels, "the channel count"))
            return false;
        if (!Common(img, nullptr, ch))
            return false;
        m_s.m_imageLibrary->m_images.push_back(img);
    }
    return Common(m_s.m_imageLibrary, nullptr, t);
}

// Reads the weights and keeps the two model names as text. The models may stand later in the file
// than this list, so the pointers are set in Resolve.
bool Builder::EnvelopeList(const CdotXSITemplate* t)
{
    if (!m_s.m_envelopeList) {
        m_s.m_envelopeList = m_s.Make<CSLEnvelopeList>(nullptr, t, SI_ENVELOPE_LIST);
        m_s.m_envelopeList->SetName(t->GetInstanceName());
    }
    for (SI_Int i = 0; i < t->GetChildCount(); ++i) {
        const CdotXSITemplate* ch = t->Child(i);
        if (ch->Type() != "SI_Envelope")
            continue;
        auto* env = m_s.Make<CSLEnvelope>(nullptr, ch, SI_ENVELOPE);
        env->SetName(ch->GetInstanceName());
        Cursor c(ch, *this);
        SI_Int n;
        if (!c.String(env->m_envelopeName, "the enveloped model") || !c.String(env->m_deformerName, "the deformer") ||
            !c.Count(n, 2, "weight count"))
            return false;
        // Each weight is a (vertex index, weight) pair, and Count has checked for both values. The
        // vertex index is stored as a float, just like the weight.
        env->m_weights.resize(n);
        for (auto& w : env->m_weights)
            if (!c.Float(w.m_fVertexIndex, "a vertex index") || !c.Float(w.m_fWeight, "a weight"))
                return false;
        if (!Common(env, nullptr, ch))
            return false;
        m_s.m_envelopeList->m_envelopes.push_back(env);
        m_envelopes.push_back(env);
    }
    return Common(m_s.m_envelopeList, nullptr, t);
}

// Builds one action for each XSI_Action child and ignores the others. An action's start and end
// times are optional.
CSLMixer* Builder::Mixer(CSLModel* m, const CdotXSITemplate* t)
{
    auto* mx = m_s.Make<CSLMixer>(m, t, SI_MIXER);
    mx->SetName(t->GetInstanceName());
    for (SI_Int i = 0; i < t->GetChildCount(); ++i) {
        const CdotXSITemplate* ch = t->Child(i);
        if (ch->Type() != "XSI_Action")
            continue;
        auto* act = m_s.Make<CSLAction>(m, ch, SI_ACTION);
        act->SetName(ch->GetInstanceName());
        Cursor c(ch, *this);
        if (c.PeekIsString())
            c.Skip();  // the action's own name, when written
        if (!c.AtEnd() && c.Peek().IsNumber() && !c.Float(act->m_start, "the start time"))
            return nullptr;
        if (!c.AtEnd() && c.Peek().IsNumber() && !c.Float(act->m_end, "the end time"))
            return nullptr;
        // Curves sit directly in the action or in its tracks and clips: gather them at any depth.
        std::vector<const CdotXSITemplate*> stack{ch};
        // An explicit stack in place of recursion, so deep nesting costs heap. Children are walked
        // backwards so that the containers pushed come off again in file order. Custom sets are
        // not pushed: CustomPSet builds what is nested in them, and their curves belong to the
        // set, not to the action.
        while (!stack.empty()) {
            const CdotXSITemplate* x = stack.back();
            stack.pop_back();
            for (SI_Int k = x->GetChildCount() - 1; k >= 0; --k) {
                const CdotXSITemplate* y = x->Child(k);
                if (y->Type() == "SI_FCurve") {
                    if (!FCurve(act, m, y))
                        return nullptr;
                } else if (y->Type() == "XSI_CustomPSet") {
                    if (!CustomPSet(act, m, y))
                        return nullptr;
                } else {
                    stack.push_back(y);
                }
            }
        }
        mx->m_actions.push_back(act);
    }
    return mx;
}

// Creates a model and links it in both directions, from child to parent and from parent to child.
// A null template is allowed, for the scene root and for the models Run wraps around loose
// primitives; the caller names those afterwards.
CSLModel* Builder::NewModel(const CdotXSITemplate* t, CSLModel* parent)
{
    auto* m = m_s.Make<CSLModel>(parent, t, SI_MODEL);
    m->SetName(t ? t->GetInstanceName() : std::string());
    m->m_parent = parent;
    if (parent)
        parent->m_children.push_back(m);
    // Every model is listed, since Resolve searches these for envelope and animation names.
    m_models.push_back(m);
    return m;
}

// Handles one child template of a model. Nested models are not built here but pushed with m as
// their parent, for the loop in Run to take up. Types it does not know are kept in m_unknown, so
// they never make a read fail.
bool Builder::ModelChild(CSLModel* m, const CdotXSITemplate* c,
                         std::vector<std::pair<const CdotXSITemplate*, CSLModel*>>& stack)
{
    std::string_view ty = c->Type();
    // The first primitive becomes the model's; later ones are built and checked but not linked. A
    // null means that the builder has already recorded its failure.
    auto setPrimitive = [&](CSLPrimitive* p) {
        if (!p)
            return false;
        if (!m->m_primitive)
            m->m_primitive = p;
        return true;
    };
    if (ty == "SI_Model" || ty == "Frame") {
        stack.push_back({c, m});
    } else if (ty == "SI_Transform") {
        // With two transforms and neither named BASEPOSE, the first finds m_transform empty and
        // becomes the pose, and the second finds it taken and becomes the base pose. If a BASEPOSE
        // one comes first, m_basePose is set and the next goes to m_transform.
        CSLTransform* tr = Transform(m, c);
        if (!tr)
            return false;
        // The base pose is the transform named so (or the second one); the first other one is the pose.
        bool base = IStartsWith(c->Name(), "BASEPOSE") || (m->m_transform && !m->m_basePose);
        (base ? m->m_basePose : m->m_transform) = tr;
    } else if (ty == "FrameTransformMatrix") {
        return LegacyFrameTransform(m, c);
    } else if (ty == "SI_Visibility") {
        auto* v = m_s.Make<CSLVisibility>(m, c, SI_VISIBILITY);
        v->SetName(c->GetInstanceName());
        Cursor cur(c, *this);
        if (!cur.Int(v->m_visibility, "the visibility") || !Common(v, m, c))
            return false;
        m->m_visibility = v;
    } else if (ty == "SI_GlobalMaterial") {
        auto* g = m_s.Make<CSLGlobalMaterial>(m, c, SI_GLOBAL_MATERIAL);
        g->SetName(c->GetInstanceName());
        Cursor cur(c, *this);
        if (!cur.String(g->m_materialName, "the material name"))
            return false;
        if (!cur.AtEnd() && !cur.String(g->m_propagation, "the propagation"))
            return false;
        m->m_globalMaterial = g;
        // The material library may come later in the file, so only the name is known now; Resolve
        // fills in the pointer.
        m_globalMaterials.push_back(g);
    } else if (ty == "SI_Mesh") {
        return setPrimitive(Mesh(m, c));
    } else if (ty == "Mesh") {
        return setPrimitive(LegacyMesh(m, c));
    } else if (ty == "SI_Camera") {
        return setPrimitive(Camera(m, c));
    } else if (ty == "SI_Light") {
        return setPrimitive(Light(m, c));
    } else if (ty == "SI_Null") {
        auto* n = m_s.Make<CSLNull>(m, c, SI_NULL_OBJECT);
        n->SetName(c->GetInstanceName());
        return Common(n, m, c) && setPrimitive(n);
    } else if (ty == "SI_LightInfo") {
        CSLLightInfo* li = LightInfo(m, c);
        if (!li)
            return false;
        // Attached to the model's light once the model is complete.
        m_modelLightInfo[m] = li;
    } else if (ty == "SI_Cluster") {
        CSLCluster* cl = Cluster(m, c);
        if (!cl)
            return false;
        // Relies on file order: the cluster joins the mesh only if the mesh was built before it.
        if (auto* mesh = dynamic_cast<CSLMesh*>(m->m_primitive))
            mesh->m_clusters.push_back(cl);
    } else if (ty == "SI_FCurve") {
        // The curve belongs to the model. For cameras and lights, Run afterwards adds the matching
        // ones to the primitive too.
        return FCurve(m, m, c);
    } else if (ty == "XSI_CustomPSet") {
        return CustomPSet(m, m, c);
    } else if (ty == "XSI_Mixer") {
        CSLMixer* mx = Mixer(m, c);
        if (!mx)
            return false;
        m->m_mixer = mx;
    } else {
        m->m_unknown.push_back(c);
    }
    return true;
}

// Builds the whole scene in three steps: the angle unit, then all top-level templates with the
// model tree under them, then the links by name. Returns false after the first failure, with the
// error filled in; the caller discards what was built so far.
bool Builder::Run()
{
    // The root has no template and no parent. It must exist before anything else because top-level
    // models, loose primitives, custom sets and unknown templates all hang on it.
    m_s.m_root = NewModel(nullptr, nullptr);
    m_s.m_root->SetName("Scene_Root");
    const CdotXSITemplate* root = m_doc.Root();
    // Scene-wide elements first: the angle unit is needed by the 1.x matrix decomposition.
    for (SI_Int i = 0; i < root->GetChildCount(); ++i) {
        const CdotXSITemplate* t = root->Child(i);
        if (t->Type() != "SI_Angle")
            continue;
        auto* a = m_s.Make<CSLAngle>(nullptr, t, SI_ANGLE);
        a->SetName(t->GetInstanceName());
        Cursor c(t, *this);
        if (!c.Int(a->m_angleType, "the angle unit") || !Common(a, nullptr, t))
            return false;
        m_s.m_angle = a;
        m_anglesInRadians = a->m_angleType == CSLAngle::SI_RADIANS;
    }
    std::vector<std::pair<const CdotXSITemplate*, CSLModel*>> stack;
    for (SI_Int i = 0; i < root->GetChildCount(); ++i) {
        const CdotXSITemplate* t = root->Child(i);
        std::string_view ty = t->Type();
        if (ty == "SI_Angle") {
            // read above
        } else if (ty == "SI_FileInfo") {
            auto* fi = m_s.Make<CSLFileInfo>(nullptr, t, SI_FILE_INFO);
            fi->SetName(t->GetInstanceName());
            Cursor c(t, *this);
            CSIBCString* fields[] = {&fi->m_projectName, &fi->m_userName, &fi->m_savedDateTime, &fi->m_originator};
            // Each field may be missing, but only from the end: they are filled in the order of
            // the array above.
            for (auto* f : fields)
                if (!c.AtEnd() && !c.String(*f, "a file-info field"))
                    return false;
            m_s.m_fileInfo = fi;
        } else if (ty == "SI_Scene") {
            auto* si = m_s.Make<CSLSceneInfo>(nullptr, t, SI_SCENE_INFO);
            si->SetName(t->GetInstanceName());
            Cursor c(t, *this);
            CSIBCString timing;
            if (!c.String(timing, "the timing") || !c.Float(si->m_start, "the start") || !c.Float(si->m_end, "the end"))
                return false;
            if (!c.AtEnd() && !c.Float(si->m_frameRate, "the frame rate"))
                return false;
            // Any timing word other than SECONDS counts as frames.
            si->m_timing = IEquals(timing.View(), "SECONDS") ? CSLSceneInfo::SI_SECONDS : CSLSceneInfo::SI_FRAMES;
            if (!Common(si, nullptr, t))
                return false;
            m_s.m_sceneInfo = si;
        } else if (ty == "SI_CoordinateSystem") {
            auto* cs = m_s.Make<CSLCoordinateSystem>(nullptr, t, SI_COORDINATE_SYSTEM);
            cs->SetName(t->GetInstanceName());
            Cursor c(t, *this);
            // The element's own array fixes how many values are required; none of them is
            // optional.
            for (auto& v : cs->m_values)
                if (!c.Int(v, "an axis value"))
                    return false;
            m_s.m_coordinateSystem = cs;
        } else if (ty == "SI_Ambience") {
            auto* am = m_s.Make<CSLAmbience>(nullptr, t, SI_AMBIENCE);
            am->SetName(t->GetInstanceName());
            Cursor c(t, *this);
            if (!c.Color3(am->m_color, "the ambient colour") || !Common(am, nullptr, t))
                return false;
            m_s.m_ambience = am;
        } else if (ty == "SI_Fog") {
            auto* fog = m_s.Make<CSLFog>(nullptr, t, SI_FOG);
            fog->SetName(t->GetInstanceName());
            Cursor c(t, *this);
            if (!c.Int(fog->m_fogType, "the fog type") || !c.Color3(fog->m_color, "the fog colour") ||
                !c.Float(fog->m_near, "the near distance") || !c.Float(fog->m_far, "the far distance") ||
                !Common(fog, nullptr, t))
                return false;
            m_s.m_fog = fog;
        } else if (ty == "SI_MaterialLibrary") {
            if (!MaterialLibrary(t))
                return false;
        } else if (ty == "XSI_ImageLibrary" || ty == "SI_ImageLibrary") {
            if (!ImageLibrary(t))
                return false;
        } else if (ty == "SI_EnvelopeList") {
            if (!EnvelopeList(t))
                return false;
        } else if (ty == "SI_Material") {
            // 1.x files may name materials at the top, for meshes to refer to with "{ name }".
            CSLMaterial* mat = Material(nullptr, t);
            if (!mat)
                return false;
            // Such a file may have no library template, so one is made without a template. The
            // material goes into the library because that is where Resolve and FindMaterial
            // search.
            if (!m_s.m_materialLibrary) {
                m_s.m_materialLibrary = m_s.Make<CSLMaterialLibrary>(nullptr, nullptr, SI_MATERIAL_LIBRARY);
                m_s.m_materialLibrary->SetName("MaterialLibrary");
            }
            m_s.m_materialLibrary->m_materials.push_back(mat);
        } else if (ty == "AnimationSet") {
            if (!LegacyAnimationSet(t))
                return false;
        } else if (ty == "SI_Model" || ty == "Frame") {
            // The loop at the end of this same pass empties the stack, so each top-level model is
            // finished, with all its descendants, before the next template is looked at.
            stack.push_back({t, m_s.m_root});
        } else if (ty == "SI_Camera" || ty == "SI_Light" || ty == "SI_Mesh" || ty == "Mesh") {
            // Primitives outside any model (1.x cameras and lights): each gets a model of its own.
            CSLModel* m = NewModel(nullptr, m_s.m_root);
            m->SetName(t->GetInstanceName());
            // ModelChild needs a stack, but none of the primitive types that lead here pushes
            // anything on it.
            std::vector<std::pair<const CdotXSITemplate*, CSLModel*>> none;
            if (!ModelChild(m, t, none))
                return false;
        } else if (ty == "XSI_CustomPSet") {
            if (!CustomPSet(m_s.m_root, nullptr, t))
                return false;
        } else {
            m_s.m_root->m_unknown.push_back(t);
        }
        if (m_failed)
            return false;
        // Models, depth first, parents before children, in file order.
        while (!stack.empty()) {
            // Copied and not bound by reference, because pop_back destroys the entry.
            auto [mt, parent] = stack.back();
            stack.pop_back();
            // Models directly under the root have depth 1; the root itself has no entry in
            // m_depth. A parent's entry is always there, since a model is on record before its
            // children are taken off the stack. Depth 1000 still passes and 1001 is refused.
            size_t depth = parent == m_s.m_root ? 1 : m_depth[parent] + 1;
            if (depth > kMaxModelDepth)
                return FailTemplate(mt, "models nested deeper than " + std::to_string(kMaxModelDepth) + " levels");
            CSLModel* m = NewModel(mt, parent);
            m_depth[m] = depth;
            // Marks where this model's children begin on the stack, so the reversal below leaves
            // the entries of its ancestors alone.
            size_t before = stack.size();
            for (SI_Int k = 0; k < mt->GetChildCount(); ++k)
                if (!ModelChild(m, mt->Child(k), stack))
                    return false;
            // The children A, B, C were pushed in that order, and C would come off first.
            // Reversed, A is on top and file order is kept.
            std::reverse(stack.begin() + before, stack.end());
            // Light info and camera or light curves written beside the primitive belong to it.
            if (auto* l = dynamic_cast<CSLLight*>(m->m_primitive)) {
                // Light info nested in the light itself takes precedence over this one.
                auto it = m_modelLightInfo.find(m);
                if (it != m_modelLightInfo.end() && !l->m_info)
                    l->m_info = it->second;
            }
            // A shape animation keyed by a curve written in the model.
            if (auto* mesh = dynamic_cast<CSLMesh*>(m->m_primitive))
                if (mesh->m_shapeAnimation && !mesh->m_shapeAnimation->GetFCurveCount())
                    if (CSLBaseFCurve* w = m->GetSpecificFCurve(SI_SHAPE_WEIGHT))
                        mesh->m_shapeAnimation->AddFCurve(w);
            // Depends on the numbering of the curve type constants: those up to SI_ORIENTATION_Z
            // are taken as the light and camera curves. Each is added by pointer and stays in the
            // model's list as well. The primitive has its own list, so the loop over the model's
            // is not disturbed.
            if (dynamic_cast<CSLLight*>(m->m_primitive) || dynamic_cast<CSLCamera*>(m->m_primitive))
                for (SI_Int k = 0; k < m->GetFCurveCount(); ++k)
                    if (m->GetFCurveList()[k]->GetFCurveType() <= SI_ORIENTATION_Z)
                        m->m_primitive->AddFCurve(m->GetFCurveList()[k]);
        }
    }
    // Comes last because a name may refer to an element that stands later in the file.
    Resolve();
    return !m_failed;
}

// Replaces names by pointers. A name that leads nowhere is no error: the pointer is null and the
// name stays readable, so importers have to test the pointer.
void Builder::Resolve()
{
    // The keys are views into the elements' own names, so no name may change while these maps are
    // in use. emplace keeps the first entry, so of several models with one name the earliest built
    // wins.
    std::unordered_map<std::string_view, CSLModel*> byName, byBare;
    for (CSLModel* m : m_models) {
        byName.emplace(m->Name().View(), m);
        byBare.emplace(Bare(m->Name().View()), m);
    }
    auto model = [&](std::string_view n) -> CSLModel* {
        // The exact name goes first, so "MDL-Hips" and "Hips" stay distinct if both exist. Only
        // then are prefixes ignored on both sides: a link to "frm-Hips" finds a model called
        // "MDL-Hips", since both reduce to "Hips".
        if (auto it = byName.find(n); it != byName.end())
            return it->second;
        if (auto it = byBare.find(Bare(n)); it != byBare.end())
            return it->second;
        return nullptr;
    };
    for (CSLEnvelope* e : m_envelopes) {
        e->m_envelope = model(e->m_envelopeName.View());
        e->m_deformer = model(e->m_deformerName.View());
    }
    // Name maps keep every link a constant-time look-up, however many materials or images.
    std::unordered_map<std::string_view, CSLBaseMaterial*> materials;
    // Of materials with the same name, the first in the library is used.
    if (CSLMaterialLibrary* lib = m_s.m_materialLibrary)
        for (CSLBaseMaterial* mat : lib->m_materials)
            materials.emplace(mat->Name().View(), mat);
    auto material = [&](std::string_view n) -> CSLBaseMaterial* {
        auto it = materials.find(n);
        return it == materials.end() ? nullptr : it->second;
    };
    // A list that already has a material keeps it, and one without a material name is left
    // unlinked instead of being matched with an unnamed material.
    for (CSLIndexedList* l : m_lists)
        if (!l->m_material && l->m_materialName.GetLength())
            l->m_material = material(l->m_materialName.View());
    for (CSLGlobalMaterial* g : m_globalMaterials)
        g->m_material = material(g->m_materialName.View());
    std::unordered_map<std::string_view, CSLImage*> images;
    if (m_s.m_imageLibrary)
        for (CSLImage* img : m_s.m_imageLibrary->m_images)
            images.emplace(img->Name().View(), img);
    for (CSLXSIMaterial* mat : m_xsiMaterials) {
        // Rebuilt for each material, so shaders of the same name in different materials do not get
        // mixed up.
        std::unordered_map<std::string_view, CSLXSIShader*> shaders;
        for (CSLXSIShader* s : mat->m_shaders)
            shaders.emplace(s->Name().View(), s);
        auto shader = [&](std::string_view n) -> CSLXSIShader* {
            auto it = shaders.find(n);
            return it == shaders.end() ? nullptr : it->second;
        };
        for (auto* cp : mat->m_connectionPtrs)
            cp->m_shader = shader(cp->m_shaderName.View());
        for (CSLXSIShader* s : mat->m_shaders) {
            for (auto* cp : s->m_connectionPtrs) {
                // Both candidates are looked up before the kind is settled, because a connection
                // without a written kind is classified by which of them exists.
                auto imgIt = images.find(cp->m_target.View());
                CSLImage* img = imgIt == images.end() ? nullptr : imgIt->second;
                CSLXSIShader* other = shader(cp->m_target.View());
                // Only a kind that was left out is guessed, and an image wins over a shader of the
                // same name. A written but unknown kind has a non-empty m_typeName, so it stays
                // "other" and gets neither pointer.
                if (cp->m_connectionType == CSLShaderConnectionPoint::SI_OTHER_CONNECTION &&
                    cp->m_typeName.GetLength() == 0)
                    cp->m_connectionType = img     ? CSLShaderConnectionPoint::SI_IMAGE_CONNECTION
                                           : other ? CSLShaderConnectionPoint::SI_SHADER_CONNECTION
                                                   : CSLShaderConnectionPoint::SI_OTHER_CONNECTION;
                if (cp->m_connectionType == CSLShaderConnectionPoint::SI_IMAGE_CONNECTION)
                    cp->m_image = img;
                if (cp->m_connectionType == CSLShaderConnectionPoint::SI_SHADER_CONNECTION)
                    cp->m_shader = other;
            }
        }
    }
    // Done through the same look-up as the envelopes, so the prefix rule applies here too. A curve
    // whose frame isn't found is attached to no model.
    for (auto& [frame, curve] : m_legacyCurves)
        if (CSLModel* m = model(frame))
            m->AddFCurve(curve);
}

}  // namespace xsi_detail

// ---- elements -------------------------------------------------------------------------------

CSLTemplate::CSLTemplate(CSLScene* scene, CSLModel* model, const CdotXSITemplate* tmpl, ETemplateType type)
    : m_scene(scene), m_parentModel(model), m_template(tmpl), m_type(type)
{
}

// Returns the first curve of that type, or null. Curves of unknown type all share
// SI_PARAMETER_FCURVE, so GetParameterFCurve is the way to tell those apart.
CSLBaseFCurve* CSLTemplate::GetSpecificFCurve(SI_Int type) const
{
    for (auto* c : m_fcurves)
        if (c->GetFCurveType() == type)
            return c;
    return nullptr;
}

// Compares the type name exactly, case included. For templates that held several curves, that name
// includes the axis, as in "SCALING-X". A null name is treated as empty.
CSLBaseFCurve* CSLTemplate::GetParameterFCurve(const SI_Char* name) const
{
    std::string_view n = name ? name : "";
    for (auto* c : m_fcurves)
        if (n == c->GetFCurveTypeName())
            return c;
    return nullptr;
}

// These four getters view the flat float storage as key structs. Each answers only for its own
// interpolation and gives null otherwise or when there are no keys, because the records differ in
// size: 2, 2, 4 and 6 floats, as Builder::FCurve lays them out. The pointer holds until the key
// storage is resized.
SLConstantKey* CSLBaseFCurve::GetConstantKeyListPtr()
{
    return m_interpolation == SI_CONSTANT && m_keyCount ? reinterpret_cast<SLConstantKey*>(m_keys.data()) : nullptr;
}
SLLinearKey* CSLBaseFCurve::GetLinearKeyListPtr()
{
    return m_interpolation == SI_LINEAR && m_keyCount ? reinterpret_cast<SLLinearKey*>(m_keys.data()) : nullptr;
}
SLHermiteKey* CSLBaseFCurve::GetHermiteKeyListPtr()
{
    return m_interpolation == SI_HERMITE && m_keyCount ? reinterpret_cast<SLHermiteKey*>(m_keys.data()) : nullptr;
}
SLCubicKey* CSLBaseFCurve::GetCubicKeyListPtr()
{
    return m_interpolation == SI_CUBIC && m_keyCount ? reinterpret_cast<SLCubicKey*>(m_keys.data()) : nullptr;
}

// A linear, case-sensitive search that returns the first match or null. Resolve builds a map
// instead, as it has many names to look up.
CSLImage* CSLImageLibrary::FindImage(std::string_view name) const
{
    for (auto* i : m_images)
        if (i->Name().View() == name)
            return i;
    return nullptr;
}

CSLBaseMaterial* CSLMaterialLibrary::FindMaterial(std::string_view name) const
{
    for (auto* m : m_materials)
        if (m->Name().View() == name)
            return m;
    return nullptr;
}

// Shared by shaders and custom sets. The name must match exactly; a null name is treated as empty,
// and the first of several equal names is returned.
static CSLVariantParameter* FindParameter(const std::vector<CSLVariantParameter*>& params, const SI_Char* name)
{
    std::string_view n = name ? name : "";
    for (auto* p : params)
        if (p->m_name.View() == n)
            return p;
    return nullptr;
}

CSLVariantParameter* CSLXSIShader::ParameterFromName(const SI_Char* name) const
{
    return FindParameter(m_paramPtrs, name);
}

CSLVariantParameter* CSLCustomPSet::ParameterFromName(const SI_Char* name) const
{
    return FindParameter(m_paramPtrs, name);
}

CSLScene::CSLScene() = default;
CSLScene::~CSLScene() = default;

// Elements go before the document, because they keep pointers to its templates. The last error and
// the file name are left alone; Open and OpenFromMemory reset those after calling this.
void CSLScene::Close()
{
    ClearElements();
    m_document.reset();
    m_pending.clear();
    m_opened = false;
}

// The members below point at elements in the list cleared first, so each must be reset or it would
// dangle. A new scene-wide element needs its line here as well. The document is kept.
void CSLScene::ClearElements()
{
    m_elements.clear();
    m_root = nullptr;
    m_fileInfo = nullptr;
    m_sceneInfo = nullptr;
    m_angle = nullptr;
    m_coordinateSystem = nullptr;
    m_ambience = nullptr;
    m_fog = nullptr;
    m_envelopeList = nullptr;
    m_imageLibrary = nullptr;
    m_materialLibrary = nullptr;
}

// Loads the whole file into m_pending and parses nothing; Read does that. Whatever an earlier read
// built is discarded at once, even if opening then fails.
SI_Error CSLScene::Open(const SI_Char* fileName)
{
    Close();
    m_error = XSIError();
    m_fileName = fileName ? fileName : "";
    m_error.file = m_fileName;
    std::error_code ec;
    // Tested separately because on some systems a directory can be opened as a stream and fails
    // only later, with a less helpful message. The error code overload keeps a bad path from
    // throwing.
    if (std::filesystem::is_directory(m_fileName, ec)) {
        m_error.message = "cannot read the file: it is a directory";
        return SI_ERR_FILE_OPEN;
    }
    // Opened at the end so that tellg gives the size, and in binary mode so that this size equals
    // the number of bytes read.
    std::ifstream in(m_fileName, std::ios::binary | std::ios::ate);
    if (!in) {
        m_error.message = "cannot open the file";
        return SI_ERR_FILE_OPEN;
    }
    std::streamoff size = in.tellg();
    if (size < 0) {
        m_error.message = "cannot read the file";
        return SI_ERR_FILE_OPEN;
    }
    // Offsets are 32-bit. The limit is 4294967280, 16 below 2 to the power of 32, which leaves a
    // little room above the last offset.
    if (static_cast<uint64_t>(size) >= 0xFFFFFFF0ull) {
        m_error.message = "file larger than 4 GB";
        return SI_ERR_TOO_LARGE;
    }
    m_pending.resize(static_cast<size_t>(size));
    in.seekg(0);
    // An empty file skips the read and still counts as opened. If fewer bytes arrive than
    // announced, the buffer is dropped so that no partial text stays behind.
    if (size && !in.read(m_pending.data(), size)) {
        m_pending.clear();
        m_error.message = "cannot read the file";
        return SI_ERR_FILE_OPEN;
    }
    m_opened = true;
    return SI_SUCCESS;
}

// The counterpart of Open for data already in memory. The bytes are copied, so the caller may
// release them on return; the name serves only for error messages.
SI_Error CSLScene::OpenFromMemory(const void* data, size_t size, const SI_Char* name)
{
    Close();
    m_error = XSIError();
    m_fileName = name ? name : "";
    m_error.file = m_fileName;
    if (size >= 0xFFFFFFF0ull) {
        m_error.message = "file larger than 4 GB";
        return SI_ERR_TOO_LARGE;
    }
    m_pending.assign(static_cast<const char*>(data), size);
    m_opened = true;
    return SI_SUCCESS;
}

// Parses the loaded text into a document and builds the elements from it. It works once per
// successful Open.
SI_Error CSLScene::Read()
{
    if (!m_opened) {
        m_error.message = "Read without a successfully opened file";
        return SI_ERR_NOT_OPEN;
    }
    // Cleared up front, since the text is moved away below: a second Read reports SI_ERR_NOT_OPEN
    // instead of parsing an empty buffer.
    m_opened = false;
    SI_Error code = SI_SUCCESS;
    m_document = CdotXSIDocument::Parse(std::move(m_pending), m_error, code);
    // A moved-from string has an unspecified content, so it is given a defined empty one.
    m_pending = std::string();
    if (!m_document)
        return code;
    xsi_detail::Builder b(*this, *m_document, m_error);
    if (!b.Run()) {
        // A failed build leaves elements half linked, so all are discarded. The document stays
        // until the next Close or Open.
        ClearElements();
        return SI_ERR_CONTENT;
    }
    return SI_SUCCESS;
}

// Gives a fixed name for messages and listings. Lights share one template name, so the class is
// added in brackets. Unknown codes give "?" and not null, so the result can be printed without a
// test.
const char* XSIElementTypeName(SI_Int type)
{
    switch (type) {
    case SI_GENERIC:
        return "generic";
    case SI_ANGLE:
        return "SI_Angle";
    case SI_AMBIENCE:
        return "SI_Ambience";
    case SI_ACTION:
        return "XSI_Action";
    case SI_CAMERA:
        return "SI_Camera";
    case SI_CLUSTER:
        return "SI_Cluster";
    case SI_COORDINATE_SYSTEM:
        return "SI_CoordinateSystem";
    case SI_CUSTOM_PSET:
        return "XSI_CustomPSet";
    case SI_ENVELOPE:
        return "SI_Envelope";
    case SI_ENVELOPE_LIST:
        return "SI_EnvelopeList";
    case SI_FCURVE:
        return "SI_FCurve";
    case SI_POINT_LIGHT:
        return "SI_Light(point)";
    case SI_FILE_INFO:
        return "SI_FileInfo";
    case SI_FOG:
        return "SI_Fog";
    case SI_GLOBAL_MATERIAL:
        return "SI_GlobalMaterial";
    case SI_IMAGE:
        return "XSI_Image";
    case SI_IMAGE_LIBRARY:
        return "XSI_ImageLibrary";
    case SI_LIGHT_INFO:
        return "SI_LightInfo";
    case SI_MATERIAL_LIBRARY:
        return "SI_MaterialLibrary";
    case SI_MODEL:
        return "SI_Model";
    case SI_NULL_OBJECT:
        return "SI_Null";
    case SI_DIRECTIONAL_LIGHT:
        return "SI_Light(directional)";
    case SI_POLYGON_LIST:
        return "SI_PolygonList";
    case SI_SCENE_INFO:
        return "SI_Scene";
    case SI_MATERIAL:
        return "SI_Material";
    case SI_SHAPE_ANIMATION:
        return "SI_ShapeAnimation";
    case SI_MESH:
        return "SI_Mesh";
    case SI_TEXTURE_2D:
        return "SI_Texture2D";
    case SI_TRANSFORM:
        return "SI_Transform";
    case SI_TRIANGLE_LIST:
        return "SI_TriangleList";
    case SI_VISIBILITY:
        return "SI_Visibility";
    case SI_SPOT_LIGHT:
        return "SI_Light(spot)";
    case SI_SHAPE:
        return "SI_Shape";
    case SI_SHAPE_35:
        return "SI_Shape(3.5)";
    case SI_MIXER:
        return "XSI_Mixer";
    case SI_XSI_SHADER:
        return "XSI_Shader";
    case SI_INFINITE_LIGHT:
        return "SI_Light(infinite)";
    case SI_CONNECTION_POINT:
        return "connection point";
    case SI_SHADER_CONNECTION_POINT:
        return "shader connection";
    case SI_XSI_MATERIAL:
        return "XSI_Material";
    }
    return "?";
}

// Exact names are tried first, in any case, so "scaling-x" gives SI_SCALING_X. A name that matches
// nothing is no error: it becomes a parameter curve, and its text remains on the curve for
// GetParameterFCurve.
SI_Int XSIFCurveTypeFromName(std::string_view name)
{
    for (const auto& c : kCurveNames)
        if (IEquals(name, c.name))
            return c.type;
    if (IStartsWith(name, "SHPANIM"))
        return SI_SHAPE_WEIGHT;  // "SHPANIM-1": the shape animation's weight
    return SI_PARAMETER_FCURVE;
}
