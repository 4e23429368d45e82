// Texture sampling: level of detail, point and linear filters, mipmaps and
// the addressing modes.
//
// Rules followed: texel centres at (i + 0.5) / size; the level of detail is
// log2 of the larger screen-space footprint in texels plus the bias; at or
// below 0 the magnification filter applies, above it the minification
// filter and the mip filter (nearest level, or a blend of the two nearest);
// MAXMIPLEVEL and the texture's LOD clamp the most detailed level.

#include "platform/d3d9/soft/sampler.h"

#include "platform/d3d9/formats.h"
#include "platform/d3d9/soft/fast_paths.h"
#include "platform/d3d9/soft/simd.h"
#include "platform/d3d9/soft/texel_address.h"

#if defined(__x86_64__)
#include "platform/d3d9/soft/lanes8.h"
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rb::d3d9::soft {

namespace {

struct Addressing {
    DWORD modeU, modeV;
    float border[4];
};

inline void Fetch(D3DFORMAT format, const TextureView::Level& level, int32_t x, int32_t y,
                  const Addressing& a, float out[4]) {
    int32_t ax = AddressTexel(x, static_cast<int32_t>(level.width), a.modeU);
    int32_t ay = AddressTexel(y, static_cast<int32_t>(level.height), a.modeV);
    if (ax < 0 || ay < 0) {
        std::memcpy(out, a.border, sizeof(a.border));
        return;
    }
    if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) {
        const uint8_t* p = level.bits + static_cast<size_t>(ay) * level.pitch + 4u * ax;
        out[0] = kUnorm8.v[p[2]];
        out[1] = kUnorm8.v[p[1]];
        out[2] = kUnorm8.v[p[0]];
        out[3] = format == D3DFMT_A8R8G8B8 ? kUnorm8.v[p[3]] : 1.0f;
        return;
    }
    FetchTexel(format, level.bits, level.pitch, static_cast<uint32_t>(ax),
               static_cast<uint32_t>(ay), out);
}

// Four texels of a 32-bit BGRA level, all inside it: the bilinear footprint
// without addressing.
inline void Bilinear8888(const TextureView::Level& level, bool alpha, int32_t x0, int32_t y0,
                         float fx, float fy, float out[4]) {
    const uint8_t* r0 = level.bits + static_cast<size_t>(y0) * level.pitch + 4u * x0;
    const uint8_t* r1 = r0 + level.pitch;
    static constexpr int kChannel[4] = {2, 1, 0, 3};
    for (int c = 0; c < 4; ++c) {
        int b = kChannel[c];
        if (c == 3 && !alpha) {
            out[3] = 1.0f;
            break;
        }
        float t00 = kUnorm8.v[r0[b]], t10 = kUnorm8.v[r0[4 + b]];
        float t01 = kUnorm8.v[r1[b]], t11 = kUnorm8.v[r1[4 + b]];
        float top = t00 + (t10 - t00) * fx;
        float bottom = t01 + (t11 - t01) * fx;
        out[c] = top + (bottom - top) * fy;
    }
}

void SampleLevel(D3DFORMAT format, const TextureView::Level& level, bool linear, float u, float v,
                 const Addressing& a, float out[4]) {
    float x = u * static_cast<float>(level.width);
    float y = v * static_cast<float>(level.height);
    if (!linear) {
        Fetch(format, level, FloorToTexel(x), FloorToTexel(y), a, out);
        return;
    }
    x -= 0.5f;
    y -= 0.5f;
    int32_t x0 = FloorToTexel(x), y0 = FloorToTexel(y);
    float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    if (!(fx >= 0.0f && fx < 1.0f))
        fx = 0.0f;
    if (!(fy >= 0.0f && fy < 1.0f))
        fy = 0.0f;
    if ((format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) && x0 >= 0 && y0 >= 0 &&
        x0 + 1 < static_cast<int32_t>(level.width) && y0 + 1 < static_cast<int32_t>(level.height)) {
        Bilinear8888(level, format == D3DFMT_A8R8G8B8, x0, y0, fx, fy, out);
        return;
    }
    float t00[4], t10[4], t01[4], t11[4];
    Fetch(format, level, x0, y0, a, t00);
    Fetch(format, level, x0 + 1, y0, a, t10);
    Fetch(format, level, x0, y0 + 1, a, t01);
    Fetch(format, level, x0 + 1, y0 + 1, a, t11);
    for (int c = 0; c < 4; ++c) {
        float top = t00[c] + (t10[c] - t00[c]) * fx;
        float bottom = t01[c] + (t11[c] - t01[c]) * fx;
        out[c] = top + (bottom - top) * fy;
    }
}

// FloorToInt for four lanes.
inline I4 FloorToInt4(F4 f) {
    I4 inRange = (f > Splat(-1.0e9f)) & (f <= Splat(1.0e9f)); // false for NaN
    F4 g = Select(inRange, f, Splat(0.0f));
    I4 i = ToInt(g);
    i += ToFloat(i) > g; // true lanes are -1: one down where truncation rounded up
    I4 outside = SelectI(f > Splat(1.0e9f), SplatI(1000000000), SplatI(-1000000000));
    return SelectI(inRange, i, outside);
}

// The 32-bit texel at each lane's (x, y), already inside the level.
// The byte offsets are formed in one vector and the texels read through memory:
// picking lanes out of vector registers one by one and putting the texels back
// costs more than the stores and loads.
inline U4 Gather8888(const TextureView::Level& level, I4 x, I4 y) {
    alignas(16) uint64_t rows[4];
    alignas(16) uint32_t columns[4], texels[4];
    const U4 column = (U4)x * 4u;
    std::memcpy(columns, &column, sizeof(column));
    for (int i = 0; i < 4; ++i)
        rows[i] = static_cast<uint64_t>(static_cast<uint32_t>(y[i])) * level.pitch;
    for (int i = 0; i < 4; ++i)
        std::memcpy(&texels[i], level.bits + rows[i] + columns[i], 4);
    U4 out;
    std::memcpy(&out, texels, sizeof(out));
    return out;
}

inline F4 Channel(U4 texels, int shift) {
    return ToFloat((I4)((texels >> shift) & 0xFF)) / Splat(255.0f);
}

#if defined(__x86_64__)

bool eightLanePointSampling = true;

// Whether the eight-lane point sampler can read every texel of the level
// through 32-bit byte offsets.
bool FitsEightLanePoint(const TextureView::Level& level) {
    static const bool available = __builtin_cpu_supports("avx2");
    if (!available || !eightLanePointSampling || level.width == 0 || level.height == 0)
        return false;
    const uint64_t last = uint64_t(level.height - 1) * level.pitch + 4u * uint64_t(level.width);
    return last <= uint64_t(INT32_MAX);
}

// Point sampling of one A8R8G8B8 or X8R8G8B8 level with clamped addressing,
// eight lanes at a time: the coordinates clamped and truncated as the
// four-lane form does, one gather of the eight texels, and each channel
// converted for all eight lanes at once. A group that is not whole, or not
// every lane of which is needed, reads and writes only the lanes it has.
// What point sampling of one level needs for eight lanes at a time.
struct PointLevel8 {
    const int* base;
    I8 pitch;
    F8 w, h, lastX, lastY;
    I8 byte;
    F8 zero;
    bool alpha;
};

// The texels at eight lanes' coordinates, channel by channel. Clamping before the
// conversion gives the clamped floor (see the four-lane form); lanes that are not read
// land on texel (0, 0).
RB_LANES8 inline __attribute__((always_inline)) void PointTexels8(const PointLevel8& p, F8 x, F8 y,
                                                                  F8 channels[4]) {
    x *= p.w;
    y *= p.h;
    const I8 xi =
        __builtin_convertvector((x > p.zero) ? ((x < p.lastX) ? x : p.lastX) : p.zero, I8);
    const I8 yi =
        __builtin_convertvector((y > p.zero) ? ((y < p.lastY) ? y : p.lastY) : p.zero, I8);
    const I8 offset = yi * p.pitch + xi * SplatI8(4);
    const I8 t = (I8)_mm256_i32gather_epi32(p.base, (__m256i)offset, 1);
    channels[0] = Unorm8x8((t >> 16) & p.byte);
    channels[1] = Unorm8x8((t >> 8) & p.byte);
    channels[2] = Unorm8x8(t & p.byte);
    channels[3] = p.alpha ? Unorm8x8((I8)((U8)t >> 24)) : Splat8(1.0f);
}

RB_LANES8 void SamplePoint8888x8(const TextureView::Level& level, bool alpha, const float* u,
                                 const float* v, const int32_t* active, uint32_t count,
                                 float* const out[4]) {
    const F8 w = Splat8(static_cast<float>(level.width)),
             h = Splat8(static_cast<float>(level.height));
    const F8 lastX = Splat8(static_cast<float>(level.width - 1)),
             lastY = Splat8(static_cast<float>(level.height - 1));
    const F8 zero = Splat8(0.0f);
    const I8 pitch = SplatI8(static_cast<int32_t>(level.pitch));
    const I8 byte = SplatI8(0xFF);
    const int* base = reinterpret_cast<const int*>(level.bits);
    float* const r = out[0];
    float* const g = out[1];
    float* const b = out[2];
    float* const a = out[3];
    const PointLevel8 p{base, pitch, w, h, lastX, lastY, byte, zero, alpha};
    uint32_t i = 0;
    if (!active) {
        for (; i + 8 <= count; i += 8) {
            F8 c[4];
            PointTexels8(p, Load8(u + i), Load8(v + i), c);
            std::memcpy(r + i, &c[0], sizeof(c[0]));
            std::memcpy(g + i, &c[1], sizeof(c[1]));
            std::memcpy(b + i, &c[2], sizeof(c[2]));
            std::memcpy(a + i, &c[3], sizeof(c[3]));
        }
    }
    // A group that is not whole, or not every lane of which is needed, reads and writes
    // only the lanes it has.
    const I8 laneIndex = {0, 1, 2, 3, 4, 5, 6, 7};
    for (; i < count; i += 8) {
        const uint32_t n = count - i < 8 ? count - i : 8;
        I8 live = laneIndex < SplatI8(static_cast<int32_t>(n));
        const F8 x = (F8)_mm256_maskload_ps(u + i, (__m256i)live);
        const F8 y = (F8)_mm256_maskload_ps(v + i, (__m256i)live);
        if (active) {
            I8 needed = (I8)_mm256_maskload_epi32(active + i, (__m256i)live);
            live &= needed != SplatI8(0);
        }
        F8 c[4];
        PointTexels8(p, x, y, c);
        _mm256_maskstore_ps(r + i, (__m256i)live, (__m256)c[0]);
        _mm256_maskstore_ps(g + i, (__m256i)live, (__m256)c[1]);
        _mm256_maskstore_ps(b + i, (__m256i)live, (__m256)c[2]);
        _mm256_maskstore_ps(a + i, (__m256i)live, (__m256)c[3]);
    }
}

#endif

// Point or linear sampling of one A8R8G8B8 or X8R8G8B8 level with clamped
// addressing, four lanes at a time: the arithmetic of SampleLevel, lane-wise.
// Point sampling goes eight lanes at a time where the processor has AVX2.
void SampleClamped8888(const TextureView::Level& level, bool alpha, bool linear,
                       const SampleLanes& lanes) {
#if defined(__x86_64__)
    if (!linear && FitsEightLanePoint(level)) {
        SamplePoint8888x8(level, alpha, lanes.u, lanes.v, lanes.active, lanes.count, lanes.out);
        return;
    }
#endif
    const F4 w = Splat(static_cast<float>(level.width)),
             h = Splat(static_cast<float>(level.height));
    const I4 maxX = SplatI(static_cast<int32_t>(level.width) - 1);
    const I4 maxY = SplatI(static_cast<int32_t>(level.height) - 1);
    const F4 lastX = Splat(static_cast<float>(level.width - 1)),
             lastY = Splat(static_cast<float>(level.height - 1));
    const I4 zero = SplatI(0);
    for (uint32_t i = 0; i < lanes.count; i += 4) {
        uint32_t n = lanes.count - i < 4 ? lanes.count - i : 4;
        F4 x, y;
        if (n == 4) {
            x = LoadF4(lanes.u + i) * w;
            y = LoadF4(lanes.v + i) * h;
        } else {
            float ub[4] = {0, 0, 0, 0}, vb[4] = {0, 0, 0, 0};
            std::memcpy(ub, lanes.u + i, n * sizeof(float));
            std::memcpy(vb, lanes.v + i, n * sizeof(float));
            x = LoadF4(ub) * w;
            y = LoadF4(vb) * h;
        }
        F4 out[4];
        if (!linear) {
            // Clamping before the conversion gives the clamped floor: within
            // [0, size - 1] truncation is the floor, a coordinate past the last
            // texel lands on it, and NaN fails both tests and lands on 0 as the
            // floor's own clamp sends it.
            I4 xi = ToInt(Select(x > Splat(0.0f), Select(x < lastX, x, lastX), Splat(0.0f)));
            I4 yi = ToInt(Select(y > Splat(0.0f), Select(y < lastY, y, lastY), Splat(0.0f)));
            U4 t = Gather8888(level, xi, yi);
            out[0] = Channel(t, 16);
            out[1] = Channel(t, 8);
            out[2] = Channel(t, 0);
            out[3] = alpha ? Channel(t, 24) : Splat(1.0f);
        } else {
            x -= Splat(0.5f);
            y -= Splat(0.5f);
            I4 x0 = FloorToInt4(x), y0 = FloorToInt4(y);
            F4 fx = x - ToFloat(x0), fy = y - ToFloat(y0);
            fx = Select((fx >= Splat(0.0f)) & (fx < Splat(1.0f)), fx, Splat(0.0f));
            fy = Select((fy >= Splat(0.0f)) & (fy < Splat(1.0f)), fy, Splat(0.0f));
            I4 xa = MinI(MaxI(x0, zero), maxX), xb = MinI(MaxI(x0 + 1, zero), maxX);
            I4 ya = MinI(MaxI(y0, zero), maxY), yb = MinI(MaxI(y0 + 1, zero), maxY);
            U4 t00, t10, t01, t11;
            I4 inside = (x0 == xa) & (x0 + 1 == xb) & (y0 == ya) & (y0 + 1 == yb);
            if (inside[0] & inside[1] & inside[2] & inside[3]) {
                // The whole footprint inside the level: two 8-byte reads per lane.
                for (int k = 0; k < 4; ++k) {
                    const uint8_t* p = level.bits + static_cast<size_t>(ya[k]) * level.pitch +
                                       4u * static_cast<uint32_t>(xa[k]);
                    uint64_t top, bottom;
                    std::memcpy(&top, p, 8);
                    std::memcpy(&bottom, p + level.pitch, 8);
                    t00[k] = static_cast<uint32_t>(top);
                    t10[k] = static_cast<uint32_t>(top >> 32);
                    t01[k] = static_cast<uint32_t>(bottom);
                    t11[k] = static_cast<uint32_t>(bottom >> 32);
                }
            } else {
                t00 = Gather8888(level, xa, ya);
                t10 = Gather8888(level, xb, ya);
                t01 = Gather8888(level, xa, yb);
                t11 = Gather8888(level, xb, yb);
            }
            static constexpr int kShift[4] = {16, 8, 0, 24};
            for (int c = 0; c < 4; ++c) {
                if (c == 3 && !alpha) {
                    out[3] = Splat(1.0f);
                    break;
                }
                F4 a = Channel(t00, kShift[c]), b = Channel(t10, kShift[c]);
                F4 d = Channel(t01, kShift[c]), e = Channel(t11, kShift[c]);
                F4 top = a + (b - a) * fx;
                F4 bottom = d + (e - d) * fx;
                out[c] = top + (bottom - top) * fy;
            }
        }
        if (n == 4 && !lanes.active) {
            for (int c = 0; c < 4; ++c)
                StoreF4(lanes.out[c] + i, out[c]);
            continue;
        }
        for (uint32_t k = 0; k < n; ++k) {
            if (lanes.active && !lanes.active[i + k])
                continue;
            for (int c = 0; c < 4; ++c)
                lanes.out[c][i + k] = out[c][k];
        }
    }
}

// The most detailed level sampling may use, and whether the level of detail
// changes anything: mipmaps to choose from, or different filters for
// magnification and minification.
uint32_t FirstLevel(const TextureView& texture, const DWORD* ss) {
    uint32_t firstLevel = std::max<uint32_t>(texture.firstLevel, ss[D3DSAMP_MAXMIPLEVEL]);
    return std::min(firstLevel, texture.levelCount - 1);
}
bool LevelOfDetailMatters(const TextureView& texture, const DWORD* ss) {
    DWORD mag = ss[D3DSAMP_MAGFILTER], min = ss[D3DSAMP_MINFILTER], mip = ss[D3DSAMP_MIPFILTER];
    bool canMip = mip != D3DTEXF_NONE && FirstLevel(texture, ss) < texture.levelCount - 1;
    return canMip || (mag != D3DTEXF_POINT) != (min != D3DTEXF_POINT);
}

float BitsToFloat(DWORD d) {
    float f;
    std::memcpy(&f, &d, 4);
    return f;
}

} // namespace

void SetEightLanePointSamplingEnabled(bool enabled) {
#if defined(__x86_64__)
    eightLanePointSampling = enabled;
#else
    (void)enabled;
#endif
}

void SampleTexture(const TextureView& texture, const DWORD* ss, const SampleLanes& lanes) {
    if (texture.levelCount == 0) {
        for (uint32_t i = 0; i < lanes.count; ++i) {
            lanes.out[0][i] = lanes.out[1][i] = lanes.out[2][i] = 0.0f;
            lanes.out[3][i] = 1.0f;
        }
        return;
    }
    Addressing a;
    a.modeU = ss[D3DSAMP_ADDRESSU];
    a.modeV = ss[D3DSAMP_ADDRESSV];
    DWORD border = ss[D3DSAMP_BORDERCOLOR];
    a.border[0] = static_cast<float>((border >> 16) & 0xFF) / 255.0f;
    a.border[1] = static_cast<float>((border >> 8) & 0xFF) / 255.0f;
    a.border[2] = static_cast<float>(border & 0xFF) / 255.0f;
    a.border[3] = static_cast<float>(border >> 24) / 255.0f;
    DWORD mag = ss[D3DSAMP_MAGFILTER], min = ss[D3DSAMP_MINFILTER], mip = ss[D3DSAMP_MIPFILTER];
    float bias = BitsToFloat(ss[D3DSAMP_MIPMAPLODBIAS]);
    if (!std::isfinite(bias))
        bias = 0.0f;
    uint32_t firstLevel = FirstLevel(texture, ss);
    uint32_t lastLevel = texture.levelCount - 1;
    const TextureView::Level& base = texture.levels[firstLevel];
    float baseW = static_cast<float>(base.width), baseH = static_cast<float>(base.height);
    bool canMip = mip != D3DTEXF_NONE && firstLevel < lastLevel;

    // Without mipmaps and with one filter for both cases the level of
    // detail changes nothing: skip it.
    bool lodMatters = LevelOfDetailMatters(texture, ss);
    if (!lodMatters && !lanes.explicitLod) {
        bool linear = mag != D3DTEXF_POINT;
        if (FastPathsEnabled() &&
            (texture.format == D3DFMT_A8R8G8B8 || texture.format == D3DFMT_X8R8G8B8) &&
            a.modeU == D3DTADDRESS_CLAMP && a.modeV == D3DTADDRESS_CLAMP) {
            SampleClamped8888(base, texture.format == D3DFMT_A8R8G8B8 && !lanes.alphaUnused, linear,
                              lanes);
            return;
        }
        for (uint32_t i = 0; i < lanes.count; ++i) {
            if (lanes.active && !lanes.active[i])
                continue;
            float color[4];
            SampleLevel(texture.format, base, linear, lanes.u[i], lanes.v[i], a, color);
            for (int c = 0; c < 4; ++c)
                lanes.out[c][i] = color[c];
        }
        return;
    }
    float lastDerivatives[4] = {NAN, NAN, NAN, NAN};
    float lastLod = 0.0f;
    for (uint32_t i = 0; i < lanes.count; ++i) {
        if (lanes.active && !lanes.active[i])
            continue;
        float lod;
        if (lanes.explicitLod) {
            lod = lanes.explicitLod[i];
        } else if (lanes.dudx && lanes.dudx[i] == lastDerivatives[0] &&
                   lanes.dvdx[i] == lastDerivatives[1] && lanes.dudy[i] == lastDerivatives[2] &&
                   lanes.dvdy[i] == lastDerivatives[3]) {
            lod = lastLod; // quads share their derivatives: one log2 per quad
        } else if (lanes.dudx) {
            float ax = lanes.dudx[i] * baseW, ay = lanes.dvdx[i] * baseH;
            float bx = lanes.dudy[i] * baseW, by = lanes.dvdy[i] * baseH;
            float rho2 = std::max(ax * ax + ay * ay, bx * bx + by * by);
            lod = rho2 > 0.0f ? 0.5f * std::log2(rho2) : -100.0f;
            lastDerivatives[0] = lanes.dudx[i];
            lastDerivatives[1] = lanes.dvdx[i];
            lastDerivatives[2] = lanes.dudy[i];
            lastDerivatives[3] = lanes.dvdy[i];
            lastLod = lod;
        } else {
            lod = 0.0f;
        }
        lod += bias + (lanes.lodBias ? lanes.lodBias[i] : 0.0f);
        if (!(lod == lod)) // NaN
            lod = 0.0f;
        float u = lanes.u[i], v = lanes.v[i];
        float color[4];
        if (lod <= 0.0f || !canMip) {
            bool linear = lod <= 0.0f ? mag != D3DTEXF_POINT : min != D3DTEXF_POINT;
            SampleLevel(texture.format, base, linear, u, v, a, color);
        } else {
            bool linear = min != D3DTEXF_POINT;
            float maxLod = static_cast<float>(lastLevel - firstLevel);
            lod = std::min(lod, maxLod);
            if (mip == D3DTEXF_POINT) {
                uint32_t level = firstLevel + static_cast<uint32_t>(std::floor(lod + 0.5f));
                level = std::min(level, lastLevel);
                SampleLevel(texture.format, texture.levels[level], linear, u, v, a, color);
            } else {
                uint32_t l0 = firstLevel + static_cast<uint32_t>(std::floor(lod));
                uint32_t l1 = std::min(l0 + 1, lastLevel);
                float f = lod - std::floor(lod);
                float c0[4], c1[4];
                SampleLevel(texture.format, texture.levels[l0], linear, u, v, a, c0);
                SampleLevel(texture.format, texture.levels[l1], linear, u, v, a, c1);
                for (int c = 0; c < 4; ++c)
                    color[c] = c0[c] + (c1[c] - c0[c]) * f;
            }
        }
        for (int c = 0; c < 4; ++c)
            lanes.out[c][i] = color[c];
    }
}

} // namespace rb::d3d9::soft

namespace rb::d3d9::soft {

// Derivatives feed only the level of detail; a slot out of range samples
// nothing and an empty texture reads a constant.
bool ProgramSampler::UsesDerivatives(uint8_t programSlot) {
    uint32_t slot = slotBase_ + programSlot;
    if (slot >= kSamplerSlots || call_.textures[slot].levelCount == 0)
        return false;
    return LevelOfDetailMatters(call_.textures[slot], call_.state->samplerStates[slot]);
}

void ProgramSampler::SampleBatch(const shader::SampleRequest& request) {
#if defined(__x86_64__)
    // A slot already known to take the eight-lane point path, asked for every lane: no
    // level of detail and no lane mask to look at.
    if (request.slot < shader::kMaxSamplers && request.everyLane &&
        request.mode != shader::LodMode::Explicit && request.coord[0] && request.coord[1] &&
        (!request.ddx[0] || (request.ddx[1] && request.ddy[0] && request.ddy[1]))) {
        const SlotRoute& r = routes_[request.slot];
        if (r.route == Route::ClampedPoint && r.eightLanes) {
            SamplePoint8888x8(*r.level, r.alpha, request.coord[0], request.coord[1], nullptr,
                              request.count, request.out);
            return;
        }
    }
#endif
    uint32_t slot = slotBase_ + request.slot;
    SampleLanes lanes;
    lanes.u = request.coord[0];
    lanes.v = request.coord[1];
    lanes.count = request.count;
    // Lanes the program does not need may be sampled all the same; with every
    // lane needed the samplers store whole vectors.
    lanes.active = request.everyLane ? nullptr : request.active;
    if (lanes.active) {
        int32_t all = 1;
        for (uint32_t i = 0; i < request.count; ++i)
            all &= lanes.active[i] != 0;
        if (all)
            lanes.active = nullptr;
    }
    for (int c = 0; c < 4; ++c)
        lanes.out[c] = request.out[c];
    switch (request.mode) {
    case shader::LodMode::Explicit:
        lanes.explicitLod = request.lod;
        break;
    case shader::LodMode::Bias:
        lanes.lodBias = request.lod;
        [[fallthrough]];
    case shader::LodMode::Implicit:
    case shader::LodMode::Gradient:
        lanes.dudx = request.ddx[0];
        lanes.dvdx = request.ddx[1];
        lanes.dudy = request.ddy[0];
        lanes.dvdy = request.ddy[1];
        break;
    }
    if (slot >= kSamplerSlots || !lanes.u || !lanes.v ||
        (lanes.dudx && (!lanes.dvdx || !lanes.dudy || !lanes.dvdy))) {
        for (uint32_t i = 0; i < request.count; ++i) {
            request.out[0][i] = request.out[1][i] = request.out[2][i] = 0.0f;
            request.out[3][i] = 1.0f;
        }
        return;
    }
    const TextureView& texture = call_.textures[slot];
    const DWORD* states = call_.state->samplerStates[slot];
    if (request.slot >= shader::kMaxSamplers || lanes.explicitLod) {
        SampleTexture(texture, states, lanes);
        return;
    }
    // The clamped 32-bit path that SampleTexture would take, chosen once per slot.
    SlotRoute& r = routes_[request.slot];
    if (r.route == Route::Unknown) {
        r.route = Route::General;
        if (FastPathsEnabled() && texture.levelCount > 0 &&
            !LevelOfDetailMatters(texture, states) &&
            (texture.format == D3DFMT_A8R8G8B8 || texture.format == D3DFMT_X8R8G8B8) &&
            states[D3DSAMP_ADDRESSU] == D3DTADDRESS_CLAMP &&
            states[D3DSAMP_ADDRESSV] == D3DTADDRESS_CLAMP) {
            r.route = states[D3DSAMP_MAGFILTER] != D3DTEXF_POINT ? Route::ClampedLinear
                                                                 : Route::ClampedPoint;
            r.alpha = texture.format == D3DFMT_A8R8G8B8 && !lanes.alphaUnused;
            r.level = &texture.levels[FirstLevel(texture, states)];
#if defined(__x86_64__)
            r.eightLanes = r.route == Route::ClampedPoint && FitsEightLanePoint(*r.level);
#endif
        }
    }
    if (r.route == Route::General) {
        SampleTexture(texture, states, lanes);
        return;
    }
    SampleClamped8888(*r.level, r.alpha, r.route == Route::ClampedLinear, lanes);
}

} // namespace rb::d3d9::soft
