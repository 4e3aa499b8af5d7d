// The progress window for host tests: each of its four operations only
// appends its name to the fake platform's event log, so tests see where the
// window was opened, hidden, destroyed and released relative to the rest.
// The work's progress runs through the real pacing over the fake clock and
// is recorded, not logged: a long run reports thousands of pieces.
#include "platform/platform.h"
#include "tests/fakes/fake_platform.h"
#include "ui/progress_pacing.h"
#include "ui/progress_window.h"

namespace {

ProgressPacing pacing;

}  // namespace

void OpenProgressWindow(void*) {
    RecordEvent("OpenProgressWindow");
}

void BeginProgress(uint64_t total) {
    FakePlatform::Progress& record = TheFakePlatform().progress;
    ++record.begun;
    record.total = total;
    BeginPacing(&pacing, total, PlatformTickCount());
}

void AdvanceProgress(uint64_t done) {
    FakePlatform::Progress& record = TheFakePlatform().progress;
    ++record.advances;
    PacingStep step = AdvancePacing(&pacing, done, PlatformTickCount());
    if (step.dispatch) {
        ++record.dispatches;
        while (PlatformDispatchNextMessage()) {
        }
    }
    if (step.showBar) {
        ++record.barShown;
    }
    if (step.movePosition) {
        record.positions.push_back(step.position);
    }
}

void HideProgressWindow() {
    RecordEvent("HideProgressWindow");
}

void CloseProgressWindow() {
    RecordEvent("CloseProgressWindow");
}

void ReleaseProgressWindowResources() {
    RecordEvent("ReleaseProgressWindowResources");
}
