// Token encoding: round trips, and untrusted streams (malformed on purpose, truncated,
// and mutated token by token) that are rejected cleanly or decode to a program that is
// safe to run.
#include "shader_harness.h"

#include "platform/shader/disassembler.h"
#include "platform/shader/encoding.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <functional>

namespace rb::shader::testing {
namespace {

// A program that uses every part of the encoding.
Program Rich() {
    // Version 3.0 reappears in the low half of the first token as 0x0300.
    Builder b(ProgramKind::Pixel, 3, 0);
    uint16_t uv = b.DeclareInput(Semantic::TexCoord, 0);
    uint16_t pos = b.DeclareInput(Semantic::VPos, 0);
    uint16_t color = b.DeclareOutput(Semantic::Color, 0);
    uint16_t depth = b.DeclareOutput(Semantic::Depth, 0);
    b.DeclareSampler(0, TextureKind::Tex2D);
    // Slot 7 leaves a gap after slot 0, so the slot number itself has to be stored and cannot be
    // inferred from the order.
    b.DeclareSampler(7, TextureKind::Cube);
    // The first constant in its section, with a name of six bytes. The malformed name cases below
    // patch tokens at offsets that depend on both facts.
    b.DeclareConstant("lights", RegFile::ConstF, 4, 8);
    b.DeclareConstant("count", RegFile::ConstI, 0, 1);
    b.DeclareConstant("useFog", RegFile::ConstB, 3, 1);
    uint16_t t = b.AllocTemp(3);
    // Several malformed cases patch fixed offsets in the first instruction, and one expects a
    // complaint about an undeclared input. This must stay first and keep reading an input.
    b.EmitTex(Opcode::Tex, DstTemp(t), 0, SrcInput(uv));
    // A mask with a gap, X and W, checks that the mask is stored as bits and not as a component
    // count.
    b.Emit(Opcode::Mova, DstAddress(kMaskX | kMaskW), SrcInput(pos).Swz("yxxy"));
    b.Loop(SrcConstI(0));
    b.Emit(Opcode::Mad, DstTemp(t + 1).Mask("xyz").Sat(), SrcConstF(4).RelAL().Neg(),
           SrcTemp(t).Abs(), SrcConstF(5).RelA0(3).Swz("zzzw"));
    b.BreakIf(SrcTemp(t + 1).Swz("z"), CondTest::Negative);
    b.EndLoop();
    b.If(SrcConstB(3));
    // The very small and very large literals only survive if the floats are stored with all their
    // bits.
    b.Emit(Opcode::Lerp, DstTemp(t), SrcTemp(t), b.Literal(0.5f, 0.25f, -1e-20f, 3e30f),
           SrcTemp(t + 1).Swz("x"));
    b.Else();
    b.EmitDiscard(SrcTemp(t), CondTest::AnyNegative);
    b.EndIf();
    b.EmitTex(Opcode::TexGrad, DstTemp(t + 2), 7, SrcTemp(t), SrcTemp(t + 1), b.Literal(1));
    b.Emit(Opcode::Mov, DstOutput(color), SrcTemp(t + 2));
    b.Emit(Opcode::Mov, DstOutput(depth).Mask("x"), SrcTemp(t).Swz("w"));
    return Finish(b);
}

// Checks the fixed frame of the stream first: version, identity and total length at the start, the
// end token last. Then it decodes and compares.
TEST(Encoding, RoundTripKeepsEverything) {
    Program p = Rich();
    std::vector<uint32_t> tokens = Encode(p);
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens[0], kPixelVersionBase | 0x0300);
    EXPECT_EQ(tokens[1], kTokenMagic);
    EXPECT_EQ(tokens[2], tokens.size());
    EXPECT_EQ(tokens.back(), kTokenEnd);
    EXPECT_EQ(StreamLength(tokens.data(), tokens.size()), tokens.size());

    Program back;
    std::string error;
    // Only a pointer known: the stated length bounds the read.
    ASSERT_TRUE(Decode(tokens.data(), SIZE_MAX, &back, &error)) << error;
    EXPECT_TRUE(back.validated);
    EXPECT_EQ(Disassemble(back), Disassemble(p));
    // Encoding the decoded program again must give identical tokens, which also covers details the
    // listing might not print.
    EXPECT_EQ(Encode(back), tokens);
    EXPECT_EQ(back.FindConstant("lights")->first, 4);
    EXPECT_EQ(back.FindSampler(7)->kind, TextureKind::Cube);
    ASSERT_NE(back.FindInput(Semantic::VPos, 0), nullptr);
}

// Version 1.1 becomes 0x0101, with the major number in the upper of the two bytes.
TEST(Encoding, VertexProgramVersionToken) {
    Builder b(ProgramKind::Vertex, 1, 1);
    uint16_t o = b.DeclareOutput(Semantic::Position, 0);
    b.Emit(Opcode::Mov, DstOutput(o), b.Literal(1));
    std::vector<uint32_t> tokens = Encode(Finish(b));
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens[0], kVertexVersionBase | 0x0101);
    Program unvalidated;
    EXPECT_TRUE(Encode(unvalidated).empty()) << "only validated programs are encoded";
}

// Position of the first payload token of a section (tag 1..7), found by walking tags.
size_t SectionPayload(const std::vector<uint32_t>& t, uint32_t kind) {
    // Starts behind version, identity and length. Each section is a tag, a payload length and the
    // payload, so one at index 3 with four payload tokens is followed by the next tag at 3 + 2 + 4
    // = 9. The length sits just before the returned index. The tag must be present in the stream.
    size_t at = 3;
    while (at + 1 < t.size() && t[at] != kind) {
        at += 2 + t[at + 1];
    }
    return at + 2;
}

// breakIt edits a valid stream in place, and message is a piece of text the error must contain. An
// empty message accepts any error that is not empty.
struct MalformedCase {
    const char* name;
    std::function<void(std::vector<uint32_t>&)> breakIt;
    const char* message;
};

void PrintTo(const MalformedCase& k, std::ostream* os) {
    *os << k.name;
}

// Section tags as they appear in the stream, passed to SectionPayload.
const uint32_t kCode = 7, kLiterals = 5, kConstants = 6, kCounts = 1;

// Apart from the version and length cases, the edits keep the header believable, so that the
// decoder gets as far as the check each row is meant for.
const MalformedCase kMalformed[] = {
    {"foreign version token", [](auto& t) { t[0] = 0x12340300; }, "version token"},
    {"foreign identity", [](auto& t) { t[1] ^= 1; }, "identity token"},
    {"length too small", [](auto& t) { t[2] = 3; }, "stated length"},
    {"length beyond the tokens", [](auto& t) { t[2] = uint32_t(t.size() + 1); }, "stated length"},
    {"length beyond the limit", [](auto& t) { t[2] = kMaxTokens + 1; }, "stated length"},
    {"no end token", [](auto& t) { t.back() = 0; }, "no end token"},
    {"end token too early",
     [](auto& t) {
         // Shortens the stated length by one and puts an end token at the new last position. The
         // frame looks complete, but the code section now lacks its final token.
         t[2] -= 1;
         t[t.size() - 2] = kTokenEnd;
     },
     "token"},
    {"sections out of order", [](auto& t) { t[3] = 2; }, "unexpected section"},
    {"section past the end", [](auto& t) { t[4] = 0x00FFFFFF; }, "past the end"},
    {"section length wrong", [](auto& t) { t[4] = 2; }, ""},
    {"too many temporaries", [](auto& t) { t[SectionPayload(t, kCounts)] = kMaxTemps + 1; },
     "too many temporaries"},
    {"literal section cut",
     [](auto& t) {
         size_t p = SectionPayload(t, kLiterals);
         t[p - 1] -= 1; // one token less: not whole literals, and the next section misaligned
     },
     "literal"},
    {"name padding not zero",
     [](auto& t) {
         size_t p = SectionPayload(t, kConstants);
         // The name's bytes begin two tokens into the payload, so this token holds "ts" in its low
         // bytes and padding above.
         t[p + 3] |= 0xFF000000u; // "lights": 6 bytes, the last token has two padding bytes
     },
     "padding"},
    {"name longer than its section",
     [](auto& t) {
         size_t p = SectionPayload(t, kConstants);
         // Keeps the low byte and replaces the rest with a name length of 60, far more than the
         // six bytes that follow.
         t[p] = (t[p] & 0xFF) | (60u << 8);
     },
     ""},
    {"unknown opcode", [](auto& t) { t[SectionPayload(t, kCode)] = 0x000000F0; }, "unknown opcode"},
    {"instruction length wrong", [](auto& t) { t[SectionPayload(t, kCode)] += 1u << 24; },
     "instruction length"},
    {"reserved destination bits", [](auto& t) { t[SectionPayload(t, kCode) + 2] |= 1u << 30; },
     "reserved destination"},
    {"saturate not a flag", [](auto& t) { t[SectionPayload(t, kCode) + 2] |= 2; },
     "reserved destination"},
    {"reserved source bits", [](auto& t) { t[SectionPayload(t, kCode) + 4] |= 1u << 25; },
     "reserved source"},
    {"register out of range", [](auto& t) { t[SectionPayload(t, kCode) + 3] |= 0x7F; },
     "not a declared input"},
    {"trailing tokens",
     [](auto& t) {
         // Inserts before the end token and raises the stated length to match, so the only thing
         // wrong is one token too many in front of the end.
         t.insert(t.end() - 1, 0u);
         t[2] += 1;
     },
     ""},
};

class MalformedStream : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedStream, IsRejectedWithAMessage) {
    const MalformedCase& k = GetParam();
    std::vector<uint32_t> tokens = Encode(Rich());
    k.breakIt(tokens);
    Program out;
    std::string error;
    EXPECT_FALSE(Decode(tokens.data(), tokens.size(), &out, &error));
    // A failed decode must not leave a program that the interpreter would accept.
    EXPECT_FALSE(out.validated);
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error.find(k.message), std::string::npos) << "error was: " << error;
}

INSTANTIATE_TEST_SUITE_P(Streams, MalformedStream, ::testing::ValuesIn(kMalformed),
                         [](const ::testing::TestParamInfo<MalformedCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

// Two tokens are fewer than the three of the header. StreamLength reports 0 when it cannot confirm
// a complete stream, here even when a single token is lacking.
TEST(Encoding, RejectsMissingOrShortInput) {
    Program out;
    std::string error;
    EXPECT_FALSE(Decode(nullptr, 10, &out, &error));
    std::vector<uint32_t> tokens = Encode(Rich());
    EXPECT_FALSE(Decode(tokens.data(), 2, &out, &error));
    EXPECT_EQ(StreamLength(tokens.data(), 2), 0u);
    EXPECT_EQ(StreamLength(tokens.data(), tokens.size() - 1), 0u);
}

// Runs a decoded program on a small batch with a sampler, to show that whatever passes
// the decoder is safe to execute.
class NullSampler : public TextureSampler {
public:
    void SampleBatch(const SampleRequest& r) override {
        for (uint32_t l = 0; l < r.count; ++l) {
            for (int c = 0; c < 4; ++c) {
                // There are three coordinate arrays, so the fourth channel reuses the first.
                // Inactive lanes get zero.
                r.out[c][l] = r.active[l] ? r.coord[c % 3][l] : 0.0f;
            }
        }
    }
};

// The constant tables are small on purpose of coverage: a decoded program may name registers
// beyond the 8 floats, 2 ints and 4 bools supplied here.
void RunDecoded(const Program& p) {
    float f[8][4] = {};
    int32_t i[2][4] = {{3, 0, 1, 0}, {2, 1, 1, 0}};
    int32_t bools[4] = {1, 0, 1, 0};
    NullSampler sampler;
    ExecutionContext ctx;
    ctx.constants = {f, 8, i, 2, bools, 4};
    ctx.sampler = &sampler;
    // The number of inputs comes from the decoded program, since a mutation can change it. Four
    // lanes make one whole quad, as a pixel program needs.
    LaneValues in(p.inputRegisterCount, std::vector<Vec4>(4, Vec4{0.5f, -1, 2, 1}));
    RunOutput out = RunLanes(p, in, 4, ctx);
    // Other results, such as an exceeded budget, are acceptable, because a mutated program may
    // loop for long. The decoder must only never hand over an unvalidated one.
    EXPECT_NE(out.result, RunResult::NotValidated);
}

TEST(Encoding, TruncatedStreamsAreRejected) {
    std::vector<uint32_t> tokens = Encode(Rich());
    for (size_t length = 0; length < tokens.size(); ++length) {
        std::vector<uint32_t> cut(tokens.begin(), tokens.begin() + length);
        Program out;
        std::string error;
        // An unpatched prefix still states the original length, which is more than the tokens it
        // has.
        EXPECT_FALSE(Decode(cut.data(), cut.size(), &out, &error)) << "length " << length;
        // The same prefix with its length and end token patched in.
        if (length > 4) {
            // With the length and end token made consistent, the cut gets past the header checks
            // and reaches the section parsing. Decoding may then succeed or fail, but whatever
            // succeeds must also run.
            cut[2] = uint32_t(length);
            cut.back() = kTokenEnd;
            if (Decode(cut.data(), cut.size(), &out, &error)) {
                RunDecoded(out);
            }
        }
    }
}

// Changes one token at a time, trying 13 boundary values and all 32 single-bit flips, so 45
// streams for each token.
TEST(Encoding, MutatedStreamsNeverCrash) {
    const std::vector<uint32_t> tokens = Encode(Rich());
    const uint32_t replacements[] = {
        0, 1, 2, 3, 4, 7, 0xFF, 0x100, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
    size_t decoded = 0;
    for (size_t at = 0; at < tokens.size(); ++at) {
        auto mutations = std::vector<uint32_t>(std::begin(replacements), std::end(replacements));
        for (int bit = 0; bit < 32; ++bit) {
            mutations.push_back(tokens[at] ^ (1u << bit));
        }
        for (uint32_t value : mutations) {
            // A fresh copy each time, so that mutations do not pile up and a failure points to one
            // token and one value.
            std::vector<uint32_t> t = tokens;
            t[at] = value;
            Program out;
            std::string error;
            if (Decode(t.data(), t.size(), &out, &error)) {
                ++decoded;
                RunDecoded(out);
            } else {
                // A refusal must explain itself; one without a message counts as a failure.
                EXPECT_FALSE(error.empty());
            }
        }
    }
    // Plenty of mutations (swizzles, literal bits, masks) are still valid programs.
    EXPECT_GT(decoded, 0u);
}

} // namespace
} // namespace rb::shader::testing
