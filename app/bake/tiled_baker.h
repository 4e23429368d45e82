// The batch baker on several cores: one process per worker.
//
// Why processes and not threads. A BakerApp cannot have a second instance in
// one process: the framework and the baker keep process-wide state (the
// application pointer, the pause counter, the frame timer, the texel cursor
// texelX/texelY, the surface tables positionTable/normalTable), and Qt's
// windows and event loop live on the main thread only. So each worker is a
// process of its own running one whole baker, with its own device: this
// program started again with a hidden option (bake_workers.h). The capture is
// made in every process and is deterministic, so every worker gathers from
// the same surface; a texel's gather depends on nothing but its surface
// point, so any process may gather any texel and get the same bytes.
//
// How a bake on N processes runs. The tool's own process (the coordinator,
// process 0) makes the shared memory (bake_share.h) and starts workers 1 to
// N - 1 before it creates its own baker; then all of them capture, take
// tiles of 64 texels from one shared counter until none is left (tile 0 is
// the coordinator's from the start), gather each tile's texels into their
// own radiance maps, and hand their tiles' texels back through the shared
// memory. The coordinator gathers tiles like any
// worker. When every tile is in (and every worker's capture hashes as its
// own), it writes the merged texels into its radiance map (UpdateSurface)
// and runs the final copy into the display map on its device, in a frame of
// its own that draws only that copy, as the last gather frame of a
// one-process bake does after its texel. The maps it then reads back are
// byte for byte those of a bake in one process.
//
// With one process the baker is exactly BatchBaker: every texel in row
// order, the final copy in the frame of the last texel.
//
// Failures: a worker that cannot start, exits with an error or dies ends the
// bake with one message naming the worker and its reason; the other workers
// are stopped and nothing is written. A stop request (Ctrl-C) stops the
// coordinator as before; the workers, in the same process group, stop on
// their own, and the coordinator ends any that remain.
#pragma once

#include "app/bake/bake_share.h"
#include "app/bake/bake_workers.h"
#include "app/bake/batch_baker.h"

#include <string>
#include <vector>

class TiledBaker : public BatchBaker {
public:
    // The coordinating process of a bake on `processes` processes, itself
    // included.
    TiledBaker(bool showProgress, bool (*stopRequested)(), int processes);
    // Worker `index` (1 or more) of the bake whose shared memory `share`
    // holds.
    TiledBaker(bool (*stopRequested)(), BakeShare* share, int index);

    // The command-line options the coordinator's workers get (the tool's
    // own, so that every option that bears on the bake reaches them); the
    // model and the effect of SetSceneFiles follow them and win.
    void SetWorkerOptions(std::vector<std::string> options) { workerOptions = std::move(options); }

    // The coordinator starts its workers first.
    HRESULT Create(HINSTANCE instance) override;
    HRESULT AdvanceFrame() override;
    int32_t UpdateGatherPhase() override;
    HRESULT DrawGatherPhase() override;

    // With workers: the coordinator's capture frames and one gather frame
    // per texel, whichever process gathered it.
    int BakeFrames() const override;

protected:
    GatherWork GatherFrameWork() const override;
    int GatheredTexels() const override;

private:
    // What a gather frame of a bake on several processes does.
    enum class Step {
        Gather, // the texel at the cursor
        Wait,   // nothing: this process's tiles are done, others' are not
        Copy,   // the final copy of the merged radiance map
    };

    bool Tiled() const { return processes > 1; }
    bool NextTexel();
    bool DeliverTiles(std::string* error);
    bool AllTilesIn() const;
    bool CheckCaptures(std::string* error) const;
    bool UploadMergedMap(std::string* error);
    bool StopRequested() const { return stopRequested != nullptr && stopRequested(); }

    BakeShare ownShare; // the coordinator's
    BakeShare* share;
    int index;
    int processes;
    BakeWorkers workers;
    std::vector<std::string> workerOptions;
    bool (*stopRequested)();

    Step step = Step::Gather;
    bool started = false;   // the gather phase has begun
    bool delivered = false; // this process's tiles are in the shared memory
    std::vector<int> tiles; // taken by this process
    int texelInTile = kTileTexels;
    uint32_t gathered = 0;
    int captureFrames = 0;
    int framesSinceCheck = 0;
};
