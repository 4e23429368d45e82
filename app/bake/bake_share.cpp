// The memory the processes of one bake share (see bake_share.h).
#include "app/bake/bake_share.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t kMagic = 0x52424b31; // "RBK1"

// Reads errno, so it has to be called straight after the call that failed.
std::string SystemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

BakeShare::~BakeShare() {
    // The two are released separately because Create can fail with the descriptor open and nothing
    // mapped. Unmapping affects this process alone; the others keep their view of the memory.
    if (region != nullptr) {
        munmap(region, sizeof(BakeShareRegion));
    }
    if (fd >= 0) {
        close(fd);
    }
}

bool BakeShare::Create(int processes, std::string* error) {
    // Without MFD_CLOEXEC: the workers find the region by this descriptor.
    fd = memfd_create("radiance-bake", 0);
    if (fd < 0) {
        *error = SystemError("cannot make the workers' shared memory");
        return false;
    }
    // A new memory file has length 0, and touching a mapping beyond the file's end would kill the
    // process with SIGBUS.
    if (ftruncate(fd, sizeof(BakeShareRegion)) != 0) {
        *error = SystemError("cannot make the workers' shared memory");
        return false;
    }
    void* memory =
        mmap(nullptr, sizeof(BakeShareRegion), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        *error = SystemError("cannot map the workers' shared memory");
        return false;
    }
    // The file starts zeroed: every atomic holds 0 already.
    region = new (memory) BakeShareRegion;
    region->processes = (uint32_t)processes;
    region->coordinator = (int32_t)getpid();
    region->nextTile.store(1, std::memory_order_relaxed);
    region->magic = kMagic;
    return true;
}

bool BakeShare::Attach(int descriptor, std::string* error) {
    struct stat info;
    // The size is compared before mapping, since a shorter file could be mapped but not read to
    // its end.
    if (fstat(descriptor, &info) != 0 || (size_t)info.st_size != sizeof(BakeShareRegion)) {
        *error = "descriptor " + std::to_string(descriptor) + " is not a bake's shared memory";
        return false;
    }
    void* memory =
        mmap(nullptr, sizeof(BakeShareRegion), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (memory == MAP_FAILED) {
        *error = SystemError("cannot map the bake's shared memory");
        return false;
    }
    // From here on the destructor closes the descriptor, even if the test below fails. On the
    // earlier failures it stays open and remains the caller's.
    fd = descriptor;
    region = static_cast<BakeShareRegion*>(memory);
    // The upper bound matters because `process` has exactly kMaxBakeProcesses entries.
    if (region->magic != kMagic || region->processes == 0 ||
        region->processes > (uint32_t)kMaxBakeProcesses) {
        *error = "descriptor " + std::to_string(descriptor) + " is not a bake's shared memory";
        return false;
    }
    return true;
}

int BakeShare::TakeTile() {
    // Once past the end the counter only grows; it never wraps in a bake.
    const uint32_t tile = region->nextTile.fetch_add(1, std::memory_order_relaxed);
    // With 1024 tiles, 1023 is the last one handed out and later calls get -1. Relaxed order is
    // enough because only the number must be unique; the texels themselves are published through
    // `tileOwner`.
    return tile < (uint32_t)kTileCount ? (int)tile : -1;
}

uint64_t CaptureHash() {
    // FNV-1a over 64-bit words, each table in turn.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const float* table : {&positionTable[0][0][0], &normalTable[0][0][0]}) {
        // This comes to 786,432 bytes, or 98,304 whole words; a size not divisible by 8 would make
        // the last copy read past the table.
        const size_t bytes = sizeof(float) * kMapSize * kMapSize * 3;
        for (size_t at = 0; at < bytes; at += sizeof(uint64_t)) {
            uint64_t word;
            // Copying the bytes avoids reading floats through a pointer to another type. The hash
            // compares bits, so 0.0 and -0.0 differ.
            std::memcpy(&word, reinterpret_cast<const char*>(table) + at, sizeof word);
            hash = (hash ^ word) * 0x100000001b3ull;
        }
    }
    return hash;
}
