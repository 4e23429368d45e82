// The axis-aligned path's shading of row spans: eight pixels at a time,
// the texture stage, the alpha and depth tests, blending and the stores,
// each the general pipeline's arithmetic lane by lane.

#include "platform/d3d9/formats.h"
#include "platform/d3d9/soft/axis_aligned_parts.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace rb::d3d9::soft::axis_aligned {

namespace {

template <bool kLinear, bool kModulate, bool kBlend, int kDepthMode, int kForm>
RB_LANES8 __attribute__((always_inline)) inline void
ShadeBlock(const SpanConstants& k, uint32_t j, uint8_t* __restrict texel,
           uint16_t* __restrict depth, I8 live, bool full) {
    // Sampling and the texture stage, channel by channel.
    auto channel = [&](int c) RB_LANES8 __attribute__((always_inline)) {
        const F8 top = Load8(k.top[c] + j);
        F8 value = top;
        if constexpr (kLinear) {
            const F8 bottom = Load8(k.bottom[c] + j);
            value = top + (bottom - top) * k.fy;
        }
        if constexpr (kModulate)
            value = value * k.diffuse[c];
        // Packing clamps by itself; blending needs the clamped value.
        if constexpr (kBlend)
            value = Clamp01x8(value);
        return value;
    };
    F8 color[4];
    if (kForm == kAnyForm && k.alphaTest && k.alpha) {
        // Alpha first: a block that fails the alpha test everywhere (the
        // empty texels around a glyph) needs no colour, depth or blending.
        color[3] = channel(3);
        live &= Passes(k.alphaFunc, UnitToByte(color[3]), k.alphaRef);
        if (NoneSet(live))
            return;
        for (int c = 0; c < 3; ++c)
            color[c] = channel(c);
    } else {
        const bool alpha = !(kForm == kPlainForm || (kForm == kAnyForm && !k.alpha));
        for (int c = 0; c < 3; ++c)
            color[c] = channel(c);
        color[3] = alpha ? channel(3) : Splat8(0.0f);
        if (kForm == kAnyForm && k.alphaTest)
            live &= Passes(k.alphaFunc, UnitToByte(color[3]), k.alphaRef);
    }

    // The depth test.
    if constexpr (kDepthMode == kDepthGeneral) {
        __m128i stored16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth));
        I8 stored = (I8)_mm256_cvtepu16_epi32(stored16);
        I8 z =
            k.zFlat ? k.zFlatValue : ToUnorm8((k.za + k.zb * Load8(k.dx + j)) + k.zRow, 65535.0f);
        live &= k.depthLessEqual ? ~(z > stored) : Passes(k.depthFunc, z, stored);
        if (k.depthWrite) {
            __m256i merged = (__m256i)(live ? z : stored);
            __m128i out = _mm_packus_epi32(_mm256_castsi256_si128(merged),
                                           _mm256_extracti128_si256(merged, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(depth), out);
        }
    } else if constexpr (kDepthMode == kDepthFlatLessEqual) {
        // z <= stored exactly when max(z, stored) is the stored value.
        const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth));
        const __m128i live16 = _mm_packs_epi32(_mm256_castsi256_si128((__m256i)live),
                                               _mm256_extracti128_si256((__m256i)live, 1));
        const __m128i pass =
            _mm_and_si128(_mm_cmpeq_epi16(_mm_max_epu16(k.z16, stored), stored), live16);
        if (k.depthWrite)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(depth),
                             _mm_blendv_epi8(stored, k.z16, pass));
        live = (I8)_mm256_cvtepi16_epi32(pass);
    } else if constexpr (kDepthMode == kDepthPasses) {
        // Every pixel passes: only the write (the mode is chosen only with it on).
        if (full && AllSet(live)) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(depth), k.z16);
        } else {
            const __m128i live16 = _mm_packs_epi32(_mm256_castsi256_si128((__m256i)live),
                                                   _mm256_extracti128_si256((__m256i)live, 1));
            const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(depth),
                             _mm_blendv_epi8(stored, k.z16, live16));
        }
    }
    if (NoneSet(live))
        return;

    // Blending and the store through the write mask.
    const bool whole = full && AllSet(live);
    U8 old = {};
    if (!whole || kBlend || (kForm == kAnyForm && k.keepAny))
        std::memcpy(&old, texel, sizeof(old));
    if constexpr (kBlend) {
        // The stored bytes / 255 (without dividing: Unorm8x8 gives the quotients).
        F8 dst[4];
        dst[0] = Unorm8x8((I8)((old >> 16) & 0xFF));
        dst[1] = Unorm8x8((I8)((old >> 8) & 0xFF));
        dst[2] = Unorm8x8((I8)(old & 0xFF));
        dst[3] = k.targetAlpha ? Unorm8x8((I8)(old >> 24)) : Splat8(1.0f);
        F8 fs = color[3], fd = Splat8(1.0f) - color[3];
        for (int c = 0; c < 4; ++c)
            color[c] = color[c] * fs + dst[c] * fd;
    }
    I8 r = UnitToByte(color[0]);
    I8 g = UnitToByte(color[1]);
    I8 b = UnitToByte(color[2]);
    // Plain draws write X8R8G8B8 or leave alpha unmasked: never a target alpha.
    I8 a = kForm == kPlainAlphaForm || (kForm == kAnyForm && k.targetAlpha) ? UnitToByte(color[3])
                                                                            : SplatI8(255);
    U8 value = (U8)a << 24 | (U8)r << 16 | (U8)g << 8 | (U8)b;
    if (kForm == kAnyForm && k.keepAny)
        value = (value & ~k.keep) | (old & k.keep);
    value |= k.force;
    if (!whole)
        value = live ? value : old;
    std::memcpy(texel, &value, sizeof(value));
}

// One block at the end of a row, where a whole block would reach past the
// target or depth row: it is shaded through a copy, and masked loads and
// stores touch only the `live` pixels.
template <bool kLinear, bool kModulate, bool kBlend, int kDepthMode, int kForm>
RB_LANES8 inline void ShadeBlockAtRowEnd(const SpanConstants& k, uint32_t j, uint8_t* targetRow,
                                         uint16_t* depthRow, int64_t x, I8 live) {
    constexpr bool kDepth = kDepthMode != kNoDepth;
    const uint32_t bits = static_cast<uint32_t>(_mm256_movemask_ps((__m256)live));
    int* target = reinterpret_cast<int*>(targetRow + 4u * static_cast<size_t>(x));
    alignas(32) uint32_t texels[kLanes];
    alignas(16) uint16_t depths[kLanes] = {};
    _mm256_store_si256(reinterpret_cast<__m256i*>(texels),
                       _mm256_maskload_epi32(target, (__m256i)live));
    if (kDepth)
        for (uint32_t i = 0; i < kLanes; ++i)
            if (bits & (1u << i))
                depths[i] = depthRow[x + i];
    ShadeBlock<kLinear, kModulate, kBlend, kDepthMode, kForm>(
        k, j, reinterpret_cast<uint8_t*>(texels), depths, live, false);
    _mm256_maskstore_epi32(target, (__m256i)live,
                           _mm256_load_si256(reinterpret_cast<const __m256i*>(texels)));
    if (kDepth)
        for (uint32_t i = 0; i < kLanes; ++i)
            if (bits & (1u << i))
                depthRow[x + i] = depths[i];
}

// Shades pixels [xl, xr] of a row: whole blocks of eight in place; the
// last few in place too, through the lane mask, where a whole block still
// lies inside the target and depth rows (the lanes past the span store what
// they read), else through a copy.
template <bool kLinear, bool kModulate, bool kBlend, int kDepthMode, int kForm>
RB_LANES8 void ShadeSpanIn(const SpanConstants& k, int64_t x0, uint8_t* __restrict targetRow,
                           uint16_t* __restrict depthRow, int64_t xl, int64_t xr) {
    // The target rows are written only through these pointers (restrict):
    // the constants' pointers and flags stay in registers across the loop.
    constexpr bool kDepth = kDepthMode != kNoDepth;
    int64_t x = xl;
    for (; x + static_cast<int64_t>(kLanes) - 1 <= xr; x += kLanes)
        ShadeBlock<kLinear, kModulate, kBlend, kDepthMode, kForm>(
            k, static_cast<uint32_t>(x - x0), targetRow + 4u * static_cast<size_t>(x),
            kDepth ? depthRow + x : nullptr, SplatI8(-1), true);
    if (x > xr)
        return;
    const uint32_t count = static_cast<uint32_t>(xr - x + 1);
    const I8 laneIndex = {0, 1, 2, 3, 4, 5, 6, 7};
    const I8 inSpan = laneIndex < SplatI8(static_cast<int32_t>(count));
    if (x + static_cast<int64_t>(kLanes) <= k.rowEnd) {
        ShadeBlock<kLinear, kModulate, kBlend, kDepthMode, kForm>(
            k, static_cast<uint32_t>(x - x0), targetRow + 4u * static_cast<size_t>(x),
            kDepth ? depthRow + x : nullptr, inSpan, false);
        return;
    }
    ShadeBlockAtRowEnd<kLinear, kModulate, kBlend, kDepthMode, kForm>(
        k, static_cast<uint32_t>(x - x0), targetRow, depthRow, x, inSpan);
}

// Shades the pixels of [xl, xr] that `blocks` marks: bit b of blocks[i]
// is pixel xl + 8 i + b. Blocks lie in place where a whole block lies
// inside the target and depth rows, else go through a copy.
template <bool kLinear, bool kModulate, bool kBlend, int kDepthMode, int kForm>
RB_LANES8 void ShadeMaskedIn(const SpanConstants& k, int64_t x0, uint8_t* __restrict targetRow,
                             uint16_t* __restrict depthRow, int64_t xl, int64_t xr,
                             const uint8_t* blocks) {
    constexpr bool kDepth = kDepthMode != kNoDepth;
    const I8 bit = {1, 2, 4, 8, 16, 32, 64, 128};
    for (int64_t x = xl, b = 0; x <= xr; x += kLanes, ++b) {
        const uint8_t bits = blocks[b];
        if (bits == 0)
            continue;
        const I8 live = (SplatI8(bits) & bit) != SplatI8(0);
        const uint32_t j = static_cast<uint32_t>(x - x0);
        if (x + static_cast<int64_t>(kLanes) <= k.rowEnd) {
            ShadeBlock<kLinear, kModulate, kBlend, kDepthMode, kForm>(
                k, j, targetRow + 4u * static_cast<size_t>(x), kDepth ? depthRow + x : nullptr,
                live, bits == 0xFF);
            continue;
        }
        ShadeBlockAtRowEnd<kLinear, kModulate, kBlend, kDepthMode, kForm>(k, j, targetRow, depthRow,
                                                                          x, live);
    }
}

// The row's depth mode picks the loop.
template <bool kDepth, typename Loop>
RB_LANES8 __attribute__((always_inline)) inline void WithDepthMode(const SpanConstants& k,
                                                                   Loop&& loop) {
    using Flat = std::integral_constant<int, kDepthFlatLessEqual>;
    using Passes = std::integral_constant<int, kDepthPasses>;
    using None = std::integral_constant<int, kNoDepth>;
    using General = std::integral_constant<int, kDepthGeneral>;
    if constexpr (!kDepth) {
        loop(None{});
    } else {
        switch (k.depthMode) {
        case kDepthFlatLessEqual:
            loop(Flat{});
            break;
        case kDepthPasses:
            loop(Passes{});
            break;
        case kNoDepth:
            loop(None{});
            break;
        default:
            loop(General{});
            break;
        }
    }
}

template <bool kLinear, bool kModulate, bool kBlend, bool kDepth, int kForm>
RB_LANES8 void ShadeSpan(const SpanConstants& k, int64_t x0, uint8_t* __restrict targetRow,
                         uint16_t* __restrict depthRow, int64_t xl, int64_t xr) {
    WithDepthMode<kDepth>(k, [&](auto mode) RB_LANES8 {
        ShadeSpanIn<kLinear, kModulate, kBlend, decltype(mode)::value, kForm>(k, x0, targetRow,
                                                                              depthRow, xl, xr);
    });
}

template <bool kLinear, bool kModulate, bool kBlend, bool kDepth, int kForm>
RB_LANES8 void ShadeMasked(const SpanConstants& k, int64_t x0, uint8_t* __restrict targetRow,
                           uint16_t* __restrict depthRow, int64_t xl, int64_t xr,
                           const uint8_t* blocks) {
    WithDepthMode<kDepth>(k, [&](auto mode) RB_LANES8 {
        ShadeMaskedIn<kLinear, kModulate, kBlend, decltype(mode)::value, kForm>(
            k, x0, targetRow, depthRow, xl, xr, blocks);
    });
}

// "Plain" draws (no alpha test, every channel written, no blending) skip
// those checks altogether.
template <bool kLinear, bool kModulate, bool kBlend, bool kDepth, int kForm>
SpanKernels KernelsOf() {
    return {&ShadeSpan<kLinear, kModulate, kBlend, kDepth, kForm>,
            &ShadeMasked<kLinear, kModulate, kBlend, kDepth, kForm>};
}
template <bool kLinear, bool kModulate, bool kBlend, bool kDepth>
SpanKernels KernelWithForm(int form) {
    switch (form) {
    case kPlainForm:
        return KernelsOf<kLinear, kModulate, kBlend, kDepth, kPlainForm>();
    case kPlainAlphaForm:
        return KernelsOf<kLinear, kModulate, kBlend, kDepth, kPlainAlphaForm>();
    default:
        return KernelsOf<kLinear, kModulate, kBlend, kDepth, kAnyForm>();
    }
}
template <bool kLinear, bool kModulate, bool kBlend>
SpanKernels KernelWithDepth(bool depth, int form) {
    return depth ? KernelWithForm<kLinear, kModulate, kBlend, true>(form)
                 : KernelWithForm<kLinear, kModulate, kBlend, false>(form);
}
template <bool kLinear, bool kModulate>
SpanKernels KernelWithBlend(bool blend, bool depth, int form) {
    return blend ? KernelWithDepth<kLinear, kModulate, true>(depth, kAnyForm)
                 : KernelWithDepth<kLinear, kModulate, false>(depth, form);
}

} // namespace

// The span constants that hold for a whole triangle of a group.
RB_LANES8 void PrepareTriangle(const Shading& sh, const PathTriangle& tri, const Columns& cols,
                               SpanConstants& k) {
    for (int c = 0; c < 4; ++c)
        k.diffuse[c] = Splat8(tri.diffuse[c]);
    k.dx = cols.dx;
    k.alphaFunc = ComparisonOf(sh.alphaTest ? sh.alphaFunc : D3DCMP_ALWAYS);
    k.depthFunc = ComparisonOf(sh.depthFunc);
    k.depthLessEqual = sh.depthFunc == D3DCMP_LESSEQUAL;
    k.alphaRef = SplatI8(sh.alphaRef);
    k.za = Splat8(tri.depth.a);
    k.zb = Splat8(tri.depth.b);
    k.zFlat = tri.depth.b == 0.0f;
    k.keep = U8{} + sh.keep;
    k.force = U8{} + sh.force;
    k.keepAny = sh.keep != 0;
    k.alpha = sh.alphaNeeded;
    k.alphaTest = sh.alphaTest;
    k.depthWrite = sh.depthWrite;
    k.targetAlpha = sh.targetAlpha;
    k.depthTest = sh.depthTest;
    k.depthReady = false;
    k.depthAlways = sh.depthFunc == D3DCMP_ALWAYS;
    k.rowEnd = static_cast<int64_t>(sh.target.width);
    if (sh.depthTest)
        k.rowEnd = std::min(k.rowEnd, static_cast<int64_t>(sh.depth.width));
}

// The row's part: its filtered texel rows, and the depth plane's row term
// (a + b dx) + c dy in the rasteriser's order, which is one value for the
// whole row when the plane does not vary along it.
RB_LANES8 void PrepareRow(const PathTriangle& tri, const RowInputs& row, int64_t py,
                          SpanConstants& k) {
    k.top = row.top;
    k.bottom = row.bottom ? row.bottom : row.top;
    k.fy = Splat8(row.fy);
    // Depth that does not change from row to row is worked out once.
    if (k.depthReady)
        return;
    k.depthReady = tri.depth.c == 0.0f;
    const float dy = static_cast<float>(static_cast<double>(py) - tri.setup.fy0);
    const float zRow = tri.depth.c * dy;
    k.zRow = Splat8(zRow);
    const uint32_t zFlat = ToUnorm(tri.depth.a + zRow, 65535);
    k.zFlatValue = SplatI8(static_cast<int32_t>(zFlat));
    k.z16 = _mm_set1_epi16(static_cast<short>(zFlat));
    // The depth mode of the row: the 16-bit forms need a depth constant
    // along the row.
    if (!k.depthTest) {
        k.depthMode = kNoDepth;
    } else if (k.zFlat && (k.depthAlways || (k.depthLessEqual && zFlat == 0))) {
        k.depthMode = k.depthWrite ? kDepthPasses : kNoDepth;
    } else if (k.zFlat && k.depthLessEqual) {
        k.depthMode = kDepthFlatLessEqual;
    } else {
        k.depthMode = kDepthGeneral;
    }
}

int SpanForm(const Shading& sh) {
    if (sh.alphaTest || sh.keep != 0 || sh.blend)
        return kAnyForm;
    return !sh.alphaNeeded ? kPlainForm : sh.targetAlpha ? kPlainAlphaForm : kAnyForm;
}

SpanKernels KernelsFor(const Shading& sh) {
    const int form = SpanForm(sh);
    if (sh.linear)
        return sh.modulate ? KernelWithBlend<true, true>(sh.blend, sh.depthTest, form)
                           : KernelWithBlend<true, false>(sh.blend, sh.depthTest, form);
    return sh.modulate ? KernelWithBlend<false, true>(sh.blend, sh.depthTest, form)
                       : KernelWithBlend<false, false>(sh.blend, sh.depthTest, form);
}

SpanKernel KernelFor(const Shading& sh) {
    return KernelsFor(sh).span;
}

} // namespace rb::d3d9::soft::axis_aligned
