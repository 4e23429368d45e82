// The shader program format: what a vertex or pixel program is made of.
//
// A program is a header (kind, model version, register counts, the semantics bound to its
// inputs and outputs, its sampler slots, its literal values and a table of named constant
// ranges) and a list of instructions. The effect compiler produces programs (usually
// through shader::Builder), the token encoding (encoding.h) stores them in the DWORD
// stream that CreateVertexShader/CreatePixelShader receive, and the interpreter
// (interpreter.h) runs them over batches of lanes.
//
// Registers. Every register is a vector of four 32-bit floats unless noted:
//   r#  Temp         read/write temporaries, numTemps of them; zero when a run starts.
//   v#  Input        per-lane inputs, each bound to a semantic (POSITION0, TEXCOORD3, VPOS).
//   o#  Output       per-lane outputs, each bound to a semantic; zero when a run starts.
//   c#  ConstF       float4 constants set by the device (Set*ShaderConstantF).
//   i#  ConstI       int4 constants; read as a source they turn into floats. Loops take
//                    (count, start, step) from their x, y, z.
//   b#  ConstB       bool constants; read as a source they are 1.0 or 0.0 in all four
//                    components.
//   l#  Literal      float4 values stored in the program itself (the program's own
//                    immutable constants; the device never overrides them).
//   a0  Address      one per-lane int4 register, written only by Mova, used as a
//                    relative index; zero when a run starts.
//   aL  LoopCounter  the innermost loop's counter (the same in every lane); as a source
//                    it reads as a float in all four components; usable as relative index.
// Sampler slots s# are not operands: texture instructions name the slot in
// Instruction::sampler, and the program header gives each slot's texture kind.
//
// Operands. A Source picks a register, a swizzle (for each of the four result
// components, which register component it reads), a modifier (negate, absolute value, or
// both: -|x|) and optionally a relative index: the register number becomes
// index + a0.<c> or index + aL, evaluated per lane. A relative read outside the register
// file yields 0 in all components; a relative write outside it is dropped. Relative
// indexing is allowed on sources in r#, v#, c# and l#, and on destinations in r# and o#.
// A Dest picks r#, o# or a0, a write mask (bit 0 = x ... bit 3 = w) and a saturate flag
// (clamp to [0, 1] before the write; NaN becomes 0).
//
// Instructions. Component-wise ALU ops compute each written component from the same
// component of their (swizzled) sources. The reductions Dp2/Dp3/Dp4 write their scalar
// result to every written component. The scalar functions (Rcp, Rsq, Exp2, Log2, ..., the
// group so named below) are component-wise too: the compiler replicates with a swizzle
// when it wants a scalar from one component. All arithmetic is IEEE single precision without
// contraction into fused multiply-adds, so that results do not depend on the batch size
// and a GLSL translation can match them.
//
// Control flow is structured: If/Else/EndIf and Loop/EndLoop nest properly, Break and
// BreakIf leave the innermost loop, and there are no jumps. A condition is the first
// swizzled component of src[0] tested by Instruction::test (nonzero, zero, negative), or
// all four swizzled components for AnyNegative. Lanes that fail a condition are masked:
// they keep their registers until the block ends. Loop takes (count, start, step) from an
// i# register (x, y, z) or a literal (truncated to integers); count is clamped to
// [0, kMaxLoopIterations] (a longer source loop needs nested loops); aL starts at
// `start` and grows by `step` per iteration.
//
// Pixel programs only: Discard marks the lanes where its condition holds as discarded
// (they keep executing so that their quad neighbours still have derivatives); Ddx/Ddy
// take differences between horizontal/vertical neighbours of each 2x2 quad; Tex,
// TexBias and TexProj compute their level of detail from those differences. Vertex
// programs may sample only with TexLod and TexGrad.
//
// Validate() checks a program built in memory (the builder and the decoder call it) and
// fills the derived fields that the interpreter needs (matching block ends). Only a
// validated program may be run or encoded.
#pragma once

#include "platform/shader/config.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rb::shader {

enum class ProgramKind : uint8_t { Vertex = 0, Pixel = 1 };

enum class RegFile : uint8_t {
    Temp = 0,
    Input = 1,
    Output = 2,
    ConstF = 3,
    ConstI = 4,
    ConstB = 5,
    Literal = 6,
    Address = 7,
    LoopCounter = 8,
};
inline constexpr uint32_t kRegFileCount = 9;

// Semantics of inputs and outputs. The first fourteen have the numbering of the vertex
// declaration usages (D3DDECLUSAGE_*), so the device maps vertex elements directly; VPos
// (pixel position: x, y of the pixel centre) and VFace (positive for front faces, negative
// for back faces) are pixel inputs the rasteriser supplies.
enum class Semantic : uint8_t {
    Position = 0,
    BlendWeight = 1,
    BlendIndices = 2,
    Normal = 3,
    PointSize = 4,
    TexCoord = 5,
    Tangent = 6,
    Binormal = 7,
    TessFactor = 8,
    PositionT = 9,
    Color = 10,
    Fog = 11,
    Depth = 12,
    Sample = 13,
    VPos = 14,
    VFace = 15,
};
inline constexpr uint32_t kSemanticCount = 16;

enum class TextureKind : uint8_t { Tex1D = 0, Tex2D = 1, Tex3D = 2, Cube = 3 };

enum class SrcMod : uint8_t { None = 0, Negate = 1, Abs = 2, NegateAbs = 3 };

// Which lanes a condition selects (If, BreakIf, Discard).
enum class CondTest : uint8_t {
    NonZero = 0,     // first swizzled component != 0 (NaN counts as nonzero)
    Zero = 1,        // first swizzled component == 0
    Negative = 2,    // first swizzled component < 0
    AnyNegative = 3, // any of the four swizzled components < 0 (clip())
};

// Opcodes with their operands. "d" is the destination, "a b c" are src[0..2].
enum class Opcode : uint8_t {
    Nop = 0,
    // Component-wise arithmetic.
    Mov, // d = a
    Add, // d = a + b
    Sub, // d = a - b
    Mul, // d = a * b
    Div, // d = a / b
    Mad, // d = a * b + c (rounded twice, never fused)
    Min, // d = a < b ? a : b
    Max, // d = a > b ? a : b
    Dp2, // d = a.x*b.x + a.y*b.y                 (all written components)
    Dp3, // d = a.x*b.x + a.y*b.y + a.z*b.z
    Dp4, // d = a.x*b.x + a.y*b.y + a.z*b.z + a.w*b.w
    // Scalar functions, applied per component.
    Rcp,   // d = 1 / a
    Rsq,   // d = 1 / sqrt(a)
    Sqrt,  // d = sqrt(a)
    Exp2,  // d = 2^a
    Log2,  // d = log2(a)
    Pow,   // d = pow(a, b)
    Frc,   // d = a - floor(a)
    Floor, // d = floor(a)
    Ceil,  // d = ceil(a)
    Trunc, // d = a rounded toward zero (float to int conversion of the language)
    Abs,   // d = |a|
    Sign,  // d = -1, 0 or 1
    Sin,   // d = sin(a), radians
    Cos,   // d = cos(a)
    Asin,  // d = asin(a)
    Acos,  // d = acos(a)
    Atan2, // d = atan2(a, b): angle of the point (x = b, y = a)
    // Comparisons and selection (1.0 for true, 0.0 for false).
    Slt,    // d = a < b
    Sge,    // d = a >= b
    Seq,    // d = a == b
    Sne,    // d = a != b
    Cmp,    // d = a >= 0 ? b : c
    Select, // d = a != 0 ? b : c
    Lerp,   // d = a + c * (b - a)
    // Address register.
    Mova, // a0 = floor(a + 0.5) as integers (clamped to +-2^20; NaN gives 0)
    // Derivatives (pixel programs).
    Ddx, // d = right neighbour - left neighbour in the lane's quad row
    Ddy, // d = lower neighbour - upper neighbour in the lane's quad column
    // Texture sampling from slot `sampler`; coordinates are a.x (1D), a.xy (2D) or
    // a.xyz (3D, cube direction). The result is RGBA.
    Tex,     // implicit level of detail (pixel programs)
    TexBias, // implicit level of detail + b.x (pixel programs)
    TexLod,  // level of detail b.x
    TexGrad, // level of detail from the gradients b (d/dx) and c (d/dy)
    TexProj, // coordinates a.xyz / a.w, implicit level of detail (pixel programs)
    // Discard (pixel programs): discards the lanes selected by `test` on a.
    Discard,
    // Structured control flow.
    If,      // opens a block for the lanes selected by `test` on a
    Else,    // switches to the other lanes of the enclosing If
    EndIf,   //
    Loop,    // a = i# or l#: x = count, y = start, z = step for aL
    EndLoop, //
    Break,   // active lanes leave the innermost loop
    BreakIf, // lanes selected by `test` on a leave the innermost loop
};

// The opcodes that change which lanes run, or where the program goes on.
inline bool IsControlFlow(Opcode op) {
    switch (op) {
    case Opcode::If:
    case Opcode::Else:
    case Opcode::EndIf:
    case Opcode::Loop:
    case Opcode::EndLoop:
    case Opcode::Break:
    case Opcode::BreakIf:
        return true;
    default:
        return false;
    }
}
inline constexpr uint32_t kOpcodeCount = static_cast<uint32_t>(Opcode::BreakIf) + 1;

// Swizzle: two bits per result component; component i reads (swizzle >> 2i) & 3.
inline constexpr uint8_t kSwizzleIdentity = 0xE4; // .xyzw
constexpr uint8_t MakeSwizzle(uint8_t x, uint8_t y, uint8_t z, uint8_t w) {
    return static_cast<uint8_t>((x & 3) | (y & 3) << 2 | (z & 3) << 4 | (w & 3) << 6);
}
constexpr uint8_t SwizzleOf(uint8_t swizzle, uint32_t component) {
    return (swizzle >> (2 * component)) & 3;
}
inline constexpr uint8_t kMaskX = 1, kMaskY = 2, kMaskZ = 4, kMaskW = 8, kMaskAll = 15;

// Relative index source: none, a0.<component>, or aL.
enum class RelKind : uint8_t { None = 0, Address = 1, LoopCounter = 2 };

struct Source {
    RegFile file = RegFile::Temp;
    uint16_t index = 0;
    uint8_t swizzle = kSwizzleIdentity;
    SrcMod mod = SrcMod::None;
    RelKind rel = RelKind::None;
    uint8_t relComponent = 0; // component of a0 for RelKind::Address

    // Fluent modifiers for building operands: Temp(2).Swz(0,0,0,0).Neg()
    Source Swz(uint8_t x, uint8_t y, uint8_t z, uint8_t w) const;
    Source Swz(const char* pattern) const; // "xyzw", "x" (replicated), "xy" (last repeated)
    Source Neg() const;
    Source Abs() const;
    Source RelA0(uint8_t component) const;
    Source RelAL() const;
};

struct Dest {
    RegFile file = RegFile::Temp;
    uint16_t index = 0;
    uint8_t mask = kMaskAll;
    bool saturate = false;
    RelKind rel = RelKind::None;
    uint8_t relComponent = 0;

    Dest Mask(uint8_t writeMask) const;
    Dest Mask(const char* components) const; // "xz"
    Dest Sat() const;
    Dest RelA0(uint8_t component) const;
    Dest RelAL() const;
};

// Operand shorthands.
Source SrcTemp(uint16_t index);
Source SrcInput(uint16_t index);
Source SrcConstF(uint16_t index);
Source SrcConstI(uint16_t index);
Source SrcConstB(uint16_t index);
Source SrcLiteral(uint16_t index);
Source SrcLoopCounter();
Dest DstTemp(uint16_t index, uint8_t mask = kMaskAll);
Dest DstOutput(uint16_t index, uint8_t mask = kMaskAll);
Dest DstAddress(uint8_t mask = kMaskAll);

struct Instruction {
    Opcode op = Opcode::Nop;
    CondTest test = CondTest::NonZero; // If, BreakIf, Discard
    uint8_t sampler = 0;               // texture ops: the sampler slot
    Dest dst;
    Source src[3];
    // Filled by Validate: for If the index of its Else (or EndIf), for Else its EndIf,
    // for Loop its EndLoop, for EndLoop its Loop. Not part of the encoding.
    uint32_t target = 0;
};

struct RegisterBinding {
    uint16_t reg = 0; // v# or o#
    Semantic semantic = Semantic::TexCoord;
    uint8_t semanticIndex = 0; // COLOR1 -> 1
};

struct SamplerBinding {
    uint8_t slot = 0; // s#
    TextureKind kind = TextureKind::Tex2D;
};

// A named uniform of the source program and the registers that hold it, so that the
// effect runtime (or a test) can find where to put a parameter's value.
struct ConstantRange {
    std::string name;
    RegFile file = RegFile::ConstF; // ConstF, ConstI or ConstB
    uint16_t first = 0;
    uint16_t count = 1;
};

struct Float4 {
    float v[4] = {0, 0, 0, 0};
};

struct Program {
    ProgramKind kind = ProgramKind::Vertex;
    uint8_t versionMajor = 3; // shader model the program was compiled for (informational)
    uint8_t versionMinor = 0;
    uint16_t numTemps = 0;
    std::vector<RegisterBinding> inputs;
    std::vector<RegisterBinding> outputs;
    std::vector<SamplerBinding> samplers;
    std::vector<Float4> literals;
    std::vector<ConstantRange> constants;
    std::vector<Instruction> code;

    // Derived by Validate.
    bool validated = false;
    uint16_t inputRegisterCount = 0;  // highest v# + 1: entries in Batch::inputs
    uint16_t outputRegisterCount = 0; // highest o# + 1: entries in Batch::outputs
    uint16_t constFUsed = 0;          // highest c# read + 1 (kMaxConstF with relative addressing)
    uint16_t constIUsed = 0;
    uint16_t constBUsed = 0;
    bool usesDerivatives = false;     // Ddx/Ddy or implicit-LOD sampling
    bool usesAddressRegister = false; // Mova or a0-relative operands (a0 starts at zero)
    // Per temporary and per output register, the components a run must clear so that
    // they read as zero: the others are always written, outside every block, before
    // anything reads them (or, for outputs, before the program ends).
    std::vector<uint8_t> tempsToClear;
    std::vector<uint8_t> outputsToClear;
    // A number no other validation gave (copies keep it). An interpreter keeps the
    // instructions it prepared for a program by its address and this number: change a
    // validated program only by validating it again.
    uint64_t revision = 0;

    const RegisterBinding* FindInput(Semantic semantic, uint8_t index) const;
    const RegisterBinding* FindOutput(Semantic semantic, uint8_t index) const;
    const SamplerBinding* FindSampler(uint8_t slot) const;
    const ConstantRange* FindConstant(const std::string& name) const;
};

// Checks every rule of the format (register bounds, operand files allowed per opcode,
// sampler slots declared, control flow nesting, kind-specific instructions, unique
// bindings, name lengths) and fills the derived fields. On failure returns false with a
// message naming the instruction or declaration, and leaves `validated` false.
bool Validate(Program& program, std::string* error);

// Static facts about each opcode, shared by the validator, the encoder and the
// disassembler.
struct OpcodeInfo {
    const char* name; // lower-case mnemonic
    uint8_t sources;  // number of source operands
    bool hasDest;
};
namespace detail {
extern const OpcodeInfo kOpcodeInfo[kOpcodeCount];
extern const OpcodeInfo kInvalidOpcode;
} // namespace detail
// Inline: the interpreter asks for every instruction it runs.
inline const OpcodeInfo& GetOpcodeInfo(Opcode op) {
    uint32_t i = static_cast<uint32_t>(op);
    return i < kOpcodeCount ? detail::kOpcodeInfo[i] : detail::kInvalidOpcode;
}
const char* SemanticName(Semantic semantic);   // "POSITION", "TEXCOORD", "VPOS", ...
const char* TextureKindName(TextureKind kind); // "1d", "2d", "3d", "cube"

} // namespace rb::shader
