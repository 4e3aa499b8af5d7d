#include "bootstrap/launch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bootstrap/library_search.h"
#include "bootstrap/secondary_command_line.h"
#include "container/setup_messages.h"
#include "platform/platform.h"
#include "state/setup_state.h"
#include "ui/progress_window.h"

void PumpMessages() {
    while (PlatformDispatchNextMessage()) {
    }
    PlatformSleep(kPumpPauseMs);
}

unsigned StartSecondaryProgram(const char* line) {
    unsigned started = PlatformStartProgram(line, kShowNormal);
    if (started >= kFirstStartedResult || PlatformLastStartError() != kErrorElevationRequired) {
        return started;
    }
    // The program asks for more rights than the bootstrapper runs with (its
    // manifest, or the system's installer detection, which a program named
    // _setup0.exe meets). The plain start cannot ask the user for them; the
    // shell can. The line begins with the temporary path and one blank (in
    // double quotes when it holds a blank), and the rest are its arguments.
    const char* parameters = line + std::strlen(tempSetupPath) + 1;
    if (*line == '"') {
        parameters += 2;
    }
    return PlatformStartProgramThroughShell(tempSetupPath, parameters, kShowNormal);
}

int LaunchProgram() {
    unsigned started = 0;
    // A line the system cannot take is refused by the start itself, with a
    // result below 32, like any other start that fails; none is cut short.
    if (char* line = BuildSecondaryCommandLine(tempSetupPath, bootstrapPath, commandTail)) {
        started = StartSecondaryProgram(line);
        std::free(line);
    }
    if (started < kFirstStartedResult) {
        ReportError(KIV_MSG_START_FAILED);
        PlatformRemoveFile(tempSetupPath);
        return 0;
    }
    HideProgressWindow();
    // On 32-bit Windows the start result names no module, so this ends at
    // once; where it does name one, the wait lasts while that module lives.
    char moduleName[kPathBufferSize];
    void* module = reinterpret_cast<void*>(uintptr_t(started));
    while (PlatformGetModuleFileName(module, moduleName, kPathBufferSize) != 0) {
        PumpMessages();
    }
    return 1;
}

int LaunchLibrary() {
    void* library = LoadSecondaryLibrary(tempSetupPath);
    // Read as a signed 32-bit number: a handle above 2 GB would count as a
    // failure, which is why setup.exe is never linked large-address-aware.
    if (int32_t(uintptr_t(library)) < kFirstStartedResult) {
        ReportError(KIV_MSG_LOAD_FAILED);
        return 0;
    }
    void* entry = PlatformGetProcAddress(library, "Setup");
    if (!entry) {
        ReportError(KIV_MSG_NO_ENTRY);
        PlatformFreeLibrary(library);
        return 0;
    }
    // What Setup loads by name may come from its own folder, never from the
    // bootstrapper's.
    AllowLoadsBesideLibrary(tempSetupPath);
    HideProgressWindow();
    reinterpret_cast<SetupEntry>(entry)(bootstrapPath, commandTail);
    PlatformFreeLibrary(library);
    return 1;
}
