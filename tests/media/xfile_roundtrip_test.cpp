// media/map.x read back through the X-file loader gives the generator's
// mesh: the same triangles with the same positions, normals, texture
// coordinates and materials.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/d3dx9/xfile/xfile_mesh.h"
#include "tools/scene_builder.h"

using namespace scene_gen;

// Triangles are matched by order and corners through each side's own index list, so the loader may
// number or share vertices differently from the generator and still pass.
TEST(MapFileTest, LoaderReadsBackTheGeneratedMesh) {
    // Binary mode keeps line endings as stored, so the loader gets the file's exact bytes and
    // length.
    std::ifstream file(std::string(RB_SOURCE_DIR) + "/media/map.x", std::ios::binary);
    ASSERT_TRUE(file);
    std::stringstream text;
    text << file.rdbuf();
    const std::string bytes = text.str();

    rb::xfile::MeshData mesh;
    std::string error;
    ASSERT_TRUE(rb::xfile::LoadMeshData(bytes.data(), bytes.size(), &mesh, &error)) << error;

    const Scene scene = BuildCourtyard();
    EXPECT_EQ(mesh.fvf, (DWORD)(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    // These counts are asserted, not just expected, because the loops below index the mesh by the
    // scene's triangle and material counts and use one position index for normals and texture
    // coordinates too.
    ASSERT_EQ(mesh.FaceCount(), scene.triangles.size());
    ASSERT_EQ(mesh.normals.size(), mesh.positions.size());
    ASSERT_EQ(mesh.texcoords.size(), mesh.positions.size());
    ASSERT_EQ(mesh.materials.size(), (size_t)kMaterialCount);
    for (int m = 0; m < kMaterialCount; ++m) {
        EXPECT_TRUE(mesh.materials[m].hasTexture);
        EXPECT_EQ(mesh.materials[m].textureFilename, TextureFileOf(m));
        EXPECT_EQ(mesh.materials[m].material.Diffuse.a, 1.0f);
    }
    // Differences are summed, so a wrong mesh gives one failure instead of thousands. A triangle
    // can add up to 10: one for its material and three for each corner.
    int mismatches = 0;
    for (size_t t = 0; t < scene.triangles.size(); ++t) {
        mismatches +=
            mesh.attributes[t] != (uint32_t)MaterialOf(scene.faces[scene.triangleFace[t]].surface);
        for (int k = 0; k < 3; ++k) {
            const Vertex& want = scene.vertices[scene.triangles[t][k]];
            // Each face takes three consecutive indices, so corner 1 of face 2 is entry 7.
            const uint32_t i = mesh.indices[t * 3 + k];
            const D3DXVECTOR3& p = mesh.positions[i];
            const D3DXVECTOR3& n = mesh.normals[i];
            const D3DXVECTOR2& uv = mesh.texcoords[i];
            // Positions get a small tolerance, while normals must match exactly once narrowed to
            // float.
            mismatches += std::fabs(p.x - want.position.x) > 1e-5 ||
                          std::fabs(p.y - want.position.y) > 1e-5 ||
                          std::fabs(p.z - want.position.z) > 1e-5;
            mismatches += n.x != (float)want.normal.x || n.y != (float)want.normal.y ||
                          n.z != (float)want.normal.z;
            // Texture coordinates survive exactly as single-precision values.
            mismatches += uv.x != (float)want.u || uv.y != (float)want.v;
        }
    }
    EXPECT_EQ(mismatches, 0);
}
