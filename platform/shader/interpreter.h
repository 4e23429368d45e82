// The batched interpreter: runs one validated program over a batch of lanes.
//
// Lanes are laid out as structure of arrays: a LaneVec4 holds one register for every lane,
// component by component (c[0][lane] is x of that lane). The device fills one LaneVec4 per
// input register (Batch::inputs, indexed by v#), calls Run, and reads one LaneVec4 per
// output register (Batch::outputs, indexed by o#; the program's bindings say which
// semantic each o# carries). Outputs and temporaries start at zero in every run.
//
// Batch sizes. A vertex batch holds 1..kMaxLanes lanes. A pixel batch holds whole 2x2
// quads: lanes 4k, 4k+1, 4k+2, 4k+3 are the quad's top-left, top-right, bottom-left and
// bottom-right pixels, and its count is a multiple of 4. Every lane of the batch runs:
// pixels outside the primitive (helper lanes) must still be present so that their quad
// neighbours have derivatives; the device ignores their results. Each lane's results
// depend only on its own inputs (and, in pixel programs, its quad's), never on the batch
// size or on the other lanes: a lane gives the same bits alone or in a full batch.
//
// Divergence. If/Else/Loop/Break narrow an execution mask; masked lanes keep their
// register values. Blocks that no lane enters are skipped.
//
// Discard. Batch::discarded receives nonzero for each lane a Discard instruction hit.
//
// Texture sampling. Texture instructions call the context's TextureSampler once per
// instruction for the whole batch (SampleRequest below). The interpreter has already
// divided projective coordinates and computed per-lane derivatives of the coordinates
// from quad neighbours (Tex, TexBias, TexProj), or passes the program's gradients
// (TexGrad) or level of detail (TexLod); the device turns them into a mip level and
// filters. It must write out[0..3][lane] for every lane whose active[lane] is nonzero;
// other lanes' results are ignored. A program that samples with no sampler in the context
// reads (0, 0, 0, 0).
//
// Constants. The context points at the device's constant registers; registers beyond a
// given count read as zero.
//
// Threads. Run only reads the program and the context, so one program may run on several
// threads at once, each with its own Interpreter (which holds the working storage, about
// 170 KB: keep one per thread rather than one per batch).
//
// Prepared programs. An Interpreter prepares a program's instructions on its first run
// (operands that stay the same for a run fetched once, destinations looked up, a handler
// picked per arithmetic instruction) and keeps them for the few programs it ran last, known
// by their address and Program::revision, once for each input array they ran on (a batch's
// own, or the padded copy of a partial batch). Later runs fetch again only what a run may
// change: the batch's inputs and outputs and the context's constants (the constants not at
// all while the float registers they come from hold the same bits). A validated program must
// therefore change only through Validate (which gives it a new revision).
//
// One-value results. In a program without control flow, what the arithmetic computes from
// constants and literals alone is the same in every lane: it is worked out once when a run
// starts (again only where a constant changed), its readers take it as one value per
// component, and instructions whose lane arrays nothing reads are not run. The values come
// from the lane kernels' own operations, so every lane gets the same bits either way.
#pragma once

#include "platform/shader/config.h"
#include "platform/shader/program.h"

#include <cstdint>
#include <memory>

namespace rb::shader {

// One register for all lanes of a batch, component-major.
struct alignas(64) LaneVec4 {
    float c[4][kMaxLanes];
};

enum class LodMode : uint8_t {
    Implicit = 0, // from ddx/ddy of the coordinates
    Bias = 1,     // from ddx/ddy, plus lod[lane]
    Explicit = 2, // lod[lane]
    Gradient = 3, // from the given ddx/ddy
};

struct SampleRequest {
    uint8_t slot = 0;
    TextureKind kind = TextureKind::Tex2D;
    LodMode mode = LodMode::Implicit;
    uint32_t count = 0;              // lanes 0..count-1
    const int32_t* active = nullptr; // [count]: nonzero where a result is needed
    bool everyLane = false;          // every entry of `active` is nonzero
    const float* coord[3] = {};      // u, v, w per lane (unused ones point at zeros)
    const float* ddx[3] = {};        // d coord / d screen x per lane (Implicit, Bias, Gradient)
    const float* ddy[3] = {};        // d coord / d screen y per lane
    const float* lod = nullptr;      // Explicit: level; Bias: bias; null otherwise
    float* out[4] = {};              // r, g, b, a per lane
};

// Implemented by the device (and by tests and benchmarks).
class TextureSampler {
public:
    virtual ~TextureSampler() = default;
    virtual void SampleBatch(const SampleRequest& request) = 0;
    // Whether sampling slot `slot` with an implicit (or biased) level of detail reads the
    // derivatives at all; when it does not, the request's ddx and ddy are null.
    virtual bool UsesDerivatives(uint8_t slot) {
        (void)slot;
        return true;
    }
};

struct ConstantBank {
    const float (*f)[4] = nullptr; // c0..c(fCount-1)
    uint32_t fCount = 0;
    const int32_t (*i)[4] = nullptr;
    uint32_t iCount = 0;
    const int32_t* b = nullptr; // nonzero is true
    uint32_t bCount = 0;
};

struct ExecutionContext {
    ConstantBank constants;
    TextureSampler* sampler = nullptr;
};

struct Batch {
    uint32_t count = 0;               // lanes in this batch
    const LaneVec4* inputs = nullptr; // [program.inputRegisterCount]
    LaneVec4* outputs = nullptr;      // [program.outputRegisterCount]
    int32_t* discarded = nullptr;     // [kMaxLanes], pixel programs; may be null otherwise
};

enum class RunResult : uint8_t {
    Ok = 0,
    NotValidated,   // the program did not pass Validate
    BadBatch,       // count is 0, above kMaxLanes, or not whole quads for a pixel program;
                    // or a needed array is missing
    BudgetExceeded, // stopped after kMaxExecutedInstructions; outputs are incomplete
};

struct InterpreterState; // the working storage, internal to the interpreter

// Holds the working storage (temporaries, masks, scratch); reuse one per thread.
class Interpreter {
public:
    Interpreter();
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    RunResult Run(const Program& program, const ExecutionContext& context, Batch& batch);

private:
    std::unique_ptr<InterpreterState> state_;
};

} // namespace rb::shader
