// The user's language in a run: chosen once, then used by the box.
#ifndef KIV_BOOTSTRAP_SETUP_LANGUAGE_H
#define KIV_BOOTSTRAP_SETUP_LANGUAGE_H

#include "container/setup_failure.h"

// Chooses the language of the run's texts from the user's interface
// language and the languages that the module (moduleInstance) carries
// (ChooseSetupLanguage), and stores it and its TEXTS resource
// (state/setup_language.h). Needs moduleInstance set.
void TakeSetupLanguage();

// Shows the one box for `failure` in the chosen language: its text with
// `path` (may be null) in place of the path marker and, when `reason` is
// neither null nor empty, a line break and `reason` (the system's own text,
// in the language it gave it), captioned in the same language, read right to
// left where the language is; the built-in English where the setup carries
// none.
void ShowFailureBox(SetupFailure failure, const char16_t* path, const char16_t* reason = nullptr);

// Shows the box for the failure in the error latch: the latch's own text
// as it always was when the run is in English, else the failure that the
// text names, in the chosen language (the path of "Cannot open" being the
// bootstrapper's own file, the one file it opens by that text; the write
// failure followed by the latch's wide reason).
void ShowLatchBox();

// Puts `failure`, as the extraction returned it, into the error latch: its
// identity and its English text, the one an English box shows byte for byte
// ("Cannot open <path>." with the bootstrapper's own file in the ANSI code
// page; for WriteFailed, a line break and errorLatch.reason in that code
// page, when the reason is not empty). errorLatch.reason must be empty for
// any other failure.
void ReportSetupFailure(SetupFailure failure);

#endif
