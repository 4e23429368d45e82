// Texture sampling for the fixed-function stages and the shader interpreter.
#pragma once

#include "platform/d3d9/soft/pipeline.h"
#include "platform/shader/interpreter.h"

#include <cstdint>

namespace rb::d3d9::soft {

// Samples `count` lanes of a 2D texture. Coordinates are normalised (texel
// centres at (i + 0.5) / size); derivatives are d(u, v)/d(screen x) and
// d(u, v)/d(screen y) per lane and choose the level of detail, unless
// `explicitLod` is given (then it is the level per lane). `lodBias` (may be
// null) is added per lane. Lanes whose `active` entry is 0 are skipped when
// `active` is given. A texture view with no levels reads (0, 0, 0, 1).
struct SampleLanes {
    const float* u = nullptr;
    const float* v = nullptr;
    const float* dudx = nullptr;
    const float* dvdx = nullptr;
    const float* dudy = nullptr;
    const float* dvdy = nullptr;
    const float* explicitLod = nullptr;
    const float* lodBias = nullptr;
    const int32_t* active = nullptr;
    uint32_t count = 0;
    float* out[4] = {};
    // Nothing reads the alpha: it may come back as 1 instead of the texel's.
    bool alphaUnused = false;
};

void SampleTexture(const TextureView& texture, const DWORD* samplerStates,
                   const SampleLanes& lanes);

// Whether clamped point sampling of 32-bit texels may take eight lanes at a
// time where the processor has AVX2 (on unless turned off), so that tests
// can compare it with the four-lane form. Not for use while draws run.
void SetEightLanePointSamplingEnabled(bool enabled);

// The interpreter's sampler callback: program sampler slot s reads the
// texture and sampler states of device slot `slotBase` + s.
class ProgramSampler final : public shader::TextureSampler {
public:
    ProgramSampler(const DrawCall& call, uint32_t slotBase) : call_(call), slotBase_(slotBase) {}
    void SampleBatch(const shader::SampleRequest& request) override;
    bool UsesDerivatives(uint8_t slot) override;

private:
    // How a program slot samples, found on its first request: a draw's textures and
    // states do not change while its programs run.
    enum class Route : uint8_t { Unknown, General, ClampedPoint, ClampedLinear };
    struct SlotRoute {
        Route route = Route::Unknown;
        bool alpha = false;
        bool eightLanes = false; // ClampedPoint: eight lanes at a time
        const TextureView::Level* level = nullptr;
    };
    const DrawCall& call_;
    uint32_t slotBase_;
    SlotRoute routes_[shader::kMaxSamplers];
};

} // namespace rb::d3d9::soft
