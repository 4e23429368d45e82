// Runs the batch tool as a child process in a folder of its own.
#pragma once

#include "tests/bake/temp_folder.h"

#include <csignal>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct ToolRun {
    int exitCode = -1; // -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

// A run of the tool in `folder`, in the environment of a root shell on a
// server: QT_QPA_PLATFORM and XDG_RUNTIME_DIR unset, so that the tool has to
// choose the offscreen platform and find a runtime folder itself, and no
// media-root setting (XDG_CONFIG_HOME and TMPDIR name a private folder). Its
// output is captured outside the folder, which then holds only what the tool
// wrote. Start returns at once; Wait collects the result.
class ToolProcess {
public:
    ToolProcess(const TempFolder& folder, const std::vector<std::string>& args) {
        const std::string outPath = capture / "stdout";
        const std::string errPath = capture / "stderr";
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(RB_BAKE_TOOL));
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);

        // Everything the child needs is made before the fork, so that it
        // only calls what is safe after one.
        // The tool gets the suite's leak suppressions (the system libraries
        // under the windowing layer keep one-time allocations), without the
        // list of those used at exit, even where the test itself was started
        // without them: its standard error holds only its own messages.
        std::vector<char*> envp;
        bool haveLeakOptions = false;
        for (char** entry = environ; *entry != nullptr; entry++) {
            const std::string_view text(*entry);
            haveLeakOptions |= text.starts_with("LSAN_OPTIONS=");
            if (!text.starts_with("QT_QPA_PLATFORM=") && !text.starts_with("XDG_RUNTIME_DIR=") &&
                !text.starts_with("XDG_CONFIG_HOME=") && !text.starts_with("TMPDIR=")) {
                envp.push_back(*entry);
            }
        }
        if (!haveLeakOptions) {
            envp.push_back(leakOptions.data());
        }
        envp.push_back(configHome.data());
        envp.push_back(tempFolder.data());
        envp.push_back(nullptr);

        child = fork();
        if (child == 0) {
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || chdir(folder.Path().c_str()) != 0) {
                _exit(127);
            }
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            execve(RB_BAKE_TOOL, argv.data(), envp.data());
            _exit(127);
        }
    }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;
    ~ToolProcess() { Wait(); }

    // The tool's process id while it runs (-1 once waited for).
    pid_t Pid() const { return child; }

    // With `limitSeconds`, a tool still running after that long is killed and
    // the run fails (exit code -1, a note in `err`): a guard for the inputs
    // on which a broken tool would wait forever, never a measure of speed.
    const ToolRun& Wait(int limitSeconds = 0) {
        if (child > 0) {
            int status = 0;
            bool killed = false;
            for (int waited = 0; limitSeconds > 0; waited++) {
                if (waitpid(child, &status, WNOHANG) == child) {
                    break;
                }
                if (waited >= limitSeconds * 10) {
                    kill(child, SIGKILL);
                    killed = true;
                    break;
                }
                usleep(100000);
            }
            if ((limitSeconds == 0 || killed) && waitpid(child, &status, 0) != child) {
                status = -1;
            }
            if (!killed && WIFEXITED(status)) {
                run.exitCode = WEXITSTATUS(status);
            }
            child = -1;
            run.out = ReadText(capture / "stdout");
            run.err = ReadText(capture / "stderr");
            if (killed) {
                run.err += "(still running after " + std::to_string(limitSeconds) + " s: killed)";
            }
        }
        return run;
    }

private:
    std::string leakOptions =
        "LSAN_OPTIONS=suppressions=" RB_SOURCE_DIR "/tests/lsan.supp:print_suppressions=0";
    TempFolder capture;
    std::string configHome = "XDG_CONFIG_HOME=" + capture.Path().string();
    std::string tempFolder = "TMPDIR=" + capture.Path().string();
    pid_t child = -1;
    ToolRun run;
};

inline ToolRun RunTool(const TempFolder& folder, const std::vector<std::string>& args,
                       int limitSeconds = 0) {
    ToolProcess process(folder, args);
    return process.Wait(limitSeconds);
}
