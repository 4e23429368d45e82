// What a surface's storage is known to hold, so that a fill (Clear,
// ColorFill) writes only the texels that do not hold its value already.
//
// A back buffer is cleared every frame and then drawn over in part; Present
// swaps its storage with the frame shown before, so the storage a clear
// meets again holds the clear value everywhere but where the frame before
// last drew. The record keeps, per row, the texel the row is known to hold
// outside one interval of columns that are not known (or that nothing in
// the row is known), in runs of rows alike. It never guesses: every way of writing a surface marks
// what it may have touched, and a marked texel is written by the next fill.
//
// Three forms, so that surfaces that are never filled cost nothing:
//   unknown  nothing known (also: formats the record does not follow)
//   uniform  every texel holds one value (new storage, a whole fill)
//   runs     runs of rows that share a value and an interval
// Fills and marks cost O(runs): a few for the frames of a program that
// clears and draws rectangles, at most one per row.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace rb::d3d9 {

// Whether fills skip what the record knows to hold their value. With the
// switch off every fill writes its whole rectangle (the records are kept up
// all the same); tests compare the two.
void SetContentTrackingEnabled(bool enabled);
bool ContentTrackingEnabled();

class ContentRecord {
public:
    // Texels of more bytes than this are not followed.
    static constexpr uint32_t kMaxTexelBytes = 8;

    // Storage of `width` x `height` texels of `bytes` each, every texel
    // holding `texel`. Texels too wide to follow leave the record unknown.
    void SetUniform(uint32_t width, uint32_t height, const uint8_t* texel, uint32_t bytes);
    // Nothing known from now on.
    void Forget();
    // Makes this the record of storage of `width` x `height` texels of
    // `bytes` each; a record of another shape (or none) knows nothing of it.
    void Fit(uint32_t width, uint32_t height, uint32_t bytes);
    // Whether the record knows any texel (a draw's tight bounds help it).
    bool KnowsAnything() const { return form_ != Form::Unknown; }

    // The texels of `rect` (clipped to the storage) may have changed.
    void MarkWritten(const RECT& rect);

    // A fill of `rect` (inside the storage) with `texel`: appends to `out`
    // the rectangles that need writing for every texel of `rect` to hold
    // it, and records the fill as done. Writing more than that (the whole
    // rectangle) keeps the record right.
    void PlanFill(const RECT& rect, const uint8_t* texel, uint32_t bytes, std::vector<RECT>& out);

    // Whether texel (x, y) is known to hold `texel` (for tests).
    bool KnowsTexel(uint32_t x, uint32_t y, const uint8_t* texel, uint32_t bytes) const;

private:
    enum class Form : uint8_t { Unknown, Uniform, Runs };
    // Rows from `top` to the next run's top (or the last row) hold `value`
    // outside [left, right) (empty: both 0), or nothing is known of them
    // (left == kUnknownRow, the rest 0).
    struct Run {
        uint32_t top = 0;
        uint32_t left = 0;
        uint32_t right = 0;
        uint64_t value = 0;
        bool operator==(const Run& o) const {
            return left == o.left && right == o.right && value == o.value;
        }
    };
    static constexpr uint32_t kUnknownRow = UINT32_MAX;

    static uint64_t Pack(const uint8_t* texel, uint32_t bytes);
    // Turns the unknown or uniform form into one run.
    void ToRuns();
    // The run that holds row `y`.
    size_t RunAt(uint32_t y) const;
    // Makes rows [top, bottom) whole runs; returns the first and one past
    // the last of them.
    std::pair<size_t, size_t> Isolate(uint32_t top, uint32_t bottom);
    uint32_t RunEnd(size_t i) const { return i + 1 < runs_.size() ? runs_[i + 1].top : height_; }
    // Joins neighbouring runs that are alike.
    void Merge();
    // Columns [left, right) of a known run's rows are no longer known: they
    // join its interval, and a run whose interval spans its rows is unknown.
    void ForgetColumns(Run& run, uint32_t left, uint32_t right) const;
    // Writes of consecutive runs that need the same columns written make
    // one rectangle.
    struct SpanCollector;

    Form form_ = Form::Unknown;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t bytes_ = 0;
    uint64_t uniform_ = 0;
    std::vector<Run> runs_;
};

// Fills that are recorded but not yet written: rectangles of a storage
// whose texels are all to hold one encoded texel. A back buffer's clear is
// mostly drawn over at once by opaque rectangles, which then need not be
// written twice: whatever reaches the storage's memory writes what is
// pending there first (Surface::Bits), and a draw that surely writes every
// texel of a rectangle drops what it covers instead. The rectangles may
// overlap; they all wait for the one value.
class PendingFill {
public:
    static constexpr uint32_t kMaxTexelBytes = 16;
    // More rectangles than this (a draw's drops split them) are written
    // rather than followed further.
    static constexpr size_t kMaxRects = 64;

    bool Empty() const { return rects_.empty(); }
    bool Full() const { return rects_.size() > kMaxRects; }
    // Whether what is pending is to hold `texel` (anything when nothing is).
    bool Holds(const uint8_t* texel, uint32_t bytes) const;
    // Adds rectangles that are to hold `texel`: nothing pending, or what is
    // pending holds it.
    void Add(const std::vector<RECT>& rects, const uint8_t* texel, uint32_t bytes);
    // Drops the texels of `rect` from what is pending.
    void Drop(const RECT& rect);
    void Clear() { rects_.clear(); }

    const std::vector<RECT>& Rects() const { return rects_; }
    const uint8_t* Texel() const { return texel_; }
    uint32_t Bytes() const { return bytes_; }

private:
    std::vector<RECT> rects_;
    uint8_t texel_[kMaxTexelBytes] = {};
    uint32_t bytes_ = 0;
};

} // namespace rb::d3d9
