// The hand-over over the fake platform: start and load thresholds, what is
// removed, released and hidden, in which order, and the module wait.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bootstrap/launch.h"
#include "bootstrap/library_search.h"
#include "container/setup_messages.h"
#include "state/setup_state.h"
#include "tests/fakes/fake_platform.h"
#include "tests/unit/test_support.h"

namespace {

using Events = std::vector<std::string>;

// What the library's entry received, in the fake's code page (Latin-1),
// shown as UTF-8.
int KIV_STDCALL RecordingSetup(const char* path, const char* tail) {
    // The event joins the path and the tail with '|', the same shape the tests use for their
    // expected Setup(...) strings, so a test sees exactly which two strings the entry was given.
    RecordEvent("Setup(" + Utf8FromCodePage(path) + "|" + Utf8FromCodePage(tail) + ")");
    return 0;
}

// Each test starts from the same state: a fresh fake platform whose Setup entry is RecordingSetup,
// a cleared error latch, a real two-byte 'MZ' file as the temporary setup, a short ASCII
// bootstrapper path, the tail "/q" and an unrestricted library search. LaunchProgram and
// LaunchLibrary read these globals, so a test changes only what its case needs after SetUp.
class Launch : public ::testing::Test {
   protected:
    void SetUp() override {
        // Assigning a default-constructed fake drops the events, counters and results left by the
        // previous test; without this, the event lists would pile up from one test to the next.
        TheFakePlatform() = FakePlatform();
        // GetProcAddress(Setup) on the fake hands back this pointer, so a completed library
        // hand-over shows up as a Setup(...) event.
        TheFakePlatform().setupEntry = reinterpret_cast<void*>(&RecordingSetup);
        ResetErrorLatch();
        // The file must exist on disk so that a test can tell a failure that removes it
        // (FileExists false) from a success that leaves it in place.
        temp = dir.File("_setup0.exe");
        WriteWholeFile(temp, Bytes{'M', 'Z'});
        SetWidePath(tempSetupPath, temp);
        privateFolderPath[0] = 0;  // the file straight in the temporary folder
        // A short, all-ASCII path keeps the default line inside the fake's code page, so the ANSI
        // start (StartProgram) is the one the tests expect by default.
        SetWidePath(bootstrapPath, "C:\\KIVSET~1\\setup.exe");
        commandTail = u"/q";
        // With 0 the library is loaded with plain LoadLibrary. Tests that set 1 expect
        // LoadLibraryEx and an AddDllDirectory call instead.
        librarySearchRestricted = 0;
    }

    // Events in the order the fake recorded them. The tests compare whole sequences, so order
    // matters as much as content.
    const Events& events() const { return TheFakePlatform().events; }

    ScratchDir dir;
    std::string temp;
};

// One row of the start-threshold table: the raw result the fake's start returns, and whether that
// result must count as a successful start.
struct StartCase {
    unsigned result;
    bool started;
};

class StartResult : public Launch, public ::testing::WithParamInterface<StartCase> {};

// Results 0, 2 and 31 fail, while 32, 33 and 0x80000000 succeed. If the result were read as a
// signed 32-bit number, 0x80000000 would be negative and would fail, so passing with it shows an
// unsigned comparison against 32.
TEST_P(StartResult, IsComparedAsAnUnsignedNumberAgainst32) {
    const StartCase& c = GetParam();
    TheFakePlatform().startResult = c.result;
    int launched = LaunchProgram();
    // The module wait queries the module named by the start result, so the expected ModuleName
    // event carries that same value in decimal.
    std::string module = std::to_string(uintptr_t(c.result));
    if (c.started) {
        EXPECT_EQ(launched, 1);
        EXPECT_EQ(errorLatch.flag, 0);
        // On success the window is hidden only after the start. With the fake's default answer, a
        // single ModuleName query ends the module wait.
        EXPECT_EQ(events(),
                  (Events{"StartProgram(5)", "HideProgressWindow", "ModuleName(" + module + ")"}));
        EXPECT_TRUE(FileExists(temp));
    } else {
        EXPECT_EQ(launched, 0);
        EXPECT_EQ(errorLatch.flag, 1);
        EXPECT_STREQ(errorLatch.text, KIV_MSG_START_FAILED);
        // The window stays shown on a failure; only the file goes.
        EXPECT_EQ(events(), (Events{"StartProgram(5)", "RemoveFile(" + temp + ")"}));
        EXPECT_FALSE(FileExists(temp));
    }
}

// The values sit on both sides of the 31/32 boundary, and one has only the high bit set.
INSTANTIATE_TEST_SUITE_P(Thresholds, StartResult,
                         ::testing::Values(StartCase{0, false}, StartCase{2, false},
                                           StartCase{31, false}, StartCase{32, true},
                                           StartCase{33, true}, StartCase{0x80000000u, true}));

TEST_F(Launch, StartsTheThreePartLineShownNormally) {
    // The percent sign, the quotes, the tab and the trailing blank must all arrive unchanged: the
    // tail is neither escaped nor trimmed.
    commandTail = u"100% \"sure\"\t ";
    ASSERT_EQ(LaunchProgram(), 1);
    // Exactly one start attempt is made; a success is not followed by a second start.
    ASSERT_EQ(TheFakePlatform().startedLines.size(), 1u);
    // The line is the temporary path, a blank, the bootstrapper path, a blank, then the tail.
    // Paths without blanks are not quoted.
    EXPECT_EQ(TheFakePlatform().startedLines[0],
              temp + " C:\\KIVSET~1\\setup.exe 100% \"sure\"\t ");
}

TEST_F(Launch, ALongLineReachesTheSystemWhole) {
    // A 3000-character tail. The fake's default sets no length limit, so the line must arrive
    // unshortened.
    std::u16string tail(3000, u'x');
    commandTail = tail.c_str();
    ASSERT_EQ(LaunchProgram(), 1);
    EXPECT_EQ(TheFakePlatform().startedLines.at(0),
              temp + " C:\\KIVSET~1\\setup.exe " + Utf8(tail));
}

TEST_F(Launch, ALineRefusedForItsLengthFailsTheStart) {
    std::u16string tail(3000, u'x');
    commandTail = tail.c_str();
    // The line is over 3000 characters and the limit is 2000. The fake refuses it with result 0,
    // which is below 32, so the start fails: the latch is set and the temporary file is removed.
    TheFakePlatform().longestCommandLine = 2000;
    TheFakePlatform().refusedResult = 0;
    EXPECT_EQ(LaunchProgram(), 0);
    EXPECT_STREQ(errorLatch.text, KIV_MSG_START_FAILED);
    EXPECT_FALSE(FileExists(temp));
}

// A refused start is tried again through the shell only when the system
// said the program needs elevation; the shell's answer then decides.
struct ElevationCase {
    const char* what;
    unsigned error;        // the system's reason for the refusal
    unsigned shellResult;  // what the start through the shell gives
    // Whether a StartThroughShell event is expected after the refused direct start.
    bool throughShell;
    // Whether the hand-over as a whole must end in success.
    bool started;
};

class Elevation : public Launch, public ::testing::WithParamInterface<ElevationCase> {};

TEST_P(Elevation, OnlyError740IsRetriedThroughTheShell) {
    const ElevationCase& c = GetParam();
    // Result 0 makes every direct start fail, so refusedError alone decides whether the shell is
    // tried.
    TheFakePlatform().startResult = 0;
    TheFakePlatform().refusedError = c.error;
    TheFakePlatform().shellStartResult = c.shellResult;
    commandTail = u"/S \"a b\" 100%";
    int launched = LaunchProgram();
    Events expected{"StartProgram(5)"};
    if (c.throughShell) {
        // The shell gets the program path and its parameters (the bootstrapper path and the tail)
        // as separate fields, with the same trailing 5 as the direct start.
        expected.push_back("StartThroughShell(" + temp +
                           "|C:\\KIVSET~1\\setup.exe /S \"a b\" 100%|5)");
    }
    if (c.started) {
        EXPECT_EQ(launched, 1);
        EXPECT_EQ(errorLatch.flag, 0);
        expected.push_back("HideProgressWindow");
        // After a start through the shell, the module wait names the shell's result, not the
        // direct start's result.
        expected.push_back("ModuleName(" + std::to_string(c.shellResult) + ")");
        EXPECT_TRUE(FileExists(temp)) << "the started program owns its file";
    } else {
        EXPECT_EQ(launched, 0);
        EXPECT_STREQ(errorLatch.text, KIV_MSG_START_FAILED);
        expected.push_back("RemoveFile(" + temp + ")");
        EXPECT_FALSE(FileExists(temp));
    }
    EXPECT_EQ(events(), expected) << c.what;
}

// The shell's result is judged against 32 just as the direct start is: 5 and 31 fail, while 32 and
// 42 succeed. Refusal reasons other than 740, including 0, never reach the shell.
INSTANTIATE_TEST_SUITE_P(Refusals, Elevation,
                         ::testing::Values(ElevationCase{"elevation granted", 740, 42, true, true},
                                           ElevationCase{"the user declined", 740, 5, true, false},
                                           ElevationCase{"shell result 31", 740, 31, true, false},
                                           ElevationCase{"shell result 32", 740, 32, true, true},
                                           ElevationCase{"file not found", 2, 42, false, false},
                                           ElevationCase{"bad format", 193, 42, false, false},
                                           ElevationCase{"access denied", 5, 42, false, false},
                                           ElevationCase{"no reason given", 0, 42, false, false}));

TEST_F(Launch, AQuotedTemporaryPathIsHandedToTheShellWithoutItsQuotes) {
    // A file name with a blank in it, so the command line has to quote the path.
    std::string spaced = dir.File("a b");
    SetWidePath(tempSetupPath, spaced);
    // 2 is below 32, so the direct start fails, and the reason 740 sends it on to the shell.
    TheFakePlatform().startResult = 2;
    TheFakePlatform().refusedError = 740;
    commandTail = u"";
    ASSERT_EQ(LaunchProgram(), 1);
    // In the direct start the path with the blank is quoted so that it stays one word. In the
    // shell event it appears bare, because the shell takes the program as a field of its own.
    EXPECT_EQ(TheFakePlatform().startedLines.at(0), "\"" + spaced + "\" C:\\KIVSET~1\\setup.exe ");
    EXPECT_EQ(events().at(1), "StartThroughShell(" + spaced + "|C:\\KIVSET~1\\setup.exe |5)");
}

TEST_F(Launch, AStartedProgramIsNeverStartedTwice) {
    // A refusal reason left in the fake must not trigger a shell retry when the default start
    // result already counts as a success.
    TheFakePlatform().refusedError = 740;  // left over; the start succeeded
    ASSERT_EQ(LaunchProgram(), 1);
    EXPECT_EQ(events().at(0), "StartProgram(5)");
    EXPECT_EQ(events().at(1), "HideProgressWindow");
}

TEST_F(Launch, TheModuleWaitServesMessagesWhileTheModuleLives) {
    // The fake reports the module alive for two queries and holds three queued messages.
    TheFakePlatform().moduleAliveQueries = 2;
    TheFakePlatform().queuedMessages = 3;
    // Traced from the expected events: query (alive), pump with three dispatches and one sleep,
    // query (alive), pump with only a sleep, query (gone). The check therefore comes before each
    // pump. 33 is the fake's default start result, used here as the module's name.
    ASSERT_EQ(LaunchProgram(), 1);
    // Each pass empties the queue and then pauses once.
    EXPECT_EQ(events(), (Events{"StartProgram(5)", "HideProgressWindow", "ModuleName(33)",
                                "DispatchMessage", "DispatchMessage", "DispatchMessage",
                                "Sleep(100)", "ModuleName(33)", "Sleep(100)", "ModuleName(33)"}));
}

TEST_F(Launch, PumpMessagesWithAnEmptyQueueSleepsOnce) {
    // Even with an empty queue the pump sleeps once, so the module wait never loops without a
    // pause.
    PumpMessages();
    EXPECT_EQ(events(), (Events{"Sleep(100)"}));
}

// Which start a line gets: WinExec with the ANSI line, exactly as always,
// where the fake's code page (Latin-1) holds all of it; the wide start with
// the very same line otherwise.
struct StartKindCase {
    const char* what;
    const char* setupPath;
    const char* bootstrapPath;
    const char* tail;
    // The expected start event: StartProgram for the ANSI start, or StartProgramWide for the wide
    // one.
    const char* start;
    // The full command line the fake received, in UTF-8. It is the same whichever start is used.
    const char* line;
};

class StartKind : public Launch, public ::testing::WithParamInterface<StartKindCase> {};

TEST_P(StartKind, IsTheAnsiOneWhereTheCodePageHoldsTheLine) {
    const StartKindCase& c = GetParam();
    // The paths are given here in UTF-8 and stored wide, as the launcher reads them.
    SetWidePath(tempSetupPath, c.setupPath);
    SetWidePath(bootstrapPath, c.bootstrapPath);
    std::u16string tail = Wide(c.tail);
    commandTail = tail.c_str();
    ASSERT_EQ(LaunchProgram(), 1) << c.what;
    EXPECT_EQ(events(),
              (Events{std::string(c.start) + "(5)", "HideProgressWindow", "ModuleName(33)"}))
        << c.what;
    EXPECT_EQ(TheFakePlatform().startedLines, (std::vector<std::string>{c.line})) << c.what;
}

// Latin-1 letters alone keep the ANSI start. A Cyrillic bootstrapper path, a temporary path with
// Cyrillic and CJK characters, or a tail with Ω each switch to the wide start. The temporary path
// that has a blank is quoted in either start.
INSTANTIATE_TEST_SUITE_P(
    Lines, StartKind,
    ::testing::Values(
        StartKindCase{"all held, Latin-1 letters too", "C:\\TEMP\\_setup0.exe",
                      "C:\\Café\\setup.exe", "/q é", "StartProgram",
                      "C:\\TEMP\\_setup0.exe C:\\Café\\setup.exe /q é"},
        StartKindCase{"bootstrapper path outside the code page", "C:\\TEMP\\_setup0.exe",
                      "C:\\Загрузки\\setup.exe", "/q", "StartProgramWide",
                      "C:\\TEMP\\_setup0.exe C:\\Загрузки\\setup.exe /q"},
        StartKindCase{"temporary path outside it, with a blank", "C:\\Временные 中文\\_setup0.exe",
                      "C:\\KIVSET~1\\setup.exe", "", "StartProgramWide",
                      "\"C:\\Временные 中文\\_setup0.exe\" C:\\KIVSET~1\\setup.exe "},
        StartKindCase{"tail outside it", "C:\\TEMP\\_setup0.exe", "C:\\KIVSET~1\\setup.exe",
                      "Ω данные  \"x\"", "StartProgramWide",
                      "C:\\TEMP\\_setup0.exe C:\\KIVSET~1\\setup.exe Ω данные  \"x\""}));

TEST_F(Launch, AWideStartThatIsRefusedFailsLikeAnyOther) {
    std::u16string tail = u"Ω";
    commandTail = tail.c_str();
    // 2 is below 32, so the wide start fails like the ANSI one: the latch is set, the file is
    // removed and the window stays shown.
    TheFakePlatform().startResult = 2;  // the system's "file not found"
    EXPECT_EQ(LaunchProgram(), 0);
    EXPECT_STREQ(errorLatch.text, KIV_MSG_START_FAILED);
    EXPECT_EQ(events(), (Events{"StartProgramWide(5)", "RemoveFile(" + temp + ")"}));
    EXPECT_FALSE(FileExists(temp));
}

// The library is loaded by its wide path. The entry receives ANSI strings in which characters the
// code page lacks become '?'.
TEST_F(Launch, SetupGetsTheBestAnsiFormsAndTheLibraryItsWidePath) {
    // A temporary folder and a bootstrapper path without a short form that
    // the code page holds, and a tail outside it.
    std::string wideTemp = "C:\\Временные\\_setup0.dll";
    SetWidePath(tempSetupPath, wideTemp);
    SetWidePath(bootstrapPath, "C:\\Zürich\\Загрузки\\setup.exe");
    std::u16string tail = u"Ω /é";
    commandTail = tail.c_str();
    // A restricted search means LoadLibraryEx with 0x900, and the library's own folder, Cyrillic
    // intact, is added before the window is hidden.
    librarySearchRestricted = 1;
    ASSERT_EQ(LaunchLibrary(), 1);
    // ü fits in Latin-1 and survives. Each of the eight Cyrillic letters becomes its own '?'. In
    // the tail, Ω becomes one '?' while é is kept.
    EXPECT_EQ(events(), (Events{"LoadLibraryEx(" + wideTemp + "|0x900)", "GetProcAddress(Setup)",
                                "AddDllDirectory(C:\\Временные)", "HideProgressWindow",
                                "Setup(C:\\Zürich\\????????\\setup.exe|? /é)", "FreeLibrary"}));
}

struct HandleCase {
    // The value the fake's load returns as the library handle.
    uintptr_t handle;
    // Whether that handle must count as a loaded library.
    bool loaded;
};

class LibraryHandle : public Launch, public ::testing::WithParamInterface<HandleCase> {};

// 0, 31 and 0x80000000 fail, while 32 and 0x10000000 load. 0x80000000 failing shows the handle is
// read as a signed 32-bit number: its high bit makes it negative, and so below 32.
TEST_P(LibraryHandle, IsComparedAsASigned32BitNumberAgainst32) {
    TheFakePlatform().libraryHandle = reinterpret_cast<void*>(GetParam().handle);
    int launched = LaunchLibrary();
    if (GetParam().loaded) {
        EXPECT_EQ(launched, 1);
        EXPECT_EQ(errorLatch.flag, 0);
    } else {
        EXPECT_EQ(launched, 0);
        EXPECT_STREQ(errorLatch.text, KIV_MSG_LOAD_FAILED);
        // A failed load stops everything else: there is no entry lookup, no release, and the
        // window is not hidden.
        EXPECT_EQ(events(), (Events{"LoadLibrary(" + temp + ")"}));
    }
    EXPECT_TRUE(FileExists(temp)) << "the entry sequence removes it, not the launch";
}

INSTANTIATE_TEST_SUITE_P(Thresholds, LibraryHandle,
                         ::testing::Values(HandleCase{0, false}, HandleCase{31, false},
                                           HandleCase{0x80000000u, false}, HandleCase{32, true},
                                           HandleCase{0x10000000, true}));

TEST_F(Launch, SetupIsCalledOnceAfterTheWindowIsHiddenThenReleased) {
    // Leading and trailing blanks, %s and the quotes reach the entry untouched, so the tail is
    // never used as a format.
    commandTail = u"  %s \"a b\"  ";
    ASSERT_EQ(LaunchLibrary(), 1);
    // The required order: load, find Setup, hide the window, call Setup exactly once, then release
    // the library.
    EXPECT_EQ(events(),
              (Events{"LoadLibrary(" + temp + ")", "GetProcAddress(Setup)", "HideProgressWindow",
                      "Setup(C:\\KIVSET~1\\setup.exe|  %s \"a b\"  )", "FreeLibrary"}));
    EXPECT_TRUE(FileExists(temp));
}

TEST_F(Launch, ALibraryWithoutSetupIsReleasedAndTheWindowStays) {
    // With no entry, GetProcAddress(Setup) yields null.
    TheFakePlatform().setupEntry = nullptr;
    EXPECT_EQ(LaunchLibrary(), 0);
    EXPECT_STREQ(errorLatch.text, KIV_MSG_NO_ENTRY);
    // The library is still released when its entry is missing, but the window is never hidden.
    EXPECT_EQ(events(),
              (Events{"LoadLibrary(" + temp + ")", "GetProcAddress(Setup)", "FreeLibrary"}));
    EXPECT_TRUE(FileExists(temp));
}

// Where the search is restricted, the library is loaded with its own folder
// for its imports, and that folder is added only once the hand-over is sure
// (a loaded library with its entry), before the window goes.
struct RestrictedCase {
    // The value the fake's load returns as the library handle.
    uintptr_t handle;
    // Whether the loaded library has a Setup entry.
    bool hasSetup;
    std::vector<const char*> events;  // TEMP: the library's path; DIR: its folder
};

class RestrictedSearch : public Launch, public ::testing::WithParamInterface<RestrictedCase> {};

// The expected events use the placeholders TEMP and DIR because the scratch folder's path changes
// from run to run.
TEST_P(RestrictedSearch, LoadsBesideItselfAndAddsItsFolderBeforeSetup) {
    const RestrictedCase& c = GetParam();
    librarySearchRestricted = 1;
    TheFakePlatform().libraryHandle = reinterpret_cast<void*>(c.handle);
    if (!c.hasSetup) {
        TheFakePlatform().setupEntry = nullptr;
    }
    LaunchLibrary();
    Events expected;
    for (const char* step : c.events) {
        std::string s = step;
        if (s.find("TEMP") != std::string::npos) {
            s.replace(s.find("TEMP"), 4, temp);
        } else if (s.find("DIR") != std::string::npos) {
            // dir.File("") ends in a separator, so after the replacement it sits just before the
            // closing ')'. Erasing the character at size minus 2 removes it.
            s.replace(s.find("DIR"), 3, dir.File(""));
            s.erase(s.size() - 2, 1);  // the folder without its separator
        }
        expected.push_back(s);
    }
    EXPECT_EQ(events(), expected);
}

// A full hand-over adds the folder between the entry lookup and the hide. A library without Setup
// is released and no folder is added. Handle 0 stops right after the load.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RestrictedSearch,
    ::testing::Values(RestrictedCase{0x10000000,
                                     true,
                                     {"LoadLibraryEx(TEMP|0x900)", "GetProcAddress(Setup)",
                                      "AddDllDirectory(DIR)", "HideProgressWindow",
                                      "Setup(C:\\KIVSET~1\\setup.exe|/q)", "FreeLibrary"}},
                      RestrictedCase{
                          0x10000000,
                          false,
                          {"LoadLibraryEx(TEMP|0x900)", "GetProcAddress(Setup)", "FreeLibrary"}},
                      RestrictedCase{0, true, {"LoadLibraryEx(TEMP|0x900)"}}));

struct FolderCase {
    // The full path handed to LibraryFolderOf.
    const char* path;
    // The expected folder. An empty string means the call must return 0.
    const char* folder;  // "" with result 0
};

class LibraryFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(LibraryFolder, IsThePathBeforeItsLastSeparator) {
    // The buffer starts as "stale", so a result of 0 must also leave it empty.
    char16_t folder[kPathBufferSize] = u"stale";
    int found = LibraryFolderOf(Wide(GetParam().path).c_str(), folder, kPathBufferSize);
    EXPECT_EQ(found, GetParam().folder[0] ? 1 : 0);
    EXPECT_EQ(Utf8(folder), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LibraryFolder,
    ::testing::Values(FolderCase{"C:\\DOCUME~1\\kiv\\LOCALS~1\\Temp\\_setup0.dll",
                                 "C:\\DOCUME~1\\kiv\\LOCALS~1\\Temp"},
                      FolderCase{"C:\\_setup0.dll", "C:\\"}, FolderCase{"\\_setup0.dll", "\\"},
                      FolderCase{"Z:/tmp/x/_setup0.dll", "Z:/tmp/x"},
                      FolderCase{"\\\\server\\share\\_setup0.dll", "\\\\server\\share"},
                      FolderCase{"C:\\Временные 中文\\_setup0.dll", "C:\\Временные 中文"},
                      FolderCase{"_setup0.dll", ""}));

TEST(LibraryFolder, AFolderThatDoesNotFitGivesNothing) {
    // Eight characters: "C:\longer" needs 9 plus the terminator, so the call gives 0 and clears
    // the buffer. "C:\abcd" needs 7 plus the terminator, which fits exactly.
    char16_t folder[8] = u"stale";
    EXPECT_EQ(LibraryFolderOf(u"C:\\longer\\x.dll", folder, 8), 0);
    EXPECT_EQ(Utf8(folder), "");
    EXPECT_EQ(LibraryFolderOf(u"C:\\abcd\\x.dll", folder, 8), 1);
    EXPECT_EQ(Utf8(folder), "C:\\abcd");
}

}  // namespace
