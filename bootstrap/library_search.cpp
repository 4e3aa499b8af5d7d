/*
 * Keeps one flag, set once by RestrictLibrarySearch, that the later calls read: loading the
 * secondary library uses the call that takes its imports from its own folder only when the flag is
 * set, and the folder is added for its Setup call only then. LibraryFolderOf cuts the folder out
 * of a path for that addition.
 */
#include "bootstrap/library_search.h"

#include "platform/platform.h"
#include "state/setup_state.h"

int librarySearchRestricted = 0;

void RestrictLibrarySearch() {
    // The flag is whatever PlatformSetDefaultLibraryFolders gives, so the fallback runs only where
    // that call gave zero.
    librarySearchRestricted = PlatformSetDefaultLibraryFolders();
    if (!librarySearchRestricted) {
        PlatformRemoveCurrentFolderFromSearch();
    }
}

void* LoadSecondaryLibrary(const char16_t* path) {
    return librarySearchRestricted ? PlatformLoadLibraryWithItsFolder(path)
                                   : PlatformLoadLibrary(path);
}

void AllowLoadsBesideLibrary(const char16_t* path) {
    char16_t folder[kPathBufferSize];
    if (librarySearchRestricted && LibraryFolderOf(path, folder, kPathBufferSize)) {
        PlatformAddLibraryFolder(folder);
    }
}

int LibraryFolderOf(const char16_t* path, char16_t* folder, unsigned size) {
    const char16_t* last = nullptr;
    for (const char16_t* p = path; *p; ++p) {
        if (*p == u'\\' || *p == u'/') {
            last = p;
        }
    }
    // The folder is emptied before any test, so each failing return leaves it empty; the size test
    // avoids a write into a zero-unit buffer.
    if (size > 0) {
        folder[0] = 0;
    }
    if (!last) {
        return 0;
    }
    // For "C:\setup\a.dll" the last separator is at 8, giving "C:\setup"; for "C:\a.dll" the
    // length 2 grows to 3, keeping "C:\".
    size_t length = size_t(last - path);
    // "C:\name" and "\name": the folder is the root, separator and all.
    if (length == 0 || (length == 2 && path[1] == u':')) {
        ++length;
    }
    // One more unit is needed for the terminating zero.
    if (length + 1 > size) {
        return 0;
    }
    for (size_t i = 0; i < length; ++i) {
        folder[i] = path[i];
    }
    folder[length] = 0;
    return 1;
}
