// The worker processes of a bake on several cores.
//
// Each worker is this program run again (/proc/self/exe) with a hidden first
// argument, `--bake-worker=INDEX,FD`, and the options of the bake: it attaches the shared memory of
// descriptor FD (bake_share.h), which it inherits, and gathers tiles as process INDEX
// (bake_worker.h). Its standard input and output are /dev/null; its standard error goes to a pipe
// that is read here, so that its messages reach the user only as the reason of its failure. The
// workers stay in the tool's process group (Ctrl-C on the terminal reaches them too) and end
// themselves when the tool dies.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// The cores this process may run on (its affinity mask), at least 1.
int UsableCoreCount();

class BakeWorkers {
public:
    BakeWorkers() = default;
    ~BakeWorkers() { Stop(); }
    BakeWorkers(const BakeWorkers&) = delete;
    BakeWorkers& operator=(const BakeWorkers&) = delete;

    // Starts workers 1 to `count`, each with the command-line `options` after
    // the hidden one. False with a message when one cannot be started; the
    // ones already running are then stopped.
    bool Start(int count, int shareFd, const std::vector<std::string>& options, std::string* error);

    // Waits up to `timeoutMs` milliseconds for output or the end of a
    // worker, then takes in what arrived. False with one line in `failure`
    // when a worker has ended in failure: a non-zero exit status (its last
    // message said why) or a signal.
    bool Check(int timeoutMs, std::string* failure);

    // True when every worker has exited with status 0.
    bool AllSucceeded() const;

    // Ends every worker still running (a termination request, then after a
    // second a kill) and waits for all of them.
    void Stop();

    int Count() const { return (int)workers.size(); }

private:
    struct Worker {
        pid_t pid = -1;
        int errFd = -1; // read end of its standard error, -1 once closed
        std::string err;
        bool exited = false;
        int status = 0;
    };
    void Drain(Worker* worker);
    std::string FailureOf(int index) const;

    std::vector<Worker> workers;
};
