// Our own effect files, compiled and run through the interpreter on known inputs.
#include "tests/effect/fx_test_util.h"

#include "platform/d3d9/d3d9.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using fxtest::Float4;

// Reads the file in binary mode so that its line endings reach the compiler unchanged. A file that
// cannot be opened gives an empty string here, not an error.
std::string ReadData(const std::string& name) {
    std::ifstream in(std::string(RB_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Compiles a file of tests/effect/data with includes relative to it.
void CompileData(const std::string& name, rbfx::EffectDesc& desc,
                 std::vector<rbfx::MacroDefinition> defines = {}) {
    std::string messages;
    // The path is used as the file name in messages, and the data folder is passed separately as
    // the place where includes are looked up.
    bool ok = fxtest::Compile(ReadData(name), desc, &messages, RB_TEST_DATA_DIR "/" + name,
                              RB_TEST_DATA_DIR, std::move(defines));
    // A fatal assertion can only be used in a function that returns void, which is why the
    // description comes back through a reference.
    ASSERT_TRUE(ok) << messages;
}

// Compares each component on its own, so that a failure names the component that is off.
void ExpectNear(const Float4& got, const Float4& want, float tol = 1e-5f) {
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

// Row-major 4x4 (row vectors): scale, then translate.
std::vector<float> ScaleTranslate(float s, float tx, float ty, float tz) {
    // The translation sits in the last row, because a row vector is multiplied from the left: (1,
    // 2, 3, 1) with scale 2 and translation (10, 20, 30) gives (12, 24, 36, 1). With scale 1 and
    // no translation this is the identity.
    return {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, tx, ty, tz, 1};
}

// Runs a pixel program over one quad of lanes with the same inputs.
Float4 Pixel(const rbfx::EffectDesc& d, const rbfx::CompiledShader& ps,
             const fxtest::LaneInputs& in,
             const std::map<std::string, std::vector<float>>& params = {}) {
    // Equal inputs in all four lanes mean that derivatives across the quad are zero and that the
    // first lane speaks for the rest.
    std::vector<fxtest::LaneInputs> lanes(4, in);
    fxtest::RunResult r = fxtest::Run(d, ps, lanes, 4, params);
    // This function returns a value, so it cannot use a fatal assertion. The check for an empty
    // result on the next line keeps the first lane from being read when there is none.
    EXPECT_EQ(r.lanes.size(), 4u);
    return r.lanes.empty() ? Float4{} : r.lanes[0]["COLOR0"];
}

// Covers the path from matrix to sampler: the vertex shader is run with a matrix set from outside,
// then the pixel shader with a sampled texture, and finally the link from the sampler to its
// texture is checked.
TEST(FxCorpus, TexturingTransformsWithRowMajorMatricesAndSamples) {
    rbfx::EffectDesc d;
    CompileData("texturing.fx", d);
    const rbfx::CompiledShader* vs = fxtest::PassShader(d, 0, false);
    const rbfx::CompiledShader* ps = fxtest::PassShader(d, 0, true);
    ASSERT_TRUE(vs && ps);
    // The matrix is given as a row-major array, as SetMatrix receives it.
    std::vector<fxtest::LaneInputs> in = {
        {{"POSITION0", {1, 2, 3, 1}}, {"TEXCOORD0", {0.25f, 0.75f, 0, 0}}}};
    fxtest::RunResult r = fxtest::Run(d, *vs, in, 1, {{"mWVP", ScaleTranslate(2, 10, 20, 30)}});
    ASSERT_EQ(r.lanes.size(), 1u);
    ExpectNear(r.lanes[0]["POSITION0"], {12, 24, 36, 1});
    ExpectNear(r.lanes[0]["TEXCOORD0"], {0.25f, 0.75f, 0, 0});
    // The sampler returns its coordinates: (u, v, 0, 1) times the tint.
    Float4 c = Pixel(d, *ps, {{"TEXCOORD0", {0.25f, 0.75f, 0, 0}}}, {{"tint", {2, 1, 1, 0.5f}}});
    // The sample (0.25, 0.75, 0, 1) times the tint (2, 1, 1, 0.5) gives (0.5, 0.75, 0, 0.5).
    ExpectNear(c, {0.5f, 0.75f, 0, 0.5f});
    ASSERT_EQ(ps->samplers.size(), 1u);
    EXPECT_EQ(ps->samplers[0].sampler->name, "DiffuseSampler");
    int sp = d.findParam("DiffuseSampler");
    ASSERT_GE(sp, 0);
    // The sampler stores its texture as an index into the same parameter list that findParam
    // searches.
    EXPECT_EQ(d.params[sp].textureParam, d.findParam("DiffuseTex"));
}

// The three vertices differ only in their normals: facing the light, facing away from it and at 45
// degrees. They run as separate lanes of a single call.
TEST(FxCorpus, PerVertexLighting) {
    rbfx::EffectDesc d;
    CompileData("lighting.fx", d);
    const rbfx::CompiledShader* vs = fxtest::PassShader(d, 0, false, 0);
    ASSERT_TRUE(vs);
    std::vector<float> identity = ScaleTranslate(1, 0, 0, 0);
    // Normal facing the light (light travels along +z, the normal points to -z).
    std::vector<fxtest::LaneInputs> in = {
        {{"POSITION0", {0, 0, 0, 1}}, {"NORMAL0", {0, 0, -2, 0}}},
        {{"POSITION0", {0, 0, 0, 1}}, {"NORMAL0", {0, 0, 1, 0}}},
        {{"POSITION0", {0, 0, 0, 1}}, {"NORMAL0", {0, 1, -1, 0}}}};
    fxtest::RunResult r = fxtest::Run(d, *vs, in, 3, {{"mWorld", identity}, {"mWVP", identity}});
    ASSERT_EQ(r.lanes.size(), 3u);
    // The normal has length 2 but the diffuse part is not doubled, so the shader has to normalise
    // it. The result is 0.1 of ambient plus the full light colour (1, 0.5, 0.25).
    ExpectNear(r.lanes[0]["COLOR0"], {1.1f, 0.6f, 0.35f, 1});
    // The normal points away from the light. The negative dot product must be clamped to zero,
    // which leaves only the ambient part.
    ExpectNear(r.lanes[1]["COLOR0"], {0.1f, 0.1f, 0.1f, 1});
    // The dot product of the light with the normalised (0, 1, -1), about 0.7071. Red then comes to
    // about 0.807.
    float k = 1 / std::sqrt(2.0f);
    ExpectNear(r.lanes[2]["COLOR0"], {0.1f + k, 0.1f + 0.5f * k, 0.1f + 0.25f * k, 1});
}

TEST(FxCorpus, PerPixelLightingWithSpecular) {
    rbfx::EffectDesc d;
    CompileData("lighting.fx", d);
    const rbfx::CompiledShader* ps = fxtest::PassShader(d, 0, true, 1);
    ASSERT_TRUE(ps);
    // Eye straight in front of the lit surface: n.h = 1, full specular.
    Float4 c = Pixel(d, *ps, {{"TEXCOORD0", {0, 0, -1, 0}}, {"TEXCOORD1", {0, 0, 0, 0}}});
    // Ambient 0.1, the full diffuse colour (1, 0.5, 0.25) and a specular part of 1 add up to (2.1,
    // 1.6, 1.35). Nothing clamps the result to 1.
    ExpectNear(c, {2.1f, 1.6f, 1.35f, 1});
    // Light at 90 degrees to the normal: ambient plus the specular of the half vector.
    Float4 side = Pixel(d, *ps, {{"TEXCOORD0", {1, 0, 0, 0}}, {"TEXCOORD1", {0, 0, 0, 0}}});
    // Zero to the eighth power is 0, so the expected colour is the ambient 0.1 alone.
    float specular = std::pow(0.0f, 8.0f);
    ExpectNear(side, {0.1f + specular, 0.1f + specular, 0.1f + specular, 1});
}

// The amount blends between the filtered colour and its grey value. Testing both ends, 0 and 1,
// checks the filter and the grey conversion separately.
TEST(FxCorpus, PostProcessBoxFilterAndDesaturate) {
    rbfx::EffectDesc d;
    CompileData("postprocess.fx", d);
    EXPECT_EQ(d.techniques[0].passes[0].vertexShader, -1); // VertexShader = NULL
    const rbfx::CompiledShader* ps = fxtest::PassShader(d, 0, true);
    ASSERT_TRUE(ps);
    // The nine samples of (u, v, 0, 1) average to the centre.
    Float4 c = Pixel(d, *ps, {{"TEXCOORD0", {0.5f, 0.25f, 0, 0}}}, {{"amount", {0}}});
    ExpectNear(c, {0.5f, 0.25f, 0, 1});
    // The weights for red and green give 0.1495 + 0.14675 = 0.29625. Blue is left out because the
    // sampled blue is 0.
    float grey = 0.299f * 0.5f + 0.587f * 0.25f;
    Float4 g = Pixel(d, *ps, {{"TEXCOORD0", {0.5f, 0.25f, 0, 0}}}, {{"amount", {1}}});
    ExpectNear(g, {grey, grey, grey, 1});
}

// The light array is set as one flat list of 18 floats, six per light, with direction and colour
// next to each other. The normal is (0, 0, 1), so each light contributes the z of its direction
// times its colour.
TEST(FxCorpus, LoopOverAnArrayOfLights) {
    rbfx::EffectDesc d;
    CompileData("lights_loop.fx", d);
    const rbfx::CompiledShader* ps = fxtest::PassShader(d, 0, true);
    ASSERT_TRUE(ps);
    // lights[i] = {dir, color}, flat
    std::vector<float> lights = {0, 0,    1,    1, 0, 0,  // faces the normal: red
                                 1, 0,    0,    0, 1, 0,  // perpendicular: no green
                                 0, 0.6f, 0.8f, 0, 0, 1}; // 0.8 of blue
    fxtest::LaneInputs in = {{"TEXCOORD0", {0, 0, 1, 0}}};
    ExpectNear(Pixel(d, *ps, in, {{"lights", lights}}), {1, 0, 0.8f, 1});
    // With one active light only the red one counts. Without this setting the third light adds its
    // blue too, as the line before shows.
    ExpectNear(Pixel(d, *ps, in, {{"lights", lights}, {"activeLights", {1}}}), {1, 0, 0, 1});
    // With no active lights the loop body does not run, and the colour must be black with an alpha
    // of 1.
    ExpectNear(Pixel(d, *ps, in, {{"lights", lights}, {"activeLights", {0}}}), {0, 0, 0, 1});
}

// The first pass sets states to fixed values, the second to textures, samplers and parameters. The
// sampler's own states are checked last.
TEST(FxCorpus, PassStatesAndSamplerStates) {
    rbfx::EffectDesc d;
    CompileData("states.fx", d);
    ASSERT_EQ(d.techniques.size(), 1u);
    const rbfx::FxTechnique& t = d.techniques[0];
    ASSERT_EQ(t.passes.size(), 2u);
    // Finds a state by name and index, since a pass may set the same state for several stages. The
    // pointer leads into the pass, so it is valid only while the description is unchanged.
    auto find = [](const rbfx::FxPass& p, const char* name, int index = 0) -> const rbfx::FxState* {
        for (const rbfx::FxState& s : p.states)
            if (s.name == name && s.index == index)
                return &s;
        return nullptr;
    };
    struct Expect {
        const char* name;
        DWORD value;
    };
    float half = 0.5f;
    DWORD halfBits;
    // A floating-point state such as FogDensity is stored as the bit pattern of the float inside a
    // DWORD, so the expected value is built the same way: 0.5 becomes 0x3F000000, not 0.
    memcpy(&halfBits, &half, 4);
    const Expect blend[] = {
        {"ZEnable", D3DZB_FALSE},
        {"ZWriteEnable", FALSE},
        {"CullMode", D3DCULL_NONE},
        {"AlphaBlendEnable", TRUE},
        {"SrcBlend", D3DBLEND_SRCALPHA},
        {"DestBlend", D3DBLEND_INVSRCALPHA},
        {"BlendOp", D3DBLENDOP_ADD},
        {"ColorWriteEnable", 7},
        {"AlphaTestEnable", TRUE},
        {"AlphaRef", 0x80},
        {"AlphaFunc", D3DCMP_GREATER},
        {"FogDensity", halfBits},
        {"Lighting", FALSE},
    };
    for (const Expect& e : blend) {
        const rbfx::FxState* s = find(t.passes[0], e.name);
        ASSERT_NE(s, nullptr) << e.name;
        EXPECT_EQ(s->value, e.value) << e.name;
        // A fixed value has no parameter behind it, which is stored as -1.
        EXPECT_EQ(s->param, -1) << e.name;
    }
    EXPECT_EQ(t.passes[0].vertexShader, -1);
    EXPECT_EQ(t.passes[0].pixelShader, -1);
    const rbfx::FxPass& ff = t.passes[1];
    EXPECT_EQ(ff.vertexShader, -2); // not set by the pass
    ASSERT_TRUE(find(ff, "Texture"));
    EXPECT_EQ(find(ff, "Texture")->param, d.findParam("Tex"));
    EXPECT_EQ(find(ff, "ColorOp")->value, DWORD(D3DTOP_SELECTARG1));
    EXPECT_EQ(find(ff, "ColorArg1")->value, DWORD(D3DTA_TEXTURE));
    EXPECT_EQ(find(ff, "AlphaOp", 1)->value, DWORD(D3DTOP_DISABLE));
    EXPECT_EQ(find(ff, "MinFilter")->value, DWORD(D3DTEXF_LINEAR));
    EXPECT_EQ(find(ff, "AddressU")->value, DWORD(D3DTADDRESS_CLAMP));
    EXPECT_EQ(find(ff, "Sampler", 1)->param, d.findParam("S"));
    // Here the state takes its value from a parameter, so the link is compared and the value is
    // not.
    EXPECT_EQ(find(ff, "ZEnable")->param, d.findParam("useZ"));
    EXPECT_EQ(find(ff, "AlphaRef")->param, d.findParam("alphaRef"));
    EXPECT_EQ(find(ff, "ZFunc")->value, DWORD(D3DCMP_LESSEQUAL));
    const rbfx::FxParameter& s = d.params[d.findParam("S")];
    EXPECT_EQ(s.textureParam, d.findParam("Tex"));
    // Collected by state id, so the checks do not depend on the order in the sampler. A state that
    // is missing would read as 0.
    std::map<DWORD, DWORD> sampler;
    for (const rbfx::FxState& st : s.samplerStates)
        sampler[st.id] = st.value;
    EXPECT_EQ(sampler[D3DSAMP_MINFILTER], DWORD(D3DTEXF_POINT));
    EXPECT_EQ(sampler[D3DSAMP_MAGFILTER], DWORD(D3DTEXF_LINEAR));
    EXPECT_EQ(sampler[D3DSAMP_ADDRESSU], DWORD(D3DTADDRESS_CLAMP));
    EXPECT_EQ(sampler[D3DSAMP_ADDRESSV], DWORD(D3DTADDRESS_MIRROR));
    EXPECT_EQ(sampler[D3DSAMP_BORDERCOLOR], 0xFF00FF00u);
}

// One source is compiled with three sets of macros, so that different branches of its conditionals
// are taken. Each run needs a fresh description, because the macros change the program itself.
TEST(FxCorpus, PreprocessorIncludesMacrosAndConditionals) {
    struct Case {
        std::vector<rbfx::MacroDefinition> defines;
        Float4 expected;
    };
    // s = SAMPLES * Gain(1.5) + 100 (SAMPLES is undefined after #undef); Gain = x * GAIN
    const Case cases[] = {
        {{}, {1 * 3 + 100, 2, 0, 1}},
        {{{"QUALITY", "1"}}, {2 * 3 + 100, 2, 0, 1}},
        {{{"QUALITY", "3"}, {"GAIN", "4"}}, {4 * 6 + 100, 4, 0, 1}},
    };
    for (const Case& c : cases) {
        rbfx::EffectDesc d;
        CompileData("preprocessor.fx", d, c.defines);
        const rbfx::CompiledShader* vs = fxtest::PassShader(d, 0, false);
        ASSERT_TRUE(vs);
        fxtest::RunResult r = fxtest::Run(d, *vs, {{{"POSITION0", {0, 0, 0, 1}}}}, 1);
        ASSERT_EQ(r.lanes.size(), 1u);
        ExpectNear(r.lanes[0]["POSITION0"], c.expected);
    }
}

// The four lanes cover a kept pixel, one removed by clip, one removed by discard and one exactly
// on both limits.
TEST(FxCorpus, DiscardAndClipMarkLanes) {
    rbfx::EffectDesc d;
    std::string m;
    ASSERT_TRUE(fxtest::Compile(R"(
float4 ClipPS(float2 t : TEXCOORD0) : COLOR {
    clip(t.x - 0.5);
    if (t.y > 0.5) discard;
    return float4(t, 0, 1);
}
technique T { pass P { PixelShader = compile ps_2_0 ClipPS(); } })",
                                d, &m))
        << m;
    const rbfx::CompiledShader* ps = fxtest::PassShader(d, 0, true);
    // In the second lane clip gets 0.4 - 0.5, which is negative. In the third y is above 0.5. In
    // the last clip gets 0, which is not negative, and 0.5 > 0.5 is false, so it stays.
    std::vector<fxtest::LaneInputs> in = {{{"TEXCOORD0", {0.6f, 0.1f, 0, 0}}},
                                          {{"TEXCOORD0", {0.4f, 0.1f, 0, 0}}},
                                          {{"TEXCOORD0", {0.6f, 0.9f, 0, 0}}},
                                          {{"TEXCOORD0", {0.5f, 0.5f, 0, 0}}}};
    fxtest::RunResult r = fxtest::Run(d, *ps, in, 4);
    ASSERT_EQ(r.discarded.size(), 4u);
    EXPECT_EQ(r.discarded[0], 0);
    EXPECT_NE(r.discarded[1], 0);
    EXPECT_NE(r.discarded[2], 0);
    EXPECT_EQ(r.discarded[3], 0);
    ExpectNear(r.lanes[0]["COLOR0"], {0.6f, 0.1f, 0, 1});
}

// Derivatives are differences between neighbouring lanes, so the order of the inputs is part of
// the test: x changes by 0.25 from left to right and y by 0.5 from top to bottom.
TEST(FxCorpus, DerivativesAcrossAQuad) {
    rbfx::EffectDesc d;
    std::string m;
    ASSERT_TRUE(fxtest::Compile(R"(
float4 DerivPS(float2 t : TEXCOORD0) : COLOR { return float4(ddx(t.x), ddy(t.y), fwidth(t.x), 1); }
technique T { pass P { PixelShader = compile ps_3_0 DerivPS(); } })",
                                d, &m))
        << m;
    // top-left, top-right, bottom-left, bottom-right
    std::vector<fxtest::LaneInputs> in = {{{"TEXCOORD0", {0.0f, 0.0f, 0, 0}}},
                                          {{"TEXCOORD0", {0.25f, 0.0f, 0, 0}}},
                                          {{"TEXCOORD0", {0.0f, 0.5f, 0, 0}}},
                                          {{"TEXCOORD0", {0.25f, 0.5f, 0, 0}}}};
    fxtest::RunResult r = fxtest::Run(d, *fxtest::PassShader(d, 0, true), in, 4);
    ASSERT_EQ(r.lanes.size(), 4u);
    // fwidth adds the absolute derivatives in both directions. The x coordinate does not change
    // downwards, so that is 0.25 + 0.
    ExpectNear(r.lanes[0]["COLOR0"], {0.25f, 0.5f, 0.25f, 1});
}

// Programs are shared by function, profile and argument value. VS(1) and VS(1.0) are the same once
// converted to the float k, while another value or another profile needs a program of its own.
TEST(FxCorpus, PassesShareIdenticalPrograms) {
    rbfx::EffectDesc d;
    std::string m;
    ASSERT_TRUE(fxtest::Compile(R"(
float4 VS(float4 p : POSITION, uniform float k) : POSITION { return p * k; }
technique T {
    pass A { VertexShader = compile vs_2_0 VS(1); }
    pass B { VertexShader = compile vs_2_0 VS(1.0); }
    pass C { VertexShader = compile vs_2_0 VS(2); }
    pass D { VertexShader = compile vs_3_0 VS(1); }
})",
                                d, &m))
        << m;
    const auto& p = d.techniques[0].passes;
    EXPECT_EQ(p[0].vertexShader, p[1].vertexShader);
    EXPECT_NE(p[0].vertexShader, p[2].vertexShader);
    EXPECT_NE(p[0].vertexShader, p[3].vertexShader);
    fxtest::RunResult r =
        fxtest::Run(d, d.shaders[p[2].vertexShader], {{{"POSITION0", {1, 2, 3, 4}}}}, 1);
    ASSERT_EQ(r.lanes.size(), 1u);
    ExpectNear(r.lanes[0]["POSITION0"], {2, 4, 6, 8});
}

// Both matrices get the same values in the same layout, but their packing in the registers
// differs. The result shows that the packing stays hidden from whoever sets the values.
TEST(FxCorpus, MatrixPackingAndRegisterBindings) {
    rbfx::EffectDesc d;
    std::string m;
    ASSERT_TRUE(fxtest::Compile(R"(
float4x3 cm;
row_major float4x3 rm;
float4 bound : register(c10);
float4 VS(float4 p : POSITION) : POSITION { return float4(mul(p, cm) + mul(p, rm), bound.x); }
technique T { pass A { VertexShader = compile vs_2_0 VS(); } })",
                                d, &m))
        << m;
    const rbfx::CompiledShader& vs = d.shaders[0];
    // Keyed by name, so the order in which the compiler lists the constants does not matter.
    std::map<std::string, rbfx::ConstantBinding> b;
    for (const auto& c : vs.constants)
        b[c.param->name] = c;
    EXPECT_FALSE(b["cm"].rowMajor);
    EXPECT_EQ(b["cm"].count, 3); // one register per column
    EXPECT_TRUE(b["rm"].rowMajor);
    EXPECT_EQ(b["rm"].count, 4); // one register per row
    EXPECT_EQ(b["bound"].first, 10);
    std::vector<float> mat = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7}; // rows, as SetValue gives them
    fxtest::RunResult r = fxtest::Run(d, vs, {{{"POSITION0", {1, 2, 3, 1}}}}, 1,
                                      {{"cm", mat}, {"rm", mat}, {"bound", {9, 0, 0, 0}}});
    ASSERT_EQ(r.lanes.size(), 1u);
    // The point (1, 2, 3, 1) gives (6, 8, 10) with each matrix. The sum is (12, 16, 20), and the 9
    // comes from the first component of bound.
    ExpectNear(r.lanes[0]["POSITION0"], {12, 16, 20, 9});
}

// One function is called with two samplers, so the sampler argument has to be resolved for each
// call. A mistake would show as a missing sampler or a wrong slot.
TEST(FxCorpus, SamplersPassedToFunctions) {
    rbfx::EffectDesc d;
    std::string m;
    ASSERT_TRUE(fxtest::Compile(R"(
sampler2D A : register(s3);
sampler2D B;
float4 Fetch(sampler2D s, float2 uv) { return tex2D(s, uv * 2); }
float4 PS(float2 t : TEXCOORD0) : COLOR { return Fetch(A, t) + Fetch(B, t); }
technique T { pass P { PixelShader = compile ps_2_0 PS(); } })",
                                d, &m))
        << m;
    const rbfx::CompiledShader& ps = d.shaders[0];
    ASSERT_EQ(ps.samplers.size(), 2u);
    std::map<std::string, int> slots;
    for (const auto& s : ps.samplers)
        slots[s.sampler->name] = s.slot;
    // A keeps the slot it asks for, and B, which asks for none, gets slot 0.
    EXPECT_EQ(slots["A"], 3);
    EXPECT_EQ(slots["B"], 0);
    // Each fetch reads at twice the coordinates and returns (0.5, 0.25, 0, 1), and the two add up
    // to (1, 0.5, 0, 2).
    ExpectNear(Pixel(d, ps, {{"TEXCOORD0", {0.25f, 0.125f, 0, 0}}}), {1, 0.5f, 0, 2});
}

// Initialisers may use intrinsics, statics and arithmetic, and the parameter must already hold the
// finished numbers without a shader being compiled or run.
TEST(FxCorpus, DefaultValuesAreFoldedAtCompileTime) {
    rbfx::EffectDesc d;
    std::string m;
    ASSERT_TRUE(fxtest::Compile(R"(
static const float kHalf = 0.5;
float3 lightDir = normalize(float3(0, 3, 4));
float2 scaled = float2(2, 4) * kHalf + 1;
float angle = radians(180) / 2;
int count = 7 / 2;
float4x4 m = { 1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  2, 3, 4, 1 };
)",
                                d, &m))
        << m;
    struct Expect {
        const char* name;
        // The vector (0, 3, 4) has length 5, which gives (0, 0.6, 0.8). The expression for scaled
        // is (1, 2) + 1. The count is 3 because 7 / 2 divides integers.
        std::vector<float> value;
    } expects[] = {{"lightDir", {0, 0.6f, 0.8f}},
                   {"scaled", {2, 3}},
                   {"angle", {1.57079633f}},
                   {"count", {3}},
                   {"m", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 4, 1}}};
    for (const Expect& e : expects) {
        int i = d.findParam(e.name);
        ASSERT_GE(i, 0) << e.name;
        // The sizes must match before the values are compared one by one with a shared index.
        ASSERT_EQ(d.params[i].value.size(), e.value.size()) << e.name;
        for (size_t k = 0; k < e.value.size(); k++)
            EXPECT_NEAR(d.params[i].value[k], e.value[k], 1e-6) << e.name << " " << k;
    }
}

// Checks that the effect in the media folder compiles and still offers the technique and parameter
// names listed here. When the file cannot be opened the test is skipped and does not fail.
TEST(FxCorpus, MediaEffectExposesTheBakersContract) {
    std::ifstream in(std::string(RB_SOURCE_DIR) + "/media/hlsl.fx", std::ios::binary);
    if (!in)
        GTEST_SKIP() << "media/hlsl.fx is not there yet";
    std::ostringstream ss;
    ss << in.rdbuf();
    rbfx::EffectDesc d;
    std::string messages;
    ASSERT_TRUE(fxtest::Compile(ss.str(), d, &messages, "hlsl.fx", RB_SOURCE_DIR "/media"))
        << messages;
    // The technique is looked up by name, so others may be added before it. The value stays -1
    // when there is no match, which the assertion after the loop catches before it is used as an
    // index.
    int tech = -1;
    for (size_t i = 0; i < d.techniques.size(); i++)
        if (d.techniques[i].name == "TShader")
            tech = int(i);
    ASSERT_GE(tech, 0);
    EXPECT_GE(d.techniques[tech].passes.size(), 7u);
    for (const char* name :
         {"mWVP", "SrcTex", "ReductionMap", "MAP_WIDTH", "MAP_HEIGHT", "RadianceTex"})
        EXPECT_GE(d.findParam(name), 0) << name;
    // A name alone is not enough: each of these three must also have the right kind of type, a
    // matrix, a texture and a scalar.
    EXPECT_TRUE(d.params[d.findParam("mWVP")].type->isMatrix());
    EXPECT_TRUE(d.params[d.findParam("SrcTex")].type->isTexture());
    EXPECT_TRUE(d.params[d.findParam("MAP_WIDTH")].type->isScalar());
}

} // namespace
