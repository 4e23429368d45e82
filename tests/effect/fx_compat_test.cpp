// Constructs that effect files written for the platform's own compiler use and that
// compile unchanged here: type keywords in capitals, include paths with backslashes,
// statics computed from parameters, shaders set to 0 or NULL, every profile name of the
// generation, semantics with modifiers.
#include "tests/effect/fx_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using fxtest::Float4;

std::string CaseName(const char* name) {
    std::string n;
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

void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.declaration;
}

class TypeKeywordCase : public testing::TestWithParam<TypeCase> {};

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
    ASSERT_GE(p, 0);
    EXPECT_EQ(d.params[p].type->name(), c.type);
}

INSTANTIATE_TEST_SUITE_P(Declarations, TypeKeywordCase, testing::ValuesIn(kTypeCases),
                         [](const testing::TestParamInfo<TypeCase>& info) {
                             return CaseName(info.param.declaration);
                         });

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
    ASSERT_EQ(world.annotations.size(), 2u);
    EXPECT_EQ(world.annotations[0].type->name(), "string");
    EXPECT_EQ(world.annotations[0].text, "World");
    EXPECT_EQ(world.annotations[1].text, "None");
    const rbfx::CompiledShader* vs = fxtest::PassShader(d, 0, false);
    ASSERT_NE(vs, nullptr);
    std::vector<float> scale2 = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    fxtest::RunResult r =
        fxtest::Run(d, *vs, {{{"POSITION0", {1, 1, 1, 1}}}}, 1, {{"World", scale2}});
    ASSERT_EQ(r.lanes.size(), 1u);
    Float4 got = r.lanes[0]["POSITION0"];
    EXPECT_EQ(got, (Float4{2, 4, 6, 4}));
}

} // namespace
