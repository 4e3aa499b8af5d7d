// Unattended deployment: what a setup built with `kivpack build --wait`
// (and `--silent-switch`) does beyond the plain run. Deployment tools start
// setup.exe without anyone watching and read its exit code, so such a setup
// waits for the secondary program and exits with its code, exits with a
// code of its own for each of its own failures, and can be told by a switch
// in its command tail to show nothing at all.
//
// A stub without a configuration resource, or with one that does not read
// (container/setup_config.h), runs exactly as before: no wait, its window and
// its box, exit code 0.
#ifndef KIV_BOOTSTRAP_DEPLOYMENT_H
#define KIV_BOOTSTRAP_DEPLOYMENT_H

#include "container/setup_config.h"
#include "container/setup_failure.h"

// The setup's own failures, one exit code per failure (SetupFailure, whose
// texts are in container/setup_messages.h), used only by a setup that waits. None is 0,
// 1641 or 3010, which deployment tools read as success; the block is well
// away from the small codes installers commonly use.
enum SetupExitCode {
    kExitOtherFailure = 8000,  // a failure whose text is not in the table below
    kExitCannotOpen = 8001,    // "Cannot open %s."
    kExitDamaged = 8002,       // "Setup.exe is damaged."
    kExitNoImage = 8003,       // "This application requires a 32-bit version of Windows."
    kExitNoTempFile = 8004,    // "Cannot create temporary setup file."
    kExitCopyFailed = 8005,    // "Cannot copy setup information to temporary file."
    kExitLoadFailed = 8006,    // "Cannot load secondary setup."
    kExitStartFailed = 8007,   // "Cannot load secondary setup. (2)"
    kExitNoEntry = 8008,       // "Setup.exe is damaged. (2)"
    kExitWaitFailed = 8009,    // the program started, but its end could not be awaited
    kExitWriteFailed = 8010,   // "Cannot write temporary setup file." and the system's reason
};

// The run's configuration, read by TakeSetupConfig; zero without one.
extern SetupConfig setupConfig;

// 1 when this run shows no window and no box (the configured silent switch
// is in the command tail), else 0.
extern int silentRun;

// The secondary program's exit code, once a waiting launch has seen it end.
extern unsigned programExitCode;

// Reads the configuration resource of `module` (the program's own) into
// setupConfig, ignoring one that does not read, and decides silentRun from
// `tail`. The first thing a run does after restricting the library search.
void TakeSetupConfig(void* module, const char16_t* tail);

// Gives 1 when `tail` holds `word` as a whole word: bounded on both sides by
// the tail's ends or by characters with codes 1 to 32, the way the tail's
// parts are separated. Letters are compared without regard to case (ASCII);
// every other character must match exactly. An empty word is never found.
int TailHoldsWord(const char16_t* tail, const char* word);

// Waits for the started secondary program `process` to end, serving the
// thread's windows meanwhile, keeps its exit code in programExitCode (or
// kExitWaitFailed when the wait itself failed) and then removes the file at
// tempSetupPath and its private folder (RemoveTemporarySetup); a removal that
// fails (the file still in use, a folder the program filled) is ignored.
void WaitForProgram(void* process);

// The exit code of a run that ends now: 0 without the wait; with it, the
// code of the latch's failure (FailureExitCode) when the latch is set, else
// the program's exit code in program mode and 0 in library mode.
int RunExitCode();

// The exit code for `failure`: its own code, kExitOtherFailure for None or
// a value the table does not know. Never chosen from the text, which may
// carry a path or the system's reason.
unsigned FailureExitCode(SetupFailure failure);

#endif
