// When the progress window takes its messages and shows its bar while the
// secondary setup is written, and where the bar stands. Kept free of Windows
// headers: the host tests drive it with a fake clock.
//
// The work hands over its progress in bounded pieces (a write of at most
// 256 KiB, one blob copy, one read of the integrity check). Between pieces
// the window's thread takes its waiting messages, but only once
// kDispatchIntervalMs has passed since it last did: a fast run pays one tick
// read per piece, a slow one still answers other programs within one piece
// and one interval. The bar is due once kBarDelayMs has passed since the work
// began, never before, so a setup that unpacks at once looks as it always
// did.
#ifndef KIV_UI_PROGRESS_PACING_H
#define KIV_UI_PROGRESS_PACING_H

#include <stdint.h>

enum : uint32_t {
    kDispatchIntervalMs = 50,
    kBarDelayMs = 1000,
    // The bar's own range: a 16-bit value, which every version of the
    // control takes (PBM_SETRANGE), fine enough for any window width.
    kBarRange = 10000,
};

struct ProgressPacing {
    uint64_t total;         // bytes the work will hand over; 0: no bar
    uint64_t done;          // the most reported so far (never decreases)
    uint32_t startTick;     // the tick at BeginPacing
    uint32_t dispatchTick;  // the tick of the last dispatch
    int barDue;             // 1 once the bar has been asked for
    uint32_t position;      // the bar's last position, 0..kBarRange
};

// What the window does after one piece of work.
struct PacingStep {
    int dispatch;       // take and dispatch the thread's waiting messages
    int showBar;        // make the bar now (set once per run)
    int movePosition;   // set the bar to `position`
    uint32_t position;  // 0..kBarRange
};

// Starts a run of work of `total` bytes (0: the size is not known, no bar)
// at tick `now` (milliseconds, wrapping at 2^32).
void BeginPacing(ProgressPacing* pacing, uint64_t total, uint32_t now);

// Records that `done` bytes of the total are written at tick `now` and says
// what the window does. A `done` below an earlier one, or above the total,
// never moves the bar back or past its end; one equal to the last only
// keeps the window answering. Tick differences are taken modulo 2^32, so a
// tick count that wraps during the run changes nothing.
PacingStep AdvancePacing(ProgressPacing* pacing, uint64_t done, uint32_t now);

// The bar's position for `done` of `total` bytes, 0..kBarRange, rounding
// down so that only the whole work reaches kBarRange; 0 for a total of 0.
// Exact for any 64-bit sizes.
uint32_t BarPosition(uint64_t done, uint64_t total);

// The bytes a run hands over, as the bar's range: with an integrity record
// that counts, its expanded size plus the setup information blobs' lengths;
// else the chosen image slot's length plus the blobs' when that length is
// not 0 and the slot lies inside the file of `fileSize` bytes; else 0, no
// bar. `blobLengths` holds `blobCount` lengths (empty slots give 0).
uint64_t ProgressTotal(int recordCounts, uint32_t recordExpandedSize, uint32_t slotOffset,
                       uint32_t slotLength, uint64_t fileSize, const uint32_t* blobLengths,
                       int blobCount);

#endif
