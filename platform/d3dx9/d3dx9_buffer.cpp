// ID3DXBuffer: a reference-counted block of bytes.
#include "platform/d3dx9/d3dx9_buffer.h"

#include "platform/d3dx9/d3d9_bridge.h"

#include <cstdlib>
#include <new>

namespace {

// Ties a zeroed heap block to a reference count: D3DXCreateBuffer allocates the block and hands it
// over, and the Release that drops the last reference frees both.
class Buffer final : public ID3DXBuffer {
public:
    Buffer(void* data, DWORD size) : data_(data), size_(size) {}
    ~Buffer() override { std::free(data_); }

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0)
            delete this;
        // The count comes from the local copy, because refs_ is gone once the object has deleted
        // itself.
        return left;
    }
    LPVOID GetBufferPointer() override { return data_; }
    DWORD GetBufferSize() override { return size_; }

private:
    void* data_;
    DWORD size_;
    ULONG refs_ = 1;
};

} // namespace

HRESULT D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer) {
    if (!ppBuffer)
        return D3DERR_INVALIDCALL;
    *ppBuffer = nullptr;
    // calloc(0) may return null; keep a valid pointer for empty buffers.
    void* data = std::calloc(NumBytes ? NumBytes : 1, 1);
    if (!data)
        return E_OUTOFMEMORY;
    Buffer* buffer = new (std::nothrow) Buffer(data, NumBytes);
    if (!buffer) {
        // No Buffer took ownership of the block, so it has to be freed here.
        std::free(data);
        return E_OUTOFMEMORY;
    }
    *ppBuffer = buffer;
    return S_OK;
}
