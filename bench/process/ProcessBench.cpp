// Whole-process figures of the built program, each start on a fresh private X server as a new
// user: exec to the settings window shown (median of several starts), resident memory with the
// window shown, and CPU used while idle with the window hidden and no remote.
//   [KR_BENCH_PROGRAM=other build] [KR_BENCH_SYSTEM_BUS=address] kestrovane_process_bench [starts = 11] [idle seconds = 60]
// Each start of the program is paired with one of a ten-line Qt Widgets window (the floor).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/ProgramProcess.h"

using namespace kestrovane::testing;
using Clock = std::chrono::steady_clock;

namespace {

// The settings window of the program (or the floor's window), once shown; 0 when it did not
// show within 30 s.
xcb_window_t waitForWindow(Display &display, Program &program, std::string_view windowClass = "kestrovane") {
    std::vector<Display::Window> windows;
    waitFor(std::chrono::seconds(30), [&] {
        windows = display.shownWindows(windowClass);
        std::erase_if(windows, [](const Display::Window &shown) { return shown.width != 960 || shown.height != 680; });
        return !windows.empty() || !program.running();
    });
    return windows.empty() ? 0 : windows.front().id;
}

// A system bus for the program (one with BlueZ on it, for the Bluetooth poll's cost) in place of
// none: KR_BENCH_SYSTEM_BUS=<address>.
void useSystemBus(ProgramSandbox &sandbox) {
    const char *address = std::getenv("KR_BENCH_SYSTEM_BUS");
    if (address == nullptr || *address == 0) return;
    for (std::string &entry : sandbox.environment) {
        if (entry.starts_with("DBUS_SYSTEM_BUS_ADDRESS=")) entry = std::string("DBUS_SYSTEM_BUS_ADDRESS=") + address;
    }
}

struct StartFigures {
    double shown;   // ms from exec to the window shown (mapped)
    double cpu;     // ms of CPU used until then
    double drawn;   // ms from exec to its first frame on screen; negative when none came in 5 s
};

// Waits for the first drawing of a just-mapped window: the pixel at its centre turns from what
// the empty screen shows there. A window is mapped before it draws; a user sees it drawn.
// False when the window went away or did not draw within 5 s.
bool waitForFirstFrame(Display &display, xcb_window_t window, uint32_t emptyScreen) {
    bool drawn = false;
    waitFor(std::chrono::seconds(5), [&] {
        const std::optional<uint32_t> shown = display.pixel(window, 480, 340);
        drawn = shown && *shown != emptyScreen;
        return drawn || !shown;
    });
    return drawn;
}

// One start of `program` on a fresh X server; none when no window showed.
std::optional<StartFigures> startOnce(const std::filesystem::path &program, std::string_view windowClass) {
    ProgramSandbox sandbox;
    if (!sandbox.prepare()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return std::nullopt;
    }
    useSystemBus(sandbox);
    Display display(sandbox.server.display());
    const uint32_t emptyScreen = display.pixel(0, 0, 0).value_or(0);
    const auto started = Clock::now();
    auto process = sandbox.start(program, "program.log");
    const xcb_window_t window = waitForWindow(display, *process, windowClass);
    if (window == 0) {
        std::fprintf(stderr, "no window shown:\n%s\n", process->log().c_str());
        return std::nullopt;
    }
    const auto sinceStart = [&started] { return std::chrono::duration<double, std::milli>(Clock::now() - started).count(); };
    StartFigures figures{sinceStart(),
                         1000.0 * static_cast<double>(process->cpuTicks()) / static_cast<double>(::sysconf(_SC_CLK_TCK)),
                         -1};
    if (waitForFirstFrame(display, window, emptyScreen)) figures.drawn = sinceStart();
    process->signal(SIGTERM);
    process->waitForExit(std::chrono::seconds(10));
    return figures;
}

struct Spread {
    double median, min, max;
};

Spread spread(std::vector<double> values) {
    std::ranges::sort(values);
    return {values[values.size() / 2], values.front(), values.back()};
}

} // namespace

int main(int argc, char **argv) {
    const int starts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
    // Another build of the program (an earlier one, for before-and-after figures) in place of this one.
    const char *other = std::getenv("KR_BENCH_PROGRAM");
    const std::filesystem::path programPath = other != nullptr && *other != 0 ? other : KR_PROGRAM;

    // The program and the floor start in turns, so both see the same load.
    std::vector<double> showTimes, showCPU, floorTimes, floorCPU, drawTimes, floorDrawTimes;
    for (int i = 0; i < starts; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool floor = (turn == 0) == (i % 2 == 0);
            auto figures = floor ? startOnce(KR_FLOOR_PROGRAM, "kestrovane-floor") : startOnce(programPath, "kestrovane");
            if (!figures) return 1;
            (floor ? floorTimes : showTimes).push_back(figures->shown);
            (floor ? floorCPU : showCPU).push_back(figures->cpu);
            if (figures->drawn >= 0) (floor ? floorDrawTimes : drawTimes).push_back(figures->drawn);
        }
    }
    const Spread ours = spread(showTimes), theirs = spread(floorTimes);
    std::printf("exec to settings window shown: median %.0f ms, min %.0f ms, max %.0f ms over %d starts\n",
                ours.median, ours.min, ours.max, starts);
    std::printf("exec to a ten-line Qt Widgets window shown: median %.0f ms, min %.0f ms, max %.0f ms; "
                "ratio of medians %.2f\n", theirs.median, theirs.min, theirs.max, ours.median / theirs.median);
    if (!drawTimes.empty() && !floorDrawTimes.empty()) {
        const double drawn = spread(drawTimes).median, floorDrawn = spread(floorDrawTimes).median;
        std::printf("exec to the first frame drawn: median %.0f ms (%zu starts), the ten-line window's %.0f ms; "
                    "ratio of medians %.2f\n", drawn, drawTimes.size(), floorDrawn, drawn / floorDrawn);
    }
    std::printf("CPU time used until then: median %.0f ms, the ten-line window's %.0f ms, ratio %.2f\n",
                spread(showCPU).median, spread(floorCPU).median, spread(showCPU).median / spread(floorCPU).median);

    ProgramSandbox sandbox;
    if (!sandbox.prepare()) return 1;
    useSystemBus(sandbox);
    Display display(sandbox.server.display());
    auto program = sandbox.start(programPath, "program.log");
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
    std::printf("idle CPU with the window hidden, no remote%s: %.3f %% over %.0f s (%ld ticks of %ld per s)\n",
                std::getenv("KR_BENCH_SYSTEM_BUS") != nullptr ? ", the given system bus" : "",
                100.0 * static_cast<double>(used) / (static_cast<double>(::sysconf(_SC_CLK_TCK)) * seconds), seconds,
                used, ::sysconf(_SC_CLK_TCK));
    std::printf("resident memory after the idle time: %.1f MB\n", static_cast<double>(program->residentKiB()) / 1024);
    program->signal(SIGTERM);
    program->waitForExit(std::chrono::seconds(10));
    return 0;
}
