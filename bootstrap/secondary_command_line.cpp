#include "bootstrap/secondary_command_line.h"

#include <cstdlib>

#include "common/utf16.h"

// Whether `path` needs quotes to stay one part of the line.
static int HoldsBlank(const char16_t* path) {
    for (; *path; ++path) {
        if (*path == u' ') {
            return 1;
        }
    }
    return 0;
}

// Copies `path` to `at`, in quotes when it holds a blank; gives the end.
static char16_t* AppendPath(char16_t* at, const char16_t* path) {
    int quoted = HoldsBlank(path);
    if (quoted) {
        *at++ = u'"';
    }
    at = WideCopy(at, path);
    if (quoted) {
        *at++ = u'"';
    }
    return at;
}

char16_t* BuildSecondaryCommandLine(const char16_t* setupPath, const char16_t* bootstrapPath,
                                    const char16_t* tail) {
    size_t units = WideLength(setupPath) + 2 * HoldsBlank(setupPath) + 1 +
                   WideLength(bootstrapPath) + 2 * HoldsBlank(bootstrapPath) + 1 +
                   WideLength(tail) + 1;
    char16_t* line = static_cast<char16_t*>(std::malloc(units * sizeof(char16_t)));
    if (!line) {
        return nullptr;
    }
    char16_t* at = AppendPath(line, setupPath);
    *at++ = u' ';
    at = AppendPath(at, bootstrapPath);
    *at++ = u' ';
    WideCopy(at, tail);
    return line;
}
