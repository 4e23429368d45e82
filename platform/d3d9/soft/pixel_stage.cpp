// The pixel stage: fixed-function texture stages, or a pixel program.
//
// Sections:
//   1. Set-up: which stages run and which attributes they read
//   2. Fixed-function texture stages
//   3. Pixel programs

#include "platform/d3d9/soft/fast_paths.h"
#include "platform/d3d9/soft/sampler.h"
#include "platform/d3d9/soft/simd.h"
#include "platform/d3d9/soft/stages.h"

#include <algorithm>
#include <cstring>

namespace rb::d3d9::soft {

namespace {

// Only the low 16 bits name the coordinate set; Direct3D's coordinate generation flags above them
// are dropped. A set out of range falls back to set 0, which keeps the result usable as a bit
// number in needed_ and as an index into batch.v. For example 0x10002 selects set 2.
uint32_t TexCoordVarying(DWORD index) {
    uint32_t set = index & 0xFFFF;
    return kVaryingTexCoord0 + (set < kMaxTexCoordSets ? set : 0);
}

// Reorders a packed ARGB colour into r, g, b, a floats from 0 to 1. The top byte needs no mask
// because DWORD is unsigned: 0x80FF0000 gives 1, 0, 0 and about 0.502.
void ColorOf(DWORD c, float out[4]) {
    out[0] = ((c >> 16) & 0xFF) / 255.0f;
    out[1] = ((c >> 8) & 0xFF) / 255.0f;
    out[2] = (c & 0xFF) / 255.0f;
    out[3] = (c >> 24) / 255.0f;
}

} // namespace

// ---------------------------------------------------------------------------
// 1. Set-up
// ---------------------------------------------------------------------------

PixelStage::PixelStage(const DrawCall& call, shader::Interpreter& interpreter)
    : call_(call), interpreter_(interpreter) {
    const PipelineState& st = *call.state;
    if (call.pixelProgram) {
        // Bit i of needed_ stands for batch.v[i]. This mapping must agree with the slot choice in
        // RunProgram, or a program would read an attribute that was never requested. Position and
        // facing inputs set no bit, since RunProgram derives them from the quad itself.
        for (const shader::RegisterBinding& b : call.pixelProgram->inputs) {
            if (b.semantic == shader::Semantic::Color && b.semanticIndex < 2)
                needed_ |= 1u << (kVaryingColor0 + b.semanticIndex);
            else if (b.semantic == shader::Semantic::TexCoord && b.semanticIndex < kMaxTexCoordSets)
                needed_ |= 1u << (kVaryingTexCoord0 + b.semanticIndex);
            else if (b.semantic == shader::Semantic::Fog)
                needed_ |= 1u << kVaryingFog;
        }
        // The program's use of single components is not examined here, so all four channels are
        // requested.
        for (uint32_t i = 0; i < kVaryingCount; ++i)
            channels_[i] = 0xF;
        return;
    }
    // Diffuse is requested whatever the arguments say, because the general loop starts its current
    // colour from it. Only the texture copy below takes the bit back.
    needed_ |= 1u << kVaryingColor0;
    if (st.renderStates[D3DRS_SPECULARENABLE])
        needed_ |= 1u << kVaryingColor1;
    // The first stage with a disabled colour operation ends the chain, even if later ones are set
    // up. With stages 0 and 1 enabled and 2 disabled, activeStages_ is 2; with stage 0 disabled it
    // is not raised at all and the diffuse colour passes through.
    for (uint32_t s = 0; s < kMaxTextureStages; ++s) {
        const DWORD* ts = st.stageStates[s];
        if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE)
            break;
        activeStages_ = s + 1;
        DWORD args[6] = {ts[D3DTSS_COLORARG0], ts[D3DTSS_COLORARG1], ts[D3DTSS_COLORARG2],
                         ts[D3DTSS_ALPHAARG0], ts[D3DTSS_ALPHAARG1], ts[D3DTSS_ALPHAARG2]};
        // All six arguments count, including those the chosen operation ignores, so specular may
        // be requested without need but is not missed. The mask strips the modifiers, so a
        // complemented specular argument matches too.
        for (DWORD arg : args)
            if ((arg & D3DTA_SELECTMASK) == D3DTA_SPECULAR)
                needed_ |= 1u << kVaryingColor1;
        // A stage without a texture needs no coordinates, as RunFixedFunction gives it a constant
        // texel. Both places must use TexCoordVarying so that the set requested is the set read.
        if (call.textures[s].levelCount > 0)
            needed_ |= 1u << TexCoordVarying(ts[D3DTSS_TEXCOORDINDEX]);
    }

    // The common single-stage set-ups (copy a texture; texture times
    // diffuse) run without the general argument machinery.
    if (activeStages_ == 1 && !st.renderStates[D3DRS_SPECULARENABLE]) {
        const DWORD* ts = st.stageStates[0];
        // A stage that writes to the temporary register leaves the current colour as plain
        // diffuse, so the shortcuts, which store the stage's result directly as output, would be
        // wrong for it.
        bool resultCurrent = (ts[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) != D3DTA_TEMP;
        // Compares the whole value, modifiers included: a complemented or alpha-replicated texture
        // argument does not match and takes the general loop, which applies the modifier.
        auto is = [&](D3DTEXTURESTAGESTATETYPE type, DWORD value) { return ts[type] == value; };
        bool copyTexture =
            is(D3DTSS_COLOROP, D3DTOP_SELECTARG1) && is(D3DTSS_COLORARG1, D3DTA_TEXTURE) &&
            is(D3DTSS_ALPHAOP, D3DTOP_SELECTARG1) && is(D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        // Only texture first and diffuse second is recognised. The swapped order, or the current
        // colour in place of diffuse, gives the same product through the general loop.
        bool modulate =
            is(D3DTSS_COLOROP, D3DTOP_MODULATE) && is(D3DTSS_COLORARG1, D3DTA_TEXTURE) &&
            is(D3DTSS_COLORARG2, D3DTA_DIFFUSE) && is(D3DTSS_ALPHAOP, D3DTOP_MODULATE) &&
            is(D3DTSS_ALPHAARG1, D3DTA_TEXTURE) && is(D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        if (resultCurrent && copyTexture) {
            combiner_ = Combiner::CopyTexture;
            needed_ &= ~(1u << kVaryingColor0); // the diffuse colour is not read
            // Without alpha test and blending, an X8R8G8B8 target or a write
            // mask without alpha never sees the copied alpha.
            const DWORD* rs = st.renderStates;
            // Checking target 0 is enough, because the fixed-function path writes no other colour
            // output.
            const SurfaceView& target = call.colorTargets[0];
            alphaUnused_ = FastPathsEnabled() && !rs[D3DRS_ALPHATESTENABLE] &&
                           !rs[D3DRS_ALPHABLENDENABLE] &&
                           (target.format == D3DFMT_X8R8G8B8 ||
                            !(rs[D3DRS_COLORWRITEENABLE] & D3DCOLORWRITEENABLE_ALPHA));
        } else if (resultCurrent && modulate) {
            combiner_ = Combiner::ModulateDiffuse;
        }
    }
    // Fixed-function stages read colours whole and two-dimensional
    // texture coordinates.
    for (uint32_t i = 0; i < kVaryingCount; ++i)
        channels_[i] =
            i >= kVaryingTexCoord0 && i < kVaryingTexCoord0 + kMaxTexCoordSets ? 0x3 : 0xF;
}

void PixelStage::Run(const QuadBatch& batch, PixelResult& result) {
    // Lane q * 4 + i is pixel i of quad q. Coverage 0b0101 makes lanes 0 and 2, the left column,
    // live. The other lanes are still shaded, since derivatives need their values; live only
    // records which results count.
    uint32_t lanes = batch.quadCount * 4;
    for (uint32_t q = 0; q < batch.quadCount; ++q)
        for (uint32_t i = 0; i < 4; ++i)
            result.live[q * 4 + i] = (batch.coverage[q] >> i) & 1;
    // The interpolated depth is the default result. RunProgram may overwrite it and then sets
    // depthWritten, so the flag has to be cleared before the dispatch.
    std::memcpy(result.depth, batch.depth, lanes * sizeof(float));
    result.depthWritten = false;
    if (call_.pixelProgram)
        RunProgram(batch, result);
    else
        RunFixedFunction(batch, result);
}

// ---------------------------------------------------------------------------
// 2. Fixed-function texture stages
// ---------------------------------------------------------------------------

namespace {

// Borrowed pointers to four floats each, in r, g, b, a order. They refer to locals of the lane
// loop in RunFixedFunction, so a value of this type is good for one stage of one lane only.
struct StageInputs {
    const float* diffuse;
    const float* specular;
    const float* texture;
    const float* current;
    const float* temp;
    const float* tfactor;
    const float* constant;
};

// The value of one argument with its modifiers: rgb and alpha.
void Arg(DWORD arg, const StageInputs& in, float out[4]) {
    const float* src;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
        src = in.diffuse;
        break;
    case D3DTA_CURRENT:
        src = in.current;
        break;
    case D3DTA_TEXTURE:
        src = in.texture;
        break;
    case D3DTA_TFACTOR:
        src = in.tfactor;
        break;
    case D3DTA_SPECULAR:
        src = in.specular;
        break;
    case D3DTA_TEMP:
        src = in.temp;
        break;
    case D3DTA_CONSTANT:
        src = in.constant;
        break;
    // An unknown selector reads the current colour, so src is set on every path.
    default:
        src = in.current;
        break;
    }
    // Works on a copy, so the modifiers never change the source register. Their order matters when
    // both are set: an alpha of 0.25 is complemented to 0.75 first and then spread over all four
    // components.
    float v[4] = {src[0], src[1], src[2], src[3]};
    if (arg & D3DTA_COMPLEMENT)
        for (float& c : v)
            c = 1.0f - c;
    if (arg & D3DTA_ALPHAREPLICATE)
        v[0] = v[1] = v[2] = v[3];
    std::memcpy(out, v, sizeof(v));
}

// One operation on `n` components (3 for colour, 1 for alpha, starting at
// `first`). a0..a2 are the argument values; the blend factors are alphas.
void Operate(DWORD op, const float* a0, const float* a1, const float* a2, const StageInputs& in,
             int first, int n, float* out) {
    for (int c = first; c < first + n; ++c) {
        float x1 = a1[c], x2 = a2[c], r;
        switch (op) {
        case D3DTOP_SELECTARG1:
            r = x1;
            break;
        case D3DTOP_SELECTARG2:
            r = x2;
            break;
        case D3DTOP_MODULATE:
            r = x1 * x2;
            break;
        case D3DTOP_MODULATE2X:
            r = 2.0f * x1 * x2;
            break;
        case D3DTOP_MODULATE4X:
            r = 4.0f * x1 * x2;
            break;
        case D3DTOP_ADD:
            r = x1 + x2;
            break;
        case D3DTOP_ADDSIGNED:
            r = x1 + x2 - 0.5f;
            break;
        case D3DTOP_ADDSIGNED2X:
            r = 2.0f * (x1 + x2 - 0.5f);
            break;
        case D3DTOP_SUBTRACT:
            r = x1 - x2;
            break;
        case D3DTOP_ADDSMOOTH:
            r = x1 + x2 - x1 * x2;
            break;
        // In the blend cases the alpha weights the first argument: with alpha 0.25, x1 = 1 and x2
        // = 0 the result is 0.25.
        case D3DTOP_BLENDDIFFUSEALPHA:
            r = x1 * in.diffuse[3] + x2 * (1.0f - in.diffuse[3]);
            break;
        case D3DTOP_BLENDTEXTUREALPHA:
            r = x1 * in.texture[3] + x2 * (1.0f - in.texture[3]);
            break;
        case D3DTOP_BLENDFACTORALPHA:
            r = x1 * in.tfactor[3] + x2 * (1.0f - in.tfactor[3]);
            break;
        case D3DTOP_BLENDCURRENTALPHA:
            r = x1 * in.current[3] + x2 * (1.0f - in.current[3]);
            break;
        // The first argument is taken as already multiplied by its alpha, so only the second one
        // is scaled.
        case D3DTOP_BLENDTEXTUREALPHAPM:
            r = x1 + x2 * (1.0f - in.texture[3]);
            break;
        // This and the next three operations mix the first argument's alpha into colour and have
        // no alpha form; n == 1 marks the alpha call, which passes the first argument through.
        case D3DTOP_MODULATEALPHA_ADDCOLOR:
            r = n == 1 ? x1 : x1 + a1[3] * x2;
            break;
        case D3DTOP_MODULATECOLOR_ADDALPHA:
            r = n == 1 ? x1 : x1 * x2 + a1[3];
            break;
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
            r = n == 1 ? x1 : (1.0f - a1[3]) * x2 + x1;
            break;
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
            r = n == 1 ? x1 : (1.0f - x1) * x2 + a1[3];
            break;
        case D3DTOP_DOTPRODUCT3:
            // Maps each component from 0..1 to -1..1, as (2a - 1)(2b - 1) = 4(a - 0.5)(b - 0.5).
            // It always reads components 0 to 2, whatever c is, so each output gets the same
            // value. Two arguments of (0.5, 0.5, 1) give 4 * 0.25 = 1.
            r = 4.0f * ((a1[0] - 0.5f) * (a2[0] - 0.5f) + (a1[1] - 0.5f) * (a2[1] - 0.5f) +
                        (a1[2] - 0.5f) * (a2[2] - 0.5f));
            break;
        case D3DTOP_MULTIPLYADD:
            r = a0[c] + x1 * x2;
            break;
        case D3DTOP_LERP:
            // The third operand a0 is the weight of x1, per component; at 0 the result is x2.
            r = a0[c] * x1 + (1.0f - a0[c]) * x2;
            break;
        default:
            r = x1;
            break;
        }
        // Clamping here means that each stage hands on values from 0 to 1. MODULATE4X of 0.5 and
        // 0.75 gives 1.5 and is stored as 1; a negative SUBTRACT becomes 0.
        out[c] = std::clamp(r, 0.0f, 1.0f);
    }
}

} // namespace

void PixelStage::RunFixedFunction(const QuadBatch& batch, PixelResult& result) {
    const PipelineState& st = *call_.state;
    uint32_t lanes = batch.quadCount * 4;
    // Scratch space per thread, so concurrent draws on different threads do not overwrite each
    // other. It keeps old contents between calls: only the first `lanes` entries of the active
    // stages are valid.
    static thread_local float sampled[kMaxTextureStages][4][kLanesPerBatch];
    static thread_local float ddx[2][kLanesPerBatch], ddy[2][kLanesPerBatch];

    // Sample every stage's texture for the whole batch first.
    for (uint32_t s = 0; s < activeStages_; ++s) {
        const TextureView& texture = call_.textures[s];
        // A missing texture reads as opaque black, so modulating with it blackens the colour but
        // keeps the alpha.
        if (texture.levelCount == 0) {
            for (uint32_t l = 0; l < lanes; ++l) {
                sampled[s][0][l] = sampled[s][1][l] = sampled[s][2][l] = 0.0f;
                sampled[s][3][l] = 1.0f;
            }
            continue;
        }
        uint32_t tc = TexCoordVarying(st.stageStates[s][D3DTSS_TEXCOORDINDEX]);
        const float* u = batch.v[tc][0];
        const float* v = batch.v[tc][1];
        for (uint32_t q = 0; q < batch.quadCount; ++q) {
            uint32_t l = q * 4;
            // Lanes 1 and 2 are the right and lower neighbours of lane 0, and all four lanes share
            // the differences taken from it. With u = 0.10, 0.12 and 0.10 in lanes 0 to 2, dudx is
            // 0.02 and dudy is 0. Uncovered lanes must therefore hold extrapolated coordinates.
            float dudx = u[l + 1] - u[l], dvdx = v[l + 1] - v[l];
            float dudy = u[l + 2] - u[l], dvdy = v[l + 2] - v[l];
            for (uint32_t i = 0; i < 4; ++i) {
                ddx[0][l + i] = dudx;
                ddx[1][l + i] = dvdx;
                ddy[0][l + i] = dudy;
                ddy[1][l + i] = dvdy;
            }
        }
        SampleLanes request;
        request.u = u;
        request.v = v;
        request.dudx = ddx[0];
        request.dvdx = ddx[1];
        request.dudy = ddy[0];
        request.dvdy = ddy[1];
        request.count = lanes;
        for (int c = 0; c < 4; ++c)
            request.out[c] = sampled[s][c];
        request.alphaUnused = alphaUnused_;
        SampleTexture(texture, st.samplerStates[s], request);
    }

    float tfactor[4];
    ColorOf(st.renderStates[D3DRS_TEXTUREFACTOR], tfactor);
    // Decoded once per batch; entries from activeStages_ on stay uninitialised.
    float constants[kMaxTextureStages][4];
    for (uint32_t s = 0; s < activeStages_; ++s)
        ColorOf(st.stageStates[s][D3DTSS_CONSTANT], constants[s]);
    bool specularAdd = st.renderStates[D3DRS_SPECULARENABLE] != 0;

    // The common single-stage set-ups: same arithmetic as the general loop.
    if (combiner_ == Combiner::CopyTexture) {
        for (int c = 0; c < 4; ++c)
            for (uint32_t l = 0; l < lanes; l += 4)
                StoreF4(&result.color[0][c][l], Clamp01(LoadF4(&sampled[0][c][l])));
        return;
    }
    // Diffuse is clamped before the product, as in the general loop: a diffuse of 1.5 with a texel
    // of 0.5 must give 0.5, not 0.75.
    if (combiner_ == Combiner::ModulateDiffuse) {
        for (int c = 0; c < 4; ++c)
            for (uint32_t l = 0; l < lanes; l += 4)
                StoreF4(&result.color[0][c][l],
                        Clamp01(LoadF4(&sampled[0][c][l]) *
                                Clamp01(LoadF4(&batch.v[kVaryingColor0][c][l]))));
        return;
    }

    for (uint32_t l = 0; l < lanes; ++l) {
        float diffuse[4], specular[4] = {0, 0, 0, 0}, current[4], temp[4] = {0, 0, 0, 0};
        for (int c = 0; c < 4; ++c) {
            diffuse[c] = std::clamp(batch.v[kVaryingColor0][c][l], 0.0f, 1.0f);
            // Unless specular was requested in the constructor, its channels in the batch are not
            // to be read, and zero is used.
            if (needed_ & (1u << kVaryingColor1))
                specular[c] = std::clamp(batch.v[kVaryingColor1][c][l], 0.0f, 1.0f);
        }
        // Makes the current colour in stage 0 equal to diffuse, and the output too when no stage
        // is active.
        std::memcpy(current, diffuse, sizeof(current));
        for (uint32_t s = 0; s < activeStages_; ++s) {
            const DWORD* ts = st.stageStates[s];
            float texel[4] = {sampled[s][0][l], sampled[s][1][l], sampled[s][2][l],
                              sampled[s][3][l]};
            // Holds pointers to current and temp, not copies. Results therefore go to `out` first,
            // and the alpha operation still sees the registers as they were before this stage.
            StageInputs in{diffuse, specular, texel, current, temp, tfactor, constants[s]};
            float c0[4], c1[4], c2[4], x0[4], x1[4], x2[4], out[4];
            DWORD colorOp = ts[D3DTSS_COLOROP], alphaOp = ts[D3DTSS_ALPHAOP];
            Arg(ts[D3DTSS_COLORARG0], in, c0);
            Arg(ts[D3DTSS_COLORARG1], in, c1);
            Arg(ts[D3DTSS_COLORARG2], in, c2);
            Operate(colorOp, c0, c1, c2, in, 0, 3, out);
            if (alphaOp == D3DTOP_DISABLE) {
                // The alpha carried on comes from the current colour even when the stage's result
                // goes to the temporary register.
                out[3] = current[3];
            } else {
                Arg(ts[D3DTSS_ALPHAARG0], in, x0);
                Arg(ts[D3DTSS_ALPHAARG1], in, x1);
                Arg(ts[D3DTSS_ALPHAARG2], in, x2);
                Operate(alphaOp, x0, x1, x2, in, 3, 1, out);
            }
            // The dot product fills alpha as well, replacing whatever the alpha operation
            // produced, so this has to come after it.
            if (colorOp == D3DTOP_DOTPRODUCT3)
                out[3] = out[0];
            // Only the current colour is stored at the end, so a result put in temp counts only if
            // a later stage reads it.
            if ((ts[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP)
                std::memcpy(temp, out, sizeof(out));
            else
                std::memcpy(current, out, sizeof(out));
        }
        // Added after the last stage and to rgb only. Both terms are at least 0, so an upper limit
        // is enough.
        if (specularAdd)
            for (int c = 0; c < 3; ++c)
                current[c] = std::min(1.0f, current[c] + specular[c]);
        for (int c = 0; c < 4; ++c)
            result.color[0][c][l] = current[c];
    }
}

// ---------------------------------------------------------------------------
// 3. Pixel programs
// ---------------------------------------------------------------------------

void PixelStage::RunProgram(const QuadBatch& batch, PixelResult& result) {
    const shader::Program& program = *call_.pixelProgram;
    const PipelineState& st = *call_.state;
    uint32_t lanes = batch.quadCount * 4;
    static thread_local shader::LaneVec4 inputs[shader::kMaxInputs];
    static thread_local shader::LaneVec4 outputs[shader::kMaxOutputs];
    static thread_local int32_t discarded[shader::kMaxLanes];

    for (const shader::RegisterBinding& b : program.inputs) {
        if (b.reg >= shader::kMaxInputs)
            continue;
        shader::LaneVec4& in = inputs[b.reg];
        // Stays -1 for inputs that are not interpolated; those are filled lane by lane below.
        int slot = -1;
        if (b.semantic == shader::Semantic::Color && b.semanticIndex < 2)
            slot = static_cast<int>(kVaryingColor0 + b.semanticIndex);
        else if (b.semantic == shader::Semantic::TexCoord && b.semanticIndex < kMaxTexCoordSets)
            slot = static_cast<int>(kVaryingTexCoord0 + b.semanticIndex);
        else if (b.semantic == shader::Semantic::Fog)
            slot = static_cast<int>(kVaryingFog);
        if (slot >= 0) {
            for (int c = 0; c < 4; ++c)
                std::memcpy(in.c[c], batch.v[slot][c], lanes * sizeof(float));
            continue;
        }
        // Position comes from the quad's top-left pixel plus the lane's offset: lane 3 of a quad
        // at (10, 20) gets (11, 21). Facing is 1 or -1 in all components, and any other semantic
        // reads as zero.
        for (uint32_t l = 0; l < lanes; ++l) {
            float value[4] = {0, 0, 0, 0};
            if (b.semantic == shader::Semantic::VPos) {
                value[0] = static_cast<float>(batch.x[l / 4] + (l & 1));
                value[1] = static_cast<float>(batch.y[l / 4] + ((l >> 1) & 1));
            } else if (b.semantic == shader::Semantic::VFace) {
                value[0] = value[1] = value[2] = value[3] = batch.frontFace[l / 4] ? 1.0f : -1.0f;
            }
            for (int c = 0; c < 4; ++c)
                in.c[c][l] = value[c];
        }
    }
    // The array outlives the call, so flags left from an earlier batch would otherwise remove
    // pixels of this one.
    std::memset(discarded, 0, sizeof(discarded));

    // The context only borrows this local object, which must stay alive until the interpreter
    // returns.
    ProgramSampler sampler(call_, 0);
    shader::ExecutionContext context;
    context.constants.f = st.psConstF;
    context.constants.fCount = kMaxPixelShaderConstF;
    context.constants.i = st.psConstI;
    context.constants.iCount = kMaxShaderConstI;
    context.constants.b = st.psConstB;
    context.constants.bCount = kMaxShaderConstB;
    context.sampler = &sampler;
    shader::Batch run;
    run.count = lanes;
    run.inputs = inputs;
    run.outputs = outputs;
    run.discarded = discarded;
    // After a failed run no lane stays live and the colours are left unset, so they must not be
    // used.
    if (interpreter_.Run(program, context, run) != shader::RunResult::Ok) {
        std::memset(result.live, 0, lanes);
        return;
    }
    // Targets are cleared first, so one that the program does not write reads as zero instead of
    // an earlier batch's colour.
    for (uint32_t t = 0; t < kMaxRenderTargets; ++t)
        for (int c = 0; c < 4; ++c)
            std::fill(result.color[t][c], result.color[t][c] + lanes, 0.0f);
    for (const shader::RegisterBinding& b : program.outputs) {
        if (b.reg >= program.outputRegisterCount)
            continue;
        if (b.semantic == shader::Semantic::Color && b.semanticIndex < kMaxRenderTargets) {
            for (int c = 0; c < 4; ++c)
                std::memcpy(result.color[b.semanticIndex][c], outputs[b.reg].c[c],
                            lanes * sizeof(float));
        } else if (b.semantic == shader::Semantic::Depth && b.semanticIndex == 0) {
            // Only the first component of the depth output counts. The flag tells the caller that
            // depth no longer is the interpolated value.
            std::memcpy(result.depth, outputs[b.reg].c[0], lanes * sizeof(float));
            result.depthWritten = true;
        }
    }
    // Discarding only clears live, so it never revives a lane outside the triangle. The colours of
    // discarded lanes stay in the result.
    for (uint32_t l = 0; l < lanes; ++l)
        if (discarded[l])
            result.live[l] = 0;
}

} // namespace rb::d3d9::soft
