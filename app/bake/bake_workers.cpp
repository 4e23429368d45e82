// The worker processes of a bake (see bake_workers.h).
#include "app/bake/bake_workers.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts copies of the running program and follows each through two channels: a pipe holding its
// standard error and its wait status. Start adds a Worker for each successful spawn, Check drains
// the pipes and collects the workers that have ended, and Stop ends and collects the rest. The
// exited flag is shared by them all: once it is set the process id is no longer waited for or
// signalled, as the system may reuse it. AllSucceeded only reads what Check or Stop recorded, so
// Check has to be called repeatedly for it to become true.
extern char** environ;

namespace {

// What is kept of a worker's standard error: its messages are short.
constexpr size_t kMaxErrorBytes = 64 * 1024;

// Expects the status of a process that has ended, as filled in by waitpid; the signal case must be
// tested first because an exit status has no meaning there.
std::string StatusText(int status) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* name = strsignal(signal);
        return "was ended by signal " + std::to_string(signal) + " (" +
               (name != nullptr ? name : "unknown") + ")";
    }
    return "exited with status " + std::to_string(WEXITSTATUS(status));
}

// The last non-empty line of `text`, without the program's name before it.
std::string LastMessage(const std::string& text) {
    size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) {
        return "";
    }
    // Searches backwards from the last character that is not a line end. For "radiance-bake:
    // a\nradiance-bake: b\n" this finds the first line break, and the result is "b"; with no break
    // found, the line starts at 0.
    const size_t start = text.rfind('\n', end);
    std::string line = text.substr(start == std::string::npos ? 0 : start + 1,
                                   end + 1 - (start == std::string::npos ? 0 : start + 1));
    const std::string prefix = "radiance-bake: ";
    if (line.compare(0, prefix.size(), prefix) == 0) {
        line.erase(0, prefix.size());
    }
    return line;
}

} // namespace

int UsableCoreCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The mask can allow fewer cores than the machine has. The fallback below may report 0 when
    // the count is unknown, which becomes 1.
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
        return CPU_COUNT(&set);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? (int)cores : 1;
}

bool BakeWorkers::Start(int count, int shareFd, const std::vector<std::string>& options,
                        std::string* error) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    // Blocked and ignored signals survive the start of a new program. The empty mask and the
    // default actions make sure that a worker can receive the SIGTERM from Stop whatever the tool
    // has set for itself.
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // The mask and the default set take effect only with these flags.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    bool ok = true;
    for (int index = 1; index <= count && ok; index++) {
        int pipeFds[2];
        // Close-on-exec keeps workers started later from inheriting this pipe. A stray copy of the
        // write end would hold the pipe open after its worker ended, and the end of file that
        // Check relies on would not come.
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            *error = std::string("cannot start a worker: ") + std::strerror(errno);
            ok = false;
            break;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // The duplicate does not carry the close-on-exec flag, so the worker keeps it as its
        // standard error.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);

        const std::string role =
            "--bake-worker=" + std::to_string(index) + "," + std::to_string(shareFd);
        // These pointers borrow from role and options, which both outlive the spawn call.
        std::vector<char*> argv = {const_cast<char*>("radiance-bake"),
                                   const_cast<char*>(role.c_str())};
        for (const std::string& option : options) {
            argv.push_back(const_cast<char*>(option.c_str()));
        }
        argv.push_back(nullptr);
        Worker worker;
        // posix_spawn returns the error number itself, so the message below uses the result and
        // not errno.
        const int spawned =
            posix_spawn(&worker.pid, "/proc/self/exe", &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up its own write end, or reading would never reach the end of file.
        close(pipeFds[1]);
        if (spawned != 0) {
            close(pipeFds[0]);
            *error = std::string("cannot start a worker: ") + std::strerror(spawned);
            ok = false;
            break;
        }
        // Drain reads until nothing is left; without this flag it would block on a worker that is
        // running but silent.
        fcntl(pipeFds[0], F_SETFL, fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
        worker.errFd = pipeFds[0];
        workers.push_back(std::move(worker));
    }
    posix_spawnattr_destroy(&attributes);
    if (!ok) {
        Stop();
    }
    return ok;
}

void BakeWorkers::Drain(Worker* worker) {
    char buffer[4096];
    while (worker->errFd >= 0) {
        const ssize_t got = read(worker->errFd, buffer, sizeof buffer);
        if (got > 0) {
            // Past the limit the bytes are still read but dropped, so a talkative worker does not
            // stall on a full pipe. The test comes before the append, so the text can exceed the
            // limit by up to one buffer.
            if (worker->err.size() < kMaxErrorBytes) {
                worker->err.append(buffer, (size_t)got);
            }
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A read of 0 bytes means that the write ends are all closed. EAGAIN only means nothing is
        // waiting now, so the descriptor stays open for the next call.
        if (got == 0 || errno != EAGAIN) {
            close(worker->errFd);
            worker->errFd = -1;
        }
        return;
    }
}

std::string BakeWorkers::FailureOf(int index) const {
    // The index counts from 0, while workers are numbered from 1 on their command line and in
    // messages: index 0 is "worker 1".
    const Worker& worker = workers[(size_t)index];
    std::string text = "worker " + std::to_string(index + 1) + " of " +
                       std::to_string(workers.size()) + " " + StatusText(worker.status);
    const std::string message = LastMessage(worker.err);
    if (!message.empty()) {
        text += ": " + message;
    }
    return text + "; no file written";
}

bool BakeWorkers::Check(int timeoutMs, std::string* failure) {
    std::vector<pollfd> fds;
    for (const Worker& worker : workers) {
        if (worker.errFd >= 0) {
            fds.push_back({worker.errFd, POLLIN, 0});
        }
    }
    // With every pipe closed there is nothing to wait for and the call does not pause. The result
    // of poll is not needed, because the non-blocking reads below find out what has arrived.
    if (!fds.empty()) {
        poll(fds.data(), fds.size(), timeoutMs);
    }
    for (size_t i = 0; i < workers.size(); i++) {
        Worker& worker = workers[i];
        Drain(&worker);
        if (!worker.exited && worker.errFd < 0) {
            // Its standard error closed: it has exited, or is about to.
            if (waitpid(worker.pid, &worker.status, 0) == worker.pid) {
                worker.exited = true;
            }
        } else if (!worker.exited && waitpid(worker.pid, &worker.status, WNOHANG) == worker.pid) {
            worker.exited = true;
            // The worker may have written its last message between the first drain and its exit;
            // this second one picks it up before FailureOf reads the text.
            Drain(&worker);
        }
        // The lowest-numbered failed worker is reported, and as its flag and status stay set,
        // later calls report it again.
        if (worker.exited && !(WIFEXITED(worker.status) && WEXITSTATUS(worker.status) == 0)) {
            *failure = FailureOf((int)i);
            return false;
        }
    }
    return true;
}

// With no workers the answer is true.
bool BakeWorkers::AllSucceeded() const {
    for (const Worker& worker : workers) {
        if (!worker.exited || !WIFEXITED(worker.status) || WEXITSTATUS(worker.status) != 0) {
            return false;
        }
    }
    return true;
}

// May be called repeatedly, as happens when the destructor follows a failed Start: collected
// workers and closed pipes are skipped. The entries stay in the list, so Count does not change.
void BakeWorkers::Stop() {
    for (Worker& worker : workers) {
        if (!worker.exited) {
            kill(worker.pid, SIGTERM);
        }
    }
    // A worker stops at its next frame; one that does not within a second
    // is killed.
    for (int waited = 0; waited <= 100; waited++) {
        bool running = false;
        for (Worker& worker : workers) {
            if (!worker.exited) {
                if (waitpid(worker.pid, &worker.status, WNOHANG) == worker.pid) {
                    worker.exited = true;
                } else {
                    running = true;
                }
            }
        }
        if (!running) {
            break;
        }
        // Reached after 100 pauses of 10 ms, which makes the one second.
        if (waited == 100) {
            for (Worker& worker : workers) {
                if (!worker.exited) {
                    kill(worker.pid, SIGKILL);
                    // This wait can block without a time limit because SIGKILL cannot be caught or
                    // ignored.
                    waitpid(worker.pid, &worker.status, 0);
                    worker.exited = true;
                }
            }
            break;
        }
        usleep(10000);
    }
    for (Worker& worker : workers) {
        if (worker.errFd >= 0) {
            close(worker.errFd);
            worker.errFd = -1;
        }
    }
}
