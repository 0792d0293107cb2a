// dotXSI reader: the element classes an importer walks (scene, models, primitives, curves,
// geometry, envelopes, images, materials, shaders, custom parameter sets, mixer actions), built
// from the generic template tree of dotXSITemplate.h. Every element belongs to its CSLScene and
// lives as long as it; links between elements are plain pointers. Writes nothing, loads no
// images (PICFileDriver.h does).
#pragma once

#include "platform/xsi/dotXSITemplate.h"

#include <memory>

// These names are used as pointers before their classes are defined. CSLTemplate, for one, holds
// lists of CSLBaseFCurve and CSLCustomPSet, which themselves derive from it.
class CSLScene;
class CSLModel;
class CSLBaseFCurve;
class CSLCustomPSet;
class CSLImage;
class CSLXSIShader;
class CSLBaseMaterial;

// Element type numbers (CSLTemplate::Type). Fixed ones are those importers dispatch on.
enum ETemplateType : SI_Int {
    SI_GENERIC = 0,  // a template the reader does not interpret
    SI_ANGLE = 1,
    SI_AMBIENCE = 2,
    SI_ACTION = 3,  // XSI_Action
    SI_CAMERA = 4,
    SI_CLUSTER = 5,
    SI_COORDINATE_SYSTEM = 6,
    SI_CUSTOM_PSET = 7,
    SI_ENVELOPE = 8,
    SI_ENVELOPE_LIST = 9,
    SI_FCURVE = 10,
    SI_POINT_LIGHT = 11,  // SI_Light of type 0
    SI_FILE_INFO = 12,
    SI_FOG = 13,
    SI_GLOBAL_MATERIAL = 14,
    SI_IMAGE = 15,
    SI_IMAGE_LIBRARY = 16,
    SI_LIGHT_INFO = 17,
    SI_MATERIAL_LIBRARY = 18,
    SI_MODEL = 19,
    SI_NULL_OBJECT = 20,
    SI_DIRECTIONAL_LIGHT = 21,  // SI_Light of type 1
    SI_POLYGON_LIST = 22,
    SI_SCENE_INFO = 23,
    SI_MATERIAL = 24,  // classic material
    SI_SHAPE_ANIMATION = 25,
    SI_MESH = 26,
    SI_TEXTURE_2D = 27,
    SI_TRANSFORM = 28,
    SI_TRIANGLE_LIST = 29,
    SI_VISIBILITY = 30,
    SI_SPOT_LIGHT = 31,  // SI_Light of type 2
    SI_SHAPE = 32,       // 3.0 shape
    SI_SHAPE_35 = 33,    // 3.5+ shape (named UV sets)
    SI_MIXER = 34,
    // The values are spelled out and not contiguous: 35 is unused here, and the list jumps from 39
    // to 55. Keep explicit numbers when adding a type, because importers dispatch on them.
    SI_XSI_SHADER = 36,
    SI_INFINITE_LIGHT = 37,  // SI_Light of type 3 (direction given as Euler angles)
    SI_CONNECTION_POINT = 38,
    SI_SHADER_CONNECTION_POINT = 39,
    SI_XSI_MATERIAL = 55,
};

// Function-curve type numbers (CSLBaseFCurve::GetFCurveType).
enum EFCurveType : SI_Int {
    SI_LIGHT_COLOR_R = 0,
    SI_LIGHT_COLOR_G = 1,
    SI_LIGHT_COLOR_B = 2,
    SI_POSITION_X = 3,
    SI_POSITION_Y = 4,
    SI_POSITION_Z = 5,
    SI_ROLL = 6,
    SI_FOV = 7,
    SI_NEAR = 8,
    SI_FAR = 9,
    SI_INTEREST_X = 10,
    SI_INTEREST_Y = 11,
    SI_INTEREST_Z = 12,
    SI_CONE = 13,
    SI_SPREAD = 14,
    SI_ORIENTATION_X = 15,
    SI_ORIENTATION_Y = 16,
    SI_ORIENTATION_Z = 17,
    SI_DIFFUSE_R = 18,
    SI_DIFFUSE_G = 19,
    SI_DIFFUSE_B = 20,
    SI_DIFFUSE_A = 21,
    SI_TRANSPARENCY = 22,
    SI_POWER = 23,
    SI_SPECULAR_R = 24,
    SI_SPECULAR_G = 25,
    SI_SPECULAR_B = 26,
    SI_EMISSIVE_R = 27,
    SI_EMISSIVE_G = 28,
    SI_EMISSIVE_B = 29,
    SI_AMBIENT_R = 30,
    SI_AMBIENT_G = 31,
    SI_AMBIENT_B = 32,
    SI_SCALING_X = 33,
    SI_SCALING_Y = 34,
    SI_SCALING_Z = 35,
    SI_ROTATION_X = 36,
    SI_ROTATION_Y = 37,
    SI_ROTATION_Z = 38,
    SI_TRANSLATION_X = 39,
    SI_TRANSLATION_Y = 40,
    SI_TRANSLATION_Z = 41,
    SI_SHAPE_WEIGHT = 42,
    // Named apart from SI_VISIBILITY because both enums are unscoped, so their enumerators share
    // one namespace and a second SI_VISIBILITY would not compile.
    SI_VISIBILITY_CURVE = 43,
    SI_PARAMETER_FCURVE = 44,  // keyed on a parameter name (shaders, custom sets, actions)
};

// Selects the record layout of a curve's keys: constant and linear keys take 2 floats each,
// Hermite keys 4 and cubic keys 6.
enum EInterpolationType : SI_Int { SI_CONSTANT = 0, SI_LINEAR = 1, SI_HERMITE = 2, SI_CUBIC = 3 };

// The key structs hold nothing but floats, so their size matches the packed records in
// CSLBaseFCurve::m_keys. Adding a field or another type here would shift each key after the first.
struct SLConstantKey {
    SI_Float m_fTime, m_fValue;
};
// Same layout as SLConstantKey; only the meaning between keys differs, so the curve's
// interpolation type is what tells the two apart.
struct SLLinearKey {
    SI_Float m_fTime, m_fValue;
};
// Four floats per key: one tangent value for each side of the key.
struct SLHermiteKey {
    SI_Float m_fTime, m_fValue, m_fInTangent, m_fOutTangent;
};
// Six floats per key: each side has a tangent with both an X and a Y part, unlike the single
// number of a Hermite tangent.
struct SLCubicKey {
    SI_Float m_fTime, m_fValue, m_fLeftTanX, m_fLeftTanY, m_fRightTanX, m_fRightTanY;
};
// The vertex index is a float as well, so convert it to an integer before indexing. A 32-bit float
// holds whole numbers exactly up to 16777216. A weight of 75 stands for a factor of 0.75.
struct SLVertexWeight {
    SI_Float m_fVertexIndex, m_fWeight;
};  // weight in percent
// The index says which entry the vector belongs to, so a key shape can list some entries only, in
// its own order.
struct SLIndexedVector3D {
    SI_Int m_iIndex;
    CSIBCVector3D m_Vector;
};
struct SLIndexedVector2D {
    SI_Int m_iIndex;
    CSIBCVector2D m_Vector;
};
struct SLIndexedColor {
    SI_Int m_iIndex;
    CSIBCColorf m_Color;
};

// A typed value of a shader or custom parameter.
enum ESIVariantType : SI_Int {
    SI_VT_BOOL = 0,
    SI_VT_BYTE = 1,
    SI_VT_UBYTE = 2,
    SI_VT_SHORT = 3,
    SI_VT_USHORT = 4,
    SI_VT_INT = 5,
    SI_VT_UINT = 6,
    SI_VT_FLOAT = 7,
    SI_VT_DOUBLE = 8,
    SI_VT_LONG = 9,
    SI_VT_ULONG = 10,
    SI_VT_PCHAR = 11,
};
// A tagged union: variantType says which member holds the value, and the members share storage.
// Set the tag together with the value, and test it before reading.
struct SI_TinyVariant {
    SI_Int variantType = SI_VT_INT;
    union {
        SI_Bool boolVal;
        int8_t bVal;
        uint8_t ubVal;
        int16_t sVal;
        uint16_t usVal;
        SI_Int nVal;
        SI_UInt unVal;
        SI_Float fVal;
        SI_Double dVal;
        int64_t lVal;
        uint64_t ulVal;
    };
    // Kept outside the union, so storing a number never overwrites it and it stays null for values
    // that are not strings.
    const SI_Char* p_cVal = nullptr;  // SI_VT_PCHAR: points into the owning parameter
    // Clears the 64-bit member, so a new variant reads as integer 0 under its default tag.
    SI_TinyVariant() : lVal(0) {}
};

// Base of every element: name, type, the template it came from, its curves and custom sets.
class CSLTemplate : public CSIBCNode {
public:
    // Derived classes inherit this constructor through their using declarations. CSLScene::Make
    // relies on that, passing the same four arguments for whichever element class it creates.
    CSLTemplate(CSLScene* scene, CSLModel* model, const CdotXSITemplate* tmpl, ETemplateType type);
    ETemplateType Type() const { return m_type; }
    const SI_Char* GetName() const { return m_name.GetText(); }
    const CSIBCString& Name() const { return m_name; }
    void SetName(std::string_view n) { m_name.SetText(n); }
    // The generic template (null for elements the reader made up, such as the scene root).
    const CdotXSITemplate* Template() const { return m_template; }
    // The model given at construction, with no setter here. CSLModel also has a separate m_parent
    // link, which has to be filled in on its own.
    CSLModel* ParentModel() const { return m_parentModel; }
    CSLScene* Scene() const { return m_scene; }

    SI_Int GetFCurveCount() const { return static_cast<SI_Int>(m_fcurves.size()); }
    // Points into the vector's own array, so a later AddFCurve can invalidate it. Take the count
    // from GetFCurveCount; with no curves the pointer may be null and must not be read.
    CSLBaseFCurve** GetFCurveList() { return m_fcurves.data(); }
    // The first curve of a type (EFCurveType), or null.
    CSLBaseFCurve* GetSpecificFCurve(SI_Int type) const;
    // The curve keyed on a parameter name (case-sensitive), or null.
    CSLBaseFCurve* GetParameterFCurve(const SI_Char* name) const;
    SI_Int GetCustomPSetCount() const { return static_cast<SI_Int>(m_customPSets.size()); }
    CSLCustomPSet** GetCustomPSetList() { return m_customPSets.data(); }

    // Stores the pointer without taking ownership and without checking for null or duplicates.
    // Order matters: GetSpecificFCurve returns the first curve of a type, and
    // CSLShapeAnimation::GetFCurve returns the first curve added.
    void AddFCurve(CSLBaseFCurve* c) { m_fcurves.push_back(c); }
    // Like AddFCurve, this only records a link; the scene keeps the set itself alive.
    void AddCustomPSet(CSLCustomPSet* p) { m_customPSets.push_back(p); }

private:
    CSLScene* m_scene;
    CSLModel* m_parentModel;
    // Borrowed, not owned. Code that reads it must allow for null, since elements without a source
    // template exist.
    const CdotXSITemplate* m_template;
    ETemplateType m_type;
    CSIBCString m_name;
    // Plain links: the curves are elements too, owned by CSLScene::m_elements, so nothing is
    // deleted through this list.
    std::vector<CSLBaseFCurve*> m_fcurves;
    std::vector<CSLCustomPSet*> m_customPSets;
};

class CSLFileInfo : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    // The fields of the element classes are public so that code outside the class can fill them;
    // the getters only hand back what was stored.
    CSIBCString m_projectName, m_userName, m_savedDateTime, m_originator;
    const SI_Char* GetProjectName() const { return m_projectName.GetText(); }
    const SI_Char* GetUsername() const { return m_userName.GetText(); }
    const SI_Char* GetSavedDateTime() const { return m_savedDateTime.GetText(); }
    const SI_Char* GetOriginator() const { return m_originator.GetText(); }
};

class CSLSceneInfo : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    // States the time unit of the scene. GetStart and GetEnd return the stored numbers without
    // converting them.
    enum { SI_FRAMES = 0, SI_SECONDS = 1 };
    SI_Int m_timing = SI_FRAMES;
    // With these defaults and SI_FRAMES, the range is frames 0 to 100 at 30 frames per second,
    // about 3.33 seconds.
    SI_Float m_start = 0, m_end = 100, m_frameRate = 30;
    SI_Int GetTimingType() const { return m_timing; }
    SI_Float GetStart() const { return m_start; }
    SI_Float GetEnd() const { return m_end; }
    SI_Float GetFrameRate() const { return m_frameRate; }
};

class CSLAngle : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    enum { SI_DEGREES = 0, SI_RADIANS = 1 };
    // Degrees apply unless something else is stored. Getters that return angles, such as
    // CSLTransform::GetEulerRotation, do not convert, so a caller needs this value to interpret
    // them.
    SI_Int m_angleType = SI_DEGREES;
    SI_Int GetAngleType() const { return m_angleType; }
};

// Handedness, the U and V directions and the three axes, as the file gives them.
class CSLCoordinateSystem : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    // Slot order is handedness, U, V, X, Y, Z, and the getters below depend on it. With the
    // defaults, GetXAxis reads slot 3 and gives 0, GetYAxis gives 2 and GetZAxis gives 5.
    SI_Int m_values[6] = {1, 0, 1, 0, 2, 5};
    SI_Int GetHandRotation() const { return m_values[0]; }
    SI_Int GetUAxis() const { return m_values[1]; }
    SI_Int GetVAxis() const { return m_values[2]; }
    SI_Int GetXAxis() const { return m_values[3]; }
    SI_Int GetYAxis() const { return m_values[4]; }
    SI_Int GetZAxis() const { return m_values[5]; }
};

class CSLAmbience : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    CSIBCColorf m_color;
    CSIBCColorf GetColor() const { return m_color; }
};

class CSLFog : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    // The type and both distances start at 0. The values are stored as plain numbers, with no
    // check here that near lies before far.
    SI_Int m_fogType = 0;
    CSIBCColorf m_color;
    SI_Float m_near = 0, m_far = 0;
    SI_Int GetFogType() const { return m_fogType; }
    CSIBCColorf GetColor() const { return m_color; }
    SI_Float GetNear() const { return m_near; }
    SI_Float GetFar() const { return m_far; }
};

// Scaling, Euler rotation (in the file's angle unit) and translation.
class CSLTransform : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    // Scale starts at 1 on each axis, so a transform whose scaling was never filled in keeps the
    // size of its model instead of collapsing it to a point.
    CSIBCVector3D m_scale{1, 1, 1}, m_rotation, m_translation;
    CSIBCVector3D GetScale() const { return m_scale; }
    CSIBCVector3D GetEulerRotation() const { return m_rotation; }
    CSIBCVector3D GetTranslation() const { return m_translation; }
};

class CSLVisibility : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    // Starts at 1, so an element whose value was never filled in counts as visible.
    SI_Int m_visibility = 1;
    SI_Int GetVisibility() const { return m_visibility; }
};

class CSLGlobalMaterial : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    // The name is kept beside the pointer, so a caller can still tell which material was meant
    // when m_material is null.
    CSIBCString m_materialName, m_propagation;
    CSLBaseMaterial* m_material = nullptr;
    const SI_Char* GetMaterialName() const { return m_materialName.GetText(); }
    CSLBaseMaterial* GetMaterial() const { return m_material; }
};

// Common base that lets CSLModel::m_primitive hold a null object, camera, light or mesh. Check
// Type() before casting down to the concrete class.
class CSLPrimitive : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
};

// Carries no data of its own; its class and type number are what distinguish it from other
// primitives.
class CSLNull : public CSLPrimitive {
public:
    using CSLPrimitive::CSLPrimitive;
};

class CSLCamera : public CSLPrimitive {
public:
    using CSLPrimitive::CSLPrimitive;
    // The view is given by two points and a roll, not by a rotation: the viewing direction is the
    // interest minus the position.
    CSIBCVector3D m_position, m_interest;
    // The near plane starts above 0 because a perspective projection cannot use a near distance of
    // 0.
    SI_Float m_roll = 0, m_fov = 0, m_near = 0.1f, m_far = 1000;
    CSIBCVector3D GetPosition() const { return m_position; }
    CSIBCVector3D GetInterestPosition() const { return m_interest; }
    SI_Float GetRoll() const { return m_roll; }
    SI_Float GetFieldOfView() const { return m_fov; }
    SI_Float GetNearPlane() const { return m_near; }
    SI_Float GetFarPlane() const { return m_far; }
};

class CSLLightInfo : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    // m_lightAsEnergy, and m_energyFactor below, have no getter; read the fields directly.
    SI_Bool m_falloffActive = false, m_shadows = false, m_lightAsEnergy = false;
    SI_Int m_mode = 0;
    // m_start and m_end go with the falloff. They have meaning for a caller only together with
    // m_falloffActive and the mode.
    SI_Float m_start = 0, m_end = 0, m_umbra = 0.75f, m_energyFactor = 0.75f, m_intensity = 1;
    SI_Bool GetFalloffActive() const { return m_falloffActive; }
    SI_Int GetFalloffMode() const { return m_mode; }
    SI_Float GetStart() const { return m_start; }
    SI_Float GetEnd() const { return m_end; }
    SI_Bool GetShadowsActive() const { return m_shadows; }
    SI_Float GetUmbra() const { return m_umbra; }
    SI_Float GetIntensity() const { return m_intensity; }
};

class CSLLight : public CSLPrimitive {
public:
    using CSLPrimitive::CSLPrimitive;
    CSIBCColorf m_color;
    CSIBCVector3D m_position;
    // Starts null and is a plain link to another element, so test LightInfo() before reading
    // falloff or shadow settings.
    CSLLightInfo* m_info = nullptr;
    CSIBCColorf GetColor() const { return m_color; }
    CSIBCVector3D GetPosition() const { return m_position; }
    CSLLightInfo* LightInfo() const { return m_info; }
};

class CSLPointLight : public CSLLight {
public:
    using CSLLight::CSLLight;
};

class CSLDirectionalLight : public CSLLight {
public:
    using CSLLight::CSLLight;
    // What this holds depends on the type number: a direction vector for SI_DIRECTIONAL_LIGHT,
    // Euler angles for SI_INFINITE_LIGHT. Code that handles lights through this base class must
    // test Type() before normalising or transforming it.
    CSIBCVector3D m_direction;
    CSIBCVector3D GetDirection() const { return m_direction; }
};

// Its direction is a set of Euler angles (orientation), read through GetDirection.
class CSLInfiniteLight : public CSLDirectionalLight {
public:
    using CSLDirectionalLight::CSLDirectionalLight;
};

class CSLSpotLight : public CSLLight {
public:
    using CSLLight::CSLLight;
    // A spot light aims from its position to this point, so its direction is the interest minus
    // the position.
    CSIBCVector3D m_interest;
    SI_Float m_cone = 0, m_spread = 0;
    CSIBCVector3D GetInterestPosition() const { return m_interest; }
    SI_Float GetConeAngle() const { return m_cone; }
    SI_Float GetSpreadAngle() const { return m_spread; }
};

class CSLBaseFCurve : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    // Starts as a parameter curve, the same answer XSIFCurveTypeFromName gives for an unlisted
    // name. Such curves are told apart by m_typeName, not by this number.
    SI_Int m_fcurveType = SI_PARAMETER_FCURVE;
    SI_Int m_interpolation = SI_LINEAR;
    CSIBCString m_objectName, m_typeName;
    std::vector<SI_Float> m_keys;  // key records packed by interpolation (2, 2, 4 or 6 floats)
    // Stored separately because the float count alone does not give it: 12 floats are 6 linear
    // keys, 3 Hermite keys or 2 cubic keys. It must stay equal to the size of m_keys divided by
    // the record width.
    SI_Int m_keyCount = 0;

    SI_Int GetFCurveType() const { return m_fcurveType; }
    // The curve name as written ("SCALING-X", or the parameter name).
    const SI_Char* GetFCurveTypeName() const { return m_typeName.GetText(); }
    const SI_Char* GetObjectName() const { return m_objectName.GetText(); }
    SI_Int GetInterpolationType() const { return m_interpolation; }
    SI_Int GetKeyCount() const { return m_keyCount; }
    // Choose among these four accessors by GetInterpolationType(), since each views the keys with
    // a different record size. GetKeyCount() gives the number of records, not floats.
    SLConstantKey* GetConstantKeyListPtr();
    SLLinearKey* GetLinearKeyListPtr();
    SLHermiteKey* GetHermiteKeyListPtr();
    SLCubicKey* GetCubicKeyListPtr();
};

class CSLFCurve : public CSLBaseFCurve {
public:
    using CSLBaseFCurve::CSLBaseFCurve;
};

// Not a scene element: it has no type number or template, and is owned by its shape through
// CSLBaseShape::m_uvArrays.
class CSLUVCoordArray {
public:
    CSIBCString m_projection;
    std::vector<CSIBCVector2D> m_uv;
    // Used when the coordinates come with indices. GetUVCoordCount counts m_uv only, so both lists
    // need the same length for that count to be valid here too.
    std::vector<SLIndexedVector2D> m_indexed;
    const SI_Char* GetTextureProjection() const { return m_projection.GetText(); }
    SI_Int GetUVCoordCount() const { return static_cast<SI_Int>(m_uv.size()); }
    // Returns null for an empty list, because data() on an empty vector may give a non-null
    // pointer that must not be read. The other list getters ending in Ptr follow the same rule.
    CSIBCVector2D* GetUVCoordListPtr() { return m_uv.empty() ? nullptr : m_uv.data(); }
    SLIndexedVector2D* GetIndexedUVCoordListPtr() { return m_indexed.empty() ? nullptr : m_indexed.data(); }
};

// Positions, normals, colours and UV sets; indexed shapes (key shapes) also give each entry's index.
class CSLBaseShape : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    enum { SI_ORDERED = 0, SI_INDEXED = 1 };
    // Tells which family of lists to read: the plain ones for SI_ORDERED, where the position in
    // the list is the index, or the indexed ones for SI_INDEXED.
    SI_Int m_shapeType = SI_ORDERED;
    std::vector<CSIBCVector3D> m_vertices, m_normals;
    std::vector<CSIBCColorf> m_colors;
    // The counts below come from the plain lists, also for indexed shapes. A filled indexed list
    // must therefore match its plain list in length, or a loop over the count runs past its end.
    std::vector<SLIndexedVector3D> m_indexedVertices, m_indexedNormals;
    std::vector<SLIndexedColor> m_indexedColors;
    // Owns the UV sets; m_uvArrayPtrs mirrors it with plain pointers so that UVCoordArrays can
    // return a pointer array. Add each set to both, in the same order.
    std::vector<std::unique_ptr<CSLUVCoordArray>> m_uvArrays;
    std::vector<CSLUVCoordArray*> m_uvArrayPtrs;

    SI_Int GetShapeType() const { return m_shapeType; }
    SI_Int GetVertexCount() const { return static_cast<SI_Int>(m_vertices.size()); }
    CSIBCVector3D* GetVertexListPtr() { return m_vertices.empty() ? nullptr : m_vertices.data(); }
    SLIndexedVector3D* GetIndexedVertexListPtr()
    {
        return m_indexedVertices.empty() ? nullptr : m_indexedVertices.data();
    }
    SI_Int GetNormalCount() const { return static_cast<SI_Int>(m_normals.size()); }
    CSIBCVector3D* GetNormalListPtr() { return m_normals.empty() ? nullptr : m_normals.data(); }
    SLIndexedVector3D* GetIndexedNormalListPtr()
    {
        return m_indexedNormals.empty() ? nullptr : m_indexedNormals.data();
    }
    SI_Int GetColorCount() const { return static_cast<SI_Int>(m_colors.size()); }
    CSIBCColorf* GetColorListPtr() { return m_colors.empty() ? nullptr : m_colors.data(); }
    SLIndexedColor* GetIndexedColorListPtr() { return m_indexedColors.empty() ? nullptr : m_indexedColors.data(); }
    SI_Int GetUVCoordArrayCount() const { return static_cast<SI_Int>(m_uvArrayPtrs.size()); }
    // Unlike the Ptr getters, this does not turn an empty list into null, so rely on
    // GetUVCoordArrayCount and not on the pointer.
    CSLUVCoordArray** UVCoordArrays() { return m_uvArrayPtrs.data(); }
    CSLUVCoordArray* GetUVCoordArray(SI_Int i)
    {
        // An index outside the range gives null. With two sets, 0 and 1 are valid, while -1 and 2
        // return null.
        return i >= 0 && i < GetUVCoordArrayCount() ? m_uvArrayPtrs[i] : nullptr;
    }
};

class CSLShape : public CSLBaseShape {
public:
    using CSLBaseShape::CSLBaseShape;
    // 3.0 shapes have one UV set: its list directly.
    SI_Int GetUVCoordCount() const { return m_uvArrayPtrs.empty() ? 0 : m_uvArrayPtrs[0]->GetUVCoordCount(); }
    // Null covers two cases: the shape has no UV set, or its first set is empty. GetUVCoordCount
    // returns 0 in both.
    CSIBCVector2D* GetUVCoordListPtr()
    {
        return m_uvArrayPtrs.empty() ? nullptr : m_uvArrayPtrs[0]->GetUVCoordListPtr();
    }
};

// Has no direct UV shortcuts because it can hold several sets; go through GetUVCoordArray and tell
// them apart by their projection names.
class CSLShape_35 : public CSLBaseShape {
public:
    using CSLBaseShape::CSLBaseShape;
};

// Index lists shared by triangle and polygon lists.
class CSLIndexedList : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    CSIBCString m_materialName;
    // Resolved link for m_materialName; null until it is set, so callers need to handle a list
    // without a material.
    CSLBaseMaterial* m_material = nullptr;
    // The lists are parallel: entry i of each one describes the same polygon corner. Normals and
    // colours are optional, and their getters return null when absent.
    std::vector<SI_Int> m_vertexIndices, m_normalIndices, m_colorIndices;
    // One inner list per UV set, with the set number as the outer index.
    std::vector<std::vector<SI_Int>> m_uvIndices;
    const SI_Char* GetMaterialName() const { return m_materialName.GetText(); }
    CSLBaseMaterial* GetMaterial() const { return m_material; }
    SI_Int* GetVertexIndicesPtr() { return m_vertexIndices.empty() ? nullptr : m_vertexIndices.data(); }
    SI_Int* GetNormalIndicesPtr() { return m_normalIndices.empty() ? nullptr : m_normalIndices.data(); }
    SI_Int* GetColorIndicesPtr() { return m_colorIndices.empty() ? nullptr : m_colorIndices.data(); }
    SI_Int GetUVArrayCount() const { return static_cast<SI_Int>(m_uvIndices.size()); }
    SI_Int* GetUVIndicesPtr(SI_Int set)
    {
        // The range tests must come first, since && stops at the first false and m_uvIndices[set]
        // is only valid after them. An existing but empty set also gives null.
        return set >= 0 && set < GetUVArrayCount() && !m_uvIndices[set].empty() ? m_uvIndices[set].data() : nullptr;
    }
};

class CSLTriangleList : public CSLIndexedList {
public:
    using CSLIndexedList::CSLIndexedList;
    // Three indices make one triangle. The division drops a remainder, so 10 indices give 3
    // triangles and the last index is left out.
    SI_Int GetTriangleCount() const { return static_cast<SI_Int>(m_vertexIndices.size() / 3); }
};

class CSLPolygonList : public CSLIndexedList {
public:
    using CSLIndexedList::CSLIndexedList;
    // Splits the flat index lists into polygons. Sizes 4 and 3 mean that entries 0 to 3 form the
    // first polygon and entries 4 to 6 the second, so the start of a polygon is the sum of the
    // sizes before it.
    std::vector<SI_Int> m_polygonSizes;
    SI_Int GetPolygonCount() const { return static_cast<SI_Int>(m_polygonSizes.size()); }
    SI_Int* GetPolygonVertexCountListPtr() { return m_polygonSizes.empty() ? nullptr : m_polygonSizes.data(); }
    // Counts polygon corners, not distinct vertices: two quads sharing an edge give 8, although
    // they touch 6 points.
    SI_Int GetVertexCount() const { return static_cast<SI_Int>(m_vertexIndices.size()); }
};

class CSLCluster : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    // Reference, weighting and type are kept as text; this class does not resolve the reference to
    // an element.
    CSIBCString m_reference, m_weighting, m_clusterType;
    std::vector<SI_Int> m_indices;
    const SI_Char* GetReferenceName() const { return m_reference.GetText(); }
    const SI_Char* GetWeightingType() const { return m_weighting.GetText(); }
    const SI_Char* GetClusterType() const { return m_clusterType.GetText(); }
    SI_Int GetIndexCount() const { return static_cast<SI_Int>(m_indices.size()); }
    SI_Int* GetIndicesPtr() { return m_indices.empty() ? nullptr : m_indices.data(); }
};

class CSLShapeAnimation : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    SI_Int m_interpolation = SI_LINEAR;
    // Borrowed pointers to shapes owned by the scene. They use the base class, so both shape types
    // can appear; check Type() before casting.
    std::vector<CSLBaseShape*> m_shapes;
    SI_Int GetInterpolationType() const { return m_interpolation; }
    SI_Int GetShapeCount() const { return static_cast<SI_Int>(m_shapes.size()); }
    CSLBaseShape** GetShapeList() { return m_shapes.data(); }
    // The curve that keys the shapes (the first curve of the animation), or null.
    CSLBaseFCurve* GetFCurve() { return GetFCurveCount() ? GetFCurveList()[0] : nullptr; }
};

class CSLGeometry : public CSLPrimitive {
public:
    using CSLPrimitive::CSLPrimitive;
    // Null for geometry without shape animation, so test it before asking for shapes or the curve.
    CSLShapeAnimation* m_shapeAnimation = nullptr;
    CSLShapeAnimation* ShapeAnimation() const { return m_shapeAnimation; }
};

class CSLMesh : public CSLGeometry {
public:
    using CSLGeometry::CSLGeometry;
    // Held as the base class because a mesh may carry a CSLShape or a CSLShape_35. The base
    // methods serve both; cast only after checking Type().
    CSLBaseShape* m_shape = nullptr;
    // Triangles and polygons are kept in separate lists, and a mesh may use both, so an importer
    // has to walk the two to get the whole surface.
    std::vector<CSLTriangleList*> m_triangleLists;
    std::vector<CSLPolygonList*> m_polygonLists;
    std::vector<CSLCluster*> m_clusters;
    CSLBaseShape* Shape() const { return m_shape; }
    SI_Int GetTriangleListCount() const { return static_cast<SI_Int>(m_triangleLists.size()); }
    CSLTriangleList** TriangleLists() { return m_triangleLists.data(); }
    SI_Int GetPolygonListCount() const { return static_cast<SI_Int>(m_polygonLists.size()); }
    CSLPolygonList** PolygonLists() { return m_polygonLists.data(); }
    SI_Int GetClusterCount() const { return static_cast<SI_Int>(m_clusters.size()); }
    CSLCluster** Clusters() { return m_clusters.data(); }
};

// Declared here because CSLModel points to a mixer, while CSLMixer is defined after CSLAction near
// the end.
class CSLMixer;

class CSLModel : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    // Must agree with the parent's m_children: adding or moving a model means updating both sides,
    // as neither is derived from the other.
    CSLModel* m_parent = nullptr;
    CSLTransform* m_transform = nullptr;
    // A second transform of the same class, kept apart from m_transform so that the two poses do
    // not overwrite each other.
    CSLTransform* m_basePose = nullptr;
    CSLVisibility* m_visibility = nullptr;
    CSLGlobalMaterial* m_globalMaterial = nullptr;
    CSLPrimitive* m_primitive = nullptr;
    CSLMixer* m_mixer = nullptr;
    std::vector<CSLModel*> m_children;
    // Templates inside the model the reader does not interpret, kept for callers that want them.
    std::vector<const CdotXSITemplate*> m_unknown;

    // This and the other single-element accessors return null when the model has no such element.
    // A model used only for grouping, for example, may have no primitive.
    CSLTransform* Transform() const { return m_transform; }
    CSLTransform* GetBasePose() const { return m_basePose; }
    CSLVisibility* Visibility() const { return m_visibility; }
    CSLGlobalMaterial* GlobalMaterial() const { return m_globalMaterial; }
    CSLPrimitive* Primitive() const { return m_primitive; }
    CSLModel* Parent() const { return m_parent; }
    CSLMixer* Mixer() const { return m_mixer; }
    SI_Int GetChildrenCount() const { return static_cast<SI_Int>(m_children.size()); }
    CSLModel** GetChildrenList() { return m_children.data(); }
};

class CSLEnvelope : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    // Names are kept even when the models are not found, so a caller can report which one is
    // absent when GetEnvelope or GetDeformer returns null.
    CSIBCString m_envelopeName, m_deformerName;
    CSLModel* m_envelope = nullptr;
    CSLModel* m_deformer = nullptr;
    // The weights belong to one deformer only. A vertex influenced by two deformers has an entry
    // in two envelopes, so skinning code has to gather weights across the whole envelope list.
    std::vector<SLVertexWeight> m_weights;
    // The enveloped (skinned) model and the deforming one; null when the file names no such model.
    CSLModel* GetEnvelope() const { return m_envelope; }
    CSLModel* GetDeformer() const { return m_deformer; }
    const SI_Char* GetEnvelopeName() const { return m_envelopeName.GetText(); }
    const SI_Char* GetDeformerName() const { return m_deformerName.GetText(); }
    SI_Int GetVertexWeightCount() const { return static_cast<SI_Int>(m_weights.size()); }
    SLVertexWeight* GetVertexWeightListPtr() { return m_weights.empty() ? nullptr : m_weights.data(); }
};

class CSLEnvelopeList : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    std::vector<CSLEnvelope*> m_envelopes;
    SI_Int GetEnvelopeCount() const { return static_cast<SI_Int>(m_envelopes.size()); }
    CSLEnvelope** GetEnvelopeList() { return m_envelopes.data(); }
};

class CSLImage : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    CSIBCString m_sourceFile;
    // Zero means the size is not known. These are numbers only; no pixel data is held here.
    SI_Int m_width = 0, m_height = 0, m_channels = 0;
    const SI_Char* GetSourceFile() const { return m_sourceFile.GetText(); }
    SI_Int GetWidth() const { return m_width; }
    SI_Int GetHeight() const { return m_height; }
    SI_Int GetChannels() const { return m_channels; }
};

class CSLImageLibrary : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    std::vector<CSLImage*> m_images;
    SI_Int GetImageCount() const { return static_cast<SI_Int>(m_images.size()); }
    CSLImage** GetImageList() { return m_images.data(); }
    CSLImage* FindImage(std::string_view name) const;
};

// A named typed value (shader parameter, custom parameter).
class CSLVariantParameter : public CSIBCNode {
public:
    // m_string holds the characters of a string value and m_value.p_cVal points to them. If
    // m_string changes, p_cVal must be set again, because the text buffer may have moved.
    CSIBCString m_name, m_typeName, m_string;
    SI_TinyVariant m_value;
    const SI_Char* GetName() const { return m_name.GetText(); }
    // Gives direct access to the stored variant, so writing through it changes the parameter. The
    // pointer is valid only as long as the parameter exists.
    SI_TinyVariant* GetValue() { return &m_value; }
    // The text of a string value (also what p_cVal points to).
    const CSIBCString& GetStringValue() const { return m_string; }
    SI_Int GetValueType() const { return m_value.variantType; }
};

class CSLTexture2D : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    CSIBCString m_imageFile;
    SI_Int m_mappingType = 0, m_width = 0, m_height = 0;
    // Scale 1 and offset 0 leave texture coordinates unchanged. The scales, offsets and repeats
    // have no getters; read the fields.
    SI_Float m_uScale = 1, m_vScale = 1, m_uOffset = 0, m_vOffset = 0;
    SI_Int m_uRepeat = 1, m_vRepeat = 1;
    const SI_Char* GetImageFileName() const { return m_imageFile.GetText(); }
    SI_Int GetMappingType() const { return m_mappingType; }
    SI_Int GetImageWidth() const { return m_width; }
    SI_Int GetImageHeight() const { return m_height; }
};

// Lets lists and links hold either kind of material. Type() tells them apart: SI_MATERIAL for the
// classic one, SI_XSI_MATERIAL for the one built from shaders.
class CSLBaseMaterial : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
};

class CSLMaterial : public CSLBaseMaterial {
public:
    using CSLBaseMaterial::CSLBaseMaterial;
    // Specular, emissive and ambient start as opaque black, so a colour that was never filled in
    // adds no light. Diffuse is left to the default of the colour class.
    CSIBCColorf m_diffuse, m_specular{0, 0, 0, 1}, m_emissive{0, 0, 0, 1}, m_ambient{0, 0, 0, 1};
    SI_Float m_specularDecay = 0;
    SI_Int m_shadingModel = 0;
    // Null for an untextured material.
    CSLTexture2D* m_texture = nullptr;
    CSIBCColorf GetDiffuseColor() const { return m_diffuse; }
    SI_Float GetSpecularDecay() const { return m_specularDecay; }
    CSIBCColorf GetSpecularColor() const { return m_specular; }
    CSIBCColorf GetEmissiveColor() const { return m_emissive; }
    // 0 constant, 1 Lambert, 2 Phong, 3 Blinn, 4 shadow object, 5 vertex colour.
    SI_Int GetShadingModel() const { return m_shadingModel; }
    CSIBCColorf GetAmbientColor() const { return m_ambient; }
    CSLTexture2D* Texture2D() const { return m_texture; }
};

// A parameter of a shader connected to another shader or to an image.
class CSLShaderConnectionPoint : public CSIBCNode {
public:
    // The kind says which link applies: m_shader for a shader connection, m_image for an image
    // connection, neither for the rest.
    enum { SI_SHADER_CONNECTION = 0, SI_IMAGE_CONNECTION = 1, SI_OTHER_CONNECTION = 2 };
    CSIBCString m_name, m_target, m_typeName;
    SI_Int m_connectionType = SI_OTHER_CONNECTION;
    // Both links start null. Test the pointer as well as the connection type; m_target still holds
    // the name when nothing was linked.
    CSLXSIShader* m_shader = nullptr;
    CSLImage* m_image = nullptr;
    const SI_Char* GetName() const { return m_name.GetText(); }
    SI_Int GetConnectionType() const { return m_connectionType; }
    const SI_Char* GetTargetName() const { return m_target.GetText(); }
    CSLXSIShader* GetShader() const { return m_shader; }
    CSLImage* GetImage() const { return m_image; }
};

class CSLXSIShader : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    CSIBCString m_progID;
    SI_Int m_outputType = 0;
    // Owns the parameters, while m_paramPtrs lists the same objects for GetParameterList. The
    // count comes from the pointer list, so an entry missing there is invisible to callers.
    std::vector<std::unique_ptr<CSLVariantParameter>> m_params;
    std::vector<CSLVariantParameter*> m_paramPtrs;
    // Same pairing as the parameters: the owning list and m_connectionPtrs must be filled together
    // and in the same order.
    std::vector<std::unique_ptr<CSLShaderConnectionPoint>> m_connections;
    std::vector<CSLShaderConnectionPoint*> m_connectionPtrs;
    const SI_Char* GetProgID() const { return m_progID.GetText(); }
    SI_Int GetOutputType() const { return m_outputType; }
    SI_Int GetParameterCount() const { return static_cast<SI_Int>(m_paramPtrs.size()); }
    CSLVariantParameter** GetParameterList() { return m_paramPtrs.data(); }
    CSLVariantParameter* ParameterFromName(const SI_Char* name) const;
    SI_Int GetConnectionPointCount() const { return static_cast<SI_Int>(m_connectionPtrs.size()); }
    CSLShaderConnectionPoint** GetConnectionPointList() { return m_connectionPtrs.data(); }
};

// A named input of an XSI material ("surface", "RealTime", ...) and the shader on it.
class CSLConnectionPoint : public CSIBCNode {
public:
    CSIBCString m_name, m_shaderName;
    // Null when no shader is linked to this input; m_shaderName keeps the name as text.
    CSLXSIShader* m_shader = nullptr;
    const SI_Char* GetName() const { return m_name.GetText(); }
    const SI_Char* GetShaderName() const { return m_shaderName.GetText(); }
    CSLXSIShader* GetShader() const { return m_shader; }
};

class CSLXSIMaterial : public CSLBaseMaterial {
public:
    using CSLBaseMaterial::CSLBaseMaterial;
    // The material owns its connection points, as they are not scene elements, and
    // m_connectionPtrs mirrors them for callers.
    std::vector<std::unique_ptr<CSLConnectionPoint>> m_connections;
    std::vector<CSLConnectionPoint*> m_connectionPtrs;
    // Shaders are scene elements, so these are borrowed pointers, unlike the connection points
    // above.
    std::vector<CSLXSIShader*> m_shaders;
    SI_Int GetConnectionPointCount() const { return static_cast<SI_Int>(m_connectionPtrs.size()); }
    CSLConnectionPoint** GetConnectionPointList() { return m_connectionPtrs.data(); }
    SI_Int GetShaderCount() const { return static_cast<SI_Int>(m_shaders.size()); }
    CSLXSIShader** GetShaderList() { return m_shaders.data(); }
};

class CSLMaterialLibrary : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    // Lists materials of both kinds without owning them; check Type() on each before casting.
    std::vector<CSLBaseMaterial*> m_materials;
    SI_Int GetMaterialCount() const { return static_cast<SI_Int>(m_materials.size()); }
    CSLBaseMaterial** GetMaterialList() { return m_materials.data(); }
    CSLBaseMaterial* FindMaterial(std::string_view name) const;
};

class CSLCustomPSet : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    CSIBCString m_propagation;
    // Owned here and mirrored in m_paramPtrs, as in CSLXSIShader; add a parameter to both.
    std::vector<std::unique_ptr<CSLVariantParameter>> m_params;
    std::vector<CSLVariantParameter*> m_paramPtrs;
    const SI_Char* GetPropagation() const { return m_propagation.GetText(); }
    SI_Int GetParameterCount() const { return static_cast<SI_Int>(m_paramPtrs.size()); }
    CSLVariantParameter** GetParameterList() { return m_paramPtrs.data(); }
    CSLVariantParameter* ParameterFromName(const SI_Char* name) const;
};

// An action of the animation mixer: curves keyed on parameter names ("cube.kine.local.posx").
class CSLAction : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    // The action's curves sit in the lists inherited from CSLTemplate: look one up with
    // GetParameterFCurve and the full parameter name.
    SI_Float m_start = 0, m_end = 0;
    SI_Float GetStartTime() const { return m_start; }
    SI_Float GetEndTime() const { return m_end; }
};

class CSLMixer : public CSLTemplate {
public:
    using CSLTemplate::CSLTemplate;
    // Borrowed pointers; the actions are owned by the scene like other elements.
    std::vector<CSLAction*> m_actions;
    SI_Int GetActionCount() const { return static_cast<SI_Int>(m_actions.size()); }
    CSLAction** GetActionList() { return m_actions.data(); }
};

// The scene: opens a file, reads it into the element tree and keeps every element.
class CSLScene {
public:
    CSLScene();
    ~CSLScene();
    // A copy could not work: each element points back to the scene that made it, and the owning
    // pointers cannot be duplicated.
    CSLScene(const CSLScene&) = delete;
    CSLScene& operator=(const CSLScene&) = delete;

    // Reads the whole file into memory. 0 on success; SI_ERR_FILE_OPEN when it cannot be read.
    SI_Error Open(const SI_Char* fileName);
    // The same over bytes already in memory (copied); name is used in error messages.
    SI_Error OpenFromMemory(const void* data, size_t size, const SI_Char* name = "");
    // Parses and builds the element tree. 0 on success; the reason is in GetError().
    SI_Error Read();
    // Returns a reference to the scene's own error record, so copy it if it has to outlast later
    // calls or the scene.
    const XSIError& GetError() const { return m_error; }
    void Close();

    // This and the accessors below start out null, and the optional ones can stay so when a file
    // lacks the section. Check them even after a successful Read.
    CSLModel* Root() const { return m_root; }
    CSLFileInfo* FileInfo() const { return m_fileInfo; }
    CSLSceneInfo* SceneInfo() const { return m_sceneInfo; }
    CSLAngle* Angle() const { return m_angle; }
    CSLCoordinateSystem* CoordinateSystem() const { return m_coordinateSystem; }
    CSLAmbience* Ambience() const { return m_ambience; }
    CSLFog* Fog() const { return m_fog; }
    CSLEnvelopeList* EnvelopeList() const { return m_envelopeList; }
    CSLImageLibrary* GetImageLibrary() const { return m_imageLibrary; }
    CSLMaterialLibrary* GetMaterialLibrary() const { return m_materialLibrary; }
    // Null while there is no document; the scene keeps ownership.
    const CdotXSIDocument* Document() const { return m_document.get(); }
    // 101, 300, 350, 360 ... (0 before Read)
    SI_Int GetVersion() const { return m_document ? m_document->GetVersion() : 0; }
    // Every element of the scene, in creation order.
    const std::vector<std::unique_ptr<CSLTemplate>>& Elements() const { return m_elements; }

    // Used by the builders.
    template <class T>
    T* Make(CSLModel* model, const CdotXSITemplate* tmpl, ETemplateType type)
    {
        // Creates an element bound to this scene. T must derive from CSLTemplate and accept its
        // constructor arguments. Since elements are later destroyed through CSLTemplate pointers,
        // that base needs a virtual destructor.
        auto p = std::make_unique<T>(this, model, tmpl, type);
        // Taken before the move, because p is null once m_elements owns the object.
        T* raw = p.get();
        m_elements.push_back(std::move(p));
        // Stays valid when m_elements grows, as only the owning pointers move, not the elements.
        // The caller must still link the result into the tree and must not delete it.
        return raw;
    }
    // Shortcuts into m_elements, public so that builders can set them. They own nothing and must
    // be reset whenever the elements are freed.
    CSLModel* m_root = nullptr;
    CSLFileInfo* m_fileInfo = nullptr;
    CSLSceneInfo* m_sceneInfo = nullptr;
    CSLAngle* m_angle = nullptr;
    CSLCoordinateSystem* m_coordinateSystem = nullptr;
    CSLAmbience* m_ambience = nullptr;
    CSLFog* m_fog = nullptr;
    CSLEnvelopeList* m_envelopeList = nullptr;
    CSLImageLibrary* m_imageLibrary = nullptr;
    CSLMaterialLibrary* m_materialLibrary = nullptr;

private:
    std::string m_fileName;
    std::string m_pending;  // bytes between Open and Read
    // Separate from m_pending because an empty buffer cannot show by itself whether a file was
    // opened.
    bool m_opened = false;
    // Declared before m_elements on purpose of lifetime: members are destroyed in reverse order,
    // so the elements, which keep pointers to templates, go before the document does.
    std::unique_ptr<CdotXSIDocument> m_document;
    // The single owner of the elements; the other element lists and links in these classes are
    // plain pointers to objects held here.
    std::vector<std::unique_ptr<CSLTemplate>> m_elements;
    XSIError m_error;
    // Once the elements are gone, m_root and the other public links would dangle, so they have to
    // be cleared along with them.
    void ClearElements();
};

// Name of an element type number ("SI_Mesh", ...) for listings.
const char* XSIElementTypeName(SI_Int type);
// Curve type number of a curve name as files write it ("SCALING-X" -> 33); SI_PARAMETER_FCURVE
// for any other name.
SI_Int XSIFCurveTypeFromName(std::string_view name);
