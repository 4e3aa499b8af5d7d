// The bootstrapper's own command line: where its tail begins.
#ifndef KIV_BOOTSTRAP_COMMAND_LINE_H
#define KIV_BOOTSTRAP_COMMAND_LINE_H

// Gives the tail of the raw wide command line `line`: what follows the
// program name and the characters with codes 1 to 32 behind it. A name in
// double quotes (U+0022 only; a fullwidth quote is a letter of the name) runs
// to the closing quote, or to the end of the line when there is none; an
// unquoted name runs to the first character with a code of 32 or below. The
// tail points into `line`; it is neither copied nor trimmed, so blanks,
// quotes and percent signs inside it and at its end remain. Never reads past
// the terminating zero.
const char16_t* SkipProgramName(const char16_t* line);

#endif
