#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace kestrovane::testing {

// A fixture that runs a private dbus-daemon for one test, so backends that speak to logind,
// fcitx5 or IBus can be tested against a peer the test plays. Header-only: only Qt tests use it.
class PrivateBusTest : public ::testing::Test {
protected:
    std::filesystem::path folder;
    QProcess daemon;
    QString address;   // connect with QDBusConnection::connectToBus(address, name)

    // Names of the connections the test opens, closed again after it.
    explicit PrivateBusTest(std::vector<QString> connectionNames)
        : connectionNames_(std::move(connectionNames)) {}

    void SetUp() override {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) GTEST_SKIP() << "no dbus-daemon";
        char pattern[] = "/tmp/kr-bus-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        std::ofstream(folder / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir="
            << folder.string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        daemon.start("dbus-daemon", {QString::fromStdString("--config-file=" + (folder / "bus.conf").string()),
                                     "--print-address", "--nofork"});
        ASSERT_TRUE(daemon.waitForStarted(5000));
        ASSERT_TRUE(daemon.waitForReadyRead(5000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
    }

    void TearDown() override {
        for (const QString &name : connectionNames_) QDBusConnection::disconnectFromBus(name);
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            daemon.waitForFinished(5000);
        }
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

private:
    std::vector<QString> connectionNames_;
};

} // namespace kestrovane::testing
