// The memory the processes of one bake share: which tiles of texels are
// handed out, each process's progress and capture, and the gathered texels.
//
// The 65,536 texels of the map are cut into kTileCount tiles of kTileTexels
// texels in a row (a quarter of a row each). A process takes the next tile
// with one atomic addition on `nextTile`, so tiles go to whichever process is
// free first; tile 0 is the coordinator's from the start, so that it has
// gathered a texel before its final copy, as a one-process bake has. When a process has gathered
// all it took, it copies the texels of its tiles (A8R8G8B8 words, as its radiance map holds them)
// into `radiance` and then marks each tile delivered in `tileOwner` with a release store; the
// coordinating process reads a tile's texels only after an acquire load has found it delivered.
//
// The region lives in an anonymous memory file (memfd): the coordinating
// process creates it and hands its descriptor to the workers it starts, which
// map it by that descriptor. The atomics are lock-free, so they work across
// processes.
#pragma once

#include "app/baker_app.h"

#include <atomic>
#include <cstdint>
#include <string>

constexpr int kTileTexels = 64;
constexpr int kTileCount = kMapSize * kMapSize / kTileTexels;
// The most processes one bake shares its memory with.
constexpr int kMaxBakeProcesses = 256;

// Texel `i` (0 to kTileTexels - 1) of tile `tile`: tiles run in row order.
inline void TileTexel(int tile, int i, int32_t* x, int32_t* y) {
    const int texel = tile * kTileTexels + i;
    *x = texel % kMapSize;
    *y = texel / kMapSize;
}

struct BakeShareProcess {
    std::atomic<uint32_t> texelsGathered; // for the progress line
    std::atomic<uint32_t> captured;       // 1 once captureHash holds its capture
    std::atomic<uint64_t> captureHash;    // CaptureHash of its surface tables
};

struct BakeShareRegion {
    uint32_t magic;
    uint32_t processes;
    int32_t coordinator; // the coordinating process's id
    std::atomic<uint32_t> nextTile;
    BakeShareProcess process[kMaxBakeProcesses];
    // 0 until delivered; then the delivering process's index plus 1.
    std::atomic<uint32_t> tileOwner[kTileCount];
    uint32_t radiance[kMapSize * kMapSize]; // row-major A8R8G8B8 words
};

static_assert(std::atomic<uint32_t>::is_always_lock_free &&
              std::atomic<uint64_t>::is_always_lock_free);

class BakeShare {
public:
    BakeShare() = default;
    ~BakeShare();
    BakeShare(const BakeShare&) = delete;
    BakeShare& operator=(const BakeShare&) = delete;

    // A new region for `processes` processes, with the calling process as
    // coordinator and tile 0 taken by it. Its descriptor stays open across exec (the workers it
    // starts inherit it). False with a message on failure.
    bool Create(int processes, std::string* error);
    // Maps the region of descriptor `fd`, made by Create in the process that
    // started this one. False with a message when it is not such a region.
    bool Attach(int fd, std::string* error);

    BakeShareRegion* Region() const { return region; }
    int Descriptor() const { return fd; }

    // The next tile not yet taken, or -1 when all are.
    int TakeTile();

private:
    int fd = -1;
    BakeShareRegion* region = nullptr;
};

// A hash of the captured surface tables (positionTable and normalTable),
// by which the coordinator checks that every worker gathered from the same
// capture.
uint64_t CaptureHash();
