// The yardstick of the hand-over bench: copies one file into another the
// plain way, 1 MiB read then 1 MiB written, as any program that only moves
// bytes would. Whatever setup.exe takes beyond this to bring its secondary
// setup to disk and start it is what the bench measures.
//
// Usage: plain_copy SOURCE TARGET   (exit 0 when every byte was written)
#include <windows.h>

static const DWORD kChunk = 1 << 20;

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        return 2;
    }
    HANDLE in = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        return 3;
    }
    HANDLE out = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        CloseHandle(in);
        return 4;
    }
    static char buffer[kChunk];
    int status = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in, buffer, kChunk, &got, nullptr)) {
            status = 5;
            break;
        }
        if (got == 0) {
            break;
        }
        DWORD put = 0;
        // A short write is a failed copy: the bench must not time a run
        // that left the target incomplete.
        if (!WriteFile(out, buffer, got, &put, nullptr) || put != got) {
            status = 6;
            break;
        }
    }
    CloseHandle(in);
    // Closing is where a full disk can still show: count it as part of the copy.
    if (!CloseHandle(out) && status == 0) {
        status = 7;
    }
    return status;
}
