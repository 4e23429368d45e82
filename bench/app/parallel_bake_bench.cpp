// Whole bakes of the batch tool on 1, 2, 4, 8 and every usable core, side by
// side: the gazebo benchmark scene (tests/data/gazebo.x) and the shipped
// courtyard (media/map.x) at 256x256.
//
//   bench/app/parallel_bake_bench [--rounds N] [--threads A,B,...] [MODEL...]
//
// Each round bakes every scene on every thread count once, in turn, so that
// the machine's changing load spreads over all of them; the table gives per
// scene and thread count the median over the rounds (default 5) of
//   bake_s   the bake's own time: from the coordinator's first frame (its
//            capture) to the merged maps, as the tool's summary counts it
//   wall_s   creating the baker (model, effect, device, the workers'
//            start-up), the bake and the end of every process
//   speedup  the one-thread median bake_s over this one's, and per thread
//   us/texel one thread's bake_s per texel
//   pss_MB   the peak proportional set size of all the bake's processes
//            together (pages shared between them counted once in the sum),
//            and the increment per worker process over the one-thread bake
// The bake runs in this process through the tool's own TiledBaker; its
// workers are this program started again with the tool's hidden worker
// option, which main() hands to the tool's worker entry. Release build; it
// is never part of the test run.
#include "app/bake/bake_worker.h"
#include "app/bake/bake_workers.h"
#include "app/bake/tiled_baker.h"
#include "platform/win/windows.h"
#include "tests/support/child_processes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t stopSignal = 0;
void OnStop(int signal) {
    stopSignal = signal;
}
bool StopRequested() {
    return stopSignal != 0;
}

int MessageBoxToStderr(HWND, LPCSTR text, LPCSTR caption, UINT) {
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    return IDOK;
}

// Proportional set size of process `pid` in kB (0 when it is gone).
long PssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Pss:", 0) == 0) {
            return std::atol(line.c_str() + 4);
        }
    }
    return 0;
}

// Samples the summed Pss of this process and its children every 20 ms and
// keeps the largest sum.
class MemoryWatch {
public:
    MemoryWatch() : sampler([this] { Loop(); }) {}
    ~MemoryWatch() {
        done = true;
        sampler.join();
    }
    long PeakKb() const { return peak; }

private:
    void Loop() {
        while (!done) {
            long sum = PssKb(getpid());
            for (const pid_t child : ChildrenOf(getpid())) {
                sum += PssKb(child);
            }
            peak = std::max(peak.load(), sum);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::atomic<bool> done{false};
    std::atomic<long> peak{0};
    std::thread sampler;
};

struct Sample {
    double bakeSeconds = 0;
    double wallSeconds = 0;
    long pssKb = 0;
};

bool Bake(const fs::path& folder, const std::string& model, int threads, Sample* sample,
          std::string* error) {
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    const std::string effect = (fs::path(RB_SOURCE_DIR) / "media" / "hlsl.fx").string();
    bool ok = false;
    {
        ResetFrameworkStateForTesting();
        const Clock::time_point start = Clock::now();
        MemoryWatch memory;
        auto baker = std::make_unique<TiledBaker>(false, StopRequested, threads);
        baker->SetSceneFiles(model.c_str(), effect.c_str());
        if (FAILED(baker->Create(GetModuleHandleA(nullptr)))) {
            *error = baker->Error().empty() ? "the bake did not start" : baker->Error();
        } else {
            baker->Run();
            if (baker->GetState() == BatchBaker::State::Done) {
                sample->bakeSeconds = baker->BakeSeconds();
                ok = true;
            } else {
                *error = baker->Error().empty() ? "the bake did not finish" : baker->Error();
            }
        }
        baker.reset(); // and with it the workers
        sample->wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        sample->pssKb = memory.PeakKb();
    }
    fs::current_path(previous);
    return ok;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (IsBakeWorkerCommand(argc, argv)) {
        struct sigaction action = {};
        action.sa_handler = OnStop;
        action.sa_flags = SA_RESETHAND;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        return RunBakeWorker(argc, argv, StopRequested);
    }
    int rounds = 5;
    const int all = UsableCoreCount();
    std::vector<int> counts = {1, 2, 4, 8, all};
    std::vector<std::string> models;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--threads" && i + 1 < argc) {
            counts.clear();
            std::stringstream list(argv[++i]);
            std::string item;
            while (std::getline(list, item, ',')) {
                counts.push_back(std::max(1, std::atoi(item.c_str())));
            }
        } else if (!arg.empty() && arg[0] != '-') {
            models.push_back(arg);
        } else {
            std::fprintf(stderr, "usage: parallel_bake_bench [--rounds N] [--threads A,B,...] "
                                 "[MODEL...]\n");
            return 2;
        }
    }
    counts.erase(std::remove_if(counts.begin(), counts.end(), [&](int n) { return n > all * 4; }),
                 counts.end());
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    if (models.empty()) {
        models = {(fs::path(RB_SOURCE_DIR) / "tests" / "data" / "gazebo.x").string(),
                  (fs::path(RB_SOURCE_DIR) / "media" / "map.x").string()};
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    RbSetMessageBoxHook(MessageBoxToStderr);

    // Each model in a folder of its own with the textures beside it.
    const fs::path root =
        fs::temp_directory_path() / ("rb-parallel-bench-" + std::to_string(getpid()));
    std::vector<fs::path> folders;
    for (size_t m = 0; m < models.size(); m++) {
        const fs::path model = fs::absolute(models[m]);
        const fs::path folder = root / std::to_string(m);
        fs::create_directories(folder);
        fs::copy_file(model, folder / "scene.x");
        for (const auto& entry : fs::directory_iterator(model.parent_path())) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".png" || ext == ".bmp" || ext == ".jpg" || ext == ".tga" || ext == ".dds") {
                fs::copy_file(entry.path(), folder / entry.path().filename(),
                              fs::copy_options::overwrite_existing);
            }
        }
        folders.push_back(folder);
    }

    std::map<std::pair<size_t, int>, std::vector<Sample>> samples;
    int failures = 0;
    for (int round = 0; round < rounds && !StopRequested(); round++) {
        for (size_t m = 0; m < models.size(); m++) {
            for (const int n : counts) {
                Sample sample;
                std::string error;
                if (!Bake(folders[m], "scene.x", n, &sample, &error)) {
                    std::fprintf(stderr, "%s on %d threads: %s\n", models[m].c_str(), n,
                                 error.c_str());
                    failures++;
                    continue;
                }
                samples[{m, n}].push_back(sample);
            }
        }
        std::fprintf(stderr, "round %d of %d done\n", round + 1, rounds);
    }

    std::printf("whole bakes at 256x256, medians of %d rounds; %d usable cores\n", rounds, all);
    std::printf("%-12s %7s %8s %8s %8s %9s %9s %8s %9s\n", "scene", "threads", "bake_s", "wall_s",
                "speedup", "per_thread", "us/texel", "pss_MB", "MB/worker");
    for (size_t m = 0; m < models.size(); m++) {
        const std::string name = fs::path(models[m]).stem().string();
        double one = 0;
        double onePss = 0;
        for (const int n : counts) {
            const std::vector<Sample>& s = samples[{m, n}];
            std::vector<double> bake, wall, pss;
            for (const Sample& x : s) {
                bake.push_back(x.bakeSeconds);
                wall.push_back(x.wallSeconds);
                pss.push_back((double)x.pssKb / 1024.0);
            }
            const double b = Median(bake), w = Median(wall), p = Median(pss);
            if (n == counts.front()) {
                one = b * n;
                onePss = p;
            }
            const double speedup = b > 0 ? one / b : 0;
            std::printf("%-12s %7d %8.3f %8.3f %8.2f %9.2f", name.c_str(), n, b, w, speedup,
                        speedup / n);
            if (n == 1) {
                std::printf(" %9.1f", b / (kMapSize * kMapSize) * 1e6);
            } else {
                std::printf(" %9s", "");
            }
            std::printf(" %8.1f", p);
            if (n > 1 && counts.front() == 1) {
                std::printf(" %9.1f", (p - onePss) / (n - 1));
            }
            std::printf("\n");
        }
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    RbSetMessageBoxHook(nullptr);
    return failures == 0 ? 0 : 1;
}
