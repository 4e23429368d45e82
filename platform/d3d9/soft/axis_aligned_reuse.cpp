// Reuse of shaded rows from draw to draw (see axis_aligned_reuse.h).

#include "platform/d3d9/soft/axis_aligned_reuse.h"

#include "platform/d3d9/soft/axis_aligned_parts.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace rb::d3d9::soft::axis_aligned {

namespace {

constexpr size_t kEntries = 6;
// Groups of more pixels, or texel copies of more bytes, are not kept.
constexpr size_t kMaxPixels = 512 * 512;
constexpr size_t kMaxTexelBytes = size_t{1} << 20;

std::atomic<uint64_t> reusedRows{0};

} // namespace

uint64_t ReusedRowCount() {
    return reusedRows.load(std::memory_order_relaxed);
}

class ReuseEntry {
public:
    ReuseKey key;
    std::vector<int32_t> colA, colB;
    std::vector<float> colWeight;
    // The texels of a row that the columns read: [lo, lo + rowBytes / texelBytes).
    int32_t lo = 0;
    uint32_t texelBytes = 0;
    size_t rowBytes = 0;
    // Per texture row: the bytes a draw last read, and a version that
    // changes whenever they do.
    std::vector<uint8_t> texels;
    std::vector<uint32_t> version;
    std::vector<uint8_t> known;
    // Per texture row, the write stamp it had when its copy was taken (0:
    // none): while the row keeps it, its bytes are those of the copy.
    std::vector<uint64_t> stamp;
    // Per texture row, during one draw: 0 not compared yet, 1 unchanged, 2 changed.
    std::vector<uint8_t> state;
    // A draw that left a row's pixels in a target: the stamp it marked the
    // target row with, and the depth row's (0: it wrote no depth) with z.
    struct Witness {
        uint64_t target = 0, depth = 0;
        uint16_t z = 0;
    };
    struct Row {
        bool valid = false;
        int32_t a = 0, b = 0;
        float weight = 0.0f;
        uint32_t versionA = 0, versionB = 0;
        RowSpans spans;
        // The last two draws (a swapped back buffer's two storages).
        Witness seen[2];
    };
    std::vector<Row> rows;
    std::vector<uint32_t> pixels; // m rows of n, from x0
    // Rows are kept only while the group's texels stay the same from draw
    // to draw (a texture that changes every frame is only compared).
    bool storing = true;
    uint64_t lastUse = 0;

    bool SameColumns(const Columns& cols) const {
        const size_t n = key.n;
        return std::memcmp(colA.data(), cols.a, n * sizeof(int32_t)) == 0 &&
               std::memcmp(colB.data(), cols.b, n * sizeof(int32_t)) == 0 &&
               std::memcmp(colWeight.data(), cols.weight, n * sizeof(float)) == 0;
    }
};

RowCache::RowCache() = default;
RowCache::~RowCache() = default;

ReuseEntry* RowCache::Find(const ReuseKey& key, const Columns& cols, uint32_t texelBytes) {
    ++clock_;
    for (const std::unique_ptr<ReuseEntry>& e : entries_) {
        if (e->key == key && e->texelBytes == texelBytes && e->SameColumns(cols)) {
            e->lastUse = clock_;
            return e.get();
        }
    }
    if (key.n == 0 || key.m == 0 || static_cast<size_t>(key.n) * key.m > kMaxPixels)
        return nullptr;
    int32_t lo = cols.a[0], hi = cols.a[0];
    for (uint32_t j = 0; j < key.n; ++j) {
        lo = std::min({lo, cols.a[j], cols.b[j]});
        hi = std::max({hi, cols.a[j], cols.b[j]});
    }
    if (lo < 0 || static_cast<uint32_t>(hi) >= key.width)
        return nullptr;
    const size_t rowBytes = static_cast<size_t>(hi - lo + 1) * texelBytes;
    if (rowBytes * key.height > kMaxTexelBytes)
        return nullptr;
    ReuseEntry* e;
    if (entries_.size() < kEntries) {
        entries_.push_back(std::make_unique<ReuseEntry>());
        e = entries_.back().get();
    } else {
        e = std::min_element(entries_.begin(), entries_.end(), [](const auto& x, const auto& y) {
                return x->lastUse < y->lastUse;
            })->get();
    }
    e->key = key;
    e->colA.assign(cols.a, cols.a + key.n);
    e->colB.assign(cols.b, cols.b + key.n);
    e->colWeight.assign(cols.weight, cols.weight + key.n);
    e->lo = lo;
    e->texelBytes = texelBytes;
    e->rowBytes = rowBytes;
    e->texels.resize(rowBytes * key.height);
    e->version.assign(key.height, 0);
    e->known.assign(key.height, 0);
    e->stamp.assign(key.height, 0);
    e->state.resize(key.height);
    e->rows.assign(key.m, ReuseEntry::Row{});
    e->pixels.resize(static_cast<size_t>(key.n) * key.m);
    e->storing = true;
    e->lastUse = clock_;
    return e;
}

GroupReuse::GroupReuse(ReuseEntry& entry, const Shading& sh) : entry_(entry), sh_(sh) {
    std::fill(entry_.state.begin(), entry_.state.end(), uint8_t{0});
}

GroupReuse::~GroupReuse() {
    entry_.storing = hits_ > 0 || couldHit_ > 0;
}

// Compares texel row r with the copy from the last draw that read it, and
// takes a new copy when it changed.
bool GroupReuse::RowUnchanged(int32_t r) {
    if (r < 0 || static_cast<uint32_t>(r) >= entry_.key.height)
        return false;
    uint8_t& s = entry_.state[static_cast<size_t>(r)];
    if (s != 0)
        return s == 1;
    const size_t row = static_cast<size_t>(r);
    // A row whose write stamp is the one its copy was taken with has not
    // been written since: no need to compare its bytes.
    const uint64_t* stamps = sh_.level->rowStamps;
    const uint64_t now = stamps ? stamps[row] : 0;
    if (entry_.known[row] && now != 0 && entry_.stamp[row] == now) {
        s = 1;
        return true;
    }
    const uint8_t* source = entry_.key.bits + row * entry_.key.pitch +
                            static_cast<size_t>(entry_.lo) * entry_.texelBytes;
    uint8_t* copy = entry_.texels.data() + row * entry_.rowBytes;
    const bool same = entry_.known[row] && std::memcmp(source, copy, entry_.rowBytes) == 0;
    if (!same) {
        std::memcpy(copy, source, entry_.rowBytes);
        entry_.known[row] = 1;
        ++entry_.version[row];
    }
    entry_.stamp[row] = now;
    s = same ? 1 : 2;
    return same;
}

namespace {

// The witness of this draw's write of a row, when the draw can be told by
// its stamp later: the group is its draw's only one and the draw has one.
ReuseEntry::Witness WitnessOf(const Shading& sh, const RowWrite& write) {
    if (!sh.soleGroup || sh.writeStamp == 0)
        return {};
    return {sh.writeStamp, write.depth ? sh.writeStamp : 0, write.z};
}

} // namespace

GroupReuse::Replayed GroupReuse::Replay(uint32_t i, int32_t a, int32_t b, float weight,
                                        const RowSpans& spans, uint8_t* targetRow,
                                        const RowWrite& write) {
    // Both rows are compared (and their copies brought up to date) whatever
    // the first gives.
    const bool sameA = RowUnchanged(a);
    const bool sameB = !sh_.linear || RowUnchanged(b);
    if (!sameA || !sameB)
        return {};
    ReuseEntry::Row& row = entry_.rows[i];
    const bool sameRow = row.valid && row.a == a && row.b == b &&
                         std::memcmp(&row.weight, &weight, sizeof(weight)) == 0 &&
                         row.versionA == entry_.version[static_cast<size_t>(a)] &&
                         (!sh_.linear || row.versionB == entry_.version[static_cast<size_t>(b)]) &&
                         row.spans == spans;
    if (!sameRow) {
        ++couldHit_;
        return {};
    }
    // Rows whose stamps are still those of a draw that left them so.
    Replayed out{true, false};
    bool targetInPlace = false;
    if (sh_.soleGroup) {
        const uint64_t* targetStamps = sh_.target.rowStamps;
        const uint64_t* depthStamps = sh_.depth.rowStamps;
        const size_t y = static_cast<size_t>(write.py);
        for (const ReuseEntry::Witness& w : row.seen) {
            targetInPlace =
                targetInPlace || (targetStamps && w.target != 0 && targetStamps[y] == w.target);
            out.depthInPlace = out.depthInPlace || (write.depth && depthStamps && w.depth != 0 &&
                                                    depthStamps[y] == w.depth && w.z == write.z);
        }
    }
    if (!targetInPlace) {
        const uint32_t* pixels = entry_.pixels.data() + static_cast<size_t>(i) * entry_.key.n;
        for (uint32_t s = 0; s < spans.count; ++s)
            std::memcpy(targetRow + 4 * static_cast<size_t>(spans.l[s]),
                        pixels + (spans.l[s] - entry_.key.x0),
                        4 * static_cast<size_t>(spans.r[s] - spans.l[s] + 1));
    }
    row.seen[1] = row.seen[0];
    row.seen[0] = WitnessOf(sh_, write);
    ++hits_;
    reusedRows.fetch_add(1, std::memory_order_relaxed);
    return out;
}

void GroupReuse::Store(uint32_t i, int32_t a, int32_t b, float weight, const RowSpans& spans,
                       const uint8_t* targetRow, const RowWrite& write) {
    ReuseEntry::Row& row = entry_.rows[i];
    row.valid = false;
    row.seen[0] = row.seen[1] = {};
    if (!entry_.storing || a < 0 || static_cast<uint32_t>(a) >= entry_.key.height ||
        (sh_.linear && (b < 0 || static_cast<uint32_t>(b) >= entry_.key.height)) ||
        !entry_.known[static_cast<size_t>(a)] ||
        (sh_.linear && !entry_.known[static_cast<size_t>(b)]))
        return;
    uint32_t* pixels = entry_.pixels.data() + static_cast<size_t>(i) * entry_.key.n;
    for (uint32_t s = 0; s < spans.count; ++s)
        std::memcpy(pixels + (spans.l[s] - entry_.key.x0),
                    targetRow + 4 * static_cast<size_t>(spans.l[s]),
                    4 * static_cast<size_t>(spans.r[s] - spans.l[s] + 1));
    row.valid = true;
    row.a = a;
    row.b = b;
    row.weight = weight;
    row.versionA = entry_.version[static_cast<size_t>(a)];
    row.versionB = sh_.linear ? entry_.version[static_cast<size_t>(b)] : 0;
    row.spans = spans;
    row.seen[0] = WitnessOf(sh_, write);
}

} // namespace rb::d3d9::soft::axis_aligned
