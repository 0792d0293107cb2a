/*
 * Puts an effect model behind the D3DX effect interfaces. A shared base builds one node per
 * parameter, member, element, annotation, technique, pass and function; handles are node addresses
 * or names, and value calls resolve them and then read or write words inside the model. On top of
 * it, the device effect creates the shaders and runs Begin, BeginPass, CommitChanges, EndPass and
 * End in that order: Begin saves device state, a pass applies its assignments and uploads
 * constants from current parameter values, and End restores. The compiler object serialises the
 * model or compiles a single function from the kept source.
 */
#include "platform/d3dx9/effect/FxEffect.h"

#include <strings.h>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "platform/d3dx9/D3DXInternal.h"
#include "platform/d3dx9/d3dx9shader.h"
#include "platform/d3dx9/effect/FxStates.h"
#include "platform/win32/WinComObject.h"

namespace zyn::fx {

namespace {

// A handle is the address of one of these (or, from callers, a name).
struct Node {
    // Function must stay the last kind: byName_ is an array sized Function + 1 and indexed by this
    // value, so a kind added after it would index past the end.
    enum Kind { Param, Annotation, Technique, Pass, Function } kind = Param;
    // Points into the model that the owning object holds, and is null for techniques, passes and
    // functions. An array element shares the decl of its array, so the element flag is what tells
    // the two apart.
    const Parameter* decl = nullptr;  // shape of what the handle names
    // Members and elements at any depth carry the index of the top-level parameter that contains
    // them. It stays -1 for annotations, techniques, passes and functions, so check it before
    // using it as an index.
    int top = -1;                     // top-level parameter index (Param)
    // Counted in 32-bit words, not bytes, from the start of the top-level value. If each element
    // of an array takes 4 words, element 2 of a top-level array has word 8.
    uint32_t word = 0;                // first value word inside the top-level value
    // When set, code that sizes the value must treat the decl's element count as 0, otherwise it
    // would get the size of the whole array.
    bool element = false;             // one element of an array
    int technique = -1, pass = -1, function = -1;
    // The full path for nested parameters, such as "lights[1].pos", since Build and BuildMembers
    // add to the parent's name. The bare member name is in decl->name.
    std::string name;
    std::vector<Node*> members, elements, annotations;
};

// Number of 32-bit words in a whole value, arrays included. Objects such as textures, strings and
// shaders keep nothing in the word array, hence 0.
uint32_t Components(const Parameter& p) { return p.cls == D3DXPC_OBJECT ? 0 : ValueBytes(p) / 4; }

// The base-effect half shared by ID3DXEffect and ID3DXEffectCompiler: descriptions, handles
// and parameter values over the model.
template <class Interface>
class BaseEffect : public WinComObject<BaseEffect<Interface>, Interface> {
public:
    // Takes the model over and then builds nodes that point into it. From here on the model's
    // parameter, member and annotation vectors must not grow or be reassigned, or the decl
    // pointers, and with them handles already given out, would dangle.
    explicit BaseEffect(Effect model) : model_(std::move(model))
    {
        // Makes each numeric value exactly as long as its declared shape, because Words and Count
        // work out positions from the shape without looking at the vector's size. A value of
        // another length is replaced by zeros as a whole, not padded: a 16-word parameter with no
        // initial value starts as 16 zeros.
        for (Parameter& p : model_.parameters)
            if (p.cls != D3DXPC_OBJECT && p.value.size() != Components(p))
                p.value.assign(Components(p), 0);
        for (size_t i = 0; i < model_.parameters.size(); ++i) {
            const Parameter& p = model_.parameters[i];
            Node* n = Add(Node::Param, &p, p.name);
            // Has to be set before Build, which copies it into the nodes of all members and
            // elements below this one.
            n->top = static_cast<int>(i);
            Build(n, p, 0);
            params_.push_back(n);
        }
        for (size_t t = 0; t < model_.techniques.size(); ++t) {
            const fx::Technique& tech = model_.techniques[t];
            Node* n = Add(Node::Technique, nullptr, tech.name);
            n->technique = static_cast<int>(t);
            n->annotations = Annotations(tech.annotations);
            techniques_.push_back(n);
            // Built in technique order, so that passes_[t][k] is the node of pass k in technique
            // t. The pass lookups rely on these matching indices.
            std::vector<Node*> passes;
            for (size_t k = 0; k < tech.passes.size(); ++k) {
                Node* pn = Add(Node::Pass, nullptr, tech.passes[k].name);
                pn->technique = static_cast<int>(t);
                pn->pass = static_cast<int>(k);
                pn->annotations = Annotations(tech.passes[k].annotations);
                passes.push_back(pn);
            }
            passes_.push_back(std::move(passes));
        }
        for (size_t f = 0; f < model_.functions.size(); ++f) {
            Node* n = Add(Node::Function, nullptr, model_.functions[f]);
            n->function = static_cast<int>(f);
            functions_.push_back(n);
        }
    }
    // Gives back the reference SetTexture took for each slot. A slot may hold null after a texture
    // was cleared.
    virtual ~BaseEffect()
    {
        for (auto& [index, tex] : textures_)
            if (tex)
                tex->Release();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DXEFFECT_DESC* d) override
    {
        if (!d)
            return D3DERR_INVALIDCALL;
        d->Creator = "PELIX effect compiler";
        d->Parameters = static_cast<UINT>(params_.size());
        d->Techniques = static_cast<UINT>(techniques_.size());
        d->Functions = static_cast<UINT>(functions_.size());
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetParameterDesc(D3DXHANDLE h, D3DXPARAMETER_DESC* d) override
    {
        // A name that belongs to both a parameter and an annotation gives the parameter, as that
        // kind is tried first.
        const Node* n = Resolve(h, Node::Param);
        if (!n)
            n = Resolve(h, Node::Annotation);
        if (!n || !d)
            return D3DERR_INVALIDCALL;
        const Parameter& p = *n->decl;
        // Name and Semantic point at strings held by this object, so the caller must not free them
        // or use them after the effect is gone.
        d->Name = n->name.c_str();
        d->Semantic = p.semantic.empty() ? nullptr : p.semantic.c_str();
        d->Class = p.cls;
        d->Type = p.type;
        d->Rows = p.rows;
        d->Columns = p.columns;
        // An element handle describes a single value, so it reports no elements even though its
        // decl is that of the array.
        d->Elements = n->element ? 0 : p.elements;
        d->Annotations = static_cast<UINT>(n->annotations.size());
        d->StructMembers = static_cast<UINT>(p.members.size());
        d->Flags = p.flags | (n->kind == Node::Annotation ? D3DX_PARAMETER_ANNOTATION : 0);
        // Works on a copy with the element count cleared, so that ValueBytes measures one element
        // and the shared decl stays as it is.
        Parameter one = p;
        if (n->element)
            one.elements = 0;
        // Objects count 4 bytes each whatever they refer to: an array of 3 textures reports 12,
        // one of its elements 4, and a plain texture, whose element count is 0, also 4.
        d->Bytes = p.cls == D3DXPC_OBJECT ? 4 * (n->element || !p.elements ? 1 : p.elements) : ValueBytes(one);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTechniqueDesc(D3DXHANDLE h, D3DXTECHNIQUE_DESC* d) override
    {
        const Node* n = Resolve(h, Node::Technique);
        if (!n || !d)
            return D3DERR_INVALIDCALL;
        d->Name = n->name.c_str();
        d->Passes = static_cast<UINT>(passes_[static_cast<size_t>(n->technique)].size());
        d->Annotations = static_cast<UINT>(n->annotations.size());
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPassDesc(D3DXHANDLE h, D3DXPASS_DESC* d) override
    {
        const Node* n = Resolve(h, Node::Pass);
        if (!n || !d)
            return D3DERR_INVALIDCALL;
        d->Name = n->name.c_str();
        d->Annotations = static_cast<UINT>(n->annotations.size());
        d->pVertexShaderFunction = nullptr;
        d->pPixelShaderFunction = nullptr;
        // Walks the pass's assignments and reports the code of its shaders. If a pass sets the
        // same kind of shader twice, the later one is reported, just as it would be the one left
        // bound after the pass is applied. The pointers lead into the model's own bytecode and are
        // not copies.
        for (const StateAssignment& s : PassOf(n).states) {
            const int shader = ShaderIndex(s);
            if (shader < 0)
                continue;
            const DWORD* code = reinterpret_cast<const DWORD*>(model_.shaders[static_cast<size_t>(shader)].code.data());
            if (s.kind == StateKind::VertexShader)
                d->pVertexShaderFunction = code;
            if (s.kind == StateKind::PixelShader)
                d->pPixelShaderFunction = code;
        }
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFunctionDesc(D3DXHANDLE h, D3DXFUNCTION_DESC* d) override
    {
        const Node* n = Resolve(h, Node::Function);
        if (!n || !d)
            return D3DERR_INVALIDCALL;
        d->Name = n->name.c_str();
        d->Annotations = 0;
        return D3D_OK;
    }
    D3DXHANDLE STDMETHODCALLTYPE GetParameter(D3DXHANDLE parent, UINT index) override
    {
        // No parent means the list of top-level parameters; with a parent, the index runs over
        // struct members. Array elements are not members and are reached through
        // GetParameterElement.
        if (!parent)
            return index < params_.size() ? H(params_[index]) : nullptr;
        const Node* n = Resolve(parent, Node::Param);
        return n && index < n->members.size() ? H(n->members[index]) : nullptr;
    }
    D3DXHANDLE STDMETHODCALLTYPE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override
    {
        if (!name)
            return nullptr;
        // Without a parent the lookup uses the full path, so "lights[1].pos" works as well as a
        // plain top-level name.
        if (!parent)
            return H(ParamByName(name));
        const Node* n = Resolve(parent, Node::Param);
        if (!n)
            return nullptr;
        // Compares with decl->name because the node's own name holds the whole path: under
        // "light", the member is asked for as "pos" but its node is called "light.pos".
        for (Node* m : n->members)
            if (m->decl->name == name)
                return H(m);
        return nullptr;
    }
    D3DXHANDLE STDMETHODCALLTYPE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) override
    {
        if (!semantic)
            return nullptr;
        const std::vector<Node*>* list = &params_;
        if (parent) {
            const Node* n = Resolve(parent, Node::Param);
            if (!n)
                return nullptr;
            list = &n->members;
        }
        // Semantics match without regard to case, unlike names, which are compared exactly. The
        // search covers one level only: either the top-level parameters or the direct members of
        // the parent.
        for (Node* n : *list)
            if (strcasecmp(n->decl->semantic.c_str(), semantic) == 0)
                return H(n);
        return nullptr;
    }
    D3DXHANDLE STDMETHODCALLTYPE GetParameterElement(D3DXHANDLE h, UINT index) override
    {
        const Node* n = Resolve(h, Node::Param);
        return n && index < n->elements.size() ? H(n->elements[index]) : nullptr;
    }
    D3DXHANDLE STDMETHODCALLTYPE GetTechnique(UINT index) override
    {
        return index < techniques_.size() ? H(techniques_[index]) : nullptr;
    }
    D3DXHANDLE STDMETHODCALLTYPE GetTechniqueByName(LPCSTR name) override
    {
        if (!name)
            return nullptr;
        for (Node* n : techniques_)
            if (n->name == name)
                return H(n);
        return nullptr;
    }
    D3DXHANDLE STDMETHODCALLTYPE GetPass(D3DXHANDLE t, UINT index) override
    {
        const Node* n = Resolve(t, Node::Technique);
        if (!n)
            return nullptr;
        // The technique may be given by handle or by name; either way its index selects the
        // matching list of pass nodes.
        const auto& list = passes_[static_cast<size_t>(n->technique)];
        return index < list.size() ? H(list[index]) : nullptr;
    }
    D3DXHANDLE STDMETHODCALLTYPE GetPassByName(D3DXHANDLE t, LPCSTR name) override
    {
        const Node* n = Resolve(t, Node::Technique);
        if (!n || !name)
            return nullptr;
        for (Node* p : passes_[static_cast<size_t>(n->technique)])
            if (p->name == name)
                return H(p);
        return nullptr;
    }
    D3DXHANDLE STDMETHODCALLTYPE GetFunction(UINT index) override
    {
        return index < functions_.size() ? H(functions_[index]) : nullptr;
    }
    D3DXHANDLE STDMETHODCALLTYPE GetFunctionByName(LPCSTR name) override
    {
        if (!name)
            return nullptr;
        for (Node* n : functions_)
            if (n->name == name)
                return H(n);
        return nullptr;
    }
    D3DXHANDLE STDMETHODCALLTYPE GetAnnotation(D3DXHANDLE object, UINT index) override
    {
        // Takes parameters, techniques, passes or functions by handle or name. An object without
        // annotations gives null for any index.
        const Node* n = AnyNode(object);
        return n && index < n->annotations.size() ? H(n->annotations[index]) : nullptr;
    }
    D3DXHANDLE STDMETHODCALLTYPE GetAnnotationByName(D3DXHANDLE object, LPCSTR name) override
    {
        const Node* n = AnyNode(object);
        if (!n || !name)
            return nullptr;
        for (Node* a : n->annotations)
            if (a->name == name)
                return H(a);
        return nullptr;
    }

    // ---- values ----
    HRESULT STDMETHODCALLTYPE SetValue(D3DXHANDLE h, LPCVOID data, UINT bytes) override
    {
        // Only parameters can be written. An annotation handle, or a name known only as an
        // annotation, resolves to null here and the call fails.
        Node* n = Writable(h);
        if (!n || !data)
            return D3DERR_INVALIDCALL;
        if (n->decl->cls == D3DXPC_OBJECT) {
            // For a texture, data points to a variable holding the interface pointer, not to the
            // texture itself. SetTexture then does the reference counting.
            if (IsTexture(*n->decl) && bytes >= sizeof(void*)) {
                IDirect3DBaseTexture9* t = nullptr;
                std::memcpy(&t, data, sizeof t);
                return SetTexture(h, t);
            }
            return D3DERR_INVALIDCALL;
        }
        // Copies whole words only and never more than the value holds: 10 bytes into a float4
        // write 2 words and leave the other two as they were. The words go in unconverted, so the
        // caller must already have them in the parameter's own type, whereas SetNumbers converts.
        const uint32_t words = std::min<uint32_t>(bytes / 4, Count(n));
        std::memcpy(Words(n), data, static_cast<size_t>(words) * 4);
        Changed(n);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValue(D3DXHANDLE h, LPVOID data, UINT bytes) override
    {
        const Node* n = AnyParam(h);
        if (!n || !data)
            return D3DERR_INVALIDCALL;
        if (n->decl->cls == D3DXPC_OBJECT) {
            // Hands out a pointer to the stored text, not a copy. A later SetString on the same
            // parameter can make that pointer invalid.
            if (n->decl->type == D3DXPT_STRING && bytes >= sizeof(LPCSTR)) {
                LPCSTR s = n->decl->text.c_str();
                std::memcpy(data, &s, sizeof s);
                return D3D_OK;
            }
            if (IsTexture(*n->decl) && bytes >= sizeof(void*)) {
                IDirect3DBaseTexture9* t = nullptr;
                // GetTexture adds a reference, so a caller reading a texture through GetValue has
                // to release it.
                GetTexture(h, &t);
                std::memcpy(data, &t, sizeof t);
                return D3D_OK;
            }
            return D3DERR_INVALIDCALL;
        }
        // Same limits as SetValue: whole words, at most the size of the value. Any part of the
        // caller's buffer beyond that is left untouched.
        const uint32_t words = std::min<uint32_t>(bytes / 4, Count(n));
        std::memcpy(data, ConstWords(n), static_cast<size_t>(words) * 4);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetBool(D3DXHANDLE h, BOOL b) override { return SetNumbers(h, nullptr, nullptr, &b, 1); }
    HRESULT STDMETHODCALLTYPE GetBool(D3DXHANDLE h, BOOL* b) override { return GetNumbers(h, nullptr, nullptr, b, 1); }
    HRESULT STDMETHODCALLTYPE SetBoolArray(D3DXHANDLE h, const BOOL* b, UINT n) override
    {
        return SetNumbers(h, nullptr, nullptr, b, n);
    }
    HRESULT STDMETHODCALLTYPE GetBoolArray(D3DXHANDLE h, BOOL* b, UINT n) override
    {
        return GetNumbers(h, nullptr, nullptr, b, n);
    }
    HRESULT STDMETHODCALLTYPE SetInt(D3DXHANDLE h, INT v) override { return SetNumbers(h, nullptr, &v, nullptr, 1); }
    HRESULT STDMETHODCALLTYPE GetInt(D3DXHANDLE h, INT* v) override { return GetNumbers(h, nullptr, v, nullptr, 1); }
    HRESULT STDMETHODCALLTYPE SetIntArray(D3DXHANDLE h, const INT* v, UINT n) override
    {
        return SetNumbers(h, nullptr, v, nullptr, n);
    }
    HRESULT STDMETHODCALLTYPE GetIntArray(D3DXHANDLE h, INT* v, UINT n) override
    {
        return GetNumbers(h, nullptr, v, nullptr, n);
    }
    HRESULT STDMETHODCALLTYPE SetFloat(D3DXHANDLE h, FLOAT f) override
    {
        return SetNumbers(h, &f, nullptr, nullptr, 1);
    }
    HRESULT STDMETHODCALLTYPE GetFloat(D3DXHANDLE h, FLOAT* f) override
    {
        return GetNumbers(h, f, nullptr, nullptr, 1);
    }
    HRESULT STDMETHODCALLTYPE SetFloatArray(D3DXHANDLE h, const FLOAT* f, UINT n) override
    {
        return SetNumbers(h, f, nullptr, nullptr, n);
    }
    HRESULT STDMETHODCALLTYPE GetFloatArray(D3DXHANDLE h, FLOAT* f, UINT n) override
    {
        return GetNumbers(h, f, nullptr, nullptr, n);
    }
    HRESULT STDMETHODCALLTYPE SetVector(D3DXHANDLE h, const D3DXVECTOR4* v) override { return SetVectorArray(h, v, 1); }
    HRESULT STDMETHODCALLTYPE GetVector(D3DXHANDLE h, D3DXVECTOR4* v) override { return GetVectorArray(h, v, 1); }
    HRESULT STDMETHODCALLTYPE SetVectorArray(D3DXHANDLE h, const D3DXVECTOR4* v, UINT count) override
    {
        const Node* n = AnyParam(h);
        if (!n || !v || (n->decl->cls != D3DXPC_VECTOR && n->decl->cls != D3DXPC_SCALAR))
            return D3DERR_INVALIDCALL;
        // Each vector gives the element its first `columns` components.
        std::vector<float> f;
        // Packs the vectors tightly for SetNumbers: two vectors for a float3 array become 6
        // floats, with each w dropped. A scalar has one column and so takes only x.
        for (UINT i = 0; i < count; ++i)
            f.insert(f.end(), &v[i].x, &v[i].x + n->decl->columns);
        return SetNumbers(h, f.data(), nullptr, nullptr, static_cast<UINT>(f.size()));
    }
    HRESULT STDMETHODCALLTYPE GetVectorArray(D3DXHANDLE h, D3DXVECTOR4* v, UINT count) override
    {
        const Node* n = AnyParam(h);
        if (!n || !v || (n->decl->cls != D3DXPC_VECTOR && n->decl->cls != D3DXPC_SCALAR))
            return D3DERR_INVALIDCALL;
        // Starts as zeros, so vectors asked for beyond the end of the value come back as zero
        // instead of leftover memory.
        std::vector<float> f(static_cast<size_t>(count) * n->decl->columns);
        HRESULT hr = GetNumbers(h, f.data(), nullptr, nullptr, static_cast<UINT>(f.size()));
        for (UINT i = 0; i < count; ++i) {
            float* out = &v[i].x;
            // Components the parameter does not have are cleared: a float2 holding (5, 6) is
            // returned as (5, 6, 0, 0).
            for (uint32_t c = 0; c < 4; ++c)
                out[c] = c < n->decl->columns ? f[i * n->decl->columns + c] : 0.0f;
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE SetMatrix(D3DXHANDLE h, const D3DXMATRIX* m) override
    {
        // The flags of Matrices are, in order, transpose, single and contiguous. A single matrix
        // is passed as the address of the pointer, so that it looks like a pointer array of length
        // one.
        return Matrices(h, &m, 1, false, true, false);
    }
    HRESULT STDMETHODCALLTYPE GetMatrix(D3DXHANDLE h, D3DXMATRIX* m) override { return MatricesOut(h, &m, 1, false); }
    HRESULT STDMETHODCALLTYPE SetMatrixArray(D3DXHANDLE h, const D3DXMATRIX* m, UINT n) override
    {
        // Here m is one block of matrices, so contiguous is set: only one pointer exists, and the
        // helper steps through the block from it. Without the flag it would read further pointers
        // past the address of m.
        return Matrices(h, &m, n, false, false, true);
    }
    HRESULT STDMETHODCALLTYPE GetMatrixArray(D3DXHANDLE h, D3DXMATRIX* m, UINT n) override
    {
        return MatricesOutArray(h, m, n, false);
    }
    HRESULT STDMETHODCALLTYPE SetMatrixPointerArray(D3DXHANDLE h, const D3DXMATRIX** m, UINT n) override
    {
        return Matrices(h, m, n, false, false, false);
    }
    HRESULT STDMETHODCALLTYPE GetMatrixPointerArray(D3DXHANDLE h, D3DXMATRIX** m, UINT n) override
    {
        return MatricesOut(h, m, n, false);
    }
    HRESULT STDMETHODCALLTYPE SetMatrixTranspose(D3DXHANDLE h, const D3DXMATRIX* m) override
    {
        return Matrices(h, &m, 1, true, true, false);
    }
    HRESULT STDMETHODCALLTYPE GetMatrixTranspose(D3DXHANDLE h, D3DXMATRIX* m) override
    {
        return MatricesOut(h, &m, 1, true);
    }
    HRESULT STDMETHODCALLTYPE SetMatrixTransposeArray(D3DXHANDLE h, const D3DXMATRIX* m, UINT n) override
    {
        return Matrices(h, &m, n, true, false, true);
    }
    HRESULT STDMETHODCALLTYPE GetMatrixTransposeArray(D3DXHANDLE h, D3DXMATRIX* m, UINT n) override
    {
        return MatricesOutArray(h, m, n, true);
    }
    HRESULT STDMETHODCALLTYPE SetMatrixTransposePointerArray(D3DXHANDLE h, const D3DXMATRIX** m, UINT n) override
    {
        return Matrices(h, m, n, true, false, false);
    }
    HRESULT STDMETHODCALLTYPE GetMatrixTransposePointerArray(D3DXHANDLE h, D3DXMATRIX** m, UINT n) override
    {
        return MatricesOut(h, m, n, true);
    }
    HRESULT STDMETHODCALLTYPE SetString(D3DXHANDLE h, LPCSTR s) override
    {
        Node* n = Writable(h);
        if (!n || !s || n->decl->type != D3DXPT_STRING)
            return D3DERR_INVALIDCALL;
        // The text lives in the declaration rather than in the value words. The model belongs to
        // this object and is not const itself, which is what makes casting the const away valid.
        const_cast<Parameter*>(n->decl)->text = s;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetString(D3DXHANDLE h, LPCSTR* s) override
    {
        const Node* n = AnyParam(h);
        if (!n || !s || n->decl->type != D3DXPT_STRING)
            return D3DERR_INVALIDCALL;
        *s = n->decl->text.c_str();
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTexture(D3DXHANDLE h, LPDIRECT3DBASETEXTURE9 t) override
    {
        Node* n = Writable(h);
        // The slot is keyed by top-level index, so nodes without one cannot hold a texture.
        if (!n || !IsTexture(*n->decl) || n->top < 0)
            return D3DERR_INVALIDCALL;
        // The new reference is taken before the old one is dropped. In the other order, setting
        // the texture that is already in the slot could destroy it if the slot held the last
        // reference.
        if (t)
            t->AddRef();
        IDirect3DBaseTexture9*& slot = textures_[n->top];
        if (slot)
            slot->Release();
        slot = t;
        Changed(n);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTexture(D3DXHANDLE h, LPDIRECT3DBASETEXTURE9* t) override
    {
        const Node* n = AnyParam(h);
        if (!n || !t || !IsTexture(*n->decl))
            return D3DERR_INVALIDCALL;
        // A parameter that was never given a texture has no slot, and the call succeeds with null.
        // Otherwise the caller receives its own reference and must release it.
        auto it = textures_.find(n->top);
        *t = it == textures_.end() ? nullptr : it->second;
        if (*t)
            (*t)->AddRef();
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPixelShader(D3DXHANDLE h, LPDIRECT3DPIXELSHADER9* out) override
    {
        return GetShaderObject(h, true, reinterpret_cast<void**>(out));
    }
    HRESULT STDMETHODCALLTYPE GetVertexShader(D3DXHANDLE h, LPDIRECT3DVERTEXSHADER9* out) override
    {
        return GetShaderObject(h, false, reinterpret_cast<void**>(out));
    }
    HRESULT STDMETHODCALLTYPE SetArrayRange(D3DXHANDLE, UINT, UINT) override { return D3D_OK; }

protected:
    static D3DXHANDLE H(const Node* n) { return reinterpret_cast<D3DXHANDLE>(n); }
    static bool IsTexture(const Parameter& p)
    {
        return p.type == D3DXPT_TEXTURE || p.type == D3DXPT_TEXTURE1D || p.type == D3DXPT_TEXTURE2D ||
               p.type == D3DXPT_TEXTURE3D || p.type == D3DXPT_TEXTURECUBE;
    }

    Node* Add(Node::Kind kind, const Parameter* decl, const std::string& name)
    {
        // The deque does not move existing nodes when it grows at the end, so the address taken
        // here can serve as a handle for the life of the object.
        nodes_.push_back(Node{});
        Node* n = &nodes_.back();
        n->kind = kind;
        n->decl = decl;
        n->name = name;
        owned_.insert(n);
        byName_[kind].emplace(name, n);  // the first of a name wins, as the lists are searched
        return n;
    }
    std::vector<Node*> Annotations(const std::vector<Parameter>& list)
    {
        std::vector<Node*> out;
        for (const Parameter& a : list)
            out.push_back(Add(Node::Annotation, &a, a.name));
        return out;
    }
    // Members and elements of a parameter, with their first value word.
    void Build(Node* n, const Parameter& p, uint32_t word)
    {
        n->word = word;
        n->annotations = Annotations(p.annotations);
        Parameter one = p;
        one.elements = 0;
        // Words per element, found with the element count cleared. With 4 words per element and a
        // start at word 8, elements 0, 1 and 2 begin at 8, 12 and 16.
        const uint32_t per = p.cls == D3DXPC_OBJECT ? 0 : ValueBytes(one) / 4;
        // Members hang under each element of an array, not under the array node. For a struct
        // array "lights", the members are found under "lights[0]", while "lights" itself has only
        // elements.
        if (p.elements) {
            for (uint32_t i = 0; i < p.elements; ++i) {
                Node* e = Add(Node::Param, &p, n->name + "[" + std::to_string(i) + "]");
                e->top = n->top;
                e->element = true;
                e->word = word + i * per;
                BuildMembers(e, p, e->word);
                n->elements.push_back(e);
            }
        } else {
            BuildMembers(n, p, word);
        }
    }
    // Lays struct members one after another from the given word. It calls Build for each member,
    // which calls back here for nested structs, so any depth gets its offsets relative to the same
    // top-level value.
    void BuildMembers(Node* n, const Parameter& p, uint32_t word)
    {
        uint32_t at = word;
        for (const Parameter& m : p.members) {
            Node* mn = Add(Node::Param, &m, n->name + "." + m.name);
            mn->top = n->top;
            Build(mn, m, at);
            n->members.push_back(mn);
            // Moves past the whole member, arrays included: a 12-byte member at word 4 puts the
            // next one at word 7.
            at += ValueBytes(m) / 4;
        }
    }
    // Handles reach Set and Get on every frame a material draws: both lookups are hashed.
    bool Owns(const void* p) const { return owned_.count(static_cast<const Node*>(p)) != 0; }
    Node* ByName(Node::Kind kind, const std::string& name) const
    {
        auto it = byName_[kind].find(name);
        return it == byName_[kind].end() ? nullptr : it->second;
    }
    Node* ParamByName(const std::string& name) { return ByName(Node::Param, name); }
    // Accepts a handle made by this object or a name. A known address of the wrong kind gives null
    // and is not tried as a name. Any other pointer is read as a zero-terminated string, so
    // callers must not pass a handle that came from another effect or from one already destroyed.
    Node* Resolve(D3DXHANDLE h, Node::Kind kind)
    {
        if (!h)
            return nullptr;
        if (Owns(h)) {
            Node* n = const_cast<Node*>(reinterpret_cast<const Node*>(h));
            return n->kind == kind ? n : nullptr;
        }
        return ByName(kind, h);
    }
    // Used by calls that only read, which may address annotations as well. Calls that write go
    // through Writable, which leaves annotations out.
    Node* AnyParam(D3DXHANDLE h)
    {
        Node* n = Resolve(h, Node::Param);
        return n ? n : Resolve(h, Node::Annotation);
    }
    Node* Writable(D3DXHANDLE h) { return Resolve(h, Node::Param); }
    Node* AnyNode(D3DXHANDLE h)
    {
        if (!h)
            return nullptr;
        if (Owns(h))
            return const_cast<Node*>(reinterpret_cast<const Node*>(h));
        // Names are tried as parameter, technique, pass and function, in that order, so a
        // parameter hides a technique of the same name. Annotations can be reached here by handle
        // but not by name.
        for (Node::Kind k : {Node::Param, Node::Technique, Node::Pass, Node::Function})
            if (Node* n = Resolve(h, k))
                return n;
        return nullptr;
    }
    const Pass& PassOf(const Node* n) const
    {
        return model_.techniques[static_cast<size_t>(n->technique)].passes[static_cast<size_t>(n->pass)];
    }

    // Number of words the handle covers: one element for an element handle, the whole array for an
    // array handle, and 0 for objects.
    uint32_t Count(const Node* n) const
    {
        Parameter one = *n->decl;
        if (n->element)
            one.elements = 0;
        return one.cls == D3DXPC_OBJECT ? 0 : ValueBytes(one) / 4;
    }
    // Annotations keep their numbers in their own declaration. For parameters, members and
    // elements, the numbers live in the value of the top-level parameter, at the node's word
    // offset, and not in the member's own declaration.
    uint32_t* Words(Node* n)
    {
        if (n->kind == Node::Annotation)
            return const_cast<uint32_t*>(n->decl->value.data());
        return model_.parameters[static_cast<size_t>(n->top)].value.data() + n->word;
    }
    const uint32_t* ConstWords(const Node* n) const
    {
        if (n->kind == Node::Annotation)
            return n->decl->value.data();
        return model_.parameters[static_cast<size_t>(n->top)].value.data() + n->word;
    }
    // The leaf type of a component (struct members carry their own; one type for plain values).
    static D3DXPARAMETER_TYPE LeafType(const Parameter& p) { return p.type; }

    // Common path of the numeric setters. One of f, i and b is non-null and tells the source type;
    // if the caller passed null, all three are, and the call fails. Structs are refused because a
    // single type could not describe their mixed members. Extra input is ignored, and too little
    // leaves the remaining words unchanged.
    HRESULT SetNumbers(D3DXHANDLE h, const float* f, const INT* i, const BOOL* b, UINT count)
    {
        Node* n = Writable(h);
        if (!n || (!f && !i && !b) || n->decl->cls == D3DXPC_OBJECT || n->decl->cls == D3DXPC_STRUCT)
            return D3DERR_INVALIDCALL;
        const uint32_t words = std::min<uint32_t>(count, Count(n));
        uint32_t* out = Words(n);
        const D3DXPARAMETER_TYPE type = LeafType(*n->decl);
        for (uint32_t k = 0; k < words; ++k) {
            // A double holds every float and every 32-bit integer exactly, so one intermediate
            // serves all three sources. The target type then decides the stored word: 2.7f becomes
            // 2 in an int parameter, 1 in a bool parameter, and keeps its bits in a float one.
            const double v = f ? f[k] : i ? i[k] : (b[k] ? 1 : 0);
            if (type == D3DXPT_FLOAT)
                out[k] = std::bit_cast<uint32_t>(static_cast<float>(v));
            else if (type == D3DXPT_BOOL)
                out[k] = v != 0 ? 1 : 0;
            else
                out[k] = static_cast<uint32_t>(static_cast<int32_t>(v));
        }
        Changed(n);
        return D3D_OK;
    }
    HRESULT GetNumbers(D3DXHANDLE h, float* f, INT* i, BOOL* b, UINT count)
    {
        const Node* n = AnyParam(h);
        if (!n || (!f && !i && !b) || n->decl->cls == D3DXPC_OBJECT || n->decl->cls == D3DXPC_STRUCT)
            return D3DERR_INVALIDCALL;
        // Entries of the caller's array beyond the size of the value are not written. Callers in
        // this class that rely on them pass a buffer already set to zero.
        const uint32_t words = std::min<uint32_t>(count, Count(n));
        const uint32_t* in = ConstWords(n);
        const D3DXPARAMETER_TYPE type = LeafType(*n->decl);
        for (uint32_t k = 0; k < words; ++k) {
            // Bool and int words are both read as signed integers, so a true bool comes back as
            // 1.0 through GetFloat and as TRUE through GetBool.
            const double v =
                type == D3DXPT_FLOAT ? std::bit_cast<float>(in[k]) : static_cast<double>(static_cast<int32_t>(in[k]));
            if (f)
                f[k] = static_cast<float>(v);
            if (i)
                i[k] = static_cast<INT>(v);
            if (b)
                b[k] = v != 0 ? TRUE : FALSE;
        }
        return D3D_OK;
    }
    // Matrices fill rows x columns components of each element from the top-left of a D3DXMATRIX.
    HRESULT Matrices(D3DXHANDLE h, const D3DXMATRIX* const* m, UINT count, bool transpose, bool single, bool contiguous)
    {
        const Node* n = AnyParam(h);
        if (!n || !m || !*m)
            return D3DERR_INVALIDCALL;
        const Parameter& p = *n->decl;
        if (p.cls != D3DXPC_MATRIX_ROWS && p.cls != D3DXPC_MATRIX_COLUMNS)
            return D3DERR_INVALIDCALL;
        // Everything is gathered before anything is stored, so a null pointer in the middle of a
        // pointer array fails without changing the parameter.
        std::vector<float> f;
        const UINT total = single ? 1 : count;
        for (UINT k = 0; k < total; ++k) {
            // With contiguous set, m holds the address of one pointer to a block of matrices;
            // otherwise it is an array of separate pointers.
            const D3DXMATRIX* mk = contiguous ? (*m) + k : m[k];
            if (!mk)
                return D3DERR_INVALIDCALL;
            // A 4x3 parameter takes 12 floats, row by row, and leaves out the matrix's last
            // column. Transposing swaps the indices on the source side only, so the stored layout
            // is the same for both kinds of call.
            for (uint32_t r = 0; r < p.rows; ++r)
                for (uint32_t c = 0; c < p.columns; ++c)
                    f.push_back(transpose ? mk->m[c][r] : mk->m[r][c]);
        }
        // SetNumbers resolves the handle again as a writable one, so a matrix annotation that got
        // this far is still refused.
        return SetNumbers(h, f.data(), nullptr, nullptr, static_cast<UINT>(f.size()));
    }
    HRESULT MatricesOut(D3DXHANDLE h, D3DXMATRIX* const* m, UINT count, bool transpose)
    {
        const Node* n = AnyParam(h);
        if (!n || !m)
            return D3DERR_INVALIDCALL;
        const Parameter& p = *n->decl;
        if (p.cls != D3DXPC_MATRIX_ROWS && p.cls != D3DXPC_MATRIX_COLUMNS)
            return D3DERR_INVALIDCALL;
        // Zeros stand in for matrices beyond the end of the value, within the rows and columns the
        // parameter has.
        std::vector<float> f(static_cast<size_t>(count) * p.rows * p.columns);
        HRESULT hr = GetNumbers(h, f.data(), nullptr, nullptr, static_cast<UINT>(f.size()));
        for (UINT k = 0; k < count; ++k) {
            if (!m[k])
                return D3DERR_INVALIDCALL;
            std::memset(m[k], 0, sizeof(D3DXMATRIX));
            for (uint32_t r = 0; r < 4; ++r)
                for (uint32_t c = 0; c < 4; ++c) {
                    // Fills the part the parameter lacks from the identity: a 4x3 value comes back
                    // with 0, 0, 0, 1 in its last column. In the packed floats each 4x3 matrix
                    // takes 12 entries, so matrix 1, row 2, column 1 is at 12 + 6 + 1 = 19.
                    const float v = (r < p.rows && c < p.columns) ? f[k * p.rows * p.columns + r * p.columns + c]
                                                                  : (r == c ? 1.0f : 0.0f);
                    (transpose ? m[k]->m[c][r] : m[k]->m[r][c]) = v;
                }
        }
        return hr;
    }
    HRESULT MatricesOutArray(D3DXHANDLE h, D3DXMATRIX* m, UINT count, bool transpose)
    {
        if (!m)
            return D3DERR_INVALIDCALL;
        // Builds the pointer list MatricesOut expects from one contiguous block.
        std::vector<D3DXMATRIX*> p(count);
        for (UINT i = 0; i < count; ++i)
            p[i] = m + i;
        return MatricesOut(h, p.data(), count, transpose);
    }
    // Gives an index into model_.shaders, which is also the index into the effect's compiled_
    // list, or -1 when no shader is involved. The assignment names the shader directly or through
    // a parameter, and in the second case reference is a parameter index and the shader index is
    // read from that parameter.
    int ShaderIndex(const StateAssignment& s) const
    {
        if (s.kind != StateKind::VertexShader && s.kind != StateKind::PixelShader)
            return -1;
        if (s.valueKind == ValueKind::Shader)
            return s.reference;
        if (s.valueKind == ValueKind::Parameter)
            return model_.parameters[static_cast<size_t>(s.reference)].shader;
        return -1;
    }
    // The base has no device and so no shader objects to give. It clears the output and fails; the
    // device effect overrides it.
    virtual HRESULT GetShaderObject(D3DXHANDLE h, bool pixel, void** out)
    {
        if (out)
            *out = nullptr;
        return D3DERR_INVALIDCALL;
    }
    virtual void Changed(Node*) {}

    // Holds the current parameter values as well as the declarations, because the setters write
    // straight into it. Nodes point into it.
    Effect model_;
    std::deque<Node> nodes_;                 // stable addresses: handles
    std::unordered_set<const Node*> owned_;  // every node, for handle checks
    std::unordered_map<std::string, Node*> byName_[Node::Function + 1];
    std::vector<Node*> params_, techniques_, functions_;
    // Indexed by technique and then by pass, in the order of the model.
    std::vector<std::vector<Node*>> passes_;
    std::map<int, IDirect3DBaseTexture9*> textures_;  // top-level parameter -> texture (referenced)
};

// ---- the effect -------------------------------------------------------------------------

class EffectObject final : public BaseEffect<ID3DXEffect> {
public:
    EffectObject(IDirect3DDevice9* device, Effect model) : BaseEffect(std::move(model)), device_(device)
    {
        // The device is kept for the life of the effect and released last in the destructor, after
        // everything there that still uses it.
        device_->AddRef();
        D3DCAPS9 caps = {};
        // If the caps cannot be read, both limits stay 0, and ValidateTechnique then turns down
        // techniques whose shaders have a version above 0.
        if (SUCCEEDED(device_->GetDeviceCaps(&caps))) {
            vsVersion_ = caps.VertexShaderVersion;
            psVersion_ = caps.PixelShaderVersion;
        }
        for (const Shader& s : model_.shaders) {
            Compiled c;
            const DWORD* code = reinterpret_cast<const DWORD*>(s.code.data());
            // A shader the device refuses does not stop the effect from being created. The failure
            // is recorded, so that ValidateTechnique can skip the techniques using it and applying
            // such a pass reports an error.
            HRESULT hr = s.pixel ? device_->CreatePixelShader(code, &c.ps) : device_->CreateVertexShader(code, &c.vs);
            c.created = SUCCEEDED(hr);
            // The first token of the bytecode is its version, for example 0xFFFE0300 for vs_3_0.
            c.version = s.code.empty() ? 0 : s.code[0];
            if (FAILED(D3DXGetShaderConstantTable(code, &c.table)))
                c.table = nullptr;
            // Added for each shader, failed or not, so that positions match model_.shaders and a
            // ShaderIndex result fits both lists.
            compiled_.push_back(c);
        }
        if (!techniques_.empty())
            current_ = techniques_[0];
    }
    ~EffectObject() override
    {
        // An effect destroyed between Begin and End still puts the device state back. This has to
        // come before the device is released, as restoring calls into it.
        if (begun_)
            End();
        for (Compiled& c : compiled_) {
            if (c.vs)
                c.vs->Release();
            if (c.ps)
                c.ps->Release();
            if (c.table)
                c.table->Release();
        }
        device_->Release();
    }

    HRESULT STDMETHODCALLTYPE GetPool(LPD3DXEFFECTPOOL* pool) override
    {
        if (!pool)
            return D3DERR_INVALIDCALL;
        *pool = nullptr;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTechnique(D3DXHANDLE h) override
    {
        Node* n = Resolve(h, Node::Technique);
        // The technique cannot change between Begin and End: Begin saved the states of the current
        // one, and the open pass is an index into it.
        if (!n || begun_)
            return D3DERR_INVALIDCALL;
        current_ = n;
        return D3D_OK;
    }
    D3DXHANDLE STDMETHODCALLTYPE GetCurrentTechnique() override { return H(current_); }
    HRESULT STDMETHODCALLTYPE ValidateTechnique(D3DXHANDLE h) override
    {
        const Node* n = Resolve(h, Node::Technique);
        if (!n)
            return D3DERR_INVALIDCALL;
        for (const Pass& p : model_.techniques[static_cast<size_t>(n->technique)].passes) {
            for (const StateAssignment& s : p.states) {
                const int shader = ShaderIndex(s);
                if (shader < 0)
                    continue;
                const Compiled& c = compiled_[static_cast<size_t>(shader)];
                const DWORD limit = s.kind == StateKind::PixelShader ? psVersion_ : vsVersion_;
                // Only the low 16 bits, major and minor version, are compared, since the high half
                // marks the shader type. A ps_3_0 shader gives 0x0300 against 0x0200 on a ps_2_0
                // device and fails the technique. A technique without shaders passes.
                if (!c.created || (c.version & 0xFFFF) > (limit & 0xFFFF))
                    return D3DERR_INVALIDCALL;
            }
        }
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE FindNextValidTechnique(D3DXHANDLE h, D3DXHANDLE* out) override
    {
        if (!out)
            return D3DERR_INVALIDCALL;
        *out = nullptr;
        // A null handle starts at the first technique, any other just after the one given, so
        // feeding each result back in visits the valid techniques in order. At the end the result
        // is S_FALSE, which counts as success, with a null output; loops should test the handle.
        size_t start = 0;
        if (h) {
            const Node* n = Resolve(h, Node::Technique);
            if (!n)
                return D3DERR_INVALIDCALL;
            start = static_cast<size_t>(n->technique) + 1;
        }
        for (size_t i = start; i < techniques_.size(); ++i) {
            if (SUCCEEDED(ValidateTechnique(H(techniques_[i])))) {
                *out = H(techniques_[i]);
                return D3D_OK;
            }
        }
        return S_FALSE;
    }
    BOOL STDMETHODCALLTYPE IsParameterUsed(D3DXHANDLE hp, D3DXHANDLE ht) override
    {
        const Node* p = Resolve(hp, Node::Param);
        const Node* t = ht ? Resolve(ht, Node::Technique) : current_;
        if (!p || !t)
            return FALSE;
        for (const Pass& pass : model_.techniques[static_cast<size_t>(t->technique)].passes)
            for (const StateAssignment& s : pass.states) {
                // Used directly by a state, or else read by name by one of the pass's shaders. A
                // member or element handle is answered for its whole top-level parameter, since
                // both tests go by the top-level index or name.
                if (s.valueKind == ValueKind::Parameter && s.reference == p->top)
                    return TRUE;
                const int shader = ShaderIndex(s);
                if (shader >= 0 && compiled_[static_cast<size_t>(shader)].table &&
                    compiled_[static_cast<size_t>(shader)].table->GetConstantByName(
                        nullptr, model_.parameters[static_cast<size_t>(p->top)].name.c_str()))
                    return TRUE;
            }
        return FALSE;
    }
    HRESULT STDMETHODCALLTYPE Begin(UINT* passes, DWORD flags) override
    {
        if (!current_ || begun_)
            return D3DERR_INVALIDCALL;
        begun_ = true;
        flags_ = flags;
        saved_.clear();
        // Saves for all passes of the technique at once, before any of them changes the device.
        // With the do-not-save flag the list stays empty and End restores nothing.
        if (!(flags & D3DXFX_DONOTSAVESTATE)) {
            for (const Pass& p : model_.techniques[static_cast<size_t>(current_->technique)].passes)
                for (const StateAssignment& s : p.states)
                    Save(s);
            // Samplers of compiled shaders come from their sampler parameters' states.
            for (const Pass& p : model_.techniques[static_cast<size_t>(current_->technique)].passes)
                for (const StateAssignment& s : p.states)
                    SaveShaderSamplers(s);
        }
        if (passes)
            *passes = static_cast<UINT>(model_.techniques[static_cast<size_t>(current_->technique)].passes.size());
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE BeginPass(UINT pass) override
    {
        if (!begun_ || inPass_ >= 0)
            return D3DERR_INVALIDCALL;
        const auto& list = model_.techniques[static_cast<size_t>(current_->technique)].passes;
        if (pass >= list.size())
            return D3DERR_INVALIDCALL;
        // Set before the states are applied, so the pass counts as open even if one of them fails,
        // and EndPass is still needed before another BeginPass.
        inPass_ = static_cast<int>(pass);
        return ApplyPass(list[pass], false);
    }
    HRESULT STDMETHODCALLTYPE CommitChanges() override
    {
        // Outside a pass there is nothing to refresh, and the call succeeds without doing
        // anything. Inside one, it applies again what depends on parameters, so values set after
        // BeginPass reach the device.
        if (inPass_ < 0)
            return D3D_OK;
        const Pass& p =
            model_.techniques[static_cast<size_t>(current_->technique)].passes[static_cast<size_t>(inPass_)];
        return ApplyPass(p, true);
    }
    HRESULT STDMETHODCALLTYPE EndPass() override
    {
        if (inPass_ < 0)
            return D3DERR_INVALIDCALL;
        // Only closes the pass. The states it set stay on the device until another pass replaces
        // them or End restores the saved ones.
        inPass_ = -1;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE End() override
    {
        if (!begun_)
            return D3DERR_INVALIDCALL;
        // Also closes a pass that was left open, so End can follow BeginPass directly.
        inPass_ = -1;
        begun_ = false;
        // Restore in reverse, so a state saved twice ends at its first value.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            Restore(*it);
        // Objects are released only after all of them have been set back, as the saved reference
        // may be the one that keeps a texture or shader alive until then.
        for (Saved& s : saved_)
            s.ReleaseObjects();
        saved_.clear();
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevice(LPDIRECT3DDEVICE9* out) override
    {
        if (!out)
            return D3DERR_INVALIDCALL;
        device_->AddRef();
        *out = device_;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE OnLostDevice() override { return D3D_OK; }  // shaders live through a reset
    HRESULT STDMETHODCALLTYPE OnResetDevice() override { return D3D_OK; }
    HRESULT STDMETHODCALLTYPE SetStateManager(LPD3DXEFFECTSTATEMANAGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStateManager(LPD3DXEFFECTSTATEMANAGER* m) override
    {
        if (m)
            *m = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE BeginParameterBlock() override { return E_NOTIMPL; }
    D3DXHANDLE STDMETHODCALLTYPE EndParameterBlock() override { return nullptr; }
    HRESULT STDMETHODCALLTYPE ApplyParameterBlock(D3DXHANDLE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteParameterBlock(D3DXHANDLE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CloneEffect(LPDIRECT3DDEVICE9 device, ID3DXEffect** out) override
    {
        if (!device || !out)
            return D3DERR_INVALIDCALL;
        // Passes a copy of the model, so the clone starts with the numeric values as they are now
        // and not with those from the effect's source. Its shaders are created anew on the given
        // device.
        return CreateEffectObject(device, model_, out);
    }
    HRESULT STDMETHODCALLTYPE SetRawValue(D3DXHANDLE h, LPCVOID data, UINT offset, UINT bytes) override
    {
        Node* n = Writable(h);
        if (!n || !data || n->decl->cls == D3DXPC_OBJECT)
            return D3DERR_INVALIDCALL;
        // Offset and size are in bytes and added in 64 bits: an offset of 0xFFFFFFFC plus 8 would
        // wrap to 4 in 32 bits and pass the check. A range that does not fit is refused as a
        // whole, where SetValue would shorten it.
        const uint64_t size = static_cast<uint64_t>(Count(n)) * 4;
        if (static_cast<uint64_t>(offset) + bytes > size)
            return D3DERR_INVALIDCALL;
        std::memcpy(reinterpret_cast<BYTE*>(Words(n)) + offset, data, bytes);
        return D3D_OK;
    }

protected:
    HRESULT GetShaderObject(D3DXHANDLE h, bool pixel, void** out) override
    {
        if (!out)
            return D3DERR_INVALIDCALL;
        *out = nullptr;
        const Node* n = Resolve(h, Node::Param);
        if (!n || n->decl->shader < 0)
            return D3DERR_INVALIDCALL;
        const Compiled& c = compiled_[static_cast<size_t>(n->decl->shader)];
        // Only one of vs and ps is filled for each shader, so asking for a pixel shader through a
        // vertex shader parameter finds null and fails. The caller owns the reference added below.
        IUnknown* obj = pixel ? static_cast<IUnknown*>(c.ps) : static_cast<IUnknown*>(c.vs);
        if (!obj)
            return D3DERR_INVALIDCALL;
        obj->AddRef();
        *out = obj;
        return D3D_OK;
    }

private:
    // Device objects made from one shader of the model. There is no destructor, so entries can be
    // copied into the vector without touching reference counts; the effect's destructor releases
    // them.
    struct Compiled {
        IDirect3DVertexShader9* vs = nullptr;
        IDirect3DPixelShader9* ps = nullptr;
        ID3DXConstantTable* table = nullptr;
        bool created = false;
        DWORD version = 0;
        // The table's constants matched to parameters once, as every pass upload walks them.
        struct Binding {
            D3DXHANDLE constant;
            size_t parameter;
            bool sampler;
            UINT reg;
        };
        // Filled by Bindings at first use. Constants with no parameter of the same name are left
        // out, so they are never uploaded.
        std::vector<Binding> bindings;
        // Separate from the list being empty, as a shader may have nothing to bind and should not
        // be searched again each time.
        bool bound = false;
    };

    // One saved device value, restored by End.
    struct Saved {
        // Decides which of the fields below are in use; Restore reads only those that belong to
        // the kind.
        StateKind kind;
        uint32_t id = 0, index = 0, count = 0;
        DWORD word = 0;
        D3DMATRIX matrix{};
        D3DLIGHT9 light{};
        bool haveLight = false;
        D3DMATERIAL9 material{};
        std::vector<float> floats;
        std::vector<int> ints;
        std::vector<BOOL> bools;
        IDirect3DBaseTexture9* texture = nullptr;
        IDirect3DVertexShader9* vs = nullptr;
        IDirect3DPixelShader9* ps = nullptr;
        // Called by hand because the struct has no destructor: it is copied and moved as plain
        // pointers, and a destructor that released them would do so more than once. Clearing the
        // pointers makes a second call harmless.
        void ReleaseObjects()
        {
            if (texture)
                texture->Release();
            if (vs)
                vs->Release();
            if (ps)
                ps->Release();
            texture = nullptr;
            vs = nullptr;
            ps = nullptr;
        }
    };

    static bool IsShaderState(StateKind k)
    {
        return k == StateKind::VertexShader || k == StateKind::PixelShader || k == StateKind::VertexConstantF ||
               k == StateKind::PixelConstantF || k == StateKind::VertexConstantI || k == StateKind::PixelConstantI ||
               k == StateKind::VertexConstantB || k == StateKind::PixelConstantB;
    }

    uint32_t ConstantCount(const StateAssignment& s) const
    {
        // For constant assignments a non-zero id is the number of registers. Otherwise it follows
        // from the value: float and int registers hold four words, rounded up, so 5 words need (5
        // + 3) / 4 = 2 registers, while a bool register holds one.
        if (s.id)
            return s.id;
        const size_t words = s.valueKind == ValueKind::Literal
                                 ? s.literal.size()
                                 : model_.parameters[static_cast<size_t>(s.reference)].value.size();
        const bool vector4 = s.kind == StateKind::VertexConstantF || s.kind == StateKind::PixelConstantF ||
                             s.kind == StateKind::VertexConstantI || s.kind == StateKind::PixelConstantI;
        return static_cast<uint32_t>(vector4 ? (words + 3) / 4 : words);
    }

    // Reads from the device what the assignment is going to overwrite and queues it for End. The
    // two flags leave out shader or sampler state, for callers that handle it themselves.
    void Save(const StateAssignment& s)
    {
        if ((flags_ & D3DXFX_DONOTSAVESHADERSTATE) && IsShaderState(s.kind))
            return;
        if ((flags_ & D3DXFX_DONOTSAVESAMPLERSTATE) &&
            (s.kind == StateKind::Sampler || s.kind == StateKind::SamplerParam))
            return;
        Saved v;
        v.kind = s.kind;
        v.id = s.id;
        v.index = s.index;
        IDirect3DDevice9* d = device_;
        switch (s.kind) {
        case StateKind::Render:
            d->GetRenderState(static_cast<D3DRENDERSTATETYPE>(s.id), &v.word);
            break;
        case StateKind::TextureStage:
            d->GetTextureStageState(s.index, static_cast<D3DTEXTURESTAGESTATETYPE>(s.id), &v.word);
            break;
        case StateKind::Sampler:
            d->GetSamplerState(s.index, static_cast<D3DSAMPLERSTATETYPE>(s.id), &v.word);
            break;
        case StateKind::Texture:
            // The device adds a reference to the texture or shader it returns, here and in the
            // shader cases below. ReleaseObjects gives it back once End has restored the state.
            d->GetTexture(s.index, &v.texture);
            break;
        case StateKind::SamplerParam: {
            const Parameter& p = model_.parameters[static_cast<size_t>(std::max(0, s.reference))];
            if (s.valueKind == ValueKind::Parameter)
                SaveSampler(p, s.index);
            // Returns without queuing an entry of its own, since SaveSampler has already queued
            // one for each state in the sampler's block.
            return;
        }
        case StateKind::Transform:
            d->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(s.id), &v.matrix);
            break;
        case StateKind::Light:
        case StateKind::LightEnable:
            // Reading fails for a light that was never set. Then there is no earlier value, and
            // Restore leaves that light alone.
            v.haveLight = SUCCEEDED(d->GetLight(s.index, &v.light));
            if (s.kind == StateKind::LightEnable) {
                BOOL on = FALSE;
                d->GetLightEnable(s.index, &on);
                v.word = static_cast<DWORD>(on);
            }
            break;
        case StateKind::Material:
            d->GetMaterial(&v.material);
            break;
        case StateKind::VertexShader:
            d->GetVertexShader(&v.vs);
            break;
        case StateKind::PixelShader:
            d->GetPixelShader(&v.ps);
            break;
        case StateKind::VertexConstantF:
        case StateKind::PixelConstantF:
            v.count = ConstantCount(s);
            v.floats.resize(static_cast<size_t>(v.count) * 4);
            (s.kind == StateKind::VertexConstantF ? d->GetVertexShaderConstantF(s.index, v.floats.data(), v.count)
                                                  : d->GetPixelShaderConstantF(s.index, v.floats.data(), v.count));
            break;
        case StateKind::VertexConstantI:
        case StateKind::PixelConstantI:
            v.count = ConstantCount(s);
            v.ints.resize(static_cast<size_t>(v.count) * 4);
            (s.kind == StateKind::VertexConstantI ? d->GetVertexShaderConstantI(s.index, v.ints.data(), v.count)
                                                  : d->GetPixelShaderConstantI(s.index, v.ints.data(), v.count));
            break;
        case StateKind::VertexConstantB:
        case StateKind::PixelConstantB:
            v.count = ConstantCount(s);
            v.bools.resize(v.count);
            (s.kind == StateKind::VertexConstantB ? d->GetVertexShaderConstantB(s.index, v.bools.data(), v.count)
                                                  : d->GetPixelShaderConstantB(s.index, v.bools.data(), v.count));
            break;
        }
        saved_.push_back(std::move(v));
    }
    void SaveSampler(const Parameter& sampler, uint32_t reg)
    {
        for (const StateAssignment& st : sampler.samplerStates) {
            // The states in a sampler block do not know their register, so a copy gets the one in
            // use here. The same sampler parameter can thus serve several registers.
            StateAssignment at = st;
            at.index = reg;
            if (at.kind == StateKind::Sampler || at.kind == StateKind::Texture)
                Save(at);
        }
    }
    void SaveShaderSamplers(const StateAssignment& s)
    {
        const int shader = ShaderIndex(s);
        if (shader < 0 || !compiled_[static_cast<size_t>(shader)].table)
            return;
        // A compiled shader uses samplers that no assignment in the pass mentions. They are found
        // through its constant table, which also gives the register for each.
        ForEachSampler(shader, [&](const Parameter& p, UINT reg) { SaveSampler(p, reg); });
    }
    template <class F>
    void ForEachSampler(int shader, F&& f)
    {
        for (const Compiled::Binding& b : Bindings(shader))
            if (b.sampler)
                f(model_.parameters[b.parameter], b.reg);
    }

    void Restore(Saved& v)
    {
        IDirect3DDevice9* d = device_;
        switch (v.kind) {
        case StateKind::Render:
            d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(v.id), v.word);
            break;
        case StateKind::TextureStage:
            d->SetTextureStageState(v.index, static_cast<D3DTEXTURESTAGESTATETYPE>(v.id), v.word);
            break;
        case StateKind::Sampler:
            d->SetSamplerState(v.index, static_cast<D3DSAMPLERSTATETYPE>(v.id), v.word);
            break;
        case StateKind::Texture:
            // A null texture is a valid saved value and clears the stage again, just as null
            // shaders below bring back the fixed-function pipeline.
            d->SetTexture(v.index, v.texture);
            break;
        case StateKind::Transform:
            d->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(v.id), &v.matrix);
            break;
        case StateKind::Light:
            if (v.haveLight)
                d->SetLight(v.index, &v.light);
            break;
        case StateKind::LightEnable:
            d->LightEnable(v.index, static_cast<BOOL>(v.word));
            break;
        case StateKind::Material:
            d->SetMaterial(&v.material);
            break;
        case StateKind::VertexShader:
            d->SetVertexShader(v.vs);
            break;
        case StateKind::PixelShader:
            d->SetPixelShader(v.ps);
            break;
        case StateKind::VertexConstantF:
            d->SetVertexShaderConstantF(v.index, v.floats.data(), v.count);
            break;
        case StateKind::PixelConstantF:
            d->SetPixelShaderConstantF(v.index, v.floats.data(), v.count);
            break;
        case StateKind::VertexConstantI:
            d->SetVertexShaderConstantI(v.index, v.ints.data(), v.count);
            break;
        case StateKind::PixelConstantI:
            d->SetPixelShaderConstantI(v.index, v.ints.data(), v.count);
            break;
        case StateKind::VertexConstantB:
            d->SetVertexShaderConstantB(v.index, v.bools.data(), v.count);
            break;
        case StateKind::PixelConstantB:
            d->SetPixelShaderConstantB(v.index, v.bools.data(), v.count);
            break;
        case StateKind::SamplerParam:
            break;
        }
    }

    // The value words of an assignment, converted to what the state takes.
    const std::vector<uint32_t>& ValueWords(const StateAssignment& s, bool* isFloat) const
    {
        // The words are returned as stored, by reference into the model, and isFloat tells how to
        // read their bits: as floats, or as integers, which includes bools. A parameter's words
        // are its current value, so each call sees the latest set.
        if (s.valueKind == ValueKind::Literal) {
            *isFloat = s.literalIsFloat;
            return s.literal;
        }
        const Parameter& p = model_.parameters[static_cast<size_t>(s.reference)];
        *isFloat = p.type == D3DXPT_FLOAT;
        return p.value;
    }
    static DWORD AsDword(const std::vector<uint32_t>& w, bool isFloat, ValueType want)
    {
        if (w.empty())
            return 0;
        // Float states travel as the bits of a float inside a DWORD. An integer 2 is therefore
        // turned into 2.0f first and sent as 0x40000000, not as 2.
        if (want == ValueType::Float || want == ValueType::Float1)
            return isFloat ? w[0] : std::bit_cast<DWORD>(static_cast<float>(static_cast<int32_t>(w[0])));
        // A float4 colour in r, g, b, a order is packed as ARGB, with each channel clamped to 0..1
        // and rounded. (1, 0.5, 0, 1) gives 255, 128, 0 and 255, so 0xFFFF8000.
        if (want == ValueType::Color && isFloat && w.size() >= 4) {
            auto b = [&](size_t i) {
                const float c = std::bit_cast<float>(w[i]);
                return static_cast<DWORD>(c >= 1 ? 255 : c <= 0 ? 0 : static_cast<DWORD>(c * 255 + 0.5f));
            };
            return b(3) << 24 | b(0) << 16 | b(1) << 8 | b(2);
        }
        // Floats are cut to whole numbers through 64 bits, which covers both negative values and
        // those above the signed 32-bit range: -1.0 gives 0xFFFFFFFF, and 3000000000.0 keeps its
        // value.
        return isFloat ? static_cast<DWORD>(static_cast<int64_t>(std::bit_cast<float>(w[0]))) : w[0];
    }
    static std::vector<float> AsFloats(const std::vector<uint32_t>& w, bool isFloat)
    {
        std::vector<float> f;
        for (uint32_t v : w)
            f.push_back(isFloat ? std::bit_cast<float>(v) : static_cast<float>(static_cast<int32_t>(v)));
        return f;
    }

    DWORD DwordOf(const StateAssignment& s, ValueType want) const
    {
        bool isFloat = false;
        return AsDword(ValueWords(s, &isFloat), isFloat, want);
    }
    std::vector<float> FloatsOf(const StateAssignment& s) const
    {
        bool isFloat = false;
        const std::vector<uint32_t> w = ValueWords(s, &isFloat);
        return AsFloats(w, isFloat);
    }

    HRESULT ApplyState(const StateAssignment& s, bool onlyParameters)
    {
        // For CommitChanges, literal states cannot have changed and are skipped. Shader states
        // always go on, because the constants behind them come from parameters even if the shader
        // itself is named directly.
        if (onlyParameters && s.valueKind != ValueKind::Parameter &&
            !(s.kind == StateKind::VertexShader || s.kind == StateKind::PixelShader))
            return D3D_OK;
        IDirect3DDevice9* d = device_;
        bool isFloat = false;
        const ValueType want = StateValueType(s.kind, s.id);
        switch (s.kind) {
        case StateKind::Render:
            return d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s.id), DwordOf(s, want));
        case StateKind::TextureStage:
            return d->SetTextureStageState(s.index, static_cast<D3DTEXTURESTAGESTATETYPE>(s.id), DwordOf(s, want));
        case StateKind::Sampler:
            return d->SetSamplerState(s.index, static_cast<D3DSAMPLERSTATETYPE>(s.id), DwordOf(s, want));
        case StateKind::Texture: {
            IDirect3DBaseTexture9* t = nullptr;
            if (s.valueKind == ValueKind::Parameter) {
                // Textures are looked up by the top-level parameter index, the same key SetTexture
                // uses. If none was set, null is bound, which clears the stage instead of leaving
                // an earlier texture there.
                auto it = textures_.find(s.reference);
                if (it != textures_.end())
                    t = it->second;
            }
            return d->SetTexture(s.index, t);
        }
        case StateKind::SamplerParam:
            if (s.valueKind == ValueKind::Parameter)
                return ApplySampler(model_.parameters[static_cast<size_t>(s.reference)], s.index);
            return D3D_OK;
        case StateKind::Transform: {
            const std::vector<float> f = FloatsOf(s);
            // The copy below reads 16 floats, so a smaller matrix is refused rather than filled
            // up.
            if (f.size() < 16)
                return D3DERR_INVALIDCALL;
            D3DMATRIX m;
            std::memcpy(&m, f.data(), sizeof m);
            return d->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(s.id), &m);
        }
        case StateKind::Light: {
            D3DLIGHT9 l = {};
            // The device takes a light only as a whole, while an assignment names one field. The
            // present light is read, one field changed and the whole written back, so several
            // assignments to one light add up. A light not set before starts as a white
            // directional one along +z.
            if (FAILED(d->GetLight(s.index, &l))) {
                l = {};
                l.Type = D3DLIGHT_DIRECTIONAL;
                l.Diffuse = {1, 1, 1, 0};
                l.Direction = {0, 0, 1};
            }
            const std::vector<uint32_t> w = ValueWords(s, &isFloat);
            const std::vector<float> f = AsFloats(w, isFloat);
            // Components the value lacks become 0: a float3 of (1, 0.5, 0) gives that colour with
            // alpha 0.
            auto colour = [&](D3DCOLORVALUE* c) {
                *c = {f.size() > 0 ? f[0] : 0, f.size() > 1 ? f[1] : 0, f.size() > 2 ? f[2] : 0,
                      f.size() > 3 ? f[3] : 0};
            };
            auto vec = [&](D3DVECTOR* v) {
                *v = {f.size() > 0 ? f[0] : 0, f.size() > 1 ? f[1] : 0, f.size() > 2 ? f[2] : 0};
            };
            const float one = f.empty() ? 0 : f[0];
            switch (static_cast<LightField>(s.id)) {
            case LightField::Type:
                l.Type = static_cast<D3DLIGHTTYPE>(AsDword(w, isFloat, ValueType::Enum));
                break;
            case LightField::Diffuse:
                colour(&l.Diffuse);
                break;
            case LightField::Specular:
                colour(&l.Specular);
                break;
            case LightField::Ambient:
                colour(&l.Ambient);
                break;
            case LightField::Position:
                vec(&l.Position);
                break;
            case LightField::Direction:
                vec(&l.Direction);
                break;
            case LightField::Range:
                l.Range = one;
                break;
            case LightField::Falloff:
                l.Falloff = one;
                break;
            case LightField::Attenuation0:
                l.Attenuation0 = one;
                break;
            case LightField::Attenuation1:
                l.Attenuation1 = one;
                break;
            case LightField::Attenuation2:
                l.Attenuation2 = one;
                break;
            case LightField::Theta:
                l.Theta = one;
                break;
            case LightField::Phi:
                l.Phi = one;
                break;
            }
            return d->SetLight(s.index, &l);
        }
        case StateKind::LightEnable:
            return d->LightEnable(s.index, DwordOf(s, ValueType::Bool) ? TRUE : FALSE);
        case StateKind::Material: {
            D3DMATERIAL9 m = {};
            // As with lights, one field is changed in the present material and the rest kept, so
            // assignments to separate fields add up over the pass.
            d->GetMaterial(&m);
            const std::vector<float> f = FloatsOf(s);
            auto colour = [&](D3DCOLORVALUE* c) {
                *c = {f.size() > 0 ? f[0] : 0, f.size() > 1 ? f[1] : 0, f.size() > 2 ? f[2] : 0,
                      f.size() > 3 ? f[3] : 0};
            };
            switch (static_cast<MaterialField>(s.id)) {
            case MaterialField::Diffuse:
                colour(&m.Diffuse);
                break;
            case MaterialField::Ambient:
                colour(&m.Ambient);
                break;
            case MaterialField::Specular:
                colour(&m.Specular);
                break;
            case MaterialField::Emissive:
                colour(&m.Emissive);
                break;
            case MaterialField::Power:
                m.Power = f.empty() ? 0 : f[0];
                break;
            }
            return d->SetMaterial(&m);
        }
        case StateKind::VertexShader:
        case StateKind::PixelShader: {
            const int shader = ShaderIndex(s);
            const bool pixel = s.kind == StateKind::PixelShader;
            HRESULT hr = D3D_OK;
            // A commit keeps the bound shader and goes straight to uploading its constants. On
            // BeginPass, an assignment without a shader binds null.
            if (!onlyParameters) {
                if (shader < 0)
                    hr = pixel ? d->SetPixelShader(nullptr) : d->SetVertexShader(nullptr);
                else if (pixel)
                    hr = d->SetPixelShader(compiled_[static_cast<size_t>(shader)].ps);
                else
                    hr = d->SetVertexShader(compiled_[static_cast<size_t>(shader)].vs);
                // Reports a shader the device did not create as an error, whatever the bind above
                // returned, and so also skips the constant upload.
                if (shader >= 0 && !compiled_[static_cast<size_t>(shader)].created)
                    hr = D3DERR_INVALIDCALL;
            }
            if (shader >= 0 && SUCCEEDED(hr))
                hr = UploadShaderConstants(shader);
            return hr;
        }
        case StateKind::VertexConstantF:
        case StateKind::PixelConstantF: {
            std::vector<float> f = FloatsOf(s);
            const uint32_t count = ConstantCount(s);
            // Registers are written whole: 5 values with no explicit count fill 2 registers, with
            // the last 3 floats set to 0. An explicit count smaller than the value cuts it off.
            f.resize(static_cast<size_t>(count) * 4, 0.0f);
            return s.kind == StateKind::VertexConstantF ? d->SetVertexShaderConstantF(s.index, f.data(), count)
                                                        : d->SetPixelShaderConstantF(s.index, f.data(), count);
        }
        case StateKind::VertexConstantI:
        case StateKind::PixelConstantI: {
            const std::vector<float> f = FloatsOf(s);
            const uint32_t count = ConstantCount(s);
            std::vector<int> v(static_cast<size_t>(count) * 4, 0);
            for (size_t i = 0; i < f.size() && i < v.size(); ++i)
                v[i] = static_cast<int>(f[i]);
            return s.kind == StateKind::VertexConstantI ? d->SetVertexShaderConstantI(s.index, v.data(), count)
                                                        : d->SetPixelShaderConstantI(s.index, v.data(), count);
        }
        case StateKind::VertexConstantB:
        case StateKind::PixelConstantB: {
            const std::vector<float> f = FloatsOf(s);
            const uint32_t count = ConstantCount(s);
            // One entry per register here, not four; registers beyond the given values are set to
            // FALSE.
            std::vector<BOOL> v(count, FALSE);
            for (size_t i = 0; i < f.size() && i < v.size(); ++i)
                v[i] = f[i] != 0 ? TRUE : FALSE;
            return s.kind == StateKind::VertexConstantB ? d->SetVertexShaderConstantB(s.index, v.data(), count)
                                                        : d->SetPixelShaderConstantB(s.index, v.data(), count);
        }
        }
        return D3D_OK;
    }

    HRESULT ApplySampler(const Parameter& sampler, uint32_t reg)
    {
        for (const StateAssignment& st : sampler.samplerStates) {
            StateAssignment at = st;
            at.index = reg;
            // Passes false even during a commit, so all states in the sampler's block are set
            // again, literal filters and address modes along with the texture. It stops at the
            // first failure.
            HRESULT hr = ApplyState(at, false);
            if (FAILED(hr))
                return hr;
        }
        return D3D_OK;
    }

    // Compiled HLSL reads its constants from the parameters of the same name.
    // The shader's constants matched to parameters, worked out at the first use.
    const std::vector<Compiled::Binding>& Bindings(int shader)
    {
        // The returned reference stays valid because compiled_ is filled in the constructor and
        // does not grow afterwards.
        Compiled& c = compiled_[static_cast<size_t>(shader)];
        if (!c.bound && c.table) {
            ID3DXConstantTable* t = c.table;
            D3DXCONSTANTTABLE_DESC td = {};
            t->GetDesc(&td);
            for (UINT i = 0; i < td.Constants; ++i) {
                D3DXHANDLE h = t->GetConstant(nullptr, i);
                D3DXCONSTANT_DESC cd = {};
                UINT n = 1;
                if (FAILED(t->GetConstantDesc(h, &cd, &n)))
                    continue;
                // The test comes before the decrement, so the unsigned index stops cleanly at 0:
                // with 3 parameters it visits 2, 1 and 0.
                for (size_t q = model_.parameters.size(); q-- > 0;)  // the last of a name
                    if (model_.parameters[q].name == cd.Name) {
                        c.bindings.push_back({h, q, cd.RegisterSet == D3DXRS_SAMPLER, cd.RegisterIndex});
                        break;
                    }
            }
        }
        // Set even when there is no constant table, in which case the list simply stays empty.
        c.bound = true;
        return c.bindings;
    }
    HRESULT UploadShaderConstants(int shader)
    {
        ID3DXConstantTable* t = compiled_[static_cast<size_t>(shader)].table;
        if (!t)
            return D3D_OK;
        // Sends the whole current value of each matched parameter, changed or not. Sampler
        // constants have no numbers; for them the sampler's states are applied at the register the
        // shader uses.
        for (const Compiled::Binding& b : Bindings(shader)) {
            const Parameter& p = model_.parameters[b.parameter];
            if (b.sampler) {
                HRESULT hr = ApplySampler(p, b.reg);
                if (FAILED(hr))
                    return hr;
                continue;
            }
            if (p.cls == D3DXPC_OBJECT || p.value.empty())
                continue;
            // SetFloatArray takes floats, so int and bool words are converted by value: an int 3
            // is sent as 3.0f. Float words already have the right bits and are copied as they are.
            scratch_.resize(p.value.size());
            if (p.type == D3DXPT_FLOAT)
                std::memcpy(scratch_.data(), p.value.data(), p.value.size() * 4);
            else
                for (size_t i = 0; i < p.value.size(); ++i)
                    scratch_[i] = static_cast<float>(static_cast<int32_t>(p.value[i]));
            HRESULT hr = t->SetFloatArray(device_, b.constant, scratch_.data(), static_cast<UINT>(scratch_.size()));
            if (FAILED(hr))
                return hr;
        }
        return D3D_OK;
    }

    HRESULT ApplyPass(const Pass& p, bool onlyParameters)
    {
        HRESULT result = D3D_OK;
        for (const StateAssignment& s : p.states) {
            const HRESULT hr = ApplyState(s, onlyParameters);
            // Goes on after a failure so that the remaining states are still set, and returns the
            // first error rather than the last.
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
        }
        return result;
    }

    IDirect3DDevice9* device_;
    std::vector<float> scratch_;  // constant uploads, kept to spare an allocation per pass
    DWORD vsVersion_ = 0, psVersion_ = 0;
    std::vector<Compiled> compiled_;
    // Null when the effect has no techniques, in which case Begin fails.
    Node* current_ = nullptr;
    bool begun_ = false;
    // Index of the open pass within the current technique, or -1 between passes.
    int inPass_ = -1;
    DWORD flags_ = 0;
    std::vector<Saved> saved_;
};

// ---- the compiler -----------------------------------------------------------------------

class CompilerObject final : public BaseEffect<ID3DXEffectCompiler> {
public:
    // Keeps the compile request next to the model, since CompileShader works from the source text
    // and not from the built model. No device is needed.
    CompilerObject(Effect model, CompileRequest source) : BaseEffect(std::move(model)), source_(std::move(source)) {}

    HRESULT STDMETHODCALLTYPE SetLiteral(D3DXHANDLE h, BOOL literal) override
    {
        Node* n = Resolve(h, Node::Param);
        if (!n || n->top < 0)
            return D3DERR_INVALIDCALL;
        // The flag goes on the top-level parameter, even when the handle names one of its members
        // or elements.
        Parameter& p = model_.parameters[static_cast<size_t>(n->top)];
        p.flags =
            literal ? (p.flags | D3DX_PARAMETER_LITERAL) : (p.flags & ~static_cast<uint32_t>(D3DX_PARAMETER_LITERAL));
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetLiteral(D3DXHANDLE h, BOOL* literal) override
    {
        const Node* n = Resolve(h, Node::Param);
        if (!n || !literal)
            return D3DERR_INVALIDCALL;
        *literal = (n->decl->flags & D3DX_PARAMETER_LITERAL) ? TRUE : FALSE;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE CompileEffect(DWORD, LPD3DXBUFFER* out, LPD3DXBUFFER* errors) override
    {
        if (errors)
            *errors = nullptr;
        if (!out)
            return D3DERR_INVALIDCALL;
        // Writes the model as it is now, so values and literal flags set through this object are
        // part of the result.
        const std::vector<uint8_t> bytes = WriteEffect(model_);
        HRESULT hr = D3DXCreateBuffer(static_cast<DWORD>(bytes.size()), out);
        if (FAILED(hr))
            return hr;
        std::memcpy((*out)->GetBufferPointer(), bytes.data(), bytes.size());
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE CompileShader(D3DXHANDLE function, LPCSTR target, DWORD, LPD3DXBUFFER* shader,
                                            LPD3DXBUFFER* errors, ID3DXConstantTable** table) override
    {
        // All outputs are cleared before any check, so on failure the caller does not find stale
        // pointers in them.
        if (shader)
            *shader = nullptr;
        if (errors)
            *errors = nullptr;
        if (table)
            *table = nullptr;
        const Node* n = Resolve(function, Node::Function);
        if (!n || !target || !shader)
            return D3DERR_INVALIDCALL;
        hlsl::Program program;
        std::vector<hlsl::Message> messages;
        // Compiles the named function again for the requested profile, with the defines and
        // include handler of the original request. On failure the compiler's messages go out as
        // text and the shader stays null.
        if (!CompileFxFunction(source_, n->name, target, &program, &messages)) {
            d3dx::MakeTextBuffer(hlsl::FormatMessages(messages).c_str(), errors);
            return D3DXERR_INVALIDDATA;
        }
        const std::vector<DWORD> code = hlsl::ShaderBytecode(program);
        HRESULT hr = D3DXCreateBuffer(static_cast<DWORD>(code.size() * 4), shader);
        if (FAILED(hr))
            return hr;
        // The code is a list of 32-bit tokens while buffer sizes are in bytes, hence the factor of
        // 4.
        std::memcpy((*shader)->GetBufferPointer(), code.data(), code.size() * 4);
        if (table)
            D3DXGetShaderConstantTable(code.data(), table);
        return D3D_OK;
    }

private:
    CompileRequest source_;
};

}  // namespace

HRESULT CreateEffectObject(IDirect3DDevice9* device, Effect model, ID3DXEffect** out)
{
    // The constructor calls the device at once to add a reference, so null has to be turned away
    // here.
    if (!device || !out)
        return D3DERR_INVALIDCALL;
    *out = new (std::nothrow) EffectObject(device, std::move(model));
    return *out ? D3D_OK : E_OUTOFMEMORY;
}

HRESULT CreateCompilerObject(Effect model, CompileRequest source, ID3DXEffectCompiler** out)
{
    // On success the caller receives the new object and releases it when done; the model and
    // request are moved in and belong to it.
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = new (std::nothrow) CompilerObject(std::move(model), std::move(source));
    return *out ? D3D_OK : E_OUTOFMEMORY;
}

}  // namespace zyn::fx
