#include "state/setup_state.h"

ErrorLatch errorLatch;
void* moduleInstance;
LaunchMode launchMode;  // Library
char16_t bootstrapPath[kPathBufferSize];
char16_t tempSetupPath[kPathBufferSize];
char16_t privateFolderPath[kPathBufferSize];
const char16_t* commandTail;

// Appends `text` to the latch text from `at`, within the latch; gives the
// new end.
static int AppendToLatch(int at, const char* text) {
    // A plain bounded copy: a text that outgrows the latch ("Cannot open
    // %s." with a very long path, or a long reason) keeps its start, which
    // is what a user reads first.
    for (; text && at < kPathBufferSize - 1 && *text; ++at, ++text) {
        errorLatch.text[at] = *text;
    }
    errorLatch.text[at] = 0;
    return at;
}

void ReportFailureWithDetail(SetupFailure failure, const char* text, const char* detail) {
    int end = AppendToLatch(0, text);
    if (detail && *detail) {
        end = AppendToLatch(AppendToLatch(end, "\r\n"), detail);
    }
    errorLatch.flag = 1;
    errorLatch.failure = failure;
}

void ReportFailure(SetupFailure failure, const char* text) {
    ReportFailureWithDetail(failure, text, nullptr);
}

void ResetErrorLatch() {
    errorLatch.flag = 0;
    errorLatch.failure = SetupFailure::None;
    errorLatch.text[0] = 0;
    errorLatch.reason[0] = 0;
}
