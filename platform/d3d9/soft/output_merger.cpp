// The output merger: alpha test, stencil and depth tests, blending, colour
// write masks, and the stores into the targets.
//
// Order: alpha test (on render target 0's alpha, as an 8-bit value against
// D3DRS_ALPHAREF), stencil test, depth test (quantised to the depth format),
// then for each bound render target its blend and write mask. Depth and
// stencil are written only for pixels that reach the colour stage.

#include "platform/d3d9/formats.h"
#include "platform/d3d9/soft/coverage_mask.h"
#include "platform/d3d9/soft/fast_paths.h"
#include "platform/d3d9/soft/simd.h"
#include "platform/d3d9/soft/stages.h"

#include <algorithm>
#include <cstring>

namespace rb::d3d9::soft {

namespace {

// The pixel's own value stands on the left and the stored or reference value on the right, so
// D3DCMP_LESS passes 10 against a stored 20. D3DCMP_ALWAYS and unknown functions land in the
// default and pass.
template <typename T>
inline bool Compare(DWORD func, T value, T reference) {
    switch (func) {
    case D3DCMP_NEVER:
        return false;
    case D3DCMP_LESS:
        return value < reference;
    case D3DCMP_EQUAL:
        return value == reference;
    case D3DCMP_LESSEQUAL:
        return value <= reference;
    case D3DCMP_GREATER:
        return value > reference;
    case D3DCMP_NOTEQUAL:
        return value != reference;
    case D3DCMP_GREATEREQUAL:
        return value >= reference;
    default:
        return true;
    }
}

// Gives the complete new stencil value; the callers apply the stencil write mask afterwards. `max`
// is the all-ones value of the format's stencil bits, so it serves both as the saturation limit
// and as the wrap mask. With 8 bits, 255 stays 255 under INCRSAT and becomes 0 under INCR, while 0
// becomes 255 under DECR through the unsigned wrap. D3DSTENCILOP_KEEP takes the default.
uint32_t StencilOp(DWORD op, uint32_t value, uint32_t ref, uint32_t max) {
    switch (op) {
    case D3DSTENCILOP_ZERO:
        return 0;
    case D3DSTENCILOP_REPLACE:
        return ref & max;
    case D3DSTENCILOP_INCRSAT:
        return std::min(value + 1, max);
    case D3DSTENCILOP_DECRSAT:
        return value > 0 ? value - 1 : 0;
    case D3DSTENCILOP_INVERT:
        return ~value & max;
    case D3DSTENCILOP_INCR:
        return (value + 1) & max;
    case D3DSTENCILOP_DECR:
        return (value - 1) & max;
    default:
        return value;
    }
}

// Fills one factor per channel, though Blend uses only the first three of a colour factor and only
// the fourth of an alpha factor. `src` and `dst` are the unblended colours.
void BlendFactor(DWORD factor, const float src[4], const float dst[4], const float constant[4],
                 float out[4]) {
    for (int c = 0; c < 4; ++c) {
        float f;
        switch (factor) {
        case D3DBLEND_ZERO:
            f = 0.0f;
            break;
        case D3DBLEND_ONE:
            f = 1.0f;
            break;
        case D3DBLEND_SRCCOLOR:
            f = src[c];
            break;
        case D3DBLEND_INVSRCCOLOR:
            f = 1.0f - src[c];
            break;
        case D3DBLEND_SRCALPHA:
            f = src[3];
            break;
        case D3DBLEND_INVSRCALPHA:
            f = 1.0f - src[3];
            break;
        case D3DBLEND_DESTALPHA:
            f = dst[3];
            break;
        case D3DBLEND_INVDESTALPHA:
            f = 1.0f - dst[3];
            break;
        case D3DBLEND_DESTCOLOR:
            f = dst[c];
            break;
        case D3DBLEND_INVDESTCOLOR:
            f = 1.0f - dst[c];
            break;
        case D3DBLEND_SRCALPHASAT:
            f = c == 3 ? 1.0f : std::min(src[3], 1.0f - dst[3]);
            break;
        // Blend rewrites a BOTH factor set as the colour source before it calls here, so these two
        // cases serve the factors it passes on untouched, such as the separate alpha ones. They
        // change nothing on the destination side.
        case D3DBLEND_BOTHSRCALPHA:
            f = src[3];
            break; // as source factor; see Blend
        case D3DBLEND_BOTHINVSRCALPHA:
            f = 1.0f - src[3];
            break;
        case D3DBLEND_BLENDFACTOR:
            f = constant[c];
            break;
        case D3DBLEND_INVBLENDFACTOR:
            f = 1.0f - constant[c];
            break;
        default:
            f = 1.0f;
            break;
        }
        out[c] = f;
    }
}

// MIN and MAX compare the raw colours and ignore both factors. ADD, like an unknown operation,
// takes the default.
float BlendOp(DWORD op, float s, float d, float fs, float fd) {
    switch (op) {
    case D3DBLENDOP_SUBTRACT:
        return s * fs - d * fd;
    case D3DBLENDOP_REVSUBTRACT:
        return d * fd - s * fs;
    case D3DBLENDOP_MIN:
        return std::min(s, d);
    case D3DBLENDOP_MAX:
        return std::max(s, d);
    default:
        return s * fs + d * fd;
    }
}

// Blends one pixel from the render states, for the general path in Merge. With source alpha over
// the target, a source of 0.8 at alpha 0.25 over 0.4 gives 0.8 * 0.25 + 0.4 * 0.75 = 0.5.
void Blend(const DWORD* rs, const float src[4], const float dst[4], float out[4]) {
    float constant[4];
    // The blend factor is a D3DCOLOR with alpha in the top byte, then red, green and blue, while
    // the float arrays run red, green, blue, alpha.
    DWORD bf = rs[D3DRS_BLENDFACTOR];
    constant[0] = ((bf >> 16) & 0xFF) / 255.0f;
    constant[1] = ((bf >> 8) & 0xFF) / 255.0f;
    constant[2] = (bf & 0xFF) / 255.0f;
    constant[3] = (bf >> 24) / 255.0f;
    DWORD srcBlend = rs[D3DRS_SRCBLEND], dstBlend = rs[D3DRS_DESTBLEND];
    // The BOTH factors set the destination factor from the source one.
    if (srcBlend == D3DBLEND_BOTHSRCALPHA) {
        srcBlend = D3DBLEND_SRCALPHA;
        dstBlend = D3DBLEND_INVSRCALPHA;
    } else if (srcBlend == D3DBLEND_BOTHINVSRCALPHA) {
        srcBlend = D3DBLEND_INVSRCALPHA;
        dstBlend = D3DBLEND_SRCALPHA;
    }
    // Alpha follows the colour factors unless separate alpha blending is on. The copy comes after
    // the BOTH rewriting, so that alpha inherits the replaced pair as well.
    DWORD srcAlpha = srcBlend, dstAlpha = dstBlend, opAlpha = rs[D3DRS_BLENDOP];
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
        srcAlpha = rs[D3DRS_SRCBLENDALPHA];
        dstAlpha = rs[D3DRS_DESTBLENDALPHA];
        opAlpha = rs[D3DRS_BLENDOPALPHA];
    }
    float fs[4], fd[4], fsa[4], fda[4];
    BlendFactor(srcBlend, src, dst, constant, fs);
    BlendFactor(dstBlend, src, dst, constant, fd);
    BlendFactor(srcAlpha, src, dst, constant, fsa);
    BlendFactor(dstAlpha, src, dst, constant, fda);
    for (int c = 0; c < 3; ++c)
        out[c] = BlendOp(rs[D3DRS_BLENDOP], src[c], dst[c], fs[c], fd[c]);
    out[3] = BlendOp(opAlpha, src[3], dst[3], fsa[3], fda[3]);
}

// Indexed by render target, because the state numbers of the four write masks are not consecutive.
const D3DRENDERSTATETYPE kWriteMaskStates[kMaxRenderTargets] = {
    D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1, D3DRS_COLORWRITEENABLE2,
    D3DRS_COLORWRITEENABLE3};

} // namespace

// Decides once for the draw whether Merge may hand its batches to MergeDirect. An alpha test does
// not rule that out, since MergeDirect carries it out itself, and neither does plain source-alpha
// blending. The switch of the fast paths is read here only, so changing it later leaves an
// existing merger as it is.
OutputMerger::OutputMerger(const DrawCall& call) : call_(call) {
    // The direct path: no alpha test, stencil or blending; every bound
    // target 32-bit BGRA; depth off or a D16 test.
    const DWORD* rs = call.state->renderStates;
    const SurfaceView& depth = call.depthTarget;
    bool depthTest = depth.bits && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    bool stencilTest =
        depth.bits && rs[D3DRS_STENCILENABLE] && GetFormatInfo(depth.format).stencilBits > 0;
    // Blending only as source alpha over the target.
    bool blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
    // MergeDirect has just this one blend formula written out and applies it to alpha too, hence
    // the exact factors, the ADD operation and no separate alpha.
    bool alphaOver = rs[D3DRS_SRCBLEND] == D3DBLEND_SRCALPHA &&
                     rs[D3DRS_DESTBLEND] == D3DBLEND_INVSRCALPHA &&
                     rs[D3DRS_BLENDOP] == D3DBLENDOP_ADD && !rs[D3DRS_SEPARATEALPHABLENDENABLE];
    direct_ = FastPathsEnabled() && (!blend || alphaOver) && !stencilTest &&
              (!depthTest || depth.format == D3DFMT_D16);
    uint32_t targets = call.pixelProgram ? kMaxRenderTargets : 1;
    // A target that is unbound or fully masked is never touched, so its format has no say. One
    // written target of another format, or one that cannot blend while blending is on, sends the
    // whole draw to the general path.
    for (uint32_t t = 0; t < targets; ++t) {
        const SurfaceView& target = call.colorTargets[t];
        DWORD mask = target.bits ? rs[kWriteMaskStates[t]] & 0xF : 0;
        if (mask && ((target.format != D3DFMT_A8R8G8B8 && target.format != D3DFMT_X8R8G8B8) ||
                     (blend && !GetFormatInfo(target.format).blendable)))
            direct_ = false;
    }
}

// Works a quad at a time: alpha test, depth and packed colours for four lanes together, then depth
// test and stores pixel by pixel. It relies on the constructor's checks: depth texels are two
// bytes, colour texels four, and no stencil is active. Quads are finished in batch order, so a
// later quad that overlaps an earlier one blends with, and is tested against, what the earlier one
// stored.
void OutputMerger::MergeDirect(const QuadBatch& batch, PixelResult& result) {
    const DWORD* rs = call_.state->renderStates;
    const SurfaceView& depth = call_.depthTarget;
    bool depthTest = depth.bits && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    bool depthWrite = depthTest && rs[D3DRS_ZWRITEENABLE];
    DWORD zfunc = rs[D3DRS_ZFUNC];
    bool alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
    DWORD alphaFunc = rs[D3DRS_ALPHAFUNC];
    uint32_t alphaRef = rs[D3DRS_ALPHAREF] & 0xFF;
    bool blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
    uint32_t targets = call_.pixelProgram ? kMaxRenderTargets : 1;
    struct Target {
        uint8_t* bits;
        uint32_t pitch, width, height;
        uint32_t keep;  // bytes of the stored texel the write mask keeps
        uint32_t force; // bits always set (the unused byte of X8R8G8B8)
        bool alpha;
    } out[kMaxRenderTargets];
    // Only targets with something to write are gathered in `out`, which may leave out numbers in
    // between; `targetIndex` leads from an entry back to its colours in `result`.
    uint32_t outCount = 0;
    uint32_t targetIndex[kMaxRenderTargets];
    for (uint32_t t = 0; t < targets; ++t) {
        const SurfaceView& target = call_.colorTargets[t];
        DWORD mask = target.bits ? rs[kWriteMaskStates[t]] & 0xF : 0;
        if (!mask)
            continue;
        // Write-mask bit c (red, green, blue, alpha) covers byte 2, 1, 0, 3.
        uint32_t write = (mask & 1 ? 0x00FF0000u : 0) | (mask & 2 ? 0x0000FF00u : 0) |
                         (mask & 4 ? 0x000000FFu : 0) | (mask & 8 ? 0xFF000000u : 0);
        bool alpha = target.format == D3DFMT_A8R8G8B8;
        // For X8R8G8B8 under mask 0x7, `write` is 0x00FFFFFF and `keep` is 0xFF000000, but `force`
        // then sets that top byte regardless of what was stored.
        out[outCount] = {target.bits,   target.pitch, target.width,
                         target.height, ~write,       alpha ? 0u : 0xFF000000u,
                         alpha};
        targetIndex[outCount++] = t;
    }
    for (uint32_t q = 0; q < batch.quadCount; ++q) {
        // Lanes 0 to 3 of a quad are top-left, top-right, bottom-left and bottom-right, so bit i
        // of `live` is the pixel at (i & 1, i >> 1) from the quad's corner.
        uint32_t l0 = q * 4;
        uint32_t live = 0;
        for (uint32_t i = 0; i < 4; ++i)
            live |= result.live[l0 + i] ? 1u << i : 0;
        if (alphaTest && live) {
            // The 8-bit alpha of render target 0 against the reference.
            I4 alpha = ToUnorm4(LoadF4(&result.color[0][3][l0]), 255.0f);
            // Clearing the bit before the depth stage keeps a rejected pixel from writing depth.
            // When all four go, the quad is left without any packing work.
            for (uint32_t i = 0; i < 4; ++i)
                if (!Compare<uint32_t>(alphaFunc, static_cast<uint32_t>(alpha[i]), alphaRef))
                    live &= ~(1u << i);
        }
        if (!live)
            continue;
        I4 z = {};
        if (depthTest)
            z = ToUnorm4(LoadF4(&result.depth[l0]), 65535.0f);
        U4 packed[kMaxRenderTargets];
        // Colours are worked out for all four lanes, dead ones included, because the vector code
        // gains nothing by skipping one. Only lanes that stay live are stored below.
        for (uint32_t k = 0; k < outCount; ++k) {
            uint32_t t = targetIndex[k];
            F4 src[4];
            for (int c = 0; c < 4; ++c)
                src[c] = LoadF4(&result.color[t][c][l0]);
            if (blend) {
                // source * alpha + target * (1 - alpha), per channel, alpha included.
                U4 stored = {};
                // Only live pixels inside the target are read. The other lanes keep a zero texel,
                // and their blended result is never stored. A negative coordinate turns into a
                // huge unsigned one and fails the same bounds check. The read comes before the
                // depth test, which is harmless because the pixels of a quad are distinct and
                // nothing of this quad has been stored yet.
                for (uint32_t i = 0; i < 4; ++i) {
                    uint32_t x = static_cast<uint32_t>(batch.x[q]) + (i & 1);
                    uint32_t y = static_cast<uint32_t>(batch.y[q]) + (i >> 1);
                    if ((live & (1u << i)) && x < out[k].width && y < out[k].height) {
                        uint32_t texel;
                        std::memcpy(&texel,
                                    out[k].bits + static_cast<size_t>(y) * out[k].pitch + 4u * x,
                                    4);
                        stored[i] = texel;
                    }
                }
                F4 dst[4];
                dst[0] = ToFloat((I4)((stored >> 16) & 0xFF)) / Splat(255.0f);
                dst[1] = ToFloat((I4)((stored >> 8) & 0xFF)) / Splat(255.0f);
                dst[2] = ToFloat((I4)(stored & 0xFF)) / Splat(255.0f);
                // The unused byte of X8R8G8B8 counts as an alpha of one, whatever the memory
                // holds.
                dst[3] = out[k].alpha ? ToFloat((I4)(stored >> 24)) / Splat(255.0f) : Splat(1.0f);
                // Alpha goes through the same formula as colour: 0.5 over a stored 1.0 gives 0.5 *
                // 0.5 + 1.0 * 0.5 = 0.75. Both factors are copies, so overwriting src[3] in the
                // loop cannot disturb them.
                F4 fs = src[3], fd = Splat(1.0f) - src[3];
                for (int c = 0; c < 4; ++c)
                    src[c] = src[c] * fs + dst[c] * fd;
            }
            I4 r = ToUnorm4(src[0], 255.0f);
            I4 g = ToUnorm4(src[1], 255.0f);
            I4 b = ToUnorm4(src[2], 255.0f);
            I4 a = out[k].alpha ? ToUnorm4(src[3], 255.0f) : SplatI(255);
            // One 32-bit value per lane, alpha in the top byte: red 255, green 128, blue 0 and
            // alpha 255 pack to 0xFFFF8000.
            packed[k] = (U4)a << 24 | (U4)r << 16 | (U4)g << 8 | (U4)b;
        }
        for (uint32_t i = 0; i < 4; ++i) {
            if (!(live & (1u << i)))
                continue;
            uint32_t x = static_cast<uint32_t>(batch.x[q]) + (i & 1);
            uint32_t y = static_cast<uint32_t>(batch.y[q]) + (i >> 1);
            if (depthTest) {
                // Outside a smaller depth buffer the pixel is dropped altogether, colour included,
                // just as Merge does it.
                if (x >= depth.width || y >= depth.height)
                    continue;
                uint8_t* texel = depth.bits + static_cast<size_t>(y) * depth.pitch + 2u * x;
                uint16_t stored;
                std::memcpy(&stored, texel, 2);
                uint32_t zi = static_cast<uint32_t>(z[i]);
                if (!Compare<uint32_t>(zfunc, zi, stored))
                    continue;
                // Depth is stored before the colour targets are looked at, so a pixel that passes
                // updates it even where every colour target is masked or too small.
                if (depthWrite) {
                    uint16_t z16 = static_cast<uint16_t>(zi);
                    std::memcpy(texel, &z16, 2);
                }
            }
            for (uint32_t k = 0; k < outCount; ++k) {
                const Target& t = out[k];
                // A smaller colour target only misses its own store; the remaining targets still
                // receive the pixel.
                if (x >= t.width || y >= t.height)
                    continue;
                uint8_t* texel = t.bits + static_cast<size_t>(y) * t.pitch + 4u * x;
                uint32_t value = packed[k][i];
                // With nothing to keep, the old texel need not be read at all.
                if (t.keep) {
                    uint32_t old;
                    std::memcpy(&old, texel, 4);
                    value = (value & ~t.keep) | (old & t.keep);
                }
                value |= t.force;
                std::memcpy(texel, &value, 4);
            }
        }
    }
}

// Packs a draw's single colour ahead of time for the two MergeConstant overloads, which use only
// what is left in the constant members. Only lane 0 of `result` is read, so every pixel of the
// draw must have that same colour. False means this route does not fit the draw and the constants
// must not be used. True holds even when the alpha test rejects the draw, which then simply draws
// nothing.
bool OutputMerger::PrepareConstant(const PixelResult& result) {
    const DWORD* rs = call_.state->renderStates;
    const SurfaceView& depth = call_.depthTarget;
    bool depthTest = depth.bits && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    // A depth test or a blend makes the outcome depend on what each pixel already holds, so no
    // single texel value could stand for the draw.
    if (!direct_ || depthTest || rs[D3DRS_ALPHABLENDENABLE])
        return false;
    // The alpha test decides for the whole draw, on lane 0's 8-bit alpha as
    // MergeDirect computes it.
    constantDrawn_ = true;
    if (rs[D3DRS_ALPHATESTENABLE]) {
        I4 alpha = ToUnorm4(LoadF4(&result.color[0][3][0]), 255.0f);
        constantDrawn_ = Compare<uint32_t>(rs[D3DRS_ALPHAFUNC], static_cast<uint32_t>(alpha[0]),
                                           rs[D3DRS_ALPHAREF] & 0xFF);
    }
    // Each written target's texel, packed as MergeDirect packs it.
    constantCount_ = 0;
    uint32_t targets = call_.pixelProgram ? kMaxRenderTargets : 1;
    for (uint32_t t = 0; t < targets; ++t) {
        const SurfaceView& target = call_.colorTargets[t];
        DWORD mask = target.bits ? rs[kWriteMaskStates[t]] & 0xF : 0;
        if (!mask)
            continue;
        uint32_t write = (mask & 1 ? 0x00FF0000u : 0) | (mask & 2 ? 0x0000FF00u : 0) |
                         (mask & 4 ? 0x000000FFu : 0) | (mask & 8 ? 0xFF000000u : 0);
        bool alpha = target.format == D3DFMT_A8R8G8B8;
        I4 r = ToUnorm4(LoadF4(&result.color[t][0][0]), 255.0f);
        I4 g = ToUnorm4(LoadF4(&result.color[t][1][0]), 255.0f);
        I4 b = ToUnorm4(LoadF4(&result.color[t][2][0]), 255.0f);
        I4 a = alpha ? ToUnorm4(LoadF4(&result.color[t][3][0]), 255.0f) : SplatI(255);
        U4 packed = (U4)a << 24 | (U4)r << 16 | (U4)g << 8 | (U4)b;
        // The unused byte of X8R8G8B8 is always set, whatever the mask keeps.
        uint32_t force = alpha ? 0u : 0xFF000000u;
        // The value is masked and forced here, which leaves `value | (old & keep)` for each pixel.
        // The forced byte is taken out of `keep`: X8R8G8B8 under mask 0x7 or 0xF ends with a
        // `keep` of 0 and needs no read, while a mask of red alone keeps 0x0000FFFF.
        constant_[constantCount_++] = {target.bits,   target.pitch,    target.width,
                                       target.height, ~write & ~force, (packed[0] & write) | force};
    }
    return true;
}

// Needs a PrepareConstant that returned true. Pixels come from the batch's coverage bits, since no
// per-pixel shading result exists to consult.
void OutputMerger::MergeConstant(const QuadBatch& batch) {
    if (!constantDrawn_)
        return;
    for (uint32_t q = 0; q < batch.quadCount; ++q) {
        uint32_t coverage = batch.coverage[q];
        if (constantCount_ == 1 && coverage == 0xF) {
            // A whole quad inside the one target: two pixel pairs, each
            // read and written as eight bytes.
            const ConstantTarget& t = constant_[0];
            uint32_t x = static_cast<uint32_t>(batch.x[q]), y = static_cast<uint32_t>(batch.y[q]);
            // Both columns and both rows must fit, as each store covers two texels. A quad that
            // reaches past the right or bottom edge goes to the loop below, which checks pixel by
            // pixel.
            if (x + 1 < t.width && y + 1 < t.height) {
                // Both halves of the eight bytes are the same texel, so the order of the halves in
                // memory does not matter.
                uint64_t keep = uint64_t{t.keep} << 32 | t.keep;
                uint64_t value = uint64_t{t.value} << 32 | t.value;
                for (uint32_t row = 0; row < 2; ++row) {
                    uint8_t* texels = t.bits + static_cast<size_t>(y + row) * t.pitch + 4u * x;
                    uint64_t pair = value;
                    if (keep) {
                        uint64_t old;
                        std::memcpy(&old, texels, 8);
                        pair |= old & keep;
                    }
                    std::memcpy(texels, &pair, 8);
                }
                continue;
            }
        }
        for (uint32_t i = 0; i < 4; ++i) {
            if (!(coverage & (1u << i)))
                continue;
            uint32_t x = static_cast<uint32_t>(batch.x[q]) + (i & 1);
            uint32_t y = static_cast<uint32_t>(batch.y[q]) + (i >> 1);
            for (uint32_t k = 0; k < constantCount_; ++k) {
                const ConstantTarget& t = constant_[k];
                if (x >= t.width || y >= t.height)
                    continue;
                uint8_t* texel = t.bits + static_cast<size_t>(y) * t.pitch + 4u * x;
                uint32_t value = t.value;
                if (t.keep) {
                    uint32_t old;
                    std::memcpy(&old, texel, 4);
                    // `value` has no bits in common with `keep`, so OR is enough to join them.
                    // Writing a pixel twice gives the same texel as writing it once.
                    value |= old & t.keep;
                }
                std::memcpy(texel, &value, 4);
            }
        }
    }
}

namespace {

// Texels x0..x1 of a row: value | (old & keep), four at a time.
void FillSpan(uint8_t* row, uint32_t x0, uint32_t x1, uint32_t keep, uint32_t value) {
    uint8_t* p = row + 4u * x0;
    uint32_t n = x1 - x0 + 1;
    const U4 keep4 = U4{keep, keep, keep, keep}, value4 = U4{value, value, value, value};
    // A full overwrite is split off so that it only stores and never loads the target.
    if (keep == 0) {
        for (; n >= 4; n -= 4, p += 16)
            std::memcpy(p, &value4, 16);
        for (; n > 0; --n, p += 4)
            std::memcpy(p, &value, 4);
        return;
    }
    for (; n >= 4; n -= 4, p += 16) {
        U4 old;
        std::memcpy(&old, p, 16);
        old = (old & keep4) | value4;
        std::memcpy(p, &old, 16);
    }
    for (; n > 0; --n, p += 4) {
        uint32_t old;
        std::memcpy(&old, p, 4);
        old = (old & keep) | value;
        std::memcpy(p, &old, 4);
    }
}

} // namespace

// Needs a PrepareConstant that returned true, like the batch overload, but receives the coverage
// of the whole draw, so each covered pixel is written once however many triangles share it.
void OutputMerger::MergeConstant(CoverageMask& mask) {
    mask.Drain([&](int64_t y, int64_t x0, int64_t x1) {
        // The test sits inside the callback because Drain also empties the mask. Returning before
        // the drain would leave the marks in place and make the next Reset clear the entire
        // buffer.
        if (!constantDrawn_)
            return;
        for (uint32_t k = 0; k < constantCount_; ++k) {
            const ConstantTarget& t = constant_[k];
            // The clip rectangle lies within every target; checked all the same.
            if (y < 0 || x0 < 0 || y >= t.height || x0 >= t.width)
                continue;
            // A run that sticks out on the right is cut at the target's last column instead of
            // being dropped.
            const int64_t end = std::min<int64_t>(x1, int64_t{t.width} - 1);
            FillSpan(t.bits + static_cast<size_t>(y) * t.pitch, static_cast<uint32_t>(x0),
                     static_cast<uint32_t>(end), t.keep, t.value);
        }
    });
}

// The general path goes lane by lane and takes any mix of states and formats. For the draws that
// MergeDirect accepts, both must give the same bytes, so a change to rounding, test order or
// bounds handling in one belongs in the other.
void OutputMerger::Merge(const QuadBatch& batch, PixelResult& result) {
    if (direct_) {
        MergeDirect(batch, result);
        return;
    }
    const DWORD* rs = call_.state->renderStates;
    const SurfaceView& depth = call_.depthTarget;
    bool depthTest = depth.bits && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    bool depthWrite = depthTest && rs[D3DRS_ZWRITEENABLE];
    const FormatInfo& depthInfo = GetFormatInfo(depth.format);
    bool stencilTest = depth.bits && rs[D3DRS_STENCILENABLE] && depthInfo.stencilBits > 0;
    // An 8-bit stencil gives 255; a format without stencil bits gives 0, and `stencilTest` is then
    // false.
    uint32_t stencilMax = (1u << depthInfo.stencilBits) - 1;
    bool alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
    bool blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
    uint32_t lanes = batch.quadCount * 4;
    // The fixed-function stages produce one colour, for render target 0.
    uint32_t targets = call_.pixelProgram ? kMaxRenderTargets : 1;
    const FormatInfo* targetInfo[kMaxRenderTargets];
    DWORD writeMasks[kMaxRenderTargets];
    for (uint32_t t = 0; t < targets; ++t) {
        targetInfo[t] = &GetFormatInfo(call_.colorTargets[t].format);
        writeMasks[t] = call_.colorTargets[t].bits ? rs[kWriteMaskStates[t]] & 0xF : 0;
    }

    for (uint32_t l = 0; l < lanes; ++l) {
        if (!result.live[l])
            continue;
        // Lane 6 is lane 2 of quad 1: l / 4 = 1 picks the quad, l & 1 = 0 the left column and (l
        // >> 1) & 1 = 1 the lower row.
        int32_t x = batch.x[l / 4] + static_cast<int32_t>(l & 1);
        int32_t y = batch.y[l / 4] + static_cast<int32_t>((l >> 1) & 1);

        // Alpha test: the 8-bit alpha against the reference.
        if (alphaTest) {
            uint32_t alpha = ToUnorm(result.color[0][3][l], 255);
            if (!Compare<uint32_t>(rs[D3DRS_ALPHAFUNC], alpha, rs[D3DRS_ALPHAREF] & 0xFF))
                continue;
        }

        // Stencil and depth tests.
        if (depthTest || stencilTest) {
            if (static_cast<uint32_t>(x) >= depth.width || static_cast<uint32_t>(y) >= depth.height)
                continue; // outside a smaller depth buffer: nothing to test against
            uint8_t* texel = depth.bits + static_cast<size_t>(y) * depth.pitch +
                             static_cast<size_t>(x) * depthInfo.bytes;
            // Loaded once, before any store, because all three outcomes (stencil fail, depth fail
            // and pass) derive the new value from it.
            uint32_t stencil = stencilTest ? LoadStencil(depth.format, texel) : 0;
            DWORD stencilRef = rs[D3DRS_STENCILREF];
            if (stencilTest) {
                uint32_t mask = rs[D3DRS_STENCILMASK] & stencilMax;
                // The masked reference is the left operand, so D3DCMP_LESS passes when the
                // reference is less than the stored stencil: 1 against 2 passes, 2 against 1 does
                // not.
                bool pass =
                    Compare<uint32_t>(rs[D3DRS_STENCILFUNC], stencilRef & mask, stencil & mask);
                if (!pass) {
                    uint32_t next =
                        StencilOp(rs[D3DRS_STENCILFAIL], stencil, stencilRef, stencilMax);
                    // Only bits in the write mask change: a stored 0xA5 with a new value of 0x5A
                    // under mask 0x0F becomes 0xAA. The pixel ends here, without a depth test or
                    // any colour.
                    uint32_t wm = rs[D3DRS_STENCILWRITEMASK];
                    StoreStencil(depth.format, texel, (stencil & ~wm) | (next & wm));
                    continue;
                }
            }
            if (depthTest) {
                // D16, the common case, without the format dispatch.
                bool d16 = depth.format == D3DFMT_D16;
                // The new depth is quantised first and compared as an integer, so precision the
                // format cannot hold never decides the test. In D16 a depth of 0.5 becomes 0.5 *
                // 65535 + 0.5 = 32768.
                uint32_t z = d16 ? ToUnorm(result.depth[l], 65535)
                                 : QuantizeDepth(depth.format, result.depth[l]);
                uint16_t stored16 = 0;
                if (d16)
                    std::memcpy(&stored16, texel, 2);
                uint32_t stored = d16 ? stored16 : LoadDepth(depth.format, texel);
                if (!Compare<uint32_t>(rs[D3DRS_ZFUNC], z, stored)) {
                    // A pixel hidden by depth can still change the stencil through its own
                    // operation, but leaves depth and colour alone.
                    if (stencilTest) {
                        uint32_t next =
                            StencilOp(rs[D3DRS_STENCILZFAIL], stencil, stencilRef, stencilMax);
                        uint32_t wm = rs[D3DRS_STENCILWRITEMASK];
                        StoreStencil(depth.format, texel, (stencil & ~wm) | (next & wm));
                    }
                    continue;
                }
                if (depthWrite && d16) {
                    uint16_t z16 = static_cast<uint16_t>(z);
                    std::memcpy(texel, &z16, 2);
                } else if (depthWrite) {
                    StoreDepth(depth.format, texel, z);
                }
            }
            // Reached when the depth test passed or is off, so a stencil-only draw uses the pass
            // operation too.
            if (stencilTest) {
                uint32_t next = StencilOp(rs[D3DRS_STENCILPASS], stencil, stencilRef, stencilMax);
                uint32_t wm = rs[D3DRS_STENCILWRITEMASK];
                StoreStencil(depth.format, texel, (stencil & ~wm) | (next & wm));
            }
        }

        // Blend and write each bound target through its write mask.
        for (uint32_t t = 0; t < targets; ++t) {
            const SurfaceView& target = call_.colorTargets[t];
            DWORD writeMask = writeMasks[t];
            if (!writeMask || static_cast<uint32_t>(x) >= target.width ||
                static_cast<uint32_t>(y) >= target.height)
                continue;
            const FormatInfo& info = *targetInfo[t];
            uint8_t* texel = target.bits + static_cast<size_t>(y) * target.pitch +
                             static_cast<size_t>(x) * info.bytes;
            float src[4] = {result.color[t][0][l], result.color[t][1][l], result.color[t][2][l],
                            result.color[t][3][l]};
            // The common opaque write needs nothing from the old texel and skips the format
            // dispatch of EncodeColor.
            if (writeMask == 0xF && !blend &&
                (target.format == D3DFMT_A8R8G8B8 || target.format == D3DFMT_X8R8G8B8)) {
                uint32_t alpha = target.format == D3DFMT_A8R8G8B8 ? ToUnorm(src[3], 255) : 255;
                uint32_t packed = alpha << 24 | ToUnorm(src[0], 255) << 16 |
                                  ToUnorm(src[1], 255) << 8 | ToUnorm(src[2], 255);
                std::memcpy(texel, &packed, 4);
                continue;
            }
            float out[4];
            // The old texel is decoded only when blending or a partial write mask will use it. A
            // format that cannot blend is treated as if blending were off, for that target alone.
            bool needDst = (blend && info.blendable) || writeMask != 0xF;
            float dst[4] = {0, 0, 0, 0};
            if (needDst)
                DecodeColor(target.format, texel, dst);
            if (blend && info.blendable)
                Blend(rs, src, dst, out);
            else
                std::memcpy(out, src, sizeof(out));
            // Masked channels are put back after blending, so they come from the stored colour and
            // not from the blend result. EncodeColor then writes the texel as a whole.
            if (writeMask != 0xF)
                for (int c = 0; c < 4; ++c)
                    if (!(writeMask & (1u << c)))
                        out[c] = dst[c];
            EncodeColor(target.format, out, texel);
        }
    }
}

} // namespace rb::d3d9::soft
