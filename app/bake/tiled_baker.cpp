// The batch baker on several cores (see tiled_baker.h).
#include "app/bake/tiled_baker.h"

#include "app/bake/surface_readback.h"

#include <cstring>

namespace {

// How often a coordinator that is still gathering looks at its workers.
constexpr int kFramesPerCheck = 64;
// How long a waiting coordinator sleeps between looks (milliseconds).
constexpr int kWaitMs = 1;

} // namespace

// `share` points at this object's own member, so the pointer holds only while the baker stays at
// this address. A count below 1 becomes 1, which switches every tiled path off.
TiledBaker::TiledBaker(bool showProgress, bool (*stopRequested)(), int processes)
    : BatchBaker(showProgress, stopRequested), share(&ownShare), index(0),
      processes(processes < 1 ? 1 : processes), stopRequested(stopRequested) {}

// The process count comes from the shared region, so `share` must already be open here and must
// outlive the baker.
TiledBaker::TiledBaker(bool (*stopRequested)(), BakeShare* share, int index)
    : BatchBaker(false, stopRequested), share(share), index(index),
      processes((int)share->Region()->processes), stopRequested(stopRequested) {}

// The shared memory has to exist before the workers start, because they are handed its descriptor.
// The model and effect go after the tool's own options, so that they win over earlier ones.
HRESULT TiledBaker::Create(HINSTANCE instance) {
    if (index == 0 && processes > 1) {
        std::string message;
        tiles.push_back(0); // the coordinator's from the start (bake_share.h)
        texelInTile = 0;
        std::vector<std::string> options = workerOptions;
        options.push_back(std::string("--model=") + modelFileName);
        options.push_back(std::string("--effect=") + effectFileName);
        if (!ownShare.Create(processes, &message) ||
            !workers.Start(processes - 1, ownShare.Descriptor(), options, &message)) {
            Fail(message);
            return E_FAIL;
        }
    }
    const HRESULT hr = BatchBaker::Create(instance);
    if (FAILED(hr)) {
        // Workers already started must not go on baking for a coordinator that has no baker of its
        // own.
        workers.Stop();
    }
    return hr;
}

// The phase is read after the base has advanced, so a frame that ends in another phase is not
// counted as a capture frame.
HRESULT TiledBaker::AdvanceFrame() {
    const HRESULT hr = BatchBaker::AdvanceFrame();
    if (phase == 0) {
        captureFrames++;
    }
    return hr;
}

// Returns 0 while the gather phase must go on and 1 when this process is through with it. With
// several processes the base's result is dropped, and the cursor it stepped is overwritten by
// NextTexel. `step` tells DrawGatherPhase and GatherFrameWork what this frame does, so every path
// that goes on or fails sets it first.
int32_t TiledBaker::UpdateGatherPhase() {
    const bool firstFrame = phaseFrame == 0;
    // The base reads the capture back in the first gather frame and steps
    // its cursor through the texels in row order.
    const int32_t inOrderDone = BakerApp::UpdateGatherPhase();
    if (!Tiled()) {
        return inOrderDone;
    }
    BakeShareRegion* region = share->Region();
    if (firstFrame) {
        // A second first frame means the phase began again. The tiles taken so far came off the
        // shared counter, so this process cannot simply gather from the start.
        if (started) {
            step = Step::Wait;
            Fail("the device was reset during the bake; a bake on several workers cannot start "
                 "over (try --threads 1)");
            return 0;
        }
        started = true;
        BakeShareProcess& own = region->process[index];
        // The hash is stored before the release store of `captured`; CheckCaptures reads them the
        // other way round, so a flag seen as 1 guarantees a valid hash.
        own.captureHash.store(CaptureHash(), std::memory_order_relaxed);
        own.captured.store(1, std::memory_order_release);
    }
    // A stop request ends the bake in this frame (BatchBaker's check); the
    // workers, stopped by it as well, are not failures.
    if (StopRequested()) {
        step = Step::Wait;
        return 0;
    }

    std::string message;
    if (!delivered) {
        // While it still has texels of its own, the coordinator looks at its workers without
        // waiting, once in 64 frames, so that a dead worker is noticed early at little cost.
        if (index == 0 && ++framesSinceCheck >= kFramesPerCheck) {
            framesSinceCheck = 0;
            if (!workers.Check(0, &message)) {
                step = Step::Wait;
                Fail(message);
                return 0;
            }
        }
        // The frame of the last texel still returns here. Only the next call, which finds no tile
        // left, reads the map back, so that texel is not missed.
        if (NextTexel()) {
            step = Step::Gather;
            return 0;
        }
        step = Step::Wait;
        if (!DeliverTiles(&message)) {
            Fail(message);
            return 0;
        }
        // Keeps the coordinator's later waiting frames from asking for tiles and delivering again.
        delivered = true;
        if (index != 0) {
            return 1; // a worker's part is done
        }
    }

    // The coordinator, its own tiles in: wait for the others', then merge.
    step = Step::Wait;
    const bool allIn = AllTilesIn();
    // Sleeps only while tiles are missing; once all are in, the check costs no wait.
    if (!workers.Check(allIn ? 0 : kWaitMs, &message)) {
        // Asked again because a stop may have arrived since the test above, and workers ended by
        // it are not to be reported as failures.
        if (!StopRequested()) {
            Fail(message);
        }
        return 0;
    }
    if (!allIn) {
        if (workers.AllSucceeded()) {
            Fail("a worker ended without handing back its texels; no file written");
        }
        return 0;
    }
    // The captures are compared before the upload, so texels gathered from a different surface
    // never reach the radiance map.
    if (!CheckCaptures(&message) || !UploadMergedMap(&message)) {
        Fail(message);
        return 0;
    }
    step = Step::Copy;
    return 1;
}

// Puts the cursor on the next texel, taking a new tile when the current one is used up. A worker
// starts with `texelInTile` at the tile's end, so its first call takes a tile; the coordinator
// starts at 0 in tile 0. With 64 texels a tile, its 65th call is the first to use the shared
// counter.
bool TiledBaker::NextTexel() {
    if (texelInTile == kTileTexels) {
        const int tile = share->TakeTile();
        if (tile < 0) {
            return false;
        }
        tiles.push_back(tile);
        texelInTile = 0;
    }
    TileTexel(tiles.back(), texelInTile++, &texelX, &texelY);
    // Counts the texel as it is handed out, before it is drawn. Relaxed order is enough, since the
    // number guards no other data.
    share->Region()->process[index].texelsGathered.store(++gathered, std::memory_order_relaxed);
    return true;
}

bool TiledBaker::DeliverTiles(std::string* error) {
    // A process that came too late for a tile has nothing to read back, and that is no error.
    if (tiles.empty()) {
        return true;
    }
    SurfaceBytes map;
    const HRESULT hr = ReadBackRenderTarget(device, pRadianceMap, &map);
    // The copy below moves four bytes per texel at map coordinates, so any other format or size is
    // refused. As `hr` is then a success code, E_UNEXPECTED is shown instead.
    if (FAILED(hr) || map.format != D3DFMT_A8R8G8B8 || map.width != (UINT)kMapSize ||
        map.height != (UINT)kMapSize) {
        char text[96];
        std::snprintf(text, sizeof text, "cannot read the gathered texels back (hr=0x%08X)",
                      (unsigned)(FAILED(hr) ? hr : E_UNEXPECTED));
        *error = text;
        return false;
    }
    BakeShareRegion* region = share->Region();
    for (const int tile : tiles) {
        for (int i = 0; i < kTileTexels; i++) {
            int32_t x, y;
            TileTexel(tile, i, &x, &y);
            // The source is addressed by its pitch in bytes, the shared map by texels with rows of
            // exactly kMapSize.
            std::memcpy(&region->radiance[y * kMapSize + x],
                        &map.bits[(size_t)y * map.pitch + (size_t)x * 4], 4);
        }
        // The owner is stored as index + 1, so that 0 can mean "not in yet". The release store
        // comes after the tile's texels, and whoever reads the owner with acquire sees them
        // complete.
        region->tileOwner[tile].store((uint32_t)index + 1, std::memory_order_release);
    }
    return true;
}

bool TiledBaker::AllTilesIn() const {
    for (const std::atomic<uint32_t>& owner : share->Region()->tileOwner) {
        if (owner.load(std::memory_order_acquire) == 0) {
            return false;
        }
    }
    return true;
}

// Call only once AllTilesIn holds: an owner of 0 would wrap round and index far outside the
// process table. Only processes that delivered a tile are compared; one that got none put nothing
// into the map.
bool TiledBaker::CheckCaptures(std::string* error) const {
    const BakeShareRegion* region = share->Region();
    const uint64_t own = region->process[0].captureHash.load(std::memory_order_relaxed);
    for (const std::atomic<uint32_t>& owner : region->tileOwner) {
        const uint32_t worker = owner.load(std::memory_order_acquire) - 1;
        const BakeShareProcess& process = region->process[worker];
        if (process.captured.load(std::memory_order_acquire) != 1 ||
            process.captureHash.load(std::memory_order_relaxed) != own) {
            *error = "worker " + std::to_string(worker) +
                     " captured another surface than the tool's own process; no file written";
            return false;
        }
    }
    return true;
}

bool TiledBaker::UploadMergedMap(std::string* error) {
    IDirect3DSurface9* staging = nullptr;
    HRESULT hr = device->CreateOffscreenPlainSurface(kMapSize, kMapSize, D3DFMT_A8R8G8B8,
                                                     D3DPOOL_SYSTEMMEM, &staging, nullptr);
    if (SUCCEEDED(hr)) {
        D3DLOCKED_RECT locked;
        hr = staging->LockRect(&locked, nullptr, 0);
        if (SUCCEEDED(hr)) {
            const uint32_t* merged = share->Region()->radiance;
            for (int y = 0; y < kMapSize; y++) {
                // Copied row by row because the locked surface's pitch may be wider than the row's
                // kMapSize * 4 bytes.
                std::memcpy((uint8_t*)locked.pBits + (ptrdiff_t)y * locked.Pitch,
                            merged + y * kMapSize, kMapSize * 4);
            }
            // The surface must be unlocked before UpdateSurface, which refuses a locked source.
            staging->UnlockRect();
            hr = device->UpdateSurface(staging, nullptr, pRadianceSurface, nullptr);
        }
        staging->Release();
    }
    if (FAILED(hr)) {
        char text[96];
        std::snprintf(text, sizeof text, "cannot merge the workers' texels (hr=0x%08X)",
                      (unsigned)hr);
        *error = text;
        return false;
    }
    return true;
}

// A waiting frame draws nothing; the base would otherwise draw for a cursor that NextTexel has not
// set.
HRESULT TiledBaker::DrawGatherPhase() {
    if (Tiled() && step == Step::Wait) {
        return S_OK;
    }
    return BakerApp::DrawGatherPhase();
}

BakerApp::GatherWork TiledBaker::GatherFrameWork() const {
    if (!Tiled()) {
        return BatchBaker::GatherFrameWork();
    }
    // Gather and copy never share a frame here, and a waiting frame reports neither.
    return {step == Step::Gather, step == Step::Copy};
}

// Sums the counters of all processes, the coordinator's included; while workers run, the total may
// lag slightly.
int TiledBaker::GatheredTexels() const {
    if (!Tiled()) {
        return BatchBaker::GatheredTexels();
    }
    const BakeShareRegion* region = share->Region();
    int total = 0;
    for (uint32_t i = 0; i < region->processes; i++) {
        total += (int)region->process[i].texelsGathered.load(std::memory_order_relaxed);
    }
    return total;
}

// Three capture frames and 128 gathered texels make 131, however many processes shared the texels.
// Waiting frames and the copy frame are left out.
int TiledBaker::BakeFrames() const {
    if (!Tiled()) {
        return BatchBaker::BakeFrames();
    }
    return captureFrames + GatheredTexels();
}
