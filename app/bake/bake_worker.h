// A worker process of a bake on several cores: the tool started again by the
// coordinating process (bake_workers.h) as
//
//   radiance-bake --bake-worker=INDEX,FD [the tool's options] --model=FILE --effect=FILE
//
// (the options as the tool was given them, which it has checked; the worker
// uses those that bear on the bake and ignores the outputs).
// It attaches the shared memory of the inherited descriptor FD, runs one
// TiledBaker as process INDEX and exits with 0 once its tiles are handed
// back. On failure, or stopped by a signal, it prints one message as the tool
// does ("radiance-bake: ...") and exits with 1; the coordinator passes that
// message on. It is killed when its coordinator dies.
#pragma once

// True when the command line is a worker's (its first argument is the
// hidden option); the tool's own command line never is.
bool IsBakeWorkerCommand(int argc, char** argv);

// Runs the worker; returns its exit status. `stopRequested` is the tool's
// stop-signal check.
int RunBakeWorker(int argc, char** argv, bool (*stopRequested)());
