// Whole-process figures of the built program, each start on a fresh private X server as a new
// user: exec to the settings window shown (median of several starts), resident memory with the
// window shown, and CPU used while idle with the window hidden and no remote.
//   kestrovane_process_bench [starts = 11] [idle seconds = 60]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/ProgramProcess.h"

using namespace kestrovane::testing;
using Clock = std::chrono::steady_clock;

namespace {

// The settings window of the program, once shown; 0 when it did not show within 30 s.
xcb_window_t waitForWindow(Display &display, Program &program) {
    std::vector<Display::Window> windows;
    waitFor(std::chrono::seconds(30), [&] {
        windows = display.shownWindows("kestrovane");
        std::erase_if(windows, [](const Display::Window &shown) { return shown.width != 960 || shown.height != 680; });
        return !windows.empty() || !program.running();
    });
    return windows.empty() ? 0 : windows.front().id;
}

} // namespace

int main(int argc, char **argv) {
    const int starts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;

    std::vector<double> showTimes;
    std::vector<double> showCPU;   // CPU time the program used until then: less bent by other load
    for (int i = 0; i < starts; ++i) {
        ProgramSandbox sandbox;
        if (!sandbox.prepare()) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return 1;
        }
        Display display(sandbox.server.display());
        const auto started = Clock::now();
        auto program = sandbox.start(KR_PROGRAM, "program.log");
        if (waitForWindow(display, *program) == 0) {
            std::fprintf(stderr, "no window shown:\n%s\n", program->log().c_str());
            return 1;
        }
        showTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        showCPU.push_back(1000.0 * static_cast<double>(program->cpuTicks()) / static_cast<double>(::sysconf(_SC_CLK_TCK)));
        program->signal(SIGTERM);
        program->waitForExit(std::chrono::seconds(10));
    }
    std::vector<double> sorted = showTimes;
    std::ranges::sort(sorted);
    std::printf("exec to settings window shown: median %.0f ms, min %.0f ms, max %.0f ms over %d starts\n",
                sorted[sorted.size() / 2], sorted.front(), sorted.back(), starts);
    std::ranges::sort(showCPU);
    std::printf("CPU time used until then: median %.0f ms\n", showCPU[showCPU.size() / 2]);

    ProgramSandbox sandbox;
    if (!sandbox.prepare()) return 1;
    Display display(sandbox.server.display());
    auto program = sandbox.start(KR_PROGRAM, "program.log");
    const xcb_window_t window = waitForWindow(display, *program);
    if (window == 0) return 1;
    std::this_thread::sleep_for(std::chrono::seconds(2));   // the first refreshes and polls
    std::printf("resident memory with the window shown: %.1f MB\n", static_cast<double>(program->residentKiB()) / 1024);

    // Hidden as a window manager hides a program's windows: every one of them (a notice shown
    // with the settings window holds the focus otherwise, and the program stays active).
    for (const Display::Window &shown : display.shownWindows("kestrovane")) display.unmap(shown.id);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long before = program->cpuTicks();
    const auto idleStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const long used = program->cpuTicks() - before;
    const double seconds = std::chrono::duration<double>(Clock::now() - idleStart).count();
    std::printf("idle CPU with the window hidden, no remote: %.3f %% over %.0f s (%ld ticks of %ld per s)\n",
                100.0 * static_cast<double>(used) / (static_cast<double>(::sysconf(_SC_CLK_TCK)) * seconds), seconds,
                used, ::sysconf(_SC_CLK_TCK));
    std::printf("resident memory after the idle time: %.1f MB\n", static_cast<double>(program->residentKiB()) / 1024);
    program->signal(SIGTERM);
    program->waitForExit(std::chrono::seconds(10));
    return 0;
}
