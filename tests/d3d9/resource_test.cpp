// Resource rules: reference counts, pools, locks, read-back, mipmaps and the
// Reset rule for default-pool resources.

#include "device_fixture.h"

namespace d3d9_test {
namespace {

using Resources = DeviceTest;

// Reads a COM reference count without changing it: AddRef raises the count by one and Release
// returns it after taking that one back. An object with two references goes 2, 3, 2 and yields 2.
// The pointer must be a live object.
ULONG CountOf(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// Counts are taken relative to a base read first, so the test does not depend on how many
// references the device already carries.
TEST_F(Resources, EveryCreatedObjectHoldsTheDevice) {
    ULONG base = CountOf(device);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(
        device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        D3D_OK);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    IDirect3DStateBlock9* block = nullptr;
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);
    // The texture, the vertex buffer and the state block add one device reference each.
    EXPECT_EQ(CountOf(device), base + 3);
    // A level surface shares its texture's count and holds no extra device reference.
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    EXPECT_EQ(CountOf(texture), 2u);
    EXPECT_EQ(CountOf(device), base + 3);
    // Release on the level returns the shared count, so 1 here is the caller's own texture
    // reference, not one left on the surface.
    EXPECT_EQ(level->Release(), 1u);
    // Binding does not show in the counts.
    device->SetTexture(0, texture);
    EXPECT_EQ(CountOf(texture), 1u);
    // The public count reaches zero while the texture is still bound to stage 0, which sets up the
    // GetTexture check below.
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_EQ(vb->Release(), 0u);
    // Only the state block still counts on the device. The bound texture has given its device
    // reference back although the device can still sample it.
    EXPECT_EQ(CountOf(device), base + 1);
    // The device still sampling the released texture keeps it usable.
    IDirect3DBaseTexture9* bound = nullptr;
    // GetTexture hands out a new public reference, taking the count from 0 back to 1, so the
    // Release that follows returns 0 again.
    ASSERT_EQ(device->GetTexture(0, &bound), D3D_OK);
    ASSERT_EQ(bound, static_cast<IDirect3DBaseTexture9*>(texture));
    EXPECT_EQ(bound->Release(), 0u);
    // Unbinding ends the device's own hold on the texture. The pointers texture and bound must not
    // be used after this.
    device->SetTexture(0, nullptr);
    EXPECT_EQ(block->Release(), 0u);
    EXPECT_EQ(CountOf(device), base);
}

TEST_F(Resources, ReleasingTheDeviceWhileObjectsLiveReportsThem) {
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                  &surface, nullptr),
              D3D_OK);
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    // The caller's reference goes first, and the 2 that remain belong to the plain surface and the
    // back buffer.
    EXPECT_EQ(device->Release(), 2u);
    // Zero is the back buffer's own count. Its release also gives back one device reference,
    // leaving the one held by the surface.
    EXPECT_EQ(backBuffer->Release(), 0u);
    EXPECT_EQ(surface->Release(), 0u); // the last reference: the device goes too
    // The fixture's pointer would otherwise refer to a destroyed device once the body ends.
    device = nullptr;
}

TEST_F(Resources, RenderTargetsLiveOnlyInTheDefaultPool) {
    IDirect3DTexture9* texture = nullptr;
    // Size, level count and format stay the same as in valid calls elsewhere, so the pool is the
    // reason for each refusal.
    for (D3DPOOL pool : {D3DPOOL_MANAGED, D3DPOOL_SYSTEMMEM, D3DPOOL_SCRATCH})
        EXPECT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, pool,
                                        &texture, nullptr),
                  D3DERR_INVALIDCALL);
    // Here the pool is right and the block-compressed format is what rules out a render target.
    EXPECT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_DXT1, D3DPOOL_DEFAULT,
                                    &texture, nullptr),
              D3DERR_INVALIDCALL);
    // The pointer began as null, so this shows that none of the refused calls above stored an
    // object in it.
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(
        device->CreateTexture(0, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        D3DERR_INVALIDCALL);
    // The full chain is 8, 4, 2, 1, so a request for 5 levels is one too many.
    EXPECT_EQ(
        device->CreateTexture(8, 8, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        D3DERR_INVALIDCALL); // 8x8 has 4 levels
    EXPECT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr, nullptr),
              D3DERR_INVALIDCALL);
}

// One row of the lock table. The usage and pool must form a texture that can be created, because
// expected describes the result of LockRect and not of CreateTexture.
struct LockCase {
    const char* name;
    DWORD usage;
    D3DPOOL pool;
    DWORD flags;
    HRESULT expected;
};

class TextureLocks : public DeviceTest, public ::testing::WithParamInterface<LockCase> {};

// Each row creates a one-level texture, locks it with the row's flags and then checks the lock
// state from both sides.
TEST_P(TextureLocks, FollowThePoolAndUsageRules) {
    LockCase c = GetParam();
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, c.usage, D3DFMT_A8R8G8B8, c.pool, &texture, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(texture->LockRect(0, &lr, nullptr, c.flags), c.expected) << c.name;
    if (c.expected == D3D_OK) {
        // Pitch may include padding, so it is only bounded from below by 16 pixels of 4 bytes, or
        // 64.
        EXPECT_GE(lr.Pitch, 16 * 4);
        // The second lock is refused without ending the first, which is why the next UnlockRect
        // still succeeds.
        EXPECT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL) << "locked twice";
        EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    }
    // For rows that locked, this is a second unlock. For rows that were refused, it shows that the
    // failed LockRect left the level unlocked.
    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL) << "not locked";
    texture->Release();
}

// Neighbouring rows separate the causes. A default-pool texture locks only in the dynamic row,
// discard fails on a static system-memory texture, and read-only with discard fails even on a
// dynamic one.
INSTANTIATE_TEST_SUITE_P(
    Rules, TextureLocks,
    ::testing::Values(
        LockCase{"managed", 0, D3DPOOL_MANAGED, 0, D3D_OK},
        LockCase{"system memory read-only", 0, D3DPOOL_SYSTEMMEM, D3DLOCK_READONLY, D3D_OK},
        LockCase{"scratch", 0, D3DPOOL_SCRATCH, 0, D3D_OK},
        LockCase{"render target", D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, 0, D3DERR_INVALIDCALL},
        LockCase{"default static", 0, D3DPOOL_DEFAULT, 0, D3DERR_INVALIDCALL},
        LockCase{"dynamic discard", D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, D3DLOCK_DISCARD, D3D_OK},
        LockCase{"discard on static", 0, D3DPOOL_SYSTEMMEM, D3DLOCK_DISCARD, D3DERR_INVALIDCALL},
        LockCase{"read-only discard", D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM,
                 D3DLOCK_READONLY | D3DLOCK_DISCARD, D3DERR_INVALIDCALL}));

TEST_F(Resources, LockRectanglesAreCheckedAndOffsetByThePitch) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(
        device->CreateTexture(16, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        D3D_OK);
    D3DLOCKED_RECT whole, part;
    // The full lock supplies the base address and pitch for the comparison below. It has to be
    // unlocked first, since a level cannot be locked twice.
    ASSERT_EQ(texture->LockRect(0, &whole, nullptr, 0), D3D_OK);
    texture->UnlockRect(0);
    // RECT is left, top, right, bottom with the last two exclusive, so this covers columns 3 to 4
    // and rows 2 to 3.
    RECT r = {3, 2, 5, 4};
    ASSERT_EQ(texture->LockRect(0, &part, &r, 0), D3D_OK);
    // The start moves down 2 rows and right 3 pixels of 4 bytes. With a pitch of 64 that is 128 +
    // 12 = 140 bytes. Comparing against the earlier pointer relies on the storage staying in place
    // between the two locks.
    EXPECT_EQ(static_cast<BYTE*>(part.pBits),
              static_cast<BYTE*>(whole.pBits) + 2 * whole.Pitch + 3 * 4);
    texture->UnlockRect(0);
    // On a 16x8 level these fail in turn for a right edge of 17, zero width, a negative left edge
    // and a bottom edge of 9.
    for (RECT bad : {RECT{0, 0, 17, 8}, RECT{4, 4, 4, 5}, RECT{-1, 0, 2, 2}, RECT{0, 6, 2, 9}})
        EXPECT_EQ(texture->LockRect(0, &part, &bad, 0), D3DERR_INVALIDCALL);
    texture->Release();

    IDirect3DTexture9* blocks = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &blocks, nullptr),
              D3D_OK);
    ASSERT_EQ(blocks->LockRect(0, &whole, nullptr, 0), D3D_OK);
    EXPECT_EQ(whole.Pitch, 4 * 8); // a row of four 8-byte blocks
    blocks->UnlockRect(0);
    // The rectangle is 4x4 and inside the texture, but its left edge at 2 falls in the middle of a
    // 4x4 block.
    RECT unaligned = {2, 0, 6, 4};
    EXPECT_EQ(blocks->LockRect(0, &part, &unaligned, 0), D3DERR_INVALIDCALL);
    blocks->Release();
}

TEST_F(Resources, MipmapChainsHaveHalvingLevels) {
    IDirect3DTexture9* texture = nullptr;
    // A level count of 0 asks for the whole chain down to 1x1.
    ASSERT_EQ(
        device->CreateTexture(256, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        D3D_OK);
    // The longer side decides the count: 256 halves 8 times before it reaches 1, which gives 9
    // levels.
    ASSERT_EQ(texture->GetLevelCount(), 9u);
    const UINT widths[] = {256, 128, 64, 32, 16, 8, 4, 2, 1};
    // Height reaches 1 at level 6 and stays there while the width goes on from 4 to 1, as a level
    // is never 0 pixels high.
    const UINT heights[] = {64, 32, 16, 8, 4, 2, 1, 1, 1};
    for (UINT i = 0; i < 9; ++i) {
        D3DSURFACE_DESC desc;
        ASSERT_EQ(texture->GetLevelDesc(i, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, widths[i]);
        EXPECT_EQ(desc.Height, heights[i]);
        EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    }
    D3DSURFACE_DESC desc;
    EXPECT_EQ(texture->GetLevelDesc(9, &desc), D3DERR_INVALIDCALL);
    // The bogus non-null value is never dereferenced. It makes the null check meaningful, since
    // the failing call has to overwrite the pointer.
    IDirect3DSurface9* level = reinterpret_cast<IDirect3DSurface9*>(1);
    EXPECT_EQ(texture->GetSurfaceLevel(9, &level), D3DERR_INVALIDCALL);
    EXPECT_EQ(level, nullptr);
    texture->Release();
}

TEST_F(Resources, RenderTargetDataNeedsMatchingSystemMemorySurface) {
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A32B32G32R32F,
                                    D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* rt = nullptr;
    target->GetSurfaceLevel(0, &rt);
    struct Dest {
        UINT size;
        D3DFORMAT format;
        D3DPOOL pool;
        HRESULT expected;
    };
    // The first row matches the 16x16 float target. Each later row changes one thing, in order
    // size, format and pool, so its failure has a single cause.
    const Dest cases[] = {{16, D3DFMT_A32B32G32R32F, D3DPOOL_SYSTEMMEM, D3D_OK},
                          {8, D3DFMT_A32B32G32R32F, D3DPOOL_SYSTEMMEM, D3DERR_INVALIDCALL},
                          {16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, D3DERR_INVALIDCALL},
                          {16, D3DFMT_A32B32G32R32F, D3DPOOL_SCRATCH, D3DERR_INVALIDCALL}};
    for (const Dest& c : cases) {
        IDirect3DSurface9* dest = nullptr;
        ASSERT_EQ(
            device->CreateOffscreenPlainSurface(c.size, c.size, c.format, c.pool, &dest, nullptr),
            D3D_OK);
        // The destination itself is created successfully in every row; it is the copy that is
        // accepted or refused.
        EXPECT_EQ(device->GetRenderTargetData(rt, dest), c.expected);
        // A surface that is not a render target is no source.
        EXPECT_EQ(device->GetRenderTargetData(dest, dest), D3DERR_INVALIDCALL);
        dest->Release();
    }
    EXPECT_EQ(device->GetRenderTargetData(rt, nullptr), D3DERR_INVALIDCALL);
    rt->Release();
    target->Release();
}

TEST_F(Resources, ResetFailsWhileDefaultPoolResourcesExist) {
    IDirect3DTexture9* managed = nullptr;
    ASSERT_EQ(
        device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr),
        D3D_OK);
    IDirect3DVertexBuffer9* dynamic = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(96, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                         D3DPOOL_DEFAULT, &dynamic, nullptr),
              D3D_OK);
    // Reset takes a writable pointer, so a copy keeps the fixture's parameters unchanged.
    D3DPRESENT_PARAMETERS p = params;
    EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);
    // A refused Reset is not harmless: the device stays in the not-reset state until a later Reset
    // succeeds.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    dynamic->Release();
    // Holding the back buffer counts as well.
    IDirect3DSurface9* backBuffer = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    // The dynamic buffer is gone by now, so the held back buffer is the only reason left to
    // refuse.
    EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);
    backBuffer->Release();
    // The managed texture is still alive here, which shows that managed resources do not block a
    // reset.
    EXPECT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    // Managed resources survive the reset with their contents.
    D3DLOCKED_RECT lr;
    EXPECT_EQ(managed->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    managed->UnlockRect(0);
    managed->Release();
}

TEST_F(Resources, BufferLocksStayInsideTheBuffer) {
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(100, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb, nullptr),
              D3D_OK);
    void* data = nullptr;
    // A size of 0 means the whole buffer.
    EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    // A range may end exactly at the buffer's end: 90 + 10 = 100. The next case, 90 + 11 = 101, is
    // one byte over.
    EXPECT_EQ(vb->Lock(90, 10, &data, 0), D3D_OK);
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(vb->Lock(90, 11, &data, 0), D3DERR_INVALIDCALL);
    // The offset is checked even with size 0, so 101 in a 100-byte buffer is refused.
    EXPECT_EQ(vb->Lock(101, 0, &data, 0), D3DERR_INVALIDCALL);
    // Both refused locks must have left the buffer unlocked.
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    D3DVERTEXBUFFER_DESC desc;
    ASSERT_EQ(vb->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Size, 100u);
    EXPECT_EQ(desc.FVF, static_cast<DWORD>(D3DFVF_XYZ));
    vb->Release();
    IDirect3DIndexBuffer9* ib = nullptr;
    // A colour format is no index format, so no buffer is created; the next call differs only in
    // format and succeeds.
    EXPECT_EQ(device->CreateIndexBuffer(64, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &ib, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateIndexBuffer(64, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib, nullptr),
              D3D_OK);
    ib->Release();
}

// Drawing with indices that point past the vertex data reads zeros rather
// than memory the buffers do not own.
TEST_F(Resources, OutOfRangeIndicesDoNotReadOutsideBuffers) {
    UseVertexColor();
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(3 * sizeof(ScreenVertex), 0, kScreenFVF, D3DPOOL_MANAGED,
                                         &vb, nullptr),
              D3D_OK);
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(6 * 4, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib, nullptr),
              D3D_OK);
    void* data;
    vb->Lock(0, 0, &data, 0);
    // Three white corners form a right triangle with legs 16 long.
    ScreenVertex tri[3] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                           {16, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                           {0, 16, 0, 1, 0xFFFFFFFF, 0, 0}};
    std::memcpy(data, tri, sizeof(tri));
    vb->Unlock();
    ib->Lock(0, 0, &data, 0);
    // The first triangle is valid. The second has a middle index far beyond the 3 vertices in the
    // buffer.
    const DWORD indices[6] = {0, 1, 2, 0, 0xFFFFFFF0u, 2};
    std::memcpy(data, indices, sizeof(indices));
    ib->Unlock();
    device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
    device->SetIndices(ib);
    // Clearing to 0 means a white pixel can only come from the draw.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // Two triangles from index 0 use all 6 indices. The call succeeds because a bad index value is
    // not an argument error.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 2), D3D_OK);
    // Starting at index 3, two triangles need indices 3 to 8, but the buffer ends at 5. Running
    // past the index buffer itself is refused.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 3, 2), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    // With rows 64 pixels wide this is pixel (1, 1), inside the valid triangle. The mask drops the
    // alpha byte and compares colour only.
    EXPECT_EQ(ReadBackBuffer()[64 + 1] & 0xFFFFFF, 0xFFFFFFu);
    // The buffers are unbound before their release so that the device no longer refers to them.
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

} // namespace
} // namespace d3d9_test
