// Where the tail of the bootstrapper's own command line begins, and the line
// a secondary program is started with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "bootstrap/command_line.h"
#include "bootstrap/secondary_command_line.h"
#include "tests/fakes/fake_platform.h"

namespace {

// Lines are written in UTF-8 and handed over as the wide line they stand for.
struct TailCase {
    // Label streamed after each failed expectation, since the case is named only by its index.
    const char* what;
    // The whole command line in UTF-8, program name included; Wide turns it into the char16_t line
    // that SkipProgramName reads.
    const char* line;
    // What SkipProgramName must point at, in UTF-8: the line past the program name and the blanks
    // or control characters after it.
    const char* tail;
};

// Parameterized over TailCase, so each entry in the list below runs as its own test.
class ProgramName : public ::testing::TestWithParam<TailCase> {};

// The second expectation compares the returned pointer with the end of the line's own buffer, so
// the tail must be a pointer into that buffer.
TEST_P(ProgramName, LeavesTheTailInPlace) {
    const TailCase& c = GetParam();
    std::u16string line = Wide(c.line);
    const char16_t* tail = SkipProgramName(line.c_str());
    EXPECT_EQ(Utf8(tail), c.tail) << c.what;
    // The tail is the end of the line itself: nothing is copied.
    EXPECT_EQ(tail + std::u16string(tail).size(), line.c_str() + line.size()) << c.what;
}

// gtest test names take only letters, digits and underscores, so each case is named by its index.
// Without quotes the name ends at the first blank: "C:\Kiv Setup\setup.exe /q" leaves
// "Setup\setup.exe /q". A quote with no closing quote takes the rest of the line as the name and
// leaves an empty tail.
INSTANTIATE_TEST_SUITE_P(
    Lines, ProgramName,
    ::testing::Values(
        TailCase{"empty line", "", ""}, TailCase{"name alone", "setup.exe", ""},
        TailCase{"name and blanks", "setup.exe \t  ", ""},
        TailCase{"quoted name alone", "\"C:\\Kiv Setup\\setup.exe\"", ""},
        TailCase{"quoted name and blanks", "\"C:\\Kiv Setup\\setup.exe\"   ", ""},
        TailCase{"quoted name then tail", "\"C:\\Kiv Setup\\setup.exe\" /q x", "/q x"},
        TailCase{"text right after the quote", "\"C:\\a b\\setup.exe\"/q x", "/q x"},
        TailCase{"empty quotes", "\"\" /q", "/q"},
        TailCase{"no closing quote", "\"C:\\a b\\setup.exe /q x", ""},
        TailCase{"unquoted name with a blank", "C:\\Kiv Setup\\setup.exe /q",
                 "Setup\\setup.exe /q"},
        TailCase{"tab ends a name", "setup.exe\t/q", "/q"},
        TailCase{"control characters skipped", "setup.exe \x01\x1f\t\r\n /q", "/q"},
        TailCase{"leading blank", "  /q x", "/q x"},
        TailCase{"inside and at the end kept", "setup.exe /q \"a  b\"\t100%s\x01  ",
                 "/q \"a  b\"\t100%s\x01  "},
        TailCase{"letters beyond ASCII belong to the name", "s\u00e9tup\u00a0\u4e2d.exe /q", "/q"},
        // The ANSI form of the line may turn U+FF02 into '"' and end the name
        // there; in the wide line it is a letter like any other.
        TailCase{"a fullwidth quote does not end a quoted name",
                 "\"C:\\\uff02Kiv Setup\uff02\\setup.exe\" /q", "/q"},
        TailCase{"a fullwidth quote does not start a quoted name", "\uff02C:\\a\uff02 b /q",
                 "b /q"},
        TailCase{"a tail in any script", "setup.exe \u03a9 \u0434\u0430\u043d\u043d\u044b\u0435",
                 "\u03a9 \u0434\u0430\u043d\u043d\u044b\u0435"}),
    [](const ::testing::TestParamInfo<TailCase>& info) { return std::to_string(info.index); });

// Expected when BuildSecondaryCommandLine joins setupPath, bootstrapPath and tail.
struct LineCase {
    const char* what;
    const char* setupPath;
    const char* bootstrapPath;
    const char* tail;
    const char* line;
};

// Parameterized over LineCase; with no name generator gtest names each case by its index.
class SecondaryLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(SecondaryLine, JoinsThePartsWithSingleBlanks) {
    const LineCase& c = GetParam();
    // The result is released with std::free below, so the caller owns a buffer that free can
    // release.
    char16_t* line = BuildSecondaryCommandLine(Wide(c.setupPath).c_str(),
                                               Wide(c.bootstrapPath).c_str(), Wide(c.tail).c_str());
    // ASSERT stops the test here, so Utf8 is never handed a null line.
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(Utf8(line), c.line) << c.what;
    std::free(line);
}

// Only a path that holds a blank is quoted, and the tail is never quoted. The joining blank comes
// before the tail even when the tail is empty: "C:\T\_setup0.exe" and "C:\setup.exe" with "" give
// "C:\T\_setup0.exe C:\setup.exe ".
INSTANTIATE_TEST_SUITE_P(
    Parts, SecondaryLine,
    ::testing::Values(
        LineCase{"short paths", "C:\\TEMP\\_setup0.exe", "C:\\KIVSET~1\\setup.exe", "/q",
                 "C:\\TEMP\\_setup0.exe C:\\KIVSET~1\\setup.exe /q"},
        LineCase{"empty tail ends in a blank", "C:\\T\\_setup0.exe", "C:\\setup.exe", "",
                 "C:\\T\\_setup0.exe C:\\setup.exe "},
        LineCase{"tail passed byte for byte", "a.exe", "b.exe", "%s %d \"x  y\"\t100%  ",
                 "a.exe b.exe %s %d \"x  y\"\t100%  "},
        LineCase{"temporary path with a blank", "C:\\My Temp\\_setup0.exe", "C:\\setup.exe", "/q",
                 "\"C:\\My Temp\\_setup0.exe\" C:\\setup.exe /q"},
        LineCase{"bootstrapper path with a blank", "C:\\T\\_setup0.exe", "D:\\Kiv Setup\\setup.exe",
                 "", "C:\\T\\_setup0.exe \"D:\\Kiv Setup\\setup.exe\" "},
        LineCase{"a blank in the tail only", "a.exe", "b.exe", "x y", "a.exe b.exe x y"},
        LineCase{"wide paths, one with a blank", "C:\\Временные\\_setup0.exe",
                 "C:\\中文 é\\setup.exe", "Ω данные",
                 "C:\\Временные\\_setup0.exe \"C:\\中文 é\\setup.exe\" Ω данные"}));

// The parts have no blanks, so nothing is quoted and the line must be exactly 255 + 1 + 255 + 1 +
// 3000 = 3512 characters.
TEST(SecondaryLine, IsNeverCutShort) {
    // Two paths of 255 characters and a long tail: far past any fixed buffer.
    std::string setupPath(255, 's'), bootstrapPath(255, 'b'), tail(3000, 't');
    char16_t* line = BuildSecondaryCommandLine(Wide(setupPath).c_str(), Wide(bootstrapPath).c_str(),
                                               Wide(tail).c_str());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(Utf8(line), setupPath + " " + bootstrapPath + " " + tail);
    std::free(line);
}

}  // namespace
