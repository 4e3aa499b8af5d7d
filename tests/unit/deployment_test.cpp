// A setup built to wait (and to go silent on a switch), run whole over the
// fake platform with the real extraction: the exit code it passes on, the
// code of each of its own failures, when it shows nothing, and that a stub
// without a configuration it can read runs exactly as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bootstrap/deployment.h"
#include "bootstrap/entry_sequence.h"
#include "bootstrap/launch.h"
#include "container/setup_config.h"
#include "container/setup_messages.h"
#include "state/setup_state.h"
#include "tests/fakes/fake_platform.h"
#include "tests/unit/test_support.h"

namespace {

using Events = std::vector<std::string>;

// Stands in for the library's Setup entry. It records "Setup" so the event order shows when it
// ran, then returns 0.
int KIV_STDCALL QuietSetup(const char*, const char*) {
    RecordEvent("Setup");
    return 0;
}

// Program and Library put the stream in that trailer slot and NoImage in neither. Damaged flips
// one bit of the last trailer byte. ShortBlob claims 400 bytes of info where only 4 are written.
enum class Image { Program, Library, Damaged, NoImage, ShortBlob };

// snprintf cuts the switch to the field and terminates it. The buffer starts at the largest record
// size and shrinks to the length WriteSetupConfig returns.
Bytes ConfigBytes(int wait, const char* silentSwitch) {
    SetupConfig config{};
    config.wait = wait;
    std::snprintf(config.silentSwitch, sizeof config.silentSwitch, "%s", silentSwitch);
    Bytes bytes(kSetupConfigMaxSize);
    bytes.resize(WriteSetupConfig(&config, bytes.data(), bytes.size()));
    return bytes;
}

class Deployment : public ::testing::Test {
   protected:
    // setupEntry is what the fake hands out as the library's Setup; Failures sets it to null for
    // kExitNoEntry.
    void SetUp() override {
        ResetFakePlatform(dir.path());
        TheFakePlatform().setupEntry = reinterpret_cast<void*>(&QuietSetup);
    }
    // The launch tests call LaunchProgram without a run: leave no wait behind.
    void TearDown() override { setupConfig = SetupConfig{}; }

    // Without this call the fake reports no configuration resource at all, the "missing" case of
    // IgnoredConfig.
    void Configure(const Bytes& bytes) {
        TheFakePlatform().hasConfigResource = true;
        TheFakePlatform().configResource = bytes;
    }

    // Layout: a 512-byte stub, then the stream at offset 512, then "info" right after it, then the
    // trailer. MakeTrailer takes the program slot first and the library slot second, as the
    // Library case shows.
    void WriteBootstrapper(Image image) {
        Bytes stub = Pattern(512, 1);
        Bytes stream = LiteralStream(Pattern(300, 2));
        PayloadSlot slot{uint32_t(stub.size()), uint32_t(stream.size())};
        PayloadSlot info{slot.offset + slot.length, image == Image::ShortBlob ? 400u : 4u};
        PayloadSlot none{0, 0};
        ContainerTrailer trailer =
            image == Image::Library   ? MakeTrailer(none, slot, {info, none, none, none})
            : image == Image::NoImage ? MakeTrailer(none, none, {info, none, none, none})
                                      : MakeTrailer(slot, none, {info, none, none, none});
        Bytes trailerBytes = TrailerBytes(trailer);
        if (image == Image::Damaged) {
            trailerBytes.back() ^= 1;
        }
        WriteWholeFile(dir.File("setup.exe"),
                       Concat({stub, stream, Bytes{'i', 'n', 'f', 'o'}, trailerBytes}));
    }

    // Returns the bootstrapper's exit code; the tail is passed as a wide string, as
    // SkipProgramName would leave it.
    int Run(const char* tail) {
        std::u16string wide = Wide(tail);
        return RunBootstrap(nullptr, nullptr, wide.c_str(), 1);
    }

    // The backslash comes with the name, as in extract_file, so the file lands in dir's "tmp".
    std::string TempName(const char* extension) const {
        return dir.File("tmp") + "\\_setup0." + extension;
    }

    // Matches by prefix, so "MessageBox" finds a box with any text.
    bool Shows(const std::string& event) const {
        for (const std::string& e : TheFakePlatform().events) {
            if (e.compare(0, event.size(), event) == 0) {
                return true;
            }
        }
        return false;
    }

    ScratchDir dir;
};

// 0xC0000005 shows that the full 32-bit code comes back unchanged. The events show the window
// hidden before the wait, and the file removed after the wait but before the window closes.
TEST_F(Deployment, WaitsForTheProgramPassesOnItsCodeAndRemovesItsFile) {
    for (unsigned code : {0u, 1u, 1641u, 3010u, 0xC0000005u}) {
        SCOPED_TRACE(code);
        // Each code gets a fresh fake, so events and startedLines hold this run alone.
        ResetFakePlatform(dir.path());
        Configure(ConfigBytes(1, ""));
        TheFakePlatform().processExitCode = code;
        WriteBootstrapper(Image::Program);

        EXPECT_EQ(unsigned(Run("/x 100%")), code);

        std::string temp = TempName("exe");
        Events expected{"SetDefaultDllDirectories(0xc00)",
                        "SetDllDirectory()",
                        "OpenProgressWindow",
                        "SetErrorMode(0x8001)",
                        "StartProgramWide(5)",
                        "HideProgressWindow",
                        "WaitForProcess",
                        "RemoveFile(" + temp + ")",
                        "CloseProgressWindow",
                        "ReleaseProgressWindowResources"};
        EXPECT_EQ(TheFakePlatform().events, expected);
        EXPECT_FALSE(FileExists(temp));
        ASSERT_EQ(TheFakePlatform().startedLines.size(), 1u);
        // The program is started with its own path, the bootstrapper's path and the tail verbatim,
        // "100%" included.
        EXPECT_EQ(TheFakePlatform().startedLines[0],
                  temp + " " + dir.File("setup.exe") + " /x 100%");
    }
}

// Each of the setup's own failures: its box (as before) and its exit code.
struct Failure {
    const char* what;
    Image image;
    // Null stands for the "Cannot open" text, built from the setup path as the test shows.
    const char* box;  // the box's text; null: the "Cannot open" text
    // The exit code expected for this failure. Prepare also uses it to decide which fault to arm
    // in the fake.
    unsigned code;
};

class Failures : public Deployment, public ::testing::WithParamInterface<Failure> {
   protected:
    // A setup that waits and fails as `f` says.
    void Prepare(const Failure& f) {
        ResetFakePlatform(dir.path());
        TheFakePlatform().setupEntry = reinterpret_cast<void*>(&QuietSetup);
        Configure(ConfigBytes(1, "/S"));
        WriteBootstrapper(f.image);
        FakePlatform& fake = TheFakePlatform();
        if (f.code == kExitCannotOpen) {
            fake.unreadable.insert(dir.File("setup.exe"));
        } else if (f.code == kExitNoTempFile) {
            // The temporary directory does not exist, so the temporary file cannot be created.
            fake.tempPath = dir.File("missing") + "/\\";
        } else if (f.code == kExitLoadFailed) {
            fake.libraryHandle = reinterpret_cast<void*>(uintptr_t(31));
        } else if (f.code == kExitStartFailed) {
            fake.startResult = 2;
        } else if (f.code == kExitNoEntry) {
            fake.setupEntry = nullptr;
        }
    }
};

TEST_P(Failures, ShowTheirBoxAndExitWithTheirOwnCode) {
    const Failure& f = GetParam();
    Prepare(f);
    // "/s-" is not the word "/s", so this run shows its window and box. The box is the second to
    // last event.
    EXPECT_EQ(unsigned(Run("/s- not the switch")), f.code) << f.what;
    std::string box = f.box ? f.box : KIV_MSG_CANNOT_OPEN_PREFIX + dir.File("setup.exe") + ".";
    const Events& events = TheFakePlatform().events;
    EXPECT_EQ(events.at(events.size() - 2), "MessageBox(" + box + "|Setup|0x10)");
    EXPECT_TRUE(Shows("OpenProgressWindow"));

    // Silent: the same code, and nothing on the screen.
    Prepare(f);
    // "/s" matches "/S" whatever the case, so the run goes silent and still exits with the
    // failure's code.
    EXPECT_EQ(unsigned(Run("/s")), f.code) << f.what;
    EXPECT_FALSE(Shows("OpenProgressWindow")) << f.what;
    EXPECT_FALSE(Shows("MessageBox")) << f.what;
}

// Each case is named by its exit code, which FailureExitCodes checks is distinct.
INSTANTIATE_TEST_SUITE_P(
    EachMessage, Failures,
    ::testing::Values(
        Failure{"unreadable", Image::Program, nullptr, kExitCannotOpen},
        Failure{"damaged", Image::Damaged, KIV_MSG_DAMAGED, kExitDamaged},
        Failure{"no image", Image::NoImage, KIV_MSG_NO_IMAGE, kExitNoImage},
        Failure{"no temp file", Image::Program, KIV_MSG_NO_TEMP_FILE, kExitNoTempFile},
        Failure{"blob past the end", Image::ShortBlob, KIV_MSG_COPY_FAILED, kExitCopyFailed},
        Failure{"library not loaded", Image::Library, KIV_MSG_LOAD_FAILED, kExitLoadFailed},
        Failure{"start failed", Image::Program, KIV_MSG_START_FAILED, kExitStartFailed},
        Failure{"no Setup", Image::Library, KIV_MSG_NO_ENTRY, kExitNoEntry}),
    [](const ::testing::TestParamInfo<Failure>& info) { return std::to_string(info.param.code); });

TEST(FailureExitCodes, AreDistinctAndNeverReadAsSuccess) {
    const struct {
        SetupFailure failure;
        unsigned code;
    } cases[] = {
        {SetupFailure::CannotOpen, 8001},  {SetupFailure::Damaged, 8002},
        {SetupFailure::NoImage, 8003},     {SetupFailure::NoTempFile, 8004},
        {SetupFailure::CopyFailed, 8005},  {SetupFailure::LoadFailed, 8006},
        {SetupFailure::StartFailed, 8007}, {SetupFailure::NoEntry, 8008},
        {SetupFailure::WriteFailed, 8010},
    };
    // The set starts with the wait and other-failure codes, so a failure that reuses either one
    // also fails its insert.
    std::set<unsigned> codes{kExitWaitFailed, kExitOtherFailure};
    for (const auto& c : cases) {
        unsigned code = FailureExitCode(c.failure);
        EXPECT_EQ(code, c.code) << int(c.failure);
        EXPECT_TRUE(codes.insert(code).second) << int(c.failure) << " shares " << code;
    }
    EXPECT_EQ(codes.size(), size_t(kSetupFailureCount) + 1);  // every failure, and 8009
    // 0, 1641 and 3010 are codes the program's own run passes on in these tests; no failure may
    // take one of them.
    for (unsigned success : {0u, 1641u, 3010u}) {
        EXPECT_EQ(codes.count(success), 0u);
    }
    // No failure, and a value past the last failure, both give the other-failure code.
    EXPECT_EQ(FailureExitCode(SetupFailure::None), unsigned(kExitOtherFailure));
    EXPECT_EQ(FailureExitCode(SetupFailure(kSetupFailureCount)), unsigned(kExitOtherFailure));
}

// The code comes from the failure's identity: a text that carries the
// system's reason, or any other text, gets the same code.
TEST(FailureExitCodes, DoNotDependOnTheText) {
    // The latch is reset at both ends, and setupConfig is cleared last, so nothing leaks into
    // other tests. wait is set because without a usable configuration a failing run exits 0, as
    // IgnoredConfig shows.
    ResetErrorLatch();
    setupConfig.wait = 1;
    ReportFailureWithDetail(SetupFailure::WriteFailed, KIV_MSG_WRITE_FAILED,
                            "There is not enough space on the disk.");
    EXPECT_EQ(RunExitCode(), 8010);
    // Each report's own failure decides the next RunExitCode, so 8010 gives way to 8005.
    ReportFailure(SetupFailure::CopyFailed, "Cannot write temporary setup file.");
    EXPECT_EQ(RunExitCode(), 8005);
    ReportFailure(SetupFailure::Damaged, "some other wording");
    EXPECT_EQ(RunExitCode(), 8002);
    ResetErrorLatch();
    setupConfig = SetupConfig();
}

// A failed wait ends with kExitWaitFailed and no box, and the temporary file is removed even so.
TEST_F(Deployment, AWaitThatFailsEndsWithItsOwnCodeAndNoBox) {
    Configure(ConfigBytes(1, ""));
    TheFakePlatform().waitFails = true;
    WriteBootstrapper(Image::Program);
    EXPECT_EQ(Run(""), kExitWaitFailed);
    EXPECT_FALSE(Shows("MessageBox"));
    EXPECT_FALSE(FileExists(TempName("exe")));
}

// The window is hidden before Setup is called, and the library is freed before its file is
// removed.
TEST_F(Deployment, LibraryModeExitsWithZeroOnceSetupHasReturned) {
    Configure(ConfigBytes(1, "/S"));
    WriteBootstrapper(Image::Library);
    EXPECT_EQ(Run(""), 0);
    Events tail(TheFakePlatform().events.end() - 6, TheFakePlatform().events.end());
    Events expected{"HideProgressWindow",  "Setup",
                    "FreeLibrary",         "RemoveFile(" + TempName("dll") + ")",
                    "CloseProgressWindow", "ReleaseProgressWindowResources"};
    EXPECT_EQ(tail, expected);
}

// Whether the tail holds the switch "/Silent" as a word of its own.
struct SwitchCase {
    const char* tail;
    bool silent;
};

class SilentSwitch : public Deployment, public ::testing::WithParamInterface<SwitchCase> {};

// The damaged image ends every run with kExitDamaged, so only silentRun, the window and the box
// tell the cases apart.
TEST_P(SilentSwitch, SilencesOnlyAsAWholeWordInAnyCase) {
    const SwitchCase& c = GetParam();
    Configure(ConfigBytes(1, "/Silent"));
    WriteBootstrapper(Image::Damaged);

    EXPECT_EQ(Run(c.tail), kExitDamaged);

    EXPECT_EQ(silentRun, c.silent ? 1 : 0) << c.tail;
    EXPECT_EQ(Shows("OpenProgressWindow"), !c.silent) << c.tail;
    EXPECT_EQ(Shows("MessageBox"), !c.silent) << c.tail;
}

// The switch counts between blanks, tabs or CR LF, in any case. It does not count inside quotes,
// glued to other text or with more or fewer letters.
INSTANTIATE_TEST_SUITE_P(
    Tails, SilentSwitch,
    ::testing::Values(SwitchCase{"/Silent", true}, SwitchCase{"/SILENT", true},
                      SwitchCase{"/silent", true}, SwitchCase{"-x /sIlEnT -y", true},
                      SwitchCase{"a\t/silent\r\n", true}, SwitchCase{"", false},
                      SwitchCase{"/S", false}, SwitchCase{"/Silently", false},
                      SwitchCase{"x/Silent", false}, SwitchCase{"\"/Silent\"", false},
                      SwitchCase{"/Silen", false}, SwitchCase{"/Silent=1", false}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::to_string(info.index); });

// The switch is matched but left in the tail, and the double blank is kept as it is.
TEST_F(Deployment, ASilentRunPassesTheTailOnUnchanged) {
    Configure(ConfigBytes(1, "/quiet"));
    TheFakePlatform().processExitCode = 3010;
    WriteBootstrapper(Image::Program);

    EXPECT_EQ(Run("/QUIET  /log x"), 3010);

    ASSERT_EQ(TheFakePlatform().startedLines.size(), 1u);
    EXPECT_EQ(TheFakePlatform().startedLines[0],
              TempName("exe") + " " + dir.File("setup.exe") + " /QUIET  /log x");
    EXPECT_FALSE(Shows("OpenProgressWindow"));
}

// A configuration the stub cannot read is ignored: the plain run, exit 0,
// the window and the box, the switch or not.
struct Ignored {
    const char* what;
    // False: Configure is not called, so there is no resource.
    bool present;
    Bytes bytes;
};

// at() throws on an index past the end, so a case that points past the record fails when the list
// is built.
Bytes WithByte(Bytes bytes, size_t at, unsigned char value) {
    bytes.at(at) = value;
    return bytes;
}

class IgnoredConfig : public Deployment, public ::testing::WithParamInterface<Ignored> {};

// The plain run uses StartProgram and ModuleName, not the wide start. It exits 0 despite "/S" and
// keeps the program's file. A damaged file still opens the window and shows the box, then exits 0.
TEST_P(IgnoredConfig, LeavesThePlainRun) {
    const Ignored& c = GetParam();
    if (c.present) {
        Configure(c.bytes);
    }
    WriteBootstrapper(Image::Program);
    EXPECT_EQ(Run("/S"), 0) << c.what;
    EXPECT_TRUE(Shows("StartProgram(5)")) << c.what;
    EXPECT_TRUE(Shows("ModuleName(33)")) << c.what;
    EXPECT_FALSE(Shows("StartProgramWide")) << c.what;
    EXPECT_TRUE(FileExists(TempName("exe"))) << "the program's file stays";

    ResetFakePlatform(dir.path());
    if (c.present) {
        Configure(c.bytes);
    }
    WriteBootstrapper(Image::Damaged);
    EXPECT_EQ(Run("/S"), 0) << c.what;
    EXPECT_TRUE(Shows("OpenProgressWindow")) << c.what;
    EXPECT_TRUE(Shows("MessageBox(" KIV_MSG_DAMAGED)) << c.what;
}

// Built at static initialization. Each ignored case changes one byte of this good record or drops
// its last byte.
const Bytes kGood = ConfigBytes(1, "/S");

INSTANTIATE_TEST_SUITE_P(
    Records, IgnoredConfig,
    ::testing::Values(Ignored{"missing", false, {}},
                      Ignored{"cut short", true, Bytes(kGood.begin(), kGood.end() - 1)},
                      Ignored{"wrong signature", true, WithByte(kGood, 0, 'k')},
                      Ignored{"newer version", true, WithByte(kGood, 4, 2)},
                      Ignored{"unknown flag", true, WithByte(kGood, 6, 5)}),
    [](const ::testing::TestParamInfo<Ignored>& info) { return std::to_string(info.index); });

}  // namespace
