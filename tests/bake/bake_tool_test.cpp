// The batch tool end to end: its command line and file errors with their exit
// codes, the inputs it refuses with their messages, and a whole bake of the
// analytic floor-and-wall scene, checked against the baker's own read-back
// and against the closed-form view factors.
//
// Sections:
//   helpers      a scope in another folder, an observing baker
//   errors       wrong arguments, outputs in the way, missing and broken files
//   whole bake   the written maps against the baker and the analytic scene
#include "app/bake/bake_options.h"
#include "app/bake/map_images.h"
#include "app/baker_app.h"
#include "platform/win/windows.h"
#include "tests/app/analytic_scene.h"
#include "tests/app/view_factor.h"
#include "tests/bake/image_readers.h"
#include "tests/bake/png_raw.h"
#include "tests/bake/temp_folder.h"
#include "tests/bake/tool_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/stat.h>

namespace {

using testing::HasSubstr;

// The macro is a string literal joined to the rest at compile time. The tests name the effect by
// this path because the tool runs in a temporary folder, where a short name would not find it.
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
    // The old folder is saved in the initialiser, before the body changes it; the other way round
    // the destructor would return to the wrong place.
    explicit InFolder(const std::filesystem::path& folder) : old(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    // Runs on every way out of the scope, also when a failed ASSERT returns from the test early,
    // so later tests start in the usual folder.
    ~InFolder() { std::filesystem::current_path(old); }

private:
    std::filesystem::path old;
};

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

    // Four bytes a texel in memory order blue, green, red, alpha. Texel (x, y) starts at (y *
    // kMapSize + x) * 4, so its red byte is at offset 2 from there.
    std::vector<uint8_t> display; // A8R8G8B8, rows packed
    std::vector<uint8_t> radiance;
    // Column first, unlike the two maps above: the entry of texel (x, y) starts at (x * kMapSize +
    // y) * 3. Comparisons with an image have to swap the two indices.
    std::vector<float> position; // [x][y][3] as the tables
    std::vector<float> normal;
    // Makes the read-back happen once, and tells the test that the vectors were filled at all.
    bool finished = false;

    HRESULT AdvanceFrame() override {
        // The base class goes first, so the phase tested below is the one this frame has led to.
        const HRESULT hr = BakerApp::AdvanceFrame();
        if (phase == 2 && !finished) {
            // Set before the close request is posted: frames that still run until the message is
            // handled must not read the maps again.
            finished = true;
            display = Read(pDisplayMap);
            radiance = Read(pRadianceMap);
            // The table is one contiguous block, so the address of its first float plus kMapSize *
            // kMapSize * 3 is its end.
            position.assign(&positionTable[0][0][0],
                            &positionTable[0][0][0] + kMapSize * kMapSize * 3);
            normal.assign(&normalTable[0][0][0], &normalTable[0][0][0] + kMapSize * kMapSize * 3);
            // Posted rather than sent, so this frame returns normally and the message loop closes
            // the window afterwards, which lets Run() return to the test.
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
        return hr;
    }

private:
    // A render target in video memory cannot be locked directly, so its top level is copied into a
    // system-memory texture of the same size and format, which can. If any step fails the result
    // is empty, and the test notices this by its size.
    std::vector<uint8_t> Read(IDirect3DTexture9* target) {
        std::vector<uint8_t> bytes;
        IDirect3DTexture9* copy = nullptr;
        IDirect3DSurface9* from = nullptr;
        IDirect3DSurface9* to = nullptr;
        // The chain stops at the first failure and leaves the later pointers null, which the
        // release loop below relies on.
        if (SUCCEEDED(device->CreateTexture(kMapSize, kMapSize, 1, 0, D3DFMT_A8R8G8B8,
                                            D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
            SUCCEEDED(target->GetSurfaceLevel(0, &from)) &&
            SUCCEEDED(copy->GetSurfaceLevel(0, &to)) &&
            SUCCEEDED(device->GetRenderTargetData(from, to))) {
            D3DLOCKED_RECT locked;
            if (SUCCEEDED(copy->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) {
                for (int y = 0; y < kMapSize; y++) {
                    // Pitch is the distance between rows in bytes and may exceed kMapSize * 4.
                    // Stepping by it but copying only 256 * 4 = 1024 bytes drops any filler at the
                    // end of a row.
                    const uint8_t* row = (const uint8_t*)locked.pBits + y * locked.Pitch;
                    bytes.insert(bytes.end(), row, row + kMapSize * 4);
                }
                copy->UnlockRect(0);
            }
        }
        // One loop serves success and failure alike: the surfaces go before the texture they
        // belong to, and whatever was not created is skipped.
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
    // Left empty on purpose: the last check of the test shows that neither the help nor a wrong
    // argument creates a file.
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
        // Exit code 2 stands for a wrong command line; the tests further down expect 1 for files
        // that cannot be used.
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
    // Model and effect are both usable, so each refusal below can only come from the output
    // arguments added to them.
    const std::vector<std::string> scene = {"--model", "scene.x", "--effect", kEffect};

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The first case asks for four files of which only the normal map is in the way. The third
    // uses the model file as if it were a folder, which gives another system error than the
    // missing folder of the second.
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
        // Compared whole, not by its beginning, so the refusal has to be the only thing the tool
        // says.
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"scene.x", "maps-normal.pfm"}));
    EXPECT_EQ(ReadText(folder / "maps-normal.pfm"), "old");
}

// The analytic scene with its part `block` ("MeshNormals", ...) left out.
std::string SceneWithout(const std::string& block) {
    // Cuts from the block's name up to and including the first "}\n" after it, so the block must
    // not hold a nested one. With a name the scene lacks, `start` is npos and erase throws instead
    // of returning the scene unchanged.
    std::string text = analytic::SceneText();
    const size_t start = text.find(block + " {");
    const size_t end = text.find("}\n", start);
    return text.erase(start, end + 2 - start);
}

// The analytic scene with its first vertex at `position` ("x;y;z;").
std::string SceneWithFirstVertex(const std::string& position) {
    std::string text = analytic::SceneText();
    // The first ";\n" after the mesh header ends the vertex count, and the 2 steps over it to the
    // first vertex. The replaced text runs up to the comma between vertices, which stays, so
    // `position` needs its own closing semicolon.
    const size_t start = text.find(";\n", text.find("Mesh Analytic {")) + 2;
    return text.replace(start, text.find(',', start) - start, position);
}

// The analytic scene whose material names the texture `name`.
std::string SceneWithTexture(const std::string& name) {
    std::string text = analytic::SceneText();
    // The end of the material's last colour, followed by the three braces that close the material
    // and the two blocks around it. The replacement has four, since the texture block goes inside
    // the material and closes first.
    const std::string material = "0.0;0.0;0.0;;\n}\n}\n}\n";
    // Searched from the end, because the same run of text has to be the one that finishes the
    // scene.
    return text.replace(text.rfind(material), material.size(),
                        "0.0;0.0;0.0;;\nTextureFilename {\n\"" + name + "\";\n}\n}\n}\n}\n");
}

// The program's effect with `from` replaced by `to` once.
std::string EffectWith(const std::string& from, const std::string& to) {
    std::string text = ReadText(kEffect);
    const size_t at = text.find(from);
    // An empty string reports that `from` is no longer in the effect. The caller asserts on it, so
    // an edited effect cannot turn a case into a test of the unchanged shader.
    return at == std::string::npos ? "" : text.replace(at, from.size(), to);
}

// The program's effect cut after its first `passes` passes.
std::string EffectWithPasses(int passes) {
    std::string text = ReadText(kEffect);
    // Passes count from 0, so for 2 the cut falls just before "pass P2" and keeps P0 and P1. The
    // brace added below closes the technique again.
    const size_t cut = text.find("    pass P" + std::to_string(passes));
    return text.substr(0, cut) + "}\n";
}

// Half of a PNG file.
std::string TruncatedPng() {
    RgbImage8 image;
    image.width = image.height = 64;
    image.rgb.assign(64 * 64 * 3, 0x80);
    for (size_t i = 0; i < image.rgb.size(); i++) {
        // The cast keeps the low byte, so the samples wrap: i = 37 gives 259, stored as 3.
        image.rgb[i] = (uint8_t)(i * 7);
    }
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(EncodePng(image, &bytes, &error)) << error;
    // The first half still begins with the PNG signature, so the file is taken for a PNG and fails
    // only while it is being decoded.
    return std::string(bytes.begin(), bytes.begin() + (long)bytes.size() / 2);
}

// A FIFO that nobody writes to.
void MakeFifo(const std::string& path) {
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
}

TEST(BakeTool, InputsTheBakeCannotUseAreRefusedWithOneMessageNamingTheFile) {
    TempFolder folder;
    WriteScene(folder);
    const std::string effect = folder / "bake.fx";
    // A good effect for the cases with a bad model. The cases with a bad effect use the good
    // scene.x in turn, so each message has one possible cause.
    WriteText(effect, ReadText(kEffect));
    // Most entries spoil one thing in otherwise good input. The triangle of outside.obj is sound,
    // but its texture coordinates run from 2 to 3, off the map. `static` takes mWVP out of the
    // effect's parameters while the shaders still compile. The loop bound of 2000000000 fits an
    // int, so it is the loop's length that is refused and not the number.
    const std::map<std::string, std::string> files = {
        {"broken.x", "xof 0303txt 0032\nMesh {\n 8;\n 1.0;"},
        {"no-uv.x", SceneWithout("MeshTextureCoords")},
        {"nan.x", SceneWithFirstVertex("nan;0;0;")},
        {"far.x", SceneWithFirstVertex("-2e7;0;0;")},
        {"outside.obj", "v 0 0 0\nv 1 0 0\nv 0 0 1\nvt 2 2\nvt 3 2\nvt 2 3\nf 1/1 2/2 3/3\n"},
        {"garbage.gltf", "{\"asset\": "},
        {"empty.fx", ""},
        {"broken.fx", "technique TShader { pass P0 { VertexShader = compile"},
        {"other.fx", EffectWith("technique TShader", "technique Other")},
        {"two-passes.fx", EffectWithPasses(2)},
        {"no-gather.fx", EffectWith("VertexShader = compile vs_2_0 HemisphereVS();\n"
                                    "        PixelShader = compile ps_2_0 OccluderPS();",
                                    "VertexShader = NULL;\n        PixelShader = NULL;")},
        {"no-camera.fx", EffectWith("float4x4 mWVP;", "static float4x4 mWVP = 0;")},
        {"long-loop.fx", EffectWith("j < 8", "j < 2000000000")},
    };
    for (const auto& [name, text] : files) {
        // Only empty.fx may be empty; anywhere else it means that EffectWith did not find its
        // text.
        ASSERT_FALSE(text.empty() && name != "empty.fx") << name;
        WriteText(folder / name, text);
    }
    // Folders whose names end like a model and an effect, so the extension alone cannot decide
    // what is a file.
    std::filesystem::create_directory(folder / "folder.x");
    std::filesystem::create_directory(folder / "folder.fx");
    MakeFifo(folder / "fifo.x");
    MakeFifo(folder / "fifo.fx");

    struct Case {
        std::string model;
        std::string effect;
        std::string message; // the first line, after "radiance-bake: "
        bool more = false;   // the compiler's messages go on with the source line
    };
    // A message may stop early, as "cannot read the model (" does, where the rest is a parser's
    // own wording. Only the beginning of the output is compared with it.
    const Case cases[] = {
        {"absent.x", effect, "absent.x: no such file (looked in the current folder)"},
        {"folder.x", effect, "folder.x: not a regular file (a folder)"},
        {"fifo.x", effect, "fifo.x: not a regular file (a FIFO)"},
        {"/dev/zero", effect, "/dev/zero: not a regular file (a character device)"},
        {"broken.x", effect, "broken.x: Mesh not closed at line 4 (found the end of the data)"},
        {"no-uv.x", effect,
         "no-uv.x: the model has no texture coordinates (a MeshTextureCoords object): they "
         "place each surface on the map"},
        {"nan.x", effect, "nan.x: expected a finite number at line 4 (found 'nan')"},
        {"far.x", effect,
         "far.x: 1 vertex has a coordinate beyond 1e+07, the first (-2e+07, 0, 0); the bake "
         "handles coordinates up to 1e+07 in magnitude"},
        {"outside.obj", effect,
         "outside.obj: texture coordinate set 0 places no triangle over a texel centre of the "
         "256x256 map: nothing to bake"},
        {"garbage.gltf", effect, "garbage.gltf: cannot read the model ("},
        {"scene.x", "absent.fx", "absent.fx: cannot open the file (No such file or directory)"},
        {"scene.x", "folder.fx", "folder.fx: not a regular file (a folder)"},
        {"scene.x", "fifo.fx", "fifo.fx: not a regular file (a FIFO)"},
        {"scene.x", "/dev/zero", "/dev/zero: not a regular file (a character device)"},
        {"scene.x", "empty.fx",
         "empty.fx: no technique 'TShader' (the bake draws with its passes 0 to 3)"},
        {"scene.x", "other.fx",
         "other.fx: no technique 'TShader' (the bake draws with its passes 0 to 3)"},
        {"scene.x", "two-passes.fx",
         "two-passes.fx: technique 'TShader' has 2 passes; the bake needs passes 0 to 3 "
         "(capture, gather, reduction, final copy)"},
        {"scene.x", "no-gather.fx",
         "no-gather.fx: technique 'TShader': pass 1 (the gather) has neither a vertex nor a "
         "pixel shader"},
        {"scene.x", "no-camera.fx", "no-camera.fx: no parameter 'mWVP' (the texel camera)"},
        {"scene.x", "broken.fx", "broken.fx(1,", true},
        {"scene.x", "long-loop.fx", "long-loop.fx(", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model + " with " + c.effect);
        // A tool that opened a FIFO would wait for a writer for ever.
        const ToolRun run = RunTool(folder, {"--model", c.model, "--effect", c.effect}, 120);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        const std::string expected = "radiance-bake: " + c.message;
        // On a longer output substr cuts to the expected length; on a shorter one it returns what
        // there is, and the comparison fails.
        EXPECT_EQ(run.err.substr(0, expected.size()), expected) << run.err;
        // One message, and nothing but the tool's own.
        const size_t lines = std::count(run.err.begin(), run.err.end(), '\n');
        if (c.more) {
            EXPECT_GT(lines, 1u) << run.err;
        } else {
            EXPECT_EQ(lines, 1u) << run.err;
        }
        // The search starts at 1 to pass over the prefix at 0, so any hit is a second message.
        EXPECT_EQ(run.err.find("radiance-bake:", 1), std::string::npos) << run.err;
        EXPECT_EQ(run.err.back(), '\n');
    }
    // The loop's message is the compiler's own.
    const ToolRun loop = RunTool(folder, {"--model", "scene.x", "--effect", "long-loop.fx"});
    EXPECT_THAT(loop.err, HasSubstr("error: loop runs"));
    // A set the model does not have.
    const ToolRun set =
        RunTool(folder, {"--model", "scene.x", "--effect", effect, "--uv-set", "1"});
    // Sets count from 0, so 1 asks for a second set and the scene has only set 0.
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_EQ(set.err, "radiance-bake: scene.x: no texture coordinate set 1: the model has 1 "
                       "(set 0)\n");
    // Nothing written, not even the picture's temporary file.
    std::set<std::string> expected = {"scene.x",   "bake.fx", "folder.x",
                                      "folder.fx", "fifo.x",  "fifo.fx"};
    // Together with the names above these are exactly the entries the test made itself, so any
    // output of the runs would break the equality.
    for (const auto& entry : files) {
        expected.insert(entry.first);
    }
    EXPECT_EQ(folder.Names(), expected);
}

// What the tool can still bake is said before the bake, and the bake goes
// on: here into an effect it refuses, so that no whole bake is needed.
TEST(BakeTool, NotesAndWarningsAboutTheModelComeFirst) {
    TempFolder folder;
    // An empty effect compiles to no technique, so every run ends in the same refusal, after the
    // model and its texture have been looked at.
    WriteText(folder / "empty.fx", "");
    const std::map<std::string, std::string> files = {
        {"no-normals.x", SceneWithout("MeshNormals")},
        {"no-texture.x", SceneWithTexture("absent.png")},
        {"cut-texture.x", SceneWithTexture("cut.png")},
        {"fifo-texture.x", SceneWithTexture("fifo.png")},
        {"cut.png", TruncatedPng()},
    };
    for (const auto& [name, text] : files) {
        WriteText(folder / name, text);
    }
    MakeFifo(folder / "fifo.png");
    const std::string refused =
        "radiance-bake: empty.fx: no technique 'TShader' (the bake draws with its passes 0 to 3)\n";
    struct Case {
        std::string model;
        std::string first; // the first line
    };
    // The cut-texture line has no line end because the decoder's reason follows it; the count of
    // lines below still holds it to one line.
    const Case cases[] = {
        {"no-normals.x", "radiance-bake: note: no-normals.x: the model has no normals; they are "
                         "made from the faces, smooth where they meet at less than 60 degrees\n"},
        {"no-texture.x", "radiance-bake: warning: no-texture.x: texture 'absent.png': no such "
                         "file (looked beside the model in '.', in the current folder)\n"},
        {"cut-texture.x", "radiance-bake: warning: cut-texture.x: texture 'cut.png': PNG: "},
        {"fifo-texture.x",
         "radiance-bake: warning: fifo-texture.x: texture 'fifo.png': not a regular file (a "
         "FIFO)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const ToolRun run = RunTool(folder, {"--model", c.model, "--effect", "empty.fx"}, 120);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.substr(0, c.first.size()), c.first) << run.err;
        // One note or warning and one refusal. With the checks of the beginning and the end, this
        // leaves no room for a third message.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
        EXPECT_TRUE(run.err.ends_with(refused)) << run.err;
    }
}

// ---------------------------------------------------------------------------
// whole bake
// ---------------------------------------------------------------------------

TEST(BakeTool, WholeBakeWritesWhatTheBakerHolds) {
    // The tool, through its own process, and meanwhile the same bake in this
    // process, read back by the test.
    TempFolder folder;
    WriteScene(folder);
    // The constructor only starts the tool, and Wait() below collects it, so both bakes run side
    // by side. Padding is 0 because the picture is compared byte by byte with a display map read
    // straight from the baker.
    ToolProcess tool(folder, {"--model", "scene.x", "--effect", kEffect, "--out", "lit.png",
                              "--float-out", "maps", "--padding", "0", "--quiet"});
    TempFolder here;
    WriteScene(here);
    ResetFrameworkStateForTesting(); // before the constructor opens its pause
    ObservingBaker baker;
    {
        // The baker gets the relative name scene.x, so this process has to be in that folder while
        // it loads and runs. The inner block restores the old folder before the files are
        // compared.
        InFolder in(here.Path());
        baker.SetSceneFiles("scene.x", kEffect.c_str());
        ASSERT_TRUE(SUCCEEDED(baker.Create(GetModuleHandleA(nullptr))));
        // Returns once the observing baker has its copies and has posted the close message.
        baker.Run();
    }
    const ToolRun& run = tool.Wait();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"scene.x", "lit.png", "maps-normal.pfm",
                                                     "maps-position.pfm", "maps-radiance.pfm"}));
    ASSERT_TRUE(baker.finished);
    // Read() returns nothing when it fails, so the sizes have to be checked before the loops below
    // index into the vectors.
    ASSERT_EQ(baker.display.size(), (size_t)kMapSize * kMapSize * 4);
    ASSERT_EQ(baker.radiance.size(), (size_t)kMapSize * kMapSize * 4);

    int covered = 0;
    for (int i = 0; i < kMapSize * kMapSize; i++) {
        const float* n = &baker.normal[i * 3];
        // The order of the table does not matter for a count, so it is walked straight through.
        covered += n[0] != 0.0f || n[1] != 0.0f || n[2] != 0.0f;
    }
    // The floor's chart of 128 by 128 texels and the wall's of 96 by 48.
    EXPECT_EQ(covered, 128 * 128 + 96 * 48);
    int frames = 0, coveredSaid = 0, total = 0, consumed = 0;
    double seconds = -1.0;
    int twice = -1;
    // %n stores how many characters were read but does not count as a conversion, hence 5 for six
    // targets. If the text breaks off before it, `consumed` stays 0 and the comparison of the
    // remaining text fails.
    ASSERT_EQ(std::sscanf(run.out.c_str(),
                          "%d frames in %lf s, %d of %d texels covered, %d claimed twice; %n",
                          &frames, &seconds, &coveredSaid, &total, &twice, &consumed),
              5)
        << run.out;
    EXPECT_EQ(twice, 0);
    // One gather frame for each of the 256 * 256 = 65536 texels, and 3 capture frames.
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
    EXPECT_EQ(png.channels, 4);
    const RawPng raw = DecodeRawPng(ReadBytes(folder / "lit.png"));
    ASSERT_TRUE(raw.ok);
    // Mismatches are counted and checked once, so a wrong map gives one failure and not one for
    // each of 65536 texels.
    int pngMismatches = 0, alphaMismatches = 0;
    for (int i = 0; i < kMapSize * kMapSize; i++) {
        for (int c = 0; c < 3; c++) {
            // The picture stores red first and the read-back blue first, so channel c is at byte 2
            // - c: red, c = 0, comes from byte 2.
            pngMismatches += png.rgb[i * 3 + c] != baker.display[i * 4 + 2 - c];
        }
        // Coverage as alpha: texel i is column i % 256 of row i / 256.
        const float* n = &baker.normal[((i % kMapSize) * kMapSize + i / kMapSize) * 3];
        const bool covered = n[0] != 0.0f || n[1] != 0.0f || n[2] != 0.0f;
        alphaMismatches += raw.samples[i * 4 + 3] != (covered ? 255 : 0);
    }
    EXPECT_EQ(pngMismatches, 0);
    EXPECT_EQ(alphaMismatches, 0);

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
            // Row and column change places here: x = 2, y = 1 is texel 258 in the file but entry
            // 513 in the table.
            const int table = (x * kMapSize + y) * 3;
            for (int c = 0; c < 3; c++) {
                floatMismatches += position.rgb[texel + c] != baker.position[table + c];
                floatMismatches += normal.rgb[texel + c] != baker.normal[table + c];
                // The radiance map holds bytes, and the file holds each as a fraction of 255. The
                // comparison is exact, so the writer must do the same single-precision division.
                floatMismatches += radiance.rgb[texel + c] !=
                                   baker.radiance[(y * kMapSize + x) * 4 + 2 - c] / 255.0f;
            }
        }
    }
    EXPECT_EQ(floatMismatches, 0);

    // The written values against the closed form: every floor texel's
    // surface point sees the sky but for the wall.
    int checked = 0;
    // Only the floor's chart is walked, r as the row and c as the column of the map.
    for (int r = analytic::kFloorTexel0; r < analytic::kFloorTexel0 + analytic::kFloorTexels; r++) {
        for (int c = analytic::kFloorTexel0; c < analytic::kFloorTexel0 + analytic::kFloorTexels;
             c++) {
            double x, z;
            analytic::FloorPoint(c, r, &x, &z);
            const double h = analytic::kWallHeight;
            // The wall is the rectangle at x = -1, from z = -1 to 1 and from the floor up to h.
            // Its view factor from a floor point facing up is the share of light it blocks, and
            // the rest is sky.
            const double expected =
                1.0 - viewfactor::PointToPolygon(
                          {x, 0, z}, {0, 1, 0}, {{-1, 0, -1}, {-1, 0, 1}, {-1, h, 1}, {-1, h, -1}});
            const double written = png.rgb[(r * kMapSize + c) * 3] / 255.0;
            // Two byte steps for rounding plus 2 percent of the value. For an expected 0.5 that is
            // 0.0078 + 0.01, between 4 and 5 byte steps.
            EXPECT_LE(std::fabs(written - expected), 2.0 / 255.0 + 0.02 * expected)
                << "texel (" << c << ", " << r << ") written " << written << " expected "
                << expected;
            checked++;
        }
    }
    // Guards against loops that never ran, which would pass without comparing anything.
    EXPECT_EQ(checked, analytic::kFloorTexels * analytic::kFloorTexels);
}

} // namespace
