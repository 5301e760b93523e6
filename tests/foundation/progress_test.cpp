// The progress bar's text for given figures, and that a bar begun without a
// terminal on standard error writes nothing at all.
#include "foundation/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Progress progress_of(const char* unit, int64_t total, int64_t done, int64_t count,
                     bool bytes = false) {
    Progress progress{};
    progress.bytes = bytes;
    progress.unit = unit;
    progress.total = total;
    progress.done = done;
    progress.count = count;
    progress.start_ms = 1000;
    return progress;
}

TEST(ProgressFormat, Table) {
    struct Case {
        Progress progress;
        uint64_t now_ms;
        const char* text;
    } cases[] = {
        // A quarter of the input in 10 s: 30 s left.
        {progress_of("game", 4000, 1000, 2500), 11000,
         "[#####...............]  25.0%  2500 games  250 games/s  0:30 left"},
        {progress_of("position", 300, 1, 1), 6000,
         "[....................]   0.3%  1 position  0.2 positions/s  24:55 left"},
        {progress_of("position", 300, 300, 300), 3601000,
         "[####################] 100.0%  300 positions  0.1 positions/s  0:00 left"},
        // Hours, and an input read further than its size said.
        {progress_of("game", 100, 150, 7), 1000 + 7200 * 1000,
         "[####################] 100.0%  7 games  0.0 games/s  0:00 left"},
        {progress_of("game", 1000, 1, 10), 1000 + 10 * 1000,
         "[....................]   0.1%  10 games  1.0 games/s  2:46:30 left"},
        // Size not known (a pipe): the count and the rate only.
        {progress_of("game", -1, 5000, 120000), 61000, "120000 games  2000 games/s"},
        // Bytes of an input of unknown size (standard input): the bytes read.
        {progress_of("game", -1, 800000, 20000, true), 3000,
         "800 kB read  20000 games  10000 games/s"},
        {progress_of("game", 0, 12540000, 120000, true), 61000,
         "12.5 MB read  120000 games  2000 games/s"},
        {progress_of("game", -1, 3254000000, 1, true), 1000, "3.25 GB read  1 game"},
        // A known size needs no bytes read: the bar says how far.
        {progress_of("game", 4000, 1000, 2500, true), 11000,
         "[#####...............]  25.0%  2500 games  250 games/s  0:30 left"},
        // No time passed yet: no rate, no estimate.
        {progress_of("game", 4000, 0, 0), 1000, "[....................]   0.0%  0 games"},
        {progress_of("game", 4000, 100, 1), 1000, "[....................]   2.5%  1 game"},
    };
    for (const Case& c : cases) {
        char text[PROGRESS_LINE_SIZE];
        progress_format(&c.progress, c.now_ms, text, sizeof text);
        EXPECT_EQ(std::string(text), c.text);
    }
}

TEST(ProgressFormat, SmallBufferIsCut) {
    Progress progress = progress_of("game", 4000, 1000, 2500);
    char text[12];
    progress_format(&progress, 11000, text, sizeof text);
    EXPECT_EQ(std::string(text), "[#####.....");
}

TEST(Progress, NothingWithoutATerminal) {
    // The test's standard error is a pipe or a file under ctest.
    testing::internal::CaptureStderr();
    Progress progress;
    progress_begin(&progress, "game", 100);
    EXPECT_FALSE(progress.active);
    EXPECT_FALSE(progress_due(&progress));
    progress_update(&progress, 50, 50);
    progress_hide(&progress);
    progress_end(&progress);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
