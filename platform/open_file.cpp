#include "platform/open_file.h"

#include <fcntl.h>

#if defined(_WIN32)
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <unistd.h>

#include <string>
#endif

enum { kSharedStreamBuffer = 64 * 1024 };

#if !defined(_WIN32)
// The UTF-8 form of UTF-16 `text`, the file names of the host; a lone
// surrogate becomes U+FFFD.
static std::string Utf8Path(const char16_t* text) {
    std::string out;
    for (const char16_t* p = text; *p; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}
#endif

std::FILE* OpenSharedFile(const char16_t* path, FileOpenMode mode) {
    int flags = 0;
    const char* streamMode = "rb";
    switch (mode) {
        case FileOpenMode::Read:
            flags = O_RDONLY;
            break;
        case FileOpenMode::Write:
            flags = O_WRONLY | O_CREAT | O_TRUNC;
            streamMode = "wb";
            break;
        case FileOpenMode::CreateNew:
            flags = O_WRONLY | O_CREAT | O_EXCL;
            streamMode = "wb";
            break;
    }
#if defined(_WIN32)
    // char16_t and the runtime's wchar_t are both UTF-16 units on Windows.
    int fd = _wsopen(reinterpret_cast<const wchar_t*>(path), flags | _O_BINARY, _SH_DENYNO,
                     _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, streamMode);
    if (!stream) {
        _close(fd);
    }
#else
    int fd = open(Utf8Path(path).c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* stream = fdopen(fd, streamMode);
    if (!stream) {
        close(fd);
    }
#endif
    // The expansion moves every byte through these streams one at a time;
    // with the runtime's small default buffer the system calls would
    // dominate.
    if (stream) {
        std::setvbuf(stream, nullptr, _IOFBF, kSharedStreamBuffer);
    }
    return stream;
}
