#include "ui/window_fit.h"

namespace {

int32_t Width(const ScreenRect& r) {
    return r.right - r.left;
}

int32_t Height(const ScreenRect& r) {
    return r.bottom - r.top;
}

struct Measured {
    int32_t width, height;
};

Measured Measure(MeasureSentence measure, void* context, int32_t limit) {
    Measured m = {0, 0};
    measure(context, limit, &m.width, &m.height);
    return m;
}

bool Fits(const Measured& m, int32_t width, int32_t height) {
    return m.width <= width && m.height <= height;
}

// Centres `size` in `area` along one axis; a size larger than the area
// starts at the area's start. The sizes are a screen's, far from overflowing
// 32 bits, and the arithmetic stays 32-bit: the program carries no 64-bit
// division.
int32_t CentredIn(int32_t low, int32_t high, int32_t size) {
    int32_t space = high - low - size;
    return space > 0 ? low + space / 2 : low;
}

}  // namespace

WindowFit FitWindow(const WindowFitInput& in, MeasureSentence measure, void* context) {
    WindowFit fit;
    fit.asWritten = 0;
    fit.window = in.window;
    fit.sentence = in.sentence;
    fit.bar = ScreenRect{0, 0, 0, 0};

    const int32_t writtenWidth = Width(in.sentence);
    const int32_t writtenHeight = Height(in.sentence);
    Measured written = Measure(measure, context, writtenWidth);
    bool fitsAsWritten = Fits(written, writtenWidth, writtenHeight);
    if (fitsAsWritten && in.barHeight == 0) {
        fit.asWritten = 1;
        return fit;
    }

    // What surrounds the sentence: the window's border and margins.
    const int32_t aroundWidth = Width(in.window) - writtenWidth;
    const int32_t workWidth = Width(in.workArea);
    const int32_t workHeight = Height(in.workArea);
    int32_t widest = workWidth * 2 / 3 - aroundWidth;
    if (widest < writtenWidth) {
        widest = writtenWidth;
    }

    int32_t width = writtenWidth;
    int32_t height = writtenHeight;
    if (!fitsAsWritten) {
        Measured atWidest = Measure(measure, context, widest);
        if (Fits(atWidest, widest, writtenHeight)) {
            // The narrowest width that keeps the written height.
            int32_t low = writtenWidth;  // does not fit
            int32_t high = widest;       // fits
            while (high - low > 1) {
                int32_t middle = low + (high - low) / 2;
                if (Fits(Measure(measure, context, middle), middle, writtenHeight)) {
                    high = middle;
                } else {
                    low = middle;
                }
            }
            width = high;
        } else {
            width = atWidest.width > widest ? atWidest.width : widest;
            height = atWidest.height > writtenHeight ? atWidest.height : writtenHeight;
        }
    }

    const int32_t barSpace = in.barHeight ? in.barGap + in.barHeight + in.barGap : 0;
    int32_t windowWidth = Width(in.window) + (width - writtenWidth);
    int32_t windowHeight = Height(in.window) + (height - writtenHeight) + barSpace;
    // Whole on the screen: what does not fit is taken from the sentence.
    if (windowWidth > workWidth) {
        width -= windowWidth - workWidth;
        windowWidth = workWidth;
    }
    if (windowHeight > workHeight) {
        height -= windowHeight - workHeight;
        windowHeight = workHeight;
    }
    if (width < 0) {
        width = 0;
    }
    if (height < 0) {
        height = 0;
    }

    fit.sentence.right = fit.sentence.left + width;
    fit.sentence.bottom = fit.sentence.top + height;
    if (in.barHeight) {
        fit.bar.left = fit.sentence.left;
        fit.bar.right = fit.sentence.right;
        fit.bar.top = fit.sentence.bottom + in.barGap;
        fit.bar.bottom = fit.bar.top + in.barHeight;
    }
    fit.window.left = CentredIn(in.workArea.left, in.workArea.right, windowWidth);
    fit.window.top = CentredIn(in.workArea.top, in.workArea.bottom, windowHeight);
    fit.window.right = fit.window.left + windowWidth;
    fit.window.bottom = fit.window.top + windowHeight;
    return fit;
}
