// Constructs that effect files written for the platform's own compiler use and that
// compile unchanged here: type keywords in capitals, include paths with backslashes,
// statics computed from parameters, shaders set to 0 or NULL, every profile name of the
// generation, semantics with modifiers.
#include "tests/effect/fx_test_util.h"

#include "platform/d3d9/d3d9.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

using fxtest::Float4;

// googletest accepts only letters, digits and underscores in the names of parameterised tests, so
// each other character becomes an underscore. "Matrix p;" turns into "Matrix_p_". The names must
// also stay unique within a suite, so two rows of a table that differ only in punctuation would
// clash.
std::string CaseName(const char* name) {
    std::string n;
    // The cast to unsigned char in the loop matters because isalnum is undefined for negative
    // values, which a plain char can hold.
    for (const char* p = name; *p; p++)
        n += std::isalnum((unsigned char)*p) ? *p : '_';
    return n;
}

// ---------------------------------------------------------------------------
// Type keywords in another case
// ---------------------------------------------------------------------------

struct TypeCase {
    const char* declaration; // declares the parameter "p"
    const char* type;        // its type's name, or "" when the declaration is an error
};

// The table draws the line between two groups. Words such as Matrix, Vector, String and DWORD are
// accepted in capitals or mixed case and map to an ordinary type, while the scalar and vector
// names (Float, Half2, float4X4) are rejected once a letter changes case. The template forms keep
// their arguments, so Matrix<float, 3, 2> must give float3x2. A new row needs a parameter called
// "p", because the test looks it up by that name.
const TypeCase kTypeCases[] = {
    {"Matrix p;", "float4x4"},
    {"MATRIX p;", "float4x4"},
    {"Vector p;", "float4"},
    {"VECTOR p;", "float4"},
    {"String p = \"name\";", "string"},
    {"STRING p = \"name\";", "string"},
    {"DWORD p = 0xFF;", "uint"},
    {"Matrix<float, 3, 2> p;", "float3x2"},
    {"Vector<int, 2> p;", "int2"},
    {"Texture2D p;", "texture2D"},
    {"PixelShader p;", "pixelshader"},
    {"Float p;", ""},
    {"Float4 p;", ""},
    {"Int p;", ""},
    {"Bool p;", ""},
    {"Half2 p;", ""},
    {"float4X4 p;", ""},
};

// googletest finds this overload by argument-dependent lookup and uses it in failure messages.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.declaration;
}

class TypeKeywordCase : public testing::TestWithParam<TypeCase> {};

// One body serves both groups of the table: an empty type name switches it to the error checks and
// ends the test there.
TEST_P(TypeKeywordCase, MatchesWithoutRegardToCaseOnlyForTheEffectTypeKeywords) {
    const TypeCase& c = GetParam();
    rbfx::EffectDesc d;
    std::string messages;
    bool ok = fxtest::Compile(c.declaration, d, &messages);
    if (!*c.type) {
        EXPECT_FALSE(ok);
        EXPECT_NE(messages.find("test.fx(1,1): error: unknown type"), std::string::npos)
            << messages;
        return;
    }
    ASSERT_TRUE(ok) << messages;
    int p = d.findParam("p");
    // findParam gives a negative number for a name it does not know, so this has to stop the test
    // before the result is used as an index.
    ASSERT_GE(p, 0);
    EXPECT_EQ(d.params[p].type->name(), c.type);
}

INSTANTIATE_TEST_SUITE_P(Declarations, TypeKeywordCase, testing::ValuesIn(kTypeCases),
                         [](const testing::TestParamInfo<TypeCase>& info) {
                             return CaseName(info.param.declaration);
                         });

// The capital forms must also work inside annotations and function bodies, not just in global
// declarations. Running the shader shows that the local Matrix and Vector really behave as
// float4x4 and float4.
TEST(TypeKeywordCase, AnnotationsAndShaderCodeTakeThemToo) {
    const char src[] = R"(
Matrix World : WORLD < String UIName = "World"; STRING UIWidget = "None"; >;
Vector Tint < string UIName = "Tint"; > = {1, 2, 3, 4};
float4 VS(float4 p : POSITION) : POSITION
{
    Matrix m = World;
    Vector v = mul(p, m);
    return v * Tint;
}
technique T { pass P { VertexShader = compile vs_2_0 VS(); } }
)";
    rbfx::EffectDesc d;
    std::string messages;
    ASSERT_TRUE(fxtest::Compile(src, d, &messages)) << messages;
    const rbfx::FxParameter& world = d.params[d.findParam("World")];
    // Both annotations count, although one is written String and the other STRING, and they keep
    // their source order.
    ASSERT_EQ(world.annotations.size(), 2u);
    EXPECT_EQ(world.annotations[0].type->name(), "string");
    EXPECT_EQ(world.annotations[0].text, "World");
    EXPECT_EQ(world.annotations[1].text, "None");
    const rbfx::CompiledShader* vs = fxtest::PassShader(d, 0, false);
    ASSERT_NE(vs, nullptr);
    // A row-major matrix that doubles x, y and z and leaves w alone. It replaces the value of
    // World for this run, while Tint keeps its default of {1, 2, 3, 4}.
    std::vector<float> scale2 = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    fxtest::RunResult r =
        fxtest::Run(d, *vs, {{{"POSITION0", {1, 1, 1, 1}}}}, 1, {{"World", scale2}});
    ASSERT_EQ(r.lanes.size(), 1u);
    Float4 got = r.lanes[0]["POSITION0"];
    // The input (1, 1, 1, 1) becomes (2, 2, 2, 1) after the matrix, and times the tint (1, 2, 3,
    // 4) that is (2, 4, 6, 4). These small whole numbers are exact in floating point, so no
    // tolerance is needed.
    EXPECT_EQ(got, (Float4{2, 4, 6, 4}));
}

} // namespace

// ---------------------------------------------------------------------------
// Include files: backslashes, the folder of the including file, the include path
// ---------------------------------------------------------------------------

// A folder tree written for one test:
//   fx/effects/Phong.fxh   includes "common.fxh" (the one beside it, value 1)
//   fx/effects/common.fxh  VALUE 1
//   fx/Common.fxh          VALUE 2
//   lib/Shared.fxh         includes "Common.fxh" (found only through the include path)
class IncludeSearch : public testing::Test {
protected:
    // Each test gets a folder tree of its own, named after the running test, so cases do not see
    // each other's files. For a parameterised test the name contains a slash, which simply adds
    // one more folder level that Write creates on demand.
    void SetUp() override {
        root = testing::TempDir() + "fx_include_search_" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears what an interrupted earlier run may have left, since a stale header could make a
        // lookup succeed that should fail.
        std::filesystem::remove_all(root);
        // The two headers named common define different numbers, so the value that ends up in
        // phong or shared tells which of them was opened: 1 for the one in effects, 2 for the one
        // directly in fx.
        Write("fx/effects/Phong.fxh", "#include \"common.fxh\"\nfloat phong = VALUE;\n");
        Write("fx/effects/common.fxh", "#define VALUE 1\n");
        Write("fx/Common.fxh", "#define VALUE 2\n");
        Write("lib/Shared.fxh", "#include \"Common.fxh\"\nfloat shared = VALUE;\n");
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    // Creates the parent folders first, because opening an ofstream does not create them. The
    // stream is a temporary that is destroyed at the end of its statement, so the text is flushed
    // and the file closed before a compile reads it.
    void Write(const std::string& name, const std::string& text) {
        std::filesystem::path p = root + "/" + name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    // Compiles `text` as root/fx/main.fx with the given include path (folders of root).
    bool Compile(const std::string& text, const std::vector<std::string>& path, rbfx::EffectDesc& d,
                 std::string& messages) {
        rbfx::CompileOptions o;
        // No main.fx is written to disk. The text is passed in memory, and this name is what the
        // error messages are expected to end with.
        o.name = root + "/fx/main.fx";
        // The folder of the including file has to be given separately, as the starting point for
        // includes written in the main text. The cases with an empty include path depend on it.
        o.dir = root + "/fx";
        // The folders are added in the order the case lists them, each made absolute by putting
        // the root of this test in front.
        for (const std::string& p : path)
            o.includePath.push_back(root + "/" + p);
        rbfx::Diagnostics diag;
        bool ok = rbfx::compileEffect(text, o, d, diag);
        // The messages are copied out whether or not the compile succeeded, so the caller can
        // print them with a failed assertion.
        messages = diag.text();
        return ok;
    }
    // Reads the first component of a parameter's default value. A missing parameter gives -1,
    // which differs from the positive values the passing cases expect, so it shows up as a failed
    // comparison. An empty value makes at() throw, which also fails the test.
    float Value(const rbfx::EffectDesc& d, const char* name) {
        int p = d.findParam(name);
        return p >= 0 ? d.params[p].value.at(0) : -1;
    }
    std::string root;
};

struct IncludeCase {
    const char* name;
    const char* source;
    std::vector<std::string> includePath;
    const char* param; // the parameter the included file declares
    float value;       // its value; < 0 when the include fails
};

// The Phong cases run without an include path. Phong.fxh asks for "common.fxh" and must get the
// one beside it, so the result is 1; picking the header in the main file's folder would give 2.
// The Shared cases find Shared.fxh in lib, where no common header exists, and must go on to fx on
// the path, which gives 2. The last row has the same source but no path, so the lookup fails.
const IncludeCase kIncludeCases[] = {
    {"backslash in an angled name", "#include <effects\\Phong.fxh>\n", {}, "phong", 1},
    {"backslash in a quoted name", "#include \"effects\\Phong.fxh\"\n", {}, "phong", 1},
    {"names in another case", "#include \"EFFECTS\\phong.FXH\"\n", {}, "phong", 1},
    {"a folder of the include path", "#include <Shared.fxh>\n", {"lib", "fx"}, "shared", 2},
    {"a name in another case on the path", "#include \"shared.fxh\"\n", {"lib", "fx"}, "shared", 2},
    {"nowhere without the include path", "#include <Shared.fxh>\n", {}, "shared", -1},
};

void PrintTo(const IncludeCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base and make its members
// ambiguous.
class IncludeSearchCase : public IncludeSearch, public testing::WithParamInterface<IncludeCase> {};

TEST_P(IncludeSearchCase, FindsTheFileNextToTheIncluderThenAlongTheIncludePath) {
    const IncludeCase& c = GetParam();
    rbfx::EffectDesc d;
    std::string messages;
    // This is the fixture's own Compile, which sets up folders and the include path, not the
    // fxtest helper used by the other tests.
    bool ok = Compile(c.source, c.includePath, d, messages);
    if (c.value < 0) {
        EXPECT_FALSE(ok);
        // Column 2 is the word "include" just after the "#", so the error is placed at the
        // directive and not at the file name.
        EXPECT_NE(messages.find("main.fx(1,2): error: cannot open include file"), std::string::npos)
            << messages;
        return;
    }
    ASSERT_TRUE(ok) << messages;
    EXPECT_EQ(Value(d, c.param), c.value);
}

INSTANTIATE_TEST_SUITE_P(Names, IncludeSearchCase, testing::ValuesIn(kIncludeCases),
                         [](const testing::TestParamInfo<IncludeCase>& info) {
                             return CaseName(info.param.name);
                         });

// Two failures in one source: an existing folder without the file, and a folder that does not
// exist. Both errors must appear, so the compiler has to carry on after the first failed include.
TEST_F(IncludeSearch, AMissingFolderOrFileIsStillAnError) {
    rbfx::EffectDesc d;
    std::string messages;
    EXPECT_FALSE(Compile("#include \"effects\\nothing.fxh\"\n#include <none\\Phong.fxh>\n", {"lib"},
                         d, messages));
    // The message quotes the name as the source wrote it, with its backslash, even though the
    // lookup treats that as a folder separator.
    EXPECT_NE(messages.find("main.fx(1,2): error: cannot open include file "
                            "'effects\\nothing.fxh'"),
              std::string::npos)
        << messages;
    EXPECT_NE(messages.find("main.fx(2,2): error: cannot open include file 'none\\Phong.fxh'"),
              std::string::npos)
        << messages;
}

// ---------------------------------------------------------------------------
// Statics whose initialisers read parameters and other statics
// ---------------------------------------------------------------------------

struct StaticCase {
    const char* name;
    const char* prelude; // declarations; the pixel shader returns `float4 result()`
    // Values set for the run, replacing the defaults in the prelude. A parameter that is not
    // listed keeps its default.
    std::map<std::string, std::vector<float>> params;
    Float4 expected;
    // Expected to be true when at least one constant of the shader is filled from a static's
    // initialiser, and false when the shader works the value out itself or has it as a literal.
    bool computed; // the shader reads a static's value from constants
};

void PrintTo(const StaticCase& c, std::ostream* os) {
    *os << c.name;
}

// The run values differ from the defaults on purpose, so that a static frozen at compile time
// would give a wrong answer. With Scale = 5 the second case gives a = 6 and b = 12, where the
// default of 2 would give 3 and 6. In the first case (1, 2, 3, 1) becomes (3, 5, 7, 1) through
// World, then View swaps x and y and adds 10 to z, giving (5, 3, 17, 1). The static written by the
// shader starts at 3 * 2 and ends at 7, and it must not be a computed constant.
const StaticCase kStaticCases[] = {
    {"a product of matrix parameters",
     "float4x4 World; float4x4 View;\n"
     "static float4x4 WV = mul(World, View);\n"
     "float4 result() { return mul(float4(1, 2, 3, 1), WV); }",
     {{"World", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1}},
      {"View", {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1}}},
     {5, 3, 17, 1},
     true},
    {"a static built from another",
     "float Scale = 2;\nstatic float a = Scale + 1;\nstatic float b = a * 2;\n"
     "float4 result() { return float4(a, b, 0, 1); }",
     {{"Scale", {5}}},
     {6, 12, 0, 1},
     true},
    {"static consts built from static consts",
     "static const float A = 3;\nstatic const float B = A * 2;\n"
     "static const float3 V = float3(A, B, 1);\nstatic const float W = V.y + B;\n"
     "float4 result() { return float4(V, W); }",
     {},
     {3, 6, 1, 12},
     true},
    {"a static const of a parameter",
     "float Gloss = 8;\nstatic const float Half = Gloss * 0.5;\n"
     "float4 result() { return Half; }",
     {{"Gloss", {3}}},
     {1.5f, 1.5f, 1.5f, 1.5f},
     true},
    {"an intrinsic and a function of parameters",
     "float3 LightDir = {0, -2, 0};\nfloat3 Twice(float3 d) { return d * 2; }\n"
     "static float3 L = normalize(-LightDir);\nstatic float3 T = Twice(L);\n"
     "float4 result() { return float4(T, L.y); }",
     {{"LightDir", {0, 0, 4}}},
     {0, 0, -2, 0},
     true},
    {"an array read at a parameter's index",
     "float3 Dir = {1, 2, 3}; int Pick = 1;\n"
     "static const float3 Dirs[3] = { Dir, -Dir, Dir * 2 };\n"
     "float4 result() { return float4(Dirs[Pick], 1); }",
     {{"Pick", {2}}},
     {2, 4, 6, 1},
     true},
    {"a struct",
     "struct Light { float3 dir; float power; };\nfloat Power = 3;\n"
     "static Light L = { float3(0, 1, 0), Power * Power };\n"
     "float4 result() { return float4(L.dir, L.power); }",
     {{"Power", {4}}},
     {0, 1, 0, 16},
     true},
    {"a static the shader writes",
     "float Start = 1;\nstatic float acc = Start * 2;\n"
     "float4 result() { acc += 1; return acc; }",
     {{"Start", {3}}},
     {7, 7, 7, 7},
     false},
    {"literal statics stay literals",
     "static const float k = 31.0 / 32.0;\nfloat4 result() { return k; }",
     {},
     {31.0f / 32, 31.0f / 32, 31.0f / 32, 31.0f / 32},
     false},
};

class StaticValue : public testing::TestWithParam<StaticCase> {};

// The prelude only has to supply result(). The pixel shader and technique around it are added
// here, so each case compiles as ps_2_0 with the same entry point.
TEST_P(StaticValue, ComesFromTheParametersCurrentValues) {
    const StaticCase& c = GetParam();
    std::string src = std::string(c.prelude) +
                      "\nfloat4 PS() : COLOR { return result(); }\n"
                      "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n";
    rbfx::EffectDesc d;
    std::string messages;
    ASSERT_TRUE(fxtest::Compile(src, d, &messages)) << messages;
    const rbfx::CompiledShader* ps = fxtest::PassShader(d, 0, true);
    ASSERT_NE(ps, nullptr);
    // A binding with a computed index of zero or more takes its value from a static's initialiser.
    // One such binding is enough, because a case may also bind plain parameters.
    bool computed = false;
    for (const rbfx::ConstantBinding& b : ps->constants)
        computed = computed || b.computed >= 0;
    EXPECT_EQ(computed, c.computed);
    // Pixel programs are run here in groups of four lanes, one quad. The lanes carry no inputs
    // because PS reads none, so the first lane is enough to check.
    std::vector<fxtest::LaneInputs> lanes(4);
    fxtest::RunResult r = fxtest::Run(d, *ps, lanes, 4, c.params);
    ASSERT_EQ(r.lanes.size(), 4u);
    Float4 got = r.lanes[0]["COLOR0"];
    // A small tolerance is needed since one of the cases goes through normalize.
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(got[i], c.expected[i], 1e-5f) << "component " << i;
}

INSTANTIATE_TEST_SUITE_P(Initialisers, StaticValue, testing::ValuesIn(kStaticCases),
                         [](const testing::TestParamInfo<StaticCase>& info) {
                             return CaseName(info.param.name);
                         });

// Checks where the work is done and not just the result: the chain of matrix products has to be
// evaluated outside the shader, which then receives the finished matrix.
TEST(StaticValue, AShaderReadsAComputedStaticInsteadOfTheParametersBehindIt) {
    const char src[] = R"(
float4x4 World; float4x4 View; float4x4 Proj;
static float4x4 WVP = mul(mul(World, View), Proj);
float4 VS(float4 p : POSITION) : POSITION { return mul(p, WVP); }
technique T { pass P { VertexShader = compile vs_2_0 VS(); } }
)";
    rbfx::EffectDesc d;
    std::string messages;
    ASSERT_TRUE(fxtest::Compile(src, d, &messages)) << messages;
    const rbfx::CompiledShader* vs = fxtest::PassShader(d, 0, false);
    ASSERT_NE(vs, nullptr);
    // A single binding means that World, View and Proj take no constant registers of their own in
    // this shader.
    ASSERT_EQ(vs->constants.size(), 1u);
    EXPECT_EQ(vs->constants[0].param->name, "WVP");
    EXPECT_GE(vs->constants[0].computed, 0);
    // Four dot products per vertex: the two matrix products are not in the shader.
    EXPECT_LE(vs->program.code.size(), 5u);
    ASSERT_EQ(d.statics.size(), 1u);
    // The static remembers the three parameters it was built from, although the shader itself no
    // longer refers to them.
    EXPECT_EQ(d.statics[0].params.size(), 3u);
}

// ---------------------------------------------------------------------------
// Shader states set to 0 or NULL: the fixed-function stage
// ---------------------------------------------------------------------------

TEST(ShaderStates, ZeroAndNullSelectTheFixedFunctionStage) {
    const char src[] = R"(
float4 PS() : COLOR { return 1; }
technique T {
    pass Zero { VertexShader = 0; PixelShader = 0; }
    pass Null { VertexShader = NULL; PixelShader = null; }
    pass Mixed { PixelShader = compile ps_2_0 PS(); VertexShader = 0; }
    pass Unset { }
}
)";
    rbfx::EffectDesc d;
    std::string messages;
    ASSERT_TRUE(fxtest::Compile(src, d, &messages)) << messages;
    const std::vector<rbfx::FxPass>& p = d.techniques.at(0).passes;
    // The pass Unset has no states but still counts, which keeps the indices below in source
    // order.
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].vertexShader, -1);
    EXPECT_EQ(p[0].pixelShader, -1);
    EXPECT_EQ(p[1].vertexShader, -1);
    EXPECT_EQ(p[1].pixelShader, -1);
    EXPECT_EQ(p[2].vertexShader, -1);
    EXPECT_GE(p[2].pixelShader, 0);
    EXPECT_EQ(p[3].vertexShader, -2); // not set by the pass
}

// Zero is the one number that stands for no shader, so 1 must be refused. Column 38 is the
// position of the 1 in the source, so the error points at the value and not at the state name.
TEST(ShaderStates, OtherNumbersAreNoShader) {
    rbfx::EffectDesc d;
    std::string messages;
    EXPECT_FALSE(fxtest::Compile("technique T { pass P { PixelShader = 1; } }", d, &messages));
    EXPECT_NE(
        messages.find(
            "test.fx(1,38): error: 'PixelShader' takes 'compile', a shader variable, 0 or NULL"),
        std::string::npos)
        << messages;
}

// ---------------------------------------------------------------------------
// Every profile name of the generation
// ---------------------------------------------------------------------------

class Profile : public testing::TestWithParam<const char*> {};

// The first letter of the profile decides the whole source: a "p" builds a pixel shader with a
// COLOR output, anything else a vertex shader with a POSITION output. The arithmetic is the same
// in both, so one expected value serves all profiles.
TEST_P(Profile, CompilesAndRuns) {
    const std::string profile = GetParam();
    const bool pixel = profile[0] == 'p';
    const std::string src =
        std::string("float4 tint = {0.5, 0.25, 1, 1};\n") +
        (pixel ? "float4 F(float4 c : COLOR0) : COLOR { return c * tint; }\n"
               : "float4 F(float4 c : COLOR0) : POSITION { return c * tint; }\n") +
        "technique T { pass P { " + (pixel ? "PixelShader" : "VertexShader") + " = compile " +
        profile + " F(); } }\n";
    rbfx::EffectDesc d;
    std::string messages;
    ASSERT_TRUE(fxtest::Compile(src, d, &messages)) << messages;
    const rbfx::CompiledShader* s = fxtest::PassShader(d, 0, pixel);
    ASSERT_NE(s, nullptr);
    // The profile is kept exactly as it was written, for example "vs_2_sw", and not reduced to a
    // more general one.
    EXPECT_EQ(s->profile, profile);
    EXPECT_EQ(s->pixel, pixel);
    // The same inputs go to all four lanes, which gives the pixel profiles a full quad and does no
    // harm to the vertex ones.
    std::vector<fxtest::LaneInputs> lanes(4, {{"COLOR0", {1, 2, 0.5f, 1}}});
    fxtest::RunResult r = fxtest::Run(d, *s, lanes, 4);
    ASSERT_EQ(r.lanes.size(), 4u);
    // (1, 2, 0.5, 1) times the tint (0.5, 0.25, 1, 1) is (0.5, 0.5, 0.5, 1). The source writes
    // COLOR or POSITION without a number, and the result is found under index 0.
    EXPECT_EQ(r.lanes[0][pixel ? "COLOR0" : "POSITION0"], (Float4{0.5f, 0.5f, 0.5f, 1}));
}

INSTANTIATE_TEST_SUITE_P(Names, Profile,
                         testing::Values("vs_1_0", "vs_1_1", "vs_2_0", "vs_2_a", "vs_2_sw",
                                         "vs_3_0", "vs_3_sw", "ps_1_1", "ps_1_2", "ps_1_3",
                                         "ps_1_4", "ps_2_0", "ps_2_a", "ps_2_b", "ps_2_sw",
                                         "ps_3_0", "ps_3_sw"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Profile names consist of letters, digits and underscores already,
                             // so they can be used as test names without CaseName.
                             return std::string(info.param);
                         });

// The list mixes later shader models, version numbers that are not accepted, and "VS_2_0", which
// differs from a valid name only in case. Profile names are therefore matched exactly, unlike the
// effect type keywords.
TEST(Profile, NamesOfOtherGenerationsAreNotProfiles) {
    for (const char* p : {"vs_4_0", "ps_1_0", "ps_4_0_level_9_1", "VS_2_0", "tx_1_0"}) {
        rbfx::EffectDesc d;
        std::string messages;
        std::string src = std::string("float4 F() : COLOR { return 1; }\n"
                                      "technique T { pass P { PixelShader = compile ") +
                          p + " F(); } }\n";
        EXPECT_FALSE(fxtest::Compile(src, d, &messages)) << p;
        // The message has to repeat the rejected name as written, which tells this error apart
        // from any other reason for the compile to fail.
        EXPECT_NE(messages.find(std::string("unknown shader profile '") + p + "'"),
                  std::string::npos)
            << messages;
    }
}

// ---------------------------------------------------------------------------
// Semantics with modifiers
// ---------------------------------------------------------------------------

struct SemanticCase {
    const char* text; // as the parser keeps it: upper case
    bool pixel, output;
    bool valid;
    // This and the index are compared only for valid cases; in the other rows they merely fill the
    // initialiser.
    rb::shader::Semantic semantic;
    int index;
};

void PrintTo(const SemanticCase& c, std::ostream* os) {
    *os << c.text << (c.pixel ? " pixel " : " vertex ") << (c.output ? "output" : "input");
}

using rb::shader::Semantic;
// A modifier follows an underscore, may be combined with the other one in either order, and leaves
// the number alone: "TEXCOORD3_PP_CENTROID" is TexCoord 3, and without a number the index is 0.
// The invalid rows show the limits: a pixel output, POSITION, NORMAL, an unknown modifier such as
// SAT, and a modifier joined on without its underscore.
const SemanticCase kSemanticCases[] = {
    {"TEXCOORD1_CENTROID", true, false, true, Semantic::TexCoord, 1},
    {"TEXCOORD1_CENTROID", false, true, true, Semantic::TexCoord, 1},
    {"TEXCOORD_CENTROID", true, false, true, Semantic::TexCoord, 0},
    {"COLOR0_CENTROID", true, false, true, Semantic::Color, 0},
    {"COLOR1_PP", true, false, true, Semantic::Color, 1},
    {"TEXCOORD3_CENTROID_PP", true, false, true, Semantic::TexCoord, 3},
    {"TEXCOORD3_PP_CENTROID", true, false, true, Semantic::TexCoord, 3},
    {"COLOR0_CENTROID", true, true, false, Semantic::Color, 0},
    {"POSITION_CENTROID", false, true, false, Semantic::Position, 0},
    {"NORMAL0_PP", false, false, false, Semantic::Normal, 0},
    {"TEXCOORD1_SAT", true, false, false, Semantic::TexCoord, 1},
    {"TEXCOORD1CENTROID", true, false, false, Semantic::TexCoord, 1},
};

class SemanticModifier : public testing::TestWithParam<SemanticCase> {};

TEST_P(SemanticModifier, CentroidAndPartialPrecisionOnColoursAndTextureCoordinates) {
    const SemanticCase& c = GetParam();
    // The starting values, Position and 99, match none of the valid rows, so a parser that
    // returned true without filling in its results would be caught.
    Semantic semantic = Semantic::Position;
    uint8_t index = 99;
    ASSERT_EQ(rbfx::parseSemantic(c.text, c.pixel, c.output, semantic, index), c.valid);
    if (c.valid) {
        EXPECT_EQ(semantic, c.semantic);
        EXPECT_EQ(index, c.index);
    }
}

INSTANTIATE_TEST_SUITE_P(Semantics, SemanticModifier, testing::ValuesIn(kSemanticCases),
                         [](const testing::TestParamInfo<SemanticCase>& info) {
                             // The stage and direction belong in the name because the same text
                             // occurs more than once, for example "COLOR0_CENTROID" as a pixel
                             // input and as a pixel output.
                             return CaseName(info.param.text) + (info.param.pixel ? "_ps" : "_vs") +
                                    (info.param.output ? "_out" : "_in");
                         });

// The two shaders spell the modifier in different case. Both must end up as plain TexCoord 1,
// since that pair is what connects a vertex output to a pixel input.
TEST(SemanticModifier, AVertexOutputReachesThePixelInputOfTheSameSemantic) {
    const char src[] = R"(
struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD1_centroid; };
VOut VS(float4 p : POSITION, float2 uv : TEXCOORD0) { VOut o; o.pos = p; o.uv = uv * 2; return o; }
float4 PS(float2 uv : TEXCOORD1_CENTROID) : COLOR0 { return float4(uv, 0, 1); }
technique T { pass P { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }
)";
    rbfx::EffectDesc d;
    std::string messages;
    ASSERT_TRUE(fxtest::Compile(src, d, &messages)) << messages;
    const rbfx::CompiledShader* vs = fxtest::PassShader(d, 0, false);
    const rbfx::CompiledShader* ps = fxtest::PassShader(d, 0, true);
    ASSERT_TRUE(vs && ps);
    ASSERT_NE(vs->program.FindOutput(Semantic::TexCoord, 1), nullptr);
    ASSERT_NE(ps->program.FindInput(Semantic::TexCoord, 1), nullptr);
    fxtest::RunResult r = fxtest::Run(
        d, *vs, {{{"POSITION0", {0, 0, 0, 1}}, {"TEXCOORD0", {0.25f, 0.125f, 0, 0}}}}, 1);
    ASSERT_EQ(r.lanes.size(), 1u);
    // The shader doubles (0.25, 0.125). The output is only a float2, and the two components it
    // does not write are expected as 0.
    EXPECT_EQ(r.lanes[0]["TEXCOORD1"], (Float4{0.5f, 0.25f, 0, 0}));
}

// ---------------------------------------------------------------------------
// switch with lanes that take different clauses
// ---------------------------------------------------------------------------

TEST(Switch, EachLaneTakesItsOwnClauses) {
    const char src[] = R"(
float4 PS(float4 t : TEXCOORD0) : COLOR
{
    float4 c = 0;
    [forcecase] switch ((int)t.x) {
    case 0: c.x = 1; break;
    case 1: c.y = 1;
    case 2: c.z = 1; break;
    default: c.w = 1;
    case 7: c.x = 7;
    }
    return c;
}
technique T { pass P { PixelShader = compile ps_3_0 PS(); } }
)";
    rbfx::EffectDesc d;
    std::string messages;
    ASSERT_TRUE(fxtest::Compile(src, d, &messages)) << messages;
    const rbfx::CompiledShader* ps = fxtest::PassShader(d, 0, true);
    ASSERT_NE(ps, nullptr);
    const float selectors[8] = {0, 1, 2, 3, 7, -1, 2, 0};
    // Selector 1 runs two clauses and gives y and z. Selectors 3 and -1 match no case, so they set
    // w in the default and then x to 7. Selector 7 enters after the default and must leave w at 0.
    const Float4 want[8] = {{1, 0, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 0}, {7, 0, 0, 1},
                            {7, 0, 0, 0}, {7, 0, 0, 1}, {0, 0, 1, 0}, {1, 0, 0, 0}};
    std::vector<fxtest::LaneInputs> lanes;
    for (float s : selectors)
        lanes.push_back({{"TEXCOORD0", {s, 0, 0, 0}}});
    fxtest::RunResult r = fxtest::Run(d, *ps, lanes, 8);
    ASSERT_EQ(r.lanes.size(), 8u);
    for (int l = 0; l < 8; l++)
        EXPECT_EQ(r.lanes[l]["COLOR0"], want[l]) << "lane " << l;
}

// ---------------------------------------------------------------------------
// State names, values and sampler_state in any case; array states in passes
// ---------------------------------------------------------------------------

TEST(StateCase, NamesValuesAndSamplerStateMatchWithoutRegardToCase) {
    const char src[] = R"(
texture Tex;
sampler Lower = sampler_state { texture = <Tex>; minfilter = linear; addressu = wrap; };
sampler Upper = SAMPLER_STATE { TEXTURE = <Tex>; MINFILTER = LINEAR; ADDRESSU = WRAP; };
sampler Mixed = Sampler_State { Texture = (Tex); MinFilter = Linear; AddressU = Wrap; };
technique T { pass P {
    zenable = true; ZWRITEENABLE = FALSE; CullMode = ccw; srcblend = SRCALPHA;
    COLOROP[0] = modulate; colorarg1[0] = TEXTURE; Sampler[1] = <Upper>; sampler[2] = (Mixed);
    MINFILTER[3] = Point; texture[0] = <Tex>;
} }
)";
    rbfx::EffectDesc d;
    std::string messages;
    ASSERT_TRUE(fxtest::Compile(src, d, &messages)) << messages;
    for (const char* name : {"Lower", "Upper", "Mixed"}) {
        const rbfx::FxParameter& s = d.params[d.findParam(name)];
        EXPECT_EQ(s.textureParam, d.findParam("Tex")) << name;
        // Only the filter and the address mode are left here, because the texture is stored as a
        // parameter index in textureParam.
        ASSERT_EQ(s.samplerStates.size(), 2u) << name;
        EXPECT_EQ(s.samplerStates[0].value, DWORD(D3DTEXF_LINEAR)) << name;
        EXPECT_EQ(s.samplerStates[1].value, DWORD(D3DTADDRESS_WRAP)) << name;
    }
    struct Want {
        rbfx::StateKind kind;
        DWORD id;
        int index;
        DWORD value;
        // The index of the parameter the state refers to, or -1 when the value is written directly
        // in the pass.
        int param;
    };
    // The rows follow the order of the states in the pass, since the comparison below goes by
    // position. The number in brackets becomes the index: MINFILTER[3] is a sampler state of
    // sampler 3, and states without brackets have index 0.
    const Want want[] = {
        {rbfx::StateKind::Render, D3DRS_ZENABLE, 0, TRUE, -1},
        {rbfx::StateKind::Render, D3DRS_ZWRITEENABLE, 0, FALSE, -1},
        {rbfx::StateKind::Render, D3DRS_CULLMODE, 0, D3DCULL_CCW, -1},
        {rbfx::StateKind::Render, D3DRS_SRCBLEND, 0, D3DBLEND_SRCALPHA, -1},
        {rbfx::StateKind::TextureStage, D3DTSS_COLOROP, 0, D3DTOP_MODULATE, -1},
        {rbfx::StateKind::TextureStage, D3DTSS_COLORARG1, 0, D3DTA_TEXTURE, -1},
        {rbfx::StateKind::SamplerObject, 0, 1, 0, d.findParam("Upper")},
        {rbfx::StateKind::SamplerObject, 0, 2, 0, d.findParam("Mixed")},
        {rbfx::StateKind::Sampler, D3DSAMP_MINFILTER, 3, D3DTEXF_POINT, -1},
        {rbfx::StateKind::Texture, 0, 0, 0, d.findParam("Tex")},
    };
    const std::vector<rbfx::FxState>& states = d.techniques.at(0).passes.at(0).states;
    // The sizes must agree before the loop, which uses one counter for both lists.
    ASSERT_EQ(states.size(), std::size(want));
    for (size_t i = 0; i < states.size(); i++) {
        EXPECT_EQ(states[i].kind, want[i].kind) << i;
        // States that bind a sampler or a texture are described by their kind, index and
        // parameter. Their id and value are not compared, and the zeros in the table are only
        // fillers.
        if (want[i].kind != rbfx::StateKind::SamplerObject &&
            want[i].kind != rbfx::StateKind::Texture) {
            EXPECT_EQ(states[i].id, want[i].id) << i;
            EXPECT_EQ(states[i].value, want[i].value) << i;
        }
        EXPECT_EQ(states[i].index, want[i].index) << i;
        EXPECT_EQ(states[i].param, want[i].param) << i;
    }
}

// ---------------------------------------------------------------------------
// compile with arguments
// ---------------------------------------------------------------------------

TEST(CompileArguments, BindTheUniformParametersInOrder) {
    const char src[] = R"(
float4 base = {0.25, 0.25, 0.25, 1};
static const int kPasses = 3;
float4 Shade(uniform int count, float4 c : COLOR0, uniform float4 tint, uniform bool invert) : COLOR
{
    float4 r = c;
    for (int i = 0; i < count; i++) r *= tint;
    return invert ? 1 - r : r;
}
technique T {
    pass A { PixelShader = compile ps_2_0 Shade(1, float4(2, 2, 2, 1), false); }
    pass B { PixelShader = compile ps_2_0 Shade(kPasses - 1, base * 2, true); }
    pass C { PixelShader = compile ps_2_0 Shade(1, float4(2, 2, 2, 1), false); }
}
)";
    rbfx::EffectDesc d;
    std::string messages;
    ASSERT_TRUE(fxtest::Compile(src, d, &messages)) << messages;
    const rbfx::CompiledShader* a = fxtest::PassShader(d, 0, true);
    const rbfx::CompiledShader* b = fxtest::PassShader(d, 1, true);
    ASSERT_TRUE(a && b);
    // The same function, profile and constant arguments share one program.
    EXPECT_EQ(d.techniques[0].passes[0].pixelShader, d.techniques[0].passes[2].pixelShader);
    // Other arguments need another program, even though the function and the profile are the same.
    EXPECT_NE(d.techniques[0].passes[0].pixelShader, d.techniques[0].passes[1].pixelShader);
    std::vector<fxtest::LaneInputs> lanes(4, {{"COLOR0", {0.5f, 0.25f, 1, 1}}});
    fxtest::RunResult ra = fxtest::Run(d, *a, lanes, 4);
    // Changing base at run time shows that an argument made from a parameter stays live: the tint
    // is base * 2 with the new value, not with the default of 0.25.
    fxtest::RunResult rb = fxtest::Run(d, *b, lanes, 4, {{"base", {0.5f, 1, 2, 1}}});
    ASSERT_EQ(ra.lanes.size(), 4u);
    ASSERT_EQ(rb.lanes.size(), 4u);
    // One pass through the loop: (0.5, 0.25, 1, 1) times (2, 2, 2, 1).
    EXPECT_EQ(ra.lanes[0]["COLOR0"], (Float4{1, 0.5f, 2, 1}));
    // The count is 3 - 1 = 2 and the tint is (1, 2, 4, 2), so the loop gives (0.5, 1, 16, 4).
    // Inverting that as 1 - r gives (0.5, 0, -15, -3).
    EXPECT_EQ(rb.lanes[0]["COLOR0"], (Float4{0.5f, 0, -15, -3}));
}

// ---------------------------------------------------------------------------
// __LINE__, __FILE__ and #if expressions of floating-point numbers
// ---------------------------------------------------------------------------

TEST(Preprocessor, LineFileAndFloatingPointConditions) {
    // The first condition mixes number kinds: 7 / 2 == 3 holds only if two integers are divided as
    // integers, while 1.5 * 2 == 3 compares a floating-point result with an integer. In the last
    // block 1e1 equals 10.0, so its declaration must be skipped.
    const char src[] = "float first = __LINE__;\n"
                       "#define HERE __LINE__\n"
                       "float used = HERE;\n"
                       "string file = __FILE__;\n"
                       "#if 2.5 > 2 && 1.5 * 2 == 3 && 7 / 2 == 3 && -0.5 < 0\n"
                       "float taken = 1;\n"
                       "#else\n"
                       "float taken = 0;\n"
                       "#endif\n"
                       "#if 1e1 != 10.0\n"
                       "float wrong = 1;\n"
                       "#endif\n";
    rbfx::EffectDesc d;
    std::string messages;
    ASSERT_TRUE(fxtest::Compile(src, d, &messages, "dir\\\\lines.fx")) << messages;
    EXPECT_EQ(d.params[d.findParam("first")].value[0], 1);
    EXPECT_EQ(d.params[d.findParam("used")].value[0], 3);
    // The name given to the compiler holds two backslashes in a row, and both must come back in
    // the string.
    EXPECT_EQ(d.params[d.findParam("file")].text, "dir\\\\lines.fx");
    EXPECT_EQ(d.params[d.findParam("taken")].value[0], 1);
    // A negative index confirms that the parameter in the skipped block was not declared at all.
    EXPECT_LT(d.findParam("wrong"), 0);
    EXPECT_FALSE(fxtest::Compile("#if 1.5 % 2\n#endif\n", d, &messages));
    // Column 9 is the "%" itself, so the error points at the operator and not at the start of the
    // expression.
    EXPECT_NE(messages.find("test.fx(1,9): error: operator '%' needs integers in #if expression"),
              std::string::npos)
        << messages;
}
