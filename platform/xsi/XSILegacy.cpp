// The 1.x layouts mapped onto the same element tree: Frame + FrameTransformMatrix become models
// with transforms, Mesh with its MeshMaterialList and SI_Mesh* attribute templates becomes a mesh
// with a shape and polygon lists (one per material), AnimationSet keys become linear curves.
#include "platform/xsi/XSIBuild.h"

#include <cmath>
#include <unordered_map>

namespace xsi_detail {

namespace {
// Turns 1.x frame matrices, meshes and animation keys into transforms, meshes with polygon lists,
// and curves. Each of the three Builder methods takes one parsed template, reads its numbers in
// file order through a Cursor, and returns false or nullptr as soon as a value is missing or does
// not fit. Two results stay open for later work: polygon lists that know their material by name
// alone go to m_lists, and curves go to m_legacyCurves together with their frame name. Matrices
// and quaternions share one row-vector convention and the same angle formulas, and both depend on
// m_anglesInRadians, which must be settled before they run.
constexpr double kRadToDeg = 57.29577951308232;

// Per-face corner indices of an attribute template (normals, UVs, colours), aligned with the faces.
struct FaceIndices {
    // Stays false while the mesh has no such template; the polygon lists then get no indices for
    // that attribute.
    bool present = false;
    std::vector<SI_Int> corners;  // one per face corner, in face order
};
}  // namespace

// Splits a 4x4 matrix into scale, rotation and translation. The sixteen values are read before the
// transform is made, so a short or malformed matrix adds no transform to the scene.
bool Builder::LegacyFrameTransform(CSLModel* m, const CdotXSITemplate* t)
{
    Cursor c(t, *this);
    double r[16];
    for (double& v : r) {
        SI_Float f;
        if (!c.Float(f, "a matrix value"))
            return false;
        v = f;
    }
    auto* tr = m_s.Make<CSLTransform>(m, t, SI_TRANSFORM);
    tr->SetName(t->GetInstanceName());
    // Row vectors, translation in the fourth row: scale = row lengths, rotation X then Y then Z.
    double sx = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    double sy = std::sqrt(r[4] * r[4] + r[5] * r[5] + r[6] * r[6]);
    double sz = std::sqrt(r[8] * r[8] + r[9] * r[9] + r[10] * r[10]);
    // Determinant of the upper 3x3 part; its sign tells a mirrored frame from a plain one, which
    // the row lengths cannot show.
    double det =
        r[0] * (r[5] * r[10] - r[6] * r[9]) - r[1] * (r[4] * r[10] - r[6] * r[8]) + r[2] * (r[4] * r[9] - r[5] * r[8]);
    if (det < 0)
        sx = -sx;  // a mirror shows as a negative X scale
    // Dividing by the signed lengths leaves a pure rotation, since a mirror is already taken out
    // through sx. A row of length zero is replaced by its identity row, which avoids a division by
    // zero and gives an axis scaled to nothing a defined direction.
    double m00 = sx ? r[0] / sx : 1, m01 = sx ? r[1] / sx : 0, m02 = sx ? r[2] / sx : 0;
    double m11 = sy ? r[5] / sy : 1, m12 = sy ? r[6] / sy : 0;
    double m21 = sz ? r[9] / sz : 0, m22 = sz ? r[10] / sz : 1;
    // Rounding can push -m02 slightly past 1, for example to 1.0000000002, and asin would then
    // return NaN; the clamp prevents that.
    double b = std::asin(std::max(-1.0, std::min(1.0, -m02)));
    double a, cz;
    // Near plus or minus 90 degrees about Y, m00, m01, m12 and m22 all approach zero and X and Z
    // turn about the same axis. The other branch therefore gives the whole turn to X and sets Z to
    // 0.
    if (std::fabs(std::cos(b)) > 1e-6) {
        a = std::atan2(m12, m22);
        cz = std::atan2(m01, m00);
    } else {
        a = std::atan2(-m21, m11);
        cz = 0;
    }
    double k = m_anglesInRadians ? 1.0 : kRadToDeg;
    // Row lengths of huge values may pass the float range: clamp rather than overflow.
    auto f = [](double v) { return float(std::max(-3.0e38, std::min(3.0e38, v))); };
    // Only the scale needs the clamp. The inputs were read as floats, but a row of three values
    // near 3.4e38 has a length of about 5.9e38, which no float can hold.
    tr->m_scale = {f(sx), f(sy), f(sz)};
    tr->m_rotation = {float(a * k), float(b * k), float(cz * k)};
    tr->m_translation = {float(r[12]), float(r[13]), float(r[14])};
    // The first transform of a model stays its current one; a later matrix still gets its own
    // object but does not replace it.
    if (!m->m_transform)
        m->m_transform = tr;
    return true;
}

// Builds the mesh in three passes: vertices and faces from the template's own values, then
// attributes and materials from its children, then one polygon list per material. The face data
// must come first, because the children are checked against the face count and corner counts.
CSLMesh* Builder::LegacyMesh(CSLModel* m, const CdotXSITemplate* t)
{
    auto* mesh = m_s.Make<CSLMesh>(m, t, SI_MESH);
    mesh->SetName(t->GetInstanceName());
    auto* shape = m_s.Make<CSLShape>(m, t, SI_SHAPE);
    shape->SetName(t->GetInstanceName());
    mesh->m_shape = shape;
    Cursor c(t, *this);
    SI_Int nv, nf;
    if (!c.Count(nv, 3, "vertex count"))
        return nullptr;
    shape->m_vertices.resize(nv);
    for (auto& v : shape->m_vertices)
        if (!c.Vec3(v, "a vertex"))
            return nullptr;
    // The smallest face takes four values: its corner count and three vertex indices.
    if (!c.Count(nf, 4, "face count"))
        return nullptr;
    // Faces may differ in size, so the corners go into one flat array and sizes tells where each
    // face ends.
    std::vector<SI_Int> sizes(nf);
    std::vector<SI_Int> corners;
    for (auto& s : sizes) {
        if (!c.Int(s, "a face's corner count"))
            return nullptr;
        if (s < 3)
            return c.FailHere("a face with " + std::to_string(s) + " corners"), nullptr;
        // Checked before the loop, so a wild corner count is reported as such and not as a missing
        // vertex index further on.
        if (s > c.Remaining())
            return c.FailHere("a face of " + std::to_string(s) + " corners, but only " + std::to_string(c.Remaining()) +
                              " values follow"),
                   nullptr;
        for (SI_Int i = 0; i < s; ++i) {
            SI_Int v;
            if (!c.Int(v, "a vertex index"))
                return nullptr;
            corners.push_back(v);
        }
    }
    const size_t totalCorners = corners.size();

    // Attribute templates: items, then per face [face index,] count, indices. Without the face
    // part the attribute is per vertex.
    auto attribute = [&](const CdotXSITemplate* a, SI_Int width, auto&& store, FaceIndices& fi) -> bool {
        Cursor ac(a, *this);
        SI_Int n;
        if (!ac.Count(n, width, "item count"))
            return false;
        for (SI_Int i = 0; i < n; ++i) {
            // Width 3 or 2 leaves the remaining entries at these defaults; colours have width 4
            // and overwrite all of them.
            SI_Float f[4] = {0, 0, 0, 1};
            for (SI_Int k = 0; k < width; ++k)
                if (!ac.Float(f[k], "an attribute value"))
                    return false;
            store(f);
        }
        fi.present = true;
        if (ac.AtEnd()) {
            // The vertex indices serve as attribute indices here, so item i belongs to vertex i.
            fi.corners = corners;
            return true;
        }
        SI_Int faces;
        // Taken before the read, so the messages below point at the face count and not at the
        // value after it.
        uint32_t at = ac.Peek().Offset();
        if (!ac.Int(faces, "the face count"))
            return false;
        if (faces != nf)
            return FailAt(at, std::string(a->Type()) + ": " + std::to_string(faces) + " faces, but the mesh has " +
                                  std::to_string(nf)),
                   false;
        // The number of values left tells the two layouts apart. Two triangles have 6 corners: 8
        // values mean a count per face, 10 mean a face index and a count. The sums are 64-bit so
        // that doubling a large face count cannot overflow.
        int64_t plain = int64_t(totalCorners) + nf, withIndex = int64_t(totalCorners) + 2 * int64_t(nf);
        bool hasFaceIndex = ac.Remaining() == withIndex;
        if (!hasFaceIndex && ac.Remaining() != plain)
            return FailAt(at, std::string(a->Type()) + ": the face part has " + std::to_string(ac.Remaining()) +
                                  " values; the mesh's faces need " + std::to_string(plain) + " or " +
                                  std::to_string(withIndex)),
                   false;
        fi.corners.clear();
        for (SI_Int f = 0; f < nf; ++f) {
            SI_Int skip, cnt;
            if (hasFaceIndex && !ac.Int(skip, "a face index"))
                return false;
            // Peek needs a value to look at; at the end of the values the template's own position
            // is used.
            uint32_t cAt = ac.AtEnd() ? a->Offset() : ac.Peek().Offset();
            if (!ac.Int(cnt, "a face's corner count"))
                return false;
            // The corner arrays must run in step with the mesh's, since the polygon lists below
            // use one running index for vertices and attributes alike.
            if (cnt != sizes[f])
                return FailAt(cAt, std::string(a->Type()) + ": face " + std::to_string(f) + " has " +
                                       std::to_string(cnt) + " corners here, " + std::to_string(sizes[f]) +
                                       " in the mesh"),
                       false;
            for (SI_Int i = 0; i < cnt; ++i) {
                SI_Int v;
                if (!ac.Int(v, "an attribute index"))
                    return false;
                fi.corners.push_back(v);
            }
        }
        return true;
    };

    FaceIndices normals, uvs, colors;
    // -1 means no material; without a MeshMaterialList it stays that way and the mesh gets a
    // single list with no material.
    std::vector<SI_Int> faceMaterial(nf, -1);
    std::vector<std::pair<std::string, CSLBaseMaterial*>> materials;  // name, and the material once known
    for (SI_Int i = 0; i < t->GetChildCount(); ++i) {
        const CdotXSITemplate* ch = t->Child(i);
        std::string_view ty = ch->Type();
        if (ty == "SI_MeshNormals" || ty == "MeshNormals") {
            if (!attribute(
                    ch, 3,
                    [&](SI_Float* f) {
                        shape->m_normals.push_back({f[0], f[1], f[2]});
                    },
                    normals))
                return nullptr;
        } else if (ty == "SI_MeshTextureCoords" || ty == "MeshTextureCoords") {
            auto arr = std::make_unique<CSLUVCoordArray>();
            CSLUVCoordArray* raw = arr.get();
            shape->m_uvArrayPtrs.push_back(raw);
            shape->m_uvArrays.push_back(std::move(arr));
            if (!attribute(
                    ch, 2,
                    [&](SI_Float* f) {
                        raw->m_uv.push_back({f[0], f[1]});
                    },
                    uvs))
                return nullptr;
        } else if (ty == "SI_MeshVertexColors" || ty == "MeshVertexColors") {
            if (!attribute(
                    ch, 4,
                    [&](SI_Float* f) {
                        shape->m_colors.push_back({f[0], f[1], f[2], f[3]});
                    },
                    colors))
                return nullptr;
        } else if (ty == "MeshMaterialList") {
            Cursor mc(ch, *this);
            SI_Int nm, ni;
            if (!mc.Int(nm, "the material count") || !mc.Count(ni, 1, "face index count"))
                return nullptr;
            for (SI_Int f = 0; f < ni; ++f) {
                SI_Int idx;
                if (!mc.Int(idx, "a face's material"))
                    return nullptr;
                if (idx < 0 || idx >= nm)
                    return mc.FailHere("material index " + std::to_string(idx) + " of " + std::to_string(nm)), nullptr;
                // Indices beyond the last face are still read and range-checked, because the
                // material references come after them, but they are not stored.
                if (f < nf)
                    faceMaterial[f] = idx;
            }
            // Fewer indices than faces: the last one holds for the rest.
            for (SI_Int f = std::max<SI_Int>(ni, 1); f < nf; ++f)
                faceMaterial[f] = ni ? faceMaterial[ni - 1] : 0;
            // Materials: nested SI_Material templates, or references "{ name }" to library materials.
            for (SI_Int k = mc.Index(); k < ch->Params().GetCount(); ++k) {
                CdotXSIParam p = ch->Params().Item(k);
                // The position in materials is the number that faces refer to. References are
                // added first and nested templates after them, both in file order.
                if (p.GetKind() == CdotXSIParam::REFERENCE)
                    materials.push_back({p.GetString(), nullptr});
            }
            for (SI_Int k = 0; k < ch->GetChildCount(); ++k) {
                const CdotXSITemplate* mt = ch->Child(k);
                if (mt->Type() != "SI_Material" && mt->Type() != "Material")
                    continue;
                CSLMaterial* mat = Material(m, mt);
                if (!mat)
                    return nullptr;
                // The number is the position the material is about to take, so the first one of an
                // unnamed set ends in _mat0.
                if (mat->Name().GetLength() == 0)
                    mat->SetName(mesh->Name().Str() + "_mat" + std::to_string(materials.size()));
                // Nested materials are moved into a shared library, which is created when the
                // first one turns up and no library exists yet.
                if (!m_s.m_materialLibrary) {
                    m_s.m_materialLibrary = m_s.Make<CSLMaterialLibrary>(nullptr, nullptr, SI_MATERIAL_LIBRARY);
                    m_s.m_materialLibrary->SetName("MaterialLibrary");
                }
                m_s.m_materialLibrary->m_materials.push_back(mat);
                materials.push_back({mat->Name().Str(), mat});
            }
            // The list announced more materials than it holds: faces pointing at an absent one
            // fall back to -1 and not to some other material.
            if (nm > SI_Int(materials.size()) && ni)
                for (SI_Int f = 0; f < nf; ++f)
                    if (faceMaterial[f] >= SI_Int(materials.size()))
                        faceMaterial[f] = -1;
        }
    }

    // One polygon list per material in first-use order, faces in file order (one pass each).
    std::unordered_map<SI_Int, size_t> groupOf;
    // groups and groupFaces run in parallel, and groupOf maps a material to its position in both.
    // Face materials 2, 0, 2 give groups {2, 0} and faces {0, 2} and {1}.
    std::vector<std::vector<SI_Int>> groupFaces;
    std::vector<SI_Int> groups;
    for (SI_Int f = 0; f < nf; ++f) {
        // emplace keeps an existing entry, so the new position is used only when this material has
        // not been seen before.
        auto [it, fresh] = groupOf.emplace(faceMaterial[f], groups.size());
        if (fresh) {
            groups.push_back(faceMaterial[f]);
            groupFaces.emplace_back();
        }
        groupFaces[it->second].push_back(f);
    }
    // Running sum that gives each face its first corner: sizes 3, 4, 3 become 0, 3, 7, 10. The
    // extra last entry lets the loop below read faceStart[f + 1] for the last face too.
    std::vector<size_t> faceStart(nf + 1, 0);
    for (SI_Int f = 0; f < nf; ++f)
        faceStart[f + 1] = faceStart[f] + sizes[f];
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        SI_Int g = groups[gi];
        auto* pl = m_s.Make<CSLPolygonList>(m, t, SI_POLYGON_LIST);
        pl->SetName(mesh->Name().Str() + (groups.size() > 1 ? "-" + std::to_string(g) : std::string()));
        if (g >= 0 && g < SI_Int(materials.size())) {
            pl->m_material = materials[g].second;
            pl->m_materialName.SetText(materials[g].first);
            if (!pl->m_material)
                m_lists.push_back(pl);  // a reference: resolved with the library
        }
        // Adds the one UV index set that the corner loop fills as m_uvIndices[0]; it must exist
        // before the loop starts.
        if (uvs.present)
            pl->m_uvIndices.emplace_back();
        for (SI_Int f : groupFaces[gi]) {
            pl->m_polygonSizes.push_back(sizes[f]);
            for (size_t k = faceStart[f]; k < faceStart[f + 1]; ++k) {
                pl->m_vertexIndices.push_back(corners[k]);
                if (normals.present)
                    pl->m_normalIndices.push_back(normals.corners[k]);
                if (colors.present)
                    pl->m_colorIndices.push_back(colors.corners[k]);
                if (uvs.present)
                    pl->m_uvIndices[0].push_back(uvs.corners[k]);
            }
        }
        mesh->m_polygonLists.push_back(pl);
    }
    if (!Common(mesh, m, t))
        return nullptr;
    return mesh;
}

// Makes three curves, X, Y and Z, from each rotation, scaling or translation key block. A block of
// type 0 for frame arm gives arm-ROTATION-X, arm-ROTATION-Y and arm-ROTATION-Z.
bool Builder::LegacyAnimationSet(const CdotXSITemplate* t)
{
    for (SI_Int i = 0; i < t->GetChildCount(); ++i) {
        const CdotXSITemplate* an = t->Child(i);
        if (an->Type() != "Animation")
            continue;
        std::string frame;
        CdotXSIParams ps = an->Params();
        // The first parameter that is not a number and not empty names the frame, whether it is
        // written as a reference, a word or a string.
        for (SI_Int k = 0; k < ps.GetCount() && frame.empty(); ++k)
            if (!ps.Item(k).IsNumber())
                frame = ps.Item(k).GetString();
        if (frame.empty())
            return FailTemplate(an, "Animation: no frame named (expected '{ frame-name }')");
        for (SI_Int k = 0; k < an->GetChildCount(); ++k) {
            const CdotXSITemplate* key = an->Child(k);
            if (key->Type() != "AnimationKey" && key->Type() != "SI_AnimationKey")
                continue;
            Cursor c(key, *this);
            SI_Int type, n;
            if (!c.Int(type, "the key type") || !c.Count(n, 2, "key count"))
                return false;
            // Any other type leaves base null. Its keys are still read to the end, so a malformed
            // block fails even though no curves come from it.
            const char* base = type == 0 ? "ROTATION" : type == 1 ? "SCALING" : type == 2 ? "TRANSLATION" : nullptr;
            std::vector<std::array<float, 3>> values;
            std::vector<float> times;
            for (SI_Int j = 0; j < n; ++j) {
                SI_Float time;
                SI_Int nv;
                if (!c.Float(time, "a key time") || !c.Int(nv, "a key's value count"))
                    return false;
                if (nv < 0 || nv > c.Remaining())
                    return c.FailHere("a key of " + std::to_string(nv) + " values"), false;
                float v[16] = {};
                // Values past the sixteenth overwrite v[15], so a long key is consumed without
                // writing outside the array and the next key starts at the right place.
                for (SI_Int q = 0; q < nv; ++q)
                    if (!c.Float(q < 16 ? v[q] : v[15], "a key value"))
                        return false;
                std::array<float, 3> out{v[0], v[1], v[2]};
                if (type == 0 && nv == 4) {
                    // A quaternion (w, x, y, z) written as Euler angles X, then Y, then Z.
                    double w = v[0], x = v[1], y = v[2], z = v[3];
                    double len = std::sqrt(w * w + x * x + y * y + z * z);
                    // A quaternion of length zero is left as it is; the matrix below then becomes
                    // the identity and the angles come out as 0.
                    if (len > 0)
                        w /= len, x /= len, y /= len, z /= len;
                    // Same element layout as the rotation in LegacyFrameTransform, so the same
                    // angle formulas apply. For w = x = 0.7071, m12 is 1 and m22 is 0, which gives
                    // 90 degrees about X.
                    double m00 = 1 - 2 * (y * y + z * z), m01 = 2 * (x * y + w * z), m02 = 2 * (x * z - w * y);
                    double m12 = 2 * (y * z + w * x), m22 = 1 - 2 * (x * x + y * y);
                    double m21 = 2 * (y * z - w * x), m11 = 1 - 2 * (x * x + z * z);
                    double b = std::asin(std::max(-1.0, std::min(1.0, -m02))), a, cz;
                    if (std::fabs(std::cos(b)) > 1e-6)
                        a = std::atan2(m12, m22), cz = std::atan2(m01, m00);
                    else
                        a = std::atan2(-m21, m11), cz = 0;
                    double s = m_anglesInRadians ? 1.0 : kRadToDeg;
                    out = {float(a * s), float(b * s), float(cz * s)};
                } else if (nv < 3 && base) {
                    // Short keys are refused for mapped types, as the missing axes would otherwise
                    // silently become 0.
                    return c.FailHere("a key of " + std::to_string(nv) + " values where 3 belong"), false;
                }
                times.push_back(time);
                values.push_back(out);
            }
            if (!base)
                continue;  // matrix keys: not mapped
            static const char* axes[] = {"-X", "-Y", "-Z"};
            for (int ax = 0; ax < 3; ++ax) {
                auto* fc = m_s.Make<CSLFCurve>(nullptr, key, SI_FCURVE);
                fc->SetName(frame + "-" + base + axes[ax]);
                fc->m_objectName.SetText(frame);
                fc->m_typeName.SetText(std::string(base) + axes[ax]);
                fc->m_fcurveType = XSIFCurveTypeFromName(fc->m_typeName.View());
                fc->m_interpolation = SI_LINEAR;
                fc->m_keyCount = n;
                // Keys are stored flat as time, value pairs, so m_keys holds twice m_keyCount
                // floats.
                for (SI_Int j = 0; j < n; ++j) {
                    fc->m_keys.push_back(times[j]);
                    fc->m_keys.push_back(values[j][ax]);
                }
                // The curve was made without a parent, so the frame name is kept beside it to say
                // which frame it moves.
                m_legacyCurves.push_back({frame, fc});
            }
        }
    }
    return true;
}

}  // namespace xsi_detail
