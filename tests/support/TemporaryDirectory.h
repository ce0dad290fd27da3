#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace kestrovane::testing {

// A fresh folder under the system's temporary folder, removed with everything in it on
// destruction.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(std::string_view prefix = "kestrovane-test");
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory &) = delete;
    TemporaryDirectory &operator=(const TemporaryDirectory &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path &relative) const { return path_ / relative; }

    // Writes `contents` to `relative`, creating folders as needed; returns the full path.
    std::filesystem::path write(const std::filesystem::path &relative, std::string_view contents) const;
    // The whole file, or an empty string when it cannot be read.
    static std::string read(const std::filesystem::path &file);
    // Names of everything in the folder, sorted.
    static std::vector<std::string> entries(const std::filesystem::path &folder);

private:
    std::filesystem::path path_;
};

// The ID of a child that has ended and been reaped: what a writer killed mid-save leaves in its
// temporary files' names. Free until the system hands it out again, which takes a while.
pid_t endedProcessID();

} // namespace kestrovane::testing
