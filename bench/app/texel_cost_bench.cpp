// Where the time of one texel goes in the batch tool's bake, per stage, and
// how it grows with the model's triangle count.
//
//   bench/app/texel_cost_bench [--frames N] [--write-models DIR] [MODEL...]
//
// Without models it measures the gazebo benchmark scene (tests/data/gazebo.x),
// the same split 4, 16 and 64 times (subdivided_mesh.h: the same shape in
// more triangles) and the shipped courtyard (media/map.x). Each scene is
// baked by the batch tool's own baker (its 64x64 window, in this process,
// one thread) through the timing device (gather_timing.h) for N gather frames
// (default 4096) whose texels are spread evenly over the map, so that they
// see what a whole bake sees. Per scene it prints the mean microseconds per
// texel of each stage:
//   mask      the disc mask quad into the 64x64 target
//   vertex    pass 1's vertex work (index reading, vertex programs)
//   cover     pass 1's triangles: clipping, set-up, coverage, merge
//   calls     pass 1's device calls around the pipeline
//   reduce    the two reductions (and the final copy, once a bake)
//   overlay   previews and text on the back buffer, with its clear
//   present   Present
//   rest      the application, the framework, the effect's calls
// and the whole frame's mean and median. --write-models writes the generated
// models into DIR (gazebo-x4.x, gazebo-x16.x, gazebo-x64.x) and measures
// nothing, for bakes of them with the tool. Run it from a Release build, pinned
// to one core for steady figures (taskset -c N); it is never part of the
// test run.
#include "app/bake/batch_baker.h"
#include "bench/app/gather_timing.h"
#include "bench/app/subdivided_mesh.h"
#include "platform/d3dx9/xfile/xfile_mesh.h"
#include "platform/win/windows.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace gather_timing;

// The batch baker, gathering `frames` texels spread over the map and closing
// its window after the last; every gather frame's costs and length kept.
class SampledBake : public BatchBaker {
public:
    explicit SampledBake(int frames) : BatchBaker(false, nullptr), frames(frames) {}

    std::vector<double> frameUs;
    FrameCosts costs;

    int32_t UpdateGatherPhase() override {
        BakerApp::UpdateGatherPhase();
        const int texels = kMapSize * kMapSize;
        const int texel = (int)((long)phaseFrame * (texels / frames) % texels);
        texelX = texel % kMapSize;
        texelY = texel / kMapSize;
        return 0;
    }

    HRESULT AdvanceFrame() override {
        const Clock::time_point now = Clock::now();
        const FrameCosts frame = TakeFrameCosts();
        const int32_t before = phase;
        const HRESULT hr = BatchBaker::AdvanceFrame();
        if (before == 1) {
            frameUs.push_back(std::chrono::duration<double, std::micro>(now - last).count());
            costs.Add(frame);
            if ((int)frameUs.size() == frames) {
                PostMessageA(window, WM_CLOSE, 0, 0);
            }
        }
        last = now;
        return hr;
    }

private:
    int frames;
    Clock::time_point last;
};

int MessageBoxToStderr(HWND, LPCSTR text, LPCSTR caption, UINT) {
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    return IDOK;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Scene {
    std::string name;
    fs::path folder; // where the model's textures are
    std::string xText;
};

bool LoadMesh(const std::string& text, rb::xfile::MeshData* mesh, std::string* error) {
    return rb::xfile::LoadMeshData(text.data(), text.size(), mesh, error);
}

struct Row {
    std::string name;
    size_t triangles = 0;
    double mask, vertex, cover, calls, reduce, overlay, present, rest, mean, median;
};

bool Measure(const Scene& scene, int frames, Row* row, std::string* error) {
    rb::xfile::MeshData mesh;
    if (!LoadMesh(scene.xText, &mesh, error)) {
        return false;
    }
    row->name = scene.name;
    row->triangles = mesh.FaceCount();

    const fs::path dir = fs::temp_directory_path() / ("rb-texel-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "map.x", std::ios::binary) << scene.xText;
    for (const auto& entry : fs::directory_iterator(scene.folder)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".png" || ext == ".bmp" || ext == ".jpg" || ext == ".tga" || ext == ".dds") {
            fs::copy_file(entry.path(), dir / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
        }
    }
    const fs::path effect = fs::path(RB_SOURCE_DIR) / "media" / "hlsl.fx";
    const fs::path previous = fs::current_path();
    fs::current_path(dir);

    bool ok = false;
    {
        ResetFrameworkStateForTesting();
        SampledBake bake(frames);
        bake.SetSceneFiles("map.x", effect.c_str());
        if (FAILED(bake.Create(GetModuleHandleA(nullptr)))) {
            *error = bake.Error().empty() ? "the bake did not start" : bake.Error();
        } else {
            bake.Run();
            if (bake.frameUs.empty()) {
                *error = "no gather frames";
            } else {
                // The first frame also reads the capture back.
                std::vector<double> us(bake.frameUs.begin() + 1, bake.frameUs.end());
                const double n = (double)us.size() + 1;
                double sum = 0;
                for (double t : bake.frameUs) {
                    sum += t;
                }
                std::sort(us.begin(), us.end());
                const FrameCosts& c = bake.costs;
                auto per = [&](uint64_t ns) { return (double)ns / 1000.0 / n; };
                row->mask = per(c.ns[kMask]);
                row->vertex = per(c.sceneVertexNs);
                row->cover = per(c.sceneRasterNs);
                row->calls = per(c.ns[kScene]) - row->vertex - row->cover;
                row->reduce = per(c.ns[kReduction]);
                row->overlay =
                    per(c.ns[kOverlayClear] + c.ns[kOverlayQuads] + c.ns[kOverlayBuffers]);
                row->present = per(c.ns[kPresent]);
                row->mean = sum / n;
                row->rest = row->mean - (row->mask + per(c.ns[kScene]) + row->reduce +
                                         row->overlay + row->present);
                row->median = us[us.size() / 2];
                ok = true;
            }
        }
    }
    fs::current_path(previous);
    fs::remove_all(dir);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    int frames = 4096;
    std::string writeDir;
    std::vector<std::string> models;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--frames" && i + 1 < argc) {
            frames = std::max(1, std::min(65536, std::atoi(argv[++i])));
        } else if (arg == "--write-models" && i + 1 < argc) {
            writeDir = argv[++i];
        } else if (!arg.empty() && arg[0] != '-') {
            models.push_back(arg);
        } else {
            std::fprintf(stderr,
                         "usage: texel_cost_bench [--frames N] [--write-models DIR] [MODEL...]\n");
            return 2;
        }
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    RbSetMessageBoxHook(MessageBoxToStderr);

    std::vector<Scene> scenes;
    if (models.empty()) {
        const fs::path gazebo = fs::path(RB_SOURCE_DIR) / "tests" / "data" / "gazebo.x";
        const std::string text = ReadFile(gazebo);
        rb::xfile::MeshData mesh;
        std::string error;
        if (!LoadMesh(text, &mesh, &error)) {
            std::fprintf(stderr, "%s: %s\n", gazebo.c_str(), error.c_str());
            return 1;
        }
        scenes.push_back({"gazebo", gazebo.parent_path(), text});
        for (int levels = 1; levels <= 3; levels++) {
            const std::string times = std::to_string(1 << (2 * levels));
            scenes.push_back(
                {"gazebo x" + times, gazebo.parent_path(), SubdividedXText(mesh, levels)});
            if (!writeDir.empty()) {
                const fs::path file = fs::path(writeDir) / ("gazebo-x" + times + ".x");
                std::ofstream(file, std::ios::binary) << scenes.back().xText;
                std::printf("wrote %s\n", file.c_str());
            }
        }
        if (!writeDir.empty()) {
            return 0;
        }
        const fs::path courtyard = fs::path(RB_SOURCE_DIR) / "media" / "map.x";
        scenes.push_back({"courtyard", courtyard.parent_path(), ReadFile(courtyard)});
    } else {
        for (const std::string& model : models) {
            const fs::path path = fs::absolute(model);
            scenes.push_back({path.filename().string(), path.parent_path(), ReadFile(path)});
        }
    }

    InstallGatherTiming();
    std::printf("us per texel, mean of %d gather frames spread over the 256x256 map\n", frames);
    std::printf("%-14s %9s %7s %7s %7s %7s %7s %7s %7s %7s %8s %8s\n", "scene", "triangles", "mask",
                "vertex", "cover", "calls", "reduce", "overlay", "present", "rest", "mean",
                "median");
    int failures = 0;
    for (const Scene& scene : scenes) {
        Row r;
        std::string error;
        if (!Measure(scene, frames, &r, &error)) {
            std::fprintf(stderr, "%s: %s\n", scene.name.c_str(), error.c_str());
            failures++;
            continue;
        }
        std::printf("%-14s %9zu %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %8.1f %8.1f\n",
                    r.name.c_str(), r.triangles, r.mask, r.vertex, r.cover, r.calls, r.reduce,
                    r.overlay, r.present, r.rest, r.mean, r.median);
        std::fflush(stdout);
    }
    RemoveGatherTiming();
    RbSetMessageBoxHook(nullptr);
    return failures == 0 ? 0 : 1;
}
