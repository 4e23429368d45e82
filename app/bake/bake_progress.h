// The progress line of a bake on a terminal.
//
//   [##########..........]  50.0%  32768/65536 texels  1234/s  0:26 left
//
// BakeProgress redraws the line in place (carriage return) at most four
// times a second, and clears it when the bake ends. Times are passed in, so
// the caller decides which clock counts.
#pragma once

#include <cstdio>
#include <string>

// The line for `done` of `total` texels after `seconds` of gathering; the
// rate and the time left are left out until there is something to measure.
std::string FormatProgressLine(int done, int total, double seconds);

class BakeProgress {
public:
    // Draws nothing unless `enabled`.
    BakeProgress(std::FILE* out, bool enabled) : out(out), enabled(enabled) {}

    // Redraws the line if a quarter of a second has passed since the last
    // redraw, or when the last texel is done.
    void Update(int done, int total, double seconds);

    // Removes the line, if one was drawn.
    void Finish();

private:
    std::FILE* out;
    bool enabled;
    bool drawn = false;
    double lastDraw = 0.0;
};
