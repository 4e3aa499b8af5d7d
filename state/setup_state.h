// Process-wide state of the bootstrapper.
//
// The bootstrapper is one thread running one straight sequence, so its shared
// state is a handful of plain globals. They live here, below bootstrap/ and
// the bootstrapper's extraction (container/extract_setup), which fills the
// paths. The format library (kiv_container) never touches them: its
// functions return a SetupFailure, and only the entry sequence and the
// hand-over put a failure into the latch.
#ifndef KIV_STATE_SETUP_STATE_H
#define KIV_STATE_SETUP_STATE_H

#include "container/launch_mode.h"
#include "container/setup_failure.h"

// Size of every path buffer: at most 255 characters and the terminating zero
// (UTF-16 units for the wide paths, bytes for an ANSI form handed on).
enum { kPathBufferSize = 256 };

// The one failure report of a run. `flag` is 0 or 1; `failure` says which
// failure it was (None while flag is 0), and the exit code of a waiting
// setup is chosen from it alone, since the text may carry a path or the
// system's reason; `text` always holds a terminated string of at most 255
// characters, what the box shows.
// `reason` is the system's reason for a failed write (WriteFailed only,
// else empty), wide so that a translated box shows it as the system wrote
// it; `text` carries it too, in the ANSI code page, after "\r\n".
struct ErrorLatch {
    int flag;
    SetupFailure failure;
    char text[kPathBufferSize];
    char16_t reason[kPathBufferSize];
};

extern ErrorLatch errorLatch;

// Handle of the bootstrapper's own module (an HINSTANCE on Windows), stored
// first by the entry sequence. Kept opaque so this header needs no Windows
// header.
extern void* moduleInstance;

extern LaunchMode launchMode;

// The bootstrapper's own file and the extracted secondary setup, wide
// (UTF-16), each in its short form where the system gives one that the ANSI
// code page holds, else in its long form. Filled by the extraction.
extern char16_t bootstrapPath[kPathBufferSize];
extern char16_t tempSetupPath[kPathBufferSize];

// The private folder that this run created for tempSetupPath, in its long
// form; empty when the file went straight into the temporary folder.
extern char16_t privateFolderPath[kPathBufferSize];

// The bootstrapper's command line after its program name, wide; never copied
// or changed, only passed on. Points into the process's own command line.
extern const char16_t* commandTail;

// Records the failure `failure`: sets the latch flag and the identity and
// replaces the latch text by `text`. A text longer than 255 characters is
// cut at 255 so that nothing is written past the latch; the last report of
// a run wins.
void ReportFailure(SetupFailure failure, const char* text);

// ReportFailure with `text` followed by `detail` (the system's reason for a
// failed call) on a line of its own; an empty detail adds nothing. Cut at
// 255 characters like any other text.
void ReportFailureWithDetail(SetupFailure failure, const char* text, const char* detail);

// Clears the latch: flag 0, no failure, empty text. Only the entry sequence
// calls this.
void ResetErrorLatch();

#endif
