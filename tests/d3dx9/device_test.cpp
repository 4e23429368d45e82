// The utility library on the software device: meshes cloned into device
// memory and drawn subset by subset, textures created from image files, and
// textures in device memory filled by callback.
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test gets a fresh reference device from the fixture, works through D3DX calls, and releases
// what it created so that the device's final count can reach zero. Mesh tests go through
// DrawSubsetFrom, which sets fixed-function state, draws one subset and reads the middle of the
// back buffer through Read. Texture tests write a small file with WriteTemp, load it and compare
// single texels with TexelOf. The fill test runs a callback over a render target and copies the
// result back with Read. Expected colours are worked out by hand, so changing a picture or camera
// means changing the constants beside it.
constexpr DWORD kBlack = 0xFF000000;

std::string DataPath(const char* name) {
    return std::string(RB_TEST_DATA_DIR) + "/" + name;
}

class D3dxDevice : public ::testing::Test {
protected:
    // A fatal failure here skips the test body but still runs TearDown, which is why both pointers
    // start as null and are tested there. The automatic depth buffer is needed because
    // DrawSubsetFrom clears depth along with colour.
    void SetUp() override {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 64;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D16;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_REF, nullptr,
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
                  D3D_OK);
    }
    void TearDown() override {
        // Release returns the references that remain, so zero means the test gave back every mesh,
        // buffer, surface and texture that holds the device. A failed ASSERT in a test body
        // returns before its Release calls, and this check can then fail as well.
        if (device) {
            EXPECT_EQ(device->Release(), 0u) << "objects still hold the device";
        }
        if (d3d)
            d3d->Release();
    }

    // Every pixel of a render target (32-bit formats).
    std::vector<DWORD> Read(IDirect3DSurface9* target) {
        D3DSURFACE_DESC desc;
        target->GetDesc(&desc);
        IDirect3DSurface9* copy = nullptr;
        // GetRenderTargetData wants a system-memory surface of the same size and format as the
        // source, so both are taken from the target's own description.
        EXPECT_EQ(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                      D3DPOOL_SYSTEMMEM, &copy, nullptr),
                  D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(target, copy), D3D_OK);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<DWORD> pixels(desc.Width * desc.Height);
        // Rows are copied one at a time because the locked surface may have a Pitch larger than
        // Width * 4, while the vector is packed. Pixel (x, y) ends up at index y * Width + x.
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(&pixels[y * desc.Width], (BYTE*)lr.pBits + y * lr.Pitch, desc.Width * 4);
        copy->UnlockRect();
        copy->Release();
        return pixels;
    }

    std::vector<DWORD> ReadBackBuffer() {
        IDirect3DSurface9* bb = nullptr;
        // GetBackBuffer adds a reference that has to be released here, or the count checked in
        // TearDown would not reach zero.
        EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
        std::vector<DWORD> pixels = Read(bb);
        bb->Release();
        return pixels;
    }

    // Draws one subset of `mesh` seen from `eye` towards the origin, in the
    // colour `color`, on a black target; returns the centre pixel (with the
    // unused byte of the X8R8G8B8 target set).
    DWORD DrawSubsetFrom(ID3DXMesh* mesh, DWORD subset, D3DXVECTOR3 eye, DWORD color) {
        D3DXMATRIX world, view, proj;
        D3DXVECTOR3 at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixIdentity(&world);
        // The up vector is the y axis, so the eye must not lie straight above or below the origin,
        // where the view matrix has no defined sideways direction. The callers look along z or x.
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 4, 1.0f, 1.0f, 100.0f);
        device->SetTransform(D3DTS_WORLD, &world);
        device->SetTransform(D3DTS_VIEW, &view);
        device->SetTransform(D3DTS_PROJECTION, &proj);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        // Stage 0 takes both colour and alpha from the texture factor, and lighting is off. The
        // mesh's normals, materials and textures therefore have no say: a covered pixel is exactly
        // `color` and an uncovered one stays black.
        device->SetRenderState(D3DRS_TEXTUREFACTOR, color);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        // Depth is reset to the far value on each call, so the geometry of an earlier draw cannot
        // hide this one. The clear colour is 0, which the return value turns into kBlack.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        EXPECT_EQ(mesh->DrawSubset(subset), S_OK);
        EXPECT_EQ(device->EndScene(), D3D_OK);
        // Row 32, column 32 of the 64-wide target is index 2080. The top byte has no meaning in
        // X8R8G8B8, so it is forced to 0xFF and callers must pass and expect colours with full
        // alpha.
        return ReadBackBuffer()[32 * 64 + 32] | 0xFF000000u;
    }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

// ---------------------------------------------------------------------------
// Meshes
// ---------------------------------------------------------------------------

TEST_F(D3dxDevice, ModelLifecycleLoadOptimiseCloneDraw) {
    // The model object's steps: load into system memory, optimise, clone
    // into device memory with the file's vertex format, draw each subset.
    ID3DXMesh* system = nullptr;
    ID3DXBuffer* adjacency = nullptr;
    ID3DXBuffer* materials = nullptr;
    DWORD materialCount = 0;
    ASSERT_EQ(D3DXLoadMeshFromXA(DataPath("cube.x").c_str(), D3DXMESH_SYSTEMMEM, device, &adjacency,
                                 &materials, nullptr, &materialCount, &system),
              S_OK);
    ASSERT_EQ(materialCount, 2u);
    // The attribute sort puts the faces of a subset next to each other and builds the attribute
    // table. The optimiser reads the adjacency from loading, so that buffer can only be released
    // after this call.
    ASSERT_EQ(system->OptimizeInplace(
                  D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE,
                  (const DWORD*)adjacency->GetBufferPointer(), nullptr, nullptr, nullptr),
              S_OK);
    adjacency->Release();
    materials->Release();

    ID3DXMesh* mesh = nullptr;
    // Options of 0 ask for neither system memory nor the managed pool nor 32-bit indices, which
    // gives the default pool and INDEX16 checked below. The clone has its own buffers, so `system`
    // stays usable and has its own Release.
    ASSERT_EQ(system->CloneMeshFVF(0, system->GetFVF(), device, &mesh), S_OK);
    EXPECT_EQ(mesh->GetFVF(), system->GetFVF());
    // Six sides of two triangles each make 12, so neither the optimising nor the cloning lost a
    // face.
    EXPECT_EQ(mesh->GetNumFaces(), 12u);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(mesh->GetVertexBuffer(&vb), S_OK);
    D3DVERTEXBUFFER_DESC vbDesc;
    vb->GetDesc(&vbDesc);
    EXPECT_EQ(vbDesc.Pool, D3DPOOL_DEFAULT);
    vb->Release();
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(mesh->GetIndexBuffer(&ib), S_OK);
    D3DINDEXBUFFER_DESC ibDesc;
    ib->GetDesc(&ibDesc);
    EXPECT_EQ(ibDesc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(ibDesc.Format, D3DFMT_INDEX16);
    ib->Release();

    // Front (z = -1) belongs to material 0, right (x = +1) to material 1.
    const DWORD red = 0xFFFF0000, blue = 0xFF0000FF;
    // Each eye position is tried with both subsets. The one that owns the side facing the eye
    // gives its colour and the other leaves the centre black, so a draw that ignored the subset
    // number would fail.
    EXPECT_EQ(DrawSubsetFrom(mesh, 0, D3DXVECTOR3(0, 0, -5), red), red);
    EXPECT_EQ(DrawSubsetFrom(mesh, 1, D3DXVECTOR3(0, 0, -5), blue), kBlack);
    EXPECT_EQ(DrawSubsetFrom(mesh, 1, D3DXVECTOR3(5, 0, 0), blue), blue);
    EXPECT_EQ(DrawSubsetFrom(mesh, 0, D3DXVECTOR3(5, 0, 0), red), kBlack);
    EXPECT_EQ(DrawSubsetFrom(mesh, 7, D3DXVECTOR3(0, 0, -5), red), kBlack); // no such subset
    // The system-memory copy draws as well, straight from its own buffers.
    EXPECT_EQ(DrawSubsetFrom(system, 0, D3DXVECTOR3(0, 0, -5), red), red);

    mesh->Release();
    system->Release();
}

TEST_F(D3dxDevice, MeshWithoutAttributeTableDrawsEachRunOfItsSubset) {
    // Attributes 0, 1, 0 on three faces: subset 0 is two runs.
    ID3DXMesh* mesh = nullptr;
    // Three faces with nine vertices share no corners, so the index buffer is simply 0 to 8.
    // D3DFVF_XYZ is 12 bytes a vertex, the same as float[3], which lets the array be copied in one
    // piece.
    ASSERT_EQ(D3DXCreateMeshFVF(3, 9, D3DXMESH_MANAGED, D3DFVF_XYZ, device, &mesh), S_OK);
    float* v = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(0, (void**)&v), S_OK);
    // Three big triangles, each covering the centre, at different depths.
    const float tris[9][3] = {{-2, -2, 0}, {0, 2, 0},   {2, -2, 0}, {-2, -2, 1}, {0, 2, 1},
                              {2, -2, 1},  {-2, -2, 2}, {0, 2, 2},  {2, -2, 2}};
    std::memcpy(v, tris, sizeof tris);
    mesh->UnlockVertexBuffer();
    WORD* idx = nullptr;
    ASSERT_EQ(mesh->LockIndexBuffer(0, (void**)&idx), S_OK);
    for (WORD i = 0; i < 9; ++i)
        idx[i] = i;
    mesh->UnlockIndexBuffer();
    DWORD* attr = nullptr;
    ASSERT_EQ(mesh->LockAttributeBuffer(0, &attr), S_OK);
    attr[0] = 0;
    attr[1] = 1;
    attr[2] = 0;
    mesh->UnlockAttributeBuffer();
    // With culling off the winding of the triangles does not matter. The state lasts as long as
    // the device, which is one test.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    EXPECT_EQ(DrawSubsetFrom(mesh, 0, D3DXVECTOR3(0, 0, -5), 0xFF00FF00), 0xFF00FF00u);
    EXPECT_EQ(DrawSubsetFrom(mesh, 1, D3DXVECTOR3(0, 0, -5), 0xFFFFFFFF), 0xFFFFFFFFu);
    // No face carries attribute 2, and drawing such a subset still succeeds: DrawSubsetFrom
    // expects S_OK while nothing reaches the target.
    EXPECT_EQ(DrawSubsetFrom(mesh, 2, D3DXVECTOR3(0, 0, -5), 0xFFFFFFFF), kBlack);
    mesh->Release();
}

// ---------------------------------------------------------------------------
// Textures from files
// ---------------------------------------------------------------------------

std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
    // TempDir already ends in a separator. The file is written over if it exists, so two tests
    // that could run at once need different names.
    std::string path = testing::TempDir() + "d3dx9_" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// A 4x4 picture: left half opaque red, right half half-transparent blue.
std::vector<uint8_t> PngFile() {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = 4;
    png.height = 4;
    png.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> px;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // The colours are written as 0xAARRGGBB and pushed lowest byte first, which is the
            // blue, green, red, alpha order that PNG_FORMAT_BGRA expects. 0x800000FF becomes FF 00
            // 00 80.
            uint32_t c = x < 2 ? 0xFFFF0000u : 0x800000FFu;
            for (int k = 0; k < 4; ++k)
                px.push_back(uint8_t(c >> (8 * k)));
        }
    png_alloc_size_t size = 0;
    // With a null buffer the call only stores the needed size. The second call fills a buffer of
    // that size and sets `size` to the bytes really written, to which the vector is then cut. A
    // row stride of 0 means tightly packed rows.
    png_image_write_to_memory(&png, nullptr, &size, 0, px.data(), 0, nullptr);
    std::vector<uint8_t> out(size);
    png_image_write_to_memory(&png, out.data(), &size, 0, px.data(), 0, nullptr);
    out.resize(size);
    return out;
}

// Reads one texel of a level with 32 bits a texel, at y * Pitch + x * 4. The 16-bit and DXT levels
// in these tests have another layout, so they are locked and read directly instead.
DWORD TexelOf(IDirect3DTexture9* texture, UINT level, UINT x, UINT y) {
    D3DLOCKED_RECT lr;
    EXPECT_EQ(texture->LockRect(level, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    DWORD v;
    std::memcpy(&v, (BYTE*)lr.pBits + y * lr.Pitch + x * 4, 4);
    texture->UnlockRect(level);
    return v;
}

TEST_F(D3dxDevice, TextureFromPngHasAFullBoxFilteredChainInTheManagedPool) {
    std::string path = WriteTemp("picture.png", PngFile());
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(device, path.c_str(), &texture), S_OK);
    ASSERT_EQ(texture->GetLevelCount(), 3u); // 4x4, 2x2, 1x1
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(TexelOf(texture, 0, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(TexelOf(texture, 0, 3, 3), 0x800000FFu);
    // A level 1 texel averages a 2x2 block lying wholly in one half, so its colour is unmixed.
    // Only the 1x1 level blends them: alpha (255 + 128) / 2 = 191.5 goes up to 0xC0, and red and
    // blue, 255 / 2 = 127.5, go up to 0x80.
    EXPECT_EQ(TexelOf(texture, 1, 0, 1), 0xFFFF0000u);
    EXPECT_EQ(TexelOf(texture, 1, 1, 0), 0x800000FFu);
    EXPECT_EQ(TexelOf(texture, 2, 0, 0), 0xC0800080u); // the average of both halves
    texture->Release();

    // The extended call: one level, a 16-bit format, a colour key.
    D3DXIMAGE_INFO info;
    // The key is compared as a full ARGB colour, so its alpha of 0xFF has to match the opaque red
    // texels. The earlier texture was released above, which frees the pointer for reuse here.
    ASSERT_EQ(D3DXCreateTextureFromFileExA(device, path.c_str(), 0, 0, 1, 0, D3DFMT_A1R5G5B5,
                                           D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0xFFFF0000,
                                           &info, nullptr, &texture),
              S_OK);
    EXPECT_EQ(info.Width, 4u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_A1R5G5B5);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(texture->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(((const WORD*)lr.pBits)[0], 0x0000); // red was the key: transparent black
    // A1R5G5B5 keeps alpha in bit 15 and blue in the low five bits. Alpha 128 / 255 is just over
    // one half and becomes 1, blue 255 becomes 31, and together they make 0x801F.
    EXPECT_EQ(((const WORD*)lr.pBits)[3], 0x801F); // blue, alpha 0.5 rounds to 1
    texture->UnlockRect(0);
    texture->Release();
}

TEST_F(D3dxDevice, TextureFromDdsKeepsItsLevelsAndDxtData) {
    // 8x8 DXT1 with its 4x4 level: solid green blocks, then solid red.
    std::vector<uint8_t> f = {'D', 'D', 'S', ' '};
    // Appends a 32-bit value lowest byte first, the byte order of a DDS file, whatever the order
    // of the machine.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f.push_back(uint8_t(v >> (8 * i)));
    };
    // From here to the pixel data 31 words are written, 124 bytes in all, the size this first word
    // states. Adding or dropping one would shift the blocks that follow.
    put32(124);
    put32(0x21007);
    put32(8);
    put32(8);
    put32(0);
    put32(0);
    put32(2);
    for (int i = 0; i < 11; ++i)
        put32(0);
    put32(32);
    put32(4);
    put32(D3DFMT_DXT1);
    for (int i = 0; i < 5; ++i)
        put32(0);
    put32(0x401008);
    for (int i = 0; i < 4; ++i)
        put32(0);
    // A DXT1 block is 8 bytes for 4x4 texels, so the 8x8 level takes four blocks and the 4x4 level
    // one. The two levels differ in colour so that the checks can tell which one a result came
    // from.
    for (int b = 0; b < 4; ++b)
        f.insert(f.end(), {0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0});
    f.insert(f.end(), {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0});
    std::string path = WriteTemp("green.dds", f);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(device, path.c_str(), &texture), S_OK);
    // The file has 2 of the 4 levels of a full chain: the chain is rebuilt
    // from level 0, in 32 bits since DXT cannot be written texel by texel.
    ASSERT_EQ(texture->GetLevelCount(), 4u);
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    ASSERT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(TexelOf(texture, 0, 7, 7), 0xFF00FF00u);
    // The 1x1 level is green, not a trace of red, which shows that the file's own second level
    // took no part in the rebuilt chain.
    EXPECT_EQ(TexelOf(texture, 3, 0, 0), 0xFF00FF00u);
    texture->Release();

    // Asking for the file's levels keeps its DXT data as it is.
    ASSERT_EQ(D3DXCreateTextureFromFileExA(device, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT,
                                           D3DX_FROM_FILE, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                           D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                           &texture),
              S_OK);
    ASSERT_EQ(texture->GetLevelCount(), 2u);
    texture->GetLevelDesc(1, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_DXT1);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(texture->LockRect(1, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Byte 1 of the red block is 0xF8, while a green block has 0x07 there, so this is the file's
    // second level and not one made from the first.
    EXPECT_EQ(((const BYTE*)lr.pBits)[1], 0xF8);
    texture->UnlockRect(1);
    texture->Release();
}

TEST_F(D3dxDevice, BadTextureFilesCreateNothing) {
    std::vector<uint8_t> png = PngFile();
    // Half the file still begins with the PNG signature, so it is recognised as a PNG and fails in
    // decoding. The expected "PNG: " in the message relies on that.
    png.resize(png.size() / 2);
    const std::string missing = testing::TempDir() + "d3dx9_no_such_texture.png";
    const std::string truncated = WriteTemp("truncated.png", png);
    // `traced` is the start of the line expected on stderr and stops where a decoder's own wording
    // would follow. /dev/zero is expected to be turned down for its type, since reading it to the
    // end would never finish.
    struct Case {
        const char* what;
        std::string path;
        HRESULT hr;
        std::string traced;
    } cases[] = {
        {"missing", missing, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
         missing + ": cannot open the file (No such file or directory)"},
        {"no name", "", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
         "(no file name): cannot open the file"},
        {"truncated", truncated, D3DXERR_INVALIDDATA, truncated + ": PNG: "},
        {"not an image", DataPath("cube.x"), D3DXERR_INVALIDDATA, DataPath("cube.x") + ": "},
        {"a device", "/dev/zero", D3DXERR_INVALIDDATA,
         "/dev/zero: not a regular file (a character device)"},
    };
    for (const Case& c : cases) {
        // The pointer starts as a non-null dummy, so the check below proves that a failed call
        // writes null to it. It must not be released.
        IDirect3DTexture9* texture = (IDirect3DTexture9*)1;
        // The capture has to be closed by GetCapturedStderr before the next round starts another,
        // as only one can be open at a time.
        testing::internal::CaptureStderr();
        EXPECT_EQ(D3DXCreateTextureFromFileA(device, c.path.c_str(), &texture), c.hr) << c.what;
        std::string trace = testing::internal::GetCapturedStderr();
        EXPECT_EQ(texture, nullptr) << c.what;
        // rfind with position 0 can only match at the very start, so this tests that the trace
        // begins with the expected text.
        EXPECT_EQ(trace.rfind(c.traced, 0), 0u) << trace;
    }
}

// ---------------------------------------------------------------------------
// Filling textures in device memory
// ---------------------------------------------------------------------------

void DiscMask(D3DXVECTOR4* out, const D3DXVECTOR2* uv, const D3DXVECTOR2*, LPVOID) {
    // Moves the coordinates from 0..1 to -1..1 around the middle of the texture. At 64 texels,
    // texel i has its centre at (2i - 63) / 64.
    float x = (uv->x - 0.5f) * 2, y = (uv->y - 0.5f) * 2;
    // The limit is (31 / 32) squared, a circle of radius 31 texels on a 64-wide texture. Scaled by
    // 64 the test is a sum of two odd squares below 62 * 62 = 3844, which such a sum can never
    // equal, so no texel lies on the edge.
    float v = x * x + y * y < 0.9384765625f ? 1.0f : 0.0f;
    *out = D3DXVECTOR4(v, v, v, v);
}

TEST_F(D3dxDevice, FillTextureReachesARenderTargetInDeviceMemory) {
    IDirect3DTexture9* mask = nullptr;
    ASSERT_EQ(device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, &mask, nullptr),
              D3D_OK);
    // A default-pool render target cannot be locked like a managed texture, so the result is
    // checked through Read, which copies the surface to system memory.
    ASSERT_EQ(D3DXFillTexture(mask, DiscMask, nullptr), S_OK);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(mask->GetSurfaceLevel(0, &surface), D3D_OK);
    std::vector<DWORD> texels = Read(surface);
    surface->Release();
    mask->Release();
    int inside = 0;
    for (DWORD t : texels) {
        // The callback gives 1 or 0 in all four channels, so any other value would mean that
        // texels were blended or converted wrongly on the way.
        ASSERT_TRUE(t == 0 || t == 0xFFFFFFFFu);
        inside += t != 0;
    }
    EXPECT_EQ(inside, 3024);
    // In row 31 the scaled y is -1. Texel 0 has x = -63 and 3969 + 1 is over 3844, so it is
    // outside; texel 1 has x = -61 and 3721 + 1 is under it, so it is inside.
    EXPECT_EQ(texels[31 * 64 + 0], 0u);
    EXPECT_EQ(texels[31 * 64 + 1], 0xFFFFFFFFu);
}

} // namespace
