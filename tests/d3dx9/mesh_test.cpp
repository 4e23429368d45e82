// The mesh object without a device: loading into it, its buffers,
// adjacency, attribute tables, optimisation and cloning.
#include "platform/d3dx9/d3dx9.h"
#include "platform/d3dx9/mesh/mesh_object.h"
#include "platform/d3dx9/mesh/mesh_topology.h"
#include "platform/d3dx9/xfile/xfile_load.h"
#include "platform/d3dx9/xfile/xfile_mesh.h"
#include "tests/d3dx9/xfile_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <tuple>

namespace {

// The directory comes from a macro that the build must define as a string. It is joined with a
// single slash, and a name may climb out of the directory, as "../xfile_writer.h" does in the
// failure test.
std::string DataPath(const char* name) {
    return std::string(RB_TEST_DATA_DIR) + "/" + name;
}

// Owns one reference to each object the loader hands out and gives them back on every way out of a
// test, including the early return of a failed ASSERT. Pass it by pointer: a copy would release
// the same references twice.
struct Loaded {
    ID3DXMesh* mesh = nullptr;
    ID3DXBuffer* adjacency = nullptr;
    ID3DXBuffer* materials = nullptr;
    DWORD materialCount = 0;
    // Starts as a failure, so a load that never ran cannot be taken for a success.
    HRESULT hr = E_FAIL;

    ~Loaded() {
        // The casts give the three pointers one common type, which the braced list needs in order
        // to be deduced. Null entries are normal here, for instance after a failed load or for a
        // mesh without materials.
        for (IUnknown* p : {(IUnknown*)mesh, (IUnknown*)adjacency, (IUnknown*)materials})
            if (p)
                p->Release();
    }
};

void LoadFile(const std::string& path, Loaded* out) {
    // A non-null dummy shows that the loader writes this output itself. It has to come back as
    // null whether the load succeeds or fails, as both kinds of test come through here.
    ID3DXBuffer* effects = (ID3DXBuffer*)1;
    out->hr =
        rb::xfile::LoadMeshFromFile(path.c_str(), D3DXMESH_SYSTEMMEM, nullptr, &out->adjacency,
                                    &out->materials, &effects, &out->materialCount, &out->mesh);
    EXPECT_EQ(effects, nullptr);
}

void LoadText(const std::string& text, Loaded* out) {
    ID3DXBuffer* effects = nullptr;
    // The name "test.x" stands in for a path. It turns up at the front of traced messages, and the
    // test for a bad face index searches for it there.
    out->hr = rb::xfile::LoadMeshFromMemory(text.data(), text.size(), "test.x", D3DXMESH_SYSTEMMEM,
                                            nullptr, &out->adjacency, &out->materials, &effects,
                                            &out->materialCount, &out->mesh);
}

// Widens 16-bit indices to 32 bits, so that lists from meshes with different index sizes can be
// compared directly. The result is a copy and stays valid after the mesh is optimised or released.
std::vector<uint32_t> Indices(ID3DXMesh* mesh) {
    std::vector<uint32_t> out(mesh->GetNumFaces() * 3);
    void* p = nullptr;
    // A fatal ASSERT is not possible in a function that returns a value, so a failed lock is only
    // recorded here.
    EXPECT_EQ(mesh->LockIndexBuffer(D3DLOCK_READONLY, &p), S_OK);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (mesh->GetOptions() & D3DXMESH_32BIT) ? ((uint32_t*)p)[i] : ((uint16_t*)p)[i];
    mesh->UnlockIndexBuffer();
    return out;
}

// Returns a copy with one attribute per face. The read-only flag matters: a lock without it drops
// the attribute table, and tests call this before they ask for the table.
std::vector<DWORD> Attributes(ID3DXMesh* mesh) {
    DWORD* p = nullptr;
    EXPECT_EQ(mesh->LockAttributeBuffer(D3DLOCK_READONLY, &p), S_OK);
    std::vector<DWORD> out(p, p + mesh->GetNumFaces());
    mesh->UnlockAttributeBuffer();
    return out;
}

// Locks and unlocks the buffer on each call, so callers unlock the vertex buffer before using it.
// The vertex number is not checked and must be below GetNumVertices.
D3DXVECTOR3 Position(ID3DXMesh* mesh, uint32_t v) {
    uint8_t* p = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, (void**)&p);
    D3DXVECTOR3 out;
    // The position is the first 12 bytes of a vertex in the formats used here, so only the stride
    // depends on the format.
    std::memcpy(&out, p + v * mesh->GetNumBytesPerVertex(), 12);
    mesh->UnlockVertexBuffer();
    return out;
}

// The mesh's triangles as sets of corner positions (rotation kept), with
// their attributes: equal for meshes that draw the same thing.
std::multiset<std::tuple<float, float, float, float, float, float, float, float, float, DWORD>>
Triangles(ID3DXMesh* mesh) {
    // Corners are looked up by position, so vertex numbers and face order do not affect the
    // result. A multiset keeps duplicates, so a triangle lost or doubled shows up. Normals,
    // colours and texture coordinates are not compared.
    std::vector<uint32_t> idx = Indices(mesh);
    std::vector<DWORD> attr = Attributes(mesh);
    std::multiset<std::tuple<float, float, float, float, float, float, float, float, float, DWORD>>
        out;
    for (size_t f = 0; f < attr.size(); ++f) {
        D3DXVECTOR3 p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = Position(mesh, idx[3 * f + k]);
        // Start at the smallest corner so that the same triangle compares equal.
        int s = 0;
        // Corners compare by x, then y, then z. For (1,0,0), (0,0,0), (0,1,0) the smallest is
        // corner 1, so s becomes 1 and the triangle is stored as (0,0,0), (0,1,0), (1,0,0).
        for (int k = 1; k < 3; ++k)
            if (std::tie(p[k].x, p[k].y, p[k].z) < std::tie(p[s].x, p[s].y, p[s].z))
                s = k;
        // Taking the corners cyclically from s keeps the winding, so a triangle that was flipped
        // over does not compare equal to the original.
        const D3DXVECTOR3 &a = p[s], &b = p[(s + 1) % 3], &c = p[(s + 2) % 3];
        out.emplace(a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z, attr[f]);
    }
    return out;
}

// Checks the neighbours that are listed, not the ones that are absent, so callers test for open
// edges themselves. The indices must be read from the mesh in the same state as the adjacency,
// which after an optimisation means reading them again.
void ExpectAdjacencyMatchesEdges(const std::vector<uint32_t>& idx, const DWORD* adj, size_t faces,
                                 ID3DXMesh* mesh) {
    for (size_t f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k) {
            // Entry k belongs to the edge from corner k to the next corner. For k = 2 that is the
            // edge from corner 2 back to corner 0.
            DWORD g = adj[3 * f + k];
            // This value marks an edge with no face on its other side.
            if (g == 0xFFFFFFFF)
                continue;
            // Fatal, because g is used as a subscript into both arrays below. The ASSERT leaves
            // only this helper; the calling test goes on.
            ASSERT_LT(g, faces);
            // g names f back, and shares the edge's two positions.
            EXPECT_TRUE(adj[3 * g] == f || adj[3 * g + 1] == f || adj[3 * g + 2] == f);
            D3DXVECTOR3 a = Position(mesh, idx[3 * f + k]),
                        b = Position(mesh, idx[3 * f + (k + 1) % 3]);
            // Each corner of g that lies on an end of the edge adds one. A proper neighbour gives
            // 2, while a face that touches the edge at a single end gives 1. Positions are
            // compared because split vertices have different numbers at the same place.
            int shared = 0;
            for (int j = 0; j < 3; ++j) {
                D3DXVECTOR3 q = Position(mesh, idx[3 * g + j]);
                shared += (q == a) + (q == b);
            }
            EXPECT_EQ(shared, 2) << "face " << f << " edge " << k;
        }
}

// ---------------------------------------------------------------------------
// Loading into a mesh
// ---------------------------------------------------------------------------

TEST(D3dxMesh, LoadedCubeHasItsVerticesIndicesAttributesAndMaterials) {
    Loaded l;
    LoadFile(DataPath("cube.x"), &l);
    // Fatal, because a failed load leaves no mesh to call the methods below on.
    ASSERT_EQ(l.hr, S_OK);
    ID3DXMesh* mesh = l.mesh;
    EXPECT_EQ(mesh->GetNumFaces(), 12u);
    EXPECT_EQ(mesh->GetNumVertices(), 24u);
    EXPECT_EQ(mesh->GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    // 12 bytes of position, 12 of normal and 8 for one pair of texture coordinates.
    EXPECT_EQ(mesh->GetNumBytesPerVertex(), 32u);
    EXPECT_EQ(mesh->GetOptions() & D3DXMESH_32BIT, 0u); // 16-bit indices fit
    EXPECT_EQ(mesh->GetOptions() & D3DXMESH_SYSTEMMEM, DWORD(D3DXMESH_SYSTEMMEM));

    // The mesh holds what the parser produced, vertex for vertex.
    xfile_test::Bytes file = xfile_test::ReadFile(DataPath("cube.x"));
    rb::xfile::MeshData data;
    std::string error;
    ASSERT_TRUE(rb::xfile::LoadMeshData(file.data(), file.size(), &data, &error));
    float* v = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, (void**)&v), S_OK);
    // The 32-byte stride is 8 floats: position at 0, normal at 3, texture coordinates at 6.
    for (size_t i = 0; i < 24; ++i) {
        EXPECT_EQ(D3DXVECTOR3(v + 8 * i), data.positions[i]);
        EXPECT_EQ(D3DXVECTOR3(v + 8 * i + 3), data.normals[i]);
        EXPECT_EQ(D3DXVECTOR2(v + 8 * i + 6), data.texcoords[i]);
    }
    mesh->UnlockVertexBuffer();
    EXPECT_EQ(Indices(mesh), data.indices);
    std::vector<DWORD> attributes = Attributes(mesh);
    // The parser keeps attributes as uint32_t and the mesh as DWORD, so the list is copied into
    // the parser's element type before the comparison.
    EXPECT_EQ(std::vector<uint32_t>(attributes.begin(), attributes.end()), data.attributes);

    // A closed cube: every edge has a neighbour, though the corners are split.
    ASSERT_NE(l.adjacency, nullptr);
    // Three entries for each of the 12 faces, 4 bytes each, which is 144 bytes.
    ASSERT_EQ(l.adjacency->GetBufferSize(), 12u * 3 * 4);
    const DWORD* adj = (const DWORD*)l.adjacency->GetBufferPointer();
    for (size_t i = 0; i < 36; ++i)
        EXPECT_NE(adj[i], 0xFFFFFFFFu);
    // The vertex buffer was unlocked above, as this helper locks it again for every position it
    // reads.
    ExpectAdjacencyMatchesEdges(Indices(mesh), adj, 12, mesh);

    ASSERT_EQ(l.materialCount, 2u);
    ASSERT_NE(l.materials, nullptr);
    // The buffer begins with an array of D3DXMATERIAL in file order, and materialCount gives its
    // length.
    const D3DXMATERIAL* m = (const D3DXMATERIAL*)l.materials->GetBufferPointer();
    EXPECT_EQ(m[0].MatD3D.Diffuse.r, 1.0f);
    EXPECT_EQ(m[0].MatD3D.Power, 8.0f);
    ASSERT_NE(m[0].pTextureFilename, nullptr);
    EXPECT_STREQ(m[0].pTextureFilename, "cube.png");
    // The name lies inside the buffer, which owns it.
    const char* begin = (const char*)l.materials->GetBufferPointer();
    EXPECT_GE(m[0].pTextureFilename, begin);
    EXPECT_LT(m[0].pTextureFilename, begin + l.materials->GetBufferSize());
    EXPECT_EQ(m[1].MatD3D.Diffuse.a, 0.5f);
    // A material without a texture has a null name, not an empty one.
    EXPECT_EQ(m[1].pTextureFilename, nullptr);
}

TEST(D3dxMesh, VerticesBeyondSixteenBitsGetThirtyTwoBitIndices) {
    // 65537 vertices make 65536 the highest index, one more than 16 bits can hold; cut to 16 bits
    // it would turn into 0. The face uses 65535 as well, the last value that still fits.
    std::string text = "xof 0303txt 0032\nMesh {\n65537;\n";
    for (int i = 0; i < 65537; ++i)
        text += std::to_string(i) + ";0;0;" + (i + 1 < 65537 ? ",\n" : ";\n");
    text += "1;\n3;0,65535,65536;;\n}\n";
    Loaded l;
    LoadText(text, &l);
    ASSERT_EQ(l.hr, S_OK);
    EXPECT_EQ(l.mesh->GetNumVertices(), 65537u);
    // The load asked for system memory only, so the loader added this option by itself from the
    // vertex count.
    EXPECT_EQ(l.mesh->GetOptions() & D3DXMESH_32BIT, DWORD(D3DXMESH_32BIT));
    EXPECT_EQ(Indices(l.mesh), (std::vector<uint32_t>{0, 65535, 65536}));
    // Without a material list the count is zero and no buffer is made.
    EXPECT_EQ(l.materialCount, 0u);
    EXPECT_EQ(l.materials, nullptr);
    // A clone asked for with default options keeps the indices it needs.
    ID3DXMesh* clone = nullptr;
    ASSERT_EQ(l.mesh->CloneMeshFVF(0, l.mesh->GetFVF(), nullptr, &clone), S_OK);
    EXPECT_EQ(clone->GetOptions() & D3DXMESH_32BIT, DWORD(D3DXMESH_32BIT));
    EXPECT_EQ(Indices(clone), Indices(l.mesh));
    // The clone carries its own reference, which Loaded does not know about.
    clone->Release();
}

TEST(D3dxMesh, LoaderFailuresReturnACodeAndTraceOneLine) {
    // The traced member is only a part of the expected line, which leaves room for the directory
    // in front of the file name.
    struct Case {
        const char* what;
        std::string path;
        HRESULT hr;
        const char* traced;
    } cases[] = {
        {"missing file", DataPath("no_such_model.x"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
         "no_such_model.x: cannot open the file"},
        {"a directory", std::string(RB_TEST_DATA_DIR), D3DXERR_INVALIDDATA,
         "data: not a regular file (a folder)"},
        {"a device", "/dev/zero", D3DXERR_INVALIDDATA,
         "/dev/zero: not a regular file (a character device)"},
        {"no name", "", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
         "(no file name): cannot open the file"},
        {"an image, not a model", DataPath("../xfile_writer.h"), D3DXERR_INVALIDDATA,
         "not an X file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Capturing starts before the load and must be ended by GetCapturedStderr in the same
        // round. Nothing between the two calls may return early, which is why no ASSERT is used
        // there.
        testing::internal::CaptureStderr();
        Loaded l;
        LoadFile(c.path, &l);
        std::string trace = testing::internal::GetCapturedStderr();
        EXPECT_EQ(l.hr, c.hr);
        EXPECT_EQ(l.mesh, nullptr);
        EXPECT_EQ(l.adjacency, nullptr);
        EXPECT_EQ(l.materials, nullptr);
        EXPECT_EQ(l.materialCount, 0u);
        EXPECT_NE(trace.find(c.traced), std::string::npos) << trace;
        // The search text has no closing bracket after the error name, so whatever follows the
        // name is left open.
        EXPECT_NE(trace.find(std::string("(hr=") + DXGetErrorStringA(c.hr)), std::string::npos)
            << trace;
        // Exactly one newline means one line per failure: neither silence nor a second message
        // from a lower layer.
        EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 1) << trace;
    }

    testing::internal::CaptureStderr();
    Loaded bad;
    LoadText("xof 0303txt 0032\nMesh {\n3; 0;0;0;, 1;0;0;, 0;1;0;;\n1; 3;0,1,9;;\n}", &bad);
    std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_EQ(bad.hr, D3DXERR_INVALIDDATA);
    EXPECT_NE(trace.find("test.x: Mesh: face 0 uses vertex 9 of 3 at line 4"), std::string::npos)
        << trace;

    // The documented entry points need a device.
    ID3DXMesh* mesh = (ID3DXMesh*)1;
    // The file is the one that loads in the first test, so the refusal comes from the null device
    // and not from the data.
    EXPECT_EQ(D3DXLoadMeshFromXA(DataPath("cube.x").c_str(), D3DXMESH_SYSTEMMEM, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, &mesh),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateMeshFVF(1, 3, 0, D3DFVF_XYZ, nullptr, &mesh), D3DERR_INVALIDCALL);
}

// ---------------------------------------------------------------------------
// The mesh object
// ---------------------------------------------------------------------------

TEST(D3dxMesh, LocksPairAndDrawingNeedsADevice) {
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(rb::mesh::CreateMesh(2, 4, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, nullptr, &mesh), S_OK);
    // An unlock with no lock before it is an error for each of the three buffers.
    EXPECT_EQ(mesh->UnlockVertexBuffer(), D3DERR_INVALIDCALL);
    EXPECT_EQ(mesh->UnlockIndexBuffer(), D3DERR_INVALIDCALL);
    EXPECT_EQ(mesh->UnlockAttributeBuffer(), D3DERR_INVALIDCALL);
    void* p = nullptr;
    EXPECT_EQ(mesh->LockVertexBuffer(0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(mesh->LockVertexBuffer(0, &p), S_OK);
    // The vertex lock taken just above is still held; an optimisation may rewrite that buffer
    // while the caller has a pointer into it.
    EXPECT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT, nullptr, nullptr, nullptr, nullptr),
              D3DERR_INVALIDCALL); // not while locked
    EXPECT_EQ(mesh->UnlockVertexBuffer(), S_OK);
    EXPECT_EQ(mesh->DrawSubset(0), D3DERR_INVALIDCALL);
    IDirect3DVertexBuffer9* vb = nullptr;
    EXPECT_EQ(mesh->GetVertexBuffer(&vb), D3DERR_INVALIDCALL);
    // A new mesh starts with one reference, so the counts run 2, 1, 0. The last Release destroys
    // the mesh, and the pointer must not be used after it.
    EXPECT_EQ(mesh->AddRef(), 2u);
    EXPECT_EQ(mesh->Release(), 1u);
    EXPECT_EQ(mesh->Release(), 0u);

    // Each row breaks one rule and is otherwise acceptable, so a failure points to the check
    // concerned. In the last row the mask sets all the bits of the texture count, giving 15, where
    // Direct3D 9 allows 8.
    struct Bad {
        DWORD faces, vertices, options, fvf;
    } bad[] = {
        {0, 3, 0, D3DFVF_XYZ},                        // no faces
        {1, 0, 0, D3DFVF_XYZ},                        // no vertices
        {1, 70000, 0, D3DFVF_XYZ},                    // too many for 16-bit indices
        {1, 3, 0, D3DFVF_NORMAL},                     // no position
        {1, 3, 0, D3DFVF_XYZ | D3DFVF_TEXCOUNT_MASK}, // 15 texture sets
    };
    ID3DXMesh* huge = (ID3DXMesh*)1;
    // 4000000000 faces need 12 bytes of indices each, 48000000000 in all. In 32 bits that product
    // would wrap to 755359744, an amount that might well be granted. The 32-bit option rules out
    // the index size as the reason for the failure.
    EXPECT_EQ(rb::mesh::CreateMesh(4000000000u, 3, D3DXMESH_32BIT, D3DFVF_XYZ, nullptr, &huge),
              E_OUTOFMEMORY);
    EXPECT_EQ(huge, nullptr);
    for (const Bad& b : bad) {
        ID3DXMesh* m = (ID3DXMesh*)1;
        EXPECT_EQ(rb::mesh::CreateMesh(b.faces, b.vertices, b.options, b.fvf, nullptr, &m),
                  D3DERR_INVALIDCALL);
        // The dummy pointer has to be cleared on failure too, so a caller is never left with a
        // stale value.
        EXPECT_EQ(m, nullptr);
    }
}

TEST(D3dxMesh, CloneConvertsTheVertexFormat) {
    Loaded l;
    LoadFile(DataPath("frames.x"), &l); // XYZ | NORMAL | DIFFUSE
    ASSERT_EQ(l.hr, S_OK);
    ID3DXMesh* clone = nullptr;
    DWORD fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    ASSERT_EQ(l.mesh->CloneMeshFVF(D3DXMESH_SYSTEMMEM, fvf, nullptr, &clone), S_OK);
    EXPECT_EQ(clone->GetFVF(), fvf);
    // Position 12, colour 4 and texture coordinates 8 make 24 bytes. The source has 12, 12 and 4,
    // which makes 28.
    EXPECT_EQ(clone->GetNumBytesPerVertex(), 24u);
    EXPECT_EQ(clone->GetNumVertices(), l.mesh->GetNumVertices());
    EXPECT_EQ(Indices(clone), Indices(l.mesh));
    EXPECT_EQ(Attributes(clone), Attributes(l.mesh));
    uint8_t* src = nullptr;
    uint8_t* dst = nullptr;
    l.mesh->LockVertexBuffer(D3DLOCK_READONLY, (void**)&src);
    clone->LockVertexBuffer(D3DLOCK_READONLY, (void**)&dst);
    for (DWORD v = 0; v < clone->GetNumVertices(); ++v) {
        const uint8_t* s = src + v * 28;
        // In the clone the colour moves up from offset 24 to 12, since the normal is gone, and the
        // new texture coordinates follow at 16.
        const uint8_t* d = dst + v * 24;
        EXPECT_EQ(0, std::memcmp(d, s, 12));          // position kept
        EXPECT_EQ(0, std::memcmp(d + 12, s + 24, 4)); // colour kept, after the dropped normal
        float uv[2];
        std::memcpy(uv, d + 16, 8);
        EXPECT_EQ(uv[0], 0.0f); // new texture coordinates start at zero
        EXPECT_EQ(uv[1], 0.0f);
    }
    l.mesh->UnlockVertexBuffer();
    clone->UnlockVertexBuffer();
    clone->Release();
}

// ---------------------------------------------------------------------------
// Optimisation
// ---------------------------------------------------------------------------

TEST(D3dxMeshOptimize, AttributeSortBuildsATableAndRemapsFacesAndAdjacency) {
    Loaded l;
    // Four triangles of a strip with attributes 1, 0, 1, 0.
    LoadText(R"(xof 0303txt 0032
Mesh {
 6; 0;0;0;, 0;1;0;, 1;0;0;, 1;1;0;, 2;0;0;, 2;1;0;;
 4; 3;0,1,2;, 3;2,1,3;, 3;2,3,4;, 3;4,3,5;;
 MeshMaterialList { 2; 4; 1,0,1,0;;
  Material { 1;0;0;1;; 0; 0;0;0;; 0;0;0;; } Material { 0;1;0;1;; 0; 0;0;0;; 0;0;0;; } }
})",
             &l);
    ASSERT_EQ(l.hr, S_OK);
    // Taken before the mesh is changed in place, as the original order cannot be recovered from it
    // later.
    auto before = Triangles(l.mesh);
    // A value the call would not return here, so that the zero below must have been written by
    // GetAttributeTable.
    DWORD table = 99;
    // A null array asks for the number of ranges only. A mesh fresh from the loader has attributes
    // but no table yet.
    EXPECT_EQ(l.mesh->GetAttributeTable(nullptr, &table), S_OK);
    EXPECT_EQ(table, 0u);

    // Three neighbours for each of the four faces, and one entry per face for the remap.
    DWORD adjOut[12], faceRemap[4];
    ID3DXBuffer* vertexRemap = nullptr;
    ASSERT_EQ(l.mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT,
                                      (const DWORD*)l.adjacency->GetBufferPointer(), adjOut,
                                      faceRemap, &vertexRemap),
              S_OK);
    EXPECT_EQ(Attributes(l.mesh), (std::vector<DWORD>{0, 0, 1, 1}));
    // The entry at a new face number is the old number. Attribute 0 was on old faces 1 and 3 and
    // attribute 1 on 0 and 2; within each group the old order is kept.
    EXPECT_EQ(std::vector<DWORD>(faceRemap, faceRemap + 4), (std::vector<DWORD>{1, 3, 0, 2}));
    EXPECT_EQ(Triangles(l.mesh), before);
    ExpectAdjacencyMatchesEdges(Indices(l.mesh), adjOut, 4, l.mesh);
    // Face 0 (old 1) borders old faces 0 and 2, now faces 2 and 3.
    std::set<DWORD> neighbours(adjOut, adjOut + 3);
    // The third side of this face, from vertex 1 to vertex 3, lies on the border of the strip. A
    // set is used because the order of the neighbours depends on which corner comes first.
    EXPECT_EQ(neighbours, (std::set<DWORD>{2, 3, 0xFFFFFFFF}));
    ASSERT_NE(vertexRemap, nullptr);
    EXPECT_EQ(vertexRemap->GetBufferSize(), 6u * 4); // vertices kept in place
    vertexRemap->Release();

    D3DXATTRIBUTERANGE ranges[2];
    // The count is fetched and checked first, as the second call fills an array with room for just
    // two ranges.
    ASSERT_EQ(l.mesh->GetAttributeTable(nullptr, &table), S_OK);
    ASSERT_EQ(table, 2u);
    ASSERT_EQ(l.mesh->GetAttributeTable(ranges, &table), S_OK);
    EXPECT_EQ(ranges[0].AttribId, 0u);
    EXPECT_EQ(ranges[0].FaceStart, 0u);
    EXPECT_EQ(ranges[0].FaceCount, 2u);
    EXPECT_EQ(ranges[0].VertexStart, 1u); // old faces 1 and 3 use vertices 1 to 5
    EXPECT_EQ(ranges[0].VertexCount, 5u);
    EXPECT_EQ(ranges[1].AttribId, 1u);
    EXPECT_EQ(ranges[1].FaceStart, 2u);
    EXPECT_EQ(ranges[1].FaceCount, 2u);
    EXPECT_EQ(ranges[1].VertexStart, 0u);
    // A range spans the lowest to the highest vertex used. Old faces 0 and 2 use vertices 0 to 4,
    // so the two ranges overlap in 1 to 4.
    EXPECT_EQ(ranges[1].VertexCount, 5u);

    // Writing the attributes drops the table, which no longer describes them.
    DWORD* attributes = nullptr;
    // No attribute is written here: a lock without the read-only flag is enough to drop the table.
    ASSERT_EQ(l.mesh->LockAttributeBuffer(0, &attributes), S_OK);
    l.mesh->UnlockAttributeBuffer();
    EXPECT_EQ(l.mesh->GetAttributeTable(nullptr, &table), S_OK);
    EXPECT_EQ(table, 0u);
}

TEST(D3dxMeshOptimize, CompactDropsUnusedVertices) {
    Loaded l;
    // The face uses vertices 1, 3 and 4. Vertices 0 and 2 are unused and have positions that would
    // stand out if they survived.
    LoadText("xof 0303txt 0032\nMesh { 5; 9;9;9;, 0;0;0;, 7;7;7;, 0;1;0;, 1;0;0;; "
             "1; 3;1,3,4;; }",
             &l);
    ASSERT_EQ(l.hr, S_OK);
    // The loader keeps unused vertices, so it is the optimisation that removes them.
    ASSERT_EQ(l.mesh->GetNumVertices(), 5u);
    ID3DXBuffer* remap = nullptr;
    ASSERT_EQ(l.mesh->OptimizeInplace(D3DXMESHOPT_COMPACT, nullptr, nullptr, nullptr, &remap),
              S_OK);
    EXPECT_EQ(l.mesh->GetNumVertices(), 3u);
    EXPECT_EQ(Indices(l.mesh), (std::vector<uint32_t>{0, 1, 2}));
    // New vertex 1 is old vertex 3, so the data moved along with the number.
    EXPECT_EQ(Position(l.mesh, 1), D3DXVECTOR3(0, 1, 0));
    ASSERT_EQ(remap->GetBufferSize(), 12u);
    const DWORD* r = (const DWORD*)remap->GetBufferPointer();
    // As with faces, the entry at a new number is the old one. The buffer has one entry per
    // remaining vertex, 3 times 4 bytes.
    EXPECT_EQ(std::vector<DWORD>(r, r + 3), (std::vector<DWORD>{1, 3, 4}));
    remap->Release();

    // IGNOREVERTS leaves the vertices alone.
    Loaded k;
    LoadText("xof 0303txt 0032\nMesh { 4; 9;9;9;, 0;0;0;, 0;1;0;, 1;0;0;; 1; 3;1,2,3;; }", &k);
    ASSERT_EQ(k.mesh->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_IGNOREVERTS, nullptr,
                                      nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(k.mesh->GetNumVertices(), 4u);
    // Each of these two flags asks for a face order of its own, so the pair is refused.
    EXPECT_EQ(k.mesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER, nullptr,
                                      nullptr, nullptr, nullptr),
              D3DERR_INVALIDCALL);
}

// A grid of quads in two materials (left and right half), faces shuffled.
std::string ShuffledGrid(int n) {
    struct Tri {
        int a, b, c, material;
    };
    std::vector<Tri> tris;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Vertices are numbered row by row, n + 1 to a row. With n = 4, cell x = 1, y = 2
            // gives v = 11 and the triangles (11, 16, 12) and (12, 16, 17), with material 0 since
            // 1 < 2.
            int v = y * (n + 1) + x, m = x < n / 2 ? 0 : 1;
            tris.push_back({v, v + n + 1, v + 1, m});
            tris.push_back({v + 1, v + n + 1, v + n + 2, m});
        }
    // A fixed seed makes each run of a build see the same order, so the measured ratios do not
    // vary from run to run.
    std::mt19937 rng(12345);
    std::shuffle(tris.begin(), tris.end(), rng);
    std::string text = "xof 0303txt 0032\nMesh {\n" + std::to_string((n + 1) * (n + 1)) + ";\n";
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            text += std::to_string(x) + ";" + std::to_string(y) + ";0;,\n";
    text.back() = ' ';
    text += ";\n" + std::to_string(tris.size()) + ";\n";
    for (const Tri& t : tris)
        text += "3;" + std::to_string(t.a) + "," + std::to_string(t.b) + "," + std::to_string(t.c) +
                ";,\n";
    text += ";\nMeshMaterialList { 2; " + std::to_string(tris.size()) + ";\n";
    // Materials are written in the same shuffled order as the faces, because the list is matched
    // to the faces by position.
    for (const Tri& t : tris)
        text += std::to_string(t.material) + ",";
    text += ";\nMaterial { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; "
            "} }\n}\n";
    return text;
}

TEST(D3dxMeshOptimize, VertexCacheOrderLowersTheCacheMissRatio) {
    Loaded l;
    LoadText(ShuffledGrid(40), &l);
    ASSERT_EQ(l.hr, S_OK);
    // 40 times 40 cells with two triangles each.
    ASSERT_EQ(l.mesh->GetNumFaces(), 3200u);
    auto before = Triangles(l.mesh);
    std::vector<uint32_t> idx = Indices(l.mesh);
    double missesBefore =
        rb::mesh::AverageCacheMissRatio(idx.data(), 3200, l.mesh->GetNumVertices());

    // The flags the model loader uses.
    DWORD flags = D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE;
    // Pins the three flags to the number they add up to, so a changed constant in the header is
    // noticed.
    ASSERT_EQ(flags, 0x07000000u);
    ASSERT_EQ(l.mesh->OptimizeInplace(flags, (const DWORD*)l.adjacency->GetBufferPointer(), nullptr,
                                      nullptr, nullptr),
              S_OK);
    idx = Indices(l.mesh);
    double missesAfter =
        rb::mesh::AverageCacheMissRatio(idx.data(), 3200, l.mesh->GetNumVertices());
    std::printf("average cache miss ratio (FIFO 16): %.3f shuffled, %.3f optimised\n", missesBefore,
                missesAfter);
    // Makes sure that the input really is bad for the cache. The worst possible ratio is 3, with
    // each corner of each triangle a miss. The best possible here is 1681 vertices over 3200
    // triangles, about 0.53, so the limit below leaves some room.
    EXPECT_GT(missesBefore, 2.0);
    // A row-by-row order of this grid costs about 1.0 with this cache.
    EXPECT_LT(missesAfter, 0.85);

    // Same triangles and materials; faces grouped by attribute; vertices
    // numbered in order of first use.
    EXPECT_EQ(Triangles(l.mesh), before);
    std::vector<DWORD> attr = Attributes(l.mesh);
    EXPECT_TRUE(std::is_sorted(attr.begin(), attr.end()));
    // Holds the next number not seen so far. Indices 0, 1, 2, 2, 1, 3 pass and leave it at 4,
    // while 0, 2, 1 fails at the 2 because 1 was skipped.
    uint32_t nextNew = 0;
    for (uint32_t v : idx) {
        ASSERT_LE(v, nextNew);
        if (v == nextNew)
            ++nextNew;
    }
    DWORD tableSize = 0;
    l.mesh->GetAttributeTable(nullptr, &tableSize);
    EXPECT_EQ(tableSize, 2u);
}

TEST(D3dxMeshOptimize, OptimizeLeavesTheOriginalAlone) {
    Loaded l;
    LoadText(ShuffledGrid(4), &l);
    ASSERT_EQ(l.hr, S_OK);
    std::vector<uint32_t> original = Indices(l.mesh);
    ID3DXMesh* optimised = nullptr;
    // Unlike OptimizeInplace, this puts the result in a new mesh, which the caller has to release.
    ASSERT_EQ(l.mesh->Optimize(D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE, nullptr, nullptr,
                               nullptr, nullptr, &optimised),
              S_OK);
    EXPECT_EQ(Indices(l.mesh), original);
    EXPECT_EQ(Triangles(optimised), Triangles(l.mesh));
    // Shows that the faces or vertices really were reordered; a plain copy would pass the two
    // checks above.
    EXPECT_NE(Indices(optimised), original);
    optimised->Release();
}

} // namespace
