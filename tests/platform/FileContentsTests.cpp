#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileContents.h"
#include "support/TemporaryDirectory.h"

using namespace kestrovane::platform;
using kestrovane::testing::TemporaryDirectory;

namespace {

// A file of `size` bytes that occupies no disk space.
void sparseFile(const std::filesystem::path &path, off_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

TEST(FileContentsTest, ReadsRegularFilesOfASettingsFileSizeOnly) {
    TemporaryDirectory folder;
    EXPECT_EQ(readFileContents(folder.write("settings.json", "{\"a\": 1}")), "{\"a\": 1}");
    EXPECT_EQ(readFileContents(folder / "absent"), std::unexpected(FileReadError::missing));
    EXPECT_EQ(readFileContents(folder.path()), std::unexpected(FileReadError::failed));
    // A FIFO is refused at once: nothing ever writes to it, and the read must not wait.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(readFileContents(folder / "fifo"), std::unexpected(FileReadError::failed));

    sparseFile(folder / "limit", static_cast<off_t>(maximumFileContentsSize));
    EXPECT_EQ(readFileContents(folder / "limit").value_or("").size(), maximumFileContentsSize);
    sparseFile(folder / "larger", static_cast<off_t>(maximumFileContentsSize) + 1);
    EXPECT_EQ(readFileContents(folder / "larger"), std::unexpected(FileReadError::failed));
    sparseFile(folder / "huge", off_t{1} << 30);
    EXPECT_EQ(readFileContents(folder / "huge"), std::unexpected(FileReadError::failed));
}

} // namespace
