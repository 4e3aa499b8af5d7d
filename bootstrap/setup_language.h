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
// `path` (may be null) in place of the path marker, captioned in the same
// language, read right to left where the language is; the built-in English
// where the setup carries none.
void ShowFailureBox(SetupFailure failure, const char16_t* path);

// Shows the box for the failure in the error latch: the latch's own text
// as it always was when the run is in English, else the failure that the
// text names, in the chosen language (the path of "Cannot open" being the
// bootstrapper's own file, the one file it opens by that text).
void ShowLatchBox();

#endif
