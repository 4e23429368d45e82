// The progress line of a bake on a terminal (see bake_progress.h).
#include "app/bake/bake_progress.h"

#include <cmath>

namespace {

constexpr int kBarWidth = 20;
constexpr double kRedrawInterval = 0.25;

} // namespace

// Expects done between 0 and total; beyond total the count of dots would turn negative.
std::string FormatProgressLine(int done, int total, double seconds) {
    const double fraction = total > 0 ? (double)done / total : 0.0;
    // Rounds down, so the bar is full only at the end: 65535 of 65536 gives 19.9997 and draws 19
    // marks.
    const int filled = (int)(fraction * kBarWidth);
    std::string line(1, '[');
    line.append(filled, '#');
    line.append(kBarWidth - filled, '.');
    line += ']';

    char text[128];
    std::snprintf(text, sizeof text, " %5.1f%%  %d/%d texels", fraction * 100.0, done, total);
    line += text;
    if (done > 0 && seconds > 0.0) {
        const double rate = done / seconds;
        // With 30000 texels left at 400 a second this is 75 seconds, shown as 1:15.
        const long left = std::lround((total - done) / rate);
        std::snprintf(text, sizeof text, "  %.0f/s  %ld:%02ld left", rate, left / 60, left % 60);
        line += text;
    }
    return line;
}

void BakeProgress::Update(int done, int total, double seconds) {
    if (!enabled) {
        return;
    }
    // The first and the final update pass regardless of the interval, so the line appears at once
    // and reaches 100%.
    if (drawn && done < total && seconds - lastDraw < kRedrawInterval) {
        return;
    }
    // Clear to the end of the line: the new text may be shorter.
    std::fprintf(out, "\r%s\x1b[K", FormatProgressLine(done, total, seconds).c_str());
    std::fflush(out);
    drawn = true;
    lastDraw = seconds;
}

void BakeProgress::Finish() {
    if (drawn) {
        std::fputs("\r\x1b[K", out);
        std::fflush(out);
        drawn = false;
    }
}
