// Element classes read from small fixtures in the shapes real exporters write: each test checks
// the fields an importer reads (values, counts, links between elements, curve keys).
#include "XSITestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

std::string Fixture(const char* name) { return std::string(ZYN_SOURCE_DIR "/tests/platform/xsi/fixtures/") + name; }

// Opens and reads in the order a scene needs. The ASSERT macros work only in a function returning
// void, so the scene is passed in by reference; a failure leaves this helper, not the test that
// called it.
void ReadFixture(CSLScene& s, const char* name)
{
    ASSERT_EQ(s.Open(Fixture(name).c_str()), SI_SUCCESS) << s.GetError().ToString();
    ASSERT_EQ(s.Read(), SI_SUCCESS) << s.GetError().ToString();
}

// Looks through the direct children only and returns the first exact name match, or null when
// there is none. Deeper models need one call per level, as with `MDL-Eye`, which is looked up
// under `MDL-Room`.
CSLModel* Child(CSLModel* m, const char* name)
{
    for (SI_Int i = 0; i < m->GetChildrenCount(); ++i)
        if (std::string(m->GetChildrenList()[i]->GetName()) == name)
            return m->GetChildrenList()[i];
    return nullptr;
}

TEST(XSIElements, SceneWideElementsOf30File)
{
    CSLScene s;
    ReadFixture(s, "cube30.xsi");
    EXPECT_EQ(s.GetVersion(), 300);
    ASSERT_TRUE(s.FileInfo());
    EXPECT_STREQ(s.FileInfo()->GetOriginator(), "PELIX test exporter");
    ASSERT_TRUE(s.SceneInfo());
    EXPECT_EQ(s.SceneInfo()->GetTimingType(), CSLSceneInfo::SI_FRAMES);
    EXPECT_FLOAT_EQ(s.SceneInfo()->GetStart(), 1);
    EXPECT_FLOAT_EQ(s.SceneInfo()->GetEnd(), 100);
    EXPECT_FLOAT_EQ(s.SceneInfo()->GetFrameRate(), 29.97003f);
    ASSERT_TRUE(s.CoordinateSystem());
    EXPECT_EQ(s.CoordinateSystem()->GetHandRotation(), 1);
    EXPECT_EQ(s.CoordinateSystem()->GetVAxis(), 1);
    EXPECT_EQ(s.CoordinateSystem()->GetZAxis(), 5);
    ASSERT_TRUE(s.Angle());
    EXPECT_EQ(s.Angle()->GetAngleType(), CSLAngle::SI_DEGREES);
    ASSERT_TRUE(s.Ambience());
    EXPECT_FLOAT_EQ(s.Ambience()->GetColor().GetB(), 0.4f);
    EXPECT_EQ(s.Ambience()->Type(), SI_AMBIENCE);
}

TEST(XSIElements, ModelTransformsVisibilityAndCurves)
{
    CSLScene s;
    ReadFixture(s, "cube30.xsi");
    CSLModel* room = Child(s.Root(), "MDL-Room");
    ASSERT_TRUE(room);
    EXPECT_EQ(room->Type(), SI_MODEL);
    // Pointer equality: the parent link leads back to the scene's own root object, not to an equal
    // one.
    EXPECT_EQ(room->Parent(), s.Root());
    ASSERT_TRUE(room->Transform());
    EXPECT_STREQ(room->Transform()->GetName(), "SRT-Room");  // prefixes kept as written
    EXPECT_FLOAT_EQ(room->Transform()->GetEulerRotation().GetY(), 90);
    EXPECT_FLOAT_EQ(room->Transform()->GetTranslation().GetZ(), -5);
    ASSERT_TRUE(room->GetBasePose());
    EXPECT_STREQ(room->GetBasePose()->GetName(), "BASEPOSE-Room");
    ASSERT_TRUE(room->Visibility());
    EXPECT_EQ(room->Visibility()->GetVisibility(), 1);
    ASSERT_TRUE(room->GlobalMaterial());
    // The model refers to the very object held in the material library, so an importer can use the
    // pointer as a key and convert each shared material once.
    EXPECT_EQ(room->GlobalMaterial()->GetMaterial(), s.GetMaterialLibrary()->GetMaterialList()[0]);

    CSLBaseFCurve* ty = room->GetSpecificFCurve(SI_TRANSLATION_Y);
    ASSERT_TRUE(ty);
    EXPECT_EQ(ty->GetInterpolationType(), SI_LINEAR);
    ASSERT_EQ(ty->GetKeyCount(), 2);
    ASSERT_TRUE(ty->GetLinearKeyListPtr());
    // Asking for a key type the curve does not have gives null. A reader has to look at the
    // interpolation type first and then take the matching key list, here the linear one.
    EXPECT_FALSE(ty->GetHermiteKeyListPtr());
    EXPECT_FLOAT_EQ(ty->GetLinearKeyListPtr()[1].m_fTime, 100);
    EXPECT_FLOAT_EQ(ty->GetLinearKeyListPtr()[1].m_fValue, 2.5f);
    CSLBaseFCurve* ry = room->GetSpecificFCurve(SI_ROTATION_Y);
    // The `&&` tests the curve before asking it for keys, so a missing curve fails the assertion
    // instead of being dereferenced.
    ASSERT_TRUE(ry && ry->GetHermiteKeyListPtr());
    SLHermiteKey k = ry->GetHermiteKeyListPtr()[1];
    EXPECT_FLOAT_EQ(k.m_fTime, 50);
    EXPECT_FLOAT_EQ(k.m_fValue, 180);
    EXPECT_FLOAT_EQ(k.m_fInTangent, 1);
    EXPECT_FLOAT_EQ(k.m_fOutTangent, 0);
    // A channel without animation has no curve at all: the lookup gives null, not a curve with
    // zero keys, so callers must test the pointer before reading keys.
    EXPECT_FALSE(room->GetSpecificFCurve(SI_SCALING_X));
}

TEST(XSIElements, MeshWithPolygonListAndMaterial)
{
    CSLScene s;
    ReadFixture(s, "cube30.xsi");
    // `Primitive()` returns a base element, so the cast doubles as the type check: it yields null
    // for a different primitive, and the assertion below stops the test.
    auto* mesh = dynamic_cast<CSLMesh*>(Child(s.Root(), "MDL-Room")->Primitive());
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->Type(), SI_MESH);
    EXPECT_STREQ(mesh->GetName(), "MSH-Cube");
    CSLBaseShape* sh = mesh->Shape();
    ASSERT_TRUE(sh);
    EXPECT_EQ(sh->Type(), SI_SHAPE);
    EXPECT_EQ(sh->GetVertexCount(), 8);
    EXPECT_FLOAT_EQ(sh->GetVertexListPtr()[7].GetZ(), 1);
    EXPECT_EQ(sh->GetNormalCount(), 6);
    ASSERT_EQ(sh->GetUVCoordArrayCount(), 1);
    // `GetUVCoordCount` is reached through `CSLShape`, and `static_cast` checks nothing at run
    // time. It relies on the element being of type `SI_SHAPE`, which is what the check above looks
    // at.
    EXPECT_EQ(static_cast<CSLShape*>(sh)->GetUVCoordCount(), 4);
    EXPECT_FLOAT_EQ(sh->GetUVCoordArray(0)->GetUVCoordListPtr()[2].GetY(), 1);
    EXPECT_EQ(mesh->GetTriangleListCount(), 0);
    ASSERT_EQ(mesh->GetPolygonListCount(), 1);
    CSLPolygonList* pl = mesh->PolygonLists()[0];
    EXPECT_EQ(pl->GetPolygonCount(), 6);
    // 24 is 6 polygons with 4 corners each. The index lists are flat, with one entry per corner,
    // so entry 4 is the first corner of the second polygon and entry 23 the last corner of the
    // sixth. With mixed polygon sizes, the start of a polygon is the sum of the vertex counts
    // before it.
    EXPECT_EQ(pl->GetVertexCount(), 24);
    EXPECT_EQ(pl->GetPolygonVertexCountListPtr()[5], 4);
    EXPECT_EQ(pl->GetVertexIndicesPtr()[4], 4);
    EXPECT_EQ(pl->GetNormalIndicesPtr()[23], 5);
    // An attribute the list does not index gives a null pointer, so test it before indexing. UV
    // sets are counted instead, because a list can have several.
    EXPECT_FALSE(pl->GetColorIndicesPtr());
    ASSERT_EQ(pl->GetUVArrayCount(), 1);
    EXPECT_EQ(pl->GetUVIndicesPtr(0)[3], 3);
    ASSERT_TRUE(pl->GetMaterial());
    EXPECT_EQ(pl->GetMaterial()->Type(), SI_MATERIAL);
}

TEST(XSIElements, ClassicMaterialAndTexture)
{
    CSLScene s;
    ReadFixture(s, "cube30.xsi");
    ASSERT_TRUE(s.GetMaterialLibrary());
    ASSERT_EQ(s.GetMaterialLibrary()->GetMaterialCount(), 1);
    auto* m = dynamic_cast<CSLMaterial*>(s.GetMaterialLibrary()->GetMaterialList()[0]);
    ASSERT_TRUE(m);
    // The plain number is the one xsi-dump prints in front of the element, `[24]` for a material.
    // The camera and light tests compare plain numbers as well, so renumbering the enum shows up
    // here.
    EXPECT_EQ(m->Type(), 24);
    EXPECT_FLOAT_EQ(m->GetDiffuseColor().GetG(), 0.6f);
    EXPECT_FLOAT_EQ(m->GetSpecularDecay(), 50);
    EXPECT_FLOAT_EQ(m->GetSpecularColor().GetR(), 1);
    EXPECT_EQ(m->GetShadingModel(), 2);
    EXPECT_FLOAT_EQ(m->GetAmbientColor().GetB(), 0.3f);
    ASSERT_TRUE(m->Texture2D());
    EXPECT_STREQ(m->Texture2D()->GetImageFileName(), "brick.pic");
    EXPECT_EQ(m->Texture2D()->GetImageWidth(), 256);
    EXPECT_EQ(m->Texture2D()->GetImageHeight(), 128);
}

TEST(XSIElements, CameraAndSpotLightWithInfo)
{
    CSLScene s;
    ReadFixture(s, "cube30.xsi");
    CSLModel* room = Child(s.Root(), "MDL-Room");
    auto* cam = dynamic_cast<CSLCamera*>(Child(room, "MDL-Eye")->Primitive());
    ASSERT_TRUE(cam);
    EXPECT_EQ(cam->Type(), 4);
    EXPECT_FLOAT_EQ(cam->GetPosition().GetZ(), 10);
    EXPECT_FLOAT_EQ(cam->GetInterestPosition().GetY(), 1.7f);
    EXPECT_FLOAT_EQ(cam->GetFieldOfView(), 45);
    EXPECT_FLOAT_EQ(cam->GetNearPlane(), 0.1f);
    EXPECT_FLOAT_EQ(cam->GetFarPlane(), 1000);
    // A camera curve written beside the camera in its model belongs to the camera.
    ASSERT_TRUE(cam->GetSpecificFCurve(SI_FOV));
    // The camera's own field of view is 45 and the key says 60. The two differ on purpose of the
    // check: attaching a curve leaves the static value alone, and an importer must decide which of
    // them to use at a given time.
    EXPECT_FLOAT_EQ(cam->GetSpecificFCurve(SI_FOV)->GetConstantKeyListPtr()[0].m_fValue, 60);

    auto* spot = dynamic_cast<CSLSpotLight*>(Child(room, "MDL-Lamp")->Primitive());
    ASSERT_TRUE(spot);
    EXPECT_EQ(spot->Type(), 31);
    // The typed getters do not hide the source: the element still leads to its template, where the
    // values can be read by position in the order they were written.
    EXPECT_EQ(spot->Template()->Params().Item(0).AsInt(), 2);  // the light type, first value
    EXPECT_FLOAT_EQ(spot->GetColor().GetG(), 0.9f);
    EXPECT_FLOAT_EQ(spot->GetPosition().GetY(), 3);
    EXPECT_FLOAT_EQ(spot->GetConeAngle(), 40);
    EXPECT_FLOAT_EQ(spot->GetSpreadAngle(), 5);
    ASSERT_TRUE(spot->LightInfo());
    EXPECT_FLOAT_EQ(spot->LightInfo()->GetStart(), 2);
    EXPECT_FLOAT_EQ(spot->LightInfo()->GetEnd(), 12);
}

TEST(XSIElements, LightsOfEveryType)
{
    CSLScene s;
    ReadFixture(s, "skin30.xsi");
    CSLModel* body = Child(s.Root(), "MDL-Body");
    ASSERT_TRUE(body);
    // Each kind of light has a class of its own, so the cast tells them apart. The same cast on
    // another kind of light would give null, which the assertion after it catches.
    auto* sun = dynamic_cast<CSLDirectionalLight*>(Child(body, "MDL-Sun")->Primitive());
    ASSERT_TRUE(sun);
    EXPECT_EQ(sun->Type(), 21);
    EXPECT_FLOAT_EQ(sun->GetDirection().GetY(), -1);
    auto* sky = dynamic_cast<CSLInfiniteLight*>(Child(body, "MDL-Sky")->Primitive());
    ASSERT_TRUE(sky);
    EXPECT_EQ(sky->Type(), 37);
    EXPECT_FLOAT_EQ(sky->GetDirection().GetX(), -0.785398f);
    auto* bulb = dynamic_cast<CSLPointLight*>(Child(body, "MDL-Bulb")->Primitive());
    ASSERT_TRUE(bulb);
    EXPECT_EQ(bulb->Type(), 11);
    EXPECT_FLOAT_EQ(bulb->GetPosition().GetZ(), 3);
    // As with the camera's field of view, the animated colour channel is looked up on the light
    // itself and not on the model that holds it.
    ASSERT_TRUE(bulb->GetSpecificFCurve(SI_LIGHT_COLOR_R));
    EXPECT_EQ(bulb->GetSpecificFCurve(SI_LIGHT_COLOR_R)->GetInterpolationType(), SI_CONSTANT);
}

TEST(XSIElements, TrianglesColoursClustersShapeAnimationEnvelopes)
{
    CSLScene s;
    ReadFixture(s, "skin30.xsi");
    CSLModel* body = Child(s.Root(), "MDL-Body");
    // One SI_FCurve template with three curves becomes three curves.
    ASSERT_TRUE(body->GetSpecificFCurve(SI_SCALING_Z));
    // Looking at the value on one axis and the time on another shows that each axis has a complete
    // curve, with both parts of every key in place.
    EXPECT_FLOAT_EQ(body->GetSpecificFCurve(SI_SCALING_Z)->GetLinearKeyListPtr()[1].m_fValue, 4);
    EXPECT_FLOAT_EQ(body->GetSpecificFCurve(SI_SCALING_Y)->GetLinearKeyListPtr()[1].m_fTime, 10);

    auto* mesh = dynamic_cast<CSLMesh*>(body->Primitive());
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->GetTriangleListCount(), 1);
    CSLTriangleList* tl = mesh->TriangleLists()[0];
    EXPECT_EQ(tl->GetTriangleCount(), 2);
    // A triangle needs no vertex count, so the list is flat with three entries each: 2 triangles
    // give entries 0 to 5, and entry 5 is the last corner of the second triangle.
    EXPECT_EQ(tl->GetVertexIndicesPtr()[5], 3);
    // This list indexes colours but neither normals nor UVs, and it names no material. Missing
    // index lists and a missing material read as null, while missing UV sets read as a count of 0.
    EXPECT_FALSE(tl->GetNormalIndicesPtr());
    ASSERT_TRUE(tl->GetColorIndicesPtr());
    EXPECT_EQ(tl->GetColorIndicesPtr()[2], 1);
    EXPECT_EQ(tl->GetUVArrayCount(), 0);
    EXPECT_FALSE(tl->GetMaterial());
    EXPECT_FLOAT_EQ(mesh->Shape()->GetColorListPtr()[1].GetA(), 0.5f);
    ASSERT_EQ(mesh->GetClusterCount(), 1);
    EXPECT_EQ(mesh->Clusters()[0]->GetIndicesPtr()[1], 3);

    CSLShapeAnimation* sa = mesh->ShapeAnimation();
    ASSERT_TRUE(sa);
    ASSERT_EQ(sa->GetShapeCount(), 2);
    CSLBaseShape* k0 = sa->GetShapeList()[0];
    // An indexed shape names the vertices it gives, so its count of 2 is the number of entries,
    // not the size of the mesh. Entry 1 belongs to vertex 2: use `m_iIndex` for the place in the
    // base shape, never the position in this list.
    EXPECT_EQ(k0->GetShapeType(), CSLBaseShape::SI_INDEXED);
    ASSERT_EQ(k0->GetVertexCount(), 2);
    EXPECT_EQ(k0->GetIndexedVertexListPtr()[1].m_iIndex, 2);
    EXPECT_FLOAT_EQ(k0->GetIndexedVertexListPtr()[1].m_Vector.GetY(), 1.5f);
    ASSERT_TRUE(sa->GetFCurve());
    SLCubicKey* ck = sa->GetFCurve()->GetCubicKeyListPtr();
    ASSERT_TRUE(ck);
    // The right tangent of key 0 and the left tangent of key 1 are the two that shape the segment
    // between them. The left one has a negative X because it points back in time.
    EXPECT_FLOAT_EQ(ck[0].m_fRightTanX, 1);
    EXPECT_FLOAT_EQ(ck[1].m_fLeftTanX, -1);
    EXPECT_FLOAT_EQ(ck[1].m_fLeftTanY, 0);

    CSLModel* bone = Child(body, "MDL-Bone");
    ASSERT_TRUE(s.EnvelopeList());
    ASSERT_EQ(s.EnvelopeList()->GetEnvelopeCount(), 1);
    CSLEnvelope* e = s.EnvelopeList()->GetEnvelopeList()[0];
    // Both ends of the envelope are resolved to the model objects of the tree, so skin and bone
    // can be matched by pointer without comparing names.
    EXPECT_EQ(e->GetEnvelope(), body);
    EXPECT_EQ(e->GetDeformer(), bone);
    ASSERT_EQ(e->GetVertexWeightCount(), 3);
    // The vertex index is stored as a float, hence the float comparison; it has to be converted to
    // an integer before it can index the vertex list. The weight checked below is 50, so weights
    // are not limited to the range 0 to 1.
    EXPECT_FLOAT_EQ(e->GetVertexWeightListPtr()[2].m_fVertexIndex, 3);
    EXPECT_FLOAT_EQ(e->GetVertexWeightListPtr()[1].m_fWeight, 50);
    ASSERT_TRUE(bone->GetBasePose());
    EXPECT_FLOAT_EQ(bone->GetBasePose()->GetEulerRotation().GetZ(), 0);
    // A bone without geometry still has a primitive, of the null object type. Importers should
    // look at the type, since a non-null pointer does not mean there is something to draw.
    EXPECT_EQ(bone->Primitive()->Type(), SI_NULL_OBJECT);
}

TEST(XSIElements, XSIMaterialShadersImagesCustomSetsAndActions)
{
    CSLScene s;
    ReadFixture(s, "shaders35.xsi");
    ASSERT_TRUE(s.GetImageLibrary());
    ASSERT_EQ(s.GetImageLibrary()->GetImageCount(), 1);
    CSLImage* img = s.GetImageLibrary()->GetImageList()[0];
    // The doubled backslash is C++ escaping for a single one. The path comes back with its Windows
    // separator, so code opening it on a POSIX system has to translate it first.
    EXPECT_STREQ(img->GetSourceFile(), "Pictures\\marble.pic");
    EXPECT_EQ(img->GetWidth(), 512);
    EXPECT_EQ(img->GetHeight(), 256);

    auto* mat = dynamic_cast<CSLXSIMaterial*>(s.GetMaterialLibrary()->GetMaterialList()[0]);
    ASSERT_TRUE(mat);
    EXPECT_EQ(mat->Type(), 55);
    ASSERT_EQ(mat->GetConnectionPointCount(), 2);
    CSLConnectionPoint* surface = mat->GetConnectionPointList()[0];
    EXPECT_STREQ(surface->GetName(), "surface");
    ASSERT_TRUE(surface->GetShader());
    CSLXSIShader* phong = surface->GetShader();
    EXPECT_STREQ(phong->GetProgID(), "Softimage.material-phong.1");
    EXPECT_STREQ(mat->GetConnectionPointList()[1]->GetShader()->GetProgID(), "ZYN3DTextureStage.1");

    CSLVariantParameter* red = phong->ParameterFromName("diffuse.red");
    ASSERT_TRUE(red);
    // A parameter value is a tagged union: the type says which member holds the data, such as
    // `fVal` for a float, `boolVal` for a bool or `p_cVal` for text. Check the type before
    // reading, as the other members mean nothing for that value.
    EXPECT_EQ(red->GetValueType(), SI_VT_FLOAT);
    EXPECT_FLOAT_EQ(red->GetValue()->fVal, 0.8f);
    EXPECT_EQ(phong->ParameterFromName("enabled")->GetValue()->variantType, SI_VT_BOOL);
    EXPECT_TRUE(phong->ParameterFromName("enabled")->GetValue()->boolVal);
    EXPECT_STREQ(phong->ParameterFromName("Name")->GetValue()->p_cVal, "a \"quoted\" name");
    // An unknown name gives null, so optional parameters can be probed this way. The name is
    // matched whole, including the dot in `diffuse.red`.
    EXPECT_FALSE(phong->ParameterFromName("missing"));
    // The curve is found under the same name as the parameter it animates, so value and animation
    // can be looked up side by side.
    ASSERT_TRUE(phong->GetParameterFCurve("diffuse.red"));
    EXPECT_EQ(phong->GetParameterFCurve("diffuse.red")->GetFCurveType(), SI_PARAMETER_FCURVE);

    ASSERT_EQ(phong->GetConnectionPointCount(), 2);
    CSLShaderConnectionPoint* toShader = phong->GetConnectionPointList()[0];
    // The connection type decides which getter applies: `GetShader` for this one, `GetImage` for
    // the next. Following a shader network means switching on the type at every connection point.
    EXPECT_EQ(toShader->GetConnectionType(), CSLShaderConnectionPoint::SI_SHADER_CONNECTION);
    ASSERT_TRUE(toShader->GetShader());
    EXPECT_STREQ(toShader->GetShader()->GetName(), "Stone.Image");
    CSLShaderConnectionPoint* toImage = phong->GetConnectionPointList()[1];
    EXPECT_EQ(toImage->GetConnectionType(), CSLShaderConnectionPoint::SI_IMAGE_CONNECTION);
    // The connection leads to the library's own image object, so an image used by several shaders
    // can be recognised by its pointer.
    EXPECT_EQ(toImage->GetImage(), img);

    CSLXSIShader* image = toShader->GetShader();
    EXPECT_EQ(image->ParameterFromName("repeats")->GetValue()->variantType, SI_VT_SHORT);
    EXPECT_EQ(image->ParameterFromName("repeats")->GetValue()->sVal, 3);
    // Sixteen digits are more than a float can hold: it keeps about seven, so a value that had
    // passed through one would differ from the eighth digit on and fail here.
    EXPECT_DOUBLE_EQ(image->ParameterFromName("scale")->GetValue()->dVal, 0.1234567890123456);
    CSLXSIShader* stage = mat->GetConnectionPointList()[1]->GetShader();
    EXPECT_EQ(stage->ParameterFromName("ColorOp")->GetValue()->ubVal, 4);
    // This byte is signed and is read from `bVal`, whereas `ColorOp` above is unsigned and read
    // from `ubVal`. Read as unsigned, -2 would come out as 254.
    EXPECT_EQ(stage->ParameterFromName("MipLODBias")->GetValue()->bVal, -2);

    CSLModel* statue = Child(s.Root(), "MDL-Statue");
    ASSERT_TRUE(statue);
    ASSERT_EQ(statue->GetCustomPSetCount(), 1);
    CSLCustomPSet* ps = statue->GetCustomPSetList()[0];
    EXPECT_STREQ(ps->GetName(), "Props");
    ASSERT_EQ(ps->GetParameterCount(), 3);
    EXPECT_EQ(ps->ParameterFromName("Count")->GetValue()->nVal, 7);
    EXPECT_STREQ(ps->ParameterFromName("Label")->GetValue()->p_cVal, "stone");
    ASSERT_TRUE(ps->GetParameterFCurve("Weight"));
    EXPECT_EQ(ps->GetParameterFCurve("Weight")->GetKeyCount(), 1);

    ASSERT_TRUE(statue->Mixer());
    ASSERT_EQ(statue->Mixer()->GetActionCount(), 1);
    CSLAction* walk = statue->Mixer()->GetActionList()[0];
    EXPECT_FLOAT_EQ(walk->GetEndTime(), 30);
    // Curves of an action are keyed by the full dotted path of what they animate, so the lookup
    // needs the whole string, model name included.
    ASSERT_TRUE(walk->GetParameterFCurve("Statue.kine.local.posx"));
    EXPECT_FLOAT_EQ(walk->GetParameterFCurve("Statue.kine.local.posx")->GetLinearKeyListPtr()[1].m_fValue, 5);

    auto* mesh = dynamic_cast<CSLMesh*>(statue->Primitive());
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->Shape()->Type(), SI_SHAPE_35);
    // This shape type holds several UV sets, each with the name of its projection. The triangle
    // list has one index list per set, in the same order, so set 1 is read with indices from list
    // 1.
    ASSERT_EQ(mesh->Shape()->GetUVCoordArrayCount(), 2);
    EXPECT_STREQ(mesh->Shape()->GetUVCoordArray(1)->GetTextureProjection(), "Lightmap");
    EXPECT_FLOAT_EQ(mesh->Shape()->GetUVCoordArray(1)->GetUVCoordListPtr()[2].GetY(), 0.6f);
    CSLTriangleList* tl = mesh->TriangleLists()[0];
    ASSERT_EQ(tl->GetUVArrayCount(), 2);
    // The first corner of the first triangle uses entry 2 of set 1, which is the coordinate
    // checked above with a Y of 0.6.
    EXPECT_EQ(tl->GetUVIndicesPtr(1)[0], 2);
    EXPECT_EQ(tl->GetMaterial(), mat);
}

TEST(XSIElements, OneXFramesMeshesMaterialsEnvelopesAndKeys)
{
    CSLScene s;
    ReadFixture(s, "frame101.xsi");
    EXPECT_EQ(s.GetVersion(), 101);
    // Cameras and lights outside frames get a model of their own.
    CSLModel* camModel = Child(s.Root(), "cam_int1");
    ASSERT_TRUE(camModel);
    auto* cam = dynamic_cast<CSLCamera*>(camModel->Primitive());
    ASSERT_TRUE(cam);
    EXPECT_FLOAT_EQ(cam->GetPosition().GetX(), -5);
    EXPECT_FLOAT_EQ(cam->GetFarPlane(), 500);
    ASSERT_TRUE(dynamic_cast<CSLPointLight*>(Child(s.Root(), "light1")->Primitive()));

    CSLModel* box = Child(s.Root(), "frm-Box");
    ASSERT_TRUE(box && box->Transform());
    // The frame matrix: scale 2, a quarter turn about Y, translation (1, 2, 3).
    EXPECT_NEAR(box->Transform()->GetScale().GetX(), 2, 1e-5);
    // Scale and rotation have to be calculated from the matrix, so rounding is allowed for. The
    // translation is compared more tightly, as it stands in the matrix as plain numbers.
    EXPECT_NEAR(box->Transform()->GetEulerRotation().GetY(), 90, 1e-4);
    // A quarter turn is the awkward case: when Y is the middle axis of the Euler order, X and Z
    // then turn about the same line and many pairs describe one matrix. The check settles on the
    // answer with X at 0.
    EXPECT_NEAR(box->Transform()->GetEulerRotation().GetX(), 0, 1e-4);
    EXPECT_FLOAT_EQ(box->Transform()->GetTranslation().GetZ(), 3);

    auto* mesh = dynamic_cast<CSLMesh*>(box->Primitive());
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->Shape()->GetVertexCount(), 4);
    // The faces are regrouped by material, here a triangle in the first list and a quad in the
    // second. Polygon 0 of a list is therefore not always face 0 of the mesh, and per-face data
    // must be regrouped along with it.
    ASSERT_EQ(mesh->GetPolygonListCount(), 2);  // one per material
    CSLPolygonList* first = mesh->PolygonLists()[0];
    CSLPolygonList* second = mesh->PolygonLists()[1];
    EXPECT_EQ(first->GetPolygonCount(), 1);
    EXPECT_EQ(first->GetPolygonVertexCountListPtr()[0], 3);
    EXPECT_EQ(second->GetPolygonVertexCountListPtr()[0], 4);
    ASSERT_TRUE(second->GetNormalIndicesPtr());
    // Entry 3 is the fourth corner of the quad. Each list's indices start again at 0 for its own
    // polygons, while the values still point into the one shape that all lists share.
    EXPECT_EQ(second->GetNormalIndicesPtr()[3], 1);
    ASSERT_EQ(second->GetUVArrayCount(), 1);
    EXPECT_EQ(second->GetUVIndicesPtr(0)[3], 3);
    auto* blue = dynamic_cast<CSLMaterial*>(first->GetMaterial());
    ASSERT_TRUE(blue);
    EXPECT_EQ(blue->GetShadingModel(), 5);
    ASSERT_TRUE(blue->Texture2D());
    EXPECT_STREQ(blue->Texture2D()->GetImageFileName(), "box.pic");
    EXPECT_EQ(s.GetMaterialLibrary()->GetMaterialCount(), 2);
    EXPECT_FLOAT_EQ(dynamic_cast<CSLMaterial*>(second->GetMaterial())->GetDiffuseColor().GetR(), 1);

    CSLModel* lid = Child(box, "frm-Lid");
    ASSERT_TRUE(lid);
    CSLEnvelope* e = s.EnvelopeList()->GetEnvelopeList()[0];
    EXPECT_EQ(e->GetEnvelope(), box);
    EXPECT_EQ(e->GetDeformer(), lid);
    EXPECT_FLOAT_EQ(e->GetVertexWeightListPtr()[1].m_fVertexIndex, 3);

    CSLBaseFCurve* ty = lid->GetSpecificFCurve(SI_TRANSLATION_Y);
    ASSERT_TRUE(ty && ty->GetLinearKeyListPtr());
    EXPECT_FLOAT_EQ(ty->GetLinearKeyListPtr()[1].m_fTime, 10);
    EXPECT_FLOAT_EQ(ty->GetLinearKeyListPtr()[1].m_fValue, 2);
    // A quaternion key becomes Euler angles in the file's unit (degrees here).
    CSLBaseFCurve* rx = lid->GetSpecificFCurve(SI_ROTATION_X);
    ASSERT_TRUE(rx);
    // The angle comes out of trigonometry on a quaternion, so the tolerance is wider than for
    // values taken straight from the text.
    EXPECT_NEAR(rx->GetLinearKeyListPtr()[0].m_fValue, 90, 1e-3);
}

// Shapes other exporters write: no array count before "ORDERED", a shape animation with a
// shape count and its curve in the model, semicolons in a 3.x file.
TEST(XSIElements, VariantsOtherExportersWrite)
{
    CSLScene s;
    // The base shape starts directly with "ORDERED", while the animated one has a count before
    // "INDEXED", so both openings have to be accepted. The animation curve stands in the model
    // after the mesh has closed, yet it must end up on the shape animation inside that mesh.
    ASSERT_EQ(
        XSIReadText(
            s,
            "xsi 0360txt 0032\n"
            "SI_Model MDL-Tri {\n"
            " SI_Mesh MSH-Tri {\n"
            "  SI_Shape SHP-Tri-ORG { \"ORDERED\", 3, \"POSITION\", 0,0,0, 1,0,0, 0,1,0, 1, \"NORMAL\", 0,0,1, }\n"
            "  SI_TriangleList { 1; \"NORMAL\"; \"\"; 0;1;2; 0;0;0; }\n"
            "  SI_ShapeAnimation SHPANIM-Tri { \"LINEAR\", 1,\n"
            "   SI_Shape SHP-Tri-0 { 1, \"INDEXED\", 1, \"POSITION\", 2, 0,1,1, }\n"
            "  }\n"
            " }\n"
            " SI_FCurve Tri-SHPANIM-1 { \"Tri\", \"SHPANIM-1\", \"LINEAR\", 1, 1, 2, 1, 0, 2, 1, }\n"
            "}\n"),
        SI_SUCCESS)
        << s.GetError().ToString();
    auto* mesh = dynamic_cast<CSLMesh*>(Child(s.Root(), "MDL-Tri")->Primitive());
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->Shape()->GetVertexCount(), 3);
    EXPECT_EQ(mesh->Shape()->GetNormalCount(), 1);
    // After the vertex indices 0;1;2 come the normal indices 0;0;0. All three corners share the
    // single normal, and entry 2 is the last of them.
    EXPECT_EQ(mesh->TriangleLists()[0]->GetNormalIndicesPtr()[2], 0);
    ASSERT_TRUE(mesh->ShapeAnimation());
    ASSERT_EQ(mesh->ShapeAnimation()->GetShapeCount(), 1);
    ASSERT_TRUE(mesh->ShapeAnimation()->GetFCurve());
    // The curve's numbers end in a key count of 2 and the pairs 1, 0 and 2, 1, which are the two
    // keys expected here.
    EXPECT_EQ(mesh->ShapeAnimation()->GetFCurve()->GetKeyCount(), 2);
}

TEST(XSIElements, OneXMaterialReferencesAndVertexColours)
{
    CSLScene s;
    // The material is declared before the frame and the mesh only refers to it as {Red}, so the
    // name must be resolved to the earlier element. The mesh has 3 vertices and 1 face, written as
    // a corner count followed by its indices.
    ASSERT_EQ(XSIReadText(s,
                          "xsi 0101txt 0032\n"
                          "SI_Material Red { 1;0;0;1;; 10; 1;1;1;; 0;0;0;; 2; 0;0;0;; }\n"
                          "Frame frm-A {\n"
                          " Mesh A {\n"
                          "  3; 0;0;0;, 1;0;0;, 0;1;0;;\n"
                          "  1; 3;0,1,2;;\n"
                          "  MeshMaterialList { 1; 1; 0;; {Red} }\n"
                          "  SI_MeshVertexColors { 1; 0.5;0.5;0.5;1;; 1; 3;0,0,0;; }\n"
                          " }\n"
                          "}\n"),
              SI_SUCCESS)
        << s.GetError().ToString();
    auto* mesh = dynamic_cast<CSLMesh*>(Child(s.Root(), "frm-A")->Primitive());
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->GetPolygonListCount(), 1);
    CSLPolygonList* pl = mesh->PolygonLists()[0];
    ASSERT_TRUE(pl->GetMaterial());
    EXPECT_STREQ(pl->GetMaterial()->GetName(), "Red");
    ASSERT_TRUE(pl->GetColorIndicesPtr());
    // The colour block repeats the face layout: one colour, then one face of 3 corners that all
    // use colour 0. Every corner thus gets the colour with 0.5 in red.
    EXPECT_EQ(pl->GetColorIndicesPtr()[2], 0);
    EXPECT_FLOAT_EQ(mesh->Shape()->GetColorListPtr()[0].GetR(), 0.5f);
}

TEST(XSIElements, UserDataIsFoundAsTheFirstEntry)
{
    CSLScene s;
    ReadFixture(s, "cube30.xsi");
    CSLModel* room = Child(s.Root(), "MDL-Room");
    int engineObject = 0, other = 0;
    EXPECT_EQ(room->GetUserDataCount(), 0);
    EXPECT_EQ(room->AttachUserData("", &engineObject), SI_SUCCESS);
    room->AttachUserData("tag", &other);
    ASSERT_EQ(room->GetUserDataCount(), 2);
    // Entries keep the order in which they were attached, so the first one is at index 0. The
    // stored pointer is handed back unchanged; here it points to a local variable, so the object
    // must stay the caller's to free.
    EXPECT_EQ(room->GetUserData(0)->GetData(), &engineObject);
    EXPECT_EQ(room->FindUserData("tag")->GetData(), &other);
    // With two entries the valid indices are 0 and 1. Index 2 is one past the end and gives null.
    EXPECT_FALSE(room->GetUserData(2));
}

}  // namespace
