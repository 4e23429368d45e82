// A worker process of a bake on several cores (see bake_worker.h).
#include "app/bake/bake_worker.h"

#include "app/bake/bake_options.h"
#include "app/bake/framework_messages.h"
#include "app/bake/tiled_baker.h"
#include "platform/win/windows.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Turns a process into one baker of a shared bake. The role is cut out of the first argument, the
// other arguments go through the tool's own option parser, the shared region is attached, and a
// TiledBaker is created and run on it. The region has to be attached before the index and the
// parent process can be checked, since both are compared with values stored in it. Failures leave
// through WorkerFailure with a line on standard error and status 1; status 0 is returned only when
// the baker ends in the Done state.
constexpr char kWorkerOption[] = "--bake-worker=";

int WorkerFailure(const std::string& message) {
    std::fprintf(stderr, "radiance-bake: %s\n", message.c_str());
    return 1;
}

// "INDEX,FD", both decimal.
bool ParseRole(const char* text, int* index, int* fd) {
    char* end = nullptr;
    const long i = std::strtol(text, &end, 10);
    if (end == text || *end != ',') {
        return false;
    }
    const char* second = end + 1;
    const long f = std::strtol(second, &end, 10);
    // For example "1,7" gives index 1 and descriptor 7, while "0,7", "1," and "1,7x" are refused.
    // A number too large for long comes back from strtol as its limit and fails the range test.
    // The outputs are written only after both numbers pass.
    if (end == second || *end != '\0' || i < 1 || i >= kMaxBakeProcesses || f < 0 || f > 1 << 20) {
        return false;
    }
    *index = (int)i;
    *fd = (int)f;
    return true;
}

} // namespace

bool IsBakeWorkerCommand(int argc, char** argv) {
    // sizeof counts the terminating zero, so one is taken off to compare the prefix alone.
    return argc >= 2 && std::strncmp(argv[1], kWorkerOption, sizeof kWorkerOption - 1) == 0;
}

int RunBakeWorker(int argc, char** argv, bool (*stopRequested)()) {
    // A worker outlives no coordinator: it is killed when the process that
    // started it ends, and gives up if that has happened already.
    prctl(PR_SET_PDEATHSIG, SIGKILL);

    int index = 0, fd = -1;
    // Skips the prefix without testing for it, so the caller must have had a true answer from
    // IsBakeWorkerCommand first.
    if (!ParseRole(argv[1] + sizeof kWorkerOption - 1, &index, &fd)) {
        return WorkerFailure(std::string("bad worker option '") + argv[1] + "'");
    }
    // The rest is the tool's own command line (argv[1] stands in for the
    // program's name).
    BakeOptions options;
    std::string error;
    if (ParseBakeOptions(argc - 1, argv + 1, &options, &error) != ParseResult::Run) {
        return WorkerFailure(error);
    }
    BakeShare share;
    if (!share.Attach(fd, &error)) {
        return WorkerFailure(error);
    }
    // ParseRole only knows the compile-time maximum; the number of processes in this bake is known
    // from the region.
    if ((uint32_t)index >= share.Region()->processes) {
        return WorkerFailure("worker " + std::to_string(index) + " of a bake on " +
                             std::to_string(share.Region()->processes) + " processes");
    }
    // Must come after the prctl call: a parent that ended before that call causes no signal, but
    // this process then has a different parent, which shows here.
    if (getppid() != share.Region()->coordinator) {
        return WorkerFailure("the tool that started this worker has ended");
    }

    // The last argument, 0, keeps a value the environment already has.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    RbSetMessageBoxHook(CollectMessageBox);
    TiledBaker baker(stopRequested, &share, index);
    baker.SetSceneFiles(options.modelFile.c_str(), options.effectFile.c_str());
    InitCommonControls();
    const HRESULT created = baker.Create(GetModuleHandleA(nullptr));
    if (FAILED(created)) {
        return WorkerFailure(baker.GetState() == BatchBaker::State::Failed
                                 ? baker.Error()
                                 : FrameworkFailure(CollectedMessages(), created));
    }
    baker.Run();
    switch (baker.GetState()) {
    case BatchBaker::State::Done:
        return 0;
    case BatchBaker::State::Failed:
        return WorkerFailure(baker.Error());
    case BatchBaker::State::Stopped:
        return WorkerFailure("interrupted");
    // Run can return with the bake still unfinished; that must not count as success.
    case BatchBaker::State::Baking:
        break;
    }
    return WorkerFailure("the bake stopped before it finished (" +
                         FrameworkFailure(CollectedMessages(), E_FAIL) + ")");
}
