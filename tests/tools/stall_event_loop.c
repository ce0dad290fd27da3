// Preloaded into the program by the process tests: the program's event loop never runs, as if
// its main thread were stuck on something slow once everything is set up. Stands in for
// QApplication::exec(); the main thread waits here for good, signals or not.
#include <unistd.h>

int _ZN12QApplication4execEv(void) {
    static const char line[] = "test: the main thread is stuck\n";
    (void)!write(STDERR_FILENO, line, sizeof line - 1);
    for (;;) pause();
}
