// The two command-line tools end to end: accuracy_report on maps written as
// the batch tool writes them, with its errors and exit codes, and
// accuracy_scenes.
#include "app/bake/map_images.h"
#include "tests/reference/scene_geometry.h"
#include "tests/reference/sky_reference.h"
#include "tests/reference/test_scenes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;

// An exitCode of -1 means that no normal exit was seen. It cannot be mistaken for a real code,
// since those run from 0 to 255.
struct ToolRun {
    int exitCode = -1;
    std::string out, err;
};

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// comparison in the test and not as an error here.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement. The bytes
// are on disk before a tool is started on them.
void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

void WritePfm(const fs::path& path, const RgbImageF& image) {
    const std::vector<uint8_t> bytes = EncodePfm(image);
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

class Tools : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's files.
        // Tests within one process run in turn, and TearDown empties the folder between them.
        folder = fs::temp_directory_path() / ("rb-report-" + std::to_string(getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // The program with `args` (each single-quoted), its output captured.
    ToolRun Start(const char* program, const std::vector<std::string>& args) {
        // The quotes keep spaces in paths from splitting an argument. An argument must not itself
        // hold a single quote, which would end the quoting early.
        std::string command = std::string("'") + program + "'";
        for (const std::string& arg : args) {
            command += " '" + arg + "'";
        }
        // Each run overwrites the files "out" and "err" of the one before, so those two names are
        // taken in the folder and must not be used for test data.
        command += " >'" + (folder / "out").string() + "' 2>'" + (folder / "err").string() + "'";
        const int status = std::system(command.c_str());
        ToolRun run;
        // std::system gives a wait status, not the exit code: on Linux an exit with 2 arrives as
        // 512, and WEXITSTATUS turns it back into 2.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = ReadFile(folder / "out");
        run.err = ReadFile(folder / "err");
        return run;
    }

    fs::path folder;
};

TEST_F(Tools, ReportReadsTheBatchToolsMapsTheRightWayUp) {
    // The patch scene's own capture, and as its "bake" the reference itself
    // at the tool's ray count: every texel must agree exactly, which it only
    // does if the maps come back in the rows and columns they were written.
    scenes::AccuracyScene scene;
    std::string error;
    ASSERT_TRUE(scenes::MakeScene("patch", &scene, &error)) << error;
    SceneGeometry geometry;
    ASSERT_TRUE(SceneGeometryFromBytes(scene.xText, &geometry, &error));
    const SkyReference reference(geometry);
    // The 64 here must equal the --rays value passed below. With another count the directions
    // differ, and so would the values.
    const TexelMap expected = reference.Map(scene.built.position, scene.built.normal, 64);
    RgbImageF radiance{expected.width, expected.height,
                       std::vector<float>(expected.values.size() * 3, 0.0f)};
    for (size_t i = 0; i < expected.values.size(); i++) {
        // Texels where the reference is NaN keep the 0 of the fill. The others become grey, with
        // the same value in all three channels.
        if (!std::isnan(expected.values[i])) {
            std::fill_n(&radiance.rgb[i * 3], 3, expected.values[i]);
        }
    }
    // One texel 0.25 too bright, to be found by its column and row.
    const Chart& floor = scene.floorChart;
    // The two offsets differ, so a map that is flipped or transposed reports other coordinates.
    // The floor chart has to be at least 4 texels wide and 41 high.
    const int column = floor.column + 3, row = floor.row + 40;
    // Red alone is raised. The maximum expected below is the full 0.2500, where a mean over the
    // channels would give 0.0833.
    radiance.rgb[((size_t)row * radiance.width + column) * 3] += 0.25f;

    WriteFile(folder / "patch.x", scene.xText);
    WritePfm(folder / "m-position.pfm", scene.built.position);
    WritePfm(folder / "m-normal.pfm", scene.built.normal);
    WritePfm(folder / "m-radiance.pfm", radiance);
    const std::string texel = std::to_string(column) + "," + std::to_string(row);
    const ToolRun run =
        Start(RB_ACCURACY_REPORT, {"--rays", "64", "--diff", (folder / "d.png").string(), "--texel",
                                   texel, (folder / "patch.x").string(), (folder / "m").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Both charts are expected to be covered in full, so the count is the sum of their areas,
    // without the empty texels around them.
    const int texels =
        floor.width * floor.height + scene.built.charts[1].width * scene.built.charts[1].height;
    char line[200];
    std::snprintf(line, sizeof line, "max 0.2500 at (%d, %d)", column, row);
    EXPECT_THAT(run.out, StartsWith("texels " + std::to_string(texels) + "  rms "));
    EXPECT_THAT(run.out, HasSubstr(line));
    // One wrong texel must not reach the 99th percentile. The floor alone has at least 4 * 41 =
    // 164 texels, so it is less than 1% of them.
    EXPECT_THAT(run.out, HasSubstr("p99 0.0000"));
    char detail[200];
    const float* p = &scene.built.position.rgb[((size_t)row * radiance.width + column) * 3];
    std::snprintf(detail, sizeof detail, "texel (%d, %d): point (%.5f, %.5f, %.5f)", column, row,
                  p[0], p[1], p[2]);
    EXPECT_THAT(run.out, HasSubstr(detail));
    const std::string png = ReadFile(folder / "d.png");
    // These are the first four bytes of the PNG signature. The hex escape ends before the P, which
    // is not a hex digit.
    EXPECT_THAT(png, StartsWith("\x89PNG"));
}

TEST_F(Tools, ReportErrorsAndExitCodes) {
    // The mesh announces 8 vertices and ends within the first one.
    WriteFile(folder / "broken.x", "xof 0303txt 0032\nMesh {\n 8;\n 1.0;");
    const RgbImageF small{2, 2, std::vector<float>(12, 0.0f)};
    const RgbImageF other{3, 2, std::vector<float>(18, 0.0f)};
    WritePfm(folder / "m-position.pfm", small);
    WritePfm(folder / "m-normal.pfm", small);
    WritePfm(folder / "m-radiance.pfm", small);
    WritePfm(folder / "s-position.pfm", small);
    WritePfm(folder / "s-normal.pfm", small);
    WritePfm(folder / "s-radiance.pfm", other);
    // A P6 header marks an 8-bit pixmap. No other "t" map is written, so the tool has to refuse
    // this one before it looks for the normals.
    WriteFile(folder / "t-position.pfm", "P6\n2 2\n255\n");
    const std::string m = (folder / "m").string(), broken = (folder / "broken.x").string();

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        // The start of the expected error text; what follows it, such as the loader's own reason
        // after the path of a broken model, is left open.
        std::string message;
    };
    // Exit code 2 stands for a bad command line and 1 for input that fails to load. The cases also
    // fix the order of checks: "a.x" does not exist, yet the map errors come first, and with a
    // broken model the model's error comes before that of a texel outside the map.
    const Case cases[] = {
        {{}, 2, "accuracy_report: needs a model and a prefix\nusage: "},
        {{"a.x"}, 2, "accuracy_report: needs a model and a prefix\n"},
        {{"--rays", "0", "a.x", "p"}, 2, "accuracy_report: --rays needs a count from 1"},
        {{"--texel", "3", "a.x", "p"},
         2,
         "accuracy_report: --texel needs a column and a row as C,R, not '3'"},
        {{"--diff"}, 2, "accuracy_report: option '--diff' needs a value"},
        {{"--bogus", "a.x", "p"}, 2, "accuracy_report: unknown option '--bogus'"},
        {{"a.x", (folder / "none").string()},
         1,
         "accuracy_report: cannot open '" + (folder / "none").string() + "-position.pfm'\n"},
        {{"a.x", (folder / "t").string()},
         1,
         "accuracy_report: '" + (folder / "t").string() +
             "-position.pfm' is not a three-channel portable float map\n"},
        {{"a.x", (folder / "s").string()},
         1,
         "accuracy_report: the position, normal and radiance maps differ in size\n"},
        {{(folder / "absent.x").string(), m},
         1,
         "accuracy_report: cannot open '" + (folder / "absent.x").string() + "'\n"},
        {{broken, m}, 1, "accuracy_report: '" + broken + "': "},
        {{"--texel", "2,0", broken, m}, 1, "accuracy_report: '" + broken + "': "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolRun run = Start(RB_ACCURACY_REPORT, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(run.err, StartsWith(c.message));
    }
    // A texel outside the map, on a model that loads.
    scenes::AccuracyScene scene;
    std::string error;
    ASSERT_TRUE(scenes::MakeScene("patch", &scene, &error));
    WriteFile(folder / "patch.x", scene.xText);
    // The "m" maps are 2 by 2, so column 2 is the first one past the edge.
    const ToolRun outside =
        Start(RB_ACCURACY_REPORT, {"--texel", "2,0", (folder / "patch.x").string(), m});
    EXPECT_EQ(outside.exitCode, 1);
    EXPECT_EQ(outside.err, "accuracy_report: texel (2, 0) is outside the map\n");
    EXPECT_EQ(Start(RB_ACCURACY_REPORT, {"--help"}).exitCode, 0);
}

TEST_F(Tools, ScenesWritesEveryScene) {
    // This names "out-scenes", a folder beside the captured "out" file. The test does not create
    // it, so the tool must.
    const ToolRun run = Start(RB_ACCURACY_SCENES, {(folder / "out").string() + "-scenes"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const std::string& name : scenes::SceneNames()) {
        const fs::path path = folder / "out-scenes" / (name + ".x");
        EXPECT_THAT(run.out, HasSubstr(path.string() + "\n"));
        SceneGeometry geometry;
        std::string error;
        EXPECT_TRUE(LoadSceneGeometry(path.string(), &geometry, &error)) << error;
    }
    EXPECT_EQ(Start(RB_ACCURACY_SCENES, {}).exitCode, 2);
    // A plain file stands where a parent folder is needed, so creating "sub" fails whatever rights
    // the user has.
    WriteFile(folder / "file", "x");
    const ToolRun blocked = Start(RB_ACCURACY_SCENES, {(folder / "file" / "sub").string()});
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_THAT(blocked.err, StartsWith("accuracy_scenes: cannot make"));
}

} // namespace
