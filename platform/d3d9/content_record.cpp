// The record of what a surface's storage is known to hold.

#include "platform/d3d9/content_record.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace rb::d3d9 {

namespace {
std::atomic<bool> trackingEnabled{true};
} // namespace

void SetContentTrackingEnabled(bool enabled) {
    trackingEnabled.store(enabled, std::memory_order_relaxed);
}

bool ContentTrackingEnabled() {
    return trackingEnabled.load(std::memory_order_relaxed);
}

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
    rows_.clear();
    if (bytes == 0 || bytes > kMaxTexelBytes || width == 0 || height == 0) {
        form_ = Form::Unknown;
        return;
    }
    form_ = Form::Uniform;
    uniform_ = Pack(texel, bytes);
}

void ContentRecord::Forget() {
    form_ = Form::Unknown;
    rows_.clear();
}

void ContentRecord::Fit(uint32_t width, uint32_t height, uint32_t bytes) {
    if (width == width_ && height == height_ && bytes == bytes_)
        return;
    width_ = width;
    height_ = height;
    bytes_ = bytes;
    Forget();
}

void ContentRecord::ExpandRows() {
    Row row;
    row.value = uniform_;
    if (form_ == Form::Unknown)
        row.left = kUnknownRow;
    rows_.assign(height_, row);
    form_ = Form::Rows;
}

void ContentRecord::MarkWritten(const RECT& rect) {
    if (form_ == Form::Unknown)
        return;
    const uint32_t left = static_cast<uint32_t>(std::clamp<LONG>(rect.left, 0, width_));
    const uint32_t right = static_cast<uint32_t>(std::clamp<LONG>(rect.right, 0, width_));
    const uint32_t top = static_cast<uint32_t>(std::clamp<LONG>(rect.top, 0, height_));
    const uint32_t bottom = static_cast<uint32_t>(std::clamp<LONG>(rect.bottom, 0, height_));
    if (left >= right || top >= bottom)
        return;
    if (left == 0 && right == width_ && top == 0 && bottom == height_) {
        Forget();
        return;
    }
    if (form_ == Form::Uniform)
        ExpandRows();
    for (uint32_t y = top; y < bottom; ++y) {
        Row& row = rows_[y];
        if (row.left == kUnknownRow)
            continue;
        if (row.left == row.right) {
            row.left = left;
            row.right = right;
        } else {
            row.left = std::min(row.left, left);
            row.right = std::max(row.right, right);
        }
        if (row.left == 0 && row.right == width_)
            row.left = kUnknownRow;
    }
}

// Rectangles to write, one row at a time: a row needing the same columns
// as the row above it extends that row's rectangle.
struct ContentRecord::SpanCollector {
    std::vector<RECT>& out;
    bool open = false;
    RECT current{};

    void Add(uint32_t y, uint32_t left, uint32_t right) {
        const LONG l = static_cast<LONG>(left), r = static_cast<LONG>(right);
        const LONG row = static_cast<LONG>(y);
        if (open && current.left == l && current.right == r && current.bottom == row) {
            current.bottom = row + 1;
            return;
        }
        Flush();
        current = {l, row, r, row + 1};
        open = true;
    }
    void Flush() {
        if (open)
            out.push_back(current);
        open = false;
    }
};

void ContentRecord::PlanFill(const RECT& rect, const uint8_t* texel, uint32_t bytes,
                             std::vector<RECT>& out) {
    const uint32_t left = static_cast<uint32_t>(std::clamp<LONG>(rect.left, 0, width_));
    const uint32_t right = static_cast<uint32_t>(std::clamp<LONG>(rect.right, 0, width_));
    const uint32_t top = static_cast<uint32_t>(std::clamp<LONG>(rect.top, 0, height_));
    const uint32_t bottom = static_cast<uint32_t>(std::clamp<LONG>(rect.bottom, 0, height_));
    if (left >= right || top >= bottom)
        return;
    if (bytes != bytes_ || bytes > kMaxTexelBytes) {
        // Not followed: write it all, and know nothing.
        out.push_back({static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                       static_cast<LONG>(bottom)});
        Forget();
        return;
    }
    const uint64_t value = Pack(texel, bytes);
    const bool fullRows = left == 0 && right == width_;
    const bool whole = fullRows && top == 0 && bottom == height_;
    if (form_ == Form::Uniform && uniform_ == value)
        return; // every texel holds it already
    if (whole && form_ != Form::Rows) {
        out.push_back({0, 0, static_cast<LONG>(width_), static_cast<LONG>(height_)});
        form_ = Form::Uniform;
        uniform_ = value;
        return;
    }
    if (form_ != Form::Rows)
        ExpandRows();
    SpanCollector spans{out};
    bool allKnown = whole; // whether the whole storage ends up holding `value`
    for (uint32_t y = top; y < bottom; ++y) {
        Row& row = rows_[y];
        const bool known = row.left != kUnknownRow;
        if (known && row.value == value) {
            // Only the texels not known to hold it, within the rectangle.
            const uint32_t l = std::max(row.left, left), r = std::min(row.right, right);
            if (l < r)
                spans.Add(y, l, r);
            // What is left unknown: the row's interval less the rectangle,
            // as one interval (the middle stays when the rectangle is inside).
            if (left <= row.left && right >= row.right)
                row.left = row.right = 0;
            else if (left <= row.left && right > row.left)
                row.left = right;
            else if (right >= row.right && left < row.right)
                row.right = left;
            allKnown = allKnown && row.left == row.right;
            continue;
        }
        spans.Add(y, left, right);
        if (fullRows) {
            row = Row{value, 0, 0};
            continue;
        }
        allKnown = false;
        if (!known)
            continue;
        // Another value outside the interval: the rectangle joins the interval.
        if (row.left == row.right) {
            row.left = left;
            row.right = right;
        } else {
            row.left = std::min(row.left, left);
            row.right = std::max(row.right, right);
        }
        if (row.left == 0 && row.right == width_)
            row.left = kUnknownRow;
    }
    spans.Flush();
    if (allKnown) {
        form_ = Form::Uniform;
        uniform_ = value;
        rows_.clear();
    }
}

bool ContentRecord::KnowsTexel(uint32_t x, uint32_t y, const uint8_t* texel, uint32_t bytes) const {
    if (x >= width_ || y >= height_ || bytes != bytes_ || bytes > kMaxTexelBytes)
        return false;
    const uint64_t value = Pack(texel, bytes);
    switch (form_) {
    case Form::Unknown:
        return false;
    case Form::Uniform:
        return uniform_ == value;
    case Form::Rows:
        break;
    }
    const Row& row = rows_[y];
    return row.left != kUnknownRow && row.value == value && (x < row.left || x >= row.right);
}

} // namespace rb::d3d9
