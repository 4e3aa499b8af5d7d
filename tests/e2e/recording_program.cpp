// A secondary program for the end-to-end tests: writes the command line it was
// started with (the wide one, as the system holds it), split into the two
// paths and the tail the way a secondary setup reads it, where both paths
// lead, and a copy of its own file.
#include "tests/e2e/report_writer.h"

// Copies the part at `*line` (in double quotes, or up to the next blank) to
// `part`, and moves `*line` past it and the one blank behind it.
static void TakePart(const wchar_t** line, wchar_t* part, size_t size) {
    const wchar_t* p = *line;
    size_t n = 0;
    if (*p == L'"') {
        for (++p; *p && *p != L'"'; ++p) {
            if (n + 1 < size) {
                part[n++] = *p;
            }
        }
        if (*p == L'"') {
            ++p;
        }
    } else {
        for (; *p && *p != L' '; ++p) {
            if (n + 1 < size) {
                part[n++] = *p;
            }
        }
    }
    part[n] = 0;
    if (*p == L' ') {
        ++p;
    }
    *line = p;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    wchar_t name[kReportPathSize];
    FILE* report = OpenReport(L".part", name, kReportPathSize);
    if (!report) {
        return 1;
    }
    const wchar_t* line = GetCommandLineW();
    WriteValue(report, "kind", L"program");
    WriteValue(report, "line", line);
    wchar_t setupPath[kReportPathSize], bootstrapPath[kReportPathSize];
    TakePart(&line, setupPath, kReportPathSize);
    TakePart(&line, bootstrapPath, kReportPathSize);
    WritePath(report, "part1", setupPath);
    WritePath(report, "part2", bootstrapPath);
    WriteValue(report, "tail", line);
    FinishReport(report, name, NULL);
    return 0;
}
