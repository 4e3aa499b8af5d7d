#include "bootstrap/command_line.h"

const char16_t* SkipProgramName(const char16_t* line) {
    const char16_t* p = line;
    // The wide line has no double-byte characters whose second byte could
    // look like a quote: every unit stands for itself.
    if (*p == u'"') {
        ++p;
        while (*p != 0 && *p != u'"') {
            ++p;
        }
        if (*p == u'"') {
            ++p;
        }
    } else {
        // Letters beyond ASCII are part of the name (char16_t is unsigned).
        while (*p > u' ') {
            ++p;
        }
    }
    while (*p != 0 && *p <= u' ') {
        ++p;
    }
    return p;
}
