// The batch tool end to end: its command line and file errors with their exit
// codes, the messages it shares with the interactive program, and a whole
// bake of the analytic floor-and-wall scene, checked against the baker's own
// read-back and against the closed-form view factors.
//
// Sections:
//   helpers      the interactive program's messages, an observing baker
//   errors       wrong arguments, outputs in the way, missing and broken files
//   whole bake   the written maps against the baker and the analytic scene
#include "app/bake/bake_options.h"
#include "app/baker_app.h"
#include "platform/win/windows.h"
#include "tests/app/analytic_scene.h"
#include "tests/app/view_factor.h"
#include "tests/bake/image_readers.h"
#include "tests/bake/temp_folder.h"
#include "tests/bake/tool_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using testing::HasSubstr;

const std::string kEffect = RB_SOURCE_DIR "/media/hlsl.fx";

// A folder holding the analytic scene as "scene.x".
void WriteScene(const TempFolder& folder) {
    WriteText(folder / "scene.x", analytic::SceneText());
}

// ---------------------------------------------------------------------------
// helpers
// ---------------------------------------------------------------------------

// Runs the cwd change for the length of a scope.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path& folder) : old(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(old); }

private:
    std::filesystem::path old;
};

std::vector<std::string> boxTexts;

int CaptureBox(HWND, LPCSTR text, LPCSTR, UINT) {
    boxTexts.push_back(text != nullptr ? text : "");
    return IDOK;
}

// The texts of the message boxes that the interactive program's application
// object shows when it starts in `folder` with these files.
std::vector<std::string> InteractiveMessages(const TempFolder& folder, const char* model,
                                             const char* effect) {
    InFolder in(folder.Path());
    boxTexts.clear();
    ResetFrameworkStateForTesting();
    RbSetMessageBoxHook(CaptureBox);
    {
        BakerApp app;
        app.SetSceneFiles(model, effect);
        if (SUCCEEDED(app.Create(GetModuleHandleA(nullptr)))) {
            ADD_FAILURE() << "the baker started with " << model << " and " << effect;
            PostMessageA(app.window, WM_CLOSE, 0, 0);
            app.Run();
        }
    }
    RbSetMessageBoxHook(nullptr);
    return boxTexts;
}

// The baker, stopped in the first frame of the view with its own read-back
// of the display and radiance maps (through a system-memory texture) and a
// copy of the captured tables.
class ObservingBaker : public BakerApp {
public:
    // The tool's small window, for the same speed.
    ObservingBaker() {
        clientWidth = 64;
        clientHeight = 64;
    }

    std::vector<uint8_t> display; // A8R8G8B8, rows packed
    std::vector<uint8_t> radiance;
    std::vector<float> position; // [x][y][3] as the tables
    std::vector<float> normal;
    bool finished = false;

    HRESULT AdvanceFrame() override {
        const HRESULT hr = BakerApp::AdvanceFrame();
        if (phase == 2 && !finished) {
            finished = true;
            display = Read(pDisplayMap);
            radiance = Read(pRadianceMap);
            position.assign(&positionTable[0][0][0],
                            &positionTable[0][0][0] + kMapSize * kMapSize * 3);
            normal.assign(&normalTable[0][0][0], &normalTable[0][0][0] + kMapSize * kMapSize * 3);
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
        return hr;
    }

private:
    std::vector<uint8_t> Read(IDirect3DTexture9* target) {
        std::vector<uint8_t> bytes;
        IDirect3DTexture9* copy = nullptr;
        IDirect3DSurface9* from = nullptr;
        IDirect3DSurface9* to = nullptr;
        if (SUCCEEDED(device->CreateTexture(kMapSize, kMapSize, 1, 0, D3DFMT_A8R8G8B8,
                                            D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
            SUCCEEDED(target->GetSurfaceLevel(0, &from)) &&
            SUCCEEDED(copy->GetSurfaceLevel(0, &to)) &&
            SUCCEEDED(device->GetRenderTargetData(from, to))) {
            D3DLOCKED_RECT locked;
            if (SUCCEEDED(copy->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) {
                for (int y = 0; y < kMapSize; y++) {
                    const uint8_t* row = (const uint8_t*)locked.pBits + y * locked.Pitch;
                    bytes.insert(bytes.end(), row, row + kMapSize * 4);
                }
                copy->UnlockRect(0);
            }
        }
        for (IUnknown* p : {(IUnknown*)to, (IUnknown*)from, (IUnknown*)copy}) {
            if (p != nullptr) {
                p->Release();
            }
        }
        return bytes;
    }
};

// ---------------------------------------------------------------------------
// errors
// ---------------------------------------------------------------------------

TEST(BakeTool, HelpAndWrongArguments) {
    TempFolder folder;
    const ToolRun help = RunTool(folder, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, BakeUsage());
    EXPECT_EQ(help.err, "");

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--bogus"}, "radiance-bake: unknown option '--bogus'\n"},
        {{"--out"}, "radiance-bake: option '--out' needs a file name\n"},
        {{"map.x"}, "radiance-bake: unexpected argument 'map.x'\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool(folder, c.args);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  std::string(c.message) + "Try 'radiance-bake --help' for more information.\n");
    }
    EXPECT_TRUE(folder.Names().empty());
}

TEST(BakeTool, OutputsInTheWayStopItBeforeTheBake) {
    TempFolder folder;
    WriteScene(folder);
    WriteText(folder / "maps-normal.pfm", "old");
    const std::vector<std::string> scene = {"--model", "scene.x", "--effect", kEffect};

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--out", "lit.png", "--float-out", "maps"},
         "radiance-bake: 'maps-normal.pfm' exists (use --force to overwrite it)\n"},
        {{"--out", "none/lit.png"},
         "radiance-bake: cannot write to folder 'none': No such file or directory\n"},
        {{"--out", "scene.x/lit.png"},
         "radiance-bake: cannot write to folder 'scene.x': Not a directory\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = scene;
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = RunTool(folder, args);
        EXPECT_EQ(run.exitCode, 1) << c.message;
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"scene.x", "maps-normal.pfm"}));
    EXPECT_EQ(ReadText(folder / "maps-normal.pfm"), "old");
}

TEST(BakeTool, MissingOrBrokenFilesGiveTheProgramsOwnMessages) {
    TempFolder folder;
    WriteScene(folder);
    WriteText(folder / "broken.x", "xof 0303txt 0032\nMesh {\n 8;\n 1.0;");
    WriteText(folder / "broken.fx", "technique TShader { pass P0 { VertexShader = compile");

    struct Case {
        const char* model;
        const char* effect;
    };
    const Case cases[] = {
        {"absent.x", kEffect.c_str()},
        {"broken.x", kEffect.c_str()},
        {"scene.x", "absent.fx"},
        {"scene.x", "broken.fx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " with " + c.effect);
        const std::vector<std::string> expected = InteractiveMessages(folder, c.model, c.effect);
        ASSERT_FALSE(expected.empty());

        const ToolRun run = RunTool(folder, {"--model", c.model, "--effect", c.effect});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        for (const std::string& text : expected) {
            EXPECT_THAT(run.err, HasSubstr("radiance-bake: " + text));
        }
    }
    // Nothing written, not even the picture's temporary file.
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"scene.x", "broken.x", "broken.fx"}));
}

// ---------------------------------------------------------------------------
// whole bake
// ---------------------------------------------------------------------------

TEST(BakeTool, WholeBakeWritesWhatTheBakerHolds) {
    // The tool, through its own process, and meanwhile the same bake in this
    // process, read back by the test.
    TempFolder folder;
    WriteScene(folder);
    ToolProcess tool(folder, {"--model", "scene.x", "--effect", kEffect, "--out", "lit.png",
                              "--float-out", "maps", "--quiet"});
    TempFolder here;
    WriteScene(here);
    ResetFrameworkStateForTesting(); // before the constructor opens its pause
    ObservingBaker baker;
    {
        InFolder in(here.Path());
        baker.SetSceneFiles("scene.x", kEffect.c_str());
        ASSERT_TRUE(SUCCEEDED(baker.Create(GetModuleHandleA(nullptr))));
        baker.Run();
    }
    const ToolRun& run = tool.Wait();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"scene.x", "lit.png", "maps-normal.pfm",
                                                     "maps-position.pfm", "maps-radiance.pfm"}));
    ASSERT_TRUE(baker.finished);
    ASSERT_EQ(baker.display.size(), (size_t)kMapSize * kMapSize * 4);
    ASSERT_EQ(baker.radiance.size(), (size_t)kMapSize * kMapSize * 4);

    int covered = 0;
    for (int i = 0; i < kMapSize * kMapSize; i++) {
        const float* n = &baker.normal[i * 3];
        covered += n[0] != 0.0f || n[1] != 0.0f || n[2] != 0.0f;
    }
    // The floor's chart of 128 by 128 texels and the wall's of 96 by 48.
    EXPECT_EQ(covered, 128 * 128 + 96 * 48);
    int frames = 0, coveredSaid = 0, total = 0, consumed = 0;
    double seconds = -1.0;
    ASSERT_EQ(std::sscanf(run.out.c_str(), "%d frames in %lf s, %d of %d texels covered; %n",
                          &frames, &seconds, &coveredSaid, &total, &consumed),
              4)
        << run.out;
    EXPECT_EQ(frames, 65539);
    EXPECT_GE(seconds, 0.0);
    EXPECT_EQ(coveredSaid, covered);
    EXPECT_EQ(total, kMapSize * kMapSize);
    EXPECT_EQ(run.out.substr(consumed), "wrote lit.png, maps-position.pfm, maps-normal.pfm, "
                                        "maps-radiance.pfm\n");

    // The picture holds the display map's red, green and blue bytes.
    const DecodedPng png = DecodePng(ReadBytes(folder / "lit.png"));
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.width, kMapSize);
    ASSERT_EQ(png.height, kMapSize);
    EXPECT_EQ(png.channels, 3);
    int pngMismatches = 0;
    for (int i = 0; i < kMapSize * kMapSize; i++) {
        for (int c = 0; c < 3; c++) {
            pngMismatches += png.rgb[i * 3 + c] != baker.display[i * 4 + 2 - c];
        }
    }
    EXPECT_EQ(pngMismatches, 0);

    // The float maps hold the captured tables and the radiance map.
    const DecodedPfm position = DecodePfm(ReadBytes(folder / "maps-position.pfm"));
    const DecodedPfm normal = DecodePfm(ReadBytes(folder / "maps-normal.pfm"));
    const DecodedPfm radiance = DecodePfm(ReadBytes(folder / "maps-radiance.pfm"));
    ASSERT_TRUE(position.ok && normal.ok && radiance.ok);
    ASSERT_EQ(position.width, kMapSize);
    int floatMismatches = 0;
    for (int y = 0; y < kMapSize; y++) {
        for (int x = 0; x < kMapSize; x++) {
            const int texel = (y * kMapSize + x) * 3;
            const int table = (x * kMapSize + y) * 3;
            for (int c = 0; c < 3; c++) {
                floatMismatches += position.rgb[texel + c] != baker.position[table + c];
                floatMismatches += normal.rgb[texel + c] != baker.normal[table + c];
                floatMismatches += radiance.rgb[texel + c] !=
                                   baker.radiance[(y * kMapSize + x) * 4 + 2 - c] / 255.0f;
            }
        }
    }
    EXPECT_EQ(floatMismatches, 0);

    // The written values against the closed form: every floor texel's
    // surface point sees the sky but for the wall.
    int checked = 0;
    for (int r = analytic::kFloorTexel0; r < analytic::kFloorTexel0 + analytic::kFloorTexels; r++) {
        for (int c = analytic::kFloorTexel0; c < analytic::kFloorTexel0 + analytic::kFloorTexels;
             c++) {
            double x, z;
            analytic::FloorPoint(c, r, &x, &z);
            const double h = analytic::kWallHeight;
            const double expected =
                1.0 - viewfactor::PointToPolygon(
                          {x, 0, z}, {0, 1, 0}, {{-1, 0, -1}, {-1, 0, 1}, {-1, h, 1}, {-1, h, -1}});
            const double written = png.rgb[(r * kMapSize + c) * 3] / 255.0;
            EXPECT_LE(std::fabs(written - expected), 2.0 / 255.0 + 0.02 * expected)
                << "texel (" << c << ", " << r << ") written " << written << " expected "
                << expected;
            checked++;
        }
    }
    EXPECT_EQ(checked, analytic::kFloorTexels * analytic::kFloorTexels);
}

} // namespace
