#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

} // namespace kestrovane::testing
