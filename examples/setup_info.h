// What both example secondary setups share: finding the setup information
// that setup.exe appended to their own file, and writing a report of what
// they were given. A real installer would read its licence, its settings
// and so on from the same places.
//
// The temporary file that setup.exe starts or loads is the secondary setup's
// own image, then the non-empty setup information blobs, then a 56-byte
// container trailer: six (offset, length) pairs of little-endian 32-bit
// numbers (program image, library image, info0 .. info3; offsets count from
// the start of the file) and the signature "KivSetup".
#ifndef KIV_EXAMPLES_SETUP_INFO_H
#define KIV_EXAMPLES_SETUP_INFO_H

#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

enum { kTrailerSize = 56, kInfoCount = 4 };

static unsigned long ReadLittle32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | ((unsigned long)p[2] << 16) | ((unsigned long)p[3] << 24);
}

// CRC-32 (the common polynomial 0xEDB88320), to name a blob's contents.
static unsigned long Crc32(FILE* f, unsigned long length) {
    unsigned long crc = 0xFFFFFFFFul;
    int c;
    while (length-- > 0 && (c = getc(f)) != EOF) {
        crc ^= (unsigned)c;
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320ul & (0ul - (crc & 1)));
        }
    }
    return crc ^ 0xFFFFFFFFul;
}

// Splits off one part of a command line: in quotes, or up to a blank.
static const char* TakePart(const char* p, char* part, size_t size) {
    size_t n = 0;
    char end = ' ';
    if (*p == '"') {
        end = '"';
        ++p;
    }
    for (; *p && *p != end; ++p) {
        if (n + 1 < size) {
            part[n++] = *p;
        }
    }
    part[n] = 0;
    if (*p == '"') {
        ++p;
    }
    return *p == ' ' ? p + 1 : p;
}

// A report built up line by line.
struct Report {
    char text[16384];
    size_t used;
};

static void Say(Report* r, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(r->text + r->used, sizeof r->text - r->used, format, args);
    va_end(args);
    if (n > 0) {
        r->used += (size_t)n < sizeof r->text - r->used ? (size_t)n : sizeof r->text - r->used - 1;
    }
}

// Adds a line for each setup information blob of the file `ownPath`: its
// size, place and CRC-32, or "none" for an empty slot.
static void DescribeSetupInfo(Report* r, const char* ownPath) {
    FILE* f = fopen(ownPath, "rb");
    unsigned char trailer[kTrailerSize];
    if (!f || fseek(f, -kTrailerSize, SEEK_END) != 0 ||
        fread(trailer, 1, kTrailerSize, f) != kTrailerSize ||
        memcmp(trailer + 48, "KivSetup", 8) != 0) {
        Say(r, "no setup information: the file does not end in a container trailer\r\n");
    } else {
        for (int i = 0; i < kInfoCount; ++i) {
            unsigned long offset = ReadLittle32(trailer + 16 + 8 * i);
            unsigned long length = ReadLittle32(trailer + 20 + 8 * i);
            if (length == 0) {
                Say(r, "info%d: none\r\n", i);
                continue;
            }
            fseek(f, (long)offset, SEEK_SET);
            Say(r, "info%d: %lu bytes at %lu, crc32 %08lx\r\n", i, length, offset,
                Crc32(f, length));
        }
    }
    if (f) {
        fclose(f);
    }
}

// Writes the report to the file named after "/report" in the tail, or to
// report.txt beside setup.exe, and shows it unless the tail holds "/quiet".
static void DeliverReport(const Report* r, const char* bootstrapPath, const char* tail) {
    char out[MAX_PATH] = "";
    const char* at = strstr(tail, "/report ");
    if (at) {
        TakePart(at + 8, out, sizeof out);
    } else {
        snprintf(out, sizeof out, "%s", bootstrapPath);
        char* slash = strrchr(out, '\\');
        snprintf(slash ? slash + 1 : out, sizeof out - (slash ? slash + 1 - out : 0), "report.txt");
    }
    FILE* f = fopen(out, "wb");
    if (f) {
        fwrite(r->text, 1, r->used, f);
        fclose(f);
    }
    if (!strstr(tail, "/quiet")) {
        MessageBoxA(NULL, r->text, "Example secondary setup", MB_OK | MB_ICONINFORMATION);
    }
}

#endif
