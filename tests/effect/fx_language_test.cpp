// Language features, each a small shader body run through the interpreter:
// one lane at a time and a full batch must give the same bits, and the
// expected values.
#include "tests/effect/fx_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using fxtest::Float4;

// Runs small shader bodies through the effect compiler and the interpreter and checks the four
// components they return against values worked out by hand. Each row of the table is pasted by
// Source into a complete effect with one pass. The parameterized test compiles that text, takes
// the vertex shader of the pass and runs it twice over 64 lanes with equal inputs, in batches of
// one and as one batch of 64. The two runs must agree bit for bit before the result is compared
// with the expected values, within a tolerance. Rows share no state, so a new feature needs only a
// new row.
struct Case {
    // Also becomes the last part of the test's name, with every character that is not a letter or
    // digit turned into an underscore. Two rows must therefore still differ after that
    // replacement: "a b" and "a-b" would both become a_b, and googletest refuses duplicate names.
    const char* name;
    // Pasted at global scope between kPiValue and main, so functions, structs, static globals and
    // uniforms with defaults belong here. It may use kPiValue but must not declare that name or
    // main again. Rows that need no declarations pass an empty string.
    const char* prelude; // declarations before the entry function
    // The input t is (0.25, 0.5, 0.75, 1) in every lane. Rows write operands such as t.w * 2 where
    // a plain 2 would do, so that the value comes from an input and is not a literal the compiler
    // can see. A body that returns a scalar has it copied to all four components.
    const char* body;    // body of float4 main(float4 t : TEXCOORD0) : POSITION
    // In the order x, y, z, w. Booleans and integers arrive converted to float, so true is 1 and
    // ~12 is -13. A row whose body returns a scalar lists the same number four times. The check is
    // on the difference, so an expected 0 also accepts negative zero.
    Float4 expected;
};

// Used for the expected angles on the C++ side only. Shader text has its own constant, kPiValue,
// which Source declares with the same digits; the atan2 row relies on both, as it feeds kPiValue
// to degrees and expects kPi from radians(180).
constexpr float kPi = 3.14159265f;

// Expected values are chosen so that a wrong path leaves a visible trace, often one decimal digit
// per path. In "switch in a loop with continue and break", i = 0 and 3 skip the rest of the body,
// 1 and 4 add 101 each, 2 and 5 add 110 each, giving 422. In "nested switches continue the loop",
// i = 0 adds 1 + 10 + 100, i = 1 and 3 add 1100 each and i = 2 adds nothing, giving 2311; a
// continue that left only the inner switch would add 110 more.
const Case kCases[] = {
    // operators and precedence
    {"precedence",
     "",
     "return float4(1 + 2 * 3, (1 + 2) * 3, 10 - 4 - 3, 8 / 2 / 2);",
     {7, 9, 3, 2}},
    {"integer division truncates",
     "",
     "int a = 7; int b = -7; return float4(a / 2, b / 2, a % 3, b % 3);",
     {3, -3, 1, -1}},
    {"float to int truncates",
     "",
     "int i = t.w * 2.7; int j = -t.y * 3; return float4(i, j, (int)1.9, (int)-1.9);",
     {2, -1, 1, -1}},
    {"compound assignment",
     "",
     "float a = 2; a += 3; a *= 2; a -= 1; a /= 3; return a;",
     {3, 3, 3, 3}},
    {"increment",
     "",
     "int i = 1; int a = i++; int b = ++i; int c = i--; return float4(a, b, c, i);",
     {1, 3, 3, 2}},
    {"comparisons",
     "",
     "return float4(t.x < t.y, t.x > t.y, t.x == 0.25, t.x != 0.25 ? 5 : 6);",
     {1, 0, 1, 6}},
    {"vector conditional",
     "",
     "float4 a = float4(1,2,3,4), b = float4(4,3,2,1); return a < b ? a : b;",
     {1, 2, 2, 1}},
    {"logical",
     "",
     "bool a = t.x > 0; bool b = t.y > 1; return float4(a && b, a || b, !a, !b);",
     {0, 1, 0, 1}},
    {"unary minus on vectors", "", "return -t.wzyx;", {-1, -0.75f, -0.5f, -0.25f}},
    // swizzles, write masks, conversions
    {"swizzle", "", "float4 v = float4(1,2,3,4); return v.wzyx;", {4, 3, 2, 1}},
    {"swizzle rgba repeated", "", "float4 v = float4(1,2,3,4); return v.rrga;", {1, 1, 2, 4}},
    {"write mask", "", "float4 v = 0; v.zx = float2(5, 6); v.w = 1; return v;", {6, 0, 5, 1}},
    {"scalar splat", "", "float4 v = 2; return v * t;", {0.5f, 1, 1.5f, 2}},
    {"parenthesised constructor is no cast",
     "",
     "return float4((float2(1, 2) + 0.5) * 2, (float)(3) + 1, ((float)2));",
     {3, 5, 4, 2}},
    {"vector truncation", "", "float3 v = t; return float4(v, 9);", {0.25f, 0.5f, 0.75f, 9}},
    {"scalar swizzle", "", "float s = 3; return s.xxxx;", {3, 3, 3, 3}},
    {"bool conversion", "", "bool3 b = float3(0, 2, -1); return float4(b, 0);", {0, 1, 1, 0}},
    // matrices
    {"matrix rows and elements",
     "",
     "float2x2 m = float2x2(1,2,3,4); return float4(m[0], m[1].y, m._21);",
     {1, 2, 4, 3}},
    {"matrix members zero based",
     "",
     "float3x3 m = {1,2,3,4,5,6,7,8,9}; return float4(m._m00, m._m12, m._m21_m22);",
     {1, 6, 8, 9}},
    {"mul row vector",
     "",
     "float3x3 m = {1,2,3,4,5,6,7,8,9}; return float4(mul(float3(1,0,0), m), 0);",
     {1, 2, 3, 0}},
    {"mul column vector",
     "",
     "float3x3 m = {1,2,3,4,5,6,7,8,9}; return float4(mul(m, float3(1,0,0)), 0);",
     {1, 4, 7, 0}},
    {"mul matrices",
     "",
     "float2x2 a = {1,2,3,4}, b = {0,1,1,0}; float2x2 c = mul(a, b); return float4(c[0], c[1]);",
     {2, 1, 4, 3}},
    {"matrix truncation cast",
     "",
     "float3x3 m = {1,2,3,4,5,6,7,8,9}; float2x2 s = (float2x2)m; return float4(s[0], s[1]);",
     {1, 2, 4, 5}},
    {"transpose and determinant",
     "",
     "float2x2 m = {1,2,3,4}; float2x2 tm = transpose(m); return float4(tm[0], determinant(m), "
     "determinant(float3x3(2,0,0,0,3,0,0,0,4)));",
     {1, 3, -2, 24}},
    {"determinant 4x4",
     "",
     "float4x4 m = {2,0,0,1, 0,3,0,0, 0,0,4,0, 0,0,0,5}; return determinant(m);",
     {120, 120, 120, 120}},
    {"matrix arithmetic",
     "",
     "float2x2 a = {1,2,3,4}; float2x2 b = a * 2 + 1; return float4(b[0], b[1]);",
     {3, 5, 7, 9}},
    // control flow
    {"if else chain",
     "",
     "float r; if (t.x > 0.3) r = 1; else if (t.x > 0.2) r = 2; else r = 3; return r;",
     {2, 2, 2, 2}},
    {"for loop",
     "",
     "float s = 0; for (int i = 1; i <= 4; i++) s += i; return s;",
     {10, 10, 10, 10}},
    {"loop with dynamic bound",
     "",
     "float s = 0; for (int i = 0; i < t.w * 6; i++) s += 1; return s;",
     {6, 6, 6, 6}},
    {"while and break",
     "",
     "int i = 0; while (true) { i++; if (i >= 5) break; } return i;",
     {5, 5, 5, 5}},
    {"do while", "", "int i = 0; do { i += 2; } while (i < 7); return i;", {8, 8, 8, 8}},
    {"continue",
     "",
     "float s = 0; for (int i = 0; i < 6; i++) { if (i == 2 || i == 4) continue; s += i; } return "
     "s;",
     {9, 9, 9, 9}},
    {"nested loops",
     "",
     "float s = 0; for (int i = 0; i < 3; i++) for (int j = 0; j < 4; j++) s += i * j; return s;",
     {18, 18, 18, 18}},
    {"loop counting down",
     "",
     "float s = 0; for (int i = 5; i > 0; i -= 2) s = s * 10 + i; return s;",
     {531, 531, 531, 531}},
    // functions
    {"early return",
     "float f(float x) { if (x > 0.3) return 1; return 2; }",
     "return float4(f(t.x), f(t.y), 0, 0);",
     {2, 1, 0, 0}},
    {"return inside a loop",
     "float first(float lim) { for (int i = 0; i < 10; i++) { if (i * i > lim) return i; } return "
     "-1; }",
     "return float4(first(5), first(50), first(500), 0);",
     {3, 8, -1, 0}},
    {"inout and out parameters",
     "void g(inout float a, out float b) { a += 1; b = a * 2; }",
     "float a = 1, b; g(a, b); return float4(a, b, 0, 0);",
     {2, 4, 0, 0}},
    {"parameters are copies",
     "float h(float x) { x = x * 10; return x; }",
     "float y = 2; float z = h(y); return float4(y, z, 0, 0);",
     {2, 20, 0, 0}},
    {"overloads",
     "float k(float x) { return 1; } float k(float2 x) { return 2; }",
     "return float4(k(1.0), k(t.xy), 0, 0);",
     {1, 2, 0, 0}},
    {"prototype then definition",
     "float later(float x); float later(float x) { return x + 1; }",
     "return later(t.w);",
     {2, 2, 2, 2}},
    // structs and arrays
    {"struct copy",
     "struct S { float a; float3 b; };",
     "S s; s.a = 1; s.b = float3(2,3,4); S u = s; u.a = 5; return float4(s.a, u.a, u.b.yz);",
     {1, 5, 3, 4}},
    {"struct from zero",
     "struct S { float a; float3 b; };",
     "S s = (S)0; return float4(s.a, s.b);",
     {0, 0, 0, 0}},
    {"struct initializer",
     "struct P { float2 xy; float z; };",
     "P p = { 1, 2, 3 }; return float4(p.xy, p.z, 0);",
     {1, 2, 3, 0}},
    {"array constant index",
     "",
     "float2 a[2] = {1, 2, 3, 4}; return float4(a[1], a[0]);",
     {3, 4, 1, 2}},
    {"array dynamic index",
     "",
     "float a[4] = {1, 2, 3, 4}; float s = 0; for (int i = 0; i < 4; i++) s += a[i] * i; return s;",
     {20, 20, 20, 20}},
    {"array dynamic write",
     "",
     "float a[3] = {0, 0, 0}; for (int i = 0; i < 3; i++) a[i] = i * 10; return float4(a[0], a[1], "
     "a[2], 0);",
     {0, 10, 20, 0}},
    {"static const global",
     "static const float3 K = {1, 2, 3};",
     "return float4(K * 2, 1);",
     {2, 4, 6, 1}},
    {"static global initialised",
     "static float g = 3; void bump() { g += 1; }",
     "bump(); bump(); return g;",
     {5, 5, 5, 5}},
    {"uniform default value",
     "float4 u = {1, 2, 3, 4}; float s = 0.5;",
     "return u * s;",
     {0.5f, 1, 1.5f, 2}},
    // intrinsics
    {"dot length distance",
     "",
     "return float4(dot(float3(1,2,3), float3(4,5,6)), length(float2(3,4)), distance(float2(1,1), "
     "float2(4,5)), 0);",
     {32, 5, 5, 0}},
    {"cross", "", "return float4(cross(float3(1,0,0), float3(0,1,0)), 0);", {0, 0, 1, 0}},
    {"normalize", "", "return float4(normalize(float3(3,0,4)), 0);", {0.6f, 0, 0.8f, 0}},
    {"reflect refract",
     "",
     "return float4(reflect(float3(1,-1,0), float3(0,1,0)).xy, refract(float3(0,-1,0), "
     "float3(0,1,0), 1.0).yz);",
     {1, 1, -1, 0}},
    {"lerp saturate clamp",
     "",
     "return float4(lerp(2, 4, 0.25), saturate(1.5), saturate(-1), clamp(5, 1, 3));",
     {2.5f, 1, 0, 3}},
    {"min max abs sign",
     "",
     "return float4(min(2, 3), max(2, 3), abs(-2.5), sign(-3.0));",
     {2, 3, 2.5f, -1}},
    {"floor ceil frac fmod",
     "",
     "return float4(floor(-1.5), ceil(-1.5), frac(1.25), fmod(-7, 3));",
     {-2, -1, 0.25f, -1}},
    {"step smoothstep pow",
     "",
     "return float4(step(0.5, 0.4), step(0.5, 0.5), smoothstep(0, 1, 0.5), pow(2, 3));",
     {0, 1, 0.5f, 8}},
    {"exp and log", "", "return float4(exp(0), exp2(3), log(1), log2(8));", {1, 8, 0, 3}},
    {"sqrt rsqrt sin cos",
     "",
     "return float4(sqrt(16), rsqrt(4), sin(0), cos(0));",
     {4, 0.5f, 0, 1}},
    {"tan asin acos atan",
     "",
     "return float4(tan(0), asin(1), acos(1), atan(1));",
     {0, kPi / 2, 0, kPi / 4}},
    {"atan2",
     "",
     "return float4(atan2(1, 1), atan2(1, -1), degrees(kPiValue), radians(180));",
     {kPi / 4, 3 * kPi / 4, 180, kPi}},
    {"log10 rcp ldexp mad",
     "",
     "return float4(log10(1000 * t.w), rcp(4 * t.w), ldexp(3, 2 * t.w), mad(2, 3, 4 * t.w));",
     {3, 0.25f, 12, 10}},
    {"sinh cosh tanh",
     "",
     "return float4(sinh(0), cosh(0), tanh(t.w), sinh(-t.w));",
     {0, 1, 0.7615942f, -1.1752012f}},
    {"isnan isinf isfinite",
     "",
     "float z = t.x - t.x; float inf = 1 / z;\n"
     "return float4(isnan(z / z), isinf(-inf), isfinite(inf), isfinite(t.x) + isnan(t.x));",
     {1, 1, 0, 1}},
    {"round trunc",
     "",
     "return float4(round(1.4), round(1.6), trunc(-1.7), trunc(1.7));",
     {1, 2, -1, 1}},
    {"lit", "", "return lit(0.5, 0.5, 2) + lit(-1, 0.5, 2);", {2, 0.5f, 0.25f, 2}},
    {"any all",
     "",
     "return float4(any(float3(0,0,1)), all(float3(1,1,0)), any(float3(0,0,0)), all(float2(2,3)));",
     {1, 0, 0, 1}},
    {"sincos", "", "float s, c; sincos(0, s, c); return float4(s, c, 0, 0);", {0, 1, 0, 0}},
    {"intrinsics on vectors", "", "return max(t, 0.6) + floor(t * 2);", {0.6f, 1.6f, 1.75f, 3}},
    // components and matrix rows at indices known when the shader runs
    {"dynamic vector and matrix indices",
     "",
     "float4 v = float4(1, 2, 3, 4); int i = t.w * 2;\n"
     "float3x3 m = {1, 2, 3, 4, 5, 6, 7, 8, 9};\n"
     "float s = 0; for (int k = 0; k < 4; k++) { [loop] for (int j = k; j < 4; j++) s += v[j]; }\n"
     "return float4(v[i], m[i - 1].y, m[i][i], s);",
     {3, 5, 9, 30}},
    {"dynamic vector and matrix writes",
     "",
     "float4 v = 0; int i = t.w * 2; v[i] = 5; v[i - 1] += 2;\n"
     "float2x2 m = 0; m[i - 1] = float2(3, 4);\nreturn float4(v.yz, m[1]);",
     {2, 5, 3, 4}},
    // local structs and typedefs
    {"local struct and typedef",
     "",
     "struct P { float a; float2 b; }; P p; p.a = 2; p.b = t.xy;\n"
     "typedef float3 V3; V3 v = V3(p.a, p.b); return float4(v, 1);",
     {2, 0.25f, 0.5f, 1}},
    {"local struct with declarators and typedef of an array",
     "float twice(float x) { struct Q { float v; } q = { x * 2 }; return q.v; }",
     "typedef float Pair[2], Single; Pair a = { 1, 2 }; Single s = 3;\n"
     "struct { float x; } anon; anon.x = twice(t.w);\n"
     "return float4(a[0], a[1], s, anon.x);",
     {1, 2, 3, 2}},
    // integer operators
    {"shifts",
     "",
     "int a = t.w * 12; int n = -a; return float4(a << 2, a >> 1, n >> 1, 1 << 4);",
     {48, 6, -6, 16}},
    {"bitwise operators",
     "",
     "int a = t.w * 12, b = t.x * 40; return float4(a & b, a | b, a ^ b, ~a);",
     {8, 14, 6, -13}},
    {"bitwise operators on negative integers",
     "",
     "int n = -t.w * 6; return float4(n & 0xFF, n | 1, n ^ -1, ~n);",
     {250, -5, 5, 5}},
    {"bitwise operators on unsigned integers",
     "",
     "uint u = t.w * 200; return float4(u & 0x0F, u >> 3, u | 0x100, u ^ 0xFF);",
     {8, 25, 456, 55}},
    {"compound bitwise assignments",
     "",
     "int m = t.w * 5; m &= 3; m |= 8; m ^= 1; m <<= 2; m >>= 1; return m;",
     {16, 16, 16, 16}},
    {"bitwise operators on vectors",
     "",
     "int2 v = int2(t.w * 6, t.w * 5); return float4(v & int2(3, 4), v ^ 1);",
     {2, 4, 7, 4}},
    {"constant integer operators",
     "static const int kFlags = (1 << 3) | 5;\nstatic const int kMask = ~kFlags & 0xFF;\n"
     "static const uint kHigh = 0x80000000u >> 28;",
     "float a[kFlags - 10]; a[2] = 1; return float4(kFlags, kMask, kHigh, a[2]);",
     {13, 242, 8, 1}},
    // loops of more iterations than one loop block runs
    {"a loop of 1000 iterations",
     "",
     "float s = 0, c = 0; for (int i = 0; i < 1000; i++) { s += t.x; c += 1; }\n"
     "return float4(s, c, 0, 0);",
     {250, 1000, 0, 0}},
    {"a long loop counted down with a break",
     "",
     "int n = 0; for (int i = 700; i > 0; i--) { n++; if (n >= 300) break; } return n;",
     {300, 300, 300, 300}},
    {"a long loop that returns from a function",
     "float find(float x) { for (int i = 0; i < 300; i++) { if (i * x >= 50) return i; } "
     "return -1; }",
     "return float4(find(t.x), find(t.y), find(t.z), find(t.x * 0.5));",
     {200, 100, 67, -1}},
    // switch
    {"switch with break",
     "",
     "int m = t.w * 2; float4 c = 0;\n"
     "switch (m) { case 0: c = 1; break; case 2: c = 2; break; default: c = 3; }\nreturn c;",
     {2, 2, 2, 2}},
    {"switch falls through",
     "",
     "int m = t.w * 2; float4 c = 0;\n"
     "switch (m) { case 2: c.x = 1; case 3: c.y = 1; break; case 4: c.z = 1; }\nreturn c;",
     {1, 1, 0, 0}},
    {"switch default in the middle",
     "",
     "float4 c = 0, d = 0; int m = t.w * 5;\n"
     "switch (m) { case 1: c.x = 1; break; default: c.y = 1; case 2: c.z = 1; break; "
     "case 3: c.w = 1; }\n"
     "switch (m - 2) { case 1: d.x = 1; break; default: d.y = 1; case 2: d.z = 1; break; "
     "case 3: d.w = 1; }\nreturn c + d * 10;",
     {0, 1, 1, 10}},
    {"switch labels sharing a clause",
     "static const int kTwo = 2;",
     "float r = 0; int m = t.w * 2;\n"
     "switch (m) { case 1: case kTwo: case kTwo + 1: r = 5; break; default: r = 9; }\nreturn r;",
     {5, 5, 5, 5}},
    {"switch in a loop with continue and break",
     "",
     "float s = 0;\n"
     "for (int i = 0; i < 6; i++) {\n"
     "  switch (i % 3) { case 0: continue; case 1: s += 1; break; default: s += 10; }\n"
     "  s += 100;\n"
     "}\nreturn s;",
     {422, 422, 422, 422}},
    {"nested switches continue the loop",
     "",
     "float s = 0;\n"
     "for (int i = 0; i < 4; i++) {\n"
     "  switch (i % 2) {\n"
     "  case 0: switch (i) { case 2: continue; default: s += 1; } s += 10; break;\n"
     "  default: s += 1000;\n"
     "  }\n"
     "  s += 100;\n"
     "}\nreturn s;",
     {2311, 2311, 2311, 2311}},
    {"return from a switch",
     "float pick(int k) { switch (k) { case 0: return 5; case 1: return 6; } return 7; }",
     "return float4(pick(0), pick(1), pick(2), pick(t.w));",
     {5, 6, 7, 6}},
};

// Builds the whole effect text for a row. The order matters: kPiValue comes first so that prelude
// and body can both use it, and the prelude precedes main because the body calls its functions and
// names its types. The closing brace starts on a new line, so a body that ended in a line comment
// would not swallow it.
std::string Source(const Case& c) {
    // The first literal is wrapped in std::string because two plain character pointers cannot be
    // added; from there on each + appends to a string.
    return std::string("static const float kPiValue = 3.14159265;\n") + c.prelude +
           "\nfloat4 main(float4 t : TEXCOORD0) : POSITION {\n" + c.body +
           "\n}\ntechnique T { pass P { VertexShader = compile vs_3_0 main(); } }\n";
}

// Empty because a test needs nothing beyond its row, which GetParam supplies. Googletest builds a
// fresh fixture object for each row.
class LanguageTest : public testing::TestWithParam<Case> {};

// The assertions run from setup to result, and each one guards what follows it: compiling, finding
// the shader, the number of lanes, then equal bits. A failed ASSERT ends only the current row; the
// other rows still run as tests of their own.
TEST_P(LanguageTest, ComputesExpectedValueAtEveryBatchSize) {
    const Case& c = GetParam();
    rbfx::EffectDesc desc;
    std::string messages;
    // The compiler's messages are streamed only on failure, after the call has filled the string,
    // so a row that does not compile reports why. Going on without a compiled effect would only
    // hide that cause behind a later failure.
    ASSERT_TRUE(fxtest::Compile(Source(c), desc, &messages)) << messages;
    // Pass 0 is the single pass that Source writes, and it holds a vertex shader and no pixel
    // shader.
    const rbfx::CompiledShader* vs = fxtest::PassShader(desc, 0, false);
    // Must stop the test here, since both runs below dereference the pointer.
    ASSERT_NE(vs, nullptr);
    // The key must match the semantic of main's parameter in Source. Quarters are exact in binary
    // floating point, so a row may test t.x == 0.25, and t.w * 12 is exactly 12 before it becomes
    // an int. Changing these numbers changes the expected values of every row that reads t.
    std::vector<fxtest::LaneInputs> inputs(64, {{"TEXCOORD0", {0.25f, 0.5f, 0.75f, 1.0f}}});
    // Each lane runs in a batch of its own, so no other lane can influence its result. This is the
    // reference for the full batch.
    fxtest::RunResult one = fxtest::Run(desc, *vs, inputs, 1);
    // Same effect, shader and inputs as the run before; only the batch size differs, so a
    // difference in bits can come only from how lanes are run together.
    fxtest::RunResult full = fxtest::Run(desc, *vs, inputs, 64);
    // The sizes are checked before the loop indexes both results up to lane 63.
    ASSERT_EQ(one.lanes.size(), 64u);
    ASSERT_EQ(full.lanes.size(), 64u);
    // Covers all 64 lanes, so a result that goes wrong only at some position in the batch, such as
    // the last lane, is still caught and named.
    for (size_t l = 0; l < 64; l++) {
        // The semantic POSITION without a number means index 0, hence the key POSITION0.
        Float4 a = one.lanes[l]["POSITION0"], b = full.lanes[l]["POSITION0"];
        // Compares bytes instead of using ==, which would take 0.0 and -0.0 for equal and would
        // report a NaN as different from an identical NaN.
        ASSERT_EQ(0, memcmp(a.data(), b.data(), sizeof(a))) << "lane " << l;
    }
    // One lane is enough for the expected values, as all lanes were given the same input.
    Float4 got = full.lanes[0]["POSITION0"];
    // The tolerance is relative above 1 and absolute below: an expected 2311 allows about 0.023,
    // an expected 0.25 allows 0.00001. That absorbs rounding in sin or normalize, yet a count that
    // is off by one still fails. A NaN fails too. EXPECT lets all four components report in one
    // run.
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(got[i], c.expected[i], 1e-5 * std::max(1.0f, std::fabs(c.expected[i])))
            << "component " << i;
}

// Makes one test per row, named from the row's text and not its index, so inserting a row does not
// rename the others and a single feature can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Features, LanguageTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             // The result must be neither empty nor shared by two rows, as
                             // googletest rejects both.
                             std::string n;
                             // Googletest allows only letters, digits and underscores here, so
                             // "determinant 4x4" becomes determinant_4x4. The cast to unsigned
                             // char is needed because isalnum is undefined for negative values,
                             // which a plain char may hold.
                             for (const char* p = info.param.name; *p; p++)
                                 n += std::isalnum((unsigned char)*p) ? *p : '_';
                             return n;
                         });

} // namespace
