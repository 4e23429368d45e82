// Clean-up passes over a validated program: constant folding, copy propagation, dead
// code, results written straight into outputs, unused literals.
//
// Sections: instruction facts; constant folding; copy propagation; liveness and dead code;
// direct output writes; unused literals; the driver.
#include "platform/shader/optimizer.h"

#include "platform/shader/alu_ops.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace rb::shader {

namespace {

// --- Instruction facts ---------------------------------------------------------------------

// Per-lane arithmetic: each lane's result depends on that lane's sources alone.
bool IsLaneArithmetic(Opcode op) {
    return op >= Opcode::Mov && op <= Opcode::Lerp;
}

uint32_t DotWidth(Opcode op) {
    return op == Opcode::Dp2 ? 2 : op == Opcode::Dp3 ? 3 : op == Opcode::Dp4 ? 4 : 0;
}

// The source positions (before the swizzle) an arithmetic instruction reads.
uint8_t ReadPositions(const Instruction& in) {
    uint32_t width = DotWidth(in.op);
    if (width > 0) {
        return static_cast<uint8_t>((1u << width) - 1);
    }
    return in.dst.mask;
}

bool IsFixedFile(RegFile file) {
    return file == RegFile::Input || file == RegFile::ConstF || file == RegFile::ConstI ||
           file == RegFile::ConstB || file == RegFile::Literal;
}

// --- Constant folding ----------------------------------------------------------------------

// The values of temporary components known to hold a literal value, within straight-line
// code: every block boundary changes which lanes run, so what is known is forgotten there.
struct Constants {
    std::vector<uint8_t> known; // [temp * 4 + component]
    std::vector<float> value;

    explicit Constants(uint32_t temps)
        : known(static_cast<size_t>(temps) * 4), value(static_cast<size_t>(temps) * 4) {}
    void Clear() { std::fill(known.begin(), known.end(), uint8_t{0}); }
};

// The index of a literal holding `v` (bit for bit), added if there is none; -1 when the
// program has no room for another.
int LiteralFor(Program& p, const float v[4]) {
    for (size_t i = 0; i < p.literals.size(); ++i) {
        if (std::memcmp(p.literals[i].v, v, sizeof(float[4])) == 0) {
            return static_cast<int>(i);
        }
    }
    if (p.literals.size() >= kMaxLiterals) {
        return -1;
    }
    Float4 l;
    std::memcpy(l.v, v, sizeof(float[4]));
    p.literals.push_back(l);
    return static_cast<int>(p.literals.size() - 1);
}

// A temp source whose read positions all hold known values (not NaN, see FoldComponent)
// reads a literal instead.
void SubstituteConstant(Program& p, const Constants& k, Source& s, uint8_t positions) {
    if (s.file != RegFile::Temp || s.rel != RelKind::None || positions == 0) {
        return;
    }
    float v[4] = {0, 0, 0, 0};
    int first = -1;
    for (uint32_t c = 0; c < 4; ++c) {
        if (!(positions & (1u << c))) {
            continue;
        }
        const size_t at = s.index * 4u + SwizzleOf(s.swizzle, c);
        if (!k.known[at] || std::isnan(k.value[at])) {
            return;
        }
        v[c] = k.value[at];
        if (first < 0) {
            first = static_cast<int>(c);
        }
    }
    for (uint32_t c = 0; c < 4; ++c) {
        if (!(positions & (1u << c))) {
            v[c] = v[first];
        }
    }
    int literal = LiteralFor(p, v);
    if (literal < 0) {
        return;
    }
    s.file = RegFile::Literal;
    s.index = static_cast<uint16_t>(literal);
    s.swizzle = kSwizzleIdentity;
}

// Component c of an arithmetic instruction whose sources are all literals, as the
// interpreter computes it; false for opcodes that are not folded and for NaN operands.
bool FoldComponent(const Program& p, const Instruction& in, uint32_t c, float& out) {
    float a[3][4];
    const int sources = GetOpcodeInfo(in.op).sources;
    for (int i = 0; i < sources; ++i) {
        const Source& s = in.src[i];
        for (uint32_t k = 0; k < 4; ++k) {
            a[i][k] =
                ops::ApplySourceModifier(p.literals[s.index].v[SwizzleOf(s.swizzle, k)], s.mod);
            // Which of two different NaNs an operation passes on depends on the order
            // the compiler gave its operands: only a NaN the operations make themselves
            // (always the same one) is certain to come out as the interpreter's.
            if (std::isnan(a[i][k])) {
                return false;
            }
        }
    }
    switch (in.op) {
    case Opcode::Mov:
        out = ops::MovOp{}(a[0][c]);
        break;
    case Opcode::Add:
        out = ops::AddOp{}(a[0][c], a[1][c]);
        break;
    case Opcode::Sub:
        out = ops::SubOp{}(a[0][c], a[1][c]);
        break;
    case Opcode::Mul:
        out = ops::MulOp{}(a[0][c], a[1][c]);
        break;
    case Opcode::Div:
        out = ops::DivOp{}(a[0][c], a[1][c]);
        break;
    case Opcode::Mad:
        out = ops::MadOp{}(a[0][c], a[1][c], a[2][c]);
        break;
    case Opcode::Min:
        out = ops::MinOp{}(a[0][c], a[1][c]);
        break;
    case Opcode::Max:
        out = ops::MaxOp{}(a[0][c], a[1][c]);
        break;
    case Opcode::Dp2:
        out = ops::DotOp<2>(a[0], a[1]);
        break;
    case Opcode::Dp3:
        out = ops::DotOp<3>(a[0], a[1]);
        break;
    case Opcode::Dp4:
        out = ops::DotOp<4>(a[0], a[1]);
        break;
    case Opcode::Rcp:
        out = ops::RcpOp{}(a[0][c]);
        break;
    case Opcode::Rsq:
        out = ops::RsqOp{}(a[0][c]);
        break;
    case Opcode::Sqrt:
        out = ops::SqrtOp{}(a[0][c]);
        break;
    case Opcode::Frc:
        out = ops::FrcOp{}(a[0][c]);
        break;
    case Opcode::Floor:
        out = ops::FloorOp{}(a[0][c]);
        break;
    case Opcode::Ceil:
        out = ops::CeilOp{}(a[0][c]);
        break;
    case Opcode::Trunc:
        out = ops::TruncOp{}(a[0][c]);
        break;
    case Opcode::Abs:
        out = ops::AbsOp{}(a[0][c]);
        break;
    case Opcode::Sign:
        out = ops::SignOp{}(a[0][c]);
        break;
    case Opcode::Slt:
        out = ops::SltOp{}(a[0][c], a[1][c]);
        break;
    case Opcode::Sge:
        out = ops::SgeOp{}(a[0][c], a[1][c]);
        break;
    case Opcode::Seq:
        out = ops::SeqOp{}(a[0][c], a[1][c]);
        break;
    case Opcode::Sne:
        out = ops::SneOp{}(a[0][c], a[1][c]);
        break;
    case Opcode::Cmp:
        out = ops::CmpOp{}(a[0][c], a[1][c], a[2][c]);
        break;
    case Opcode::Select:
        out = ops::SelectOp{}(a[0][c], a[1][c], a[2][c]);
        break;
    case Opcode::Lerp:
        out = ops::LerpOp{}(a[0][c], a[1][c], a[2][c]);
        break;
    default:
        return false;
    }
    if (in.dst.saturate) {
        out = out > 0.0f ? (out < 1.0f ? out : 1.0f) : 0.0f;
    }
    return true;
}

// Arithmetic reads temporaries known to hold literal values as literals, and arithmetic on
// literals alone becomes a move of its result: what a loop unrolled into straight code
// computes from its counter costs nothing at run time. The folded values are computed with
// the interpreter's own operations, so every lane gets the bits it got before.
void FoldConstants(Program& p) {
    Constants k(p.numTemps);
    for (Instruction& in : p.code) {
        if (IsControlFlow(in.op)) {
            k.Clear();
            continue;
        }
        const OpcodeInfo& info = GetOpcodeInfo(in.op);
        const bool arithmetic = IsLaneArithmetic(in.op);
        if (arithmetic) {
            const uint8_t positions = ReadPositions(in);
            for (int i = 0; i < info.sources; ++i) {
                SubstituteConstant(p, k, in.src[i], positions);
            }
        }
        if (!info.hasDest || in.dst.file != RegFile::Temp) {
            continue;
        }
        if (in.dst.rel != RelKind::None) {
            k.Clear();
            continue;
        }
        bool literals = arithmetic;
        for (int i = 0; i < info.sources && literals; ++i) {
            literals = in.src[i].file == RegFile::Literal && in.src[i].rel == RelKind::None &&
                       in.src[i].index < p.literals.size();
        }
        float result[4] = {0, 0, 0, 0};
        bool folded = literals;
        for (uint32_t c = 0; c < 4 && folded; ++c) {
            if (in.dst.mask & (1u << c)) {
                folded = FoldComponent(p, in, c, result[c]);
            }
        }
        int literal = -1;
        if (folded) {
            int first = -1;
            for (uint32_t c = 0; c < 4; ++c) {
                if ((in.dst.mask & (1u << c)) && first < 0) {
                    first = static_cast<int>(c);
                }
            }
            for (uint32_t c = 0; c < 4; ++c) {
                if (!(in.dst.mask & (1u << c)) && first >= 0) {
                    result[c] = result[first];
                }
            }
            literal = LiteralFor(p, result);
        }
        const uint16_t t = in.dst.index;
        for (uint32_t c = 0; c < 4; ++c) {
            if (in.dst.mask & (1u << c)) {
                k.known[t * 4u + c] = literal >= 0;
                k.value[t * 4u + c] = result[c];
            }
        }
        if (literal >= 0) {
            Instruction move;
            move.op = Opcode::Mov;
            move.dst = in.dst;
            move.dst.saturate = false;
            move.src[0].file = RegFile::Literal;
            move.src[0].index = static_cast<uint16_t>(literal);
            move.src[0].swizzle = kSwizzleIdentity;
            in = move;
        }
    }
}

// --- Copy propagation ----------------------------------------------------------------------

// Where a temporary component's value was copied from.
struct Origin {
    bool known = false;
    RegFile file = RegFile::Temp;
    uint16_t index = 0;
    uint8_t comp = 0;
    bool operator==(const Origin& o) const {
        return known && o.known && file == o.file && index == o.index && comp == o.comp;
    }
};

struct Copies {
    std::vector<Origin> table; // [temp * 4 + component]

    explicit Copies(uint32_t temps) : table(static_cast<size_t>(temps) * 4) {}
    void Clear() {
        for (Origin& o : table) {
            o.known = false;
        }
    }
    Origin& At(uint32_t temp, uint32_t comp) { return table[temp * 4 + comp]; }
    // Temp component (t, c) changes: forget it and every copy of it.
    void Written(uint32_t t, uint32_t c) {
        At(t, c).known = false;
        for (Origin& o : table) {
            if (o.known && o.file == RegFile::Temp && o.index == t && o.comp == c) {
                o.known = false;
            }
        }
    }
};

// The origin of position p of a plain temp source, following known copies.
Origin OriginOf(Copies& copies, const Source& s, uint32_t p) {
    Origin o;
    uint32_t comp = SwizzleOf(s.swizzle, p);
    if (s.rel != RelKind::None) {
        return o;
    }
    if (s.file == RegFile::Temp) {
        const Origin& k = copies.At(s.index, comp);
        if (k.known) {
            return k;
        }
        o.known = true;
        o.file = RegFile::Temp;
        o.index = s.index;
        o.comp = static_cast<uint8_t>(comp);
        return o;
    }
    if (IsFixedFile(s.file)) {
        o.known = true;
        o.file = s.file;
        o.index = s.index;
        o.comp = static_cast<uint8_t>(comp);
    }
    return o;
}

// Rewrites a temp source whose read positions all come from one other register.
void PropagateSource(Copies& copies, Source& s, uint8_t positions) {
    if (s.file != RegFile::Temp || s.rel != RelKind::None) {
        return;
    }
    Origin first;
    uint8_t swizzle[4] = {0, 0, 0, 0};
    for (uint32_t p = 0; p < 4; ++p) {
        if (!(positions & (1u << p))) {
            continue;
        }
        Origin o = OriginOf(copies, s, p);
        if (!o.known) {
            return;
        }
        if (!first.known) {
            first = o;
        } else if (o.file != first.file || o.index != first.index) {
            return;
        }
        swizzle[p] = o.comp;
    }
    if (!first.known) {
        return;
    }
    for (uint32_t p = 0; p < 4; ++p) {
        if (!(positions & (1u << p))) {
            swizzle[p] = first.comp;
        }
    }
    s.file = first.file;
    s.index = first.index;
    s.swizzle = MakeSwizzle(swizzle[0], swizzle[1], swizzle[2], swizzle[3]);
}

void RecordWrite(Copies& copies, const Instruction& in) {
    const OpcodeInfo& info = GetOpcodeInfo(in.op);
    if (!info.hasDest || in.dst.file != RegFile::Temp) {
        return;
    }
    if (in.dst.rel != RelKind::None) {
        copies.Clear();
        return;
    }
    Origin from[4];
    const bool plainMove = in.op == Opcode::Mov && !in.dst.saturate &&
                           in.src[0].mod == SrcMod::None && in.src[0].rel == RelKind::None;
    for (uint32_t c = 0; c < 4; ++c) {
        if ((in.dst.mask & (1u << c)) && plainMove) {
            from[c] = OriginOf(copies, in.src[0], c);
        }
    }
    for (uint32_t c = 0; c < 4; ++c) {
        if (in.dst.mask & (1u << c)) {
            copies.Written(in.dst.index, c);
        }
    }
    for (uint32_t c = 0; c < 4; ++c) {
        if (!(in.dst.mask & (1u << c)) || !from[c].known) {
            continue;
        }
        // A copy of a component this instruction overwrites is no copy.
        if (from[c].file == RegFile::Temp && from[c].index == in.dst.index &&
            (in.dst.mask & (1u << from[c].comp))) {
            continue;
        }
        copies.At(in.dst.index, c) = from[c];
    }
}

// True if a plain move writes only values its destination already holds.
bool IsRedundantMove(Copies& copies, const Instruction& in) {
    if (in.op != Opcode::Mov || in.dst.file != RegFile::Temp || in.dst.rel != RelKind::None ||
        in.dst.saturate || in.src[0].mod != SrcMod::None || in.src[0].rel != RelKind::None) {
        return false;
    }
    for (uint32_t c = 0; c < 4; ++c) {
        if (!(in.dst.mask & (1u << c))) {
            continue;
        }
        Origin now = copies.At(in.dst.index, c);
        Origin want = OriginOf(copies, in.src[0], c);
        bool same = want.known && want.file == RegFile::Temp && want.index == in.dst.index &&
                    want.comp == c;
        if (!same && !(now == want)) {
            return false;
        }
    }
    return true;
}

// A component-wise instruction whose operands gather their components from several
// registers becomes one instruction per set of components that read the same registers,
// each reading them directly; the moves that gathered them may then go as dead code. Only
// when no part reads a component an earlier part writes. Returns false when it does not
// apply. Moves into outputs are always split; other instructions only with `all`.
bool SplitByOrigin(Copies& copies, const Instruction& in, bool all, std::vector<Instruction>& out) {
    if (in.dst.rel != RelKind::None || DotWidth(in.op) > 0) {
        return false;
    }
    const bool outputMove = in.op == Opcode::Mov && in.dst.file == RegFile::Output;
    if (!outputMove && !all) {
        return false;
    }
    const int sources = GetOpcodeInfo(in.op).sources;
    Origin from[3][4];
    bool gathered = false;
    for (int i = 0; i < sources; ++i) {
        const Source& s = in.src[i];
        if (s.rel != RelKind::None) {
            return false;
        }
        for (uint32_t c = 0; c < 4; ++c) {
            if (!(in.dst.mask & (1u << c))) {
                continue;
            }
            from[i][c] = OriginOf(copies, s, c);
            if (!from[i][c].known) {
                return false;
            }
        }
        if (s.file == RegFile::Temp) {
            gathered = true;
        }
    }
    if (!gathered) {
        return false;
    }
    auto sameRegisters = [&](uint32_t a, uint32_t b) {
        for (int i = 0; i < sources; ++i) {
            if (from[i][a].file != from[i][b].file || from[i][a].index != from[i][b].index) {
                return false;
            }
        }
        return true;
    };
    std::vector<Instruction> parts;
    uint8_t done = 0, written = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        if (!(in.dst.mask & (1u << c)) || (done & (1u << c))) {
            continue;
        }
        Instruction part = in;
        uint8_t mask = 0;
        for (uint32_t k = c; k < 4; ++k) {
            if ((in.dst.mask & (1u << k)) && !(done & (1u << k)) && sameRegisters(c, k)) {
                mask |= static_cast<uint8_t>(1u << k);
            }
        }
        for (int i = 0; i < sources; ++i) {
            uint8_t swizzle[4];
            for (uint32_t k = 0; k < 4; ++k) {
                swizzle[k] = (mask & (1u << k)) ? from[i][k].comp : from[i][c].comp;
            }
            const Origin& o = from[i][c];
            // A part must not read what an earlier part of the same instruction wrote.
            if (in.dst.file == RegFile::Temp && o.file == RegFile::Temp &&
                o.index == in.dst.index) {
                for (uint32_t k = 0; k < 4; ++k) {
                    if ((mask & (1u << k)) && (written & (1u << swizzle[k]))) {
                        return false;
                    }
                }
            }
            part.src[i].file = o.file;
            part.src[i].index = o.index;
            part.src[i].swizzle = MakeSwizzle(swizzle[0], swizzle[1], swizzle[2], swizzle[3]);
        }
        done |= mask;
        written |= mask;
        part.dst.mask = mask;
        parts.push_back(part);
    }
    if (parts.size() < 2 && !outputMove) {
        return false;
    }
    for (const Instruction& part : parts) {
        RecordWrite(copies, part);
        out.push_back(part);
    }
    return true;
}

// Copies are tracked within straight-line code only: every block boundary changes which
// lanes run, so what is known is forgotten there.
std::vector<Instruction> PropagateCopies(const Program& p, bool split) {
    Copies copies(p.numTemps);
    std::vector<Instruction> out;
    out.reserve(p.code.size());
    for (const Instruction& original : p.code) {
        Instruction in = original;
        if (IsControlFlow(in.op)) {
            copies.Clear();
            out.push_back(in);
            continue;
        }
        if (IsLaneArithmetic(in.op)) {
            const OpcodeInfo& info = GetOpcodeInfo(in.op);
            const uint8_t positions = ReadPositions(in);
            for (int i = 0; i < info.sources; ++i) {
                PropagateSource(copies, in.src[i], positions);
            }
            if (IsRedundantMove(copies, in)) {
                continue;
            }
            if (SplitByOrigin(copies, in, split, out)) {
                continue;
            }
        }
        RecordWrite(copies, in);
        out.push_back(in);
    }
    return out;
}

// --- Liveness and dead code ----------------------------------------------------------------

using Live = std::bitset<kMaxTemps * 4>;

void UseSource(const Source& s, uint8_t positions, Live& live) {
    if (s.file != RegFile::Temp) {
        return;
    }
    if (s.rel != RelKind::None) {
        live.set();
        return;
    }
    for (uint32_t p = 0; p < 4; ++p) {
        if (positions & (1u << p)) {
            live.set(s.index * 4u + SwizzleOf(s.swizzle, p));
        }
    }
}

// An instruction whose only effect is to write temporary components nobody reads.
bool WritesOnlyDeadTemps(const Instruction& in, const Live& after) {
    const OpcodeInfo& info = GetOpcodeInfo(in.op);
    if (!info.hasDest || in.dst.file != RegFile::Temp || in.dst.rel != RelKind::None ||
        IsControlFlow(in.op) || in.op == Opcode::Discard) {
        return false;
    }
    for (uint32_t c = 0; c < 4; ++c) {
        if ((in.dst.mask & (1u << c)) && after.test(in.dst.index * 4u + c)) {
            return false;
        }
    }
    return true;
}

// Reads that see other lanes of the quad: derivatives and implicit level of detail.
bool ReadsNeighbours(Opcode op) {
    return op == Opcode::Ddx || op == Opcode::Ddy || op == Opcode::Tex || op == Opcode::TexBias ||
           op == Opcode::TexProj;
}

// Temp components live after each instruction.
//
// Straight-line stretches between control flow instructions run with one execution
// mask, so a write overwrites the component for every lane that a later read in the
// same stretch sees. Edges go from every control flow instruction to the ends of all
// enclosing blocks (lanes leave a block there, and an interpreter skips the rest of a
// block no lane is left in), so values kept for lanes that do not run a stretch stay
// live. A read of the
// quad's other lanes may see lanes the stretch's mask leaves out: what it reads is live
// from the start of its stretch on, whatever the stretch writes.
std::vector<Live> LiveAfter(const Program& p) {
    const size_t n = p.code.size();
    std::vector<std::vector<uint32_t>> next(n);
    std::vector<uint32_t> open;  // indices of the open If/Else/Loop
    std::vector<Live> pinned(n); // at each stretch's first instruction
    uint32_t stretch = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const Instruction& in = p.code[i];
        if (in.op == Opcode::Else || in.op == Opcode::EndIf || in.op == Opcode::EndLoop) {
            if (!open.empty()) {
                open.pop_back();
            }
        }
        // Only control flow changes which lanes run or skips code: from there, lanes
        // may go on at the end of any enclosing block.
        if (IsControlFlow(in.op)) {
            for (uint32_t b : open) {
                next[i].push_back(p.code[b].target);
            }
        }
        if (i + 1 < n) {
            next[i].push_back(i + 1);
        }
        switch (in.op) {
        case Opcode::If:
        case Opcode::Else:
            next[i].push_back(in.target);
            open.push_back(i);
            break;
        case Opcode::Loop:
            if (in.target + 1 < n) {
                next[i].push_back(in.target + 1);
            }
            open.push_back(i);
            break;
        case Opcode::EndLoop:
            next[i].push_back(in.target + 1);
            break;
        default:
            break;
        }
        if (IsControlFlow(in.op)) {
            stretch = i + 1;
        } else if (ReadsNeighbours(in.op)) {
            for (int k = 0; k < GetOpcodeInfo(in.op).sources; ++k) {
                UseSource(in.src[k], kMaskAll, pinned[stretch]);
            }
        }
    }
    std::vector<Live> after(n), before(n);
    bool changed = true;
    while (changed) {
        changed = false;
        for (size_t k = n; k-- > 0;) {
            Live out;
            for (uint32_t s : next[k]) {
                if (s < n) {
                    out |= before[s];
                }
            }
            const Instruction& in = p.code[k];
            const OpcodeInfo& info = GetOpcodeInfo(in.op);
            Live live = out;
            // A dead instruction reads nothing: what only it reads is dead too, so one
            // analysis finds whole dead chains.
            if (!WritesOnlyDeadTemps(in, out)) {
                if (info.hasDest && in.dst.file == RegFile::Temp && in.dst.rel == RelKind::None) {
                    for (uint32_t c = 0; c < 4; ++c) {
                        if (in.dst.mask & (1u << c)) {
                            live.reset(in.dst.index * 4u + c);
                        }
                    }
                }
                const uint8_t positions = IsLaneArithmetic(in.op) ? ReadPositions(in) : kMaskAll;
                for (int i = 0; i < info.sources; ++i) {
                    UseSource(in.src[i], positions, live);
                }
            }
            live |= pinned[k];
            if (out != after[k] || live != before[k]) {
                after[k] = out;
                before[k] = live;
                changed = true;
            }
        }
    }
    return after;
}

// --- Direct output writes ------------------------------------------------------------------

// `in` computes a temporary that the following `move` only copies, component for
// component, into an output; nothing reads the temporary afterwards.
bool WritesThroughTo(const Instruction& in, const Instruction& move, const Live& afterMove) {
    const OpcodeInfo& info = GetOpcodeInfo(in.op);
    if (!info.hasDest || IsControlFlow(in.op) || in.dst.file != RegFile::Temp ||
        in.dst.rel != RelKind::None) {
        return false;
    }
    const Source& s = move.src[0];
    if (move.op != Opcode::Mov || move.dst.file != RegFile::Output ||
        move.dst.rel != RelKind::None || move.dst.saturate || s.file != RegFile::Temp ||
        s.rel != RelKind::None || s.mod != SrcMod::None || s.index != in.dst.index ||
        move.dst.mask != in.dst.mask) {
        return false;
    }
    for (uint32_t c = 0; c < 4; ++c) {
        if (!(in.dst.mask & (1u << c))) {
            continue;
        }
        if (SwizzleOf(s.swizzle, c) != c || afterMove.test(in.dst.index * 4u + c)) {
            return false;
        }
    }
    return true;
}

// --- Unused literals -----------------------------------------------------------------------

// Drops the literals no instruction reads (folding leaves the ones it replaced), keeping
// the order of the others.
void PruneLiterals(Program& p) {
    std::vector<uint8_t> used(p.literals.size(), 0);
    for (const Instruction& in : p.code) {
        for (int i = 0; i < GetOpcodeInfo(in.op).sources; ++i) {
            const Source& s = in.src[i];
            if (s.file == RegFile::Literal && s.rel != RelKind::None) {
                return; // a relative read may reach any literal
            }
            if (s.file == RegFile::Literal && s.index < used.size()) {
                used[s.index] = 1;
            }
        }
    }
    std::vector<uint16_t> renumbered(p.literals.size(), 0);
    std::vector<Float4> kept;
    for (size_t i = 0; i < p.literals.size(); ++i) {
        if (used[i]) {
            renumbered[i] = static_cast<uint16_t>(kept.size());
            kept.push_back(p.literals[i]);
        }
    }
    if (kept.size() == p.literals.size()) {
        return;
    }
    for (Instruction& in : p.code) {
        for (int i = 0; i < GetOpcodeInfo(in.op).sources; ++i) {
            Source& s = in.src[i];
            if (s.file == RegFile::Literal && s.index < renumbered.size()) {
                s.index = renumbered[s.index];
            }
        }
    }
    p.literals = std::move(kept);
}

// --- The driver ----------------------------------------------------------------------------

// One round of the passes; false if a step would not validate.
bool RunPasses(Program& work, bool split) {
    std::string error;
    FoldConstants(work);
    if (!Validate(work, &error)) {
        return false;
    }
    work.code = PropagateCopies(work, split);
    if (!Validate(work, &error)) {
        return false;
    }
    // One round removes every dead instruction; a second finds nothing more. The bound
    // keeps a pathological program from costing more.
    for (int round = 0; round < 4; ++round) {
        std::vector<Live> after = LiveAfter(work);
        std::vector<Instruction> kept;
        kept.reserve(work.code.size());
        for (size_t i = 0; i < work.code.size(); ++i) {
            if (!WritesOnlyDeadTemps(work.code[i], after[i])) {
                kept.push_back(work.code[i]);
            }
        }
        if (kept.size() == work.code.size()) {
            break;
        }
        work.code = std::move(kept);
        if (!Validate(work, &error)) {
            return false;
        }
    }
    std::vector<Live> after = LiveAfter(work);
    std::vector<Instruction> code;
    code.reserve(work.code.size());
    for (size_t i = 0; i < work.code.size(); ++i) {
        if (i + 1 < work.code.size() &&
            WritesThroughTo(work.code[i], work.code[i + 1], after[i + 1])) {
            Instruction direct = work.code[i];
            const bool saturate = direct.dst.saturate;
            direct.dst = work.code[i + 1].dst;
            direct.dst.saturate = saturate;
            code.push_back(direct);
            ++i;
            continue;
        }
        code.push_back(work.code[i]);
    }
    work.code = std::move(code);
    PruneLiterals(work);
    return Validate(work, &error);
}

} // namespace

// Splitting instructions by the registers their components come from pays only when the
// gathering moves then go; the shorter of the two results is kept.
bool OptimizeProgram(Program& program) {
    if (!program.validated) {
        return false;
    }
    Program best = program;
    bool improved = false;
    for (bool split : {false, true}) {
        Program work = program;
        if (RunPasses(work, split) && work.code.size() <= best.code.size()) {
            best = std::move(work);
            improved = true;
        }
    }
    if (!improved) {
        return false;
    }
    program = std::move(best);
    return true;
}

} // namespace rb::shader
