// The secondary setup of the hand-over bench: a program that ends at once,
// so that a run of setup.exe built with --wait lasts from its start to the
// moment this program runs, plus the program's own start and end. The bench
// appends its data behind this image, as an installer carries its files.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return 0;
}
