#include "bootstrap/deployment.h"

#include <cstring>

#include "container/setup_messages.h"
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
    silentRun = setupConfig.silentSwitch[0] && TailHoldsWord(tail, setupConfig.silentSwitch);
    programExitCode = 0;
}

void WaitForProgram(void* process) {
    if (!PlatformWaitForProcess(process, &programExitCode)) {
        programExitCode = kExitWaitFailed;
    }
    PlatformRemoveFile(tempSetupPath);
}

unsigned FailureExitCode(const char* text) {
    static const struct {
        const char* text;
        unsigned short code;
    } kCodes[] = {
        {KIV_MSG_DAMAGED, kExitDamaged},         {KIV_MSG_NO_IMAGE, kExitNoImage},
        {KIV_MSG_NO_TEMP_FILE, kExitNoTempFile}, {KIV_MSG_COPY_FAILED, kExitCopyFailed},
        {KIV_MSG_LOAD_FAILED, kExitLoadFailed},  {KIV_MSG_START_FAILED, kExitStartFailed},
        {KIV_MSG_NO_ENTRY, kExitNoEntry},
    };
    // "Cannot open <path>." carries a path, so only its start is fixed.
    if (std::strncmp(text, KIV_MSG_CANNOT_OPEN_PREFIX, sizeof KIV_MSG_CANNOT_OPEN_PREFIX - 1) ==
        0) {
        return kExitCannotOpen;
    }
    for (const auto& entry : kCodes) {
        if (std::strcmp(text, entry.text) == 0) {
            return entry.code;
        }
    }
    return kExitOtherFailure;
}

int RunExitCode() {
    if (!setupConfig.wait) {
        return 0;
    }
    if (errorLatch.flag) {
        return int(FailureExitCode(errorLatch.text));
    }
    return launchMode == LaunchMode::Program ? int(programExitCode) : 0;
}
