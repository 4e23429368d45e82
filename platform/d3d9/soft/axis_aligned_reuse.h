// Reuse of shaded rows from draw to draw in the axis-aligned path.
//
// A group of triangles drawn in a "plain" form (no blending, no alpha
// test, every channel written, depth that every pixel passes) writes
// pixels that depend only on the texels it samples and on its own
// constants, not on the target. Such groups come back every frame (the
// previews of textures, a mask drawn into a target): the cache keeps what
// each row of such a group wrote, with a copy of the texel rows it read,
// and the next draw of the same group copies a row back in when its texel
// rows still hold the same bytes. Whether texels changed is found by
// comparing them, so nothing has to report writes to textures.
#pragma once

#include "platform/d3d9/d3d9_types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace rb::d3d9::soft::axis_aligned {

struct Shading;
struct Columns;

// Everything but the texels and the rows that decides a group's pixels.
struct ReuseKey {
    const uint8_t* bits = nullptr; // the texture level (compared, never read through)
    uint32_t pitch = 0, width = 0, height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN, targetFormat = D3DFMT_UNKNOWN;
    uint32_t force = 0;
    int form = 0;
    bool linear = false, modulate = false, alphaNeeded = false, targetAlpha = false;
    float diffuse[4] = {};
    int64_t x0 = 0, y0 = 0;
    uint32_t n = 0, m = 0;
    bool operator==(const ReuseKey&) const = default;
};

// A row's covered pixels: up to two spans [l, r].
struct RowSpans {
    uint32_t count = 0;
    int64_t l[2] = {}, r[2] = {};
    bool operator==(const RowSpans& o) const {
        if (count != o.count)
            return false;
        for (uint32_t s = 0; s < count; ++s)
            if (l[s] != o.l[s] || r[s] != o.r[s])
                return false;
        return true;
    }
};

class ReuseEntry;

// The cache of one pipeline thread: a few entries, the least recently used
// replaced.
class RowCache {
public:
    RowCache();
    ~RowCache();
    // The entry of a group with this key and these columns, emptied when it
    // is new or the columns differ; null when the group is too large.
    ReuseEntry* Find(const ReuseKey& key, const Columns& cols, uint32_t texelBytes);

private:
    std::vector<std::unique_ptr<ReuseEntry>> entries_;
    uint64_t clock_ = 0;
};

// What a row of a group writes besides its pixels: row `py` of the
// target, and when `depth`, the depth value z over the same spans.
struct RowWrite {
    int64_t py = 0;
    bool depth = false;
    uint16_t z = 0;
};

// One draw's use of an entry, row by row.
//
// A group that is the only one of its draw also remembers which draws
// left its row in the target (and its depth) as it is: the write stamps
// they marked the rows with. When a row still has such a stamp, nothing has
// written it since, so it holds those pixels and need not be written again
// (a back buffer that Present swaps shows each storage every other frame).
class GroupReuse {
public:
    GroupReuse(ReuseEntry& entry, const Shading& sh);
    ~GroupReuse();
    GroupReuse(const GroupReuse&) = delete;
    GroupReuse& operator=(const GroupReuse&) = delete;

    struct Replayed {
        bool hit = false;          // the row's pixels are in the target
        bool depthInPlace = false; // and its depth is too
    };
    // Copies row i's pixels in from the earlier draw when its texel rows
    // (a, and b when filtering) and footprint are what they were then, or
    // leaves them when the target row still holds them; says whether the
    // depth row still holds the row's depth too.
    Replayed Replay(uint32_t i, int32_t a, int32_t b, float weight, const RowSpans& spans,
                    uint8_t* targetRow, const RowWrite& write);
    // Keeps what row i now holds in its spans for the next draw.
    void Store(uint32_t i, int32_t a, int32_t b, float weight, const RowSpans& spans,
               const uint8_t* targetRow, const RowWrite& write);

private:
    bool RowUnchanged(int32_t r);

    ReuseEntry& entry_;
    const Shading& sh_;
    uint32_t hits_ = 0, couldHit_ = 0;
};

// Rows copied back in since the process started.
uint64_t ReusedRowCount();

} // namespace rb::d3d9::soft::axis_aligned
