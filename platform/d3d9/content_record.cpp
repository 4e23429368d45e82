// The record of what a surface's storage is known to hold.

#include "platform/d3d9/content_record.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace rb::d3d9 {

namespace {
// Tracks which texels of a surface are known to hold which value, so that a fill writes only what
// may differ. A record is unknown, uniform, or a list of row runs sorted by top; a run has one
// value and one interval of columns where that value is not certain. PlanFill returns the
// rectangles still to write and updates the record as if they were written, while MarkWritten
// withdraws knowledge after other writes. The record may forget too much, which costs extra
// writing, but must never claim too much. PendingFill separately keeps rectangles that wait for
// one common texel value.
std::atomic<bool> trackingEnabled{true};
} // namespace

void SetContentTrackingEnabled(bool enabled) {
    // Relaxed order makes only the flag atomic: a thread that sees the new value cannot assume it
    // also sees other writes made before it.
    trackingEnabled.store(enabled, std::memory_order_relaxed);
}

bool ContentTrackingEnabled() {
    return trackingEnabled.load(std::memory_order_relaxed);
}

// Bytes past the texel stay zero, so equal texels of one size give equal numbers: the bytes 34 12
// become 0x1234. Different sizes can collide (34 12 00 00 gives the same), so callers compare the
// byte counts first.
uint64_t ContentRecord::Pack(const uint8_t* texel, uint32_t bytes) {
    uint64_t v = 0;
    std::memcpy(&v, texel, std::min(bytes, kMaxTexelBytes));
    return v;
}

void ContentRecord::SetUniform(uint32_t width, uint32_t height, const uint8_t* texel,
                               uint32_t bytes) {
    width_ = width;
    height_ = height;
    bytes_ = bytes;
    runs_.clear();
    if (bytes == 0 || bytes > kMaxTexelBytes || width == 0 || height == 0) {
        form_ = Form::Unknown;
        return;
    }
    form_ = Form::Uniform;
    uniform_ = Pack(texel, bytes);
}

void ContentRecord::Forget() {
    form_ = Form::Unknown;
    runs_.clear();
}

// PlanFill and MarkWritten clamp to these dimensions, so they must match the storage before either
// runs. An unchanged shape keeps what is known; a changed one drops it all.
void ContentRecord::Fit(uint32_t width, uint32_t height, uint32_t bytes) {
    if (width == width_ && height == height_ && bytes == bytes_)
        return;
    width_ = width;
    height_ = height;
    bytes_ = bytes;
    Forget();
}

namespace {

// `rect` clamped to the storage, as unsigned edges.
struct Span {
    uint32_t left, top, right, bottom;
    bool Empty() const { return left >= right || top >= bottom; }
};

// Negative edges become 0 and large ones the size: on a 32 by 32 storage, columns -5 to 50 become
// 0 to 32, while 40 to 50 become 32 to 32, which is empty.
Span Clamp(const RECT& rect, uint32_t width, uint32_t height) {
    auto clamp = [](LONG v, uint32_t hi) {
        return static_cast<uint32_t>(std::clamp<LONG>(v, 0, static_cast<LONG>(hi)));
    };
    return {clamp(rect.left, width), clamp(rect.top, height), clamp(rect.right, width),
            clamp(rect.bottom, height)};
}

} // namespace

// Starts the list with a single run for all rows, carrying over either the uniform value or the
// fact that nothing is known.
void ContentRecord::ToRuns() {
    Run run;
    if (form_ == Form::Uniform)
        run.value = uniform_;
    else
        run.left = kUnknownRow;
    runs_.assign(1, run);
    form_ = Form::Runs;
}

// Needs a first run with top 0; otherwise the subtraction could wrap. With tops 0, 10 and 20, row
// 15 gives index 1, and so does row 10.
size_t ContentRecord::RunAt(uint32_t y) const {
    // The last run that starts at or above y.
    auto it = std::upper_bound(runs_.begin(), runs_.end(), y,
                               [](uint32_t row, const Run& run) { return row < run.top; });
    return static_cast<size_t>(it - runs_.begin()) - 1;
}

// Splits runs so that the rows from top up to bottom are covered by whole runs, and returns their
// index range, end excluded. One run over 32 rows, isolated at 10 and 20, becomes tops 0, 10, 20
// and returns {1, 2}. Any insertion can move the runs, so take references only afterwards.
std::pair<size_t, size_t> ContentRecord::Isolate(uint32_t top, uint32_t bottom) {
    auto split = [&](uint32_t y) {
        size_t i = RunAt(y);
        if (runs_[i].top == y)
            return i;
        Run run = runs_[i];
        run.top = y;
        runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i) + 1, run);
        return i + 1;
    };
    // The top is split first: the later split at the bottom inserts behind it, so this index stays
    // valid.
    size_t first = split(top);
    size_t end = bottom < height_ ? split(bottom) : runs_.size();
    return {first, end};
}

// Undoes needless splits in place; the upper of two equal neighbours survives and its rows extend
// down. The list must not be empty.
void ContentRecord::Merge() {
    size_t kept = 0;
    for (size_t i = 1; i < runs_.size(); ++i) {
        if (runs_[i] == runs_[kept])
            continue;
        runs_[++kept] = runs_[i];
    }
    runs_.resize(kept + 1);
}

// Callers must skip wholly unknown runs. There is only one interval, so it grows over any gap: 10
// to 20 joined with 50 to 60 becomes 10 to 60, and columns 20 to 50 are forgotten too.
void ContentRecord::ForgetColumns(Run& run, uint32_t left, uint32_t right) const {
    if (run.left == run.right) {
        run.left = left;
        run.right = right;
    } else {
        run.left = std::min(run.left, left);
        run.right = std::max(run.right, right);
    }
    // An interval over the full width becomes the one form used for wholly unknown rows, with the
    // value cleared.
    if (run.left == 0 && run.right == width_)
        run = Run{run.top, kUnknownRow, 0, 0};
}

void ContentRecord::MarkWritten(const RECT& rect) {
    if (form_ == Form::Unknown)
        return;
    const Span s = Clamp(rect, width_, height_);
    if (s.Empty())
        return;
    if (s.left == 0 && s.right == width_ && s.top == 0 && s.bottom == height_) {
        Forget();
        return;
    }
    if (form_ == Form::Uniform)
        ToRuns();
    auto [first, end] = Isolate(s.top, s.bottom);
    for (size_t i = first; i < end; ++i) {
        Run& run = runs_[i];
        if (run.left == kUnknownRow)
            continue;
        ForgetColumns(run, s.left, s.right);
    }
    Merge();
}

// Rectangles to write, one run of rows at a time: a run needing the same
// columns as the run above it extends that run's rectangle.
struct ContentRecord::SpanCollector {
    std::vector<RECT>& out;
    bool open = false;
    RECT current{};

    // Runs must arrive from top to bottom. Rows 0 to 10 and then 10 to 20 with the same columns
    // give one rectangle; a gap or other columns start a new one.
    void Add(uint32_t top, uint32_t bottom, uint32_t left, uint32_t right) {
        const LONG l = static_cast<LONG>(left), r = static_cast<LONG>(right);
        if (open && current.left == l && current.right == r &&
            current.bottom == static_cast<LONG>(top)) {
            current.bottom = static_cast<LONG>(bottom);
            return;
        }
        Flush();
        current = {l, static_cast<LONG>(top), r, static_cast<LONG>(bottom)};
        open = true;
    }
    void Flush() {
        if (open)
            out.push_back(current);
        open = false;
    }
};

// Appends to `out`, and the caller must really write those rectangles, since the record already
// counts on them. Example: a 64 by 64 storage is uniform, then columns 8 to 16 of rows 10 to 20
// are marked written. Filling everything with the old value plans just that small rectangle, and
// the record is uniform again.
void ContentRecord::PlanFill(const RECT& rect, const uint8_t* texel, uint32_t bytes,
                             std::vector<RECT>& out) {
    const Span s = Clamp(rect, width_, height_);
    if (s.Empty())
        return;
    const RECT clamped = {static_cast<LONG>(s.left), static_cast<LONG>(s.top),
                          static_cast<LONG>(s.right), static_cast<LONG>(s.bottom)};
    if (bytes != bytes_ || bytes > kMaxTexelBytes) {
        // Not followed: write it all, and know nothing.
        out.push_back(clamped);
        Forget();
        return;
    }
    const uint64_t value = Pack(texel, bytes);
    const bool fullRows = s.left == 0 && s.right == width_;
    const bool whole = fullRows && s.top == 0 && s.bottom == height_;
    if (form_ == Form::Uniform && uniform_ == value)
        return; // every texel holds it already
    // With runs, even a whole fill takes the long way, because some rows may already hold the
    // value and need no writing.
    if (whole && form_ != Form::Runs) {
        out.push_back(clamped);
        form_ = Form::Uniform;
        uniform_ = value;
        return;
    }
    if (form_ != Form::Runs)
        ToRuns();
    auto [first, end] = Isolate(s.top, s.bottom);
    SpanCollector spans{out};
    for (size_t i = first; i < end; ++i) {
        Run& run = runs_[i];
        const uint32_t runEnd = RunEnd(i);
        const bool known = run.left != kUnknownRow;
        // If columns 10 to 50 are uncertain and the fill covers 0 to 30, only 10 to 30 are written
        // and 30 to 50 stay uncertain.
        if (known && run.value == value) {
            // Only the texels not known to hold it, within the rectangle.
            const uint32_t l = std::max(run.left, s.left), r = std::min(run.right, s.right);
            if (l < r)
                spans.Add(run.top, runEnd, l, r);
            // What is left unknown: the interval less the rectangle, as one
            // interval (the middle stays when the rectangle is inside it).
            if (s.left <= run.left && s.right >= run.right)
                run.left = run.right = 0;
            else if (s.left <= run.left && s.right > run.left)
                run.left = s.right;
            else if (s.right >= run.right && s.left < run.right)
                run.right = s.left;
            continue;
        }
        spans.Add(run.top, runEnd, s.left, s.right);
        if (fullRows) {
            run = Run{run.top, 0, 0, value};
            continue;
        }
        // A run cannot record a value known only inside a rectangle, so these rows stay unknown
        // and the same fill would be planned again.
        if (!known)
            continue;
        // Another value outside the interval: the rectangle joins the interval.
        ForgetColumns(run, s.left, s.right);
    }
    spans.Flush();
    Merge();
    // Empty intervals are kept as 0, 0, so this test means that no column is in doubt; a wholly
    // unknown run fails it.
    if (runs_.size() == 1 && runs_[0].left == 0 && runs_[0].right == 0) {
        form_ = Form::Uniform; // the whole storage holds one value
        uniform_ = runs_[0].value;
        runs_.clear();
    }
}

bool ContentRecord::KnowsTexel(uint32_t x, uint32_t y, const uint8_t* texel, uint32_t bytes) const {
    // The range check also protects the run lookup, and the size check keeps packed values
    // comparable.
    if (x >= width_ || y >= height_ || bytes != bytes_ || bytes > kMaxTexelBytes)
        return false;
    const uint64_t value = Pack(texel, bytes);
    switch (form_) {
    case Form::Unknown:
        return false;
    case Form::Uniform:
        return uniform_ == value;
    case Form::Runs:
        break;
    }
    const Run& run = runs_[RunAt(y)];
    return run.left != kUnknownRow && run.value == value && (x < run.left || x >= run.right);
}

// ---------------------------------------------------------------------------
// Pending fills
// ---------------------------------------------------------------------------

bool PendingFill::Holds(const uint8_t* texel, uint32_t bytes) const {
    // With nothing pending, any texel is acceptable. The sizes are compared first, so memcmp stays
    // within the stored bytes.
    return rects_.empty() || (bytes == bytes_ && std::memcmp(texel, texel_, bytes) == 0);
}

// The texel is taken only when the list was empty. Otherwise the new rectangles join the stored
// one, so call Holds first.
void PendingFill::Add(const std::vector<RECT>& rects, const uint8_t* texel, uint32_t bytes) {
    if (rects.empty())
        return;
    if (rects_.empty()) {
        bytes_ = std::min(bytes, kMaxTexelBytes);
        std::memcpy(texel_, texel, bytes_);
    }
    rects_.insert(rects_.end(), rects.begin(), rects.end());
}

void PendingFill::Drop(const RECT& rect) {
    // An empty rectangle inside a pending one would otherwise cut it into pieces without removing
    // anything.
    if (rect.left >= rect.right || rect.top >= rect.bottom)
        return;
    // Each rectangle less `rect`: the rows above and below it, and the
    // parts left and right of it in its rows.
    const size_t count = rects_.size();
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        // A copy, because the slot may be overwritten and push_back may move the storage while the
        // parts are built.
        const RECT r = rects_[i];
        if (r.left >= rect.right || r.right <= rect.left || r.top >= rect.bottom ||
            r.bottom <= rect.top) {
            rects_[kept++] = r;
            continue;
        }
        // Taking columns 20 to 60 of rows 30 to 70 out of a 100 by 100 rectangle leaves rows 0 to
        // 30 and 70 to 100 at full width, plus columns 0 to 20 and 60 to 100 of the middle rows.
        // The parts never overlap.
        const LONG top = std::max(r.top, rect.top), bottom = std::min(r.bottom, rect.bottom);
        RECT parts[4];
        int n = 0;
        if (r.top < top)
            parts[n++] = {r.left, r.top, r.right, top};
        if (bottom < r.bottom)
            parts[n++] = {r.left, bottom, r.right, r.bottom};
        if (r.left < rect.left)
            parts[n++] = {r.left, top, rect.left, bottom};
        if (rect.right < r.right)
            parts[n++] = {rect.right, top, r.right, bottom};
        // The first part takes the rectangle's place; the rest go to the end
        // (past `count`, so they are not looked at again).
        if (n > 0)
            rects_[kept++] = parts[0];
        for (int k = 1; k < n; ++k)
            rects_.push_back(parts[k]);
    }
    // Move the appended parts down over the dropped places.
    const size_t added = rects_.size() - count;
    if (kept < count)
        std::move(rects_.begin() + static_cast<std::ptrdiff_t>(count), rects_.end(),
                  rects_.begin() + static_cast<std::ptrdiff_t>(kept));
    rects_.resize(kept + added);
}

} // namespace rb::d3d9
