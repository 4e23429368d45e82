// The X file loader without a device: every form of the format, frames,
// references, mesh parts and materials, and bad input.
#include "platform/d3dx9/xfile/xfile_mesh.h"
#include "tests/d3dx9/xfile_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using rb::xfile::LoadMeshData;
using rb::xfile::MeshData;
using xfile_test::Bytes;

std::string DataPath(const char* name) {
    return std::string(RB_TEST_DATA_DIR) + "/" + name;
}

// Gives the fixture as a string, which TextToBinary takes and which the truncation test can trim
// before converting.
std::string ReadText(const char* name) {
    Bytes b = xfile_test::ReadFile(DataPath(name));
    return std::string(b.begin(), b.end());
}

// For input that must load. A failure is recorded together with the loader's message, but the mesh
// is returned all the same, so callers guard with ASSERT before they index into it.
MeshData Load(const Bytes& file) {
    MeshData mesh;
    std::string error;
    EXPECT_TRUE(LoadMeshData(file.data(), file.size(), &mesh, &error)) << error;
    return mesh;
}

MeshData LoadText(const std::string& text) {
    return Load(xfile_test::ToBytes(text));
}

// The counterpart for input that must be refused. An empty message counts as a failure of its own,
// since a caller would have nothing to report.
std::string LoadError(const Bytes& file) {
    MeshData mesh;
    std::string error;
    EXPECT_FALSE(LoadMeshData(file.data(), file.size(), &mesh, &error));
    EXPECT_FALSE(error.empty());
    return error;
}

std::string LoadTextError(const std::string& text) {
    return LoadError(xfile_test::ToBytes(text));
}

// Compares exactly, without tolerance. It therefore suits pairs whose numbers survive conversion
// unchanged, not meshes that reach the same place by different arithmetic.
void ExpectSameMesh(const MeshData& a, const MeshData& b) {
    EXPECT_EQ(a.fvf, b.fvf);
    EXPECT_EQ(a.positions, b.positions);
    EXPECT_EQ(a.normals, b.normals);
    EXPECT_EQ(a.texcoords, b.texcoords);
    EXPECT_EQ(a.colors, b.colors);
    EXPECT_EQ(a.indices, b.indices);
    EXPECT_EQ(a.attributes, b.attributes);
    // Fatal, because the loop below indexes both lists by the length of the first.
    ASSERT_EQ(a.materials.size(), b.materials.size());
    for (size_t i = 0; i < a.materials.size(); ++i) {
        // A byte comparison works because D3DMATERIAL9 consists of floats only and has no padding.
        EXPECT_EQ(0, std::memcmp(&a.materials[i].material, &b.materials[i].material,
                                 sizeof(D3DMATERIAL9)));
        EXPECT_EQ(a.materials[i].hasTexture, b.materials[i].hasTexture);
        EXPECT_EQ(a.materials[i].textureFilename, b.materials[i].textureFilename);
    }
}

// For values that went through a matrix or a normalisation, where the last bits may differ from
// the written constant.
void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

const char* const kFixtures[] = {"cube.x", "frames.x", "instances.x"};

// ---------------------------------------------------------------------------
// Forms of the format
// ---------------------------------------------------------------------------

TEST(XFileForms, BinaryAndCompressedFormsLoadTheSameMeshAsText) {
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        // The text is the source of every other form. These are built in memory, so there is no
        // second set of fixtures to keep in step.
        std::string text = ReadText(name);
        Bytes textBytes = xfile_test::ToBytes(text);
        MeshData reference = Load(textBytes);
        // Two empty meshes would compare equal, so the reference must have faces for the
        // comparisons to mean anything.
        ASSERT_GT(reference.FaceCount(), 0u);
        // The small block sizes cut the data without regard to its tokens, so the loader has to
        // join the blocks correctly before it reads a number or a name.
        struct Form {
            const char* what;
            Bytes file;
        } forms[] = {
            {"binary, 32-bit floats", xfile_test::TextToBinary(text, 32)},
            {"binary, 64-bit floats", xfile_test::TextToBinary(text, 64)},
            {"compressed text, one block", xfile_test::Compress(textBytes)},
            {"compressed text, 64-byte blocks", xfile_test::Compress(textBytes, 64)},
            {"compressed binary, 100-byte blocks",
             xfile_test::Compress(xfile_test::TextToBinary(text, 32), 100)},
        };
        for (const Form& form : forms) {
            SCOPED_TRACE(form.what);
            ExpectSameMesh(Load(form.file), reference);
        }
    }
}

TEST(XFileForms, HeaderVersionsAndFloatSizes) {
    const char* body = "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }";
    // The header is 16 characters: "xof ", four for the version, four for the format and four for
    // the float size. The float size describes binary data, so a text file that says 0064 reads
    // the same.
    for (const char* header : {"xof 0302txt 0032", "xof 0303txt 0032", "xof 0303txt 0064"})
        EXPECT_EQ(LoadText(std::string(header) + "\n" + body).FaceCount(), 1u) << header;
}

// ---------------------------------------------------------------------------
// Mesh parts
// ---------------------------------------------------------------------------

TEST(XFileMesh, CubeSplitsVerticesWhereNormalsDiffer) {
    MeshData cube = Load(xfile_test::ReadFile(DataPath("cube.x")));
    EXPECT_EQ(cube.fvf, DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    // 8 corners, each shared by 3 sides with different normals; 6 quads.
    EXPECT_EQ(cube.VertexCount(), 24u);
    // Fatal, as are the two size checks below, because the loops use these arrays without further
    // tests.
    ASSERT_EQ(cube.FaceCount(), 12u);
    ASSERT_EQ(cube.normals.size(), 24u);
    ASSERT_EQ(cube.texcoords.size(), 24u);

    for (size_t f = 0; f < cube.FaceCount(); ++f) {
        SCOPED_TRACE(f);
        const uint32_t* tri = &cube.indices[3 * f];
        // Clockwise front faces: the normal the triangle's winding gives
        // points outwards and equals all three vertex normals.
        D3DXVECTOR3 e1 = cube.positions[tri[1]] - cube.positions[tri[0]];
        // Both edges start at the first corner and follow the winding. Swapping them would turn
        // the computed normal inwards.
        D3DXVECTOR3 e2 = cube.positions[tri[2]] - cube.positions[tri[0]];
        D3DXVECTOR3 n;
        D3DXVec3Cross(&n, &e1, &e2);
        // The cross product's length is twice the triangle's area, while the vertex normals have
        // length one.
        D3DXVec3Normalize(&n, &n);
        for (int k = 0; k < 3; ++k)
            ExpectNear(cube.normals[tri[k]], n);
        // The first three quads use material 0, the rest material 1.
        EXPECT_EQ(cube.attributes[f], f < 6 ? 0u : 1u);
    }
    // Texture coordinates follow the position they belong to.
    for (size_t v = 0; v < cube.VertexCount(); ++v) {
        const D3DXVECTOR3& p = cube.positions[v];
        const D3DXVECTOR2& t = cube.texcoords[v];
        // The side with negative z uses the outer corners of the texture and the other side the
        // inner ones: (1, 1, -1) gets (1, 0) and (1, 1, 1) gets (0.75, 0.25). All eight corners
        // get different pairs, so coordinates attached to the wrong position are noticed.
        float u = p.z < 0 ? (p.x < 0 ? 0.0f : 1.0f) : (p.x < 0 ? 0.25f : 0.75f);
        float w = p.z < 0 ? (p.y < 0 ? 1.0f : 0.0f) : (p.y < 0 ? 0.75f : 0.25f);
        EXPECT_EQ(t, D3DXVECTOR2(u, w)) << "vertex " << v;
    }
    ASSERT_EQ(cube.materials.size(), 2u);
    const D3DMATERIAL9& red = cube.materials[0].material;
    EXPECT_EQ(red.Diffuse.r, 1.0f);
    EXPECT_EQ(red.Diffuse.g, 0.0f);
    EXPECT_EQ(red.Diffuse.a, 1.0f);
    EXPECT_EQ(red.Power, 8.0f);
    EXPECT_EQ(red.Specular.g, 0.5f);
    EXPECT_TRUE(cube.materials[0].hasTexture);
    EXPECT_EQ(cube.materials[0].textureFilename, "cube.png");
    const D3DMATERIAL9& blue = cube.materials[1].material;
    EXPECT_EQ(blue.Diffuse.b, 1.0f);
    EXPECT_EQ(blue.Diffuse.a, 0.5f);
    // 0.2 has no exact binary form, so the last bits may differ. The values compared exactly, such
    // as 0.5, 1 and 8, do have one.
    EXPECT_FLOAT_EQ(blue.Emissive.g, 0.2f);
    EXPECT_FALSE(cube.materials[1].hasTexture);
}

TEST(XFileMesh, FramesPlaceMeshesAndFilesMergeIntoOne) {
    MeshData m = Load(xfile_test::ReadFile(DataPath("frames.x")));
    EXPECT_EQ(m.fvf, DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE));
    // Three vertices and one face from the triangle, four vertices and two faces from the quad, in
    // one mesh.
    ASSERT_EQ(m.VertexCount(), 7u);
    ASSERT_EQ(m.FaceCount(), 3u);
    // The triangle: inner frame (turn and double), then outer (+10 in x).
    ExpectNear(m.positions[0], D3DXVECTOR3(10, 0, 0));
    // The corner starts at (1, 0, 0), is turned to (0, 1, 0), doubled to (0, 2, 0) and then moved
    // to (10, 2, 0). With the outer frame applied first, the offset of 10 would be turned and
    // doubled as well.
    ExpectNear(m.positions[1], D3DXVECTOR3(10, 2, 0));
    ExpectNear(m.positions[2], D3DXVECTOR3(8, 0, 0));
    // Its normal (1, 0, 0) turned by the inverse transpose, length kept.
    for (int v = 0; v < 3; ++v)
        ExpectNear(m.normals[v], D3DXVECTOR3(0, 1, 0));
    // Colours are stored as alpha, red, green, blue from the high byte down, so this is opaque red
    // and the third vertex is blue with alpha 128 of 255.
    EXPECT_EQ(m.colors[0], 0xFFFF0000u);
    EXPECT_EQ(m.colors[1], 0xFFFFFFFFu); // no colour given
    EXPECT_EQ(m.colors[2], 0x800000FFu);
    // The loose quad: untransformed, fanned, no normals, default colour.
    ExpectNear(m.positions[3], D3DXVECTOR3(0, 0, 5));
    // The merged mesh has one vertex format for all its parts. As the triangle has normals, the
    // quad must have them too, and gets zero vectors.
    ExpectNear(m.normals[3], D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(m.colors[6], 0xFFFFFFFFu);
    // Indices of a later mesh are shifted by the vertices before it. The quad's corners 0 to 3
    // become 3 to 6, split into (3, 4, 5) and (3, 5, 6).
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 2, 1, 3, 4, 5, 3, 5, 6}));
    // One attribute per material, in file order.
    EXPECT_EQ(m.attributes, (std::vector<uint32_t>{0, 1, 1}));
    ASSERT_EQ(m.materials.size(), 2u);
    EXPECT_EQ(m.materials[0].material.Diffuse.g, 1.0f);
    EXPECT_EQ(m.materials[0].material.Power, 20.0f);
    EXPECT_EQ(m.materials[0].textureFilename, "shiny.bmp");
    EXPECT_EQ(m.materials[1].material.Diffuse.r, 1.0f);
    // No texture name is carried over from the material before it.
    EXPECT_FALSE(m.materials[1].hasTexture);
}

TEST(XFileMesh, ReferencedMeshIsPlacedWhereverItIsReferenced) {
    MeshData m = Load(xfile_test::ReadFile(DataPath("instances.x")));
    // One triangle referenced twice gives 6 vertices, not 3: each placement gets its own
    // transformed copy.
    ASSERT_EQ(m.VertexCount(), 6u);
    ASSERT_EQ(m.FaceCount(), 2u);
    ExpectNear(m.positions[0], D3DXVECTOR3(-5, 0, 0));
    // The last vertex of the second copy, which shows that it went through a different placement
    // from the first.
    ExpectNear(m.positions[5], D3DXVECTOR3(6, 0, 0));
    EXPECT_EQ(m.fvf, DWORD(D3DFVF_XYZ));
    EXPECT_TRUE(m.materials.empty());
    // Without materials every face falls back to attribute 0.
    EXPECT_EQ(m.attributes, (std::vector<uint32_t>{0, 0}));
}

TEST(XFileMesh, PolygonsAreFannedAndShortMaterialListsRepeatTheirLastIndex) {
    MeshData m = LoadText(R"(xof 0303txt 0032
Mesh {
 6; 0;0;0;, 1;0;0;, 2;1;0;, 1;2;0;, 0;1;0;, 5;5;5;;
 3;
 5;0,1,2,3,4;,
 3;0,1,4;,
 3;1,2,3;;
 MeshMaterialList { 3; 2; 2,1;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }
   Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } }
})");
    // A polygon of n corners becomes n - 2 triangles around its first corner: 0,1,2,3,4 gives
    // (0,1,2), (0,2,3) and (0,3,4). With the two plain triangles that makes five faces.
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 1, 4, 1, 2, 3}));
    // The list gives 2 and 1 for three polygons, so the third repeats the 1. Each triangle of a
    // fan takes its polygon's index, which gives 2 three times and then 1 twice.
    EXPECT_EQ(m.attributes, (std::vector<uint32_t>{2, 2, 2, 1, 1}));
    EXPECT_EQ(m.VertexCount(), 6u); // an unused position is kept
}

TEST(XFileMesh, DeclDataGivesTheSameMeshAsTheClassicParts) {
    // Both meshes share this text, so any difference between them comes from how the vertex data
    // is given.
    const std::string tri = "3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;;";
    MeshData classic = LoadText("xof 0303txt 0032\nMesh {" + tri + R"(
 MeshNormals { 1; 0.0;0.0;-1.0;; 1; 3;0,0,0;; }
 MeshTextureCoords { 3; 0.0;1.0;, 1.0;1.0;, 0.0;0.0;; }
 MeshVertexColors { 3; 0;0.0;1.0;0.0;1.0;;, 1;0.0;1.0;0.0;1.0;;, 2;0.0;1.0;0.0;1.0;;; }
})");
    // Normal (FLOAT3, usage 3), texture coordinates (FLOAT2, usage 5) and
    // colour (D3DCOLOR, usage 10); floats stored as their bit patterns.
    MeshData decl = LoadText("xof 0303txt 0032\nMesh {" + tri + R"(
 DeclData {
  3; 2;0;3;0;, 1;0;5;0;, 4;0;10;0;;
  18;
  0,0,3212836864, 0,1065353216, 4278255360,
  0,0,3212836864, 1065353216,1065353216, 4278255360,
  0,0,3212836864, 0,0, 4278255360;
 }
})");
    // A vertex takes 3 + 2 + 1 = 6 words, so three take 18. The word 3212836864 is 0xBF800000, the
    // bits of -1.0; 1065353216 is 0x3F800000, or 1.0; and 4278255360 is 0xFF00FF00, opaque green.
    // These are the values of the classic parts.
    EXPECT_EQ(decl.fvf, DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1));
    ExpectSameMesh(decl, classic);
    // One FLOAT3 per vertex needs 3 words, 9 for the three vertices, but only 3 are there.
    EXPECT_NE(
        LoadTextError("xof 0303txt 0032\nMesh {" + tri + " DeclData { 1; 2;0;3;0;; 3; 0,0,0; } }")
            .find("holds 3 words for 3 vertices of 12 bytes"),
        std::string::npos);
}

TEST(XFileMesh, LenientAboutSeparatorsCaseAndSpacing) {
    // No separators between numbers, mixed case template names, 'f' suffixes.
    MeshData m = LoadText("xof 0303txt 0032 mesh m1{3 0 0 0 1 0 0 0 1.5f 0 1 3 0 1 2 "
                          "meshtexturecoords{3 0 0 1 0 0 1}}");
    // The counts alone divide up the run of numbers: 3 announces nine coordinates, then 1
    // announces one face, whose own 3 announces its corners.
    EXPECT_EQ(m.FaceCount(), 1u);
    EXPECT_EQ(m.positions[2], D3DXVECTOR3(0, 1.5f, 0));
    EXPECT_EQ(m.texcoords[1], D3DXVECTOR2(1, 0));
}

// ---------------------------------------------------------------------------
// Bad input
// ---------------------------------------------------------------------------

TEST(XFileBadInput, FailsWithAMessageNamingTheProblemAndThePlace) {
    const std::string h = "xof 0303txt 0032\n";
    // A valid vertex list without a line break, so it can stand in front of any later part without
    // moving its line number.
    const std::string tri = "3; 0;0;0;, 1;0;0;, 0;1;0;;";
    struct Case {
        std::string file;
        const char* expected; // part of the message
    } cases[] = {
        {"", "too short"},
        {"xof 0303txt", "too short"},
        {"abc 0303txt 0032 Mesh {}", "not an X file"},
        {"xof 0303xyz 0032", "unsupported X file format"},
        {"xof 0303txt 0016", "float size"},
        {h, "no mesh"},
        {h + "Frame F { }", "no mesh"},
        {h + "Mesh {\n" + tri + "\n1;\n3;0,1,3;;\n}", "face 0 uses vertex 3 of 3 at line 5"},
        {h + "Mesh { 4000000000; 0;0;0;; }", "4000000000 vertices declared but only 3 values"},
        {h + "Mesh { " + tri + " 4000000000; 3;0,1,2;; }", "4000000000 faces declared"},
        {h + "Mesh { " + tri + " 1; 4000000000;0,1,2;; }", "4000000000 face vertices"},
        {h + "Mesh { -3; 0;0;0;; }", "vertex count is not a count"},
        {h + "Mesh { " + tri + " 1; 3;0,1,2;; MeshNormals { 1; 0;0;1;; 1; 3;0,0,7;; } }",
         "normal index 7 out of range"},
        {h + "Mesh { " + tri + " 1; 3;0,1,2;; MeshNormals { 1; 0;0;1;; 2; 3;0,0,0;; } }",
         "has 2 faces for a mesh of 1"},
        {h + "Mesh { " + tri + " 1; 3;0,1,2;; MeshTextureCoords { 2; 0;0;, 1;1;; } }",
         "2 texture coordinates for 3 vertices"},
        {h + "Mesh { " + tri + " 1; 3;0,1,2;; MeshVertexColors { 1; 9;1;1;1;1;; } }",
         "colour for vertex 9 out of range"},
        {h + "Mesh { " + tri + " 1; 3;0,1,2;; MeshMaterialList { 1; 1; 4;; } }",
         "material index 4 out of range"},
        {h + "Mesh { " + tri +
             " 1; 3;0,1,2;; MeshMaterialList { 2; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } "
             "} }",
         "lists 2 materials but holds 1"},
        {h + "Mesh { " + tri + " 1; 3;0,1,2;; MeshMaterialList { 1; 1; 0;; { Nowhere } } }",
         "reference to unknown object 'Nowhere'"},
        {h + "Mesh { " + tri +
             " 1; 3;0,1,2;; MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0; } } }",
         "missing specular colour"},
        {h + "Mesh { " + tri +
             " 1; 3;0,1,2;; MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; "
             "TextureFilename { 7; } } } }",
         "texture file name is not a string"},
        {h + "Mesh { \"tri\"; }", "vertex count is not a count"},
        {h + "Mesh {\n" + tri, "Mesh not closed"},
        {h + "Mesh { " + tri + " 1; 3;0,1,2;; ", "Mesh not closed"},
        {h + "Mesh 3", "expected '{' to open Mesh"},
        {h + "Mesh {\n3;\n0;0;0;,\nnan;0;0;,", "expected a finite number at line 5 (found 'nan')"},
        {h + "Mesh {\n3;\n0;0;0;,\n1;INF;0;,", "expected a finite number at line 5 (found 'INF')"},
        {h + "Mesh {\n3;\n0;0;0;,\n1;0;-nan;,",
         "expected a finite number at line 5 (found '-nan')"},
        {h + "Mesh {\n3;\n0;0;0;,\n1;0;+Infinity;,",
         "expected a finite number at line 5 (found '+Infinity')"},
        {h + "Mesh {\n3;\n0;0;0;,\n1;0;-x;,", "malformed number at line 5 (found '-x')"},
        {h + "Mesh {\n3;\n0;0;0;,\n1;-1e39;0;,\n0;1;0;;\n1;\n3;0,1,2;;\n}",
         "vertex -1e+39 is beyond the float range at line 5"},
        {h + "Mesh {\n3;\n0;0;0;,\n1;zero;0;,",
         "expected a number or a string at line 5 (found 'zero')"},
        {h + "Mesh { \"open string }", "unterminated string starting at line 2"},
        {h + "Mesh { 3; @ }", "unexpected character 0x40 at line 2"},
        {h + "template Mesh { <3D82AB44-62DA-11cf", "unterminated <GUID>"},
        {h + "template Vector { FLOAT x; ", "template not closed"},
        {h + "{ Mesh }", "expected a template or a data object"},
        {h + "Frame A { Frame B { { A } } }", "Frame 'A': cyclic reference at line 2"},
        {h + "Mesh M { " + tri +
             " 1; 3;0,1,2;; }\nFrame F { FrameTransformMatrix { 1;2;3; } { M } }",
         "missing matrix element"},
    };
    for (const Case& c : cases) {
        std::string error = LoadTextError(c.file);
        // The expected text may be anywhere in the message, so wording around it can change
        // without breaking the test.
        EXPECT_NE(error.find(c.expected), std::string::npos)
            << "file: " << c.file << "\nmessage: " << error;
    }
}

TEST(XFileBadInput, DeepNestingAndMultiplyingReferencesAreRefused) {
    const std::string h = "xof 0303txt 0032\n";
    std::string deep = h;
    // None of these frames is closed. The depth limit must be reached before the end of the data,
    // or the message would be about a missing brace.
    for (int i = 0; i < 1000; ++i)
        deep += "Frame {";
    EXPECT_NE(LoadTextError(deep).find("nested deeper than"), std::string::npos);

    // A chain of 300 frames, each naming the next.
    std::string chain = h;
    // Written out, these frames are not nested at all; the depth only arises when the references
    // are followed. The limit therefore has to hold there as well as in the parser. Each name
    // refers to an object further down in the file.
    for (int i = 0; i < 300; ++i)
        chain += "Frame F" + std::to_string(i) + " { { F" + std::to_string(i + 1) + " } }\n";
    chain += "Frame F300 { Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } }";
    EXPECT_NE(LoadTextError(chain).find("nested deeper than"), std::string::npos);

    // Each frame names the previous one twice: 2^60 instances of one triangle.
    std::string laughs = h + "Frame L0 { Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } }\n";
    // Level i holds 2^i triangles, so L1 has 2, L2 has 4 and L3 has 8. At 60 levels the chain is
    // too short for the depth limit, so the number of instances must be limited separately.
    for (int i = 1; i <= 60; ++i)
        laughs += "Frame L" + std::to_string(i) + " { { L" + std::to_string(i - 1) + " } { L" +
                  std::to_string(i - 1) + " } }\n";
    std::string error = LoadTextError(laughs);
    EXPECT_NE(error.find("expand"), std::string::npos) << error;
}

TEST(XFileBadInput, EveryTruncationOfEveryFormFails) {
    std::string text = ReadText("cube.x");
    // Otherwise a cut within trailing blanks would leave a complete file, which loads, and the
    // loop below would report it.
    text.erase(text.find_last_of('}') + 1); // nothing after the last brace
    Bytes textBytes = xfile_test::ToBytes(text);
    struct Form {
        const char* what;
        Bytes file;
    } forms[] = {
        {"text", textBytes},
        {"binary", xfile_test::TextToBinary(text, 32)},
        {"binary 64", xfile_test::TextToBinary(text, 64)},
        {"compressed", xfile_test::Compress(xfile_test::TextToBinary(text, 32), 128)},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        // The whole file has to load first. If it did not, its shortened versions would fail as
        // well and prove nothing about truncation.
        ASSERT_EQ(Load(form.file).FaceCount(), 12u);
        // Runs from the empty file to one byte short of the full length, so even the loss of just
        // the final byte has to be noticed.
        for (size_t n = 0; n < form.file.size(); ++n) {
            Bytes cut(form.file.begin(), form.file.begin() + n);
            MeshData mesh;
            std::string error;
            // Fatal, so that a form is reported once, at its shortest failing length, and not
            // again for each length after it.
            ASSERT_FALSE(LoadMeshData(cut.data(), cut.size(), &mesh, &error)) << n << " bytes";
            ASSERT_FALSE(error.empty());
        }
    }
}

TEST(XFileBadInput, BinaryCountsAndCodesAreCheckedAgainstTheData) {
    Bytes bin = xfile_test::TextToBinary(
        "xof 0303txt 0032\nMesh { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;; }", 32);
    // Shows that the untouched file is good, so the errors below come from the patched bytes.
    ASSERT_EQ(Load(bin).FaceCount(), 1u);
    // Offsets: header 16, "Mesh" name token 2+4+4, '{' 2, then the integer 3
    // (token 2 + value 4), then the float list (token 2, count 4, ...).
    size_t listCount = 16 + 10 + 2 + 6 + 2;
    // Numbers are stored low byte first: 00 28 6B EE is 0xEE6B2800, or 4000000000. The name token
    // starts at 16 with its 2-byte code, so its length is at 18, where the patch writes
    // 0x7FFFFFFF. Writing 0x63 at 16 replaces the code itself with 99.
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
        const char* expected;
    } cases[] = {
        {"list of 4 billion floats", listCount, {0x00, 0x28, 0x6B, 0xEE}, "runs past the end"},
        {"name longer than the file", 18, {0xFF, 0xFF, 0xFF, 0x7F}, "data ends inside a name"},
        {"unknown token code", 16, {0x63, 0x00}, "unknown binary token code 99 at byte 16"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that only one patch is in effect at a time.
        Bytes broken = bin;
        // Overwrites bytes in place. The file keeps its length, so the false counts have nothing
        // behind them.
        std::copy(c.bytes.begin(), c.bytes.end(), broken.begin() + c.offset);
        std::string error = LoadError(broken);
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    }
}

TEST(XFileBadInput, CorruptCompressedDataFails) {
    Bytes packed = xfile_test::Compress(xfile_test::ReadFile(DataPath("cube.x")), 200);
    // The offsets lie in the first block. Byte 23 is the upper half of the 16-bit stored size, so
    // 0x7F there makes the size at least 32512, far more than this file holds. Byte 24 starts the
    // signature, and byte 30 is inside the deflate data.
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        const char* expected;
    } cases[] = {
        {"signature", 24, 'X', "missing \"CK\" signature"},
        {"stored size", 23, 0x7F, "runs past the end"},
        {"deflate data", 30, 0xFF, "block 0"},
    };
    for (const Case& c : cases) {
        Bytes broken = packed;
        broken[c.offset] = c.value;
        std::string error = LoadError(broken);
        // For damaged deflate data only the block number is expected, as the exact complaint
        // depends on where decoding goes wrong.
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    }
}

} // namespace
