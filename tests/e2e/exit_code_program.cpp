// A secondary program for the deployment tests: stands for an installer that
// works a while and ends with an exit code. Its command line tells it both:
// "sleep=N" (milliseconds) and "exit=N". It spends the time in a message
// loop, as an installer's window would, so that a start which waits for the
// program to take input returns at once; then it writes its report (its
// command line and its exit code) and ends with that code. The report
// appears complete (".txt") just before the program ends, so a reader that
// finds it knows that the program is done.
#include <stdlib.h>

#include "tests/e2e/report_writer.h"

static unsigned long NumberAfter(const wchar_t* line, const wchar_t* key) {
    const wchar_t* p = wcsstr(line, key);
    return p ? wcstoul(p + wcslen(key), NULL, 10) : 0;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const wchar_t* line = GetCommandLineW();
    SetTimer(NULL, 0, UINT(NumberAfter(line, L"sleep=")), NULL);
    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0 && message.message != WM_TIMER) {
        DispatchMessageA(&message);
    }
    unsigned long code = NumberAfter(line, L"exit=");
    wchar_t name[kReportPathSize], done[kReportPathSize], text[32];
    if (FILE* report = OpenReport(L".part", name, kReportPathSize)) {
        WriteValue(report, "line", line);
        swprintf(text, 32, L"%lu", code);
        WriteValue(report, "exit", text);
        fclose(report);
        wcsncpy(done, name, wcslen(name) - wcslen(L".part"));
        done[wcslen(name) - wcslen(L".part")] = 0;
        wcscat(done, L".txt");
        MoveFileW(name, done);
    }
    return (int)code;
}
