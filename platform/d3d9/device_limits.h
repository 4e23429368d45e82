// The software device's limits, in one place. Caps, argument checks and the
// fixed-size arrays of the pipeline state all read these constants.
#pragma once

#include <cstdint>

namespace rb::d3d9 {

inline constexpr uint32_t kMaxRenderTargets = 4;
inline constexpr uint32_t kMaxTextureStages = 8;
inline constexpr uint32_t kMaxPixelSamplers = 16;
inline constexpr uint32_t kMaxVertexSamplers = 4;
// Sampler slots: 0..15 pixel samplers, then the displacement-map sampler and
// the four vertex samplers (D3DDMAPSAMPLER..D3DVERTEXTEXTURESAMPLER3).
inline constexpr uint32_t kSamplerSlots = kMaxPixelSamplers + 1 + kMaxVertexSamplers;
inline constexpr uint32_t kMaxStreams = 16;
inline constexpr uint32_t kMaxStreamStride = 508;
inline constexpr uint32_t kMaxTextureSize = 4096;
inline constexpr uint32_t kMaxTexCoordSets = 8;
inline constexpr uint32_t kMaxWorldMatrices = 4;
inline constexpr uint32_t kMaxActiveLights = 8;
// Largest point size (points and point sprites, in pixels).
inline constexpr float kMaxPointSize = 256.0f;
inline constexpr uint32_t kMaxClipPlanes = 6;
inline constexpr uint32_t kMaxVertexShaderConstF = 256;
inline constexpr uint32_t kMaxPixelShaderConstF = 224;
inline constexpr uint32_t kMaxShaderConstI = 16;
inline constexpr uint32_t kMaxShaderConstB = 16;
inline constexpr uint32_t kMaxPrimitiveCount = 0x00FFFFFF;
inline constexpr uint32_t kMaxVertexIndex = 0x00FFFFFF;
inline constexpr uint32_t kMaxMultisampleQuality = 1;

// Largest value of each state enumeration the device stores (array sizes).
inline constexpr uint32_t kRenderStateCount = 210; // D3DRS_BLENDOPALPHA + 1
inline constexpr uint32_t kStageStateCount = 33;   // D3DTSS_CONSTANT + 1
inline constexpr uint32_t kSamplerStateCount = 14; // D3DSAMP_DMAPOFFSET + 1

// Interpolated attributes between vertex and pixel stage: COLOR0, COLOR1,
// TEXCOORD0..7, FOG.
inline constexpr uint32_t kVaryingColor0 = 0;
inline constexpr uint32_t kVaryingColor1 = 1;
inline constexpr uint32_t kVaryingTexCoord0 = 2;
inline constexpr uint32_t kVaryingFog = kVaryingTexCoord0 + kMaxTexCoordSets;
inline constexpr uint32_t kVaryingCount = kVaryingFog + 1;

// Rasteriser: sub-pixel precision of snapped vertex positions, and the guard
// band (in multiples of w) that clip-space x and y are clipped to so that
// snapped coordinates stay within range.
inline constexpr int kSubPixelBits = 8;
inline constexpr float kGuardBand = 16.0f;

// Pixels shaded together: whole 2x2 quads, up to this many per batch.
inline constexpr uint32_t kQuadsPerBatch = 16;
inline constexpr uint32_t kLanesPerBatch = kQuadsPerBatch * 4;

static_assert(kVaryingCount <= 16, "varyings fit the pixel stage's input registers");
static_assert(kMaxTextureStages <= kMaxPixelSamplers);

} // namespace rb::d3d9
