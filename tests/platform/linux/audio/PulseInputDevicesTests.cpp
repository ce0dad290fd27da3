#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <QProcess>
#include <QStandardPaths>

#include <stdlib.h>

#include "platform/linux/audio/PulseInputDevices.h"
#include "support/QtEventLoop.h"
#include "support/TemporaryDirectory.h"

using namespace kestrovane::platform;

namespace {

TEST(PulseInputDevicesTest, WithoutAServerThereAreNoDevicesAndNoNames) {
    kestrovane::testing::TemporaryDirectory folder;
    PulseInputDevices devices(0.5, "unix:" + (folder / "no-server").string());
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(devices.defaultInputName(), std::nullopt);
    EXPECT_EQ(devices.nameForUID("alsa_input.usb"), std::nullopt);
    EXPECT_TRUE(devices.devices().empty());
    EXPECT_EQ(devices.deviceUID(1), std::nullopt);
    EXPECT_EQ(devices.deviceName(1), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

TEST(PulseInputDevicesTest, ListsTheSourcesOfAPrivateServerWithoutMonitors) {
    if (QStandardPaths::findExecutable("pulseaudio").isEmpty() || QStandardPaths::findExecutable("pactl").isEmpty())
        GTEST_SKIP() << "no pulseaudio and pactl to run a private pulse server with";
    // Short: the socket path must fit a sockaddr_un.
    char pattern[] = "/tmp/kr-mic-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::filesystem::path folder = pattern;
    std::string address = "unix:" + (folder / "native").string();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(folder.string()));
    environment.insert("HOME", QString::fromStdString(folder.string()));
    QProcess server;
    server.setProcessEnvironment(environment);
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start("pulseaudio",
                 {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=false", "--system=false", "-L",
                  QString::fromStdString("module-native-protocol-unix auth-anonymous=1 socket=" +
                                         (folder / "native").string()),
                  "-L", "module-null-sink sink_name=speakers",
                  "-L", "module-null-source source_name=desk description=Desk_Mic",
                  "-L", "module-null-source source_name=spare description=Spare_Mic"});
    ASSERT_TRUE(server.waitForStarted(5000));
    auto pactl = [&](QStringList arguments) {
        QProcess tool;
        tool.start("pactl", QStringList{"-s", QString::fromStdString(address)} + arguments);
        return tool.waitForFinished(5000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    };
    ASSERT_TRUE(kestrovane::testing::waitUntil([&] { return pactl({"info"}); }));
    ASSERT_TRUE(pactl({"set-default-source", "spare"}));

    PulseInputDevices devices(5.0, address);
    EXPECT_EQ(devices.defaultInputName(), "Spare_Mic");
    EXPECT_EQ(devices.nameForUID("desk"), "Desk_Mic");
    EXPECT_EQ(devices.nameForUID("speakers.monitor"), std::nullopt);
    auto ids = devices.devices();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(devices.deviceUID(ids[0]), "desk");
    EXPECT_EQ(devices.deviceName(ids[1]), "Spare_Mic");

    server.kill();
    server.waitForFinished(5000);
    std::filesystem::remove_all(folder);
}

} // namespace
