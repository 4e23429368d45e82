// Arithmetic instructions: one short op_* function per opcode over lane arrays.
//
// Sections: lane-loop shapes (component-wise with one, two or three sources, dot
// products); the op_* functions; the dispatcher; the address register.
#include "platform/shader/alu_ops.h"
#include "platform/shader/interpreter_state.h"

#include <cmath>
#include <utility>

namespace rb::shader {

namespace {

using lanes::Uniform;
using lanes::Varying;

// --- Lane-loop shapes ----------------------------------------------------------------------

// Calls f with a reader for component c of a fetched operand.
template <class F>
inline void Visit(const Fetched& a, uint32_t c, F&& f) {
    // The operand's kind is tested here, once per component, and f is instantiated separately for
    // each reader type. The lane loop that f runs therefore has no branch on the kind.
    if (a.uniform) {
        f(Uniform{a.u[c]});
    } else {
        f(Varying{a.p[c]});
    }
}

// What a lane loop needs besides its sources: the lane count, the four component arrays to write
// and the destination's write mask. Components with a clear mask bit must stay untouched, because
// out can be the register itself, whose old values there have to survive.
struct Shape {
    size_t n;
    float* const* out;
    uint8_t mask;
};

// Finishes one component for all lanes before starting the next. If out is a register that is also
// a source, a later component with a crossed swizzle would read values already overwritten;
// WritesOverSources detects that case, and the result then goes through scratch and CommitResult.
template <class Op>
void Map1(const Shape& s, const Fetched& a, Op op) {
    for (uint32_t c = 0; c < 4; ++c) {
        if (!(s.mask & (1u << c))) {
            continue;
        }
        float* o = s.out[c];
        Visit(a, c, [&](auto A) { lanes::Apply(s.n, o, op, A); });
    }
}

// The nested visits choose among four kernels per component, one for each mix of per-lane and
// single-value operands. With mask 0b0101, x and z are computed and the arrays of y and w are not
// touched.
template <class Op>
void Map2(const Shape& s, const Fetched& a, const Fetched& b, Op op) {
    for (uint32_t c = 0; c < 4; ++c) {
        if (!(s.mask & (1u << c))) {
            continue;
        }
        float* o = s.out[c];
        Visit(a, c, [&](auto A) { Visit(b, c, [&](auto B) { lanes::Apply(s.n, o, op, A, B); }); });
    }
}

// Works like Map2 with one more source, which makes eight kernel variants per component. The third
// operand is called c3 because c is the component index.
template <class Op>
void Map3(const Shape& s, const Fetched& a, const Fetched& b, const Fetched& c3, Op op) {
    for (uint32_t c = 0; c < 4; ++c) {
        if (!(s.mask & (1u << c))) {
            continue;
        }
        float* o = s.out[c];
        Visit(a, c, [&](auto A) {
            Visit(b, c, [&](auto B) {
                Visit(c3, c, [&](auto C) { lanes::Apply(s.n, o, op, A, B, C); });
            });
        });
    }
}

// Dot product of the first `width` components, written to every masked component. Each
// lane's sum is formed in one pass (reading all of the lane's sources before its result
// is written), so the destination may be one of the sources. The sum is accumulated in
// component order, ((a.x*b.x + a.y*b.y) + a.z*b.z) + a.w*b.w, whichever form runs.
template <uint32_t W, class A, class B>
RB_LANE_KERNEL void DotPass(size_t n, float* o, A a0, A a1, A a2, A a3, B b0, B b1, B b2, B b3) {
    lanes::ForEach(n, [&](size_t l) {
        float sum = a0(l) * b0(l) + a1(l) * b1(l);
        if constexpr (W > 2) {
            sum = sum + a2(l) * b2(l);
        }
        if constexpr (W > 3) {
            sum = sum + a3(l) * b3(l);
        }
        o[l] = sum;
    });
}

// Reduces the four mixes of operand kinds to three: both uniform, one per-lane with one uniform,
// and both per-lane. W is a template argument so that DotPass can drop the unused terms at compile
// time.
template <uint32_t W>
void DotOf(size_t n, float* o, const Fetched& a, const Fetched& b) {
    // Products commute bit for bit, so a uniform first operand can trade places.
    const Fetched& x = a.uniform ? b : a;
    // After the exchange x is uniform only if both operands are, so testing x.uniform alone is
    // enough to recognise the all-uniform case.
    const Fetched& y = a.uniform ? a : b;
    if (x.uniform) {
        // Adds in the same order as DotPass, so that the bits match a per-lane evaluation. For W =
        // 3, (1,2,3) and (4,5,6) give 4 + 10 = 14, then 14 + 18 = 32, which is then written to
        // every lane.
        float sum = x.u[0] * y.u[0] + x.u[1] * y.u[1];
        for (uint32_t c = 2; c < W; ++c) {
            sum = sum + x.u[c] * y.u[c];
        }
        lanes::Apply(n, o, lanes::Identity, Uniform{sum});
        return;
    }
    // Components past the width are never read.
    auto va = [&](uint32_t c) { return Varying{c < W ? x.p[c] : nullptr}; };
    if (y.uniform) {
        auto ub = [&](uint32_t c) { return Uniform{c < W ? y.u[c] : 0.0f}; };
        DotPass<W>(n, o, va(0), va(1), va(2), va(3), ub(0), ub(1), ub(2), ub(3));
    } else {
        auto vb = [&](uint32_t c) { return Varying{c < W ? y.p[c] : nullptr}; };
        DotPass<W>(n, o, va(0), va(1), va(2), va(3), vb(0), vb(1), vb(2), vb(3));
    }
}

// The sum is computed once, into the first masked component, and copied from there to the others.
// With mask yw, y receives the sum and w a copy of y; an empty mask writes nothing.
void Dot(const Shape& s, const Fetched& a, const Fetched& b, uint32_t width) {
    float* first = nullptr;
    for (uint32_t c = 0; c < 4; ++c) {
        if (!(s.mask & (1u << c))) {
            continue;
        }
        float* o = s.out[c];
        if (!first) {
            first = o;
            if (width == 2) {
                DotOf<2>(s.n, o, a, b);
            } else if (width == 3) {
                DotOf<3>(s.n, o, a, b);
            } else {
                DotOf<4>(s.n, o, a, b);
            }
        } else {
            // The sources may already be overwritten by now if the destination is one of them, so
            // the sum must be copied from the first result and not computed again.
            lanes::Apply(s.n, o, lanes::Identity, Varying{first});
        }
    }
}

// --- op_* functions ------------------------------------------------------------------------

// The common operations come from alu_ops.h, shared by the general path, the prepared one
// and the optimizer's constant folding, so that all compute the same bits.
using namespace ops;

void op_mov(const Shape& s, const Fetched& a) {
    Map1(s, a, MovOp{});
}
void op_add(const Shape& s, const Fetched& a, const Fetched& b) {
    Map2(s, a, b, AddOp{});
}
void op_sub(const Shape& s, const Fetched& a, const Fetched& b) {
    Map2(s, a, b, SubOp{});
}
void op_mul(const Shape& s, const Fetched& a, const Fetched& b) {
    Map2(s, a, b, MulOp{});
}
void op_div(const Shape& s, const Fetched& a, const Fetched& b) {
    Map2(s, a, b, DivOp{});
}
void op_mad(const Shape& s, const Fetched& a, const Fetched& b, const Fetched& c) {
    Map3(s, a, b, c, MadOp{});
}
void op_min(const Shape& s, const Fetched& a, const Fetched& b) {
    Map2(s, a, b, MinOp{});
}
void op_max(const Shape& s, const Fetched& a, const Fetched& b) {
    Map2(s, a, b, MaxOp{});
}
void op_rcp(const Shape& s, const Fetched& a) {
    Map1(s, a, RcpOp{});
}
void op_rsq(const Shape& s, const Fetched& a) {
    Map1(s, a, RsqOp{});
}
void op_sqrt(const Shape& s, const Fetched& a) {
    Map1(s, a, SqrtOp{});
}
void op_exp2(const Shape& s, const Fetched& a) {
    Map1(s, a, [](float x) { return std::exp2(x); });
}
// Zero gives minus infinity and a negative input gives NaN, as std::log2 defines; nothing is
// clamped here.
void op_log2(const Shape& s, const Fetched& a) {
    Map1(s, a, [](float x) { return std::log2(x); });
}
// The base is passed on with its sign, so a negative base with a fractional exponent gives NaN. An
// exponent of zero gives 1 for every base.
void op_pow(const Shape& s, const Fetched& a, const Fetched& b) {
    Map2(s, a, b, [](float x, float y) { return std::pow(x, y); });
}
void op_frc(const Shape& s, const Fetched& a) {
    Map1(s, a, FrcOp{});
}
void op_floor(const Shape& s, const Fetched& a) {
    Map1(s, a, FloorOp{});
}
void op_ceil(const Shape& s, const Fetched& a) {
    Map1(s, a, CeilOp{});
}
void op_trunc(const Shape& s, const Fetched& a) {
    Map1(s, a, TruncOp{});
}
void op_abs(const Shape& s, const Fetched& a) {
    Map1(s, a, AbsOp{});
}
void op_sign(const Shape& s, const Fetched& a) {
    Map1(s, a, SignOp{});
}
void op_sin(const Shape& s, const Fetched& a) {
    Map1(s, a, [](float x) { return std::sin(x); });
}
void op_cos(const Shape& s, const Fetched& a) {
    Map1(s, a, [](float x) { return std::cos(x); });
}
// Inputs outside -1..1 give NaN, for asin and acos alike; a program that can overshoot through
// rounding has to clamp first.
void op_asin(const Shape& s, const Fetched& a) {
    Map1(s, a, [](float x) { return std::asin(x); });
}
void op_acos(const Shape& s, const Fetched& a) {
    Map1(s, a, [](float x) { return std::acos(x); });
}
// The first source is y and the second x, in the order of std::atan2, so sources 1 and 0 give half
// pi. Exchanging them would change the angle.
void op_atan2(const Shape& s, const Fetched& a, const Fetched& b) {
    Map2(s, a, b, [](float y, float x) { return std::atan2(y, x); });
}
void op_slt(const Shape& s, const Fetched& a, const Fetched& b) {
    Map2(s, a, b, SltOp{});
}
void op_sge(const Shape& s, const Fetched& a, const Fetched& b) {
    Map2(s, a, b, SgeOp{});
}
void op_seq(const Shape& s, const Fetched& a, const Fetched& b) {
    Map2(s, a, b, SeqOp{});
}
void op_sne(const Shape& s, const Fetched& a, const Fetched& b) {
    Map2(s, a, b, SneOp{});
}
void op_cmp(const Shape& s, const Fetched& a, const Fetched& b, const Fetched& c) {
    Map3(s, a, b, c, CmpOp{});
}
void op_select(const Shape& s, const Fetched& a, const Fetched& b, const Fetched& c) {
    Map3(s, a, b, c, SelectOp{});
}
void op_lerp(const Shape& s, const Fetched& a, const Fetched& b, const Fetched& c) {
    Map3(s, a, b, c, LerpOp{});
}

} // namespace

// --- Dispatcher ----------------------------------------------------------------------------

namespace {
// Stands in for the sources an opcode does not have.
constexpr Fetched kUnusedSource{};
} // namespace

// The general path, which also copes with operands that have to be fetched at each execution. It
// collects the sources through Operand, computes into the arrays ChooseOutput picks and, if those
// are scratch, leaves masking, saturation and relative destinations to CommitResult.
void ExecuteAlu(InterpreterState& st, const Instruction& in, const Decoded& d) {
    const int sources = GetOpcodeInfo(in.op).sources;
    const Fetched* f[3] = {&kUnusedSource, &kUnusedSource, &kUnusedSource};
    for (int i = 0; i < sources; ++i) {
        // d.need limits the fetch to the components the operation reads: the destination mask for
        // component-wise opcodes, the first two, three or four for dot products.
        f[i] = &Operand(st, in, d, i, d.need);
    }
    float* const* out;
    bool direct = ChooseOutput(st, d, out);
    const Shape s{st.lanes, out, in.dst.mask};
    const Fetched &a = *f[0], &b = *f[1], &c = *f[2];
    switch (in.op) {
    case Opcode::Mov:
        op_mov(s, a);
        break;
    case Opcode::Add:
        op_add(s, a, b);
        break;
    case Opcode::Sub:
        op_sub(s, a, b);
        break;
    case Opcode::Mul:
        op_mul(s, a, b);
        break;
    case Opcode::Div:
        op_div(s, a, b);
        break;
    case Opcode::Mad:
        op_mad(s, a, b, c);
        break;
    case Opcode::Min:
        op_min(s, a, b);
        break;
    case Opcode::Max:
        op_max(s, a, b);
        break;
    case Opcode::Dp2:
        Dot(s, a, b, 2);
        break;
    case Opcode::Dp3:
        Dot(s, a, b, 3);
        break;
    case Opcode::Dp4:
        Dot(s, a, b, 4);
        break;
    case Opcode::Rcp:
        op_rcp(s, a);
        break;
    case Opcode::Rsq:
        op_rsq(s, a);
        break;
    case Opcode::Sqrt:
        op_sqrt(s, a);
        break;
    case Opcode::Exp2:
        op_exp2(s, a);
        break;
    case Opcode::Log2:
        op_log2(s, a);
        break;
    case Opcode::Pow:
        op_pow(s, a, b);
        break;
    case Opcode::Frc:
        op_frc(s, a);
        break;
    case Opcode::Floor:
        op_floor(s, a);
        break;
    case Opcode::Ceil:
        op_ceil(s, a);
        break;
    case Opcode::Trunc:
        op_trunc(s, a);
        break;
    case Opcode::Abs:
        op_abs(s, a);
        break;
    case Opcode::Sign:
        op_sign(s, a);
        break;
    case Opcode::Sin:
        op_sin(s, a);
        break;
    case Opcode::Cos:
        op_cos(s, a);
        break;
    case Opcode::Asin:
        op_asin(s, a);
        break;
    case Opcode::Acos:
        op_acos(s, a);
        break;
    case Opcode::Atan2:
        op_atan2(s, a, b);
        break;
    case Opcode::Slt:
        op_slt(s, a, b);
        break;
    case Opcode::Sge:
        op_sge(s, a, b);
        break;
    case Opcode::Seq:
        op_seq(s, a, b);
        break;
    case Opcode::Sne:
        op_sne(s, a, b);
        break;
    case Opcode::Cmp:
        op_cmp(s, a, b, c);
        break;
    case Opcode::Select:
        op_select(s, a, b, c);
        break;
    case Opcode::Lerp:
        op_lerp(s, a, b, c);
        break;
    default:
        // Leaves before CommitResult: nothing was computed for this opcode, and st.result may
        // still hold an earlier instruction's values, which must not reach a register.
        return;
    }
    if (!direct) {
        CommitResult(st, in.dst, st.result);
    }
}

// --- Prepared handlers -------------------------------------------------------------------
//
// An instruction whose sources were all fetched when the run started has operands whose
// kind (per-lane or one value) is known then too: it gets a handler made for its opcode and
// operand kinds, which goes straight to one lane kernel for all its components.

namespace {

// Wraps the fetched operand in the four-component reader named by R. R has to agree with
// f.uniform, since per-lane pointers and single values live in different members; Pick guarantees
// this by choosing R from that flag.
template <class R>
R Readers(const Fetched& f);
template <>
lanes::Varying4 Readers<lanes::Varying4>(const Fetched& f) {
    return lanes::Varying4{f.p};
}
template <>
lanes::Uniform4 Readers<lanes::Uniform4>(const Fetched& f) {
    return lanes::Uniform4{f.u};
}

// The index sequence pairs the k-th reader type with d.src[k], so one body serves handlers with
// one, two or three sources. The kernel gets no execution mask, which is why a run with masked
// lanes must go through st.result.
template <class Op, class... R, size_t... I>
void RunPrepared(InterpreterState& st, const Instruction& in, const Decoded& d,
                 std::index_sequence<I...>) {
    // d.direct is settled by decoding, but control flow can change allActive between two
    // executions of the same instruction, so the choice is made again each time.
    const bool direct = st.allActive && d.direct;
    float* const* out = direct ? d.out : st.resultOut;
    lanes::ApplyComponents(st.lanes, in.dst.mask, out, Op{}, Readers<R>(d.src[I])...);
    if (!direct) {
        CommitResult(st, in.dst, st.result);
    }
}

// Has the plain signature of AluHandler, so its address can be kept in Decoded. It only adds the
// index sequence that RunPrepared needs to expand its sources.
template <class Op, class... R>
void Prepared(InterpreterState& st, const Instruction& in, const Decoded& d) {
    RunPrepared<Op, R...>(st, in, d, std::index_sequence_for<R...>{});
}

// Picks the handler for the operand kinds of sources `i` onwards, given those before.
template <class Op, int N, class... Chosen>
AluHandler Pick(const Decoded& d) {
    // The number of sources settled so far, and so the next one to look at. For a Mad whose first
    // source is uniform and whose others are per-lane, Chosen grows to Uniform4, Varying4,
    // Varying4, and the result is the address of that one instantiation.
    constexpr int i = sizeof...(Chosen);
    // This has to be a compile-time branch: it ends the template recursion at N sources, which an
    // ordinary if would leave instantiating without end.
    if constexpr (i == N) {
        return &Prepared<Op, Chosen...>;
    } else if (d.src[i].uniform) {
        return Pick<Op, N, Chosen..., lanes::Uniform4>(d);
    } else {
        return Pick<Op, N, Chosen..., lanes::Varying4>(d);
    }
}

// Operand kinds are left to DotOf at run time, so one handler per width covers every mix of them.
template <uint32_t W>
void PreparedDot(InterpreterState& st, const Instruction& in, const Decoded& d) {
    const bool direct = st.allActive && d.direct;
    const Shape s{st.lanes, direct ? d.out : st.resultOut, in.dst.mask};
    Dot(s, d.src[0], d.src[1], W);
    if (!direct) {
        CommitResult(st, in.dst, st.result);
    }
}

} // namespace

AluHandler SelectAluHandler(const Instruction& in, const Decoded& d) {
    const int sources = GetOpcodeInfo(in.op).sources;
    // Every source must have been fetched while decoding. With two sources the expected bits are
    // 0b11, so a ready value of 0b01 means the second depends on the moment of execution, and no
    // handler can be fixed. An opcode without sources passes this test and is settled by the
    // switch.
    if (d.ready != (1u << sources) - 1) {
        return nullptr;
    }
    switch (in.op) {
    case Opcode::Mov:
        return Pick<MovOp, 1>(d);
    case Opcode::Add:
        return Pick<AddOp, 2>(d);
    case Opcode::Sub:
        return Pick<SubOp, 2>(d);
    case Opcode::Mul:
        return Pick<MulOp, 2>(d);
    case Opcode::Div:
        return Pick<DivOp, 2>(d);
    case Opcode::Mad:
        return Pick<MadOp, 3>(d);
    case Opcode::Min:
        return Pick<MinOp, 2>(d);
    case Opcode::Max:
        return Pick<MaxOp, 2>(d);
    case Opcode::Rcp:
        return Pick<RcpOp, 1>(d);
    case Opcode::Rsq:
        return Pick<RsqOp, 1>(d);
    case Opcode::Sqrt:
        return Pick<SqrtOp, 1>(d);
    case Opcode::Frc:
        return Pick<FrcOp, 1>(d);
    case Opcode::Slt:
        return Pick<SltOp, 2>(d);
    case Opcode::Sge:
        return Pick<SgeOp, 2>(d);
    case Opcode::Cmp:
        return Pick<CmpOp, 3>(d);
    case Opcode::Lerp:
        return Pick<LerpOp, 3>(d);
    case Opcode::Dp2:
        return &PreparedDot<2>;
    case Opcode::Dp3:
        return &PreparedDot<3>;
    case Opcode::Dp4:
        return &PreparedDot<4>;
    // Null tells the caller that there is no prepared handler. This covers the opcodes outside
    // arithmetic as well as arithmetic ones implemented only in ExecuteAlu, such as Exp2, Pow and
    // Select.
    default:
        return nullptr;
    }
}

// --- Address register ----------------------------------------------------------------------

void ExecuteMova(InterpreterState& st, const Instruction& in, const Decoded& d) {
    const Fetched& a = Operand(st, in, d, 0, in.dst.mask);
    for (uint32_t c = 0; c < 4; ++c) {
        if (!(in.dst.mask & (1u << c))) {
            continue;
        }
        int32_t* o = st.a0[c];
        for (size_t l = 0; l < st.lanes; ++l) {
            // Lanes outside the execution mask keep their previous offset, as they would keep the
            // value of any other register.
            if (!st.exec[l]) {
                continue;
            }
            // Rounds to the nearest integer with halves going up: 2.5 becomes floor(3.0) = 3, and
            // -2.5 becomes floor(-2.0) = -2.
            float x = std::floor((a.uniform ? a.u[c] : a.p[c][l]) + 0.5f);
            // Clamp before converting: NaN and huge values have no integer.
            constexpr float kLimit = 1048576.0f;
            // Converting an out-of-range float to an integer is undefined in C++, so the range is
            // checked before the cast. 2000000 is stored as 1048576 and -2000000 as -1048576; NaN
            // fails all the comparisons and is stored as 0.
            o[l] = x >= -kLimit && x <= kLimit ? static_cast<int32_t>(x)
                   : x > kLimit                ? static_cast<int32_t>(kLimit)
                   : x < -kLimit               ? -static_cast<int32_t>(kLimit)
                                               : 0;
        }
    }
}

} // namespace rb::shader
