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

static unsigned long NumberAfter(const char* line, const char* key) {
    const char* p = strstr(line, key);
    return p ? strtoul(p + strlen(key), NULL, 10) : 0;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const char* line = GetCommandLineA();
    SetTimer(NULL, 0, UINT(NumberAfter(line, "sleep=")), NULL);
    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0 && message.message != WM_TIMER) {
        DispatchMessageA(&message);
    }
    unsigned long code = NumberAfter(line, "exit=");
    char name[MAX_PATH], done[MAX_PATH], text[32];
    if (FILE* report = OpenReport(".part", name, sizeof name)) {
        WriteValue(report, "line", line);
        snprintf(text, sizeof text, "%lu", code);
        WriteValue(report, "exit", text);
        fclose(report);
        snprintf(done, sizeof done, "%.*s.txt", (int)(strlen(name) - strlen(".part")), name);
        MoveFileA(name, done);
    }
    return (int)code;
}
