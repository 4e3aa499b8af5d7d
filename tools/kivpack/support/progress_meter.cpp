/*
 * Draws a percentage line on stderr once half a second has passed, redraws it only when the whole
 * percent changes, and blanks it with as many spaces as were printed.
 */
#include "tools/kivpack/support/progress_meter.h"

#include <cstdio>

#include "tools/kivpack/support/cli.h"

namespace kivpack {

ProgressMeter::ProgressMeter(std::string label)
    : label_(std::move(label)),
      wanted_(ProgressWanted()),
      start_(std::chrono::steady_clock::now()) {}

ProgressMeter::~ProgressMeter() {
    Finish();
}

void ProgressMeter::Update(uint64_t done, uint64_t total) {
    if (!wanted_ || total == 0) {
        return;
    }
    if (!drawn_ && std::chrono::steady_clock::now() - start_ < std::chrono::milliseconds(500)) {
        return;
    }
    int percent = int(done * 100 / total);
    if (percent == lastPercent_) {
        return;
    }
    lastPercent_ = percent;
    drawn_ = true;
    int width = std::fprintf(stderr, "\rkivpack: %s %3d%%", label_.c_str(), percent);
    // fprintf counts the leading "\r", which takes no column: "kivpack: compressing  42%" is 25
    // columns of 26 characters printed, and a failed print gives 0.
    width_ = width > 1 ? width - 1 : 0;
    std::fflush(stderr);
}

void ProgressMeter::Finish() {
    if (drawn_) {
        // Blanks rather than an erase sequence, which a Windows console
        // before Windows 10 prints as it stands.
        std::fprintf(stderr, "\r%*s\r", width_, "");
        std::fflush(stderr);
        drawn_ = false;
    }
}

}  // namespace kivpack
