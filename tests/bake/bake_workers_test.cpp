// The batch tool on several workers, end to end: the maps of one, two and
// three workers agree to the byte, a worker that dies or fails fails the bake
// without a file, and a stop signal ends every worker.
#include "app/baker_app.h"
#include "tests/app/analytic_scene.h"
#include "tests/bake/temp_folder.h"
#include "tests/bake/tool_runner.h"
#include "tests/support/child_processes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kEffect = RB_SOURCE_DIR "/media/hlsl.fx";

std::vector<std::string> SceneArgs(int threads) {
    return {
        "--model", "scene.x", "--effect", kEffect, "--quiet", "--threads", std::to_string(threads)};
}

// True once process `pid` catches `signal` (its handler is installed).
bool Catches(pid_t pid, int signal) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask >> (signal - 1) & 1) != 0;
        }
    }
    return false;
}

// Waits until the tool `tool` runs `count` workers that all catch SIGTERM;
// their ids, or fewer when that did not happen within a minute.
std::vector<pid_t> RunningWorkers(const ToolProcess& tool, size_t count) {
    std::vector<pid_t> workers;
    for (int tries = 0; tries < 6000; tries++) {
        workers = ChildrenOf(tool.Pid());
        bool ready = workers.size() == count;
        for (const pid_t worker : workers) {
            ready = ready && Catches(worker, SIGTERM);
        }
        if (ready) {
            return workers;
        }
        usleep(10000);
    }
    return workers;
}

bool Exists(pid_t pid) {
    return kill(pid, 0) == 0 || errno != ESRCH;
}

TEST(BakeWorkers, WholeBakeOnOneTwoOrThreeWorkersWritesTheSameBytes) {
    // All three at once: they share the machine's cores.
    TempFolder folders[3];
    std::vector<std::unique_ptr<ToolProcess>> tools;
    for (int i = 0; i < 3; i++) {
        WriteText(folders[i] / "scene.x", analytic::SceneText());
        std::vector<std::string> args = SceneArgs(i + 1);
        args.insert(args.end(), {"--out", "lit.png", "--float-out", "maps"});
        tools.push_back(std::make_unique<ToolProcess>(folders[i], args));
    }
    const char* files[] = {"lit.png", "maps-position.pfm", "maps-normal.pfm", "maps-radiance.pfm"};
    std::vector<uint8_t> one[4];
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(std::to_string(i + 1) + " workers");
        const ToolRun& run = tools[(size_t)i]->Wait();
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // Three capture frames and one gather frame per texel, whoever
        // gathered it.
        EXPECT_EQ(run.out.rfind("65539 frames in ", 0), 0u) << run.out;
        for (int f = 0; f < 4; f++) {
            const std::vector<uint8_t> bytes = ReadBytes(folders[i] / files[f]);
            ASSERT_GT(bytes.size(), 1000u) << files[f];
            if (i == 0) {
                one[f] = bytes;
            } else {
                EXPECT_TRUE(bytes == one[f]) << files[f] << " differs from one worker's";
            }
        }
    }
    // The radiance map is not one value everywhere: the wall shades the floor.
    EXPECT_NE(std::count(one[3].begin() + 100, one[3].end(), one[3][one[3].size() - 4]),
              (long)one[3].size() - 100);
}

TEST(BakeWorkers, AWorkerThatEndsFailsTheBakeWithoutAFile) {
    struct Case {
        int signal;
        const char* reason; // after "worker N of 2 "
    };
    const Case cases[] = {
        {SIGKILL, "was ended by signal 9 (Killed)"},
        // A stop request a worker gets alone: it stops, says so and fails.
        {SIGTERM, "exited with status 1: interrupted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        TempFolder folder;
        WriteText(folder / "scene.x", analytic::SceneText());
        ToolProcess tool(folder, SceneArgs(3));
        const std::vector<pid_t> workers = RunningWorkers(tool, 2);
        ASSERT_EQ(workers.size(), 2u);
        ASSERT_EQ(kill(workers[1], c.signal), 0);
        const ToolRun& run = tool.Wait(600);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        const std::string prefix = "radiance-bake: worker ";
        const std::string suffix = std::string(" of 2 ") + c.reason + "; no file written\n";
        ASSERT_GE(run.err.size(), prefix.size() + suffix.size()) << run.err;
        EXPECT_EQ(run.err.substr(0, prefix.size()), prefix) << run.err;
        EXPECT_EQ(run.err.substr(run.err.size() - suffix.size()), suffix) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(folder.Names(), (std::set<std::string>{"scene.x"}));
        for (const pid_t worker : workers) {
            EXPECT_FALSE(Exists(worker)) << worker;
        }
    }
}

TEST(BakeWorkers, AStopSignalEndsEveryWorker) {
    // Ctrl-C on a terminal signals the whole process group; a kill of the
    // tool alone must end its workers as well.
    for (const bool everyProcess : {false, true}) {
        SCOPED_TRACE(everyProcess ? "the tool and its workers" : "the tool alone");
        TempFolder folder;
        WriteText(folder / "scene.x", analytic::SceneText());
        ToolProcess tool(folder, SceneArgs(3));
        const std::vector<pid_t> workers = RunningWorkers(tool, 2);
        ASSERT_EQ(workers.size(), 2u);
        ASSERT_EQ(kill(tool.Pid(), SIGINT), 0);
        if (everyProcess) {
            for (const pid_t worker : workers) {
                kill(worker, SIGINT);
            }
        }
        const ToolRun& run = tool.Wait(600);
        EXPECT_EQ(run.exitCode, 128 + SIGINT);
        EXPECT_EQ(run.err, "radiance-bake: interrupted; no file written\n");
        EXPECT_EQ(folder.Names(), (std::set<std::string>{"scene.x"}));
        for (const pid_t worker : workers) {
            EXPECT_FALSE(Exists(worker)) << worker;
        }
    }
}

} // namespace
