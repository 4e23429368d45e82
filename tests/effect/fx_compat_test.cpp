// Constructs that effect files written for the platform's own compiler use and that
// compile unchanged here: type keywords in capitals, include paths with backslashes,
// statics computed from parameters, shaders set to 0 or NULL, every profile name of the
// generation, semantics with modifiers.
#include "tests/effect/fx_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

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
    void SetUp() override {
        root = testing::TempDir() + "fx_include_search_" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(root);
        Write("fx/effects/Phong.fxh", "#include \"common.fxh\"\nfloat phong = VALUE;\n");
        Write("fx/effects/common.fxh", "#define VALUE 1\n");
        Write("fx/Common.fxh", "#define VALUE 2\n");
        Write("lib/Shared.fxh", "#include \"Common.fxh\"\nfloat shared = VALUE;\n");
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    void Write(const std::string& name, const std::string& text) {
        std::filesystem::path p = root + "/" + name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    // Compiles `text` as root/fx/main.fx with the given include path (folders of root).
    bool Compile(const std::string& text, const std::vector<std::string>& path, rbfx::EffectDesc& d,
                 std::string& messages) {
        rbfx::CompileOptions o;
        o.name = root + "/fx/main.fx";
        o.dir = root + "/fx";
        for (const std::string& p : path)
            o.includePath.push_back(root + "/" + p);
        rbfx::Diagnostics diag;
        bool ok = rbfx::compileEffect(text, o, d, diag);
        messages = diag.text();
        return ok;
    }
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

class IncludeSearchCase : public IncludeSearch, public testing::WithParamInterface<IncludeCase> {};

TEST_P(IncludeSearchCase, FindsTheFileNextToTheIncluderThenAlongTheIncludePath) {
    const IncludeCase& c = GetParam();
    rbfx::EffectDesc d;
    std::string messages;
    bool ok = Compile(c.source, c.includePath, d, messages);
    if (c.value < 0) {
        EXPECT_FALSE(ok);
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

TEST_F(IncludeSearch, AMissingFolderOrFileIsStillAnError) {
    rbfx::EffectDesc d;
    std::string messages;
    EXPECT_FALSE(Compile("#include \"effects\\nothing.fxh\"\n#include <none\\Phong.fxh>\n", {"lib"},
                         d, messages));
    EXPECT_NE(messages.find("main.fx(1,2): error: cannot open include file "
                            "'effects\\nothing.fxh'"),
              std::string::npos)
        << messages;
    EXPECT_NE(messages.find("main.fx(2,2): error: cannot open include file 'none\\Phong.fxh'"),
              std::string::npos)
        << messages;
}
