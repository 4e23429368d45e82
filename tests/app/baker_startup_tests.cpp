// Start-up when the constructor could not allocate the mesh or the font
// object: Create ends with the out-of-memory report, on a model and an effect
// that would otherwise load, instead of using the missing object.
//
// The allocations are refused by this program's own replacement of the
// non-throwing operator new, armed for the objects' sizes while the
// application object is built.
#include "analytic_scene.h"
#include "app/baker_app.h"
#include "program_folder.h"

#include "platform/win/windows.h"
#include "scene/mesh_model.h"
#include "scene/texture_font.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Sizes whose next non-throwing allocation is refused; 0 refuses nothing.
std::size_t refuseSize[2] = {0, 0};

} // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    for (std::size_t& refused : refuseSize) {
        if (refused != 0 && refused == size) {
            refused = 0;
            return nullptr;
        }
    }
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

namespace fs = std::filesystem;

struct Box {
    std::string text, caption;
};
std::vector<Box> boxes;

int RecordBox(HWND, LPCSTR text, LPCSTR caption, UINT) {
    boxes.push_back({text ? text : "", caption ? caption : ""});
    return IDOK;
}

class Probe : public BakerApp {
public:
    bool HasMesh() const { return pMesh != nullptr; }
    bool HasFont() const { return pFont != nullptr; }
};

struct RefusedCase {
    const char* name;
    bool refuseMesh;
    bool refuseFont;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class BakerStartUp : public ::testing::TestWithParam<RefusedCase> {
protected:
    void SetUp() override {
        boxes.clear();
        folder.emplace("startup", RecordBox);
        folder->WriteAnalyticScene();
    }
    void TearDown() override { folder.reset(); }
    std::optional<program_folder::ProgramFolder> folder;
};

TEST_P(BakerStartUp, RefusedSceneObjectEndsStartUpWithTheOutOfMemoryReport) {
    const RefusedCase& c = GetParam();
    ASSERT_NE(sizeof(MeshModel), sizeof(TextureFont));
    refuseSize[0] = c.refuseMesh ? sizeof(MeshModel) : 0;
    refuseSize[1] = c.refuseFont ? sizeof(TextureFont) : 0;
    std::optional<Probe> app;
    app.emplace();
    refuseSize[0] = refuseSize[1] = 0;
    ASSERT_EQ(app->HasMesh(), !c.refuseMesh);
    ASSERT_EQ(app->HasFont(), !c.refuseFont);

    EXPECT_EQ(app->Create(GetModuleHandleA(nullptr)), E_OUTOFMEMORY);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Not enough memory.\n\nThis sample will now exit.");
    EXPECT_EQ(boxes[0].caption, "main");
    // The report closed the window; no device was created.
    EXPECT_EQ(app->window, nullptr);
    EXPECT_EQ(app->device, nullptr);
    EXPECT_EQ(app->d3d, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Baker, BakerStartUp,
                         ::testing::Values(RefusedCase{"Mesh", true, false},
                                           RefusedCase{"Font", false, true},
                                           RefusedCase{"Both", true, true}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
