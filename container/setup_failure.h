// What went wrong in a run of the bootstrapper, by identity.
//
// Every failure that ends in the one box (or, in a silent run, in an exit
// code alone) has one value here. The exit code and the text shown are both
// chosen from this value, so that neither depends on the other: the text may
// carry a path or the system's reason, or be shown in another language,
// while the exit code stays the same.
#ifndef KIV_CONTAINER_SETUP_FAILURE_H
#define KIV_CONTAINER_SETUP_FAILURE_H

enum class SetupFailure : unsigned char {
    None = 0,     // no failure
    CannotOpen,   // "Cannot open <path>.": setup.exe cannot read its own file
    Damaged,      // "Setup.exe is damaged."
    NoImage,      // "This application requires a 32-bit version of Windows."
    NoTempFile,   // "Cannot create temporary setup file."
    CopyFailed,   // "Cannot copy setup information to temporary file." (a blob cannot be read)
    LoadFailed,   // "Cannot load secondary setup." (the library did not load)
    StartFailed,  // "Cannot load secondary setup. (2)" (the program did not start)
    NoEntry,      // "Setup.exe is damaged. (2)" (the library has no Setup entry)
    WriteFailed,  // "Cannot write temporary setup file." and the system's reason
};

// How many values SetupFailure has, None included: the size of tables
// indexed by it.
enum { kSetupFailureCount = int(SetupFailure::WriteFailed) + 1 };

#endif
