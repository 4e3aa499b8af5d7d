// The bootstrapper's run from its entry to its exit.
#ifndef KIV_BOOTSTRAP_ENTRY_SEQUENCE_H
#define KIV_BOOTSTRAP_ENTRY_SEQUENCE_H

enum {
    kErrorModeNoDialogs = 0x8001,  // SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX
    kErrorBoxStyle = 0x10,         // MB_OK | MB_ICONERROR
};

// Runs the whole bootstrapper: keeps libraries from being loaded out of the
// folder it was started from (RestrictLibrarySearch), shows the progress window, extracts the
// secondary setup, hands over to it according to launchMode, removes the
// temporary file in library mode, destroys the window, shows the one error
// box captioned "Setup" if anything failed, and releases the window's brush
// and font. `instance` is the program's own module (an HINSTANCE); `tail` is
// the command tail as SkipProgramName gives it, kept as commandTail and
// passed on untouched. `previous` and `showCommand` are not used: the window
// and a secondary program are always shown normally. Gives the exit code: 0
// on every path, the box being the only outward sign of a failure, unless
// the stub carries a configuration that asks to wait (bootstrap/deployment.h:
// then the program's exit code, or a code per failure, and with the silent
// switch in the tail neither the window nor the box).
int RunBootstrap(void* instance, void* previous, const char16_t* tail, int showCommand);

#endif
