// The pacing of the progress window over a long run, driven by a fake clock:
// how often the thread takes its messages, when the bar appears, and where
// it stands.
#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "ui/progress_pacing.h"

namespace {

const uint64_t kPiece = 256 * 1024;  // the largest write the work hands over

struct RunRecord {
    int pieces = 0;
    int dispatches = 0;
    int barShown = 0;
    uint32_t barShownAt = 0;  // fake milliseconds since the start
    std::vector<uint32_t> positions;
    uint32_t longestQuiet = 0;  // longest fake time without a dispatch
};

// Writes `total` bytes in pieces of `piece`, each taking `msPerPiece` of the
// fake clock, which starts at `startTick`.
RunRecord RunWork(uint64_t total, uint64_t rangeTotal, uint64_t piece, uint32_t msPerPiece,
                  uint32_t startTick = 0) {
    RunRecord r;
    ProgressPacing pacing;
    uint32_t now = startTick;
    BeginPacing(&pacing, rangeTotal, now);
    uint32_t lastDispatch = now;
    for (uint64_t done = 0; done < total;) {
        done += piece < total - done ? piece : total - done;
        now += msPerPiece;
        PacingStep step = AdvancePacing(&pacing, done, now);
        ++r.pieces;
        if (step.dispatch) {
            ++r.dispatches;
            lastDispatch = now;
        }
        if (uint32_t(now - lastDispatch) > r.longestQuiet) {
            r.longestQuiet = now - lastDispatch;
        }
        if (step.showBar) {
            ++r.barShown;
            r.barShownAt = now - startTick;
        }
        if (step.movePosition) {
            r.positions.push_back(step.position);
        }
    }
    return r;
}

TEST(ProgressPacing, DispatchesAtLeastEveryIntervalAndNotPerPiece) {
    struct Case {
        const char* what;
        uint32_t msPerPiece;
        uint32_t startTick;
    };
    const Case cases[] = {
        {"fast disk: 1 ms a piece", 1, 0},
        {"slow disk: 20 ms a piece", 20, 0},
        {"pieces slower than the interval", 70, 0},
        {"the tick count wraps during the run", 7, 0xFFFFF000u},
    };
    const uint64_t total = 640ull << 20;  // 640 MiB, 2,560 pieces
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunRecord r = RunWork(total, total, kPiece, c.msPerPiece, c.startTick);
        uint64_t elapsed = uint64_t(r.pieces) * c.msPerPiece;
        // Never longer without messages than one interval plus one piece.
        EXPECT_LT(r.longestQuiet, kDispatchIntervalMs + c.msPerPiece);
        // At least one dispatch per interval of fake time...
        EXPECT_GE(uint64_t(r.dispatches) + 1, elapsed / (kDispatchIntervalMs + c.msPerPiece));
        // ...and no more than one per piece, nor one per output byte.
        EXPECT_LE(r.dispatches, r.pieces);
        EXPECT_LE(uint64_t(r.dispatches), total / kPiece);
        if (c.msPerPiece == 1) {
            // A fast run pays the dispatch about once in 50 pieces only.
            EXPECT_LE(r.dispatches, r.pieces / int(kDispatchIntervalMs) + 1);
        }
    }
}

TEST(ProgressPacing, BarOnlyAfterTheDelayAndNeverForAQuickRun) {
    struct Case {
        const char* what;
        uint64_t total;
        uint32_t msPerPiece;
        int barShown;
    };
    const Case cases[] = {
        {"640 MiB at 4 ms a piece: 10 s", 640ull << 20, 4, 1},
        {"4 MiB in 16 pieces of 60 ms: 960 ms", 4ull << 20, 60, 0},
        {"4 MiB in 16 pieces of 63 ms: 1,008 ms", 4ull << 20, 63, 1},
        {"a tiny setup, one piece", 1000, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunRecord r = RunWork(c.total, c.total, kPiece, c.msPerPiece);
        EXPECT_EQ(r.barShown, c.barShown);
        if (c.barShown) {
            EXPECT_GE(r.barShownAt, kBarDelayMs);
            EXPECT_LT(r.barShownAt, kBarDelayMs + c.msPerPiece);
        } else {
            EXPECT_TRUE(r.positions.empty());
        }
    }
}

TEST(ProgressPacing, NoBarWithoutARangeHoweverLong) {
    RunRecord r = RunWork(640ull << 20, 0, kPiece, 4);
    EXPECT_EQ(r.barShown, 0);
    EXPECT_TRUE(r.positions.empty());
    EXPECT_GT(r.dispatches, 100);  // it answers all the same
}

TEST(ProgressPacing, PositionsOnlyIncreaseAndEndAtTheMaximum) {
    const uint64_t total = (300ull << 20) + 12345;  // a partial last piece
    RunRecord r = RunWork(total, total, kPiece, 3);
    ASSERT_EQ(r.barShown, 1);
    ASSERT_FALSE(r.positions.empty());
    for (size_t i = 1; i < r.positions.size(); ++i) {
        EXPECT_GT(r.positions[i], r.positions[i - 1]) << "at " << i;
    }
    EXPECT_EQ(r.positions.back(), uint32_t(kBarRange));
    // About 1/3 of the way when the bar appears (1 s of ~3.6 s).
    EXPECT_GT(r.positions.front(), 0u);
    EXPECT_LT(r.positions.front(), uint32_t(kBarRange));
}

TEST(ProgressPacing, ReportsBackwardsOrPastTheEndNeverMoveTheBarBackOrBeyond) {
    ProgressPacing pacing;
    BeginPacing(&pacing, 1000, 0);
    const struct {
        uint64_t done;
        uint32_t now;
        uint32_t position;  // where the bar stands afterwards
    } steps[] = {
        {100, 1000, 1000}, {600, 1100, 6000},       {300, 1200, 6000},  // backwards: stays
        {600, 1300, 6000}, {5000, 1400, kBarRange}, {900, 1500, kBarRange},
    };
    for (const auto& s : steps) {
        PacingStep step = AdvancePacing(&pacing, s.done, s.now);
        EXPECT_EQ(pacing.position, s.position) << s.done;
        if (step.movePosition) {
            EXPECT_EQ(step.position, s.position);
        }
    }
}

TEST(BarPosition, ExactAtTheEndsAndForHugeSizes) {
    const struct {
        uint64_t done, total;
        uint32_t position;
    } cases[] = {
        {0, 0, 0},
        {5, 0, 0},
        {0, 10, 0},
        {1, 3, 3333},
        {9999, 10000, 9999},
        {10000, 10000, kBarRange},
        {UINT64_MAX - 1, UINT64_MAX, kBarRange - 1},  // never the end before the end
        {UINT64_MAX / 2, UINT64_MAX, kBarRange / 2 - 1},
        {UINT64_MAX, UINT64_MAX, kBarRange},
        {4000000000ull, 4294967295ull, 9313},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BarPosition(c.done, c.total), c.position) << c.done << " of " << c.total;
    }
}

TEST(ProgressTotal, OneRuleForEachKindOfContainer) {
    const uint32_t blobs[4] = {100, 0, 20, 3};
    const uint32_t noBlobs[4] = {0, 0, 0, 0};
    const struct {
        const char* what;
        int recordCounts;
        uint32_t expanded, slotOffset, slotLength;
        uint64_t fileSize;
        const uint32_t* blobs;
        uint64_t total;
    } cases[] = {
        {"record counts: expanded size and blobs", 1, 5000, 40, 900, 2000, blobs, 5123},
        {"record counts, its size wins over the slot's", 1, 5000, 40, 900000, 2000, noBlobs, 5000},
        {"no record: the slot's length and blobs", 0, 0, 40, 900, 2000, blobs, 1023},
        {"no record, slot ends exactly at the end of the file", 0, 0, 1100, 900, 2000, noBlobs,
         900},
        {"no record, slot runs past the file: no bar", 0, 0, 1101, 900, 2000, blobs, 0},
        {"no record, slot's end overflows 32 bits: no bar", 0, 0, 0xFFFFFF00u, 0x200,
         0x100000000ull, blobs, 0},
        {"no record, empty slot: no bar", 0, 0, 0, 0, 2000, blobs, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgressTotal(c.recordCounts, c.expanded, c.slotOffset, c.slotLength, c.fileSize,
                                c.blobs, 4),
                  c.total)
            << c.what;
    }
}

}  // namespace
