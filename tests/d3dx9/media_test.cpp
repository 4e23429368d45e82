// The program's own model, media/map.x, and the textures its materials name.
#include "platform/d3dx9/d3dx9.h"
#include "platform/d3dx9/texture/image.h"
#include "platform/d3dx9/xfile/xfile_load.h"
#include "platform/d3dx9/xfile/xfile_mesh.h"
#include "tests/d3dx9/xfile_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Ends in a slash so that file names, including those stored in the model, can be appended
// directly.
const std::string kMedia = std::string(RB_SOURCE_DIR) + "/media/";

TEST(D3dxMedia, MapLoadsWithWhatTheEffectReads) {
    xfile_test::Bytes file = xfile_test::ReadFile(kMedia + "map.x");
    rb::xfile::MeshData data;
    std::string error;
    ASSERT_TRUE(rb::xfile::LoadMeshData(file.data(), file.size(), &data, &error)) << error;
    // A position, a normal and one set of texture coordinates per vertex.
    EXPECT_EQ(data.fvf, DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    // Also keeps the per-vertex loop below from passing on an empty mesh.
    EXPECT_GT(data.FaceCount(), 1000u);
    for (size_t v = 0; v < data.VertexCount(); ++v) {
        EXPECT_NEAR(D3DXVec3Length(&data.normals[v]), 1.0f, 1e-3f) << "vertex " << v;
        EXPECT_GE(data.texcoords[v].x, 0.0f);
        EXPECT_LE(data.texcoords[v].x, 1.0f);
        EXPECT_GE(data.texcoords[v].y, 0.0f);
        EXPECT_LE(data.texcoords[v].y, 1.0f);
    }
    ASSERT_FALSE(data.materials.empty());
    // Each face's attribute is an index into the material list, so one past its end would have no
    // material to draw with.
    for (uint32_t attribute : data.attributes)
        ASSERT_LT(attribute, data.materials.size());

    // Every texture named is shipped beside the model and decodes.
    for (const rb::xfile::MeshMaterial& m : data.materials) {
        // A material may be plain colour, with no file to look for.
        if (!m.hasTexture)
            continue;
        SCOPED_TRACE(m.textureFilename);
        xfile_test::Bytes image = xfile_test::ReadFile(kMedia + m.textureFilename);
        rb::texture::Image decoded;
        EXPECT_TRUE(rb::texture::DecodeImage(image.data(), image.size(), &decoded, &error))
            << error;
    }

    // The loader's steps: load into system memory, then optimise in place.
    ID3DXMesh* mesh = nullptr;
    ID3DXBuffer* adjacency = nullptr;
    DWORD materials = 0;
    // A null device is enough for system memory. The material and effect buffers are declined with
    // null, yet the material count is still returned.
    ASSERT_EQ(rb::xfile::LoadMeshFromFile((kMedia + "map.x").c_str(), D3DXMESH_SYSTEMMEM, nullptr,
                                          &adjacency, nullptr, nullptr, &materials, &mesh),
              S_OK);
    EXPECT_EQ(materials, data.materials.size());
    // The adjacency buffer is read during this call, so it is released only afterwards.
    EXPECT_EQ(mesh->OptimizeInplace(0x07000000, (const DWORD*)adjacency->GetBufferPointer(),
                                    nullptr, nullptr, nullptr),
              S_OK);
    DWORD ranges = 0;
    // With a null table the call reports just the number of ranges.
    mesh->GetAttributeTable(nullptr, &ranges);
    // Sorting leaves one range per attribute in use, so equality means that no material goes
    // without faces.
    EXPECT_EQ(ranges, materials);
    EXPECT_EQ(mesh->GetNumFaces(), data.FaceCount());
    adjacency->Release();
    mesh->Release();
}

} // namespace
