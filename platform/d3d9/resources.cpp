// Surfaces, textures and buffers: storage, descriptions and lock rules.

#include "platform/d3d9/resources.h"

#include "platform/d3d9/formats.h"
#include "platform/d3d9/surface_fill.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace rb::d3d9 {

// The larger dimension decides the count, since the smaller one stays at 1 once it gets there.
// 256x64 gives 9 levels (256 down to 1), and 5x3 gives 3 (5, 2, 1). A size of zero still yields 1.
UINT FullMipChainLength(UINT width, UINT height) {
    UINT levels = 1;
    UINT size = std::max(width, height);
    while (size > 1) {
        size >>= 1;
        ++levels;
    }
    return levels;
}

// The cast is unchecked, so the pointer must be to a surface made by this implementation. Null
// stays null.
Surface* AsSurface(IDirect3DSurface9* surface) {
    return static_cast<Surface*>(surface);
}
// Also unchecked: the base interface covers cube and volume textures as well, but the object
// behind it has to be a Texture.
Texture* AsTexture(IDirect3DBaseTexture9* texture) {
    return static_cast<Texture*>(texture);
}

// ---------------------------------------------------------------------------
// Surface
// ---------------------------------------------------------------------------

namespace {

// Turns the creation parameters into the public description. It is a free function so that both
// constructors can fill desc_ in their initialiser lists, before Allocate reads it.
D3DSURFACE_DESC DescOf(const SurfaceSpec& shape) {
    D3DSURFACE_DESC desc{};
    desc.Format = shape.format;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = shape.usage;
    desc.Pool = shape.pool;
    desc.MultiSampleType = shape.multiSample;
    desc.MultiSampleQuality = shape.multiSampleQuality;
    desc.Width = shape.width;
    desc.Height = shape.height;
    return desc;
}

} // namespace

// Creates a standalone surface, one without a container. Allocation failure is not reported here:
// storage_.bits stays null, and LockRect then refuses the surface.
Surface::Surface(Device* device, const SurfaceSpec& shape, bool startReferenced)
    : DeviceObject(device, shape.pool, startReferenced), desc_(DescOf(shape)),
      lockable_(shape.lockable) {
    Allocate();
}

// Creates one level of a texture. The level is tied to the texture through DeviceObject and
// container_, the latter also being what FollowsContent uses to tell levels from standalone
// surfaces.
Surface::Surface(Device* device, const SurfaceSpec& shape, Texture* texture, UINT)
    : DeviceObject(device, shape.pool, static_cast<DeviceObject*>(texture)), desc_(DescOf(shape)),
      lockable_(shape.lockable), container_(texture) {
    Allocate();
}

namespace {

// Sets the unused byte of the X8R8G8B8 texels in `rect`.
void SetUnusedBytes(uint8_t* bits, UINT pitch, const RECT& rect) {
    // The rectangle must already lie inside the surface, as nothing is clipped here. On a
    // little-endian machine the top byte of the word is byte 3 of the texel, the one NewStorage
    // sets in its uniform texel.
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bits + static_cast<size_t>(y) * pitch);
        for (LONG x = rect.left; x < rect.right; ++x)
            row[x] |= 0xFF000000u;
    }
}

} // namespace

// Stamps come from one counter shared by all surfaces, starting at 1, so a later write gets a
// larger number. Relaxed ordering is enough because only the uniqueness of the number matters; it
// does not publish other memory between threads.
uint64_t NewWriteStamp() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Records a write in both trackers: the content record, by rectangle, and the stamps, by whole
// rows.
void Surface::MarkWritten(const RECT& rect, uint64_t stamp) {
    storage_.content.MarkWritten(rect);
    StampRows(rect, stamp);
}

// Columns are ignored, and rows outside the surface are clipped. On a surface 6 rows high, a
// rectangle from top 4 to bottom 8 stamps rows 4 and 5. Storage that failed to allocate has no
// stamps, so the loop does nothing.
void Surface::StampRows(const RECT& rect, uint64_t stamp) {
    const LONG top = std::max<LONG>(rect.top, 0);
    const LONG bottom = std::min<LONG>(rect.bottom, static_cast<LONG>(storage_.rowStamps.size()));
    for (LONG y = top; y < bottom; ++y)
        storage_.rowStamps[static_cast<size_t>(y)] = stamp;
}

void Surface::Allocate() {
    UINT rowBytes = RowBytes(desc_.Format, desc_.Width);
    // Rounds the row up to a multiple of the alignment; if that were 16, a 20-byte row would take
    // 32. The pitch must be set before NewStorage, which uses it to address rows.
    pitch_ = (rowBytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    rows_ = RowCount(desc_.Format, desc_.Height);
    storage_ = NewStorage();
}

// Selects the surfaces whose new storage is recorded as one uniform texel: colour or depth
// targets, and standalone colour surfaces in the default pool. Block formats never qualify.
bool Surface::FollowsContent() const {
    const FormatInfo& info = GetFormatInfo(desc_.Format);
    if (info.cls != FormatClass::Color && info.cls != FormatClass::Depth)
        return false;
    return IsRenderTarget() || IsDepthStencil() ||
           (Pool() == D3DPOOL_DEFAULT && !container_ && info.cls == FormatClass::Color);
}

SurfaceStorage Surface::NewStorage() const {
    // Zeroed storage: a new resource reads as black, zero depth; X8R8G8B8
    // texels as opaque black.
    SurfaceStorage storage;
    // The nothrow form turns an exhausted heap into null bits, which callers must check, and the
    // trailing parentheses zero the memory. An empty surface still gets one byte.
    storage.bits.reset(new (std::nothrow) uint8_t[ByteSize() ? ByteSize() : 1]());
    if (!storage.bits)
        return storage;
    // One stamp per texel row, even for block formats, where several texel rows share one stored
    // row.
    storage.rowStamps.assign(desc_.Height, NewWriteStamp());
    // Sixteen bytes hold the largest texel, A32B32G32R32F. The value must match what was just
    // stored in the bits, hence the 0xFF for X8R8G8B8.
    uint8_t texel[16] = {};
    if (desc_.Format == D3DFMT_X8R8G8B8) {
        SetUnusedBytes(storage.bits.get(), pitch_,
                       {0, 0, static_cast<LONG>(desc_.Width), static_cast<LONG>(desc_.Height)});
        texel[3] = 0xFF;
    }
    const uint32_t bytes = GetFormatInfo(desc_.Format).bytes;
    if (FollowsContent())
        storage.content.SetUniform(desc_.Width, desc_.Height, texel, bytes);
    else
        storage.content.Fit(desc_.Width, desc_.Height, bytes);
    return storage;
}

// Carries out the postponed fills on the real bits. The list is cleared afterwards, since running
// the same fills again would overwrite anything written in the meantime.
void Surface::WritePending() {
    PendingFill& pending = storage_.pending;
    soft::SurfaceView view;
    view.bits = storage_.bits.get();
    view.pitch = pitch_;
    view.width = desc_.Width;
    view.height = desc_.Height;
    view.format = desc_.Format;
    for (const RECT& r : pending.Rects()) {
        soft::FillTexel(view, r, pending.Texel(), pending.Bytes());
        StampRows(r);
    }
    pending.Clear();
}

// Swaps in another storage, with its bits, pending fills and stamps. A locked surface is silently
// left alone, because the application holds a pointer into the current bits. The pitch and
// description are not exchanged, so the other storage must have been laid out for the same ones.
void Surface::ExchangeStorage(SurfaceStorage& other) {
    if (locked_)
        return;
    std::swap(storage_, other);
    storage_.content.Fit(desc_.Width, desc_.Height, GetFormatInfo(desc_.Format).bytes);
    if (storage_.rowStamps.size() != desc_.Height)
        storage_.rowStamps.assign(desc_.Height, NewWriteStamp());
}

DWORD Surface::SetPriority(DWORD priority) {
    DWORD old = priority_;
    priority_ = priority;
    return old;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* pDesc) {
    if (!pDesc)
        return D3DERR_INVALIDCALL;
    *pDesc = desc_;
    return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    if (!pLockedRect || !lockable_ || locked_ || !storage_.bits)
        return D3DERR_INVALIDCALL;
    // Discarding gives up the old contents, which contradicts only reading them; it is also
    // accepted only on dynamic surfaces.
    if ((Flags & D3DLOCK_READONLY) && (Flags & D3DLOCK_DISCARD))
        return D3DERR_INVALIDCALL;
    if ((Flags & D3DLOCK_DISCARD) && !(desc_.Usage & D3DUSAGE_DYNAMIC))
        return D3DERR_INVALIDCALL;
    size_t offset = 0;
    // Without a rectangle the whole surface is locked. UnlockRect uses this rectangle again to
    // know which texels to finish.
    lockRect_ = {0, 0, static_cast<LONG>(desc_.Width), static_cast<LONG>(desc_.Height)};
    if (pRect) {
        lockRect_ = *pRect;
        if (pRect->left < 0 || pRect->top < 0 || pRect->left >= pRect->right ||
            pRect->top >= pRect->bottom || static_cast<UINT>(pRect->right) > desc_.Width ||
            static_cast<UINT>(pRect->bottom) > desc_.Height)
            return D3DERR_INVALIDCALL;
        const FormatInfo& info = GetFormatInfo(desc_.Format);
        if (info.cls == FormatClass::Block) {
            // A lock on a block format must start on a block corner, so left and top have to be
            // multiples of 4. For DXT1 with 8-byte blocks, left 8 and top 4 give one pitch plus 16
            // bytes.
            if ((pRect->left | pRect->top) & 3)
                return D3DERR_INVALIDCALL;
            offset = static_cast<size_t>(pRect->top / 4) * pitch_ +
                     static_cast<size_t>(pRect->left / 4) * info.bytes;
        } else {
            offset = static_cast<size_t>(pRect->top) * pitch_ +
                     static_cast<size_t>(pRect->left) * info.bytes;
        }
    }
    MakeReal(); // the application reads what the fills wrote
    locked_ = true;
    lockWrites_ = (Flags & D3DLOCK_READONLY) == 0;
    if (lockWrites_)
        MarkWritten(lockRect_); // the application may write any of it until UnlockRect
    pLockedRect->Pitch = static_cast<INT>(pitch_);
    pLockedRect->pBits = storage_.bits.get() + offset;
    return D3D_OK;
}

HRESULT Surface::UnlockRect() {
    if (!locked_)
        return D3DERR_INVALIDCALL;
    locked_ = false;
    // The application may have stored anything in the unused byte, so it is set back to 0xFF over
    // the locked area.
    if (lockWrites_ && desc_.Format == D3DFMT_X8R8G8B8)
        SetUnusedBytes(storage_.bits.get(), pitch_, lockRect_);
    // The rows were already stamped at lock time; stamping again makes anything derived from them
    // during the lock count as outdated.
    if (lockWrites_)
        StampRows(lockRect_); // what the application wrote while it held the lock
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Texture
// ---------------------------------------------------------------------------

Texture::Texture(Device* device, const SurfaceSpec& level0, UINT levels)
    : DeviceObject(device, level0.pool, true) {
    SurfaceSpec shape = level0;
    // Each level halves the one before and stops at 1 per dimension: 8x2 is followed by 4x1, 2x1
    // and 1x1.
    for (UINT i = 0; i < levels; ++i) {
        levels_.push_back(new Surface(device, shape, this, i));
        shape.width = std::max(1u, shape.width / 2);
        shape.height = std::max(1u, shape.height / 2);
    }
}

// The texture owns its levels and deletes them directly, whatever their reference counts.
Texture::~Texture() {
    for (Surface* level : levels_)
        delete level;
}

DWORD Texture::SetPriority(DWORD priority) {
    DWORD old = priority_;
    if (Pool() == D3DPOOL_MANAGED)
        priority_ = priority;
    return old;
}

// Has an effect only in the managed pool and is clamped to the last level: with 4 levels, a
// request for 9 stores 3. The previous value is returned either way.
DWORD Texture::SetLOD(DWORD lod) {
    DWORD old = lod_;
    if (Pool() == D3DPOOL_MANAGED)
        lod_ = std::min<DWORD>(lod, LevelCount() - 1);
    return old;
}

HRESULT Texture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) {
    if (filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR)
        return D3DERR_INVALIDCALL;
    autoGenFilter_ = filter;
    return D3D_OK;
}

HRESULT Texture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
    if (Level >= levels_.size() || !pDesc)
        return D3DERR_INVALIDCALL;
    *pDesc = levels_[Level]->Desc();
    return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) {
    if (!ppSurfaceLevel)
        return D3DERR_INVALIDCALL;
    // A bad level also clears the output, so the caller is not left with a stale pointer. On
    // success the caller receives a reference that it has to release.
    if (Level >= levels_.size()) {
        *ppSurfaceLevel = nullptr;
        return D3DERR_INVALIDCALL;
    }
    levels_[Level]->AddRef();
    *ppSurfaceLevel = levels_[Level];
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    if (Level >= levels_.size())
        return D3DERR_INVALIDCALL;
    return levels_[Level]->LockRect(pLockedRect, pRect, Flags);
}

HRESULT Texture::UnlockRect(UINT Level) {
    if (Level >= levels_.size())
        return D3DERR_INVALIDCALL;
    return levels_[Level]->UnlockRect();
}

// Accepts any rectangle, null included, and records nothing; writes are tracked through the level
// locks instead.
HRESULT Texture::AddDirtyRect(const RECT*) {
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------

BufferStorage::BufferStorage(UINT length, DWORD usage, D3DPOOL)
    : data_(new (std::nothrow) uint8_t[length ? length : 1]()), length_(length), usage_(usage) {}

// Locks nest and are only counted, so several may be open on one buffer at once. A size of 0 skips
// the length check, and only the offset is then tested.
HRESULT BufferStorage::Lock(UINT offset, UINT size, void** ppbData, DWORD flags) {
    if (!ppbData || !data_)
        return D3DERR_INVALIDCALL;
    *ppbData = nullptr;
    if ((flags & D3DLOCK_READONLY) && (flags & D3DLOCK_DISCARD))
        return D3DERR_INVALIDCALL;
    if ((flags & D3DLOCK_DISCARD) && !(usage_ & D3DUSAGE_DYNAMIC))
        return D3DERR_INVALIDCALL;
    // Testing the offset first keeps length_ - offset from wrapping. With length 100 and offset
    // 90, a size of 20 exceeds the remaining 10 and is refused.
    if (offset > length_ || (size != 0 && size > length_ - offset))
        return D3DERR_INVALIDCALL;
    ++lockCount_;
    *ppbData = data_.get() + offset;
    return D3D_OK;
}

// Closes one lock, whichever it was; a call without an open lock fails and leaves the count at
// zero.
HRESULT BufferStorage::Unlock() {
    if (lockCount_ == 0)
        return D3DERR_INVALIDCALL;
    --lockCount_;
    return D3D_OK;
}

VertexBuffer::VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : DeviceObject(device, pool, true), storage_(length, usage, pool) {
    desc_.Format = D3DFMT_VERTEXDATA;
    desc_.Type = D3DRTYPE_VERTEXBUFFER;
    desc_.Usage = usage;
    desc_.Pool = pool;
    desc_.Size = length;
    desc_.FVF = fvf;
}

DWORD VertexBuffer::SetPriority(DWORD priority) {
    DWORD old = priority_;
    priority_ = priority;
    return old;
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* pDesc) {
    if (!pDesc)
        return D3DERR_INVALIDCALL;
    *pDesc = desc_;
    return D3D_OK;
}

IndexBuffer::IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : DeviceObject(device, pool, true), storage_(length, usage, pool) {
    // The format here is the index format the caller chose, unlike a vertex buffer, which reports
    // the fixed D3DFMT_VERTEXDATA.
    desc_.Format = format;
    desc_.Type = D3DRTYPE_INDEXBUFFER;
    desc_.Usage = usage;
    desc_.Pool = pool;
    desc_.Size = length;
}

DWORD IndexBuffer::SetPriority(DWORD priority) {
    DWORD old = priority_;
    priority_ = priority;
    return old;
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* pDesc) {
    if (!pDesc)
        return D3DERR_INVALIDCALL;
    *pDesc = desc_;
    return D3D_OK;
}

} // namespace rb::d3d9
