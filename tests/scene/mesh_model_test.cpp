// MeshModel and FillMaterial: loading the courtyard with its textures
// through the media search, missing and broken files, the device copy
// across a reset, and the order in which Draw applies materials.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/d3dx9/d3dx9_mesh.h"
#include "scene/mesh_model.h"
#include "tests/scene/test_device.h"
#include "tests/support/forwarding_device.h"
#include "tools/scene_builder.h"

namespace {

const std::string kMediaDir = std::string(RB_SOURCE_DIR) + "/media";
const std::string kDataDir = RB_TEST_DATA_DIR;

// Draw's calls, in order: "M<i>" SetMaterial with material i, "T<i>"
// SetTexture on stage 0 with texture entry i ("T-" for none), "D<i>"
// DrawSubset(i).
struct CallLog {
    std::string text;
    // Entries are separated by single spaces with none at either end, so a whole log can be
    // compared with one literal: Add('M', 1) then Add('T', -1) gives "M1 T-".
    void Add(char kind, int index) {
        if (!text.empty()) {
            text += ' ';
        }
        text += kind;
        text += index >= 0 ? std::to_string(index) : std::string("-");
    }
};

// A device that logs SetMaterial and SetTexture and passes nothing on.
class LoggingDevice : public ForwardingDevice {
public:
    // The log and the model are held by reference and the model is read at call time. A test may
    // therefore build the device first and fill in the model's materials and textures afterwards.
    // Both must outlive the device.
    LoggingDevice(CallLog& log, const MeshModel& model)
        : ForwardingDevice(nullptr), log(log), model(model) {}
    HRESULT SetMaterial(const D3DMATERIAL9* material) override {
        // The index is the distance from the start of the model's array, so it is meaningful only
        // when Draw passes a pointer into model.materials, not the address of a copy.
        log.Add('M', (int)(material - model.materials));
        return S_OK;
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
        int index = -1;
        for (DWORD i = 0; i < model.materialCount; ++i) {
            // Without the null check, a null texture would match a material whose entry is null
            // and be logged as that index instead of "-". A texture that is not in the model is
            // also logged as "-". If two entries hold the same texture, the later index wins.
            if (texture != nullptr && texture == model.textures[i]) {
                index = (int)i;
            }
        }
        EXPECT_EQ(stage, 0u);
        log.Add('T', index);
        return S_OK;
    }

private:
    CallLog& log;
    const MeshModel& model;
};

// A device mesh that only logs which subsets are drawn.
class LoggingMesh : public ID3DXMesh {
public:
    explicit LoggingMesh(CallLog& log) : log(log) {}
    // The counts are fixed and nothing is ever deleted, because the tests keep this mesh on the
    // stack. A model can release it without ending its life.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT DrawSubset(DWORD id) override {
        log.Add('D', (int)id);
        return S_OK;
    }
    DWORD GetNumFaces() override { return 0; }
    DWORD GetNumVertices() override { return 0; }
    DWORD GetFVF() override { return D3DFVF_XYZ; }
    DWORD GetNumBytesPerVertex() override { return 12; }
    DWORD GetOptions() override { return 0; }
    // From here on the overrides only complete the interface so that the class can be
    // instantiated. They answer E_NOTIMPL and leave their output arguments untouched.
    HRESULT GetDevice(LPDIRECT3DDEVICE9*) override { return E_NOTIMPL; }
    HRESULT CloneMeshFVF(DWORD, DWORD, LPDIRECT3DDEVICE9, LPD3DXMESH*) override {
        return E_NOTIMPL;
    }
    HRESULT GetVertexBuffer(LPDIRECT3DVERTEXBUFFER9*) override { return E_NOTIMPL; }
    HRESULT GetIndexBuffer(LPDIRECT3DINDEXBUFFER9*) override { return E_NOTIMPL; }
    HRESULT LockVertexBuffer(DWORD, LPVOID*) override { return E_NOTIMPL; }
    HRESULT UnlockVertexBuffer() override { return E_NOTIMPL; }
    HRESULT LockIndexBuffer(DWORD, LPVOID*) override { return E_NOTIMPL; }
    HRESULT UnlockIndexBuffer() override { return E_NOTIMPL; }
    HRESULT GetAttributeTable(D3DXATTRIBUTERANGE*, DWORD*) override { return E_NOTIMPL; }
    HRESULT GenerateAdjacency(FLOAT, DWORD*) override { return E_NOTIMPL; }
    HRESULT LockAttributeBuffer(DWORD, DWORD**) override { return E_NOTIMPL; }
    HRESULT UnlockAttributeBuffer() override { return E_NOTIMPL; }
    HRESULT Optimize(DWORD, const DWORD*, DWORD*, DWORD*, LPD3DXBUFFER*, LPD3DXMESH*) override {
        return E_NOTIMPL;
    }
    HRESULT OptimizeInplace(DWORD, const DWORD*, DWORD*, DWORD*, LPD3DXBUFFER*) override {
        return E_NOTIMPL;
    }
    HRESULT SetAttributeTable(const D3DXATTRIBUTERANGE*, DWORD) override { return E_NOTIMPL; }

private:
    CallLog& log;
};

// A bytewise comparison works because the structure is 17 floats without padding: four colours of
// four and the power. It is stricter than ==, since 0.0 and -0.0 count as different.
bool SameMaterial(const D3DMATERIAL9& a, const D3DMATERIAL9& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST(FillMaterialTest, SetsDiffuseAndAmbientAndClearsTheRest) {
    D3DMATERIAL9 m;
    // Filling every byte with 0x7F first makes each float about 3.4e38, so a field that
    // FillMaterial forgets to write cannot pass for zero.
    std::memset(&m, 0x7F, sizeof m);
    FillMaterial(&m, 1.0f, 0.25f, 0.5f, 0.75f);
    const D3DCOLORVALUE want{1.0f, 0.25f, 0.5f, 0.75f}, zero{0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&m.Diffuse, &want, sizeof want), 0);
    EXPECT_EQ(std::memcmp(&m.Ambient, &want, sizeof want), 0);
    EXPECT_EQ(std::memcmp(&m.Specular, &zero, sizeof zero), 0);
    EXPECT_EQ(std::memcmp(&m.Emissive, &zero, sizeof zero), 0);
    EXPECT_EQ(m.Power, 0.0f);
}

TEST(MeshModelTest, ConstructionCutsTheNameAndHoldsNothing) {
    // 600 characters are cut to 511, which leaves room for the terminator in 512 bytes. The strlen
    // check also shows that the cut name is terminated.
    const std::string longName(600, 'n');
    MeshModel model(longName.c_str());
    EXPECT_EQ(std::strlen(model.name), 511u);
    EXPECT_EQ(model.systemMesh, nullptr);
    EXPECT_EQ(model.deviceMesh, nullptr);
    EXPECT_EQ(model.materialCount, 0u);
    EXPECT_EQ(model.materials, nullptr);
    EXPECT_EQ(model.textures, nullptr);
    EXPECT_TRUE(model.applyMaterials);
    // A model that holds no mesh refuses to draw or to make a device copy, and the null device
    // passed here is not what decides it for a loaded model.
    EXPECT_EQ(model.Draw(nullptr, true, true), E_FAIL);
    EXPECT_EQ(model.CreateVolatileResources(nullptr), E_FAIL);
    // Destroying is allowed on an empty model and may be repeated.
    EXPECT_EQ(model.DestroyDeviceResources(), S_OK);
    EXPECT_EQ(model.DestroyDeviceResources(), S_OK);
}

// Which subsets Draw draws, and with which material and texture, for the
// subsets' diffuse alphas 0.5, 1.0 and 1.5.
TEST(MeshModelTest, DrawOrdersSubsetsByMaterialApplicationAndAlpha) {
    struct Case {
        bool apply, opaque, translucent;
        const char* calls;
    };
    // With materials off, the opaque pass draws every subset in order and the translucent pass
    // draws none. With materials on, the expected strings have alpha 1.0 and 1.5 in the opaque
    // pass and 0.5 and 1.5 in the translucent one, so subset 2 is drawn in both. When both passes
    // run, the opaque one comes first.
    const Case cases[] = {
        {false, true, true, "D0 D1 D2"},
        {false, true, false, "D0 D1 D2"},
        {false, false, true, ""},
        {true, true, true, "M1 T1 D1 M2 T- D2 M0 T0 D0 M2 T- D2"},
        {true, true, false, "M1 T1 D1 M2 T- D2"},
        {true, false, true, "M0 T0 D0 M2 T- D2"},
        {true, false, false, ""},
    };
    // Stand-in texture references: only compared, never used.
    IDirect3DTexture9* const fakeTextures[] = {reinterpret_cast<IDirect3DTexture9*>(0x1000),
                                               reinterpret_cast<IDirect3DTexture9*>(0x2000)};
    for (const Case& c : cases) {
        CallLog log;
        LoggingMesh mesh(log); // outlives the model, which releases it
        // Locals are destroyed in reverse order: the device, then the model, then the mesh and the
        // log. The model can thus still release the mesh when it goes.
        MeshModel model("test");
        LoggingDevice device(log, model);
        model.deviceMesh = &mesh;
        model.materialCount = 3;
        // The arrays are handed over to the model, and the test does not delete them itself. The
        // third texture entry is null to cover a material without a texture, logged as "T-".
        model.materials = new D3DMATERIAL9[3];
        model.textures = new LPDIRECT3DTEXTURE9[3]{fakeTextures[0], fakeTextures[1], nullptr};
        const float alphas[] = {0.5f, 1.0f, 1.5f};
        for (int i = 0; i < 3; ++i) {
            FillMaterial(&model.materials[i], 1, 1, 1, alphas[i]);
        }
        model.SetApplyMaterials(c.apply);
        EXPECT_EQ(model.Draw(&device, c.opaque, c.translucent), S_OK);
        EXPECT_EQ(log.text, c.calls)
            << "apply " << c.apply << " opaque " << c.opaque << " translucent " << c.translucent;
        // The made-up addresses must be gone before the model is destroyed, or its cleanup would
        // call Release through them. Entry 2 is null already.
        model.textures[0] = model.textures[1] = nullptr; // not real textures
    }
}

// A mesh with no materials is not an error: materials are applied by default, there is none to go
// through, and Draw still returns S_OK. A missing mesh, in contrast, gives E_FAIL.
TEST(MeshModelTest, DrawWithoutMaterialsDrawsNothing) {
    CallLog log;
    LoggingMesh mesh(log);
    MeshModel model("test");
    LoggingDevice device(log, model);
    model.deviceMesh = &mesh;
    EXPECT_EQ(model.Draw(&device, true, true), S_OK);
    EXPECT_EQ(log.text, "");
}

class MeshModelDeviceTest : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so each one starts with a fresh
    // device.
    TestDevice device;
};

TEST_F(MeshModelDeviceTest, LoadsTheCourtyardAndItsTexturesThroughTheMediaSearch) {
    // TestDevice records a failure but cannot stop the test, so the pointer is asserted before
    // use.
    ASSERT_NE(device.device, nullptr);
    // The model and texture names are relative, so the lookup depends on the current directory.
    // The guard needs a name to live until the end of the test, when it restores the old
    // directory.
    CurrentDirectory inMedia(kMediaDir);
    MeshModel model("CD3DFile_Mesh");
    ASSERT_EQ(model.LoadFromFile(device.device, "map.x"), S_OK);
    ASSERT_NE(model.systemMesh, nullptr);
    // Loading makes only the system memory mesh; the device mesh waits for
    // CreateVolatileResources.
    EXPECT_EQ(model.deviceMesh, nullptr);
    EXPECT_EQ(model.systemMesh->GetFVF(), (DWORD)(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    EXPECT_EQ(model.systemMesh->GetNumFaces(), scene_gen::BuildCourtyard().triangles.size());
    EXPECT_EQ(model.systemMesh->GetOptions() & D3DXMESH_SYSTEMMEM, (DWORD)D3DXMESH_SYSTEMMEM);
    ASSERT_EQ(model.materialCount, 2u);
    for (DWORD i = 0; i < model.materialCount; ++i) {
        ASSERT_NE(model.textures[i], nullptr) << "material " << i;
        D3DSURFACE_DESC desc;
        ASSERT_EQ(model.textures[i]->GetLevelDesc(0, &desc), S_OK);
        EXPECT_EQ(desc.Width, 256u);
        // Managed textures survive a device reset, which is why they need no part in releasing and
        // recreating the volatile objects.
        EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
        EXPECT_EQ(model.materials[i].Diffuse.a, 1.0f);
    }
}

TEST_F(MeshModelDeviceTest, DeviceCopySurvivesReleaseResetAndRecreate) {
    ASSERT_NE(device.device, nullptr);
    CurrentDirectory inMedia(kMediaDir);
    MeshModel model("CD3DFile_Mesh");
    ASSERT_EQ(model.LoadFromFile(device.device, "map.x"), S_OK);
    // Drawing without materials goes straight to the subsets and sets neither material nor
    // texture.
    model.SetApplyMaterials(false);
    // The material is copied by value for a later comparison. The texture pointer is only
    // compared, so no reference is taken.
    const D3DMATERIAL9 firstMaterial = model.materials[0];
    IDirect3DTexture9* const firstTexture = model.textures[0];

    ASSERT_EQ(model.CreateVolatileResources(device.device), S_OK);
    ASSERT_NE(model.deviceMesh, nullptr);
    EXPECT_EQ(model.deviceMesh->GetFVF(), model.systemMesh->GetFVF());
    EXPECT_EQ(model.deviceMesh->GetNumFaces(), model.systemMesh->GetNumFaces());
    // Direct3D 9 accepts drawing only between BeginScene and EndScene.
    ASSERT_EQ(device.device->BeginScene(), S_OK);
    EXPECT_EQ(model.Draw(device.device, true, true), S_OK);
    device.device->EndScene();

    EXPECT_EQ(model.ReleaseVolatileResources(), S_OK);
    EXPECT_EQ(model.deviceMesh, nullptr);
    EXPECT_EQ(model.Draw(device.device, true, true), E_FAIL);
    // Nothing of the model is left in the default pool, so a reset works.
    EXPECT_EQ(device.Reset(), S_OK);

    // The new device copy is built from the system memory mesh that the release left in place,
    // without loading the file again.
    ASSERT_EQ(model.CreateVolatileResources(device.device), S_OK);
    ASSERT_NE(model.deviceMesh, nullptr);
    EXPECT_EQ(model.deviceMesh->GetFVF(), model.systemMesh->GetFVF());
    EXPECT_EQ(model.materialCount, 2u);
    EXPECT_TRUE(SameMaterial(model.materials[0], firstMaterial));
    // The same pointer as before the reset shows that the textures were kept and not loaded a
    // second time.
    EXPECT_EQ(model.textures[0], firstTexture);

    // This is called while the device mesh exists, so it has to drop the volatile part as well as
    // the system mesh, materials and textures.
    EXPECT_EQ(model.DestroyDeviceResources(), S_OK);
    EXPECT_EQ(model.systemMesh, nullptr);
    EXPECT_EQ(model.deviceMesh, nullptr);
    EXPECT_EQ(model.materialCount, 0u);
    EXPECT_EQ(model.textures, nullptr);
    EXPECT_EQ(model.DestroyDeviceResources(), S_OK);
}

TEST_F(MeshModelDeviceTest, MissingTextureLeavesItsEntryNull) {
    ASSERT_NE(device.device, nullptr);
    CurrentDirectory inMedia(kMediaDir); // where floor.png is found
    MeshModel model("test");
    // The model is given by its full path, while its textures are searched for from the current
    // directory. A texture that cannot be found does not fail the load.
    ASSERT_EQ(model.LoadFromFile(device.device, (kDataDir + "/missing_texture.x").c_str()), S_OK);
    ASSERT_EQ(model.materialCount, 2u);
    EXPECT_EQ(model.textures[0], nullptr);
    EXPECT_NE(model.textures[1], nullptr);
    // Materials are copied unchanged.
    EXPECT_EQ(model.materials[1].Diffuse.a, 0.5f);
    EXPECT_EQ(model.materials[1].Power, 2.0f);
    EXPECT_EQ(model.materials[1].Specular.b, 0.3f);
}

TEST_F(MeshModelDeviceTest, MissingOrBrokenModelFailsAndLeavesTheModelEmpty) {
    ASSERT_NE(device.device, nullptr);
    // The two names cover a file that does not exist and one that cannot be loaded as a model.
    for (const std::string& file : {std::string("no_such_model.x"), kDataDir + "/broken.x"}) {
        MeshModel model("test");
        // Any failure code will do, since only the empty state afterwards matters to callers.
        EXPECT_TRUE(FAILED(model.LoadFromFile(device.device, file.c_str()))) << file;
        EXPECT_EQ(model.systemMesh, nullptr);
        EXPECT_EQ(model.materialCount, 0u);
        EXPECT_EQ(model.materials, nullptr);
        EXPECT_EQ(model.textures, nullptr);
        // The device is valid here, so the failure comes from the missing system mesh.
        EXPECT_EQ(model.CreateVolatileResources(device.device), E_FAIL);
    }
}
