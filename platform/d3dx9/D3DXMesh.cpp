// ID3DXMesh: vertex, index and attribute buffers, adjacency, attribute tables and the
// in-place optimisation (attribute sort, vertex-cache order by meshoptimizer, compaction),
// plus the device-free D3DXOptimizeFaces and D3DXOptimizeVertices.
#include "platform/d3dx9/d3dx9mesh.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/d3dx9/D3DXInternal.h"
#include "platform/win32/WinComObject.h"

namespace {

using zyn::d3dx::HandOutReference;
using zyn::d3dx::SafeRelease;

// Besides marking an edge without a neighbour, the value ends the face chains in CacheOrder and
// marks a vertex that has no new number yet in OptimizeInplace. A real face or vertex must never
// have this index.
constexpr DWORD kNoNeighbour = 0xFFFFFFFFu;

// Vertex and index buffers have separate option bits for write-only, dynamic and software
// processing, so `vertex` picks the bit to test. The remaining options hold for both buffers. Init
// and RebuildVertices both go through here, so a replaced vertex buffer keeps the usage of the
// first one.
DWORD BufferUsage(DWORD options, bool vertex)
{
    DWORD usage = 0;
    if (options & (vertex ? D3DXMESH_VB_WRITEONLY : D3DXMESH_IB_WRITEONLY))
        usage |= D3DUSAGE_WRITEONLY;
    if (options & (vertex ? D3DXMESH_VB_DYNAMIC : D3DXMESH_IB_DYNAMIC))
        usage |= D3DUSAGE_DYNAMIC;
    if (options & (vertex ? D3DXMESH_VB_SOFTWAREPROCESSING : D3DXMESH_IB_SOFTWAREPROCESSING))
        usage |= D3DUSAGE_SOFTWAREPROCESSING;
    if (options & D3DXMESH_DONOTCLIP)
        usage |= D3DUSAGE_DONOTCLIP;
    if (options & D3DXMESH_POINTS)
        usage |= D3DUSAGE_POINTS;
    if (options & D3DXMESH_RTPATCHES)
        usage |= D3DUSAGE_RTPATCHES;
    if (options & D3DXMESH_NPATCHES)
        usage |= D3DUSAGE_NPATCHES;
    return usage;
}

// System memory wins if both pool bits are set; with neither, the buffer goes to the default pool.
D3DPOOL BufferPool(DWORD options, bool vertex)
{
    if (options & (vertex ? D3DXMESH_VB_SYSTEMMEM : D3DXMESH_IB_SYSTEMMEM))
        return D3DPOOL_SYSTEMMEM;
    if (options & (vertex ? D3DXMESH_VB_MANAGED : D3DXMESH_IB_MANAGED))
        return D3DPOOL_MANAGED;
    return D3DPOOL_DEFAULT;
}

// Faces in the order meshoptimizer likes best for a post-transform cache; remap is new -> old.
void CacheOrder(const std::vector<uint32_t>& indices, size_t first, size_t faces, size_t vertexCount,
                std::vector<DWORD>& remapOut)
{
    // A private copy of the run, so the face numbers below are local to it: local face 0 is face
    // `first` of `indices`.
    std::vector<uint32_t> in(indices.begin() + static_cast<std::ptrdiff_t>(first * 3),
                             indices.begin() + static_cast<std::ptrdiff_t>((first + faces) * 3));
    std::vector<uint32_t> out(in.size());
    // Needs every index to be below vertexCount. Both callers read their indices through a
    // function that rejects larger ones first.
    meshopt_optimizeVertexCache(out.data(), in.data(), in.size(), vertexCount);
    // The optimiser moves whole triangles; find each output triangle's source face by its
    // corners, rotated so the smallest leads (the winding is kept either way).
    struct Key {
        uint32_t a, b, c;
        bool operator==(const Key& o) const { return a == o.a && b == o.b && c == o.c; }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            return (static_cast<size_t>(k.a) * 0x9E3779B1u) ^ (static_cast<size_t>(k.b) * 0x85EBCA77u) ^
                   (static_cast<size_t>(k.c) * 0xC2B2AE3Du);
        }
    };
    // With distinct corners, (7,3,5) and (5,7,3) both become (3,5,7), while the mirrored (3,7,5)
    // stays as it is and so remains a different triangle.
    auto canon = [](uint32_t a, uint32_t b, uint32_t c) {
        if (b < a && b <= c)
            return Key{b, c, a};
        if (c < a && c < b)
            return Key{c, a, b};
        return Key{a, b, c};
    };
    // Faces with equal corners are chained through `next`, so duplicates are handed out in turn.
    std::unordered_map<Key, DWORD, KeyHash> head;
    std::vector<DWORD> next(faces, kNoNeighbour);
    head.reserve(faces);
    for (size_t f = 0; f < faces; ++f) {
        // try_emplace leaves an existing entry alone and returns it, so the older face can be
        // linked behind the new one. If faces 0 and 4 have equal corners, head ends at 4 and
        // next[4] is 0.
        auto [it, fresh] = head.try_emplace(canon(in[3 * f], in[3 * f + 1], in[3 * f + 2]), static_cast<DWORD>(f));
        if (!fresh) {
            next[f] = it->second;
            it->second = static_cast<DWORD>(f);
        }
    }
    for (size_t f = 0; f < faces; ++f) {
        // Every output triangle is one of the input ones.
        DWORD& h = head.find(canon(out[3 * f], out[3 * f + 1], out[3 * f + 2]))->second;
        // Results are appended, not assigned, and are numbered within `indices`, not within the
        // run. A caller that sorted its faces beforehand must map them back once more.
        remapOut.push_back(static_cast<DWORD>(first + h));
        // Using up the face is what keeps the remap a permutation. In the example of faces 0 and
        // 4, the first equal output triangle gets 4 and the second gets 0; without this step both
        // would get 4.
        h = next[h];
    }
}

// Adjacency from point representatives: faces sharing an edge (either winding) are neighbours.
void AdjacencyFromReps(const std::vector<uint32_t>& indices, const std::vector<DWORD>& reps, DWORD faces, DWORD* adj)
{
    // Edges that find no partner below keep this value, so adj must have room for three entries
    // per face.
    std::fill(adj, adj + static_cast<size_t>(faces) * 3, kNoNeighbour);
    std::unordered_map<uint64_t, std::vector<DWORD>> edges;  // (min,max) -> face * 3 + edge
    // Ordering the ends makes an edge the same from both sides: (7,3) and (3,7) both give 3 in the
    // high half and 7 in the low half. The cast comes before the shift because a DWORD has no room
    // for the high half.
    auto key = [](DWORD a, DWORD b) { return (static_cast<uint64_t>(std::min(a, b)) << 32) | std::max(a, b); };
    for (DWORD f = 0; f < faces; ++f)
        for (DWORD k = 0; k < 3; ++k) {
            // Edge k runs from corner k to the next one, with edge 2 closing back to corner 0.
            // Comparing representatives instead of raw indices lets two faces meet across vertices
            // that were split, for example for different normals.
            const DWORD a = reps[indices[3 * f + k]], b = reps[indices[3 * f + (k + 1) % 3]];
            // An edge whose ends have the same representative has no length and would only pair up
            // with other collapsed edges.
            if (a != b)
                edges[key(a, b)].push_back(f * 3 + k);
        }
    for (auto& [k, list] : edges) {
        // Pair edges in order of appearance: each edge gets at most one neighbour.
        for (size_t i = 0; i + 1 < list.size(); i += 2) {
            // The entries decode by division: 7 is edge 1 of face 2. With three faces on one edge
            // the first two are paired and the third stays without a neighbour there.
            const DWORD e0 = list[i], e1 = list[i + 1];
            // A folded triangle can list the same edge twice; it must not become its own
            // neighbour.
            if (e0 / 3 == e1 / 3)
                continue;
            adj[e0] = e1 / 3;
            adj[e1] = e0 / 3;
        }
    }
}

// A mesh whose vertices and indices live in Direct3D buffers, while face attributes and the
// attribute table are kept in ordinary vectors. Faces, attributes and table ranges share one face
// numbering, so code that reorders faces has to update all three. Objects come from Create, which
// hands out a mesh only after Init has succeeded.
class Mesh final : public WinComObject<Mesh, ID3DXMesh> {
public:
    static HRESULT Create(DWORD faces, DWORD vertices, DWORD options, const D3DVERTEXELEMENT9* decl,
                          IDirect3DDevice9* device, Mesh** out)
    {
        *out = nullptr;
        auto* m = new (std::nothrow) Mesh();
        if (!m)
            return E_OUTOFMEMORY;
        // Init may fail after it has taken the device reference or created a buffer. Releasing the
        // object lets the destructor give these back, which works at any stage because the
        // pointers start as null.
        HRESULT hr = m->Init(faces, vertices, options, decl, device);
        if (FAILED(hr)) {
            m->Release();
            return hr;
        }
        *out = m;
        return S_OK;
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<ID3DXMesh*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    // ID3DXBaseMesh
    HRESULT STDMETHODCALLTYPE DrawSubset(DWORD AttribId) override
    {
        HRESULT hr = device_->SetStreamSource(0, vb_, 0, stride_);
        if (SUCCEEDED(hr))
            hr = device_->SetIndices(ib_);
        // A layout that no FVF code can express has fvf_ 0 and is bound as a vertex declaration
        // instead.
        if (SUCCEEDED(hr))
            hr = fvf_ ? device_->SetFVF(fvf_) : SetDeclaration();
        if (FAILED(hr))
            return hr;
        // The stored table is preferred. Without one the ranges are worked out on every call,
        // which locks and scans the index buffer, so a mesh drawn often gains from having a table.
        std::vector<D3DXATTRIBUTERANGE> ranges = table_;
        if (ranges.empty())
            ranges = RangesFromAttributes();
        for (const D3DXATTRIBUTERANGE& r : ranges)
            if (r.AttribId == AttribId && r.FaceCount) {
                // Ranges count faces while the device wants a start index, hence the factor 3: a
                // range starting at face 10 begins at index 30. VertexStart and VertexCount
                // describe the span of vertices that the indices touch and do not shift them.
                hr = device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, r.VertexStart, r.VertexCount, r.FaceStart * 3,
                                                   r.FaceCount);
                if (FAILED(hr))
                    return hr;
            }
        return S_OK;
    }
    DWORD STDMETHODCALLTYPE GetNumFaces() override { return faces_; }
    DWORD STDMETHODCALLTYPE GetNumVertices() override { return vertices_; }
    DWORD STDMETHODCALLTYPE GetFVF() override { return fvf_; }
    HRESULT STDMETHODCALLTYPE GetDeclaration(D3DVERTEXELEMENT9 Declaration[MAX_FVF_DECL_SIZE]) override
    {
        if (!Declaration)
            return D3DERR_INVALIDCALL;
        // Copies the whole array, not just the used elements; Init has filled the tail with end
        // markers.
        std::memcpy(Declaration, decl_, sizeof(decl_));
        return S_OK;
    }
    DWORD STDMETHODCALLTYPE GetNumBytesPerVertex() override { return stride_; }
    DWORD STDMETHODCALLTYPE GetOptions() override { return options_; }
    HRESULT STDMETHODCALLTYPE GetDevice(LPDIRECT3DDEVICE9* ppDevice) override
    {
        return HandOutReference(device_, ppDevice);
    }
    HRESULT STDMETHODCALLTYPE CloneMeshFVF(DWORD Options, DWORD FVF, LPDIRECT3DDEVICE9 pD3DDevice,
                                           LPD3DXMESH* ppCloneMesh) override
    {
        D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
        HRESULT hr = D3DXDeclaratorFromFVF(FVF, decl);
        if (FAILED(hr))
            return hr;
        return CloneMesh(Options, decl, pD3DDevice, ppCloneMesh);
    }
    HRESULT STDMETHODCALLTYPE CloneMesh(DWORD Options, const D3DVERTEXELEMENT9* pDeclaration,
                                        LPDIRECT3DDEVICE9 pD3DDevice, LPD3DXMESH* ppCloneMesh) override;
    HRESULT STDMETHODCALLTYPE GetVertexBuffer(LPDIRECT3DVERTEXBUFFER9* ppVB) override
    {
        // The mesh may later drop this buffer: a compacting OptimizeInplace puts a new one in its
        // place, and a pointer fetched earlier then no longer refers to the mesh's vertices.
        return HandOutReference(vb_, ppVB);
    }
    HRESULT STDMETHODCALLTYPE GetIndexBuffer(LPDIRECT3DINDEXBUFFER9* ppIB) override
    {
        return HandOutReference(ib_, ppIB);
    }
    HRESULT STDMETHODCALLTYPE LockVertexBuffer(DWORD Flags, LPVOID* ppData) override
    {
        return ppData ? vb_->Lock(0, 0, ppData, Flags) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE UnlockVertexBuffer() override { return vb_->Unlock(); }
    HRESULT STDMETHODCALLTYPE LockIndexBuffer(DWORD Flags, LPVOID* ppData) override
    {
        return ppData ? ib_->Lock(0, 0, ppData, Flags) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE UnlockIndexBuffer() override { return ib_->Unlock(); }
    HRESULT STDMETHODCALLTYPE GetAttributeTable(D3DXATTRIBUTERANGE* pAttribTable, DWORD* pAttribTableSize) override
    {
        // The size is output only and is not read as a capacity. Callers ask for the size with a
        // null table first, then pass an array with room for all of it.
        if (pAttribTableSize)
            *pAttribTableSize = static_cast<DWORD>(table_.size());
        if (pAttribTable && !table_.empty())
            std::memcpy(pAttribTable, table_.data(), table_.size() * sizeof(D3DXATTRIBUTERANGE));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConvertPointRepsToAdjacency(const DWORD* pPRep, DWORD* pAdjacency) override
    {
        if (!pAdjacency)
            return D3DERR_INVALIDCALL;
        std::vector<uint32_t> idx;
        HRESULT hr = ReadIndices(idx);
        if (FAILED(hr))
            return hr;
        std::vector<DWORD> reps(vertices_);
        // A null pPRep makes every vertex its own representative, so only faces that share indices
        // become neighbours. An entry outside the vertex range is treated in the same way, which
        // keeps the lookups in AdjacencyFromReps within bounds.
        for (DWORD v = 0; v < vertices_; ++v)
            reps[v] = pPRep ? (pPRep[v] < vertices_ ? pPRep[v] : v) : v;
        AdjacencyFromReps(idx, reps, faces_, pAdjacency);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConvertAdjacencyToPointReps(const DWORD* pAdjacency, DWORD* pPRep) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GenerateAdjacency(FLOAT Epsilon, DWORD* pAdjacency) override;
    HRESULT STDMETHODCALLTYPE UpdateSemantics(D3DVERTEXELEMENT9 Declaration[MAX_FVF_DECL_SIZE]) override
    {
        return E_NOTIMPL;
    }

    // ID3DXMesh
    HRESULT STDMETHODCALLTYPE LockAttributeBuffer(DWORD Flags, DWORD** ppData) override
    {
        if (!ppData)
            return D3DERR_INVALIDCALL;
        *ppData = attributes_.data();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnlockAttributeBuffer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Optimize(DWORD Flags, const DWORD* pAdjacencyIn, DWORD* pAdjacencyOut, DWORD* pFaceRemap,
                                       LPD3DXBUFFER* ppVertexRemap, LPD3DXMESH* ppOptMesh) override
    {
        if (!ppOptMesh)
            return D3DERR_INVALIDCALL;
        *ppOptMesh = nullptr;
        LPD3DXMESH clone = nullptr;
        // The clone has the same options, layout and device, so this mesh stays untouched and all
        // the reordering happens on the copy.
        HRESULT hr = CloneMesh(options_, decl_, device_, &clone);
        if (FAILED(hr))
            return hr;
        hr = clone->OptimizeInplace(Flags, pAdjacencyIn, pAdjacencyOut, pFaceRemap, ppVertexRemap);
        if (FAILED(hr)) {
            clone->Release();
            return hr;
        }
        *ppOptMesh = clone;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OptimizeInplace(DWORD Flags, const DWORD* pAdjacencyIn, DWORD* pAdjacencyOut,
                                              DWORD* pFaceRemap, LPD3DXBUFFER* ppVertexRemap) override;
    HRESULT STDMETHODCALLTYPE SetAttributeTable(const D3DXATTRIBUTERANGE* pAttribTable, DWORD cAttribTableSize) override
    {
        if (!pAttribTable && cAttribTableSize)
            return D3DERR_INVALIDCALL;
        // The whole table is replaced. A null pointer with size 0 empties it, after which
        // DrawSubset goes back to deriving its ranges from the attributes.
        table_.assign(pAttribTable, pAttribTable + cAttribTableSize);
        return S_OK;
    }

private:
    friend class WinComObject<Mesh, ID3DXMesh>;
    // Construction and destruction are private, so outside code can make a mesh only through
    // Create and ends its use through Release.
    Mesh() = default;
    ~Mesh()
    {
        SafeRelease(vb_);
        SafeRelease(ib_);
        SafeRelease(device_);
    }

    // Runs once, on a fresh object. The arguments are checked before the device reference is
    // taken; later failures leave partial state for the destructor.
    HRESULT Init(DWORD faces, DWORD vertices, DWORD options, const D3DVERTEXELEMENT9* decl, IDirect3DDevice9* device)
    {
        if (!device || !decl || faces == 0 || vertices == 0)
            return D3DERR_INVALIDCALL;
        const UINT len = D3DXGetDeclLength(decl);
        // The length leaves out the end marker, so a declaration that fills the array would leave
        // no room for it.
        if (len == 0 || len >= MAX_FVF_DECL_SIZE)
            return D3DERR_INVALIDCALL;
        const bool wide = (options & D3DXMESH_32BIT) != 0;
        // Exactly 0x10000 vertices still fit 16-bit indices, since the highest index is then
        // 65535. WriteIndices relies on this limit when it narrows.
        if (!wide && vertices > 0x10000)
            return D3DERR_INVALIDCALL;
        device_ = device;
        device_->AddRef();
        faces_ = faces;
        vertices_ = vertices;
        options_ = options;
        std::memcpy(decl_, decl, (len + 1) * sizeof(D3DVERTEXELEMENT9));
        for (UINT i = len + 1; i < MAX_FVF_DECL_SIZE; ++i)
            decl_[i] = D3DDECL_END();
        // Just stream 0 counts, as the mesh owns a single vertex buffer and draws from that
        // stream.
        stride_ = D3DXGetDeclVertexSize(decl_, 0);
        if (stride_ == 0)
            return D3DERR_INVALIDCALL;
        // Zero is the sign for a layout without an FVF equivalent; DrawSubset chooses its binding
        // by it.
        if (FAILED(D3DXFVFFromDeclarator(decl_, &fvf_)))
            fvf_ = 0;
        // Sizes are computed in 64 bits and checked before being narrowed to UINT. With 16-bit
        // indices, 715827883 faces need 4294967298 bytes, which would wrap to a 2-byte buffer in
        // 32-bit arithmetic.
        const uint64_t vbBytes = static_cast<uint64_t>(vertices) * stride_;
        const uint64_t ibBytes = static_cast<uint64_t>(faces) * 3 * (wide ? 4 : 2);
        if (vbBytes > 0xFFFFFFFFu || ibBytes > 0xFFFFFFFFu)
            return E_OUTOFMEMORY;
        HRESULT hr = device_->CreateVertexBuffer(static_cast<UINT>(vbBytes), BufferUsage(options, true), fvf_,
                                                 BufferPool(options, true), &vb_, nullptr);
        if (SUCCEEDED(hr))
            hr = device_->CreateIndexBuffer(static_cast<UINT>(ibBytes), BufferUsage(options, false),
                                            wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16, BufferPool(options, false), &ib_,
                                            nullptr);
        if (FAILED(hr))
            return hr;
        try {
            // Every face starts with attribute 0, so a new mesh without a table is a single
            // subset.
            attributes_.assign(faces, 0);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    // Creates the declaration anew on each call and drops its own reference once the device has
    // been given it, so the mesh has no declaration object to keep or release.
    HRESULT SetDeclaration()
    {
        IDirect3DVertexDeclaration9* d = nullptr;
        HRESULT hr = device_->CreateVertexDeclaration(decl_, &d);
        if (SUCCEEDED(hr)) {
            hr = device_->SetVertexDeclaration(d);
            d->Release();
        }
        return hr;
    }

    bool Wide() const { return (options_ & D3DXMESH_32BIT) != 0; }

    // Widens 16-bit indices so that the other methods deal with one type. On success every value
    // is below vertices_, and callers index their per-vertex arrays on the strength of that.
    HRESULT ReadIndices(std::vector<uint32_t>& out)
    {
        void* p = nullptr;
        HRESULT hr = ib_->Lock(0, 0, &p, D3DLOCK_READONLY);
        if (FAILED(hr))
            return hr;
        out.resize(static_cast<size_t>(faces_) * 3);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = Wide() ? static_cast<const uint32_t*>(p)[i] : static_cast<const uint16_t*>(p)[i];
        ib_->Unlock();
        // Checked after the unlock, so that the early return cannot leave the buffer locked.
        for (uint32_t v : out)
            if (v >= vertices_)
                return D3DXERR_INVALIDMESH;
        return S_OK;
    }

    // The counterpart of ReadIndices. `in` must not hold more than three entries per face, as the
    // buffer is sized for that and the length is not checked here.
    HRESULT WriteIndices(const std::vector<uint32_t>& in)
    {
        void* p = nullptr;
        HRESULT hr = ib_->Lock(0, 0, &p, 0);
        if (FAILED(hr))
            return hr;
        for (size_t i = 0; i < in.size(); ++i) {
            if (Wide())
                static_cast<uint32_t*>(p)[i] = in[i];
            else
                static_cast<uint16_t*>(p)[i] = static_cast<uint16_t>(in[i]);
        }
        return ib_->Unlock();
    }

    // Splits the faces into runs of equal attributes. Attributes 0,0,1,0 give three ranges, with
    // attribute 0 appearing twice, so a table has one entry per attribute only if the faces are
    // sorted. Indices passed in must match the current order of attributes_; without them they are
    // read from the buffer.
    std::vector<D3DXATTRIBUTERANGE> RangesFromAttributes(const std::vector<uint32_t>* indices = nullptr)
    {
        std::vector<uint32_t> own;
        if (!indices) {
            if (FAILED(ReadIndices(own)))
                return {};
            indices = &own;
        }
        std::vector<D3DXATTRIBUTERANGE> ranges;
        for (DWORD f = 0; f < faces_; ++f) {
            if (ranges.empty() || ranges.back().AttribId != attributes_[f] ||
                ranges.back().FaceStart + ranges.back().FaceCount != f)
                ranges.push_back({attributes_[f], f, 0, 0, 0});
            ++ranges.back().FaceCount;
        }
        for (D3DXATTRIBUTERANGE& r : ranges) {
            // Each range has at least one face, so both bounds get set. Vertices 4 to 9 give start
            // 4 and count 6, which includes any between them that the range doesn't use.
            uint32_t lo = 0xFFFFFFFFu, hi = 0;
            for (DWORD i = r.FaceStart * 3; i < (r.FaceStart + r.FaceCount) * 3; ++i) {
                lo = std::min(lo, (*indices)[i]);
                hi = std::max(hi, (*indices)[i]);
            }
            r.VertexStart = lo;
            r.VertexCount = hi - lo + 1;
        }
        return ranges;
    }

    HRESULT PositionReps(FLOAT epsilon, std::vector<DWORD>& reps);

    // Replaces the vertex buffer by one holding the vertices remap names, in that order.
    HRESULT RebuildVertices(const std::vector<DWORD>& remap)
    {
        if (remap.empty())
            return D3DXERR_INVALIDMESH;
        // The new buffer is created and filled before the old one is let go, so a failure leaves
        // the mesh with its vertices as they were. The indices and vertices_ are not adjusted
        // here; the caller has to bring them in line.
        IDirect3DVertexBuffer9* vb = nullptr;
        HRESULT hr = device_->CreateVertexBuffer(static_cast<UINT>(remap.size() * stride_), BufferUsage(options_, true),
                                                 fvf_, BufferPool(options_, true), &vb, nullptr);
        if (FAILED(hr))
            return hr;
        void* src = nullptr;
        void* dst = nullptr;
        hr = vb_->Lock(0, 0, &src, D3DLOCK_READONLY);
        if (SUCCEEDED(hr)) {
            hr = vb->Lock(0, 0, &dst, 0);
            if (SUCCEEDED(hr)) {
                // remap is new to old: slot v receives the vertex that was at remap[v].
                for (size_t v = 0; v < remap.size(); ++v)
                    std::memcpy(static_cast<BYTE*>(dst) + v * stride_,
                                static_cast<const BYTE*>(src) + static_cast<size_t>(remap[v]) * stride_, stride_);
                vb->Unlock();
            }
            vb_->Unlock();
        }
        if (FAILED(hr)) {
            vb->Release();
            return hr;
        }
        vb_->Release();
        vb_ = vb;
        return S_OK;
    }

    IDirect3DDevice9* device_ = nullptr;
    IDirect3DVertexBuffer9* vb_ = nullptr;
    IDirect3DIndexBuffer9* ib_ = nullptr;
    // vertices_ can shrink when the mesh is compacted, while faces_ stays as Init set it.
    DWORD faces_ = 0, vertices_ = 0, options_ = 0, fvf_ = 0, stride_ = 0;
    D3DVERTEXELEMENT9 decl_[MAX_FVF_DECL_SIZE]{};
    // Holds one entry per face, in the same order as the index buffer.
    std::vector<DWORD> attributes_;
    // When empty, DrawSubset works out the ranges itself.
    std::vector<D3DXATTRIBUTERANGE> table_;
};

// Gives each vertex a representative with the same or a lower index, chosen among vertices at
// nearly the same position. Starting from the identity means a vertex without a match stands for
// itself.
HRESULT Mesh::PositionReps(FLOAT epsilon, std::vector<DWORD>& reps)
{
    reps.resize(vertices_);
    for (DWORD v = 0; v < vertices_; ++v)
        reps[v] = v;
    const UINT len = D3DXGetDeclLength(decl_);
    int posOffset = -1;
    for (UINT i = 0; i < len; ++i)
        if (decl_[i].Usage == D3DDECLUSAGE_POSITION && decl_[i].UsageIndex == 0 && decl_[i].Stream == 0 &&
            (decl_[i].Type == D3DDECLTYPE_FLOAT3 || decl_[i].Type == D3DDECLTYPE_FLOAT4))
            posOffset = decl_[i].Offset;
    if (posOffset < 0)
        return S_OK;  // without positions only shared indices make neighbours
    void* p = nullptr;
    HRESULT hr = vb_->Lock(0, 0, &p, D3DLOCK_READONLY);
    if (FAILED(hr))
        return hr;
    struct P {
        float x, y, z;
        DWORD v;
    };
    std::vector<P> pts(vertices_);
    for (DWORD v = 0; v < vertices_; ++v) {
        float xyz[3];
        // Copied bytewise because a vertex is raw memory with a stride set by the declaration, not
        // an array of floats.
        std::memcpy(xyz, static_cast<const BYTE*>(p) + static_cast<size_t>(v) * stride_ + posOffset, sizeof(xyz));
        pts[v] = {xyz[0], xyz[1], xyz[2], v};
    }
    vb_->Unlock();
    // Sweep along x: only points within epsilon in x can match.
    std::sort(pts.begin(), pts.end(), [](const P& a, const P& b) { return a.x < b.x || (a.x == b.x && a.v < b.v); });
    for (size_t i = 0; i < pts.size(); ++i) {
        // Walks back from i - 1 to 0; the decrement inside the condition lets an unsigned counter
        // stop cleanly at zero. As the points are sorted by x, the first one too far away ends the
        // search, since all before it are at least as far.
        for (size_t j = i; j-- > 0;) {
            if (pts[i].x - pts[j].x > epsilon)
                break;
            // Each axis is compared on its own, so the match region is a box: with epsilon 1, an
            // offset of (1,1,1) still matches although the distance is about 1.73. With epsilon 0
            // only equal coordinates match.
            if (std::fabs(pts[i].y - pts[j].y) <= epsilon && std::fabs(pts[i].z - pts[j].z) <= epsilon) {
                const DWORD a = reps[pts[j].v];
                DWORD& b = reps[pts[i].v];
                b = std::min(b, a);
            }
        }
    }
    // Representatives point at the lowest index of their group.
    for (DWORD v = 0; v < vertices_; ++v)
        reps[v] = reps[reps[v]];
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Mesh::GenerateAdjacency(FLOAT Epsilon, DWORD* pAdjacency)
{
    if (!pAdjacency || Epsilon < 0.0f)
        return D3DERR_INVALIDCALL;
    std::vector<uint32_t> idx;
    HRESULT hr = ReadIndices(idx);
    if (FAILED(hr))
        return hr;
    std::vector<DWORD> reps;
    // Positions decide which vertices count as one, so neighbours are found across duplicated
    // vertices too. If the layout has no usable position, the representatives stay the identity
    // and shared indices alone count.
    hr = PositionReps(Epsilon, reps);
    if (FAILED(hr))
        return hr;
    AdjacencyFromReps(idx, reps, faces_, pAdjacency);
    return S_OK;
}

// Works out the new face and vertex order in local arrays first, then writes the buffers, and only
// then updates the members and the optional outputs. Both remaps run from new to old.
HRESULT STDMETHODCALLTYPE Mesh::OptimizeInplace(DWORD Flags, const DWORD* pAdjacencyIn, DWORD* pAdjacencyOut,
                                                DWORD* pFaceRemap, LPD3DXBUFFER* ppVertexRemap)
{
    if (ppVertexRemap)
        *ppVertexRemap = nullptr;
    // The two orderings exclude each other; apart from this check, both lead to the same cache
    // ordering below.
    if ((Flags & D3DXMESHOPT_VERTEXCACHE) && (Flags & D3DXMESHOPT_STRIPREORDER))
        return D3DERR_INVALIDCALL;
    std::vector<uint32_t> idx;
    HRESULT hr = ReadIndices(idx);
    if (FAILED(hr))
        return hr;

    // Face order, new -> old. Cache and strip ordering imply the attribute sort.
    std::vector<DWORD> order(faces_);
    for (DWORD f = 0; f < faces_; ++f)
        order[f] = f;
    const bool reorder = (Flags & (D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER)) != 0;
    // A stable sort keeps faces of equal attribute in their former order, so sorting by attribute
    // alone changes no more than it has to.
    if (reorder || (Flags & D3DXMESHOPT_ATTRSORT))
        std::stable_sort(order.begin(), order.end(), [&](DWORD a, DWORD b) { return attributes_[a] < attributes_[b]; });
    if (reorder) {
        std::vector<uint32_t> sorted(idx.size());
        for (DWORD f = 0; f < faces_; ++f)
            std::memcpy(&sorted[3 * f], &idx[3 * order[f]], 3 * sizeof(uint32_t));
        std::vector<DWORD> next;
        next.reserve(faces_);
        // Each attribute run is ordered separately, so the cache ordering cannot mix subsets and
        // undo the sort.
        for (DWORD start = 0; start < faces_;) {
            DWORD end = start;
            while (end < faces_ && attributes_[order[end]] == attributes_[order[start]])
                ++end;
            std::vector<DWORD> local;
            CacheOrder(sorted, start, end - start, vertices_, local);
            for (DWORD r : local)
                next.push_back(order[r]);
            start = end;
        }
        order.swap(next);
    }
    std::vector<uint32_t> newIdx(idx.size());
    std::vector<DWORD> newAttr(faces_);
    for (DWORD f = 0; f < faces_; ++f) {
        // Triangles move whole with their corners in place, which keeps the winding and lets the
        // adjacency below carry over edge by edge.
        std::memcpy(&newIdx[3 * f], &idx[3 * order[f]], 3 * sizeof(uint32_t));
        newAttr[f] = attributes_[order[f]];
    }

    // Vertex order, new -> old: first use, unused ones dropped (COMPACT) unless IGNOREVERTS.
    std::vector<DWORD> vremap(vertices_);
    for (DWORD v = 0; v < vertices_; ++v)
        vremap[v] = v;
    DWORD newVertexCount = vertices_;
    if ((Flags & D3DXMESHOPT_COMPACT) && !(Flags & D3DXMESHOPT_IGNOREVERTS)) {
        std::vector<DWORD> oldToNew(vertices_, kNoNeighbour);
        vremap.clear();
        // Renumbers in place while collecting the remap. Indices 9,4,7,4,9,2 become 0,1,2,1,0,3,
        // with vremap holding 9,4,7,2. The old number must be pushed before v is overwritten.
        for (uint32_t& v : newIdx) {
            if (oldToNew[v] == kNoNeighbour) {
                oldToNew[v] = static_cast<DWORD>(vremap.size());
                vremap.push_back(v);
            }
            v = oldToNew[v];
        }
        newVertexCount = static_cast<DWORD>(vremap.size());
        hr = RebuildVertices(vremap);
        if (FAILED(hr))
            return hr;
    }
    hr = WriteIndices(newIdx);
    if (FAILED(hr))
        return hr;
    // The new attributes and vertex count have to be in place before the table is built and before
    // GenerateAdjacency runs, as both read these members.
    attributes_.swap(newAttr);
    vertices_ = newVertexCount;
    table_ = RangesFromAttributes(&newIdx);

    if (pAdjacencyOut) {
        if (pAdjacencyIn) {
            // The inverse of `order`, needed because a neighbour is stored as an old face number.
            // With order 1,2,0, old face 0 is now face 2.
            std::vector<DWORD> oldToNew(faces_);
            for (DWORD f = 0; f < faces_; ++f)
                oldToNew[order[f]] = f;
            // Built in a separate array so that the caller may pass the same memory for input and
            // output.
            std::vector<DWORD> out(static_cast<size_t>(faces_) * 3);
            for (DWORD f = 0; f < faces_; ++f)
                for (int k = 0; k < 3; ++k) {
                    const DWORD n = pAdjacencyIn[order[f] * 3 + k];
                    // The range test also catches the no-neighbour value, which must not be used
                    // as an index.
                    out[f * 3 + k] = n < faces_ ? oldToNew[n] : kNoNeighbour;
                }
            std::memcpy(pAdjacencyOut, out.data(), out.size() * sizeof(DWORD));
        } else {
            // Without input adjacency it is derived from the buffers just written, so it is
            // already in the new face order. Epsilon 0 joins only vertices with equal positions.
            GenerateAdjacency(0.0f, pAdjacencyOut);
        }
    }
    if (pFaceRemap)
        std::memcpy(pFaceRemap, order.data(), order.size() * sizeof(DWORD));
    if (ppVertexRemap) {
        // One entry per vertex that is left, so after compaction the buffer can be shorter than
        // the former vertex count. The caller owns it.
        hr = D3DXCreateBuffer(static_cast<DWORD>(vremap.size() * sizeof(DWORD)), ppVertexRemap);
        if (FAILED(hr))
            return hr;
        std::memcpy((*ppVertexRemap)->GetBufferPointer(), vremap.data(), vremap.size() * sizeof(DWORD));
    }
    return S_OK;
}

// Makes a mesh with the same faces and vertices but possibly another layout, index width, pool or
// device. A null device means the one this mesh uses.
HRESULT STDMETHODCALLTYPE Mesh::CloneMesh(DWORD Options, const D3DVERTEXELEMENT9* pDeclaration,
                                          LPDIRECT3DDEVICE9 pD3DDevice, LPD3DXMESH* ppCloneMesh)
{
    if (!ppCloneMesh || !pDeclaration)
        return D3DERR_INVALIDCALL;
    *ppCloneMesh = nullptr;
    Mesh* m = nullptr;
    HRESULT hr = Create(faces_, vertices_, Options, pDeclaration, pD3DDevice ? pD3DDevice : device_, &m);
    if (FAILED(hr))
        return hr;
    void* src = nullptr;
    void* dst = nullptr;
    hr = vb_->Lock(0, 0, &src, D3DLOCK_READONLY);
    if (SUCCEEDED(hr)) {
        hr = m->vb_->Lock(0, 0, &dst, 0);
        if (SUCCEEDED(hr)) {
            // Copy each element that both layouts have (same usage, index and type).
            std::memset(dst, 0, static_cast<size_t>(m->stride_) * vertices_);
            const UINT dl = D3DXGetDeclLength(m->decl_), sl = D3DXGetDeclLength(decl_);
            for (UINT i = 0; i < dl; ++i)
                for (UINT j = 0; j < sl; ++j) {
                    const D3DVERTEXELEMENT9 &d = m->decl_[i], &s = decl_[j];
                    if (d.Usage != s.Usage || d.UsageIndex != s.UsageIndex || d.Type != s.Type)
                        continue;
                    // Measures a single element by treating it as a declaration of its own. The
                    // offset has to be cleared, since the vertex size reaches to the end of the
                    // last element: a FLOAT3 at offset 12 would measure 24 instead of 12.
                    D3DVERTEXELEMENT9 one[2] = {d, D3DDECL_END()};
                    one[0].Offset = 0;
                    const UINT n = D3DXGetDeclVertexSize(one, d.Stream);
                    for (DWORD v = 0; v < vertices_; ++v)
                        std::memcpy(static_cast<BYTE*>(dst) + static_cast<size_t>(v) * m->stride_ + d.Offset,
                                    static_cast<const BYTE*>(src) + static_cast<size_t>(v) * stride_ + s.Offset, n);
                    // The first matching source element is taken.
                    break;
                }
            m->vb_->Unlock();
        }
        vb_->Unlock();
    }
    // Indices go through the 32-bit form, so the two meshes may differ in index width.
    std::vector<uint32_t> idx;
    if (SUCCEEDED(hr))
        hr = ReadIndices(idx);
    if (SUCCEEDED(hr) && !m->Wide())
        for (uint32_t v : idx)
            if (v > 0xFFFF)
                hr = D3DERR_INVALIDCALL;
    if (SUCCEEDED(hr))
        hr = m->WriteIndices(idx);
    if (FAILED(hr)) {
        m->Release();
        return hr;
    }
    // Face order and vertex numbering are unchanged by cloning, so attributes and table carry over
    // as they are.
    m->attributes_ = attributes_;
    m->table_ = table_;
    *ppCloneMesh = m;
    return S_OK;
}

}  // namespace

HRESULT WINAPI D3DXCreateMesh(DWORD NumFaces, DWORD NumVertices, DWORD Options, const D3DVERTEXELEMENT9* pDeclaration,
                              LPDIRECT3DDEVICE9 pD3DDevice, LPD3DXMESH* ppMesh)
{
    if (!ppMesh)
        return D3DERR_INVALIDCALL;
    *ppMesh = nullptr;
    Mesh* m = nullptr;
    HRESULT hr = Mesh::Create(NumFaces, NumVertices, Options, pDeclaration, pD3DDevice, &m);
    if (SUCCEEDED(hr))
        *ppMesh = m;
    return hr;
}

// Turns the FVF code into a declaration and then follows the same path as D3DXCreateMesh, so both
// share its checks.
HRESULT WINAPI D3DXCreateMeshFVF(DWORD NumFaces, DWORD NumVertices, DWORD Options, DWORD FVF,
                                 LPDIRECT3DDEVICE9 pD3DDevice, LPD3DXMESH* ppMesh)
{
    if (!ppMesh)
        return D3DERR_INVALIDCALL;
    *ppMesh = nullptr;
    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    HRESULT hr = D3DXDeclaratorFromFVF(FVF, decl);
    if (FAILED(hr))
        return hr;
    return D3DXCreateMesh(NumFaces, NumVertices, Options, decl, pD3DDevice, ppMesh);
}

namespace {

// Does for caller-owned memory what ReadIndices does for the mesh buffer: widens to 32 bits and
// rejects any index not below cVertices. On failure `out` may be partly filled, so callers drop
// it.
HRESULT ReadIndexArray(LPCVOID pbIndices, UINT cFaces, UINT cVertices, BOOL b32, std::vector<uint32_t>& out)
{
    if (!pbIndices || cFaces == 0 || cVertices == 0)
        return D3DERR_INVALIDCALL;
    out.resize(static_cast<size_t>(cFaces) * 3);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = b32 ? static_cast<const uint32_t*>(pbIndices)[i] : static_cast<const uint16_t*>(pbIndices)[i];
        if (out[i] >= cVertices)
            return D3DERR_INVALIDCALL;
    }
    return S_OK;
}

}  // namespace

// Orders the whole array as a single run, with no regard to attributes. pFaceRemap receives cFaces
// entries, new to old, and is written only once the indices have passed the checks.
HRESULT WINAPI D3DXOptimizeFaces(LPCVOID pbIndices, UINT cFaces, UINT cVertices, BOOL b32BitIndices, DWORD* pFaceRemap)
{
    if (!pFaceRemap)
        return D3DERR_INVALIDCALL;
    std::vector<uint32_t> idx;
    HRESULT hr = ReadIndexArray(pbIndices, cFaces, cVertices, b32BitIndices, idx);
    if (FAILED(hr))
        return hr;
    std::vector<DWORD> remap;
    remap.reserve(cFaces);
    CacheOrder(idx, 0, cFaces, cVertices, remap);
    std::memcpy(pFaceRemap, remap.data(), remap.size() * sizeof(DWORD));
    return S_OK;
}

// Numbers vertices by first use, new to old. With 5 vertices and indices 3,1,4 the result is
// 3,1,4,0,2.
HRESULT WINAPI D3DXOptimizeVertices(LPCVOID pbIndices, UINT cFaces, UINT cVertices, BOOL b32BitIndices,
                                    DWORD* pVertexRemap)
{
    if (!pVertexRemap)
        return D3DERR_INVALIDCALL;
    std::vector<uint32_t> idx;
    HRESULT hr = ReadIndexArray(pbIndices, cFaces, cVertices, b32BitIndices, idx);
    if (FAILED(hr))
        return hr;
    std::vector<bool> seen(cVertices, false);
    UINT n = 0;
    for (uint32_t v : idx)
        if (!seen[v]) {
            seen[v] = true;
            pVertexRemap[n++] = v;
        }
    // Unused vertices follow in ascending order instead of being dropped as in the compacting
    // OptimizeInplace, so all cVertices entries are filled and each vertex appears once.
    for (UINT v = 0; v < cVertices; ++v)
        if (!seen[v])
            pVertexRemap[n++] = v;
    return S_OK;
}
