// The progress window's size for its sentence, with text measured by a fake
// that wraps like the system does: at blanks, and between any two East Asian
// wide characters.
#include <gtest/gtest.h>

#include <stdint.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ui/window_fit.h"

namespace {

// 6 pixels a character, 12 for an East Asian wide one, 13 a line.
const int32_t kNarrow = 6, kWide = 12, kLine = 13;

// Only these two ranges measure as wide; everything else, including the Hebrew and Arabic
// sentences below, counts 6 pixels a character.
bool IsWide(char32_t c) {
    return (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3);
}

// `calls` counts the measurements FitWindow makes, so tests can check it measures once when
// nothing changes and stays within a bound while searching.
struct FakeText {
    std::u32string text;
    int calls = 0;
};

// Greedy wrapping: a word goes on the line when it fits, else starts the
// next; a word wider than the limit stands alone on its line, wider.
void MeasureFake(void* context, int32_t limit, int32_t* width, int32_t* height) {
    FakeText* t = static_cast<FakeText*>(context);
    ++t->calls;
    // Words: runs between blanks; each wide character is a word of its own.
    std::vector<int32_t> words;  // widths; a blank before each but the first
    std::vector<bool> blankBefore;
    int32_t current = 0;
    bool blank = false;
    for (char32_t c : t->text) {
        // A run of blanks ends the current word and marks that a blank comes before the next one;
        // several blanks in a row still add only one narrow width when laid out.
        if (c == U' ') {
            if (current) {
                words.push_back(current);
                blankBefore.push_back(blank);
                current = 0;
            }
            blank = true;
        } else if (IsWide(c)) {
            if (current) {
                words.push_back(current);
                blankBefore.push_back(blank);
                // A wide character right after a narrow run has no blank between them, so it may
                // share or break the line without one.
                blank = false;
            }
            words.push_back(kWide);
            blankBefore.push_back(blank);
            blank = false;
            current = 0;
        } else {
            current += kNarrow;
        }
    }
    if (current) {
        words.push_back(current);
        blankBefore.push_back(blank);
    }
    // Lines start at 1, so even an empty text measures one line high (13 pixels).
    int32_t lines = 1, line = 0, widest = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        // The blank before a word costs width only mid-line; a word that starts a line brings no
        // blank. For example, at limit 60, "abcd efgh ijk" gives words 24, 24, 18: 24, then 24 + 6
        // + 24 = 54, then 54 + 6 + 18 = 78 > 60 breaks, so the width is 54 and the height 26.
        int32_t add = (line && blankBefore[i] ? kNarrow : 0) + words[i];
        // `line` being nonzero keeps an oversized first word on its line, so the reported width
        // may exceed the limit.
        if (line && line + add > limit) {
            ++lines;
            line = words[i];
        } else {
            line += add;
        }
        widest = line > widest ? line : widest;
    }
    *width = widest;
    *height = lines * kLine;
}

std::u32string Repeat(const std::u32string& piece, size_t times) {
    std::u32string s;
    while (times--) {
        s += piece;
    }
    return s;
}

// The window as written: 296 x 54 pixels, the sentence 241 x 42 (three
// lines) at 47, 6 of its client area, centred on a 1024 x 768 desktop.
WindowFitInput Written(ScreenRect workArea) {
    // The window is centred on a 1024 x 768 desktop: (1024 - 296) / 2 = 364 and (768 - 54) / 2 =
    // 357. A bar height and gap of 0 mean no bar.
    WindowFitInput in;
    in.window = {364, 357, 660, 411};
    in.sentence = {47, 6, 288, 48};
    in.workArea = workArea;
    in.barHeight = 0;
    in.barGap = 0;
    return in;
}

const std::u32string kPacker =
    U"Setup is preparing the Kiv setup wizard, which will guide you through the rest of the "
    U"installation process.";

int32_t W(const ScreenRect& r) {
    return r.right - r.left;
}
int32_t H(const ScreenRect& r) {
    return r.bottom - r.top;
}

// Checks that the window lies within the work area and keeps its horizontal margin of 55 pixels.
// It then measures the sentence again at the fitted width and compares whether it fits the fitted
// height with `shownWhole`.
void ExpectWholeAndSentenceShown(const WindowFit& fit, const WindowFitInput& in, FakeText& text,
                                 bool shownWhole) {
    EXPECT_GE(fit.window.left, in.workArea.left);
    EXPECT_GE(fit.window.top, in.workArea.top);
    EXPECT_LE(fit.window.right, in.workArea.right);
    EXPECT_LE(fit.window.bottom, in.workArea.bottom);
    // The window keeps the margins around the sentence.
    EXPECT_EQ(W(fit.window) - W(fit.sentence), W(in.window) - W(in.sentence));
    int32_t width, height;
    MeasureFake(&text, W(fit.sentence), &width, &height);
    EXPECT_EQ(width <= W(fit.sentence) && height <= H(fit.sentence), shownWhole);
}

TEST(FitWindow, ASentenceThatFitsLeavesTheWindowExactlyAsWritten) {
    for (const std::u32string& s :
         {kPacker, std::u32string(U"Short."), std::u32string(U"\u05d4\u05ea\u05e7\u05e0\u05d4")}) {
        FakeText text{s};
        WindowFitInput in = Written({0, 0, 1024, 728});
        WindowFit fit = FitWindow(in, MeasureFake, &text);
        // A sentence that already fits must cost exactly one measurement and change no coordinate.
        EXPECT_EQ(fit.asWritten, 1);
        EXPECT_EQ(fit.window.left, in.window.left);
        EXPECT_EQ(fit.window.bottom, in.window.bottom);
        EXPECT_EQ(fit.sentence.right, in.sentence.right);
        EXPECT_EQ(text.calls, 1);
    }
}

TEST(FitWindow, GrowsWiderFirstThenTallerWithinTwoThirdsOfTheWorkArea) {
    const ScreenRect work = {0, 0, 1024, 728};
    const struct {
        const char* what;
        std::u32string text;
        bool taller;  // needs more lines than written
    } cases[] = {
        {"a long product name",
         U"Setup is preparing the Example Product Professional Edition "
         U"2026 setup wizard, which will guide you through the rest of "
         U"the installation process.",
         false},
        {"400 characters", Repeat(U"abcdefghi ", 40), true},
        {"1,000 characters", Repeat(U"abcdefghi ", 100), true},
        {"Chinese, no blanks", Repeat(U"\u5b89\u88c5\u7a0b\u5e8f\u6b63\u5728\u51c6\u5907", 20),
         true},
        {"Hebrew, right to left",
         Repeat(U"\u05d4\u05ea\u05e7\u05e0\u05d4 \u05de\u05db\u05d9\u05e0\u05d4 ", 12), false},
        {"Arabic, right to left", Repeat(U"\u0627\u0644\u062a\u062b\u0628\u064a\u062a ", 60), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeText text{c.text};
        WindowFitInput in = Written(work);
        WindowFit fit = FitWindow(in, MeasureFake, &text);
        EXPECT_EQ(fit.asWritten, 0);
        EXPECT_GT(W(fit.sentence), W(in.sentence));
        // With a 1024-pixel work area the cap is 2048 / 3 = 682 pixels. Sentences that need more
        // lines use the whole cap before growing taller.
        EXPECT_LE(W(fit.window), W(work) * 2 / 3);
        if (c.taller) {
            EXPECT_EQ(W(fit.window), W(work) * 2 / 3);
            EXPECT_GT(H(fit.sentence), H(in.sentence));
        } else {
            EXPECT_EQ(H(fit.sentence), H(in.sentence));
            // The narrowest such width: one pixel less takes another line.
            int32_t width, height;
            // A width one pixel narrower must wrap to more lines than written, proving the width
            // chosen is the least that keeps the written height.
            MeasureFake(&text, W(fit.sentence) - 1, &width, &height);
            EXPECT_GT(height, H(in.sentence));
        }
        // Centred in the work area.
        EXPECT_LE(std::abs((fit.window.left - work.left) - (work.right - fit.window.right)), 1);
        EXPECT_LE(std::abs((fit.window.top - work.top) - (work.bottom - fit.window.bottom)), 1);
        ExpectWholeAndSentenceShown(fit, in, text, true);
        EXPECT_LT(text.calls, 40);
    }
}

TEST(FitWindow, StaysWholeOnSmallWorkAreas) {
    const struct {
        const char* what;
        ScreenRect work;
        bool shownWhole;
    } cases[] = {
        {"1024 x 768 with a task bar", {0, 0, 1024, 728}, true},
        {"640 x 480", {0, 0, 640, 480}, true},
        {"a task bar on the left", {200, 0, 840, 480}, true},
        {"a secondary screen left of the main one", {-800, 0, 0, 600}, true},
        {"320 x 100: the sentence gives way", {0, 0, 320, 100}, false},
        {"smaller than the written window", {0, 0, 200, 40}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeText text{Repeat(U"abcdefghi ", 100)};
        WindowFitInput in = Written(c.work);
        WindowFit fit = FitWindow(in, MeasureFake, &text);
        EXPECT_GE(W(fit.sentence), 0);
        EXPECT_GE(H(fit.sentence), 0);
        // The 200-pixel work area is narrower than the 296-pixel written window. There the window
        // is expected to be pinned to the work area's left edge at its full width, rather than
        // shown whole.
        if (W(in.window) <= W(c.work)) {
            ExpectWholeAndSentenceShown(fit, in, text, c.shownWhole);
        } else {
            EXPECT_EQ(fit.window.left, c.work.left);
            EXPECT_EQ(W(fit.window), W(c.work));
        }
    }
}

TEST(FitWindow, TheBarGoesBelowTheSentenceAndTheWindowGrowsForIt) {
    for (const std::u32string& s : {kPacker, Repeat(U"abcdefghi ", 40)}) {
        const ScreenRect work = {0, 0, 1024, 728};
        FakeText text{s};
        WindowFitInput in = Written(work);
        WindowFit without = FitWindow(in, MeasureFake, &text);
        in.barHeight = 15;
        in.barGap = 7;
        WindowFit fit = FitWindow(in, MeasureFake, &text);
        EXPECT_EQ(fit.asWritten, 0);
        EXPECT_EQ(W(fit.sentence), W(without.sentence));
        // The bar adds gap, bar and gap below the sentence: 7 + 15 + 7 = 29 pixels, while the
        // sentence keeps the width it had without a bar.
        EXPECT_EQ(H(fit.window), H(without.window) + 7 + 15 + 7);
        EXPECT_EQ(fit.bar.top, fit.sentence.bottom + 7);
        EXPECT_EQ(H(fit.bar), 15);
        EXPECT_EQ(fit.bar.left, fit.sentence.left);
        EXPECT_EQ(fit.bar.right, fit.sentence.right);
        ExpectWholeAndSentenceShown(fit, in, text, true);
    }
}

}  // namespace
