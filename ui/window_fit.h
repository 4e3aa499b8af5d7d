// The progress window's size and place for its sentence and its bar. Kept
// free of Windows headers: the host tests measure text with a fake.
//
// The window as written (dialog 102) holds the packer's sentence. A longer
// one, or one in a script with wider characters, makes the sentence control
// wider, up to where the window takes two thirds of the work area's width,
// then taller; the window keeps its margins around it. A sentence that fits
// as written leaves the window exactly as written, size and place.
#ifndef KIV_UI_WINDOW_FIT_H
#define KIV_UI_WINDOW_FIT_H

#include <stdint.h>

#include "ui/window_position.h"

// Measures the sentence wrapped at word breaks within `widthLimit` pixels:
// stores the width and height of the wrapped text in *width and *height. A
// word wider than the limit gives a width above it.
typedef void (*MeasureSentence)(void* context, int32_t widthLimit, int32_t* width, int32_t* height);

struct WindowFitInput {
    ScreenRect window;    // the window as written and centred, screen coordinates
    ScreenRect sentence;  // the sentence control as written, in the window's client area
    ScreenRect workArea;  // the screen without the task bar
    int32_t barHeight;    // 0: no bar; else the bar's height below the sentence
    int32_t barGap;       // space between the sentence and the bar, and below the bar
};

struct WindowFit {
    int asWritten;        // 1: window and sentence stay exactly as written
    ScreenRect window;    // screen coordinates
    ScreenRect sentence;  // client coordinates
    ScreenRect bar;       // client coordinates; all 0 without a bar
};

// Where the window and its controls go. As written when the sentence fits
// the written control and no bar is asked for. Otherwise the sentence gets
// the narrowest width (from the written one up to the two-thirds limit) at
// which it keeps the written height, or the limit and the height it needs
// there; the bar, when asked for, goes below it across the sentence's
// width; the window grows by as much as the sentence and the bar, is never
// larger than the work area (the sentence gives up what does not fit) and is
// centred in the work area. The rectangles are a screen's: their sizes and
// sums stay far inside 32 bits. `measure` is called a bounded number of times
// (a binary search over the widths).
WindowFit FitWindow(const WindowFitInput& in, MeasureSentence measure, void* context);

#endif
