/*
 * Reads the run's configuration resource, decides from the command tail whether the run is silent,
 * waits for a started program, and turns the run's outcome into an exit code. setupConfig,
 * silentRun and programExitCode are shared state. TakeSetupConfig must come first; WaitForProgram
 * fills programExitCode; RunExitCode reads all three together with errorLatch and launchMode.
 */
#include "bootstrap/deployment.h"

#include "bootstrap/extract_setup.h"
#include "platform/platform.h"
#include "state/setup_state.h"

SetupConfig setupConfig;
int silentRun;
unsigned programExitCode;

static char16_t LowerAscii(char16_t c) {
    return c >= 'A' && c <= 'Z' ? char16_t(c + ('a' - 'A')) : c;
}

static int IsSeparator(char16_t c) {
    return c >= 1 && c <= ' ';
}

int TailHoldsWord(const char16_t* tail, const char* word) {
    const char16_t* p = tail;
    const unsigned char* w = reinterpret_cast<const unsigned char*>(word);
    if (*w == 0) {
        return 0;
    }
    // Example: for the tail "x /S" and the word "/s", the word "x" fails at i = 0, then "/S"
    // matches both letters and ends at the tail's zero, giving 1. For "/Sx", p[2] is 'x', so it is
    // no match.
    while (*p) {
        while (IsSeparator(*p)) {
            ++p;
        }
        // One word of the tail against the switch, to the word's end.
        size_t i = 0;
        while (p[i] && !IsSeparator(p[i]) && w[i] && LowerAscii(p[i]) == LowerAscii(w[i])) {
            ++i;
        }
        if (w[i] == 0 && (p[i] == 0 || IsSeparator(p[i]))) {
            return 1;
        }
        while (*p && !IsSeparator(*p)) {
            ++p;
        }
    }
    return 0;
}

void TakeSetupConfig(void* module, const char16_t* tail) {
    unsigned size = 0;
    const unsigned char* bytes = PlatformFindResourceBytes(module, KIV_CONFIG_RESOURCE_TYPE,
                                                           KIV_CONFIG_RESOURCE_NAME, &size);
    // A record that does not read leaves the configuration zero: no wait.
    ReadSetupConfig(bytes, size, &setupConfig);
    // An empty configured switch never makes a run silent, whatever the tail holds.
    silentRun = setupConfig.silentSwitch[0] && TailHoldsWord(tail, setupConfig.silentSwitch);
    programExitCode = 0;
}

void WaitForProgram(void* process) {
    // A failed wait still removes the temporary file, so the code 8009 never leaves the file
    // behind on purpose.
    if (!PlatformWaitForProcess(process, &programExitCode)) {
        programExitCode = kExitWaitFailed;
    }
    RemoveTemporarySetup();
}

unsigned FailureExitCode(SetupFailure failure) {
    // Indexed by SetupFailure, in its order; None has no code of its own.
    static const unsigned short kCodes[kSetupFailureCount] = {
        kExitOtherFailure, kExitCannotOpen, kExitDamaged,     kExitNoImage, kExitNoTempFile,
        kExitCopyFailed,   kExitLoadFailed, kExitStartFailed, kExitNoEntry, kExitWriteFailed,
    };
    unsigned index = unsigned(failure);
    // A value past the table's end gives kExitOtherFailure rather than reading beyond kCodes.
    return index < unsigned(kSetupFailureCount) ? kCodes[index] : unsigned(kExitOtherFailure);
}

int RunExitCode() {
    if (!setupConfig.wait) {
        return 0;
    }
    if (errorLatch.flag) {
        return int(FailureExitCode(errorLatch.failure));
    }
    return launchMode == LaunchMode::Program ? int(programExitCode) : 0;
}
