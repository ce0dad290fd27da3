#pragma once

// A program started as a user would start it, and what an X server shows of it: for the process
// tests and the whole-process benchmark. Header-only.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "support/TemporaryDirectory.h"
#include "support/XvfbServer.h"

namespace kestrovane::testing {

// A started program whose standard error goes to a file; killed when the test ends early.
class Program {
public:
    Program(const std::filesystem::path &program, const std::vector<std::string> &environment,
            const std::filesystem::path &log, const std::vector<std::string> &arguments = {})
        : log_(log) {
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char *> envp;
        for (const std::string &entry : environment) envp.push_back(const_cast<char *>(entry.c_str()));
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, STDIN_FILENO);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;
    ~Program() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool running() {
        if (pid_ <= 0 || status_) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        return !status_;
    }
    // The exit status once the program ended within `limit`.
    std::optional<int> waitForExit(std::chrono::steady_clock::duration limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status_;
    }
    void signal(int number) const { ::kill(pid_, number); }
    std::string log() const { return TemporaryDirectory::read(log_); }
    pid_t pid() const { return pid_; }

    // Resident memory in KiB, from /proc; 0 once gone.
    long residentKiB() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
        }
        return 0;
    }
    // CPU time used so far, its own and its ended children's, in clock ticks.
    long cpuTicks() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');   // the name may hold spaces
        if (close == std::string::npos) return 0;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        long total = 0;
        for (int index = 3; fields >> field; ++index) {
            if (index >= 14 && index <= 17) total += std::stol(field);   // utime stime cutime cstime
            if (index == 17) break;
        }
        return total;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path log_;
};

// What the test sees of the X server, as a window manager would.
class Display {
public:
    explicit Display(const std::string &name) : connection_(xcb_connect(name.c_str(), nullptr)) {
        if (!xcb_connection_has_error(connection_)) {
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        }
    }
    ~Display() { xcb_disconnect(connection_); }
    bool connected() const { return root_ != 0; }

    // The shown top-level windows of a program by its WM_CLASS, bottom to top, and their sizes.
    struct Window {
        xcb_window_t id;
        int width;
        int height;
        bool operator==(const Window &) const = default;
    };
    std::vector<Window> shownWindows(std::string_view wmClass) {
        std::vector<Window> found;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (tree == nullptr) return found;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            if (!isViewable(children[i]) || !hasClass(children[i], wmClass)) continue;
            auto *geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, children[i]), nullptr);
            if (geometry == nullptr) continue;
            found.push_back({children[i], geometry->width, geometry->height});
            std::free(geometry);
        }
        std::free(tree);
        return found;
    }
    // The pixel on screen at a point of a window (the root: 0), as the server holds it; none when
    // the window is gone.
    std::optional<uint32_t> pixel(xcb_window_t window, int16_t x, int16_t y) {
        if (window == 0) window = root_;
        xcb_get_image_reply_t *image = xcb_get_image_reply(
            connection_, xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, x, y, 1, 1, ~0U), nullptr);
        if (image == nullptr) return std::nullopt;
        std::optional<uint32_t> value;
        const int length = xcb_get_image_data_length(image);
        if (length > 0) {
            uint32_t bytes = 0;
            std::memcpy(&bytes, xcb_get_image_data(image), std::min<size_t>(sizeof bytes, static_cast<size_t>(length)));
            value = bytes;
        }
        std::free(image);
        return value;
    }
    // Unmaps a window as a window manager hiding it would.
    void unmap(xcb_window_t window) {
        xcb_unmap_window(connection_, window);
        xcb_flush(connection_);
    }

private:
    bool isViewable(xcb_window_t window) {
        auto *attributes =
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return viewable;
    }
    bool hasClass(xcb_window_t window, std::string_view wmClass) {
        auto *reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
        if (reply == nullptr) return false;
        const std::string value(static_cast<const char *>(xcb_get_property_value(reply)),
                                xcb_get_property_value_length(reply));
        std::free(reply);
        // "instance\0class\0": either part, in any case.
        std::string lower = value;
        std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
        for (size_t start = 0; start < lower.size();) {
            const size_t end = std::min(lower.find('\0', start), lower.size());
            if (std::string_view(lower).substr(start, end - start) == wmClass) return true;
            start = end + 1;
        }
        return false;
    }

    xcb_connection_t *connection_;
    xcb_window_t root_ = 0;
};


// A private X server and the folders of a fresh user, with no session or system bus and no
// sound server: what one start of the program sees.
struct ProgramSandbox {
    XvfbServer server;
    TemporaryDirectory folder{"kestrovane-process"};
    std::vector<std::string> environment;

    // False when the X server did not come up.
    bool prepare() {
        if (!server.start()) return false;
        for (const char *sub : {"config", "runtime", "home"}) std::filesystem::create_directories(folder / sub);
        std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);   // Qt wants 0700
        environment = {
            "DISPLAY=" + server.display(),
            "QT_QPA_PLATFORM=xcb",
            "XDG_SESSION_TYPE=x11",
            "LANG=C.UTF-8",
            "HOME=" + (folder / "home").string(),
            "XDG_CONFIG_HOME=" + (folder / "config").string(),
            "XDG_RUNTIME_DIR=" + (folder / "runtime").string(),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder / "no-session-bus").string(),
            "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (folder / "no-system-bus").string(),
            "PULSE_SERVER=unix:" + (folder / "no-pulse").string(),
        };
        for (const char *name : {"PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char *value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
        }
        return true;
    }
    std::unique_ptr<Program> start(const std::filesystem::path &program, const std::string &logName,
                                   const std::vector<std::string> &arguments = {}) const {
        return std::make_unique<Program>(program, environment, folder / logName, arguments);
    }
    std::filesystem::path configurationFolder() const { return folder / "config" / "kestrovane"; }
    std::filesystem::path runtimeFolder() const { return folder / "runtime"; }
};

// Polls until `done` holds or `limit` has passed; true when it held.
template <typename Condition>
bool waitFor(std::chrono::steady_clock::duration limit, Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace kestrovane::testing
