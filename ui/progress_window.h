// The progress window: a borderless, centred box with the program's icon and
// one sentence, shown while the secondary setup is extracted, sized to hold
// its sentence whole; a progress bar below the sentence once the work has
// gone on for about a second.
//
// The entry sequence calls OpenProgressWindow first, CloseProgressWindow
// before any error box, and ReleaseProgressWindowResources last; the launch
// calls HideProgressWindow once the hand-over is under way. The work calls
// BeginProgress once and AdvanceProgress between its bounded pieces, which
// keeps the window answering on the one thread there is. Host tests link a
// fake of these functions (tests/fakes/fake_progress_window.cpp) that
// records their order and runs the real pacing over a fake clock.
#ifndef KIV_UI_PROGRESS_WINDOW_H
#define KIV_UI_PROGRESS_WINDOW_H

#include <stdint.h>

// Makes the background brush, then the window from dialog 102 of `instance`
// (an HINSTANCE), fits it to its sentence (wider up to two thirds of the work
// area, then taller; as written when the sentence fits), shows it and has it
// drawn before returning. Nothing is examined; without a window every later
// call simply has no effect.
void OpenProgressWindow(void* instance);

// Starts the work's pacing: `total` is the number of bytes the work will
// report through AdvanceProgress (ProgressTotal in ui/progress_pacing.h
// says which), 0 when it is not known, and then no bar is ever shown. The
// clock of "about a second" starts here.
void BeginProgress(uint64_t total);

// Says that `done` bytes of the total are finished. Call it after each piece
// of at most 256 KiB (a write of the expansion, a part of a blob copy, a
// read of the integrity check) and never per byte: it reads the tick count,
// takes and dispatches the thread's waiting messages when 50 ms or more have
// passed since it last did, makes the bar once a second has passed since
// BeginProgress (the window growing for it and centring again in the work
// area; no bar when the control cannot be loaded), and moves the bar forward
// only. Calling it again with the same `done` only keeps the window
// answering. Close requests and input that arrive meanwhile are taken and
// ignored: nothing they do can start or stop work.
void AdvanceProgress(uint64_t done);

// Hides the window; it goes on existing, hidden.
void HideProgressWindow();

// Destroys the window and its controls.
void CloseProgressWindow();

// Deletes the background brush and the normal-weight font, whether or not
// they were made.
void ReleaseProgressWindowResources();

#endif
