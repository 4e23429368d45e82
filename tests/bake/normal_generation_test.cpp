// Normals made for faces without: flat across sharp edges, smooth over
// curved surfaces, only where they are missing, and facing the winding's
// front.
#include "app/bake/normal_generation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using rb::xfile::MeshData;

// A unit cube of eight shared corners, each face two triangles whose
// winding shows the outside.
MeshData Cube() {
    MeshData mesh;
    mesh.fvf = D3DFVF_XYZ | D3DFVF_TEX1;
    for (int i = 0; i < 8; i++) {
        mesh.positions.push_back(D3DXVECTOR3((float)(i & 1), (float)(i >> 1 & 1), (float)(i >> 2)));
        mesh.texcoords.push_back(D3DXVECTOR2(0.1f * i, 0.0f));
    }
    // Each face: four corners counter-clockwise seen from outside.
    const uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                  {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces) {
        mesh.indices.insert(mesh.indices.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
        mesh.attributes.insert(mesh.attributes.end(), {0, 0});
    }
    return mesh;
}

D3DXVECTOR3 CornerNormal(const MeshData& mesh, size_t corner) {
    return mesh.normals[mesh.indices[corner]];
}

TEST(NormalGeneration, ABoxKeepsItsEdgesSharp) {
    MeshData mesh = Cube();
    EXPECT_EQ(GenerateMissingNormals(&mesh), 12u);
    EXPECT_NE(mesh.fvf & D3DFVF_NORMAL, 0u);
    ASSERT_EQ(mesh.normals.size(), mesh.positions.size());
    EXPECT_EQ(mesh.positions.size(), 24u); // each corner once per face
    EXPECT_EQ(mesh.texcoords.size(), 24u);
    for (size_t t = 0; t < 12; t++) {
        // The outward normal: from the cube's centre to the face's.
        D3DXVECTOR3 centre(0, 0, 0);
        for (int k = 0; k < 3; k++) {
            centre += mesh.positions[mesh.indices[t * 3 + k]];
        }
        for (int k = 0; k < 3; k++) {
            const D3DXVECTOR3 n = CornerNormal(mesh, t * 3 + k);
            const D3DXVECTOR3 out = centre / 3.0f - D3DXVECTOR3(0.5f, 0.5f, 0.5f);
            // Unit length, along one axis, pointing out.
            EXPECT_NEAR(D3DXVec3Length(&n), 1.0f, 1e-6f) << t;
            EXPECT_NEAR(std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z), 1.0f, 1e-6f) << t;
            EXPECT_GT(D3DXVec3Dot(&n, &out), 0.0f) << t;
        }
    }
}

// A cylinder of 16 sides (22.5 degrees apart): smooth around, each vertex's
// normal pointing straight out from the axis.
TEST(NormalGeneration, ACurvedSurfaceComesOutSmooth) {
    MeshData mesh;
    mesh.fvf = D3DFVF_XYZ | D3DFVF_TEX1;
    const int sides = 16;
    for (int i = 0; i < sides; i++) {
        const float a = 2.0f * (float)M_PI * i / sides;
        for (float y : {0.0f, 1.0f}) {
            mesh.positions.push_back(D3DXVECTOR3(std::cos(a), y, std::sin(a)));
            mesh.texcoords.push_back(D3DXVECTOR2((float)i / sides, y));
        }
    }
    for (uint32_t i = 0; i < (uint32_t)sides; i++) {
        const uint32_t a = i * 2, b = a + 1, c = (a + 2) % (2 * sides), d = c + 1;
        // Outward: counter-clockwise seen from outside.
        mesh.indices.insert(mesh.indices.end(), {a, b, c, c, b, d});
        mesh.attributes.insert(mesh.attributes.end(), {0, 0});
    }
    EXPECT_EQ(GenerateMissingNormals(&mesh), 32u);
    EXPECT_EQ(mesh.positions.size(), 32u); // nothing split
    for (size_t v = 0; v < mesh.positions.size(); v++) {
        const D3DXVECTOR3 p = mesh.positions[v];
        const D3DXVECTOR3 n = mesh.normals[v];
        EXPECT_NEAR(n.x, p.x, 1e-5f) << v;
        EXPECT_NEAR(n.y, 0.0f, 1e-5f) << v;
        EXPECT_NEAR(n.z, p.z, 1e-5f) << v;
    }
}

TEST(NormalGeneration, OnlyFacesWithoutNormalsGetThem) {
    MeshData mesh = Cube();
    mesh.normals.assign(8, D3DXVECTOR3(0.0f, 0.0f, 7.0f)); // given, however odd
    mesh.fvf |= D3DFVF_NORMAL;
    MeshData unchanged = mesh;
    EXPECT_EQ(GenerateMissingNormals(&unchanged), 0u);
    EXPECT_EQ(unchanged.positions.size(), 8u);

    // One corner without: both faces through that vertex get made normals,
    // the others keep theirs.
    mesh.normals[5] = D3DXVECTOR3(0, 0, 0);
    const size_t made = GenerateMissingNormals(&mesh);
    size_t kept = 0;
    for (size_t t = 0; t < 12; t++) {
        bool touches5 = false;
        for (int k = 0; k < 3; k++) {
            touches5 |= mesh.positions[mesh.indices[t * 3 + k]] == D3DXVECTOR3(1, 0, 1);
        }
        const bool odd = CornerNormal(mesh, t * 3) == D3DXVECTOR3(0, 0, 7);
        EXPECT_EQ(odd, !touches5) << t;
        kept += odd;
    }
    EXPECT_EQ(made + kept, 12u);
    EXPECT_GT(made, 0u);
}

// A face without area takes its neighbours' normal; one alone gets +y.
TEST(NormalGeneration, AFaceWithoutAreaStillGetsAUnitNormal) {
    MeshData mesh = Cube();
    mesh.positions.push_back(D3DXVECTOR3(1, 1, 1));
    mesh.positions.push_back(D3DXVECTOR3(5, 5, 5));
    mesh.texcoords.insert(mesh.texcoords.end(), 2, D3DXVECTOR2(0, 0));
    mesh.indices.insert(mesh.indices.end(), {7, 8, 8, 9, 9, 9});
    mesh.attributes.insert(mesh.attributes.end(), {0, 0});
    GenerateMissingNormals(&mesh);
    for (size_t corner = 36; corner < 42; corner++) {
        const D3DXVECTOR3 n = CornerNormal(mesh, corner);
        EXPECT_NEAR(D3DXVec3Length(&n), 1.0f, 1e-6f) << corner;
    }
    EXPECT_EQ(CornerNormal(mesh, 39), D3DXVECTOR3(0, 1, 0));
}

} // namespace
