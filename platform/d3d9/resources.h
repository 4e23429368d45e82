// The device's resources: surfaces, textures, vertex and index buffers.
//
// Implements: storage in system memory for every pool, descriptions, the
// lock rules (which pools and usages may be locked, one lock at a time for
// surfaces, rectangles inside the surface and on block boundaries for block
// formats, D3DLOCK_READONLY not combined with D3DLOCK_DISCARD, D3DLOCK_DISCARD
// only on dynamic resources), mipmap chains and level surfaces that share
// their texture's reference count. X8R8G8B8 storage always holds 0xFF in
// the unused byte (new storage is opaque black, and an application's
// writable lock has it set again at UnlockRect), so that every way into a
// back buffer keeps it ready to be shown without conversion. A clear may be
// left pending in a surface's storage (content_record.h): Bits, Row and
// LockRect write it first, so that nothing sees the texels before it.
// Leaves out: automatic mipmap generation, priorities (kept, not used) and
// private data.
#pragma once

#include "platform/d3d9/content_record.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/device_object.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace rb::d3d9 {

class Texture;

// Rows are aligned to this many bytes.
inline constexpr uint32_t kRowAlignment = 16;

// A new write stamp: a number no write has had before. Every write of a
// surface's texels stamps the rows it may touch, so that a row whose stamp
// is still that of a known write holds what that write left there.
uint64_t NewWriteStamp();

// A surface's texels, the record of what they are known to hold, the
// fills not yet written and the stamp of the last write of each texel row,
// which travel together when Present swaps a back buffer's storage.
struct SurfaceStorage {
    std::unique_ptr<uint8_t[]> bits;
    ContentRecord content;
    PendingFill pending;
    std::vector<uint64_t> rowStamps;
    // Written wholly by something that keeps no record: nothing known,
    // nothing pending any more, rows stamped anew.
    void ForgetContents() {
        content.Forget();
        pending.Clear();
        const uint64_t stamp = NewWriteStamp();
        for (uint64_t& s : rowStamps)
            s = stamp;
    }
};

struct SurfaceSpec {
    UINT width = 0;
    UINT height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE;
    DWORD multiSampleQuality = 0;
    bool lockable = false;
};

class Surface final : public IDirect3DSurface9, public DeviceObject {
public:
    // A stand-alone surface (offscreen, render target, depth-stencil, back buffer).
    Surface(Device* device, const SurfaceSpec& shape, bool startReferenced);
    // Level `level` of `texture`.
    Surface(Device* device, const SurfaceSpec& shape, Texture* texture, UINT level);

    ULONG AddRef() override { return PublicAddRef(); }
    ULONG Release() override { return PublicRelease(); }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceInterface(ppDevice); }
    DWORD SetPriority(DWORD priority) override;
    DWORD GetPriority() override { return priority_; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect() override;

    const D3DSURFACE_DESC& Desc() const { return desc_; }
    D3DFORMAT Format() const { return desc_.Format; }
    UINT Width() const { return desc_.Width; }
    UINT Height() const { return desc_.Height; }
    UINT Pitch() const { return pitch_; }
    // The texels, with every pending fill written first: how everything
    // but the fills and a draw that overwrites them reaches the storage.
    uint8_t* Bits() {
        MakeReal();
        return storage_.bits.get();
    }
    uint8_t* Row(UINT y) { return Bits() + static_cast<size_t>(y) * pitch_; }
    bool HasStorage() const { return storage_.bits != nullptr; }
    // The texels as stored, pending fills not written: for the fills
    // themselves and for draws that write only what they drop from them.
    uint8_t* StoredBits() { return storage_.bits.get(); }
    // Writes what the fills left pending.
    void MakeReal() {
        if (!storage_.pending.Empty())
            WritePending();
    }
    PendingFill& Pending() { return storage_.pending; }
    bool HasPending() const { return !storage_.pending.Empty(); }
    bool IsLocked() const { return locked_; }
    Texture* Container() const { return container_; }
    bool IsRenderTarget() const { return (desc_.Usage & D3DUSAGE_RENDERTARGET) != 0; }
    bool IsDepthStencil() const { return (desc_.Usage & D3DUSAGE_DEPTHSTENCIL) != 0; }
    size_t ByteSize() const { return static_cast<size_t>(pitch_) * rows_; }

    // Storage of this surface's size with the contents of a new surface
    // (and a record that says so); null bits when out of memory.
    SurfaceStorage NewStorage() const;
    // Swaps the surface's storage and its record with `other` (from
    // NewStorage of this surface, or a former storage of it): how Present
    // turns the back buffer into the shown frame without a copy. A record of
    // another shape comes in as knowing nothing. Not while locked.
    void ExchangeStorage(SurfaceStorage& other);

    // What the storage is known to hold. Whatever writes the storage other
    // than through the record's own fills calls MarkWritten first or after.
    ContentRecord& Content() { return storage_.content; }
    const ContentRecord& Content() const { return storage_.content; }
    // Marks `rect` written on the record and stamps its rows with `stamp`
    // (a draw passes its own, so that it can tell its rows later).
    void MarkWritten(const RECT& rect, uint64_t stamp = NewWriteStamp());
    // Stamps the rows of `rect` only: for writers that keep the record
    // themselves (the fills).
    void StampRows(const RECT& rect, uint64_t stamp = NewWriteStamp());
    // The write stamp of each texel row (null for no storage).
    const uint64_t* RowStamps() const {
        return storage_.rowStamps.empty() ? nullptr : storage_.rowStamps.data();
    }

private:
    friend class Texture;
    ~Surface() override = default;
    void Allocate();
    void WritePending();
    // Whether fills of this surface follow its record: surfaces that Clear
    // or ColorFill may fill, in formats the record can follow.
    bool FollowsContent() const;

    D3DSURFACE_DESC desc_{};
    UINT pitch_ = 0;
    UINT rows_ = 0;
    SurfaceStorage storage_;
    bool lockable_ = false;
    bool locked_ = false;
    bool lockWrites_ = false; // the lock was not D3DLOCK_READONLY
    RECT lockRect_{};
    DWORD priority_ = 0;
    Texture* container_ = nullptr;
};

class Texture final : public IDirect3DTexture9, public DeviceObject {
public:
    // `levels` is already resolved (0 turned into the full chain).
    Texture(Device* device, const SurfaceSpec& level0, UINT levels);

    ULONG AddRef() override { return PublicAddRef(); }
    ULONG Release() override { return PublicRelease(); }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceInterface(ppDevice); }
    DWORD SetPriority(DWORD priority) override;
    DWORD GetPriority() override { return priority_; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD SetLOD(DWORD lod) override;
    DWORD GetLOD() override { return lod_; }
    DWORD GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) override;
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return autoGenFilter_; }
    void GenerateMipSubLevels() override {}
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) override;
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                     DWORD Flags) override;
    HRESULT UnlockRect(UINT Level) override;
    HRESULT AddDirtyRect(const RECT* pDirtyRect) override;

    UINT LevelCount() const { return static_cast<UINT>(levels_.size()); }
    Surface* Level(UINT level) const { return levels_[level]; }
    D3DFORMAT Format() const { return levels_[0]->Format(); }
    DWORD Usage() const { return levels_[0]->Desc().Usage; }
    // Most detailed level sampling may use (SetLOD on managed textures).
    UINT FirstLevel() const { return lod_ < levels_.size() ? lod_ : LevelCount() - 1; }

private:
    ~Texture() override;

    std::vector<Surface*> levels_;
    DWORD priority_ = 0;
    DWORD lod_ = 0;
    D3DTEXTUREFILTERTYPE autoGenFilter_ = D3DTEXF_LINEAR;
};

// Vertex and index buffers share their storage and lock rules.
class BufferStorage {
public:
    BufferStorage(UINT length, DWORD usage, D3DPOOL pool);
    HRESULT Lock(UINT offset, UINT size, void** ppbData, DWORD flags);
    HRESULT Unlock();
    const uint8_t* Data() const { return data_.get(); }
    UINT Length() const { return length_; }

private:
    std::unique_ptr<uint8_t[]> data_;
    UINT length_;
    DWORD usage_;
    UINT lockCount_ = 0;
};

class VertexBuffer final : public IDirect3DVertexBuffer9, public DeviceObject {
public:
    VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);

    ULONG AddRef() override { return PublicAddRef(); }
    ULONG Release() override { return PublicRelease(); }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceInterface(ppDevice); }
    DWORD SetPriority(DWORD priority) override;
    DWORD GetPriority() override { return priority_; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override {
        return storage_.Lock(OffsetToLock, SizeToLock, ppbData, Flags);
    }
    HRESULT Unlock() override { return storage_.Unlock(); }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;

    const BufferStorage& Storage() const { return storage_; }

private:
    ~VertexBuffer() override = default;
    BufferStorage storage_;
    D3DVERTEXBUFFER_DESC desc_{};
    DWORD priority_ = 0;
};

class IndexBuffer final : public IDirect3DIndexBuffer9, public DeviceObject {
public:
    IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);

    ULONG AddRef() override { return PublicAddRef(); }
    ULONG Release() override { return PublicRelease(); }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceInterface(ppDevice); }
    DWORD SetPriority(DWORD priority) override;
    DWORD GetPriority() override { return priority_; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override {
        return storage_.Lock(OffsetToLock, SizeToLock, ppbData, Flags);
    }
    HRESULT Unlock() override { return storage_.Unlock(); }
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* pDesc) override;

    const BufferStorage& Storage() const { return storage_; }
    D3DFORMAT Format() const { return desc_.Format; }

private:
    ~IndexBuffer() override = default;
    BufferStorage storage_;
    D3DINDEXBUFFER_DESC desc_{};
    DWORD priority_ = 0;
};

// Number of levels of a full mipmap chain down to 1x1.
UINT FullMipChainLength(UINT width, UINT height);

// The device object behind an interface pointer of this device's kinds.
Surface* AsSurface(IDirect3DSurface9* surface);
Texture* AsTexture(IDirect3DBaseTexture9* texture);

} // namespace rb::d3d9
