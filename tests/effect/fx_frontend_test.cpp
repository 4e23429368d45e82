// Errors of the effect compiler: each names the file, line and column, says
// what is wrong and quotes the line; hostile input fails cleanly.
#include "tests/effect/fx_test_util.h"

#include <gtest/gtest.h>

namespace {

// One compile that must fail. The name doubles as the GoogleTest case suffix, so two rows whose
// names differ only in punctuation would clash once the generator below has replaced it with
// underscores.
struct ErrorCase {
    const char* name;
    // May leave out the technique: the test adds one when the text contains "main(" but not
    // "technique". A row that needs another profile or entry function has to spell out its own.
    const char* source;
    // Matched as a substring. With the "test.fx(line,col)" prefix the row also pins the position;
    // rows that start at "error:" check the wording alone. Lines and columns count from 1: in
    // "float4 main() : COLOR { return shade(1); }" the text before "shade" is 31 characters long,
    // hence column 32.
    const char* message; // expected in the messages, "test.fx(line,col): error: ..."
};

// Makes main the entry function of a pixel shader, which errors such as a missing input semantic
// depend on. The leading newline starts a fresh line, so the text added after a row's source
// shifts none of the positions the row expects.
const char kTechnique[] = "\ntechnique T { pass P { PixelShader = compile ps_2_0 main(); } }\n";

// Positions follow the offending token: the '+' for mismatched operands, the text after the dot
// for a bad swizzle, the label value for a duplicate case. Directives differ: #else and #include
// are reported at their name in column 2, #error and an unterminated #if at the '#' in column 1.
// Some rows probe evaluation too: "case 2 - 1" must fold to 1 to collide with "case 1", and a loop
// bound of 1e12, too large for an int, must be reported as "2147483647 or more" instead of a
// wrapped count.
const ErrorCase kErrors[] = {
    {"undeclared identifier", "float4 main() : COLOR {\n    return lightDir;\n}",
     "test.fx(2,12): error: undeclared identifier 'lightDir'"},
    {"undeclared function", "float4 main() : COLOR { return shade(1); }",
     "test.fx(1,32): error: undeclared function 'shade'"},
    {"type mismatch in assignment",
     "float4 main() : COLOR {\n  float4x4 m = 0;\n  float3 v = m;\n  return 0;\n}",
     "test.fx(3,14): error: cannot convert from 'float4x4' to 'float3' in initialization"},
    {"type mismatch in an operator",
     "float4 main() : COLOR { float2x2 a = 0; return (a + float3(1, 2, 3)).x; }",
     "test.fx(1,51): error: type mismatch: 'float2x2' + 'float3'"},
    {"vector widening", "float4 main() : COLOR { float2 a = 1; float4 b = a; return b; }",
     "test.fx(1,50): error: cannot convert from 'float2' to 'float4'"},
    {"intrinsic argument count", "float4 main() : COLOR { return dot(1, 2, 3); }",
     "test.fx(1,32): error: wrong number of arguments to 'dot': expected 2, got 3"},
    {"function argument count",
     "float f(float a, float b) { return a; }\nfloat4 main() : COLOR { return f(1); }",
     "test.fx(2,32): error: function 'f' takes 2 arguments, 1 given"},
    {"no matching overload",
     "float f(float2x2 a) { return 1; }\nfloat4 main() : COLOR { return f(float3(1,2,3)); }",
     "error: no matching function for call to 'f(float3)'"},
    {"assignment to a uniform", "float g;\nfloat4 main() : COLOR { g = 1; return g; }",
     "test.fx(2,25): error: cannot assign to 'g'"},
    {"assignment to const", "float4 main() : COLOR { const float k = 1; k = 2; return k; }",
     "error: cannot assign to const 'k'"},
    {"repeated write mask", "float4 main() : COLOR { float4 v = 0; v.xx = 1; return v; }",
     "error: a write mask cannot name a component twice"},
    {"bad swizzle", "float4 main() : COLOR { float2 v = 0; return v.xyz; }",
     "test.fx(1,48): error: invalid swizzle 'xyz' on 'float2'"},
    {"missing member", "struct S { float a; };\nfloat4 main() : COLOR { S s = (S)0; return s.b; }",
     "error: 'struct S' has no member 'b'"},
    {"break outside a loop", "float4 main() : COLOR { break; return 0; }",
     "test.fx(1,25): error: 'break' outside a loop"},
    {"missing return value", "float4 main() : COLOR { return; }",
     "error: 'main' must return a value of type 'float4'"},
    {"redefinition", "float4 main() : COLOR { float a = 1; float a = 2; return a; }",
     "error: redefinition of 'a'"},
    {"syntax error", "float4 main() : COLOR { return 1 +; }",
     "test.fx(1,35): error: expected an expression before ';'"},
    {"missing semicolon", "float4 main() : COLOR { float a = 1 return a; }",
     "test.fx(1,37): error: expected ';' before 'return'"},
    {"unterminated comment", "float4 main() : COLOR { return 1; }\n/* never closed\n",
     "test.fx(2,1): error: unterminated comment"},
    {"unterminated string", "string s = \"abc;\nfloat4 main() : COLOR { return 1; }",
     "test.fx(1,12): error: unterminated string"},
    {"stray character", "float4 main() : COLOR { return 1 @ 2; }",
     "test.fx(1,34): error: stray '@' in program"},
    {"error directive", "#ifndef FEATURE\n#error FEATURE must be defined\n#endif\n",
     "test.fx(2,1): error: #error FEATURE must be defined"},
    {"unterminated conditional", "#if 1\nfloat4 main() : COLOR { return 1; }\n",
     "test.fx(1,1): error: unterminated conditional directive"},
    {"else without if", "#else\n", "test.fx(1,2): error: #else without #if"},
    {"division by zero in #if", "#if 1 / 0\n#endif\n", "error: division by zero in #if expression"},
    {"macro argument count", "#define F(a, b) a\nfloat x = F(1);\n",
     "test.fx(2,11): error: macro 'F' takes 2 arguments, 1 given"},
    {"missing include", "#include \"nowhere.fxh\"\n",
     "test.fx(1,2): error: cannot open include file 'nowhere.fxh'"},
    {"unknown profile",
     "float4 main() : COLOR { return 1; }\ntechnique T { pass P { PixelShader = compile ps_5_0 "
     "main(); } }",
     "test.fx(2,38): error: unknown shader profile 'ps_5_0'"},
    {"profile of the wrong kind",
     "float4 main() : COLOR { return 1; }\ntechnique T { pass P { VertexShader = compile ps_2_0 "
     "main(); } }",
     "error: a pixel profile cannot be assigned to VertexShader"},
    {"unknown state", "technique T { pass P { ZEnabled = true; } }",
     "test.fx(1,24): error: unknown state 'ZEnabled'"},
    {"unknown state value", "technique T { pass P { CullMode = Sideways; } }",
     "test.fx(1,35): error: unknown value 'Sideways' for state 'CullMode'"},
    {"unknown sampler state",
     "texture t; sampler s = sampler_state { Texture = <t>; Filter = Linear; };",
     "error: unknown sampler state 'Filter'"},
    {"too many values for a light colour",
     "technique T { pass P { LightDiffuse[0] = {1, 0.5, 0.25, 1, 0}; } }",
     "test.fx(1,42): error: 'LightDiffuse' takes at most 4 values, 5 given"},
    {"a light colour from a texture",
     "texture t; technique T { pass P { LightAmbient[0] = <t>; } }", "error: 't' is not numeric"},
    {"constant buffers", "cbuffer PerFrame { float4x4 m; };",
     "test.fx(1,1): error: constant buffers ('cbuffer') belong to shader model 4"},
    {"sampler states of shader model 4", "SamplerState s;",
     "test.fx(1,1): error: 'SamplerState' is a shader model 4 type"},
    {"methods on objects",
     "texture2D t; sampler s;\nfloat4 main(float2 uv : TEXCOORD0) : COLOR { return t.Sample(s, "
     "uv); }",
     "test.fx(2,55): error: method calls ('.Sample(...)') on objects belong to shader model 4"},
    {"state blocks", "stateblock b = stateblock_state { ZEnable = true; };",
     "test.fx(1,1): error: state blocks ('stateblock') are not supported"},
    {"shader fragments",
     "float4 f(float4 c : COLOR) : COLOR { return c; }\nvertexfragment v = compile_fragment vs_2_0 "
     "f();",
     "test.fx(2,1): error: shader fragments ('vertexfragment') are not supported"},
    {"vertex shader declarations",
     "technique T { pass P { VertexShader = decl { stream 0; float v0[3]; }; } }",
     "test.fx(1,39): error: vertex shader declarations ('decl' blocks) are not supported"},
    {"technique10", "technique10 T { pass P { } }",
     "test.fx(1,1): error: 'technique10' is not supported"},
    {"noise", "float4 main(float2 t : TEXCOORD0) : COLOR { return noise(t); }",
     "error: 'noise' is not supported"},
    {"recursion", "float f(float x) { return f(x - 1); }\nfloat4 main() : COLOR { return f(1); }",
     "error: recursive call to 'f'"},
    {"missing input semantic", "float4 main(float2 t) : COLOR { return t.x; }",
     "error: an input of the entry function has no semantic"},
    {"vertex sampling without lod",
     "sampler s;\nfloat4 vs(float2 t : TEXCOORD0) : POSITION { return tex2D(s, t); }\ntechnique T "
     "{ pass P { VertexShader = compile vs_3_0 vs(); } }",
     "error: 'tex2D' needs derivatives and is not available in vertex shaders"},
    {"case label not constant",
     "float4 main(float4 t : TEXCOORD0) : COLOR { int k = t.x; switch (1) { case k: break; } "
     "return 0; }",
     "test.fx(1,76): error: a case label must be a constant"},
    {"case label twice",
     "float4 main() : COLOR { switch (1) { case 1: break; case 2 - 1: break; } return 0; }",
     "test.fx(1,60): error: case 1 appears twice in the switch"},
    {"two default labels",
     "float4 main() : COLOR { switch (1) { default: break; default: break; } return 0; }",
     "test.fx(1,54): error: more than one 'default' label in a switch"},
    {"statement before the first label",
     "float4 main() : COLOR { switch (1) { return 1; case 1: break; } return 0; }",
     "test.fx(1,38): error: expected 'case' or 'default' before a statement in a switch"},
    {"continue in a switch outside a loop",
     "float4 main() : COLOR { switch (1) { case 1: continue; } return 0; }",
     "test.fx(1,46): error: 'continue' outside a loop"},
    {"switch on a vector",
     "float4 main() : COLOR { switch (float2(1, 2)) { case 1: break; } return 0; }",
     "error: the selector of a switch must be a scalar"},
    {"too many loop iterations",
     "float4 main() : COLOR { float s = 0; for (int i = 0; i < 100000; i++) s += 1; return s; }",
     "error: loop runs 100000 times; at most 65025 iterations are supported"},
    {"two billion loop iterations",
     "float4 main() : COLOR { float s = 0; for (int i = 0; i < 2e9; i++) s += 1; return s; }",
     "error: loop runs 2000000000 times; at most 65025 iterations are supported"},
    {"loop iterations beyond an int",
     "float4 main() : COLOR { float s = 0; for (float i = 0; i < 1e12; i++) s += 1; return s; }",
     "error: loop runs 2147483647 or more times; at most 65025 iterations are supported"},
};

// Holds no state; it exists to bind the ErrorCase parameter to the test and to give the
// instantiation a suite name.
class FrontendErrors : public testing::TestWithParam<ErrorCase> {};

// Runs one row through the compiler. Both checks are EXPECT, not ASSERT, so when a source compiles
// by mistake the message comparison still runs and prints what was reported.
TEST_P(FrontendErrors, NameFileLineColumnAndCause) {
    const ErrorCase& c = GetParam();
    std::string src = c.source;
    // A plain text search, not a parse. Rows without "main(", such as a lone #else or a cbuffer,
    // stay as they are, since a pass naming a main that does not exist would bring in an unrelated
    // error. In the unterminated comment row the added technique is swallowed by the comment,
    // which does no harm.
    if (src.find("technique") == std::string::npos && src.find("main(") != std::string::npos)
        src += kTechnique;
    rbfx::EffectDesc d;
    std::string messages;
    EXPECT_FALSE(fxtest::Compile(src, d, &messages));
    // Further messages before or after the expected one are tolerated; the row asks only that this
    // one be present.
    EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
}

INSTANTIATE_TEST_SUITE_P(Cases, FrontendErrors, testing::ValuesIn(kErrors),
                         [](const testing::TestParamInfo<ErrorCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so everything else becomes '_': "division by zero
                             // in #if" turns into "division_by_zero_in__if".
                             std::string n;
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can hold.
                             for (const char* p = info.param.name; *p; p++)
                                 n += std::isalnum((unsigned char)*p) ? *p : '_';
                             return n;
                         });

// Fixes the full layout of a message: position and cause, then the source line indented by four
// spaces, then a caret under the column.
TEST(FrontendMessages, QuoteTheLineWithACaret) {
    rbfx::EffectDesc d;
    std::string messages;
    EXPECT_FALSE(fxtest::Compile("float4 main() : COLOR {\n\treturn lightDir;\n}", d, &messages));
    // A tab counts as one column: the tab is 1, "return" is 2 to 7, the space is 8, so the name
    // starts at 9. The caret line repeats the tab and then adds seven spaces, which keeps the
    // caret under the name whatever tab width the viewer uses.
    EXPECT_NE(messages.find("test.fx(2,9): error: undeclared identifier 'lightDir'\n"
                            "    \treturn lightDir;\n"
                            "    \t       ^\n"),
              std::string::npos)
        << messages;
}

// Uses two sources because a syntax error and undeclared names surface at different stages. The
// first has a stray ';' at column 32 of its third line, and the check looks for that position
// alone.
TEST(FrontendMessages, CollectEveryErrorOfAFile) {
    rbfx::EffectDesc d;
    std::string messages;
    EXPECT_FALSE(fxtest::Compile("float4 f() : COLOR { return a; }\n"
                                 "float4 g() : COLOR { return b; }\n"
                                 "float4 h() : COLOR { return 1 +; }\n"
                                 "float4 k() : COLOR { return c; }\n",
                                 d, &messages));
    // the syntax error stops analysis; both parse-time and all earlier messages remain
    EXPECT_NE(messages.find("test.fx(3,32)"), std::string::npos) << messages;
    // Without a syntax error the analysis runs, and an error in one function must not keep the
    // next from being checked: both names, in separate functions, have to be reported. No
    // technique is needed for that.
    rbfx::EffectDesc d2;
    EXPECT_FALSE(fxtest::Compile(
        "float4 f() : COLOR { return a; }\nfloat4 g() : COLOR { return b; }\n", d2, &messages));
    EXPECT_NE(messages.find("test.fx(1,29): error: undeclared identifier 'a'"), std::string::npos);
    EXPECT_NE(messages.find("test.fx(2,29): error: undeclared identifier 'b'"), std::string::npos);
}

// Needs the include files on disk under RB_TEST_DATA_DIR. The loop closes when loop_b.fxh includes
// loop_a.fxh again, so the error belongs to that directive and not to the #include in the main
// source. The start of the expected text leaves out the directory of loop_b.fxh, while the quoted
// path of loop_a.fxh has to match in full.
TEST(FrontendMessages, IncludeLoopIsReportedAtTheInclude) {
    rbfx::EffectDesc d;
    std::string messages;
    std::string dir = RB_TEST_DATA_DIR;
    EXPECT_FALSE(fxtest::Compile("#include \"loop_a.fxh\"\n", d, &messages, dir + "/main.fx", dir));
    EXPECT_NE(messages.find("loop_b.fxh(1,2): error: #include loop: '" + dir +
                            "/loop_a.fxh' includes itself"),
              std::string::npos)
        << messages;
}

TEST(FrontendMessages, ByteOrderMarkIsSkipped) {
    rbfx::EffectDesc d;
    std::string messages;
    // The literal is split after the mark because a hex escape takes as many hex digits as follow:
    // the 'f' of "float4" would otherwise become part of \xBF. The \r\n line ends check that a
    // carriage return is not taken for a stray character.
    EXPECT_TRUE(fxtest::Compile("\xEF\xBB\xBF"
                                "float4 c;\r\nfloat k = 1;\r\n",
                                d, &messages))
        << messages;
    // Both globals must arrive; a mark glued to the first token would spoil the declaration of c.
    EXPECT_EQ(d.params.size(), 2u);
    EXPECT_FALSE(fxtest::Compile("\xEF\xBB\xBF"
                                 "float x = y;",
                                 d, &messages));
    // The three bytes of the mark do not count as columns: 'y' is the eleventh character after it,
    // and would be at 14 if they did.
    EXPECT_NE(messages.find("test.fx(1,11): error: undeclared identifier 'y'"), std::string::npos)
        << messages;
}

// Dropping components is legal and only warns, so the compile succeeds and the text is still
// delivered. Compare the "vector widening" row above, where going from float2 to float4 is an
// error.
TEST(FrontendMessages, WarnAboutImplicitTruncation) {
    rbfx::EffectDesc d;
    std::string messages;
    EXPECT_TRUE(
        fxtest::Compile("float4 main(float4 t : TEXCOORD0) : COLOR { float3 v = t; return v.x; }" +
                            std::string(kTechnique),
                        d, &messages));
    EXPECT_NE(messages.find("test.fx(1,56): warning: implicit truncation of 'float4' to 'float3'"),
              std::string::npos)
        << messages;
}

// Hostile input: each case fails (or compiles) quickly with a message, and
// never crashes, hangs or exhausts the stack.
struct HostileCase {
    std::string name;
    // A std::string because the sources are assembled at run time and one holds a zero byte, which
    // would end a C string early.
    std::string source;
    std::string message;
};

std::vector<HostileCase> HostileCases() {
    // 1,048,576 letters on one line. The declaration then lacks its initializer, so the row fails
    // at the ';' only after the whole name has been read.
    std::string megabyteName(1 << 20, 'a');
    std::string megabyteSum = "float x = 1";
    // Each step adds four characters, giving about 262,000 additions. There are no parentheses, so
    // the depth comes from the chain of operators alone, and the row expects a different message
    // from the one for deep parentheses.
    while (megabyteSum.size() < (1 << 20))
        megabyteSum += " + 1";
    // Small sources with huge results. A0 yields 2 tokens and each macro doubles the last, so C2
    // would yield 2^23, or 8,388,608. Each of f1 to f8 calls its predecessor four times, so
    // inlining f8 needs 4^8 = 65,536 copies of f0. The array a has 2^32 elements, a count that
    // wraps to 0 in 32 bits. The explicit length 12 keeps the text after the zero byte: 5 letters,
    // the zero and 6 more characters.
    return {

        {"one megabyte identifier", "float " + megabyteName + " = ;",
         "error: expected an expression"},
        {"one megabyte expression", megabyteSum + ";", "error: expression too deeply nested"},
        {"deep parentheses",
         "float x = " + std::string(20000, '(') + "1" + std::string(20000, ')') + ";",
         "error: nesting too deep"},
        {"deep blocks",
         "float4 main() : COLOR " + std::string(20000, '{') + std::string(20000, '}'),
         "error: nesting too deep"},
        {"deep unary", "float x = " + std::string(20000, '-') + "1;", "error: nesting too deep"},
        {"recursive macros", "#define A B\n#define B A\nfloat x = A;\n",
         "error: undeclared identifier 'A'"},
        {"exponential macros",
         "#define A0 x x\n#define A1 A0 A0\n#define A2 A1 A1\n#define A3 A2 A2\n#define A4 A3 A3\n"
         "#define A5 A4 A4\n#define A6 A5 A5\n#define A7 A6 A6\n#define A8 A7 A7\n#define A9 A8 "
         "A8\n"
         "#define B0 A9 A9\n#define B1 B0 B0\n#define B2 B1 B1\n#define B3 B2 B2\n#define B4 B3 "
         "B3\n"
         "#define B5 B4 B4\n#define B6 B5 B5\n#define B7 B6 B6\n#define B8 B7 B7\n#define B9 B8 "
         "B8\n"
         "#define C0 B9 B9\n#define C1 C0 C0\n#define C2 C1 C1\nC2\n",
         "error: macro expansion too large"},
        {"huge nested array",
         "float4 a[65536][65536];\nstruct S { float4 x[60000]; };\nS b[60000];",
         "test.fx(1,8): error: variable 'a' is too large"},
        {"huge cast",
         "struct S { float4 x[60000]; };\nstruct T { S s[100]; };\nfloat4 main() : COLOR { return "
         "((T)0).s[0].x[0]; }" +
             std::string(kTechnique),
         "test.fx(3,33): error: 'struct T' is too large"},
        {"unterminated macro call", "#define F(x) x\nfloat y = F(1, \n",
         "error: unterminated argument list"},
        {"many errors", std::string(5000, '@'), "error: too many errors, compilation stopped"},
        {"nul bytes", std::string("float\0x = 1;", 12), "error: stray byte 0x00 in program"},
        {"exponential inlining",
         "float f0(float x) { return x + 1; }\n"
         "float f1(float x) { return f0(x) + f0(x) + f0(x) + f0(x); }\n"
         "float f2(float x) { return f1(x) + f1(x) + f1(x) + f1(x); }\n"
         "float f3(float x) { return f2(x) + f2(x) + f2(x) + f2(x); }\n"
         "float f4(float x) { return f3(x) + f3(x) + f3(x) + f3(x); }\n"
         "float f5(float x) { return f4(x) + f4(x) + f4(x) + f4(x); }\n"
         "float f6(float x) { return f5(x) + f5(x) + f5(x) + f5(x); }\n"
         "float f7(float x) { return f6(x) + f6(x) + f6(x) + f6(x); }\n"
         "float f8(float x) { return f7(x) + f7(x) + f7(x) + f7(x); }\n"
         "float4 main(float4 t : TEXCOORD0) : COLOR { return f8(t.x); }" +
             std::string(kTechnique),
         "cannot be compiled"},
    };
}

class FrontendLimits : public testing::TestWithParam<HostileCase> {};

// Compiles the source exactly as given, so rows that need a technique carry their own.
TEST_P(FrontendLimits, FailCleanlyWithAMessage) {
    const HostileCase& c = GetParam();
    rbfx::EffectDesc d;
    std::string messages;
    EXPECT_FALSE(fxtest::Compile(c.source, d, &messages));
    // Prints only the first 500 characters, to keep a failing run readable.
    EXPECT_NE(messages.find(c.message), std::string::npos) << messages.substr(0, 500);
    // Bounds the output as well as the input: quoting the whole megabyte line once would already
    // exceed the limit, and so could a long quoted line repeated for thousands of stray
    // characters.
    EXPECT_LT(messages.size(), 100000u);
}

// ValuesIn copies the rows, so the temporary vector may go away afterwards.
INSTANTIATE_TEST_SUITE_P(Cases, FrontendLimits, testing::ValuesIn(HostileCases()),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                             std::string n;
                             for (char ch : info.param.name)
                                 n += std::isalnum((unsigned char)ch) ? ch : '_';
                             return n;
                         });

// The counterpart to the limits above: size or conditional depth alone must not be rejected, so a
// limit made too strict fails here.
TEST(FrontendLimitsOk, LargeButOrdinaryInputCompiles) {
    std::string manyDecls;
    // Stops on total length, not on i, whose value only keeps the names unique. At 10 to 14
    // characters per declaration this gives roughly 75,000 of them, well above the 10,000 checked
    // below.
    for (int i = 0; manyDecls.size() < (1 << 20); i++)
        manyDecls += "float v" + std::to_string(i) + "; ";
    // A megabyte line of ordinary declarations still compiles.
    rbfx::EffectDesc d;
    std::string messages;
    EXPECT_TRUE(fxtest::Compile(manyDecls, d, &messages)) << messages.substr(0, 500);
    EXPECT_GT(d.params.size(), 10000u);
    // So do deeply nested conditionals, which need no recursion.
    std::string nested;
    for (int i = 0; i < 5000; i++)
        nested += "#if 1\n";
    // Sits inside all 5000 conditionals, so it is seen only if every "#if 1" around it is taken.
    nested += "float deep;\n";
    // One #endif per #if; a single one too few would end in the unterminated conditional error.
    for (int i = 0; i < 5000; i++)
        nested += "#endif\n";
    rbfx::EffectDesc d2;
    EXPECT_TRUE(fxtest::Compile(nested, d2, &messages)) << messages.substr(0, 500);
    EXPECT_EQ(d2.findParam("deep"), 0);
}

} // namespace
