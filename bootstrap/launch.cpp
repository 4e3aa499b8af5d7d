#include "bootstrap/launch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bootstrap/deployment.h"
#include "bootstrap/library_search.h"
#include "bootstrap/secondary_command_line.h"
#include "bootstrap/extract_setup.h"
#include "container/setup_texts.h"
#include "platform/platform.h"
#include "common/utf16.h"
#include "state/setup_state.h"
#include "ui/progress_window.h"

// The latch text from the one built-in English table: a literal of each
// text here would be a second copy of its bytes in the program.
static void ReportEnglishFailure(SetupFailure failure) {
    ReportFailure(failure, EnglishSetupText(unsigned(failure)));
}

void PumpMessages() {
    while (PlatformDispatchNextMessage()) {
    }
    PlatformSleep(kPumpPauseMs);
}

// The longest ANSI form of `units` UTF-16 units in any code page (UTF-8 takes
// three bytes for one unit), with its terminating zero.
static size_t CodePageSize(size_t units) {
    return 3 * units + 1;
}

// Whether the code page holds `path` in at most 255 bytes, what a path of
// the ANSI line may take (a double-byte code page can need two per unit).
static int HeldAsAnsiPath(const char16_t* path) {
    char form[kPathBufferSize];
    return PlatformToCodePage(path, form, sizeof form, 1);
}

unsigned StartSecondaryProgram(char16_t* line, void** process) {
    unsigned started;
    unsigned error = 0;
    // Where the code page holds the whole line, the start is the one that
    // every secondary setup has always had; only a line that it cannot hold
    // goes out wide, and so does a start that must give a process.
    size_t ansiSize = CodePageSize(WideLength(line));
    char* ansi = process ? nullptr : static_cast<char*>(std::malloc(ansiSize));
    if (ansi && HeldAsAnsiPath(tempSetupPath) && HeldAsAnsiPath(bootstrapPath) &&
        PlatformToCodePage(line, ansi, unsigned(ansiSize), 1)) {
        started = PlatformStartProgram(ansi, kShowNormal);
        if (started < kFirstStartedResult) {
            error = PlatformLastStartError();
        }
    } else {
        started = PlatformStartProgramWide(line, kShowNormal, process, &error);
    }
    std::free(ansi);
    if (started >= kFirstStartedResult || error != kErrorElevationRequired) {
        return started;
    }
    // The program asks for more rights than the bootstrapper runs with (its
    // manifest, or the system's installer detection, which a program named
    // _setup0.exe meets). The plain start cannot ask the user for them; the
    // shell can. The line begins with the temporary path and one blank (in
    // double quotes when it holds a blank), and the rest are its arguments.
    const char16_t* parameters = line + WideLength(tempSetupPath) + 1;
    if (*line == u'"') {
        parameters += 2;
    }
    return PlatformStartProgramThroughShell(tempSetupPath, parameters, kShowNormal, process);
}

int LaunchProgram() {
    unsigned started = 0;
    void* process = nullptr;
    // A line the system cannot take is refused by the start itself, with a
    // result below 32, like any other start that fails; none is cut short.
    if (char16_t* line = BuildSecondaryCommandLine(tempSetupPath, bootstrapPath, commandTail)) {
        started = StartSecondaryProgram(line, setupConfig.wait ? &process : nullptr);
        std::free(line);
    }
    if (started < kFirstStartedResult) {
        ReportEnglishFailure(SetupFailure::StartFailed);
        RemoveTemporarySetup();
        return 0;
    }
    HideProgressWindow();
    if (setupConfig.wait) {
        WaitForProgram(process);
        return 1;
    }
    // On 32-bit Windows the start result names no module, so this ends at
    // once; where it does name one, the wait lasts while that module lives.
    char16_t moduleName[kPathBufferSize];
    void* module = reinterpret_cast<void*>(uintptr_t(started));
    while (PlatformGetModuleFileName(module, moduleName, kPathBufferSize) != 0) {
        PumpMessages();
    }
    return 1;
}

// Loads the library at tempSetupPath and calls its Setup with `path` and
// `tail`, the ANSI forms of bootstrapPath and commandTail.
static int CallSecondaryLibrary(const char* path, const char* tail) {
    void* library = LoadSecondaryLibrary(tempSetupPath);
    // Read as a signed 32-bit number: a handle above 2 GB would count as a
    // failure, which is why setup.exe is never linked large-address-aware.
    if (int32_t(uintptr_t(library)) < kFirstStartedResult) {
        ReportEnglishFailure(SetupFailure::LoadFailed);
        return 0;
    }
    void* entry = PlatformGetProcAddress(library, "Setup");
    if (!entry) {
        ReportEnglishFailure(SetupFailure::NoEntry);
        PlatformFreeLibrary(library);
        return 0;
    }
    // What Setup loads by name may come from its own folder, never from the
    // bootstrapper's.
    AllowLoadsBesideLibrary(tempSetupPath);
    HideProgressWindow();
    reinterpret_cast<SetupEntry>(entry)(path, tail);
    PlatformFreeLibrary(library);
    return 1;
}

int LaunchLibrary() {
    // Setup takes ANSI text: the best form that the code page gives, as the
    // ANSI calls of the system give it. A path that the code page cannot
    // hold has no ANSI form that names the file; its outward form is the
    // short one wherever the volume makes short names (see ShortenPath). A
    // path whose ANSI form would take more than 255 bytes (only a double-byte
    // code page can make one of a 255-unit path) arrives empty rather than
    // cut in the middle of a character.
    char path[kPathBufferSize];
    PlatformToCodePage(bootstrapPath, path, sizeof path, 0);
    size_t tailSize = CodePageSize(WideLength(commandTail));
    char* tail = static_cast<char*>(std::malloc(tailSize));
    if (!tail) {
        ReportEnglishFailure(SetupFailure::LoadFailed);
        return 0;
    }
    PlatformToCodePage(commandTail, tail, unsigned(tailSize), 0);
    int called = CallSecondaryLibrary(path, tail);
    std::free(tail);
    return called;
}
