// D3DXCompileShader over the HLSL compiler, the 'CTAB' constant-table comment, and
// ID3DXConstantTable over that comment.
#include "platform/d3dx9/D3DXInternal.h"
#include "platform/d3dx9/d3dx9shader.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9types.h"
#include "platform/d3dx9/D3DXShaderSource.h"
#include "platform/d3dx9/hlsl/HlslCompiler.h"
#include "platform/win32/WinComObject.h"

namespace {

// Compiles HLSL to shader bytecode and lets callers set shader constants by name through the
// 'CTAB' table stored in that bytecode. Compile runs the compiler and, if a table is wanted, reads
// it back from the finished tokens by the same route as D3DXGetShaderConstantTable: find the
// comment, parse it into a tree of entries, wrap the tree in a ConstantTable. Setters on that
// object resolve a handle to an entry, turn their input into floats, pack these into registers and
// upload them to the device. The include opener defined here also serves the assembler and the
// effect code.
constexpr DWORD kCtabTag = 0x42415443u;        // 'C' 'T' 'A' 'B'
constexpr size_t kMaxShaderTokens = 1u << 20;  // as the device bounds caller bytecode

HRESULT MakeBuffer(const void* data, size_t size, LPD3DXBUFFER* out)
{
    *out = nullptr;
    if (size > 0xFFFFFFFFu)
        return E_OUTOFMEMORY;
    HRESULT hr = D3DXCreateBuffer(static_cast<DWORD>(size), out);
    if (FAILED(hr))
        return hr;
    if (size)
        std::memcpy((*out)->GetBufferPointer(), data, size);
    return S_OK;
}

// ---- reading the table ------------------------------------------------------------------

// One constant (or struct member, or array element) of a table, with its absolute registers.
struct Entry {
    std::string name;   // full name: "a", "s.m", "arr[1]"
    std::string label;  // the name as declared, what D3DXCONSTANT_DESC::Name gives: "a", "m", "arr"
    // Name stays unset until ConstantTable labels the finished tree, because it must point at the
    // label's final place in memory.
    D3DXCONSTANT_DESC desc{};
    std::vector<Entry> members;   // struct members
    std::vector<Entry> elements;  // array elements (built on demand below)
};

// Parses the table's bytes, which it borrows and does not own. Offsets inside the table count from
// the start of those bytes, just after the tag, and each read is checked against the size, so a
// damaged table ends in false. Values are put together byte by byte in little-endian order, which
// also removes any need for alignment.
class CtabReader {
public:
    CtabReader(const BYTE* data, size_t size) : data_(data), size_(size) {}

    // Fills out with one entry for each top-level constant. On failure it may already hold some of
    // them, so the caller must drop the result.
    bool Read(std::vector<Entry>* out, std::string* creator, DWORD* version)
    {
        DWORD headSize = 0, creatorAt = 0, count = 0, infos = 0;
        // The stated header size must cover the whole header. The fields read are the creator's
        // offset at 4, the version at 8, the number of constants at 12 and the offset of their
        // infos at 16.
        if (!Get32(0, &headSize) || headSize < sizeof(D3DXSHADER_CONSTANTTABLE) || !Get32(4, &creatorAt) ||
            !Get32(8, version) || !Get32(12, &count) || !Get32(16, &infos))
            return false;
        if (!String(creatorAt, creator))
            return false;
        // Each info takes 20 bytes of the table: a count beyond that is damage, not a table.
        if (count > size_ / sizeof(D3DXSHADER_CONSTANTINFO))
            return false;
        for (DWORD i = 0; i < count; ++i) {
            const DWORD at = infos + i * static_cast<DWORD>(sizeof(D3DXSHADER_CONSTANTINFO));
            // A sum smaller than infos means that the 32-bit offset wrapped around.
            if (at < infos)
                return false;
            DWORD name = 0, type = 0;
            WORD set = 0, index = 0, regs = 0;
            // Each info holds the name's offset at 0, then 16-bit register set, first register and
            // register count at 4, 6 and 8, and the type's offset at 12.
            if (!Get32(at, &name) || !Get16(at + 4, &set) || !Get16(at + 6, &index) || !Get16(at + 8, &regs) ||
                !Get32(at + 12, &type))
                return false;
            Entry e;
            // The set is checked before the cast below, so the enum holds only declared values.
            if (!String(name, &e.name) || set > D3DXRS_SAMPLER)
                return false;
            e.desc.RegisterSet = static_cast<D3DXREGISTER_SET>(set);
            // Must be set before TypeInfo runs, which numbers the members' registers from it.
            e.desc.RegisterIndex = index;
            e.desc.RegisterCount = regs;
            if (!TypeInfo(type, &e, 0))
                return false;
            out->push_back(std::move(e));
        }
        return true;
    }

private:
    bool Get16(DWORD at, WORD* v) const
    {
        if (static_cast<size_t>(at) + 2 > size_)
            return false;
        *v = static_cast<WORD>(data_[at] | data_[at + 1] << 8);
        return true;
    }
    bool Get32(DWORD at, DWORD* v) const
    {
        if (static_cast<size_t>(at) + 4 > size_)
            return false;
        *v = static_cast<DWORD>(data_[at]) | static_cast<DWORD>(data_[at + 1]) << 8 |
             static_cast<DWORD>(data_[at + 2]) << 16 | static_cast<DWORD>(data_[at + 3]) << 24;
        return true;
    }
    // The terminator is searched for inside the table only, so a name running off its end is
    // refused and not read past it. An empty name is accepted.
    bool String(DWORD at, std::string* s) const
    {
        if (at >= size_)
            return false;
        const void* end = std::memchr(data_ + at, 0, size_ - at);
        if (!end)
            return false;
        s->assign(reinterpret_cast<const char*>(data_ + at), static_cast<const BYTE*>(end) - (data_ + at));
        return true;
    }
    // Fills class, type, shape and members; member registers follow the parent's in order.
    bool TypeInfo(DWORD at, Entry* e, int depth)
    {
        // The limit also ends the recursion when damaged data makes a type name itself as its own
        // member.
        if (depth > 16)
            return false;  // nesting deeper than any shader declares
        WORD cls = 0, type = 0, rows = 0, cols = 0, elems = 0, members = 0;
        DWORD memberAt = 0;
        // A type is 16 bytes: six 16-bit fields for class, type, rows, columns, elements and
        // members, then the offset of the member list.
        if (!Get16(at, &cls) || !Get16(at + 2, &type) || !Get16(at + 4, &rows) || !Get16(at + 6, &cols) ||
            !Get16(at + 8, &elems) || !Get16(at + 10, &members) || !Get32(at + 12, &memberAt))
            return false;
        if (cls > D3DXPC_STRUCT || type > D3DXPT_UNSUPPORTED)
            return false;
        D3DXCONSTANT_DESC& d = e->desc;
        d.Class = static_cast<D3DXPARAMETER_CLASS>(cls);
        d.Type = static_cast<D3DXPARAMETER_TYPE>(type);
        d.Rows = rows;
        d.Columns = cols;
        // A count of 0 means a plain constant and is stored as 1, so code that divides by Elements
        // or loops over it needs no special case.
        d.Elements = elems ? elems : 1;
        d.StructMembers = members;
        // A member takes 8 bytes of the table, so a count beyond this cannot be real.
        if (members > size_ / sizeof(D3DXSHADER_STRUCTMEMBERINFO))
            return false;
        // Running totals over the members. In a struct at c4, a float4x4 takes c4 to c7 and a
        // float3 after it starts at c8; their sizes add up to 64 + 12 = 76 bytes.
        UINT reg = d.RegisterIndex, bytes = 0;
        for (WORD i = 0; i < members; ++i) {
            DWORD name = 0, mtype = 0;
            if (!Get32(memberAt + i * 8u, &name) || !Get32(memberAt + i * 8u + 4, &mtype))
                return false;
            Entry m;
            std::string n;
            if (!String(name, &n))
                return false;
            // Members carry the full path as their name, which is what the lookup by name compares
            // with.
            m.name = e->name + "." + n;
            m.desc.RegisterSet = d.RegisterSet;
            m.desc.RegisterIndex = reg;
            if (!TypeInfo(mtype, &m, depth + 1))
                return false;
            // Member records hold no register count of their own, so it is worked out from the
            // shape, once TypeInfo has filled that in.
            m.desc.RegisterCount = RegistersOf(m.desc);
            reg += m.desc.RegisterCount;
            bytes += m.desc.Bytes;
            e->members.push_back(std::move(m));
        }
        // Four bytes a component, not a register: a float3 has 12 bytes although it occupies a
        // whole register. An array float4x4[2] has 4 * 4 * 4 * 2 = 128.
        d.Bytes = d.Class == D3DXPC_STRUCT ? bytes * d.Elements : d.Rows * d.Columns * 4 * d.Elements;
        // Objects such as samplers have no components to count, so each element is given 4 bytes.
        if (d.Class == D3DXPC_OBJECT)
            d.Bytes = 4 * d.Elements;
        return true;
    }

public:
    // A matrix stored by rows takes one register a row, one stored by columns one a column, and a
    // scalar or vector takes one; arrays multiply that. A float4x3[2] stored by columns takes 3 *
    // 2 = 6. Static, because ConstantTable splits arrays with it too.
    static UINT RegistersOf(const D3DXCONSTANT_DESC& d)
    {
        UINT one = 1;
        if (d.Class == D3DXPC_MATRIX_ROWS)
            one = d.Rows;
        if (d.Class == D3DXPC_MATRIX_COLUMNS)
            one = d.Columns;
        return one * (d.Elements ? d.Elements : 1);
    }

private:
    const BYTE* data_;
    size_t size_;
};

// The 'CTAB' comment of a token stream: its payload after the tag, or null.
const BYTE* FindCtab(const DWORD* tokens, size_t* size)
{
    // The high word of the first token tells vertex shaders (0xFFFE) from pixel shaders (0xFFFF);
    // anything else is not shader bytecode.
    const DWORD kind = tokens[0] & 0xFFFF0000u;
    if (kind != 0xFFFE0000u && kind != 0xFFFF0000u)
        return nullptr;
    for (size_t pos = 1; pos < kMaxShaderTokens;) {
        const DWORD t = tokens[pos++];
        if (t == D3DSIO_END)
            return nullptr;
        if ((t & D3DSI_OPCODE_MASK) != D3DSIO_COMMENT)
            return nullptr;  // the table precedes code
        // The length counts the DWORDs after the comment token, the tag among them. A comment of
        // 29 therefore carries 28 DWORDs of table, 112 bytes.
        const size_t len = (t & D3DSHADER_COMMENTSIZE_MASK) >> D3DSHADER_COMMENTSIZE_SHIFT;
        if (len >= 1 && tokens[pos] == kCtabTag) {
            *size = (len - 1) * 4;
            return reinterpret_cast<const BYTE*>(tokens + pos + 1);
        }
        // Some other comment: step over its body and look at the next token.
        pos += len;
    }
    return nullptr;
}

// Handles given out are addresses of entries in this object, so the entry tree must not change
// once the constructor is done, and a handle is of no use after the table is gone. A constant's
// name is accepted wherever a handle is.
class ConstantTable final : public WinComObject<ConstantTable, ID3DXConstantTable> {
public:
    ConstantTable(std::vector<BYTE> bytes, std::vector<Entry> entries, std::string creator, DWORD version)
        : bytes_(std::move(bytes)), entries_(std::move(entries)), creator_(std::move(creator)), version_(version)
    {
        // All elements are built before any label is set. Building copies and moves entries, and a
        // Name pointer taken earlier would be left pointing at a string in the old place.
        for (Entry& e : entries_)
            BuildElements(&e);
        for (Entry& e : entries_)
            Label(&e);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        // ID3DXConstantTable extends ID3DXBuffer, so one pointer answers all three ids.
        if (riid == IID_IUnknown || riid == IID_ID3DXBuffer || riid == IID_ID3DXConstantTable) {
            *ppv = static_cast<ID3DXConstantTable*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The table's raw bytes as found in the shader, without the tag.
    LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_.data(); }
    DWORD STDMETHODCALLTYPE GetBufferSize() override { return static_cast<DWORD>(bytes_.size()); }

    HRESULT STDMETHODCALLTYPE GetDesc(D3DXCONSTANTTABLE_DESC* d) override
    {
        if (!d)
            return D3DERR_INVALIDCALL;
        // Points into this object, so it is valid only as long as the table lives.
        d->Creator = creator_.c_str();
        d->Version = version_;
        d->Constants = static_cast<UINT>(entries_.size());
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConstantDesc(D3DXHANDLE h, D3DXCONSTANT_DESC* desc, UINT* count) override
    {
        const Entry* e = Resolve(h);
        if (!e || !count)
            return D3DERR_INVALIDCALL;
        // *count comes in as the room in desc and goes out as the number of descriptions, which is
        // 1. A null desc just asks for that number.
        if (desc && *count >= 1)
            desc[0] = e->desc;
        *count = 1;
        return D3D_OK;
    }
    UINT STDMETHODCALLTYPE GetSamplerIndex(D3DXHANDLE h) override
    {
        const Entry* e = Resolve(h);
        return e && e->desc.RegisterSet == D3DXRS_SAMPLER ? e->desc.RegisterIndex : static_cast<UINT>(-1);
    }
    D3DXHANDLE STDMETHODCALLTYPE GetConstant(D3DXHANDLE parent, UINT index) override
    {
        // A null parent selects among the top-level constants; otherwise the index runs over the
        // parent's struct members.
        if (!parent)
            return index < entries_.size() ? Handle(&entries_[index]) : nullptr;
        const Entry* e = Resolve(parent);
        return e && index < e->members.size() ? Handle(&e->members[index]) : nullptr;
    }
    D3DXHANDLE STDMETHODCALLTYPE GetConstantByName(D3DXHANDLE parent, LPCSTR name) override
    {
        if (!name)
            return nullptr;
        if (!parent)
            return Handle(ByName(name));
        const Entry* e = Resolve(parent);
        // The search restarts at the top with the joined name: parent "s" and name "m" look for
        // "s.m".
        return e ? Handle(ByName(e->name + "." + name)) : nullptr;
    }
    D3DXHANDLE STDMETHODCALLTYPE GetConstantElement(D3DXHANDLE h, UINT index) override
    {
        const Entry* e = Resolve(h);
        // Elements exist only for arrays of two or more, so index 0 of a plain constant gives
        // null.
        return e && index < e->elements.size() ? Handle(&e->elements[index]) : nullptr;
    }
    HRESULT STDMETHODCALLTYPE SetDefaults(LPDIRECT3DDEVICE9 device) override
    {
        return device ? D3D_OK : D3DERR_INVALIDCALL;
    }

    HRESULT STDMETHODCALLTYPE SetValue(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, LPCVOID data, UINT bytes) override
    {
        if (!data)
            return D3DERR_INVALIDCALL;
        const Entry* e = Resolve(h);
        if (!e)
            return D3DERR_INVALIDCALL;
        // Write takes floats, so integers are converted by value here: 3 becomes 3.0f and is not
        // passed on as its bit pattern. Trailing bytes that do not fill a whole value are ignored
        // in either branch.
        if (e->desc.Type == D3DXPT_BOOL || e->desc.Type == D3DXPT_INT) {
            std::vector<float> f(bytes / 4);
            for (size_t i = 0; i < f.size(); ++i) {
                INT v = 0;
                // Copied, because the caller's data need not be aligned for an INT.
                std::memcpy(&v, static_cast<const BYTE*>(data) + 4 * i, 4);
                f[i] = static_cast<float>(v);
            }
            return Write(dev, e, f.data(), static_cast<UINT>(f.size()));
        }
        return Write(dev, e, static_cast<const float*>(data), bytes / 4);
    }
    HRESULT STDMETHODCALLTYPE SetBool(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, BOOL b) override
    {
        return SetInt(dev, h, b ? 1 : 0);
    }
    HRESULT STDMETHODCALLTYPE SetBoolArray(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, const BOOL* pb, UINT n) override
    {
        if (!pb)
            return D3DERR_INVALIDCALL;
        std::vector<float> f(n);
        for (UINT i = 0; i < n; ++i)
            f[i] = pb[i] ? 1.0f : 0.0f;
        // Resolve may give null here and in the setters below; Write refuses that, so they need no
        // check of their own.
        return Write(dev, Resolve(h), f.data(), n);
    }
    HRESULT STDMETHODCALLTYPE SetInt(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, INT n) override
    {
        const float f = static_cast<float>(n);
        return Write(dev, Resolve(h), &f, 1);
    }
    HRESULT STDMETHODCALLTYPE SetIntArray(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, const INT* pn, UINT n) override
    {
        if (!pn)
            return D3DERR_INVALIDCALL;
        std::vector<float> f(n);
        for (UINT i = 0; i < n; ++i)
            f[i] = static_cast<float>(pn[i]);
        return Write(dev, Resolve(h), f.data(), n);
    }
    HRESULT STDMETHODCALLTYPE SetFloat(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, FLOAT f) override
    {
        return Write(dev, Resolve(h), &f, 1);
    }
    HRESULT STDMETHODCALLTYPE SetFloatArray(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, const FLOAT* pf, UINT n) override
    {
        if (!pf)
            return D3DERR_INVALIDCALL;
        return Write(dev, Resolve(h), pf, n);
    }
    HRESULT STDMETHODCALLTYPE SetVector(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, const D3DXVECTOR4* v) override
    {
        return SetVectorArray(dev, h, v, 1);
    }
    HRESULT STDMETHODCALLTYPE SetVectorArray(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, const D3DXVECTOR4* v, UINT n) override
    {
        const Entry* e = Resolve(h);
        if (!v || !e)
            return D3DERR_INVALIDCALL;
        // Vectors fill one register each, whatever the constant's width.
        std::vector<float> f;
        // PackInto takes exactly Columns values for each scalar or vector element, so the surplus
        // must be left out. Two vectors for a float3[2] give x y z x y z; with the w values kept,
        // the second element would start with the first one's w.
        const UINT width = e->desc.Class == D3DXPC_VECTOR || e->desc.Class == D3DXPC_SCALAR ? e->desc.Columns : 4;
        for (UINT i = 0; i < n; ++i)
            f.insert(f.end(), &v[i].x, &v[i].x + std::min<UINT>(width, 4));
        return Write(dev, e, f.data(), static_cast<UINT>(f.size()));
    }
    HRESULT STDMETHODCALLTYPE SetMatrix(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, const D3DXMATRIX* m) override
    {
        // The list holds one pointer, the address of the parameter itself; a null matrix becomes a
        // null list, which Matrices refuses.
        return Matrices(dev, h, m ? &m : nullptr, 1, false, true);
    }
    HRESULT STDMETHODCALLTYPE SetMatrixArray(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, const D3DXMATRIX* m, UINT n) override
    {
        std::vector<const D3DXMATRIX*> p(n);
        // Matrices works on a list of pointers, so the contiguous array is turned into one.
        for (UINT i = 0; i < n && m; ++i)
            p[i] = m + i;
        return Matrices(dev, h, m ? p.data() : nullptr, n, false, false);
    }
    HRESULT STDMETHODCALLTYPE SetMatrixPointerArray(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, const D3DXMATRIX** m,
                                                    UINT n) override
    {
        return Matrices(dev, h, m, n, false, false);
    }
    HRESULT STDMETHODCALLTYPE SetMatrixTranspose(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, const D3DXMATRIX* m) override
    {
        // Differs from SetMatrix in the transpose flag alone.
        return Matrices(dev, h, m ? &m : nullptr, 1, true, true);
    }
    HRESULT STDMETHODCALLTYPE SetMatrixTransposeArray(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, const D3DXMATRIX* m,
                                                      UINT n) override
    {
        std::vector<const D3DXMATRIX*> p(n);
        for (UINT i = 0; i < n && m; ++i)
            p[i] = m + i;
        return Matrices(dev, h, m ? p.data() : nullptr, n, true, false);
    }
    HRESULT STDMETHODCALLTYPE SetMatrixTransposePointerArray(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, const D3DXMATRIX** m,
                                                             UINT n) override
    {
        return Matrices(dev, h, m, n, true, false);
    }

private:
    // The destructor is private, so the base class needs access to destroy the object.
    friend class WinComObject<ConstantTable, ID3DXConstantTable>;
    ~ConstantTable() = default;

    // D3DXHANDLE is a character pointer type, so the cast hides an entry's address in it; Resolve
    // undoes this.
    static D3DXHANDLE Handle(const Entry* e) { return reinterpret_cast<D3DXHANDLE>(e); }

    // Names point into the entries, which stay where they are from here on.
    static void Label(Entry* e)
    {
        // Cuts the full name down to the declared one: "s.arr[1]" first loses everything up to the
        // last dot, then the bracket, and leaves "arr".
        const size_t dot = e->name.rfind('.');
        e->label = dot == std::string::npos ? e->name : e->name.substr(dot + 1);
        if (const size_t br = e->label.find('['); br != std::string::npos)
            e->label.resize(br);
        e->desc.Name = e->label.c_str();
        for (Entry& m : e->members)
            Label(&m);
        for (Entry& el : e->elements)
            Label(&el);
    }
    void BuildElements(Entry* e)
    {
        // Members come first, so that the copies of them made for each element below already have
        // their own elements.
        for (Entry& m : e->members)
            BuildElements(&m);
        if (e->desc.Elements <= 1)
            return;
        // Registers of one element. A float4x4 array of 3 at c10 has 4 each, so its elements start
        // at c10, c14 and c18.
        const UINT per = CtabReader::RegistersOf(e->desc) / e->desc.Elements;
        for (UINT i = 0; i < e->desc.Elements; ++i) {
            Entry el;
            el.name = e->name + "[" + std::to_string(i) + "]";
            el.desc = e->desc;
            el.desc.Elements = 1;
            el.desc.RegisterIndex = e->desc.RegisterIndex + i * per;
            el.desc.RegisterCount = per;
            // Bytes was computed for the whole array, so an element gets its share.
            el.desc.Bytes = e->desc.Bytes / e->desc.Elements;
            el.members = e->members;
            for (Entry& m : el.members)
                m.desc.RegisterIndex += i * per;
            e->elements.push_back(std::move(el));
        }
    }

    const Entry* Find(const std::vector<Entry>& list, const std::string& name) const
    {
        for (const Entry& e : list) {
            if (e.name == name)
                return &e;
            // An entry's children have names that begin with its own, so just those branches are
            // searched: "arr[1]" is looked for under "arr". The match may be accidental, as with
            // "a" and "ab", so a search without result goes on to the next entry.
            if (name.rfind(e.name, 0) == 0 && name.size() > e.name.size()) {
                if (const Entry* m = Find(e.members, name))
                    return m;
                if (const Entry* m = Find(e.elements, name))
                    return m;
            }
        }
        return nullptr;
    }
    const Entry* ByName(const std::string& name) const { return Find(entries_, name); }

    // Compares addresses and never reads through p, so it can be asked about a pointer that is
    // really a string.
    bool Owns(const std::vector<Entry>& list, const Entry* p) const
    {
        for (const Entry& e : list)
            if (&e == p || Owns(e.members, p) || Owns(e.elements, p))
                return true;
        return false;
    }
    // A handle is one of ours or a name.
    const Entry* Resolve(D3DXHANDLE h) const
    {
        if (!h)
            return nullptr;
        const Entry* p = reinterpret_cast<const Entry*>(h);
        // The address test comes first: the handle may be read as text only when it is not one of
        // the entries.
        if (Owns(entries_, p))
            return p;
        return ByName(h);
    }

    // Writes `count` floats into the constant's registers in its shape: scalars and vectors one
    // register an element, matrices by rows or columns as the class says; never past its registers.
    HRESULT Write(LPDIRECT3DDEVICE9 dev, const Entry* e, const float* data, UINT count)
    {
        // Data may be null when count is 0; nothing is read then.
        if (!dev || !e || (!data && count))
            return D3DERR_INVALIDCALL;
        const D3DXCONSTANT_DESC& d = e->desc;
        if (d.RegisterSet == D3DXRS_SAMPLER)
            return D3DERR_INVALIDCALL;
        // Starts at zero, so components of a touched register that the caller gave no value for
        // are uploaded as 0.
        std::vector<float> regs(static_cast<size_t>(d.RegisterCount) * 4, 0.0f);
        UINT used = 0, taken = 0;
        // PackInto reads this limit, so it has to be set before the call.
        limit_ = d.RegisterCount;
        PackInto(*e, data, count, &taken, &used, regs.data(), d.RegisterIndex);
        // No value landed in a register, for instance because count is 0. This is a success
        // without a call to the device.
        if (used == 0)
            return D3D_OK;
        // Uploads up to the last register touched. Eight floats for a float4[8] send 2 registers
        // and leave the other 6 as they were on the device.
        return Upload(dev, d.RegisterIndex, regs.data(), used);
    }
    // Packs values into `regs` (register `base` first, limit_ registers); *used counts the
    // registers touched, *taken the values consumed.
    void PackInto(const Entry& e, const float* data, UINT count, UINT* taken, UINT* used, float* regs, UINT base)
    {
        const D3DXCONSTANT_DESC& d = e.desc;
        for (UINT el = 0; el < d.Elements && *taken < count; ++el) {
            if (d.Class == D3DXPC_STRUCT) {
                // Members draw from the same run of values in declaration order, with taken
                // carrying the position from one to the next.
                for (const Entry& m : e.members) {
                    Entry shifted = m;
                    shifted.desc.RegisterIndex += el * (CtabReader::RegistersOf(d) / d.Elements);
                    PackInto(shifted, data, count, taken, used, regs, base);
                }
                continue;
            }
            const UINT per = CtabReader::RegistersOf(d) / d.Elements;
            // Register numbers are absolute while regs starts at the constant being written, hence
            // the subtraction of base.
            const UINT first = d.RegisterIndex - base + el * per;
            for (UINT r = 0; r < d.Rows; ++r) {
                for (UINT c = 0; c < d.Columns; ++c) {
                    // Values may run out in the middle of an element; what was packed so far still
                    // counts.
                    if (*taken >= count)
                        return;
                    const float v = data[(*taken)++];
                    UINT reg = first + r, comp = c;
                    // Values arrive row by row whatever the storage. The seventh value of a
                    // float4x4 has r = 1 and c = 2: stored by rows it goes to the second
                    // register's z, stored by columns to the third register's y.
                    if (d.Class == D3DXPC_MATRIX_COLUMNS) {
                        reg = first + c;
                        comp = r;
                    }
                    // A value without a register is still consumed, just not stored, so the
                    // following values keep their places. If the table gives a float4x4 stored by
                    // columns only 3 registers, the fourth column is dropped this way.
                    if (reg < limit_ && comp < 4) {
                        regs[reg * 4 + comp] = v;
                        *used = std::max(*used, reg + 1);
                    }
                }
            }
        }
    }
    HRESULT Upload(LPDIRECT3DDEVICE9 dev, UINT reg, const float* data, UINT count)
    {
        // The table's version has the form of a shader's first token: 0xFFFF0200 is a pixel
        // shader, 0xFFFE0200 a vertex shader. The two kinds have separate registers on the device.
        const bool pixel = (version_ & 0xFFFF0000u) == 0xFFFF0000u;
        return pixel ? dev->SetPixelShaderConstantF(reg, data, count) : dev->SetVertexShaderConstantF(reg, data, count);
    }
    HRESULT Matrices(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, const D3DXMATRIX* const* m, UINT n, bool transpose,
                     bool single)
    {
        const Entry* e = Resolve(h);
        if (!e || !m)
            return D3DERR_INVALIDCALL;
        const D3DXCONSTANT_DESC& d = e->desc;
        // Other classes are refused, as the row and column counts below must be those of a matrix.
        if (d.Class != D3DXPC_MATRIX_ROWS && d.Class != D3DXPC_MATRIX_COLUMNS)
            return D3DERR_INVALIDCALL;
        // Each matrix gives its top-left rows x columns, row by row (of the transpose if asked).
        std::vector<float> f;
        // The single-matrix setters touch just the first element of an array. The array forms stop
        // at the declared element count, so surplus matrices are not even read.
        const UINT count = single ? 1 : std::min(n, d.Elements);
        for (UINT i = 0; i < count; ++i) {
            // Nothing has been uploaded yet, so a null in the middle of the list leaves the device
            // unchanged.
            if (!m[i])
                return D3DERR_INVALIDCALL;
            for (UINT r = 0; r < d.Rows; ++r)
                for (UINT c = 0; c < d.Columns; ++c)
                    f.push_back(transpose ? m[i]->m[c][r] : m[i]->m[r][c]);
        }
        return Write(dev, e, f.data(), static_cast<UINT>(f.size()));
    }

    // A copy, so the table does not depend on the shader tokens it was read from.
    std::vector<BYTE> bytes_;
    std::vector<Entry> entries_;
    std::string creator_;
    DWORD version_;
    // Number of registers of the constant being written; it has meaning only while Write runs
    // PackInto.
    UINT limit_ = 0;
};

HRESULT TableFromBytes(const BYTE* data, size_t size, LPD3DXCONSTANTTABLE* out)
{
    std::vector<Entry> entries;
    std::string creator;
    DWORD version = 0;
    CtabReader reader(data, size);
    // Partly filled entries from a damaged table are simply dropped with the local vector.
    if (!reader.Read(&entries, &creator, &version))
        return D3DXERR_INVALIDDATA;
    auto* t = new (std::nothrow)
        ConstantTable(std::vector<BYTE>(data, data + size), std::move(entries), std::move(creator), version);
    if (!t)
        return E_OUTOFMEMORY;
    *out = t;
    return D3D_OK;
}

// Common end of both compile functions. The request arrives with its source, and with its file
// name if there is one; the rest is filled in here. The error and table pointers are optional, the
// shader pointer is not.
HRESULT Compile(zyn::hlsl::Request request, const D3DXMACRO* defines, LPD3DXINCLUDE include, LPCSTR function,
                LPCSTR profile, DWORD flags, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs,
                LPD3DXCONSTANTTABLE* ppTable)
{
    if (ppShader)
        *ppShader = nullptr;
    if (ppErrorMsgs)
        *ppErrorMsgs = nullptr;
    if (ppTable)
        *ppTable = nullptr;
    if (!function || !profile || !ppShader)
        return D3DERR_INVALIDCALL;
    request.entry = function;
    request.profile = profile;
    for (const D3DXMACRO* m = defines; m && m->Name; ++m)
        request.defines.push_back({m->Name, m->Definition ? m->Definition : ""});
    if (flags & D3DXSHADER_PACKMATRIX_ROWMAJOR)
        request.source = "#pragma pack_matrix(row_major)\n#line 1\n" + request.source;
    request.include = zyn::d3dx::IncludeOpenerFor(include, request.fileName);
    zyn::hlsl::Program program;
    std::vector<zyn::hlsl::Message> messages;
    if (!zyn::hlsl::CompileHlsl(request, &program, &messages)) {
        if (ppErrorMsgs) {
            const std::string text = zyn::hlsl::FormatMessages(messages);
            MakeBuffer(text.c_str(), text.size() + 1, ppErrorMsgs);
        }
        return D3DXERR_INVALIDDATA;
    }
    const std::vector<DWORD> tokens = zyn::hlsl::ShaderBytecode(program);
    HRESULT hr = MakeBuffer(tokens.data(), tokens.size() * sizeof(DWORD), ppShader);
    if (FAILED(hr))
        return hr;
    if (ppTable) {
        // Read back from the finished tokens, so the caller gets the same table as from a later
        // D3DXGetShaderConstantTable on this shader.
        hr = D3DXGetShaderConstantTable(tokens.data(), ppTable);
        // The shader was already stored, so it is released and cleared again: a caller who asked
        // for both gets both or neither.
        if (FAILED(hr)) {
            (*ppShader)->Release();
            *ppShader = nullptr;
            return hr;
        }
    }
    return D3D_OK;
}

}  // namespace

namespace zyn::d3dx {

// Picks between the caller's handler and plain files. The returned opener keeps the bare handler
// pointer, so the handler must outlive it.
hlsl::IncludeOpener IncludeOpenerFor(LPD3DXINCLUDE include, const std::string& fileName)
{
    if (include) {
        return [include](const std::string& name, bool system, const std::string&, std::string* text,
                         std::string* resolved) {
            LPCVOID data = nullptr;
            UINT bytes = 0;
            // The handler is not told which data contains the #include: its parent argument is
            // null. A success without data counts as a failure.
            if (FAILED(include->Open(system ? D3DXINC_SYSTEM : D3DXINC_LOCAL, name.c_str(), nullptr, &data, &bytes)) ||
                !data)
                return false;
            // Copied before Close, after which the handler may free the data.
            text->assign(static_cast<const char*>(data), bytes);
            include->Close(data);
            *resolved = name;
            return true;
        };
    }
    // Without a handler, includes open relative to the including file (the top file's folder).
    const std::string top = fileName == "memory" ? std::string() : DirectoryOf(fileName);
    // A known including file wins over the top folder: "b.h" asked for by "fx/inc/a.h" opens
    // "fx/inc/b.h". The path used is handed back through resolved. Includes in quotes and in angle
    // brackets are treated alike.
    return [top](const std::string& name, bool, const std::string& parent, std::string* text, std::string* resolved) {
        *resolved = (parent.empty() || parent == "memory" ? top : DirectoryOf(parent)) + name;
        return ReadTextFile(*resolved, text);
    };
}

}  // namespace zyn::d3dx

HRESULT WINAPI D3DXCompileShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                 LPCSTR pFunctionName, LPCSTR pProfile, DWORD Flags, LPD3DXBUFFER* ppShader,
                                 LPD3DXBUFFER* ppErrorMsgs, LPD3DXCONSTANTTABLE* ppConstantTable)
{
    if (!pSrcData)
        return D3DERR_INVALIDCALL;
    zyn::hlsl::Request request;
    // Taken by length, so the source needs no terminating zero.
    request.source.assign(pSrcData, SrcDataLen);
    return Compile(std::move(request), pDefines, pInclude, pFunctionName, pProfile, Flags, ppShader, ppErrorMsgs,
                   ppConstantTable);
}

HRESULT WINAPI D3DXCompileShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                          LPCSTR pFunctionName, LPCSTR pProfile, DWORD Flags, LPD3DXBUFFER* ppShader,
                                          LPD3DXBUFFER* ppErrorMsgs, LPD3DXCONSTANTTABLE* ppConstantTable)
{
    if (!pSrcFile)
        return D3DERR_INVALIDCALL;
    zyn::hlsl::Request request;
    // Set before compiling, so that includes are looked up in this file's folder.
    request.fileName = pSrcFile;
    if (!zyn::d3dx::ReadTextFile(pSrcFile, &request.source)) {
        if (ppShader)
            *ppShader = nullptr;
        if (ppErrorMsgs) {
            // Follows the file(line,column) pattern of compiler messages, with 1,1 because no text
            // was read.
            const std::string text = std::string(pSrcFile) + "(1,1): error: cannot open the file\n";
            MakeBuffer(text.c_str(), text.size() + 1, ppErrorMsgs);
        }
        return D3DXERR_INVALIDDATA;
    }
    return Compile(std::move(request), pDefines, pInclude, pFunctionName, pProfile, Flags, ppShader, ppErrorMsgs,
                   ppConstantTable);
}

HRESULT WINAPI D3DXGetShaderConstantTable(const DWORD* pFunction, LPD3DXCONSTANTTABLE* ppConstantTable)
{
    if (!pFunction || !ppConstantTable)
        return D3DERR_INVALIDCALL;
    *ppConstantTable = nullptr;
    size_t size = 0;
    // The result points into pFunction; TableFromBytes copies it, so the caller may free the
    // shader afterwards. Bytecode without such a comment gives D3DXERR_INVALIDDATA.
    const BYTE* ctab = FindCtab(pFunction, &size);
    if (!ctab)
        return D3DXERR_INVALIDDATA;
    return TableFromBytes(ctab, size, ppConstantTable);
}
