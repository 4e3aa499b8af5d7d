#include "ui/progress_pacing.h"

void BeginPacing(ProgressPacing* pacing, uint64_t total, uint32_t now) {
    pacing->total = total;
    pacing->done = 0;
    pacing->startTick = now;
    pacing->dispatchTick = now;
    pacing->barDue = 0;
    pacing->position = 0;
}

uint32_t BarPosition(uint64_t done, uint64_t total) {
    if (total == 0) {
        return 0;
    }
    if (done >= total) {
        return kBarRange;
    }
    // done * kBarRange / total in 32 bits (the program carries no 64-bit
    // division): drop low bits of both until the product fits. A total that
    // keeps 2^17 or more loses only precision below a step of the bar; what
    // is not the whole work stays below the end even where the dropped bits
    // made the two equal.
    while (total >= (uint64_t(1) << 18)) {
        done >>= 1;
        total >>= 1;
    }
    uint32_t position = uint32_t(done) * kBarRange / uint32_t(total);
    return position < kBarRange ? position : kBarRange - 1;
}

PacingStep AdvancePacing(ProgressPacing* pacing, uint64_t done, uint32_t now) {
    PacingStep step = {0, 0, 0, 0};
    if (done > pacing->done) {
        pacing->done = done;
    }
    if (uint32_t(now - pacing->dispatchTick) >= kDispatchIntervalMs) {
        step.dispatch = 1;
        pacing->dispatchTick = now;
    }
    if (!pacing->barDue && pacing->total != 0 && uint32_t(now - pacing->startTick) >= kBarDelayMs) {
        pacing->barDue = 1;
        step.showBar = 1;
    }
    uint32_t position = BarPosition(pacing->done, pacing->total);
    if (pacing->barDue && (step.showBar || position > pacing->position)) {
        step.movePosition = 1;
        pacing->position = position;
        step.position = position;
    }
    return step;
}

uint64_t ProgressTotal(int recordCounts, uint32_t recordExpandedSize, uint32_t slotOffset,
                       uint32_t slotLength, uint64_t fileSize, const uint32_t* blobLengths,
                       int blobCount) {
    uint64_t total;
    if (recordCounts) {
        total = recordExpandedSize;
    } else if (slotLength != 0 && uint64_t(slotOffset) + slotLength <= fileSize) {
        total = slotLength;
    } else {
        return 0;
    }
    for (int i = 0; i < blobCount; ++i) {
        total += blobLengths[i];
    }
    return total;
}
