// The axis-aligned path's filtered texel rows: for a texel row, each
// column's horizontally filtered colour, the general fetch for any format
// and eight-lane forms for 32-bit BGRA and 4-bit-channel texels.

#include "platform/d3d9/formats.h"
#include "platform/d3d9/soft/axis_aligned_parts.h"

#include <cstring>
#include <type_traits>

namespace rb::d3d9::soft::axis_aligned {

namespace {

// One texel as colour, already inside the level: the sampler's fetch.
inline void TexelAt(const Shading& sh, int32_t x, int32_t y, float out[4]) {
    const TextureView::Level& level = *sh.level;
    if (sh.format == D3DFMT_A8R8G8B8 || sh.format == D3DFMT_X8R8G8B8) {
        const uint8_t* p = level.bits + static_cast<size_t>(y) * level.pitch + 4u * x;
        out[0] = kUnorm8.v[p[2]];
        out[1] = kUnorm8.v[p[1]];
        out[2] = kUnorm8.v[p[0]];
        out[3] = sh.format == D3DFMT_A8R8G8B8 ? kUnorm8.v[p[3]] : 1.0f;
        return;
    }
    if (sh.format == D3DFMT_A4R4G4B4 || sh.format == D3DFMT_X4R4G4B4) {
        // value / 15 for each 4-bit value, as the format's decoder divides.
        static constexpr struct Unorm4 {
            float v[16];
            constexpr Unorm4() : v() {
                for (int i = 0; i < 16; ++i)
                    v[i] = static_cast<float>(i) / 15.0f;
            }
        } kUnorm4{};
        uint16_t t;
        std::memcpy(&t, level.bits + static_cast<size_t>(y) * level.pitch + 2u * x, 2);
        out[0] = kUnorm4.v[(t >> 8) & 15];
        out[1] = kUnorm4.v[(t >> 4) & 15];
        out[2] = kUnorm4.v[t & 15];
        out[3] = sh.format == D3DFMT_A4R4G4B4 ? kUnorm4.v[t >> 12] : 1.0f;
        return;
    }
    FetchTexel(sh.format, level.bits, level.pitch, static_cast<uint32_t>(x),
               static_cast<uint32_t>(y), out);
}

} // namespace

namespace {

// Calls fill(channels, linear, alpha) with the draw's row form as constants:
// three channels or four, the filter, whether the format has alpha.
template <typename Fill>
RB_LANES8 __attribute__((always_inline)) inline void WithRowForm(const Shading& sh, bool alpha,
                                                                 Fill&& fill) {
    using Three = std::integral_constant<int, 3>;
    using Four = std::integral_constant<int, 4>;
    if (!sh.alphaNeeded) {
        if (sh.linear)
            fill(Three{}, std::true_type{}, std::false_type{});
        else
            fill(Three{}, std::false_type{}, std::false_type{});
    } else if (sh.linear) {
        if (alpha)
            fill(Four{}, std::true_type{}, std::true_type{});
        else
            fill(Four{}, std::true_type{}, std::false_type{});
    } else {
        if (alpha)
            fill(Four{}, std::false_type{}, std::true_type{});
        else
            fill(Four{}, std::false_type{}, std::false_type{});
    }
}

} // namespace

void FilteredRows::Fill(const Shading& sh, const Columns& cols, int32_t r, float* const* out) {
    if (sh.format == D3DFMT_A8R8G8B8 || sh.format == D3DFMT_X8R8G8B8) {
        FillBgra(sh, cols, r, out);
        return;
    }
    if (sh.format == D3DFMT_A4R4G4B4 || sh.format == D3DFMT_X4R4G4B4) {
        FillNibbles(sh, cols, r, out);
        return;
    }
    float t0[4], t1[4];
    for (uint32_t j = 0; j < cols.n; ++j) {
        TexelAt(sh, cols.a[j], r, t0);
        if (!sh.linear) {
            for (int c = 0; c < 4; ++c)
                out[c][j] = t0[c];
            continue;
        }
        TexelAt(sh, cols.b[j], r, t1);
        const float f = cols.weight[j];
        for (int c = 0; c < 4; ++c)
            out[c][j] = t0[c] + (t1[c] - t0[c]) * f;
    }
    // Lanes past the last column keep what the memory held (an earlier
    // row's values, or the zeros it was made with): shading reads them
    // only into lanes it discards.
}

namespace {

// 32-bit BGRA texels, eight columns at a time. A block whose texels
// lie within eight texels of each other converts those texels once and
// picks each column's pair by permutation; one within sixteen picks the
// texels first; others gather them. The channel count, the filter and
// whether the format has alpha are constants of each loop.
template <int kChannels, bool kLinear, bool kAlpha>
RB_LANES8 void FillBgraRow(const Columns& cols, const int* row, float* const* out) {
    static constexpr int kShift[4] = {16, 8, 0, 24};
    const I8 byteMask = SplatI8(0xFF);
    for (uint32_t j = 0, block = 0; j < cols.n; j += kLanes, ++block) {
        __m256i ia, ib;
        std::memcpy(&ia, cols.relA + j, sizeof(ia));
        if constexpr (kLinear)
            std::memcpy(&ib, cols.relB + j, sizeof(ib));
        F8 weight{};
        if constexpr (kLinear)
            weight = Load8(cols.weight + j);
        const int32_t size = cols.windowSize[block];
        const int* start = row + cols.window[block];
        if (size == 8) {
            I8 texels;
            std::memcpy(&texels, start, sizeof(texels));
            for (int c = 0; c < kChannels; ++c) {
                F8 value;
                if (c == 3 && !kAlpha) {
                    value = Splat8(1.0f);
                } else {
                    const __m256 f = (__m256)Unorm8x8((texels >> kShift[c]) & byteMask);
                    const F8 fa = (F8)_mm256_permutevar8x32_ps(f, ia);
                    if constexpr (kLinear) {
                        const F8 fb = (F8)_mm256_permutevar8x32_ps(f, ib);
                        value = fa + (fb - fa) * weight;
                    } else {
                        value = fa;
                    }
                }
                std::memcpy(out[c] + j, &value, sizeof(value));
            }
            continue;
        }
        I8 ta, tb;
        if (size == 16) {
            __m256i lo, hi;
            std::memcpy(&lo, start, sizeof(lo));
            std::memcpy(&hi, start + kLanes, sizeof(hi));
            const __m256i seven = _mm256_set1_epi32(7);
            ta = (I8)_mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, ia),
                                        _mm256_permutevar8x32_epi32(hi, ia),
                                        _mm256_cmpgt_epi32(ia, seven));
            if constexpr (kLinear)
                tb = (I8)_mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, ib),
                                            _mm256_permutevar8x32_epi32(hi, ib),
                                            _mm256_cmpgt_epi32(ib, seven));
        } else {
            ta = (I8)_mm256_i32gather_epi32(start, ia, 4);
            if constexpr (kLinear)
                tb = (I8)_mm256_i32gather_epi32(start, ib, 4);
        }
        for (int c = 0; c < kChannels; ++c) {
            F8 value;
            if (c == 3 && !kAlpha) {
                value = Splat8(1.0f);
            } else {
                const F8 fa = Unorm8x8((ta >> kShift[c]) & byteMask);
                if constexpr (kLinear) {
                    const F8 fb = Unorm8x8((tb >> kShift[c]) & byteMask);
                    value = fa + (fb - fa) * weight;
                } else {
                    value = fa;
                }
            }
            std::memcpy(out[c] + j, &value, sizeof(value));
        }
    }
}

} // namespace

RB_LANES8 void FilteredRows::FillBgra(const Shading& sh, const Columns& cols, int32_t r,
                                      float* const* out) {
    const TextureView::Level& level = *sh.level;
    const int* row =
        reinterpret_cast<const int*>(level.bits + static_cast<size_t>(r) * level.pitch);
    WithRowForm(
        sh, sh.format == D3DFMT_A8R8G8B8, [&](auto channels, auto linear, auto alpha) RB_LANES8 {
            FillBgraRow<decltype(channels)::value, decltype(linear)::value, decltype(alpha)::value>(
                cols, row, out);
        });
}

namespace {

// 16-bit texels of four 4-bit channels (glyph atlases), eight columns at
// a time: each channel's value / 15 from a table of sixteen, as the
// format's decoder divides. The channel count, the filter and whether the
// format has alpha are constants of each loop.
template <int kChannels, bool kLinear, bool kAlpha>
RB_LANES8 void FillNibblesRow(const Columns& cols, const uint8_t* row, float* const* out) {
    static constexpr int kShift[4] = {8, 4, 0, 12};
    alignas(32) static constexpr float kLow[8] = {0 / 15.0f, 1 / 15.0f, 2 / 15.0f, 3 / 15.0f,
                                                  4 / 15.0f, 5 / 15.0f, 6 / 15.0f, 7 / 15.0f};
    alignas(32) static constexpr float kHigh[8] = {8 / 15.0f,  9 / 15.0f,  10 / 15.0f, 11 / 15.0f,
                                                   12 / 15.0f, 13 / 15.0f, 14 / 15.0f, 1.0f};
    const __m256 low = _mm256_load_ps(kLow), high = _mm256_load_ps(kHigh);
    auto channel = [&](I8 texels, int shift) RB_LANES8 {
        __m256i v = (__m256i)((texels >> shift) & 15);
        __m256 fromLow = _mm256_permutevar8x32_ps(low, v);
        __m256 fromHigh = _mm256_permutevar8x32_ps(high, v);
        return (F8)_mm256_blendv_ps(fromLow, fromHigh,
                                    _mm256_castsi256_ps(_mm256_slli_epi32(v, 28)));
    };
    for (uint32_t j = 0, block = 0; j < cols.n; j += kLanes, ++block) {
        I8 va, vb = {};
        if (cols.windowSize[block] == 8) {
            // The block's texels lie within eight: one load, one permutation each.
            const __m256i texels =
                _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(
                    row + 2u * static_cast<uint32_t>(cols.window[block]))));
            __m256i ia, ib;
            std::memcpy(&ia, cols.relA + j, sizeof(ia));
            va = (I8)_mm256_permutevar8x32_epi32(texels, ia);
            if constexpr (kLinear) {
                std::memcpy(&ib, cols.relB + j, sizeof(ib));
                vb = (I8)_mm256_permutevar8x32_epi32(texels, ib);
            }
        } else {
            alignas(32) int32_t ta[kLanes], tb[kLanes] = {};
            for (uint32_t l = 0; l < kLanes; ++l) {
                uint16_t t;
                std::memcpy(&t, row + 2u * static_cast<uint32_t>(cols.a[j + l]), 2);
                ta[l] = t;
            }
            if constexpr (kLinear)
                for (uint32_t l = 0; l < kLanes; ++l) {
                    uint16_t t;
                    std::memcpy(&t, row + 2u * static_cast<uint32_t>(cols.b[j + l]), 2);
                    tb[l] = t;
                }
            std::memcpy(&va, ta, sizeof(va));
            std::memcpy(&vb, tb, sizeof(vb));
        }
        F8 weight{};
        if constexpr (kLinear)
            weight = Load8(cols.weight + j);
        for (int c = 0; c < kChannels; ++c) {
            F8 value;
            if (c == 3 && !kAlpha) {
                value = Splat8(1.0f);
            } else {
                const F8 fa = channel(va, kShift[c]);
                if constexpr (kLinear) {
                    const F8 fb = channel(vb, kShift[c]);
                    value = fa + (fb - fa) * weight;
                } else {
                    value = fa;
                }
            }
            std::memcpy(out[c] + j, &value, sizeof(value));
        }
    }
}

} // namespace

RB_LANES8 void FilteredRows::FillNibbles(const Shading& sh, const Columns& cols, int32_t r,
                                         float* const* out) {
    const TextureView::Level& level = *sh.level;
    const uint8_t* row = level.bits + static_cast<size_t>(r) * level.pitch;
    WithRowForm(sh, sh.format == D3DFMT_A4R4G4B4,
                [&](auto channels, auto linear, auto alpha) RB_LANES8 {
                    FillNibblesRow<decltype(channels)::value, decltype(linear)::value,
                                   decltype(alpha)::value>(cols, row, out);
                });
}

} // namespace rb::d3d9::soft::axis_aligned
