// The progress line: its text, and how often it is redrawn.
#include "app/bake/bake_progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

TEST(BakeProgress, LineText) {
    struct Case {
        int done;
        double seconds;
        const char* line;
    };
    // Each of the 20 marks stands for 5 percent. At zero seconds there is no rate to divide by, so
    // rate and time left are omitted. For 6554 texels in 10 s the rate is 655.4, shown as 655, and
    // the remaining 58982 take 89.99 s, rounded to 1:30.
    const Case cases[] = {
        {0, 0.0, "[....................]   0.0%  0/65536 texels"},
        {1, 0.0, "[....................]   0.0%  1/65536 texels"},
        {32768, 16.0, "[##########..........]  50.0%  32768/65536 texels  2048/s  0:16 left"},
        {6554, 10.0, "[##..................]  10.0%  6554/65536 texels  655/s  1:30 left"},
        {65536, 30.0, "[####################] 100.0%  65536/65536 texels  2185/s  0:00 left"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatProgressLine(c.done, 65536, c.seconds), c.line);
    }
}

// Collects what the progress writes.
class Captured {
public:
    Captured() : file(open_memstream(&buffer, &size)) {}
    ~Captured() {
        // Close before free: closing may still update the buffer, which the caller of
        // open_memstream has to free.
        std::fclose(file);
        std::free(buffer);
    }
    std::FILE* File() { return file; }
    std::string Text() {
        // The stream brings buffer and size up to date on a flush or close, so reading them
        // without this could give stale text.
        std::fflush(file);
        return std::string(buffer, size);
    }

private:
    // Must stay declared before file: members are initialised in this order, and a later
    // initialiser would wipe what open_memstream stored.
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* file;
};

int CountRedraws(const std::string& text) {
    int count = 0;
    // Each drawn line contains "texels" once, so the number of hits is the number of draws.
    for (size_t at = text.find("texels"); at != std::string::npos;
         at = text.find("texels", at + 1)) {
        count++;
    }
    return count;
}

TEST(BakeProgress, RedrawsAtMostFourTimesASecondAndAlwaysAtTheEnd) {
    Captured out;
    BakeProgress progress(out.File(), true);
    progress.Update(1, 100, 0.0);    // first: drawn
    progress.Update(2, 100, 0.1);    // too soon
    progress.Update(3, 100, 0.24);   // too soon
    // Exactly a quarter second after the draw at 0.0, so the limit itself is enough.
    progress.Update(4, 100, 0.25);   // drawn
    progress.Update(5, 100, 0.3);    // too soon
    // Just 0.06 s after the previous draw, yet drawn because done equals the total.
    progress.Update(100, 100, 0.31); // the last texel: drawn
    EXPECT_EQ(CountRedraws(out.Text()), 3);
    // Four marks need about 20 percent, so this can match only the final line; the one at 4
    // percent is too short.
    EXPECT_NE(out.Text().find("\r[####"), std::string::npos);
    EXPECT_EQ(out.Text().find("5/100"), std::string::npos);

    progress.Finish();
    // Return to the line's start, then erase to its end, so that later output does not run into
    // the old bar.
    EXPECT_EQ(out.Text().substr(out.Text().size() - 4), "\r\x1b[K");
}

TEST(BakeProgress, DisabledWritesNothing) {
    Captured out;
    BakeProgress progress(out.File(), false);
    progress.Update(1, 100, 0.0);
    // Would be drawn on both grounds, time passed and last texel, if progress were enabled.
    progress.Update(100, 100, 9.0);
    progress.Finish();
    EXPECT_EQ(out.Text(), "");
}

TEST(BakeProgress, FinishWithoutALineWritesNothing) {
    Captured out;
    BakeProgress progress(out.File(), true);
    // Enabled, but no line was drawn, so there is nothing to erase and not even the control codes
    // may appear.
    progress.Finish();
    EXPECT_EQ(out.Text(), "");
}

} // namespace
