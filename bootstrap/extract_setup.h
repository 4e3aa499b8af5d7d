// The bootstrapper's extraction: from its own file to a freshly named
// temporary file holding the rewritten container.
#ifndef KIV_CONTAINER_EXTRACT_SETUP_H
#define KIV_CONTAINER_EXTRACT_SETUP_H

#include <cstdio>

#include "state/setup_state.h"

enum {
    kTempNameAttempts = 500,
    kShortPathBufferSize = 1024,
    kPrivateFolderAttempts = 16,
    kPrivateFolderRandomBytes = 6,  // 48 bits: 12 hex digits
    kPrivateFolderNameLength = 16,  // "\kiv" and the 12 digits
    kLongestFileName = 12,          // "\_setup0.exe"
};

// The private folder's protection when the process runs elevated or as
// SYSTEM: a protected DACL (nothing inherited from the temporary folder) that
// gives SYSTEM and Administrators full control of the folder and everything
// in it, and nobody else anything.
#define kAdministratorsOnlySddl "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"

// Opens the bootstrapper's own file (found through moduleInstance), checks
// its trailer, sets launchMode, creates the temporary file, writes the
// rewritten container into it and leaves bootstrapPath and tempSetupPath in
// short form. With `privateFolder` the file is "_setup0.exe" (or ".dll") in
// a new folder of this run's own (CreatePrivateFolder), else the first free
// name in the temporary folder (CreateTemporarySetupFile). Gives None on
// success. On failure it has closed every file it opened and gives what went
// wrong (CannotOpen: its own file, as PlatformGetModuleFileName names it;
// Damaged, NoImage, NoTempFile, CopyFailed, WriteFailed); it touches no
// latch, the caller reports. Every write, the last flush and the close are
// checked: the first that fails gives WriteFailed, and the system's reason
// for it goes into `reason` (kPathBufferSize units, when not null; empty
// otherwise, and when the system gives no text). After a
// failed write, or an integrity record that did not hold, the file and the
// private folder are removed; after a blob that could not be read only a file
// in the temporary folder itself stays, as it always did.
SetupFailure ExtractSecondarySetup(int privateFolder = 0, char16_t* reason = nullptr);

// Replaces `path` (a 256-unit buffer) by its short form where the system
// gives one that fits and that the ANSI code page holds; otherwise leaves it
// as it was.
void ShortenPath(char16_t* path);

// Fills tempSetupPath with the temporary directory and the first free name
// "\_setup<n>.exe" (or ".dll" in library mode), n = 0 to 499, and creates
// that file exclusively. A name that exists, readable or not, is never
// emptied; a name that would not fit the 256-character buffer is not tried.
// Gives the open stream, or nullptr when all 500 attempts failed (it reports
// nothing itself).
std::FILE* CreateTemporarySetupFile(LaunchMode mode);

// Creates privateFolderPath: the temporary directory and "\kiv" with 12 hex
// digits of the system's random generator, created exclusively (a name that
// exists, whoever made it, is never used: another is drawn, 16 tries in
// all), with kAdministratorsOnlySddl when the process runs elevated or as
// SYSTEM. Gives 1 when created; 0, with privateFolderPath empty, when the
// random source fails, no temporary directory is known, the path would not
// leave room for the file, or every try failed. There is no weaker fallback.
// Reports nothing itself.
int CreatePrivateFolder();

// Removes what this run made for the secondary setup: the file at
// tempSetupPath (when set), then privateFolderPath (when set) if it is empty.
// Never anything inside the folder but that file: what the secondary setup
// left there stays, and so does the folder then.
void RemoveTemporarySetup();

#endif
