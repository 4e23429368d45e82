// Texture sampling and screen-space derivatives.
//
// Pixel batches are 2x2 quads: lane 4k is the top-left, 4k+1 top-right, 4k+2 bottom-left,
// 4k+3 bottom-right pixel. Derivatives are the differences inside the lane's own row
// (d/dx) or column (d/dy) of its quad, so both pixels of a row share one d/dx.
#include "platform/shader/interpreter_state.h"

#include <cstring>

namespace rb::shader {

namespace {

// d/dx and d/dy of one lane array, for every lane of every quad.
void QuadDifferences(size_t n, const float* v, float* ddx, float* ddy) {
    for (size_t q = 0; q < n; q += 4) {
        float dx0 = v[q + 1] - v[q];
        float dx1 = v[q + 3] - v[q + 2];
        float dy0 = v[q + 2] - v[q];
        float dy1 = v[q + 3] - v[q + 1];
        if (ddx) {
            ddx[q] = ddx[q + 1] = dx0;
            ddx[q + 2] = ddx[q + 3] = dx1;
        }
        if (ddy) {
            ddy[q] = ddy[q + 2] = dy0;
            ddy[q + 1] = ddy[q + 3] = dy1;
        }
    }
}

uint32_t Dimensions(TextureKind kind) {
    switch (kind) {
    case TextureKind::Tex1D:
        return 1;
    case TextureKind::Tex2D:
        return 2;
    default:
        return 3;
    }
}

// Copies the first `dims` components of a fetched operand into lane arrays.
void CopyComponents(InterpreterState& s, const Fetched& f, uint32_t dims, LaneVec4& out) {
    for (uint32_t c = 0; c < dims; ++c) {
        float* o = out.c[c];
        if (f.uniform) {
            lanes::Apply(s.lanes, o, lanes::Identity, lanes::Uniform{f.u[c]});
        } else {
            lanes::Apply(s.lanes, o, lanes::Identity, lanes::Varying{f.p[c]});
        }
    }
}

// The sampler's answer for a slot, asked once per run: the device's sampler states do not
// change while a program runs.
bool SamplerUsesDerivatives(InterpreterState& s, uint8_t slot) {
    if (slot >= kMaxSamplers) {
        return s.context->sampler->UsesDerivatives(slot);
    }
    if (s.usesDerivatives[slot] < 0) {
        s.usesDerivatives[slot] = s.context->sampler->UsesDerivatives(slot) ? 1 : 0;
    }
    return s.usesDerivatives[slot] != 0;
}

} // namespace

void ExecuteDerivative(InterpreterState& s, const Instruction& in, const Decoded& d) {
    const Fetched& a = Operand(s, in, d, 0, in.dst.mask);
    bool x = in.op == Opcode::Ddx;
    for (uint32_t c = 0; c < 4; ++c) {
        if (!(in.dst.mask & (1u << c))) {
            continue;
        }
        float* o = s.result.c[c];
        if (a.uniform) {
            // A uniform value does not change across the quad; keep the signed zero that
            // the subtraction of two equal values gives.
            lanes::Apply(s.lanes, o, lanes::Identity, lanes::Uniform{a.u[c] - a.u[c]});
        } else {
            QuadDifferences(s.lanes, a.p[c], x ? o : nullptr, x ? nullptr : o);
        }
    }
    CommitResult(s, in.dst, s.result);
}

namespace {

// The general path below for a plain sample with every lane running: the coordinates are
// read where they are and the samples go straight into the destination.
void SampleInPlace(InterpreterState& s, const Instruction& in, const Decoded& d) {
    SampleRequest request;
    request.slot = in.sampler;
    request.kind = TextureKind::Tex2D;
    request.mode = LodMode::Implicit;
    request.count = s.count;
    request.coord[0] = d.src[0].p[0];
    request.coord[1] = d.src[0].p[1];
    request.coord[2] = s.zeros;
    if (SamplerUsesDerivatives(s, in.sampler)) {
        for (uint32_t c = 0; c < 2; ++c) {
            QuadDifferences(s.lanes, request.coord[c], s.texDdx.c[c], s.texDdy.c[c]);
            request.ddx[c] = s.texDdx.c[c];
            request.ddy[c] = s.texDdy.c[c];
        }
        request.ddx[2] = request.ddy[2] = s.zeros;
    }
    request.active = s.realLanes;
    request.everyLane = true;
    for (uint32_t c = 0; c < 4; ++c) {
        request.out[c] = d.out[c];
    }
    s.context->sampler->SampleBatch(request);
}

} // namespace

void ExecuteTexture(InterpreterState& s, const Instruction& in, const Decoded& d) {
    if (d.plainSample && s.allActive && s.context->sampler) {
        SampleInPlace(s, in, d);
        return;
    }
    const TextureKind kind = d.kind;
    const uint32_t dims = Dimensions(kind);
    const uint8_t dimMask = static_cast<uint8_t>((1u << dims) - 1);
    const bool proj = in.op == Opcode::TexProj;
    const size_t n = s.lanes;

    // With every lane running and all four components written as they are, the samples
    // go straight into the destination.
    LaneVec4* direct = nullptr;
    if (s.allActive && s.context->sampler && in.dst.mask == kMaskAll && !in.dst.saturate &&
        in.dst.rel == RelKind::None) {
        if (in.dst.file == RegFile::Temp && in.dst.index < s.program->numTemps) {
            direct = &s.temps[in.dst.index];
        } else if (in.dst.file == RegFile::Output &&
                   in.dst.index < s.program->outputRegisterCount) {
            direct = &s.batch->outputs[in.dst.index];
        }
    }

    // Coordinates, divided by w for projective sampling. Per-lane coordinates are read
    // where they are unless the samples would overwrite them as they are read.
    const Fetched& coord = Operand(s, in, d, 0, proj ? (dimMask | kMaskW) : dimMask);
    const float* coords[3] = {s.zeros, s.zeros, s.zeros};
    bool inPlace = !proj && !coord.uniform;
    for (uint32_t c = 0; inPlace && direct && c < dims; ++c) {
        for (uint32_t k = 0; k < 4; ++k) {
            inPlace = inPlace && coord.p[c] != direct->c[k];
        }
    }
    if (inPlace) {
        for (uint32_t c = 0; c < dims; ++c) {
            coords[c] = coord.p[c];
        }
    } else {
        CopyComponents(s, coord, dims, s.texCoord);
        for (uint32_t c = 0; c < dims; ++c) {
            coords[c] = s.texCoord.c[c];
        }
    }
    if (proj) {
        const Fetched& w = coord;
        for (uint32_t c = 0; c < dims; ++c) {
            float* o = s.texCoord.c[c];
            auto divide = [](float x, float q) { return x / q; };
            if (w.uniform) {
                lanes::Apply(n, o, divide, lanes::Varying{o}, lanes::Uniform{w.u[3]});
            } else {
                lanes::Apply(n, o, divide, lanes::Varying{o}, lanes::Varying{w.p[3]});
            }
        }
    }

    SampleRequest request;
    request.slot = in.sampler;
    request.kind = kind;
    request.count = s.count;
    for (uint32_t c = 0; c < 3; ++c) {
        request.coord[c] = coords[c];
    }
    switch (in.op) {
    case Opcode::TexBias:
        request.mode = LodMode::Bias;
        break;
    case Opcode::TexLod:
        request.mode = LodMode::Explicit;
        break;
    case Opcode::TexGrad:
        request.mode = LodMode::Gradient;
        break;
    default:
        request.mode = LodMode::Implicit;
        break;
    }
    if (request.mode == LodMode::Bias || request.mode == LodMode::Explicit) {
        const Fetched& lod = Operand(s, in, d, 1, kMaskX);
        float* o = s.texLod;
        if (lod.uniform) {
            lanes::Apply(n, o, lanes::Identity, lanes::Uniform{lod.u[0]});
        } else {
            std::memcpy(o, lod.p[0], n * sizeof(float));
        }
        request.lod = o;
    }
    if (request.mode == LodMode::Gradient) {
        CopyComponents(s, Operand(s, in, d, 1, dimMask), dims, s.texDdx);
        CopyComponents(s, Operand(s, in, d, 2, dimMask), dims, s.texDdy);
    }
    const bool derivatives = request.mode == LodMode::Gradient ||
                             (request.mode != LodMode::Explicit &&
                              (!s.context->sampler || SamplerUsesDerivatives(s, in.sampler)));
    if (derivatives && request.mode != LodMode::Gradient) {
        for (uint32_t c = 0; c < dims; ++c) {
            QuadDifferences(n, coords[c], s.texDdx.c[c], s.texDdy.c[c]);
        }
    }
    if (derivatives) {
        for (uint32_t c = 0; c < 3; ++c) {
            request.ddx[c] = c < dims ? s.texDdx.c[c] : s.zeros;
            request.ddy[c] = c < dims ? s.texDdy.c[c] : s.zeros;
        }
    }

    // Only real lanes that execute need a result.
    if (s.allActive) {
        request.active = s.realLanes;
        request.everyLane = true;
    } else {
        for (size_t l = 0; l < n; ++l) {
            s.samplerActive[l] = s.exec[l] & s.realLanes[l];
        }
        request.active = s.samplerActive;
    }
    if (direct) {
        for (uint32_t c = 0; c < 4; ++c) {
            request.out[c] = direct->c[c];
        }
        s.context->sampler->SampleBatch(request);
        return;
    }
    for (uint32_t c = 0; c < 4; ++c) {
        request.out[c] = s.result.c[c];
        std::memset(s.result.c[c], 0, n * sizeof(float));
    }
    if (s.context->sampler) {
        s.context->sampler->SampleBatch(request);
    }
    CommitResult(s, in.dst, s.result);
}

} // namespace rb::shader
