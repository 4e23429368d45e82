// ID3DXMesh: storage, locking, device buffers, cloning, drawing, adjacency
// and attribute tables. Optimisation is in mesh_optimize.cpp.
//
// Sections: the object, creation, device buffers, drawing, cloning,
// entry points.
#include "platform/d3dx9/mesh/mesh_object.h"

#include "platform/d3dx9/mesh/fvf_layout.h"
#include "platform/d3dx9/mesh/mesh_optimize.h"
#include "platform/d3dx9/mesh/mesh_topology.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace rb::mesh {

// ---------------------------------------------------------------------------
// The object
// ---------------------------------------------------------------------------

namespace {

// Keeps a triangle mesh in plain arrays and mirrors them into Direct3D 9 buffers on demand.
// CreateMesh checks the request and builds the object with zeroed arrays; callers then fill them
// through the Lock methods, which hand out pointers straight into the arrays and raise dirty
// flags. SyncDeviceBuffers is the one place that makes and fills the device buffers, so drawing,
// cloning and the buffer getters go through it. Reordering is left to OptimizeMesh, which works on
// the same arrays through MeshAccess. The attribute table is a shortcut for drawing and is dropped
// once attributes are locked for writing.
constexpr uint64_t kMaxMeshBytes = uint64_t(1) << 31;

// The caller passes either the vertex or the index bits, so one function serves both buffers. The
// system bit is tested first and wins if both are set; with neither set the buffer goes to the
// default pool.
D3DPOOL PoolOf(DWORD options, DWORD systemBit, DWORD managedBit) {
    if (options & systemBit)
        return D3DPOOL_SYSTEMMEM;
    if (options & managedBit)
        return D3DPOOL_MANAGED;
    return D3DPOOL_DEFAULT;
}

DWORD UsageOf(DWORD options, DWORD writeOnly, DWORD dynamic, DWORD software) {
    DWORD usage = 0;
    if (options & writeOnly)
        usage |= D3DUSAGE_WRITEONLY;
    if (options & dynamic)
        usage |= D3DUSAGE_DYNAMIC;
    if (options & software)
        usage |= D3DUSAGE_SOFTWAREPROCESSING;
    // This option has no separate vertex and index bits, so it applies to both buffers alike.
    if (options & D3DXMESH_DONOTCLIP)
        usage |= D3DUSAGE_DONOTCLIP;
    return usage;
}

// Takes the pointer by reference so that it can be cleared, which makes a second call on the same
// pointer do nothing.
template <typename T>
void SafeRelease(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

class Mesh final : public ID3DXMesh, public MeshAccess {
public:
    // The mesh holds its own reference to the device until it is destroyed. A null device is
    // allowed, and the methods that need one check for it.
    Mesh(DWORD options, DWORD fvf, const FvfLayout& layout, IDirect3DDevice9* device)
        : options_(options), fvf_(fvf), layout_(layout), device_(device) {
        if (device_)
            device_->AddRef();
    }
    ~Mesh() override {
        SafeRelease(vb_);
        SafeRelease(ib_);
        SafeRelease(device_);
    }

    // Fills the arrays with zeros, so until the caller writes to them every face has attribute 0
    // and names vertex 0 three times. The casts to size_t make the products use that width instead
    // of 32 bits. The counts are set last and stay 0 if an allocation throws.
    bool Allocate(DWORD faces, DWORD vertices) {
        try {
            vertices_.assign((size_t)vertices * layout_.stride, 0);
            indices_.assign((size_t)faces * 3 * IndexSize(), 0);
            attributes_.assign(faces, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        numFaces_ = faces;
        numVertices_ = vertices;
        return true;
    }

    // IUnknown
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is kept in a local because refs_ no longer exists after the delete.
        ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

    // ID3DXBaseMesh
    HRESULT DrawSubset(DWORD AttribId) override;
    DWORD GetNumFaces() override { return numFaces_; }
    DWORD GetNumVertices() override { return numVertices_; }
    DWORD GetFVF() override { return fvf_; }
    DWORD GetNumBytesPerVertex() override { return layout_.stride; }
    DWORD GetOptions() override { return options_; }
    HRESULT GetDevice(LPDIRECT3DDEVICE9* ppDevice) override {
        if (!ppDevice)
            return D3DERR_INVALIDCALL;
        *ppDevice = device_;
        // The null device has already been stored in *ppDevice here, so the caller gets a null
        // pointer along with the error.
        if (!device_)
            return D3DERR_INVALIDCALL;
        device_->AddRef();
        return S_OK;
    }
    HRESULT CloneMeshFVF(DWORD Options, DWORD FVF, LPDIRECT3DDEVICE9 pDevice,
                         LPD3DXMESH* ppCloneMesh) override;
    // Syncs first so that the caller sees the current vertices, and adds a reference that the
    // caller must release. Data flows from vertices_ to the buffer and not back, so anything
    // written straight into the buffer is unknown to the mesh and is lost at the next upload.
    HRESULT GetVertexBuffer(LPDIRECT3DVERTEXBUFFER9* ppVB) override {
        if (!ppVB)
            return D3DERR_INVALIDCALL;
        *ppVB = nullptr;
        HRESULT hr = SyncDeviceBuffers();
        if (FAILED(hr))
            return hr;
        vb_->AddRef();
        *ppVB = vb_;
        return S_OK;
    }
    HRESULT GetIndexBuffer(LPDIRECT3DINDEXBUFFER9* ppIB) override {
        if (!ppIB)
            return D3DERR_INVALIDCALL;
        *ppIB = nullptr;
        HRESULT hr = SyncDeviceBuffers();
        if (FAILED(hr))
            return hr;
        ib_->AddRef();
        *ppIB = ib_;
        return S_OK;
    }
    HRESULT LockVertexBuffer(DWORD Flags, LPVOID* ppData) override {
        return LockPart(Flags, ppData, vertices_.data(), &vbLocked_, &vbDirty_);
    }
    HRESULT UnlockVertexBuffer() override { return UnlockPart(&vbLocked_); }
    HRESULT LockIndexBuffer(DWORD Flags, LPVOID* ppData) override {
        return LockPart(Flags, ppData, indices_.data(), &ibLocked_, &ibDirty_);
    }
    HRESULT UnlockIndexBuffer() override { return UnlockPart(&ibLocked_); }
    HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* pAttribTable, DWORD* pAttribTableSize) override {
        if (!pAttribTable && !pAttribTableSize)
            return D3DERR_INVALIDCALL;
        // A call without an array asks for the count, so that the caller can make room for the
        // table. When an array is given the whole table is copied; the size argument is then an
        // output and is not read as a capacity.
        if (pAttribTableSize && !pAttribTable) {
            *pAttribTableSize = (DWORD)table_.size();
            return S_OK;
        }
        std::copy(table_.begin(), table_.end(), pAttribTable);
        if (pAttribTableSize)
            *pAttribTableSize = (DWORD)table_.size();
        return S_OK;
    }
    // The array needs room for three entries per face. Entry 3 * f + k is the face across edge k
    // of face f, or kNoFace.
    HRESULT GenerateAdjacency(FLOAT Epsilon, DWORD* pAdjacency) override {
        if (!pAdjacency)
            return D3DERR_INVALIDCALL;
        std::vector<uint32_t> adjacency = ComputeAdjacency(Epsilon);
        std::copy(adjacency.begin(), adjacency.end(), pAdjacency);
        return S_OK;
    }

    // ID3DXMesh
    HRESULT LockAttributeBuffer(DWORD Flags, DWORD** ppData) override {
        if (!ppData)
            return D3DERR_INVALIDCALL;
        // Attributes have no device buffer, so there is nothing to mark as stale and the dirty
        // result is thrown away.
        bool ignored = false;
        HRESULT hr = LockPart(Flags, (void**)ppData, attributes_.data(), &abLocked_, &ignored);
        // Attributes written through the lock may no longer match the table.
        if (SUCCEEDED(hr) && !(Flags & D3DLOCK_READONLY))
            table_.clear();
        return hr;
    }
    HRESULT UnlockAttributeBuffer() override { return UnlockPart(&abLocked_); }
    HRESULT Optimize(DWORD Flags, const DWORD* pAdjacencyIn, DWORD* pAdjacencyOut,
                     DWORD* pFaceRemap, LPD3DXBUFFER* ppVertexRemap,
                     LPD3DXMESH* ppOptMesh) override {
        if (!ppOptMesh)
            return D3DERR_INVALIDCALL;
        *ppOptMesh = nullptr;
        ID3DXMesh* copy = nullptr;
        // Works on a clone and leaves this mesh as it was. The clone call also refuses a locked
        // mesh, and it accepts a null device_.
        HRESULT hr = CloneMeshFVF(options_, fvf_, device_, &copy);
        if (FAILED(hr))
            return hr;
        static_cast<Mesh*>(copy)->table_ = table_;
        hr = copy->OptimizeInplace(Flags, pAdjacencyIn, pAdjacencyOut, pFaceRemap, ppVertexRemap);
        if (FAILED(hr)) {
            copy->Release();
            return hr;
        }
        *ppOptMesh = copy;
        return S_OK;
    }
    HRESULT OptimizeInplace(DWORD Flags, const DWORD* pAdjacencyIn, DWORD* pAdjacencyOut,
                            DWORD* pFaceRemap, LPD3DXBUFFER* ppVertexRemap) override {
        // The optimiser replaces the storage that a lock's pointer refers to, so a locked mesh is
        // refused.
        if (vbLocked_ || ibLocked_ || abLocked_)
            return D3DERR_INVALIDCALL;
        HRESULT hr =
            OptimizeMesh(this, Flags, pAdjacencyIn, pAdjacencyOut, pFaceRemap, ppVertexRemap);
        // Vertices and indices may both have been rewritten, so both device copies count as stale.
        if (SUCCEEDED(hr))
            vbDirty_ = ibDirty_ = true;
        return hr;
    }
    HRESULT SetAttributeTable(const D3DXATTRIBUTERANGE* pAttribTable,
                              DWORD cAttribTableSize) override {
        if (!pAttribTable && cAttribTableSize)
            return D3DERR_INVALIDCALL;
        for (DWORD i = 0; i < cAttribTableSize; ++i) {
            const D3DXATTRIBUTERANGE& r = pAttribTable[i];
            // The sums are made in 64 bits because a 32-bit sum could wrap: FaceStart 0xFFFFFFFF
            // with FaceCount 2 would give 1 and pass.
            if ((uint64_t)r.FaceStart + r.FaceCount > numFaces_ ||
                (uint64_t)r.VertexStart + r.VertexCount > numVertices_)
                return D3DERR_INVALIDCALL;
        }
        // Reached once every range has passed, so a refused call leaves the old table in place. A
        // count of 0 empties the table, and DrawSubset then searches the attributes instead.
        table_.assign(pAttribTable, pAttribTable + cAttribTableSize);
        return S_OK;
    }

    // MeshAccess (for the optimiser)
    const FvfLayout& Layout() const override { return layout_; }
    bool Uses32BitIndices() const override { return options_ & D3DXMESH_32BIT; }
    std::vector<uint8_t>& Vertices() override { return vertices_; }
    std::vector<uint32_t>& Attributes() override { return attributes_; }
    std::vector<D3DXATTRIBUTERANGE>& Table() override { return table_; }
    std::vector<uint32_t> IndicesAs32() const override {
        std::vector<uint32_t> out((size_t)numFaces_ * 3);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = Index(i);
        return out;
    }
    void SetIndicesFrom32(const std::vector<uint32_t>& indices) override {
        for (size_t i = 0; i < indices.size(); ++i)
            SetIndex(i, indices[i]);
    }
    // The optimiser has already swapped in an array of the new size, so for it the resize changes
    // nothing and the new count is what matters.
    void SetVertexCount(DWORD n) override {
        numVertices_ = n;
        vertices_.resize((size_t)n * layout_.stride);
        // The device buffer keeps its size; only the first n vertices are used.
    }
    // Relies on the position being at offset 0 of the vertex, with x, y and z as its first 12
    // bytes.
    std::vector<D3DXVECTOR3> Positions() const override {
        std::vector<D3DXVECTOR3> out(numVertices_);
        for (size_t v = 0; v < numVertices_; ++v)
            std::memcpy(&out[v], vertices_.data() + v * layout_.stride, 12);
        return out;
    }
    // Vertices at the same place are treated as one, so faces that meet along an edge with
    // duplicated vertices, as at a texture seam, still become neighbours. Without a three-float
    // position the list of representatives is empty and Adjacency compares the vertex numbers
    // themselves.
    std::vector<uint32_t> ComputeAdjacency(float epsilon) const override {
        std::vector<uint32_t> indices = IndicesAs32();
        return Adjacency(indices.data(), numFaces_,
                         layout_.positionSize >= 12 ? PointReps(Positions(), epsilon)
                                                    : std::vector<uint32_t>());
    }

    // Creates the device buffers now unless they live in system memory.
    HRESULT CreateDeviceBuffersIfNotSystem() {
        // Creation is put off if both buffers are in system memory. If just one of them is, both
        // are made now, since SyncDeviceBuffers makes the pair.
        bool vbSystem = options_ & D3DXMESH_VB_SYSTEMMEM,
             ibSystem = options_ & D3DXMESH_IB_SYSTEMMEM;
        if (!device_ || (vbSystem && ibSystem))
            return S_OK;
        return SyncDeviceBuffers();
    }

private:
    // The width follows from options_, which must therefore not change once the arrays are
    // allocated; Index and SetIndex test the same bit.
    size_t IndexSize() const { return (options_ & D3DXMESH_32BIT) ? 4 : 2; }

    uint32_t Index(size_t i) const {
        if (options_ & D3DXMESH_32BIT) {
            uint32_t v;
            // The indices are stored as bytes, so memcpy reads them without assumptions about
            // alignment or type.
            std::memcpy(&v, indices_.data() + 4 * i, 4);
            return v;
        }
        uint16_t v;
        std::memcpy(&v, indices_.data() + 2 * i, 2);
        return v;
    }

    void SetIndex(size_t i, uint32_t value) {
        if (options_ & D3DXMESH_32BIT) {
            std::memcpy(indices_.data() + 4 * i, &value, 4);
        } else {
            // The cast drops the upper half. CreateMesh limits 16-bit meshes to 65536 vertices, so
            // a valid index is at most 65535 and fits.
            uint16_t v = (uint16_t)value;
            std::memcpy(indices_.data() + 2 * i, &v, 2);
        }
    }

    // The dirty flag goes up at the lock because later writes through the raw pointer cannot be
    // observed. The lock state is a flag and not a count, so one unlock ends several locks.
    HRESULT LockPart(DWORD flags, void** out, void* data, bool* locked, bool* dirty) {
        if (!out)
            return D3DERR_INVALIDCALL;
        *out = data;
        *locked = true;
        if (!(flags & D3DLOCK_READONLY))
            *dirty = true;
        return S_OK;
    }

    HRESULT UnlockPart(bool* locked) {
        if (!*locked)
            return D3DERR_INVALIDCALL;
        *locked = false;
        return S_OK;
    }

    HRESULT SyncDeviceBuffers();

    DWORD options_;
    DWORD fvf_;
    FvfLayout layout_;
    IDirect3DDevice9* device_;
    // Starts at 1: the creator owns the first reference, and a single Release on a failure path
    // destroys the mesh.
    ULONG refs_ = 1;
    DWORD numFaces_ = 0, numVertices_ = 0;
    std::vector<uint8_t> vertices_;
    std::vector<uint8_t> indices_;
    std::vector<uint32_t> attributes_;
    std::vector<D3DXATTRIBUTERANGE> table_;
    bool vbLocked_ = false, ibLocked_ = false, abLocked_ = false;
    // Both start as true so that the first sync uploads the arrays.
    bool vbDirty_ = true, ibDirty_ = true;
    IDirect3DVertexBuffer9* vb_ = nullptr;
    IDirect3DIndexBuffer9* ib_ = nullptr;
};

// ---------------------------------------------------------------------------
// Device buffers
// ---------------------------------------------------------------------------

HRESULT Mesh::SyncDeviceBuffers() {
    if (!device_)
        return D3DERR_INVALIDCALL;
    HRESULT hr;
    if (!vb_) {
        // A buffer of zero bytes cannot be created, so the size is at least one vertex. An
        // existing buffer stays large enough later, because optimising can shrink the vertex array
        // but does not grow it.
        hr = device_->CreateVertexBuffer(
            std::max<UINT>((UINT)vertices_.size(), layout_.stride),
            UsageOf(options_, D3DXMESH_VB_WRITEONLY, D3DXMESH_VB_DYNAMIC,
                    D3DXMESH_VB_SOFTWAREPROCESSING),
            fvf_, PoolOf(options_, D3DXMESH_VB_SYSTEMMEM, D3DXMESH_VB_MANAGED), &vb_, nullptr);
        if (FAILED(hr))
            return hr;
        // A new buffer has no contents yet, so it needs an upload whatever the flag said before.
        vbDirty_ = true;
    }
    if (!ib_) {
        hr = device_->CreateIndexBuffer(
            std::max<UINT>((UINT)indices_.size(), 4),
            UsageOf(options_, D3DXMESH_IB_WRITEONLY, D3DXMESH_IB_DYNAMIC,
                    D3DXMESH_IB_SOFTWAREPROCESSING),
            (options_ & D3DXMESH_32BIT) ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
            PoolOf(options_, D3DXMESH_IB_SYSTEMMEM, D3DXMESH_IB_MANAGED), &ib_, nullptr);
        if (FAILED(hr))
            return hr;
        ibDirty_ = true;
    }
    if (vbDirty_ && !vertices_.empty()) {
        void* p = nullptr;
        // On failure the flag stays set, and the next call tries the upload again with the buffers
        // that already exist.
        if (FAILED(hr = vb_->Lock(0, (UINT)vertices_.size(), &p, 0)))
            return hr;
        std::memcpy(p, vertices_.data(), vertices_.size());
        vb_->Unlock();
    }
    vbDirty_ = false;
    if (ibDirty_ && !indices_.empty()) {
        void* p = nullptr;
        if (FAILED(hr = ib_->Lock(0, (UINT)indices_.size(), &p, 0)))
            return hr;
        std::memcpy(p, indices_.data(), indices_.size());
        ib_->Unlock();
    }
    ibDirty_ = false;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Drawing: the range of the attribute table, or every run of faces with the
// attribute when there is no table.
// ---------------------------------------------------------------------------

HRESULT Mesh::DrawSubset(DWORD AttribId) {
    if (!device_)
        return D3DERR_INVALIDCALL;
    HRESULT hr = SyncDeviceBuffers();
    if (FAILED(hr))
        return hr;
    // With an attribute table the ranges are drawn straight from it, without
    // a list of runs to allocate on every call.
    if (!table_.empty()) {
        auto drawn = [AttribId](const D3DXATTRIBUTERANGE& r) {
            return r.AttribId == AttribId && r.FaceCount > 0;
        };
        // Checked before any device state is set, so drawing an attribute that has no faces
        // succeeds and leaves the device untouched.
        if (std::none_of(table_.begin(), table_.end(), drawn))
            return S_OK;
        device_->SetFVF(fvf_);
        device_->SetStreamSource(0, vb_, 0, layout_.stride);
        device_->SetIndices(ib_);
        for (const D3DXATTRIBUTERANGE& r : table_) {
            if (!drawn(r))
                continue;
            // The start is counted in indices, three per face: a range with FaceStart 4 and
            // FaceCount 2 begins at index 12 and draws 6 indices.
            hr = device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, r.VertexStart, r.VertexCount,
                                               r.FaceStart * 3, r.FaceCount);
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    }
    struct Run {
        DWORD faceStart, faceCount, vertexStart, vertexCount;
    };
    // Faces need not be sorted here, so one attribute can give several runs. With attributes {1,
    // 0, 0, 1} and AttribId 1 the runs are face 0 and face 3, one face each.
    std::vector<Run> runs;
    for (DWORD f = 0; f < numFaces_;) {
        if (attributes_[f] != AttribId) {
            ++f;
            continue;
        }
        DWORD first = f;
        // Tracks the lowest and highest vertex of the run, since the draw call wants the span of
        // vertices used. Indices 4, 9 and 6 give start 4 and count 6.
        uint32_t lo = UINT32_MAX, hi = 0;
        for (; f < numFaces_ && attributes_[f] == AttribId; ++f)
            for (int k = 0; k < 3; ++k) {
                uint32_t v = Index(3 * (size_t)f + k);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        runs.push_back({first, f - first, lo, hi - lo + 1});
    }
    if (runs.empty())
        return S_OK;
    device_->SetFVF(fvf_);
    device_->SetStreamSource(0, vb_, 0, layout_.stride);
    device_->SetIndices(ib_);
    for (const Run& r : runs) {
        hr = device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, r.vertexStart, r.vertexCount,
                                           r.faceStart * 3, r.faceCount);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// ---------------------------------------------------------------------------
// Cloning
// ---------------------------------------------------------------------------

HRESULT Mesh::CloneMeshFVF(DWORD Options, DWORD FVF, LPDIRECT3DDEVICE9 pDevice,
                           LPD3DXMESH* ppCloneMesh) {
    if (!ppCloneMesh)
        return D3DERR_INVALIDCALL;
    *ppCloneMesh = nullptr;
    if (vbLocked_ || ibLocked_ || abLocked_)
        return D3DERR_INVALIDCALL;
    // A mesh whose vertices cannot all be named by 16-bit indices keeps
    // 32-bit indices in the clone.
    if ((options_ & D3DXMESH_32BIT) && numVertices_ > 0x10000)
        Options |= D3DXMESH_32BIT;
    ID3DXMesh* out = nullptr;
    // The clone goes to pDevice, which may differ from this mesh's device or be null.
    HRESULT hr = CreateMesh(numFaces_, numVertices_, Options, FVF, pDevice, &out);
    if (FAILED(hr))
        return hr;
    // The cast holds because CreateMesh builds no other class than Mesh.
    Mesh* clone = static_cast<Mesh*>(out);
    // With equal formats the bytes are copied whole; otherwise each vertex is converted, and parts
    // that only the new format has become zero.
    if (FVF == fvf_) {
        clone->vertices_ = vertices_;
    } else {
        for (size_t v = 0; v < numVertices_; ++v)
            ConvertVertex(layout_, vertices_.data() + v * layout_.stride, clone->layout_,
                          clone->vertices_.data() + v * clone->layout_.stride);
    }
    // Goes index by index because the two meshes may store indices in different widths.
    for (size_t i = 0; i < (size_t)numFaces_ * 3; ++i)
        clone->SetIndex(i, Index(i));
    // Face order and vertex numbers are unchanged, so the attributes and the table's ranges hold
    // for the clone as they are.
    clone->attributes_ = attributes_;
    clone->table_ = table_;
    // CreateMesh may already have uploaded the zeroed arrays and cleared these flags. Without
    // raising them again the device would keep the zeros.
    clone->vbDirty_ = clone->ibDirty_ = true;
    hr = clone->CreateDeviceBuffersIfNotSystem();
    if (FAILED(hr)) {
        clone->Release();
        return hr;
    }
    *ppCloneMesh = clone;
    return S_OK;
}

} // namespace

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

HRESULT CreateMesh(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf,
                   IDirect3DDevice9* device, ID3DXMesh** out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    FvfLayout layout = LayoutOf(fvf);
    if (!layout.valid || layout.positionSize == 0 || numFaces == 0 || numVertices == 0)
        return D3DERR_INVALIDCALL;
    // 16-bit indices can name vertices 0 to 65535, so exactly 0x10000 vertices are still accepted.
    if (!(options & D3DXMESH_32BIT) && numVertices > 0x10000)
        return D3DERR_INVALIDCALL;
    // Sizes no model reaches are refused before any allocation.
    uint64_t bytes = (uint64_t)numVertices * layout.stride + (uint64_t)numFaces * (3 * 4 + 4);
    // Each face counts as 16 bytes, three 4-byte indices and an attribute, even when its indices
    // take 2 bytes: 1000 vertices of 32 bytes with 2000 faces count as 64000. The limit also keeps
    // the array sizes within the UINT that the device calls take, and three times a face number
    // within 32 bits.
    if (bytes > kMaxMeshBytes)
        return E_OUTOFMEMORY;
    Mesh* mesh = new (std::nothrow) Mesh(options, fvf, layout, device);
    if (!mesh)
        return E_OUTOFMEMORY;
    if (!mesh->Allocate(numFaces, numVertices)) {
        // Drops the sole reference, which deletes the mesh and gives back its reference to the
        // device.
        mesh->Release();
        return E_OUTOFMEMORY;
    }
    // Buffers in device memory are made now (after the data is filled in by
    // the caller they are refreshed before use).
    HRESULT hr = mesh->CreateDeviceBuffersIfNotSystem();
    if (FAILED(hr)) {
        mesh->Release();
        return hr;
    }
    *out = mesh;
    return S_OK;
}

} // namespace rb::mesh

// Insists on a device, which CreateMesh itself does not. The remaining arguments are checked
// there.
HRESULT D3DXCreateMeshFVF(DWORD NumFaces, DWORD NumVertices, DWORD Options, DWORD FVF,
                          LPDIRECT3DDEVICE9 pD3DDevice, LPD3DXMESH* ppMesh) {
    if (!pD3DDevice)
        return D3DERR_INVALIDCALL;
    return rb::mesh::CreateMesh(NumFaces, NumVertices, Options, FVF, pD3DDevice, ppMesh);
}
