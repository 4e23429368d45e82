// radiance-bake: bakes a model's radiance map without a window on screen and
// writes it to files.
//
//   1. read the command line; check that every output can be written
//   2. choose Qt's offscreen platform; gather the framework's message boxes
//   3. prepare the model (bake_model.h: other formats converted to an X
//      file, missing normals made, the layout checked), print its notes
//   4. create the baker (which checks the model and the effect first, and
//      starts its worker processes: tiled_baker.h) and run it until the bake
//      has finished
//   5. pad the charts, write the files, all or nothing; print a one-line
//      summary
// Every failure is one message on standard error, naming the file at fault.
#include "app/bake/bake_model.h"
#include "app/bake/bake_options.h"
#include "app/bake/bake_outputs.h"
#include "app/bake/bake_worker.h"
#include "app/bake/framework_messages.h"
#include "app/bake/map_outputs.h"
#include "app/bake/staged_file.h"
#include "app/bake/tiled_baker.h"
#include "platform/win/windows.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

volatile std::sig_atomic_t stopSignal = 0;

void OnStopSignal(int signal) {
    stopSignal = signal;
}

bool StopRequested() {
    return stopSignal != 0;
}

// A second signal of the same kind ends the program at once.
void InstallStopHandlers() {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "radiance-bake: %s\nTry 'radiance-bake --help' for more information.\n",
                 message.c_str());
    return kExitUsage;
}

int Failure(const std::string& message) {
    std::fprintf(stderr, "radiance-bake: %s\n", message.c_str());
    return kExitFailure;
}

std::string JoinPaths(const std::vector<OutputFile>& outputs) {
    std::string text;
    for (const OutputFile& output : outputs) {
        text += (text.empty() ? "" : ", ") + output.path;
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (IsBakeWorkerCommand(argc, argv)) {
        InstallStopHandlers();
        return RunBakeWorker(argc, argv, StopRequested);
    }
    BakeOptions options;
    std::string error;
    switch (ParseBakeOptions(argc, argv, &options, &error)) {
    case ParseResult::Help:
        std::fputs(BakeUsage().c_str(), stdout);
        return 0;
    case ParseResult::Error:
        return UsageError(error);
    case ParseResult::Run:
        break;
    }

    // A bake takes a while: find out now whether its files could be written.
    const std::vector<OutputFile> outputs = RequestedOutputs(options);
    for (const OutputFile& output : outputs) {
        if (!CheckOutputWritable(output.path, options.force, &error)) {
            return Failure(error);
        }
    }

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    RbSetMessageBoxHook(CollectMessageBox);
    InstallStopHandlers();

    PreparedModel model;
    if (!model.Prepare(options.modelFile, options.uvSet, true, &error)) {
        return Failure(error);
    }
    for (const ModelMessage& message : model.Messages()) {
        std::fprintf(stderr, "radiance-bake: %s: %s\n", message.warning ? "warning" : "note",
                     message.text.c_str());
    }

    // Workers bake the prepared file as it is: the options name it after
    // the user's (tiled_baker.cpp), and it lives until the tool exits.
    TiledBaker baker(!options.quiet && isatty(STDERR_FILENO), StopRequested,
                     options.threads > 0 ? options.threads : UsableCoreCount());
    baker.SetSceneFiles(model.BakeFile().c_str(), options.effectFile.c_str());
    baker.SetWorkerOptions(std::vector<std::string>(argv + 1, argv + argc));
    InitCommonControls();
    const HRESULT created = baker.Create(GetModuleHandleA(nullptr));
    if (FAILED(created)) {
        return Failure(baker.GetState() == BatchBaker::State::Failed
                           ? baker.Error()
                           : FrameworkFailure(CollectedMessages(), created));
    }
    baker.Run();

    switch (baker.GetState()) {
    case BatchBaker::State::Done:
        break;
    case BatchBaker::State::Failed:
        return Failure(baker.Error());
    case BatchBaker::State::Stopped:
        std::fprintf(stderr, "radiance-bake: interrupted; no file written\n");
        return 128 + stopSignal;
    case BatchBaker::State::Baking:
        return Failure("the bake stopped before it finished (" +
                       FrameworkFailure(CollectedMessages(), E_FAIL) + "); no file written");
    }

    const int covered = CountCoveredTexels(baker.Result().normal);
    if (covered == 0) {
        return Failure(options.modelFile + ": no texel of the map is covered; no file written");
    }
    BakeResult maps = baker.Result();
    PadBakeMaps(&maps, options.padding);
    if (!WriteBakeOutputs(maps, outputs, options.force, StopRequested, &error)) {
        Failure(error);
        return stopSignal != 0 ? 128 + stopSignal : kExitFailure;
    }
    std::printf("%d frames in %.1f s, %d of %d texels covered, %d claimed twice; wrote %s\n",
                baker.BakeFrames(), baker.BakeSeconds(), covered, kMapSize * kMapSize,
                model.Layout().claimedTwice, JoinPaths(outputs).c_str());
    return 0;
}
