// What the recording secondary setups share: a report of "key=value" lines
// in UTF-8 (tabs, carriage returns and line feeds written as \t, \r and \n so
// that every value stays on its line), the short and long forms of a path,
// and a copy of their own file, so the test sees exactly what they received
// and what their file holds. Everything they read of the system is wide, so
// a name in any script reaches the report as it is.
#ifndef KIV_TESTS_E2E_REPORT_WRITER_H
#define KIV_TESTS_E2E_REPORT_WRITER_H

#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

enum { kReportPathSize = 1024 };

// Opens the report named by KIV_E2E_REPORT with `suffix` appended; null
// without that variable.
inline FILE* OpenReport(const wchar_t* suffix, wchar_t* name, DWORD size) {
    DWORD n = GetEnvironmentVariableW(L"KIV_E2E_REPORT", name, size);
    if (n == 0 || n + wcslen(suffix) + 1 > size) {
        return NULL;
    }
    wcscat(name, suffix);
    return _wfopen(name, L"wb");
}

inline void WriteValue(FILE* report, const char* key, const wchar_t* value) {
    fprintf(report, "%s=", key);
    for (const wchar_t* p = value; *p; ++p) {
        if (*p == L'\t') {
            fputs("\\t", report);
        } else if (*p == L'\r') {
            fputs("\\r", report);
        } else if (*p == L'\n') {
            fputs("\\n", report);
        } else {
            // One character (a surrogate pair whole) at a time, in UTF-8.
            int units = (*p >= 0xD800 && *p < 0xDC00 && p[1]) ? 2 : 1;
            char bytes[8];
            int n = WideCharToMultiByte(CP_UTF8, 0, p, units, bytes, sizeof bytes, NULL, NULL);
            fwrite(bytes, 1, size_t(n > 0 ? n : 0), report);
            p += units - 1;
        }
    }
    fputc('\n', report);
}

// An ANSI value (what a library's Setup gets), shown as the code page reads it.
inline void WriteAnsiValue(FILE* report, const char* key, const char* value) {
    static wchar_t wide[32768];
    if (MultiByteToWideChar(CP_ACP, 0, value, -1, wide, 32768) <= 0) {
        wide[0] = 0;
    }
    WriteValue(report, key, wide);
}

// Writes `key`, `key`short and `key`long for `path`.
inline void WritePath(FILE* report, const char* key, const wchar_t* path) {
    wchar_t converted[kReportPathSize];
    char name[64];
    WriteValue(report, key, path);
    converted[0] = 0;
    GetShortPathNameW(path, converted, kReportPathSize);
    snprintf(name, sizeof name, "%sshort", key);
    WriteValue(report, name, converted);
    converted[0] = 0;
    GetLongPathNameW(path, converted, kReportPathSize);
    snprintf(name, sizeof name, "%slong", key);
    WriteValue(report, name, converted);
}

// Copies the file `from` to `to` byte for byte; gives 1 on success.
inline int CopyWholeFile(const wchar_t* from, const wchar_t* to) {
    FILE* in = _wfopen(from, L"rb");
    FILE* out = in ? _wfopen(to, L"wb") : NULL;
    int ok = in && out;
    static char buffer[65536];
    size_t n;
    while (ok && (n = fread(buffer, 1, sizeof buffer, in)) > 0) {
        ok = fwrite(buffer, 1, n, out) == n;
    }
    if (in) {
        fclose(in);
    }
    if (out) {
        ok = fclose(out) == 0 && ok;
    }
    return ok;
}

// Loads, by name only as a careless program would, a library that exists
// nowhere but where a test plants it, and writes where it came from:
// "probe.kivplant.dll=<path>", or "none" when it was not found. A copy
// planted beside the bootstrapper must never be what the secondary library
// gets. (A system library's name would show nothing under Wine: Wine runs
// its own code for those, whatever file its search found first.)
inline void WriteLibraryProbe(FILE* report) {
    wchar_t path[kReportPathSize] = L"none";
    HMODULE library = LoadLibraryW(L"kivplant.dll");
    if (library) {
        GetModuleFileNameW(library, path, kReportPathSize);
        FreeLibrary(library);
    }
    WriteValue(report, "probe.kivplant.dll", path);
}

// Ends the report: copies the module's own file beside it as ".image", then
// renames the report from ".part" to ".txt", so a reader that finds the
// ".txt" knows that everything is in place.
inline void FinishReport(FILE* report, const wchar_t* partName, HMODULE module) {
    wchar_t self[kReportPathSize], image[kReportPathSize + 16], done[kReportPathSize + 16];
    GetModuleFileNameW(module, self, kReportPathSize);
    WritePath(report, "self", self);
    size_t base = wcslen(partName) - wcslen(L".part");
    wcsncpy(image, partName, base);
    wcscpy(image + base, L".image");
    wcsncpy(done, partName, base);
    wcscpy(done + base, L".txt");
    WriteValue(report, "imagecopy", CopyWholeFile(self, image) ? L"ok" : L"failed");
    fclose(report);
    MoveFileW(partName, done);
}

#endif
