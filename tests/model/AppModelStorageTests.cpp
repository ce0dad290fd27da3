// The configuration file as the model meets it: files that cannot be read and why, saves that
// leave the main thread and fail there, and what killed writers left behind.
#include <gmock/gmock.h>

#include <chrono>
#include <fstream>
#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/ConfigurationStore.h"
#include "support/ModelHarness.h"

using namespace kestrovane;
namespace kt = kestrovane::testing;
using ::testing::HasSubstr;

namespace {

class AppModelStorageTest : public ::testing::Test {
protected:
    AppModelStorageTest() { AppLocalization::setLanguage(AppLanguage::english); }

    std::vector<std::string> linesWith(const std::string &fragment) const {
        std::vector<std::string> found;
        for (const std::string &line : harness.logLines) {
            if (line.find(fragment) != std::string::npos) found.push_back(line);
        }
        return found;
    }

    kt::ModelHarness harness;
};

std::string validDocument() {
    return R"({"schemaVersion":1,"completedSetup":true,"globalMappings":[],"profiles":[],"isPaused":false})";
}

// Each cause ends in a usable model within 2 s, one log line naming the file and the cause, the
// failure shown where storage failures show, saving blocked and the file as it was.
TEST_F(AppModelStorageTest, AConfigurationThatCannotBeLoadedSaysWhyAndIsKept) {
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path &)> plant;
        std::string cause;
    };
    auto text = [](std::string contents) {
        return [contents](const std::filesystem::path &file) {
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << contents;
        };
    };
    const std::vector<Case> cases = {
        {"empty", text(""), "The file is empty."},
        {"truncated", text(validDocument().substr(0, 40)), "unexpected end of input"},
        {"wrong types", text(R"({"schemaVersion":1,"completedSetup":"yes","globalMappings":[],"profiles":[],"isPaused":false})"),
         "(at completedSetup)"},
        {"invalid UTF-8", text("{\"schemaVersion\":1,\"note\":\"\xff\"}"), "UTF-8"},
        {"deeply nested", text(std::string(100000, '[') + std::string(100000, ']')), "Expected an object but found array."},
        {"folder", [](const auto &file) { std::filesystem::create_directories(file); }, "Is a directory"},
        {"fifo",
         [](const auto &file) {
             std::filesystem::create_directories(file.parent_path());
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         },
         "is a FIFO, not a regular file"},
        {"zero",
         [](const auto &file) {
             std::filesystem::create_directories(file.parent_path());
             std::filesystem::create_symlink("/dev/zero", file);
         },
         "is a device, not a regular file"},
        {"large",
         [](const auto &file) {
             std::filesystem::create_directories(file.parent_path());
             std::ofstream(file) << "{";
             std::filesystem::resize_file(file, ConfigurationStore::maximumFileSize + 1);
         },
         "larger than"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kt::ModelHarness local;
        c.plant(local.configurationURL());
        // Read back only what reading cannot stall; the rest must keep its kind.
        const auto kind = std::filesystem::symlink_status(local.configurationURL()).type();
        const bool regular = kind == std::filesystem::file_type::regular;
        const std::string before = regular ? kt::TemporaryDirectory::read(local.configurationURL()) : "";
        const auto started = std::chrono::steady_clock::now();
        AppModel &model = local.make();
        model.start();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

        ASSERT_TRUE(model.storageErrorText());
        EXPECT_EQ(model.storageErrorText()->key(), "配置读取失败，原文件已保留：{0}");
        std::vector<std::string> lines;
        for (const std::string &line : local.logLines) {
            if (line.find("configuration not loaded") != std::string::npos) lines.push_back(line);
        }
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(local.logLines);
        EXPECT_THAT(lines[0], HasSubstr(local.configurationURL().string()));
        EXPECT_THAT(lines[0], HasSubstr(c.cause));

        model.updateMouseSettings(RemoteMouseSettings{});
        local.settle();
        EXPECT_EQ(std::filesystem::symlink_status(local.configurationURL()).type(), kind);
        if (regular) {
            EXPECT_EQ(kt::TemporaryDirectory::read(local.configurationURL()), before);
        }
        EXPECT_EQ(kt::TemporaryDirectory::entries(local.configurationURL().parent_path()),
                  std::vector<std::string>{"configuration.json"});
    }
}

// The save leaves the main thread: the edit runs at once, the write's verdict comes back later. A
// failure is logged once per cause, shown, and puts the file's configuration back in charge; the
// next good write clears it.
TEST_F(AppModelStorageTest, AFailedBackgroundSaveIsShownLoggedAndUndoneForTheRemote) {
    harness.folder.write("config/configuration.json", validDocument());
    AppModel &model = harness.make();
    model.start();
    const AppConfiguration saved = model.runningConfiguration();

    // A folder in the file's place makes the write fail, whoever runs the test.
    std::filesystem::remove(harness.configurationURL());
    std::filesystem::create_directories(harness.configurationURL() / "blocker");
    RemoteMouseSettings slow;
    slow.scrollSpeed = 0.1;
    model.updateMouseSettings(slow);
    EXPECT_EQ(model.runningConfiguration().mouseSettings, slow);
    EXPECT_FALSE(model.storageErrorText());
    harness.settle();
    ASSERT_TRUE(model.storageErrorText());
    EXPECT_EQ(model.storageErrorText()->key(), "配置保存失败：{0}");
    EXPECT_EQ(model.draft().mouseSettings, slow);
    EXPECT_EQ(model.runningConfiguration(), saved);
    ASSERT_EQ(linesWith("configuration not saved").size(), 1u);
    EXPECT_THAT(linesWith("configuration not saved")[0], HasSubstr("replacing the file"));

    slow.scrollSpeed = 0.2;
    model.updateMouseSettings(slow);
    harness.settle();
    EXPECT_EQ(linesWith("configuration not saved").size(), 1u);   // the same cause again

    std::filesystem::remove_all(harness.configurationURL());
    slow.scrollSpeed = 0.3;
    model.updateMouseSettings(slow);
    harness.settle();
    EXPECT_FALSE(model.storageErrorText());
    EXPECT_EQ(model.messageText(), msg("配置已保存"));
    EXPECT_EQ(model.runningConfiguration().mouseSettings, slow);
    EXPECT_EQ(ConfigurationStore(harness.configurationURL()).load()->mouseSettings, slow);
}

// A drag of a slider: every step runs at once and the file ends with the last value, written
// by the time the model is gone.
TEST_F(AppModelStorageTest, EveryStepOfADragIsSavedByTheTimeTheModelIsGone) {
    AppModel &model = harness.make();
    model.start();
    RemoteMouseSettings settings;
    for (int step = 0; step <= 60; ++step) {
        settings.trackingSpeed = step / 60.0;
        model.updateMouseSettings(settings);
        EXPECT_EQ(model.runningConfiguration().mouseSettings, settings);
    }
    harness.model.reset();
    EXPECT_EQ(ConfigurationStore(harness.configurationURL()).load()->mouseSettings, settings);
}

TEST_F(AppModelStorageTest, TemporaryFilesOfKilledWritersAreRemovedAtStart) {
    const std::string dead = std::to_string(kt::endedProcessID());
    const std::string live = std::to_string(::getppid());
    harness.folder.write("config/configuration.json", validDocument());
    harness.folder.write("config/.configuration.json." + dead + ".4.tmp", "{");
    harness.folder.write("config/.device-history.json." + dead + ".0.tmp", "{");
    harness.folder.write("config/.configuration.json." + live + ".2.tmp", "{");
    AppModel &model = harness.make();
    model.flushPendingWrites();
    EXPECT_EQ(kt::TemporaryDirectory::entries(harness.configurationURL().parent_path()),
              (std::vector<std::string>{".configuration.json." + live + ".2.tmp", "configuration.json"}));
}

} // namespace
