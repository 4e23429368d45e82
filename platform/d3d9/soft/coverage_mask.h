// A bit per pixel of a draw's clip rectangle: the pixels its triangles
// cover. A draw whose pixels all receive the same constant colour, merged
// without reading anything but the texel it replaces, gives the same bytes
// whatever order its pixels are written in and however often each is
// written; such a draw gathers its coverage here and merges every covered
// pixel once, in runs along the rows.
#pragma once

#include "platform/win/windows.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace rb::d3d9::soft {

class CoverageMask {
public:
    // Starts an empty mask over `clip` (which is not empty).
    void Reset(const RECT& clip) {
        if (dirty_) // a draw that stopped half way: clear it all
            std::fill(bits_.begin(), bits_.end(), uint64_t{0});
        left_ = clip.left;
        top_ = clip.top;
        width_ = static_cast<int64_t>(clip.right) - clip.left;
        height_ = static_cast<int64_t>(clip.bottom) - clip.top;
        words_ = static_cast<size_t>((width_ + 63) / 64);
        const size_t needed = words_ * static_cast<size_t>(height_);
        if (bits_.size() < needed)
            bits_.resize(needed, 0); // cleared words only: Drain clears what it reads
        rowLo_ = height_;
        rowHi_ = -1;
        dirty_ = true;
    }

    // Marks pixels x0..x1 (inclusive, within the clip rectangle) of row y.
    void SetSpan(int64_t y, int64_t x0, int64_t x1) {
        const int64_t row = y - top_;
        rowLo_ = std::min(rowLo_, row);
        rowHi_ = std::max(rowHi_, row);
        uint64_t* bits = bits_.data() + static_cast<size_t>(row) * words_;
        const int64_t a = x0 - left_, b = x1 - left_;
        const int64_t wa = a >> 6, wb = b >> 6;
        const uint64_t first = ~uint64_t{0} << (a & 63);
        const uint64_t last = ~uint64_t{0} >> (63 - (b & 63));
        if (wa == wb) {
            bits[wa] |= first & last;
            return;
        }
        bits[wa] |= first;
        for (int64_t w = wa + 1; w < wb; ++w)
            bits[w] = ~uint64_t{0};
        bits[wb] |= last;
    }

    // Marks pixels x0 + i of row y for each bit i of `bits` (the pixels lie
    // within the clip rectangle).
    void SetBits(int64_t y, int64_t x0, uint64_t bits) {
        const int64_t row = y - top_;
        rowLo_ = std::min(rowLo_, row);
        rowHi_ = std::max(rowHi_, row);
        uint64_t* words = bits_.data() + static_cast<size_t>(row) * words_;
        const int64_t a = x0 - left_;
        const int64_t w = a >> 6, shift = a & 63;
        words[w] |= bits << shift;
        if (shift != 0 && (bits >> (64 - shift)) != 0)
            words[w + 1] |= bits >> (64 - shift);
    }

    // Marks pixel (x0 + i, y + j) for each bit i + 4 j of `bits` (a block of
    // 4 columns and up to 8 rows; the marked pixels lie within the clip
    // rectangle).
    void SetColumns4(int64_t y, int64_t x0, uint32_t bits) {
        for (int64_t j = 0; bits != 0; ++j, bits >>= 4)
            if (bits & 0xF)
                SetBits(y + j, x0, bits & 0xF);
    }

    // Marks the pixels of a 2x2 quad whose top-left pixel is (qx, qy): bit i
    // of `lanes` is the quad's lane i (top-left, top-right, bottom-left,
    // bottom-right); the marked pixels lie within the clip rectangle.
    void SetQuad(int64_t qx, int64_t qy, uint8_t lanes) {
        for (uint32_t i = 0; i < 4; ++i)
            if (lanes & (1u << i)) {
                const int64_t x = qx + (i & 1);
                SetSpan(qy + (i >> 1), x, x);
            }
    }

    // Whether every pixel x0..x1 of rows y0..y1 (within the clip rectangle)
    // is marked already.
    bool Holds(int64_t y0, int64_t y1, int64_t x0, int64_t x1) const {
        const int64_t a = x0 - left_, b = x1 - left_;
        const int64_t wa = a >> 6, wb = b >> 6;
        const uint64_t first = ~uint64_t{0} << (a & 63);
        const uint64_t last = ~uint64_t{0} >> (63 - (b & 63));
        for (int64_t y = y0; y <= y1; ++y) {
            const uint64_t* bits = bits_.data() + static_cast<size_t>(y - top_) * words_;
            if (wa == wb) {
                if ((bits[wa] & first & last) != (first & last))
                    return false;
                continue;
            }
            if ((bits[wa] & first) != first || (bits[wb] & last) != last)
                return false;
            for (int64_t w = wa + 1; w < wb; ++w)
                if (bits[w] != ~uint64_t{0})
                    return false;
        }
        return true;
    }

    // Calls span(y, x0, x1) for every run of marked pixels (x1 inclusive),
    // top row first, left to right, and leaves the mask empty.
    template <typename Span>
    void Drain(Span&& span) {
        for (int64_t row = rowLo_; row <= rowHi_; ++row) {
            uint64_t* bits = bits_.data() + static_cast<size_t>(row) * words_;
            int64_t runStart = -1; // start of a run still open at a word's end
            for (size_t w = 0; w < words_; ++w) {
                uint64_t word = bits[w];
                if (word == 0 && runStart < 0)
                    continue;
                bits[w] = 0;
                const int64_t base = static_cast<int64_t>(w) * 64;
                int bit = 0;
                while (bit < 64) {
                    if (runStart < 0) {
                        const uint64_t rest = word >> bit;
                        if (rest == 0)
                            break;
                        bit += __builtin_ctzll(rest);
                        runStart = base + bit;
                    }
                    // The run goes on while bits are set.
                    const uint64_t clear = ~word >> bit;
                    if (clear == 0) {
                        bit = 64; // runs on into the next word
                        break;
                    }
                    bit += __builtin_ctzll(clear);
                    span(top_ + row, left_ + runStart, left_ + base + bit - 1);
                    runStart = -1;
                }
            }
            if (runStart >= 0)
                span(top_ + row, left_ + runStart, left_ + width_ - 1);
        }
        rowLo_ = height_;
        rowHi_ = -1;
        dirty_ = false;
    }

private:
    std::vector<uint64_t> bits_; // words_ per row; zero outside a draw
    int64_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    size_t words_ = 0;
    int64_t rowLo_ = 0, rowHi_ = -1; // rows that may hold marks
    bool dirty_ = false;
};

} // namespace rb::d3d9::soft
