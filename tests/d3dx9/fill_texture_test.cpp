// D3DXFillTexture over a texture held in memory: one call per texel of
// every level with its centre and size, and the conversion of the colours
// into the texture's format.
#include "platform/d3dx9/d3dx9.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A lockable texture in memory, enough for the fill (it has no device).
class MemoryTexture final : public IDirect3DTexture9 {
public:
    // Each level halves the one before and stops at 1, so 4x2 with three levels gives 4x2, 2x1 and
    // 1x1. The caller must pass a bytesPerTexel that fits the format, since nothing here checks
    // it.
    MemoryTexture(UINT width, UINT height, UINT levels, D3DFORMAT format, UINT bytesPerTexel)
        : format_(format), bpp_(bytesPerTexel) {
        for (UINT i = 0; i < levels; ++i) {
            Level l;
            l.width = std::max(1u, width >> i);
            l.height = std::max(1u, height >> i);
            // With four texels of 16 bytes the pitch is 72, not 64, so a fill that steps by width
            // instead of pitch puts row 1 in the wrong place.
            l.pitch = l.width * bpp_ + 8; // rows padded, as devices may do
            // The filler makes a skipped texel show up: 0xCDCDCDCD is neither of the two values
            // the disc mask test accepts.
            l.bytes.assign((size_t)l.pitch * l.height, 0xCD);
            levels_.push_back(l);
        }
    }
    ULONG AddRef() override { return ++refs_; }
    // Reaching zero deletes nothing, because the tests keep these objects on the stack.
    ULONG Release() override { return --refs_; }
    HRESULT GetDevice(IDirect3DDevice9**) override { return D3DERR_INVALIDCALL; }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD SetLOD(DWORD) override { return 0; }
    DWORD GetLOD() override { return 0; }
    DWORD GetLevelCount() override { return (DWORD)levels_.size(); }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) override { return S_OK; }
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return D3DTEXF_LINEAR; }
    void GenerateMipSubLevels() override {}
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
        if (level >= levels_.size())
            return D3DERR_INVALIDCALL;
        // Clears the fields not set below, so a caller never reads leftovers from its own stack.
        std::memset(desc, 0, sizeof *desc);
        desc->Format = format_;
        desc->Type = D3DRTYPE_SURFACE;
        desc->Pool = D3DPOOL_MANAGED;
        desc->Width = levels_[level].width;
        desc->Height = levels_[level].height;
        return S_OK;
    }
    HRESULT GetSurfaceLevel(UINT, IDirect3DSurface9**) override { return D3DERR_INVALIDCALL; }
    // A level that is already locked refuses a second lock. The rectangle and the flags are
    // ignored, and pBits always points at the first texel of the level.
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* lr, const RECT*, DWORD) override {
        if (level >= levels_.size() || levels_[level].locked)
            return D3DERR_INVALIDCALL;
        levels_[level].locked = true;
        lr->Pitch = (INT)levels_[level].pitch;
        lr->pBits = levels_[level].bytes.data();
        return S_OK;
    }
    // Fails unless the level is locked, so unbalanced unlocks are reported to the caller.
    HRESULT UnlockRect(UINT level) override {
        if (level >= levels_.size() || !levels_[level].locked)
            return D3DERR_INVALIDCALL;
        levels_[level].locked = false;
        return S_OK;
    }
    HRESULT AddDirtyRect(const RECT*) override { return S_OK; }

    // Copies the texel out with memcpy, because the byte buffer promises no alignment for T. T
    // must be as large as one texel: a wider type would run into the next one. Coordinates are not
    // checked.
    template <typename T>
    T At(UINT level, UINT x, UINT y) const {
        T v;
        std::memcpy(&v, &levels_[level].bytes[(size_t)y * levels_[level].pitch + x * bpp_],
                    sizeof(T));
        return v;
    }
    bool AnyLocked() const {
        for (const Level& l : levels_)
            if (l.locked)
                return true;
        return false;
    }

private:
    struct Level {
        UINT width, height, pitch;
        std::vector<uint8_t> bytes;
        bool locked = false;
    };
    D3DFORMAT format_;
    UINT bpp_;
    std::vector<Level> levels_;
    ULONG refs_ = 1;
};

// One callback's arguments, copied by value because the pointers are only known to be good during
// the call.
struct Call {
    D3DXVECTOR2 centre, size;
};

// Expects data to point to a vector of Call. It returns the centre as red and green, so a stored
// texel tells which position it was filled from.
void Record(D3DXVECTOR4* out, const D3DXVECTOR2* centre, const D3DXVECTOR2* size, LPVOID data) {
    ((std::vector<Call>*)data)->push_back({*centre, *size});
    *out = D3DXVECTOR4(centre->x, centre->y, 0.5f, 1.0f);
}

TEST(D3dxFillTexture, CallsOncePerTexelOfEveryLevelWithItsCentre) {
    MemoryTexture texture(4, 2, 3, D3DFMT_A32B32G32R32F, 16);
    std::vector<Call> calls;
    ASSERT_EQ(D3DXFillTexture(&texture, Record, &calls), S_OK);
    EXPECT_FALSE(texture.AnyLocked());
    // The calls lie in one list: 0 to 7 belong to level 0, 8 and 9 to level 1, and 10 to level 2.
    ASSERT_EQ(calls.size(), 8u + 2u + 1u);
    // Level 0, row by row: centres at (i + 0.5) / 4, (j + 0.5) / 2.
    EXPECT_EQ(calls[0].centre, D3DXVECTOR2(0.125f, 0.25f));
    EXPECT_EQ(calls[3].centre, D3DXVECTOR2(0.875f, 0.25f));
    // Call 4 opens the second row, which shows that x runs fastest.
    EXPECT_EQ(calls[4].centre, D3DXVECTOR2(0.125f, 0.75f));
    EXPECT_EQ(calls[0].size, D3DXVECTOR2(0.25f, 0.5f));
    // Level 1 is 2x1, level 2 is 1x1.
    EXPECT_EQ(calls[8].centre, D3DXVECTOR2(0.25f, 0.5f));
    EXPECT_EQ(calls[8].size, D3DXVECTOR2(0.5f, 1.0f));
    EXPECT_EQ(calls[10].centre, D3DXVECTOR2(0.5f, 0.5f));
    // Float texels keep the returned values exactly.
    D3DXVECTOR4 texel = texture.At<D3DXVECTOR4>(0, 3, 1);
    EXPECT_EQ(texel, D3DXVECTOR4(0.875f, 0.75f, 0.5f, 1.0f));
}

// The baker's disc mask: 1 inside the circle of radius 31/32, 0 outside.
void DiscMask(D3DXVECTOR4* out, const D3DXVECTOR2* uv, const D3DXVECTOR2*, LPVOID) {
    // Maps 0..1 to -1..1 around the middle of the texture. The limit below is (31/32) squared,
    // 961/1024, which saves a square root.
    float x = (uv->x - 0.5f) * 2, y = (uv->y - 0.5f) * 2;
    float v = x * x + y * y < 0.9384765625f ? 1.0f : 0.0f;
    *out = D3DXVECTOR4(v, v, v, v);
}

TEST(D3dxFillTexture, DiscMaskInEightBitTexels) {
    MemoryTexture texture(64, 64, 1, D3DFMT_A8R8G8B8, 4);
    ASSERT_EQ(D3DXFillTexture(&texture, DiscMask, nullptr), S_OK);
    int inside = 0, row1 = 0, row31 = 0;
    for (UINT y = 0; y < 64; ++y)
        for (UINT x = 0; x < 64; ++x) {
            uint32_t v = texture.At<uint32_t>(0, x, y);
            ASSERT_TRUE(v == 0 || v == 0xFFFFFFFFu) << x << "," << y;
            if (v) {
                ++inside;
                row1 += y == 1;
                row31 += y == 31;
            }
        }
    // In units of 1/64 the centres are odd numbers from -63 to 63, and a texel is inside when a*a
    // + b*b < 62*62 = 3844. Row 1 has b = -61, leaving a*a < 123, so a runs from -11 to 11: 12
    // texels. Row 31 has b = -1, so a runs from -61 to 61: 62 texels.
    EXPECT_EQ(inside, 3024);
    EXPECT_EQ(row1, 12);
    EXPECT_EQ(row31, 62);
}

void Constant(D3DXVECTOR4* out, const D3DXVECTOR2*, const D3DXVECTOR2*, LPVOID data) {
    *out = *(const D3DXVECTOR4*)data;
}

TEST(D3dxFillTexture, ConvertsIntoTheTextureFormat) {
    D3DXVECTOR4 colour(0.5f, 1.5f, -0.25f, 0.2f); // rounded, clamped
    MemoryTexture argb(2, 2, 1, D3DFMT_A8R8G8B8, 4);
    ASSERT_EQ(D3DXFillTexture(&argb, Constant, &colour), S_OK);
    // Alpha is 0.2 * 255 = 51 = 0x33, red 127.5 rounds up to 0x80, green clamps to 0xFF and blue
    // to 0.
    EXPECT_EQ(argb.At<uint32_t>(0, 1, 1), 0x3380FF00u);
    MemoryTexture rgb565(2, 2, 1, D3DFMT_R5G6B5, 2);
    ASSERT_EQ(D3DXFillTexture(&rgb565, Constant, &colour), S_OK);
    EXPECT_EQ(rgb565.At<uint16_t>(0, 0, 0), 0x87E0u); // 16 of 31 red, all green
    MemoryTexture r32(2, 2, 1, D3DFMT_R32F, 4);
    ASSERT_EQ(D3DXFillTexture(&r32, Constant, &colour), S_OK);
    // A one-channel format takes red and drops the other three.
    EXPECT_EQ(r32.At<float>(0, 0, 1), 0.5f);

    // DXT1 packs 4x4 texels into one block, so there is no single texel to write and the fill must
    // refuse. The 1 byte per texel only sizes the buffer.
    MemoryTexture dxt(4, 4, 1, D3DFMT_DXT1, 1);
    EXPECT_EQ(D3DXFillTexture(&dxt, Constant, &colour), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXFillTexture(&argb, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXFillTexture(nullptr, Constant, &colour), D3DERR_INVALIDCALL);
}

} // namespace
